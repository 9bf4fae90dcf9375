// 3DO audio DSP natives: the variable-rate ADPCM players.
//
// A 15-bit phase advances by the rate every sample period; when it passes 1.0
// the current sample becomes the previous one and the next code is decoded
// by the guest's subroutine (called at the address in a code word, the player
// entered again after the call). Every period outputs the amplitude times
// previous + phase x (current - previous). The decoder keeps its state in the
// register bank the player selects (R4 step, R6 index, R7 predictor).
#include "dsp_3do_native_ops.h"

using namespace dspnat;

namespace {

// MOVs R6 = [k+1], R7 = [k+3], R4 = [k+5] (immediates 0, 0, 7), 6.
void resetBank(dsp3DO &d, u32 L, u32 k)
{
    d.iwriteh(d.RegAddress(6), d.natSign12(L, k + 1));
    d.iwriteh(d.RegAddress(7), d.natSign12(L, k + 3));
    d.iwriteh(d.RegAddress(4), d.natSign12(L, k + 5));
    d.natCharge(6);
}

// Y = A1 [k] with the flags of a pass, 2; with Wait the conditional branch
// that follows and its wait, 2 more.
template <bool Wait = false>
void passWord(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.Y = d.natLogic(in(u16(d.A1)));
    d.natCharge(Wait ? 2 + 1 + 1 : 2);
}

// Y = A1 [k] - A2 (left-justified immediate at k+1) written back to [k], 3:
// the phase brought back under 1.0.
void wrapBack(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.A2 = int16_t(d.natLong(L, k + 1));
    d.Y = d.natSub(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// Y = A1 [k] + A2 (short immediate at k+1) written back to [k], 3.
void stepBack(dsp3DO &d, u32 L, u32 k)
{
    testImm(d, L, k);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// Y = A1 [k] << n (a nibble moved to the top), 2.
void shifted(dsp3DO &d, u32 L, u32 k, unsigned n)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.Y = shl(d.natLogic(in(u16(d.A1))), n);
    d.natCharge(2);
}

// Y = Y to [k] (the decoded sample kept), 2.
void keepY(dsp3DO &d, u32 L, u32 k)
{
    d.natRead(L, k);
    d.Y = d.natLogic(d.Y);
    d.natCharge(2);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// From word k: Y = M1 [k+1] x M2 [k+2] - A1 [k+3] (phase x previous -
// previous), Y = M1 [k+5] x M2 [k+6] - Y (current x phase - Y), then the
// amplitude [k+8] x Y to [k+9]. 4 + 3 + 3.
void interpolate(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRead(L, k + 1));
    d.M2 = int16_t(d.natRead(L, k + 2));
    d.A1 = int16_t(d.natRead(L, k + 3));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), in(u16(d.A1)));
    d.natCharge(4);
    d.M1 = int16_t(d.natRead(L, k + 5));
    d.M2 = int16_t(d.natRead(L, k + 6));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(3);
    productTo(d, L, k + 8);
}

// From word k: phase [k+1] += rate [k+2]; not negative: false (the caller
// goes to the interpolation, the taken branch charged). Negative: the phase
// less 1.0 to [k+5], previous [k+7] = current [k+8], counter [k+10] + 1;
// true with the counter in Y. 3 + 3 + 3 + 2 + 3.
bool phaseStep(dsp3DO &d, u32 L, u32 k)
{
    addBack(d, L, k + 1);
    d.natCharge(2 + 1);
    if (d.branchIf(IfNotN)) {
        d.natCharge(1);
        return false;
    }
    wrapBack(d, L, k + 5);
    copy(d, L, k + 7);
    stepBack(d, L, k + 10);
    return true;
}

}  // namespace

// Mono: one code per decode from a counter's two low bits (00 a new word,
// bits 15-12; 01, 10, 11 bits 11-8, 7-4, 3-0 of the held word). A reset
// request restarts the bank and the counter and outputs nothing.
int dsp3DO::adpcmvarmono_70_318S432(uint32 L)
{
    switch (PC - L) {
    case 17: goto phase;
    case 40: goto second;
    case 43: goto highBit;
    case 52: goto fourth;
    case 55: goto call;
    case 56: goto decoded;
    case 58: goto output;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    passWord<true>(*this, L, 2);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto phase;
    }
    resetBank(*this, L, 4);
    natWrite(L, 10, natSign12(L, 11));
    natCharge(2);
    passWord(*this, L, 13);
    natWrite(L, 14, natSign12(L, 15));
    natCharge(2 + 1);
    return natBranchOut(L, 16, uint16(L + 68));
phase:
    if (!phaseStep(*this, L, 17))
        goto output;
    // 29: bit 1 set: 43; bit 0 set: 40; neither: a new word.
    andImm(*this, L, 30);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto highBit;
    }
    testImm<true>(*this, L, 33);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto second;
    }
    passTo(*this, L, 37);
    natCharge(2);
    goto call;
second:
    shifted(*this, L, 41, 4);
    natCharge(2);
    goto call;
highBit:
    testImm<true>(*this, L, 44);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto fourth;
    }
    natCharge(1);
    shifted(*this, L, 49, 8);
    natCharge(2);
    goto call;
fourth:
    shifted(*this, L, 53, 8);
    Y = shl(natLogic(Y), 4);
    natCharge(1);
call:
    natCharge(1);
    return natCall(L, 55, natAddr(L, 55));
decoded:
    keepY(*this, L, 57);
