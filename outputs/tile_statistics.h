#pragma once
// Tile statistics: how many cells use each tile, the list texts, the list images, the
// spreadsheet and comma-separated exports, and rendering again without switched-off tiles.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantorel::outputs {

struct TCountID {
    std::int32_t ID;
    std::int32_t Count;
    bool operator==(const TCountID&) const = default;
};

// Cells (grid and add-on) holding tile t.
std::int32_t tileUseCount(const engine::TMosaicProject& project, int t);
// Grid cells holding tile t (the saved images and the spreadsheet leave add-on cells out).
std::int32_t gridTileUseCount(const engine::TMosaicProject& project, int t);

// One entry per library tile, in ID order or, byCount, in the window's exchange-sort
// order (descending counts; see the definition for the order of equal counts).
std::vector<TCountID> TileCount_Refresh(const engine::MosaicContext& ctx, bool byCount);

// "ID:   7   Count:    12   <File:a.jpg>".
QString tileCountRowText(const TCountID& entry, const QString& fileName);
// "ID:7 Count12 File:a.jpg".
QString tileCountImageText(int id, int count, const QString& fileName);
// The tile's image file name without folder.
QString tileFileName(const tilelib::TTilelib& lib, int t);
// The tile's image file; throws OutputError when it cannot be read.
QImage loadTileImage(const tilelib::TTilelib& lib, int t);
// The tile's image letterboxed into 32 x 32 on white; throws OutputError when unreadable.
QImage tileThumbnail(const tilelib::TTilelib& lib, int t, int side = 32);

// The list images "Save " writes: folder/name + a + ".jpg" for a = 0, 1, ..., 50 tiles each,
// ascending IDs, switched-off tiles included. Nothing for an empty library. Each file goes
// through a temporary file. Returns the written paths.
QStringList saveTileCountImages(const engine::MosaicContext& ctx, const QString& folder,
                                const QString& name, imaging::Progress* progress = nullptr);
QString tileCountImagePath(const QString& folder, const QString& name, int a);

// The export rows: tile ID, grid-cell count, the full path of the tile's image file.
struct TileCountRow {
    int id;
    int count;
    QString path;
};
std::vector<TileCountRow> tileCountExportRows(const engine::MosaicContext& ctx);
constexpr const char* kWorkbookTitle = "Corvane Project";
// A real .xlsx: title "Corvane Project", header "Tile ID", "Count", "File Name", one row per
// tile with the numbers as numbers. Written through a temporary file beside path.
void writeTileCountXlsx(const engine::MosaicContext& ctx, const QString& path);
// The same rows as comma-separated text, CR LF line ends, UTF-8.
QByteArray tileCountCsv(const engine::MosaicContext& ctx);
void writeTileCountCsv(const engine::MosaicContext& ctx, const QString& path);

// The list's check marks into ItemEnable (entry i of order takes checked[i]).
void applyItemEnable(engine::MosaicContext& ctx, const std::vector<TCountID>& order,
                     const std::vector<bool>& checked);

// Searches again on the project as it stands: its own configuration, options, cell layout
// and main image crop, switched-off tiles left out; then draws the final mosaic into
// mainView at the project's preview scale. The options come back as they were (the search
// may lower the repeat minimum while it runs). Throws OutputError when there is no main
// image or no layout.
void renderProjectAgain(engine::MosaicContext& ctx, QImage& mainView, imaging::Progress* progress);

} // namespace vantorel::outputs
