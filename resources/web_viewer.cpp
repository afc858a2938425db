/*
 * Reads the web page template and the viewer's files from the program's Qt resources under a
 * single root.
 */
#include "resources/web_viewer.h"

#include <QDirIterator>
#include <QFile>
#include <algorithm>

namespace vantorel::resources {

namespace {

const QString kRoot = QStringLiteral(":/vantorel/web/");

QByteArray resourceBytes(const QString& path) {
    QFile f(path);
    // An unreadable resource gives empty bytes rather than an error.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QByteArray webPageTemplate() {
    return resourceBytes(kRoot + QStringLiteral("index.html"));
}

std::vector<std::pair<QString, QByteArray>> webViewerFiles() {
    std::vector<std::pair<QString, QByteArray>> files;
    QDirIterator it(kRoot + QStringLiteral("viewer"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths are kept relative to the resource root, and sorting makes the order independent of
        // the iterator.
        files.emplace_back(path.mid(kRoot.size()), resourceBytes(path));
    }
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
}

} // namespace vantorel::resources
