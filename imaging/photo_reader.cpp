#include "imaging/photo_reader.h"

#include "imaging/image_func.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include <libheif/heif.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vantorel::imaging {

const QStringList& photoSuffixes() {
    static const QStringList kSuffixes = {
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("bmp"),  QStringLiteral("tif"),  QStringLiteral("tiff"),
        QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("avif")};
    return kSuffixes;
}

bool hasPhotoSuffix(const QString& name) {
    return photoSuffixes().contains(QFileInfo(name).suffix().toLower());
}

QString photoNamePatterns(const QString& separator) {
    QStringList patterns;
    for (const QString& s : photoSuffixes())
        patterns << QStringLiteral("*.") + s;
    return patterns.join(separator);
}

QString photoSuffixList() {
    QStringList dotted;
    for (const QString& s : photoSuffixes())
        dotted << QLatin1Char('.') + s;
    const QString last = dotted.takeLast();
    return dotted.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

bool looksLikeHeif(const QByteArray& head) {
    if (head.size() < 12) return false;
    const heif_filetype_result r =
        heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size()));
    return r == heif_filetype_yes_supported || r == heif_filetype_yes_unsupported;
}

namespace {

// libheif counts its users; the program keeps it for the whole run.
void initHeif() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

struct HeifContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleFree>;

// The side of the square picture the allocation limit holds in RGBA (16384 for 1 GB).
const int kHeifSideLimit = int(std::sqrt(double(kImageAllocationLimitMB) * 1024 * 1024 / 4));

bool fitsAllocationLimit(qint64 width, qint64 height) {
    return width * height * 4 <= qint64(kImageAllocationLimitMB) * 1024 * 1024;
}

QString tooLarge(qint64 width, qint64 height) {
    return QStringLiteral("the picture is %1 x %2 pixels, too large to decode (at most %3 MB)")
        .arg(width)
        .arg(height)
        .arg(kImageAllocationLimitMB);
}

// What a whole HEIF decode holds at its peak per pixel: the decoder's picture, libheif's
// copy and, for RGBA, the converted picture (measured on a 48-megapixel HEIC: 4.6 and 7.0).
constexpr double kHeifPlanarBytesPerPixel = 4.6;
constexpr double kHeifRgbaBytesPerPixel = 7.0;

qint64 decodeBytes(qint64 width, qint64 height, double perPixel) {
    return qint64(double(width) * double(height) * perPixel);
}

// The largest even n that leaves a w x h picture at least target large when every n x n
// block becomes one pixel; 1 when not even halving keeps the target.
int evenReduction(qint64 w, qint64 h, QSize target) {
    if (!target.isValid() || target.isEmpty()) return 1;
    const qint64 n = std::min(w / target.width(), h / target.height());
    return n >= 2 ? int(n & ~qint64(1)) : 1;
}

struct YCbCrMatrix {
    double kr = 0.299, kb = 0.114;
};

// The luma weights of a matrix the reduction converts itself; none for the rest
// (identity, YCgCo, chromaticity-derived), which libheif converts.
std::optional<YCbCrMatrix> matrixOf(heif_matrix_coefficients m) {
    switch (m) {
    case heif_matrix_coefficients_ITU_R_BT_709_5: return YCbCrMatrix{0.2126, 0.0722};
    case heif_matrix_coefficients_US_FCC_T47: return YCbCrMatrix{0.30, 0.11};
    case heif_matrix_coefficients_unspecified:
    case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
    case heif_matrix_coefficients_ITU_R_BT_601_6: return YCbCrMatrix{0.299, 0.114};
    case heif_matrix_coefficients_SMPTE_240M: return YCbCrMatrix{0.212, 0.087};
    case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
    case heif_matrix_coefficients_ITU_R_BT_2020_2_constant_luminance:
        return YCbCrMatrix{0.2627, 0.0593};
    default: return std::nullopt;
    }
}

struct Plane {
    const uint8_t* data = nullptr;
    int stride = 0, width = 0, height = 0;
};

// Sums over the blocks of one output row, rows [y0, y1): luma, and for every luma pixel
// the chroma sample it takes, as an upsampling to full size would; three per block.
template <typename Sample>
void sumBlockRow(const Plane& luma, const Plane& cb, const Plane& cr, int shiftX, int shiftY,
                 int n, int y0, int y1, std::vector<uint64_t>& sums) {
    const auto lineOf = [](const Plane& p, int row) {
        return reinterpret_cast<const Sample*>(p.data + qsizetype(row) * p.stride);
    };
    const bool mono = !cb.data;
    std::fill(sums.begin(), sums.end(), 0);
    for (int row = y0; row < y1; ++row) {
        const Sample* ly = lineOf(luma, row);
        const Sample* lb = mono ? nullptr : lineOf(cb, row >> shiftY);
        const Sample* lr = mono ? nullptr : lineOf(cr, row >> shiftY);
        std::size_t block = 0;
        for (int x0 = 0; x0 < luma.width; x0 += n, block += 3) {
            const int x1 = std::min(luma.width, x0 + n);
            uint64_t sy = 0, sb = 0, sr = 0;
            for (int x = x0; x < x1; ++x)
                sy += ly[x];
            if (!mono)
                for (int x = x0; x < x1; ++x) {
                    sb += lb[x >> shiftX];
                    sr += lr[x >> shiftX];
                }
            sums[block] += sy;
            sums[block + 1] += sb;
            sums[block + 2] += sr;
        }
    }
}

// True when the file describes its colours as libheif's default for YCbCr (BT.601, full
// range) or not at all. Asked for YCbCr, libheif hands out planes in that default, but for
// a file that describes other colours it may convert them or not depending on the layout
// and its version, and attaches no description either way: such a file is left to
// libheif's own conversion to RGB.
bool describesDefaultColours(heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return true;
    const heif_matrix_coefficients m = nclx->matrix_coefficients;
    const bool standard = nclx->full_range_flag != 0 &&
                          (m == heif_matrix_coefficients_ITU_R_BT_601_6 ||
                           m == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G ||
                           m == heif_matrix_coefficients_unspecified);
    heif_nclx_color_profile_free(nclx);
    return standard;
}

} // namespace

