// Adding a batch of photographs, and putting a library folder back as it was.
#include "imaging/cancellation.h"
#include "test_support.h"
#include "tilelib/library_building.h"
#include "tilelib/library_session.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace vantorel::tilelib;
using vantorel::test::readAll;
using vantorel::test::ScratchDir;
using vantorel::test::solidImage;
using vantorel::test::writeAll;

namespace {

// Records every value passed to setProgress and counts calls to processEvents, so the test can
// check how often and with what the batch reports.
struct CountingProgress : vantorel::imaging::Progress {
    QList<int> values;
    int events = 0;
    void setProgress(int p) override { values << p; }
    void processEvents() override { ++events; }
};

struct SessionFixture : ::testing::Test {
    ScratchDir dir;
    std::unique_ptr<TTilelib> lib = TTilelib::create();
    QString root;
    void SetUp() override {
        root = dir.file(QStringLiteral("lib"));
        // Makes a real 20 x 20 library at 100 dpi in the lib sub-folder, so the photos written by
        // photo() stay outside it.
        createTileLibrary(*lib, root, QStringLiteral("L"), 20, 20, 100);
    }
    // 40 x 30 solid-colour photo saved in the scratch root.
    QString photo(const QString& name, unsigned rgb) {
        const QString p = dir.file(name);
        EXPECT_TRUE(solidImage(40, 30, rgb).save(p));
        return p;
    }
    QStringList files(const char* sub) const {
        return QDir(QDir(root).filePath(QLatin1String(sub))).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(SessionFixture, AddsTheRestAndReportsTheUnreadableAtTheEnd) {
    const QString a = photo(QStringLiteral("a.png"), 0xff0000);
    const QString broken = dir.file(QStringLiteral("broken.jpg"));
    writeAll(broken, "not a picture");
    const QString c = photo(QStringLiteral("c.png"), 0x00ff00);
    CountingProgress progress;
    // a appears twice in the batch, and broken.jpg does not decode.
    const AddSamplesResult r = addTileSamples(*lib, {a, broken, a, c}, &progress);
    EXPECT_EQ(r.added, 2);
    EXPECT_EQ(r.skipped, 1); // the same file twice in one batch is added once
    ASSERT_EQ(r.failures.size(), 1);
    // Each failure begins with the photo's file name and ": ", and the other photos are still
    // added.
    EXPECT_TRUE(r.failures[0].startsWith(QStringLiteral("broken.jpg: "))) << qPrintable(r.failures[0]);
    EXPECT_EQ(lib->Count, 2);
    // One report per input path, duplicates and failures included: 4 paths give 25, 50, 75 and 100
    // percent.
    EXPECT_EQ(progress.values, (QList<int>{25, 50, 75, 100}));
    EXPECT_EQ(progress.events, 4);
    const QString report = addSamplesReport(r);
    EXPECT_TRUE(report.contains(QStringLiteral("broken.jpg"))) << qPrintable(report);
    // A result with nothing to report gives an empty text.
    EXPECT_TRUE(addSamplesReport(AddSamplesResult{}).isEmpty());
}

// "Cancel" during a batch: the tiles and files of that batch go, earlier ones stay.
TEST_F(SessionFixture, AStoppedBatchTakesBackWhatItAdded) {
    ASSERT_TRUE(lib->AddImgFile2(photo(QStringLiteral("kept.png"), 0x0000ff)));
    struct StopAtSecond : vantorel::imaging::Progress {
        int events = 0;
        void setProgress(int) override {}
        void processEvents() override {
            // Throws on the second call, in the middle of the three-photo batch.
            if (++events == 2) throw vantorel::imaging::Cancelled();
        }
    } stop;
    const QStringList batch = {photo(QStringLiteral("a.png"), 0xff0000),
                               photo(QStringLiteral("b.png"), 0x00ff00),
                               photo(QStringLiteral("c.png"), 0x00ffff)};
    EXPECT_THROW(addTileSamples(*lib, batch, &stop), vantorel::imaging::Cancelled);
    // The tile added before the batch stays, and the slot after it has its name cleared.
    EXPECT_EQ(lib->Count, 1);
    EXPECT_EQ(lib->items[1].FileName.str(), QString());
    EXPECT_EQ(files("ready"), QStringList{QStringLiteral("kept.png")});
    EXPECT_EQ(files("source"), QStringList{QStringLiteral("kept.png")});
}

TEST_F(SessionFixture, RestorePutsTheFolderBackAsItWasWhenOpened) {
    ASSERT_TRUE(lib->AddImgFile2(photo(QStringLiteral("kept.png"), 0x0000ff)));
    // Saved so that the library file's bytes can later be compared with what restore writes back.
    lib->SaveTilelib();
    const QByteArray keptReady = readAll(lib->GetFullName(0));
    const QByteArray libFile = readAll(ImgLibFileName(root));

    LibrarySession session;
    // begin records the state that restore returns to.
    session.begin(*lib);
    const AddSamplesResult r =
        addTileSamples(*lib, {photo(QStringLiteral("new.png"), 0xffff00)}, nullptr, &session);
    ASSERT_EQ(r.added, 1);
    // The tile image editor rewrites an existing tile.
    session.keepOriginal(lib->GetFullName(0));
    ASSERT_TRUE(solidImage(20, 20, 0x123456).save(lib->GetFullName(0)));
    EXPECT_EQ(lib->Count, 2);

    session.restore(*lib);
    // After restore the session is no longer active.
    EXPECT_FALSE(session.active());
    EXPECT_EQ(lib->Count, 1);
    EXPECT_EQ(files("source"), QStringList{QStringLiteral("kept.png")});
    EXPECT_EQ(files("ready"), QStringList{QStringLiteral("kept.png")});
    // The edited tile, the library file and the root path all match what they were at begin.
    EXPECT_EQ(readAll(lib->GetFullName(0)), keptReady);
    EXPECT_EQ(readAll(ImgLibFileName(root)), libFile);
    EXPECT_EQ(QDir::cleanPath(lib->rootPath()), QDir::cleanPath(root));
}

TEST_F(SessionFixture, AddingOverAStrayFileOfTheFolderKeepsItForRestore) {
    // A file in source/ that no tile names is replaced by an added photo of that name.
    const QString stray = QDir(root).filePath(QStringLiteral("source/s.png"));
    writeAll(stray, "stray bytes");
    LibrarySession session;
    session.begin(*lib);
    addTileSamples(*lib, {photo(QStringLiteral("s.png"), 0xff00ff)}, nullptr, &session);
    // The add replaced the stray file's bytes; restore brings them back, and removes the ready
    // tile and the slot.
    EXPECT_NE(readAll(stray), QByteArray("stray bytes"));
    session.restore(*lib);
    EXPECT_EQ(readAll(stray), QByteArray("stray bytes"));
    EXPECT_TRUE(files("ready").isEmpty());
    EXPECT_EQ(lib->Count, 0);
}
