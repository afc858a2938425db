#pragma once
// Finishing a QSaveFile so that a failed write is never reported as success.
#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace vantorel::imaging {

// Puts the file in place and returns an empty string, or cancels it and returns why it
// failed. QSaveFile::commit() alone reports success when the buffered data cannot be
// written out while the file is closed (a full disk then leaves an empty file in place of
// the old one), so the buffer is flushed and checked first. The message is the system's
// own ("No space left on device").
inline QString commitSaveFile(QSaveFile& file) {
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        QString why = file.errorString();
        if (why.isEmpty()) why = QStringLiteral("write error");
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

// Replaces path with bytes through a temporary file; returns an empty string, or why it
// failed (the earlier file is then untouched).
inline QString saveBytesAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? QStringLiteral("write error") : why;
    }
    return commitSaveFile(file);
}

} // namespace vantorel::imaging
