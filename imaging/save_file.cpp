/*
 * Saves files without leaving a half-written one under the target name. It offers QSaveFile-based
 * saves that are cancelled on any write error, a rename that replaces the target, and AsideFile.
 * AsideFile writes through a QSaveFile or, for any other Sync mode, into a side file at path plus
 * suffix that commit renames over path. It is used as open and write, or copyFrom, then commit;
 * destroying it uncommitted discards the side file. Side-file copies use copyFileContents, which
 * moves 1 MiB chunks between raw descriptors and writes larger files directly.
 */
#include "imaging/save_file.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::imaging {

namespace {

// QFile::encodeName gives the file system's byte form of the name, so non-ASCII names reach
// std::filesystem as the system stores them.
std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString systemReason(int error) {
    return QString::fromStdString(std::generic_category().message(error));
}

// Closes its descriptor on scope exit; setting fd to -1 hands the close to the caller, as
// copyFileContents does to see close's result.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Writes all of data; false with errno set otherwise. A direct write the file system
// refuses (EINVAL: alignment or no support) is made again through the cache.
bool writeAll(int fd, const char* data, std::size_t size, bool& direct) {
    // Loops because write may take fewer bytes than asked. EINTR retries the same bytes, and
    // EINVAL on a direct write clears O_DIRECT and retries them through the cache, setting direct
    // false for the caller.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
#ifdef O_DIRECT
            if (direct && errno == EINVAL) {
                direct = false;
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0) continue;
            }
#endif
            return false;
        }
        // A write of zero bytes is reported as a full disk so the caller has a reason to show.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Smaller files are written through the cache, which gathers them into few disk writes;
// a direct write waits for the disk.
constexpr qint64 kDirectCopyFrom = 256 * 1024;
constexpr std::size_t kCopyChunk = 1 << 20;
constexpr std::size_t kDirectAlign = 4096;

// Copies from to to (created or truncated with the usual permissions); empty, or why not.
QString copyFileContents(const QString& from, const QString& to) {
    Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return systemReason(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return systemReason(errno);
    const QByteArray target = QFile::encodeName(to);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    bool direct = false;
    int outFd = -1;
#ifdef O_DIRECT
    // Only files of at least 256 KiB try O_DIRECT; if the direct open fails, the plain open below
    // is tried and direct stays false.
    if (st.st_size >= kDirectCopyFrom) {
        outFd = ::open(target.constData(), flags | O_DIRECT, 0666);
        direct = outFd >= 0;
    }
#endif
    if (outFd < 0) outFd = ::open(target.constData(), flags, 0666);
    Fd out(outFd);
    if (out.fd < 0) return systemReason(errno);

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    // One buffer per thread, allocated on first use and kept for the thread's life; the 4096-byte
    // alignment is what direct writes need, and the 1 MiB size is a multiple of it.
    thread_local std::unique_ptr<char, Free> buffer(
        static_cast<char*>(std::aligned_alloc(kDirectAlign, kCopyChunk)));
    if (!buffer) return systemReason(ENOMEM);
    char* const data = buffer.get();
    for (;;) {
        std::size_t filled = 0;
        // Fills the whole chunk unless the input ends, retrying EINTR, so a chunk shorter than 1
        // MiB means end of file.
        while (filled < kCopyChunk) {
            const ssize_t n = ::read(in.fd, data + filled, kCopyChunk - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                return systemReason(errno);
            }
            if (n == 0) break;
            filled += std::size_t(n);
        }
        if (filled == 0) break;
        // Direct writes take whole blocks; the last part of the file goes through the cache.
        const std::size_t body = direct ? filled & ~(kDirectAlign - 1) : filled;
        if (body > 0 && !writeAll(out.fd, data, body, direct)) return systemReason(errno);
        if (body < filled) {
#ifdef O_DIRECT
            const int now = ::fcntl(out.fd, F_GETFL);
            if (now < 0 || ::fcntl(out.fd, F_SETFL, now & ~O_DIRECT) != 0)
                return systemReason(errno);
#endif
            direct = false;
            if (!writeAll(out.fd, data + body, filled - body, direct)) return systemReason(errno);
        }
        if (filled < kCopyChunk) break;
    }
    // Closed by hand so that a failing close, which can carry a deferred write error, becomes a
    // reason; out no longer owns the descriptor.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return systemReason(errno);
    return {};
}

} // namespace

