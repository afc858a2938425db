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
// kFlatTileHash for a picture without structure (grey spread below kFlatGreySpread),
// whose frequencies would be noise.
std::uint64_t TileHash(const QImage& picture);
constexpr std::uint64_t kFlatTileHash = 0;
constexpr double kFlatGreySpread = 4.0;
// Number of differing bits.
int TileHashDistance(std::uint64_t a, std::uint64_t b);

// Two tiles are the same picture when their hashes differ in at most kDuplicateHashDistance
// bits and no quarter's average colour differs by more than kDuplicateColorDelta (CIE76);
// two flat tiles when no quarter differs by more than kDuplicateFlatColorDelta. Measured
// with bench/tilelib/duplicate_threshold, 60 x 60 tiles, each copy's fresh tile against the
// original's stored ready JPEG; copies re-encoded at quality 40, halved, brightened by 15
// and given a warm cast (red x 1.1, blue x 0.9). The 180 sample-library photos, all
// different: copies differ by 0 to 4 bits in 92 %, at most 10 bits in 97 % (21 of 720
// missed, all faint pictures); distinct structured pairs differ by 12 bits or more, colour
// shifts of the copies reach 29; one of 16,110 distinct pairs (two flat cuts of one picture,
// 6.0 apart) is taken as a duplicate. The 1000 benchmark-corpus photos: 41 of 4000 copies
// missed (1 %); the corpus cuts its photos from 11 pictures with random casts, and of its
// pairs 175 are taken as duplicates: near-identical cuts in a different cast, where looked at.
constexpr int kDuplicateHashDistance = 10;
constexpr double kDuplicateColorDelta = 32.0;
// Flat pictures have no hash to compare, only their colours.
constexpr double kDuplicateFlatColorDelta = 6.0;

// What two tiles are compared by: the hash and the quarters' average colours (CIE Lab).
struct TileLook {
    std::uint64_t hash = kFlatTileHash;
    float lab[4][3]{};
};
TileLook tileLook(std::uint64_t hash, const TimgColorInfo& info);
// True when the two tiles show the same picture, by the thresholds above.
bool samePicture(const TileLook& a, const TileLook& b);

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
        QString file; // where its bytes are
        qint64 size = -1;
        TileLook look;
        bool hashed = false;
    };
    static Known describe(const QString& name, const QString& file, const TimgColorInfo& info);
    std::vector<Known> m_known;
};

} // namespace vantorel::tilelib
