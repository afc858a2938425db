/*
 * Detects repeated photos by a perceptual hash of a 32 × 32 grey reduction, combined with the
 * average Lab colours of the four quarters, and by comparing file bytes. DuplicateFinder's
 * constructor describes each library tile and hashes its ready tile. find tries a byte-identical
 * file first, then samePicture against the hashed entries. remember appends each newly added
 * photo, so later photos of a batch are compared with earlier ones as well.
 */
#include "tilelib/duplicates.h"

#include "imaging/photo_reader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>

namespace vantorel::tilelib {

namespace {

constexpr int kSide = 32;
constexpr int kFrequencies = 8;

// cos((2x + 1) u pi / 64) for u = 1..8.
const std::array<std::array<double, kSide>, kFrequencies>& cosines() {
    // The table is built once, on first use. The index u + 1 leaves out frequency 0, the constant
    // component.
    static const auto table = [] {
        std::array<std::array<double, kSide>, kFrequencies> t{};
        for (int u = 0; u < kFrequencies; ++u)
            for (int x = 0; x < kSide; ++x)
                t[std::size_t(u)][std::size_t(x)] =
                    std::cos((2 * x + 1) * (u + 1) * std::numbers::pi / (2 * kSide));
        return t;
    }();
    return table;
}

// Each quarter's distance is Euclidean in Lab (CIE76), and the largest of the four is returned.
float quarterDelta(const float (&a)[4][3], const float (&b)[4][3]) {
    // The largest difference of one quarter: a change confined to a corner still counts.
    float worst = 0;
    for (int q = 0; q < 4; ++q) {
        const float dl = a[q][0] - b[q][0], da = a[q][1] - b[q][1], db = a[q][2] - b[q][2];
        worst = std::max(worst, std::sqrt(dl * dl + da * da + db * db));
    }
    return worst;
}

// Unopenable files count as different, and sizes are compared before any reading. Data is read in
// 1 MiB chunks, and an empty read before the end counts as a mismatch.
bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    if (fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        const QByteArray ca = fa.read(1 << 20), cb = fb.read(1 << 20);
        if (ca.isEmpty() || ca != cb) return false;
    }
    return true;
}

} // namespace

std::uint64_t TileHash(const QImage& picture) {
    if (picture.isNull()) return 0;
    const QImage small =
        picture.scaled(kSide, kSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_ARGB32);
    double grey[kSide][kSide];
    double sum = 0, sumSquares = 0;
    for (int y = 0; y < kSide; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < kSide; ++x) {
            // Grey uses the Rec. 601 luma weights.
            const double g =
                0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
            grey[y][x] = g;
            sum += g;
            sumSquares += g * g;
        }
    }
    const double n = kSide * kSide;
    // The standard deviation is computed as sqrt(E[g²] − E[g]²), and max guards against rounding
    // that would make it negative. A uniform grey tile gives 0, so it is flat.
    if (std::sqrt(std::max(0.0, sumSquares / n - (sum / n) * (sum / n))) < kFlatGreySpread)
        return kFlatTileHash;
    const auto& c = cosines();
    // Rows first, then columns: the DCT is separable.
    double rows[kSide][kFrequencies];
    // With the rows first, each pass costs 32 × 8 × 32 products, instead of 64 × 1024 for a direct
    // 2-D sum.
    for (int y = 0; y < kSide; ++y)
        for (int u = 0; u < kFrequencies; ++u) {
            double s = 0;
            for (int x = 0; x < kSide; ++x)
                s += grey[y][x] * c[std::size_t(u)][std::size_t(x)];
            rows[y][u] = s;
        }
    std::array<double, kFrequencies * kFrequencies> coeff{};
    for (int v = 0; v < kFrequencies; ++v)
        for (int u = 0; u < kFrequencies; ++u) {
            double s = 0;
            for (int y = 0; y < kSide; ++y)
                s += rows[y][u] * c[std::size_t(v)][std::size_t(y)];
            coeff[std::size_t(v * kFrequencies + u)] = s;
        }
    std::array<double, kFrequencies * kFrequencies> sorted = coeff;
    // Index 32 of 64 is the upper median. Only coefficients above it set a bit, so at most 31 bits
    // are set, and bit k belongs to coefficient v * 8 + u.
    std::nth_element(sorted.begin(), sorted.begin() + 32, sorted.end());
    const double median = sorted[32];
    std::uint64_t hash = 0;
    for (std::size_t k = 0; k < coeff.size(); ++k)
        if (coeff[k] > median) hash |= std::uint64_t(1) << k;
    return hash;
}

