#pragma once
// Img_maincrop: the main image fitted into the view with the crop frame (rect_microp) and
// its four corner handles (Circle0..3). Pointer events go to the frame logic in logical
// units of this control; the frame and the handles take no input of their own.
#include "workflow/main_image.h"
#include "imaging/ui/window_support.h"

#include <QWidget>
#include <functional>

namespace vantorel::workflow::ui {

class CropViewWidget : public QWidget {
    Q_OBJECT
public:
    // aspect gives the mosaic's on-screen size (cfg.WidthPx, cfg.HeightPx).
    CropViewWidget(CropView& view, std::function<QSizeF()> aspect, QWidget* parent = nullptr);

    // Image_maincropPV, the picture of the last cut, near the upper right corner.
    imaging::ui::ImageView* previewImage() const { return m_preview; }
    // Whether frame editing is allowed (off while a long operation runs).
    void setEditable(bool on) { m_editable = on; }
    // NPA_ShowCropFrame: repaints the frame where CropRect says.
    void NPA_ShowCropFrame() { update(); }

signals:
    // The frame was changed by the pointer.
    void cropChanged();
    // The control's size or scale changed and the picture was fitted again.
    void viewRefitted();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void refit();

    CropView& m_view;
    std::function<QSizeF()> m_aspect;
    imaging::ui::ImageView* m_preview;
    bool m_editable = true;
};

} // namespace vantorel::workflow::ui
