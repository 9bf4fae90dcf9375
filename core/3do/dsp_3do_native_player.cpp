// 3DO audio DSP natives: fixed-rate and half-rate sample players. The samples
// come from an input FIFO; 8-bit ones are taken high byte first, each as
// byte * 256; the swap members exchange the bytes of each 16-bit word; a
// half-rate member outputs the midpoint with the previous sample, then the
// new sample.
#include "dsp_3do_native_ops.h"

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

// ---------------------------------------------------------------------------
// Players built from the shared instruction shapes.

using namespace dspnat;

// 16-bit mono behind a status test: output = [5] (FIFO) * [6].
int dsp3DO::fixedmonosample_10_1SCIIMD(uint32 L)
{
    testImm(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfZ))
        return natBranchOut(L, 3, uint16(L + 8));
    product2To(*this, L, 5);
    return natEnd(L, 8);
}

// One FIFO word per call, left byte high, from word B (0, or 4 behind a
// status test).
template <unsigned B>
int dsp3DO::natFixedStereo8(uint32 L)
{
    if (B) {
        testImm(*this, L, 1);
        natCharge(2 + 1);
        if (branchIf(IfZ))
            return natBranchOut(L, 3, uint16(L + B + 13));
    }
    passTo(*this, L, B + 1);
    andImm(*this, L, B + 4);
    productTo(*this, L, B + 6);
    lowByte(*this, L, B + 9);
    productTo(*this, L, B + 11);
    return natEnd(L, B + 13);
}

int dsp3DO::fixedstereo8_15_OMUJ57(uint32 L) { return natFixedStereo8<0>(L); }
int dsp3DO::fixedstereo8_19_1248GJ1(uint32 L) { return natFixedStereo8<4>(L); }

// The status test of the stereo 16-bit members: Y = status + 0xF (or AND
// 0xF), Y - 2, taken when less; true when the call goes on.
template <bool Mask>
bool dsp3DO::natStereoStatus(uint32 L, uint32 end)
{
    testImm<Mask>(*this, L, 1);
    A1 = int16(natSign12(L, 4));
    Y = natSub(Y, in(uint16(A1)));
    natCharge(2 + 2 + 1);
    if (!branchIf(IfLess))
        return true;
    natBranchOut(L, 5, uint16(L + end));
    return false;
}

template <bool Mask>
int dsp3DO::natFixedStereoSample(uint32 L)
{
    if (!natStereoStatus<Mask>(L, 14))
        return 0;
    product2To(*this, L, 7);
    product2To(*this, L, 11);
    return natEnd(L, 14);
}

int dsp3DO::fixedstereosample_16_1ICCNED(uint32 L) { return natFixedStereoSample<false>(L); }
int dsp3DO::fixedstereosample_16_270QAK5(uint32 L) { return natFixedStereoSample<true>(L); }

// One 16-bit word of a stereo pair from word b with its bytes exchanged:
// b: read and hold; b+3: the high byte moved down; b+6: the low byte moved
// up; b+9: OR; b+11: output.
void dsp3DO::natSwapWord(uint32 L, uint32 b)
{
    A1 = int16(natRead(L, b + 1));
    natRead(L, b + 2);
    Y = natLogic(in(uint16(A1)));
    natCharge(3);
    natWrite(L, b + 2, uint16(Y >> 16));
    A1 = int16(natSign12(L, b + 4));
    natRead(L, b + 5);
    Y = lsr(natLogic(Y & in(uint16(A1))), 8);
    natCharge(3);
    natWrite(L, b + 5, uint16(Y >> 16));
    A1 = int16(natRead(L, b + 7));
    A2 = int16(natSign12(L, b + 8));
    Y = shl(natLogic(in(uint16(A1)) & in(uint16(A2))), 8);
    natCharge(3);
    A1 = int16(natRead(L, b + 10));
    Y = natLogic(in(uint16(A1)) | Y);
    natCharge(2);
    productTo(*this, L, b + 12);
    natCharge(1);                                   // no operation
}

// Two byte-swapped 16-bit words per call; Moves: the outputs also copied to
// EO words 0x308 and 0x309 (words 36-39).
template <bool Mask, bool Moves>
int dsp3DO::natFixedStereo16Swap(uint32 L)
{
    const uint32 end = Moves ? 40 : 36;
    if (!natStereoStatus<Mask>(L, end))
        return 0;
    natSwapWord(L, 6);
    natSwapWord(L, 21);
    if (Moves) {
        copy(*this, L, 36);
        copy(*this, L, 38);
    }
    return natEnd(L, end);
}

int dsp3DO::fixedstereo16swap_38_2DI09O6(uint32 L) { return natFixedStereo16Swap<false, false>(L); }
int dsp3DO::fixedstereo16swap_38_4BFHV8(uint32 L) { return natFixedStereo16Swap<true, false>(L); }
int dsp3DO::fixedstereo16swap_42_25V3502(uint32 L) { return natFixedStereo16Swap<false, true>(L); }

