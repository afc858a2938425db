#pragma once
// TfnewprojectADV: the new-project wizard window over NewProjectPipeline.
#include "engine/mosaic_context.h"
#include "workflow/main_image.h"
#include "workflow/project_pipeline.h"
#include "workflow/ui/main_view_host.h"

#include <QString>
#include <QWidget>

namespace vantorel::workflow::ui {

// The folders the wizard lists libraries and patterns from (program folder first).
struct WizardFolders {
    QString appTilelibFolder;
    QString userTilelibFolder;
    QString appPatternFolder;
    QString userPatternFolder;
};

class TfnewprojectADV : public QWidget {
    Q_OBJECT
public:
    TfnewprojectADV(engine::MosaicContext& ctx, WizardFolders folders, MainViewHost& host,
                 QWidget* parent = nullptr);

    // Fills the library and pattern lists and loads the first of each.
    void NPA_Init();
    // Makes encoded picture bytes (a sample picture) the main image.
    bool loadMainImageBytes(const QByteArray& bytes);

    NewProjectPipeline& pipeline() { return m_pipeline; }
    CropView& cropView() { return m_view; }
    WizardSettings& settings() { return m_settings; }

signals:
    // A final mosaic was drawn into the host's main view.
    void mosaicCreated();
    // "New Photo Lib": the main window opens the new-library window.
    void newPhotoLibRequested();

private:
    engine::MosaicContext& m_ctx;
    WizardFolders m_folders;
    MainViewHost& m_host;
    CropView m_view;
    WizardSettings m_settings;
    NewProjectPipeline m_pipeline;
};

} // namespace vantorel::workflow::ui
