#include "outputs/deep_zoom.h"

#include "engine/mosaic_render.h"
#include "outputs/output_text.h"
#include "outputs/staged_files.h"
#include "resources/web_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::outputs {

namespace {

constexpr int T = kDeepZoomTileSize;
constexpr int O = kDeepZoomOverlap;

const QString kPageName = QStringLiteral("index.html");
const QString kDescriptorName = QStringLiteral("mosaic.dzi");
const QString kTilesName = QStringLiteral("mosaic_files");
const QString kViewerName = QStringLiteral("viewer");

int ceilShift(int v, int k) {
    return int((qint64(v) + (qint64(1) << k) - 1) >> k);
}

// The first row (or column) of tile t and one past its last, of a level n pixels long.
std::pair<int, int> tileSpan(int t, int n) {
    return {std::max(0, t * T - O), std::min(n, (t + 1) * T + O)};
}

// Mean of two rows of n pixels each into a row of ceil(n / 2): each pixel of the level below
// is the mean of the two by two pixels above it (of two, or one, at an odd edge).
void halveRows(const QRgb* a, const QRgb* b, int n, QRgb* out) {
    const int half = n / 2;
    for (int x = 0; x < half; ++x) {
        const QRgb p = a[2 * x], q = a[2 * x + 1], r = b[2 * x], s = b[2 * x + 1];
        out[x] = qRgb((qRed(p) + qRed(q) + qRed(r) + qRed(s) + 2) >> 2,
                      (qGreen(p) + qGreen(q) + qGreen(r) + qGreen(s) + 2) >> 2,
                      (qBlue(p) + qBlue(q) + qBlue(r) + qBlue(s) + 2) >> 2);
    }
    if (n % 2) {
        const QRgb p = a[n - 1], r = b[n - 1];
        out[half] = qRgb((qRed(p) + qRed(r) + 1) >> 1, (qGreen(p) + qGreen(r) + 1) >> 1,
                         (qBlue(p) + qBlue(r) + 1) >> 1);
    }
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush())
        throw OutputError(QStringLiteral("cannot write \"%1\": %2").arg(path, f.errorString()));
}

QString canonicalOrAbsolute(const QString& path) {
    // The part that exists, with links resolved, and the rest as given.
    QFileInfo fi(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    QStringList rest;
    while (!fi.exists() && !fi.isRoot() && fi.fileName() != fi.filePath()) {
        rest.prepend(fi.fileName());
        fi = QFileInfo(fi.absolutePath());
    }
    QString base = fi.exists() ? fi.canonicalFilePath() : fi.absoluteFilePath();
    for (const QString& part : std::as_const(rest))
        base = QDir(base).filePath(part);
    return QDir::cleanPath(base);
}

bool isWithin(const QString& path, const QString& root) {
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// An earlier page of the program: its page, which names the program, and its descriptor.
bool holdsWebPage(const QDir& dir) {
    QFile page(dir.filePath(kPageName));
    if (!QFileInfo(dir.filePath(kDescriptorName)).isFile() || !page.open(QIODevice::ReadOnly))
        return false;
    return page.read(4096).contains("<meta name=\"generator\" content=\"Vantorel\">");
}

// The picture at its pixel size for the length of an export, whatever screen shows it.
class PixelSizeScope {
  public:
    explicit PixelSizeScope(engine::MosaicContext& ctx) : m_ctx(ctx), m_was(ctx.ScreenScale) {
        ctx.ScreenScale = 1.0f;
    }
    ~PixelSizeScope() { m_ctx.ScreenScale = m_was; }
    PixelSizeScope(const PixelSizeScope&) = delete;
    PixelSizeScope& operator=(const PixelSizeScope&) = delete;

  private:
    engine::MosaicContext& m_ctx;
    float m_was;
};

// Runs work on each band pushed, in order, on a thread of its own, so the pyramid is cut and
// encoded on another core while the next band is drawn. At most two bands wait.
class BandWorker {
  public:
    explicit BandWorker(std::function<void(const QImage&)> work)
        : m_work(std::move(work)), m_thread([this] { run(); }) {}
    // A worker stopped early (the drawing failed or was stopped) drops what waits.
    ~BandWorker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_waiting.clear();
        }
        m_changed.notify_all();
        m_thread.join();
    }
    BandWorker(const BandWorker&) = delete;
    BandWorker& operator=(const BandWorker&) = delete;

    // Throws what the work threw on an earlier band.
    void push(QImage&& band) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting.size() < 2 || m_error; });
        if (m_error) std::rethrow_exception(m_error);
        m_waiting.push_back(std::move(band));
        lock.unlock();
        m_changed.notify_all();
    }
    // Waits until every band is done; throws what the work threw.
    void finish() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return (m_waiting.empty() && !m_busy) || m_error; });
        if (m_error) std::rethrow_exception(m_error);
    }

  private:
    void run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return !m_waiting.empty() || m_stop; });
            if (m_stop) return;
            const QImage band = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
            lock.unlock();
            m_changed.notify_all();
            std::exception_ptr error;
            try {
                m_work(band);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_busy = false;
            if (error) {
                m_error = error;
                m_waiting.clear();
            }
            m_changed.notify_all();
        }
    }

    std::function<void(const QImage&)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QImage> m_waiting;
    bool m_busy = false, m_stop = false;
    std::exception_ptr m_error;
    std::thread m_thread; // last: starts once the rest is there
};

} // namespace

