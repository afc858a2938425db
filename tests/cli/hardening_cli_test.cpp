// vantorel-cli against hostile and damaged files, a full disk and killed saves.
#include "cli_runner.h"
#include "engine/project_model.h"
#include "test_support.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::cliWithEnv;
using vantorel::test::errorLines;
using vantorel::test::gradientImage;
using vantorel::test::lines;
using vantorel::test::readAll;
using vantorel::test::ScratchDir;
using vantorel::test::solidImage;
using vantorel::test::writeAll;

namespace {

using S = QStringList;

// Puts status, stdout and stderr into one text for the failure messages of the assertions.
std::string text(const CliRun& r) {
    return ("status " + QString::number(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err)
        .toStdString();
}

// A library of n tiles made from plain photos, through the CLI.
QString makeLibrary(const ScratchDir& dir, const QString& name, int n) {
    // The photos are 48x36 solid images cycling through five colours and named after the library
    // and their index. The library is made with 16x12 tiles and filled through one lib-add of the
    // folder. The checks here are EXPECT, so the path is returned even when a step fails.
    const QString lib = dir.file(name);
    const QString photos = dir.file(name + QStringLiteral("-photos"));
    QDir().mkpath(photos);
    static const unsigned colours[] = {0xCC2222, 0x22CC22, 0x2222CC, 0xEEEE22, 0x22EEEE};
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(solidImage(48, 36, colours[i % 5])
                        .save(photos + QStringLiteral("/%1%2.png").arg(name).arg(i)));
    EXPECT_EQ(cli(S{"lib-create", lib, "--name", name, "--tile", "16x12"}).status, 0);
    const CliRun r = cli(S{"lib-add", lib, photos});
    EXPECT_EQ(r.status, 0) << text(r);
    return lib;
}

QString mainPicture(const ScratchDir& dir) {
    const QString path = dir.file(QStringLiteral("main.png"));
    // Made once per scratch folder and reused, so every run in a test draws from the same 120x90
    // gradient.
    if (!QFileInfo::exists(path)) {
        EXPECT_TRUE(gradientImage(120, 90).save(path));
    }
    return path;
}

S makeArgs(const ScratchDir& dir, const QString& lib, const QString& out, const QString& project) {
    // A grid of 6x5, which is 30 cells, with the fixed seed 7, so that repeated runs with the same
    // library make the same choices. An empty project leaves out --project, so nothing is saved
    // but the picture.
    S args{"make", "--main", mainPicture(dir), "--lib", lib, "--tiles", "6x5", "--tile-size",
           "4x4", "--seed", "7", "--out", out};
    if (!project.isEmpty()) args << QStringLiteral("--project") << project;
    return args;
}

// The slot's stored name, written straight into the file as a shared library could hold it.
void setSlotName(const QString& libFile, int slot, const QByteArray& name) {
    QByteArray bytes = readAll(libFile);
    // Slot records start at byte 800 and are sizeof(TTileItem) apart. The first byte of a record
    // holds the name length, followed by the name bytes, so a name here has to fit in one length
    // byte.
    char* p = bytes.data() + 800 + std::size_t(slot) * sizeof(vantorel::tilelib::TTileItem);
    p[0] = char(name.size());
    std::memcpy(p + 1, name.constData(), std::size_t(name.size()));
    writeAll(libFile, bytes);
}

// Works on a copy and returns it. The type of value sets how many bytes are overwritten: 0.0 and
// inf write a double, 1e30f a float and int32_t four bytes.
template <typename T> QByteArray patched(QByteArray bytes, std::size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

QStringList filesUnder(const QString& folder) {
    QStringList found;
    // Walks sub-folders and includes hidden files, then sorts the list so two listings compare
    // equal regardless of walk order. Folders themselves are not listed, so an empty folder left
    // behind does not show here.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    found.sort();
    return found;
}

// The file names the library lists (lib-info), in order.
QStringList listedTiles(const QString& lib) {
    const CliRun info = cli(S{"lib-info", lib});
    EXPECT_EQ(info.status, 0) << text(info);
    QStringList names;
    // Keeps the lib-info lines that start with a number and a space. section(' ', 1, -4) takes
    // everything from the second field to the fourth from last, so "3 my tile.png a b c" gives "my
    // tile.png".
    for (const QString& l : lines(info.out).filter(QRegularExpression(QStringLiteral("^\\d+ "))))
        names << l.section(QLatin1Char(' '), 1, -4);
    return names;
}

QStringList sortedFiles(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

QStringList debrisIn(const QString& folder) {
    // Matches files whose names start with ".saving-" after a slash, or end in ".part" or
    // ".part~".
    return filesUnder(folder).filter(QRegularExpression(QStringLiteral("/\\.saving-|\\.part~?$")));
}

// Preloads the full-disk library into the CLI. The ASan options turn off leak reports and the
// check that the ASan runtime comes first in the load order, which a preloaded library ahead of it
// would break.
const S kFullDiskAsan{"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0",
                      "LD_PRELOAD=" VANTOREL_FULL_DISK_PRELOAD};

} // namespace

// A shared library folder must not read or write anywhere else through its tile names.
TEST(HardenedCli, TileNamesCannotLeaveTheLibrary) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 2);
    const QString libFile = lib + QStringLiteral("/imagelib.dat");
    // The bait the name points at, two folders above the library's ready/.
    writeAll(dir.file(QStringLiteral("evil_src.jpg")), readAll(mainPicture(dir)));
    // The untouched file is written back before each name, so every name is tried on its own.
    const QByteArray pristine = readAll(libFile);
    // Four forms of a name outside the library: a relative climb, an absolute path, the backslash
    // climb and a drive-letter path.
    for (const QByteArray& name : {QByteArray("../../evil_src.jpg"),
                                   QFile::encodeName(dir.file(QStringLiteral("evil_src.jpg"))),
                                   QByteArray("..\\..\\evil_src.jpg"), QByteArray("C:evil.jpg")}) {
        SCOPED_TRACE(name.toStdString());
        writeAll(libFile, pristine);
        setSlotName(libFile, 1, name);
        const QString project = dir.file(QStringLiteral("projects/p"));
        const CliRun r = cli(makeArgs(dir, lib, dir.file(QStringLiteral("out.png")), project));
        // The refusal must come as exit 1 and one error line naming tile 1. There must be no
        // project folder, no picture and nothing under projects. lib-info also refuses the
        // library.
        EXPECT_EQ(r.status, 1) << text(r);
        ASSERT_EQ(errorLines(r).size(), 1) << text(r);
        EXPECT_TRUE(errorLines(r)[0].contains(QLatin1String("tile 1 is refused"))) << text(r);
        EXPECT_FALSE(QFileInfo::exists(project));
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out.png"))));
        EXPECT_EQ(filesUnder(dir.file(QStringLiteral("projects"))), QStringList());
        const CliRun info = cli(S{"lib-info", lib});
        EXPECT_EQ(info.status, 1) << text(info);
    }
}

// A project whose cells name tiles its library does not have (a re-save caught half-way)
// is refused, never drawn blank and reported as done.
TEST(HardenedCli, MixedProjectFolderIsRefused) {
    ScratchDir dir;
    const QString big = makeLibrary(dir, QStringLiteral("big"), 4);
    const QString one = makeLibrary(dir, QStringLiteral("one"), 1);
    const QString project = dir.file(QStringLiteral("p"));
    CliRun r = cli(makeArgs(dir, big, dir.file(QStringLiteral("a.png")), project));
    ASSERT_EQ(r.status, 0) << text(r);
    r = cli(S{"render", project, "--out", dir.file(QStringLiteral("ok.png"))});
    ASSERT_EQ(r.status, 0) << text(r);

    // The project's library is swapped for the one-tile library. Cells made from four tiles then
    // name tiles it lacks, and the error has to give the library's count.
    QFile::remove(project + QStringLiteral("/imagelib.dat"));
    ASSERT_TRUE(QFile::copy(one + QStringLiteral("/imagelib.dat"),
                            project + QStringLiteral("/imagelib.dat")));
    r = cli(S{"render", project, "--out", dir.file(QStringLiteral("mixed.png"))});
    EXPECT_EQ(r.status, 1) << text(r);
    ASSERT_EQ(errorLines(r).size(), 1) << text(r);
    EXPECT_TRUE(errorLines(r)[0].contains(QLatin1String("the library has 1 tiles"))) << text(r);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("mixed.png"))));
}

