#include "workflow/project_folder.h"

#include "engine/cut_model.h"
#include "engine/mosaic_render.h"
#include "imaging/cancellation.h"
#include "imaging/image_func.h"
#include "imaging/picture_stream.h"
#include "imaging/mosaic_pattern.h"
#include "imaging/save_file.h"
#include "imaging/short_string.h"
#include "tilelib/folder_cleanup.h"
#include "tilelib/library_building.h"
#include "tilelib/tile_library.h"
#include "workflow/main_image.h"
#include "workflow/project_pipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QElapsedTimer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <span>

namespace vantorel::workflow {

namespace {

// The path as the project and library files store it; refused when it would not come back
// unchanged (SaveProject and SaveTilelib write to the stored root).
void checkStorablePath(const QString& F, int capacity) {
    const QByteArray bytes = imaging::toCp1252(F);
    if (bytes.size() > capacity)
        throw WorkflowError(QStringLiteral("the folder path \"%1\" is longer than %2 characters")
                                .arg(F)
                                .arg(capacity));
    if (imaging::fromCp1252(bytes.constData(), std::size_t(bytes.size())) != F)
        throw WorkflowError(
            QStringLiteral("the folder path \"%1\" holds characters a project file cannot store")
                .arg(F));
}

void writeBytesAtomically(const QByteArray& data, const QString& path) {
    if (const QString why = imaging::saveBytesAtomically(path, data); !why.isEmpty())
        throw WorkflowError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
}

// Through a temporary file beside the target, without a sync per file: a save copies up to
// 2049 tiles, and a failure still never leaves a half-written tile in place of one.
void copyFileAtomically(const QString& from, const QString& to) {
    if (QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath() &&
        QFileInfo::exists(to))
        return; // saving into the folder the library already lives in
    imaging::AsideFile out(to, imaging::AsideFile::Sync::Deferred);
    if (!out.copyFrom(from) || !out.commit())
        throw WorkflowError(
            QStringLiteral("cannot copy tile \"%1\" to \"%2\": %3").arg(from, to, out.errorString()));
}

using imaging::PictureFormat;

// The format path's extension asks for; WorkflowError for any other extension.
PictureFormat formatForPath(const QString& path) {
    const auto format = imaging::pictureFormatOf(path);
    if (!format)
        throw WorkflowError(
            QStringLiteral("\"%1\": the picture format follows the extension; use .jpg, .png, "
                           ".bmp or .tif")
                .arg(path));
    return *format;
}

// The format's name to QImageWriter.
const char* writerFormat(PictureFormat format) {
    switch (format) {
    case PictureFormat::Jpeg: return "jpg";
    case PictureFormat::Png: return "png";
    case PictureFormat::Tiff: return "tif";
    case PictureFormat::Bmp: break;
    }
    return "bmp";
}

// PNG and TIFF keep the alpha channel; the other formats store opaque pixels.
bool storesAlpha(PictureFormat format) {
    return format == PictureFormat::Png || format == PictureFormat::Tiff;
}

} // namespace

void savePictureFile(const QImage& picture, const QString& path, int jpegQuality) {
    const PictureFormat format = formatForPath(path);
    if (picture.isNull()) throw WorkflowError(QStringLiteral("there is no picture to save"));
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        throw WorkflowError(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
    QImageWriter writer(&out, writerFormat(format));
    if (format == PictureFormat::Jpeg && jpegQuality >= 0) writer.setQuality(jpegQuality);
    // Mid compression: files barely larger than the default level, written much faster.
    if (format == PictureFormat::Png) writer.setQuality(50);
    // Opaque pictures are stored without an alpha channel.
    const QImage img = picture.hasAlphaChannel() && !storesAlpha(format)
                           ? picture.convertToFormat(QImage::Format_RGB32)
                           : picture;
    // A failing device makes the encoder say "Unknown error"; the file knows why.
    if (!writer.write(img))
        throw WorkflowError(QStringLiteral("cannot write \"%1\": %2")
                                .arg(path, out.error() != QFileDevice::NoError
                                               ? out.errorString()
                                               : writer.errorString()));
    const QString why = imaging::commitSaveFile(out);
    if (!why.isEmpty()) throw WorkflowError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
}

void dropAlphaForSaving(QImage& picture, const QString& path) {
    if (picture.format() == QImage::Format_ARGB32 && !storesAlpha(formatForPath(path)))
        picture.convertTo(QImage::Format_RGB32);
}

void saveFinalMosaicPictures(engine::MosaicContext& ctx, engine::Single scale,
                             const QStringList& paths, int jpegQuality,
                             imaging::Progress* progress, qint64* encodeTailMs) {
    const QSize size = engine::BandedPictureSize(ctx, scale);
    if (size.isEmpty() || paths.isEmpty())
        throw WorkflowError(QStringLiteral("there is no picture to save"));
    const auto cannotWrite = [](const QString& path, const QString& why) {
        return WorkflowError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
    };
    struct Target {
        QString path;
        imaging::PictureFormat format;
        std::unique_ptr<QSaveFile> file;
        std::unique_ptr<imaging::PictureStreamWriter> writer;
        std::deque<QImage> waiting;
        bool failed = false;
    };
    // Every target is checked before anything is drawn or written.
    std::vector<Target> targets;
    for (const QString& path : paths) {
        const imaging::PictureFormat format = checkedPictureFormat(path, size);
        if (!imaging::writesInBands(format))
            throw WorkflowError(QStringLiteral("\"%1\": %2 pictures are written whole, not in bands")
                                    .arg(path, imaging::pictureFormatName(format)));
        targets.push_back({path, format, std::make_unique<QSaveFile>(path), nullptr, {}, false});
    }
    const double ss = ctx.ScreenScale > 0 ? double(ctx.ScreenScale) : 1.0;
    imaging::PictureStreamWriter::Options options;
    options.quality = jpegQuality;
    options.ppi = engine::picturePpi(ctx) * ss;
    const bool transparent = engine::finalMosaicMayBeTransparent(ctx);
    for (Target& t : targets) {
        if (!t.file->open(QIODevice::WriteOnly)) throw cannotWrite(t.path, t.file->errorString());
        options.alpha = transparent && storesAlpha(t.format);
        t.writer = imaging::PictureStreamWriter::create(t.format, t.file.get(), size.width(),
                                                        size.height(), options);
    }
    // Bands of about 16 MB (at least 64 rows): each target encodes on its own core while
    // the next band is drawn; a band waits while any target is still behind.
    const int bandRows = std::max(64, int((16 << 20) / (qint64(size.width()) * 4)));
    std::mutex mutex;
    std::condition_variable changed;
    bool drawingDone = false;
    std::vector<std::thread> encoders;
    const auto encode = [&](Target& t) {
        for (;;) {
            QImage band;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !t.waiting.empty() || drawingDone; });
                if (t.waiting.empty()) return;
                band = t.waiting.front();
            }
            const bool ok = t.writer->writeRows(band, band.height());
            {
                std::lock_guard lock(mutex);
                t.waiting.pop_front();
                if (!ok) {
                    t.failed = true;
                    t.waiting.clear();
                }
            }
            changed.notify_all();
        }
    };
    const auto stopEncoders = [&] {
        {
            std::lock_guard lock(mutex);
            drawingDone = true;
        }
        changed.notify_all();
        for (std::thread& e : encoders)
            e.join();
        encoders.clear();
    };
    const auto cancelAll = [&] {
        for (Target& t : targets)
            t.file->cancelWriting();
    };
    try {
        for (Target& t : targets)
            encoders.emplace_back(encode, std::ref(t));
        engine::RenderViewInBands(
            ctx, scale, bandRows,
            [&](QImage& band, int) {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return std::all_of(targets.begin(), targets.end(),
                                       [](const Target& t) { return t.waiting.empty() || t.failed; });
                });
                for (Target& t : targets) {
                    if (t.failed) throw cannotWrite(t.path, t.writer->errorString());
                    t.waiting.push_back(band); // shared, read only
                }
                lock.unlock();
                changed.notify_all();
            },
            progress);
    } catch (...) {
        stopEncoders();
        cancelAll();
        throw;
    }
    QElapsedTimer tail;
    tail.start();
    stopEncoders();
    for (Target& t : targets)
        if (t.failed || !t.writer->finish()) {
            const QString why = t.file->error() != QFileDevice::NoError ? t.file->errorString()
                                                                        : t.writer->errorString();
            cancelAll();
            throw cannotWrite(t.path, why);
        }
    // The writers go first: TIFF's ends its file when it is dropped.
    for (Target& t : targets)
        t.writer.reset();
    for (Target& t : targets) {
        const QString why = imaging::commitSaveFile(*t.file);
        if (!why.isEmpty()) {
            cancelAll();
            throw cannotWrite(t.path, why);
        }
    }
    if (encodeTailMs) *encodeTailMs = tail.elapsed();
}

