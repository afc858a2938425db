#pragma once
// Texts and files shared by the outputs: number formats, the error type, whole-file writes.
#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace vantorel::outputs {

// An output that cannot be made (bad settings, unwritable folder, unreadable tile photo).
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit OutputError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// "%4.2f" with the decimal separator of locale: texts shown to the user.
QString fmt42(double v, const QLocale& locale = QLocale());
// "%4.2f" with a point whatever the locale: texts read by machines.
QString machineFmt42(double v);

// Replaces path with data through a temporary file, so a failure leaves the earlier file.
void writeFileAtomically(const QString& path, const QByteArray& data);

} // namespace vantorel::outputs
