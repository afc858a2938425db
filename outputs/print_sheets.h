#pragma once
// Print sheets: the poster at its physical size cut over as many sheets of paper as it
// needs, neighbours sharing an overlap strip, each sheet drawn from the project at the print
// resolution with crop marks and a label; a first page maps the sheets over the poster.
#include "engine/mosaic_context.h"
#include "engine/mosaic_render.h"
#include "imaging/progress.h"

#include <QImage>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace vantorel::outputs {

// A paper size, portrait: the shorter side across.
struct SheetPaper {
    QString name; // "A4"; empty for a custom size
    double widthMm = 210;
    double heightMm = 297;
};

// A4, A3, A2, Letter, Legal.
const std::vector<SheetPaper>& standardPapers();
// "A4" (any letter case) or a custom "WxHmm" ("420x1000mm", decimals allowed), made
// portrait. Throws OutputError naming the text for anything else or a side outside
// kMinPaperMm..kMaxPaperMm.
SheetPaper paperFromText(const QString& text);
constexpr double kMinPaperMm = 50, kMaxPaperMm = 2000;
// "A4", or "210 x 297 mm" for a custom size.
QString paperName(const SheetPaper& paper);

struct SheetSettings {
    SheetPaper paper;
    bool landscape = false;
    double overlapMm = 10; // shared by neighbouring sheets
    double marginMm = 10;  // around the printed area of every sheet
};

// More sheets than this are refused: such a poster wants larger paper.
constexpr int kMaxSheets = 1000;

// How a poster lies on the sheets. Sheets are numbered from 1, rows first.
struct SheetPlan {
    QSizeF posterMm;
    QSizeF sheetMm;     // the paper as printed (turned when landscape)
    QSizeF printableMm; // the paper less its margins
    double marginMm = 0;
    double overlapMm = 0;
    int columns = 0;
    int rows = 0;

    int count() const { return columns * rows; }
    // The part of the poster on sheet (column, row), in millimetres from the poster's
    // top-left corner: printableMm, or less in the last column and row.
    QRectF region(int column, int row) const;
};

// Throws OutputError for a poster without size, a negative or non-finite overlap or margin,
// margins that leave no printable area, an overlap as large as the printable area, and a
// poster needing more than kMaxSheets sheets (the count named).
SheetPlan planSheets(QSizeF posterMm, const SheetSettings& settings);

// ---- The poster of a project ----

// Its size in pixels, which prints at engine::picturePpi: FullWidthF x FullHeightF at
// PreviewScale.
QSizeF posterPixels(const engine::MosaicContext& ctx);
QSizeF posterSizeMm(const engine::MosaicContext& ctx);
// The plan of the project's poster. Throws as planSheets.
SheetPlan planPosterSheets(const engine::MosaicContext& ctx, const SheetSettings& settings);
// "12 sheets (3 x 4) of A4 portrait, poster 609.6 x 914.4 mm at 300 PPI".
QString sheetSummaryText(const SheetPlan& plan, const SheetSettings& settings, double ppi,
                         const QLocale& locale = QLocale::c());

// Pixels per inch the sheets are drawn at: the picture's own, within 72 .. 600, and lower
// where a sheet's picture would pass 64 million pixels (very large paper).
double sheetDpi(const SheetPlan& plan, double ppi);
// Sheet (column, row) in pixels of the poster drawn at dpi: whole pixels, so neighbours meet
// without a gap and the last ones end at the poster's edge.
QRect sheetPixelRect(const engine::MosaicContext& ctx, const SheetPlan& plan, int column, int row,
                     double dpi);
// The picture of sheet (column, row) at dpi, drawn from the project's cells; only the cells
// on the sheet are drawn. keep carries the prepared tile photos from sheet to sheet.
QImage drawSheetPicture(const engine::MosaicContext& ctx, const SheetPlan& plan, int column,
                        int row, double dpi, engine::FinalMosaicTiles* keep,
                        imaging::Progress* progress);

// The sheet map into target (painter units): picture (may be null) fitted with its aspect,
// the poster's outline, every sheet's region with its number.
void drawSheetMap(QPainter& painter, const QRectF& target, const SheetPlan& plan,
                  const QImage& picture);

// What the pages say about the poster (its name, usually the project folder's).
struct SheetPages {
    SheetSettings settings;
    SheetPlan plan;
    QString title;
};

// Gives device pages of the plan's paper, turned as planned, without margins (the sheets
// carry their own).
void setSheetPageLayout(QPagedPaintDevice& device, const SheetPlan& plan);
// The sheet map, then every sheet rows first, one page each, on device (set up by
// setSheetPageLayout), each page sent as soon as it is drawn. Progress per sheet; stops with
// imaging::Cancelled where progress allows it, or OutputError for a tile photo that cannot be
// read, leaving the pages sent so far.
void drawSheetPages(const engine::MosaicContext& ctx, const SheetPages& pages,
                    QPagedPaintDevice& device, imaging::Progress* progress);
// The same pages for a device that cannot take a page back (a printer): every page is drawn
// first, where a stop or failure leaves the device untouched, and sent only when all are
// ready; a stop asked for while they are sent comes too late and is not taken. Throws as
// drawSheetPages, and OutputError when the drawn sheets cannot be kept on disk meanwhile.
void printSheetPages(const engine::MosaicContext& ctx, const SheetPages& pages,
                     QPagedPaintDevice& device, imaging::Progress* progress);
// drawSheetPages into a PDF at path; an earlier file there is replaced only when the whole
// PDF was written. Throws OutputError, or imaging::Cancelled.
void writeSheetsPdf(const engine::MosaicContext& ctx, const SheetPages& pages, const QString& path,
                    imaging::Progress* progress);

} // namespace vantorel::outputs
