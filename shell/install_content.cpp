/*
 * Installs the bundled content into the user's folders. Each embedded zip block is written to disk
 * and then unpacked only when its target does not yet exist. installForStart creates the folders
 * before installing, and installedSampleLibrary runs it on demand when the sample library's data
 * file is absent. The file also hands out numbered sample pictures and finds pattern files by
 * name.
 */
#include "shell/install_content.h"

#include "imaging/program_random.h"
#include "imaging/save_file.h"
#include "resources/embedded_content.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace vantorel::shell {

namespace {

QString join(const QString& folder, const QString& name) {
    // A slash is added only when folder lacks a trailing one.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Replaces path with the block, through a temporary file so a failed write keeps no torn zip.
void writeBlock(const QString& blockName, const QString& path) {
    const QByteArray bytes = resources::embeddedBlock(blockName);
    if (bytes.isEmpty())
        throw ContentError(QStringLiteral("the program carries no block \"%1\"").arg(blockName));
    if (const QString why = imaging::saveBytesAtomically(path, bytes); !why.isEmpty())
        throw ContentError(QStringLiteral("cannot write \"%1\": %2").arg(path, why));
}

} // namespace

InstallResult InstallContent(const AppFolders& folders, workflow::UnzipDisplay& display) {
    InstallResult result;
    const QString libraryZip = join(folders.UserTilelibFolder, kLibraryZipName);
    // The zip is rewritten on every call, but extraction below happens only when the library
    // folder is missing, so an existing library is left alone.
    writeBlock(resources::kLibraryBlock, libraryZip);
    const QString library = sampleLibraryFolder(folders);
    if (!QFileInfo::exists(library) && QFileInfo::exists(libraryZip)) {
        display.Label_file = QStringLiteral("Default Img");
        result.libraryExtracted = workflow::Unzip_ExtractToNewFolder(display, libraryZip, library);
    }

    const QString patternZip = join(folders.UserFolder, kPatternZipName);
    writeBlock(resources::kPatternBlock, patternZip);
    // The patterns count as installed when the marker pattern exists in the user pattern folder.
    if (!QFileInfo::exists(join(folders.UserPatternFolder, kMarkerPatternName)) &&
        QFileInfo::exists(patternZip)) {
        display.Label_file = QStringLiteral("Pattern");
        result.patternsExtracted =
            workflow::Unzip_Extract(display, patternZip, folders.UserPatternFolder);
    }
    return result;
}

InstallResult installForStart(const AppFolders& folders, workflow::UnzipDisplay& display) {
    createUserFolders(folders);
    return InstallContent(folders, display);
}

QString sampleLibraryFolder(const AppFolders& folders) {
    return join(folders.UserTilelibFolder, kSampleLibraryName);
}

QString installedSampleLibrary(const AppFolders& folders, workflow::UnzipDisplay* display) {
    const QString library = sampleLibraryFolder(folders);
    const QString dataFile = join(library, QStringLiteral("imagelib.dat"));
    if (!QFileInfo::exists(dataFile)) {
        workflow::UnzipDisplay quiet;
        // A null display is replaced by a local one that is never shown.
        installForStart(folders, display ? *display : quiet);
    }
    // The check is repeated because installing can finish without producing the data file, for
    // example when the library folder already existed without it.
    if (!QFileInfo::exists(dataFile))
        throw ContentError(
            QStringLiteral("the sample library \"%1\" has no imagelib.dat; delete the folder "
                           "and start again to reinstall it")
                .arg(library));
    return library;
}

int randomSamplePictureNumber() {
    return imaging::Random(resources::kSamplePictureCount) + 1;
}

QByteArray samplePictureBytes(int n) {
    // Numbers outside 1..kSamplePictureCount give empty bytes.
    if (n < 1 || n > resources::kSamplePictureCount) return {};
    return resources::embeddedBlock(resources::samplePictureBlockName(n));
}

QString findPatternFile(const AppFolders& folders, const QString& name) {
    // Names containing a slash or a backslash are refused, so the lookup stays inside the two
    // pattern folders.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return {};
    const QString file = name.endsWith(QLatin1String(".pat"), Qt::CaseInsensitive)
                             ? name
                             : name + QStringLiteral(".pat");
    // The program's pattern folder is searched before the user's, so its file wins when both hold
    // the same name.
    for (const QString& folder : {folders.AppPatternFolder, folders.UserPatternFolder}) {
        const QString path = join(folder, file);
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

} // namespace vantorel::shell
