#pragma once
// TForm1: the main window, which creates every other window and routes the commands.
#include <QMainWindow>

namespace vantorel::shell::ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace vantorel::shell::ui