TEST(HardenedCli, DamagedFilesAreRefused) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 2);
    const QString project = dir.file(QStringLiteral("p"));
    ASSERT_EQ(cli(makeArgs(dir, lib, dir.file(QStringLiteral("a.png")), project)).status, 0);
    const QByteArray prj = readAll(project + QStringLiteral("/Mosaic.Prj"));
    const QByteArray libBytes = readAll(lib + QStringLiteral("/imagelib.dat"));
    using vantorel::engine::TprojectCFG;
    using vantorel::imaging::TpatternCfg;
    const double inf = std::numeric_limits<double>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A valid pattern file to damage: the default one the program writes.
    const QByteArray pat = vantorel::imaging::Pattern_ToBytes(vantorel::imaging::PatternCfg_Make());
    // Each case damages one file and names the command that must refuse it. %M in args is replaced
    // by the main picture as well.
    const struct {
        const char* name;
        const char* file;   // written into the folder it belongs to
        QByteArray bytes;
        S args;             // %L library, %P project, %T pattern, %O picture
        const char* says;
    } cases[] = {
        {"library cut to 800 bytes, count 180", "lib",
         patched(libBytes.left(800), 796, std::int32_t(180)), S{"lib-info", "%L"}, "lists 180"},
        {"empty library file", "lib", QByteArray(), S{"lib-info", "%L"}, "too short"},
        {"zero cell width", "prj", patched(prj, offsetof(TprojectCFG, CellWdf), 0.0),
         S{"render", "%P", "--out", "%O"}, "cell width is 0"},
        {"infinite scale", "prj", patched(prj, offsetof(TprojectCFG, PreviewScale), inf),
         S{"render", "%P", "--out", "%O"}, "PreviewScale is inf"},
        {"NaN pattern scale", "pat", patched(pat, offsetof(TpatternCfg, CellGroup) + 8, double(nan)),
         S{"make", "--main", "%M", "--lib", "%L", "--pattern", "%T", "--out", "%O"}, "scales nan"},
        {"huge pattern scale", "pat", patched(pat, offsetof(TpatternCfg, Hscale), 1e30f),
         S{"make", "--main", "%M", "--lib", "%L", "--pattern", "%T", "--out", "%O"}, "scales"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files go back to their saved bytes before each case, so damage never carries over
        // to the next one.
        writeAll(lib + QStringLiteral("/imagelib.dat"), libBytes);
        writeAll(project + QStringLiteral("/Mosaic.Prj"), prj);
        const QString patFile = dir.file(QStringLiteral("bad.pat"));
        const QString out = dir.file(QStringLiteral("out.png"));
        QFile::remove(out);
        const QString f = QLatin1String(c.file);
        // "lib" and "prj" pick the library or project file; any other value writes the damaged
        // bytes to the separate pattern file.
        writeAll(f == QLatin1String("lib")   ? lib + QStringLiteral("/imagelib.dat")
                 : f == QLatin1String("prj") ? project + QStringLiteral("/Mosaic.Prj")
                                             : patFile,
                 c.bytes);
        S args = c.args;
        for (QString& a : args) {
            a.replace(QLatin1String("%L"), lib);
            a.replace(QLatin1String("%P"), project);
            a.replace(QLatin1String("%T"), patFile);
            a.replace(QLatin1String("%O"), out);
            a.replace(QLatin1String("%M"), mainPicture(dir));
        }
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1) << text(r);
        ASSERT_EQ(errorLines(r).size(), 1) << text(r);
        EXPECT_TRUE(errorLines(r)[0].contains(QLatin1String(c.says))) << text(r);
        // out is removed before each run, so its absence here shows the refused command wrote
        // nothing.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

// A full disk is named as such, and a failed command leaves nothing half-made behind.
TEST(HardenedCli, FullDiskIsReportedAndLeavesNothingBehind) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 2);
    const QString disk = dir.file(QStringLiteral("disk"));
    QDir().mkpath(disk);
    // With no VANTOREL_TEST_FREE_BYTES the limit is 0, so every non-empty write under disk fails,
    // the picture and the project alike.
    S env = kFullDiskAsan;
    env << QStringLiteral("VANTOREL_TEST_FULL_DISK=") + disk;
    CliRun r = cliWithEnv(makeArgs(dir, lib, disk + QStringLiteral("/out.jpg"),
                                   disk + QStringLiteral("/project")),
                          env);
    EXPECT_EQ(r.status, 1) << text(r);
    ASSERT_EQ(errorLines(r).size(), 1) << text(r);
    EXPECT_TRUE(errorLines(r)[0].contains(QLatin1String("No space left on device"))) << text(r);
    // entryList also catches empty folders, which filesUnder leaves out.
    EXPECT_EQ(filesUnder(disk), QStringList());
    EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());

    // Room for the picture but not for the project: neither is left.
    r = cliWithEnv(makeArgs(dir, lib, dir.file(QStringLiteral("out.jpg")),
                            disk + QStringLiteral("/project")),
                   env);
    // Here the picture goes outside the limited folder and succeeds, but the project inside it
    // fails; the finished picture must be removed too.
    EXPECT_EQ(r.status, 1) << text(r);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("out.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(disk + QStringLiteral("/project")));

    // Room for the new tile's files, not for the library file: the files go again.
    const QString photo = dir.file(QStringLiteral("new.png"));
    ASSERT_TRUE(solidImage(40, 30, 0x808080).save(photo));
    const QStringList before = filesUnder(lib);
    // With 1000000 bytes allowed under the library, the tile files fit and the library file does
    // not, per the comment above. The files must match the earlier listing and lib-info must still
    // open the library.
    S nearlyFull = kFullDiskAsan;
    nearlyFull << QStringLiteral("VANTOREL_TEST_FULL_DISK=") + lib
               << QStringLiteral("VANTOREL_TEST_FREE_BYTES=1000000");
    r = cliWithEnv(S{"lib-add", lib, photo}, nearlyFull);
    EXPECT_EQ(r.status, 1) << text(r);
    ASSERT_EQ(errorLines(r).size(), 1) << text(r);
    EXPECT_TRUE(errorLines(r)[0].contains(QLatin1String("No space left on device"))) << text(r);
    EXPECT_EQ(filesUnder(lib), before);
    EXPECT_EQ(cli(S{"lib-info", lib}).status, 0);
}

