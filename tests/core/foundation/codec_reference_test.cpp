// Plain, unoptimised codings of the arithmetic stage and the structure stage,
// written straight from the format's rules; the library must produce exactly
// their bytes and choices.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "acodec.h"
#include "codec_bytes.h"

namespace {

// ------------------------------------------------------------ arithmetic

struct BitWriter
{
    // One entry per bit, each 0 or 1, kept in the order written.
    std::vector<uint8_t> bits;
    // Appends the low n bits of v, least significant bit first, so a multi-bit field reads back
    // from its lowest bit.
    void put(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bits.push_back(uint8_t((v >> i) & 1));
    }
    std::vector<uint8_t> bytes() const
    {
        // Packs bit i into byte i / 8 at bit position i % 8 and rounds up to whole bytes, so 9
        // bits give 2 bytes and the unused high bits of the last byte stay zero.
        std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits.size(); ++i)
            out[i / 8] |= uint8_t(bits[i] << (i % 8));
        return out;
    }
};

// Writes v as n groups of c bits, each group preceded by a flag bit that is 1 when another group
// follows. The groups carry v minus T(n), low group first. With c = 3, v = 5 is one group (flag 0,
// bits 101), and v = 10 passes T(2) = 8, so it becomes rest 2 in two groups: flag 1 with 010, then
// flag 0 with 000.
void universal(BitWriter &w, uint32_t v, int c)
{
    // n groups when T(n) <= v < T(n+1), T(n) = 2^c + ... + 2^((n-1)c).
    uint64_t t = 0;
    int n = 1;
    // T(n+1) = T(n) + 2^(c*n). The 64-bit sum keeps the comparison exact even for the largest
    // 32-bit v with c = 7.
    while (v >= t + (uint64_t(1) << (c * n))) {
        t += uint64_t(1) << (c * n);
        ++n;
    }
    uint64_t rest = v - t;
    for (int i = 0; i < n; ++i) {
        w.put(i + 1 < n ? 1 : 0, 1);
        // Takes the low c bits of what is left and then drops them, so the groups come out low to
        // high.
        w.put(uint32_t(rest & ((1u << c) - 1)), c);
        rest >>= c;
    }
}

// Adaptive order-0 arithmetic coder over 16-bit low and high bounds. The header holds a 0 in 3-bit
// groups and, for non-empty input, the count minus one in 7-bit groups. Each symbol narrows the
// interval by its cumulative frequency, shifts out settled bits, and only then has its frequency
// raised. For empty input, only the first header field and the flush bits are written.
std::vector<uint8_t> referenceArith(const std::vector<uint8_t> &data)
{
    BitWriter w;
    universal(w, 0, 3);
    if (!data.empty())
        universal(w, uint32_t(data.size() - 1), 7);
    // Every byte value starts at frequency 1, so the total cum[256] starts at 256 and no symbol
    // ever has an empty interval.
    uint32_t cum[257];
    for (int i = 0; i <= 256; ++i)
        cum[i] = uint32_t(i);
    uint32_t low = 0, high = 0xFFFF;
    int pending = 0;
    for (uint8_t s : data) {
        // range is at most 65536 and the total stays below 0x3FFF, so range * cum[...] stays under
        // 2^30 and cannot overflow 32 bits.
        const uint32_t range = high - low + 1;
        const uint32_t oldLow = low;
        high = (oldLow + range * cum[s + 1] / cum[256] - 1) & 0xFFFF;
        low = (oldLow + range * cum[s] / cum[256]) & 0xFFFF;
        for (;;) {
            // When both top bits agree, that bit is settled. It is written, followed by one
            // opposite bit for each deferred straddle.
            if (((low >> 15) & 1) == ((high >> 15) & 1)) {
                const uint32_t b = (high >> 15) & 1;
                w.put(b, 1);
                for (; pending; --pending)
                    w.put(b ^ 1, 1);
            } else if (((low >> 14) & 1) == 1 && ((high >> 14) & 1) == 0) {
                ++pending;
                low &= 0x3FFF;
                high |= 0x4000;
            } else {
                break;
            }
            // Shifts in 0 at the bottom of low and 1 at the bottom of high, keeping high's implied
            // trailing ones.
            low = (low << 1) & 0xFFFF;
            high = ((high << 1) | 1) & 0xFFFF;
        }
        // Raising every cumulative count above s adds one to the frequency of s only.
        for (int k = s + 1; k <= 256; ++k)
            ++cum[k];
        // Halves all cumulative counts once the total reaches 0x3FFF, but keeps each at least one
        // above the one before, so every symbol keeps a frequency of at least 1.
        if (cum[256] >= 0x3FFF)
            for (int k = 1; k <= 256; ++k)
                cum[k] = std::max(cum[k] >> 1, cum[k - 1] + 1);
    }
    // Termination writes bit 14 of low and then pending + 1 opposite bits, which is enough to pick
    // a value inside the final interval.
    const uint32_t b = (low >> 14) & 1;
    w.put(b, 1);
    for (int i = 0; i < pending + 1; ++i)
        w.put(b ^ 1, 1);
    return w.bytes();
}

