#pragma once
// What every window of the program shares: the message boxes (one hook for tests), the
// central error handling of commands, control naming, a progress bar as the engine's
// progress, and the picture controls.
#include "imaging/progress.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointF>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>

class QMimeData;
class QPushButton;

namespace vantorel::imaging::ui {

// ---- Message boxes ----

// The answer to a command that has to wait for a running long operation.
inline const QString kBusyText =
    QStringLiteral("Please wait until the current operation has finished.");

// Answers the message boxes instead of the user (tests): gets the icon, the text and the
// buttons, returns the button pressed.
using MessageHook = std::function<QMessageBox::StandardButton(
    QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons)>;
// Installs hook (an empty one restores the boxes); returns the previous one.
MessageHook setMessageHook(MessageHook hook);

// The local files and folders a drag carries, in order.
QStringList droppedLocalPaths(const QMimeData* data);

// The window a message box belongs to: the active modal window, else the active window,
// else parent's window.
QWidget* messageBoxOwner(QWidget* parent);
// Every message box of the program: modal over messageBoxOwner(parent), returns the answer.
QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok);
inline void informationBox(QWidget* parent, const QString& text) {
    messageBox(parent, QMessageBox::Information, text);
}

// ---- Errors of commands ----

// The central error handler: an error box with the message; the program goes on.
void reportError(QWidget* parent, const QString& text);
// Runs a command; an exception it throws goes to reportError instead of ending the program.
// Returns whether the command finished without one.
bool runGuarded(QWidget* parent, const std::function<void()>& command);
// True (after a beep) while a long operation runs, so a second one must not start.
bool refuseWhileBusy();
// A "Cancel" button, enabled while a long operation runs; a click asks it to stop (it stops
// where its progress is cancellable).
QPushButton* cancelButton(QWidget* parent = nullptr);
// Escape in window w: stops a running operation, else closes w.
void escapeStopsOrCloses(QWidget* w);

// ---- Controls ----

// objectName := name; accessible name := caption without its surrounding blanks, else name.
void nameControl(QWidget* w, const QString& name, const QString& caption = {});
// nameControl on a control just made; returns it.
template <class W> W* named(W* w, const QString& name, const QString& caption = {}) {
    nameControl(w, name, caption);
    return w;
}
// What a control does, for its tooltip and accessible description; spoken, when given,
// becomes its accessible name (controls without a caption).
struct ControlHelp {
    const char* name; // object name
    const char* tip;
    const char* spoken = nullptr;
};
// Describes the named controls of window (each the first of that name); names not found
// are skipped, so a table may list controls a window builds only sometimes.
void describeControls(QWidget* window, std::initializer_list<ControlHelp> help);
// Places the window w over the centre of its parent's window (nothing without a parent).
void centreOnParentWindow(QWidget* w);
// The first time: centred over over's window. Every time: moved wholly onto the screen.
// Afterwards a window keeps the place the person gave it for the rest of the run.
void placeOver(QWidget* w, QWidget* over);

// A progress bar (or none) as the engine's progress: the bar moves and pending events run
// between steps, so the windows keep painting. One beep per operation (a progress of 0
// starts or ends one): a search that leaves many cells empty would ring for each.
class ProgressBarProgress final : public imaging::Progress {
  public:
    explicit ProgressBarProgress(QProgressBar* bar = nullptr) : m_bar(bar) {}
    void setBar(QProgressBar* bar) { m_bar = bar; }
    void setProgress(int percent) override;
    void processEvents() override;
    void beep() override;

  private:
    QPointer<QProgressBar> m_bar;
    bool m_beeped = false;
};

// A picture fitted into the control, aspect kept; a click (or Space/Enter when it takes the
// focus) emits clicked().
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
    QSize sizeHint() const override { return {200, 150}; }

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

// A picture shown in a label at its fixed logical size.
void showPicture(QLabel* label, const QImage& picture);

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

} // namespace vantorel::imaging::ui
