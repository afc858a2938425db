// The headless wizard: crop frame, cut of the main image, size texts, options, the
// create-mosaic order, and project folders saved and opened again.
#include "../engine/render_fixture.h"
#include "engine/mosaic_render.h"
#include "imaging/image_func.h"
#include "imaging/program_random.h"
#include "test_support.h"
#include "workflow/main_image.h"
#include "workflow/overview.h"
#include "workflow/project_folder.h"
#include "workflow/project_pipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace vantorel;
using namespace vantorel::workflow;
using vantorel::test::ScratchDir;

namespace {

// Compares all four edges with float tolerance.
void expectRect(const TRectF& r, float l, float t, float rt, float b) {
    EXPECT_FLOAT_EQ(r.Left, l);
    EXPECT_FLOAT_EQ(r.Top, t);
    EXPECT_FLOAT_EQ(r.Right, rt);
    EXPECT_FLOAT_EQ(r.Bottom, b);
}

// A crop view showing a w x h picture fitted into 600 x 450.
CropView viewOf(const QImage& picture) {
    CropView v;
    setMainImage(v, picture);
    return v;
}

} // namespace

TEST(CropFrame, AutoCropIsTheCentredSquareAtNineTenths) {
    CropView v = viewOf(test::solidImage(4000, 3000, 0x336699));
    ASSERT_EQ(v.mi_Zoom.size(), QSize(600, 450));
    const TAlphaColor grout = NPA_AutoCrop(v, 8000, 8000);
    expectRect(v.CropRect, 97.5f, 22.5f, 502.5f, 427.5f);
    // The corners move with the frame: corner 2 holds the right edge and corner 3 the bottom edge.
    EXPECT_FLOAT_EQ(v.CropCorners[2].X, 502.5f);
    EXPECT_FLOAT_EQ(v.CropCorners[3].Y, 427.5f);
    EXPECT_EQ(grout, 0xFF336699u);
    EXPECT_EQ(v.lb_miSize, QStringLiteral("File Size 4000x3000 pixels"));
}

// The 100 x 50 frame is cut to 50 x 50 for a square. Anchors 0 and 3 keep the left edge, anchors 1
// and 2 keep the right edge, and the height already fits.
TEST(CropFrame, FitToAspectKeepsTheAnchorCorner) {
    const TRectF R{10, 20, 110, 70}; // 100 x 50, too wide for a square
    struct Case {
        int anchor;
        TRectF expected;
    } cases[] = {{0, {10, 20, 60, 70}},
                 {1, {60, 20, 110, 70}},
                 {2, {60, 20, 110, 70}},
                 {3, {10, 20, 60, 70}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anchor);
        const TRectF r = NPA_FitCropToAspect(R, c.anchor, 8000, 8000);
        expectRect(r, c.expected.Left, c.expected.Top, c.expected.Right, c.expected.Bottom);
    }
    // Too tall for 4:3: the height becomes a whole number, anchored at the bottom.
    expectRect(NPA_FitCropToAspect({0, 0, 101, 200}, 2, 8000, 6000), 0, 125, 101, 200);
}

TEST(CropFrame, PointerPicksCornersAndDragsWithinTheView) {
    CropView v = viewOf(test::solidImage(4000, 3000, 0x808080));
    v.setCropRect({100, 100, 130, 130});
    // 19 units from corners 0 and 1: the higher-numbered corner wins.
    EXPECT_EQ(NPA_CropCornerAt(v, {115, 100 + 11.6619f}), 1);
    // A point far from all four corners picks no corner.
    EXPECT_EQ(NPA_CropCornerAt(v, {300, 300}), -1);

    // Corner 2 dragged past the right edge stops at W, fitted about the top left corner.
    v.setCropRect({400, 100, 500, 200});
    Img_maincropMouseDown(v, 500, 200);
    ASSERT_TRUE(v.cornerDrag);
    // The pointer's x of 900 is held at the view width of 600, making the frame 200 wide. The
    // square fit then sets the bottom to 100 + 200 = 300, whatever the pointer's y was.
    Img_maincropMouseMove(v, 900, 420, 8000, 8000);
    expectRect(v.CropRect, 400, 100, 600, 300);
    Img_maincropMouseUp(v);
    EXPECT_FALSE(v.cornerDrag);

    // A move against the left edge keeps x and still moves y.
    v.setCropRect({5, 100, 105, 200});
    // A press inside the frame and away from its corners starts a move drag instead of a corner
    // drag.
    Img_maincropMouseDown(v, 50, 150);
    ASSERT_TRUE(v.moveDrag);
    // A move of (−10, +20) would push the left edge to −5. The x shift is dropped and only the y
    // shift is applied.
    Img_maincropMouseMove(v, 40, 170, 8000, 8000);
    expectRect(v.CropRect, 5, 120, 105, 220);
    // Leaving the view ends a drag, just as releasing the button does.
    Img_maincropMouseLeave(v);
    EXPECT_FALSE(v.moveDrag);
}

