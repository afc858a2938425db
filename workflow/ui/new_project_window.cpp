/*
 * Builds the wizard window that sets up a new mosaic on six tab pages: main picture, tile library,
 * pattern and size, crop, cell preview and render options. It also starts the previews and the
 * final render. Each control writes its value straight into m_settings, which is wired up in
 * connectSettings, and the size controls also recompute the layout, redraw the shape sample and
 * crop again. Long work runs inside a LongOperation while setBusy disables the controls; size
 * changes that arrive meanwhile are only flagged and are applied afterwards by
 * applyPendingSizeChange. runKeepingMosaic snapshots the project and the main view, so that a
 * failed step restores both.
 */
#include "workflow/ui/new_project_window.h"

#include "imaging/ui/window_support.h"
#include "ui_render_option_page.h"
#include "workflow/project_snapshot.h"

#include "engine/color_stats.h"
#include "engine/mosaic_render.h"
#include "imaging/mosaic_pattern.h"
#include "imaging/photo_reader.h"
#include "tilelib/tile_library.h"
#include "tilelib/ui/color_range_window.h"
#include "imaging/long_operation.h"
#include "workflow/main_image.h"
#include "workflow/ui/crop_view_widget.h"
#include "workflow/ui/wizard_widgets.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace vantorel::workflow::ui {

using imaging::LongOperation;

using imaging::ui::messageBox;
using imaging::ui::refuseWhileBusy;
using imaging::ui::runGuarded;
using imaging::ui::nameControl;
using imaging::ui::named;
using imaging::ui::centreOnParentWindow;
using imaging::ui::ProgressBarProgress;
using imaging::ui::ImageView;

namespace {

// The initial client size, applied by resize() at the end of the constructor.
constexpr int kClientWidth = 631;
constexpr int kClientHeight = 495;

// A QFileDialog name filter: a caption followed, in parentheses, by the photo reader's name
// patterns joined with spaces.
QString pictureFilter() {
    return QStringLiteral("supported picture files (") +
           imaging::photoNamePatterns(QStringLiteral(" ")) + QLatin1Char(')');
}

// A picture file as a bitmap; the platform's error when it cannot be read.
QImage loadBitmap(const QString& path) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken upright comes out upright
    // instead of as its raw pixel rows.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // A null image means the read failed; the reader's errorString gives the reason, and the
    // exception lets runGuarded show it in an error box.
    if (image.isNull())
        throw WorkflowError(QStringLiteral("Cannot read the picture \"%1\": %2")
                                .arg(path, reader.errorString()));
    return image;
}

// The buddy lets a mnemonic in the caption move the focus to the control.
QLabel* captionLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

// The controls start at the settings a fresh wizard holds: typed once, there.
const WizardSettings kStart{};

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    return named(new QPushButton(caption, parent), name, caption);
}

QSpinBox* intSpin(const QString& name, const QString& caption, const ControlRange& range,
                  int value, QWidget* parent) {
    auto* s = named(new QSpinBox(parent), name, caption);
    // The bounds are converted with int() for the integer box, so a fractional bound is truncated;
    // for example, 2.9 becomes 2.
    s->setRange(int(range.min), int(range.max));
    s->setValue(value);
    return s;
}

QDoubleSpinBox* decimalSpin(const QString& name, const QString& caption,
                            const ControlRange& range, double value, double step,
                            QWidget* parent) {
    auto* s = named(new QDoubleSpinBox(parent), name, caption);
    // Every decimal box gets two decimals; E_MosaicPPI lowers its own to zero afterwards.
    s->setDecimals(2);
    s->setRange(range.min, range.max);
    s->setSingleStep(step);
    // The value is set after the range, so it is clamped into this range and not into the default
    // 0 to 99.99.
    s->setValue(value);
    return s;
}

} // namespace

QString ditherLevelText(double sliderValue) {
    return QString::number(qint64(std::trunc(sliderValue))) + QStringLiteral("%");
}

QString twoDecimalsText(double sliderValue) {
    // Always two decimals: 0.5 shows "0.50" and 3 shows "3.00".
    return QString::asprintf("%2.2f", sliderValue);
}

TfnewprojectADV::TfnewprojectADV(engine::MosaicContext& ctx, WizardFolders folders, MainViewHost& host,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_folders(std::move(folders)), m_host(host),
      m_pipeline(ctx, m_view, m_settings) {
    setObjectName(QStringLiteral("TfnewprojectADV"));
    setWindowTitle(QStringLiteral("Create Mosaic Project"));
    setAcceptDrops(true);
    // The saved project must open to exactly the picture drawn here, as with the CLI.
    m_pipeline.setDrawFromStoredMainImage(true);
    // Must be set before the pages are built, because the cell preview page and the later size
    // updates go through the pipeline.
    m_pipeline.setCellPreviewMode(10); // FormCreate
    // The crop view works in device pixels; mainImageChanged and showEvent copy the scale again,
    // so a later change of the context's scale reaches the view there.
    m_view.ScreenScale = ctx.ScreenScale;
    // The start folder of the picture dialog; loadPictureClick then keeps the folder of the last
    // picture chosen.
    m_pictureFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);

    tab1 = named(new QTabWidget(this), QStringLiteral("tab1"));
    // Pages in tab order: updatePreviewClick relies on Cell Preview being index 4, and
    // showMainImagePage relies on Main Image being index 0.
    struct Page {
        QWidget* page;
        const char* name;
        const char* caption;
    } pages[] = {
        {buildMainImagePage(), "TabItem13", "Main Image"},
        {buildPhotoLibPage(), "TabItem1", "Photo Lib"},
        {buildSizePage(), "TabItem2", "Size and Pattern"},
        {buildCropPage(), "TabItem3", "Mainimage Crop"},
        {buildCellPreviewPage(), "TabItem4", "Cell Preview"},
        {buildRenderOptionPage(), "TabItem6", "Render Option"},
    };
    for (const Page& p : pages) {
        // The build functions return pages without a name; each page gets its object name and
        // caption here before addTab reparents it to tab1.
        nameControl(p.page, QString::fromLatin1(p.name), QString::fromLatin1(p.caption));
        tab1->addTab(p.page, QString::fromLatin1(p.caption));
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(tab1);
    // Wired only after every control holds its start value, so the setValue and setChecked calls
    // made while the pages were built ran none of the handlers.
    connectSettings();
    resize(kClientWidth, kClientHeight);
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"rb_search_scanline", "Fills the cells row by row from the top left"},
                  {"rb_search_random", "Fills the cells starting at a random place"},
                  {"rb_rgbmatch", "Compares colours as red, green and blue"},
                  {"RadioButton10", "Compares lightness and colour separately, weighted by the sliders below"},
                  {"TrackBar_weightL", "How much lightness counts when tiles are compared"},
                  {"TrackBar_weightC", "How much colour counts when tiles are compared"},
                  {"CheckBox_Dither", "Spreads each cell’s colour error onto its neighbours"},
                  {"TrackBar_dither", "How much of the colour error is spread", "Dither level"},
                  {"TrackBar_Randomlevel", "How far tiles may be chosen from the best match, for variety"},
                  {"CheckBox_useall", "Places every tile of the library at least once"},
                  {"CheckBox_repeatmin", "Uses each tile at least this many times"},
                  {"SpinBox_repeatMin", "The least number of uses of each tile"},
                  {"CheckBox_repeatMax", "Uses each tile at most this many times"},
                  {"SpinBox_RepeatMax", "The most uses of each tile; cells beyond the library’s reach stay empty"},
                  {"CheckBox_repeatradius", "Keeps the same tile from repeating close by"},
                  {"SpinBox_repeatRadius", "Cells around a tile where it may not repeat"},
                  {"rb_bg_main", "Shows the main picture between and behind the tiles"},
                  {"RadioButton14", "Fills between the tiles with the grout colour"},
                  {"RadioButton11", "Leaves cells without a tile transparent"},
                  {"RadioButton12", "Fills cells without a tile with their own colour of the main picture"},
                  {"CheckBox2", "Shifts each tile’s colour toward its cell’s colour"},
                  {"tb_coloradj", "How far tile colours are shifted toward the cells’", "Color enhance level"},
                  {"CheckBox3", "Blends the main picture over the tiles"},
                  {"tb_alphablend", "How strongly the main picture is blended over the tiles", "Alpha blend level"},
                  {"Button16", "Searches the tiles and draws the mosaic in the main window (Esc stops it)"},
                  {"Button4", "Shows the cells of the layout (Esc stops it)"},
                  {"Button5", "Shows the cell layout at full size in the main window"},
                  {"Button7_preview", "Compares the colours of the main picture and of the library"},
                  {"Image_CellPreview", "The cell layout over the main picture", "Cell preview"},
                  {"BT_loadmainimage", "Chooses the photograph the mosaic is made of"},
                  {"BT_autocrop", "Frames the largest part of the picture with the mosaic’s shape"},
                  {"sb_SrcColorEnhance", "Makes the main picture’s colours stronger before tiles are matched"},
                  {"Button3_crop", "Goes on to the layout with this crop"},
                  {"Image_maincropPV", "The framed part of the main picture", "Crop preview"},
                  {"Img_patternov", "The chosen cell pattern", "Pattern preview"},
                  {"sbhcc", "Tiles across the mosaic"},
                  {"sbvcc", "Tiles down the mosaic"},
                  {"SpinBox_horzGap", "Space between tiles across"},
                  {"SpinBox_vertgap", "Space between tiles down"},
                  {"sbcellwd_px", "Width of one tile, in the size unit"},
                  {"sbcellht_px", "Height of one tile, in the size unit"},
                  {"Image_ShapeSample", "One cell of the chosen pattern", "Cell shape"},
                  {"C_MosaicUnit", "The unit of the tile size and gaps: inch or mm for a print at the resolution beside it, or pixel"},
                  {"E_MosaicPPI", "Pixels per inch of the finished picture when sizes are in inches or millimetres"},
                  {"Button3", "Shows the cells with these sizes (Esc stops it)"},
                  {"Img_imglibpreview", "Some tiles of the chosen library", "Library preview"},
                  {"Button7", "Compares the colours of the main picture and of the library"},
                  {"Button9", "Makes a new tile library from a folder of photos"},
                  {"Button_loadMainimage", "Chooses the photograph the mosaic is made of (or drop a picture here)"},
                  {"npa_mainimageOV", "The main picture; drag the frame to crop it", "Main image"},
                  {"colorpicker1", "Chooses the grout colour", "Grout colour"},
              });
}

