// The outputs of a project made by vantorel-cli make: the command line end to end, and the
// re-render and guide cards in process on the same saved project.
#include "../cli/cli_runner.h"
#include "../engine/render_fixture.h"
#include "outputs/guide_cards.h"
#include "outputs/output_text.h"
#include "outputs/tile_statistics.h"
#include "engine/mosaic_render.h"
#include "imaging/cancellation.h"
#include "test_support.h"
#include "tools/edit_commands.h"
#include "workflow/project_folder.h"

#include <QUndoStack>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace vantorel;
using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::errorLines;
using vantorel::test::ScratchDir;

namespace {

// One saved project for the whole suite: 10 x 8 tiles of 16 pixels from a 25-tile library.
class MadeProject : public ::testing::Test {
  protected:
    // Runs once for the whole suite. It writes a 25-tile library and a 320 x 240 synthetic main
    // picture, then runs make with a fixed --seed. Every test reads s_project, and tests that
    // change the project work on a copy made by openCopy.
    static void SetUpTestSuite() {
        s_dir = new ScratchDir;
        const QString lib = s_dir->file(QStringLiteral("lib"));
        auto l = tilelib::TTilelib::create();
        test::writeTileLibrary(*l, lib, test::photoTiles(25, 40), "jpg");
        const QString main = s_dir->file(QStringLiteral("main.png"));
        ASSERT_TRUE(test::syntheticPhoto(4, 320, 240).save(main));
        s_project = s_dir->file(QStringLiteral("project"));
        const CliRun made =
            cli({QStringLiteral("make"), QStringLiteral("--main"), main, QStringLiteral("--lib"),
                 lib, QStringLiteral("--tiles"), QStringLiteral("10x8"),
                 QStringLiteral("--tile-size"), QStringLiteral("16x16"), QStringLiteral("--seed"),
                 QStringLiteral("3"), QStringLiteral("--out"), s_dir->file(QStringLiteral("m.jpg")),
                 QStringLiteral("--project"), s_project});
        ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    }
    // s_dir is held on the heap so it outlives each test; it is deleted here once every test in
    // the suite has run, and the pointer is cleared.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    // A copy of the project to change freely, opened without drawing.
    std::unique_ptr<engine::MosaicContext> openCopy(const QString& folder) {
        // QFile::copy does not create folders, so ready must exist first; only top-level files and
        // those in ready are copied, no other subfolder.
        QDir().mkpath(folder + QStringLiteral("/ready"));
        for (const QString& name : QDir(s_project).entryList(QDir::Files))
            QFile::copy(QDir(s_project).filePath(name), QDir(folder).filePath(name));
        for (const QString& name :
             QDir(s_project + QStringLiteral("/ready")).entryList(QDir::Files))
            QFile::copy(s_project + QStringLiteral("/ready/") + name,
                        folder + QStringLiteral("/ready/") + name);
        auto ctx = engine::MosaicContext::create();
        workflow::OpenProjectData(*ctx, QDir(folder).filePath(QStringLiteral("Mosaic.Prj")));
        // The project file names the original folder as its root; point it at the copy.
        ctx->mproject->cfg.RootPath.set(folder);
        return ctx;
    }
    // Shared scratch folder for the suite, holding the library, main picture and saved project.
    static ScratchDir* s_dir;
    // Folder of the project written by make in SetUpTestSuite.
    static QString s_project;
    // A fresh scratch folder for each test, since the fixture is built anew per test.
    ScratchDir dir;
};
ScratchDir* MadeProject::s_dir = nullptr;
QString MadeProject::s_project;

// Tile ID to use count for tiles used at least once, in ascending ID order, so begin() is the
// lowest used ID and rbegin() the highest.
std::map<int, int> usedTiles(const engine::MosaicContext& ctx) {
    std::map<int, int> used;
    for (const auto& e : outputs::TileCount_Refresh(ctx, false))
        if (e.Count > 0) used[e.ID] = e.Count;
    return used;
}

} // namespace

