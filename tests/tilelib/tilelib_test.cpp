// The library object, imagelib.dat and the folder functions.
#include "test_support.h"
#include "tilelib/tile_library.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <vector>

using namespace vantorel::tilelib;
using vantorel::test::readAll;
using vantorel::test::ScratchDir;

namespace {

// Tile slots start at byte 800, after the header whose fields the tests read between offsets 512
// and 799.
constexpr std::size_t kSlot0 = 800;
// Offsets inside a slot follow the in-memory layout of TTileItem, because the file holds the
// object's own bytes.
constexpr std::size_t kSlotSize = sizeof(TTileItem);
// The enable bytes come after all slots, one per slot, so the flag of slot i lies at kEnable + i.
constexpr std::size_t kEnable = 800 + kSlotSize * kTileSlots;

// Writes exactly these bytes, replacing any earlier content of the file.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Reads four bytes in host byte order, the same order in which the tests memcpy counts into their
// files. memcpy avoids an unaligned read.
std::int32_t int32At(const QByteArray& b, std::size_t offset) {
    std::int32_t v = 0;
    std::memcpy(&v, b.constData() + offset, 4);
    return v;
}

// Fills the fields a round trip must carry with recognisable values.
void fillSample(TTilelib& lib, const QString& folder) {
    // emptytilelib supplies the header defaults and clears the names. It keeps usecount and the
    // enable flags, which the lines below set where the tests look.
    lib.emptytilelib();
    // The root ends with a slash, and SaveTilelib writes imagelib.dat into this folder.
    lib.cfg.Rootpath.set(folder + QLatin1Char('/'));
    lib.cfg.name.set(QStringLiteral("Flowers"));
    lib.cfg.Widthf = 2.5f;
    lib.cfg.Heightf = 1.25f;
    lib.cfg.SizeUnit = 1;
    lib.cfg.DPI = 160.0f;
    lib.cfg.widthPx = 400;
    lib.cfg.heightPx = 200;
    lib.cfg.shape = 7;
    lib.Count = 3;
    // Each of the three slots gets values that depend on i, so a slot written to the wrong place
    // shows up. The ICinfoRot value lies far inside the slot, which shows the whole slot is
    // carried.
    for (int i = 0; i < 3; ++i) {
        lib.items[i].FileName.set(QStringLiteral("tile%1.jpg").arg(i));
        lib.items[i].usecount = 10 + i;
        lib.items[i].ICinfo.ci1.rgba = {std::uint8_t(i), 20, 30, 255};
        lib.items[i].ICinfoRot[11].ci64[63].rgb = 0xFF010203u + unsigned(i);
    }
    // Slots beyond Count are written as they lie.
    lib.items[kTileSlots - 1].FileName.set(QStringLiteral("last.png"));
    lib.items[kTileSlots - 1].ICinfo.ci1.rgb = 0xFFABCDEFu;
    // Enable flags on slot 1 and on the last slot test both ends of the enable bytes.
    lib.ItemEnable[1] = 1;
    lib.ItemEnable[kTileSlots - 1] = 1;
}

// Copies the object's first kTileLibFileSize bytes, the part that is saved, so comparisons cover
// the header, every slot and every enable flag.
std::vector<char> snapshot(const TTilelib& lib) {
    const char* p = reinterpret_cast<const char*>(&lib);
    return std::vector<char>(p, p + kTileLibFileSize);
}

} // namespace

// Even bytes that no field uses are zero, so snapshots of two fresh objects compare equal.
TEST(TileLibrary, CreateIsZeroFilled) {
    auto lib = TTilelib::create();
    const std::vector<char> bytes = snapshot(*lib);
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; }));
}

