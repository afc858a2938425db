#include "engine/cell_bitmap.h"

#include "imaging/color_info.h"
#include "imaging/image_func.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorel::engine {

namespace {

// The weights one output pixel takes from consecutive source pixels of one axis.
struct AxisFilter {
    std::vector<int> first, count, offset;
    std::vector<float> weights;
    int lo = 0, hi = 0; // source pixels used: [lo, hi)
    // The same weights, taps of them per output from start[o] (zeros where an output has
    // fewer), so the loops over them have a fixed length.
    int taps = 0;
    std::vector<int> start;
    std::vector<float> uniform;
};

// Coverage of the source pixels by [a, b) (clipped to [0, n)), added to acc with factor k;
// returns the covered length.
double addCoverage(double a, double b, int n, double k, std::vector<double>& acc) {
    a = std::max(a, 0.0);
    b = std::min(b, double(n));
    if (!(b > a)) return 0.0;
    const int i0 = std::clamp(int(std::floor(a)), 0, n - 1);
    const int i1 = std::clamp(int(std::ceil(b)), i0 + 1, n);
    for (int i = i0; i < i1; ++i) {
        const double cover = std::min(b, i + 1.0) - std::max(a, double(i));
        if (cover > 0) acc[std::size_t(i)] += k * cover;
    }
    return b - a;
}

// Source pixels [0, n), the region [lo, hi) scaled to M pixels (bilinear between pixel
// centres when enlarging, else an area average), then M area-averaged to m pixels.
AxisFilter axisFilter(int n, double lo, double hi, int M, int m, bool bilinear) {
    AxisFilter f;
    std::vector<double> acc(std::size_t(n), 0.0), mid(std::size_t(n), 0.0);
    const double step = (hi - lo) / M;
    const int clampLo = std::clamp(int(std::floor(lo)), 0, n - 1);
    const int clampHi = std::clamp(int(std::ceil(hi)) - 1, clampLo, n - 1);
    // One intermediate pixel j, weights summing to 1, added to acc with factor k.
    const auto addIntermediate = [&](int j, double k) {
        if (bilinear) {
            const double u = lo + (j + 0.5) * step - 0.5;
            const double fl = std::floor(u);
            const double t = u - fl;
            const int i0 = std::clamp(int(fl), clampLo, clampHi);
            const int i1 = std::clamp(int(fl) + 1, clampLo, clampHi);
            acc[std::size_t(i0)] += k * (1.0 - t);
            acc[std::size_t(i1)] += k * t;
            return;
        }
        std::fill(mid.begin(), mid.end(), 0.0);
        const double a = lo + j * step, b = j + 1 == M ? hi : lo + (j + 1) * step;
        const double total = addCoverage(a, b, n, 1.0, mid);
        if (total <= 0) return;
        for (int i = 0; i < n; ++i)
            if (mid[std::size_t(i)] != 0.0) acc[std::size_t(i)] += k * mid[std::size_t(i)] / total;
    };
    const double outStep = double(M) / m;
    f.lo = n;
    f.hi = 0;
    for (int o = 0; o < m; ++o) {
        std::fill(acc.begin(), acc.end(), 0.0);
        const double a = o * outStep, b = o + 1 == m ? double(M) : (o + 1) * outStep;
        double total = 0;
        const int j0 = std::clamp(int(std::floor(a)), 0, M - 1);
        const int j1 = std::clamp(int(std::ceil(b)), j0 + 1, M);
        for (int j = j0; j < j1; ++j) {
            const double cover = std::min(b, j + 1.0) - std::max(a, double(j));
            if (cover <= 0) continue;
            addIntermediate(j, cover);
            total += cover;
        }
        int first = 0, last = -1;
        for (int i = 0; i < n; ++i)
            if (acc[std::size_t(i)] != 0.0) {
                if (last < 0) first = i;
                last = i;
            }
        f.first.push_back(first);
        f.offset.push_back(int(f.weights.size()));
        f.count.push_back(last >= first ? last - first + 1 : 0);
        for (int i = first; i <= last; ++i)
            f.weights.push_back(float(total > 0 ? acc[std::size_t(i)] / total : 0.0));
        if (last >= first) {
            f.lo = std::min(f.lo, first);
            f.hi = std::max(f.hi, last + 1);
        }
    }
    if (f.hi <= f.lo) f.lo = f.hi = 0;
    f.taps = f.count.empty() ? 0 : *std::max_element(f.count.begin(), f.count.end());
    f.uniform.assign(std::size_t(m) * std::size_t(f.taps), 0.0f);
    for (int o = 0; o < m; ++o) {
        const auto so = std::size_t(o);
        const int s = std::max(f.lo, std::min(f.first[so], f.hi - f.taps));
        f.start.push_back(s);
        for (int k = 0; k < f.count[so]; ++k)
            f.uniform[so * std::size_t(f.taps) + std::size_t(f.first[so] - s + k)] =
                f.weights[std::size_t(f.offset[so] + k)];
    }
    return f;
}

// x * a + y * b per channel, a + b = 256, rounded.
inline QRgb lerp256(QRgb x, std::uint32_t a, QRgb y, std::uint32_t b) {
    constexpr std::uint32_t kMask = 0x00FF00FFu;
    std::uint32_t t = (x & kMask) * a + (y & kMask) * b + 0x00800080u;
    t = (t >> 8) & kMask;
    std::uint32_t u = ((x >> 8) & kMask) * a + ((y >> 8) & kMask) * b + 0x00800080u;
    u &= ~kMask;
    return u | t;
}

// SourceOver of s with constant alpha a onto d where either is not opaque.
[[gnu::noinline]] QRgb blendOverTransparent(QRgb s, QRgb d, std::uint32_t a) {
    const double sa = double(s >> 24) / 255.0 * a / 255.0;
    const double da = double(d >> 24) / 255.0 * (1.0 - sa);
    const double outA = sa + da;
    if (outA <= 0) return 0u;
    QRgb out = std::uint32_t(std::lround(outA * 255.0)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const double c = (((s >> shift) & 0xFF) * sa + ((d >> shift) & 0xFF) * da) / outA;
        out |= std::uint32_t(std::clamp(std::lround(c), 0L, 255L)) << shift;
    }
    return out;
}

// SourceOver of s with constant alpha a (0..255) onto d, both straight ARGB32.
inline QRgb blendOver(QRgb s, QRgb d, std::uint32_t a) {
    if ((s & d) >> 24 != 0xFF) return blendOverTransparent(s, d, a);
    // Both opaque: s * a + d * (255 - a), divided by 255 with rounding, two channels per
    // lane.
    constexpr std::uint32_t kMask = 0x00FF00FFu;
    const std::uint32_t na = 255 - a;
    std::uint32_t rb = (s & kMask) * a + (d & kMask) * na + 0x00800080u;
    rb = ((rb + ((rb >> 8) & kMask)) >> 8) & kMask;
    std::uint32_t g = ((s >> 8) & 0xFFu) * a + ((d >> 8) & 0xFFu) * na + 0x80u;
    g = ((g + (g >> 8)) >> 8) & 0xFFu;
    return 0xFF000000u | rb | (g << 8);
}

// (s0 * a0 + s1 * a1 + t * ad + 128) / 256 per channel, a0 + a1 + ad = 256; all opaque.
inline QRgb mixOpaque(QRgb s0, QRgb s1, QRgb t, std::uint32_t a0, std::uint32_t a1,
                      std::uint32_t ad) {
    constexpr std::uint32_t kMask = 0x00FF00FFu;
    std::uint32_t rb = (s0 & kMask) * a0 + (s1 & kMask) * a1 + (t & kMask) * ad;
    std::uint32_t g = ((s0 >> 8) & 0xFFu) * a0 + ((s1 >> 8) & 0xFFu) * a1 + ((t >> 8) & 0xFFu) * ad;
    rb = ((rb + 0x00800080u) >> 8) & kMask;
    g = ((g + 0x80u) >> 8) & 0xFFu;
    return 0xFF000000u | rb | (g << 8);
}

// mixOpaque over a row; the weights come four to a pixel.
void mixOpaqueRow(const QRgb* s0, const QRgb* s1, const std::uint16_t* a0, const std::uint16_t* a1,
                  const std::uint16_t* ad, QRgb* d, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const auto load = [](const void* p) {
        return _mm_loadu_si128(static_cast<const __m128i*>(p));
    };
    // 16-bit lanes: 255 * 256 + 128 stays below 65536, and mullo keeps the low 16 bits.
    const auto mix = [&](__m128i p0, __m128i p1, __m128i t, const std::uint16_t* k0,
                         const std::uint16_t* k1, const std::uint16_t* kd) {
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(p0, load(k0)), _mm_mullo_epi16(p1, load(k1)));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(t, load(kd)));
        return _mm_srli_epi16(_mm_add_epi16(sum, half), 8);
    };
    for (; x + 4 <= n; x += 4) {
        const __m128i p0 = load(s0 + x), p1 = load(s1 + x), t = load(d + x);
        const std::size_t k = 4 * std::size_t(x);
        const __m128i lo = mix(_mm_unpacklo_epi8(p0, zero), _mm_unpacklo_epi8(p1, zero),
                               _mm_unpacklo_epi8(t, zero), a0 + k, a1 + k, ad + k);
        const __m128i hi = mix(_mm_unpackhi_epi8(p0, zero), _mm_unpackhi_epi8(p1, zero),
                               _mm_unpackhi_epi8(t, zero), a0 + k + 8, a1 + k + 8, ad + k + 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < n; ++x) {
        const std::size_t k = 4 * std::size_t(x);
        d[x] = mixOpaque(s0[x], s1[x], d[x], a0[k], a1[k], ad[k]);
    }
}

