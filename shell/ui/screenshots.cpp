#include "shell/ui/screenshots.h"

#include "shell/ui/main_window.h"
#include "workflow/ui/new_project_window.h"
#include "workflow/ui/overview_window.h"
#include "workflow/ui/save_project_window.h"
#include "workflow/ui/start_windows.h"
#include "workflow/ui/unzip_window.h"

#include <QApplication>
#include <QDir>
#include <QThread>
#include <cstdio>

namespace vantorel::shell::ui {

namespace {

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

QWidget* shown(QWidget* w) {
    w->show();
    w->raise();
    return w;
}

void showExtractionState(workflow::ui::Tfunzipper& unzipper) {
    workflow::UnzipDisplay& d = unzipper.display();
    d.Label_file = QStringLiteral("Default Img");
    d.ProgressBarMax = 265;
    d.ProgressBar1 = 97;
    d.lb_progress = QStringLiteral("97/265   IMG_0048.jpg");
}

} // namespace

std::vector<ScreenshotEntry> screenshotTable() {
    return {
        {QStringLiteral("main_window"),
         [](MainWindow& w) {
             // Zoomed out far enough to show the whole mosaic.
             w.setZoomPosition(20);
             return shown(&w);
         }},
        {QStringLiteral("overview"), [](MainWindow& w) { return shown(w.overviewWindow()); }},
        {QStringLiteral("start_screen"), [](MainWindow& w) { return shown(w.startScreen()); }},
        {QStringLiteral("start_screen_extracting"),
         [](MainWindow& w) {
             shown(w.startScreen());
             showExtractionState(*w.unzipWindow());
             w.unzipWindow()->showInside(w.startScreen());
             return static_cast<QWidget*>(w.startScreen());
         }},
        {QStringLiteral("package_extract"),
         [](MainWindow& w) {
             w.unzipWindow()->closeWindow();
             showExtractionState(*w.unzipWindow());
             w.unzipWindow()->showInside(nullptr);
             return static_cast<QWidget*>(w.unzipWindow());
         }},
        {QStringLiteral("about"), [](MainWindow& w) { return shown(w.aboutWindow()); }},
        {QStringLiteral("new_project_wizard"), [](MainWindow& w) { return shown(w.wizard()); }},
        {QStringLiteral("save_project"),
         [](MainWindow& w) {
             w.saveProjectWindow()->showForSave();
             return static_cast<QWidget*>(w.saveProjectWindow());
         }},
    };
}

int takeScreenshots(MainWindow& window, const QString& dir) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "error: cannot create \"%s\"\n", qPrintable(dir));
        return 1;
    }
    window.show();
    settle();
    window.runFirstShow();
    settle();
    int failures = 0;
    for (const ScreenshotEntry& entry : screenshotTable()) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window) w->hide();
        QWidget* target = entry.setup(window);
        settle();
        const QString path = QDir(dir).filePath(entry.name + QStringLiteral(".png"));
        if (!target || !target->grab().save(path)) {
            std::fprintf(stderr, "error: cannot write \"%s\"\n", qPrintable(path));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace vantorel::shell::ui
