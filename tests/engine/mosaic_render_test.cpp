// Rendering: the diagnostic modes, the final mosaic's per-cell pipeline, backgrounds,
// turned cells, failures and thread independence.
#include "engine/cell_bitmap.h"
#include "engine/mosaic_render.h"
#include "imaging/image_func.h"
#include "imaging/color_info.h"
#include "imaging/mosaic_pattern.h"
#include "render_fixture.h"
#include "test_support.h"

#include <QFile>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace vantorel;
using namespace vantorel::engine;
using vantorel::test::ScratchDir;

namespace {

class RecordingProgress final : public imaging::Progress {
  public:
    void setProgress(int percent) override { values.push_back(percent); }
    void processEvents() override { ++events; }
    std::vector<int> values;
    int events = 0;
};

QRgb pixel(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFFu;
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

struct RenderFixture : ::testing::Test {
    std::unique_ptr<MosaicContext> ctx = MosaicContext::create();
    ScratchDir dir;

    void SetUp() override {
        ctx->ScreenScale = 1;
        ctx->SearchOpts = DefaultSearchOpts();
    }
    void useLibrary(const std::vector<QImage>& tiles) {
        test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")), tiles);
    }
    void solidMainImage(unsigned rgb) {
        const auto& cfg = ctx->mproject->cfg;
        ctx->MainImageCrop = test::solidImage(int(cfg.WidthPx / 2), int(cfg.HeightPx / 2), rgb);
        ctx->MainImageScale = ctx->MainImageCrop.width() / cfg.WidthPx;
    }
    void assignAll(int tile) {
        auto& p = *ctx->mproject;
        for (int r = 0; r < p.cfg.Vcc; ++r)
            for (int c = 0; c < p.cfg.Hcc; ++c)
                p.Cells[r][c].TileID = tile;
    }
    // The default pattern with its one cell of the given shape and turn.
    void oneShapePattern(std::int32_t shape, float angle) {
        auto& pat = ctx->mproject->patterncfg;
        imaging::PatternCfg_Default(pat);
        pat.CellGroup[0][0].shape = shape;
        pat.CellGroup[0][0].angle = angle;
    }
    // Every cell a random tile (or none) and a random sampled colour.
    void scatterTiles(unsigned seed) {
        std::mt19937 rng(seed);
        auto& p = *ctx->mproject;
        for (int r = 0; r < p.cfg.Vcc; ++r)
            for (int c = 0; c < p.cfg.Hcc; ++c) {
                p.Cells[r][c].TileID = int(rng() % 16) - 1;
                imaging::SetColorInfo15(p.Cells[r][c].ICinfo.ci1, int(rng() % 256),
                                        int(rng() % 256), int(rng() % 256));
            }
    }
    QImage render(int mode, imaging::Progress* progress = nullptr) {
        QImage out;
        RenderView(*ctx, mode, out, 1.0f, progress);
        return out;
    }
};

} // namespace

TEST_F(RenderFixture, RingProjectWithFewCellsRendersInEveryDiagnosticMode) {
    auto& cfg = ctx->mproject->cfg;
    cfg.ProjectPatternType = kPatternRings;
    cfg.CircleCount = 2;
    cfg.Rstart = 60;
    cfg.Rinc = 40;
    cfg.CellSpace = 40;
    cfg.CellWdf = cfg.CellHtf = cfg.CellWdPx = cfg.CellHtPx = 20;
    cfg.BaseTileShape = imaging::kShapeRect;
    cfg.CanvasUnit = kUnitPixel;
    const auto [w, h] = ctx->mproject->GetProjectSize();
    cfg.FullWidthF = w;
    cfg.FullHeightF = h;
    cfg.PreviewBMPsize = 8000;
    cfg.CellPlanBMPsizeWD = cfg.CellPlanBMPsizeHT = 400;
    ctx->mproject->MainSize_Update();
    ctx->mproject->Cell_Reset();
    ASSERT_GT(cfg.AddonTilesCount, 0);
    ASSERT_LT(cfg.AddonTilesCount, 100);
    for (int i = 0; i < cfg.AddonTilesCount; ++i)
        imaging::SetColorInfo15(ctx->mproject->AddonTiles[i].ICinfo.ci1, 255, 0, 0);
    useLibrary(test::solidTiles({0x00FF00}, 32));
    const TCell& first = ctx->mproject->AddonTiles[0];

    for (int mode : {0, 10, 20, 30, 31}) {
        SCOPED_TRACE(mode);
        RecordingProgress progress;
        const QImage img = render(mode, &progress);
        ASSERT_EQ(img.width(), int(w));
        ASSERT_EQ(img.format(), QImage::Format_ARGB32);
        // One step per ring cell below 100, and one once the picture is made.
        EXPECT_EQ(progress.events, cfg.AddonTilesCount + 1);
        ASSERT_FALSE(progress.values.empty());
        EXPECT_EQ(progress.values.back(), 0);
        const QRgb centre = pixel(img, int(first.CellCenterReal.X), int(first.CellCenterReal.Y));
        if (mode == 10) {
            EXPECT_EQ(centre, 0xFF0000u);
        } else if (mode == 0) {
            EXPECT_EQ(centre, 0xFFFFFFu);
        }
        int nonWhite = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                nonWhite += pixel(img, x, y) != 0xFFFFFFu;
        EXPECT_GT(nonWhite, 0);
    }
    // Tile colour once the cells hold a tile.
    for (int i = 0; i < cfg.AddonTilesCount; ++i)
        ctx->mproject->AddonTiles[i].TileID = 0;
    EXPECT_EQ(pixel(render(20), int(first.CellCenterReal.X), int(first.CellCenterReal.Y)),
              0x00FF00u);
}

TEST_F(RenderFixture, TileIdModesWriteMinusOneWithoutSearch) {
    test::layoutGridProject(*ctx, 3, 3, 60, 4, 0x202020);
    ctx->IDTextSize = 24;
    const QImage outline = render(kViewOutline);
    const QImage ids = render(kViewTileId);
    int changed = 0, dark = 0;
    for (int y = 5; y < 55; ++y)
        for (int x = 5; x < 55; ++x) {
            if (pixel(ids, x, y) == pixel(outline, x, y)) continue;
            ++changed;
            dark += qGray(ids.pixel(x, y)) < 128;
        }
    EXPECT_GT(changed, 20);
    EXPECT_GT(dark, changed / 3); // black text without colour
    // With colour: the tile's colour, the number in white over a dark sampled colour.
    useLibrary(test::solidTiles({0x004000}, 32));
    assignAll(0);
    const QImage idsColor = render(kViewTileIdColor);
    EXPECT_EQ(pixel(idsColor, 6, 6), 0x004000u);
    int light = 0;
    for (int y = 5; y < 55; ++y)
        for (int x = 5; x < 55; ++x)
            light += qGray(idsColor.pixel(x, y)) > 160;
    EXPECT_GT(light, 10);
}

TEST_F(RenderFixture, TileIdTextHeightKeepsItsFraction) {
    test::layoutGridProject(*ctx, 1, 1, 60, 4, 0xFFFFFF);
    const auto textAt = [&](Single height) {
        ctx->IDTextSize = height;
        return render(kViewTileId);
    };
    const QImage whole = textAt(30.0f);
    const QImage half = textAt(30.5f);
    const QImage next = textAt(31.0f);
    const auto differs = [](const QImage& a, const QImage& b) {
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y)) return true;
        return false;
    };
    EXPECT_TRUE(differs(whole, next));
    EXPECT_TRUE(differs(half, whole)); // not cut down to a whole pixel size
    EXPECT_TRUE(differs(half, next));
}

