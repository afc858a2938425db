/*
 * Helpers shared by the tool windows: an exception caught as a message box, control naming, a
 * picture fitted to its label, a progress bar as engine progress, and a label that passes mouse
 * events to callbacks.
 */
#include "tilelib/ui/ui_support.h"

#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <exception>

namespace vantorel::tilelib::ui {

void runReported(QWidget* parent, const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        // Only std::exception is caught here; any other exception type still propagates to the
        // caller.
        QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromStdString(e.what()));
    }
}

void nameControl(QWidget* w, const QString& name, const QString& caption) {
    w->setObjectName(name);
    w->setAccessibleName(caption.isEmpty() ? name : caption.trimmed());
}

void showPicture(QLabel* label, const QImage& picture) {
    if (picture.isNull()) {
        label->setPixmap(QPixmap());
        return;
    }
    QPixmap pm = QPixmap::fromImage(picture);
    // For example, a 100 x 50 label at device pixel ratio 2 gives a 200 x 100 box, and the picture
    // is scaled to fit it with its aspect ratio kept.
    const QSize box = label->size() * label->devicePixelRatioF();
    if (pm.size() != box && !box.isEmpty())
        pm = pm.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // With the ratio set, the pixmap is drawn at the label's logical size and stays sharp on
    // high-density screens.
    pm.setDevicePixelRatio(label->devicePixelRatioF());
    label->setPixmap(pm);
}

void BarProgress::setProgress(int percent) {
    if (m_bar) m_bar->setValue(percent);
}

void BarProgress::processEvents() {
    // This lets the bar repaint, and the window respond, during a long engine run on the GUI
    // thread.
    QCoreApplication::processEvents();
}

void PictureLabel::mousePressEvent(QMouseEvent* e) {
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

} // namespace vantorel::tilelib::ui
