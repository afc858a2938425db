/*
 * Builds the work-plan window, with page settings, preview indices, the two write buttons and a
 * progress bar on the left, and a zoom slider over a scrolling preview on the right. Each action
 * first calls Workplan_UpdateCfg, which passes the controls through settings() into the headless
 * work-plan functions and m_cfg. Page counts, pixel size and text size are therefore current
 * before a page is chosen or drawn. Page1Click draws one page into m_page, outputAllPages writes
 * every page and shows each as it finishes, and showPage scales m_page by m_zoom into the Image1
 * label.
 */
#include "outputs/ui/work_plan_window.h"

#include "outputs/output_text.h"
#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::named;
using imaging::ui::ProgressBarProgress;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;

Tfworkplan2::Tfworkplan2(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host) {
    setObjectName(QStringLiteral("Tfworkplan2"));
    setWindowTitle(QStringLiteral("Work Plan Generator"));
    resize(980, 680);

    // The page counts start at 3 by 3, matching the defaults in TworkplanCfg, and the spin range
    // keeps them inside the 1..10000 that Workplan_UpdateCfg accepts.
    m_sbhpc = named(new QSpinBox, "sbhpc", QStringLiteral("Horizontal Page Count"));
    m_sbhpc->setRange(1, 100);
    m_sbhpc->setValue(3);
    m_sbvpc = named(new QSpinBox, "sbvpc", QStringLiteral("Vertical Page Count"));
    m_sbvpc->setRange(1, 100);
    m_sbvpc->setValue(3);

    auto* sizeBox = named(new QGroupBox(QStringLiteral("Page Size in Pixel")), "GroupBox_pagesize",
                          QStringLiteral("Page Size in Pixel"));
    auto* sizeLayout = new QVBoxLayout(sizeBox);
    auto* sizeGroup = new QButtonGroup(this);
    const char* sizeNames[3] = {"rb_pgsize1", "rb_pgsize2", "rb_pgsize3"};
    const char* sizeTexts[3] = {"1000x1000", "2000x2000", "4000x4000"};
    for (int i = 0; i < 3; ++i) {
        m_rbPgsize[i] = named(new QRadioButton(QLatin1String(sizeTexts[i])), sizeNames[i],
                              QLatin1String(sizeTexts[i]));
        sizeGroup->addButton(m_rbPgsize[i]);
        sizeLayout->addWidget(m_rbPgsize[i]);
    }
    // The three size buttons sit in one exclusive group, and checking the first one means a size
    // is chosen from the start.
    m_rbPgsize[0]->setChecked(true);

    m_fontSize = named(new QSpinBox, "SpinBox_fontsize", QStringLiteral("TileID Text Size"));
    m_fontSize->setRange(1, 1000);
    m_fontSize->setValue(18);
    m_fillColor = named(new QCheckBox(QStringLiteral("Fill cell with tile Color ")),
                        "CheckBox_fillcolor", QStringLiteral("Fill cell with tile Color "));
    m_fillColor->setChecked(true);

    // Edit2 holds the column and Edit1 the row. Both are passed as raw text to
    // workplanPreviewPage, which refuses anything but a whole number of 0 or more.
    m_edit2 = named(new QLineEdit(QStringLiteral("0")), "Edit2", QStringLiteral("X"));
    m_edit1 = named(new QLineEdit(QStringLiteral("0")), "Edit1", QStringLiteral("Y"));
    m_page1 =
        named(new QPushButton(QStringLiteral("One Page")), "Page1", QStringLiteral("One Page"));
    m_button3 = named(new QPushButton(QStringLiteral("Output All Page")), "Button3",
                      QStringLiteral("Output All Page"));
    m_progress = named(new QProgressBar, "ProgressBar1", QStringLiteral("Progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_labelMsize = named(new QLabel(QStringLiteral("Mosaic Size:")), "Label_msize");
    m_labelMsize->setWordWrap(true);

    m_image1 = named(new QLabel, "Image1", QStringLiteral("Work plan page"));
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll = named(new QScrollArea, "ScrollBox1", QStringLiteral("Work plan page"));
    m_scroll->setWidget(m_image1);
    m_scroll->setBackgroundRole(QPalette::Dark);

    // The zoom in hundredths of a percent, so that its start value 94.14 is exact.
    m_trackBar1 = named(new QSlider(Qt::Horizontal), "TrackBar1", QStringLiteral("Zoom"));
    m_trackBar1->setRange(1000, 40000);
    m_trackBar1->setSingleStep(100);
    m_trackBar1->setPageStep(1000);
    // The value is set before the valueChanged connection below, so no change fires here, and
    // m_zoom starts at the same 0.9414 through its initializer.
    m_trackBar1->setValue(9414);
    m_labelMainscale = named(new QLabel(QStringLiteral("Scale: 1")), "Label_mainscale");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Horizontal Page Count"), m_sbhpc);
    form->addRow(QStringLiteral("Vertical Page Count"), m_sbvpc);
    form->addRow(sizeBox);
    form->addRow(QStringLiteral("TileID Text Size"), m_fontSize);
    form->addRow(m_fillColor);
    auto* preview = new QHBoxLayout;
    preview->addWidget(new QLabel(QStringLiteral("X")));
    preview->addWidget(m_edit2);
    preview->addWidget(new QLabel(QStringLiteral("Y")));
    preview->addWidget(m_edit1);
    form->addRow(preview);
    form->addRow(m_page1);
    form->addRow(m_button3);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(imaging::ui::cancelButton(this));
    form->addRow(progressRow);
    form->addRow(m_labelMsize);
    auto* left = new QWidget;
    left->setLayout(form);
    left->setFixedWidth(260);

    auto* zoomRow = new QHBoxLayout;
    zoomRow->addWidget(m_trackBar1, 1);
    zoomRow->addWidget(m_labelMainscale);
    auto* right = new QVBoxLayout;
    right->addLayout(zoomRow);
    right->addWidget(m_scroll, 1);
    auto* main = new QHBoxLayout(this);
    main->addWidget(left);
    main->addLayout(right, 1);

    // Both buttons run their handler through runGuarded with this window. The slider handler is
    // connected without it.
    connect(m_page1, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Page1Click(); }); });
    connect(m_button3, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { Button3Click(); }); });
    connect(m_trackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"sbhpc", "Pages across the work plan"},
                  {"sbvpc", "Pages down the work plan"},
                  {"rb_pgsize1", "Pages of 1000 x 1000 pixels"},
                  {"rb_pgsize2", "Pages of 2000 x 2000 pixels"},
                  {"rb_pgsize3", "Pages of 4000 x 4000 pixels"},
                  {"SpinBox_fontsize", "Size of the tile numbers on the pages"},
                  {"CheckBox_fillcolor", "Fills each cell with its tile’s colour behind the number"},
                  {"Edit2", "Column of the page to show or write"},
                  {"Edit1", "Row of the page to show or write"},
                  {"Page1", "Writes the chosen page"},
                  {"Button3", "Writes every page of the work plan"},
                  {"TrackBar1", "Zoom of the page preview"},
              });
}

