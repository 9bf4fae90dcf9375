#ifndef AVARINT_H
#define AVARINT_H

// Bijective base-2^b varints: groups of b bits, least significant first, the
// flag 1<<b on every group but the last, and every longer code starting where
// the shorter ones end (T(n) = 2^b + 2^2b + ... + 2^(b(n-1)) is added for an
// n-group code).  Every value has exactly one code.  The stored formats use
// b = 7 only; the readers read b = 7 only.

#include <cstdint>

#include "adata.h"
#include "atarray.h"

namespace avarint_detail {

// Writes the code of v with group width b into out (at most 64 groups);
// returns the number of groups.  The output element type decides the width.
template <typename T>
inline int encode(uint64_t v, int b, T *out)
{
    if (b < 1)
        b = 1;
    if (b > 31)
        b = 31;
    const uint64_t mask = (uint64_t(1) << b) - 1;
    const uint64_t flag = uint64_t(1) << b;
    int n = 0;
    // Bijective rule: while v does not fit one group, emit v mod 2^b with the
    // flag and continue with v / 2^b - 1.
    while (v > mask) {
        out[n++] = T((v & mask) | flag);
        v = (v >> b) - 1;
    }
    out[n++] = T(v);
    return n;
}

template <typename Value>
inline int decode7(Value *out, const uint8_t *data, int length, int maxBytes)
{
    *out = 0;
    if (!data)
        return -1;
    // Accumulated in 128 bits so that codes past the value range are seen.
    unsigned __int128 acc = 0, base = 0;
    for (int k = 0; k < length && k < maxBytes; ++k) {
        const uint8_t c = data[k];
        acc += static_cast<unsigned __int128>(c & 0x7F) << (7 * k);
        if (!(c & 0x80)) {
            const unsigned __int128 v = acc + base;
            if (v > static_cast<unsigned __int128>(Value(~Value(0))))
                return -1;
            *out = Value(v);
            return k + 1;
        }
        base += static_cast<unsigned __int128>(1) << (7 * (k + 1));
        *out = Value(acc + base);
    }
    return -1;
}

}  // namespace avarint_detail

// Encodes a value with b = 7 into buf (room for 10 bytes); returns the length.
inline int encodeVarint(uint64_t value, uint8_t *buf)
{
    return avarint_detail::encode<uint8_t>(value, 7, buf);
}

// Appends the code of value; returns the number of bytes written (1..5 for b = 7).
inline int appendVarint(uint32_t value, int b, AData &out)
{
    uint8_t buf[40];
    const int n = avarint_detail::encode<uint8_t>(value, b, buf);
    out.append(buf, n);
    return n;
}

// 64-bit form: 1..10 bytes for b = 7.
inline int appendVarint64(uint64_t value, int b, AData &out)
{
    uint8_t buf[72];
    const int n = avarint_detail::encode<uint8_t>(value, b, buf);
    out.append(buf, n);
    return n;
}

// The same, appending through a pointer (nothing for null).
inline int appendVarint64(uint64_t value, int b, AData *out)
{
    return out ? appendVarint64(value, b, *out) : 0;
}

// Reads one b = 7 code: bytes used (1..5), or -1 for a code that ends past
// the data, runs longer than 5 bytes or stands for a value above 2^32 - 1.
inline int readVarint(uint32_t *out, const uint8_t *data, int length)
{
    return avarint_detail::decode7<uint32_t>(out, data, length, 5);
}

// Reads one b = 7 code of up to 10 bytes; -1 as above (value above 2^64 - 1).
inline int readVarint64(uint64_t *out, const uint8_t *data, int length)
{
    return avarint_detail::decode7<uint64_t>(out, data, length, 10);
}

// Number of groups appendVarint writes for the value.
inline int varintLength(uint32_t value, int b)
{
    uint32_t buf[40];
    return avarint_detail::encode<uint32_t>(value, b, buf);
}

// Bits of the Golomb code of value with divisor m: value/m + 1 unary bits and
// L bits of remainder, or L - 1 when value mod m < 2^L - m (L = bit length of m).
inline int golombLength(uint32_t value, uint32_t m)
{
    if (m == 0)
        return 0;
    const int L = bitLength(m);
    const uint64_t cut = (uint64_t(1) << L) - m;
    const int unary = int(value / m) + 1;
    return unary + ((value % m) < cut ? L - 1 : L);
}

// The same grouping, one group per element, flag 1<<b on all but the last.
inline int appendVarintWords(uint32_t value, int b, ATArray<uint32_t> &out)
{
    uint32_t buf[40];
    const int n = avarint_detail::encode<uint32_t>(value, b, buf);
    for (int i = 0; i < n; ++i)
        out.append(buf[i]);
    return n;
}

// Reads one code of group width b from the array: elements used, or -1 when
// the array ends or the value would need more than 32 bits.
inline int readVarintWords(uint32_t *out, int b, const ATArray<uint32_t> &in)
{
    *out = 0;
    if (b < 1)
        b = 1;
    if (b > 31)
        b = 31;
    const uint64_t mask = (uint64_t(1) << b) - 1;
    const uint64_t flag = uint64_t(1) << b;
    const int n = in.length();
    unsigned __int128 acc = 0, base = 0;
    for (int k = 0; k < n; ++k) {
        const uint64_t w = in.at(k);
        if (uint64_t(b) * uint64_t(k) >= 64)
            return -1;
        acc += static_cast<unsigned __int128>(w & mask) << (b * k);
        if (!(w & flag)) {
            const unsigned __int128 v = acc + base;
            if (v > 0xFFFFFFFFu)
                return -1;
            *out = uint32_t(v);
            return k + 1;
        }
        base += static_cast<unsigned __int128>(1) << (b * (k + 1));
        if (acc + base > 0xFFFFFFFFu)
            return -1;
    }
    return -1;
}

#endif // AVARINT_H
