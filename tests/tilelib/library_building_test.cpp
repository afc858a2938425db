// Making tiles from photographs, the preview and the new-library functions.
#include "imaging/color_info.h"
#include "imaging/image_func.h"
#include "imaging/photo_reader.h"
#include "test_support.h"
#include "tilelib/folder_cleanup.h"
#include "tilelib/library_building.h"
#include "tilelib/photo_folders.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace vantorel::tilelib;
using vantorel::imaging::TRectF;
using vantorel::test::compareImages;
using vantorel::test::gradientImage;
using vantorel::test::ScratchDir;
using vantorel::test::solidImage;

namespace {

// An empty library of tileW x tileH tiles in a fresh folder, without the 66 MB save.
struct LibFixture {
    // Scratch folder that holds the library root; its source and ready sub-folders are made by the
    // constructor, and the photos written by photo() sit beside them.
    ScratchDir dir;
    std::unique_ptr<TTilelib> lib = TTilelib::create();

    // Makes the two sub-folders the tile files go into, starts from an empty library, points its
    // root at the scratch folder and sets the tile size in pixels. A zero width or height is
    // allowed here so that tests can check the refusal.
    explicit LibFixture(int tileW, int tileH) {
        QDir(dir.path()).mkpath(QStringLiteral("source"));
        QDir(dir.path()).mkpath(QStringLiteral("ready"));
        lib->emptytilelib();
        lib->cfg.Rootpath.set(dir.path());
        lib->cfg.widthPx = tileW;
        lib->cfg.heightPx = tileH;
    }
    // Saves the image in the scratch root, not in source, with the format taken from the
    // extension, and prefixes the name with "in-". A failed save only records a failure, so the
    // test still gets the path back.
    QString photo(const QString& name, const QImage& image) const {
        const QString path = dir.file(QStringLiteral("in-") + name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // File names only, sorted by name, with sub-folders left out, so the tests can compare whole
    // folder listings.
    QStringList entries(const char* sub) const {
        return QDir(dir.file(QLatin1String(sub))).entryList(QDir::Files, QDir::Name);
    }
};

// JPEG bytes of image carrying an EXIF Orientation tag (APP1 inserted after SOI/APP0).
QByteArray jpegWithOrientation(const QImage& image, std::uint16_t orientation) {
    // The image is encoded to JPEG in memory, and the EXIF segment is then spliced into those
    // bytes.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "jpg", 95);
    // Little-endian TIFF header whose first IFD starts at offset 8, right after the header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                   // one IFD entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // Orientation, SHORT, count 1
    tiff += char(orientation & 0xFF);
    tiff += char(orientation >> 8);
    tiff += QByteArray("\0\0\0\0\0\0", 6); // value padding, no next IFD
    QByteArray app1("\xFF\xE1", 2);
    // The JPEG segment length counts its own two length bytes, the six-byte "Exif\0\0" marker and
    // the TIFF block: 2 + 6 + (8 + 2 + 8 + 2 + 6) = 34.
    const int length = 2 + 6 + int(tiff.size());
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += QByteArray("Exif\0\0", 6);
    app1 += tiff;
    // By default the segment goes straight after SOI. If an APP0 segment follows SOI, the insert
    // point moves past it: 4 bytes of SOI and marker plus APP0's own big-endian length.
    int at = 2;
    if (std::uint8_t(jpeg[2]) == 0xFF && std::uint8_t(jpeg[3]) == 0xE0)
        at = 4 + (std::uint8_t(jpeg[4]) << 8 | std::uint8_t(jpeg[5]));
    jpeg.insert(at, app1);
    return jpeg;
}

// Top rows take one colour and rows from h / 2 down take the other, so for an odd h the bottom
// part gets the extra row. For example, h = 40 colours rows 20 to 39 with bottom.
QImage halves(int w, int h, QRgb top, QRgb bottom) {
    QImage img = solidImage(w, h, top);
    for (int y = h / 2; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, bottom);
    return img;
}

// A gradient under a fine pattern, so a blurred tile shows up in a comparison.
QImage texturedImage(int w, int h) {
    QImage img = gradientImage(w, h);
    // Period w / 50 gives 8 pixels for a 400-pixel-wide image and 60 pixels for a 3000-pixel
    // photo. The pattern therefore scales with the image and stays visible after the image is
    // reduced to tile size.
    const double period = w / 50.0; // about 8 pixels of a 400-pixel tile
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // t lies between -50 and 50, so the pattern can swing a channel by up to 100 levels.
            const int t =
                int(50 * std::sin(6.283185 * x / period) * std::cos(6.283185 * y / period));
            // Each channel is halved and lifted by 64, which puts it in 64 to 191 before the
            // pattern is added. The result then spans about 14 to 241, and the clamp rarely has
            // any effect.
            const auto ch = [t](int v) { return std::clamp(v / 2 + 64 + t, 0, 255); };
            line[x] = qRgb(ch(qRed(line[x])), ch(qGreen(line[x])), ch(qBlue(line[x])));
        }
    }
    return img;
}

// Largest absolute difference over red, green and blue. Alpha is ignored, so a colour written
// without an alpha byte can still be compared with a pixel read back.
int channelDiff(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

TEST(AddImgFile2, CutsTheCentredSquareAndStoresEverything) {
    // A 66 x 66 tile is square, so the centred square of the 200 x 150 photo is 150 x 150,
    // covering columns 25 to 174. That is exactly the green area between the red bands.
    LibFixture f(66, 66);
    // 200 x 150 with 25-column red bands either side of a green square.
    QImage photo = solidImage(200, 150, 0x00C000);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 25; ++x) {
            photo.setPixel(x, y, 0xFFFF0000u);
            photo.setPixel(199 - x, y, 0xFFFF0000u);
        }
    // The stored name is the file name of the photo, without its folder.
    const QString path = f.photo(QStringLiteral("square.png"), photo);

    ASSERT_TRUE(f.lib->AddImgFile2(path));
    ASSERT_EQ(f.lib->Count, 1);
    const TTileItem& item = f.lib->items[0];
    EXPECT_EQ(item.FileName.str(), QStringLiteral("in-square.png"));
    // The source copy must be byte for byte the same as the photo, not a re-encoded version.
    EXPECT_EQ(vantorel::test::readAll(f.lib->GetsourceName(0)), vantorel::test::readAll(path));
    const QImage ready(f.lib->GetFullName(0));
    ASSERT_EQ(ready.size(), QSize(66, 66));
    // The scaler's filter may reach half a source pixel past the cut at the very edge.
    EXPECT_LE(compareImages(ready.copy(1, 0, 64, 66), solidImage(64, 66, 0x00C000), 2,
                            QStringLiteral("crop")),
              2);
    // 0x00C000 has green 192. Allowing down to 0xBC (188) and red up to 4 leaves room for the
    // little red that filtering carries in at the edges.
    EXPECT_LE(item.ICinfo.ci1.rgba.r, 4);
    EXPECT_GE(item.ICinfo.ci1.rgba.g, 0xBC);
    // A newly added tile starts unused and with ItemEnable at 0.
    EXPECT_EQ(item.usecount, 0);
    EXPECT_EQ(f.lib->ItemEnable[0], 0);
}

TEST(AddImgFile2, PhotoOfTheTileSizeIsNotCropped) {
    LibFixture f(66, 44);
    const QImage photo = gradientImage(66, 44);
    ASSERT_TRUE(f.lib->AddImgFile2(f.photo(QStringLiteral("exact.png"), photo)));
    // When the photo already has the tile size, the tile is only re-encoded, so it must match the
    // photo within 1 level.
    EXPECT_LE(compareImages(QImage(f.lib->GetFullName(0)), photo, 1, QStringLiteral("exact")), 1);
}

TEST(AddImgFile2, TwelveRotationDescriptions) {
    LibFixture f(66, 66);
    ASSERT_TRUE(f.lib->AddImgFile2(f.photo(QStringLiteral("g.png"), gradientImage(66, 66))));
    const TTileItem& item = f.lib->items[0];
    // Entry 0 is the unturned tile, so it must equal ICinfo byte for byte.
    EXPECT_EQ(std::memcmp(&item.ICinfoRot[0], &item.ICinfo, sizeof item.ICinfo), 0);

    // Entry 1 describes the 90 x 90 bitmap of the tile turned by 30 degrees.
    const QImage tile = makeTile(QImage(f.dir.file(QStringLiteral("in-g.png"))), 66, 66);
    QImage turned = tile;
    vantorel::imaging::Bitmap_Rotate(turned, 30);
    // The bounding box of a 66 x 66 square turned by 30 degrees is 66 × (cos 30° + sin 30°) ≈ 66 ×
    // 1.366 ≈ 90 pixels on each side.
    ASSERT_EQ(turned.size(), QSize(90, 90));
    TimgColorInfo expected;
    vantorel::imaging::GetColorInfo(turned, TRectF{0, 0, 90, 90}, expected);
    EXPECT_EQ(std::memcmp(&item.ICinfoRot[1], &expected, sizeof expected), 0);
    const auto corner = item.ICinfoRot[1].ci64[0].rgba;
    // The corners of the turned bitmap lie outside the turned tile and are filled with black, so
    // the first zone's colour sum stays low.
    EXPECT_LT(corner.r + corner.g + corner.b, 60); // mostly black corner

    // Entry 6 is the tile upside down: its first zone is the tile's last.
    const auto a = item.ICinfoRot[6].ci64[0].rgba;
    const auto b = item.ICinfo.ci64[63].rgba;
    EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 6);
}

