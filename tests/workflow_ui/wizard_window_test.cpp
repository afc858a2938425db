// The wizard, the crop view, the save window and the colour range window as real widgets:
// initial state and names, Create Mosaic into the main view with commands refused while it
// runs, pointer drags on the crop view, and saving a folder that opens again.
#include "wizard_fixture.h"

#include "test_support.h"
#include "tilelib/ui/color_range_window.h"
#include "imaging/long_operation.h"
#include "workflow/project_folder.h"
#include "workflow/ui/crop_view_widget.h"
#include "workflow/ui/save_project_window.h"
#include "imaging/ui/window_support.h"
#include "workflow/ui/wizard_widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::workflow;
using namespace vantorel::workflow::ui;

namespace {

// Answers every message box with answer and keeps what was asked.
struct MessageLog {
    struct Entry {
        QMessageBox::Icon icon;
        QString text;
        QMessageBox::StandardButtons buttons;
    };
    QList<Entry> entries;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    MessageLog() {
        imaging::ui::setMessageHook([this](QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons) {
            entries.append({icon, text, buttons});
            return answer;
        });
    }
    ~MessageLog() { imaging::ui::setMessageHook({}); }
    QStringList texts() const {
        QStringList out;
        for (const Entry& e : entries)
            out << e.text;
        return out;
    }
};

template <class T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

QString labelText(QWidget& w, const char* name) {
    return child<QLabel>(w, name)->text();
}

struct WizardTest : ::testing::Test {
    test::WizardScene scene;
    TfnewprojectADV& wizard = *scene.wizard;
    MessageLog messages;
};

} // namespace

TEST_F(WizardTest, OpensWithTheInitialValuesAndNamedControls) {
    // The controls start where a fresh settings record does, and the wizard's own record
    // is that one.
    EXPECT_TRUE(wizard.settingsShown() == WizardSettings{});
    EXPECT_TRUE(wizard.settings() == WizardSettings{});
    wizard.NPA_Init();
    EXPECT_TRUE(wizard.initialised());
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Create Mosaic Project"));
    auto* tabs = child<QTabWidget>(wizard, "tab1");
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(5), QStringLiteral("Render Option"));
    EXPECT_EQ(child<QListWidget>(wizard, "lb_imgliblist")->count(), 2);
    EXPECT_EQ(labelText(wizard, "Lb_tileLibCount"), QStringLiteral("Tile Count: 30"));
    EXPECT_EQ(scene.ctx->ProjectTileLib->Count, 30);
    EXPECT_EQ(labelText(wizard, "lb_maxcc"), QStringLiteral("Max Cell Count: 200 x 200"));
    const QStringList summary =
        child<QPlainTextEdit>(wizard, "Memo_sizeinfo")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(summary.size(), 7);
    EXPECT_EQ(summary[0], QStringLiteral("Tile Size 60.00 x 60.00pixel"));
    EXPECT_EQ(summary[1], QStringLiteral("Gap Size 2.00 x 2.00pixel"));
    EXPECT_EQ(summary[2], QStringLiteral("Tile Count 3136"));
    EXPECT_EQ(child<QPushButton>(wizard, "BT_autocrop")->text(), QStringLiteral("Auto Crop "));
    EXPECT_EQ(child<QPushButton>(wizard, "Button16")->text(), QStringLiteral(" Create Mosaic >>>"));
    {
        // "New Photo Lib" asks the main window for the new-library window.
        QPushButton* newLib = child<QPushButton>(wizard, "Button9");
        EXPECT_TRUE(newLib->isEnabled());
        int requests = 0;
        QObject::connect(&wizard, &TfnewprojectADV::newPhotoLibRequested, [&] { ++requests; });
        newLib->click();
        EXPECT_EQ(requests, 1);
    }
    EXPECT_EQ(labelText(wizard, "lb_randomlevel"), QStringLiteral("15"));
    EXPECT_EQ(labelText(wizard, "Lb_colorenhance"), QStringLiteral("0.40"));
    EXPECT_EQ(labelText(wizard, "lb_alphablend"), QStringLiteral("0.25"));
    EXPECT_EQ(labelText(wizard, "Label_timecost2"), QStringLiteral("Time Elapsed"));
    for (QWidget* w : wizard.findChildren<QWidget*>()) {
        if (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }

    // Sliders keep fractional positions; the options take them at Create Mosaic.
    child<TrackBar>(wizard, "TrackBar_dither")->setValue(37.6);
    child<TrackBar>(wizard, "TrackBar_Randomlevel")->setValue(15.4);
    EXPECT_EQ(labelText(wizard, "Label_ditherLevel"), QStringLiteral("37%"));
    EXPECT_EQ(labelText(wizard, "lb_randomlevel"), QStringLiteral("15.40"));
    wizard.pipeline().NPA_ReadOptions();
    EXPECT_FLOAT_EQ(scene.ctx->SearchOpts.DitherLevel, 0.376f);
    EXPECT_EQ(scene.ctx->SearchOpts.RandomLevel, 15);
    EXPECT_DOUBLE_EQ(scene.ctx->SearchOpts.ColorAdjust, 0.4);
    EXPECT_EQ(engine::emptyCellFill(scene.ctx->SearchOpts), engine::EmptyCellFill::Transparent);

    // The enable boxes and the empty-cell choice are read: unchecked is a factor of 0 and
    // a slider with nothing to set.
    child<QCheckBox>(wizard, "CheckBox2")->setChecked(false);
    child<QCheckBox>(wizard, "CheckBox3")->setChecked(false);
    child<QRadioButton>(wizard, "RadioButton12")->setChecked(true);
    EXPECT_FALSE(child<TrackBar>(wizard, "tb_coloradj")->isEnabled());
    EXPECT_FALSE(child<TrackBar>(wizard, "tb_alphablend")->isEnabled());
    wizard.pipeline().NPA_ReadOptions();
    EXPECT_EQ(scene.ctx->SearchOpts.ColorAdjust, 0.0);
    EXPECT_EQ(scene.ctx->SearchOpts.AlphaBlend, 0.0);
    EXPECT_EQ(engine::emptyCellFill(scene.ctx->SearchOpts), engine::EmptyCellFill::OriginalColor);
    child<QCheckBox>(wizard, "CheckBox2")->setChecked(true);
    EXPECT_TRUE(child<TrackBar>(wizard, "tb_coloradj")->isEnabled());

    // A gap change lands in the summary at once.
    child<QDoubleSpinBox>(wizard, "SpinBox_vertgap")->setValue(5);
    EXPECT_TRUE(child<QPlainTextEdit>(wizard, "Memo_sizeinfo")
                    ->toPlainText()
                    .contains(QStringLiteral("Gap Size 2.00 x 5.00pixel")));
    EXPECT_TRUE(messages.entries.isEmpty()) << messages.texts().join(u'|').toStdString();
}

