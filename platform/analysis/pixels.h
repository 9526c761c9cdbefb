#pragma once
// Small pixel helpers the filters and the blank verdict share.
#include <QImage>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ip2px {

inline double dpiOf(int dotsPerMeter)
{
    const double dpi = dotsPerMeter * 0.0254;
    return dpi < 1 ? 200.0 : dpi;
}
inline double xDpi(const QImage &img) { return dpiOf(img.dotsPerMeterX()); }
inline double yDpi(const QImage &img) { return dpiOf(img.dotsPerMeterY()); }

inline bool isMono(const QImage &img) { return img.format() == QImage::Format_Mono; }

// True when bit value 1 is ink (the darker colour-table entry).
inline bool monoInkIsOne(const QImage &img)
{
    if (img.colorCount() < 2)
        return true;
    return qGray(img.color(1)) < qGray(img.color(0));
}

// The number of set bits of a byte, from a table (the build targets processors without a
// population-count instruction).
inline int bitCount(uint8_t b)
{
    static constexpr auto table = [] {
        std::array<uint8_t, 256> t{};
        for (int v = 0; v < 256; ++v)
            t[size_t(v)] = uint8_t(std::popcount(unsigned(v)));
        return t;
    }();
    return table[b];
}

// The number of set bits of a word, by halves, nibbles and bytes (no call out, as std::popcount
// makes without the instruction).
inline int bitCount64(uint64_t v)
{
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return int((v * 0x0101010101010101ull) >> 56);
}

// Bits of byte i of a bilevel row that lie in columns [x0, x1).
inline uint8_t columnMask(int i, int x0, int x1)
{
    uint8_t m = 0xFF;
    if (i * 8 < x0)
        m &= uint8_t(0xFF >> (x0 - i * 8));
    if ((i + 1) * 8 > x1)
        m &= uint8_t(0xFF << ((i + 1) * 8 - x1));
    return m;
}

inline int luma(const uchar *p) { return (p[0] * 11 + p[1] * 16 + p[2] * 5) >> 5; }

#if defined(__SSE2__)
// Sixteen RGB pixels as sixteen r, sixteen g and sixteen b: four rounds of byte interleaving turn
// r0 g0 b0 r1 ... into them.
inline void channels16(const uint8_t *rgb, __m128i &r, __m128i &g, __m128i &b)
{
    r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb));
    g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 16));
    b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rgb + 32));
    for (int k = 0; k < 4; ++k) {
        const __m128i t0 = _mm_unpacklo_epi8(r, _mm_unpackhi_epi64(g, g));
        const __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(r, r), b);
        const __m128i t2 = _mm_unpacklo_epi8(g, _mm_unpackhi_epi64(b, b));
        r = t0, g = t1, b = t2;
    }
}
#endif

// The luma of n RGB pixels, sixteen at a time where it can.
inline void lumaRow(const uint8_t *rgb, uint8_t *out, int n)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto weighted = [&](__m128i r, __m128i g, __m128i b, auto unpack) {
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(unpack(r, zero), _mm_set1_epi16(11)),
                                                        _mm_slli_epi16(unpack(g, zero), 4)),
                                          _mm_mullo_epi16(unpack(b, zero), _mm_set1_epi16(5)));
        return _mm_srli_epi16(sum, 5);
    };
    for (; x + 16 <= n; x += 16) {
        __m128i r, g, b;
        channels16(rgb + 3 * x, r, g, b);
        const auto lo = [](__m128i v, __m128i z) { return _mm_unpacklo_epi8(v, z); };
        const auto hi = [](__m128i v, __m128i z) { return _mm_unpackhi_epi8(v, z); };
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         _mm_packus_epi16(weighted(r, g, b, lo), weighted(r, g, b, hi)));
    }
#endif
    for (; x < n; ++x)
        out[x] = uint8_t(luma(rgb + 3 * x));
}

// The darkest channel of n RGB pixels, sixteen at a time where it can.
inline void darkestRow(const uint8_t *rgb, uint8_t *out, int n)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        __m128i r, g, b;
        channels16(rgb + 3 * x, r, g, b);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_min_epu8(r, _mm_min_epu8(g, b)));
    }
#endif
    for (; x < n; ++x)
        out[x] = std::min({rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]});
}