// emptytilelib resets Count, sets the header defaults and clears names in all slots, even slot
// 2048 far beyond Count. usecount and the enable flags survive it.
TEST(TileLibrary, EmptyResetsHeaderCountAndNamesOnly) {
    auto lib = TTilelib::create();
    lib->Count = 5;
    lib->cfg.widthPx = 66;
    lib->items[2048].FileName.set(QStringLiteral("x.jpg"));
    lib->items[3].usecount = 9;
    lib->ItemEnable[3] = 1;
    lib->emptytilelib();
    EXPECT_EQ(lib->Count, 0);
    EXPECT_EQ(lib->cfg.name.str(), QStringLiteral("N/A"));
    EXPECT_EQ(lib->cfg.brand.str(), QStringLiteral("N/A"));
    EXPECT_EQ(lib->cfg.widthPx, 400);
    EXPECT_EQ(lib->cfg.heightPx, 300);
    EXPECT_TRUE(lib->items[2048].FileName.empty());
    EXPECT_EQ(lib->items[3].usecount, 9);
    EXPECT_EQ(lib->ItemEnable[3], 1);
}

// Only the first Count slots are reset: with Count 2, slot 2 keeps its value of 4.
TEST(TileLibrary, ZeroUsecountStopsAtCount) {
    auto lib = TTilelib::create();
    lib->Count = 2;
    for (int i = 0; i < 3; ++i)
        lib->items[i].usecount = 4;
    lib->ZeroUsecount();
    EXPECT_EQ(lib->items[0].usecount, 0);
    EXPECT_EQ(lib->items[1].usecount, 0);
    EXPECT_EQ(lib->items[2].usecount, 4);
}

TEST(TileLibrary, SaveWritesTheFixedLayoutAndLoadsBackByteIdentical) {
    ScratchDir dir;
    auto lib = TTilelib::create();
    fillSample(*lib, dir.path());
    lib->SaveTilelib();

    // ImgLibFileName gives folder/imagelib.dat, the file SaveTilelib just wrote.
    const QString file = ImgLibFileName(dir.path());
    const QByteArray bytes = readAll(file);
    // The file always has the full size, whatever Count is.
    ASSERT_EQ(std::size_t(bytes.size()), kTileLibFileSize);
    EXPECT_EQ(std::uint8_t(bytes[512]), 7); // name length byte
    // The name follows its length byte with no terminator.
    EXPECT_EQ(bytes.mid(513, 7), QByteArray("Flowers"));
    // widthPx, heightPx, shape and Count, as set by fillSample, sit at offsets 784, 788, 792 and
    // 796.
    EXPECT_EQ(int32At(bytes, 784), 400);
    EXPECT_EQ(int32At(bytes, 788), 200);
    EXPECT_EQ(int32At(bytes, 792), 7);
    EXPECT_EQ(int32At(bytes, 796), 3);
    // A slot's file name is stored the same way, with its length byte first and the characters
    // from offset 1.
    EXPECT_EQ(bytes.mid(kSlot0 + 1, 9), QByteArray("tile0.jpg"));
    EXPECT_EQ(int32At(bytes, kSlot0 + kSlotSize + 260), 11);              // usecount of slot 1
    EXPECT_EQ(std::uint8_t(bytes[kSlot0 + 2 * kSlotSize + 264 + 32]), 2); // ICinfo.ci1.rgba.r
    const std::size_t last = kSlot0 + (kTileSlots - 1) * kSlotSize;
    // The last slot is saved even though it lies far beyond Count 3.
    EXPECT_EQ(bytes.mid(last + 1, 8), QByteArray("last.png"));
    EXPECT_EQ(std::uint32_t(int32At(bytes, last + 264 + 28)), 0xFFABCDEFu);
    // Each enable flag sits at kEnable plus its slot index.
    EXPECT_EQ(bytes[kEnable + 1], 1);
    EXPECT_EQ(bytes[kEnable + kTileSlots - 1], 1);

    auto loaded = TTilelib::create();
    loaded->LoadTilelib(file);
    // Loading gives back every byte of the saved object, unused slots included.
    EXPECT_EQ(snapshot(*loaded), snapshot(*lib));
    loaded->SaveTilelib();
    // Saving what was loaded reproduces the file exactly.
    EXPECT_EQ(readAll(file), bytes);
    // No file with the .tmp suffix is left beside imagelib.dat after the save.
    EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
}

