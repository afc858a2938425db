#pragma once
// Telling a photo that is already in a library, or earlier in the same batch: the same
// file, or the same picture re-encoded, resized or slightly recoloured.
#include "tilelib/tile_library.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::tilelib {

// Perceptual hash of a tile-sized picture: the 8 x 8 lowest DCT frequencies of its 32 x 32
// grey reduction (the constant row and column left out), one bit each, set when the
// coefficient is above their median. Resizing, re-encoding and colour shifts keep it.
std::uint64_t TileHash(const QImage& picture);
// Number of differing bits.
int TileHashDistance(std::uint64_t a, std::uint64_t b);

// Two tiles are the same picture when their hashes differ in at most this many bits and
// the average colours of their quarters differ by at most kDuplicateColorDelta (CIE76).
// Measured on 131 photos (the sample library) and 1000 corpus photos cut from 11 pictures
// (bench/compare), 60 x 60 tiles, hash of the fresh tile against the hash of the stored
// ready JPEG: re-encoded at quality 40, halved, or recoloured (+15 brightness, a 10 %
// warm cast) copies differ by at most 6 bits (99 % within 4); the closest pair of
// distinct photos differs by 9 bits, and distinct corpus cuts of one picture by 10 or more.
constexpr int kDuplicateHashDistance = 7;
// The colour check keeps flat pictures of different colours apart, whose hashes are noise.
constexpr double kDuplicateColorDelta = 20.0;

// Where a duplicate was found.
struct DuplicateMatch {
    QString of;             // the library tile's file name, or the earlier photo's
    bool identical = false; // byte for byte the same file
};

// Compares photos with the tiles of a library (read once, from their ready tiles and source
// files) and with the photos remembered since.
class DuplicateFinder {
  public:
    explicit DuplicateFinder(const TTilelib& lib);

    // What the photo at path, whose tile is described by info and hash, repeats; nothing
    // when it is new.
    std::optional<DuplicateMatch> find(const QString& path, const TimgColorInfo& info,
                                       std::uint64_t hash) const;
    // Adds a photo that became a tile under name.
    void remember(const QString& path, const TimgColorInfo& info, std::uint64_t hash,
                  const QString& name);

  private:
    struct Known {
        QString name;
        QString file;   // where its bytes are
        qint64 size = -1;
        float lab[4][3]{}; // quarters
        std::uint64_t hash = 0;
        bool hashed = false;
    };
    static Known describe(const QString& name, const QString& file, const TimgColorInfo& info);
    std::vector<Known> m_known;
};

} // namespace vantorel::tilelib
