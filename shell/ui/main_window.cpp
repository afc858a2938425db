#include "shell/ui/main_window.h"

namespace vantorel::shell::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

} // namespace vantorel::shell::ui
