// vantorel-cli make / render: the new-project wizard's pipeline and "Open Project" without
// a screen (ScreenScale 1, so view 50 has the mosaic's full size in pixels).
#include "cli/cli_common.h"
#include "engine/mosaic_render.h"
#include "imaging/image_func.h"
#include "imaging/mosaic_pattern.h"
#include "imaging/picture_stream.h"
#include "imaging/program_random.h"
#include "outputs/tile_statistics.h"
#include "shell/install_content.h"
#include "tilelib/tile_library.h"
#include "workflow/main_image.h"
#include "workflow/project_folder.h"
#include "workflow/project_pipeline.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <optional>
#include <vector>

namespace vantorel::cli {

namespace {

using engine::Single;
using engine::TAlphaColor;
using engine::TRectF;
using workflow::ControlRange;

// An absent option returns the fallback unchanged, which is the wizard's default. A value that
// parses but falls outside range is refused, and the message names the bounds and the value given.
double checkedValue(const ArgParser& p, const QString& name, const ControlRange& range,
                    double fallback) {
    const auto v = p.doubleValue(name);
    if (!v) return fallback;
    if (!range.contains(*v))
        throw CliError(QStringLiteral("--%1 must lie in %2..%3, got %4")
                           .arg(name)
                           .arg(range.min)
                           .arg(range.max)
                           .arg(*v));
    return *v;
}

// Same as checkedValue but parsed through intValue, so the option must be an integer; the result
// is widened to double for the settings fields.
double checkedWhole(const ArgParser& p, const QString& name, const ControlRange& range,
                    double fallback) {
    const auto v = p.intValue(name);
    if (!v) return fallback;
    if (!range.contains(*v))
        throw CliError(QStringLiteral("--%1 must be a whole number in %2..%3, got %4")
                           .arg(name)
                           .arg(range.min)
                           .arg(range.max)
                           .arg(*v));
    return *v;
}

// Both halves of a WxH-style pair are checked. With whole set, a value such as "40x30.5" is
// refused because 30.5 differs from its truncation. The error quotes the raw option text rather
// than the parsed numbers.
std::pair<double, double> checkedPair(const ArgParser& p, const QString& name,
                                      const ControlRange& range, std::pair<double, double> fallback,
                                      bool whole) {
    const auto v = p.pairValue(name);
    if (!v) return fallback;
    for (double x : {v->first, v->second}) {
        if (!range.contains(x) || (whole && x != std::trunc(x)))
            throw CliError(
                QStringLiteral("--%1 values must be %2 in %3..%4, got \"%5\"")
                    .arg(name, whole ? QStringLiteral("whole numbers") : QStringLiteral("numbers"))
                    .arg(range.min)
                    .arg(range.max)
                    .arg(*p.value(name)));
    }
    return *v;
}

// "N" or "off" for the repeat limits: (on, value).
std::pair<bool, double> onOrOff(const ArgParser& p, const QString& name, const ControlRange& range,
                                bool onFallback, double fallback) {
    // If the option is absent, both the on flag and the value keep their fallbacks. "off" in any
    // letter case, such as "OFF", turns the limit off but keeps the fallback value. Anything else
    // turns it on, with a checked whole number.
    const auto v = p.value(name);
    if (!v) return {onFallback, fallback};
    if (v->compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return {false, fallback};
    return {true, checkedWhole(p, name, range, fallback)};
}

// Without --view the final mosaic is drawn; any number that isViewMode rejects is refused.
int viewModeOption(const ArgParser& p) {
    const auto v = p.intValue(QStringLiteral("view"));
    if (!v) return engine::kViewFinal;
    if (!engine::isViewMode(*v))
        throw CliError(QStringLiteral("--view must be 0, 10, 20, 30, 31 or 50, got %1").arg(*v));
    return *v;
}

// Where the main image of a make run comes from: a file, or an embedded sample picture.
struct MainImageSource {
    // Empty when the picture is a sample, so an empty path is what tells the readers to decode
    // bytes instead.
    QString path;     // empty for a sample picture
    QByteArray bytes; // the sample picture's PNG
    QString label;    // for messages and the summary
};

// --main IMAGE, else sample picture --sample N, else a random one of the three.
MainImageSource resolveMainImage(const ArgParser& p) {
    // --main wins, and giving it together with --sample is an error. The file must exist as a
    // regular file; its path also serves as the label.
    if (const auto v = p.value(QStringLiteral("main"))) {
        if (p.has(QStringLiteral("sample")))
            throw CliError("give either --main IMAGE or --sample N, not both");
        if (!QFileInfo(*v).isFile())
            throw CliError(QStringLiteral("main image \"%1\" does not exist").arg(*v));
        return {*v, {}, *v};
    }
    // A number is drawn before --sample is looked at, and --sample only overrides it. That is why
    // the seed must be set before this function runs.
    int n = shell::randomSamplePictureNumber();
    if (const auto chosen = p.intValue(QStringLiteral("sample"))) {
        if (*chosen < 1 || *chosen > 3)
            throw CliError(QStringLiteral("--sample must be 1, 2 or 3, got %1").arg(*chosen));
        n = *chosen;
    }
    const QByteArray bytes = shell::samplePictureBytes(n);
    // An empty result means the program has no picture for that number; it is refused here rather
    // than failing during decoding.
    if (bytes.isEmpty())
        throw CliError(QStringLiteral("the sample picture %1 is missing from the program").arg(n));
    return {{}, bytes, QStringLiteral("sample picture %1").arg(n)};
}

// --lib LIBDIR, else the installed sample library (installing the content when missing).
QString resolveLibraryFolder(const ArgParser& p, const shell::AppFolders& folders) {
    const auto v = p.value(QStringLiteral("lib"));
    // Without --lib, the installed sample library is used. Any unzipping needed to install it
    // reports its progress on standard error.
    if (!v) {
        workflow::UnzipDisplay display = stderrUnzipDisplay();
        return shell::installedSampleLibrary(folders, &display);
    }
    if (!QFileInfo(*v).isDir())
        throw CliError(QStringLiteral("tile library folder \"%1\" does not exist").arg(*v));
    if (!tilelib::IsTileLibFolder(*v))
        throw CliError(
            QStringLiteral("\"%1\" is not a tile library: it has no imagelib.dat").arg(*v));
    return *v;
}

// --pattern: a .pat file, or the name of a stock pattern ("60_hexagon") looked up in the
// program's pattern folder, then the user's (installing the stock patterns when missing).
QString resolvePatternFile(const QString& value, const shell::AppFolders& folders) {
    // An existing file always wins over a stock name. A value containing '/' is never used to
    // trigger installation; a bare name such as "60_hexagon" that is not found causes the stock
    // content to be installed, and the lookup runs once more.
    if (QFileInfo(value).isFile()) return value;
    QString found = shell::findPatternFile(folders, value);
    if (found.isEmpty() && !value.contains(QLatin1Char('/'))) {
        workflow::UnzipDisplay display = stderrUnzipDisplay();
        shell::installForStart(folders, display);
        found = shell::findPatternFile(folders, value);
    }
    if (found.isEmpty())
        throw CliError(
            QStringLiteral("pattern \"%1\" is neither a file nor a stock pattern").arg(value));
    return found;
}

// A missing or empty --out is refused. The suffix is lower-cased before the check, so "OUT.JPG" is
// accepted, and only the six listed suffixes pass.
QString requiredOut(const ArgParser& p) {
    const auto v = p.value(QStringLiteral("out"));
    if (!v || v->isEmpty()) throw CliError("--out PICTURE is required");
    const QString ext = QFileInfo(*v).suffix().toLower();
    static const QStringList kExt = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("png"), QStringLiteral("bmp"),
                                     QStringLiteral("tif"), QStringLiteral("tiff")};
    if (!kExt.contains(ext))
        throw CliError(
            QStringLiteral("--out \"%1\": use a .jpg, .png, .bmp or .tif file name").arg(*v));
    return *v;
}

TAlphaColor groutOption(const QString& text) {
    return colourArgument(text, QStringLiteral("--grout"));
}

// The requested crop in image pixels, shrunk about its centre to the mosaic's aspect.
TRectF cropOption(const QString& text, const QImage& image, double widthPx, double heightPx,
                  double scale) {
    const QStringList parts = text.split(QLatin1Char(','));
    double v[4] = {};
    bool good = parts.size() == 4;
    // The loop stops at the first part that fails to parse, and good then triggers the error
    // below.
    for (int i = 0; good && i < 4; ++i)
        v[i] = parts[i].trimmed().toDouble(&good) * scale;
    if (!good)
        throw CliError(
            QStringLiteral("--crop expects LEFT,TOP,RIGHT,BOTTOM, got \"%1\"").arg(text));
    // The crop must lie inside the image and be at least one pixel in each direction. It is
    // written as a negation, so a NaN coordinate is refused as well.
    if (!(v[0] >= 0 && v[1] >= 0 && v[2] <= image.width() && v[3] <= image.height() &&
          v[2] - v[0] >= 1 && v[3] - v[1] >= 1))
        throw CliError(QStringLiteral("--crop %1 does not lie inside the %2 x %3 image")
                           .arg(text)
                           .arg(image.width())
                           .arg(image.height()));
    double w = v[2] - v[0], h = v[3] - v[1];
    if (w * heightPx > h * widthPx)
        w = h * widthPx / heightPx;
    else
        h = w * heightPx / widthPx;
    const double cx = (v[0] + v[2]) / 2, cy = (v[1] + v[3]) / 2;
    return {Single(cx - w / 2), Single(cy - h / 2), Single(cx + w / 2), Single(cy + h / 2)};
}

// A negative field width left-aligns the name in nine characters, so the phase lines print with
// their numbers in one column.
void printPhase(const char* name, qint64 ms) {
    printOut(QStringLiteral("%1 %2 ms").arg(QLatin1String(name), -9).arg(ms));
}

// The final mosaic as JPEG, PNG or TIFF is drawn and encoded band by band, never held whole.
bool savedInBands(int viewMode, const QString& out) {
    const auto format = imaging::pictureFormatOf(out);
    // Only the final view, saved in a format that writesInBands accepts, is drawn band by band;
    // other view modes are drawn whole.
    return viewMode == engine::kViewFinal && format && imaging::writesInBands(*format);
}

// Everything make was asked for, checked before anything is computed or written.
struct MakeRequest {
    QString out;
    // Present only with --project, and then written, never read.
    std::optional<QString> projectFolder;
    MainImageSource mainImage;
    QString libFolder;
    QString patternFile;
    int viewMode = engine::kViewFinal;
    workflow::WizardSettings settings;
    // Kept as text, because the crop can only be converted once the main image is decoded and its
    // scale is known.
    std::optional<QString> crop;
    std::optional<TAlphaColor> grout;
};

// The first list holds options that take a value, the second the switches. The checks run in an
// order the rest of make relies on: output, project folder, seed, inputs, then settings.
MakeRequest parseMakeRequest(const QStringList& args) {
    MakeRequest r;
    const ArgParser p(args, {QStringLiteral("main"),         QStringLiteral("lib"),
                             QStringLiteral("out"),          QStringLiteral("project"),
                             QStringLiteral("pattern"),      QStringLiteral("tiles"),
                             QStringLiteral("tile-size"),    QStringLiteral("gap"),
                             QStringLiteral("enhance"),      QStringLiteral("crop"),
                             QStringLiteral("seed"),         QStringLiteral("dither-level"),
                             QStringLiteral("random-level"), QStringLiteral("weight-light"),
                             QStringLiteral("weight-color"), QStringLiteral("repeat-min"),
                             QStringLiteral("repeat-max"),   QStringLiteral("repeat-radius"),
                             QStringLiteral("grout"),        QStringLiteral("color-adjust"),
                             QStringLiteral("alpha-blend"),  QStringLiteral("view"),
                             QStringLiteral("sample"),       QStringLiteral("empty-cells"),
                             QStringLiteral("unit"),         QStringLiteral("ppi")},
                      {QStringLiteral("scanline"), QStringLiteral("rgb-match"),
                       QStringLiteral("no-dither"), QStringLiteral("use-all"),
                       QStringLiteral("bg-main"), QStringLiteral("force")});
    // Every input is given by option, so any plain argument is an error.
    if (!p.positional().isEmpty())
        throw CliError(QStringLiteral("make takes no plain arguments, got \"%1\"")
                           .arg(p.positional().first()));

    // Everything is checked before anything is computed or written.
    r.out = requiredOut(p);
    const QString& out = r.out;
    checkOutputFile(out, QStringLiteral("--out"));
    r.projectFolder = p.value(QStringLiteral("project"));
    const auto& projectFolder = r.projectFolder;
    // --force overrides only the folder-kind refusal, never the writability test below.
    if (projectFolder) {
        // A folder of photos or another library must not get a project dropped into it.
        const QString refusal = workflow::ProjectFolderRefusal(*projectFolder);
        if (!refusal.isEmpty() && !p.has(QStringLiteral("force")))
            throw CliError(refusal + QStringLiteral("; give --force to write into it anyway"));
        // The folder, or the nearest one above it that exists, must take new files.
        QFileInfo existing(QDir(*projectFolder).absolutePath());
        // Climbs to the nearest existing ancestor and stops at the root, where the path equals its
        // parent. For example, for /tmp/a/b where only /tmp exists, /tmp is the folder tested.
        while (!existing.exists() && existing.absoluteFilePath() != existing.absolutePath())
            existing = QFileInfo(existing.absolutePath());
        if (!existing.isDir() || !existing.isWritable())
            throw CliError(QStringLiteral("--project \"%1\": \"%2\" is not a writable folder")
                               .arg(*projectFolder, existing.absoluteFilePath()));
    }
    // The seed comes first: it also decides which sample picture a run without --main takes.
    if (const auto seed = p.value(QStringLiteral("seed"))) {
        bool ok = false;
        // toUInt refuses negative numbers and anything that is not a plain whole number.
        const uint n = seed->toUInt(&ok);
        if (!ok)
            throw CliError(QStringLiteral("--seed expects a whole number, got \"%1\"").arg(*seed));
        imaging::seedProgramRandom(n);
    }

    const shell::AppFolders folders = shell::currentAppFolders();
    r.mainImage = resolveMainImage(p);
    const MainImageSource& mainImage = r.mainImage;
    r.libFolder = resolveLibraryFolder(p, folders);
    const QString& libFolder = r.libFolder;
    const auto patternOption = p.value(QStringLiteral("pattern"));
    if (patternOption) r.patternFile = resolvePatternFile(*patternOption, folders);
    r.viewMode = viewModeOption(p);
    // --out may not be the main image or lie in the library folder.
    refuseInputAsOutput(out, QStringLiteral("--out"), mainImage.path, {libFolder});
    if (projectFolder) {
        // The project folder is written, not read: only its own picture may be --out too.
        refuseInputAsOutput(out, QStringLiteral("--out"), {}, {*projectFolder},
                            {QStringLiteral("MosaicPicture.jpg")});
        // A project folder that is the library folder itself is refused, unless that folder
        // already holds a Mosaic.Prj.
        if (QFileInfo(*projectFolder).canonicalFilePath() ==
                QFileInfo(libFolder).canonicalFilePath() &&
            !QFileInfo(QDir(libFolder).filePath(QStringLiteral("Mosaic.Prj"))).isFile())
            throw CliError(QStringLiteral("--project \"%1\" is the tile library being read")
                               .arg(*projectFolder));
    }

    // Settings start from the wizard's defaults in WizardSettings; each option that is given
    // overwrites one field.
    workflow::WizardSettings& s = r.settings;
    if (const auto unit = p.value(QStringLiteral("unit"))) {
        const int index = workflow::unitIndexOf(*unit);
        if (index < 0)
            throw CliError(
                QStringLiteral("--unit must be inch, mm or pixel, got \"%1\"").arg(*unit));
        s.unitIndex = index;
    }
    s.ppi = checkedValue(p, QStringLiteral("ppi"), workflow::kPpiRange, s.ppi);
    // Tile counts must be whole numbers, while tile size and gap may be fractional.
    std::tie(s.horizontalTileCount, s.verticalTileCount) =
        checkedPair(p, QStringLiteral("tiles"), workflow::kTileCountRange,
                    {s.horizontalTileCount, s.verticalTileCount}, true);
    std::tie(s.tileWidthPx, s.tileHeightPx) =
        checkedPair(p, QStringLiteral("tile-size"), workflow::kTileSizeRange,
                    {s.tileWidthPx, s.tileHeightPx}, false);
    std::tie(s.horizontalGap, s.verticalGap) = checkedPair(
        p, QStringLiteral("gap"), workflow::kGapRange, {s.horizontalGap, s.verticalGap}, false);
    s.enhance = checkedValue(p, QStringLiteral("enhance"), workflow::kEnhanceRange, s.enhance);
    // These switches are set to false whenever they are absent, whatever the default was. Dither
    // works the other way round: it stays on unless --no-dither is given.
    s.searchScanline = p.has(QStringLiteral("scanline"));
    s.rgbMatch = p.has(QStringLiteral("rgb-match"));
    s.dither = !p.has(QStringLiteral("no-dither"));
    s.ditherLevel =
        checkedValue(p, QStringLiteral("dither-level"), workflow::kDitherRange, s.ditherLevel);
    s.randomLevel =
        checkedWhole(p, QStringLiteral("random-level"), workflow::kRandomLevelRange, s.randomLevel);
    s.weightL = checkedValue(p, QStringLiteral("weight-light"), workflow::kWeightRange, s.weightL);
    s.weightC = checkedValue(p, QStringLiteral("weight-color"), workflow::kWeightRange, s.weightC);
    s.useAll = p.has(QStringLiteral("use-all"));
    // repeat-min has no "off" form: giving any value turns it on, and leaving it out keeps the
    // default on-state and value.
    if (p.value(QStringLiteral("repeat-min"))) {
        s.repeatMinOn = true;
        s.repeatMin =
            checkedWhole(p, QStringLiteral("repeat-min"), workflow::kRepeatRange, s.repeatMin);
    }
    std::tie(s.repeatMaxOn, s.repeatMax) = onOrOff(
        p, QStringLiteral("repeat-max"), workflow::kRepeatRange, s.repeatMaxOn, s.repeatMax);
    std::tie(s.repeatRadiusOn, s.repeatRadius) =
        onOrOff(p, QStringLiteral("repeat-radius"), workflow::kRepeatRadiusRange, s.repeatRadiusOn,
                s.repeatRadius);
    s.bgMain = p.has(QStringLiteral("bg-main"));
    s.colorAdjust =
        checkedValue(p, QStringLiteral("color-adjust"), workflow::kColorAdjustRange, s.colorAdjust);
    s.alphaBlend =
        checkedValue(p, QStringLiteral("alpha-blend"), workflow::kAlphaBlendRange, s.alphaBlend);
    // Only the exact lower-case words "transparent" and "original" are accepted.
    if (const auto fill = p.value(QStringLiteral("empty-cells"))) {
        if (*fill == QLatin1String("transparent"))
            s.emptyCells = engine::EmptyCellFill::Transparent;
        else if (*fill == QLatin1String("original"))
            s.emptyCells = engine::EmptyCellFill::OriginalColor;
        else
            throw CliError(QStringLiteral("--empty-cells must be transparent or original, got "
                                          "\"%1\"")
                               .arg(*fill));
    }
    // The grout colour is parsed now, so a bad colour fails before any work is done.
    if (const auto grout = p.value(QStringLiteral("grout"))) r.grout = groutOption(*grout);
    r.crop = p.value(QStringLiteral("crop"));
    return r;
}

// The tile counts as the tile statistics count them: cells filled, distinct tiles and the
// largest use count.
void printMakeSummary(const engine::MosaicContext& ctx) {
    // distinct counts the library tiles used at least once, and largest is the highest use count.
    // For example, with 1200 cells of which 20 are empty, the summary reads "cells 1180 of 1200
    // filled (20 without a tile)".
    const auto counts = outputs::TileCount_Refresh(ctx, false);
    const auto distinct = std::count_if(counts.begin(), counts.end(),
                                        [](const outputs::TCountID& c) { return c.Count > 0; });
    int largest = 0;
    for (const auto& c : counts)
        largest = std::max(largest, int(c.Count));
    const auto& pr = *ctx.mproject;
    const int empty = pr.EmptyCellCount();
    const int cells = pr.GetProjectCellCount();
    if (const QString warning = workflow::emptyCellsWarning(ctx); !warning.isEmpty())
        printErr(QStringLiteral("warning: ") + warning);
    printOut(
        (empty > 0 ? QStringLiteral("cells %1 of %2 filled (%3 without a tile)")
                         .arg(cells - empty)
                         .arg(cells)
                         .arg(empty)
                   : QStringLiteral("cells %1").arg(cells)) +
        QStringLiteral(", distinct tiles %1, largest use count %2").arg(distinct).arg(largest));
}

} // namespace

int runMake(const QStringList& args) {
    // All checks, and any content installation, finish before the timer starts. The settings are
    // copied because a grout colour is written into them later.
    const MakeRequest request = parseMakeRequest(args);
    const QString& out = request.out;
    const auto& projectFolder = request.projectFolder;
    const MainImageSource& mainImage = request.mainImage;
    const QString& libFolder = request.libFolder;
    const QString& patternFile = request.patternFile;
    const int viewMode = request.viewMode;
    workflow::WizardSettings s = request.settings;
    QElapsedTimer total;
    total.start();
    auto ctx = engine::MosaicContext::create();
    // Scale 1 makes the crop view's pixels the image's own pixels, which is what cropOption and
    // MakeFullSize rely on.
    ctx->ScreenScale = 1.0f;
    // The library (tens of MB) is read on another core while the main picture is decoded;
    // its errors are still reported first.
    auto libraryLoad = std::async(std::launch::async, [&ctx, &libFolder] {
        ctx->ProjectTileLib->LoadTilelib(tilelib::ImgLibFileName(libFolder));
    });

    // The crop view is the image itself (ScreenScale 1), so crop coordinates are pixels of
    // IMAGE and MakeFullSize cuts exactly those pixels.
    QSize fileSize;
    QImage picture;
    std::exception_ptr pictureError;
    // A decoding error is stored rather than thrown, so the library's own error, which get()
    // rethrows, is reported first.
    try {
        imaging::PhotoReader reader = mainImage.path.isEmpty()
                                          ? imaging::PhotoReader(mainImage.bytes)
                                          : imaging::PhotoReader(mainImage.path);
        fileSize = reader.size();
        picture =
            workflow::NPA_ReadMainPicture(reader, QStringLiteral("\"%1\"").arg(mainImage.label));
    } catch (...) {
        pictureError = std::current_exception();
    }
    libraryLoad.get();
    // An empty library is refused before the picture's error is rethrown, so it takes precedence.
    if (ctx->ProjectTileLib->Count <= 0)
        throw CliError(QStringLiteral("the tile library \"%1\" holds no tiles; the mosaic would be "
                                      "empty")
                           .arg(libFolder));
    // The pattern is loaded into the project's pattern configuration before the size update reads
    // it.
    if (!patternFile.isEmpty()) ctx->mproject->patterncfg = imaging::Pattern_LoadFile(patternFile);
    if (pictureError) std::rethrow_exception(pictureError);
    // A very large picture is decoded reduced: --crop still counts pixels of the file.
    const double cropScale = fileSize.isValid() && fileSize.width() > 0
                                 ? double(picture.width()) / fileSize.width()
                                 : 1.0;
    workflow::CropView view;
    view.viewWidth = Single(picture.width());
    view.viewHeight = Single(picture.height());
    view.mi_org = imaging::toWorkingFormat(std::move(picture));
    view.mi_Zoom = view.mi_org;

    workflow::NewProjectPipeline pipeline(*ctx, view, s);
    // Only a project folder needs the cut itself (stored as mainimage.jpg, and drawn from as
    // stored); the cells are sampled from the picture either way.
    pipeline.setDrawFromStoredMainImage(projectFolder.has_value());
    // The project's sizes must be updated before the picture size and the automatic crop are
    // worked out.
    pipeline.NPA_SizeUpdate_KRV();
    // A picture that cannot be drawn or saved is refused now, not after the search.
    const bool banded = savedInBands(viewMode, out);
    // Both sizes come from the project configuration at PreviewScale, so an impossible picture is
    // refused before the costly search starts. Only a banded save has its format checked here.
    const QSize pictureSize =
        banded ? engine::BandedPictureSize(*ctx, Single(ctx->mproject->cfg.PreviewScale))
               : engine::RenderViewSize(*ctx, Single(ctx->mproject->cfg.PreviewScale));
    if (banded && !pictureSize.isEmpty()) workflow::checkedPictureFormat(out, pictureSize);
    if (pictureSize.isEmpty())
        throw CliError(QStringLiteral("the mosaic would be %1 x %2 pixels, less than one pixel; "
                                      "use larger tiles or more of them")
                           .arg(ctx->mproject->cfg.FullWidthF * ctx->mproject->cfg.PreviewScale)
                           .arg(ctx->mproject->cfg.FullHeightF * ctx->mproject->cfg.PreviewScale));
    // The automatic crop is set first, and an explicit --crop then replaces it; the crop's aspect
    // comes from the mosaic's WidthPx and HeightPx.
    pipeline.NPA_AutoCrop();
    const auto& cfg = ctx->mproject->cfg;
    if (request.crop)
        view.setCropRect(
            cropOption(*request.crop, view.mi_org, cfg.WidthPx, cfg.HeightPx, cropScale));
    // The colour goes both into the settings copy and into the search options that drawing uses.
    if (request.grout) {
        s.groutColor = *request.grout;
        ctx->SearchOpts.GroutColor = *request.grout;
    }

    // Library, main image and the empty project: what the run costs before the first step.
    const qint64 loadMs = total.elapsed();
    StderrProgress progress(QStringLiteral("drawing the mosaic"));
    qint64 saveMs = 0;
    // In the banded path the callback runs while the mosaic is drawn; saveMs ends up covering
    // either the whole folder write or what saveFinalMosaicPicture reports.
    if (banded) {
        pipeline.createMosaicDrawnBy(
            [&] {
                QElapsedTimer saving;
                saving.start();
                if (projectFolder) {
                    // One drawing for the folder's picture and --out; a failure leaves
                    // neither a new folder nor the picture.
                    workflow::SaveProject_WriteFolderDrawn(*ctx, QDir(*projectFolder).absolutePath(),
                                                           {out}, &progress,
                                                           pipeline.storedMainImage());
                    saveMs = saving.elapsed();
                } else {
                    workflow::saveFinalMosaicPicture(*ctx, Single(cfg.PreviewScale), out,
                                                     workflow::kProjectJpegQuality, &progress,
                                                     &saveMs);
                }
            },
            &progress);
    } else {
        QImage mosaic;
        pipeline.createMosaic(mosaic, &progress, viewMode);

        QElapsedTimer saving;
        saving.start();
        // Alpha is dropped according to the --out file's format before either the project folder
        // or --out is written.
        workflow::dropAlphaForSaving(mosaic, out);
        // The project folder first: a run that fails leaves neither it nor the picture.
        QString newProjectFolder;
        // newProjectFolder is set only for a folder that did not exist before, so a failed picture
        // save deletes only a folder this run created.
        if (projectFolder) {
            const QString F = QDir(*projectFolder).absolutePath();
            if (!QFileInfo::exists(F)) newProjectFolder = F;
            workflow::SaveProject_WriteFolder(*ctx, F, mosaic, pipeline.storedMainImage());
        }
        try {
            workflow::savePictureFile(mosaic, out, workflow::kProjectJpegQuality);
        } catch (...) {
            if (!newProjectFolder.isEmpty()) QDir(newProjectFolder).removeRecursively();
            throw;
        }
        saveMs = saving.elapsed();
    }

    const workflow::PhaseTimes& t = pipeline.phaseTimes();
    printPhase("load", loadMs);
    printPhase("layout", t.layoutMs);
    printPhase("sampling", t.samplingMs);
    printPhase("search", t.searchMs);
    // Saved in bands, the picture is encoded while it is drawn: what outlasts the drawing is
    // the save phase; with a project folder the whole drawing and saving is.
    printPhase("render", t.renderMs - (banded ? saveMs : 0));
    printPhase("save", saveMs);
    printPhase("total", total.elapsed());

    printMakeSummary(*ctx);
    return 0;
}

// Accepts only out and view, and exactly one project folder or Mosaic.Prj.
int runRender(const QStringList& args) {
    const ArgParser p(args, {QStringLiteral("out"), QStringLiteral("view")}, {});
    if (p.positional().size() != 1) throw CliError("render needs one PROJECT_FOLDER_OR_Mosaic.Prj");
    const QString out = requiredOut(p);
    checkOutputFile(out, QStringLiteral("--out"));
    const int viewMode = viewModeOption(p);
    const QString path = projectFileArgument(p.positional().first());
    // --out may not lie in the project's folder, except as its MosaicPicture.jpg.
    refuseInputAsOutput(out, QStringLiteral("--out"), {}, {QFileInfo(path).absolutePath()},
                        {QStringLiteral("MosaicPicture.jpg")});

    auto ctx = engine::MosaicContext::create();
    ctx->ScreenScale = 1.0f;
    StderrProgress progress(QStringLiteral("drawing the mosaic"));
    QImage picture;
    QElapsedTimer timer, total;
    timer.start();
    total.start();
    workflow::OpenProjectData(*ctx, path);
    // restart() returns the elapsed time and resets the timer, so each phase is timed from the end
    // of the one before.
    printPhase("load", timer.restart());
    if (savedInBands(viewMode, out)) {
        // What outlasts the drawing is the save phase.
        qint64 saveMs = 0;
        workflow::saveFinalMosaicPicture(*ctx, Single(ctx->mproject->cfg.PreviewScale), out,
                                         workflow::kProjectJpegQuality, &progress, &saveMs);
        // As in make, the encoding overlaps the drawing, so the render phase is the elapsed time
        // minus the save time.
        printPhase("render", timer.elapsed() - saveMs);
        printPhase("save", saveMs);
    } else {
        // Drawn whole for every other view or format, then saved in a separate, separately timed
        // step.
        workflow::DrawOpenedProject(*ctx, path, picture, &progress, viewMode);
        printPhase("render", timer.restart());
        workflow::dropAlphaForSaving(picture, out);
        workflow::savePictureFile(picture, out, workflow::kProjectJpegQuality);
        printPhase("save", timer.elapsed());
    }
    printPhase("total", total.elapsed());
    return 0;
}

} // namespace vantorel::cli
