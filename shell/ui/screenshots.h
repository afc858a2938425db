#pragma once
// Pictures of the program's windows in a typical state, for documentation and for looking
// at the layouts without clicking through the program (vantorel --screenshots DIR).
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace vantorel::shell::ui {

class MainWindow;

struct ScreenshotEntry {
    QString name;                              // file name without ".png"
    std::function<QWidget*(MainWindow&)> setup; // brings the window into its state
};

// One row per window; a new window is one more row.
std::vector<ScreenshotEntry> screenshotTable();

// Runs the first showing, then writes dir/<name>.png for every row. Returns 0 when every
// picture was written.
int takeScreenshots(MainWindow& window, const QString& dir);

} // namespace vantorel::shell::ui
