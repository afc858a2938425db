/*
 * Counts how often each library tile sits in the mosaic's cells, and turns those counts into list
 * texts, paged list images, a spreadsheet and comma-separated text. It also writes the list's
 * check marks back to the library and can search and render the project again. The clamped count
 * helpers bound every loop to the array sizes, so out-of-range configuration values never index
 * past Cells, AddonTiles or the tile slots. countTiles counts every tile in one sweep over the
 * cells. TileCount_Refresh includes add-on cells, while the images and exports count grid cells
 * only.
 */
#include "outputs/tile_statistics.h"

#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/image_func.h"
#include "imaging/mosaic_pattern.h"
#include "imaging/save_file.h"
#include "outputs/output_text.h"
#include "workflow/project_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>
#include <xlsxwriter.h>

namespace vantorel::outputs {

namespace {

// A negative Count gives 0 and an oversized one gives kTileSlots. Every per-tile loop and vector
// size in this file relies on this bound.
int libCount(const tilelib::TTilelib& lib) {
    return std::clamp(lib.Count, 0, tilelib::kTileSlots);
}
// Clamped to kGridSide so that Cells[y] stays inside the array even when cfg.Vcc is out of range.
int gridRows(const engine::TMosaicProject& p) {
    return std::clamp(p.cfg.Vcc, 0, engine::kGridSide);
}
// Same bound for the x index into Cells.
int gridColumns(const engine::TMosaicProject& p) {
    return std::clamp(p.cfg.Hcc, 0, engine::kGridSide);
}
// Clamped to kAddonCells so that AddonTiles[i] stays in range.
int addonCount(const engine::TMosaicProject& p) {
    return std::clamp(p.cfg.AddonTilesCount, 0, engine::kAddonCells);
}

// Grid and add-on counts of every tile in one sweep over the cells.
std::vector<std::int32_t> countTiles(const engine::TMosaicProject& p, int tiles, bool withAddons) {
    // A negative tiles gives an empty vector. Cells whose TileID is negative or not below tiles
    // are skipped by add, so they appear in no count.
    std::vector<std::int32_t> counts(std::size_t(std::max(0, tiles)), 0);
    const auto add = [&](const engine::TCell& cell) {
        if (cell.TileID >= 0 && cell.TileID < tiles) ++counts[std::size_t(cell.TileID)];
    };
    for (int y = 0; y < gridRows(p); ++y)
        for (int x = 0; x < gridColumns(p); ++x)
            add(p.Cells[y][x]);
    // The list images and the exports pass false here, so add-on cells count only in
    // TileCount_Refresh.
    if (withAddons)
        for (int i = 0; i < addonCount(p); ++i)
            add(p.AddonTiles[i]);
    return counts;
}

} // namespace

// This and gridTileUseCount scan the whole grid on every call. Counting every tile this way costs
// tiles times cells, while countTiles does all tiles in one pass.
std::int32_t tileUseCount(const engine::TMosaicProject& project, int t) {
    std::int32_t n = gridTileUseCount(project, t);
    for (int i = 0; i < addonCount(project); ++i)
        if (project.AddonTiles[i].TileID == t) ++n;
    return n;
}

std::int32_t gridTileUseCount(const engine::TMosaicProject& project, int t) {
    std::int32_t n = 0;
    for (int y = 0; y < gridRows(project); ++y)
        for (int x = 0; x < gridColumns(project); ++x)
            if (project.Cells[y][x].TileID == t) ++n;
    return n;
}

// The counts include add-on cells. Each entry pairs a tile ID with its count before any sorting.
std::vector<TCountID> TileCount_Refresh(const engine::MosaicContext& ctx, bool byCount) {
    const int n = libCount(*ctx.ProjectTileLib);
    const auto counts = countTiles(*ctx.mproject, n, true);
    std::vector<TCountID> ids(static_cast<std::size_t>(n));
    for (int t = 0; t < n; ++t)
        ids[std::size_t(t)] = {t, counts[std::size_t(t)]};
    // Strict < means equal counts are never swapped with each other directly. For example, IDs A,
    // B, C with counts 3, 5, 5 become B, A, C and then B, C, A, so B stays before C. The sort uses
    // n squared comparisons.
    if (byCount) {
        // This exchange sort fixes the order of equal counts the users know from the list.
        for (std::size_t i = 0; i < ids.size(); ++i)
            for (std::size_t j = i; j < ids.size(); ++j)
                if (ids[i].Count < ids[j].Count) std::swap(ids[i], ids[j]);
    }
    return ids;
}

// The file name is appended outside asprintf, so a '%' in a name is never read as a format
// directive.
QString tileCountRowText(const TCountID& entry, const QString& fileName) {
    return QString::asprintf("ID:%4d   Count:%6d   <File:", entry.ID, entry.Count) + fileName +
           QLatin1Char('>');
}

QString tileCountImageText(int id, int count, const QString& fileName) {
    return QStringLiteral("ID:%1 Count%2 File:").arg(id).arg(count) + fileName;
}

QString tileFileName(const tilelib::TTilelib& lib, int t) {
    return QFileInfo(lib.GetFullName(t)).fileName();
}

// QImageReader is used so that its errorString can say why the read failed.
QImage loadTileImage(const tilelib::TTilelib& lib, int t) {
    const QString path = lib.GetFullName(t);
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        throw OutputError(QStringLiteral("cannot read the tile image \"%1\": %2")
                              .arg(path, reader.errorString()));
    return image;
}

QImage tileThumbnail(const tilelib::TTilelib& lib, int t, int side) {
    QImage thumb;
    imaging::Bitmap_FitCentered(loadTileImage(lib, t), thumb, side, side, 0xFFFFFFFFu);
    return thumb;
}

QString tileCountImagePath(const QString& folder, const QString& name, int a) {
    return QDir(folder).filePath(name + QString::number(a) + QStringLiteral(".jpg"));
}

// An unreadable tile throws from inside the loop below, and any images already written stay on
// disk.
QStringList saveTileCountImages(const engine::MosaicContext& ctx, const QString& folder,
                                const QString& name, imaging::Progress* progress) {
    const auto& lib = *ctx.ProjectTileLib;
    const int n = libCount(lib);
    QStringList written;
    if (n == 0) return written;
    imaging::Progress& bar = imaging::progressOrNone(progress);
    const auto counts = countTiles(*ctx.mproject, n, false);
    // One bitmap as tall as the whole list, reused for every image of 50 rows.
    QImage bitmap(512, 32 * n, QImage::Format_ARGB32);
    // A null image here means the allocation failed, for example for a very large library. This
    // reports it instead of painting into nothing.
    if (bitmap.isNull())
        throw OutputError(
            QStringLiteral("not enough memory for a 512 x %1 list image").arg(32 * n));
    bitmap.fill(Qt::white);
    // Rounds up, so 120 tiles give three images (50, 50 and 20 rows) and 50 tiles give one.
    const int images = (n + 49) / 50;
    for (int a = 0; a < images; ++a) {
        {
            // The painter lives in its own block so that painting ends before the bitmap is saved
            // and refilled.
            QPainter canvas(&bitmap);
            canvas.setPen(Qt::black);
            for (int i = 0; i < 50; ++i) {
                const int t = 50 * a + i;
                if (t >= n) break;
                // The 32-pixel thumbnail sits at the left of its 32-pixel row, and the text starts
                // at x 64.
                canvas.drawImage(QPoint(0, 32 * i), tileThumbnail(lib, t));
                canvas.drawText(
                    QRectF(64, 32 * i, 512 - 128, 32),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    tileCountImageText(t, counts[std::size_t(t)], tileFileName(lib, t)));
            }
        }
        const QString path = tileCountImagePath(folder, name, a);
        try {
            // Any exception from the save becomes an OutputError, so callers only need to handle
            // one error type.
            workflow::savePictureFile(bitmap, path);
        } catch (const std::exception& e) {
            throw OutputError(QString::fromStdString(e.what()));
        }
        written << path;
        // Whitening after each save keeps a short last page (for example 20 rows) from showing the
        // previous page's rows below its own.
        bitmap.fill(Qt::white);
        // With three images the bar goes to 33, 66 and then 100.
        bar.setProgress((a + 1) * 100 / images);
        bar.processEvents();
    }
    bar.setProgress(0);
    return written;
}

std::vector<TileCountRow> tileCountExportRows(const engine::MosaicContext& ctx) {
    const auto& lib = *ctx.ProjectTileLib;
    const int n = libCount(lib);
    const auto counts = countTiles(*ctx.mproject, n, false);
    std::vector<TileCountRow> rows;
    rows.reserve(std::size_t(n));
    for (int t = 0; t < n; ++t)
        rows.push_back({t, counts[std::size_t(t)], QDir::toNativeSeparators(lib.GetFullName(t))});
    return rows;
}

namespace {

void replaceFile(const QString& part, const QString& path) {
    // renameOver returns an empty string on success and otherwise the reason. On failure the part
    // file is removed so nothing is left beside path.
    if (const QString why = imaging::renameOver(part, path); !why.isEmpty()) {
        QFile::remove(part);
        throw OutputError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
    }
}

} // namespace

void writeTileCountXlsx(const engine::MosaicContext& ctx, const QString& path) {
    const auto rows = tileCountExportRows(ctx);
    // Checking the folder first gives a plain message before the probe and the workbook are tried.
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw OutputError(
            QStringLiteral("cannot write \"%1\": the folder does not exist").arg(path));
    const QString part = path + QStringLiteral(".part");
    // The library reports a file it cannot create on standard error, in its own words, and
    // only when the workbook is closed: find out first, and say it once, plainly.
    {
        QFile probe(part);
        if (!probe.open(QIODevice::WriteOnly))
            throw OutputError(
                QStringLiteral("cannot write \"%1\": %2").arg(path, probe.errorString()));
        probe.close();
        // The probe file is deleted again, so the workbook starts from an absent file.
        probe.remove();
    }
    // The C library opens the file by a local 8-bit name, which encodeName produces.
    const QByteArray partName = QFile::encodeName(part);
    lxw_workbook* workbook = workbook_new(partName.constData());
    if (!workbook) throw OutputError(QStringLiteral("cannot create the workbook \"%1\"").arg(path));
    lxw_doc_properties properties{};
    // The properties field is a non-const char pointer, so the constant title needs a cast.
    properties.title = const_cast<char*>(kWorkbookTitle);
    workbook_set_properties(workbook, &properties);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);
    // Columns A and B are 10 wide and column C, the path, is 80 wide.
    worksheet_set_column(sheet, 0, 1, 10, nullptr);
    worksheet_set_column(sheet, 2, 2, 80, nullptr);
    worksheet_write_string(sheet, 0, 0, "Tile ID", bold);
    worksheet_write_string(sheet, 0, 1, "Count", bold);
    worksheet_write_string(sheet, 0, 2, "File Name", bold);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row 0 holds the bold header, so tile i goes in row i + 1.
        const auto r = lxw_row_t(i + 1);
        worksheet_write_number(sheet, r, 0, rows[i].id, nullptr);
        worksheet_write_number(sheet, r, 1, rows[i].count, nullptr);
        // The library takes UTF-8 text. The temporary QByteArray lives until the end of this
        // statement, which covers the call.
        worksheet_write_string(sheet, r, 2, rows[i].path.toUtf8().constData(), nullptr);
    }
    // workbook_close writes the file and frees the workbook whether it succeeds or not, so the
    // workbook is not touched after this.
    const lxw_error status = workbook_close(workbook);
    if (status != LXW_NO_ERROR) {
        QFile::remove(part);
        throw OutputError(QStringLiteral("cannot write \"%1\": %2")
                              .arg(path, QString::fromUtf8(lxw_strerror(status))));
    }
    replaceFile(part, path);
}

