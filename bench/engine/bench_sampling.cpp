// Sampling the cells' colours: from a drawn and held cut (the cut drawn in the timing, as a
// make that keeps it does) and from the picture the cut stands for. The main picture is a
// synthetic 1600 x 1200 photo cropped to its centred 1200 x 1200 square; the cut is
// 4000 x 4000 for 56 x 56 and 150 x 150 cells of 60 pixels without gaps.
#include "engine/mosaic_context.h"
#include "render_fixture.h"
#include "workflow/main_image.h"
#include "workflow/project_pipeline.h"

#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace vantorel;

namespace {

struct Prepared {
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    workflow::CropView view;
    workflow::WizardSettings settings;
};

// A laid-out project of side x side cells.
Prepared& project(int side) {
    static std::map<int, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[side];
    if (slot) return *slot;
    slot = std::make_unique<Prepared>();
    Prepared& p = *slot;
    p.settings.horizontalTileCount = p.settings.verticalTileCount = side;
    p.settings.horizontalGap = p.settings.verticalGap = 0;
    workflow::NewProjectPipeline pipeline(*p.ctx, p.view, p.settings);
    const QImage picture = test::syntheticPhoto(3, 1600, 1200);
    p.view.viewWidth = 1600;
    p.view.viewHeight = 1200;
    p.view.mi_org = picture.convertToFormat(QImage::Format_ARGB32);
    p.view.mi_Zoom = p.view.mi_org;
    pipeline.NPA_SizeUpdate_KRV();
    p.view.setCropRect({200, 0, 1400, 1200});
    p.ctx->mproject->Cell_Reset();
    return p;
}

void BM_Sampling(benchmark::State& state) {
    Prepared& p = project(int(state.range(0)));
    const bool held = state.range(1) != 0;
    auto& ctx = *p.ctx;
    for (auto _ : state) {
        workflow::MakeFullSize(p.view, ctx, nullptr, held);
        ctx.mproject->Cell_ReadColorFromMI_2017(
            held ? engine::MainImageSource::ofCut(ctx.MainImageCrop) : ctx.MainImageOrigin,
            ctx.MainImageScale);
        benchmark::DoNotOptimize(ctx.mproject->Cells[0][0].ICinfo.ci1.rgb);
    }
    state.counters["cut_px"] = ctx.MainImageOrigin.cutWidth;
    ctx.MainImageCrop = QImage();
}

} // namespace

BENCHMARK(BM_Sampling)
    ->ArgNames({"side", "held"})
    ->Args({56, 1})
    ->Args({56, 0})
    ->Args({150, 1})
    ->Args({150, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(5);
