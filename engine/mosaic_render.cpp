#include "engine/mosaic_render.h"

#include "engine/cell_bitmap.h"
#include "imaging/image_func.h"
#include "imaging/mosaic_pattern.h"

#include <QFont>
#include <QImageReader>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::engine {

using imaging::Progress;
using imaging::progressOrNone;

namespace {

constexpr double kDegPerRad = 57.29577951308232;
constexpr TAlphaColor kBlack = 0xFF000000u;
constexpr TAlphaColor kWhite = 0xFFFFFFFFu;

std::atomic<int> g_renderThreads{0};

QPointF scaledPoint(const TPointF& p, Single scale, QPointF offset = {}) {
    return {p.X * double(scale) + offset.x(), p.Y * double(scale) + offset.y()};
}

QRectF scaledRect(const TRectF& r, Single scale, QPointF offset = {}) {
    return QRectF(
        QPointF(r.Left * double(scale) + offset.x(), r.Top * double(scale) + offset.y()),
        QPointF(r.Right * double(scale) + offset.x(), r.Bottom * double(scale) + offset.y()));
}

// The library slot a cell holds; -1 for none or for an index the library does not have.
int heldTile(const MosaicContext& ctx, const TCell& cell) {
    const int count = std::clamp(ctx.ProjectTileLib->Count, 0, tilelib::kTileSlots);
    return cell.TileID >= 0 && cell.TileID < count ? cell.TileID : -1;
}

// The cell's shape: an ellipse in its rectangle for round cells, else its outline.
void drawShape(const TCell& cell, QPainter& canvas, bool fill, TAlphaColor color, Single scale,
               QPointF offset) {
    if (cell.CellShape == imaging::kShapeEllipse) {
        imaging::Draw_EllipseAt(canvas, cell.CellRectReal, cell.Rotate, fill, 1.0f, color, scale,
                                offset);
        return;
    }
    Tpoly poly = cell.CellPolyReal;
    poly.Count = std::clamp(poly.Count, 0, 11); // a damaged file must not read past the points
    imaging::Draw_PolyAt(canvas, poly, fill, 1.0f, color, scale, offset);
}

// Draws text centred in r, height view units high. Qt fonts take whole pixel sizes, so a
// fractional height is the next whole size drawn scaled down.
void drawCentredText(QPainter& canvas, const QRectF& r, const QString& text, Single height) {
    const double h = std::isnan(height) ? 1.0 : std::clamp(double(height), 1.0, 10000.0);
    const int px = int(std::ceil(h));
    QFont font = canvas.font();
    font.setPixelSize(px);
    canvas.setFont(font);
    const double k = h / px;
    if (k == 1.0) {
        canvas.drawText(r, Qt::AlignCenter, text);
        return;
    }
    canvas.translate(r.center());
    canvas.scale(k, k);
    canvas.drawText(
        QRectF(-r.width() / (2 * k), -r.height() / (2 * k), r.width() / k, r.height() / k),
        Qt::AlignCenter, text);
}

// ---------------------------------------------------------------------------------------
// Final mosaic: cell bitmap preparation

std::atomic<bool> g_directDraw{true};

// What one cell draws: its bitmap and where. A direct cell's bitmap is opaque and exactly
// the size of its pixel-aligned device rectangle, so it is copied into the picture as it is.
struct PreparedCell {
    QImage image;
    QRectF dest;
    QRect deviceRect;
    bool direct = false;
};

struct PrepareParams {
    const MosaicContext* ctx;
    MainImageSource source;
    Single scale;
    bool shift;
    bool blend;
};

// When a cell's bitmap is turned: grid cells from 0.01 rad on, ring cells unless exactly 0.
enum class TurnRule { GridSkipBelow, RingSkipZero };

bool isTurned(const TCell& cell, TurnRule turn) {
    // Negative angles turn as well: the outline of such a cell is turned too.
    return turn == TurnRule::RingSkipZero ? cell.Rotate != 0.0 : std::abs(cell.Rotate) >= 0.01;
}

// shift -> blend -> mask, on a copy of the tile bitmap at the size it is drawn from.
QImage cellBitmap(const PrepareParams& p, const TCell& cell, int tile, const QImage& tileBmp,
                  const QImage* mask) {
    const MosaicContext& ctx = *p.ctx;
    QImage b = p.shift ? imaging::shiftedToColor(tileBmp, ctx.ProjectTileLib->items[tile].ICinfo,
                                                 cell.ICinfo, Single(ctx.SearchOpts.ColorAdjust))
                       : tileBmp;
    if (p.blend)
        blendMainImage(b, p.source, cell.CellRect.scaled(ctx.MainImageScale),
                       ctx.SearchOpts.AlphaBlend);
    if (mask) imaging::Bitmap_ApplyAlphaMask(*mask, b);
    return b;
}

bool isOpaque(const QImage& image) {
    if (image.format() != QImage::Format_ARGB32) return !image.hasAlphaChannel();
    const int w = image.width(), h = image.height();
    QRgb all = 0xFF000000u;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        // Four lanes, so the compiler keeps them in one vector register.
        QRgb lanes[4] = {all, all, all, all};
        for (; x + 4 <= w; x += 4)
            for (int k = 0; k < 4; ++k)
                lanes[k] &= line[x + k];
        all &= lanes[0] & lanes[1] & lanes[2] & lanes[3];
        for (; x < w; ++x)
            all &= line[x];
    }
    return all >> 24 == 0xFF;
}

// A cell drawn at its device size: the tile bitmap is already that size and the cell is
// neither masked nor turned.
PreparedCell prepareDirect(const PrepareParams& p, const TCell& cell, int tile,
                           const QImage& deviceBmp, const QRect& deviceRect) {
    PreparedCell c;
    c.image = cellBitmap(p, cell, tile, deviceBmp, nullptr);
    c.dest = scaledRect(cell.CellRectReal, p.scale);
    c.deviceRect = deviceRect;
    c.direct = isOpaque(c.image);
    if (!c.direct) c.image = c.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return c;
}

