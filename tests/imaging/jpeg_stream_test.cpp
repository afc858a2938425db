/*
 * Checks that JpegStreamWriter, given a picture band by band through writeRows and closed with
 * finish, writes byte for byte the same JPEG that QImageWriter writes for the whole picture, and
 * that it refuses bad input. Both helpers encode into an in-memory QBuffer, so the tests compare
 * plain byte arrays. The error test covers rows wider than declared, too few rows before finish,
 * rows after a failed finish, a zero width, and a device that was never opened.
 */
#include "imaging/jpeg_stream.h"

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <random>

namespace vantorel::imaging {
namespace {

QImage noisyPicture(int w, int h, QImage::Format format) {
    QImage img(w, h, format);
    // A fixed seed gives the same picture on every run, so a failing case repeats exactly.
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        // Writing whole QRgb values per pixel works only for 32-bit formats, which are the only
        // formats the cases use.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 3 + int(rng() % 40)) & 0xFF, (y * 5) & 0xFF, int(rng() % 256));
    }
    return img;
}

QByteArray writtenByQt(const QImage& img, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(img)) << writer.errorString().toStdString();
    return bytes;
}

QByteArray writtenInBands(const QImage& img, int quality, int bandRows) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    JpegStreamWriter writer(&buffer, img.width(), img.height(), quality, img.dotsPerMeterX(),
                            img.dotsPerMeterY());
    for (int y = 0; y < img.height(); y += bandRows) {
        // The last band may be shorter: 217 rows in bands of 16 give 13 full bands and a final
        // band of 217 - 208 = 9 rows; a band height of 7 on a 1-row picture gives one band of 1
        // row.
        const int rows = std::min(bandRows, img.height() - y);
        EXPECT_TRUE(writer.writeRows(img.copy(0, y, img.width(), rows), rows));
    }
    // finish must succeed once every declared row has arrived; its error text is shown if it does
    // not.
    EXPECT_TRUE(writer.finish()) << writer.errorString().toStdString();
    return bytes;
}

// Band by band gives the very file the whole-picture writer gives, for any band height,
// quality, resolution and 32-bit format.
TEST(JpegStream, SameBytesAsTheWholePictureWriter) {
    struct Case {
        int w, h, quality, bandRows, dpm;
        QImage::Format format;
    };
    // Band heights of 1, 16, the full height and more than the full height cover the
    // band-splitting arithmetic.
    const Case cases[] = {
        {333, 217, 90, 16, 3780, QImage::Format_RGB32},
        {333, 217, 75, 1, 3780, QImage::Format_ARGB32},
        {64, 300, 100, 300, 3937, QImage::Format_ARGB32_Premultiplied}, // 100 dpi in cm
        {1, 1, 50, 7, 2835, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        QImage img = noisyPicture(c.w, c.h, c.format);
        // The resolution goes into the file header, so both writers must agree on it as well as on
        // the pixels.
        img.setDotsPerMeterX(c.dpm);
        img.setDotsPerMeterY(c.dpm);
        EXPECT_EQ(writtenInBands(img, c.quality, c.bandRows), writtenByQt(img, c.quality))
            << c.w << 'x' << c.h << " q" << c.quality;
    }
}

TEST(JpegStream, RefusesRowsThatDoNotFitAndReportsDeviceErrors) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        JpegStreamWriter writer(&buffer, 10, 4, 90);
        // A band 11 pixels wide does not fit a writer declared 10 wide.
        EXPECT_FALSE(writer.writeRows(noisyPicture(11, 4, QImage::Format_RGB32), 4));
    }
    {
        JpegStreamWriter writer(&buffer, 10, 4, 90);
        EXPECT_TRUE(writer.writeRows(noisyPicture(10, 3, QImage::Format_RGB32), 3));
        // Three of the four declared rows were written.
        EXPECT_FALSE(writer.finish()); // a row is missing
        // Two more rows would also exceed the declared height of 4, so the refusal here does not
        // depend on the failed finish alone.
        EXPECT_FALSE(writer.writeRows(noisyPicture(10, 2, QImage::Format_RGB32), 2));
    }
    {
        JpegStreamWriter writer(&buffer, 0, 4, 90);
        EXPECT_FALSE(writer.ok());
    }
    QBuffer closed; // not open: every write fails
    JpegStreamWriter writer(&closed, 400, 400, 90);
    const QImage img = noisyPicture(400, 400, QImage::Format_RGB32);
    // The && skips finish when writeRows already failed; either failure is enough.
    const bool wrote = writer.writeRows(img, 400) && writer.finish();
    EXPECT_FALSE(wrote);
    EXPECT_FALSE(writer.errorString().isEmpty());
}

} // namespace
} // namespace vantorel::imaging
