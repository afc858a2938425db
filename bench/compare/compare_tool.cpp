// Helper of bench/compare/run.sh: builds the benchmark corpus from a few freely licensed
// pictures and measures how closely a mosaic follows its main picture.
//
//   compare_tool corpus OUTDIR SOURCE...   1000 photos in OUTDIR/photos, three main pictures
//   compare_tool camera OUTDIR COUNT SOURCE...   COUNT camera-sized JPEGs (4000 x 3000 and
//                                                3000 x 4000, sensor grain, about 3 MB)
//   compare_tool fidelity MOSAIC MAIN L,T,R,B HxV
//
// Everything is derived from a fixed-seed generator and the sources in the order given, so
// the same sources give the same corpus byte for byte.
#include "bench/split_mix.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QTextStream>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using vantorel::bench::SplitMix;

bool saveJpeg(const QImage& image, const QString& path) {
    QImageWriter writer(path, "jpg");
    writer.setQuality(90);
    return writer.write(image);
}

// A crop of src at a random place and size, scaled to w x h, with a mild colour cast and
// brightness change so that the photos of one source differ in colour as well.
QImage makePhoto(const QImage& src, int w, int h, SplitMix& rng) {
    const double aspect = double(w) / h;
    const double frac = 0.25 + 0.75 * rng.unit();
    double cw = src.width() * frac, ch = cw / aspect;
    if (ch > src.height()) {
        ch = src.height() * frac;
        cw = ch * aspect;
    }
    const double x = (src.width() - cw) * rng.unit(), y = (src.height() - ch) * rng.unit();
    QImage out(w, h, QImage::Format_RGB32);
    {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, w, h), src, QRectF(x, y, cw, ch));
    }
    const double gain = 0.7 + 0.6 * rng.unit();
    const double cast[3] = {0.85 + 0.3 * rng.unit(), 0.85 + 0.3 * rng.unit(),
                            0.85 + 0.3 * rng.unit()};
    for (int yy = 0; yy < h; ++yy) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(yy));
        for (int xx = 0; xx < w; ++xx) {
            const QRgb c = line[xx];
            const auto f = [&](int v, int k) {
                return std::clamp(int(std::lround(v * gain * cast[k])), 0, 255);
            };
            line[xx] = qRgb(f(qRed(c), 0), f(qGreen(c), 1), f(qBlue(c), 2));
        }
    }
    return out;
}

// The source pictures in RGB32; fewer than given when one cannot be read (said why).
std::vector<QImage> loadSources(const QStringList& sources) {
    std::vector<QImage> src;
    for (const QString& s : sources) {
        QImage img(s);
        if (img.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(s));
            break;
        }
        src.push_back(img.convertToFormat(QImage::Format_RGB32));
    }
    return src;
}

int corpus(const QString& outDir, const QStringList& sources) {
    const std::vector<QImage> src = loadSources(sources);
    if (src.size() != std::size_t(sources.size())) return 1;
    if (src.size() < 3) {
        std::fprintf(stderr, "need at least three source pictures\n");
        return 1;
    }
    QDir().mkpath(outDir + QStringLiteral("/photos"));
    SplitMix rng{20261212};
    static const int kSizes[3][2] = {{640, 480}, {480, 640}, {640, 427}};
    for (int i = 0; i < 1000; ++i) {
        const QImage& s = src[std::size_t(i) % src.size()];
        const int* wh = kSizes[i % 3];
        const QString path = QStringLiteral("%1/photos/photo%2.jpg")
                                 .arg(outDir)
                                 .arg(i, 4, 10, QLatin1Char('0'));
        if (!saveJpeg(makePhoto(s, wh[0], wh[1], rng), path)) return 1;
    }
    // Main pictures: the first three sources, whole, at 1600 x 1200 (aspect changed if
    // need be, as a camera picture would be cut).
    for (int m = 0; m < 3; ++m) {
        const QImage& s = src[std::size_t(m)];
        const double aspect = 4.0 / 3.0;
        double cw = s.width(), ch = cw / aspect;
        if (ch > s.height()) {
            ch = s.height();
            cw = ch * aspect;
        }
        QImage out(1600, 1200, QImage::Format_RGB32);
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 1600, 1200), s,
                    QRectF((s.width() - cw) / 2, (s.height() - ch) / 2, cw, ch));
        p.end();
        if (!saveJpeg(out, QStringLiteral("%1/main%2.jpg").arg(outDir).arg(m + 1))) return 1;
    }
    return 0;
}

