// vantorel-cli lib-create, lib-add and lib-info, run as a user would run them.
#include "cli_runner.h"
#include "test_support.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <gtest/gtest.h>

using vantorel::test::gradientImage;
using vantorel::test::ScratchDir;
using vantorel::test::solidImage;

using vantorel::test::cli;
using vantorel::test::CliRun;
using vantorel::test::errorLines;
using vantorel::test::lines;

// One library is taken through creation, adding a mix of good, foreign and broken files, listing,
// and adding the same photos again.
TEST(LibCli, CreateAddAndInfo) {
    ScratchDir dir;
    const QString lib = dir.file(QStringLiteral("libs/Colours"));
    CliRun r = cli({QStringLiteral("lib-create"), lib, QStringLiteral("--name"),
                    QStringLiteral("Colours"), QStringLiteral("--tile"), QStringLiteral("40x30"),
                    QStringLiteral("--dpi"), QStringLiteral("100")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // A new library has source and ready subfolders, an index file of the fixed library size, and
    // a 512 by 512 preview.
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("/source")).isDir());
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("/ready")).isDir());
    EXPECT_EQ(QFileInfo(lib + QStringLiteral("/imagelib.dat")).size(),
              qint64(vantorel::tilelib::kTileLibFileSize));
    EXPECT_EQ(QImage(lib + QStringLiteral("/preview.jpg")).size(), QSize(512, 512));

    // A folder of photos (sorted, letter case of the suffix ignored, other files left out),
    // one photo given directly, one broken photo.
    const QString photos = dir.file(QStringLiteral("photos"));
    QDir().mkpath(photos);
    // The upper-case suffix checks that suffixes are matched regardless of case. Although b is
    // written first, it is listed after a because names are sorted.
    ASSERT_TRUE(solidImage(80, 60, 0x0000FF).save(photos + QStringLiteral("/b.PNG"), "png"));
    ASSERT_TRUE(solidImage(60, 80, 0xFF0000).save(photos + QStringLiteral("/a.jpg")));
    ASSERT_TRUE(gradientImage(50, 50).save(photos + QStringLiteral("/c.bmp")));
    QFile notes(photos + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // The suffix makes it count as a photo, but its bytes are text, so loading it fails.
    QFile broken(photos + QStringLiteral("/d.jpeg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    const QString single = dir.file(QStringLiteral("green.tif"));
    ASSERT_TRUE(solidImage(40, 30, 0x00FF00).save(single));

    // Arguments are handled in order: the folder's a, b, c and d, then green.tif, numbered [1/5]
    // to [5/5]. notes.txt is not counted.
    r = cli({QStringLiteral("lib-add"), lib, photos, single});
    // The status is nonzero because of d.jpeg alone; the other four photos are still added.
    EXPECT_NE(r.status, 0); // the broken photo
    const QStringList errors = errorLines(r);
    ASSERT_EQ(errors.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(errors[0].contains(QLatin1String("d.jpeg"))) << errors[0].toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String("[1/5] a.jpg")));
    EXPECT_TRUE(r.err.contains(QLatin1String("[5/5] green.tif")));
    // The failed photo leaves no copy in source, while each added photo gets a prepared copy in
    // ready.
    EXPECT_FALSE(QFileInfo::exists(lib + QStringLiteral("/source/d.jpeg")));
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("/ready/green.tif")).isFile());
    // After adding, the preview no longer has the size it had when the library was empty.
    EXPECT_NE(QImage(lib + QStringLiteral("/preview.jpg")).size(), QSize(512, 512));

    r = cli({QStringLiteral("lib-info"), lib});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList out = lines(r.out);
    EXPECT_TRUE(out.contains(QStringLiteral("name: Colours")));
    EXPECT_TRUE(out.contains(QStringLiteral("tile size: 40 x 30 px")));
    // Four tiles, because the broken photo is not counted.
    EXPECT_TRUE(out.contains(QStringLiteral("count: 4")));
    ASSERT_GE(out.size(), 4);
    // The last four lines are the tiles in index order, each as index, file name and three colour
    // components. Solid pictures saved without loss give exact values, such as 0 0 255 for the
    // blue b.PNG.
    const QStringList tiles = out.mid(out.size() - 4);
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_TRUE(tiles[0].startsWith(QLatin1String("0 a.jpg "))) << tiles[0].toStdString();
    EXPECT_EQ(tiles[1].toStdString(), "1 b.PNG 0 0 255");
    EXPECT_TRUE(tiles[2].startsWith(QLatin1String("2 c.bmp ")));
    EXPECT_EQ(tiles[3].toStdString(), "3 green.tif 0 255 0");
    // a.jpg went through JPEG, so its red is only checked to be close: the first component at
    // least 240 and the second at most 15.
    const QStringList red = tiles[0].split(QLatin1Char(' '));
    ASSERT_EQ(red.size(), 5);
    EXPECT_GE(red[2].toInt(), 240);
    EXPECT_LE(red[3].toInt(), 15);

    // Adding the same photos again skips every one and changes nothing.
    const QByteArray before = vantorel::test::readAll(lib + QStringLiteral("/imagelib.dat"));
    // The index file is read raw so that a second add can be compared byte for byte.
    ASSERT_FALSE(before.isEmpty());
    r = cli({QStringLiteral("lib-add"), lib, single, photos + QStringLiteral("/a.jpg")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // Each of the two photos is reported once as already present; the status is 0 and the index
    // stays byte-identical.
    EXPECT_EQ(r.err.count(QLatin1String("already in the library")), 2);
    EXPECT_EQ(vantorel::test::readAll(lib + QStringLiteral("/imagelib.dat")), before);
}

TEST(LibCli, CreateRefusesBadRequests) {
    ScratchDir dir;
    // The folder "full" has one entry, so it is not empty.
    QDir().mkpath(dir.file(QStringLiteral("full/x")));
    struct Case {
        const char* what;
        QStringList args;
        QString message;
    };
    // Each request must fail with exactly this text on standard error, once trimmed. The
    // zero-width case names the accepted range of 1 to 800.
    const Case cases[] = {
        {"non-empty folder",
         {QStringLiteral("lib-create"), dir.file(QStringLiteral("full")), QStringLiteral("--name"),
          QStringLiteral("L")},
         QStringLiteral("error: the folder \"%1\" is not empty; give a new or empty folder")
             .arg(dir.file(QStringLiteral("full")))},
        {"no name",
         {QStringLiteral("lib-create"), dir.file(QStringLiteral("new"))},
         QStringLiteral("error: the library needs a name: give --name NAME")},
        {"zero width",
         {QStringLiteral("lib-create"), dir.file(QStringLiteral("new")), QStringLiteral("--name"),
          QStringLiteral("L"), QStringLiteral("--tile"), QStringLiteral("0x40")},
         QStringLiteral("error: --tile: width and height must be whole numbers from 1 to 800")},
        {"malformed tile",
         {QStringLiteral("lib-create"), dir.file(QStringLiteral("new")), QStringLiteral("--name"),
          QStringLiteral("L"), QStringLiteral("--tile"), QStringLiteral("40")},
         QStringLiteral("error: --tile expects WxH, got \"40\"")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun r = cli(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.trimmed().toStdString(), c.message.toStdString());
    }
    // Refused requests change nothing on disk: "full" still holds only x, and "new" is never
    // created.
    EXPECT_EQ(
        QDir(dir.file(QStringLiteral("full"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("x")});
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("new"))));
}

// A folder without photos is an error that names it (the other paths are still added); a
// library of one tile says so in the singular.
TEST(LibCli, FolderWithoutPhotosIsAnError) {
    ScratchDir dir;
    const QString lib = dir.file(QStringLiteral("lib"));
    ASSERT_EQ(cli({QStringLiteral("lib-create"), lib, QStringLiteral("--name"),
                   QStringLiteral("One"), QStringLiteral("--tile"), QStringLiteral("20x20")})
                  .status,
              0);
    // The folder name contains a space, and the error must quote it whole.
    const QString noPhotos = dir.file(QStringLiteral("holiday notes"));
    QDir().mkpath(noPhotos);
    QFile notes(noPhotos + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    const QString photo = dir.file(QStringLiteral("red.png"));
    ASSERT_TRUE(solidImage(30, 30, 0xFF0000).save(photo));

    // The empty folder gives status 1 with an error naming it, yet red.png after it is still
    // added.
    const CliRun r = cli({QStringLiteral("lib-add"), lib, noPhotos, photo});
    EXPECT_EQ(r.status, 1);
    const QStringList errors = errorLines(r);
    ASSERT_EQ(errors.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("\"%1\" holds no photos").arg(noPhotos)))
        << errors[0].toStdString();
    // The summary on the last line uses the singular "tile" for a count of 1.
    EXPECT_TRUE(lines(r.out).last().endsWith(QLatin1String("the library holds 1 tile")))
        << r.out.toStdString();
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("/ready/red.png")).isFile());

    // With the empty folder as the only path, the run still reports one error with status 1.
    const CliRun alone = cli({QStringLiteral("lib-add"), lib, noPhotos});
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(errorLines(alone).size(), 1) << alone.err.toStdString();
}

