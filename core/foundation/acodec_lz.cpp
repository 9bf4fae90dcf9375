// LZ stage: literal runs and back-references as varint tokens.
//
// The search takes the longest match in the window and, among equally long
// ones, the nearest.  Small windows are scanned directly; larger ones use
// exact 4-byte hash chains (every position with the same first four bytes is
// on the chain, so no candidate is missed), long runs of one byte are taken
// apart analytically, and shorter matches come from nearest-occurrence tables
// of 3, 2 and 1 bytes.  With an unlimited window, a position whose chains run
// long is answered from a suffix array instead: the longest common prefix
// with any earlier position is found next to its rank, and the nearest
// position sharing it is the largest one in that rank interval.  The result
// is the same as the exhaustive scan.

#include "acodec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "acodec_match.h"
#include "avarint.h"

#ifdef MARLITH_HAVE_DIVSUFSORT
#include <divsufsort.h>
#endif

namespace {

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

using acodec_match::load64;
using acodec_match::matchLength;

inline bool isRunWord(uint32_t w)
{
    return w == (w & 0xFFu) * 0x01010101u;
}

// Writes tokens straight into out's block, growing it in steps; the final
// length is set by finish().
class TokenWriter
{
public:
    explicit TokenWriter(AData &o) : out(o)
    {
        base = out.data();
        p = base;
        end = base + out.length();
    }
    void literal(const uint8_t *src, size_t n)
    {
        if (!n)
            return;
        room(n + 16);
        p += encodeVarint(uint32_t(2 * (n - 1)), p);
        std::memcpy(p, src, n);
        p += n;
    }
    void match(size_t len, size_t dist)
    {
        room(16);
        const uint32_t t = uint32_t(2 * (len - 1) + 1);
        const uint32_t dv = uint32_t(dist - 1);
        if (t < 0x80 && dv < 0x80) {
            p[0] = uint8_t(t);
            p[1] = uint8_t(dv);
            p += 2;
            return;
        }
        p += encodeVarint(t, p);
        p += encodeVarint(dv, p);
    }
    void finish() { out.resize(int32_t(p - base)); }

private:
    void room(size_t need)
    {
        if (size_t(end - p) >= need)
            return;
        const size_t used = size_t(p - base);
        const size_t want = std::max(used + need, used + used / 2 + 4096);
        if (want > size_t(0x7FFFFFFF) - 64)
            throw std::bad_alloc();
        out.resize(int32_t(want));
        base = out.data();
        p = base + used;
        end = base + out.length();
    }
    AData &out;
    uint8_t *base, *p, *end;
};

struct Match
{
    size_t len = 0;
    size_t dist = 0;
};

// Direct scan of a window of a few bytes, nearest first.
class ScanMatcher
{
public:
    ScanMatcher(const uint8_t *d, size_t n_, size_t w) : data(d), n(n_), window(w) {}
    void insert(size_t) {}
    // Positions from d on whose first byte occurs at no distance of the
    // window: none of them has a match.  Eight are tested at once; the lowest
    // equal byte a block reports is exact (a borrow only marks bytes above it).
    size_t literalRun(size_t d) const
    {
        const size_t w = window;
        if (d < w)
            return 0;
        size_t k = d;
        while (k + 8 <= n) {
            const uint64_t cur = load64(data + k);
            uint64_t any = 0;
            for (size_t dist = 1; dist <= w; ++dist) {
                const uint64_t x = cur ^ load64(data + k - dist);
                any |= (x - 0x0101010101010101ull) & ~x;   // a zero byte: equal bytes
            }
            any &= 0x8080808080808080ull;
            if (any)
                return k - d + (size_t(__builtin_ctzll(any)) >> 3);
            k += 8;
        }
        return k - d;
    }
    Match find(size_t d) const
    {
        Match m;
        const size_t max = n - d;
        const size_t lim = std::min(window, d);
        if (max >= 8) {
            // Eight bytes at a time: the first difference ends the match.
            const uint64_t cur = load64(data + d);
            for (size_t dist = 1; dist <= lim; ++dist) {
                const uint64_t x = cur ^ load64(data + d - dist);
                if (x) {
                    const size_t len = size_t(__builtin_ctzll(x)) >> 3;
                    if (len > m.len) {
                        m.len = len;
                        m.dist = dist;
                    }
                    continue;
                }
                // A longer match must agree at the best length so far.
                if (m.len >= 8 && (m.len >= max || data[d - dist + m.len] != data[d + m.len]))
                    continue;
                const size_t len = 8 + matchLength(data, d - dist + 8, d + 8, n);
                if (len > m.len) {
                    m.len = len;
                    m.dist = dist;
                    if (len == max)
                        break;
                }
            }
            return m;
        }
        for (size_t dist = 1; dist <= lim; ++dist) {
            const size_t i = d - dist;
            if (data[i + m.len] != data[d + m.len])
                continue;
            const size_t len = matchLength(data, i, d, n);
            if (len > m.len) {
                m.len = len;
                m.dist = dist;
                if (len == max)
                    break;
            }
        }
        return m;
    }

private:
    const uint8_t *data;
    size_t n, window;
};

#ifdef MARLITH_HAVE_DIVSUFSORT
// Suffix ranks of the whole input with two segment trees over them: the
// longest common prefix of neighbours (minimum) and the activated positions
// (maximum; a position is activated once the encoder has passed it).
class SuffixIndex
{
public:
    SuffixIndex(const uint8_t *data, size_t n, size_t activeBelow) : N(int32_t(n))
    {
        P = 1;
        while (P < N)
            P <<= 1;
        std::vector<int32_t> sa(n);
        divsufsort(data, sa.data(), N);
        rank.resize(n);
        for (int32_t r = 0; r < N; ++r)
            rank[size_t(sa[size_t(r)])] = r;
        lcpT.assign(2 * size_t(P), -1);
        posT.assign(2 * size_t(P), -1);
        lcpT[size_t(P)] = 0;
        int32_t h = 0;
        for (int32_t i = 0; i < N; ++i) {
            const int32_t r = rank[size_t(i)];
            if (r == 0) {
                h = 0;
                continue;
            }
            const int32_t j = sa[size_t(r - 1)];
            while (i + h < N && j + h < N && data[i + h] == data[j + h])
                ++h;
            lcpT[size_t(P + r)] = h;
            if (h > 0)
                --h;
        }
        for (int32_t r = 0; r < N; ++r)
            if (size_t(sa[size_t(r)]) < activeBelow)
                posT[size_t(P + r)] = sa[size_t(r)];
        for (int32_t k = P - 1; k >= 1; --k) {
            lcpT[size_t(k)] = std::min(lcpT[size_t(2 * k)], lcpT[size_t(2 * k + 1)]);
            posT[size_t(k)] = std::max(posT[size_t(2 * k)], posT[size_t(2 * k + 1)]);
        }
    }

