#include "platform/analysis/ip2.h"

#include "platform/analysis/blankverdict.h"
#include "platform/analysis/pixels.h"
#include "platform/vb/vberror.h"

#include <QRegularExpression>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

using namespace ip2px;

namespace {

[[noreturn]] void badValue()
{
    throw VbError(ip2Err::InvalidPropertyValue, QStringLiteral("Invalid property value"));
}

// The bits of a byte in the opposite order.
constexpr std::array<uint8_t, 256> Reversed = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v & (1 << k))
                t[size_t(v)] |= uint8_t(0x80 >> k);
    return t;
}();

// Bits 0, 3, 6, ... 45 of v gathered into bits 0 to 15.
constexpr unsigned everyThirdBit(uint64_t v)
{
    v &= 0x1249249249249249ull;
    v = (v ^ (v >> 2)) & 0x10c30c30c30c30c3ull;
    v = (v ^ (v >> 4)) & 0x100f00f00f00f00full;
    v = (v ^ (v >> 8)) & 0x001f0000ff0000ffull;
    v = (v ^ (v >> 16)) & 0x001f00000000ffffull;
    v = (v ^ (v >> 32)) & 0x00000000001fffffull;
    return unsigned(v & 0xFFFF);
}
static_assert(everyThirdBit(0x249249249249ull) == 0xFFFF && everyThirdBit(0x8ull) == 2 && everyThirdBit(0x6ull) == 0);

// Each byte of a word with its bits in the opposite order: a bilevel row's eight bytes, read as a
// word, turned to the bits of a RowBits word, and back.
inline uint64_t bytesTurned(uint64_t v)
{
    v = (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    return (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
}

// The bits of a word in the opposite order.
inline uint64_t bitReversed(uint64_t v) { return __builtin_bswap64(bytesTurned(v)); }

// QRect::contains for a rectangle that is empty or not turned inside out, without a call.
inline bool within(const QRect &r, int x, int y)
{
    return x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom();
}

// Sets the bits of row y's dark pixels in `row` (zeros, laid out as in loadDarkRow).
void setDarkBits(const QImage &img, int y, bool inkIsOne, std::vector<uint8_t> &row)
{
    const int w = img.width();
    const uchar *line = img.constScanLine(y);
    const auto set = [&](int x) { row[size_t(x / 8 + 1)] |= uint8_t(0x80 >> (x & 7)); };
    switch (img.format()) {
    case QImage::Format_Mono: {
        const int bytes = (w + 7) / 8;
        uint8_t *out = row.data() + 1;
        std::memcpy(out, line, size_t(bytes));
        if (!inkIsOne)
            for (int i = 0; i < bytes; ++i)
                out[i] = uint8_t(~out[i]);
        if (int tail = w % 8)
            row[size_t(bytes)] &= uint8_t(0xFF << (8 - tail));
        break;
    }
    case QImage::Format_Grayscale8: {
        int x = 0;
#if defined(__SSE2__)
        const __m128i top = _mm_set1_epi8(127);
        for (; x + 16 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + x));
            const unsigned below = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v)));
            row[size_t(x / 8 + 1)] = Reversed[below & 0xFF];
            row[size_t(x / 8 + 2)] = Reversed[below >> 8];
        }
#endif
        for (; x < w; ++x)
            if (line[x] < 128)
                set(x);
        break;
    }
    default: {
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time, by the top bits of their 48 channels: a pixel with every
        // channel at 128 or more is light, one with none is dark; only the others need their luma.
        for (; x + 16 <= w; x += 16) {
            const uchar *p = line + 3 * x;
            const auto high = [&](int at) {
                return uint64_t(unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)))));
            };
            const uint64_t top = high(0) | high(16) << 16 | high(32) << 32;
            if (top == 0xFFFFFFFFFFFFull)
                continue;
            const unsigned light = everyThirdBit(top & top >> 1 & top >> 2);
            const uint64_t low = ~top & 0xFFFFFFFFFFFFull;
            unsigned dark = everyThirdBit(low & low >> 1 & low >> 2);
            for (unsigned mixed = ~(light | dark) & 0xFFFFu; mixed; mixed &= mixed - 1) {
                const int k = std::countr_zero(mixed);
                if (luma(p + 3 * k) < 128)
                    dark |= 1u << k;
            }
            row[size_t(x / 8 + 1)] = Reversed[dark & 0xFF];
            row[size_t(x / 8 + 2)] = Reversed[dark >> 8];
        }
#endif
        for (; x < w; ++x)
            if (luma(line + 3 * x) < 128)
                set(x);
    }
    }
}

// The dark pixels of row y inside `kept` (all outside it is white) as bits in the bilevel layout
// (leftmost pixel in the top bit), with one zero byte of padding at each end: ink on bilevel
// pages, levels below 128 on grey ones, luma below 128 on colour ones.
void loadDarkRow(const QImage &img, const QRect &kept, int y, bool inkIsOne, std::vector<uint8_t> &row)
{
    // A bilevel row is copied whole; the others set bits.
    if (!isMono(img) || y < kept.top() || y > kept.bottom())
        std::fill(row.begin(), row.end(), 0);
    if (y < kept.top() || y > kept.bottom())
        return;
    setDarkBits(img, y, inkIsOne, row);
    const int x0 = kept.left(), x1 = kept.right() + 1, first = x0 / 8 + 1, last = (x1 - 1) / 8 + 1;
    std::fill(row.begin(), row.begin() + first, 0);
    row[size_t(first)] &= columnMask(first - 1, x0, x1);
    row[size_t(last)] &= columnMask(last - 1, x0, x1);
    std::fill(row.begin() + last + 1, row.end(), 0);
}

// Bytes i .. i + 7 of a padded row (byte i of the row is v[i + 1]) as one word, the leftmost
// pixel in the top bit.
inline uint64_t wordAt(const std::vector<uint8_t> &v, int i)
{
    uint64_t w;
    std::memcpy(&w, v.data() + i + 1, sizeof w);
    return __builtin_bswap64(w);
}

// The pixels within `reach` (1 to 8) columns of the dark pixels of the word at byte i of a padded
// row, or of the others only (`self` false).
inline uint64_t spread(const std::vector<uint8_t> &v, int i, int reach, bool self)
{
    const uint64_t w = wordAt(v, i), before = v[size_t(i)], after = v[size_t(i + 9)];
    if (!(w | before | after))
        return 0;
    // The word with the bytes on either side, then each pixel smeared 1 to reach columns both
    // ways in doubling steps.
    using Bits = unsigned __int128;
    const Bits x = Bits(before) << 72 | Bits(w) << 8 | Bits(after);
    Bits right = x >> 1, left = x << 1;
    for (int have = 1; have < reach;) {
        const int step = std::min(have, reach - have);
        right |= right >> step;
        left |= left << step;
        have += step;
    }
    return uint64_t((right | left) >> 8) | (self ? w : 0);
}

// The share of ink among the pixels of a bilevel page (of a grey one, levels below 128) that lie
// inside `kept` and half an inch or more in from its edges (the scanner's shadows lie nearer),
// from every third row: a dither's light dots lie on some rows of its matrix only, which repeats
// in a power of two rows.
double inkShare(const QImage &img, const QRect &kept)
{
    const bool one = isMono(img) && monoInkIsOne(img);
    const int inX = int(xDpi(img) / 2), inY = int(yDpi(img) / 2);
    const QRect area = kept & img.rect().adjusted(inX, inY, -inX, -inY);
    if (area.isEmpty())
        return 0;
    long ink = 0, rows = 0;
    if (img.format() == QImage::Format_Grayscale8) { // levels below 128
        for (int y = area.top(); y <= area.bottom(); y += 3, ++rows) {
            const uchar *line = img.constScanLine(y);
            int n = 0;
            for (int x = area.left(); x <= area.right(); ++x)
                n += line[x] < 128;
            ink += n;
        }
        return double(ink) / (double(area.width()) * double(rows));
    }
    const int first = area.left() / 8, last = area.right() / 8;
    for (int y = area.top(); y <= area.bottom(); y += 3, ++rows) {
        const uchar *line = img.constScanLine(y);
        for (int i = first; i <= last;) {
            if (i > first && i + 8 <= last) { // eight whole bytes
                uint64_t v;
                std::memcpy(&v, line + i, sizeof v);
                ink += bitCount64(one ? v : ~v);
                i += 8;
                continue;
            }
            ink += bitCount(uint8_t((one ? line[i] : uint8_t(~line[i])) & columnMask(i, area.left(), area.right() + 1)));
            ++i;
        }
    }
    return double(ink) / (double(area.width()) * double(rows));
}

// The whole page (all of it kept) this thread last despeckled into a copy, by its cache key, which
// any write changes; the reach it was cleared with (0: none); and whether the edge cleaner then
// found nothing to take. A later chain given the page (a batch's filtered page given to the blank
// test) need not do either again.
struct CleanPage {
    qint64 key = 0;
    int reach = 0;
    bool edges = false;
};
thread_local CleanPage cleanPage;

// Clears dark pixels inside r that have no other dark pixel within `reach` pixels across, down or
// diagonally, 64 at a time: dust. With `spareDots`, on a bilevel page with little ink (under 4 %)
// the reach is 6 pixels, so that the dots of a light stroke or rule dithered on white paper, a few
// pixels apart, are kept; elsewhere it is the eight neighbours. Clearing such a pixel never leaves another one
// alone, so the rows can be changed in place. The page is copied (when shared) only once a pixel
// changes.
void despeckle(IP2Image &page, QRect r, bool spareDots)
{
    const QImage &img = page.inside();
    const QRect kept = page.kept();
    const bool whole = r == img.rect() && kept == img.rect();
    r &= kept; // white outside
    if (r.isEmpty())
        return;
    const bool one = isMono(img) && monoInkIsOne(img);
    const int bpp = isMono(img) ? 0 : img.format() == QImage::Format_Grayscale8 ? 1 : 3;
    // A dither's dots are spared where other ink lies near them, on a page with little ink: a
    // bilevel page's, or a dither's read again as grey.
    const bool dots = spareDots && (isMono(img) || looksBilevel(img));
    const int reach = dots && inkShare(img, kept) < 0.04 ? 6 : 1, rows = 2 * reach + 1;
    // Every pixel of ink on a page despeckled has other ink within the reach it was cleared with:
    // none is alone at that reach or more.
    if (whole && img.cacheKey() == cleanPage.key && cleanPage.reach && reach >= cleanPage.reach)
        return;
    // One zero byte before the row, and a word and a byte after it.
    const int bytes = (img.width() + 7) / 8, words = (bytes + 7) / 8;
    const size_t padded = size_t(words) * 8 + 10;
    // The rows from y - reach to y + reach in turn, a word at a time: the dark pixels, those within
    // reach of others across, and all within reach of them.
    std::vector<uint8_t> dark(padded);
    std::vector<std::vector<uint64_t>> ink(static_cast<size_t>(rows), std::vector<uint64_t>(static_cast<size_t>(words)));
    std::vector<std::vector<uint64_t>> beside(ink), wide(ink);
    const auto slot = [&](int y) { return size_t(((y % rows) + rows) % rows); };
    const auto load = [&](int y) {
        const size_t s = slot(y);
        loadDarkRow(img, kept, y, one, dark);
        for (int j = 0; j < words; ++j) {
            ink[s][size_t(j)] = wordAt(dark, 8 * j);
            beside[s][size_t(j)] = spread(dark, 8 * j, reach, false);
            wide[s][size_t(j)] = beside[s][size_t(j)] | ink[s][size_t(j)];
        }
    };
    for (int y = r.top() - reach; y < r.top() + reach; ++y)
        load(y);
    const int x0 = r.left(), x1 = r.right() + 1;
    const int bytesPerLine = int(img.bytesPerLine());
    const uchar *const source = img.constBits(); // the page given, until a pixel changes
    for (int y = r.top(); y <= r.bottom(); ++y) {
        load(y + reach);
        const uint64_t *cur = ink[slot(y)].data(), *curBeside = beside[slot(y)].data();
        // The rows around, spread across, the nearest first: most ink has company there.
        std::array<const uint64_t *, 12> around;
        for (int k = 1; k <= reach; ++k) {
            around[size_t(2 * k - 2)] = wide[slot(y - k)].data();
            around[size_t(2 * k - 1)] = wide[slot(y + k)].data();
        }
        uchar *line = nullptr; // the row to change, found at its first lone pixel
        for (int j = x0 / 64; j <= (x1 - 1) / 64; ++j) {
            const int i = 8 * j;
            const uint64_t c = cur[j];
            if (!c)
                continue;
            uint64_t lone = c & ~curBeside[j];
            for (int k = 0; k < 2 * reach && lone; ++k)
                lone &= ~around[size_t(k)][j];
            // Only the columns of r.
            if (x0 > i * 8)
                lone &= ~uint64_t(0) >> (x0 - i * 8);
            if (x1 < i * 8 + 64)
                lone &= ~uint64_t(0) << (i * 8 + 64 - x1);
            if (!lone)
                continue;
            if (!line)
                line = page.pixels().scanLine(y);
            if (bpp == 0 && i + 8 <= bytesPerLine) {
                uint64_t v;
                std::memcpy(&v, line + i, sizeof v);
                const uint64_t m = __builtin_bswap64(lone);
                v = one ? v & ~m : v | m;
                std::memcpy(line + i, &v, sizeof v);
                continue;
            }
            for (uint64_t bits = lone; bits; bits &= bits - 1) {
                const int x = i * 8 + 63 - std::countr_zero(bits);
                if (bpp == 0)
                    line[x / 8] = one ? uint8_t(line[x / 8] & ~(0x80 >> (x & 7))) : uint8_t(line[x / 8] | (0x80 >> (x & 7)));
                else
                    std::memset(line + x * bpp, 255, size_t(bpp));
            }
        }
    }
    if (whole && page.inside().constBits() != source)
        cleanPage = {page.inside().cacheKey(), reach, false};
}

