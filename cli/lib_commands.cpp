// lib-create, lib-add, lib-info: building and reading tile libraries from the command line.
#include "cli/cli_common.h"
#include "imaging/cancellation.h"
#include "imaging/photo_reader.h"
#include "tilelib/duplicates.h"
#include "tilelib/folder_cleanup.h"
#include "tilelib/library_building.h"
#include "tilelib/photo_folders.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <optional>

namespace vantorel::cli {

using tilelib::TTilelib;

namespace {

// Loads the library in folder, with an error a user can act on when it is not one.
std::unique_ptr<TTilelib> openLibrary(const QString& folder) {
    // The native-separator form is used only in the error messages; the existence check, the
    // library check and the load all use the folder exactly as given.
    const QString shown = QDir::toNativeSeparators(folder);
    // A missing folder and a folder without imagelib.dat get separate messages, tested in that
    // order, so a mistyped path is not reported as the wrong kind of folder.
    if (!QFileInfo(folder).isDir())
        throw CliError(QStringLiteral("the folder \"%1\" does not exist").arg(shown));
    if (!tilelib::IsTileLibFolder(folder))
        throw CliError(
            QStringLiteral("\"%1\" is not a tile library (it has no imagelib.dat)").arg(shown));
    // Anything LoadTilelib throws on a file it cannot read reaches the caller unchanged, because
    // nothing here catches it.
    auto lib = TTilelib::create();
    lib->LoadTilelib(tilelib::ImgLibFileName(folder));
    return lib;
}

// Returns bare file names, hidden ones included and sub-folders left out; a folder that does not
// exist gives an empty set. runLibAdd compares these names against each new tile's file name to
// decide which files a rollback may delete.
QSet<QString> fileNames(const QString& folder) {
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    return QSet<QString>(names.begin(), names.end());
}

// What stops lib-create, in the command line's words (the window's messages ask for clicks).
QString newLibraryProblem(tilelib::NewLibCheck check, const QString& folder) {
    // Three cases get command-line wording. FolderMissing and CreateInExisting, and any other
    // value, fall through to the library's shared message. runLibCreate accepts those two states
    // and never passes them here.
    switch (check) {
    case tilelib::NewLibCheck::NoName:
        return QStringLiteral("the library needs a name: give --name NAME");
    case tilelib::NewLibCheck::NoFolder:
        return QStringLiteral("the library needs a folder: give LIBDIR");
    case tilelib::NewLibCheck::FolderNotEmpty:
        return QStringLiteral("the folder \"%1\" is not empty; give a new or empty folder")
            .arg(QDir::toNativeSeparators(folder));
    case tilelib::NewLibCheck::FolderMissing:
    case tilelib::NewLibCheck::CreateInExisting:
        break;
    }
    return tilelib::newLibraryMessage(check);
}

// Fixed two decimals, so 2.5 prints as "2.50" and 200 as "200.00"; lib-info uses it for the
// printed size and the dpi.
QString number(double v) {
    return QString::number(v, 'f', 2);
}

} // namespace

// Takes name, tile and dpi as value options and no switches. Every value is checked before
// anything touches the disk.
int runLibCreate(const QStringList& args) {
    const ArgParser p(args, {QStringLiteral("name"), QStringLiteral("tile"), QStringLiteral("dpi")},
                      {});
    if (p.positional().size() != 1)
        throw CliError(
            QStringLiteral("usage: lib-create LIBDIR --name NAME [--tile WxH] [--dpi D]"));
    const QString folder = p.positional().first();
    const QString name = p.valueOr(QStringLiteral("name"), QString());
    // With neither option, the library gets 400 x 400 tiles at 200 dpi.
    const auto tile = p.pairValue(QStringLiteral("tile")).value_or(std::make_pair(400.0, 400.0));
    const double dpi = p.doubleValue(QStringLiteral("dpi")).value_or(200.0);
    // The limits of the new-library window's number boxes.
    const auto wholeInRange = [](double v) { return v == std::floor(v) && v >= 1 && v <= 800; };
    if (!wholeInRange(tile.first) || !wholeInRange(tile.second))
        throw CliError(
            QStringLiteral("--tile: width and height must be whole numbers from 1 to 800"));
    // The test is written as a negated conjunction, so a value that fails both comparisons, such
    // as NaN, is refused along with 0 and anything above 600.
    if (!(dpi > 0 && dpi <= 600))
        throw CliError(QStringLiteral("--dpi must be above 0 and at most 600"));

    // Only CreateInExisting and FolderMissing go on to create the library. Every other result,
    // such as a missing name or a non-empty folder, becomes the message from newLibraryProblem.
    const tilelib::NewLibCheck check = tilelib::checkNewLibrary(name, folder);
    // Without a prompt, a missing folder is simply created: that is what was asked for.
    if (check != tilelib::NewLibCheck::CreateInExisting &&
        check != tilelib::NewLibCheck::FolderMissing)
        throw CliError(newLibraryProblem(check, folder));

    auto lib = TTilelib::create();
    tilelib::createTileLibrary(*lib, folder, name, int(tile.first), int(tile.second), dpi);
    // applySizeReadout is handed this copy rather than lib->cfg itself, whose pixel size is
    // printed at the start of the same line.
    tilelib::TtileLibCfg readout = lib->cfg;
    printOut(QStringLiteral("created tile library \"%1\" in %2").arg(name, lib->rootPath()));
    printOut(QStringLiteral("tiles %1 x %2 pixels; ").arg(lib->cfg.widthPx).arg(lib->cfg.heightPx) +
             tilelib::applySizeReadout(readout, tile.first, tile.second, dpi));
    return 0;
}

// crop is the only option that takes a value; recursive and keep-duplicates are switches.
int runLibAdd(const QStringList& args) {
    const ArgParser p(args, {QStringLiteral("crop")},
                      {QStringLiteral("recursive"), QStringLiteral("keep-duplicates")});
    const bool recursive = p.has(QStringLiteral("recursive"));
    const bool keepDuplicates = p.has(QStringLiteral("keep-duplicates"));
    // The crop word must be exactly "centre" or "smart" in lower case. It is checked before the
    // argument count, so a bad --crop is reported first.
    const QString cropName = p.valueOr(QStringLiteral("crop"), QStringLiteral("centre"));
    if (cropName != QLatin1String("centre") && cropName != QLatin1String("smart"))
        throw CliError(QStringLiteral("--crop must be centre or smart, not \"%1\"").arg(cropName));
    const tilelib::TileCrop crop =
        cropName == QLatin1String("smart") ? tilelib::TileCrop::Smart : tilelib::TileCrop::Centre;
    // At least LIBDIR and one PATH are needed.
    if (p.positional().size() < 2)
        throw CliError(QStringLiteral(
            "usage: lib-add [--recursive] [--keep-duplicates] [--crop centre|smart] LIBDIR PATH..."));
    const QString folder = p.positional().first();
    // The library is opened, and so checked, before any leftovers are removed from its folder.
    auto lib = openLibrary(folder);
    // What an earlier run killed part-way left: its temporary files and the tiles it
    // copied before imagelib.dat named them.
    tilelib::RemoveInterruptedWrites(folder, tilelib::LibraryFileNames());
    tilelib::RemoveUnlistedTiles(folder, *lib, {QStringLiteral("ready"), QStringLiteral("source")});

    // Any failed path or photo makes the exit code 1, even when other photos were added.
    bool failed = false;
    QStringList photos;
    // Every path is processed even after one fails. A plain file is taken as it stands, without a
    // photo-type check; only folders are searched for photos.
    for (const QString& path : p.positional().mid(1)) {
        const QFileInfo fi(path);
        if (fi.isDir()) {
            const QStringList found = tilelib::CollectPhotos(path, recursive);
            photos << found;
            // An empty folder counts as a failure, and the message depends on whether sub-folders
            // were searched.
            if (found.isEmpty()) {
                printError(recursive
                               ? QStringLiteral("the folder \"%1\" holds no photos (%2), not "
                                                "even in its sub-folders")
                                     .arg(QDir::toNativeSeparators(path),
                                          imaging::photoSuffixList())
                               : QStringLiteral("the folder \"%1\" holds no photos (%2 directly "
                                                "inside it)")
                                     .arg(QDir::toNativeSeparators(path),
                                          imaging::photoSuffixList()));
                failed = true;
            }
        } else if (fi.exists()) {
            photos << path;
        } else {
            printErr(
                QStringLiteral("error: \"%1\" does not exist").arg(QDir::toNativeSeparators(path)));
            failed = true;
        }
    }

    // What ready/ and source/ held before: a library that cannot be saved takes the new
    // tiles' files away again, so nothing is left that the library does not list.
    const QString readyDir = QDir(folder).filePath(QStringLiteral("ready"));
    // The snapshot is taken after the leftovers are gone and before the batch, so it holds exactly
    // the files that the existing tiles own.
    const QString sourceDir = QDir(folder).filePath(QStringLiteral("source"));
    const QSet<QString> readyBefore = fileNames(readyDir);
    const QSet<QString> sourceBefore = fileNames(sourceDir);
    // Tiles from this index up to lib->Count are the ones this run appends.
    const std::int32_t countBefore = lib->Count;

    // The new tiles' files go again when the library cannot be saved or a stop is asked
    // for: nothing is left that the library does not list.
    const auto rollBack = [&] {
        // For example, with countBefore 10 and Count 13, items 10 to 12 are undone. A file is
        // removed from ready/ or source/ only if its name was not already there before the run.
        for (int i = countBefore; i < lib->Count; ++i) {
            const QString tile = lib->items[i].FileName.str();
            if (!readyBefore.contains(tile)) QFile::remove(QDir(readyDir).filePath(tile));
            if (!sourceBefore.contains(tile)) QFile::remove(QDir(sourceDir).filePath(tile));
        }
    };
    // The three counters feed the summary line. failed, by contrast, also covers missing paths and
    // a full library.
    int added = 0, skipped = 0, errors = 0;
    QStringList renamed, duplicates;
    const auto n = photos.size();
    // The library's tiles are compared from their ready pictures, once, before the batch.
    std::optional<tilelib::DuplicateFinder> finder;
    // Duplicate detection is built only when it is wanted and there is at least one photo, because
    // the finder reads every ready picture in the library.
    if (!keepDuplicates && n > 0) finder.emplace(*lib);
    // Photos are made into tiles on every core ahead of the loop; the loop adds them in order.
    tilelib::TileBatch batch(*lib, photos, 0, crop);
    for (qsizetype i = 0; i < n; ++i) {
        // Checked once per photo. The run's own tiles are removed first, then throwIfCancelled
        // throws, and main turns that into exit code 130.
        if (imaging::cancelRequested()) {
            rollBack();
            imaging::throwIfCancelled();
        }
        const QString name = QFileInfo(photos[i]).fileName();
        // Progress counts from 1, so the first of five photos shows as "[1/5] name".
        if (!quiet()) printErr(QStringLiteral("[%1/%2] %3").arg(i + 1).arg(n).arg(name));
        // A photo the library already holds is skipped. The message says whether it is held under
        // its own name or under a different tile name.
        if (const int held = lib->TileOfPhoto(photos[i]); held >= 0) {
            const QString tile = lib->items[held].FileName.str();
            printErr(tile == name
                         ? QStringLiteral("skipped %1: a tile of that name is already in the "
                                          "library")
                               .arg(name)
                         : QStringLiteral("skipped %1: it is already in the library as %2")
                               .arg(name, tile));
            ++skipped;
            continue;
        }
        // The storable name is worked out before the add, so a tile stored under a different name
        // can be reported as renamed afterwards.
        const QString stored = lib->StorableTileName(name);
        try {
            tilelib::DuplicateMatch match;
            // Without a finder, batch.add(i) only reports whether the tile fitted, so Duplicate
            // can only occur when duplicates are being checked.
            const tilelib::BatchAdd outcome =
                finder ? batch.add(i, *finder, match)
                       : (batch.add(i) ? tilelib::BatchAdd::Added : tilelib::BatchAdd::Full);
            if (outcome == tilelib::BatchAdd::Duplicate) {
                printErr(match.identical
                             ? QStringLiteral("skipped %1: the same file as %2").arg(name, match.of)
                             : QStringLiteral("skipped %1: the same picture as %2")
                                   .arg(name, match.of));
                duplicates << name;
                ++skipped;
                continue;
            }
            // The loop stops at the first full result. With n 10 and i 7, the message reads "the 2
            // photos after it" and "the 3 left out"; FoldersOf(photos.mid(i)) lists the folders of
            // the current photo and of all later ones.
            if (outcome == tilelib::BatchAdd::Full) {
                QStringList shownFolders;
                for (const QString& f : tilelib::FoldersOf(photos.mid(i)))
                    shownFolders << QDir::toNativeSeparators(f);
                printErr(QStringLiteral("error: the library is full (%1 tiles); %2 and the %3 "
                                        "photos after it were not added")
                             .arg(tilelib::kMaxAddedTiles)
                             .arg(name)
                             .arg(n - i - 1) +
                         QStringLiteral("; the %1 left out are in: %2")
                             .arg(n - i)
                             .arg(shownFolders.join(QStringLiteral(", "))));
                failed = true;
                break;
            }
            ++added;
            if (stored != name) {
                printErr(QStringLiteral("renamed %1 to %2: the library file cannot store its "
                                        "name as it is, or another tile has it")
                             .arg(name, stored));
                renamed << QStringLiteral("%1 -> %2").arg(name, stored);
            }
        } catch (const tilelib::TileLibError& e) {
            printErr(QStringLiteral("error: %1").arg(QString::fromStdString(e.what())));
            ++errors;
            failed = true;
        }
    }

    // A run that added nothing leaves imagelib.dat untouched. Otherwise the last chance to cancel,
    // or any failure while saving, removes the new tiles' files and rethrows. BuildPreview runs
    // after a successful save, outside that rollback.
    if (added > 0) {
        batch.syncFiles(); // the tiles are on disk before imagelib.dat names them
        try {
            imaging::throwIfCancelled();
            lib->SaveTilelib();
        } catch (...) {
            rollBack();
            throw;
        }
        lib->BuildPreview();
    }
    // The tile total comes from lib->Count, so it includes the tiles that were already in the
    // library.
    printOut(QStringLiteral("added %1, skipped %2, failed %3; the library holds %4")
                 .arg(added)
                 .arg(skipped)
                 .arg(errors)
                 .arg(countOf(lib->Count, QStringLiteral("tile"), QStringLiteral("tiles"))));
    if (!duplicates.isEmpty())
        printOut(QStringLiteral("skipped %1: %2")
                     .arg(countOf(int(duplicates.size()), QStringLiteral("duplicate"),
                                  QStringLiteral("duplicates")),
                          duplicates.join(QStringLiteral(", "))));
    if (!renamed.isEmpty())
        printOut(QStringLiteral("renamed %1: %2")
                     .arg(renamed.size())
                     .arg(renamed.join(QStringLiteral(", "))));
    return failed ? 1 : 0;
}

int runLibInfo(const QStringList& args) {
    // No options are accepted; the only argument is the library folder.
    const ArgParser p(args, {}, {});
    if (p.positional().size() != 1) throw CliError(QStringLiteral("usage: lib-info LIBDIR"));
    const auto lib = openLibrary(p.positional().first());
    const tilelib::TtileLibCfg& cfg = lib->cfg;
    // SizeUnit 1 prints " inch" and 2 prints " mm"; any other value prints the printed size with
    // no unit.
    const QString unit = cfg.SizeUnit == 1   ? QStringLiteral(" inch")
                         : cfg.SizeUnit == 2 ? QStringLiteral(" mm")
                                             : QString();
    printOut(QStringLiteral("name: %1").arg(cfg.name.str()));
    printOut(QStringLiteral("brand: %1").arg(cfg.brand.str()));
    printOut(QStringLiteral("folder: %1").arg(lib->rootPath()));
    printOut(QStringLiteral("tile size: %1 x %2 px").arg(cfg.widthPx).arg(cfg.heightPx));
    printOut(QStringLiteral("printed size: %1 x %2%3")
                 .arg(number(cfg.Widthf), number(cfg.Heightf), unit));
    printOut(QStringLiteral("dpi: %1").arg(number(cfg.DPI)));
    printOut(QStringLiteral("shape: %1").arg(cfg.shape));
    printOut(QStringLiteral("count: %1").arg(lib->Count));
    // One line per tile, numbered from 0: the index, the tile's file name, and the r, g and b of
    // its ci1 colour, separated by single spaces.
    for (int i = 0; i < lib->Count; ++i) {
        const auto& c = lib->items[i].ICinfo.ci1.rgba;
        printOut(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(i)
                     .arg(lib->items[i].FileName.str())
                     .arg(c.r)
                     .arg(c.g)
                     .arg(c.b));
    }
    return 0;
}

} // namespace vantorel::cli
