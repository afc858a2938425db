#pragma once
// TfBrowseImglib ("Photo Library"): every library on disk with its header and preview; the
// selected one is loaded into WorkTileLib for the editor.
#include "tilelib/tile_library.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;

namespace vantorel::tilelib::ui {

class TFnewImglib;
class Tftilelibeditor;

class TfBrowseImglib : public QWidget {
    Q_OBJECT
  public:
    // roots: the program's library folder first, then the user's.
    TfBrowseImglib(TTilelib& workTileLib, QStringList roots, TFnewImglib& newLib,
                   Tftilelibeditor* editor, QWidget* parent = nullptr);
    // The editor "Manage" opens; it may be created after the browser.
    void setEditor(Tftilelibeditor& editor);

    // ListTileLibs into ListBox1 and its hidden folder list.
    void refreshLists();
    // Refills the lists and shows the window (the main window's library commands).
    void openBrowser();
    // Clicking entry row. A library that cannot be loaded leaves nothing selected; one
    // without preview.jpg is loaded and shown without a preview.
    void selectLibrary(int row);
    // "Manage": the editor on the selected library.
    void manage();

    const QString& SelectedLibFolder() const { return m_selectedFolder; }
    const QStringList& folders() const { return m_folders; }

  private:
    void clearDetails();

    TTilelib& m_lib;
    QStringList m_roots;
    TFnewImglib& m_newLib;
    Tftilelibeditor* m_editor = nullptr;
    QStringList m_folders; // ListBox1_fullname
    QString m_selectedFolder;
    QListWidget* m_list;
    QLabel* m_name;
    QLabel* m_count;
    QLabel* m_path;
    QLabel* m_tileSize;
    QLabel* m_preview;
};

} // namespace vantorel::tilelib::ui