TEST(HardenedCli, QuietAndHelpful) {
    for (const S& args : {S{"--version"}, S{"help"}, S{"--help"}, S{"lib-info", "--help"},
                          S{"lib-add", "--help"}, S{"make", "--help"}, S{"render", "--help"},
                          S{"install-content", "--help"}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        // XDG_RUNTIME_DIR is removed after cliWithEnv sets it, so even without a runtime folder
        // stderr must stay empty.
        const CliRun r = cliWithEnv(args, {}, {QStringLiteral("XDG_RUNTIME_DIR")});
        EXPECT_EQ(r.status, 0) << text(r);
        EXPECT_FALSE(r.out.isEmpty());
        EXPECT_EQ(r.err, QString()) << text(r);
    }
    EXPECT_TRUE(cli(S{"--version"}).out.startsWith(QLatin1String("vantorel-cli ")));

    // Without a runtime folder, a failing command says one thing: its error.
    ScratchDir dir;
    // Four failures: a library that does not exist, an unknown command, no arguments, and render
    // on the scratch folder, which holds no project. Each must print exactly one stderr line, and
    // that line starts with "error: ".
    for (const S& args : {S{"lib-info", dir.file(QStringLiteral("none"))}, S{"frobnicate"}, S{},
                          S{"render", dir.path(), "--out", dir.file(QStringLiteral("x.png"))}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = cliWithEnv(args, {}, {QStringLiteral("XDG_RUNTIME_DIR")});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(lines(r.err).size(), 1) << text(r);
        EXPECT_EQ(errorLines(r).size(), 1) << text(r);
    }
}

// A save killed at any moment leaves a folder that opens as before, opens as after, or is
// refused; never one drawn from the files of two different saves.
TEST(HardenedCli, FoldersStayConsistentWhenSavesAreKilled) {
    ScratchDir dir;
    const QString oldLib = makeLibrary(dir, QStringLiteral("old"), 4);
    const QString newLib = makeLibrary(dir, QStringLiteral("new"), 3);
    const QString project = dir.file(QStringLiteral("p"));
    const QString reference = dir.file(QStringLiteral("reference"));
    // The reference project, saved with the four-tile library, gives the "before" bytes of both
    // files.
    ASSERT_EQ(cli(makeArgs(dir, oldLib, dir.file(QStringLiteral("o.png")), reference)).status, 0);
    const QByteArray oldPrj = readAll(reference + QStringLiteral("/Mosaic.Prj"));
    const QByteArray oldDat = readAll(reference + QStringLiteral("/imagelib.dat"));

    // The re-save the kills interrupt: the same folder, another library. Timed once whole.
    const auto restore = [&] {
        QDir(project).removeRecursively();
        for (const QString& f : filesUnder(reference)) {
            // Each reference file is copied to the same relative path under the project, since mid
            // drops the reference prefix.
            const QString to = project + f.mid(reference.size());
            QDir().mkpath(QFileInfo(to).path());
            QFile::copy(f, to);
        }
    };
    const S resave = makeArgs(dir, newLib, dir.file(QStringLiteral("n.png")), project);
    restore();
    QElapsedTimer timer;
    timer.start();
    // One uninterrupted re-save is timed; it gives the "after" bytes and the spans that the kill
    // delays are drawn from.
    const CliRun timed = cli(resave);
    ASSERT_EQ(timed.status, 0) << text(timed);
    const qint64 whole = timer.elapsed();
    // The run prints how long its save took ("save  N ms"); the kills aim at that part.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("save +(\\d+) ms")).match(timed.out);
    ASSERT_TRUE(m.hasMatch()) << text(timed);
    const qint64 save = m.captured(1).toLongLong();
    const QByteArray newPrj = readAll(project + QStringLiteral("/Mosaic.Prj"));
    const QByteArray newDat = readAll(project + QStringLiteral("/imagelib.dat"));
    // The two project files must differ, or "as before" and "as after" could not be told apart.
    ASSERT_NE(oldPrj, newPrj);

    // The fixed seed makes the kill delays the same on every run of the test.
    std::mt19937 random(20261212);
    int refused = 0, asBefore = 0, asAfter = 0;
    constexpr int kKills = 8;
    for (int k = 0; k < kKills; ++k) {
        restore();
        // Delays fall between 80% of the time before the save and 105% of the whole run. With
        // whole 1000 ms and save 200 ms, that is 640 to 1050 ms, so kills land before, during and
        // after the save.
        const int delay = int(std::uniform_real_distribution<double>(
            double(whole - save) * 0.8, double(whole) * 1.05)(random));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is started directly, not through cli, so it can be killed at the chosen
        // moment.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral(VANTOREL_CLI_PATH), resave);
        ASSERT_TRUE(child.waitForStarted());
        // If the run ends first, waitForFinished returns early and the kill finds nothing running.
        child.waitForFinished(delay);
        child.kill(); // SIGKILL
        child.waitForFinished();

        const QString out = dir.file(QStringLiteral("r.png"));
        QFile::remove(out);
        const CliRun r = cli(S{"render", project, "--out", out});
        const QByteArray prj = readAll(project + QStringLiteral("/Mosaic.Prj"));
        const QByteArray dat = readAll(project + QStringLiteral("/imagelib.dat"));
        SCOPED_TRACE("kill after " + std::to_string(delay) + " ms");
        // A folder that renders must hold both old files or both new ones. A refused folder must
        // give exit 1 with a single error line.
        if (r.status == 0) {
            const bool before = prj == oldPrj && dat == oldDat;
            const bool after = prj == newPrj && dat == newDat;
            EXPECT_TRUE(before || after) << "a mixed folder was drawn";
            asBefore += before;
            asAfter += after;
        } else {
            EXPECT_EQ(r.status, 1) << text(r);
            EXPECT_EQ(errorLines(r).size(), 1) << text(r);
            ++refused;
        }
        // The next save clears what the killed one left and keeps only its own tiles.
        const CliRun again = cli(resave);
        // Each round ends with a full re-save, which must leave no debris, and ready/ must hold
        // exactly the tiles its list names.
        ASSERT_EQ(again.status, 0) << text(again);
        EXPECT_EQ(debrisIn(project), QStringList());
        QStringList listed = listedTiles(project);
        listed.sort();
        EXPECT_EQ(sortedFiles(project + QStringLiteral("/ready")), listed);
    }
    // The counts only record how the kills landed; no assertion depends on them.
    RecordProperty("refused", refused);
    RecordProperty("old", asBefore);
    RecordProperty("new", asAfter);

    // lib-add saves its library once: a kill leaves the old list or the new one, and every
    // listed tile has its file.
    const QString photos = dir.file(QStringLiteral("more"));
    QDir().mkpath(photos);
    // Six photos, so a full lib-add takes the three-tile library to nine.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(gradientImage(300 + i, 200).save(photos + QStringLiteral("/m%1.png").arg(i)));
    const QByteArray libBefore = readAll(newLib + QStringLiteral("/imagelib.dat"));
    for (int k = 0; k < 4; ++k) {
        // Only imagelib.dat goes back to three tiles. The tile files from the last round stay on
        // disk, so each lib-add starts with files its list does not name.
        writeAll(newLib + QStringLiteral("/imagelib.dat"), libBefore);
        QProcess child;
        child.start(QStringLiteral(VANTOREL_CLI_PATH), S{"lib-add", newLib, photos});
        ASSERT_TRUE(child.waitForStarted());
        // Kills land between 50 and 900 ms after the start.
        child.waitForFinished(std::uniform_int_distribution<int>(50, 900)(random));
        child.kill();
        child.waitForFinished();
        const CliRun info = cli(S{"lib-info", newLib});
        ASSERT_EQ(info.status, 0) << text(info);
        const QStringList listed = lines(info.out).filter(QRegularExpression(QStringLiteral("^\\d+ ")));
        // A kill leaves either the old list of three or the full list of nine, never a count in
        // between.
        EXPECT_TRUE(listed.size() == 3 || listed.size() == 9) << text(info);
        // section(' ', 1, 1) takes only the second field of each line as the file name.
        for (const QString& l : listed)
            EXPECT_TRUE(QFileInfo::exists(newLib + QStringLiteral("/ready/") + l.section(QLatin1Char(' '), 1, 1)))
                << l.toStdString();
        // The next lib-add removes the tiles the killed one copied but never listed.
        const CliRun again = cli(S{"lib-add", newLib, photos});
        EXPECT_EQ(again.status, 0) << text(again);
        QStringList names = listedTiles(newLib);
        names.sort();
        // After the second lib-add, the list, ready/ and source/ must all hold the same nine
        // names.
        EXPECT_EQ(names.size(), 9);
        EXPECT_EQ(sortedFiles(newLib + QStringLiteral("/ready")), names);
        EXPECT_EQ(sortedFiles(newLib + QStringLiteral("/source")), names);
    }
}

// make --project writes only into a new or empty folder or over another project; a save
// leaves ready/ holding exactly the tiles its imagelib.dat names.
TEST(HardenedCli, ProjectsGoOnlyWhereAProjectBelongs) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 4);
    const QString other = makeLibrary(dir, QStringLiteral("other"), 2);
    const QString photos = dir.file(QStringLiteral("lib-photos"));
    const QStringList photosBefore = sortedFiles(photos);
    const QByteArray otherDat = readAll(other + QStringLiteral("/imagelib.dat"));
    // The photo folder is neither empty nor a project, and other is a library. Both must be
    // refused with an error pointing at --force, and no picture may be written.
    for (const QString& target : {photos, other}) {
        SCOPED_TRACE(target.toStdString());
        const CliRun r = cli(makeArgs(dir, lib, dir.file(QStringLiteral("o.png")), target));
        EXPECT_EQ(r.status, 1) << text(r);
        ASSERT_EQ(errorLines(r).size(), 1) << text(r);
        EXPECT_TRUE(errorLines(r)[0].contains(QStringLiteral("--force"))) << text(r);
        EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("o.png"))));
    }
    // The refusals must leave the photo folder's files, its lack of ready/, and the other
    // library's file as they were.
    EXPECT_EQ(sortedFiles(photos), photosBefore);
    EXPECT_FALSE(QFileInfo::exists(photos + QStringLiteral("/ready")));
    EXPECT_EQ(readAll(other + QStringLiteral("/imagelib.dat")), otherDat);

    // Asked for, it writes there all the same.
    S forced = makeArgs(dir, lib, dir.file(QStringLiteral("o.png")), photos);
    // With --force the same save into the photo folder succeeds.
    forced << QStringLiteral("--force");
    EXPECT_EQ(cli(forced).status, 0);

    // Saved over another project: the earlier library's tiles leave ready/.
    const QString project = dir.file(QStringLiteral("project"));
    ASSERT_EQ(cli(makeArgs(dir, lib, dir.file(QStringLiteral("a.png")), project)).status, 0);
    EXPECT_EQ(sortedFiles(project + QStringLiteral("/ready")).size(), 4);
    // Re-saved with the two-tile library, ready/ must shrink from four files to the two tiles the
    // new list names.
    ASSERT_EQ(cli(makeArgs(dir, other, dir.file(QStringLiteral("b.png")), project)).status, 0);
    QStringList listed = listedTiles(project);
    listed.sort();
    EXPECT_EQ(sortedFiles(project + QStringLiteral("/ready")), listed);
    EXPECT_EQ(listed.size(), 2);
}

