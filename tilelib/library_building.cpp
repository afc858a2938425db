#include "tilelib/library_building.h"

#include "imaging/color_info.h"
#include "imaging/save_file.h"
#include "imaging/image_func.h"
#include "imaging/photo_reader.h"
#include "tilelib/duplicates.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vantorel::tilelib {

namespace {

using imaging::TRectF;

using imaging::joinPath;

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString& message) {
    throw TileLibError(message.toStdString());
}

// True when text survives the trip through a 255-byte Windows-1252 short string.
bool fitsShortString(const QString& text) {
    ShortString<255> s;
    s.set(text);
    return s.str() == text;
}

// Writes image through a temporary file so a failed write keeps the previous file.
void saveImageFile(const QImage& image, const QString& path, const char* format) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write \"%1\": %2").arg(shown(path), file.errorString()));
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        const QString why =
            file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString();
        file.cancelWriting();
        fail(QStringLiteral("cannot write \"%1\": %2").arg(shown(path), why));
    }
    if (const QString why = imaging::commitSaveFile(file); !why.isEmpty())
        fail(QStringLiteral("cannot write \"%1\": %2").arg(shown(path), why));
}

QString formatSize(double v) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(v, 'f', 2);
}

} // namespace

QImage loadPhotoForTile(const QString& path, int tileW, int tileH, bool reducedDecode) {
    imaging::PhotoReader reader(path);
    // The centred cut has the tile's aspect, so a picture at least the tile's size on both
    // sides still gives the cut at least the tile's pixels.
    if (reducedDecode && tileW > 0 && tileH > 0) reader.setMinimumSize(QSize(tileW, tileH));
    QImage photo = reader.read();
    if (photo.isNull())
        fail(QStringLiteral("cannot read the photo \"%1\": %2")
                 .arg(shown(path), reader.errorString()));
    return photo;
}

QByteArray readyTileFormat(const QString& storedName) {
    const QByteArray suffix = QFileInfo(storedName).suffix().toLower().toLatin1();
    // No encoder for these ships with the program, and a tile must open anywhere.
    if (suffix == "heic" || suffix == "heif" || suffix == "avif") return "jpg";
    return suffix;
}

void saveReadyTile(const QImage& tile, const QString& path) {
    saveImageFile(tile, path, readyTileFormat(QFileInfo(path).fileName()).constData());
}

QImage makeTile(const QImage& photo, int tileW, int tileH) {
    QImage tile;
    imaging::CropResize(photo, tile, tileW, tileH);
    return tile;
}

QImage makeTile(const QImage& photo, int tileW, int tileH, TileCrop crop) {
    if (crop == TileCrop::Centre) return makeTile(photo, tileW, tileH);
    const QRectF r = tileSourceRect(photo, tileW, tileH, crop);
    const QRect whole(int(std::lround(r.left())), int(std::lround(r.top())),
                      std::max(1, int(std::lround(r.width()))),
                      std::max(1, int(std::lround(r.height()))));
    // The copy has the tile's aspect to a pixel, so the cut takes nearly all of it.
    return makeTile(photo.copy(whole.intersected(photo.rect())), tileW, tileH);
}

void describeTile(const QImage& tile, TimgColorInfo& info, TimgColorInfo (&rotations)[12]) {
    imaging::GetColorInfo(tile, TRectF{0, 0, float(tile.width()), float(tile.height())}, info);
    // A turn by 0 degrees leaves the tile as it is, so entry 0 is the tile's own description.
    rotations[0] = info;
    for (int k = 1; k < 12; ++k) {
        QImage turned = tile;
        imaging::Bitmap_Rotate(turned, Single(k * 30));
        imaging::GetColorInfo(turned, TRectF{0, 0, float(turned.width()), float(turned.height())},
                              rotations[k]);
    }
}

PreparedTile prepareTile(const QString& path, int tileW, int tileH, TileCrop crop) {
    PreparedTile out;
    if (tileW < 1 || tileH < 1) return out; // the commit refuses such a library first
    QImage tile;
    try {
        tile = makeTile(loadPhotoForTile(path, tileW, tileH), tileW, tileH, crop);
    } catch (const TileLibError& e) {
        out.error = QString::fromStdString(e.what());
        return out;
    }
    out.tileOk = !tile.isNull() && tile.width() == tileW && tile.height() == tileH;
    if (!out.tileOk) return out;
    describeTile(tile, out.info, out.rotations);
    out.hash = TileHash(tile);
    // The ready file takes the format of the stored name, whose extension survives both
    // the short-string conversion and the renaming of a lossy name.
    ShortString<255> stored;
    stored.set(QFileInfo(path).fileName());
    QBuffer buffer(&out.readyBytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, readyTileFormat(stored.str()));
    if (!writer.write(tile)) {
        out.encodeError = writer.errorString();
        out.readyBytes.clear();
    }
    return out;
}

