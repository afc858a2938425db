#include "shell/ui/mosaic_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace vantorel::shell::ui {

MosaicView::MosaicView(const QImage& bitmap, QWidget* parent) : QWidget(parent), m_bitmap(bitmap) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    bitmapChanged();
}

QSizeF MosaicView::logicalSize() const {
    if (m_bitmap.isNull()) return {0, 0};
    const double dpr = m_bitmap.devicePixelRatio() > 0 ? m_bitmap.devicePixelRatio() : 1.0;
    return QSizeF(m_bitmap.width() / dpr, m_bitmap.height() / dpr);
}

void MosaicView::setZoom(double v) {
    m_zoom = v;
    bitmapChanged();
}

void MosaicView::bitmapChanged() {
    const QSizeF s = logicalSize() * m_zoom;
    setFixedSize(int(std::ceil(s.width())), int(std::ceil(s.height())));
    update();
}

void MosaicView::paintEvent(QPaintEvent*) {
    if (m_bitmap.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF s = logicalSize() * m_zoom;
    p.drawImage(QRectF(QPointF(0, 0), s), m_bitmap);
}

void MosaicView::mousePressEvent(QMouseEvent* event) {
    if (m_zoom > 0) emit mouseDown(event->position().x() / m_zoom, event->position().y() / m_zoom);
    QWidget::mousePressEvent(event);
}

} // namespace vantorel::shell::ui
