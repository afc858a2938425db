#pragma once
// The colour range of a set of colours: counts per hue bin and saturation / value band, and
// the hue wheels that show which of them occur.
#include "imaging/color_info.h"
#include "tilelib/tile_library.h"

#include <QImage>
#include <cstdint>

namespace vantorel::tilelib {

using imaging::TAlphaColor;

constexpr int kHueBins = 60; // 6 degrees each
constexpr int kColorBands = 3;

struct TColorStats {
    // [hue bin][saturation band][value band]; a band is trunc(s or v) div 34.
    std::int32_t HSVCount[kHueBins][kColorBands][kColorBands];
    std::int32_t HueCount[kHueBins];
};

// Every counter 0.
void ColorStats_Clear(TColorStats& stats);
// Counts one colour (its alpha is ignored).
void ColorStats_Add(TColorStats& stats, TAlphaColor color);

// Statistics over ICinfo.ci1.rgb of tiles 0..Count-1.
TColorStats TileLib_ColorStats(const TTilelib& lib);

// Draw_ColorWheel styles.
constexpr int kWheelThreeBands = 10; // 1080 x 360: one wheel per value band, band 0 right
constexpr int kWheelHue = 20;        // 360 x 360: one hue wheel

// Redraws bitmap for style 10 or 20; other styles leave it untouched.
void Draw_ColorWheel(QImage& bitmap, const TColorStats& stats, int style);

} // namespace vantorel::tilelib
