// 3DO audio DSP natives: the ADPCM subroutine and the register fragments.
//
// `decodeadpcm` turns the 4-bit code in bits 15-12 of Y into the next sample
// on its register bank (R4 step, R6 index, R7 predictor, R8 pointer, R9
// difference, R10 code), with the index-adjustment and step tables at the
// immediates of words 23 and 41, read on every call; it leaves by the
// guest's return. `DSPPDHDR` fetches 0, 1 or 2 bytes from the input FIFO by
// the flags the code before it left and interpolates between the last two.
// Registers go through RegAddress, so any bank (and any special address a
// bank reaches) behaves as interpreted.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

// One register operand of the word k: its value (PC as the interpreter holds
// it while reading k), or through it when `indirect`.
namespace {

inline u16 regOperand(dsp3DO &d, u32 L, u32 k, u16 reg, bool indirect = false)
{
    const u16 v = d.natRegRead(L, k, reg);
    if (!indirect)
        return v;
    d.PC = u16(L + k + 1);
    return d.ireadh(v);
}

inline void regWrite(dsp3DO &d, u16 reg, u32 y) { d.iwriteh(d.RegAddress(reg), u16(hi(y))); }

}  // namespace

int dsp3DO::decodeadpcm_51_1EOGJBC(uint32 L)
{
    const uint32 at = PC - L;
    if (at == 16)
        goto sum;
    if (at == 34)
        goto ceiling;
    if (at == 40)
        goto lookup;
    // 0: R10 = Y & 0xF000 (the code); Y = (Y & 0x7000) | 0x800.
    A1 = int16(natSign12(L, 1));
    regOperand(*this, L, 2, 10);
    Y = natLogic(Y & in(u16(A1)));
    natCharge(3);
    regWrite(*this, 10, Y);
    A1 = int16(natLong(L, 4));
    Y = natLogic(Y & in(u16(A1)));
    natCharge(2);
    A1 = int16(natSign12(L, 6));
    Y = natLogic(Y | in(u16(A1)));
    natCharge(2);
    // 7: R9 = (R4 x Y) << 1, the difference.
    M1 = int16(regOperand(*this, L, 8, 4));
    regOperand(*this, L, 9, 9);
    Y = shl(natLogic(natProduct(M1, top(Y))), 1);
    natCharge(3);
    regWrite(*this, 9, Y);
    // 10: the code's sign; 13: R9 = -R9.
    A1 = int16(regOperand(*this, L, 11, 10));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfNotN)) {
        natCharge(1);
        goto sum;
    }
    A1 = int16(regOperand(*this, L, 14, 9));
    Y = natSub(0, in(u16(A1)));
    natCharge(2);
    regWrite(*this, 9, Y);
    natCharge(1);
sum:
    // 16: R7 = clip(R7 + R9).
    A1 = int16(regOperand(*this, L, 17, 7));
    A2 = int16(regOperand(*this, L, 17, 9));
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(3);
    regWrite(*this, 7, Y);
    // 18: the magnitude (R10 >> 12) & 7; 22: R8 = index table + it.
    A1 = int16(regOperand(*this, L, 19, 10));
    Y = lsr(natLogic(in(u16(A1))), 8);
    natCharge(2);
    A1 = int16(natSign12(L, 21));
    Y = lsr(natLogic(Y & in(u16(A1))), 4);
    natCharge(2);
    A1 = int16(natSign12(L, 23));
    regOperand(*this, L, 24, 8);
    Y = natAdd(in(u16(A1)), Y);
    natCharge(3);
    regWrite(*this, 8, Y);
    natCharge(2);
    // 27: R6 = clip(R6 + ((R8))); at most 0 becomes 0.
    A1 = int16(regOperand(*this, L, 28, 6));
    A2 = int16(regOperand(*this, L, 28, 8, true));
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(4);
    regWrite(*this, 6, Y);
    natCharge(1 + 1);
    if (branchIf(IfGT)) {
        natCharge(1);
        goto ceiling;
    }
    iwriteh(RegAddress(6), natSign12(L, 32));
    natCharge(2 + 2);
    goto lookup;
ceiling:
    // 34: 89 or more becomes 88.
    A1 = int16(regOperand(*this, L, 35, 6));
    A2 = int16(natSign12(L, 36));
    Y = natSub(in(u16(A1)), in(u16(A2)));
    natCharge(3 + 1 + 2);
    if (branchIf(IfLess)) {
        natCharge(1);
        goto lookup;
    }
    iwriteh(RegAddress(6), natSign12(L, 39));
    natCharge(2);
