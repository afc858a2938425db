#pragma once
// Where a tile is cut from its photo: the centre, or over what a viewer looks at first.
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <vector>

namespace vantorel::tilelib {

enum class TileCrop { Centre, Smart };

// Faces the frontal-face detector finds in picture, in its pixels. It runs on a copy at
// most 320 pixels across; empty when none is found or the detector's data is missing.
std::vector<QRect> findFaces(const QImage& picture);

// The spectral-residual saliency of picture on a grid at most 64 cells across (values 0..1,
// row by row; size is set to the grid's), summed over brightness and two colour-opponent
// channels. What stands out from the picture's own statistics scores high: an object on a
// background, where local entropy would favour the texture of foliage or gravel.
std::vector<float> saliencyMap(const QImage& picture, QSize& size);

// The part of a w x h photo a tileW x tileH tile is cut from: as large as the centred cut
// (the largest part with the tile's aspect), placed with its centre over the faces, else
// over the most salient part; the centred cut for Centre.
QRectF tileSourceRect(const QImage& photo, int tileW, int tileH, TileCrop crop);

// The path of the frontal-face detector's data (opencv-data); empty when it is missing.
QString faceCascadePath();

} // namespace vantorel::tilelib
