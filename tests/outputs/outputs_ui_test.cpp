// The output windows offscreen: their controls, and the wiring of their commands to the
// headless functions. With VANTOREL_SHOTS_DIR set, also saves a picture of each window
// (on the project folder VANTOREL_SHOTS_PROJECT when given).
#include "../engine/render_fixture.h"
#include "engine/mosaic_render.h"
#include "engine/tile_search.h"
#include "imaging/program_random.h"
#include "imaging/ui/window_support.h"
#include "outputs/ui/pos_card_window.h"
#include "outputs/ui/print_sheets_window.h"
#include "outputs/ui/project_info_window.h"
#include "outputs/ui/robot_code_window.h"
#include "outputs/ui/tile_count_window.h"
#include "outputs/ui/work_plan_window.h"
#include "test_support.h"
#include "workflow/project_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::outputs::ui;

namespace {

// Receives the windows' main-view traffic: holds the image they draw into and counts change
// notifications, so a test can check that a command redrew the view exactly once.
struct Host : workflow::ui::MainViewHost {
    QImage view;
    imaging::NoProgress progress;
    int changed = 0;
    QImage& mainView() override { return view; }
    void mainViewChanged() override { ++changed; }
    imaging::Progress& mainProgress() override { return progress; }
};

// A rendered 8 x 6 mosaic of 20-unit cells from 12 photo tiles.
struct Rendered {
    test::ScratchDir dir;
    // Each fixture gets its own context, so tests never share tile enable flags, counts or
    // bitmaps.
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create();
    Host host;
    // The order matters: the library must exist before the grid is laid out, and cell colours can
    // only be read once the crop image is set. With 8 x 6 cells of 20 and a gap of 2, the mosaic
    // is 8*20 + 7*2 = 174 by 6*20 + 5*2 = 130 units. At preview scale 2 that renders to 348 x 260
    // pixels.
    Rendered() {
        test::writeTileLibrary(*ctx->ProjectTileLib, dir.file(QStringLiteral("lib")),
                               test::photoTiles(12, 32));
        test::layoutGridProject(*ctx, 8, 6, 20, 2);
        auto& p = *ctx->mproject;
        p.SizeUnitStr.set(QStringLiteral("pixel"));
        p.cfg.PreviewScale = 2;
        // The synthetic photo is made exactly the project's pixel size, so a main image scale of 1
        // maps it onto the cells one to one.
        ctx->MainImageCrop = test::syntheticPhoto(2, int(p.cfg.WidthPx), int(p.cfg.HeightPx));
        ctx->MainImageScale = 1;
        // A fixed seed makes the random choices that follow repeat on every run, so tile counts
        // and generated code stay comparable.
        imaging::seedProgramRandom(7);
        p.Cell_ReadColorFromMI_2017(ctx->MainImageCrop, ctx->MainImageScale);
        engine::Search_withoptions(*ctx, nullptr);
        p.Rendered = 1;
        // The final view is rendered into the host's image at factor 2, giving the windows a
        // finished mosaic to work from.
        engine::RenderView(*ctx, engine::kViewFinal, host.view, 2, nullptr);
    }
};

// Every named control has an accessible name.
void expectNamed(QWidget& w, const QStringList& names) {
    // A failed ASSERT here returns only from this helper, so the names after a missing control go
    // unchecked while the test itself carries on.
    for (const QString& name : names) {
        auto* c = w.findChild<QWidget*>(name);
        ASSERT_NE(c, nullptr) << qPrintable(name);
        EXPECT_FALSE(c->accessibleName().isEmpty()) << qPrintable(name);
    }
}

} // namespace