// Camera-sized photos: a crop of a source enlarged to 12 megapixels with a colour cast and
// the fine grain of a sensor, which is what makes real photos 3 to 5 MB as JPEG.
int camera(const QString& outDir, int count, const QStringList& sources) {
    const std::vector<QImage> src = loadSources(sources);
    if (src.size() != std::size_t(sources.size())) return 1;
    if (src.empty() || count < 1) return 1;
    QDir().mkpath(outDir);
    SplitMix rng{20261213};
    for (int i = 0; i < count; ++i) {
        const bool portrait = i % 4 == 3;
        QImage photo = makePhoto(src[std::size_t(i) % src.size()], portrait ? 3000 : 4000,
                                 portrait ? 4000 : 3000, rng);
        for (int y = 0; y < photo.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                const int g = int(rng.next() % 13) - 6;
                const QRgb c = line[x];
                line[x] = qRgb(std::clamp(qRed(c) + g, 0, 255), std::clamp(qGreen(c) + g, 0, 255),
                               std::clamp(qBlue(c) + g, 0, 255));
            }
        }
        QImageWriter writer(QStringLiteral("%1/camera%2.jpg").arg(outDir).arg(i, 4, 10, QLatin1Char('0')),
                            "jpg");
        writer.setQuality(92);
        if (!writer.write(photo)) return 1;
    }
    return 0;
}

double toLinear(int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// CIE L*a*b* (D65) of a linear-light RGB colour.
void linearToLab(const double rgb[3], double lab[3]) {
    const double X = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
    const double Y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    const double Z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
    const auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    const double fx = f(X), fy = f(Y), fz = f(Z);
    lab[0] = 116 * fy - 16;
    lab[1] = 500 * (fx - fy);
    lab[2] = 200 * (fy - fz);
}

// Mean linear-light colour of image over the rectangle [x0, x1) x [y0, y1) (pixels).
void meanLinear(const QImage& image, int x0, int y0, int x1, int y1, const double* lut,
                double out[3]) {
    double s[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = x0; x < x1; ++x) {
            s[0] += lut[qRed(line[x])];
            s[1] += lut[qGreen(line[x])];
            s[2] += lut[qBlue(line[x])];
        }
    }
    const double n = std::max(1, (x1 - x0) * (y1 - y0));
    for (int k = 0; k < 3; ++k)
        out[k] = s[k] / n;
}

// Mean CIE76 difference between each cell of the mosaic and the same part of the main
// picture's crop, both averaged in linear light.
int fidelity(const QString& mosaicPath, const QString& mainPath, const QString& crop,
             const QString& grid) {
    const QImage mosaic = QImage(mosaicPath).convertToFormat(QImage::Format_RGB32);
    const QImage main = QImage(mainPath).convertToFormat(QImage::Format_RGB32);
    const QStringList c = crop.split(QLatin1Char(','));
    const QStringList g = grid.split(QLatin1Char('x'));
    if (mosaic.isNull() || main.isNull() || c.size() != 4 || g.size() != 2) {
        std::fprintf(stderr, "usage: fidelity MOSAIC MAIN L,T,R,B HxV\n");
        return 1;
    }
    const double L = c[0].toDouble(), T = c[1].toDouble(), R = c[2].toDouble(),
                 B = c[3].toDouble();
    const int hcc = g[0].toInt(), vcc = g[1].toInt();
    double lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = toLinear(v);
    double sum = 0;
    for (int r = 0; r < vcc; ++r)
        for (int k = 0; k < hcc; ++k) {
            double a[3], b[3], la[3], lb[3];
            meanLinear(mosaic, k * mosaic.width() / hcc, r * mosaic.height() / vcc,
                       (k + 1) * mosaic.width() / hcc, (r + 1) * mosaic.height() / vcc, lut, a);
            const auto px = [&](double f, double lo, double hi) {
                return int(std::lround(lo + f * (hi - lo)));
            };
            meanLinear(main, px(double(k) / hcc, L, R), px(double(r) / vcc, T, B),
                       px(double(k + 1) / hcc, L, R), px(double(r + 1) / vcc, T, B), lut, b);
            linearToLab(a, la);
            linearToLab(b, lb);
            sum += std::sqrt((la[0] - lb[0]) * (la[0] - lb[0]) + (la[1] - lb[1]) * (la[1] - lb[1]) +
                             (la[2] - lb[2]) * (la[2] - lb[2]));
        }
    std::printf("%.3f\n", sum / (double(hcc) * vcc));
    return 0;
}

