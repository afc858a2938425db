// The editing tools without windows: picker arithmetic and choices, pen, grout, and the
// tile image crop editor.
#include "../engine/render_fixture.h"
#include "engine/mosaic_render.h"
#include "imaging/photo_reader.h"
#include "test_support.h"
#include "tilelib/library_building.h"
#include "tilelib/library_session.h"
#include "tools/cell_editing.h"
#include "tools/edit_commands.h"
#include "tools/tile_image_edit.h"
#include "workflow/main_image.h"
#include "tools_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QUndoStack>
#include <cstring>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::tools;
using engine::TRectF;
using test::ToolsProject;

namespace {

// The colour of the view at the centre of cell (column, row).
QRgb cellPixel(const ToolsProject& t, int column, int row) {
    // Cell centres are in project units; multiplying by PreviewScale and truncating gives the
    // pixel in the rendered view.
    const auto& c = t.ctx->mproject->Cells[row][column].CellCenterReal;
    const double k = t.ctx->mproject->cfg.PreviewScale;
    return t.view.pixel(int(c.X * k), int(c.Y * k));
}

} // namespace

TEST(CellPickerArithmetic, ScrollMaximum) {
    // Cards are 128 pixels wide and four fit in view, so the maximum is (count - 4) x 128 and
    // never below 0. For example, 5 cards give 128 and 49 give 45 x 128 = 5760. The strip holds at
    // most 50 cards, so 100 candidates give the same 5888 as 50.
    const struct {
        int count, max;
    } cases[] = {{0, 0}, {3, 0}, {4, 0}, {5, 128}, {49, 5760}, {50, 5888}, {100, 5888}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(CellEditor_ScrollMax(c.count), c.max);
    }
}

TEST(CellPickerArithmetic, CandidateUnderTheMouse) {
    // The card is (x + scroll) / 128, or -1 when that is no shown card. With scroll 5888, x 0
    // gives 46 and x 511 gives 6399 / 128 = 49. With three cards, x 384 would be card 3, which
    // does not exist, and a negative x gives -1.
    const struct {
        int count, scroll;
        double x;
        int candidate;
    } cases[] = {
        {3, 0, 0, 0},     {3, 0, 383.9, 2}, {3, 0, 384, -1}, // no fourth card
        {100, 5888, 0, 46}, {100, 5888, 511, 49},            // the far right of 50 cards
        {100, 0, 130, 1}, {100, 64, 64, 1},  {5, 0, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.scroll << " " << c.x);
        EXPECT_EQ(CellEditor_CandidateAt(c.count, c.scroll, c.x), c.candidate);
    }
}

// The keyboard frame's card is scrolled into view, no further than needed and never past
// the strip's ends.
TEST(CellPickerArithmetic, ScrollToShowACandidate) {
    const struct {
        // Card k spans k x 128 to (k + 1) x 128 and the view is 512 wide. Card 4 ends at 640, so
        // the scroll becomes 128. Card 2 starts at 256, left of a view at 640, so the scroll
        // becomes 256. Card 6 (768 to 896) already lies in 600 to 1112, so 600 stays. Of six
        // cards, card 5 needs 256, also the maximum.
        int count, scroll, k, expected;
    } cases[] = {
        {100, 0, 3, 0},       {100, 0, 4, 128},      // the fifth card scrolls one card
        {100, 640, 2, 256},   {100, 600, 6, 600},    // left of the view; already visible
        {100, 0, 49, 5888},   {6, 0, 5, 256},        // the last card of 50; of six
        {3, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.scroll << " " << c.k);
        EXPECT_EQ(CellEditor_ScrollToShow(c.count, c.scroll, c.k), c.expected);
    }
    // Only the first 50 of 100 candidates go on the strip; six stay six.
    EXPECT_EQ(CellEditor_StripCount(100), 50);
    EXPECT_EQ(CellEditor_StripCount(6), 6);
}

