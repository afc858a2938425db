// vantorel-cli pick, pen and grout on a saved project, run as a user would run them.
#include "../engine/render_fixture.h"
#include "cli_runner.h"
#include "engine/mosaic_context.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::lines;
using vantorel::test::readAll;
using vantorel::test::ScratchDir;

namespace {

// A 10 x 8 mosaic of a 25-tile library saved as a project folder.
struct ToolCli : ::testing::Test {
    // Each test gets a fresh scratch folder and a fresh project made from the same seeded make.
    ScratchDir dir;
    QString project, prj;
    void SetUp() override {
        const QString lib = dir.file(QStringLiteral("lib"));
        auto l = vantorel::tilelib::TTilelib::create();
        vantorel::test::writeTileLibrary(*l, lib, vantorel::test::photoTiles(25, 40), "jpg");
        const QString main = dir.file(QStringLiteral("main.png"));
        ASSERT_TRUE(vantorel::test::syntheticPhoto(4, 320, 240).save(main));
        project = dir.file(QStringLiteral("project"));
        prj = QDir(project).filePath(QStringLiteral("Mosaic.Prj"));
        // The project is made with seed 3 on a 10 x 8 grid, so the pen tests below can address
        // cells from column 0 to 9 and row 0 to 7.
        const CliRun made = cli({QStringLiteral("make"), QStringLiteral("--main"), main,
                                 QStringLiteral("--lib"), lib, QStringLiteral("--tiles"),
                                 QStringLiteral("10x8"), QStringLiteral("--tile-size"),
                                 QStringLiteral("16x16"), QStringLiteral("--seed"), QStringLiteral("3"),
                                 QStringLiteral("--out"), dir.file(QStringLiteral("made.png")),
                                 QStringLiteral("--project"), project});
        ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    }
    // A new context reads the saved project and its search options from disk, so tests check what
    // a command wrote and not what it kept in memory.
    std::unique_ptr<vantorel::engine::MosaicContext> load() const {
        auto ctx = vantorel::engine::MosaicContext::create();
        ctx->mproject->LoadProject(prj, ctx->SearchOpts);
        return ctx;
    }
    // Unlike the make tests that set a home folder, these commands run with cli's default
    // environment.
    CliRun run(QStringList args) const { return cli(args); }
};

} // namespace

TEST_F(ToolCli, PickListsTheRankedCandidatesAndPutsOneIn) {
    // Cell "4,3" is column 4, row 3; --list prints the candidates without changing anything.
    const CliRun listed = run({QStringLiteral("pick"), project, QStringLiteral("--cell"),
                               QStringLiteral("4,3"), QStringLiteral("--list")});
    ASSERT_EQ(listed.status, 0) << qPrintable(listed.err);
    // The output is a "Current Diff=" line, a column header, then one "rank tile rotation diff"
    // row per candidate, with rank 0 on out[2] and rank 1 on out[3].
    const QStringList out = lines(listed.out);
    ASSERT_GE(out.size(), 4);
    EXPECT_TRUE(out[0].startsWith(QStringLiteral("Current Diff= "))) << qPrintable(out[0]);
    EXPECT_EQ(out[1], QStringLiteral("candidate tile rotation diff"));
    const QStringList second = out[3].split(QLatin1Char(' '));
    ASSERT_EQ(second.size(), 4);
    EXPECT_EQ(second[0], QStringLiteral("1"));
    // The diff column of rank 0 must not exceed that of rank 1, so the candidates are sorted by
    // ascending diff.
    EXPECT_LE(out[2].split(QLatin1Char(' '))[3].toInt(), second[3].toInt()); // ascending

    // The saved picture is read before the pick so the rewrite can be detected.
    const QByteArray picture = readAll(QDir(project).filePath(QStringLiteral("MosaicPicture.jpg")));
    const QString shot = dir.file(QStringLiteral("pick.png"));
    const CliRun picked = run({QStringLiteral("pick"), project, QStringLiteral("--cell"),
                               QStringLiteral("4,3"), QStringLiteral("--candidate"),
                               QStringLiteral("1"), QStringLiteral("--out"), shot});
    ASSERT_EQ(picked.status, 0) << qPrintable(picked.err);
    // Cells are indexed [row][column], so cell 4,3 is Cells[3][4], and it must now hold the tile
    // from the rank 1 row.
    EXPECT_EQ(load()->mproject->Cells[3][4].TileID, second[1].toInt());
    EXPECT_FALSE(QImage(shot).isNull());
    // Picking a candidate also redraws and saves MosaicPicture.jpg.
    EXPECT_NE(readAll(QDir(project).filePath(QStringLiteral("MosaicPicture.jpg"))), picture);
}