// A 1000 x 750 picture in the 600 x 450 view, cropped to the whole view, maps to the whole
// picture. The cut for an 8000 x 6000 mosaic is 4000 x 3000, so MainImageScale is 0.5.
TEST(MainImage, FullSizeCutIsHalfTheOnScreenMosaic) {
    auto ctx = engine::MosaicContext::create();
    ctx->mproject->cfg.WidthPx = 8000;
    ctx->mproject->cfg.HeightPx = 6000;
    const QImage picture = test::gradientImage(1000, 750);
    CropView v = viewOf(picture);
    NPA_AutoCrop(v, 8000, 6000);
    v.setCropRect({0, 0, 600, 450}); // the whole picture
    // Unless asked for, the cut is not drawn: the region of the picture stands for it.
    MakeFullSize(v, *ctx);
    EXPECT_TRUE(ctx->MainImageCrop.isNull());
    const engine::MainImageSource origin = ctx->MainImageOrigin;
    // Equal cache keys show that the origin shares the loaded picture's data instead of holding a
    // scaled copy.
    EXPECT_EQ(origin.image.cacheKey(), v.mi_org.cacheKey());
    EXPECT_EQ(QRectF(QPointF(origin.left, origin.top), QPointF(origin.right, origin.bottom)),
              QRectF(0, 0, 1000, 750));
    EXPECT_EQ(QSize(origin.cutWidth, origin.cutHeight), QSize(4000, 3000));
    EXPECT_DOUBLE_EQ(ctx->MainImageScale, 0.5);
    QStringList log;
    MakeFullSize(v, *ctx, &log, true);
    EXPECT_EQ(ctx->MainImageCrop.size(), QSize(4000, 3000));
    EXPECT_EQ(ctx->MainImageOrigin.image.cacheKey(), v.mi_org.cacheKey());
    EXPECT_DOUBLE_EQ(ctx->MainImageScale, 0.5);
    // With a log passed in, the cut records its inputs. The first entry is the picture's width and
    // the last is the mosaic width.
    EXPECT_EQ(log.first(), QStringLiteral("mi_org_wd1000"));
    EXPECT_EQ(log.last(), QStringLiteral("mproject.cfg.WidthPx8000"));
    // The cut follows the full-resolution picture, not the zoomed view.
    const QRgb a = ctx->MainImageCrop.pixel(3990, 10), b = picture.pixel(997, 2);
    EXPECT_LE(std::abs(qRed(a) - qRed(b)), 3);
}

