#pragma once
// A JPEG written band by band, so a picture need never be held whole to be saved. The
// encoder settings are those QImageWriter uses for an RGB picture (defaults, baseline
// quality tables, density from the dots per metre, no comment or colour profile), so
// the bytes are the same as QImageWriter gives for the whole picture.
#include <QImage>
#include <QIODevice>
#include <QString>
#include <memory>

namespace vantorel::imaging {

class JpegStreamWriter {
public:
    // Starts a width x height picture on device (which must stay open until finish).
    JpegStreamWriter(QIODevice* device, int width, int height, int quality,
                     int dotsPerMeterX = 3780, int dotsPerMeterY = 3780);
    ~JpegStreamWriter();
    JpegStreamWriter(const JpegStreamWriter&) = delete;
    JpegStreamWriter& operator=(const JpegStreamWriter&) = delete;

    // Writes rows [0, rows) of band (Format_RGB32, ARGB32 or ARGB32_Premultiplied, as wide
    // as the picture; alpha is ignored) as the next rows of the picture. False after an
    // error (errorString), or when more rows are given than the picture has.
    bool writeRows(const QImage& band, int rows);
    // Ends the picture; false unless every row was written and the device took it all.
    bool finish();
    bool ok() const;
    QString errorString() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace vantorel::imaging
