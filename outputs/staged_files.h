#pragma once
// A set of output files written together: each is written into a hidden folder beside its
// place and all are moved into place at the end, so a run that fails or is stopped part-way
// leaves the folder as it was (earlier pages included) instead of half old, half new. An
// entry may be a folder the caller fills; it replaces an earlier folder of its name whole.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace vantorel::outputs {

class StagedFiles {
  public:
    // Throws OutputError when folder cannot be made or written.
    explicit StagedFiles(const QString& folder);
    ~StagedFiles();
    // Where to write the file (or make the folder) name that will end up in the folder.
    QString stagedPath(const QString& name);
    // Moves every staged file into place; returns their final paths. Throws OutputError.
    QStringList commit();

  private:
    QString m_folder;
    std::unique_ptr<QTemporaryDir> m_stage;
    QStringList m_names;
};

} // namespace vantorel::outputs
