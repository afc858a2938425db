// Final-mosaic rendering: the wizard's default 56 x 56 project and a 200 x 200 one, each
// with 1 and 2 threads preparing the cell bitmaps. The library holds 1000 synthetic
// 200 x 200 JPEG tiles; the search runs once, outside the timing. CPU time counts every
// thread of the process.
#include "engine/mosaic_render.h"
#include "imaging/program_random.h"
#include "outputs/tile_statistics.h"
#include "render_fixture.h"
#include "tools/edit_commands.h"
#include "workflow/main_image.h"
#include "workflow/project_pipeline.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

using namespace vantorel;

namespace {

struct Prepared {
    std::unique_ptr<engine::MosaicContext> ctx;
    workflow::CropView view;
    workflow::WizardSettings settings;
};

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The library, written once per run.
const QString& libraryFolder() {
    static const QString folder = [] {
        const QString f = scratch().filePath(QStringLiteral("lib"));
        auto lib = tilelib::TTilelib::create();
        test::writeTileLibrary(*lib, f, test::photoTiles(1000, 200), "jpg");
        return f;
    }();
    return folder;
}

// A project of side x side cells with the wizard's other defaults, searched and drawn
// through progress; started() is called just before the new mosaic is made.
std::unique_ptr<Prepared> makeProject(int side, imaging::Progress* progress = nullptr,
                                      const std::function<void()>& started = {}) {
    auto p = std::make_unique<Prepared>();
    p->ctx = engine::MosaicContext::create();
    p->ctx->ScreenScale = 1;
    p->ctx->ProjectTileLib->LoadTilelib(tilelib::ImgLibFileName(libraryFolder()));
    p->settings.horizontalTileCount = p->settings.verticalTileCount = side;
    if (side > 100) p->settings.repeatMaxOn = false; // 1000 tiles x 50 would leave cells empty
    workflow::NewProjectPipeline pipeline(*p->ctx, p->view, p->settings);
    pipeline.NPA_SizeUpdate_KRV();
    workflow::setMainImage(p->view, test::syntheticPhoto(7, 1200, 900));
    pipeline.NPA_AutoCrop();
    imaging::seedProgramRandom(1);
    QImage picture;
    if (started) started();
    pipeline.createMosaic(picture, progress, progress ? engine::kViewFinal : engine::kViewOutline);
    return p;
}

// The project of side x side cells, made once per run.
Prepared& project(int side) {
    static std::map<int, std::unique_ptr<Prepared>> cache;
    auto& slot = cache[side];
    if (!slot) slot = makeProject(side);
    return *slot;
}

void BM_RenderFinal(benchmark::State& state) {
    const int side = int(state.range(0));
    engine::setRenderThreads(int(state.range(1)));
    Prepared& p = project(side);
    QImage picture;
    for (auto _ : state) {
        engine::RenderView(*p.ctx, engine::kViewFinal, picture, 1.0f, nullptr);
        benchmark::DoNotOptimize(picture.constBits());
    }
    state.counters["cells"] = side * side;
    state.counters["width_px"] = picture.width();
    engine::setRenderThreads(0);
    picture = QImage();
}

// "Render Mosaic" of the tile count with ten tiles switched off, as an undo step: what the
// step keeps against the project's own size.
void BM_RenderMosaicUndoStep(benchmark::State& state) {
    const int side = int(state.range(0));
    Prepared& p = project(side);
    auto& lib = *p.ctx->ProjectTileLib;
    std::size_t kept = 0;
    for (auto _ : state) {
        tools::MosaicEdit edit(*p.ctx, QStringLiteral("Render Mosaic"));
        for (int t = 0; t < 10; ++t) lib.ItemEnable[t] = 0;
        QImage view;
        outputs::renderProjectAgain(*p.ctx, view, nullptr);
        edit.finish();
        kept = edit.storedBytes();
        edit.undo();
    }
    state.counters["kept_MB"] = double(kept) / 1e6;
    state.counters["project_MB"] =
        double(p.ctx->mproject->SaveProjectBytes(p.ctx->SearchOpts).size()) / 1e6;
}

// How soon "Cancel" is seen: the longest stretch between two chances to handle events (the
// points where a stop request ends the work) during a whole new mosaic, search and
// drawing, of side x side cells.
void BM_CancelLatency(benchmark::State& state) {
    const int side = int(state.range(0));
    struct Gaps : imaging::Progress {
        QElapsedTimer clock;
        qint64 last = 0, longest = 0, startOfLongest = 0;
        void setProgress(int) override {}
        void processEvents() override {
            const qint64 now = clock.nsecsElapsed();
            if (now - last > longest) {
                longest = now - last;
                startOfLongest = last;
            }
            last = now;
        }
    } gaps;
    for (auto _ : state) {
        makeProject(side, &gaps, [&] {
            gaps.clock.start();
            gaps.last = 0;
        });
        gaps.longest = std::max(gaps.longest, gaps.clock.nsecsElapsed() - gaps.last);
    }
    state.counters["longest_gap_ms"] = double(gaps.longest) / 1e6;
    // Where the longest stretch began, to find the step it lacks.
    state.counters["from_ms"] = double(gaps.startOfLongest) / 1e6;
}

} // namespace

BENCHMARK(BM_CancelLatency)->Arg(56)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderMosaicUndoStep)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RenderFinal)
    ->ArgNames({"side", "threads"})
    ->Args({56, 1})
    ->Args({56, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RenderFinal)
    ->ArgNames({"side", "threads"})
    ->Args({200, 1})
    ->Args({200, 2})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);
