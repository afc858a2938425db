/*
 * Unpacks zip archives from disk or memory with libzip into a target folder, refusing entries that
 * could escape it. The public functions reset the display counters, open the archive and pass it
 * to extractArchive. extractArchive validates every name before creating anything, then checks
 * each entry's path against the canonical target, creates folders and streams file data through
 * writeEntry. Progress goes through OnZipProgressEvent, and failures throw UnzipError.
 */
#include "workflow/unzip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <zip.h>

#include <memory>
#include <vector>

namespace vantorel::workflow {

namespace {

// Backslashes count as separators: archives made on Windows use them.
QString normalisedName(const QString& name) {
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return n;
}

// The last non-empty part of an entry name (a folder entry shows its own name).
QString shownName(const QString& name) {
    // Example: "a\b/c/" splits into a, b and c and shows "c"; an empty or slash-only name gives an
    // empty string.
    const QStringList parts = normalisedName(name).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

QString libzipMessage(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// True when path lies inside root once links are resolved (root given canonical).
bool staysInside(const QString& path, const QString& canonicalRoot) {
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // path counts as outside. Comparing against root plus a slash keeps /data/target2 from
    // matching /data/target.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() &&
           (canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/')));
}

// The deepest part of path that is already on disk (a dangling link counts), so it can be
// checked before creating folders below it.
QString existingPart(const QString& path) {
    QFileInfo fi(path);
    // Climbs parent by parent until something exists or is a link; the path of a filesystem root
    // is the root itself, which ends the loop. Example: target/a/b with only target present
    // returns target.
    while (!fi.exists() && !fi.isSymLink()) {
        const QString up = fi.path();
        if (up == fi.filePath()) break;
        fi.setFile(up);
    }
    return fi.filePath();
}

void writeEntry(zip_t* za, zip_uint64_t index, const QString& archive, const QString& entry,
                const QString& path, UnzipDisplay& display) {
    auto fail = [&](const QString& why) {
        throw UnzipError(
            QStringLiteral("cannot unpack \"%1\" from \"%2\": %3").arg(entry, archive, why));
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) < 0) fail(QString::fromUtf8(zip_strerror(za)));
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(za, index, 0));
    if (!in) fail(QString::fromUtf8(zip_strerror(za)));
    // Opening a link at the file's own name is refused, because QFile would follow it and write
    // wherever it points.
    if (QFileInfo(path).isSymLink()) fail(QStringLiteral("the target is a symbolic link"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
    // Data is read in 64 KiB chunks. Each chunk reports progress under the same entry name, so the
    // file count rises once per entry.
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) fail(QString::fromUtf8(zip_file_strerror(in.get())));
        if (n == 0) break;
        if (out.write(buffer.data(), n) != n)
            fail(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
        total += zip_uint64_t(n);
        display.OnZipProgressEvent(entry);
    }
    // The sizes are compared only when libzip knows the entry's size; fewer bytes than the
    // directory declares are refused.
    if ((st.valid & ZIP_STAT_SIZE) && total != st.size)
        fail(QStringLiteral("the entry is truncated"));
    if (!out.flush()) fail(QStringLiteral("cannot write \"%1\": %2").arg(path, out.errorString()));
}

} // namespace

void UnzipDisplay::OnZipProgressEvent(const QString& name) {
    // Several reports arrive per entry (one before writing, one per chunk), so only a new name
    // increments the count.
    if (name != Unzip_LastName) {
        Unzip_LastName = name;
        ++Unzip_FileCount;
    }
    // Example: the third entry of 12, named "img/x.png", shows "3/12   x.png".
    ProgressBar1 = Unzip_FileCount;
    lb_progress = QStringLiteral("%1/%2   %3")
                      .arg(Unzip_FileCount)
                      .arg(Unzip_TotalCount)
                      .arg(shownName(name));
    if (processEvents) processEvents(*this);
}

bool Unzip_IsSafeEntryName(const QString& name) {
    const QString n = normalisedName(name);
    // Backslashes are already slashes here, so "\etc" is refused as absolute just like "/etc".
    if (n.isEmpty() || n.startsWith(QLatin1Char('/'))) return false;
    // A drive letter makes the name absolute on Windows.
    if (n.size() >= 2 && n[1] == QLatin1Char(':')) return false;
    // Only a whole part equal to ".." is refused; names such as "a..b" or "./x" pass.
    for (const QString& part : n.split(QLatin1Char('/')))
        if (part == QLatin1String("..")) return false;
    return true;
}

namespace {

// Every entry name of the archive, each checked; throws UnzipError for the first refused.
QStringList checkedEntryNames(zip_t* za, zip_int64_t count, const QString& archive) {
    QStringList names;
    for (zip_int64_t i = 0; i < count; ++i) {
        // ZIP_FL_ENC_GUESS has libzip hand back the name converted to UTF-8, which fromUtf8 then
        // reads.
        const char* raw = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            throw UnzipError(QStringLiteral("\"%1\": entry %2 has no name: %3")
                                 .arg(archive)
                                 .arg(i)
                                 .arg(QString::fromUtf8(zip_strerror(za))));
        const QString name = QString::fromUtf8(raw);
        if (!Unzip_IsSafeEntryName(name))
            throw UnzipError(
                QStringLiteral(
                    "\"%1\": refused entry \"%2\": its name leads outside the target folder")
                    .arg(archive, name));
        names << name;
    }
    return names;
}

// Opens an archive held in memory (bytes must outlive it); throws UnzipError.
zip_t* openBuffer(const QByteArray& archive, const QString& label) {
    zip_error_t error;
    zip_error_init(&error);
    // The buffer source does not copy the bytes and, with freep 0, never frees them, so the
    // QByteArray must outlive the archive handle.
    zip_source_t* src = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()),
                                                 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!za) {
        // The source is freed here only when the open failed; an archive that opened takes the
        // source over.
        if (src) zip_source_free(src);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw UnzipError(QStringLiteral("\"%1\" is not a readable zip archive: %2").arg(label, why));
    }
    zip_error_fini(&error);
    return za;
}

// Unpacks the open archive za (named archive in messages) into target.
void extractArchive(UnzipDisplay& display, zip_t* zaRaw, const QString& archive,
                    const QString& target) {
    // Taking ownership means every exit, including a thrown UnzipError, discards the archive.
    std::unique_ptr<zip_t, ArchiveCloser> za(zaRaw);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    // Counts beyond the int range are refused, because names are indexed by int and the display
    // fields are 32-bit.
    if (count < 0 || count > 0x7fffffff)
        throw UnzipError(QStringLiteral("\"%1\" is not a readable zip archive").arg(archive));
    display.Unzip_TotalCount = std::int32_t(count);
    display.ProgressBarMax = std::int32_t(count);

    // Check every name first, so a hostile archive writes nothing at all.
    const QStringList names = checkedEntryNames(za.get(), count, archive);

    if (!QDir().mkpath(target))
        throw UnzipError(QStringLiteral("cannot create folder \"%1\"").arg(target));
    // The root is taken after mkpath because canonicalFilePath is empty for a missing folder; all
    // later link checks compare against this resolved form.
    const QString root = QFileInfo(target).canonicalFilePath();
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString& entry = names[int(i)];
        const QString relative = normalisedName(entry);
        const QString path = root + QLatin1Char('/') + relative;
        display.OnZipProgressEvent(entry);
        // A name ending with a slash is a folder entry that only needs creating; a file's folder
        // is its parent path.
        const bool folder = relative.endsWith(QLatin1Char('/'));
        const QString folderPath = folder ? path : QFileInfo(path).path();
        // A link already inside the target must not carry the entry elsewhere, not even the
        // folders leading to it.
        const auto refuseLink = [&] {
            throw UnzipError(
                QStringLiteral("\"%1\": refused entry \"%2\": it leads outside the target folder")
                    .arg(archive, entry));
        };
        // This is checked before mkpath so that no folder is created through a link pointing
        // outside. It is checked again afterwards, since the newly created path must resolve
        // inside too.
        if (!staysInside(existingPart(folderPath), root)) refuseLink();
        if (!QDir().mkpath(folderPath))
            throw UnzipError(QStringLiteral("cannot create folder \"%1\"").arg(folderPath));
        if (!staysInside(folderPath, root)) refuseLink();
        if (!folder) writeEntry(za.get(), zip_uint64_t(i), archive, entry, path, display);
    }