// The conversion is linear, so averaging before it gives what averaging the converted
// picture would, without a full-size RGBA copy.
QImage reduceHeifPlanes(const heif_image* image, int n) {
    if (!image || n < 1) return {};
    const heif_chroma chroma = heif_image_get_chroma_format(image);
    const bool mono = chroma == heif_chroma_monochrome;
    if (heif_image_get_colorspace(image) != (mono ? heif_colorspace_monochrome
                                                  : heif_colorspace_YCbCr))
        return {};
    int subX = 1, subY = 1;
    if (chroma == heif_chroma_420) subX = subY = 2;
    else if (chroma == heif_chroma_422) subX = 2;
    else if (chroma != heif_chroma_444 && !mono) return {};
    const int bits = heif_image_get_bits_per_pixel_range(image, heif_channel_Y);
    if (bits < 8 || bits > 16) return {};
    const auto planeOf = [&](heif_channel c) {
        Plane p;
        p.data = heif_image_get_plane_readonly(image, c, &p.stride);
        p.width = heif_image_get_width(image, c);
        p.height = heif_image_get_height(image, c);
        return p;
    };
    const Plane y = planeOf(heif_channel_Y);
    Plane cb, cr;
    if (!mono) {
        cb = planeOf(heif_channel_Cb);
        cr = planeOf(heif_channel_Cr);
        if (heif_image_get_bits_per_pixel_range(image, heif_channel_Cb) != bits ||
            heif_image_get_bits_per_pixel_range(image, heif_channel_Cr) != bits)
            return {};
    }
    const int w = y.width, h = y.height;
    const int cw = (w + subX - 1) / subX, ch = (h + subY - 1) / subY;
    if (!y.data || w <= 0 || h <= 0 ||
        (!mono && (!cb.data || !cr.data || cb.width != cw || cb.height != ch ||
                   cr.width != cw || cr.height != ch)))
        return {};

    heif_color_profile_nclx* nclx = nullptr;
    if (heif_image_get_nclx_color_profile(image, &nclx).code != heif_error_Ok) nclx = nullptr;
    const heif_matrix_coefficients coefficients =
        nclx ? nclx->matrix_coefficients : heif_matrix_coefficients_ITU_R_BT_601_6;
    const bool fullRange = nclx ? nclx->full_range_flag != 0 : true;
    heif_nclx_color_profile_free(nclx);
    const std::optional<YCbCrMatrix> matrix = matrixOf(coefficients);
    if (!matrix && !mono) return {};

    const int outW = (w + n - 1) / n, outH = (h + n - 1) / n;
    QImage out(outW, outH, QImage::Format_ARGB32);
    if (out.isNull()) return {};
    std::vector<uint64_t> sums(static_cast<std::size_t>(outW) * 3);

    const double maxValue = double((1 << bits) - 1);
    const double unit = double(1 << (bits - 8));
    const double yOffset = fullRange ? 0.0 : 16.0 * unit;
    const double yRange = fullRange ? maxValue : 219.0 * unit;
    const double cOffset = double(1 << (bits - 1));
    const double cRange = fullRange ? maxValue : 224.0 * unit;
    const double kr = matrix ? matrix->kr : 0.299, kb = matrix ? matrix->kb : 0.114;
    const auto to8 = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };

    for (int oy = 0; oy < outH; ++oy) {
        const int y0 = oy * n, y1 = std::min(h, y0 + n);
        (bits > 8 ? sumBlockRow<uint16_t> : sumBlockRow<uint8_t>)(y, cb, cr, subX / 2, subY / 2,
                                                                  n, y0, y1, sums);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const std::size_t at = std::size_t(ox) * 3;
            const double pixels = double(std::min(w, (ox + 1) * n) - ox * n) * (y1 - y0);
            const double luma = (double(sums[at]) / pixels - yOffset) / yRange;
            if (mono) {
                const int g = to8(luma);
                line[ox] = qRgb(g, g, g);
                continue;
            }
            const double b = (double(sums[at + 1]) / pixels - cOffset) / cRange;
            const double r = (double(sums[at + 2]) / pixels - cOffset) / cRange;
            const double red = luma + 2.0 * (1.0 - kr) * r;
            const double blue = luma + 2.0 * (1.0 - kb) * b;
            const double green = (luma - kr * red - kb * blue) / (1.0 - kr - kb);
            line[ox] = qRgb(to8(red), to8(green), to8(blue));
        }
    }
    return out;
}