// A cell drawn by the painter from its bitmap at the work size: shift -> blend -> mask ->
// turn, then the destination rectangle by the size rule.
PreparedCell preparePainted(const PrepareParams& p, const TCell& cell, int tile,
                            const QImage& workBmp, const QImage& mask, TurnRule turn) {
    const auto& cfg = p.ctx->mproject->cfg;
    const QImage b = cellBitmap(p, cell, tile, workBmp, &mask);
    const bool turned = isTurned(cell, turn);
    if (!turned && turn == TurnRule::GridSkipBelow)
        return {b.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                scaledRect(cell.CellRectReal, p.scale), {}, false};
    // Centred on the cell; the bitmap's size times the cell width over its width before
    // turning. The turned box is transparent, so the masked-out area stays see-through (an
    // opaque box would hide the grout around every turned tile).
    const double widthBefore = b.width();
    QImage r = turned ? imaging::rotatedImage(b, cell.Rotate * kDegPerRad, 0u)
                      : b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double k = widthBefore > 0 ? cfg.CellWdf * p.scale / widthBefore : 0.0;
    const QPointF c = scaledPoint(cell.CellCenterReal, p.scale);
    const double dw = r.width() * k, dh = r.height() * k;
    return {std::move(r), QRectF(c.x() - dw / 2, c.y() - dh / 2, dw, dh), {}, false};
}

// The decoded ready photo of a tile.
QImage loadTilePhoto(const QString& path) {
    QImageReader reader(path);
    QImage photo = reader.read();
    if (photo.isNull())
        throw RenderError(QStringLiteral("cannot read tile image \"%1\": %2")
                              .arg(path, reader.errorString())
                              .toStdString());
    return imaging::toWorkingFormat(std::move(photo));
}

// The tile bitmap at w x h: the photo cut and scaled to the 4x oversampled W x H, averaged
// down to w x h in the same pass.
QImage tileBitmap(const QImage& photo, const QString& path, int W, int H, int w, int h) {
    QImage tile = resampleTile(photo, W, H, std::min(w, W), std::min(h, H));
    if (tile.isNull())
        throw RenderError(
            QStringLiteral("tile image \"%1\" gives an empty tile").arg(path).toStdString());
    return tile;
}

// The picture a painter draws into, when cells can be copied into its memory: an image
// in a 32-bit format whose pixels opaque colours fill byte for byte, no clipping, plain
// SourceOver at full opacity and no turn or shear.
struct DirectTarget {
    uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0, height = 0;
};

DirectTarget directTarget(QPainter& canvas) {
    QPaintDevice* device = canvas.device();
    if (!device || device->devType() != QInternal::Image || canvas.hasClipping() ||
        canvas.opacity() != 1.0 ||
        canvas.compositionMode() != QPainter::CompositionMode_SourceOver ||
        canvas.deviceTransform().type() > QTransform::TxScale)
        return {};
    auto* image = static_cast<QImage*>(device);
    const auto f = image->format();
    if (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 &&
        f != QImage::Format_RGB32)
        return {};
    // The memory the painter draws into; scanLine() could detach the image from it.
    return {const_cast<uchar*>(image->constBits()), image->bytesPerLine(), image->width(),
            image->height()};
}

void drawPrepared(QPainter& canvas, const DirectTarget& target, const PreparedCell& c) {
    if (c.image.isNull()) return;
    if (!c.direct || !target.bits) {
        canvas.drawImage(c.dest, c.image);
        return;
    }
    const QRect r = c.deviceRect.intersected(QRect(0, 0, target.width, target.height));
    if (r.isEmpty()) return;
    const std::size_t bytes = std::size_t(r.width()) * sizeof(QRgb);
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(target.bits + qsizetype(y) * target.bytesPerLine + qsizetype(r.left()) * 4,
                    c.image.constScanLine(y - c.deviceRect.top()) +
                        (r.left() - c.deviceRect.left()) * 4,
                    bytes);
}

// Trunc of a cell size in pixels; values a damaged project file may hold are refused
// before they size a bitmap.
int cellPixels(double v) {
    if (!(v > 0)) return 0;
    if (v > 8192)
        throw RenderError(
            QStringLiteral("the cell size of %1 pixels is too large to draw").arg(v).toStdString());
    return int(v);
}

// Device pixels per view unit of the canvas.
double deviceScale(const QPainter& canvas) {
    const QTransform t = canvas.deviceTransform();
    const double s = std::hypot(t.m11(), t.m12());
    return s > 0 ? s : 1.0;
}

// Work size of the tile bitmap: the 4x oversampled size, but not more than twice the
// device pixels the cell covers. Drawing a bitmap of twice the target size with the
// painter's bilinear filter averages every source pixel, so the picture looks the same as
// (and is less aliased than) drawing the 4x bitmap, at a quarter of the work.
std::pair<int, int> workSize(int W, int H, double cellW, double cellH, double devScale) {
    const double tw = 2.0 * cellW * devScale, th = 2.0 * cellH * devScale;
    if (!(tw > 0 && th > 0) || tw >= W || th >= H) return {W, H};
    return {std::max(1, int(std::ceil(tw))), std::max(1, int(std::ceil(th)))};
}

// A mask at the work size with its alpha already thresholded: applying it to a bitmap of
// that size gives exactly what applying the original icon does.
QImage maskAtSize(const QImage& icon, int w, int h) {
    QImage white(w, h, QImage::Format_ARGB32);
    white.fill(kWhite);
    imaging::Bitmap_ApplyAlphaMask(icon, white);
    return white;
}

// The device rectangle of a grid cell that can be drawn at its device size: unturned,
// unmasked, on whole device pixels and at most half the oversampled tile size (as the
// work size is then twice it, and the painter's 2:1 reduction an exact 2 x 2 average).
// Empty otherwise.
// Cells of a print sized in inches or millimetres lie on whole pixels only up to single
// precision: 0.84 inch x 199 at 300 PPI is 50148.004. A fiftieth of a pixel is no visible
// shift.
constexpr double kWholeTolerance = 0.02;

