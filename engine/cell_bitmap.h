#pragma once
// Pixel work of the final mosaic's cell bitmaps, computed without a painter: the tile photo
// at the size a cell needs, and the blend with the main image.
#include "engine/main_image_source.h"
#include "imaging/geometry.h"

#include <QImage>

namespace vantorel::engine {

using imaging::TRectF;

// The photo as imaging::CropResize gives it at W x H, then area-averaged to outW x outH,
// in one separable pass without the W x H intermediate (the same linear filter, rounded
// once). outW <= W and outH <= H; a null image for sizes that do not fit that.
QImage resampleTile(const QImage& photo, int W, int H, int outW, int outH);

// bitmap (Format_ARGB32) := the part cutRect (cut pixels) of the main image, sampled at
// the bitmap's size, drawn over it with opacity as the painter's SourceOver does. The
// sampling is bilinear, or an area average where it reduces by more than 2.
void blendMainImage(QImage& bitmap, const MainImageSource& source, const TRectF& cutRect,
                    double opacity);

} // namespace vantorel::engine
