/*
 * Helpers the tests share: a self-removing scratch folder, whole-file reads and writes that report
 * trouble through gtest, synthetic pictures, HEIC/AVIF encoding through libheif, and pixel
 * comparisons. encodeHeif turns the picture into RGB888 and builds a libheif image, either as
 * interleaved RGB or as limited-range BT.709 4:2:0 planes. It then encodes that image, with an
 * optional thumbnail, and streams the file into a QByteArray through the appendTo writer callback.
 * compareImages and meanDifference first convert both pictures to ARGB32, so inputs of any format
 * are compared channel by channel.
 */
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <libheif/heif.h>

namespace vantorel::test {

// QTemporaryDir replaces XXXXXX with unique characters and removes the folder when the object is
// destroyed.
ScratchDir::ScratchDir() : m_dir(QDir::tempPath() + QStringLiteral("/vantorel-test-XXXXXX")) {}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A failed open returns empty bytes, which cannot be told apart from an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure too. ADD_FAILURE marks the test failed but lets it
    // continue.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
}

namespace {

// libheif writer callback: userdata is the QByteArray handed to heif_context_write, and each chunk
// is appended to it. It always reports success.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

namespace {

// picture as BT.709 YCbCr 4:2:0 of limited range, with an nclx profile saying so.
heif_image* limited709Image(const QImage& rgb) {
    // Chroma planes are half size, rounded up: w = 5 gives cw = 3, so an odd last column still has
    // a chroma sample.
    const int w = rgb.width(), h = rgb.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    heif_image* image = nullptr;
    if (heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &image).code !=
        heif_error_Ok)
        return nullptr;
    heif_image_add_plane(image, heif_channel_Y, w, h, 8);
    heif_image_add_plane(image, heif_channel_Cb, cw, ch, 8);
    heif_image_add_plane(image, heif_channel_Cr, cw, ch, 8);
    int sy = 0, sb = 0, sr = 0;
    uint8_t* py = heif_image_get_plane(image, heif_channel_Y, &sy);
    uint8_t* pb = heif_image_get_plane(image, heif_channel_Cb, &sb);
    uint8_t* pr = heif_image_get_plane(image, heif_channel_Cr, &sr);
    // BT.709 luma weights; green gets 1 - kr - kb = 0.7152.
    const double kr = 0.2126, kb = 0.0722;
    // Rounds and clamps, so results of the scaling below that fall outside 0..255 cannot wrap
    // around.
    const auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = rgb.pixel(x, y);
            const double r = qRed(c) / 255.0, g = qGreen(c) / 255.0, b = qBlue(c) / 255.0;
            const double luma = kr * r + (1 - kr - kb) * g + kb * b;
            // Limited range maps luma 0..1 onto 16..235: white gives 16 + 219 = 235.
            py[y * sy + x] = byte(16 + 219 * luma);
            // Chroma is taken from the top-left pixel of each 2x2 block, not averaged. (b - luma)
            // / (2(1 - kb)) lies within ±0.5, so times 224 it spans 128 ± 112.
            if (x % 2 == 0 && y % 2 == 0) {
                pb[(y / 2) * sb + x / 2] = byte(128 + 224 * (b - luma) / (2 * (1 - kb)));
                pr[(y / 2) * sr + x / 2] = byte(128 + 224 * (r - luma) / (2 * (1 - kr)));
            }
        }
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    // In ITU-T H.273 codes, matrix and primaries 1 are BT.709, and transfer 13 is the sRGB curve.
    heif_nclx_color_profile_set_matrix_coefficients(nclx, 1);
    heif_nclx_color_profile_set_color_primaries(nclx, 1);
    heif_nclx_color_profile_set_transfer_characteristics(nclx, 13);
    // A flag of 0 declares limited range, matching the 16..235 coding above.
    nclx->full_range_flag = 0;
    heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
    return image;
}

heif_image* rgbImage(const QImage& rgb) {
    heif_image* image = nullptr;
    if (heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &image)
            .code != heif_error_Ok)
        return nullptr;
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rgb.width() * 3, plane + y * stride);
    return image;
}

} // namespace

