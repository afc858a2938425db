/*
 * Tests the banded picture writer. Each picture is filled with seeded noise and handed to a writer
 * one band of rows at a time through a temporary file. It is then read back with Qt's image reader
 * and compared pixel by pixel and by print resolution. Further tests check the failing cases: a
 * band of the wrong width, too many or too few rows, and a device that was never opened. Each must
 * fail and leave an error text. The last test checks the per-format size refusals and the lookup
 * of a format from a file name.
 */
#include "imaging/picture_stream.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace vantorel::imaging {
namespace {

// Builds a w x h picture whose red channel, and alpha channel when asked, come from a generator
// with a fixed seed, so equal arguments always give equal pixels. Green and blue follow the
// position, wrapped to 0..255: x = 100 gives blue 300 & 0xFF = 44. Without alpha every pixel is
// opaque.
QImage noisyPicture(int w, int h, bool alpha) {
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        // Both formats store one 32-bit QRgb per pixel, so a scan line can be written as an array
        // of w QRgb values.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(int(rng() % 256), (y * 5) & 0xFF, (x * 3) & 0xFF,
                            alpha ? int(rng() % 256) : 255);
    }
    return img;
}

// Writes img in bands of bandRows rows, with a shorter last band when the height is not a
// multiple. For example, height 97 in bands of 16 gives six bands of 16 and one of 1. The function
// returns the bytes the file holds once the writer has finished.
QByteArray writtenInBands(PictureFormat format, const QImage& img, int bandRows,
                          const PictureStreamWriter::Options& options) {
    // A file, not a buffer: TIFF seeks back to write its directory.
    QTemporaryDir dir;
    // The temporary folder and its file go away when this function returns, so the bytes are read
    // out before then.
    QFile file(dir.filePath(QStringLiteral("p")));
    EXPECT_TRUE(file.open(QIODevice::ReadWrite));
    auto writer = PictureStreamWriter::create(format, &file, img.width(), img.height(), options);
    for (int y = 0; y < img.height(); y += bandRows) {
        const int rows = std::min(bandRows, img.height() - y);
        EXPECT_TRUE(writer->writeRows(img.copy(0, y, img.width(), rows), rows))
            << writer->errorString().toStdString();
    }
    EXPECT_TRUE(writer->finish()) << writer->errorString().toStdString();
    // The writer is destroyed before the file position is moved, so it is done with the device
    // before reading starts.
    writer.reset();
    // Writing leaves the position away from the start, and readAll reads only from the current
    // position.
    file.seek(0);
    return file.readAll();
}

