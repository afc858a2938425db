// Project model, cell layout, colour sampling and the project file.
#include "core_fixture.h"
#include "engine/project_model.h"
#include "imaging/program_random.h"
#include "test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <numbers>
#include <vector>

namespace vantorel::engine {
namespace {

using test::solidInfo;

// Each test builds its own project through this, so no cell or configuration state carries over
// from one test or case to the next.
std::unique_ptr<TMosaicProject> newProject() {
    return TMosaicProject::create();
}

// ---------------------------------------------------------------------------------------
// Sizes and scales

struct SizeCase {
    // The first six fields are inputs: unit, pixels per inch, full width and height in that unit,
    // and the preview square's side. The rest are the expected full size in pixels, the size
    // fitted to the square and the canvas scale per unit.
    const char* name;
    std::int32_t unit;
    double ppi, fullW, fullH;
    std::int32_t side;
    double fullWpx, fullHpx, widthPx, heightPx, canvasScale;
};

// Worked case "mm": 254 by 127 mm at 100 ppi is 10 by 5 inches, so 1000 by 500 px. The longer side
// is fitted to 8000, giving 8000 by 4000 and a canvas scale of 8000 / 254 per mm. In "inch" the
// height is the longer side, so 3000 px becomes 8000 and the scale is 8000 / 20 = 400.
TEST(MainSizeUpdate, FitsThePreviewSquareAndConvertsUnits) {
    const SizeCase cases[] = {
        {"pixels scaled up", kUnitPixel, 100, 1000, 800, 8000, 1000, 800, 8000, 6400, 8.0},
        {"pixels scaled down", kUnitPixel, 100, 20000, 10000, 8000, 20000, 10000, 8000, 4000, 0.4},
        {"mm", kUnitMm, 100, 254, 127, 8000, 1000, 500, 8000, 4000, 8000.0 / 254},
        {"inch", kUnitInch, 150, 10, 20, 8000, 1500, 3000, 4000, 8000, 400},
        {"no preview square keeps the size", kUnitPixel, 100, 1000, 800, 0, 1000, 800, 1000, 800,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newProject();
        p->cfg.CanvasUnit = c.unit;
        p->cfg.CanvasPPI = c.ppi;
        p->cfg.FullWidthF = c.fullW;
        p->cfg.FullHeightF = c.fullH;
        p->cfg.PreviewBMPsize = c.side;
        // No case expects this value, so the last check shows that MainSize_Update overwrites it
        // with pixels per unit rather than keeping it.
        p->cfg.PreviewScale = 3;
        p->MainSize_Update();
        EXPECT_DOUBLE_EQ(p->cfg.FullWidthPX, c.fullWpx);
        EXPECT_DOUBLE_EQ(p->cfg.FullHeightpx, c.fullHpx);
        EXPECT_FLOAT_EQ(float(p->cfg.WidthPx), float(c.widthPx));
        EXPECT_FLOAT_EQ(float(p->cfg.HeightPx), float(c.heightPx));
        EXPECT_NEAR(p->cfg.CanvasScale, c.canvasScale, 1e-5);
        // The preview scale is full pixels per canvas unit, e.g. 1000 / 254 in the mm case,
        // whatever the fitted preview size is.
        EXPECT_DOUBLE_EQ(p->cfg.PreviewScale, c.fullWpx / c.fullW);
    }
}

// At 100 ppi, 25.4 mm is one inch, so 100 px. Likewise 50.8 mm gives 200 px and the 2.54 mm gap
// gives 10 px. A zero gap stays exactly 0.
TEST(MainSizeUpdate, CellSizesGapsAndCellPlan) {
    auto p = newProject();
    p->cfg.CanvasUnit = kUnitMm;
    p->cfg.CanvasPPI = 100;
    p->cfg.FullWidthF = 254;
    p->cfg.FullHeightF = 254;
    p->cfg.CellWdf = 25.4;
    p->cfg.CellHtf = 50.8;
    p->cfg.CellgapwdF = 2.54;
    p->cfg.CellgaphtF = 0;
    p->cfg.PreviewBMPsize = 8000;
    p->cfg.CellPlanBMPsizeWD = 400;
    p->cfg.CellPlanBMPsizeHT = 300;
    p->MainSize_Update();
    EXPECT_NEAR(p->cfg.CellWdPx, 100, 1e-9);
    EXPECT_NEAR(p->cfg.CellHtPx, 200, 1e-9);
    EXPECT_NEAR(p->cfg.CellgapwdPX, 10, 1e-9);
    EXPECT_EQ(p->cfg.cellgapHtpx, 0);
    // 1000 x 1000 px into 400 x 300: the height decides, 300 px over 254 mm.
    EXPECT_NEAR(p->cfg.CellPlanScale, 300.0 / 254, 1e-5);

    // An unknown unit leaves the pixel fields alone but still fits the preview.
    p->cfg.CanvasUnit = 7;
    p->cfg.FullWidthF = 1;
    p->MainSize_Update();
    // Still the 1000 px from the mm pass: with the unknown unit, the new width of 1 was not
    // converted.
    EXPECT_NEAR(p->cfg.FullWidthPX, 1000, 1e-9);
}

// With a common divisor of 3, ring 1 drops from 16 cells to 15, a multiple of 3. Ring 0's 9 cells
// are already one, so the divisor does not change it.
TEST(ProjectSize, RingCountsGridAndRingSizes) {
    auto p = newProject();
    p->cfg.ProjectPatternType = kPatternRings;
    p->cfg.Rstart = 100;
    p->cfg.Rinc = 64;
    p->cfg.CellSpace = 64;
    p->cfg.Commondivisor = 3;
    EXPECT_EQ(p->RingCellCount(0), 9);
    EXPECT_EQ(p->RingCellCount(1), 15);
    p->cfg.Commondivisor = 0;
    EXPECT_EQ(p->RingCellCount(1), 16);

    // Two rings add their own counts, 9 + 16 with the divisor off, so the total is the sum of
    // RingCellCount over CircleCount rings.
    p->cfg.CircleCount = 2;
    EXPECT_EQ(p->GetProjectCellCount(), 9 + 16);
    p->cfg.CircleCount = 20;
    p->cfg.CellWdf = p->cfg.CellHtf = 60;
    // 2692 matches 2 × (100 + 19 × 64) + 60: the diameter of the twentieth ring plus one cell
    // width.
    EXPECT_EQ(p->GetProjectSize(), (std::pair<Single, Single>(2692, 2692)));

    p->cfg.ProjectPatternType = kPatternGrid;
    p->cfg.Vcc = 2;
    p->cfg.Hcc = 3;
    p->cfg.CellgapwdF = p->cfg.CellgaphtF = 2;
    EXPECT_EQ(p->GetProjectCellCount(), 6);
    // Gaps lie only between cells: three 60-wide columns with two gaps of 2 give 184, and two rows
    // with one gap give 122.
    EXPECT_EQ(p->GetProjectSize(), (std::pair<Single, Single>(3 * 60 + 2 * 2, 2 * 60 + 2)));

    // An unknown pattern type yields no cells and a zero size instead of falling back to grid or
    // rings.
    p->cfg.ProjectPatternType = 5;
    EXPECT_EQ(p->GetProjectCellCount(), 0);
    EXPECT_EQ(p->GetProjectSize(), (std::pair<Single, Single>(0, 0)));
}

// Vcc and Hcc are still 0 here, yet clear() resets cells far outside any layout, so it covers the
// whole grid array. Ring cells keep their tile.
TEST(ProjectModel, ClearResetsGridTilesOnly) {
    auto p = newProject();
    p->Cells[200][200].TileID = 3;
    p->Cells[0][0].TileID = 4;
    p->AddonTiles[5].TileID = 7;
    p->cfg.searchDone = 1;
    p->clear();
    EXPECT_EQ(p->Cells[200][200].TileID, -1);
    EXPECT_EQ(p->Cells[0][0].TileID, -1);
    EXPECT_EQ(p->AddonTiles[5].TileID, 7);
    EXPECT_EQ(p->cfg.searchDone, 0);
}

// A fresh project has one horizontal pattern group at scale 1, no grid rows, every grid cell
// without a tile and ring cells disabled.
TEST(ProjectModel, CreateGivesTheDefaultPatternAndEmptyCells) {
    auto p = newProject();
    EXPECT_EQ(p->patterncfg.HorzGroupCount, 1);
    EXPECT_EQ(p->patterncfg.CellGroup[0][0].scaleX, 1.0);
    EXPECT_EQ(p->Cells[100][100].TileID, -1);
    EXPECT_EQ(p->cfg.Vcc, 0);
    EXPECT_EQ(p->AddonTiles[10000].enable, 0);
}

// A new project's grid is mapped from a template of cleared cells rather than written:
// every cell must still read as a cleared one, writes must stay in their own cell and
// project, and a saved file must hold the same bytes as when every cell was written.
TEST(ProjectModel, EveryGridCellOfANewProjectReadsCleared) {
    TCell cleared;
    // memset also zeroes the padding bytes, so the memcmp below compares every byte of a cell, not
    // just its fields.
    std::memset(&cleared, 0, sizeof cleared);
    cleared.TileID = -1;
    auto a = newProject();
    auto b = newProject();
    a->Cells[7][9].TileID = 12;
    a->Cells[7][9].CellX = 3;
    // Setting only enable on the last cell must leave its TileID at -1; the check below shows the
    // write did not reach other fields or other cells.
    a->Cells[kGridSide - 1][kGridSide - 1].enable = 1;
    int wrong = 0;
    // Project b is never written, so any cell that differs there would mean a's writes leaked into
    // a second project sharing the same template.
    for (const auto* p : {a.get(), b.get()})
        for (int row = 0; row < kGridSide; ++row)
            for (int column = 0; column < kGridSide; ++column) {
                // The two cells written in a are the only ones allowed to differ from the cleared
                // template.
                const bool written = p == a.get() && ((row == 7 && column == 9) ||
                                                      (row == kGridSide - 1 && column == kGridSide - 1));
                if (!written && std::memcmp(&p->Cells[row][column], &cleared, sizeof cleared) != 0)
                    ++wrong;
            }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(a->Cells[7][9].TileID, 12);
    EXPECT_EQ(a->Cells[7][9].CellX, 3);
    EXPECT_EQ(a->Cells[kGridSide - 1][kGridSide - 1].TileID, -1);
    EXPECT_EQ(b->Cells[7][9].TileID, -1);
    EXPECT_EQ(a->patterncfg.HorzGroupCount, 1);
    // Ring cells are not taken from the cleared grid template: their TileID reads 0, not -1.
    EXPECT_EQ(a->AddonTiles[0].TileID, 0);
}

// The second, smaller layout does not clear what the first one wrote beyond its own area. The file
// stores one row more than the layout has.
TEST(ProjectFile, UnusedRowAndShrunkLayoutsSaveTheCellsAsTheyLie) {
    auto p = newProject();
    test::layoutGrid(*p, 5, 7);
    test::layoutGrid(*p, 3, 4);
    const QByteArray bytes = p->SaveProjectBytes(DefaultSearchOpts());
    // Bytes before the first cell record: the configuration, the pattern at 536 (2832 bytes) and
    // the search options at 3368 (72 bytes).
    constexpr qsizetype kHeader = 3440;
    // Three laid-out rows plus the one extra stored row, four columns each. Records are row-major:
    // record row × Hcc + column.
    ASSERT_EQ(bytes.size(), kHeader + 4 * 4 * qsizetype(sizeof(TCell)));
    // Row 3, the stored row beyond the layout, still holds the cells of the larger layout.
    for (int column = 0; column < 4; ++column) {
        SCOPED_TRACE(column);
        const qsizetype at = kHeader + (3 * 4 + column) * qsizetype(sizeof(TCell));
        EXPECT_EQ(std::memcmp(bytes.constData() + at, &p->Cells[3][column], sizeof(TCell)), 0);
        // CellY 3 shows the row was laid out by the 5 x 7 layout and not by the 3 x 4 one.
        EXPECT_EQ(p->Cells[3][column].CellY, 3);
    }
    // A project laid out once: the extra row is cleared cells.
    auto q = newProject();
    // Two rows of three, so the extra stored row 2 occupies records 6 to 8 and must equal the
    // cleared template.
    test::layoutGrid(*q, 2, 3);
    const QByteArray small = q->SaveProjectBytes(DefaultSearchOpts());
    TCell cleared;
    std::memset(&cleared, 0, sizeof cleared);
    cleared.TileID = -1;
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(std::memcmp(small.constData() + kHeader + (6 + column) * qsizetype(sizeof(TCell)),
                              &cleared, sizeof cleared),
                  0);
    auto r = newProject();
    TSearchOpts opts;
    // Loading the saved bytes and saving again must reproduce them exactly, including the extra
    // row of cleared cells.
    r->LoadProjectBytes(std::span<const char>(small.constData(), std::size_t(small.size())),
                        QStringLiteral("small"), opts);
    EXPECT_EQ(r->SaveProjectBytes(opts), small);
}

// Ring cells a layout reached are reset by the next layout, as far as the largest one went.
TEST(CellReset, RingCellsOfAnEarlierLargerLayoutAreReset) {
    auto p = newProject();
    p->cfg.ProjectPatternType = kPatternRings;
    p->cfg.Rstart = 50;
    p->cfg.Rinc = 10;
    p->cfg.CellSpace = 5;
    p->cfg.CellWdf = p->cfg.CellHtf = 4;
    p->cfg.CircleCount = 4;
    p->Cell_Reset();
    const int large = p->cfg.AddonTilesCount;
    for (int i = 0; i < large; ++i)
        p->AddonTiles[i].TileID = 2;
    p->cfg.CircleCount = 1;
    p->Cell_Reset();
    const int small = p->cfg.AddonTilesCount;
    ASSERT_LT(small, large);
    // Cells beyond the smaller count are reset to no tile, disabled, priority 1, so stale rings
    // cannot reappear when the count grows again.
    for (int i = small; i < large; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p->AddonTiles[i].TileID, -1);
        EXPECT_EQ(p->AddonTiles[i].enable, 0);
        EXPECT_EQ(p->AddonTiles[i].PriLevel, 1);
    }
}

// ---------------------------------------------------------------------------------------
// Layout

TEST(CellReset, GridFillsOnlyTheLaidOutCells) {
    // Cells outside the coming 2 x 3 layout are given values so that the layout can be shown to
    // leave them byte for byte alone.
    auto p = newProject();
    p->Cells[2][0].TileID = 42;
    p->Cells[2][0].CellX = 77;
    p->Cells[0][3].enable = 0;
    const TCell below = p->Cells[2][0];
    const TCell right = p->Cells[0][3];
    // Ring-cell state set before a grid layout, which must clear the count and reset this cell.
    p->cfg.AddonTilesCount = 12;
    p->AddonTiles[3].enable = 1;
    p->AddonTiles[3].TileID = 9;

    p->cfg.ProjectPatternType = kPatternGrid;
    p->cfg.Vcc = 2;
    p->cfg.Hcc = 3;
    p->cfg.CellWdf = 60;
    p->cfg.CellHtf = 40;
    p->cfg.CellgapwdF = 2;
    p->cfg.CellgaphtF = 4;
    p->cfg.CanvasScale = 0.5;
    p->Cell_Reset();

    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            const TCell& c = p->Cells[row][column];
            EXPECT_EQ(c.CellX, column);
            EXPECT_EQ(c.CellY, row);
            EXPECT_EQ(c.TileID, -1);
            EXPECT_EQ(c.enable, 1);
            EXPECT_EQ(c.PriLevel, 1);
            // The column pitch is the cell width plus the gap, 60 + 2 = 62. The row pitch is 40 +
            // 4 = 44.
            EXPECT_EQ(c.CellRectReal.Left, column * 62.0f);
            EXPECT_EQ(c.CellRectReal.Top, row * 44.0f);
            EXPECT_EQ(c.CellRectReal.Right, column * 62.0f + 60);
            // Screen rectangles are the real ones times CanvasScale, here 0.5.
            EXPECT_EQ(c.CellRect.Left, c.CellRectReal.Left * 0.5f);
            EXPECT_EQ(c.CellRect.Bottom, c.CellRectReal.Bottom * 0.5f);
            EXPECT_EQ(c.CellCenterReal.X, column * 62.0f + 30);
        }
    EXPECT_EQ(std::memcmp(&p->Cells[2][0], &below, sizeof below), 0);
    EXPECT_EQ(std::memcmp(&p->Cells[0][3], &right, sizeof right), 0);
    EXPECT_EQ(p->cfg.AddonTilesCount, 0);
    EXPECT_EQ(p->AddonTiles[3].enable, 0);
    EXPECT_EQ(p->AddonTiles[3].TileID, -1);
}

// Draws n numbers from a generator seeded like the program one and compares states.
bool consumedRandomNumbers(std::uint32_t seed, int n) {
    // Holds the state Cell_Reset left behind. It is written back at the end, so the caller's
    // generator is not disturbed by this check.
    std::mt19937 saved = imaging::programRandom();
    imaging::seedProgramRandom(seed);
    for (int i = 0; i < n; ++i)
        imaging::Random(180);
    // mt19937 compares its whole state, so this holds only if the replay advanced the generator
    // exactly as far as Cell_Reset did after the same seed.
    const bool same = imaging::programRandom() == saved;
    imaging::programRandom() = saved;
    return same;
}

TEST(CellReset, RingsStopAtTheCapacity) {
    auto p = newProject();
    p->cfg.ProjectPatternType = kPatternRings;
    p->cfg.Rstart = 100;
    p->cfg.Rinc = 10;
    p->cfg.CellSpace = 1;
    p->cfg.CircleCount = 30;
    p->cfg.CellWdf = p->cfg.CellHtf = 8;
    p->cfg.FullWidthF = p->cfg.FullHeightF = 1000;
    p->cfg.CanvasScale = 2;
    int ringsStarted = 0;
    // Sums ring counts until the capacity is reached. ringsStarted also counts the ring that is
    // cut short, because the increment runs after that ring's count is added.
    for (int total = 0; total < kAddonCells; ++ringsStarted)
        total += p->RingCellCount(ringsStarted);

    imaging::seedProgramRandom(11);
    p->Cell_Reset();
    EXPECT_EQ(p->cfg.AddonTilesCount, kAddonCells);
    EXPECT_GT(p->GetProjectCellCount(), kAddonCells);
    // One random draw per ring begun, including the cut-short one and none for rings beyond the
    // capacity.
    EXPECT_TRUE(consumedRandomNumbers(11, ringsStarted));
    const TCell& last = p->AddonTiles[kAddonCells - 1];
    // The last stored ring cell carries its own index as CellAID.
    EXPECT_EQ(last.CellAID, kAddonCells - 1);
    EXPECT_EQ(last.enable, 1);
    EXPECT_EQ(last.TileID, -1);
    // A ring layout leaves the grid array alone; a fresh project's grid cells read as disabled.
    EXPECT_EQ(p->Cells[0][0].enable, 0); // the grid is not touched

    // The first cell of ring 0 sits on the ring, faces along the tangent.
    const TCell& first = p->AddonTiles[0];
    // The ring centre is the middle of the 1000 x 1000 canvas.
    const double dx = first.CellCenterReal.X - 500.0, dy = first.CellCenterReal.Y - 500.0;
    EXPECT_NEAR(std::hypot(dx, dy), 100, 1e-3);
    // Rotate is in radians: the radial angle plus a quarter turn, compared modulo a full turn so
    // any wrap-around is ignored.
    EXPECT_NEAR(std::remainder(first.Rotate - std::atan2(dy, dx) - std::numbers::pi / 2,
                               2 * std::numbers::pi),
                0, 1e-5);
    // The cell width along the ring stays CellWdf, 8, and the screen rectangle is scaled by
    // CanvasScale 2.
    EXPECT_NEAR(first.CellRectReal.Right - first.CellRectReal.Left, 8, 1e-4);
    EXPECT_FLOAT_EQ(first.CellRect.Left, first.CellRectReal.Left * 2);
}

TEST(CellReset, EmptyRingStillDrawsItsStartAngle) {
    auto p = newProject();
    p->cfg.ProjectPatternType = kPatternRings;
    p->cfg.Rstart = 1;
    p->cfg.Rinc = 100;
    p->cfg.CellSpace = 64;
    p->cfg.CircleCount = 2;
    // Radius 1 has a circumference of about 6.3, less than one CellSpace of 64, so ring 0 gets no
    // cells.
    ASSERT_EQ(p->RingCellCount(0), 0);
    imaging::seedProgramRandom(5);
    p->Cell_Reset();
    EXPECT_EQ(p->cfg.AddonTilesCount, p->RingCellCount(1));
    // Both rings draw a number, the empty one included, so later rings keep the same random
    // sequence whether or not an earlier ring is empty.
    EXPECT_TRUE(consumedRandomNumbers(5, 2));
}

TEST(CellReset, ClearTileIdTouchesOnlyLaidOutCells) {
    auto p = newProject();
    // The layout covers rows and columns 0 to 1. Cells[2][2] and ring cell 2 lie past the counts
    // and must keep their tiles.
    test::layoutGrid(*p, 2, 2);
    p->Cells[1][1].TileID = 5;
    p->Cells[2][2].TileID = 6;
    p->cfg.AddonTilesCount = 2;
    p->AddonTiles[1].TileID = 3;
    p->AddonTiles[2].TileID = 4;
    p->cell_ClearTileID();
    EXPECT_EQ(p->Cells[1][1].TileID, -1);
    EXPECT_EQ(p->Cells[2][2].TileID, 6);
    EXPECT_EQ(p->AddonTiles[1].TileID, -1);
    EXPECT_EQ(p->AddonTiles[2].TileID, 4);
}

// ---------------------------------------------------------------------------------------
// Hit-testing

TEST(CellId, PackingKeepsBothHalves) {
    // Row -1 and column -1 pack to all bits set, which is -1.
    EXPECT_EQ(packCellId(-1, -1), -1);
    // The row goes in the high 32 bits and the column in the low 32 bits.
    EXPECT_EQ(packCellId(7, 3), (std::int64_t(3) << 32) | 7);
    // The pairs include a negative row, so unpacking must keep the sign of each half.
    for (auto [c, r] : {std::pair{7, 3}, {12, -1}, {-1, -1}, {200, 200}}) {
        EXPECT_EQ(cellIdColumn(packCellId(c, r)), c);
        EXPECT_EQ(cellIdRow(packCellId(c, r)), r);
    }
}

// Cells are 10 wide with a gap of 2, so columns span [0,10), [12,22) and [24,34). Rows are [0,10)
// and [10,20) with no gap.
TEST(CellGetIdByMouse, GridEdgesGapsAndScale) {
    auto p = newProject();
    p->cfg.ProjectPatternType = kPatternGrid;
    p->cfg.Vcc = 2;
    p->cfg.Hcc = 3;
    p->cfg.CellWdf = p->cfg.CellHtf = 10;
    p->cfg.CellgapwdF = 2; // columns at 0, 12, 24; rows touch at 10
    p->cfg.CellgaphtF = 0;
    p->cfg.CanvasScale = 1;
    p->Cell_Reset();
    // Disabled cells give no hit: point (30,15) falls in row 1, column 2 and must read as -1,-1.
    p->Cells[1][2].enable = 0;
    struct Case {
        Single x, y, scale;
        int column, row;
    } cases[] = {
        {0, 0, 1, 0, 0},   {9.99f, 9.99f, 1, 0, 0}, {5, 10, 1, 0, 1},      // shared edge: below
        {12, 5, 1, 1, 0},  {10, 5, 1, -1, -1},      {11.9f, 5, 1, -1, -1}, // gap
        {30, 10, 2, 1, 0}, {30, 15, 1, -1, -1},     {-1, 5, 1, -1, -1},    {50, 50, 1, -1, -1},
    };
    // Positions are divided by the scale first: (30,10) at scale 2 becomes (15,5), column 1 row 0.
    // Right and bottom edges are exclusive, which is why (10,5) falls in the gap and (5,10) goes
    // to the lower cell.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " at " << c.scale);
        const std::int64_t id = p->Cell_GetIdByMouse(c.x, c.y, c.scale);
        EXPECT_EQ(cellIdColumn(id), c.column);
        EXPECT_EQ(cellIdRow(id), c.row);
    }

