// Candidate list, distances, repeat rules, dithering, the search passes, and the pruned
// ranking checked against the plain one.
#include "core_fixture.h"
#include "engine/tile_search.h"
#include "imaging/program_random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>
#include <vector>

namespace vantorel::engine {
namespace {

using test::fillLibrary;
using test::layoutGrid;
using test::randomInfo;
using test::solidInfo;

// ---------------------------------------------------------------------------------------
// Candidate list

std::vector<int> tileOrder(const TGoodTileList& l) {
    // Collects only the first Count entries in rank order; slots past Count are left out even when
    // they still hold old values.
    std::vector<int> ids;
    for (int i = 0; i < l.Count; ++i)
        ids.push_back(l.Tiles[i].TileID);
    return ids;
}

// Distances 50, 10, 50, 10, 30 rank as 2 (10), 4 (10), 5 (30), 1 (50), 3 (50). Each tie keeps the
// order the tiles arrived in.
TEST(GoodTileList, RanksByDistanceAndKeepsArrivalOrderForTies) {
    TGoodTileList l;
    // The list is cleared before the first add, so the adds start from Count zero.
    l.clear();
    l.TryAddTile(1, 50);
    l.TryAddTile(2, 10);
    l.TryAddTile(3, 50);
    l.TryAddTile(4, 10);
    // TryAddTile_R stores its rotation (7 here), while TryAddTile leaves RotateID at 0, as the
    // checks on slots 2 and 0 show.
    l.TryAddTile_R(5, 7, 30);
    EXPECT_EQ(tileOrder(l), (std::vector<int>{2, 4, 5, 1, 3}));
    EXPECT_EQ(l.Tiles[2].RotateID, 7);
    EXPECT_EQ(l.Tiles[0].RotateID, 0);
    l.clear();
    EXPECT_EQ(l.Count, 0);
    EXPECT_EQ(l.Tiles[0].TileID, -1);
    EXPECT_EQ(l.Tiles[0].Diff, 10); // clear keeps the distances
}

// The list holds 100 entries; it is filled here with distances 1000 to 1099, so tile t sits in
// slot t.
TEST(GoodTileList, FullListTakesOnlyStrictlyBetterCandidates) {
    TGoodTileList l;
    l.clear();
    for (int t = 0; t < 100; ++t)
        l.TryAddTile(t, 1000 + t);
    ASSERT_EQ(l.Count, 100);
    l.TryAddTile(500, 1099); // equal to the last: behind it, so out
    l.TryAddTile(501, 5000);
    // Neither the tie with the last entry nor the far worse candidate changed the list.
    EXPECT_EQ(l.Tiles[99].TileID, 99);
    l.TryAddTile(502, 1098); // ties with entry 98, goes behind it, 99 falls off
    EXPECT_EQ(l.Tiles[98].TileID, 98);
    EXPECT_EQ(l.Tiles[99].TileID, 502);
    l.TryAddTile(503, 1); // best of all: top, the worst falls off
    EXPECT_EQ(l.Count, 100);
    EXPECT_EQ(l.Tiles[0].TileID, 503);
    // Tile 503 enters at slot 0 and every entry moves down one place. Tile 502 falls off the end
    // and tile 98 moves from slot 98 to slot 99.
    EXPECT_EQ(l.Tiles[99].TileID, 98);
}

// ---------------------------------------------------------------------------------------
// Distances

TEST(Distances, CellDistanceModesAndZoneWeights) {
    // The records compared below start as the same solid grey 100 and differ only where a line
    // changes them.
    const TimgColorInfo a = solidInfo(100, 100, 100);
    TimgColorInfo b = a;
    b.ci1.rgba.r = 110;   // 100 in ci1
    b.ci4[2].rgba.b = 97; // 9 in a quarter
    b.ci4[3].Lab.X += 2;  // 4 of lightness
    TSearchOpts o = DefaultSearchOpts();
    o.RGBMatch = 1;
    // With RGBMatch on, the distance is the ci1 term plus the quarter term, 100 + 9 = 109. The
    // lightness change is not counted.
    EXPECT_EQ(CellDistance(a, b, o), 109.0);
    o.RGBMatch = 0;
    o.WeightL = 0.5f;
    o.WeightC = 2.0f;
    // With RGBMatch off, the colour part is scaled by WeightC and lightness by WeightL: 2 × 109 +
    // 0.5 × 4 = 220.
    EXPECT_EQ(CellDistance(a, b, o), 2.0 * 109 + 0.5 * 4);

    TimgColorInfo c = a;
    c.ci64[27].rgba.g = 103; // weight 10
    c.ci64[0].rgba.g = 0;    // weight 0
    c.ci64[2].rgba.r = 98;   // weight 3
    c.ci1.rgba.b = 101;      // weight 1
    // Each zone adds its weight times the squared difference: 10 × 3² + 3 × 2² + 1 × 1² = 103. The
    // large change in ci64[0] adds nothing because its weight is zero.
    EXPECT_EQ(ZoneDistance(a, c), 10 * 9 + 3 * 4 + 1);
}

// ---------------------------------------------------------------------------------------
// Search fixtures

struct SearchWorld {
    // ctx is declared before p and lib, so the context exists before these references bind to its
    // project and library. They stay valid only as long as this SearchWorld.
    std::unique_ptr<MosaicContext> ctx = MosaicContext::create();
    TMosaicProject& p = *ctx->mproject;
    tilelib::TTilelib& lib = *ctx->ProjectTileLib;
    SearchWorld() { ctx->SearchOpts = DefaultSearchOpts(); }
    // n tiles of grey levels 0, 10, 20, ...
    void greyTiles(int n) {
        // Only the first n items are set up; Count hides the rest from the search.
        lib.Count = n;
        for (int t = 0; t < n; ++t) {
            lib.items[t].ICinfo = solidInfo(t * 10, t * 10, t * 10);
            // Every rotation record gets the plain record's colour, so on round-tile layouts each
            // rotation is equally near and none is favoured.
            for (auto& r : lib.items[t].ICinfoRot)
                r = lib.items[t].ICinfo;
            lib.ItemEnable[t] = 1;
        }
    }
    void paintCells(const TimgColorInfo& colour) {
        for (int r = 0; r < p.cfg.Vcc; ++r)
            for (int c = 0; c < p.cfg.Hcc; ++c)
                p.Cells[r][c].ICinfo = colour;
    }
    // A cell counts as filled when its TileID is 0 or more; only the Vcc × Hcc part of the grid is
    // scanned.
    int filledCells() const {
        int n = 0;
        for (int r = 0; r < p.cfg.Vcc; ++r)
            for (int c = 0; c < p.cfg.Hcc; ++c)
                n += p.Cells[r][c].TileID >= 0;
        return n;
    }
};

// The cell is grey 12 and tiles 1 and 3 are both grey 10, so they tie. Tile 2 (grey 20) and tile 0
// (grey 0) follow, and disabled tile 4 never enters the list.
TEST(GoodTileListSearch, LowerIndexFirstAmongEqualTilesAndDisabledSkipped) {
    SearchWorld w;
    layoutGrid(w.p, 1, 1);
    w.greyTiles(5);
    w.lib.items[3].ICinfo = w.lib.items[1].ICinfo; // tiles 1 and 3 equally far
    w.lib.ItemEnable[4] = 0;
    w.p.Cells[0][0].ICinfo = solidInfo(12, 12, 12);
    TGoodTileList l;
    GetGoodTileList(*w.ctx, w.p.Cells[0][0], l, true);
    EXPECT_EQ(tileOrder(l), (std::vector<int>{1, 3, 2, 0}));
}

// BaseTileShape 20 is the value the scenarios below use for round tiles. Rotations 4 and 9 of tile
// 1 both hold grey 50, and the earlier one, 4, is kept.
TEST(GoodTileListSearch, RoundTilesPickTheFirstBestRotation) {
    SearchWorld w;
    layoutGrid(w.p, 1, 1);
    w.p.cfg.BaseTileShape = 20;
    w.greyTiles(2);
    w.lib.items[1].ICinfoRot[4] = solidInfo(50, 50, 50);
    w.lib.items[1].ICinfoRot[9] = solidInfo(50, 50, 50);
    w.p.Cells[0][0].ICinfo = solidInfo(52, 52, 52);
    TGoodTileList l;
    GetGoodTileList(*w.ctx, w.p.Cells[0][0], l, true);
    ASSERT_EQ(l.Count, 2);
    EXPECT_EQ(l.Tiles[0].TileID, 1);
    EXPECT_EQ(l.Tiles[0].RotateID, 4);
    // The stored Diff is the zone distance to the chosen rotation's record, not to the tile's
    // plain record.
    EXPECT_EQ(l.Tiles[0].Diff, ZoneDistance(w.p.Cells[0][0].ICinfo, w.lib.items[1].ICinfoRot[4]));
}

// Tile 0 has reached RepeatMax (used 2 times of 2), so it is refused everywhere. Tile 1 on (0,0)
// is refused at the diagonal neighbour (1,1) but allowed at (2,2) until RepeatRadius grows to 2.
TEST(TileAvailability, RepeatMaxAndRadiusWindow) {
    SearchWorld w;
    layoutGrid(w.p, 5, 5);
    w.greyTiles(3);
    w.ctx->SearchOpts.RepeatMax = 2;
    w.lib.items[0].usecount = 2;
    w.p.Cells[0][0].TileID = 1; // diagonal neighbour of (1,1), two steps from (2,2)
    const TCell& c11 = w.p.Cells[1][1];
    const TCell& c22 = w.p.Cells[2][2];
    EXPECT_FALSE(TileAvailabilityCheck(*w.ctx, c11, 0));
    EXPECT_FALSE(TileAvailabilityCheck(*w.ctx, c11, 1));
    EXPECT_TRUE(TileAvailabilityCheck(*w.ctx, c22, 1));
    EXPECT_TRUE(TileAvailabilityCheck(*w.ctx, c11, 2));
    w.ctx->SearchOpts.RepeatRadius = 2;
    EXPECT_FALSE(TileAvailabilityCheck(*w.ctx, c22, 1));
    w.ctx->SearchOpts.RepeatRadiusOn = 0;
    w.ctx->SearchOpts.RepeatMaxOn = 0;
    // With both switches off, neither the count limit nor the neighbour check applies.
    EXPECT_TRUE(TileAvailabilityCheck(*w.ctx, c11, 0));
    EXPECT_TRUE(TileAvailabilityCheck(*w.ctx, c11, 1));
}

// ---------------------------------------------------------------------------------------
// Assignment and dithering

TEST(Dither, FloydSteinbergShares) {
    // The tile is (40,160,0) and the cell wants (200,0,0), so the error is (160,-160,0). Its
    // Floyd–Steinberg shares of 7, 3, 5 and 1 sixteenths are 70, 30, 50 and 10.
    SearchWorld w;
    layoutGrid(w.p, 2, 3);
    w.greyTiles(1);
    w.lib.items[0].ICinfo = solidInfo(40, 160, 0);
    w.paintCells(solidInfo(0, 100, 0));
    TCell& c = w.p.Cells[0][1];
    c.ICinfo = solidInfo(200, 0, 0); // error (+160, -160, 0)
    // Setting the tile also raises the tile's usecount.
    Cell_SetTile(*w.ctx, c, 0);
    EXPECT_EQ(w.lib.items[0].usecount, 1);
    const TimgColorInfo untouched = w.p.Cells[0][0].ICinfo;
    Cell_SetDither_R(*w.ctx, 1, 0);

    struct Share {
        int row, column, amount;
    } shares[] = {{0, 2, 70}, {1, 0, 30}, {1, 1, 50}, {1, 2, 10}};
    for (const auto& s : shares) {
        SCOPED_TRACE(testing::Message() << s.row << "," << s.column);
        const TimgColorInfo& n = w.p.Cells[s.row][s.column].ICinfo;
        EXPECT_EQ(n.ci1.rgba.r, s.amount);
        EXPECT_EQ(n.ci1.rgba.g, 100 - s.amount);
        // The 64-zone records change too, and their packed colour is rebuilt to match the new
        // channels.
        EXPECT_EQ(n.ci64[40].rgba.r, s.amount);
        EXPECT_EQ(n.ci64[40].rgb, imaging::MakeAlphaColor(s.amount, 100 - s.amount, 0, 255));
        EXPECT_EQ(n.ci4[1].rgba.r, 0); // quarters and lightness stay
        EXPECT_EQ(n.ci1.Lab.X, untouched.ci1.Lab.X);
        EXPECT_EQ(n.ci1.rgb, untouched.ci1.rgb);
    }
    // The cell to the left of the dithered cell receives no share and stays identical byte for
    // byte.
    EXPECT_EQ(std::memcmp(&w.p.Cells[0][0].ICinfo, &untouched, sizeof untouched), 0);

    // Clamped at both ends, half the strength rounds toward zero.
    w.ctx->SearchOpts.DitherLevel = 0.5f;
    w.p.Cells[0][2].ICinfo = solidInfo(250, 10, 0);
    Cell_SetDither_R(*w.ctx, 1, 0);
    // At half strength the right neighbour gets 160 × 0.5 × 7/16 = 35. Red 250 + 35 clamps to 255
    // and green 10 − 35 clamps to 0.
    EXPECT_EQ(w.p.Cells[0][2].ICinfo.ci1.rgba.r, 255);
    EXPECT_EQ(w.p.Cells[0][2].ICinfo.ci1.rgba.g, 0);
    EXPECT_EQ(w.p.Cells[1][2].ICinfo.ci1.rgba.r, 15); // 10 + 160 * 0.5 / 16

    // With Dither off, the same call leaves neighbours unchanged even though DitherLevel is still
    // set.
    w.ctx->SearchOpts.Dither = 0;
    const TimgColorInfo before = w.p.Cells[1][1].ICinfo;
    Cell_SetDither_R(*w.ctx, 1, 0);
    EXPECT_EQ(std::memcmp(&w.p.Cells[1][1].ICinfo, &before, sizeof before), 0);
}

// Ring cells form a chain. Cell 0 wants red 100 but holds tile colour 0, so all +100 goes to cell
// 1, giving 20 + 100 = 120.
TEST(Dither, RingCellPassesTheWholeErrorOn) {
    SearchWorld w;
    w.greyTiles(1);
    w.p.cfg.AddonTilesCount = 2;
    w.p.AddonTiles[0].ICinfo = solidInfo(100, 0, 0);
    w.p.AddonTiles[1].ICinfo = solidInfo(20, 20, 20);
    w.p.AddonTiles[0].TileID = 0; // tile colour 0: error +100 red
    Cell_SetDither_addonR(*w.ctx, 0);
    EXPECT_EQ(w.p.AddonTiles[1].ICinfo.ci1.rgba.r, 120);
    // With AddonTilesCount 2, cell 1 is the last one, so slot 2 must not receive any error.
    const TimgColorInfo before = w.p.AddonTiles[2].ICinfo;
    w.p.AddonTiles[1].TileID = 0;
    Cell_SetDither_addonR(*w.ctx, 1); // the last cell has no successor
    EXPECT_EQ(std::memcmp(&w.p.AddonTiles[2].ICinfo, &before, sizeof before), 0);
}

// ---------------------------------------------------------------------------------------
// Passes

class CountingProgress : public imaging::Progress {
  public:
    int beeps = 0, events = 0;
    void setProgress(int) override {}
    void processEvents() override { ++events; }
    void beep() override { ++beeps; }
};

// Cells of grey 71 are nearest to tile 7 (grey 70). With random level 1, dither off and no radius,
// all nine cells take tile 7, in both visiting orders.
TEST(Search, RandomLevelOneTakesTheBest) {
    for (bool scanline : {false, true}) {
        SearchWorld w;
        layoutGrid(w.p, 3, 3);
        w.greyTiles(20);
        w.paintCells(solidInfo(71, 71, 71));
        w.ctx->SearchOpts.RandomLevel = 1;
        w.ctx->SearchOpts.SearchScanline = scanline;
        w.ctx->SearchOpts.Dither = 0;
        w.ctx->SearchOpts.RepeatRadiusOn = 0;
        Search_withoptions(*w.ctx, nullptr);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(w.p.Cells[r][c].TileID, 7);
        EXPECT_EQ(w.lib.items[7].usecount, 9);
        EXPECT_EQ(w.p.cfg.searchDone, 1);
    }
}

// Four tiles allowed once each can fill only four of the nine cells. The fixed seed makes the
// random visiting order repeat on every run.
TEST(Search, RepeatMaxOneUsesEveryTileOnce) {
    SearchWorld w;
    layoutGrid(w.p, 3, 3);
    w.greyTiles(4);
    w.ctx->SearchOpts.RepeatMax = 1;
    w.ctx->SearchOpts.RepeatRadiusOn = 0;
    imaging::seedProgramRandom(3);
    Search_withoptions(*w.ctx, nullptr);
    EXPECT_EQ(w.filledCells(), 4);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(w.lib.items[t].usecount, 1);
}

// With the default radius on, the check below compares each cell with its up to eight neighbours
// and expects no shared tile among them.
TEST(Search, RepeatRadiusOneKeepsNeighboursApart) {
    SearchWorld w;
    layoutGrid(w.p, 12, 12);
    w.greyTiles(12);
    w.paintCells(solidInfo(60, 60, 60));
    w.ctx->SearchOpts.RandomLevel = 3;
    imaging::seedProgramRandom(8);
    Search_withoptions(*w.ctx, nullptr);
    EXPECT_EQ(w.filledCells(), 144);
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 12; ++c)
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int rr = r + dr, cc = c + dc;
                    if ((dr == 0 && dc == 0) || rr < 0 || cc < 0 || rr >= 12 || cc >= 12) continue;
                    EXPECT_NE(w.p.Cells[r][c].TileID, w.p.Cells[rr][cc].TileID) << r << "," << c;
                }
}

