// vantorel-cli workplan / sheets / stats / cards / robot / info / web: the build outputs of
// a saved project.
#include "cli/cli_common.h"
#include "engine/mosaic_context.h"
#include "engine/mosaic_render.h"
#include "outputs/deep_zoom.h"
#include "outputs/guide_cards.h"
#include "outputs/output_text.h"
#include "outputs/print_sheets.h"
#include "outputs/project_info.h"
#include "outputs/robot_code.h"
#include "outputs/tile_statistics.h"
#include "outputs/work_plan.h"
#include "workflow/overview.h"
#include "workflow/project_folder.h"
#include "workflow/project_pipeline.h"

#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace vantorel::cli {

namespace {

// The project folder or its Mosaic.Prj, loaded without drawing.
std::unique_ptr<engine::MosaicContext> loadProject(const ArgParser& p, const char* command) {
    // Zero or several positional arguments are both refused; the command name only fills in the
    // message.
    if (p.positional().size() != 1)
        throw CliError(QStringLiteral("%1 needs one PROJECT (a project folder or its Mosaic.Prj)")
                           .arg(QLatin1String(command)));
    // A folder and its Mosaic.Prj both resolve here to the one project file path that is then
    // opened.
    const QString path = projectFileArgument(p.positional().first());
    auto ctx = engine::MosaicContext::create();
    // The scale is set before OpenProjectData, so the open runs with a scale of 1.
    ctx->ScreenScale = 1.0f;
    workflow::OpenProjectData(*ctx, path);
    // Flags the project as rendered without drawing it, before any output writer is handed the
    // context.
    ctx->mproject->Rendered = 1;
    return ctx;
}

// An output file, checked before the project is read: writable, and not one of the files
// of the project folder the command reads.
void guardOutput(const ArgParser& p, const QString& file, const QString& what) {
    // The writability check runs first, so a bad output path fails before the project-folder
    // comparison.
    checkOutputFile(file, what);
    // With a wrong count of projects there is no folder to compare against; loadProject reports
    // that error later.
    if (p.positional().size() == 1)
        refuseInputAsOutput(
            file, what, {},
            {QFileInfo(projectFileArgument(p.positional().first())).absolutePath()});
}

// "AxB" or "A,B" of whole numbers in [min, max].
std::optional<std::pair<int, int>> intPair(const ArgParser& p, const QString& name, int min,
                                           int max) {
    // An absent option gives nullopt, so callers pick their own default with value_or or test for
    // presence.
    const auto v = p.pairValue(name);
    if (!v) return std::nullopt;
    const auto check = [&](double d) {
        // Rejects fractions and values out of range, e.g. "2.5x3" or, with min 1, "0x3"; the
        // message quotes the raw option text.
        if (d != std::trunc(d) || d < min || d > max)
            throw CliError(
                QStringLiteral("--%1 expects two whole numbers from %2 to %3, got \"%4\"")
                    .arg(name)
                    .arg(min)
                    .arg(max)
                    .arg(*p.value(name)));
        // Once the value is whole and inside [min, max], the cast to int drops nothing.
        return int(d);
    };
    // The two numbers are checked one after the other, and the first bad one throws.
    return std::make_pair(check(v->first), check(v->second));
}

// An absent option returns the fallback unchecked; only a value actually given is held to [min,
// max].
int intIn(const ArgParser& p, const QString& name, int min, int max, int fallback) {
    const auto v = p.intValue(name);
    if (!v) return fallback;
    if (*v < min || *v > max)
        throw CliError(QStringLiteral("--%1 must be from %2 to %3").arg(name).arg(min).arg(max));
    return *v;
}

// An option given with an empty value is refused the same way as a missing one.
QString requiredValue(const ArgParser& p, const QString& name, const char* command) {
    const auto v = p.value(name);
    if (!v || v->isEmpty())
        throw CliError(QStringLiteral("%1 needs --%2").arg(QLatin1String(command), name));
    return *v;
}

// Library errors and the like reach the user as "error: ..." lines through main().
template <class F> auto asCliError(F&& f) {
    // Only OutputError is translated; any other exception passes through unchanged, and the return
    // type follows the lambda's.
    try {
        return f();
    } catch (const outputs::OutputError& e) {
        throw CliError(QString::fromUtf8(e.what()));
    }
}

} // namespace

