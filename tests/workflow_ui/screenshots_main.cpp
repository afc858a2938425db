// Saves pictures of the wizard pages, the colour range window and the save window after a
// preview and a Create Mosaic, for a visual check:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/workflow_ui_screenshots <folder>
#include "wizard_fixture.h"
#include "workflow/ui/save_project_window.h"
#include "workflow/ui/wizard_screenshots.h"
#include "tilelib/ui/window_support.h"
#include "workflow/ui/wizard_widgets.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    using namespace vantorel;
    tilelib::ui::setMessageHook(
        [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
            return QMessageBox::Ok;
        });
    test::WizardScene scene;
    auto& wizard = *scene.wizard;
    wizard.NPA_Init();
    wizard.NPA_LoadMainImage(scene.picture);
    wizard.show();
    QApplication::processEvents();
    wizard.previewClick(0);
    wizard.createMosaicClick();
    wizard.previewClick(0); // cells current again: the colour range shows the project too
    workflow::ui::TfSaveProject save(*scene.ctx, scene.projectsFolder(), scene.host,
                                     [&] { return wizard.pipeline().storedMainImage(); });
    const QStringList files = workflow::ui::saveWizardScreenshots(wizard, save, dir);
    for (const QString& f : files)
        std::printf("%s\n", qPrintable(f));
    return files.size() == 8 ? 0 : 1;
}