void saveFinalMosaicPicture(engine::MosaicContext& ctx, engine::Single scale, const QString& path,
                            int jpegQuality, imaging::Progress* progress, qint64* encodeTailMs) {
    saveFinalMosaicPictures(ctx, scale, {path}, jpegQuality, progress, encodeTailMs);
}

imaging::PictureFormat checkedPictureFormat(const QString& path, QSize size) {
    const PictureFormat format = formatForPath(path);
    const QString refusal = imaging::pictureSizeRefusal(format, size.width(), size.height());
    if (!refusal.isEmpty()) throw WorkflowError(QStringLiteral("\"%1\": %2").arg(path, refusal));
    return format;
}

QString SaveProject_ProposeFolder(const QString& projectsFolder, const QString& name,
                                  const QDateTime& now) {
    return QDir(projectsFolder).filePath(name + tilelib::folderDateStamp(now));
}

namespace {

QByteArray readWholeFile(const QString& path, const char* what) {
    QFile f(path);
    if (!QFileInfo(path).isFile())
        throw WorkflowError(QStringLiteral("the %1 \"%2\" does not exist")
                                .arg(QLatin1String(what), QDir::toNativeSeparators(path)));
    if (!f.open(QIODevice::ReadOnly))
        throw WorkflowError(QStringLiteral("cannot open the %1 \"%2\": %3")
                                .arg(QLatin1String(what), QDir::toNativeSeparators(path),
                                     f.errorString()));
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw WorkflowError(QStringLiteral("cannot read the %1 \"%2\": %3")
                                .arg(QLatin1String(what), QDir::toNativeSeparators(path),
                                     f.errorString()));
    return data;
}

std::span<const char> spanOf(const QByteArray& a) {
    return {a.constData(), std::size_t(a.size())};
}

void renameOver(const QString& from, const QString& to) {
    if (const QString why = imaging::renameOver(from, to); !why.isEmpty())
        throw WorkflowError(QStringLiteral("cannot rename \"%1\" to \"%2\": %3").arg(from, to, why));
}

// Files written aside under this prefix and put in place together at the end.
const QLatin1String kStagingPrefix(".saving-");

// The cut a project folder stores: the held one, else drawn from the picture it stands for.
QImage heldOrDrawnCut(const engine::MosaicContext& ctx) {
    if (!ctx.MainImageCrop.isNull()) return ctx.MainImageCrop;
    QImage cut = engine::drawCut(ctx.MainImageOrigin);
    if (cut.isNull()) throw WorkflowError(QStringLiteral("the project has no main image to save"));
    return cut;
}

} // namespace

