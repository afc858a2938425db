// The real main window on the offscreen platform, in a fresh home folder: the first start,
// the refusals of commands that need a mosaic, opening a saved project, the zoom.
#include "engine/mosaic_context.h"
#include "shell/install_content.h"
#include "outputs/ui/print_sheets_window.h"
#include "outputs/ui/project_info_window.h"
#include "shell/ui/main_window.h"
#include "tilelib/ui/color_range_window.h"
#include "test_support.h"
#include "tools/ui/cell_editor_window.h"
#include "tools/ui/change_grout_window.h"
#include "tools/ui/tile_pen_window.h"
#include "outputs/ui/tile_count_window.h"
#include "imaging/long_operation.h"
#include "workflow/ui/file_dialogs.h"
#include "imaging/ui/window_support.h"
#include "workflow/ui/new_project_window.h"
#include "workflow/ui/overview_window.h"
#include "workflow/ui/save_project_window.h"
#include "workflow/ui/start_windows.h"
#include "workflow/ui/unzip_window.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QRegularExpression>
#include <QTabBar>
#include <QLineEdit>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::shell::ui;

namespace {

struct Message {
    QMessageBox::Icon kind;
    QString text;
};

// A fresh home folder (so a fresh documents folder), message boxes and file dialogs
// answered by the test.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DOCUMENTS_DIR");
        imaging::ui::setMessageHook(
            [this](QMessageBox::Icon kind, const QString& text, QMessageBox::StandardButtons b) {
                messages.push_back({kind, text});
                return b.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            });
        workflow::ui::setFileDialogHook([this](const workflow::ui::FileDialogRequest& r) {
            dialogs.push_back(r);
            return dialogAnswer;
        });
    }
    void TearDown() override {
        imaging::ui::setMessageHook({});
        workflow::ui::setFileDialogHook({});
        qputenv("HOME", m_oldHome);
        QLocale::setDefault(QLocale::system());
    }

    std::unique_ptr<MainWindow> makeWindow(QStringList arguments = {}) {
        MainWindowOptions o;
        o.positionalArguments = std::move(arguments);
        o.seed = 1;
        o.firstShowFromEventLoop = false;
        auto w = std::make_unique<MainWindow>(o);
        w->show();
        w->runFirstShow();
        return w;
    }

    // A project folder written by vantorel-cli make --project, made once for the suite.
    static QString savedProject() {
        static test::ScratchDir dir;
        static QString path;
        if (path.isEmpty()) {
            QProcess cli;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), dir.file(QStringLiteral("home")));
            cli.setProcessEnvironment(env);
            cli.start(QStringLiteral(VANTOREL_CLI_PATH),
                      {QStringLiteral("make"), QStringLiteral("--sample"), QStringLiteral("1"),
                       QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--out"),
                       dir.file(QStringLiteral("m.jpg")), QStringLiteral("--project"),
                       dir.file(QStringLiteral("p"))});
            if (!cli.waitForFinished(300000) || cli.exitCode() != 0) {
                ADD_FAILURE() << cli.readAllStandardError().toStdString();
                return {};
            }
            path = dir.file(QStringLiteral("p/Mosaic.Prj"));
        }
        return path;
    }

    // A copy of the saved project folder that a test may damage.
    QString projectCopy(const QString& name) {
        const QDir source = QFileInfo(savedProject()).absoluteDir();
        const QString target = m_home.file(name);
        QDir().mkpath(target + QStringLiteral("/ready"));
        for (const QString& f : source.entryList(QDir::Files))
            QFile::copy(source.filePath(f), target + QLatin1Char('/') + f);
        for (const QString& f : QDir(source.filePath(QStringLiteral("ready"))).entryList(QDir::Files))
            QFile::copy(source.filePath(QStringLiteral("ready/") + f),
                        target + QStringLiteral("/ready/") + f);
        return target + QStringLiteral("/Mosaic.Prj");
    }

    std::vector<Message> messages;
    std::vector<workflow::ui::FileDialogRequest> dialogs;
    QString dialogAnswer;
    test::ScratchDir m_home;

  private:
    QByteArray m_oldHome;
};

} // namespace