QByteArray encodeHeif(const QImage& picture, bool avif, int orientation, int thumbnailBox,
                      bool limitedRange709) {
    // RGB888 gives both image builders 3-byte pixels with no alpha.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    QByteArray out;
    // Turns any libheif error into a test failure and returns whether the call succeeded, so later
    // steps can be skipped.
    const auto check = [&](heif_error e) {
        if (e.code != heif_error_Ok) ADD_FAILURE() << "libheif: " << e.message;
        return e.code == heif_error_Ok;
    };
    heif_image* image = limitedRange709 ? limited709Image(rgb) : rgbImage(rgb);
    if (!image) ADD_FAILURE() << "libheif: cannot make the picture to encode";
    if (image && check(heif_context_get_encoder_for_format(
                     ctx, avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder))) {
        // Quality 95 keeps the decoded result close to the source for the comparison helpers.
        heif_encoder_set_lossy_quality(encoder, 95);
        options->image_orientation = heif_orientation(orientation);
        heif_image_handle* handle = nullptr;
        if (check(heif_context_encode_image(ctx, image, encoder, options, &handle))) {
            // A thumbnail failure is reported, but the main picture is still written.
            if (thumbnailBox > 0)
                check(heif_context_encode_thumbnail(ctx, image, handle, encoder, options,
                                                    thumbnailBox, nullptr));
            // The handle is only needed to attach the thumbnail, so it is released before the file
            // is written.
            heif_image_handle_release(handle);
            // &out is passed as userdata, so appendTo collects the whole file in out.
            heif_writer writer{1, appendTo};
            check(heif_context_write(ctx, &writer, &out));
        }
    }
    // Cleanup runs on every path; image and encoder may still be null here.
    heif_encoding_options_free(options);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return out;
}

QImage solidImage(int w, int h, unsigned rgb) {
    QImage img(w, h, QImage::Format_ARGB32);
    // The alpha is forced to 0xFF whatever the top byte of rgb holds.
    img.fill(0xFF000000u | rgb);
    return img;
}

QImage gradientImage(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1),
                           (x + y) * 255 / std::max(1, w + h - 2));
    }
    return img;
}

int compareImages(const QImage& actual, const QImage& expected, int tolerance,
                  const QString& name) {
    // Differing sizes return INT_MAX, which exceeds any tolerance, and write no files.
    if (actual.size() != expected.size()) return INT_MAX;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    QImage diff(a.size(), QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* le = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        auto* ld = reinterpret_cast<QRgb*>(diff.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = std::abs(qRed(la[x]) - qRed(le[x]));
            const int dg = std::abs(qGreen(la[x]) - qGreen(le[x]));
            const int db = std::abs(qBlue(la[x]) - qBlue(le[x]));
            const int da = std::abs(qAlpha(la[x]) - qAlpha(le[x]));
            worst = std::max({worst, dr, dg, db, da});
            // The difference picture is amplified eightfold and capped, so a difference of 4 shows
            // as 32; alpha differences count toward worst but are not drawn.
            ld[x] = qRgb(std::min(255, dr * 8), std::min(255, dg * 8), std::min(255, db * 8));
        }
    }
    if (worst > tolerance) {
        // The files land in the current working directory, prefixed by name.
        const QString base = QDir::currentPath() + QLatin1Char('/') + name;
        a.save(base + QStringLiteral("-actual.png"));
        e.save(base + QStringLiteral("-expected.png"));
        diff.save(base + QStringLiteral("-diff.png"));
    }
    return worst;
}

double meanDifference(const QImage& actual, const QImage& expected, int block) {
    // The 1e9 sentinel covers differing sizes, a null picture and block < 1.
    if (actual.size() != expected.size() || actual.isNull() || block < 1) return 1e9;
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    int blocks = 0;
    for (int y = 0; y < a.height(); y += block)
        for (int x = 0; x < a.width(); x += block) {
            // Signed sums let differences of opposite sign within a block cancel before the
            // absolute value is taken.
            int d[3] = {0, 0, 0};
            for (int v = y; v < std::min(y + block, a.height()); ++v) {
                const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(v));
                const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(v));
                for (int u = x; u < std::min(x + block, a.width()); ++u) {
                    d[0] += qRed(p[u]) - qRed(q[u]);
                    d[1] += qGreen(p[u]) - qGreen(q[u]);
                    d[2] += qBlue(p[u]) - qBlue(q[u]);
                }
            }
            // n counts the pixels a block really has; edge blocks are smaller, e.g. width 10 with
            // block 4 leaves last blocks 2 wide.
            const int n =
                (std::min(y + block, a.height()) - y) * (std::min(x + block, a.width()) - x);
            // Each block contributes its mean absolute channel difference. Blocks are then
            // averaged equally, whatever their size.
            sum += double(std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2])) / (3.0 * n);
            ++blocks;
        }
    return sum / blocks;
}

} // namespace vantorel::test