TEST_F(MadeProject, InfoAndStatsOnTheCommandLine) {
    const CliRun info = cli({QStringLiteral("info"), s_project});
    ASSERT_EQ(info.status, 0) << qPrintable(info.err);
    const QStringList lines = test::lines(info.out);
    ASSERT_GE(lines.size(), 4);
    // The first and fourth lines of info are checked word for word; the tile line gives 8 x 10 =
    // 80.
    EXPECT_EQ(lines[0], QStringLiteral("Mosaic size: 178.00 x 142.00pixel"));
    EXPECT_EQ(lines[3], QStringLiteral("Mosaic contains 8 x 10 = 80 Tiles."));

    const QString xlsx = dir.file(QStringLiteral("s.xlsx")),
                  csv = dir.file(QStringLiteral("s.csv"));
    const CliRun stats =
        cli({QStringLiteral("stats"), QDir(s_project).filePath(QStringLiteral("Mosaic.Prj")),
             QStringLiteral("--by-count"), QStringLiteral("--xlsx"), xlsx, QStringLiteral("--csv"),
             csv, QStringLiteral("--images"), dir.file(QStringLiteral("img"))});
    ASSERT_EQ(stats.status, 0) << qPrintable(stats.err);
    const QStringList rows = test::lines(stats.out);
    ASSERT_EQ(rows.size(), 25);
    // previous starts above any count so the first row passes; each later count must not exceed
    // the one before, as --by-count requires, and the 25 counts must add up to the 80 cells.
    int previous = 1 << 30, total = 0;
    for (const QString& row : rows) {
        // The count is the six characters after "Count:", trimmed; e.g. "Count:    12" gives 12.
        const int count = row.mid(row.indexOf(QLatin1String("Count:")) + 6, 6).trimmed().toInt();
        EXPECT_LE(count, previous) << qPrintable(row);
        previous = count;
        total += count;
    }
    EXPECT_EQ(total, 80);
    EXPECT_TRUE(QFileInfo(xlsx).size() > 0);
    // One CSV line per library tile and one more line.
    EXPECT_EQ(test::lines(QString::fromUtf8(test::readAll(csv))).size(), 26);
    EXPECT_TRUE(QFileInfo::exists(dir.file(QStringLiteral("img/TileCountList.jpg0.jpg"))));
}

