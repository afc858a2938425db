#pragma once
// What the program carries for its zoomable web pages: the page template and the viewer's
// files (script, button pictures, licence).
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace vantorel::resources {

// index.html with the placeholders @TITLE@, @WIDTH@, @HEIGHT@, @TILE_SIZE@, @OVERLAP@ and
// @FORMAT@.
QByteArray webPageTemplate();
// The viewer's files by their paths in an export ("viewer/openseadragon.min.js", ...), in
// name order; empty when the program carries none.
std::vector<std::pair<QString, QByteArray>> webViewerFiles();

} // namespace vantorel::resources
