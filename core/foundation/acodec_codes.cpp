// Variable-length integer codes on the LSB-first bit stream: the general
// universal code (prefixed runs of bijective groups) and the Elias codes.

#include "acodec.h"

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

int bitLength64(uint64_t x)
{
    return x ? 64 - __builtin_clzll(x) : 0;
}

struct UniversalParams
{
    int prefix;  // b: bits of each prefix
    int group;   // c: bits of every group but the first
    int first;   // bits of the first group (c - positive shift)
    int direct;  // k: width of the direct field of a negative shift, or 0
};

UniversalParams clampParams(int prefixBits, int groupBits, int shift)
{
    UniversalParams p;
    p.prefix = prefixBits < 1 ? 1 : (prefixBits > 32 ? 32 : prefixBits);
    p.group = groupBits < 1 ? 1 : (groupBits > 32 ? 32 : groupBits);
    if (shift < -32)
        shift = -32;
    if (shift > p.group - 1)
        shift = p.group - 1;
    p.first = shift > 0 ? p.group - shift : p.group;
    p.direct = shift < 0 ? -shift : 0;
    return p;
}

// Splits v by the bijective rule: a group of w bits holds v mod 2^w, and
// when v does not fit, the rest continues as v / 2^w - 1.  Returns the count
// (at most 33 for a value below 2^32 and 1-bit groups).
int splitGroups(uint64_t v, int first, int group, uint32_t *out)
{
    int n = 0;
    int w = first;
    while ((v >> w) != 0) {
        out[n++] = uint32_t(v & ((uint64_t(1) << w) - 1));
        v = (v >> w) - 1;
        w = group;
    }
    out[n++] = uint32_t(v);
    return n;
}

void writeGroups(ABitStream &s, uint64_t v, const UniversalParams &p)
{
    uint32_t groups[64];
    const int n = splitGroups(v, p.first, p.group, groups);
    const uint64_t runMax = (uint64_t(1) << p.prefix) - 1;
    int i = 0;
    for (;;) {
        const uint64_t left = uint64_t(n - i);
        const bool more = left > runMax;
        const uint64_t run = more ? runMax : left;
        s.append(uint32_t(more ? runMax : left - 1), p.prefix);
        for (uint64_t j = 0; j < run; ++j, ++i)
            s.append(groups[i], i == 0 ? p.first : p.group);
        if (!more)
            break;
    }
}

int groupsLength(uint64_t v, const UniversalParams &p)
{
    uint32_t groups[64];
    const int n = splitGroups(v, p.first, p.group, groups);
    const uint64_t runMax = (uint64_t(1) << p.prefix) - 1;
    const int prefixes = int(uint64_t(n - 1) / runMax) + 1;
    return prefixes * p.prefix + p.first + (n - 1) * p.group;
}

// Reads prefixed runs of groups.  Group i stands for (g + 1) 2^pos (g alone
// for the first group), so the value passes 32 bits as soon as a group starts
// at bit 32: at most 33 groups are read whatever the stream holds.
bool readGroups(ABitStream &s, const UniversalParams &p, uint64_t *value)
{
    const uint64_t runMax = (uint64_t(1) << p.prefix) - 1;
    uint64_t acc = 0;
    int pos = 0;
    bool firstGroup = true;
    for (;;) {
        const uint64_t prefix = s.read(p.prefix);
        const bool more = prefix == runMax;
        const uint64_t run = more ? runMax : prefix + 1;
        for (uint64_t j = 0; j < run; ++j) {
            const int w = firstGroup ? p.first : p.group;
            if (!firstGroup) {
                if (pos >= 32)
                    return false;
                acc += uint64_t(1) << pos;
            }
            acc += uint64_t(s.read(w)) << pos;
            if (acc > kMax32)
                return false;
            pos += w;
            firstGroup = false;
        }
        if (!more)
            break;
    }
    *value = acc;
    return true;
}

} // namespace

// ------------------------------------------------------------ universal code

void writeUniversal(ABitStream &s, uint32_t value, int prefixBits, int groupBits, int shift)
{
    const UniversalParams p = clampParams(prefixBits, groupBits, shift);
    uint64_t v = value;
    if (p.direct) {
        const uint64_t escape = (uint64_t(1) << p.direct) - 1;
        if (v < escape) {
            s.append(uint32_t(v), p.direct);
            return;
        }
        s.append(uint32_t(escape), p.direct);
        v -= escape;
    }
    writeGroups(s, v, p);
}

bool readUniversal(ABitStream &s, int prefixBits, int groupBits, int shift, uint32_t *value)
{
    const UniversalParams p = clampParams(prefixBits, groupBits, shift);
    *value = 0;
    uint64_t base = 0;
    if (p.direct) {
        const uint64_t escape = (uint64_t(1) << p.direct) - 1;
        const uint64_t d = s.read(p.direct);
        if (d < escape) {
            *value = uint32_t(d);
            return true;
        }
        base = escape;
    }
    uint64_t rest = 0;
    if (!readGroups(s, p, &rest) || base + rest > kMax32)
        return false;
    *value = uint32_t(base + rest);
    return true;
}

int universalLength(uint32_t value, int prefixBits, int groupBits, int shift)
{
    const UniversalParams p = clampParams(prefixBits, groupBits, shift);
    uint64_t v = value;
    int bits = 0;
    if (p.direct) {
        const uint64_t escape = (uint64_t(1) << p.direct) - 1;
        if (v < escape)
            return p.direct;
        bits = p.direct;
        v -= escape;
    }
    return bits + groupsLength(v, p);
}

// ------------------------------------------------------------ Elias codes

int gammaLength(uint32_t value)
{
    return 2 * bitLength64(uint64_t(value) + 1) - 1;
}

int deltaLength(uint32_t value)
{
    const int L = bitLength64(uint64_t(value) + 1);
    return L + 2 * (bitLength64(uint64_t(L)) - 1);
}

int omegaLength(uint32_t value)
{
    int bits = 1;
    for (uint64_t n = uint64_t(value) + 1; n > 1;) {
        const int L = bitLength64(n);
        bits += L;
        n = uint64_t(L - 1);
    }
    return bits;
}

void writeOmega(uint32_t value, ABitStream &s)
{
    // Groups are found from the value downward (n, then its length - 1, ...)
    // and stand in the code in the opposite order, each most significant bit
    // first, followed by the closing 0.
    uint64_t group[8];
    int len[8];
    int count = 0;
    for (uint64_t n = uint64_t(value) + 1; n > 1;) {
        const int L = bitLength64(n);
        group[count] = n;
        len[count++] = L;
        n = uint64_t(L - 1);
    }
    while (count > 0) {
        --count;
        for (int b = len[count] - 1; b >= 0; --b)
            s.appendBit(uint32_t(group[count] >> b) & 1);
    }
    s.appendBit(0);
}

bool readOmega(ABitStream &s, uint32_t *value)
{
    *value = 0;
    uint64_t n = 1;
    while (s.readBit()) {
        // The group is 1 followed by n bits: n above 32 gives at least 2^33.
        if (n > 32)
            return false;
        uint64_t x = 0;
        for (uint64_t i = 0; i < n; ++i)
            x = (x << 1) | s.readBit();
        n = (uint64_t(1) << n) + x;
        if (n - 1 > kMax32)
            return false;
    }
    *value = uint32_t(n - 1);
    return true;
}