// The lossless formats give back every pixel and alpha value, written in any band height,
// and every format carries the print resolution it was given.
TEST(PictureStream, LosslessFormatsKeepEveryPixelAndEveryFormatItsResolution) {
    // One case: format, whether alpha is written, picture size, band height handed to the writer,
    // and resolution in pixels per inch.
    struct Case {
        PictureFormat format;
        bool alpha;
        int w, h, bandRows;
        double ppi;
    };
    // Cases include the awkward shapes: an odd width, bands of a single row, and a 1 x 1 picture
    // given bands of 7 rows.
    const Case cases[] = {
        {PictureFormat::Png, false, 301, 97, 16, 300},
        {PictureFormat::Png, true, 64, 65, 1, 150},
        {PictureFormat::Tiff, false, 301, 97, 40, 300},
        {PictureFormat::Tiff, false, 2000, 700, 64, 300}, // several strips, deflated apart
        {PictureFormat::Tiff, true, 1, 1, 7, 72},
        {PictureFormat::Jpeg, false, 120, 80, 16, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(pictureFormatName(c.format).toStdString() + (c.alpha ? " alpha" : ""));
        const QImage img = noisyPicture(c.w, c.h, c.alpha);
        PictureStreamWriter::Options o;
        o.ppi = c.ppi;
        o.alpha = c.alpha;
        o.quality = 90;
        QByteArray bytes = writtenInBands(c.format, img, c.bandRows, o);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
        ASSERT_EQ(back.size(), img.size());
        // Qt keeps resolution in dots per metre; multiplying by 0.0254 metres per inch gives PPI,
        // e.g. 11811 x 0.0254 ≈ 300.0, and half a unit allows for rounding to whole dots per
        // metre.
        EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, c.ppi, 0.5);
        EXPECT_NEAR(back.dotsPerMeterY() * 0.0254, c.ppi, 0.5);
        // JPEG is lossy, so only its size and resolution are checked, not its pixels or alpha.
        if (c.format == PictureFormat::Jpeg) continue;
        EXPECT_EQ(back.hasAlphaChannel(), c.alpha);
        // Qt reads TIFF's alpha through libtiff's premultiplied pictures: compared
        // premultiplied, within that rounding.
        const auto f = c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_ARGB32;
        const QImage expected = img.convertToFormat(f);
        const QImage got = back.convertToFormat(f);
        // Only TIFF with alpha may be off by one in a colour channel; alpha must match exactly in
        // every case.
        const int tolerance = c.alpha && c.format == PictureFormat::Tiff ? 1 : 0;
        // Counts pixels where any colour channel is beyond the tolerance or the alpha differs at
        // all.
        int differing = 0;
        for (int y = 0; y < img.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(got.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                differing += std::abs(qRed(a[x]) - qRed(b[x])) > tolerance ||
                             std::abs(qGreen(a[x]) - qGreen(b[x])) > tolerance ||
                             std::abs(qBlue(a[x]) - qBlue(b[x])) > tolerance ||
                             qAlpha(a[x]) != qAlpha(b[x]);
        }
        EXPECT_EQ(differing, 0);
    }
}

// For each format, four writers each meet one failure: a band 11 pixels wide for a 10-pixel
// picture; 3 then 2 rows for a 4-row picture; finish with only 3 of the 4 rows; and a buffer that
// was never opened.
TEST(PictureStream, BadBandsMissingRowsAndFailingDevicesAreErrors) {
    for (PictureFormat f : {PictureFormat::Png, PictureFormat::Tiff, PictureFormat::Jpeg}) {
        SCOPED_TRACE(pictureFormatName(f).toStdString());
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("p")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        {
            auto w = PictureStreamWriter::create(f, &file, 10, 4, {});
            EXPECT_FALSE(w->writeRows(noisyPicture(11, 4, false), 4)); // wrong width
        }
        {
            auto w = PictureStreamWriter::create(f, &file, 10, 4, {});
            EXPECT_TRUE(w->writeRows(noisyPicture(10, 3, false), 3));
            EXPECT_FALSE(w->writeRows(noisyPicture(10, 2, false), 2)); // past the end
        }
        {
            auto w = PictureStreamWriter::create(f, &file, 10, 4, {});
            EXPECT_TRUE(w->writeRows(noisyPicture(10, 3, false), 3));
            EXPECT_FALSE(w->finish()); // a row is missing
            EXPECT_FALSE(w->errorString().isEmpty());
        }
        // Only the combined result of writeRows and finish is required to fail, so the failure may
        // show up in either call, but an error text must be left.
        QBuffer closed; // not open: every write fails
        auto w = PictureStreamWriter::create(f, &closed, 400, 400, {});
        const bool wrote = w->writeRows(noisyPicture(400, 400, false), 400) && w->finish();
        EXPECT_FALSE(wrote);
        EXPECT_FALSE(w->errorString().isEmpty());
    }
}

// JPEG's 65500-pixel side passes and 65501 is refused with a message naming the size and the other
// formats. BMP refuses 40000 wide, while TIFF and PNG accept far larger sizes. The format lookup
// ignores case (.TIFF), accepts .jpeg, and has no value for .gif.
TEST(PictureStream, SizeLimitsAreNamedPerFormat) {
    EXPECT_TRUE(pictureSizeRefusal(PictureFormat::Jpeg, 65500, 100).isEmpty());
    EXPECT_EQ(pictureSizeRefusal(PictureFormat::Jpeg, 65501, 100),
              QStringLiteral("the picture would be 65501 x 100 pixels; JPEG stores at most "
                             "65500 pixels a side (save it as TIFF or PNG)"));
    EXPECT_FALSE(pictureSizeRefusal(PictureFormat::Bmp, 40000, 10).isEmpty());
    EXPECT_TRUE(pictureSizeRefusal(PictureFormat::Tiff, 120000, 120000).isEmpty());
    EXPECT_TRUE(pictureSizeRefusal(PictureFormat::Png, 120000, 60000).isEmpty());
    EXPECT_EQ(pictureFormatOf(QStringLiteral("a/b.TIFF")), PictureFormat::Tiff);
    EXPECT_EQ(pictureFormatOf(QStringLiteral("b.jpeg")), PictureFormat::Jpeg);
    EXPECT_FALSE(pictureFormatOf(QStringLiteral("b.gif")).has_value());
}

} // namespace
} // namespace vantorel::imaging
