// The photo reader: every format a library takes, orientation, reduced decoding and
// damaged files.
#include "imaging/photo_reader.h"
#include "test_support.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <atomic>
#include <vector>
#include <random>
#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <libheif/heif.h>

using namespace vantorel;
using imaging::PhotoReader;

namespace {

// Red on the left half, blue on the right: a turn or a mirror moves the colours.
QImage halves(int w, int h) {
    QImage img = test::solidImage(w, h, 0xD02020);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x)
            img.setPixel(x, y, 0xFF2020D0u);
    return img;
}

QByteArray encodeQt(const QImage& picture, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    EXPECT_TRUE(writer.write(picture)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

bool reddish(QRgb c) {
    return qRed(c) > 150 && qBlue(c) < 100;
}
bool bluish(QRgb c) {
    return qBlue(c) > 150 && qRed(c) < 100;
}

// The encoded picture in the named format; empty when this machine cannot make one.
QByteArray encoded(const QString& format, const QImage& picture) {
    if (format == QLatin1String("heic")) return test::encodeHeif(picture, false);
    if (format == QLatin1String("avif")) return test::encodeHeif(picture, true);
    return encodeQt(picture, format.toLatin1().constData());
}

} // namespace

TEST(PhotoReader, ReadsEveryFormatFromFileAndMemory) {
    ASSERT_TRUE(heif_have_decoder_for_format(heif_compression_HEVC));
    ASSERT_TRUE(heif_have_decoder_for_format(heif_compression_AV1));
    const test::ScratchDir dir;
    const QImage picture = halves(64, 48);
    for (const char* format : {"jpg", "png", "bmp", "tif", "webp", "heic", "avif"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = encoded(QLatin1String(format), picture);
        ASSERT_FALSE(bytes.isEmpty());
        // A name that says another format does not matter: the bytes tell.
        const QString path = dir.file(QStringLiteral("photo.%1.jpg").arg(QLatin1String(format)));
        test::writeAll(path, bytes);
        PhotoReader fromFile(path);
        PhotoReader fromMemory(bytes);
        for (PhotoReader* reader : {&fromFile, &fromMemory}) {
            EXPECT_EQ(reader->size(), QSize(64, 48));
            const QImage read = reader->read();
            ASSERT_FALSE(read.isNull()) << reader->errorString().toStdString();
            EXPECT_EQ(read.format(), QImage::Format_ARGB32);
            EXPECT_EQ(read.size(), QSize(64, 48));
            EXPECT_TRUE(reddish(read.pixel(8, 24)));
            EXPECT_TRUE(bluish(read.pixel(56, 24)));
        }
        EXPECT_EQ(fromFile.isHeif(), QByteArrayView(format) == "heic" ||
                                         QByteArrayView(format) == "avif");
    }
}

TEST(PhotoReader, HeifOrientationIsApplied) {
    // EXIF-style codes as libheif stores them (irot, imir); where the left half (red) ends up.
    struct Case {
        int orientation;
        QSize size;
        QPoint red, blue;
    };
    const Case cases[] = {
        {1, {64, 48}, {8, 24}, {56, 24}},  // as stored
        {3, {64, 48}, {56, 24}, {8, 24}},  // turned half way
        {6, {48, 64}, {24, 8}, {24, 56}},  // a quarter clockwise: the left side goes up
        {8, {48, 64}, {24, 56}, {24, 8}},  // a quarter anticlockwise
        {2, {64, 48}, {56, 24}, {8, 24}},  // mirrored left to right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        PhotoReader reader(test::encodeHeif(halves(64, 48), false, c.orientation));
        EXPECT_EQ(reader.size(), c.size);
        const QImage read = reader.read();
        ASSERT_EQ(read.size(), c.size) << reader.errorString().toStdString();
        EXPECT_TRUE(reddish(read.pixel(c.red)));
        EXPECT_TRUE(bluish(read.pixel(c.blue)));
    }
}

TEST(PhotoReader, ReducedDecodingKeepsTheMinimum) {
    const QImage picture = halves(400, 300);
    // HEIF: a stored thumbnail serves when it is large enough, else the picture itself.
    // The encoder makes the thumbnail's sides even.
    const QByteArray heic = test::encodeHeif(picture, false, 1, 100);
    for (const auto& [minimum, expected] :
         {std::pair{QSize(60, 60), QSize(100, 74)}, std::pair{QSize(120, 60), QSize(400, 300)},
          std::pair{QSize(), QSize(400, 300)}}) {
        PhotoReader reader(heic);
        reader.setMinimumSize(minimum);
        EXPECT_EQ(reader.read().size(), expected) << minimum.width() << "x" << minimum.height();
    }
    // JPEG: 1/2, 1/4 or 1/8 while decoding, never below the minimum.
    const QByteArray jpeg = encodeQt(picture, "jpg");
    for (const auto& [minimum, expected] :
         {std::pair{QSize(50, 30), QSize(50, 38)}, std::pair{QSize(60, 60), QSize(100, 75)},
          std::pair{QSize(300, 300), QSize(400, 300)}}) {
        PhotoReader reader(jpeg);
        reader.setMinimumSize(minimum);
        EXPECT_EQ(reader.read().size(), expected) << minimum.width() << "x" << minimum.height();
    }
    // A format Qt does not scale while reading comes reduced to twice the minimum.
    const QByteArray bmp = encodeQt(picture, "bmp");
    for (const auto& [minimum, expected] :
         {std::pair{QSize(60, 60), QSize(160, 120)}, std::pair{QSize(150, 150), QSize(400, 300)}}) {
        PhotoReader reader(bmp);
        reader.setMinimumSize(minimum);
        EXPECT_EQ(reader.read().size(), expected) << minimum.width() << "x" << minimum.height();
    }
    // An exact size, as the main image asks for.
    PhotoReader scaled(heic);
    scaled.setScaledSize(QSize(200, 150));
    EXPECT_EQ(scaled.read().size(), QSize(200, 150));
}

// A reduced HEIF/AVIF decode converts the decoder's planes itself; its colours must be
// libheif's own conversion of the whole picture, reduced the same way.
TEST(PhotoReader, ReducedHeifKeepsLibheifsColours) {
    QImage picture = test::gradientImage(400, 300);
    // Saturated patches, where a wrong matrix or range shows most.
    const QRgb colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                            0xFF00FFFFu, 0xFFFF00FFu, 0xFF000000u, 0xFFFFFFFFu};
    {
        QPainter p(&picture);
        for (int k = 0; k < 8; ++k)
            p.fillRect(k * 50, 100, 50, 100, QColor::fromRgb(colours[k]));
    }
    for (const bool avif : {false, true}) {
        SCOPED_TRACE(avif ? "AVIF" : "HEIC");
        for (const auto& [orientation, limited709] : {std::pair{1, false}, std::pair{6, false},
                                                       std::pair{1, true}}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation
                                            << (limited709 ? ", BT.709 limited range" : ""));
            const QByteArray bytes = test::encodeHeif(picture, avif, orientation, 0, limited709);
            PhotoReader whole(bytes);
            const QImage full = whole.read();
            ASSERT_FALSE(full.isNull()) << whole.errorString().toStdString();
            PhotoReader reduced(bytes);
            reduced.setMinimumSize(QSize(40, 40));
            const QImage small = reduced.read();
            ASSERT_FALSE(small.isNull()) << reduced.errorString().toStdString();
            // A file describing other colours may be left to libheif's conversion.
            if (!limited709) {
                EXPECT_TRUE(reduced.reducedFromPlanes());
            }
            const QImage expected = full.scaled(small.size(), Qt::IgnoreAspectRatio,
                                                Qt::SmoothTransformation);
            EXPECT_LE(test::meanDifference(small, expected, 4), 2.0);
            // The patches' middles one by one (rows 100 to 200 of the upright picture).
            for (int k = 0; k < 8; ++k) {
                QPoint at(k * 50 + 25, 150);
                if (orientation == 6) at = QPoint(full.width() - 1 - at.y(), at.x());
                const QPoint s(at.x() * small.width() / full.width(),
                               at.y() * small.height() / full.height());
                const auto distance = [](QRgb a, QRgb b) {
                    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                           std::abs(qBlue(a) - qBlue(b));
                };
                const QRgb a = small.pixel(s), b = expected.pixel(s);
                EXPECT_LE(distance(a, b), 9)
                    << "patch " << k << " " << std::hex << a << " against " << b;
                // Both read the colour description the file carries.
                EXPECT_LE(distance(a, colours[k]), 30) << "patch " << k << " " << std::hex << a;
            }
        }
    }
}