namespace {

struct CellColourCase {
    const char* name;
    double colorAdjust;
    double alphaBlend;
    unsigned expected; // interior colour of a cell holding the red tile
    int tolerance;
};

} // namespace

TEST_F(RenderFixture, FinalMosaicShiftsAndBlendsOnlyAboveTheThreshold) {
    const CellColourCase cases[] = {
        {"plain", 0.05, 0.05, 0xC83232, 0},
        {"shift", 0.4, 0.0, 0xA05A32, 0},  // (200,50,50) + trunc(0.4 * ((100,150,50) - it))
        {"blend", 0.0, 0.25, 0x962665, 2}, // 0.75 * tile + 0.25 * blue main image
    };
    test::layoutGridProject(*ctx, 4, 3, 20, 4, 0x649632);
    useLibrary(test::solidTiles({0xC83232}, 40));
    solidMainImage(0x0000FF);
    assignAll(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->SearchOpts.ColorAdjust = c.colorAdjust;
        ctx->SearchOpts.AlphaBlend = c.alphaBlend;
        const QImage img = render(kViewFinal);
        for (const auto& [x, y] : {std::pair{10, 10}, {34, 34}, {82, 58}})
            EXPECT_LE(channelDistance(pixel(img, x, y), c.expected), c.tolerance)
                << std::hex << pixel(img, x, y);
    }
}

