#pragma once
// TFnewImglib ("Create New Image Lib"): name, folder and tile size of a new library, which
// is then opened in the library editor, with the photos of a folder when one is given.
#include "tilelib/tile_library.h"

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vantorel::tilelib::ui {

class Tftilelibeditor;

class TFnewImglib : public QWidget {
    Q_OBJECT
  public:
    // The editor may come later (setEditor): the windows are created in a fixed order.
    TFnewImglib(TTilelib& workTileLib, QString userTilelibFolder, Tftilelibeditor* editor,
                QWidget* parent = nullptr);

    // From the browser's "New Tile Lib": name "New Photo Lib", fresh folder and readout.
    void openFromBrowser();
    void setEditor(Tftilelibeditor& editor) { m_editor = &editor; }
    // Efolder := the suggestion for the current name at when.
    void suggestFolder(const QDateTime& when = QDateTime::currentDateTime());
    // The printed-size readout of the number boxes; kept here until OK creates a library.
    void updateSizeReadout();
    // OK: the checks and their messages, then the library. True when one was created.
    bool createLibrary();
    // The header the window would give the library (size fields only).
    const TtileLibCfg& pendingSize() const { return m_size; }

  signals:
    // A library was created in folder and opened in the editor; library lists refresh.
    void libraryCreated(const QString& folder);

  private:
    TTilelib& m_lib;
    QString m_userTilelibFolder;
    Tftilelibeditor* m_editor;
    TtileLibCfg m_size{};
    QLineEdit* m_name;
    QLineEdit* m_folder;
    QSpinBox* m_width;
    QSpinBox* m_height;
    QDoubleSpinBox* m_dpi;
    QLabel* m_readout;
    QLineEdit* m_photos;
    QCheckBox* m_subfolders;
    QCheckBox* m_skipDuplicates;
    QCheckBox* m_smartCrop;
};

} // namespace vantorel::tilelib::ui