namespace {

// Writes the project's picture to the path it is given; empty to keep the folder's own.
using PictureWrite = std::function<void(const QString& path)>;

void writeFolder(engine::MosaicContext& ctx, const QString& F, const PictureWrite& writePicture,
                 const QByteArray& storedMainImage) {
    checkStorablePath(F, 250);
    const bool newFolder = !QFileInfo::exists(F);
    if (!QDir().mkpath(QDir(F).filePath(QStringLiteral("ready"))))
        throw WorkflowError(QStringLiteral("cannot create the folder \"%1/ready\"").arg(F));
    auto& lib = *ctx.ProjectTileLib;
    const QDir dir(F);
    const QString staged[] = {dir.filePath(kStagingPrefix + QStringLiteral("imagelib.dat")),
                              dir.filePath(kStagingPrefix + QStringLiteral("mainimage.jpg")),
                              dir.filePath(kStagingPrefix + QStringLiteral("MosaicPicture.jpg")),
                              dir.filePath(kStagingPrefix + QStringLiteral("Mosaic.Prj"))};
    const QString finals[] = {tilelib::ImgLibFileName(F), dir.filePath(QStringLiteral("mainimage.jpg")),
                              dir.filePath(QStringLiteral("MosaicPicture.jpg")),
                              dir.filePath(QStringLiteral("Mosaic.Prj"))};
    const QString oldRoot = lib.cfg.Rootpath.str();
    const engine::ShortString<250> oldProjectRoot = ctx.mproject->cfg.RootPath;
    // What a save or lib-add killed part-way left here goes first.
    tilelib::RemoveInterruptedWrites(F, tilelib::LibraryFileNames());
    // Without a picture the one in the folder stays (a change that was not drawn again).
    const bool keepPicture = !writePicture;
    if (keepPicture && !QFileInfo(finals[2]).isFile())
        throw WorkflowError(QStringLiteral("there is no picture to save"));
    try {
        // Everything that needs disk space is written first, aside: a full disk, a stop
        // asked for or any other failure leaves an earlier project in this folder as it
        // was (at most with extra tiles in ready/, which the next save clears).
        const int count = std::clamp(lib.Count, 0, tilelib::kTileSlots);
        const QDir ready(dir.filePath(QStringLiteral("ready")));
        for (int i = 0; i < count; ++i) {
            imaging::throwIfCancelled();
            const QString name = lib.items[i].FileName.str();
            if (const QString problem = tilelib::TileNameProblem(name); !problem.isEmpty())
                throw WorkflowError(
                    QStringLiteral("tile %1 of the library cannot be copied: %2").arg(i).arg(problem));
            copyFileAtomically(lib.GetFullName(i), ready.filePath(name));
        }
        lib.cfg.Rootpath.set(F);
        lib.SaveTilelibAs(staged[0]);
        imaging::throwIfCancelled();
        if (!storedMainImage.isEmpty())
            writeBytesAtomically(storedMainImage, staged[1]);
        else
            savePictureFile(heldOrDrawnCut(ctx), staged[1], kProjectJpegQuality);
        imaging::throwIfCancelled();
        if (!keepPicture) writePicture(staged[2]);
        ctx.mproject->cfg.RootPath.set(F);
        writeBytesAtomically(ctx.mproject->SaveProjectBytes(ctx.SearchOpts), staged[3]);
        // The last point a stop rolls back; the renames below are finished once begun.
        imaging::throwIfCancelled();

        // Then the renames, which need no space. Mosaic.Prj goes first and comes back
        // last: a folder caught in between has no project file and is refused, never
        // opened with the library or main image of another save.
        QFile::remove(finals[3]);
        if (QFileInfo::exists(finals[3]))
            throw WorkflowError(QStringLiteral("cannot replace \"%1\"").arg(finals[3]));
        for (int k = 0; k < 4; ++k)
            if (!(k == 2 && keepPicture)) renameOver(staged[k], finals[k]);
    } catch (...) {
        for (const QString& f : staged)
            QFile::remove(f);
        lib.cfg.Rootpath.set(oldRoot);
        ctx.mproject->cfg.RootPath = oldProjectRoot;
        // A folder this save created holds nothing else: remove it whole.
        if (newFolder) QDir(F).removeRecursively();
        throw;
    }
    // ready/ holds exactly the tiles imagelib.dat names; tiles of an earlier library go
    // now that nothing refers to them (a kill here leaves them for the next save).
    tilelib::RemoveUnlistedTiles(F, lib, {QStringLiteral("ready")});
}

QByteArray storedMainImageOf(const QString& F) {
    return readWholeFile(QDir(F).filePath(QStringLiteral("mainimage.jpg")), "project's main image");
}

} // namespace