// Planes reduced by blocks against the same planes converted pixel by pixel, then
// averaged: sizes that leave partial blocks, every subsampling, 8 and 10 bits, both ranges.
TEST(ReduceHeifPlanes, EqualsThePixelsConvertedThenAveraged) {
    struct Case {
        int w, h, n;
        heif_chroma chroma;
        int bits;
        bool limited709;
    };
    const Case cases[] = {{5, 3, 2, heif_chroma_420, 8, false},
                          {401, 301, 4, heif_chroma_420, 10, true},
                          {37, 23, 6, heif_chroma_422, 8, true},
                          {7, 1, 2, heif_chroma_444, 10, false},
                          {33, 17, 4, heif_chroma_monochrome, 8, false}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n " << c.n << " chroma "
                                        << c.chroma << " bits " << c.bits
                                        << (c.limited709 ? " BT.709 limited" : ""));
        const bool mono = c.chroma == heif_chroma_monochrome;
        const int subX = c.chroma == heif_chroma_444 || mono ? 1 : 2;
        const int subY = c.chroma == heif_chroma_420 ? 2 : 1;
        heif_image* raw = nullptr;
        ASSERT_EQ(heif_image_create(c.w, c.h, mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                    c.chroma, &raw)
                      .code,
                  heif_error_Ok);
        std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
        const int unit = 1 << (c.bits - 8);
        // Values well inside the range, so that no converted channel clips.
        std::uniform_int_distribution<int> lumaValue(70 * unit, 180 * unit),
            chromaValue(108 * unit, 148 * unit);
        const auto fill = [&](heif_channel channel, int w, int h, auto& values) {
            heif_image_add_plane(image.get(), channel, w, h, c.bits);
            int stride = 0;
            uint8_t* data = heif_image_get_plane(image.get(), channel, &stride);
            std::vector<int> plane(std::size_t(w) * std::size_t(h));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = values(rng);
                    plane[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
                    if (c.bits > 8)
                        reinterpret_cast<uint16_t*>(data + y * stride)[x] = uint16_t(v);
                    else
                        data[y * stride + x] = uint8_t(v);
                }
            return plane;
        };
        const int cw = (c.w + subX - 1) / subX, ch = (c.h + subY - 1) / subY;
        const std::vector<int> Y = fill(heif_channel_Y, c.w, c.h, lumaValue);
        const std::vector<int> Cb = mono ? std::vector<int>() : fill(heif_channel_Cb, cw, ch, chromaValue);
        const std::vector<int> Cr = mono ? std::vector<int>() : fill(heif_channel_Cr, cw, ch, chromaValue);
        double kr = 0.299, kb = 0.114;
        if (c.limited709) {
            heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
            heif_nclx_color_profile_set_matrix_coefficients(nclx, 1);
            nclx->full_range_flag = 0;
            heif_image_set_nclx_color_profile(image.get(), nclx);
            heif_nclx_color_profile_free(nclx);
            kr = 0.2126;
            kb = 0.0722;
        }
        const double maxValue = (1 << c.bits) - 1;
        const auto rgbAt = [&](int x, int y) {
            const double l = c.limited709 ? (Y[std::size_t(y * c.w + x)] - 16.0 * unit) / (219.0 * unit)
                                          : Y[std::size_t(y * c.w + x)] / maxValue;
            if (mono) return std::array<double, 3>{l, l, l};
            const std::size_t k = std::size_t((y / subY) * cw + x / subX);
            const double range = c.limited709 ? 224.0 * unit : maxValue;
            const double b = (Cb[k] - 128.0 * unit) / range, r = (Cr[k] - 128.0 * unit) / range;
            const double red = l + 2 * (1 - kr) * r, blue = l + 2 * (1 - kb) * b;
            return std::array<double, 3>{red, (l - kr * red - kb * blue) / (1 - kr - kb), blue};
        };

        const QImage out = imaging::reduceHeifPlanes(image.get(), c.n);
        ASSERT_EQ(out.size(), QSize((c.w + c.n - 1) / c.n, (c.h + c.n - 1) / c.n));
        int worst = 0;
        for (int oy = 0; oy < out.height(); ++oy)
            for (int ox = 0; ox < out.width(); ++ox) {
                std::array<double, 3> sum{};
                int count = 0;
                for (int y = oy * c.n; y < std::min(c.h, (oy + 1) * c.n); ++y)
                    for (int x = ox * c.n; x < std::min(c.w, (ox + 1) * c.n); ++x, ++count)
                        for (int i = 0; i < 3; ++i)
                            sum[std::size_t(i)] += rgbAt(x, y)[std::size_t(i)];
                const QRgb got = out.pixel(ox, oy);
                const int channels[3] = {qRed(got), qGreen(got), qBlue(got)};
                for (int i = 0; i < 3; ++i)
                    worst = std::max(worst, std::abs(channels[i] -
                                                     int(std::lround(sum[std::size_t(i)] / count * 255))));
            }
        EXPECT_LE(worst, 1);
    }
}

