/*
 * Reads and writes Mosaic.Prj, which is a flat copy of the project's records. The file holds the
 * configuration, pattern and search-option records, then the grid cells row by row for rows
 * 0..Vcc, then the ring cells. Both directions take the file's length from the counts in the
 * configuration record. Saving copies the records straight out of memory and writes them through a
 * QSaveFile, which replaces the file only when committed. Loading reads the whole file, lets
 * CheckProjectBytes refuse it before any member changes, and then copies the bytes back in the
 * order they were written.
 */
#include "engine/project_model.h"

#include "imaging/save_file.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace vantorel::engine {

namespace {

// 3440 = 536 for the configuration + 72 for the options + 2832 for the pattern record; the
// static_assert stops the build if any record's size changes, so files already written keep their
// layout.
constexpr qsizetype kHeaderBytes = sizeof(TprojectCFG) + sizeof(TpatternCfg) + sizeof(TSearchOpts);
static_assert(kHeaderBytes == 3440);

// Empty when the counts fit the arrays; otherwise what is wrong, for the error message.
QString countProblem(const TprojectCFG& c) {
    // Negative counts are refused first, so neededBytes and the loops below never multiply or
    // index with them.
    if (c.Vcc < 0 || c.Hcc < 0 || c.AddonTilesCount < 0)
        return QStringLiteral("negative cell count (rows %1, columns %2, ring cells %3)")
            .arg(c.Vcc)
            .arg(c.Hcc)
            .arg(c.AddonTilesCount);
    // Rows 0..Vcc are stored, so Vcc = 200 means 201 rows, all of kGridSide; columns are 0..Hcc-1
    // and may use all 201 entries.
    if (c.Vcc > kMaxCells)
        return QStringLiteral("%1 rows, at most %2 are supported").arg(c.Vcc).arg(kMaxCells);
    if (c.Hcc > kGridSide)
        return QStringLiteral("%1 columns, at most %2 are supported").arg(c.Hcc).arg(kGridSide);
    // Every ring is walked when cells are counted or laid out, even an empty one.
    if (c.CircleCount < 0 || c.CircleCount > kAddonCells)
        return QStringLiteral("%1 rings, at most %2 are supported").arg(c.CircleCount).arg(kAddonCells);
    // 10001 is the AddonTiles capacity; a larger count would read or write past that array.
    if (c.AddonTilesCount > kAddonCells)
        return QStringLiteral("%1 ring cells, at most %2 are supported")
            .arg(c.AddonTilesCount)
            .arg(kAddonCells);
    return {};
}

bool finite(double v) {
    return std::isfinite(v);
}

bool finiteRect(const imaging::TRectF& r) {
    return finite(r.Left) && finite(r.Top) && finite(r.Right) && finite(r.Bottom);
}

// Empty when every number of the configuration is finite and, for drawing, the sizes the
// picture is built from are positive.
QString configProblem(const TprojectCFG& c, bool forDrawing) {
    // Every double of the configuration is listed, so a NaN or infinity anywhere names its field
    // and value in the message.
    const std::pair<const char*, double> all[] = {
        {"Rstart", c.Rstart},           {"Rinc", c.Rinc},
        {"CellSpace", c.CellSpace},     {"RotateStart", c.RotateStart},
        {"RotateStep", c.RotateStep},   {"SrcColorEnhance", c.SrcColorEnhance},
        {"CellWdf", c.CellWdf},         {"CellHtf", c.CellHtf},
        {"CellgapwdF", c.CellgapwdF},   {"CellgaphtF", c.CellgaphtF},
        {"MaxCellgapwd", c.MaxCellgapwd}, {"MaxCellgapht", c.MaxCellgapht},
        {"FullWidthF", c.FullWidthF},   {"FullHeightF", c.FullHeightF},
        {"CanvasPPI", c.CanvasPPI},     {"CellWdPx", c.CellWdPx},
        {"CellHtPx", c.CellHtPx},       {"CellgapwdPX", c.CellgapwdPX},
        {"cellgapHtpx", c.cellgapHtpx}, {"FullWidthPX", c.FullWidthPX},
        {"FullHeightpx", c.FullHeightpx}, {"PreviewScale", c.PreviewScale},
        {"CellPlanScale", c.CellPlanScale}, {"WidthPx", c.WidthPx},
        {"HeightPx", c.HeightPx},       {"CanvasScale", c.CanvasScale},
    };
    for (const auto& [name, v] : all)
        if (!finite(v)) return QStringLiteral("%1 is %2").arg(QLatin1String(name)).arg(v);
    // Positive sizes matter only when the project is about to be drawn; a plain load accepts
    // zeros.
    if (!forDrawing) return {};
    const std::pair<const char*, double> positive[] = {
        {"cell width", c.CellWdf},          {"cell height", c.CellHtf},
        {"cell width in pixels", c.CellWdPx}, {"cell height in pixels", c.CellHtPx},
        {"mosaic width", c.FullWidthF},     {"mosaic height", c.FullHeightF},
        {"preview width", c.WidthPx},       {"preview height", c.HeightPx},
        {"preview scale", c.PreviewScale},
    };
    for (const auto& [name, v] : positive)
        if (!(v > 0)) return QStringLiteral("the %1 is %2").arg(QLatin1String(name)).arg(v);
    return {};
}

QString optsProblem(const TSearchOpts& o) {
    if (!finite(o.WeightL) || !finite(o.WeightC) || !finite(o.DitherLevel) ||
        !finite(o.AlphaBlend) || !finite(o.ColorAdjust))
        return QStringLiteral("a search or drawing option is not a finite number");
    return {};
}

// Empty when the cell can be used; tileCount < 0 leaves its tile id unchecked above.
QString cellProblem(const TCell& c, int tileCount) {
    // -1 is an empty cell; below -1 is always refused. The upper bound is checked only with a
    // known library size: with 500 tiles, TileID 500 is refused.
    if (c.TileID < -1 || (tileCount >= 0 && c.TileID >= tileCount))
        return tileCount >= 0
                   ? QStringLiteral("it holds tile %1, and the library has %2 tiles")
                         .arg(c.TileID)
                         .arg(tileCount)
                   : QStringLiteral("it holds tile %1").arg(c.TileID);
    // A count outside 0..11 is refused before the loop below indexes pt with it.
    if (c.CellPolyReal.Count < 0 || c.CellPolyReal.Count > 11)
        return QStringLiteral("its outline has %1 points").arg(c.CellPolyReal.Count);
    bool ok = finiteRect(c.CellRectReal) && finiteRect(c.CellRect) &&
              finite(c.CellCenterReal.X) && finite(c.CellCenterReal.Y) && finite(c.Rotate) &&
              tilelib::IsFiniteColorInfo(c.ICinfo);
    // Only the points in use are checked; the rest of pt is ignored.
    for (int k = 0; ok && k < c.CellPolyReal.Count; ++k)
        ok = finite(c.CellPolyReal.pt[k].X) && finite(c.CellPolyReal.pt[k].Y);
    return ok ? QString() : QStringLiteral("it holds numbers that are not finite");
}

qsizetype neededBytes(const TprojectCFG& c) {
    // With no columns there are no grid bytes, whatever Vcc is. Example: Vcc 10, Hcc 20 gives 220
    // cells, 586080 bytes, plus the header and the ring cells.
    const qsizetype gridCells = c.Hcc > 0 ? qsizetype(c.Vcc + 1) * c.Hcc : 0;
    return kHeaderBytes + (gridCells + c.AddonTilesCount) * qsizetype(sizeof(TCell));
}

} // namespace

