#pragma once
// Saving a project as a self-contained folder and opening it again.
#include "engine/mosaic_context.h"
#include "imaging/picture_stream.h"
#include "imaging/progress.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

namespace vantorel::workflow {

// projectsFolder / (name + "Y-M-D-h-m-s" of now, no leading zeros).
QString SaveProject_ProposeFolder(const QString& projectsFolder, const QString& name,
                                  const QDateTime& now = QDateTime::currentDateTime());

// Writes F: ready/ (copies of the library's tiles, and no others), imagelib.dat rooted at
// F, mainimage.jpg, Mosaic.Prj (cfg.RootPath = F) and MosaicPicture.jpg (picture; a null
// picture keeps the one F holds). When storedMainImage is not empty it is written as
// mainimage.jpg as it is. Every file goes through a temporary file and the files are put in
// place together, so a failure or a stop (imaging::Cancelled) never leaves a half-written
// file or a mix of two saves; what a killed save left is cleared first. Throws
// WorkflowError (or the library's / project's error).
// A picture with a lower device pixel ratio than ctx.ScreenScale (the reduced view of a large
// mosaic) has the final mosaic drawn again at full size in its place.
void SaveProject_WriteFolder(engine::MosaicContext& ctx, const QString& F, const QImage& picture,
                             const QByteArray& storedMainImage = {});

// SaveProject_WriteFolder with the final mosaic drawn from the project at its PreviewScale,
// once, in bands (never held whole), as MosaicPicture.jpg and as each of alsoTo (in the
// format of its extension; these are put in place as soon as they are written). Past
// JPEG's size limit MosaicPicture.jpg is a copy reduced to that limit.
void SaveProject_WriteFolderDrawn(engine::MosaicContext& ctx, const QString& F,
                                  const QStringList& alsoTo, imaging::Progress* progress,
                                  const QByteArray& storedMainImage = {});

// Why a project may not be saved into F: a folder that exists, is not empty and holds no
// Mosaic.Prj (photos, a tile library, anything else of the user's). Empty when it may.
QString ProjectFolderRefusal(const QString& F);

// Saves the project back into F, the folder it was opened from or saved into, keeping the
// main image F stores as it is (SaveProject_WriteFolder with F's mainimage.jpg).
void SaveProject_InPlace(engine::MosaicContext& ctx, const QString& F, const QImage& picture);
// The same with the picture drawn as SaveProject_WriteFolderDrawn draws it.
void SaveProject_InPlaceDrawn(engine::MosaicContext& ctx, const QString& F,
                              const QStringList& alsoTo, imaging::Progress* progress);

// Loads Mosaic.Prj at path, the masks, the library and mainimage.jpg of its folder, without
// drawing; an empty SizeUnitStr gets the text of the project's unit. Errors stop at the
// failing step.
void OpenProjectData(engine::MosaicContext& ctx, const QString& path);
// Draws a project OpenProjectData loaded (path for messages) into view and sets Rendered.
void DrawOpenedProject(engine::MosaicContext& ctx, const QString& path, QImage& view,
                       imaging::Progress* progress, int viewMode = 50);
// Loads Mosaic.Prj at path, the masks, the library and mainimage.jpg of its folder, then
// renders the final mosaic into view and sets Rendered. Errors stop at the failing step.
void OpenProject(engine::MosaicContext& ctx, const QString& path, QImage& view,
                 imaging::Progress* progress, int viewMode = 50);

// Encodes picture by the extension of path (jpg, png, bmp, tif) through a temporary file.
void savePictureFile(const QImage& picture, const QString& path, int jpegQuality = -1);

// Drops the alpha channel of an ARGB32 picture in place when path's format does not store
// it, sparing savePictureFile a converted copy of the whole picture (the same file).
void dropAlphaForSaving(QImage& picture, const QString& path);
// The final mosaic at scale saved to each of paths in the format of its extension (JPEG,
// PNG or TIFF; BMP is refused), drawn once and never held whole: band by band, each band
// encoded on another core per file while the next is drawn. Every file carries the
// picture's print resolution (engine::picturePpi); JPEG's bytes are those savePictureFile
// writes of the whole picture. Through temporary files: a failure or a stop leaves every
// earlier file as it was. *encodeTailMs is how long encoding ran on after the last band.
// Throws WorkflowError (a size beyond a format's limit names both) or RenderError.
void saveFinalMosaicPictures(engine::MosaicContext& ctx, engine::Single scale,
                             const QStringList& paths, int jpegQuality,
                             imaging::Progress* progress, qint64* encodeTailMs = nullptr);
void saveFinalMosaicPicture(engine::MosaicContext& ctx, engine::Single scale, const QString& path,
                            int jpegQuality, imaging::Progress* progress,
                            qint64* encodeTailMs = nullptr);
// The format path's extension asks for, when a picture of size fits it; else WorkflowError
// naming the format's limit and the size.
imaging::PictureFormat checkedPictureFormat(const QString& path, QSize size);

} // namespace vantorel::workflow
