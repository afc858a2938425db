/*
 * Undo commands for edits of a rendered mosaic and of one library tile. CellsEdit snapshots every
 * tile's use count when built, records each touched cell through keepBefore before it changes, and
 * in finish reads the cells' new state and keeps only the use counts that moved. MosaicEdit
 * snapshots every chunk of cells, the tile switches, the use counts and the Rendered flag when
 * built, and finish keeps only the chunks that differ. OptionsEdit swaps whole option sets, and
 * TileCropEdit swaps the ready picture's file bytes and the tile's item. Every redo skips its
 * first call, because the edit is already done when the command is pushed.
 */
#include "tools/edit_commands.h"

#include "tools/cell_editing.h"

#include "imaging/save_file.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <utility>

namespace vantorel::tools {

namespace {

// Returns one entry per slot, always kTileSlots long, so before and after tables compare index by
// index.
std::vector<std::int32_t> useCounts(const tilelib::TTilelib& lib) {
    std::vector<std::int32_t> counts(static_cast<std::size_t>(tilelib::kTileSlots));
    for (int i = 0; i < tilelib::kTileSlots; ++i)
        counts[std::size_t(i)] = lib.items[i].usecount;
    return counts;
}

} // namespace

// The use counts are taken here, so the command must be built before the edit changes any cell.
CellsEdit::CellsEdit(engine::MosaicContext& ctx, QImage* view, const QString& text)
    : QUndoCommand(text), m_ctx(ctx), m_view(view), m_countsBefore(useCounts(*ctx.ProjectTileLib)) {
}

// A position with no cell is ignored. A repeated position keeps its first state. Both after fields
// start equal to before, so a kept cell that the edit never touches counts as unchanged.
void CellsEdit::keepBefore(int column, int row) {
    const TCell* cell = cellAt(*m_ctx.mproject, column, row);
    if (!cell) return;
    if (std::any_of(m_cells.begin(), m_cells.end(),
                    [&](const CellState& c) { return c.column == column && c.row == row; }))
        return;
    m_cells.push_back({column, row, cell->TileID, cell->TileID, cell->Rotate, cell->Rotate});
}

// Reads the kept cells again and compares the whole use-count table slot by slot. For example,
// tile 7 going from 3 to 2 uses and tile 9 from 0 to 1 leaves two entries. Clearing m_countsBefore
// then frees the full table.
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

// Writes the chosen side into the cells and the use counts, then redraws. When any cell ends up
// with a negative TileID (no tile) and a full redraw is set, the whole view is drawn, because
// drawing one cell cannot clear the old tile. Otherwise only the kept cells are drawn.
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
    // exchange returns true only on the first call and clears the flag. The redo from
    // QUndoStack::push is therefore skipped, and every later redo applies the after state.
    if (std::exchange(m_done, false)) return;
    apply(true);
}

// before comes from the caller, but the after state is read from ctx now, so build this once the
// options are already changed.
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

// ---------------------------------------------------------------------------------------

namespace {

// Ring cells are grouped in runs as long as a grid row.
constexpr int kChunk = engine::kGridSide;

// The cells a layout uses, in chunks: each grid row, then the ring cells kChunk at a time.
template <class F> void forEachChunk(engine::TMosaicProject& p, F&& f) {
    // Chunks are numbered in ascending order: grid rows 0..rows-1, then ring runs continuing from
    // rows. For example, with 10 rows and 25 ring cells in runs of 10, the chunks are 10 and 11
    // with 10 cells each, and 12 with the last 5. Sizes are clamped to the arrays.
    const int rows = std::clamp(p.cfg.Vcc, 0, engine::kGridSide);
    const int columns = std::clamp(p.cfg.Hcc, 0, engine::kGridSide);
    for (int r = 0; r < rows; ++r) f(r, &p.Cells[r][0], columns);
    const int ring = std::clamp(p.cfg.AddonTilesCount, 0, engine::kAddonCells);
    for (int i = 0, k = rows; i < ring; i += kChunk, ++k)
        f(k, &p.AddonTiles[i], std::min(kChunk, ring - i));
}

// Copies each cell's ICinfo back to back, so the result is n * sizeof(TimgColorInfo) bytes.
QByteArray colourBytes(const TCell* cells, int n) {
    QByteArray raw(qsizetype(n) * qsizetype(sizeof(imaging::TimgColorInfo)), Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        std::memcpy(raw.data() + qsizetype(i) * qsizetype(sizeof(imaging::TimgColorInfo)), &cells[i].ICinfo,
                    sizeof(imaging::TimgColorInfo));
    return raw;
}

} // namespace

struct MosaicEdit::Row {
    int chunk = 0, count = 0;
    std::vector<std::int32_t> tileBefore, tileAfter;
    std::vector<double> rotateBefore, rotateAfter;
    // Compressed: the descriptions are mostly small whole numbers and constant fields.
    QByteArray coloursBefore, coloursAfter;

