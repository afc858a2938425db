#pragma once
// File dialogs with filters written as "Text|*.ext|Text|*.ext" pairs. Patterns also match
// names in any letter case ("*.prj" shows "Mosaic.Prj"). Every dialog goes through
// askFile(), so tests can answer them.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace vantorel::workflow::ui {

// "JPG|*.jpg|PNG |*.png" -> {"JPG (*.jpg *.[jJ][pP][gG])", "PNG  (*.png *.[pP][nN][gG])"}.
QStringList dialogNameFilters(const QString& pairs);
// The extension of a "*.ext" pattern ("jpg"), for the name filter at index.
QString filterExtension(const QString& pairs, int index);

struct FileDialogRequest {
    bool save = false;
    bool chooseFolder = false; // a folder, new or existing, instead of a file
    QString title;
    QString folder;        // initial folder, used as it is
    QString fileName;      // initial name (save)
    QString filterPairs;   // "Text|*.ext|..."
    QString defaultSuffix; // added to a typed name without extension (save)
};

// Replaces the dialogs (tests); returns the chosen path or empty for cancel.
using FileDialogHook = std::function<QString(const FileDialogRequest&)>;
void setFileDialogHook(FileDialogHook hook);

// Shows the dialog; the chosen path, empty when cancelled. A save dialog adds the
// extension of the chosen filter when the typed name has none.
QString askFile(QWidget* parent, const FileDialogRequest& request);

} // namespace vantorel::workflow::ui