QByteArray tileCountCsv(const engine::MosaicContext& ctx) {
    // A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are
    // doubled. For example, a"b,c becomes "a""b,c".
    const auto field = [](const QString& text) {
        if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
            !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
            return text;
        QString quoted = text;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return QLatin1Char('"') + quoted + QLatin1Char('"');
    };
    QString out = QStringLiteral("Tile ID,Count,File Name\r\n");
    for (const auto& row : tileCountExportRows(ctx))
        out += QString::number(row.id) + QLatin1Char(',') + QString::number(row.count) +
               QLatin1Char(',') + field(row.path) + QStringLiteral("\r\n");
    return out.toUtf8();
}

void writeTileCountCsv(const engine::MosaicContext& ctx, const QString& path) {
    writeFileAtomically(path, tileCountCsv(ctx));
}

void applyItemEnable(engine::MosaicContext& ctx, const std::vector<TCountID>& order,
                     const std::vector<bool>& checked) {
    auto& lib = *ctx.ProjectTileLib;
    // Stops at the shorter of the two lists and ignores IDs outside the library, so a stale order
    // list cannot write past ItemEnable.
    for (std::size_t i = 0; i < order.size() && i < checked.size(); ++i)
        if (order[i].ID >= 0 && order[i].ID < libCount(lib))
            lib.ItemEnable[order[i].ID] = checked[i] ? 1 : 0;
}

