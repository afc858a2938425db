/*
 * Streams pictures to a device band by band. create() picks a writer for JPEG, PNG or TIFF and
 * returns none for BMP; the caller feeds rows top to bottom through writeRows and ends with
 * finish. The first error sticks, so later calls return false and errorString explains it. The PNG
 * writer drives libpng one row at a time with setjmp-guarded calls, and the JPEG writer hands rows
 * to JpegStreamWriter. The TIFF writer gathers rows into strips that worker threads deflate while
 * the calling thread writes finished strips raw, in index order. The free functions map file
 * suffixes to formats and refuse sizes a format cannot hold.
 */
#include "imaging/picture_stream.h"

#include "imaging/jpeg_stream.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

namespace vantorel::imaging {

namespace {

constexpr int kJpegMaxSide = 65500;
constexpr int kBmpMaxSide = 32767;
constexpr int kLargeMaxSide = 1000000;

// Falls back to 96 for NaN, infinite, zero, negative or above-100000 values, so the 0 of
// Options::ppi means 96; every writer passes its ppi through here before turning it into dots per
// metre or per inch.
double usablePpi(double ppi) {
    return std::isfinite(ppi) && ppi > 0 && ppi <= 100000 ? ppi : 96.0;
}

// Copies row y of an RGB32/ARGB32 band into 8-bit RGB or RGBA samples.
void packRow(const QImage& band, int y, bool alpha, unsigned char* to) {
    // Format_ARGB32 holds unpremultiplied pixels, so samples are copied as stored; an RGB32 band
    // reads alpha 255. to must hold width times 3 or 4 bytes.
    const auto* from = reinterpret_cast<const QRgb*>(band.constScanLine(y));
    const int w = band.width();
    if (alpha) {
        for (int x = 0; x < w; ++x, to += 4) {
            to[0] = static_cast<unsigned char>(qRed(from[x]));
            to[1] = static_cast<unsigned char>(qGreen(from[x]));
            to[2] = static_cast<unsigned char>(qBlue(from[x]));
            to[3] = static_cast<unsigned char>(qAlpha(from[x]));
        }
    } else {
        for (int x = 0; x < w; ++x, to += 3) {
            to[0] = static_cast<unsigned char>(qRed(from[x]));
            to[1] = static_cast<unsigned char>(qGreen(from[x]));
            to[2] = static_cast<unsigned char>(qBlue(from[x]));
        }
    }
}

// A band the writers accept: as wide as the picture, 32-bit, not premultiplied (a
// premultiplied band would store darkened semi-transparent pixels).
QString bandProblem(const QImage& band, int rows, int width, int written, int height) {
    // rows may be 0, which writes nothing, but may not exceed the band's height; written counts
    // rows already taken, so a band that would pass the picture's height is refused before any of
    // its rows is packed.
    if (band.width() != width || rows < 0 || rows > band.height())
        return QStringLiteral("a band does not match the picture's width");
    if (band.format() != QImage::Format_RGB32 && band.format() != QImage::Format_ARGB32)
        return QStringLiteral("a band is not in a 32-bit format");
    if (written + rows > height) return QStringLiteral("more rows than the picture has");
    return {};
}

// ---- JPEG ---------------------------------------------------------------------------

class JpegWriter final : public PictureStreamWriter {
public:
    // m_dpm is declared before m_writer, so it is set first and can be handed to m_writer's
    // construction; 300 ppi gives lround(300 / 0.0254) = 11811 dots per metre, and the default 96
    // gives 3780.
    JpegWriter(QIODevice* device, int width, int height, const Options& o)
        : m_dpm(int(std::lround(usablePpi(o.ppi) / 0.0254))),
          m_writer(device, width, height, o.quality, m_dpm, m_dpm) {}
    // JPEG stores no alpha: it is dropped as the whole-picture save drops it.
    bool writeRows(const QImage& band, int rows) override { return m_writer.writeRows(band, rows); }
    bool finish() override { return m_writer.finish(); }
    QString errorString() const override { return m_writer.errorString(); }

private:
    int m_dpm;
    JpegStreamWriter m_writer;
};

// ---- PNG ----------------------------------------------------------------------------

class PngWriter final : public PictureStreamWriter {
public:
    // Errors during setup (no memory, or a libpng error inside start) land in m_error, which makes
    // every later writeRows and finish return false.
    PngWriter(QIODevice* device, int width, int height, const Options& o)
        : m_device(device), m_width(width), m_height(height), m_alpha(o.alpha),
          m_row(std::size_t(width) * (o.alpha ? 4 : 3)) {
        m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::onError,
                                        &PngWriter::onWarning);
        if (m_png) m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info) {
            m_error = QStringLiteral("not enough memory for the PNG encoder");
            return;
        }
        start(usablePpi(o.ppi));
    }
    ~PngWriter() override { png_destroy_write_struct(&m_png, &m_info); }

