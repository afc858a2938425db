#pragma once
// Tfunzipper: "Package Extract", the progress of unpacking an archive.
#include "workflow/unzip.h"

#include <QLabel>
#include <QProgressBar>
#include <QWidget>

namespace vantorel::workflow::ui {

class Tfunzipper : public QWidget {
    Q_OBJECT
public:
    explicit Tfunzipper(QWidget* parent = nullptr);

    // The state Unzip_Extract reports into; every report is mirrored in the controls and
    // pending events are handled, so the windows repaint during a long extraction.
    UnzipDisplay& display() { return m_display; }
    // Shows the controls as they stand in display().
    void syncFromDisplay();

    // Shows the window embedded in host (the start screen), centred; without a host as a
    // window of its own.
    void showInside(QWidget* host);
    // Hides the window and makes it a window of its own again.
    void closeWindow();

    QLabel* Label_file;
    QLabel* lb_progress;
    QProgressBar* ProgressBar1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_owner;
    UnzipDisplay m_display;
};

} // namespace vantorel::workflow::ui