// A decode this large hands its memory back to the system when it ends.
constexpr qint64 kTrimAfterBytes = 32LL * 1024 * 1024;

struct DecodeBudget::State {
    std::mutex mutex;
    std::condition_variable changed;
    qint64 budget = 0;
    qint64 inFlight = 0;
    int holders = 0;
    // Decodes are let in in the order they asked, so that a large one waiting for the
    // budget to empty is not passed by small ones again and again.
    quint64 nextTicket = 0;
    quint64 nextAdmitted = 0;
};

DecodeBudget::DecodeBudget(qint64 bytes) : m(std::make_unique<State>()) {
    m->budget = bytes;
}

DecodeBudget::~DecodeBudget() = default;

DecodeBudget& DecodeBudget::shared() {
    static DecodeBudget budget(200LL * 1024 * 1024);
    return budget;
}

DecodeBudget::Lease::Lease(DecodeBudget& budget, qint64 bytes) : m_budget(budget), m_bytes(bytes) {
    State& s = *budget.m;
    std::unique_lock lock(s.mutex);
    const quint64 ticket = s.nextTicket++;
    s.changed.wait(lock, [&] {
        return ticket == s.nextAdmitted && (s.holders == 0 || s.inFlight + bytes <= s.budget);
    });
    s.inFlight += bytes;
    ++s.holders;
    ++s.nextAdmitted;
    lock.unlock();
    s.changed.notify_all(); // the next in line may fit beside this one
}

DecodeBudget::Lease::~Lease() {
#ifdef __GLIBC__
    // The decoders' buffers below glibc's threshold for mapping blocks go back to the heap
    // of the thread whose decode made them, where another thread's decode cannot use them
    // (four 48-megapixel HEIC photos: 290 MB at peak without this, 274 MB with it).
    if (m_bytes >= kTrimAfterBytes) malloc_trim(0);
#endif
    State& s = *m_budget.m;
    {
        std::lock_guard lock(s.mutex);
        s.inFlight -= m_bytes;
        --s.holders;
    }
    s.changed.notify_all();
}

struct PhotoReader::State {
    QString path;
    QByteArray bytes;
    bool fromMemory = false;
    bool heif = false;
    QString error;
    QSize minimum;
    QSize scaled;
    bool reducedFromPlanes = false;

    // Qt's plugins
    QBuffer buffer;
    std::unique_ptr<QImageReader> qt;

