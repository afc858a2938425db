/*
 * Shows the progress of unpacking an archive, either as its own window or embedded and centred
 * inside a host window. Unzip_Extract reports into an UnzipDisplay. Each report copies that state
 * into the controls, handles pending events and then checks for a stop, so a cancel leaves the
 * extraction through an exception. closeWindow hides the panel and turns it back into a separate
 * window owned by the original parent, while paintEvent draws a border only while it is embedded.
 */
#include "workflow/ui/unzip_window.h"

#include "imaging/cancellation.h"
#include "imaging/ui/window_support.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel::workflow::ui {

namespace {
// The window's fixed size, used again whenever it is shown, embedded or turned back into a window.
constexpr int kWidth = 369;
constexpr int kHeight = 93;
} // namespace

// m_owner remembers the parent given at construction. closeWindow returns the panel to it after it
// has been embedded elsewhere.
Tfunzipper::Tfunzipper(QWidget* parent) : QWidget(parent, Qt::Window), m_owner(parent) {
    setObjectName(QStringLiteral("Tfunzipper"));
    setWindowTitle(QStringLiteral("Package Extract"));
    setAccessibleName(windowTitle());
    resize(kWidth, kHeight);

    Label_file = new QLabel(this);
    Label_file->setObjectName(QStringLiteral("Label_file"));
    QFont titleFont = Label_file->font();
    titleFont.setBold(true);
    Label_file->setFont(titleFont);
    lb_progress = new QLabel(this);
    lb_progress->setObjectName(QStringLiteral("lb_progress"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->setTextVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label_file);
    layout->addWidget(lb_progress);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(ProgressBar1, 1);
    progressRow->addWidget(imaging::ui::cancelButton(this));
    layout->addLayout(progressRow);

    // The order matters: the controls are updated first, then repainted by processEvents, and only
    // then can throwIfCancelled end the extraction. A cancel click handled in processEvents is
    // therefore seen in the same report.
    m_display.processEvents = [this](const UnzipDisplay&) {
        syncFromDisplay();
        QCoreApplication::processEvents();
        // A library is unpacked into a hidden folder that a stop removes again.
        imaging::throwIfCancelled();
    };
    syncFromDisplay();
}

void Tfunzipper::syncFromDisplay() {
    Label_file->setText(m_display.Label_file);
    Label_file->setAccessibleName(m_display.Label_file);
    lb_progress->setText(m_display.lb_progress);
    lb_progress->setAccessibleName(m_display.lb_progress);
    // A negative maximum becomes 0, and the value is kept within the range. For example, a maximum
    // of 10 with a value of 12 shows 10.
    ProgressBar1->setMaximum(std::max(0, m_display.ProgressBarMax));
    ProgressBar1->setValue(std::clamp(m_display.ProgressBar1, 0, ProgressBar1->maximum()));
}

void Tfunzipper::showInside(QWidget* host) {
    // The panel is reparented only when the host changes. As a child it fills its own background
    // so the host does not show through it.
    if (host && parentWidget() != host) {
        setParent(host, Qt::Widget);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }
    resize(kWidth, kHeight);
    // Centred in the host's coordinates. In an 800x600 host, the 369x93 panel lands at (215, 253).
    if (host)
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    else if (m_owner && !isVisible())
        move(m_owner->geometry().center() - QPoint(width() / 2, height() / 2));
    syncFromDisplay();
    show();
    raise();
    // Handles pending events so the panel appears before the extraction blocks the event loop.
    QCoreApplication::processEvents();
}

void Tfunzipper::closeWindow() {
    hide();
    // Undocks only when embedded. Reparenting with Qt::Window makes it a separate window owned by
    // m_owner again, at its fixed size.
    if (parentWidget() && !isWindow()) {
        setParent(m_owner, Qt::Window);
        resize(kWidth, kHeight);
    }
}

} // namespace vantorel::workflow::ui

namespace vantorel::workflow::ui {

void Tfunzipper::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // A separate window already has the frame the system draws.
    if (isWindow()) return;
    // Inside another window it needs an edge of its own.
    QPainter p(this);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace vantorel::workflow::ui