TEST_F(RenderFixture, GapsAndEmptyCellsShowGroutOrMainImage) {
    test::layoutGridProject(*ctx, 4, 3, 20, 4);
    useLibrary(test::solidTiles({0x00FF00}, 40));
    solidMainImage(0x0000FF);
    assignAll(0);
    ctx->mproject->Cells[1][2].TileID = -1; // empty: the background shows through
    ctx->SearchOpts.GroutColor = 0xFFFF0000u;
    ctx->SearchOpts.ColorAdjust = ctx->SearchOpts.AlphaBlend = 0;
    const int emptyX = 2 * 24 + 10, emptyY = 24 + 10;
    for (bool bgMain : {false, true}) {
        SCOPED_TRACE(bgMain);
        ctx->SearchOpts.BgMain = bgMain;
        const QImage img = render(kViewFinal);
        const QRgb bg = bgMain ? 0x0000FFu : 0xFF0000u;
        EXPECT_EQ(pixel(img, 22, 10), bg);         // vertical gap
        EXPECT_EQ(pixel(img, 10, 22), bg);         // horizontal gap
        EXPECT_EQ(pixel(img, emptyX, emptyY), bg); // empty cell
        EXPECT_EQ(pixel(img, 10, 10), 0x00FF00u);  // tile
    }
    // The grout only shows in the final mosaic; diagnostic modes draw on white.
    EXPECT_EQ(pixel(render(kViewOutline), 22, 10), 0xFFFFFFu);
}

TEST_F(RenderFixture, RoundCellsTurnAboutTheirCentreOverTheGrout) {
    // Tile: red left half, green right half.
    QImage tile(80, 80, QImage::Format_ARGB32);
    tile.fill(0xFFFF0000u);
    for (int y = 0; y < 80; ++y)
        for (int x = 40; x < 80; ++x)
            tile.setPixel(x, y, 0xFF00FF00u);
    useLibrary({tile});
    ctx->SearchOpts.ColorAdjust = ctx->SearchOpts.AlphaBlend = 0;
    ctx->SearchOpts.GroutColor = 0xFF0000FFu;
    for (double angle : {0.0, std::numbers::pi / 6}) {
        SCOPED_TRACE(angle);
        oneShapePattern(imaging::kShapeEllipse, float(angle));
        test::layoutGridProject(*ctx, 3, 3, 60, 10);
        assignAll(0);
        ASSERT_NEAR(ctx->mproject->Cells[0][0].Rotate, angle, 1e-6);
        const QImage img = render(kViewFinal);
        // (38, 10): right of the centre line unturned, left of it once turned by 30 degrees.
        EXPECT_EQ(pixel(img, 38, 10), angle == 0 ? 0x00FF00u : 0xFF0000u);
        EXPECT_EQ(pixel(img, 15, 30), 0xFF0000u);
        EXPECT_EQ(pixel(img, 45, 30), 0x00FF00u);
        // Outside the disc but inside the turned bitmap's box: grout, not a black corner.
        EXPECT_EQ(pixel(img, 3, 3), 0x0000FFu);
        EXPECT_EQ(pixel(img, 56, 56), 0x0000FFu);
    }
}

TEST_F(RenderFixture, MissingTilePhotoStopsTheRenderNamingTheFile) {
    test::layoutGridProject(*ctx, 3, 2, 20, 2);
    useLibrary(test::solidTiles({0x00FF00, 0xFF0000}, 40));
    assignAll(0);
    ctx->mproject->Cells[1][1].TileID = 1;
    ctx->SearchOpts.ColorAdjust = ctx->SearchOpts.AlphaBlend = 0;
    const QString missing = ctx->ProjectTileLib->GetFullName(1);
    ASSERT_TRUE(QFile::remove(missing));
    QImage img;
    try {
        RenderView(*ctx, kViewFinal, img, 1.0f, nullptr);
        FAIL() << "no error";
    } catch (const RenderError& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(missing), -1) << e.what();
    }
    // Cells of the tiles before the failing one were drawn.
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(pixel(img, 10, 10), 0x00FF00u);
}