TfnewprojectADV::~TfnewprojectADV() = default;

// ---------------------------------------------------------------------------------------
// Pages

QWidget* TfnewprojectADV::buildMainImagePage() {
    // The page is created without a parent; addTab in the constructor reparents it to the tab
    // widget.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* heading = named(new QLabel(QStringLiteral("Welcome to Vantorel"), page),
                          QStringLiteral("Label_welcome"), QStringLiteral("Welcome to Vantorel"));
    QFont f = heading->font();
    // The heading is 1.6 times the default point size; for example, 9 pt becomes 14.4 pt.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    heading->setFont(f);
    const QString line1 = QStringLiteral("This softwaer helps you Convert a photo to a mosaic, use "
                                         "small photos from your own collection.");
    const QString line2 = QStringLiteral(
        "At the top are the 6 easy steps you will go through to do this. You can click between "
        "them at any time. When you're happy with a step click next. So let's get started! "
        "Pick an image by clicking the photo on the right or click next if you want to use that "
        "one.");
    auto* text1 = named(new QLabel(line1, page), QStringLiteral("Label_welcome1"));
    auto* text2 = named(new QLabel(line2, page), QStringLiteral("Label_welcome2"));
    for (QLabel* t : {text1, text2}) {
        t->setWordWrap(true);
        t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    npa_mainimageOV = named(new ImageView(page), QStringLiteral("npa_mainimageOV"));
    npa_mainimageOV->setMinimumSize(300, 225);
    npa_mainimageOV->setCursor(Qt::PointingHandCursor);
    npa_mainimageOV->setToolTip(QStringLiteral("Click to pick main image"));
    Button_loadMainimage = button(QStringLiteral("Button_loadMainimage"),
                                  QStringLiteral("Click to pick main image"), page);
    grid->addWidget(heading, 0, 0, 1, 2);
    grid->addWidget(text1, 1, 0);
    grid->addWidget(text2, 2, 0);
    // The picture spans rows 1 and 2, beside both paragraphs.
    grid->addWidget(npa_mainimageOV, 1, 1, 2, 1);
    grid->addWidget(Button_loadMainimage, 3, 1, Qt::AlignHCenter);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 3);
    // Only the second text row stretches, so the heading and first paragraph stay at the top when
    // the window grows.
    grid->setRowStretch(2, 1);
    // Clicking the picture, this button or Load Picture on the crop page all run the same handler.
    connect(npa_mainimageOV, &ImageView::clicked, this, &TfnewprojectADV::loadPictureClick);
    connect(Button_loadMainimage, &QPushButton::clicked, this, &TfnewprojectADV::loadPictureClick);
    return page;
}

QWidget* TfnewprojectADV::buildPhotoLibPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    lb_imgliblist = named(new QListWidget(page), QStringLiteral("lb_imgliblist"));
    // A fixed width leaves all extra width to the library preview, which has the only stretching
    // column.
    lb_imgliblist->setFixedWidth(200);
    Img_imglibpreview = named(new ImageView(page), QStringLiteral("Img_imglibpreview"));
    Lb_tileLibCount = named(new QLabel(QStringLiteral("Tile Count: "), page),
                            QStringLiteral("Lb_tileLibCount"));
    Button7 = button(QStringLiteral("Button7"), QStringLiteral("Check Color Range"), page);
    Button9 = button(QStringLiteral("Button9"), QStringLiteral("New Photo Lib"), page);
    auto* row = new QHBoxLayout;
    row->addWidget(Lb_tileLibCount, 1);
    row->addWidget(Button7);
    row->addWidget(Button9);
    grid->addWidget(lb_imgliblist, 0, 0);
    grid->addWidget(Img_imglibpreview, 0, 1);
    grid->addLayout(row, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // currentRowChanged fires on keyboard moves as well as clicks; NPA_Init and refreshTileLibList
    // block it while they set the row themselves.
    connect(lb_imgliblist, &QListWidget::currentRowChanged, this,
            &TfnewprojectADV::lbImgliblistClick);
    connect(Button7, &QPushButton::clicked, this, &TfnewprojectADV::colorRangeClick);
    // The window only forwards the request as newPhotoLibRequested; it does not build the library.
    connect(Button9, &QPushButton::clicked, this, &TfnewprojectADV::newPhotoLibRequested);
    return page;
}