TEST_F(MadeProject, RobotWorkPlanAndCardsOnTheCommandLine) {
    const QString code = dir.file(QStringLiteral("Robot_X1Y0.txt"));
    const CliRun robot = cli({QStringLiteral("robot"), s_project, QStringLiteral("--page"),
                              QStringLiteral("1,0"), QStringLiteral("--tiles-per-page"),
                              QStringLiteral("6x5"), QStringLiteral("--out"), code});
    ASSERT_EQ(robot.status, 0) << qPrintable(robot.err);
    // With 6 x 5 tiles per page, the 10 columns need 2 pages across and the 8 rows need 2 pages
    // down, hence 2 x 2 = 4.
    EXPECT_TRUE(robot.out.contains(QStringLiteral("Page count: 2 x 2 = 4")));
    const QByteArray text = test::readAll(code);
    EXPECT_TRUE(text.startsWith("(** Page X1Y0  **)\r\n(***Feeder ID1  "))
        << text.left(80).constData();
    // Page 1 of pages 6 wide holds columns 6..9 of rows 0..4: 20 tiles, 15 lines each.
    EXPECT_EQ(text.count("M202"), 20);
    EXPECT_TRUE(text.contains("g0 X-400.00 Y0.00\r\n"));
    // The printed line count must equal the number of CRLF line ends in the written file.
    EXPECT_TRUE(robot.out.contains(QStringLiteral("Lines: %1").arg(text.count("\r\n"))));

    // Each run holds exactly one bad option and must fail with a single error line; --page 0,0 is
    // added except when --page is the bad option itself, so nothing else is wrong.
    for (const QStringList& bad : {QStringList{QStringLiteral("--robot"), QStringLiteral("4")},
                                   QStringList{QStringLiteral("--feeder"), QStringLiteral("1")},
                                   QStringList{QStringLiteral("--page"), QStringLiteral("-1,0")}}) {
        QStringList args{QStringLiteral("robot"), s_project, QStringLiteral("--out"), code};
        if (bad.first() != QLatin1String("--page"))
            args << QStringLiteral("--page") << QStringLiteral("0,0");
        const CliRun r = cli(args + bad);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(errorLines(r).size(), 1) << qPrintable(r.err);
    }

    const QString plans = dir.file(QStringLiteral("plans"));
    // Four pages in a 2 x 2 layout give four files named by row and column, each drawn at the
    // 2000-pixel --size.
    ASSERT_EQ(cli({QStringLiteral("workplan"), s_project, QStringLiteral("--pages"),
                   QStringLiteral("2x2"), QStringLiteral("--size"), QStringLiteral("2000"),
                   QStringLiteral("--out"), plans})
                  .status,
              0);
    EXPECT_EQ(QDir(plans).entryList(QDir::Files),
              (QStringList{"WorkPlan_Page Y0X0.jpg", "WorkPlan_Page Y0X1.jpg",
                           "WorkPlan_Page Y1X0.jpg", "WorkPlan_Page Y1X1.jpg"}));
    EXPECT_EQ(QImage(QDir(plans).filePath(QStringLiteral("WorkPlan_Page Y1X1.jpg"))).size(),
              QSize(2000, 2000));
    const QString one = dir.file(QStringLiteral("one"));
    // With one --page and --no-fill, exactly one file is written.
    ASSERT_EQ(
        cli({QStringLiteral("workplan"), s_project, QStringLiteral("--page"), QStringLiteral("9,0"),
             QStringLiteral("--no-fill"), QStringLiteral("--out"), one})
            .status,
        0);
    EXPECT_EQ(QDir(one).entryList(QDir::Files),
              QStringList{QStringLiteral("WorkPlan_Page Y0X2.jpg")});
    // --size 3000 with no page choice must end with a non-zero status.
    EXPECT_NE(cli({QStringLiteral("workplan"), s_project, QStringLiteral("--size"),
                   QStringLiteral("3000"), QStringLiteral("--out"), one})
                  .status,
              0);

    const QString cards = dir.file(QStringLiteral("cards"));
    const CliRun c = cli({QStringLiteral("cards"), s_project, QStringLiteral("--out"), cards,
                          QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--color"),
                          QStringLiteral("FF00FF")});
    ASSERT_EQ(c.status, 0) << qPrintable(c.err);
    // The project is opened in process to learn which tiles are used: one card per used tile, each
    // 1800 x 1200 and named after its tile ID.
    auto ctx = engine::MosaicContext::create();
    workflow::OpenProjectData(*ctx, QDir(s_project).filePath(QStringLiteral("Mosaic.Prj")));
    const auto used = usedTiles(*ctx);
    EXPECT_EQ(QDir(cards).entryList(QDir::Files).size(), qsizetype(used.size()));
    EXPECT_EQ(
        QImage(QDir(cards).filePath(QStringLiteral("TileCard %1.jpg").arg(used.begin()->first)))
            .size(),
        QSize(1800, 1200));

    // A folder that does not exist must give a non-zero status and exactly one error line.
    const CliRun missing = cli({QStringLiteral("info"), dir.file(QStringLiteral("nothing"))});
    EXPECT_NE(missing.status, 0);
    EXPECT_EQ(errorLines(missing).size(), 1);
}

