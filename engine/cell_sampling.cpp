#include "engine/cut_model.h"
#include "engine/project_model.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace vantorel::engine {

namespace {

// The cell's preview rectangle in pixels of the cut, clipped to it.
TRectF cellRegion(const TCell& cell, int cutWidth, int cutHeight, double mainImageScale) {
    const TRectF bounds{0, 0, static_cast<Single>(cutWidth - 1),
                        static_cast<Single>(cutHeight - 1)};
    return imaging::intersectRect(cell.CellRect.scaled(mainImageScale), bounds);
}

// Samples one cell: the cell's region of the cut reduced to 8 x 8 zones (by readZones, or
// from the held cut) whose saturation is boosted; ci1 becomes their disc-weighted mean.
void sampleCell(TCell& cell, const QImage& image, double mainImageScale, double enhance,
                const CutModel* model = nullptr, int cutWidth = 0, int cutHeight = 0) {
    TimgColorInfo info = cell.ICinfo;
    if (model) {
        QRgb zones[64];
        model->zones(cellRegion(cell, cutWidth, cutHeight, mainImageScale), zones);
        imaging::ColorInfoFromZones(zones, info);
    } else {
        imaging::GetColorInfo(
            image, cellRegion(cell, image.width(), image.height(), mainImageScale), info);
    }

    std::int32_t sr = 0, sg = 0, sb = 0, sw = 0;
    for (int z = 0; z < 64; ++z) {
        imaging::Trgba& px = info.ci64[z].rgba;
        imaging::THSVColor hsv = imaging::RGBtoHSV({px.r, px.g, px.b, 0});
        hsv.s = std::min(hsv.s * enhance, 100.0);
        const imaging::TRGBInt rgb = imaging::HSVtoRGB(hsv);
        px.r = static_cast<std::uint8_t>(imaging::ClampByte(rgb.r));
        px.g = static_cast<std::uint8_t>(imaging::ClampByte(rgb.g));
        px.b = static_cast<std::uint8_t>(imaging::ClampByte(rgb.b));
        const std::int32_t w = imaging::ZoneWeight[z];
        sr += px.r * w;
        sg += px.g * w;
        sb += px.b * w;
        sw += w;
    }
    const std::int32_t r = sr / sw, g = sg / sw, b = sb / sw;
    info.ci1.rgb = imaging::MakeAlphaColor(r, g, b, 255);
    std::int32_t L = 0, aPlus = 0, bPlus = 0;
    imaging::RGBtoLab(r, g, b, L, aPlus, bPlus);
    info.ci1.Lab = {static_cast<Single>(L), static_cast<Single>(aPlus - 128),
                    static_cast<Single>(bPlus - 128), 1.0f};
    info.ci1.rgba = imaging::MakeRGBA(r, g, b, 255);
    cell.ICinfo = info;
}

// Runs fn(i) for i in 0..n-1 on up to all cores in contiguous chunks. Each cell is sampled
// on its own from the shared, read-only picture, so the result does not depend on the
// number of threads.
template <class Fn> void forEachInParallel(int n, const Fn& fn) {
    const int threads =
        std::clamp(int(std::thread::hardware_concurrency()), 1, std::max(1, n / 64));
    if (threads <= 1) {
        for (int i = 0; i < n; ++i)
            fn(i);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    // A failure in any chunk is rethrown here, after every thread has been joined.
    const auto chunk = [&](int k) {
        try {
            for (int i = n * k / threads; i < n * (k + 1) / threads; ++i)
                fn(i);
        } catch (...) {
            failures[std::size_t(k)] = std::current_exception();
        }
    };
    try {
        for (int k = 1; k < threads; ++k)
            pool.emplace_back(chunk, k);
    } catch (...) {
        for (auto& t : pool)
            t.join();
        throw;
    }
    chunk(0);
    for (auto& t : pool)
        t.join();
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
}

} // namespace

void TMosaicProject::Cell_ReadColorFromMI_2017(const QImage& mainImageCrop, double mainImageScale) {
    const int rows = std::clamp<std::int32_t>(cfg.Vcc, 0, kGridSide);
    const int columns = std::clamp<std::int32_t>(cfg.Hcc, 0, kGridSide);
    const double enhance = cfg.SrcColorEnhance;
    forEachInParallel(rows * columns, [&](int i) {
        sampleCell(Cells[i / columns][i % columns], mainImageCrop, mainImageScale, enhance);
    });
}

void TMosaicProject::AddonCell_ReadColorFromMI_2017(const QImage& mainImageCrop,
                                                    double mainImageScale) {
    const int n = std::clamp<std::int32_t>(cfg.AddonTilesCount, 0, kAddonCells);
    const double enhance = cfg.SrcColorEnhance;
    forEachInParallel(
        n, [&](int i) { sampleCell(AddonTiles[i], mainImageCrop, mainImageScale, enhance); });
}

// A held cut is sampled as it always was; otherwise the zones come from the picture the
// cut stands for (the same colours within one level per channel).
void TMosaicProject::Cell_ReadColorFromMI_2017(const MainImageSource& source,
                                               double mainImageScale, imaging::Progress* progress) {
    if (!CutModel::covers(source)) {
        Cell_ReadColorFromMI_2017(drawCut(source), mainImageScale);
        return;
    }
    const CutModel model(source);
    const int rows = std::clamp<std::int32_t>(cfg.Vcc, 0, kGridSide);
    const int columns = std::clamp<std::int32_t>(cfg.Hcc, 0, kGridSide);
    const double enhance = cfg.SrcColorEnhance;
    // Bands of rows keep every core busy and the user interface answering in between.
    constexpr int kBandRows = 16;
    for (int first = 0; first < rows; first += kBandRows) {
        const int band = std::min(kBandRows, rows - first);
        forEachInParallel(band * columns, [&](int i) {
            sampleCell(Cells[first + i / columns][i % columns], source.image, mainImageScale,
                       enhance, &model, source.cutWidth, source.cutHeight);
        });
        if (progress) progress->processEvents();
    }
}

void TMosaicProject::AddonCell_ReadColorFromMI_2017(const MainImageSource& source,
                                                    double mainImageScale) {
    if (!CutModel::covers(source)) {
        AddonCell_ReadColorFromMI_2017(drawCut(source), mainImageScale);
        return;
    }
    const CutModel model(source);
    const int n = std::clamp<std::int32_t>(cfg.AddonTilesCount, 0, kAddonCells);
    const double enhance = cfg.SrcColorEnhance;
    forEachInParallel(n, [&](int i) {
        sampleCell(AddonTiles[i], source.image, mainImageScale, enhance, &model, source.cutWidth,
                   source.cutHeight);
    });
}

} // namespace vantorel::engine
