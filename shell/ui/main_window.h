#pragma once
// TForm1: the main window. Creates every other window once, runs the start-up, shows the
// mosaic view and routes the commands.
#include "engine/mosaic_context.h"
#include "shell/app_folders.h"
#include "shell/ui/main_window_logic.h"
#include "shell/ui/mosaic_view.h"
#include "workflow/ui/main_view_host.h"
#include "imaging/ui/window_support.h"

#include "tools/edit_commands.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QUndoStack>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vantorel::workflow::ui {
class TfnewprojectADV;
class TfSaveProject;
class Tfoverview;
class Tfstartscreen;
class Tfabout;
class Tfunzipper;
} // namespace vantorel::workflow::ui
namespace vantorel::tilelib::ui {
class TfColorRangeViewer;
class TFnewImglib;
class TfBrowseImglib;
class Tftilelibeditor;
} // namespace vantorel::tilelib::ui
namespace vantorel::outputs::ui {
class TfPosCard;
class Tfrobotcode;
class TfprojectInfo;
class Tftilecount;
class Tfworkplan2;
class PrintSheetsWindow;
} // namespace vantorel::outputs::ui
namespace vantorel::tools::ui {
class TfCellEditor;
class TfCellImageEdit;
class TfChangeGrout;
class Tftilepen;
} // namespace vantorel::tools::ui

namespace vantorel::shell::ui {

struct MainWindowOptions {
    // Arguments after the program name that are not options (the command-line project).
    QStringList positionalArguments;
    // Seeds the program-wide generator instead of the clock.
    std::optional<std::uint32_t> seed;
    // The program's folders; the current user's when not set (tests give their own).
    std::optional<AppFolders> folders;
    // The long-lived objects; the program's own when null (tests give their own).
    engine::MosaicContext* context = nullptr;
    // The first showing runs its steps from the event loop right after the show; off, the
    // caller runs runFirstShow() itself.
    bool firstShowFromEventLoop = true;
};

class MainWindow : public QMainWindow, public workflow::ui::MainViewHost {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- MainViewHost ----
    QImage& mainView() override { return m_view; }
    void mainViewChanged() override;
    imaging::Progress& mainProgress() override { return m_mainProgress; }
    void cellAboutToChange(const QString& what, int column, int row) override;
    void optionsAboutToChange(const QString& what) override;
    void projectChanged() override;
    bool mayReplaceProject() override;

    // ---- Undo ----
    // The hand corrections of the mosaic on show, as undo steps; cleared by a new or
    // opened mosaic and by a re-render, which no earlier step could be undone across.
    QUndoStack& undoStack() { return *m_undo; }
    // "Undo"/"Redo" of the "Edit" menu: refused while a long operation runs.
    void undoStep();
    void redoStep();
    // The pointer let go over the view: a pen stroke ends as one undo step.
    void viewMouseUp();
    // The pointer moved over the view with the button held (view units).
    void viewMouseDrag(double x, double y);

    // ---- Unsaved changes ----
    // A created mosaic not saved yet, or a hand correction since the last save or open.
    bool projectModified() const { return m_modified; }
    void setProjectModified(bool modified);
    // The folder the mosaic on show was opened from or last saved into; empty for one the
    // wizard made and nobody saved.
    const QString& projectFolder() const { return m_projectFolder; }
    // With unsaved changes, asks "Save changes to the mosaic before closing?": true when
    // the caller may go on (saved, or the changes discarded). Saving a mosaic that has no
    // folder yet shows the save window and returns false; afterSave runs once that save
    // succeeded.
    bool confirmUnsavedChanges(std::function<void()> afterSave);
    // Saves the mosaic back into projectFolder(); throws what the save throws.
    void saveInPlace();
    // The last opened or saved projects (their Mosaic.Prj), newest first.
    QStringList recentProjects() const;
    // Opens one of them; one that no longer exists is said so and taken off the list.
    void openRecentProject(const QString& file);

    // ---- Operations other windows use ----
    // Loads the project file at path, its library and main image, shows the overview and
    // renders the final mosaic; an error leaves Rendered false unless nothing was loaded.
    void OpenProject(const QString& path);
    // Renders the project into Image1 in a view mode (modes 30, 31 read "ID Text Height").
    void ShowView(int mode);

    // ---- Commands: every menu item and button goes through here ----
    void runCommand(Command command);
    // The zoom slider's handler (position 10..100, fractional).
    void setZoomPosition(double position);
    double zoomPosition() const;
    // A mouse-down on the view at (x, y) in the view's own units.
    void viewMouseDown(double x, double y);

    // "Show Workshop Pages": the "View", "Manual Assemble" and "Robotic Assemble" pages and
    // the "Pos Card" button; remembered under kShowWorkshopPagesKey, off at first.
    void setWorkshopPagesShown(bool shown);
    bool workshopPagesShown() const;

