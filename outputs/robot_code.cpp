/*
 * Turns a block of mosaic cells into robot pick-and-place text and writes it out. A fixed machine
 * setup gives feeder origins and an 8 by 10 pallet. robotPageBlock cuts the grid into pages of pw
 * by ph cells, and robotSinglePage checks a page, writes its header and hands its block to
 * Robot_GeneratePageCode, which walks the block once per tile type. Robot_UpdateInfo gives the
 * page count, and saveRobotCode writes the lines as UTF-8 ending in CR LF.
 */
#include "outputs/robot_code.h"

#include "outputs/output_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::outputs {

// Feeders 1 and 2 also set the step that robotFeederOrigin repeats for feeders above 4; a pallet
// holds 8 x 10 = 80 tiles.
void Robot_SetupMachine(RobotMachine& machine) {
    machine.RobotFeederPos[0] = {0, 0}; // unused: feeders count from 1
    machine.RobotFeederPos[1] = {0, 0};
    machine.RobotFeederPos[2] = {0, 300};
    machine.RobotFeederPos[3] = {0, 0};
    machine.RobotFeederPos[4] = {0, 0};
    machine.RobotPalletCols = 8;
    machine.RobotPalletRows = 10;
    machine.RobotPitchX = 20.0f;
    machine.RobotPitchY = 20.0f;
}

// Feeders 1 to 4 come from the table; any higher number steps from feeder 1 by n-1 times the
// distance from feeder 1 to 2, so with the setup above feeder 5 lies at (0, 1200). Numbers below 1
// give feeder 1.
imaging::TPointF robotFeederOrigin(const RobotMachine& machine, int n) {
    if (n >= 1 && n <= 4) return machine.RobotFeederPos[n];
    const imaging::TPointF& first = machine.RobotFeederPos[1];
    const imaging::TPointF& second = machine.RobotFeederPos[2];
    const float k = float(std::max(0, n - 1));
    return {first.X + k * (second.X - first.X), first.Y + k * (second.Y - first.Y)};
}

QStringList robotTypeItems() {
    return {QStringLiteral("KRV Mosaic Robot - Mark 1 - Single picker"),
            QStringLiteral("KRV Mosaic Robot - Mark 1 - 2x picker"),
            QStringLiteral("KRV Mosaic Robot - Mark 1 - 4x picker")};
}

QStringList feederTypeItems() {
    return {QStringLiteral("Standard Pallet 100- C2020 T1616   "),
            QStringLiteral("Standard Pallet 100- C2020 T1818 ")};
}

RobotInfo Robot_UpdateInfo(const engine::TMosaicProject& project, double phcc, double pvcc,
                           const QLocale& locale) {
    const auto& cfg = project.cfg;
    // Page sizes are truncated; NaN fails both comparisons and is rejected with the out-of-range
    // values.
    const double pw = std::trunc(phcc), ph = std::trunc(pvcc);
    if (!(pw >= 1 && pw <= 1e6) || !(ph >= 1 && ph <= 1e6))
        throw OutputError(QStringLiteral("a page must be at least one tile wide and high"));
    RobotInfo info;
    info.hcc = QStringLiteral("Horizontal Tile Count :") + QString::number(cfg.Hcc);
    info.vcc = QStringLiteral("Vertical Tile Count :") + QString::number(cfg.Vcc);
    info.msize = QStringLiteral("Mosaic size: ") + fmt42(cfg.FullWidthF, locale) +
                 QStringLiteral(" x ") + fmt42(cfg.FullHeightF, locale) + project.SizeUnitStr.str();
    info.pageWidth = std::int32_t(pw);
    info.pageHeight = std::int32_t(ph);
    // Pages round up: 25 columns in pages 10 wide need 3 pages, the last holding 5 columns.
    info.pagesAcross = std::int64_t(std::ceil(double(cfg.Hcc) / pw));
    info.pagesDown = std::int64_t(std::ceil(double(cfg.Vcc) / ph));
    info.pagecount = QStringLiteral("Page count: %1 x %2 = %3")
                         .arg(info.pagesAcross)
                         .arg(info.pagesDown)
                         .arg(info.pagesAcross * info.pagesDown);
    return info;
}

void Robot_AddPickCommands(QStringList& memo) {
    memo << QStringLiteral("M201") << QStringLiteral("G4P 500") << QStringLiteral("M202")
         << QStringLiteral("G4P 500") << QStringLiteral("M101") << QStringLiteral("G4P 500");
}

// The same sequence as picking, except that M102 stands where picking sends M202.
void Robot_AddPlaceCommands(QStringList& memo) {
    memo << QStringLiteral("M201") << QStringLiteral("G4P 500") << QStringLiteral("M102")
         << QStringLiteral("G4P 500") << QStringLiteral("M101") << QStringLiteral("G4P 500");
}

namespace {

QString moveLine(double x, double y) {
    return QStringLiteral("g0 X") + machineFmt42(x) + QStringLiteral(" Y") + machineFmt42(y);
}

imaging::TPointF centre(const engine::TRectF& r) {
    return {r.Left + (r.Right - r.Left) / 2, r.Top + (r.Bottom - r.Top) / 2};
}

} // namespace

