/*
 * Displays a caller-owned QImage scaled by a zoom, sizing itself to the scaled logical size for
 * its scroll area. The image is kept by address, so drawing into it needs bitmapChanged() to
 * resize and repaint; mouse positions are divided by the zoom before being emitted.
 */
#include "shell/ui/mosaic_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <cmath>

namespace vantorel::shell::ui {

namespace {
// A shared null image, so m_bitmap is never a null pointer before setBitmap.
const QImage kNoPicture;
}

MosaicView::MosaicView(const QImage& bitmap, QWidget* parent) : MosaicView(parent) {
    setBitmap(bitmap);
}

MosaicView::MosaicView(QWidget* parent) : QWidget(parent), m_bitmap(&kNoPicture) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    bitmapChanged();
}

void MosaicView::setBitmap(const QImage& bitmap) {
    // Only the address is kept: the image must outlive this view.
    m_bitmap = &bitmap;
    bitmapChanged();
}

QSizeF MosaicView::logicalSize() const {
    if (m_bitmap->isNull()) return {0, 0};
    const double dpr = m_bitmap->devicePixelRatio() > 0 ? m_bitmap->devicePixelRatio() : 1.0;
    return QSizeF(m_bitmap->width() / dpr, m_bitmap->height() / dpr);
}

void MosaicView::setZoom(double v) {
    m_zoom = v;
    bitmapChanged();
}

void MosaicView::bitmapChanged() {
    const QSizeF s = logicalSize() * m_zoom;
    // Rounded up: 1000x500 at zoom 0.9414 gives 942x471.
    setFixedSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
    update();
}

void MosaicView::paintEvent(QPaintEvent* event) {
    if (m_bitmap->isNull() || !(m_zoom > 0)) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the part in view is scaled: a large mosaic is mostly outside the scroll area.
    const QRectF exposed = QRectF(event->rect()) & QRectF(QPointF(0, 0), logicalSize() * m_zoom);
    if (exposed.isEmpty()) return;
    // Widget pixels to bitmap pixels: at device pixel ratio 2 and zoom 0.5, k is 4, so a 10-pixel
    // exposed strip reads 40 bitmap pixels.
    const double k = (m_bitmap->devicePixelRatio() > 0 ? m_bitmap->devicePixelRatio() : 1.0) / m_zoom;
    const QRectF source(exposed.left() * k, exposed.top() * k, exposed.width() * k,
                        exposed.height() * k);
    p.drawImage(exposed, *m_bitmap, source);
    if (!m_highlight.isEmpty()) {
        const QRectF r(m_highlight.topLeft() * m_zoom, m_highlight.size() * m_zoom);
        // Dark and light dashes: seen on any tile.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 3));
        p.drawRect(r.adjusted(-1, -1, 1, 1));
        p.setPen(QPen(Qt::yellow, 1, Qt::DashLine));
        p.drawRect(r.adjusted(-1, -1, 1, 1));
    }
}

void MosaicView::setHighlight(const QRectF& r) {
    if (r == m_highlight) return;
    m_highlight = r;
    update();
}

void MosaicView::mousePressEvent(QMouseEvent* event) {
    // At zoom 0.5 a press at x 100 reports 200.
    if (m_zoom > 0) emit mouseDown(event->position().x() / m_zoom, event->position().y() / m_zoom);
    QWidget::mousePressEvent(event);
}

void MosaicView::mouseMoveEvent(QMouseEvent* event) {
    if (m_zoom > 0 && (event->buttons() & Qt::LeftButton))
        emit mouseDrag(event->position().x() / m_zoom, event->position().y() / m_zoom);
    QWidget::mouseMoveEvent(event);
}

void MosaicView::mouseReleaseEvent(QMouseEvent* event) {
    // Emitted for any button, so a stroke ends however it was let go.
    emit mouseUp();
    QWidget::mouseReleaseEvent(event);
}

} // namespace vantorel::shell::ui
