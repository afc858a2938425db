#pragma once
// Tftilelibeditor ("Edit Cap Image Library"): the tiles of WorkTileLib, adding photographs,
// saving or discarding the changes, and the library's colour range.
#include "tilelib/library_session.h"
#include "tilelib/tile_library.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QUndoCommand;
class QUndoStack;

namespace vantorel::tilelib::ui {

class Tftilelibeditor : public QWidget {
    Q_OBJECT
  public:
    explicit Tftilelibeditor(TTilelib& workTileLib, QWidget* parent = nullptr);
    ~Tftilelibeditor() override;

    // Fills the list, remembers the library folder as it is now (for "Discard Changes")
    // and shows the window.
    void openEditor();
    // Rebuilds listview1 from the library.
    void fillList();
    // Reloads one entry's thumbnail from its ready tile.
    void refreshEntry(int index);
    // "Add Tile Sample" after the dialog: photos not yet in the library, in order. A photo
    // that cannot be added is reported at the end; the rest are added. While "Skip
    // duplicates" is checked (as it is at first), duplicates are left out and listed.
    void addSamples(const QStringList& files);
    void saveChanges();
    void discardChanges();
    // "Remove from Library" (Delete): the selected tile leaves the list, an undo step. Its
    // files go when the changes are saved.
    void removeSelected();
    // Removals and tile crops, undone and redone until the changes are saved or discarded
    // (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y).
    void undoStep();
    void redoStep();
    // Takes an edit made elsewhere (the tile image editor's crop), done already.
    void pushEdit(QUndoCommand* edit);
    // Refills the list and selects slot index (an edit's refresh).
    void showSlot(int index);
    QUndoStack& undoStack() { return *m_undo; }
    // "Add Folder...": the photos of a folder, and of its sub-folders when "Include
    // subfolders" is checked (as it is at first).
    void addFolder(const QString& folder);
    // The add choices ("Include subfolders", "Skip duplicates", "Smart crop"), as another
    // window chose them.
    void setAddChoices(bool subfolders, bool skipDuplicates, bool smartCrop);
    void showColorRange();
    // The tile last clicked in the list.
    int SelectedTileIndex() const { return m_selectedTile; }
    // Clicking an entry: SelectedTileIndex, then the tile image editor when its photo exists.
    void selectEntry(int index);
    // Draws the colour range of a library (540 x 180 is shown); set by the program.
    void setColorRangeDrawer(std::function<QImage(const TTilelib&)> drawer) {
        m_colorRange = std::move(drawer);
    }
    // Keeps a file's original before the tile image editor overwrites it.
    LibrarySession& session() { return m_session; }
    TTilelib& library() { return m_lib; }

  protected:
    // Photos or folders of photos dropped on the window are added as "Add Tile Sample"
    // adds them.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  signals:
    // A tile whose source photo exists was clicked; the tile image editor opens on it.
    void tileImageEditRequested(int index);
    // The library was saved (lists and previews that show it may refresh).
    void librarySaved();

  private:
    TTilelib& m_lib;
    LibrarySession m_session;
    int m_selectedTile = 0;
    std::function<QImage(const TTilelib&)> m_colorRange;
    QTreeWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_save;
    QPushButton* m_discard;
    QPushButton* m_remove;
    QPushButton* m_addFolder;
    QCheckBox* m_subfolders;
    QUndoStack* m_undo;
    QPushButton* m_undoButton;
    QPushButton* m_redoButton;
    QCheckBox* m_skipDuplicates; // on at first
    QCheckBox* m_smartCrop;      // off at first: tiles from the centre, as ever
    QPushButton* m_colorButton;
    QLabel* m_colorImage;
    QProgressBar* m_progress;
};

} // namespace vantorel::tilelib::ui
