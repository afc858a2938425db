// vantorel-cli make and render, run as a user would run them.
#include "../engine/render_fixture.h"
#include "cli_runner.h"
#include "engine/project_model.h"
#include "test_support.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::errorLines;
using vantorel::test::readAll;
using vantorel::test::ScratchDir;

namespace {

// A 25-tile library and a 320 x 240 main picture: left half black, right half white with a
// photo-like band.
struct MakeFixture : ::testing::Test {
    // Each test gets its own scratch folder, and every file the fixture and the tests write lands
    // under it.
    ScratchDir dir;
    QString lib, main;
    void SetUp() override {
        lib = dir.file(QStringLiteral("lib"));
        // The library is written as jpg tiles into the folder "lib", and every make below reads it
        // through --lib.
        auto l = vantorel::tilelib::TTilelib::create();
        vantorel::test::writeTileLibrary(*l, lib, vantorel::test::photoTiles(25, 40), "jpg");
        QImage picture = vantorel::test::syntheticPhoto(4, 320, 240);
        // Columns 0 to 159 of all 240 rows are overwritten with opaque black, which leaves the
        // synthetic photo only in the right half.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 160; ++x)
                picture.setPixel(x, y, 0xFF000000u);
        main = dir.file(QStringLiteral("main.png"));
        // A failed save stops SetUp, so no test runs against a missing main picture.
        ASSERT_TRUE(picture.save(main));
    }
    // These are the shared make arguments: a 10 x 8 grid (80 cells) of 16 x 16 tiles with seed 3,
    // so repeated runs with the same options pick the same tiles; tests swap single values by
    // index after the option name.
    QStringList small() const {
        return {QStringLiteral("--main"),      main,
                QStringLiteral("--lib"),       lib,
                QStringLiteral("--tiles"),     QStringLiteral("10x8"),
                QStringLiteral("--tile-size"), QStringLiteral("16x16"),
                QStringLiteral("--seed"),      QStringLiteral("3")};
    }
};

} // namespace

TEST_F(MakeFixture, MakeThenRenderDrawsTheSamePicture) {
    const QString project = dir.file(QStringLiteral("project"));
    const QString a = dir.file(QStringLiteral("a.png")), b = dir.file(QStringLiteral("b.png"));
    // --project keeps the project folder next to the picture, and --bg-main is passed so the
    // rendered picture depends on the saved main image too.
    const CliRun made = cli(QStringList{QStringLiteral("make")} + small() +
                            QStringList{QStringLiteral("--bg-main"), QStringLiteral("--out"), a,
                                        QStringLiteral("--project"), project});
    ASSERT_EQ(made.status, 0) << qPrintable(made.err);
    // Each phase name must appear in the progress text on standard output; a missing one is
    // reported by name.
    for (const char* phase : {"layout", "sampling", "search", "render", "save"})
        EXPECT_TRUE(made.out.contains(QLatin1String(phase))) << phase;
    // 10 x 8 tiles give 80 cells, so the summary line must start with "cells 80".
    EXPECT_TRUE(made.out.contains(QStringLiteral("cells 80, distinct tiles ")))
        << qPrintable(made.out);
    // These entries must exist in the project folder after make; render below reads them back.
    for (const char* entry :
         {"ready", "imagelib.dat", "mainimage.jpg", "Mosaic.Prj", "MosaicPicture.jpg"})
        EXPECT_TRUE(QFileInfo::exists(QDir(project).filePath(QLatin1String(entry)))) << entry;

    // Render is given the folder itself here; the project file path is tried further down.
    const CliRun rendered = cli({QStringLiteral("render"), project, QStringLiteral("--out"), b});
    ASSERT_EQ(rendered.status, 0) << qPrintable(rendered.err);
    const QImage pa(a), pb(b);
    // The size works out as 10 cells of 16 pixels with 2 pixels between neighbours and none after
    // the last, so 10 * 18 - 2 = 178 wide and 8 * 18 - 2 = 142 tall.
    EXPECT_EQ(pa.size(), QSize(10 * 18 - 2, 8 * 18 - 2));
    // A tolerance of 0 means render must reproduce the make output pixel for pixel.
    EXPECT_EQ(vantorel::test::compareImages(pb, pa, 0, QStringLiteral("make_render")), 0);

    // Another view of the same project, opened through its project file.
    const QString c = dir.file(QStringLiteral("c.bmp"));
    // Pointing render at Mosaic.Prj inside the folder must also work, and --view 20 asks for a
    // different view of the same cells.
    ASSERT_EQ(cli({QStringLiteral("render"), QDir(project).filePath(QStringLiteral("Mosaic.Prj")),
                   QStringLiteral("--out"), c, QStringLiteral("--view"), QStringLiteral("20")})
                  .status,
              0);
    // Both images are converted to ARGB32, so the BMP and the PNG are compared on pixels and not
    // on the format they load in.
    const QImage tileColours = QImage(c).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(tileColours.size(), pa.size());
    // Same size but different pixels shows that --view changed what was drawn.
    EXPECT_NE(tileColours, pa.convertToFormat(QImage::Format_ARGB32));
}

