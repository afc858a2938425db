// Zip packages: extraction into a fresh folder; anything that appears outside it (a file,
// a folder or a link) is a finding.
#include "fuzz/fuzz_support.h"
#include "workflow/unzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cstdlib>
#include <zip.h>

using namespace vantorel;

namespace {

// Archives that would unpack to more than this are skipped: filling the disk is not what
// this target looks for.
constexpr zip_uint64_t kMaxUnpacked = 4u << 20;

bool smallEnough(const QByteArray& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        if (src) zip_source_free(src);
        return false; // the extractor refuses it without writing anything
    }
    zip_uint64_t total = 0;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && total <= kMaxUnpacked; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            total += st.size;
    }
    zip_discard(za);
    return n < 2000 && total <= kMaxUnpacked;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::initQt();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString sandbox = fuzz::scratchFolder() + QStringLiteral("/run");
    const QString target = sandbox + QStringLiteral("/target");
    if (!smallEnough(bytes)) {
        // Still parsed by the extractor, which must refuse it before writing.
        workflow::UnzipDisplay display;
        try {
            workflow::Unzip_ExtractBytes(display, bytes, QStringLiteral("fuzz.zip"), target);
        } catch (const workflow::UnzipError&) {
        }
        if (QFileInfo::exists(sandbox) && !QDir(sandbox).removeRecursively()) std::abort();
        return 0;
    }
    QDir().mkpath(sandbox);
    workflow::UnzipDisplay display;
    try {
        workflow::Unzip_ExtractBytes(display, bytes, QStringLiteral("fuzz.zip"), target);
    } catch (const workflow::UnzipError&) {
    }
    // Nothing but the target folder may appear in the sandbox, and nothing below it may
    // point elsewhere.
    QDirIterator it(sandbox, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        if (fi.absoluteFilePath() != target &&
            !fi.absoluteFilePath().startsWith(target + QLatin1Char('/')))
            std::abort();
        if (fi.isSymLink()) std::abort(); // the extractor writes plain files and folders only
    }
    QDir(sandbox).removeRecursively();
    return 0;
}
