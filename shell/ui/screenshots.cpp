/*
 * Produces a PNG of each of the program's windows by walking a table of named setup steps. Each
 * step puts one window of the shared MainWindow into a sample state and returns the widget to
 * photograph. takeScreenshots first shows the main window and runs its first showing. Then, for
 * every row, it hides the other top-level windows, runs the setup, lets Qt process events and
 * grabs the returned widget into dir/<name>.png. Rows run in table order against one window, so a
 * row may rely on, or must undo, what earlier rows left behind.
 */
#include "shell/ui/screenshots.h"

#include "outputs/ui/pos_card_window.h"
#include "outputs/ui/print_sheets_window.h"
#include "outputs/ui/project_info_window.h"
#include "outputs/ui/robot_code_window.h"
#include "outputs/ui/tile_count_window.h"
#include "outputs/ui/work_plan_window.h"
#include "shell/install_content.h"
#include "shell/ui/main_window.h"
#include "tilelib/ui/color_range_window.h"
#include "tilelib/ui/library_browser.h"
#include "tilelib/ui/library_editor.h"
#include "tilelib/ui/new_library_window.h"
#include "tools/ui/cell_editor_window.h"
#include "tools/ui/cell_image_edit_window.h"
#include "tools/ui/change_grout_window.h"
#include "tools/ui/tile_pen_window.h"
#include "workflow/ui/new_project_window.h"
#include "workflow/ui/overview_window.h"
#include "workflow/ui/save_project_window.h"
#include "workflow/ui/start_windows.h"
#include "workflow/ui/unzip_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTabWidget>
#include <QThread>
#include <cstdio>

