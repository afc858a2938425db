#pragma once
// imaging::Progress shown on a progress bar; pending events are handled between steps so
// the windows keep painting and answering during long work.
#include "imaging/progress.h"

#include <QPointer>
#include <QProgressBar>

namespace vantorel::workflow::ui {

class ProgressBarProgress final : public imaging::Progress {
public:
    explicit ProgressBarProgress(QProgressBar* bar = nullptr) : m_bar(bar) {}
    void setBar(QProgressBar* bar) { m_bar = bar; }
    void setProgress(int percent) override;
    void processEvents() override;
    void beep() override;

private:
    QPointer<QProgressBar> m_bar;
};

} // namespace vantorel::workflow::ui