    // Without a gap the shared vertical edge belongs to the cell on the right.
    p->cfg.CellgapwdF = 0;
    p->Cell_Reset();
    // Without a gap, x = 10 is the left edge of column 1, so the shared edge goes to the
    // right-hand cell.
    EXPECT_EQ(p->Cell_GetIdByMouse(10, 5, 1), packCellId(1, 0));

    p->cfg.Vcc = p->cfg.Hcc = 0;
    // With zero rows and columns nothing is hit, even though the cells still hold their rectangles
    // from the last reset.
    EXPECT_EQ(p->Cell_GetIdByMouse(5, 5, 1), packCellId(-1, -1));
}

// Hit-testing here uses only the first AddonTilesCount ring cells and finds the nearest centre,
// with no distance limit. The result packs the ring index as the column and -1 as the row.
TEST(CellGetIdByMouse, RingProjectGivesTheNearestCell) {
    auto p = newProject();
    p->cfg.AddonTilesCount = 3;
    p->AddonTiles[0].CellCenterReal = {0, 0};
    p->AddonTiles[1].CellCenterReal = {100, 0};
    p->AddonTiles[2].CellCenterReal = {100, 100};
    EXPECT_EQ(p->Cell_GetIdByMouse(1000, 10, 1), packCellId(1, -1));
    EXPECT_EQ(p->Cell_GetIdByMouse(-500, -500, 1), packCellId(0, -1));
    // (180,220) at scale 2 is (90,110), nearest to (100,100), index 2.
    EXPECT_EQ(p->Cell_GetIdByMouse(180, 220, 2), packCellId(2, -1));
}