// A bit per pixel, row by row, each row a whole number of words (bit x of a row is bit x % 64 of
// its word x / 64), in words kept for the next page of the thread (fresh ones cost a page fault
// every 4 KB); the user clears each word before its first use.
class RowBits {
public:
    RowBits(int w, int h, std::vector<uint64_t> &words) : m_stride((size_t(w) + 63) / 64), m_bits(words)
    {
        m_bits.resize(m_stride * size_t(h));
    }
    uint64_t *row(int y) { return m_bits.data() + size_t(y) * m_stride; }
    const uint64_t *row(int y) const { return m_bits.data() + size_t(y) * m_stride; }
    int words() const { return int(m_stride); }
    void set(int y, int x0, int x1) // [x0, x1]
    {
        uint64_t *r = row(y);
        for (int k = x0 / 64; k <= x1 / 64; ++k)
            r[k] |= range(k, x0, x1);
    }
    // Of row y's bits in [x0, x1], in the words listed (in order; the others empty): how many,
    // the first and the last (-1 for none), and each (f(x), left to right).
    int count(int y, std::span<const int> words, int x0, int x1) const
    {
        int n = 0;
        for (const int k : words)
            n += bitCount64(row(y)[k] & range(k, x0, x1));
        return n;
    }
    int first(int y, std::span<const int> words, int x0, int x1) const
    {
        for (const int k : words)
            if (const uint64_t v = row(y)[k] & range(k, x0, x1))
                return 64 * k + std::countr_zero(v);
        return -1;
    }
    int last(int y, std::span<const int> words, int x0, int x1) const
    {
        for (auto k = words.rbegin(); k != words.rend(); ++k)
            if (const uint64_t v = row(y)[*k] & range(*k, x0, x1))
                return 64 * *k + 63 - std::countl_zero(v);
        return -1;
    }
    template <class F> void eachBit(int y, std::span<const int> words, int x0, int x1, F f) const
    {
        for (const int k : words)
            for (uint64_t v = row(y)[k] & range(k, x0, x1); v; v &= v - 1)
                f(64 * k + std::countr_zero(v));
    }
    // The bits of word k that lie in [x0, x1].
    static uint64_t range(int k, int x0, int x1)
    {
        const int from = std::max(x0, k * 64) - k * 64, to = std::min(x1, k * 64 + 63) - k * 64;
        if (to < from)
            return 0;
        return (~uint64_t(0) >> (63 - to + from)) << from;
    }

private:
    size_t m_stride;
    std::vector<uint64_t> &m_bits;
};

// The rows of some bit rows that hold bits, from the top down, and in each the words that may
// hold some: no other word is read.
class HeldRows {
public:
    void clear()
    {
        m_y.clear();
        m_end.clear();
        m_words.clear();
    }
    // Lists row y below those listed, then its words in order.
    void addRow(int y)
    {
        m_y.push_back(y);
        m_end.push_back(m_words.size());
    }
    void addWord(int k)
    {
        m_words.push_back(k);
        ++m_end.back();
    }
    // Drops the row listed last when it has no words.
    void dropEmptyRow()
    {
        if (!m_y.empty() && words(m_y.size() - 1).empty()) {
            m_y.pop_back();
            m_end.pop_back();
        }
    }
    bool empty() const { return m_y.empty(); }
    size_t size() const { return m_y.size(); }
    int y(size_t i) const { return m_y[i]; }
    std::span<const int> words(size_t i) const
    {
        return {m_words.data() + (i ? m_end[i - 1] : 0), m_words.data() + m_end[i]};
    }

private:
    std::vector<int> m_y, m_words;
    std::vector<size_t> m_end; // one past each row's last word
};

// The columns x whose threshold t[x] a row y has reached (t[x] <= y), as a row of bits like
// RowBits', for rows asked for from the top down.
class ColumnsReached {
public:
    ColumnsReached(const std::vector<int> &t, int h)
        : m_h(h), m_bits((t.size() + 63) / 64, 0), m_first(size_t(h) + 2, 0), m_order(t.size())
    {
        // The columns in the order of their thresholds, as reached by the rows 0 .. h - 1 (h: never).
        const auto rowOf = [&](int v) { return size_t(std::clamp(v, 0, h)); };
        for (const int v : t)
            ++m_first[rowOf(v) + 1];
        for (size_t i = 1; i < m_first.size(); ++i)
            m_first[i] += m_first[i - 1];
        std::vector<int> next(m_first.begin(), m_first.end() - 1);
        for (size_t x = 0; x < t.size(); ++x)
            m_order[size_t(next[rowOf(t[x])]++)] = int(x);
    }
    const uint64_t *row(int y)
    {
        for (; m_next <= std::min(y, m_h - 1); ++m_next)
            for (int i = m_first[size_t(m_next)]; i < m_first[size_t(m_next) + 1]; ++i)
                m_bits[size_t(m_order[size_t(i)]) / 64] |= uint64_t(1) << (m_order[size_t(i)] % 64);
        return m_bits.data();
    }

private:
    int m_h, m_next = 0;
    std::vector<uint64_t> m_bits;
    std::vector<int> m_first, m_order; // each row's first column in m_order; the columns
};

