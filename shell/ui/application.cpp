/*
 * Turns the command line into options, prints help or version text when asked, and otherwise
 * builds the Qt application, its main window and event loop. runDesktop parses argv through
 * parseDesktopArguments first: help and version print and return 0 before any application object
 * exists, and a malformed option prints an error and returns 2. VantorelApplication wraps each
 * event delivery in runGuarded with no parent window. A screenshots folder replaces the
 * interactive run with takeScreenshots, whose result becomes the exit code.
 */
#include "shell/ui/application.h"

#include "imaging/cancellation.h"
#include "imaging/image_func.h"
#include "shell/ui/main_window.h"
#include "shell/ui/screenshots.h"
#include "imaging/ui/window_support.h"

#include <QIcon>
#include <cstdio>
#include <exception>

// The icon lives in this static library; its resources need an explicit start.
static void initShellResources() { Q_INIT_RESOURCE(vantorel); }

namespace vantorel::shell::ui {

// The macro is expanded in the file-scope helper above because Q_INIT_RESOURCE cannot be used
// inside a namespace.
void initResources() { initShellResources(); }

// Options are read left to right, so a later --seed or --screenshots overrides an earlier one. The
// first malformed option sets error and stops the loop, keeping what was read before it. Example:
// {"--seed", "7", "a.prj"} gives seed 7 and positional {"a.prj"}; {"--seed"} alone gives the error
// "--seed expects a value".
DesktopOptions parseDesktopArguments(const QStringList& arguments) {
    DesktopOptions o;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
            o.version = true;
        } else if (a == QLatin1String("--screenshots") || a == QLatin1String("--seed")) {
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("%1 expects a value").arg(a);
                break;
            }
            // Advancing i consumes the value, so it is never also taken as an option or a
            // positional argument, even when it starts with '-'.
            const QString value = arguments[++i];
            if (a == QLatin1String("--screenshots")) {
                o.screenshotsDir = value;
            } else {
                bool ok = false;
                // toUInt fails on negatives, non-digits and values beyond the unsigned range, so
                // "-1" and "abc" both set ok to false.
                const uint n = value.toUInt(&ok);
                if (!ok) {
                    o.error = QStringLiteral("--seed expects a whole number, got \"%1\"").arg(value);
                    break;
                }
                o.seed = n;
            }
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // Desktop environments may pass options of their own (-session, -style): the
            // toolkit takes those; anything else is ignored like a path that does not exist.
        } else {
            // A lone "-" has size 1, so it is kept here as a positional argument rather than
            // ignored as an option.
            o.positional << a;
        }
    }
    return o;
}

QString desktopHelpText() {
    return QStringLiteral(
        "Usage: vantorel [PROJECT]\n"
        "\n"
        "Vantorel turns one photograph into a photo mosaic made of your own photos.\n"
        "\n"
        "  PROJECT        a project file (Mosaic.Prj) to open at start; a path that is not an\n"
        "                 existing file is ignored\n"
        "  --seed N       makes the random choices reproducible\n"
        "  -h, --help     prints this text\n"
        "  -v, --version  prints the version\n"
        "\n"
        "The sample library and the stock patterns are installed on the first start into\n"
        "the folder Vantorel_S of your documents folder. The web addresses the program\n"
        "opens are read from the settings keys web/homepage, web/forum and web/help;\n"
        "\"View\" > \"Show Workshop Pages\" (key ui/showWorkshopPages) shows the work plan,\n"
        "robot code and guide card commands.\n");
}

QString desktopVersionText() {
    return QStringLiteral("vantorel %1\n").arg(QStringLiteral(VANTOREL_VERSION_STRING));
}

VantorelApplication::VantorelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VantorelApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // handled is written from inside the lambda; if the delivery throws, it stays false and false
    // is returned.
    imaging::ui::runGuarded(nullptr,
                            [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantorel"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VANTOREL_VERSION_STRING));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.vantorel.Vantorel"));
}

int runDesktop(int argc, char** argv) {
    QStringList arguments;
    // argv[0] is skipped, and the arguments are decoded with the local 8-bit encoding before any
    // QApplication exists.
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const DesktopOptions options = parseDesktopArguments(arguments);
    if (options.help) {
        std::fputs(desktopHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(desktopVersionText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "error: %s\n", options.error.toLocal8Bit().constData());
        return 2;
    }

    // The identity is set before the application object and before any QSettings use, so the
    // settings that the main window reads while it is built are stored under this organisation and
    // application name.
    setApplicationIdentity();
    // argc is passed by reference because QApplication may take the toolkit options it recognises
    // out of argv.
    VantorelApplication app(argc, argv);
    imaging::setPictureMemoryLimits();
    // "Cancel" stops work at the next step this thread takes, never inside a worker.
    imaging::markCancellationThread();
    // The resources must be registered before the ":/vantorel" icon path below can resolve.
    initResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/vantorel/vantorel.png")));

    MainWindowOptions windowOptions;
    windowOptions.positionalArguments = options.positional;
    windowOptions.seed = options.seed;
    if (!options.screenshotsDir.isEmpty()) {
        // With a screenshots folder, the window never queues its start-up steps from showEvent,
        // and no event loop runs.
        windowOptions.firstShowFromEventLoop = false;
        MainWindow window(windowOptions);
        return takeScreenshots(window, options.screenshotsDir);
    }
    MainWindow window(windowOptions);
    window.show();
    // The event loop's return value becomes the program's exit code.
    return app.exec();
}

} // namespace vantorel::shell::ui
