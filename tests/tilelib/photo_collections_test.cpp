// Duplicates (the tile hash, photos skipped when the library or the batch holds them) and
// the smart crop.
#include "test_support.h"
#include "tilelib/duplicates.h"
#include "tilelib/library_building.h"
#include "tilelib/library_session.h"
#include "tilelib/smart_crop.h"

#include <QFile>
#include <QPainter>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::tilelib;

namespace {

// A picture with structure: rectangles and discs drawn from seed.
QImage scene(int seed, int w = 240, int h = 180) {
    // Every pixel is set, because the fill covers the image before any shape is drawn, and the
    // same seed always draws the same picture, so two calls of scene(1) give identical photos.
    QImage img(w, h, QImage::Format_ARGB32);
    // The seed is scaled and offset once so that neighbouring seeds start the generator from
    // different states.
    std::uint32_t s = std::uint32_t(seed) * 2654435761u + 12345u;
    // Each call advances a 32-bit linear congruential state, which wraps through unsigned
    // arithmetic. It returns the state shifted right by 8, dropping the low bits, which repeat
    // quickly in such a generator.
    const auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    };
    img.fill(QColor::fromRgb(next() % 256, next() % 256, next() % 256));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < 12; ++k) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(next() % 256, next() % 256, next() % 256));
        // A corner may start up to a quarter of the picture before the left or top edge, so shapes
        // get clipped. For the default 240 x 180, x lies in -60..179 and the width in 10..129.
        const QRect r(int(next() % unsigned(w)) - w / 4, int(next() % unsigned(h)) - h / 4,
                      int(next() % unsigned(w / 2)) + 10, int(next() % unsigned(h / 2)) + 10);
        // Odd turns draw discs and even turns rectangles, six of each.
        if (k % 2) p.drawEllipse(r);
        else p.drawRect(r);
    }
    return img;
}

// The picture is taken by value, so the caller's copy is untouched. Each channel gains add and
// stops at 255, and qRgb writes the pixel fully opaque.
QImage brighter(QImage img, int add) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            img.setPixel(x, y, qRgb(std::min(255, qRed(c) + add), std::min(255, qGreen(c) + add),
                                    std::min(255, qBlue(c) + add)));
        }
    return img;
}

// The hash comes from the 60 x 60 tile made from the photo, so photos of different sizes are
// compared at the same scale.
std::uint64_t tileHashOf(const QImage& photo) {
    return TileHash(makeTile(photo, 60, 60));
}

} // namespace

// Three altered copies of scene 1 must stay within kDuplicateHashDistance of its hash, while ten
// other scenes must lie beyond it.
TEST(TileHash, KeepsAlteredCopiesCloseAndDistinctPicturesApart) {
    const QImage original = scene(1);
    const std::uint64_t h = tileHashOf(original);
    test::ScratchDir dir;
    // The copy is saved at JPEG quality 30 and read back from the file, so it carries real
    // compression loss. The assertion stops the test before a missing file turns into a null
    // image.
    ASSERT_TRUE(original.save(dir.file(QStringLiteral("q30.jpg")), "jpg", 30));
    const struct {
        const char* name;
        QImage copy;
    } copies[] = {
        {"re-encoded at quality 30", QImage(dir.file(QStringLiteral("q30.jpg")))},
        {"halved", original.scaled(120, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)},
        {"brightened", brighter(original, 15)},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(TileHashDistance(h, tileHashOf(c.copy)), kDuplicateHashDistance);
    }
    // Seeds 2 to 11 are distinct pictures, and streaming the seed names the one that lands too
    // close.
    for (int seed = 2; seed < 12; ++seed)
        EXPECT_GT(TileHashDistance(h, tileHashOf(scene(seed))), kDuplicateHashDistance) << seed;
}

