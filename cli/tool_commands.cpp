// pick, pen, grout: the hand corrections of a saved mosaic, scriptable. Each reads a project
// folder, changes it and writes Mosaic.Prj back through a temporary file.
#include "cli/cli_common.h"
#include "engine/mosaic_render.h"
#include "imaging/picture_stream.h"
#include "imaging/save_file.h"
#include "tools/cell_editing.h"
#include "workflow/project_folder.h"
#include "workflow/project_pipeline.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

namespace vantorel::cli {

namespace {

// Carries what writeBack needs: the loaded context, and the directory of the resolved project
// file, which is where Mosaic.Prj is saved back.
struct OpenedProject {
    std::unique_ptr<engine::MosaicContext> ctx;
    QString folder;
};

// The argument goes through projectFileArgument first, so the folder comes from the resolved file
// path rather than from the raw text given on the command line.
OpenedProject openProject(const QString& given) {
    const QString path = projectFileArgument(given);
    OpenedProject o;
    o.ctx = engine::MosaicContext::create();
    o.ctx->ScreenScale = 1.0f;
    o.folder = QFileInfo(path).absolutePath();
    // Nothing is drawn: the final picture is drawn once, in bands, after the change.
    workflow::OpenProjectData(*o.ctx, path);
    return o;
}

// --out checked before the project is opened: writable, and no file the command reads.
std::optional<QString> checkedOut(const ArgParser& p, const QString& project) {
    // An absent --out returns the empty optional unchanged, and writeBack takes that as the
    // in-place save with no redraw.
    const auto out = p.value(QStringLiteral("out"));
    if (!out) return out;
    checkOutputFile(*out, QStringLiteral("--out"));
    // The forbidden inputs come from the project's own folder, worked out the same way openProject
    // does, plus its MosaicPicture.jpg.
    refuseInputAsOutput(*out, QStringLiteral("--out"), {},
                        {QFileInfo(projectFileArgument(project)).absolutePath()},
                        {QStringLiteral("MosaicPicture.jpg")});
    return out;
}

// The changed cells and the use counts that go with them (Mosaic.Prj and imagelib.dat, put
// in place together as a project save does), and with --out the redrawn picture as --out
// and as MosaicPicture.jpg; without it the folder keeps its picture.
void writeBack(OpenedProject& o, const std::optional<QString>& out) {
    if (!out) {
        workflow::SaveProject_InPlace(*o.ctx, o.folder, QImage());
        return;
    }
    StderrProgress progress(QStringLiteral("drawing the mosaic"));
    const auto format = imaging::pictureFormatOf(*out);
    // A format that pictureFormatOf does not recognise gives an empty optional and falls through
    // to the whole-picture path below.
    if (format && imaging::writesInBands(*format)) {
        workflow::SaveProject_InPlaceDrawn(*o.ctx, o.folder, {*out}, &progress);
        return;
    }
    // Formats written whole (BMP): the picture is drawn whole.
    QImage picture;
    // The whole picture is drawn at the project's PreviewScale, then handed both to the project
    // save and to the --out file.
    engine::RenderView(*o.ctx, engine::kViewFinal, picture,
                       engine::Single(o.ctx->mproject->cfg.PreviewScale), &progress);
    // Alpha is dropped before either write, so the project folder and --out receive the same
    // pixels.
    workflow::dropAlphaForSaving(picture, *out);
    workflow::SaveProject_InPlace(*o.ctx, o.folder, picture);
    workflow::savePictureFile(picture, *out, workflow::kProjectJpegQuality);
}

// "COL,ROW" (row -1: an add-on cell by index).
std::pair<int, int> parseCell(const QString& text) {
    // Exactly two comma-separated integers are required. For example, " 3, 7 " gives {3, 7}. "3"
    // or "3,7,1" leaves both ok flags false and throws. A row of -1 passes here and is checked
    // against the project later by requireCell.
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    bool okC = false, okR = false;
    const int c = parts.size() == 2 ? parts[0].trimmed().toInt(&okC) : 0;
    const int r = parts.size() == 2 ? parts[1].trimmed().toInt(&okR) : 0;
    if (!okC || !okR) throw CliError(QStringLiteral("\"%1\" is not a cell COL,ROW").arg(text));
    return {c, r};
}

// A cell counts as present only if tools::cellAt finds it. The error reports the grid size and
// add-on count so the user can see the valid range.
void requireCell(const engine::MosaicContext& ctx, std::pair<int, int> cell) {
    if (!tools::cellAt(*ctx.mproject, cell.first, cell.second))
        throw CliError(
            QStringLiteral("the project has no cell %1,%2 (grid %3 x %4, %5 add-on cells)")
                .arg(cell.first)
                .arg(cell.second)
                .arg(ctx.mproject->cfg.Hcc)
                .arg(ctx.mproject->cfg.Vcc)
                .arg(ctx.mproject->cfg.AddonTilesCount));
}

} // namespace

int runPick(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("cell"), QStringLiteral("candidate"), QStringLiteral("out")},
                      {QStringLiteral("list")});
    const QString usage = QStringLiteral(
        "usage: pick PROJECT --cell COL,ROW (--candidate K | --list) [--out PICTURE]");
    // All usage checks run before any file is touched.
    if (p.positional().size() != 1 || !p.value(QStringLiteral("cell"))) throw CliError(usage);
    const auto k = p.intValue(QStringLiteral("candidate"));
    // Either --candidate or --list is needed. Both together print the list first and then apply
    // the candidate.
    if (!k && !p.has(QStringLiteral("list"))) throw CliError(usage);
    const auto cell = parseCell(*p.value(QStringLiteral("cell")));
    // A bad --out is rejected before the project is loaded.
    const auto out = checkedOut(p, p.positional().first());

    OpenedProject o = openProject(p.positional().first());
    requireCell(*o.ctx, cell);
    tools::CellPicker picker(*o.ctx);
    // Showing the cell fills ctx->PickerTileList, which the reference below reads from.
    picker.CellEditor_ShowCell(cell.first, cell.second);
    const engine::TGoodTileList& list = o.ctx->PickerTileList;
    // Only the first kStripCards candidates count. --candidate is bounded by this number, not by
    // list.Count, so both the listing and the choice cover the same entries.
    const int shown = std::min(list.Count, tools::kStripCards);
    if (p.has(QStringLiteral("list"))) {
        printOut(picker.info().caption);
        printOut(QStringLiteral("candidate tile rotation diff"));
        for (int i = 0; i < shown; ++i)
            printOut(QStringLiteral("%1 %2 %3 %4")
                         .arg(i)
                         .arg(list.Tiles[i].TileID)
                         .arg(list.Tiles[i].RotateID)
                         .arg(list.Tiles[i].Diff));
    }
    // With --list alone the project is not written.
    if (!k) return 0;
    if (*k < 0 || *k >= shown)
        throw CliError(QStringLiteral("--candidate %1: the cell has candidates 0 to %2")
                           .arg(*k)
                           .arg(shown - 1));
    picker.chooseCandidate(*k, nullptr);
    writeBack(o, out);
    printOut(QStringLiteral("cell %1,%2: tile %3")
                 .arg(cell.first)
                 .arg(cell.second)
                 .arg(list.Tiles[*k].TileID));
    return 0;
}

