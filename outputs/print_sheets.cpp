/*
 * Splits the mosaic into a poster of overlapping paper sheets and draws them as pages on a printer
 * or PDF. planSheets turns paper, orientation, margin and overlap into a SheetPlan whose region()
 * gives each sheet's part of the poster in millimetres. sheetDpi caps the resolution,
 * sheetPixelRect turns a region into picture pixels and drawSheetPicture renders it. paintPages
 * puts a map page first, then one page per sheet in row order with crop marks and a label.
 * drawSheetPages renders and paints in one pass, printSheetPages renders every sheet to temporary
 * JPEGs before printing, and writeSheetsPdf wraps drawSheetPages in a QSaveFile.
 */
#include "outputs/print_sheets.h"

#include "outputs/output_text.h"

#include "imaging/cancellation.h"
#include "imaging/save_file.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>

namespace vantorel::outputs {

namespace {

constexpr double kMmPerInch = 25.4;
// A sheet's picture stays within this many pixels (256 MB), whatever the paper.
constexpr double kMaxSheetPixels = 64.0 * 1024 * 1024;

// Zero counts as usable. NaN, infinities and negatives do not, so a margin or overlap from bad
// input is refused before any planning.
bool usable(double v) {
    return std::isfinite(v) && v >= 0;
}

// Millimetres to one decimal, without a trailing ".0": "609.6", "210".
QString mmText(double v, const QLocale& locale) {
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // Rounds to a tenth first, then drops the locale's own decimal point and zero: 609.64 gives
    // "609.6", and 210 gives "210.0", then "210".
    QString t = l.toString(std::round(v * 10) / 10, 'f', 1);
    const QString zero = l.decimalPoint() + QLatin1Char('0');
    if (t.endsWith(zero)) t.chop(zero.size());
    return t;
}

QString orientationText(bool landscape) {
    return landscape ? QStringLiteral("landscape") : QStringLiteral("portrait");
}

// Sheets along one side: the first holds printable, each further one step more.
double sheetsAlong(double poster, double printable, double step) {
    // Within a millionth of a millimetre counts as an exact fit.
    constexpr double kFit = 1e-6;
    // Example: a 600 mm side with 277 mm printable and a 10 mm overlap (step 267) gives 1 +
    // ceil(323 / 267) = 3 sheets, covering 277 + 267 + 267 = 811 mm. The kFit slack keeps a side
    // of exactly 277 mm, give or take rounding noise, on one sheet.
    if (poster <= printable + kFit) return 1;
    return 1 + std::ceil((poster - printable - kFit) / step);
}

// The pages' own progress: sheet k of n takes its share of the bar; the resets to 0 at the
// end of each drawing are not passed on.
class PageProgress final : public imaging::Progress {
  public:
    // pages includes the map page, so callers pass count() + 1 and page 0 is the map.
    PageProgress(imaging::Progress& outer, int pages) : m_outer(outer), m_pages(pages) {}
    void startPage(int page) {
        m_page = page;
        // Example with 5 pages: page 2 starts the bar at 40.
        m_outer.setProgress(page * 100 / m_pages);
        m_outer.processEvents();
    }
    void setProgress(int percent) override {
        // The inner percent is spread over this page's share: page 2 of 5 at 50 % gives (200 + 50)
        // / 5 = 50. An inner 0 is dropped, so a drawing's closing reset does not pull the bar
        // back.
        if (percent > 0) m_outer.setProgress((m_page * 100 + percent) / m_pages);
    }
    void processEvents() override { m_outer.processEvents(); }

