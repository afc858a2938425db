#pragma once
// TfPosCard, "Position Guide Card": one card per used tile into the project's GuideCard
// folder.
#include "engine/mosaic_context.h"
#include "outputs/guide_cards.h"
#include "workflow/ui/main_view_host.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vantorel::outputs::ui {

class TfPosCard : public QWidget {
    Q_OBJECT
  public:
    TfPosCard(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
              QWidget* parent = nullptr);

    GuideCardOptions options() const;
    // "Start Output": every card, then asks whether to open the card folder. An unsaved
    // project gets the information message and nothing is written.
    void GuideCard_Output();
    // The run without the messages; returns what was written.
    GuideCardResult outputCards();

  private:
    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    QRadioButton* m_rb4x6;
    QSpinBox* m_count;
    QSpinBox* m_radius;
    QSpinBox* m_lineSize;
    QComboBox* m_color;
    QLabel* m_progress;
    QPushButton* m_start;
};

} // namespace vantorel::outputs::ui
