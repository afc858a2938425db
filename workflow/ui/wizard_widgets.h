#pragma once
// Controls of the wizard's pages: a slider with fractional positions and a colour button.
#include <QPushButton>
#include <QSlider>

namespace vantorel::workflow::ui {

// A horizontal slider over [min, max] with steps fine enough for fractional positions.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    TrackBar(double min, double max, double value, int stepsPerUnit, QWidget* parent = nullptr);
    // Over [0, 1] in whole steps until configure() (the form files make it so).
    explicit TrackBar(QWidget* parent = nullptr);
    void configure(double min, double max, double value, int stepsPerUnit);
    double value() const;
    void setValue(double v);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }

signals:
    void valueChangedF(double value);

private:
    double m_min = 0, m_max = 1;
    int m_steps = 1;
};

// A colour drop-down: the button shows the colour and opens a colour chooser.
class ColorPickerButton : public QPushButton {
    Q_OBJECT
public:
    explicit ColorPickerButton(QWidget* parent = nullptr);
    unsigned color() const { return m_color; }
    // Emits colorChanged when the colour differs.
    void setColor(unsigned argb);

signals:
    void colorChanged(unsigned argb);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    unsigned m_color = 0xFFFFF8DCu;
};

} // namespace vantorel::workflow::ui
