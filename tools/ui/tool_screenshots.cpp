/*
 * Sets up a temporary folder holding a copy of the tile library under an application root, plus an
 * empty user root. It loads that copy into both tile libraries of a new mosaic context, makes a 24
 * x 18 mosaic of the main image, then opens the library and editing windows one at a time and
 * grabs each to a PNG in outFolder. Every window shares the context and the ShotHost, so the main
 * view saved last has been through all their edits. The browser, the new-library window and the
 * image editor take the library editor as parent, so it is built before them.
 */
#include "tools/ui/tool_screenshots.h"

#include "tilelib/ui/library_browser.h"
#include "tilelib/ui/library_editor.h"
#include "tilelib/ui/new_library_window.h"
#include "tools/ui/cell_editor_window.h"
#include "tools/ui/cell_image_edit_window.h"
#include "tools/ui/change_grout_window.h"
#include "tools/ui/tile_pen_window.h"
#include "workflow/project_pipeline.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vantorel::tools::ui {

namespace {

// Gives the windows a main view and a progress sink without any main window. mainViewChanged does
// nothing because the view is only read once, when it is saved at the end.
struct ShotHost : workflow::ui::MainViewHost {
    QImage view;
    imaging::NoProgress progress;
    QImage& mainView() override { return view; }
    void mainViewChanged() override {}
    imaging::Progress& mainProgress() override { return progress; }
};

// Copies recursively, files first and then each subfolder into its counterpart. QFile::copy does
// not overwrite, so a file already at the target also ends in ToolsError.
void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    const QDir src(from);
    for (const QString& name : src.entryList(QDir::Files))
        if (!QFile::copy(src.filePath(name), QDir(to).filePath(name)))
            throw ToolsError(QStringLiteral("cannot copy \"%1\"").arg(src.filePath(name)));
    for (const QString& sub : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        copyFolder(src.filePath(sub), QDir(to).filePath(sub));
}

// Five passes of the event loop let a window that was just shown lay itself out and paint before
// it is grabbed. Nothing is waited on beyond these passes.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

} // namespace

QStringList saveEditingWindowScreenshots(const QString& libraryFolder, const QString& mainImage,
                                         const QString& outFolder) {
    // The temporary folder and all copied into it are removed when temp goes out of scope, on
    // return or on a throw; only the files in outFolder remain.
    QTemporaryDir temp;
    const QString appRoot = QDir(temp.path()).filePath(QStringLiteral("Data/Tilelibs"));
    const QString userRoot = QDir(temp.path()).filePath(QStringLiteral("Vantorel_S/Tilelibs"));
    // The copy keeps the library folder's own name as a direct child of appRoot.
    const QString lib = QDir(appRoot).filePath(QFileInfo(libraryFolder).fileName());
    copyFolder(libraryFolder, lib);
    QDir().mkpath(userRoot);
    QDir().mkpath(outFolder);

    auto ctx = engine::MosaicContext::create(true);
    ctx->ProjectTileLib->LoadTilelib(tilelib::ImgLibFileName(lib));
    ctx->WorkTileLib->LoadTilelib(tilelib::ImgLibFileName(lib));
    workflow::CropView crop;
    workflow::WizardSettings settings;
    settings.horizontalTileCount = 24;
    settings.verticalTileCount = 18;
    // Together with the tile counts this makes 24 x 18 tiles of 32 x 32 pixels, 768 x 576 pixels
    // in all.
    settings.tileWidthPx = settings.tileHeightPx = 32;
    workflow::NewProjectPipeline pipeline(*ctx, crop, settings);
    pipeline.NPA_SizeUpdate_KRV();
    // A false return, for instance a main image path that is no file, becomes a ToolsError here.
    if (!pipeline.NPA_LoadMainImage(mainImage))
        throw ToolsError(QStringLiteral("no main image \"%1\"").arg(mainImage));
    pipeline.NPA_AutoCrop();
    ShotHost host;
    pipeline.createMosaic(host.view, nullptr);

    QStringList written;
    // Shows the widget, lets it paint and grabs its own rendering; save picks PNG from the file
    // name. The path is recorded and the widget hidden again, so at most one window is up at a
    // time.
    const auto shoot = [&](QWidget& w, const char* name) {
        w.show();
        settle();
        const QString path = QDir(outFolder).filePath(QLatin1String(name));
        if (!w.grab().save(path)) throw ToolsError(QStringLiteral("cannot write \"%1\"").arg(path));
        written << path;
        w.hide();
    };

    TfCellEditor picker(*ctx, host);
    picker.setReady();
    picker.show();
    picker.CellEditor_ShowCell(8, 6);
    picker.chooseAt(128 + 20);
    shoot(picker, "tile_picker.png");

    Tftilepen pen(*ctx, host);
    pen.TilePen_Fill();
    pen.choosePenTile(3);
    for (int c = 0; c < 6; ++c) pen.TilePen_Paint(c, 0);
    shoot(pen, "tile_pen.png");

    TfChangeGrout grout(*ctx, host);
    grout.openFromProject();
    grout.setColor(0xFF2F4F4Fu);
    grout.apply();
    shoot(grout, "change_grout.png");

    // Declared first so it is destroyed last: the windows below take it as parent and are
    // destroyed before it, so Qt does not delete them a second time.
    tilelib::ui::Tftilelibeditor editor(*ctx->WorkTileLib);
    tilelib::ui::TFnewImglib newLib(*ctx->WorkTileLib, userRoot, &editor);
    tilelib::ui::TfBrowseImglib browser(*ctx->WorkTileLib, {appRoot, userRoot}, newLib, &editor);
    TfCellImageEdit imageEdit(&editor);
    browser.openBrowser();
    browser.selectLibrary(0);
    shoot(browser, "photo_library.png");
    newLib.openFromBrowser();
    shoot(newLib, "new_image_lib.png");
    editor.openEditor();
    shoot(editor, "tile_lib_editor.png");
    imageEdit.openOn(4);
    // A frame pulled in from its bottom-right corner and moved up and left.
    TileImageEditor& e = imageEdit.state();
    // CropCorners holds TL, TR, BR, BL, so index 2 is the frame's bottom-right corner.
    const engine::TPointF corner = e.view.CropCorners[2];
    // Under the CropFrame rules this press is on a corner and starts a resize that pulls it 150
    // units up and left.
    ImageEdit_MouseDown(e, corner.X, corner.Y);
    ImageEdit_MouseMove(e, corner.X - 150, corner.Y - 150);
    ImageEdit_MouseUp(e);
    // This press is 30 units further in on each axis than the point the corner was pulled to,
    // about 42 units away and past kCropCornerReach. It therefore starts a move of (-20, -10), not
    // a second resize.
    ImageEdit_MouseDown(e, corner.X - 180, corner.Y - 180);
    ImageEdit_MouseMove(e, corner.X - 200, corner.Y - 190);
    ImageEdit_MouseUp(e);
    imageEdit.ImageEdit_ShowOverlay();
    imageEdit.refreshPreview();
    shoot(imageEdit, "image_editor.png");

    // Saved after every window has worked on the shared host, so it shows the mosaic as the
    // windows left it.
    const QString view = QDir(outFolder).filePath(QStringLiteral("main_view_after_edits.png"));
    host.view.save(view);
    written << view;
    return written;
}

} // namespace vantorel::tools::ui