    void activate(size_t pos)
    {
        for (size_t k = size_t(P + rank[pos]); k >= 1; k >>= 1)
            posT[k] = std::max(posT[k], int32_t(pos));
    }

    Match find(size_t d) const
    {
        Match m;
        const int32_t r = rank[d];
        auto active = [](int32_t v) { return v >= 0; };
        const int32_t pl = r > 0 ? lastWhere(posT, r - 1, active) : -1;
        const int32_t pr = r + 1 < P ? firstWhere(posT, r + 1, active) : P;
        int32_t L = 0;
        if (pl >= 0)
            L = rangeMin(pl + 1, r);
        if (pr < N)
            L = std::max(L, rangeMin(r + 1, pr));
        if (L <= 0)
            return m;
        auto below = [L](int32_t v) { return v < L; };
        const int32_t a = lastWhere(lcpT, r, below);
        const int32_t b = (r + 1 < P ? firstWhere(lcpT, r + 1, below) : P) - 1;
        const int32_t i = rangeMax(a, std::min(b, N - 1));
        m.len = size_t(L);
        m.dist = d - size_t(i);
        return m;
    }

private:
    // Largest leaf index <= x whose value satisfies pred (-1 when none); pred
    // holds for an inner node exactly when it holds for one of its leaves.
    template <typename Pred>
    int32_t lastWhere(const std::vector<int32_t> &t, int32_t x, Pred pred) const
    {
        size_t k = size_t(P + x);
        if (pred(t[k]))
            return x;
        for (;;) {
            if (k == 1)
                return -1;
            if ((k & 1) && pred(t[k - 1])) {
                --k;
                break;
            }
            k >>= 1;
        }
        while (k < size_t(P)) {
            k = 2 * k + 1;
            if (!pred(t[k]))
                --k;
        }
        return int32_t(k - size_t(P));
    }

