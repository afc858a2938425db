#include "engine/cut_model.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace vantorel::engine {

using imaging::AreaSpan;

namespace {

QRectF regionOf(const MainImageSource& s) {
    return QRectF(QPointF(s.left, s.top), QPointF(s.right, s.bottom));
}

// The weight areaAverageTo gives source pixel p of span s.
inline double spanWeight(const AreaSpan& s, int p) {
    if (p == s.first) return s.wFirst;
    if (p == s.last - 1) return s.wLast;
    return 1.0;
}

// The raster painter works in 16.16 fixed point and fills a scanline in chunks of this
// many pixels, each starting from its own exactly mapped position.
constexpr int kFixedScale = 1 << 16;
constexpr int kHalfPoint = 1 << 15;
constexpr int kPainterChunk = 2048;
constexpr int kFixedRange = INT32_MAX / kFixedScale;

// Mean loss of the painter's truncating horizontal pass where two different values are
// mixed with a nonzero weight: its remainders are spread evenly over 0..255/256.
constexpr double kTruncationLoss = 255.0 / 512.0;

// Channels of a premultiplied pixel in the order a, r, g, b.
inline std::array<int, 4> channels(QRgb p) {
    return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

// A straight-alpha pixel drawn over opaque white, as the painter blends it.
QRgb overWhite(QRgb p) {
    const std::uint32_t a = qAlpha(p);
    if (a == 255) return p;
    const QRgb s = qPremultiply(p);
    // s + white * (255 - a), with the painter's rounded 8-bit multiply.
    std::uint32_t t = 0x00FF00FFu * (255 - a);
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    std::uint32_t u = 0x00FF00FFu * (255 - a);
    u = (u + ((u >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return s + (t | u);
}

} // namespace

bool cutReducesByArea(const MainImageSource& s) {
    // The same single-precision test the cut was always drawn with.
    const float width = float(s.right) - float(s.left);
    const float height = float(s.bottom) - float(s.top);
    return width > 2.0f * float(s.cutWidth) || height > 2.0f * float(s.cutHeight);
}

QImage drawCut(const MainImageSource& s) {
    if (s.isNull()) return {};
    if (s.isCut()) return s.image;
    const int w = s.cutWidth, h = s.cutHeight;
    QImage crop(w, h, QImage::Format_ARGB32_Premultiplied);
    if (crop.isNull()) return {};
    crop.fill(0xFFFFFFFFu);
    {
        QPainter painter(&crop);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // Strong reductions are averaged first; the painter's bilinear filter would alias.
        if (cutReducesByArea(s))
            painter.drawImage(QRectF(0, 0, w, h), imaging::areaAverageTo(s.image, s.left, s.top,
                                                                         s.right, s.bottom, w, h));
        else
            painter.drawImage(QRectF(0, 0, w, h), s.image, regionOf(s));
    }
    crop.convertTo(QImage::Format_ARGB32); // in place: the cut is up to 4000 x 4000
    return crop;
}

bool CutModel::covers(const MainImageSource& s) {
    if (s.isNull() || s.isCut()) return false;
    if (cutReducesByArea(s)) return true;
    // Beyond the 16.16 range the painter maps pixels in floating point instead.
    if (s.image.width() > kFixedRange || s.image.height() > kFixedRange) return false;
    for (const double v : {s.left, s.top, s.right, s.bottom})
        if (!(std::abs(v) < kFixedRange)) return false;
    const QRectF r = regionOf(s);
    return r.width() != double(s.cutWidth) || r.height() != double(s.cutHeight);
}

CutModel::CutModel(const MainImageSource& source) : m_source(source) {
    if (m_source.image.format() != QImage::Format_ARGB32)
        m_source.image = m_source.image.convertToFormat(QImage::Format_ARGB32);
    const MainImageSource& s = m_source;
    const int W = s.image.width(), H = s.image.height();
    m_byArea = cutReducesByArea(s);
    m_opaque = true;
    for (int y = 0; y < H && m_opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(s.image.constScanLine(y));
        for (int x = 0; x < W; ++x)
            if (qAlpha(line[x]) != 255) {
                m_opaque = false;
                break;
            }
    }
    if (m_byArea) {
        m_colSpans = imaging::areaSpans(s.left, s.right, s.cutWidth, W);
        m_rowSpans = imaging::areaSpans(s.top, s.bottom, s.cutHeight, H);
        return;
    }
    // The painter maps each cut pixel's centre back through the inverse of the drawing
    // transform (nudged by 1/65536 so that it rounds off as it intends), then reads the
    // two nearest picture pixels along each axis, clamped to the whole pixels the region
    // touches, with 8-bit weights.
    const QRectF sr = regionOf(s);
    QTransform drawing;
    drawing.scale(s.cutWidth / sr.width(), s.cutHeight / sr.height());
    drawing.translate(-sr.x(), -sr.y());
    QTransform nudge;
    nudge.translate(1.0 / kFixedScale, 1.0 / kFixedScale);
    const QTransform inv = (nudge * drawing).inverted();
    const int x1 = std::max(int(sr.x()), 0), y1 = std::max(int(sr.y()), 0);
    const int x2 = std::min(int(std::ceil(sr.right())), W);
    const int y2 = std::min(int(std::ceil(sr.bottom())), H);
    if (x2 <= x1 || y2 <= y1) {
        m_empty = true;
        return;
    }
    const int fdx = int(inv.m11() * kFixedScale);
    m_c1.resize(std::size_t(s.cutWidth));
    m_c2.resize(m_c1.size());
    m_dx.resize(m_c1.size());
    for (int X = 0; X < s.cutWidth; ++X) {
        const int x0 = X - X % kPainterChunk;
        const int fx0 = int((inv.m11() * (x0 + 0.5) + inv.dx()) * kFixedScale) - kHalfPoint;
        const int fx = fx0 + (X - x0) * fdx;
        const int xi = fx >> 16;
        m_c1[std::size_t(X)] = std::clamp(xi, x1, x2 - 1);
        m_c2[std::size_t(X)] = std::clamp(xi + 1, x1, x2 - 1);
        m_dx[std::size_t(X)] = (fx & 0xFFFF) >> 8;
    }
    m_r1.resize(std::size_t(s.cutHeight));
    m_r2.resize(m_r1.size());
    m_dy.resize(m_r1.size());
    for (int Y = 0; Y < s.cutHeight; ++Y) {
        const int fy = int((inv.m22() * (Y + 0.5) + inv.dy()) * kFixedScale) - kHalfPoint;
        const int yi = fy >> 16;
        m_r1[std::size_t(Y)] = std::clamp(yi, y1, y2 - 1);
        m_r2[std::size_t(Y)] = std::clamp(yi + 1, y1, y2 - 1);
        m_dy[std::size_t(Y)] = (fy & 0xFFFF) >> 8;
    }
}

void CutModel::zones(const imaging::TRectF& region, QRgb out[64]) const {
    std::fill(out, out + 64, 0u);
    if (!(region.Right > region.Left) || !(region.Bottom > region.Top) ||
        !std::isfinite(region.Left) || !std::isfinite(region.Top) || !std::isfinite(region.Right) ||
        !std::isfinite(region.Bottom) || m_source.isNull())
        return;
    const auto cols = imaging::areaSpans(region.Left, region.Right, 8, m_source.cutWidth);
    const auto rows = imaging::areaSpans(region.Top, region.Bottom, 8, m_source.cutHeight);
    if (m_byArea)
        areaZones(cols, rows, out);
    else
        bilinearZones(cols, rows, out);
}

namespace {

QRgb opaque(const double v[3]) {
    return 0xFF000000u | (imaging::roundAreaChannel(v[0]) << 16) |
           (imaging::roundAreaChannel(v[1]) << 8) | imaging::roundAreaChannel(v[2]);
}

} // namespace

namespace {

// How the zones of one axis weigh the picture's pixels along it, from the painter's
// per-cut-pixel pair (p1, p2) and 8-bit weight d of p2. For zone z over local pixels
// [0, n): mix (the interpolation weights), pair (the weight of pairs (p, p + 1) mixed
// with a nonzero weight, where the painter's truncation loses) and single (the weight of
// cut pixels that read one picture pixel unmixed).
struct AxisWeights {
    int lo = 0, n = 0;
    std::vector<double> mix, pair, single;
    std::array<int, 8> first{}, last{}; // local pixels each zone reads
    std::array<double, 8> sum{};        // each zone's own coverage of cut pixels
};

void axisWeights(const std::vector<AreaSpan>& zones, const std::vector<int>& p1,
                 const std::vector<int>& p2, const std::vector<int>& d, AxisWeights& ax) {
    int pmin = INT32_MAX, pmax = -1;
    for (const AreaSpan& z : zones)
        for (int X = z.first; X < z.last; ++X) {
            pmin = std::min(pmin, p1[std::size_t(X)]);
            pmax = std::max(pmax, p2[std::size_t(X)]);
        }
    ax.lo = pmax < 0 ? 0 : pmin;
    ax.n = pmax < 0 ? 0 : pmax - pmin + 1;
    const std::size_t size = std::size_t(8 * std::max(ax.n, 1));
    ax.mix.assign(size, 0.0);
    ax.pair.assign(size, 0.0);
    ax.single.assign(size, 0.0);
    for (int z = 0; z < 8; ++z) {
        const AreaSpan& s = zones[std::size_t(z)];
        ax.first[std::size_t(z)] = ax.n;
        ax.last[std::size_t(z)] = 0;
        ax.sum[std::size_t(z)] = 0;
        double* mix = &ax.mix[std::size_t(z * ax.n)];
        double* pair = &ax.pair[std::size_t(z * ax.n)];
        double* single = &ax.single[std::size_t(z * ax.n)];
        for (int X = s.first; X < s.last; ++X) {
            const double w = spanWeight(s, X);
            const int a = p1[std::size_t(X)] - ax.lo, b = p2[std::size_t(X)] - ax.lo;
            const int dx = d[std::size_t(X)];
            ax.sum[std::size_t(z)] += w;
            mix[a] += w * (256 - dx) / 256.0;
            mix[b] += w * dx / 256.0;
            if (dx != 0 && b != a)
                pair[a] += w;
            else
                single[a] += w;
            ax.first[std::size_t(z)] = std::min(ax.first[std::size_t(z)], a);
            ax.last[std::size_t(z)] = std::max(ax.last[std::size_t(z)], b + 1);
        }
    }
}

} // namespace

// The painter computes a cut pixel as
//   h(v(p1), v(p2)) with v(p) = (top(p) * (256 - dy) + bottom(p) * dy) >> 8 per channel and
//   h(a, b) = (a * (256 - dx) + b * dx) >> 8,
// a bilinear mix whose every pass truncates. The mix composes with the zones' coverage
// into separable weights over picture pixels. Each truncation loses nothing where the two
// values it mixes are equal and a remainder spread evenly over [0, 1) elsewhere; it is
// taken at its mean, so the model is off by less than half a level per pass and by less
// than one level in all. The two values of the horizontal pass are equal wherever the
// picture pixels behind them are; that is when its loss is counted.
void CutModel::bilinearZones(const std::vector<AreaSpan>& cols, const std::vector<AreaSpan>& rows,
                             QRgb out[64]) const {
    if (m_empty) {
        for (int z = 0; z < 64; ++z)
            if (rows[std::size_t(z / 8)].total * cols[std::size_t(z % 8)].total > 0)
                out[z] = 0xFFFFFFFFu;
        return;
    }
    thread_local AxisWeights ax, ay;
    axisWeights(cols, m_c1, m_c2, m_dx, ax);
    axisWeights(rows, m_r1, m_r2, m_dy, ay);
    if (ax.n <= 0 || ay.n <= 0) return;
    const int n = ax.n;
    // Two picture rows at a time, premultiplied, channels a, r, g, b.
    // An opaque picture leaves alpha at 255 through every pass: three channels do.
    const int k0 = m_opaque ? 1 : 0;
    // Two picture rows at a time, premultiplied (channels a, r, g, b), with per-channel
    // bit masks of where neighbours differ: across (c, c + 1) in each row, and down.
    thread_local std::vector<std::array<int, 4>> rowA, rowB;
    thread_local std::vector<unsigned> acrossA, acrossB, down;
    rowA.resize(std::size_t(n));
    rowB.resize(std::size_t(n));
    acrossA.assign(std::size_t(n), 0u);
    acrossB.assign(std::size_t(n), 0u);
    down.assign(std::size_t(n), 0u);
    const auto differs = [](const std::array<int, 4>& p, const std::array<int, 4>& q) {
        return unsigned(p[0] != q[0]) | unsigned(p[1] != q[1]) << 1 | unsigned(p[2] != q[2]) << 2 |
               unsigned(p[3] != q[3]) << 3;
    };
    const auto load = [&](int r, std::vector<std::array<int, 4>>& row,
                          std::vector<unsigned>& across) {
        const auto* line = reinterpret_cast<const QRgb*>(m_source.image.constScanLine(ay.lo + r));
        for (int c = 0; c < n; ++c)
            row[std::size_t(c)] = channels(qPremultiply(line[ax.lo + c]));
        for (int c = 0; c + 1 < n; ++c)
            across[std::size_t(c)] = differs(row[std::size_t(c)], row[std::size_t(c + 1)]);
    };
    std::array<std::array<double, 4>, 64> acc{};
    load(0, rowA, acrossA);
    for (int r = 0; r < ay.n; ++r) {
        const bool hasNext = r + 1 < ay.n;
        // The zone rows this picture row counts for.
        int active[8], count = 0;
        bool anyPair = false, anySingle = false;
        for (int i = 0; i < 8; ++i) {
            if (ay.mix[std::size_t(i * ay.n + r)] == 0.0) continue;
            active[count++] = i;
            anyPair = anyPair || ay.pair[std::size_t(i * ay.n + r)] != 0.0;
            anySingle = anySingle || ay.single[std::size_t(i * ay.n + r)] != 0.0;
        }
        if (hasNext) {
            load(r + 1, rowB, acrossB);
            for (int c = 0; c < n; ++c)
                down[std::size_t(c)] = differs(rowA[std::size_t(c)], rowB[std::size_t(c)]);
        } else {
            std::fill(acrossB.begin(), acrossB.end(), 0u);
            std::fill(down.begin(), down.end(), 0u);
        }
        if (count == 0) {
            std::swap(rowA, rowB);
            std::swap(acrossA, acrossB);
            continue;
        }
        for (int j = 0; j < 8; ++j) {
            const double* mix = &ax.mix[std::size_t(j * n)];
            const double* pair = &ax.pair[std::size_t(j * n)];
            // Per channel: the mixed values, the vertical pairs that differ, and the
            // horizontal pairs that differ for rows read alone and for row pairs.
            double value[4] = {}, vertical[4] = {}, alone[4] = {}, both[4] = {};
            for (int c = ax.first[std::size_t(j)]; c < ax.last[std::size_t(j)]; ++c) {
                const auto& t = rowA[std::size_t(c)];
                const double m = mix[c];
                for (int k = k0; k < 4; ++k)
                    value[k] += m * t[std::size_t(k)];
                if (anyPair)
                    if (const unsigned d = down[std::size_t(c)])
                        for (int k = k0; k < 4; ++k)
                            if (d >> k & 1u) vertical[k] += m;
                if (const double w = pair[c]; w != 0.0) {
                    const unsigned inRow = acrossA[std::size_t(c)];
                    const unsigned inPair = inRow | acrossB[std::size_t(c)];
                    for (int k = k0; k < 4; ++k) {
                        if (anySingle && (inRow >> k & 1u)) alone[k] += w;
                        if (anyPair && (inPair >> k & 1u)) both[k] += w;
                    }
                }
            }
            for (int a = 0; a < count; ++a) {
                const int i = active[a];
                const double wMix = ay.mix[std::size_t(i * ay.n + r)];
                const double wPair = ay.pair[std::size_t(i * ay.n + r)];
                const double wSingle = ay.single[std::size_t(i * ay.n + r)];
                auto& sum = acc[std::size_t(i * 8 + j)];
                for (int k = k0; k < 4; ++k)
                    sum[std::size_t(k)] +=
                        wMix * value[k] -
                        kTruncationLoss * (wPair * (vertical[k] + both[k]) + wSingle * alone[k]);
            }
        }
        std::swap(rowA, rowB);
        std::swap(acrossA, acrossB);
    }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const double weight = rows[std::size_t(i)].total * cols[std::size_t(j)].total;
            if (weight <= 0.0) continue;
            // Drawn over opaque white: each channel gains what alpha leaves uncovered.
            const auto& a = acc[std::size_t(i * 8 + j)];
            const double uncovered =
                m_opaque ? 0.0 : 255.0 * ay.sum[std::size_t(i)] * ax.sum[std::size_t(j)] - a[0];
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = (a[std::size_t(k + 1)] + uncovered) / weight;
            out[i * 8 + j] = opaque(c);
        }
}

void CutModel::areaZones(const std::vector<AreaSpan>& cols, const std::vector<AreaSpan>& rows,
                         QRgb out[64]) const {
    // The cut pixels the zones cover are few next to the picture pixels they average: they
    // are computed as the cut computes them, drawn over white, and reduced to the zones.
    int x0 = INT32_MAX, x1 = 0, y0 = INT32_MAX, y1 = 0;
    for (const AreaSpan& s : cols)
        if (s.last > s.first) x0 = std::min(x0, s.first), x1 = std::max(x1, s.last);
    for (const AreaSpan& s : rows)
        if (s.last > s.first) y0 = std::min(y0, s.first), y1 = std::max(y1, s.last);
    if (x1 <= x0 || y1 <= y0) return;
    QImage block(x1 - x0, y1 - y0, QImage::Format_ARGB32);
    if (block.isNull()) return;
    const qsizetype stride = block.bytesPerLine() / 4;
    auto* pixels = reinterpret_cast<QRgb*>(block.bits());
    imaging::areaAverageBlock(m_source.image, 0, 0, m_colSpans, m_rowSpans, x0, x1, y0, y1, pixels,
                              stride);
    for (int y = 0; y < block.height(); ++y)
        for (QRgb *p = pixels + y * stride, *end = p + block.width(); p < end; ++p)
            *p = overWhite(*p);
    imaging::areaAverageBlock(block, x0, y0, cols, rows, 0, 8, 0, 8, out, 8);
}

} // namespace vantorel::engine
