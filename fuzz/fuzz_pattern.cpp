// *.pat: the loader's checks, then the geometry every user of a pattern computes.
#include "fuzz/fuzz_support.h"
#include "imaging/mosaic_pattern.h"

#include <cmath>
#include <cstdlib>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    imaging::TpatternCfg p;
    try {
        p = imaging::Pattern_FromBytes(fuzz::bytesOf(data, size), QStringLiteral("fuzz"));
    } catch (const imaging::PatternError&) {
        return 0;
    }
    double right = 0;
    // One group of up to 8 x 8 and the first repeat of it.
    for (int row = 0; row < 9; ++row)
        for (int column = 0; column < 9; ++column) {
            const imaging::TRectF r =
                imaging::Pattern_CellRect(column, row, 60.0f, 60.0f, 2.0f, 2.0f, p);
            const std::int32_t shape = imaging::Pattern_CellShape(p, column, row);
            const double angle = imaging::Pattern_CellAngle(p, column, row);
            const imaging::Tpoly poly =
                imaging::Shape_GetPoly(shape, r.Width(), r.Height(), angle, r.CenterPoint());
            if (poly.Count < 0 || poly.Count > 11) std::abort();
            right = std::max(right, double(r.Right));
        }
    // The size texts truncate these to whole numbers.
    if (!std::isfinite(right) || right > 1e9) std::abort();
    return 0;
}