    // Smallest leaf index >= x whose value satisfies pred (P when none).
    template <typename Pred>
    int32_t firstWhere(const std::vector<int32_t> &t, int32_t x, Pred pred) const
    {
        size_t k = size_t(P + x);
        if (pred(t[k]))
            return x;
        for (;;) {
            if (k == 1)
                return P;
            if (!(k & 1) && pred(t[k + 1])) {
                ++k;
                break;
            }
            k >>= 1;
        }
        while (k < size_t(P)) {
            k = 2 * k;
            if (!pred(t[k]))
                ++k;
        }
        return int32_t(k - size_t(P));
    }

    int32_t rangeMin(int32_t l, int32_t r) const
    {
        int32_t v = INT32_MAX;
        for (size_t a = size_t(l + P), b = size_t(r + P) + 1; a < b; a >>= 1, b >>= 1) {
            if (a & 1)
                v = std::min(v, lcpT[a++]);
            if (b & 1)
                v = std::min(v, lcpT[--b]);
        }
        return v;
    }

    int32_t rangeMax(int32_t l, int32_t r) const
    {
        int32_t v = -1;
        for (size_t a = size_t(l + P), b = size_t(r + P) + 1; a < b; a >>= 1, b >>= 1) {
            if (a & 1)
                v = std::max(v, posT[a++]);
            if (b & 1)
                v = std::max(v, posT[--b]);
        }
        return v;
    }

    int32_t N, P;
    std::vector<int32_t> rank, lcpT, posT;
};
#endif

class ChainMatcher
{
public:
    // The links are kept in rings of a power of two above the window: a
    // link older than the window is never followed.
    ChainMatcher(const uint8_t *d, size_t n_, size_t w)
        : data(d), n(n_), window(w), mask(ringMask(n_, w)), bits(tableBits(mask)),
          prev4(mask + 1), prev3(mask + 1), runStart(mask + 1),
          head4(size_t(1) << bits, -1), head3(size_t(1) << bits, -1), last2(65536, -1)
    {
        std::fill(std::begin(last1), std::end(last1), -1);
    }

    size_t literalRun(size_t) const { return 0; }
    void insert(size_t i)
    {
#ifdef MARLITH_HAVE_DIVSUFSORT
        if (suffixes)
            suffixes->activate(i);
#endif
        runStart[i & mask] = (i > 0 && data[i] == data[i - 1]) ? runStart[(i - 1) & mask] : int32_t(i);
        if (i + 3 < n) {
            const uint32_t h = hash4(load32(data + i));
            prev4[i & mask] = head4[h];
            head4[h] = int32_t(i);
        }
        if (i + 2 < n) {
            const uint32_t h = hash3(key3(i));
            prev3[i & mask] = head3[h];
            head3[h] = int32_t(i);
        }
        if (i + 1 < n)
            last2[key2(i)] = int32_t(i);
        last1[data[i]] = int32_t(i);
    }

    Match find(size_t d)
    {
#ifdef MARLITH_HAVE_DIVSUFSORT
        if (suffixes)
            return suffixes->find(d);
        if (window >= n && n <= kSuffixMaxInput) {
            bool longWalk = false;
            const Match m = findOnChains(d, kWalkBudget, &longWalk);
            if (!longWalk)
                return m;
            // Every later position is answered from the suffix array.
            suffixes.reset(new SuffixIndex(data, n, d));
            return suffixes->find(d);
        }
#endif
        // Inputs too large for the suffix array: the walk stops after a fixed
        // number of steps with the best match seen so far. The stream stays
        // valid; only its matches may be shorter than the longest.
        bool unused;
        return findOnChains(d, window >= n && n > kSuffixMaxInput ? kLargeWalkBudget : SIZE_MAX,
                            &unused);
    }

private:
    // Chain steps after which an unlimited search switches to the suffix
    // array, whose cost per position is logarithmic.
    static constexpr size_t kWalkBudget = 768;
    // The suffix index takes about 24 bytes per input byte.
    static constexpr size_t kSuffixMaxInput = size_t(16) << 20;
    // Chain steps per position above that size.
    static constexpr size_t kLargeWalkBudget = 256;