// ---------------------------------------------------------------------------------------
// Sampling

struct SampledProject {
    // A one-cell grid whose cell rectangle is given directly, so the sampler reads just
    // Cells[0][0].
    std::unique_ptr<TMosaicProject> p = TMosaicProject::create();
    SampledProject(TRectF cellRect, double enhance) {
        p->cfg.Vcc = p->cfg.Hcc = 1;
        p->cfg.SrcColorEnhance = enhance;
        p->Cells[0][0].CellRect = cellRect;
    }
    // Returns a reference into the project, valid only while this object lives.
    const TimgColorInfo& sample(const QImage& image, double scale = 1.0) {
        p->Cell_ReadColorFromMI_2017(image, scale);
        return p->Cells[0][0].ICinfo;
    }
};

// Alpha is passed as 0 and ignored: the check is on hue, saturation and value only.
imaging::THSVColor hsvOf(const imaging::Trgba& c) {
    return imaging::RGBtoHSV({c.r, c.g, c.b, 0});
}

TEST(CellSampling, UniformAreaKeepsItsColour) {
    SampledProject s({0, 0, 50, 40}, 1.0);
    const QImage image = vantorel::test::solidImage(201, 161, 0xFFC86432); // scale 4 covers it
    // The cell's 50 x 40 rectangle at scale 4 covers 200 x 160 pixels of the image.
    const TimgColorInfo& info = s.sample(image, 4.0);
    const imaging::Trgba c = info.ci1.rgba;
    EXPECT_NEAR(c.r, 200, 1);
    EXPECT_NEAR(c.g, 100, 1);
    EXPECT_NEAR(c.b, 50, 1);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(info.ci1.rgb, imaging::MakeAlphaColor(c.r, c.g, c.b, 255));
    // All 64 zones equal the boosted whole-cell colour.
    for (const auto& z : info.ci64) {
        EXPECT_EQ(z.rgba.r, c.r);
        EXPECT_EQ(z.rgba.g, c.g);
        EXPECT_EQ(z.rgba.b, c.b);
    }
    for (const auto& q : info.ci4) { // quarters keep the colour before the boost
        EXPECT_EQ(q.rgba.r, 200);
        EXPECT_EQ(q.rgba.g, 100);
        EXPECT_EQ(q.rgba.b, 50);
    }
}