    // Steps 5 to 8 of the start-up; each part runs once however often the window is shown.
    void runFirstShow();
    bool firstShowDone() const { return m_firstShowDone; }
    const std::vector<StartStep>& startStepsRun() const { return m_startStepsRun; }
    // Class names of the windows in the order they were created, this window first.
    const QStringList& windowCreationOrder() const { return m_windowOrder; }
    bool wizardInitialised() const { return m_firstShow.wizardInitialised; }

    engine::MosaicContext& context() { return *m_ctx; }
    const AppFolders& folders() const { return m_folders; }

    // ---- Hooks of the tile picker and the tile pen (set by their windows) ----
    bool PickerMode = false;
    bool PenMode = false;
    std::function<void(int column, int row)> onPickerCell;
    std::function<void(int column, int row)> onPenCell; // only for a hit cell (column >= 0)

    // ---- Controls ----
    QWidget* Panel_top;
    QToolButton* Button_tilelib;
    QToolButton* bt_Savepic;
    QToolButton* Button_about;
    QPushButton* Button5;
    QTabWidget* TabControl1;
    QSlider* TrackBar1;
    QLabel* Label_mainscale;
    QScrollArea* ScrollBox1;
    MosaicView* Image1;
    QLabel* lb_mainform_progress;
    QProgressBar* ProgressBar_mainform;
    QLineEdit* Edit_idtextheight;
    std::map<Command, QAction*> menuActions;
    QAction* mi_showworkshop = nullptr; // "Show Workshop Pages" (checkable)
    QAction* mi_undo = nullptr;         // "Undo <what>"
    QAction* mi_redo = nullptr;         // "Redo <what>"
    std::map<QString, QPushButton*> pageButtons; // by caption

