// What the main window decides, without windows: zoom label, command refusals, the
// start-up steps, click routing, dialog filters and command-line arguments.
#include "engine/project_model.h"
#include "shell/ui/application.h"
#include "shell/ui/main_window_logic.h"
#include "test_support.h"
#include "workflow/ui/file_dialogs.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::shell::ui;

namespace {

// Fixture that pins the default locale to C for each test, so zoom labels use a period. TearDown
// restores the system locale, so a test that switches locale (as the German one does) leaks
// nothing into later tests.
class CLocale : public ::testing::Test {
  protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

} // namespace

using ZoomLabel = CLocale;

// The label rounds position/100 to two decimals: 55.5 gives 0.555, shown as 0.56, and 94.14 gives
// 0.9414, shown as 0.94. zoomScale keeps the unrounded quotient.
TEST_F(ZoomLabel, ScaleIsPositionOverHundredWithTwoDecimals) {
    const struct {
        double position;
        const char* text;
    } cases[] = {
        {10, "Scale: 0.10"}, {100, "Scale: 1.00"}, {94.14, "Scale: 0.94"}, {55.5, "Scale: 0.56"}};
    for (const auto& c : cases) {
        // Tags any failure with the position, so the failing case can be identified inside the
        // loop.
        SCOPED_TRACE(c.position);
        EXPECT_EQ(zoomLabelText(c.position), QString::fromLatin1(c.text));
        EXPECT_DOUBLE_EQ(zoomScale(c.position), c.position / 100);
    }
}

TEST_F(ZoomLabel, UsesTheRegionalDecimalSeparator) {
    // Overrides the fixture's C locale for this test only; TearDown resets it afterwards.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(zoomLabelText(50), QStringLiteral("Scale: 0,50"));
}

// The second argument says whether a mosaic exists and the third whether a render is running. Busy
// outranks NotRendered: with no mosaic and a render running, the expected refusal is Busy.
TEST(CommandRefusal, NeedsAMosaicAndNothingRunning) {
    const Command needsMosaic[] = {Command::TileStatistics, Command::Pen, Command::Select,
                                   Command::GroutColor, Command::WorkPlan, Command::RobotCode,
                                   Command::PrintSheets, Command::ExportWebPage};
    for (Command c : needsMosaic) {
        SCOPED_TRACE(int(c));
        EXPECT_EQ(commandRefusal(c, false, false), Refusal::NotRendered);
        EXPECT_EQ(commandRefusal(c, true, false), Refusal::None);
        EXPECT_EQ(commandRefusal(c, true, true), Refusal::Busy);
        EXPECT_EQ(commandRefusal(c, false, true), Refusal::Busy);
    }
    // Always available before a mosaic exists; the first five wait for a running render.
    const struct {
        Command command;
        // Marks which commands must still wait for a running render even though they never need a
        // mosaic.
        bool refusedWhileBusy;
    } always[] = {{Command::NewMosaic, true},     {Command::OpenProject, true},
                  {Command::SaveProject, true},   {Command::SavePicture, true},
                  {Command::PhotoLibrary, true},  {Command::PosCard, true},
                  {Command::About, false},        {Command::WebHelp, false},
                  {Command::ProjectInfo, false},  {Command::ShowProjectFolder, false},
                  {Command::Exit, false},         {Command::ShowOverview, false}};
    for (const auto& a : always) {
        SCOPED_TRACE(int(a.command));
        // With no mosaic and nothing running, every listed command is allowed.
        EXPECT_EQ(commandRefusal(a.command, false, false), Refusal::None);
        EXPECT_EQ(commandRefusal(a.command, false, true),
                  a.refusedWhileBusy ? Refusal::Busy : Refusal::None);
    }
    // Refusal::None maps to empty text, so callers have nothing to show; for Busy the test only
    // requires some text.
    EXPECT_EQ(refusalText(Refusal::NotRendered), QStringLiteral("Mosaic project not rendered yet!"));
    EXPECT_TRUE(refusalText(Refusal::None).isEmpty());
    EXPECT_FALSE(refusalText(Refusal::Busy).isEmpty());
}

TEST(FirstShow, PlainStartInstallsThenInitialisesTheWizardWithASamplePicture) {
    // The state carries flags across calls: the first call returns the whole sequence and sets the
    // flags, and a later call with the same state returns nothing.
    FirstShowState state;
    const std::vector<StartStep> expected = {StartStep::VersionTexts, StartStep::StartScreen,
                                             StartStep::InstallContent, StartStep::WizardInit,
                                             StartStep::SamplePicture};
    EXPECT_EQ(firstShowSteps(state), expected);
    // Showing the window again repeats nothing.
    EXPECT_TRUE(firstShowSteps(state).empty());
    EXPECT_TRUE(state.wizardInitialised && state.projectLoaded && state.contentInstalled);
}

// A project given on the command line replaces SamplePicture with OpenProject as the last step,
// still after WizardInit.
TEST(FirstShow, CommandLineProjectInitialisesTheWizardFirstAndLoadsNoSample) {
    FirstShowState state;
    state.commandLineProject = QStringLiteral("/some/Mosaic.Prj");
    const std::vector<StartStep> expected = {StartStep::VersionTexts, StartStep::StartScreen,
                                             StartStep::InstallContent, StartStep::WizardInit,
                                             StartStep::OpenProject};
    EXPECT_EQ(firstShowSteps(state), expected);
    // The test clears the path itself, the way opening the project consumes it; with the flags
    // already set, the next call returns no steps.
    state.commandLineProject.clear(); // consumed by the opening
    EXPECT_TRUE(firstShowSteps(state).empty());
}

TEST(FirstShow, CommandLineProjectIsAnExistingFileOnly) {
    test::ScratchDir dir;
    const QString file = dir.file(QStringLiteral("Mosaic.Prj"));
    test::writeAll(file, "x");
    // Compared against the absolute form, because commandLineProject returns an absolute path.
    EXPECT_EQ(commandLineProject({file}), QFileInfo(file).absoluteFilePath());
    EXPECT_TRUE(commandLineProject({dir.file(QStringLiteral("missing.prj"))}).isEmpty());
    EXPECT_TRUE(commandLineProject({dir.path()}).isEmpty()); // a folder is not a project
    EXPECT_TRUE(commandLineProject({}).isEmpty());
    // Only the first argument counts.
    EXPECT_TRUE(commandLineProject({QStringLiteral("nothing-here"), file}).isEmpty());
}

TEST(ViewClick, PickerTakesEveryClickPenOnlyHitCells) {
    // Cell ids are packed from column and row. The id named gap packs -1,-1, and ring packs column
    // 12 with row -1.
    const std::int64_t hit = engine::packCellId(3, 7);
    const std::int64_t gap = engine::packCellId(-1, -1);
    const std::int64_t ring = engine::packCellId(12, -1);
    const struct {
        bool picker, pen;
        std::int64_t id;
        ClickTarget target;
        int column, row;
    } cases[] = {
        {true, false, hit, ClickTarget::Picker, 3, 7},
        {true, false, gap, ClickTarget::Picker, -1, -1},
        {true, true, hit, ClickTarget::Picker, 3, 7}, // the picker wins
        {false, true, hit, ClickTarget::Pen, 3, 7},
        {false, true, gap, ClickTarget::None, -1, -1},
        {false, true, ring, ClickTarget::Pen, 12, -1},
        {false, false, hit, ClickTarget::None, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picker << c.pen << c.id);
        // With the picker on, every click goes to it, even at -1,-1, and even when the pen is also
        // on. The pen rejects the gap id, yet it still takes ring, whose row is -1. With neither
        // tool on, the result is None with -1,-1.
        const ClickRoute r = routeViewClick(c.picker, c.pen, c.id);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.column, c.column);
        EXPECT_EQ(r.row, c.row);
    }
}

