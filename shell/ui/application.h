#pragma once
// The desktop program: command-line options, the application object with the central
// error handler, and the run.
#include <QApplication>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace vantorel::shell::ui {

struct DesktopOptions {
    bool help = false;
    bool version = false;
    QString screenshotsDir;               // --screenshots DIR (hidden)
    std::optional<std::uint32_t> seed;    // --seed N
    QStringList positional;               // the first one may name a project file
    QString error;                        // a malformed option
};

// Reads the arguments after the program name.
DesktopOptions parseDesktopArguments(const QStringList& arguments);
QString desktopHelpText();
QString desktopVersionText();

// The application whose event delivery is the central error handler: an exception that
// leaves any event handler becomes an error box, and the event loop goes on.
class VantorelApplication : public QApplication {
public:
    VantorelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Registers the program's icon (a resource of this static library).
void initResources();

// Program name, version and settings location of the desktop program.
void setApplicationIdentity();

// The whole program; --help and --version print and return without a display.
int runDesktop(int argc, char** argv);

} // namespace vantorel::shell::ui
