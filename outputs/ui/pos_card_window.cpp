/*
 * A window that collects the guide card options (mark count, radius, line width, colour) and runs
 * the card output. Clicking Start calls GuideCard_Output through runGuarded. That returns early
 * for an empty library or a busy application, then calls outputCards and finally offers to open
 * the card folder. outputCards disables the button for the whole run and passes options() and the
 * main window's progress to outputs::GuideCard_Output. It also passes a callback that rewrites the
 * progress label.
 */
#include "outputs/ui/pos_card_window.h"

#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::messageBox;
using imaging::ui::named;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;

TfPosCard::TfPosCard(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host) {
    setObjectName(QStringLiteral("TfPosCard"));
    setWindowTitle(QStringLiteral("Position Guide Card"));

    m_rb4x6 =
        named(new QRadioButton(QStringLiteral("4x6 Inch")), "rb4x6", QStringLiteral("4x6 Inch"));
    // This is the only size choice, and options() does not read it.
    m_rb4x6->setChecked(true);
    m_count =
        named(new QSpinBox, "SpinBox_indicatorcount", QStringLiteral("Position Indicator count"));
    m_count->setRange(1, 5);
    m_count->setValue(2);
    m_radius = named(new QSpinBox, "SpinBox_indicatorsize", QStringLiteral("Indicator Radius"));
    m_radius->setRange(20, 1200);
    m_radius->setValue(50);
    m_lineSize = named(new QSpinBox, "SpinBox_indiLinesize", QStringLiteral("Indicator Line Size"));
    m_lineSize->setRange(1, 10);
    m_lineSize->setValue(5);
    m_color = named(new QComboBox, "colorpicker1", QStringLiteral("Position Indicator Color"));
    // Each named colour gets a 16 x 16 swatch icon and carries its RGBA value as item data, which
    // options() reads back.
    for (const QString& name : QColor::colorNames()) {
        QPixmap swatch(16, 16);
        swatch.fill(QColor::fromString(name));
        m_color->addItem(QIcon(swatch), name, QColor::fromString(name).rgba());
    }
    m_color->setCurrentIndex(m_color->findText(QStringLiteral("lime")));
    m_progress = named(new QLabel(QStringLiteral("Progress")), "Label_progress");
    m_start = named(new QPushButton(QStringLiteral("Start Output")), "Button1",
                    QStringLiteral("Start Output"));

    auto* form = new QFormLayout(this);
    form->addRow(m_rb4x6);
    form->addRow(QStringLiteral("Position Indicator count"), m_count);
    form->addRow(QStringLiteral("Indicator Radius"), m_radius);
    form->addRow(QStringLiteral("Indicator Line Size"), m_lineSize);
    form->addRow(QStringLiteral("Position Indicator Color"), m_color);
    form->addRow(m_progress);
    form->addRow(m_start);

    connect(m_start, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { GuideCard_Output(); }); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"rb4x6", "Cards the size of a 4 x 6 inch photo print"},
                  {"SpinBox_indicatorcount", "How many position marks each card shows"},
                  {"SpinBox_indicatorsize", "Radius of each position mark"},
                  {"SpinBox_indiLinesize", "Line width of the position marks"},
                  {"colorpicker1", "Colour of the position marks"},
                  {"Button1", "Writes the guide cards into the project folder"},
              });
}

GuideCardOptions TfPosCard::options() const {
    GuideCardOptions o;
    o.indicatorCount = m_count->value();
    o.indicatorRadius = m_radius->value();
    o.indicatorLineSize = m_lineSize->value();
    // The item data holds the RGBA as a number, so toUInt gives back the QRgb.
    o.indicatorColor = QRgb(m_color->currentData().toUInt());
    return o;
}

GuideCardResult TfPosCard::outputCards() {
    imaging::LongOperation busy;
    m_start->setEnabled(false);
    // Its destructor re-enables the button on every exit from outputCards, including a throw from
    // the output.
    struct Enable {
        QPushButton* b;
        ~Enable() { b->setEnabled(true); }
    } enableAgain{m_start};
    // Drawing the overview, when it is still empty, shows on the main window's bar, and its
    // "Cancel" stops the cards before any is put in place.
    imaging::CancellableScope cancellable(m_host.mainProgress());
    return outputs::GuideCard_Output(
        m_ctx, options(), &m_host.mainProgress(),
        [this](int t, int count) { m_progress->setText(guideCardProgressText(t, count)); });
}

void TfPosCard::GuideCard_Output() {
    // An empty library returns silently, before any busy check or message.
    if (m_ctx.ProjectTileLib->Count <= 0) return;
    if (refuseWhileBusy()) return;
    GuideCardResult result;
    try {
        result = outputCards();
    } catch (const ProjectNotSavedError&) {
        messageBox(this, QMessageBox::Information, projectNotSavedMessage(),
                   QMessageBox::Ok | QMessageBox::Cancel);
        return;
    }
    // The card folder is opened only when the answer is Yes.
    if (messageBox(this, QMessageBox::Information,
                   QStringLiteral("GuideCard output finished, open card folder?"),
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        QDesktopServices::openUrl(QUrl::fromLocalFile(result.folder));
}

} // namespace vantorel::outputs::ui
