// 3DO audio DSP natives: noise sources. The noise value is the DSP's noise
// register (data address 0x0EA), stepped once per read.
#include "dsp_3do.h"

namespace {

inline uint32_t input(int16_t v) { return uint32_t(uint16_t(v)) << 16; }

}  // namespace

// [3] <= noise * [2].
int dsp3DO::noise_6_2625G8H(uint32 L)
{
    _M1 = int16(ireadh(0x0EA));
    _M2 = int16(natRead(L, 2));
    natRead(L, 3);
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(4);
    natWrite(L, 3, uint16(Y >> 16));
    return natEnd(L, 4);
}

// Phase [1] += rate [2]; on a wrap [4] <= noise; then [10] <= [8] * [9].
int dsp3DO::randomhold_13_8QD1RF(uint32 L)
{
    if (PC - L != 7) {
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natRead(L, 2));
        Y = natAdd(input(_A1), input(_A2));
        natCharge(3 + 2);
        natWrite(L, 1, uint16(Y >> 16));
        natCharge(1);
        if (branchIf(22)) {
            natCharge(1);
        } else {
            PC = uint16(L + 6);
            const uint16 v = ireadh(0x0EA);
            natWrite(L, 4, v);
            natCharge(2 + 1);
        }
    }
    _M1 = int16(natRead(L, 8));
    _M2 = int16(natRead(L, 9));
    natRead(L, 10);
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(4);
    natWrite(L, 10, uint16(Y >> 16));
    return natEnd(L, 11);
}

// Phase [1] += rate [2]; on a wrap the previous value [4] <= the current [5]
// and [6] <= noise. From 8: the phase halved (unsigned) to [9], then
// [18] <= [17] * ([14] * [15] - ([11] * phase - [12])), which is the previous
// value moved toward the current one in proportion to the phase.
int dsp3DO::rednoise_21_39AGJFV(uint32 L)
{
    if (PC - L != 8) {
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natRead(L, 2));
        Y = natAdd(input(_A1), input(_A2));
        natCharge(3 + 2);
        natWrite(L, 1, uint16(Y >> 16));
        natCharge(1);
        if (branchIf(22)) {               // no wrap
            natCharge(1);
        } else {
            natWrite(L, 4, natRead(L, 5));
            natCharge(2);
            natWrite(L, 6, ireadh(0x0EA));
            natCharge(2);
        }
    }
    // The flags of the next three steps are overwritten by the last one.
    natRead(L, 9);
    Y = (Y >> 1) & 0xFFFFF000u;
    natCharge(2);
    natWrite(L, 9, uint16(Y >> 16));
    _M1 = int16(natRead(L, 11));
    _A1 = int16(natRead(L, 12));
    Y = (natProduct(_M1, int16(Y >> 16)) - input(_A1)) & 0xFFFFF000u;
    natCharge(3);
    _M1 = int16(natRead(L, 14));
    _M2 = int16(natRead(L, 15));
    Y = (natProduct(_M1, _M2) - Y) & 0xFFFFF000u;
    natCharge(3);
    _M1 = int16(natRead(L, 17));
    natRead(L, 18);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, 18, uint16(Y >> 16));
    return natEnd(L, 19);
}
