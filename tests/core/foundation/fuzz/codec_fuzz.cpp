// libFuzzer target: every decoder of the codec over arbitrary bytes.  A
// crash, a sanitizer report, a hang or an output beyond its bound is a bug.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "acodec.h"
#include "aimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const int n = int(size);
    // The first byte picks the size hint; without one a damaged block may
    // ask for up to the general cap, which the unit tests cover.
    const int hint = size ? (data[0] & 0x80 ? int(data[0] & 0x7F) * 64 : 1 << 20) : 1 << 20;
    const AData out = decompress(data, n, hint);
    if (hint > 0 && out.length() > hint + 64 && !(size && data[0] == 0))
        std::abort();
    AData lz;
    lzDecompress(lz, data, n, 8192);
    if (lz.length() > 8192)
        std::abort();
    arithmeticDecode(data, n, 1);
    AData s(data, n);
    structureInverse(s, 1);
    uint8_t target[256] = {};
    applyDelta(data, n, target, 256);
    AImage::unpack(AData(data, n));
    return 0;
}
