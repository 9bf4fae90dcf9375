// 3DO audio DSP natives: oscillators. A phase word advanced by an increment
// each sample frame, shaped into the output.
#include "dsp_3do.h"

namespace {

inline uint32_t input(uint16_t v) { return uint32_t(v) << 16; }

}  // namespace

// Phase [1] += [2] (wrapping); output [5] = phase * amplitude [4].
int dsp3DO::sawtooth_8_1IJ740D(uint32 L)
{
    _A1 = int16(natRead(L, 1));
    _A2 = int16(natRead(L, 2));
    Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
    natCharge(3);
    natWrite(L, 1, uint16(Y >> 16));
    _M1 = int16(natRead(L, 4));
    natRead(L, 5);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, 5, uint16(Y >> 16));
    return natEnd(L, 6);
}
