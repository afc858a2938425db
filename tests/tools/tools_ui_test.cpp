// The editing windows' wiring, offscreen, with a stand-in for the main window.
#include "tools/ui/cell_editor_window.h"
#include "tools/ui/change_grout_window.h"
#include "tools/ui/tile_pen_window.h"
#include "tools_fixture.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vantorel;
using test::ToolsProject;

namespace {

// Implements the main-window interface over an image the caller owns, so the image must outlive
// the host. Each mainViewChanged call adds one to changed, which lets a test check that an edit
// asked for exactly one repaint. Edits therefore land in the fixture's own view image, which the
// grout test reads back.
struct FakeHost : workflow::ui::MainViewHost {
    QImage& view;
    int changed = 0;
    imaging::NoProgress progress;
    explicit FakeHost(QImage& v) : view(v) {}
    QImage& mainView() override { return view; }
    void mainViewChanged() override { ++changed; }
    imaging::Progress& mainProgress() override { return progress; }
};


// Looks a widget up by its object name. If the name is absent, a non-fatal failure that names the
// widget is recorded, and null is returned.
template <class W> W* child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

} // namespace

TEST(ToolWindows, PickerOnACellChoosingTheSecondCandidate) {
    ToolsProject t;
    FakeHost host(t.view);
    tools::ui::TfCellEditor picker(*t.ctx, host);
    QSignalSpy hidden(&picker, &tools::ui::TfCellEditor::pickerHidden);
    picker.setReady();
    picker.show();
    // The arguments are column then row: the cell checked afterwards is Cells[1][2], indexed by
    // row first.
    picker.CellEditor_ShowCell(2, 1);
    auto* group = child<QGroupBox>(picker, "GroupBox2");
    EXPECT_EQ(group->title(), QStringLiteral("Images Match the Cell: 6"));
    EXPECT_EQ(child<QScrollBar>(picker, "ScrollBar_cellpicker")->maximum(), 256);
    EXPECT_TRUE(picker.windowTitle().startsWith(QStringLiteral("Current Diff= ")));
    // The second candidate's ID is read before the click, so the cell can be compared with the
    // card that was shown.
    const int second = t.ctx->PickerTileList.Tiles[1].TileID;
    // The x of 128 + 40 falls inside the second card, which places the first card boundary at 128.
    QTest::mouseClick(child<QLabel>(picker, "Image2"), Qt::LeftButton, {}, QPoint(128 + 40, 90));
    EXPECT_EQ(t.ctx->mproject->Cells[1][2].TileID, second);
    EXPECT_EQ(child<QLabel>(picker, "Label3")->text(), QStringLiteral("Tile ID: %1").arg(second));
    // One choice gives one repaint request. The click on the gap below leaves the count at 1.
    EXPECT_EQ(host.changed, 1);
    // Choosing a tile must move the library's use counts along with the cell's TileID.
    EXPECT_TRUE(t.useCountsMatchCells());
    // A click on a gap: the empty card, nothing changed.
    picker.CellEditor_ShowCell(-1, -1);
    EXPECT_EQ(child<QLabel>(picker, "Label3")->text(), QStringLiteral("Tild ID"));
    QTest::mouseClick(child<QLabel>(picker, "Image2"), Qt::LeftButton, {}, QPoint(10, 90));
    EXPECT_EQ(host.changed, 1);
    picker.hide();
    // Hiding the picker emits pickerHidden exactly once.
    EXPECT_EQ(hidden.count(), 1);
}

