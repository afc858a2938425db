// The library windows' wiring, offscreen.
#include "test_support.h"
#include "tilelib/library_building.h"
#include "tilelib/ui/library_browser.h"
#include "tilelib/ui/library_editor.h"
#include "tilelib/ui/new_library_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace vantorel::tilelib;
using namespace vantorel::tilelib::ui;
using vantorel::test::ScratchDir;
using vantorel::test::solidImage;
using vantorel::test::writeAll;

namespace {


// Finds a child by object name. When it is missing, a failure naming the widget is recorded and
// null is returned.
template <class W> W* child(QWidget& parent, const char* name) {
    W* w = parent.findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Answers the next message box with OK and keeps its text; looks for it until it opens.
void answerNextMessageBox(QString* text) {
    // A message box runs its own modal loop and holds the code under test inside it. This timer is
    // started beforehand and checks every 20 ms for the active modal widget.
    auto* timer = new QTimer;
    timer->setInterval(20);
    // A modal widget that is not a message box is left alone, and the timer keeps looking.
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            *text = box->text();
            // done ends the box's loop with Ok, which returns control to the code that opened it.
            box->done(QMessageBox::Ok);
            // The timer has no parent and deletes itself. Stopping it prevents another timeout
            // before the deletion runs.
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start();
}

// Members are built in declaration order: the scratch folder, the shared library object, the two
// roots, the editor, the new-library window that opens the editor, and the browser that opens
// both. Each window therefore refers only to members already built.
struct Windows {
    ScratchDir dir;
    std::unique_ptr<TTilelib> work = TTilelib::create();
    QString appRoot = dir.file(QStringLiteral("app")), userRoot = dir.file(QStringLiteral("user"));
    Tftilelibeditor editor{*work};
    TFnewImglib newLib{*work, userRoot, &editor};
    TfBrowseImglib browser{*work, {appRoot, userRoot}, newLib, &editor};
    Windows() {
        // The roots are created on disk only after the windows are built.
        QDir().mkpath(appRoot);
        QDir().mkpath(userRoot);
    }
    // Builds a library on disk with 16 x 16 tiles made from the given number of solid photos, then
    // saves it and builds its preview.
    QString makeLibrary(const QString& root, const QString& name, int tiles) {
        auto lib = TTilelib::create();
        const QString folder = QDir(root).filePath(name);
        createTileLibrary(*lib, folder, name, 16, 16, 100);
        for (int i = 0; i < tiles; ++i) {
            const QString p = dir.file(QStringLiteral("%1_%2.png").arg(name).arg(i));
            // Each tile gets a different colour (0x203040, 0x406080 and 0x6090C0 for the first
            // three), so none is skipped as a duplicate.
            EXPECT_TRUE(solidImage(20, 20, 0x203040u * unsigned(i + 1)).save(p));
            EXPECT_TRUE(lib->AddImgFile2(p));
        }
        lib->SaveTilelib();
        lib->BuildPreview();
        return folder;
    }
};

} // namespace

TEST(NewLibraryWindow, ReadoutStaysInTheWindowUntilOk) {
    Windows w;
    // These values sit on the shared object, which the window must leave alone until OK.
    w.work->cfg.widthPx = 77;
    w.work->cfg.DPI = 55;
    child<QSpinBox>(w.newLib, "SpinBox_cw")->setValue(300);
    // The mm figures are the inch figures times 25.4: 1.50 gives 38.10 and 2.00 gives 50.80.
    EXPECT_EQ(child<QLabel>(w.newLib, "LabelImgSize")->text(),
              QStringLiteral("Printed Cell Size :1.50 x 2.00 Inch  or  38.10 x 50.80 mm"));
    // The window keeps the entered width as a pending value.
    EXPECT_EQ(w.newLib.pendingSize().widthPx, 300);
    child<QPushButton>(w.newLib, "Button3")->click(); // Cancel
    // Cancel leaves the shared object's width and DPI as they were.
    EXPECT_EQ(w.work->cfg.widthPx, 77);
    EXPECT_EQ(w.work->cfg.DPI, 55.0f);

    w.newLib.openFromBrowser();
    // Opening from the browser puts the default name back.
    EXPECT_EQ(child<QLineEdit>(w.newLib, "eimglibname")->text(), QStringLiteral("New Photo Lib"));
    w.newLib.suggestFolder(QDateTime(QDate(2019, 4, 26), QTime(1, 24, 2)));
    // The suggestion is the user root plus the name, followed by the date and time without zero
    // padding. Separators are normalised before comparing.
    EXPECT_EQ(QDir::fromNativeSeparators(child<QLineEdit>(w.newLib, "Efolder")->text()),
              QDir(w.userRoot).filePath(QStringLiteral("New Photo Lib2019-4-26-1-24-2")));
}

TEST(NewLibraryWindow, OkCreatesTheLibraryAndOpensTheEditor) {
    Windows w;
    // Counts how many times libraryCreated is emitted.
    QSignalSpy created(&w.newLib, &TFnewImglib::libraryCreated);
    const QString folder = QDir(w.userRoot).filePath(QStringLiteral("Fresh"));
    // The folder exists and is empty, as creation requires.
    QDir().mkpath(folder);
    child<QLineEdit>(w.newLib, "eimglibname")->setText(QStringLiteral("Fresh"));
    child<QLineEdit>(w.newLib, "Efolder")->setText(folder);
    child<QSpinBox>(w.newLib, "SpinBox_ch")->setValue(200);
    w.newLib.show();
    // Button2 is OK: it creates the library, leaves the shared object with no tiles, and switches
    // from this window to the editor.
    child<QPushButton>(w.newLib, "Button2")->click();
    ASSERT_EQ(created.count(), 1);
    EXPECT_TRUE(IsTileLibFolder(folder));
    // The chosen height reached the saved header.
    EXPECT_EQ(ReadTileLibCfg(ImgLibFileName(folder)).heightPx, 200);
    EXPECT_EQ(w.work->Count, 0);
    EXPECT_TRUE(w.editor.isVisible());
    EXPECT_FALSE(w.newLib.isVisible());
    // A second OK on the same, now full folder refuses.
    QString message;
    // This is set up before the call, because the refusal opens a modal box.
    answerNextMessageBox(&message);
    // The folder now holds the library, so a second creation is refused and returns false.
    EXPECT_FALSE(w.newLib.createLibrary());
    EXPECT_EQ(message, QStringLiteral("The folder is not empty, Please select an empty folder"));
}

// A folder of photos given to the new-library window fills the library at once, sub-folders
// and duplicates as its choices say; the editor shows the result for "Save Changes".
TEST(NewLibraryWindow, APhotosFolderFillsTheNewLibrary) {
    Windows w;
    const QString photos = w.dir.file(QStringLiteral("collection"));
    // Four photos lie over three folder levels, and copy.png has the same colour as top.png.
    for (auto [f, rgb] : {std::pair{"top.png", 0x335577u}, std::pair{"2023/a.png", 0xaa2200u},
                          std::pair{"2023/june/b.png", 0x22aa44u},
                          std::pair{"2023/june/copy.png", 0x335577u}}) {
        const QString path = photos + QLatin1Char('/') + QLatin1String(f);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(solidImage(30, 20, rgb).save(path));
    }
    const QString folder = QDir(w.userRoot).filePath(QStringLiteral("Family"));
    QDir().mkpath(folder);
    child<QLineEdit>(w.newLib, "eimglibname")->setText(QStringLiteral("Family"));
    child<QLineEdit>(w.newLib, "Efolder")->setText(folder);
    child<QLineEdit>(w.newLib, "Ephotos")->setText(photos);
    // By default, sub-folders and duplicate skipping are on and smart crop is off.
    EXPECT_TRUE(child<QCheckBox>(w.newLib, "CheckBox_subfolders")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w.newLib, "CheckBox_skipduplicates")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w.newLib, "CheckBox_smartcrop")->isChecked());
    QString report;
    // The report box is answered and its text is kept.
    answerNextMessageBox(&report);
    ASSERT_TRUE(w.newLib.createLibrary());
    EXPECT_EQ(w.work->Count, 3); // top, a, b; the copy of top is skipped
    // The report names the skipped copy.
    EXPECT_TRUE(report.contains(QStringLiteral("copy.png"))) << report.toStdString();
    EXPECT_TRUE(w.editor.isVisible());
    // The editor lists the three new tiles.
    EXPECT_EQ(child<QTreeWidget>(w.editor, "listview1")->topLevelItemCount(), 3);
}