// Finds the ink joined (eight neighbours) to the page's outer edge, followed no deeper than
// depthX from the sides and depthY from the top and bottom, seeded from every edge pixel, and
// sets in `taken` the pixels of it to clear, in the rows and words `held` lists (the others are
// left as they were). `loadInk(y, x0, x1, bits)` sets the bits of row y's ink in [x0, x1] (none
// outside what the page keeps). A shadow lies along the edge about as deep all along it; what
// reaches from it, narrow, much deeper than the shadow around it (a crease running off the page,
// writing on one) is no shadow, and is kept from a tenth of an inch deeper than that shadow; a
// figure standing out of it, from just past its line.
template <class LoadInk>
void clearEdgeInk(int w, int h, double dpi, int depthX, int depthY, LoadInk loadInk, RowBits &taken, HeldRows &held)
{
    held.clear();
    // The ink that may be followed (the bands along the edges only), read a word at a time when
    // first asked for, and what has been followed.
    thread_local std::vector<uint64_t> inkStore, seenStore;
    thread_local std::vector<uint8_t> loadedStore;
    // Bound once: a thread's own variable is looked up at every use.
    std::vector<uint64_t> &inkWords = inkStore, &seenWords = seenStore;
    std::vector<uint8_t> &loaded = loadedStore;
    RowBits ink(w, h, inkWords), seen(w, h, seenWords);
    const int words = (w + 63) / 64, right = std::max(depthX, w - depthX);
    loaded.assign(size_t(words) * size_t(h), 0);
    const auto inkWord = [&](int y, int k) {
        if (!loaded[size_t(y) * size_t(words) + size_t(k)]) {
            loaded[size_t(y) * size_t(words) + size_t(k)] = 1;
            ink.row(y)[k] = seen.row(y)[k] = 0;
            const int a = k * 64, b = std::min(w - 1, a + 63);
            if (y < depthY || y >= h - depthY) {
                loadInk(y, a, b, ink.row(y));
            } else {
                if (a < depthX)
                    loadInk(y, a, std::min(b, depthX - 1), ink.row(y));
                if (b >= right)
                    loadInk(y, std::max(a, right), b, ink.row(y));
            }
        }
        return ink.row(y)[k];
    };
    // Ink not yet followed in word k of row y.
    const auto open = [&](int y, int k) {
        const uint64_t v = inkWord(y, k); // clears the word of `seen` on first use
        return v & ~seen.row(y)[k];
    };
    // Followed a word at a time: the seeds of a word grow along its ink runs, then pass to the
    // words above and below (and across a word's end) wherever they touch ink not yet followed.
    struct Seed {
        int y, k;
        uint64_t bits;
    };
    std::vector<Seed> stack;
    std::vector<uint8_t> followed(size_t(h), 0); // rows with ink followed
    const int last = words - 1;
    // A seed is kept only where it touches ink not yet followed.
    const auto push = [&](int y, int k, uint64_t bits) {
        if (bits && y >= 0 && y < h && k >= 0 && k <= last)
            if (const uint64_t g = bits & open(y, k))
                stack.push_back({y, k, g});
    };
    // Grows the seed bits of word k of row y along the word's runs of ink not yet followed, both
    // ways; marks them followed and gives them (0: none).
    const auto grow = [&](int y, int k, uint64_t bits) -> uint64_t {
        const uint64_t v = open(y, k), seeds = bits & v;
        if (!seeds)
            return 0;
        // Up the runs from their lowest seeds, where adding the seeds carries; down them in
        // doubling steps.
        uint64_t g = (((v + seeds) ^ v ^ seeds) | seeds) & v;
        for (uint64_t down = v, from = seeds, step = 1; step < 64; step *= 2) {
            from |= down & (from >> step);
            down &= down >> step;
            g |= from;
        }
        seen.row(y)[k] |= g;
        followed[size_t(y)] = 1;
        return g;
    };
    const auto flood = [&] {
        while (!stack.empty()) {
            const Seed sd = stack.back();
            stack.pop_back();
            const uint64_t g = grow(sd.y, sd.k, sd.bits);
            if (!g)
                continue;
            const uint64_t around = g | (g << 1) | (g >> 1);
            const uint64_t low = g & 1, high = g >> 63;
            push(sd.y, sd.k - 1, low << 63);
            push(sd.y, sd.k + 1, high);
            for (int ny : {sd.y - 1, sd.y + 1}) {
                push(ny, sd.k, around);
                push(ny, sd.k - 1, low << 63);
                push(ny, sd.k + 1, high);
            }
        }
    };
    // Swept first a row at a time, down the page and then up it: a row's ink that touches what
    // the sweep followed in the row before, or an edge pixel, is followed along the row (left to
    // right across the words); what it touches in the row before or in the word to its left is
    // left to seeds. Between the bands along the sides a row holds no ink to follow.
    const int sideWords = (depthX + 63) / 64, farWords = right / 64;
    std::vector<uint64_t> before(size_t(words) + 2), now(size_t(words) + 2); // word k at k + 1
    const auto sweep = [&](int first, int step) {
        std::fill(before.begin(), before.end(), 0);
        std::fill(now.begin(), now.end(), 0);
        bool anyBefore = false; // the row before holds ink followed
        for (int y = first; y >= 0 && y < h; y += step) {
            const int back = y - step;
            const bool edgeRow = y == 0 || y == h - 1, middle = y >= depthY && y < h - depthY;
            bool any = false;
            uint64_t carry = 0; // the last pixel of the word before, followed
            for (int k = 0; k <= last; ++k) {
                // After a row with nothing followed, only the edge pixels start anything.
                if (!anyBefore && !edgeRow && !carry && k > 0 && k < last) {
                    k = last - 1;
                    continue;
                }
                if (middle && k == sideWords && k < farWords) {
                    k = farWords - 1;
                    carry = 0;
                    continue;
                }
                const uint64_t *b = before.data() + k + 1;
                uint64_t from = carry | b[0] | (b[0] << 1) | (b[0] >> 1) | (b[-1] >> 63) | (b[1] << 63);
                if (edgeRow)
                    from = ~uint64_t(0);
                if (k == 0)
                    from |= 1;
                if (k == (w - 1) / 64)
                    from |= uint64_t(1) << ((w - 1) % 64);
                carry = 0;
                if (!from)
                    continue;
                const uint64_t g = grow(y, k, from);
                if (!g)
                    continue;
                now[size_t(k) + 1] = g;
                any = true;
                carry = g >> 63;
                const uint64_t low = g & 1, high = g >> 63;
                push(y, k - 1, low << 63);
                push(back, k, g | (g << 1) | (g >> 1));
                push(back, k - 1, low << 63);
                push(back, k + 1, high);
            }
            // The row before, cleared, takes this row's words next.
            if (anyBefore)
                std::fill(before.begin(), before.end(), 0);
            std::swap(before, now);
            anyBefore = any;
        }
    };
    sweep(0, 1);
    sweep(h - 1, -1);
    flood();
    // The ink followed, in `taken`'s rows and the words of each that hold any (the others are never
    // read); the pixels to keep are taken out of it at the end.
    // Between the bands along the sides no word of a row is read.
    const auto eachWord = [&](int y, auto f) {
        const bool middle = y >= depthY && y < h - depthY;
        for (int k = 0; k <= last; ++k) {
            if (middle && k == sideWords && k < farWords) {
                k = farWords - 1;
                continue;
            }
            f(k);
        }
    };
    thread_local HeldRows followedStore;
    HeldRows &edgeRows = followedStore; // the rows with ink followed and their words
    edgeRows.clear();
    for (int y = 0; y < h; ++y) {
        if (!followed[size_t(y)])
            continue;
        uint64_t *t = taken.row(y);
        edgeRows.addRow(y);
        eachWord(y, [&](int k) {
            if (loaded[size_t(y) * size_t(words) + size_t(k)] && (t[k] = seen.row(y)[k]))
                edgeRows.addWord(k);
        });
        edgeRows.dropEmptyRow();
    }
    if (edgeRows.empty())
        return;
    // The pixels of row y nearest each edge (ties to the edge first in the order left, top, right,
    // bottom): the left's up to leftLast, the right's from rightFirst, the top's (`top`) or the
    // bottom's between.
    struct Parts {
        int leftLast, rightFirst;
        bool top;
    };
    const auto partsOf = [&](int y) {
        return Parts{std::min({y, h - 1 - y, (w - 1) / 2}), std::max({(w - 1) / 2 + 1, w - y, w - h + y}), 2 * y <= h - 1};
    };
    // Per edge (left, top, right, bottom) and place along it, how deep the ink followed reaches of
    // the pixels nearest that edge; then the shadow's depth about each place: the median of the
    // deepest reach over stretches of a quarter inch, within an inch and a quarter.
    std::vector<int> reach[4] = {std::vector<int>(size_t(h), 0), std::vector<int>(size_t(w), 0),
                                 std::vector<int>(size_t(h), 0), std::vector<int>(size_t(w), 0)};
    // Down the rows nearest the top from the deepest, and up those nearest the bottom: a column's
    // first pixel is its deepest.
    std::vector<uint64_t> done(size_t(words) * 2, 0); // the columns met, of the top and the bottom
    const auto reachRow = [&](size_t i) {
        const int y = edgeRows.y(i);
        const Parts p = partsOf(y);
        const uint64_t *t = taken.row(y);
        if (const int x = taken.last(y, edgeRows.words(i), 0, p.leftLast); x >= 0)
            reach[0][size_t(y)] = x + 1;
        if (const int x = taken.first(y, edgeRows.words(i), p.rightFirst, w - 1); x >= 0)
            reach[2][size_t(y)] = w - x;
        uint64_t *met = done.data() + (p.top ? 0 : words);
        for (const int k : edgeRows.words(i))
            for (uint64_t v = t[k] & RowBits::range(k, p.leftLast + 1, p.rightFirst - 1) & ~met[k]; v; v &= v - 1) {
                met[k] |= v & -v;
                reach[p.top ? 1 : 3][size_t(64 * k + std::countr_zero(v))] = p.top ? y + 1 : h - y;
            }
    };
    size_t bottom = 0; // the first row nearer the bottom
    while (bottom < edgeRows.size() && partsOf(edgeRows.y(bottom)).top)
        ++bottom;
    for (size_t i = bottom; i-- > 0;)
        reachRow(i);
    for (size_t i = bottom; i < edgeRows.size(); ++i)
        reachRow(i);
    const int stretch = std::max(4, int(dpi / 4));
    std::vector<int> shadow[4];
    for (int e = 0; e < 4; ++e) {
        const std::vector<int> &depths = reach[e];
        const size_t pieces = (depths.size() + size_t(stretch) - 1) / size_t(stretch);
        std::vector<int> piece(pieces);
        for (size_t k = 0; k < pieces; ++k) {
            std::vector<int> v(depths.begin() + qsizetype(k * size_t(stretch)),
                               depths.begin() + qsizetype(std::min(depths.size(), (k + 1) * size_t(stretch))));
            std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
            piece[k] = v[v.size() / 2];
        }
        shadow[e].resize(pieces);
        for (size_t k = 0; k < pieces; ++k) {
            std::vector<int> v(piece.begin() + qsizetype(k >= 2 ? k - 2 : 0), piece.begin() + qsizetype(std::min(pieces, k + 3)));
            std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
            shadow[e][k] = v[v.size() / 2];
        }
    }
    // The shadow's line along each edge: its depth from one stretch's middle to the next; and,
    // when first asked for, how many of the ink's pixels at each place lie deeper than that by
    // more than `rise`.
    const int rise = std::max(2, int(dpi / 50));
    std::vector<int> line[4], past[4];
    const auto pastCount = [&](int e, size_t a) {
        if (past[0].empty()) {
            for (int k = 0; k < 4; ++k)
                past[k].assign(line[k].size(), 0);
            for (size_t i = 0; i < edgeRows.size(); ++i) {
                const int y = edgeRows.y(i);
                const std::span<const int> in = edgeRows.words(i);
                const Parts p = partsOf(y);
                past[0][size_t(y)] = taken.count(y, in, line[0][size_t(y)] + rise, p.leftLast);
                past[2][size_t(y)] = taken.count(y, in, p.rightFirst, w - 1 - line[2][size_t(y)] - rise);
                std::vector<int> &mid = past[p.top ? 1 : 3], &midLine = line[p.top ? 1 : 3];
                const int depth = p.top ? y : h - 1 - y;
                taken.eachBit(y, in, p.leftLast + 1, p.rightFirst - 1, [&](int x) { mid[size_t(x)] += depth >= midLine[size_t(x)] + rise; });
            }
        }
        return past[e][a];
    };
    for (int e = 0; e < 4; ++e) {
        const size_t n = reach[e].size(), pieces = shadow[e].size();
        line[e].resize(n);
        for (size_t a = 0; a < n; ++a) {
            const double at = (double(a) + 0.5) / stretch - 0.5;
            const size_t k = size_t(std::clamp(at, 0.0, double(pieces - 1)));
            const size_t next = std::min(pieces - 1, k + 1);
            const double t = std::clamp(at - double(k), 0.0, 1.0);
            line[e][a] = int(std::lround(shadow[e][k] * (1 - t) + shadow[e][next] * t));
        }
        // Into a corner, where the pixels nearest this edge thin out to a point, the line goes
        // on as deep as beside it.
        const size_t corner = std::min(n / 2, size_t(e % 2 == 0 ? depthY : depthX));
        std::fill(line[e].begin(), line[e].begin() + qsizetype(corner), line[e][corner]);
        std::fill(line[e].end() - qsizetype(corner), line[e].end(), line[e][n - 1 - corner]);
    }
    // How near the edge ink may lie and be kept, at each place along it: past the shadow by a
    // tenth of an inch, or by a fiftieth where a figure stands out of it; where the edge is clean
    // for an inch either way but for ink less than half an inch along it (a page number written
    // against the edge) and what lies no deeper than a fiftieth, anywhere.
    const int spare = int(dpi / 10), narrow = int(dpi), figure = int(dpi / 25.4);
    std::vector<int> limit[4];
    for (int e = 0; e < 4; ++e) {
        const std::vector<int> &depths = reach[e];
        const size_t n = depths.size(), inch = size_t(narrow);
        // Within an inch of ink half an inch long or more, deeper than a fiftieth of an inch (a
        // dither's dots of the paper's tone that touch the edge are no shadow).
        std::vector<bool> near(n, false);
        for (size_t a = 0; a < n;) {
            if (depths[a] <= rise) {
                ++a;
                continue;
            }
            // The ink from here on, gaps under an inch joined.
            size_t end = a + 1;
            for (size_t b = a + 1; b < n && b < end + inch; ++b)
                if (depths[b] > rise)
                    end = b + 1;
            if (end - a >= inch / 2)
                std::fill(near.begin() + qsizetype(a >= inch ? a - inch : 0), near.begin() + qsizetype(std::min(n, end + inch)), true);
            a = end;
        }
        limit[e].resize(n);
        for (size_t a = 0; a < n; ++a)
            limit[e][a] = near[a] ? shadow[e][a / size_t(stretch)] + spare : 0;
    }
    // How deep the ink reaches from each edge past the other edges' limits: all of a figure in a
    // corner that stands out of one edge's shadow, whichever edge lies nearer. Away from the
    // corners, as `reach`.
    // The depth from which ink is past an edge's limit at a place: the limit, or half of `spare`
    // past the shadow's line where that is nearer; or two pixels past the line where the
    // shadow's edge lies on it along the inch next to that end's corner (a copier's straight
    // border), so that a small figure touching the border in a corner stands out of the other
    // edge.
    bool straightEnd[4][2] = {};
    for (int e = 0; e < 4; ++e) {
        const std::vector<int> &depths = reach[e];
        const size_t n = depths.size(), corner = std::min(n / 2, size_t(e % 2 == 0 ? depthY : depthX));
        for (int end = 0; end < 2; ++end) {
            size_t onLine = 0, all = 0;
            for (size_t i = corner; i < std::min(n / 2, corner + size_t(narrow)); ++i) {
                const size_t a = end ? n - 1 - i : i;
                if (!limit[e][a] || !depths[a] || depths[a] > line[e][a] + rise)
                    continue;
                ++all;
                onLine += std::abs(depths[a] - line[e][a]) <= 1;
            }
            straightEnd[e][end] = all * 2 >= size_t(narrow) && onLine * 10 >= all * 9;
            // A straight edge runs on into the corner as it slants beside it (a skewed border).
            const size_t reachOn = std::min(n / 2, corner + size_t(narrow)) - 1;
            if (straightEnd[e][end] && reachOn > corner) {
                const auto at = [&](size_t i) -> int & { return line[e][end ? n - 1 - i : i]; };
                const double slope = double(at(reachOn) - at(corner)) / double(reachOn - corner);
                for (size_t i = 0; i < corner; ++i)
                    at(i) = std::max(0, int(std::lround(at(corner) - slope * double(corner - i))));
            }
        }
    }
    const auto depthPast = [&](int e, size_t a) {
        return straightEnd[e][2 * a >= limit[e].size()] ? line[e][a] + 2 : std::min(limit[e][a], line[e][a] + spare / 2);
    };
    // What depends on the place along the top and the bottom is worked out for a row a word at a
    // time: as bits of the columns whose threshold the row has reached, or has not.
    const auto reached = [&](auto threshold) {
        std::vector<int> t(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x)
            t[size_t(x)] = threshold(size_t(x));
        return ColumnsReached(t, h);
    };
    std::vector<int> stands[4] = {reach[0], reach[1], reach[2], reach[3]};
    for (int e = 0; e < 4; ++e) {
        const size_t n = stands[e].size(), corner = size_t(e % 2 == 0 ? depthY : depthX);
        std::fill(stands[e].begin(), stands[e].begin() + qsizetype(std::min(n, corner)), 0);
        std::fill(stands[e].begin() + qsizetype(n - std::min(n, corner)), stands[e].end(), 0);
    }
    // Rows near the top or the bottom: the ink past the limits of both nearest the sides, and the
    // ink past the sides' limits across.
    ColumnsReached pastTopLimit = reached([&](size_t x) { return depthPast(1, x); });
    ColumnsReached pastBottomLimit = reached([&](size_t x) { return h - depthPast(3, x); }); // not reached: past
    for (size_t i = 0; i < edgeRows.size(); ++i) {
        const int y = edgeRows.y(i), up = y, down = h - 1 - y;
        const std::span<const int> in = edgeRows.words(i);
        if (up >= depthY && down >= depthY)
            continue;
        const uint64_t *t = taken.row(y), *pastTop = pastTopLimit.row(y), *pastBottom = pastBottomLimit.row(y);
        const int leftLast = std::min(depthX - 1, (w - 1) / 2), rightFirst = std::max(w - depthX, (w - 1) / 2 + 1);
        for (auto k = in.rbegin(); k != in.rend(); ++k)
            if (const uint64_t v = t[*k] & pastTop[*k] & ~pastBottom[*k] & RowBits::range(*k, 0, leftLast)) {
                stands[0][size_t(y)] = std::max(stands[0][size_t(y)], 64 * *k + 64 - std::countl_zero(v));
                break;
            }
        for (const int k : in)
            if (const uint64_t v = t[k] & pastTop[k] & ~pastBottom[k] & RowBits::range(k, rightFirst, w - 1)) {
                stands[2][size_t(y)] = std::max(stands[2][size_t(y)], w - 64 * k - std::countr_zero(v));
                break;
            }
        const bool top = up <= down;
        const int from = depthPast(0, size_t(y)), to = w - 1 - depthPast(2, size_t(y));
        const auto column = [&](int x) {
            int &at = stands[top ? 1 : 3][size_t(x)];
            at = std::max(at, (top ? up : down) + 1);
        };
        taken.eachBit(y, in, std::max(0, from), std::min(depthX - 1, to), column);
        taken.eachBit(y, in, std::max({depthX, w - depthX, from}), std::min(w - 1, to), column);
    }
    // Ink that stands out of the shadow as a figure does: rising from the shadow's line a
    // millimetre or more, a quarter as high as it is wide or more, with the paper showing between
    // its strokes or a side rising half its height at once. A shadow's ragged edge rises gently
    // and is solid, and where it ends it drops. It is kept from just past that line.
    std::vector<bool> figures[4]; // places where a figure stands out of the shadow
    // The depth a figure is kept from: past the line by `rise`, or just past it where the shadow's
    // edge lies straight on the line beside the figure (a copier's border), so that a small
    // figure touching it keeps its strokes.
    std::vector<int> keepFrom[4];
    for (int e = 0; e < 4; ++e) {
        const std::vector<int> &depths = reach[e], &standing = stands[e];
        const size_t n = depths.size();
        figures[e].assign(n, false);
        const auto base = [&](size_t a) { return line[e][a] + rise; };
        keepFrom[e].resize(n);
        for (size_t a = 0; a < n; ++a)
            keepFrom[e][a] = base(a);
        for (size_t a = 0; a < n;) {
            if (!limit[e][a] || !line[e][a] || standing[a] <= base(a)) {
                ++a;
                continue;
            }
            const size_t from = a;
            int peak = 0, steepest = 0;
            long area = 0;
            for (; a < n && line[e][a] && standing[a] > base(a); ++a) {
                peak = std::max(peak, standing[a] - base(a));
                area += standing[a] - base(a);
            }
            for (size_t k = from > 0 ? from - 1 : 0; k + 1 < std::min(n, a + 1); ++k)
                steepest = std::max(steepest, std::abs(standing[k + 1] - standing[k]));
            const int width = int(a - from);
            // Solid: the ink fills three quarters of what lies past the line or more.
            const auto solid = [&] {
                long ink = 0;
                for (size_t k = from; k < a; ++k)
                    ink += pastCount(e, k);
                return ink * 4 > area * 3;
            };
            // The shadow goes on either side, or into a corner (its end is a step, not a figure).
            const bool flanked = (from == 0 || depths[from - 1]) && (a == n || depths[a]);
            // Straight: beside it (and its foot, where it runs down to the line) the shadow's
            // edge lies within a pixel of the line, but for what stands out of it; a figure's
            // height is then measured from just past the line.
            size_t footFrom = from, footTo = a;
            while (footFrom > 0 && depths[footFrom - 1] > line[e][footFrom - 1] + 1)
                --footFrom;
            while (footTo < n && depths[footTo] > line[e][footTo] + 1)
                ++footTo;
            const size_t beside = size_t(std::max(width, figure));
            bool straight = true;
            for (size_t k = footFrom >= beside ? footFrom - beside : 0; k < std::min(n, footTo + beside); ++k)
                straight = straight && ((k >= footFrom && k < footTo) || depths[k] > line[e][k] + rise ||
                                        std::abs(depths[k] - line[e][k]) <= 1);
            if (straight)
                peak += rise - 1;
            if (flanked && peak >= figure && peak * 4 >= width && (steepest * 2 >= peak || !solid())) {
                for (size_t k = from; k < a; ++k) {
                    if (straight)
                        keepFrom[e][k] = line[e][k] + 1;
                    limit[e][k] = std::min(limit[e][k], keepFrom[e][k]);
                    figures[e][k] = true;
                }
            }
        }
    }
    // What reaches deeper is kept where it is narrow along the edge, as a stroke is; a shadow
    // or a border that bulges deeper for an inch or more is still a shadow.
    std::vector<bool> deeper[4];
    for (int e = 0; e < 4; ++e) {
        const std::vector<int> &depths = reach[e];
        const auto beyond = [&](size_t a) { return depths[a] > 0 && depths[a] >= limit[e][a]; };
        deeper[e].assign(depths.size(), false);
        for (size_t a = 0; a < depths.size();) {
            if (!beyond(a)) {
                ++a;
                continue;
            }
            const size_t from = a;
            while (a < depths.size() && beyond(a))
                ++a;
            if (a - from < size_t(narrow))
                std::fill(deeper[e].begin() + qsizetype(from), deeper[e].begin() + qsizetype(a), true);
        }
    }
    // Kept: a figure's ink past its edge's shadow line and the other edges' limits, in the half of
    // the page of the edge it stands out of; all else as deep as every edge asks (in a corner, two
    // edges' shadows meet).
    const auto need = [&](int e, size_t a, bool figure) { return figure ? std::min(limit[e][a], keepFrom[e][a]) : limit[e][a]; };
    // Nothing lies nearer an edge than its least need: rows and columns nearer than that are
    // cleared without looking.
    bool anyFigure = false;
    for (const std::vector<bool> &f : figures)
        anyFigure = anyFigure || std::find(f.begin(), f.end(), true) != f.end();
    int least[4];
    for (int e = 0; e < 4; ++e) {
        least[e] = INT_MAX;
        for (size_t a = 0; a < limit[e].size(); ++a)
            least[e] = std::min(least[e], need(e, a, anyFigure));
    }
    // A row's kept pixels are worked out a word at a time. What the top's and the bottom's places
    // ask of a pixel depends on its depth from them, the row's: as bits of the columns whose
    // threshold the row has reached, or has not.
    ColumnsReached limitTop = reached([&](size_t x) { return limit[1][x]; });
    ColumnsReached limitBottom = reached([&](size_t x) { return h - limit[3][x]; }); // not reached: deep enough
    // What a figure asks, only where one stands out.
    std::optional<ColumnsReached> pastTop, pastBottom, standsTop, lineTop, standsBottom, lineBottom;
    if (anyFigure) {
        pastTop.emplace(reached([&](size_t x) { return depthPast(1, x); }));
        pastBottom.emplace(reached([&](size_t x) { return h - depthPast(3, x); })); // not reached: past
        standsTop.emplace(reached([&](size_t x) { return stands[1][x]; }));         // not reached: within
        lineTop.emplace(reached([&](size_t x) { return keepFrom[1][x]; }));
        standsBottom.emplace(reached([&](size_t x) { return h - stands[3][x]; }));
        lineBottom.emplace(reached([&](size_t x) { return h - keepFrom[3][x]; })); // not reached: past
    }
    const auto bitsOf = [&](const std::vector<bool> &v) {
        std::vector<uint64_t> b(size_t(words), 0);
        for (size_t x = 0; x < v.size(); ++x)
            b[x / 64] |= uint64_t(v[x]) << (x % 64);
        return b;
    };
    const std::vector<uint64_t> figureTop = bitsOf(figures[1]), figureBottom = bitsOf(figures[3]);
    const std::vector<uint64_t> deeperTop = bitsOf(deeper[1]), deeperBottom = bitsOf(deeper[3]);
    for (size_t i = 0; i < edgeRows.size(); ++i) {
        const int y = edgeRows.y(i);
        uint64_t *t = taken.row(y);
        const bool nearEdge = y < least[1] || h - 1 - y < least[3]; // nothing kept
        const size_t a = size_t(y);
        const Parts p = partsOf(y);
        const uint64_t *limit1 = limitTop.row(y), *limit3 = limitBottom.row(y);
        const uint64_t *past1 = anyFigure ? pastTop->row(y) : nullptr, *past3 = anyFigure ? pastBottom->row(y) : nullptr;
        const uint64_t *stands1 = anyFigure ? standsTop->row(y) : nullptr, *line1 = anyFigure ? lineTop->row(y) : nullptr;
        const uint64_t *stands3 = anyFigure ? standsBottom->row(y) : nullptr, *line3 = anyFigure ? lineBottom->row(y) : nullptr;
        const int past0 = depthPast(0, a), past2 = depthPast(2, a);
        held.addRow(y);
        for (const int k : edgeRows.words(i)) {
            const uint64_t inLeast = RowBits::range(k, least[0], w - 1 - least[2]);
            if (!nearEdge && (t[k] & inLeast)) {
                const auto in = [&](int x0, int x1) { return RowBits::range(k, x0, x1); };
                const uint64_t deep = (deeper[0][a] ? in(0, p.leftLast) : 0) | (deeper[2][a] ? in(p.rightFirst, w - 1) : 0) |
                                      (in(p.leftLast + 1, p.rightFirst - 1) & (p.top ? deeperTop[size_t(k)] : deeperBottom[size_t(k)]));
                uint64_t keep = in(limit[0][a], w - 1 - limit[2][a]) & limit1[k] & ~limit3[k] & deep;
                if (anyFigure) {
                    const uint64_t left = figures[0][a] ? in(keepFrom[0][a], std::min({(w - 1) / 2, stands[0][a] - 1, w - 1 - past2})) : 0;
                    const uint64_t right = figures[2][a] ? in(std::max({w / 2, w - stands[2][a], past0}), w - 1 - keepFrom[2][a]) : 0;
                    const uint64_t across = in(past0, w - 1 - past2);
                    keep |= (left | right) & past1[k] & ~past3[k];
                    if (2 * y <= h - 1)
                        keep |= across & figureTop[size_t(k)] & ~stands1[k] & line1[k] & ~past3[k];
                    if (2 * y >= h - 1)
                        keep |= across & figureBottom[size_t(k)] & stands3[k] & ~line3[k] & past1[k];
                }
                t[k] &= ~(keep & inLeast);
            }
            if (t[k])
                held.addWord(k);
        }
        held.dropEmptyRow();
    }
}