TEST_F(WizardTest, CreateMosaicDrawsIntoTheMainViewAndRefusesCommandsMeanwhile) {
    wizard.NPA_Init();
    wizard.show();
    // Without a main image nothing starts.
    wizard.createMosaicClick();
    ASSERT_EQ(messages.texts(), QStringList{kNoMainImageMessage});
    EXPECT_FALSE(scene.ctx->mproject->Rendered);
    messages.entries.clear();

    ASSERT_TRUE(wizard.NPA_LoadMainImage(scene.picture));
    EXPECT_EQ(labelText(wizard, "lb_miSize"), QStringLiteral("File Size 400x300 pixels"));
    int created = 0;
    QObject::connect(&wizard, &TfnewprojectADV::mosaicCreated, [&] { ++created; });

    // Commands given while the search and the drawing run.
    bool sawRunning = false, buttonDisabled = false;
    auto* libs = child<QListWidget>(wizard, "lb_imgliblist");
    QTimer::singleShot(0, &wizard, [&] {
        sawRunning = imaging::LongOperation::running();
        buttonDisabled = !child<QPushButton>(wizard, "Button16")->isEnabled();
        wizard.createMosaicClick();
        wizard.previewClick(0);
        libs->setCurrentRow(1);
        EXPECT_FALSE(wizard.NPA_LoadMainImage(scene.picture));
        // A tile count typed meanwhile waits for the end; closing only hides the window.
        child<QSpinBox>(wizard, "sbhcc")->setValue(20);
        wizard.close();
    });
    QTest::mouseClick(child<QPushButton>(wizard, "Button16"), Qt::LeftButton);

    EXPECT_TRUE(sawRunning);
    EXPECT_TRUE(buttonDisabled);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(libs->currentRow(), 0);
    EXPECT_EQ(scene.ctx->ProjectTileLib->Count, 30);
    EXPECT_TRUE(scene.ctx->mproject->Rendered);
    EXPECT_TRUE(child<QPushButton>(wizard, "Button16")->isEnabled());
    // 30 tiles used at most 50 times each leave most of the 3136 cells empty: said in a
    // warning after the usual text, not as a plain success.
    ASSERT_EQ(messages.entries.size(), 1);
    EXPECT_EQ(messages.entries[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(messages.entries[0].text.startsWith(QStringLiteral(
        "Project rendered successfully!\n\n1636 of 3136 cells were left without a tile.")))
        << messages.entries[0].text.toStdString();
    EXPECT_GE(scene.host.changes, 1);
    // The final mosaic at its full size: 56 tiles of 60 and 55 gaps of 2 a side.
    EXPECT_EQ(scene.host.view.size(), QSize(3470, 3470));
    EXPECT_TRUE(labelText(wizard, "Label_timecost2").contains(QStringLiteral("Render")));
    EXPECT_EQ(scene.ctx->MainImageCrop.size(), QSize(4000, 4000));
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(scene.ctx->mproject->cfg.Hcc, 20);
    EXPECT_TRUE(scene.ctx->mproject->SizeChanged);

    // Another library afterwards: the mosaic on screen no longer belongs to what is loaded.
    libs->setCurrentRow(1);
    EXPECT_EQ(scene.ctx->ProjectTileLib->Count, 8);
    EXPECT_FALSE(scene.ctx->mproject->Rendered);
}

TEST_F(WizardTest, BadPicturesAndLibrariesAreReportedAndKeepWhatIsLoaded) {
    wizard.NPA_Init();
    ASSERT_TRUE(wizard.NPA_LoadMainImage(scene.picture));
    const QSize before = wizard.cropView().mi_org.size();
    const QString empty = scene.dir.filePath(QStringLiteral("empty.jpg"));
    test::writeAll(empty, QByteArray());
    EXPECT_THROW(wizard.NPA_LoadMainImage(empty), WorkflowError);
    EXPECT_EQ(wizard.cropView().mi_org.size(), before);

    // A library without preview.jpg, and one whose imagelib.dat claims too many tiles: each
    // is reported, the loaded library and its labels stay, and so does the selection.
    const QString libB = scene.folders.userTilelibFolder + QStringLiteral("/LibB");
    QFile::remove(libB + QStringLiteral("/preview.jpg"));
    const QString libC = scene.folders.userTilelibFolder + QStringLiteral("/LibC");
    QDir().mkpath(libC);
    QByteArray header(800, '\0');
    const qint32 tooMany = 99999;
    std::memcpy(header.data() + 796, &tooMany, 4);
    test::writeAll(libC + QStringLiteral("/imagelib.dat"), header);
    QFile::copy(scene.folders.userTilelibFolder + QStringLiteral("/LibA/preview.jpg"),
                libC + QStringLiteral("/preview.jpg"));
    wizard.refreshTileLibList();
    auto* libs = child<QListWidget>(wizard, "lb_imgliblist");
    ASSERT_EQ(libs->count(), 3);
    ASSERT_EQ(libs->currentRow(), 0);
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        messages.entries.clear();
        libs->setCurrentRow(row);
        ASSERT_EQ(messages.entries.size(), 1);
        EXPECT_EQ(messages.entries[0].icon, QMessageBox::Critical);
        EXPECT_EQ(scene.ctx->ProjectTileLib->Count, 30);
        EXPECT_EQ(labelText(wizard, "Lb_tileLibCount"), QStringLiteral("Tile Count: 30"));
        EXPECT_EQ(libs->currentRow(), 0);
    }
}

TEST_F(WizardTest, PreviewAndColorRangeShowTheSampledCells) {
    wizard.NPA_Init();
    ASSERT_TRUE(wizard.NPA_LoadMainImage(scene.picture));
    wizard.colorRangeClick(); // cells not sampled yet: only the library's wheels
    auto* viewer = wizard.colorRangeViewer();
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Color Range Viewer"));
    EXPECT_EQ(viewer->picture(2).size(), QSize(1080, 360));
    EXPECT_EQ(viewer->picture(4).size(), QSize(360, 360));
    EXPECT_TRUE(viewer->picture(1).isNull());
    // "Update Preview >>" shows the cell preview page and draws the sampled cells there.
    QTest::mouseClick(child<QPushButton>(wizard, "Button3"), Qt::LeftButton);
    EXPECT_EQ(child<QTabWidget>(wizard, "tab1")->currentIndex(), 4);
    EXPECT_FALSE(child<imaging::ui::ImageView>(wizard, "Image_CellPreview")->image().isNull());
    EXPECT_FALSE(scene.ctx->mproject->SizeChanged);
    EXPECT_EQ(scene.host.changes, 0);
    wizard.colorRangeClick();
    EXPECT_EQ(viewer->picture(1).size(), QSize(1080, 360));
    EXPECT_EQ(viewer->picture(3).size(), QSize(360, 360));
}

TEST_F(WizardTest, PointerDragsOnTheCropViewEditTheFrame) {
    wizard.NPA_Init();
    ASSERT_TRUE(wizard.NPA_LoadMainImage(scene.picture));
    wizard.show();
    child<QTabWidget>(wizard, "tab1")->setCurrentIndex(3);
    QApplication::processEvents();
    CropViewWidget* view = wizard.cropViewWidget();
    CropView& v = wizard.cropView();
    ASSERT_GT(v.W(), 100);
    const auto& cfg = scene.ctx->mproject->cfg;
    const auto at = [](TPointF p) { return QPoint(int(std::lround(p.X)), int(std::lround(p.Y))); };

    // Move drag by (-10, +6) from the frame's centre, compared with the frame logic.
    CropFrame expected = v;
    const QPoint c = at(v.CropRect.CenterPoint());
    expected.pointerDown(c.x(), c.y());
    expected.pointerMove(c.x() - 10, c.y() + 6, v.W(), v.H(), cfg.WidthPx, cfg.HeightPx);
    QTest::mousePress(view, Qt::LeftButton, {}, c);
    QTest::mouseMove(view, c + QPoint(-10, 6));
    QTest::mouseRelease(view, Qt::LeftButton, {}, c + QPoint(-10, 6));
    EXPECT_FLOAT_EQ(v.CropRect.Left, expected.CropRect.Left);
    EXPECT_FLOAT_EQ(v.CropRect.Top, expected.CropRect.Top);
    EXPECT_FALSE(v.moveDrag);

    // Corner 2 pulled across corner 0 and beyond: a small frame, never a mirrored one.
    const QPoint br = at(v.CropCorners[2]);
    const QPoint farOut = at(v.CropCorners[0]) - QPoint(40, 40);
    QTest::mousePress(view, Qt::LeftButton, {}, br);
    QTest::mouseMove(view, farOut);
    QTest::mouseRelease(view, Qt::LeftButton, {}, farOut);
    EXPECT_GE(v.CropRect.Width(), kCropMinSide - 1);
    EXPECT_GE(v.CropRect.Height(), kCropMinSide - 1);
    EXPECT_FLOAT_EQ(v.CropRect.Left, expected.CropRect.Left);

    // The arrow keys move the frame, Shift by ten units.
    const float left = v.CropRect.Left;
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(v.CropRect.Left, left + 10);

    // "Auto Crop " puts the centred frame back.
    QTest::mouseClick(child<QPushButton>(wizard, "BT_autocrop"), Qt::LeftButton);
    EXPECT_NEAR(v.CropRect.CenterPoint().X, v.W() / 2, 0.01);
    EXPECT_NEAR(v.CropRect.Height(), 0.9 * v.H(), 0.01);
}

namespace {

struct SaveTest : WizardTest {
    std::unique_ptr<TfSaveProject> save;
    QStringList saved;
    void SetUp() override {
        wizard.NPA_Init();
        ASSERT_TRUE(wizard.NPA_LoadMainImage(scene.picture));
        child<QSpinBox>(wizard, "sbhcc")->setValue(12);
        child<QSpinBox>(wizard, "sbvcc")->setValue(9);
        wizard.createMosaicClick();
        messages.entries.clear();
        save = std::make_unique<TfSaveProject>(*scene.ctx, scene.projectsFolder(), scene.host,
                                               [this] { return wizard.pipeline().storedMainImage(); });
        QObject::connect(save.get(), &TfSaveProject::projectSaved,
                         [this](const QString& f) { saved << f; });
        save->showForSave();
    }
};

} // namespace

TEST_F(SaveTest, SavesANewFolderThatOpensAgain) {
    EXPECT_EQ(save->projectNameField()->text(), QStringLiteral("New Photo Mosaic"));
    EXPECT_TRUE(save->projectFolderField()->text().startsWith(
        QDir::toNativeSeparators(scene.projectsFolder() + QStringLiteral("/New Photo Mosaic"))));
    const QString F = scene.dir.filePath(QStringLiteral("Projects/Mine/First"));
    save->projectFolderField()->setText(F);
    messages.answer = QMessageBox::Yes;
    QTest::keyClick(save->projectFolderField(), Qt::Key_Return);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("The folder does not exists, create?")});
    EXPECT_EQ(saved, QStringList{F});
    EXPECT_FALSE(save->isVisible());
    for (const char* entry : {"ready", "imagelib.dat", "mainimage.jpg", "Mosaic.Prj", "MosaicPicture.jpg"})
        EXPECT_TRUE(QFileInfo::exists(QDir(F).filePath(QString::fromLatin1(entry)))) << entry;

    auto other = engine::MosaicContext::create();
    QImage view;
    OpenProject(*other, QDir(F).filePath(QStringLiteral("Mosaic.Prj")), view, nullptr);
    EXPECT_TRUE(other->mproject->Rendered);
    EXPECT_EQ(other->ProjectTileLib->Count, 30);
    EXPECT_LE(test::compareImages(view, scene.host.view, 0, QStringLiteral("reopened")), 0);
}

