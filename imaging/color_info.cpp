/*
 * Builds the colour description of an image region and the colour conversions behind it.
 * GetColorInfo reduces the region with areaAverageTo to 8 x 8 zones by exact area averaging.
 * ColorInfoFromZones then turns each zone, each quarter and a weighted whole into TColorInfo15
 * entries through SetColorInfo15, which gets Lab from RGBtoLab. areaAverageTo cuts each axis into
 * AreaSpan coverage records with areaSpans and has areaAverageBlock sum them row by row, so a
 * caller holding only part of a source can compute any block of the same reduction. GetColorInfo16
 * uses a 16 x 16 reduction for the quarters and the whole only.
 */
#include "imaging/color_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace vantorel::imaging {

// Row by row, symmetric about both axes, with zero corners so ci1 leans on the centre; the rows
// sum to 20, 54, 64, 74, 74, 64, 54 and 20, which makes 424 = kZoneWeightSum.
const std::int32_t ZoneWeight[64] = {
    0, 0,  3,  7,  7,  3,  0,  0, //
    0, 8,  9,  10, 10, 9,  8,  0, //
    3, 9,  10, 10, 10, 10, 9,  3, //
    7, 10, 10, 10, 10, 10, 10, 7, //
    7, 10, 10, 10, 10, 10, 10, 7, //
    3, 9,  10, 10, 10, 10, 9,  3, //
    0, 8,  9,  10, 10, 9,  8,  0, //
    0, 0,  3,  7,  7,  3,  0,  0,
};

TAlphaColor MakeAlphaColor(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    // The channels are added, not masked, so each must be 0..255; a red of 256 would carry into
    // the alpha byte.
    return (static_cast<TAlphaColor>(a) << 24) + (static_cast<TAlphaColor>(r) << 16) +
           (static_cast<TAlphaColor>(g) << 8) + static_cast<TAlphaColor>(b);
}

// The outputs come in the order a, b, g, r, and callers must pass them in that order.
void SplitAlphaColor(TAlphaColor c, std::int32_t& a, std::int32_t& b, std::int32_t& g,
                     std::int32_t& r) {
    a = static_cast<std::int32_t>((c >> 24) & 0xFF);
    r = static_cast<std::int32_t>((c >> 16) & 0xFF);
    g = static_cast<std::int32_t>((c >> 8) & 0xFF);
    b = static_cast<std::int32_t>(c & 0xFF);
}

Trgba MakeRGBA(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a) {
    // Each channel keeps only its low byte, so 256 becomes 0 rather than 255.
    return {static_cast<std::uint8_t>(r & 0xFF), static_cast<std::uint8_t>(g & 0xFF),
            static_cast<std::uint8_t>(b & 0xFF), static_cast<std::uint8_t>(a & 0xFF)};
}

std::int32_t ClampByte(std::int32_t v) {
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return v;
}