// Only builds each window and reads back its controls; no command runs, so the values seen are the
// constructors' defaults.
TEST(OutputWindows, ControlsCarryTheirNamesAndDefaults) {
    Rendered r;
    Tfworkplan2 plan(*r.ctx, r.host);
    EXPECT_EQ(plan.windowTitle(), QStringLiteral("Work Plan Generator"));
    expectNamed(plan,
                {"sbhpc", "sbvpc", "rb_pgsize1", "rb_pgsize2", "rb_pgsize3", "SpinBox_fontsize",
                 "CheckBox_fillcolor", "Edit2", "Edit1", "Page1", "Button3", "ProgressBar1",
                 "Label_msize", "Image1", "TrackBar1", "Label_mainscale"});
    EXPECT_EQ(plan.findChild<QSpinBox*>("sbhpc")->value(), 3);
    EXPECT_EQ(plan.findChild<QSpinBox*>("SpinBox_fontsize")->value(), 18);
    EXPECT_EQ(plan.findChild<QLabel*>("Label_mainscale")->text(), QStringLiteral("Scale: 1"));

    Tftilecount count(*r.ctx, r.host);
    EXPECT_EQ(count.windowTitle(), QStringLiteral("Tile count"));
    expectNamed(count, {"ListView1", "RadioButton1", "radiobutton_orderbycount", "Button5",
                        "Button3", "Button4"});
    EXPECT_EQ(count.findChild<QAbstractButton*>("Button3")->text(), QStringLiteral("Save "));

    TfPosCard card(*r.ctx, r.host);
    EXPECT_EQ(card.windowTitle(), QStringLiteral("Position Guide Card"));
    expectNamed(card, {"rb4x6", "SpinBox_indicatorcount", "SpinBox_indicatorsize",
                       "SpinBox_indiLinesize", "colorpicker1", "Label_progress", "Button1"});
    // The options are read straight after construction, so they show the spin box and colour
    // picker defaults.
    const auto o = card.options();
    EXPECT_EQ(o.indicatorCount, 2);
    EXPECT_EQ(o.indicatorRadius, 50);
    EXPECT_EQ(o.indicatorLineSize, 5);
    EXPECT_EQ(o.indicatorColor, 0xFF00FF00u);

    Tfrobotcode robot(*r.ctx, r.host, r.dir.path());
    EXPECT_EQ(robot.windowTitle(), QStringLiteral("Robot Control Code Generator"));
    expectNamed(robot, {"SpinBox_phcc", "SpinBox_pvcc", "SpinBox_Pidx", "SpinBox_pidy", "Label_hcc",
                        "Label_vcc", "Label_msize", "Label1_pagecount", "ComboBox1", "ComboBox2",
                        "Memo1", "Label_lines", "ProgressBar1", "Button3", "Button2", "Button5"});
    // The first combo box starts disabled, before any code has been generated.
    EXPECT_FALSE(robot.findChild<QWidget*>("ComboBox1")->isEnabled());

    TfprojectInfo info(*r.ctx, r.host);
    EXPECT_EQ(info.windowTitle(), QStringLiteral("Project Info"));
    expectNamed(info, {"Label1", "Memo1", "Button1"});
}

TEST(OutputWindows, CommandsReachTheOutputs) {
    Rendered r;
    Tfworkplan2 plan(*r.ctx, r.host);
    // The font size is set before the page build, and the context's text size is checked only
    // after the click; this shows the build is what carries the spin box value into the context.
    plan.findChild<QSpinBox*>("SpinBox_fontsize")->setValue(30);
    plan.Page1Click();
    EXPECT_EQ(plan.pageBitmap().size(), QSize(1000, 1000));
    EXPECT_EQ(r.ctx->IDTextSize, 30.0f);
    // A slider value of 5000 shows as "Scale: 0.50", with two decimals, while the initial label
    // reads plain "Scale: 1".
    plan.findChild<QSlider*>("TrackBar1")->setValue(5000);
    EXPECT_EQ(plan.findChild<QLabel*>("Label_mainscale")->text(), QStringLiteral("Scale: 0.50"));

    Tfrobotcode robot(*r.ctx, r.host, r.dir.path());
    // With the default page cell counts, the whole 8 x 6 mosaic fits on a single page.
    robot.Robot_UpdateInfo();
    EXPECT_EQ(robot.findChild<QLabel*>("Label1_pagecount")->text(),
              QStringLiteral("Page count: 1 x 1 = 1"));
    robot.Button3Click();
    const QString text = robot.memo()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("(** Page X0Y0  **)\n")));
    // The line label counts newlines plus one, so a text with no trailing newline is counted in
    // full.
    EXPECT_EQ(robot.findChild<QLabel*>("Label_lines")->text(),
              QStringLiteral("Lines: %1").arg(text.count(QLatin1Char('\n')) + 1));
    // Text typed into the memo after generation must reach the file. The saved file ends in CRLF
    // line endings, with the appended line after the last generated move.
    robot.memo()->appendPlainText(QStringLiteral("M999"));
    const QString path = r.dir.file(QStringLiteral("code.txt"));
    robot.saveCodeTo(path);
    EXPECT_TRUE(test::readAll(path).endsWith("g0 X0.00 Y0.00\r\nM999\r\n"));

    Tftilecount count(*r.ctx, r.host);
    count.TileCount_Refresh();
    QListWidget* list = count.list();
    // All 12 library tiles are listed, including any the search did not use.
    ASSERT_EQ(list->count(), 12);
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("ID:   0   Count:")));
    // Switch the most used tile off and render again.
    count.findChild<QAbstractButton*>("radiobutton_orderbycount")->click();
    // Once ordered by count, the front entry and list row 0 both hold the most used tile, so
    // unchecking row 0 switches off exactly that tile.
    const int top = count.TileCountIDs().front().ID;
    ASSERT_GT(count.TileCountIDs().front().Count, 0);
    list->item(0)->setCheckState(Qt::Unchecked);
    // Applying the check states disables the tile, searches and renders again, and notifies the
    // host once. Afterwards the disabled tile's count drops to zero and the overview bitmap is
    // filled.
    count.Button5Click();
    EXPECT_EQ(r.ctx->ProjectTileLib->ItemEnable[top], 0);
    EXPECT_EQ(r.host.changed, 1);
    for (const auto& e : count.TileCountIDs())
        if (e.ID == top) {
            EXPECT_EQ(e.Count, 0);
        }
    EXPECT_FALSE(r.ctx->OverviewBitmap.isNull());
    const QString xlsx = r.dir.file(QStringLiteral("count.xlsx"));
    count.exportTo(xlsx, false);
    EXPECT_GT(QFileInfo(xlsx).size(), 0);

    TfprojectInfo info(*r.ctx, r.host);
    // The 174 x 130 size comes from the fixture's cells and gaps, printed with two decimals and
    // the "pixel" unit set in the fixture.
    info.ProjectInfo_Update();
    EXPECT_TRUE(info.memo()->toPlainText().startsWith(
        QStringLiteral("Mosaic size: 174.00 x 130.00pixel\n")));
}