// Saturation is on a 0 to 100 scale. Worked case: 250,150,150 has saturation (250 - 150) / 250 =
// 40, so enhance 2 gives 80. 250,100,100 has 60, which would double to 120 and is capped at 100.
TEST(CellSampling, SaturationBoostIsCapped) {
    struct Case {
        QRgb colour;
        double enhance, saturation;
    } cases[] = {
        {0xFFFA9696, 2.0, 80},  // saturation 40 doubles
        {0xFFFA6464, 2.0, 100}, // 60 would become 120
        {0xFF808080, 2.0, 0},   // grey stays grey
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour);
        SampledProject s({0, 0, 17, 17}, c.enhance);
        const TimgColorInfo& info = s.sample(vantorel::test::solidImage(17, 17, c.colour));
        // Zone 27 lies inside the cell, away from the corner zones, which the zero-weight test
        // below shows are left out of the cell colour.
        EXPECT_NEAR(hsvOf(info.ci64[27].rgba).s, c.saturation, 1.0);
        EXPECT_NEAR(hsvOf(info.ci1.rgba).s, c.saturation, 1.0);
        // Quarters keep the saturation of the source colour, unboosted.
        EXPECT_NEAR(
            hsvOf(info.ci4[0].rgba).s,
            hsvOf(imaging::MakeRGBA(qRed(c.colour), qGreen(c.colour), qBlue(c.colour), 255)).s,
            1.0);
    }
    SampledProject grey({0, 0, 17, 17}, 2.0);
    const TimgColorInfo& g = grey.sample(vantorel::test::solidImage(17, 17, 0xFF808080));
    // A grey with zero saturation must come out with equal channels after the boost, not with a
    // tint.
    EXPECT_EQ(g.ci1.rgba.r, g.ci1.rgba.g);
    EXPECT_EQ(g.ci1.rgba.g, g.ci1.rgba.b);
}