TEST(LibraryBrowser, ListsProgramLibrariesFirstAndLoadsTheSelection) {
    Windows w;
    // Aaa is a user library and Zzz a program library.
    const QString user = w.makeLibrary(w.userRoot, QStringLiteral("Aaa"), 2);
    const QString program = w.makeLibrary(w.appRoot, QStringLiteral("Zzz"), 3);
    w.browser.openBrowser();
    auto* list = child<QListWidget>(w.browser, "ListBox1");
    ASSERT_EQ(list->count(), 2);
    // The program library comes first, although Zzz sorts after Aaa.
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Zzz"));
    // Selecting a row loads that library into the shared object and fills the labels from it.
    list->setCurrentRow(1);
    EXPECT_EQ(w.browser.SelectedLibFolder(), w.browser.folders()[1]);
    EXPECT_EQ(child<QLabel>(w.browser, "Lblibname")->text(), QStringLiteral("Tile Lib Name: Aaa"));
    EXPECT_EQ(child<QLabel>(w.browser, "Lblibimgcount")->text(), QStringLiteral("Tile Count: 2"));
    EXPECT_EQ(child<QLabel>(w.browser, "Label_tilesize")->text(), QStringLiteral("Tile Size: 0.16x0.16 inch"));
    EXPECT_EQ(w.work->Count, 2);

    // No preview.jpg: the library is still loaded, so "Manage" edits what is shown.
    QFile::remove(PreviewFileName(program));
    // Selecting row 0 still loads Zzz, although its preview file is gone.
    list->setCurrentRow(0);
    EXPECT_EQ(w.work->Count, 3);
    EXPECT_EQ(w.browser.SelectedLibFolder(), w.browser.folders()[0]);
    // Manage opens the editor on the library already loaded.
    child<QPushButton>(w.browser, "Button3")->click(); // Manage
    EXPECT_TRUE(w.editor.isVisible());
    EXPECT_EQ(child<QTreeWidget>(w.editor, "listview1")->topLevelItemCount(), 3);
    // Each row shows a one-based index and the tile's file name.
    EXPECT_EQ(child<QTreeWidget>(w.editor, "listview1")->topLevelItem(0)->text(0),
              QStringLiteral("  1:    Zzz_0.png"));
}