// The bilinear mix of s0 and s1 drawn over d, where one of them is not opaque.
[[gnu::noinline]] QRgb mixTransparent(QRgb s0, QRgb s1, std::uint32_t f, QRgb d, std::uint32_t a) {
    return blendOver(lerp256(s0, 256 - f, s1, f), d, a);
}

// Sample positions of one axis: for output pixel o, source pixels i0, i1 and the weight
// (0..256) of i1.
struct LinearTaps {
    std::vector<int> i0, i1;
    std::vector<std::uint32_t> w1;
};

void linearTaps(double a, double b, int outN, int clampLo, int clampHi, LinearTaps& t) {
    t.i0.resize(std::size_t(outN));
    t.i1.resize(std::size_t(outN));
    t.w1.resize(std::size_t(outN));
    const double step = (b - a) / outN;
    for (int o = 0; o < outN; ++o) {
        const double u = a + (o + 0.5) * step - 0.5;
        const double fl = std::floor(u);
        auto w = std::uint32_t((u - fl) * 256.0 + 0.5);
        int i = int(std::clamp(fl, double(clampLo - 1), double(clampHi + 1)));
        if (w >= 256) ++i, w = 0;
        t.i0[std::size_t(o)] = std::clamp(i, clampLo, clampHi);
        t.i1[std::size_t(o)] = std::clamp(i + 1, clampLo, clampHi);
        t.w1[std::size_t(o)] = w;
    }
}

