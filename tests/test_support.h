#pragma once
// Helpers shared by the tests: scratch folders, synthetic pictures, image comparison.
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vantorel::test {

// A fresh folder removed at the end of the test.
class ScratchDir {
  public:
    ScratchDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

  private:
    QTemporaryDir m_dir;
};

// The whole content of a file; empty when it cannot be read.
QByteArray readAll(const QString& path);
// Replaces a file's content; a failure fails the running test.
void writeAll(const QString& path, const QByteArray& bytes);

// A w x h ARGB32 picture filled with one opaque colour.
QImage solidImage(int w, int h, unsigned rgb);
// A w x h picture whose colour changes smoothly across it (for decode and scale checks).
QImage gradientImage(int w, int h);

// picture encoded as a HEIC (HEVC) or, with avif, an AVIF file at high quality, through
// libheif's encoders. orientation is the EXIF-style code (1..8) stored as irot/imir; with
// thumbnailBox > 0 a thumbnail fitting that square is stored too. With limitedRange709 the
// picture is stored in BT.709 YCbCr of limited range (an nclx profile says so) instead of
// libheif's default. Empty when the encoder is missing (the failure is reported).
QByteArray encodeHeif(const QImage& picture, bool avif, int orientation = 1, int thumbnailBox = 0,
                      bool limitedRange709 = false);

// Largest per-channel difference over all pixels; INT_MAX when sizes differ. When it is
// above tolerance, writes both pictures and their difference beside the test log.
int compareImages(const QImage& actual, const QImage& expected, int tolerance, const QString& name);
// Mean absolute difference per colour channel, over blocks of block x block pixels (their
// colour sums compared, so that noise within a block cancels); 1e9 for pictures of other
// sizes.
double meanDifference(const QImage& a, const QImage& b, int block = 1);

} // namespace vantorel::test
