#pragma once
// Small controls the workflow windows share: a picture that scales to its box, a slider
// with fractional positions, a colour button, a progress bar sink and the message boxes.
#include "imaging/progress.h"

#include <QImage>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QWidget>
#include <functional>

namespace vantorel::workflow::ui {

// Shows a picture fitted into the control, aspect kept; a click emits clicked().
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }
    QImage& bitmap() { return m_image; }
    // Repaint after bitmap() was drawn into.
    void imageChanged() { update(); }
    // Pictures are drawn at most at their own pixel size (no enlargement) when set.
    void setNoEnlarge(bool on) { m_noEnlarge = on; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QImage m_image;
    bool m_noEnlarge = false;
};

// A horizontal slider over [min, max] with steps fine enough for fractional positions.
class TrackBar : public QSlider {
    Q_OBJECT
public:
    TrackBar(double min, double max, double value, int stepsPerUnit, QWidget* parent = nullptr);
    double value() const;
    void setValue(double v);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }

signals:
    void valueChangedF(double value);

private:
    double m_min, m_max;
    int m_steps;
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

// A progress bar as the engine's progress sink: the bar moves and pending events run.
class ProgressBarSink : public imaging::Progress {
public:
    explicit ProgressBarSink(QProgressBar* bar) : m_bar(bar) {}
    void setProgress(int percent) override;
    void processEvents() override;
    void beep() override;

private:
    QProgressBar* m_bar;
    bool m_beeped = false;
};

// Message boxes of the workflow windows. The handler can be replaced (tests answer without
// a modal loop); it gets the icon, the text and the buttons and returns the answer.
using MessageHandler = std::function<QMessageBox::StandardButton(
    QWidget* parent, QMessageBox::Icon icon, const QString& text,
    QMessageBox::StandardButtons buttons)>;
QMessageBox::StandardButton showMessage(QWidget* parent, QMessageBox::Icon icon,
                                        const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
// Installs handler (an empty one restores the message boxes); returns the previous one.
MessageHandler setMessageHandler(MessageHandler handler);

// Runs fn; an error it raises is shown as an error message box and the window goes on.
// Returns whether fn completed.
bool runReportingErrors(QWidget* parent, const std::function<void()>& fn);

// Places the window w over the centre of its parent's window (nothing without a parent).
void centreOnParentWindow(QWidget* w);

// objectName := name; accessible name := caption, else name.
void nameControl(QWidget* w, const QString& name, const QString& caption = {});

} // namespace vantorel::workflow::ui
