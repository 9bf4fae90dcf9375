// 3DO audio DSP natives: fixed-rate sample players. The samples come from an
// input FIFO; 8-bit ones are taken high byte first, each as byte * 256.
#include "dsp_3do.h"

namespace {

inline uint32_t input(uint16_t v) { return uint32_t(v) << 16; }

}  // namespace

// One byte per call: output = amplitude * byte * 256.
int dsp3DO::fixedmono8_21_28K5IAH(uint32 L)
{
    uint32_t at = PC - L;
    if (at != 11 && at != 16) {
        // 0: FIFO status + 0; if zero the call ends.
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natSign12(L, 2));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (branchIf(13))
            return natBranchOut(L, 3, uint16(L + 19));
        // 4: byte phase += 0x8000; negative: a new word.
        _A1 = int16(natRead(L, 5));
        _A2 = int16(natLong(L, 6));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3);
        natWrite(L, 5, uint16(Y >> 16));
        natCharge(2 + 1);
        if (!branchIf(10)) {
            // 8: the low byte of the held word, shifted up; go to 16.
            _A1 = int16(natRead(L, 9));
            Y = (natLogic(input(uint16(_A1))) << 8) & 0xFFFFF000u;
            natCharge(2 + 1 + 1);
            at = 16;
        } else {
            natCharge(1);
            at = 11;
        }
    }
    if (at == 11) {
        // 11: read and hold the FIFO word; 14: its high byte.
        _A1 = int16(natRead(L, 12));
        natRead(L, 13);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 13, uint16(Y >> 16));
        _A1 = int16(natSign12(L, 15));
        Y = natLogic(Y & input(uint16(_A1)));
        natCharge(2);
    }
    // 16: output = [17] * Y, to [18].
    _M1 = int16(natRead(L, 17));
    natRead(L, 18);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, 18, uint16(Y >> 16));
    return natEnd(L, 19);
}
