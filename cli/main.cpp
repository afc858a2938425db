// vantorel-cli: the mosaic engine without a screen, for batch work. Results go to standard
// output; standard error carries progress lines and errors, each error one line that
// starts with "error:".
#include "cli/cli_common.h"
#include "cli/help_text.h"
#include "imaging/cancellation.h"
#include "imaging/image_func.h"
#include "imaging/program_random.h"
#include "workflow/main_image.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <exception>

using namespace vantorel::cli;

namespace {

struct Command {
    const char* name;
    int (*run)(const QStringList&);
};

const Command kCommands[] = {
    {"lib-create", runLibCreate},
    {"lib-add", runLibAdd},
    {"lib-info", runLibInfo},
    {"make", runMake},
    {"render", runRender},
    {"install-content", runInstallContent},
    {"pick", runPick},
    {"pen", runPen},
    {"grout", runGrout},
    {"workplan", runWorkplan},
    {"sheets", runSheets},
    {"stats", runStats},
    {"cards", runCards},
    {"robot", runRobot},
    {"info", runInfo},
    {"web", runWeb},
};

// Qt's own diagnostics (missing runtime folders, plugin notes, image decoder warnings) are
// not the user's business; its critical messages become ordinary error lines.
void cliMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printError(message);
}

bool isHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// Takes --quiet out wherever it stands (before a lone "--"), so every command accepts it.
QStringList withoutQuiet(const QStringList& args) {
    QStringList kept;
    bool plain = false;
    for (const QString& a : args) {
        if (!plain && a == QLatin1String("--quiet")) {
            setQuiet(true);
            continue;
        }
        if (a == QLatin1String("--")) plain = true;
        kept << a;
    }
    return kept;
}

// "help", "help COMMAND", and the texts the build installs: "help --man",
// "help --bash-completion".
int runHelp(const QStringList& args) {
    if (args.isEmpty() || isHelp(args[0])) {
        printOut(commandListText());
        return 0;
    }
    if (args[0] == QLatin1String("--man")) {
        std::fputs(manPage(QLatin1String(VANTOREL_VERSION)).toUtf8().constData(), stdout);
        return 0;
    }
    if (args[0] == QLatin1String("--bash-completion")) {
        std::fputs(bashCompletion().toUtf8().constData(), stdout);
        return 0;
    }
    if (const CommandHelp* c = findCommandHelp(args[0])) {
        printOut(commandHelpText(*c));
        return 0;
    }
    printError(
        QStringLiteral("no command \"%1\"; \"vantorel-cli help\" lists the commands").arg(args[0]));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(cliMessageHandler);
    // Help needs no picture work: it is answered before the toolkit starts, which also lets
    // the build write the manual page without a display.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    raw = withoutQuiet(raw);
    if (raw.isEmpty()) {
        printError(QStringLiteral("no command given; \"vantorel-cli help\" lists the commands"));
        return 2;
    }
    if (raw[0] == QLatin1String("help") || isHelp(raw[0])) return runHelp(raw.mid(1));
    if (raw[0] == QLatin1String("--version") || raw[0] == QLatin1String("version")) {
        printOut(QStringLiteral("vantorel-cli %1").arg(QLatin1String(VANTOREL_VERSION)));
        return 0;
    }
    const CommandHelp* help = findCommandHelp(raw[0]);
    if (!help) {
        printError(
            QStringLiteral("unknown command \"%1\"; \"vantorel-cli help\" lists the commands")
                .arg(raw[0]));
        return 2;
    }
    const QStringList rest = raw.mid(1);
    if (std::any_of(rest.begin(), rest.end(), isHelp)) {
        printOut(commandHelpText(*help));
        return 0;
    }

    // No screen: text and pictures are drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    vantorel::imaging::seedProgramRandomFromClock();
    vantorel::imaging::setPictureMemoryLimits();
    // Ctrl-C and SIGTERM stop at the next step, so the files being written are finished
    // or rolled back instead of left half-done.
    vantorel::imaging::installStopSignals();

    // The toolkit takes its own options (-platform, -reverse) out of what the command sees.
    QStringList args = withoutQuiet(app.arguments().mid(1));
    const QString name = args.takeFirst();
    for (const Command& c : kCommands) {
        if (name != QLatin1String(c.name)) continue;
        try {
            return c.run(args);
        } catch (const vantorel::imaging::Cancelled& e) {
            // 128 + SIGINT, as a shell reports an interrupted command.
            printError(QString::fromStdString(e.what()));
            return 130;
        } catch (const std::exception& e) {
            printError(QString::fromStdString(e.what()));
            return 1;
        }
    }
    printError(QStringLiteral("unknown command \"%1\"; \"vantorel-cli help\" lists the commands")
                   .arg(name));
    return 2;
}
