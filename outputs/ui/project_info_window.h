#pragma once
// TfprojectInfo, "Project Info": a short summary of the open project's sizes and counts.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vantorel::outputs::ui {

class TfprojectInfo : public QWidget {
    Q_OBJECT
  public:
    TfprojectInfo(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                  QWidget* parent = nullptr);

    // Rebuilds the text (the main window calls it before showing the window).
    void ProjectInfo_Update();
    QPlainTextEdit* memo() const { return m_memo; }

  private:
    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    QLabel* m_label1;
    QPlainTextEdit* m_memo;
    QPushButton* m_close;
};

} // namespace vantorel::outputs::ui