// The poster at the library's 100 PPI (45.2 x 36.1 mm) over small paper, and every way the
// command refuses, each before anything is written.
TEST_F(MadeProject, SheetsOnTheCommandLine) {
    const QString pdf = dir.file(QStringLiteral("sheets.pdf"));
    const QStringList base{QStringLiteral("sheets"), s_project, QStringLiteral("--out"), pdf};
    // With 5 mm margins, 50 x 60 mm paper prints 40 x 50 mm; the 45.2 mm width is more than one
    // sheet's 40 mm, and the 36.1 mm height fits in 50, which agrees with the 2 x 1 reported.
    const CliRun made = cli(base + QStringList{QStringLiteral("--paper"), QStringLiteral("50x60mm"),
                                               QStringLiteral("--margin"), QStringLiteral("5"),
                                               QStringLiteral("--overlap"), QStringLiteral("5")});
    ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    EXPECT_EQ(test::lines(made.out),
              QStringList{QStringLiteral("2 sheets (2 x 1) of 50 x 60 mm portrait, poster 45.2 x "
                                         "36.1 mm at 100 PPI")});
    const QByteArray bytes = test::readAll(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_EQ(bytes.count("/MediaBox"), 3); // the map and two sheets
    const CliRun turned = cli(base + QStringList{QStringLiteral("--paper"), QStringLiteral("A4"),
                                                 QStringLiteral("--landscape")});
    ASSERT_EQ(turned.status, 0) << qPrintable(turned.err);
    EXPECT_TRUE(turned.out.startsWith(QStringLiteral("1 sheet (1 x 1) of A4 landscape")));
    // 842 points is A4's long side, so landscape puts it first in the MediaBox.
    EXPECT_TRUE(test::readAll(pdf).contains("/MediaBox [0 0 842"));

    // A known earlier file lets each refusal show that nothing was written over it.
    test::writeAll(pdf, "an earlier export");
    // Each refusal pairs the extra arguments with text that its single error line must contain.
    const struct {
        QStringList args;
        const char* message;
    } refusals[] = {
        {{QStringLiteral("--paper"), QStringLiteral("A5")}, "unknown paper \"A5\""},
        {{}, "sheets needs --paper"},
        {{QStringLiteral("--paper"), QStringLiteral("A4"), QStringLiteral("--overlap"),
          QStringLiteral("wide")},
         "--overlap"},
        {{QStringLiteral("--paper"), QStringLiteral("50x60mm"), QStringLiteral("--margin"),
          QStringLiteral("30")},
         "leave nothing to print"},
        {{QStringLiteral("--paper"), QStringLiteral("50x60mm"), QStringLiteral("--margin"),
          QStringLiteral("5"), QStringLiteral("--overlap"), QStringLiteral("40")},
         "does not fit the printable area"},
        {{QStringLiteral("--paper"), QStringLiteral("50x50mm"), QStringLiteral("--margin"),
          QStringLiteral("24.9"), QStringLiteral("--overlap"), QStringLiteral("0")},
         "at most 1000 are made"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message);
        const CliRun run = cli(base + r.args);
        // Refusals end with status 1 exactly, not just any failure.
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(errorLines(run).size(), 1) << qPrintable(run.err);
        EXPECT_TRUE(errorLines(run).first().contains(QLatin1String(r.message)))
            << qPrintable(run.err);
        EXPECT_EQ(test::readAll(pdf), QByteArray("an earlier export"));
    }
    const CliRun notPdf =
        cli({QStringLiteral("sheets"), s_project, QStringLiteral("--paper"), QStringLiteral("A4"),
             QStringLiteral("--out"), dir.file(QStringLiteral("sheets.jpg"))});
    // An output name not ending in .pdf is refused, and no file is created under that name.
    EXPECT_EQ(notPdf.status, 1);
    EXPECT_TRUE(notPdf.err.contains(QStringLiteral(".pdf"))) << qPrintable(notPdf.err);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("sheets.jpg"))));
}