// Bit i: v[i] < limit (1 to 256), for n (at most 64) bytes.
inline uint64_t belowBits(const uint8_t *v, int n, int limit)
{
    uint64_t m = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8(char(limit - 1));
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
        m |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, top), x)))) << i;
    }
#endif
    for (; i < n; ++i)
        m |= uint64_t(v[i] < limit) << i;
    return m;
}

// The number of zero bytes among n, sixteen at a time where it can.
inline size_t zeroBytes(const uint8_t *v, size_t n)
{
    size_t count = 0, i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero; // of the two halves, in 64 bits each
    for (; i + 16 <= n; i += 16) {
        const __m128i ones = _mm_sub_epi8(zero, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i)), zero));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(ones, zero));
    }
    count = size_t(_mm_cvtsi128_si64(sums)) + size_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < n; ++i)
        count += v[i] == 0;
    return count;
}

// First x in [x, end) whose byte is below `limit` (1..256), or end; sixteen at a time where it
// can.
inline int firstBelow(const uint8_t *row, int x, int end, int limit)
{
#if defined(__SSE2__)
    // v < limit exactly when min(v, limit - 1) == v.
    const __m128i top = _mm_set1_epi8(char(limit - 1));
    for (; x + 16 <= end; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        if (const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)))
            return x + std::countr_zero(unsigned(below));
    }
#endif
    while (x < end && row[x] >= limit)
        ++x;
    return x;
}

// First x in [x, end) whose byte is not zero, or end.
inline int firstNonZero(const uint8_t *row, int x, int end)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        if (const unsigned set = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) ^ 0xFFFFu)
            return x + std::countr_zero(set);
    }
#endif
    while (x < end && !row[x])
        ++x;
    return x;
}

// First x in [x, end) whose byte is at most its own column's `top`, or end.
inline int firstAtMost(const uint8_t *row, const uint8_t *top, int x, int end)
{
#if defined(__SSE2__)
    for (; x + 16 <= end; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(top + x));
        if (const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, t), v)))
            return x + std::countr_zero(unsigned(below));
    }
#endif
    while (x < end && row[x] > top[x])
        ++x;
    return x;
}

// dst[i] = min(a[i], b[i]) for n bytes; dst may be a, and b may lie ahead of a in the same row.
inline void minBytes(uint8_t *dst, const uint8_t *a, const uint8_t *b, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_min_epu8(va, vb));
    }
#endif
    for (; i < n; ++i)
        dst[i] = std::min(a[i], b[i]);
}

// The paper's level of a grey or colour page (luma on colour; white outside `kept`): the upper
// quartile of a sparse sample; white when the page is mostly dark.
inline int paperLevel(const QImage &img, const QRect &kept)
{
    std::array<int, 256> bins{};
    int samples = 0;
    const int bpp = img.format() == QImage::Format_Grayscale8 ? 1 : 3, w = img.width(), h = img.height();
    // `kept`'s columns and rows as QRect::contains reads them (a rectangle turned inside out is
    // turned back).
    const auto span = [](int from, int to) { return to < from - 1 ? std::pair(to + 1, from - 1) : std::pair(from, to); };
    const auto [left, right] = span(kept.left(), kept.right());
    const auto [top, bottom] = span(kept.top(), kept.bottom());
    // The samples of a row inside `kept`: columns from `first` to `last` (multiples of 8).
    const int first = std::max(0, (left + 7) / 8 * 8), last = std::min(w - 1, right);
    const int inside = last >= first ? (last - first) / 8 + 1 : 0, perRow = (w + 7) / 8;
    for (int y = 0; y < h; y += 8) {
        samples += perRow;
        if (y < top || y > bottom || !inside) {
            bins[255] += perRow;
            continue;
        }
        bins[255] += perRow - inside;
        const uchar *line = img.constScanLine(y);
        for (int x = first; x <= last; x += 8)
            ++bins[size_t(bpp == 1 ? line[x] : luma(line + 3 * x))];
    }
    int level = 255, above = bins[255];
    while (level > 0 && above * 4 < samples)
        above += bins[size_t(--level)];
    return level < 96 ? 255 : level;
}

// Each bit of a byte as a byte of its own, the top bit first: 255 for 1, 0 for 0.
inline constexpr std::array<uint64_t, 256> Expanded = [] {
    std::array<uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v & (0x80 >> k))
                t[size_t(v)] |= uint64_t(0xFF) << (8 * k);
    return t;
}();

} // namespace ip2px