TEST(Duplicates, SkippedAgainstTheLibraryAndTheBatch) {
    test::ScratchDir dir;
    auto lib = TTilelib::create();
    createTileLibrary(*lib, dir.file(QStringLiteral("lib")), QStringLiteral("d"), 60, 60, 100);
    const QString in = dir.file(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(in));
    // With no format given, QImage picks it from the suffix, so .jpg files are written as JPEG at
    // the given quality and .png files as PNG.
    const auto save = [&](const QImage& img, const QString& name, int quality = 90) {
        const QString path = in + QLatin1Char('/') + name;
        EXPECT_TRUE(img.save(path, nullptr, quality));
        return path;
    };
    const QString first = save(scene(1), QStringLiteral("first.jpg"));
    // The last argument true asks for duplicates to be skipped. first goes in alone so that the
    // batch below is judged against what the library already holds.
    ASSERT_EQ(addTileSamples(*lib, {first}, nullptr, nullptr, true).added, 1);

    const QString same = in + QStringLiteral("/copy of first.jpg");
    // This is a byte-for-byte copy under another name, so its name cannot match and only the
    // picture can.
    ASSERT_TRUE(QFile::copy(first, same));
    const QString smaller = save(scene(1).scaled(120, 90, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation),
                                 QStringLiteral("smaller.png"));
    const QString other = save(scene(2), QStringLiteral("other.jpg"));
    // other.jpg is new to the library and is added. Its brightened, lower-quality copy later in
    // the same batch is then skipped against it.
    const QString otherAgain = save(brighter(scene(2), 10), QStringLiteral("other edited.jpg"), 60);
    // Flat pictures of different colours: their hashes say nothing, their colours differ.
    const QString red = save(test::solidImage(80, 60, 0xE01010), QStringLiteral("red.png"));
    const QString blue = save(test::solidImage(80, 60, 0x1010E0), QStringLiteral("blue.png"));

    const QStringList batch = {same, smaller, other, otherAgain, red, blue};
    // Traced: same and smaller match first.jpg, other is added, otherAgain matches other, and red
    // and blue are added, giving 3 added and 3 skipped.
    AddSamplesResult r = addTileSamples(*lib, batch, nullptr, nullptr, true);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.skipped, 3);
    // Each entry names the skipped file and, in brackets, the photo it matched, in batch order.
    EXPECT_EQ(r.duplicates,
              QStringList({QStringLiteral("copy of first.jpg (as first.jpg)"),
                           QStringLiteral("smaller.png (as first.jpg)"),
                           QStringLiteral("other edited.jpg (as other.jpg)")}));
    // The library holds the earlier photo plus the three added here.
    EXPECT_EQ(lib->Count, 4);
    // A skipped photo leaves no tile in the library's ready folder.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("lib/ready/smaller.png"))));
    EXPECT_TRUE(addSamplesReport(r).contains(QLatin1String("Skipped 3 duplicates: ")));

    // Asked to keep them, the same photos are all added.
    auto kept = TTilelib::create();
    createTileLibrary(*kept, dir.file(QStringLiteral("kept")), QStringLiteral("k"), 60, 60, 100);
    // With false, all seven photos are added and no duplicate is listed.
    r = addTileSamples(*kept, QStringList{first} + batch, nullptr, nullptr, false);
    EXPECT_EQ(r.added, 7);
    EXPECT_TRUE(r.duplicates.isEmpty());
}

