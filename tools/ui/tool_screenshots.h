#pragma once
// Pictures of the library and editing windows in a typical state, for the documentation.
#include <QString>

namespace vantorel::tools::ui {

// Makes a mosaic of mainImage from a copy of the library in libraryFolder (the original is
// not touched), opens each window of the libraries and the editing tools on it and saves
// one PNG per window into outFolder. Returns the files written; throws on failure.
QStringList saveEditingWindowScreenshots(const QString& libraryFolder, const QString& mainImage,
                                         const QString& outFolder);

} // namespace vantorel::tools::ui
