#pragma once
// Pictures written band by band (JPEG, PNG, TIFF), so a poster need never be held whole to
// be saved, each carrying the resolution it is to be printed at.
#include <QImage>
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

namespace vantorel::imaging {

enum class PictureFormat { Jpeg, Png, Tiff, Bmp };

// The format a file name's extension asks for (jpg/jpeg, png, bmp, tif/tiff).
std::optional<PictureFormat> pictureFormatOf(const QString& path);
// "JPEG", "PNG", "TIFF", "BMP".
QString pictureFormatName(PictureFormat format);
// The longest side a picture of the format may have here: JPEG's own limit (65500), BMP as
// Qt writes it whole (32767), and for PNG and TIFF what their 32-bit sizes and row
// buffers allow (1,000,000).
int maxPictureSide(PictureFormat format);
// Empty when a width x height picture fits the format, else why not, naming both sizes.
QString pictureSizeRefusal(PictureFormat format, qint64 width, qint64 height);
// True for the formats PictureStreamWriter writes in bands.
bool writesInBands(PictureFormat format);

class PictureStreamWriter {
public:
    struct Options {
        int quality = -1;      // JPEG quality 0..100; -1 for the encoder's default (75)
        double ppi = 0;        // print resolution stored in the header; 0 for 96
        bool alpha = false;    // PNG and TIFF: keep the alpha channel
    };
    // A width x height picture on device (open for writing until finish; TIFF seeks on
    // it). Creation never throws for device trouble: the first write or finish reports it.
    static std::unique_ptr<PictureStreamWriter> create(PictureFormat format, QIODevice* device,
                                                       int width, int height,
                                                       const Options& options);
    virtual ~PictureStreamWriter() = default;

    // Rows [0, rows) of band (Format_RGB32 or ARGB32, as wide as the picture) as the next
    // rows. False after an error (errorString) or beyond the picture's height.
    virtual bool writeRows(const QImage& band, int rows) = 0;
    // Ends the picture; false unless every row was written and the device took it all.
    virtual bool finish() = 0;
    virtual QString errorString() const = 0;
};

} // namespace vantorel::imaging
