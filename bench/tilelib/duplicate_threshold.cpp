// The measurement behind the duplicate thresholds (tilelib/duplicates.h): tile hashes and
// quarter colour differences of altered copies against their originals, and of distinct
// photos against each other.
//
//   duplicate_threshold [--tile N] PHOTO...
//
// Each photo becomes an N x N tile (default 60) whose ready JPEG stands for it in the
// library. Copies: re-encoded at JPEG quality 40, halved, brightened by 15, given a warm
// cast (red x 1.1, blue x 0.9); each copy's fresh tile is compared with the original's
// ready tile, as a library compares a new photo. Distinct: every pair of originals.
#include "imaging/photo_reader.h"
#include "tilelib/duplicates.h"
#include "tilelib/library_building.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

using namespace vantorel;

namespace {

// Runs describeTile to fill the colour info (the twelve rotation slots are filled too but play no
// part in the result), then pairs the tile's own TileHash with that info into the look that
// samePicture and the distances compare.
tilelib::TileLook describe(const QImage& tile) {
    tilelib::TimgColorInfo info{};
    tilelib::TimgColorInfo rotations[12];
    tilelib::describeTile(tile, info, rotations);
    return tilelib::tileLook(tilelib::TileHash(tile), info);
}

// Largest Euclidean Lab distance over the four quarters, so one changed quarter decides; e.g.
// quarter distances 2, 5, 1 and 3 give 5.
float colourDelta(const tilelib::TileLook& a, const tilelib::TileLook& b) {
    float worst = 0;
    for (int q = 0; q < 4; ++q) {
        const float dl = a.lab[q][0] - b.lab[q][0], da = a.lab[q][1] - b.lab[q][1],
                    db = a.lab[q][2] - b.lab[q][2];
        worst = std::max(worst, std::sqrt(dl * dl + da * da + db * db));
    }
    return worst;
}

// Standard deviation of the 32 x 32 grey reduction, as TileHash measures flatness.
double greySpread(const QImage& tile) {
    // Both dimensions go to 32 regardless of aspect, so every tile gives 1024 grey values from the
    // same luma weights.
    const QImage small = tile.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
    double sum = 0, squares = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb c = small.pixel(x, y);
            const double g = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
            sum += g;
            squares += g * g;
        }
    // Population variance as mean of squares minus squared mean; for a flat tile rounding can make
    // it a hair below zero, which the max turns into 0 before the square root.
    return std::sqrt(std::max(0.0, squares / 1024 - (sum / 1024) * (sum / 1024)));
}

// Encodes into memory, so each copy passes through a real JPEG round trip without touching the
// disk; a quality of -1 leaves the writer's default.
QByteArray jpeg(const QImage& picture, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(quality);
    writer.write(picture);
    return bytes;
}

// A positive minimum is handed to the reader as a minimum size, as the library's reduced
// read-back; 0 reads the picture as the reader gives it by default.
QImage fromBytes(const QByteArray& bytes, int minimum) {
    imaging::PhotoReader reader(bytes);
    if (minimum > 0) reader.setMinimumSize(QSize(minimum, minimum));
    return reader.read();
}

// Takes the picture by value, so the caller's photo stays unchanged; red and blue get their gains,
// and every channel gets add, rounded and clamped, e.g. red 240 times 1.1 is 264, kept at 255.
QImage recoloured(QImage p, double red, double blue, int add) {
    p.convertTo(QImage::Format_ARGB32);
    for (int y = 0; y < p.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(p.scanLine(y));
        for (int x = 0; x < p.width(); ++x) {
            const QRgb c = line[x];
            const auto clamp = [](double v) { return std::clamp(int(std::lround(v)), 0, 255); };
            line[x] = qRgb(clamp(qRed(c) * red + add), clamp(qGreen(c) + add),
                           clamp(qBlue(c) * blue + add));
        }
    }
    return p;
}

