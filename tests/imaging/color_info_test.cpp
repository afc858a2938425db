/*
 * Checks the colour helpers against fixed numbers: byte packing and clamping, RGB to Lab, HSV in
 * both directions, saturation and value scaling, and the zone sampler that fills TimgColorInfo
 * with 64 zone entries (ci64), four quadrant entries (ci4) and one weighted summary (ci1). The
 * sampler tests pre-fill the output with a byte pattern so that any field left unwritten fails.
 * Each entry is checked through expectEntry, which recomputes the packed colour and Lab from the
 * expected RGB. The last tests drive the area averager directly with fractional rectangles to pin
 * down how partial pixels are weighted.
 */
#include "imaging/color_info.h"
#include "test_support.h"

#include <QPainter>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace vantorel::imaging {
namespace {

using vantorel::test::solidImage;

TEST(ColorPacking, ChannelsLandWhereTheFilesExpectThem) {
    // Arguments go red, green, blue, alpha, while the packed word puts alpha in the top byte and
    // red, green, blue below it, so 0x44 comes first in 0x44112233.
    const TAlphaColor c = MakeAlphaColor(0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(c, 0x44112233u);
    std::int32_t a, r, g, b;
    // The outputs come back in alpha, blue, green, red order, which is why b is passed second;
    // passing r, g, b in that order would swap red and blue.
    SplitAlphaColor(c, a, b, g, r);
    EXPECT_EQ(a, 0x44);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x33);

    // Trgba reads r + g*256 + b*65536 + a*16777216 as a little-endian word.
    const Trgba rgba = MakeRGBA(0x111, 0x22, 0x33, 0x44);
    std::uint32_t word;
    std::memcpy(&word, &rgba, 4);
    // The red argument 0x111 reaches the word as 0x11: only its low byte is kept, not clamped to
    // 255 and not carried into green.
    EXPECT_EQ(word, 0x44332211u);

    // Both ends of 0..255 are inclusive; anything outside is pinned to the nearer end.
    EXPECT_EQ(ClampByte(-5), 0);
    EXPECT_EQ(ClampByte(0), 0);
    EXPECT_EQ(ClampByte(200), 200);
    EXPECT_EQ(ClampByte(255), 255);
    EXPECT_EQ(ClampByte(999), 255);
}

// Expected L, a and b, with a and b signed; bb keeps the name apart from b.
struct LabCase {
    int r, g, b;
    int L, a, bb;
};

// RGBtoLab returns a and b with 128 added, so pure red's a of 80 comes back as 208, hence the
// subtraction before comparing.
TEST(RGBtoLab, QuotedValues) {
    const LabCase cases[] = {
        {255, 255, 255, 100, 0, 0}, {0, 0, 0, 0, 0, 0},        {255, 0, 0, 53, 80, 67},
        {0, 255, 0, 88, -86, 83},   {0, 0, 255, 32, 79, -108}, {128, 128, 128, 76, 0, 0},
        {132, 112, 94, 73, 3, 9},
    };
    for (const LabCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        std::int32_t L, aPlus, bPlus;
        RGBtoLab(c.r, c.g, c.b, L, aPlus, bPlus);
        EXPECT_EQ(L, c.L);
        EXPECT_EQ(aPlus - 128, c.a);
        EXPECT_EQ(bPlus - 128, c.bb);
    }
}

// The cube root that makes sampling fast must not move any rounded value: every colour
// (all of them, a channel step of 1, takes a few seconds; every third level here) gives
// what pow(t, 1/3) gives.
TEST(RGBtoLab, CubeRootGivesWhatThePowerGives) {
    // The start offsets 0, 1 and 2 put red on multiples of three (including 0 and 255), green on 1
    // mod 3 and blue on 2 mod 3, giving 86 × 85 × 85 = 621,350 colours.
    int differing = 0;
    for (int r = 0; r < 256; r += 3)
        for (int g = 1; g < 256; g += 3)
            for (int b = 2; b < 256; b += 3) {
                std::int32_t L1, a1, b1, L2, a2, b2;
                RGBtoLab(r, g, b, L1, a1, b1);
                RGBtoLabByPower(r, g, b, L2, a2, b2);
                // A colour counts once however many of its three outputs differ.
                if (L1 != L2 || a1 != a2 || b1 != b2) ++differing;
            }
    EXPECT_EQ(differing, 0);
}

// Hue is in degrees, saturation and value in percent; the fourth TRGBInt field (gray) is left at
// 0. For (255, 0, 128) red is the maximum, so the hue is (0 − 128)·60/255 = −30.1, moved into
// range by adding 360 to give 329.9; grey 128 gives v = 50.2 with h and s 0.
TEST(RGBtoHSV, BranchesAndWrap) {
    struct Case {
        TRGBInt in;
        double h, s, v;
    };
    const Case cases[] = {
        {{255, 0, 0, 0}, 0, 100, 100}, // red branch gives 360, which wraps to 0
        {{0, 255, 0, 0}, 120, 100, 100},
        {{0, 0, 255, 0}, 240, 100, 100},
        {{255, 0, 128, 0}, (0 - 128) * 60 / 255.0 + 360, 100, 100},
        {{128, 128, 128, 0}, 0, 0, 128 * 100 / 255.0},
        {{0, 0, 0, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.r << "," << c.in.g << "," << c.in.b);
        const THSVColor hsv = RGBtoHSV(c.in);
        EXPECT_DOUBLE_EQ(hsv.h, c.h);
        EXPECT_DOUBLE_EQ(hsv.s, c.s);
        EXPECT_DOUBLE_EQ(hsv.v, c.v);
    }
}

// Channels are truncated, not rounded: v = 50 gives 127.5 → 127, and hue 30 puts green at half of
// 255, again 127. gray is the truncated luma of the result; pure red, green and blue give 76, 149
// and 29, which add up to 254, not 255.
TEST(HSVtoRGB, SectorsTruncationAndLuma) {
    struct Case {
        THSVColor in;
        int r, g, b, gray;
    };
    const Case cases[] = {
        {{0, 0, 50}, 127, 127, 127, 126}, // trunc(127.5); the luma sum falls just short
        {{360, 100, 100}, 255, 0, 0, 76}, // 360 lands in sector 0
        {{0, 100, 100}, 255, 0, 0, 76},       {{120, 100, 100}, 0, 255, 0, 149},
        {{240, 100, 100}, 0, 0, 255, 29},     {{30, 100, 100}, 255, 127, 0, 150},
        {{180, 50, 100}, 127, 255, 255, 216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.h << "," << c.in.s << "," << c.in.v);
        const TRGBInt rgb = HSVtoRGB(c.in);
        EXPECT_EQ(rgb.r, c.r);
        EXPECT_EQ(rgb.g, c.g);
        EXPECT_EQ(rgb.b, c.b);
        EXPECT_EQ(rgb.gray, c.gray);
    }
}

// A factor of 1 must give back each channel within one level, while every input alpha, including
// 0x00 and 0x7F, comes out as 255.
TEST(ColorScaleSatVal, FactorOneKeepsColourAndDropsAlpha) {
    const TAlphaColor colours[] = {0x8084705Eu, 0x00FF0000u, 0xFF3366CCu, 0x7F808080u};
    for (const TAlphaColor c : colours) {
        SCOPED_TRACE(c);
        const TAlphaColor out = Color_ScaleSatVal(c, 1.0f);
        EXPECT_EQ(qAlpha(out), 255);
        EXPECT_NEAR(qRed(out), qRed(c), 1);
        EXPECT_NEAR(qGreen(out), qGreen(c), 1);
        EXPECT_NEAR(qBlue(out), qBlue(c), 1);
    }
}

TEST(ColorScaleSatVal, CapsSaturationAndValueAtExactly100) {
    // (100, 50, 50): s = 50, v = 39.2; a factor of 10 caps both at 100 -> pure red.
    EXPECT_EQ(Color_ScaleSatVal(0xFF643232u, 10.0f), 0xFFFF0000u);
    // A grey has s = 0, so only the value grows: to white.
    EXPECT_EQ(Color_ScaleSatVal(0xFF404040u, 5.0f), 0xFFFFFFFFu);
    // No lower bound: factor 0 gives black.
    EXPECT_EQ(Color_ScaleSatVal(0xFF643232u, 0.0f), 0xFF000000u);
}

// A NaN hue must still give channels within 0..255. A value of 1e300 is not clamped to 255: red
// saturates at the int32 maximum rather than wrapping. truncToInt rounds toward zero (−2.7 → −2)
// and pins out-of-range values to the int32 limits.
TEST(ColorConversions, NonFiniteInputsGiveDefinedResults) {
    // Values read from damaged project files must not reach undefined conversions.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TRGBInt a = HSVtoRGB({nan, 50, 50});
    const TRGBInt b = HSVtoRGB({0, 0, 1e300});
    for (const int ch : {a.r, a.g, a.b, a.gray}) {
        EXPECT_GE(ch, 0);
        EXPECT_LE(ch, 255);
    }
    EXPECT_EQ(b.r, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(qAlpha(Color_ScaleSatVal(0xFF643232u, std::numeric_limits<float>::quiet_NaN())), 255);
    EXPECT_EQ(truncToInt(-2.7), -2);
    EXPECT_EQ(truncToInt(-1e12), std::numeric_limits<std::int32_t>::min());
}

// Checks one TColorInfo15 for internal agreement: rgba bytes with alpha 255, the low 24 bits of
// rgb (its alpha byte is left to each test, since zones keep the sampled alpha), and Lab stored as
// floats with a and b shifted back by 128 and W fixed at 1.
void expectEntry(const TColorInfo15& ci, int r, int g, int b) {
    EXPECT_EQ(ci.rgba.r, r);
    EXPECT_EQ(ci.rgba.g, g);
    EXPECT_EQ(ci.rgba.b, b);
    EXPECT_EQ(ci.rgba.a, 255);
    EXPECT_EQ(ci.rgb & 0xFFFFFFu, MakeAlphaColor(r, g, b, 0));
    std::int32_t L, a, bb;
    RGBtoLab(r, g, b, L, a, bb);
    EXPECT_EQ(ci.Lab.X, float(L));
    EXPECT_EQ(ci.Lab.Y, float(a - 128));
    EXPECT_EQ(ci.Lab.Z, float(bb - 128));
    EXPECT_EQ(ci.Lab.W, 1.0f);
}

// The fractional rectangle (left 1.25, top 0.5, right 36, bottom 22.75) must still give the one
// colour in every entry, and the 0xAB fill makes any unwritten field fail. 132, 112, 94 is one of
// the quoted Lab cases, so ci1 must hold 73, 3, 9.
TEST(GetColorInfo, UniformRegionGivesOneColourEverywhere) {
    const QImage img = solidImage(37, 23, 0x84705E);
    TimgColorInfo info;
    std::memset(&info, 0xAB, sizeof info);
    GetColorInfo(img, {1.25f, 0.5f, 36.0f, 22.75f}, info);
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        expectEntry(info.ci64[k], 132, 112, 94);
        EXPECT_EQ(info.ci64[k].rgb, 0xFF84705Eu);
        EXPECT_EQ(info.ci64[k].hsl.h, 0.0f);
    }
    for (int q = 0; q < 4; ++q)
        expectEntry(info.ci4[q], 132, 112, 94);
    expectEntry(info.ci1, 132, 112, 94);
    EXPECT_EQ(info.ci1.Lab.X, 73.0f);
    EXPECT_EQ(info.ci1.Lab.Y, 3.0f);
    EXPECT_EQ(info.ci1.Lab.Z, 9.0f);
}

// Zone rgb keeps the sampled 0x80 alpha while its rgba.a is forced to 255; the quadrant and
// overall entries are opaque in rgb as well. Zone 9 is row 1, column 1.
TEST(GetColorInfo, ZonesKeepSampledAlphaButSummariesAreOpaque) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(0x80203040u);
    TimgColorInfo info{};
    GetColorInfo(img, {0, 0, 16, 16}, info);
    EXPECT_EQ(info.ci64[9].rgb, 0x80203040u);
    EXPECT_EQ(info.ci64[9].rgba.a, 255);
    EXPECT_EQ(info.ci4[0].rgb, 0xFF203040u);
    EXPECT_EQ(info.ci1.rgb, 0xFF203040u);
}

// The zero-weight zones are the three cells touching each corner of the 8 × 8 grid. In an 80 × 80
// image each zone is a 10 × 10 cell at column k % 8, row k / 8, so painting those cells red
// changes zones and quadrants but must leave ci1 the same byte for byte.
TEST(GetColorInfo, ZeroWeightZonesDoNotReachCi1) {
    const int zeroZones[] = {0, 1, 6, 7, 8, 15, 48, 55, 56, 57, 62, 63};
    int weightSum = 0;
    for (int k = 0; k < 64; ++k)
        weightSum += ZoneWeight[k];
    EXPECT_EQ(weightSum, kZoneWeightSum);
    for (const int k : zeroZones)
        EXPECT_EQ(ZoneWeight[k], 0) << k;

    const QImage plain = solidImage(80, 80, 0x406080);
    QImage marked = plain;
    {
        QPainter p(&marked);
        for (const int k : zeroZones)
            p.fillRect((k % 8) * 10, (k / 8) * 10, 10, 10, Qt::red);
    }
    TimgColorInfo a{}, b{};
    GetColorInfo(plain, {0, 0, 80, 80}, a);
    GetColorInfo(marked, {0, 0, 80, 80}, b);
    EXPECT_EQ(std::memcmp(&a.ci1, &b.ci1, sizeof a.ci1), 0);
    EXPECT_NE(std::memcmp(&a.ci4, &b.ci4, sizeof a.ci4), 0);
    EXPECT_NE(std::memcmp(&a.ci64, &b.ci64, sizeof a.ci64), 0);
    // Confirms the red cells really were sampled, so the unchanged ci1 comes from their zero
    // weight and not from the painting missing them.
    EXPECT_EQ(b.ci64[0].rgba.r, 255);
}

// Zero width, zero height, right and bottom before left and top, and a rectangle wholly outside
// the 20 × 20 image all sample transparent black: zone rgb is 0, while the quadrant and summary
// entries report opaque black in rgba.
TEST(GetColorInfo, EmptyRectangleSamplesTransparentBlack) {
    const QImage img = solidImage(20, 20, 0xFFFFFF);
    const TRectF empties[] = {{5, 5, 5, 10}, {5, 5, 10, 5}, {10, 10, 5, 5}, {30, 30, 40, 40}};
    for (const TRectF& r : empties) {
        SCOPED_TRACE(testing::Message() << r.Left << "," << r.Top << "," << r.Right);
        TimgColorInfo info;
        std::memset(&info, 0xAB, sizeof info);
        GetColorInfo(img, r, info);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(info.ci64[k].rgb, 0u);
        expectEntry(info.ci1, 0, 0, 0);
        expectEntry(info.ci4[3], 0, 0, 0);
    }
}

// Left half black, right half white: quadrants 1 and 3 come out white, so ci4 is indexed row × 2 +
// column. ci1 is 127, the truncated 127.5, and ci64 must stay byte-identical to its pre-filled
// copy.
TEST(GetColorInfo16, BlackAndWhiteHalves) {
    QImage img = solidImage(16, 16, 0x000000);
    {
        QPainter p(&img);
        p.fillRect(8, 0, 8, 16, Qt::white);
    }
    TimgColorInfo info;
    std::memset(&info, 0x5A, sizeof info);
    const TimgColorInfo before = info;
    GetColorInfo16(img, {0, 0, 16, 16}, info);
    expectEntry(info.ci4[0], 0, 0, 0);
    expectEntry(info.ci4[2], 0, 0, 0);
    expectEntry(info.ci4[1], 255, 255, 255);
    expectEntry(info.ci4[3], 255, 255, 255);
    expectEntry(info.ci1, 127, 127, 127);
    EXPECT_EQ(std::memcmp(&info.ci64, &before.ci64, sizeof info.ci64), 0);
}

// A 4 x 1 row of greys 0, 100, 200, 40.
QImage greyRow() {
    QImage img(4, 1, QImage::Format_ARGB32);
    const int v[4] = {0, 100, 200, 40};
    for (int x = 0; x < 4; ++x)
        img.setPixel(x, 0, qRgb(v[x], v[x], v[x]));
    return img;
}

// Each case maps source columns l..r of the grey row onto outW output pixels, each covering (r −
// l) / outW source units. A pixel's grey is the coverage-weighted sum divided by the covered width
// inside the bitmap, so −2..2 gives (0 + 100) / 2 = 50, not 25.
TEST(AreaAverage, WeighsPartialPixelsByCoverage) {
    struct Case {
        double l, r;
        int outW;
        std::vector<int> expected; // grey per output pixel; -1 = transparent black
    };
    const Case cases[] = {
        {0.5, 2.5, 1, {100}},     // (0.5*0 + 100 + 0.5*200) / 2
        {0.5, 2.5, 2, {50, 150}}, // half pixels on each side
        {0.0, 4.0, 2, {50, 120}}, // whole pixels
        {-2.0, 2.0, 1, {50}},     // the part outside the bitmap does not count
        {-4.0, 2.0, 2, {-1, 50}}, // an output pixel wholly outside stays empty
        {1.25, 1.75, 1, {100}},   // inside a single pixel
        {2.5, 3.5, 1, {120}},     // (200 + 40) / 2
    };
    const QImage img = greyRow();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << ".." << c.r << " -> " << c.outW);
        // The arguments are the source area's left, top, right and bottom, then the output width
        // and height.
        const QImage out = areaAverageTo(img, c.l, 0, c.r, 1, c.outW, 1);
        ASSERT_EQ(out.size(), QSize(c.outW, 1));
        for (int x = 0; x < c.outW; ++x) {
            const QRgb p = out.pixel(x, 0);
            if (c.expected[std::size_t(x)] < 0) {
                EXPECT_EQ(p, 0u);
            } else {
                EXPECT_EQ(qAlpha(p), 255);
                EXPECT_EQ(qRed(p), c.expected[std::size_t(x)]);
            }
        }
    }
}

TEST(AreaAverage, LargeReductionSeesEveryPixel) {
    // A one-pixel checkerboard has mean 127.5 everywhere; a sampler that reads a few
    // pixels per zone would report pure black or white.
    QImage img(800, 600, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            line[x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    TimgColorInfo info{};
    // Each of the 64 zones covers 100 × 75 pixels, exactly half of them white, so the mean of
    // 127.5 must come out as 128 in every zone and in ci1.
    GetColorInfo(img, {0, 0, 800, 600}, info);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(info.ci64[k].rgba.r, 128) << k;
    EXPECT_EQ(info.ci1.rgba.g, 128);
}

// An RGB888 source is read too; the result is ARGB32, 8 pixels on a side here, keeping the colour
// 10, 20, 30 with alpha 255.
TEST(AreaAverage, AcceptsOtherPixelFormats) {
    QImage img(10, 10, QImage::Format_RGB888);
    img.fill(QColor(10, 20, 30));
    const QImage out = AreaAverage(img, {0, 0, 10, 10}, 8);
    EXPECT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(7, 7), 0xFF0A141Eu);
}

} // namespace
} // namespace vantorel::imaging