TEST(LibraryBrowser, ADamagedLibraryLeavesNothingSelected) {
    Windows w;
    w.makeLibrary(w.appRoot, QStringLiteral("Good"), 1);
    // Bad is first made as a valid empty library and then overwritten.
    const QString bad = w.makeLibrary(w.userRoot, QStringLiteral("Bad"), 0);
    QByteArray bytes(1000, '\0');
    // Bytes 796 and 797 are the count's low bytes, and 0xFF in both lists far more tiles than
    // there are slots.
    bytes[796] = char(0xFF); // a count far beyond the slots
    bytes[797] = char(0xFF);
    writeAll(ImgLibFileName(bad), bytes);
    w.browser.openBrowser();
    // Good comes first as the program library, so row 0 selects it and leaves a selection to be
    // cleared.
    w.browser.selectLibrary(0);
    // The error passes on to the caller.
    EXPECT_THROW(w.browser.selectLibrary(1), TileLibError);
    // The failed selection clears the folder, the list row and the labels.
    EXPECT_TRUE(w.browser.SelectedLibFolder().isEmpty());
    EXPECT_EQ(child<QListWidget>(w.browser, "ListBox1")->currentRow(), -1);
    EXPECT_EQ(child<QLabel>(w.browser, "Lblibname")->text(), QStringLiteral("Tile Lib Name: "));
}