// pageSizeButton is the 1-based index of the first checked size button, and the loop stops at that
// hit. It stays 0 when none is checked, which makes Workplan_UpdateCfg keep the previous pixel
// size. textSize is the spin box's shown text, parsed later.
WorkplanSettings Tfworkplan2::settings() const {
    WorkplanSettings s;
    s.horizontalPages = m_sbhpc->value();
    s.verticalPages = m_sbvpc->value();
    s.pageSizeButton = 0;
    for (int i = 0; i < 3 && s.pageSizeButton == 0; ++i)
        if (m_rbPgsize[i]->isChecked()) s.pageSizeButton = i + 1;
    s.textSize = m_fontSize->text();
    s.fillColor = m_fillColor->isChecked();
    return s;
}

void Tfworkplan2::Workplan_UpdateCfg() {
    // The size shows even when the settings are refused.
    m_labelMsize->setText(workplanMosaicSizeText(*m_ctx.mproject));
    outputs::Workplan_UpdateCfg(m_ctx, settings(), m_cfg);
}

void Tfworkplan2::Page1Click() {
    // A second long operation is refused before this one starts. busy then stays held until the
    // method returns, including when it returns by an exception.
    if (refuseWhileBusy()) return;
    imaging::LongOperation busy;
    // Updating first gives the clamping below the current page counts and gives the drawing its
    // pixel size. For example, with 3 columns an X typed as 7 becomes column 2.
    Workplan_UpdateCfg();
    const auto [c, r] = workplanPreviewPage(m_cfg, m_edit2->text(), m_edit1->text());
    ProgressBarProgress progress(m_progress);
    // The fill box is read directly because m_cfg holds no fill flag.
    drawWorkplanPage(m_ctx, m_cfg, c, r, m_fillColor->isChecked(), m_page, &progress);
    showPage();
}

QStringList Tfworkplan2::outputAllPages(const QString& folder) {
    imaging::LongOperation busy;
    // Both write buttons stay disabled for the run. The Enable guard's destructor turns them back
    // on at every exit, including a throw.
    m_page1->setEnabled(false);
    m_button3->setEnabled(false);
    struct Enable {
        Tfworkplan2* w;
        ~Enable() {
            w->m_page1->setEnabled(true);
            w->m_button3->setEnabled(true);
        }
    } enableAgain{this};
    ProgressBarProgress progress(m_progress);
    // Stopped, no page is replaced: they are moved into place together at the end.
    progress.setCancellable(true);
    return writeAllWorkplanPages(m_ctx, m_cfg, m_fillColor->isChecked(), folder, &progress,
                                 [this](const QImage& page, int, int) {
                                     m_page = page;
                                     showPage();
                                 });
}

void Tfworkplan2::Button3Click() {
    if (refuseWhileBusy()) return;
    // The settings are read before the folder picker opens, so refused settings throw before the
    // user is asked for anything.
    Workplan_UpdateCfg();
    const QString root = m_ctx.mproject->cfg.RootPath.str();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("picker"), QFileInfo(root).isDir() ? root : QString());
    if (folder.isEmpty()) return;
    outputAllPages(folder);
}

void Tfworkplan2::TrackBar1Change() {
    // Converts the slider's hundredths of a percent into a factor, so 12000 becomes 1.2.
    m_zoom = m_trackBar1->value() / 10000.0;
    m_labelMainscale->setText(QStringLiteral("Scale: ") + fmt42(m_zoom));
    showPage();
}

void Tfworkplan2::showPage() {
    // Nothing is drawn until the first page exists, so zooming before that only updates the scale
    // label.
    if (m_page.isNull()) return;
    // Each side is at least one pixel. A 1000 x 1000 page at 0.9414 shows as 941 x 941.
    const QSize shown(std::max(1, int(m_page.width() * m_zoom)),
                      std::max(1, int(m_page.height() * m_zoom)));
    m_image1->setPixmap(
        QPixmap::fromImage(m_page.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    // Resizing the label to the scaled size lets the scroll area cover the whole page.
    m_image1->resize(shown);
}

} // namespace vantorel::outputs::ui
