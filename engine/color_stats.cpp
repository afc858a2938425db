/*
 * Gathers colour statistics over the mean colour (ci1) of every laid-out cell of a project, or
 * over one of the context's tile libraries.
 */
#include "engine/color_stats.h"

#include <algorithm>

namespace vantorel::engine {

tilelib::TColorStats Project_ColorStats(const TMosaicProject& project) {
    tilelib::TColorStats stats;
    tilelib::ColorStats_Clear(stats);
    const int rows = std::clamp(int(project.cfg.Vcc), 0, kGridSide);
    const int columns = std::clamp(int(project.cfg.Hcc), 0, kGridSide);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            tilelib::ColorStats_Add(stats, project.Cells[r][c].ICinfo.ci1.rgb);
    const int addons = std::clamp(int(project.cfg.AddonTilesCount), 0, kAddonCells);
    for (int i = 0; i < addons; ++i)
        tilelib::ColorStats_Add(stats, project.AddonTiles[i].ICinfo.ci1.rgb);
    return stats;
}

tilelib::TColorStats TileLib_ColorStats(const MosaicContext& ctx, int kind) {
    // Kinds 0 and 10 both select the project library.
    const tilelib::TTilelib* lib = nullptr;
    if (kind == 0 || kind == 10)
        lib = ctx.ProjectTileLib.get();
    else if (kind == 20)
        lib = ctx.WorkTileLib.get();
    // A missing library yields the same cleared statistics as an unknown kind.
    if (!lib) {
        tilelib::TColorStats empty;
        tilelib::ColorStats_Clear(empty);
        return empty;
    }
    return tilelib::TileLib_ColorStats(*lib);
}

} // namespace vantorel::engine