TEST(MainImage, UnreadableFileKeepsThePreviousImage) {
    ScratchDir dir;
    CropView v = viewOf(test::solidImage(40, 30, 0x112233));
    QFile f(dir.file(QStringLiteral("bad.jpg")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    // Bytes that are not a picture throw, while a missing file only returns false. In both cases
    // the earlier 40 x 30 picture stays loaded.
    EXPECT_THROW(NPA_LoadMainImage(v, f.fileName()), WorkflowError);
    EXPECT_EQ(v.mi_org.size(), QSize(40, 30));
    EXPECT_FALSE(NPA_LoadMainImage(v, dir.file(QStringLiteral("missing.png"))));
    EXPECT_EQ(v.mi_org.size(), QSize(40, 30));
}

TEST(WizardSizes, SummaryWithTheInitialValues) {
    auto ctx = engine::MosaicContext::create();
    WizardSettings s;
    // The defaults give 60-pixel tiles with 2-pixel gaps, 3136 tiles and an 8000 x 8000 mosaic.
    // Updating the sizes also sets SizeChanged.
    const SizeTexts t = NPA_SizeUpdate_KRV(*ctx->mproject, s, 1.0f);
    ASSERT_EQ(t.summary.size(), 7);
    EXPECT_EQ(t.summary[0], QStringLiteral("Tile Size 60.00 x 60.00pixel"));
    EXPECT_EQ(t.summary[1], QStringLiteral("Gap Size 2.00 x 2.00pixel"));
    EXPECT_EQ(t.summary[2], QStringLiteral("Tile Count 3136"));
    EXPECT_EQ(t.summary[4], QStringLiteral("-------"));
    EXPECT_TRUE(t.summary[5].endsWith(QStringLiteral("Pixels")));
    EXPECT_EQ(t.mosaicSize, QStringLiteral("Mosaic Size 8000 x 8000pixel"));
    EXPECT_TRUE(ctx->mproject->SizeChanged);
    // Changing only the vertical gap shows that the second number in the gap text is the vertical
    // one.
    s.verticalGap = 5;
    EXPECT_EQ(NPA_SizeUpdate_KRV(*ctx->mproject, s, 1.0f).summary[1],
              QStringLiteral("Gap Size 2.00 x 5.00pixel"));
}

TEST(WizardOptions, ReadOptionsConvertsTheControls) {
    WizardSettings s;
    engine::TSearchOpts o{};
    // Untouched settings convert to the engine's default search options.
    NPA_ReadOptions(s, o);
    const engine::TSearchOpts d = engine::DefaultSearchOpts();
    EXPECT_EQ(o.RepeatMax, d.RepeatMax);
    EXPECT_FLOAT_EQ(o.WeightL, d.WeightL);
    EXPECT_FLOAT_EQ(o.DitherLevel, 1.0f);
    EXPECT_TRUE(o.RepeatMaxOn && o.RepeatRadiusOn && o.Dither && !o.BgMain && !o.RGBMatch);
    s.ditherLevel = 37.6;
    s.randomLevel = 15.4;
    s.repeatMin = 3.9;
    s.groutColor = 0xFF102030u;
    NPA_ReadOptions(s, o);
    // The dither level is a percentage divided by 100, so 37.6 becomes 0.376. The random level and
    // minimum repeat are cut to whole numbers: 15.4 becomes 15 and 3.9 becomes 3.
    EXPECT_FLOAT_EQ(o.DitherLevel, 0.376f);
    EXPECT_EQ(o.RandomLevel, 15);
    EXPECT_EQ(o.RepeatMin, 3);
    EXPECT_EQ(o.GroutColor, 0xFF102030u);
}

namespace {

// A small wizard run: 8 x 6 tiles of 20 x 20 over a synthetic photo, 30 tile library.
struct PipelineFixture : ::testing::Test {
    ScratchDir dir;
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    CropView view;
    WizardSettings settings;
    // The pipeline keeps references to ctx, view and settings. Members are built in declaration
    // order, so it must stay declared after them.
    NewProjectPipeline pipeline{*ctx, view, settings};

    void SetUp() override {
        test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                               test::photoTiles(30, 48));
        settings.horizontalTileCount = 8;
        settings.verticalTileCount = 6;
        settings.tileWidthPx = settings.tileHeightPx = 20;
        const QString photo = dir.file(QStringLiteral("main.png"));
        ASSERT_TRUE(test::syntheticPhoto(99, 400, 300).save(photo));
        // The sizes are computed before the main image loads. The program's random source is
        // seeded last so every test run makes the same tile choices.
        pipeline.NPA_SizeUpdate_KRV();
        ASSERT_TRUE(pipeline.NPA_LoadMainImage(photo));
        imaging::seedProgramRandom(5);
    }
    int layouts() const {
        // Each layout of the cells writes one "NPA_Cell_Reset" line to the log, so this counts
        // layouts.
        return int(pipeline.diagnosticLog().count(QStringLiteral("NPA_Cell_Reset")));
    }
};

} // namespace

TEST_F(PipelineFixture, CreateMosaicLaysOutAgainOnlyAfterASizeChange) {
    EXPECT_EQ(ctx->SearchOpts.GroutColor, settings.groutColor); // the crop's average
    // The preview lays out the cells once and clears SizeChanged, which lets the next create reuse
    // that layout.
    pipeline.NPA_Preview(3, nullptr, nullptr, nullptr);
    EXPECT_FALSE(ctx->mproject->SizeChanged);
    ASSERT_EQ(layouts(), 1);
    QImage view50;
    pipeline.createMosaic(view50, nullptr);
    EXPECT_EQ(layouts(), 1); // the preview's cells were current
    EXPECT_TRUE(ctx->mproject->Rendered);
    EXPECT_EQ(view50.size(),
              QSize(int(ctx->mproject->cfg.FullWidthF), int(ctx->mproject->cfg.FullHeightF)));
    EXPECT_TRUE(ctx->mproject->SizeChanged); // render-and-draw applied the sizes again
    // After a create, every tile in the library is enabled.
    for (int i = 0; i < ctx->ProjectTileLib->Count; ++i)
        EXPECT_TRUE(ctx->ProjectTileLib->ItemEnable[i]);
    // SizeChanged was set again by the previous create, so this create lays out a second time.
    pipeline.createMosaic(view50, nullptr);
    EXPECT_EQ(layouts(), 2);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_GE(ctx->mproject->Cells[r][c].TileID, 0);
}

TEST_F(PipelineFixture, CreateMosaicCutsAndSamplesOnceWithTheColoursOfAFreshSampling) {
    settings.dither = false; // dithering changes the sampled colours during the search
    QImage made;
    pipeline.createMosaic(made, nullptr); // lays out, cuts and samples, then searches
    // Each cut logs one line starting with "mi_org_wd", so this counts cuts.
    const auto cuts = [&] {
        return pipeline.diagnosticLog().filter(QStringLiteral("mi_org_wd")).size();
    };
    EXPECT_EQ(cuts(), 1);
    auto& cells = ctx->mproject->Cells;
    std::vector<engine::TimgColorInfo> sampled;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            sampled.push_back(cells[r][c].ICinfo);
    MakeFullSize(view, *ctx);
    // A fresh cut without drawing, followed by a new sampling, must give each cell's colour
    // information byte for byte equal to what the create produced.
    ctx->mproject->Cell_ReadColorFromMI_2017(engine::samplingSource(*ctx), ctx->MainImageScale);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(std::memcmp(&sampled[std::size_t(r * 8 + c)], &cells[r][c].ICinfo,
                                  sizeof(engine::TimgColorInfo)),
                      0)
                << r << ',' << c;
    pipeline.createMosaic(made, nullptr); // sizes unchanged since: cut and sampled again
    EXPECT_EQ(cuts(), 2);
}

TEST_F(PipelineFixture, SavedFolderOpensToTheSamePicture) {
    // Keeping the main image lets the save write mainimage.jpg, which opening needs later.
    pipeline.setDrawFromStoredMainImage(true);
    settings.bgMain = true; // the main image shows in the gaps, so it must round-trip too
    QImage made;
    pipeline.createMosaic(made, nullptr);
    const QString F = dir.file(QStringLiteral("projects/My Mosaic"));
    SaveProject_WriteFolder(*ctx, F, made, pipeline.storedMainImage());

    QStringList entries = QDir(F).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    entries.sort();
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("Mosaic.Prj"), QStringLiteral("MosaicPicture.jpg"),
                           QStringLiteral("imagelib.dat"), QStringLiteral("mainimage.jpg"),
                           QStringLiteral("ready")}));
    EXPECT_EQ(QDir(F + QStringLiteral("/ready")).entryList(QDir::Files).size(), 30);
    // Both the saved library settings and the open context's library now point at the project
    // folder instead of the original library folder.
    EXPECT_EQ(tilelib::ReadTileLibCfg(tilelib::ImgLibFileName(F)).Rootpath.str(), F);
    EXPECT_EQ(ctx->ProjectTileLib->rootPath(), F);

    auto opened = engine::MosaicContext::create();
    QImage again;
    OpenProject(*opened, QDir(F).filePath(QStringLiteral("Mosaic.Prj")), again, nullptr);
    EXPECT_TRUE(opened->mproject->Rendered);
    EXPECT_EQ(QDir::cleanPath(opened->ProjectTileLib->rootPath()), F);
    // A tolerance of 0 means the reopened project draws the same picture, pixel for pixel.
    EXPECT_EQ(test::compareImages(again, made, 0, QStringLiteral("reopened")), 0);

    // Saving again into the same folder keeps the tiles intact.
    SaveProject_WriteFolder(*ctx, F, made, pipeline.storedMainImage());
    // This save copies the library onto itself. The first tile file must still have contents
    // afterwards.
    EXPECT_GT(QFileInfo(ctx->ProjectTileLib->GetFullName(0)).size(), 0);
}