// Builds the inputs from sample files of at most 70000 bytes, 40 seeded skewed streams, and two
// 40000-byte constant runs.
std::vector<std::vector<uint8_t>> arithInputs()
{
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto &s : codecSamples())
        if (s.bytes.size() <= 70000)
            inputs.push_back(s.bytes);
    std::mt19937 rng(1234);
    for (int k = 0; k < 40; ++k) {
        // Skewed streams of every length class (1-, 2- and 3-group counts),
        // some long enough for several rescales.
        const size_t len = k < 10 ? size_t(k + 1) : (k < 30 ? 100 + rng() % 400 : 17000 + rng() % 30000);
        const int spread = 1 + int(rng() % 64);
        std::vector<uint8_t> v(len);
        for (auto &b : v)
            b = rng() % 8 == 0 ? uint8_t(rng()) : uint8_t(0x80 + int(rng() % spread));
        inputs.push_back(v);
    }
    inputs.push_back(std::vector<uint8_t>(40000, 0x00));
    inputs.push_back(std::vector<uint8_t>(40000, 0xFF));
    return inputs;
}

// ------------------------------------------------------------ structure

int32_t wrapW(int64_t v, int w)
{
    // Width 4 just reinterprets the low 32 bits. Narrower widths reduce v modulo 2^(8w) into the
    // signed range, so with w = 2, 40000 becomes -25536.
    if (w == 4)
        return int32_t(uint32_t(uint64_t(v)));
    const int64_t m = int64_t(1) << (8 * w);
    // Adding m before the second % keeps the result non-negative for negative v.
    int64_t x = ((v % m) + m) % m;
    if (x >= m / 2)
        x -= m;
    return int32_t(x);
}

// Reads w bytes as an unsigned value. For the bytes 12 34 with w = 2, little-endian gives 0x3412
// and be gives 0x1234.
uint32_t fieldAt(const uint8_t *p, int w, bool be)
{
    uint32_t v = 0;
    for (int i = 0; i < w; ++i)
        v |= uint32_t(p[be ? w - 1 - i : i]) << (8 * i);
    return v;
}

uint32_t zig(int32_t r)
{
    // Maps 0, -1, 1, -2 to 0, 1, 2, 3. The 64-bit product keeps INT32_MIN from overflowing and
    // maps it to 0xFFFFFFFF.
    return r >= 0 ? uint32_t(2 * int64_t(r)) : uint32_t(-2 * int64_t(r) - 1);
}

