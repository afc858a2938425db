#include "outputs/output_text.h"
#include "imaging/save_file.h"

#include <QSaveFile>

namespace vantorel::outputs {

QString fmt42(double v, const QLocale& locale) {
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    // At least four characters: "%4.2f" pads only values that two decimals leave shorter.
    return l.toString(v, 'f', 2).rightJustified(4, QLatin1Char(' '));
}

QString machineFmt42(double v) {
    return QString::asprintf("%4.2f", v);
}

void writeFileAtomically(const QString& path, const QByteArray& data) {
    if (const QString why = imaging::saveBytesAtomically(path, data); !why.isEmpty())
        throw OutputError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
}

} // namespace vantorel::outputs