// No output path may be one of the command's inputs; each is refused before any work and
// the input keeps its bytes.
TEST(HardenedCli, OutputsNeverReplaceInputs) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 3);
    const QString project = dir.file(QStringLiteral("project"));
    ASSERT_EQ(cli(makeArgs(dir, lib, dir.file(QStringLiteral("o.png")), project)).status, 0);
    const QString photo = mainPicture(dir);
    // The first tile lib-info lists, as a file under ready/.
    const QString tile = lib + QStringLiteral("/ready/") + listedTiles(lib).first();
    // A symbolic link to the main picture, so the output check must follow links to find the
    // input.
    QFile::link(photo, dir.file(QStringLiteral("link.png")));
    struct Case {
        const char* name;
        S args;
        QString victim;
    };
    // Each case gives an output path that is also an input, and names the file that must keep its
    // bytes.
    const Case cases[] = {
        {"make over its main picture", makeArgs(dir, lib, photo, {}), photo},
        {"make over its main picture through a link",
         makeArgs(dir, lib, dir.file(QStringLiteral("link.png")), {}), photo},
        {"make over a tile of its library", makeArgs(dir, lib, tile, {}), tile},
        {"make over the library's preview",
         makeArgs(dir, lib, lib + QStringLiteral("/preview.jpg"), {}),
         lib + QStringLiteral("/preview.jpg")},
        {"make over the main image of its project",
         makeArgs(dir, lib, project + QStringLiteral("/mainimage.jpg"), project),
         project + QStringLiteral("/mainimage.jpg")},
        {"render over the project's main image",
         S{"render", project, "--out", project + QStringLiteral("/mainimage.jpg")},
         project + QStringLiteral("/mainimage.jpg")},
        {"robot code over the project file",
         S{"robot", project, "--page", "0,0", "--out", project + QStringLiteral("/Mosaic.Prj")},
         project + QStringLiteral("/Mosaic.Prj")},
        {"pen over a tile of the project",
         S{"pen", project, "--tile", "0", "--cells", "0,0", "--out",
           project + QStringLiteral("/ready/") + listedTiles(project).first()},
         project + QStringLiteral("/ready/") + listedTiles(project).first()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = readAll(c.victim);
        const QByteArray prj = readAll(project + QStringLiteral("/Mosaic.Prj"));
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, 1) << text(r);
        EXPECT_EQ(errorLines(r).size(), 1) << text(r);
        // "search" on stdout would show the work had started before the refusal.
        EXPECT_FALSE(r.out.contains(QStringLiteral("search"))) << "refused only after the work";
        EXPECT_EQ(readAll(c.victim), before);
        // The project file must also be unchanged, whichever file a case aims at.
        EXPECT_EQ(readAll(project + QStringLiteral("/Mosaic.Prj")), prj);
    }
}