// Picks the record stride as the lag in 1..k-1 with the lowest mean absolute byte difference. It
// then scores each column as raw bytes or byte deltas, and scores multi-byte fields starting at
// each column in each byte order allowed by orderMode: positive excludes big-endian, negative
// excludes little-endian. A greedy plan per order chooses, column by column, between single bytes
// and the cheapest field. The cheaper order wins. A stride of 0 in the result means no structure.
codecStructure referenceSearch(const uint8_t *data, int n, int orderMode, int k)
{
    codecStructure res;
    // Fewer than 3k bytes gives no structure. With k = 4, the minimum is 12 bytes.
    if (n < 3 * k)
        return res;
    std::vector<int64_t> P(size_t(k), 0);
    // The sums skip k bytes at each end, so p + d stays in range for every lag. Lag 0 is never
    // chosen.
    for (int d = 0; d < k; ++d)
        for (int p = k; p <= n - k - 1; ++p)
            P[size_t(d)] += std::abs(int(data[p]) - int(data[p + d]));
    const int64_t c = n - 2 * k;
    int stride = 1;
    // Uses integer means over c terms. The strict < keeps the smaller lag on ties.
    int64_t best = P[1] / c;
    for (int d = 2; d < k; ++d)
        if (P[size_t(d)] / c < best) {
            best = P[size_t(d)] / c;
            stride = d;
        }
    std::vector<double> raw(size_t(stride), 0), diff(size_t(stride), 0);
    // The first record is skipped because it has no predecessor, and records from n - k on are
    // left out.
    for (int p = stride; p < n - k; p += stride)
        for (int j = 0; j < stride; ++j) {
            const uint8_t v = data[p + j];
            int bl = 0;
            while (bl < 8 && (v >> bl))
                ++bl;
            // A zero byte costs 2. Any other byte costs 2 raised to its bit length, so 5 (3 bits)
            // costs 8.
            raw[size_t(j)] += v == 0 ? 2 : double(1 << bl);
            const int e = (int(data[p + j]) - int(data[p + j - stride])) & 0xFF;
            // The byte delta is taken modulo 256 and folded like zig: +1 costs 2, -1 (255) costs
            // 1, and 128 costs 255.
            diff[size_t(j)] += e < 128 ? 2 * e : 511 - 2 * e;
        }
    // cand[order][j][w]: count and score.
    struct Cand { int count = 0; double score = 0; };
    std::vector<Cand> cand[2];
    // Four slots per column, indexed 4 * j + w - 2 for widths 2..4. A count of 0 marks a field
    // that was not scored.
    cand[0].resize(size_t(4 * stride));
    cand[1].resize(size_t(4 * stride));
    // The last column is never scored as a field start.
    for (int j = 0; j + 1 < stride; ++j)
        for (int o = 0; o < 2; ++o) {
            const bool be = o == 1;
            if ((be && orderMode > 0) || (!be && orderMode < 0))
                continue;
            for (int w = 2; w <= 4; ++w) {
                if (j + w > stride)
                    break;
                const double hi = diff[size_t(j + w - 1)], lo = diff[size_t(j + w - 2)];
                // A field only widens while its more significant byte column has a diff score no
                // higher than the byte column below it. In little-endian that byte is the new last
                // one; in big-endian it is the byte before it.
                if (be ? hi < lo : lo < hi)
                    break;
                Cand &cd = cand[o][size_t(4 * j + w - 2)];
                cd.count = w;
                for (int p = stride; p < n - k; p += stride) {
                    const int64_t cur = fieldAt(data + p + j, w, be);
                    const int64_t prev = fieldAt(data + p + j - stride, w, be);
                    // Each record's field is predicted from the previous record's field. The score
                    // is the sum of the zigzagged signed wrapped deltas.
                    cd.score += zig(wrapW(cur - prev, w));
                }
            }
        }
    // Plan entries: 0 keeps a byte, 1 is a one-byte field, 2 to 4 are wider fields. Both 0 and 1
    // take one column each.
    std::vector<int> plan[2];
    double total[2] = {0, 0};
    for (int o = 0; o < 2; ++o) {
        for (int j = 0; j < stride;) {
            // Estimates the single-byte cost as the log2 of the cheaper of the raw and delta
            // scores. It grows with each column a wider field would swallow.
            double cost = std::log2(std::min(diff[size_t(j)], raw[size_t(j)]) + 1);
            int width = 1;
            for (int w = 2; w <= 4; ++w) {
                // Stops at the first width with no scored candidate, so an order excluded by
                // orderMode plans single bytes only.
                if (j + w > stride || cand[o][size_t(4 * j + w - 2)].count == 0)
                    break;
                cost += std::log2(std::min(diff[size_t(j + w - 1)], raw[size_t(j + w - 1)]) + 1);
                const double cc = std::log2(cand[o][size_t(4 * j + w - 2)].score + 1);
                if (cc < cost) {
                    cost = cc;
                    width = w;
                }
            }
            if (width == 1) {
                const bool keep = raw[size_t(j)] <= diff[size_t(j)];
                plan[o].push_back(keep ? 0 : 1);
                // A kept byte adds nothing to the order's total; a delta byte adds the log2 of its
                // diff score.
                total[o] += keep ? 0 : std::log2(diff[size_t(j)] + 1);
            } else {
                plan[o].push_back(width);
                total[o] += std::log2(cand[o][size_t(4 * j + width - 2)].score + 1);
            }
            j += width;
        }
    }
    // Ties choose little-endian, mode 0.
    const int o = total[0] <= total[1] ? 0 : 1;
    bool any = false;
    for (int w : plan[o])
        any = any || w != 0;
    // A plan that keeps every byte yields no structure.
    if (!any)
        return res;
    res.stride = stride;
    res.mode = uint8_t(o);
    for (int w : plan[o])
        res.widths.append(w);
    return res;
}

