/*
 * Adds photos to a library, takes single tiles out and puts them back, and returns a library
 * folder to the state it had when an editing sitting began. addTileSamples sends each new photo
 * through AddImgFile2, or through prepareTile and commitTile when duplicates are checked or the
 * crop is not centred, and undoes the batch if the progress call throws. RemoveTile and
 * RestoreTile shift the slot arrays, and TileRemoveEdit wraps them as an undo step that removes
 * the tile when it is built. LibrarySession records which files source/ and ready/ held in
 * begin(), keeps the first bytes of each file before it is overwritten, and restore() deletes new
 * files, writes back the kept bytes and reloads the library.
 */
#include "tilelib/library_session.h"

#include "imaging/save_file.h"
#include "tilelib/duplicates.h"
#include "tilelib/library_building.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace vantorel::tilelib {

namespace {

const char* const kTileFolders[] = {"source", "ready"};

// Lists every file in source/ and ready/ under root, hidden ones included, as cleaned paths so
// that they compare equal to the paths LibrarySession cleans; a missing subfolder adds nothing.
QStringList folderFiles(const QString& root) {
    QStringList paths;
    for (const char* sub : kTileFolders) {
        const QDir dir(QDir(root).filePath(QLatin1String(sub)));
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            paths << QDir::cleanPath(dir.filePath(name));
    }
    return paths;
}

} // namespace

AddSamplesResult addTileSamples(TTilelib& lib, const QStringList& files,
                                imaging::Progress* progress, LibrarySession* session,
                                bool skipDuplicates, TileCrop crop) {
    AddSamplesResult r;
    imaging::Progress& p = imaging::progressOrNone(progress);
    const int n = int(files.size());
    // A batch stopped part-way takes back what it added: its tiles and the files it made.
    const int countBefore = std::clamp<int>(lib.Count, 0, kTileSlots);
    QStringList made;
    const auto takeBack = [&] {
        const int now = std::clamp<int>(lib.Count, 0, kTileSlots);
        for (int i = countBefore; i < now; ++i) {
            std::memset(&lib.items[i], 0, sizeof(TTileItem));
            lib.ItemEnable[i] = 0;
        }
        lib.Count = countBefore;
        for (const QString& f : std::as_const(made)) QFile::remove(f);
    };
    std::optional<DuplicateFinder> duplicates;
    // Built once from the library's current tiles, and only when asked for and there is something
    // to add.
    if (skipDuplicates && n > 0) duplicates.emplace(lib);
    for (int a = 0; a < n; ++a) {
        const QString& path = files[a];
        const QString own = QFileInfo(path).fileName();
        if (lib.TileOfPhoto(path) >= 0) {
            ++r.skipped;
            r.skippedNames << own;
        } else {
            const QString name = lib.StorableTileName(own);
            try {
                if (session) {
                    const QString root = lib.rootPath();
                    // Saves the bytes of both stored paths before anything can overwrite them;
                    // keepOriginal ignores paths that did not exist when the session began.
                    session->keepOriginal(QDir(root).filePath(QStringLiteral("source/") + name));
                    session->keepOriginal(QDir(root).filePath(QStringLiteral("ready/") + name));
                }
                // Only paths that do not exist yet are recorded, so takeBack deletes files this
                // batch created and never a file it overwrote.
                QStringList fresh;
                for (const char* sub : {"source/", "ready/"})
                    if (const QString f = QDir(lib.rootPath()).filePath(QLatin1String(sub) + name);
                        !QFileInfo::exists(f))
                        fresh << f;
                // The prepared path is taken only when the library can hold another tile of a
                // known size; otherwise AddImgFile2 decides, refusing or throwing by its own
                // checks.
                const bool ready = lib.Count >= 0 && lib.Count < kMaxAddedTiles &&
                                   lib.cfg.widthPx > 0 && lib.cfg.heightPx > 0 &&
                                   !lib.cfg.Rootpath.empty();
                if ((duplicates || crop != TileCrop::Centre) && ready) {
                    // Prepared here rather than in AddImgFile2, so the tile is compared
                    // before anything is written.
                    const PreparedTile tile =
                        prepareTile(path, lib.cfg.widthPx, lib.cfg.heightPx, crop);
                    // A duplicate is looked up only for a tile that came out at exactly the
                    // library size; found->of names the tile it matches.
                    if (const auto found = tile.tileOk && duplicates
                                               ? duplicates->find(path, tile.info, tile.hash)
                                               : std::nullopt) {
                        ++r.skipped;
                        r.duplicates << QStringLiteral("%1 (as %2)").arg(own, found->of);
                    } else if (lib.commitTile(path, tile, TileSync::EachFile)) {
                        made << fresh;
                        ++r.added;
                        // Remembered so that later files of the same batch are compared against
                        // this one too.
                        if (duplicates) duplicates->remember(path, tile.info, tile.hash, name);
                        if (name != own) r.renamed << QStringLiteral("%1 -> %2").arg(own, name);
                    } else {
                        ++r.refusedFull;
                    }
                } else if (lib.AddImgFile2(path)) {
                    made << fresh;
                    ++r.added;
                    if (name != own) r.renamed << QStringLiteral("%1 -> %2").arg(own, name);
                } else
                    ++r.refusedFull;
            } catch (const TileLibError& e) {
                // A TileLibError only affects its own photo: it is noted as "name: reason" and the
                // loop goes on to the next file.
                r.failures << QStringLiteral("%1: %2").arg(own, QString::fromStdString(e.what()));
            }
        }
        // For example, with n = 4 the progress reads 25, 50, 75 and 100 after each file.
        p.setProgress(n > 0 ? (a + 1) * 100 / n : 100);
        try {
            // processEvents may throw to stop the batch; the tiles and files added so far are
            // taken back before the exception goes on.
            p.processEvents();
        } catch (...) {
            takeBack();
            throw;
        }
    }
    return r;
}

