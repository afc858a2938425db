#include "tilelib/folder_cleanup.h"

#include "tilelib/photo_folders.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace vantorel::tilelib {

namespace {

bool isOwnTemporary(const QString& name, const QStringList& finalNames) {
    if (name.startsWith(QLatin1String(".saving-"))) return true;
    if (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".part~")))
        return true;
    // QSaveFile's fallback where the file system has no unnamed temporary files.
    static const QRegularExpression saveFileTail(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch m = saveFileTail.match(name);
    return m.hasMatch() && finalNames.contains(name.left(m.capturedStart()));
}

} // namespace

QStringList LibraryFileNames() {
    return {QStringLiteral("imagelib.dat"), QStringLiteral("preview.jpg"),
            QStringLiteral("mainimage.jpg"), QStringLiteral("MosaicPicture.jpg"),
            QStringLiteral("Mosaic.Prj")};
}

QStringList RemoveInterruptedWrites(const QString& folder, const QStringList& finalNames) {
    QStringList removed;
    const auto sweep = [&](const QDir& dir, bool tiles) {
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            // In ready/ and source/ only the tile copies' own ".part" forms are ours.
            const bool ours = tiles ? name.endsWith(QLatin1String(".part")) ||
                                          name.endsWith(QLatin1String(".part~"))
                                    : isOwnTemporary(name, finalNames);
            if (ours && QFile::remove(dir.filePath(name))) removed << dir.filePath(name);
        }
    };
    const QDir root(folder);
    if (!root.exists()) return removed;
    sweep(root, false);
    for (const char* sub : {"ready", "source"})
        if (root.exists(QLatin1String(sub))) sweep(QDir(root.filePath(QLatin1String(sub))), true);
    return removed;
}

QStringList RemoveUnlistedTiles(const QString& folder, const TTilelib& lib,
                                const QStringList& subfolders) {
    // Compared without letter case: a library written on a system that ignores case may
    // name "IMG_1.JPG" what lies here as "img_1.jpg", and that file is still its tile.
    QSet<QString> named;
    const int n = std::clamp<int>(lib.Count, 0, kTileSlots);
    for (int i = 0; i < n; ++i)
        named.insert(lib.items[i].FileName.str().toCaseFolded());
    QStringList removed;
    for (const QString& sub : subfolders) {
        const QDir dir(QDir(folder).filePath(sub));
        if (!dir.exists()) continue;
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (named.contains(name.toCaseFolded())) continue;
            // Only pictures are tiles; anything else found here is not ours to remove.
            if (!IsPhotoFileName(name)) continue;
            if (QFile::remove(dir.filePath(name))) removed << dir.filePath(name);
        }
    }
    return removed;
}

} // namespace vantorel::tilelib