// Loading reads the unused slots only where they differ from the object: loading into an
// object that held another library must give exactly what a fresh object gets, and the
// saved file stays the same bytes.
TEST(TileLibrary, LoadOverAnotherLibraryEqualsAFreshLoad) {
    ScratchDir dir;
    auto first = TTilelib::create();
    fillSample(*first, dir.path());
    const QString file = ImgLibFileName(dir.path());
    first->SaveTilelib();
    const QByteArray bytes = readAll(file);

    auto other = TTilelib::create();
    // other gets stale content in slots beyond its Count and in every enable byte, and a correct
    // load must overwrite all of it.
    other->emptytilelib();
    other->Count = 1;
    other->items[0].FileName.set(QStringLiteral("o.jpg"));
    for (int i : {1, 700, 1500, kTileSlots - 1}) {
        other->items[i].FileName.set(QStringLiteral("stale%1.jpg").arg(i));
        other->items[i].ICinfoRot[5].ci64[9].rgb = 0xFF123456u;
    }
    std::memset(other->ItemEnable, 9, sizeof other->ItemEnable);

    auto fresh = TTilelib::create();
    fresh->LoadTilelib(file);
    other->LoadTilelib(file);
    // The loaded result depends only on the file, not on what the object held before.
    EXPECT_EQ(snapshot(*other), snapshot(*fresh));
    EXPECT_EQ(snapshot(*fresh), snapshot(*first));
    other->SaveTilelib();
    EXPECT_EQ(readAll(file), bytes);

    // Cut inside the slots in use, the same file is refused and nothing changes.
    const QString cut = dir.file(QStringLiteral("cut.dat"));
    // The file keeps two whole slots and 100 bytes of the third while the header lists three
    // tiles, so slot 2 is incomplete.
    writeBytes(cut, bytes.left(qsizetype(kSlot0 + 2 * kSlotSize + 100)));
    const std::vector<char> before = snapshot(*other);
    // The refused load leaves other byte-for-byte as it was.
    EXPECT_THROW(other->LoadTilelib(cut), TileLibError);
    EXPECT_EQ(snapshot(*other), before);
}

TEST(TileLibrary, LoadTakesRootFromTheFileLocationNotItsContent) {
    ScratchDir dir;
    // An 800-byte file is only a header with Count 0. Its first bytes hold the length-prefixed
    // path /nope, which the load must ignore.
    QByteArray bytes(800, '\0');
    bytes[0] = 5;
    std::memcpy(bytes.data() + 1, "/nope", 5);
    writeBytes(dir.file(QStringLiteral("imagelib.dat")), bytes);
    auto lib = TTilelib::create();
    lib->LoadTilelib(dir.file(QStringLiteral("imagelib.dat")));
    // The root is the folder holding imagelib.dat, with a trailing separator, in native form.
    EXPECT_EQ(lib->rootPath(), QDir::toNativeSeparators(dir.path() + QLatin1Char('/')));
}