TEST_F(MainWindowTest, FirstStartInstallsContentAndInitialisesTheWizard) {
    auto w = makeWindow();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    // Every window once, in this order, with its caption.
    const std::pair<const char*, const char*> windows[] = {
        {"TForm1", "Vantorel v19.03"},
        {"TFnewImglib", "Create New Image Lib"},
        {"TfBrowseImglib", "Photo Library"},
        {"Tfoverview", "Monitor"},
        {"TfSaveProject", "Save Mosaic Project"},
        {"TfCellEditor", "Tile Picker"},
        {"TfPosCard", "Position Guide Card"},
        {"TfCellImageEdit", "Image Editor"},
        {"Tfrobotcode", "Robot Control Code Generator"},
        {"TfChangeGrout", "Change Grout Color"},
        {"Tftilepen", "Tile Pen"},
        {"TfprojectInfo", "Project Info"},
        {"Tfabout", "About"},
        {"Tfstartscreen", "Vantorel"},
        {"Tftilecount", "Tile count"},
        {"TfnewprojectADV", "Create Mosaic Project"},
        {"Tfworkplan2", "Work Plan Generator"},
        {"Tftilelibeditor", "Edit Cap Image Library"},
        {"TfColorRangeViewer", "Color Range Viewer"},
        {"Tfunzipper", "Package Extract"},
        {"PrintSheetsWindow", "Print Sheets"},
    };
    QStringList order;
    for (const auto& [className, caption] : windows) {
        order << QString::fromLatin1(className);
        QWidget* window = order.size() == 1 ? w.get()
                                            : w->findChild<QWidget*>(QString::fromLatin1(className));
        ASSERT_NE(window, nullptr) << className;
        EXPECT_TRUE(window->isWindow()) << className;
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(caption)) << className;
    }
    EXPECT_EQ(w->windowCreationOrder(), order);

    // The documents folder of the fresh home now holds the sample content.
    const shell::AppFolders& f = w->folders();
    EXPECT_TRUE(f.UserFolder.startsWith(QDir::homePath()));
    EXPECT_TRUE(QFileInfo::exists(f.UserTilelibFolder + QStringLiteral("/DefaultSample/imagelib.dat")));
    EXPECT_TRUE(QFileInfo::exists(f.UserPatternFolder + QStringLiteral("/20_Ellipse.pat")));
    EXPECT_TRUE(QFileInfo(f.ProjectsFolder).isDir());
    EXPECT_TRUE(QFileInfo(f.DLCFolder).isDir());

    const std::vector<StartStep> steps = {StartStep::VersionTexts, StartStep::StartScreen,
                                          StartStep::InstallContent, StartStep::WizardInit,
                                          StartStep::SamplePicture};
    EXPECT_EQ(w->startStepsRun(), steps);
    EXPECT_TRUE(w->wizardInitialised());
    EXPECT_FALSE(w->wizard()->cropView().mi_org.isNull()); // a sample picture
    EXPECT_TRUE(w->startScreen()->isVisible());
    EXPECT_EQ(w->startScreen()->lb_version->text(), QStringLiteral("19.71 "));
    EXPECT_EQ(w->aboutWindow()->lb_releasedate->text(), QStringLiteral("Release Date: May 2020 "));
    // The extraction window showed the pattern pack last and is closed again.
    EXPECT_EQ(w->unzipWindow()->Label_file->text(), QStringLiteral("Pattern"));
    EXPECT_EQ(w->unzipWindow()->lb_progress->text(), QStringLiteral("-/-"));
    EXPECT_FALSE(w->unzipWindow()->isVisible());
    EXPECT_FALSE(w->context().mproject->Rendered);

    // Showing the window again repeats none of it.
    w->hide();
    w->show();
    w->runFirstShow();
    EXPECT_EQ(w->startStepsRun(), steps);

    // "Project" is the page shown, three pages are hidden.
    EXPECT_EQ(w->TabControl1->tabText(w->TabControl1->currentIndex()), QStringLiteral("Project"));
    // Hidden pages are out of the tab widget, so screen readers do not list them.
    EXPECT_EQ(w->TabControl1->count(), 3);
    for (const char* page : {"TabItem_view", "TabItem_manual", "TabItem_robot"}) {
        QWidget* p = w->findChild<QWidget*>(QLatin1String(page));
        ASSERT_NE(p, nullptr) << page;
        EXPECT_EQ(w->TabControl1->indexOf(p), -1) << page;
        EXPECT_FALSE(p->isVisibleTo(w.get())) << page;
    }

    // Keyboard: the four commands have their usual keys.
    EXPECT_EQ(w->menuActions[Command::NewMosaic]->shortcut(), QKeySequence(QKeySequence::New));
    EXPECT_EQ(w->menuActions[Command::OpenProject]->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(w->menuActions[Command::SaveProject]->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(w->menuActions[Command::Exit]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Every control of the windows built here has a name a screen reader can say.
    for (QWidget* window : std::initializer_list<QWidget*>{
             w.get(), w->overviewWindow(), w->startScreen(), w->aboutWindow(), w->unzipWindow()}) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QAbstractSlider*>(control) &&
                !qobject_cast<QProgressBar*>(control) && !qobject_cast<QLineEdit*>(control))
                continue;
            // Parts the toolkit adds itself (scroll bars, tab scroll buttons) have no name.
            if (control->objectName().isEmpty() ||
                control->objectName().startsWith(QLatin1String("qt_")))
                continue;
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << window->objectName().toStdString() << "/" << control->objectName().toStdString();
        }
    }
}

