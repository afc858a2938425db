#pragma once
// A wizard over scratch folders: two small libraries, one pattern, a main picture, and a
// main window stand-in that keeps the drawn view.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"
#include "workflow/ui/new_project_window.h"

#include <QTemporaryDir>
#include <memory>

namespace vantorel::test {

class FakeHost : public workflow::ui::MainViewHost {
public:
    QImage view;
    int changes = 0;
    QImage& mainView() override { return view; }
    void mainViewChanged() override { ++changes; }
    imaging::Progress& mainProgress() override { return m_progress; }

private:
    imaging::NoProgress m_progress;
};

struct WizardScene {
    QTemporaryDir dir;
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create(true);
    FakeHost host;
    workflow::ui::WizardFolders folders;
    QString picture; // a 400 x 300 photo
    std::unique_ptr<workflow::ui::TfnewprojectADV> wizard;

    // Writes "LibA" (30 photo tiles) and "LibB" (8 solid tiles) into the user library
    // folder, one square pattern, the picture, and makes the wizard.
    WizardScene();
    QString projectsFolder() const { return dir.filePath(QStringLiteral("Projects")); }
};

} // namespace vantorel::test