    // Fills one side, either before or after. Compression level 1 trades size for speed on a full
    // mosaic.
    void take(const TCell* cells, bool after) {
        auto& tiles = after ? tileAfter : tileBefore;
        auto& rotates = after ? rotateAfter : rotateBefore;
        tiles.resize(std::size_t(count));
        rotates.resize(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            tiles[std::size_t(i)] = cells[i].TileID;
            rotates[std::size_t(i)] = cells[i].Rotate;
        }
        (after ? coloursAfter : coloursBefore) = qCompress(colourBytes(cells, count), 1);
    }
    // The colour descriptions are written only when the uncompressed data has exactly count
    // entries. qUncompress gives an empty array on failure, which leaves ICinfo untouched while
    // tiles and rotations are still set.
    void put(TCell* cells, bool after) const {
        const auto& tiles = after ? tileAfter : tileBefore;
        const auto& rotates = after ? rotateAfter : rotateBefore;
        const QByteArray raw = qUncompress(after ? coloursAfter : coloursBefore);
        for (int i = 0; i < count; ++i) {
            cells[i].TileID = tiles[std::size_t(i)];
            cells[i].Rotate = rotates[std::size_t(i)];
            if (raw.size() == qsizetype(count) * qsizetype(sizeof(imaging::TimgColorInfo)))
                std::memcpy(&cells[i].ICinfo,
                            raw.constData() + qsizetype(i) * qsizetype(sizeof(imaging::TimgColorInfo)),
                            sizeof(imaging::TimgColorInfo));
        }
    }
    // Counts the compressed colour sizes, not the raw ones.
    std::size_t bytes() const {
        return (tileBefore.size() + tileAfter.size()) * sizeof(std::int32_t) +
               (rotateBefore.size() + rotateAfter.size()) * sizeof(double) +
               std::size_t(coloursBefore.size() + coloursAfter.size());
    }
};

// Before finish, m_rows holds every chunk, which restoreBefore relies on to roll back a failed or
// cancelled render.
MosaicEdit::MosaicEdit(engine::MosaicContext& ctx, const QString& text)
    : QUndoCommand(text), m_ctx(ctx) {
    const tilelib::TTilelib& lib = *ctx.ProjectTileLib;
    m_enableBefore.assign(std::begin(lib.ItemEnable), std::end(lib.ItemEnable));
    m_countsBefore = useCounts(lib);
    m_renderedBefore = ctx.mproject->Rendered;
    forEachChunk(*ctx.mproject, [this](int chunk, const TCell* cells, int n) {
        Row row;
        row.chunk = chunk;
        row.count = n;
        row.take(cells, false);
        m_rows.push_back(std::move(row));
    });
}

MosaicEdit::~MosaicEdit() = default;

// Walks the chunks in the same ascending order as the constructor, so next only moves forward. A
// chunk whose number or cell count no longer matches gets no after state. Only rows that differ in
// tiles, rotations or colour bytes are kept, and unchanged rows are dropped.
void MosaicEdit::finish() {
    std::vector<Row> changed;
    std::size_t next = 0;
    forEachChunk(*m_ctx.mproject, [&](int chunk, const TCell* cells, int n) {
        while (next < m_rows.size() && m_rows[next].chunk < chunk) ++next;
        if (next >= m_rows.size() || m_rows[next].chunk != chunk || m_rows[next].count != n)
            return; // the layout cannot change under a search
        Row& row = m_rows[next];
        row.take(cells, true);
        if (row.tileBefore != row.tileAfter || row.rotateBefore != row.rotateAfter ||
            row.coloursBefore != row.coloursAfter)
            changed.push_back(std::move(row));
    });
    m_rows = std::move(changed);
    const tilelib::TTilelib& lib = *m_ctx.ProjectTileLib;
    m_enableAfter.assign(std::begin(lib.ItemEnable), std::end(lib.ItemEnable));
    m_countsAfter = useCounts(lib);
    m_renderedAfter = m_ctx.mproject->Rendered;
    m_finished = true;
}

bool MosaicEdit::changedAnything() const {
    return !m_rows.empty() || m_enableBefore != m_enableAfter || m_countsBefore != m_countsAfter;
}

// The enable flags are one byte each.
std::size_t MosaicEdit::storedBytes() const {
    std::size_t n = (m_enableBefore.size() + m_enableAfter.size()) +
                    (m_countsBefore.size() + m_countsAfter.size()) * sizeof(std::int32_t);
    for (const Row& row : m_rows) n += row.bytes();
    return n;
}

// The rows and the chunks are both ascending, so one forward index matches them. Chunks with no
// kept row stay as they are. The copy is limited to the smaller of the saved and live switch
// arrays.
void MosaicEdit::apply(bool after) {
    engine::TMosaicProject& p = *m_ctx.mproject;
    std::size_t next = 0;
    forEachChunk(p, [&](int chunk, TCell* cells, int n) {
        while (next < m_rows.size() && m_rows[next].chunk < chunk) ++next;
        if (next < m_rows.size() && m_rows[next].chunk == chunk && m_rows[next].count == n)
            m_rows[next].put(cells, after);
    });
    tilelib::TTilelib& lib = *m_ctx.ProjectTileLib;
    const auto& enable = after ? m_enableAfter : m_enableBefore;
    const auto& counts = after ? m_countsAfter : m_countsBefore;
    std::copy_n(enable.begin(), std::min(enable.size(), std::size(lib.ItemEnable)), lib.ItemEnable);
    for (int i = 0; i < tilelib::kTileSlots && std::size_t(i) < counts.size(); ++i)
        lib.items[i].usecount = counts[std::size_t(i)];
    p.Rendered = after ? m_renderedAfter : m_renderedBefore;
}

void MosaicEdit::restoreBefore() {
    // Before finish() every row is kept with its earlier state.
    apply(false);
}

// Draws after writing, so the view shows the restored cells.
void MosaicEdit::undo() {
    apply(false);
    if (m_draw) m_draw();
}

void MosaicEdit::redo() {
    if (std::exchange(m_done, false)) return;
    apply(true);
    if (m_draw) m_draw();
}

// ---------------------------------------------------------------------------------------

namespace {

// Throws ToolsError when the file cannot be opened.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw ToolsError(QStringLiteral("cannot read \"%1\": %2").arg(path, f.errorString()));
    return f.readAll();
}

} // namespace