TEST(LibraryEditor, AddReportsFailuresAndDiscardRestoresTheFolder) {
    Windows w;
    const QString folder = w.makeLibrary(w.userRoot, QStringLiteral("Lib"), 1);
    w.work->LoadTilelib(ImgLibFileName(folder));
    w.editor.openEditor();
    const QString good = w.dir.file(QStringLiteral("good.png"));
    ASSERT_TRUE(solidImage(30, 30, 0x00ff00).save(good));
    const QString broken = w.dir.file(QStringLiteral("broken.jpg"));
    // This .jpg holds text, so it cannot be read as a picture.
    writeAll(broken, "no picture");
    QString message;
    answerNextMessageBox(&message);
    // The broken file is reported by name, while the good one is still added.
    w.editor.addSamples({broken, good});
    EXPECT_TRUE(message.contains(QStringLiteral("broken.jpg"))) << qPrintable(message);
    EXPECT_EQ(w.work->Count, 2);
    auto* list = child<QTreeWidget>(w.editor, "listview1");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Each new row carries a 32 x 32 icon.
    EXPECT_EQ(list->topLevelItem(1)->icon(0).availableSizes().value(0), QSize(32, 32));
    // The progress bar is back at 0 after the add.
    EXPECT_EQ(child<QProgressBar>(w.editor, "ProgressBar1")->value(), 0);

    QSignalSpy edit(&w.editor, &Tftilelibeditor::tileImageEditRequested);
    // Selecting an entry records the tile index and asks once for its image to be edited.
    w.editor.selectEntry(1);
    EXPECT_EQ(w.editor.SelectedTileIndex(), 1);
    EXPECT_EQ(edit.count(), 1);

    child<QPushButton>(w.editor, "Button6")->click(); // Discard Changes
    // Discard returns to the library on disk: one tile, no files of the added photo in ready or
    // source, and the editor closed.
    EXPECT_EQ(w.work->Count, 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ready/good.png"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("source/good.png"))));
    EXPECT_FALSE(w.editor.isVisible());
}

// "Remove from Library" takes the selected tile out, Ctrl+Z puts it back at its place, and
// saving writes the list without it and removes its files.
TEST(LibraryEditor, RemovedTilesComeBackUntilSaved) {
    Windows w;
    const QString folder = w.makeLibrary(w.userRoot, QStringLiteral("Lib"), 3);
    w.work->LoadTilelib(ImgLibFileName(folder));
    w.editor.openEditor();
    auto* list = child<QTreeWidget>(w.editor, "listview1");
    // The middle tile's name is kept to track it through remove and undo.
    const QString second = w.work->items[1].FileName.str();
    list->setCurrentItem(list->topLevelItem(1));
    // Removing takes the tile out of both the list and the shared object at once.
    child<QPushButton>(w.editor, "bt_removetile")->click();
    EXPECT_EQ(w.work->Count, 2);
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_FALSE(w.work->ImgFileExists(second));
    auto* undo = child<QPushButton>(w.editor, "bt_undo");
    auto* redo = child<QPushButton>(w.editor, "bt_redo");
    // The removal makes one undo step available.
    ASSERT_TRUE(undo->isEnabled());
    undo->click();
    ASSERT_EQ(w.work->Count, 3);
    // Undo puts the tile back in slot 1, where it was.
    EXPECT_EQ(w.work->items[1].FileName.str(), second);
    // Only one step was taken, so nothing is left to undo.
    EXPECT_FALSE(undo->isEnabled());
    redo->click();
    EXPECT_EQ(w.work->Count, 2);
    EXPECT_FALSE(w.work->ImgFileExists(second));
    // undoStep does the same as the Undo button.
    w.editor.undoStep();
    ASSERT_EQ(w.work->Count, 3);

    list->setCurrentItem(list->topLevelItem(1));
    w.editor.removeSelected();
    child<QPushButton>(w.editor, "Button5")->click(); // Save Changes
    auto saved = TTilelib::create();
    // Reading the library back from disk shows that the removal was saved.
    saved->LoadTilelib(ImgLibFileName(folder));
    EXPECT_EQ(saved->Count, 2);
    EXPECT_FALSE(saved->ImgFileExists(second));
    // The removed tile's files are gone from both folders.
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("ready/") + second)));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("source/") + second)));
}