QByteArray TMosaicProject::SaveProjectBytes(const TSearchOpts& opts) const {
    // Counts are checked so the copies below never run past Cells or AddonTiles.
    const QString problem = countProblem(cfg);
    if (!problem.isEmpty())
        throw ProjectFileError(
            QStringLiteral("Cannot save the project: %1.").arg(problem).toStdString());
    const int rows = cfg.Vcc + 1;
    const int columns = cfg.Hcc;
    // Uses the same rule as neededBytes, so a saved file has exactly the length loading expects.
    const qsizetype gridBytes = qsizetype(columns == 0 ? 0 : rows) * columns * sizeof(TCell);
    const qsizetype total =
        kHeaderBytes + gridBytes + qsizetype(cfg.AddonTilesCount) * sizeof(TCell);
    QByteArray out;
    out.reserve(total);
    out.append(reinterpret_cast<const char*>(&cfg), sizeof cfg);
    out.append(reinterpret_cast<const char*>(&patterncfg), sizeof patterncfg);
    out.append(reinterpret_cast<const char*>(&opts), sizeof opts);
    // Each row is copied separately because a row of Cells has 201 entries and only the first Hcc
    // are stored.
    if (columns > 0)
        for (int row = 0; row < rows; ++row)
            out.append(reinterpret_cast<const char*>(Cells[row]),
                       qsizetype(columns) * qsizetype(sizeof(TCell)));
    out.append(reinterpret_cast<const char*>(AddonTiles),
               qsizetype(cfg.AddonTilesCount) * qsizetype(sizeof(TCell)));
    return out;
}