TEST_F(MadeProject, RenderAgainLeavesSwitchedOffTilesOutAndKeepsTheProject) {
    // Switches off the lowest used tile, turns on use-all with a repeat minimum of 2, and renders
    // again. The switched-off tile must get no uses and every other tile must be placed. The
    // search options, configuration and cropped main picture must come back unchanged.
    auto ctx = openCopy(dir.file(QStringLiteral("copy")));
    auto& cfg = ctx->mproject->cfg;
    const auto before = usedTiles(*ctx);
    const int off = before.begin()->first;
    std::vector<outputs::TCountID> order = outputs::TileCount_Refresh(*ctx, false);
    std::vector<bool> checked(order.size(), true);
    // The tile's ID is used as its position in order, both here and when its count is read back
    // below.
    checked[std::size_t(off)] = false;
    outputs::applyItemEnable(*ctx, order, checked);
    ctx->SearchOpts.UseAll = 1;
    ctx->SearchOpts.RepeatMinOn = 1;
    ctx->SearchOpts.RepeatMin = 2;
    // Snapshots taken before rendering, to show that rendering again leaves these settings as they
    // were.
    const engine::TSearchOpts options = ctx->SearchOpts;
    const engine::TprojectCFG config = cfg;
    const QImage mainImage = ctx->MainImageCrop;

    QImage view;
    outputs::renderProjectAgain(*ctx, view, nullptr);
    EXPECT_EQ(outputs::TileCount_Refresh(*ctx, false)[std::size_t(off)].Count, 0);
    EXPECT_EQ(usedTiles(*ctx).size(), std::size_t(24)); // use-all puts every other tile somewhere
    // The options are compared as raw bytes, so every field must be back exactly as it was.
    EXPECT_EQ(std::memcmp(&ctx->SearchOpts, &options, sizeof options), 0);
    EXPECT_EQ(cfg.RootPath.str(), config.RootPath.str());
    EXPECT_EQ(cfg.Hcc, config.Hcc);
    EXPECT_EQ(cfg.FullWidthF, config.FullWidthF);
    EXPECT_EQ(cfg.PreviewScale, config.PreviewScale);
    EXPECT_EQ(ctx->MainImageCrop, mainImage);
    // The drawing has the mosaic size reported by info, 178 x 142.
    EXPECT_EQ(view.size(), QSize(178, 142));
    EXPECT_TRUE(ctx->mproject->Rendered);
}

// "Render Mosaic" with a tile switched off, as an undo step: undo gives back the project's
// bytes (cells, dithered colours), the switches, the use counts and the drawing exactly; a
// search stopped part-way is put back the same way.
TEST_F(MadeProject, RenderAgainIsOneUndoStepAndACancelledOneChangesNothing) {
    auto ctx = openCopy(dir.file(QStringLiteral("copy")));
    ctx->SearchOpts.Dither = 1;
    ctx->SearchOpts.DitherLevel = 0.5f;
    // The state to compare: the saved project bytes, followed by each library tile's use count and
    // enable flag, e.g. "3,1;" for a tile used three times and switched on.
    const auto state = [&] {
        const auto& lib = *ctx->ProjectTileLib;
        QByteArray b = ctx->mproject->SaveProjectBytes(ctx->SearchOpts);
        for (int i = 0; i < lib.Count; ++i)
            b += QByteArray::number(lib.items[i].usecount) + ',' +
                 QByteArray::number(lib.ItemEnable[i]) + ';';
        return b;
    };
    QImage view;
    // Redraws the final view at the preview scale; it is handed to the edit so that undo and redo
    // also bring the drawing back.
    const auto draw = [&] {
        engine::RenderView(*ctx, engine::kViewFinal, view,
                           engine::Single(ctx->mproject->cfg.PreviewScale), nullptr);
    };
    draw();
    const QByteArray before = state();
    const QImage viewBefore = view;

    const auto switchOff = [&](int tile) {
        std::vector<outputs::TCountID> order = outputs::TileCount_Refresh(*ctx, false);
        std::vector<bool> checked(order.size(), true);
        checked[std::size_t(tile)] = false;
        outputs::applyItemEnable(*ctx, order, checked);
    };
    QUndoStack stack;
    // The edit is made before anything changes so it records the state before; finish records the
    // state after. It is allocated with new because the stack takes ownership on push.
    auto* edit = new tools::MosaicEdit(*ctx, QStringLiteral("Render Mosaic"));
    edit->setDraw(draw);
    switchOff(usedTiles(*ctx).begin()->first);
    outputs::renderProjectAgain(*ctx, view, nullptr);
    edit->finish();
    ASSERT_TRUE(edit->changedAnything());
    const std::size_t kept = edit->storedBytes();
    stack.push(edit);
    const QByteArray after = state();
    const QImage viewAfter = view;
    ASSERT_NE(after, before);
    // Far less than the cells' full records (2664 bytes each, twice).
    const auto& cfg = ctx->mproject->cfg;
    EXPECT_LT(kept, std::size_t(cfg.Hcc) * std::size_t(cfg.Vcc) * 2664);

    stack.undo();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(view, viewBefore);
    stack.redo();
    EXPECT_EQ(state(), after);
    EXPECT_EQ(view, viewAfter);
    // Back to the state before the render, so the cancelled search below starts from the same
    // bytes.
    stack.undo();

    // A search stopped at its third step.
    struct StopAtThird : imaging::Progress {
        int steps = 0;
        void setProgress(int) override {}
        void processEvents() override {
            if (++steps == 3) throw imaging::Cancelled();
        }
    } stop;
    // Not pushed onto a stack; it only records the state before so restoreBefore can put it back
    // after the throw.
    tools::MosaicEdit cancelled(*ctx, QStringLiteral("Render Mosaic"));
    // The highest used tile is switched off this time, a different change from the undone one.
    switchOff(usedTiles(*ctx).rbegin()->first);
    QImage scratch;
    EXPECT_THROW(outputs::renderProjectAgain(*ctx, scratch, &stop), imaging::Cancelled);
    // The stopped search has already changed the project, so restoring it is a real test.
    ASSERT_NE(state(), before);
    cancelled.restoreBefore();
    EXPECT_EQ(state(), before);
}

