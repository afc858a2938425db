#pragma once
// The cut and its sampling without it. The cut is drawn from a region of the loaded
// picture: by the raster painter's bilinear filter for enlargements and mild reductions,
// by area averaging for strong ones. Either way its pixels are a linear function of the
// picture's, so the 8 x 8 zone colours the cells sample compose with it into weights over
// the picture's own pixels and need no drawn cut.
#include "engine/main_image_source.h"
#include "imaging/color_info.h"
#include "imaging/geometry.h"

#include <QImage>
#include <vector>

namespace vantorel::engine {

// True when the cut of source is averaged from the picture first (a reduction by more
// than two), false when the painter's bilinear filter draws it.
bool cutReducesByArea(const MainImageSource& source);

// Draws the cut source stands for: cutWidth x cutHeight, Format_ARGB32, the region on
// opaque white. A null image when it cannot be allocated.
QImage drawCut(const MainImageSource& source);

// The zone colours of a cut computed from the picture it is drawn from.
class CutModel {
  public:
    // Whether the model stands for source's cut. It does not for a region drawn at its
    // own size (the painter copies pixels then rather than filtering them).
    static bool covers(const MainImageSource& source);

    explicit CutModel(const MainImageSource& source);

    // What imaging::AreaAverage(cut, region, 8) gives for the drawn cut, row by row. The
    // painter rounds the cut's pixels to 8 bits; apart from that the result is exact, so
    // every zone agrees with the drawn cut's within one level per channel.
    void zones(const imaging::TRectF& region, QRgb out[64]) const;

  private:
    void bilinearZones(const std::vector<imaging::AreaSpan>& cols,
                       const std::vector<imaging::AreaSpan>& rows, QRgb out[64]) const;
    void areaZones(const std::vector<imaging::AreaSpan>& cols,
                   const std::vector<imaging::AreaSpan>& rows, QRgb out[64]) const;

    MainImageSource m_source;
    bool m_byArea = false;
    bool m_empty = false;  // the region misses the picture: the cut is white
    bool m_opaque = false; // no pixel of the picture lets white through
    // Bilinear: for each cut column (row) the two picture columns (rows) it reads and the
    // painter's 8-bit weight of the second.
    std::vector<int> m_c1, m_c2, m_dx, m_r1, m_r2, m_dy;
    // Area: the picture pixels each cut pixel averages (as the drawn cut's reduction has them).
    std::vector<imaging::AreaSpan> m_colSpans, m_rowSpans;
};

} // namespace vantorel::engine