// Writes work-plan page pictures into the --out folder, either every page or only the one named by
// --page.
int runWorkplan(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("out"), QStringLiteral("pages"), QStringLiteral("size"),
                       QStringLiteral("text-size"), QStringLiteral("page")},
                      {QStringLiteral("no-fill")});
    const QString out = requiredValue(p, QStringLiteral("out"), "workplan");
    // With no --pages the plan is three pages across and three down.
    const auto pages = intPair(p, QStringLiteral("pages"), 1, 100).value_or(std::make_pair(3, 3));
    outputs::WorkplanSettings s;
    s.horizontalPages = pages.first;
    s.verticalPages = pages.second;
    const int size = p.intValue(QStringLiteral("size")).value_or(1000);
    // Only three sizes are accepted and they map to buttons 1 to 3, e.g. 2000 gives 2.
    if (size != 1000 && size != 2000 && size != 4000)
        throw CliError(QStringLiteral("--size must be 1000, 2000 or 4000"));
    s.pageSizeButton = size == 1000 ? 1 : size == 2000 ? 2 : 3;
    // The text size is handed over as text, "18" when not given.
    s.textSize = p.valueOr(QStringLiteral("text-size"), QStringLiteral("18"));
    s.fillColor = !p.has(QStringLiteral("no-fill"));
    // Parsed before loading, so a malformed --page fails before the slow project read.
    const auto page = intPair(p, QStringLiteral("page"), 0, 1000000);

    auto ctx = loadProject(p, "workplan");
    outputs::TworkplanCfg cfg;
    // The return value is dropped; cfg, filled from the settings with the C locale, is what the
    // drawing uses.
    asCliError([&] { return outputs::Workplan_UpdateCfg(*ctx, s, cfg, QLocale::c()); });
    StderrProgress progress(QStringLiteral("drawing the work plan"));
    if (page) {
        // The page numbers go over as text and come back as the column and row of that page.
        const auto [c, r] = outputs::workplanPreviewPage(cfg, QString::number(page->first),
                                                         QString::number(page->second));
        QImage picture;
        outputs::drawWorkplanPage(*ctx, cfg, c, r, s.fillColor, picture, &progress);
        // --out is used as a folder and created when it does not exist yet.
        if (!QFileInfo(out).isDir() && !QDir().mkpath(out))
            throw CliError(QStringLiteral("cannot create the folder \"%1\"").arg(out));
        const QString path = QDir(out).filePath(outputs::workplanPageFileName(c, r));
        workflow::savePictureFile(picture, path);
        printOut(path);
        return 0;
    }
    // Without --page every page is written, and each written path is printed.
    const QStringList written = asCliError(
        [&] { return outputs::writeAllWorkplanPages(*ctx, cfg, s.fillColor, out, &progress); });
    for (const QString& path : written)
        printOut(path);
    return 0;
}

int runSheets(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("out"), QStringLiteral("paper"), QStringLiteral("overlap"),
                       QStringLiteral("margin")},
                      {QStringLiteral("landscape")});
    const QString out = requiredValue(p, QStringLiteral("out"), "sheets");
    // The extension test ignores case, so "Poster.PDF" is accepted.
    if (!out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        throw CliError(QStringLiteral("--out must name a .pdf file, got \"%1\"").arg(out));
    outputs::SheetSettings s;
    // A missing --paper throws from requiredValue; text that paperFromText rejects comes back as a
    // CliError.
    s.paper = asCliError([&] {
        return outputs::paperFromText(requiredValue(p, QStringLiteral("paper"), "sheets"));
    });
    s.landscape = p.has(QStringLiteral("landscape"));
    // Without --overlap or --margin the SheetSettings defaults stay in place.
    s.overlapMm = p.doubleValue(QStringLiteral("overlap")).value_or(s.overlapMm);
    s.marginMm = p.doubleValue(QStringLiteral("margin")).value_or(s.marginMm);
    // Checked after all options are parsed but before the project is loaded.
    guardOutput(p, out, QStringLiteral("--out"));
    auto ctx = loadProject(p, "sheets");
    outputs::SheetPages pages;
    pages.settings = s;
    pages.plan = asCliError([&] { return outputs::planPosterSheets(*ctx, s); });
    // The PDF title is the name of the folder holding the project file, e.g. "Harbour" for
    // Harbour/Mosaic.Prj.
    pages.title = QFileInfo(projectFileArgument(p.positional().first())).absoluteDir().dirName();
    StderrProgress progress(QStringLiteral("drawing the sheets"));
    asCliError([&] {
        outputs::writeSheetsPdf(*ctx, pages, out, &progress);
        return 0;
    });
    // The summary is printed only after the PDF has been written, using the picture's ppi.
    printOut(outputs::sheetSummaryText(pages.plan, s, engine::picturePpi(*ctx)));
    return 0;
}

