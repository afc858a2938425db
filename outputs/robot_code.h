#pragma once
// Robot control code: one page of the mosaic as a program for a pick-and-place mosaic robot
// (a small G-code dialect), one feeder per tile ID.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace vantorel::outputs {

// The machine constants; Robot_SetupMachine sets them before every generation.
struct RobotMachine {
    imaging::TPointF RobotFeederPos[5]{}; // [1..4]: pallet origin of feeder n; [1] is home
    std::int32_t RobotPalletCols = 8;
    std::int32_t RobotPalletRows = 10;
    float RobotPitchX = 20.0f;
    float RobotPitchY = 20.0f;
};
void Robot_SetupMachine(RobotMachine& machine);
// Pallet origin of feeder n >= 1. The table names feeders 1 to 4; feeder 5 onward continues
// from feeder 1 by the table's own feeder pitch (feeder 2 - feeder 1), n - 1 times.
imaging::TPointF robotFeederOrigin(const RobotMachine& machine, int n);

// The two display-only lists, item texts in order.
QStringList robotTypeItems();
QStringList feederTypeItems();

// What Robot_UpdateInfo shows, and the page size in tiles it keeps for the generator.
struct RobotInfo {
    QString hcc;       // Label_hcc
    QString vcc;       // Label_vcc
    QString msize;     // Label_msize
    QString pagecount; // Label1_pagecount
    std::int32_t pageWidth = 10, pageHeight = 10;
    std::int64_t pagesAcross = 0, pagesDown = 0;
};
// Throws OutputError for a page size below one tile.
RobotInfo Robot_UpdateInfo(const engine::TMosaicProject& project, double phcc, double pvcc,
                           const QLocale& locale = QLocale());

void Robot_AddPickCommands(QStringList& memo);
void Robot_AddPlaceCommands(QStringList& memo);

// Appends the code for every tile of columns x0..x1 and rows y0..y1 (inclusive). The block
// is cut to the mosaic's cells; an empty block gives each feeder block with a count of 0.
void Robot_GeneratePageCode(const engine::MosaicContext& ctx, int x0, int y0, int x1, int y1,
                            QStringList& memo, imaging::Progress* progress = nullptr);

// Cells of page (px, py) for pages of pw x ph tiles; empty (x0 > x1 or y0 > y1) beyond the
// mosaic.
struct CellBlock {
    int x0, y0, x1, y1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};
CellBlock robotPageBlock(const engine::TMosaicProject& project, int pw, int ph, int px, int py);
// "(** Page X<px>Y<py>  **)".
QString robotPageHeader(int px, int py);
// "Single Page Robot Code": the header and the page's program. Throws OutputError for a
// negative page index or a page size below one tile.
QStringList robotSinglePage(const engine::MosaicContext& ctx, int pw, int ph, int px, int py,
                            imaging::Progress* progress = nullptr);
// "Lines: <n>".
QString robotLinesText(int lines);
// "Robot_X<px>Y<py>".
QString robotProposedFileName(int px, int py);
// The file as the robot reads it: one line per text line, each ended by CR LF.
QByteArray robotCodeFileBytes(const QStringList& lines);
void saveRobotCode(const QStringList& lines, const QString& path);

} // namespace vantorel::outputs