TEST_F(RenderFixture, PictureDoesNotDependOnTheThreadCount) {
    useLibrary(test::photoTiles(15, 64));
    // Whole-pixel cells are copied into the picture; a fractional gap puts most cells
    // between pixels, drawn by the painter.
    for (double gap : {2.0, 2.5}) {
        SCOPED_TRACE(gap);
        test::layoutGridProject(*ctx, 12, 9, 24, gap);
        solidMainImage(0x336699);
        scatterTiles(3);
        setRenderThreads(1);
        const QImage one = render(kViewFinal);
        setRenderThreads(3);
        const QImage three = render(kViewFinal);
        setRenderThreads(0);
        EXPECT_EQ(test::compareImages(three, one, 0, QStringLiteral("render_threads")), 0);
    }
}

TEST_F(RenderFixture, ViewIsSizedInDevicePixelsOfTheScreenScale) {
    test::layoutGridProject(*ctx, 5, 4, 20, 3);
    ctx->ScreenScale = 1.5f;
    QImage img;
    RenderView(*ctx, kViewSourceColor, img, 0.5f, nullptr);
    const auto& cfg = ctx->mproject->cfg;
    EXPECT_EQ(img.width(), int(std::trunc(cfg.FullWidthF * 0.5 * 1.5)));
    EXPECT_EQ(img.height(), int(std::trunc(cfg.FullHeightF * 0.5 * 1.5)));
    EXPECT_DOUBLE_EQ(img.devicePixelRatio(), 1.5);
    // Cell (0,0) covers view units 0..10, device pixels 0..15.
    EXPECT_EQ(pixel(img, 7, 7), 0x808080u);
}

TEST_F(RenderFixture, OneCellRedrawMatchesTheFullRender) {
    test::layoutGridProject(*ctx, 3, 3, 40, 4);
    useLibrary(test::photoTiles(3, 64));
    solidMainImage(0x808080);
    assignAll(1);
    const QImage full = render(kViewFinal);
    ctx->mproject->Cells[1][1].TileID = 2;
    QImage patched = full;
    {
        QPainter painter(&patched);
        Draw_FinalMosaic_OneCell(*ctx, painter, ctx->mproject->Cells[1][1], 1.0f);
    }
    const QImage expected = render(kViewFinal);
    // Inside the cell the one-cell drawing gives the full render's picture.
    QImage a = patched.copy(50, 50, 32, 32), b = expected.copy(50, 50, 32, 32);
    EXPECT_LE(test::compareImages(a, b, 2, QStringLiteral("one_cell")), 2);
    EXPECT_EQ(patched.copy(0, 0, 40, 40), full.copy(0, 0, 40, 40));
}

namespace {

// A grid of photo tiles with varied sampled colours, shift and blend on.
void variedMosaic(MosaicContext& ctx, int columns, int rows, double cell, double gap) {
    test::layoutGridProject(ctx, columns, rows, cell, gap);
    std::mt19937 rng(5);
    auto& p = *ctx.mproject;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            p.Cells[r][c].TileID = int(rng() % 6);
            imaging::SetColorInfo15(p.Cells[r][c].ICinfo.ci1, int(rng() % 256), int(rng() % 256),
                                    int(rng() % 256));
        }
    ctx.SearchOpts.ColorAdjust = 0.4;
    ctx.SearchOpts.AlphaBlend = 0.3;
}

} // namespace

