// install-content: the first-start installation of the sample library and stock patterns.
#include "cli/cli_common.h"
#include "shell/install_content.h"

namespace vantorel::cli {

int runInstallContent(const QStringList& args) {
    // No option is declared, so any "--x" word is refused as unknown, and the positional check
    // refuses every other word.
    const ArgParser parser(args, {}, {});
    if (!parser.positional().isEmpty())
        throw CliError(QStringLiteral("install-content takes no arguments"));

    const shell::AppFolders folders = shell::currentAppFolders();
    // display lives until the function returns, so its progress line is completed only when it is
    // destroyed after the report lines.
    workflow::UnzipDisplay display = stderrUnzipDisplay();
    // The result's two flags do nothing but choose between "installed" and "already present" in
    // the report.
    const shell::InstallResult result = shell::installForStart(folders, display);

    printOut(QStringLiteral("user folder: %1").arg(folders.UserFolder));
    printOut(QStringLiteral("sample library: %1 (%2)")
                 .arg(shell::sampleLibraryFolder(folders),
                      result.libraryExtracted ? QStringLiteral("installed")
                                              : QStringLiteral("already present")));
    printOut(QStringLiteral("stock patterns: %1 (%2)")
                 .arg(folders.UserPatternFolder, result.patternsExtracted
                                                     ? QStringLiteral("installed")
                                                     : QStringLiteral("already present")));
    return 0;
}

} // namespace vantorel::cli