std::int32_t truncToInt(double v) {
    // NaN is the only value not equal to itself.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as -2147483647 - 1 because 2147483648 alone does not fit in int32.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

namespace {

double labF(double t) {
    return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.787 * t + 0.13793103448275862;
}

// The same through the much cheaper cube root. The two differ in the last bits of the
// double, but for every 8-bit colour the rounded L*, a* and b* come out identical
// (checked over all 2^24 colours), and sampling converts tens of thousands of zones.
double labFCubeRoot(double t) {
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862;
}

// Halves go to the even neighbour under the default floating-point rounding mode.
std::int32_t roundEven(double v) {
    // nearbyint follows the current rounding mode, so under the default mode 2.5 gives 2 and 3.5
    // gives 4.
    return static_cast<std::int32_t>(std::nearbyint(v));
}

} // namespace

namespace {

// One body for both cube-root functions, so the two Lab paths differ only in F.
template <double (*F)(double)>
void rgbToLab(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t& L, std::int32_t& aPlus,
              std::int32_t& bPlus) {
    const double R = r, G = g, B = b;
    // Each divisor is 255 times its row's coefficient sum (0.950456 * 255 = 242.36628), so white
    // (255, 255, 255) gives X = Y = Z = 1, then L = 100, aPlus = 128 and bPlus = 128.
    const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 242.36628;
    const double Y = (0.212671 * R + 0.71516 * G + 0.072169 * B) / 255.0;
    const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 277.63227;
    const double fy = F(Y); // equals Y^(1/3) whenever L takes the cube-root branch
    const double l = Y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * Y;
    const double la = 500.0 * (F(X) - fy);
    const double lb = 200.0 * (fy - F(Z));
    L = roundEven(l);
    // The +128 offset keeps common a* and b* values non-negative; SetColorInfo15 subtracts it
    // again.
    aPlus = roundEven(la) + 128;
    bPlus = roundEven(lb) + 128;
}

} // namespace

void RGBtoLab(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t& L, std::int32_t& aPlus,
              std::int32_t& bPlus) {
    // A negative channel cast to unsigned becomes huge, so this one OR is 255 or less only when
    // all three lie in 0..255.
    if ((static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) |
         static_cast<std::uint32_t>(b)) <= 255u)
        rgbToLab<labFCubeRoot>(r, g, b, L, aPlus, bPlus);
    else
        RGBtoLabByPower(r, g, b, L, aPlus, bPlus);
}

void RGBtoLabByPower(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t& L,
                     std::int32_t& aPlus, std::int32_t& bPlus) {
    rgbToLab<labF>(r, g, b, L, aPlus, bPlus);
}

THSVColor RGBtoHSV(const TRGBInt& c) {
    const std::int32_t mx = std::max({c.r, c.g, c.b});
    const std::int32_t mn = std::min({c.r, c.g, c.b});
    const std::int32_t delta = mx - mn;
    // When mx equals mn, delta is 0 and s is 0, so the hue branch below, which divides by delta,
    // is skipped.
    const double s = mx == 0 ? 0.0 : static_cast<double>(delta) * 255.0 / mx;
    double h = 0.0;
    if (s != 0.0) {
        // The red case adds 360 so that negative offsets stay positive; pure red (255, 0, 0) gives
        // 360, which the loop below brings to 0.
        if (c.r == mx)
            h = static_cast<double>((c.g - c.b) * 60) / delta + 360.0;
        else if (c.g == mx)
            h = static_cast<double>((c.b - c.r) * 60) / delta + 120.0;
        else
            h = static_cast<double>((c.r - c.g) * 60) / delta + 240.0;
    }
    while (h >= 360.0)
        h -= 360.0;
    while (h < 0.0)
        h += 360.0;
    // s was computed on a 0..255 scale and is rescaled to 0..100 like v.
    return {h, s * 100.0 / 255.0, mx * 100.0 / 255.0};
}

TRGBInt HSVtoRGB(const THSVColor& c) {
    const double S = c.s / 100.0;
    const double V = c.v / 100.0;
    const double full = V * 255.0;
    double r = 0, g = 0, b = 0;
    if (S == 0.0) {
        r = g = b = full;
    } else {
        // The fractional turn times 6 gives the sector and its fraction; h = 120 with S = V = 100
        // gives x = 2, i = 2, fr = 0, so r = 0, g = 255, b = 0.
        const double x = (c.h / 360.0 - std::trunc(c.h / 360.0)) * 6.0;
        const double i = std::trunc(x);
        const double fr = x - i;
        const double p = V * (1.0 - S) * 255.0;
        const double q = V * (1.0 - S * fr) * 255.0;
        const double t = V * (1.0 - S * (1.0 - fr)) * 255.0;
        // A sector outside 0..5, as a negative hue yields, matches no case and leaves r, g and b
        // at 0.
        switch (truncToInt(i)) {
        case 0:
            r = full, g = t, b = p;
            break;
        case 1:
            r = q, g = full, b = p;
            break;
        case 2:
            r = p, g = full, b = t;
            break;
        case 3:
            r = p, g = q, b = full;
            break;
        case 4:
            r = t, g = p, b = full;
            break;
        case 5:
            r = full, g = p, b = q;
            break;
        default:
            break;
        }
    }
    TRGBInt out;
    out.r = truncToInt(r);
    out.g = truncToInt(g);
    out.b = truncToInt(b);
    // Gray uses the same weights as Bitmap_Gray and is truncated, not rounded.
    out.gray = truncToInt(0.299 * out.r + 0.587 * out.g + 0.114 * out.b);
    return out;
}