    Match findOnChains(size_t d, size_t budget, bool *overBudget) const
    {
        Match m;
        size_t steps = 0;
        const size_t max = n - d;
        const int64_t lo = window >= d ? 0 : int64_t(d - window);
        if (max >= 4) {
            const uint32_t key = load32(data + d);
            const bool keyIsRun = isRunWord(key);
            size_t runD = 0;  // run of data[d] from d, computed on demand
            int64_t i = head4[hash4(key)];
            while (i >= lo) {
                if (++steps > budget) {
                    *overBudget = true;
                    return m;
                }
                const uint32_t ki = load32(data + i);
                if (isRunWord(ki)) {
                    const int64_t s = runStart[size_t(i) & mask];
                    if (ki == key && keyIsRun) {
                        if (!runD)
                            runD = 4 + matchRun(d + 4, data[d]);
                        runCandidates(m, d, size_t(i), size_t(std::max(s, lo)), runD);
                        if (m.len == max)
                            break;
                    }
                    // The run reaches back past the window: nothing older counts.
                    if (s < lo)
                        break;
                    i = prev4[size_t(s) & mask];
                    continue;
                }
                if (ki == key && data[size_t(i) + m.len] == data[d + m.len]) {
                    const size_t len = matchLength(data, size_t(i), d, n);
                    if (len > m.len) {
                        m.len = len;
                        m.dist = d - size_t(i);
                        if (len == max)
                            break;
                    }
                }
                i = prev4[size_t(i) & mask];
            }
            if (m.len >= 4)
                return m;
        }
        // No match of 4 or more bytes in the window: the longest is the
        // nearest occurrence of the longest prefix that occurs at all.
        if (max >= 3) {
            const uint32_t k3 = key3(d);
            for (int64_t i = head3[hash3(k3)]; i >= lo; i = prev3[size_t(i) & mask]) {
                if (++steps > budget) {
                    *overBudget = true;
                    return m;
                }
                if (key3(size_t(i)) == k3) {
                    m.len = 3;
                    m.dist = d - size_t(i);
                    return m;
                }
            }
        }
        if (max >= 2) {
            const int64_t i = last2[key2(d)];
            if (i >= lo && i >= 0) {
                m.len = 2;
                m.dist = d - size_t(i);
                return m;
            }
        }
        const int64_t i = last1[data[d]];
        if (i >= lo && i >= 0) {
            m.len = 1;
            m.dist = d - size_t(i);
        }
        return m;
    }

    static size_t ringMask(size_t n, size_t w)
    {
        const size_t need = std::min(n, w + 1);
        size_t r = 1;
        while (r < need)
            r <<= 1;
        return r - 1;
    }

    // Heads of twice as many buckets as the window holds positions (2^10 to
    // 2^24): chains of unrelated keys stay short on large inputs, and small
    // inputs clear small tables.
    static int tableBits(size_t ringMask)
    {
        int b = 10;
        while (b < 24 && (size_t(1) << b) < 2 * (ringMask + 1))
            ++b;
        return b;
    }
    uint32_t hash4(uint32_t k) const { return (k * 2654435761u) >> (32 - bits); }
    uint32_t hash3(uint32_t k) const { return (k * 2246822519u) >> (32 - bits); }
    uint32_t key3(size_t i) const { return data[i] | (data[i + 1] << 8) | (data[i + 2] << 16); }
    uint32_t key2(size_t i) const { return data[i] | (data[i + 1] << 8); }