// Every button, slider, choice and picture of every window says at the pointer what it
// does, and reaches a screen reader by a human name, never by its internal one.
TEST_F(MainWindowTest, EveryControlHasATooltipAndAHumanName) {
    auto w = makeWindow();
    QList<QWidget*> windows{w.get()};
    for (QWidget* child : w->findChildren<QWidget*>())
        if (child->isWindow()) windows << child;
    QStringList missing;
    for (QWidget* window : std::as_const(windows)) {
        for (QWidget* c : window->findChildren<QWidget*>()) {
            if (c->window() != window) continue;
            const bool control = qobject_cast<QAbstractButton*>(c) ||
                                 qobject_cast<QAbstractSlider*>(c) ||
                                 qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QComboBox*>(c) ||
                                 qobject_cast<QLineEdit*>(c) ||
                                 c->inherits("vantorel::imaging::ui::ImageView") ||
                                 c->inherits("vantorel::shell::ui::MosaicView");
            // Parts of Qt's own compound controls (scroll bars, spin-box editors, tab
            // scrollers) are described by their owners.
            if (!control || qobject_cast<QScrollBar*>(c) || c->objectName().startsWith("qt_") ||
                qobject_cast<QAbstractSpinBox*>(c->parentWidget()) ||
                qobject_cast<QComboBox*>(c->parentWidget()) ||
                qobject_cast<QTabBar*>(c->parentWidget()) || c->objectName().isEmpty())
                continue;
            const QString where = window->objectName() + QLatin1Char('/') + c->objectName();
            if (c->toolTip().trimmed().isEmpty()) {
                QString caption;
                if (auto* b = qobject_cast<QAbstractButton*>(c)) caption = b->text();
                missing << where + QStringLiteral(" (tooltip) [") + caption + QStringLiteral("] {") +
                               c->accessibleName() + QStringLiteral("} ") +
                               QString::fromLatin1(c->metaObject()->className());
            }
            const QString name = c->accessibleName().trimmed();
            if (name.isEmpty() || (name == c->objectName() && name.contains(QRegularExpression(
                                                                  QStringLiteral("[_0-9]|^[a-z]+[A-Z]")))))
                missing << where + QStringLiteral(" (name: ") + name + QLatin1Char(')');
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << "\n" << missing.join('\n').toStdString();
}

TEST_F(MainWindowTest, CommandsThatNeedAMosaicRefuseBeforeOne) {
    auto w = makeWindow();
    messages.clear();
    for (const char* caption : {"Tile Stastics", "Pen", "Select", "Grout Color", "Work Plan",
                                "Control Code Generator"}) {
        SCOPED_TRACE(caption);
        ASSERT_TRUE(w->pageButtons.count(QString::fromLatin1(caption)));
        w->pageButtons[QString::fromLatin1(caption)]->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].kind, QMessageBox::Information);
        EXPECT_EQ(messages[0].text, QStringLiteral("Mosaic project not rendered yet!"));
        messages.clear();
    }
    EXPECT_FALSE(w->PenMode);
    EXPECT_FALSE(w->PickerMode);
    w->menuActions[Command::PrintSheets]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Mosaic project not rendered yet!"));
    EXPECT_FALSE(w->printSheetsWindow()->isVisible());
    messages.clear();

    // While a long operation runs, Open and New wait; About does not.
    {
        imaging::LongOperation busy;
        w->menuActions[Command::OpenProject]->trigger();
        w->menuActions[Command::NewMosaic]->trigger();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].text, imaging::ui::kBusyText);
        EXPECT_TRUE(dialogs.empty());
        EXPECT_FALSE(w->wizard()->isVisible());
        w->menuActions[Command::About]->trigger();
        EXPECT_TRUE(w->aboutWindow()->isVisible());
        messages.clear();
    }

    // Cancelling the open dialog does nothing; it starts in the projects folder as it is.
    w->pageButtons[QStringLiteral("Open")]->click();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].folder, w->folders().ProjectsFolder);
    EXPECT_TRUE(messages.empty());

    // Web pages are not configured: the buttons say so.
    w->menuActions[Command::WebHelp]->trigger();
    w->startScreen()->Button3->click();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("No web page is configured")));
}

TEST_F(MainWindowTest, OpensASavedProjectAndShowsItsMosaic) {
    const QString project = savedProject();
    ASSERT_FALSE(project.isEmpty());
    auto w = makeWindow();
    messages.clear();
    dialogAnswer = project;
    w->menuActions[Command::OpenProject]->trigger();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();

    const engine::MosaicContext& ctx = w->context();
    EXPECT_TRUE(ctx.mproject->Rendered);
    const QImage picture(QFileInfo(project).absolutePath() + QStringLiteral("/MosaicPicture.jpg"));
    EXPECT_EQ(w->mainView().size(), picture.size());
    EXPECT_EQ(w->Image1->size(), w->mainView().size()); // scale 1 until the slider moves
    EXPECT_TRUE(w->overviewWindow()->isVisible());
    EXPECT_EQ(w->overviewWindow()->LB_Progress->text(), QStringLiteral("Draw Done"));
    EXPECT_FALSE(ctx.OverviewBitmap.isNull());

    // A click on the view reaches the picker with the cell under it.
    int column = -2, row = -2;
    w->onPickerCell = [&](int c, int r) { column = c, row = r; };
    w->PickerMode = true;
    const double s = ctx.mproject->cfg.PreviewScale;
    const engine::TCell& cell = ctx.mproject->Cells[2][3];
    w->viewMouseDown(cell.CellCenterReal.X * s, cell.CellCenterReal.Y * s);
    EXPECT_EQ(column, 3);
    EXPECT_EQ(row, 2);

    // "Save Picture" writes the view in the format of the chosen extension.
    dialogAnswer = QFileInfo(project).absolutePath() + QStringLiteral("/../shown.png");
    w->menuActions[Command::SavePicture]->trigger();
    EXPECT_EQ(dialogs.back().fileName, QStringLiteral("Untitled"));
    EXPECT_EQ(QImage(dialogAnswer).size(), w->mainView().size());
    QFile::remove(dialogAnswer);

    // "RePaint" draws the overview afresh, its longer side 4096 pixels.
    w->overviewWindow()->Button1->click();
    EXPECT_EQ(std::max(ctx.OverviewBitmap.width(), ctx.OverviewBitmap.height()), 4096);
    EXPECT_EQ(w->overviewWindow()->shownPicture().size(), ctx.OverviewBitmap.size());
    EXPECT_EQ(w->overviewWindow()->LB_Progress->text(), QStringLiteral("Draw Done"));

    // Once a mosaic exists, the tools and outputs open on it.
    for (const char* caption : {"Pen", "Select", "Grout Color", "Tile Stastics", "Project Info"})
        w->pageButtons[QString::fromLatin1(caption)]->click();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    EXPECT_TRUE(w->PenMode);
    EXPECT_TRUE(w->PickerMode);
    for (QWidget* tool : std::initializer_list<QWidget*>{
             w->tilePen(), w->tilePicker(), w->groutWindow(), w->tileCountWindow(),
             w->projectInfoWindow()})
        EXPECT_TRUE(tool->isVisible()) << tool->objectName().toStdString();
    EXPECT_FALSE(w->projectInfoWindow()->memo()->toPlainText().isEmpty());
    w->tilePen()->close();
    w->tilePicker()->close();
    EXPECT_FALSE(w->PenMode);
    EXPECT_FALSE(w->PickerMode);

    // A damaged project file is refused before anything is loaded: the mosaic stays.
    const QString damaged = projectCopy(QStringLiteral("damaged"));
    test::writeAll(damaged, QByteArray(4000, '\xff'));
    dialogAnswer = damaged;
    w->menuActions[Command::OpenProject]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, QMessageBox::Critical);
    EXPECT_TRUE(ctx.mproject->Rendered);
    messages.clear();

    // Without its main image the project is refused before anything changes: the mosaic
    // on show stays usable, and the overview does not come up over the error.
    const QString noMainImage = projectCopy(QStringLiteral("nomain"));
    QFile::remove(QFileInfo(noMainImage).absolutePath() + QStringLiteral("/mainimage.jpg"));
    w->overviewWindow()->hide();
    const QByteArray before = ctx.mproject->SaveProjectBytes(ctx.SearchOpts);
    dialogAnswer = noMainImage;
    w->menuActions[Command::OpenProject]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, QMessageBox::Critical);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("mainimage.jpg")));
    EXPECT_TRUE(ctx.mproject->Rendered);
    EXPECT_FALSE(w->overviewWindow()->isVisible());

    // A box asked for by the main window shows above a tool window in front of it.
    w->overviewWindow()->show();
    QApplication::setActiveWindow(w->overviewWindow());
    EXPECT_EQ(imaging::ui::messageBoxOwner(w.get()), w->overviewWindow());
    EXPECT_EQ(ctx.mproject->SaveProjectBytes(ctx.SearchOpts), before);
}

