#pragma once
// Colour statistics of the project's cells and of the program's libraries.
#include "engine/mosaic_context.h"
#include "tilelib/color_range.h"

namespace vantorel::engine {

// Over ICinfo.ci1.rgb of every grid cell (rows 0..Vcc-1, columns 0..Hcc-1), then of add-on
// cells 0..AddonTilesCount-1; counts beyond the capacities are held at them.
tilelib::TColorStats Project_ColorStats(const TMosaicProject& project);

// kind 0 or 10: ProjectTileLib, 20: WorkTileLib; any other kind (or a missing library)
// counts nothing.
tilelib::TColorStats TileLib_ColorStats(const MosaicContext& ctx, int kind);

} // namespace vantorel::engine
