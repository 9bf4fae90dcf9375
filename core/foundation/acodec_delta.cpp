// Delta coding between two equal-length buffers: equal runs and XOR runs.

#include "acodec.h"

#include <algorithm>

#include "avarint.h"

AData makeDelta(const uint8_t *a, int length, const uint8_t *b)
{
    AData tokens;
    if (length > 0 && a && b) {
        size_t p = 0, s = 0;
        const size_t n = size_t(length);
        uint8_t buf[10];
        auto xorRun = [&](size_t from, size_t to) {
            const size_t len = to - from;
            tokens.append(buf, encodeVarint(uint64_t(2 * len - 1), buf));
            const int32_t at = tokens.length();
            tokens.resize(at + int32_t(len));
            uint8_t *o = tokens.data() + at;
            for (size_t k = 0; k < len; ++k)
                o[k] = a[from + k] ^ b[from + k];
        };
        while (p < n) {
            if (a[p] != b[p] || p + 1 == n || a[p + 1] != b[p + 1]) {
                ++p;
                continue;
            }
            size_t r = 2;
            while (p + r < n && a[p + r] == b[p + r])
                ++r;
            if (r <= 3) {
                p += r;
                continue;
            }
            if (s < p)
                xorRun(s, p);
            tokens.append(buf, encodeVarint(uint64_t(2 * r), buf));
            p += r;
            s = p;
        }
        if (s < n)
            xorRun(s, n);
    }
    return compressFast(tokens.constData(), tokens.length());
}

bool applyDelta(const uint8_t *delta, int deltaLength, uint8_t *target, int targetLength)
{
    // Tokens cover at least one target byte each at a cost of at most five
    // bytes plus the XOR bytes: a delta for this target decodes to no more
    // than six bytes per target byte, and nothing larger is made.
    const int64_t bound = 6 * int64_t(std::max(targetLength, 0)) + 16;
    const AData d = decompress(delta, deltaLength, int(std::min<int64_t>(bound, kCodecMaxOutput - 64)));
    if (d.isEmpty())
        return false;
    const uint8_t *p = d.constData();
    const int64_t n = d.length();
    const int64_t tn = target ? targetLength : 0;
    int64_t pos = 0, t = 0;
    while (pos < n) {
        uint32_t h;
        const int k = readVarint(&h, p + pos, int(n - pos));
        if (k < 0)
            return false;
        pos += k;
        if (h & 1) {
            const uint64_t len = uint64_t(h / 2) + 1;
            if (len > uint64_t(n - pos) || len > uint64_t(tn - t))
                return false;
            for (uint64_t i = 0; i < len; ++i)
                target[t + int64_t(i)] ^= p[pos + int64_t(i)];
            pos += int64_t(len);
            t += int64_t(len);
        } else {
            const uint64_t len = h / 2;
            if (len > uint64_t(tn - t))
                return false;
            t += int64_t(len);
        }
    }
    return true;
}