RemovedTile RemoveTile(TTilelib& lib, int index) {
    RemovedTile r;
    const int n = std::clamp<int>(lib.Count, 0, kTileSlots);
    // An index outside 0..n-1 returns an empty RemovedTile whose index stays -1.
    if (index < 0 || index >= n) return r;
    r.index = index;
    // A copy of the slot, kept so that RestoreTile can put it back.
    r.item = std::make_unique<TTileItem>(lib.items[index]);
    r.enabled = lib.ItemEnable[index];
    // For example, with n = 5 and index 1, slots 2..4 move to 1..3, slot 4 is zeroed and Count
    // becomes 4.
    std::move(lib.items + index + 1, lib.items + n, lib.items + index);
    std::move(lib.ItemEnable + index + 1, lib.ItemEnable + n, lib.ItemEnable + index);
    std::memset(&lib.items[n - 1], 0, sizeof(TTileItem));
    lib.ItemEnable[n - 1] = 0;
    lib.Count = n - 1;
    return r;
}

void RestoreTile(TTilelib& lib, RemovedTile& removed) {
    const int n = std::clamp<int>(lib.Count, 0, kTileSlots);
    // Does nothing without a kept item, or when the index is past the end or the library is full;
    // index == n puts the tile back at the end.
    if (!removed.item || removed.index < 0 || removed.index > n || n >= kTileSlots) return;
    // Slots index..n-1 move one place down to open the gap at index.
    std::move_backward(lib.items + removed.index, lib.items + n, lib.items + n + 1);
    std::move_backward(lib.ItemEnable + removed.index, lib.ItemEnable + n, lib.ItemEnable + n + 1);
    lib.items[removed.index] = *removed.item;
    lib.ItemEnable[removed.index] = removed.enabled;
    lib.Count = n + 1;
    // Cleared so that the same RemovedTile cannot be put back twice.
    removed.item.reset();
}

// Sections are joined by blank lines, and the result is empty when all four lists are empty.
QString addSamplesReport(const AddSamplesResult& r) {
    QStringList parts;
    if (!r.failures.isEmpty())
        parts << QStringLiteral("%1 of the photos could not be added:\n").arg(r.failures.size()) +
                     r.failures.join(QLatin1Char('\n'));
    if (!r.skippedNames.isEmpty())
        parts << QStringLiteral("Skipped, already in the library: ") +
                     r.skippedNames.join(QStringLiteral(", "));
    if (!r.duplicates.isEmpty())
        parts << (r.duplicates.size() == 1
                      ? QStringLiteral("Skipped 1 duplicate: ")
                      : QStringLiteral("Skipped %1 duplicates: ").arg(r.duplicates.size())) +
                     r.duplicates.join(QStringLiteral(", "));
    if (!r.renamed.isEmpty())
        parts << QStringLiteral("Added under a name the library can store: ") +
                     r.renamed.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("\n\n"));
}

void LibrarySession::begin(const TTilelib& lib) {
    m_active = true;
    // Cleaned, with forward separators, so the paths derived from it match those keepOriginal and
    // folderFiles produce.
    m_root = QDir::cleanPath(QDir::fromNativeSeparators(lib.rootPath()));
    m_originals.clear();
    const QStringList files = folderFiles(m_root);
    m_present = QSet<QString>(files.begin(), files.end());
}

void LibrarySession::keepOriginal(const QString& given) {
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(given));
    // Only the first overwrite of a file present at begin() is kept; files created later need no
    // copy because restore deletes them.
    if (!m_active || m_originals.contains(path) || !m_present.contains(path)) return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw TileLibError(QStringLiteral("cannot keep a copy of \"%1\": %2")
                               .arg(QDir::toNativeSeparators(path), f.errorString())
                               .toStdString());
    m_originals.insert(path, f.readAll());
}

void LibrarySession::restore(TTilelib& lib) {
    if (!m_active) return;
    // New files are removed first, and then the kept originals are written back atomically.
    for (const QString& path : folderFiles(m_root))
        if (!m_present.contains(path)) QFile::remove(path);
    for (auto it = m_originals.cbegin(); it != m_originals.cend(); ++it) {
        if (const QString why = imaging::saveBytesAtomically(it.key(), it.value()); !why.isEmpty())
            throw TileLibError(QStringLiteral("cannot put back \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(it.key()), why)
                                   .toStdString());
    }
    // The library is reloaded from imagelib.dat, and end() then drops the snapshot.
    lib.LoadTilelib(ImgLibFileName(m_root));
    end();
}

// The tile is removed here, so m_done makes the redo that QUndoStack::push calls do nothing the
// first time.
TileRemoveEdit::TileRemoveEdit(TTilelib& lib, int index, std::function<void(int)> shown)
    : QUndoCommand(QStringLiteral("Remove from Library")), m_lib(lib), m_index(index),
      m_removed(RemoveTile(lib, index)), m_shown(std::move(shown)) {}

QString TileRemoveEdit::removedName() const {
    return m_removed.item && m_removed.index >= 0 ? m_removed.item->FileName.str() : QString();
}

void TileRemoveEdit::undo() {
    // An index of -1 means nothing was removed or the step is already undone.
    if (m_removed.index < 0) return;
    RestoreTile(m_lib, m_removed);
    m_removed.index = -1;
    if (m_shown) m_shown(m_index);
}

void TileRemoveEdit::redo() {
    // std::exchange returns true only on the first call, then lets later redos remove the tile
    // again.
    if (std::exchange(m_done, false)) return;
    m_removed = RemoveTile(m_lib, m_index);
    if (m_shown) m_shown(m_index);
}

} // namespace vantorel::tilelib