// Reads the ready picture's bytes and copies the item now. An unreadable file throws here, before
// any command exists.
TileCropEdit::TileCropEdit(tilelib::TTilelib& lib, int index, std::function<void(int)> shown)
    : QUndoCommand(QStringLiteral("Crop")), m_lib(lib), m_index(index),
      m_path(lib.GetFullName(index)), m_before(fileBytes(m_path)),
      m_itemBefore(std::make_unique<tilelib::TTileItem>(lib.items[index])),
      m_shown(std::move(shown)) {}

TileCropEdit::~TileCropEdit() = default;

// Call after the crop has written the new picture and descriptions.
void TileCropEdit::finish() {
    m_after = fileBytes(m_path);
    m_itemAfter = std::make_unique<tilelib::TTileItem>(m_lib.items[m_index]);
}

// Without finish, the after item is null and redo does nothing. The new file is written before the
// item, so a write error throws with the library item unchanged. shown is then told which index
// changed.
void TileCropEdit::apply(bool after) {
    const tilelib::TTileItem* item = after ? m_itemAfter.get() : m_itemBefore.get();
    if (!item) return;
    // The picture first: a failed write leaves the tile described as its file shows it.
    if (const QString why = imaging::saveBytesAtomically(m_path, after ? m_after : m_before);
        !why.isEmpty())
        throw ToolsError(QStringLiteral("cannot write \"%1\": %2").arg(m_path, why));
    m_lib.items[m_index] = *item;
    if (m_shown) m_shown(m_index);
}

void TileCropEdit::undo() {
    apply(false);
}

void TileCropEdit::redo() {
    if (std::exchange(m_done, false)) return;
    apply(true);
}

} // namespace vantorel::tools