// A photo whose name the library file cannot store is added under a readable name no other
// tile has, and said so; adding the same photos again skips them, saying so.
TEST(HardenedCli, PhotosWithNamesTheLibraryCannotStoreAreKept) {
    ScratchDir dir;
    const QString lib = dir.file(QStringLiteral("lib"));
    const QString photos = dir.file(QStringLiteral("photos"));
    QDir().mkpath(photos);
    const QStringList names = {QStringLiteral("猫.png"),   QStringLiteral("犬.png"),
                               QStringLiteral("貓.png"),   QStringLiteral("Ελλάδα.png"),
                               QStringLiteral("café.png"), QStringLiteral("🙂.png")};
    // The colour goes up by 0x203010 before each save, so the six photos all differ.
    unsigned colour = 0x102030;
    for (const QString& n : names)
        ASSERT_TRUE(solidImage(40, 30, colour += 0x203010).save(photos + QLatin1Char('/') + n));
    ASSERT_EQ(cli(S{"lib-create", lib, "--name", "L", "--tile", "16x12"}).status, 0);
    const CliRun r = cli(S{"lib-add", lib, photos});
    ASSERT_EQ(r.status, 0) << text(r);
    QStringList listed = listedTiles(lib);
    EXPECT_EQ(listed.size(), names.size()) << text(r);
    listed.sort();
    // Expected stored names: every name maps to a distinct readable name, and two that read alike
    // are told apart by "~2".
    QStringList expected = {QStringLiteral("Ellada.png"), QStringLiteral("café.png"),
                            QStringLiteral("mao.png"),    QStringLiteral("mao~2.png"),
                            QStringLiteral("photo.png"),  QStringLiteral("quan.png")};
    expected.sort();
    EXPECT_EQ(listed, expected) << text(r);
    // A renamed photo must be reported on stderr with its old and new names.
    EXPECT_TRUE(r.err.contains(QStringLiteral("renamed 猫.png to mao.png"))) << text(r);
    for (const QString& n : listed) {
        EXPECT_TRUE(QFileInfo::exists(lib + QStringLiteral("/ready/") + n)) << n.toStdString();
        EXPECT_TRUE(QFileInfo::exists(lib + QStringLiteral("/source/") + n)) << n.toStdString();
    }

    // Adding the same folder again must leave six tiles. Each photo is reported as skipped, one of
    // them under its stored name mao~2.png.
    const CliRun again = cli(S{"lib-add", lib, photos});
    EXPECT_EQ(again.status, 0) << text(again);
    EXPECT_EQ(listedTiles(lib).size(), names.size());
    EXPECT_EQ(again.err.count(QStringLiteral("skipped ")), names.size()) << text(again);
    EXPECT_TRUE(again.err.contains(QStringLiteral("already in the library as mao~2.png")))
        << text(again);
}