TAlphaColor Color_ScaleSatVal(TAlphaColor c, Single factor) {
    std::int32_t a, r, g, b;
    SplitAlphaColor(c, a, b, g, r);
    THSVColor hsv = RGBtoHSV({r, g, b, 0});
    // Both saturation and value are scaled and capped at 100; v = 90 with factor 1.2 gives 100.
    hsv.s = std::min(hsv.s * factor, 100.0);
    hsv.v = std::min(hsv.v * factor, 100.0);
    const TRGBInt out = HSVtoRGB(hsv);
    // The original alpha is dropped and the result is always opaque.
    return MakeAlphaColor(out.r, out.g, out.b, 255);
}

void SetColorInfo15(TColorInfo15& ci, std::int32_t r, std::int32_t g, std::int32_t b) {
    std::int32_t L, aPlus, bPlus;
    RGBtoLab(r, g, b, L, aPlus, bPlus);
    // Stores a* and b* signed by removing the +128 offset; W is always 1.
    ci.Lab = {static_cast<Single>(L), static_cast<Single>(aPlus - 128),
              static_cast<Single>(bPlus - 128), 1.0f};
    ci.hsl = {0.0f, 0.0f, 0.0f};
    ci.rgb = MakeAlphaColor(r, g, b, 255);
    ci.rgba = MakeRGBA(r, g, b, 255);
}

// ---------------------------------------------------------------------------------------
// Area averaging

std::vector<AreaSpan> areaSpans(double lo, double hi, int n, int size) {
    // Always n entries, zeroed, when n is positive; empty for n of 0 or less. A source of size 0
    // or less leaves every span at total 0.
    std::vector<AreaSpan> spans(static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0 || size <= 0) return spans;
    const double step = (hi - lo) / n;
    for (int j = 0; j < n; ++j) {
        const double a = std::max(lo + j * step, 0.0);
        // The last span ends exactly at hi, so rounding in the step sum cannot leave a sliver
        // uncovered.
        const double b = std::min(j + 1 == n ? hi : lo + (j + 1) * step, static_cast<double>(size));
        // Also rejects NaN bounds and spans clipped wholly outside 0..size.
        if (!(b > a)) continue;
        AreaSpan& s = spans[static_cast<std::size_t>(j)];
        s.first = std::clamp(static_cast<int>(std::floor(a)), 0, size - 1);
        // Example: lo = 0, hi = 10, n = 4, size = 10, j = 1 gives a = 2.5, b = 5, first 2, last 5,
        // wFirst 0.5, wLast 1, total 2.5.
        s.last = std::clamp(static_cast<int>(std::ceil(b)), s.first + 1, size);
        s.total = b - a;
        if (s.last - s.first == 1) {
            s.wFirst = static_cast<float>(b - a);
        } else {
            s.wFirst = static_cast<float>(s.first + 1.0 - a);
            s.wLast = static_cast<float>(b - (s.last - 1.0));
        }
    }
    return spans;
}

std::uint32_t roundAreaChannel(double v) {
    // lround rounds halves away from zero; the clamp guards against values just past 0..255.
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
}