TEST(CellPicker, ShowsACellAndItsRankedCandidates) {
    ToolsProject t;
    CellPicker picker(*t.ctx);
    ASSERT_TRUE(picker.CellEditor_ShowCell(1, 2));
    const auto& list = t.ctx->PickerTileList;
    ASSERT_EQ(list.Count, 6); // every enabled tile, whatever the repeat rules say
    EXPECT_EQ(list.Tiles[0].TileID, 1); // the greys nearest to the grey cell
    EXPECT_EQ(list.Tiles[1].TileID, 2);
    // The list is ranked by Diff, smallest first, so each neighbouring pair must not decrease.
    for (int i = 1; i < list.Count; ++i) EXPECT_LE(list.Tiles[i - 1].Diff, list.Tiles[i].Diff);
    EXPECT_EQ(picker.groupTitle(), QStringLiteral("Images Match the Cell: 6"));
    // That is six cards less the four in view, times 128.
    EXPECT_EQ(picker.scrollMax(), 256);
    const TCell& cell = t.ctx->mproject->Cells[2][1];
    EXPECT_EQ(picker.info().tileId, QStringLiteral("Tile ID: %1").arg(cell.TileID));
    // The position line uses two decimals in six-character fields, checked here with the same
    // format string.
    EXPECT_EQ(picker.info().pos, QString::asprintf("Pos: X%6.2f Y%6.2f", double(cell.CellCenterReal.X),
                                                   double(cell.CellCenterReal.Y)));
    EXPECT_EQ(picker.info().color, QStringLiteral("R128 G128 B128"));
    EXPECT_TRUE(picker.info().caption.startsWith(QStringLiteral("Current Diff= ")));
    EXPECT_EQ(picker.info().card.size(), QSize(128, 192));
    // The second card of the strip is tile 2's grey, the area after the last card white.
    // (the colour swatch under each card's picture).
    EXPECT_EQ(picker.strip().pixel(1 * 128 + 32, 160) & 0xFFFFFF, 0x8c8c8cu);
    // x 6 x 128 is just past the sixth and last card, where the strip is opaque white.
    EXPECT_EQ(picker.strip().pixel(6 * 128 + 32, 160), 0xFFFFFFFFu);
    // Drawing with scroll 128 shifts the strip one card left, so the second card now starts at x
    // 0.
    EXPECT_EQ(picker.CellEditor_DrawStrip(128).pixel(32, 160) & 0xFFFFFF, 0x8c8c8cu);
}

TEST(CellPicker, ChoosingACandidateRedrawsTheCellAndMovesOneUse) {
    ToolsProject t;
    ASSERT_TRUE(t.useCountsMatchCells());
    const int total = t.totalUse();
    CellPicker picker(*t.ctx);
    ASSERT_TRUE(picker.CellEditor_ShowCell(3, 1));
    // This finds where tile 4 sits in the ranked list, since its index there comes from the
    // ranking and not from its ID.
    int k = 0;
    while (k < t.ctx->PickerTileList.Count && t.ctx->PickerTileList.Tiles[k].TileID != 4) ++k;
    const int tile = 4; // red
    const QImage before = t.view;
    // The choice swaps the cell's tile and redraws into t.view. The total use must stay the same,
    // since one use leaves the old tile and one goes to tile 4.
    ASSERT_TRUE(picker.chooseCandidate(k, &t.view));
    EXPECT_EQ(t.ctx->mproject->Cells[1][3].TileID, tile);
    EXPECT_EQ(t.totalUse(), total);
    EXPECT_TRUE(t.useCountsMatchCells());
    // At the cell centre, red must exceed blue by more than 60, showing the red tile was drawn.
    EXPECT_GT(qRed(cellPixel(t, 3, 1)), qBlue(cellPixel(t, 3, 1)) + 60);
    // The neighbouring cell still matches the view taken before the choice, so only the chosen
    // cell was redrawn.
    EXPECT_EQ(cellPixel(t, 2, 1), before.pixel(int(t.ctx->mproject->Cells[1][2].CellCenterReal.X * t.ctx->mproject->cfg.PreviewScale),
                                               int(t.ctx->mproject->Cells[1][2].CellCenterReal.Y * t.ctx->mproject->cfg.PreviewScale)));
    EXPECT_EQ(picker.info().tileId, QStringLiteral("Tile ID: 4"));
    // The list stays, so another candidate can be tried at once.
    ASSERT_TRUE(picker.chooseCandidate(1, &t.view));
    EXPECT_TRUE(t.useCountsMatchCells());
    // Index 6 is past the six candidates and is refused.
    EXPECT_FALSE(picker.chooseCandidate(6, &t.view)); // beyond the last card
}

