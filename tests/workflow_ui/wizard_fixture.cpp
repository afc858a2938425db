/*
 * Builds the shared scratch scene for the wizard tests. Under one temporary folder it creates the
 * app and user library and pattern folders and the projects folder. It writes two tile libraries,
 * one square pattern with a picture beside it, and the main picture. Only then does it construct
 * the wizard on the scene's context, folders and host, so every file is in place before the wizard
 * exists.
 */
#include "wizard_fixture.h"

#include "../engine/render_fixture.h"
#include "imaging/mosaic_pattern.h"
#include "test_support.h"

#include <QDir>

namespace vantorel::test {

WizardScene::WizardScene() {
    const QString root = dir.path();
    folders.appTilelibFolder = root + QStringLiteral("/AppTilelibs");
    folders.userTilelibFolder = root + QStringLiteral("/Tilelibs");
    folders.appPatternFolder = root + QStringLiteral("/AppPatterns");
    folders.userPatternFolder = root + QStringLiteral("/Patterns");
    // QDir::mkpath also creates missing parents and succeeds on folders that already exist, so
    // this loop is harmless if any of them were made earlier.
    for (const QString& f : {folders.appTilelibFolder, folders.userTilelibFolder,
                             folders.appPatternFolder, folders.userPatternFolder, projectsFolder()})
        QDir().mkpath(f);
    auto scratch = tilelib::TTilelib::create();
    writeTileLibrary(*scratch, folders.userTilelibFolder + QStringLiteral("/LibA"), photoTiles(30, 48));
    scratch->BuildPreview();
    writeTileLibrary(*scratch, folders.userTilelibFolder + QStringLiteral("/LibB"),
                     solidTiles({0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF,
                                 0x000000, 0xFFFFFF},
                                32));
    scratch->BuildPreview();
    const QString pattern = folders.userPatternFolder + QStringLiteral("/10_Square.pat");
    imaging::Pattern_SaveFile(imaging::PatternCfg_Make(), pattern);
    solidImage(64, 64, 0x66CCFF).save(pattern + QStringLiteral(".jpg"));
    picture = dir.filePath(QStringLiteral("main.png"));
    syntheticPhoto(7, 400, 300).save(picture);
    wizard = std::make_unique<workflow::ui::TfnewprojectADV>(*ctx, folders, host);
}

} // namespace vantorel::test
