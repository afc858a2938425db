/*
 * Keeps one grout colour, m_color, shows it on a swatch button and as a text read-out, and applies
 * it on Apply. The swatch opens the standard colour dialog with m_color preselected, and
 * openFromProject takes the colour from SearchOpts.GroutColor. apply hands the colour to
 * Grout_Apply, which redraws the main view using the host's progress bar; the host is told before
 * the drawing starts and again once it ends.
 */
#include "tools/ui/change_grout_window.h"

#include "imaging/ui/window_support.h"
#include "tools/cell_editing.h"
#include "imaging/long_operation.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace vantorel::tools::ui {

using imaging::ui::nameControl;
using imaging::ui::runGuarded;

TfChangeGrout::TfChangeGrout(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                             QWidget* parent)
    : QWidget(parent, Qt::Tool), m_ctx(ctx), m_host(host) {
    setWindowTitle(QStringLiteral("Change Grout Color"));
    nameControl(this, QStringLiteral("fChangeGrout"), windowTitle());

    // The colour drop-down: a swatch button that opens the colour chooser.
    m_picker = new QPushButton(this);
    nameControl(m_picker, QStringLiteral("colorpicker1"), QStringLiteral("Grout colour"));
    m_picker->setMinimumSize(160, 28);
    m_rgb = new QLabel(this);
    nameControl(m_rgb, QStringLiteral("Label_rgb"), QStringLiteral("Grout colour value"));
    auto* applyButton = new QPushButton(QStringLiteral("Apply "), this);
    nameControl(applyButton, QStringLiteral("Button1"), QStringLiteral("Apply"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    nameControl(close, QStringLiteral("Button2"), close->text());

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_picker, 0, 0);
    layout->addWidget(m_rgb, 0, 1);
    layout->addWidget(applyButton, 1, 0);
    layout->addWidget(close, 1, 1);

    connect(m_picker, &QPushButton::clicked, this, [this] {
        const QColor c =
            QColorDialog::getColor(QColor::fromRgba(m_color), this, QStringLiteral("Grout Color"));
        if (c.isValid()) setColor(c.rgba());
    });
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Shows the member's default colour until openFromProject or the dialog sets another one.
    setColor(m_color);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"colorpicker1", "Chooses the colour between the tiles"},
                  {"Button1", "Draws the mosaic with this grout colour (an undo step)"},
                  {"Button2", "Closes the window (Esc)"},
              });
}

void TfChangeGrout::openFromProject() {
    setColor(m_ctx.SearchOpts.GroutColor);
    show();
    raise();
}

void TfChangeGrout::setColor(imaging::TAlphaColor color) {
    // The alpha byte is forced to full, so the colour is always opaque; for example, 0x00336699
    // becomes 0xFF336699.
    m_color = color | 0xFF000000u;
    const QColor c = QColor::fromRgba(m_color);
    // The swatch is painted in the colour and labelled with its #rrggbb name in upper case.
    m_picker->setStyleSheet(QStringLiteral("background-color: %1").arg(c.name()));
    m_picker->setText(c.name().toUpper());
    Grout_ShowColor();
}

void TfChangeGrout::Grout_ShowColor() {
    m_rgb->setText(tools::Grout_ShowColor(m_color));
}

void TfChangeGrout::apply() {
    // A second Apply is ignored while any long operation is running; busy lasts for the whole
    // drawing.
    if (imaging::LongOperation::running()) return;
    runGuarded(this, [this] {
        imaging::LongOperation busy;
        imaging::Progress& progress = m_host.mainProgress();
        m_host.optionsAboutToChange(QStringLiteral("Grout Color"));
        // The colour is the project's from the first step on, even if the drawing fails.
        struct Changed {
            workflow::ui::MainViewHost& host;
            // The destructor runs when the lambda exits, whether Grout_Apply returns or throws, so
            // the project is marked as changed in both cases.
            ~Changed() { host.projectChanged(); }
        } changed{m_host};
        Grout_Apply(m_ctx, m_color, m_host.mainView(), &progress);
        // The shared progress bar is set back to zero once the drawing is done.
        progress.setProgress(0);
        m_host.mainViewChanged();
    });
}

} // namespace vantorel::tools::ui
