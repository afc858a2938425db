/*
 * Turns "Text|pattern|Text|pattern" strings into Qt name filters and shows open, save or folder
 * dialogs through one entry point. Each pattern that contains a cased letter gets a bracketed
 * any-case twin, so upper-case names also match. askFile first asks the process-wide hook; only
 * when none is set does it build a QFileDialog in one of three modes. A save dialog's default
 * suffix is updated from the chosen filter through filterExtension.
 */
#include "workflow/ui/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace vantorel::workflow::ui {

namespace {

// A function-local static: it is created on first use and is shared by every dialog in the
// process.
FileDialogHook& hook() {
    static FileDialogHook h;
    return h;
}

// "*.prj" -> "*.[pP][rR][jJ]"; patterns without letters stay as they are.
QString anyCasePattern(const QString& pattern) {
    QString out;
    bool hasLetter = false;
    for (const QChar c : pattern) {
        // Only letters with distinct cases are bracketed; when none are present, an empty string
        // is returned ("*.*" gives ""), and the caller adds no second pattern.
        if (c.isLetter() && c.toLower() != c.toUpper()) {
            out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
            hasLetter = true;
        } else {
            out += c;
        }
    }
    return hasLetter ? out : QString();
}

} // namespace

QStringList dialogNameFilters(const QString& pairs) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList filters;
    // Texts and patterns are read in pairs, so a trailing text with no pattern is dropped:
    // "JPG|*.jpg|X" gives one filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p;
            const QString anyCase = anyCasePattern(p);
            if (!anyCase.isEmpty()) patterns << anyCase;
        }
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

QString filterExtension(const QString& pairs, int index) {
    const QStringList parts = pairs.split(QLatin1Char('|'));
    // Filter n uses the pattern part at 2n+1: index 1 reads parts[3].
    const qsizetype at = 2 * qsizetype(index) + 1;
    if (index < 0 || at >= parts.size()) return {};
    const QString first = parts[at].split(QLatin1Char(';')).value(0);
    const qsizetype dot = first.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const QString ext = first.mid(dot + 1);
    // Only the first pattern of the list counts; "*.*" or a pattern without a dot yields empty,
    // which leaves the suffix unchanged.
    return ext.contains(QLatin1Char('*')) ? QString() : ext;
}

void setFileDialogHook(FileDialogHook h) { hook() = std::move(h); }

QString askFile(QWidget* parent, const FileDialogRequest& request) {
    // With a hook set, no dialog is shown and the hook's answer is returned as it is.
    if (hook()) return hook()(request);
    QFileDialog dialog(parent, request.title, request.folder);
    const QStringList filters = dialogNameFilters(request.filterPairs);
    dialog.setNameFilters(filters);
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
        if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
        // The default suffix follows the chosen filter, so "Bitmap" writes a .bmp.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, &request, filters](const QString& f) {
                             const QString ext =
                                 filterExtension(request.filterPairs, int(filters.indexOf(f)));
                             if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
                         });
    } else if (request.chooseFolder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancel, or an empty selection below, returns an empty string.
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

} // namespace vantorel::workflow::ui