namespace {

// Coverage-weighted channel sums (a, r, g, b) of one span of a row.
inline void spanSum(const QRgb* line, const AreaSpan& s, float out[4]) {
    const auto add = [&](QRgb p, float w) {
        out[0] += w * static_cast<float>(p >> 24);
        out[1] += w * static_cast<float>((p >> 16) & 0xFF);
        out[2] += w * static_cast<float>((p >> 8) & 0xFF);
        out[3] += w * static_cast<float>(p & 0xFF);
    };
    out[0] = out[1] = out[2] = out[3] = 0;
    // An empty span (outside the source) adds nothing.
    if (s.last <= s.first) return;
    add(line[s.first], s.wFirst);
    // One-pixel spans carry only wFirst; two-pixel spans skip the loop below.
    if (s.last - s.first < 2) return;
    add(line[s.last - 1], s.wLast);
    // Whole pixels: two channels per 32-bit add, flushed before a 16-bit lane can overflow.
    int x = s.first + 1;
    const int end = s.last - 1;
    std::uint64_t a = 0, r = 0, g = 0, b = 0;
    while (x < end) {
        // Each 16-bit lane gains at most 255 per pixel, and 256 pixels give 65280, below 65536.
        const int chunkEnd = std::min(end, x + 256);
        std::uint32_t lag = 0, lrb = 0;
        for (; x < chunkEnd; ++x) {
            const QRgb p = line[x];
            lag += (p >> 8) & 0x00FF00FFu;
            lrb += p & 0x00FF00FFu;
        }
        a += lag >> 16;
        g += lag & 0xFFFF;
        r += lrb >> 16;
        b += lrb & 0xFFFF;
    }
    out[0] += static_cast<float>(a);
    out[1] += static_cast<float>(r);
    out[2] += static_cast<float>(g);
    out[3] += static_cast<float>(b);
}

} // namespace

QImage areaAverageTo(const QImage& bmp, double left, double top, double right, double bottom,
                     int outW, int outH) {
    if (outW <= 0 || outH <= 0) return {};
    QImage out(outW, outH, QImage::Format_ARGB32);
    // Output pixels that cover no source stay transparent black.
    out.fill(0u);
    if (bmp.isNull() || !(right > left) || !(bottom > top) || !std::isfinite(left) ||
        !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return out;
    const QImage src =
        bmp.format() == QImage::Format_ARGB32 ? bmp : bmp.convertToFormat(QImage::Format_ARGB32);
    const std::vector<AreaSpan> cols = areaSpans(left, right, outW, src.width());
    const std::vector<AreaSpan> rows = areaSpans(top, bottom, outH, src.height());
    areaAverageBlock(src, 0, 0, cols, rows, 0, outW, 0, outH, reinterpret_cast<QRgb*>(out.bits()),
                     out.bytesPerLine() / 4);
    return out;
}

void areaAverageBlock(const QImage& src, int originX, int originY,
                      const std::vector<AreaSpan>& cols, const std::vector<AreaSpan>& rows, int x0,
                      int x1, int y0, int y1, QRgb* out, qsizetype outStride) {
    const int outW = x1 - x0;
    if (outW <= 0 || y1 <= y0) return;
    // The spans of the block's columns in src's own pixels.
    std::vector<AreaSpan> blockCols(cols.begin() + x0, cols.begin() + x1);
    for (AreaSpan& s : blockCols)
        if (s.last > s.first) s.first -= originX, s.last -= originX;
    const std::size_t w4 = static_cast<std::size_t>(outW) * 4;
    std::vector<double> acc(w4);
    // A source row on the border of two output rows is summed once.
    std::vector<float> rowSums(w4);
    int cachedRow = -1;
    // Output rows ascend and neighbouring ones share at most their border source row, so caching
    // one row is enough.
    const auto sumsOf = [&](int y) -> const float* {
        if (y != cachedRow) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y - originY));
            for (std::size_t j = 0; j < blockCols.size(); ++j)
                spanSum(line, blockCols[j], &rowSums[j * 4]);
            cachedRow = y;
        }
        return rowSums.data();
    };
    for (int i = y0; i < y1; ++i) {
        const AreaSpan& ry = rows[static_cast<std::size_t>(i)];
        QRgb* outLine = out + (i - y0) * outStride;
        // Rows that cover no source are cleared and stay transparent black.
        std::fill(outLine, outLine + outW, 0u);
        if (ry.last <= ry.first) continue;
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int y = ry.first; y < ry.last; ++y) {
            // A one-row span takes wFirst, since its only row is ry.first.
            const double wy = y == ry.first ? ry.wFirst : y == ry.last - 1 ? ry.wLast : 1.0;
            const float* sums = sumsOf(y);
            for (std::size_t k = 0; k < w4; ++k)
                acc[k] += wy * static_cast<double>(sums[k]);
        }
        for (int j = 0; j < outW; ++j) {
            // The covered area in source pixels; dividing the weighted sums by it gives the mean.
            const double weight = ry.total * blockCols[static_cast<std::size_t>(j)].total;
            if (weight <= 0.0) continue;
            const double* a = &acc[static_cast<std::size_t>(j) * 4];
            outLine[j] = (roundAreaChannel(a[0] / weight) << 24) |
                         (roundAreaChannel(a[1] / weight) << 16) |
                         (roundAreaChannel(a[2] / weight) << 8) | roundAreaChannel(a[3] / weight);
        }
    }
}