// Bit i: v[i] < below[i], for n (at most 64) levels.
inline uint64_t belowEach(const uint8_t *v, const int16_t *below, int n)
{
    uint64_t m = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
        const __m128i lo = _mm_cmplt_epi16(_mm_unpacklo_epi8(x, zero), _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + i)));
        const __m128i hi = _mm_cmplt_epi16(_mm_unpackhi_epi8(x, zero), _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + i + 8)));
        m |= uint64_t(unsigned(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)))) << i;
    }
#endif
    for (; i < n; ++i)
        m |= uint64_t(v[i] < below[i]) << i;
    return m;
}

// Calls f(x0, x1) for each run [x0, x1] of set bits of a row in the words listed (in order; the
// others empty), left to right.
template <class F> void eachRun(const uint64_t *bits, std::span<const int> words, F f)
{
    int from = -1, next = 0; // the start of a run going on into word `next`
    for (const int k : words) {
        uint64_t v = bits[k];
        if (from >= 0 && k != next) {
            f(from, 64 * next - 1);
            from = -1;
        }
        if (from >= 0) {
            const int ones = std::countr_one(v);
            if (ones == 64) {
                next = k + 1;
                continue;
            }
            f(from, 64 * k + ones - 1);
            from = -1;
            v &= ~uint64_t(0) << ones;
        }
        while (v) {
            const int at = std::countr_zero(v), ones = std::countr_one(v >> at);
            if (at + ones == 64) {
                from = 64 * k + at;
                next = k + 1;
                break;
            }
            f(64 * k + at, 64 * k + at + ones - 1);
            v &= ~uint64_t(0) << (at + ones);
        }
    }
    if (from >= 0)
        f(from, 64 * next - 1);
}

// Clears from `taken` the pixels of `marks` with two marked ones or more among their eight
// neighbours: a stroke's, not a lone speck's or a pair's. Both hold bits where `held` lists only;
// the other rows count as empty.
void takeAllButJoined(RowBits &taken, const RowBits &marks, const HeldRows &held)
{
    const int words = marks.words();
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const uint64_t *up = i > 0 && held.y(i - 1) == y - 1 ? marks.row(y - 1) : nullptr;
        const uint64_t *down = i + 1 < held.size() && held.y(i + 1) == y + 1 ? marks.row(y + 1) : nullptr;
        const uint64_t *row = marks.row(y);
        uint64_t *out = taken.row(y);
        for (const int k : held.words(i)) {
            if (!row[k])
                continue;
            // Bit j: pixel 64k + j + s of the row.
            const auto at = [&](const uint64_t *r, int s) -> uint64_t {
                if (!r)
                    return 0;
                if (s > 0)
                    return r[k] >> 1 | (k + 1 < words ? r[k + 1] << 63 : 0);
                if (s < 0)
                    return r[k] << 1 | (k > 0 ? r[k - 1] >> 63 : 0);
                return r[k];
            };
            uint64_t one = 0, two = 0;
            for (const uint64_t n : {at(up, -1), at(up, 0), at(up, 1), at(row, -1), at(row, 1), at(down, -1), at(down, 0), at(down, 1)}) {
                two |= one & n;
                one |= n;
            }
            out[k] &= ~(row[k] & two);
        }
    }
}

