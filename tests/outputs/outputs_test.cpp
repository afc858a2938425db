// The build outputs on small hand-built projects: exact texts, page arithmetic, files.
#include "../engine/render_fixture.h"
#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/image_func.h"
#include "outputs/deep_zoom.h"
#include "outputs/guide_cards.h"
#include "outputs/output_text.h"
#include "outputs/print_sheets.h"
#include "outputs/project_info.h"
#include "outputs/robot_code.h"
#include "outputs/tile_statistics.h"
#include "outputs/work_plan.h"
#include "imaging/cancellation.h"
#include "imaging/program_random.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QBuffer>
#include <QFileInfo>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QDirIterator>
#include <QPainter>
#include <map>
#include <random>
#include <gtest/gtest.h>
#include <limits>
#include <zip.h>

using namespace vantorel;
using namespace vantorel::outputs;
using vantorel::test::ScratchDir;

namespace {

// A grid of columns x rows cells of 10 x 10 units with gaps of 2 (cell (c, r) centred at
// 12c + 5, 12r + 5), every cell empty, and a library of `tiles` slots without files.
struct SmallProject {
    // Declared before p and lib, so it is constructed first and both references below bind to the
    // project and tile library it owns.
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    engine::TMosaicProject& p = *ctx->mproject;
    tilelib::TTilelib& lib = *ctx->ProjectTileLib;
    // Lays out a grid of 10-unit cells with 2-unit gaps, then sets every cell to -1, so only cells
    // later given an ID through tiles() hold a tile.
    SmallProject(int columns, int rows, int tiles) {
        test::layoutGridProject(*ctx, columns, rows, 10, 2);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                p.Cells[r][c].TileID = -1;
        // Only the first `tiles` library slots get a file name and are enabled. Count is what the
        // outputs read as the number of tiles and feeders.
        lib.Count = tiles;
        for (int t = 0; t < tiles; ++t) {
            lib.items[t].FileName.set(QStringLiteral("t%1.jpg").arg(t));
            lib.ItemEnable[t] = 1;
        }
        // Export paths are built from this root plus "/ready/" and the file name; the CSV test
        // expects "/lib/ready/t1.jpg" for tile 1.
        lib.cfg.Rootpath.set(QStringLiteral("/lib"));
        // This unit string is the suffix of the size texts, as in "Mosaic size: 274,00 x
        // 82,00pixel".
        p.SizeUnitStr.set(QStringLiteral("pixel"));
    }
    // Fills one row from column 0 rightwards, one ID per cell. Cells past the end of the list keep
    // their earlier IDs, which is -1 from the constructor.
    void tiles(int row, std::initializer_list<int> ids) {
        int c = 0;
        for (int id : ids)
            p.Cells[row][c++].TileID = id;
    }
};

// Looks up the feeder's header line and returns the lines after it, up to but not including the
// next "(***Tile count:" line. For feeder 1 of the one-page test that is two tiles of 15 lines
// each.
QStringList robotBlockOf(const QStringList& lines, int feeder) {
    const int from = int(lines.indexOf(
        QStringLiteral("(***Feeder ID%1  ===================================***)").arg(feeder)));
    int to = from + 1;
    while (to < lines.size() && !lines[to].startsWith(QLatin1String("(***Tile count:")))
        ++to;
    return lines.mid(from + 1, to - from - 1);
}

// Each placed tile is a pick move, these six lines, a place move, the six kPlace lines and an
// empty line: 1 + 6 + 1 + 6 + 1 = 15 lines per tile. The pallet-change test relies on this count.
const QStringList kPick{"M201", "G4P 500", "M202", "G4P 500", "M101", "G4P 500"};
const QStringList kPlace{"M201", "G4P 500", "M102", "G4P 500", "M101", "G4P 500"};

// Builds the 15 lines of one tile from its pick and place moves, in the order the robot output
// writes them.
QStringList tileLines(const QString& pick, const QString& place) {
    return QStringList{pick} + kPick + QStringList{place} + kPlace + QStringList{QString()};
}

// Reads one entry of a zip archive with libzip. Any failure returns an empty array: the archive
// does not open, the entry is missing, or fewer bytes are read than the stat reported.
QByteArray zipEntry(const QString& archive, const char* name) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!z) return {};
    QByteArray data;
    zip_stat_t st;
    if (zip_stat(z, name, 0, &st) == 0) {
        if (zip_file_t* f = zip_fopen(z, name, 0)) {
            // The buffer is sized from the size that zip_stat reported, so one zip_fread of that
            // many bytes fills it exactly.
            data.resize(qsizetype(st.size));
            if (zip_fread(f, data.data(), st.size) != zip_int64_t(st.size)) data.clear();
            zip_fclose(f);
        }
    }
    zip_close(z);
    return data;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Robot code

TEST(RobotCode, OnePageByteForByte) {
    // A 3 x 2 grid with 3 tiles. A 2 x 2 page at (0, 0) covers columns 0-1 and rows 0-1, so cell
    // (0, 2) holding tile 0 is not on it.
    SmallProject w(3, 2, 3);
    w.tiles(0, {0, 1, 0});
    w.tiles(1, {2, 0, -1});
    // Each tile ID gets a feeder numbered ID + 1. Place moves are X = 12c - 400 and Y = 12r: cell
    // (1, 1) gives X-388.00 Y12.00. Consecutive pallet slots step 20 in X.
    const QStringList lines = robotSinglePage(*w.ctx, 2, 2, 0, 0);
    QStringList expected{QStringLiteral("(** Page X0Y0  **)"),
                         QStringLiteral("(***Feeder ID1  ===================================***)")};
    // Feeder 1: column 0 top down, then column 1; the second tile from pallet slot 1.
    expected << tileLines("g0 X0.00 Y0.00", "g0 X-400.00 Y0.00")
             << tileLines("g0 X20.00 Y0.00", "g0 X-388.00 Y12.00") << "(***Tile count: 2  ***)"
             << ""
             << ""
             << "(***Feeder ID2  ===================================***)"
             << tileLines("g0 X0.00 Y300.00", "g0 X-388.00 Y0.00") << "(***Tile count: 1  ***)"
             << ""
             << ""
             << "(***Feeder ID3  ===================================***)"
             << tileLines("g0 X0.00 Y0.00", "g0 X-400.00 Y12.00") << "(***Tile count: 1  ***)"
             << ""
             << ""
             << "(***Finished, return to zero pos ----------------------------------***)"
             << "g0 X0.00 Y0.00";
    // Tile 0 sits at (0, 0) and (1, 1) on this page, hence "Tile count: 2"; tiles 1 and 2 have one
    // cell each.
    EXPECT_EQ(lines, expected);

    // The file form ends every line with CRLF, the last line included.
    const QByteArray file = robotCodeFileBytes(lines);
    EXPECT_TRUE(file.startsWith("(** Page X0Y0  **)\r\n(***Feeder ID1  ====="));
    EXPECT_TRUE(file.endsWith("***)\r\ng0 X0.00 Y0.00\r\n"));
    // The two counts are equal, so every line break is CRLF and there is no bare LF. Both equal
    // the line count, so the last line is terminated too.
    EXPECT_EQ(file.count("\r\n"), lines.size());
    EXPECT_EQ(file.count('\n'), lines.size());
}

// Two library tiles, hence two feeder blocks on every page, even on pages that have no cells.
TEST(RobotCode, EmptyPagesAndEmptyLibrary) {
    SmallProject w(3, 2, 2);
    w.tiles(0, {0, 1, 0});
    const QStringList closing{
        QStringLiteral("(***Finished, return to zero pos ----------------------------------***)"),
        QStringLiteral("g0 X0.00 Y0.00")};
    // Page X5Y1 with 2-column pages starts at column 10 of a 3-column mosaic. Every feeder block
    // is then a header, "Tile count: 0" and two empty lines, followed by the closing lines.
    QStringList emptyPage{QStringLiteral("(** Page X5Y1  **)")};
    for (int n = 1; n <= 2; ++n)
        emptyPage
            << QStringLiteral("(***Feeder ID%1  ===================================***)").arg(n)
            << QStringLiteral("(***Tile count: 0  ***)") << QString() << QString();
    emptyPage << closing;
    // A page beyond the mosaic, even at indices whose products overflow 32 bits.
    EXPECT_EQ(robotSinglePage(*w.ctx, 2, 2, 5, 1), emptyPage);
    // 100000 x 1000000 is about 1e11, past the 32-bit range. The page still comes out empty and
    // the same length, with no wrapped index reaching real cells.
    EXPECT_EQ(robotSinglePage(*w.ctx, 100000, 100000, 1000000, 0).size(), emptyPage.size());
    // A negative page index is refused with OutputError instead of giving an empty page.
    EXPECT_THROW(robotSinglePage(*w.ctx, 2, 2, -1, 0), OutputError);

    // With no library tiles there are no feeders at all: only the page header and the
    // return-to-zero lines are left.
    w.lib.Count = 0;
    EXPECT_EQ(robotSinglePage(*w.ctx, 2, 2, 0, 0),
              QStringList{QStringLiteral("(** Page X0Y0  **)")} + closing);
}

