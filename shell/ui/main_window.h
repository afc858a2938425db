#pragma once
// TForm1: the main window. Creates every other window once, runs the start-up, shows the
// mosaic view and routes the commands.
#include "engine/mosaic_context.h"
#include "shell/app_folders.h"
#include "shell/ui/main_window_logic.h"
#include "shell/ui/mosaic_view.h"
#include "workflow/ui/main_view_host.h"
#include "workflow/ui/progress_bar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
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

// A window of a later tool: created in its place in the window order, shown by nobody yet.
class PendingToolWindow : public QWidget {
    Q_OBJECT
public:
    PendingToolWindow(const QString& className, const QString& caption, QWidget* parent);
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
    std::map<QString, QPushButton*> pageButtons; // by caption

    // ---- Windows (single instances, created in the start-up order) ----
    workflow::ui::Tfoverview* overviewWindow() { return m_overview; }
    workflow::ui::Tfstartscreen* startScreen() { return m_startScreen; }
    workflow::ui::Tfabout* aboutWindow() { return m_about; }
    workflow::ui::Tfunzipper* unzipWindow() { return m_unzipper; }
    workflow::ui::TfnewprojectADV* wizard() { return m_wizard; }
    workflow::ui::TfSaveProject* saveProjectWindow() { return m_saveProject; }
    tilelib::ui::TfColorRangeViewer* colorRangeViewer() { return m_colorRange; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildMenus();
    void createWindows();
    QPushButton* addPageButton(QWidget* page, const QString& name, const QString& caption,
                               Command command, int mode = -1);
    void runStartStep(StartStep step);
    void showCentred(QWidget* window);
    void commandBody(Command command);
    void savePicture(const QString& filterPairs);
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
    void toolNotAvailable(const QString& caption);

    MainWindowOptions m_options;
    AppFolders m_folders;
    std::unique_ptr<engine::MosaicContext> m_ownedCtx;
    engine::MosaicContext* m_ctx = nullptr;
    QImage m_view;
    workflow::ui::ProgressBarProgress m_mainProgress;
    QString m_lastSavedProjectFolder;
    bool m_mosaicFromWizard = false; // the view shows what the wizard created

    FirstShowState m_firstShow;
    bool m_firstShowDone = false;
    bool m_firstShowQueued = false;
    bool m_closePending = false;
    std::vector<StartStep> m_startStepsRun;
    QStringList m_windowOrder;

    // Windows in creation order (later tools are placeholders until they exist).
    tilelib::ui::TFnewImglib* m_newImglib = nullptr;
    tilelib::ui::TfBrowseImglib* m_browseImglib = nullptr;
    workflow::ui::Tfoverview* m_overview = nullptr;
    workflow::ui::TfSaveProject* m_saveProject = nullptr;
    tools::ui::TfCellEditor* m_cellEditor = nullptr;
    QPointer<QWidget> m_posCard;            // TfPosCard
    tools::ui::TfCellImageEdit* m_cellImageEdit = nullptr;
    QPointer<QWidget> m_robotCode;          // Tfrobotcode
    tools::ui::TfChangeGrout* m_changeGrout = nullptr;
    tools::ui::Tftilepen* m_tilePen = nullptr;
    QPointer<QWidget> m_projectInfo;        // TfprojectInfo
    workflow::ui::Tfabout* m_about = nullptr;
    workflow::ui::Tfstartscreen* m_startScreen = nullptr;
    QPointer<QWidget> m_tileCount;          // Tftilecount
    workflow::ui::TfnewprojectADV* m_wizard = nullptr;
    QPointer<QWidget> m_workplan;           // Tfworkplan2
    tilelib::ui::Tftilelibeditor* m_tilelibEditor = nullptr;
    tilelib::ui::TfColorRangeViewer* m_colorRange = nullptr;
    workflow::ui::Tfunzipper* m_unzipper = nullptr;
};

// "Vantorel v19.03"
inline const QString kMainCaption = QStringLiteral("Vantorel v19.03");
// Version texts set at the first showing.
inline const QString kStartVersionText = QStringLiteral("19.71 ");
inline const QString kStartDateText = QStringLiteral("May 2020 ");
inline const QString kAboutDateText = QStringLiteral("Release Date: May 2020 ");
// Filters of the main window's dialogs.
inline const QString kOpenProjectFilter = QStringLiteral("Mosaic Project|*.prj");
inline const QString kSavePictureFilter = QStringLiteral("JPG|*.jpg|Bitmap |*.bmp|PNG |*.png");
inline const QString kSavePictureTopFilter = QStringLiteral("jpg|*.jpg|bmp|*.bmp|png|*.png");

} // namespace vantorel::shell::ui