TEST(Duplicates, FoundInALibraryLoadedFromDisk) {
    // A library read back has only its files: the ready tile stands for the photo.
    test::ScratchDir dir;
    auto lib = TTilelib::create();
    const QString folder = dir.file(QStringLiteral("lib"));
    createTileLibrary(*lib, folder, QStringLiteral("d"), 60, 60, 100);
    const QString first = dir.file(QStringLiteral("first.jpg"));
    ASSERT_TRUE(scene(3).save(first, "jpg", 90));
    ASSERT_EQ(addTileSamples(*lib, {first}, nullptr, nullptr, true).added, 1);
    // Writing imagelib.dat is what lets the separate object below read the library back.
    lib->SaveTilelib();
    // The source is gone too, so only the picture can tell.
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/source/first.jpg")));

    auto again = TTilelib::create();
    // This is a new object, so nothing the first object kept in memory about first.jpg is
    // available to it.
    again->LoadTilelib(ImgLibFileName(folder));
    const QString resaved = dir.file(QStringLiteral("resaved.png"));
    // The same scene is saved again as PNG under another name, so neither the name nor the file
    // bytes match.
    ASSERT_TRUE(scene(3).save(resaved));
    const AddSamplesResult r = addTileSamples(*again, {resaved}, nullptr, nullptr, true);
    // The duplicate is found from the library's files alone and reported against the tile's name.
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.duplicates, QStringList(QStringLiteral("resaved.png (as first.jpg)")));
}

TEST(SmartCrop, MovesTheCutOverWhatStandsOut) {
    // No face to find here: a bright disc on a calm background draws the cut; a picture
    // with nothing standing out keeps the centred cut.
    const auto withDisc = [](int w, int h, QPoint centre) {
        // The gradient becomes grey in a narrow band: the channel sum 0..765 divided by 12 gives
        // 0..63, and adding 90 gives 90..153, so nothing in the background stands out.
        QImage img = test::gradientImage(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = img.pixel(x, y);
                const int g = (qRed(c) + qGreen(c) + qBlue(c)) / 12 + 90;
                img.setPixel(x, y, qRgb(g, g, g));
            }
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 20, 20));
        // The radius is a tenth of the width. For the 300-wide portrait centred at (150, 60), the
        // disc covers 120..180 across and 30..90 down, which is the disc rectangle of the first
        // case.
        p.drawEllipse(centre, w / 10, w / 10);
        return img;
    };
    const struct {
        const char* name;
        QImage photo;
        QRectF expected; // where the cut may lie
        // This is a rectangle the smart cut must contain.
        QRectF disc;
    } cases[] = {
        {"portrait, disc near the top", withDisc(300, 400, {150, 60}), {0, 0, 300, 300},
         {120, 30, 60, 60}},
        {"landscape, disc on the right", withDisc(400, 300, {355, 150}), {100, 0, 300, 300},
         {325, 120, 60, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The centred cut is the reference: it must miss the disc, which shows that the smart cut
        // really moved.
        const QRectF centre = tileSourceRect(c.photo, 60, 60, TileCrop::Centre);
        EXPECT_FALSE(centre.contains(c.disc));
        const QRectF smart = tileSourceRect(c.photo, 60, 60, TileCrop::Smart);
        // The smart cut keeps the centred cut's size within half a pixel and only changes its
        // position.
        EXPECT_NEAR(smart.width(), centre.width(), 0.5);
        EXPECT_NEAR(smart.height(), centre.height(), 0.5);
        EXPECT_TRUE(smart.contains(c.disc)) << smart.x() << "," << smart.y();
        // The allowed place is widened by one pixel on each side for rounding. For the portrait it
        // is the top square, and for the landscape it is the right-most square.
        EXPECT_TRUE(c.expected.adjusted(-1, -1, 1, 1).contains(smart));
        // The tile is cut from there.
        const QImage tile = makeTile(c.photo, 60, 60, TileCrop::Smart);
        // Cutting by the smart rectangle still gives a full 60 x 60 tile.
        ASSERT_EQ(tile.size(), QSize(60, 60));
    }
    // A square photo for a square tile has nowhere to move.
    const QImage square = withDisc(200, 200, {20, 20});
    // When the aspect ratios match, the whole picture is the cut, even though the disc sits in a
    // corner.
    EXPECT_EQ(tileSourceRect(square, 60, 60, TileCrop::Smart), QRectF(0, 0, 200, 200));
    // The faces' data ships with the program's packages.
    EXPECT_FALSE(faceCascadePath().isEmpty());
}
