#pragma once
// What a run of the wizard changes in the open mosaic, kept so that a run that is cancelled
// or fails puts the mosaic back as it was: the project's cells and settings, the search
// options, the tile switches and use counts, and the cut main image.
#include "engine/mosaic_context.h"

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::workflow {

class ProjectSnapshot {
  public:
    explicit ProjectSnapshot(const engine::MosaicContext& ctx);
    // Puts ctx back; false when the project could not be (it is then left not rendered,
    // so no tool takes its cells for a mosaic).
    bool restore(engine::MosaicContext& ctx) const noexcept;

  private:
    std::optional<QByteArray> m_project; // as Mosaic.Prj; only of a rendered mosaic
    engine::TSearchOpts m_options;
    std::uint8_t m_rendered = 0, m_sizeChanged = 0;
    const tilelib::TTilelib* m_library = nullptr;
    std::vector<std::uint8_t> m_enable;
    std::vector<std::int32_t> m_counts;
    QImage m_mainImageCrop;
    double m_mainImageScale = 1.0;
    engine::MainImageSource m_origin;
};

} // namespace vantorel::workflow
