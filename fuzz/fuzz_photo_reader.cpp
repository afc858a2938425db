// The photo reader on any bytes: every format it tells from the content (HEIF and AVIF
// through libheif, the rest through Qt's plugins), with and without reduced decoding.
#include "fuzz/fuzz_support.h"
#include "imaging/photo_reader.h"

#include <cstdlib>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initQt();
    if (size < 1) return 0;
    // The last byte asks for a reduced picture of at least that many pixels a side (0: whole).
    const int minimum = data[size - 1];
    imaging::PhotoReader reader(fuzz::bytesOf(data, size - 1));
    const QSize header = reader.size();
    if (minimum > 0) reader.setMinimumSize(QSize(minimum, minimum));
    const QImage picture = reader.read();
    if (picture.isNull()) {
        // A refused picture always says why.
        if (reader.errorString().isEmpty()) std::abort();
        return 0;
    }
    if (picture.format() != QImage::Format_ARGB32) std::abort();
    // Reduced decoding never goes below what was asked for when the picture is that large.
    if (minimum > 0 && header.width() >= minimum && header.height() >= minimum &&
        (picture.width() < minimum || picture.height() < minimum))
        std::abort();
    return 0;
}
