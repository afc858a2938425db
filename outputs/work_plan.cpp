/*
 * Turns the work-plan settings into page geometry, then draws the pages and writes them.
 * Workplan_UpdateCfg must run first: it checks the counts and the text size, divides the mosaic's
 * real size into equal pages and picks the pixel scale that the other functions read from cfg.
 * drawWorkplanPage renders one page's cell range into a reused image. writeAllWorkplanPages runs
 * it over every page into staged files that are committed together at the end.
 */
#include "outputs/work_plan.h"

#include "outputs/staged_files.h"

#include "engine/mosaic_render.h"
#include "outputs/output_text.h"
#include "workflow/project_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantorel::outputs {

QString workplanMosaicSizeText(const engine::TMosaicProject& project, const QLocale& locale) {
    return QStringLiteral("Mosaic size: ") + fmt42(project.cfg.FullWidthF, locale) +
           QStringLiteral(" x ") + fmt42(project.cfg.FullHeightF, locale) +
           project.SizeUnitStr.str();
}

QString Workplan_UpdateCfg(engine::MosaicContext& ctx, const WorkplanSettings& settings,
                           TworkplanCfg& cfg, const QLocale& locale) {
    const auto& pc = ctx.mproject->cfg;
    const QString label = workplanMosaicSizeText(*ctx.mproject, locale);
    // Counts are truncated first, so 2.7 pages become 2. The range test is written with negations
    // so that a NaN count also fails.
    const double h = std::trunc(settings.horizontalPages), v = std::trunc(settings.verticalPages);
    // A zero count would leave the page size undefined.
    if (!(h >= 1 && h <= 10000) || !(v >= 1 && v <= 10000))
        throw OutputError(QStringLiteral("the page counts must be at least 1"));
    bool ok = false;
    const double textSize = locale.toDouble(settings.textSize.trimmed(), &ok);
    // The locale's form is tried first, and a text it cannot read is tried again in the C form. A
    // NaN, infinite, zero or negative size is refused.
    const double textSizeC = ok ? textSize : settings.textSize.trimmed().toDouble(&ok);
    if (!ok || !(textSizeC > 0) || !std::isfinite(textSizeC))
        throw OutputError(QStringLiteral("\"%1\" is not a valid text size").arg(settings.textSize));
    if (!(pc.FullWidthF > 0) || !(pc.FullHeightF > 0))
        throw OutputError(QStringLiteral("the mosaic has no size yet"));

    // Nothing in cfg or ctx changes before this point, so a refused setting leaves both as they
    // were.
    cfg.HorzPageCount = std::int32_t(h);
    cfg.VertPageCount = std::int32_t(v);
    cfg.PageWidthF = pc.FullWidthF / cfg.HorzPageCount;
    cfg.PageHeightF = pc.FullHeightF / cfg.VertPageCount;
    cfg.IDTextSize = Single(textSizeC);
    ctx.IDTextSize = cfg.IDTextSize;
    // Any other button value keeps the previous pixel size in cfg.
    if (settings.pageSizeButton >= 1 && settings.pageSizeButton <= 3)
        cfg.PageWidthPx = cfg.PageHeightPx = kPageSizes[settings.pageSizeButton - 1];
    // The smaller ratio fits the page's real rectangle inside the pixel page. A 120 x 90 mosaic
    // cut 3 x 3 gives 40 x 30 pages, and at 2000 px the scale is min(50, 66.7) = 50, so 500 pixel
    // rows stay unused.
    cfg.PageScale = std::min(cfg.PageWidthPx / cfg.PageWidthF, cfg.PageHeightPx / cfg.PageHeightF);
    return label;
}

TRectF workplanPageRect(const TworkplanCfg& cfg, int c, int r) {
    return {float(cfg.PageWidthF * c), float(cfg.PageHeightF * r), float(cfg.PageWidthF * (c + 1)),
            float(cfg.PageHeightF * (r + 1))};
}

QString workplanPageFileName(int c, int r) {
    return QStringLiteral("WorkPlan_Page Y%1X%2.jpg").arg(r).arg(c);
}

std::pair<int, int> workplanPreviewPage(const TworkplanCfg& cfg, const QString& xText,
                                        const QString& yText) {
    const auto index = [](const QString& text, const char* axis) {
        bool ok = false;
        const int i = text.trimmed().toInt(&ok);
        if (!ok || i < 0)
            throw OutputError(QStringLiteral("page %1 \"%2\" is not a whole number of 0 or more")
                                  .arg(QLatin1String(axis), text));
        return i;
    };
    // Indices past the end are clamped rather than refused, so column 7 of 3 becomes 2.
    const int c = std::min(cfg.HorzPageCount - 1, index(xText, "X"));
    const int r = std::min(cfg.VertPageCount - 1, index(yText, "Y"));
    return {c, r};
}

void drawWorkplanPage(const engine::MosaicContext& ctx, const TworkplanCfg& cfg, int c, int r,
                      bool fill, QImage& page, imaging::Progress* progress) {
    // The image is reallocated only when its size or format differ, so writeAllWorkplanPages
    // reuses one buffer across pages. The white fill then clears the previous page.
    if (page.size() != QSize(cfg.PageWidthPx, cfg.PageHeightPx) ||
        page.format() != QImage::Format_ARGB32_Premultiplied) {
        page = QImage(cfg.PageWidthPx, cfg.PageHeightPx, QImage::Format_ARGB32_Premultiplied);
        if (page.isNull())
            throw OutputError(QStringLiteral("not enough memory for a %1 x %2 page")
                                  .arg(cfg.PageWidthPx)
                                  .arg(cfg.PageHeightPx));
    }
    page.fill(Qt::white);
    QPainter canvas(&page);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    // fill picks the colour-filled mode. PageScale maps real units to page pixels.
    engine::Draw_CellsByRange(ctx, canvas, workplanPageRect(cfg, c, r),
                              fill ? engine::kViewTileIdColor : engine::kViewTileId,
                              Single(cfg.PageScale), progress);
}

QStringList writeAllWorkplanPages(const engine::MosaicContext& ctx, const TworkplanCfg& cfg,
                                  bool fill, const QString& folder, imaging::Progress* progress,
                                  const std::function<void(const QImage&, int, int)>& pageDone) {
    // Pages go to staged paths, and commit is reached only after every page was saved, so a throw
    // partway through skips it.
    StagedFiles staged(folder);
    QImage page;
    for (int r = 0; r < cfg.VertPageCount; ++r) {
        for (int c = 0; c < cfg.HorzPageCount; ++c) {
            drawWorkplanPage(ctx, cfg, c, r, fill, page, progress);
            const QString path = staged.stagedPath(workplanPageFileName(c, r));
            try {
                workflow::savePictureFile(page, path);
            } catch (const std::exception& e) {
                // Save errors are rethrown as OutputError, so callers catch a single type.
                throw OutputError(QString::fromStdString(e.what()));
            }
            if (pageDone) pageDone(page, c, r);
        }
    }
    return staged.commit();
}

} // namespace vantorel::outputs