TEST(ShowProjectFolder, ProjectFolderWhenItExistsElseUserFolder) {
    test::ScratchDir dir;
    // An empty project path and a path that does not exist both fall back to the user folder; only
    // an existing folder is returned as given.
    EXPECT_EQ(projectFolderToShow(QString(), QStringLiteral("/u")), QStringLiteral("/u"));
    EXPECT_EQ(projectFolderToShow(dir.file(QStringLiteral("gone")), QStringLiteral("/u")),
              QStringLiteral("/u"));
    EXPECT_EQ(projectFolderToShow(dir.path(), QStringLiteral("/u")), dir.path());
}

TEST(IdTextHeight, NumberOrConversionError) {
    // Surrounding spaces are accepted, as " 12.5 " shows. Text that is not a number, and empty
    // text, throw std::invalid_argument instead of yielding a number.
    EXPECT_DOUBLE_EQ(parseIdTextHeight(QStringLiteral("18")), 18);
    EXPECT_DOUBLE_EQ(parseIdTextHeight(QStringLiteral(" 12.5 ")), 12.5);
    EXPECT_THROW(parseIdTextHeight(QStringLiteral("big")), std::invalid_argument);
    EXPECT_THROW(parseIdTextHeight(QString()), std::invalid_argument);
}

TEST(DialogFilters, PatternsMatchAnyLetterCase) {
    // dialogNameFilters turns "label|pattern" pairs into "label (patterns)" entries. Only the
    // prefix is checked, leaving room for further patterns after *.prj.
    const QStringList filters = workflow::ui::dialogNameFilters(QStringLiteral("Mosaic Project|*.prj"));
    ASSERT_EQ(filters.size(), 1);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Mosaic Project (*.prj")));
    // The patterns inside the parentheses, as the file dialog applies them.
    const QString inner = filters[0].section(QLatin1Char('('), 1).chopped(1);
    for (const char* name : {"Mosaic.Prj", "mosaic.prj", "OLD.PRJ"}) {
        bool matched = false;
        for (const QString& p : inner.split(QLatin1Char(' ')))
            matched |= QRegularExpression(QRegularExpression::wildcardToRegularExpression(p))
                           .match(QString::fromLatin1(name))
                           .hasMatch();
        EXPECT_TRUE(matched) << name;
    }
    const QStringList pictures =
        workflow::ui::dialogNameFilters(QStringLiteral("JPG|*.jpg|Bitmap |*.bmp|PNG |*.png"));
    ASSERT_EQ(pictures.size(), 3);
    // The label "Bitmap " keeps its trailing space, hence two spaces before the parenthesis:
    // labels are not trimmed.
    EXPECT_TRUE(pictures[1].startsWith(QStringLiteral("Bitmap  (*.bmp")));
    // The index is zero-based, so 1 picks the second pair and yields "bmp" without "*.". Index 3
    // lies past the end and yields empty text.
    EXPECT_EQ(workflow::ui::filterExtension(QStringLiteral("JPG|*.jpg|Bitmap |*.bmp"), 1),
              QStringLiteral("bmp"));
    EXPECT_TRUE(workflow::ui::filterExtension(QStringLiteral("JPG|*.jpg"), 3).isEmpty());
}

TEST(DesktopArguments, OptionsAndTheProjectPath) {
    // --seed takes a number, and a value that does not parse sets error. --screenshots needs a
    // folder after it. Other arguments end up in positional.
    DesktopOptions o = parseDesktopArguments({QStringLiteral("--seed"), QStringLiteral("7"),
                                              QStringLiteral("/p/Mosaic.Prj")});
    EXPECT_EQ(o.seed, 7u);
    EXPECT_EQ(o.positional, QStringList{QStringLiteral("/p/Mosaic.Prj")});
    EXPECT_TRUE(parseDesktopArguments({QStringLiteral("--help")}).help);
    EXPECT_TRUE(parseDesktopArguments({QStringLiteral("--version")}).version);
    EXPECT_FALSE(parseDesktopArguments({QStringLiteral("--seed"), QStringLiteral("x")}).error.isEmpty());
    EXPECT_FALSE(parseDesktopArguments({QStringLiteral("--screenshots")}).error.isEmpty());
    EXPECT_EQ(parseDesktopArguments({QStringLiteral("--screenshots"), QStringLiteral("d")}).screenshotsDir,
              QStringLiteral("d"));
}