// "Add Folder..." takes a folder of folders when "Include subfolders" is checked, as it is
// at first, and only the top level when it is not.
TEST(LibraryEditor, AddFolderIncludesSubfoldersOnRequest) {
    Windows w;
    const QString folder = w.makeLibrary(w.userRoot, QStringLiteral("Lib"), 0);
    w.work->LoadTilelib(ImgLibFileName(folder));
    w.editor.openEditor();
    const QString photos = w.dir.file(QStringLiteral("collection"));
    // Three different photos: copies of one would be skipped as duplicates.
    unsigned colour = 0x335577;
    // The colour changes between files, so the three photos differ.
    for (const char* f : {"top.png", "2023/a.png", "2023/june/b.png"}) {
        const QString path = photos + QLatin1Char('/') + QLatin1String(f);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(solidImage(20, 20, colour).save(path));
        colour ^= 0xC0C000;
        colour += 0x500000;
    }
    auto* subfolders = child<QCheckBox>(w.editor, "CheckBox_subfolders");
    ASSERT_TRUE(subfolders->isChecked());
    // With the box unchecked, only top.png at the top level is added.
    subfolders->setChecked(false);
    w.editor.addFolder(photos);
    EXPECT_EQ(w.work->Count, 1);
    subfolders->setChecked(true);
    QString message;
    answerNextMessageBox(&message); // the photo added before is skipped, and said so
    // With the box checked, the two photos in sub-folders are added as well.
    w.editor.addFolder(photos);
    EXPECT_EQ(w.work->Count, 3);
    EXPECT_TRUE(message.contains(QStringLiteral("top.png"))) << qPrintable(message);
}

TEST(LibraryEditor, DuplicatesSkippedUntilAskedAndSmartCropOnRequest) {
    Windows w;
    const QString folder = w.makeLibrary(w.userRoot, QStringLiteral("Lib"), 0);
    w.work->LoadTilelib(ImgLibFileName(folder));
    w.editor.openEditor();
    auto* skip = child<QCheckBox>(w.editor, "CheckBox_skipduplicates");
    auto* smart = child<QCheckBox>(w.editor, "CheckBox_smartcrop");
    for (QCheckBox* box : {skip, smart}) {
        // Each box's accessible name equals its visible text, it has a tooltip, and it can be
        // reached with Tab.
        EXPECT_EQ(box->accessibleName(), box->text());
        EXPECT_FALSE(box->toolTip().isEmpty());
        EXPECT_NE(box->focusPolicy() & Qt::TabFocus, 0);
    }
    EXPECT_TRUE(skip->isChecked());
    EXPECT_FALSE(smart->isChecked());
    const QString a = w.dir.file(QStringLiteral("a.png"));
    const QString b = w.dir.file(QStringLiteral("copy of a.png"));
    ASSERT_TRUE(solidImage(20, 20, 0x335577).save(a));
    ASSERT_TRUE(QFile::copy(a, b));
    QString message;
    answerNextMessageBox(&message);
    // The exact copy is skipped, and the message uses the singular form for one duplicate.
    w.editor.addSamples({a, b});
    EXPECT_EQ(w.work->Count, 1);
    EXPECT_TRUE(message.contains(QStringLiteral("Skipped 1 duplicate: copy of a.png (as a.png)")))
        << qPrintable(message);
    // With skipping off, the same copy is now added.
    skip->setChecked(false);
    smart->setChecked(true);
    w.editor.addSamples({b});
    EXPECT_EQ(w.work->Count, 2);
}