namespace {

using imaging::AsideFile;

AsideFile::Sync asideSync(TileSync sync) {
    return sync == TileSync::EachFile ? AsideFile::Sync::EachFile : AsideFile::Sync::Deferred;
}

// A batch's tiles go aside under the suffix the folder clean-up knows.
const QString kTileAside = QStringLiteral(".part~");

} // namespace

bool TTilelib::AddImgFile2(const QString& path) {
    if (Count < 0 || Count >= kMaxAddedTiles) return false;
    // The library's own checks come before the photo is read.
    if (cfg.widthPx < 1 || cfg.heightPx < 1 || cfg.Rootpath.empty())
        return commitTile(path, PreparedTile{}, TileSync::EachFile);
    return commitTile(path, prepareTile(path, cfg.widthPx, cfg.heightPx), TileSync::EachFile);
}

bool TTilelib::commitTile(const QString& path, const PreparedTile& prepared, TileSync sync) {
    if (Count < 0 || Count >= kMaxAddedTiles) return false;
    const int w = cfg.widthPx;
    const int h = cfg.heightPx;
    if (w < 1 || h < 1)
        fail(QStringLiteral("the library's tile size %1 x %2 pixels is unusable; tiles need at "
                            "least 1 x 1")
                 .arg(w)
                 .arg(h));
    if (cfg.Rootpath.empty()) fail(QStringLiteral("the tile library has no folder"));

    // The copies carry the name as stored, so slot, source/ and ready/ always agree; a
    // name the library file cannot hold, or one another tile has, gets a storable one.
    const QString original = QFileInfo(path).fileName();
    ShortString<255> stored;
    stored.set(StorableTileName(original));
    const QString name = stored.str();
    // The loader refuses such names, so they must never be stored.
    if (const QString problem = TileNameProblem(name); !problem.isEmpty())
        fail(QStringLiteral("cannot add \"%1\" as a tile: %2").arg(shown(path), problem));

    if (!prepared.error.isEmpty()) fail(prepared.error);
    if (!prepared.tileOk)
        fail(QStringLiteral("cannot make a %1 x %2 tile from \"%3\"")
                 .arg(w)
                 .arg(h)
                 .arg(shown(path)));

    auto slot = std::make_unique<TTileItem>(items[Count]);
    slot->FileName = stored;
    slot->ICinfo = prepared.info;
    std::copy(std::begin(prepared.rotations), std::end(prepared.rotations),
              std::begin(slot->ICinfoRot));

    const QString root = rootPath();
    const QString sourcePath = joinPath(joinPath(root, QStringLiteral("source")), name);
    const QString readyPath = joinPath(joinPath(root, QStringLiteral("ready")), name);

    // Adding a photo that already lies in source/ must not delete it.
    const bool sameFile =
        QFileInfo(sourcePath).exists() &&
        QFileInfo(sourcePath).canonicalFilePath() == QFileInfo(path).canonicalFilePath();
    // Both files are written aside and put in place only once both are complete, so a
    // failure keeps the files of a tile that already has this name.
    AsideFile source(sourcePath, asideSync(sync), kTileAside);
    if (!sameFile && !source.copyFrom(path))
        fail(QStringLiteral("cannot copy \"%1\" to \"%2\": %3")
                 .arg(shown(path), shown(sourcePath), source.errorString()));
    AsideFile ready(readyPath, asideSync(sync), kTileAside);
    if (!ready.open())
        fail(QStringLiteral("cannot save the tile \"%1\": %2")
                 .arg(shown(readyPath), ready.errorString()));
    if (!prepared.encodeError.isEmpty())
        fail(QStringLiteral("cannot save the tile \"%1\": %2")
                 .arg(shown(readyPath), prepared.encodeError));
    if (ready.device().write(prepared.readyBytes) != prepared.readyBytes.size())
        fail(QStringLiteral("cannot save the tile \"%1\": %2")
                 .arg(shown(readyPath), ready.errorString()));
    if (!ready.commit())
        fail(QStringLiteral("cannot save the tile \"%1\": %2")
                 .arg(shown(readyPath), ready.errorString()));
    if (!sameFile && !source.commit())
        fail(QStringLiteral("cannot copy \"%1\" to \"%2\": %3")
                 .arg(shown(path), shown(sourcePath), source.errorString()));

    items[Count] = *slot;
    ++Count;
    return true;
}

// ---------------------------------------------------------------------------------------

int tileBatchThreads() {
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 16);
}

