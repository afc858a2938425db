#pragma once
// Small pieces the library and tool windows share: errors shown as message boxes, a
// progress bar as imaging::Progress, control naming, and a picture label that reports
// pointer events.
#include "imaging/progress.h"

#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QProgressBar>
#include <QString>
#include <functional>

namespace vantorel::tilelib::ui {

// Runs f; an exception becomes an error message box over parent and the event loop goes on.
void runReported(QWidget* parent, const std::function<void()>& f);

// objectName = name; accessible name = caption, else name.
void nameControl(QWidget* w, const QString& name, const QString& caption = QString());

// A picture shown at a fixed logical size.
void showPicture(QLabel* label, const QImage& picture);

// ProgressBar1 / ProgressBar_mainform as the engine's progress, repainting between steps.
class BarProgress final : public imaging::Progress {
  public:
    explicit BarProgress(QProgressBar* bar) : m_bar(bar) {}
    void setProgress(int percent) override;
    void processEvents() override;

  private:
    QProgressBar* m_bar;
};

// An image control that hands its pointer events (logical coordinates) to callbacks.
class PictureLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
    std::function<void(QPointF)> onDown, onMove, onUp;
    std::function<void()> onLeave;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
};

} // namespace vantorel::tilelib::ui