TEST_F(MainWindowTest, CommandLineProjectOpensAfterTheWizardIsReady) {
    const QString project = savedProject();
    ASSERT_FALSE(project.isEmpty());
    auto w = makeWindow({project});
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    const std::vector<StartStep> steps = {StartStep::VersionTexts, StartStep::StartScreen,
                                          StartStep::InstallContent, StartStep::WizardInit,
                                          StartStep::OpenProject};
    EXPECT_EQ(w->startStepsRun(), steps);
    EXPECT_TRUE(w->context().mproject->Rendered);
    EXPECT_TRUE(w->wizard()->cropView().mi_org.isNull()); // no sample picture
    EXPECT_FALSE(w->startScreen()->isVisible());

    // "Make Mosaic" of the start screen opens the wizard and closes itself.
    w->startScreen()->show();
    w->startScreen()->Button4->click();
    EXPECT_FALSE(w->startScreen()->isVisible());
    EXPECT_TRUE(w->wizard()->isVisible());
}

// A mosaic with changes not saved is not thrown away by a quit or an open without asking:
// Cancel keeps it, Save writes it back into its folder before quitting, Discard goes on.
TEST_F(MainWindowTest, UnsavedChangesAreAskedAboutBeforeTheyAreLost) {
    const QString project = projectCopy(QStringLiteral("unsaved"));
    auto w = makeWindow({project});
    ASSERT_TRUE(w->context().mproject->Rendered);
    EXPECT_FALSE(w->projectModified());
    const QByteArray saved = test::readAll(project);

    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    QStringList asked;
    imaging::ui::setMessageHook(
        [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
            asked << text;
            return answer;
        });
    w->runCommand(Command::Pen);
    w->tilePen()->choosePenTile(1);
    w->tilePen()->TilePen_Paint(0, 0);
    w->tilePen()->TilePen_Paint(1, 0);
    ASSERT_TRUE(w->projectModified());
    EXPECT_TRUE(w->isWindowModified());

    // Cancel: the program goes on, nothing written.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(asked, QStringList{QStringLiteral("Save changes to the mosaic before closing?")});
    EXPECT_EQ(test::readAll(project), saved);

    // The same question before another project replaces this one.
    asked.clear();
    dialogAnswer = project;
    w->menuActions[Command::OpenProject]->trigger();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(dialogs.empty()) << "the open dialog came before the question";
    EXPECT_TRUE(w->projectModified());

    // Save: written back into its folder, then closed.
    answer = QMessageBox::Save;
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_NE(test::readAll(project), saved);
    EXPECT_FALSE(w->projectModified());
    auto reopened = makeWindow({project});
    EXPECT_EQ(reopened->context().mproject->Cells[0][1].TileID, 1);

    // Discard after a change: the open goes ahead.
    reopened->runCommand(Command::Pen);
    reopened->tilePen()->choosePenTile(0);
    reopened->tilePen()->TilePen_Paint(0, 0);
    answer = QMessageBox::Discard;
    asked.clear();
    reopened->menuActions[Command::OpenProject]->trigger();
    EXPECT_EQ(asked.size(), 1);
    EXPECT_FALSE(reopened->projectModified());
    EXPECT_EQ(reopened->context().mproject->Cells[0][0].TileID, 1);
}