TEST(AddImgFile2, RefusesTheTwoThousandthPhoto) {
    LibFixture f(20, 20);
    const QString path = f.photo(QStringLiteral("p.png"), gradientImage(40, 30));
    // Starts one below the limit, so this single add brings Count exactly to kMaxAddedTiles.
    f.lib->Count = kMaxAddedTiles - 1;
    ASSERT_TRUE(f.lib->AddImgFile2(path)); // the 1999th
    EXPECT_EQ(f.lib->Count, kMaxAddedTiles);
    // The files of the accepted tile are deleted so that the refused add can be checked for
    // leaving both folders empty.
    QFile::remove(f.lib->GetFullName(kMaxAddedTiles - 1));
    QFile::remove(f.lib->GetsourceName(kMaxAddedTiles - 1));
    // The slot just past the limit gets a marker name; the refused add must not overwrite it.
    f.lib->items[kMaxAddedTiles].FileName.set(QStringLiteral("untouched"));

    EXPECT_FALSE(f.lib->AddImgFile2(path));
    EXPECT_EQ(f.lib->Count, kMaxAddedTiles);
    EXPECT_EQ(f.lib->items[kMaxAddedTiles].FileName.str(), QStringLiteral("untouched"));
    EXPECT_TRUE(f.entries("source").isEmpty());
    EXPECT_TRUE(f.entries("ready").isEmpty());
}

