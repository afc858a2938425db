#pragma once
// Tfworkplan2, "Work Plan Generator": previews one work-plan page and writes all of them.
#include "engine/mosaic_context.h"
#include "outputs/work_plan.h"
#include "workflow/ui/main_view_host.h"

#include <QImage>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QSpinBox;

namespace vantorel::outputs::ui {

class Tfworkplan2 : public QWidget {
    Q_OBJECT
  public:
    Tfworkplan2(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                QWidget* parent = nullptr);

    // The control values as the headless functions take them.
    WorkplanSettings settings() const;
    // Reads the controls into WorkplanCfg and ctx.IDTextSize; refreshes Label_msize.
    void Workplan_UpdateCfg();
    // "One Page": draws the chosen page into Image1. Throws OutputError for bad settings.
    void Page1Click();
    // "Output All Page" into folder (the button asks for it with the folder picker).
    QStringList outputAllPages(const QString& folder);
    void Button3Click();
    void TrackBar1Change();

    const TworkplanCfg& WorkplanCfg() const { return m_cfg; }
    const QImage& pageBitmap() const { return m_page; }

  private:
    void showPage();

    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    TworkplanCfg m_cfg;
    QImage m_page;
    double m_zoom = 0.9414;

    QSpinBox* m_sbhpc;
    QSpinBox* m_sbvpc;
    QRadioButton* m_rbPgsize[3];
    QSpinBox* m_fontSize;
    QCheckBox* m_fillColor;
    QLineEdit* m_edit2; // X
    QLineEdit* m_edit1; // Y
    QPushButton* m_page1;
    QPushButton* m_button3;
    QProgressBar* m_progress;
    QLabel* m_labelMsize;
    QScrollArea* m_scroll;
    QLabel* m_image1;
    QSlider* m_trackBar1;
    QLabel* m_labelMainscale;
};

} // namespace vantorel::outputs::ui
