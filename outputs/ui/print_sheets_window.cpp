/*
 * Turns the paper, orientation, overlap and margin controls into a SheetSettings, plans the
 * poster's sheets from it, and shows the plan as a text summary and a sheet map drawn over a
 * thumbnail of the main view. Every control change runs updatePlan, which replans, keeps the
 * result in m_plan (or empties it when planning throws OutputError), and enables the two export
 * buttons only while a plan exists and no long operation runs. Save PDF and Print both rebuild
 * SheetPages from the controls through pages() and hand the writing to runExport. runExport turns
 * the controls off, drives the progress bar, and afterwards turns them back on and replans,
 * whether the work returns or throws.
 */
#include "outputs/ui/print_sheets_window.h"

#include "imaging/long_operation.h"
#include "imaging/ui/window_support.h"
#include "outputs/output_text.h"
#include "workflow/ui/file_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vantorel::outputs::ui {

using imaging::ui::informationBox;
using imaging::ui::named;
using imaging::ui::ProgressBarProgress;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;

namespace {

// The entry appended after the standard papers; choosing it unlocks the width and height boxes,
// and it is the only case in which settings() reads them.
const QString kCustomPaper = QStringLiteral("Custom");
// The preview widget's minimum is half of this, while the thumbnail and the sheet map are rendered
// at twice this on their longer side, that is 840 pixels.
constexpr int kPreviewSide = 420;

// A one-decimal millimetre spin box; like every control here, it gets its object name and caption
// through named.
QDoubleSpinBox* millimetreBox(const char* name, const QString& caption, double min, double max,
                              double value) {
    auto* box = named(new QDoubleSpinBox, name, caption);
    box->setRange(min, max);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(value);
    return box;
}

} // namespace

PrintSheetsWindow::PrintSheetsWindow(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_host(host) {
    setObjectName(QStringLiteral("PrintSheetsWindow"));
    setWindowTitle(QStringLiteral("Print Sheets"));

    // The standard papers come first in their own order, then Custom.
    m_paper = named(new QComboBox, "ComboBox_paper", QStringLiteral("Paper"));
    for (const SheetPaper& p : standardPapers())
        m_paper->addItem(p.name);
    m_paper->addItem(kCustomPaper);
    // Letter where the user's region prints on it, else A4.
    m_paper->setCurrentText(QLocale().measurementSystem() == QLocale::ImperialUSSystem
                                ? QStringLiteral("Letter")
                                : QStringLiteral("A4"));
    // 210 and 297 are only starting values: the updatePlan at the end of the constructor
    // overwrites both from the chosen paper unless Custom is selected.
    m_paperWidth = millimetreBox("SpinBox_paperwidth", QStringLiteral("Paper width"), kMinPaperMm,
                                 kMaxPaperMm, 210);
    m_paperHeight = millimetreBox("SpinBox_paperheight", QStringLiteral("Paper height"),
                                  kMinPaperMm, kMaxPaperMm, 297);
    m_portrait = named(new QRadioButton(QStringLiteral("Portrait")), "rb_portrait",
                       QStringLiteral("Portrait"));
    m_landscape = named(new QRadioButton(QStringLiteral("Landscape")), "rb_landscape",
                        QStringLiteral("Landscape"));
    // The group makes the two buttons exclusive, so checking one unchecks the other. That is why
    // only m_landscape's toggled signal is connected below: it fires on every orientation change.
    auto* orientation = new QButtonGroup(this);
    orientation->addButton(m_portrait);
    orientation->addButton(m_landscape);
    m_portrait->setChecked(true);
    // The overlap and margin boxes start from a default-constructed SheetSettings, so the window
    // opens with the same values that SheetSettings itself defaults to.
    const SheetSettings defaults;
    m_overlap =
        millimetreBox("SpinBox_overlap", QStringLiteral("Overlap"), 0, 500, defaults.overlapMm);
    m_margin = millimetreBox("SpinBox_margin", QStringLiteral("Margin"), 0, 500, defaults.marginMm);

    m_summary = named(new QLabel, "Label_summary", QStringLiteral("Sheets"));
    m_summary->setWordWrap(true);
    m_summary->setMinimumWidth(260);
    m_preview = named(new imaging::ui::ImageView, "Image_sheetmap", QStringLiteral("Sheet map"));
    m_preview->setMinimumSize(kPreviewSide / 2, kPreviewSide / 2);
    m_savePdf = named(new QPushButton(QStringLiteral("Save PDF...")), "bt_savepdf",
                      QStringLiteral("Save PDF..."));
    m_print =
        named(new QPushButton(QStringLiteral("Print...")), "bt_print", QStringLiteral("Print..."));
    m_progress = named(new QProgressBar, "ProgressBar1", QStringLiteral("Progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto* size = new QHBoxLayout;
    size->addWidget(m_paperWidth);
    size->addWidget(new QLabel(QStringLiteral("x")));
    size->addWidget(m_paperHeight);
    auto* turn = new QHBoxLayout;
    turn->addWidget(m_portrait);
    turn->addWidget(m_landscape);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Paper"), m_paper);
    form->addRow(QStringLiteral("Size"), size);
    form->addRow(QStringLiteral("Orientation"), turn);
    form->addRow(QStringLiteral("Overlap"), m_overlap);
    form->addRow(QStringLiteral("Margin"), m_margin);
    form->addRow(m_summary);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_savePdf);
    buttons->addWidget(m_print);
    form->addRow(buttons);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(imaging::ui::cancelButton(this));
    form->addRow(progressRow);
    auto* left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch(1);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left);
    main->addWidget(m_preview, 1);
    resize(780, 480);

    const auto replan = [this] { updatePlan(); };
    connect(m_paper, &QComboBox::currentTextChanged, this, replan);
    for (QDoubleSpinBox* box : {m_paperWidth, m_paperHeight, m_overlap, m_margin})
        connect(box, &QDoubleSpinBox::valueChanged, this, replan);
    connect(m_landscape, &QRadioButton::toggled, this, replan);
    // runExport rethrows after it restores the controls, so a failure inside either export still
    // reaches runGuarded here.
    connect(m_savePdf, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { savePdfClick(); }); });
    connect(m_print, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { printClick(); }); });
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"ComboBox_paper", "The paper the poster is printed on"},
                  {"SpinBox_paperwidth", "Width of custom paper"},
                  {"SpinBox_paperheight", "Height of custom paper"},
                  {"rb_portrait", "Paper upright"},
                  {"rb_landscape", "Paper turned sideways"},
                  {"SpinBox_overlap", "The strip of the poster neighbouring sheets both print"},
                  {"SpinBox_margin", "Unprinted border of every sheet, with the crop marks"},
                  {"Image_sheetmap", "The sheets over the mosaic, numbered rows first"},
                  {"bt_savepdf", "Writes the sheet map and every sheet into a PDF file"},
                  {"bt_print", "Prints the sheet map and every sheet"},
              });
    // Fills the summary, the paper size boxes, the buttons and the preview before the window is
    // first shown.
    updatePlan();
}

