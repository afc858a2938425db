/*
 * Builds each output window in turn on the same context, puts it into a typical state and saves a
 * grab of it as a PNG. Each window lives in its own block, so it is destroyed before the next one
 * is made.
 */
#include "outputs/ui/output_screenshots.h"

#include "outputs/ui/pos_card_window.h"
#include "outputs/ui/project_info_window.h"
#include "outputs/ui/robot_code_window.h"
#include "outputs/ui/tile_count_window.h"
#include "outputs/ui/work_plan_window.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>

namespace vantorel::outputs::ui {

namespace {

QString grabTo(QWidget& w, const QString& folder, const QString& name) {
    // The widget is shown and pending events are processed so that layout and painting happen
    // before the grab. The path is returned whether or not the save succeeds.
    w.show();
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(QStringLiteral("outputs_%1.png").arg(name));
    w.grab().save(path);
    w.hide();
    return path;
}

} // namespace

QStringList saveOutputWindowShots(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                                  const QString& folder, const QString& projectsFolder) {
    QDir().mkpath(folder);
    QStringList written;
    {
        Tfworkplan2 w(ctx, host);
        w.Page1Click();
        written << grabTo(w, folder, QStringLiteral("workplan"));
    }
    {
        Tftilecount w(ctx, host);
        w.TileCount_Refresh();
        written << grabTo(w, folder, QStringLiteral("tilecount"));
    }
    {
        TfPosCard w(ctx, host);
        written << grabTo(w, folder, QStringLiteral("poscard"));
    }
    {
        Tfrobotcode w(ctx, host, projectsFolder);
        // Robot_UpdateInfo runs first, so the page size it keeps is in place when Button3Click
        // acts.
        w.Robot_UpdateInfo();
        w.Button3Click();
        written << grabTo(w, folder, QStringLiteral("robotcode"));
    }
    {
        TfprojectInfo w(ctx, host);
        w.ProjectInfo_Update();
        written << grabTo(w, folder, QStringLiteral("projectinfo"));
    }
    return written;
}

} // namespace vantorel::outputs::ui