// The last few filters of this thread: every tile of a library has the same size, so a
// render needs one or two.
std::shared_ptr<const AxisFilter> cachedAxisFilter(int n, double lo, double hi, int M, int m,
                                                   bool bilinear) {
    struct Entry {
        int n;
        double lo, hi;
        int M, m;
        bool bilinear;
        std::shared_ptr<const AxisFilter> filter; // stays alive for its users when dropped
    };
    thread_local std::vector<Entry> cache;
    for (const Entry& e : cache)
        if (e.n == n && e.lo == lo && e.hi == hi && e.M == M && e.m == m && e.bilinear == bilinear)
            return e.filter;
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back({n, lo, hi, M, m, bilinear,
                     std::make_shared<const AxisFilter>(axisFilter(n, lo, hi, M, m, bilinear))});
    return cache.back().filter;
}

// One pixel's four channels as floats (in memory order).
#if defined(__SSE2__)
struct Px {
    __m128 v;
};
inline Px pxZero() {
    return {_mm_setzero_ps()};
}
inline Px pxLoad(QRgb p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(p));
    return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero))};
}
inline Px pxAddScaled(Px acc, float w, Px p) {
    return {_mm_add_ps(acc.v, _mm_mul_ps(_mm_set1_ps(w), p.v))};
}
// Rounded half up and clamped to 0..255, like the scalar toByte below.
inline QRgb pxStore(Px p) {
    __m128i i =
        _mm_cvttps_epi32(_mm_max_ps(_mm_add_ps(p.v, _mm_set1_ps(0.5f)), _mm_setzero_ps()));
    i = _mm_packs_epi32(i, i);
    return static_cast<QRgb>(_mm_cvtsi128_si32(_mm_packus_epi16(i, i)));
}
#else
inline std::uint32_t toByte(float v) {
    return std::uint32_t(std::clamp(int(v + 0.5f), 0, 255));
}
struct Px {
    float c[4];
};
inline Px pxZero() {
    return {};
}
inline Px pxLoad(QRgb p) {
    return {{float(p & 0xFF), float((p >> 8) & 0xFF), float((p >> 16) & 0xFF), float(p >> 24)}};
}
inline Px pxAddScaled(Px acc, float w, Px p) {
    for (int k = 0; k < 4; ++k)
        acc.c[k] += w * p.c[k];
    return acc;
}
inline QRgb pxStore(Px v) {
    return toByte(v.c[0]) | (toByte(v.c[1]) << 8) | (toByte(v.c[2]) << 16) | (toByte(v.c[3]) << 24);
}
#endif