QRect directRect(const TCell& cell, Single scale, const QTransform& toDevice, int W, int H) {
    if (!g_directDraw.load() || isTurned(cell, TurnRule::GridSkipBelow)) return {};
    const QRectF d = toDevice.mapRect(scaledRect(cell.CellRectReal, scale));
    const auto whole = [](double v, int& out) {
        const double r = std::round(v);
        if (!(std::abs(v - r) < kWholeTolerance) || std::abs(r) > 1e8) return false;
        out = int(r);
        return true;
    };
    int l = 0, t = 0, r = 0, b = 0;
    if (!whole(d.left(), l) || !whole(d.top(), t) || !whole(d.right(), r) ||
        !whole(d.bottom(), b) || r <= l || b <= t || 2 * (r - l) > W || 2 * (b - t) > H)
        return {};
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

bool maskIsOpaque(const QImage& mask) {
    return isOpaque(mask);
}

// One tile of the render: its photo and the bitmaps cells are made from, computed by the
// first helper that needs each and dropped after the tile's last cell is drawn.
struct TileState {
    std::mutex lock;
    bool loaded = false;
    std::string error;
    QImage photo;
    QImage work;
    std::vector<QImage> sized; // at device sizes
};

// The tile's bitmap at size, or at the work size when size is empty; throws RenderError.
QImage tileBitmapOf(TileState& tile, const QString& path, int W, int H, QSize size,
                    QSize workSize) {
    std::lock_guard guard(tile.lock);
    if (!tile.loaded) {
        tile.loaded = true;
        try {
            tile.photo = loadTilePhoto(path);
        } catch (const std::exception& e) {
            tile.error = e.what();
        }
    }
    if (!tile.error.empty()) throw RenderError(tile.error);
    if (size.isEmpty()) {
        if (tile.work.isNull())
            tile.work = tileBitmap(tile.photo, path, W, H, workSize.width(), workSize.height());
        return tile.work;
    }
    for (const QImage& s : tile.sized)
        if (s.size() == size) return s;
    tile.sized.push_back(tileBitmap(tile.photo, path, W, H, size.width(), size.height()));
    return tile.sized.back();
}

} // namespace

struct FinalMosaicTiles::State {
    TileState tile;
    qint64 counted = 0; // bytes of its prepared bitmaps in m_bytes
};

namespace {

qint64 preparedBytes(const TileState& t) {
    qint64 n = t.work.sizeInBytes();
    for (const QImage& s : t.sized)
        n += s.sizeInBytes();
    return n;
}

} // namespace

bool FinalMosaicTiles::keepPrepared(int index, qint64 bytes) {
    State& s = tile(index);
    m_bytes -= s.counted;
    s.counted = 0;
    if (m_bytes + bytes > m_budget) return false;
    m_bytes += bytes;
    s.counted = bytes;
    return true;
}

FinalMosaicTiles::FinalMosaicTiles(const MosaicContext& ctx)
    : m_count(std::clamp(ctx.ProjectTileLib->Count, 0, tilelib::kTileSlots)) {
    m_tiles.reset(new State[std::size_t(m_count)]);
}

FinalMosaicTiles::~FinalMosaicTiles() = default;

FinalMosaicTiles::State& FinalMosaicTiles::tile(int index) {
    if (index < 0 || index >= m_count) throw RenderError("no such tile in the prepared tiles");
    return m_tiles[std::size_t(index)];
}

namespace {

// The device pixels of the picture a painter draws into; null when it is not an image.
QRectF pictureRect(QPainter& canvas) {
    QPaintDevice* device = canvas.device();
    if (!device || device->devType() != QInternal::Image) return {};
    const auto* image = static_cast<const QImage*>(device);
    return QRectF(0, 0, image->width(), image->height());
}

// Whether a cell drawn on canvas can reach picture: its rectangle, and the bitmap turned
// about its centre (at most its diagonal wide), with a margin for smoothing.
bool reachesPicture(const TCell& cell, Single scale, const QTransform& toDevice,
                    const QRectF& picture, double bitmapAspect, double cellWidth) {
    if (picture.isNull()) return true;
    const double radius = 0.5 * std::hypot(cellWidth, cellWidth * bitmapAspect);
    const QPointF c = scaledPoint(cell.CellCenterReal, scale);
    const QRectF box = scaledRect(cell.CellRectReal, scale)
                           .normalized()
                           .united(QRectF(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius));
    return toDevice.mapRect(box).adjusted(-2, -2, 2, 2).intersects(picture);
}

struct CellJob {
    const TCell* cell;
    int tile;
    int mask;     // index into the prepared masks
    int tileSlot; // index into the render's loaded tiles
    QRect deviceRect; // non-empty: drawn at its device size
};

PrepareParams prepareParams(const MosaicContext& ctx, Single scale) {
    MainImageSource source = mainImageSource(ctx);
    source.image = imaging::toWorkingFormat(source.image);
    return {&ctx, std::move(source), scale, ctx.SearchOpts.ColorAdjust > 0.05,
            ctx.SearchOpts.AlphaBlend > 0.05};
}

// One cell from its tile: drawn at its device size when the job says so, else through the
// painter from the work-size bitmap.
PreparedCell prepareJob(const PrepareParams& p, const CellJob& j, TileState& tile,
                        const QString& path, int W, int H, QSize work, const QImage& mask,
                        TurnRule turn) {
    if (!j.deviceRect.isEmpty())
        return prepareDirect(p, *j.cell, j.tile,
                             tileBitmapOf(tile, path, W, H, j.deviceRect.size(), work),
                             j.deviceRect);
    return preparePainted(p, *j.cell, j.tile, tileBitmapOf(tile, path, W, H, {}, work), mask,
                          turn);
}

} // namespace

bool isViewMode(int mode) {
    return mode == kViewOutline || mode == kViewSourceColor || mode == kViewTileColor ||
           mode == kViewTileIdColor || mode == kViewTileId || mode == kViewFinal;
}

void setRenderThreads(int count) {
    g_renderThreads.store(std::max(0, count));
}

void setRenderDirectDraw(bool enabled) {
    g_directDraw.store(enabled);
}

int renderThreads() {
    const int n = g_renderThreads.load();
    if (n > 0) return n;
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
}