void SaveProject_WriteFolder(engine::MosaicContext& ctx, const QString& F, const QImage& picture,
                             const QByteArray& storedMainImage) {
    // A view drawn with fewer pixels than the mosaic has (ViewSideLimit) stands for the
    // final mosaic at its full size, which is drawn again in bands.
    if (engine::IsReducedView(ctx, picture)) {
        SaveProject_WriteFolderDrawn(ctx, F, {}, nullptr, storedMainImage);
        return;
    }
    PictureWrite write;
    if (!picture.isNull() || !QFileInfo(QDir(F).filePath(QStringLiteral("MosaicPicture.jpg"))).isFile())
        write = [&](const QString& path) { savePictureFile(picture, path, kProjectJpegQuality); };
    writeFolder(ctx, F, write, storedMainImage);
}

void SaveProject_WriteFolderDrawn(engine::MosaicContext& ctx, const QString& F,
                                  const QStringList& alsoTo, imaging::Progress* progress,
                                  const QByteArray& storedMainImage) {
    const engine::Single scale(ctx.mproject->cfg.PreviewScale);
    const QSize size = engine::BandedPictureSize(ctx, scale);
    for (const QString& path : alsoTo)
        checkedPictureFormat(path, size);
    writeFolder(
        ctx, F,
        [&](const QString& path) {
            const int side = imaging::maxPictureSide(imaging::PictureFormat::Jpeg);
            if (size.width() <= side && size.height() <= side) {
                saveFinalMosaicPictures(ctx, scale, QStringList{path} + alsoTo,
                                        kProjectJpegQuality, progress);
                return;
            }
            // Past JPEG's limit the folder's picture is a reduced copy; the others keep
            // the full size (a second drawing, only for such posters).
            const double k = double(side) / std::max(size.width(), size.height());
            saveFinalMosaicPicture(ctx, engine::Single(scale * k), path, kProjectJpegQuality,
                                   progress);
            if (!alsoTo.isEmpty())
                saveFinalMosaicPictures(ctx, scale, alsoTo, kProjectJpegQuality, progress);
        },
        storedMainImage);
}