// Ctrl-C or SIGTERM during a save or a lib-add stops it at its next step: the files being
// written are finished or rolled back and no temporary file is left.
TEST(HardenedCli, StopSignalsLeaveNoDebris) {
    ScratchDir dir;
    const QString oldLib = makeLibrary(dir, QStringLiteral("old"), 4);
    const QString newLib = makeLibrary(dir, QStringLiteral("new"), 3);
    const QString project = dir.file(QStringLiteral("p"));
    ASSERT_EQ(cli(makeArgs(dir, oldLib, dir.file(QStringLiteral("o.png")), project)).status, 0);
    const S resave = makeArgs(dir, newLib, dir.file(QStringLiteral("n.png")), project);
    std::mt19937 random(13);
    for (int k = 0; k < 6; ++k) {
        const QByteArray before = readAll(project + QStringLiteral("/Mosaic.Prj"));
        QProcess child;
        // The stop is sent once the program runs its command (its first line of progress),
        // not while it is still being loaded, when no handler can be there yet.
        child.setReadChannel(QProcess::StandardError);
        // Progress goes to stderr, so waitForReadyRead waits for the program's first line of
        // progress.
        child.start(QStringLiteral(VANTOREL_CLI_PATH), resave);
        ASSERT_TRUE(child.waitForStarted());
        child.waitForReadyRead(20000);
        // After that first line, the signal comes 0 to 300 ms later, if the child is still
        // running.
        child.waitForFinished(std::uniform_int_distribution<int>(0, 300)(random));
        // A finished child has no pid, and kill(0, ...) would signal this test too.
        if (child.state() == QProcess::Running && child.processId() > 0)
            ::kill(pid_t(child.processId()), k % 2 ? SIGTERM : SIGINT);
        child.waitForFinished();
        SCOPED_TRACE("run " + std::to_string(k));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        // The child must exit normally: 0 when it finished, 130 when a signal stopped it.
        EXPECT_TRUE(child.exitCode() == 0 || child.exitCode() == 130) << child.exitCode();
        EXPECT_EQ(debrisIn(project), QStringList());
        EXPECT_EQ(cli(S{"render", project, "--out", dir.file(QStringLiteral("r.png"))}).status, 0);
        // before is read at the start of each round, since a finished round changes the project. A
        // stopped save must leave Mosaic.Prj byte for byte as before.
        if (child.exitCode() == 130) {
            EXPECT_EQ(readAll(project + QStringLiteral("/Mosaic.Prj")), before);
        }
    }

    const QString photos = dir.file(QStringLiteral("more"));
    QDir().mkpath(photos);
    // Forty photos of at least 600x400, so lib-add runs long enough for the signal to reach it
    // mid-work.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(gradientImage(600 + i, 400).save(photos + QStringLiteral("/m%1.png").arg(i)));
    for (int k = 0; k < 3; ++k) {
        QProcess child;
        child.setReadChannel(QProcess::StandardError);
        child.start(QStringLiteral(VANTOREL_CLI_PATH), S{"lib-add", newLib, photos});
        ASSERT_TRUE(child.waitForStarted());
        child.waitForReadyRead(20000);
        child.waitForFinished(std::uniform_int_distribution<int>(0, 500)(random));
        if (child.state() == QProcess::Running && child.processId() > 0)
            ::kill(pid_t(child.processId()), SIGINT);
        child.waitForFinished();
        QStringList listed = listedTiles(newLib);
        listed.sort();
        // No exit code is checked here; ready/ and source/ must hold exactly the listed tiles.
        EXPECT_EQ(sortedFiles(newLib + QStringLiteral("/ready")), listed);
        EXPECT_EQ(sortedFiles(newLib + QStringLiteral("/source")), listed);
    }
}