// For Custom paper the two boxes are sorted, so the paper is always stored short side first, and
// the orientation comes only from the radio buttons. For example, 300 x 200 entered becomes width
// 200 and height 300.
SheetSettings PrintSheetsWindow::settings() const {
    SheetSettings s;
    const QString paper = m_paper->currentText();
    if (paper == kCustomPaper) {
        const double a = m_paperWidth->value(), b = m_paperHeight->value();
        s.paper = {QString(), std::min(a, b), std::max(a, b)};
    } else {
        s.paper = paperFromText(paper);
    }
    s.landscape = m_landscape->isChecked();
    s.overlapMm = m_overlap->value();
    s.marginMm = m_margin->value();
    return s;
}

// The paper is read through settings() before the boxes are written. For a named paper it does not
// read them, so the values mirrored below come from the paper itself.
void PrintSheetsWindow::updatePlan() {
    const bool custom = m_paper->currentText() == kCustomPaper;
    m_paperWidth->setEnabled(custom);
    m_paperHeight->setEnabled(custom);
    const SheetSettings s = settings();
    if (!custom) {
        // Without the blockers, setValue would emit valueChanged, and replan would run updatePlan
        // again from inside itself.
        const QSignalBlocker blockWidth(m_paperWidth), blockHeight(m_paperHeight);
        m_paperWidth->setValue(s.paper.widthMm);
        m_paperHeight->setValue(s.paper.heightMm);
    }
    // When planPosterSheets refuses the settings with an OutputError, its message becomes the
    // summary in red, and m_plan is emptied, which disables both buttons. Any other exception
    // passes out of updatePlan.
    try {
        m_plan = planPosterSheets(m_ctx, s);
        m_summary->setText(sheetSummaryText(*m_plan, s, engine::picturePpi(m_ctx), QLocale()));
        m_summary->setStyleSheet(QString());
    } catch (const OutputError& e) {
        m_plan.reset();
        m_summary->setText(QString::fromUtf8(e.what()));
        m_summary->setStyleSheet(QStringLiteral("color: #b00000"));
    }
    // runExport ends its LongOperation before it calls this, so the check sees no running
    // operation and the buttons come back on after an export.
    const bool ready = m_plan.has_value() && !imaging::LongOperation::running();
    m_savePdf->setEnabled(ready);
    m_print->setEnabled(ready);
    showPreview();
}