// The cells are sampled from the picture whether or not the cut is kept for a project
// folder, so a seeded make picks the same tiles either way: the sampled colours (view 10)
// and the tile numbers (view 31) come out the same, for a reduced cut and an enlarged one.
TEST_F(MakeFixture, ProjectFolderDoesNotChangeTheCells) {
    for (const char* tileSize : {"16x16", "80x80"})
        for (const char* view : {"10", "31"}) {
            // The trace names the size and view, so a failure shows which of the four runs broke.
            SCOPED_TRACE(std::string(tileSize) + " view " + view);
            const QString tag =
                QStringLiteral("%1-%2").arg(QLatin1String(tileSize), QLatin1String(view));
            // The tag makes file and folder names unique per combination, so no run overwrites
            // another run's output.
            const QString alone = dir.file(QStringLiteral("alone-%1.png").arg(tag));
            const QString kept = dir.file(QStringLiteral("kept-%1.png").arg(tag));
            QStringList args = QStringList{QStringLiteral("make")} + small();
            // The value after --tile-size is replaced in place, so the rest of small() stays the
            // same.
            args[args.indexOf(QStringLiteral("--tile-size")) + 1] = QLatin1String(tileSize);
            args << QStringLiteral("--view") << QLatin1String(view);
            // The first run has no --project folder; the second differs only in adding one.
            const CliRun a = cli(args + QStringList{QStringLiteral("--out"), alone});
            ASSERT_EQ(a.status, 0) << qPrintable(a.err);
            const CliRun b =
                cli(args + QStringList{QStringLiteral("--out"), kept, QStringLiteral("--project"),
                                       dir.file(QStringLiteral("project-%1").arg(tag))});
            ASSERT_EQ(b.status, 0) << qPrintable(b.err);
            EXPECT_EQ(vantorel::test::compareImages(QImage(kept), QImage(alone), 0,
                                                    QStringLiteral("cells_") + tag),
                      0);
            // Only the lines containing "cells " (the cell and distinct tile counts) are compared,
            // because the other progress output may differ.
            EXPECT_EQ(a.out.split(QLatin1Char('\n')).filter(QStringLiteral("cells ")),
                      b.out.split(QLatin1Char('\n')).filter(QStringLiteral("cells ")));
        }
}