// "Save" writes an opened mosaic back into its folder; the project joins the recent list,
// which forgets one that is gone; Escape closes a tool window.
TEST_F(MainWindowTest, SavesInPlaceAndRemembersRecentProjects) {
    const QString project = projectCopy(QStringLiteral("inplace"));
    const QString gone = projectCopy(QStringLiteral("gone"));
    QSettings().remove(kRecentProjectsKey);
    auto w = makeWindow({gone});
    w->OpenProject(project);
    EXPECT_EQ(w->recentProjects(), (QStringList{QFileInfo(project).absoluteFilePath(),
                                                QFileInfo(gone).absoluteFilePath()}));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" - inplace")));

    w->runCommand(Command::Pen);
    w->tilePen()->choosePenTile(2);
    w->tilePen()->TilePen_Paint(3, 3);
    const QByteArray before = test::readAll(project);
    w->menuActions[Command::SaveProject]->trigger();
    EXPECT_FALSE(w->saveProjectWindow()->isVisible());
    EXPECT_NE(test::readAll(project), before);
    EXPECT_FALSE(w->projectModified());
    // A mosaic the wizard has since demoted (another library chosen) is not written over
    // the saved project, and the pen leaves its cells alone.
    w->context().mproject->Rendered = 0;
    const QByteArray saved = test::readAll(project);
    messages.clear();
    w->menuActions[Command::SaveProject]->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Mosaic project not rendered yet!"));
    const int tileBefore = w->context().mproject->Cells[4][4].TileID;
    const double k = w->context().mproject->cfg.PreviewScale;
    w->viewMouseDown(w->context().mproject->Cells[4][4].CellCenterReal.X * k,
                     w->context().mproject->Cells[4][4].CellCenterReal.Y * k);
    w->viewMouseUp();
    EXPECT_EQ(w->context().mproject->Cells[4][4].TileID, tileBefore);
    EXPECT_EQ(test::readAll(project), saved);
    w->context().mproject->Rendered = 1;
    // Save As asks where.
    w->menuActions[Command::SaveProjectAs]->trigger();
    EXPECT_TRUE(w->saveProjectWindow()->isVisible());
    QApplication::setActiveWindow(w->saveProjectWindow());
    QTest::keyClick(w->saveProjectWindow(), Qt::Key_Escape);
    EXPECT_FALSE(w->saveProjectWindow()->isVisible());

    QDir(QFileInfo(gone).absolutePath()).removeRecursively();
    messages.clear();
    w->openRecentProject(QFileInfo(gone).absoluteFilePath());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("no longer exists")));
    EXPECT_EQ(w->recentProjects(), QStringList{QFileInfo(project).absoluteFilePath()});
}

// A drag of the pen paints every cell it crosses as one step; Edit > Undo and Redo take
// back and bring again pen strokes, picks and grout colours, and saving makes the
// mosaic unchanged until a step is undone.
TEST_F(MainWindowTest, PenDragsAndEditsAreUndoneAndRedone) {
    const QString project = projectCopy(QStringLiteral("undo"));
    auto w = makeWindow({project});
    engine::MosaicContext& ctx = w->context();
    engine::TMosaicProject& p = *ctx.mproject;
    EXPECT_FALSE(w->mi_undo->isEnabled());
    const QByteArray start = p.SaveProjectBytes(ctx.SearchOpts);
    const QImage startView = w->mainView();

    w->runCommand(Command::Pen);
    w->tilePen()->choosePenTile(3);
    const double s = p.cfg.PreviewScale;
    const auto at = [&](int column, int row) {
        const auto& c = p.Cells[row][column].CellCenterReal;
        return QPointF(c.X * s, c.Y * s);
    };
    w->viewMouseDown(at(0, 2).x(), at(0, 2).y());
    for (int column = 0; column < 4; ++column)
        w->viewMouseDrag(at(column, 2).x(), at(column, 2).y());
    w->viewMouseUp();
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(p.Cells[2][column].TileID, 3) << column;
    EXPECT_EQ(w->undoStack().count(), 1);
    EXPECT_EQ(w->mi_undo->text(), QStringLiteral("Undo Pen Stroke"));
    EXPECT_TRUE(w->projectModified());

    const QByteArray painted = p.SaveProjectBytes(ctx.SearchOpts);
    w->mi_undo->trigger();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), start);
    EXPECT_EQ(w->mainView(), startView);
    EXPECT_FALSE(w->projectModified());
    EXPECT_EQ(w->mi_redo->text(), QStringLiteral("Redo Pen Stroke"));
    w->mi_redo->trigger();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), painted);

    // Saved, then undone: changed again.
    w->menuActions[Command::SaveProject]->trigger();
    EXPECT_FALSE(w->projectModified());
    w->mi_undo->trigger();
    EXPECT_TRUE(w->projectModified());

    // Opening a project starts with no steps.
    w->OpenProject(project);
    EXPECT_EQ(w->undoStack().count(), 0);
    EXPECT_FALSE(w->mi_undo->isEnabled());
}

