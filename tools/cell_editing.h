#pragma once
// Editing single cells of a rendered mosaic: the tile picker's candidates and cards, the
// tile pen, and the grout colour. The windows in tools/ui are thin over these.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QString>
#include <stdexcept>

namespace vantorel::tools {

using engine::MosaicContext;
using engine::TCell;

// A tile picture that cannot be read, or a cell or tile that does not exist.
struct ToolsError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit ToolsError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Card and strip geometry of the tile picker.
constexpr int kCardWidth = 128;
constexpr int kCardHeight = 192;
constexpr int kStripCards = 50;   // cards drawn, although the list holds up to 100
constexpr int kVisibleCards = 4;  // cards shown side by side
constexpr int kStripWidth = kCardWidth * kStripCards;

// The cell a (column, row) pair names: row -1 an add-on cell by index, otherwise a grid
// cell; nullptr for no cell (column -1) or one outside the layout.
TCell* cellAt(engine::TMosaicProject& p, int column, int row);
const TCell* cellAt(const engine::TMosaicProject& p, int column, int row);

// Picture of library tile i; throws ToolsError when it cannot be read. An empty picture
// for an id the library does not have.
QImage loadTilePicture(const tilelib::TTilelib& lib, int tile);

// Puts tile into cell and keeps the library's use counts right: the old tile (if any)
// loses one use as the new one gains one. With withRotation the cell also takes the turn
// rotation (steps of 30 degrees).
void replaceCellTile(MosaicContext& ctx, TCell& cell, int tile, bool withRotation, int rotation);

// Redraws one cell of the final mosaic into view (device pixels, ScreenScale per unit) at
// the project's PreviewScale. Nothing for an empty view.
void redrawCell(const MosaicContext& ctx, const TCell& cell, QImage& view);

// Scroll bar maximum of the candidate strip: 128 * min(count - 4, 46), never below 0.
int CellEditor_ScrollMax(int count);
// Candidate under x (pixels from the visible strip's left edge) at a scroll position;
// -1 beyond the last candidate.
int CellEditor_CandidateAt(int count, int scroll, double x);
// How many candidates of a list of count the strip offers.
int CellEditor_StripCount(int count);
// The scroll position nearest to scroll at which candidate k is wholly visible.
int CellEditor_ScrollToShow(int count, int scroll, int k);

// What the picker shows of one cell.
struct CellInfo {
    QImage card;     // 128 x 192: the current tile above, the cell's sampled colours below
    QString pos;     // "Pos: X" ...
    QString color;   // "R.. G.. B.."
    QString tileId;  // "Tile ID: " ...
    QString caption; // "Current Diff= " ...
};

// The tile picker without its window: selected cell, candidates, strip.
class CellPicker {
public:
    explicit CellPicker(MosaicContext& ctx);

    // Marks the picker ready; "Select" does this before showing the window.
    void setReady(bool ready) { m_ready = ready; }
    bool ready() const { return m_ready; }

    // Selects a cell: its card and texts, candidates ranked without the repeat rules, the
    // strip drawn. A click on no cell (column -1) or while a cell is loading changes
    // nothing and returns false.
    bool CellEditor_ShowCell(int column, int row, imaging::Progress* progress = nullptr);
    // Card and texts of a cell (an empty card for no cell).
    CellInfo CellEditor_ShowInfo(int column, int row) const;
    // The candidates' cards side by side on white, kStripWidth x kCardHeight.
    void CellEditor_BuildStrip();
    // The visible 512 x 192 part of the strip at the scroll position.
    QImage CellEditor_DrawStrip(int scroll) const;

    // Puts candidate k into the selected cell and redraws it into view when given; false
    // (nothing changes) without a selected cell or for a k beyond the candidates.
    bool chooseCandidate(int k, QImage* view);

    int column() const { return m_column; }
    int row() const { return m_row; }
    bool hasCell() const { return m_column >= 0; }
    const CellInfo& info() const { return m_info; }
    const QImage& strip() const { return m_strip; }
    int scrollMax() const { return CellEditor_ScrollMax(m_ctx.PickerTileList.Count); }
    QString groupTitle() const;

private:
    MosaicContext& m_ctx;
    bool m_ready = true;
    int m_column = -1, m_row = -1;
    CellInfo m_info;
    QImage m_strip;
};

// Paints tile into the cell (column, row): the cell's TileID changes, its rotation stays,
// use counts follow, and the cell is redrawn into view when given. False, with nothing
// changed, for no cell or a tile the project's library does not have.
bool TilePen_Paint(MosaicContext& ctx, int column, int row, int tile, QImage* view);
// The pen list's rows: tile t's picture letterboxed into 32 x 32 on white.
QImage TilePen_Thumbnail(const tilelib::TTilelib& lib, int tile);
// The pen's card of a tile, scaled into 65 x 65.
QImage TilePen_Card(const tilelib::TTilelib& lib, int tile);

// "R255 G248 B220" of a colour.
QString Grout_ShowColor(imaging::TAlphaColor color);
// Sets the grout colour (opaque), switches off the main image as background and redraws
// the final mosaic into view.
void Grout_Apply(MosaicContext& ctx, imaging::TAlphaColor color, QImage& view,
                 imaging::Progress* progress);

} // namespace vantorel::tools
