#pragma once
// A tile library in memory (TTilelib), its imagelib.dat file, and the folder-level
// operations that find libraries on disk.
#include "imaging/color_info.h"
#include "imaging/short_string.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

class QIODevice;

namespace vantorel::tilelib {

using imaging::ShortString;
using imaging::Single;
using imaging::TimgColorInfo;

struct TtileLibCfg {
    ShortString<255> Rootpath; // folder loaded from or created in; ignored on load
    ShortString<255> brand;    // free text, "N/A" by default
    ShortString<255> name;     // display name
    Single Widthf;             // printed tile width in SizeUnit
    Single Heightf;            // printed tile height
    std::int32_t SizeUnit;     // 1 = inch, 2 = mm
    Single DPI;                // pixels per inch of the printed tile
    std::int32_t widthPx;      // ready tile width in pixels
    std::int32_t heightPx;     // ready tile height in pixels
    std::int32_t shape;        // tile shape code, not interpreted
};
static_assert(sizeof(TtileLibCfg) == 796);
static_assert(offsetof(TtileLibCfg, brand) == 256);
static_assert(offsetof(TtileLibCfg, name) == 512);
static_assert(offsetof(TtileLibCfg, Widthf) == 768);
static_assert(offsetof(TtileLibCfg, Heightf) == 772);
static_assert(offsetof(TtileLibCfg, SizeUnit) == 776);
static_assert(offsetof(TtileLibCfg, DPI) == 780);
static_assert(offsetof(TtileLibCfg, widthPx) == 784);
static_assert(offsetof(TtileLibCfg, heightPx) == 788);
static_assert(offsetof(TtileLibCfg, shape) == 792);

struct TTileItem {
    ShortString<255> FileName; // name in source/ and ready/, no folder
    std::uint8_t NewFlag;      // reserved
    std::uint8_t DelFlag;      // reserved
    std::uint8_t filler[2];
    std::int32_t usecount;     // cells holding this tile since the last ZeroUsecount
    TimgColorInfo ICinfo;      // description of the ready tile
    TimgColorInfo ICinfoRot[12]; // the tile turned by k * 30 degrees
};
static_assert(sizeof(TTileItem) == 32556);
static_assert(offsetof(TTileItem, NewFlag) == 256);
static_assert(offsetof(TTileItem, DelFlag) == 257);
static_assert(offsetof(TTileItem, usecount) == 260);
static_assert(offsetof(TTileItem, ICinfo) == 264);
static_assert(offsetof(TTileItem, ICinfoRot) == 2748);

constexpr int kTileSlots = 2049;
constexpr int kMaxAddedTiles = 1999; // adding photographs stops here
constexpr std::size_t kTileLibFileSize = 796 + 4 + std::size_t(kTileSlots) * 32556 + kTileSlots;
static_assert(kTileLibFileSize == 66'710'093);

// Thrown for library files and folders that cannot be read, written or used.
struct TileLibError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TtileLibCfg DefaultTileLibCfg();

// One library. About 66.7 MB: create it on the heap (TTilelib::create()).
struct PreparedTile;
enum class TileSync;
class TTilelib;

// An imagelib.dat read for loading into one library object, checked by CheckTileLibBytes:
// the header and the slots in use whole, of the rest of the file only the 4 kB pages that
// differ from what that object holds. Unused slots are mostly zero, and pages of the object
// that are never written stay unmapped.
struct TileLibImage {
    QByteArray used; // the file from its start to the end of its last slot in use
    std::int32_t count = 0;
    std::vector<std::pair<std::size_t, QByteArray>> changed; // file offset, bytes
};

// Reads and checks the file open in `file` for loading into `target`, which must not change
// until LoadTilelibImage. Throws TileLibError
// for a file CheckTileLibBytes refuses; returns false with the device's error in *error
// when reading fails.
bool ReadTileLibImage(QIODevice& file, const QString& shown, const TTilelib& target,
                      TileLibImage& image, QString* error);

class TTilelib {
public:
    TtileLibCfg cfg;
    std::int32_t Count; // slots in use, 0..2049
    TTileItem items[kTileSlots];
    std::uint8_t ItemEnable[kTileSlots];

    // A zero-filled library on the heap.
    static std::unique_ptr<TTilelib> create();

    void emptytilelib();
    void ZeroUsecount();
    QString GetFullName(int i) const;   // Rootpath/ready/FileName
    QString GetsourceName(int i) const; // Rootpath/source/FileName
    // True when a slot below Count has exactly this name (case-sensitive), compared in the
    // stored Windows-1252 form.
    bool ImgFileExists(const QString& fileName) const;
    QString rootPath() const;
    // The name a photo becomes a tile under: its own file name when the library file can
    // store it unchanged, else a readable transliteration; either way made unique among
    // this library's tiles with "~2", "~3", ... before the extension.
    QString StorableTileName(const QString& fileName) const;
    // The tile that already holds this photo: the one with the photo's own name when that
    // name can be stored; for another name, a tile under its transliteration (or a "~N" of
    // it) whose source copy has the photo's bytes. -1 when there is none.
    int TileOfPhoto(const QString& path) const;

    // Writes Rootpath/imagelib.dat whole, through a temporary file; throws TileLibError.
    void SaveTilelib() const;
    // The same file image written to path (through a temporary file).
    void SaveTilelibAs(const QString& path) const;
    // Reads an imagelib.dat; a file longer than its tiles need but shorter than the full
    // size fills only its leading part. Anything CheckTileLibBytes refuses, or an unreadable
    // file, throws TileLibError and leaves the object unchanged.
    void LoadTilelib(const QString& path);
    // The same from the file's bytes already in memory; folder becomes Rootpath.
    void LoadTilelibBytes(std::span<const char> data, const QString& folder, const QString& shown);
    // The same from an image ReadTileLibImage read for this object.
    void LoadTilelibImage(const TileLibImage& image, const QString& folder);

    // Zeroed storage from calloc: pages are mapped lazily, so slots never written cost
    // nothing.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // Adds one photograph as a tile; false when the library already holds 1999 tiles.
    // Throws TileLibError for an unreadable photo or a failed copy or save.
    bool AddImgFile2(const QString& path);
    // AddImgFile2's checks and writes for a photo prepared beforehand (prepareTile in
    // tilelib/library_building.h): the sequential step of adding a tile.
    bool commitTile(const QString& path, const PreparedTile& prepared, TileSync sync);
    // Writes Rootpath/preview.jpg: the first 100 tiles on a 10 x 10 grid.
    void BuildPreview() const;

private:
    TTilelib() = default;
};

// Checks an imagelib.dat image before any of it is used and returns its tile count.
// Refused (TileLibError naming shown and, for a tile, its slot): a file too short for its
// count, a count outside 0..2049, a tile name that is empty or could leave the library
// folder (absolute, a separator, a drive letter, only dots), and colour descriptions
// that are not finite numbers.
std::int32_t CheckTileLibBytes(std::span<const char> data, const QString& shown);
// Empty when a stored tile name is a plain file name; otherwise why it is refused.
QString TileNameProblem(const QString& name);
// Whether every number of a colour description is finite.
bool IsFiniteColorInfo(const TimgColorInfo& info);

QString ImgLibFileName(const QString& folder);
QString PreviewFileName(const QString& folder);
bool IsTileLibFolder(const QString& folder);
TtileLibCfg ReadTileLibCfg(const QString& path);
std::int32_t ReadTileLibCount(const QString& path);
// Clears both lists, then lists every library folder of the roots, in root order.
void ListTileLibs(QStringList& names, QStringList& folders, const QStringList& roots);

} // namespace vantorel::tilelib
