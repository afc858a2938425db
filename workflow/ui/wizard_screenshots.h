#pragma once
// Pictures of the workflow windows for visual checks: every wizard page, the colour range
// window and the save window, each saved as a PNG.
#include <QString>
#include <QStringList>

namespace vantorel::workflow::ui {

class TfnewprojectADV;
class TfSaveProject;

// Shows the windows one after the other and saves dir/wizard_<n>_<page>.png,
// dir/color_range_viewer.png and dir/save_project.png; returns the files written.
QStringList saveWizardScreenshots(TfnewprojectADV& wizard, TfSaveProject& saveWindow,
                                  const QString& dir);

} // namespace vantorel::workflow::ui