  private:
    imaging::Progress& m_outer;
    int m_pages;
    int m_page = 0;
};

// Device units of the painter per millimetre of paper.
double unitsPerMm(const QPainter& painter) {
    // Painting is in device units. At 300 logical DPI one millimetre is about 11.81 units.
    return painter.device()->logicalDpiX() / kMmPerInch;
}

void setTextHeight(QPainter& painter, double units, bool bold = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // The height is in device pixels, rounded and never below 1.
    font.setPixelSize(std::max(1, int(std::lround(units))));
    font.setBold(bold);
    painter.setFont(font);
}

// "row 2, column 1 (sheet 5 of 12)".
QString sheetPlace(const SheetPlan& plan, int column, int row) {
    // Row and column are shown from 1, and the sheet number counts along rows: row = 1, column = 0
    // of a 4-column plan is sheet 5.
    return QStringLiteral("row %1, column %2 (sheet %3 of %4)")
        .arg(row + 1)
        .arg(column + 1)
        .arg(row * plan.columns + column + 1)
        .arg(plan.count());
}

// "Beach: poster 609.6 x 914.4 mm, overlap 10 mm".
QString posterText(const SheetPages& pages) {
    const QLocale c = QLocale::c();
    const SheetPlan& plan = pages.plan;
    // The millimetres use the C locale, so this label always has a decimal point.
    return (pages.title.isEmpty() ? QString() : pages.title + QStringLiteral(": ")) +
           QStringLiteral("poster %1 x %2 mm, overlap %3 mm")
               .arg(mmText(plan.posterMm.width(), c), mmText(plan.posterMm.height(), c),
                    mmText(plan.overlapMm, c));
}

// Short lines continuing the picture's edges outwards from its corners, a little apart from
// it, within the margin.
void drawCropMarks(QPainter& painter, const QRectF& picture, double marginMm, double u) {
    // Gap and length follow the margin. A 10 mm margin gives a 1 mm gap and 6 mm marks, and a 3 mm
    // margin gives 0.75 and 1.75 mm. Below a 2 mm margin the marks would be shorter than 1 mm, and
    // none are drawn.
    const double gap = std::min(1.0, marginMm / 4);
    const double length = std::min(6.0, marginMm - gap - 0.5);
    if (length < 1.0) return;
    painter.save();
    // A 0.2 mm pen with flat caps, so each mark ends exactly where its length says.
    painter.setPen(QPen(Qt::black, 0.2 * u, Qt::SolidLine, Qt::FlatCap));
    for (const QPointF corner :
         {picture.topLeft(), picture.topRight(), picture.bottomLeft(), picture.bottomRight()}) {
        // Corners on the left and top edges point their marks left and up, the others right and
        // down, so the marks always lead away from the picture.
        const double dx = corner.x() == picture.left() ? -1 : 1;
        const double dy = corner.y() == picture.top() ? -1 : 1;
        painter.drawLine(QPointF(corner.x() + dx * gap * u, corner.y()),
                         QPointF(corner.x() + dx * (gap + length) * u, corner.y()));
        painter.drawLine(QPointF(corner.x(), corner.y() + dy * gap * u),
                         QPointF(corner.x(), corner.y() + dy * (gap + length) * u));
    }
    painter.restore();
}

// The label in the bottom margin, between the crop marks under the picture: the row and
// column whole (in smaller type on a narrow sheet), the rest as far as it fits.
void drawSheetLabel(QPainter& painter, const QString& place, const QString& rest,
                    const QRectF& picture, const SheetPlan& plan, double u) {
    // below is the paper left under the picture, in millimetres. The text takes 60 % of it less 1
    // mm, at most 3 mm. With a 10 mm margin under a full-height sheet, below is 10 and the text is
    // 3 mm high.
    const double below = plan.sheetMm.height() - picture.bottom() / u;
    double height = std::min(3.0, (below - 1.0) * 0.6);
    // The box starts 1 mm under the picture and is inset 1.5 mm on each side, clear of the
    // vertical crop marks under the picture's corners.
    const QRectF box(picture.left() + 1.5 * u, picture.bottom() + 1.0 * u,
                     picture.width() - 3.0 * u, height * 1.6 * u);
    if (box.width() <= 0) return;
    // The font is set once to measure the place text. When that text is wider than the box, the
    // height shrinks in proportion so row and column always fit whole. Below 1 mm nothing is
    // drawn.
    setTextHeight(painter, height * u);
    const double placeWidth = QFontMetricsF(painter.font()).horizontalAdvance(place);
    if (placeWidth > box.width()) height *= box.width() / placeWidth;
    if (height < 1.0) return;
    painter.save();
    setTextHeight(painter, height * u);
    painter.setPen(Qt::black);
    // The poster text follows after four spaces and is cut at the right with an ellipsis when the
    // box is too narrow.
    painter.drawText(
        box, Qt::AlignLeft | Qt::AlignTop,
        QFontMetricsF(painter.font())
            .elidedText(place + QStringLiteral("    ") + rest, Qt::ElideRight, box.width()));
    painter.restore();
}

// The map page: three lines of text over the map.
constexpr double kTitleMm = 5, kTextMm = 3.2, kLineSpacing = 1.6;

double mapPageMarginMm(const SheetPlan& plan) {
    // The map page keeps at least an 8 mm margin, even when the sheets have less.
    return std::max(plan.marginMm, 8.0);
}

// Where the map lies on its page, in millimetres.
QRectF mapAreaMm(const SheetPlan& plan) {
    const double m = mapPageMarginMm(plan);
    // The map starts under the three lines plus 3 mm. With an 8 mm margin that is 8 + (5 + 2 x
    // 3.2) x 1.6 + 3 = 29.24 mm, and on A4 portrait it leaves 194 x 259.76 mm.
    const double top = m + (kTitleMm + 2 * kTextMm) * kLineSpacing + 3;
    return QRectF(m, top, plan.sheetMm.width() - 2 * m, plan.sheetMm.height() - m - top);
}

// The whole poster small, for the map page.
QImage mapThumbnail(const engine::MosaicContext& ctx, const SheetPlan& plan,
                    imaging::Progress* progress) {
    // The thumbnail is drawn at 150 DPI for the map's printed width, at most 4000 pixels. A 609.6
    // x 914.4 mm poster in a 194 x 259.76 mm area fits at 0.284, which is 173.2 mm wide, about
    // 1023 pixels.
    constexpr double kDpi = 150;
    const QRectF area = mapAreaMm(plan);
    if (area.height() <= 0) return {};
    const double fit =
        std::min(area.width() / plan.posterMm.width(), area.height() / plan.posterMm.height());
    const double widthPx = std::min(4000.0, plan.posterMm.width() * fit / kMmPerInch * kDpi);
    const QSizeF full = posterPixels(ctx);
    // No thumbnail comes from a width under one pixel or a poster without width, and the negated
    // tests also catch NaN. drawSheetMap then draws the frames without a picture.
    if (!(widthPx >= 1) || !(full.width() > 0)) return {};
    // full already includes PreviewScale, so scale works out to widthPx over FullWidthF: project
    // units to thumbnail pixels.
    const double scale = ctx.mproject->cfg.PreviewScale * widthPx / full.width();
    // The requested area reaches 2^20 pixels each way from the origin, beyond the at most
    // 4000-pixel width. No FinalMosaicTiles is passed.
    return engine::RenderViewArea(ctx, engine::Single(scale), QRect(0, 0, 1 << 20, 1 << 20),
                                  nullptr, progress);
}

void drawMapPage(const SheetPages& pages, double ppi, const QImage& thumbnail, QPainter& painter) {
    const SheetPlan& plan = pages.plan;
    const double u = unitsPerMm(painter);
    const double m = mapPageMarginMm(plan);
    const double width = plan.sheetMm.width() - 2 * m;
    double y = m;
    // Each line is elided to the page width and moves y down by 1.6 times its height, so the three
    // lines end 3 mm above where mapAreaMm puts the map.
    const auto line = [&](const QString& text, double heightMm, bool bold) {
        setTextHeight(painter, heightMm * u, bold);
        const QRectF box(m * u, y * u, width * u, heightMm * 1.5 * u);
        painter.drawText(
            box, Qt::AlignLeft | Qt::AlignTop,
            QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, box.width()));
        y += heightMm * kLineSpacing;
    };
    painter.setPen(Qt::black);
    line((pages.title.isEmpty() ? QString() : pages.title + QStringLiteral(": ")) +
             QStringLiteral("print sheets"),
         kTitleMm, true);
    // The summary states the picture's own PPI, not the capped sheet DPI.
    line(sheetSummaryText(plan, pages.settings, ppi), kTextMm, false);
    line(QStringLiteral("Neighbouring sheets share a strip of %1 mm: trim one at its crop marks "
                        "and lay it over the other.")
             .arg(mmText(plan.overlapMm, QLocale::c())),
         kTextMm, false);
    const QRectF area = mapAreaMm(plan);
    // mapAreaMm is in millimetres, so it is scaled by u into device units.
    if (area.height() > 0)
        drawSheetMap(painter, QRectF(area.topLeft() * u, area.size() * u), plan, thumbnail);
}

void drawSheetPage(const SheetPages& pages, QPainter& painter, const QImage& picture, int column,
                   int row, double dpi) {
    const SheetPlan& plan = pages.plan;
    const double u = unitsPerMm(painter);
    const double m = plan.marginMm;
    // At its pixel size at dpi: the poster's physical size.
    const QRectF target(m * u, m * u, picture.width() / dpi * kMmPerInch * u,
                        picture.height() / dpi * kMmPerInch * u);
    painter.drawImage(target, picture);
    drawCropMarks(painter, target, m, u);
    drawSheetLabel(painter, sheetPlace(plan, column, row), posterText(pages), target, plan, u);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Paper and plan

const std::vector<SheetPaper>& standardPapers() {
    // Sizes are portrait, width before height. planSheets applies the orientation.
    static const std::vector<SheetPaper> papers = {
        {QStringLiteral("A4"), 210, 297},        {QStringLiteral("A3"), 297, 420},
        {QStringLiteral("A2"), 420, 594},        {QStringLiteral("Letter"), 215.9, 279.4},
        {QStringLiteral("Legal"), 215.9, 355.6},
    };
    return papers;
}

SheetPaper paperFromText(const QString& text) {
    // Names match after trimming and ignoring case, so " a4 " is A4.
    const QString t = text.trimmed();
    for (const SheetPaper& p : standardPapers())
        if (t.compare(p.name, Qt::CaseInsensitive) == 0) return p;
    // A custom size is two numbers with optional decimals, an x or X between them and "mm" at the
    // end, with spaces allowed: "420 X 297.5 mm" matches.
    static const QRegularExpression kCustom(
        QStringLiteral("^(\\d+(?:\\.\\d+)?)\\s*[xX]\\s*(\\d+(?:\\.\\d+)?)\\s*mm$"));
    const auto m = kCustom.match(t);
    if (!m.hasMatch())
        throw OutputError(QStringLiteral("unknown paper \"%1\": use A4, A3, A2, Letter, Legal or "
                                         "a size such as 300x400mm")
                              .arg(text));
    const double a = m.captured(1).toDouble(), b = m.captured(2).toDouble();
    // The negated test also refuses NaN. Each side is checked before the two are ordered.
    for (const double side : {a, b})
        if (!(side >= kMinPaperMm && side <= kMaxPaperMm))
            throw OutputError(QStringLiteral("paper \"%1\": each side must be from %2 to %3 mm")
                                  .arg(text)
                                  .arg(kMinPaperMm)
                                  .arg(kMaxPaperMm));
    // Sides are ordered so widthMm is the shorter, as for the standard papers. The empty name
    // makes paperName spell the size out, as "297.5 x 420 mm".
    return {QString(), std::min(a, b), std::max(a, b)};
}

QString paperName(const SheetPaper& paper) {
    if (!paper.name.isEmpty()) return paper.name;
    const QLocale c = QLocale::c();
    return mmText(paper.widthMm, c) + QStringLiteral(" x ") + mmText(paper.heightMm, c) +
           QStringLiteral(" mm");
}

// Sheets step by the printable size less the overlap, and the last column or row is cut at the
// poster's edge. With 277 mm printable, a 10 mm overlap and a 600 mm poster, column 2 starts at
// 534 mm and is 66 mm wide.
QRectF SheetPlan::region(int column, int row) const {
    const double stepX = printableMm.width() - overlapMm;
    const double stepY = printableMm.height() - overlapMm;
    const double left = column * stepX, top = row * stepY;
    return QRectF(left, top, std::min(printableMm.width(), posterMm.width() - left),
                  std::min(printableMm.height(), posterMm.height() - top));
}

SheetPlan planSheets(QSizeF posterMm, const SheetSettings& s) {
    // The positive and finite tests are negated so that NaN fails them too.
    if (!(posterMm.width() > 0 && posterMm.height() > 0) || !std::isfinite(posterMm.width()) ||
        !std::isfinite(posterMm.height()))
        throw OutputError(QStringLiteral("the mosaic has no size yet"));
    if (!usable(s.overlapMm))
        throw OutputError(QStringLiteral("the overlap must be a number of 0 mm or more"));
    if (!usable(s.marginMm))
        throw OutputError(QStringLiteral("the margin must be a number of 0 mm or more"));
    const QLocale c = QLocale::c();
    const QString paper = paperName(s.paper) + QLatin1Char(' ') + orientationText(s.landscape);
    SheetPlan plan;
    plan.posterMm = posterMm;
    // Landscape swaps the paper's sides.
    plan.sheetMm = s.landscape ? QSizeF(s.paper.heightMm, s.paper.widthMm)
                               : QSizeF(s.paper.widthMm, s.paper.heightMm);
    plan.printableMm = plan.sheetMm - QSizeF(2 * s.marginMm, 2 * s.marginMm);
    plan.marginMm = s.marginMm;
    plan.overlapMm = s.overlapMm;
    if (!(plan.printableMm.width() > 0 && plan.printableMm.height() > 0))
        throw OutputError(QStringLiteral("margins of %1 mm leave nothing to print on %2")
                              .arg(mmText(s.marginMm, c), paper));
    // The overlap must be less than the smaller printable side, or the step between sheets would
    // be zero or negative.
    if (s.overlapMm >= std::min(plan.printableMm.width(), plan.printableMm.height()))
        throw OutputError(
            QStringLiteral("an overlap of %1 mm does not fit the printable area of %2 x %3 mm")
                .arg(mmText(s.overlapMm, c), mmText(plan.printableMm.width(), c),
                     mmText(plan.printableMm.height(), c)));
    const double columns = sheetsAlong(posterMm.width(), plan.printableMm.width(),
                                       plan.printableMm.width() - s.overlapMm);
    const double rows = sheetsAlong(posterMm.height(), plan.printableMm.height(),
                                    plan.printableMm.height() - s.overlapMm);
    // The count is checked as a double, before any int conversion, so a huge poster cannot
    // overflow. The negated form also refuses infinity and NaN.
    if (!(columns * rows <= kMaxSheets))
        throw OutputError(QStringLiteral("the poster needs %1 sheets (%2 x %3) of %4; at most %5 "
                                         "are made: choose larger paper")
                              .arg(c.toString(columns * rows, 'f', 0), c.toString(columns, 'f', 0),
                                   c.toString(rows, 'f', 0), paper)
                              .arg(kMaxSheets));
    plan.columns = int(columns);
    plan.rows = int(rows);
    return plan;
}

// ---------------------------------------------------------------------------------------
// The poster of a project

QSizeF posterPixels(const engine::MosaicContext& ctx) {
    const auto& cfg = ctx.mproject->cfg;
    // The full size in project units times PreviewScale gives the picture's pixels.
    return {cfg.FullWidthF * cfg.PreviewScale, cfg.FullHeightF * cfg.PreviewScale};
}

QSizeF posterSizeMm(const engine::MosaicContext& ctx) {
    // Example: 7200 pixels at 300 PPI are 24 inches, 609.6 mm.
    return posterPixels(ctx) / engine::picturePpi(ctx) * kMmPerInch;
}

SheetPlan planPosterSheets(const engine::MosaicContext& ctx, const SheetSettings& settings) {
    return planSheets(posterSizeMm(ctx), settings);
}

QString sheetSummaryText(const SheetPlan& plan, const SheetSettings& settings, double ppi,
                         const QLocale& locale) {
    // For instance "6 sheets (2 x 3) of A3 portrait, poster 609.6 x 914.4 mm at 300 PPI". The
    // plural is used for every count but 1.
    return QStringLiteral("%1 %2 (%3 x %4) of %5 %6, poster %7 x %8 mm at %9 PPI")
        .arg(plan.count())
        .arg(plan.count() == 1 ? QStringLiteral("sheet") : QStringLiteral("sheets"))
        .arg(plan.columns)
        .arg(plan.rows)
        .arg(paperName(settings.paper), orientationText(settings.landscape),
             mmText(plan.posterMm.width(), locale), mmText(plan.posterMm.height(), locale),
             mmText(ppi, locale));
}

double sheetDpi(const SheetPlan& plan, double ppi) {
    // The picture's PPI is clamped to 72..600, and a non-finite value becomes 72.
    double dpi = std::clamp(std::isfinite(ppi) ? ppi : 72.0, 72.0, 600.0);
    const double squareInches =
        plan.printableMm.width() / kMmPerInch * plan.printableMm.height() / kMmPerInch;
    // The DPI is then capped so a full printable area stays within kMaxSheetPixels. A2 portrait
    // with 10 mm margins is 400 x 574 mm, 355.9 square inches. At 600 DPI that needs 128 million
    // pixels, so dpi becomes floor(sqrt(67108864 / 355.9)) = 434.
    if (squareInches > 0 && dpi * dpi * squareInches > kMaxSheetPixels)
        dpi = std::floor(std::sqrt(kMaxSheetPixels / squareInches));
    return dpi;
}

namespace {

// Device pixels per project unit of the poster drawn at dpi.
engine::Single sheetScale(const engine::MosaicContext& ctx, double dpi) {
    // PreviewScale gives the picture's pixels at picturePpi, and dpi / picturePpi rescales them to
    // the sheet's resolution.
    return engine::Single(ctx.mproject->cfg.PreviewScale * dpi / engine::picturePpi(ctx));
}

} // namespace

QRect sheetPixelRect(const engine::MosaicContext& ctx, const SheetPlan& plan, int column, int row,
                     double dpi) {
    const auto& cfg = ctx.mproject->cfg;
    const double scale = sheetScale(ctx, dpi);
    // The picture's size as the drawing truncates it.
    const double width = std::trunc(cfg.FullWidthF * scale);
    const double height = std::trunc(cfg.FullHeightF * scale);
    const double k = dpi / kMmPerInch;
    const QRectF r = plan.region(column, row);
    // The 1e9 bound keeps the value within int range, even for a huge width.
    const auto px = [k](double mm, double limit) {
        return int(std::clamp(std::round(mm * k), 0.0, std::min(limit, 1e9)));
    };
    // Each edge is rounded from millimetres on its own, so a sheet's pixels end where its region
    // ends. At 300 DPI a region from 534 to 600 mm becomes pixels 6307 to 7087, and the right edge
    // is then clamped to the picture's width.
    const int x0 = px(r.left(), width), x1 = px(r.right(), width);
    const int y0 = px(r.top(), height), y1 = px(r.bottom(), height);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QImage drawSheetPicture(const engine::MosaicContext& ctx, const SheetPlan& plan, int column,
                        int row, double dpi, engine::FinalMosaicTiles* keep,
                        imaging::Progress* progress) {
    const QRect area = sheetPixelRect(ctx, plan, column, row, dpi);
    try {
        QImage picture = engine::RenderViewArea(ctx, sheetScale(ctx, dpi), area, keep, progress);
        // The error names the sheet by its 1-based number.
        if (picture.isNull())
            throw OutputError(QStringLiteral("sheet %1 has nothing to draw")
                                  .arg(row * plan.columns + column + 1));
        return picture;
    } catch (const engine::RenderError& e) {
        // Render errors are passed on as OutputError, so callers handle one type.
        throw OutputError(QString::fromStdString(e.what()));
    }
}

// ---------------------------------------------------------------------------------------
// Pages

void drawSheetMap(QPainter& painter, const QRectF& target, const SheetPlan& plan,
                  const QImage& picture) {
    if (!(plan.posterMm.width() > 0 && plan.posterMm.height() > 0) || target.isEmpty()) return;
    // The poster is scaled to fit target, centred across and kept at the top.
    const double s =
        std::min(target.width() / plan.posterMm.width(), target.height() / plan.posterMm.height());
    const QSizeF size = plan.posterMm * s;
    const QRectF poster(target.left() + (target.width() - size.width()) / 2, target.top(),
                        size.width(), size.height());
    // Lines are at least one unit wide, and thicker on large targets: 1/500 of the smaller side.
    const double line = std::max(1.0, std::min(target.width(), target.height()) / 500);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (!picture.isNull()) painter.drawImage(poster, picture);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(220, 30, 30), line));
    // Regions overlap by the overlap strip, so neighbouring red frames run side by side there.
    for (int r = 0; r < plan.rows; ++r)
        for (int c = 0; c < plan.columns; ++c) {
            const QRectF region = plan.region(c, r);
            painter.drawRect(QRectF(poster.topLeft() + region.topLeft() * s, region.size() * s));
        }
    painter.setPen(QPen(Qt::black, line));
    painter.drawRect(poster);
    // The numbers on white, readable over any picture.
    for (int r = 0; r < plan.rows; ++r)
        for (int c = 0; c < plan.columns; ++c) {
            // The numbers are drawn after all frames, so no neighbour's frame crosses one. They
            // count along rows, as the sheet labels do.
            const QRectF region = plan.region(c, r);
            const QRectF cell(poster.topLeft() + region.topLeft() * s, region.size() * s);
            // Numbers are 25 % of the cell's smaller side and left out when that is under 4 units.
            const double h = std::min(cell.height(), cell.width()) * 0.25;
            if (h < 4) continue;
            setTextHeight(painter, h);
            const QString number = QString::number(r * plan.columns + c + 1);
            QRectF box = QFontMetricsF(painter.font()).boundingRect(number);
            // The box is widened by h/4 on each side and centred on the cell, with nearly opaque
            // white behind the digits.
            box.adjust(-h / 4, 0, h / 4, 0);
            box.moveCenter(cell.center());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 220));
            painter.drawRoundedRect(box, h / 5, h / 5);
            painter.setPen(Qt::black);
            painter.drawText(box, Qt::AlignCenter, number);
        }
    painter.restore();
}