TEST_F(ToolCli, PenPaintsTheCellsOrNothingAtAll) {
    // Cells are given as column,row pairs separated by semicolons; 9,7 is the last cell of the 10
    // x 8 grid.
    const CliRun r = run({QStringLiteral("pen"), project, QStringLiteral("--tile"), QStringLiteral("7"),
                          QStringLiteral("--cells"), QStringLiteral("0,0;1,0;9,7")});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    auto ctx = load();
    for (auto [c, row] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{9, 7}})
        EXPECT_EQ(ctx->mproject->Cells[row][c].TileID, 7) << c << "," << row;
    // The count is printed in the summary, with "cells" in the plural for three and "cell" in the
    // singular for one below.
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("painted 3 cells with tile 7"));
    const CliRun one = run({QStringLiteral("pen"), project, QStringLiteral("--tile"),
                            QStringLiteral("6"), QStringLiteral("--cells"), QStringLiteral("5,5")});
    ASSERT_EQ(one.status, 0) << qPrintable(one.err);
    EXPECT_EQ(one.out.trimmed(), QStringLiteral("painted 1 cell with tile 6"));

    // The project file is read once here; after each failed pen it must still be byte for byte the
    // same.
    const QByteArray before = readAll(prj);
    const struct {
        QStringList args;
        const char* error;
    } bad[] = {
        {{QStringLiteral("--tile"), QStringLiteral("25"), QStringLiteral("--cells"), QStringLiteral("2,2")},
         "library has tiles 0 to 24"},
        {{QStringLiteral("--tile"), QStringLiteral("-1"), QStringLiteral("--cells"), QStringLiteral("2,2")},
         "library has tiles 0 to 24"},
        {{QStringLiteral("--tile"), QStringLiteral("3"), QStringLiteral("--cells"), QStringLiteral("2,2;10,0")},
         "no cell 10,0"},
        {{QStringLiteral("--tile"), QStringLiteral("3"), QStringLiteral("--cells"), QStringLiteral("2;2")},
         "is not a cell"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(qPrintable(b.args.join(QLatin1Char(' '))));
        const CliRun e = run(QStringList{QStringLiteral("pen"), project} + b.args);
        EXPECT_NE(e.status, 0);
        EXPECT_TRUE(e.err.contains(QLatin1String(b.error))) << qPrintable(e.err);
        EXPECT_EQ(readAll(prj), before);
    }
}

TEST_F(ToolCli, GroutSetsTheColourAndLeavesTheMainImageBackground) {
    const QString shot = dir.file(QStringLiteral("grout.png"));
    // The colour is accepted with a leading # and, below, as lowercase hex without one.
    const CliRun r = run({QStringLiteral("grout"), project, QStringLiteral("#FF0000"),
                          QStringLiteral("--out"), shot});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains(QStringLiteral("R255 G0 B0")));
    auto ctx = load();
    // The colour is stored with an opaque alpha byte, and BgMain must come out false after grout.
    EXPECT_EQ(ctx->SearchOpts.GroutColor, 0xFFFF0000u);
    EXPECT_FALSE(ctx->SearchOpts.BgMain);
    // Where a blue grout changes the picture, the red one showed pure red.
    const QString blueShot = dir.file(QStringLiteral("blue.png"));
    ASSERT_EQ(run({QStringLiteral("grout"), project, QStringLiteral("0000ff"), QStringLiteral("--out"),
                   blueShot}).status, 0);
    const QImage red(shot), blue(blueShot);
    ASSERT_EQ(red.size(), blue.size());
    int grout = 0;
    // Counts pixels that are pure red in the red shot and pure blue in the blue shot, which are
    // the grout pixels; more than 100 shows the grout is visible.
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            if (red.pixel(x, y) != blue.pixel(x, y) && red.pixel(x, y) == 0xFFFF0000u &&
                blue.pixel(x, y) == 0xFF0000FFu)
                ++grout;
    EXPECT_GT(grout, 100);

    const QByteArray before = readAll(prj);
    // A colour name, five or seven digits, and non-hex digits are all refused without changing the
    // project file.
    for (const char* colour : {"red", "12345", "1234567", "GG0000"}) {
        SCOPED_TRACE(colour);
        const CliRun e = run({QStringLiteral("grout"), project, QString::fromLatin1(colour)});
        EXPECT_NE(e.status, 0);
        EXPECT_EQ(readAll(prj), before);
    }
}
