#include "workflow/ui/save_project_window.h"

namespace vantorel::workflow::ui {

TfSaveProject::TfSaveProject(engine::MosaicContext& ctx, QString projectsFolder,
                             MainViewHost& host, std::function<QByteArray()> storedMainImage,
                             QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(ctx), m_projectsFolder(std::move(projectsFolder)),
      m_host(host), m_storedMainImage(std::move(storedMainImage)) {
    setWindowTitle(QStringLiteral("Save Mosaic Project"));
}

void TfSaveProject::showForSave() { show(); }

} // namespace vantorel::workflow::ui
