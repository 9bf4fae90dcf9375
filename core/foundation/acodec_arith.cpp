// Arithmetic-coding stage: a 16-bit integer coder over an adaptive order-0
// model of the byte values, bits written least significant first into bytes.

#include "acodec.h"

#include <algorithm>
#include <cstring>

#include "avarint.h"

// ------------------------------------------------------------ model

bool codecArith::setKind(int k)
{
    kind = k;
    if (k != 0)
        return false;
    // Every symbol starts with frequency 1, for a total of 256.
    for (int i = 0; i <= 256; ++i)
        cumulative[i] = uint16_t(i);
    return true;
}

void codecArith::update(int symbol)
{
    // cumulative[symbol+1 .. 256] += 1, eight entries at a time from the
    // first multiple of eight.
    int k = symbol + 1;
    // Entries are stepped one at a time up to a multiple of 8, so each 16-byte vector add lands on
    // an aligned block of the alignas(16) table. The last vector covers 248..255, and entry 256
    // falls to the tail loop.
    for (; k <= 256 && (k & 7); ++k)
        cumulative[k] += 1;
    typedef uint16_t v8 __attribute__((vector_size(16), may_alias));
    for (; k + 7 <= 256; k += 8) {
        v8 *p = reinterpret_cast<v8 *>(cumulative + k);
        *p += 1;
    }
    for (; k <= 256; ++k)
        cumulative[k] += 1;
    // When the total reaches 0x3FFF the table is halved. Taking the maximum with the previous
    // entry plus 1 keeps every frequency at 1 or more and the table strictly increasing.
    if (cumulative[256] >= 0x3FFF) {
        for (int j = 1; j <= 256; ++j)
            cumulative[j] = uint16_t(std::max(cumulative[j] >> 1, cumulative[j - 1] + 1));
    }
}

int codecArith::findSymbol(int32_t x) const
{
    if (kind != 0)
        return 0;
    // The table is strictly increasing, so the symbol is the largest s with
    // cumulative[s] <= x: 255 from cumulative[255] on, and 0 for the
    // negative x of a damaged stream, as a bisection of the table gives.
    int s = 0;
    // Starting from step 128, the steps can reach index 255. For example, with the uniform table
    // and x = 200 the result is 200.
    for (int step = 128; step > 0; step >>= 1)
        s += (int32_t(cumulative[s + step]) <= x) ? step : 0;
    return s;
}

// ------------------------------------------------------------ universal code

void writeUniversal(ABitStream &s, uint32_t value, int groupBits)
{
    uint32_t groups[40];
    const int n = avarint_detail::encode<uint32_t>(value, groupBits, groups);
    const uint32_t mask = (1u << groupBits) - 1;
    // Each group is preceded by a continuation bit, 1 for every group except the last.
    for (int i = 0; i < n; ++i) {
        s.append(i + 1 < n ? 1u : 0u, 1);
        s.append(groups[i] & mask, groupBits);
    }
}

bool readUniversal(ABitStream &s, int groupBits, uint32_t *value)
{
    uint64_t acc = 0, base = 0;
    *value = 0;
    for (int k = 0;; ++k) {
        const uint32_t more = s.read(1);
        const uint32_t g = s.read(groupBits);
        // The check comes before the shift so that no group is shifted 40 bits or more.
        if (uint64_t(groupBits) * uint64_t(k) >= 40)
            return false;
        acc += uint64_t(g) << (groupBits * k);
        if (!more)
            break;
        // The base makes the code bijective. With groupBits 3, two groups of 0 decode to 8, so
        // every value has exactly one code.
        base += uint64_t(1) << (groupBits * (k + 1));
        if (acc + base > 0xFFFFFFFFu)
            return false;
    }
    if (acc + base > 0xFFFFFFFFu)
        return false;
    *value = uint32_t(acc + base);
    return true;
}

// ------------------------------------------------------------ coder

void codecArith::beginEncode(ABitStream &s, uint32_t count)
{
    high = 0xFFFF;
    low = 0;
    pending = 0;
    // Resetting the kind rebuilds the model, so each encoding starts from the uniform table.
    setKind(kind);
    writeUniversal(s, uint32_t(kind), 3);
    if (count != 0)
        writeUniversal(s, count - 1, 7);
}

int codecArith::encode(const uint8_t *data, int n, ABitStream &s)
{
    if (kind != 0)
        return 0;
    s.setWidth(1);
    uint32_t lo = low, hi = high;
    int pend = pending;
    for (int i = 0; i < n; ++i) {
        const int sym = data[i];
        // Here range <= 65536 and every entry is < 0x3FFF, so the products stay below 2^30.
        const uint32_t range = hi - lo + 1;
        const uint32_t tot = cumulative[256];
        // From the full range with the uniform model, symbol 65 narrows the interval to lo 16640
        // (0x4100) and hi 16895 (0x41FF), whose equal top bits emit 0 at once.
        hi = (lo + range * uint32_t(cumulative[sym + 1]) / tot - 1) & 0xFFFF;
        lo = (lo + range * uint32_t(cumulative[sym]) / tot) & 0xFFFF;
        for (;;) {
            if (((lo ^ hi) & 0x8000) == 0) {
                const uint32_t bit = hi >> 15;
                s.appendBit(bit);
                for (; pend > 0; --pend)
                    s.appendBit(bit ^ 1);
            } else if ((lo & 0x4000) && !(hi & 0x4000)) {
                ++pend;
                lo &= 0x3FFF;
                hi |= 0x4000;
            } else {
                break;
            }
            lo = (lo << 1) & 0xFFFF;
            hi = ((hi << 1) | 1) & 0xFFFF;
        }
        // The model is updated after coding, as decode does, so both sides keep the same table.
        update(sym);
    }
    low = uint16_t(lo);
    high = uint16_t(hi);
    pending = pend;
    return n;
}