lookup:
    // 40: R8 = step table + R6; Y = R7; R4 = ((R8)); return.
    A1 = int16(natSign12(L, 41));
    A2 = int16(regOperand(*this, L, 42, 6));
    regOperand(*this, L, 42, 8);
    Y = natAdd(in(u16(A1)), in(u16(A2)));
    natCharge(4);
    regWrite(*this, 8, Y);
    natCharge(1);
    A1 = int16(regOperand(*this, L, 45, 7));
    Y = natLogic(in(u16(A1)));
    natCharge(2);
    {
        const u16 step = regOperand(*this, L, 47, 8, true);
        PC = u16(L + 48);
        iwriteh(RegAddress(4), step);
    }
    natCharge(3 + 1);
    return natReturn(L, 48);
}

int dsp3DO::DSPPDHDR_36_K7SSB1(uint32 L)
{
    const uint32 at = PC - L;
    switch (at) {
    case 8: goto oneWord;
    case 14: goto newer;
    case 23: goto fetchNewer;
    case 29: goto lowNewer;
    case 31: goto interpolate;
    default: break;
    }
    natCharge(1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto newer;
    }
    natCharge(1);
    if (branchIf(IfNotC)) {
        natCharge(1);
        goto interpolate;
    }
    // 2: two bytes; the byte phase picks the held word's low byte or a new word.
    A1 = int16(regOperand(*this, L, 3, 4));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneWord;
    }
    A1 = int16(regOperand(*this, L, 6, 5));
    regOperand(*this, L, 6, 6);
    Y = shl(natLogic(in(u16(A1))), 8);
    natCharge(3);
    regWrite(*this, 6, Y);
    natCharge(2);
    goto fetchNewer;
oneWord:
    // 8: R5 = ((R8)), R6 = its high byte; 13: go to 29.
    A1 = int16(regOperand(*this, L, 9, 8, true));
    regOperand(*this, L, 9, 5);
    Y = natLogic(in(u16(A1)));
    natCharge(4);
    regWrite(*this, 5, Y);
    A1 = int16(natSign12(L, 11));
    regOperand(*this, L, 12, 6);
    Y = natLogic(Y & in(u16(A1)));
    natCharge(3);
    regWrite(*this, 6, Y);
    natCharge(2);
    goto lowNewer;
newer:
    // 14: the phase back under 1.0; older = newer; the byte phase toggles.
    A1 = int16(regOperand(*this, L, 15, 9));
    A2 = int16(natLong(L, 16));
    Y = natSub(in(u16(A1)), in(u16(A2)));
    natCharge(3);
    regWrite(*this, 9, Y);
    {
        const u16 v = regOperand(*this, L, 18, 7);
        PC = u16(L + 19);
        iwriteh(RegAddress(6), v);
        natCharge(2);
    }
    A1 = int16(regOperand(*this, L, 20, 4));
    A2 = int16(natLong(L, 21));
    Y = natAdd(in(u16(A1)), in(u16(A2)));
    natCharge(3);
    regWrite(*this, 4, Y);
    natCharge(1 + 2);
    if (branchIf(IfN)) {
        natCharge(1);
        goto lowNewer;
    }
fetchNewer:
    // 23: R5 = ((R8)), R7 = its high byte; go to 31.
    A1 = int16(regOperand(*this, L, 24, 8, true));
    regOperand(*this, L, 24, 5);
    Y = natLogic(in(u16(A1)));
    natCharge(4);
    regWrite(*this, 5, Y);
    A1 = int16(natSign12(L, 26));
    regOperand(*this, L, 27, 7);
    Y = natLogic(Y & in(u16(A1)));
    natCharge(3);
    regWrite(*this, 7, Y);
    natCharge(2);
    goto interpolate;
lowNewer:
    // 29: R7 = the held word's low byte.
    A1 = int16(regOperand(*this, L, 30, 5));
    regOperand(*this, L, 30, 7);
    Y = shl(natLogic(in(u16(A1))), 8);
    natCharge(3);
    regWrite(*this, 7, Y);
