#pragma once
// One sitting of the library editor: adding photographs with a report of what failed, and
// putting the library folder back as it was when the editor opened it.
#include "imaging/progress.h"
#include "tilelib/smart_crop.h"
#include "tilelib/tile_library.h"

#include <functional>
#include <memory>

#include <QUndoCommand>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vantorel::tilelib {

// What "Add Tile Sample" did with a batch of files.
struct AddSamplesResult {
    int added = 0;
    int skipped = 0;      // the photo is already a tile of the library
    int refusedFull = 0;  // the library holds 1999 tiles
    QStringList failures; // "name: reason" of photos that could not be added
    QStringList skippedNames; // the photos skipped
    QStringList renamed;      // "name -> stored name" of photos added under another name
    QStringList duplicates;   // "name (as tile)" of photos skipped as duplicates
};

class LibrarySession;

// A tile taken out of a library, with what puts it back where it was.
struct RemovedTile {
    int index = -1;
    std::unique_ptr<TTileItem> item;
    std::uint8_t enabled = 1;
};
// Takes slot index out of lib: later tiles move up one place, Count drops by one. Its files
// stay until the library is saved. An index outside the library changes nothing (the
// result's index is then -1).
RemovedTile RemoveTile(TTilelib& lib, int index);
// Puts a removed tile back at its place.
void RestoreTile(TTilelib& lib, RemovedTile& removed);

// "Remove from Library" as an undo step of the library editor (done when made).
class TileRemoveEdit : public QUndoCommand {
public:
    // Removes tile index now; shown() is told the slot to show after each undo and redo.
    TileRemoveEdit(TTilelib& lib, int index, std::function<void(int)> shown);
    bool removedAnything() const { return m_removed.index >= 0; }
    // The removed tile's file name (empty while undone).
    QString removedName() const;
    void undo() override;
    void redo() override;

private:
    TTilelib& m_lib;
    int m_index;
    RemovedTile m_removed;
    std::function<void(int)> m_shown;
    bool m_done = true;
};

// Adds each file not yet in lib (by name without folder), in order. A photo that cannot be
// read or written is noted and the rest go on. With skipDuplicates, a photo whose picture
// the library or an earlier file of the batch already holds is skipped and noted. Progress
// a * 100 / n after file a, with a chance for the interface to repaint. crop says where
// the tiles are cut from their photos.
AddSamplesResult addTileSamples(TTilelib& lib, const QStringList& files,
                                imaging::Progress* progress, LibrarySession* session = nullptr,
                                bool skipDuplicates = false, TileCrop crop = TileCrop::Centre);
// The message shown after a batch with failures; empty when nothing failed.
QString addSamplesReport(const AddSamplesResult& r);

// Remembers the library folder at the start of an editing sitting: which files source/ and
// ready/ held, and the original bytes of any of them before they are overwritten. restore()
// removes the files added since, puts rewritten ones back and reloads lib from its
// imagelib.dat, which nothing but "Save Changes" writes.
class LibrarySession {
public:
    void begin(const TTilelib& lib);
    bool active() const { return m_active; }
    void end() { m_active = false; m_originals.clear(); m_present.clear(); }
    // Call before a file of the folder is overwritten.
    void keepOriginal(const QString& path);
    // Throws TileLibError when a file cannot be put back or the library file cannot be read.
    void restore(TTilelib& lib);

private:
    bool m_active = false;
    QString m_root;
    QSet<QString> m_present;                // paths in source/ and ready/ at the start
    QHash<QString, QByteArray> m_originals; // path -> bytes before the first overwrite
};

} // namespace vantorel::tilelib
