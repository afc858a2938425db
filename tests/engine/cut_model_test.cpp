// The cut's zone colours computed from the picture against those of the drawn cut.
#include "engine/cut_model.h"
#include "imaging/color_info.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace vantorel::engine {
namespace {

// Fine detail and hard edges: noise, one-pixel stripes, a checkerboard and solid blocks.
QImage detailedPicture(int w, int h, bool translucent) {
    QImage img(w, h, QImage::Format_ARGB32);
    std::mt19937 random(7);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r, g, b;
            if (x < w / 3) {
                r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            } else if (x < 2 * w / 3) {
                r = x % 2 ? 255 : 0, g = y % 3 ? 30 : 220, b = (x / 4 + y / 4) % 2 ? 250 : 5;
            } else {
                r = y < h / 2 ? 200 : 17, g = x < 5 * w / 6 ? 90 : 160, b = 128;
            }
            const int a = translucent ? int(40 + (x * 7 + y * 3) % 216) : 255;
            line[x] = qRgba(r, g, b, a);
        }
    }
    return img;
}

struct CutCase {
    const char* name;
    int pictureW, pictureH;
    double left, top, right, bottom;
    int cutW, cutH;
    int columns, rows; // cells over the cut
    bool translucent;
};

// Every zone of every cell, sampled from the drawn cut and from the model.
TEST(CutModel, ZonesAgreeWithTheDrawnCutWithinOneLevel) {
    const CutCase cases[] = {
        {"enlarged about 3x", 300, 200, 10.3, 5.7, 290.2, 195.1, 900, 600, 10, 8, false},
        {"enlarged, integer region", 300, 200, 0, 0, 300, 200, 910, 610, 10, 8, false},
        {"wider than one painter chunk", 300, 200, 0.5, 0.25, 299.5, 199.75, 2500, 1660, 14, 9,
         false},
        {"mildly reduced", 300, 200, 3.2, 1.1, 297.9, 198.4, 190, 130, 10, 8, false},
        {"enlarged on one axis only", 300, 200, 20, 0, 120, 200, 300, 150, 10, 8, false},
        {"strongly reduced", 300, 200, 4.6, 2.2, 296.3, 199.9, 60, 40, 6, 4, false},
        {"strongly reduced on one axis", 300, 200, 0, 0, 300, 200, 100, 190, 10, 8, false},
        {"enlarged, translucent", 300, 200, 10.3, 5.7, 290.2, 195.1, 900, 600, 10, 8, true},
        {"strongly reduced, translucent", 300, 200, 4.6, 2.2, 296.3, 199.9, 60, 40, 6, 4, true},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MainImageSource source{detailedPicture(c.pictureW, c.pictureH, c.translucent),
                                     float(c.left),
                                     float(c.top),
                                     float(c.right),
                                     float(c.bottom),
                                     c.cutW,
                                     c.cutH};
        ASSERT_TRUE(CutModel::covers(source));
        const QImage cut = drawCut(source);
        ASSERT_EQ(cut.size(), QSize(c.cutW, c.cutH));
        const CutModel model(source);
        int worst = 0, differing = 0, zones = 0;
        // Cells with fractional edges, as a grid scaled into the cut gives them.
        const double cellW = (c.cutW - 1) / double(c.columns),
                     cellH = (c.cutH - 1) / double(c.rows);
        for (int row = 0; row < c.rows; ++row)
            for (int col = 0; col < c.columns; ++col) {
                const imaging::TRectF region{float(col * cellW + 0.37), float(row * cellH + 0.61),
                                             float((col + 1) * cellW), float((row + 1) * cellH)};
                const QImage held = imaging::AreaAverage(cut, region, 8);
                QRgb virt[64];
                model.zones(region, virt);
                for (int z = 0; z < 64; ++z) {
                    const QRgb h = held.pixel(z % 8, z / 8);
                    const int d = std::max({std::abs(qRed(h) - qRed(virt[z])),
                                            std::abs(qGreen(h) - qGreen(virt[z])),
                                            std::abs(qBlue(h) - qBlue(virt[z]))});
                    worst = std::max(worst, d);
                    differing += d > 0;
                    ++zones;
                    if (d > 1)
                        ADD_FAILURE() << "cell " << col << "," << row << " zone " << z << ": held "
                                      << std::hex << h << " model " << virt[z];
                }
            }
        std::printf("%s: largest zone difference %d, %d of %d zones differ\n", c.name, worst,
                    differing, zones);
    }
}

// A region drawn at its own size is copied, not filtered: that cut is drawn to be sampled.
TEST(CutModel, CoversFilteredCutsOnly) {
    const QImage picture = detailedPicture(40, 30, false);
    EXPECT_FALSE(CutModel::covers({picture, 2, 3, 22, 13, 20, 10}));
    EXPECT_TRUE(CutModel::covers({picture, 2, 3, 22, 13, 21, 10}));
    EXPECT_FALSE(CutModel::covers(MainImageSource::ofCut(picture)));
    // Too wide for the painter's fixed-point mapping (it maps in floating point then).
    const QImage wide(32768, 2, QImage::Format_ARGB32);
    EXPECT_FALSE(CutModel::covers({wide, 0, 0, 32768, 2, 40000, 3}));
    EXPECT_TRUE(CutModel::covers({wide, 0, 0, 32768, 2, 4000, 1}));          // averaged: no mapping
    EXPECT_FALSE(CutModel::covers({picture, 1e9, 3, 1e9 + 20, 13, 21, 10})); // far off
    EXPECT_FALSE(CutModel::covers({}));
}

} // namespace
} // namespace vantorel::engine