// Both ways of switching dithering off must leave every cell's colour record as it was before the
// search.
TEST(Search, WithoutDitherStrengthColoursStay) {
    for (int variant = 0; variant < 2; ++variant) {
        SearchWorld w;
        layoutGrid(w.p, 6, 6);
        std::mt19937 rng(4);
        fillLibrary(w.lib, 30, rng);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                w.p.Cells[r][c].ICinfo = randomInfo(rng);
        if (variant == 0)
            w.ctx->SearchOpts.Dither = 0;
        else
            w.ctx->SearchOpts.DitherLevel = 0;
        // Copies the first six rows of the kGridSide-wide cell array, so cell (r,c) sits at r ×
        // kGridSide + c.
        std::vector<TCell> before(&w.p.Cells[0][0], &w.p.Cells[0][0] + kGridSide * 6);
        Search_withoptions(*w.ctx, nullptr);
        EXPECT_EQ(w.filledCells(), 36);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(std::memcmp(&w.p.Cells[r][c].ICinfo, &before[r * kGridSide + c].ICinfo,
                                      sizeof(TimgColorInfo)),
                          0);
    }
}

// Every cell has priority 3, yet UseAll with RepeatMin places each of the two tiles three times,
// filling 6 of 9 cells. Afterwards RepeatMin reads 2.
TEST(Search, UseAllWithMinimumRepeatRunsThatManyPasses) {
    SearchWorld w;
    layoutGrid(w.p, 3, 3);
    w.greyTiles(2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            w.p.Cells[r][c].PriLevel = 3; // no level pass fills these
    w.ctx->SearchOpts.UseAll = 1;
    w.ctx->SearchOpts.RepeatMinOn = 1;
    w.ctx->SearchOpts.RepeatMin = 3;
    Search_withoptions(*w.ctx, nullptr);
    EXPECT_EQ(w.ctx->SearchOpts.RepeatMin, 2);
    EXPECT_EQ(w.filledCells(), 6);
    EXPECT_EQ(w.lib.items[0].usecount, 3);
    EXPECT_EQ(w.lib.items[1].usecount, 3);
}

// The priority-3 cell stays empty while the priority-0 cell and the other two are filled.
TEST(Search, PriorityThreeCellsStayEmpty) {
    SearchWorld w;
    layoutGrid(w.p, 2, 2);
    w.greyTiles(10);
    w.p.Cells[0][1].PriLevel = 3;
    w.p.Cells[1][0].PriLevel = 0;
    Search_withoptions(*w.ctx, nullptr);
    EXPECT_EQ(w.p.Cells[0][1].TileID, -1);
    EXPECT_EQ(w.filledCells(), 3);
}

// Here each tile looks for its nearest free cell rather than each cell for a tile. Tile 0 (black)
// goes to grey 1 and tile 1 (grey 10) goes to grey 12; the other two cells stay empty.
TEST(Search, UseAllPutsEachTileOnItsNearestFreeCell) {
    SearchWorld w;
    layoutGrid(w.p, 2, 2);
    w.greyTiles(2);
    w.p.Cells[0][0].ICinfo = solidInfo(200, 200, 200);
    w.p.Cells[0][1].ICinfo = solidInfo(1, 1, 1);    // nearest to tile 0 (black)
    w.p.Cells[1][0].ICinfo = solidInfo(12, 12, 12); // nearest to tile 1 (grey 10)
    w.p.Cells[1][1].ICinfo = solidInfo(100, 100, 100);
    Search_Pos_for_tile(*w.ctx, nullptr);
    EXPECT_EQ(w.p.Cells[0][1].TileID, 0);
    EXPECT_EQ(w.p.Cells[1][0].TileID, 1);
    EXPECT_EQ(w.filledCells(), 2);
}

// Even when every cell is nearest to the disabled tile, the use-all passes never place it.
TEST(Search, UseAllLeavesSwitchedOffTilesOut) {
    SearchWorld w;
    layoutGrid(w.p, 2, 2);
    w.greyTiles(2);
    w.lib.ItemEnable[0] = 0;
    w.paintCells(solidInfo(1, 1, 1)); // every cell nearest to the switched-off tile
    w.ctx->SearchOpts.UseAll = 1;
    w.ctx->SearchOpts.RepeatMinOn = 1;
    w.ctx->SearchOpts.RepeatMin = 3;
    Search_withoptions(*w.ctx, nullptr);
    EXPECT_EQ(w.lib.items[0].usecount, 0);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_NE(w.p.Cells[r][c].TileID, 0);
    EXPECT_GT(w.filledCells(), 0);
}

// Cell 1 already holds tile 0 at priority 0. The scanline pass over the other four ring cells
// leaves them empty and beeps five times.
TEST(Search, ScanlineRingPassBeepsAtTheBlockedCell) {
    SearchWorld w;
    w.greyTiles(1);
    w.p.cfg.ProjectPatternType = kPatternRings;
    w.p.cfg.AddonTilesCount = 5;
    for (int i = 0; i < 5; ++i) {
        TCell& c = w.p.AddonTiles[i];
        c.enable = 1;
        c.TileID = -1;
        c.PriLevel = 1;
        c.CellAID = i;
        c.Rotate = 0.25 * i;
    }
    w.p.AddonTiles[1].TileID = 0; // blocks tile 0 for cells 0 and 2
    w.p.AddonTiles[1].PriLevel = 0;
    CountingProgress progress;
    Search_Tile_for_AddOn(*w.ctx, false, 1, &progress);
    EXPECT_EQ(progress.beeps, 5);
    for (int i : {0, 2, 3, 4})
        EXPECT_EQ(w.p.AddonTiles[i].TileID, -1) << i;

    // From random starts the free cells are found; ring cells keep their rotation.
    w.p.AddonTiles[1].TileID = -1;
    w.p.AddonTiles[1].PriLevel = 1;
    w.ctx->SearchOpts.RepeatRadiusOn = 0;
    Search_Tile_for_AddOn(*w.ctx, true, 1, &progress);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w.p.AddonTiles[i].TileID, 0);
        EXPECT_EQ(w.p.AddonTiles[i].Rotate, 0.25 * i);
    }
}