// Horizontal: out[o] = sum over k of the weights times in[start[o] + k - lo], in holding
// the converted source pixels from lo on.
template <int Taps>
void filterAcross(const AxisFilter& f, int taps, const Px* in, Px* out, int n) {
    const int t = Taps > 0 ? Taps : taps;
    for (int o = 0; o < n; ++o) {
        const float* w = f.uniform.data() + std::size_t(o) * std::size_t(t);
        const Px* p = in + (f.start[std::size_t(o)] - f.lo);
        Px acc = pxZero();
        for (int k = 0; k < t; ++k)
            acc = pxAddScaled(acc, w[k], p[k]);
        out[o] = acc;
    }
}

// Vertical: output row o of out from the rows (rowLen pixels each, from source row lo on).
template <int Taps>
void filterDown(const AxisFilter& f, int taps, const Px* rows, std::size_t rowLen, QImage& out) {
    const int t = Taps > 0 ? Taps : taps;
    for (int o = 0; o < out.height(); ++o) {
        const float* w = f.uniform.data() + std::size_t(o) * std::size_t(t);
        const Px* base = rows + std::size_t(f.start[std::size_t(o)] - f.lo) * rowLen;
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(o));
        for (std::size_t x = 0; x < rowLen; ++x) {
            Px acc = pxZero();
            for (int k = 0; k < t; ++k)
                acc = pxAddScaled(acc, w[k], base[std::size_t(k) * rowLen + x]);
            line[x] = pxStore(acc);
        }
    }
}

// Both with the tap count fixed at compile time where it is small (the common filters).
template <template <int> class Pass, typename... Args>
void withTaps(int taps, Args&&... args) {
    switch (taps) {
    case 1: return Pass<1>::run(taps, args...);
    case 2: return Pass<2>::run(taps, args...);
    case 3: return Pass<3>::run(taps, args...);
    case 4: return Pass<4>::run(taps, args...);
    case 5: return Pass<5>::run(taps, args...);
    default: return Pass<0>::run(taps, args...);
    }
}

template <int Taps>
struct Across {
    static void run(int taps, const AxisFilter& f, const Px* in, Px* out, int n) {
        filterAcross<Taps>(f, taps, in, out, n);
    }
};

template <int Taps>
struct Down {
    static void run(int taps, const AxisFilter& f, const Px* rows, std::size_t rowLen,
                    QImage& out) {
        filterDown<Taps>(f, taps, rows, rowLen, out);
    }
};

// out[i] = r0[i] * (256 - f) + r1[i] * f per channel, in 256ths, rounded.
void mixRows(const QRgb* r0, const QRgb* r1, std::uint32_t f, QRgb* out, int n) {
    if (f == 0) {
        std::memcpy(out, r0, std::size_t(n) * sizeof(QRgb));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(short(256 - f)), wb = _mm_set1_epi16(short(f));
    const __m128i half = _mm_set1_epi16(128);
    // 16-bit lanes: 255 * 256 + 128 stays below 65536, and mullo keeps the low 16 bits.
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wa),
                                        _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wb)),
                          half),
            8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wa),
                                        _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wb)),
                          half),
            8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        out[i] = lerp256(r0[i], 256 - f, r1[i], f);
}

} // namespace

