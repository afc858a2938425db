#pragma once
// The one reader of photographs: JPEG, PNG, BMP, TIFF and WebP through Qt's image plugins,
// HEIF/HEIC and AVIF through libheif. The format is told from the bytes, not the name, so
// a photo renamed by hand still reads. Pictures come with the orientation their metadata
// gives applied, in Format_ARGB32, under the process's allocation limit; a damaged file
// yields a null picture and an error text, never a crash.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

struct heif_image;

namespace vantorel::imaging {

// Suffixes of the photo formats (lower case, without the dot), in the order choosers list them.
const QStringList& photoSuffixes();
// True when name ends in one of photoSuffixes(), in any letter case.
bool hasPhotoSuffix(const QString& name);
// The suffixes as "*.jpg" patterns joined by separator, for file choosers.
QString photoNamePatterns(const QString& separator);
// The suffixes as a list a message can show: ".jpg, .jpeg, ... or .avif".
QString photoSuffixList();

// True when the bytes start a HEIF or AVIF file (an ISO base media file of an image brand).
bool looksLikeHeif(const QByteArray& head);

class PhotoReader {
  public:
    explicit PhotoReader(const QString& path);
    // Reads from memory; bytes must outlive nothing, the reader keeps its own copy.
    explicit PhotoReader(const QByteArray& bytes);
    ~PhotoReader();
    PhotoReader(const PhotoReader&) = delete;
    PhotoReader& operator=(const PhotoReader&) = delete;

    // The picture's size as shown (orientation applied), from the header alone; invalid
    // when the header cannot be read.
    QSize size();
    // The picture may come decoded at a reduced scale, as long as it keeps at least
    // atLeast on both sides (as shown): JPEG decodes at 1/2, 1/4 or 1/8, HEIF takes a
    // stored thumbnail that large, or is reduced to twice atLeast straight from the
    // decoder's planes. Other formats decode whole and are scaled to twice atLeast.
    void setMinimumSize(QSize atLeast);
    // The picture comes exactly this size (as shown); JPEG scales while decoding.
    void setScaledSize(QSize size);
    // Decodes the picture, in Format_ARGB32 with its orientation applied; null on failure.
    QImage read();
    // Why size() or read() failed.
    QString errorString() const;
    // True when the data is HEIF or AVIF.
    bool isHeif() const;
    // True when read() reduced a HEIF or AVIF picture straight from the decoder's YCbCr
    // planes, so no full-size RGBA picture was made.
    bool reducedFromPlanes() const;

  private:
    struct State;
    std::unique_ptr<State> m;
};

// A planar YCbCr picture (4:2:0, 4:2:2 or 4:4:4) or a monochrome one of 8 to 16 bits,
// reduced by averages of n x n blocks (partial at the right and bottom edges) and converted
// to RGB by the colour description the picture carries, else as BT.601 of full range. Null
// for another layout or colour matrix.
QImage reduceHeifPlanes(const heif_image* image, int n);

// Photos decoded whole on several threads share one memory budget: a decode waits while
// others hold the budget, and runs alone whatever it needs. The reader takes its share
// from shared() for every picture it decodes whole.
class DecodeBudget {
  public:
    explicit DecodeBudget(qint64 bytes);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    class Lease {
      public:
        Lease(DecodeBudget& budget, qint64 bytes);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

      private:
        DecodeBudget& m_budget;
        qint64 m_bytes;
    };

    // The process's budget (200 MB).
    static DecodeBudget& shared();

  private:
    struct State;
    std::unique_ptr<State> m;
};

// Reads the photo at path whole; null and *error set when it cannot be read.
QImage readPhoto(const QString& path, QString* error = nullptr);

} // namespace vantorel::imaging