    bool writeRows(const QImage& band, int rows) override {
        if (!m_error.isEmpty()) return false;
        if (QString why = bandProblem(band, rows, m_width, m_written, m_height); !why.isEmpty()) {
            m_error = why;
            return false;
        }
        // Each row is packed into the one reusable m_row buffer and handed to libpng at once, so
        // memory stays at one row however tall the picture is; m_written advances only for rows
        // libpng accepted.
        for (int y = 0; y < rows; ++y) {
            packRow(band, y, m_alpha, m_row.data());
            if (!writeRow()) return false;
            ++m_written;
        }
        return true;
    }
    bool finish() override {
        if (!m_error.isEmpty()) return false;
        if (m_written != m_height) {
            m_error = QStringLiteral("the picture was not written to its end");
            return false;
        }
        // A libpng error inside png_write_end longjmps back here, with its reason already in
        // m_error.
        if (setjmp(png_jmpbuf(m_png))) return false;
        png_write_end(m_png, m_info);
        return m_error.isEmpty();
    }
    QString errorString() const override { return m_error; }

private:
    // Keeps the first message, so a device error that onWrite stored before calling png_error
    // survives; then it longjmps to the setjmp of whichever call is running, since libpng needs
    // its error handler not to return.
    static void onError(png_structp png, png_const_charp message) {
        auto* self = static_cast<PngWriter*>(png_get_error_ptr(png));
        if (self->m_error.isEmpty()) self->m_error = QString::fromUtf8(message);
        png_longjmp(png, 1);
    }
    static void onWarning(png_structp, png_const_charp) {}
    // libpng's output goes straight to the device; a short write becomes a libpng error, so the
    // running call unwinds through onError.
    static void onWrite(png_structp png, png_bytep data, png_size_t length) {
        auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
        if (self->m_device->write(reinterpret_cast<const char*>(data), qint64(length)) !=
            qint64(length)) {
            self->m_error = self->m_device->errorString();
            if (self->m_error.isEmpty()) self->m_error = QStringLiteral("write error");
            png_error(png, "write error");
        }
    }
    // The device belongs to the caller; nothing is flushed here.
    static void onFlush(png_structp) {}