// Unmasked, unturned cells on whole pixels are made at their device size and copied into
// the picture; through the painter from twice that size they must look the same.
TEST_F(RenderFixture, CellsCopiedAtDeviceSizeMatchThePainterPath) {
    useLibrary(test::photoTiles(6, 64));
    variedMosaic(*ctx, 5, 4, 30, 2);
    ctx->MainImageCrop = test::syntheticPhoto(9, int(ctx->mproject->cfg.WidthPx / 2),
                                              int(ctx->mproject->cfg.HeightPx / 2));
    ctx->MainImageScale = ctx->MainImageCrop.width() / ctx->mproject->cfg.WidthPx;
    for (bool bgMain : {false, true}) {
        SCOPED_TRACE(bgMain);
        ctx->SearchOpts.BgMain = bgMain;
        setRenderDirectDraw(false);
        const QImage painted = render(kViewFinal);
        setRenderDirectDraw(true);
        const QImage copied = render(kViewFinal);
        ASSERT_EQ(copied.size(), painted.size());
        // Rounding of two resamplings against one; the sharp edges of the photos are where
        // they part most. A misplaced pixel or a wrong filter costs tens of levels.
        EXPECT_LE(test::compareImages(copied, painted, 8, QStringLiteral("direct_vs_painter")), 8);
        double sum = 0;
        for (int y = 0; y < copied.height(); ++y)
            for (int x = 0; x < copied.width(); ++x)
                sum += channelDistance(copied.pixel(x, y), painted.pixel(x, y));
        EXPECT_LT(sum / (double(copied.width()) * copied.height()), 1.0);
    }
}

// The main image read from a larger picture's region, without holding the cut, blends and
// shows as the held cut made from that region does.
TEST_F(RenderFixture, MainImageWithoutAHeldCutBlendsLikeTheCut) {
    useLibrary(test::photoTiles(6, 64));
    variedMosaic(*ctx, 4, 3, 40, 3);
    ctx->mproject->Cells[1][1].TileID = -1; // the background shows here and in the gaps
    const auto& cfg = ctx->mproject->cfg;
    const int cutW = int(cfg.WidthPx / 2), cutH = int(cfg.HeightPx / 2);
    const double left = 60, top = 30, right = 60 + cutW / 4.0, bottom = 30 + cutH / 4.0;
    const QImage photo = test::gradientImage(int(right) + 20, int(bottom) + 20);
    // The cut as the crop step makes it: the region enlarged with the smooth painter.
    QImage cut(cutW, cutH, QImage::Format_ARGB32);
    {
        QPainter p(&cut);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, cutW, cutH), photo,
                    QRectF(QPointF(left, top), QPointF(right, bottom)));
    }
    ctx->MainImageScale = cutW / cfg.WidthPx;
    for (bool bgMain : {false, true}) {
        SCOPED_TRACE(bgMain);
        ctx->SearchOpts.BgMain = bgMain;
        ctx->MainImageCrop = cut;
        ctx->MainImageOrigin = {};
        const QImage held = render(kViewFinal);
        ctx->MainImageCrop = QImage();
        ctx->MainImageOrigin = {photo.convertToFormat(QImage::Format_ARGB32), left, top, right,
                                bottom, cutW, cutH};
        const QImage origin = render(kViewFinal);
        EXPECT_LE(test::compareImages(origin, held, 3, QStringLiteral("origin_vs_cut")), 3);
    }
}

