/*
 * Sets up and queries a mosaic project: default search options, how the project object is
 * allocated and its grid cleared, unit-to-pixel sizing, the overall size and cell counts of grid
 * and ring patterns, and the empty-cell fill choice kept in search-option padding. On Linux the
 * project lives in anonymous mapped pages, so its large cell grid costs memory only where written,
 * and create() clears the grid by mapping copy-on-write repeats of a template of cleared cells.
 * Elsewhere calloc zeroes the object and every TileID is written. MainSize_Update must run after
 * the unit sizes change so that the pixel sizes and scales follow them.
 */
#include "engine/project_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <numeric>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantorel::engine {

namespace {

// Trunc of a Double into int32 that stays defined for NaN and out-of-range values.
std::int32_t truncToInt32(double v) {
    // NaN gives 0, and values at or past the int32 limits saturate instead of converting out of
    // range. For example, 3e9 gives 2147483647 and -7.9 gives -7.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// An unknown unit returns current, so that pixel field keeps its old value. For example, 25.4 mm
// at 300 PPI gives 300 pixels.
double unitToPixels(double f, std::int32_t unit, double ppi, double current) {
    switch (unit) {
    case kUnitInch:
        return f * ppi;
    case kUnitMm:
        return f / 25.4 * ppi;
    case kUnitPixel:
        return f;
    default:
        return current;
    }
}

// Fits w x h into sideW x sideH keeping the aspect; scales up as well as down.
std::pair<Single, Single> fitInto(Single w, Single h, Single sideW, Single sideH) {
    // ratio is the larger shrink factor, so one side fits exactly. For example, 2000 x 1000 into
    // 500 x 500 has ratio 4 and gives 500 x 250, while 100 x 50 has ratio 0.2 and gives the same.
    if (sideW <= 0 || sideH <= 0) return {w, h};
    const Single ratio = std::max(w / sideW, h / sideH);
    // Both sizes being zero would otherwise divide by zero.
    if (ratio == 0) return {w, h};
    return {w / ratio, h / ratio};
}

} // namespace

TSearchOpts DefaultSearchOpts() {
    // Value-initialized first, so reserved fields and pad3 start zero and emptyCellFill reads
    // Transparent until setEmptyCellFill is called.
    TSearchOpts o{};
    o.UseAll = 0;
    o.RepeatMinOn = 0;
    o.RepeatMaxOn = 1;
    o.RepeatRadiusOn = 1;
    o.RepeatMin = 1;
    o.RepeatMax = 50;
    o.RepeatRadius = 1;
    o.RandomLevel = 15;
    o.WeightL = 0.795082f;
    o.WeightC = 0.795082f;
    o.Dither = 1;
    o.DitherLevel = 1.0f;
    o.SearchScanline = 0;
    o.RGBMatch = 0;
    o.BgMain = 0;
    o.GroutColor = 0xFFFFF8DCu;
    o.AlphaBlend = 0.25;
    o.ColorAdjust = 0.4;
    o.reserved = 0;
    return o;
}

#if defined(__linux__)
// Anonymous pages read as zero, so the object starts zeroed just as calloc gives it elsewhere.
void* TMosaicProject::operator new(std::size_t size) {
    // Anonymous pages read as zero and cost nothing until written.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}

// The sized delete receives the same size, so munmap releases the whole mapping.
void TMosaicProject::operator delete(void* p, std::size_t size) noexcept {
    if (p) ::munmap(p, size);
}

namespace {

// Maps [from, to) (page aligned) privately over repeats of the template in fd, whose
// length is a whole number of pages and of cells. False when a mapping fails.
bool mapTemplateRepeats(char* from, char* to, int fd, std::size_t period) {
    // Each step maps the template from offset 0 of fd at the address at, and the last step maps
    // only what is left before to. MAP_FIXED replaces the pages already there, so [from, to) must
    // lie inside the project's own mapping.
    for (char* at = from; at < to; at += period) {
        const std::size_t n = std::min<std::size_t>(period, std::size_t(to - at));
        if (::mmap(at, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
            return false;
    }
    return true;
}

} // namespace

// A cleared grid holds TileID -1 in every cell, so clearing it by writing would map all
// 107 MB. Instead the whole pages of the grid are mapped copy-on-write from one template
// period (512 cells, 333 pages) that holds the cleared cells: a page costs memory only
// once it is used, and a written page becomes the project's own.
void TMosaicProject::clearGridFromTemplate() {
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kCell = sizeof(TCell);
    // The shortest length that is whole pages and whole cells at once, so each repeat starts at
    // the same offset within a cell.
    constexpr std::size_t kPeriod = std::lcm(kCell, kPage);
    static_assert(kPeriod % kPage == 0 && kPeriod % kCell == 0);
    char* const cells = reinterpret_cast<char*>(&Cells[0][0]);
    char* const end = cells + sizeof Cells;
    const auto pageFloor = [](char* a) {
        return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(a) / kPage * kPage);
    };
    // first rounds the grid start up to a page and last rounds its end down, so only whole pages
    // inside Cells are remapped; the cells straddling these edges are written afterwards.
    char* const first = pageFloor(cells + kPage - 1);
    char* const last = pageFloor(end);
    bool mapped = false;
    // Remapping needs 4096-byte pages and more than one template period; otherwise the plain
    // fallback below runs.
    if (::sysconf(_SC_PAGESIZE) == long(kPage) && last > first + kPeriod) {
        const int fd = ::memfd_create("vantorel-grid", MFD_CLOEXEC);
        if (fd >= 0) {
            // The template as the bytes from `first` on look when every cell is cleared.
            std::vector<char> period(kPeriod, 0);
            // phase is how far into a cell first falls. Each TileID byte is placed at its offset
            // minus phase, or wrapped by kPeriod when it lies before phase. For example, with
            // phase 8 and TileID at offset 0, byte 0 of cell 0 goes to kPeriod-8. The loop's extra
            // cell covers the bytes wrapped in this way.
            const std::size_t phase = std::size_t(first - cells) % kCell;
            const std::int32_t cleared = -1;
            for (std::size_t cell = 0; cell <= kPeriod / kCell; ++cell)
                for (std::size_t b = 0; b < sizeof cleared; ++b) {
                    const std::size_t at = cell * kCell + offsetof(TCell, TileID) + b;
                    if (at >= phase && at - phase < kPeriod)
                        period[at - phase] = reinterpret_cast<const char*>(&cleared)[b];
                    else if (at + kPeriod >= phase && at + kPeriod - phase < kPeriod)
                        period[at + kPeriod - phase] = reinterpret_cast<const char*>(&cleared)[b];
                }
            // mapped is true only if the whole template was written and every repeat was mapped.
            // Closing fd afterwards leaves the mappings in place.
            mapped = ::write(fd, period.data(), kPeriod) == ssize_t(kPeriod) &&
                     mapTemplateRepeats(first, last, fd, kPeriod);
            ::close(fd);
        }
    }
    // A failure may leave some repeats mapped, so anonymous pages are mapped over the whole range
    // before every TileID is written.
    if (!mapped) {
        // Anonymous zero pages again, then written the plain way.
        if (last > first)
            ::mmap(first, std::size_t(last - first), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        for (auto& row : Cells)
            for (auto& cell : row)
                cell.TileID = -1;
        return;
    }
    // The cells partly outside the mapped pages are written.
    for (auto& row : Cells)
        for (auto& cell : row) {
            // A TileID wholly inside [first, last) already reads -1 from the template; one before
            // first or reaching past last is outside the remapped pages.
            char* id = reinterpret_cast<char*>(&cell.TileID);
            if (id < first || id + sizeof cell.TileID > last) cell.TileID = -1;
        }
}
#else
void* TMosaicProject::operator new(std::size_t size) {
    // calloc zeroes the object just as the anonymous pages do on Linux.
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return p;
}

void TMosaicProject::operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

void TMosaicProject::clearGridFromTemplate() {
    for (auto& row : Cells)
        for (auto& cell : row)
            cell.TileID = -1;
}
#endif

std::unique_ptr<TMosaicProject> TMosaicProject::create() {
    // The class operator new returns zeroed memory, so only the pattern, the cleared grid and
    // searchDone are set here.
    std::unique_ptr<TMosaicProject> p(new TMosaicProject);
    p->patterncfg = imaging::PatternCfg_Make();
    // What clear() gives, without writing every cell.
    p->clearGridFromTemplate();
    p->cfg.searchDone = 0;
    return p;
}

// Only TileID and searchDone are reset, and enable and the other cell fields stay. Writing every
// cell touches each page of the grid.
void TMosaicProject::clear() {
    for (auto& row : Cells)
        for (auto& cell : row)
            cell.TileID = -1;
    cfg.searchDone = 0;
}

double pixelsPerUnit(const TprojectCFG& cfg) {
    // A zero, negative, infinite or NaN ratio gives 1. For example, 3000 px over 10 inches gives
    // 300.
    const double k = cfg.FullWidthF > 0 ? cfg.FullWidthPX / cfg.FullWidthF : 1.0;
    return std::isfinite(k) && k > 0 ? k : 1.0;
}

// For example, 10 x 8 inches at 300 PPI gives 3000 x 2400 px. With PreviewBMPsize 1000, fitInto
// makes the preview 1000 x 800, so CanvasScale is 1000 / 10 = 100.
void TMosaicProject::MainSize_Update() {
    const double ppi = cfg.CanvasPPI;
    const std::int32_t unit = cfg.CanvasUnit;
    cfg.FullWidthPX = unitToPixels(cfg.FullWidthF, unit, ppi, cfg.FullWidthPX);
    cfg.FullHeightpx = unitToPixels(cfg.FullHeightF, unit, ppi, cfg.FullHeightpx);
    cfg.CellWdPx = unitToPixels(cfg.CellWdf, unit, ppi, cfg.CellWdPx);
    cfg.CellHtPx = unitToPixels(cfg.CellHtf, unit, ppi, cfg.CellHtPx);
    cfg.CellgapwdPX = unitToPixels(cfg.CellgapwdF, unit, ppi, cfg.CellgapwdPX);
    cfg.cellgapHtpx = unitToPixels(cfg.CellgaphtF, unit, ppi, cfg.cellgapHtpx);

    const Single w = static_cast<Single>(cfg.FullWidthPX);
    const Single h = static_cast<Single>(cfg.FullHeightpx);
    const Single side = static_cast<Single>(cfg.PreviewBMPsize);
    const auto preview = fitInto(w, h, side, side);
    cfg.WidthPx = preview.first;
    cfg.HeightPx = preview.second;
    // The mosaic is shown and saved at its pixel size: one view unit per pixel whatever the
    // unit the sizes are given in (1 for pixels).
    cfg.PreviewScale = pixelsPerUnit(cfg);
    cfg.CanvasScale = preview.first / cfg.FullWidthF;

    // The cell plan is fitted into its own bitmap box, which need not be square.
    const auto plan = fitInto(w, h, static_cast<Single>(cfg.CellPlanBMPsizeWD),
                              static_cast<Single>(cfg.CellPlanBMPsizeHT));
    cfg.CellPlanScale = plan.first / cfg.FullWidthF;
}

// Right and bottom start at 0, so an empty grid gives 0 x 0, and the result is the furthest cell
// edge as the pattern lays cells out.
std::pair<Single, Single> TMosaicProject::GetProjectSizeByPattern() const {
    Single right = 0;
    Single bottom = 0;
    const int rows = std::clamp(cfg.Vcc, 0, kGridSide);
    const int columns = std::clamp(cfg.Hcc, 0, kGridSide);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const TRectF r = imaging::Pattern_CellRect(
                column, row, static_cast<Single>(cfg.CellWdf), static_cast<Single>(cfg.CellHtf),
                static_cast<Single>(cfg.CellgapwdF), static_cast<Single>(cfg.CellgaphtF),
                patterncfg);
            right = std::max(right, r.Right);
            bottom = std::max(bottom, r.Bottom);
        }
    }
    return {right, bottom};
}

std::pair<Single, Single> TMosaicProject::GetProjectSize() const {
    if (cfg.ProjectPatternType == kPatternGrid) return GetProjectSizeByPattern();
    if (cfg.ProjectPatternType == kPatternRings) {
        // The outermost ring's radius is (CircleCount-1)*Rinc+Rstart; its diameter plus the larger
        // cell side gives the side. For example, 5 rings, Rinc 2, Rstart 3 and cells 1 x 1.5 give
        // (4*2+3)*2+1.5 = 23.5.
        const double side = ((cfg.CircleCount - 1) * cfg.Rinc + cfg.Rstart) * 2 +
                            std::max(cfg.CellWdf, cfg.CellHtf);
        return {static_cast<Single>(side), static_cast<Single>(side)};
    }
    // Any other pattern type has no size.
    return {0, 0};
}

std::int32_t TMosaicProject::RingCellCount(int ring) const {
    // The circumference over CellSpace is truncated, then rounded down to a multiple of
    // Commondivisor. For example, radius 10 with CellSpace 1 gives 62, and 60 with Commondivisor
    // 4. A CellSpace of zero saturates through truncToInt32.
    std::int32_t n =
        truncToInt32((ring * cfg.Rinc + cfg.Rstart) * 2 * std::numbers::pi / cfg.CellSpace);
    if (cfg.Commondivisor > 0) n = cfg.Commondivisor * (n / cfg.Commondivisor);
    return n;
}

namespace {
// The three mark bytes tell a stored choice from padding never written, and the fourth byte holds
// the choice.
constexpr char kEmptyFillMark[3] = {'E', 'C', 'F'};
} // namespace

EmptyCellFill emptyCellFill(const TSearchOpts& o) {
    // OriginalColor only when the mark is present and the fourth byte is 1; anything else reads
    // Transparent.
    return std::memcmp(o.pad3, kEmptyFillMark, 3) == 0 && o.pad3[3] == 1
               ? EmptyCellFill::OriginalColor
               : EmptyCellFill::Transparent;
}

void setEmptyCellFill(TSearchOpts& o, EmptyCellFill fill) {
    std::memcpy(o.pad3, kEmptyFillMark, 3);
    o.pad3[3] = fill == EmptyCellFill::OriginalColor ? 1 : 0;
}

// Counts enabled cells with no tile, among the clamped Hcc x Vcc grid or the clamped add-on list;
// other pattern types give 0.
std::int32_t TMosaicProject::EmptyCellCount() const {
    std::int32_t n = 0;
    if (cfg.ProjectPatternType == kPatternGrid) {
        for (int r = 0; r < std::clamp<std::int32_t>(cfg.Vcc, 0, kGridSide); ++r)
            for (int c = 0; c < std::clamp<std::int32_t>(cfg.Hcc, 0, kGridSide); ++c)
                n += Cells[r][c].enable && Cells[r][c].TileID < 0;
    } else if (cfg.ProjectPatternType == kPatternRings) {
        for (int i = 0; i < std::clamp<std::int32_t>(cfg.AddonTilesCount, 0, kAddonCells); ++i)
            n += AddonTiles[i].enable && AddonTiles[i].TileID < 0;
    }
    return n;
}

std::int32_t TMosaicProject::GetProjectCellCount() const {
    if (cfg.ProjectPatternType == kPatternGrid) {
        // The product is taken in 64 bits and clamped, so 100000 x 100000 gives 2147483647 rather
        // than wrapping.
        const std::int64_t n = std::int64_t(cfg.Hcc) * cfg.Vcc;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            n, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    if (cfg.ProjectPatternType == kPatternRings) {
        std::int64_t sum = 0;
        // The sum stops at the int32 maximum once it is passed; a CircleCount of zero or less
        // gives 0.
        for (int r = 0; r < cfg.CircleCount; ++r) {
            sum += RingCellCount(r);
            if (sum > std::numeric_limits<std::int32_t>::max())
                return std::numeric_limits<std::int32_t>::max();
        }
        return static_cast<std::int32_t>(sum);
    }
    return 0;
}

} // namespace vantorel::engine