    // Plain C state only between setjmp and the libpng calls.
    void start(double ppi) {
        if (setjmp(png_jmpbuf(m_png))) return;
        png_set_write_fn(m_png, this, &PngWriter::onWrite, &PngWriter::onFlush);
        // Lifts libpng's own width and height limits to the most the format's 31-bit fields hold,
        // so pictures up to kLargeMaxSide are accepted.
        png_set_user_limits(m_png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
        png_set_IHDR(m_png, m_info, png_uint_32(m_width), png_uint_32(m_height), 8,
                     m_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // The level Qt's writer uses at quality 50: files barely larger than the default
        // level's, written much faster.
        png_set_compression_level(m_png, 4);
        // pHYs stores pixels per metre: 300 ppi becomes 11811.
        const auto ppm = png_uint_32(std::lround(ppi / 0.0254));
        png_set_pHYs(m_png, m_info, ppm, ppm, PNG_RESOLUTION_METER);
        png_write_info(m_png, m_info);
    }
    // Kept apart from writeRows so that the setjmp frame holds no C++ objects a longjmp would
    // skip.
    bool writeRow() {
        if (setjmp(png_jmpbuf(m_png))) return false;
        png_write_row(m_png, m_row.data());
        return true;
    }

    QIODevice* m_device;
    int m_width, m_height;
    bool m_alpha;
    int m_written = 0;
    std::vector<unsigned char> m_row;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    QString m_error;
};

// ---- TIFF ---------------------------------------------------------------------------

// Strips are deflated on every core (the encoder is the slow part of a poster: 70 s of one
// core for 30000 x 30000 pixels) and written raw in their order; what libtiff itself
// would write is the same (zlib streams of horizontally differenced samples).
class TiffWriter final : public PictureStreamWriter {
public:
    // Opens libtiff over the device through the static callbacks, with error and warning handlers
    // that receive this, then sets the tags, sizes the strips and starts the workers. A failure
    // leaves m_error set or m_tiff null, and writeRows then refuses.
    TiffWriter(QIODevice* device, int width, int height, const Options& o)
        : m_device(device), m_width(width), m_height(height), m_alpha(o.alpha),
          m_samples(o.alpha ? 4 : 3), m_rowBytes(std::size_t(width) * std::size_t(m_samples)) {
        // Classic TIFF holds 4 GB of offsets; deflate rarely shrinks a photo mosaic by
        // half, so BigTIFF once the raw samples pass 2 GB.
        const double raw = double(width) * height * m_samples;
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(opts, &TiffWriter::onError, this);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, &TiffWriter::onWarning, this);
        // Mode "w8" asks for BigTIFF: a 30000 x 30000 RGB poster has 2.7e9 raw bytes and takes it,
        // while 20000 x 20000 RGB (1.2e9) stays classic.
        m_tiff = TIFFClientOpenExt("picture", raw > 2e9 ? "w8" : "w", this, &TiffWriter::onRead,
                                   &TiffWriter::onWrite, &TiffWriter::onSeek, &TiffWriter::onClose,
                                   &TiffWriter::onSize, nullptr, nullptr, opts);
        TIFFOpenOptionsFree(opts);
        if (!m_tiff) {
            if (m_error.isEmpty()) m_error = QStringLiteral("the TIFF encoder could not start");
            return;
        }
        // Strips of about 1 MB: enough work per job, little held per core.
        m_stripRows = int(std::clamp<std::size_t>((std::size_t(1) << 20) / std::max<std::size_t>(m_rowBytes, 1), 1,
                                                  std::size_t(height)));
        const float ppi = float(usablePpi(o.ppi));
        bool ok = TIFFSetField(m_tiff, TIFFTAG_IMAGEWIDTH, uint32_t(width)) &&
                  TIFFSetField(m_tiff, TIFFTAG_IMAGELENGTH, uint32_t(height)) &&
                  TIFFSetField(m_tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8)) &&
                  TIFFSetField(m_tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(m_samples)) &&
                  TIFFSetField(m_tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) &&
                  TIFFSetField(m_tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
                  TIFFSetField(m_tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE)) &&
                  TIFFSetField(m_tiff, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL)) &&
                  TIFFSetField(m_tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(m_stripRows)) &&
                  TIFFSetField(m_tiff, TIFFTAG_XRESOLUTION, ppi) &&
                  TIFFSetField(m_tiff, TIFFTAG_YRESOLUTION, ppi) &&
                  TIFFSetField(m_tiff, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        // The fourth sample is declared unassociated alpha, matching the unpremultiplied samples
        // packRow writes.
        if (ok && o.alpha) {
            const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            ok = TIFFSetField(m_tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
        }
        if (!ok && m_error.isEmpty()) m_error = QStringLiteral("the TIFF encoder refused the picture");
        // Each strip is m_stripRows rows. A 30000-pixel RGB row is 90000 bytes, so 1048576 / 90000
        // gives 11 rows of 990000 bytes; rows wider than 1 MB give one-row strips, and a short
        // picture gives a single strip. The buffer is reserved at that size so packing does not
        // reallocate.
        m_strip.reserve(std::size_t(m_stripRows) * m_rowBytes);
        // Between one and eight workers; a hardware_concurrency of 0 still yields one.
        const int cores = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
        for (int k = 0; k < cores; ++k)
            m_workers.emplace_back([this] { work(); });
    }
    // Workers exit only once no queued strip is left untaken; destroying the writer without finish
    // writes neither the waiting strips nor the directory.
    ~TiffWriter() override {
        stopWorkers();
        if (m_tiff) TIFFCleanup(m_tiff);
    }

    bool writeRows(const QImage& band, int rows) override {
        if (!m_error.isEmpty() || !m_tiff) return false;
        if (QString why = bandProblem(band, rows, m_width, m_written, m_height); !why.isEmpty()) {
            m_error = why;
            return false;
        }
        // Rows are appended to m_strip, and a strip is handed on when it reaches m_stripRows rows
        // or the picture's last row arrives, so only the final strip may be shorter.
        for (int y = 0; y < rows; ++y) {
            const std::size_t at = m_strip.size();
            m_strip.resize(at + m_rowBytes);
            packRow(band, y, m_alpha, m_strip.data() + at);
            ++m_written;
            if (m_strip.size() == std::size_t(m_stripRows) * m_rowBytes || m_written == m_height)
                if (!submitStrip()) return false;
        }
        return true;
    }
    bool finish() override {
        if (!m_error.isEmpty() || !m_tiff) return false;
        if (m_written != m_height) {
            m_error = QStringLiteral("the picture was not written to its end");
            return false;
        }
        // Every strip is written before the workers are joined, and only then does TIFFFlush write
        // the directory.
        if (!writeDone(true)) return false;
        stopWorkers();
        const bool ok = TIFFFlush(m_tiff) == 1;
        // TIFFCleanup frees the handle without the close callback, leaving the device open for the
        // caller.
        TIFFCleanup(m_tiff);
        m_tiff = nullptr;
        if (!ok && m_error.isEmpty()) m_error = QStringLiteral("write error");
        return ok && m_error.isEmpty();
    }
    QString errorString() const override { return m_error; }

private:
    // One strip: raw holds the packed rows until compress replaces them with packed, the deflate
    // stream; done is set, and done and failed are read, under m_mutex.
    struct Job {
        uint32_t index;
        std::vector<unsigned char> raw, packed;
        bool done = false, failed = false;
    };

    // Horizontal differencing and deflate of one strip, as libtiff's codec does it.
    void compress(Job& job) const {
        // Each row is differenced from its last byte back to the first sample of the second pixel,
        // so every byte subtracts its left neighbour's original value; going forwards would
        // subtract values already changed. RGB 10,20,30,12,22,33 becomes 10,20,30,2,2,3.
        for (std::size_t row = 0; row < job.raw.size(); row += m_rowBytes) {
            unsigned char* b = job.raw.data() + row;
            for (std::size_t i = m_rowBytes - 1; i >= std::size_t(m_samples); --i)
                b[i] = static_cast<unsigned char>(b[i] - b[i - std::size_t(m_samples)]);
        }
        // compressBound is deflate's worst-case size; the buffer is cut to the real size
        // afterwards, and raw is released so a finished strip holds only its compressed bytes.
        uLongf size = compressBound(uLong(job.raw.size()));
        job.packed.resize(size);
        // A fast level: posters are large and deflate's higher levels gain little on photos.
        job.failed = ::compress2(job.packed.data(), &size, job.raw.data(), uLong(job.raw.size()),
                                 3) != Z_OK;
        job.packed.resize(size);
        job.raw = {};
    }
    // Waits until a job is untaken or stop is set; after stop it keeps taking jobs until none is
    // left and only then returns. compress runs outside the lock, and the Job keeps its address
    // because writeDone removes only jobs already done.
    void work() {
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_next < m_jobs.size(); });
                if (m_next >= m_jobs.size()) return;
                job = m_jobs[m_next++].get();
            }
            compress(*job);
            {
                std::lock_guard lock(m_mutex);
                job->done = true;
            }
            // Wakes writeDone, which may be waiting on this strip, as well as idle workers.
            m_changed.notify_all();
        }
    }
    // A second call, as the destructor makes after finish, joins nothing because m_workers was
    // cleared.
    void stopWorkers() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& t : m_workers)
            t.join();
        m_workers.clear();
    }
    // Moves the full strip into a job with the next strip index and starts a fresh buffer, then
    // writes whatever strips are ready, blocking while too many are queued.
    bool submitStrip() {
        auto job = std::make_unique<Job>();
        job->index = m_stripIndex++;
        job->raw.swap(m_strip);
        m_strip.reserve(std::size_t(m_stripRows) * m_rowBytes);
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_changed.notify_all();
        // A few strips per core in flight at most.
        return writeDone(false);
    }
    // Writes the finished strips in order; with all, waits for every strip.
    bool writeDone(bool all) {
        // With all false, limit is twice the worker count: with 8 workers the caller waits once
        // more than 16 strips (about 16 MB raw) are queued and the oldest is unfinished. With all
        // true, limit 0 makes it wait for each front strip until the queue is empty.
        const std::size_t limit = all ? 0 : 2 * m_workers.size();
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_jobs.empty() || m_jobs.front()->done || m_jobs.size() <= limit;
                });
                // Returns true once nothing can be written now: the queue is empty, or its oldest
                // strip is still being compressed while the queue is short enough.
                if (m_jobs.empty() || !m_jobs.front()->done) return true;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // The popped front job was taken by a worker, so m_next shrinks with the deque to
                // keep [0, m_next) the taken jobs.
                --m_next;
            }
            if (job->failed) {
                m_error = QStringLiteral("deflate failed");
                return false;
            }
            // Strips go out in index order; TIFFWriteRawStrip stores the already-compressed bytes
            // as they are, without running a codec of libtiff's own.
            if (TIFFWriteRawStrip(m_tiff, job->index, job->packed.data(),
                                  tmsize_t(job->packed.size())) < 0) {
                if (m_error.isEmpty()) m_error = QStringLiteral("write error");
                return false;
            }
        }
    }

    static TiffWriter* self(thandle_t h) { return static_cast<TiffWriter*>(h); }
    // The message is formatted into 512 bytes, cutting longer text, and only the first error is
    // kept, with its module name in front.
    static int onError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        auto* me = static_cast<TiffWriter*>(user);
        if (me->m_error.isEmpty())
            me->m_error = module ? QStringLiteral("%1: %2").arg(QString::fromUtf8(module),
                                                                 QString::fromUtf8(text))
                                 : QString::fromUtf8(text);
        return 1;
    }
    static int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }
    // The file is only written, so any read fails.
    static tmsize_t onRead(thandle_t, void*, tmsize_t) { return -1; }
    static tmsize_t onWrite(thandle_t h, void* data, tmsize_t size) {
        TiffWriter* me = self(h);
        const qint64 n = me->m_device->write(static_cast<const char*>(data), qint64(size));
        if (n != qint64(size) && me->m_error.isEmpty()) {
            me->m_error = me->m_device->errorString();
            if (me->m_error.isEmpty()) me->m_error = QStringLiteral("write error");
        }
        return n == qint64(size) ? size : -1;
    }
    // Turns libtiff's whence into an absolute device position; a negative target or a refused seek
    // reports -1.
    static toff_t onSeek(thandle_t h, toff_t offset, int whence) {
        QIODevice* d = self(h)->m_device;
        qint64 to = qint64(offset);
        if (whence == SEEK_CUR) to += d->pos();
        else if (whence == SEEK_END) to += d->size();
        if (to < 0 || !d->seek(to)) return toff_t(-1);
        return toff_t(to);
    }
    // The device is the caller's to close.
    static int onClose(thandle_t) { return 0; }
    static toff_t onSize(thandle_t h) { return toff_t(self(h)->m_device->size()); }

    QIODevice* m_device;
    int m_width, m_height;
    bool m_alpha;
    int m_samples;
    std::size_t m_rowBytes;
    int m_stripRows = 1;
    int m_written = 0;
    uint32_t m_stripIndex = 0;
    std::vector<unsigned char> m_strip;
    TIFF* m_tiff = nullptr;
    QString m_error;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<Job>> m_jobs; // in strip order; [0, m_next) taken by workers
    std::size_t m_next = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace

// QFileInfo::suffix is the part after the last dot, compared in lower case: "poster.v2.TIF" is
// TIFF, while a name with no suffix or another one gives nullopt.
std::optional<PictureFormat> pictureFormatOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return PictureFormat::Jpeg;
    if (ext == QLatin1String("png")) return PictureFormat::Png;
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return PictureFormat::Tiff;
    if (ext == QLatin1String("bmp")) return PictureFormat::Bmp;
    return std::nullopt;
}

QString pictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return QStringLiteral("JPEG");
    case PictureFormat::Png: return QStringLiteral("PNG");
    case PictureFormat::Tiff: return QStringLiteral("TIFF");
    case PictureFormat::Bmp: return QStringLiteral("BMP");
    }
    return {};
}

int maxPictureSide(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return kJpegMaxSide;
    case PictureFormat::Bmp: return kBmpMaxSide;
    case PictureFormat::Png:
    case PictureFormat::Tiff: return kLargeMaxSide;
    }
    // Reached only for a value outside the enum, which gets the smallest limit, BMP's.
    return kBmpMaxSide;
}

// Sizes are 64-bit, so a requested size beyond int still compares and prints as asked; JPEG 70000
// x 40000 is refused with the hint to save as TIFF or PNG, while PNG 70000 x 40000 passes.
QString pictureSizeRefusal(PictureFormat format, qint64 width, qint64 height) {
    const int limit = maxPictureSide(format);
    if (width <= limit && height <= limit) return {};
    QString text = QStringLiteral("the picture would be %1 x %2 pixels; %3 stores at most %4 "
                                  "pixels a side")
                       .arg(width)
                       .arg(height)
                       .arg(pictureFormatName(format))
                       .arg(limit);
    if (format == PictureFormat::Jpeg || format == PictureFormat::Bmp)
        text += QStringLiteral(" (save it as TIFF or PNG)");
    return text;
}

bool writesInBands(PictureFormat format) {
    return format != PictureFormat::Bmp;
}

std::unique_ptr<PictureStreamWriter> PictureStreamWriter::create(PictureFormat format,
                                                                 QIODevice* device, int width,
                                                                 int height,
                                                                 const Options& options) {
    switch (format) {
    case PictureFormat::Jpeg: return std::make_unique<JpegWriter>(device, width, height, options);
    case PictureFormat::Png: return std::make_unique<PngWriter>(device, width, height, options);
    case PictureFormat::Tiff: return std::make_unique<TiffWriter>(device, width, height, options);
    // BMP falls through to the null result, matching writesInBands.
    case PictureFormat::Bmp: break;
    }
    return nullptr;
}

} // namespace vantorel::imaging
