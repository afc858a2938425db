#include "tilelib/library_session.h"
#include "imaging/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace vantorel::tilelib {

namespace {

const char* const kTileFolders[] = {"source", "ready"};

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
                                imaging::Progress* progress, LibrarySession* session) {
    AddSamplesResult r;
    imaging::Progress& p = imaging::progressOrNone(progress);
    const int n = int(files.size());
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
                    session->keepOriginal(QDir(root).filePath(QStringLiteral("source/") + name));
                    session->keepOriginal(QDir(root).filePath(QStringLiteral("ready/") + name));
                }
                if (lib.AddImgFile2(path)) {
                    ++r.added;
                    if (name != own) r.renamed << QStringLiteral("%1 -> %2").arg(own, name);
                } else
                    ++r.refusedFull;
            } catch (const TileLibError& e) {
                r.failures << QStringLiteral("%1: %2").arg(own, QString::fromStdString(e.what()));
            }
        }
        p.setProgress(n > 0 ? (a + 1) * 100 / n : 100);
        p.processEvents();
    }
    return r;
}

QString addSamplesReport(const AddSamplesResult& r) {
    QStringList parts;
    if (!r.failures.isEmpty())
        parts << QStringLiteral("%1 of the photos could not be added:\n").arg(r.failures.size()) +
                     r.failures.join(QLatin1Char('\n'));
    if (!r.skippedNames.isEmpty())
        parts << QStringLiteral("Skipped, already in the library: ") +
                     r.skippedNames.join(QStringLiteral(", "));
    if (!r.renamed.isEmpty())
        parts << QStringLiteral("Added under a name the library can store: ") +
                     r.renamed.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("\n\n"));
}

void LibrarySession::begin(const TTilelib& lib) {
    m_active = true;
    m_root = QDir::cleanPath(QDir::fromNativeSeparators(lib.rootPath()));
    m_originals.clear();
    const QStringList files = folderFiles(m_root);
    m_present = QSet<QString>(files.begin(), files.end());
}

void LibrarySession::keepOriginal(const QString& given) {
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(given));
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
    for (const QString& path : folderFiles(m_root))
        if (!m_present.contains(path)) QFile::remove(path);
    for (auto it = m_originals.cbegin(); it != m_originals.cend(); ++it) {
        if (const QString why = imaging::saveBytesAtomically(it.key(), it.value()); !why.isEmpty())
            throw TileLibError(QStringLiteral("cannot put back \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(it.key()), why)
                                   .toStdString());
    }
    lib.LoadTilelib(ImgLibFileName(m_root));
    end();
}

} // namespace vantorel::tilelib
