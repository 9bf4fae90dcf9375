// libFuzzer target: every writer of the codec over arbitrary bytes must give
// a block that decodes back to those bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "acodec.h"
#include "aimage.h"

namespace {

// Aborts when the decoded length or any byte differs. The memcmp is skipped for empty input.
void expectSame(const AData &got, const uint8_t *data, size_t size)
{
    if (size_t(got.length()) != size || (size && std::memcmp(got.constData(), data, size) != 0))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    const int n = int(size);
    typedef AData (*Writer)(const uint8_t *, int);
    const Writer fast = compressFast;
    // Runs all three block writers. Only the fast one is exempt from the limit of one byte over
    // the input length.
    for (Writer fn : {fast, Writer(compressPacked), Writer(compressBlock)}) {
        const AData b = fn(data, n);
        if (fn != fast && b.length() > n + 1)
            std::abort();
        // Empty input is not decoded back.
        if (n)
            expectSame(decompress(b.constData(), b.length(), n), data, size);
    }
    // A window of 1, one of 64, and -1.
    for (int window : {1, 64, -1}) {
        AData tokens, back;
        lzCompress(tokens, data, n, window);
        lzDecompress(back, tokens.constData(), tokens.length(), -1);
        expectSame(back, data, size);
    }
    if (size >= 2) {
        // Delta between the two halves.
        const size_t h = size / 2;
        // Builds a delta from the first half to the second half, applies it to a copy of the first
        // half, and requires the result to equal the second half.
        const AData d = makeDelta(data, int(h), data + h);
        uint8_t *t = static_cast<uint8_t *>(std::malloc(h));
        std::memcpy(t, data, h);
        if (!applyDelta(d.constData(), d.length(), t, int(h)) || std::memcmp(t, data + h, h) != 0)
            std::abort();
        std::free(t);
    }
    return 0;
}