// The adaptive-order transform of one buffer.
void referenceTransform(std::vector<uint8_t> &data, const codecStructure &s)
{
    // Only bit 0 of mode selects the byte order here.
    const bool be = s.mode & 1;
    int o = 0;
    for (int f = 0; f < s.widths.length(); ++f) {
        const int w = s.widths.at(f);
        // A width of 0 leaves one byte column as it is.
        if (w == 0) {
            ++o;
            continue;
        }
        // H holds the previous record's differences of orders 0 to 3. q is the order used for the
        // current record, starting at 0 for each field.
        int64_t H[4] = {0, 0, 0, 0};
        int q = 0;
        // Walks the field in every record while the whole field fits, so a trailing partial record
        // is left untouched.
        for (size_t r = size_t(o); r + size_t(w) <= data.size(); r += size_t(s.stride)) {
            const uint32_t x = fieldAt(data.data() + r, w, be);
            // Only a width-4 value is sign-extended. Narrower values stay unsigned, and wrapW
            // brings every difference back into the field's signed range.
            int64_t D = w == 4 ? int64_t(int32_t(x)) : int64_t(x);
            // Builds the q-th order difference of the current value. On the way, each lower-order
            // history slot is replaced by the current record's difference of that order.
            for (int i = 0; i < q; ++i) {
                const int64_t t = H[i];
                H[i] = D;
                D = wrapW(D - t, w);
            }
            // N is the next higher order difference. It is stored only while a slot above q
            // exists.
            const int64_t N = wrapW(D - H[q], w);
            if (q <= 2)
                H[q + 1] = N;
            const int64_t a = std::llabs(D), b = std::llabs(N);
            const int oldq = q;
            // The order for the next record moves by at most one, except that order 3 drops to 2.
            // It rises when N is smaller than both D and the lower-order difference. It falls when
            // the lower-order difference is smaller than D and no larger than N.
            if (q == 0) {
                if (b < a)
                    q = 1;
            } else if (q <= 2) {
                const int64_t e = std::llabs(H[q - 1]);
                if (b < a && b < e)
                    ++q;
                else if (e < a && b >= e)
                    --q;
            } else if (std::llabs(H[2]) < a) {
                q = 2;
            }
            // Stored at the order just used, so the next record's difference at that order is
            // taken against it.
            H[oldq] = D;
            // The residual written is at the order before the update, put back in the field's own
            // byte order.
            const uint32_t z = zig(wrapW(D, w));
            for (int i = 0; i < w; ++i)
                data[r + size_t(be ? w - 1 - i : i)] = uint8_t(z >> (8 * i));
        }
        o += w;
    }
}

