#include "tools/edit_commands.h"

#include "tools/cell_editing.h"

#include <algorithm>
#include <utility>

namespace vantorel::tools {

namespace {

std::vector<std::int32_t> useCounts(const tilelib::TTilelib& lib) {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tilelib::kTileSlots));
    for (int i = 0; i < tilelib::kTileSlots; ++i)
        counts[std::size_t(i)] = lib.items[i].usecount;
    return counts;
}

} // namespace

CellsEdit::CellsEdit(engine::MosaicContext& ctx, QImage* view, const QString& text)
    : QUndoCommand(text), m_ctx(ctx), m_view(view), m_countsBefore(useCounts(*ctx.ProjectTileLib)) {
}

void CellsEdit::keepBefore(int column, int row) {
    const TCell* cell = cellAt(*m_ctx.mproject, column, row);
    if (!cell) return;
    if (std::any_of(m_cells.begin(), m_cells.end(),
                    [&](const CellState& c) { return c.column == column && c.row == row; }))
        return;
    m_cells.push_back({column, row, cell->TileID, cell->TileID, cell->Rotate, cell->Rotate});
}

void CellsEdit::finish() {
    for (CellState& c : m_cells) {
        const TCell* cell = cellAt(*m_ctx.mproject, c.column, c.row);
        c.tileAfter = cell->TileID;
        c.rotateAfter = cell->Rotate;
    }
    const std::vector<std::int32_t> after = useCounts(*m_ctx.ProjectTileLib);
    m_counts.clear();
    for (int i = 0; i < tilelib::kTileSlots; ++i)
        if (m_countsBefore[std::size_t(i)] != after[std::size_t(i)])
            m_counts.push_back({i, m_countsBefore[std::size_t(i)], after[std::size_t(i)]});
    m_countsBefore = {};
}

bool CellsEdit::changedAnything() const {
    return !m_counts.empty() || std::any_of(m_cells.begin(), m_cells.end(), [](const CellState& c) {
        return c.tileBefore != c.tileAfter || c.rotateBefore != c.rotateAfter;
    });
}

void CellsEdit::apply(bool after) {
    for (const CellState& c : m_cells) {
        TCell* cell = cellAt(*m_ctx.mproject, c.column, c.row);
        if (!cell) continue;
        cell->TileID = after ? c.tileAfter : c.tileBefore;
        cell->Rotate = after ? c.rotateAfter : c.rotateBefore;
    }
    for (const UseCount& u : m_counts)
        m_ctx.ProjectTileLib->items[u.tile].usecount = after ? u.after : u.before;
    if (!m_view) return;
    const bool emptied = std::any_of(m_cells.begin(), m_cells.end(), [&](const CellState& c) {
        return (after ? c.tileAfter : c.tileBefore) < 0;
    });
    if (emptied && m_drawAll) {
        m_drawAll();
        return;
    }
    for (const CellState& c : m_cells)
        if (const TCell* cell = cellAt(*m_ctx.mproject, c.column, c.row))
            redrawCell(m_ctx, *cell, *m_view);
}

void CellsEdit::undo() {
    apply(false);
}

void CellsEdit::redo() {
    if (std::exchange(m_done, false)) return;
    apply(true);
}

OptionsEdit::OptionsEdit(engine::MosaicContext& ctx, const engine::TSearchOpts& before,
                         std::function<void()> draw, const QString& text)
    : QUndoCommand(text), m_ctx(ctx), m_before(before), m_after(ctx.SearchOpts),
      m_draw(std::move(draw)) {}

void OptionsEdit::undo() {
    m_ctx.SearchOpts = m_before;
    if (m_draw) m_draw();
}

void OptionsEdit::redo() {
    if (std::exchange(m_done, false)) return;
    m_ctx.SearchOpts = m_after;
    if (m_draw) m_draw();
}

} // namespace vantorel::tools
