// Zip packages: the archive reader and the entry-name checks every extraction runs before
// it writes anything; an accepted name must stay inside the target folder.
#include "fuzz/fuzz_support.h"
#include "workflow/unzip.h"

#include <QDir>
#include <cstdlib>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList names;
    try {
        names = workflow::Unzip_ListEntries(fuzz::bytesOf(data, size), QStringLiteral("fuzz.zip"));
    } catch (const workflow::UnzipError&) {
        return 0;
    }
    for (const QString& name : names) {
        QString n = name;
        n.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString joined = QDir::cleanPath(QStringLiteral("/target/") + n);
        if (joined != QLatin1String("/target") && !joined.startsWith(QLatin1String("/target/")))
            std::abort();
    }
    return 0;
}
