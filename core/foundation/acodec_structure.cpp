// Structure stage: records of a fixed stride whose fields change gradually
// are replaced by zigzag-coded residuals of an adaptive-order difference
// predictor, field by field, in place.

#include "acodec.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

inline uint32_t rawMagnitude(uint8_t v)
{
    // 2 for 0, else 2^(bit length): 1 -> 2, 2..3 -> 4, 255 -> 256.
    return v ? 2u << (31 - __builtin_clz(v)) : 2u;
}

// Maps a signed residual to an unsigned code so that small magnitudes of either sign stay small: 0
// -> 0, -1 -> 1, 1 -> 2, -2 -> 3. The r >> 31 term is all ones for negative r.
inline uint32_t zigzag32(int32_t r)
{
    return (uint32_t(r) << 1) ^ uint32_t(r >> 31);
}

// Assembles w bytes into one value, with the first byte most significant when big-endian. For
// bytes 12 34 and w = 2, big-endian gives 0x1234 and little-endian gives 0x3412.
inline uint32_t readField(const uint8_t *p, int w, bool bigEndian)
{
    uint32_t v = 0;
    if (bigEndian) {
        for (int i = 0; i < w; ++i)
            v = (v << 8) | p[i];
    } else {
        for (int i = w - 1; i >= 0; --i)
            v = (v << 8) | p[i];
    }
    return v;
}

// Mirrors readField: byte i of v holds bits 8i..8i+7 and goes at the far end of the field when
// big-endian. Only the low 8w bits of v are written.
inline void writeField(uint8_t *p, int w, bool bigEndian, uint32_t v)
{
    for (int i = 0; i < w; ++i) {
        const uint8_t b = uint8_t(v >> (8 * i));
        if (bigEndian)
            p[w - 1 - i] = b;
        else
            p[i] = b;
    }
}

// Keeps the low 8w bits, sign-extended (w = 4: plain 32-bit wrap).
inline int32_t wrapField(int64_t v, int w)
{
    if (w >= 4)
        return int32_t(uint32_t(uint64_t(v)));
    // For w = 2, v = 0x18000 keeps 0x8000, and the XOR/subtract gives -32768; v = -1 keeps 0xFFFF,
    // which becomes -1.
    const uint32_t bits = 8u * uint32_t(w);
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t sign = 1u << (bits - 1);
    const uint32_t x = uint32_t(uint64_t(v)) & mask;
    return int32_t(x ^ sign) - int32_t(sign);
}

inline int64_t mag(int32_t v)
{
    // Widens before negating so that INT32_MIN does not overflow.
    return v < 0 ? -int64_t(v) : int64_t(v);
}

// One field's predictor state.
struct Predictor
{
    // H[i] holds the previous sample's i-th order difference, and q is the order whose difference
    // is emitted as the residual.
    int32_t H[4] = {0, 0, 0, 0};
    int q = 0;

    // x is the field value (w < 4: unsigned, w = 4: as int32).  Returns the
    // residual and advances the state.
    int32_t step(int32_t x, int w, int kind)
    {
        if (kind == 0) {
            // Walks up the difference orders: each H[i] is swapped for the current i-th
            // difference, and D becomes the next order. After the loop D is the q-th difference.
            int32_t D = x;
            for (int i = 0; i < q; ++i) {
                const int32_t t = H[i];
                H[i] = D;
                D = wrapField(int64_t(D) - t, w);
            }
            // N is the one-higher-order difference, used only to decide whether the next sample
            // should use a higher order.
            const int32_t N = wrapField(int64_t(D) - H[q], w);
            if (q <= 2)
                H[q + 1] = N;
            const int64_t a = mag(D), b = mag(N);
            const int oldq = q;
            // Moves up one order when that order would have been smaller than both neighbours, and
            // down when the lower order (e) was smaller. The new q takes effect on the next
            // sample; this sample's residual is still D at the old order.
            if (q == 0) {
                if (b < a)
                    q = 1;
            } else if (q <= 2) {
                const int64_t e = mag(H[q - 1]);
                if (b < a && b < e)
                    ++q;
                else if (e < a && b >= e)
                    --q;
            } else {
                if (mag(H[2]) < a)
                    q = 2;
            }
            H[oldq] = D;
            return D;
        }
        // For the other kinds, all three difference orders are computed every time, so H[0..2]
        // always hold the previous value and its first and second differences.
        int32_t Dv[4];
        Dv[0] = x;
        for (int i = 1; i <= 3; ++i) {
            const int32_t t = H[i - 1];
            H[i - 1] = Dv[i - 1];
            Dv[i] = wrapField(int64_t(Dv[i - 1]) - t, w);
        }
        // Kind 2 is a fixed third-order predictor and leaves q alone.
        if (kind == 2)
            return Dv[3];
        // The residual uses the order picked on the previous sample. The order with the smallest
        // magnitude on this sample is then picked for the next one, with ties going to the lower
        // order.
        const int32_t r = Dv[q];
        int best = 0;
        int64_t bestMag = mag(Dv[0]);
        for (int i = 1; i <= 3; ++i) {
            if (mag(Dv[i]) < bestMag) {
                bestMag = mag(Dv[i]);
                best = i;
            }
        }
        q = best;
        H[3] = Dv[3];
        return r;
    }

