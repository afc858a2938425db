/*
 * Builds and drives the main window: the form's command pages, zoom slider and mosaic view, the
 * menus, every tool and output window, the start-up steps run at first show, and the undo history
 * of the mosaic. Buttons and menu items lead to runCommand, which checks commandRefusal and then
 * runs commandBody under runGuarded. Cell and option edits are collected between cellAboutToChange
 * or optionsAboutToChange and projectChanged, and finishPendingEdit pushes them as undo steps. The
 * modified state combines changes outside the stack with the stack's clean state. That state
 * drives the title and the save question before closing or opening.
 */
#include "shell/ui/main_window.h"
#include "ui_main_window.h"

#include "imaging/cancellation.h"

#include "outputs/deep_zoom.h"
#include "outputs/ui/pos_card_window.h"
#include "outputs/ui/print_sheets_window.h"
#include "outputs/ui/project_info_window.h"
#include "outputs/ui/robot_code_window.h"
#include "outputs/ui/tile_count_window.h"
#include "outputs/ui/work_plan_window.h"
#include "tilelib/ui/library_browser.h"
#include "tilelib/ui/library_editor.h"
#include "tilelib/ui/new_library_window.h"
#include "tools/cell_editing.h"
#include "tools/ui/cell_editor_window.h"
#include "tools/ui/cell_image_edit_window.h"
#include "tools/ui/change_grout_window.h"
#include "tools/ui/tile_pen_window.h"

#include "engine/color_stats.h"
#include "engine/mosaic_render.h"
#include "imaging/program_random.h"
#include "shell/install_content.h"
#include "tilelib/ui/color_range_window.h"
#include "imaging/ui/window_support.h"
#include "imaging/long_operation.h"
#include "imaging/picture_stream.h"
#include "workflow/main_image.h"
#include "workflow/project_folder.h"
#include "workflow/ui/file_dialogs.h"
#include "workflow/ui/new_project_window.h"
#include "workflow/ui/overview_window.h"
#include "workflow/ui/save_project_window.h"
#include "workflow/ui/start_windows.h"
#include "workflow/ui/unzip_window.h"
#include "workflow/ui/web_links.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>
#include <utility>