// Builds 120 seeded buffers of 40 to 439 records with strides of 1 to 3 bytes. Kind 0 is one
// quadratic field with noise, kind 1 is per-byte ramps with steps from -4 to 4, kind 2 is a
// counter byte beside small noise, and kind 3 is mostly narrow bytes with one in three random.
std::vector<std::vector<uint8_t>> recordInputs()
{
    std::vector<std::vector<uint8_t>> inputs;
    std::mt19937 rng(77);
    for (int k = 0; k < 120; ++k) {
        const int stride = 1 + int(rng() % 3);
        const size_t records = 40 + rng() % 400;
        const bool be = rng() % 2;
        std::vector<int64_t> value(size_t(stride), 0), step(size_t(stride), 0);
        for (int j = 0; j < stride; ++j) {
            value[size_t(j)] = int64_t(rng());
            step[size_t(j)] = int64_t(rng() % 2000) - 1000;
        }
        const int kind = int(rng() % 4);
        std::vector<uint8_t> v;
        for (size_t r = 0; r < records; ++r) {
            if (kind == 0) {
                // One field covering the record, in either byte order.
                const uint32_t x = uint32_t(value[0] + step[0] * int64_t(r) +
                                            int64_t(r * r) * (step[0] % 7) + int64_t(rng() % 3));
                for (int i = 0; i < stride; ++i)
                    v.push_back(uint8_t(x >> (8 * (be ? stride - 1 - i : i))));
            } else if (kind == 1) {
                for (int j = 0; j < stride; ++j)
                    v.push_back(uint8_t(value[size_t(j)] + step[size_t(j)] % 5 * int64_t(r)));
            } else if (kind == 2) {
                for (int j = 0; j < stride; ++j)
                    v.push_back(j == 0 ? uint8_t(r) : uint8_t(rng() % 4));
            } else {
                for (int j = 0; j < stride; ++j)
                    v.push_back(rng() % 3 ? uint8_t(0x40 + rng() % 8) : uint8_t(rng()));
            }
        }
        // A trailing partial record now and then.
        for (size_t t = rng() % 3; t > 0; --t)
            v.push_back(uint8_t(rng()));
        inputs.push_back(v);
    }
    return inputs;
}

}  // namespace

TEST(ArithmeticStage, EqualsStraightCoder)
{
    for (const auto &in : arithInputs()) {
        const AData got = arithmeticEncode(in.data(), int(in.size()));
        // The library's bytes must match the reference coder exactly, not just decode correctly.
        ASSERT_EQ(hexOf(got), hexOf(referenceArith(in))) << "size " << in.size();
        // The header of an empty stage has no count, so it is not read back.
        if (!in.empty()) {
            EXPECT_EQ(toVector(arithmeticDecode(got.constData(), got.length(), 1)), in);
        }
    }
}

TEST(StructureStage, SearchAndTransformEqualStraightRules)
{
    int structured = 0, bigEndian = 0, wide = 0;
    for (const auto &in : recordInputs()) {
        // Searches with both orders allowed, then little-endian only, then big-endian only.
        for (int orderMode : {0, 1, -1}) {
            const int n = int(in.size());
            const codecStructure want = referenceSearch(in.data(), n, orderMode, 4);
            const codecStructure got = structureSearch(in.data(), n, orderMode, 4);
            ASSERT_EQ(got.stride, want.stride) << "size " << n << " order " << orderMode;
            // When the reference finds no structure, only the zero stride is compared.
            if (want.stride == 0)
                continue;
            ++structured;
            ASSERT_EQ(got.mode, want.mode);
            ASSERT_EQ(got.widths.length(), want.widths.length());
            for (int i = 0; i < want.widths.length(); ++i) {
                ASSERT_EQ(got.widths.at(i), want.widths.at(i));
                // Counts multi-byte fields, so the check at the end proves the field path was
                // exercised.
                wide += want.widths.at(i) > 1;
            }
            bigEndian += want.mode & 1;
            std::vector<uint8_t> ref = in;
            referenceTransform(ref, want);
            std::vector<uint8_t> mine = in;
            // The library's transform must match the reference byte for byte, and its inverse must
            // restore the input.
            strideTransform(mine.data(), n, got, 0);
            ASSERT_EQ(hexOf(mine), hexOf(ref));
            strideInverse(mine.data(), n, got, 0);
            ASSERT_EQ(mine, in);
        }
    }
    // Minimum counts make sure the seeded inputs still reach structured, big-endian and multi-byte
    // cases.
    EXPECT_GT(structured, 100);
    EXPECT_GT(bigEndian, 5);
    EXPECT_GT(wide, 20);
}