// Rotation 3 matches the cell exactly, so the search replaces Rotate 1.0 with 3 × π/6 = π/2.
TEST(Search, ScanlinePassSetsTheChosenRotation) {
    SearchWorld w;
    layoutGrid(w.p, 1, 1);
    w.p.cfg.BaseTileShape = 20;
    w.greyTiles(1);
    w.lib.items[0].ICinfoRot[3] = solidInfo(90, 90, 90);
    w.p.Cells[0][0].ICinfo = solidInfo(90, 90, 90);
    w.p.Cells[0][0].Rotate = 1.0;
    KRV_Search_Tile_for_pos_Scanline(*w.ctx, 1, nullptr);
    EXPECT_EQ(w.p.Cells[0][0].TileID, 0);
    EXPECT_DOUBLE_EQ(w.p.Cells[0][0].Rotate, 3 * std::numbers::pi / 6);
}

// ---------------------------------------------------------------------------------------
// Pruned ranking against the plain loop

struct Scenario {
    const char* name;
    bool round, rings, rgb, scanline, useAll;
    // With levels at 3, colours fall on few values, so many tiles tie and tie-breaking must match
    // between the two rankings.
    int levels; // colour quantisation; small values make many ties
    bool solid; // one colour per record: lower bounds from the mean colours are tight
    int repeatMax;
    float weightL, weightC;
};