    // Bytes equal to c from position p on.
    size_t matchRun(size_t p, uint8_t c) const
    {
        size_t k = p;
        while (k < n && data[k] == c)
            ++k;
        return k - p;
    }

    // Candidates j in [lowJ, i], all inside one run of the byte c = data[d]
    // that ends at e; the run of c from d is runD long.  A candidate with
    // e - j < runD matches e - j bytes, with e - j > runD exactly runD bytes,
    // and the one with e - j == runD matches runD plus whatever follows both
    // runs.  Taken nearest first with the strictly-longer rule.
    void runCandidates(Match &m, size_t d, size_t i0, size_t lowJ0, size_t runD0) const
    {
        const int64_t i = int64_t(i0), lowJ = int64_t(lowJ0), runD = int64_t(runD0);
        if (lowJ > i)
            return;
        const uint8_t c = data[d];
        // i is the nearest chain entry of the run: either its last position
        // with four bytes of c, or d - 1 when the run goes on through d.
        const int64_t e = (i0 + 4 < n && data[i0 + 4] == c) ? int64_t(d) + runD : i + 4;
        auto take = [&](int64_t j, int64_t len) {
            if (size_t(len) > m.len) {
                m.len = size_t(len);
                m.dist = d - size_t(j);
            }
        };
        // Shorter runs ahead (e - j < runD): lengths grow as j moves back,
        // so the farthest of them is the best.
        const int64_t jA = std::max(lowJ, e - runD + 1);
        if (jA <= i)
            take(jA, e - jA);
        // The run of exactly runD bytes: what follows both runs decides.
        const int64_t js = e - runD;
        if (js >= lowJ && js <= i)
            take(js, runD + int64_t(matchLength(data, size_t(e), d + size_t(runD), n)));
        // Longer runs: exactly runD bytes each, the nearest one counts.
        const int64_t jB = std::min(i, e - runD - 1);
        if (jB >= lowJ)
            take(jB, runD);
    }

    const uint8_t *data;
    size_t n, window;
    size_t mask;
    int bits;
    std::vector<int32_t> prev4, prev3, runStart;
    std::vector<int32_t> head4, head3, last2;
    int32_t last1[256];
#ifdef MARLITH_HAVE_DIVSUFSORT
    std::unique_ptr<SuffixIndex> suffixes;
#endif
};

template <typename Matcher>
void lzEncode(AData &out, const uint8_t *data, size_t n, Matcher &mf)
{
    TokenWriter w(out);
    size_t d = 0, p = 0, inserted = 0;
    while (d < n) {
        while (inserted < d)
            mf.insert(inserted++);
        if (const size_t skip = mf.literalRun(d)) {
            d += skip;
            continue;
        }
        const Match m = mf.find(d);
        if (m.len == 0) {
            ++d;
            continue;
        }
        if (m.len == 1) {
            if (p == d && data[d] >= m.dist - 1) {
                w.match(1, m.dist);
                ++d;
                p = d;
            } else {
                ++d;
            }
            continue;
        }
        w.literal(data + p, d - p);
        w.match(m.len, m.dist);
        d += m.len;
        p = d;
    }
    w.literal(data + p, d - p);
    w.finish();
}

}  // namespace

// The window-4 search (acodec_fast.cpp).
void lzCompressFast(AData &out, size_t head, const uint8_t *data, size_t n);

void lzCompress(AData &out, const uint8_t *data, int length, int window)
{
    if (length > 0 && data && data >= out.constData() && data < out.constData() + out.length()) {
        const AData copy(data, length);  // the input lives in out itself
        lzCompress(out, copy.constData(), length, window);
        return;
    }
    out.resize(0);
    if (length <= 0 || !data)
        return;
    const size_t n = size_t(length);
    if (window == 4) {
        lzCompressFast(out, 0, data, n);
        return;
    }
    const int64_t want = int64_t(length) + length / 2 + 64;
    if (want < (int64_t(1) << 31) - 64)
        out.resize(int32_t(want));
    const size_t w = window < 0 ? n : size_t(window);
    if (w <= 16) {
        ScanMatcher mf(data, n, w);
        lzEncode(out, data, n, mf);
    } else {
        ChainMatcher mf(data, n, w);
        lzEncode(out, data, n, mf);
    }
}

