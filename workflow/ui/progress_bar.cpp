/*
 * Shows imaging::Progress reports on a progress bar, clamped to 0–100. With no bar set, or with a
 * bar already destroyed (QPointer then reads null), the reports are dropped.
 */
#include "workflow/ui/progress_bar.h"

#include <QApplication>
#include <algorithm>

namespace vantorel::workflow::ui {

void ProgressBarProgress::setProgress(int percent) {
    if (m_bar) m_bar->setValue(std::clamp(percent, 0, 100));
}

void ProgressBarProgress::processEvents() { QCoreApplication::processEvents(); }

void ProgressBarProgress::beep() { QApplication::beep(); }

} // namespace vantorel::workflow::ui
