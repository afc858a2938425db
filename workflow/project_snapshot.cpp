#include "workflow/project_snapshot.h"

#include <algorithm>
#include <cstring>

namespace vantorel::workflow {

ProjectSnapshot::ProjectSnapshot(const engine::MosaicContext& ctx)
    : m_options(ctx.SearchOpts), m_rendered(ctx.mproject->Rendered),
      m_sizeChanged(ctx.mproject->SizeChanged), m_library(ctx.ProjectTileLib.get()),
      m_mainImageCrop(ctx.MainImageCrop), m_mainImageScale(ctx.MainImageScale),
      m_origin(ctx.MainImageOrigin) {
    // Only a rendered mosaic's cells are worth keeping: a project the wizard has laid out
    // afresh is laid out again by its next run, and copying it (100 MB on the largest
    // grid) would cost every preview.
    if (m_rendered) {
        try {
            m_project = ctx.mproject->SaveProjectBytes(ctx.SearchOpts);
        } catch (const engine::ProjectFileError&) {
            m_rendered = 0; // a layout that cannot be stored is no mosaic to keep
        }
    }
    if (m_library) {
        m_enable.assign(std::begin(m_library->ItemEnable), std::end(m_library->ItemEnable));
        for (int i = 0; i < tilelib::kTileSlots; ++i) m_counts.push_back(m_library->items[i].usecount);
    }
}

bool ProjectSnapshot::restore(engine::MosaicContext& ctx) const noexcept {
    engine::TMosaicProject& p = *ctx.mproject;
    try {
        if (m_project) {
            engine::TSearchOpts options{};
            p.LoadProjectBytes(*m_project, QStringLiteral("the mosaic before"), options);
        }
        ctx.SearchOpts = m_options;
        ctx.MainImageCrop = m_mainImageCrop;
        ctx.MainImageScale = m_mainImageScale;
        ctx.MainImageOrigin = m_origin;
        // The library is the same object unless another was chosen meanwhile.
        if (ctx.ProjectTileLib.get() == m_library && m_library) {
            std::copy(m_enable.begin(), m_enable.end(), ctx.ProjectTileLib->ItemEnable);
            for (int i = 0; i < tilelib::kTileSlots; ++i)
                ctx.ProjectTileLib->items[i].usecount = m_counts[std::size_t(i)];
        } else if (m_rendered) {
            p.Rendered = 0;
            p.SizeChanged = 1;
            return false;
        }
        p.Rendered = m_rendered;
        // Cells not kept were touched by the stopped run: the next run lays them out again.
        p.SizeChanged = m_project ? m_sizeChanged : std::uint8_t(1);
        return true;
    } catch (...) {
        p.Rendered = 0;
        p.SizeChanged = 1;
        return false;
    }
}

} // namespace vantorel::workflow