// Decodes a token stream into out; false (out emptied) on any error.  The
// output never passes cap bytes and a match never reaches before the first
// byte produced.
namespace {

// Slack kept after the output's last byte: short copies move whole 16-byte
// blocks and may write past the bytes they own.
constexpr int64_t kSlack = 32;

inline void copy16(uint8_t *dst, const uint8_t *src)
{
    uint8_t b[16];
    std::memcpy(b, src, 16);
    std::memcpy(dst, b, 16);
}

// Spreading the first dist bytes of a word over all eight (dist 1..7): the
// mask keeps them, the multiplier repeats them, and the step stores whole
// periods only.
constexpr uint64_t kPeriodMask[8] = {0,
                                     0xFFull,
                                     0xFFFFull,
                                     0xFFFFFFull,
                                     0xFFFFFFFFull,
                                     0xFFFFFFFFFFull,
                                     0xFFFFFFFFFFFFull,
                                     0xFFFFFFFFFFFFFFull};
constexpr uint64_t kPeriodRepeat[8] = {0,
                                       0x0101010101010101ull,
                                       0x0001000100010001ull,
                                       0x0001000001000001ull,
                                       0x0000000100000001ull,
                                       0x0000010000000001ull,
                                       0x0001000000000001ull,
                                       0x0100000000000001ull};
constexpr uint8_t kPeriodStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// A match of a one-byte code (a length of at most 64, a distance of at most
// 128) at op; it writes up to 8 bytes past its end.  A short period right
// after a literal that holds it is taken from the literal in the input
// (litEnd, litLen): loaded from the output, those bytes would wait for the
// stores that have just written them.
inline void shortMatch(uint8_t *op, size_t len, size_t dist, const uint8_t *litEnd, size_t litLen)
{
    const uint8_t *src = op - dist;
    if (__builtin_expect(dist < 8, 1)) {
        uint64_t w;
        const uint8_t *from = dist <= litLen ? litEnd : op;
        std::memcpy(&w, from - dist, 8);
        w = (w & kPeriodMask[dist]) * kPeriodRepeat[dist];
        std::memcpy(op, &w, 8);
        // Every step is at least 5 bytes.
        if (__builtin_expect(len > 5, 0))
            for (size_t k = kPeriodStep[dist]; k < len; k += kPeriodStep[dist])
                std::memcpy(op + k, &w, 8);
    } else if (dist >= 16) {
        copy16(op, src);
        for (size_t k = 16; k < len; k += 16)
            copy16(op + k, src + k);
    } else {
        for (size_t k = 0; k < len; k += 8) {
            uint64_t w;
            std::memcpy(&w, src + k, 8);
            std::memcpy(op + k, &w, 8);
        }
    }
}

// Tokens of one-byte codes while the input holds 80 more bytes and the
// output room for a literal and a match (136 bytes with what they write past
// their ends): no bound is checked per token (every distance fits once 128
// bytes are written).  Stops before the first longer code.
//
// A literal is nearly always followed by a match: the pair is taken in one
// step, and the next pair's position depends on one loaded byte only.
inline void decodeShortTokens(const uint8_t *data, size_t &pos, size_t n, uint8_t *o, int64_t &olen,
                              int64_t room)
{
    if (n < 80 || pos < 8 || olen < 128 || room < 136)
        return;
    const uint8_t *ip = data + pos;
    const uint8_t *const ipEnd = data + (n - 80);
    uint8_t *op = o + olen;
    uint8_t *const opEnd = o + room - 136;
    // Every step takes at least 2 input bytes and makes at most 64 output
    // bytes per input byte, so one bound on the input covers both.
    // The last step may pass either end.
    auto limit = [&]() {
        if (ip >= ipEnd || op > opEnd)
            return ip;
        return ip + std::min<size_t>(size_t(ipEnd - ip), size_t(opEnd - op) / 64);
    };
    const uint8_t *ipLimit = limit();
    for (;;) {
        if (__builtin_expect(ip >= ipLimit, 0)) {
            ipLimit = limit();
            if (ip >= ipLimit)
                break;
        }
        const uint32_t t = ip[0];
        if (__builtin_expect(t & 1, 0)) {
            // A match after a match.
            const uint32_t dv = ip[1];
            if ((t | dv) >= 0x80) {
                // A long run of one byte (a stretch of zeros in a state) is
                // filled here when it fits the room.
                uint32_t v;
                const int k = readVarint(&v, ip, 4);
                if (k < 2 || ip[k] != 0)
                    break;
                const size_t len = size_t(v >> 1) + 1;
                if (len > size_t(opEnd - op))
                    break;
                std::memset(op, op[-1], len);
                ip += k + 1;
                op += len;
                ipLimit = limit();
                continue;
            }
            const size_t len = (t >> 1) + 1;
            shortMatch(op, len, size_t(dv) + 1, ip, 0);
            ip += 2;
            op += len;
            continue;
        }
        // Two blocks whatever the length: the longer literals are rare.
        if (__builtin_expect(t > 2 * 31, 0)) {
            if (t >= 0x80)
                break;
            copy16(op + 32, ip + 33);
            copy16(op + 48, ip + 49);
        }
        const size_t half = t >> 1;
        const size_t litLen = half + 1;
        copy16(op, ip + 1);
        copy16(op + 16, ip + 17);
        const uint8_t *const next = ip + 2 + half;
        const uint32_t t1 = next[0];
        const uint32_t dv = next[1];
        if (__builtin_expect(!(t1 & 1) || (t1 | dv) >= 0x80, 0)) {
            ip = next;
            op += litLen;
            continue;
        }
        const size_t len = (t1 >> 1) + 1;
        shortMatch(op + litLen, len, size_t(dv) + 1, next, litLen);
        ip += half + 4;
        op += litLen + len;
    }
    pos = size_t(ip - data);
    olen = op - o;
}

// The value of a one-byte varint, or of a longer one through the general
// reader; false when the code is damaged.
inline bool nextVarint(uint32_t &v, const uint8_t *data, size_t &pos, size_t n)
{
    if (pos < n && data[pos] < 0x80) {
        v = data[pos++];
        return true;
    }
    const int k = readVarint(&v, data + pos, int(n - pos));
    if (k < 0)
        return false;
    pos += size_t(k);
    return true;
}

} // namespace

