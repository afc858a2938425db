#include "imaging/save_file.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <system_error>

namespace vantorel::imaging {

namespace {

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

QString commitSaveFile(QSaveFile& file) {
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
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? QStringLiteral("write error") : why;
    }
    return commitSaveFile(file);
}

QString renameOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(fsPath(from), fsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

QString joinPath(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QDir::separator() + name;
}

AsideFile::AsideFile(const QString& path, Sync sync, const QString& suffix) : m_path(path) {
    if (sync == Sync::EachFile)
        m_save = std::make_unique<QSaveFile>(path);
    else
        m_part = std::make_unique<QFile>(path + suffix);
}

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

bool AsideFile::commit() {
    if (m_save) {
        m_error = commitSaveFile(*m_save);
        return m_error.isEmpty();
    }
    if (!m_part->flush()) return false;
    m_part->close();
    if (m_part->error() != QFileDevice::NoError) return false;
    m_error = renameOver(m_part->fileName(), m_path);
    if (!m_error.isEmpty()) return false;
    m_done = true;
    return true;
}

} // namespace vantorel::imaging