// ---------------------------------------------------------------------------------------
// Geometry

DeepZoomGeometry::DeepZoomGeometry(QSize picture) : m_size(picture) {
    const int longest = std::max(picture.width(), picture.height());
    if (longest <= 0) return;
    int k = 0;
    while ((qint64(1) << k) < longest)
        ++k;
    m_levels = k + 1;
}

QSize DeepZoomGeometry::levelSize(int level) const {
    if (level < 0 || level >= m_levels) return {};
    const int k = m_levels - 1 - level;
    return {ceilShift(m_size.width(), k), ceilShift(m_size.height(), k)};
}

QSize DeepZoomGeometry::tileCount(int level) const {
    const QSize s = levelSize(level);
    return {(s.width() + T - 1) / T, (s.height() + T - 1) / T};
}

QRect DeepZoomGeometry::tileRect(int level, int column, int row) const {
    const QSize s = levelSize(level);
    const auto [x0, x1] = tileSpan(column, s.width());
    const auto [y0, y1] = tileSpan(row, s.height());
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QByteArray deepZoomDescriptor(QSize picture) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Image xmlns=\"http://schemas.microsoft.com/deepzoom/2008\" "
                          "TileSize=\"%1\" Overlap=\"%2\" Format=\"jpg\">\n"
                          "  <Size Width=\"%3\" Height=\"%4\"/>\n"
                          "</Image>\n")
        .arg(T)
        .arg(O)
        .arg(picture.width())
        .arg(picture.height())
        .toUtf8();
}

// ---------------------------------------------------------------------------------------
// The pyramid, row by row

struct DeepZoomWriter::Levels {
    struct Level {
        QSize size;
        QSize tiles;
        QString folder;
        QImage rows;               // the rows of the next row of tiles, from its first
        int top = 0;               // the level row that rows' first line holds
        int filled = 0;            // lines of rows holding level rows
        int tileRow = 0;           // the next row of tiles to write
        int received = 0;          // level rows received so far
        std::vector<QRgb> waiting; // an even row waiting for the odd one below it
        bool hasWaiting = false;
        std::vector<QRgb> halved; // the row made for the level below
    };
    DeepZoomGeometry geometry;
    std::vector<Level> levels;
    int quality = kDeepZoomJpegQuality;
    int written = 0;

    explicit Levels(QSize picture) : geometry(picture) {}

    void writeTileRow(Level& L) {
        for (int c = 0; c < L.tiles.width(); ++c) {
            const auto [x0, x1] = tileSpan(c, L.size.width());
            // The tile is a window on the rows, not a copy.
            const QImage tile(L.rows.constScanLine(0) + x0 * 4, x1 - x0, L.filled,
                              L.rows.bytesPerLine(), QImage::Format_RGB32);
            const QString path =
                QDir(L.folder).filePath(QStringLiteral("%1_%2.jpg").arg(c).arg(L.tileRow));
            QFile file(path);
            QImageWriter writer(&file, "jpg");
            writer.setQuality(quality);
            if (!file.open(QIODevice::WriteOnly) || !writer.write(tile) || !file.flush())
                throw OutputError(QStringLiteral("cannot write \"%1\": %2")
                                      .arg(path, file.error() != QFileDevice::NoError
                                                     ? file.errorString()
                                                     : writer.errorString()));
            ++written;
        }
        ++L.tileRow;
    }

