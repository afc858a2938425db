/*
 * Routes every message box through one function that either hands the box to a replaceable hook or
 * shows the matching QMessageBox. It also turns exceptions thrown by commands into error boxes.
 * The hook lives in a function-local static, and an empty hook brings back the real boxes.
 * reportError and runGuarded both end in messageBox, so a hook set by a test also answers their
 * error boxes.
 */
#include "workflow/ui/messages.h"

#include <QApplication>
#include <exception>

namespace vantorel::workflow::ui {

namespace {

// A function-local static is built on first call, so the hook exists whenever setMessageHook or
// messageBox first runs, whatever the order of static initialisation.
MessageHook& hook() {
    static MessageHook h;
    return h;
}

// Used only when the caller gives no title; for example, an Error with an empty title gets the
// caption "Error".
QString defaultTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information: return QStringLiteral("Information");
    case MessageKind::Warning: return QStringLiteral("Warning");
    case MessageKind::Error: return QStringLiteral("Error");
    case MessageKind::Confirmation: return QStringLiteral("Confirm");
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return {};
}

} // namespace

void setMessageHook(MessageHook h) { hook() = std::move(h); }

QMessageBox::StandardButton messageBox(QWidget* parent, MessageKind kind, const QString& text,
                                       const QString& title) {
    const QString caption = title.isEmpty() ? defaultTitle(kind) : title;
    // The hook receives the final caption, so a test sees the same title a user would.
    if (hook()) return hook()(kind, caption, text);
    switch (kind) {
    case MessageKind::Information: return QMessageBox::information(parent, caption, text);
    case MessageKind::Warning: return QMessageBox::warning(parent, caption, text);
    case MessageKind::Error: return QMessageBox::critical(parent, caption, text);
    case MessageKind::Confirmation:
        // Only a confirmation offers two buttons; callers compare the result with
        // QMessageBox::Yes.
        return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No);
    }
    return QMessageBox::NoButton;
}

void reportError(QWidget* parent, const QString& text) {
    // With no parent given, the box goes over the window that has focus; if none has focus,
    // activeWindow is null and the box has no parent.
    if (!parent) parent = QApplication::activeWindow();
    messageBox(parent, MessageKind::Error, text);
}

bool runGuarded(QWidget* parent, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const std::bad_alloc&) {
        reportError(parent, QStringLiteral("Not enough memory to finish the command."));
    } catch (const std::exception& e) {
        reportError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(parent, QStringLiteral("The command failed with an unknown error."));
    }
    return false;
}

} // namespace vantorel::workflow::ui