QImage resampleTile(const QImage& photo, int W, int H, int outW, int outH) {
    if (photo.isNull() || W <= 0 || H <= 0 || outW <= 0 || outH <= 0 || outW > W || outH > H)
        return {};
    const QImage src = imaging::toWorkingFormat(photo);
    const TRectF r = imaging::CropResize_SourceRect(src.width(), src.height(), W, H);
    const double sw = double(r.Right) - r.Left, sh = double(r.Bottom) - r.Top;
    if (!(sw > 0) || !(sh > 0)) return {};
    // The crop-and-scale averages areas only when it reduces both ways, as CropResize does.
    const bool bilinear = !(W <= sw && H <= sh);
    const auto filterX = cachedAxisFilter(src.width(), r.Left, r.Right, W, outW, bilinear);
    const auto filterY = cachedAxisFilter(src.height(), r.Top, r.Bottom, H, outH, bilinear);
    const AxisFilter& fx = *filterX;
    const AxisFilter& fy = *filterY;
    QImage out(outW, outH, QImage::Format_ARGB32);
    if (out.isNull()) return out;
    out.fill(0u);
    if (fy.hi <= fy.lo) return out;
    // Horizontal pass over the rows the vertical pass reads, then the vertical pass; all
    // four channels of a pixel in one vector.
    const auto rowLen = static_cast<std::size_t>(outW);
    std::vector<Px> rows(std::size_t(fy.hi - fy.lo) * rowLen);
    // Each source pixel is read by several outputs: converted once per row.
    std::vector<Px> converted(std::size_t(std::max(fx.hi - fx.lo, 0)));
    for (int y = fy.lo; y < fy.hi; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = fx.lo; x < fx.hi; ++x)
            converted[std::size_t(x - fx.lo)] = pxLoad(line[x]);
        withTaps<Across>(fx.taps, fx, static_cast<const Px*>(converted.data()),
                         &rows[std::size_t(y - fy.lo) * rowLen], outW);
    }
    withTaps<Down>(fy.taps, fy, static_cast<const Px*>(rows.data()), rowLen, out);
    return out;
}