// The summary follows every control; a refused plan says why and disables the exports; both
// exports reach the same pages (the printer here prints to a file).
TEST(OutputWindows, PrintSheetsPlansSavesAndPrints) {
    Rendered r; // 348 x 260 pixels at 100 PPI: 88.4 x 66.0 mm
    PrintSheetsWindow w(*r.ctx, r.host);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Print Sheets"));
    expectNamed(w, {"ComboBox_paper", "SpinBox_paperwidth", "SpinBox_paperheight", "rb_portrait",
                    "rb_landscape", "SpinBox_overlap", "SpinBox_margin", "Label_summary",
                    "Image_sheetmap", "bt_savepdf", "bt_print", "ProgressBar1"});
    auto* paper = w.findChild<QComboBox*>("ComboBox_paper");
    auto* width = w.findChild<QDoubleSpinBox*>("SpinBox_paperwidth");
    auto* height = w.findChild<QDoubleSpinBox*>("SpinBox_paperheight");
    auto* margin = w.findChild<QDoubleSpinBox*>("SpinBox_margin");
    auto* summary = w.findChild<QLabel*>("Label_summary");
    auto* save = w.findChild<QAbstractButton*>("bt_savepdf");
    // A named paper size fills in its own width and locks the field; only "Custom" unlocks it.
    paper->setCurrentText(QStringLiteral("A4"));
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(width->value(), 210);
    EXPECT_EQ(summary->text(), QStringLiteral("1 sheet (1 x 1) of A4 portrait, poster 88.4 x 66 mm "
                                              "at 100 PPI"));
    w.findChild<QRadioButton*>("rb_landscape")->setChecked(true);
    EXPECT_TRUE(summary->text().contains(QStringLiteral("A4 landscape")));

    paper->setCurrentText(QStringLiteral("Custom"));
    EXPECT_TRUE(width->isEnabled());
    // With a 5 mm margin, each 50 x 60 mm portrait sheet keeps 40 x 50 mm to print on. The 88.4 x
    // 66 mm poster then needs 3 columns and 2 rows, giving 6 sheets.
    width->setValue(50);
    height->setValue(60);
    margin->setValue(5);
    w.findChild<QDoubleSpinBox*>("SpinBox_overlap")->setValue(5);
    w.findChild<QRadioButton*>("rb_portrait")->setChecked(true);
    ASSERT_TRUE(w.plan());
    EXPECT_EQ(w.plan()->count(), 6);
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("6 sheets (3 x 2) of 50 x 60 mm")));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_FALSE(w.findChild<imaging::ui::ImageView*>("Image_sheetmap")->image().isNull());

    // A 30 mm margin on each side of a 50 mm wide sheet leaves no printable width. The plan is
    // refused and saving is disabled, and the margin is then restored so the exports below have a
    // valid plan.
    margin->setValue(30);
    EXPECT_FALSE(w.plan());
    EXPECT_TRUE(summary->text().contains(QStringLiteral("leave nothing to print")));
    EXPECT_FALSE(save->isEnabled());
    margin->setValue(5);

    const QString pdf = r.dir.file(QStringLiteral("sheets.pdf"));
    w.savePdf(pdf);
    // The saved PDF and the printed one must show the same MediaBox count, which ties both exports
    // to the same pages.
    EXPECT_EQ(test::readAll(pdf).count("/MediaBox"), 7);
    EXPECT_TRUE(save->isEnabled());

    // A high-resolution printer writing PDF to a file lets the print path run without any device
    // and be checked like the saved file.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString printed = r.dir.file(QStringLiteral("printed.pdf"));
    printer.setOutputFileName(printed);
    w.printTo(printer);
    const QByteArray bytes = test::readAll(printed);
    EXPECT_EQ(bytes.count("/MediaBox"), 7);
    EXPECT_TRUE(bytes.contains("/MediaBox [0 0 142")) << "50 mm wide pages";
}

// Parses gtest flags first, so the list-tests check below can see them before any application
// exists.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists the tests to register them; that needs no application, whose start
    // would only add toolkit notes to the build log.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Offscreen is set only when the caller chose no platform. It must happen before QApplication
    // is constructed, because the platform is fixed at that point.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