// Half-rate 8-bit mono: a call counter [5] picks, over four calls, the
// midpoint with a fresh word's high byte, that byte, the midpoint with the
// low byte, that byte. Entries 24, 29, 40, 43.
int dsp3DO::halfmono8_49_G43MRU(uint32 L)
{
    switch (PC - L) {
    case 24: goto setHigh;
    case 29: goto second;
    case 40: goto setLow;
    case 43: goto output;
    default: break;
    }
    testImm(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfZ))
        return natBranchOut(L, 3, uint16(L + 47));
    A1 = int16(natRead(L, 5));
    A2 = int16(natSign12(L, 6));
    Y = natAdd(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    natWrite(L, 5, uint16(Y >> 16));
    andImm(*this, L, 8);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto second;
    }
    testImm<true>(*this, L, 11);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto setHigh;
    }
    // c = 0 (mod 4): a fresh word; the midpoint with its high byte.
    passTo(*this, L, 15);
    andImm(*this, L, 18);
    midpoint(*this, L, 19);
    natCharge(2);
    goto output;
setHigh:
    // c = 1: previous = the high byte.
    A1 = int16(natRead(L, 25));
    A2 = int16(natSign12(L, 26));
    natRead(L, 27);
    Y = natLogic(in(uint16(A1)) & in(uint16(A2)));
    natCharge(4);
    natWrite(L, 27, uint16(Y >> 16));
    natCharge(2);
    goto output;
second:
    testImm<true>(*this, L, 30);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto setLow;
    }
    // c = 2: the midpoint with the low byte.
    lowByte(*this, L, 34);
    midpoint(*this, L, 35);
    natCharge(2);
    goto output;
setLow:
    // c = 3: previous = the low byte.
    lowByte<true>(*this, L, 41);
output:
    productTo(*this, L, 44);
    natCharge(1);
    return natEnd(L, 47);
}

// Half-rate 8-bit stereo: a phase [5] toggled by 0x8000; a decoding call
// outputs the midpoints with a fresh word's bytes, the next call the bytes
// themselves (which become the previous samples). Entry 22.
int dsp3DO::halfstereo8_45_273KTN0(uint32 L)
{
    if (PC - L != 22) {
        testImm(*this, L, 1);
        natCharge(2 + 1);
        if (branchIf(IfZ))
            return natBranchOut(L, 3, uint16(L + 43));
        toggleBack(*this, L, 5);
        natCharge(2 + 1);
        if (!branchIf(IfN)) {
            A1 = int16(natRead(L, 9));
            A2 = int16(natSign12(L, 10));
            natRead(L, 11);
            Y = natLogic(in(uint16(A1)) & in(uint16(A2)));
            natCharge(4);
            natWrite(L, 11, uint16(Y >> 16));
            productTo(*this, L, 13);
            lowByte<true>(*this, L, 16);
            productTo(*this, L, 19);
            natCharge(1);
            return natBranchOut(L, 21, uint16(L + 43));
        }
        natCharge(1);
    }
    passTo(*this, L, 23);
    andImm(*this, L, 26);
    midpoint(*this, L, 27);
    productTo(*this, L, 32);
    lowByte(*this, L, 35);
    midpoint(*this, L, 36);
    productTo(*this, L, 41);
    return natEnd(L, 43);
}

// Half-rate 16-bit mono from word O (0, or 4 behind a status test): a phase
// toggled by 0x8000; a decoding call reads the sample, outputs the midpoint
// with the previous one and makes it the previous; the next call outputs it.
template <unsigned O>
int dsp3DO::natHalfMonoSample(uint32 L)
{
    const uint32 at = PC - L;
    if (at == O + 9)
        goto decode;
    if (O && at == 25)
        goto tail;
    if (O) {
        testImm(*this, L, 1);
        natCharge(2 + 1);
        if (branchIf(IfZ))
            return natBranchOut(L, 3, uint16(L + 26));
    }
    toggleBack(*this, L, O + 1);
    natCharge(2 + 1);
    if (!branchIf(IfN)) {
        product2To(*this, L, O + 5);
        natCharge(1);
        if (!O)
            return natBranchOut(L, 8, uint16(L + 21));
        natCharge(1);
        goto tail;
    }
    natCharge(1);
decode:
    passTo(*this, L, O + 10);
    midpoint(*this, L, O + 12);
    productTo(*this, L, O + 17);
    copy(*this, L, O + 19);
tail:
    if (O)
        natCharge(1);
    return natEnd(L, O ? 26 : 21);
}

int dsp3DO::halfmonosample_23_1N12K6M(uint32 L) { return natHalfMonoSample<0>(L); }
int dsp3DO::halfmonosample_28_11135QQ(uint32 L) { return natHalfMonoSample<4>(L); }
