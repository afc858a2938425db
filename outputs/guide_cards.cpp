/*
 * Makes the position guide cards: for each tile the mosaic uses, an 1800 x 1200 picture with the
 * fitted overview in a 1200-pixel square on the left, the tile's photo on the right, and circles
 * over grid cells that hold the tile. GuideCard_Output picks the folder and makes sure an overview
 * exists. It fits the overview once and indexes the grid cells by tile once, then draws and saves
 * a card for each used tile through one StagedFiles set, committed at the end. guideCardMosaicRect
 * gives where the fitted overview lies in its square, and the circles are placed through it.
 */
#include "outputs/guide_cards.h"

#include "outputs/staged_files.h"

#include "imaging/image_func.h"
#include "imaging/program_random.h"
#include "outputs/output_text.h"
#include "outputs/tile_statistics.h"
#include "workflow/overview.h"
#include "workflow/project_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel::outputs {

ProjectNotSavedError::ProjectNotSavedError()
    : std::runtime_error(projectNotSavedMessage().toStdString()) {}

QString projectNotSavedMessage() {
    return QStringLiteral(
        "your project is not saved yet, please save your project before create the guide card");
}

QString guideCardFolder(const QString& rootPath) {
    return QDir(rootPath).filePath(QStringLiteral("GuideCard"));
}

QString guideCardFileName(int t) {
    return QStringLiteral("TileCard %1.jpg").arg(t);
}

QString guideCardProgressText(int t, int count) {
    return QStringLiteral("Progress %1/%2").arg(t + 1).arg(count);
}

// Scales by the smaller of the two ratios to 1200 so the whole overview fits, truncates, then
// centres. An 800 x 600 overview gives k = 1.5, a 1200 x 900 picture and the rect (0, 150, 1200,
// 900). An empty size gives an empty rect.
QRect guideCardMosaicRect(QSize overview) {
    const int w = overview.width(), h = overview.height();
    if (w <= 0 || h <= 0) return {};
    const double k = std::min(1200.0 / w, 1200.0 / h);
    const int tw = int(std::trunc(k * w)), th = int(std::trunc(k * h));
    return QRect((1200 - tw) / 2, (1200 - th) / 2, tw, th);
}

namespace {

// Per tile, the grid cells holding it, rows top to bottom and columns left to right.
std::vector<std::vector<const engine::TCell*>> gridCellsByTile(const engine::TMosaicProject& p,
                                                               int tiles) {
    // Grid sides are clamped to kGridSide so a bad Vcc or Hcc cannot index past Cells. Cells whose
    // TileID lies outside 0..tiles-1 are left out.
    std::vector<std::vector<const engine::TCell*>> byTile(std::size_t(std::max(0, tiles)));
    const int rows = std::clamp(p.cfg.Vcc, 0, engine::kGridSide);
    const int columns = std::clamp(p.cfg.Hcc, 0, engine::kGridSide);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if (const int t = p.Cells[y][x].TileID; t >= 0 && t < tiles)
                byTile[std::size_t(t)].push_back(&p.Cells[y][x]);
    return byTile;
}

} // namespace

QImage drawGuideCard(const engine::MosaicContext& ctx, const QImage& mosaicSquare,
                     const QRect& mosaicRect, int t, const GuideCardOptions& options) {
    // Bounds t by the library count, itself clamped to kTileSlots, before indexing. It then
    // indexes the whole grid for this one card, where GuideCard_Output indexes once for all cards.
    const int tiles = std::clamp(ctx.ProjectTileLib->Count, 0, tilelib::kTileSlots);
    if (t < 0 || t >= tiles) throw OutputError(QStringLiteral("no tile %1 in the library").arg(t));
    return drawGuideCard(ctx, mosaicSquare, mosaicRect, t,
                         gridCellsByTile(*ctx.mproject, tiles)[std::size_t(t)], options);
}