int TileHashDistance(std::uint64_t a, std::uint64_t b) {
    // The Hamming distance, from 0 to 64.
    return std::popcount(a ^ b);
}

TileLook tileLook(std::uint64_t hash, const TimgColorInfo& info) {
    TileLook look;
    look.hash = hash;
    for (int q = 0; q < 4; ++q) {
        look.lab[q][0] = info.ci4[q].Lab.X;
        look.lab[q][1] = info.ci4[q].Lab.Y;
        look.lab[q][2] = info.ci4[q].Lab.Z;
    }
    return look;
}

// A flat tile never matches a structured one. Flat pairs are judged by colour alone, with the
// tighter 6.0 limit. Structured pairs need both a hash distance of at most 10 and a colour
// difference of at most 32.
bool samePicture(const TileLook& a, const TileLook& b) {
    const bool flat = a.hash == kFlatTileHash;
    if (flat != (b.hash == kFlatTileHash)) return false;
    const float colour = quarterDelta(a.lab, b.lab);
    if (flat) return colour <= kDuplicateFlatColorDelta;
    return TileHashDistance(a.hash, b.hash) <= kDuplicateHashDistance &&
           colour <= kDuplicateColorDelta;
}

DuplicateFinder::Known DuplicateFinder::describe(const QString& name, const QString& file,
                                                 const TimgColorInfo& info) {
    Known k;
    k.name = name;
    k.file = file;
    const QFileInfo fi(file);
    // The size is −1 when the path is not a regular file, so find's size test cannot pick the
    // entry.
    k.size = fi.isFile() ? fi.size() : -1;
    // The entry starts out unhashed, and find's picture comparison skips it until a hash is set.
    k.look = tileLook(kFlatTileHash, info);
    return k;
}

DuplicateFinder::DuplicateFinder(const TTilelib& lib) {
    const int n = std::clamp<int>(lib.Count, 0, kTileSlots);
    m_known.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        // Count is clamped as in TileLib_ColorStats.
        Known k = describe(lib.items[i].FileName.str(), lib.GetsourceName(i), lib.items[i].ICinfo);
        // The stored tile stands for the photo; a small decode is enough for a 32 x 32 hash.
        imaging::PhotoReader reader(lib.GetFullName(i));
        reader.setMinimumSize(QSize(kSide, kSide));
        const QImage ready = reader.read();
        // A tile whose ready file cannot be read stays unhashed, so only a byte comparison can
        // match it.
        if (!ready.isNull()) {
            k.look.hash = TileHash(ready);
            k.hashed = true;
        }
        m_known.push_back(std::move(k));
    }
}

std::optional<DuplicateMatch> DuplicateFinder::find(const QString& path,
                                                    const TimgColorInfo& info,
                                                    std::uint64_t hash) const {
    const QFileInfo fi(path);
    const qint64 size = fi.isFile() ? fi.size() : -1;
    // The same file first: it is the surer answer, and it holds when a tile is unreadable.
    if (size > 0)
        for (const Known& k : m_known)
            if (k.size == size && sameBytes(k.file, path)) return DuplicateMatch{k.name, true};
    const TileLook look = tileLook(hash, info);
    for (const Known& k : m_known)
        if (k.hashed && samePicture(k.look, look)) return DuplicateMatch{k.name, false};
    return std::nullopt;
}

void DuplicateFinder::remember(const QString& path, const TimgColorInfo& info,
                               std::uint64_t hash, const QString& name) {
    Known k = describe(name, path, info);
    // A remembered photo is always marked hashed, even with kFlatTileHash, so flat photos are
    // still compared by colour.
    k.look.hash = hash;
    k.hashed = true;
    m_known.push_back(std::move(k));
}

} // namespace vantorel::tilelib