TEST(CellPicker, AClickOnNoCellShowsAnEmptyCardAndChangesNothing) {
    ToolsProject t;
    CellPicker picker(*t.ctx);
    ASSERT_TRUE(picker.CellEditor_ShowCell(0, 0));
    const QImage before = t.view;
    // Column -1 and row -1 lie before the grid, and column 6 and row 4 lie just past the 6 x 4
    // grid. Each leaves the picker without a cell.
    for (auto [c, r] : {std::pair{-1, -1}, std::pair{6, 0}, std::pair{0, 4}, std::pair{0, -1}}) {
        SCOPED_TRACE(testing::Message() << c << "," << r);
        EXPECT_FALSE(picker.CellEditor_ShowCell(c, r));
        EXPECT_FALSE(picker.hasCell());
        EXPECT_EQ(picker.info().tileId, QStringLiteral("Tild ID"));
        EXPECT_EQ(picker.info().card.pixel(64, 64), 0xFFF0F0F0u);
        EXPECT_FALSE(picker.chooseCandidate(0, &t.view));
    }
    // None of the refused clicks or choices touched the view or the use counts.
    EXPECT_EQ(t.view, before);
    EXPECT_TRUE(t.useCountsMatchCells());
}

TEST(CellPicker, IgnoresAClickWhileNotReady) {
    ToolsProject t;
    CellPicker picker(*t.ctx);
    // While not ready, even the valid cell (1, 1) is refused and no cell is held.
    picker.setReady(false);
    EXPECT_FALSE(picker.CellEditor_ShowCell(1, 1));
    EXPECT_FALSE(picker.hasCell());
}

TEST(TilePen, PaintsWithinTheLibraryAndKeepsUseCountsAndRotation) {
    ToolsProject t;
    auto& cell = t.ctx->mproject->Cells[0][0];
    // A rotation set before painting must survive the pen.
    cell.Rotate = 0.5;
    const QImage before = t.view;
    // Tile 6 is one past the six-tile library, and -1 and 2000 are outside it too, so each is
    // refused.
    for (int bad : {-1, 6, 2000}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(TilePen_Paint(*t.ctx, 0, 0, bad, &t.view));
    }
    // A cell outside the grid is refused even with a valid tile.
    EXPECT_FALSE(TilePen_Paint(*t.ctx, -1, -1, 3, &t.view));
    EXPECT_EQ(t.view, before);
    for (int c = 0; c < 3; ++c) ASSERT_TRUE(TilePen_Paint(*t.ctx, c, 0, 5, &t.view));
    // Repainting a cell with its own tile still succeeds but adds no use, so three cells give a
    // count of 3.
    EXPECT_TRUE(TilePen_Paint(*t.ctx, 0, 0, 5, &t.view)); // the same tile again
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.ctx->mproject->Cells[0][c].TileID, 5);
    EXPECT_EQ(t.ctx->ProjectTileLib->items[5].usecount, 3);
    EXPECT_TRUE(t.useCountsMatchCells());
    EXPECT_DOUBLE_EQ(cell.Rotate, 0.5);
    // Tile 5 is the fixture's 0x0000ff tile, so blue dominates cell (1, 0).
    EXPECT_GT(qBlue(cellPixel(t, 1, 0)), qRed(cellPixel(t, 1, 0)) + 60);
}

