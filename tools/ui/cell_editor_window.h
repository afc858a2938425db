#pragma once
// TfCellEditor ("Tile Picker"): the selected cell's card and the strip of its best tiles;
// a click on a card puts that tile into the cell. From the keyboard, the arrow keys (and
// Home, End) move a frame over the cards and Enter or Space chooses the framed one.
#include "tools/cell_editing.h"
#include "workflow/ui/main_view_host.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QScrollBar;

namespace vantorel::imaging::ui {
class PictureLabel;
}

namespace vantorel::tools::ui {

class TfCellEditor : public QWidget {
    Q_OBJECT
public:
    TfCellEditor(engine::MosaicContext& ctx, workflow::ui::MainViewHost& host,
                 QWidget* parent = nullptr);

    // "Select": the picker takes the next click on the main view.
    void setReady();
    // A mouse-down on the main view while PickerMode: the cell hit, (-1, -1) for none.
    void CellEditor_ShowCell(int column, int row);
    void CellEditor_ShowInfo(int column, int row);
    void CellEditor_BuildStrip();
    void CellEditor_DrawStrip();
    // Image2MouseDown: the candidate under x (pixels from Image2's left edge).
    void chooseAt(double x);
    // Puts candidate k into the cell; nothing for a k the strip does not offer.
    void chooseCandidate(int k);

    CellPicker& picker() { return m_picker; }

signals:
    // The window was hidden or closed: the main window clears PickerMode.
    void pickerHidden();

protected:
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showInfo(const CellInfo& info);

    engine::MosaicContext& m_ctx;
    workflow::ui::MainViewHost& m_host;
    CellPicker m_picker;
    QLabel* m_card;
    QLabel* m_pos;
    QLabel* m_color;
    QLabel* m_tileId;
    QGroupBox* m_group;
    imaging::ui::PictureLabel* m_strip;
    QScrollBar* m_scroll;
    int m_current = 0; // the candidate the keyboard frame is on
};

} // namespace vantorel::tools::ui
