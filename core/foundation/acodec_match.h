// Byte comparisons shared by the LZ match searches (acodec_lz.cpp and the
// window-4 search of compressFast in acodec_fast.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace acodec_match {

inline uint64_t load64(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Common prefix of data[a..] and data[b..] with a < b, bounded by the end n.
inline size_t matchLength(const uint8_t *data, size_t a, size_t b, size_t n)
{
    size_t k = 0;
    const size_t max = n - b;
    while (k + 8 <= max) {
        const uint64_t x = load64(data + a + k) ^ load64(data + b + k);
        if (x)
            return k + (size_t(__builtin_ctzll(x)) >> 3);
        k += 8;
    }
    while (k < max && data[a + k] == data[b + k])
        ++k;
    return k;
}

} // namespace acodec_match