void codecArith::finishEncode(ABitStream &s)
{
    // The second bit of low plus pending + 1 opposite bits settle a value inside the final
    // interval.
    const uint32_t bit = (low >> 14) & 1;
    s.appendBit(bit);
    for (int i = 0; i < pending + 1; ++i)
        s.appendBit(bit ^ 1);
    pending = 0;
    s.finish();
}

uint32_t codecArith::beginDecode(ABitStream &s)
{
    uint32_t k = 0;
    // Only kind 0 is accepted, because setKind fails for any other kind. The 0x7FFFFFFF test keeps
    // the cast to int in range.
    if (!readUniversal(s, 3, &k) || k > 0x7FFFFFFF || !setKind(int(k))) {
        done = true;
        remaining = 0;
        return 0;
    }
    uint32_t c = 0;
    // The stored count is one less than the real one, and 0xFFFFFFFF would wrap when 1 is added.
    if (!readUniversal(s, 7, &c) || c == 0xFFFFFFFFu) {
        done = true;
        remaining = 0;
        return 0;
    }
    remaining = c + 1;
    code = 0;
    // The code is primed with 16 bits, and a short payload supplies zeros.
    for (int i = 0; i < 16; ++i)
        code = uint16_t((code << 1) | s.readBit());
    low = 0;
    high = 0xFFFF;
    done = false;
    return remaining;
}

int codecArith::decode(uint8_t *out, int n, ABitStream &s)
{
    if (done || n <= 0 || kind != 0)
        return 0;
    int32_t lo = low, hi = high, cd = code;
    int count = 0;
    while (count < n) {
        const int32_t range = hi - lo + 1;
        const int32_t tot = int32_t(cumulative[256]);
        // This undoes the encoder's scaling. With lo 0, range 65536, tot 256 and cd 16700, x is
        // 65, so findSymbol gives 65.
        const int32_t x = ((cd - lo + 1) * tot - 1) / range;
        const int sym = findSymbol(x);
        out[count++] = uint8_t(sym);
        // Decoding stops right after the last symbol, without renormalizing.
        if (--remaining == 0) {
            done = true;
            break;
        }
        hi = int32_t((uint32_t(lo) + uint32_t(range) * uint32_t(cumulative[sym + 1]) / uint32_t(tot) - 1) & 0xFFFF);
        lo = int32_t((uint32_t(lo) + uint32_t(range) * uint32_t(cumulative[sym]) / uint32_t(tot)) & 0xFFFF);
        update(sym);
        for (;;) {
            // The top bit was emitted by the encoder, and the shift below drops it from cd.
            if (((lo ^ hi) & 0x8000) == 0) {
            } else if ((lo & 0x4000) && !(hi & 0x4000)) {
                lo &= 0x3FFF;
                hi |= 0x4000;
                // cd's second bit is flipped in step with the removal in lo and hi.
                cd ^= 0x4000;
            } else {
                break;
            }
            lo = (lo << 1) & 0xFFFF;
            hi = ((hi << 1) | 1) & 0xFFFF;
            // Past the end of the payload, readBit supplies 0.
            cd = ((cd << 1) | int32_t(s.readBit())) & 0xFFFF;
        }
    }
    low = uint16_t(lo);
    high = uint16_t(hi);
    code = uint16_t(cd);
    return count;
}

// ------------------------------------------------------------ stage

AData arithmeticEncode(const uint8_t *data, int length)
{
    // A negative length, or a null pointer with a positive length, is encoded as an empty input.
    if (length < 0 || (!data && length > 0))
        length = 0;
    ABitStream s;
    // The reserve is 12 bits per byte plus 64, clamped to fit 32 bits, and appendBit still grows
    // the buffer if that runs out.
    s.reserve(uint32_t(std::min<uint64_t>(uint64_t(length) * 12 + 64, 0xFFFFFFF0u)));
    codecArith coder;
    coder.beginEncode(s, uint32_t(length));
    coder.encode(data, length, s);
    coder.finishEncode(s);
    return AData(s.buffer, int32_t(s.bytesUsed()));
}

// The stage decoder with an output bound.  A payload of b bytes cannot carry
// more than about 360 symbols per byte (the most probable symbol costs at
// least 0.0226 bits), so a larger count is a damaged header.
AData arithmeticDecodeCapped(const uint8_t *data, int length, int64_t cap)
{
    if (length <= 0 || !data)
        return AData();
    ABitStream s(data, length);
    codecArith coder;
    const uint32_t count = coder.beginDecode(s);
    if (count == 0)
        return AData();
    // For example, a 10-byte payload allows at most 5632 symbols, above the roughly 360-per-byte
    // estimate.
    const int64_t bound = std::min<int64_t>({cap, kCodecMaxOutput, int64_t(length) * 512 + 512});
    if (int64_t(count) > bound)
        return AData();
    AData out;
    out.resize(int32_t(count));
    const int got = coder.decode(out.data(), int(count), s);
    // A short decode, with done never set, means the payload did not carry the count in its
    // header.
    if (!coder.done || got != int(count))
        return AData();
    return out;
}

AData arithmeticDecode(const uint8_t *data, int length, int mode)
{
    if (mode != 1)
        return AData();
    return arithmeticDecodeCapped(data, length, kCodecMaxOutput);
}
