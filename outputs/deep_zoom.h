#pragma once
// The zoomable web page of the final mosaic: a Deep Zoom pyramid (mosaic.dzi and
// mosaic_files/<level>/<column>_<row>.jpg) drawn band by band, never holding the whole
// picture, and an index.html that shows it offline with the viewer the program carries.
#include "engine/mosaic_context.h"
#include "imaging/progress.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

namespace vantorel::outputs {

constexpr int kDeepZoomTileSize = 254;
constexpr int kDeepZoomOverlap = 1;
// The pyramid is seen on screens, mostly scaled down by the viewer: 85, the usual quality of
// photos on the web, takes about 60 % of the bytes of 95 and 80 % of 90 (74, 125 and 90 kB
// for a test mosaic of 596 x 336 pixels).
constexpr int kDeepZoomJpegQuality = 85;

// The levels of a picture's pyramid: the top level (levelCount() - 1) is the picture, each
// level below it half the one above, rounded up, and level 0 is one pixel.
class DeepZoomGeometry {
  public:
    explicit DeepZoomGeometry(QSize picture);
    // ceil(log2(max(width, height))) + 1.
    int levelCount() const { return m_levels; }
    QSize levelSize(int level) const;
    // Tile columns and rows of a level.
    QSize tileCount(int level) const;
    // The pixels tile (column, row) holds: its square of kDeepZoomTileSize and
    // kDeepZoomOverlap pixels of each neighbour.
    QRect tileRect(int level, int column, int row) const;

  private:
    QSize m_size;
    int m_levels = 0;
};

// The mosaic.dzi of a picture.
QByteArray deepZoomDescriptor(QSize picture);

// Writes every level's tiles as JPEG files (folder/<level>/<column>_<row>.jpg) from the
// picture's rows given from the top, keeping of each level only the rows its next row of
// tiles needs: a few hundred rows per level, whatever the picture's height.
class DeepZoomWriter {
  public:
    // Throws OutputError when the level folders cannot be made.
    DeepZoomWriter(QSize picture, const QString& folder, int jpegQuality = kDeepZoomJpegQuality);
    ~DeepZoomWriter();
    DeepZoomWriter(const DeepZoomWriter&) = delete;
    DeepZoomWriter& operator=(const DeepZoomWriter&) = delete;
    // The next rows: an opaque picture as wide as the picture (Format_RGB32 or ARGB32).
    // Throws OutputError for a tile that cannot be written or rows beyond the picture.
    void addRows(const QImage& band);
    // Throws OutputError unless every row came.
    void finish() const;
    int tilesWritten() const;

  private:
    struct Levels;
    std::unique_ptr<Levels> m_levels;
};

// The page's title: the name of the project folder, else of the page's folder.
QString webPageTitle(const QString& projectFolder, const QString& pageFolder);
// index.html for a picture of size, titled title.
QByteArray webPageText(const QString& title, QSize picture);

// Whether a folder may take a web page.
enum class WebPageFolder {
    Fine,         // new, empty, or holding an earlier web page of the program
    ProjectFiles, // the project's folder or its tile folders
    NotAFolder,   // a file
    OtherFiles,   // holds files that are no web page of the program
};
// projectFolder may be empty (a mosaic not saved yet).
WebPageFolder checkWebPageFolder(const QString& folder, const QString& projectFolder);
// Why a folder may not take the page; empty for Fine.
QString webPageFolderMessage(WebPageFolder check, const QString& folder);

struct WebPageResult {
    QString page; // index.html
    QSize size;   // of the picture
    int tiles = 0;
};

// The final mosaic at its pixel size (cfg.PreviewScale at ScreenScale 1) as a web page in
// folder: index.html, mosaic.dzi, mosaic_files/ and viewer/. Everything is written aside and
// put in place together at the end, replacing an earlier page there, so a failure or a stop
// (imaging::Cancelled) leaves the folder as it was. Throws OutputError, or RenderError for a
// tile photo that cannot be read or a picture too large to draw.
WebPageResult Web_Export(engine::MosaicContext& ctx, const QString& folder, const QString& title,
                         imaging::Progress* progress);

} // namespace vantorel::outputs