// A print planned in inches comes out at its pixel size, with the resolution in every
// format's header, the same picture in each; sizes past a format's limit are refused before
// the search, naming the limit.
TEST_F(MakeFixture, PrintSizesAndResolutionReachEveryFormat) {
    QStringList args = QStringList{QStringLiteral("make")} + small();
    // Tile sizes are read in the chosen unit, so 0.25x0.25 means a quarter inch once --unit inch
    // is given.
    args[args.indexOf(QStringLiteral("--tile-size")) + 1] = QStringLiteral("0.25x0.25");
    // With no gap the picture is exactly tiles times tile size in pixels.
    args << QStringLiteral("--unit") << QStringLiteral("inch") << QStringLiteral("--ppi")
         << QStringLiteral("120") << QStringLiteral("--gap") << QStringLiteral("0x0");
    QImage first;
    for (const char* ext : {"png", "tif", "jpg"}) {
        SCOPED_TRACE(ext);
        const QString out = dir.file(QStringLiteral("print.%1").arg(QLatin1String(ext)));
        const CliRun r = cli(args + QStringList{QStringLiteral("--out"), out});
        ASSERT_EQ(r.status, 0) << qPrintable(r.err);
        const QImage p(out);
        // 10 x 8 tiles of a quarter inch at 120 PPI.
        EXPECT_EQ(p.size(), QSize(300, 240));
        // dotsPerMeter times 0.0254 gives dots per inch, which must be within 0.5 of the requested
        // 120.
        EXPECT_NEAR(p.dotsPerMeterX() * 0.0254, 120, 0.5);
        // The PNG output, the first one made, becomes the reference for the later formats.
        if (first.isNull()) {
            first = p;
        } else if (QLatin1String(ext) != QLatin1String("jpg")) {
            EXPECT_EQ(vantorel::test::compareImages(p, first, 0, QStringLiteral("print")), 0);
        }
    }

    const QString big = dir.file(QStringLiteral("big.jpg"));
    QStringList huge = QStringList{QStringLiteral("make")} + small();
    // 200 tiles of 1.2 inch at 300 PPI is 200 * 360 = 72000 pixels a side, more than the JPEG
    // limit the message names.
    huge[huge.indexOf(QStringLiteral("--tiles")) + 1] = QStringLiteral("200x200");
    huge[huge.indexOf(QStringLiteral("--tile-size")) + 1] = QStringLiteral("1.2x1.2");
    huge << QStringLiteral("--unit") << QStringLiteral("inch") << QStringLiteral("--ppi")
         << QStringLiteral("300") << QStringLiteral("--gap") << QStringLiteral("0x0")
         << QStringLiteral("--out") << big;
    const CliRun refused = cli(huge);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("72000 x 72000 pixels; JPEG stores at most "
                                                    "65500 pixels a side")))
        << qPrintable(refused.err);
    // The refusal comes before any output is written, so no file is left behind.
    EXPECT_FALSE(QFileInfo::exists(big));

    // Each bad value (unit cm, PPI 400) must fail alone with exactly one error line.
    for (const QStringList& bad : {QStringList{QStringLiteral("--unit"), QStringLiteral("cm")},
                                   QStringList{QStringLiteral("--ppi"), QStringLiteral("400")}}) {
        const CliRun r = cli(QStringList{QStringLiteral("make")} + small() + bad +
                             QStringList{QStringLiteral("--out"), dir.file(QStringLiteral("x.jpg"))});
        EXPECT_NE(r.status, 0) << qPrintable(bad.join(QLatin1Char(' ')));
        EXPECT_EQ(errorLines(r).size(), 1) << qPrintable(r.err);
    }
}