TEST(TileLibrary, LoadsTheSmallerSlotFormAsAPrefix) {
    // 1025 slots and 1025 enable bytes: the enable bytes land in slot 1025.
    constexpr int kSmallSlots = 1025;
    // Traced: 33,371,725 minus 800 minus 1,025 leaves 33,369,900, which is 1,025 slots of 32,556
    // bytes, so the assertion pins the slot size.
    const std::size_t size = 800 + kSlotSize * kSmallSlots + kSmallSlots;
    ASSERT_EQ(size, 33'371'725u);
    QByteArray bytes(qsizetype(size), '\0');
    // The header gets the name Sample with length byte 6, and Count 131 at offset 796.
    bytes[512] = 6;
    std::memcpy(bytes.data() + 513, "Sample", 6);
    const std::int32_t count = 131;
    std::memcpy(bytes.data() + 796, &count, 4);
    // Every slot, whether in use or not, gets the name s<i>.jpg and the red byte i & 0xFF, so a
    // slot read from the wrong place shows up.
    for (int i = 0; i < kSmallSlots; ++i) {
        char* slot = bytes.data() + kSlot0 + std::size_t(i) * kSlotSize;
        const QByteArray name = QStringLiteral("s%1.jpg").arg(i).toLatin1();
        slot[0] = char(name.size());
        std::memcpy(slot + 1, name.constData(), std::size_t(name.size()));
        slot[264 + 32] = char(i & 0xFF);
    }
    // The 1025 enable bytes of this form, all 0x5A, fill the bytes right after slot 1024.
    std::memset(bytes.data() + kSlot0 + kSlotSize * kSmallSlots, 0x5A, kSmallSlots);
    ScratchDir dir;
    const QString file = dir.file(QStringLiteral("imagelib.dat"));
    writeBytes(file, bytes);

    auto lib = TTilelib::create();
    // The object is marked so the parts the file does not reach can be checked: enable bytes set
    // to 7, slot 1025 filled with 0x33, and a name in slot 1500.
    std::memset(lib->ItemEnable, 7, sizeof lib->ItemEnable);
    std::memset(&lib->items[1025], 0x33, sizeof(TTileItem));
    lib->items[1500].FileName.set(QStringLiteral("kept.jpg"));
    lib->LoadTilelib(file);

    EXPECT_EQ(lib->Count, 131);
    EXPECT_EQ(lib->cfg.name.str(), QStringLiteral("Sample"));
    EXPECT_EQ(lib->items[130].FileName.str(), QStringLiteral("s130.jpg"));
    EXPECT_EQ(lib->items[130].ICinfo.ci1.rgba.r, 130);
    EXPECT_EQ(lib->items[1024].FileName.str(), QStringLiteral("s1024.jpg"));
    // The file's bytes are copied onto the object as a prefix. The first 1025 bytes of slot 1025
    // hold the 0x5A enable bytes, and the rest of that slot keeps 0x33.
    const auto* spill = reinterpret_cast<const std::uint8_t*>(&lib->items[1025]);
    EXPECT_TRUE(std::all_of(spill, spill + kSmallSlots, [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_TRUE(std::all_of(spill + kSmallSlots, spill + sizeof(TTileItem),
                            [](std::uint8_t b) { return b == 0x33; }));
    // Everything after the file's end, including slot 1500 and the object's own enable bytes, is
    // left as it was.
    EXPECT_EQ(lib->items[1500].FileName.str(), QStringLiteral("kept.jpg"));
    EXPECT_TRUE(std::all_of(std::begin(lib->ItemEnable), std::end(lib->ItemEnable),
                            [](std::uint8_t b) { return b == 7; }));
    EXPECT_EQ(lib->rootPath(), QDir::toNativeSeparators(dir.path() + QLatin1Char('/')));
    // ReadTileLibCount reads the count from the header without loading the library.
    EXPECT_EQ(ReadTileLibCount(file), 131);
}

TEST(TileLibrary, ShortFileFillsOnlyItsLeadingPart) {
    ScratchDir dir;
    auto lib = TTilelib::create();
    fillSample(*lib, dir.path());
    // Exactly what one tile needs: the enable bytes lie beyond the end.
    QByteArray bytes(qsizetype(kSlot0 + kSlotSize), '\0');
    // Count 1 and a three-letter name in slot 0 make a file that is complete for what it lists.
    const std::int32_t count = 1;
    std::memcpy(bytes.data() + 796, &count, 4);
    bytes[kSlot0] = 3;
    std::memcpy(bytes.data() + kSlot0 + 1, "a.b", 3);
    const QString file = dir.file(QStringLiteral("short.dat"));
    writeBytes(file, bytes);
    lib->LoadTilelib(file);
    EXPECT_EQ(lib->Count, 1);
    EXPECT_EQ(lib->items[0].FileName.str(), QStringLiteral("a.b"));
    // Slot 1 and the enable flags lie past the file's end and keep what fillSample put there.
    EXPECT_EQ(lib->items[1].FileName.str(), QStringLiteral("tile1.jpg"));
    EXPECT_EQ(lib->ItemEnable[kTileSlots - 1], 1);
}

// A file shorter than its count needs, or a tile name that could reach outside the
// library folder, is refused whole: the error names the slot, nothing changes, and no
// path is ever built from such a name.
TEST(TileLibrary, DamagedFilesAndEscapingNamesAreRefused) {
    // The bytes are taken by value and the changed copy is returned, so good itself never changes
    // and each case starts from it.
    const auto slotName = [](QByteArray b, int slot, const QByteArray& name) {
        char* p = b.data() + kSlot0 + std::size_t(slot) * kSlotSize;
        p[0] = char(name.size());
        std::memcpy(p + 1, name.constData(), std::size_t(name.size()));
        return b;
    };
    // This is a minimal valid file: the header plus two slots, Count 2, and the names a.jpg and
    // b.jpg.
    QByteArray good(qsizetype(kSlot0 + 2 * kSlotSize), '\0');
    const std::int32_t two = 2;
    std::memcpy(good.data() + 796, &two, 4);
    good = slotName(slotName(good, 0, "a.jpg"), 1, "b.jpg");
    // The file holds only the header, yet it claims 180 tiles.
    QByteArray cut800 = good.left(800);
    const std::int32_t n180 = 180;
    std::memcpy(cut800.data() + 796, &n180, 4);
    QByteArray nanColour = good;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN float is placed 264 + 180 bytes into slot 1, inside its colour description.
    std::memcpy(nanColour.data() + kSlot0 + kSlotSize + 264 + 180, &nan, 4);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"0 bytes", QByteArray(), "too short"},
        {"cut to 800 bytes, count 180", cut800, "lists 180 tiles"},
        {"one byte short", good.left(good.size() - 1), "lists 2 tiles"},
        {"climbs out", slotName(good, 1, "../../evil_src.jpg"), "tile 1 is refused"},
        {"absolute", slotName(good, 0, "/etc/passwd"), "tile 0 is refused"},
        {"backslash", slotName(good, 1, "..\\x.jpg"), "separator"},
        {"drive letter", slotName(good, 1, "C:x.jpg"), "drive letter"},
        {"dot-dot alone", slotName(good, 0, ".."), "folder"},
        {"only dots (the folder itself on Windows)", slotName(good, 1, "....."), "folder"},
        {"empty name", slotName(good, 1, ""), "empty"},
        {"NaN colour", nanColour, "colour description of tile 1"},
    };
    ScratchDir dir;
    auto lib = TTilelib::create();
    fillSample(*lib, dir.path());
    const std::vector<char> before = snapshot(*lib);
    writeBytes(dir.file(QStringLiteral("good.dat")), good);
    // good loads without error, which proves the cases below fail for what was changed and not for
    // their base. fillSample then restores the state recorded in before.
    EXPECT_NO_THROW(lib->LoadTilelib(dir.file(QStringLiteral("good.dat"))));
    fillSample(*lib, dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.file(QStringLiteral("bad.dat"));
        QFile::remove(file);
        writeBytes(file, c.bytes);
        try {
            // A load that returns is a failure, and a refusal must carry the phrase the case
            // expects.
            lib->LoadTilelib(file);
            ADD_FAILURE() << "loaded";
        } catch (const TileLibError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
        // Every refused load leaves each byte of the object as it was.
        EXPECT_EQ(snapshot(*lib), before);
    }
    // A name set in memory is never turned into a path either.
    lib->items[0].FileName.set(QStringLiteral("../../evil_src.jpg"));
    // Both path builders refuse the name and return an empty string.
    EXPECT_TRUE(lib->GetFullName(0).isEmpty());
    EXPECT_TRUE(lib->GetsourceName(0).isEmpty());
    // A colon inside a name is accepted, since TileNameProblem returns an empty string. Only the
    // drive-letter form, as in C:x.jpg, is refused.
    EXPECT_EQ(TileNameProblem(QStringLiteral("photo 12:30.jpg")), QString());
}

TEST(TileLibrary, ImpossibleCountIsRejectedAndNothingChanges) {
    struct Case {
        const char* what;
        QByteArray countBytes; // the bytes at offset 796 and after that the file holds
    };
    // Encodes the value in host byte order, as the file would hold it.
    const auto le = [](std::int32_t v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    const Case cases[] = {
        {"negative", le(-1)},
        {"one beyond the slots", le(kTileSlots + 1)},
        {"huge", le(INT_MAX)},
        {"cut inside the count", QByteArray("\xFF\xFF", 2)}, // with the old count 3 -> 65535
    };
    ScratchDir dir;
    auto lib = TTilelib::create();
    fillSample(*lib, dir.path());
    const std::vector<char> before = snapshot(*lib);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 796 filler bytes reach exactly up to the count, so the count is the only thing left
        // to judge, and every case must be called damaged.
        QByteArray bytes(796, 'x');
        bytes += c.countBytes;
        const QString file = dir.file(QStringLiteral("bad.dat"));
        QFile::remove(file);
        writeBytes(file, bytes);
        try {
            lib->LoadTilelib(file);
            ADD_FAILURE() << "loaded a file with an impossible count";
        } catch (const TileLibError& e) {
            EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
        }
        // Checked after each case, the refusal changes nothing.
        EXPECT_EQ(snapshot(*lib), before);
    }
}

TEST(TileLibrary, MissingOrUnreadableFileThrowsAndKeepsContent) {
    ScratchDir dir;
    auto lib = TTilelib::create();
    fillSample(*lib, dir.path());
    const std::vector<char> before = snapshot(*lib);
    // A missing file is refused, and so is a folder given in place of the file.
    EXPECT_THROW(lib->LoadTilelib(dir.file(QStringLiteral("none.dat"))), TileLibError);
    EXPECT_THROW(lib->LoadTilelib(dir.path()), TileLibError);
    EXPECT_EQ(snapshot(*lib), before);
}

TEST(TileLibrary, SaveNeedsAnExistingFolder) {
    auto lib = TTilelib::create();
    lib->emptytilelib();
    EXPECT_THROW(lib->SaveTilelib(), TileLibError); // no folder at all
    ScratchDir dir;
    lib->cfg.Rootpath.set(dir.file(QStringLiteral("missing")));
    // A root that does not exist is refused and is not created.
    EXPECT_THROW(lib->SaveTilelib(), TileLibError);
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("missing"))));
}