// Of what the edge cleaner took on a grey or colour page, gives back the pixels clearly darker
// than the shadow around them: writing inside a band of shade, or touching one. The
// shadow's level is followed across the band, depth by depth from its edge: at each depth, the
// lighter 60th percentile of the spans' pixels over about 15 mm along the edge, so that writing
// in it does not darken its own shadow. Clearly darker: by min(paper/5, level*paper/640, three
// times the spread of the shadow's levels from its 30th percentile to that 60th, plus 8), and by
// 12 at least. The shadow reaches as deep as the spans fill a quarter of the pixels about a
// place; just past that ink is measured against the shadow's inner side, and deeper still (by a
// JPEG block or 1/50 in) what the spans hold is ink reaching out of the shadow, kept whole.
// A pixel's level is its darkest channel, so that ink of every hue shows. The spans are the runs
// of `taken` where `held` lists.
void keepDarkerThanShadow(const uchar *bits, qsizetype bpl, int bpp, int w, int h, double dpi, int paper,
                          RowBits &taken, const HeldRows &held)
{
    const auto level = [&](int x, int y) {
        const uchar *p = bits + y * bpl + bpp * x;
        return bpp == 1 ? int(p[0]) : int(std::min({p[0], p[1], p[2]}));
    };
    const int along = std::max(8, int(dpi / 8)), across = std::max(1, int(dpi / 100)), reach = 2;
    constexpr int Bins = 64;
    // Per edge (left, top, right, bottom), cells along it by depth, each a histogram of levels.
    struct Edge {
        int cellsAlong = 0, cellsDeep = 0;
        std::vector<uint16_t> hist;
        std::vector<int> counted;    // per cell, the pixels its histogram holds
        std::vector<int16_t> shadow; // per cell, -2 until asked for
        std::vector<int16_t> reach;  // per place along, the shadow's deepest row of cells; -2 until asked for
    };
    thread_local Edge edgeStore[4]; // kept from page to page: no fresh pages of memory each time
    Edge(&edges)[4] = edgeStore; // bound once: a thread's own variable is looked up at every use
    // The cleaner follows ink no deeper than half an inch from an edge. A pixel is measured
    // against the shadow of every edge it lies that near: in a corner two shadows meet, and the
    // soft inner side of one lies at the depth of the other's middle.
    const int deepest = int(dpi / 2);
    for (int e = 0; e < 4; ++e) {
        edges[e].cellsAlong = ((e % 2 == 0 ? h : w) + along - 1) / along;
        edges[e].cellsDeep = deepest / across + 2;
        edges[e].hist.assign(size_t(edges[e].cellsAlong) * size_t(edges[e].cellsDeep) * Bins, 0);
        edges[e].counted.assign(size_t(edges[e].cellsAlong) * size_t(edges[e].cellsDeep), 0);
        edges[e].shadow.assign(size_t(edges[e].cellsAlong) * size_t(edges[e].cellsDeep), -2);
        edges[e].reach.assign(size_t(edges[e].cellsAlong), -2);
    }
    const int beyond = (std::max(10, int(dpi / 50)) + across - 1) / across; // rows of cells past the shadow's reach
    // Cells by depth (to half an inch) and by place along an edge, looked up rather than divided out.
    thread_local std::vector<int> deepStore, alongStore;
    std::vector<int> &deepCell = deepStore, &alongCell = alongStore;
    deepCell.resize(size_t(deepest) + 1), alongCell.resize(size_t(std::max(w, h)));
    for (size_t k = 0; k < deepCell.size(); ++k)
        deepCell[k] = int(k) / across;
    for (size_t k = 0; k < alongCell.size(); ++k)
        alongCell[k] = int(k) / along;
    // f(edge, cell) for each edge pixel (x, y) lies within half an inch of.
    const auto cells = [&](int x, int y, auto f) {
        const int dd[4] = {x, y, w - 1 - x, h - 1 - y};
        for (int e = 0; e < 4; ++e)
            if (dd[e] <= deepest)
                f(e, size_t(deepCell[size_t(dd[e])]) * size_t(edges[e].cellsAlong) + size_t(alongCell[size_t(e % 2 == 0 ? y : x)]));
    };
    // One pixel in four, on diagonals, is enough to measure the shadow.
    const auto count = [&](int e, size_t c, size_t bin) {
        uint16_t &n = edges[e].hist[c * Bins + bin];
        if (n < 65535) {
            ++n;
            ++edges[e].counted[c];
        }
    };
    const int words = taken.words();
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const bool between = y > deepest && h - 1 - y > deepest, top = y <= deepest && h - 1 - y > deepest;
        const bool bottom = y > deepest && h - 1 - y <= deepest;
        const uint64_t *t = taken.row(y), diagonal = 0x1111111111111111ull << ((4 - y % 4) % 4);
        for (const int k : held.words(i))
            for (uint64_t v = t[k] & diagonal; v; v &= v - 1) {
                const int x = 64 * k + std::countr_zero(v);
                const size_t bin = size_t(level(x, y) * Bins / 256);
                // Between the bands along the top and the bottom, a side's alone; between those along
                // the sides, the top's or the bottom's.
                const bool columns = x > deepest && w - 1 - x > deepest;
                if (between && x <= deepest && w - 1 - x > deepest)
                    count(0, size_t(deepCell[size_t(x)]) * size_t(edges[0].cellsAlong) + size_t(alongCell[size_t(y)]), bin);
                else if (between && x > deepest && w - 1 - x <= deepest)
                    count(2, size_t(deepCell[size_t(w - 1 - x)]) * size_t(edges[2].cellsAlong) + size_t(alongCell[size_t(y)]), bin);
                else if (columns && (top || bottom))
                    count(top ? 1 : 3, size_t(deepCell[size_t(top ? y : h - 1 - y)]) * size_t(edges[top ? 1 : 3].cellsAlong) + size_t(alongCell[size_t(x)]), bin);
                else
                    cells(x, y, [&](int e, size_t c) { count(e, c, bin); });
            }
    }
    // Whether the spans fill a quarter or more of a row of cells about a place along an edge
    // (their pixels are counted one in four). Near a corner the cells are those nearest it, as
    // many as elsewhere: a figure in the corner fills no more of them than along the edge.
    const auto filled = [&](int e, int a, int row) {
        const Edge &g = edges[e];
        const int length = e % 2 == 0 ? h : w;
        long inSpans = 0, all = 0;
        const int first = std::max(0, std::min(a - reach, g.cellsAlong - 1 - 2 * reach));
        for (int k = first; k <= std::min(g.cellsAlong - 1, first + 2 * reach); ++k) {
            inSpans += g.counted[size_t(row) * size_t(g.cellsAlong) + size_t(k)];
            all += long(std::min(along, length - k * along)) * across;
        }
        return inSpans * 4 * 4 >= all;
    };
    const auto reachOf = [&](int e, int a) {
        Edge &g = edges[e];
        if (g.reach[size_t(a)] == -2) {
            int row = 0;
            while (row < g.cellsDeep && filled(e, a, row))
                ++row;
            g.reach[size_t(a)] = int16_t(row - 1);
        }
        return int(g.reach[size_t(a)]);
    };
    // Below what level a pixel is clearly darker than the shadow about a cell; -1 where too few
    // of the spans' pixels lie at its depth.
    struct Window {
        int at = -2; // the place along the edge it is summed about
        std::array<int, Bins> sum;
        int total;
    };
    thread_local std::vector<Window> windowStore;
    std::vector<Window> &windows = windowStore;
    windows.assign(4 * size_t(edges[0].cellsDeep), Window{});
    const auto shadowAt = [&](int e, size_t c) {
        Edge &g = edges[e];
        if (g.shadow[c] >= -1)
            return int(g.shadow[c]);
        const int a = int(c % size_t(g.cellsAlong)), row = int(c / size_t(g.cellsAlong));
        // The histograms of the cells within `reach` along the edge, summed: slid on from the
        // place before when the row's last sum was there.
        Window &win = windows[size_t(e) * size_t(g.cellsDeep) + size_t(row)];
        const auto add = [&](int k, int sign) {
            if (k < 0 || k >= g.cellsAlong)
                return;
            const uint16_t *hst = &g.hist[(size_t(row) * size_t(g.cellsAlong) + size_t(k)) * Bins];
            for (int b = 0; b < Bins; ++b)
                win.sum[size_t(b)] += sign * hst[b];
            win.total += sign * g.counted[size_t(row) * size_t(g.cellsAlong) + size_t(k)];
        };
        if (win.at == a - 1) {
            add(a - 1 - reach, -1);
            add(a + reach, 1);
        } else {
            win.sum.fill(0), win.total = 0;
            for (int k = a - reach; k <= a + reach; ++k)
                add(k, 1);
        }
        win.at = a;
        const std::array<int, Bins> &sum = win.sum;
        const int total = win.total;
        int b = 0, low = -1;
        for (int seen = 0; b < Bins - 1 && (seen += sum[size_t(b)]) * 10 < total * 6; ++b)
            if (low < 0 && seen * 10 >= total * 3)
                low = b;
        low = low < 0 ? b : low;
        const int l = b * (256 / Bins) + 256 / Bins / 2, spread = (b - low) * (256 / Bins);
        const int margin = std::max(12, std::min({paper / 5, l * paper / 640, 3 * spread + 8}));
        g.shadow[c] = int16_t(total < 4 ? -1 : std::max(0, l - margin));
        return int(g.shadow[c]);
    };
    const auto darkerThan = [&](int e, size_t c) {
        Edge &g = edges[e];
        if (g.shadow[c] >= -1)
            return int(g.shadow[c]);
        const int a = int(c % size_t(g.cellsAlong)), row = int(c / size_t(g.cellsAlong)), deepestShadow = reachOf(e, a);
        if (row > deepestShadow + beyond)
            return int(g.shadow[c] = 256);
        // Just past the shadow, ink is measured against the shadow's inner side.
        if (row > deepestShadow && deepestShadow >= 0)
            return int(g.shadow[c] = int16_t(shadowAt(e, size_t(deepestShadow) * size_t(g.cellsAlong) + size_t(a))));
        return shadowAt(e, c);
    };
    // The pixels to give back: those below the level of their cells (clearly darker than the
    // shadow about them; -1 where none is measured), then only those of strokes. The levels are set
    // out along a row cell by cell: where one edge alone lies within reach, a cell's pixels at a
    // time. Between the bands along the top and the bottom they depend on the row of cells only,
    // and are set out once for it.
    const auto setLevels = [&](int16_t *below, int y, int x0, int x1) {
        for (int x = x0; x <= x1;) {
            const bool between = y > deepest && h - 1 - y > deepest, columns = x > deepest && w - 1 - x > deepest;
            const bool narrow = between ? x <= deepest && w - 1 - x <= deepest : y <= deepest && h - 1 - y <= deepest;
            if (between != columns && !narrow) {
                const int e = between ? (x <= deepest ? 0 : 2) : (y <= deepest ? 1 : 3);
                const int end = std::min(x1, between ? (e == 0 ? deepest : w - 1) : w - 1 - deepest - 1);
                while (x <= end) {
                    const int d = between ? (e == 0 ? x : w - 1 - x) : (e == 1 ? y : h - 1 - y), dc = deepCell[size_t(d)];
                    const size_t c = size_t(dc) * size_t(edges[e].cellsAlong) + size_t(alongCell[size_t(between ? y : x)]);
                    const int t = darkerThan(e, c);
                    // The pixels of this cell in the span.
                    int last = between ? (e == 0 ? (dc + 1) * across - 1 : w - 1 - dc * across) : (alongCell[size_t(x)] + 1) * along - 1;
                    last = std::min(end, std::max(x, last));
                    std::fill(below + x, below + last + 1, int16_t(std::max(t, -1)));
                    x = last + 1;
                }
                continue;
            }
            // Otherwise the pixels up to where an edge's cell changes, or an edge comes into reach
            // or goes out of it, share their cells.
            // An edge whose spans fill the whole half inch here, where another's do not, sees the
            // other's shadow across its own: the pixel is measured by the other alone.
            int t = -1, tFull = -1;
            bool shallow = false;
            cells(x, y, [&](int e, size_t c) {
                const bool full = reachOf(e, int(c % size_t(edges[e].cellsAlong))) >= deepest / across - 1;
                shallow = shallow || !full;
                if (const int d = darkerThan(e, c); d >= 0) {
                    int &into = full ? tFull : t;
                    into = into < 0 ? d : std::min(into, d);
                }
            });
            if (!shallow)
                t = tFull;
            int last = x1;
            if (x <= deepest)
                last = std::min(last, std::min(deepest, (deepCell[size_t(x)] + 1) * across - 1));
            last = std::min(last, w - 1 - x <= deepest ? w - 1 - deepCell[size_t(w - 1 - x)] * across : w - 2 - deepest);
            if (!between)
                last = std::min(last, (alongCell[size_t(x)] + 1) * along - 1);
            std::fill(below + x, below + last + 1, int16_t(t));
            x = last + 1;
        }
    };
    thread_local std::vector<uint64_t> markStore;
    thread_local std::vector<int16_t> rowStore, sideStore;
    RowBits marks(w, h, markStore);
    std::vector<int16_t> &rowBelow = rowStore, &sideBelow = sideStore;
    rowBelow.resize(size_t(words) * 64), sideBelow.resize(size_t(words) * 64);
    int sides = -1; // the row of cells `sideBelow` holds
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const int16_t *below = rowBelow.data();
        if (y > deepest && h - 1 - y > deepest) {
            if (alongCell[size_t(y)] != sides) {
                std::fill(sideBelow.begin(), sideBelow.end(), int16_t(-1));
                setLevels(sideBelow.data(), y, 0, std::min(w - 1, deepest));
                setLevels(sideBelow.data(), y, std::max(deepest + 1, w - 1 - deepest), w - 1);
                sides = alongCell[size_t(y)];
            }
            below = sideBelow.data();
        } else {
            eachRun(taken.row(y), held.words(i), [&](int x0, int x1) { setLevels(rowBelow.data(), y, x0, x1); });
        }
        uint64_t *keep = marks.row(y);
        std::fill(keep, keep + words, 0);
        const uchar *line = bits + y * bpl;
        uint8_t darkest[64];
        for (const int k : held.words(i)) {
            const int n = std::min(64, w - 64 * k);
            const uint8_t *levels = line + 64 * k;
            if (bpp == 3) {
                darkestRow(line + 3 * 64 * k, darkest, n);
                levels = darkest;
            }
            keep[k] = taken.row(y)[k] & belowEach(levels, below + 64 * k, n);
        }
    }
    takeAllButJoined(taken, marks, held);
}