// The map keeps keys in ascending order, so values {3, 1, 3} print as " 1:1 3:2" after the title
// and count.
void histogram(const char* title, const std::vector<int>& values) {
    std::map<int, int> h;
    for (int v : values)
        ++h[v];
    std::printf("%s (%zu):", title, values.size());
    for (const auto& [k, n] : h)
        std::printf(" %d:%d", k, n);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int side = 60;
    // The option is recognised only as the first two arguments.
    if (args.size() >= 2 && args[0] == QLatin1String("--tile")) {
        side = args[1].toInt();
        args = args.mid(2);
    }
    // A side that does not parse as a number reads as 0 and lands here.
    if (args.isEmpty() || side < 1) {
        std::fprintf(stderr, "usage: duplicate_threshold [--tile N] PHOTO...\n");
        return 2;
    }
    std::vector<tilelib::TileLook> stored;
    QStringList names;
    std::vector<int> copyBits, pairBits, perKind[4];
    const char* kinds[4] = {"re-encoded", "halved", "brightened", "warm cast"};
    std::vector<float> copyColour;
    int copiesOutside = 0, pairsInside = 0, flatCopies = 0;
    for (const QString& path : args) {
        QImage photo = imaging::readPhoto(path);
        // Unreadable photos are skipped without a message, so the photo count printed can be below
        // the number of arguments.
        if (photo.isNull()) continue;
        const QImage tile = tilelib::makeTile(photo, side, side);
        // The library keeps the tile as a JPEG and reads it back reduced (DuplicateFinder).
        const tilelib::TileLook ready = describe(fromBytes(jpeg(tile, -1), 32));
        stored.push_back(ready);
        names << QFileInfo(path).fileName();
        // Same order as kinds, which indexes both the names and perKind.
        const QImage copies[] = {
            fromBytes(jpeg(photo, 40), 0),
            photo.scaled(photo.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            recoloured(photo, 1.0, 1.0, 15),
            recoloured(photo, 1.1, 0.9, 0),
        };
        for (int kind = 0; kind < 4; ++kind) {
            const tilelib::TileLook d = describe(tilelib::makeTile(copies[kind], side, side));
            const int bits = tilelib::TileHashDistance(d.hash, ready.hash);
            const float colour = colourDelta(d, ready);
            copyBits.push_back(bits);
            perKind[kind].push_back(bits);
            // SHOW only has to be set; its value is not looked at.
            if (!tilelib::samePicture(d, ready) && std::getenv("SHOW"))
                std::printf("%s %s %d bits, colour %.1f, spread %.1f\n",
                            qPrintable(QFileInfo(path).fileName()), kinds[kind], bits,
                            double(colour), greySpread(tile));
            copyColour.push_back(colour);
            if (!tilelib::samePicture(d, ready)) ++copiesOutside;
            // Counts a copy once when either its own hash or the stored one is the flat-tile hash.
            if (d.hash == tilelib::kFlatTileHash || ready.hash == tilelib::kFlatTileHash)
                ++flatCopies;
        }
    }
    // Each unordered pair once, i before j: n photos give n(n-1)/2 distances, e.g. 10 photos give
    // 45.
    for (std::size_t i = 0; i < stored.size(); ++i)
        for (std::size_t j = i + 1; j < stored.size(); ++j) {
            const int bits = tilelib::TileHashDistance(stored[i].hash, stored[j].hash);
            pairBits.push_back(bits);
            if (tilelib::samePicture(stored[i], stored[j])) {
                ++pairsInside;
                if (std::getenv("SHOW"))
                    std::printf("pair %s %s %d bits, colour %.1f\n", qPrintable(names[i]),
                                qPrintable(names[j]), bits,
                                double(colourDelta(stored[i], stored[j])));
            }
        }
    std::printf("photos %zu, tile %d x %d, thresholds %d bits, %.1f colour\n", stored.size(), side,
                side, tilelib::kDuplicateHashDistance, tilelib::kDuplicateColorDelta);
    histogram("copy bits", copyBits);
    for (int kind = 0; kind < 4; ++kind)
        histogram(kinds[kind], perKind[kind]);
    std::vector<int> pairLow;
    for (int b : pairBits)
        if (b <= 16) pairLow.push_back(b);
    histogram("distinct pair bits <= 16", pairLow);
    // With no readable photo there are no copies, and max_element of an empty vector must not be
    // dereferenced, so 0 is printed.
    std::printf("max copy colour delta %.1f\n",
                copyColour.empty() ? 0.0 : double(*std::max_element(copyColour.begin(), copyColour.end())));
    std::printf("copies with a flat side %d\n", flatCopies);
    std::printf("copies missed %d of %zu; distinct pairs taken as duplicates %d of %zu\n",
                copiesOutside, copyBits.size(), pairsInside, pairBits.size());
    return 0;
}
