#pragma once
// TfSaveProject: "Save Project" over SaveProject_ProposeFolder and SaveProject_WriteFolder.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

namespace vantorel::workflow::ui {

class TfSaveProject : public QWidget {
    Q_OBJECT
public:
    // storedMainImage gives the encoded main image the last render drew from (may be empty).
    TfSaveProject(engine::MosaicContext& ctx, QString projectsFolder, MainViewHost& host,
                  std::function<QByteArray()> storedMainImage, QWidget* parent = nullptr);

    // Sets the name "New Photo Mosaic", proposes a folder and shows the window (the main
    // window has checked Rendered).
    void showForSave();

    // SaveProject_ProposeFolder into the folder field.
    void proposeFolder();
    // "Save Mosaic": the checks, the questions and the write. The window closes after a
    // save or a declined question and stays open after a failure.
    void saveClick();
    // "Select...": the folder chooser.
    void selectFolderClick();

    QLineEdit* projectNameField() const { return ed_projectname; }
    QLineEdit* projectFolderField() const { return ed_projectfolder; }

signals:
    // The project was written to folder.
    void projectSaved(const QString& folder);

private:
    // Writes the folder; false (after the error message) when that failed.
    bool writeFolder(const QString& folder);

    engine::MosaicContext& m_ctx;
    QString m_projectsFolder;
    MainViewHost& m_host;
    std::function<QByteArray()> m_storedMainImage;
    QLineEdit* ed_projectname = nullptr;
    QLineEdit* ed_projectfolder = nullptr;
    QPushButton* btSelectfolder = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
};

} // namespace vantorel::workflow::ui
