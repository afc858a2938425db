#pragma once
// Finishing a QSaveFile so that a failed write is never reported as success.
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

} // namespace vantorel::imaging
