#pragma once
// What the main window decides, as plain functions: the zoom label, which commands run,
// the start-up steps of the first showing and where a click on the view goes.
#include <QString>
#include <cstdint>
#include <vector>

#include <QSizeF>

namespace vantorel::shell::ui {

// ---- Zoom (TrackBar1, Label_mainscale) ----
constexpr double kZoomMin = 10;
constexpr double kZoomMax = 100;
constexpr double kZoomInitial = 94.14;
// The slider works in hundredths, so fractional positions such as 94.14 are kept.
constexpr int kZoomSliderSteps = 100;

// v := position / 100.
double zoomScale(double position);
// "Scale: " followed by v as "%4.2f" with the user's decimal separator.
QString zoomLabelText(double position);
// The position at which a picture of logical size picture fits wholly into viewport, at
// most kZoomMax (a small picture is not blown up); 0 for an empty picture or viewport.
double fitZoomPosition(QSizeF picture, QSizeF viewport);
// The slider's lowest position: kZoomMin, or lower when a picture needs it to fit.
double zoomMinimumFor(double fitPosition);
// One zoom step in or out from position, held in [minimum, kZoomMax].
double zoomStep(double position, bool in, double minimum);

// ---- Commands ----
enum class Command {
    NewMosaic,
    OpenProject,
    SaveProject,
    SaveProjectAs,
    SavePicture,    // menu "Save Picture", "Project" page "Save Pic"
    SavePictureTop, // top panel "Save Pic  "
    ExportWebPage,  // the zoomable web page of the mosaic
    Exit,
    PhotoLibrary,
    WebHelp,
    About,
    PosCard,
    TileStatistics,
    Pen,
    Select,
    GroutColor,
    ProjectInfo,
    ShowProjectFolder,
    WorkPlan,
    RobotCode,
    ShowView,
    ShowOverview,
    NewPhotoLib,
    PrintSheets,
};

struct CommandTraits {
    bool needsMosaic;       // refused until mproject.Rendered
    bool refusedWhileBusy;  // would change the project or start another long operation
};
CommandTraits commandTraits(Command command);

enum class Refusal { None, Busy, NotRendered };
// Busy is checked first: while a render runs the mosaic is not complete either way.
Refusal commandRefusal(Command command, bool rendered, bool busy);
// The information box text of a refusal; empty for None.
QString refusalText(Refusal refusal);

inline const QString kNotRenderedText = QStringLiteral("Mosaic project not rendered yet!");

// ---- First showing of the main window ----
enum class StartStep {
    VersionTexts,       // version texts and wizard limits
    StartScreen,        // show the start screen
    InstallContent,     // sample library and stock patterns
    WizardInit,         // NPA_Init
    OpenProject,        // the command-line project
    SamplePicture,      // a random embedded sample picture into the wizard
};

struct FirstShowState {
    bool versionTextsApplied = false;
    bool contentInstalled = false;
    bool projectLoaded = false;
    bool wizardInitialised = false;
    QString commandLineProject; // consumed by the first showing
};

// The steps a showing runs, in order; updates the flags as if they ran. A later showing
// returns nothing. The wizard is initialised before a command-line project is opened, so
// "New" works on the lists of libraries and patterns after such a start too.
std::vector<StartStep> firstShowSteps(FirstShowState& state);

// The command-line project: the first argument that is not an option, when it names an
// existing file; empty otherwise.
QString commandLineProject(const QStringList& arguments);

// ---- Clicks on the view ----
enum class ClickTarget { None, Picker, Pen };
struct ClickRoute {
    ClickTarget target = ClickTarget::None;
    int column = -1;
    int row = -1;
};
// The picker gets every click (also (-1, -1) in a gap); the pen only a hit cell.
ClickRoute routeViewClick(bool pickerMode, bool penMode, std::int64_t cellId);

// ---- Other small decisions ----
// cfg.RootPath when that folder exists, else UserFolder.
QString projectFolderToShow(const QString& rootPath, const QString& userFolder);
// The "ID Text Height" text as a number; throws std::invalid_argument for other text.
double parseIdTextHeight(const QString& text);

} // namespace vantorel::shell::ui