// Of what the edge cleaner took on a bilevel page, gives back solid ink in a dithered band: a dark
// band's dither is dots with paper between them, writing in it solid strokes. Per edge, cells of
// about 3 mm along it by 1/100 in deep; each cell's share of paper (over about 15 mm along the
// edge and 1/20 in across it, within the band) gives the box of pixels that the band's dither
// leaves no wholly inked r x r box in (r: three of its paper dots expected in it). Ink in such
// boxes is kept where r is no wider than a pen's stroke (half a millimetre); a solid band, or one
// too dark for that, is cleared whole. `inkWord(y, x)` gives the 64 pixels of row y from x on (x
// may be negative), x's in the top bit, ink as ones and nothing outside the row. The spans are the
// runs of `taken` where `held` lists.
template <class InkWord>
void keepSolidInDither(int w, int h, double dpi, RowBits &taken, const HeldRows &held, InkWord inkWord)
{
    const int along = std::max(8, int(dpi / 8)), across = std::max(1, int(dpi / 100)), reach = 2;
    const int widest = std::max(3, int(dpi / 50)), words = taken.words();
    // The spans' pixels, and the paper between a row's spans no wider than `widest`: next to none
    // in a solid band (a thresholded shadow's light holes are one pixel in twenty-five, with its
    // ragged side's gaps some more); a band dithered from grey 20 or lighter holds a twelfth or
    // more.
    // The gaps are the row's paper pixels that no run of widest + 1 of them covers, found a stretch
    // of the row at a time: words with ink nearer to each other than that, and the words between,
    // with all taken for paper beyond.
    thread_local std::vector<uint64_t> paperStore, keptStore, openStore, paperOfStore;
    thread_local HeldRows paperHeldStore;
    const RowBits &inkBits = taken;
    RowBits paperBits(w, h, paperStore), keptBits(w, h, keptStore);
    HeldRows &paperHeld = paperHeldStore; // bound once: a thread's own variable is looked up at every use
    std::vector<uint64_t> &open = openStore, &paperOf = paperOfStore; // paperOf: a stretch's paper
    paperHeld.clear();
    const int run = widest + 1, pad = run / 64 + 1;
    long inked = 0, gaps = 0;
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const std::span<const int> inkWords = held.words(i);
        const uint64_t *ink = inkBits.row(y);
        uint64_t *paper = paperBits.row(y);
        for (const int k : inkWords)
            keptBits.row(y)[k] = 0;
        paperHeld.addRow(y);
        for (size_t from = 0; from < inkWords.size();) {
            size_t to = from + 1;
            while (to < inkWords.size() && 64 * (inkWords[to] - inkWords[to - 1] - 1) <= widest)
                ++to;
            // Words first - 2 pad .. last + 2 pad, the outer `pad` on either side left all paper, as
            // they are; `open` holds the paper pixels x with x .. x + run - 1 all paper, then the
            // pixels of such runs.
            const int first = inkWords[from], last = inkWords[to - 1], n = last - first + 1 + 4 * pad;
            open.assign(size_t(n), ~uint64_t(0));
            for (size_t at = from; at < to; ++at)
                open[size_t(inkWords[at] - first + 2 * pad)] = ~ink[inkWords[at]];
            paperOf.assign(open.begin() + 2 * pad, open.end() - 2 * pad);
            // The 64 bits of `open` from bit 64j + 64 at + r on (r below 64).
            const auto bitsAt = [&](int j, int at, int r) {
                const uint64_t *v = open.data() + j + at;
                return r ? v[0] >> r | v[1] << (64 - r) : v[0];
            };
            for (int have = 1; have < run;) {
                const int step = std::min(have, run - have);
                for (int j = pad; j < n - pad; ++j)
                    open[size_t(j)] &= bitsAt(j, step >> 6, step & 63);
                have += step;
            }
            for (int have = 1; have < run;) {
                const int step = std::min(have, run - have);
                for (int j = n - pad - 1; j >= pad; --j)
                    open[size_t(j)] |= bitsAt(j, -((step + 63) >> 6), -step & 63);
                have += step;
            }
            for (int k = first; k <= last; ++k) {
                if (!(paper[k] = paperOf[size_t(k - first)] & ~open[size_t(k - first + 2 * pad)] & RowBits::range(k, 0, w - 1)))
                    continue;
                gaps += bitCount64(paper[k]);
                paperHeld.addWord(k);
            }
            from = to;
        }
        for (const int k : inkWords)
            inked += bitCount64(ink[k]);
    }
    if (gaps * 12 < inked + gaps)
        return;
    // A pixel belongs to the edge it lies nearest (the sides first, then the left and the top).
    const auto nearest = [&](int x, int y, int &a, int &d) {
        const int side = std::min(x, w - 1 - x), end = std::min(y, h - 1 - y);
        const int e = side <= end ? (x <= w - 1 - x ? 0 : 2) : (y <= h - 1 - y ? 1 : 3);
        a = e % 2 == 0 ? y : x;
        d = std::min(side, end);
        return e;
    };
    // Per edge and cell: ink pixels and paper pixels between the spans (a band's dots). Kept from
    // page to page: no fresh pages of memory each time.
    struct Edge {
        int cellsAlong = 0, cellsDeep = 0;
        std::vector<int> ink, paper, solid;
        std::vector<int16_t> box; // per cell, the box, -1 until asked for, 0: none
    };
    thread_local Edge edgeStore[4];
    thread_local std::vector<int> deepStore, alongStore, boxRowStore;
    thread_local std::vector<std::array<int, 3>> middleStore;
    thread_local std::vector<uint64_t> boxStore;
    // Bound once: a thread's own variable is looked up at every use.
    Edge(&edges)[4] = edgeStore;
    std::vector<int> &deepCell = deepStore, &alongCell = alongStore, &boxRows = boxRowStore;
    std::vector<std::array<int, 3>> &middles = middleStore; // y, x, r in row order
    std::vector<uint64_t> &boxWords = boxStore;
    for (int e = 0; e < 4; ++e) {
        Edge &g = edges[e];
        g.cellsAlong = ((e % 2 == 0 ? h : w) + along - 1) / along;
        g.cellsDeep = int(dpi / 2) / across + 2;
        const size_t n = size_t(g.cellsAlong) * size_t(g.cellsDeep);
        g.ink.assign(n, 0), g.paper.assign(n, 0), g.solid.assign(n, 0), g.box.assign(n, -1);
    }
    const int deepLast = edges[0].cellsDeep - 1;
    // Cells by depth and by place along an edge, looked up rather than divided out.
    deepCell.resize(size_t(std::max(w, h)) + 1), alongCell.resize(size_t(std::max(w, h)) + 1);
    for (size_t k = 0; k < deepCell.size(); ++k)
        deepCell[k] = std::min(deepLast, int(k) / across), alongCell[k] = int(k) / along;
    const auto cellOf = [&](int x, int y, int &e) {
        int a, d;
        e = nearest(x, y, a, d);
        return size_t(deepCell[size_t(d)]) * size_t(edges[e].cellsAlong) + size_t(alongCell[size_t(a)]);
    };
    // The cell of (x, y), its edge, and the last pixel of row y from x on in that cell.
    const auto cellRun = [&](int x, int y, int &e, int &last) {
        const int end = std::min(y, h - 1 - y);
        const size_t c = cellOf(x, y, e);
        if (e == 0) {
            const int dc = deepCell[size_t(x)];
            last = std::min({end, (w - 1) / 2, dc == deepLast ? w - 1 : (dc + 1) * across - 1});
        } else if (e == 2) {
            last = w - 1 - deepCell[size_t(w - 1 - x)] * across;
        } else {
            last = std::min(w - 2 - end, (x / along + 1) * along - 1);
        }
        return c;
    };
    // Adds the pixels of the rows' bits to their cells' counts, as `nearest` divides a row: its
    // part along the top or bottom a word at a time, each cell's pixels counted at once; its parts
    // at the sides summed column by column over the rows of a row of cells first (bit p of a
    // column's sum in word p of its column's counter), then added to the cells once.
    const int planes = std::bit_width(unsigned(along));
    thread_local std::vector<uint64_t> sumStore;
    std::vector<uint64_t> &sums = sumStore;
    sums.assign(size_t(words) * size_t(planes), 0);
    const auto countRows = [&](std::vector<int> Edge::*count, const RowBits &bits, const HeldRows &rows) {
        std::vector<int> &left = edges[0].*count, &right = edges[2].*count;
        int stretch = -1; // the row of cells along the sides that `sums` holds
        const auto addSums = [&] {
            for (int k = 0; k < words; ++k) {
                uint64_t *sum = sums.data() + size_t(k) * size_t(planes);
                if (std::all_of(sum, sum + planes, [](uint64_t v) { return v == 0; }))
                    continue;
                std::array<int, 64> columns{};
                for (int p = 0; p < planes; ++p) {
                    for (uint64_t v = sum[p]; v; v &= v - 1)
                        columns[size_t(std::countr_zero(v))] += 1 << p;
                    sum[p] = 0;
                }
                for (int j = 0; j < 64; ++j) {
                    if (!columns[size_t(j)])
                        continue;
                    const int x = 64 * k + j;
                    if (x <= (w - 1) / 2)
                        left[size_t(deepCell[size_t(x)]) * size_t(edges[0].cellsAlong) + size_t(stretch)] += columns[size_t(j)];
                    else
                        right[size_t(deepCell[size_t(w - 1 - x)]) * size_t(edges[2].cellsAlong) + size_t(stretch)] += columns[size_t(j)];
                }
            }
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const int y = rows.y(i);
            if (alongCell[size_t(y)] != stretch) {
                addSums();
                stretch = alongCell[size_t(y)];
            }
            const int end = std::min(y, h - 1 - y);
            const int leftLast = std::min(end, (w - 1) / 2), rightFirst = std::max((w - 1) / 2 + 1, w - 1 - end);
            const int e = y <= h - 1 - y ? 1 : 3;
            std::vector<int> &ends = edges[e].*count;
            const size_t endRow = size_t(deepCell[size_t(end)]) * size_t(edges[e].cellsAlong);
            const uint64_t *row = bits.row(y);
            for (const int k : rows.words(i)) {
                const uint64_t v = row[k];
                uint64_t carry = v & (RowBits::range(k, 0, leftLast) | RowBits::range(k, rightFirst, w - 1));
                for (uint64_t *sum = sums.data() + size_t(k) * size_t(planes); carry; ++sum) {
                    const uint64_t over = *sum & carry;
                    *sum ^= carry;
                    carry = over;
                }
                // Along the top or bottom, cells `along` pixels long.
                for (uint64_t m = v & RowBits::range(k, end + 1, w - 2 - end); m;) {
                    const int x = 64 * k + std::countr_zero(m), a = alongCell[size_t(x)];
                    const uint64_t cell = m & RowBits::range(k, x, (a + 1) * along - 1);
                    ends[endRow + size_t(a)] += bitCount64(cell);
                    m &= ~cell;
                }
            }
        }
        addSums();
    };
    countRows(&Edge::ink, inkBits, held);
    countRows(&Edge::paper, paperBits, paperHeld);
    const auto boxAt = [&](int e, size_t c) {
        Edge &g = edges[e];
        if (g.box[c] >= 0)
            return int(g.box[c]);
        const int a = int(c % size_t(g.cellsAlong)), row = int(c / size_t(g.cellsAlong));
        long in = 0, out = 0;
        for (int d = std::max(0, row - reach); d <= std::min(g.cellsDeep - 1, row + reach); ++d)
            for (int k = std::max(0, a - reach); k <= std::min(g.cellsAlong - 1, a + reach); ++k) {
                const size_t at = size_t(d) * size_t(g.cellsAlong) + size_t(k);
                in += g.ink[at], out += g.paper[at];
            }
        const double share = in + out > 0 ? double(out) / double(in + out) : 0;
        const int r = share > 0 ? int(std::ceil(std::sqrt(3.0 / share))) : INT_MAX;
        g.box[c] = int16_t(r <= widest ? std::max(2, r) : 0);
        return int(g.box[c]);
    };
    // The 64 pixels of a row from 64j on, as inkWord gives them, kept for the rows a box about the
    // row at hand reaches: a ring of rows, a power of two no fewer than widest + 1.
    const int ring = int(std::bit_ceil(unsigned(widest + 1)));
    thread_local std::vector<uint64_t> alignedStore;
    thread_local std::vector<int> alignedRowStore;
    std::vector<uint64_t> &aligned = alignedStore;
    std::vector<int> &alignedRow = alignedRowStore;
    aligned.resize(size_t(ring) * size_t(words));
    alignedRow.assign(size_t(ring) * size_t(words), -1);
    const auto inkAt = [&](int row, int j) -> uint64_t {
        if (j < 0 || j >= words)
            return 0;
        const size_t at = size_t(row & (ring - 1)) * size_t(words) + size_t(j);
        if (alignedRow[at] != row) {
            alignedRow[at] = row;
            aligned[at] = inkWord(row, 64 * j);
        }
        return aligned[at];
    };
    // Per box size and word of the row, worked out once a row when first asked for: the columns
    // of word j inked in all the rows of a box about row y (from y - r/2); and the pixels x of
    // row y about which (the box from x - r/2, y - r/2) an r x r box is wholly inked, x's bit the
    // top one from x = 64k.
    thread_local std::vector<uint64_t> columnStore;
    thread_local std::vector<int> columnRowStore;
    std::vector<uint64_t> &columnWords = columnStore;
    std::vector<int> &columnRows = columnRowStore;
    columnWords.resize(size_t(widest + 1) * size_t(words));
    columnRows.assign(size_t(widest + 1) * size_t(words), -1);
    const auto columnWord = [&](int r, int j, int y) -> uint64_t {
        if (j < 0 || j >= words)
            return 0;
        const size_t at = size_t(r) * size_t(words) + size_t(j);
        if (columnRows[at] != y) {
            uint64_t v = ~uint64_t(0);
            for (int row = y - r / 2; row < y - r / 2 + r && v; ++row)
                v &= inkAt(row, j);
            columnRows[at] = y;
            columnWords[at] = v;
        }
        return columnWords[at];
    };
    boxWords.resize(size_t(widest + 1) * size_t(words));
    boxRows.assign(size_t(widest + 1) * size_t(words), -1);
    const auto boxWord = [&](int r, int k, int y) {
        const size_t at = size_t(r) * size_t(words) + size_t(k);
        if (boxRows[at] == y)
            return boxWords[at];
        // The columns from x - r/2 on inked in all of the box's rows (words j .. j + 2 shifted by
        // s), then those that start r such columns.
        using Bits = unsigned __int128;
        const int from = 64 * k - r / 2, j = from >> 6, s = from & 63;
        const uint64_t a = columnWord(r, j, y), b = columnWord(r, j + 1, y), c = columnWord(r, j + 2, y);
        const Bits all = Bits(s ? a << s | b >> (64 - s) : a) << 64 | Bits(s ? b << s | c >> (64 - s) : b);
        Bits run = all;
        for (int n = 1; n < r && run; ++n)
            run &= all << n;
        boxRows[at] = y;
        boxWords[at] = uint64_t(run >> 64);
        return boxWords[at];
    };
    // Per word, the pixels of the cells along the sides (as `nearest` gives them) of each box size,
    // as boxWord's bits, for a row of cells: a cell's worked out when a pixel of it is first asked
    // for (`known`).
    thread_local std::vector<uint64_t> sideBoxStore, sideKnownStore;
    thread_local std::vector<int> sideBoxRowStore;
    std::vector<uint64_t> &sideBoxWords = sideBoxStore, &sideKnown = sideKnownStore;
    std::vector<int> &sideBoxRow = sideBoxRowStore;
    sideBoxWords.resize(size_t(widest + 1) * size_t(words)), sideKnown.resize(size_t(words));
    sideBoxRow.assign(size_t(words), -1);
    // The side cell of x in a row of cells a, and its edge.
    const auto sideCell = [&](int x, int a, int &e) {
        e = x <= (w - 1) / 2 ? 0 : 2;
        return size_t(deepCell[size_t(e == 0 ? x : w - 1 - x)]) * size_t(edges[e].cellsAlong) + size_t(a);
    };
    const auto sideBoxes = [&](int k, int a, uint64_t pixels) -> const uint64_t * {
        uint64_t *by = sideBoxWords.data() + size_t(k) * size_t(widest + 1);
        uint64_t &known = sideKnown[size_t(k)];
        if (sideBoxRow[size_t(k)] != a) {
            sideBoxRow[size_t(k)] = a;
            std::fill(by, by + widest + 1, 0);
            known = 0;
        }
        for (uint64_t m = pixels & ~known; m;) {
            const int x = 64 * k + std::countl_zero(m);
            int e;
            const size_t c = sideCell(x, a, e);
            const int d = deepCell[size_t(e == 0 ? x : w - 1 - x)];
            const int last = std::min(64 * k + 63, e == 0 ? std::min((w - 1) / 2, d == deepLast ? w - 1 : (d + 1) * across - 1)
                                                         : w - 1 - d * across);
            const uint64_t cell = (~uint64_t(0) >> (x - 64 * k)) & (~uint64_t(0) << (63 - (last - 64 * k)));
            by[boxAt(e, c)] |= cell;
            known |= cell;
            m &= ~cell;
        }
        return by;
    };
    // The boxes' middles, kept where they lie along a stroke: a millimetre about one holds as many
    // more as a stroke across it does (a speck of dust in the band holds a few); and only where
    // they are few among the band's ink (a tenth or less: a thresholded shadow with light holes
    // holds more).
    // A box about x holds the smaller boxes about x: the pixels of the spans with a 2 x 2 box
    // about them are looked at a cell's at a time.
    // Along the sides the pixels of a box size are looked at together; they are put in row order
    // after.
    middles.clear();
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        if (y < 1 || y + 1 > h)
            continue;
        const int end = std::min(y, h - 1 - y), a = alongCell[size_t(y)];
        const int leftLast = std::min(end, (w - 1) / 2), rightFirst = std::max((w - 1) / 2 + 1, w - 1 - end);
        for (const int k : held.words(i)) {
            uint64_t m = inkBits.row(y)[k];
            if (!m)
                continue;
            // Bit j (from the bottom) is pixel 64k + j; the box words hold pixel 64k in the top bit.
            m = bitReversed(m) & boxWord(2, k, y);
            if (!m)
                continue;
            if (const uint64_t sides = m & bitReversed(RowBits::range(k, 0, leftLast) | RowBits::range(k, rightFirst, w - 1))) {
                m &= ~sides;
                const uint64_t *by = sideBoxes(k, a, sides);
                for (int r = 2; r <= widest; ++r) {
                    if (!(sides & by[r]) || y - r / 2 < 0 || y - r / 2 + r > h)
                        continue;
                    for (uint64_t in = sides & by[r] & (r == 2 ? ~uint64_t(0) : boxWord(r, k, y)); in; in &= in - 1) {
                        const int x = 64 * k + 63 - std::countr_zero(in);
                        int e;
                        const size_t c = sideCell(x, a, e);
                        middles.push_back({y, x, r});
                        ++edges[e].solid[c];
                    }
                }
            }
            // Along the top and the bottom a cell's pixels at a time: they share its box.
            while (m) {
                int e, last;
                const size_t c = cellRun(64 * k + std::countl_zero(m), y, e, last);
                const int to = std::min(last, 64 * k + 63) - 64 * k;
                const uint64_t cell = m & (to == 63 ? ~uint64_t(0) : ~(~uint64_t(0) >> (to + 1)));
                m &= ~cell;
                const int r = boxAt(e, c);
                if (!r || y - r / 2 < 0 || y - r / 2 + r > h)
                    continue;
                for (uint64_t in = r == 2 ? cell : cell & boxWord(r, k, y); in; in &= ~(uint64_t(1) << 63 >> std::countl_zero(in))) {
                    middles.push_back({y, 64 * k + std::countl_zero(in), r});
                    ++edges[e].solid[c];
                }
            }
        }
    }
    std::sort(middles.begin(), middles.end());
    const auto fewSolid = [&](int x, int y) {
        int e;
        const size_t c = cellOf(x, y, e);
        const Edge &g = edges[e];
        const int a = int(c % size_t(g.cellsAlong)), row = int(c / size_t(g.cellsAlong));
        long inked = 0, solid = 0;
        for (int k = std::max(0, a - reach); k <= std::min(g.cellsAlong - 1, a + reach); ++k) {
            const size_t at = size_t(row) * size_t(g.cellsAlong) + size_t(k);
            inked += g.ink[at], solid += g.solid[at];
        }
        return solid * 10 < inked;
    };
    const int around = std::max(3, int(dpi / 25.4));
    for (const auto &m : middles) {
        int count = 0;
        for (auto it = std::lower_bound(middles.begin(), middles.end(), std::array<int, 3>{m[0] - around, INT_MIN, INT_MIN});
             it != middles.end() && (*it)[0] <= m[0] + around && count < 2 * around; ++it)
            count += std::abs((*it)[1] - m[1]) <= around;
        if (count >= 2 * around && fewSolid(m[1], m[0]))
            for (int y = m[0] - m[2] / 2; y < m[0] - m[2] / 2 + m[2]; ++y)
                keptBits.set(y, std::max(0, m[1] - m[2] / 2), std::min(w - 1, m[1] - m[2] / 2 + m[2] - 1));
    }
    for (size_t i = 0; i < held.size(); ++i) {
        uint64_t *t = taken.row(held.y(i));
        const uint64_t *kept = keptBits.row(held.y(i));
        for (const int k : held.words(i))
            t[k] &= ~kept[k];
    }
}