    display.ProgressBar1 = 0;
    display.lb_progress = QStringLiteral("-/-");
    if (display.processEvents) display.processEvents(display);
}

} // namespace

bool Unzip_Extract(UnzipDisplay& display, const QString& archive, const QString& target) {
    if (!QFileInfo(archive).isFile()) return false;
    // Counters are reset here, while Unzip_TotalCount is set in extractArchive from the entry
    // count.
    display.Unzip_FileCount = 0;
    display.Unzip_LastName.clear();
    int code = 0;
    zip_t* za =
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za)
        throw UnzipError(QStringLiteral("\"%1\" is not a readable zip archive: %2")
                             .arg(archive, libzipMessage(code)));
    extractArchive(display, za, archive, target);
    return true;
}

bool Unzip_ExtractBytes(UnzipDisplay& display, const QByteArray& archive, const QString& label,
                        const QString& target) {
    if (archive.isEmpty()) return false;
    display.Unzip_FileCount = 0;
    display.Unzip_LastName.clear();
    extractArchive(display, openBuffer(archive, label), label, target);
    return true;
}

QStringList Unzip_ListEntries(const QByteArray& archive, const QString& label) {
    if (archive.isEmpty()) return {};
    std::unique_ptr<zip_t, ArchiveCloser> za(openBuffer(archive, label));
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || count > 0x7fffffff)
        throw UnzipError(QStringLiteral("\"%1\" is not a readable zip archive").arg(label));
    return checkedEntryNames(za.get(), count, label);
}

bool Unzip_ExtractToNewFolder(UnzipDisplay& display, const QString& archive,
                              const QString& target) {
    if (!QFileInfo(archive).isFile()) return false;
    const QFileInfo info(target);
    // An existing target is refused so the rename below never has to replace a folder.
    if (info.exists()) throw UnzipError(QStringLiteral("\"%1\" exists already").arg(target));
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        throw UnzipError(QStringLiteral("cannot create folder \"%1\"").arg(parent));
    // Hidden, so that library lists never show the half-filled folder.
    QTemporaryDir staging(parent + QStringLiteral("/.") + info.fileName() +
                          QStringLiteral("-XXXXXX"));
    if (!staging.isValid())
        throw UnzipError(QStringLiteral("cannot create a temporary folder in \"%1\": %2")
                             .arg(parent, staging.errorString()));
    // If this throws, staging still auto-removes, deleting the partly unpacked folder.
    Unzip_Extract(display, archive, staging.path());
    if (!QDir().rename(staging.path(), info.absoluteFilePath()))
        throw UnzipError(QStringLiteral("cannot rename the unpacked folder to \"%1\"").arg(target));
    // After the rename the staging path no longer exists, so auto-removal is switched off.
    staging.setAutoRemove(false);
    // Temporary folders are private to the owner; the installed one is an ordinary folder.
    QFile::setPermissions(info.absoluteFilePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                              QFileDevice::ReadOther | QFileDevice::ExeOther);
    return true;
}

} // namespace vantorel::workflow
