/*
 * Captures the workflow windows as PNG files. The wizard is shown, and each page of its tab widget
 * named tab1 is made current and grabbed. Then the colour range viewer and the save window are
 * each shown, grabbed and hidden. Only files that saved successfully are returned.
 */
#include "workflow/ui/wizard_screenshots.h"

#include "tilelib/ui/color_range_window.h"
#include "workflow/ui/new_project_window.h"
#include "workflow/ui/save_project_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QTabWidget>
#include <QThread>

namespace vantorel::workflow::ui {

namespace {

// Five rounds of event processing, 20 ms apart, let pending layout and paint events finish before
// a widget is grabbed.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

bool grabTo(QWidget& w, const QString& path) {
    settle();
    return w.grab().save(path);
}

} // namespace

QStringList saveWizardScreenshots(TfnewprojectADV& wizard, TfSaveProject& saveWindow,
                                  const QString& dir) {
    QDir().mkpath(dir);
    QStringList written;
    const auto save = [&](QWidget& w, const QString& name) {
        const QString path = QDir(dir).filePath(name);
        if (grabTo(w, path)) written << path;
    };
    auto* tabs = wizard.findChild<QTabWidget*>(QStringLiteral("tab1"));
    wizard.show();
    // Without a tab widget named tab1 the loop is skipped, and only the other two pictures are
    // taken.
    for (int i = 0; tabs && i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        save(wizard, QStringLiteral("wizard_%1_%2.png").arg(i).arg(tabs->widget(i)->objectName()));
    }
    wizard.colorRangeClick();
    save(*wizard.colorRangeViewer(), QStringLiteral("color_range_viewer.png"));
    wizard.colorRangeViewer()->hide();
    saveWindow.showForSave();
    save(saveWindow, QStringLiteral("save_project.png"));
    saveWindow.hide();
    return written;
}

} // namespace vantorel::workflow::ui