    // ---- Windows (single instances, created in the start-up order) ----
    workflow::ui::Tfoverview* overviewWindow() { return m_overview; }
    workflow::ui::Tfstartscreen* startScreen() { return m_startScreen; }
    workflow::ui::Tfabout* aboutWindow() { return m_about; }
    workflow::ui::Tfunzipper* unzipWindow() { return m_unzipper; }
    workflow::ui::TfnewprojectADV* wizard() { return m_wizard; }
    workflow::ui::TfSaveProject* saveProjectWindow() { return m_saveProject; }
    tilelib::ui::TfColorRangeViewer* colorRangeViewer() { return m_colorRange; }
    tilelib::ui::TFnewImglib* newLibraryWindow() { return m_newImglib; }
    tilelib::ui::TfBrowseImglib* libraryBrowser() { return m_browseImglib; }
    tilelib::ui::Tftilelibeditor* libraryEditor() { return m_tilelibEditor; }
    tools::ui::TfCellEditor* tilePicker() { return m_cellEditor; }
    tools::ui::TfCellImageEdit* tileImageEditor() { return m_cellImageEdit; }
    tools::ui::TfChangeGrout* groutWindow() { return m_changeGrout; }
    tools::ui::Tftilepen* tilePen() { return m_tilePen; }
    outputs::ui::TfPosCard* posCardWindow() { return m_posCard; }
    outputs::ui::Tfrobotcode* robotCodeWindow() { return m_robotCode; }
    outputs::ui::TfprojectInfo* projectInfoWindow() { return m_projectInfo; }
    outputs::ui::Tftilecount* tileCountWindow() { return m_tileCount; }
    outputs::ui::Tfworkplan2* workPlanWindow() { return m_workplan; }
    outputs::ui::PrintSheetsWindow* printSheetsWindow() { return m_printSheets; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  public:
    // What a drop on the window does: a project opens (asking about unsaved changes), a
    // picture becomes the wizard's main image.
    void openDropped(const QStringList& paths);

  private:
    bool hasProjectFile() const;
    void rememberProject(const QString& folder);
    void fillRecentMenu();
    void updateTitle();
    void updateZoomRange();
    double m_zoomMinimum = kZoomMin;

  public:
    // "Fit to Window": the whole mosaic in view.
    void fitToWindow();
    // Zooms to position keeping the point under pointer (else the view's middle) in place.
    void zoomAbout(double position, std::optional<QPointF> pointer);
    QMenu* m_recentMenu = nullptr;

  private:
    void buildLayout();
    void buildMenus();
    void createWindows();
    // A command page's button: its command (or view mode >= 0), tooltip and spoken name.
    void wirePageButton(QPushButton* b, Command command, int mode);
    void runStartStep(StartStep step);
    void showCentred(QWidget* window);
    void commandBody(Command command);
    void savePicture(const QString& filterPairs);
    // "Export Web Page...": a folder, the page written with progress in the status bar,
    // then the offer to open it.
    void exportWebPage();
    void openProjectDialog();
    void newMosaic();

    // ---- Windows of later issues (one opener each) ----
    void openPhotoLibrary();
    void openNewPhotoLibrary();
    void openPosCard();
    void openTileStatistics();
    void openTilePen();
    void openTilePicker();
    void openGroutColor();
    void openProjectInfo();
    void openWorkPlan();
    void openRobotCode();
    void openPrintSheets();

    MainWindowOptions m_options;
    AppFolders m_folders;
    std::unique_ptr<engine::MosaicContext> m_ownedCtx;
    engine::MosaicContext* m_ctx = nullptr;
    QImage m_view;
    imaging::ui::ProgressBarProgress m_mainProgress;
    // What the main view shows (a diagnostic mode after ShowView, else the final mosaic).
    int m_viewMode = 50;
    QString m_lastSavedProjectFolder;
    QString m_projectFolder;
    bool m_modified = false;
    std::function<void()> m_afterSave; // what waits for the save window to save
    QUndoStack* m_undo = nullptr;
    std::unique_ptr<tools::CellsEdit> m_pendingCells; // the edit under way
    std::optional<engine::TSearchOpts> m_pendingOptions;
    QString m_pendingWhat;
    bool m_stroke = false;              // the pen is down on the view
    std::int64_t m_strokeLastCell = -2; // the cell the stroke painted last
    bool m_changedOutsideUndo = false;  // unsaved changes no undo step describes
    void finishPendingEdit();
    void startAfresh(bool unsaved); // a new or opened mosaic: no steps, saved or not
    void updateModified();
    void stepThroughUndo(bool redo);
    // The refusal of a command in the state the program is in, shown; false when it may run.
    bool refuses(Command command);
    // The final mosaic into the view again (undo and redo of whole-picture changes).
    void drawFinalView();
    bool m_mosaicFromWizard = false; // the view shows what the wizard created

    FirstShowState m_firstShow;
    bool m_firstShowDone = false;
    bool m_firstShowQueued = false;
    bool m_closePending = false;
    std::vector<StartStep> m_startStepsRun;
    QStringList m_windowOrder;
    std::vector<QWidget*> m_workshopPages; // hidden unless "Show Workshop Pages" is on
    std::vector<std::pair<QWidget*, QString>> m_pageOrder; // every page and its caption

    // Windows in creation order.
    tilelib::ui::TFnewImglib* m_newImglib = nullptr;
    tilelib::ui::TfBrowseImglib* m_browseImglib = nullptr;
    workflow::ui::Tfoverview* m_overview = nullptr;
    workflow::ui::TfSaveProject* m_saveProject = nullptr;
    tools::ui::TfCellEditor* m_cellEditor = nullptr;
    outputs::ui::TfPosCard* m_posCard = nullptr;
    tools::ui::TfCellImageEdit* m_cellImageEdit = nullptr;
    outputs::ui::Tfrobotcode* m_robotCode = nullptr;
    tools::ui::TfChangeGrout* m_changeGrout = nullptr;
    tools::ui::Tftilepen* m_tilePen = nullptr;
    outputs::ui::TfprojectInfo* m_projectInfo = nullptr;
    workflow::ui::Tfabout* m_about = nullptr;
    workflow::ui::Tfstartscreen* m_startScreen = nullptr;
    outputs::ui::Tftilecount* m_tileCount = nullptr;
    workflow::ui::TfnewprojectADV* m_wizard = nullptr;
    outputs::ui::Tfworkplan2* m_workplan = nullptr;
    tilelib::ui::Tftilelibeditor* m_tilelibEditor = nullptr;
    tilelib::ui::TfColorRangeViewer* m_colorRange = nullptr;
    workflow::ui::Tfunzipper* m_unzipper = nullptr;
    outputs::ui::PrintSheetsWindow* m_printSheets = nullptr;
};

// The recent projects (Mosaic.Prj paths, newest first) and how many the menu lists.
inline const QString kRecentProjectsKey = QStringLiteral("recent/projects");
constexpr int kRecentProjectsShown = 8;

// The setting behind "Show Workshop Pages".
inline const QString kShowWorkshopPagesKey = QStringLiteral("ui/showWorkshopPages");

// "Vantorel v19.03"
inline const QString kMainCaption = QStringLiteral("Vantorel v19.03");
// Version texts set at the first showing.
inline const QString kStartVersionText = QStringLiteral("19.71 ");
inline const QString kStartDateText = QStringLiteral("May 2020 ");
inline const QString kAboutDateText = QStringLiteral("Release Date: May 2020 ");
// Filters of the main window's dialogs.
inline const QString kOpenProjectFilter = QStringLiteral("Mosaic Project|*.prj");
// Longest side of the main view's picture (see MosaicContext::ViewSideLimit).
constexpr int kViewSideLimit = 8192;
// TIFF added last: a poster past JPEG's size limit is saved as TIFF.
inline const QString kSavePictureFilter =
    QStringLiteral("JPG|*.jpg|Bitmap |*.bmp|PNG |*.png|TIFF |*.tif");
inline const QString kSavePictureTopFilter =
    QStringLiteral("jpg|*.jpg|bmp|*.bmp|png|*.png|tif|*.tif");

} // namespace vantorel::shell::ui
