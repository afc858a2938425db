#pragma once
// The main image, its crop frame on the crop view, and the cut the engine samples from.
// The crop frame lives in logical units of the crop view; only MakeFullSize goes back to
// the full-resolution picture. Windows keep a CropView and forward pointer events to it.
#include "engine/mosaic_context.h"
#include "imaging/image_func.h"
#include "imaging/photo_reader.h"
#include "workflow/crop_frame.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace vantorel::workflow {

using engine::TAlphaColor;

// A main image that cannot be read, or a step of the project pipeline that failed.
struct WorkflowError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit WorkflowError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The crop view's picture and its frame. The frame, the picture's extent W x H and the cut
// all use the crop view's own scale (sceneScale), so they agree on any screen.
struct CropView : CropFrame {
    QImage mi_org;  // the main image as loaded, full resolution
    QImage mi_Zoom; // mi_org fitted into the crop view, device pixels
    Single viewWidth = 600; // logical size of the crop view control
    Single viewHeight = 450;
    Single sceneScale = 1;  // device pixels per logical unit of the crop view
    Single ScreenScale = 1; // device pixels per logical unit of the main view (logged only)
    QString lb_miSize;      // "File Size WxH pixels"

    // Width and height of the crop view's image in logical units.
    Single W() const { return mi_Zoom.width() / sceneScale; }
    Single H() const { return mi_Zoom.height() / sceneScale; }
};

// The centred crop of the mosaic's aspect at 0.9 of the largest fit; returns the average
// colour of that region (the new background colour).
TAlphaColor NPA_AutoCrop(CropView& v, double widthPx, double heightPx);

// Index of the last corner closer than 20 units to p, or -1.
int NPA_CropCornerAt(const CropView& v, TPointF p);

// Frame editing with pointer positions in logical units of the crop view.
void Img_maincropMouseDown(CropView& v, Single X, Single Y);
void Img_maincropMouseMove(CropView& v, Single X, Single Y, double widthPx, double heightPx);
void Img_maincropMouseUp(CropView& v);
void Img_maincropMouseLeave(CropView& v);

// Image decoding limits. Qt's default allocation limit (128 MB) refuses ordinary camera
// photos; the limit is raised to what the program can hold while decompression bombs (a
// tiny file claiming a gigantic picture) are still refused from their header alone.
using imaging::kImageAllocationLimitMB;
// Main images larger than this are decoded at reduced scale: the cut the engine samples
// is at most 4000 x 4000, so 64 megapixels leave room for close crops.
constexpr qint64 kMainImageMaxPixels = 64LL * 1024 * 1024;
// What a list of dropped local paths asks for: the first project (a Mosaic.Prj, or a
// folder holding one), else the first picture file; empty strings when neither.
struct DroppedPaths {
    QString project; // the Mosaic.Prj
    QString picture;
};
DroppedPaths classifyDroppedPaths(const QStringList& paths);

// Decodes a main image from reader (orientation from its metadata applied), reduced to at most
// kMainImageMaxPixels; throws WorkflowError naming what for an unreadable picture or one
// whose header claims more than kImageAllocationLimitMB of 32-bit pixels (refused before
// decoding).
QImage NPA_ReadMainPicture(imaging::PhotoReader& reader, const QString& what);

// Loads mi_org (EXIF orientation applied) and fits mi_Zoom into the view. False when the
// path does not exist (nothing changes); throws WorkflowError for an unreadable picture,
// keeping the previous image.
bool NPA_LoadMainImage(CropView& v, const QString& path);
// The same from encoded bytes; false for an empty buffer.
bool NPA_LoadMainImageStream(CropView& v, const QByteArray& data);
// Uses picture (already decoded) as the main image and fits mi_Zoom.
void setMainImage(CropView& v, QImage picture);
// The crop view got a new logical size or scale: mi_Zoom is fitted again and the frame
// scaled with it, so it keeps covering the same part of the picture.
void refitCropView(CropView& v, Single viewWidth, Single viewHeight, Single sceneScale);

// Sets MainImageOrigin to the crop of mi_org that the cut (half the on-screen mosaic size)
// shows, and MainImageScale; nothing when mi_org is empty. The cut itself is drawn into
// MainImageCrop only when holdCut is set (what shows or stores it needs it), or when it
// cannot be sampled without drawing it (then MainImageOrigin is that cut); otherwise
// MainImageCrop is left empty. Appends its diagnostic lines to log.
void MakeFullSize(const CropView& v, engine::MosaicContext& ctx, QStringList* log = nullptr,
                  bool holdCut = false);

} // namespace vantorel::workflow
