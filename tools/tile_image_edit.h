#pragma once
// Re-cropping one library photo into its tile by hand. The crop frame is the wizard's
// (workflow::CropView) with the library's tile aspect in place of the mosaic's.
#include "tilelib/tile_library.h"
#include "workflow/main_image.h"

#include <QImage>
#include <QString>
#include <functional>

namespace vantorel::tools {

struct TileImageEditor {
    workflow::CropView view; // mi_org = the source photo, mi_Zoom = the display bitmap
    QImage output;           // the cut tile
    QImage current;          // what Image1 shows: the ready tile, else the photo
    int editedIndex = 0;
    int tileW = 0, tileH = 0; // the edited library's tile size

    // The crop view's logical size and the screen scale (device pixels per unit).
    void setViewSize(float width, float height, float screenScale);
};

// Loads the edited tile's source photo from lib, fits it into the view, places the frame
// (over the smart crop's cut when the ready tile was cut there) and cuts the preview. False, changing nothing, when the photo does not exist; throws
// tilelib::TileLibError for one that cannot be read.
bool ImageEdit_Load(TileImageEditor& e, const tilelib::TTilelib& lib);
// The frame at 0.9 of the largest fit of the tile aspect, centred.
void ImageEdit_InitCrop(TileImageEditor& e);
// rect shrunk to the tile aspect, keeping corner anchor (0 TL, 1 TR, 2 BR, 3 BL).
engine::TRectF ImageEdit_FitAspect(const TileImageEditor& e, const engine::TRectF& rect, int anchor);
// The last corner within 20 units of p, or -1.
int ImageEdit_HitCorner(const TileImageEditor& e, engine::TPointF p);
// Cuts the frame out of the photo into a tileW x tileH picture; nothing without a photo.
void ImageEdit_CropTo(const TileImageEditor& e, QImage& output);

// Pointer events in logical units of the crop view (the wizard's frame editing).
void ImageEdit_MouseDown(TileImageEditor& e, float x, float y);
void ImageEdit_MouseMove(TileImageEditor& e, float x, float y);
// Ends a drag and cuts the preview again.
void ImageEdit_MouseUp(TileImageEditor& e);
void ImageEdit_MouseLeave(TileImageEditor& e);

// "Crop": cuts, writes the tile over the ready picture (through a temporary file) and
// describes it again, so the search matches the new picture once the library is saved.
// beforeWrite, when set, is told the ready picture's path first (to keep its original).
// Throws for a failed write; false when no photo is loaded or the index is not a tile.
bool ImageEdit_Crop(TileImageEditor& e, tilelib::TTilelib& lib,
                    const std::function<void(const QString&)>& beforeWrite = {});

} // namespace vantorel::tools
