/*
 * Draws the main image, the crop frame and its corner handles from the shared CropView, and turns
 * pointer and arrow-key input into calls on the crop functions for that view. The view state lives
 * outside the widget: this control only reads mi_Zoom, CropRect and CropCorners to paint, and
 * repaints through NPA_ShowCropFrame after each change. cropChanged is emitted after a pointer
 * drag or an arrow-key move. Whenever the control's size or screen scale differs from what the
 * view was fitted to, refit calls refitCropView and emits viewRefitted.
 */
#include "workflow/ui/crop_view_widget.h"
#include "imaging/ui/window_support.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace vantorel::workflow::ui {

using imaging::ui::nameControl;

namespace {
constexpr QRgb kFrameColor = 0xFFFEF576u;  // light yellow, at 0.4
constexpr QRgb kHandleColor = 0xFF66CCFFu; // light blue, at 0.5
constexpr qreal kHandleSize = 25;
} // namespace

CropViewWidget::CropViewWidget(CropView& view, std::function<QSizeF()> aspect, QWidget* parent)
    : QWidget(parent), m_view(view), m_aspect(std::move(aspect)), m_preview(new imaging::ui::ImageView(this)) {
    nameControl(this, QStringLiteral("Img_maincrop"));
    nameControl(m_preview, QStringLiteral("Image_maincropPV"));
    m_preview->resize(121, 113);
    m_preview->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus); // the arrow keys move the frame
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void CropViewWidget::paintEvent(QPaintEvent*) {
    // A move to a screen of another scale fits the picture again.
    if (Single(devicePixelRatioF()) != m_view.sceneScale) refit();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (m_view.mi_Zoom.isNull()) return;
    // mi_Zoom holds device pixels: drawn unscaled from the top-left corner.
    QImage zoom = m_view.mi_Zoom;
    // Tagging the copy with the scale makes drawImage map device pixels to logical ones: at a
    // scale of 2, a zoom 1200 pixels wide covers 600 logical pixels.
    zoom.setDevicePixelRatio(m_view.sceneScale);
    p.drawImage(QPointF(0, 0), zoom);
    p.setRenderHint(QPainter::Antialiasing, true);
    const TRectF& r = m_view.CropRect;
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        p.drawRect(r.toQRectF());
    }
    p.setPen(Qt::NoPen);
    p.setOpacity(0.4);
    p.setBrush(QColor::fromRgba(kFrameColor));
    p.drawRect(r.toQRectF());
    p.setOpacity(0.5);
    p.setBrush(QColor::fromRgba(kHandleColor));
    // Each handle is a 25-unit circle placed 13 units up and left of its corner, so it sits
    // roughly centred on the corner.
    for (const TPointF& c : m_view.CropCorners)
        p.drawEllipse(QRectF(c.X - 13, c.Y - 13, kHandleSize, kHandleSize));
}

void CropViewWidget::mousePressEvent(QMouseEvent* e) {
    if (!m_editable || e->button() != Qt::LeftButton) return;
    const QPointF pos = e->position();
    Img_maincropMouseDown(m_view, Single(pos.x()), Single(pos.y()));
}

void CropViewWidget::mouseMoveEvent(QMouseEvent* e) {
    // Once editing is switched off, any movement ends a drag that was started before, so the frame
    // does not follow the pointer afterwards.
    if (!m_editable) {
        Img_maincropMouseUp(m_view);
        return;
    }
    const QPointF pos = e->position();
    const QSizeF a = m_aspect();
    // Read before the move call, so the signal follows whether a drag was already in progress when
    // this event arrived.
    const bool dragging = m_view.cornerDrag || m_view.moveDrag;
    Img_maincropMouseMove(m_view, Single(pos.x()), Single(pos.y()), a.width(), a.height());
    NPA_ShowCropFrame();
    if (dragging) emit cropChanged();
}

void CropViewWidget::mouseReleaseEvent(QMouseEvent*) {
    Img_maincropMouseUp(m_view);
}

void CropViewWidget::leaveEvent(QEvent* e) {
    Img_maincropMouseLeave(m_view);
    QWidget::leaveEvent(e);
}

void CropViewWidget::keyPressEvent(QKeyEvent* e) {
    // Shift moves the frame 10 units per key press instead of 1.
    const Single step = e->modifiers() & Qt::ShiftModifier ? 10 : 1;
    Single dx = 0, dy = 0;
    switch (e->key()) {
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default: QWidget::keyPressEvent(e); return;
    }
    // Arrow keys are consumed here even when nothing moves, so they never reach the base class
    // while the frame is locked or no image is loaded.
    if (!m_editable || m_view.mi_Zoom.isNull()) return;
    m_view.moveBy(dx, dy, m_view.W(), m_view.H());
    NPA_ShowCropFrame();
    emit cropChanged();
}

void CropViewWidget::refit() {
    const Single scale = Single(devicePixelRatioF());
    // Nothing is done when size and scale are unchanged, so the call from paintEvent costs nothing
    // and viewRefitted is emitted only on a real change.
    if (Single(width()) == m_view.viewWidth && Single(height()) == m_view.viewHeight &&
        scale == m_view.sceneScale)
        return;
    refitCropView(m_view, Single(width()), Single(height()), scale);
    emit viewRefitted();
}

void CropViewWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Keeps the preview 8 units in from the right and top edges at every size.
    m_preview->move(width() - m_preview->width() - 8, 8);
    refit();
    update();
}

void CropViewWidget::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    refit();
}

} // namespace vantorel::workflow::ui
