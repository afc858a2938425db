#pragma once
// Finding the photos of a collection: a folder, or a folder of folders.
#include <QString>
#include <QStringList>

namespace vantorel::tilelib {

// True for a file name a library takes as a photo (.jpg, .jpeg, .png, .bmp, .tif, .tiff,
// .webp, .heic, .heif, .avif in any letter case).
bool IsPhotoFileName(const QString& name);

// The photos of folder in name order; with recursive, then those of each sub-folder in name
// order, depth first. Hidden folders are skipped; a folder reached again through a
// symbolic link is not read twice, so links cannot loop.
QStringList CollectPhotos(const QString& folder, bool recursive);

// The folders (without repeats, in order) that hold the given photos: where the photos a
// full library left out lie.
QStringList FoldersOf(const QStringList& photos);

} // namespace vantorel::tilelib