// "Render Mosaic" of the tile count is one undo step; a render or a new mosaic stopped with
// "Cancel" leaves the mosaic, its picture and the history as they were, without an error.
TEST_F(MainWindowTest, RendersAreUndoneAndCancelledOnesKeepTheMosaic) {
    auto w = makeWindow(); // the wizard starts with its sample picture
    w->OpenProject(projectCopy(QStringLiteral("cancel")));
    engine::MosaicContext& ctx = w->context();
    engine::TMosaicProject& p = *ctx.mproject;
    const QByteArray start = p.SaveProjectBytes(ctx.SearchOpts);
    const QImage startView = w->mainView();
    auto* counts = w->tileCountWindow();
    w->runCommand(Command::TileStatistics);
    ASSERT_TRUE(counts->isVisible());
    auto* render = counts->findChild<QPushButton*>(QStringLiteral("Button5"));
    auto* cancel = counts->findChild<QPushButton*>(QStringLiteral("CancelButton"));
    EXPECT_EQ(cancel, nullptr); // the main window's status bar holds it
    ASSERT_TRUE(w->findChild<QPushButton*>(QStringLiteral("CancelButton")));
    EXPECT_FALSE(w->findChild<QPushButton*>(QStringLiteral("CancelButton"))->isEnabled());
    counts->list()->item(0)->setCheckState(Qt::Unchecked);
    counts->list()->item(1)->setCheckState(Qt::Unchecked);
    messages.clear();

    // Clicked while the search runs (at its first chance to handle events).
    const auto cancelSoon = [&] {
        QTimer::singleShot(0, w.get(), [&] {
            auto* b = w->findChild<QPushButton*>(QStringLiteral("CancelButton"));
            EXPECT_TRUE(b->isEnabled());
            b->click();
        });
    };
    cancelSoon();
    render->click();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), start);
    EXPECT_EQ(w->mainView(), startView);
    EXPECT_TRUE(p.Rendered);
    EXPECT_EQ(w->undoStack().count(), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(w->projectModified());

    render->click();
    ASSERT_EQ(w->undoStack().count(), 1);
    EXPECT_EQ(w->mi_undo->text(), QStringLiteral("Undo Render Mosaic"));
    EXPECT_TRUE(w->projectModified());
    const QByteArray rendered = p.SaveProjectBytes(ctx.SearchOpts);
    EXPECT_NE(rendered, start);
    w->mi_undo->trigger();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), start);
    EXPECT_EQ(w->mainView(), startView);
    EXPECT_FALSE(w->projectModified());
    w->mi_redo->trigger();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), rendered);
    w->mi_undo->trigger();
    counts->close();

    // A new mosaic stopped part-way: the opened one stays, usable.
    messages.clear();
    w->menuActions[Command::NewMosaic]->trigger();
    ASSERT_TRUE(w->wizard()->isVisible());
    const QByteArray beforeCreate = p.SaveProjectBytes(ctx.SearchOpts);
    const bool renderedBefore = p.Rendered;
    cancelSoon();
    w->wizard()->findChild<QPushButton*>(QStringLiteral("Button16"))->click();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), beforeCreate);
    EXPECT_EQ(bool(p.Rendered), renderedBefore);
    EXPECT_EQ(w->mainView(), startView);
    EXPECT_TRUE(w->wizard()->isVisible());
    for (const auto& m : messages) ADD_FAILURE() << m.text.toStdString();
    EXPECT_EQ(w->undoStack().count(), 1);
    // Escape stops as well; with nothing running it closes the wizard.
    QTimer::singleShot(0, w.get(), [&] {
        QTest::keyClick(w->wizard(), Qt::Key_Escape);
    });
    w->wizard()->findChild<QPushButton*>(QStringLiteral("Button16"))->click();
    EXPECT_EQ(p.SaveProjectBytes(ctx.SearchOpts), beforeCreate);
    EXPECT_TRUE(w->wizard()->isVisible());
    QTest::keyClick(w->wizard(), Qt::Key_Escape);
    EXPECT_FALSE(w->wizard()->isVisible());
}

// A picture dropped on the window starts the wizard with it; a project folder opens.
// "Export Web Page..." writes the mosaic's web page into the folder asked for, with the
// status bar's progress and "Cancel"; it refuses the project's own folder, asks before
// writing among other files, and offers to open the page.
TEST_F(MainWindowTest, ExportsTheMosaicAsAWebPage) {
    auto w = makeWindow();
    QAction* web = w->menuActions[Command::ExportWebPage];
    ASSERT_TRUE(web);
    EXPECT_EQ(web->text(), QStringLiteral("Export Web Page..."));
    EXPECT_FALSE(web->toolTip().isEmpty());
    messages.clear();
    web->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Mosaic project not rendered yet!"));
    EXPECT_TRUE(dialogs.empty());

    const QString project = projectCopy(QStringLiteral("Harbour"));
    w->OpenProject(project);
    messages.clear();
    dialogAnswer = QFileInfo(project).absolutePath();
    web->trigger();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].chooseFolder);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("project's own folder")));

    // Stopped at its first step: no page.
    const QString out = m_home.file(QStringLiteral("Harbour web"));
    dialogAnswer = out;
    messages.clear();
    QTimer::singleShot(0, w.get(), [&] {
        auto* cancel = w->findChild<QPushButton*>(QStringLiteral("CancelButton"));
        EXPECT_TRUE(cancel->isEnabled());
        cancel->click();
    });
    web->trigger();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/index.html")));

    // Written; the offer to open it declined.
    imaging::ui::setMessageHook(
        [this](QMessageBox::Icon kind, const QString& text, QMessageBox::StandardButtons) {
            messages.push_back({kind, text});
            return QMessageBox::No;
        });
    web->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, QMessageBox::Question);
    EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Open it in the browser")));
    EXPECT_TRUE(
        test::readAll(out + QStringLiteral("/index.html")).contains("<title>Harbour</title>"));
    EXPECT_EQ(w->ProgressBar_mainform->value(), 0);

    // Among other files only when the person says so.
    const QString photos = m_home.file(QStringLiteral("photos"));
    QDir().mkpath(photos);
    test::writeAll(photos + QStringLiteral("/cat.jpg"), "x");
    dialogAnswer = photos;
    messages.clear();
    web->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, QMessageBox::Warning);
    EXPECT_FALSE(QFileInfo::exists(photos + QStringLiteral("/index.html")));
}

TEST_F(MainWindowTest, DroppedPicturesAndProjectsAreTakenIn) {
    auto w = makeWindow();
    const QString picture = m_home.file(QStringLiteral("dropped.png"));
    ASSERT_TRUE(test::gradientImage(300, 200).save(picture));
    w->openDropped({m_home.file(QStringLiteral("notes.txt")), picture});
    EXPECT_TRUE(w->wizard()->isVisible());
    EXPECT_EQ(w->wizard()->cropView().mi_org.size(), QSize(300, 200));
    w->wizard()->close();

    const QString project = projectCopy(QStringLiteral("dropped"));
    w->openDropped({QFileInfo(project).absolutePath()});
    EXPECT_TRUE(w->context().mproject->Rendered);
    EXPECT_EQ(w->projectFolder(), QFileInfo(project).absolutePath());
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

// Tool windows open over the main window and wholly on the screen, then stay where they
// were put for the rest of the run.
TEST_F(MainWindowTest, ToolWindowsOpenOnTheScreenAndKeepTheirPlace) {
    auto w = makeWindow();
    QWidget* about = w->aboutWindow();
    w->runCommand(Command::About);
    ASSERT_TRUE(about->isVisible());
    const QRect screen = about->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(about->frameGeometry())) << about->frameGeometry().x();
    about->move(screen.topLeft() + QPoint(30, 40));
    const QPoint put = about->pos();
    about->close();
    w->runCommand(Command::About);
    EXPECT_EQ(about->pos(), put);
    // Left partly off the screen, it comes back wholly onto it.
    about->move(screen.topLeft() - QPoint(400, 300));
    about->close();
    w->runCommand(Command::About);
    EXPECT_TRUE(screen.contains(about->frameGeometry()));
}