// Cells the repeat limit leaves empty are reported, counted and, when asked, drawn in their
// own colour.
TEST(HardenedCli, EmptyCellsAreReportedAndCanBeFilled) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 3);
    // The share of pixels whose red, green and blue are all zero; alpha is ignored.
    const auto blackShare = [](const QImage& image) {
        int black = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                black += (image.pixel(x, y) & 0xFFFFFF) == 0;
        return double(black) / (image.width() * image.height());
    };
    double share[2] = {};
    for (int original = 0; original < 2; ++original) {
        const QString out = dir.file(QStringLiteral("e%1.png").arg(original));
        S args = makeArgs(dir, lib, out, {});
        // No gap, black grout, and at most two uses per tile. Three tiles then fill 6 of the 30
        // cells and leave 24.
        args << "--gap"
             << "0x0"
             << "--repeat-max"
             << "2"
             << "--grout"
             << "000000"
             << "--empty-cells" << (original ? "original" : "transparent");
        const CliRun r = cli(args);
        ASSERT_EQ(r.status, 0) << text(r);
        // The warning must appear exactly once, and the summary on stdout must give the same
        // counts.
        EXPECT_EQ(lines(r.err)
                      .filter(QStringLiteral("warning: 24 of 30 cells were left without a tile"))
                      .size(),
                  1)
            << text(r);
        EXPECT_TRUE(r.out.contains(QStringLiteral("cells 6 of 30 filled (24 without a tile)")))
            << text(r);
        share[original] = blackShare(QImage(out));
    }
    // Transparent empty cells make 24 of 30 cells, 80%, count as black, so the share is over 0.7.
    // Cells drawn in their own colour keep it under 0.1.
    EXPECT_GT(share[0], 0.7);
    EXPECT_LT(share[1], 0.1);
}

