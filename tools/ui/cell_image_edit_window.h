#pragma once
// TfCellImageEdit ("Image Editor"): which part of a library photo becomes its tile.
#include "tools/tile_image_edit.h"

#include <QWidget>

class QLabel;

namespace vantorel::imaging::ui {
class PictureLabel;
}
namespace vantorel::tilelib::ui {
class Tftilelibeditor;
} // namespace vantorel::tilelib::ui

namespace vantorel::tools::ui {

class TfCellImageEdit : public QWidget {
    Q_OBJECT
  public:
    // Opens on the tiles the editor's list asks for, and refreshes its thumbnails.
    TfCellImageEdit(tilelib::ui::Tftilelibeditor* editor, QWidget* parent = nullptr);
    // The library editor whose tiles this window crops; it may be created after this one.
    void setEditor(tilelib::ui::Tftilelibeditor& editor);

    // The edited tile of the editor's library; shows the window when its photo exists.
    bool openOn(int index);
    // "Reload", "Crop".
    void ImageEdit_Load();
    void crop();
    // Places Rect_MIcrop and the four handles over Img_tilecrop.
    void ImageEdit_ShowOverlay();

    TileImageEditor& state() { return m_edit; }
    // Shows the crop preview (Image2) of the frame as it stands.
    void refreshPreview() { showPreview(); }
    QWidget* cropView() const;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void showPreview();

    tilelib::ui::Tftilelibeditor* m_editor = nullptr;
    TileImageEditor m_edit;
    imaging::ui::PictureLabel* m_view;
    QWidget* m_rect;
    QWidget* m_handles[4];
    QLabel* m_current;
    QLabel* m_preview;
};

} // namespace vantorel::tools::ui
