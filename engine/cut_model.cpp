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
    const QRectF r = regionOf(s);
    return r.width() != double(s.cutWidth) || r.height() != double(s.cutHeight);
}

CutModel::CutModel(const MainImageSource& source) : m_source(source) {
    if (m_source.image.format() != QImage::Format_ARGB32)
        m_source.image = m_source.image.convertToFormat(QImage::Format_ARGB32);
    const MainImageSource& s = m_source;
    const int W = s.image.width(), H = s.image.height();
    m_byArea = cutReducesByArea(s);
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
    const auto cols = imaging::areaSpans(region.Left, region.Right, 8, m_source.cutWidth);
    const auto rows = imaging::areaSpans(region.Top, region.Bottom, 8, m_source.cutHeight);
    if (!(region.Right > region.Left) || !(region.Bottom > region.Top) ||
        !std::isfinite(region.Left) || !std::isfinite(region.Top) || !std::isfinite(region.Right) ||
        !std::isfinite(region.Bottom) || m_source.isNull())
        return;
    if (m_byArea)
        areaZones(cols, rows, out);
    else
        bilinearZones(cols, rows, out);
}

namespace {

// Sum of a span's weights.
double weightSum(const AreaSpan& s) {
    double sum = 0;
    for (int p = s.first; p < s.last; ++p)
        sum += spanWeight(s, p);
    return sum;
}

QRgb opaque(const double v[3]) {
    return 0xFF000000u | (imaging::roundAreaChannel(v[0]) << 16) |
           (imaging::roundAreaChannel(v[1]) << 8) | imaging::roundAreaChannel(v[2]);
}

} // namespace

void CutModel::bilinearZones(const std::vector<AreaSpan>& cols, const std::vector<AreaSpan>& rows,
                             QRgb out[64]) const {
    // The picture columns the region reads.
    int cmin = INT32_MAX, cmax = -1;
    for (const AreaSpan& s : cols)
        for (int X = s.first; X < s.last; ++X) {
            cmin = std::min(cmin, m_c1[std::size_t(X)]);
            cmax = std::max(cmax, m_c2[std::size_t(X)]);
        }
    const bool white = m_empty || cmax < 0;
    const int n = white ? 0 : cmax - cmin + 1;
    // Per zone column: the weight of each picture column's vertically filtered value, and
    // of each pair of neighbours mixed with a nonzero weight (where truncation loses).
    std::vector<double> mix(std::size_t(8 * std::max(n, 1)), 0.0),
        loss(std::size_t(8 * std::max(n, 1)), 0.0);
    std::array<int, 8> lo{}, hi{};
    std::array<double, 8> sumX{};
    for (int j = 0; j < 8; ++j) {
        const AreaSpan& s = cols[std::size_t(j)];
        lo[std::size_t(j)] = n;
        hi[std::size_t(j)] = -1;
        sumX[std::size_t(j)] = weightSum(s);
        if (white) continue;
        double* m = &mix[std::size_t(j * n)];
        double* l = &loss[std::size_t(j * n)];
        for (int X = s.first; X < s.last; ++X) {
            const double wx = spanWeight(s, X);
            const int c1 = m_c1[std::size_t(X)] - cmin, c2 = m_c2[std::size_t(X)] - cmin;
            const int d = m_dx[std::size_t(X)];
            m[c1] += wx * (256 - d) / 256.0;
            m[c2] += wx * d / 256.0;
            if (d != 0 && c2 != c1) l[c1] += wx;
            lo[std::size_t(j)] = std::min(lo[std::size_t(j)], c1);
            hi[std::size_t(j)] = std::max(hi[std::size_t(j)], c2);
        }
    }
    std::vector<std::array<int, 4>> v(std::size_t(std::max(n, 1)));
    std::array<std::array<double, 4>, 64> acc{};
    int cachedRow = -1;
    for (int i = 0; i < 8; ++i) {
        const AreaSpan& ry = rows[std::size_t(i)];
        if (white) break;
        for (int Y = ry.first; Y < ry.last; ++Y) {
            const double wy = spanWeight(ry, Y);
            if (Y != cachedRow) {
                // The painter's vertical pass, as it computes it.
                const auto* line1 = reinterpret_cast<const QRgb*>(
                    m_source.image.constScanLine(m_r1[std::size_t(Y)]));
                const auto* line2 = reinterpret_cast<const QRgb*>(
                    m_source.image.constScanLine(m_r2[std::size_t(Y)]));
                const int d = m_dy[std::size_t(Y)];
                for (int c = 0; c < n; ++c) {
                    const auto t = channels(qPremultiply(line1[cmin + c]));
                    const auto b = channels(qPremultiply(line2[cmin + c]));
                    for (int k = 0; k < 4; ++k)
                        v[std::size_t(c)][std::size_t(k)] =
                            (t[std::size_t(k)] * (256 - d) + b[std::size_t(k)] * d) >> 8;
                }
                cachedRow = Y;
            }
            for (int j = 0; j < 8; ++j) {
                const double* m = &mix[std::size_t(j * n)];
                const double* l = &loss[std::size_t(j * n)];
                double sum[4] = {0, 0, 0, 0};
                for (int c = lo[std::size_t(j)]; c <= hi[std::size_t(j)]; ++c) {
                    const auto& vc = v[std::size_t(c)];
                    for (int k = 0; k < 4; ++k) {
                        sum[k] += m[c] * vc[std::size_t(k)];
                        if (l[c] != 0.0 &&
                            vc[std::size_t(k)] != v[std::size_t(c + 1)][std::size_t(k)])
                            sum[k] -= kTruncationLoss * l[c];
                    }
                }
                auto& a = acc[std::size_t(i * 8 + j)];
                for (int k = 0; k < 4; ++k)
                    a[std::size_t(k)] += wy * sum[k];
            }
        }
    }
    for (int i = 0; i < 8; ++i) {
        const double sumY = weightSum(rows[std::size_t(i)]);
        for (int j = 0; j < 8; ++j) {
            const double weight = rows[std::size_t(i)].total * cols[std::size_t(j)].total;
            if (weight <= 0.0) continue;
            // Drawn over opaque white: each channel gains what alpha leaves uncovered.
            const auto& a = acc[std::size_t(i * 8 + j)];
            const double whiteShare = 255.0 * sumY * sumX[std::size_t(j)];
            double c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = white ? 255.0 : (a[std::size_t(k + 1)] - a[0] + whiteShare) / weight;
            out[i * 8 + j] = opaque(c);
        }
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
