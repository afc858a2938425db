#pragma once
// The main image as the cells see it. The cut (WidthPx/2 x HeightPx/2 pixels showing the
// crop) is either held as a picture, or stands for the region of the loaded picture it is
// made from; sampling and blending read the main image through this mapping, so a mosaic
// can be made without holding a cut that is mostly an enlargement.
#include <QImage>

namespace vantorel::engine {

struct MosaicContext;

struct MainImageSource {
    QImage image; // Format_ARGB32
    // The region of image the cut shows, in image pixels, and the cut's size. When the
    // cut is held, image is the cut and the region is the whole of it.
    double left = 0, top = 0, right = 0, bottom = 0;
    int cutWidth = 0, cutHeight = 0;

    bool isNull() const {
        return image.isNull() || cutWidth <= 0 || cutHeight <= 0 || !(right > left) ||
               !(bottom > top);
    }
    // True when image is the cut itself, pixel for pixel.
    bool isCut() const {
        return !image.isNull() && left == 0 && top == 0 && right == image.width() &&
               bottom == image.height() && cutWidth == image.width() &&
               cutHeight == image.height();
    }
    // Image pixels per cut pixel.
    double scaleX() const { return cutWidth > 0 ? (right - left) / cutWidth : 0.0; }
    double scaleY() const { return cutHeight > 0 ? (bottom - top) / cutHeight : 0.0; }

    // The held cut as a source.
    static MainImageSource ofCut(const QImage& cut) {
        return {cut, 0, 0, double(cut.width()), double(cut.height()), cut.width(), cut.height()};
    }
};

// What the engine reads the main image from: ctx.MainImageCrop when a cut is held, else
// ctx.MainImageOrigin.
MainImageSource mainImageSource(const MosaicContext& ctx);
// What the cells are sampled from: ctx.MainImageOrigin when set (so the colours do not
// depend on whether a cut is held), else the held cut.
MainImageSource samplingSource(const MosaicContext& ctx);

} // namespace vantorel::engine
