#include "shell/ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vantorel::shell::ui::MainWindow w;
    w.show();
    return app.exec();
}