TEST(RobotCode, PalletChangeAndFeedersBeyondTheTable) {
    // 9 x 10 = 90 cells, all tile 0 except the last cell, which holds tile 5. Feeder 1 therefore
    // places 89 tiles, more than one pallet holds.
    SmallProject w(9, 10, 6);
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 9; ++c)
            w.p.Cells[r][c].TileID = 0;
    w.p.Cells[9][8].TileID = 5;
    // One page covers the whole mosaic, so every cell is in the output.
    const QStringList lines = robotSinglePage(*w.ctx, 9, 10, 0, 0);
    const QStringList feeder1 = robotBlockOf(lines, 1);
    QStringList picks;
    // A pick move is a "g0" line that starts the block, follows a tile's empty line, or follows
    // the pallet-change marker. Place moves follow the kPick lines and are not collected.
    for (int i = 0; i < feeder1.size(); ++i)
        if (feeder1[i].startsWith(QLatin1String("g0 ")) &&
            (i == 0 || feeder1[i - 1].isEmpty() ||
             feeder1[i - 1].startsWith(QLatin1String("(***change"))))
            picks << feeder1[i];
    ASSERT_EQ(picks.size(), 89);
    // Eight slots per pallet row, 20 apart: slot 8 starts row 1 at Y20. Slot 79 is row 9, column
    // 7: X 7 x 20 = 140, Y 9 x 20 = 180. So a pallet holds 80 tiles.
    EXPECT_EQ(picks[8], QStringLiteral("g0 X0.00 Y20.00"));     // slot 8: second pallet row
    EXPECT_EQ(picks[79], QStringLiteral("g0 X140.00 Y180.00")); // the last slot
    EXPECT_EQ(picks[80], QStringLiteral("g0 X0.00 Y0.00"));     // a fresh pallet
    EXPECT_EQ(feeder1.count(
                  QStringLiteral("(***change new panel! ----------------------------------***)")),
              1);
    const int change = int(feeder1.indexOf(
        QStringLiteral("(***change new panel! ----------------------------------***)")));
    // 80 tiles x 15 lines = 1200: the change marker comes at index 1200 of the block, just before
    // tile 81's pick from slot 0.
    EXPECT_EQ(change, 80 * 15); // right after the 80th tile's empty line
    EXPECT_TRUE(lines.contains(QStringLiteral("(***Tile count: 89  ***)")));
    // Feeder 6 continues the table by its own pitch: 5 x 300 beyond feeder 1.
    EXPECT_EQ(robotBlockOf(lines, 6).first(), QStringLiteral("g0 X0.00 Y1500.00"));
    // Index 7 of the block is the place move of tile 5's only cell (9, 8): X = 12 x 8 - 400 =
    // -304, Y = 12 x 9 = 108.
    EXPECT_EQ(robotBlockOf(lines, 6)[7], QStringLiteral("g0 X-304.00 Y108.00"));
}

TEST(RobotCode, InfoLabelsAndMachineNumbersWhateverTheLocale) {
    // 23 x 7 cells of 10 with gaps of 2: 23 x 12 - 2 = 274 by 7 x 12 - 2 = 82 units.
    SmallProject w(23, 7, 1);
    // With the German default locale, the info labels use a decimal comma while the robot moves
    // keep a dot.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // A page width of 10.9 cells gives pageWidth 10. Pages are ceil(23 / 10) = 3 across and ceil(7
    // / 5) = 2 down, 6 in all.
    const RobotInfo info = Robot_UpdateInfo(w.p, 10.9, 5);
    EXPECT_EQ(info.hcc, QStringLiteral("Horizontal Tile Count :23"));
    EXPECT_EQ(info.vcc, QStringLiteral("Vertical Tile Count :7"));
    EXPECT_EQ(info.msize, QStringLiteral("Mosaic size: 274,00 x 82,00pixel"));
    EXPECT_EQ(info.pagecount, QStringLiteral("Page count: 3 x 2 = 6"));
    EXPECT_EQ(info.pageWidth, 10);
    w.p.Cells[0][0].TileID = 0;
    w.p.Cells[0][1].TileID = 0;
    // The second cell's place move still reads X-388.00, with a dot, under the German default
    // locale.
    EXPECT_TRUE(robotSinglePage(*w.ctx, 10, 5, 0, 0).contains(QStringLiteral("g0 X-388.00 Y0.00")));
    // The default locale is reset here so that later tests in the same process format with the C
    // locale.
    QLocale::setDefault(QLocale::c());
    // A page width of 0.5 cells is refused with OutputError.
    EXPECT_THROW(Robot_UpdateInfo(w.p, 0.5, 5), OutputError);
    EXPECT_EQ(robotProposedFileName(2, 3), QStringLiteral("Robot_X2Y3"));
    EXPECT_EQ(robotTypeItems().size(), 3);
    EXPECT_EQ(feederTypeItems()[0], QStringLiteral("Standard Pallet 100- C2020 T1616   "));
}

// ---------------------------------------------------------------------------------------
// Project information

TEST(ProjectInfo, TheExampleProject) {
    // A 45 x 30 grid, whose sizes are then overwritten in cfg; the texts are built from these cfg
    // values and the tile-library settings passed in.
    SmallProject w(45, 30, 1);
    auto& cfg = w.p.cfg;
    cfg.FullWidthF = 2700;
    cfg.FullHeightF = 1800;
    cfg.WidthPx = 8000;
    cfg.HeightPx = 5333.33;
    cfg.CanvasScale = 2.96;
    cfg.CellgapwdF = cfg.CellgaphtF = 1;
    tilelib::TtileLibCfg lib = tilelib::DefaultTileLibCfg();
    lib.SizeUnit = 2;
    lib.Widthf = lib.Heightf = 10;
    // The tile count reads rows x columns, so 30 x 45 = 1350. The last two lines carry the tile
    // library's unit.
    const QStringList mm{
        QStringLiteral("Mosaic size: 2700.00 x 1800.00pixel"),
        QStringLiteral("     Picture File size = 8000.00 x 5333.33 pixels"),
        QStringLiteral("     Scale = 2.96"),
        QStringLiteral("Mosaic contains 30 x 45 = 1350 Tiles."),
        QStringLiteral("Tile Size: 10.00x10.00 mm"),
        QStringLiteral("Gap Size: 1.00x1.00 mm"),
    };
    EXPECT_EQ(ProjectInfo_Update(w.p, lib, QLocale::c()), mm);
    // SizeUnit 1 gives inch and 2 gives mm for the tile and gap lines.
    lib.SizeUnit = 1;
    EXPECT_EQ(ProjectInfo_Update(w.p, lib, QLocale::c())[5],
              QStringLiteral("Gap Size: 1.00x1.00 inch"));
    lib.SizeUnit = 0;
    // SizeUnit 0 drops the tile and gap lines and leaves the first four.
    EXPECT_EQ(ProjectInfo_Update(w.p, lib, QLocale::c()), mm.mid(0, 4));
    // The locale passed in chooses the decimal sign: "2,96" for German.
    EXPECT_EQ(ProjectInfo_Update(w.p, lib, QLocale(QLocale::German))[2],
              QStringLiteral("     Scale = 2,96"));
}

// ---------------------------------------------------------------------------------------
// Tile statistics

TEST(TileStatistics, RowTextsAndBothOrders) {
    // The list row pads the ID and count into fixed-width fields; the image text has no padding.
    EXPECT_EQ(tileCountRowText({7, 12}, QStringLiteral("a.jpg")),
              QStringLiteral("ID:   7   Count:    12   <File:a.jpg>"));
    EXPECT_EQ(tileCountImageText(7, 12, QStringLiteral("a.jpg")),
              QStringLiteral("ID:7 Count12 File:a.jpg"));

    SmallProject w(3, 2, 3);
    w.tiles(0, {0, 1, 2});
    // Empty cells (-1) and IDs beyond the library count (5 with a count of 3) are not counted.
    w.tiles(1, {2, -1, 5}); // 5 is no tile of the library
    // Without sorting, entries come in ID order, and only IDs that occur appear.
    EXPECT_EQ(TileCount_Refresh(*w.ctx, false), (std::vector<TCountID>{{0, 1}, {1, 1}, {2, 2}}));
    // Equal counts come out in reverse ID order here.
    EXPECT_EQ(TileCount_Refresh(*w.ctx, true), (std::vector<TCountID>{{2, 2}, {1, 1}, {0, 1}}));

    // Five tiles used 3, 1, 3, 2 and 1 times, to trace how equal counts are ordered when sorting
    // by count.
    SmallProject v(5, 2, 5);
    v.tiles(0, {0, 0, 0, 1, 2});
    v.tiles(1, {2, 2, 3, 3, 4});
    // Counts 3, 1, 3, 2, 1: the exchange sort keeps 0 before 2 and 1 before 4.
    EXPECT_EQ(TileCount_Refresh(*v.ctx, true),
              (std::vector<TCountID>{{0, 3}, {2, 3}, {3, 2}, {1, 1}, {4, 1}}));
}

