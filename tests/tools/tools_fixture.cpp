/*
 * Builds a small searched and rendered mosaic for the tool tests. Six solid tiles are written to
 * the project's library and a 6 x 4 grid is laid out. Every cell's colour samples are then set to
 * mid grey. The search runs with RandomLevel 1, Dither 0 and both repeat limits off, and the final
 * view is drawn. totalUse and useCountsMatchCells let a test check that an edit changed the
 * library use counts in step with the cells' tile choices.
 */
#include "tools_fixture.h"

#include "../engine/render_fixture.h"
#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/color_info.h"

#include <vector>

namespace vantorel::test {

ToolsProject::ToolsProject() {
    const std::vector<unsigned> colours{0x000000, 0x7a7a7a, 0x8c8c8c, 0xffffff, 0xff0000, 0x0000ff};
    writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")), solidTiles(colours, 24));
    layoutGridProject(*ctx, 6, 4, 20, 2, 0x808080);
    auto& p = *ctx->mproject;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            auto& info = p.Cells[r][c].ICinfo;
            // Equal 0x80 grey samples in every cell make the greys 0x7a7a7a and 0x8c8c8c the
            // nearest tiles, which the picker tests rely on.
            for (auto& q : info.ci4) imaging::SetColorInfo15(q, 0x80, 0x80, 0x80);
            for (auto& z : info.ci64) imaging::SetColorInfo15(z, 0x80, 0x80, 0x80);
        }
    ctx->SearchOpts.RandomLevel = 1;
    ctx->SearchOpts.Dither = 0;
    ctx->SearchOpts.RepeatMaxOn = 0;
    ctx->SearchOpts.RepeatRadiusOn = 0;
    ctx->SearchOpts.GroutColor = 0xFF00FF00u;
    ctx->SearchOpts.BgMain = 0;
    ctx->ProjectTileLib->ZeroUsecount();
    engine::Search_withoptions(*ctx, nullptr);
    engine::RenderView(*ctx, engine::kViewFinal, view, engine::Single(p.cfg.PreviewScale), nullptr);
    p.Rendered = 1;
}

int ToolsProject::totalUse() const {
    int n = 0;
    for (int t = 0; t < ctx->ProjectTileLib->Count; ++t) n += ctx->ProjectTileLib->items[t].usecount;
    return n;
}

bool ToolsProject::useCountsMatchCells() const {
    // There is one counter per library tile; a cell with a negative TileID holds no tile and is
    // skipped.
    std::vector<int> counted(ctx->ProjectTileLib->Count, 0);
    const auto& p = *ctx->mproject;
    for (int r = 0; r < p.cfg.Vcc; ++r)
        for (int c = 0; c < p.cfg.Hcc; ++c)
            if (p.Cells[r][c].TileID >= 0) ++counted[p.Cells[r][c].TileID];
    for (int t = 0; t < ctx->ProjectTileLib->Count; ++t)
        if (counted[t] != ctx->ProjectTileLib->items[t].usecount) return false;
    return true;
}

} // namespace vantorel::test