namespace vantorel::shell::ui {

namespace {

// Runs five rounds of event processing with a 20 ms pause each, about 100 ms in all, so that
// shows, layouts and paints queued by a setup step have run before the grab.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

// Returns the widget it was given, so a setup lambda can end with return shown(...).
QWidget* shown(QWidget* w) {
    w->show();
    w->raise();
    return w;
}

// Fills the extraction window's display fields with one fixed sample: a file label, a bar at 97 of
// 265 and a matching progress line. Both extraction rows call it, so their pictures agree.
void showExtractionState(workflow::ui::Tfunzipper& unzipper) {
    workflow::UnzipDisplay& d = unzipper.display();
    d.Label_file = QStringLiteral("Default Img");
    d.ProgressBarMax = 265;
    d.ProgressBar1 = 97;
    d.lb_progress = QStringLiteral("97/265   IMG_0048.jpg");
}

// The wizard on page i, with a sample picture once (a command-line project loads none).
QWidget* wizardPage(MainWindow& w, int i) {
    workflow::ui::TfnewprojectADV& wizard = *w.wizard();
    // The sample picture is loaded only while the crop view has no original image, so the six
    // wizard rows load it once and the later pages reuse it.
    if (wizard.cropView().mi_org.isNull()) wizard.loadMainImageBytes(samplePictureBytes(1));
    // The page index is clamped to the last tab: asking for page 5 on a tab widget with four tabs
    // shows tab 3. Without a child named tab1, the wizard is shown on whatever page it already
    // has.
    if (auto* tabs = wizard.findChild<QTabWidget*>(QStringLiteral("tab1")))
        tabs->setCurrentIndex(std::min(i, tabs->count() - 1));
    return shown(&wizard);
}

// The library windows on the first library of the lists.
void openFirstLibrary(MainWindow& w) {
    // The browser is opened before index 0 is selected. The library, editor and image-editor rows
    // all start from this state.
    w.libraryBrowser()->openBrowser();
    w.libraryBrowser()->selectLibrary(0);
}

} // namespace

std::vector<ScreenshotEntry> screenshotTable() {
    return {
        {QStringLiteral("main_window"),
         [](MainWindow& w) {
             // Zoomed out far enough to show the whole mosaic.
             w.setZoomPosition(20);
             // This is the one row whose target is the main window itself.
             return shown(&w);
         }},
        {QStringLiteral("overview"), [](MainWindow& w) { return shown(w.overviewWindow()); }},
        {QStringLiteral("start_screen"), [](MainWindow& w) { return shown(w.startScreen()); }},
        {QStringLiteral("start_screen_extracting"),
         [](MainWindow& w) {
             // The start screen is shown first so that the extraction window has a visible host
             // when it is placed inside it.
             shown(w.startScreen());
             showExtractionState(*w.unzipWindow());
             w.unzipWindow()->showInside(w.startScreen());
             return static_cast<QWidget*>(w.startScreen());
         }},
        {QStringLiteral("package_extract"),
         [](MainWindow& w) {
             // Closed first because the previous row left it placed inside the start screen; it is
             // then shown with no host, on its own.
             w.unzipWindow()->closeWindow();
             showExtractionState(*w.unzipWindow());
             w.unzipWindow()->showInside(nullptr);
             return static_cast<QWidget*>(w.unzipWindow());
         }},
        {QStringLiteral("about"), [](MainWindow& w) { return shown(w.aboutWindow()); }},
        {QStringLiteral("main_window_workshop_pages"),
         [](MainWindow& w) {
             // This row turns the workshop pages on and picks tab 1. The next row turns them off
             // and goes back to tab 0, so that the later pictures show the plain main window.
             w.setWorkshopPagesShown(true);
             w.TabControl1->setCurrentIndex(1);
             return shown(&w);
         }},
        {QStringLiteral("save_project"),
         [](MainWindow& w) {
             w.setWorkshopPagesShown(false);
             w.TabControl1->setCurrentIndex(0);
             w.saveProjectWindow()->showForSave();
             return static_cast<QWidget*>(w.saveProjectWindow());
         }},
        // Editing tools on the opened mosaic.
        {QStringLiteral("tile_picker"),
         [](MainWindow& w) {
             // setReady runs before the window is shown and before cell (8, 6) is opened in it.
             w.tilePicker()->setReady();
             shown(w.tilePicker());
             w.tilePicker()->CellEditor_ShowCell(8, 6);
             // The keyboard frame on the second card.
             if (auto* strip = w.tilePicker()->findChild<QWidget*>(QStringLiteral("Image2"))) {
                 w.tilePicker()->activateWindow();
                 strip->setFocus();
                 QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                 // sendEvent delivers the key press at once, before settle runs, to the strip that
                 // was just focused.
                 QCoreApplication::sendEvent(strip, &right);
             }
             return static_cast<QWidget*>(w.tilePicker());
         }},
        {QStringLiteral("tile_pen"),
         [](MainWindow& w) {
             // Fills the pen window before tile 3 is chosen from it.
             w.tilePen()->TilePen_Fill();
             w.tilePen()->choosePenTile(3);
             return shown(w.tilePen());
         }},
        {QStringLiteral("change_grout"),
         [](MainWindow& w) {
             // This row and several below return the window without calling shown, leaving the
             // showing to the window's own open call.
             w.groutWindow()->openFromProject();
             return static_cast<QWidget*>(w.groutWindow());
         }},
        // Outputs of the opened mosaic.
        {QStringLiteral("work_plan"),
         [](MainWindow& w) {
             // Each output window is refreshed from the opened mosaic before it is shown, so the
             // picture holds current figures.
             w.workPlanWindow()->Page1Click();
             return shown(w.workPlanWindow());
         }},
        {QStringLiteral("print_sheets"),
         [](MainWindow& w) {
             w.printSheetsWindow()->updatePlan();
             return shown(w.printSheetsWindow());
         }},
        {QStringLiteral("tile_count"),
         [](MainWindow& w) {
             w.tileCountWindow()->TileCount_Refresh();
             return shown(w.tileCountWindow());
         }},
        {QStringLiteral("position_guide_card"),
         [](MainWindow& w) { return shown(w.posCardWindow()); }},
        {QStringLiteral("robot_code"),
         [](MainWindow& w) {
             w.robotCodeWindow()->Robot_UpdateInfo();
             w.robotCodeWindow()->Button3Click();
             return shown(w.robotCodeWindow());
         }},
        {QStringLiteral("project_info"),
         [](MainWindow& w) {
             w.projectInfoWindow()->ProjectInfo_Update();
             return shown(w.projectInfoWindow());
         }},
        // Libraries.
        {QStringLiteral("photo_library"),
         [](MainWindow& w) {
             openFirstLibrary(w);
             return static_cast<QWidget*>(w.libraryBrowser());
         }},
        {QStringLiteral("new_image_lib"),
         [](MainWindow& w) {
             w.newLibraryWindow()->openFromBrowser();
             return static_cast<QWidget*>(w.newLibraryWindow());
         }},
        {QStringLiteral("tile_lib_editor"),
         [](MainWindow& w) {
             openFirstLibrary(w);
             // Needs the library that openFirstLibrary selected; the colour range is opened on top
             // of the editor.
             w.libraryEditor()->openEditor();
             w.libraryEditor()->showColorRange();
             return static_cast<QWidget*>(w.libraryEditor());
         }},
        {QStringLiteral("image_editor"),
         [](MainWindow& w) {
             openFirstLibrary(w);
             // Opens the image editor on item 4 of the first library, which the browser has just
             // selected.
             w.tileImageEditor()->openOn(4);
             return static_cast<QWidget*>(w.tileImageEditor());
         }},
        // The wizard last: its picture becomes the next project's main image.
        {QStringLiteral("wizard_1_main_image"), [](MainWindow& w) { return wizardPage(w, 0); }},
        {QStringLiteral("wizard_2_photo_lib"), [](MainWindow& w) { return wizardPage(w, 1); }},
        {QStringLiteral("wizard_3_size_and_pattern"),
         [](MainWindow& w) { return wizardPage(w, 2); }},
        {QStringLiteral("wizard_4_crop"), [](MainWindow& w) { return wizardPage(w, 3); }},
        {QStringLiteral("wizard_5_cell_preview"),
         [](MainWindow& w) {
             // The fifth page is shown before previewClick, so the preview runs on the visible
             // page.
             QWidget* page = wizardPage(w, 4);
             w.wizard()->previewClick(0);
             return page;
         }},
        {QStringLiteral("wizard_6_render_option"), [](MainWindow& w) { return wizardPage(w, 5); }},
        {QStringLiteral("color_range_viewer"),
         [](MainWindow& w) {
             // Relies on the wizard rows before it having loaded the sample picture into the
             // wizard.
             w.wizard()->colorRangeClick();
             return static_cast<QWidget*>(w.colorRangeViewer());
         }},
    };
}

// Returns 0 only when every row produced its file. A folder that cannot be made fails with 1
// before any window is shown.
int takeScreenshots(MainWindow& window, const QString& dir) {
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "error: cannot create \"%s\"\n", qPrintable(dir));
        return 1;
    }
    // The main window is shown and settled before runFirstShow, and settled again after it, before
    // any row's setup runs.
    window.show();
    settle();
    window.runFirstShow();
    settle();
    int failures = 0;
    for (const ScreenshotEntry& entry : screenshotTable()) {
        // Every top-level widget except the main window is hidden, so windows opened by earlier
        // rows do not stay in view. Each row's own target is shown again by its setup.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &window) w->hide();
        QWidget* target = entry.setup(window);
        settle();
        const QString path = QDir(dir).filePath(entry.name + QStringLiteral(".png"));
        // A null target and a failed grab or save count alike: one error line each, and the loop
        // goes on with the next row.
        if (!target || !target->grab().save(path)) {
            std::fprintf(stderr, "error: cannot write \"%s\"\n", qPrintable(path));
            ++failures;
        } else {
            // Each written path goes to standard output, one per line.
            std::printf("%s\n", qPrintable(path));
        }
    }
    // Any number of failures gives the same result, 1.
    return failures == 0 ? 0 : 1;
}

} // namespace vantorel::shell::ui
