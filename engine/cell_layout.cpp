/*
 * Lays out the project's cells and queries them. Cell_Reset first disables every add-on cell up to
 * m_addonCells, the highest add-on count seen so far. It then fills geometry either for the Vcc x
 * Hcc grid or for rings of add-on cells, appended one by one at cfg.AddonTilesCount.
 * cell_ClearTileID drops tile assignments over the same clamped ranges, and Cell_GetIdByMouse maps
 * a canvas point back to a packed cell id.
 */
#include "engine/project_model.h"
#include "imaging/program_random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantorel::engine {

namespace {

// Rows or columns a loop may visit: the stored count, never beyond the arrays.
int gridSpan(std::int32_t count) {
    return std::clamp<std::int32_t>(count, 0, kGridSide);
}
int addonSpan(std::int32_t count) {
    return std::clamp<std::int32_t>(count, 0, kAddonCells);
}

// Marks a cell as freshly laid out: enabled, new-type, unsplit, priority 1 and with no tile
// (TileID -1).
void markLaidOut(TCell& c) {
    c.NewTypeCell = 1;
    c.TileID = -1;
    c.enable = 1;
    c.SplitLevel = 0;
    c.PriLevel = 1;
}

} // namespace

void TMosaicProject::Cell_Reset() {
    // Ring cells no layout, load or count has reached are still the zero memory of
    // create() and are left so: resetting all of them would map 26 MB for any project.
    m_addonCells = std::max(m_addonCells, addonSpan(cfg.AddonTilesCount));
    // The count restarts from zero: the ring branch below appends from here, and the grid branch
    // leaves it at zero.
    cfg.AddonTilesCount = 0;
    for (int i = 0; i < m_addonCells; ++i) {
        TCell& c = AddonTiles[i];
        c.NewTypeCell = 0;
        c.TileID = -1;
        c.enable = 0;
        c.SplitLevel = 0;
        c.PriLevel = 1;
    }

    const auto w = static_cast<Single>(cfg.CellWdf);
    const auto h = static_cast<Single>(cfg.CellHtf);
    // A pattern type other than grid or rings lays out nothing, so only the add-on cells are
    // reset.
    if (cfg.ProjectPatternType == kPatternGrid) {
        const int rows = gridSpan(cfg.Vcc);
        const int columns = gridSpan(cfg.Hcc);
        const auto gx = static_cast<Single>(cfg.CellgapwdF);
        const auto gy = static_cast<Single>(cfg.CellgaphtF);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                TCell& c = Cells[row][column];
                c.CellShape = imaging::Pattern_CellShape(patterncfg, column, row);
                c.Rotate = imaging::Pattern_CellAngle(patterncfg, column, row);
                c.CellRectReal = imaging::Pattern_CellRect(column, row, w, h, gx, gy, patterncfg);
                c.CellCenterReal = c.CellRectReal.CenterPoint();
                // CellRect is the real rectangle at canvas scale, while the polygon stays in real
                // units.
                c.CellRect = c.CellRectReal.scaled(cfg.CanvasScale);
                c.CellPolyReal = imaging::Shape_GetPoly(c.CellShape, cfg.CellWdf, cfg.CellHtf,
                                                        c.Rotate, c.CellCenterReal);
                markLaidOut(c);
                c.CellX = column;
                c.CellY = row;
            }
        }
    } else if (cfg.ProjectPatternType == kPatternRings) {
        const double cx = cfg.FullWidthF / 2;
        const double cy = cfg.FullHeightF / 2;
        for (int r = 0; r < cfg.CircleCount; ++r) {
            const std::int32_t n = RingCellCount(r);
            // Drawn even for an empty ring so the random sequence does not depend on it.
            const int start = imaging::Random(180);
            // Radii grow linearly: with Rstart 100 and Rinc 50, ring 2 lies at radius 200.
            const double radius = r * cfg.Rinc + cfg.Rstart;
            for (std::int32_t k = 0; k < n; ++k) {
                // Cells are spaced evenly from a start angle given in degrees, so n = 4 and start
                // 0 give angles 0, π/2, π and 3π/2.
                const double angle =
                    k * (2 * std::numbers::pi / n) + start * std::numbers::pi / 180;
                const TPointF p{static_cast<Single>(cx + radius * std::cos(angle)),
                                static_cast<Single>(cy + radius * std::sin(angle))};
                const std::int32_t i = cfg.AddonTilesCount;
                TCell& c = AddonTiles[i];
                c.CellShape = cfg.BaseTileShape;
                c.CellCenterReal = p;
                c.CellRectReal = {p.X - w / 2, p.Y - h / 2, p.X + w / 2, p.Y + h / 2};
                c.CellRect = c.CellRectReal.scaled(cfg.CanvasScale);
                // Adds a quarter turn to the cell's polar angle, plus the configured start and a
                // per-cell step of k times RotateStep.
                c.Rotate = angle + cfg.RotateStart + cfg.RotateStep * k + std::numbers::pi / 2;
                c.CellPolyReal =
                    imaging::Shape_GetPoly(c.CellShape, cfg.CellWdf, cfg.CellHtf, c.Rotate, p);
                markLaidOut(c);
                c.CellAID = i;
                cfg.AddonTilesCount = i + 1;
                // Keeps the high-water mark that the next Cell_Reset disables.
                m_addonCells = std::max(m_addonCells, cfg.AddonTilesCount);
                // At capacity the whole layout stops, even in the middle of a ring, and the
                // remaining rings get no cells.
                if (cfg.AddonTilesCount >= kAddonCells) return;
            }
        }
    }
}

void TMosaicProject::cell_ClearTileID() {
    const int rows = gridSpan(cfg.Vcc);
    const int columns = gridSpan(cfg.Hcc);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            Cells[row][column].TileID = -1;
    const int n = addonSpan(cfg.AddonTilesCount);
    for (int i = 0; i < n; ++i)
        AddonTiles[i].TileID = -1;
}

std::int64_t TMosaicProject::Cell_GetIdByMouse(Single x, Single y, Single scale) const {
    // Mouse coordinates are divided by the view scale to reach real units, the units of
    // CellRectReal.
    const TPointF p{x / scale, y / scale};
    Single best = 1e8f;
    std::int32_t column = -1;
    std::int32_t row = -1;
    const int rows = gridSpan(cfg.Vcc);
    const int columns = gridSpan(cfg.Hcc);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const TCell& cell = Cells[r][c];
            if (!cell.enable) continue;
            const TRectF& rc = cell.CellRectReal;
            // The test is half-open, so a point on a shared edge belongs only to the right or
            // lower cell. Among the enabled cells that contain the point, the one with the nearest
            // centre wins.
            if (p.X >= rc.Left && p.X < rc.Right && p.Y >= rc.Top && p.Y < rc.Bottom) {
                const TPointF m = rc.CenterPoint();
                const Single d = std::hypot(p.X - m.X, p.Y - m.Y);
                if (d < best) {
                    best = d;
                    column = c;
                    row = r;
                }
            }
        }
    }
    const int n = addonSpan(cfg.AddonTilesCount);
    // Add-on cells need neither containment nor the enable flag: any add-on centre nearer than the
    // best grid match wins.
    for (int i = 0; i < n; ++i) {
        const TPointF m = AddonTiles[i].CellCenterReal;
        const Single d = std::hypot(p.X - m.X, p.Y - m.Y);
        if (d < best) {
            best = d;
            column = i;
            // Row -1 marks that column holds an add-on index; if nothing matched, both stay -1.
            row = -1;
        }
    }
    return packCellId(column, row);
}

} // namespace vantorel::engine