TEST(DecodeBudget, ADecodeWaitsForRoomAndRunsAloneWhateverItNeeds) {
    using Lease = imaging::DecodeBudget::Lease;
    imaging::DecodeBudget budget(100);
    auto first = std::make_unique<Lease>(budget, 60);
    auto second = std::make_unique<Lease>(budget, 40); // exactly the budget
    std::atomic<bool> third{false};
    std::thread waiting([&] {
        Lease lease(budget, 30);
        third = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(third);
    first.reset(); // 40 held: 30 more fit
    waiting.join();
    EXPECT_TRUE(third);
    second.reset();
    // Alone, a decode runs whatever it needs.
    { Lease huge(budget, 1000); }

    // A large decode waiting for the budget to empty is not passed by a small one that
    // would fit beside the running one.
    auto running = std::make_unique<Lease>(budget, 60);
    std::atomic<bool> largeIn{false}, smallIn{false}, largeMayEnd{false};
    std::thread large([&] {
        Lease lease(budget, 150);
        largeIn = true;
        while (!largeMayEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // the large one asks first
    std::thread small([&] {
        Lease lease(budget, 10);
        smallIn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(largeIn);
    EXPECT_FALSE(smallIn);
    running.reset();
    while (!largeIn)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(smallIn); // the large one runs alone
    largeMayEnd = true;
    large.join();
    small.join();
    EXPECT_TRUE(smallIn);
}

TEST(PhotoReader, DamagedFilesGiveAnErrorNotAPicture) {
    const QByteArray heic = test::encodeHeif(halves(64, 48), false);
    const QByteArray avif = test::encodeHeif(halves(64, 48), true);
    ASSERT_FALSE(heic.isEmpty());
    // A picture that claims 50000 x 50000 pixels in its header: refused before decoding.
    QByteArray huge = heic;
    const qsizetype ispe = huge.indexOf("ispe");
    ASSERT_GT(ispe, 0);
    for (int k = 0; k < 2; ++k) {
        const char big[4] = {0, 0, char(0xC3), 0x50}; // 50000, big-endian
        huge.replace(ispe + 8 + 4 * k, 4, QByteArray(big, 4));
    }
    QByteArray garbledData = heic;
    for (qsizetype i = garbledData.size() - 200; i < garbledData.size(); ++i)
        garbledData[i] = char(i * 37);
    // A damaged stream may still decode to some picture (refused is then false); what
    // matters is no crash, and an error text whenever there is no picture.
    const struct {
        const char* name;
        QByteArray bytes;
        bool refused;
    } cases[] = {
        {"empty", QByteArray(), true},
        {"heic header only", heic.left(40), true},
        {"heic cut in half", heic.left(heic.size() / 2), false},
        {"avif cut short", avif.left(avif.size() - 40), false},
        {"heic with garbled picture data", garbledData, false},
        {"heic claiming 50000 x 50000", huge, true},
        {"text", QByteArray("not a picture at all"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhotoReader reader(c.bytes);
        reader.setMinimumSize(QSize(10, 10));
        const QImage read = reader.read();
        if (read.isNull()) {
            EXPECT_FALSE(reader.errorString().isEmpty());
        }
        if (c.refused) {
            EXPECT_TRUE(read.isNull());
        }
    }
    PhotoReader missing(QStringLiteral("/nonexistent/photo.heic"));
    EXPECT_TRUE(missing.read().isNull());
    EXPECT_FALSE(missing.errorString().isEmpty());
}

TEST(PhotoReader, PhotoSuffixes) {
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.Bmp", "e.tif", "f.TIFF", "g.webp",
                             "h.HEIC", "i.heif", "j.avif"})
        EXPECT_TRUE(imaging::hasPhotoSuffix(QLatin1String(name))) << name;
    for (const char* name : {"a.gif", "b.heic.txt", "c", "d.mov", "imagelib.dat"})
        EXPECT_FALSE(imaging::hasPhotoSuffix(QLatin1String(name))) << name;
    EXPECT_TRUE(imaging::photoNamePatterns(QStringLiteral(" ")).contains(QLatin1String("*.heic")));
}