// How deep the pixels of `taken` (where `held` lists) reach in from each edge, those within
// depthX of the sides and depthY of the top and bottom, per eighth of an inch along it.
EdgeClearing clearedDepths(int w, int h, double dpi, int depthX, int depthY, const RowBits &taken, const HeldRows &held)
{
    EdgeClearing c;
    c.step = std::max(1, int(dpi / 8));
    for (int e = 0; e < 4; ++e)
        c.depth[size_t(e)].assign(size_t(((e % 2 == 0 ? h : w) + c.step - 1) / c.step), 0);
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const uint64_t *t = taken.row(y);
        int &left = c.depth[0][size_t(y / c.step)], &right = c.depth[2][size_t(y / c.step)];
        // Along the top or the bottom: the edge and how deep the row lies.
        const int end = y < depthY ? 1 : h - y <= depthY ? 3 : 0, deep = end == 1 ? y + 1 : h - y;
        for (const int k : held.words(i)) {
            const uint64_t v = t[k];
            if (!v)
                continue;
            if (64 * k < depthX)
                if (const uint64_t u = v & RowBits::range(k, 0, depthX - 1))
                    left = std::max(left, 64 * k + 64 - std::countl_zero(u));
            if (64 * k + 63 >= w - depthX)
                if (const uint64_t u = v & RowBits::range(k, w - depthX, w - 1))
                    right = std::max(right, w - (64 * k + std::countr_zero(u)));
            for (uint64_t m = end ? v : 0; m;) {
                const int x = 64 * k + std::countr_zero(m), cell = x / c.step;
                int &d = c.depth[size_t(end)][size_t(cell)];
                d = std::max(d, deep);
                m &= ~RowBits::range(k, x, (cell + 1) * c.step - 1);
            }
        }
    }
    return c;
}

// Fills r (clipped to the page) with white.
void fillWhite(QImage &img, QRect r)
{
    r = r.intersected(img.rect());
    if (r.isEmpty())
        return;
    if (isMono(img)) {
        const bool one = monoInkIsOne(img);
        const int x0 = r.left(), x1 = r.right() + 1;
        const int first = x0 / 8, last = (x1 - 1) / 8;
        const auto whiten = [&](uchar &b, uint8_t m) { b = one ? uint8_t(b & ~m) : uint8_t(b | m); };
        for (int y = r.top(); y <= r.bottom(); ++y) {
            uchar *line = img.scanLine(y);
            whiten(line[first], columnMask(first, x0, x1));
            if (last > first) {
                std::memset(line + first + 1, one ? 0 : 0xFF, size_t(last - first - 1));
                whiten(line[last], columnMask(last, x0, x1));
            }
        }
        return;
    }
    const int bpp = img.format() == QImage::Format_Grayscale8 ? 1 : 3;
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memset(img.scanLine(y) + r.left() * bpp, 255, size_t(r.width()) * bpp);
}

// Whitens all of the page outside `kept` (all of it when `kept` is empty).
void whitenOutside(QImage &img, const QRect &kept)
{
    if (kept.isEmpty()) {
        fillWhite(img, img.rect());
        return;
    }
    fillWhite(img, QRect(0, 0, img.width(), kept.top()));
    fillWhite(img, QRect(0, kept.bottom() + 1, img.width(), img.height() - kept.bottom() - 1));
    fillWhite(img, QRect(0, kept.top(), kept.left(), kept.height()));
    fillWhite(img, QRect(kept.right() + 1, kept.top(), img.width() - kept.right() - 1, kept.height()));
}

// Page buffers the chains work in, kept for the next page once their last image is gone: a
// fresh page-sized buffer costs a page fault every 4 KB, which on some machines takes longer
// than all the filters' work on the page.
class PagePool {
public:
    // A writable copy of the page in a recycled buffer: the rows of `kept` copied, all outside
    // `kept` white.
    static QImage copyOf(const QImage &page, const QRect &kept)
    {
        const size_t size = size_t(page.sizeInBytes());
        auto *buffer = instance().take(size);
        const size_t line = size_t(page.bytesPerLine());
        const uchar white = isMono(page) && monoInkIsOne(page) ? 0 : 0xFF;
        const size_t top = kept.isEmpty() ? size_t(page.height()) : size_t(kept.top());
        const size_t rows = kept.isEmpty() ? 0 : size_t(kept.height());
        std::memset(buffer->data.get(), white, top * line);
        if (rows)
            std::memcpy(buffer->data.get() + top * line, page.constScanLine(int(top)), rows * line);
        std::memset(buffer->data.get() + (top + rows) * line, white, size - (top + rows) * line);
        QImage copy(buffer->data.get(), page.width(), page.height(), page.bytesPerLine(), page.format(),
                    &PagePool::give, buffer);
        copy.setColorTable(page.colorTable());
        copy.setDotsPerMeterX(page.dotsPerMeterX());
        copy.setDotsPerMeterY(page.dotsPerMeterY());
        whitenOutside(copy, kept);
        return copy;
    }

private:
    struct Buffer {
        std::unique_ptr<uchar[]> data;
        size_t size;
    };
    static PagePool &instance()
    {
        static PagePool pool;
        return pool;
    }
    Buffer *take(size_t size)
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            const auto fits = std::find_if(m_free.begin(), m_free.end(), [&](const auto &b) { return b->size == size; });
            if (fits != m_free.end()) {
                Buffer *b = fits->release();
                m_free.erase(fits);
                return b;
            }
        }
        return new Buffer{std::make_unique<uchar[]>(size), size};
    }
    static void give(void *info)
    {
        std::unique_ptr<Buffer> buffer(static_cast<Buffer *>(info));
        PagePool &pool = instance();
        const std::lock_guard<std::mutex> lock(pool.m_lock);
        // A few pages' worth: those a batch page passes through.
        if (pool.m_free.size() == 4)
            pool.m_free.erase(pool.m_free.begin());
        pool.m_free.push_back(std::move(buffer));
    }

    std::mutex m_lock;
    std::vector<std::unique_ptr<Buffer>> m_free;
};

// The three pixel kinds the filters work on; anything else is converted once.
QImage normalised(const QImage &img)
{
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_Grayscale8:
    case QImage::Format_RGB888:
    case QImage::Format_Invalid:
        return img;
    case QImage::Format_MonoLSB:
        return img.convertToFormat(QImage::Format_Mono);
    case QImage::Format_Indexed8:
        return img.allGray() ? img.convertToFormat(QImage::Format_Grayscale8)
                             : img.convertToFormat(QImage::Format_RGB888);
    default:
        return img.convertToFormat(QImage::Format_RGB888);
    }
}

QStringList zoneArguments(const IP2Zone &zone)
{
    if (!zone.isSet())
        return {};
    return {zone.measure(1), zone.measure(2), zone.measure(3), zone.measure(4)};
}

} // namespace

// ---- measures and zone -------------------------------------------------------------------------

namespace {
bool parseMeasure(const QString &text, double &value, QString &unit)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)(?:\\s*/\\s*(\\d+(?:\\.\\d+)?))?\\s*(in|mm|cm|pt|px)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    value = m.captured(1).toDouble();
    if (m.hasCaptured(2)) {
        const double d = m.captured(2).toDouble();
        if (d == 0)
            return false;
        value /= d;
    }
    unit = m.captured(3).toLower();
    return value < 1e6;
}
} // namespace

void ip2CheckMeasure(const QString &measure)
{
    double v;
    QString u;
    if (!parseMeasure(measure, v, u))
        badValue();
}

int ip2MeasureToPixels(const QString &measure, double dpi)
{
    double v;
    QString unit;
    if (!parseMeasure(measure, v, unit))
        badValue();
    double px = v;
    if (unit == u"in")
        px = v * dpi;
    else if (unit == u"mm")
        px = v * dpi / 25.4;
    else if (unit == u"cm")
        px = v * dpi / 2.54;
    else if (unit == u"pt")
        px = v * dpi / 72.0;
    // Far beyond any page, and small enough that rectangle arithmetic cannot overflow.
    return int(std::lround(std::min(px, double(1 << 28))));
}

QString IP2Zone::measure(int index) const
{
    if (index < 1 || index > 4)
        raiseVbError(vbErr::SubscriptOutOfRange);
    return m_measures[index - 1];
}

void IP2Zone::setMeasure(int index, const QString &measure)
{
    if (index < 1 || index > 4)
        raiseVbError(vbErr::SubscriptOutOfRange);
    ip2CheckMeasure(measure);
    m_measures[index - 1] = measure;
}

bool IP2Zone::isSet() const
{
    return std::any_of(std::begin(m_measures), std::end(m_measures), [](const QString &m) { return !m.isEmpty(); });
}

QRect IP2Zone::rect(const QImage &page) const
{
    if (!isSet())
        return page.rect();
    const double dx = xDpi(page), dy = yDpi(page);
    const int left = m_measures[0].isEmpty() ? 0 : ip2MeasureToPixels(m_measures[0], dx);
    const int width = m_measures[1].isEmpty() ? page.width() : ip2MeasureToPixels(m_measures[1], dx);
    const int top = m_measures[2].isEmpty() ? 0 : ip2MeasureToPixels(m_measures[2], dy);
    const int height = m_measures[3].isEmpty() ? page.height() : ip2MeasureToPixels(m_measures[3], dy);
    return QRect(left, top, width, height).intersected(page.rect());
}

// ---- page image ------------------------------------------------------------------------------

void IP2Image::settle() const
{
    if (!m_image.isNull() && !m_image.isDetached())
        m_image = PagePool::copyOf(m_image, m_kept);
    else if (m_kept != m_image.rect())
        whitenOutside(m_image, m_kept);
    m_kept = m_image.rect();
}

const QImage &IP2Image::image() const
{
    if (m_kept != m_image.rect())
        settle();
    return m_image;
}

QImage &IP2Image::pixels()
{
    settle();
    return m_image;
}

// ---- results -----------------------------------------------------------------------------------

const IP2Result &IP2Results::item(int index) const
{
    if (index < 1 || index > count())
        raiseVbError(vbErr::SubscriptOutOfRange);
    return m_items[index - 1];
}

// ---- filters -----------------------------------------------------------------------------------

void IP2PrefilterA::apply(IP2Image &page) const
{
    despeckle(page, page.inside().rect(), true);
}