void SaveProject_InPlace(engine::MosaicContext& ctx, const QString& F, const QImage& picture) {
    SaveProject_WriteFolder(ctx, F, picture, storedMainImageOf(F));
}

void SaveProject_InPlaceDrawn(engine::MosaicContext& ctx, const QString& F,
                              const QStringList& alsoTo, imaging::Progress* progress) {
    SaveProject_WriteFolderDrawn(ctx, F, alsoTo, progress, storedMainImageOf(F));
}

QString ProjectFolderRefusal(const QString& F) {
    const QFileInfo fi(F);
    if (!fi.exists()) return {};
    if (!fi.isDir())
        return QStringLiteral("\"%1\" is a file, not a folder").arg(QDir::toNativeSeparators(F));
    const QDir dir(F);
    if (QFileInfo(dir.filePath(QStringLiteral("Mosaic.Prj"))).isFile()) return {};
    // Empty, or a project folder whose save was killed between putting its files in place
    // (nothing in it but a project's own files and the temporaries of a save).
    static const QStringList kOwn = {QStringLiteral("imagelib.dat"),
                                     QStringLiteral("mainimage.jpg"),
                                     QStringLiteral("MosaicPicture.jpg"), QStringLiteral("ready")};
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (std::all_of(entries.begin(), entries.end(), [](const QString& e) {
            return kOwn.contains(e) || e.startsWith(kStagingPrefix);
        }))
        return {};
    return QStringLiteral("the folder \"%1\" is not empty and holds no project (Mosaic.Prj); "
                          "a project is saved into a new or empty folder or over another "
                          "project")
        .arg(QDir::toNativeSeparators(F));
}