TEST(CellSampling, ZeroWeightCornersDoNotReachTheCellColour) {
    // The cell covers 81 x 81 pixels; clipped to 80 x 80 each zone is 10 x 10 pixels.
    QImage image = vantorel::test::solidImage(81, 81, 0xFF000000);
    {
        QPainter painter(&image);
        // Three zones in each corner: 0, 1 and 8 top left; 6, 7 and 15 top right; 48, 56 and 57
        // bottom left; 55, 62 and 63 bottom right.
        for (int z : {0, 1, 6, 7, 8, 15, 48, 55, 56, 57, 62, 63})
            painter.fillRect((z % 8) * 10, (z / 8) * 10, 10, 10, QColor(255, 0, 0));
    }
    SampledProject s({0, 0, 81, 81}, 1.0);
    const TimgColorInfo& info = s.sample(image);
    // Black cell colour despite the 12 red zones: those corner zones carry no weight in ci1.
    EXPECT_EQ(info.ci1.rgba.r, 0);
    // Quarter 0 holds zones 0 to 3 of rows 0 to 3; zones 0, 1 and 8 are red, so its red is 3/16 of
    // 255, about 47.
    EXPECT_NEAR(info.ci4[0].rgba.r, 3 * 255 / 16, 1); // 3 of its 16 zones are red
    EXPECT_GT(info.ci64[0].rgba.r, 200);
    // Zone 9 lies diagonally next to red zones yet reads pure black, so zones do not bleed into
    // each other.
    EXPECT_EQ(info.ci64[9].rgba.r, 0);
}