// Turned and shaped cells go through the painter: outside their shape the background
// still shows, whatever the shortcut does for plain cells.
TEST_F(RenderFixture, TurnedAndShapedCellsStaySeeThroughOutsideTheirShape) {
    useLibrary(test::solidTiles({0x00FF00}, 64));
    ctx->SearchOpts.ColorAdjust = ctx->SearchOpts.AlphaBlend = 0;
    ctx->SearchOpts.GroutColor = 0xFF0000FFu;
    struct Case {
        const char* name;
        std::int32_t shape;
        float angle;
    };
    const Case cases[] = {
        {"turned square", imaging::kShapeRect, float(std::numbers::pi / 4)},
        {"round", imaging::kShapeEllipse, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oneShapePattern(c.shape, c.angle);
        test::layoutGridProject(*ctx, 2, 2, 60, 10);
        assignAll(0);
        const QImage img = render(kViewFinal);
        EXPECT_EQ(pixel(img, 30, 30), 0x00FF00u); // the cell's centre
        // The corner of the cell's box lies outside both a disc and a square turned by 45
        // degrees about the centre.
        EXPECT_EQ(pixel(img, 2, 2), 0x0000FFu);
        EXPECT_EQ(pixel(img, 57, 2), 0x0000FFu);
    }
}

// The one-pass tile resampling stands for the crop-and-scale to the oversampled size
// followed by an area average; it must stay within rounding of doing both.
TEST(ResampleTile, MatchesCropResizeThenAverage) {
    struct Case {
        const char* name;
        int photoW, photoH, W, H, outW, outH;
    };
    const Case cases[] = {
        {"ready tile enlarged 4x, averaged 4x", 60, 60, 240, 240, 60, 60},
        {"to the work size", 60, 60, 240, 240, 120, 120},
        {"wide photo cut to a square", 90, 60, 240, 240, 60, 60},
        {"large photo reduced", 640, 480, 240, 180, 60, 45},
        {"no averaging", 50, 50, 120, 120, 120, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage photo = test::syntheticPhoto(4, c.photoW, c.photoH);
        QImage big;
        imaging::CropResize(photo, big, c.W, c.H);
        const QImage expected = imaging::areaAverageTo(big, 0, 0, c.W, c.H, c.outW, c.outH);
        const QImage actual = resampleTile(photo, c.W, c.H, c.outW, c.outH);
        ASSERT_EQ(actual.size(), QSize(c.outW, c.outH));
        // The painter interpolates in 8 bits; the one pass rounds once.
        EXPECT_LE(test::compareImages(actual, expected, 3, QStringLiteral("resample_tile")), 3);
    }
    EXPECT_TRUE(resampleTile(QImage(), 240, 240, 60, 60).isNull());
    EXPECT_TRUE(resampleTile(test::syntheticPhoto(1, 60, 60), 240, 240, 300, 60).isNull());
}

// The main-image blend draws the sampled region with the painter's constant-opacity
// SourceOver: enlarged, slightly reduced and strongly reduced (area averaged) regions.
TEST(BlendMainImage, MatchesThePainterBlend) {
    const QImage main = test::gradientImage(400, 300);
    const TRectF regions[] = {{10, 20, 40, 50}, {100, 50, 170, 120}, {0, 0, 390, 290}};
    for (const TRectF& r : regions) {
        SCOPED_TRACE(r.Left);
        QImage expected = test::syntheticPhoto(2, 60, 60);
        QImage actual = expected;
        imaging::Bitmap_DrawOpacity(main, expected, r, {0, 0, 60, 60}, 0.3f);
        blendMainImage(actual, MainImageSource::ofCut(main), r, 0.3);
        EXPECT_LE(test::compareImages(actual, expected, 3, QStringLiteral("blend_main")), 3);
    }
    // A source that stands for a cut twice its region's size reads the region scaled.
    QImage viaCut = test::syntheticPhoto(3, 40, 40), viaRegion = viaCut;
    const QImage cut = main.scaled(800, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blendMainImage(viaCut, MainImageSource::ofCut(cut), {200, 100, 260, 160}, 0.25);
    blendMainImage(viaRegion, MainImageSource{main, 0, 0, 400, 300, 800, 600},
                   {200, 100, 260, 160}, 0.25);
    EXPECT_LE(test::compareImages(viaRegion, viaCut, 2, QStringLiteral("blend_region")), 2);
}

// A row holding one translucent pixel takes the per-pixel path: its opaque pixels are
// blended with their own column's weights, exactly as in a row that is wholly opaque.
TEST(BlendMainImage, TranslucentPixelLeavesTheRestOfItsRowAsOpaqueRows) {
    const QImage main = test::gradientImage(400, 300);
    QImage opaque = test::syntheticPhoto(5, 60, 60).convertToFormat(QImage::Format_ARGB32);
    QImage translucent = opaque;
    for (int y = 0; y < translucent.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(translucent.scanLine(y));
        line[0] = qRgba(qRed(line[0]), qGreen(line[0]), qBlue(line[0]), 128);
    }
    const TRectF region{10, 20, 130, 140};
    blendMainImage(opaque, MainImageSource::ofCut(main), region, 0.4);
    blendMainImage(translucent, MainImageSource::ofCut(main), region, 0.4);
    int worst = 0;
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 1; x < opaque.width(); ++x) {
            const QRgb a = opaque.pixel(x, y), b = translucent.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_EQ(worst, 0);
}

// A picture made band by band is the picture made whole, pixel for pixel: cells crossing a
// band edge are drawn in both bands, on the same pixels; bands of any height, whole-pixel
// and fractional layouts, turned round cells, the main image under the cells.
// A view past its side limit has fewer pixels per unit and the same size in units; a cell
// drawn again over it lands where the whole drawing put it.
TEST_F(RenderFixture, AViewPastItsSideLimitHasFewerPixelsAndTheSameSize) {
    useLibrary(test::photoTiles(15, 64));
    test::layoutGridProject(*ctx, 9, 7, 24, 2);
    scatterTiles(5);
    const QImage whole = render(kViewFinal);
    ctx->ViewSideLimit = whole.width() / 2;
    const QImage reduced = render(kViewFinal);
    EXPECT_LE(reduced.width(), whole.width() / 2);
    EXPECT_NEAR(reduced.devicePixelRatio(), double(whole.width() / 2) / whole.width(), 1e-3);
    EXPECT_NEAR(reduced.width() / reduced.devicePixelRatio(), whole.width(), 2.0);
    EXPECT_NEAR(reduced.height() / reduced.devicePixelRatio(), whole.height(), 2.0);
    const QImage shrunk = whole.scaled(reduced.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LE(test::meanDifference(reduced, shrunk), 6.0);

    QImage redrawn = reduced;
    {
        QPainter painter(&redrawn);
        PaintAtDevicePixelRatio(painter);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        Draw_FinalMosaic_OneCell(*ctx, painter, ctx->mproject->Cells[3][4], 1.0f);
    }
    EXPECT_LE(test::meanDifference(redrawn, reduced), 0.5);
    EXPECT_LE(test::compareImages(redrawn, reduced, 40, QStringLiteral("reduced_cell")), 40);
    ctx->ViewSideLimit = 0;
}

TEST_F(RenderFixture, BandsMakeTheWholePicture) {
    useLibrary(test::photoTiles(15, 64));
    struct Case {
        const char* name;
        double gap;
        std::int32_t shape;
        float angle;
        bool bgMain;
    };
    const Case cases[] = {
        {"whole-pixel cells", 2.0, imaging::kShapeRect, 0.0f, false},
        {"fractional gap", 2.5, imaging::kShapeRect, 0.0f, false},
        {"turned round cells over the main image", 3.0, imaging::kShapeEllipse, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        oneShapePattern(c.shape, c.angle);
        ctx->SearchOpts.BgMain = c.bgMain;
        test::layoutGridProject(*ctx, 9, 7, 24, c.gap);
        ctx->MainImageCrop = test::syntheticPhoto(4, int(ctx->mproject->cfg.WidthPx / 2),
                                                  int(ctx->mproject->cfg.HeightPx / 2));
        ctx->MainImageScale = ctx->MainImageCrop.width() / ctx->mproject->cfg.WidthPx;
        scatterTiles(5);
        const QImage whole = render(kViewFinal);
        for (int rows : {1, 7, 24, 100, 10000}) {
            QImage joined(whole.size(), QImage::Format_ARGB32);
            joined.fill(0u);
            int next = 0;
            RenderViewInBands(
                *ctx, 1.0f, rows,
                [&](QImage& band, int top) {
                    EXPECT_EQ(top, next);
                    EXPECT_EQ(band.format(), QImage::Format_ARGB32);
                    for (int y = 0; y < band.height(); ++y)
                        std::memcpy(joined.scanLine(top + y), band.constScanLine(y),
                                    std::size_t(band.bytesPerLine()));
                    next = top + band.height();
                },
                nullptr);
            EXPECT_EQ(next, whole.height());
            EXPECT_EQ(test::compareImages(joined, whole, 0,
                                          QStringLiteral("bands_%1").arg(rows)),
                      0)
                << rows << " rows";
        }
        // Past the rasterizer's range bands are drawn in blocks: the same cells; smoothing
        // may differ by a step at the seams.
        setRenderBlockWidth(37);
        QImage blocked(whole.size(), QImage::Format_ARGB32);
        RenderViewInBands(
            *ctx, 1.0f, 24,
            [&](QImage& band, int top) {
                for (int y = 0; y < band.height(); ++y)
                    std::memcpy(blocked.scanLine(top + y), band.constScanLine(y),
                                std::size_t(band.bytesPerLine()));
            },
            nullptr);
        setRenderBlockWidth(0);
        EXPECT_LE(test::compareImages(blocked, whole, c.bgMain ? 3 : 1, QStringLiteral("blocks")),
                  c.bgMain ? 3 : 1);
    }
}