    // libheif
    std::unique_ptr<heif_context, HeifContextFree> context;
    HeifHandle primary;
    bool heifOpened = false;

    bool openHeif() {
        if (heifOpened) return bool(primary);
        heifOpened = true;
        initHeif();
        context.reset(heif_context_alloc());
        if (!context) {
            error = QStringLiteral("not enough memory to read it");
            return false;
        }
        // A grid's own description can declare a size far beyond its handle's (a few bytes
        // asked libheif for 5 GB): libheif refuses sides past the allocation limit's square.
        heif_context_set_maximum_image_size_limit(context.get(), kHeifSideLimit);
        const heif_error e =
            fromMemory ? heif_context_read_from_memory_without_copy(
                             context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr)
                       : heif_context_read_from_file(context.get(),
                                                     QFile::encodeName(path).constData(), nullptr);
        if (e.code != heif_error_Ok) {
            error = QStringLiteral("damaged or unsupported HEIF/AVIF file (%1)")
                        .arg(QString::fromUtf8(e.message));
            return false;
        }
        heif_image_handle* h = nullptr;
        const heif_error p = heif_context_get_primary_image_handle(context.get(), &h);
        if (p.code != heif_error_Ok || !h) {
            error = QStringLiteral("damaged HEIF/AVIF file: it has no picture (%1)")
                        .arg(QString::fromUtf8(p.message));
            return false;
        }
        primary.reset(h);
        return true;
    }

    // The smallest stored thumbnail at least minimum large with the picture's own shape;
    // the picture itself when there is none.
    HeifHandle chooseHeifPicture() {
        heif_image_handle* main = primary.get();
        HeifHandle best;
        if (!minimum.isValid() || minimum.isEmpty()) return best;
        const qint64 W = heif_image_handle_get_width(main);
        const qint64 H = heif_image_handle_get_height(main);
        const int n = heif_image_handle_get_number_of_thumbnails(main);
        if (n <= 0 || W <= 0 || H <= 0) return best;
        std::vector<heif_item_id> ids(static_cast<std::size_t>(n));
        const int listed = heif_image_handle_get_list_of_thumbnail_IDs(main, ids.data(), n);
        for (int k = 0; k < listed; ++k) {
            heif_image_handle* t = nullptr;
            if (heif_image_handle_get_thumbnail(main, ids[std::size_t(k)], &t).code !=
                    heif_error_Ok ||
                !t)
                continue;
            HeifHandle thumb(t);
            const qint64 w = heif_image_handle_get_width(t);
            const qint64 h = heif_image_handle_get_height(t);
            // A thumbnail of another shape (padded, cut) would move the tile's cut; encoders
            // round a thumbnail's sides to even numbers, which moves it by a pixel.
            const bool sameShape = std::abs(w * H - h * W) <= 2 * std::max(W, H);
            if (w < minimum.width() || h < minimum.height() || !sameShape) continue;
            if (!best || w * h < qint64(heif_image_handle_get_width(best.get())) *
                                     heif_image_handle_get_height(best.get()))
                best = std::move(thumb);
        }
        return best;
    }

    // The size a reduced decode is scaled to (invalid for the whole picture): the size
    // asked for, or twice the minimum so the tile's own scaling still has pixels to average.
    QSize reducedTarget(qint64 w, qint64 h) const {
        if (scaled.isValid() && !scaled.isEmpty()) return scaled;
        if (!minimum.isValid() || minimum.isEmpty()) return {};
        const double k = std::min(1.0, 2.0 * std::max(double(minimum.width()) / w,
                                                      double(minimum.height()) / h));
        if (k >= 0.5) return {};
        return QSize(std::max(minimum.width(), int(std::lround(w * k))),
                     std::max(minimum.height(), int(std::lround(h * k))));
    }

    // picture at target (invalid: as it is); null, with the error, when memory runs out.
    QImage scaledTo(QImage picture, QSize target) {
        if (!target.isValid() || target == picture.size()) return picture;
        QImage out = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (out.isNull())
            error = QStringLiteral("not enough memory for a %1 x %2 picture")
                        .arg(target.width())
                        .arg(target.height());
        return out;
    }