interpolate:
    // 31: Y = R9 x R6 - R6; 33: Y = R7 x R9 - Y (older + phase x (newer - older)).
    M1 = int16(regOperand(*this, L, 32, 9));
    M2 = int16(regOperand(*this, L, 32, 6));
    A1 = int16(regOperand(*this, L, 32, 6));
    Y = natSub(natProduct(M1, M2), in(u16(A1)));
    natCharge(4);
    M1 = int16(regOperand(*this, L, 34, 7));
    M2 = int16(regOperand(*this, L, 34, 9));
    Y = natSub(natProduct(M1, M2), Y);
    natCharge(3);
    return natEnd(L, 35);
}

// ---------------------------------------------------------------------------
// The nibble-table decoder: two 16-entry tables loaded from input port 1,
// then four-bit codes of ports 2, 3 and 4 mapped through them.

namespace {

// One decode group at b: the coded word from [b+1] (kept in [b+2]), its four
// nibbles high first, each through the table at the immediate of word b+7
// (and b+13, b+21, b+29) into the output [b+15] ([b+23], [b+31], [b+33]).
// 39 clocks.
void tableGroup(dsp3DO &d, u32 L, u32 b)
{
    passTo(d, L, b + 1);
    // b+3: Y = 8 x Y & 0xF, the top nibble (the product shifts right by 12).
    d.M1 = int16_t(d.natSign12(L, b + 4));
    d.A1 = int16_t(d.natSign12(L, b + 5));
    d.Y = d.natLogic(dsp3DO::natProduct(d.M1, top(d.Y)) & in(u16(d.A1)));
    d.natCharge(3);
    // A pointer: Y = table + Y, to word k+1.
    const auto pointer = [&](u32 k) {
        d.A1 = int16_t(d.natSign12(L, k));
        d.natRead(L, k + 1);
        d.Y = d.natAdd(d.Y, in(u16(d.A1)));
        d.natCharge(3);
        d.natWrite(L, k + 1, u16(hi(d.Y)));
    };
    // A nibble: Y = ([k] & immediate k+1) >> shift.
    const auto nibble = [&](u32 k, unsigned shift) {
        d.A1 = int16_t(d.natRead(L, k));
        d.A2 = int16_t(d.natSign12(L, k + 1));
        d.Y = lsr(d.natLogic(in(u16(d.A1)) & in(u16(d.A2))), shift);
        d.natCharge(3);
    };
    // An output: MOV [k] = [[k+1]], 3.
    const auto output = [&](u32 k) {
        d.PC = u16(L + k + 2);
        const u16 v = d.ireadh(d.ireadh(d.natAddr(L, k + 1)));
        d.natWrite(L, k, v);
        d.natCharge(3);
    };
    pointer(b + 7);
    nibble(b + 10, 8);
    pointer(b + 13);
    output(b + 15);
    nibble(b + 18, 4);
    pointer(b + 21);
    output(b + 23);
    nibble(b + 26, 0);
    pointer(b + 29);
    output(b + 31);
    output(b + 33);
}

}  // namespace

int dsp3DO::ezflix225_219_15ES0UN(uint32 L)
{
    const uint32 at = PC - L;
    if (at == 17)
        goto load;
    if (at == 38)
        goto decode;
    if (at == 145)
        goto wait;
    // 0: a new block marker restarts the table load.
    A1 = int16(natRead(L, 1));
    A2 = int16(natRead(L, 2));
    Y = natSub(in(u16(A1)), in(u16(A2)));
    natCharge(3 + 1 + 2);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto load;
    }
    natWrite(L, 4, natSign12(L, 5));
    natCharge(2);
    copy(*this, L, 6);
    for (uint32 k = 8; k < 16; k += 2) {
        A1 = int16(natRead(L, k + 1));
        Y = natLogic(in(u16(A1)));
        natCharge(2);
    }
    natCharge(1);
    return natBranchOut(L, 16, uint16(L + 217));