TEST_F(MadeProject, GuideCardsGoIntoTheProjectFolder) {
    const QString folder = dir.file(QStringLiteral("copy"));
    auto ctx = openCopy(folder);
    auto& p = *ctx->mproject;
    // A tile placed by hand: no use count, yet it is on the mosaic now.
    const auto used = usedTiles(*ctx);
    // Finds the lowest tile ID with no uses.
    int unused = 0;
    while (used.count(unused))
        ++unused;
    // Placed by hand without touching use counts, so the output must count tiles from the cells
    // rather than rely on stored counts.
    p.Cells[0][0].TileID = unused;
    ASSERT_EQ(ctx->ProjectTileLib->items[unused].usecount, 0);
    // No overview picture exists yet; the card output must make one.
    ASSERT_TRUE(ctx->OverviewBitmap.isNull());

    QStringList labels;
    const auto result = outputs::GuideCard_Output(
        *ctx, {}, nullptr, [&](int t, int n) { labels << outputs::guideCardProgressText(t, n); });
    EXPECT_EQ(result.folder, folder + QStringLiteral("/GuideCard"));
    EXPECT_FALSE(ctx->OverviewBitmap.isNull());
    // One progress call for each of the 25 library tiles, not only for the tiles on the mosaic.
    EXPECT_EQ(labels.size(), 25);
    EXPECT_EQ(labels.first(), QStringLiteral("Progress 1/25"));
    EXPECT_EQ(labels.last(), QStringLiteral("Progress 25/25"));
    const auto now = usedTiles(*ctx);
    // Cards are written for exactly the tiles used after the output, which now include the tile
    // placed by hand.
    EXPECT_EQ(result.written.size(), qsizetype(now.size()));
    EXPECT_TRUE(
        QFileInfo::exists(QDir(result.folder).filePath(outputs::guideCardFileName(unused))));
    // The card folder is joined to the project folder with a separator, never glued onto its name.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("GuideCard")));

    // A card that cannot be written stops the run; the cards before it stay whole.
    const int last = now.rbegin()->first;
    // A folder put where the last card goes makes that card's write fail; the first card is
    // removed so the run must write it again before reaching the failure.
    const QString blocked = QDir(result.folder).filePath(outputs::guideCardFileName(last));
    QFile::remove(blocked);
    ASSERT_TRUE(QDir().mkpath(blocked));
    const QString first =
        QDir(result.folder).filePath(outputs::guideCardFileName(now.begin()->first));
    QFile::remove(first);
    EXPECT_THROW(outputs::GuideCard_Output(*ctx, {}, nullptr), outputs::OutputError);
    EXPECT_EQ(QImage(first).size(), QSize(1800, 1200));

    // Unsaved: nothing is written.
    p.cfg.RootPath.set(QString());
    EXPECT_THROW(outputs::GuideCard_Output(*ctx, {}, nullptr), outputs::ProjectNotSavedError);
    p.cfg.RootPath.set(dir.file(QStringLiteral("gone")));
    EXPECT_THROW(outputs::GuideCard_Output(*ctx, {}, nullptr), outputs::ProjectNotSavedError);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("gone"))));
}