namespace vantorel::shell::ui {

using imaging::ui::informationBox;
using imaging::ui::messageBox;
using imaging::ui::runGuarded;
using imaging::LongOperation;

namespace {

// The starting client size; the constructor adds the menu bar's height to the height.
constexpr int kClientWidth = 1049;
constexpr int kClientHeight = 659;
constexpr int kTopPanelHeight = 89;

// The caption without the blanks some captions carry, for screen readers.
QString accessibleCaption(const QString& caption) {
    // Example: " Save && Exit " becomes "Save & Exit", because "&&" is how a caption shows a
    // literal ampersand.
    QString c = caption.trimmed();
    c.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return c;
}

// Returns a null QImage when the bytes do not decode; callers pass it on unchanged.
QImage decodedSamplePicture(int n) {
    QImage picture;
    picture.loadFromData(samplePictureBytes(n));
    return picture;
}

} // namespace

// ====================================================================================
// Creation: steps 1 to 4 of the start-up, then every window in its order
// ====================================================================================

MainWindow::MainWindow(MainWindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(kMainCaption);
    setAccessibleName(kMainCaption);
    // m_windowOrder lists this window first, then each tool window in the order createWindows
    // makes it.
    m_windowOrder << objectName();
    m_undo = new QUndoStack(this);
    // A step keeps what it changed: a few bytes a pen stroke, about 9 MB a new search of a
    // 200 x 200 mosaic; fifty steps bound the history well below the project itself.
    m_undo->setUndoLimit(50);
    setAcceptDrops(true);
    // buildLayout creates Image1, which step 1 reads for its pixel ratio. buildMenus creates
    // mi_showworkshop, which the settings block below sets, so both must run before those steps.
    buildLayout();
    buildMenus();

    // 1. The scene scale of the view.
    const float screenScale = float(Image1->devicePixelRatioF());
    // 2. The program-wide generator.
    if (m_options.seed)
        imaging::seedProgramRandom(*m_options.seed);
    else
        imaging::seedProgramRandomFromClock();
    // 3. The folders, then the long-lived objects.
    m_folders = m_options.folders ? *m_options.folders : currentAppFolders();
    createUserFolders(m_folders);
    // A context from the options is only borrowed; otherwise one is created and held by
    // m_ownedCtx. Either way m_ctx is set before any window is given a reference to it.
    if (m_options.context) {
        m_ctx = m_options.context;
    } else {
        m_ownedCtx = engine::MosaicContext::create(true);
        m_ctx = m_ownedCtx.get();
    }
    m_ctx->ScreenScale = screenScale;
    // The view of a poster keeps at most this many pixels a side (256 MB), shown at the same
    // size; saving and exporting draw the mosaic again at full size.
    m_ctx->ViewSideLimit = kViewSideLimit;
    // 4. The command-line project.
    m_firstShow.commandLineProject = commandLineProject(m_options.positionalArguments);

    // The windows are built only now because they take references to the context and the folders
    // set above.
    createWindows();
    {
        // The stored choice is applied with the action's signals blocked, so restoring it does not
        // write it back to the settings; setWorkshopPagesShown is called directly instead.
        const bool shown = QSettings().value(kShowWorkshopPagesKey, false).toBool();
        const QSignalBlocker block(mi_showworkshop);
        mi_showworkshop->setChecked(shown);
        setWorkshopPagesShown(shown);
    }

    // Sized to the client size plus the menu bar, then centred on the available area of its
    // screen, when it has one.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // What each control does, at the pointer and for screen readers.
    imaging::ui::describeControls(
        this, {
                  {"Button5", "Prints guide cards that show where each tile goes"},
                  {"Image1", "The mosaic: click a cell to pick its tile or paint it with the pen; Ctrl+wheel zooms", "Mosaic"},
                  {"Edit_idtextheight", "Height of the tile numbers drawn in the tile-number views"},
              });
}

MainWindow::~MainWindow() {
    // The stack, a child, is cleared while QObject tears the children down, after this
    // object's own part is gone: its signals must not reach it then.
    m_undo->disconnect();
    // A pending cell edit is discarded here without being pushed; it holds a pointer to m_view and
    // a callback into this window.
    m_pendingCells.reset();
}

void MainWindow::createWindows() {
    // Names each window after its class, gives it its title as accessible name when it has none,
    // and appends it to m_windowOrder.
    auto record = [this](QWidget* w, const char* className) {
        w->setObjectName(QString::fromLatin1(className));
        if (w->accessibleName().isEmpty()) w->setAccessibleName(w->windowTitle());
        m_windowOrder << w->objectName();
    };
    const QString projects = m_folders.ProjectsFolder;

    // The library windows reach the editor, which comes later in the order, through
    // setEditor once it exists.
    m_newImglib = new tilelib::ui::TFnewImglib(*m_ctx->WorkTileLib, m_folders.UserTilelibFolder,
                                               nullptr, this);
    record(m_newImglib, "TFnewImglib");
    m_browseImglib = new tilelib::ui::TfBrowseImglib(
        *m_ctx->WorkTileLib, {m_folders.AppTilelibFolder, m_folders.UserTilelibFolder},
        *m_newImglib, nullptr, this);
    record(m_browseImglib, "TfBrowseImglib");
    m_overview = new workflow::ui::Tfoverview(*m_ctx, projects, this);
    record(m_overview, "Tfoverview");
    m_saveProject = new workflow::ui::TfSaveProject(
        *m_ctx, projects, *this,
        [this]() -> QByteArray {
            // Only a mosaic the wizard made was drawn from its stored main image.
            return m_mosaicFromWizard && m_wizard ? m_wizard->pipeline().storedMainImage()
                                                  : QByteArray();
        },
        this);
    record(m_saveProject, "TfSaveProject");
    m_cellEditor = new tools::ui::TfCellEditor(*m_ctx, *this, this);
    record(m_cellEditor, "TfCellEditor");
    m_posCard = new outputs::ui::TfPosCard(*m_ctx, *this, this);
    record(m_posCard, "TfPosCard");
    m_cellImageEdit = new tools::ui::TfCellImageEdit(nullptr, this);
    record(m_cellImageEdit, "TfCellImageEdit");
    m_robotCode = new outputs::ui::Tfrobotcode(*m_ctx, *this, projects, this);
    record(m_robotCode, "Tfrobotcode");
    m_changeGrout = new tools::ui::TfChangeGrout(*m_ctx, *this, this);
    record(m_changeGrout, "TfChangeGrout");
    m_tilePen = new tools::ui::Tftilepen(*m_ctx, *this, this);
    record(m_tilePen, "Tftilepen");
    m_projectInfo = new outputs::ui::TfprojectInfo(*m_ctx, *this, this);
    record(m_projectInfo, "TfprojectInfo");
    m_about = new workflow::ui::Tfabout(this);
    record(m_about, "Tfabout");
    m_startScreen = new workflow::ui::Tfstartscreen(this);
    record(m_startScreen, "Tfstartscreen");
    m_tileCount = new outputs::ui::Tftilecount(*m_ctx, *this, this);
    record(m_tileCount, "Tftilecount");
    workflow::ui::WizardFolders wizardFolders{
        m_folders.AppTilelibFolder, m_folders.UserTilelibFolder, m_folders.AppPatternFolder,
        m_folders.UserPatternFolder};
    // The wizard gets both the program's and the user's library and pattern folders.
    m_wizard = new workflow::ui::TfnewprojectADV(*m_ctx, wizardFolders, *this, this);
    record(m_wizard, "TfnewprojectADV");
    m_workplan = new outputs::ui::Tfworkplan2(*m_ctx, *this, this);
    record(m_workplan, "Tfworkplan2");
    m_tilelibEditor = new tilelib::ui::Tftilelibeditor(*m_ctx->WorkTileLib, this);
    record(m_tilelibEditor, "Tftilelibeditor");
    m_newImglib->setEditor(*m_tilelibEditor);
    m_browseImglib->setEditor(*m_tilelibEditor);
    // m_cellImageEdit was also created without an editor and receives it here.
    m_cellImageEdit->setEditor(*m_tilelibEditor);
    m_colorRange = new tilelib::ui::TfColorRangeViewer(this);
    record(m_colorRange, "TfColorRangeViewer");
    // The wizard's colour range viewer is the one created just above.
    m_wizard->setColorRangeViewer(*m_colorRange);
    m_unzipper = new workflow::ui::Tfunzipper(this);
    record(m_unzipper, "Tfunzipper");
    m_printSheets = new outputs::ui::PrintSheetsWindow(*m_ctx, *this, this);
    record(m_printSheets, "PrintSheetsWindow");
    // Escape stops a running operation, else closes (hides) the tool window, as in other
    // editors; the extraction window closes itself when its work ends.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_newImglib, m_browseImglib, m_overview, m_saveProject, m_cellEditor, m_posCard,
             m_cellImageEdit, m_robotCode, m_changeGrout, m_tilePen, m_projectInfo, m_about,
             m_startScreen, m_tileCount, m_wizard, m_workplan, m_tilelibEditor, m_colorRange,
             m_printSheets})
        imaging::ui::escapeStopsOrCloses(w);

    // One decode serves both the start screen and the about window.
    const QImage picture = decodedSamplePicture(1);
    m_startScreen->setPicture(picture);
    m_about->setPicture(picture);

    // The flag and the cleared folder come first: startAfresh(true) marks the mosaic unsaved and
    // updates the title, which reads m_projectFolder. mainViewChanged then resets the view mode
    // and the zoom range for the new picture.
    connect(m_wizard, &workflow::ui::TfnewprojectADV::mosaicCreated, this, [this] {
        m_mosaicFromWizard = true;
        // A new mosaic belongs to no folder until it is saved.
        m_projectFolder.clear();
        startAfresh(true);
        mainViewChanged();
        // The wizard steps aside so the new mosaic is in view.
        m_wizard->hide();
    });
    connect(m_startScreen, &workflow::ui::Tfstartscreen::makeMosaicRequested, this,
            [this] { runCommand(Command::NewMosaic); });
    connect(m_wizard, &workflow::ui::TfnewprojectADV::newPhotoLibRequested, this,
            [this] { runCommand(Command::NewPhotoLib); });
    // The outline is the cell's rectangle in project coordinates times PreviewScale. Example: a
    // cell from 10 to 30 at scale 0.5 is outlined from 5 to 15. When no cell is found, the outline
    // is cleared.
    onPickerCell = [this](int column, int row) {
        m_cellEditor->CellEditor_ShowCell(column, row);
        // The cell being edited is outlined in the view.
        const engine::TCell* cell = tools::cellAt(*m_ctx->mproject, column, row);
        const double k = m_ctx->mproject->cfg.PreviewScale;
        Image1->setHighlight(cell ? QRectF(cell->CellRectReal.Left * k, cell->CellRectReal.Top * k,
                                           (cell->CellRectReal.Right - cell->CellRectReal.Left) * k,
                                           (cell->CellRectReal.Bottom - cell->CellRectReal.Top) * k)
                                  : QRectF());
    };
    onPenCell = [this](int column, int row) { m_tilePen->TilePen_Paint(column, row); };
    // Hiding the picker window ends picker mode, so clicks on the view stop reaching it.
    connect(m_cellEditor, &tools::ui::TfCellEditor::pickerHidden, this, [this] {
        PickerMode = false;
        Image1->setHighlight({});
    });
    connect(m_tilePen, &tools::ui::Tftilepen::penHidden, this, [this] { PenMode = false; });
    // Marks the mosaic clean and remembers the folder. std::exchange empties m_afterSave before
    // its action is queued, so that action runs at most once.
    connect(m_saveProject, &workflow::ui::TfSaveProject::projectSaved, this,
            [this](const QString& folder) {
                m_lastSavedProjectFolder = folder;
                m_projectFolder = folder;
                setProjectModified(false);
                rememberProject(folder);
                // A quit or an open that waited for this save goes on, after the save
                // window has closed.
                if (auto next = std::exchange(m_afterSave, {}))
                    QTimer::singleShot(0, this, std::move(next));
            });
    // Closing the save window without saving drops what waited for it.
    m_saveProject->installEventFilter(this);
    // A library made or changed in the library windows appears in the wizard's list.
    connect(m_newImglib, &tilelib::ui::TFnewImglib::libraryCreated, m_wizard,
            [this] { m_wizard->refreshTileLibList(); });
    // Saving in the library editor refreshes the wizard's list, just as creating a library does.
    connect(m_tilelibEditor, &tilelib::ui::Tftilelibeditor::librarySaved, m_wizard,
            [this] { m_wizard->refreshTileLibList(); });
    // Draws the wheel from the statistics of the context's working library; the library argument
    // is not used.
    m_tilelibEditor->setColorRangeDrawer([this](const tilelib::TTilelib&) {
        QImage wheel;
        tilelib::Draw_ColorWheel(wheel, engine::TileLib_ColorStats(*m_ctx, 20),
                                 tilelib::kWheelThreeBands);
        return wheel;
    });
    // "Render Mosaic" of the tile statistics drew into the main view and the overview.
    connect(m_tileCount, &outputs::ui::Tftilecount::mosaicRendered, this,
            [this] { m_overview->Img_overview->setImage(m_ctx->OverviewBitmap); });
    // The search again is one step of the undo history, like a pen stroke.
    m_tileCount->setEditSink([this](std::unique_ptr<QUndoCommand> step) {
        // Closes any pending cell or option edit first, so it lies below the search step and undo
        // takes the steps back in order.
        finishPendingEdit();
        // Only a MosaicEdit gets the redraw, which also refreshes the overview and, when it is
        // open, the statistics window. Other commands are pushed as they are.
        if (auto* edit = dynamic_cast<tools::MosaicEdit*>(step.get()))
            edit->setDraw([this] {
                drawFinalView();
                m_overview->copyMainView(m_view);
                if (m_tileCount->isVisible()) m_tileCount->TileCount_Refresh();
            });
        // The stack takes ownership; QUndoStack::push also runs the command's redo. updateModified
        // follows because the stack is no longer clean.
        m_undo->push(step.release());
        updateModified();
    });
}

// ====================================================================================
// Layout
// ====================================================================================