TEST(LibCli, ReportsFoldersThatAreNoUsableLibrary) {
    ScratchDir dir;
    QDir().mkpath(dir.file(QStringLiteral("plain")));
    QDir().mkpath(dir.file(QStringLiteral("damaged")));
    QFile damaged(dir.file(QStringLiteral("damaged/imagelib.dat")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Zero bytes followed by a large trailing value make an index file that must be reported as
    // damaged rather than read.
    QByteArray bytes(796, '\0');
    bytes += QByteArray("\xFF\xFF\xFF\x7F", 4); // a count far beyond the slots
    damaged.write(bytes);
    damaged.close();
    struct Case {
        const char* folder;
        const char* needle;
    };
    // Each folder is checked with both commands. "missing" does not exist, "plain" exists without
    // an index, and "damaged" holds the bad index.
    for (const Case& c : {Case{"missing", "does not exist"}, Case{"plain", "not a tile library"},
                          Case{"damaged", "damaged"}}) {
        for (const char* command : {"lib-info", "lib-add"}) {
            SCOPED_TRACE(testing::Message() << command << " " << c.folder);
            QStringList args{QLatin1String(command), dir.file(QLatin1String(c.folder))};
            // lib-add also needs a path to add; the scratch folder is given so that the failure
            // comes from the library check.
            if (QLatin1String(command) == QLatin1String("lib-add")) args << dir.path();
            const CliRun r = cli(args);
            EXPECT_NE(r.status, 0);
            const QStringList err = lines(r.err);
            // Exactly one line on standard error, starting with "error: ", and nothing on standard
            // output.
            ASSERT_EQ(err.size(), 1) << r.err.toStdString();
            EXPECT_TRUE(err[0].startsWith(QLatin1String("error: ")));
            EXPECT_TRUE(err[0].contains(QLatin1String(c.needle))) << err[0].toStdString();
            EXPECT_TRUE(r.out.isEmpty());
        }
    }
}

namespace {

// A picture with structure (four discs on a gradient), distinct for each seed.
QImage discs(int seed) {
    // The seed shifts hue, centre and size in different modular steps. For seed 1, the first disc
    // has hue 97, centre (53, 31) and radii 30 and 32.
    QImage img = gradientImage(240, 180);
    QPainter p(&img);
    p.setPen(Qt::NoPen);
    // Each of the four discs adds its own offsets to hue, position and size, so the discs within
    // one picture differ as well.
    for (int k = 0; k < 4; ++k) {
        p.setBrush(QColor::fromHsv((seed * 97 + k * 60) % 360, 200, 100 + 40 * k));
        p.drawEllipse(QPoint((seed * 53 + k * 71) % 240, (seed * 31 + k * 47) % 180), 30 + 9 * k,
                      25 + 7 * ((seed + k) % 3));
    }
    return img;
}

} // namespace

TEST(LibCli, PhoneFormatsInNestedFoldersWithDuplicates) {
    ScratchDir dir;
    const QString photos = dir.file(QStringLiteral("photos"));
    // The photos sit in nested folders, so b, c and d are only found with --recursive.
    QDir().mkpath(photos + QStringLiteral("/2024/trip"));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        // An empty encoding is a fatal failure inside the lambda, which then returns without
        // writing the file.
        ASSERT_FALSE(bytes.isEmpty()) << name.toStdString();
        vantorel::test::writeAll(photos + QLatin1Char('/') + name, bytes);
    };
    write(QStringLiteral("a.heic"), vantorel::test::encodeHeif(discs(1), false));
    write(QStringLiteral("2024/b.avif"), vantorel::test::encodeHeif(discs(2), true));
    ASSERT_TRUE(discs(3).save(photos + QStringLiteral("/2024/c.webp"), "webp", 90));
    ASSERT_TRUE(discs(4).save(photos + QStringLiteral("/2024/trip/d.jpg"), "jpg", 90));
    // The same photo twice more: copied, and exported smaller from the HEIC one.
    ASSERT_TRUE(QFile::copy(photos + QStringLiteral("/2024/trip/d.jpg"),
                            photos + QStringLiteral("/2024/trip/z copy.jpg")));
    // A smaller and more strongly compressed JPEG of the same picture as a.heic. Its bytes differ,
    // so only picture content can reveal the duplicate.
    ASSERT_TRUE(discs(1).scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(photos + QStringLiteral("/2024/trip/a export.jpg"), "jpg", 70));

    const QString lib = dir.file(QStringLiteral("lib"));
    ASSERT_EQ(cli({QStringLiteral("lib-create"), lib, QStringLiteral("--name"), QStringLiteral("P"),
                   QStringLiteral("--tile"), QStringLiteral("60x60")})
                  .status,
              0);
    // Six pictures are found. The byte-identical copy and the smaller export are skipped, leaving
    // four tiles.
    CliRun r = cli({QStringLiteral("lib-add"), QStringLiteral("--recursive"), lib, photos});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(lines(r.out).contains(QStringLiteral("added 4, skipped 2, failed 0; the library holds 4 tiles")))
        << r.out.toStdString();
    EXPECT_TRUE(lines(r.out).contains(QStringLiteral("skipped 2 duplicates: a export.jpg, z copy.jpg")))
        << r.out.toStdString();
    // Each skip names the file it matches: "z copy.jpg" by identical bytes and "a export.jpg" by
    // picture content.
    EXPECT_TRUE(r.err.contains(QLatin1String("skipped z copy.jpg: the same file as d.jpg")));
    EXPECT_TRUE(r.err.contains(QLatin1String("skipped a export.jpg: the same picture as a.heic")));
    EXPECT_TRUE(vantorel::test::readAll(lib + QStringLiteral("/ready/a.heic")).startsWith("\xFF\xD8"));

    // The HEIC photo as the main picture, over the library it went into.
    r = cli({QStringLiteral("make"), QStringLiteral("--main"), photos + QStringLiteral("/a.heic"),
             QStringLiteral("--lib"), lib, QStringLiteral("--tiles"), QStringLiteral("8x6"),
             QStringLiteral("--tile-size"), QStringLiteral("10x10"), QStringLiteral("--out"),
             dir.file(QStringLiteral("m.jpg"))});
    // A HEIC file is accepted as the main picture of make, using the library it was added to.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QImage(dir.file(QStringLiteral("m.jpg"))).isNull());

    // A second, empty library, so that the first library's tiles cannot cause skips in the runs
    // below.
    const QString all = dir.file(QStringLiteral("all"));
    ASSERT_EQ(cli({QStringLiteral("lib-create"), all, QStringLiteral("--name"), QStringLiteral("A"),
                   QStringLiteral("--tile"), QStringLiteral("60x60")})
                  .status,
              0);
    // An unknown crop mode is refused with a message naming the two accepted values.
    r = cli({QStringLiteral("lib-add"), QStringLiteral("--crop"), QStringLiteral("sides"), all,
             photos});
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.err.contains(QLatin1String("--crop must be centre or smart"))) << r.err.toStdString();
    // Kept on request, and cut where the smart crop places them.
    r = cli({QStringLiteral("lib-add"), QStringLiteral("--recursive"),
             QStringLiteral("--keep-duplicates"), QStringLiteral("--crop"), QStringLiteral("smart"),
             all, photos});
    // With --keep-duplicates all six pictures become tiles and nothing is skipped.
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(lines(r.out).contains(QStringLiteral("added 6, skipped 0, failed 0; the library holds 6 tiles")))
        << r.out.toStdString();
}
