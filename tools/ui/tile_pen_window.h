#pragma once
// Tftilepen ("Tile Pen"): one chosen tile painted into every cell clicked in the main view.
#include "tools/cell_editing.h"
#include "workflow/ui/main_view_host.h"

#include <QWidget>

class QLabel;
class QListWidget;

namespace vantorel::tools::ui {

class Tftilepen : public QWidget {
    Q_OBJECT
public:
    Tftilepen(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
              QWidget* parent = nullptr);

    // Rebuilds the tile list from ProjectTileLib ("Pen" calls it before showing).
    void TilePen_Fill();
    // ListView1ItemClick: the pen's tile and its card.
    void choosePenTile(int tile);
    // A mouse-down on the main view while PenMode hit (column, row), column >= 0.
    void TilePen_Paint(int column, int row);
    // "Apply ": the whole final mosaic drawn again with the main window's progress bar.
    void apply();

    int PenTile() const { return m_penTile; }

signals:
    // The window was hidden or closed: the main window clears PenMode.
    void penHidden();

protected:
    void hideEvent(QHideEvent* e) override;

private:
    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    int m_penTile = 0;
    QListWidget* m_list;
    QLabel* m_card;
};

} // namespace vantorel::tools::ui