load:
    // 17: entries left; none: decode.
    A1 = int16(natRead(L, 18));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto decode;
    }
    // 20: index = 0x10 - count; the two pointers; count - 1; both entries.
    A1 = int16(natSign12(L, 21));
    natRead(L, 22);
    Y = natSub(in(u16(A1)), Y);
    natCharge(3);
    natWrite(L, 22, u16(hi(Y)));
    natCharge(1);
    A1 = int16(natSign12(L, 25));
    natRead(L, 26);
    Y = natAdd(Y, in(u16(A1)));
    natCharge(3);
    natWrite(L, 26, u16(hi(Y)));
    A1 = int16(natRead(L, 28));
    A2 = int16(natSign12(L, 29));
    natRead(L, 30);
    Y = natAdd(in(u16(A1)), in(u16(A2)));
    natCharge(4);
    natWrite(L, 30, u16(hi(Y)));
    A1 = int16(natRead(L, 32));
    Y = natSub(in(u16(A1)), 0x1000u);
    natCharge(2);
    natWrite(L, 32, u16(hi(Y)));
    for (uint32 k = 33; k < 37; k += 2) {
        const u16 v = natRead(L, k + 1);
        PC = uint16(L + k + 2);
        iwriteh(ireadh(natAddr(L, k)), v);
        natCharge(2);
    }
    natCharge(1);
    return natBranchOut(L, 37, uint16(L + 217));
decode:
    tableGroup(*this, L, 38);
    tableGroup(*this, L, 73);
    tableGroup(*this, L, 108);
    // 143: Y = 2 >> 4, then down by the lowest unit until negative.
    A1 = int16(natSign12(L, 144));
    Y = asr(natLogic(in(u16(A1))), 4);
    natCharge(2);
wait:
    for (;;) {
        Y = natSub(Y, 0x1000u);
        natCharge(1 + 1 + 2);
        if (!branchIf(IfGE))
            break;
        if (natBudgetStop(L, 146, 145))
            return 0;
        natCharge(1);
    }
    tableGroup(*this, L, 147);
    tableGroup(*this, L, 182);
    return natEnd(L, 217);
}

// ---------------------------------------------------------------------------
// ADPCM players: the decoding is the guest's subroutine, called at the address
// in a code word; the player is entered again at the offset after the call.

// One code per period from a counter 0-3: 0 reads a new word (bits 15-12),
// 1-3 take bits 11-8, 7-4, 3-0 of the held word; a reset request restarts the
// bank (R6 = R7 = 0, R4 = 7) and the counter, dropping one input word.
int dsp3DO::adpcmmono_51_VPNPTJ(uint32 L)
{
    switch (PC - L) {
    case 16: goto count;
    case 36: goto newWord;
    case 40: goto second;
    case 43: goto third;
    case 45: goto call;
    case 46: goto output;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    A1 = int16(natRead(L, 2));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto count;
    }
    iwriteh(RegAddress(6), natSign12(L, 5));
    iwriteh(RegAddress(7), natSign12(L, 7));
    iwriteh(RegAddress(4), natSign12(L, 9));
    natWrite(L, 10, natSign12(L, 11));
    natCharge(2 + 2 + 2 + 2);
    A1 = int16(natRead(L, 13));
    Y = natLogic(in(u16(A1)));
    natCharge(2);
    natWrite(L, 14, natSign12(L, 15));
    natCharge(2);
count:
    // 16: counter = ([17] + 1) & 3 to [21]; NOP; tests for 0, 1, 2.
    testImm(*this, L, 17);
    A1 = int16(natSign12(L, 20));
    natRead(L, 21);
    Y = natLogic(Y & in(u16(A1)));
    natCharge(3);
    natWrite(L, 21, u16(hi(Y)));
    natCharge(1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto newWord;
    }
    A1 = int16(natSign12(L, 25));
    Y = natSub(Y, in(u16(A1)));
    natCharge(2 + 1 + 2);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto second;
    }
    A1 = int16(natRead(L, 28));
    A2 = int16(natSign12(L, 29));
    Y = natSub(in(u16(A1)), in(u16(A2)));
    natCharge(3 + 1 + 2);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto third;
    }
    // 31: counter 3: bits 3-0, as << 24 then << 4.
    natCharge(1);
    A1 = int16(natRead(L, 33));
    Y = shl(natLogic(in(u16(A1))), 8);
    natCharge(2);
    Y = shl(natLogic(Y), 4);
    natCharge(1 + 2);
    goto call;
newWord:
    passTo(*this, L, 37);
    natCharge(2);
    goto call;
second:
    A1 = int16(natRead(L, 41));
    Y = shl(natLogic(in(u16(A1))), 4);
    natCharge(2 + 2);
    goto call;
third:
    A1 = int16(natRead(L, 44));
    Y = shl(natLogic(in(u16(A1))), 8);
    natCharge(2);
call:
    natCharge(1);
    return natCall(L, 45, natAddr(L, 45));
output:
    productTo(*this, L, 47);
    return natEnd(L, 49);
}
