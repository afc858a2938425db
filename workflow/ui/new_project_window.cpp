#include "workflow/ui/new_project_window.h"

namespace vantorel::workflow::ui {

TfnewprojectADV::TfnewprojectADV(engine::MosaicContext& ctx, WizardFolders folders, MainViewHost& host,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_folders(std::move(folders)), m_host(host),
      m_pipeline(ctx, m_view, m_settings) {
    setWindowTitle(QStringLiteral("Create Mosaic Project"));
}

void TfnewprojectADV::NPA_Init() {}

bool TfnewprojectADV::loadMainImageBytes(const QByteArray& bytes) {
    return m_pipeline.NPA_LoadMainImageStream(bytes);
}

} // namespace vantorel::workflow::ui
