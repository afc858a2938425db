#pragma once
// Making tiles from photographs and creating new, empty libraries: the pieces
// TTilelib::AddImgFile2 is built from, and the plain functions behind the new-library window.
#include "tilelib/smart_crop.h"
#include "tilelib/tile_library.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::tilelib {

// Decodes a photograph, in ARGB32, with its orientation applied. With reducedDecode, a JPEG
// large enough is decoded at 1/2, 1/4 or 1/8 scale, a HEIF photo from a stored thumbnail,
// never so small that the part cut for a tileW x tileH tile has fewer pixels than the
// tile. Throws TileLibError naming the file when it cannot be read.
QImage loadPhotoForTile(const QString& path, int tileW, int tileH, bool reducedDecode = true);

// The image format of the ready tile stored under this name: the name's own, except for
// HEIF and AVIF photos, whose ready tiles are JPEG pictures (under the photo's name).
QByteArray readyTileFormat(const QString& storedName);
// Writes tile as the ready tile at path, in readyTileFormat of its name, through a
// temporary file; throws TileLibError naming the file when it cannot.
void saveReadyTile(const QImage& tile, const QString& path);

// The ready tile: the largest centred part of photo with the tile's aspect, scaled to
// exactly tileW x tileH.
QImage makeTile(const QImage& photo, int tileW, int tileH);
// The ready tile cut where tileSourceRect places it.
QImage makeTile(const QImage& photo, int tileW, int tileH, TileCrop crop);

// ICinfo of the whole tile and ICinfoRot[k] of the tile turned by k * 30 degrees.
void describeTile(const QImage& tile, TimgColorInfo& info, TimgColorInfo (&rotations)[12]);

// Everything AddImgFile2 computes from one photo before it touches the library: decoded,
// cut, described and encoded. Depends on nothing but its arguments, so photos can be
// prepared on several threads while the library stays in one.
struct PreparedTile {
    QString error;          // the read failure AddImgFile2 would throw; nothing else is set
    bool tileOk = false;    // the tile came out at exactly the requested size
    QByteArray readyBytes;  // the ready tile, encoded by the stored name's extension
    QString encodeError;    // non-empty: the encoder refused the tile
    TimgColorInfo info{};
    TimgColorInfo rotations[12]{};
    std::uint64_t hash = 0; // TileHash of the tile, when tileOk
};
PreparedTile prepareTile(const QString& path, int tileW, int tileH,
                         TileCrop crop = TileCrop::Centre);

class DuplicateFinder;
struct DuplicateMatch;

// What adding one photo of a batch came to.
enum class BatchAdd { Added, Full, Duplicate };

// How a commit makes its files durable: each file synced as it is written, or none, for a
// batch that syncs the library's file system once before imagelib.dat refers to them.
enum class TileSync { EachFile, Deferred };

// Adds many photos to one library in the order given: the photos are prepared on
// `threads` threads (0: one per core) a bounded window ahead of add(), and add(i) commits
// photo i exactly as AddImgFile2 would, so the library is the same byte for byte whatever
// the thread count. Call syncFiles() after the last add and before SaveTilelib.
class TileBatch {
  public:
    TileBatch(TTilelib& lib, QStringList photos, int threads = 0,
              TileCrop crop = TileCrop::Centre);
    ~TileBatch();
    TileBatch(const TileBatch&) = delete;
    TileBatch& operator=(const TileBatch&) = delete;

    // AddImgFile2(photos[i]); i must grow from call to call (skipped photos are allowed).
    bool add(qsizetype i);
    // The same, unless duplicates finds the photo's picture already there (match tells
    // where); an added photo is remembered in duplicates.
    BatchAdd add(qsizetype i, DuplicateFinder& duplicates, DuplicateMatch& match);
    // Makes the files written so far durable (one file-system sync).
    void syncFiles() const;

  private:
    void work();
    void stopWorkers();
    PreparedTile take(qsizetype i);

    TTilelib& m_lib;
    const QStringList m_photos;
    const int m_tileW, m_tileH;
    const TileCrop m_crop;
    std::vector<std::unique_ptr<PreparedTile>> m_ready;
    std::mutex m_mutex;
    std::condition_variable m_readyChanged, m_windowMoved;
    qsizetype m_next = 0;     // next photo a worker takes
    qsizetype m_consumed = 0; // photos before this are taken or skipped
    qsizetype m_window = 0;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

// The number of threads a TileBatch with threads = 0 uses.
int tileBatchThreads();

// The 512 x 512 picture saved as preview.jpg of a library that has no tiles yet.
QImage emptyLibraryPicture();

// Which answer the new-library window gives to OK, checked in this order.
enum class NewLibCheck {
    CreateInExisting, // the folder exists and is empty
    NoName,
    NoFolder,
    FolderNotEmpty,
    FolderMissing, // ask before creating it
};
NewLibCheck checkNewLibrary(const QString& name, const QString& folder);
// The window's message for a check result; empty for CreateInExisting.
QString newLibraryMessage(NewLibCheck check);

// The local date and time as y-m-d-h-m-s without leading zeros, which new library and
// project folders carry after their name ("2019-4-26-1-24-2").
QString folderDateStamp(const QDateTime& when);

// Suggested folder of a new library: the name followed by the date and time as
// y-m-d-h-m-s without leading zeros, inside userTilelibFolder.
QString suggestLibraryFolder(const QString& userTilelibFolder, const QString& name,
                             const QDateTime& when);

// Sets widthPx, heightPx (truncated), SizeUnit (inch), DPI, Widthf and Heightf of cfg and
// returns the printed-size text of the window's readout.
QString applySizeReadout(TtileLibCfg& cfg, double width, double height, double dpi);

// Makes folder a new, empty library: source/ and ready/, imagelib.dat with Count 0 and the
// placeholder preview. Missing parents are created. Refuses tile sizes below 1 pixel, a
// PPI of 0 or less, and folders whose path the library file cannot hold.
void createTileLibrary(TTilelib& lib, const QString& folder, const QString& name, int widthPx,
                       int heightPx, double dpi);

} // namespace vantorel::tilelib