QWidget* TfnewprojectADV::buildSizePage() {
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    lbPatterns = named(new QListWidget(page), QStringLiteral("lbPatterns"));
    Img_patternov = named(new ImageView(page), QStringLiteral("Img_patternov"));
    Img_patternov->setFixedSize(150, 120);
    lbPatterns->setFixedWidth(150);
    left->addWidget(lbPatterns, 1);
    left->addWidget(Img_patternov);
    outer->addLayout(left);

    // Switching this tab widget's page counts as a size change in connectSettings.
    TabPattern = named(new QTabWidget(page), QStringLiteral("TabPattern"));
    auto* gridPage = named(new QWidget, QStringLiteral("TabItem10"), QStringLiteral("Grid"));
    TabPattern->addTab(gridPage, QStringLiteral("Grid"));
    auto* g = new QGridLayout(gridPage);
    g->setVerticalSpacing(4);
    // Start values come from kStart, the same defaults a fresh WizardSettings in m_settings holds.
    sbhcc = intSpin(QStringLiteral("sbhcc"), QStringLiteral("Horizontal Tile Count"),
                    kTileCountRange, int(kStart.horizontalTileCount), gridPage);
    sbvcc = intSpin(QStringLiteral("sbvcc"), QStringLiteral("Vertical Tile Count"),
                    kTileCountRange, int(kStart.verticalTileCount), gridPage);
    // The same upper bound is shown for both directions; a maximum of 200 would read "Max Cell
    // Count: 200 x 200".
    lb_maxcc = named(new QLabel(QStringLiteral("Max Cell Count: %1 x %2")
                                    .arg(int(kTileCountRange.max))
                                    .arg(int(kTileCountRange.max)),
                                gridPage),
                     QStringLiteral("lb_maxcc"));
    SpinBox_horzGap = decimalSpin(QStringLiteral("SpinBox_horzGap"),
                                  QStringLiteral("Horizontal Gap size"), kGapRange, kStart.horizontalGap, 1, gridPage);
    SpinBox_vertgap = decimalSpin(QStringLiteral("SpinBox_vertgap"),
                                  QStringLiteral("Vertical Gap Size"), kGapRange, kStart.verticalGap, 1, gridPage);
    sbcellwd_px = decimalSpin(QStringLiteral("sbcellwd_px"), QStringLiteral("Tile Width (Pixel)"),
                              kTileSizeRange, kStart.tileWidthPx, 1, gridPage);
    sbcellht_px = decimalSpin(QStringLiteral("sbcellht_px"), QStringLiteral("Tile Height (Pixel)"),
                              kTileSizeRange, kStart.tileHeightPx, 1, gridPage);
    Image_ShapeSample = named(new ImageView(gridPage), QStringLiteral("Image_ShapeSample"));
    Image_ShapeSample->setFixedSize(64, 64);
    C_MosaicUnit = named(new QComboBox(gridPage), QStringLiteral("C_MosaicUnit"),
                         QStringLiteral("Size Unit"));
    C_MosaicUnit->addItems({QStringLiteral("inch"), QStringLiteral("mm"), QStringLiteral("pixel")});
    C_MosaicUnit->setCurrentIndex(kStart.unitIndex);
    // Enabled: a print is planned in inches or millimetres at a resolution; the tile size
    // and gaps are then read in that unit.
    E_MosaicPPI = decimalSpin(QStringLiteral("E_MosaicPPI"), QStringLiteral("Resolution PPI"),
                              kPpiRange, kStart.ppi, 1, gridPage);
    // The resolution is whole pixels per inch, so its decimals are dropped after decimalSpin set
    // two.
    E_MosaicPPI->setDecimals(0);
    Memo_sizeinfo = named(new QPlainTextEdit(gridPage), QStringLiteral("Memo_sizeinfo"));
    Memo_sizeinfo->setReadOnly(true);
    // Replaced by the pipeline's summary on the first NPA_SizeUpdate_KRV.
    Memo_sizeinfo->setPlainText(QStringLiteral("Cell size will be calculated automatically"));
    Button3 = button(QStringLiteral("Button3"), QStringLiteral("Update Preview >>"), gridPage);

    // r advances only after the right-hand pair, so each grid row holds two caption and control
    // pairs, in columns 0 to 1 and 2 to 3.
    int r = 0;
    const auto pair = [&](int row, int column, const QString& caption, QWidget* w) {
        g->addWidget(captionLabel(caption, w, gridPage), row, column);
        g->addWidget(w, row, column + 1);
    };
    pair(r, 0, QStringLiteral("Horizontal Tile Count"), sbhcc);
    pair(r++, 2, QStringLiteral("Vertical Tile Count"), sbvcc);
    g->addWidget(lb_maxcc, r++, 0, 1, 4);
    pair(r, 0, QStringLiteral("Horizontal Gap size"), SpinBox_horzGap);
    pair(r++, 2, QStringLiteral("Vertical Gap Size"), SpinBox_vertgap);
    pair(r, 0, QStringLiteral("Tile Width (Pixel)"), sbcellwd_px);
    pair(r++, 2, QStringLiteral("Tile Height (Pixel)"), sbcellht_px);
    pair(r, 0, QStringLiteral("Size Unit"), C_MosaicUnit);
    pair(r++, 2, QStringLiteral("Resolution PPI"), E_MosaicPPI);
    // The shape sample sits in column 4 and spans the first three rows, to the right of the pairs.
    g->addWidget(Image_ShapeSample, 0, 4, 3, 1, Qt::AlignCenter);
    g->addWidget(Memo_sizeinfo, r++, 0, 1, 5);
    g->addWidget(Button3, r, 3, 1, 2, Qt::AlignRight);
    // r - 1 is the row of Memo_sizeinfo, so the summary takes the spare height.
    g->setRowStretch(r - 1, 1);
    outer->addWidget(TabPattern, 1);

    connect(lbPatterns, &QListWidget::currentRowChanged, this, &TfnewprojectADV::lbPatternsClick);
    connect(Button3, &QPushButton::clicked, this, &TfnewprojectADV::updatePreviewClick);
    return page;
}

QWidget* TfnewprojectADV::buildCropPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto* tools = new QHBoxLayout;
    BT_loadmainimage = button(QStringLiteral("BT_loadmainimage"), QStringLiteral("Load Picture"), page);
    BT_autocrop = button(QStringLiteral("BT_autocrop"), QStringLiteral("Auto Crop "), page);
    // A step of 0.1, finer than the size boxes' step of 1.
    sb_SrcColorEnhance = decimalSpin(QStringLiteral("sb_SrcColorEnhance"), QStringLiteral("Enhance"),
                                     kEnhanceRange, kStart.enhance, 0.1, page);
    Button3_crop = button(QStringLiteral("Button3_crop"), QStringLiteral("Preview >>"), page);
    tools->addWidget(BT_loadmainimage);
    tools->addWidget(BT_autocrop);
    tools->addWidget(captionLabel(QStringLiteral("Enhance"), sb_SrcColorEnhance, page));
    tools->addWidget(sb_SrcColorEnhance);
    tools->addStretch(1);
    tools->addWidget(Button3_crop);
    auto* labels = new QHBoxLayout;
    lb_miSize = named(new QLabel(page), QStringLiteral("lb_miSize"));
    lb_mosaicSize = named(new QLabel(page), QStringLiteral("lb_mosaicSize"));
    labels->addWidget(lb_miSize, 1);
    labels->addWidget(lb_mosaicSize, 1);
    // The crop frame takes its proportions from the project's pixel size. The lambda reads that
    // size at each call, so the frame follows every NPA_SizeUpdate_KRV.
    Img_maincrop = new CropViewWidget(
        m_view,
        [this] {
            // Relies on the context holding a project whenever the crop view asks for its size.
            const auto& cfg = m_ctx.mproject->cfg;
            return QSizeF(cfg.WidthPx, cfg.HeightPx);
        },
        page);
    v->addLayout(tools);
    v->addLayout(labels);
    v->addWidget(Img_maincrop, 1);
    connect(BT_loadmainimage, &QPushButton::clicked, this, &TfnewprojectADV::loadPictureClick);
    connect(BT_autocrop, &QPushButton::clicked, this, [this] {
        // An automatic crop is refused while a long operation runs, like the other buttons that
        // start work.
        if (refuseWhileBusy()) return;
        autoCropAndShow();
    });
    connect(Button3_crop, &QPushButton::clicked, this, &TfnewprojectADV::updatePreviewClick);
    // When the crop view refits its zoomed copy, the overview on the first page is given the new
    // mi_Zoom as well.
    connect(Img_maincrop, &CropViewWidget::viewRefitted, this, [this] {
        npa_mainimageOV->setImage(m_view.mi_Zoom);
    });
    return page;
}