QString commitSaveFile(QSaveFile& file) {
    // A flush failure or a recorded device error cancels writing, so the target keeps its old
    // contents; only a clean file reaches commit, which replaces the target.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        QString why = file.errorString();
        if (why.isEmpty()) why = QStringLiteral("write error");
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return {};
}

QString saveBytesAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A short write cancels the save; the reason falls back to "write error" when Qt gives none.
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? QStringLiteral("write error") : why;
    }
    return commitSaveFile(file);
}

QString renameOver(const QString& from, const QString& to) {
    std::error_code ec;
    // std::filesystem::rename replaces an existing target; the error_code form reports failure
    // instead of throwing.
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

// No separator is doubled: "out/" + "a.jpg" and "out" + "a.jpg" both give "out/a.jpg", and an
// empty folder leaves name unchanged.
QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

// Sync::EachFile writes through a QSaveFile on path; any other Sync writes to path + suffix, which
// commit renames over path.
AsideFile::AsideFile(const QString& path, Sync sync, const QString& suffix) : m_path(path) {
    if (sync == Sync::EachFile)
        m_save = std::make_unique<QSaveFile>(path);
    else
        m_part = std::make_unique<QFile>(path + suffix);
}

// An uncommitted side file is closed and deleted; a committed one has already been renamed away.
AsideFile::~AsideFile() {
    if (m_part && !m_done) {
        m_part->close();
        m_part->remove();
    }
}

QIODevice& AsideFile::device() {
    return m_save ? static_cast<QIODevice&>(*m_save) : *m_part;
}

bool AsideFile::open() {
    return device().open(QIODevice::WriteOnly | QIODevice::Truncate);
}

QString AsideFile::errorString() const {
    if (!m_error.isEmpty()) return m_error;
    const QString why = m_save ? m_save->errorString() : m_part->errorString();
    return why.isEmpty() ? QStringLiteral("write error") : why;
}

bool AsideFile::write(const QByteArray& bytes) {
    return device().write(bytes) == bytes.size();
}

// For a QSaveFile the source is read into it in 1 MiB chunks, opening the target only after the
// source opened; an empty chunk before the end is a read error. For a side file, copyFileContents
// writes the file by name without opening m_part, and m_copied tells commit to skip flushing and
// closing it.
bool AsideFile::copyFrom(const QString& from) {
    if (m_save) {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly)) {
            m_error = in.errorString();
            return false;
        }
        if (!open()) return false;
        while (!in.atEnd()) {
            const QByteArray chunk = in.read(qint64(kCopyChunk));
            if (chunk.isEmpty()) {
                m_error = in.errorString();
                return false;
            }
            if (!write(chunk)) return false;
        }
        return true;
    }
    m_error = copyFileContents(from, m_part->fileName());
    m_copied = m_error.isEmpty();
    return m_copied;
}

bool AsideFile::commit() {
    if (m_save) {
        m_error = commitSaveFile(*m_save);
        return m_error.isEmpty();
    }
    // A side file filled through write() is flushed and closed first so the renamed file holds
    // every byte; m_done then keeps the destructor from deleting anything.
    if (!m_copied) {
        if (!m_part->flush()) return false;
        m_part->close();
        if (m_part->error() != QFileDevice::NoError) return false;
    }
    m_error = renameOver(m_part->fileName(), m_path);
    if (!m_error.isEmpty()) return false;
    m_done = true;
    return true;
}

} // namespace vantorel::imaging