// Mean (absolute and signed) and largest per-channel difference (R, G, B) of two pictures of
// the same size, and the share of pixels that differ at all.
int difference(const QString& first, const QString& second) {
    const QImage a = QImage(first).convertToFormat(QImage::Format_ARGB32);
    const QImage b = QImage(second).convertToFormat(QImage::Format_ARGB32);
    if (a.isNull() || b.isNull() || a.size() != b.size()) {
        std::fprintf(stderr, "cannot compare %s and %s: missing or of different sizes\n",
                     qPrintable(first), qPrintable(second));
        return 1;
    }
    double sum = 0, signedSum = 0;
    int largest = 0, largestX = 0, largestY = 0;
    long long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {std::abs(qRed(pa[x]) - qRed(pb[x])),
                              std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x]))};
            sum += d[0] + d[1] + d[2];
            signedSum += qRed(pa[x]) + qGreen(pa[x]) + qBlue(pa[x]) - qRed(pb[x]) - qGreen(pb[x]) -
                         qBlue(pb[x]);
            if (std::max({d[0], d[1], d[2]}) > largest) {
                largest = std::max({d[0], d[1], d[2]});
                largestX = x, largestY = y;
            }
            differing += (d[0] | d[1] | d[2]) != 0;
        }
    }
    const double pixels = double(a.width()) * a.height();
    std::printf("mean %.3f (first minus second %+.3f), max %d (first at %d,%d), differing "
                "pixels %.1f %%\n",
                sum / (3 * pixels), signedSum / (3 * pixels), largest, largestX, largestY,
                100.0 * double(differing) / pixels);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QImageReader::setAllocationLimit(0); // a 150 x 150 mosaic is far above Qt's default

    const QStringList a = app.arguments().mid(1);
    if (a.size() >= 2 && a[0] == QLatin1String("corpus")) return corpus(a[1], a.mid(2));
    if (a.size() >= 4 && a[0] == QLatin1String("camera"))
        return camera(a[1], a[2].toInt(), a.mid(3));
    if (a.size() == 5 && a[0] == QLatin1String("fidelity")) return fidelity(a[1], a[2], a[3], a[4]);
    if (a.size() == 3 && a[0] == QLatin1String("diff")) return difference(a[1], a[2]);
    if (a.size() == 4 && a[0] == QLatin1String("crop")) {
        // A part of a picture, enlarged 3 times without smoothing, for looking at.
        const QStringList r = a[2].split(QLatin1Char(','));
        if (r.size() != 4) return 2;
        const QImage part = QImage(a[1]).copy(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
        return part.scaled(part.size() * 3).save(a[3]) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: compare_tool corpus OUTDIR SOURCE... | camera OUTDIR COUNT "
                         "SOURCE... | fidelity MOSAIC MAIN "
                         "L,T,R,B HxV | diff PICTURE PICTURE | crop PICTURE X,Y,W,H OUT\n");
    return 2;
}