TEST(ToolWindows, PickerChoosesFromTheKeyboard) {
    ToolsProject t;
    FakeHost host(t.view);
    tools::ui::TfCellEditor picker(*t.ctx, host);
    picker.setReady();
    picker.show();
    picker.CellEditor_ShowCell(2, 1);
    auto* strip = child<QLabel>(picker, "Image2");
    auto* scroll = child<QScrollBar>(picker, "ScrollBar_cellpicker");
    // The strip needs focus so that the simulated key presses reach its key handling.
    strip->setFocus();
    QTest::keyClick(strip, Qt::Key_Right);
    // Right moves the frame from the first card to the second, and Return chooses the framed card.
    QTest::keyClick(strip, Qt::Key_Return);
    EXPECT_EQ(t.ctx->mproject->Cells[1][2].TileID, t.ctx->PickerTileList.Tiles[1].TileID);
    EXPECT_EQ(host.changed, 1);
    // End frames the sixth and last card, scrolled into view; Space chooses it.
    QTest::keyClick(strip, Qt::Key_End);
    EXPECT_EQ(scroll->value(), 256);
    QTest::keyClick(strip, Qt::Key_Space);
    EXPECT_EQ(t.ctx->mproject->Cells[1][2].TileID, t.ctx->PickerTileList.Tiles[5].TileID);
    EXPECT_TRUE(t.useCountsMatchCells());
}

// The pen list is filled before the window is shown. Each list row's text is its index, so row 4
// reads "4".
TEST(ToolWindows, PenPaintsThreeCells) {
    ToolsProject t;
    FakeHost host(t.view);
    tools::ui::Tftilepen pen(*t.ctx, host);
    QSignalSpy hidden(&pen, &tools::ui::Tftilepen::penHidden);
    pen.TilePen_Fill();
    pen.show();
    auto* list = child<QListWidget>(pen, "ListView1");
    ASSERT_EQ(list->count(), 6);
    EXPECT_EQ(list->item(4)->text(), QStringLiteral("4"));
    // No tile is picked before the click, so the pen reports 0.
    EXPECT_EQ(pen.PenTile(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    EXPECT_EQ(pen.PenTile(), 4);
    // TilePen_Paint takes column then row: the cells checked afterwards are Cells[3][c].
    for (int c : {0, 2, 4}) pen.TilePen_Paint(c, 3);
    for (int c : {0, 2, 4}) EXPECT_EQ(t.ctx->mproject->Cells[3][c].TileID, 4);
    // Each painted cell makes its own repaint request: three cells, three requests.
    EXPECT_EQ(host.changed, 3);
    EXPECT_TRUE(t.useCountsMatchCells());
    child<QPushButton>(pen, "Button1")->click(); // CLOSE
    EXPECT_EQ(hidden.count(), 1);
}

TEST(ToolWindows, GroutColourApplied) {
    ToolsProject t;
    FakeHost host(t.view);
    tools::ui::TfChangeGrout grout(*t.ctx, host);
    // The colour is ARGB, so 0xFFFFF8DC shows as R255 G248 B220 in the label below.
    t.ctx->SearchOpts.GroutColor = 0xFFFFF8DCu;
    // BgMain is set here so the test can show that applying a grout colour turns it off.
    t.ctx->SearchOpts.BgMain = 1;
    // Opening loads the stored colour into the window. The setColor calls that follow change only
    // the window's copy.
    grout.openFromProject();
    EXPECT_EQ(child<QLabel>(grout, "Label_rgb")->text(), QStringLiteral("R255 G248 B220"));
    grout.setColor(0xFF102030u);
    EXPECT_EQ(child<QLabel>(grout, "Label_rgb")->text(), QStringLiteral("R16 G32 B48"));
    // Closing without "Apply " keeps the stored colour.
    grout.close();
    grout.openFromProject();
    EXPECT_EQ(grout.color(), 0xFFFFF8DCu);
    grout.setColor(0xFF102030u);
    child<QPushButton>(grout, "Button1")->click();
    EXPECT_EQ(t.ctx->SearchOpts.GroutColor, 0xFF102030u);
    // Applying clears BgMain and asks for one repaint.
    EXPECT_FALSE(t.ctx->SearchOpts.BgMain);
    EXPECT_EQ(host.changed, 1);
    const double k = t.ctx->mproject->cfg.PreviewScale;
    // The probe point is given in preview units and scaled by PreviewScale into view pixels, where
    // the applied grout colour must now appear.
    EXPECT_EQ(t.view.pixel(int(21 * k), int(10 * k)), 0xFF102030u);
}