// The match is exact and case-sensitive, needs the whole name with its extension, and looks only
// at the first Count slots, so beyond.png in slot 2 is not found.
TEST(TileLibrary, ImgFileExistsIsExactAndLimitedToCount) {
    auto lib = TTilelib::create();
    lib->Count = 2;
    lib->items[0].FileName.set(QStringLiteral("Photo.JPG"));
    lib->items[1].FileName.set(QStringLiteral("b.png"));
    lib->items[2].FileName.set(QStringLiteral("beyond.png"));
    EXPECT_TRUE(lib->ImgFileExists(QStringLiteral("Photo.JPG")));
    EXPECT_TRUE(lib->ImgFileExists(QStringLiteral("b.png")));
    EXPECT_FALSE(lib->ImgFileExists(QStringLiteral("photo.jpg")));
    EXPECT_FALSE(lib->ImgFileExists(QStringLiteral("Photo.jpg")));
    EXPECT_FALSE(lib->ImgFileExists(QStringLiteral("Photo")));
    EXPECT_FALSE(lib->ImgFileExists(QStringLiteral("beyond.png")));
}

TEST(TileLibrary, ReadyAndSourceNamesDifferOnlyInTheFolder) {
    auto lib = TTilelib::create();
    lib->items[4].FileName.set(QStringLiteral("rose.jpg"));
    // Roots with and without a trailing slash give the same paths.
    for (const QString& root :
         {QStringLiteral("/libs/Flowers/"), QStringLiteral("/libs/Flowers")}) {
        SCOPED_TRACE(root.toStdString());
        lib->cfg.Rootpath.set(root);
        EXPECT_EQ(lib->GetFullName(4), QStringLiteral("/libs/Flowers/ready/rose.jpg"));
        EXPECT_EQ(lib->GetsourceName(4), QStringLiteral("/libs/Flowers/source/rose.jpg"));
    }
    // An index outside 0..kTileSlots-1 gives an empty name.
    EXPECT_TRUE(lib->GetFullName(-1).isEmpty());
    EXPECT_TRUE(lib->GetFullName(kTileSlots).isEmpty());
}

