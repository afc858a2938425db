#pragma once
// Files written beside their place and put there whole, so that a failed write is never
// reported as success and never leaves half a file in place of the earlier one.
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <memory>

namespace vantorel::imaging {

// Puts the file in place and returns an empty string, or cancels it and returns why it
// failed. QSaveFile::commit() alone reports success when the buffered data cannot be
// written out while the file is closed (a full disk then leaves an empty file in place of
// the old one), so the buffer is flushed and checked first. The message is the system's
// own ("No space left on device").
QString commitSaveFile(QSaveFile& file);

// Replaces path with bytes through a temporary file; returns an empty string, or why it
// failed (the earlier file is then untouched).
QString saveBytesAtomically(const QString& path, const QByteArray& bytes);

// Renames from over to (replacing it in one step); empty, or the system's reason.
QString renameOver(const QString& from, const QString& to);

// folder and name with one separator, whether or not folder already ends in one.
QString joinPath(const QString& folder, const QString& name);

// A file written aside and put in place by commit(); dropped uncommitted, it is removed and
// what path held stays. EachFile syncs it on commit (QSaveFile); Deferred writes path +
// suffix and leaves syncing to one sync of a whole batch (thousands of small files).
class AsideFile {
public:
    enum class Sync { EachFile, Deferred };
    AsideFile(const QString& path, Sync sync, const QString& suffix = QStringLiteral(".part"));
    ~AsideFile();
    AsideFile(const AsideFile&) = delete;
    AsideFile& operator=(const AsideFile&) = delete;

    QIODevice& device();
    bool open();
    bool write(const QByteArray& bytes);
    // Copies the file at from into it, in place of open() and write(). Deferred copies of
    // large files bypass the page cache where the file system allows: a library's photo
    // copies are gigabytes nobody reads soon, and copying them through the cache costs a
    // seventh of the CPU of adding them.
    bool copyFrom(const QString& from);
    // False when the data did not all reach the disk or the rename failed (errorString).
    bool commit();
    QString errorString() const;

private:
    QString m_path;
    std::unique_ptr<QSaveFile> m_save;
    std::unique_ptr<QFile> m_part;
    QString m_error;
    bool m_done = false;
    bool m_copied = false;
};

} // namespace vantorel::imaging