QImage drawGuideCard(const engine::MosaicContext& ctx, const QImage& mosaicSquare,
                     const QRect& mosaicRect, int t, const std::vector<const engine::TCell*>& cells,
                     const GuideCardOptions& options) {
    const auto& lib = *ctx.ProjectTileLib;
    QImage tile;
    // The photo is fitted into 500 x 500 on the backdrop colour and drawn at x 1250, 50 pixels
    // from the mosaic square and 50 from the card's right edge.
    imaging::Bitmap_FitCentered(loadTileImage(lib, t), tile, 500, 500, kCardBackdrop);
    QImage card(kCardWidth, kCardHeight, QImage::Format_ARGB32_Premultiplied);
    // A null image means the allocation failed; it is checked before anything paints on it.
    if (card.isNull()) throw OutputError(QStringLiteral("not enough memory for a guide card"));
    card.fill(Qt::white);
    QPainter canvas(&card);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.drawImage(QRect(0, 0, 1200, 1200), mosaicSquare);
    canvas.drawImage(QRect(1250, 250, 500, 500), tile);

    const auto& cfg = ctx.mproject->cfg;
    // s turns CellRect units into card pixels: the mosaic's width on the card over WidthPx.
    const double s = cfg.WidthPx > 0 ? mosaicRect.width() / cfg.WidthPx : 0.0;
    QPen pen{QColor::fromRgba(options.indicatorColor)};
    pen.setWidthF(options.indicatorLineSize);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    // Each circle draws its cell by lot on its own, so two circles may share a cell, and with one
    // cell every circle lands on it. With no cells no circle is drawn. The 1 added to Random's
    // result is taken off again when indexing.
    for (int i = 0; i < options.indicatorCount && !cells.empty(); ++i) {
        const int r = 1 + imaging::Random(int(cells.size()));
        const engine::TRectF& rc = cells[std::size_t(r - 1)]->CellRect;
        // The cell's centre is scaled by s and offset by where the overview lies inside the
        // square.
        const QPointF centre((rc.Left + rc.Width() / 2) * s + mosaicRect.left(),
                             (rc.Top + rc.Height() / 2) * s + mosaicRect.top());
        canvas.drawEllipse(centre, options.indicatorRadius, options.indicatorRadius);
    }
    return card;
}

GuideCardResult GuideCard_Output(engine::MosaicContext& ctx, const GuideCardOptions& options,
                                 imaging::Progress* progress,
                                 const std::function<void(int, int)>& tileStarted,
                                 const QString& folder) {
    const auto& lib = *ctx.ProjectTileLib;
    const int count = std::clamp(lib.Count, 0, tilelib::kTileSlots);
    GuideCardResult result;
    // An empty library returns before the folder is checked, so an unsaved project with no tiles
    // gets an empty result rather than ProjectNotSavedError.
    if (count == 0) return result;
    if (folder.isEmpty()) {
        const QString root = ctx.mproject->cfg.RootPath.str();
        if (root.isEmpty() || !QFileInfo(root).isDir()) throw ProjectNotSavedError();
        result.folder = guideCardFolder(root);
    } else {
        result.folder = folder;
    }
    // Every card is saved to a staged path under this folder. commit() at the end gives the list
    // kept in result.written.
    StagedFiles staged(result.folder);

    imaging::Progress& bar = imaging::progressOrNone(progress);
    // Repaints only when there is no overview yet. A failed repaint leaves nothing to put on the
    // cards.
    if (ctx.OverviewBitmap.isNull() && !workflow::Overview_Repaint(ctx, progress))
        throw OutputError(QStringLiteral("the mosaic has no picture yet; render it first"));
    QImage mosaicSquare;
    imaging::Bitmap_FitCentered(ctx.OverviewBitmap, mosaicSquare, 1200, 1200, kCardBackdrop);
    // Computed from the same size the square was fitted from, so the circles line up with the
    // drawn mosaic.
    const QRect mosaicRect = guideCardMosaicRect(ctx.OverviewBitmap.size());

    // Which tiles get a card follows the cells as they are now, pen strokes included.
    const auto used = TileCount_Refresh(ctx, false);
    // Indexed once after the refresh, so every card uses the same grid state as the used counts.
    const auto cells = gridCellsByTile(*ctx.mproject, count);
    for (int t = 0; t < count; ++t) {
        if (tileStarted) tileStarted(t, count);
        // Progress counts every tile, used or not: with 4 tiles, tile 0 shows 25 and tile 3 shows
        // 100.
        bar.setProgress((t + 1) * 100 / count);
        bar.processEvents();
        // Unused tiles get no card and no file.
        if (used[std::size_t(t)].Count <= 0) continue;
        const QImage card =
            drawGuideCard(ctx, mosaicSquare, mosaicRect, t, cells[std::size_t(t)], options);
        const QString path = staged.stagedPath(guideCardFileName(t));
        // Any failure to save is passed on as OutputError, so callers catch one type.
        try {
            workflow::savePictureFile(card, path);
        } catch (const std::exception& e) {
            throw OutputError(QString::fromStdString(e.what()));
        }
    }
    result.written = staged.commit();
    bar.setProgress(0);
    return result;
}

} // namespace vantorel::outputs
