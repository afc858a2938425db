/*
 * Connects a CropView to the pipeline. It decodes the main image under size limits, fits it into
 * the crop view and forwards pointer events to CropFrame. It also places the automatic centred
 * crop and, in MakeFullSize, maps the frame back onto the full-resolution picture for the engine.
 * Loading runs NPA_LoadMainImage or NPA_LoadMainImageStream, then NPA_ReadMainPicture, then
 * setMainImage, which refits mi_Zoom. Because W() and H() come from mi_Zoom, the frame means
 * nothing until an image is set, and refitCropView must rescale frame and mi_Zoom together.
 */
#include "workflow/main_image.h"
#include "tilelib/photo_folders.h"

#include <QDir>
#include <QFileInfo>

#include "engine/cut_model.h"
#include "imaging/color_info.h"
#include "imaging/image_func.h"
#include "imaging/photo_reader.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace vantorel::workflow {

TAlphaColor NPA_AutoCrop(CropView& v, double widthPx, double heightPx) {
    const double W = v.W(), H = v.H();
    double w = widthPx, h = heightPx;
    if (w > 0 && h > 0) {
        // With a 600 x 450 view and a 768 x 576 mosaic, k = min(540 / 768, 405 / 576) = 0.703125.
        // The frame is 540 x 405 at left 30, top 22.5.
        const double k = std::min(0.9 * W / w, 0.9 * H / h);
        w *= k;
        h *= k;
    } else {
        // A mosaic size that is not positive gives a zero-size frame at the view's centre.
        w = h = 0;
    }
    const double left = (W - w) / 2, top = (H - h) / 2;
    v.setCropRect({Single(left), Single(top), Single(left + w), Single(top + h)});
    // The region of mi_Zoom under the frame, in its device pixels.
    imaging::TimgColorInfo info{};
    // The frame is in logical units and mi_Zoom in device pixels, hence the scaling by sceneScale.
    imaging::GetColorInfo16(v.mi_Zoom, v.CropRect.scaled(v.sceneScale), info);
    return info.ci1.rgb;
}

int NPA_CropCornerAt(const CropView& v, TPointF p) {
    return v.cornerAt(p);
}

void Img_maincropMouseDown(CropView& v, Single X, Single Y) {
    v.pointerDown(X, Y);
}

void Img_maincropMouseMove(CropView& v, Single X, Single Y, double widthPx, double heightPx) {
    v.pointerMove(X, Y, v.W(), v.H(), widthPx, heightPx);
}

void Img_maincropMouseUp(CropView& v) {
    v.pointerUp();
}
// Leaving the view ends a drag exactly as a release does.
void Img_maincropMouseLeave(CropView& v) {
    v.pointerUp();
}

namespace {

QImage fitZoom(const CropView& v) {
    QImage zoom;
    // The target box is the view's logical size times sceneScale, truncated to whole device
    // pixels.
    imaging::Bitmap_FitInto(v.mi_org, zoom, int(std::trunc(v.viewWidth * v.sceneScale)),
                            int(std::trunc(v.viewHeight * v.sceneScale)));
    return zoom;
}

} // namespace

void refitCropView(CropView& v, Single viewWidth, Single viewHeight, Single sceneScale) {
    // Written as !(sceneScale > 0) so a NaN scale is refused too; refused sizes leave the view
    // untouched.
    if (viewWidth <= 0 || viewHeight <= 0 || !(sceneScale > 0)) return;
    const Single oldW = v.W();
    v.viewWidth = viewWidth;
    v.viewHeight = viewHeight;
    v.sceneScale = sceneScale;
    // Without an image only the new sizes are stored; the frame keeps its values.
    if (v.mi_org.isNull()) return;
    v.mi_Zoom = fitZoom(v);
    // The frame scales by the ratio of the new logical width to the old one. A view going from 600
    // to 300 units wide halves it.
    if (oldW > 0 && v.W() > 0) v.setCropRect(v.CropRect.scaled(double(v.W()) / oldW));
}

void setMainImage(CropView& v, QImage picture) {
    v.mi_org = imaging::toWorkingFormat(std::move(picture));
    v.mi_Zoom = fitZoom(v);
    v.lb_miSize =
        QStringLiteral("File Size %1x%2 pixels").arg(v.mi_org.width()).arg(v.mi_org.height());
}

DroppedPaths classifyDroppedPaths(const QStringList& paths) {
    DroppedPaths d;
    for (const QString& path : paths) {
        const QFileInfo fi(path);
        // The first project, whether a folder holding Mosaic.Prj or the file itself, returns at
        // once and drops any picture found before it.
        if (fi.isDir() && QFileInfo(QDir(path).filePath(QStringLiteral("Mosaic.Prj"))).isFile()) {
            d.project = QDir(path).filePath(QStringLiteral("Mosaic.Prj"));
            return d;
        }
        if (fi.isFile() &&
            fi.fileName().compare(QLatin1String("Mosaic.Prj"), Qt::CaseInsensitive) == 0) {
            d.project = fi.absoluteFilePath();
            return d;
        }
        // Only the first picture file is kept; later ones are ignored.
        if (d.picture.isEmpty() && fi.isFile() && tilelib::IsPhotoFileName(path))
            d.picture = fi.absoluteFilePath();
    }
    return d;
}

