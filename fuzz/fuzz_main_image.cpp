// The main image: decoding under the program's limits, the automatic crop and the cut the
// engine samples from.
#include "engine/mosaic_context.h"
#include "fuzz/fuzz_support.h"
#include "workflow/main_image.h"

#include <cstdlib>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initQt();
    static auto ctx = engine::MosaicContext::create();
    if (size < 2) return 0;
    // The last two bytes choose the mosaic's aspect and size.
    const double widthPx = 40 + data[size - 2] % 200;
    const double heightPx = 40 + data[size - 1] % 200;
    workflow::CropView view;
    try {
        if (!workflow::NPA_LoadMainImageStream(view, fuzz::bytesOf(data, size - 2))) return 0;
    } catch (const workflow::WorkflowError&) {
        return 0;
    }
    if (view.mi_org.isNull()) std::abort();
    workflow::NPA_AutoCrop(view, widthPx, heightPx);
    ctx->mproject->cfg.WidthPx = widthPx;
    ctx->mproject->cfg.HeightPx = heightPx;
    try {
        workflow::MakeFullSize(view, *ctx, nullptr, true);
        ctx->mproject->Cell_ReadColorFromMI_2017(engine::samplingSource(*ctx), ctx->MainImageScale);
    } catch (const workflow::WorkflowError&) {
    }
    return 0;
}
