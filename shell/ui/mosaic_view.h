#pragma once
// Image1: the main window's mosaic view. Shows the view bitmap at its logical size times
// the zoom, without drawing it again; reports mouse-downs in its own (unzoomed) units.
#include <QImage>
#include <QWidget>

namespace vantorel::shell::ui {

class MosaicView : public QWidget {
    Q_OBJECT
public:
    MosaicView(const QImage& bitmap, QWidget* parent = nullptr);
    // Shows nothing until setBitmap (the form file makes it so).
    explicit MosaicView(QWidget* parent = nullptr);
    // The picture shown, owned by the caller and drawn into in place.
    void setBitmap(const QImage& bitmap);

    // Image1's scale; the widget takes the bitmap's logical size times it.
    void setZoom(double v);
    double zoom() const { return m_zoom; }
    // Call after the bitmap was drawn into or resized.
    void bitmapChanged();
    // Outlines a rectangle (view units) over the picture, the cell the tile picker edits;
    // an empty one removes the outline.
    void setHighlight(const QRectF& r);
    QRectF highlight() const { return m_highlight; }
    // The bitmap's size in view units (device pixels / device pixel ratio).
    QSizeF logicalSize() const;

signals:
    void mouseDown(double x, double y);
    // The pointer moved with the left button held; then let go.
    void mouseDrag(double x, double y);
    void mouseUp();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    const QImage* m_bitmap;
    double m_zoom = 1.0;
    QRectF m_highlight;
};

} // namespace vantorel::shell::ui
