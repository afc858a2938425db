// A zoom step of the main window's mosaic view on a 150 x 150 mosaic of 60-pixel tiles
// (9000 x 9000): the view scales only the part in sight, against scaling the whole picture.
#include "shell/ui/main_window_logic.h"
#include "shell/ui/mosaic_view.h"

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <vector>

using vantorel::shell::ui::MosaicView;

namespace {

QImage mosaicPicture() {
    QImage picture(9000, 9000, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&picture);
    for (int r = 0; r < 150; ++r)
        for (int c = 0; c < 150; ++c)
            p.fillRect(c * 60, r * 60, 58, 58, QColor::fromHsv((r * 7 + c * 13) % 360, 160, 200));
    return picture;
}

// The slider's positions from fitting the window to actual size, one Ctrl+plus at a time.
std::vector<double> zoomPositions(double fit) {
    std::vector<double> steps;
    for (double z = fit; z < vantorel::shell::ui::kZoomMax; z = vantorel::shell::ui::zoomStep(
                                                              z, true, fit))
        steps.push_back(z);
    steps.push_back(vantorel::shell::ui::kZoomMax);
    return steps;
}

void BM_ZoomStepVisiblePart(benchmark::State& state) {
    const QImage picture = mosaicPicture();
    QScrollArea area;
    area.resize(1280, 800);
    auto* view = new MosaicView(picture);
    area.setWidget(view);
    area.setAlignment(Qt::AlignCenter);
    area.show();
    const double fit = vantorel::shell::ui::fitZoomPosition(picture.size(), area.viewport()->size());
    const std::vector<double> steps = zoomPositions(fit);
    std::size_t i = 0;
    for (auto _ : state) {
        view->setZoom(vantorel::shell::ui::zoomScale(steps[i++ % steps.size()]));
        area.horizontalScrollBar()->setValue(area.horizontalScrollBar()->maximum() / 2);
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
        // What the screen gets: the viewport painted at the new scale.
        benchmark::DoNotOptimize(area.viewport()->grab());
    }
    state.counters["steps"] = double(steps.size());
}
BENCHMARK(BM_ZoomStepVisiblePart)->Unit(benchmark::kMillisecond);

// The earlier way: the whole picture scaled to the new size at each step.
void BM_ZoomStepWholePicture(benchmark::State& state) {
    const QImage picture = mosaicPicture();
    const double fit = vantorel::shell::ui::fitZoomPosition(picture.size(), QSizeF(1280, 800));
    const std::vector<double> steps = zoomPositions(fit);
    std::size_t i = 0;
    for (auto _ : state) {
        const double v = vantorel::shell::ui::zoomScale(steps[i++ % steps.size()]);
        benchmark::DoNotOptimize(picture.scaled(int(picture.width() * v), int(picture.height() * v),
                                                Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_ZoomStepWholePicture)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