void renderProjectAgain(engine::MosaicContext& ctx, QImage& mainView, imaging::Progress* progress) {
    auto& project = *ctx.mproject;
    const auto& cfg = project.cfg;
    const engine::MainImageSource source = engine::samplingSource(ctx);
    // The !(x > 0) form also rejects NaN scales and sizes.
    if (source.isNull() || !(ctx.MainImageScale > 0))
        throw OutputError(QStringLiteral("the project has no main image to search on"));
    if (!(cfg.PreviewScale > 0) || !(cfg.FullWidthF > 0) || !(cfg.FullHeightF > 0))
        throw OutputError(QStringLiteral("the project has no cell layout"));
    // Usage counts and tile IDs are cleared before sampling and searching, so the search starts
    // from an empty mosaic.
    ctx.ProjectTileLib->ZeroUsecount();
    project.cell_ClearTileID();
    // Dithering changed the sampled colours of the last search: sample them afresh.
    project.Cell_ReadColorFromMI_2017(source, ctx.MainImageScale);
    // Only the ring pattern has add-on cells that need their colours sampled.
    if (cfg.ProjectPatternType == engine::kPatternRings)
        project.AddonCell_ReadColorFromMI_2017(source, ctx.MainImageScale);
    // The options are copied here and put back on both the throwing and the normal path.
    const engine::TSearchOpts options = ctx.SearchOpts;
    try {
        engine::Search_withoptions(ctx, progress);
    } catch (...) {
        ctx.SearchOpts = options;
        throw;
    }
    ctx.SearchOpts = options;
    // The project is marked rendered before the final view is drawn from it.
    project.Rendered = 1;
    engine::RenderView(ctx, engine::kViewFinal, mainView, engine::Single(cfg.PreviewScale),
                       progress);
}

} // namespace vantorel::outputs
