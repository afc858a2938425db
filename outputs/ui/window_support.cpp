/*
 * Implements the helpers the output windows share: progress adapters that run the Qt event loop
 * between steps so windows keep painting, a command runner and an information box that both take
 * their title from the window, and a check that refuses new work while a long operation runs.
 */
#include "outputs/ui/window_support.h"

#include "workflow/long_operation.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <exception>

namespace vantorel::outputs::ui {

void ProgressBarProgress::setProgress(int percent) {
    // A null bar only loses the visible progress. Event processing still happens through
    // processEvents.
    if (m_bar) m_bar->setValue(percent);
}

void ProgressBarProgress::processEvents() {
    QCoreApplication::processEvents();
}

void EventsOnlyProgress::processEvents() {
    QCoreApplication::processEvents();
}

bool runCommand(QWidget* window, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        // Only std::exception is caught, and any other exception passes on. With no window the box
        // has an empty title.
        QMessageBox::critical(window, window ? window->windowTitle() : QString(),
                              QString::fromUtf8(e.what()));
    }
    return false;
}

QMessageBox::StandardButton informationBox(QWidget* window, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
    return QMessageBox::information(window, window ? window->windowTitle() : QString(), text,
                                    buttons);
}

bool refuseWhileBusy() {
    if (!workflow::LongOperation::running()) return false;
    QApplication::beep();
    return true;
}

} // namespace vantorel::outputs::ui