QWidget* TfnewprojectADV::buildCellPreviewPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(4, 4, 4, 4);
    auto* tools = new QHBoxLayout;
    Button4 = button(QStringLiteral("Button4"), QStringLiteral("Preview"), page);
    Button5 = button(QStringLiteral("Button5"), QStringLiteral("Full Size"), page);
    Button7_preview = button(QStringLiteral("Button7_preview"), QStringLiteral("Color Range"), page);
    Label_timecost1 = named(new QLabel(QStringLiteral("Time Elapsed"), page),
                            QStringLiteral("Label_timecost1"));
    tools->addWidget(Button4);
    tools->addWidget(Button5);
    tools->addWidget(Button7_preview);
    tools->addWidget(Label_timecost1, 1);
    pbar2 = named(new QProgressBar(page), QStringLiteral("pbar2"));
    // A percentage bar, driven by the ProgressBarProgress that runPreview wraps around it.
    pbar2->setRange(0, 100);
    pbar2->setValue(0);
    Image_CellPreview = named(new ImageView(page), QStringLiteral("Image_CellPreview"));
    Image_CellPreview->setMinimumSize(200, 150);
    Image_CellPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    v->addLayout(tools);
    auto* previewProgress = new QHBoxLayout;
    previewProgress->addWidget(pbar2, 1);
    previewProgress->addWidget(imaging::ui::cancelButton(page));
    v->addLayout(previewProgress);
    v->addWidget(Image_CellPreview, 1);
    // Mode 1 (Full Size) is the case after which runPreview asks the main window to show its view
    // again.
    connect(Button4, &QPushButton::clicked, this, [this] { previewClick(0); });
    connect(Button5, &QPushButton::clicked, this, [this] { previewClick(1); });
    connect(Button7_preview, &QPushButton::clicked, this, &TfnewprojectADV::colorRangeClick);
    // Clicking the preview redraws it at the plan scale without a new search.
    connect(Image_CellPreview, &ImageView::clicked, this, &TfnewprojectADV::cellPreviewClick);
    return page;
}

QWidget* TfnewprojectADV::buildRenderOptionPage() {
    auto* page = new QWidget;
    // The generated form is a local object; only the widget pointers copied out of it are kept,
    // and the widgets live on as children of page.
    Ui::RenderOptionPage form;
    form.setupUi(page);
    rb_search_scanline = form.rb_search_scanline;
    rb_search_random = form.rb_search_random;
    rb_rgbmatch = form.rb_rgbmatch;
    RadioButton10 = form.RadioButton10;
    TrackBar_weightL = form.TrackBar_weightL;
    TrackBar_weightC = form.TrackBar_weightC;
    CheckBox_Dither = form.CheckBox_Dither;
    TrackBar_dither = form.TrackBar_dither;
    Label_ditherLevel = form.Label_ditherLevel;
    TrackBar_Randomlevel = form.TrackBar_Randomlevel;
    lb_randomlevel = form.lb_randomlevel;
    CheckBox_useall = form.CheckBox_useall;
    CheckBox_repeatmin = form.CheckBox_repeatmin;
    SpinBox_repeatMin = form.SpinBox_repeatMin;
    CheckBox_repeatMax = form.CheckBox_repeatMax;
    SpinBox_RepeatMax = form.SpinBox_RepeatMax;
    CheckBox_repeatradius = form.CheckBox_repeatradius;
    SpinBox_repeatRadius = form.SpinBox_repeatRadius;
    rb_bg_main = form.rb_bg_main;
    RadioButton14 = form.RadioButton14;
    colorpicker1 = form.colorpicker1;
    RadioButton11 = form.RadioButton11;
    RadioButton12 = form.RadioButton12;
    CheckBox2 = form.CheckBox2;
    tb_coloradj = form.tb_coloradj;
    Lb_colorenhance = form.Lb_colorenhance;
    CheckBox3 = form.CheckBox3;
    tb_alphablend = form.tb_alphablend;
    lb_alphablend = form.lb_alphablend;
    Button16 = form.Button16;
    pbar1 = form.pbar1;
    Label_timecost2 = form.Label_timecost2;
    // Buttons, groups and captions reach screen readers by their texts.
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (!b->text().trimmed().isEmpty()) b->setAccessibleName(b->text().trimmed());
    for (QGroupBox* g : page->findChildren<QGroupBox*>()) g->setAccessibleName(g->title());
    // These two captions are labels, not buttons or groups, so the loops above do not name them.
    for (QLabel* l : {form.lb_weightL, form.lb_weightC}) l->setAccessibleName(l->text());
    Label_timecost2->setAccessibleName(QStringLiteral("Time taken"));

    // Ranges and start values: the settings of a fresh wizard.
    TrackBar_weightL->configure(kWeightRange.min, kWeightRange.max, kStart.weightL, 1000000);
    TrackBar_weightC->configure(kWeightRange.min, kWeightRange.max, kStart.weightC, 1000000);
    TrackBar_dither->configure(kDitherRange.min, kDitherRange.max, kStart.ditherLevel, 10);
    TrackBar_Randomlevel->configure(kRandomLevelRange.min, kRandomLevelRange.max, kStart.randomLevel,
                                    100);
    tb_coloradj->configure(kColorAdjustRange.min, kColorAdjustRange.max, kStart.colorAdjust, 10000);
    tb_alphablend->configure(kAlphaBlendRange.min, kAlphaBlendRange.max, kStart.alphaBlend, 10000);
    // The captions are set by hand here, because the slider handlers that keep them current are
    // connected later, in connectSettings.
    Label_ditherLevel->setText(ditherLevelText(kStart.ditherLevel));
    lb_randomlevel->setText(QString::number(kStart.randomLevel));
    Lb_colorenhance->setText(twoDecimalsText(kStart.colorAdjust));
    lb_alphablend->setText(twoDecimalsText(kStart.alphaBlend));
    // One loop for the three repeat boxes. The range is set before the value, so the value is
    // clamped into the new range.
    for (auto [box, range, value] : {std::tuple{SpinBox_repeatMin, kRepeatRange, kStart.repeatMin},
                                     std::tuple{SpinBox_RepeatMax, kRepeatRange, kStart.repeatMax},
                                     std::tuple{SpinBox_repeatRadius, kRepeatRadiusRange,
                                                kStart.repeatRadius}}) {
        box->setRange(int(range.min), int(range.max));
        box->setValue(int(value));
    }
    (kStart.searchScanline ? rb_search_scanline : rb_search_random)->setChecked(true);
    (kStart.rgbMatch ? rb_rgbmatch : RadioButton10)->setChecked(true);
    CheckBox_Dither->setChecked(kStart.dither);
    CheckBox_useall->setChecked(kStart.useAll);
    CheckBox_repeatmin->setChecked(kStart.repeatMinOn);
    CheckBox_repeatMax->setChecked(kStart.repeatMaxOn);
    CheckBox_repeatradius->setChecked(kStart.repeatRadiusOn);
    (kStart.bgMain ? rb_bg_main : RadioButton14)->setChecked(true);
    (kStart.emptyCells == engine::EmptyCellFill::OriginalColor ? RadioButton12 : RadioButton11)
        ->setChecked(true);
    CheckBox2->setChecked(kStart.colorAdjustOn);
    CheckBox3->setChecked(kStart.alphaBlendOn);

    // The cancel button joins the form's bottom row, and stretch index 1 gives the row's extra
    // width to its second item.
    form.bottomRow->addWidget(imaging::ui::cancelButton(page));
    form.bottomRow->setStretch(1, 1);
    connect(Button16, &QPushButton::clicked, this, &TfnewprojectADV::createMosaicClick);
    return page;
}

