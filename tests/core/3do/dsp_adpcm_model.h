// The IMA ADPCM model the DSP's ADPCM natives are checked against: the public
// step table (89 entries) and index table (8), the decoder step as the guest
// subroutine computes it (difference = step x (2 x magnitude + 1) / 8 as the
// 16-bit product gives it, the sign, the saturating sum, the index kept in
// 0..88) and a small encoder that makes test streams.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace adpcmmodel {

inline const std::vector<uint16_t> &stepTable()
{
    static const std::vector<uint16_t> t = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    return t;
}

inline const std::vector<int16_t> &indexTable()
{
    static const std::vector<int16_t> t = {-1, -1, -1, -1, 2, 4, 6, 8};
    return t;
}

struct State
{
    int16_t step = 7;
    int16_t index = 0;
    int16_t predictor = 0;
};

// The difference before its sign, as the 16-bit multiplier truncates it.
inline int16_t difference(int16_t step, unsigned magnitude)
{
    return int16_t(uint16_t((int32_t(step) * int32_t(2 * magnitude + 1)) >> 3));
}

inline int16_t saturate(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// One code (bits 3-0); returns the new predictor.
inline int16_t decode(State &s, unsigned code)
{
    const unsigned m = code & 7;
    int16_t d = difference(s.step, m);
    if (code & 8)
        d = int16_t(uint16_t(-int32_t(d)));
    s.predictor = saturate(int32_t(s.predictor) + d);
    int32_t i = saturate(int32_t(s.index) + indexTable()[m]);
    if (i <= 0)
        i = 0;
    else if (i >= 89)
        i = 88;
    s.index = int16_t(i);
    s.step = int16_t(stepTable()[size_t(i)]);
    return s.predictor;
}

// Encodes a sample into the code the model decodes closest, updating s.
inline unsigned encode(State &s, int32_t sample)
{
    unsigned best = 0;
    int32_t bestError = 1 << 30;
    for (unsigned code = 0; code < 16; ++code) {
        State t = s;
        const int32_t e = std::abs(int32_t(decode(t, code)) - sample);
        if (e < bestError) {
            bestError = e;
            best = code;
        }
    }
    decode(s, best);
    return best;
}

// A stream of 16-bit words, four codes each (high nibble first), encoding a
// wobbling tone of `words` x 4 samples.
inline std::vector<uint16_t> stream(size_t words, uint32_t seed = 1)
{
    State s;
    std::vector<uint16_t> out;
    int32_t phase = 0;
    for (size_t w = 0; w < words; ++w) {
        uint16_t word = 0;
        for (int n = 0; n < 4; ++n) {
            seed = seed * 1103515245u + 12345u;
            phase += 900 + int32_t((seed >> 16) % 400);
            const int32_t x = ((phase >> 4) & 0x1FFF) * 7 - 28000;
            word = uint16_t((word << 4) | encode(s, x));
        }
        out.push_back(word);
    }
    return out;
}

}  // namespace adpcmmodel