void MainWindow::wirePageButton(QPushButton* b, Command command, int mode) {
    const QString caption = b->text();
    b->setAccessibleName(accessibleCaption(caption));
    // A view button (mode >= 0) does not use runCommand. It checks the refusal as
    // Command::ShowView itself and then calls ShowView with its own mode, whereas runCommand's
    // ShowView case always draws the final view.
    if (mode >= 0)
        connect(b, &QPushButton::clicked, this, [this, mode] {
            if (const Refusal r = commandRefusal(Command::ShowView, m_ctx->mproject->Rendered,
                                                 LongOperation::running());
                r != Refusal::None) {
                informationBox(this, refusalText(r));
                return;
            }
            runGuarded(this, [this, mode] { ShowView(mode); });
        });
    else
        connect(b, &QPushButton::clicked, this, [this, command] { runCommand(command); });
    // What each button does, at the pointer and for screen readers.
    static const std::map<Command, const char*> kTips = {
        {Command::NewMosaic, "Makes a new mosaic in the wizard (Ctrl+N)"},
        {Command::OpenProject, "Opens a saved mosaic project (Ctrl+O)"},
        {Command::SaveProject, "Saves the mosaic into its project folder (Ctrl+S)"},
        {Command::SavePicture, "Saves the mosaic as a picture file"},
        {Command::Select, "Picks the tile of single cells from their best matches"},
        {Command::Pen, "Paints the cells you click or drag over with one tile"},
        {Command::GroutColor, "Changes the colour between the tiles"},
        {Command::TileStatistics, "Counts the tiles, switches tiles off, exports the list"},
        {Command::ProjectInfo, "Lists the mosaic's sizes and counts"},
        {Command::ShowProjectFolder, "Opens the project folder in the file manager"},
        {Command::WorkPlan, "Printable pages with the tile numbers, for building by hand"},
        {Command::RobotCode, "The program of one page for the mosaic robot"},
        {Command::ShowOverview, "Shows the whole mosaic in the overview window"},
    };
    // View buttons get a tooltip built from the caption: "Tile Color " gives "Shows the mosaic as
    // tile color". A command missing from kTips keeps the form's tooltip.
    if (mode >= 0)
        b->setToolTip(QStringLiteral("Shows the mosaic as ") + caption.trimmed().toLower());
    else if (const auto tip = kTips.find(command); tip != kTips.end())
        b->setToolTip(QString::fromLatin1(tip->second));
    // The description copies whichever tooltip the button ended up with.
    b->setAccessibleDescription(b->toolTip());
    // The key is the caption as the form gives it, blanks included.
    pageButtons[caption] = b;
}

void MainWindow::buildLayout() {
    // The layout is the form file's; the code below gives the controls what a form cannot
    // say: icons, tooltips, ranges and the commands behind them.
    auto* central = new QWidget(this);
    // The form is set up on a local Ui object; central owns its widgets, and the pointers are
    // copied out before form goes out of scope.
    Ui::MainWindowClient form;
    form.setupUi(central);
    Panel_top = form.Panel_top;
    Button_tilelib = form.Button_tilelib;
    bt_Savepic = form.bt_Savepic;
    Button_about = form.Button_about;
    Button5 = form.Button5;
    TabControl1 = form.TabControl1;
    TrackBar1 = form.TrackBar1;
    Label_mainscale = form.Label_mainscale;
    ScrollBox1 = form.ScrollBox1;
    Image1 = form.Image1;
    Edit_idtextheight = form.Edit_idtextheight;
    Panel_top->setFixedHeight(kTopPanelHeight);

    // Picture buttons: an icon over the caption, or the icon alone.
    const auto pictureButton = [this](QToolButton* b, QStyle::StandardPixmap icon,
                                      const QString& tip) {
        const QString caption = b->text();
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(32, 32));
        // Only a button with a caption shows text under its icon; one without a caption shows the
        // icon alone.
        if (!caption.isEmpty()) b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // A button without a caption is named by what it does, never by its object name.
        b->setAccessibleName(caption.isEmpty() ? tip : accessibleCaption(caption));
        b->setAccessibleDescription(tip);
        b->setToolTip(tip);
        // The minimum width is the trimmed caption's width plus 20, but at least 56: a caption 70
        // pixels wide gives 90. The height is 64.
        b->setMinimumSize(std::max(56, b->fontMetrics().horizontalAdvance(caption.trimmed()) + 20),
                          64);
    };
    // The library button starts with the standard folder icon and switches to the program's icon
    // only when that resource reports sizes. Its icon size is then raised to 48, and its tooltip
    // replaces the one pictureButton set.
    pictureButton(Button_tilelib, QStyle::SP_DirOpenIcon, QStringLiteral("Tile library"));
    Button_tilelib->setToolTip(QStringLiteral("The photo libraries: browse, build and edit them"));
    const QIcon libraryIcon(QStringLiteral(":/vantorel/vantorel.png"));
    if (!libraryIcon.availableSizes().isEmpty()) Button_tilelib->setIcon(libraryIcon);
    Button_tilelib->setIconSize(QSize(48, 48));
    pictureButton(bt_Savepic, QStyle::SP_DialogSaveButton, QStringLiteral("Save Picture"));
    pictureButton(Button_about, QStyle::SP_MessageBoxInformation, QStringLiteral("About"));
    // Button5 keeps its form caption as accessible name and stays hidden until the workshop pages
    // are shown.
    Button5->setAccessibleName(Button5->text());
    Button5->hide();
    connect(Button_tilelib, &QToolButton::clicked, this,
            [this] { runCommand(Command::PhotoLibrary); });
    connect(bt_Savepic, &QToolButton::clicked, this,
            [this] { runCommand(Command::SavePictureTop); });
    connect(Button_about, &QToolButton::clicked, this, [this] { runCommand(Command::About); });
    connect(Button5, &QPushButton::clicked, this, [this] { runCommand(Command::PosCard); });

    // The command pages' buttons; a view mode (>= 0) draws the mosaic in that mode.
    const struct {
        QPushButton* button;
        Command command;
        int mode;
    } pageButtonsOfForm[] = {
        {form.Button_new, Command::NewMosaic, -1},
        {form.Button_open, Command::OpenProject, -1},
        {form.Button_save, Command::SaveProject, -1},
        {form.Button_savepic, Command::SavePicture, -1},
        {form.Button_tilepic, Command::ShowView, 50},
        {form.Button_tilecolor, Command::ShowView, 20},
        {form.Button_tileidcolor, Command::ShowView, 30},
        {form.Button_tileid, Command::ShowView, 31},
        {form.Button_sourcecolor, Command::ShowView, 10},
        {form.Button_showoverview, Command::ShowOverview, -1},
        {form.Button_tilestat, Command::TileStatistics, -1},
        {form.Button_pen, Command::Pen, -1},
        {form.Button_select, Command::Select, -1},
        {form.Button_grout, Command::GroutColor, -1},
        {form.Button_workplan, Command::WorkPlan, -1},
        {form.Button_robotcode, Command::RobotCode, -1},
        {form.Button_projectinfo, Command::ProjectInfo, -1},
        {form.Button_showfolder, Command::ShowProjectFolder, -1},
    };
    // The view buttons carry Command::ShowView only as a placeholder, since a non-negative mode
    // takes its own path in wirePageButton.
    for (const auto& p : pageButtonsOfForm) wirePageButton(p.button, p.command, p.mode);
    form.Button_showoverview->hide();

    // Three pages and "Pos Card" are for the workshop: hidden unless asked for.
    m_workshopPages = {form.TabItem_view, form.TabItem_manual, form.TabItem_robot};
    // Every page is recorded with its caption in form order before any is removed, so
    // setWorkshopPagesShown can put each one back at its place.
    for (int i = 0; i < TabControl1->count(); ++i)
        m_pageOrder.push_back({TabControl1->widget(i), TabControl1->tabText(i)});
    TabControl1->setCurrentWidget(form.TabItem_project);

    TrackBar1->setToolTip(QStringLiteral("Zoom of the mosaic view (Ctrl+wheel, Ctrl+plus, "
                                         "Ctrl+minus; Ctrl+0 fits the window)"));
    TrackBar1->setAccessibleDescription(QStringLiteral("Zoom of the mosaic view"));
    // The slider holds integers: a zoom position p is the slider value round(p ×
    // kZoomSliderSteps), and setZoomPosition divides by the same factor.
    TrackBar1->setRange(int(kZoomMin * kZoomSliderSteps), int(kZoomMax * kZoomSliderSteps));
    TrackBar1->setSingleStep(kZoomSliderSteps);
    TrackBar1->setPageStep(10 * kZoomSliderSteps);
    // Set before the valueChanged connection below, so the initial value does not call
    // setZoomPosition.
    TrackBar1->setValue(int(std::lround(kZoomInitial * kZoomSliderSteps)));
    Label_mainscale->setAccessibleName(QStringLiteral("Scale"));
    // The label is at least as wide as a sample scale text, so its width does not change as the
    // number does.
    Label_mainscale->setMinimumWidth(
        Label_mainscale->fontMetrics().horizontalAdvance(QStringLiteral("Scale: 0.00  ")));
    connect(TrackBar1, &QSlider::valueChanged, this,
            [this](int v) { setZoomPosition(double(v) / kZoomSliderSteps); });

    // A picture smaller than the view sits in its middle (the form's alignment).
    ScrollBox1->viewport()->installEventFilter(this);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    // Every drawing into m_view is followed by mainViewChanged, which calls bitmapChanged on this
    // view.
    Image1->setBitmap(m_view);
    // Presses and drags run under runGuarded so a failing pick or paint shows its error; releasing
    // the button only ends the stroke.
    connect(Image1, &MosaicView::mouseDown, this, [this](double x, double y) {
        runGuarded(this, [this, x, y] { viewMouseDown(x, y); });
    });
    connect(Image1, &MosaicView::mouseDrag, this, [this](double x, double y) {
        runGuarded(this, [this, x, y] { viewMouseDrag(x, y); });
    });
    connect(Image1, &MosaicView::mouseUp, this, [this] { viewMouseUp(); });
    setCentralWidget(central);

    // Status bar: the progress of long renders.
    lb_mainform_progress = new QLabel(QStringLiteral("Progress"));
    lb_mainform_progress->setObjectName(QStringLiteral("lb_mainform_progress"));
    lb_mainform_progress->setAccessibleName(QStringLiteral("Progress"));
    lb_mainform_progress->setMinimumWidth(120);
    ProgressBar_mainform = new QProgressBar;
    ProgressBar_mainform->setObjectName(QStringLiteral("ProgressBar_mainform"));
    ProgressBar_mainform->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar_mainform->setRange(0, 100);
    ProgressBar_mainform->setValue(0);
    ProgressBar_mainform->setTextVisible(false);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(lb_mainform_progress);
    // The bar takes stretch 1, so it fills the width the label and the cancel button leave.
    statusBar()->addWidget(ProgressBar_mainform, 1);
    statusBar()->addWidget(imaging::ui::cancelButton());
    // m_mainProgress drives this bar for drawFinalView, picture saving and web export.
    m_mainProgress.setBar(ProgressBar_mainform);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    // Escape over the mosaic stops a running operation too (a key, not a shortcut, so the
    // tool windows' own Escape stays theirs).
    if (e->key() == Qt::Key_Escape && LongOperation::running()) {
        imaging::requestCancel();
        e->accept();
        return;
    }
    // Other keys, and Escape when nothing is running, go to the base class.
    QMainWindow::keyPressEvent(e);
}

