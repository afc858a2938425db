#pragma once
// Drawing the project into a view: diagnostic modes (outlines, sampled colours, tile
// colours, tile numbers) and the final mosaic of tile photos. Scales are view units per
// project unit; offsets are added after scaling.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vantorel::engine {

// What a rendering shows.
enum ViewModeCode : int {
    kViewOutline = 0,
    kViewSourceColor = 10,
    kViewTileColor = 20,
    kViewTileIdColor = 30,
    kViewTileId = 31,
    kViewFinal = 50,
};
// True for the six codes above.
bool isViewMode(int mode);

// A tile photo that could not be read; the render stops at that tile.
struct RenderError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void Draw_onecell_edge(const MosaicContext& ctx, const TCell& cell, QPainter& canvas, Single scale,
                       QPointF offset = {});
// Nothing for a disabled cell.
void Draw_onecell_FillColor(const MosaicContext& ctx, const TCell& cell, QPainter& canvas,
                            Single scale, QPointF offset = {});
void Draw_onecell_FillColor(const MosaicContext& ctx, int column, int row, QPainter& canvas,
                            Single scale, QPointF offset = {});
// Outline only when the cell holds no tile of the library.
void Draw_onecell_FillTilecolor(const MosaicContext& ctx, const TCell& cell, QPainter& canvas,
                                Single scale, QPointF offset = {});
// The tile number (-1 for an empty cell) centred in the cell, ctx.IDTextSize high.
void Draw_onecell_TileID(const MosaicContext& ctx, const TCell& cell, QPainter& canvas,
                         Single scale, bool withColor, QPointF offset = {});
// One cell in a diagnostic mode (0, 10, 20, 30, 31); other codes draw nothing.
void Draw_onecell(const MosaicContext& ctx, const TCell& cell, int mode, QPainter& canvas,
                  Single scale, QPointF offset = {});

// Every cell in a diagnostic mode; progress after each grid row and each hundredth of the
// ring cells.
void Draw_Allcell(const MosaicContext& ctx, QPainter& canvas, int mode, Single scale,
                  imaging::Progress* progress);
// The cells meeting r (project units), with r's top-left corner at the canvas origin, then
// r's outline in the canvas's current pen. Ring cells are all drawn.
void Draw_CellsByRange(const MosaicContext& ctx, QPainter& canvas, const TRectF& r, int mode,
                       Single scale, imaging::Progress* progress);

// Tile photos prepared for the final mosaic, kept for several drawings of the same project
// (the bands of one picture) instead of being dropped after their last cell; their bitmaps
// at cell size within a memory budget.
class FinalMosaicTiles {
public:
    explicit FinalMosaicTiles(const MosaicContext& ctx);
    ~FinalMosaicTiles();
    FinalMosaicTiles(const FinalMosaicTiles&) = delete;
    FinalMosaicTiles& operator=(const FinalMosaicTiles&) = delete;
    struct State;
    State& tile(int index);
    // Whether a tile's prepared bitmaps (bytes of them) stay for the next drawing: while all
    // kept ones fit in 384 MB. Otherwise only its photo stays.
    bool keepPrepared(int index, qint64 bytes);

private:
    std::unique_ptr<State[]> m_tiles;
    int m_count = 0;
    qint64 m_bytes = 0;
    qint64 m_budget = qint64(384) << 20;
};

// The final mosaic: tile by tile, each photo prepared once for all cells that hold it.
// Only cells that reach the canvas's picture are drawn. With keep, the prepared photos are
// taken from and left in it. Throws RenderError for a tile photo that cannot be read (cells
// drawn so far remain).
void Draw_FinalMosaic(const MosaicContext& ctx, QPainter& canvas, Single scale,
                      imaging::Progress* progress, FinalMosaicTiles* keep = nullptr);
// One cell of the final mosaic, drawn over what is there (tile picker, tile pen): the same
// pixels the full render gives the cell (the same steps, size and turn rule).
void Draw_FinalMosaic_OneCell(const MosaicContext& ctx, QPainter& canvas, const TCell& cell,
                              Single scale);