QImage NPA_ReadMainPicture(imaging::PhotoReader& reader, const QString& what) {
    const auto fail = [&](const QString& why) {
        return WorkflowError(QStringLiteral("cannot read the main image %1: %2").arg(what, why));
    };
    // The header alone tells the size: a bomb is refused before any pixel is decoded.
    const QSize size = reader.size();
    // When the header gives no usable size, these checks are skipped and only the reduction after
    // decoding applies.
    if (size.isValid() && !size.isEmpty()) {
        const qint64 pixels = qint64(size.width()) * size.height();
        // Beyond the allocation limit even a reduced decode would take minutes for some
        // formats (PNG inflates every row): such a picture is no photo.
        if (pixels * 4 > qint64(kImageAllocationLimitMB) * 1024 * 1024)
            throw fail(QStringLiteral("the picture is %1 x %2 pixels, too large to decode "
                                      "(at most %3 MB)")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(kImageAllocationLimitMB));
        if (pixels > kMainImageMaxPixels) {
            // Multiplying each side by k brings the area to about the maximum. 12000 x 9000 gives
            // k ≈ 0.788 and 9459 x 7094, about 67.1 million pixels.
            const double k = std::sqrt(double(kMainImageMaxPixels) / double(pixels));
            // JPEG scales while decoding; the others are reduced once decoded.
            reader.setScaledSize(QSize(std::max(1, int(size.width() * k)),
                                       std::max(1, int(size.height() * k))));
        }
    }
    QImage picture = reader.read();
    if (picture.isNull()) throw fail(reader.errorString());
    const qint64 pixels = qint64(picture.width()) * picture.height();
    // Reduces again after decoding, for readers that ignore setScaledSize and for headers that
    // gave no size.
    if (pixels > kMainImageMaxPixels) {
        const double k = std::sqrt(double(kMainImageMaxPixels) / double(pixels));
        // IgnoreAspectRatio is harmless here because both sides were already multiplied by the
        // same k.
        picture = picture.scaled(std::max(1, int(picture.width() * k)),
                                 std::max(1, int(picture.height() * k)), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        if (picture.isNull()) throw fail(QStringLiteral("not enough memory to reduce it"));
    }
    return picture;
}

bool NPA_LoadMainImage(CropView& v, const QString& path) {
    // Returns before any reader exists, so the current image stays.
    if (!QFileInfo(path).isFile()) return false;
    imaging::PhotoReader reader(path);
    // setMainImage runs only after decoding succeeded, so a throw leaves the previous image in
    // place.
    setMainImage(v, NPA_ReadMainPicture(reader, QStringLiteral("\"%1\"").arg(path)));
    return true;
}

bool NPA_LoadMainImageStream(CropView& v, const QByteArray& data) {
    if (data.isEmpty()) return false;
    imaging::PhotoReader reader(data);
    setMainImage(v, NPA_ReadMainPicture(reader, QStringLiteral("from memory")));
    return true;
}
void MakeFullSize(const CropView& v, engine::MosaicContext& ctx, QStringList* log, bool holdCut) {
    // Without both images the context is left untouched.
    if (v.mi_org.isNull() || v.mi_Zoom.isNull()) return;
    const auto& cfg = ctx.mproject->cfg;
    if (log) {
        *log << QStringLiteral("mi_org_wd%1").arg(v.mi_org.width())
             << QStringLiteral("mi_Zoom_wd%1").arg(v.mi_Zoom.width())
             << QStringLiteral("mainformScreenScale%1").arg(double(v.ScreenScale))
             << QStringLiteral("mproject.cfg.WidthPx%1").arg(cfg.WidthPx);
    }
    // Maps logical crop units to mi_org pixels via device pixels. With mi_org 4000 wide, mi_Zoom
    // 600 and sceneScale 1, k ≈ 6.667, so a frame left of 30 becomes 200.
    const double k = double(v.mi_org.width()) / v.mi_Zoom.width() * v.sceneScale;
    const TRectF src = v.CropRect.scaled(k);
    // The cut is half the mosaic's pixel size, so a 768 x 576 mosaic gives 384 x 288.
    const int w = int(std::trunc(cfg.WidthPx / 2)), h = int(std::trunc(cfg.HeightPx / 2));
    // A mosaic too small for a cut clears the crop, the origin and the scale.
    if (w <= 0 || h <= 0) {
        ctx.MainImageCrop = QImage();
        ctx.MainImageOrigin = {};
        ctx.MainImageScale = 0;
        return;
    }
    const engine::MainImageSource origin{v.mi_org, src.Left, src.Top, src.Right, src.Bottom, w, h};
    // Where the cut can be sampled without drawing it, it is drawn only to be kept.
    const bool modelled = engine::CutModel::covers(origin);
    if (holdCut || !modelled) {
        QImage crop = engine::drawCut(origin);
        if (crop.isNull())
            throw WorkflowError(
                QStringLiteral("not enough memory for a %1 x %2 main image").arg(w).arg(h));
        ctx.MainImageCrop = std::move(crop);
    } else {
        ctx.MainImageCrop = QImage();
    }
    // When the cut cannot be modelled, the engine samples the cut just drawn instead of mi_org.
    ctx.MainImageOrigin = modelled ? origin : engine::MainImageSource::ofCut(ctx.MainImageCrop);
    // This is the ratio of cut to mosaic width, about 0.5 after the halving above.
    ctx.MainImageScale = double(w) / cfg.WidthPx;
}

} // namespace vantorel::workflow
