#pragma once
// The long-lived objects the engine works on, gathered in one place. The main window and
// each command-line run own one; tests make their own.
#include "engine/good_tile_list.h"
#include "engine/main_image_source.h"
#include "engine/project_model.h"
#include "tilelib/tile_library.h"

#include <QImage>
#include <memory>

namespace vantorel::engine {

struct MosaicContext {
    std::unique_ptr<TMosaicProject> mproject;
    std::unique_ptr<tilelib::TTilelib> ProjectTileLib;
    std::unique_ptr<tilelib::TTilelib> WorkTileLib;
    TSearchOpts SearchOpts = DefaultSearchOpts();
    QImage MainImageCrop;        // the cropped main image the engine samples
    QImage OverviewBitmap;       // the whole mosaic as one picture (overview, guide cards)
    double MainImageScale = 1.0; // main-image pixels per preview pixel
    // The picture and region the cut stands for, whether or not MainImageCrop holds the cut
    // (the held cut itself where the cut cannot be sampled without drawing it); empty for
    // a project opened from its folder, whose stored cut is all there is.
    MainImageSource MainImageOrigin;
    TGoodTileList SearchTileList;
    TGoodTileList PickerTileList;
    float ScreenScale = 1.0f;  // device pixels per view unit
    // Longest side of a picture RenderView draws whole (the main window's view); a larger
    // one is drawn with fewer device pixels per view unit, the same in view units. 0: none.
    int ViewSideLimit = 0;
    Single IDTextSize = 18.0f; // text size of tile numbers in every tile-id drawing

    static std::unique_ptr<MosaicContext> create(bool withWorkLibrary = false);
};

} // namespace vantorel::engine