    void addRow(int level, const QRgb* row) {
        Level& L = levels[std::size_t(level)];
        if (L.received >= L.size.height())
            throw OutputError(QStringLiteral("more rows than the picture has"));
        const int w = L.size.width();
        std::memcpy(L.rows.scanLine(L.filled), row, std::size_t(w) * sizeof(QRgb));
        ++L.filled;
        ++L.received;
        // A row of tiles is written once its last row came; the rows it shares with the
        // next row of tiles (the overlap) stay.
        while (L.tileRow < L.tiles.height() &&
               L.top + L.filled == tileSpan(L.tileRow, L.size.height()).second) {
            writeTileRow(L);
            if (L.tileRow == L.tiles.height()) break;
            const int nextTop = tileSpan(L.tileRow, L.size.height()).first;
            const int keep = L.top + L.filled - nextTop;
            for (int i = 0; i < keep; ++i)
                std::memcpy(L.rows.scanLine(i), L.rows.constScanLine(L.filled - keep + i),
                            std::size_t(w) * sizeof(QRgb));
            L.top = nextTop;
            L.filled = keep;
        }
        if (level == 0) return;
        // Every two rows make one of the level below; a last odd row makes one alone.
        const bool last = L.received == L.size.height();
        if (!L.hasWaiting && !last) {
            L.waiting.assign(row, row + w);
            L.hasWaiting = true;
            return;
        }
        halveRows(L.hasWaiting ? L.waiting.data() : row, row, w, L.halved.data());
        L.hasWaiting = false;
        addRow(level - 1, L.halved.data());
    }
};

DeepZoomWriter::DeepZoomWriter(QSize picture, const QString& folder, int jpegQuality)
    : m_levels(std::make_unique<Levels>(picture)) {
    m_levels->quality = jpegQuality;
    const DeepZoomGeometry& g = m_levels->geometry;
    for (int l = 0; l < g.levelCount(); ++l) {
        Levels::Level L;
        L.size = g.levelSize(l);
        L.tiles = g.tileCount(l);
        L.folder = QDir(folder).filePath(QString::number(l));
        if (!QDir().mkpath(L.folder))
            throw OutputError(QStringLiteral("cannot create the folder \"%1\"").arg(L.folder));
        L.rows = QImage(L.size.width(), std::min(L.size.height(), T + 2 * O), QImage::Format_RGB32);
        L.halved.resize(std::size_t((L.size.width() + 1) / 2));
        if (L.rows.isNull())
            throw OutputError(QStringLiteral("not enough memory for the rows of a %1 x %2 picture")
                                  .arg(L.size.width())
                                  .arg(L.size.height()));
        m_levels->levels.push_back(std::move(L));
    }
}

DeepZoomWriter::~DeepZoomWriter() = default;

void DeepZoomWriter::addRows(const QImage& band) {
    auto& levels = m_levels->levels;
    if (levels.empty()) return;
    const int top = int(levels.size()) - 1;
    if (band.width() != levels.back().size.width() ||
        (band.format() != QImage::Format_RGB32 && band.format() != QImage::Format_ARGB32))
        throw OutputError(QStringLiteral("a band of the wrong width or format"));
    for (int y = 0; y < band.height(); ++y)
        m_levels->addRow(top, reinterpret_cast<const QRgb*>(band.constScanLine(y)));
}

void DeepZoomWriter::finish() const {
    for (const auto& L : m_levels->levels)
        if (L.received != L.size.height())
            throw OutputError(QStringLiteral("the picture ended after %1 of its %2 rows")
                                  .arg(m_levels->levels.back().received)
                                  .arg(m_levels->levels.back().size.height()));
}

int DeepZoomWriter::tilesWritten() const {
    return m_levels->written;
}

// ---------------------------------------------------------------------------------------
// The page

QString webPageTitle(const QString& projectFolder, const QString& pageFolder) {
    const QString project = QFileInfo(QDir::cleanPath(projectFolder)).fileName();
    if (!projectFolder.isEmpty() && !project.isEmpty()) return project;
    const QString page =
        QFileInfo(QDir::cleanPath(QFileInfo(pageFolder).absoluteFilePath())).fileName();
    return page.isEmpty() ? QStringLiteral("Photo mosaic") : page;
}