// The web page on the command line: written into a new folder and over an earlier page;
// the project's own files, a file and a folder of other files refused before any work,
// the last written into with --force, its files kept.
TEST_F(MadeProject, WebPageOnTheCommandLine) {
    const QString out = dir.file(QStringLiteral("web"));
    // The second run writes over the page from the first, which must also succeed.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const CliRun web = cli({QStringLiteral("web"), s_project, QStringLiteral("--out"), out});
        ASSERT_EQ(web.status, 0) << qPrintable(web.err);
        EXPECT_EQ(test::lines(web.out),
                  (QStringList{QDir(out).filePath(QStringLiteral("index.html")),
                               QStringLiteral("178 x 142 pixels, 9 tiles")}));
        EXPECT_TRUE(web.err.contains(QStringLiteral("writing the web page 100%")));
        EXPECT_TRUE(test::readAll(QDir(out).filePath(QStringLiteral("index.html")))
                        .contains("<title>project</title>"));
        // The picture at this path has the full 178 x 142 mosaic size.
        EXPECT_EQ(QImage(out + QStringLiteral("/mosaic_files/8/0_0.jpg")).size(), QSize(178, 142));
    }

    const QString file = dir.file(QStringLiteral("a file"));
    test::writeAll(file, "x");
    const QString photos = dir.file(QStringLiteral("photos"));
    QDir().mkpath(photos);
    test::writeAll(photos + QStringLiteral("/cat.jpg"), "x");
    const struct {
        QString out;
        QString says;
    } refused[] = {
        {s_project, QStringLiteral("is the project's own folder or one of its tile folders")},
        {s_project + QStringLiteral("/ready"), QStringLiteral("one of its tile folders")},
        {file, QStringLiteral("is a file")},
        {photos, QStringLiteral("holds other files and no earlier web page")},
    };
    // Snapshot of the project folder, to show that no refusal wrote into it.
    const auto projectFiles = QDir(s_project).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const auto& r : refused) {
        SCOPED_TRACE(r.out.toStdString());
        const CliRun web = cli({QStringLiteral("web"), s_project, QStringLiteral("--out"), r.out});
        EXPECT_EQ(web.status, 1);
        ASSERT_EQ(errorLines(web).size(), 1) << qPrintable(web.err);
        EXPECT_TRUE(errorLines(web)[0].contains(r.says)) << qPrintable(web.err);
    }
    EXPECT_EQ(QDir(s_project).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), projectFiles);
    EXPECT_EQ(QDir(photos).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("cat.jpg")});
    // --force does not allow writing into the project's own folder.
    EXPECT_NE(cli({QStringLiteral("web"), s_project, QStringLiteral("--out"), s_project,
                   QStringLiteral("--force")})
                  .status,
              0);

    // --force allows a folder of other files; --quiet leaves nothing on the error stream, and the
    // folder's own file is kept.
    const CliRun forced = cli({QStringLiteral("web"), s_project, QStringLiteral("--out"), photos,
                               QStringLiteral("--force"), QStringLiteral("--quiet")});
    ASSERT_EQ(forced.status, 0) << qPrintable(forced.err);
    EXPECT_TRUE(forced.err.isEmpty());
    EXPECT_EQ(test::readAll(photos + QStringLiteral("/cat.jpg")), QByteArray("x"));
    EXPECT_TRUE(QFileInfo(photos + QStringLiteral("/index.html")).isFile());

    // web without --out fails, as does a project folder that does not exist.
    EXPECT_NE(cli({QStringLiteral("web"), s_project}).status, 0);
    EXPECT_NE(cli({QStringLiteral("web"), dir.file(QStringLiteral("no project")),
                   QStringLiteral("--out"), out})
                  .status,
              0);
}