// Every control writes its value into the settings at once; the size controls also apply
// them (C_MosaicUnitChange, sbcellwd_pxChange), the sliders update their labels.
void TfnewprojectADV::connectSettings() {
    // s is used only for the picker's start colour below.
    WizardSettings& s = m_settings;
    // The integer boxes store into double fields; sizeSetting says whether a change also reruns
    // the layout (tile counts) or is only stored (repeat limits).
    const auto onInt = [this](QSpinBox* box, double WizardSettings::*field, bool sizeSetting) {
        connect(box, &QSpinBox::valueChanged, this, [this, field, sizeSetting](int v) {
            m_settings.*field = v;
            if (sizeSetting) sizeSettingChanged();
        });
    };
    const auto onDecimal = [this](QDoubleSpinBox* box, double WizardSettings::*field) {
        // valueChanged also fires while typing, so each keystroke that forms a valid value reruns
        // sizeSettingChanged.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, field](double v) {
            m_settings.*field = v;
            sizeSettingChanged();
        });
    };
    onInt(sbhcc, &WizardSettings::horizontalTileCount, true);
    onInt(sbvcc, &WizardSettings::verticalTileCount, true);
    onDecimal(SpinBox_horzGap, &WizardSettings::horizontalGap);
    onDecimal(SpinBox_vertgap, &WizardSettings::verticalGap);
    onDecimal(sbcellwd_px, &WizardSettings::tileWidthPx);
    onDecimal(sbcellht_px, &WizardSettings::tileHeightPx);
    onDecimal(E_MosaicPPI, &WizardSettings::ppi);
    // The enhance box is handled like the size boxes, so a change also runs the size update and
    // the automatic crop again.
    onDecimal(sb_SrcColorEnhance, &WizardSettings::enhance);
    connect(C_MosaicUnit, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_settings.unitIndex = i;
        sizeSettingChanged();
    });
    // A change of the pattern tab is treated like a size change, so the layout and crop are
    // recomputed.
    connect(TabPattern, &QTabWidget::currentChanged, this, [this] { sizeSettingChanged(); });

    const auto onCheck = [this](QAbstractButton* b, bool WizardSettings::*field) {
        // toggled fires both on and off, so choosing the other radio button of a pair stores false
        // for the watched one.
        connect(b, &QAbstractButton::toggled, this, [this, field](bool on) { m_settings.*field = on; });
    };
    onCheck(rb_search_scanline, &WizardSettings::searchScanline);
    onCheck(CheckBox_Dither, &WizardSettings::dither);
    onCheck(rb_rgbmatch, &WizardSettings::rgbMatch);
    onCheck(CheckBox_useall, &WizardSettings::useAll);
    onCheck(CheckBox_repeatmin, &WizardSettings::repeatMinOn);
    onCheck(CheckBox_repeatMax, &WizardSettings::repeatMaxOn);
    onCheck(CheckBox_repeatradius, &WizardSettings::repeatRadiusOn);
    onCheck(rb_bg_main, &WizardSettings::bgMain);
    onCheck(CheckBox2, &WizardSettings::colorAdjustOn);
    onCheck(CheckBox3, &WizardSettings::alphaBlendOn);
    // Unchecked means a factor of 0: the slider then has nothing to set.
    connect(CheckBox2, &QAbstractButton::toggled, tb_coloradj, &QWidget::setEnabled);
    connect(CheckBox3, &QAbstractButton::toggled, tb_alphablend, &QWidget::setEnabled);
    // Only RadioButton12 is watched: checked stores OriginalColor, anything else stores
    // Transparent.
    connect(RadioButton12, &QAbstractButton::toggled, this, [this](bool on) {
        m_settings.emptyCells =
            on ? engine::EmptyCellFill::OriginalColor : engine::EmptyCellFill::Transparent;
    });
    onInt(SpinBox_repeatMin, &WizardSettings::repeatMin, false);
    onInt(SpinBox_RepeatMax, &WizardSettings::repeatMax, false);
    onInt(SpinBox_repeatRadius, &WizardSettings::repeatRadius, false);

    // label and text are both null for the weight sliders, which have no caption to update.
    const auto onSlider = [this](TrackBar* t, double WizardSettings::*field, QLabel* label,
                                 QString (*text)(double)) {
        connect(t, &TrackBar::valueChangedF, this, [this, field, label, text](double v) {
            m_settings.*field = v;
            if (label) label->setText(text(v));
        });
    };
    onSlider(TrackBar_dither, &WizardSettings::ditherLevel, Label_ditherLevel, &ditherLevelText);
    onSlider(TrackBar_weightL, &WizardSettings::weightL, nullptr, nullptr);
    onSlider(TrackBar_weightC, &WizardSettings::weightC, nullptr, nullptr);
    onSlider(TrackBar_Randomlevel, &WizardSettings::randomLevel, lb_randomlevel, &twoDecimalsText);
    onSlider(tb_coloradj, &WizardSettings::colorAdjust, Lb_colorenhance, &twoDecimalsText);
    onSlider(tb_alphablend, &WizardSettings::alphaBlend, lb_alphablend, &twoDecimalsText);

    // colorpicker1Change: the grout colour takes effect at once.
    colorpicker1->setColor(s.groutColor);
    // A different colour is refused only while a long operation runs. Choosing the colour already
    // held passes through, since nothing changes.
    connect(colorpicker1, &ColorPickerButton::colorChanged, this, [this](unsigned c) {
        if (LongOperation::running() && c != m_settings.groutColor) {
            // The running render reads the colour; the choice is refused.
            const QSignalBlocker block(colorpicker1);
            // The signal is blocked while the old colour is put back, so this handler is not
            // entered again.
            colorpicker1->setColor(m_settings.groutColor);
            QApplication::beep();
            return;
        }
        m_settings.groutColor = c;
        // Both places are written together, so m_settings and the context's search options agree
        // on the grout colour.
        m_ctx.SearchOpts.GroutColor = c;
    });
}