    // The field value that gives residual r at the current state.
    int32_t reconstruct(int32_t r, int w, int kind) const
    {
        // Inverts step at the same state: D_i = D_(i+1) + H[i], so the value is r plus H[0..n-1].
        // With order 1, H[0] = 10 and r = 3, the value is 13.
        const int n = kind == 2 ? 3 : q;
        int64_t x = r;
        for (int i = 0; i < n; ++i)
            x += H[i];
        if (w < 4)
            return int32_t(uint32_t(uint64_t(x)) & ((1u << (8 * w)) - 1));
        return int32_t(uint32_t(uint64_t(x)));
    }
};

void runFields(uint8_t *data, int length, const codecStructure &s, int kind, bool inverse)
{
    if (!data || length <= 0 || s.stride <= 0)
        return;
    // Bit 0 of mode selects big-endian fields. o is the byte offset of the current field within a
    // record.
    const bool be = (s.mode & 1) != 0;
    const int64_t stride = s.stride;
    int64_t o = 0;
    for (int f = 0; f < s.widths.length(); ++f) {
        const int w = s.widths.at(f);
        // A width of 0 marks a byte column that is left untouched but still takes one byte of the
        // record.
        if (w <= 0) {
            ++o;
            continue;
        }
        if (w > 4)
            return;
        // Each field gets a fresh predictor whose state runs down that column from record to
        // record. The condition r + w <= length leaves a field cut off at the end of the data as
        // it is.
        Predictor pr;
        const uint32_t mask = w >= 4 ? 0xFFFFFFFFu : (1u << (8 * w)) - 1;
        for (int64_t r = o; r + w <= length; r += stride) {
            uint8_t *p = data + r;
            const uint32_t raw = readField(p, w, be);
            if (!inverse) {
                const int32_t res = pr.step(int32_t(raw), w, kind);
                writeField(p, w, be, zigzag32(wrapField(res, w)) & mask);
            } else {
                // Undoes zigzag32. Calling step with the reconstructed value afterwards keeps the
                // predictor state identical to the forward pass; without it every later value
                // would decode wrongly.
                const int32_t rr = int32_t((raw >> 1) ^ (0u - (raw & 1)));
                const int32_t x = pr.reconstruct(rr, w, kind);
                pr.step(x, w, kind);
                writeField(p, w, be, uint32_t(x) & mask);
            }
        }
        o += w;
    }
}

}  // namespace