// ---------------------------------------------------------------------------------------
// Diagnostic modes

void Draw_onecell_edge(const MosaicContext&, const TCell& cell, QPainter& canvas, Single scale,
                       QPointF offset) {
    drawShape(cell, canvas, false, 0u, scale, offset);
}

void Draw_onecell_FillColor(const MosaicContext&, const TCell& cell, QPainter& canvas, Single scale,
                            QPointF offset) {
    if (!cell.enable) return;
    drawShape(cell, canvas, true, cell.ICinfo.ci1.rgb, scale, offset);
}

void Draw_onecell_FillColor(const MosaicContext& ctx, int column, int row, QPainter& canvas,
                            Single scale, QPointF offset) {
    if (column < 0 || column >= kGridSide || row < 0 || row >= kGridSide) return;
    Draw_onecell_FillColor(ctx, ctx.mproject->Cells[row][column], canvas, scale, offset);
}

void Draw_onecell_FillTilecolor(const MosaicContext& ctx, const TCell& cell, QPainter& canvas,
                                Single scale, QPointF offset) {
    const int t = heldTile(ctx, cell);
    if (t < 0) {
        drawShape(cell, canvas, false, 0u, scale, offset);
        return;
    }
    drawShape(cell, canvas, true, ctx.ProjectTileLib->items[t].ICinfo.ci1.rgb, scale, offset);
}

void Draw_onecell_TileID(const MosaicContext& ctx, const TCell& cell, QPainter& canvas,
                         Single scale, bool withColor, QPointF offset) {
    if (withColor)
        Draw_onecell_FillTilecolor(ctx, cell, canvas, scale, offset);
    else
        Draw_onecell_edge(ctx, cell, canvas, scale, offset);
    TAlphaColor textColor = kBlack;
    if (withColor) {
        const auto& c = cell.ICinfo.ci1.rgba;
        if ((int(c.r) + int(c.g) + int(c.b)) / 3.0 <= 128.0) textColor = kWhite;
    }
    canvas.save();
    canvas.setOpacity(1.0);
    canvas.setPen(QColor::fromRgba(textColor));
    drawCentredText(canvas, scaledRect(cell.CellRectReal, scale, offset),
                    QString::number(cell.TileID), ctx.IDTextSize);
    canvas.restore();
}

void Draw_onecell(const MosaicContext& ctx, const TCell& cell, int mode, QPainter& canvas,
                  Single scale, QPointF offset) {
    switch (mode) {
    case kViewOutline:
        Draw_onecell_edge(ctx, cell, canvas, scale, offset);
        break;
    case kViewSourceColor:
        Draw_onecell_FillColor(ctx, cell, canvas, scale, offset);
        break;
    case kViewTileColor:
        Draw_onecell_FillTilecolor(ctx, cell, canvas, scale, offset);
        break;
    case kViewTileIdColor:
        Draw_onecell_TileID(ctx, cell, canvas, scale, true, offset);
        break;
    case kViewTileId:
        Draw_onecell_TileID(ctx, cell, canvas, scale, false, offset);
        break;
    default:
        break;
    }
}

namespace {

// Both diagnostic loops; range is null for all grid cells.
void drawCells(const MosaicContext& ctx, QPainter& canvas, int mode, Single scale,
               Progress* progress, const TRectF* range, QPointF offset) {
    Progress& bar = progressOrNone(progress);
    const TMosaicProject& pr = *ctx.mproject;
    const int vcc = std::clamp(pr.cfg.Vcc, 0, kGridSide);
    const int hcc = std::clamp(pr.cfg.Hcc, 0, kGridSide);
    for (int row = 0; row < vcc; ++row) {
        for (int col = 0; col < hcc; ++col) {
            const TCell& cell = pr.Cells[row][col];
            if (range) {
                const TRectF& c = cell.CellRectReal;
                if (!(c.Left < range->Right && c.Right > range->Left && c.Top < range->Bottom &&
                      c.Bottom > range->Top))
                    continue;
            }
            Draw_onecell(ctx, cell, mode, canvas, scale, offset);
        }
        bar.setProgress(row * 100 / vcc);
        bar.processEvents();
    }
    const int addons = std::clamp(pr.cfg.AddonTilesCount, 0, kAddonCells);
    const int step = std::max(1, addons / 100);
    for (int c = 0; c < addons; ++c) {
        Draw_onecell(ctx, pr.AddonTiles[c], mode, canvas, scale, offset);
        if (c % step == 0) {
            bar.setProgress(int(std::int64_t(c) * 100 / addons));
            bar.processEvents();
        }
    }
    if (range) {
        canvas.save();
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(scaledRect(*range, scale, offset));
        canvas.restore();
    }
    bar.setProgress(0);
}

} // namespace

void Draw_Allcell(const MosaicContext& ctx, QPainter& canvas, int mode, Single scale,
                  Progress* progress) {
    drawCells(ctx, canvas, mode, scale, progress, nullptr, {});
}

void Draw_CellsByRange(const MosaicContext& ctx, QPainter& canvas, const TRectF& r, int mode,
                       Single scale, Progress* progress) {
    const QPointF offset(-r.Left * double(scale), -r.Top * double(scale));
    drawCells(ctx, canvas, mode, scale, progress, &r, offset);
}

// ---------------------------------------------------------------------------------------
// Final mosaic