TEST_F(MakeFixture, OptionsReachTheMosaic) {
    const QString out = dir.file(QStringLiteral("g.png"));
    // Red grout in wide gaps; sampled colours of the left (black) half only.
    const CliRun r =
        cli(QStringList{QStringLiteral("make")} + small() +
            QStringList{QStringLiteral("--gap"), QStringLiteral("6x6"), QStringLiteral("--grout"),
                        QStringLiteral("FF0000"), QStringLiteral("--out"), out});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QImage g(out);
    // With a 6-pixel gap the first cell covers x 0 to 15 and the gap covers 16 to 21, so x 18 lies
    // in the grout; only the RGB bits are compared.
    EXPECT_EQ(g.pixel(18, 5) & 0xFFFFFFu, 0xFF0000u); // gap right of the first cell

    const QString left = dir.file(QStringLiteral("left.png"));
    // The crop covers exactly the black left half, and view 10 draws the sampled cell colours
    // instead of tiles.
    const CliRun c = cli(QStringList{QStringLiteral("make")} + small() +
                         QStringList{QStringLiteral("--crop"), QStringLiteral("0,0,160,240"),
                                     QStringLiteral("--view"), QStringLiteral("10"),
                                     QStringLiteral("--out"), left});
    ASSERT_EQ(c.status, 0) << qPrintable(c.err);
    const QImage v(left);
    // The crop was shrunk to the mosaic's aspect inside the black half: every cell is black.
    for (const auto& [x, y] : {std::pair{8, 8}, {170, 130}, {90, 60}})
        EXPECT_EQ(v.pixel(x, y) & 0xFFFFFFu, 0u) << x << "," << y;
}

TEST_F(MakeFixture, BadInputFailsWithOneErrorLineAndKeepsTheEarlierPicture) {
    const QString out = dir.file(QStringLiteral("keep.png"));
    // An 8 x 8 solid image is saved first so each failing run can be checked for leaving it
    // untouched.
    ASSERT_TRUE(vantorel::test::solidImage(8, 8, 0x123456).save(out));
    const QByteArray before = readAll(out);

    // This folder exists but has no imagelib.dat in it.
    const QString noLib = dir.file(QStringLiteral("nolib"));
    QDir().mkpath(noLib);
    const QString emptyLib = dir.file(QStringLiteral("empty"));
    {
        auto l = vantorel::tilelib::TTilelib::create();
        // A library written with no tiles, for the empty-library case.
        vantorel::test::writeTileLibrary(*l, emptyLib, {});
    }
    const QString damaged = dir.file(QStringLiteral("damaged"));
    {
        // A good make creates a project folder that is then damaged on disk.
        const CliRun ok =
            cli(QStringList{QStringLiteral("make")} + small() +
                QStringList{QStringLiteral("--out"), dir.file(QStringLiteral("d.jpg")),
                            QStringLiteral("--project"), damaged});
        ASSERT_EQ(ok.status, 0) << qPrintable(ok.err);
        QFile prj(QDir(damaged).filePath(QStringLiteral("Mosaic.Prj")));
        ASSERT_TRUE(prj.open(QIODevice::ReadWrite));
        // The four bytes at offset 260 are overwritten in host byte order.
        prj.seek(260); // Vcc
        // A value of 5000 is written there so the later render of this folder must fail.
        const qint32 rows = 5000;
        prj.write(reinterpret_cast<const char*>(&rows), 4);
    }

    struct Case {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"main and sample",
         {QStringLiteral("--main"), main, QStringLiteral("--sample"), QStringLiteral("1"),
          QStringLiteral("--lib"), lib},
         "--sample"},
        {"missing main",
         {QStringLiteral("--main"), dir.file(QStringLiteral("nope.jpg")), QStringLiteral("--lib"),
          lib},
         "does not exist"},
        {"no imagelib.dat",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), noLib},
         "imagelib.dat"},
        {"empty library",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), emptyLib},
         "empty"},
        {"few tiles",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), lib, QStringLiteral("--tiles"),
          QStringLiteral("4x10")},
         "5..200"},
        {"many tiles",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), lib, QStringLiteral("--tiles"),
          QStringLiteral("10x201")},
         "5..200"},
        {"colour adjust",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), lib,
          QStringLiteral("--color-adjust"), QStringLiteral("0.9")},
         "0.01..0.5"},
        {"view",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), lib, QStringLiteral("--view"),
          QStringLiteral("7")},
         "--view"},
        {"crop outside",
         {QStringLiteral("--main"), main, QStringLiteral("--lib"), lib, QStringLiteral("--crop"),
          QStringLiteral("0,0,400,100")},
         "inside"},
    };
    // Every case writes to the same --out path, so a failure that still touched the file would
    // show up in the byte comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun r = cli(QStringList{QStringLiteral("make")} + c.args +
                             QStringList{QStringLiteral("--out"), out});
        EXPECT_NE(r.status, 0);
        const QStringList errors = errorLines(r);
        // ASSERT stops this case if there is not exactly one error line, because errors[0] is read
        // next.
        ASSERT_EQ(errors.size(), 1) << qPrintable(r.err);
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.says))) << qPrintable(errors[0]);
        // The earlier picture must still be there byte for byte after each failed run.
        EXPECT_EQ(readAll(out), before);
    }
    // Rendering the damaged project must also fail cleanly with one error and leave the output
    // file alone.
    const CliRun r = cli({QStringLiteral("render"), damaged, QStringLiteral("--out"), out});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(errorLines(r).size(), 1) << qPrintable(r.err);
    EXPECT_EQ(readAll(out), before);
}