bool lzDecodeCapped(AData &out, const uint8_t *data, int length, int64_t reserve, int64_t cap)
{
    if (length > 0 && data && data >= out.constData() && data < out.constData() + out.length()) {
        const AData copy(data, length);  // the input lives in out itself
        return lzDecodeCapped(out, copy.constData(), length, reserve, cap);
    }
    out.resize(0);
    if (length <= 0)
        return true;
    if (!data)
        return false;
    if (cap > kCodecMaxOutput)
        cap = kCodecMaxOutput;
    reserve = std::min(std::max<int64_t>(reserve, 0), cap);
    // The reserve is the size a head promises; a damaged one may promise far
    // more than the stream holds.  Past 64 bytes out per byte in, the tokens
    // are measured first and the block is made at their size (a state packed
    // that well is not regrown and copied several times over); a stream that
    // fails the measure gets the first block that rule allows, and fails.
    const int64_t streamRule = 64 * int64_t(length) + (64 << 10);
    if (reserve > streamRule) {
        const int64_t measured = lzOutputLength(data, length, cap);
        reserve = measured >= 0 ? measured : streamRule;
    }
    // room: bytes the output may fill before the block grows; the block
    // itself is kSlack longer.
    int64_t room = std::max<int64_t>(reserve, 64);
    room = std::min<int64_t>(room, cap);
    out.resize(int32_t(room + kSlack));
    uint8_t *o = out.data();
    int64_t olen = 0;
    size_t pos = 0;
    const size_t n = size_t(length);
    auto fail = [&]() {
        out.resize(0);
        return false;
    };
    auto ensure = [&](int64_t need) {
        if (need <= room)
            return;
        int64_t r = std::max<int64_t>(need, room + room / 2 + 64);
        r = std::min<int64_t>(r, cap);
        out.resize(int32_t(r + kSlack));
        room = r;
        o = out.data();
    };
    while (pos < n) {
        // Matches write up to 16 bytes past their end, within the slack.
        decodeShortTokens(data, pos, n, o, olen, room);
        if (pos >= n)
            break;
        uint32_t t;
        if (!nextVarint(t, data, pos, n))
            return fail();
        const int64_t len = int64_t(t >> 1) + 1;
        if (olen + len > cap)
            return fail();
        if (t & 1) {
            uint32_t dv;
            if (!nextVarint(dv, data, pos, n))
                return fail();
            const int64_t dist = int64_t(dv) + 1;
            if (dist > olen)
                return fail();
            ensure(olen + len);
            uint8_t *dst = o + olen;
            const uint8_t *src = dst - dist;
            if (dist >= 16 && len <= 16) {
                copy16(dst, src);             // within the slack
            } else if (dist == 1 && len > 32) {
                std::memset(dst, *src, size_t(len));
            } else if (dist < 8) {
                // A short period: eight bytes of it, stored at steps of a
                // whole number of periods (the last store reaches into the slack).
                uint64_t w;
                switch (dist) {
                case 1:
                    w = 0x0101010101010101ull * src[0];
                    break;
                case 2: {
                    uint16_t h;
                    std::memcpy(&h, src, 2);
                    w = 0x0001000100010001ull * h;
                    break;
                }
                case 4: {
                    uint32_t h;
                    std::memcpy(&h, src, 4);
                    w = 0x0000000100000001ull * h;
                    break;
                }
                default: {
                    uint8_t pat[8];
                    for (int i = 0; i < 8; ++i)
                        pat[i] = i < dist ? src[i] : pat[i - dist];
                    std::memcpy(&w, pat, 8);
                }
                }
                const int64_t step = 8 - 8 % dist;
                for (int64_t k = 0; k < len; k += step)
                    std::memcpy(dst + k, &w, 8);
            } else if (dist < 16) {
                // Eight bytes at a time never read what the same step writes.
                for (int64_t k = 0; k < len; k += 8) {
                    uint64_t w;
                    std::memcpy(&w, src + k, 8);
                    std::memcpy(dst + k, &w, 8);
                }
            } else if (dist >= len) {
                std::memcpy(dst, src, size_t(len));
            } else {
                // Period dist: each pass copies a whole number of periods
                // that lie completely before the destination.
                int64_t copied = 0;
                while (copied < len) {
                    const int64_t c = std::min(dist + copied, len - copied);
                    std::memcpy(dst + copied, src, size_t(c));
                    copied += c;
                }
            }
            olen += len;
        } else {
            if (uint64_t(len) > n - pos)
                return fail();
            ensure(olen + len);
            if (len <= 16 && n - pos >= 16)
                copy16(o + olen, data + pos);  // within the slack
            else
                std::memcpy(o + olen, data + pos, size_t(len));
            pos += size_t(len);
            olen += len;
        }
    }
    out.resize(int32_t(olen));
    return true;
}

int64_t lzOutputLength(const uint8_t *data, int length, int64_t limit)
{
    if (length < 0 || (length > 0 && !data))
        return -1;
    int64_t out = 0;
    size_t pos = 0;
    const size_t n = size_t(length);
    while (pos < n) {
        uint32_t t;
        if (!nextVarint(t, data, pos, n))
            return -1;
        const int64_t run = int64_t(t >> 1) + 1;
        if (t & 1) {
            uint32_t dv;
            if (!nextVarint(dv, data, pos, n) || int64_t(dv) + 1 > out)
                return -1;
        } else {
            if (uint64_t(run) > n - pos)
                return -1;
            pos += size_t(run);
        }
        out += run;
        if (out > limit)
            return -1;
    }
    return out;
}

void lzDecompress(AData &out, const uint8_t *data, int length, int sizeHint)
{
    const int64_t reserve = sizeHint < 0 ? 2 * int64_t(length) : sizeHint;
    const int64_t cap = sizeHint > 0 ? sizeHint : kCodecMaxOutput;
    lzDecodeCapped(out, data, length, reserve, cap);
}