QImage AreaAverage(const QImage& bmp, const TRectF& src, int n) {
    return areaAverageTo(bmp, src.Left, src.Top, src.Right, src.Bottom, n, n);
}

void GetColorInfo(const QImage& bmp, const TRectF& src, TimgColorInfo& info) {
    const QImage small = AreaAverage(bmp, src, 8);
    if (small.isNull()) return;
    QRgb zones[64];
    for (int y = 0; y < 8; ++y)
        std::memcpy(&zones[y * 8], small.constScanLine(y), 8 * sizeof(QRgb));
    ColorInfoFromZones(zones, info);
}

void ColorInfoFromZones(const QRgb zones[64], TimgColorInfo& info) {
    std::int32_t sum[4][3] = {};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const QRgb c = zones[y * 8 + x];
            std::int32_t a, r, g, b;
            SplitAlphaColor(c, a, b, g, r);
            TColorInfo15& zone = info.ci64[y * 8 + x];
            SetColorInfo15(zone, r, g, b);
            // Overwrites the opaque rgb from SetColorInfo15 with the zone's own value, keeping its
            // averaged alpha; Lab and rgba ignore alpha.
            zone.rgb = c;
            // Quarter index in ci4 order: y = 5, x = 2 gives 2, the bottom-left quarter.
            const int q = (y / 4) * 2 + x / 4;
            sum[q][0] += r;
            sum[q][1] += g;
            sum[q][2] += b;
        }
    }
    for (int q = 0; q < 4; ++q)
        SetColorInfo15(info.ci4[q], sum[q][0] / 16, sum[q][1] / 16, sum[q][2] / 16);
    std::int32_t r = 0, g = 0, b = 0;
    for (int k = 0; k < 64; ++k) {
        r += ZoneWeight[k] * info.ci64[k].rgba.r;
        g += ZoneWeight[k] * info.ci64[k].rgba.g;
        b += ZoneWeight[k] * info.ci64[k].rgba.b;
    }
    // Each weighted sum is at most 255 * 424, well inside int32, and the mean is truncated.
    SetColorInfo15(info.ci1, r / kZoneWeightSum, g / kZoneWeightSum, b / kZoneWeightSum);
}

void GetColorInfo16(const QImage& bmp, const TRectF& src, TimgColorInfo& info) {
    const QImage small = AreaAverage(bmp, src, 16);
    if (small.isNull()) return;
    std::int32_t sum[4][3] = {};
    for (int y = 0; y < 16; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < 16; ++x) {
            // Here each quarter is 8 x 8 pixels, so 64 per quarter and 256 in all.
            const int q = (y / 8) * 2 + x / 8;
            sum[q][0] += qRed(line[x]);
            sum[q][1] += qGreen(line[x]);
            sum[q][2] += qBlue(line[x]);
        }
    }
    std::int32_t all[3] = {};
    for (int q = 0; q < 4; ++q) {
        SetColorInfo15(info.ci4[q], sum[q][0] / 64, sum[q][1] / 64, sum[q][2] / 64);
        for (int c = 0; c < 3; ++c)
            all[c] += sum[q][c];
    }
    // Unlike GetColorInfo, the whole is the plain mean of all pixels, with no zone weights.
    SetColorInfo15(info.ci1, all[0] / 256, all[1] / 256, all[2] / 256);
}

} // namespace vantorel::imaging
