/*
 * Sorts colours into HSV bins and draws wheels that mark which bins occur. ColorStats_Clear zeroes
 * a TColorStats, and ColorStats_Add converts one colour to HSV and raises both its three-way
 * counter and its hue counter. TileLib_ColorStats runs that over every tile's average colour.
 * Draw_ColorWheel reads the counts only to test whether they are non-zero.
 */
#include "tilelib/color_range.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vantorel::tilelib {

namespace {

// Maps v to a bin by trunc(v) / width, clamped to the last bin. For example, hue 359.7 gives 359 /
// 6 = 59.8, so bin 59, and saturation 100 gives 100 / 34 = 2.9, so band 2.
int binOf(double v, double width, int count) {
    if (!(v >= 0)) return 0; // NaN and negatives
    return std::clamp(int(std::trunc(v) / width), 0, count - 1);
}

// Converts HSV to an opaque QColor.
QColor hsvColor(double h, double s, double v) {
    const imaging::TRGBInt c = imaging::HSVtoRGB({h, s, v});
    return QColor::fromRgba(imaging::MakeAlphaColor(c.r, c.g, c.b, 255));
}

// A filled dot of radius r at distance d from centre in direction phi (degrees, clockwise
// on screen from the positive x axis).
void dot(QPainter& p, QPointF centre, double phiDeg, double d, double r, const QColor& c) {
    // Screen y grows downward, so a growing angle turns clockwise.
    const double phi = phiDeg * std::numbers::pi / 180.0;
    p.setBrush(c);
    p.drawEllipse(QPointF(centre.x() + d * std::cos(phi), centre.y() + d * std::sin(phi)), r, r);
}

// Draws the outline rings, then clears the pen so that the later dots have no outline.
void circles(QPainter& p, QPointF centre, std::initializer_list<double> radii) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    for (double r : radii)
        p.drawEllipse(centre, r, r);
    p.setPen(Qt::NoPen);
}

} // namespace

void ColorStats_Clear(TColorStats& stats) {
    std::memset(&stats, 0, sizeof stats);
}

void ColorStats_Add(TColorStats& stats, TAlphaColor color) {
    const imaging::TRGBInt rgb{int(qRed(color)), int(qGreen(color)), int(qBlue(color)), 0};
    const imaging::THSVColor hsv = imaging::RGBtoHSV(rgb);
    const int hue = binOf(hsv.h, 6, kHueBins);
    ++stats.HSVCount[hue][binOf(hsv.s, 34, kColorBands)][binOf(hsv.v, 34, kColorBands)];
    ++stats.HueCount[hue];
}

TColorStats TileLib_ColorStats(const TTilelib& lib) {
    TColorStats stats;
    ColorStats_Clear(stats);
    // Clamping keeps a negative or oversized Count from indexing past items.
    const int n = std::clamp(lib.Count, 0, kTileSlots);
    for (int i = 0; i < n; ++i)
        ColorStats_Add(stats, lib.items[i].ICinfo.ci1.rgb);
    return stats;
}

void Draw_ColorWheel(QImage& bitmap, const TColorStats& stats, int style) {
    if (style != kWheelThreeBands && style != kWheelHue) return;
    const bool three = style == kWheelThreeBands;
    bitmap = QImage(three ? 1080 : 360, 360, QImage::Format_ARGB32);
    bitmap.fill(0xFFFFFFFFu);
    QPainter p(&bitmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (three) {
        for (int i = 0; i < kColorBands; ++i) {
            // The centres are at 900, 540 and 180, so value band 0 is drawn rightmost.
            const QPointF centre(900 - 360 * i, 180);
            circles(p, centre, {180, 170, 150, 130, 110});
            for (int f = 0; f < kColorBands; ++f)
                for (int j = 0; j < kHueBins; ++j) {
                    // The outer ring of reference dots, 60 bins × 6° = 360°.
                    dot(p, centre, j * 6, 175, 4, hsvColor(j * 6, 99, 99));
                    // The saturation band f sets the radius (120, 140 or 160) and the drawn
                    // saturation (33, 66 or 99). The value band i sets the wheel and the drawn
                    // value.
                    if (stats.HSVCount[j][f][i] > 0)
                        dot(p, centre, j * 6, 120 + 20 * f, 9,
                            hsvColor(j * 6, 33 + 33 * f, 33 + 33 * i));
                }
        }
    } else {
        const QPointF centre(180, 180);
        circles(p, centre, {180, 170, 150});
        for (int i = 0; i < kHueBins; ++i) {
            const QColor c = hsvColor(i * 6, 99, 99);
            dot(p, centre, i * 6, 175, 4, c);
            // Each occurring hue gets one large dot at radius 160.
            if (stats.HueCount[i] > 0) dot(p, centre, i * 6, 160, 9, c);
        }
    }
}

} // namespace vantorel::tilelib