void blendMainImage(QImage& bitmap, const MainImageSource& source, const TRectF& cutRect,
                    double opacity) {
    if (bitmap.isNull() || source.isNull() || cutRect.IsEmpty() || !(opacity > 0)) return;
    if (bitmap.format() != QImage::Format_ARGB32)
        bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QImage image = imaging::toWorkingFormat(source.image);
    const int w = bitmap.width(), h = bitmap.height();
    const double kx = source.scaleX(), ky = source.scaleY();
    const double x0 = source.left + cutRect.Left * kx, x1 = source.left + cutRect.Right * kx;
    const double y0 = source.top + cutRect.Top * ky, y1 = source.top + cutRect.Bottom * ky;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1) ||
        !(x1 > x0) || !(y1 > y0))
        return;
    const auto a = std::uint32_t(std::lround(std::min(opacity, 1.0) * 255.0));
    if (a == 0) return;

    // Strong reductions are averaged over the area; bilinear sampling would alias them.
    if (x1 - x0 > 2.0 * w || y1 - y0 > 2.0 * h) {
        const QImage pre = imaging::areaAverageTo(image, x0, y0, x1, y1, w, h);
        for (int y = 0; y < h; ++y) {
            const auto* s = reinterpret_cast<const QRgb*>(pre.constScanLine(y));
            auto* d = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
            for (int x = 0; x < w; ++x)
                d[x] = blendOver(s[x], d[x], a);
        }
        return;
    }
    // Bilinear between pixel centres, held inside the part of the image the cut shows.
    const int iw = image.width(), ih = image.height();
    const int cx0 = std::clamp(int(std::floor(source.left)), 0, iw - 1);
    const int cx1 = std::clamp(int(std::ceil(source.right)) - 1, cx0, iw - 1);
    const int cy0 = std::clamp(int(std::floor(source.top)), 0, ih - 1);
    const int cy1 = std::clamp(int(std::ceil(source.bottom)) - 1, cy0, ih - 1);
    // Scratch kept per thread: a render prepares thousands of cells.
    struct Scratch {
        LinearTaps tx, ty;
        std::vector<std::uint16_t> w0, w1, wd;
        std::vector<QRgb> mixed, g0, g1;
    };
    thread_local Scratch scratch;
    LinearTaps& tx = scratch.tx;
    LinearTaps& ty = scratch.ty;
    linearTaps(x0, x1, w, cx0, cx1, tx);
    linearTaps(y0, y1, h, cy0, cy1, ty);
    // Across, the two source columns and the bitmap's own pixel are mixed in one step with
    // weights in 256ths: the opacity folded into the bilinear weights.
    const auto columns = static_cast<std::size_t>(w);
    // Each weight four times, once per channel, for the vector code.
    std::vector<std::uint16_t>& w0 = scratch.w0;
    std::vector<std::uint16_t>& w1 = scratch.w1;
    std::vector<std::uint16_t>& wd = scratch.wd;
    w0.resize(4 * columns), w1.resize(4 * columns), wd.resize(4 * columns);
    scratch.g0.resize(columns), scratch.g1.resize(columns);
    std::vector<QRgb>& g0 = scratch.g0;
    std::vector<QRgb>& g1 = scratch.g1;
    for (std::size_t x = 0; x < columns; ++x) {
        const std::uint32_t f = tx.w1[x];
        const auto b0 = std::uint16_t(((256 - f) * a + 127) / 255);
        const auto b1 = std::uint16_t((f * a + 127) / 255);
        const auto bd = std::uint16_t(256 - b0 - b1);
        for (std::size_t k = 0; k < 4; ++k)
            w0[4 * x + k] = b0, w1[4 * x + k] = b1, wd[4 * x + k] = bd;
    }
    // Each output row: the two source rows mixed over the columns it reads, then across.
    const int spanLo = *std::min_element(tx.i0.begin(), tx.i0.end());
    const int spanHi = *std::max_element(tx.i1.begin(), tx.i1.end()) + 1;
    std::vector<QRgb>& mixed = scratch.mixed;
    mixed.resize(std::size_t(spanHi - spanLo));
    // The cells of a render lie all over a large picture, each row of a cell on another
    // page: asking for the rows a few steps ahead hides most of the memory latency.
    constexpr int kAhead = 4;
    const auto prefetchRow = [&](int y) {
        if (y >= h) return;
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(ty.i1[std::size_t(y)]));
        for (int i = spanLo; i < spanHi; i += 16)
            __builtin_prefetch(line + i);
        __builtin_prefetch(line + spanHi - 1);
    };
    for (int y = 0; y < kAhead; ++y)
        prefetchRow(y);
    for (int y = 0; y < h; ++y) {
        prefetchRow(y + kAhead);
        const auto* r0 = reinterpret_cast<const QRgb*>(image.constScanLine(ty.i0[std::size_t(y)]));
        const auto* r1 = reinterpret_cast<const QRgb*>(image.constScanLine(ty.i1[std::size_t(y)]));
        mixRows(r0 + spanLo, r1 + spanLo, ty.w1[std::size_t(y)], mixed.data(), spanHi - spanLo);
        auto* d = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        QRgb opaque = 0xFF000000u;
        for (int x = 0; x < w; ++x) {
            const QRgb s0 = mixed[std::size_t(tx.i0[std::size_t(x)] - spanLo)];
            const QRgb s1 = mixed[std::size_t(tx.i1[std::size_t(x)] - spanLo)];
            g0[std::size_t(x)] = s0, g1[std::size_t(x)] = s1;
            opaque &= s0 & s1 & d[x];
        }
        if (opaque >> 24 == 0xFF) {
            mixOpaqueRow(g0.data(), g1.data(), w0.data(), w1.data(), wd.data(), d, w);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const QRgb s0 = g0[std::size_t(x)], s1 = g1[std::size_t(x)], t = d[x];
            d[x] = (s0 & s1 & t) >> 24 == 0xFF
                       ? mixOpaque(s0, s1, t, w0[4 * std::size_t(x)], w1[4 * std::size_t(x)],
                                   wd[4 * std::size_t(x)])
                       : mixTransparent(s0, s1, tx.w1[std::size_t(x)], t, a);
        }
    }
}

} // namespace vantorel::engine
