/*
 * Drives libjpeg's compressor directly, so a picture can be encoded row by row onto a QIODevice.
 * The constructor installs an error manager that jumps back instead of ending the process, and a
 * destination that flushes a fixed 4096-byte buffer to the device. Every libjpeg call runs inside
 * State::guarded, which turns such a jump into a stored error string. Calls go: constructor, then
 * writeRows until every row is given, then finish. Once an error is stored, every later call
 * returns false, and the destructor frees the compressor only if it was created.
 */
#include "imaging/jpeg_stream.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace vantorel::imaging {

namespace {

constexpr std::size_t kOutputBuffer = 4096;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's exiting error handler. The cast is valid because pub is the first member, so
// cinfo->err points at the whole ErrorManager; the formatted message stays there for guarded to
// read after the jump.
void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Installed as output_message, so libjpeg warnings print nothing and do not stop the encoding.
void outputMessage(j_common_ptr) {} // warnings are not errors

// pub comes first so cinfo->dest can be cast back to Destination. failed marks a short device
// write, so guarded reports the device's error rather than libjpeg's message.
struct Destination {
    jpeg_destination_mgr pub;
    QIODevice* device;
    JOCTET buffer[kOutputBuffer];
    bool failed;
};

void initDestination(j_compress_ptr) {}

// libjpeg calls this when the buffer is full; the whole buffer is written, whatever free_in_buffer
// says. A short write raises a libjpeg error, which jumps out of this function, so the reset below
// only follows a successful write.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    if (dest->device->write(reinterpret_cast<const char*>(dest->buffer), kOutputBuffer) !=
        qint64(kOutputBuffer)) {
        dest->failed = true;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = kOutputBuffer;
    return TRUE;
}

// Flushes only the used part: with 1000 bytes still free, 3096 are written.
void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    const qint64 n = qint64(kOutputBuffer - dest->pub.free_in_buffer);
    if (n > 0 && dest->device->write(reinterpret_cast<const char*>(dest->buffer), n) != n) {
        dest->failed = true;
        (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
    }
}

// The density fields as QImageWriter sets them: dots per inch when the resolution is
// nearer a whole number of those, else dots per centimetre.
void setDensity(jpeg_compress_struct& cinfo, int dpmX, int dpmY) {
    // Compares how far each unit is from a whole number. For the default 3780 dots per metre,
    // inches give 96.012 (off by 0.012 per axis, 0.024 in all), while centimetres give 37.8 (off
    // by 0.4, times 2.54 = 1.016), so 96 dots per inch is chosen.
    const double diffInch = std::abs(dpmX * 2.54 / 100. - std::round(dpmX * 2.54 / 100.)) +
                            std::abs(dpmY * 2.54 / 100. - std::round(dpmY * 2.54 / 100.));
    const double diffCm = (std::abs(dpmX / 100. - std::round(dpmX / 100.)) +
                           std::abs(dpmY / 100. - std::round(dpmY / 100.))) *
                          2.54;
    if (diffInch < diffCm) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::lround(dpmX * 2.54 / 100.));
        cinfo.Y_density = UINT16(std::lround(dpmY * 2.54 / 100.));
    } else {
        // Unit 2 is dots per centimetre; adding 50 rounds to the nearest one, so 3950 becomes 40.
        cinfo.density_unit = 2;
        cinfo.X_density = UINT16((dpmX + 50) / 100);
        cinfo.Y_density = UINT16((dpmY + 50) / 100);
    }
}

} // namespace

// Lives on the heap behind m so its address stays fixed, because cinfo keeps pointers into err and
// dest. A non-empty error means the writer has failed for good.
struct JpegStreamWriter::State {
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    Destination dest{};
    std::vector<JSAMPLE> row;
    int width = 0, height = 0;
    bool created = false, started = false, finished = false;
    QString error;

    // Every libjpeg call goes through here: an error inside it jumps back to this frame,
    // which holds no object with a destructor.
    template <class Fn>
    bool guarded(Fn fn) {
        // After a stored error no further libjpeg call is made on the compressor.
        if (!error.isEmpty()) return false;
        // setjmp returns nonzero when errorExit jumps back here.
        if (setjmp(err.jump)) {
            error = dest.failed && dest.device ? dest.device->errorString()
                                               : QString::fromLocal8Bit(err.message);
            // Keeps error non-empty, so ok() reports the failure even when both sources give no
            // text.
            if (error.isEmpty()) error = QStringLiteral("write error");
            return false;
        }
        fn();
        return true;
    }
};