int runStats(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("xlsx"), QStringLiteral("csv"), QStringLiteral("images")},
                      {QStringLiteral("by-count")});
    // Both file outputs are checked before loading; the --images folder gets no such check.
    for (const char* option : {"xlsx", "csv"})
        if (const auto file = p.value(QLatin1String(option)))
            guardOutput(p, *file, QStringLiteral("--") + QLatin1String(option));
    auto ctx = loadProject(p, "stats");
    const auto& lib = *ctx->ProjectTileLib;
    // The table rows go to standard output before any file is written, so they still appear if a
    // later write fails.
    for (const auto& entry : outputs::TileCount_Refresh(*ctx, p.has(QStringLiteral("by-count"))))
        printOut(outputs::tileCountRowText(entry, outputs::tileFileName(lib, entry.ID)));
    asCliError([&] {
        if (const auto xlsx = p.value(QStringLiteral("xlsx")))
            outputs::writeTileCountXlsx(*ctx, *xlsx);
        if (const auto csv = p.value(QStringLiteral("csv"))) outputs::writeTileCountCsv(*ctx, *csv);
        if (const auto images = p.value(QStringLiteral("images"))) {
            // The images folder is created when needed, and the written paths go to standard
            // error, leaving standard output to the table rows.
            if (!QFileInfo(*images).isDir() && !QDir().mkpath(*images))
                throw CliError(QStringLiteral("cannot create the folder \"%1\"").arg(*images));
            for (const QString& path :
                 outputs::saveTileCountImages(*ctx, *images, QStringLiteral("TileCountList.jpg")))
                printErr(QStringLiteral("wrote ") + path);
        }
        return 0;
    });
    return 0;
}

int runCards(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("out"), QStringLiteral("count"), QStringLiteral("radius"),
                       QStringLiteral("line"), QStringLiteral("color")},
                      {});
    const QString out = requiredValue(p, QStringLiteral("out"), "cards");
    outputs::GuideCardOptions o;
    // Defaults are 2 indicators, radius 50 and line size 5; values given outside the ranges are
    // refused.
    o.indicatorCount = intIn(p, QStringLiteral("count"), 1, 5, 2);
    o.indicatorRadius = intIn(p, QStringLiteral("radius"), 20, 1200, 50);
    o.indicatorLineSize = intIn(p, QStringLiteral("line"), 1, 10, 5);
    if (const auto colour = p.value(QStringLiteral("color")))
        o.indicatorColor = colourArgument(*colour, QStringLiteral("--color"));
    auto ctx = loadProject(p, "cards");
    StderrProgress progress(QStringLiteral("drawing the guide cards"));
    const auto result = asCliError([&] {
        // --out is made absolute before it is handed to the card writer, and only the written
        // paths are printed.
        return outputs::GuideCard_Output(*ctx, o, &progress, {}, QDir(out).absolutePath());
    });
    for (const QString& path : result.written)
        printOut(path);
    return 0;
}