TEST(TileStatistics, AddOnCellsCountInTheListOnly) {
    // Two grid cells of tile 0 and one add-on cell of tile 1.
    SmallProject w(2, 1, 2);
    w.tiles(0, {0, 0});
    w.p.cfg.AddonTilesCount = 1;
    w.p.AddonTiles[0].TileID = 1;
    // The refreshed list adds the add-on cell, so tile 1 appears with a count of 1.
    EXPECT_EQ(TileCount_Refresh(*w.ctx, false), (std::vector<TCountID>{{0, 2}, {1, 1}}));
    // The export rows count only grid cells, so tile 1 has a count of 0 here. Its path is root +
    // "/ready/" + file name.
    const auto rows = tileCountExportRows(*w.ctx);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].count, 0);
    EXPECT_EQ(rows[1].path, QStringLiteral("/lib/ready/t1.jpg"));
    // The CSV has a header row, CRLF after every row, the last one included, and one row per
    // export row.
    EXPECT_EQ(tileCountCsv(*w.ctx),
              QByteArray(
                  "Tile ID,Count,File Name\r\n0,2,/lib/ready/t0.jpg\r\n1,0,/lib/ready/t1.jpg\r\n"));
    // A path with a comma or a quote is one quoted field.
    w.lib.cfg.Rootpath.set(QStringLiteral("/my \"lib\", 2"));
    // Each quote inside the field is doubled and the whole field is quoted, as CSV requires.
    EXPECT_TRUE(tileCountCsv(*w.ctx).endsWith("\r\n1,0,\"/my \"\"lib\"\", 2/ready/t1.jpg\"\r\n"));
}

TEST(TileStatistics, WorkbookReadsBack) {
    ScratchDir dir;
    // 8 library tiles. Tile 7 fills 3 cells of row 0 and 2 of row 1, 5 in all; tile 0 fills one
    // cell.
    SmallProject w(3, 2, 8);
    w.tiles(0, {7, 7, 7});
    w.tiles(1, {7, 0, 7});
    // A root with a comma and quotes checks that shared strings hold the path as its characters,
    // without the CSV quoting.
    w.lib.cfg.Rootpath.set(QStringLiteral("/lib, \"img\""));
    const QString path = dir.file(QStringLiteral("count.xlsx"));
    writeTileCountXlsx(*w.ctx, path);
    // No ".part" file is left beside the finished workbook.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".part")));

    const QByteArray core = zipEntry(path, "docProps/core.xml");
    // The XLSX is a zip; entries are read back with zipEntry, which returns an empty array when an
    // entry is missing.
    EXPECT_TRUE(core.contains("<dc:title>Corvane Project</dc:title>")) << core.constData();
    const QByteArray sheet = zipEntry(path, "xl/worksheets/sheet1.xml");
    const QByteArray strings = zipEntry(path, "xl/sharedStrings.xml");
    ASSERT_FALSE(sheet.isEmpty());
    for (const char* s : {"Tile ID", "Count", "File Name", "<t>/lib, \"img\"/ready/t7.jpg</t>"})
        EXPECT_TRUE(strings.contains(s)) << s;
    // Numbers as numbers: row 9 holds tile 7 used by 5 grid cells.
    EXPECT_TRUE(
        sheet.contains("<c r=\"A9\"><v>7</v></c><c r=\"B9\"><v>5</v></c><c r=\"C9\" t=\"s\">"))
        << sheet.constData();
    // Row 1 is the header and tile t sits on row t + 2: tile 0 with count 1 on row 2, tile 7 on
    // row 9. IDs and counts are numeric cells, and the file name is a shared-string cell (t="s").
    EXPECT_TRUE(sheet.contains("<c r=\"A2\"><v>0</v></c><c r=\"B2\"><v>1</v></c>"));
    // No row 10: there are exactly 8 data rows, one for each library tile, whether used or not.
    EXPECT_FALSE(sheet.contains("r=\"A10\""));

    // A file that cannot be written leaves the earlier one.
    const QString blocked = dir.file(QStringLiteral("no/such/folder/count.xlsx"));
    // A path in a folder that does not exist makes the write throw OutputError.
    EXPECT_THROW(writeTileCountXlsx(*w.ctx, blocked), OutputError);
}

TEST(TileStatistics, ListImagesFiftyTilesEachInIdOrder) {
    ScratchDir dir;
    auto ctx = engine::MosaicContext::create();
    // 120 solid tiles of one colour, whose blue component 0x99 is below the 200 threshold tested
    // below.
    test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                           test::solidTiles(std::vector<unsigned>(120, 0x336699), 8), "png");
    test::layoutGridProject(*ctx, 2, 2, 10, 2);
    const QString out = dir.file(QStringLiteral("out"));
    QDir().mkpath(out);
    // With 50 tiles per image, 120 tiles need 50 + 50 + 20, hence three files.
    const QStringList written = saveTileCountImages(*ctx, out, QStringLiteral("TileCountList.jpg"));
    ASSERT_EQ(written.size(), 3);
    // The image number is appended after the whole given name, extension included.
    EXPECT_EQ(QFileInfo(written[2]).fileName(), QStringLiteral("TileCountList.jpg2.jpg"));
    const QImage last(written[2]);
    // Rows step by 32 pixels; the last image has the same fixed size as the others.
    EXPECT_EQ(last.size(), QSize(512, 3840));
    // Row 19 of the last image (tile 119) has its thumbnail; row 20 stays white.
    EXPECT_LT(qBlue(last.pixel(16, 19 * 32 + 16)), 200);
    // The last image lists 20 tiles (100 to 119) in rows 0-19, so row 20 is left on the white
    // ground.
    EXPECT_GT(qGray(last.pixel(16, 20 * 32 + 16)), 245);

    // An empty library writes no image and returns an empty list.
    ctx->ProjectTileLib->Count = 0;
    EXPECT_TRUE(saveTileCountImages(*ctx, out, QStringLiteral("Empty.jpg")).isEmpty());
}

// ---------------------------------------------------------------------------------------
// Work plans

TEST(WorkPlan, PageArithmeticAndTextSize) {
    SmallProject w(3, 2, 1);
    // 300 x 200 units on 3 x 2 pages gives pages of 100 x 100 units.
    w.p.cfg.FullWidthF = 300;
    w.p.cfg.FullHeightF = 200;
    WorkplanSettings s;
    s.horizontalPages = 3;
    s.verticalPages = 2;
    s.textSize = QStringLiteral("24.5");
    TworkplanCfg cfg;
    // Set beforehand so the check below shows that the settings' text size replaces it.
    w.ctx->IDTextSize = 9; // the main window's ID text height, set before
    // The returned text is the mosaic size in the project's unit, formatted with the given locale.
    EXPECT_EQ(Workplan_UpdateCfg(*w.ctx, s, cfg, QLocale::c()),
              QStringLiteral("Mosaic size: 300.00 x 200.00pixel"));
    EXPECT_EQ(cfg.PageWidthF, 100);
    EXPECT_EQ(cfg.PageHeightF, 100);
    // PageScale = PageWidthPx / PageWidthF = 1000 / 100 = 10 pixels per unit.
    EXPECT_EQ(cfg.PageWidthPx, 1000);
    EXPECT_EQ(cfg.PageScale, 10);
    EXPECT_EQ(w.ctx->IDTextSize, 24.5f);
    // Page (2, 1) spans columns 200..300 and rows 100..200 of the mosaic.
    const TRectF r = workplanPageRect(cfg, 2, 1);
    EXPECT_EQ(r.Left, 200);
    EXPECT_EQ(r.Top, 100);
    EXPECT_EQ(r.Right, 300);
    EXPECT_EQ(r.Bottom, 200);

    w.p.cfg.FullHeightF = 100;
    s.horizontalPages = s.verticalPages = 1;
    // One page of 300 units with pageSizeButton 2 gives 2000 pixels across, so PageScale = 2000 /
    // 300.
    s.pageSizeButton = 2;
    Workplan_UpdateCfg(*w.ctx, s, cfg, QLocale::c());
    EXPECT_DOUBLE_EQ(cfg.PageScale, 2000.0 / 300);
    // Button 0 keeps the previous PageWidthPx of 2000.
    s.pageSizeButton = 0; // none checked: the previous size stays
    Workplan_UpdateCfg(*w.ctx, s, cfg, QLocale::c());
    EXPECT_EQ(cfg.PageWidthPx, 2000);

    // Zero horizontal pages, zero vertical pages and a non-numeric text size are each refused.
    for (const auto& [h, v, size] :
         {std::tuple{0.0, 1.0, "18"}, {1.0, 0.0, "18"}, {1.0, 1.0, "big"}}) {
        WorkplanSettings bad;
        bad.horizontalPages = h;
        bad.verticalPages = v;
        bad.textSize = QLatin1String(size);
        const TworkplanCfg before = cfg;
        // A refused update throws before changing cfg; HorzPageCount stays as it was.
        EXPECT_THROW(Workplan_UpdateCfg(*w.ctx, bad, cfg, QLocale::c()), OutputError);
        EXPECT_EQ(cfg.HorzPageCount, before.HorzPageCount);
    }

    // File names put the row first: (column 1, row 2) gives "Y2X1".
    EXPECT_EQ(workplanPageFileName(0, 0), QStringLiteral("WorkPlan_Page Y0X0.jpg"));
    EXPECT_EQ(workplanPageFileName(1, 2), QStringLiteral("WorkPlan_Page Y2X1.jpg"));
    cfg.HorzPageCount = 3;
    cfg.VertPageCount = 3;
    // In a 3 x 3 plan, an index past the last page is brought down to it: "7" becomes 2.
    EXPECT_EQ(workplanPreviewPage(cfg, QStringLiteral("1"), QStringLiteral("7")),
              std::make_pair(1, 2));
    // Text that is not a whole number, or is negative, is refused.
    EXPECT_THROW(workplanPreviewPage(cfg, QStringLiteral("1.5"), QStringLiteral("0")), OutputError);
    EXPECT_THROW(workplanPreviewPage(cfg, QStringLiteral("0"), QStringLiteral("-1")), OutputError);
}

