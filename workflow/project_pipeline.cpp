#include "workflow/project_pipeline.h"

#include "imaging/progress.h"

#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/image_func.h"
#include "imaging/mosaic_pattern.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel::workflow {

using engine::TMosaicProject;

namespace {

QString f42(double v) {
    return QString::asprintf("%4.2f", v);
}

QString truncText(double v) {
    return QString::number(static_cast<qint64>(std::trunc(v)));
}

} // namespace

QString unitText(int unitIndex) {
    switch (unitIndex) {
    case engine::kUnitInch:
        return QStringLiteral("inch");
    case engine::kUnitMm:
        return QStringLiteral("mm");
    default:
        return QStringLiteral("pixel");
    }
}

int unitIndexOf(const QString& text) {
    for (int i : {engine::kUnitInch, engine::kUnitMm, engine::kUnitPixel})
        if (text.compare(unitText(i), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

QStringList sizeSummaryLines(const TMosaicProject& project) {
    const auto& cfg = project.cfg;
    const QString U = project.SizeUnitStr.str();
    return {
        QStringLiteral("Tile Size ") + f42(cfg.CellWdf) + QStringLiteral(" x ") + f42(cfg.CellHtf) +
            U,
        QStringLiteral("Gap Size ") + f42(cfg.CellgapwdF) + QStringLiteral(" x ") +
            f42(cfg.CellgaphtF) + U,
        QStringLiteral("Tile Count ") + QString::number(project.GetProjectCellCount()),
        QStringLiteral("Mosaic Size ") + f42(cfg.FullWidthF) + QStringLiteral(" x ") +
            f42(cfg.FullHeightF) + U,
        QStringLiteral("-------"),
        QStringLiteral("Full Image Size ") + truncText(cfg.FullWidthPX) + QStringLiteral(" x ") +
            truncText(cfg.FullHeightpx) + QStringLiteral("Pixels"),
        QStringLiteral(
            "Max Pixel Size is limited to 8192; // According DirectX 10 specification. "),
    };
}

SizeTexts NPA_SizeUpdate_KRV(TMosaicProject& project, const WizardSettings& s, Single screenScale) {
    auto& cfg = project.cfg;
    cfg.CellWdPx = s.tileWidthPx;
    cfg.CellHtPx = s.tileHeightPx;
    cfg.CellWdf = s.tileWidthPx;
    cfg.CellHtf = s.tileHeightPx;
    cfg.CellgapwdF = s.horizontalGap;
    cfg.CellgaphtF = s.verticalGap;
    cfg.ProjectPatternType = engine::kPatternGrid;
    cfg.Hcc = static_cast<std::int32_t>(std::trunc(s.horizontalTileCount));
    cfg.Vcc = static_cast<std::int32_t>(std::trunc(s.verticalTileCount));
    cfg.SrcColorEnhance = s.enhance;
    const auto [fw, fh] = project.GetProjectSize();
    cfg.FullWidthF = fw;
    cfg.FullHeightF = fh;
    cfg.CanvasUnit = s.unitIndex;
    cfg.CanvasPPI = s.ppi;
    project.SizeUnitStr.set(unitText(s.unitIndex).left(10));
    cfg.PreviewBMPsize = 8000;
    cfg.CellPlanBMPsizeWD = static_cast<std::int32_t>(std::trunc(s.cellPreviewWidth * screenScale));
    cfg.CellPlanBMPsizeHT =
        static_cast<std::int32_t>(std::trunc(s.cellPreviewHeight * screenScale));
    project.MainSize_Update();
    SizeTexts texts;
    // A print's size in its own unit; the pixel count is in the summary lines.
    texts.mosaicSize =
        s.unitIndex == engine::kUnitPixel
            ? QStringLiteral("Mosaic Size ") + truncText(cfg.WidthPx) + QStringLiteral(" x ") +
                  truncText(cfg.HeightPx) + unitText(s.unitIndex)
            : QStringLiteral("Mosaic Size ") + QString::number(cfg.FullWidthF, 'f', 2) +
                  QStringLiteral(" x ") + QString::number(cfg.FullHeightF, 'f', 2) +
                  unitText(s.unitIndex);
    texts.summary = sizeSummaryLines(project);
    project.SizeChanged = 1;
    return texts;
}

void NPA_ReadOptions(const WizardSettings& s, engine::TSearchOpts& o) {
    o.SearchScanline = s.searchScanline;
    o.Dither = s.dither;
    o.DitherLevel = static_cast<Single>(s.ditherLevel / 100.0);
    o.RGBMatch = s.rgbMatch;
    o.WeightL = static_cast<Single>(s.weightL);
    o.WeightC = static_cast<Single>(s.weightC);
    o.RandomLevel = static_cast<std::int32_t>(std::trunc(s.randomLevel));
    o.UseAll = s.useAll;
    o.RepeatMinOn = s.repeatMinOn;
    o.RepeatMin = static_cast<std::int32_t>(std::trunc(s.repeatMin));
    o.RepeatMaxOn = s.repeatMaxOn;
    o.RepeatMax = static_cast<std::int32_t>(std::trunc(s.repeatMax));
    o.RepeatRadiusOn = s.repeatRadiusOn;
    o.RepeatRadius = static_cast<std::int32_t>(std::trunc(s.repeatRadius));
    o.BgMain = s.bgMain;
    o.GroutColor = s.groutColor;
    o.AlphaBlend = s.alphaBlendOn ? s.alphaBlend : 0.0;
    o.ColorAdjust = s.colorAdjustOn ? s.colorAdjust : 0.0;
    engine::setEmptyCellFill(o, s.emptyCells);
}

QString emptyCellsWarning(const engine::MosaicContext& ctx) {
    const engine::TMosaicProject& p = *ctx.mproject;
    const int empty = p.EmptyCellCount();
    if (empty <= 0) return {};
    const int cells = p.GetProjectCellCount();
    const int tiles = std::max(0, ctx.ProjectTileLib->Count);
    const engine::TSearchOpts& o = ctx.SearchOpts;
    QString why;
    if (o.RepeatMaxOn)
        why = QStringLiteral(" The library's %1 %2 may each be used at most %3 %4 (\"Limit Max "
                             "tile count\"); raise that limit, switch it off, or add photos to "
                             "the library.")
                  .arg(tiles)
                  .arg(tiles == 1 ? QStringLiteral("tile") : QStringLiteral("tiles"))
                  .arg(o.RepeatMax)
                  .arg(o.RepeatMax == 1 ? QStringLiteral("time") : QStringLiteral("times"));
    else
        why = QStringLiteral(" Switch off the repeat limits or add photos to the library.");
    return QStringLiteral("%1 of %2 cells were left without a tile.").arg(empty).arg(cells) + why;
}

// ---------------------------------------------------------------------------------------

bool NewProjectPipeline::NPA_LoadMainImage(const QString& path) {
    if (!workflow::NPA_LoadMainImage(m_view, path)) return false;
    NPA_AutoCrop();
    return true;
}

bool NewProjectPipeline::NPA_LoadMainImageStream(const QByteArray& data) {
    if (!workflow::NPA_LoadMainImageStream(m_view, data)) return false;
    NPA_AutoCrop();
    return true;
}

void NewProjectPipeline::NPA_AutoCrop() {
    // Without a picture there is no average colour to take; the grout colour stays.
    if (m_view.mi_Zoom.isNull()) return;
    const auto& cfg = m_ctx.mproject->cfg;
    const TAlphaColor c = workflow::NPA_AutoCrop(m_view, cfg.WidthPx, cfg.HeightPx);
    // colorpicker1Change copies the colour into the options at once.
    m_settings.groutColor = c;
    m_ctx.SearchOpts.GroutColor = c;
}

void NewProjectPipeline::NPA_SizeUpdate_KRV() {
    m_sizeTexts = workflow::NPA_SizeUpdate_KRV(*m_ctx.mproject, settingsInUse(), m_ctx.ScreenScale);
}

void NewProjectPipeline::NPA_ReadOptions() {
    workflow::NPA_ReadOptions(settingsInUse(), m_ctx.SearchOpts);
}

NewProjectPipeline::SettingsOfRun::SettingsOfRun(NewProjectPipeline& p)
    : m_p(p), m_outer(!p.m_runSettings) {
    if (m_outer) p.m_runSettings = p.m_settings;
}

NewProjectPipeline::SettingsOfRun::~SettingsOfRun() {
    if (m_outer) m_p.m_runSettings.reset();
}

void NewProjectPipeline::NPA_Preview(int mode, QImage* cellPreview, QImage* mainView,
                                     imaging::Progress* progress) {
    const SettingsOfRun run(*this);
    m_timeCost1.clear();
    m_stopwatch.restart();
    boundLog();
    QElapsedTimer phase;
    phase.start();
    NPA_SizeUpdate_KRV();
    m_log << QStringLiteral("NPA_SizeUpdate_KRV");
    // Each step below is a chance to repaint and to stop ("Cancel").
    imaging::Progress& steps = imaging::progressOrNone(progress);
    steps.processEvents();
    m_ctx.mproject->Cell_Reset();
    // The cells are laid out again without tiles: what was rendered is gone from them, so
    // a save or a tool must not take them for the mosaic still on screen.
    m_ctx.mproject->Rendered = 0;
    steps.processEvents();
    m_log << QStringLiteral("NPA_Cell_Reset");
    m_times.layoutMs += phase.restart();
    m_timeCost1 = QStringLiteral("Cell") + QString::number(m_stopwatch.restart());
    MakeFullSize(m_view, m_ctx, &m_log, m_drawFromStored);
    m_log << QStringLiteral("MakeFullSize");
    steps.processEvents();
    const engine::MainImageSource source = engine::samplingSource(m_ctx);
    m_ctx.mproject->Cell_ReadColorFromMI_2017(source, m_ctx.MainImageScale, &steps);
    m_ctx.mproject->AddonCell_ReadColorFromMI_2017(source, m_ctx.MainImageScale);
    steps.processEvents();
    m_log << QStringLiteral("NPA_ReadColor2 done");
    m_times.samplingMs += phase.restart();
    m_timeCost1 += QStringLiteral(" ReadC2-") + QString::number(m_stopwatch.restart());
    const auto& cfg = m_ctx.mproject->cfg;
    if (mode == 0 && cellPreview)
        engine::RenderView(m_ctx, m_cellPreviewMode, *cellPreview, Single(cfg.CellPlanScale),
                           progress);
    else if (mode == 1 && mainView)
        engine::RenderView(m_ctx, m_cellPreviewMode, *mainView, Single(cfg.PreviewScale), progress);
    m_times.renderMs += phase.restart();
    m_log << QStringLiteral("NPA_Drawed");
    m_timeCost1 += QStringLiteral("  Draw") + QString::number(m_stopwatch.elapsed());
    m_ctx.mproject->SizeChanged = 0;
}

namespace {

// The main image as a project folder stores it (JPEG) and as opening that folder reads it
// back, so the drawing made now equals the one an opened project makes.
// Takes the cut itself, so that it is gone before its decoded copy is made.
std::pair<QByteArray, QImage> storedForm(QImage crop) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(kProjectJpegQuality);
    if (!writer.write(crop))
        throw WorkflowError(
            QStringLiteral("cannot encode the main image: %1").arg(writer.errorString()));
    buffer.close();
    crop = QImage();
    QImage stored = QImage::fromData(bytes, "jpg");
    if (stored.isNull()) throw WorkflowError(QStringLiteral("cannot decode the main image"));
    return {std::move(bytes), imaging::toWorkingFormat(std::move(stored))};
}

} // namespace

void NewProjectPipeline::boundLog() {
    // A few runs' worth is all a diagnosis needs; a long sitting of previews would
    // otherwise grow it without end.
    constexpr qsizetype kKeep = 200;
    if (m_log.size() > kKeep) m_log.erase(m_log.begin(), m_log.end() - kKeep);
}

void NewProjectPipeline::NPA_Render(imaging::Progress* progress) {
    const SettingsOfRun run(*this);
    m_stopwatch.restart();
    boundLog();
    QElapsedTimer phase;
    phase.start();
    NPA_ReadOptions();
    m_ctx.ProjectTileLib->ZeroUsecount();
    m_ctx.mproject->cell_ClearTileID();
    // Rendered again only when the search has filled the cells (a failed one leaves none).
    m_ctx.mproject->Rendered = 0;
    // Right after the preview the cut and the sampled colours are those just made from the
    // same picture, crop and sizes; sampling again would give the same colours.
    if (!std::exchange(m_sampledFresh, false)) {
        MakeFullSize(m_view, m_ctx, &m_log, m_drawFromStored);
        m_ctx.mproject->Cell_ReadColorFromMI_2017(engine::samplingSource(m_ctx),
                                                  m_ctx.MainImageScale);
    }
    m_times.samplingMs += phase.restart();
    m_timeCost2 += QStringLiteral("ReadColor") + QString::number(m_stopwatch.restart());
    // The search reads only the cell colours, so the stored form of the main image is
    // made beside it on another core.
    // It takes the cut over (the search does not need it) so that only one copy is held.
    if (m_drawFromStored && !m_ctx.MainImageCrop.isNull())
        m_storedJob = std::async(std::launch::async, storedForm, std::move(m_ctx.MainImageCrop));
    try {
        engine::Search_withoptions(m_ctx, progress);
    } catch (...) {
        // The project keeps a main image: the stored form, which a later drawing would use.
        if (m_storedJob.valid()) {
            try {
                m_ctx.MainImageCrop = m_storedJob.get().second;
            } catch (...) {
            }
        }
        throw;
    }
    m_ctx.mproject->Rendered = 1;
    m_times.searchMs += phase.restart();
    m_timeCost2 += QStringLiteral("  Render") + QString::number(m_stopwatch.elapsed());
}

std::function<void()> NewProjectPipeline::viewDrawing(QImage& mainView,
                                                     imaging::Progress* progress, int viewMode) {
    return [this, &mainView, progress, viewMode] {
        engine::RenderView(m_ctx, viewMode, mainView, Single(m_ctx.mproject->cfg.PreviewScale),
                           progress);
    };
}

void NewProjectPipeline::renderThenDraw(const std::function<void()>& draw,
                                        imaging::Progress* progress) {
    NPA_SizeUpdate_KRV();
    NPA_Render(progress);
    auto& project = *m_ctx.mproject;
    project.cfg.PreviewBMPsize = 8000;
    project.MainSize_Update();
    imaging::progressOrNone(progress).processEvents(); // searched; the drawing comes next
    QElapsedTimer phase;
    phase.start();
    m_storedMainImage.clear();
    if (m_storedJob.valid()) {
        auto [bytes, stored] = m_storedJob.get();
        m_storedMainImage = std::move(bytes);
        m_ctx.MainImageCrop = std::move(stored);
    }
    draw();
    m_times.renderMs += phase.elapsed();
}

void NewProjectPipeline::createMosaic(QImage& mainView, imaging::Progress* progress, int viewMode) {
    createMosaicDrawnBy(
        viewDrawing(mainView, progress, viewMode),
        progress);
}

void NewProjectPipeline::createMosaicDrawnBy(const std::function<void()>& draw,
                                             imaging::Progress* progress) {
    const SettingsOfRun run(*this);
    m_timeCost2.clear();
    m_stopwatch.restart();
    auto& lib = *m_ctx.ProjectTileLib;
    for (int i = 0; i < std::clamp(lib.Count, 0, tilelib::kTileSlots); ++i)
        lib.ItemEnable[i] = 1;
    if (m_ctx.mproject->SizeChanged) {
        NPA_Preview(3, nullptr, nullptr, progress);
        m_sampledFresh = true;
    }
    renderThenDraw(draw, progress);
    m_timeCost2 += QStringLiteral("  Draw") + QString::number(m_stopwatch.elapsed());
}

} // namespace vantorel::workflow
