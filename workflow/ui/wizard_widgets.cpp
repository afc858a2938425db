/*
 * Implements the wizard's fractional slider and colour button. TrackBar maps a double range onto
 * the integer slider by multiplying by a steps-per-unit factor, and re-emits each integer change
 * as valueChangedF with the scaled-back double. ColorPickerButton keeps an ARGB colour, opens a
 * colour dialog when clicked, and paints the colour as a swatch over the normal button face.
 */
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

TrackBar::TrackBar(double min, double max, double value, int stepsPerUnit, QWidget* parent)
    : TrackBar(parent) {
    configure(min, max, value, stepsPerUnit);
}

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 1);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit valueChangedF(this->value()); });
}

void TrackBar::configure(double min, double max, double value, int stepsPerUnit) {
    m_min = min;
    m_max = max;
    m_steps = std::max(1, stepsPerUnit);
    // Example: min 0.5, max 2 and 10 steps per unit give the integer range 5..20, and value()
    // divides back, so position 13 reads as 1.3.
    setRange(int(std::lround(min * m_steps)), int(std::lround(max * m_steps)));
    setSingleStep(std::max(1, m_steps / 10));
    setPageStep(std::max(1, int((maximum() - minimum()) / 10)));
    setValue(value);
}

double TrackBar::value() const {
    return double(QSlider::value()) / m_steps;
}

void TrackBar::setValue(double v) {
    // The value is clamped to the configured range before scaling, and rounding snaps it to the
    // nearest step, so m_min and m_max must be set first.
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

} // namespace vantorel::workflow::ui
