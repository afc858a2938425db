#pragma once
// Small pieces the output windows share: a progress bar as imaging::Progress, control
// naming, and running a command with its errors shown as a message box.
#include "imaging/progress.h"

#include <QMessageBox>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;
class QWidget;

namespace vantorel::outputs::ui {

// Moves a progress bar (0..100) and keeps the windows painting between steps.
class ProgressBarProgress final : public imaging::Progress {
  public:
    explicit ProgressBarProgress(QProgressBar* bar) : m_bar(bar) {}
    void setProgress(int percent) override;
    void processEvents() override;

  private:
    QProgressBar* m_bar;
};

// Only keeps the windows painting (outputs whose progress is a text).
class EventsOnlyProgress final : public imaging::Progress {
  public:
    void setProgress(int) override {}
    void processEvents() override;
};

// objectName := name, accessible name := caption (else name); returns w.
template <class W> W* named(W* w, const char* name, const QString& caption = QString()) {
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(caption.isEmpty() ? QLatin1String(name) : caption);
    return w;
}

// Runs a command; an error becomes a critical message box over window, titled caption.
// Returns false when the command failed.
bool runCommand(QWidget* window, const std::function<void()>& command);

// A modal information box with the given buttons over window; returns the answer. Every
// message of the output windows goes through here.
QMessageBox::StandardButton informationBox(QWidget* window, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// True (after a beep) when a long operation is running, so a second one must not start.
bool refuseWhileBusy();

} // namespace vantorel::outputs::ui
