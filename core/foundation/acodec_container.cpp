// Codec container: the method byte and the choice between stage chains.

#include "acodec.h"

#include <algorithm>

#include "avarint.h"

// Decoders of the stages with explicit output bounds (acodec_lz.cpp,
// acodec_arith.cpp).
bool lzDecodeCapped(AData &out, const uint8_t *data, int length, int64_t reserve, int64_t cap);
AData arithmeticDecodeCapped(const uint8_t *data, int length, int64_t cap);
// The window-4 LZ tokens after head bytes of out (acodec_fast.cpp).
void lzCompressFast(AData &out, size_t head, const uint8_t *data, size_t n);

namespace {

AData withMethod(uint8_t method, const AData &payload)
{
    AData out;
    out.resize(payload.length() + 1);
    uint8_t *p = out.data();
    p[0] = method;
    if (payload.length())
        std::copy(payload.constData(), payload.constData() + payload.length(), p + 1);
    return out;
}

AData withMethod(uint8_t method, const uint8_t *data, int length)
{
    AData out;
    out.resize(length + 1);
    uint8_t *p = out.data();
    p[0] = method;
    if (length > 0)
        std::copy(data, data + length, p + 1);
    return out;
}

bool badInput(const uint8_t *data, int length)
{
    return length < 0 || (length > 0 && !data);
}

}  // namespace

AData compressFast(const uint8_t *data, int length)
{
    if (badInput(data, length))
        length = 0;
    AData out;
    lzCompressFast(out, 1, data, size_t(length));
    out.data()[0] = 0x04;
    return out;
}

AData compressPacked(const uint8_t *data, int length)
{
    if (badInput(data, length))
        length = 0;
    AData l;
    lzCompress(l, data, length, 2048);
    if (length >= l.length()) {
        const AData a = arithmeticEncode(l.constData(), l.length());
        if (a.length() <= l.length())
            return withMethod(0x14, a);
        l.prepend(uint8_t(0x04));
        return l;
    }
    const AData a = arithmeticEncode(data, length);
    if (a.length() <= length)
        return withMethod(0x10, a);
    return withMethod(0x00, data, length);
}

AData compressBlock(const uint8_t *data, int length)
{
    if (badInput(data, length))
        length = 0;
    // Transformed copy, when the first eighth shows a record structure.
    const codecStructure s = structureSearch(data, length / 8, 0, 4);
    AData t;
    if (s.stride > 0) {
        t = structureHeader(s);
        const int h = t.length();
        t.append(data, length);
        strideTransform(t.data() + h, length, s, 0);
    }
    AData l;
    lzCompress(l, data, length, -1);
    const AData aL = arithmeticEncode(l.constData(), l.length());
    const AData aRaw = arithmeticEncode(data, length);
    AData aT;
    if (s.stride > 0)
        aT = arithmeticEncode(t.constData(), t.length());

    int best = length;
    uint8_t method = 0x00;
    const AData *chosen = nullptr;
    auto consider = [&](const AData &c, uint8_t m) {
        if (c.length() < best) {
            best = c.length();
            method = m;
            chosen = &c;
        }
    };
    consider(l, 0x04);
    consider(aL, 0x14);
    consider(aRaw, 0x10);
    if (s.stride > 0 && !aT.isEmpty())
        consider(aT, 0x11);
    if (!chosen)
        return withMethod(0x00, data, length);
    return withMethod(method, *chosen);
}

AData decompress(const uint8_t *data, int length, int sizeHint)
{
    if (length < 1 || !data)
        return AData();
    int64_t hint = sizeHint;
    if (hint > 0)
        hint += 64;
    // A positive hint is the caller's expected size: nothing larger is made.
    const int64_t cap = hint > 0 ? std::min<int64_t>(hint, kCodecMaxOutput) : kCodecMaxOutput;
    const uint8_t m = data[0];
    const uint8_t *p = data + 1;
    const int n = length - 1;
    if (m == 0)
        return AData(p, n);
    if (m >= 64)
        return AData();
    const int structure = m & 3, lz = (m >> 2) & 3, arith = (m >> 4) & 3;
    if (structure > 1 || lz > 1 || arith > 1)
        return AData();

    // The stages read the payload where it lies; only the arithmetic stage
    // makes an intermediate block.
    AData b;
    const uint8_t *stream = p;
    int streamLength = n;
    if (arith) {
        // The arithmetic stage's output is the LZ stream or the (transformed)
        // data itself. An LZ token carries at most two five-byte varints per
        // output byte, so a stream that may decode within the cap is at most
        // ten times as long; a damaged block stops there instead of at the
        // general bound.
        const int64_t out = cap + (structure ? 260 : 0);
        const int64_t lzStream = hint > 0 ? std::min<int64_t>(10 * out + 64, kCodecMaxOutput) : kCodecMaxOutput;
        b = arithmeticDecodeCapped(p, n, lz ? lzStream : out);
        if (b.isEmpty())
            return AData();
        stream = b.constData();
        streamLength = b.length();
    }
    if (lz) {
        AData o;
        const int64_t reserve = hint != 0 ? (hint > 0 ? hint : 2 * int64_t(streamLength)) : 0;
        if (!lzDecodeCapped(o, stream, streamLength, reserve, cap + (structure ? 260 : 0)) || o.isEmpty())
            return AData();
        b = std::move(o);
    } else if (!arith) {
        b = AData(p, n);
    }
    if (structure) {
        structureInverse(b, 1);
        if (b.isEmpty())
            return AData();
    }
    return b;
}
