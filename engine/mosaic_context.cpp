/*
 * Builds a context holding a fresh project and an empty project tile library, and picks the
 * main-image source: mainImageSource prefers the held cut, while samplingSource prefers the
 * recorded origin, so sampled colours do not depend on whether a cut is held.
 */
#include "engine/mosaic_context.h"

namespace vantorel::engine {

std::unique_ptr<MosaicContext> MosaicContext::create(bool withWorkLibrary) {
    auto ctx = std::make_unique<MosaicContext>();
    ctx->mproject = TMosaicProject::create();
    ctx->ProjectTileLib = tilelib::TTilelib::create();
    // The work library is made only when asked; otherwise WorkTileLib stays null.
    if (withWorkLibrary) ctx->WorkTileLib = tilelib::TTilelib::create();
    ctx->SearchTileList.clear();
    ctx->PickerTileList.clear();
    return ctx;
}

} // namespace vantorel::engine

namespace vantorel::engine {

MainImageSource mainImageSource(const MosaicContext& ctx) {
    if (!ctx.MainImageCrop.isNull()) return MainImageSource::ofCut(ctx.MainImageCrop);
    return ctx.MainImageOrigin;
}

MainImageSource samplingSource(const MosaicContext& ctx) {
    if (!ctx.MainImageOrigin.isNull()) return ctx.MainImageOrigin;
    return MainImageSource::ofCut(ctx.MainImageCrop);
}

} // namespace vantorel::engine