// Reads the settings back from the controls, not from m_settings. The two preview dimensions have
// no control, so they are taken from m_settings.
WizardSettings TfnewprojectADV::settingsShown() const {
    WizardSettings s;
    s.horizontalTileCount = sbhcc->value();
    s.verticalTileCount = sbvcc->value();
    s.horizontalGap = SpinBox_horzGap->value();
    s.verticalGap = SpinBox_vertgap->value();
    s.tileWidthPx = sbcellwd_px->value();
    s.tileHeightPx = sbcellht_px->value();
    s.unitIndex = C_MosaicUnit->currentIndex();
    s.ppi = E_MosaicPPI->value();
    s.enhance = sb_SrcColorEnhance->value();
    s.cellPreviewWidth = m_settings.cellPreviewWidth;
    s.cellPreviewHeight = m_settings.cellPreviewHeight;
    s.searchScanline = rb_search_scanline->isChecked();
    s.dither = CheckBox_Dither->isChecked();
    s.ditherLevel = TrackBar_dither->value();
    s.rgbMatch = rb_rgbmatch->isChecked();
    s.weightL = TrackBar_weightL->value();
    s.weightC = TrackBar_weightC->value();
    s.randomLevel = TrackBar_Randomlevel->value();
    s.useAll = CheckBox_useall->isChecked();
    s.repeatMinOn = CheckBox_repeatmin->isChecked();
    s.repeatMin = SpinBox_repeatMin->value();
    s.repeatMaxOn = CheckBox_repeatMax->isChecked();
    s.repeatMax = SpinBox_RepeatMax->value();
    s.repeatRadiusOn = CheckBox_repeatradius->isChecked();
    s.repeatRadius = SpinBox_repeatRadius->value();
    s.bgMain = rb_bg_main->isChecked();
    s.groutColor = colorpicker1->color();
    s.colorAdjustOn = CheckBox2->isChecked();
    s.colorAdjust = tb_coloradj->value();
    s.alphaBlendOn = CheckBox3->isChecked();
    s.alphaBlend = tb_alphablend->value();
    s.emptyCells = RadioButton12->isChecked() ? engine::EmptyCellFill::OriginalColor
                                              : engine::EmptyCellFill::Transparent;
    return s;
}

// ---------------------------------------------------------------------------------------
// Operations

void TfnewprojectADV::NPA_Init() {
    // Each step is guarded on its own, so a library list that fails to load does not stop the
    // patterns from loading.
    runGuarded(this, [this] { refreshTileLibList(); });
    if (lb_imgliblist->count() > 0) {
        // Signals are blocked, so setting row 0 does not also run lbImgliblistClick; the library
        // is loaded right below instead.
        const QSignalBlocker block(lb_imgliblist);
        lb_imgliblist->setCurrentRow(0);
        // If the load fails, the list goes back to the library loaded before, or to no selection
        // when m_currentLib is -1. The blocker is still active, so no handler runs.
        if (!runGuarded(this, [this] { NPA_SelectTileLib(0); }))
            lb_imgliblist->setCurrentRow(m_currentLib);
    }
    QStringList names;
    // lbPatterns rows are used as indexes into m_patternPaths, so the names and the paths are
    // filled in one call.
    runGuarded(this, [&] {
        imaging::Pattern_ListFiles(names, m_patternPaths,
                                   {m_folders.appPatternFolder, m_folders.userPatternFolder});
    });
    {
        const QSignalBlocker block(lbPatterns);
        lbPatterns->clear();
        lbPatterns->addItems(names);
        if (!names.isEmpty()) lbPatterns->setCurrentRow(0);
    }
    if (!names.isEmpty()) runGuarded(this, [this] { NPA_SelectPattern(0); });
    // The shape of the first cell of the first group stands for the tile shape drawn in the
    // sample.
    m_tileShape = m_ctx.mproject->patterncfg.CellGroup[0][0].shape;
    // The layout comes first, because the sample reads the CellWdf and CellHtf that the size
    // update sets.
    NPA_SizeUpdate_KRV();
    NPA_DrawShapeSample();
    if (hasMainImage()) autoCropAndShow(); // a picture loaded before had no mosaic size yet
    m_initialised = true;
}

void TfnewprojectADV::refreshTileLibList() {
    // The selection is remembered by folder path, not by row, so it survives a new list in which
    // that folder sits at another position.
    const QString current = m_currentLib >= 0 && m_currentLib < m_libFolders.size()
                                ? m_libFolders[m_currentLib]
                                : QString();
    QStringList names, folders;
    tilelib::ListTileLibs(names, folders, {m_folders.appTilelibFolder, m_folders.userTilelibFolder});
    m_libFolders = folders;
    // If the remembered folder is now at index 3, m_currentLib becomes 3; if the folder is gone,
    // indexOf gives -1 and no row is selected.
    m_currentLib = current.isEmpty() ? -1 : int(folders.indexOf(current));
    // The list is rebuilt with signals blocked, so clearing it and reselecting a row load no
    // library.
    const QSignalBlocker block(lb_imgliblist);
    lb_imgliblist->clear();
    lb_imgliblist->addItems(names);
    lb_imgliblist->setCurrentRow(m_currentLib);
}

void TfnewprojectADV::NPA_SelectTileLib(int k) {
    // An index outside the list is ignored without an error.
    if (k < 0 || k >= m_libFolders.size()) return;
    const QString F = m_libFolders[k];
    // The count is read from the library file itself, before the library is loaded.
    const QString count = QStringLiteral("Tile Count: ") +
                          QString::number(tilelib::ReadTileLibCount(tilelib::ImgLibFileName(F)));
    // Label and preview change only with the library, so they never describe one that
    // failed to load.
    const QImage preview = loadBitmap(tilelib::PreviewFileName(F));
    // The library is loaded only after its preview was read, so a missing preview throws before
    // the loaded library changes.
    m_ctx.ProjectTileLib->LoadTilelib(tilelib::ImgLibFileName(F));
    Lb_tileLibCount->setText(count);
    Img_imglibpreview->setImage(preview);
    // The rendered cells and use counts belong to the library as it was searched; once it is
    // loaded again (another one, or the same file with its stored counts) they no longer
    // describe a mosaic of what is loaded.
    m_ctx.mproject->Rendered = 0;
    // Set last, so after any exception m_currentLib still names the library loaded before, which
    // the callers then select again in the list.
    m_currentLib = k;
}

void TfnewprojectADV::NPA_SelectPattern(int k) {
    if (k < 0 || k >= m_patternPaths.size()) return;
    const QString P = m_patternPaths[k];
    // If loading the pattern throws, m_currentPattern keeps the old index, and lbPatternsClick
    // puts the old row back. If only the picture below fails, the new pattern stays in use and
    // m_currentPattern already names it.
    m_ctx.mproject->patterncfg = imaging::Pattern_LoadFile(P);
    m_currentPattern = k;
    try {
        Img_patternov->setImage(loadBitmap(P + QStringLiteral(".jpg")));
    } catch (...) {
        Img_patternov->setImage(QImage()); // not the picture of the previous pattern
        throw;
    }
}

void TfnewprojectADV::NPA_SizeUpdate_KRV() {
    // The preview widget's current size goes into the settings before the pipeline recomputes the
    // layout.
    m_settings.cellPreviewWidth = Image_CellPreview->width();
    m_settings.cellPreviewHeight = Image_CellPreview->height();
    m_pipeline.NPA_SizeUpdate_KRV();
    const SizeTexts& t = m_pipeline.sizeTexts();
    lb_mosaicSize->setText(t.mosaicSize);
    // The summary lines, one per line, replace the memo's text.
    Memo_sizeinfo->setPlainText(t.summary.join(QLatin1Char('\n')));
}

