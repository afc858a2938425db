/*
 * Edits single mosaic cells: it finds a grid or add-on cell, swaps its tile and repaints just that
 * cell in the view. CellPicker is the cell editor. CellEditor_ShowCell searches for matching tiles
 * into the shared PickerTileList and draws them as cards on a wide strip, and chooseCandidate
 * applies one of those cards to the same cell. The CellEditor_ helper functions turn strip
 * scrolling and pointer x into card indices. They use kCardWidth, kVisibleCards and kStripCards,
 * the same constants the strip drawing uses. The tile pen and grout helpers reuse the same tile
 * loading and redrawing.
 */
#include "tools/cell_editing.h"

#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/image_func.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantorel::tools {

using engine::TMosaicProject;

namespace {

// Row -1 selects add-on cells, where column indexes AddonTiles; other rows index the grid. The
// Cell type takes its constness from p, so one body serves both cellAt overloads.
template <class P> auto* cellIn(P& p, int column, int row) {
    using Cell = std::remove_reference_t<decltype(p.AddonTiles[0])>;
    Cell* none = nullptr;
    if (column < 0) return none;
    if (row == -1) {
        // The stored counts are clamped before use, so a negative or oversized AddonTilesCount,
        // Vcc or Hcc can never index past the arrays.
        const int n = std::clamp(p.cfg.AddonTilesCount, 0, engine::kAddonCells);
        return column < n ? &p.AddonTiles[column] : none;
    }
    const int rows = std::clamp(p.cfg.Vcc, 0, engine::kGridSide);
    const int columns = std::clamp(p.cfg.Hcc, 0, engine::kGridSide);
    if (row < 0 || row >= rows || column >= columns) return none;
    return &p.Cells[row][column];
}

bool libraryHas(const tilelib::TTilelib& lib, int tile) {
    // Count is clamped to [0, kTileSlots], so a tile ID counts as present only below both the
    // library count and the slot capacity.
    return tile >= 0 && tile < std::clamp(lib.Count, 0, tilelib::kTileSlots);
}

QString channels(imaging::TAlphaColor c) {
    return QStringLiteral("R%1 G%2 B%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

TCell* cellAt(TMosaicProject& p, int column, int row) {
    return cellIn(p, column, row);
}
const TCell* cellAt(const TMosaicProject& p, int column, int row) {
    return cellIn(p, column, row);
}

QImage loadTilePicture(const tilelib::TTilelib& lib, int tile) {
    // A tile outside the library yields an empty image rather than an error; callers use this for
    // cells that have no tile.
    if (!libraryHas(lib, tile)) return QImage();
    const QString path = lib.GetFullName(tile);
    QImageReader reader(path);
    // Applies the orientation stored in the photo's metadata, so the picture appears the right way
    // up.
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull())
        throw ToolsError(QStringLiteral("cannot read the tile picture \"%1\": %2")
                             .arg(path, reader.errorString()));
    return imaging::toWorkingFormat(std::move(picture));
}

void replaceCellTile(MosaicContext& ctx, TCell& cell, int tile, bool withRotation, int rotation) {
    tilelib::TTilelib& lib = *ctx.ProjectTileLib;
    const int old = cell.TileID;
    // The old tile's use count drops by one, but never below zero, and only for an ID within the
    // slot range; a cell with no tile skips this.
    if (old >= 0 && old < tilelib::kTileSlots && lib.items[old].usecount > 0)
        lib.items[old].usecount -= 1;
    if (withRotation) {
        engine::Cell_SetTile_R(ctx, cell, tile, rotation);
    } else {
        engine::Cell_SetTile(ctx, cell, tile);
    }
}

void redrawCell(const MosaicContext& ctx, const TCell& cell, QImage& view) {
    if (view.isNull()) return;
    // The view's own device pixel ratio: a large mosaic's view has fewer pixels per unit
    // than the screen.
    QPainter painter(&view);
    engine::PaintAtDevicePixelRatio(painter);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    engine::Draw_FinalMosaic_OneCell(ctx, painter, cell, engine::Single(ctx.mproject->cfg.PreviewScale));
}

int CellEditor_ScrollMax(int count) {
    // The furthest scroll is the width of the cards beyond the visible ones, with the count capped
    // at the strip. For example, a count two cards over kVisibleCards (within the strip) gives 2 *
    // kCardWidth, and a count at or below kVisibleCards gives 0.
    return kCardWidth * std::max(0, std::min(count - kVisibleCards, kStripCards - kVisibleCards));
}

int CellEditor_CandidateAt(int count, int scroll, double x) {
    // Written as !(x >= 0) so that a NaN, as well as a negative x, returns -1.
    if (!(x >= 0)) return -1;
    // The scroll and x are both in strip pixels. For example, scroll = kCardWidth and x =
    // kCardWidth / 2 gives 1.5, which truncates to card 1.
    const double a = std::trunc((scroll + x) / kCardWidth);
    if (a >= std::min(count, engine::TGoodTileList::kCapacity) || a >= kStripCards) return -1;
    return int(a);
}

int CellEditor_StripCount(int count) {
    return std::clamp(std::min(count, engine::TGoodTileList::kCapacity), 0, kStripCards);
}

int CellEditor_ScrollToShow(int count, int scroll, int k) {
    const int left = k * kCardWidth, right = (k + 1) * kCardWidth;
    if (left < scroll) scroll = left;
    // The scroll moves only as far as needed to show card k whole, left edge first, and is then
    // clamped to [0, CellEditor_ScrollMax].
    if (right > scroll + kVisibleCards * kCardWidth) scroll = right - kVisibleCards * kCardWidth;
    return std::clamp(scroll, 0, CellEditor_ScrollMax(count));
}

CellPicker::CellPicker(MosaicContext& ctx) : m_ctx(ctx) {
    m_strip = QImage(kStripWidth, kCardHeight, QImage::Format_ARGB32);
    m_strip.fill(0xFFFFFFFFu);
    m_info = CellEditor_ShowInfo(-1, -1);
}

QString CellPicker::groupTitle() const {
    return QStringLiteral("Images Match the Cell: %1")
        .arg(std::min(m_ctx.PickerTileList.Count, kStripCards));
}

bool CellPicker::CellEditor_ShowCell(int column, int row, imaging::Progress* progress) {
    // While m_ready is false, a call made while a cell is still loading (for example, through
    // processEvents below) returns false at once.
    if (!m_ready) return false;
    const TCell* cell = cellAt(*m_ctx.mproject, column, row);
    if (!cell) {
        // Nothing under the mouse: an empty card, the project untouched.
        m_column = m_row = -1;
        m_info = CellEditor_ShowInfo(-1, -1);
        m_ctx.PickerTileList.clear();
        m_strip.fill(0xFFFFFFFFu);
        return false;
    }
    m_ready = false; // a click while this cell loads is ignored
    m_column = column;
    m_row = row;
    m_info = CellEditor_ShowInfo(column, row);
    if (progress) progress->processEvents();
    // The tile search is given a copy of the cell, not the cell inside the project.
    const TCell copy = *cell;
    // This refills the shared PickerTileList, which groupTitle, the strip and chooseCandidate all
    // read afterwards.
    engine::GetGoodTileList(m_ctx, copy, m_ctx.PickerTileList, true);
    CellEditor_BuildStrip();
    m_ready = true;
    return true;
}

CellInfo CellPicker::CellEditor_ShowInfo(int column, int row) const {
    CellInfo info;
    info.card = QImage(kCardWidth, kCardHeight, QImage::Format_ARGB32);
    info.card.fill(0xFFF0F0F0u);
    const TCell* cell = cellAt(*m_ctx.mproject, column, row);
    // Without a cell, the card stays blank and the fields keep only their placeholder captions.
    if (!cell) {
        info.pos = QStringLiteral("Pos");
        info.color = QStringLiteral("Color");
        info.tileId = QStringLiteral("Tild ID");
        info.caption = QStringLiteral("Tile Picker");
        return info;
    }
    const tilelib::TTilelib& lib = *m_ctx.ProjectTileLib;
    const int tile = cell->TileID;
    const QImage picture = loadTilePicture(lib, tile); // empty for a cell without a tile
    imaging::Draw_ColorInfoCard(cell->ICinfo, picture, info.card);
    info.pos = QStringLiteral("Pos: X%1 Y%2")
                   .arg(QString::asprintf("%6.2f", double(cell->CellCenterReal.X)),
                        QString::asprintf("%6.2f", double(cell->CellCenterReal.Y)));
    info.color = channels(cell->ICinfo.ci1.rgb);
    info.tileId = QStringLiteral("Tile ID: %1").arg(tile);
    // The difference and colour are shown only for a tile that is in the library; otherwise the
    // caption keeps just its label.
    if (libraryHas(lib, tile)) {
        const auto& t = lib.items[tile].ICinfo;
        info.caption = QStringLiteral("Current Diff= %1 ").arg(engine::ZoneDistance(cell->ICinfo, t)) +
                       channels(t.ci1.rgb);
    } else {
        info.caption = QStringLiteral("Current Diff= ");
    }
    return info;
}

void CellPicker::CellEditor_BuildStrip() {
    m_strip.fill(0xFFFFFFFFu);
    const tilelib::TTilelib& lib = *m_ctx.ProjectTileLib;
    QPainter painter(&m_strip);
    const int n = std::min(m_ctx.PickerTileList.Count, kStripCards);
    for (int i = 0; i < n; ++i) {
        const int tile = m_ctx.PickerTileList.Tiles[i].TileID;
        // A candidate that is not in the library leaves its card slot blank, and later cards keep
        // their positions.
        if (!libraryHas(lib, tile)) continue;
        QImage card;
        imaging::Draw_ColorInfoCard(lib.items[tile].ICinfo, loadTilePicture(lib, tile), card);
        painter.drawImage(QPoint(kCardWidth * i, 0), card);
    }
}

QImage CellPicker::CellEditor_DrawStrip(int scroll) const {
    // The scroll is clamped so the copied window of kVisibleCards cards always lies inside the
    // strip.
    const int x = std::clamp(scroll, 0, kStripWidth - kCardWidth * kVisibleCards);
    return m_strip.copy(x, 0, kCardWidth * kVisibleCards, kCardHeight);
}

bool CellPicker::chooseCandidate(int k, QImage* view) {
    TCell* cell = cellAt(*m_ctx.mproject, m_column, m_row);
    // Only the cards drawn on the strip (capped at kStripCards) can be chosen.
    if (!cell || k < 0 || k >= std::min(m_ctx.PickerTileList.Count, kStripCards)) return false;
    const engine::TGoodTile& c = m_ctx.PickerTileList.Tiles[k];
    // An add-on cell takes the tile only; a grid cell also its turn.
    replaceCellTile(m_ctx, *cell, c.TileID, m_row >= 0, c.RotateID);
    if (view) redrawCell(m_ctx, *cell, *view);
    m_info = CellEditor_ShowInfo(m_column, m_row);
    return true;
}

bool TilePen_Paint(MosaicContext& ctx, int column, int row, int tile, QImage* view) {
    TCell* cell = cellAt(*ctx.mproject, column, row);
    // Both the cell and the tile must exist; otherwise nothing changes.
    if (!cell || !libraryHas(*ctx.ProjectTileLib, tile)) return false;
    // A painted tile is set without a rotation, on grid and add-on cells alike.
    replaceCellTile(ctx, *cell, tile, false, 0);
    if (view) redrawCell(ctx, *cell, *view);
    return true;
}

QImage TilePen_Thumbnail(const tilelib::TTilelib& lib, int tile) {
    QImage thumb;
    // A tile not in the library gives an empty picture, which still goes through
    // Bitmap_FitCentered at 32 x 32.
    imaging::Bitmap_FitCentered(loadTilePicture(lib, tile), thumb, 32, 32, 0xFFFFFFFFu);
    return thumb;
}

QImage TilePen_Card(const tilelib::TTilelib& lib, int tile) {
    if (!libraryHas(lib, tile)) return QImage();
    QImage card;
    imaging::Draw_ColorInfoCard(lib.items[tile].ICinfo, loadTilePicture(lib, tile), card);
    QImage fitted;
    imaging::Bitmap_FitCentered(card, fitted, 65, 65, 0xFFF0F0F0u);
    return fitted;
}

QString Grout_ShowColor(imaging::TAlphaColor color) {
    return channels(color);
}

void Grout_Apply(MosaicContext& ctx, imaging::TAlphaColor color, QImage& view,
                 imaging::Progress* progress) {
    // The OR sets the alpha byte to full, so the grout is drawn opaque whatever alpha the picked
    // colour had.
    ctx.SearchOpts.GroutColor = color | 0xFF000000u;
    // BgMain is turned off so the grout colour is used before the whole final view is rendered
    // again at the preview scale.
    ctx.SearchOpts.BgMain = false;
    engine::RenderView(ctx, engine::kViewFinal, view, engine::Single(ctx.mproject->cfg.PreviewScale),
                       progress);
}

} // namespace vantorel::tools