void OpenProjectData(engine::MosaicContext& ctx, const QString& path) {
    auto& project = *ctx.mproject;
    // Every file is read and checked before anything changes: a damaged or missing file,
    // or a project whose cells name tiles its library lacks (a folder caught half-way
    // through a save), leaves the open project as it was.
    const QByteArray projectBytes = readWholeFile(path, "project file");
    const QDir folder = QFileInfo(path).absoluteDir();
    // The main image (up to 4000 x 4000) is decoded on another core while the library is
    // read; its errors are reported after the library's, as when read one after the other.
    const QString mainImagePath = folder.filePath(QStringLiteral("mainimage.jpg"));
    auto decoding = std::async(std::launch::async, [mainImagePath] {
        if (!QFileInfo(mainImagePath).isFile())
            throw WorkflowError(QStringLiteral("the project's main image \"%1\" does not exist")
                                    .arg(mainImagePath));
        imaging::PhotoReader reader(mainImagePath);
        return imaging::toWorkingFormat(
            NPA_ReadMainPicture(reader, QStringLiteral("\"%1\"").arg(mainImagePath)));
    });
    const QString libPath = tilelib::ImgLibFileName(folder.path());
    const QString libShown = QDir::toNativeSeparators(libPath);
    // Of the 66.7 MB file only the slots in use are read whole; the rest is compared with
    // what the library object holds (mostly zero on both sides).
    tilelib::TileLibImage libImage;
    {
        QFile libFile(libPath);
        if (!QFileInfo(libPath).isFile())
            throw WorkflowError(
                QStringLiteral("the tile library file \"%1\" does not exist").arg(libShown));
        if (!libFile.open(QIODevice::ReadOnly))
            throw WorkflowError(QStringLiteral("cannot open the tile library file \"%1\": %2")
                                    .arg(libShown, libFile.errorString()));
        QString error;
        if (!tilelib::ReadTileLibImage(libFile, libShown, *ctx.ProjectTileLib, libImage, &error))
            throw WorkflowError(QStringLiteral("cannot read the tile library file \"%1\": %2")
                                    .arg(libShown, error));
    }
    const int tileCount = libImage.count;
    engine::CheckProjectBytes(spanOf(projectBytes), path, tileCount);
    QImage mainImage = decoding.get();

    // From here on the project and its library change together; until the drawing is
    // done the project counts as not rendered, so no window draws half of it.
    project.Rendered = 0;
    ctx.ProjectTileLib->LoadTilelibImage(libImage, folder.absolutePath());
    project.LoadProjectBytes(spanOf(projectBytes), path, ctx.SearchOpts);
    ctx.MainImageCrop = std::move(mainImage);
    // The stored cut is the main image now; a picture a wizard cut from earlier is not.
    ctx.MainImageOrigin = {};
    ctx.MainImageScale =
        project.cfg.WidthPx > 0 ? ctx.MainImageCrop.width() / project.cfg.WidthPx : 0.0;
    // The unit text is not stored in the file; outputs print it after every size.
    if (project.SizeUnitStr.empty()) project.SizeUnitStr.set(unitText(project.cfg.CanvasUnit));
}

void OpenProject(engine::MosaicContext& ctx, const QString& path, QImage& view,
                 imaging::Progress* progress, int viewMode) {
    OpenProjectData(ctx, path);
    DrawOpenedProject(ctx, path, view, progress, viewMode);
}

void DrawOpenedProject(engine::MosaicContext& ctx, const QString& path, QImage& view,
                       imaging::Progress* progress, int viewMode) {
    auto& project = *ctx.mproject;
    engine::RenderView(ctx, viewMode, view, engine::Single(project.cfg.PreviewScale), progress);
    if (view.isNull())
        throw WorkflowError(QStringLiteral("the project \"%1\" draws an empty picture").arg(path));
    project.Rendered = 1;
}

} // namespace vantorel::workflow
