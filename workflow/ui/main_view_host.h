#pragma once
// What the windows of the lower layers need of the main window, which lives above them
// (shell/ui): its view bitmap, a way to show that bitmap again, and its progress bar.
#include "imaging/progress.h"

#include <QImage>

namespace vantorel::workflow::ui {

class MainViewHost {
public:
    virtual ~MainViewHost() = default;
    // Image1's bitmap, in device pixels (ScreenScale per logical unit).
    virtual QImage& mainView() = 0;
    // Shows mainView() again after it was drawn into; the zoom stays as it is.
    virtual void mainViewChanged() = 0;
    // ProgressBar_mainform with lb_mainform_progress.
    virtual imaging::Progress& mainProgress() = 0;
    // Before a hand correction changes cell (column, row) (picker, pen): the cell's state
    // is kept so the edit can be undone. what names the edit ("Pen Stroke").
    virtual void cellAboutToChange(const QString& what, int column, int row) {
        (void)what, (void)column, (void)row;
    }
    // Before the search and drawing options change (grout colour).
    virtual void optionsAboutToChange(const QString& what) { (void)what; }
    // The project was changed by hand (picker, pen, grout, re-render): it has changes that
    // are not saved. An edit announced above becomes one undo step.
    virtual void projectChanged() {}
    // Before a new mosaic replaces the one on show: false when the user wants to keep it
    // (its unsaved changes are to be saved first, or the replacement was cancelled).
    virtual bool mayReplaceProject() { return true; }
};

} // namespace vantorel::workflow::ui
