/*
 * Helpers shared by the program's windows. Message boxes go through one replaceable hook.
 * runGuarded turns a command's exceptions into error boxes, or into a status-bar "Cancelled" note.
 * Cancel buttons and the Escape key follow LongOperation's running state through a singleton relay
 * object. There are also control naming, window placement, a progress-bar adapter and the picture
 * controls. The only shared state is the hook slot and the relay, and both are built on first use.
 */
#include "imaging/ui/window_support.h"

#include "imaging/cancellation.h"
#include "imaging/long_operation.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QUrl>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <exception>
#include <new>

namespace vantorel::imaging::ui {

namespace {

// A function-local static, so it exists whenever it is first used, whatever the order of static
// construction; it stays empty until setMessageHook installs something.
MessageHook& hookSlot() {
    static MessageHook hook;
    return hook;
}

} // namespace

// The previous hook is handed back so a test can restore it afterwards by passing it to this
// function again.
MessageHook setMessageHook(MessageHook hook) {
    MessageHook previous = std::move(hookSlot());
    hookSlot() = std::move(hook);
    return previous;
}

QStringList droppedLocalPaths(const QMimeData* data) {
    QStringList paths;
    // A null drag gives an empty list; URLs that are not local files are skipped.
    if (!data) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

QWidget* messageBoxOwner(QWidget* parent) {
    // Above whatever the person is looking at: a box owned by a window behind another
    // (the overview, a tool window) would hide under it and the program would look frozen.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    // With no modal or active window and a null parent, there is no owner, so the box below
    // becomes application-modal.
    return parent ? parent->window() : nullptr;
}

QMessageBox::StandardButton messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                       QMessageBox::StandardButtons buttons) {
    // While a hook is installed no box is shown: the hook's answer is returned directly and parent
    // is never looked at.
    if (hookSlot()) return hookSlot()(icon, text, buttons);
    QWidget* owner = messageBoxOwner(parent);
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, owner);
    // With an owner, only that window is blocked; without one, the whole application is.
    box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    return QMessageBox::StandardButton(box.exec());
}

void reportError(QWidget* parent, const QString& text) {
    if (!parent) parent = QApplication::activeWindow();
    messageBox(parent, QMessageBox::Critical, text);
}

bool runGuarded(QWidget* parent, const std::function<void()>& command) {
    // bad_alloc is caught before std::exception because it derives from it; otherwise the person
    // would see its bare what() text instead of the memory message.
    try {
        command();
        return true;
    } catch (const imaging::Cancelled&) {
        // Asked for by the person: no error to report; the work has put things back.
        if (QWidget* w = messageBoxOwner(parent); w && w->isVisible())
            if (auto* main = qobject_cast<QMainWindow*>(w->window()))
                main->statusBar()->showMessage(QStringLiteral("Cancelled"), 4000);
    } catch (const std::bad_alloc&) {
        reportError(parent, QStringLiteral("Not enough memory to finish the command."));
    } catch (const std::exception& e) {
        // The exception's text is read as UTF-8.
        reportError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(parent, QStringLiteral("The command failed with an unknown error."));
    }
    // A cancel, an error and an unknown throw all return false; only a normal return gives true.
    return false;
}

namespace {

// Relays LongOperation's start and end to the "Cancel" buttons.
class BusySignal : public QObject {
    Q_OBJECT
  public:
    // The relay is created on first use and never deleted. That same first call registers the
    // LongOperation observer that emits changed().
    static BusySignal& instance() {
        static BusySignal* signal = [] {
            auto* s = new BusySignal;
            LongOperation::setObserver([](bool on) { emit instance().changed(on); });
            return s;
        }();
        return *signal;
    }
  signals:
    void changed(bool running);
};

} // namespace

QPushButton* cancelButton(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("Cancel"), parent);
    b->setObjectName(QStringLiteral("CancelButton"));
    b->setAccessibleName(QStringLiteral("Cancel"));
    b->setToolTip(QStringLiteral("Stops the running operation and keeps what was there before "
                                 "it started (Esc)"));
    b->setAccessibleDescription(b->toolTip());
    // The signal only reports changes, so the button takes the current state here.
    b->setEnabled(LongOperation::running());
    QObject::connect(&BusySignal::instance(), &BusySignal::changed, b, &QWidget::setEnabled);
    QObject::connect(b, &QPushButton::clicked, b, [] { imaging::requestCancel(); });
    return b;
}

void escapeStopsOrCloses(QWidget* w) {
    // The action is owned by w, and WindowShortcut makes Esc work from any control in w's window.
    auto* escape = new QAction(w);
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    escape->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(escape, &QAction::triggered, w, [w] {
        // Whether to cancel or close is decided when Esc is pressed, not when the action is made.
        if (LongOperation::running())
            imaging::requestCancel();
        else
            w->close();
    });
    w->addAction(escape);
}

bool refuseWhileBusy() {
    // A true result means the caller must not start its command.
    if (!LongOperation::running()) return false;
    QApplication::beep();
    return true;
}