TEST(AddImgFile2, UnreadablePhotoThrowsNamingItAndLeavesNothing) {
    LibFixture f(20, 20);
    // Random text with a .jpg name, so the error cannot come from a missing file, only from one
    // that fails to decode.
    const QString broken = f.dir.file(QStringLiteral("broken.jpg"));
    {
        QFile out(broken);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("this is not a picture at all");
    }
    try {
        f.lib->AddImgFile2(broken);
        ADD_FAILURE() << "no error for an unreadable photo";
    } catch (const TileLibError& e) {
        // The error message must contain the photo's file name, so the user can tell which file
        // failed.
        EXPECT_NE(std::string(e.what()).find("broken.jpg"), std::string::npos) << e.what();
    }
    // A path with no file behind it must also throw rather than return false. Neither failure may
    // add a tile or leave a file in either folder.
    EXPECT_THROW(f.lib->AddImgFile2(f.dir.file(QStringLiteral("missing.png"))), TileLibError);
    EXPECT_EQ(f.lib->Count, 0);
    EXPECT_TRUE(f.entries("source").isEmpty());
    EXPECT_TRUE(f.entries("ready").isEmpty());
}

TEST(AddImgFile2, RefusesAnEmptyTileSize) {
    // Zero width and zero height are each tested on their own, in a fresh fixture. Each must throw
    // before anything is copied into source.
    for (const QSize& size : {QSize(0, 66), QSize(66, 0)}) {
        LibFixture f(size.width(), size.height());
        const QString path = f.photo(QStringLiteral("p.png"), gradientImage(40, 30));
        EXPECT_THROW(f.lib->AddImgFile2(path), TileLibError);
        EXPECT_EQ(f.lib->Count, 0);
        EXPECT_TRUE(f.entries("source").isEmpty());
    }
}