void TMosaicProject::SaveProject(const TSearchOpts& opts) const {
    const QByteArray bytes = SaveProjectBytes(opts);
    const QString path = QDir(cfg.RootPath.str()).filePath(QStringLiteral("Mosaic.Prj"));
    QSaveFile file(path);
    // A failed open or a short write reports the file's error; otherwise the text from
    // commitSaveFile, which is empty when the save succeeded.
    const QString why = !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()
                            ? file.errorString()
                            : imaging::commitSaveFile(file);
    if (!why.isEmpty())
        throw ProjectFileError(QStringLiteral("Cannot write the project file \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), why)
                                   .toStdString());
}

void CheckProjectBytes(std::span<const char> bytes, const QString& shown, int tileCount) {
    const auto damaged = [&](const QString& why) {
        return ProjectFileError(QStringLiteral("The project file \"%1\" is damaged: %2.")
                                    .arg(QDir::toNativeSeparators(shown), why)
                                    .toStdString());
    };
    const qsizetype size = qsizetype(bytes.size());
    // The header must be there before the configuration record is copied out of it.
    if (size < kHeaderBytes)
        throw damaged(QStringLiteral("%1 bytes, too short for its %2-byte header")
                          .arg(size)
                          .arg(kHeaderBytes));
    TprojectCFG c;
    // Copied into a local because the bytes need not be aligned for TprojectCFG.
    std::memcpy(&c, bytes.data(), sizeof c);
    QString problem = countProblem(c);
    // The length is compared only once the counts are known to be sane.
    if (problem.isEmpty() && size < neededBytes(c))
        problem = QStringLiteral("%1 bytes, its cells need %2").arg(size).arg(neededBytes(c));
    // The checks stop at the first problem, so the message names just one.
    if (problem.isEmpty()) problem = configProblem(c, tileCount >= 0);
    if (problem.isEmpty()) {
        TpatternCfg pattern;
        std::memcpy(&pattern, bytes.data() + sizeof c, sizeof pattern);
        problem = imaging::PatternCfgProblem(pattern);
        if (!problem.isEmpty()) problem = QStringLiteral("its pattern: ") + problem;
    }
    if (problem.isEmpty()) {
        TSearchOpts opts;
        std::memcpy(&opts, bytes.data() + sizeof c + sizeof(TpatternCfg), sizeof opts);
        problem = optsProblem(opts);
    }
    // Everything before this line checks the header records; the cell records follow.
    if (!problem.isEmpty()) throw damaged(problem);

    // One record at a time: TCell is 2.6 kB and up to 50,000 of them are checked.
    const auto cells = (neededBytes(c) - kHeaderBytes) / qsizetype(sizeof(TCell));
    // Example: with Hcc 20, record i = 45 is reported as row 2, column 5. gridCells is 0 whenever
    // Hcc is 0, so the division below never sees a zero column count.
    const qsizetype gridCells = cells - c.AddonTilesCount;
    TCell cell;
    for (qsizetype i = 0; i < cells; ++i) {
        std::memcpy(&cell, bytes.data() + kHeaderBytes + i * qsizetype(sizeof(TCell)),
                    sizeof cell);
        problem = cellProblem(cell, tileCount);
        if (problem.isEmpty()) continue;
        const QString where =
            i < gridCells ? QStringLiteral("the cell in row %1, column %2")
                                .arg(i / c.Hcc)
                                .arg(i % c.Hcc)
                          : QStringLiteral("ring cell %1").arg(i - gridCells);
        throw damaged(where + QStringLiteral(" is refused: ") + problem);
    }
}

void TMosaicProject::LoadProject(const QString& path, TSearchOpts& opts) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ProjectFileError(QStringLiteral("Cannot open the project file \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString())
                                   .toStdString());
    const QByteArray bytes = file.readAll();
    // readAll can return partial data on a read error, so the error is checked before the bytes
    // are used.
    if (file.error() != QFileDevice::NoError)
        throw ProjectFileError(QStringLiteral("Cannot read the project file \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(path), file.errorString())
                                   .toStdString());
    LoadProjectBytes(std::span<const char>(bytes.constData(), std::size_t(bytes.size())), path,
                     opts);
}

void TMosaicProject::LoadProjectBytes(std::span<const char> bytes, const QString& shown,
                                      TSearchOpts& opts) {
    // Everything is checked before anything changes.
    CheckProjectBytes(bytes, shown);
    // The check above runs without a tile count, so tile ids above the library and zero sizes pass
    // here. The reads below rely on it for the file's length and the counts.
    const char* in = bytes.data();
    const auto read = [&in](void* target, std::size_t size) {
        std::memcpy(target, in, size);
        in += size;
    };
    read(&cfg, sizeof cfg);
    read(&patterncfg, sizeof patterncfg);
    read(&opts, sizeof opts);
    // m_addonCells only grows; raising it marks the loaded ring cells as reached, since records
    // beyond it are still the zero memory of create().
    m_addonCells = std::max(m_addonCells, cfg.AddonTilesCount);
    // Rows 0..Vcc inclusive, in the same order SaveProjectBytes writes them.
    if (cfg.Hcc > 0)
        for (int row = 0; row <= cfg.Vcc; ++row)
            read(&Cells[row][0], std::size_t(cfg.Hcc) * sizeof(TCell));
    read(AddonTiles, std::size_t(cfg.AddonTilesCount) * sizeof(TCell));
}

} // namespace vantorel::engine
