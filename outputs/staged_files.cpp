#include "outputs/staged_files.h"

#include "outputs/output_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantorel::outputs {

StagedFiles::StagedFiles(const QString& folder) : m_folder(folder) {
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw OutputError(QStringLiteral("cannot create the folder \"%1\"").arg(folder));
    m_stage = std::make_unique<QTemporaryDir>(QDir(folder).filePath(QStringLiteral(".writing-XXXXXX")));
    if (!m_stage->isValid())
        throw OutputError(QStringLiteral("cannot write into the folder \"%1\": %2")
                              .arg(folder, m_stage->errorString()));
}

StagedFiles::~StagedFiles() = default; // an uncommitted stage is removed with its files

QString StagedFiles::stagedPath(const QString& name) {
    m_names << name;
    return QDir(m_stage->path()).filePath(name);
}

QStringList StagedFiles::commit() {
    QStringList placed;
    for (const QString& name : std::as_const(m_names)) {
        const QString from = QDir(m_stage->path()).filePath(name);
        const QString to = QDir(m_folder).filePath(name);
        if (!QFileInfo::exists(from)) continue;
        // rename() does not replace: the earlier file goes just before its successor comes;
        // an earlier folder in place of a staged folder goes into the stage, to be removed
        // with it. A folder where a file is to go stays, and the file is refused.
        const QFileInfo earlier(to);
        bool cleared = true;
        if (QFileInfo(from).isDir() && earlier.isDir() && !earlier.isSymLink())
            cleared = QDir().rename(
                to, QDir(m_stage->path()).filePath(QStringLiteral(".replaced-") + name));
        else if (earlier.exists() || earlier.isSymLink())
            cleared = QFile::remove(to);
        if (!cleared) throw OutputError(QStringLiteral("cannot replace \"%1\"").arg(to));
        if (!QDir().rename(from, to))
            throw OutputError(QStringLiteral("cannot move \"%1\" into place").arg(to));
        placed << to;
    }
    return placed;
}

} // namespace vantorel::outputs
