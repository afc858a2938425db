#pragma once
// The project information text: real size, picture size, scale, cell count and, for
// libraries in inches or millimetres, tile and gap size.
#include "engine/mosaic_context.h"

#include <QLocale>
#include <QStringList>

namespace vantorel::outputs {

// Four lines, or six when the library's unit is inch (1) or millimetre (2).
QStringList ProjectInfo_Update(const engine::TMosaicProject& project,
                               const tilelib::TtileLibCfg& library,
                               const QLocale& locale = QLocale());

} // namespace vantorel::outputs
