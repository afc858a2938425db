#pragma once
// TfChangeGrout ("Change Grout Color"): the colour between the tiles, applied by redrawing.
#include "engine/mosaic_context.h"
#include "workflow/ui/main_view_host.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vantorel::tools::ui {

class TfChangeGrout : public QWidget {
    Q_OBJECT
public:
    TfChangeGrout(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                  QWidget* parent = nullptr);

    // "Grout Color": the colour box takes SearchOpts.GroutColor, the read-out follows.
    void openFromProject();
    // The colour box (colorpicker1).
    void setColor(imaging::TAlphaColor color);
    imaging::TAlphaColor color() const { return m_color; }
    // Label_rgb := "R.. G.. B.." of the colour box.
    void Grout_ShowColor();
    // "Apply ": grout colour set, main image background off, the final mosaic redrawn.
    void apply();

private:
    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    imaging::TAlphaColor m_color = 0xFFFFF8DCu;
    QPushButton* m_picker;
    QLabel* m_rgb;
};

} // namespace vantorel::tools::ui