// Sizes target to the project at scale (RenderViewSize device pixels, device pixel ratio
// ViewPixelRatio: ScreenScale unless the picture passes ctx.ViewSideLimit) and draws it in
// mode. The result is Format_ARGB32.
void RenderView(MosaicContext& ctx, int mode, QImage& target, Single scale,
                imaging::Progress* progress);

// The longest side of a picture drawn whole (RenderView), and of one drawn in bands.
constexpr int kMaxWholePictureSide = 32767;
constexpr int kMaxBandedPictureSide = 1000000;

// The size RenderView gives the picture at scale: Trunc(W * r) x Trunc(H * r) device pixels
// with r = ViewPixelRatio; empty when nothing would be drawn. Throws RenderError beyond
// kMaxWholePictureSide, naming it.
QSize RenderViewSize(const MosaicContext& ctx, Single scale);
// Qt paints into an image whose device pixel ratio is below 1 at one pixel per unit: a
// painter just begun on a reduced view is scaled to the view's own ratio.
void PaintAtDevicePixelRatio(QPainter& painter);
// The device pixel ratio RenderView gives the picture at scale: ScreenScale, lowered so that
// its longest side keeps within ctx.ViewSideLimit when one is set.
double ViewPixelRatio(const MosaicContext& ctx, Single scale);
// True for a view RenderView drew with fewer device pixels per unit than ScreenScale (past
// ctx.ViewSideLimit): it stands for a picture it does not hold whole.
bool IsReducedView(const MosaicContext& ctx, const QImage& view);
// The same size for a picture drawn in bands: RenderError beyond kMaxBandedPictureSide.
QSize BandedPictureSize(const MosaicContext& ctx, Single scale);

// A band of the final mosaic: rows top .. top + band.height() - 1 of the picture, in
// Format_ARGB32 with the picture's device pixel ratio. The sink may take the image over.
using PictureBandSink = std::function<void(QImage& band, int top)>;
// The final mosaic RenderView draws (kViewFinal), made from the top in bands of at most
// bandRows device rows, so the whole picture is never held: the same pixels, band by band.
// Each tile photo is prepared once for all bands. Any size BandedPictureSize allows; throws
// as RenderView otherwise.
void RenderViewInBands(MosaicContext& ctx, Single scale, int bandRows,
                       const PictureBandSink& sink, imaging::Progress* progress);

// The device pixels area (clipped to the picture) of the final mosaic RenderView draws at
// scale with a ScreenScale of 1: the same pixels, without drawing the rest of the picture
// (a printed sheet of a poster too large to hold whole). Format_ARGB32_Premultiplied;
// null when nothing of area lies on the picture. keep as for Draw_FinalMosaic, for several
// areas at the same scale. Throws as Draw_FinalMosaic.
QImage RenderViewArea(const MosaicContext& ctx, Single scale, const QRect& area,
                      FinalMosaicTiles* keep, imaging::Progress* progress);

// Pixels per inch the final picture is printed at, written into its header: the project's
// PPI when its sizes are in inches or millimetres, else the tile library's (100 when the
// library gives none).
double picturePpi(const MosaicContext& ctx);
// False when every pixel of the final mosaic is opaque (over the main image, or over an
// opaque grout colour), so that a saved picture needs no alpha channel.
bool finalMosaicMayBeTransparent(const MosaicContext& ctx);

// Threads used to prepare the cell bitmaps of the final mosaic; 0 = one per core (at most
// 4). The drawn picture does not depend on it.
void setRenderThreads(int count);
int renderThreads();
// Cells that are unturned, unmasked and on whole device pixels are prepared at their device
// size and copied into the picture; false prepares them at twice that size and draws them
// through the painter like every other cell (for comparing the two).
void setRenderDirectDraw(bool enabled);
// Width of the blocks each band is drawn in; 0 = whole bands up to kMaxWholePictureSide
// wide, else 16384 (for comparing the two).
void setRenderBlockWidth(int pixels);

} // namespace vantorel::engine