void PrintSheetsWindow::showPreview() {
    // The main view fitted into the preview once per picture: it may be large.
    const QImage& view = m_host.mainView();
    // The thumbnail is rebuilt only when the main view's cacheKey changes, or when it switches
    // between null and non-null. It is scaled to fit 840 x 840 with its aspect kept, so a 4000 x
    // 3000 view becomes 840 x 630.
    if (view.cacheKey() != m_thumbnailOf || m_thumbnail.isNull() != view.isNull()) {
        m_thumbnailOf = view.cacheKey();
        m_thumbnail = view.isNull() ? QImage()
                                    : view.scaled(kPreviewSide * 2, kPreviewSide * 2,
                                                  Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Without a plan there are no sheets to draw, so the preview shows the bare thumbnail.
    if (!m_plan) {
        m_preview->setImage(m_thumbnail);
        return;
    }
    const QSizeF poster = m_plan->posterMm;
    // k is chosen so that the poster's longer side maps to 840 pixels. A 1200 x 800 mm poster
    // gives k = 0.7 and a map of 840 x 560. The max(1, ...) keeps each side at least one pixel for
    // very thin posters.
    const double k = kPreviewSide * 2 / std::max(poster.width(), poster.height());
    QImage map(std::max(1, int(poster.width() * k)), std::max(1, int(poster.height() * k)),
               QImage::Format_ARGB32_Premultiplied);
    map.fill(Qt::white);
    {
        QPainter painter(&map);
        drawSheetMap(painter, QRectF(map.rect()), *m_plan, m_thumbnail);
    }
    m_preview->setImage(map);
}

// Replans from the controls as they are now instead of reusing m_plan, so the pages always match
// the current settings; an OutputError from planning passes out to the caller. The title is the
// last component of the project's root path.
SheetPages PrintSheetsWindow::pages() const {
    SheetPages p;
    p.settings = settings();
    p.plan = planPosterSheets(m_ctx, p.settings);
    p.title = QFileInfo(m_ctx.mproject->cfg.RootPath.str()).fileName();
    return p;
}

// The cancel button is not in this list, so it stays usable while the controls are off.
void PrintSheetsWindow::runExport(const std::function<void(imaging::Progress&)>& work) {
    const auto enable = [this](bool on) {
        for (QWidget* c :
             std::initializer_list<QWidget*>{m_paper, m_paperWidth, m_paperHeight, m_portrait,
                                             m_landscape, m_overlap, m_margin, m_savePdf, m_print})
            c->setEnabled(on);
    };
    enable(false);
    try {
        // The LongOperation is scoped inside the try, so it has ended before the controls are
        // re-enabled and updatePlan runs.
        imaging::LongOperation busy;
        ProgressBarProgress progress(m_progress);
        // Stopped, an earlier PDF stays as it was and the printer gets nothing.
        progress.setCancellable(true);
        work(progress);
    } catch (...) {
        enable(true);
        updatePlan();
        throw;
    }
    enable(true);
    updatePlan();
}

// The pages are built before runExport, so a planning error is thrown before any control is
// disabled.
void PrintSheetsWindow::savePdf(const QString& path) {
    const SheetPages p = pages();
    runExport([&](imaging::Progress& progress) { writeSheetsPdf(m_ctx, p, path, &progress); });
}

// Replans first so that m_plan matches the controls. When there is no plan, the summary already
// holds the planner's reason, and that text is shown as the message.
void PrintSheetsWindow::savePdfClick() {
    if (refuseWhileBusy()) return;
    updatePlan();
    if (!m_plan) {
        informationBox(this, m_summary->text());
        return;
    }
    const QString root = m_ctx.mproject->cfg.RootPath.str();
    workflow::ui::FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save PDF");
    // The dialog opens in the project folder only when the root path is an existing directory.
    request.folder = QFileInfo(root).isDir() ? root : QString();
    const QString title = QFileInfo(root).fileName();
    // The default file name is the root folder's name plus " sheets.pdf", so a root of
    // /home/u/Garden gives "Garden sheets.pdf", and an empty root gives "Mosaic sheets.pdf".
    request.fileName =
        (title.isEmpty() ? QStringLiteral("Mosaic") : title) + QStringLiteral(" sheets.pdf");
    request.filterPairs = QStringLiteral("PDF|*.pdf");
    request.defaultSuffix = QStringLiteral("pdf");
    const QString path = workflow::ui::askFile(this, request);
    if (path.isEmpty()) return;
    savePdf(path);
}

// Full page and sheet layout are set again here, because printTo can be given a printer that
// printClick did not prepare; the layout comes from the freshly planned pages.
void PrintSheetsWindow::printTo(QPrinter& printer) {
    const SheetPages p = pages();
    // The sheets bring their own margins and are placed from the paper's corner.
    printer.setFullPage(true);
    setSheetPageLayout(printer, p.plan);
    runExport([&](imaging::Progress& progress) { printSheetPages(m_ctx, p, printer, &progress); });
}

void PrintSheetsWindow::printClick() {
    if (refuseWhileBusy()) return;
    updatePlan();
    if (!m_plan) {
        informationBox(this, m_summary->text());
        return;
    }
    // The layout is set before the dialog opens, so the dialog starts from the sheet's paper and
    // orientation. The document name falls back to the window title when the project has no folder
    // name.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    setSheetPageLayout(printer, *m_plan);
    const QString title = QFileInfo(m_ctx.mproject->cfg.RootPath.str()).fileName();
    printer.setDocName(title.isEmpty() ? windowTitle() : title);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Sheets"));
    // A cancelled dialog returns with nothing printed.
    if (dialog.exec() != QDialog::Accepted) return;
    printTo(printer);
}

} // namespace vantorel::outputs::ui