TEST_F(MakeFixture, EveryOptionLandsInTheSavedProject) {
    const QString project = dir.file(QStringLiteral("all"));
    // Every make option is set to a value other than the one small() would give, so each check
    // below shows that the option reached the saved project.
    const CliRun r = cli({QStringLiteral("make"),
                          QStringLiteral("--main"),
                          main,
                          QStringLiteral("--lib"),
                          lib,
                          QStringLiteral("--out"),
                          dir.file(QStringLiteral("all.tif")),
                          QStringLiteral("--project"),
                          project,
                          QStringLiteral("--tiles"),
                          QStringLiteral("9x7"),
                          QStringLiteral("--tile-size"),
                          QStringLiteral("16x12"),
                          QStringLiteral("--gap"),
                          QStringLiteral("3x1"),
                          QStringLiteral("--enhance"),
                          QStringLiteral("1.5"),
                          QStringLiteral("--seed"),
                          QStringLiteral("9"),
                          QStringLiteral("--scanline"),
                          QStringLiteral("--rgb-match"),
                          QStringLiteral("--no-dither"),
                          QStringLiteral("--dither-level"),
                          QStringLiteral("50"),
                          QStringLiteral("--random-level"),
                          QStringLiteral("5"),
                          QStringLiteral("--weight-light"),
                          QStringLiteral("1"),
                          QStringLiteral("--weight-color"),
                          QStringLiteral("2"),
                          QStringLiteral("--use-all"),
                          QStringLiteral("--repeat-min"),
                          QStringLiteral("2"),
                          QStringLiteral("--repeat-max"),
                          QStringLiteral("off"),
                          QStringLiteral("--repeat-radius"),
                          QStringLiteral("off"),
                          QStringLiteral("--bg-main"),
                          QStringLiteral("--grout"),
                          QStringLiteral("00FF00"),
                          QStringLiteral("--color-adjust"),
                          QStringLiteral("0.2"),
                          QStringLiteral("--alpha-blend"),
                          QStringLiteral("0.1"),
                          QStringLiteral("--view"),
                          QStringLiteral("20")});
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    EXPECT_FALSE(QImage(dir.file(QStringLiteral("all.tif"))).isNull());

    // Loading the project file fills both the project config and the search options o from disk.
    auto p = vantorel::engine::TMosaicProject::create();
    vantorel::engine::TSearchOpts o{};
    p->LoadProject(QDir(project).filePath(QStringLiteral("Mosaic.Prj")), o);
    EXPECT_EQ(p->cfg.Hcc, 9);
    EXPECT_EQ(p->cfg.Vcc, 7);
    EXPECT_DOUBLE_EQ(p->cfg.CellWdf, 16);
    EXPECT_DOUBLE_EQ(p->cfg.CellHtf, 12);
    EXPECT_DOUBLE_EQ(p->cfg.CellgapwdF, 3);
    EXPECT_DOUBLE_EQ(p->cfg.CellgaphtF, 1);
    EXPECT_DOUBLE_EQ(p->cfg.SrcColorEnhance, 1.5);
    // RootPath is stored as the absolute path of the project folder, even if a relative one was
    // given.
    EXPECT_EQ(p->cfg.RootPath.str(), QDir(project).absolutePath());
    EXPECT_TRUE(o.SearchScanline && o.RGBMatch && o.UseAll && o.RepeatMinOn && o.BgMain);
    EXPECT_FALSE(o.Dither || o.RepeatMaxOn || o.RepeatRadiusOn);
    // --dither-level 50 is stored as the fraction 0.5.
    EXPECT_FLOAT_EQ(o.DitherLevel, 0.5f);
    EXPECT_EQ(o.RandomLevel, 5);
    EXPECT_FLOAT_EQ(o.WeightL, 1.0f);
    EXPECT_FLOAT_EQ(o.WeightC, 2.0f);
    // The grout is given as RRGGBB and stored with an opaque alpha byte, so 00FF00 becomes
    // 0xFF00FF00.
    EXPECT_EQ(o.GroutColor, 0xFF00FF00u);
    EXPECT_DOUBLE_EQ(o.ColorAdjust, 0.2);
    EXPECT_DOUBLE_EQ(o.AlphaBlend, 0.1);
}

