#include "imaging/photo_reader.h"

#include "imaging/image_func.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <libheif/heif.h>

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

} // namespace

struct PhotoReader::State {
    QString path;
    QByteArray bytes;
    bool fromMemory = false;
    bool heif = false;
    QString error;
    QSize minimum;
    QSize scaled;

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
        heif_decoding_options* options = heif_decoding_options_alloc();
        // Rotation and mirroring (irot, imir) stay applied: they are the photo's orientation.
        options->ignore_transformations = 0;
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        const heif_error e = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGBA, options);
        heif_decoding_options_free(options);
        std::unique_ptr<heif_image, HeifImageFree> image(decoded);
        if (e.code != heif_error_Ok || !image) {
            error = QStringLiteral("damaged or unsupported HEIF/AVIF picture (%1)")
                        .arg(QString::fromUtf8(e.message));
            return {};
        }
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
        // A file whose coded picture is not the size its header declares is damaged; the
        // callers size their work by the header.
        if (iw != w || ih != h) {
            error = QStringLiteral("damaged HEIF/AVIF file: its picture is %1 x %2 pixels, its "
                                   "header says %3 x %4")
                        .arg(iw)
                        .arg(ih)
                        .arg(w)
                        .arg(h);
            return {};
        }
        const QImage::Format format = heif_image_handle_is_premultiplied_alpha(handle)
                                          ? QImage::Format_RGBA8888_Premultiplied
                                          : QImage::Format_RGBA8888;
        // The decoder's pixels seen in place: a smaller picture is scaled straight from
        // them, so a 48-megapixel photo is never held twice.
        const QImage decodedView(plane, iw, ih, stride, format);
        QSize target;
        if (scaled.isValid() && !scaled.isEmpty()) {
            target = scaled;
        } else if (minimum.isValid() && !minimum.isEmpty()) {
            // Twice the minimum, so the tile's own scaling still has pixels to average.
            const double k = std::min(1.0, 2.0 * std::max(double(minimum.width()) / iw,
                                                          double(minimum.height()) / ih));
            if (k < 0.5)
                target = QSize(std::max(minimum.width(), int(std::lround(iw * k))),
                               std::max(minimum.height(), int(std::lround(ih * k))));
        }
        QImage out = target.isValid() && target != decodedView.size()
                         ? decodedView.scaled(target, Qt::IgnoreAspectRatio,
                                              Qt::SmoothTransformation)
                         : decodedView.copy();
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
        QImage picture = reader.read();
        if (picture.isNull()) error = reader.errorString();
        return picture;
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

QImage readPhoto(const QString& path, QString* error) {
    PhotoReader reader(path);
    QImage picture = reader.read();
    if (picture.isNull() && error) *error = reader.errorString();
    return picture;
}

} // namespace vantorel::imaging
