/*
 * Builds the project information lines from the project's configuration and its tile library: the
 * mosaic size in the project's unit, the picture's pixel size, the scale and the cell count, then
 * tile and gap size only when the library has a known unit; every number goes through fmt42 with
 * the given locale.
 */
#include "outputs/project_info.h"

#include "outputs/output_text.h"

namespace vantorel::outputs {

QStringList ProjectInfo_Update(const engine::TMosaicProject& project,
                               const tilelib::TtileLibCfg& library, const QLocale& locale) {
    const auto& cfg = project.cfg;
    const auto f = [&](double v) { return fmt42(v, locale); };
    // The cell count is multiplied in 64 bits, so two large counts cannot overflow int; Vcc is
    // named first.
    QStringList lines{
        QStringLiteral("Mosaic size: ") + f(cfg.FullWidthF) + QStringLiteral(" x ") +
            f(cfg.FullHeightF) + project.SizeUnitStr.str(),
        QStringLiteral("     Picture File size = ") + f(cfg.WidthPx) + QStringLiteral(" x ") +
            f(cfg.HeightPx) + QStringLiteral(" pixels"),
        QStringLiteral("     Scale = ") + f(cfg.CanvasScale),
        QStringLiteral("Mosaic contains %1 x %2 = %3 Tiles.")
            .arg(cfg.Vcc)
            .arg(cfg.Hcc)
            .arg(qint64(cfg.Vcc) * cfg.Hcc),
    };
    // Unit 1 reads as inch and 2 as millimetre; any other value leaves unit empty, and only the
    // first four lines are returned.
    const QString unit = library.SizeUnit == 1   ? QStringLiteral(" inch")
                         : library.SizeUnit == 2 ? QStringLiteral(" mm")
                                                 : QString();
    if (!unit.isEmpty()) {
        lines << QStringLiteral("Tile Size: ") + f(library.Widthf) + QStringLiteral("x") +
                     f(library.Heightf) + unit;
        lines << QStringLiteral("Gap Size: ") + f(cfg.CellgapwdF) + QStringLiteral("x") +
                     f(cfg.CellgaphtF) + unit;
    }
    return lines;
}

} // namespace vantorel::outputs