TEST_F(MainWindowTest, ClosingWaitsForTheRunningOperation) {
    auto w = makeWindow();
    {
        imaging::LongOperation busy;
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
    }
    // Once the operation has ended the window closes by itself.
    QElapsedTimer clock;
    clock.start();
    while (w->isVisible() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    EXPECT_FALSE(w->isVisible());
}

// A mosaic larger than the window fits it with one key, whatever its size; zoom steps keep
// the point under the pointer in place.
TEST_F(MainWindowTest, AnyMosaicFitsTheWindow) {
    auto w = makeWindow();
    w->resize(900, 700);
    w->mainView() = test::solidImage(9300, 9300, 0x406080);
    w->mainViewChanged();
    QAction* fit = w->findChild<QAction*>(QStringLiteral("mi_fitwindow"));
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    fit->trigger();
    const QSize viewport = w->ScrollBox1->viewport()->size();
    EXPECT_LE(w->Image1->width(), viewport.width());
    EXPECT_LE(w->Image1->height(), viewport.height());
    // Filling the view in the tighter direction.
    EXPECT_GE(std::max(double(w->Image1->width()) / viewport.width(),
                       double(w->Image1->height()) / viewport.height()),
              0.98);
    EXPECT_LT(w->zoomPosition(), kZoomMin);
    EXPECT_LE(w->TrackBar1->minimum(), w->TrackBar1->value());

    w->findChild<QAction*>(QStringLiteral("mi_actualsize"))->trigger();
    EXPECT_EQ(w->Image1->size(), QSize(9300, 9300));
    // Zooming out about a point keeps the picture's point under it.
    w->ScrollBox1->horizontalScrollBar()->setValue(4000);
    w->ScrollBox1->verticalScrollBar()->setValue(3000);
    const QPointF pointer(100, 50);
    w->zoomAbout(50, pointer);
    EXPECT_NEAR(w->ScrollBox1->horizontalScrollBar()->value(), (4000 + 100) / 2 - 100, 1);
    EXPECT_NEAR(w->ScrollBox1->verticalScrollBar()->value(), (3000 + 50) / 2 - 50, 1);
}

TEST_F(MainWindowTest, ZoomScalesTheViewWithoutDrawingAgain) {
    auto w = makeWindow();
    EXPECT_EQ(w->Label_mainscale->text(), QStringLiteral("Scale: 1"));
    EXPECT_EQ(w->TrackBar1->value(), 9414); // 94.14 kept in hundredths
    EXPECT_DOUBLE_EQ(w->zoomPosition(), 94.14);
    w->mainView() = test::solidImage(400, 200, 0xff8040);
    w->mainViewChanged();
    const qint64 key = w->mainView().cacheKey();
    w->TrackBar1->setValue(1000);
    EXPECT_EQ(w->Label_mainscale->text(), QStringLiteral("Scale: 0.10"));
    EXPECT_EQ(w->Image1->size(), QSize(40, 20));
    w->TrackBar1->setValue(10000);
    EXPECT_EQ(w->Label_mainscale->text(), QStringLiteral("Scale: 1.00"));
    EXPECT_EQ(w->Image1->size(), QSize(400, 200));
    EXPECT_EQ(w->mainView().cacheKey(), key);
}

namespace {
// Throws from its event handler, as a failing command does.
class ThrowingObject : public QObject {
  public:
    bool event(QEvent*) override { throw std::runtime_error("cannot write \"x.jpg\""); }
};
} // namespace

TEST_F(MainWindowTest, ErrorsOfCommandsBecomeErrorBoxes) {
    ThrowingObject o;
    QEvent e(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&o, &e)); // the program goes on
    EXPECT_TRUE(imaging::ui::runGuarded(nullptr, [] {}));
    EXPECT_FALSE(imaging::ui::runGuarded(nullptr, [] { throw std::bad_alloc(); }));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].kind, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, QStringLiteral("cannot write \"x.jpg\""));
    EXPECT_EQ(messages[1].text, QStringLiteral("Not enough memory to finish the command."));
}