// The save window stays open while the wizard changes the mosaic under it: another library
// (the cells name tiles of the one they were searched with) or a new preview (which lays the
// cells out again without tiles). A save then would write a folder that does not open, or
// an empty mosaic in place of the one on screen.
TEST_F(SaveTest, RefusesOnceTheWizardHasChangedTheMosaic) {
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"another library", [&] { child<QListWidget>(wizard, "lb_imgliblist")->setCurrentRow(1); }},
        {"a new preview", [&] { child<QPushButton>(wizard, "Button3")->click(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        wizard.createMosaicClick();
        ASSERT_TRUE(scene.ctx->mproject->Rendered);
        const QString F = scene.dir.filePath(QStringLiteral("Projects/Changed"));
        save->projectFolderField()->setText(F);
        change();
        EXPECT_FALSE(scene.ctx->mproject->Rendered);
        messages.entries.clear();
        messages.answer = QMessageBox::Yes;
        save->saveClick();
        EXPECT_EQ(messages.texts(),
                  QStringList{QStringLiteral("Mosaic project not rendered yet!")});
        EXPECT_FALSE(QFileInfo::exists(F));
        EXPECT_TRUE(saved.isEmpty());
    }
}

TEST_F(SaveTest, ChecksQuestionsAndFailuresKeepTheWindowAsTheySay) {
    // Empty name: the window stays.
    save->projectNameField()->clear();
    QTest::mouseClick(save->findChild<QPushButton*>(QStringLiteral("Button2")), Qt::LeftButton);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Please give your mosaic project a NAME!")});
    EXPECT_TRUE(save->isVisible());
    // Typing a name proposes the folder again.
    QTest::keyClicks(save->projectNameField(), QStringLiteral("Tiles"));
    EXPECT_TRUE(save->projectFolderField()->text().contains(QStringLiteral("Tiles20")));

    // A folder below a file cannot be created: error, window open, nothing saved.
    messages.entries.clear();
    messages.answer = QMessageBox::Yes;
    const QString file = scene.dir.filePath(QStringLiteral("plain.txt"));
    test::writeAll(file, "x");
    save->projectFolderField()->setText(file + QStringLiteral("/Sub"));
    save->saveClick();
    ASSERT_EQ(messages.entries.size(), 2);
    EXPECT_EQ(messages.entries[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(save->isVisible());
    EXPECT_TRUE(saved.isEmpty());

    // A non-empty folder declined: the window closes, nothing is written.
    messages.entries.clear();
    messages.answer = QMessageBox::No;
    const QString full = scene.dir.filePath(QStringLiteral("Full"));
    QDir().mkpath(full);
    test::writeAll(full + QStringLiteral("/keep.txt"), "keep");
    save->projectFolderField()->setText(full);
    save->saveClick();
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral(
                  "The folder is not empty, using it might ERASE existing files, Continue?")});
    EXPECT_FALSE(save->isVisible());
    EXPECT_FALSE(QFileInfo::exists(full + QStringLiteral("/Mosaic.Prj")));
    EXPECT_TRUE(saved.isEmpty());
}
