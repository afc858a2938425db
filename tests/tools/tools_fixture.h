#pragma once
// A small rendered mosaic for the editing tools: a 6 x 4 grid of 20-pixel cells with
// 2-pixel gaps over a library of six solid tiles, every cell grey.
#include "engine/mosaic_context.h"
#include "test_support.h"

#include <QImage>
#include <memory>

namespace vantorel::test {

struct ToolsProject {
    ScratchDir dir;
    std::unique_ptr<engine::MosaicContext> ctx = engine::MosaicContext::create(true);
    QImage view;
    // Lays out, searches and renders the final mosaic into view.
    ToolsProject();
    // Sum of the library's use counts.
    int totalUse() const;
    // Use count each tile should have, counted from the cells.
    bool useCountsMatchCells() const;
};

} // namespace vantorel::test
