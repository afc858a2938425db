// How often a tile keeps the whole face of a portrait, centre cut against smart crop.
//
//   face_crop_bench SKIMAGE_DATA_DIR BACKGROUND...
//
// Portraits (600 x 800) are built from freely licensed pictures: a background cut from one
// of BACKGROUND, and a face pasted into the upper half, where portraits put it: the
// astronaut's head (skimage astronaut.png) or one of the 100 faces of skimage's
// lfw_subset.npy (25 x 25 grey, enlarged). Positions and sizes come from a fixed-seed
// generator. A tile keeps the face when its source part holds the whole pasted face box.
// Square tiles; also timed per portrait.
#include "bench/split_mix.h"
#include "imaging/photo_reader.h"
#include "tilelib/smart_crop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace vantorel;

namespace {

using bench::SplitMix;

// The first 100 pictures of lfw_subset.npy (faces; the other 100 are not), as grey images.
std::vector<QImage> lfwFaces(const QString& path) {
    std::vector<QImage> faces;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return faces;
    const QByteArray bytes = f.readAll();
    if (bytes.size() < 10 || !bytes.startsWith("\x93NUMPY")) return faces;
    const int header = quint8(bytes[8]) | (quint8(bytes[9]) << 8);
    const qsizetype start = 10 + header;
    for (int k = 0; k < 100; ++k) {
        const qsizetype at = start + qsizetype(k) * 25 * 25 * 8;
        if (at + 25 * 25 * 8 > bytes.size()) break;
        QImage img(25, 25, QImage::Format_ARGB32);
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                double v = 0;
                std::memcpy(&v, bytes.constData() + at + (y * 25 + x) * 8, 8);
                const int g = std::clamp(int(v * 255 + 0.5), 0, 255);
                img.setPixel(x, y, qRgb(g, g, g));
            }
        faces.push_back(img);
    }
    return faces;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: face_crop_bench SKIMAGE_DATA_DIR BACKGROUND...\n");
        return 2;
    }
    const QString data = args[0];
    std::vector<QImage> backgrounds;
    for (const QString& b : args.mid(1))
        if (QImage img = imaging::readPhoto(b); !img.isNull()) backgrounds.push_back(img);
    const QImage astronaut = imaging::readPhoto(data + QStringLiteral("/astronaut.png"));
    const std::vector<QRect> found = tilelib::findFaces(astronaut);
    const std::vector<QImage> lfw = lfwFaces(data + QStringLiteral("/lfw_subset.npy"));
    if (backgrounds.empty() || astronaut.isNull() || found.empty() || lfw.empty()) {
        std::fprintf(stderr, "missing pictures, or no face found in astronaut.png\n");
        return 1;
    }
    // The astronaut's head: the face box found, widened for hair and neck.
    const QRect face = found.front();
    const QRect head = face.adjusted(-face.width() / 3, -face.height() / 2, face.width() / 3,
                                     face.height() / 3)
                           .intersected(astronaut.rect());

    SplitMix rng{20261213};
    const int W = 600, H = 800;
    int kept[2][2] = {}, total[2] = {};
    double ms[2] = {};
    for (int n = 0; n < 200; ++n) {
        const int source = n % 2; // 0: astronaut, 1: lfw
        const QImage& bg = backgrounds[std::size_t(rng.next() % backgrounds.size())];
        // A 3:4 cut of the background at a random place and size.
        const double side = 0.5 + 0.5 * rng.unit();
        const int cw = std::max(3, int(std::min(bg.width(), bg.height() * 3 / 4) * side));
        const int ch = cw * 4 / 3;
        const int cx = int(rng.unit() * std::max(0, bg.width() - cw));
        const int cy = int(rng.unit() * std::max(0, bg.height() - ch));
        QImage portrait = bg.copy(cx, cy, cw, std::min(ch, bg.height()))
                              .scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
        // The face: 18 to 34 % of the width, its centre in the upper 12 to 36 % of the height.
        const int faceW = int(W * (0.18 + 0.16 * rng.unit()));
        const int fx = int(W * (0.25 + 0.5 * rng.unit()));
        const int fy = int(H * (0.12 + 0.24 * rng.unit()));
        QRect truth;
        {
            QPainter p(&portrait);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (source == 0) {
                const double k = double(faceW) / face.width();
                const QRectF target(fx - (face.center().x() - head.left()) * k,
                                    fy - (face.center().y() - head.top()) * k, head.width() * k,
                                    head.height() * k);
                p.drawImage(target, astronaut, head);
                truth = QRect(int(fx - face.width() * k / 2), int(fy - face.height() * k / 2),
                              faceW, int(face.height() * k));
            } else {
                const QImage& f = lfw[std::size_t(rng.next() % lfw.size())];
                truth = QRect(fx - faceW / 2, fy - faceW / 2, faceW, faceW);
                p.drawImage(truth, f);
            }
        }
        truth = truth.intersected(portrait.rect());
        ++total[source];
        for (int mode = 0; mode < 2; ++mode) {
            QElapsedTimer t;
            t.start();
            const QRectF r = tilelib::tileSourceRect(
                portrait, 60, 60, mode ? tilelib::TileCrop::Smart : tilelib::TileCrop::Centre);
            ms[mode] += double(t.nsecsElapsed()) / 1e6;
            if (r.adjusted(-0.5, -0.5, 0.5, 0.5).contains(QRectF(truth))) ++kept[mode][source];
        }
        if (n < 4 && qEnvironmentVariableIsSet("FACE_BENCH_SAVE")) {
            QPainter p(&portrait);
            p.setPen(QPen(Qt::green, 3));
            p.drawRect(truth);
            p.setPen(QPen(Qt::yellow, 3));
            p.drawRect(tilelib::tileSourceRect(portrait, 60, 60, tilelib::TileCrop::Smart));
            p.end();
            portrait.save(QStringLiteral("portrait%1.png").arg(n));
        }
    }
    const char* names[2] = {"astronaut's head", "lfw face"};
    for (int s = 0; s < 2; ++s)
        std::printf("%-17s %3d portraits: whole face kept, centre %3d (%.0f %%), smart %3d (%.0f %%)\n",
                    names[s], total[s], kept[0][s], 100.0 * kept[0][s] / total[s], kept[1][s],
                    100.0 * kept[1][s] / total[s]);
    const int all = total[0] + total[1];
    std::printf("all               %3d portraits: whole face kept, centre %3d (%.0f %%), smart %3d (%.0f %%)\n",
                all, kept[0][0] + kept[0][1], 100.0 * (kept[0][0] + kept[0][1]) / all,
                kept[1][0] + kept[1][1], 100.0 * (kept[1][0] + kept[1][1]) / all);
    std::printf("time per portrait (600 x 800, placing only): centre %.3f ms, smart %.1f ms\n",
                ms[0] / all, ms[1] / all);
    return 0;
}