TEST(WorkPlan, AllPagesRowsFirstAndACellOnTwoPages) {
    ScratchDir dir;
    // Grid of 5 x 12 - 2 = 58 by 3 x 12 - 2 = 34 units. IDs alternate in a checkerboard.
    SmallProject w(5, 3, 2); // 58 x 34 units
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
            w.p.Cells[r][c].TileID = (r + c) % 2;
    WorkplanSettings s;
    // Default settings give 3 x 3 pages, the nine files checked below.
    s.fillColor = false;
    TworkplanCfg cfg;
    Workplan_UpdateCfg(*w.ctx, s, cfg, QLocale::c());
    QStringList order;
    // The callback sees every page as it is drawn; the order checked below is row by row, columns
    // within a row.
    const QStringList written = writeAllWorkplanPages(
        *w.ctx, cfg, false, dir.path(), nullptr,
        [&](const QImage&, int c, int r) { order << workplanPageFileName(c, r); });
    EXPECT_EQ(order, (QStringList{"WorkPlan_Page Y0X0.jpg", "WorkPlan_Page Y0X1.jpg",
                                  "WorkPlan_Page Y0X2.jpg", "WorkPlan_Page Y1X0.jpg",
                                  "WorkPlan_Page Y1X1.jpg", "WorkPlan_Page Y1X2.jpg",
                                  "WorkPlan_Page Y2X0.jpg", "WorkPlan_Page Y2X1.jpg",
                                  "WorkPlan_Page Y2X2.jpg"}));
    ASSERT_EQ(written.size(), 9);
    for (const QString& path : written)
        EXPECT_EQ(QImage(path).size(), QSize(1000, 1000)) << qPrintable(path);

    // Column 1 (x 12..22) crosses the page border at 58 / 3 = 19.33: it is drawn whole on
    // both pages, so its outline shows left of the border on page 1.
    QImage page;
    // Draws page (1, 0) only, whose left edge lies at PageWidthF = 58 / 3 units.
    drawWorkplanPage(*w.ctx, cfg, 1, 0, false, page, nullptr);
    // Cell column 1 starts at unit 12, left of the page border at 19.33, so its left edge maps to
    // a negative pixel.
    const int x = int((12 - cfg.PageWidthF) * cfg.PageScale); // negative: clipped away
    EXPECT_LT(x, 0);
    const int rightEdge = int((22 - cfg.PageWidthF) * cfg.PageScale);
    bool dark = false;
    // Its right edge at unit 22 lands just inside page 1. Looking within two pixels at the height
    // of row 0's centre (unit 5) allows for rounding of the outline.
    for (int dx = -2; dx <= 2; ++dx)
        dark = dark || qGray(page.pixel(rightEdge + dx, int(5 * cfg.PageScale))) < 128;
    EXPECT_TRUE(dark);
}

// A run stopped after some pages replaces none of the pages written before and leaves no
// half-written file.
TEST(WorkPlan, AStoppedRunLeavesTheFolderAsItWas) {
    ScratchDir dir;
    // Default settings again give 9 pages, so a stop at the second page leaves seven undrawn.
    SmallProject w(5, 3, 2);
    WorkplanSettings s;
    TworkplanCfg cfg;
    Workplan_UpdateCfg(*w.ctx, s, cfg, QLocale::c());
    const QString earlier = dir.file(QStringLiteral("WorkPlan_Page Y0X0.jpg"));
    // Stands in the place of the first page, which the run has already drawn when it is stopped.
    test::writeAll(earlier, "the page of an earlier run");
    int pages = 0;
    EXPECT_THROW(writeAllWorkplanPages(*w.ctx, cfg, false, dir.path(), nullptr,
                                       [&](const QImage&, int, int) {
                                           // Throws from the callback at the second page;
                                           // writeAllWorkplanPages lets the Cancelled through.
                                           if (++pages == 2) throw imaging::Cancelled();
                                       }),
                 imaging::Cancelled);
    // Only the earlier file is in the folder: no new page and no leftover file of the stopped run.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("WorkPlan_Page Y0X0.jpg")});
    EXPECT_EQ(test::readAll(earlier), QByteArray("the page of an earlier run"));
}

// ---------------------------------------------------------------------------------------
// Guide cards

TEST(GuideCards, NamesFolderAndMosaicPlace) {
    // The card folder is "GuideCard" inside the given project folder.
    EXPECT_EQ(guideCardFolder(QStringLiteral("/p/proj")), QStringLiteral("/p/proj/GuideCard"));
    EXPECT_EQ(guideCardFileName(0), QStringLiteral("TileCard 0.jpg"));
    // The first argument is a zero-based index, shown as index + 1 of the count.
    EXPECT_EQ(guideCardProgressText(39, 40), QStringLiteral("Progress 40/40"));
    // The overview is fitted into a 1200 x 1200 square and centred: 400 x 200 scales by 3 to 1200
    // x 600 at y 300, and 100 x 300 scales by 4 to 400 x 1200 at x 400.
    EXPECT_EQ(guideCardMosaicRect(QSize(400, 200)), QRect(0, 300, 1200, 600));
    EXPECT_EQ(guideCardMosaicRect(QSize(100, 300)), QRect(400, 0, 400, 1200));
}

TEST(GuideCards, CirclesOnTheCellsHoldingTheTile) {
    ScratchDir dir;
    auto ctx = engine::MosaicContext::create();
    test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                           test::solidTiles({0xFF0000, 0x0000FF}, 16), "png");
    // 4 x 2 cells of 10 with gaps of 2: 46 x 22 units. All cells hold tile 0 except (1, 3), which
    // holds tile 1.
    test::layoutGridProject(*ctx, 4, 2, 10, 2); // 46 x 22 units
    auto& p = *ctx->mproject;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            p.Cells[r][c].TileID = 0;
    p.Cells[1][3].TileID = 1;
    // The overview is 10 pixels per unit, and white, so the circles and the backdrop can be told
    // apart from the mosaic.
    ctx->OverviewBitmap = QImage(460, 220, QImage::Format_ARGB32);
    ctx->OverviewBitmap.fill(Qt::white);
    QImage square;
    // The overview fitted into the 1200-pixel square, with the card backdrop around the mosaic.
    imaging::Bitmap_FitCentered(ctx->OverviewBitmap, square, 1200, 1200, kCardBackdrop);
    const QRect m = guideCardMosaicRect(ctx->OverviewBitmap.size());
    GuideCardOptions o;
    o.indicatorCount = 5;
    // Tile 1 is drawn five times at its one cell; the card is the square plus a 600-pixel strip on
    // the right.
    const QImage card = drawGuideCard(*ctx, square, m, 1, o);
    ASSERT_EQ(card.size(), QSize(1800, 1200));
    // The one cell of tile 1, drawn five times at the same place.
    const engine::TRectF& rc = p.Cells[1][3].CellRect;
    // Scale from project pixels to card pixels: 1200 / 46 here, with the mosaic rectangle's offset
    // added.
    const double s = m.width() / p.cfg.WidthPx;
    const QPointF centre((rc.Left + rc.Width() / 2) * s + m.left(),
                         (rc.Top + rc.Height() / 2) * s + m.top());
    // 50 pixels above the cell centre lies on the green ring, while the centre itself stays white
    // from the overview.
    EXPECT_EQ(card.pixel(int(centre.x()), int(centre.y() - 50)), 0xFF00FF00u);
    EXPECT_EQ(card.pixel(int(centre.x()), int(centre.y())), 0xFFFFFFFFu);
    // The strip to the right shows the tile's photo, here the solid blue tile 1; 25 pixels into
    // the strip is still white.
    EXPECT_EQ(card.pixel(1500, 500), 0xFF0000FFu); // the tile's photo
    EXPECT_EQ(card.pixel(1200 + 25, 500), 0xFFFFFFFFu);
    // Above the centred mosaic (which starts near y 313) the square shows the backdrop colour.
    EXPECT_EQ(card.pixel(600, 100), kCardBackdrop);
}