int runRobot(const QStringList& args) {
    const ArgParser p(args,
                      {QStringLiteral("page"), QStringLiteral("out"), QStringLiteral("robot"),
                       QStringLiteral("feeder"), QStringLiteral("tiles-per-page")},
                      {});
    const QString out = requiredValue(p, QStringLiteral("out"), "robot");
    const auto page = intPair(p, QStringLiteral("page"), 0, 1000000);
    // Unlike workplan, robot code is always for one page, so --page is required.
    if (!page) throw CliError(QStringLiteral("robot needs --page X,Y"));
    const int robot = p.intValue(QStringLiteral("robot")).value_or(1);
    // Values outside 1, 2, 4 are invalid; 2 and 4 are accepted as values but then refused as not
    // generated, giving two different messages.
    if (robot != 1 && robot != 2 && robot != 4)
        throw CliError(QStringLiteral("--robot must be 1, 2 or 4"));
    if (robot != 1)
        throw CliError(QStringLiteral("--robot %1: code is generated for the single picker robot "
                                      "only (--robot 1)")
                           .arg(robot));
    const int feeder = p.intValue(QStringLiteral("feeder")).value_or(0);
    if (feeder != 0 && feeder != 1) throw CliError(QStringLiteral("--feeder must be 0 or 1"));
    // Feeder 1 passes the value check but is then refused, the same way as robots 2 and 4.
    if (feeder != 0)
        throw CliError(QStringLiteral("--feeder 1: code is generated for the first feeder type "
                                      "only (--feeder 0)"));
    const auto perPage =
        intPair(p, QStringLiteral("tiles-per-page"), 1, 100000).value_or(std::make_pair(10, 10));
    guardOutput(p, out, QStringLiteral("--out"));
    auto ctx = loadProject(p, "robot");
    // The page geometry worked out here from tiles per page is what robotSinglePage uses to cut
    // out the chosen page.
    const auto info = asCliError([&] {
        return outputs::Robot_UpdateInfo(*ctx->mproject, perPage.first, perPage.second,
                                         QLocale::c());
    });
    StderrProgress progress(QStringLiteral("writing the robot code"));
    const QStringList lines = asCliError([&] {
        return outputs::robotSinglePage(*ctx, info.pageWidth, info.pageHeight, page->first,
                                        page->second, &progress);
    });
    // Wrapped so a failed save reaches the user as an error line, like the other library calls.
    asCliError([&] {
        outputs::saveRobotCode(lines, out);
        return 0;
    });
    // The page-count text is printed first, then the number of code lines written.
    printOut(info.pagecount);
    printOut(outputs::robotLinesText(int(lines.size())));
    return 0;
}

int runWeb(const QStringList& args) {
    const ArgParser p(args, {QStringLiteral("out")}, {QStringLiteral("force")});
    const QString out = requiredValue(p, QStringLiteral("out"), "web");
    // Checked here rather than left to loadProject, because the project folder is needed before
    // loading to vet the output folder.
    if (p.positional().size() != 1)
        throw CliError(
            QStringLiteral("web needs one PROJECT (a project folder or its Mosaic.Prj)"));
    const QString projectFolder =
        QFileInfo(projectFileArgument(p.positional().first())).absolutePath();
    // Checked before the long work: the project's own files are never written into, and
    // other files only when asked to.
    const auto check = outputs::checkWebPageFolder(out, projectFolder);
    // A folder holding other files is written into only with --force; every other state but Fine
    // is refused outright.
    if (check == outputs::WebPageFolder::OtherFiles) {
        if (!p.has(QStringLiteral("force")))
            throw CliError(outputs::webPageFolderMessage(check, out) +
                           QStringLiteral(", or give --force to write into it all the same"));
    } else if (check != outputs::WebPageFolder::Fine) {
        throw CliError(outputs::webPageFolderMessage(check, out));
    }
    auto ctx = loadProject(p, "web");
    StderrProgress progress(QStringLiteral("writing the web page"));
    const auto result = asCliError([&] {
        // The page title is derived from the project folder and the output folder together.
        return outputs::Web_Export(*ctx, QDir(out).absolutePath(),
                                   outputs::webPageTitle(projectFolder, out), &progress);
    });
    // Progress is ended before the results are printed.
    progress.finish();
    printOut(QDir::toNativeSeparators(result.page));
    // Prints the picture size and tile count, e.g. "4096 x 3072 pixels, 12 tiles".
    printOut(QStringLiteral("%1 x %2 pixels, %3")
                 .arg(result.size.width())
                 .arg(result.size.height())
                 .arg(countOf(result.tiles, QStringLiteral("tile"), QStringLiteral("tiles"))));
    return 0;
}

int runInfo(const QStringList& args) {
    // No options or flags are declared; only the project argument is used.
    const ArgParser p(args, {}, {});
    auto ctx = loadProject(p, "info");
    // Each line from the project information is printed on its own, formatted with the C locale.
    for (const QString& line :
         outputs::ProjectInfo_Update(*ctx->mproject, ctx->ProjectTileLib->cfg, QLocale::c()))
        printOut(line);
    return 0;
}

} // namespace vantorel::cli