TEST(Grout, ReadOutAndApply) {
    // The readout gives R, G and B in decimal with alpha ignored, so 0xFFFFF8DC gives 255, 248 and
    // 220.
    EXPECT_EQ(Grout_ShowColor(0xFFFFF8DCu), QStringLiteral("R255 G248 B220"));
    EXPECT_EQ(Grout_ShowColor(0xFF000905u), QStringLiteral("R0 G9 B5"));
    ToolsProject t;
    t.ctx->SearchOpts.BgMain = 1;
    // The colour passed has alpha 0. Apply must store it with alpha 0xFF, clear BgMain and redraw
    // t.view.
    Grout_Apply(*t.ctx, 0x00123456u, t.view, nullptr);
    EXPECT_EQ(t.ctx->SearchOpts.GroutColor, 0xFF123456u);
    EXPECT_FALSE(t.ctx->SearchOpts.BgMain);
    const double k = t.ctx->mproject->cfg.PreviewScale;
    // With the fixture's 20-pixel cells and 2-pixel gaps, project x 21 lies between the first and
    // second columns.
    EXPECT_EQ(t.view.pixel(int(21 * k), int(10 * k)), 0xFF123456u); // in the gap
}

TEST(TileImageEditor, InitialFrameFitAspectAndCornerHit) {
    TileImageEditor e;
    e.setViewSize(400, 400, 1);
    e.tileW = 100;
    e.tileH = 50;
    workflow::setMainImage(e.view, test::solidImage(800, 800, 0x336699));
    // For a 100 x 50 tile, the first frame keeps 2:1 at 360 x 180. It is centred in the 400 x 400
    // view, leaving 20 pixels at each side and 110 above and below.
    ImageEdit_InitCrop(e);
    EXPECT_EQ((e.view.CropRect).toQRectF(), (TRectF{20, 110, 380, 290}).toQRectF());

    const TRectF square{0, 0, 200, 200};
    // Fitting a 200 x 200 square to 2:1 halves its height. Anchors 0 and 1 keep the top edge (0 to
    // 100), and anchors 2 and 3 keep the bottom (100 to 200).
    const struct {
        int anchor;
        TRectF r;
    } fits[] = {{0, {0, 0, 200, 100}}, {1, {0, 0, 200, 100}}, {2, {0, 100, 200, 200}}, {3, {0, 100, 200, 200}}};
    for (const auto& f : fits) {
        SCOPED_TRACE(f.anchor);
        EXPECT_EQ(ImageEdit_FitAspect(e, square, f.anchor).toQRectF(), f.r.toQRectF());
    }
    // A 400 x 100 rectangle is too wide, so its width drops to 200, and with anchor 0 the left
    // edge stays at 10.
    EXPECT_EQ((ImageEdit_FitAspect(e, {10, 10, 410, 110}, 0)).toQRectF(), (TRectF{10, 10, 210, 110}).toQRectF()); // too wide

    // A 15 x 10 frame puts all corners close together; both its middle and its top-left corner
    // report corner 3.
    e.view.setCropRect({100, 100, 115, 110}); // corners within 20 of each other
    EXPECT_EQ(ImageEdit_HitCorner(e, {107, 105}), 3);
    EXPECT_EQ(ImageEdit_HitCorner(e, {100, 100}), 3);
    EXPECT_EQ(ImageEdit_HitCorner(e, {300, 300}), -1);

    // Dragging corner 2 to make a square keeps the top-left corner and half the width high.
    e.view.setCropRect({20, 110, 380, 290});
    // Corner 2 is the bottom-right at (380, 290). Moving it to (300, 300) gives width 300 - 20 =
    // 280, so the height becomes 140 and the bottom 110 + 140 = 250, and the mouse's y is not
    // used.
    ImageEdit_MouseDown(e, 380, 290);
    ImageEdit_MouseMove(e, 300, 300);
    ImageEdit_MouseUp(e);
    EXPECT_EQ((e.view.CropRect).toQRectF(), (TRectF{20, 110, 300, 250}).toQRectF());
    // The output image comes out at the tile size.
    EXPECT_EQ(e.output.size(), QSize(100, 50));
}