TEST(CellSampling, CellHalfOutsideIsSampledFromItsInsidePart) {
    QImage image = vantorel::test::solidImage(100, 100, 0xFFFF0000);
    {
        QPainter painter(&image);
        painter.fillRect(50, 0, 50, 100, QColor(0, 0, 255));
    }
    // The cell spans x 50 to 150 but the image ends at 100. Every zone, even those wholly outside,
    // takes the blue of the part inside.
    SampledProject s({50, 0, 150, 100}, 1.0);
    const TimgColorInfo& info = s.sample(image);
    for (const auto& z : info.ci64) {
        EXPECT_LE(z.rgba.r, 1);
        EXPECT_GE(z.rgba.b, 254);
    }
    EXPECT_GE(info.ci1.rgba.b, 254);
}

TEST(CellSampling, AddonCellsAreSampledSeparately) {
    auto p = newProject();
    // Only the first AddonTilesCount ring cells are sampled: cell 1 has a rectangle too but must
    // stay unsampled, and the grid cell is not touched.
    p->cfg.AddonTilesCount = 1;
    p->cfg.SrcColorEnhance = 1;
    p->AddonTiles[0].CellRect = {0, 0, 9, 9};
    p->AddonTiles[1].CellRect = {0, 0, 9, 9};
    const QImage image = vantorel::test::solidImage(10, 10, 0xFF00FF00);
    p->AddonCell_ReadColorFromMI_2017(image, 1.0);
    EXPECT_EQ(p->AddonTiles[0].ICinfo.ci1.rgba.g, 255);
    EXPECT_EQ(p->AddonTiles[1].ICinfo.ci1.rgba.g, 0);
    EXPECT_EQ(p->Cells[0][0].ICinfo.ci1.rgba.g, 0);
}

// ---------------------------------------------------------------------------------------
// Project file

// Fills the records that a file carries with a byte pattern, so round trips compare real data.
// Distinct, loadable values in the pattern and the first cells (every number finite, the
// pattern within its limits), so a round trip shows which bytes moved.
void scribble(TMosaicProject& p, std::uint8_t seed) {
    // Values vary with the seed, so two scribbled projects differ in the pattern, the cells and
    // the ring colours.
    p.patterncfg.Name.set(QStringLiteral("p%1").arg(seed));
    p.patterncfg.HorzGroupCount = 1 + seed % 8;
    p.patterncfg.CellGroup[0][0].scaleX = 0.5 + seed % 7 * 0.25;
    p.patterncfg.CellGroup[0][0].offsetY = seed % 5 * 0.1;
    p.patterncfg.CellGroup[0][0].shape = 30 + seed % 3;
    // Every row but only the first four columns, which covers all stored records of the grids with
    // up to four columns used below.
    for (int r = 0; r < kGridSide; r += 1)
        for (int c = 0; c < 4; ++c) {
            TCell& cell = p.Cells[r][c];
            cell.CellX = c;
            cell.CellY = r + seed;
            cell.TileID = (seed + r + c) % 40;
            cell.CellShape = seed % 4 * 10;
            cell.CellRectReal = {float(c), float(r), float(c) + 1.5f, float(r + seed)};
            cell.Rotate = seed * 0.01 + r;
            // Kept under 12 points, since a file with an outline of 12 points is refused as
            // damaged.
            cell.CellPolyReal.Count = (seed + r) % 12;
            cell.CellPolyReal.pt[0] = {float(seed), float(r)};
            // Every fifth zone gets a distinct green, so a shifted ICinfo block would show up in a
            // byte comparison.
            for (int k = 0; k < 64; k += 5)
                cell.ICinfo.ci64[k].rgba.g = std::uint8_t(seed + r + c + k);
            cell.ICinfo.ci1.Lab.X = float(seed + r);
            cell.PriLevel = (seed + c) % 4;
        }
    // The first 600 ring cells differ in red, which covers the ring counts used in these tests.
    for (int i = 0; i < 600; ++i)
        p.AddonTiles[i].ICinfo.ci1.rgba.r = std::uint8_t(seed + i);
}

