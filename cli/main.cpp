// vantorel-cli: the mosaic engine without a screen, for batch work. Results go to standard
// output; standard error carries progress lines and errors, each error one line that
// starts with "error:".
#include "cli/cli_common.h"
#include "imaging/cancellation.h"
#include "imaging/image_func.h"
#include "imaging/program_random.h"
#include "workflow/main_image.h"

#include <QGuiApplication>
#include <cstdio>
#include <exception>

using namespace vantorel::cli;

namespace {

struct Command {
    const char* name;
    int (*run)(const QStringList&);
    const char* usage;
    bool ownHelp; // prints a longer text for --help itself
};

const Command kCommands[] = {
    {"lib-create", runLibCreate, "lib-create LIBDIR --name NAME [--tile WxH] [--dpi D]", false},
    {"lib-add", runLibAdd, "lib-add LIBDIR PATH...", false},
    {"lib-info", runLibInfo, "lib-info LIBDIR", false},
    {"make", runMake,
     "make [--main IMAGE | --sample N] [--lib LIBDIR] --out PICTURE [options] (--help)", true},
    {"render", runRender, "render PROJECT_FOLDER_OR_Mosaic.Prj --out PICTURE [--view MODE]", true},
    {"install-content", runInstallContent, "install-content", false},
    {"pick", runPick, "pick PROJECT --cell COL,ROW (--candidate K | --list) [--out PICTURE]", false},
    {"pen", runPen, "pen PROJECT --tile ID --cells COL,ROW[;COL,ROW...] [--out PICTURE]", false},
    {"grout", runGrout, "grout PROJECT RRGGBB [--out PICTURE]", false},
    {"workplan", runWorkplan,
     "workplan PROJECT --out DIR [--pages HxV] [--size 1000|2000|4000] [--no-fill] [--text-size N] [--page X,Y]",
     false},
    {"stats", runStats, "stats PROJECT [--by-count] [--xlsx FILE] [--csv FILE] [--images DIR]", false},
    {"cards", runCards, "cards PROJECT --out DIR [--count N] [--radius R] [--line W] [--color RRGGBB]",
     false},
    {"robot", runRobot,
     "robot PROJECT --page X,Y --out FILE [--robot 1|2|4] [--feeder 0|1] [--tiles-per-page WxH]", false},
    {"info", runInfo, "info PROJECT", false},
};

void printUsage() {
    printOut(QStringLiteral("usage: vantorel-cli COMMAND [ARGS]\ncommands:"));
    for (const Command& c : kCommands) printOut(QStringLiteral("  ") + QLatin1String(c.usage));
    printOut(QStringLiteral("  help, --help, --version"));
}

// Qt's own diagnostics (missing runtime folders, plugin notes, image decoder warnings) are
// not the user's business; its critical messages become ordinary error lines.
void cliMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) printError(message);
}

bool isHelp(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h") || a == QLatin1String("help");
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(cliMessageHandler);
    // No screen: text and pictures are drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    vantorel::imaging::seedProgramRandomFromClock();
    vantorel::imaging::setImageAllocationLimit();
    // Ctrl-C and SIGTERM stop at the next step, so the files being written are finished
    // or rolled back instead of left half-done.
    vantorel::imaging::installStopSignals();

    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        printError(QStringLiteral("no command given; \"vantorel-cli help\" lists the commands"));
        return 2;
    }
    if (isHelp(args[0])) {
        printUsage();
        return 0;
    }
    if (args[0] == QLatin1String("--version") || args[0] == QLatin1String("version")) {
        printOut(QStringLiteral("vantorel-cli %1").arg(QLatin1String(VANTOREL_VERSION)));
        return 0;
    }
    const QString name = args.takeFirst();
    for (const Command& c : kCommands) {
        if (name != QLatin1String(c.name)) continue;
        if (!c.ownHelp && (args.contains(QStringLiteral("--help")) ||
                           args.contains(QStringLiteral("-h")))) {
            printOut(QStringLiteral("usage: vantorel-cli ") + QLatin1String(c.usage));
            return 0;
        }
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