void TfnewprojectADV::NPA_DrawShapeSample() {
    const auto& cfg = m_ctx.mproject->cfg;
    // Nothing is drawn until both cell sizes are positive; for example, a width of 0 makes the
    // product 0. The negated test also returns on NaN.
    if (!(cfg.CellWdf * cfg.CellHtf > 0)) return;
    // Falls back to 1 when the context has no scale yet.
    const Single scale = m_ctx.ScreenScale > 0 ? m_ctx.ScreenScale : 1.0f;
    // The bitmap is in device pixels: the 64 by 64 sample at scale 1.5 gives a 96 by 96 bitmap.
    QImage bitmap(int(std::trunc(Image_ShapeSample->width() * scale)),
                  int(std::trunc(Image_ShapeSample->height() * scale)), QImage::Format_ARGB32);
    // 0 is fully transparent in ARGB32, so only the drawn shape shows.
    bitmap.fill(0u);
    imaging::Draw_CellShapePreview(bitmap, Single(cfg.CellWdf), Single(cfg.CellHtf), m_tileShape,
                                   scale);
    Image_ShapeSample->setImage(bitmap);
}

void TfnewprojectADV::autoCropAndShow() {
    // The crop follows the current mosaic size, so it runs after every size, pattern or picture
    // change.
    m_pipeline.NPA_AutoCrop();
    {
        // The pipeline has set the grout colour already; the picker only shows it.
        const QSignalBlocker block(colorpicker1);
        colorpicker1->setColor(m_settings.groutColor);
    }
    // The crop view shows the frame the pipeline just chose.
    Img_maincrop->NPA_ShowCropFrame();
}

void TfnewprojectADV::sizeSettingChanged() {
    if (LongOperation::running()) {
        // Applied once the running operation is over, so it keeps the layout it started with.
        m_sizeChangePending = true;
        return;
    }
    // Cleared before the work, so a size update that throws is not tried again by
    // applyPendingSizeChange.
    m_sizeChangePending = false;
    // The sample follows the new tile size, so it is drawn after the size update.
    NPA_SizeUpdate_KRV();
    NPA_DrawShapeSample();
    autoCropAndShow();
}

void TfnewprojectADV::mainImageChanged() {
    m_view.ScreenScale = m_ctx.ScreenScale;
    // The overview and the size caption show what the pipeline left in the shared view after the
    // load.
    npa_mainimageOV->setImage(m_view.mi_Zoom);
    lb_miSize->setText(m_view.lb_miSize);
    {
        // The load may have changed the grout colour, as the automatic crop does, so the picker is
        // updated with its handler blocked.
        const QSignalBlocker block(colorpicker1);
        colorpicker1->setColor(m_settings.groutColor);
    }
    Img_maincrop->NPA_ShowCropFrame();
}

bool TfnewprojectADV::loadMainImageBytes(const QByteArray& bytes) {
    // Returns false while busy, with no message; the click handlers call refuseWhileBusy first.
    if (LongOperation::running()) return false;
    // The automatic crop needs the mosaic's size.
    if (m_ctx.mproject->cfg.WidthPx <= 0) NPA_SizeUpdate_KRV();
    // On a false result the view and the pages are left as they were.
    if (!m_pipeline.NPA_LoadMainImageStream(bytes)) return false;
    mainImageChanged();
    return true;
}

bool TfnewprojectADV::NPA_LoadMainImage(const QString& path) {
    if (LongOperation::running()) return false;
    // The same order as loadMainImageBytes: a layout is made first when the project has no width
    // yet, so that the crop can be computed.
    if (m_ctx.mproject->cfg.WidthPx <= 0) NPA_SizeUpdate_KRV();
    if (!m_pipeline.NPA_LoadMainImage(path)) return false;
    mainImageChanged();
    return true;
}

void TfnewprojectADV::loadPictureClick() {
    if (refuseWhileBusy()) return;
    // An empty path means the dialog was cancelled.
    const QString file = QFileDialog::getOpenFileName(this, QString(), m_pictureFolder, pictureFilter());
    if (file.isEmpty()) return;
    // The folder is remembered even when loading the picture then fails.
    m_pictureFolder = QFileInfo(file).absolutePath();
    // An exception becomes an error box; a false result leaves the page unchanged.
    runGuarded(this, [&] { NPA_LoadMainImage(file); });
}

void TfnewprojectADV::lbImgliblistClick(int row) {
    // The row is -1 when the list is cleared; there is nothing to load then.
    if (row < 0) return;
    if (LongOperation::running()) {
        // The running search reads the loaded library: the selection goes back.
        const QSignalBlocker block(lb_imgliblist);
        lb_imgliblist->setCurrentRow(m_currentLib);
        QApplication::beep();
        return;
    }
    // If the load throws, the list goes back to the library still loaded, with signals blocked so
    // the handler does not run again.
    if (!runGuarded(this, [&] { NPA_SelectTileLib(row); })) {
        const QSignalBlocker block(lb_imgliblist);
        lb_imgliblist->setCurrentRow(m_currentLib);
    }
}

void TfnewprojectADV::lbPatternsClick(int row) {
    if (row < 0) return;
    if (LongOperation::running()) {
        const QSignalBlocker block(lbPatterns);
        lbPatterns->setCurrentRow(m_currentPattern);
        QApplication::beep();
        return;
    }
    // m_currentPattern changes only if the pattern file itself loaded, which the comparison below
    // relies on.
    runGuarded(this, [&] { NPA_SelectPattern(row); });
    if (m_currentPattern != row) {
        // The pattern file could not be used: the previous pattern stays selected.
        const QSignalBlocker block(lbPatterns);
        lbPatterns->setCurrentRow(m_currentPattern);
        return;
    }
    // A pattern without its picture is still the pattern in use.
    runGuarded(this, [&] {
        m_tileShape = m_ctx.mproject->patterncfg.CellGroup[0][0].shape;
        NPA_SizeUpdate_KRV();
        NPA_DrawShapeSample();
        autoCropAndShow();
    });
}

void TfnewprojectADV::setBusy(bool busy) {
    if (busy) {
        // A fresh list for each busy period, so only this period's widgets are enabled again
        // afterwards.
        m_disabledWhileBusy.clear();
        const auto collect = [this](QWidget* w) {
            // The tab bar's own scroll buttons stay as the tab bar keeps them.
            if (qobject_cast<QTabBar*>(w->parentWidget())) return;
            // "Cancel" is for exactly this time.
            if (w->objectName() == QLatin1String("CancelButton")) return;
            // Only widgets that are enabled now are recorded. A control disabled before, such as
            // tb_coloradj with CheckBox2 off, stays disabled afterwards.
            if (w->isEnabled()) {
                m_disabledWhileBusy << w;
                w->setEnabled(false);
            }
        };
        // Image views are not in these lists; their click handlers refuse on their own through
        // refuseWhileBusy.
        for (auto* w : findChildren<QAbstractButton*>()) collect(w);
        for (auto* w : findChildren<QAbstractSpinBox*>()) collect(w);
        for (auto* w : findChildren<TrackBar*>()) collect(w);
        for (auto* w : findChildren<QListWidget*>()) collect(w);
        for (auto* w : findChildren<QComboBox*>()) collect(w);
        // The crop frame cannot be dragged during the work.
        Img_maincrop->setEditable(false);
    } else {
        // A QPointer is null for a widget deleted meanwhile, so such a widget is skipped.
        for (const QPointer<QWidget>& w : std::as_const(m_disabledWhileBusy))
            if (w) w->setEnabled(true);
        m_disabledWhileBusy.clear();
        Img_maincrop->setEditable(true);
    }
}

