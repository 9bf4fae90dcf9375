// 3DO audio DSP natives: arithmetic and utility programs (copy, product,
// saturating difference, product plus a word, conditional indirect copy,
// maximum and minimum). Data addresses come from the program's own code
// words; [k] is the word addressed by code word k.
#include "dsp_3do.h"

namespace {

inline uint32_t input(int16_t v) { return uint32_t(uint16_t(v)) << 16; }

}  // namespace

// MOV [0], [1].
int dsp3DO::thru_4_A8SE4T(uint32 L)
{
    const uint16 v = natRead(L, 1);
    natWrite(L, 0, v);
    natCharge(2);
    return natEnd(L, 2);
}

// [3] <= [1] * [2]. The destination operand is read like an input first.
int dsp3DO::multiply_6_2ME4N59(uint32 L)
{
    _M1 = int16(natRead(L, 1));
    _M2 = int16(natRead(L, 2));
    natRead(L, 3);
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(4);
    natWrite(L, 3, uint16(Y >> 16));
    return natEnd(L, 4);
}

// [3] <= clip([1] - [2]).
int dsp3DO::subtract_6_328FSBP(uint32 L)
{
    _A1 = int16(natRead(L, 1));
    _A2 = int16(natRead(L, 2));
    natRead(L, 3);
    Y = natClip(natSub(input(_A1), input(_A2)));
    natCharge(4);
    natWrite(L, 3, uint16(Y >> 16));
    return natEnd(L, 4);
}

// [4] <= clip([1] * [2] + [3]).
int dsp3DO::timesplus_7_2V10RFM(uint32 L)
{
    _M1 = int16(natRead(L, 1));
    _M2 = int16(natRead(L, 2));
    _A1 = int16(natRead(L, 3));
    natRead(L, 4);
    Y = natClip(natAdd(natProduct(_M1, _M2), input(_A1)));
    natCharge(5);
    natWrite(L, 4, uint16(Y >> 16));
    return natEnd(L, 5);
}

// [4] <= [1] * [2] + [3], wrapping.
int dsp3DO::timesplus_7_3DTRHPM(uint32 L)
{
    _M1 = int16(natRead(L, 1));
    _M2 = int16(natRead(L, 2));
    _A1 = int16(natRead(L, 3));
    natRead(L, 4);
    Y = natAdd(natProduct(_M1, _M2), input(_A1));
    natCharge(5);
    natWrite(L, 4, uint16(Y >> 16));
    return natEnd(L, 5);
}

// Unless bit 3 of [1] is set: [4] <= [[5]].
int dsp3DO::probe_8_246SB4C(uint32 L)
{
    _A1 = int16(natRead(L, 1));
    _A2 = 8;
    Y = natLogic(input(_A1) & input(_A2));
    natCharge(3 + 2);                 // with the wait of the branch that follows
    natCharge(1);
    if (branchIf(21))
        return natBranchOut(L, 3, uint16(L + 6));
    const uint16 v = natReadIndirect(L, 5);
    natWrite(L, 4, v);
    natCharge(3);
    return natEnd(L, 6);
}

namespace {

// The body of maximum and minimum: the branch condition picks the copy.
template <unsigned Condition>
inline int orderCopy(dsp3DO &d, uint32_t L)
{
    if (d.PC - L != 7) {
        d._A1 = int16_t(d.natRead(L, 1));
        d._A2 = int16_t(d.natRead(L, 2));
        d.Y = d.natSub(input(d._A1), input(d._A2));
        d.natCharge(3 + 2);
        d.natCharge(1);
        if (!d.branchIf(Condition)) {
            const uint16_t v = d.natRead(L, 5);
            d.natWrite(L, 4, v);
            d.natCharge(2);
            d.natCharge(1);
            return d.natBranchOut(L, 6, uint16_t(L + 9));
        }
        d.natCharge(1);
    }
    const uint16_t v = d.natRead(L, 8);
    d.natWrite(L, 7, v);
    d.natCharge(2);
    return d.natEnd(L, 9);
}

}  // namespace

// [7] <= [8] (= [1]) when [1] >= [2], else [4] <= [5] (= [2]).
int dsp3DO::maximum_11_3MOPBEL(uint32 L) { return orderCopy<26>(*this, L); }

// [7] <= [8] (= [1]) when [1] <= [2], else [4] <= [5] (= [2]).
int dsp3DO::minimum_11_2K7I11H(uint32 L) { return orderCopy<25>(*this, L); }
