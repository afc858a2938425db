// The crop frame's corner and move drags at the edges and across corners, the frame kept
// when the crop view changes size, and the colour range statistics and wheels.
#include "engine/color_stats.h"
#include "test_support.h"
#include "tilelib/color_range.h"
#include "workflow/crop_frame.h"
#include "workflow/main_image.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::workflow;

namespace {

void expectRect(const TRectF& r, float l, float t, float rt, float b) {
    EXPECT_FLOAT_EQ(r.Left, l);
    EXPECT_FLOAT_EQ(r.Top, t);
    EXPECT_FLOAT_EQ(r.Right, rt);
    EXPECT_FLOAT_EQ(r.Bottom, b);
}

// A frame in a 600 x 450 view, dragged from (x0, y0) to (x1, y1).
TRectF drag(TRectF start, float x0, float y0, float x1, float y1, double wpx, double hpx) {
    CropFrame f;
    f.setCropRect(start);
    f.pointerDown(x0, y0);
    f.pointerMove(x1, y1, 600, 450, wpx, hpx);
    f.pointerUp();
    return f.CropRect;
}

} // namespace

TEST(CropFrameDrag, CornersFollowThePointerAboutTheOppositeCorner) {
    const TRectF R{100, 100, 300, 250}; // 4:3
    struct Case {
        const char* what;
        float x0, y0, x1, y1;
        TRectF expected;
    } cases[] = {
        // Top left pulled out: bottom right stays, height follows the width.
        {"corner 0 out", 100, 100, 60, 40, {60, 70, 300, 250}},
        // Top right pulled up only: the too tall rectangle is cut to 4:3 at the bottom.
        {"corner 1 up", 300, 100, 300, 50, {100, 100, 300, 250}},
        // Bottom left past both view edges: held at x 0 and y 450.
        {"corner 3 beyond the edges", 100, 250, -50, 600, {0, 100, 300, 325}},
        // Bottom right past the right edge: x is W, the frame fitted about the top left.
        {"corner 2 beyond the right edge", 300, 250, 900, 300, {100, 100, 366, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TRectF r = drag(R, c.x0, c.y0, c.x1, c.y1, 8000, 6000);
        expectRect(r, c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom);
        EXPECT_NEAR(r.Width() * 6000.0 / 8000.0, r.Height(), 1.0);
    }
}

TEST(CropFrameDrag, CornerAcrossTheOppositeCornerKeepsAMinimumFrame) {
    const TRectF R{200, 150, 400, 300};
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        CropFrame f;
        f.setCropRect(R);
        const TPointF c = f.CropCorners[corner];
        const TPointF opposite = f.CropCorners[(corner + 2) % 4];
        f.pointerDown(c.X, c.Y);
        ASSERT_TRUE(f.cornerDrag);
        // Far beyond the opposite corner.
        f.pointerMove(2 * opposite.X - c.X, 2 * opposite.Y - c.Y, 600, 450, 8000, 6000);
        const TRectF& r = f.CropRect;
        EXPECT_GE(r.Height(), kCropMinSide - 1);
        EXPECT_GE(r.Width(), kCropMinSide - 1);
        EXPECT_LT(r.Width(), 40);
        // The opposite corner did not move.
        EXPECT_FLOAT_EQ(f.CropCorners[(corner + 2) % 4].X, opposite.X);
        EXPECT_FLOAT_EQ(f.CropCorners[(corner + 2) % 4].Y, opposite.Y);
    }
    // A portrait mosaic keeps its shorter side, the width, at the minimum.
    const TRectF r = drag({100, 100, 200, 300}, 200, 300, 0, 0, 3000, 6000);
    EXPECT_FLOAT_EQ(r.Width(), kCropMinSide);
    EXPECT_FLOAT_EQ(r.Height(), 2 * kCropMinSide);
}

TEST(CropFrameDrag, MovesStayInsideAndSmallFramesOnlyResize) {
    // Right edge: x stays, y moves; a frame only 20 high is not moved at all.
    expectRect(drag({495, 10, 595, 110}, 540, 60, 560, 90, 1, 1), 495, 40, 595, 140);
    expectRect(drag({100, 100, 200, 120}, 150, 110, 200, 200, 1, 1), 100, 100, 200, 120);
    // A press outside the frame and away from corners starts nothing.
    CropFrame f;
    f.setCropRect({100, 100, 300, 250});
    f.pointerDown(500, 400);
    EXPECT_FALSE(f.cornerDrag || f.moveDrag);
    EXPECT_FALSE(f.pointerMove(10, 10, 600, 450, 1, 1));
}

TEST(CropViewRefit, FrameKeepsThePictureRegionWhenTheViewChanges) {
    CropView v;
    setMainImage(v, test::solidImage(800, 600, 0x445566));
    ASSERT_EQ(v.mi_Zoom.size(), QSize(600, 450));
    v.setCropRect({60, 45, 300, 225});
    refitCropView(v, 300, 300, 2); // 600 device pixels wide: 300 x 225 units
    EXPECT_EQ(v.mi_Zoom.size(), QSize(600, 450));
    EXPECT_FLOAT_EQ(v.W(), 300);
    expectRect(v.CropRect, 30, 22.5f, 150, 112.5f);
    // The cut takes the same part of the picture at either scale.
    auto ctx = engine::MosaicContext::create();
    ctx->mproject->cfg.WidthPx = 800;
    ctx->mproject->cfg.HeightPx = 600;
    MakeFullSize(v, *ctx, nullptr, true);
    EXPECT_EQ(ctx->MainImageCrop.size(), QSize(400, 300));
}

TEST(ColorRange, StatisticsCountHueSaturationAndValueBands) {
    tilelib::TColorStats s;
    tilelib::ColorStats_Clear(s);
    tilelib::ColorStats_Add(s, 0xFFFF0000u); // pure red: hue 0, s 100, v 100
    tilelib::ColorStats_Add(s, 0xFFFF0000u);
    tilelib::ColorStats_Add(s, 0xFF808080u); // grey: hue 0, s 0
    tilelib::ColorStats_Add(s, 0xFF0000FFu); // blue: hue 240
    EXPECT_EQ(s.HueCount[0], 3);
    EXPECT_EQ(s.HSVCount[0][2][2], 2);
    EXPECT_EQ(s.HSVCount[0][0][1], 1);
    EXPECT_EQ(s.HueCount[40], 1);
    EXPECT_EQ(s.HSVCount[40][2][2], 1);

    auto ctx = engine::MosaicContext::create(true);
    auto& lib = *ctx->ProjectTileLib;
    lib.Count = 3;
    for (int i = 0; i < 3; ++i)
        lib.items[i].ICinfo.ci1.rgb = 0xFFFF0000u;
    const tilelib::TColorStats t = engine::TileLib_ColorStats(*ctx, 10);
    EXPECT_EQ(t.HueCount[0], 3);
    EXPECT_EQ(t.HSVCount[0][2][2], 3);
    EXPECT_EQ(engine::TileLib_ColorStats(*ctx, 20).HueCount[0], 0); // the empty work library
    EXPECT_EQ(engine::TileLib_ColorStats(*ctx, 7).HueCount[0], 0);

    // Grid cells row by row, then the ring cells.
    auto& p = *ctx->mproject;
    p.cfg.Hcc = 2;
    p.cfg.Vcc = 2;
    p.cfg.AddonTilesCount = 1;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            p.Cells[r][c].ICinfo.ci1.rgb = 0xFF00FF00u; // green: hue 120
    p.AddonTiles[0].ICinfo.ci1.rgb = 0xFF0000FFu;
    const tilelib::TColorStats ps = engine::Project_ColorStats(p);
    EXPECT_EQ(ps.HueCount[20], 4);
    EXPECT_EQ(ps.HueCount[40], 1);
}

TEST(ColorRange, WheelsShowTheReferenceRingAndTheCountedHues) {
    tilelib::TColorStats s;
    tilelib::ColorStats_Clear(s);
    QImage hue, three;
    tilelib::Draw_ColorWheel(hue, s, tilelib::kWheelHue);
    tilelib::Draw_ColorWheel(three, s, tilelib::kWheelThreeBands);
    ASSERT_EQ(hue.size(), QSize(360, 360));
    ASSERT_EQ(three.size(), QSize(1080, 360));
    // Reference dot of hue 0 at distance 175 to the right; nothing at 160 without counts.
    EXPECT_GT(qRed(hue.pixel(355, 180)), 200);
    EXPECT_LT(qGreen(hue.pixel(355, 180)), 60);
    EXPECT_EQ(hue.pixel(180 + 160, 180), 0xFFFFFFFFu);

    tilelib::ColorStats_Add(s, 0xFFFF0000u);
    tilelib::Draw_ColorWheel(hue, s, tilelib::kWheelHue);
    EXPECT_GT(qRed(hue.pixel(340, 180)), 200);
    EXPECT_LT(qGreen(hue.pixel(340, 180)), 60);
    // Three wheels: band v 2 is the left wheel (centre x 180), saturation band 2 at 160.
    tilelib::Draw_ColorWheel(three, s, tilelib::kWheelThreeBands);
    EXPECT_NE(three.pixel(180 + 160, 180), 0xFFFFFFFFu);
    EXPECT_EQ(three.pixel(900 + 160, 180), 0xFFFFFFFFu);
    // Another style leaves the picture as it was.
    QImage keep = test::solidImage(5, 5, 0x123456);
    tilelib::Draw_ColorWheel(keep, s, 30);
    EXPECT_EQ(keep.size(), QSize(5, 5));
}
