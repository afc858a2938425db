// tools_screenshots LIBRARY_FOLDER MAIN_IMAGE OUT_FOLDER: pictures of the library and
// editing windows.
#include "tools/ui/tool_screenshots.h"

#include <QApplication>
#include <cstdio>
#include <exception>

// arguments() includes the program name, so four entries mean the three folders and image. Each
// saved screenshot path is printed. The exit code is 2 on wrong usage, 1 if saving throws and 0
// otherwise.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: tools_screenshots LIBRARY_FOLDER MAIN_IMAGE OUT_FOLDER\n", stderr);
        return 2;
    }
    try {
        for (const QString& f : vantorel::tools::ui::saveEditingWindowScreenshots(args[1], args[2], args[3]))
            std::printf("%s\n", qPrintable(f));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
