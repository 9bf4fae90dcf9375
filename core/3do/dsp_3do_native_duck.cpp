// 3DO audio DSP natives: the stereo ADPCM players that carry their own decoder.
//
// The stream is 16-bit words, two stereo frames each (bits 15-12 left and
// 11-8 right, then 7-4 and 3-0); the word 0xF77F is a marker whose next word
// is a header, high byte the left step index and low byte the right one. The
// decoder runs on the register bank (R4 step, R6 index, R7 predictor, R8
// pointer, R9 difference, R10 code) with the step and index tables at the
// immediates of its own words. Every call adds gain x predictor of both
// channels to the period's buses (I 0x106 left, 0x107 right).
//
// The 242-word player decodes on every call and takes commands (negative:
// load one step entry and reset the index table and predictors; 0: stop;
// positive: play); the 250-word one is the same behind a toggle that skips
// every second call; the 158-word one decodes on even sample periods through
// its decoder as a subroutine and interpolates. Data words come from the
// program's code words at run time; registers go through RegAddress.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

namespace {

enum : uint16_t { IfLE = 25 };

// Register r as the operand word k reads it (PC as the interpreter holds it).
inline u16 regAt(dsp3DO &d, u32 L, u32 k, u16 r) { return d.natRegRead(L, k, r); }
// The word register r points at, read by the operand word k.
inline u16 regThrough(dsp3DO &d, u32 L, u32 k, u16 r)
{
    const u16 a = d.natRegRead(L, k, r);
    return d.ireadh(a);
}
inline void regPut(dsp3DO &d, u16 r, u32 y) { d.iwriteh(d.RegAddress(r), u16(hi(y))); }
// MOV register r = [k + 1], 2.
inline void movReg(dsp3DO &d, u32 L, u32 k, u16 r)
{
    const u16 v = d.natRead(L, k + 1);
    d.iwriteh(d.RegAddress(r), v);
    d.natCharge(2);
}
// MOV [k] = register r (the word k + 1), 2.
inline void movFromReg(dsp3DO &d, u32 L, u32 k, u16 r)
{
    const u16 v = regAt(d, L, k + 1, r);
    d.natWrite(L, k, v);
    d.natCharge(2);
}
// A + product, clipped, into the bus word: M1 [k], M2 [k+1], A1 the bus, 4.
inline void busProduct(dsp3DO &d, u32 L, u32 k, unsigned bus)
{
    d.M1 = int16_t(d.natRead(L, k));
    d.M2 = int16_t(d.natRead(L, k + 1));
    d.A1 = int16_t(d.iram[bus]);
    d.Y = d.natClip(d.natAdd(in(u16(d.A1)), dsp3DO::natProduct(d.M1, d.M2)));
    d.natCharge(4);
    d.iram[bus] = u16(hi(d.Y));
}
// R10 <<= n, the word's two register operands at k and k + 1, 3.
inline void shiftCode(dsp3DO &d, u32 L, u32 k, unsigned n)
{
    d.A1 = int16_t(regAt(d, L, k, 10));
    d.A2 = 0;
    d.Y = shl(d.natAdd(in(u16(d.A1)), 0), n);
    d.natCharge(3);
    regPut(d, 10, d.Y);
}

// The decoder at word b (48 words), from its offset `from` (0, 24 or 42; 48
// is its end) on. The step size is the entry at the index before this code's
// update; the difference is (magnitude x 4096 + 2048) x step / 32768.
void decode(dsp3DO &d, u32 L, u32 b, u32 from)
{
    if (from == 24)
        goto sum;
    if (from == 42)
        goto ceiling;
    if (from >= 48)
        return;
    // +0: R10 &= 0xF000 (the code in bits 15-12).
    d.A1 = int16_t(regAt(d, L, b + 1, 10));
    d.A2 = int16_t(d.natSign12(L, b + 2));
    d.Y = d.natLogic(in(u16(d.A1)) & in(u16(d.A2)));
    d.natCharge(3);
    regPut(d, 10, d.Y);
    // +3: R8 = step table + R6; two no-operations; +8: R4 = ((R8)).
    d.A1 = int16_t(d.natSign12(L, b + 4));
    d.A2 = int16_t(regAt(d, L, b + 5, 6));
    regAt(d, L, b + 5, 8);
    d.Y = d.natAdd(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(4);
    regPut(d, 8, d.Y);
    d.natCharge(2);
    {
        const u16 step = regThrough(d, L, b + 9, 8);
        d.iwriteh(d.RegAddress(4), step);
        d.natCharge(3);
    }
    // +10: Y = (R10 & 0x7000) | 0x800, the magnitude plus one half.
    d.A1 = int16_t(regAt(d, L, b + 11, 10));
    d.A2 = int16_t(d.natLong(L, b + 12));
    d.Y = d.natLogic(in(u16(d.A1)) & in(u16(d.A2)));
    d.natCharge(3);
    d.A1 = int16_t(d.natSign12(L, b + 14));
    d.Y = d.natLogic(d.Y | in(u16(d.A1)));
    d.natCharge(2);
    // +15: R9 = Y x R4.
    d.M1 = int16_t(regAt(d, L, b + 16, 4));
    regAt(d, L, b + 17, 9);
    d.Y = d.natLogic(dsp3DO::natProduct(d.M1, top(d.Y)));
    d.natCharge(3);
    regPut(d, 9, d.Y);
    // +18: the sign; +21: R9 = -R9.
    d.A1 = int16_t(regAt(d, L, b + 19, 10));
    d.Y = d.natLogic(in(u16(d.A1)));
    d.natCharge(2 + 1 + 1);
    if (d.branchIf(IfNotN)) {
        d.natCharge(1);
        goto sum;
    }
    d.A1 = int16_t(regAt(d, L, b + 22, 9));
    d.Y = d.natSub(0, in(u16(d.A1)));
    d.natCharge(2);
    regPut(d, 9, d.Y);
    d.natCharge(1);
sum:
    // +24: R7 = clip(R7 + R9).
    d.A1 = int16_t(regAt(d, L, b + 25, 7));
    d.A2 = int16_t(regAt(d, L, b + 25, 9));
    d.Y = d.natClip(d.natAdd(in(u16(d.A1)), in(u16(d.A2))));
    d.natCharge(3);
    regPut(d, 7, d.Y);
    // +26: Y = (R10 >> 8 & 0x70) >> 4, the magnitude; +30: R8 = index table + Y.
    d.A1 = int16_t(regAt(d, L, b + 27, 10));
    d.Y = lsr(d.natLogic(in(u16(d.A1))), 8);
    d.natCharge(2);
    d.A1 = int16_t(d.natSign12(L, b + 29));
    d.Y = lsr(d.natLogic(d.Y & in(u16(d.A1))), 4);
    d.natCharge(2);
    d.A1 = int16_t(d.natSign12(L, b + 31));
    regAt(d, L, b + 32, 8);
    d.Y = d.natAdd(in(u16(d.A1)), d.Y);
    d.natCharge(3);
    regPut(d, 8, d.Y);
    d.natCharge(2);
    // +35: R6 = clip(R6 + ((R8))); not above 0 becomes 0.
    d.A1 = int16_t(regAt(d, L, b + 36, 6));
    d.A2 = int16_t(regThrough(d, L, b + 36, 8));
    d.Y = d.natClip(d.natAdd(in(u16(d.A1)), in(u16(d.A2))));
    d.natCharge(4);
    regPut(d, 6, d.Y);
    d.natCharge(1 + 1);
    if (d.branchIf(IfGT)) {
        d.natCharge(1);
        goto ceiling;
    }
    d.iwriteh(d.RegAddress(6), d.natSign12(L, b + 40));
    d.natCharge(2 + 1 + 1);
    return;
ceiling:
    // +42: 89 or more becomes 88.
    d.A1 = int16_t(regAt(d, L, b + 43, 6));
    d.A2 = int16_t(d.natSign12(L, b + 44));
    d.Y = d.natSub(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3 + 2 + 1);
    if (d.branchIf(IfLess)) {
        d.natCharge(1);
        return;
    }
    d.iwriteh(d.RegAddress(6), d.natSign12(L, b + 47));
    d.natCharge(2);
}

// A wait loop at word w: Y = [w + 1] until nonzero, the backward branch at
// w + 3 taking the budget test. False when the budget stopped it.
bool waitFor(dsp3DO &d, u32 L, u32 w)
{
    for (;;) {
        d.A1 = int16_t(d.natRead(L, w + 1));
        d.Y = d.natLogic(in(u16(d.A1)));
        d.natCharge(2 + 1 + 1);
        if (!d.branchIf(IfZ))
            return true;
        if (d.natBudgetStop(L, w + 3, w))
            return false;
        d.natCharge(1);
    }
}

// The player of 240 code words at L, its words from 1 on moved by o (8 in
// the toggled player, whose words 1-8 are the toggle); `at` is the entry
// offset less o.
int play(dsp3DO &d, u32 L, u32 o, u32 at)
{
    const auto k = [o](u32 x) { return o + x; };
    u32 leftFrom = 0, rightFrom = 0;
    switch (at) {
    case 43: goto stop;
    case 232: goto output;
    case 52: goto playing;
    case 89: goto phase;
    case 59: goto waitData;
    case 87: goto hold;
    case 71: goto waitHeader;
    case 97: goto left;
    case 127: leftFrom = 24; goto leftDecoder;
    case 145: leftFrom = 42; goto leftDecoder;
    case 151: goto leftStore;
    case 172: goto right;
    case 202: rightFrom = 24; goto rightDecoder;
    case 220: rightFrom = 42; goto rightDecoder;
    case 226: goto rightStore;
    default: break;
    }
    d.RBASE = d.natRBase(L, 0);
    d.natCharge(1);
    if (o) {
        // 1: [6] = [2] + 1 & 1 (one data word); odd: only the output.
        d.A1 = int16_t(d.natRead(L, 2));
        d.A2 = 1;
        d.Y = d.natAdd(in(u16(d.A1)), in(1));
        d.natCharge(3);
        d.A1 = 1;
        d.natRead(L, 6);
        d.Y = d.natLogic(d.Y & in(1));
        d.natCharge(3);
        d.natWrite(L, 6, u16(hi(d.Y)));
        d.natCharge(1 + 1);
        if (d.branchIf(IfNotZ)) {
            d.natCharge(1);
            goto output;
        }
    }
    // 1: EO 0x309 = command + 0 (its read of 0x309 gives 0); by the sign.
    d.A1 = int16_t(d.natRead(L, k(2)));
    d.A2 = 0;
    d.Y = d.natAdd(in(u16(d.A1)), 0);
    d.natCharge(4);
    d.iwriteh(0x309, u16(hi(d.Y)));
    d.natCharge(1 + 1);
    if (d.branchIf(IfNotN)) {
        d.natCharge(1);
        goto stop;
    }
    // 7: load: R8 = step table + command + 0x8000; ((R8)) = the entry.
    d.A1 = int16_t(0x8000);
    d.Y = d.natSub(d.Y, in(0x8000));
    d.natCharge(2);
    d.A1 = int16_t(d.natSign12(L, k(10)));
    regAt(d, L, k(11), 8);
    d.Y = d.natAdd(in(u16(d.A1)), d.Y);
    d.natCharge(3);
    regPut(d, 8, d.Y);
    d.natCharge(2);
    {
        const u16 v = d.natRead(L, k(15));
        d.PC = u16(L + k(16));
        d.iwriteh(d.ireadh(d.RegAddress(8)), v);
        d.natCharge(2);
    }
    // 16: scratch = 0 - 1; the index table -1 -1 -1 -1 2 4 6 8; predictors 0.
    d.A1 = 0;
    d.A2 = 1;
    d.natRead(L, k(19));
    d.Y = d.natSub(0, in(1));
    d.natCharge(4);
    d.natWrite(L, k(19), u16(hi(d.Y)));
    d.natCharge(2);
    for (u32 i = 0; i < 4; ++i) {
        const u16 v = d.natRead(L, k(23 + 2 * i));
        d.natWrite(L, k(22 + 2 * i), v);
        d.natCharge(2);
    }
    for (u32 i = 0; i < 4; ++i)
        d.natWrite(L, k(30 + 2 * i), u16(2 + 2 * i));
    d.natWrite(L, k(38), 0);
    d.natWrite(L, k(40), 0);
    d.natCharge(6 * 2 + 1 + 1);
    goto output;
stop:
    // 43: positive plays; 0 stops: phase 1, the two stop words 1 and 0.
    d.natCharge(1);
    if (d.branchIf(IfNotZ)) {
        d.natCharge(1);
        goto playing;
    }
    d.natWrite(L, k(44), 1);
    d.natWrite(L, k(46), 1);
    d.natWrite(L, k(48), 0);
    d.natCharge(3 * 2 + 1 + 1 + 1);
    goto output;
playing:
    // 52: R10 = the held word; the phase toggles; 1: its low byte.
    movReg(d, L, k(52), 10);
    d.A1 = int16_t(d.natRead(L, k(55)));
    d.A2 = 1;
    d.Y = d.natLogic(in(u16(d.A1)) ^ in(1));
    d.natCharge(3);
    d.natWrite(L, k(55), u16(hi(d.Y)));
    d.natCharge(1 + 1);
    if (d.branchIf(IfNotZ)) {
        d.natCharge(1);
        goto phase;
    }
waitData:
    // 59: wait for data; 63: the next word; a marker brings the header.
    if (!waitFor(d, L, k(59)))
        return 0;
    movReg(d, L, k(63), 10);
    d.natCharge(1);
    d.A1 = int16_t(regAt(d, L, k(67), 10));
    d.A2 = int16_t(0xF77F);
    d.Y = d.natSub(in(u16(d.A1)), in(0xF77F));
    d.natCharge(3 + 1 + 1);
    if (d.branchIf(IfNotZ)) {
        d.natCharge(1);
        goto hold;
    }
waitHeader:
    // 71: wait; 75: scratch = header; left index = header >> 8
    // (arithmetic), right index = header & 0xFF; 86: back to 59.
    if (!waitFor(d, L, k(71)))
        return 0;
    d.natWrite(L, k(75), d.natRead(L, k(76)));
    d.natCharge(2 + 1);
    d.A1 = int16_t(d.natRead(L, k(79)));
    d.A2 = 0;
    d.natRead(L, k(81));
    d.Y = asr(d.natAdd(in(u16(d.A1)), 0), 8);
    d.natCharge(4);
    d.natWrite(L, k(81), u16(hi(d.Y)));
    d.A1 = int16_t(d.natRead(L, k(83)));
    d.A2 = 0xFF;
    d.natRead(L, k(85));
    d.Y = d.natLogic(in(u16(d.A1)) & in(0xFF));
    d.natCharge(4);
    d.natWrite(L, k(85), u16(hi(d.Y)));
    d.natCharge(1);
    if (d.natBudgetStop(L, k(86), k(59)))
        return 0;
    d.natCharge(1);
    goto waitData;
hold:
    // 87: the held word = R10.
    movFromReg(d, L, k(87), 10);
phase:
    // 89: phase 1: R10 <<= 8.
    d.A1 = int16_t(d.natRead(L, k(90)));
    d.A2 = 1;
    d.Y = d.natLogic(in(u16(d.A1)) & in(1));
    d.natCharge(3 + 1 + 1);
    if (d.branchIf(IfZ)) {
        d.natCharge(1);
        goto left;
    }
    shiftCode(d, L, k(95), 8);
left:
    // 97: the left channel's step, index and predictor through the decoder.
    movReg(d, L, k(97), 4);
    movReg(d, L, k(99), 6);
    movReg(d, L, k(101), 7);
leftDecoder:
    decode(d, L, k(103), leftFrom);
leftStore:
    movFromReg(d, L, k(151), 4);
    movFromReg(d, L, k(153), 6);
    movFromReg(d, L, k(155), 7);
    // 157: the right channel's code: the held word << 4, << 8 more in phase 1.
    movReg(d, L, k(157), 10);
    d.natCharge(2);
    shiftCode(d, L, k(162), 4);
    d.A1 = int16_t(d.natRead(L, k(165)));
    d.A2 = 1;
    d.Y = d.natLogic(in(u16(d.A1)) & in(1));
    d.natCharge(3 + 1 + 1);
    if (d.branchIf(IfZ)) {
        d.natCharge(1);
        goto right;
    }
    shiftCode(d, L, k(170), 8);
right:
    movReg(d, L, k(172), 4);
    movReg(d, L, k(174), 6);
    movReg(d, L, k(176), 7);
rightDecoder:
    decode(d, L, k(178), rightFrom);
rightStore:
    movFromReg(d, L, k(226), 4);
    movFromReg(d, L, k(228), 6);
    movFromReg(d, L, k(230), 7);
output:
    // 232: the buses += gain x predictor, clipped.
    busProduct(d, L, k(233), 0x06);
    busProduct(d, L, k(237), 0x07);
    return d.natEnd(L, k(240));
}

}  // namespace

int dsp3DO::adpcmduck22s_242_2RSQ8JT(uint32 L)
{
    return play(*this, L, 0, PC - L);
}

int dsp3DO::adpcmduck22s_250_3LCEDT6(uint32 L)
{
    const uint32 at = PC - L;
    return play(*this, L, 8, at > 8 ? at - 8 : 0);
}

// Even periods decode one code per channel (A from bits 11-8, B from 15-12
// of the held word, then 3-0 and 7-4) and output the midpoints of the new and
// previous predictors; odd periods output the held predictors. A command of 0
// or less stops the even periods only.
int dsp3DO::adpcmduck22s_158_25S866D(uint32 L)
{
    u32 from = 0;
    switch (PC - L) {
    case 96: goto odd;
    case 34: goto readAhead;
    case 44: goto channelA;
    case 42: goto shiftHeld;
    case 54: goto storeA;
    case 105: goto decoder;
    case 69: goto storeB;
    case 129: from = 24; goto decoder;
    case 147: from = 42; goto decoder;
    case 153: from = 48; goto decoder;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    // 1: the period's parity.
    A1 = int16(iram[0x05]);
    A2 = 1;
    Y = natLogic(in(u16(A1)) & in(1));
    natCharge(3 + 2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto odd;
    }
    // 5: EO 0x309 = command + 0; not positive: out.
    A1 = int16(natRead(L, 6));
    A2 = 0;
    Y = natAdd(in(u16(A1)), 0);
    natCharge(4);
    iwriteh(0x309, u16(hi(Y)));
    natCharge(1 + 1);
    if (branchIf(IfLE))
        return natBranchOut(L, 10, uint16(L + 156));
    // 11: the phase += 0x8000; 1 (negative): the second byte.
    A1 = int16(natRead(L, 12));
    A2 = int16(0x8000);
    Y = natAdd(in(u16(A1)), in(0x8000));
    natCharge(3);
    natWrite(L, 12, u16(hi(Y)));
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto readAhead;
    }
    // 15: held = read-ahead; after a marker the header and the next word.
    natWrite(L, 15, natRead(L, 16));
    natCharge(2);
    A1 = int16(natRead(L, 18));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto channelA;
    }
    iram[0x02] = natRead(L, 21);
    natCharge(2);
    A1 = int16(iram[0x02]);
    natRead(L, 24);
    Y = lsr(natLogic(in(u16(A1))), 8);
    natCharge(3);
    natWrite(L, 24, u16(hi(Y)));
    A1 = int16(iram[0x02]);
    A2 = 0xFF;
    natRead(L, 28);
    Y = natLogic(in(u16(A1)) & in(0xFF));
    natCharge(4);
    natWrite(L, 28, u16(hi(Y)));
    natWrite(L, 29, natRead(L, 30));
    natWrite(L, 31, 0);
    natCharge(2 + 2 + 1 + 1);
    goto channelA;
readAhead:
    // 34: read-ahead = the next word; the marker sets the flag.
    A1 = int16(natRead(L, 35));
    natRead(L, 36);
    Y = natLogic(in(u16(A1)));
    natCharge(3);
    natWrite(L, 36, u16(hi(Y)));
    A1 = int16(0xF77F);
    Y = natSub(Y, in(0xF77F));
    natCharge(2 + 2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto shiftHeld;
    }
    natWrite(L, 40, 1);
    natCharge(2);
shiftHeld:
    // 42: held <<= 8.
    A1 = int16(natRead(L, 43));
    Y = shl(natLogic(in(u16(A1))), 8);
    natCharge(2);
    natWrite(L, 43, u16(hi(Y)));
channelA:
    // 44: A: R4, R6, R10 = held << 4, R7; the decoder, back at 54.
    movReg(*this, L, 44, 4);
    movReg(*this, L, 46, 6);
    A1 = int16(natRead(L, 49));
    regAt(*this, L, 50, 10);
    Y = shl(natLogic(in(u16(A1))), 4);
    natCharge(3);
    regPut(*this, 10, Y);
    movReg(*this, L, 51, 7);
    natCharge(1);
    return natCall(L, 53, uint16(L + 105));
storeA:
    movFromReg(*this, L, 54, 7);
    movFromReg(*this, L, 56, 4);
    movFromReg(*this, L, 58, 6);
    // 60: B: R4, R6, R10 = held, R7; the decoder, back at 69.
    movReg(*this, L, 60, 4);
    movReg(*this, L, 62, 6);
    movReg(*this, L, 64, 10);
    movReg(*this, L, 66, 7);
    natCharge(1);
    return natCall(L, 68, uint16(L + 105));
storeB:
    movFromReg(*this, L, 69, 7);
    movFromReg(*this, L, 71, 4);
    movFromReg(*this, L, 73, 6);
    // 75: Y = new / 2 + previous x 0x4000; right bus += Y x gain; previous
    // = new; 85: the same for B into the left bus.
    for (const u32 b : {75u, 85u}) {
        A1 = int16(natRead(L, b + 1));
        Y = asr(natLogic(in(u16(A1))), 1);
        natCharge(2);
        M1 = int16(natRead(L, b + 3));
        M2 = int16(0x4000);
        Y = natAdd(natProduct(M1, M2), Y);
        natCharge(3);
        M1 = int16(natRead(L, b + 6));
        A1 = int16(iram[b == 75 ? 0x07 : 0x06]);
        Y = natClip(natAdd(in(u16(A1)), natProduct(M1, top(Y))));
        natCharge(3);
        iram[b == 75 ? 0x07 : 0x06] = u16(hi(Y));
        natWrite(L, b + 8, natRead(L, b + 9));
        natCharge(2);
    }
    natCharge(1);
    return natBranchOut(L, 95, uint16(L + 156));
odd:
    // 96: the held predictors x gain into the buses.
    busProduct(*this, L, 97, 0x06);
    busProduct(*this, L, 101, 0x07);
    natCharge(1);
    return natBranchOut(L, 104, uint16(L + 156));
decoder:
    // 105: the decoder as a subroutine, left by its return at 153.
    decode(*this, L, 105, from);
    natCharge(1);
    return natReturn(L, 153);
}