TEST(TileLibraryFolders, FileNamesAndHeaderReaders) {
    // A trailing slash on the folder does not double the separator.
    EXPECT_EQ(ImgLibFileName(QStringLiteral("/a/b")), QStringLiteral("/a/b/imagelib.dat"));
    EXPECT_EQ(PreviewFileName(QStringLiteral("/a/b/")), QStringLiteral("/a/b/preview.jpg"));
    ScratchDir dir;
    // An empty folder is not a library. Reading its missing imagelib.dat gives count 0 and the
    // default header, named N/A at 400 x 300.
    EXPECT_FALSE(IsTileLibFolder(dir.path()));
    EXPECT_EQ(ReadTileLibCount(ImgLibFileName(dir.path())), 0);
    const TtileLibCfg missing = ReadTileLibCfg(ImgLibFileName(dir.path()));
    EXPECT_EQ(missing.name.str(), QStringLiteral("N/A"));
    EXPECT_EQ(missing.widthPx, 400);
    EXPECT_EQ(missing.heightPx, 300);
}

TEST(TileLibraryFolders, ListsAppLibrariesFirstSortedAndSkipsPlainFolders) {
    ScratchDir appRoot;
    ScratchDir userRoot;
    // Writes only the header, or an empty file when no name is given.
    const auto makeLib = [](const QString& root, const QString& entry, const QString& name) {
        QDir(root).mkpath(entry);
        QByteArray bytes;
        if (!name.isEmpty()) {
            TtileLibCfg cfg = DefaultTileLibCfg();
            cfg.name.set(name);
            bytes = QByteArray(reinterpret_cast<const char*>(&cfg), sizeof cfg);
        }
        writeBytes(root + QLatin1Char('/') + entry + QStringLiteral("/imagelib.dat"), bytes);
    };
    makeLib(appRoot.path(), QStringLiteral("zeta"), QStringLiteral("Zeta"));
    // A folder without imagelib.dat is skipped.
    QDir(appRoot.path()).mkpath(QStringLiteral("alpha-not-a-library"));
    makeLib(userRoot.path(), QStringLiteral("b"), QString()); // empty file
    makeLib(userRoot.path(), QStringLiteral("a"), QStringLiteral("Alpha lib"));
    // An imagelib.dat lying directly in the user root is a file, not a library folder, and is
    // skipped.
    writeBytes(userRoot.file(QStringLiteral("imagelib.dat")), QByteArray()); // a file, not a folder

    QStringList names{QStringLiteral("stale")};
    QStringList folders{QStringLiteral("stale")};
    // The stale entries are replaced, not added to.
    ListTileLibs(names, folders, {appRoot.path(), userRoot.path()});
    // The program root's library comes first, then a before b in the user root. The empty file
    // reads as the default name N/A.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha lib"),
                                  QStringLiteral("N/A")}));
    EXPECT_EQ(folders,
              (QStringList{appRoot.file(QStringLiteral("zeta")), userRoot.file(QStringLiteral("a")),
                           userRoot.file(QStringLiteral("b"))}));

    // A root that does not exist gives two empty lists.
    ListTileLibs(names, folders, {userRoot.file(QStringLiteral("missing"))});
    EXPECT_TRUE(names.isEmpty());
    EXPECT_TRUE(folders.isEmpty());
}
