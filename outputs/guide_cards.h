#pragma once
// Position guide cards: one 4 x 6 inch picture per tile the mosaic uses, the whole mosaic on
// the left with circles on some cells holding the tile, the tile's photo on the right.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace vantorel::outputs {

struct GuideCardOptions {
    int indicatorCount = 2;           // SpinBox_indicatorcount, 1..5
    int indicatorRadius = 50;         // SpinBox_indicatorsize, from 20, card pixels
    int indicatorLineSize = 5;        // SpinBox_indiLinesize, 1..10, card pixels
    QRgb indicatorColor = 0xFF00FF00; // colorpicker1, lime
};

constexpr int kCardWidth = 1800, kCardHeight = 1200; // 4 x 6 inch at 300 PPI
constexpr QRgb kCardBackdrop = 0xFFFAFAFA;

// The project was never saved: the cards have no folder to go to.
struct ProjectNotSavedError : std::runtime_error {
    ProjectNotSavedError();
};
// "your project is not saved yet, please save your project before create the guide card"
QString projectNotSavedMessage();

// RootPath/GuideCard, joined as folders.
QString guideCardFolder(const QString& rootPath);
// "TileCard <t>.jpg".
QString guideCardFileName(int t);
// "Progress <t + 1>/<count>".
QString guideCardProgressText(int t, int count);

// Where OverviewBitmap lies inside the 1200 x 1200 mosaic square (as Bitmap_FitCentered
// places it).
QRect guideCardMosaicRect(QSize overview);

// One card for tile t: mosaic square M, the tile's photo, and options.indicatorCount circles
// on grid cells holding t, each drawn by lot among them.
QImage drawGuideCard(const engine::MosaicContext& ctx, const QImage& mosaicSquare,
                     const QRect& mosaicRect, int t, const GuideCardOptions& options);
// The same with the grid cells holding t given.
QImage drawGuideCard(const engine::MosaicContext& ctx, const QImage& mosaicSquare,
                     const QRect& mosaicRect, int t, const std::vector<const engine::TCell*>& cells,
                     const GuideCardOptions& options);

struct GuideCardResult {
    QString folder;
    QStringList written;
};

// The whole run. Throws ProjectNotSavedError when RootPath names no existing folder and
// OutputError for an unwritable folder or unreadable tile photo; cards written before stay,
// and every card goes through a temporary file. Draws the overview first when it is empty.
// tileStarted(t, count) before each tile (the progress label). An empty library does
// nothing. A non-empty folder takes the cards instead of RootPath/GuideCard (command line).
GuideCardResult GuideCard_Output(engine::MosaicContext& ctx, const GuideCardOptions& options,
                                 imaging::Progress* progress,
                                 const std::function<void(int, int)>& tileStarted = {},
                                 const QString& folder = {});

} // namespace vantorel::outputs
