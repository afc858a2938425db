#pragma once
// Every message box of the program goes through messageBox(), so tests can answer them,
// and every error a command raises goes through reportError() (the central error handler).
#include <QMessageBox>
#include <QString>
#include <functional>

namespace vantorel::workflow::ui {

// The answer to a command that has to wait for a running long operation.
inline const QString kBusyText =
    QStringLiteral("Please wait until the current operation has finished.");

enum class MessageKind { Information, Warning, Error, Confirmation };

// Replaces the message boxes (tests); returns the button the box was answered with.
using MessageHook = std::function<QMessageBox::StandardButton(
    MessageKind kind, const QString& title, const QString& text)>;
void setMessageHook(MessageHook hook);

// Shows a modal box with OK (Yes and No for a confirmation) and returns the answer.
QMessageBox::StandardButton messageBox(QWidget* parent, MessageKind kind, const QString& text,
                                       const QString& title = {});
inline void informationBox(QWidget* parent, const QString& text) {
    messageBox(parent, MessageKind::Information, text);
}

// The central error handler: an error box with the message; the program goes on.
void reportError(QWidget* parent, const QString& text);
// Runs a command; an exception it throws becomes an error box instead of ending the program.
// Returns whether the command finished without one.
bool runGuarded(QWidget* parent, const std::function<void()>& command);

} // namespace vantorel::workflow::ui
