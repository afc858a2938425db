#pragma once
// TfSaveProject: "Save Project" over SaveProject_ProposeFolder and SaveProject_WriteFolder.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

namespace vantorel::workflow::ui {

class TfSaveProject : public QWidget {
    Q_OBJECT
public:
    // storedMainImage gives the encoded main image the last render drew from (may be empty).
    TfSaveProject(engine::MosaicContext& ctx, QString projectsFolder, MainViewHost& host,
                  std::function<QByteArray()> storedMainImage, QWidget* parent = nullptr);

    // Proposes a folder and shows the window (the main window has checked Rendered).
    void showForSave();

signals:
    // The project was written to folder.
    void projectSaved(const QString& folder);

private:
    engine::MosaicContext& m_ctx;
    QString m_projectsFolder;
    MainViewHost& m_host;
    std::function<QByteArray()> m_storedMainImage;
};

} // namespace vantorel::workflow::ui