TEST(TileImageEditor, CropRewritesTheTileAtTheLibrarysSizeAndDescribesItAgain) {
    test::ScratchDir dir;
    auto lib = tilelib::TTilelib::create();
    // Tiles in this library are 66 x 66. The photo's left 100 of 300 columns are red and the rest
    // blue.
    tilelib::createTileLibrary(*lib, dir.file(QStringLiteral("lib")), QStringLiteral("L"), 66, 66, 200);
    QImage photo = test::solidImage(300, 200, 0x0000ff);
    {
        QPainter p(&photo);
        p.fillRect(0, 0, 100, 200, QColor(255, 0, 0));
    }
    const QString photoPath = dir.file(QStringLiteral("photo.png"));
    ASSERT_TRUE(photo.save(photoPath));
    ASSERT_TRUE(lib->AddImgFile2(photoPath));
    // This copy is kept to show later that the crop recomputed the colour descriptions.
    const auto oldInfo = lib->items[0].ICinfo;

    TileImageEditor e;
    e.setViewSize(400, 400, 1);
    e.tileW = 10; // left from another library: the edited library's size wins
    e.editedIndex = 0;
    ASSERT_TRUE(ImageEdit_Load(e, *lib));
    // Loading takes the tile size from the library, replacing the 10 set above.
    EXPECT_EQ(e.tileW, 66);
    // The 300 x 200 photo scaled to the 400-pixel view width is 400 x 266.67, truncated to 266.
    EXPECT_EQ(e.view.mi_Zoom.size(), QSize(400, 266));
    const auto fileBytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray readyBefore = fileBytes(lib->GetFullName(0));
    const tilelib::TTileItem itemBefore = lib->items[0];
    std::vector<int> shown;
    QUndoStack stack;
    // The step is made before the crop and finished after it. Undo below must give back the
    // earlier file and item, and redo the cropped ones. The callback records each index it is told
    // to show.
    auto* step = new TileCropEdit(*lib, 0, [&](int at) { shown.push_back(at); });
    // At the 400 / 300 zoom, 120 view pixels are 90 photo pixels, all inside the 100 red columns.
    e.view.setCropRect({0, 0, 120, 120}); // all red
    ASSERT_TRUE(ImageEdit_Crop(e, *lib));
    step->finish();
    stack.push(step);
    const QByteArray readyAfter = fileBytes(lib->GetFullName(0));
    ASSERT_NE(readyAfter, readyBefore);
    // Undone: the earlier file and descriptions exactly; redone: the crop again.
    stack.undo();
    EXPECT_EQ(fileBytes(lib->GetFullName(0)), readyBefore);
    // memcmp compares the whole item byte for byte, use count and descriptions included.
    EXPECT_EQ(std::memcmp(&lib->items[0], &itemBefore, sizeof itemBefore), 0);
    stack.redo();
    EXPECT_EQ(fileBytes(lib->GetFullName(0)), readyAfter);
    // Index 0 was reported twice over the push, undo and redo.
    EXPECT_EQ(shown, (std::vector<int>{0, 0}));
    const QImage ready(lib->GetFullName(0));
    // The ready tile is written at the library's 66 x 66, not at the stale tileW of 10.
    EXPECT_EQ(ready.size(), QSize(66, 66));
    EXPECT_EQ(ready.pixel(33, 33) & 0xFFFFFF, 0xff0000u);
    const auto& info = lib->items[0].ICinfo;
    EXPECT_NE(std::memcmp(&info, &oldInfo, sizeof info), 0);
    EXPECT_EQ(qRed(info.ci1.rgb), 255);
    EXPECT_EQ(qBlue(info.ci1.rgb), 0);
    // ICinfoRot[0] is refreshed to equal the new ICinfo.
    EXPECT_EQ(std::memcmp(&lib->items[0].ICinfoRot[0], &info, sizeof info), 0);

    // The library holds one tile, so index 1 is out of range.
    e.editedIndex = 1; // no such tile
    EXPECT_FALSE(ImageEdit_Load(e, *lib));
    QFile::remove(lib->GetsourceName(0));
    e.editedIndex = 0;
    EXPECT_FALSE(ImageEdit_Load(e, *lib)); // the photo is gone: nothing changes
    // The failed load left the frame from before untouched.
    EXPECT_EQ((e.view.CropRect).toQRectF(), (TRectF{0, 0, 120, 120}).toQRectF());
}