void nameControl(QWidget* w, const QString& name, const QString& caption) {
    w->setObjectName(name);
    const QString spoken = caption.trimmed();
    // A blank or whitespace-only caption falls back to name; for example, caption "  Save " gives
    // the accessible name "Save".
    w->setAccessibleName(spoken.isEmpty() ? name : spoken);
}

void describeControls(QWidget* window, std::initializer_list<ControlHelp> help) {
    for (const ControlHelp& h : help) {
        // findChild searches all descendants and takes the first match; names are Latin-1, tips
        // and spoken names UTF-8.
        QWidget* c = window->findChild<QWidget*>(QString::fromLatin1(h.name));
        if (!c) continue;
        c->setToolTip(QString::fromUtf8(h.tip));
        c->setAccessibleDescription(c->toolTip());
        if (h.spoken) c->setAccessibleName(QString::fromUtf8(h.spoken));
    }
}

void centreOnParentWindow(QWidget* w) {
    placeOver(w, w->parentWidget());
}

void placeOver(QWidget* w, QWidget* over) {
    // This property marks w as already placed, so later calls leave the position the person chose.
    // It is set only when there was a window to centre over.
    static const char* const kPlaced = "vantorelPlaced";
    if (!w->property(kPlaced).toBool() && over) {
        QRect r = w->frameGeometry();
        r.moveCenter(over->window()->frameGeometry().center());
        w->move(r.topLeft());
        w->setProperty(kPlaced, true);
    }
    // Wholly on the screen, below no edge: moved in when it would stick out.
    const QScreen* screen = over ? over->window()->screen() : w->screen();
    // With no screen known, nothing is clamped.
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect r = w->frameGeometry();
    // Example: a screen 1920 wide and a window 800 wide at x 1500 give a highest x of 1919 - 800 +
    // 1 = 1120, so x becomes 1120. The max keeps clamp's bounds ordered when the window is wider
    // than the screen, pinning it to the left edge.
    const int x =
        std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width() + 1));
    const int y =
        std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height() + 1));
    // The shift is measured on the frame but applied to pos(), so the frame's offset is kept.
    if (x != r.left() || y != r.top()) w->move(w->pos() + QPoint(x - r.left(), y - r.top()));
}

void ProgressBarProgress::setProgress(int percent) {
    // A progress of 0 or less re-arms the single beep.
    if (percent <= 0) m_beeped = false;
    // m_bar is a QPointer, so a destroyed bar is skipped; values are clamped, so 130 shows as 100.
    if (m_bar) m_bar->setValue(std::clamp(percent, 0, 100));
}

void ProgressBarProgress::processEvents() {
    QCoreApplication::processEvents();
    // A "Cancel" clicked meanwhile ends the work here, inside its command's guard.
    if (cancellable()) imaging::throwIfCancelled();
}

void ProgressBarProgress::beep() {
    // Only one beep until setProgress re-arms it.
    if (m_beeped) return;
    m_beeped = true;
    QApplication::beep();
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ImageView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF box = size();
    QSizeF s = m_image.size();
    // The native size is taken in logical pixels: a 400-pixel-wide image at a ratio of 2 counts as
    // 200.
    if (m_noEnlarge) s /= devicePixelRatioF();
    // Without noEnlarge the picture always fills the box (larger or smaller); with it, the picture
    // only shrinks.
    if (!m_noEnlarge || s.width() > box.width() || s.height() > box.height())
        s = s.scaled(box, Qt::KeepAspectRatio);
    // Centred: a 300x200 box and a 200x100 picture give the origin (50, 50).
    const QRectF target(QPointF((box.width() - s.width()) / 2, (box.height() - s.height()) / 2), s);
    p.drawImage(target, m_image);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(e);
}

void ImageView::keyPressEvent(QKeyEvent* e) {
    // Keys only activate the view when it can take the focus; other keys go to QWidget.
    if (focusPolicy() != Qt::NoFocus &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(e);
}

void showPicture(QLabel* label, const QImage& picture) {
    if (picture.isNull()) {
        label->setPixmap(QPixmap());
        return;
    }
    QPixmap pm = QPixmap::fromImage(picture);
    // The box is in device pixels: a 100x80 label at ratio 2 gives 200x160.
    const QSize box = label->size() * label->devicePixelRatioF();
    // An empty box, such as a label not yet laid out, leaves the pixmap unscaled.
    if (pm.size() != box && !box.isEmpty())
        pm = pm.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pm.setDevicePixelRatio(label->devicePixelRatioF());
    label->setPixmap(pm);
}

void PictureLabel::mousePressEvent(QMouseEvent* e) {
    // Press, move and release go only to the callbacks, not to QLabel; leave calls QLabel first.
    if (onDown) onDown(e->position());
}
void PictureLabel::mouseMoveEvent(QMouseEvent* e) {
    if (onMove) onMove(e->position());
}
void PictureLabel::mouseReleaseEvent(QMouseEvent* e) {
    if (onUp) onUp(e->position());
}
void PictureLabel::leaveEvent(QEvent* e) {
    QLabel::leaveEvent(e);
    if (onLeave) onLeave();
}

} // namespace vantorel::imaging::ui

#include "window_support.moc"