JpegStreamWriter::JpegStreamWriter(QIODevice* device, int width, int height, int quality,
                                   int dotsPerMeterX, int dotsPerMeterY)
    : m(std::make_unique<State>()) {
    State& s = *m;
    // Bad arguments leave created false, so the destructor skips jpeg_destroy_compress.
    if (!device || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION ||
        height > JPEG_MAX_DIMENSION) {
        s.error = QStringLiteral("a %1 x %2 picture cannot be stored as JPEG").arg(width).arg(height);
        return;
    }
    s.width = width;
    s.height = height;
    // One packed row, 3 bytes (R, G, B) per pixel, reused for every scanline.
    s.row.resize(std::size_t(width) * 3);
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors.
    s.cinfo.err = jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = errorExit;
    s.err.pub.output_message = outputMessage;
    s.dest.device = device;
    s.dest.pub.init_destination = initDestination;
    s.dest.pub.empty_output_buffer = emptyOutputBuffer;
    s.dest.pub.term_destination = termDestination;
    // initDestination does nothing, so the buffer pointers are set here instead.
    s.dest.pub.next_output_byte = s.dest.buffer;
    s.dest.pub.free_in_buffer = kOutputBuffer;
    s.guarded([&] {
        jpeg_create_compress(&s.cinfo);
        // Set straight after creation, so the compressor is destroyed even if a later step fails.
        s.created = true;
        s.cinfo.dest = &s.dest.pub;
        s.cinfo.image_width = JDIMENSION(width);
        s.cinfo.image_height = JDIMENSION(height);
        s.cinfo.input_components = 3;
        s.cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&s.cinfo);
        setDensity(s.cinfo, dotsPerMeterX, dotsPerMeterY);
        // A negative quality gives 75 and anything above 100 gives 100 (150 becomes 100). TRUE
        // limits the quantisation tables to baseline values.
        jpeg_set_quality(&s.cinfo, quality >= 0 ? std::min(quality, 100) : 75, TRUE);
        // TRUE writes the full set of tables into the stream.
        jpeg_start_compress(&s.cinfo, TRUE);
        s.started = true;
    });
}

JpegStreamWriter::~JpegStreamWriter() {
    if (m->created) jpeg_destroy_compress(&m->cinfo);
}

bool JpegStreamWriter::ok() const {
    return m->error.isEmpty();
}

QString JpegStreamWriter::errorString() const {
    return m->error;
}

bool JpegStreamWriter::writeRows(const QImage& band, int rows) {
    State& s = *m;
    if (!s.error.isEmpty()) return false;
    const QImage::Format f = band.format();
    // The check happens before any row is converted, so a mismatched band writes nothing.
    if (band.width() != s.width || rows < 0 || rows > band.height() ||
        (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
         f != QImage::Format_ARGB32_Premultiplied)) {
        s.error = QStringLiteral("the rows do not fit the picture");
        return false;
    }
    // next_scanline counts the rows libjpeg has taken. With height 100 and 90 rows written, a band
    // of 20 is refused whole.
    if (s.cinfo.next_scanline + JDIMENSION(rows) > JDIMENSION(s.height)) {
        s.error = QStringLiteral("more rows than the picture has");
        return false;
    }
    for (int y = 0; y < rows; ++y) {
        // Channels are copied as stored and alpha is dropped.
        const auto* rgb = reinterpret_cast<const QRgb*>(band.constScanLine(y));
        JSAMPLE* out = s.row.data();
        for (int x = 0; x < s.width; ++x) {
            *out++ = JSAMPLE(qRed(rgb[x]));
            *out++ = JSAMPLE(qGreen(rgb[x]));
            *out++ = JSAMPLE(qBlue(rgb[x]));
        }
        JSAMPROW row = s.row.data();
        if (!s.guarded([&] { jpeg_write_scanlines(&s.cinfo, &row, 1); })) return false;
    }
    return true;
}

bool JpegStreamWriter::finish() {
    State& s = *m;
    // Repeating finish after success returns true again; after an error it returns false.
    if (!s.error.isEmpty() || s.finished) return s.error.isEmpty();
    // Checked here so the error names the missing rows.
    if (s.cinfo.next_scanline != JDIMENSION(s.height)) {
        s.error = QStringLiteral("the picture is missing rows");
        return false;
    }
    if (!s.guarded([&] { jpeg_finish_compress(&s.cinfo); })) return false;
    s.finished = true;
    return true;
}

} // namespace vantorel::imaging