// A solid scenario keeps only the mean colour of a random record and spreads it over every zone.
TimgColorInfo scenarioColour(std::mt19937& rng, const Scenario& s) {
    if (!s.solid) return randomInfo(rng, s.levels);
    const imaging::Trgba c = randomInfo(rng, s.levels).ci1.rgba;
    return solidInfo(c.r, c.g, c.b);
}

// The fixed generator seed and seeded program random make two calls on fresh contexts build
// identical projects.
void buildScenario(MosaicContext& ctx, const Scenario& s) {
    std::mt19937 rng(1234);
    TMosaicProject& p = *ctx.mproject;
    if (s.rings) {
        p.cfg.ProjectPatternType = kPatternRings;
        p.cfg.Rstart = 30;
        p.cfg.Rinc = 20;
        p.cfg.CellSpace = 12;
        p.cfg.CircleCount = 6;
        p.cfg.CellWdf = p.cfg.CellHtf = 10;
        p.cfg.FullWidthF = p.cfg.FullHeightF = 300;
        p.cfg.CanvasScale = 1;
        imaging::seedProgramRandom(1);
        p.Cell_Reset();
        for (int i = 0; i < p.cfg.AddonTilesCount; ++i)
            p.AddonTiles[i].ICinfo = scenarioColour(rng, s);
    } else {
        layoutGrid(p, 24, 25);
        for (int r = 0; r < 24; ++r)
            for (int c = 0; c < 25; ++c)
                p.Cells[r][c].ICinfo = scenarioColour(rng, s);
        // One priority-0 cell, one priority-2 cell and one disabled cell put those cases into the
        // compared runs.
        p.Cells[3][4].PriLevel = 0;
        p.Cells[5][5].PriLevel = 2;
        p.Cells[7][1].enable = 0;
    }
    p.cfg.BaseTileShape = s.round ? 20 : 10;
    fillLibrary(*ctx.ProjectTileLib, 300, rng, s.levels);
    if (s.solid)
        for (int t = 0; t < 300; ++t) {
            auto& item = ctx.ProjectTileLib->items[t];
            item.ICinfo = scenarioColour(rng, s);
            for (auto& rot : item.ICinfoRot)
                rot = scenarioColour(rng, s);
        }
    // Tile 17 is switched off in every scenario, so both rankings must skip it the same way.
    ctx.ProjectTileLib->ItemEnable[17] = 0;
    TSearchOpts& o = ctx.SearchOpts;
    // The options are reset first, so only the scenario's fields differ from the defaults.
    o = DefaultSearchOpts();
    o.RGBMatch = s.rgb;
    o.SearchScanline = s.scanline;
    o.UseAll = s.useAll;
    o.RepeatMax = s.repeatMax;
    o.WeightL = s.weightL;
    o.WeightC = s.weightC;
}

