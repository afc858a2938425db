/*
 * Crops one library tile afresh from its source photo. ImageEdit_Load puts the photo into the crop
 * view, sets the tile size from the library config, places the frame by auto crop, moves it over
 * the smart crop when the existing ready tile matches that better, and renders a preview into
 * output. The mouse handlers forward to the crop view, and mouse up renders again. ImageEdit_Crop
 * renders, saves the ready tile and recomputes its colour descriptions. All of these share the
 * editor's view, tileW/tileH, current and output.
 */
#include "tools/tile_image_edit.h"

#include "tilelib/library_building.h"
#include "workflow/project_folder.h"

#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantorel::tools {

// A non-positive scale falls back to 1. The scene and screen scales are kept equal.
void TileImageEditor::setViewSize(float width, float height, float screenScale) {
    view.viewWidth = width;
    view.viewHeight = height;
    view.sceneScale = view.ScreenScale = screenScale > 0 ? screenScale : 1.0f;
}

namespace {

// Mean difference per channel of two pictures of one size; large when they differ in size.
double pictureDistance(const QImage& a, const QImage& b) {
    // Gives 0..255. For example, images equal except for red being 30 higher everywhere give 30/3
    // = 10. Size mismatch or a null image gives 1e9, which never wins a comparison.
    if (a.size() != b.size() || a.isNull()) return 1e9;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(qRed(p[c]) - qRed(q[c])) + std::abs(qGreen(p[c]) - qGreen(q[c])) +
                   std::abs(qBlue(p[c]) - qBlue(q[c]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// The library keeps no note of how a tile was cut: when the ready tile looks more like the
// smart crop's cut than the centre's, the frame (its size kept) moves over the smart cut.
void startOverSmartCrop(TileImageEditor& e, const QImage& photo, const QImage& ready) {
    // Returns with the frame untouched when there is no ready tile or when both cuts share a
    // centre within one pixel.
    const QRectF smart = tilelib::tileSourceRect(photo, e.tileW, e.tileH, tilelib::TileCrop::Smart);
    const QRectF centre =
        tilelib::tileSourceRect(photo, e.tileW, e.tileH, tilelib::TileCrop::Centre);
    if (ready.isNull() || (smart.center() - centre.center()).manhattanLength() < 1.0) return;
    const QImage smartTile = tilelib::makeTile(photo, e.tileW, e.tileH, tilelib::TileCrop::Smart);
    const QImage centreTile = tilelib::makeTile(photo, e.tileW, e.tileH);
    if (pictureDistance(ready, smartTile) >= pictureDistance(ready, centreTile)) return;
    workflow::CropView& v = e.view;
    // f turns view units into photo pixels. For example, a photo 4000 wide, a zoom of 1000 and a
    // screen scale of 2 give f = 8, so a smart centre at x = 2000 is 250 in view units. The frame
    // is then centred there and clamped inside the photo.
    const double f = double(v.mi_org.width()) / v.mi_Zoom.width() * v.ScreenScale;
    const engine::TRectF frame = v.CropRect;
    const double w = frame.Width(), h = frame.Height();
    const double maxX = v.mi_org.width() / f, maxY = v.mi_org.height() / f;
    const double left = std::clamp(smart.center().x() / f - w / 2, 0.0, std::max(0.0, maxX - w));
    const double top = std::clamp(smart.center().y() / f - h / 2, 0.0, std::max(0.0, maxY - h));
    v.setCropRect({float(left), float(top), float(left + w), float(top + h)});
}

} // namespace

// Returns false for an index outside the library or a source photo that is not a file. With no
// readable ready tile, current falls back to the photo, and the smart-crop move is skipped. The
// order matters: the frame is auto-cropped on the photo just set, then may be moved, and only then
// rendered.
bool ImageEdit_Load(TileImageEditor& e, const tilelib::TTilelib& lib) {
    if (e.editedIndex < 0 || e.editedIndex >= std::min(lib.Count, tilelib::kTileSlots))
        return false;
    const QString source = lib.GetsourceName(e.editedIndex);
    if (!QFileInfo(source).isFile()) return false;
    const QImage photo = tilelib::loadPhotoForTile(source, 0, 0, false);
    const QString ready = lib.GetFullName(e.editedIndex);
    QImage current;
    if (QFileInfo(ready).isFile()) current = QImage(ready);
    e.current = current.isNull() ? photo : current;
    e.tileW = std::max(1, lib.cfg.widthPx);
    e.tileH = std::max(1, lib.cfg.heightPx);
    workflow::setMainImage(e.view, photo);
    ImageEdit_InitCrop(e);
    startOverSmartCrop(e, photo, current);
    ImageEdit_CropTo(e, e.output);
    return true;
}

void ImageEdit_InitCrop(TileImageEditor& e) {
    workflow::NPA_AutoCrop(e.view, e.tileW, e.tileH);
}

engine::TRectF ImageEdit_FitAspect(const TileImageEditor& e, const engine::TRectF& rect,
                                   int anchor) {
    return workflow::NPA_FitCropToAspect(rect, anchor, e.tileW, e.tileH);
}

int ImageEdit_HitCorner(const TileImageEditor& e, engine::TPointF p) {
    return workflow::NPA_CropCornerAt(e.view, p);
}

// Scales the frame from view units into photo pixels and stretches that part into tileW x tileH
// over white. output is left as it was when either image is missing.
void ImageEdit_CropTo(const TileImageEditor& e, QImage& output) {
    const workflow::CropView& v = e.view;
    if (v.mi_org.isNull() || v.mi_Zoom.isNull() || e.tileW <= 0 || e.tileH <= 0) return;
    const double f = double(v.mi_org.width()) / v.mi_Zoom.width() * v.ScreenScale;
    const engine::TRectF src = v.CropRect.scaled(f);
    QImage out(e.tileW, e.tileH, QImage::Format_ARGB32);
    out.fill(0xFFFFFFFFu);
    {
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRectF(0, 0, e.tileW, e.tileH), v.mi_org,
                          QRectF(src.Left, src.Top, src.Width(), src.Height()));
    }
    output = out;
}

void ImageEdit_MouseDown(TileImageEditor& e, float x, float y) {
    workflow::Img_maincropMouseDown(e.view, x, y);
}

void ImageEdit_MouseMove(TileImageEditor& e, float x, float y) {
    workflow::Img_maincropMouseMove(e.view, x, y, e.tileW, e.tileH);
}

// The preview follows the frame only once the drag ends.
void ImageEdit_MouseUp(TileImageEditor& e) {
    workflow::Img_maincropMouseUp(e.view);
    ImageEdit_CropTo(e, e.output);
}

void ImageEdit_MouseLeave(TileImageEditor& e) {
    workflow::Img_maincropMouseLeave(e.view);
}

// Returns false when no photo is loaded or the index is out of range. beforeWrite receives the
// ready path before that file is overwritten. After saving, ICinfo and ICinfoRot are recomputed
// from the new picture, and current shows it.
bool ImageEdit_Crop(TileImageEditor& e, tilelib::TTilelib& lib,
                    const std::function<void(const QString&)>& beforeWrite) {
    if (e.view.mi_org.isNull()) return false;
    const int i = e.editedIndex;
    if (i < 0 || i >= std::min(lib.Count, tilelib::kTileSlots)) return false;
    ImageEdit_CropTo(e, e.output);
    const QString ready = lib.GetFullName(i);
    if (beforeWrite) beforeWrite(ready);
    // In the library's format for the name: a HEIC photo's ready tile is a JPEG.
    tilelib::saveReadyTile(e.output, ready);
    tilelib::TTileItem& item = lib.items[i];
    tilelib::describeTile(e.output, item.ICinfo, item.ICinfoRot);
    e.current = e.output;
    return true;
}

} // namespace vantorel::tools