// Sizes and output folders are checked before the work, with one error line each.
TEST(HardenedCli, ImpossibleRequestsFailBeforeTheWork) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 3);
    const QString project = dir.file(QStringLiteral("project"));
    ASSERT_EQ(cli(makeArgs(dir, lib, dir.file(QStringLiteral("o.png")), project)).status, 0);
    // A tile size too small to draw, outputs in folders that do not exist, and a csv path under
    // o.png, which is a file made above.
    const S cases[] = {
        S{"make", "--main", mainPicture(dir), "--lib", lib, "--tile-size", "0.1x0.1", "--tiles",
          "5x5", "--gap", "0x0", "--out", dir.file(QStringLiteral("tiny.png"))},
        makeArgs(dir, lib, dir.file(QStringLiteral("missing/o.png")), {}),
        S{"render", project, "--out", dir.file(QStringLiteral("missing/r.png"))},
        S{"stats", project, "--xlsx", dir.file(QStringLiteral("missing/s.xlsx"))},
        S{"stats", project, "--csv", dir.file(QStringLiteral("o.png/s.csv"))},
    };
    for (const S& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 1) << text(r);
        EXPECT_EQ(lines(r.err).size(), 1) << text(r);
        EXPECT_EQ(errorLines(r).size(), 1) << text(r);
        // "render" on stdout would show the work had begun before the check.
        EXPECT_FALSE(r.out.contains(QStringLiteral("render"))) << text(r);
    }
}

// pen and its twins write the use counts with the cells, as one save.
TEST(HardenedCli, HandCorrectionsKeepUseCountsWithTheCells) {
    ScratchDir dir;
    const QString lib = makeLibrary(dir, QStringLiteral("lib"), 3);
    const QString project = dir.file(QStringLiteral("project"));
    ASSERT_EQ(cli(makeArgs(dir, lib, dir.file(QStringLiteral("o.png")), project)).status, 0);
    const QByteArray datBefore = readAll(project + QStringLiteral("/imagelib.dat"));
    // Puts tile 2 on six cells given as a semicolon-separated list.
    const CliRun r = cli(S{"pen", project, "--tile", "2", "--cells", "0,0;1,0;2,0;3,0;4,0;5,0"});
    ASSERT_EQ(r.status, 0) << text(r);
    const QByteArray dat = readAll(project + QStringLiteral("/imagelib.dat"));
    // The use counts live in imagelib.dat, so the pen save must change it.
    EXPECT_NE(dat, datBefore);
    // The counts the file holds are the cells' counts.
    const CliRun stats = cli(S{"stats", project});
    ASSERT_EQ(stats.status, 0) << text(stats);
    // The library file is reopened directly, and each ID's stored use count must equal the Count
    // that stats reports for it.
    auto reopened = vantorel::tilelib::TTilelib::create();
    reopened->LoadTilelib(project + QStringLiteral("/imagelib.dat"));
    for (const QString& l : lines(stats.out)) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("ID:\\s+(\\d+)\\s+Count:\\s+(\\d+)")).match(l);
        if (!m.hasMatch()) continue;
        const int id = m.captured(1).toInt();
        EXPECT_EQ(reopened->items[id].usecount, m.captured(2).toInt()) << l.toStdString();
    }
}

// lib-add --recursive takes a collection of folders in one go.
TEST(HardenedCli, LibAddTakesFoldersOfFolders) {
    ScratchDir dir;
    const QString lib = dir.file(QStringLiteral("lib"));
    const QString photos = dir.file(QStringLiteral("photos"));
    unsigned colour = 0x204060;
    // One photo at the top, one in 2023, one in 2023/june and one in the hidden .cache folder.
    for (const char* f : {"top.png", "2023/a.png", "2023/june/b.png", ".cache/c.png"}) {
        const QString path = photos + QLatin1Char('/') + QLatin1String(f);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(solidImage(30, 20, colour += 0x102030).save(path));
    }
    ASSERT_EQ(cli(S{"lib-create", lib, "--name", "L", "--tile", "16x12"}).status, 0);
    const CliRun flat = cli(S{"lib-add", lib, photos});
    ASSERT_EQ(flat.status, 0) << text(flat);
    // Without --recursive, only the top-level photo is taken.
    EXPECT_EQ(listedTiles(lib), QStringList{QStringLiteral("top.png")});
    const CliRun deep = cli(S{"lib-add", "--recursive", lib, photos});
    ASSERT_EQ(deep.status, 0) << text(deep);
    // With --recursive, a.png and b.png follow top.png, which is not added twice. The photo in
    // .cache is not taken.
    EXPECT_EQ(listedTiles(lib), (QStringList{QStringLiteral("top.png"), QStringLiteral("a.png"),
                                             QStringLiteral("b.png")}));
    // A folder with photos only in sub-folders is no error with --recursive.
    const CliRun nested = cli(S{"lib-add", "--recursive", lib, photos + QStringLiteral("/2023")});
    // The nested folder's photos are already listed, and the command must still succeed.
    EXPECT_EQ(nested.status, 0) << text(nested);
}