TEST(TileImageEditor, FrameStartsWhereTheSmartCropCutTheTile) {
    // A portrait whose eye-catcher (a red disc) sits at the top: the smart crop cut its tile
    // from the top, the centre cut from the middle; the frame starts where each was cut.
    test::ScratchDir dir;
    // The photo is a vertical grey ramp rising one level every 8 rows from 100, with a red disc of
    // radius 30 centred at (150, 45).
    QImage photo(300, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
            photo.setPixel(x, y, qRgb(100 + y / 8, 100 + y / 8, 100 + y / 8));
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 20, 20));
        p.drawEllipse(QPoint(150, 45), 30, 30);
    }
    const QString path = dir.file(QStringLiteral("portrait.png"));
    ASSERT_TRUE(photo.save(path));
    float tops[2] = {};
    // Pass 0 cuts the tile with the centre crop and pass 1 with the smart crop; each load's frame
    // top is kept.
    for (int smart = 0; smart < 2; ++smart) {
        auto lib = tilelib::TTilelib::create();
        tilelib::createTileLibrary(*lib, dir.file(QStringLiteral("lib%1").arg(smart)),
                                   QStringLiteral("L"), 50, 50, 200);
        ASSERT_EQ(tilelib::addTileSamples(*lib, {path}, nullptr, nullptr, false,
                                          smart ? tilelib::TileCrop::Smart
                                                : tilelib::TileCrop::Centre)
                      .added,
                  1);
        TileImageEditor e;
        e.setViewSize(400, 400, 1);
        e.editedIndex = 0;
        ASSERT_TRUE(ImageEdit_Load(e, *lib));
        tops[smart] = e.view.CropRect.Top;
    }
    TileImageEditor centred;
    centred.setViewSize(400, 400, 1);
    centred.tileW = centred.tileH = 50;
    workflow::setMainImage(centred.view, photo);
    ImageEdit_InitCrop(centred);
    // The centre cut's frame starts where a fresh frame on the whole photo does.
    EXPECT_FLOAT_EQ(tops[0], centred.view.CropRect.Top);
    // The frame keeps its size and is centred on the smart cut (the top 300 x 300).
    const float half = centred.view.CropRect.Height() / 2;
    // Half the frame's height below the smart frame's top must land at y 150, the middle of the
    // top 300 rows, within 1.
    EXPECT_NEAR(tops[1] + half, 150.0f, 1.0f);
}

TEST(TileImageEditor, RecropsPhoneAndWebPhotosInTheirReadyFormat) {
    // A HEIC photo's ready tile is a JPEG under the photo's name, a WebP one stays WebP.
    test::ScratchDir dir;
    auto lib = tilelib::TTilelib::create();
    tilelib::createTileLibrary(*lib, dir.file(QStringLiteral("lib")), QStringLiteral("L"), 40, 40, 200);
    QImage photo = test::solidImage(300, 200, 0x0000ff);
    {
        QPainter p(&photo);
        p.fillRect(0, 0, 100, 200, QColor(255, 0, 0));
    }
    const QString heic = dir.file(QStringLiteral("phone.heic"));
    test::writeAll(heic, test::encodeHeif(photo, false));
    const QString webp = dir.file(QStringLiteral("web.webp"));
    ASSERT_TRUE(photo.save(webp, "webp", 95));
    // The expected leading bytes are the JPEG and WebP file signatures named in the note above.
    for (const auto& [path, magic] : {std::pair{heic, QByteArray("\xFF\xD8\xFF")},
                                      std::pair{webp, QByteArray("RIFF")}}) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_TRUE(lib->AddImgFile2(path));
        TileImageEditor e;
        e.setViewSize(400, 400, 1);
        // Both photos go into one library, so the newest tile sits at Count - 1.
        e.editedIndex = lib->Count - 1;
        ASSERT_TRUE(ImageEdit_Load(e, *lib));
        // mi_org holds the source photo at its full 300 x 200, not the 40 x 40 tile.
        EXPECT_EQ(e.view.mi_org.size(), QSize(300, 200));
        e.view.setCropRect({0, 0, 120, 120}); // all red
        ASSERT_TRUE(ImageEdit_Crop(e, *lib));
        const QString ready = lib->GetFullName(e.editedIndex);
        EXPECT_TRUE(test::readAll(ready).startsWith(magic));
        const QImage tile = imaging::readPhoto(ready);
        ASSERT_EQ(tile.size(), QSize(40, 40));
        EXPECT_GT(qRed(tile.pixel(20, 20)), 200);
        EXPECT_LT(qBlue(tile.pixel(20, 20)), 60);
    }
}

