#pragma once
// Tfrobotcode, "Robot Control Code Generator": the program of one page for the mosaic robot.
#include "engine/mosaic_context.h"
#include "outputs/robot_code.h"
#include "workflow/ui/main_view_host.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace vantorel::outputs::ui {

class Tfrobotcode : public QWidget {
    Q_OBJECT
  public:
    // projectsFolder: where "Save Code" starts when the project has no folder yet.
    Tfrobotcode(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                QString projectsFolder, QWidget* parent = nullptr);

    // Refreshes the information labels and the page size in tiles (the main window calls it
    // before showing the window).
    void Robot_UpdateInfo();
    // "Single Page Robot Code".
    void Button3Click();
    // "Save Code": asks for a file, then saveCodeTo.
    void Button2Click();
    // Memo1 as it stands (edits included), CR LF after every line.
    void saveCodeTo(const QString& path);

    QPlainTextEdit* memo() const { return m_memo; }

  private:
    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    QString m_projectsFolder;
    RobotInfo m_info;

    QSpinBox* m_phcc;
    QSpinBox* m_pvcc;
    QSpinBox* m_pidx;
    QSpinBox* m_pidy;
    QLabel* m_hcc;
    QLabel* m_vcc;
    QLabel* m_msize;
    QLabel* m_pagecount;
    QComboBox* m_robotType;
    QComboBox* m_feederType;
    QPlainTextEdit* m_memo;
    QLabel* m_lines;
    QProgressBar* m_progress;
    QPushButton* m_generate;
    QPushButton* m_saveButton;
    QPushButton* m_exit;
};

} // namespace vantorel::outputs::ui
