// Mosaic.Prj: the checks over the file's bytes (as opened and as about to be drawn with a
// 5-tile library), then the copy into a project that lives for the whole run. Inputs are
// in the compact form of fuzz_input.h.
#include "engine/project_model.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <span>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto project = engine::TMosaicProject::create();
    static engine::TSearchOpts opts{};
    static std::vector<char> file;
    fuzz::expandRecords(data, size, fuzz::kProjectInput, file);
    const std::span<const char> bytes(file.data(), file.size());
    try {
        engine::CheckProjectBytes(bytes, QStringLiteral("fuzz"), 5);
    } catch (const engine::ProjectFileError&) {
    }
    try {
        project->LoadProjectBytes(bytes, QStringLiteral("fuzz"), opts);
    } catch (const engine::ProjectFileError&) {
        return 0;
    }
    // What the windows compute from a loaded project.
    (void)project->GetProjectSize();
    (void)project->GetProjectCellCount();
    return 0;
}
