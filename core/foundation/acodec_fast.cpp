// LZ search of the fast writer: a window of four bytes.
//
// The tokens are exactly those of the general search (the longest match, the
// nearest of equally long ones; a one-byte match only right after a token
// and only when the byte is not below its distance code).  Inside a literal
// run only a match of two bytes or more can end the run, so the run is
// passed over sixteen positions at a time until one has a byte pair at one
// of the four distances.  The output block grows with the tokens written,
// from a small head, whatever the input's size.

#include "acodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "acodec_match.h"
#include "avarint.h"

namespace {

using acodec_match::load64;
using acodec_match::matchLength;

inline void copy16(uint8_t *dst, const uint8_t *src)
{
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + 8, &b, 8);
}

// Bytes a short literal copy may write past its own.
constexpr size_t kSlack = 16;
// First block when the input is larger.
constexpr size_t kHead = size_t(32) << 10;

// Tokens written straight into the block, which grows by about half of what
// it holds whenever a token does not fit.
class Writer
{
public:
    Writer(AData &o, size_t head, size_t first) : out(o)
    {
        out.resize(int32_t(head + first));
        out.resize(out.capacity());
        base = out.data();
        p = base + head;
        end = base + out.length();
    }
    // n > 0 bytes at src, of which srcRoom can be read.
    void literal(const uint8_t *src, size_t n, size_t srcRoom)
    {
        ensure(n + 5 + kSlack);
        const uint32_t t = uint32_t(2 * (n - 1));
        if (t < 0x80)
            *p++ = uint8_t(t);
        else
            p += encodeVarint(t, p);
        if (n <= 16 && srcRoom >= 16)
            copy16(p, src);
        else
            std::memcpy(p, src, n);
        p += n;
    }
    // Distances 1..4: one byte.
    void match(size_t len, size_t dist)
    {
        ensure(8);
        const uint64_t t = 2 * uint64_t(len - 1) + 1;
        if (t < 0x80)
            *p++ = uint8_t(t);
        else
            p += encodeVarint(t, p);
        *p++ = uint8_t(dist - 1);
    }
    void finish() { out.resize(int32_t(p - base)); }

private:
    void ensure(size_t need)
    {
        if (size_t(end - p) < need)
            grow(need);
    }
    void grow(size_t need)
    {
        const size_t used = size_t(p - base);
        const size_t want = std::max(used + need, used + used / 3);
        if (want > size_t(0x7FFFFFFF) - 64)
            throw std::bad_alloc();
        out.resize(int32_t(used));  // only the bytes written move
        out.resize(int32_t(want));
        out.resize(out.capacity());
        base = out.data();
        p = base + used;
        end = base + out.length();
    }

    AData &out;
    uint8_t *base, *p, *end;
};

struct Found
{
    size_t len, dist;
};

inline size_t prefix8(uint64_t x)
{
    return x ? size_t(__builtin_ctzll(x)) >> 3 : 8;
}

// The longest match at d over distances 1..min(4, d), the nearest of
// equally long ones.
inline Found longest(const uint8_t *data, size_t d, size_t n)
{
    const size_t max = n - d;
    if (max >= 8 && d >= 4) {
        // Within eight bytes: a key of length then nearness, the largest wins.
        const uint64_t cur = load64(data + d);
        const size_t l1 = prefix8(cur ^ load64(data + d - 1));
        const size_t l2 = prefix8(cur ^ load64(data + d - 2));
        const size_t l3 = prefix8(cur ^ load64(data + d - 3));
        const size_t l4 = prefix8(cur ^ load64(data + d - 4));
        const size_t key = std::max(std::max(l1 * 8 + 3, l2 * 8 + 2), std::max(l3 * 8 + 1, l4 * 8));
        const size_t best = key >> 3;
        if (best < 8)
            return {best, best ? 4 - (key & 7) : 0};
        // Candidates that matched all eight bytes run on.
        const size_t lens[4] = {l1, l2, l3, l4};
        Found f{0, 0};
        for (size_t k = 1; k <= 4; ++k) {
            if (lens[k - 1] < 8)
                continue;
            // A longer match must agree at the best length so far.
            if (f.len && (f.len >= max || data[d - k + f.len] != data[d + f.len]))
                continue;
            const size_t len = 8 + matchLength(data, d - k + 8, d + 8, n);
            if (len > f.len) {
                f = {len, k};
                if (len == max)
                    break;
            }
        }
        return f;
    }
    Found f{0, 0};
    const size_t lim = std::min<size_t>(d, 4);
    for (size_t k = 1; k <= lim; ++k) {
        size_t len = 0;
        while (len < max && data[d - k + len] == data[d + len])
            ++len;
        if (len > f.len)
            f = {len, k};
    }
    return f;
}

inline bool pairAt(const uint8_t *data, size_t j)
{
    for (size_t k = 1; k <= 4; ++k)
        if (data[j] == data[j - k] && data[j + 1] == data[j + 1 - k])
            return true;
    return false;
}

// The first position j >= d (d >= 4) whose two bytes recur at a distance of
// 1..4, or n when none does.
inline size_t nextPair(const uint8_t *data, size_t d, size_t n)
{
    size_t j = d;
#if defined(__SSE2__)
    while (j + 17 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j + 1));
        const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j - 1));
        const __m128i m2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j - 2));
        const __m128i m3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j - 3));
        const __m128i m4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j - 4));
        const __m128i e1 = _mm_and_si128(_mm_cmpeq_epi8(a, m1), _mm_cmpeq_epi8(b, a));
        const __m128i e2 = _mm_and_si128(_mm_cmpeq_epi8(a, m2), _mm_cmpeq_epi8(b, m1));
        const __m128i e3 = _mm_and_si128(_mm_cmpeq_epi8(a, m3), _mm_cmpeq_epi8(b, m2));
        const __m128i e4 = _mm_and_si128(_mm_cmpeq_epi8(a, m4), _mm_cmpeq_epi8(b, m3));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(e1, e2), _mm_or_si128(e3, e4)));
        if (mask)
            return j + size_t(__builtin_ctz(unsigned(mask)));
        j += 16;
    }
#endif
    for (; j + 1 < n; ++j)
        if (pairAt(data, j))
            return j;
    return n;
}

}  // namespace

// The tokens of data for a window of 4, written into out after its first
// head bytes (kept); out's length is set to what was written.
void lzCompressFast(AData &out, size_t head, const uint8_t *data, size_t n)
{
    Writer w(out, head, std::min(n, kHead) + 64);
    size_t d = 0, p = 0;
    while (d < n) {
        if (p < d && d >= 4) {
            d = nextPair(data, d, n);
            if (d >= n)
                break;
        }
        const Found f = longest(data, d, n);
        if (f.len >= 2) {
            if (p < d)
                w.literal(data + p, d - p, n - p);
            w.match(f.len, f.dist);
            d += f.len;
            p = d;
        } else if (f.len == 1 && p == d && data[d] >= f.dist - 1) {
            w.match(1, f.dist);
            ++d;
            p = d;
        } else {
            ++d;
        }
    }
    if (p < n)
        w.literal(data + p, n - p, n - p);
    w.finish();
}