// ---------------------------------------------------------------------------------------
// Print sheets

namespace {

// Builds sheet settings from a paper text, which paperFromText parses and which throws OutputError
// on text it refuses.
SheetSettings sheetSettings(const char* paper, bool landscape, double overlap, double margin) {
    SheetSettings s;
    s.paper = paperFromText(QLatin1String(paper));
    s.landscape = landscape;
    s.overlapMm = overlap;
    s.marginMm = margin;
    return s;
}

// A rendered 8 x 6 mosaic of 20-unit cells from 12 photo tiles, drawn at 2 pixels per unit:
// 348 x 260 pixels, which print at the library's 100 PPI as 88.4 x 66.0 mm.
struct RenderedPoster {
    // The scratch folder holds the written tile library for as long as the poster exists.
    ScratchDir dir;
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    // With bgMain, the final view draws the main image between tiles instead of grout.
    explicit RenderedPoster(bool bgMain = false) {
        test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                               test::photoTiles(12, 32));
        // 8 x 22 - 2 = 174 by 6 x 22 - 2 = 130 units; at 2 pixels per unit, 348 x 260 pixels.
        test::layoutGridProject(*ctx, 8, 6, 20, 2);
        auto& p = *ctx->mproject;
        p.cfg.PreviewScale = 2;
        ctx->MainImageCrop = test::syntheticPhoto(2, int(p.cfg.WidthPx), int(p.cfg.HeightPx));
        ctx->MainImageScale = 1;
        // Seeded so the tile search makes the same choices on every run.
        imaging::seedProgramRandom(7);
        // Colours are read from the main image before the search, which uses them.
        p.Cell_ReadColorFromMI_2017(ctx->MainImageCrop, ctx->MainImageScale);
        engine::Search_withoptions(*ctx, nullptr);
        // Set after the search, so only drawing sees them.
        ctx->SearchOpts.BgMain = bgMain;
        ctx->SearchOpts.GroutColor = 0xFF203040u;
        // Marks the mosaic as rendered.
        p.Rendered = 1;
    }
    QImage whole() {
        QImage picture;
        // The final view at 2 pixels per unit, used as the reference the sheets are cut from.
        engine::RenderView(*ctx, engine::kViewFinal, picture, 2, nullptr);
        return picture;
    }
};

// 50 x 60 mm paper with margins of 20 pixels at 100 PPI and an overlap of 5 mm: 3 x 2
// sheets of the poster above.
SheetPages smallSheets(const engine::MosaicContext& ctx) {
    SheetPages pages;
    // A margin of 5.08 mm is 5.08 / 25.4 x 100 = 20 pixels at 100 PPI. The printable part is 39.84
    // x 49.84 mm; with the 5 mm overlap, steps are 34.84 x 44.84 mm.
    pages.settings = sheetSettings("50x60mm", false, 5, 5.08);
    // Across 88.4 mm: 39.84 + 34.84 = 74.68 falls short and one more step reaches 109.52, so 3
    // columns. Down 66.0 mm: 49.84 + 44.84 = 94.68, so 2 rows.
    pages.plan = planPosterSheets(ctx, pages.settings);
    pages.title = QStringLiteral("Small");
    return pages;
}