void IP2PrefilterB::apply(IP2Image &page) const
{
    const QImage &img = page.inside();
    const QRect kept = page.kept(); // white outside
    if (kept.isEmpty())
        return;
    const int w = img.width(), h = img.height();
    // Shadows are thin: they are followed no deeper than half an inch from the edges, so a page
    // that is all ink keeps its middle. A shadow is ragged and holed, so it is followed as ink
    // connected to the edge (eight neighbours), not as straight runs.
    const int depthX = std::min(w, int(xDpi(img) / 2)), depthY = std::min(h, int(yDpi(img) / 2));
    const double dpi = std::min(xDpi(img), yDpi(img));
    thread_local std::vector<uint64_t> takenStore;
    RowBits taken(w, h, takenStore);
    thread_local HeldRows heldStore;
    HeldRows &held = heldStore;
    // A page this filter found nothing on, unchanged since, has nothing still.
    const bool whole = kept == img.rect() && img.cacheKey() == cleanPage.key;
    if (whole && cleanPage.edges) {
        held.clear();
        page.setCleared(clearedDepths(w, h, dpi, depthX, depthY, taken, held));
        return;
    }
    // On grey and colour pages a shadow is what is 8 % darker than the page's paper: a copier's
    // grey border as well as the scanner's black backing, and a graded shadow's light side.
    const int paper = isMono(img) ? 255 : paperLevel(img, kept), shadow = isMono(img) ? 0 : paper * 23 / 25;
    // The page is read where it stands and copied (when shared) only once a shadow is found.
    const uchar *bits = img.constBits();
    uchar *out = nullptr;
    const qsizetype bpl = img.bytesPerLine();
    const auto row = [&](int y) {
        if (!out)
            bits = out = page.pixels().bits();
        return out + y * bpl;
    };
    const bool one = isMono(img) && monoInkIsOne(img);
    // The ink of row y in [x0, x1] and inside `kept`, as bits.
    const auto loadInk = [&](int y, int x0, int x1, uint64_t *ink) {
        x0 = std::max(x0, kept.left()), x1 = std::min(x1, kept.right());
        if (y < kept.top() || y > kept.bottom() || x0 > x1)
            return;
        const uchar *line = bits + y * bpl;
        if (isMono(img)) {
            // Eight bytes to a word, each byte's bits turned round (its first pixel to its low bit).
            const size_t bytes = size_t(w + 7) / 8;
            for (int k = x0 / 64; k <= x1 / 64; ++k) {
                uint64_t v = 0;
                std::memcpy(&v, line + 8 * k, std::min<size_t>(8, bytes - size_t(8 * k)));
                ink[k] |= bytesTurned(one ? v : ~v) & RowBits::range(k, x0, x1);
            }
            return;
        }
        // Grey levels, or luma, below the shadow's, a word's pixels at a time.
        uint8_t lumas[64];
        for (int x = x0; x <= x1;) {
            const int k = x / 64, n = std::min(x1, 64 * k + 63) - x + 1;
            const uint8_t *v = line + x;
            if (img.format() != QImage::Format_Grayscale8) {
                lumaRow(line + 3 * x, lumas, n);
                v = lumas;
            }
            ink[k] |= belowBits(v, n, shadow) << (x - 64 * k);
            x += n;
        }
    };
    // What the cleaner takes, less what the filter for the pixel kind gives back, is whitened.
    clearEdgeInk(w, h, dpi, depthX, depthY, loadInk, taken, held);
    if (held.empty()) {
        page.setCleared(clearedDepths(w, h, dpi, depthX, depthY, taken, held));
        if (whole)
            cleanPage.edges = true;
        return;
    }
    const uchar *source = bits;
    const int bpp = isMono(img) ? 0 : img.format() == QImage::Format_Grayscale8 ? 1 : 3;
    if (bpp == 0) {
        // The 64 pixels from x on, x's in the top bit, ink as ones.
        const int rowBytes = (w + 7) / 8;
        const auto inkWord = [&](int y, int x) -> uint64_t {
            if (x >= w || x <= -64)
                return 0;
            const uchar *line = source + y * bpl;
            const int b = x >> 3, s = x & 7;
            const auto byte = [&](int i) -> uint64_t { return i < 0 || i >= rowBytes ? 0 : uint8_t(one ? line[i] : ~line[i]); };
            uint64_t v;
            if (b >= 0 && b + 9 <= rowBytes) {
                std::memcpy(&v, line + b, sizeof v);
                v = __builtin_bswap64(one ? v : ~v);
            } else {
                v = 0;
                for (int i = 0; i < 8; ++i)
                    v = v << 8 | byte(b + i);
            }
            if (s)
                v = v << s | byte(b + 8) >> (8 - s);
            if (x + 64 > w)
                v &= ~uint64_t(0) << (x + 64 - w);
            return v;
        };
        keepSolidInDither(w, h, dpi, taken, held, inkWord);
    } else if (bpp == 1 && looksBilevel(img)) { // a bilevel page read as grey: its ink is the dots
        const auto inkWord = [&](int y, int x) {
            const uchar *p = source + y * bpl;
            uint64_t v = 0;
            for (int i = x; i < x + 64; ++i)
                v = v << 1 | uint64_t(i >= 0 && i < w && p[i] < shadow);
            return v;
        };
        keepSolidInDither(w, h, dpi, taken, held, inkWord);
    } else {
        keepDarkerThanShadow(source, bpl, bpp, w, h, dpi, paper, taken, held);
    }
    page.setCleared(clearedDepths(w, h, dpi, depthX, depthY, taken, held));
    const int rowBytes = (w + 7) / 8;
    for (size_t i = 0; i < held.size(); ++i) {
        const int y = held.y(i);
        const uint64_t *t = taken.row(y);
        uchar *line = nullptr;
        for (const int k : held.words(i)) {
            if (!t[k])
                continue;
            if (!line)
                line = row(y);
            if (bpp == 0) {
                // The word's eight bytes (fewer at the row's end), each byte's bits turned back.
                const size_t n = size_t(std::min(8, rowBytes - 8 * k));
                uint64_t v = 0;
                std::memcpy(&v, line + 8 * k, n);
                const uint64_t m = bytesTurned(t[k]);
                v = one ? v & ~m : v | m;
                std::memcpy(line + 8 * k, &v, n);
            }
        }
        if (line && bpp > 0)
            eachRun(t, held.words(i), [&](int x0, int x1) { std::memset(line + bpp * x0, 255, size_t(x1 - x0 + 1) * size_t(bpp)); });
    }
}

IP2MarginFilter::IP2MarginFilter()
    : m_first(QStringLiteral("0in")), m_second(QStringLiteral("0in")), m_third(QStringLiteral("0in"))
{
}

void IP2MarginFilter::setFirstMeasure(const QString &measure)
{
    ip2CheckMeasure(measure);
    m_first = measure;
}
void IP2MarginFilter::setSecondMeasure(const QString &measure)
{
    ip2CheckMeasure(measure);
    m_second = measure;
}
void IP2MarginFilter::setThirdMeasure(const QString &measure)
{
    ip2CheckMeasure(measure);
    m_third = measure;
}

QStringList IP2MarginFilter::arguments() const
{
    return QStringList{m_first, m_second, m_third} + zoneArguments(m_zone);
}

void IP2MarginFilter::apply(IP2Image &page) const
{
    const QImage &img = page.inside();
    const int side = ip2MeasureToPixels(m_first, xDpi(img));
    const int edge = ip2MeasureToPixels(m_second, yDpi(img));
    const int bottom = ip2MeasureToPixels(m_third, yDpi(img));
    page.keepOnly(QRect(side, edge, img.width() - 2 * side, img.height() - 2 * edge - bottom));
    if (m_zone.isSet())
        page.keepOnly(m_zone.rect(img));
}

void IP2BlankDetector::apply(IP2Image &page) const
{
    if (page.inside().isNull())
        return;
    page.results().add(QStringLiteral("Blank"), isBlankPage(page.inside(), page.kept(), m_sensitivity, page.cleared()) ? 1 : 0);
}

QStringList IP2BarcodePrefilter::arguments() const { return zoneArguments(m_zone); }

void IP2BarcodePrefilter::apply(IP2Image &page) const
{
    despeckle(page, m_zone.rect(page.inside()), false); // bars read best from clean paper
}

QStringList IP2BarcodeReader::arguments() const { return zoneArguments(m_zone); }

void IP2BarcodeReader::apply(IP2Image &page) const
{
    const QImage &img = page.inside();
    if (img.isNull())
        return;
    const QRect z = m_zone.rect(img);
    if (z.isEmpty())
        return;
    // The reader is given grey levels: the zone's own on grey pages, its luma on colour ones
    // (the level the filters call dark by), black and white on bilevel ones; white outside what
    // the page keeps.
    const QRect inside = z & page.kept();
    std::vector<uint8_t> grey;
    ZXing::ImageView view(img.constScanLine(z.top()) + z.left(), z.width(), z.height(), ZXing::ImageFormat::Lum,
                          int(img.bytesPerLine()));
    if (img.format() != QImage::Format_Grayscale8 || inside != z) {
        grey.assign(size_t(z.width()) * z.height(), 255);
        const bool one = isMono(img) && monoInkIsOne(img);
        const int x0 = inside.left(), n = inside.width();
        std::vector<uint64_t> expanded(isMono(img) && n > 0 ? size_t(inside.right() / 8 - x0 / 8 + 1) : 0);
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const uchar *line = img.constScanLine(y);
            uint8_t *out = grey.data() + size_t(y - z.top()) * z.width() + (x0 - z.left());
            if (isMono(img)) {
                for (size_t i = 0; i < expanded.size(); ++i)
                    expanded[i] = Expanded[one ? uint8_t(~line[size_t(x0 / 8) + i]) : line[size_t(x0 / 8) + i]];
                std::memcpy(out, reinterpret_cast<const uint8_t *>(expanded.data()) + x0 % 8, size_t(n));
            } else if (img.format() == QImage::Format_Grayscale8) {
                std::memcpy(out, line + x0, size_t(n));
            } else {
                lumaRow(line + 3 * x0, out, n);
            }
        }
        view = ZXing::ImageView(grey.data(), z.width(), z.height(), ZXing::ImageFormat::Lum);
    }
    // The reader's rotation pass finds the symbols that stand on their side.
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::ITF
                     | ZXing::BarcodeFormat::Codabar)
        .setTryHarder(true)
        .setTryRotate(true)
        .setTryDownscale(false);
    for (const ZXing::Result &r : ZXing::ReadBarcodes(view, hints)) {
        if (!r.isValid())
            continue;
        int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
        for (const auto &p : r.position()) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        QString text = QString::fromStdString(r.text());
        // Interleaved 2 of 5 holds digits in pairs: a 13-digit cover code is printed with a
        // leading 0.
        if (r.format() == ZXing::BarcodeFormat::ITF && text.size() == 14 && text.startsWith(u'0'))
            text.remove(0, 1);
        IP2Barcode code(text, z.left() + x0, z.top() + y0, x1 - x0 + 1, y1 - y0 + 1,
                        (r.orientation() + 360) % 360, QString::fromLatin1(ZXing::ToString(r.format())));
        page.results().add(QStringLiteral("Barcode"), QVariant::fromValue(code));
    }
}

// ---- chain -------------------------------------------------------------------------------------

void FilterChain::add(std::shared_ptr<IP2Filter> filter, int position)
{
    if (!filter || position < 1 || position > count() + 1)
        badValue();
    m_filters.insert(m_filters.begin() + (position - 1), std::move(filter));
}

const IP2Filter &FilterChain::item(int position) const
{
    if (position < 1 || position > count())
        raiseVbError(vbErr::SubscriptOutOfRange);
    return *m_filters[position - 1];
}

void FilterChain::remove(int position)
{
    if (position < 1 || position > count())
        raiseVbError(vbErr::SubscriptOutOfRange);
    m_filters.erase(m_filters.begin() + (position - 1));
}

IP2Image FilterChain::apply(const IP2Image &page) const
{
    IP2Image out(normalised(page.image()));
    for (const auto &f : m_filters)
        f->apply(out);
    return out;
}

QString FilterChain::settingsText() const
{
    QStringList parts;
    for (const auto &f : m_filters) {
        const QStringList args = f->arguments();
        parts << (args.isEmpty() ? f->className() : f->className() + u'(' + args.join(u';') + u')');
    }
    return parts.join(u'|');
}

namespace {

[[noreturn]] void badSettings()
{
    throw VbError(ip2Err::InvalidFilterSettings, QStringLiteral("Invalid filter settings"));
}

IP2Zone zoneFrom(const QStringList &args, int from)
{
    IP2Zone zone;
    for (int i = 0; i < 4; ++i)
        if (!args[from + i].isEmpty())
            zone.setMeasure(i + 1, args[from + i]);
    return zone;
}

std::shared_ptr<IP2Filter> filterFromText(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\w+)\\s*(?:\\((.*)\\))?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        badSettings();
    const QString name = m.captured(1);
    const QStringList args = m.hasCaptured(2) ? m.captured(2).split(u';') : QStringList();
    const auto n = args.size();
    if (name == u"IP2PrefilterA" && n == 0)
        return std::make_shared<IP2PrefilterA>();
    if (name == u"IP2PrefilterB" && n == 0)
        return std::make_shared<IP2PrefilterB>();
    if (name == u"IP2MarginFilter" && (n == 3 || n == 7)) {
        auto f = std::make_shared<IP2MarginFilter>();
        f->setFirstMeasure(args[0]);
        f->setSecondMeasure(args[1]);
        f->setThirdMeasure(args[2]);
        if (n == 7)
            f->setZone(zoneFrom(args, 3));
        return f;
    }
    if (name == u"IP2BlankDetector" && n == 1) {
        bool ok = false;
        const int s = args[0].trimmed().toInt(&ok);
        if (!ok)
            badSettings();
        auto f = std::make_shared<IP2BlankDetector>();
        f->setSensitivity(s);
        return f;
    }
    if (name == u"IP2BarcodePrefilter" && (n == 0 || n == 4)) {
        auto f = std::make_shared<IP2BarcodePrefilter>();
        if (n == 4)
            f->setZone(zoneFrom(args, 0));
        return f;
    }
    if (name == u"IP2BarcodeReader" && (n == 0 || n == 4)) {
        auto f = std::make_shared<IP2BarcodeReader>();
        if (n == 4)
            f->setZone(zoneFrom(args, 0));
        return f;
    }
    badSettings();
}

} // namespace

void FilterChain::loadFromText(const QString &text)
{
    std::vector<std::shared_ptr<IP2Filter>> filters;
    if (!text.trimmed().isEmpty()) {
        try {
            for (const QString &part : text.split(u'|'))
                filters.push_back(filterFromText(part));
        } catch (const VbError &e) {
            if (e.number == ip2Err::InvalidFilterSettings)
                throw;
            badSettings();
        }
    }
    m_filters = std::move(filters);
}
