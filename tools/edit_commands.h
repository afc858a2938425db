#pragma once
// Undoable edits of a rendered mosaic for a QUndoStack. Each keeps only what its edit
// changed (a few numbers per cell, the use counts that moved, the options), never the
// whole project, so the stack stays small on the largest grid.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QString>
#include <QUndoCommand>
#include <functional>
#include <memory>
#include <vector>

namespace vantorel::tools {

// Cells given other tiles by the tile picker or a stroke of the tile pen.
class CellsEdit : public QUndoCommand {
  public:
    // view: the main view whose cells are drawn again on undo and redo (null: none).
    CellsEdit(engine::MosaicContext& ctx, QImage* view, const QString& text);

    // Keeps cell (column, row) as it is now; call before the edit changes it. A cell kept
    // once keeps its first state.
    void keepBefore(int column, int row);
    // Takes the state after the edit: the kept cells and the use counts that moved.
    void finish();
    // False when the edit left every kept cell as it was.
    bool changedAnything() const;
    // Cells this edit touched.
    int cellCount() const { return int(m_cells.size()); }
    // Draws the whole view again: used when a cell goes back to holding no tile, which
    // drawing one cell over the view cannot show.
    void setDrawAll(std::function<void()> drawAll) { m_drawAll = std::move(drawAll); }

    void undo() override;
    // The first redo, when the command is pushed, finds the edit done already.
    void redo() override;

  private:
    struct CellState {
        int column, row;
        std::int32_t tileBefore, tileAfter;
        double rotateBefore, rotateAfter;
    };
    struct UseCount {
        int tile;
        std::int32_t before, after;
    };
    void apply(bool after);

    engine::MosaicContext& m_ctx;
    QImage* m_view;
    std::function<void()> m_drawAll;
    std::vector<CellState> m_cells;
    std::vector<std::int32_t> m_countsBefore; // until finish(): every tile's use count
    std::vector<UseCount> m_counts;
    bool m_done = true;
};

// The search and drawing options (the grout colour, the main image as background), with
// the mosaic drawn again by draw on undo and redo.
class OptionsEdit : public QUndoCommand {
  public:
    OptionsEdit(engine::MosaicContext& ctx, const engine::TSearchOpts& before,
                std::function<void()> draw, const QString& text);
    void undo() override;
    void redo() override;

  private:
    engine::MosaicContext& m_ctx;
    engine::TSearchOpts m_before, m_after;
    std::function<void()> m_draw;
    bool m_done = true;
};

// A new search of the whole mosaic ("Render Mosaic" with tiles switched off or on): any
// cell may change, and dithering rewrites the colour descriptions as well. Kept row by row
// and only for rows that changed, the descriptions compressed (about 2.5 KB a cell raw),
// with the tile switches and use counts. Undoing it also puts back a render that failed
// or was cancelled part-way.
class MosaicEdit : public QUndoCommand {
  public:
    MosaicEdit(engine::MosaicContext& ctx, const QString& text);
    ~MosaicEdit() override;
    // Draws the mosaic again after undo and redo.
    void setDraw(std::function<void()> draw) { m_draw = std::move(draw); }
    // Takes the state after the edit.
    void finish();
    bool changedAnything() const;
    // Memory the kept states take.
    std::size_t storedBytes() const;
    // Back to the state before the edit, without drawing (for an edit that failed).
    void restoreBefore();

    void undo() override;
    void redo() override;

  private:
    struct Row; // one chunk of cells: a grid row or a run of ring cells
    void apply(bool after);

    engine::MosaicContext& m_ctx;
    std::function<void()> m_draw;
    std::vector<Row> m_rows;
    std::vector<std::uint8_t> m_enableBefore, m_enableAfter;
    std::vector<std::int32_t> m_countsBefore, m_countsAfter;
    std::uint8_t m_renderedBefore = 0, m_renderedAfter = 0;
    bool m_finished = false;
    bool m_done = true;
};

// A tile image crop in the library editor: the ready picture and its colour descriptions
// before and after, written back on undo and redo.
class TileCropEdit : public QUndoCommand {
  public:
    // Keeps tile index of lib as it is now; call before the crop.
    TileCropEdit(tilelib::TTilelib& lib, int index, std::function<void(int)> shown);
    ~TileCropEdit() override;
    // Takes the state after the crop.
    void finish();
    void undo() override;
    void redo() override;

  private:
    void apply(bool after);

    tilelib::TTilelib& m_lib;
    int m_index;
    QString m_path;
    QByteArray m_before, m_after;
    std::unique_ptr<tilelib::TTileItem> m_itemBefore, m_itemAfter;
    std::function<void(int)> m_shown;
    bool m_done = true;
};

} // namespace vantorel::tools