// The page sizes (points) a PDF declares, one per page.
std::vector<QSizeF> pdfPageSizes(const QByteArray& pdf) {
    // Finds each MediaBox in the raw PDF text. A box written in another form, or inside a
    // compressed stream, is not matched.
    static const QRegularExpression kBox(
        QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"));
    std::vector<QSizeF> sizes;
    // Latin-1 maps every byte to one character, so binary data in the PDF cannot break the
    // decoding.
    for (auto it = kBox.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const auto m = it.next();
        sizes.emplace_back(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// Stops the running work at its n-th chance.
class StopAfterEvents final : public imaging::Progress {
  public:
    // The first setProgress/processEvents calls run normally; the n-th processEvents throws, and
    // so does every one after it.
    explicit StopAfterEvents(int n) : m_left(n) {}
    void setProgress(int) override {}
    void processEvents() override {
        if (--m_left <= 0) throw imaging::Cancelled();
    }

  private:
    // Calls left before stopping; it goes below zero if processEvents is called again after the
    // throw.
    int m_left;
};

} // namespace

TEST(PrintSheets, PlansAcrossPapersOverlapsAndFits) {
    // 24 x 36 inches in mm.
    const QSizeF poster24x36(609.6, 914.4);
    const struct {
        const char* name;
        QSizeF poster;
        SheetSettings settings;
        int columns, rows;
        QSizeF printable;
    } cases[] = {
        // Steps of 180 x 267 mm: 190 + 3 x 180 and 277 + 3 x 267 reach the poster's edge.
        {"A4 portrait", poster24x36, sheetSettings("A4", false, 10, 10), 4, 4, {190, 277}},
        {"A4 landscape", poster24x36, sheetSettings("A4", true, 10, 10), 3, 6, {277, 190}},
        {"A2 portrait", poster24x36, sheetSettings("a2", false, 10, 10), 2, 2, {400, 574}},
        {"Letter", poster24x36, sheetSettings("Letter", false, 0, 6.35), 3, 4, {203.2, 266.7}},
        {"custom, made portrait", {600, 800}, sheetSettings("400x300mm", false, 0, 0), 2, 2,
         {300, 400}},
        {"exact fit with overlap", {370, 277}, sheetSettings("A4", false, 10, 10), 2, 1,
         {190, 277}},
        {"just past the fit", {370.01, 277.01}, sheetSettings("A4", false, 10, 10), 3, 2,
         {190, 277}},
        {"smaller than a sheet", {100, 50}, sheetSettings("A4", false, 10, 10), 1, 1, {190, 277}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan holds counts, the printable size and each sheet's region of the poster in mm.
        const SheetPlan plan = planSheets(c.poster, c.settings);
        EXPECT_EQ(plan.columns, c.columns);
        EXPECT_EQ(plan.rows, c.rows);
        EXPECT_NEAR(plan.printableMm.width(), c.printable.width(), 1e-9);
        EXPECT_NEAR(plan.printableMm.height(), c.printable.height(), 1e-9);
        // Rows and columns tile the poster: each sheet starts one overlap before its
        // predecessor ends, and the last ones end at the poster's edge.
        for (int col = 1; col < plan.columns; ++col)
            EXPECT_NEAR(plan.region(col, 0).left(),
                        plan.region(col - 1, 0).right() - plan.overlapMm, 1e-9);
        for (int row = 1; row < plan.rows; ++row)
            EXPECT_NEAR(plan.region(0, row).top(),
                        plan.region(0, row - 1).bottom() - plan.overlapMm, 1e-9);
        const QRectF last = plan.region(plan.columns - 1, plan.rows - 1);
        EXPECT_NEAR(last.right(), c.poster.width(), 1e-9);
        EXPECT_NEAR(last.bottom(), c.poster.height(), 1e-9);
        EXPECT_GT(last.width(), plan.overlapMm);
        EXPECT_GT(last.height(), plan.overlapMm);
    }

    const SheetPlan a4 = planSheets(poster24x36, sheetSettings("A4", false, 10, 10));
    // The last column starts at 3 x 180 = 540 mm and is 609.6 - 540 = 69.6 mm wide.
    EXPECT_EQ(a4.region(3, 0), QRectF(540, 0, 69.6, 277)); // the partial last column
    EXPECT_EQ(sheetSummaryText(a4, sheetSettings("A4", false, 10, 10), 300),
              QStringLiteral("16 sheets (4 x 4) of A4 portrait, poster 609.6 x 914.4 mm at "
                             "300 PPI"));
    // A landscape custom paper is named by its portrait size, and a PPI of 72.5 keeps its
    // fraction.
    EXPECT_EQ(sheetSummaryText(planSheets({800, 600}, sheetSettings("400x300mm", true, 0, 0)),
                               sheetSettings("400x300mm", true, 0, 0), 72.5),
              QStringLiteral("4 sheets (2 x 2) of 300 x 400 mm landscape, poster 800 x 600 mm "
                             "at 72.5 PPI"));
}

TEST(PrintSheets, RefusesWhatCannotBePrinted) {
    // A NaN margin fails every comparison, so the planner must refuse it outright.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        QSizeF poster;
        SheetSettings settings;
        const char* message;
    } cases[] = {
        {{609.6, 914.4}, sheetSettings("A4", false, -1, 10), "overlap must be"},
        {{609.6, 914.4}, sheetSettings("A4", false, 10, nan), "margin must be"},
        {{609.6, 914.4}, sheetSettings("A4", false, 0, 105), "leave nothing to print on A4"},
        {{609.6, 914.4}, sheetSettings("A4", false, 190, 10), "overlap of 190 mm does not fit"},
        {{10000, 10000}, sheetSettings("A4", false, 10, 10),
         "needs 2128 sheets (56 x 38) of A4 portrait; at most 1000"},
        {{0, 914.4}, sheetSettings("A4", false, 10, 10), "no size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            planSheets(c.poster, c.settings);
            ADD_FAILURE() << "not refused";
        } catch (const OutputError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.message)))
                << e.what();
        }
    }
    // Paper names are matched after trimming and, as with "a2" above, without regard to case.
    EXPECT_EQ(paperFromText(QStringLiteral(" legal ")).heightMm, 355.6);
    // A custom size is stored portrait, the shorter side first, whatever order it is given in.
    const SheetPaper custom = paperFromText(QStringLiteral("420.5 x 300mm"));
    EXPECT_EQ(paperName(custom), QStringLiteral("300 x 420.5 mm"));
    // Refused: an unknown name, a size without "mm", a side of 30 or 2001 mm (300 and 2000 are
    // taken), a negative side and empty text.
    for (const char* bad : {"A5", "300x400", "30x400mm", "300x2001mm", "-300x400mm", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(paperFromText(QLatin1String(bad)), OutputError);
    }
}

TEST(PrintSheets, ResolutionStaysWithinPrintersAndMemory) {
    const SheetPlan a4 = planSheets({609.6, 914.4}, sheetSettings("A4", false, 10, 10));
    // The asked PPI is kept within 72..600: 300 stays, 30 is raised to 72 and 2400 is lowered to
    // 600.
    EXPECT_EQ(sheetDpi(a4, 300), 300);
    EXPECT_EQ(sheetDpi(a4, 30), 72);
    EXPECT_EQ(sheetDpi(a4, 2400), 600);
    // 2 x 2 m of paper at 300 PPI would be 558 million pixels a sheet.
    const SheetPlan huge = planSheets({4000, 4000}, sheetSettings("2000x2000mm", false, 10, 0));
    const double dpi = sheetDpi(huge, 300);
    // With no margin, the printable part is 2000 mm, 78.7 inches a side; the PPI is lowered until
    // a sheet has at most 64 Mi pixels.
    EXPECT_LE(dpi * dpi * (2000 / 25.4) * (2000 / 25.4), 64.0 * 1024 * 1024);
    // It is lowered no further than needed: still above 100.
    EXPECT_GT(dpi, 100);
}

// Each sheet is its part of the picture the main view shows, pixel for pixel, over grout and
// over the main image, drawn without the rest of the picture.
TEST(PrintSheets, SheetsAreTheirPartOfTheWholePicture) {
    // Run with grout and with the main image showing between tiles.
    for (const bool bgMain : {false, true}) {
        SCOPED_TRACE(bgMain ? "main image" : "grout");
        RenderedPoster poster(bgMain);
        const QImage whole = poster.whole();
        ASSERT_EQ(whole.size(), QSize(348, 260));
        const SheetPages pages = smallSheets(*poster.ctx);
        ASSERT_EQ(pages.plan.columns, 3);
        ASSERT_EQ(pages.plan.rows, 2);
        const double dpi = sheetDpi(pages.plan, engine::picturePpi(*poster.ctx));
        ASSERT_EQ(dpi, 100);
        // Held across all sheets so each sheet draws from the same tile images.
        engine::FinalMosaicTiles keep(*poster.ctx);
        for (int r = 0; r < pages.plan.rows; ++r)
            for (int c = 0; c < pages.plan.columns; ++c) {
                SCOPED_TRACE(c + 10 * r);
                // The sheet's region of the poster, in picture pixels at this PPI.
                const QRect rect = sheetPixelRect(*poster.ctx, pages.plan, c, r, dpi);
                if (c + 1 == pages.plan.columns) {
                    EXPECT_EQ(rect.right(), whole.width() - 1);
                }
                if (r + 1 == pages.plan.rows) {
                    EXPECT_EQ(rect.bottom(), whole.height() - 1);
                }
                if (c > 0) { // the overlap of 5 mm at 100 PPI
                    const QRect left = sheetPixelRect(*poster.ctx, pages.plan, c - 1, r, dpi);
                    // Neighbouring sheets share 5 mm, which is 19.7 pixels at 100 PPI, so 20
                    // within one pixel.
                    EXPECT_NEAR(left.right() + 1 - rect.left(), 20, 1);
                }
                const QImage sheet =
                    drawSheetPicture(*poster.ctx, pages.plan, c, r, dpi, &keep, nullptr);
                // The sheet drawn alone must match the same rectangle cut from the whole picture,
                // within the tolerance given.
                EXPECT_LE(test::compareImages(sheet, whole.copy(rect), 2,
                                              QStringLiteral("sheet-%1-%2").arg(c).arg(r)),
                          2);
            }
    }
}

TEST(PrintSheets, PdfHasTheMapAndEverySheetAtItsSize) {
    RenderedPoster poster;
    const SheetPages pages = smallSheets(*poster.ctx);
    const QString pdf = poster.dir.file(QStringLiteral("sheets.pdf"));
    // Writes a map page first, then one page per sheet, every page on the chosen paper.
    writeSheetsPdf(*poster.ctx, pages, pdf, nullptr);
    const std::vector<QSizeF> sizes = pdfPageSizes(test::readAll(pdf));
    ASSERT_EQ(sizes.size(), 7u); // the map and 3 x 2 sheets
    for (const QSizeF& s : sizes) {
        // 50 mm = 141.7 points and 60 mm = 170.1 points.
        EXPECT_NEAR(s.width(), 50 / 25.4 * 72, 1);
        EXPECT_NEAR(s.height(), 60 / 25.4 * 72, 1);
    }

    // The second page, as a printer driver sees it: the first sheet 20 pixels in from the
    // paper's corner at its size (JPEG-compressed in the file, so compared on average).
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    ASSERT_FALSE(pdftoppm.isEmpty()) << "pdftoppm (poppler-utils) is missing";
    const QString prefix = poster.dir.file(QStringLiteral("page"));
    // Renders page 2 only, at 100 PPI, so one PDF pixel is one sheet pixel. With 7 pages the
    // suffix is one digit: "-2.png".
    ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QStringLiteral("100"),
                                           QStringLiteral("-f"), QStringLiteral("2"),
                                           QStringLiteral("-l"), QStringLiteral("2"),
                                           QStringLiteral("-png"), pdf, prefix}),
              0);
    const QImage page(prefix + QStringLiteral("-2.png"));
    ASSERT_FALSE(page.isNull());
    const QImage sheet = drawSheetPicture(*poster.ctx, pages.plan, 0, 0, 100, nullptr, nullptr)
                             .convertToFormat(QImage::Format_ARGB32);
    // The sheet is printed inside the 20-pixel margin, at its own size.
    const QImage printed = page.copy(QRect(QPoint(20, 20), sheet.size()))
                               .convertToFormat(QImage::Format_ARGB32);
    // Resampled once more by the renderer: a place two pixels off differs by 10 and more.
    EXPECT_LT(test::meanDifference(sheet, printed), 8.0);
    // Paper around it, and a crop mark continuing its top edge leftwards.
    EXPECT_EQ(qGray(page.pixel(2, 2)), 255);
    // Right of the sheet, halfway down, is blank paper.
    EXPECT_EQ(qGray(page.pixel(20 + sheet.width() + 2, 20 + sheet.height() / 2)), 255);
    // Either row 19 or row 20, 6 pixels left of the sheet, is dark: a crop mark in line with the
    // sheet's top edge.
    EXPECT_LT(std::min(qGray(page.pixel(20 - 6, 19)), qGray(page.pixel(20 - 6, 20))), 200);
}