// The reduced view of a large mosaic (a side limit) is saved as the mosaic at full size.
TEST_F(PipelineFixture, AReducedViewIsSavedAtTheMosaicsFullSize) {
    pipeline.setDrawFromStoredMainImage(true);
    QImage made;
    pipeline.createMosaic(made, nullptr);
    // Limiting the side to a third of the mosaic width forces RenderView to draw a reduced
    // picture.
    ctx->ViewSideLimit = made.width() / 3;
    QImage reduced;
    engine::RenderView(*ctx, engine::kViewFinal, reduced,
                       engine::Single(ctx->mproject->cfg.PreviewScale), nullptr);
    ASSERT_LE(std::max(reduced.width(), reduced.height()), made.width() / 3);
    const QString F = dir.file(QStringLiteral("reduced"));
    // The reduced view is handed to the save, yet the file must come out at the mosaic's full
    // size.
    SaveProject_WriteFolder(*ctx, F, reduced, pipeline.storedMainImage());
    const QImage saved(QDir(F).filePath(QStringLiteral("MosaicPicture.jpg")));
    EXPECT_EQ(saved.size(), made.size());
    // The picture at full size, not the reduced view enlarged: much closer to the mosaic.
    const auto meanGreenDifference = [&](const QImage& p) {
        const QImage a = p.convertToFormat(QImage::Format_ARGB32);
        const QImage b = made.convertToFormat(QImage::Format_ARGB32);
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += std::abs(qGreen(a.pixel(x, y)) - qGreen(b.pixel(x, y)));
        // The mean absolute green difference per pixel against the full-size mosaic.
        return sum / (double(a.width()) * a.height());
    };
    const double enlarged = meanGreenDifference(
        reduced.scaled(made.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The saved file must be closer to the mosaic by more than a factor of two than the reduced
    // view scaled back up.
    EXPECT_LT(meanGreenDifference(saved), enlarged / 2) << enlarged;
}

TEST_F(PipelineFixture, SaveRefusesAFolderThePathFieldsCannotHold) {
    QImage made;
    pipeline.createMosaic(made, nullptr);
    // A folder name of 260 characters. The save must refuse it before creating anything or moving
    // the library root.
    const QString F = dir.file(QString(260, QLatin1Char('x')));
    EXPECT_THROW(SaveProject_WriteFolder(*ctx, F, made), WorkflowError);
    EXPECT_FALSE(QFileInfo::exists(F));
    EXPECT_EQ(ctx->ProjectTileLib->rootPath(), dir.file(QStringLiteral("lib")));
}

TEST_F(PipelineFixture, OpenProjectWithoutMainImageFails) {
    QImage made;
    pipeline.createMosaic(made, nullptr);
    const QString F = dir.file(QStringLiteral("p"));
    SaveProject_WriteFolder(*ctx, F, made);
    ASSERT_TRUE(QFile::remove(QDir(F).filePath(QStringLiteral("mainimage.jpg"))));
    auto opened = engine::MosaicContext::create();
    QImage again;
    EXPECT_THROW(
        OpenProject(*opened, QDir(F).filePath(QStringLiteral("Mosaic.Prj")), again, nullptr),
        WorkflowError);
    // The failed open leaves the fresh context unmarked as drawn.
    EXPECT_FALSE(opened->mproject->Rendered);
}

namespace {

// Copies a folder and its subfolders. A failed ASSERT inside returns only from the current
// recursive call.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir src(from);
    for (const QFileInfo& fi : src.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (fi.isDir())
            copyFolder(fi.filePath(), to + QLatin1Char('/') + fi.fileName());
        else
            ASSERT_TRUE(QFile::copy(fi.filePath(), to + QLatin1Char('/') + fi.fileName()));
    }
}

} // namespace

// The desktop window draws whatever project the context holds once Rendered is set: an
// open that fails must leave the earlier project whole, or the project marked not drawn.
TEST_F(PipelineFixture, FailedOpenKeepsTheOpenProjectOrMarksItNotRendered) {
    QImage made;
    pipeline.createMosaic(made, nullptr);
    const QString F = dir.file(QStringLiteral("p"));
    SaveProject_WriteFolder(*ctx, F, made);
    auto opened = engine::MosaicContext::create();
    QImage first;
    OpenProject(*opened, QDir(F).filePath(QStringLiteral("Mosaic.Prj")), first, nullptr);
    ASSERT_TRUE(opened->mproject->Rendered);
    // The serialized project and the library root are taken as a snapshot, to compare after each
    // failed open.
    const QByteArray projectBefore = opened->mproject->SaveProjectBytes(opened->SearchOpts);
    const QString rootBefore = opened->ProjectTileLib->rootPath();

    // A one-tile library beside the 30-tile project: a save caught half-way.
    auto small = tilelib::TTilelib::create();
    test::writeTileLibrary(*small, dir.file(QStringLiteral("small")), test::photoTiles(1, 48));
    const struct {
        const char* name;
        std::function<void(const QString&)> damage;
    } cases[] = {
        {"library of another save",
         [&](const QString& G) {
             // The folder's library file is replaced with the one-tile library, so it no longer
             // matches the 30-tile project.
             QFile::remove(G + QStringLiteral("/imagelib.dat"));
             QFile::copy(dir.file(QStringLiteral("small/imagelib.dat")),
                         G + QStringLiteral("/imagelib.dat"));
         }},
        {"no library file",
         [](const QString& G) { QFile::remove(G + QStringLiteral("/imagelib.dat")); }},
        {"no main image",
         [](const QString& G) { QFile::remove(G + QStringLiteral("/mainimage.jpg")); }},
        {"escaping tile name",
         [](const QString& G) {
             // Puts the name "../x.p", which points outside the folder, into the library file at a
             // fixed offset.
             QByteArray b = test::readAll(G + QStringLiteral("/imagelib.dat"));
             b[800] = 6;
             std::memcpy(b.data() + 801, "../x.p", 6);
             test::writeAll(G + QStringLiteral("/imagelib.dat"), b);
         }},
        {"damaged project file",
         [](const QString& G) {
             QByteArray b = test::readAll(G + QStringLiteral("/Mosaic.Prj"));
             // Dropping the last byte leaves a truncated project file.
             test::writeAll(G + QStringLiteral("/Mosaic.Prj"), b.left(b.size() - 1));
         }},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case damages its own copy of the folder, g0 to g4, so no case sees another case's
        // damage.
        const QString G = dir.file(QStringLiteral("g%1").arg(k++));
        copyFolder(F, G);
        c.damage(G);
        QImage again = made;
        EXPECT_ANY_THROW(
            OpenProject(*opened, QDir(G).filePath(QStringLiteral("Mosaic.Prj")), again, nullptr));
        EXPECT_TRUE(opened->mproject->Rendered);
        EXPECT_EQ(opened->mproject->SaveProjectBytes(opened->SearchOpts), projectBefore);
        EXPECT_EQ(opened->ProjectTileLib->rootPath(), rootBefore);
        // After every refused open, the earlier project is still fully there: same bytes, same
        // root, 30 tiles.
        EXPECT_EQ(opened->ProjectTileLib->Count, 30);
    }

    // A failure while drawing (a tile picture gone) comes after the project has changed:
    // it is then not marked as drawn.
    const QString H = dir.file(QStringLiteral("h"));
    copyFolder(F, H);
    for (const QString& f : QDir(H + QStringLiteral("/ready")).entryList(QDir::Files))
        test::writeAll(H + QStringLiteral("/ready/") + f, QByteArray("not a picture"));
    QImage again;
    try {
        OpenProject(*opened, QDir(H).filePath(QStringLiteral("Mosaic.Prj")), again, nullptr);
        SUCCEED() << "tiles that cannot be read may be left out";
    } catch (const std::exception&) {
        EXPECT_FALSE(opened->mproject->Rendered);
    }
}

// Camera photos and very large pictures load as main images (the largest reduced); a
// decompression bomb is refused from its header.
TEST(MainImageLimits, LargePhotosLoadAndBombsAreRefused) {
    ScratchDir dir;
    {
        // 36 megapixels in colour: 144 MB decoded, over Qt's default limit.
        QImage photo(7360, 4912, QImage::Format_RGB32);
        photo.fill(0xFF336699u);
        ASSERT_TRUE(photo.save(dir.file(QStringLiteral("camera.jpg")), "jpg", 30));
    }
    {
        // At 16000 x 12000 the picture is over the main-image pixel limit. It must load reduced
        // below kMainImageMaxPixels, at least 8000 wide, and with its 4:3 aspect kept.
        QImage huge(16000, 12000, QImage::Format_Grayscale8);
        huge.fill(128);
        ASSERT_TRUE(huge.save(dir.file(QStringLiteral("huge.jpg")), "jpg", 30));
    }
    CropView v;
    ASSERT_TRUE(NPA_LoadMainImage(v, dir.file(QStringLiteral("camera.jpg"))));
    EXPECT_EQ(v.mi_org.size(), QSize(7360, 4912));
    ASSERT_TRUE(NPA_LoadMainImage(v, dir.file(QStringLiteral("huge.jpg"))));
    EXPECT_LE(qint64(v.mi_org.width()) * v.mi_org.height(), kMainImageMaxPixels);
    EXPECT_GE(v.mi_org.width(), 8000);
    EXPECT_NEAR(double(v.mi_org.width()) / v.mi_org.height(), 16000.0 / 12000.0, 0.01);
    EXPECT_FALSE(v.mi_Zoom.isNull());

    // PNG headers claiming gigantic pictures in files of a few kB: the decoder cannot
    // shrink while decoding, and the full picture is beyond what may be allocated.
    const auto pngBomb = [](quint32 w, quint32 h) {
        const auto chunk = [](const char* type, const QByteArray& data) {
            // Builds a PNG chunk: a big-endian length of the data, the type and data, then a
            // big-endian CRC-32 over the type and data.
            QByteArray c;
            const quint32 n = qToBigEndian(quint32(data.size()));
            c.append(reinterpret_cast<const char*>(&n), 4);
            const QByteArray body = QByteArray(type) + data;
            c.append(body);
            const quint32 crc = qToBigEndian(quint32(
                crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
            c.append(reinterpret_cast<const char*>(&crc), 4);
            return c;
        };
        QByteArray ihdr(13, '\0');
        const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
        std::memcpy(ihdr.data(), &bw, 4);
        std::memcpy(ihdr.data() + 4, &bh, 4);
        ihdr[8] = 8; // bit depth
        ihdr[9] = 2; // RGB
        // qCompress puts a 4-byte length in front of the zlib stream. mid(4) removes it, leaving 1
        // MiB of zeros in a few kilobytes.
        const QByteArray idat = qCompress(QByteArray(1 << 20, '\0'), 9).mid(4);
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
               chunk("IEND", QByteArray());
    };
    const QByteArray bomb = pngBomb(60000, 60000);
    EXPECT_LT(bomb.size(), 12 * 1024);
    const QImage before = v.mi_org;
    // Both 60000 x 60000 and 17000 x 17000 must be refused with a "too large" message, judged from
    // the header.
    for (const QByteArray& file : {bomb, pngBomb(17000, 17000)}) {
        try {
            NPA_LoadMainImageStream(v, file);
            ADD_FAILURE() << "a bomb was decoded";
        } catch (const WorkflowError& e) {
            EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
        }
        EXPECT_EQ(v.mi_org.cacheKey(), before.cacheKey()); // the earlier image stays
    }
}

TEST(ProjectFolder, ProposedFolderCarriesTheStampWithoutLeadingZeros) {
    const QDateTime when(QDate(2020, 5, 7), QTime(9, 3, 5));
    EXPECT_EQ(
        SaveProject_ProposeFolder(QStringLiteral("/p"), QStringLiteral("New Photo Mosaic"), when),
        QStringLiteral("/p/New Photo Mosaic2020-5-7-9-3-5"));
}

TEST(Overview, CopyOfTheMainViewFitsIntoTwiceTheSquare) {
    auto ctx = engine::MosaicContext::create();
    const struct {
        QSize view;
        qreal ratio;
        QSize expected;
    } cases[] = {
        {{800, 600}, 1, {2048, 1536}},  // scaled up to 1024 x 768, doubled
        {{1200, 3000}, 1, {818, 2048}}, // scaled down
        {{1600, 1200}, 2, {2048, 1536}}, // a 2x view is 800 x 600 logical units
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.width());
        QImage view(c.view, QImage::Format_ARGB32);
        view.fill(Qt::red);
        view.setDevicePixelRatio(c.ratio);
        Overview_CopyMainView(*ctx, view);
        EXPECT_EQ(ctx->OverviewBitmap.size(), c.expected);
        // The bottom row at the centre is red, so the copy fills its bitmap down to the last row.
        EXPECT_EQ(ctx->OverviewBitmap.pixel(c.expected.width() / 2, c.expected.height() - 1),
                  qRgb(255, 0, 0));
    }
    // An empty view leaves the overview bitmap empty.
    Overview_CopyMainView(*ctx, QImage());
    EXPECT_TRUE(ctx->OverviewBitmap.isNull());
}

TEST_F(PipelineFixture, OverviewRepaintFillsItsBitmapWithTheMosaic) {
    EXPECT_FALSE(Overview_Repaint(*ctx, nullptr)); // no search yet
    EXPECT_TRUE(ctx->OverviewBitmap.isNull());
    QImage made;
    pipeline.createMosaic(made, nullptr);
    // Magenta grout is set before drawing again at scale 50, so the overview can be compared with
    // a view that has a known gap colour.
    ctx->SearchOpts.GroutColor = 0xFFFF00FFu; // far from every tile colour
    engine::RenderView(*ctx, 50, made, engine::Single(ctx->mproject->cfg.PreviewScale), nullptr);
    ASSERT_TRUE(Overview_Repaint(*ctx, nullptr));
    const QImage& ov = ctx->OverviewBitmap;
    const auto& cfg = ctx->mproject->cfg;
    // The longer side is 4096 and the aspect is the mosaic's own width-to-height ratio.
    EXPECT_EQ(std::max(ov.width(), ov.height()), 4096);
    EXPECT_NEAR(double(ov.width()) / ov.height(), cfg.WidthPx / cfg.HeightPx, 0.01);
    // The mosaic reaches the far corner: the bottom-right quarter has the view's colours.
    const auto meanOfLastQuarter = [](const QImage& img) {
        const QImage q = img.convertToFormat(QImage::Format_ARGB32)
                             .copy(img.width() / 2, img.height() / 2, img.width() / 2,
                                   img.height() / 2)
                             .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return q.pixel(0, 0);
    };
    const QRgb a = meanOfLastQuarter(ov), b = meanOfLastQuarter(made);
    EXPECT_NEAR(qRed(a), qRed(b), 12);
    EXPECT_NEAR(qGreen(a), qGreen(b), 12);
    EXPECT_NEAR(qBlue(a), qBlue(b), 12);
}

// The benchmark pictures (1600 x 1200, cropped to 1200 x 1200, 60-pixel tiles without gaps)
// sampled from the drawn cut and from the picture. A measurement on pictures outside the
// repository: run by hand with --gtest_also_run_disabled_tests.
TEST(MainImage, DISABLED_BenchmarkPicturesSampleWithinOneLevelOfTheDrawnCut) {
    for (const int tiles : {56, 150})
        for (const char* name : {"main1", "main2", "main3"}) {
            const QString path = QStringLiteral("/tmp/vantorel-compare/corpus/%1.jpg").arg(name);
            // The benchmark is skipped when the pictures are absent, so it runs only on a machine
            // that has them.
            if (!QFileInfo::exists(path)) GTEST_SKIP() << "no " << qPrintable(path);
            auto ctx = engine::MosaicContext::create();
            CropView view;
            WizardSettings s;
            s.horizontalTileCount = s.verticalTileCount = tiles;
            s.horizontalGap = s.verticalGap = 0;
            NewProjectPipeline pipeline(*ctx, view, s);
            QImage picture(path);
            view.viewWidth = Single(picture.width());
            // The view is set to the picture's own size at zoom 1, so crop units are picture
            // pixels. The crop from 200 to 1400 is the centred 1200 square of a 1600 x 1200
            // picture.
            view.viewHeight = Single(picture.height());
            view.mi_org = imaging::toWorkingFormat(picture);
            view.mi_Zoom = view.mi_org;
            pipeline.NPA_SizeUpdate_KRV();
            view.setCropRect({200, 0, 1400, 1200});
            ctx->mproject->Cell_Reset();
            MakeFullSize(view, *ctx, nullptr, true);
            auto& project = *ctx->mproject;
            // Each cell is sampled first from the drawn cut and then from the picture region.
            // Every one of the 64 zones is then compared by its largest channel difference.
            project.Cell_ReadColorFromMI_2017(ctx->MainImageCrop, ctx->MainImageScale);
            std::vector<engine::TimgColorInfo> held;
            for (int r = 0; r < tiles; ++r)
                for (int c = 0; c < tiles; ++c)
                    held.push_back(project.Cells[r][c].ICinfo);
            project.Cell_ReadColorFromMI_2017(ctx->MainImageOrigin, ctx->MainImageScale);
            int worst = 0, zones = 0, differing = 0, cellsDiffering = 0;
            for (int r = 0; r < tiles; ++r)
                for (int c = 0; c < tiles; ++c) {
                    const auto& a = held[std::size_t(r * tiles + c)];
                    const auto& b = project.Cells[r][c].ICinfo;
                    for (int z = 0; z < 64; ++z) {
                        const QRgb p = a.ci64[z].rgb, q = b.ci64[z].rgb;
                        const int d = std::max({std::abs(qRed(p) - qRed(q)),
                                                std::abs(qGreen(p) - qGreen(q)),
                                                std::abs(qBlue(p) - qBlue(q))});
                        worst = std::max(worst, d);
                        differing += d > 0;
                        ++zones;
                    }
                    cellsDiffering += a.ci1.rgb != b.ci1.rgb;
                }
            std::printf("%s %dx%d (cut %dx%d): largest zone difference %d, %d of %d zones "
                        "differ, %d cells' mean colour differs\n",
                        name, tiles, tiles, ctx->MainImageCrop.width(),
                        ctx->MainImageCrop.height(), worst, differing, zones, cellsDiffering);
            // The two samplings may differ by at most one level in any channel of any zone.
            EXPECT_LE(worst, 1) << name << ' ' << tiles;
        }
}

// The picture saved band by band is the file the whole picture gives, byte for byte; a
// drawing or writing that fails leaves the earlier file as it was.
TEST_F(PipelineFixture, BandedJpegIsTheWholePictureFile) {
    // The banded save must match the whole-picture save both with and without the main image
    // behind the gaps.
    for (bool bgMain : {false, true}) {
        settings.bgMain = bgMain;
        QImage made;
        pipeline.createMosaic(made, nullptr);
        const engine::Single scale(ctx->mproject->cfg.PreviewScale);
        const QString whole = dir.file(QStringLiteral("whole.jpg"));
        const QString banded = dir.file(QStringLiteral("banded.jpeg"));
        savePictureFile(made, whole, kProjectJpegQuality);
        qint64 tail = -1;
        // tail is an output value that the save sets. It must come back as zero or more.
        saveFinalMosaicPicture(*ctx, scale, banded, kProjectJpegQuality, nullptr, &tail);
        EXPECT_GE(tail, 0);
        QFile a(whole), b(banded);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_EQ(a.readAll(), b.readAll()) << "bgMain " << bgMain;
    }

    const QString kept = dir.file(QStringLiteral("kept.jpg"));
    ASSERT_TRUE(test::solidImage(8, 8, 0x123456).save(kept));
    const QByteArray before = [&] {
        QFile f(kept);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    const engine::Single scale(ctx->mproject->cfg.PreviewScale);
    // Deleting the tile used by cell (3, 4) makes drawing fail partway through. The existing file
    // must come through unchanged.
    ASSERT_TRUE(QFile::remove(ctx->ProjectTileLib->GetFullName(ctx->mproject->Cells[3][4].TileID)));
    EXPECT_THROW(saveFinalMosaicPicture(*ctx, scale, kept, kProjectJpegQuality, nullptr),
                 engine::RenderError);
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // A folder that does not exist fails when writing, and this raises a WorkflowError rather than
    // a RenderError.
    EXPECT_THROW(saveFinalMosaicPicture(*ctx, scale, dir.file(QStringLiteral("no/such/dir/x.jpg")),
                                     kProjectJpegQuality, nullptr),
                 WorkflowError);
}
