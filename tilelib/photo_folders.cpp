/*
 * Gathers the photo files of a folder, and optionally of its sub-folders depth first, and lists
 * the distinct folders that a set of photo paths lie in. CollectPhotos starts collect with an
 * empty set of canonical paths, and collect adds each folder to that set as it enters it.
 */
#include "tilelib/photo_folders.h"

#include "imaging/photo_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace vantorel::tilelib {

bool IsPhotoFileName(const QString& name) {
    return imaging::hasPhotoSuffix(name);
}

namespace {

void collect(const QString& folder, bool recursive, QSet<QString>& seen, QStringList& out) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A missing folder gives an empty canonical path and is skipped. A folder already in seen is
    // skipped too, so a link back to an ancestor ends the recursion.
    if (canonical.isEmpty() || seen.contains(canonical)) return;
    seen.insert(canonical);
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (IsPhotoFileName(f.fileName())) out << f.filePath();
    if (!recursive) return;
    // Without QDir::Hidden: folders whose names start with a dot are left out.
    for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        collect(d.filePath(), true, seen, out);
}

} // namespace

QStringList CollectPhotos(const QString& folder, bool recursive) {
    QSet<QString> seen;
    QStringList out;
    collect(folder, recursive, seen, out);
    return out;
}

QStringList FoldersOf(const QStringList& photos) {
    QStringList folders;
    for (const QString& p : photos) {
        const QString f = QFileInfo(p).path();
        // Folders keep the order in which they first appear: the photos a/1, b/2, a/3 give a, b.
        if (!folders.contains(f)) folders << f;
    }
    return folders;
}

} // namespace vantorel::tilelib
