#pragma once
// Pictures of the output windows in a typical state, for the documentation and for review.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"

#include <QString>
#include <QStringList>

namespace vantorel::outputs::ui {

// Shows each output window on the rendered project of ctx (work plan page 0,0 previewed,
// tile list refreshed, guide card options, robot code of page 0,0, project information),
// saves a grab of each as folder/outputs_<window>.png and returns the written paths.
// projectsFolder is the robot window's fallback save folder.
QStringList saveOutputWindowShots(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                                  const QString& folder, const QString& projectsFolder = {});

} // namespace vantorel::outputs::ui