output:
    interpolate(*this, L, 58);
    return natEnd(L, 68);
}

// Mono in blocks: data-ready [2] gates the period; a new word with no words
// left in the block first reads a header (low byte the step index, high byte
// + 1 the block's word count) and the predictor.
int dsp3DO::adpcmvarmono_block_92_29T2FP8(uint32 L)
{
    switch (PC - L) {
    case 20: goto phase;
    case 56: goto blockWord;
    case 62: goto second;
    case 65: goto highBit;
    case 74: goto fourth;
    case 77: goto call;
    case 78: goto decoded;
    case 80: goto output;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    passWord<true>(*this, L, 2);
    if (branchIf(IfZ))
        return natBranchOut(L, 3, uint16(L + 90));
    passWord<true>(*this, L, 5);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto phase;
    }
    resetBank(*this, L, 7);
    natWrite(L, 13, natSign12(L, 14));
    natCharge(2);
    passWord(*this, L, 16);
    natWrite(L, 17, natSign12(L, 18));
    natCharge(2 + 1);
    return natBranchOut(L, 19, uint16(L + 90));
phase:
    if (!phaseStep(*this, L, 20))
        goto output;
    andImm(*this, L, 33);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto highBit;
    }
    testImm<true>(*this, L, 36);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto second;
    }
    // 39: words left in the block; none: the header.
    passWord<true>(*this, L, 40);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto blockWord;
    }
    passTo(*this, L, 43);
    A1 = int16(natSign12(L, 46));
    Y = lsr(natLogic(Y & in(u16(A1))), 8);
    natCharge(2);
    A1 = int16(natSign12(L, 48));
    natRead(L, 49);
    Y = natAdd(Y, in(u16(A1)));
    natCharge(3);
    natWrite(L, 49, u16(hi(Y)));
    // 50: R6 = header & 0xFF; 54: R7 = the next word.
    A1 = int16(natRead(L, 51));
    A2 = int16(natSign12(L, 52));
    natRegRead(L, 53, 6);
    Y = natLogic(in(u16(A1)) & in(u16(A2)));
    natCharge(4);
    iwriteh(RegAddress(6), u16(hi(Y)));
    {
        const u16 v = natRead(L, 55);
        iwriteh(RegAddress(7), v);
        natCharge(2);
    }
blockWord:
    A1 = int16(natRead(L, 57));
    Y = natSub(in(u16(A1)), 0x1000u);
    natCharge(2);
    natWrite(L, 57, u16(hi(Y)));
    passTo(*this, L, 59);
    natCharge(2);
    goto call;
second:
    shifted(*this, L, 63, 4);
    natCharge(2);
    goto call;
highBit:
    testImm<true>(*this, L, 66);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto fourth;
    }
    natCharge(1);
    shifted(*this, L, 71, 8);
    natCharge(2);
    goto call;
fourth:
    shifted(*this, L, 75, 8);
    Y = shl(natLogic(Y), 4);
    natCharge(1);
call:
    natCharge(1);
    return natCall(L, 77, natAddr(L, 77));
decoded:
    keepY(*this, L, 79);
output:
    interpolate(*this, L, 80);
    return natEnd(L, 90);
}

// Stereo: one word gives two frames (bits 15-12 left, 11-8 right, then 7-4
// and 3-0 after the held word is shifted up by 8); each channel is decoded on
// its own bank, so a new frame calls the decoder twice.
int dsp3DO::adpcmvarstereo_77_12BDCLP(uint32 L)
{
    switch (PC - L) {
    case 22: goto phase;
    case 43: goto oddFrame;
    case 45: goto left;
    case 47: goto leftDecoded;
    case 52: goto callRight;
    case 53: goto rightDecoded;
    case 55: goto output;
    default: break;
    }
    passWord<true>(*this, L, 1);
    if (branchIf(IfZ)) {
        // The register base after the branch runs in its refill slot.
        RBASE = natRBase(L, 3);
        natCharge(1);
        goto phase;
    }
    RBASE = natRBase(L, 3);
    natCharge(1);
    resetBank(*this, L, 4);
    RBASE = natRBase(L, 10);
    natCharge(1);
    resetBank(*this, L, 11);
    natWrite(L, 17, natSign12(L, 18));
    natWrite(L, 19, natSign12(L, 20));
    natCharge(2 + 2 + 1);
    return natBranchOut(L, 21, uint16(L + 75));
phase:
    addBack(*this, L, 23);
    natCharge(2 + 1);
    if (branchIf(IfNotN)) {
        natCharge(1);
        goto output;
    }
    wrapBack(*this, L, 27);
    copy(*this, L, 29);
    copy(*this, L, 31);
    stepBack(*this, L, 34);
    andImm(*this, L, 37);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto oddFrame;
    }
    passTo(*this, L, 40);
    natCharge(2);
    goto left;
oddFrame:
    shifted(*this, L, 44, 8);
    natWrite(L, 44, u16(hi(Y)));
left:
    RBASE = natRBase(L, 45);
    natCharge(1 + 1);
    return natCall(L, 46, natAddr(L, 46));
leftDecoded:
    keepY(*this, L, 48);
    RBASE = natRBase(L, 49);
    natCharge(1);
    shifted(*this, L, 51, 4);
callRight:
    natCharge(1);
    return natCall(L, 52, natAddr(L, 52));
rightDecoded:
    keepY(*this, L, 54);
output:
    interpolate(*this, L, 55);
    interpolate(*this, L, 65);
    return natEnd(L, 75);
}