// A stopped or failed export leaves an earlier PDF of the same name as it was, and nothing
// else beside it.
TEST(PrintSheets, AStoppedOrFailedExportKeepsTheEarlierFile) {
    // Once the tile files are made unreadable, once the export is stopped by its progress.
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "unreadable tile" : "stopped");
        RenderedPoster poster;
        const SheetPages pages = smallSheets(*poster.ctx);
        const QString out = poster.dir.file(QStringLiteral("out"));
        QDir().mkpath(out);
        const QString pdf = QDir(out).filePath(QStringLiteral("sheets.pdf"));
        // An earlier PDF of the same name that the export must leave untouched.
        test::writeAll(pdf, "an earlier export");
        StopAfterEvents stop(4);
        if (broken) {
            // Overwrites each tile file with text that is no image, so drawing a sheet fails.
            for (const QString& name :
                 QDir(poster.dir.file(QStringLiteral("lib/ready"))).entryList(QDir::Files))
                test::writeAll(poster.dir.file(QStringLiteral("lib/ready/") + name), "broken");
            // An unreadable tile is reported as OutputError.
            EXPECT_THROW(writeSheetsPdf(*poster.ctx, pages, pdf, nullptr), OutputError);
        } else {
            // The fourth processEvents throws Cancelled, which reaches the caller unchanged.
            EXPECT_THROW(writeSheetsPdf(*poster.ctx, pages, pdf, &stop), imaging::Cancelled);
        }
        EXPECT_EQ(test::readAll(pdf), QByteArray("an earlier export"));
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("sheets.pdf")});
    }
}

// A printer cannot take a page back: a stopped run sends it nothing, a whole run every page.
TEST(PrintSheets, APrinterGetsAllPagesOrNone) {
    RenderedPoster poster;
    const SheetPages pages = smallSheets(*poster.ctx);
    // 2 and 30 stop at that processEvents call; 0 runs to the end without a progress.
    for (const int stopAt : {2, 30, 0}) {
        SCOPED_TRACE(stopAt);
        QBuffer sent;
        sent.open(QIODevice::WriteOnly);
        QPdfWriter printer(&sent);
        // Sets the writer's page size and margins from the plan before pages are printed.
        setSheetPageLayout(printer, pages.plan);
        if (stopAt > 0) {
            StopAfterEvents stop(stopAt);
            EXPECT_THROW(printSheetPages(*poster.ctx, pages, printer, &stop), imaging::Cancelled);
            // Nothing reached the device, so the pages are sent only after all of them are drawn.
            EXPECT_EQ(sent.size(), 0);
        } else {
            printSheetPages(*poster.ctx, pages, printer, nullptr);
            // A whole run sends the map and the 6 sheets: 7 pages.
            EXPECT_EQ(pdfPageSizes(sent.data()).size(), 7u);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Web page

// Every level from the picture down to one pixel, each half the one above rounded up; tiles
// of 254 pixels with one pixel of each neighbour.
TEST(WebPage, PyramidLevelsAndTiles) {
    const struct {
        QSize picture;
        int levels;
        QSize topTiles;
        QSize belowTop; // the level under the top one
        QSize level1;
    } cases[] = {
        {{1, 1}, 1, {1, 1}, {}, {}},
        {{2, 1}, 2, {1, 1}, {1, 1}, {2, 1}},
        {{254, 254}, 9, {1, 1}, {127, 127}, {2, 2}},
        {{255, 100}, 9, {2, 1}, {128, 50}, {2, 1}},
        {{509, 3}, 10, {3, 1}, {255, 2}, {2, 1}},
        {{1000, 1}, 11, {4, 1}, {500, 1}, {2, 1}},
        {{30000, 20000}, 16, {119, 79}, {15000, 10000}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 x %2").arg(c.picture.width()).arg(c.picture.height()).toStdString());
        const DeepZoomGeometry g(c.picture);
        ASSERT_EQ(g.levelCount(), c.levels);
        const int top = c.levels - 1;
        EXPECT_EQ(g.levelSize(top), c.picture);
        EXPECT_EQ(g.tileCount(top), c.topTiles);
        EXPECT_EQ(g.levelSize(0), QSize(1, 1));
        EXPECT_EQ(g.tileCount(0), QSize(1, 1));
        EXPECT_EQ(g.levelSize(top - 1), c.belowTop);
        EXPECT_EQ(g.levelSize(1), c.level1);
        // The tiles of every level cover it exactly, overlapping their neighbours by two.
        for (int l = 0; l < c.levels; ++l) {
            const QSize n = g.tileCount(l);
            // The last tile in each direction reaches the level's edge exactly, whatever the size.
            const QRect last = g.tileRect(l, n.width() - 1, n.height() - 1);
            EXPECT_EQ(last.right() + 1, g.levelSize(l).width());
            EXPECT_EQ(last.bottom() + 1, g.levelSize(l).height());
        }
    }
    const DeepZoomGeometry big({30000, 20000});
    // The first tile has no left or top neighbour: 254 plus one pixel of overlap on the right and
    // bottom, 255.
    EXPECT_EQ(big.tileRect(15, 0, 0), QRect(0, 0, 255, 255));
    // Inner tiles start one pixel before 254 and are 1 + 254 + 1 = 256 wide.
    EXPECT_EQ(big.tileRect(15, 1, 1), QRect(253, 253, 256, 256));
    // Tile 118 starts at 118 x 254 - 1 = 29971 and is 30000 - 29971 = 29 wide; tile 78 starts at
    // 78 x 254 - 1 = 19811 and is 189 high.
    EXPECT_EQ(big.tileRect(15, 118, 78), QRect(29971, 19811, 29, 189));
    // An empty picture has no levels.
    EXPECT_EQ(DeepZoomGeometry({}).levelCount(), 0);
    // The descriptor states the 254-pixel tiles, the overlap of 1 and the jpg format the tiles
    // use.
    EXPECT_EQ(deepZoomDescriptor({600, 338}),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" "
                         "TileSize=\"254\" Overlap=\"1\" Format=\"jpg\">\n"
                         "  <Size Width=\"600\" Height=\"338\"/>\n"
                         "</Image>\n"));
}

namespace {

// A drawn mosaic of 23 x 13 cells of 24 pixels, 3 x 2 tiles at the top of its pyramid, on a
// screen of scale 2 (the page is made at the picture's pixel size all the same).
struct WebProject {
    ScratchDir dir;
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    WebProject() {
        // The page is made at the picture's pixel size, so this scale must not change its size.
        ctx->ScreenScale = 2;
        test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                               test::photoTiles(12, 48));
        // 23 x 26 - 2 = 596 by 13 x 26 - 2 = 336 pixels; ceil(596 / 254) = 3 and ceil(336 / 254) =
        // 2 top tiles.
        test::layoutGridProject(*ctx, 23, 13, 24, 2);
        auto& p = *ctx->mproject;
        // A fixed seed gives the same tile in every cell on each run.
        std::mt19937 rng(7);
        for (int r = 0; r < p.cfg.Vcc; ++r)
            for (int c = 0; c < p.cfg.Hcc; ++c)
                p.Cells[r][c].TileID = int(rng() % 12);
        p.Rendered = 1;
    }
    QImage picture() {
        // Draws at screen scale 1 to get the picture at its pixel size, then restores the scale.
        const float was = ctx->ScreenScale;
        ctx->ScreenScale = 1;
        QImage out;
        engine::RenderView(*ctx, engine::kViewFinal, out,
                           engine::Single(ctx->mproject->cfg.PreviewScale), nullptr);
        ctx->ScreenScale = was;
        return out.convertToFormat(QImage::Format_RGB32);
    }
};


// Every file under folder with its bytes, by relative path.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> files;
    // Hidden files are included and subfolders are walked, so any leftover file of a failed export
    // shows in the map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = test::readAll(path);
    }
    return files;
}

// Stops the work at its n-th step where it may be stopped.
class StopAfter final : public imaging::Progress {
  public:
    // Only processEvents calls made while cancellable() is true count toward n.
    explicit StopAfter(int n) : m_left(n) {}
    void setProgress(int) override {}
    void processEvents() override {
        // Equality with zero makes it throw once, at the n-th cancellable call; later calls go on.
        if (cancellable() && --m_left == 0) throw imaging::Cancelled();
    }

  private:
    int m_left;
};

} // namespace