int runPen(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("tile"), QStringLiteral("cells"), QStringLiteral("out")}, {});
    // The test is on the optional, so --tile 0 passes. The value itself is range-checked once the
    // library is loaded.
    if (p.positional().size() != 1 || !p.value(QStringLiteral("cells")) ||
        !p.intValue(QStringLiteral("tile")))
        throw CliError(QStringLiteral(
            "usage: pen PROJECT --tile ID --cells COL,ROW[;COL,ROW...] [--out PICTURE]"));
    const int tile = *p.intValue(QStringLiteral("tile"));
    std::vector<std::pair<int, int>> cells;
    // Empty parts are skipped, so "1,2;;3,4;" yields two cells. A value of only ";" yields none
    // and is rejected just below.
    for (const QString& c :
         p.value(QStringLiteral("cells"))->split(QLatin1Char(';'), Qt::SkipEmptyParts))
        cells.push_back(parseCell(c));
    if (cells.empty()) throw CliError(QStringLiteral("--cells names no cell"));
    const auto out = checkedOut(p, p.positional().first());

    OpenedProject o = openProject(p.positional().first());
    // The valid tile range comes from this project's library. A Count of 50 allows tiles 0 to 49.
    const int count = o.ctx->ProjectTileLib->Count;
    if (tile < 0 || tile >= count)
        throw CliError(QStringLiteral("--tile %1: the project's library has tiles 0 to %2")
                           .arg(tile)
                           .arg(count - 1));
    for (const auto& c : cells)
        requireCell(*o.ctx, c); // all checked before anything changes
    // Cells are painted in the order given, and a repeated cell is simply painted again with the
    // same tile.
    for (const auto& c : cells)
        tools::TilePen_Paint(*o.ctx, c.first, c.second, tile, nullptr);
    writeBack(o, out);
    printOut(
        QStringLiteral("painted %1 with tile %2")
            .arg(countOf(qint64(cells.size()), QStringLiteral("cell"), QStringLiteral("cells")))
            .arg(tile));
    return 0;
}

int runGrout(const QStringList& args) {
    const ArgParser p(args, {QStringLiteral("out")}, {});
    if (p.positional().size() != 2)
        throw CliError(QStringLiteral("usage: grout PROJECT RRGGBB [--out PICTURE]"));
    // The colour is parsed before --out is checked and before the project is opened, so a bad
    // colour fails without reading anything.
    const imaging::TAlphaColor colour = colourArgument(p.positional()[1], QStringLiteral("grout"));
    const auto out = checkedOut(p, p.positional().first());
    OpenedProject o = openProject(p.positional().first());
    // Only search options change here, no cells. writeBack still saves the project, and redraws
    // only when --out is given.
    o.ctx->SearchOpts.GroutColor = colour;
    o.ctx->SearchOpts.BgMain = false;
    writeBack(o, out);
    printOut(QStringLiteral("grout colour ") +
             tools::Grout_ShowColor(o.ctx->SearchOpts.GroutColor));
    return 0;
}

} // namespace vantorel::cli