struct FileSizeCase {
    const char* name;
    std::int32_t vcc, hcc, addons;
    qsizetype bytes;
};

// Each cell record is 2664 bytes after a 3440-byte head. For 48 x 48 that is 3440 + 49 × 48 × 2664
// = 6,269,168, with the extra stored row. 500 ring cells with no grid give 3440 + 500 × 2664.
TEST(ProjectFile, SizesFollowTheCounts) {
    const FileSizeCase cases[] = {
        {"48 x 48 grid", 48, 48, 0, 6'269'168},
        {"500 ring cells", 0, 0, 500, 1'335'440},
        {"200 rows write 201", 200, 2, 0, 3440 + 201 * 2 * 2664},
        {"widest row", 1, 201, 0, 3440 + 2 * 201 * 2664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = newProject();
        p->cfg.Vcc = c.vcc;
        p->cfg.Hcc = c.hcc;
        p->cfg.AddonTilesCount = c.addons;
        scribble(*p, 3);
        const QByteArray bytes = p->SaveProjectBytes(DefaultSearchOpts());
        ASSERT_EQ(bytes.size(), c.bytes);
        // Vcc is stored at byte 260 of the configuration.
        EXPECT_EQ(std::memcmp(bytes.constData() + 260, &c.vcc, 4), 0);
        EXPECT_EQ(std::memcmp(bytes.constData() + 536, &p->patterncfg, sizeof(TpatternCfg)), 0);
        const TSearchOpts opts = DefaultSearchOpts();
        EXPECT_EQ(std::memcmp(bytes.constData() + 3368, &opts, sizeof opts), 0);
        // Files here have no ring cells, so the grid's last record ends the file.
        if (c.hcc > 0) { // the last grid record is row Vcc, column Hcc - 1
            const TCell& last = p->Cells[c.vcc][c.hcc - 1];
            EXPECT_EQ(std::memcmp(bytes.constData() + bytes.size() - 2664, &last, 2664), 0);
        }
    }
}

TEST(ProjectFile, RoundTripRestoresEveryByte) {
    vantorel::test::ScratchDir dir;
    auto a = newProject();
    a->cfg.Vcc = 3;
    a->cfg.Hcc = 4;
    a->cfg.AddonTilesCount = 2;
    a->cfg.CanvasScale = 0.25;
    a->cfg.RootPath.set(dir.path());
    scribble(*a, 9);
    // Row 3 is the extra stored row beyond Vcc 3, so its tile must survive the round trip too.
    a->Cells[3][3].TileID = 17;
    TSearchOpts opts = DefaultSearchOpts();
    opts.RepeatMin = 7;
    opts.GroutColor = 0xFF112233;
    // SaveProject writes Mosaic.Prj into RootPath.
    a->SaveProject(opts);
    const QByteArray saved = a->SaveProjectBytes(opts);

    auto b = newProject();
    TSearchOpts loaded{};
    // The options struct is filled from the file, so RepeatMin comes back as 7.
    b->LoadProject(dir.file(QStringLiteral("Mosaic.Prj")), loaded);
    EXPECT_EQ(b->SaveProjectBytes(loaded), saved);
    EXPECT_EQ(loaded.RepeatMin, 7);
    EXPECT_EQ(b->Cells[3][3].TileID, 17);
    EXPECT_EQ(std::memcmp(&b->Cells[2][1].ICinfo, &a->Cells[2][1].ICinfo, sizeof(TimgColorInfo)),
              0);

    // Saving again replaces the file.
    a->cfg.Vcc = 1;
    a->SaveProject(opts);
    // With Vcc now 1: two rows of four grid cells plus two ring cells, so the old, larger file was
    // not left with its tail.
    EXPECT_EQ(QFileInfo(dir.file(QStringLiteral("Mosaic.Prj"))).size(),
              3440 + 2 * 4 * 2664 + 2 * 2664);
}

// Every call writes the same Mosaic.Prj, replacing the previous case's bytes.
QString writeFile(const vantorel::test::ScratchDir& dir, const QByteArray& bytes) {
    const QString path = dir.file(QStringLiteral("Mosaic.Prj"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// A damaged file is refused whole: the project keeps every byte it had, so a window never
// draws cells of one file with the configuration of another.
TEST(ProjectFile, DamagedFilesAreRefusedAndNothingChanges) {
    vantorel::test::ScratchDir dir;
    auto a = newProject();
    a->cfg.Vcc = 2;
    a->cfg.Hcc = 2;
    scribble(*a, 1);
    const QByteArray full = a->SaveProjectBytes(DefaultSearchOpts());
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Takes the bytes by value and writes v's raw bytes at offset at into that copy, so full stays
    // intact for every case.
    const auto put = [](QByteArray b, std::size_t at, auto v) {
        std::memcpy(b.data() + at, &v, sizeof v);
        return b;
    };
    // The first cell record, row 0 column 0.
    const std::size_t cell0 = 3440;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"empty", QByteArray(), "too short"},
        {"cut in the configuration", full.left(200), "too short"},
        {"cut in a cell", full.left(3440 + 3 * 2664 + 100), "its cells need"},
        {"infinite scale", put(full, offsetof(TprojectCFG, PreviewScale), inf), "PreviewScale"},
        {"NaN cell width", put(full, offsetof(TprojectCFG, CellWdf), nan), "CellWdf"},
        {"pattern group 0", put(full, 536 + offsetof(TpatternCfg, HorzGroupCount), 0), "pattern"},
        {"NaN pattern scale", put(full, 536 + offsetof(TpatternCfg, Hscale), float(nan)),
         "pattern"},
        {"tile id -2", put(full, cell0 + offsetof(TCell, TileID), std::int32_t(-2)), "tile -2"},
        {"outline of 12 points", put(full, cell0 + offsetof(TCell, CellPolyReal) + 88, 12),
         "12 points"},
        {"NaN cell rotation", put(full, cell0 + 2664 + offsetof(TCell, Rotate), nan), "column 1"},
        {"infinite colour", put(full, cell0 + offsetof(TCell, ICinfo) + 4, float(inf)),
         "not finite"},
        {"NaN option", put(full, 536 + 2832 + offsetof(TSearchOpts, AlphaBlend), nan), "option"},
        {"2^31-1 rings", put(full, offsetof(TprojectCFG, CircleCount), std::int32_t(0x7fffffff)),
         "rings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = newProject();
        scribble(*b, 77);
        // Different from the file's Hcc 2, so a partly applied load would show here.
        b->cfg.Hcc = 5;
        const TCell keptCell = b->Cells[1][1];
        TSearchOpts opts{};
        // The options passed in must also stay untouched when the load fails.
        opts.RandomLevel = 9;
        try {
            b->LoadProject(writeFile(dir, c.bytes), opts);
            ADD_FAILURE() << "loaded";
        } catch (const ProjectFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        EXPECT_EQ(b->cfg.Hcc, 5);
        EXPECT_EQ(opts.RandomLevel, 9);
        EXPECT_EQ(std::memcmp(&b->Cells[1][1], &keptCell, sizeof(TCell)), 0);
    }
}

// What may be loaded is not always drawable: drawing needs positive sizes and tiles the
// library has.
TEST(ProjectFile, DrawingNeedsPositiveSizesAndTilesOfTheLibrary) {
    auto a = newProject();
    a->cfg.Vcc = 1;
    a->cfg.Hcc = 2;
    a->cfg.CellWdf = a->cfg.CellHtf = 2;
    a->cfg.CellWdPx = a->cfg.CellHtPx = 20;
    a->cfg.FullWidthF = a->cfg.FullHeightF = 4;
    a->cfg.WidthPx = a->cfg.HeightPx = 40;
    a->cfg.PreviewScale = 10;
    for (int r = 0; r <= 1; ++r)
        for (int c = 0; c < 2; ++c)
            a->Cells[r][c].TileID = r + c; // up to tile 2
    // tiles is the library's tile count. -1 stands for an unknown library and skips the checks on
    // tiles and on sizes.
    const auto check = [&](int tiles) {
        const QByteArray b = a->SaveProjectBytes(DefaultSearchOpts());
        CheckProjectBytes(std::span<const char>(b.constData(), std::size_t(b.size())),
                          QStringLiteral("p"), tiles);
    };
    EXPECT_NO_THROW(check(3));
    EXPECT_NO_THROW(check(-1)); // merely opened: the library is not known yet
    try {
        // A library of 2 tiles has IDs 0 and 1 only, so tile 2 is refused and the message names
        // its cell.
        check(2);
        ADD_FAILURE() << "tile 2 of a 2-tile library accepted";
    } catch (const ProjectFileError& e) {
        EXPECT_NE(std::string(e.what()).find("row 1, column 1"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("library has 2 tiles"), std::string::npos) << e.what();
    }
    a->cfg.CellWdf = 0;
    EXPECT_THROW(check(3), ProjectFileError);
    // A zero cell width can still be opened; only drawing against a known library refuses it.
    EXPECT_NO_THROW(check(-1));
}

TEST(ProjectFile, CountsBeyondTheArraysAreRejected) {
    struct Case {
        const char* name;
        std::int32_t vcc, hcc, addons;
    } cases[] = {
        {"201 rows", 201, 2, 0},           {"202 columns", 2, 202, 0},
        {"10002 ring cells", 0, 0, 10002}, {"negative rows", -1, 2, 0},
        {"negative columns", 2, -3, 0},    {"negative ring cells", 0, 0, -1},
    };
    vantorel::test::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = newProject();
        a->cfg.Vcc = 1;
        a->cfg.Hcc = 1;
        QByteArray bytes = a->SaveProjectBytes(DefaultSearchOpts());
        // The counts sit at fixed configuration offsets: AddonTilesCount at 256, Vcc at 260, Hcc
        // at 264.
        std::memcpy(bytes.data() + 260, &c.vcc, 4);
        std::memcpy(bytes.data() + 264, &c.hcc, 4);
        std::memcpy(bytes.data() + 256, &c.addons, 4);
        bytes.append(QByteArray(64 * 2664, '\x5a'));

        auto b = newProject();
        scribble(*b, 5);
        // Vcc 9, the first cell and RandomLevel 33 are markers that must survive the refused load.
        b->cfg.Vcc = 9;
        const TCell before = b->Cells[0][0];
        TSearchOpts opts = DefaultSearchOpts();
        opts.RandomLevel = 33;
        try {
            b->LoadProject(writeFile(dir, bytes), opts);
            ADD_FAILURE() << "no error";
        } catch (const ProjectFileError& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        EXPECT_EQ(b->cfg.Vcc, 9);
        EXPECT_EQ(opts.RandomLevel, 33);
        EXPECT_EQ(std::memcmp(&b->Cells[0][0], &before, sizeof before), 0);

        // Writing such counts is refused as well.
        a->cfg.Vcc = c.vcc;
        a->cfg.Hcc = c.hcc;
        a->cfg.AddonTilesCount = c.addons;
        // SaveProjectBytes checks the same counts and throws rather than writing a file that could
        // not be loaded.
        EXPECT_THROW(a->SaveProjectBytes(DefaultSearchOpts()), ProjectFileError);
    }
}

TEST(ProjectFile, MissingFilesAndFoldersGiveErrors) {
    vantorel::test::ScratchDir dir;
    auto p = newProject();
    TSearchOpts opts{};
    EXPECT_THROW(p->LoadProject(dir.file(QStringLiteral("none.Prj")), opts), ProjectFileError);
    // A folder that does not exist is not created: saving into it throws.
    p->cfg.RootPath.set(dir.file(QStringLiteral("no/such/folder")));
    EXPECT_THROW(p->SaveProject(opts), ProjectFileError);
}

} // namespace
} // namespace vantorel::engine
