#pragma once
// Work plans: the mosaic's real area cut into equal pages, each drawn with its cells' tile
// numbers and written as a JPEG for assembly by hand.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace vantorel::outputs {

using engine::Single;
using engine::TRectF;

// The page settings; one lives as long as the work-plan window.
struct TworkplanCfg {
    std::int32_t HorzPageCount = 3;
    std::int32_t VertPageCount = 3;
    double PageWidthF = 0;  // real units
    double PageHeightF = 0; // real units
    double PageScale = 1;   // page pixels per real unit
    std::int32_t PageWidthPx = 1000;
    std::int32_t PageHeightPx = 1000;
    Single IDTextSize = 18;
};

// The work-plan window's control values.
struct WorkplanSettings {
    double horizontalPages = 3;              // sbhpc
    double verticalPages = 3;                // sbvpc
    int pageSizeButton = 1;                  // rb_pgsize1..3 checked (1, 2, 3); 0 none
    QString textSize = QStringLiteral("18"); // SpinBox_fontsize
    bool fillColor = true;                   // CheckBox_fillcolor
};

constexpr int kPageSizes[3] = {1000, 2000, 4000};

// "Mosaic size: W x HUNIT".
QString workplanMosaicSizeText(const engine::TMosaicProject& project,
                               const QLocale& locale = QLocale());

// Reads the settings into cfg and the text size into ctx.IDTextSize; returns the
// Label_msize text. Throws OutputError for a page count below 1 or a text size that is not
// a positive number, changing nothing then.
QString Workplan_UpdateCfg(engine::MosaicContext& ctx, const WorkplanSettings& settings,
                           TworkplanCfg& cfg, const QLocale& locale = QLocale());

// Page column c, row r in real units (32-bit corners).
TRectF workplanPageRect(const TworkplanCfg& cfg, int c, int r);
// "WorkPlan_Page Y<r>X<c>.jpg".
QString workplanPageFileName(int c, int r);
// The preview page: the typed indices, clamped to the last page. Throws OutputError for a
// text that is not a whole number of 0 or more.
std::pair<int, int> workplanPreviewPage(const TworkplanCfg& cfg, const QString& xText,
                                        const QString& yText);

// page := PageWidthPx x PageHeightPx white with page (c, r) drawn in mode 30 (fill) or 31.
void drawWorkplanPage(const engine::MosaicContext& ctx, const TworkplanCfg& cfg, int c, int r,
                      bool fill, QImage& page, imaging::Progress* progress);

// Every page, rows outer and columns inner, as JPEG files in folder; each file replaces an
// earlier one of its name through a temporary file. pageDone(page, c, r) after each.
// Returns the written paths.
QStringList
writeAllWorkplanPages(const engine::MosaicContext& ctx, const TworkplanCfg& cfg, bool fill,
                      const QString& folder, imaging::Progress* progress,
                      const std::function<void(const QImage&, int, int)>& pageDone = {});

} // namespace vantorel::outputs