void TfnewprojectADV::showTimes() {
    Label_timecost1->setText(m_pipeline.timeCost1());
    Label_timecost2->setText(m_pipeline.timeCost2());
    // The crop page's preview shows the crop the last operation used.
    Img_maincrop->previewImage()->setImage(m_ctx.MainImageCrop);
}

bool TfnewprojectADV::readyForLongOperation() {
    if (refuseWhileBusy()) return false;
    if (!hasMainImage()) {
        // The preview and the render both need a picture, so they stop here with a warning.
        messageBox(this, QMessageBox::Warning, kNoMainImageMessage);
        return false;
    }
    // A size change that came in while another window's operation ran.
    applyPendingSizeChange();
    return true;
}

void TfnewprojectADV::applyPendingSizeChange() {
    if (m_sizeChangePending && !LongOperation::running())
        runGuarded(this, [this] { sizeSettingChanged(); });
}

void TfnewprojectADV::previewClick(int mode) {
    if (!readyForLongOperation()) return;
    {
        // op lives only for this block. applyPendingSizeChange does nothing while
        // LongOperation::running(), so it is called after the block.
        LongOperation op;
        setBusy(true);
        runPreview(mode);
        setBusy(false);
    }
    applyPendingSizeChange();
}

void TfnewprojectADV::updatePreviewClick() {
    if (!readyForLongOperation()) return;
    {
        LongOperation op;
        setBusy(true);
        // Index 4 is the Cell Preview page.
        tab1->setCurrentIndex(4);
        // The page is shown before the work starts.
        QCoreApplication::processEvents();
        runPreview(0);
        setBusy(false);
    }
    applyPendingSizeChange();
}

bool TfnewprojectADV::runKeepingMosaic(imaging::Progress& progress,
                                       const std::function<void()>& step) {
    // The snapshot is taken before any work, and runKeepingMosaic returns whether the step
    // finished without an exception.
    const workflow::ProjectSnapshot before(m_ctx);
    // QImage copies share their data until one of them is written, so keeping viewBefore costs
    // little until step draws into the view.
    const QImage viewBefore = m_host.mainView();
    // Work that checks for cancellation is tied to this progress for the whole step.
    imaging::CancellableScope cancellable(progress);
    return runGuarded(this, [&] {
        try {
            step();
        } catch (...) {
            before.restore(m_ctx);
            m_host.mainView() = viewBefore;
            progress.setProgress(0);
            throw;
        }
    });
}

void TfnewprojectADV::runPreview(int mode) {
    ProgressBarProgress progress(pbar2);
    runKeepingMosaic(progress, [&] {
        // Both bitmaps are passed in every mode; mode 1 is the one after which the main window is
        // told to show its view again.
        m_pipeline.NPA_Preview(mode, &Image_CellPreview->bitmap(), &m_host.mainView(), &progress);
    });
    // The preview is repainted even after a failure, since it may show the restored state.
    Image_CellPreview->imageChanged();
    if (mode == 1) m_host.mainViewChanged();
    showTimes();
}

void TfnewprojectADV::cellPreviewClick() {
    // A null bitmap means no preview has been made yet.
    if (refuseWhileBusy() || Image_CellPreview->bitmap().isNull()) return;
    runGuarded(this, [this] {
        // The cells are drawn again at the plan scale, with no progress and no LongOperation.
        engine::RenderView(m_ctx, m_pipeline.cellPreviewMode(), Image_CellPreview->bitmap(),
                           Single(m_ctx.mproject->cfg.CellPlanScale), nullptr);
    });
    Image_CellPreview->imageChanged();
}

tilelib::ui::TfColorRangeViewer* TfnewprojectADV::colorRangeViewer() {
    // Created on first use, with this window as its parent.
    if (!m_colorRange) m_colorRange = new tilelib::ui::TfColorRangeViewer(this);
    return m_colorRange;
}

void TfnewprojectADV::setColorRangeViewer(tilelib::ui::TfColorRangeViewer& viewer) {
    // Only the pointer is stored, so the given viewer is used instead of creating one.
    m_colorRange = &viewer;
}

void TfnewprojectADV::colorRangeClick() {
    auto* viewer = colorRangeViewer();
    // The project's wheels only when the cells were sampled with the current sizes.
    if (!m_ctx.mproject->SizeChanged)
        viewer->setProjectStats(engine::Project_ColorStats(*m_ctx.mproject));
    viewer->setTileLibStats(engine::TileLib_ColorStats(m_ctx, 10));
    // show, raise and activateWindow also bring a viewer that is already open to the front.
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

void TfnewprojectADV::createMosaicClick() {
    if (!readyForLongOperation()) return;
    // The mosaic on show may hold work not saved yet.
    if (!m_host.mayReplaceProject()) return;
    bool done = false;
    // Stays empty when every cell got a tile, or when the render did not finish.
    QString empty;
    {
        LongOperation op;
        setBusy(true);
        Label_timecost2->clear();
        // The render page has its own bar, pbar1; previews use pbar2.
        ProgressBarProgress progress(pbar1);
        // Cancelled or failed, the mosaic on show stays as it was.
        done = runKeepingMosaic(progress,
                                [&] { m_pipeline.createMosaic(m_host.mainView(), &progress); });
        // Counted on the cells just searched, before a size typed meanwhile applies.
        if (done) empty = emptyCellsWarning(m_ctx);
        // The main view is shown again in every case: either the new mosaic or the restored one.
        m_host.mainViewChanged();
        showTimes();
        setBusy(false);
    }
    // This is called after the block, because the pending size change waits until op is destroyed.
    applyPendingSizeChange();
    if (!done) return;
    // Emitted only after the controls are enabled again and a pending size change was applied.
    emit mosaicCreated();
    // Cells left without a tile are no success to report plainly.
    if (empty.isEmpty())
        messageBox(this, QMessageBox::Information,
                   QStringLiteral("Project rendered successfully!"));
    else
        messageBox(this, QMessageBox::Warning,
                   QStringLiteral("Project rendered successfully!") + QStringLiteral("\n\n") +
                       empty);
}

void TfnewprojectADV::showMainImagePage() {
    tab1->setCurrentIndex(0);
}

void TfnewprojectADV::dragEnterEvent(QDragEnterEvent* e) {
    // Any list of URLs is accepted here; dropEvent picks out the picture.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TfnewprojectADV::dropEvent(QDropEvent* e) {
    const QString picture =
        classifyDroppedPaths(imaging::ui::droppedLocalPaths(e->mimeData())).picture;
    // The drop is accepted even when it is then ignored, for example when no picture is among the
    // paths or an operation is running.
    e->acceptProposedAction();
    if (picture.isEmpty() || refuseWhileBusy()) return;
    // The zero-delay timer runs the load, and any error box, after the drop handling has returned
    // to the event loop.
    QTimer::singleShot(0, this, [this, picture] {
        // The page switches only when the load threw nothing.
        if (runGuarded(this, [&] { NPA_LoadMainImage(picture); })) showMainImagePage();
    });
}

void TfnewprojectADV::showEvent(QShowEvent* e) {
    // The window is centred on its parent only on the first show; later shows keep the place the
    // user left it at.
    if (!m_placed) {
        m_placed = true;
        centreOnParentWindow(this);
    }
    QWidget::showEvent(e);
    m_view.ScreenScale = m_ctx.ScreenScale;
    // A size change flagged while the window was hidden is applied when it appears.
    applyPendingSizeChange();
}

} // namespace vantorel::workflow::ui
