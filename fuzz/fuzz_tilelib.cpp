// imagelib.dat: the checks over the file's bytes, then the copy into a library object
// that lives for the whole run (its 66.7 MB are not reset per input). Inputs are in the
// compact form of fuzz_input.h.
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "tilelib/tile_library.h"

#include <algorithm>
#include <cstdlib>
#include <span>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto lib = tilelib::TTilelib::create();
    static std::vector<char> file;
    fuzz::expandRecords(data, size, fuzz::kTileLibInput, file);
    const std::span<const char> bytes(file.data(), file.size());
    try {
        tilelib::CheckTileLibBytes(bytes, QStringLiteral("fuzz"));
    } catch (const tilelib::TileLibError&) {
        return 0;
    }
    lib->LoadTilelibBytes(bytes, QStringLiteral("/lib"), QStringLiteral("fuzz"));
    // Every path the library builds is one plain file inside its ready/ folder.
    for (int i = 0; i < lib->Count; ++i) {
        const QString p = lib->GetFullName(i);
        const QString prefix = QStringLiteral("/lib/ready/");
        if (!p.startsWith(prefix)) std::abort();
        const QString name = p.mid(prefix.size());
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
            std::all_of(name.begin(), name.end(), [](QChar c) { return c == QLatin1Char('.'); }))
            std::abort();
    }
    return 0;
}