namespace {

// What one drawing of the final mosaic does, decided before any photo is read: the cells
// that reach the canvas, tile by tile and mask by mask, and how each is prepared.
struct MaskEntry {
    std::int32_t shape;
    QImage image;
    bool opaque;
};
struct FinalMosaicPlan {
    int W = 0, H = 0; // prepared cell bitmap (4 x the cell's pixels)
    QSize work;
    std::vector<MaskEntry> masks;
    PrepareParams params;
    TurnRule turn = TurnRule::GridSkipBelow;
    std::vector<CellJob> jobs;                // every cell in drawing order
    std::vector<int> loadList;                // tiles held by some cell, in order
    std::vector<std::size_t> lastJobOfSlot;   // one past each loaded tile's last job
    int tileCount = 0;
};

// Cells the search left empty are drawn in their sampled colour at once, when asked (they
// need no photo). Nothing to draw leaves the plan without jobs.
FinalMosaicPlan planFinalMosaic(const MosaicContext& ctx, QPainter& canvas, Single scale) {
    FinalMosaicPlan plan;
    const TMosaicProject& pr = *ctx.mproject;
    const auto& cfg = pr.cfg;
    const auto& lib = *ctx.ProjectTileLib;
    const int count = std::clamp(lib.Count, 0, tilelib::kTileSlots);
    const bool grid = cfg.ProjectPatternType == kPatternGrid;
    const bool ring = cfg.ProjectPatternType == kPatternRings;
    const int W = cellPixels(cfg.CellWdPx) * 4;
    const int H = cellPixels(cfg.CellHtPx) * 4;
    plan.W = W;
    plan.H = H;
    plan.tileCount = count;
    if (count == 0 || W <= 0 || H <= 0 || (!grid && !ring)) return plan;

    // Plain names, not a structured binding: lambdas below capture them (clang < 16).
    const auto ws = workSize(W, H, cfg.CellWdf * scale, cfg.CellHtf * scale, deviceScale(canvas));
    const int workW = ws.first, workH = ws.second;
    plan.work = QSize(workW, workH);
    const QTransform toDevice = canvas.deviceTransform();
    const QRectF picture = pictureRect(canvas);

    // Cells per tile, each list in drawing order; cells that cannot reach the picture (a band
    // of it) are left out.
    std::vector<std::vector<const TCell*>> byTile(static_cast<std::size_t>(count));
    // Cells the search left empty: in their sampled colour when asked, else nothing.
    const bool fillEmpty = emptyCellFill(ctx.SearchOpts) == EmptyCellFill::OriginalColor;
    const auto collect = [&](const TCell& cell) {
        const int t = heldTile(ctx, cell);
        if (fillEmpty && cell.enable && t < 0) {
            if (!reachesPicture(cell, scale, toDevice, picture, 1.0, cfg.CellWdf * scale)) return;
            canvas.save();
            canvas.setRenderHint(QPainter::Antialiasing, true);
            drawShape(cell, canvas, true, cell.ICinfo.ci1.rgb, scale, {});
            canvas.restore();
            return;
        }
        if (cell.enable && t >= 0 &&
            reachesPicture(cell, scale, toDevice, picture, double(workH) / workW,
                           cfg.CellWdf * scale))
            byTile[std::size_t(t)].push_back(&cell);
    };
    if (grid) {
        const int vcc = std::clamp(cfg.Vcc, 0, kGridSide);
        const int hcc = std::clamp(cfg.Hcc, 0, kGridSide);
        for (int row = 0; row < vcc; ++row)
            for (int col = 0; col < hcc; ++col)
                collect(pr.Cells[row][col]);
    } else {
        const int addons = std::clamp(cfg.AddonTilesCount, 0, kAddonCells);
        for (int i = 0; i < addons; ++i)
            collect(pr.AddonTiles[i]);
    }

    // Masks: one per distinct shape of the pattern group (group entries of the same shape
    // have the same icon, so each cell is drawn once), or the base shape for rings. They
    // are drawn from the project's own pattern, so icons built for another pattern cannot
    // leak in. A fully opaque mask changes nothing, so cells of its shape may be drawn at
    // their device size.
    std::vector<MaskEntry>& masks = plan.masks;
    const auto addMask = [&](std::int32_t shape) {
        QImage icon;
        imaging::Draw_ShapeIcon(shape, icon);
        QImage m = maskAtSize(icon, workW, workH);
        const bool opaque = maskIsOpaque(m);
        masks.push_back({shape, std::move(m), opaque});
    };
    if (grid) {
        const auto& pat = pr.patterncfg;
        const int vg = std::clamp(pat.VertGroupCount, 1, 8);
        const int hg = std::clamp(pat.HorzGroupCount, 1, 8);
        for (int gr = 0; gr < vg; ++gr)
            for (int gc = 0; gc < hg; ++gc) {
                const std::int32_t s = pat.CellGroup[gr][gc].shape;
                if (std::none_of(masks.begin(), masks.end(),
                                 [&](const MaskEntry& m) { return m.shape == s; }))
                    addMask(s);
            }
    } else {
        addMask(cfg.BaseTileShape);
    }

    plan.params = prepareParams(ctx, scale);
    plan.turn = grid ? TurnRule::GridSkipBelow : TurnRule::RingSkipZero;
    const bool mayDirect = grid && toDevice.type() <= QTransform::TxScale;
    // Every cell in drawing order: tile by tile, and within a tile mask by mask.
    std::vector<CellJob>& jobs = plan.jobs;
    std::vector<int>& loadList = plan.loadList;
    std::vector<std::size_t>& lastJobOfSlot = plan.lastJobOfSlot;
    for (int t = 0; t < count; ++t) {
        if (byTile[std::size_t(t)].empty()) continue;
        const int slot = int(loadList.size());
        loadList.push_back(t);
        for (int m = 0; m < int(masks.size()); ++m)
            for (const TCell* cell : byTile[std::size_t(t)]) {
                const MaskEntry& mask = masks[std::size_t(m)];
                if (grid && cell->CellShape != mask.shape) continue;
                const QRect direct = mayDirect && mask.opaque
                                         ? directRect(*cell, scale, toDevice, W, H)
                                         : QRect();
                jobs.push_back({cell, t, m, slot, direct});
            }
        lastJobOfSlot.push_back(jobs.size());
    }
    return plan;
}

// Helpers prepare the plan's cells a bounded window ahead while this thread draws them in
// order, so the picture does not depend on the number of helpers and only the window's
// bitmaps are held. The whole picture and every band of it are drawn through here.
void drawFinalMosaicPlan(const MosaicContext& ctx, QPainter& canvas, const FinalMosaicPlan& plan,
                         Progress& bar, FinalMosaicTiles* keep) {
    const auto& lib = *ctx.ProjectTileLib;
    const std::vector<CellJob>& jobs = plan.jobs;
    const std::vector<int>& loadList = plan.loadList;
    const std::vector<std::size_t>& lastJobOfSlot = plan.lastJobOfSlot;
    const int W = plan.W, H = plan.H, count = plan.tileCount;
    const QSize work = plan.work;
    const PrepareParams& params = plan.params;
    const TurnRule turn = plan.turn;
    const std::vector<MaskEntry>& masks = plan.masks;
    const std::size_t n = jobs.size();

    // Waits and wake-ups go through the atomics themselves; a wake-up costs a
    // system call only when someone sleeps, and the drawing thread announces its progress
    // in steps.
    std::vector<TileState> ownTiles(keep ? 0 : loadList.size());
    std::vector<TileState*> tiles(loadList.size());
    for (std::size_t k = 0; k < loadList.size(); ++k)
        tiles[k] = keep ? &keep->tile(loadList[k]).tile : &ownTiles[k];
    std::vector<PreparedCell> out(n);
    std::vector<std::string> jobError(n);
    std::unique_ptr<std::atomic<int>[]> ready(new std::atomic<int>[n]);
    for (std::size_t i = 0; i < n; ++i)
        ready[i].store(0, std::memory_order_relaxed);
    std::atomic<std::size_t> nextJob{0}, drawn{0};
    std::atomic<bool> stop{false};
    constexpr std::size_t kWindow = 192, kDrawnStep = 16;

    const auto helper = [&] {
        for (;;) {
            const std::size_t i = nextJob.fetch_add(1);
            if (i >= n) return;
            for (std::size_t d = drawn.load(std::memory_order_acquire); i >= d + kWindow;
                 d = drawn.load(std::memory_order_acquire))
                drawn.wait(d, std::memory_order_acquire);
            if (stop.load()) return;
            const CellJob& j = jobs[i];
            try {
                out[i] = prepareJob(params, j, *tiles[std::size_t(j.tileSlot)],
                                    lib.GetFullName(j.tile), W, H, work,
                                    masks[std::size_t(j.mask)].image, turn);
            } catch (const std::exception& e) {
                jobError[i] = e.what();
            } catch (...) {
                jobError[i] = "an unknown error while preparing a tile";
            }
            ready[i].store(1, std::memory_order_release);
            ready[i].notify_one();
        }
    };
    std::vector<std::thread> helpers;
    const int threads = std::max(1, std::min(renderThreads(), int(n)));
    const auto finish = [&] {
        stop.store(true);
        drawn.store(std::numeric_limits<std::size_t>::max() / 2, std::memory_order_release);
        drawn.notify_all();
        for (auto& h : helpers)
            h.join();
    };

    try {
        // Started inside the try: a thread that cannot start leaves the others joined.
        for (int k = 0; k < threads; ++k)
            helpers.emplace_back(helper);
        const DirectTarget target = directTarget(canvas);
        std::size_t slot = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // At each tile, and every so many cells of a tile used many times, so that the
            // windows answer (and "Cancel" is seen) within a fraction of a second.
            if (i == 0 || jobs[i].tileSlot != jobs[i - 1].tileSlot || i % 64 == 0) {
                bar.setProgress(jobs[i].tile * 100 / count);
                bar.processEvents();
            }
            ready[i].wait(0, std::memory_order_acquire);
            if (!jobError[i].empty()) throw RenderError(jobError[i]); // stops at this tile
            drawPrepared(canvas, target, out[i]);
            out[i] = PreparedCell();
            // Every cell of a tile is prepared before its last one is drawn. Kept tiles stay
            // prepared for the next bands while they fit the budget; past it they keep only
            // their photo and are prepared again where needed.
            while (slot < lastJobOfSlot.size() && lastJobOfSlot[slot] <= i + 1) {
                const std::size_t k = slot++;
                TileState& done = *tiles[k];
                std::lock_guard guard(done.lock);
                if (keep && keep->keepPrepared(loadList[k], preparedBytes(done))) continue;
                if (!keep) done.photo = QImage();
                done.work = QImage();
                done.sized.clear();
            }
            drawn.store(i + 1, std::memory_order_release);
            if ((i + 1) % kDrawnStep == 0) drawn.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    bar.setProgress(0);
}

} // namespace

void Draw_FinalMosaic(const MosaicContext& ctx, QPainter& canvas, Single scale,
                      Progress* progress, FinalMosaicTiles* keep) {
    Progress& bar = progressOrNone(progress);
    const FinalMosaicPlan plan = planFinalMosaic(ctx, canvas, scale);
    if (plan.jobs.empty()) {
        bar.setProgress(0);
        return;
    }
    bar.processEvents(); // planned; nothing runs yet
    drawFinalMosaicPlan(ctx, canvas, plan, bar, keep);
}

void Draw_FinalMosaic_OneCell(const MosaicContext& ctx, QPainter& canvas, const TCell& cell,
                              Single scale) {
    const int t = heldTile(ctx, cell);
    if (t < 0) return;
    const auto& cfg = ctx.mproject->cfg;
    const int W = cellPixels(cfg.CellWdPx) * 4, H = cellPixels(cfg.CellHtPx) * 4;
    if (W <= 0 || H <= 0) return;
    const bool grid = cfg.ProjectPatternType == kPatternGrid;
    const auto [workW, workH] =
        workSize(W, H, cfg.CellWdf * scale, cfg.CellHtf * scale, deviceScale(canvas));
    QImage icon;
    imaging::Draw_ShapeIcon(grid ? cell.CellShape : cfg.BaseTileShape, icon);
    const QImage mask = maskAtSize(icon, workW, workH);
    // The same decisions and steps as the full render, so the cell comes out the same. A
    // tile photo that cannot be read throws before the canvas is touched.
    const QTransform toDevice = canvas.deviceTransform();
    const QRect direct = grid && toDevice.type() <= QTransform::TxScale && maskIsOpaque(mask)
                             ? directRect(cell, scale, toDevice, W, H)
                             : QRect();
    TileState tile;
    const CellJob job{&cell, t, 0, 0, direct};
    const PreparedCell c =
        prepareJob(prepareParams(ctx, scale), job, tile, ctx.ProjectTileLib->GetFullName(t), W,
                   H, QSize(workW, workH), mask,
                   grid ? TurnRule::GridSkipBelow : TurnRule::RingSkipZero);
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    canvas.setOpacity(1.0);
    drawPrepared(canvas, directTarget(canvas), c);
    canvas.restore();
}

// ---------------------------------------------------------------------------------------

double picturePpi(const MosaicContext& ctx) {
    const auto& cfg = ctx.mproject->cfg;
    const auto usable = [](double ppi) { return std::isfinite(ppi) && ppi >= 1 && ppi <= 100000; };
    if ((cfg.CanvasUnit == kUnitInch || cfg.CanvasUnit == kUnitMm) && usable(cfg.CanvasPPI))
        return cfg.CanvasPPI;
    if (ctx.ProjectTileLib && usable(ctx.ProjectTileLib->cfg.DPI)) return ctx.ProjectTileLib->cfg.DPI;
    return 100;
}

namespace {

double screenScaleOf(const MosaicContext& ctx) {
    return ctx.ScreenScale > 0 ? double(ctx.ScreenScale) : 1.0;
}

// Device size of the picture at scale and ss device pixels per view unit; empty below a
// pixel; RenderError beyond limit.
QSize pictureSizeAt(const MosaicContext& ctx, Single scale, double ss, double limit,
                    const char* why) {
    const auto& cfg = ctx.mproject->cfg;
    const double W = cfg.FullWidthF * double(scale), H = cfg.FullHeightF * double(scale);
    const double pw = std::trunc(W * ss), ph = std::trunc(H * ss);
    if (!(pw >= 1 && ph >= 1)) return {};
    if (pw > limit || ph > limit)
        throw RenderError(QStringLiteral("the picture would be %1 x %2 pixels, %3")
                              .arg(pw, 0, 'f', 0)
                              .arg(ph, 0, 'f', 0)
                              .arg(QLatin1String(why))
                              .toStdString());
    return QSize(int(pw), int(ph));
}

std::atomic<int> g_blockWidth{0};

} // namespace

bool finalMosaicMayBeTransparent(const MosaicContext& ctx) {
    return !ctx.SearchOpts.BgMain && qAlpha(ctx.SearchOpts.GroutColor) < 255;
}

void PaintAtDevicePixelRatio(QPainter& painter) {
    const QPaintDevice* device = painter.device();
    const double want = device ? device->devicePixelRatio() : 1.0;
    const double have = painter.deviceTransform().m11();
    if (want > 0 && have > 0 && std::abs(want - have) > 1e-9) painter.scale(want / have, want / have);
}

double ViewPixelRatio(const MosaicContext& ctx, Single scale) {
    const double ss = screenScaleOf(ctx);
    const auto& cfg = ctx.mproject->cfg;
    const double longest = std::max(cfg.FullWidthF, cfg.FullHeightF) * double(scale) * ss;
    if (ctx.ViewSideLimit <= 0 || !(longest > ctx.ViewSideLimit)) return ss;
    return ss * ctx.ViewSideLimit / longest;
}

bool IsReducedView(const MosaicContext& ctx, const QImage& view) {
    const double ss = screenScaleOf(ctx);
    return !view.isNull() && view.devicePixelRatio() < ss * 0.999;
}

QSize RenderViewSize(const MosaicContext& ctx, Single scale) {
    return pictureSizeAt(ctx, scale, ViewPixelRatio(ctx, scale), kMaxWholePictureSide,
                         "too large to draw whole (at most 32767 pixels a side)");
}

QSize BandedPictureSize(const MosaicContext& ctx, Single scale) {
    return pictureSizeAt(ctx, scale, screenScaleOf(ctx), kMaxBandedPictureSide,
                         "too large to draw (at most 1000000 pixels a side)");
}

void setRenderBlockWidth(int pixels) {
    g_blockWidth.store(std::max(0, pixels));
}

namespace {

// A picture of the mosaic carries the resolution it prints at (device pixels per inch).
QImage newPicture(const MosaicContext& ctx, int w, int h, double ss) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        throw RenderError(QStringLiteral("not enough memory for a %1 x %2 picture")
                              .arg(w)
                              .arg(h)
                              .toStdString());
    img.setDevicePixelRatio(ss);
    const int dpm = int(std::lround(picturePpi(ctx) * ss / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
}

// What the final mosaic is drawn over, in the whole picture's view units: the main image,
// or the grout colour replacing every pixel. Only the part within visible is painted, so a
// band or block of a large picture never hands the painter far-away coordinates.
void paintFinalBackground(const MosaicContext& ctx, QPainter& painter, const QRectF& whole,
                          Progress* progress = nullptr, QRectF visible = {}) {
    const QRectF area = visible.isNull() ? whole : whole.intersected(visible);
    if (area.isEmpty()) return;
    if (ctx.SearchOpts.BgMain) {
        const MainImageSource source = mainImageSource(ctx);
        if (!source.isNull()) {
            const double kx = (source.right - source.left) / whole.width();
            const double ky = (source.bottom - source.top) / whole.height();
            painter.drawImage(area, source.image,
                              QRectF(QPointF(source.left + (area.left() - whole.left()) * kx,
                                             source.top + (area.top() - whole.top()) * ky),
                                     QSizeF(area.width() * kx, area.height() * ky)));
        }
    } else {
        // In strips: the first touch of a fresh picture of 8000 pixels a side takes a good
        // part of a second, and the windows should answer meanwhile.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const QColor grout = QColor::fromRgba(ctx.SearchOpts.GroutColor);
        constexpr double kStrip = 1024;
        for (double y = area.top(); y < area.bottom(); y += kStrip) {
            painter.fillRect(QRectF(area.left(), y, area.width(),
                                    std::min(kStrip, area.bottom() - y)),
                             grout);
            if (progress) progress->processEvents();
        }
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

void smoothPainter(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

// One band's progress as its share of the whole drawing; the clearing after each band is
// not passed on.
class BandProgress final : public Progress {
public:
    BandProgress(Progress& outer, int band, int bands) : m_outer(outer), m_band(band), m_bands(bands) {}
    void setProgress(int percent) override {
        if (percent > 0) m_outer.setProgress((m_band * 100 + percent) / m_bands);
    }
    void processEvents() override { m_outer.processEvents(); }
    void beep() override { m_outer.beep(); }

private:
    Progress& m_outer;
    int m_band, m_bands;
};

// The final mosaic's part of the picture (whole: in view units) that starts at origin
// (device pixels) drawn into area, which holds the part and carries the picture's device
// pixel ratio. Whole device pixels, so every cell lands on the same pixels as in the
// picture. Past the rasterizer's range (huge) only the part's own share of the background
// is painted: a sub-picture of the main image, whose smoothing may differ by a step at the
// seams; within it, the whole as RenderView paints it.
void drawFinalArea(const MosaicContext& ctx, QImage& area, QPoint origin, Single scale,
                   const QRectF& whole, bool huge, FinalMosaicTiles* keep, Progress* progress) {
    const double ss = area.devicePixelRatio();
    QPainter painter(&area);
    smoothPainter(painter);
    painter.translate(-origin.x() / ss, -origin.y() / ss);
    paintFinalBackground(ctx, painter, whole, nullptr,
                         huge ? QRectF(origin.x() / ss, origin.y() / ss, area.width() / ss,
                                       area.height() / ss)
                              : QRectF());
    Draw_FinalMosaic(ctx, painter, scale, progress, keep);
}

} // namespace

void RenderView(MosaicContext& ctx, int mode, QImage& target, Single scale, Progress* progress) {
    const QSize size = RenderViewSize(ctx, scale);
    if (size.isEmpty()) {
        target = QImage();
        return;
    }
    const double ss = ViewPixelRatio(ctx, scale);
    QImage img = newPicture(ctx, size.width(), size.height(), ss);
    // The final mosaic over grout starts with a fill of the whole picture that replaces
    // every pixel, so a white fill first would only cost a pass over it.
    if (mode != kViewFinal || ctx.SearchOpts.BgMain) img.fill(kWhite);
    if (progress) progress->processEvents(); // a picture of 8000 pixels a side is made

    const auto finish = [&] {
        img.convertTo(QImage::Format_ARGB32); // in place: no second picture in memory
        img.setDevicePixelRatio(ss);
        target = std::move(img);
    };
    {
        QPainter painter(&img);
        PaintAtDevicePixelRatio(painter);
        smoothPainter(painter);
        if (mode != kViewFinal) {
            Draw_Allcell(ctx, painter, mode, scale, progress);
        } else {
            try {
                paintFinalBackground(ctx, painter,
                                     QRectF(0, 0, size.width() / ss, size.height() / ss), progress);
                Draw_FinalMosaic(ctx, painter, scale, progress);
            } catch (...) {
                painter.end();
                finish(); // what was drawn before the failing tile stays visible
                throw;
            }
        }
    }
    finish();
}

void RenderViewInBands(MosaicContext& ctx, Single scale, int bandRows,
                       const PictureBandSink& sink, Progress* progress) {
    const QSize size = BandedPictureSize(ctx, scale);
    if (size.isEmpty()) return;
    const double ss = screenScaleOf(ctx);
    const QRectF whole(0, 0, size.width() / ss, size.height() / ss);
    const int rows = std::clamp(bandRows, 1, size.height());
    const int bands = (size.height() + rows - 1) / rows;
    // The painter's rasterizer works in 16.16 fixed point: a picture wider than that draws
    // each band in blocks, each block painted in place within the band.
    const int forced = g_blockWidth.load();
    const int blockWidth = forced > 0 ? forced
                           : size.width() > kMaxWholePictureSide ? 16384
                                                                 : size.width();
    const int blocks = (size.width() + blockWidth - 1) / blockWidth;
    const bool huge = forced > 0 || size.width() > kMaxWholePictureSide ||
                      size.height() > kMaxWholePictureSide;
    Progress& bar = progressOrNone(progress);
    FinalMosaicTiles keep(ctx);
    for (int b = 0; b < bands; ++b) {
        const int top = b * rows;
        QImage band = newPicture(ctx, size.width(), std::min(rows, size.height() - top), ss);
        if (ctx.SearchOpts.BgMain) band.fill(kWhite);
        for (int k = 0; k < blocks; ++k) {
            const int left = k * blockWidth;
            const int width = std::min(blockWidth, size.width() - left);
            // The block shares the band's memory.
            QImage block(band.scanLine(0) + std::size_t(left) * 4, width, band.height(),
                         band.bytesPerLine(), band.format());
            block.setDevicePixelRatio(ss);
            BandProgress bandBar(bar, b * blocks + k, bands * blocks);
            drawFinalArea(ctx, block, QPoint(left, top), scale, whole, huge, &keep, &bandBar);
        }
        band.convertTo(QImage::Format_ARGB32);
        band.setDevicePixelRatio(ss);
        sink(band, top);
    }
    bar.setProgress(0);
}

QImage RenderViewArea(const MosaicContext& ctx, Single scale, const QRect& area,
                      FinalMosaicTiles* keep, Progress* progress) {
    const auto& cfg = ctx.mproject->cfg;
    // The picture RenderView would make, as it truncates it; never allocated here.
    const double pw = std::trunc(cfg.FullWidthF * double(scale));
    const double ph = std::trunc(cfg.FullHeightF * double(scale));
    if (!(pw >= 1 && ph >= 1)) return {};
    const QRect inside =
        area.intersected(QRect(0, 0, int(std::min(pw, 1e9)), int(std::min(ph, 1e9))));
    if (inside.isEmpty()) return {};
    QImage img = newPicture(ctx, inside.width(), inside.height(), 1.0);
    // Over grout the background replaces every pixel of the area.
    if (ctx.SearchOpts.BgMain) img.fill(kWhite);
    drawFinalArea(ctx, img, inside.topLeft(), scale, QRectF(0, 0, pw, ph),
                  pw > kMaxWholePictureSide || ph > kMaxWholePictureSide, keep, progress);
    return img;
}

} // namespace vantorel::engine