TEST(AddImgFile2, NameOutsideTheCodePageIsStoredAndUsedConsistently) {
    LibFixture f(16, 16);
    // Names in Cyrillic letters, so neither can be stored as it stands.
    const QString first = f.photo(QStringLiteral("фото.png"), solidImage(20, 20, 0xFF0000));
    const QString second = f.photo(QStringLiteral("дом_.png"), solidImage(20, 20, 0x0000FF));
    ASSERT_TRUE(f.lib->AddImgFile2(first));
    ASSERT_TRUE(f.lib->AddImgFile2(second));
    // Readable stored names, each its own.
    EXPECT_EQ(f.lib->items[0].FileName.str(), QStringLiteral("in-foto.png"));
    EXPECT_EQ(f.lib->items[1].FileName.str(), QStringLiteral("in-dom_.png"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(QFileInfo(f.lib->GetFullName(i)).isFile()) << i;
        EXPECT_TRUE(QFileInfo(f.lib->GetsourceName(i)).isFile()) << i;
    }
    // Each ready tile holds its own photo's colour, so the names did not make one tile overwrite
    // the other.
    EXPECT_EQ(QImage(f.lib->GetFullName(0)).pixel(8, 8), 0xFFFF0000u);
    EXPECT_EQ(QImage(f.lib->GetFullName(1)).pixel(8, 8), 0xFF0000FFu);
    // TileOfPhoto finds a tile from the original, untransliterated path.
    EXPECT_EQ(f.lib->TileOfPhoto(first), 0);
    EXPECT_EQ(f.lib->TileOfPhoto(second), 1);
    // Another photo that reads the same gets a name of its own.
    EXPECT_EQ(f.lib->StorableTileName(QStringLiteral("in-фото.png")),
              QStringLiteral("in-foto~2.png"));
}

TEST(AddImgFile2, AddingAPhotoFromItsOwnSourceFolderKeepsIt) {
    LibFixture f(16, 16);
    // A second add of the same photo, this time from the library's own copy, copies the file onto
    // itself. The bytes must come through unchanged rather than truncated.
    const QString path = f.photo(QStringLiteral("p.png"), gradientImage(30, 20));
    ASSERT_TRUE(f.lib->AddImgFile2(path));
    const QByteArray bytes = vantorel::test::readAll(f.lib->GetsourceName(0));
    ASSERT_TRUE(f.lib->AddImgFile2(f.lib->GetsourceName(0)));
    EXPECT_EQ(vantorel::test::readAll(f.lib->GetsourceName(0)), bytes);
}

// A 1 x 1 GIF of one colour; the platform reads GIF but cannot write it.
QByteArray onePixelGif(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Hand-written GIF bytes; r, g and b are placed into the bytes as given.
    const unsigned char bytes[] = {
        'G', 'I', 'F', '8', '9', 'a',  1, 0, 1, 0, 0x80, 0, 0, r, g, b, 0, 0,    0, 0x21, 0xF9, 4,
        0,   0,   0,   0,   0,   0x2C, 0, 0, 0, 0, 1,    0, 1, 0, 0, 2, 2, 0x44, 1, 0,    0x3B};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST(AddImgFile2, FailedSaveKeepsTheFilesOfATileWithTheSameName) {
    // A library made elsewhere may hold a GIF tile; adding a photo of the same name that
    // cannot be saved must leave that tile's files alone.
    LibFixture f(16, 16);
    // Both the source and ready copies of the existing tile hold the same red GIF bytes, which
    // gives the test a fixed value to compare against.
    const QByteArray old = onePixelGif(0xFF, 0, 0);
    for (const char* sub : {"source", "ready"}) {
        QFile out(f.dir.file(QLatin1String(sub) + QStringLiteral("/in-p.gif")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(old);
    }
    // The existing tile is registered by hand, with no add, as a library made elsewhere would hold
    // it.
    f.lib->items[0].FileName.set(QStringLiteral("in-p.gif"));
    f.lib->Count = 1;
    // The new photo is in the scratch root and shares the tile's name, so its copies would go to
    // the same paths in source and ready.
    const QString photo = f.dir.file(QStringLiteral("in-p.gif"));
    {
        QFile out(photo);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(onePixelGif(0, 0, 0xFF));
    }
    // The photo decodes, so the failure can only come from writing the GIF ready tile.
    ASSERT_FALSE(QImage(photo).isNull());
    EXPECT_THROW(f.lib->AddImgFile2(photo), TileLibError);
    // Count is unchanged and both old files are still there byte for byte, with no extra file left
    // in either folder.
    EXPECT_EQ(f.lib->Count, 1);
    EXPECT_EQ(vantorel::test::readAll(f.lib->GetsourceName(0)), old);
    EXPECT_EQ(vantorel::test::readAll(f.lib->GetFullName(0)), old);
    EXPECT_EQ(f.entries("source"), QStringList{QStringLiteral("in-p.gif")});
    EXPECT_EQ(f.entries("ready"), QStringList{QStringLiteral("in-p.gif")});
}

TEST(LoadPhotoForTile, AppliesTheExifOrientation) {
    ScratchDir dir;
    // Orientation 6: turn clockwise, so the top half ends up on the right.
    const QString path = dir.file(QStringLiteral("phone.jpg"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 80 x 40 landscape, red on top and blue below, tagged with orientation 6.
    out.write(jpegWithOrientation(halves(80, 40, 0xFF0000, 0x0000FF), 6));
    out.close();
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        // Turned upright the photo is 40 x 80. The reduced decode takes it to a quarter, 10 x 20,
        // which still covers the 10 x 10 tile.
        const QImage photo = loadPhotoForTile(path, 10, 10, reduced);
        EXPECT_EQ(photo.size(), reduced ? QSize(10, 20) : QSize(40, 80));
        const QImage tile = makeTile(photo, 10, 10);
        // After a clockwise turn the original top is on the right, so the left column of the tile
        // is blue and the right column is red.
        EXPECT_LE(channelDiff(tile.pixel(1, 5), 0xFF0000FFu), 40);
        EXPECT_LE(channelDiff(tile.pixel(8, 5), 0xFFFF0000u), 40);
    }
}

TEST(LoadPhotoForTile, ReducedJpegDecodeStillCoversTheTile) {
    struct Case {
        QSize photo, tile, decoded;
    };
    // The decoded size goes down by 1/2, 1/4 or 1/8 only while both sides stay at least as large
    // as the tile. With a 200 x 300 tile, a quarter (750 x 500) still covers it, but an eighth
    // (375 x 250) falls short of 300, so a quarter is used.
    const Case cases[] = {
        {{3000, 2000}, {400, 400}, {750, 500}},     // room 5: quarter scale
        {{3000, 2000}, {1000, 1000}, {1500, 1000}}, // room 2: half
        {{3000, 2000}, {200, 300}, {750, 500}},     // room 6.67: quarter
        {{3000, 2000}, {100, 100}, {375, 250}},     // room 20: eighth at most
        {{801, 601}, {400, 400}, {801, 601}},       // room 1.5: full size
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width() << "x" << c.photo.height() << " -> "
                                        << c.tile.width() << "x" << c.tile.height());
        const QString path = dir.file(QStringLiteral("big.jpg"));
        // The same file name is reused for each case and overwritten each time.
        ASSERT_TRUE(texturedImage(c.photo.width(), c.photo.height()).save(path, "jpg", 95));
        const QImage reduced = loadPhotoForTile(path, c.tile.width(), c.tile.height());
        EXPECT_EQ(reduced.size(), c.decoded);
        const QImage full = loadPhotoForTile(path, c.tile.width(), c.tile.height(), false);
        // The full decode must keep the photo's own size.
        EXPECT_EQ(full.size(), c.photo);
        const QImage a = makeTile(reduced, c.tile.width(), c.tile.height());
        const QImage b = makeTile(full, c.tile.width(), c.tile.height());
        EXPECT_EQ(a.size(), c.tile);
        // The tile from the reduced decode and the tile from the full decode must agree within 4
        // levels.
        EXPECT_LE(compareImages(a, b, 4, QStringLiteral("reduced-decode")), 4);
        int lo = 255, hi = 0; // the pattern survives: the comparison is not between two blurs
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                lo = std::min(lo, qGreen(a.pixel(x, y)));
                hi = std::max(hi, qGreen(a.pixel(x, y)));
            }
        // The green values of the tile still span more than 160 levels. This shows the texture
        // survived, so the small difference above does not come from two equally blurred tiles.
        EXPECT_GT(hi - lo, 160);
    }
}

TEST(BuildPreview, SevenTilesFillTheStartOfTheFirstRow) {
    LibFixture f(30, 20);
    // Written without alpha; the comparison below adds an opaque alpha byte.
    const QRgb colours[7] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000};
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(f.lib->AddImgFile2(
            f.photo(QStringLiteral("%1.png").arg(i), solidImage(60, 40, colours[i]))));
    f.lib->BuildPreview();
    const QImage preview(PreviewFileName(f.dir.path()));
    // The preview stays 1000 x 1000 however few tiles there are. Each tile gets a 100-pixel cell,
    // so cell c is sampled at x = c × 100 + 50.
    ASSERT_EQ(preview.size(), QSize(1000, 1000));
    for (int c = 0; c < 10; ++c) {
        SCOPED_TRACE(c);
        // Cells 0 to 6 show the tiles in the order they were added. Cells 7 to 9 stay white.
        const QRgb expected = c < 7 ? 0xFF000000u | colours[c] : 0xFFFFFFFFu;
        EXPECT_LE(channelDiff(preview.pixel(c * 100 + 50, 50), expected), 24);
        // 30 x 20 fitted into 90 x 90 is a 90 x 60 band: white above it.
        EXPECT_LE(channelDiff(preview.pixel(c * 100 + 50, 12), 0xFFFFFFFFu), 24);
        // y = 150 lies in the second row of cells, which stays empty with only seven tiles.
        EXPECT_LE(channelDiff(preview.pixel(c * 100 + 50, 150), 0xFFFFFFFFu), 24);
    }
}

TEST(NewLibrary, ChecksInTheWindowsOrder) {
    ScratchDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("empty"));
    QDir(dir.path()).mkpath(QStringLiteral("full/x"));
    // The folder holds only a dot file. It must still count as not empty.
    QFile hidden(dir.file(QStringLiteral("hidden/.keep")));
    QDir(dir.path()).mkpath(QStringLiteral("hidden"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    struct Case {
        QString name, folder;
        NewLibCheck check;
        QString message;
    };
    // The checks go in a fixed order. A missing name wins even over a usable folder. An empty
    // folder path comes before emptiness. A folder that does not exist, even two levels deep, is
    // reported after that. Only an existing empty folder gives CreateInExisting, which has no
    // message.
    const Case cases[] = {
        {"", "", NewLibCheck::NoName, "Please give your image lib a NAME!"},
        {"", dir.file("empty"), NewLibCheck::NoName, "Please give your image lib a NAME!"},
        {"Lib", "", NewLibCheck::NoFolder, "Please select a folder to store your image lib!"},
        {"Lib", dir.file("full"), NewLibCheck::FolderNotEmpty,
         "The folder is not empty, Please select an empty folder"},
        {"Lib", dir.file("hidden"), NewLibCheck::FolderNotEmpty,
         "The folder is not empty, Please select an empty folder"},
        {"Lib", dir.file("new/deeper"), NewLibCheck::FolderMissing,
         "The folder does not exists, create?"},
        {"Lib", dir.file("empty"), NewLibCheck::CreateInExisting, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const NewLibCheck got = checkNewLibrary(c.name, c.folder);
        EXPECT_EQ(got, c.check);
        EXPECT_EQ(newLibraryMessage(got), c.message);
    }
}

TEST(NewLibrary, SizeReadout) {
    // The C locale makes the decimal separator a point, as in the expected texts. The system
    // locale is put back at the end.
    QLocale::setDefault(QLocale::c());
    struct Case {
        double w, h, dpi;
        int widthPx, heightPx;
        const char* text;
    };
    // Pixel sizes are truncated: 66.9 becomes 66 and 33.2 becomes 33. Inches are pixels divided by
    // dpi: 66 / 96 = 0.6875, shown as 0.69, and 0.6875 × 25.4 = 17.46 mm. In the last case 1 / 600
    // inch shows as 0.00 inch but as 0.04 mm.
    const Case cases[] = {
        {400, 400, 200, 400, 400, "Printed Cell Size :2.00 x 2.00 Inch  or  50.80 x 50.80 mm"},
        {66.9, 33.2, 96, 66, 33, "Printed Cell Size :0.69 x 0.34 Inch  or  17.46 x 8.73 mm"},
        {800, 1, 600, 800, 1, "Printed Cell Size :1.33 x 0.00 Inch  or  33.87 x 0.04 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TtileLibCfg cfg = DefaultTileLibCfg();
        EXPECT_EQ(applySizeReadout(cfg, c.w, c.h, c.dpi), QString::fromLatin1(c.text));
        EXPECT_EQ(cfg.widthPx, c.widthPx);
        EXPECT_EQ(cfg.heightPx, c.heightPx);
        EXPECT_EQ(cfg.SizeUnit, 1);
        EXPECT_FLOAT_EQ(cfg.DPI, float(c.dpi));
        // Widthf is stored in inches, from the truncated pixel width, not from the width that was
        // entered.
        EXPECT_FLOAT_EQ(cfg.Widthf, float(c.widthPx / c.dpi));
    }
    QLocale::setDefault(QLocale::system());
}

TEST(NewLibrary, FolderSuggestionCarriesTheDateWithoutLeadingZeros) {
    const QDateTime when(QDate(2019, 4, 26), QTime(1, 24, 2));
    // The name and the date parts are joined with no separator, and month and hour lose their
    // leading zeros.
    EXPECT_EQ(suggestLibraryFolder(QStringLiteral("/docs/Vantorel_S/Tilelibs"),
                                   QStringLiteral("Flowers"), when),
              QStringLiteral("/docs/Vantorel_S/Tilelibs/Flowers2019-4-26-1-24-2"));
}

TEST(NewLibrary, CreatesAnEmptyLibrary) {
    ScratchDir dir;
    const QString folder = dir.file(QStringLiteral("Flowers/lib"));
    auto lib = TTilelib::create();
    // Count is set beforehand to show that creating a library resets it.
    lib->Count = 12;
    createTileLibrary(*lib, folder, QStringLiteral("Flowers"), 120, 80, 200);
    EXPECT_EQ(lib->Count, 0);
    EXPECT_EQ(lib->rootPath(), QDir::toNativeSeparators(folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/source")).isDir());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/ready")).isDir());
    // The new library file has the full fixed size, even though it holds no tiles.
    EXPECT_EQ(QFileInfo(ImgLibFileName(folder)).size(), qint64(kTileLibFileSize));
    EXPECT_EQ(QImage(PreviewFileName(folder)).size(), QSize(512, 512));
    const TtileLibCfg cfg = ReadTileLibCfg(ImgLibFileName(folder));
    EXPECT_EQ(cfg.name.str(), QStringLiteral("Flowers"));
    EXPECT_EQ(cfg.widthPx, 120);
    EXPECT_EQ(cfg.heightPx, 80);
    // 120 pixels at 200 dpi is 0.6 inch.
    EXPECT_FLOAT_EQ(cfg.Widthf, 0.6f);
    EXPECT_EQ(ReadTileLibCount(ImgLibFileName(folder)), 0);
}

TEST(NewLibrary, RefusesUnusableSizesAndWritesNothing) {
    ScratchDir dir;
    auto lib = TTilelib::create();
    struct Case {
        int w, h;
        double dpi;
    };
    // Each of zero width, zero height and zero dpi must throw. The scratch folder itself is the
    // target, so any file written would show up as a non-empty folder.
    for (const Case& c : {Case{0, 400, 200}, Case{400, 0, 200}, Case{400, 400, 0}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.dpi);
        EXPECT_THROW(createTileLibrary(*lib, dir.path(), QStringLiteral("L"), c.w, c.h, c.dpi),
                     TileLibError);
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
}

TEST(NewLibrary, PlaceholderPictureHasWordsOnIt) {
    const QImage picture = emptyLibraryPicture();
    ASSERT_EQ(picture.size(), QSize(512, 512));
    int dark = 0;
    // Counts dark pixels in the central area, x 40 to 471 and y 100 to 411. More than 500 shows
    // that text was drawn there.
    for (int y = 100; y < 412; ++y)
        for (int x = 40; x < 472; ++x)
            dark += qGray(picture.pixel(x, y)) < 128;
    EXPECT_GT(dark, 500);
}

// The batch used by lib-add: photos prepared on several threads, committed in order. The
// library must come out as adding the photos one by one makes it, whatever the thread
// count: slots, files and errors (an unreadable photo, a skipped one, a lossy name).
TEST(TileBatch, SameLibraryAsAddingOneByOneForAnyThreadCount) {
    ScratchDir photos;
    QStringList paths;
    for (int i = 0; i < 14; ++i) {
        // p00.jpg to p13.jpg, each a different size, from 90 x 60 up to 181 x 125.
        const QString path = photos.file(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(texturedImage(90 + 7 * i, 60 + 5 * i).save(path, "jpg", 90));
        paths << path;
    }
    {
        // p05.jpg is overwritten, so one path in the list does not decode.
        QFile out(photos.file(QStringLiteral("p05.jpg"))); // unreadable
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("not a picture");
    }
    // Indices 14 and 15 have names that must be transliterated, and the second one's name is used
    // a second time on its own.
    paths << photos.file(QStringLiteral("фото.png")) << photos.file(QStringLiteral("дом_.png"));
    ASSERT_TRUE(solidImage(30, 30, 0x336699).save(paths[14]));
    ASSERT_TRUE(gradientImage(30, 30).save(paths[15]));
    // Index 9 is never added, so TileBatch must accept gaps in the indices. Of the 16 paths, 14
    // end up as tiles.
    const qsizetype skipped = 9;

    // Returns the error texts in order; fills the library of f.
    const auto build = [&](LibFixture& f, int threads) {
        QStringList errors;
        std::unique_ptr<TileBatch> batch;
        if (threads > 0) batch = std::make_unique<TileBatch>(*f.lib, paths, threads);
        for (qsizetype i = 0; i < paths.size(); ++i) {
            if (i == skipped) continue;
            try {
                EXPECT_TRUE(batch ? batch->add(i) : f.lib->AddImgFile2(paths[i]));
            } catch (const TileLibError& e) {
                errors << QString::fromStdString(e.what());
            }
        }
        // Called after the last add, before the folders are compared.
        if (batch) batch->syncFiles();
        return errors;
    };
    LibFixture one(24, 20);
    const QStringList expectedErrors = build(one, 0);
    ASSERT_EQ(expectedErrors.size(), 1);
    EXPECT_TRUE(expectedErrors[0].contains(QStringLiteral("p05.jpg"))) << expectedErrors[0].toStdString();
    ASSERT_EQ(one.lib->Count, 14);
    for (int threads : {1, 3}) {
        LibFixture f(24, 20);
        EXPECT_EQ(build(f, threads), expectedErrors) << threads;
        ASSERT_EQ(f.lib->Count, one.lib->Count) << threads;
        // The slots are compared byte for byte, colour descriptions and names included.
        EXPECT_EQ(std::memcmp(&f.lib->items[0], &one.lib->items[0],
                              sizeof(TTileItem) * std::size_t(one.lib->Count)),
                  0)
            << threads;
        for (const char* sub : {"source", "ready"}) {
            ASSERT_EQ(f.entries(sub), one.entries(sub)) << sub << threads;
            for (const QString& name : one.entries(sub))
                EXPECT_EQ(vantorel::test::readAll(f.dir.file(QLatin1String(sub) + '/' + name)),
                          vantorel::test::readAll(one.dir.file(QLatin1String(sub) + '/' + name)))
                    << sub << '/' << name.toStdString() << ' ' << threads;
        }
    }
}

TEST(TileBatch, RefusesPhotosOutOfOrderAndStopsWhenFull) {
    LibFixture f(16, 16);
    const QString a = f.photo(QStringLiteral("a.png"), gradientImage(30, 20));
    const QString b = f.photo(QStringLiteral("b.png"), gradientImage(20, 30));
    TileBatch batch(*f.lib, {a, b}, 2);
    // Adding index 1 first is allowed. An index below one already added is then refused with
    // logic_error.
    ASSERT_TRUE(batch.add(1));
    EXPECT_THROW(batch.add(0), std::logic_error);
    // When the library is already full, add returns false instead of throwing, and Count stays as
    // it was.
    f.lib->Count = kMaxAddedTiles;
    TileBatch full(*f.lib, {a}, 2);
    EXPECT_FALSE(full.add(0));
    EXPECT_EQ(f.lib->Count, kMaxAddedTiles);
}

// What a killed run leaves is cleared, and nothing of the user's: not a tile named in
// another letter case, not a file that is no picture, not a file that only looks like a
// temporary one.
TEST(FolderCleanup, RemovesOnlyWhatAnInterruptedRunLeft) {
    ScratchDir dir;
    const QString root = dir.file(QStringLiteral("lib"));
    QDir().mkpath(root + QStringLiteral("/ready"));
    QDir().mkpath(root + QStringLiteral("/source"));
    const auto touch = [&](const QString& relative) {
        vantorel::test::writeAll(root + QLatin1Char('/') + relative, "x");
    };
    // Kept: a plain library file; "holiday.Ab12Cd", whose base name is not a library file; tiles
    // listed in any letter case (B.PNG for b.png); a ready file that is not a picture; and listed
    // source tiles.
    const QStringList kept = {QStringLiteral("imagelib.dat"),   QStringLiteral("photo.jpg"),
                              QStringLiteral("holiday.Ab12Cd"), QStringLiteral("ready/a.jpg"),
                              QStringLiteral("ready/B.PNG"),    QStringLiteral("ready/notes.txt"),
                              QStringLiteral("source/a.jpg")};
    // Removed: files named like an interrupted save of a library file (".saving-" prefix or a
    // suffix after a library name), ".part" and ".part~" leftovers, and pictures in ready or
    // source that no tile lists.
    const QStringList removed = {
        QStringLiteral(".saving-imagelib.dat"), QStringLiteral("Mosaic.Prj.Ab12Cd"),
        QStringLiteral("ready/c.jpg.part"),     QStringLiteral("source/d.png.part~"),
        QStringLiteral("ready/orphan.png"),     QStringLiteral("source/orphan.jpeg")};
    for (const QString& f : kept + removed)
        touch(f);
    auto lib = TTilelib::create();
    lib->Count = 2;
    lib->items[0].FileName.set(QStringLiteral("a.jpg"));
    lib->items[1].FileName.set(QStringLiteral("b.png"));

    const QStringList temporaries = RemoveInterruptedWrites(root, LibraryFileNames());
    const QStringList orphans =
        RemoveUnlistedTiles(root, *lib, {QStringLiteral("ready"), QStringLiteral("source")});
    // The two removal lists together must name exactly the six removed files, nothing more.
    EXPECT_EQ(temporaries.size() + orphans.size(), removed.size());
    for (const QString& f : kept)
        EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + f)) << f.toStdString();
    for (const QString& f : removed)
        EXPECT_FALSE(QFileInfo::exists(root + QLatin1Char('/') + f)) << f.toStdString();
}

// A collection of folders: each folder's photos in name order, then its sub-folders in
// name order; hidden folders skipped; a link back up the tree read once.
TEST(PhotoFolders, CollectsNestedFoldersInOrderWithoutLoops) {
    ScratchDir dir;
    const QString root = dir.file(QStringLiteral("photos"));
    for (const char* f : {"b.jpg", "a.PNG", "notes.txt", "2023/x.jpeg", "2023/summer/y.tif",
                          "2022/z.bmp", ".thumbnails/t.jpg", "2024/.hidden.jpg"}) {
        const QString path = root + QLatin1Char('/') + QLatin1String(f);
        QDir().mkpath(QFileInfo(path).path());
        vantorel::test::writeAll(path, "x");
    }
    // A link from deep in the tree back to the root. Following it again would loop without end.
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/2023/summer/back")));
    const auto relative = [&](const QStringList& paths) {
        QStringList out;
        for (const QString& p : paths)
            out << QDir(root).relativeFilePath(p);
        return out;
    };
    // Without recursion only the root's photos are returned, in name order, and notes.txt is left
    // out as no photo.
    EXPECT_EQ(relative(CollectPhotos(root, false)),
              (QStringList{QStringLiteral("a.PNG"), QStringLiteral("b.jpg")}));
    // The root's photos come first, then the sub-folders in name order. Within 2023, x.jpeg comes
    // before its sub-folder summer. The .thumbnails folder is skipped, but a hidden file in a
    // visible folder is kept.
    EXPECT_EQ(
        relative(CollectPhotos(root, true)),
        (QStringList{QStringLiteral("a.PNG"), QStringLiteral("b.jpg"), QStringLiteral("2022/z.bmp"),
                     QStringLiteral("2023/x.jpeg"), QStringLiteral("2023/summer/y.tif"),
                     QStringLiteral("2024/.hidden.jpg")}));
    // Five folders hold photos: the root, 2022, 2023, 2023/summer and 2024. The link adds none.
    EXPECT_EQ(FoldersOf(CollectPhotos(root, true)).size(), 5);
}

TEST(AddImgFile2, HeifPhotosMakeJpegReadyTilesTurnedAsShot) {
    // A phone photo stored on its side (irot), and an AVIF one: the source is kept byte for
    // byte, the ready tile is a JPEG under the photo's own name, cut from the turned picture.
    LibFixture f(10, 10);
    const QImage upright = halves(80, 40, 0xFF0000, 0x0000FF);
    const struct {
        const char* name;
        QByteArray bytes;
    } photos[] = {
        {"phone.HEIC", vantorel::test::encodeHeif(upright, false, 6)},
        {"web.avif", vantorel::test::encodeHeif(upright, true, 6)},
    };
    for (const auto& p : photos) {
        SCOPED_TRACE(p.name);
        ASSERT_FALSE(p.bytes.isEmpty());
        const QString path = f.dir.file(QLatin1String(p.name));
        vantorel::test::writeAll(path, p.bytes);
        ASSERT_TRUE(f.lib->AddImgFile2(path));
        // The source copy keeps the original HEIF or AVIF bytes and name.
        EXPECT_EQ(vantorel::test::readAll(f.dir.file(QStringLiteral("source/") + QLatin1String(p.name))),
                  p.bytes);
        const QString ready = f.dir.file(QStringLiteral("ready/") + QLatin1String(p.name));
        // The ready tile under the same name must begin with the JPEG start-of-image marker.
        EXPECT_TRUE(vantorel::test::readAll(ready).startsWith("\xFF\xD8\xFF"));
        const QImage tile = vantorel::imaging::readPhoto(ready);
        ASSERT_EQ(tile.size(), QSize(10, 10));
        // Turned clockwise: the red top half ends up on the right.
        EXPECT_LE(channelDiff(tile.pixel(8, 5), 0xFFFF0000u), 60);
        EXPECT_LE(channelDiff(tile.pixel(1, 5), 0xFF0000FFu), 60);
    }
    EXPECT_EQ(f.lib->Count, 2);
}