codecStructure structureSearch(const uint8_t *data, int n, int orderMode, int k)
{
    codecStructure result;
    // Needs k >= 2 and n >= 3k, so that every lag below k can be measured over the positions
    // k..n-k-1.
    if (!data || k < 2 || n < 3 * k)
        return result;

    // Stride: the lag with the smallest mean absolute byte difference.
    std::vector<int64_t> P(size_t(k), 0);
    for (int d = 0; d < k; ++d)
        for (int p = k; p < n - k; ++p)
            P[size_t(d)] += std::abs(int(data[p]) - int(data[p + d]));
    const int64_t c = n - 2 * k;
    int stride = 1;
    // Lag 0 is skipped because it always scores 0. With integer means, equal scores keep the
    // smallest lag.
    int64_t best = P[1] / c;
    for (int d = 2; d < k; ++d) {
        if (P[size_t(d)] / c < best) {
            best = P[size_t(d)] / c;
            stride = d;
        }
    }

    // Column statistics over the records.
    std::vector<double> raw(size_t(stride), 0.0);
    ATArray<codecScore> diff;
    diff.resize(stride);
    for (int p = stride; p < n - k; p += stride) {
        for (int j = 0; j < stride; ++j) {
            raw[size_t(j)] += rawMagnitude(data[p + j]);
            // The byte difference from the same column one record back is taken mod 256 and scored
            // as its zigzag code: 1 scores 2, 255 (that is, -1) scores 1, and 128 scores 255.
            const uint32_t e = uint32_t(data[p + j] - data[p + j - stride]) & 0xFF;
            diff[j].score += e < 128 ? 2 * e : 511 - 2 * e;
            diff[j].count = 1;
        }
    }

    // Candidate multi-byte fields per byte order (0 little, 1 big).
    ATArray<codecScore> cand[2];
    for (auto &cnd : cand)
        cnd.resize(4 * stride);
    // Scores a w-byte field at column j by the zigzag codes of its first-order difference across
    // records.
    auto fieldScore = [&](int j, int w, bool bigEndian) {
        double score = 0;
        for (int p = stride; p < n - k; p += stride) {
            const uint32_t cur = readField(data + p + j, w, bigEndian);
            const uint32_t prev = readField(data + p + j - stride, w, bigEndian);
            score += zigzag32(wrapField(int64_t(cur) - int64_t(prev), w));
        }
        return score;
    };
    for (int j = 0; j + 1 < stride; ++j) {
        if (orderMode <= 0) {
            for (int w = 2; w <= 4; ++w) {
                // A big-endian field keeps growing only while the byte scores do not fall toward
                // its low-order end, because low bytes of a gradually changing value vary most. A
                // little-endian field needs the reverse.
                if (j + w > stride || diff.at(j + w - 1).score < diff.at(j + w - 2).score)
                    break;
                // Index 4j + w - 2 holds the width-w candidate starting at column j. A count of w
                // marks it as measured.
                codecScore &cs = cand[1][4 * j + w - 2];
                cs.count = w;
                cs.score = fieldScore(j, w, true);
            }
        }
        if (orderMode >= 0) {
            for (int w = 2; w <= 4; ++w) {
                if (j + w > stride || diff.at(j + w - 2).score < diff.at(j + w - 1).score)
                    break;
                codecScore &cs = cand[0][4 * j + w - 2];
                cs.count = w;
                cs.score = fieldScore(j, w, false);
            }
        }
    }

    // A plan per byte order: the cheapest field width at each column.
    ATArray<int> plan[2];
    double total[2] = {0, 0};
    for (int o = 0; o < 2; ++o) {
        int j = 0;
        while (j < stride) {
            // cost is the bit estimate for coding bytes j..j+w-1 separately, each byte at its
            // cheaper raw or difference score. Once a candidate wins, cost becomes that
            // candidate's estimate, so each wider candidate competes against the best narrower
            // choice plus one separate byte.
            double cost = std::log2(std::min(diff.at(j).score, raw[size_t(j)]) + 1);
            int width = 1;
            for (int w = 2; w <= 4; ++w) {
                if (j + w > stride || cand[o].at(4 * j + w - 2).count == 0)
                    break;
                cost += std::log2(std::min(diff.at(j + w - 1).score, raw[size_t(j + w - 1)]) + 1);
                const double cc = std::log2(cand[o].at(4 * j + w - 2).score + 1);
                if (cc < cost) {
                    cost = cc;
                    width = w;
                }
            }
            int entry;
            double contrib;
            // A lone byte stays raw (entry 0, counted as 0) unless its difference score beats its
            // raw score, in which case it becomes a one-byte field (entry 1).
            if (width == 1) {
                if (raw[size_t(j)] <= diff.at(j).score) {
                    entry = 0;
                    contrib = 0;
                } else {
                    entry = 1;
                    contrib = std::log2(diff.at(j).score + 1);
                }
            } else {
                entry = width;
                contrib = std::log2(cand[o].at(4 * j + width - 2).score + 1);
            }
            plan[o].append(entry);
            total[o] += contrib;
            j += width;
        }
    }

    // Ties go to little-endian. A plan with only raw columns means no structure was found.
    const int chosen = total[0] <= total[1] ? 0 : 1;
    bool any = false;
    for (int i = 0; i < plan[chosen].length(); ++i)
        any = any || plan[chosen].at(i) != 0;
    if (!any)
        return result;
    result.stride = stride;
    result.mode = uint8_t(chosen);
    result.widths = plan[chosen];
    return result;
}

void strideTransform(uint8_t *data, int length, const codecStructure &s, int kind)
{
    runFields(data, length, s, kind, false);
}

void strideInverse(uint8_t *data, int length, const codecStructure &s, int kind)
{
    runFields(data, length, s, kind, true);
}

// The header is one byte each for stride, mode and entry count, then one byte per width.
AData structureHeader(const codecStructure &s)
{
    AData h;
    h.append(uint8_t(s.stride));
    h.append(s.mode);
    h.append(uint8_t(s.widths.length()));
    for (int i = 0; i < s.widths.length(); ++i)
        h.append(uint8_t(s.widths.at(i)));
    return h;
}

void structureInverse(AData &block, int mode)
{
    const int len = block.length();
    if (mode != 1 || len < 4) {
        block = AData();
        return;
    }
    const uint8_t *b = block.constData();
    // Bit 0 of modeByte is the byte order, and the bits above give the predictor kind (0..2 for
    // values up to 5). The check n + 3 >= len requires at least one payload byte after the header.
    const int stride = b[0], modeByte = b[1], n = b[2];
    if (n + 3 >= len || modeByte > 5) {
        block = AData();
        return;
    }
    codecStructure s;
    s.stride = stride;
    s.mode = uint8_t(modeByte & 1);
    int covered = 0;
    for (int i = 0; i < n; ++i) {
        const int w = b[3 + i];
        // Fields wider than 32 bits are never written.
        if (w > 4) {
            block = AData();
            return;
        }
        // A zero width still covers one byte, so the widths must add up to exactly one record of
        // stride bytes.
        covered += w ? w : 1;
        s.widths.append(w);
    }
    if (covered != stride) {
        block = AData();
        return;
    }
    // The payload is decoded in place, then the header is dropped. Every failure path empties the
    // block instead.
    strideInverse(block.data() + n + 3, len - n - 3, s, modeByte >> 1);
    block.remove(0, n + 3);
}