void Robot_GeneratePageCode(const engine::MosaicContext& ctx, int x0, int y0, int x1, int y1,
                            QStringList& memo, imaging::Progress* progress) {
    RobotMachine machine;
    Robot_SetupMachine(machine);
    const auto& project = *ctx.mproject;
    // Only cells of the mosaic: a page beyond it, or a damaged count, reads nothing outside.
    const int columns = std::clamp(project.cfg.Hcc, 0, engine::kGridSide);
    const int rows = std::clamp(project.cfg.Vcc, 0, engine::kGridSide);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, columns - 1);
    y1 = std::min(y1, rows - 1);
    imaging::Progress& bar = imaging::progressOrNone(progress);
    const std::int64_t cells = x0 <= x1 && y0 <= y1 ? std::int64_t(x1 - x0 + 1) * (y1 - y0 + 1) : 0;
    std::int64_t done = 0;
    bar.setProgress(0);
    const int perPallet = machine.RobotPalletCols * machine.RobotPalletRows;
    const int tiles = std::clamp(ctx.ProjectTileLib->Count, 0, tilelib::kTileSlots);
    // One pass over the whole block per tile type, with feeder n = t + 1, so the output is grouped
    // by feeder and each cell appears in the pass of its own TileID, columns outer and rows inner.
    for (int t = 0; t < tiles; ++t) {
        const int n = t + 1;
        int k = 0, s = 0;
        memo << QStringLiteral("(***Feeder ID%1  ===================================***)").arg(n);
        for (int x = x0; x <= x1; ++x) {
            for (int y = y0; y <= y1; ++y) {
                const engine::TCell& cell = project.Cells[y][x];
                if (cell.TileID != t) continue;
                ++done;
                // done counts only the cells emitted, so the bar reaches 100 only when every cell
                // of the block has a TileID below tiles.
                bar.setProgress(cells > 0 ? int(done * 100 / cells) : 0);
                bar.processEvents();
                const imaging::TPointF feeder = robotFeederOrigin(machine, n);
                // Slot s fills the pallet row by row: s = 13 is column 5, row 1, so from feeder 2
                // at (0, 300) the move goes to (100, 320).
                const float px =
                    float(s % machine.RobotPalletCols) * machine.RobotPitchX + feeder.X;
                const float py =
                    float(s / machine.RobotPalletCols) * machine.RobotPitchY + feeder.Y;
                memo << moveLine(px, py);
                Robot_AddPickCommands(memo);
                const imaging::TPointF c = centre(cell.CellRectReal);
                const imaging::TPointF c0 = centre(project.Cells[y0][x0].CellRectReal);
                // The place point is the cell's centre relative to the centre of the block's
                // top-left cell, shifted 400 towards negative X.
                memo << moveLine(double(c.X) - double(c0.X) - 400, double(c.Y) - double(c0.Y));
                Robot_AddPlaceCommands(memo);
                memo << QString();
                ++k;
                ++s;
                // After 80 tiles from one feeder, s restarts at slot 0 with a change-panel note,
                // while k keeps the feeder's total.
                if (s >= perPallet) {
                    memo << QStringLiteral(
                        "(***change new panel! ----------------------------------***)");
                    s = 0;
                }
            }
        }
        memo << QStringLiteral("(***Tile count: %1  ***)").arg(k) << QString() << QString();
    }
    memo << QStringLiteral(
        "(***Finished, return to zero pos ----------------------------------***)");
    const imaging::TPointF home = robotFeederOrigin(machine, 1);
    memo << moveLine(home.X, home.Y);
    bar.setProgress(0);
}

CellBlock robotPageBlock(const engine::TMosaicProject& project, int pw, int ph, int px, int py) {
    const auto clampInt = [](std::int64_t v) {
        return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min() / 2,
                                            std::numeric_limits<int>::max() / 2));
    };
    // Page (px, py) starts at pw*px, ph*py, computed in 64 bits, and ends pw-1 and ph-1 cells
    // later but never past the last column or row: Hcc = 25, pw = 10, px = 2 gives columns 20 to
    // 24. A page wholly beyond the mosaic gives an empty block, which produces feeder headers and
    // no moves.
    const std::int64_t x0 = std::int64_t(pw) * px, y0 = std::int64_t(ph) * py;
    const std::int64_t x1 = std::min<std::int64_t>(project.cfg.Hcc - 1, x0 + pw - 1);
    const std::int64_t y1 = std::min<std::int64_t>(project.cfg.Vcc - 1, y0 + ph - 1);
    return {clampInt(x0), clampInt(y0), clampInt(x1), clampInt(y1)};
}

QString robotPageHeader(int px, int py) {
    return QStringLiteral("(** Page X%1Y%2  **)").arg(px).arg(py);
}

QStringList robotSinglePage(const engine::MosaicContext& ctx, int pw, int ph, int px, int py,
                            imaging::Progress* progress) {
    if (pw < 1 || ph < 1)
        throw OutputError(QStringLiteral("a page must be at least one tile wide and high"));
    if (px < 0 || py < 0) throw OutputError(QStringLiteral("page indices count from 0"));
    const CellBlock b = robotPageBlock(*ctx.mproject, pw, ph, px, py);
    QStringList memo{robotPageHeader(px, py)};
    Robot_GeneratePageCode(ctx, b.x0, b.y0, b.x1, b.y1, memo, progress);
    return memo;
}

QString robotLinesText(int lines) {
    return QStringLiteral("Lines: %1").arg(lines);
}

QString robotProposedFileName(int px, int py) {
    return QStringLiteral("Robot_X%1Y%2").arg(px).arg(py);
}

// Every line, the last included, ends in CR LF.
QByteArray robotCodeFileBytes(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

void saveRobotCode(const QStringList& lines, const QString& path) {
    writeFileAtomically(path, robotCodeFileBytes(lines));
}

} // namespace vantorel::outputs
