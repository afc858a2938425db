#pragma once
// Clearing what an interrupted run left in a library or project folder: the program's own
// temporary files and tile files the library does not name. Nothing else is touched.
#include <QString>
#include <QStringList>

namespace vantorel::tilelib {

class TTilelib;

// Removes, in folder, the files this program writes aside before putting them in place
// (".saving-<name>", "<name>.part", "<name>.part~" and QSaveFile's "<name>.XXXXXX" beside
// one of finalNames), and the same in its ready/ and source/ folders. Returns what it
// removed.
QStringList RemoveInterruptedWrites(const QString& folder, const QStringList& finalNames);

// Removes the files of folder/<sub> for each sub in subfolders that no tile of lib names
// (slots below Count). Returns what it removed.
QStringList RemoveUnlistedTiles(const QString& folder, const TTilelib& lib,
                                const QStringList& subfolders);

// The files a library or project folder holds beside its tiles.
QStringList LibraryFileNames();

} // namespace vantorel::tilelib