// Undo and redo of pen strokes, a picker choice and a grout colour give back the project's
// bytes, its use counts and the drawn picture exactly.
TEST(EditCommands, UndoAndRedoRestoreCellsCountsGroutAndView) {
    ToolsProject t;
    const auto bytes = [&] {
        // The project's saved bytes are joined with the raw bytes of the fixture's six library
        // items, so any change in a use count also shows.
        return t.ctx->mproject->SaveProjectBytes(t.ctx->SearchOpts) +
               QByteArray(reinterpret_cast<const char*>(t.ctx->ProjectTileLib->items),
                          int(sizeof(t.ctx->ProjectTileLib->items[0]) * 6));
    };
    // This is the full redraw the options step is given for refreshing the view.
    const auto draw = [&] {
        engine::RenderView(*t.ctx, engine::kViewFinal, t.view,
                           engine::Single(t.ctx->mproject->cfg.PreviewScale), nullptr);
    };
    QUndoStack stack;
    const QByteArray start = bytes();
    const QImage startView = t.view;

    // One stroke over three cells, one of them twice.
    auto* stroke = new CellsEdit(*t.ctx, &t.view, QStringLiteral("Pen"));
    // keepBefore runs before each paint. Cell 1 is kept twice but counted once, so the stroke
    // covers three cells.
    for (int c : {0, 1, 1, 2}) {
        stroke->keepBefore(c, 1);
        ASSERT_TRUE(TilePen_Paint(*t.ctx, c, 1, 4, &t.view));
    }
    stroke->finish();
    EXPECT_EQ(stroke->cellCount(), 3);
    ASSERT_TRUE(stroke->changedAnything());
    stack.push(stroke);
    const QByteArray afterStroke = bytes();
    const QImage strokeView = t.view;

    // A picker choice that turns the cell.
    auto* pick = new CellsEdit(*t.ctx, &t.view, QStringLiteral("Pick"));
    pick->keepBefore(3, 2);
    // The picker's choice is replayed directly with replaceCellTile and then redrawCell on the
    // same cell, between keepBefore and finish.
    replaceCellTile(*t.ctx, t.ctx->mproject->Cells[2][3], 2, true, 3);
    redrawCell(*t.ctx, t.ctx->mproject->Cells[2][3], t.view);
    pick->finish();
    stack.push(pick);
    const QByteArray afterPick = bytes();
    const QImage pickView = t.view;

    // A grout colour.
    const engine::TSearchOpts options = t.ctx->SearchOpts;
    Grout_Apply(*t.ctx, 0xFF102030u, t.view, nullptr);
    stack.push(new OptionsEdit(*t.ctx, options, draw, QStringLiteral("Grout")));
    const QByteArray afterGrout = bytes();
    const QImage groutView = t.view;
    EXPECT_TRUE(t.useCountsMatchCells());

    const struct {
        QByteArray project;
        QImage view;
    } states[] = {{start, startView},
                  {afterStroke, strokeView},
                  {afterPick, pickView},
                  {afterGrout, groutView}};
    // Three undos walk back through the grout, pick and stroke steps. Each must match the snapshot
    // taken before that step.
    for (int k = 3; k > 0; --k) {
        SCOPED_TRACE("undo to " + std::to_string(k - 1));
        stack.undo();
        EXPECT_EQ(bytes(), states[k - 1].project);
        EXPECT_EQ(t.view, states[k - 1].view);
        EXPECT_TRUE(t.useCountsMatchCells());
    }
    // Redo replays the steps in order up to the grout state.
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("redo to " + std::to_string(k));
        stack.redo();
        EXPECT_EQ(bytes(), states[k].project);
        EXPECT_EQ(t.view, states[k].view);
    }
    // A stroke that changed nothing is no step.
    CellsEdit idle(*t.ctx, &t.view, QStringLiteral("Pen"));
    idle.keepBefore(0, 0);
    idle.finish();
    EXPECT_FALSE(idle.changedAnything());
}