TileBatch::TileBatch(TTilelib& lib, QStringList photos, int threads, TileCrop crop)
    : m_lib(lib), m_photos(std::move(photos)), m_tileW(lib.cfg.widthPx),
      m_tileH(lib.cfg.heightPx), m_crop(crop) {
    m_ready.resize(std::size_t(m_photos.size()));
    const int n = threads > 0 ? threads : tileBatchThreads();
    // A few photos per thread ahead keeps every core busy while one file is written; the
    // window bounds the memory of prepared tiles.
    m_window = qsizetype(n) * 4;
    try {
        for (int k = 0; k < n && k < m_photos.size(); ++k)
            m_workers.emplace_back([this] { work(); });
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        stopWorkers();
        throw;
    }
}

TileBatch::~TileBatch() {
    stopWorkers();
}

void TileBatch::stopWorkers() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_windowMoved.notify_all();
    for (auto& t : m_workers)
        t.join();
}

void TileBatch::work() {
    for (;;) {
        qsizetype i = 0;
        {
            std::unique_lock lock(m_mutex);
            m_windowMoved.wait(lock, [&] {
                return m_stop || m_next >= m_photos.size() || m_next < m_consumed + m_window;
            });
            if (m_stop || m_next >= m_photos.size()) return;
            i = m_next++;
        }
        std::unique_ptr<PreparedTile> tile;
        // Any failure, not only a refused photo, becomes this photo's error: an exception
        // leaving a worker would end the program.
        try {
            tile = std::make_unique<PreparedTile>(prepareTile(m_photos[i], m_tileW, m_tileH, m_crop));
        } catch (const std::exception& e) {
            tile = std::make_unique<PreparedTile>();
            tile->error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            tile = std::make_unique<PreparedTile>();
            tile->error = QStringLiteral("an unknown error while preparing the tile");
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready[std::size_t(i)] = std::move(tile);
        }
        m_readyChanged.notify_all();
    }
}

PreparedTile TileBatch::take(qsizetype i) {
    std::unique_ptr<PreparedTile> tile;
    {
        std::unique_lock lock(m_mutex);
        // Photos skipped before i are not needed any more.
        for (qsizetype k = m_consumed; k < i; ++k)
            m_ready[std::size_t(k)].reset();
        m_consumed = std::max(m_consumed, i);
        m_windowMoved.notify_all();
        m_readyChanged.wait(lock, [&] { return m_ready[std::size_t(i)] != nullptr; });
        tile = std::move(m_ready[std::size_t(i)]);
        m_consumed = i + 1;
    }
    m_windowMoved.notify_all();
    return std::move(*tile);
}

bool TileBatch::add(qsizetype i) {
    if (i < m_consumed || i >= m_photos.size())
        throw std::logic_error("TileBatch::add: photos must be added in order");
    // A full library refuses before the photo is looked at, as AddImgFile2 does.
    if (m_lib.Count < 0 || m_lib.Count >= kMaxAddedTiles) return false;
    const PreparedTile tile = take(i);
    return m_lib.commitTile(m_photos[i], tile, TileSync::Deferred);
}

BatchAdd TileBatch::add(qsizetype i, DuplicateFinder& duplicates, DuplicateMatch& match) {
    if (i < m_consumed || i >= m_photos.size())
        throw std::logic_error("TileBatch::add: photos must be added in order");
    if (m_lib.Count < 0 || m_lib.Count >= kMaxAddedTiles) return BatchAdd::Full;
    const PreparedTile tile = take(i);
    if (tile.tileOk) {
        if (auto found = duplicates.find(m_photos[i], tile.info, tile.hash)) {
            match = *found;
            return BatchAdd::Duplicate;
        }
    }
    if (!m_lib.commitTile(m_photos[i], tile, TileSync::Deferred)) return BatchAdd::Full;
    duplicates.remember(m_photos[i], tile.info, tile.hash,
                        m_lib.items[m_lib.Count - 1].FileName.str());
    return BatchAdd::Added;
}

void TileBatch::syncFiles() const {
    const QString root = m_lib.rootPath();
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        const int rc = ::syncfs(fd);
        ::close(fd);
        if (rc == 0) return;
    }
#endif
    ::sync();
}