// A first mosaic made, saved, reopened, corrected and counted as a user does it.
TEST_F(MainWindowTest, MakeSaveReopenCorrectAndCountAMosaic) {
    auto w = makeWindow();
    messages.clear();
    engine::MosaicContext& ctx = w->context();
    engine::TMosaicProject& project = *ctx.mproject;

    // The wizard with its defaults makes a mosaic into the main view.
    w->menuActions[Command::NewMosaic]->trigger();
    ASSERT_TRUE(w->wizard()->isVisible());
    w->wizard()->findChild<QPushButton*>(QStringLiteral("Button16"))->click();
    ASSERT_TRUE(project.Rendered);
    ASSERT_FALSE(w->mainView().isNull());
    EXPECT_EQ(w->Image1->size(), w->mainView().size());
    // The wizard steps aside: the new mosaic is in view.
    EXPECT_FALSE(w->wizard()->isVisible());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Project rendered successfully!"));
    // "Color Range" fills the program's one viewer.
    w->wizard()->colorRangeClick();
    EXPECT_EQ(w->wizard()->colorRangeViewer(), w->colorRangeViewer());
    EXPECT_TRUE(w->colorRangeViewer()->isVisible());
    w->colorRangeViewer()->close();
    w->wizard()->close();
    const int columns = project.cfg.Hcc, rows = project.cfg.Vcc;

    // Save Project into a new folder (the question to create it answered Yes).
    messages.clear();
    const QString folder = QDir(w->folders().ProjectsFolder).filePath(QStringLiteral("First"));
    w->menuActions[Command::SaveProject]->trigger();
    w->saveProjectWindow()->projectFolderField()->setText(folder);
    w->saveProjectWindow()->saveClick();
    EXPECT_FALSE(w->saveProjectWindow()->isVisible());
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Mosaic.Prj")));

    // Open it again: the same grid, its unit text for the outputs.
    project.SizeUnitStr.set(QString());
    messages.clear();
    dialogAnswer = folder + QStringLiteral("/Mosaic.Prj");
    w->menuActions[Command::OpenProject]->trigger();
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
    ASSERT_TRUE(project.Rendered);
    EXPECT_EQ(project.cfg.Hcc, columns);
    EXPECT_EQ(project.cfg.Vcc, rows);
    EXPECT_EQ(project.SizeUnitStr.str(), QStringLiteral("pixel"));
    const double s = project.cfg.PreviewScale;
    const auto clickCell = [&](int row, int column) {
        const engine::TCell& cell = project.Cells[row][column];
        w->viewMouseDown(cell.CellCenterReal.X * s, cell.CellCenterReal.Y * s);
    };

    // Picker: the second candidate of a cell goes into it.
    w->pageButtons[QStringLiteral("Select")]->click();
    clickCell(2, 3);
    ASSERT_EQ(w->tilePicker()->picker().column(), 3);
    // The cell being edited is outlined in the view.
    EXPECT_TRUE(w->Image1->highlight().contains(QPointF(project.Cells[2][3].CellCenterReal.X * s,
                                                        project.Cells[2][3].CellCenterReal.Y * s)));
    ASSERT_GE(ctx.PickerTileList.Count, 2);
    const int second = ctx.PickerTileList.Tiles[1].TileID;
    ASSERT_TRUE(w->tilePicker()->picker().chooseCandidate(1, &w->mainView()));
    EXPECT_EQ(project.Cells[2][3].TileID, second);
    w->tilePicker()->close();
    EXPECT_FALSE(w->PickerMode);
    EXPECT_TRUE(w->Image1->highlight().isEmpty());

    // Pen: three cells painted with one tile.
    w->pageButtons[QStringLiteral("Pen")]->click();
    ASSERT_TRUE(w->PenMode);
    const int penTile = ctx.ProjectTileLib->Count - 1;
    w->tilePen()->choosePenTile(penTile);
    for (int column : {0, 1, 2}) clickCell(0, column);
    for (int column : {0, 1, 2}) EXPECT_EQ(project.Cells[0][column].TileID, penTile);
    w->tilePen()->close();

    // Grout colour.
    w->pageButtons[QStringLiteral("Grout Color")]->click();
    w->groutWindow()->setColor(0xFF204060u);
    w->groutWindow()->apply();
    EXPECT_EQ(ctx.SearchOpts.GroutColor, 0xFF204060u);

    // Tile statistics count every grid cell, the painted tile at least three times.
    w->pageButtons[QStringLiteral("Tile Stastics")]->click();
    const std::vector<outputs::TCountID>& counts = w->tileCountWindow()->TileCountIDs();
    ASSERT_FALSE(counts.empty());
    std::int64_t cells = 0;
    for (const outputs::TCountID& c : counts) {
        cells += c.Count;
        if (c.ID == penTile) {
            EXPECT_GE(c.Count, 3);
        }
    }
    EXPECT_GE(cells, std::int64_t(columns) * rows);

    // Project information.
    w->pageButtons[QStringLiteral("Project Info")]->click();
    const QStringList info = w->projectInfoWindow()->memo()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_GE(info.size(), 4);
    EXPECT_TRUE(info[0].startsWith(QStringLiteral("Mosaic size: ")));
    EXPECT_TRUE(info[0].endsWith(QStringLiteral("pixel")));
    EXPECT_EQ(info[3], QStringLiteral("Mosaic contains %1 x %2 = %3 Tiles.")
                           .arg(rows)
                           .arg(columns)
                           .arg(columns * rows));
    EXPECT_TRUE(messages.empty()) << messages.front().text.toStdString();
}

TEST_F(MainWindowTest, WorkshopPagesShownOnRequestAndRemembered) {
    const auto visibleTabs = [](const MainWindow& w) {
        int n = 0;
        for (int i = 0; i < w.TabControl1->count(); ++i) n += w.TabControl1->isTabVisible(i);
        return n;
    };
    {
        auto w = makeWindow();
        EXPECT_FALSE(w->mi_showworkshop->isChecked());
        EXPECT_FALSE(w->Button5->isVisibleTo(w.get()));
        w->mi_showworkshop->trigger();
        EXPECT_EQ(visibleTabs(*w), 6);
        EXPECT_TRUE(w->Button5->isVisibleTo(w.get()));
    }
    // The next start shows them at once; switching off hides them again.
    auto w = makeWindow();
    EXPECT_TRUE(w->mi_showworkshop->isChecked());
    EXPECT_EQ(visibleTabs(*w), 6);
    w->mi_showworkshop->trigger();
    EXPECT_EQ(visibleTabs(*w), 3);
    EXPECT_FALSE(w->Button5->isVisibleTo(w.get()));
    EXPECT_FALSE(QSettings().value(kShowWorkshopPagesKey).toBool());
}