void setSheetPageLayout(QPagedPaintDevice& device, const SheetPlan& plan) {
    // QPageSize takes the portrait sides, and the orientation is given apart. FuzzyMatch lets a
    // size close to a known one take its name. Margins are zero because the plan's margins are
    // painted here.
    const QSizeF portrait(std::min(plan.sheetMm.width(), plan.sheetMm.height()),
                          std::max(plan.sheetMm.width(), plan.sheetMm.height()));
    const QPageSize size(portrait, QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
    const bool landscape = plan.sheetMm.width() > plan.sheetMm.height();
    const QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    // setPageLayout returns false when the device does not take this layout.
    if (!device.setPageLayout(layout))
        throw OutputError(QStringLiteral("the printer does not take paper of %1 x %2 mm "
                                         "without margins")
                              .arg(mmText(portrait.width(), QLocale::c()),
                                   mmText(portrait.height(), QLocale::c())));
}

namespace {

// The map page, then each sheet with the picture sheetPicture gives, on a painter begun here.
void paintPages(const engine::MosaicContext& ctx, const SheetPages& pages,
                QPagedPaintDevice& device, const QImage& thumbnail,
                const std::function<QImage(int, int)>& sheetPicture) {
    const SheetPlan& plan = pages.plan;
    // The callers compute the same DPI. Here it places each sheet's picture at its printed size.
    const double dpi = sheetDpi(plan, engine::picturePpi(ctx));
    QPainter painter;
    if (!painter.begin(&device))
        throw OutputError(QStringLiteral("cannot draw the sheets: the printer or file refused"));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The map is the first page, so sheet k, counted from 1, is page k + 1.
    drawMapPage(pages, engine::picturePpi(ctx), thumbnail, painter);
    for (int r = 0; r < plan.rows; ++r)
        for (int c = 0; c < plan.columns; ++c) {
            // The picture is fetched before newPage, so a failure to get it throws before another
            // page is started.
            const QImage picture = sheetPicture(c, r);
            if (!device.newPage()) throw OutputError(QStringLiteral("cannot start a new page"));
            drawSheetPage(pages, painter, picture, c, r, dpi);
        }
    if (!painter.end()) throw OutputError(QStringLiteral("the sheets could not be finished"));
}

void checkPlan(const SheetPlan& plan) {
    // A plan with no columns or no rows has nothing to print.
    if (plan.count() <= 0) throw OutputError(QStringLiteral("there are no sheets to print"));
}

} // namespace

void drawSheetPages(const engine::MosaicContext& ctx, const SheetPages& pages,
                    QPagedPaintDevice& device, imaging::Progress* progress) {
    const SheetPlan& plan = pages.plan;
    checkPlan(plan);
    const double dpi = sheetDpi(plan, engine::picturePpi(ctx));
    // One share for the map page plus one for each sheet.
    PageProgress bar(imaging::progressOrNone(progress), plan.count() + 1);
    try {
        bar.startPage(0);
        const QImage thumbnail = mapThumbnail(ctx, plan, &bar);
        // One preparation of each tile photo for all sheets.
        engine::FinalMosaicTiles keep(ctx);
        // The sheet pictures are rendered as paintPages asks for them, each moving the bar to its
        // own share.
        paintPages(ctx, pages, device, thumbnail, [&](int c, int r) {
            bar.startPage(1 + r * plan.columns + c);
            return drawSheetPicture(ctx, plan, c, r, dpi, &keep, &bar);
        });
    } catch (const engine::RenderError& e) {
        throw OutputError(QString::fromStdString(e.what()));
    }
    // The reset happens only after success. An exception leaves the bar where it stopped.
    imaging::progressOrNone(progress).setProgress(0);
}

void printSheetPages(const engine::MosaicContext& ctx, const SheetPages& pages,
                     QPagedPaintDevice& device, imaging::Progress* progress) {
    const SheetPlan& plan = pages.plan;
    checkPlan(plan);
    const double dpi = sheetDpi(plan, engine::picturePpi(ctx));
    imaging::Progress& outer = imaging::progressOrNone(progress);
    PageProgress bar(outer, plan.count() + 1);
    // QTemporaryDir removes itself and the kept JPEGs when it goes out of scope, on success or
    // failure.
    const QTemporaryDir folder;
    if (!folder.isValid())
        throw OutputError(
            QStringLiteral("cannot keep the sheets for printing: %1").arg(folder.errorString()));
    const auto file = [&](int c, int r) {
        // Files are named by the 1-based sheet number.
        return folder.filePath(QStringLiteral("sheet-%1.jpg").arg(r * plan.columns + c + 1));
    };
    QImage thumbnail;
    // Every sheet is rendered and saved at JPEG quality 95 first, while a stop can still end the
    // run before anything reaches the printer.
    try {
        bar.startPage(0);
        thumbnail = mapThumbnail(ctx, plan, &bar);
        engine::FinalMosaicTiles keep(ctx);
        for (int r = 0; r < plan.rows; ++r)
            for (int c = 0; c < plan.columns; ++c) {
                bar.startPage(1 + r * plan.columns + c);
                // save() returns false when the JPEG cannot be written.
                if (!drawSheetPicture(ctx, plan, c, r, dpi, &keep, &bar)
                         .save(file(c, r), "JPEG", 95))
                    throw OutputError(
                        QStringLiteral("cannot keep sheet %1 for printing in \"%2\" (is the "
                                       "disk full?)")
                            .arg(r * plan.columns + c + 1)
                            .arg(folder.path()));
            }
    } catch (const engine::RenderError& e) {
        throw OutputError(QString::fromStdString(e.what()));
    }
    // Every page is drawn: from here a stop would leave a printed half, so the pages go out
    // whole while the windows keep painting.
    const bool wasCancellable = outer.cancellable();
    outer.setCancellable(false);
    // Restore puts the earlier setting back however this function ends, including an exception
    // from paintPages.
    struct Restore {
        imaging::Progress& p;
        bool was;
        ~Restore() { p.setCancellable(was); }
    } restore{outer, wasCancellable};
    paintPages(ctx, pages, device, thumbnail, [&](int c, int r) {
        try {
            // Events still run so windows repaint. A Cancelled raised here is swallowed.
            outer.processEvents();
        } catch (const imaging::Cancelled&) {
            // Too late to stop: the printer cannot take back the pages sent.
        }
        // Read back from the temporary folder. A null image means it could not be read.
        QImage picture(file(c, r));
        if (picture.isNull())
            throw OutputError(QStringLiteral("the kept sheet %1 cannot be read back")
                                  .arg(r * plan.columns + c + 1));
        return picture;
    });
    outer.setProgress(0);
}

void writeSheetsPdf(const engine::MosaicContext& ctx, const SheetPages& pages, const QString& path,
                    imaging::Progress* progress) {
    // QSaveFile writes aside and replaces path only when committed.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw OutputError(QStringLiteral("cannot write \"%1\": %2").arg(path, file.errorString()));
    {
        // The writer lives in its own scope, so it is destroyed before the file is committed.
        QPdfWriter pdf(&file);
        // The resolution is the sheet DPI rounded, so one device unit comes close to one pixel of
        // a sheet picture.
        pdf.setResolution(int(std::lround(sheetDpi(pages.plan, engine::picturePpi(ctx)))));
        pdf.setCreator(QStringLiteral("Vantorel"));
        pdf.setTitle(pages.title.isEmpty() ? QStringLiteral("Print sheets")
                                           : pages.title + QStringLiteral(": print sheets"));
        setSheetPageLayout(pdf, pages.plan);
        // Stopped or failed, the unfinished file is dropped with file and the earlier one
        // stays.
        drawSheetPages(ctx, pages, pdf, progress);
    }
    // commitSaveFile returns an error text, and empty means the file is in place.
    if (const QString why = imaging::commitSaveFile(file); !why.isEmpty())
        throw OutputError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
}

} // namespace vantorel::outputs