    std::unique_ptr<heif_image, HeifImageFree> decodeHeif(heif_image_handle* handle,
                                                          heif_colorspace colorspace,
                                                          heif_chroma chroma) {
        heif_decoding_options* options = heif_decoding_options_alloc();
        // Rotation and mirroring (irot, imir) stay applied: they are the photo's orientation.
        options->ignore_transformations = 0;
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        const heif_error e = heif_decode_image(handle, &decoded, colorspace, chroma, options);
        heif_decoding_options_free(options);
        std::unique_ptr<heif_image, HeifImageFree> image(decoded);
        if (e.code != heif_error_Ok || !image) {
            error = QStringLiteral("damaged or unsupported HEIF/AVIF picture (%1)")
                        .arg(QString::fromUtf8(e.message));
            image.reset();
        }
        return image;
    }

    // The picture reduced straight from the decoder's planes, without a full-size RGBA
    // picture; null when that cannot be (error set when the decode itself failed).
    QImage readHeifReduced(heif_image_handle* handle, qint64 w, qint64 h, int n) {
        // 4:2:0 whatever the file holds: blocks of at least 2 x 2 pixels are averaged anyway.
        const auto image = decodeHeif(handle, heif_colorspace_YCbCr, heif_chroma_420);
        if (!image) return {};
        const int iw = heif_image_get_width(image.get(), heif_channel_Y);
        const int ih = heif_image_get_height(image.get(), heif_channel_Y);
        if (iw > 0 && ih > 0 && (iw != w || ih != h)) {
            error = headerMismatch(iw, ih, w, h);
            return {};
        }
        return reduceHeifPlanes(image.get(), n);
    }

    static QString headerMismatch(qint64 iw, qint64 ih, qint64 w, qint64 h) {
        // The callers size their work by the header.
        return QStringLiteral("damaged HEIF/AVIF file: its picture is %1 x %2 pixels, its "
                              "header says %3 x %4")
            .arg(iw)
            .arg(ih)
            .arg(w)
            .arg(h);
    }

    QImage readHeif() {
        if (!openHeif()) return {};
        HeifHandle thumb = chooseHeifPicture();
        heif_image_handle* handle = thumb ? thumb.get() : primary.get();
        const qint64 w = heif_image_handle_get_width(handle);
        const qint64 h = heif_image_handle_get_height(handle);
        if (w <= 0 || h <= 0) {
            error = QStringLiteral("damaged HEIF/AVIF file: the picture has no size");
            return {};
        }
        if (!fitsAllocationLimit(w, h)) {
            error = tooLarge(w, h);
            return {};
        }
        const QSize target = reducedTarget(w, h);
        const int n = evenReduction(w, h, target);
        if (n >= 2 && !heif_image_handle_has_alpha_channel(handle) &&
            describesDefaultColours(handle)) {
            DecodeBudget::Lease lease(DecodeBudget::shared(),
                                      decodeBytes(w, h, kHeifPlanarBytesPerPixel));
            QImage reduced = readHeifReduced(handle, w, h, n);
            if (!reduced.isNull()) {
                reducedFromPlanes = true;
                return scaledTo(std::move(reduced), target);
            }
            // libheif's own conversion may still manage what the planes did not; a damaged
            // file fails there again with its reason.
            error.clear();
        }
        DecodeBudget::Lease lease(DecodeBudget::shared(), decodeBytes(w, h, kHeifRgbaBytesPerPixel));
        const auto image = decodeHeif(handle, heif_colorspace_RGB, heif_chroma_interleaved_RGBA);
        if (!image) return {};
        int stride = 0;
        const uint8_t* plane =
            heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int iw = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int ih = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || iw <= 0 || ih <= 0 || stride < iw * 4 ||
            heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
            error = QStringLiteral("damaged HEIF/AVIF picture: the decoder gave no pixels");
            return {};
        }
        if (iw != w || ih != h) {
            error = headerMismatch(iw, ih, w, h);
            return {};
        }
        const QImage::Format format = heif_image_handle_is_premultiplied_alpha(handle)
                                          ? QImage::Format_RGBA8888_Premultiplied
                                          : QImage::Format_RGBA8888;
        // The decoder's pixels seen in place: a smaller picture is scaled straight from
        // them, so a 48-megapixel photo is never held twice.
        const QImage decodedView(plane, iw, ih, stride, format);
        if (target.isValid() && target != decodedView.size()) return scaledTo(decodedView, target);
        QImage out = decodedView.copy();
        if (out.isNull())
            error = QStringLiteral("not enough memory for a %1 x %2 picture").arg(iw).arg(ih);
        return out;
    }

    QImageReader& qtReader() {
        if (!qt) {
            if (fromMemory) {
                buffer.setData(bytes);
                buffer.open(QIODevice::ReadOnly);
                qt = std::make_unique<QImageReader>(&buffer);
            } else {
                qt = std::make_unique<QImageReader>(path);
            }
            qt->setAutoTransform(true);
        }
        return *qt;
    }

    bool qtTurned() {
        return qtReader().transformation() & QImageIOHandler::TransformationRotate90;
    }

    QImage readQt() {
        QImageReader& reader = qtReader();
        const QSize raw = reader.size();
        const bool turned = raw.isValid() && qtTurned();
        if (scaled.isValid() && !scaled.isEmpty()) {
            reader.setScaledSize(turned ? scaled.transposed() : scaled);
        } else if (minimum.isValid() && !minimum.isEmpty() && raw.isValid() && !raw.isEmpty() &&
                   reader.supportsOption(QImageIOHandler::ScaledSize)) {
            const int w = turned ? raw.height() : raw.width();
            const int h = turned ? raw.width() : raw.height();
            const double room =
                std::min(double(w) / minimum.width(), double(h) / minimum.height());
            int n = 8;
            while (n > 1 && n > room)
                n /= 2;
            if (n > 1) {
                // Exactly libjpeg's own 1/n output size, so no second scaling step runs.
                reader.setScaledSize(QSize((raw.width() + n - 1) / n, (raw.height() + n - 1) / n));
                reader.setQuality(100);
            }
        }
        const bool readerScales = reader.scaledSize().isValid();
        // libjpeg's reduced decode counts at its reduced size; the other plugins count
        // the whole picture, which most of them decode before scaling.
        const QSize decoded = readerScales && reader.format() == "jpeg" ? reader.scaledSize() : raw;
        DecodeBudget::Lease lease(DecodeBudget::shared(),
                                  decoded.isValid() ? qint64(decoded.width()) * decoded.height() * 4
                                                    : 0);
        QImage picture = reader.read();
        if (picture.isNull()) {
            error = reader.errorString();
            return picture;
        }
        // A picture decoded whole for a tile is reduced while it holds its share of the
        // budget, as a HEIF one is.
        if (readerScales) return picture;
        const QSize target = reducedTarget(picture.width(), picture.height());
        return scaledTo(std::move(picture), target);
    }
};