void TTilelib::BuildPreview() const {
    QImage preview(1000, 1000, QImage::Format_ARGB32);
    preview.fill(0xFFFFFFFFu);
    {
        QPainter painter(&preview);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int shownTiles = std::clamp<int>(Count, 0, 100);
        for (int i = 0; i < shownTiles; ++i) {
            const QString file = GetFullName(i);
            if (!QFileInfo(file).isFile()) continue;
            const QImage tile(file);
            // A damaged tile leaves its cell white rather than losing the whole preview.
            if (tile.isNull()) continue;
            QImage thumb;
            imaging::Bitmap_FitCentered(tile, thumb, 90, 90, 0xFFFFFFFFu);
            const int r = i / 10;
            const int c = i % 10;
            painter.drawImage(QRect(c * 100 + 5, r * 100 + 5, 90, 90), thumb);
        }
    }
    saveImageFile(preview, PreviewFileName(rootPath()), "jpg");
}

QImage emptyLibraryPicture() {
    QImage picture(512, 512, QImage::Format_ARGB32);
    picture.fill(0xFFE8E8E8u);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 8));
    painter.drawRect(QRectF(16, 16, 480, 480));
    QFont font;
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawText(QRectF(0, 0, 512, 512), Qt::AlignCenter | Qt::TextWordWrap,
                     QStringLiteral("EMPTY\nIMAGE\nLIBRARY"));
    return picture;
}

NewLibCheck checkNewLibrary(const QString& name, const QString& folder) {
    if (name.isEmpty()) return NewLibCheck::NoName;
    if (folder.isEmpty()) return NewLibCheck::NoFolder;
    if (!QFileInfo(folder).isDir()) return NewLibCheck::FolderMissing;
    const bool empty =
        QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    return empty ? NewLibCheck::CreateInExisting : NewLibCheck::FolderNotEmpty;
}

QString newLibraryMessage(NewLibCheck check) {
    switch (check) {
    case NewLibCheck::NoName:
        return QStringLiteral("Please give your image lib a NAME!");
    case NewLibCheck::NoFolder:
        return QStringLiteral("Please select a folder to store your image lib!");
    case NewLibCheck::FolderNotEmpty:
        return QStringLiteral("The folder is not empty, Please select an empty folder");
    case NewLibCheck::FolderMissing:
        return QStringLiteral("The folder does not exists, create?");
    case NewLibCheck::CreateInExisting:
        break;
    }
    return {};
}

QString folderDateStamp(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return QStringLiteral("%1-%2-%3-%4-%5-%6")
        .arg(d.year())
        .arg(d.month())
        .arg(d.day())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

QString suggestLibraryFolder(const QString& userTilelibFolder, const QString& name,
                             const QDateTime& when) {
    return joinPath(userTilelibFolder, name + folderDateStamp(when));
}

QString applySizeReadout(TtileLibCfg& cfg, double width, double height, double dpi) {
    cfg.widthPx = static_cast<std::int32_t>(std::trunc(width));
    cfg.heightPx = static_cast<std::int32_t>(std::trunc(height));
    cfg.SizeUnit = 1;
    cfg.DPI = Single(dpi);
    cfg.Widthf = Single(double(cfg.widthPx) / double(cfg.DPI));
    cfg.Heightf = Single(double(cfg.heightPx) / double(cfg.DPI));
    return QStringLiteral("Printed Cell Size :") + formatSize(cfg.Widthf) + QStringLiteral(" x ") +
           formatSize(cfg.Heightf) + QStringLiteral(" Inch") + QStringLiteral("  or  ") +
           formatSize(double(cfg.Widthf) * 25.4) + QStringLiteral(" x ") +
           formatSize(double(cfg.Heightf) * 25.4) + QStringLiteral(" mm");
}

void createTileLibrary(TTilelib& lib, const QString& folder, const QString& name, int widthPx,
                       int heightPx, double dpi) {
    if (widthPx < 1 || heightPx < 1)
        fail(QStringLiteral("tile width and height must be at least 1 pixel, not %1 x %2")
                 .arg(widthPx)
                 .arg(heightPx));
    if (!(dpi > 0)) fail(QStringLiteral("the PPI must be greater than 0"));
    const QString root = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    // Tile paths are built from the stored folder; a folder it cannot hold would misplace them.
    if (!fitsShortString(root))
        fail(QStringLiteral("the folder \"%1\" cannot be used for a tile library: its path is "
                            "longer than 255 bytes or holds characters outside Windows-1252")
                 .arg(root));
    for (const char* sub : {"source", "ready"}) {
        const QString dir = joinPath(root, QLatin1String(sub));
        if (!QDir().mkpath(dir)) fail(QStringLiteral("cannot create the folder \"%1\"").arg(dir));
    }
    lib.emptytilelib();
    lib.cfg.Rootpath.set(root);
    lib.cfg.name.set(name);
    applySizeReadout(lib.cfg, widthPx, heightPx, dpi);
    lib.SaveTilelib();
    saveImageFile(emptyLibraryPicture(), PreviewFileName(root), "jpg");
}

} // namespace vantorel::tilelib
