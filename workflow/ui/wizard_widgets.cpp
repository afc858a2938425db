#include "workflow/ui/wizard_widgets.h"

#include <QApplication>
#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <cmath>
#include <exception>

namespace vantorel::workflow::ui {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF box = size();
    QSizeF s = m_image.size();
    if (m_noEnlarge) s /= devicePixelRatioF();
    if (!m_noEnlarge || s.width() > box.width() || s.height() > box.height())
        s = s.scaled(box, Qt::KeepAspectRatio);
    const QRectF target(QPointF((box.width() - s.width()) / 2, (box.height() - s.height()) / 2), s);
    p.drawImage(target, m_image);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(e);
}

void ImageView::keyPressEvent(QKeyEvent* e) {
    if (focusPolicy() != Qt::NoFocus &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(e);
}

TrackBar::TrackBar(double min, double max, double value, int stepsPerUnit, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_min(min), m_max(max), m_steps(stepsPerUnit) {
    setRange(int(std::lround(min * stepsPerUnit)), int(std::lround(max * stepsPerUnit)));
    setSingleStep(std::max(1, stepsPerUnit / 10));
    setPageStep(std::max(1, int((maximum() - minimum()) / 10)));
    setValue(value);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit valueChangedF(this->value()); });
}

double TrackBar::value() const {
    return double(QSlider::value()) / m_steps;
}

void TrackBar::setValue(double v) {
    QSlider::setValue(int(std::lround(std::clamp(v, m_min, m_max) * m_steps)));
}

ColorPickerButton::ColorPickerButton(QWidget* parent) : QPushButton(parent) {
    setMinimumWidth(80);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor::fromRgba(m_color), this);
        if (c.isValid()) setColor(c.rgba());
    });
}

void ColorPickerButton::setColor(unsigned argb) {
    if (argb == m_color) return;
    m_color = argb;
    setToolTip(QColor::fromRgba(argb).name(QColor::HexArgb).toUpper());
    update();
    emit colorChanged(argb);
}

void ColorPickerButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    QPainter p(this);
    const QRect r = rect().adjusted(6, 5, -6, -5);
    p.fillRect(r, QColor::fromRgba(m_color));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

void ProgressBarSink::setProgress(int percent) {
    if (m_bar) m_bar->setValue(std::clamp(percent, 0, 100));
}

void ProgressBarSink::processEvents() {
    QCoreApplication::processEvents();
}

void ProgressBarSink::beep() {
    // One alert per operation: a search that leaves many cells empty would ring for each.
    if (m_beeped) return;
    m_beeped = true;
    QApplication::beep();
}

namespace {

MessageHandler& handlerSlot() {
    static MessageHandler handler;
    return handler;
}

} // namespace

QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    if (handlerSlot()) return handlerSlot()(parent, icon, text, buttons);
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

MessageHandler setMessageHandler(MessageHandler handler) {
    MessageHandler previous = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return previous;
}

bool runReportingErrors(QWidget* parent, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        showMessage(parent, QMessageBox::Critical, QString::fromUtf8(e.what()));
    }
    return false;
}

void centreOnParentWindow(QWidget* w) {
    QWidget* parent = w->parentWidget();
    if (!parent) return;
    const QRect area = parent->window()->frameGeometry();
    QRect r = w->frameGeometry();
    r.moveCenter(area.center());
    w->move(r.topLeft());
}

void nameControl(QWidget* w, const QString& name, const QString& caption) {
    w->setObjectName(name);
    w->setAccessibleName(caption.isEmpty() ? name : caption);
}

} // namespace vantorel::workflow::ui