PhotoReader::PhotoReader(const QString& path) : m(std::make_unique<State>()) {
    m->path = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) m->heif = looksLikeHeif(file.read(64));
}

PhotoReader::PhotoReader(const QByteArray& bytes) : m(std::make_unique<State>()) {
    m->bytes = bytes;
    m->fromMemory = true;
    m->heif = looksLikeHeif(bytes.left(64));
}

PhotoReader::~PhotoReader() = default;

QSize PhotoReader::size() {
    if (m->heif) {
        if (!m->openHeif()) return {};
        return QSize(heif_image_handle_get_width(m->primary.get()),
                     heif_image_handle_get_height(m->primary.get()));
    }
    const QSize raw = m->qtReader().size();
    if (!raw.isValid()) {
        m->error = m->qtReader().errorString();
        return {};
    }
    return m->qtTurned() ? raw.transposed() : raw;
}

void PhotoReader::setMinimumSize(QSize atLeast) {
    m->minimum = atLeast;
}

void PhotoReader::setScaledSize(QSize size) {
    m->scaled = size;
}

QImage PhotoReader::read() {
    QImage picture = m->heif ? m->readHeif() : m->readQt();
    if (picture.isNull()) {
        if (m->error.isEmpty()) m->error = QStringLiteral("it is not a picture it can read");
        return {};
    }
    // In place: callers then work on this very buffer instead of a converted copy.
    picture.convertTo(QImage::Format_ARGB32);
    if (picture.isNull()) m->error = QStringLiteral("not enough memory to convert the picture");
    return picture;
}

QString PhotoReader::errorString() const {
    return m->error;
}

bool PhotoReader::isHeif() const {
    return m->heif;
}

bool PhotoReader::reducedFromPlanes() const {
    return m->reducedFromPlanes;
}

QImage readPhoto(const QString& path, QString* error) {
    PhotoReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull() && error) *error = reader.errorString();
    return picture;
}

} // namespace vantorel::imaging
