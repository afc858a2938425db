/*
 * Keeps its own copy of a picture and paints it as large as the widget allows, with the aspect
 * ratio kept and the picture centred; setPicture stores it and schedules a repaint.
 */
#include "workflow/ui/picture_view.h"

#include <QPainter>

namespace vantorel::workflow::ui {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PictureView::setPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    if (m_picture.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 400x200 picture in a 300x300 widget fits as 300x150, placed 75 pixels down from the top.
    const QSizeF fitted = QSizeF(m_picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    p.drawImage(target, m_picture);
}

} // namespace vantorel::workflow::ui