void MainWindow::buildMenus() {
    auto add = [this](QMenu* menu, const QString& name, const QString& caption, Command command,
                      const QKeySequence& keys = {}) {
        // Each action made here runs its command through runCommand and is stored in menuActions
        // under that command.
        auto* a = menu->addAction(caption);
        a->setObjectName(name);
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            // With an application-wide context, the shortcut also works while a tool window has
            // focus.
            a->setShortcutContext(Qt::ApplicationShortcut);
        }
        connect(a, &QAction::triggered, this, [this, command] { runCommand(command); });
        menuActions[command] = a;
        return a;
    };
    QMenu* project = menuBar()->addMenu(QStringLiteral("Mosaic Project"));
    project->setObjectName(QStringLiteral("mi_project"));
    add(project, QStringLiteral("mi_newmosaic"), QStringLiteral("New Mosaic"), Command::NewMosaic,
        QKeySequence::New);
    add(project, QStringLiteral("mi_openproject"), QStringLiteral("Open Project"),
        Command::OpenProject, QKeySequence::Open);
    add(project, QStringLiteral("mi_saveproject"), QStringLiteral("Save Project"),
        Command::SaveProject, QKeySequence::Save);
    add(project, QStringLiteral("mi_saveprojectas"), QStringLiteral("Save As..."),
        Command::SaveProjectAs, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    add(project, QStringLiteral("mi_savepicture"), QStringLiteral("Save Picture"),
        Command::SavePicture);
    add(project, QStringLiteral("mi_printsheets"), QStringLiteral("Print Sheets..."),
        Command::PrintSheets, QKeySequence::Print);
    QAction* web = add(project, QStringLiteral("mi_exportweb"),
                       QStringLiteral("Export Web Page..."), Command::ExportWebPage);
    web->setToolTip(QStringLiteral("Writes the mosaic as a web page that zooms from the whole "
                                   "picture down to each photo, to view offline or share"));
    web->setStatusTip(web->toolTip());
    project->setToolTipsVisible(true);
    m_recentMenu = project->addMenu(QStringLiteral("Recent Projects"));
    m_recentMenu->setObjectName(QStringLiteral("mi_recent"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, [this] { fillRecentMenu(); });
    // The menu is rebuilt before each opening and once now, so it starts correctly enabled or
    // disabled.
    fillRecentMenu();
    project->addSeparator();
    add(project, QStringLiteral("mi_exit"), QStringLiteral("Exit"), Command::Exit,
        QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("mi_edit"));
    // Undo and Redo do not use runCommand: they go through stepThroughUndo and stay disabled until
    // the stack reports a step to take.
    mi_undo = edit->addAction(QStringLiteral("Undo"));
    mi_undo->setObjectName(QStringLiteral("mi_undo"));
    mi_undo->setShortcut(QKeySequence::Undo);
    mi_undo->setEnabled(false);
    connect(mi_undo, &QAction::triggered, this, [this] { undoStep(); });
    mi_redo = edit->addAction(QStringLiteral("Redo"));
    mi_redo->setObjectName(QStringLiteral("mi_redo"));
    mi_redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    mi_redo->setEnabled(false);
    connect(mi_redo, &QAction::triggered, this, [this] { redoStep(); });
    connect(m_undo, &QUndoStack::canUndoChanged, mi_undo, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, mi_redo, &QAction::setEnabled);
    // The menu text follows the text of the step: a step named "X" shows as "Undo X".
    connect(m_undo, &QUndoStack::undoTextChanged, mi_undo, [this](const QString& what) {
        mi_undo->setText(what.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + what);
    });
    connect(m_undo, &QUndoStack::redoTextChanged, mi_redo, [this](const QString& what) {
        mi_redo->setText(what.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + what);
    });
    // Each change of the stack's clean state recomputes the modified flag and the title.
    connect(m_undo, &QUndoStack::cleanChanged, this, [this] { updateModified(); });

    QMenu* library = menuBar()->addMenu(QStringLiteral("Photo Library"));
    library->setObjectName(QStringLiteral("mi_photolibrary"));
    add(library, QStringLiteral("mi_managelib"), QStringLiteral("Manage Lib"),
        Command::PhotoLibrary);

    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("View"));
    viewMenu->setObjectName(QStringLiteral("mi_view"));
    const auto zoomAction = [this, viewMenu](const QString& name, const QString& caption,
                                             QList<QKeySequence> keys, auto slot) {
        // Zoom actions are not stored in menuActions and do not go through runCommand, so no
        // refusal is checked for them.
        QAction* a = viewMenu->addAction(caption);
        a->setObjectName(name);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    zoomAction(QStringLiteral("mi_fitwindow"), QStringLiteral("Fit to Window"),
               {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { fitToWindow(); });
    zoomAction(QStringLiteral("mi_actualsize"), QStringLiteral("Actual Size"),
               {QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { zoomAbout(kZoomMax, {}); });
    zoomAction(QStringLiteral("mi_zoomin"), QStringLiteral("Zoom In"),
               {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
               [this] { zoomAbout(zoomStep(zoomPosition(), true, m_zoomMinimum), {}); });
    zoomAction(QStringLiteral("mi_zoomout"), QStringLiteral("Zoom Out"), {QKeySequence::ZoomOut},
               [this] { zoomAbout(zoomStep(zoomPosition(), false, m_zoomMinimum), {}); });
    viewMenu->addSeparator();
    mi_showworkshop = viewMenu->addAction(QStringLiteral("Show Workshop Pages"));
    mi_showworkshop->setObjectName(QStringLiteral("mi_showworkshop"));
    mi_showworkshop->setCheckable(true);
    // A user toggle applies the pages and stores the choice; the constructor's restore is blocked
    // from reaching here.
    connect(mi_showworkshop, &QAction::toggled, this, [this](bool on) {
        setWorkshopPagesShown(on);
        QSettings().setValue(kShowWorkshopPagesKey, on);
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->setObjectName(QStringLiteral("mi_help"));
    add(help, QStringLiteral("mi_website"), QStringLiteral("Website Home && Online Help"),
        Command::WebHelp);
    add(help, QStringLiteral("mi_about"), QStringLiteral("About"), Command::About);
}

// ====================================================================================
// The first showing: steps 5 to 8
// ====================================================================================

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Queued at most once: not when the steps have already run, not while they are queued, and not
    // when the options turn this off.
    if (m_firstShowDone || m_firstShowQueued || !m_options.firstShowFromEventLoop) return;
    m_firstShowQueued = true;
    // From the event loop, so the main window is on the screen before the start screen.
    QTimer::singleShot(0, this, [this] { runFirstShow(); });
}

void MainWindow::runFirstShow() {
    m_firstShowQueued = false;
    if (m_firstShowDone) return;
    m_firstShowDone = true;
    // firstShowSteps chooses the steps from m_firstShow; each step run is recorded in
    // m_startStepsRun in order.
    for (const StartStep step : firstShowSteps(m_firstShow)) {
        m_startStepsRun.push_back(step);
        // A failing step shows its error; the others still run.
        runGuarded(this, [this, step] { runStartStep(step); });
    }
}

void MainWindow::runStartStep(StartStep step) {
    switch (step) {
    case StartStep::VersionTexts:
        m_startScreen->setVersionTexts(kStartVersionText, kStartDateText);
        m_about->setReleaseDateText(kAboutDateText);
        m_wizard->settings().horizontalTileCount = 56;
        m_wizard->settings().verticalTileCount = 56;
        break;
    case StartStep::StartScreen:
        // A project asked for on the command line is what the person wants to see.
        if (m_firstShow.commandLineProject.isEmpty()) showCentred(m_startScreen);
        break;
    case StartStep::InstallContent: {
        LongOperation busy;
        // Its destructor closes the extraction window on every exit from this block, including an
        // exception from InstallContent.
        struct CloseUnzipper {
            workflow::ui::Tfunzipper* w;
            ~CloseUnzipper() { w->closeWindow(); }
        } closer{m_unzipper};
        workflow::UnzipDisplay& display = m_unzipper->display();
        // The previous callback is kept and called from the new one; Restore puts it back when the
        // block ends, before the closer runs, since it was declared later.
        auto mirror = display.processEvents;
        // The window appears inside the start screen with its title line only when an
        // extraction starts.
        display.processEvents = [this, mirror](const workflow::UnzipDisplay& d) {
            if (m_unzipper->isHidden()) m_unzipper->showInside(m_startScreen);
            if (mirror) mirror(d);
        };
        struct Restore {
            workflow::UnzipDisplay& d;
            std::function<void(const workflow::UnzipDisplay&)> f;
            ~Restore() { d.processEvents = std::move(f); }
        } restore{display, mirror};
        InstallContent(m_folders, display);
        break;
    }
    case StartStep::WizardInit:
        m_wizard->NPA_Init();
        break;
    case StartStep::OpenProject: {
        // Cleared before opening, so the project is opened at most once even if OpenProject
        // throws.
        const QString path = m_firstShow.commandLineProject;
        m_firstShow.commandLineProject.clear();
        OpenProject(path);
        break;
    }
    case StartStep::SamplePicture: {
        const QByteArray bytes = samplePictureBytes(randomSamplePictureNumber());
        // When no bytes come back for the chosen number, the wizard's main image is left
        // unchanged.
        if (!bytes.isEmpty()) m_wizard->loadMainImageBytes(bytes);
        break;
    }
    }
}

// ====================================================================================
// Operations
// ====================================================================================

void MainWindow::showCentred(QWidget* window) {
    // Centred on the main window the first time; where the user moved it afterwards.
    if (!window->isVisible()) imaging::ui::placeOver(window, this);
    window->show();
    window->raise();
}

void MainWindow::setWorkshopPagesShown(bool shown) {
    // Hidden pages leave the tab widget altogether: a page only made invisible in it still
    // reports itself to screen readers. They come back at their own places.
    int position = 0;
    for (const auto& [page, caption] : m_pageOrder) {
        const bool workshop = std::find(m_workshopPages.begin(), m_workshopPages.end(), page) !=
                              m_workshopPages.end();
        const int index = TabControl1->indexOf(page);
        if (!workshop || shown) {
            if (index < 0) TabControl1->insertTab(position, page, caption);
            ++position;
        } else if (index >= 0) {
            TabControl1->removeTab(index);
            page->setParent(this); // still owned, never shown
            page->hide();
        }
    }
    Button5->setVisible(shown);
    // The action is updated with its signals blocked, so a call from code does not toggle back
    // into this method or the settings.
    if (mi_showworkshop->isChecked() != shown) {
        const QSignalBlocker block(mi_showworkshop);
        mi_showworkshop->setChecked(shown);
    }
}

bool MainWindow::workshopPagesShown() const {
    return mi_showworkshop->isChecked();
}

void MainWindow::mainViewChanged() {
    m_viewMode = engine::kViewFinal; // ShowView says otherwise after it
    Image1->bitmapChanged();
    // The picture's size may have changed, so the lowest zoom is recomputed.
    updateZoomRange();
}

void MainWindow::updateZoomRange() {
    // The slider reaches the position at which the whole mosaic fits the window.
    m_zoomMinimum =
        zoomMinimumFor(fitZoomPosition(Image1->logicalSize(), ScrollBox1->viewport()->size()));
    const int lowest = int(std::lround(m_zoomMinimum * kZoomSliderSteps));
    // When the new minimum lies above the slider's value, QSlider moves the value up to it, and
    // through valueChanged that zoom is applied.
    if (TrackBar1->minimum() != lowest) TrackBar1->setMinimum(lowest);
}

void MainWindow::fitToWindow() {
    updateZoomRange();
    // A fit position that is not positive leaves the zoom unchanged.
    const double fit = fitZoomPosition(Image1->logicalSize(), ScrollBox1->viewport()->size());
    if (fit > 0) zoomAbout(fit, {});
}

void MainWindow::zoomAbout(double position, std::optional<QPointF> pointer) {
    const double before = zoomScale(zoomPosition());
    QScrollBar* h = ScrollBox1->horizontalScrollBar();
    QScrollBar* v = ScrollBox1->verticalScrollBar();
    // The point under the pointer (else the middle of the view) stays where it is.
    const QPointF at = pointer.value_or(
        QPointF(ScrollBox1->viewport()->width() / 2.0, ScrollBox1->viewport()->height() / 2.0));
    // content is the point in unscaled picture coordinates: scroll offset plus viewport point,
    // divided by the old scale. Example: scale 1 to 2, horizontal scroll 100, pointer x 50:
    // content 150, new scroll 150 × 2 − 50 = 250.
    const QPointF content((h->value() + at.x()) / before, (v->value() + at.y()) / before);
    // Clamped to the slider's range. setZoomPosition moves the slider with its signals blocked, so
    // this does not call back here.
    setZoomPosition(std::clamp(position, m_zoomMinimum, kZoomMax));
    const double after = zoomScale(zoomPosition());
    h->setValue(int(std::lround(content.x() * after - at.x())));
    v->setValue(int(std::lround(content.y() * after - at.y())));
}

void MainWindow::OpenProject(const QString& path) {
    LongOperation busy;
    engine::TMosaicProject& project = *m_ctx->mproject;
    // Kept so that a failed read can restore the previous mosaic's flag.
    const bool wasRendered = project.Rendered;
    // Tools clicked between render steps must not take a half-loaded project for a mosaic.
    project.Rendered = 0;
    try {
        // Every file is read and checked before anything changes: a failure here leaves
        // the mosaic on show exactly as it was, still usable.
        workflow::OpenProjectData(*m_ctx, path);
    } catch (...) {
        // Restores the old state and rethrows, so the caller's runGuarded shows the error.
        project.Rendered = wasRendered;
        mainViewChanged();
        throw;
    }
    // Only a project that opened shows the overview: a failed open must not put it over
    // the error box.
    m_overview->setViewMode(50);
    showCentred(m_overview);
    try {
        workflow::DrawOpenedProject(*m_ctx, path, m_view, &m_overview->progress(), 50);
    } catch (...) {
        // The project is the new one now, but undrawn.
        project.Rendered = 0;
        m_projectFolder.clear();
        mainViewChanged();
        throw;
    }
    // Reached only after drawing succeeded. m_projectFolder is set before startAfresh so the title
    // that startAfresh updates shows the folder's name; startAfresh(false) also empties the
    // history of the previous mosaic.
    m_mosaicFromWizard = false;
    mainViewChanged();
    m_overview->copyMainView(m_view);
    project.Rendered = 1;
    m_projectFolder = QFileInfo(path).absolutePath();
    startAfresh(false);
    rememberProject(m_projectFolder);
}

void MainWindow::ShowView(int mode) {
    LongOperation busy;
    // Only the tile-number views read the text height from the edit box, just before drawing.
    if (mode == engine::kViewTileIdColor || mode == engine::kViewTileId)
        m_ctx->IDTextSize = float(parseIdTextHeight(Edit_idtextheight->text()));
    engine::RenderView(*m_ctx, mode, m_view, float(m_ctx->mproject->cfg.PreviewScale), nullptr);
    mainViewChanged();
    // savePicture reads m_viewMode to decide whether the view shows the final mosaic.
    m_viewMode = mode;
}

void MainWindow::setZoomPosition(double position) {
    const double v = zoomScale(position);
    Image1->setZoom(v);
    Label_mainscale->setText(zoomLabelText(position));
    Label_mainscale->setAccessibleName(Label_mainscale->text());
    const int slider = int(std::lround(position * kZoomSliderSteps));
    // The slider is moved with its signals blocked; its valueChanged would otherwise call this
    // method again.
    if (TrackBar1->value() != slider) {
        const QSignalBlocker block(TrackBar1);
        TrackBar1->setValue(slider);
    }
}

double MainWindow::zoomPosition() const {
    return double(TrackBar1->value()) / kZoomSliderSteps;
}

void MainWindow::viewMouseDown(double x, double y) {
    if (!PickerMode && !PenMode) return;
    // Cells of a mosaic the wizard has changed since are no one's to correct.
    if (LongOperation::running() || !m_ctx->mproject->Rendered) return;
    const engine::TMosaicProject& project = *m_ctx->mproject;
    const std::int64_t id =
        project.Cell_GetIdByMouse(float(x), float(y), float(project.cfg.PreviewScale));
    // The pen paints every cell the pointer crosses until the button is let go: one step.
    if (PenMode && !PickerMode) {
        m_stroke = true;
        // Remembering the pressed cell keeps the first drag event inside it from painting it a
        // second time.
        m_strokeLastCell = id;
    }
    // routeViewClick turns the modes and the cell id into a target with its column and row; a
    // press that hits no target does nothing.
    const ClickRoute route = routeViewClick(PickerMode, PenMode, id);
    if (route.target == ClickTarget::Picker && onPickerCell) onPickerCell(route.column, route.row);
    if (route.target == ClickTarget::Pen && onPenCell) onPenCell(route.column, route.row);
}

void MainWindow::setProjectModified(bool modified) {
    // m_changedOutsideUndo marks changes that no undo step records, such as a new mosaic or an
    // edit announced without a pending edit.
    m_changedOutsideUndo = modified;
    // Saved: the steps on the stack stay, and undoing one makes the mosaic changed again.
    if (!modified) m_undo->setClean();
    updateModified();
}

void MainWindow::updateModified() {
    // Example: after a save, undoing one step leaves the stack unclean, so the mosaic counts as
    // modified again.
    m_modified = m_changedOutsideUndo || !m_undo->isClean();
    updateTitle();
}

void MainWindow::startAfresh(bool unsaved) {
    // Pending edits are dropped without being pushed, and the history is cleared, because their
    // steps belong to the previous mosaic.
    m_pendingCells.reset();
    m_pendingOptions.reset();
    m_stroke = false;
    m_undo->clear();
    setProjectModified(unsaved);
}

void MainWindow::cellAboutToChange(const QString& what, int column, int row) {
    // The first announced cell opens one CellsEdit that collects the before state of each further
    // cell until finishPendingEdit. A pen stroke over many cells thus becomes one step, named by
    // the first call's text.
    if (!m_pendingCells) {
        m_pendingCells = std::make_unique<tools::CellsEdit>(*m_ctx, &m_view, what);
        m_pendingCells->setDrawAll([this] { drawFinalView(); });
    }
    m_pendingCells->keepBefore(column, row);
}

void MainWindow::optionsAboutToChange(const QString& what) {
    // Only the latest snapshot is kept: a second call before projectChanged replaces both the
    // options and the text.
    m_pendingOptions = m_ctx->SearchOpts;
    m_pendingWhat = what;
}

void MainWindow::projectChanged() {
    // A pen stroke goes on until the button is let go.
    if (m_stroke) return;
    // A change without a pending edit cannot be undone, so it only marks the mosaic changed
    // outside the stack.
    if (!m_pendingCells && !m_pendingOptions) {
        setProjectModified(true);
        return;
    }
    finishPendingEdit();
}

void MainWindow::finishPendingEdit() {
    if (m_pendingCells) {
        // finish closes the edit; an edit that changed nothing is dropped instead of pushed.
        m_pendingCells->finish();
        // release hands the edit to the stack, after which reset does nothing; an unused edit is
        // deleted by reset.
        if (m_pendingCells->changedAnything()) m_undo->push(m_pendingCells.release());
        m_pendingCells.reset();
    }
    if (m_pendingOptions) {
        // The options are compared byte for byte; only a difference pushes an OptionsEdit that
        // carries the old options and the stored text.
        if (std::memcmp(&*m_pendingOptions, &m_ctx->SearchOpts, sizeof(engine::TSearchOpts)) != 0)
            m_undo->push(new tools::OptionsEdit(
                *m_ctx, *m_pendingOptions, [this] { drawFinalView(); }, m_pendingWhat));
        m_pendingOptions.reset();
    }
    updateModified();
}

void MainWindow::drawFinalView() {
    LongOperation busy;
    engine::RenderView(*m_ctx, engine::kViewFinal, m_view,
                       engine::Single(m_ctx->mproject->cfg.PreviewScale), &m_mainProgress);
    // The bar is reset once the drawing is done.
    m_mainProgress.setProgress(0);
    mainViewChanged();
}

void MainWindow::undoStep() {
    stepThroughUndo(false);
}

void MainWindow::redoStep() {
    stepThroughUndo(true);
}

void MainWindow::stepThroughUndo(bool redo) {
    // While work is running, stepping is refused with the same text as other refused commands.
    if (LongOperation::running()) {
        informationBox(this, refusalText(Refusal::Busy));
        return;
    }
    // A pending edit is closed first, so undo takes it back rather than the step before it.
    finishPendingEdit();
    if (redo ? !m_undo->canRedo() : !m_undo->canUndo()) return;
    runGuarded(this, [this, redo] { redo ? m_undo->redo() : m_undo->undo(); });
    // The view and the modified state are refreshed even when the step threw inside runGuarded.
    mainViewChanged();
    updateModified();
}

void MainWindow::viewMouseUp() {
    if (!m_stroke) return;
    m_stroke = false;
    // Letting go of the button pushes the cells the stroke collected as one step.
    finishPendingEdit();
}

void MainWindow::viewMouseDrag(double x, double y) {
    // Drags outside a pen stroke, while work runs, or without a rendered mosaic do nothing.
    if (!m_stroke || !PenMode || LongOperation::running() || !m_ctx->mproject->Rendered) return;
    const engine::TMosaicProject& project = *m_ctx->mproject;
    const std::int64_t id =
        project.Cell_GetIdByMouse(float(x), float(y), float(project.cfg.PreviewScale));
    // Moves within one cell are ignored. Example: staying in cell 12 paints nothing more; entering
    // 13 paints 13; going back paints 12 again.
    if (id == m_strokeLastCell) return;
    m_strokeLastCell = id;
    const ClickRoute route = routeViewClick(false, true, id);
    if (route.target == ClickTarget::Pen && onPenCell) onPenCell(route.column, route.row);
}

bool MainWindow::confirmUnsavedChanges(std::function<void()> afterSave) {
    // With nothing modified or no rendered mosaic there is nothing to lose, so the caller goes on.
    if (!m_modified || !m_ctx->mproject->Rendered) return true;
    // Discard goes on, and Cancel or closing the box stops. Save writes in place when a project
    // file exists; otherwise it opens the save window, keeps afterSave to resume after
    // projectSaved, and stops the caller for now.
    const auto answer = messageBox(this, QMessageBox::Warning,
                                   QStringLiteral("Save changes to the mosaic before closing?"),
                                   QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Discard) return true;
    if (answer != QMessageBox::Save) return false;
    // runGuarded's result decides: a failed save keeps the caller from going on.
    if (hasProjectFile()) return runGuarded(this, [this] { saveInPlace(); });
    // Not saved before: the save window asks where; what was asked for waits for it.
    m_afterSave = std::move(afterSave);
    m_saveProject->showForSave();
    return false;
}

bool MainWindow::hasProjectFile() const {
    // Both a folder and a Mosaic.Prj file inside it are required.
    return !m_projectFolder.isEmpty() &&
           QFileInfo(QDir(m_projectFolder).filePath(QStringLiteral("Mosaic.Prj"))).isFile();
}

QStringList MainWindow::recentProjects() const {
    return QSettings().value(kRecentProjectsKey).toStringList();
}

void MainWindow::rememberProject(const QString& folder) {
    // The entry stored is the Mosaic.Prj path in the folder's absolute path. Example: with [A, B,
    // C], remembering B gives [B, A, C], trimmed to kRecentProjectsShown entries.
    const QString file =
        QDir(QFileInfo(folder).absoluteFilePath()).filePath(QStringLiteral("Mosaic.Prj"));
    QStringList list = recentProjects();
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > kRecentProjectsShown)
        list.removeLast();
    QSettings().setValue(kRecentProjectsKey, list);
    fillRecentMenu();
}

void MainWindow::fillRecentMenu() {
    // Cleared and rebuilt; each item is named by its folder and shows the full folder as its
    // tooltip.
    m_recentMenu->clear();
    const QStringList list = recentProjects();
    for (const QString& file : list) {
        const QString folder = QFileInfo(file).absolutePath();
        QAction* a = m_recentMenu->addAction(QFileInfo(folder).fileName());
        a->setToolTip(QDir::toNativeSeparators(folder));
        connect(a, &QAction::triggered, this, [this, file] { openRecentProject(file); });
    }
    // An empty list leaves the menu disabled.
    m_recentMenu->setEnabled(!list.isEmpty());
}

void MainWindow::openRecentProject(const QString& file) {
    // A missing file is taken off the list and reported before any refusal or save question.
    if (!QFileInfo(file).isFile()) {
        QStringList list = recentProjects();
        list.removeAll(file);
        QSettings().setValue(kRecentProjectsKey, list);
        fillRecentMenu();
        informationBox(this, QStringLiteral("The project \"%1\" no longer exists; it was taken off "
                                            "the list of recent projects.")
                                 .arg(QDir::toNativeSeparators(QFileInfo(file).absolutePath())));
        return;
    }
    if (refuses(Command::OpenProject)) return;
    // If the user must first choose where to save, this method runs again with the same file after
    // the save.
    if (!confirmUnsavedChanges([this, file] { openRecentProject(file); })) return;
    runGuarded(this, [this, file] { OpenProject(file); });
}

void MainWindow::updateTitle() {
    // Example: folder ".../Garden" with changes gives the main caption, " - Garden" and " [*]";
    // setWindowModified makes Qt show the placeholder as the platform's modified mark.
    QString title = kMainCaption;
    if (!m_projectFolder.isEmpty())
        title += QStringLiteral(" - ") + QFileInfo(m_projectFolder).fileName();
    // The caption stays the program's; a changed mosaic adds the usual mark.
    if (m_modified) title += QStringLiteral(" [*]");
    setWindowTitle(title);
    setWindowModified(m_modified);
}

bool MainWindow::mayReplaceProject() {
    // Passes no follow-up: when the save window opens, nothing resumes after the save.
    return confirmUnsavedChanges({});
}

void MainWindow::saveInPlace() {
    // Throws rather than returning, so the caller's runGuarded shows the message.
    if (LongOperation::running())
        throw workflow::WorkflowError(QStringLiteral("wait until the running operation ends"));
    // A mosaic the wizard has since changed (another library, a new layout) would be saved
    // with cells that do not fit its library: the saved project must not be overwritten.
    if (!m_ctx->mproject->Rendered) throw workflow::WorkflowError(kNotRenderedText);
    LongOperation busy;
    // The window's state is updated only after the save returns; a throw leaves the mosaic marked
    // modified.
    workflow::SaveProject_InPlace(*m_ctx, m_projectFolder, m_view);
    m_lastSavedProjectFolder = m_projectFolder;
    setProjectModified(false);
    rememberProject(m_projectFolder);
    statusBar()->showMessage(
        QStringLiteral("Saved in %1").arg(QDir::toNativeSeparators(m_projectFolder)), 5000);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Any hiding of the save window clears the waiting action. The projectSaved handler takes the
    // action out itself, so the action survives only if that signal comes first.
    if (watched == m_saveProject && event->type() == QEvent::Hide) m_afterSave = {};
    if (watched == ScrollBox1->viewport()) {
        if (event->type() == QEvent::Resize) updateZoomRange();
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Ctrl+wheel zooms about the pointer and is consumed even when its vertical delta is
            // zero, so the scroll area does not scroll; a plain wheel scrolls as usual.
            if (wheel->modifiers() & Qt::ControlModifier) {
                const int delta = wheel->angleDelta().y();
                if (delta != 0)
                    zoomAbout(zoomStep(zoomPosition(), delta > 0, m_zoomMinimum),
                              wheel->position());
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag carrying URLs is accepted; what they point at is checked only in openDropped.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList paths = imaging::ui::droppedLocalPaths(event->mimeData());
    event->acceptProposedAction();
    // After the drop has ended: opening asks questions and runs long work.
    QTimer::singleShot(0, this, [this, paths] { openDropped(paths); });
}

void MainWindow::openDropped(const QStringList& paths) {
    const workflow::DroppedPaths d = workflow::classifyDroppedPaths(paths);
    // A project takes precedence over a picture in the same drop. It goes through
    // openRecentProject, so missing files, refusals and unsaved changes are handled as in the
    // menu.
    if (!d.project.isEmpty()) {
        openRecentProject(d.project);
        return;
    }
    if (d.picture.isEmpty()) {
        informationBox(this, QStringLiteral("Drop a picture to start a mosaic from it, or a "
                                            "project folder or its Mosaic.Prj to open it."));
        return;
    }
    if (refuses(Command::NewMosaic)) return;
    // The picture becomes the main image; the wizard shows it on its first page.
    if (!runGuarded(this, [&] { m_wizard->NPA_LoadMainImage(d.picture); })) return;
    m_wizard->showMainImagePage();
    // newMosaic closes the start screen and brings up the wizard on the page shown above.
    newMosaic();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (LongOperation::running()) {
        // The running operation still uses the windows and the project: close after it.
        event->ignore();
        // Only one poller is made. Every 100 ms it checks whether work is still running; when the
        // work ends, it calls close again, which reaches the save question.
        if (!m_closePending) {
            m_closePending = true;
            auto* timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this, timer] {
                if (LongOperation::running()) return;
                timer->deleteLater();
                m_closePending = false;
                close();
            });
            timer->start(100);
        }
        return;
    }
    // After a save made through the save window, close runs again.
    if (!confirmUnsavedChanges([this] { close(); })) {
        event->ignore();
        return;
    }
    event->accept();
    // Tool windows still open must not keep the program running.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// ====================================================================================
// Commands
// ====================================================================================

bool MainWindow::refuses(Command command) {
    // The refusal depends on the command, whether the mosaic is rendered, and whether work is
    // running.
    const Refusal refusal =
        commandRefusal(command, m_ctx->mproject->Rendered, LongOperation::running());
    if (refusal == Refusal::None) return false;
    informationBox(this, refusalText(refusal));
    return true;
}

void MainWindow::runCommand(Command command) {
    if (refuses(command)) return;
    // Refused commands show their reason and stop; others run under runGuarded so an exception
    // becomes an error box.
    runGuarded(this, [this, command] { commandBody(command); });
}

void MainWindow::commandBody(Command command) {
    switch (command) {
    case Command::NewMosaic:
        newMosaic();
        break;
    case Command::OpenProject:
        openProjectDialog();
        break;
    // A project that has a file but whose mosaic is not rendered is refused with kNotRenderedText
    // instead of being saved.
    case Command::SaveProject:
        // A mosaic that has a folder is saved back into it; a new one asks where.
        if (!m_ctx->mproject->Rendered && hasProjectFile())
            informationBox(this, kNotRenderedText);
        else if (hasProjectFile())
            saveInPlace();
        else
            m_saveProject->showForSave();
        break;
    case Command::SaveProjectAs:
        // Save As always asks for a folder, even when the project already has one.
        m_saveProject->showForSave();
        break;
    case Command::SavePicture:
        savePicture(kSavePictureFilter);
        break;
    case Command::SavePictureTop:
        // The top panel's save button uses its own filter list.
        savePicture(kSavePictureTopFilter);
        break;
    case Command::ExportWebPage:
        exportWebPage();
        break;
    case Command::Exit:
        close();
        break;
    case Command::PhotoLibrary:
        openPhotoLibrary();
        break;
    case Command::NewPhotoLib:
        openNewPhotoLibrary();
        break;
    case Command::WebHelp:
        workflow::ui::openWebLink(this, workflow::ui::WebLink::Help);
        break;
    case Command::About:
        showCentred(m_about);
        break;
    case Command::PosCard:
        openPosCard();
        break;
    case Command::TileStatistics:
        openTileStatistics();
        break;
    case Command::Pen:
        openTilePen();
        break;
    case Command::Select:
        openTilePicker();
        break;
    case Command::GroutColor:
        openGroutColor();
        break;
    case Command::ProjectInfo:
        openProjectInfo();
        break;
    case Command::ShowProjectFolder: {
        // The folder is chosen by projectFolderToShow from the project's root path and the user
        // folder.
        const QString folder =
            projectFolderToShow(m_ctx->mproject->cfg.RootPath.str(), m_folders.UserFolder);
        workflow::ui::openWithDesktop(this, QUrl::fromLocalFile(folder));
        break;
    }
    case Command::WorkPlan:
        openWorkPlan();
        break;
    case Command::RobotCode:
        openRobotCode();
        break;
    case Command::PrintSheets:
        openPrintSheets();
        break;
    case Command::ShowView:
        // Always the final view; the view buttons draw their modes without passing through here.
        ShowView(engine::kViewFinal);
        break;
    case Command::ShowOverview:
        showCentred(m_overview);
        break;
    }
}

void MainWindow::newMosaic() {
    // The start screen must not cover the wizard.
    m_startScreen->close();
    // The scale is read again, since the window may have moved to a screen with another pixel
    // ratio since start-up.
    m_ctx->ScreenScale = float(Image1->devicePixelRatioF());
    showCentred(m_wizard);
    m_wizard->activateWindow();
}

void MainWindow::openProjectDialog() {
    // If the user first has to choose where to save, the command runs again after that save.
    if (!confirmUnsavedChanges([this] { runCommand(Command::OpenProject); })) return;
    workflow::ui::FileDialogRequest request;
    request.title = QStringLiteral("Open Project");
    request.folder = m_folders.ProjectsFolder;
    request.filterPairs = kOpenProjectFilter;
    request.defaultSuffix = QStringLiteral("prj");
    const QString file = workflow::ui::askFile(this, request);
    // A cancelled dialog gives an empty path; a path that is not a regular file is ignored without
    // a message.
    if (!file.isEmpty() && QFileInfo(file).isFile()) OpenProject(file);
}

void MainWindow::savePicture(const QString& filterPairs) {
    if (m_view.isNull()) {
        informationBox(this, QStringLiteral("There is no picture to save yet."));
        return;
    }
    workflow::ui::FileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save Picture");
    request.folder =
        m_lastSavedProjectFolder.isEmpty() ? m_folders.ProjectsFolder : m_lastSavedProjectFolder;
    request.fileName = QStringLiteral("Untitled");
    request.filterPairs = filterPairs;
    request.defaultSuffix = QStringLiteral("jpg");
    const QString path = workflow::ui::askFile(this, request);
    if (path.isEmpty()) return;
    const auto format = imaging::pictureFormatOf(path);
    // True only when the view shows the final mode of a rendered mosaic.
    const bool finalMosaic = m_viewMode == engine::kViewFinal && m_ctx->mproject->Rendered;
    // A view that is not the final mosaic, or a format not written in bands, is saved as a whole
    // picture.
    if (!finalMosaic || !format || !imaging::writesInBands(*format)) {
        // A reduced view of the final mosaic is drawn whole at its own size for formats
        // written whole (BMP).
        if (finalMosaic && engine::IsReducedView(*m_ctx, m_view)) {
            // The limit is set to 0 for this drawing only and is restored afterwards, also when
            // the drawing throws.
            const int limit = std::exchange(m_ctx->ViewSideLimit, 0);
            QImage full;
            try {
                engine::RenderView(*m_ctx, engine::kViewFinal, full,
                                   engine::Single(m_ctx->mproject->cfg.PreviewScale), nullptr);
            } catch (...) {
                m_ctx->ViewSideLimit = limit;
                throw;
            }
            m_ctx->ViewSideLimit = limit;
            workflow::savePictureFile(full, path);
            return;
        }
        workflow::savePictureFile(m_view, path);
        return;
    }
    // The mosaic on show is drawn again from the project in bands: the same pixels, never a
    // second whole picture in memory, and past the view's size limit for TIFF and PNG.
    if (LongOperation::running())
        throw workflow::WorkflowError(QStringLiteral("wait until the running operation ends"));
    LongOperation busy;
    imaging::CancellableScope cancellable(m_mainProgress);
    try {
        workflow::saveFinalMosaicPicture(*m_ctx, engine::Single(m_ctx->mproject->cfg.PreviewScale),
                                         path, -1, &m_mainProgress);
    } catch (...) {
        // The bar is reset on failure as well as on success.
        m_mainProgress.setProgress(0);
        throw;
    }
    m_mainProgress.setProgress(0);
    statusBar()->showMessage(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(path)), 5000);
}

void MainWindow::exportWebPage() {
    workflow::ui::FileDialogRequest request;
    request.chooseFolder = true;
    request.title = QStringLiteral("Export Web Page");
    // The dialog starts next to the project folder, in its parent, or in the projects folder when
    // there is no project.
    request.folder = m_projectFolder.isEmpty() ? m_folders.ProjectsFolder
                                               : QFileInfo(m_projectFolder).absolutePath();
    const QString folder = workflow::ui::askFile(this, request);
    if (folder.isEmpty()) return;
    // Fine goes on, OtherFiles asks first, and any other result is shown as a message and stops
    // the export.
    const outputs::WebPageFolder check = outputs::checkWebPageFolder(folder, m_projectFolder);
    if (check == outputs::WebPageFolder::OtherFiles) {
        if (messageBox(this, QMessageBox::Warning,
                       QStringLiteral("The folder \"%1\" holds other files. Write the web page "
                                      "into it all the same? They stay, but for any named "
                                      "index.html, mosaic.dzi, mosaic_files or viewer.")
                           .arg(QDir::toNativeSeparators(folder)),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    } else if (check != outputs::WebPageFolder::Fine) {
        QString why = outputs::webPageFolderMessage(check, folder);
        // The folder message gets an upper-case first letter and a full stop.
        why[0] = why[0].toUpper();
        informationBox(this, why + QLatin1Char('.'));
        return;
    }
    outputs::WebPageResult result;
    {
        LongOperation busy;
        lb_mainform_progress->setText(QStringLiteral("Web page"));
        // Its destructor restores the label and the bar when the block ends, also on a throw; busy
        // ends with the block too, before the question below.
        struct Restore {
            MainWindow* w;
            ~Restore() {
                w->lb_mainform_progress->setText(QStringLiteral("Progress"));
                w->m_mainProgress.setProgress(0);
            }
        } restore{this};
        result = outputs::Web_Export(*m_ctx, folder, outputs::webPageTitle(m_projectFolder, folder),
                                     &m_mainProgress);
    }
    statusBar()->showMessage(
        QStringLiteral("Web page written in %1").arg(QDir::toNativeSeparators(folder)), 5000);
    if (messageBox(this, QMessageBox::Question,
                   QStringLiteral("The web page of the mosaic is in \"%1\". Open it in the "
                                  "browser now?")
                       .arg(QDir::toNativeSeparators(folder)),
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        workflow::ui::openWithDesktop(this, QUrl::fromLocalFile(result.page));
}

// ====================================================================================
// Tool and output windows. Each opener is the one place its window is wired (the refusals
// have run already in runCommand).
// ====================================================================================

// "Manage Lib", Button_tilelib: ListTileLibs into both lists; show TfBrowseImglib.
void MainWindow::openPhotoLibrary() {
    m_browseImglib->openBrowser();
}
// The wizard's "New Photo Lib": show TFnewImglib.
void MainWindow::openNewPhotoLibrary() {
    m_newImglib->openFromBrowser();
}
// Button5 "Pos Card": show TfPosCard.
void MainWindow::openPosCard() {
    showCentred(m_posCard);
}
// "Tile Stastics": TileCount_Refresh; show Tftilecount as a child.
void MainWindow::openTileStatistics() {
    // Counted again each time it opens, so the numbers match the mosaic on show.
    m_tileCount->TileCount_Refresh();
    showCentred(m_tileCount);
}
// "Pen": TilePen_Fill; show Tftilepen as a child; PenMode := true; set onPenCell.
void MainWindow::openTilePen() {
    m_tilePen->TilePen_Fill();
    showCentred(m_tilePen);
    // Pen mode is set after the window is filled and shown; penHidden clears it.
    PenMode = true;
}
// "Select": PickerMode := true; the picker's active flag; show TfCellEditor; set onPickerCell.
void MainWindow::openTilePicker() {
    // Picker mode is cleared again by pickerHidden.
    PickerMode = true;
    m_cellEditor->setReady();
    showCentred(m_cellEditor);
}
// "Grout Color": colour box := SearchOpts.GroutColor; Grout_ShowColor; show TfChangeGrout.
void MainWindow::openGroutColor() {
    m_changeGrout->openFromProject();
}
// "Project Info": ProjectInfo_Update; show TfprojectInfo.
void MainWindow::openProjectInfo() {
    // Updated on every opening so the window lists the current mosaic.
    m_projectInfo->ProjectInfo_Update();
    showCentred(m_projectInfo);
}
// "Work Plan": show Tfworkplan2 as a child.
void MainWindow::openWorkPlan() {
    showCentred(m_workplan);
}
// "Control Code Generator": Robot_UpdateInfo; show Tfrobotcode as a child.
void MainWindow::openRobotCode() {
    // The robot window's information is updated on every opening.
    m_robotCode->Robot_UpdateInfo();
    showCentred(m_robotCode);
}
// "Print Sheets...": the plan of the mosaic now on show; show the window.
void MainWindow::openPrintSheets() {
    // The plan is rebuilt on every opening from the mosaic now on show.
    m_printSheets->updatePlan();
    showCentred(m_printSheets);
}

} // namespace vantorel::shell::ui
