// The functions a scaling script calls, with any arguments, on a small
// source and destination: every write must stay inside the destination
// (the address sanitizer watches the exact-size buffers).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scriptscaler.h"

namespace {

template <typename T>
T take(const uint8_t *&p, size_t &n)
{
    T v{};
    const size_t k = n < sizeof v ? n : sizeof v;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static scriptScaler scaler;
    const uint8_t *p = data;
    size_t n = size;
    const int w = 1 + take<uint8_t>(p, n) % 9, h = 1 + take<uint8_t>(p, n) % 9, s = 1 + take<uint8_t>(p, n) % 5;
    std::vector<uint32_t> src(size_t(w * h)), dst(size_t(w * h * s * s));
    for (uint32_t &v : src)
        v = take<uint32_t>(p, n);
    scaler.src = src.data();
    scaler.dst = dst.data();
    scaler.width = w;
    scaler.height = h;
    scaler.scale = s;
    while (n > 0) {
        switch (take<uint8_t>(p, n) % 6) {
        case 0: scaler.srcPixel(take<int>(p, n), take<int>(p, n)); break;
        case 1: scaler.dstPixel(take<int>(p, n), take<int>(p, n)); break;
        case 2: scaler.setPixel(take<int>(p, n), take<int>(p, n), take<uint32_t>(p, n)); break;
        case 3: scaler.mixColors(take<float>(p, n), take<uint32_t>(p, n), take<uint32_t>(p, n)); break;
        case 4:
            scaler.mixColors2(take<float>(p, n), take<float>(p, n), take<uint32_t>(p, n), take<uint32_t>(p, n),
                              take<uint32_t>(p, n), take<uint32_t>(p, n));
            break;
        default: {
            const float a = take<float>(p, n), b = take<float>(p, n);
            const int x = take<int8_t>(p, n), y = take<int8_t>(p, n), mode = take<uint8_t>(p, n);
            // b is kept small enough that a call ends quickly.
            scaler.corner(a, b > 64 ? 64 : b, x, y, mode, take<uint32_t>(p, n), take<uint32_t>(p, n));
            break;
        }
        }
    }
    return 0;
}