// The top level's tiles put together are the picture RenderView draws, within JPEG's error,
// each tile with its overlap; every level below is the one above halved; the page, the
// descriptor and the viewer come with them.
TEST(WebPage, TilesPutTogetherAreThePicture) {
    WebProject w;
    const QImage picture = w.picture();
    ASSERT_EQ(picture.size(), QSize(596, 336));
    const QString out = w.dir.file(QStringLiteral("web"));
    // The main window's view may be reduced: the page has the mosaic's own size anyway.
    w.ctx->ViewSideLimit = 100;
    const WebPageResult result = Web_Export(*w.ctx, out, QStringLiteral("Beach <&> Sea"), nullptr);
    w.ctx->ViewSideLimit = 0;
    // The export leaves the screen scale as it found it.
    EXPECT_EQ(w.ctx->ScreenScale, 2.0f);
    EXPECT_EQ(result.size, picture.size());
    EXPECT_EQ(result.page, QDir(out).filePath(QStringLiteral("index.html")));

    const DeepZoomGeometry g(picture.size());
    // What JPEG at the tiles' quality does to this picture when it is encoded whole.
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "jpg", kDeepZoomJpegQuality));
    const double jpegError =
        test::meanDifference(QImage::fromData(encoded).convertToFormat(QImage::Format_RGB32), picture);
    int tiles = 0;
    QImage above = picture;
    // Builds each level from its tiles, top down, and compares it with the level above.
    for (int l = g.levelCount() - 1; l >= 0; --l) {
        SCOPED_TRACE(l);
        QImage level(g.levelSize(l), QImage::Format_RGB32);
        // Any pixel no tile covers keeps the magenta, which shows in the comparison.
        level.fill(Qt::magenta);
        QPainter painter(&level);
        for (int r = 0; r < g.tileCount(l).height(); ++r)
            for (int c = 0; c < g.tileCount(l).width(); ++c) {
                const QImage tile(
                    QStringLiteral("%1/mosaic_files/%2/%3_%4.jpg").arg(out).arg(l).arg(c).arg(r));
                ASSERT_EQ(tile.size(), g.tileRect(l, c, r).size()) << c << "," << r;
                // Each tile is placed at its rectangle, overlap included; a later tile paints over
                // the shared pixels.
                painter.drawImage(g.tileRect(l, c, r).topLeft(), tile);
                ++tiles;
            }
        painter.end();
        // The top level against the picture; each level below against the one above halved,
        // in blocks (Qt's halving and the pyramid's differ in rounding, JPEG in busy detail).
        if (l == g.levelCount() - 1) {
            EXPECT_LT(test::meanDifference(level, picture), jpegError * 1.2 + 0.5);
            // Saves images of the difference only when the comparison has failed.
            if (HasFailure())
                test::compareImages(level, picture, 0, QStringLiteral("web_top_level"));
        } else {
            // Compared in blocks of 4, since Qt's halving and the pyramid's round differently.
            EXPECT_LT(test::meanDifference(level,
                                     above.scaled(level.size(), Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation),
                                     4),
                      5.0);
        }
        above = level;
    }
    EXPECT_EQ(tiles, result.tiles);
    // Nothing but the tiles is in mosaic_files.
    EXPECT_EQ(int(filesUnder(out + QStringLiteral("/mosaic_files")).size()), tiles);

    EXPECT_EQ(test::readAll(out + QStringLiteral("/mosaic.dzi")), deepZoomDescriptor({596, 336}));
    const QString page = QString::fromUtf8(test::readAll(result.page));
    // The title is HTML-escaped in the page.
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Beach &lt;&amp;&gt; Sea</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("var width = 596, height = 336;")));
    // The page has no '@' characters left in it.
    EXPECT_FALSE(page.contains(QLatin1Char('@')));
    EXPECT_TRUE(page.contains(QStringLiteral("<script src=\"viewer/openseadragon.min.js\">")));
    EXPECT_GT(QFileInfo(out + QStringLiteral("/viewer/openseadragon.min.js")).size(), 100000);
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/viewer/LICENSE-openseadragon.txt")).isFile());
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/viewer/images/zoomin_rest.png")).isFile());
    // The folder just written passes its own check, with no project folder given.
    EXPECT_EQ(checkWebPageFolder(out, {}), WebPageFolder::Fine);
}

// A stopped export, and one that fails on a missing tile photo, leave the earlier page as
// it was, with nothing of theirs beside it; a finished one replaces it, tiles of a larger
// earlier pyramid included.
TEST(WebPage, AStoppedExportLeavesTheEarlierOne) {
    WebProject w;
    const QString out = w.dir.file(QStringLiteral("web"));
    // A first, finished export whose files later runs must keep or replace.
    Web_Export(*w.ctx, out, QStringLiteral("first"), nullptr);
    const auto earlier = filesUnder(out);
    ASSERT_GT(earlier.size(), 20u);

    // A changed grout colour makes the second picture differ, so a partly replaced file would
    // show.
    w.ctx->SearchOpts.GroutColor = 0xFF102030;
    // Stops at the second cancellable step.
    StopAfter stop(2);
    EXPECT_THROW(Web_Export(*w.ctx, out, QStringLiteral("second"), &stop), imaging::Cancelled);
    // Every file, bytes included, is the same as after the first export.
    EXPECT_EQ(filesUnder(out), earlier);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"index.html", "mosaic.dzi", "mosaic_files", "viewer"}));

    // Removing one tile file makes drawing fail with RenderError.
    ASSERT_TRUE(QFile::remove(w.dir.file(QStringLiteral("lib/ready/t0003.png"))));
    EXPECT_THROW(Web_Export(*w.ctx, out, QStringLiteral("second"), nullptr), engine::RenderError);
    EXPECT_EQ(filesUnder(out), earlier);

    // A smaller mosaic: its pyramid has fewer levels, and the earlier ones go.
    WebProject small;
    // Re-laid out to 4 x 3 cells: 102 x 76 pixels, 8 levels against the 11 of 596 x 336.
    test::layoutGridProject(*small.ctx, 4, 3, 24, 2);
    Web_Export(*small.ctx, out, QStringLiteral("third"), nullptr);
    // Only the new pyramid's level folders remain: the earlier top levels are removed.
    EXPECT_EQ(QDir(out + QStringLiteral("/mosaic_files"))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .size(),
              DeepZoomGeometry(small.picture().size()).levelCount());
    EXPECT_TRUE(
        test::readAll(out + QStringLiteral("/index.html")).contains("<title>third</title>"));
    // Still just index.html, mosaic.dzi, mosaic_files and viewer.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              4);
}

// Where a page may go: a new, empty or earlier page's folder; never the project's own files,
// a file, or (unless asked) a folder of other files.
TEST(WebPage, FoldersItMayGoInto) {
    ScratchDir dir;
    // A project folder holding a Mosaic.Prj file and a ready folder.
    const QString project = dir.file(QStringLiteral("project"));
    QDir().mkpath(project + QStringLiteral("/ready"));
    test::writeAll(project + QStringLiteral("/Mosaic.Prj"), "p");
    QDir().mkpath(dir.file(QStringLiteral("empty")));
    test::writeAll(dir.file(QStringLiteral("a file")), "x");
    QDir().mkpath(dir.file(QStringLiteral("photos")));
    test::writeAll(dir.file(QStringLiteral("photos/cat.jpg")), "x");
    QDir().mkpath(dir.file(QStringLiteral("other page")));
    test::writeAll(dir.file(QStringLiteral("other page/index.html")), "<html>not ours</html>");
    test::writeAll(dir.file(QStringLiteral("other page/mosaic.dzi")), "<Image/>");
    const struct {
        const char* folder;
        WebPageFolder expected;
    } cases[] = {
        {"new/deeper", WebPageFolder::Fine},
        {"empty", WebPageFolder::Fine},
        {"project/web", WebPageFolder::Fine},
        {"project", WebPageFolder::ProjectFiles},
        {"project/", WebPageFolder::ProjectFiles},
        {"project/ready", WebPageFolder::ProjectFiles},
        {"project/ready/new", WebPageFolder::ProjectFiles},
        {"project/source", WebPageFolder::ProjectFiles},
        {"a file", WebPageFolder::NotAFolder},
        {"photos", WebPageFolder::OtherFiles},
        {"other page", WebPageFolder::OtherFiles},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(checkWebPageFolder(dir.file(QLatin1String(c.folder)), project), c.expected);
        // Only Fine has an empty message.
        EXPECT_EQ(webPageFolderMessage(c.expected, QStringLiteral("x")).isEmpty(),
                  c.expected == WebPageFolder::Fine);
    }
    // Through a link, the project's folder is still its own.
    ASSERT_TRUE(QFile::link(project, dir.file(QStringLiteral("link"))));
    EXPECT_EQ(checkWebPageFolder(dir.file(QStringLiteral("link/ready")), project),
              WebPageFolder::ProjectFiles);
    // A mosaic never saved has no folder of its own.
    EXPECT_EQ(checkWebPageFolder(project + QStringLiteral("/web"), {}), WebPageFolder::Fine);
    // The title is the project folder's name. Without a project, it is the output folder's name.
    EXPECT_EQ(webPageTitle(project, dir.file(QStringLiteral("web"))), QStringLiteral("project"));
    EXPECT_EQ(webPageTitle({}, dir.file(QStringLiteral("Holiday web"))),
              QStringLiteral("Holiday web"));
}