// Without --main and --lib a newcomer's run takes an embedded sample picture and the
// sample library, installed on first use; stock patterns are found by name.
TEST(MakeDefaults, SampleContentWhenNoImageOrLibraryIsGiven) {
    // The scratch folder is passed to cli as the home directory, so installing the sample library
    // writes only under it.
    ScratchDir home;
    const QString out = home.file(QStringLiteral("sample.png"));
    const QStringList small = {QStringLiteral("--tiles"),     QStringLiteral("12x9"),
                               QStringLiteral("--tile-size"), QStringLiteral("20x20"),
                               QStringLiteral("--seed"),      QStringLiteral("1"),
                               QStringLiteral("--out"),       out};
    const CliRun r =
        cli(QStringList{QStringLiteral("make"), QStringLiteral("--sample"), QStringLiteral("2"),
                        QStringLiteral("--pattern"), QStringLiteral("60_hexagon")} +
                small,
            home.path());
    ASSERT_EQ(r.status, 0) << qPrintable(r.err);
    const QImage picture(out);
    ASSERT_FALSE(picture.isNull());
    // 12 columns of 20-pixel tiles must give a picture wider than 12 * 19 = 228 pixels.
    EXPECT_GT(picture.width(), 12 * 19);
    // The first run installs the sample library at this path under the given home.
    const QString library =
        home.file(QStringLiteral("Documents/Vantorel_S/Tilelibs/DefaultSample"));
    EXPECT_TRUE(vantorel::tilelib::IsTileLibFolder(library));
    EXPECT_TRUE(r.out.contains(QLatin1String("distinct tiles"))) << qPrintable(r.out);

    struct Case {
        const char* name;
        QStringList args;
        const char* says;
    } cases[] = {
        {"unknown stock pattern",
         {QStringLiteral("--pattern"), QStringLiteral("99_none")},
         "stock pattern"},
        {"sample out of range", {QStringLiteral("--sample"), QStringLiteral("4")}, "1, 2 or 3"},
    };
    // Each bad run reuses the same home and arguments and must fail with a single error naming the
    // problem.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun bad = cli(QStringList{QStringLiteral("make")} + c.args + small, home.path());
        EXPECT_NE(bad.status, 0);
        const QStringList errors = errorLines(bad);
        ASSERT_EQ(errors.size(), 1) << qPrintable(bad.err);
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.says))) << qPrintable(errors[0]);
    }
}