QByteArray webPageText(const QString& title, QSize picture) {
    QString page = QString::fromUtf8(resources::webPageTemplate());
    if (page.isEmpty()) return {};
    page.replace(QLatin1String("@TITLE@"), title.toHtmlEscaped());
    page.replace(QLatin1String("@WIDTH@"), QString::number(picture.width()));
    page.replace(QLatin1String("@HEIGHT@"), QString::number(picture.height()));
    page.replace(QLatin1String("@TILE_SIZE@"), QString::number(T));
    page.replace(QLatin1String("@OVERLAP@"), QString::number(O));
    page.replace(QLatin1String("@FORMAT@"), QStringLiteral("jpg"));
    return page.toUtf8();
}

WebPageFolder checkWebPageFolder(const QString& folder, const QString& projectFolder) {
    const QFileInfo fi(folder);
    if (fi.exists() && !fi.isDir()) return WebPageFolder::NotAFolder;
    if (!projectFolder.isEmpty()) {
        const QString out = canonicalOrAbsolute(folder);
        const QString root = canonicalOrAbsolute(projectFolder);
        if (out == root || isWithin(out, QDir(root).filePath(QStringLiteral("ready"))) ||
            isWithin(out, QDir(root).filePath(QStringLiteral("source"))))
            return WebPageFolder::ProjectFiles;
    }
    const QDir dir(folder);
    if (!fi.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ||
        holdsWebPage(dir))
        return WebPageFolder::Fine;
    return WebPageFolder::OtherFiles;
}

QString webPageFolderMessage(WebPageFolder check, const QString& folder) {
    const QString shown = QDir::toNativeSeparators(folder);
    switch (check) {
    case WebPageFolder::Fine:
        return {};
    case WebPageFolder::ProjectFiles:
        return QStringLiteral("\"%1\" is the project's own folder or one of its tile folders; "
                              "choose another folder for the web page")
            .arg(shown);
    case WebPageFolder::NotAFolder:
        return QStringLiteral("\"%1\" is a file; choose a folder for the web page").arg(shown);
    case WebPageFolder::OtherFiles:
        return QStringLiteral("the folder \"%1\" holds other files and no earlier web page of "
                              "the mosaic; choose a new or empty folder")
            .arg(shown);
    }
    return {};
}

WebPageResult Web_Export(engine::MosaicContext& ctx, const QString& folder, const QString& title,
                         imaging::Progress* progress) {
    const PixelSizeScope pixelSize(ctx);
    const engine::Single scale = engine::Single(ctx.mproject->cfg.PreviewScale);
    WebPageResult result;
    // The size the bands are drawn at (the main window's view may be reduced, and may not
    // be drawable whole).
    result.size = engine::BandedPictureSize(ctx, scale);
    if (result.size.isEmpty())
        throw OutputError(QStringLiteral("the mosaic has no picture yet; render it first"));
    const auto viewer = resources::webViewerFiles();
    const QByteArray page = webPageText(title, result.size);
    if (viewer.empty() || page.isEmpty())
        throw OutputError(QStringLiteral("this program carries no web page viewer"));

    imaging::Progress& bar = imaging::progressOrNone(progress);
    // Stopped, nothing is replaced: the files are put in place together at the end.
    const imaging::CancellableScope cancellable(bar);
    StagedFiles staged(folder);
    {
        DeepZoomWriter pyramid(result.size, staged.stagedPath(kTilesName));
        BandWorker cutter([&pyramid](const QImage& band) { pyramid.addRows(band); });
        // Bands of about 16 MB, as the banded JPEG of the picture: up to four are alive at a
        // time (drawn, two waiting, being cut).
        const int bandRows = std::max(16, int((16 << 20) / (qint64(result.size.width()) * 4)));
        engine::RenderViewInBands(
            ctx, scale, bandRows,
            [&](QImage& band, int) {
                cutter.push(std::move(band));
                bar.processEvents();
            },
            progress);
        cutter.finish();
        pyramid.finish();
        result.tiles = pyramid.tilesWritten();
    }
    // The viewer's files are named by their paths in the folder, under viewer/.
    const QDir stage = QFileInfo(staged.stagedPath(kViewerName)).absoluteDir();
    for (const auto& [name, bytes] : viewer) {
        const QString path = stage.filePath(name);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw OutputError(QStringLiteral("cannot create the folder for \"%1\"").arg(path));
        writeWholeFile(path, bytes);
    }
    writeWholeFile(staged.stagedPath(kDescriptorName), deepZoomDescriptor(result.size));
    // The page last: a page is there only when all it shows is.
    writeWholeFile(staged.stagedPath(kPageName), page);
    staged.commit();
    result.page = QDir(folder).filePath(kPageName);
    return result;
}

} // namespace vantorel::outputs