// For each scenario, two identical worlds are searched from the same seed, one with pruned ranking
// and one with the plain loop.
TEST(PrunedSearch, ChoosesExactlyThePlainResult) {
    const Scenario scenarios[] = {
        {"light-rgb random start", false, false, false, false, false, 0, false, 50, 0.795082f,
         0.795082f},
        {"rgb scanline use-all", false, false, true, true, true, 0, false, 3, 1, 1},
        {"ties everywhere", false, false, false, false, false, 3, false, 2, 1.5f, 0.5f},
        {"odd weights", false, false, false, true, false, 0, false, 50, 4.9f, 0.5001f},
        {"round tiles", true, false, false, false, false, 0, false, 50, 1, 1},
        {"round tiles with ties", true, false, false, true, false, 3, false, 2, 1, 1},
        {"ring cells, round", true, true, false, false, false, 0, false, 4, 1, 1},
        {"ring cells, scanline", false, true, false, true, false, 4, false, 50, 1, 1},
        {"solid colours", false, false, false, false, false, 6, true, 50, 1, 1},
        {"solid round tiles", true, false, false, false, false, 6, true, 50, 1, 1},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        auto fast = MosaicContext::create();
        auto plain = MosaicContext::create();
        buildScenario(*fast, s);
        buildScenario(*plain, s);
        imaging::seedProgramRandom(99);
        Search_withoptions(*fast, nullptr);
        const std::mt19937 afterFast = imaging::programRandom();
        imaging::seedProgramRandom(99);
        searchWithPlainRanking(*plain, nullptr);
        // Equal generator states afterwards mean both searches drew the same number of random
        // values.
        EXPECT_TRUE(imaging::programRandom() == afterFast);

        const TMosaicProject& a = *fast->mproject;
        const TMosaicProject& b = *plain->mproject;
        int filled = 0, mismatches = 0;
        for (int r = 0; r < kGridSide; ++r)
            for (int c = 0; c < kGridSide; ++c) {
                filled += a.Cells[r][c].TileID >= 0;
                // Whole cells are compared byte for byte, so tile, rotation and dithered colours
                // must all agree.
                mismatches += std::memcmp(&a.Cells[r][c], &b.Cells[r][c], sizeof(TCell)) != 0;
            }
        for (int i = 0; i < kAddonCells; ++i) {
            filled += a.AddonTiles[i].TileID >= 0;
            mismatches += std::memcmp(&a.AddonTiles[i], &b.AddonTiles[i], sizeof(TCell)) != 0;
        }
        EXPECT_EQ(mismatches, 0);
        // Requiring over 100 filled cells rules out a match where both searches placed almost
        // nothing.
        EXPECT_GT(filled, 100);
        for (int t = 0; t < 300; ++t)
            EXPECT_EQ(fast->ProjectTileLib->items[t].usecount,
                      plain->ProjectTileLib->items[t].usecount);
        // The last candidate list each search built must also be identical.
        EXPECT_EQ(std::memcmp(&fast->SearchTileList, &plain->SearchTileList, sizeof(TGoodTileList)),
                  0);
    }
}

} // namespace
} // namespace vantorel::engine
