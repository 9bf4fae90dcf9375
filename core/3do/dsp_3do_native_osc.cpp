// 3DO audio DSP natives: oscillators. A phase word advanced by an increment
// each sample frame (the slow ones carry into a high word), shaped into the
// output: impulse, square, pulse, sawtooth, triangle, a pulse modulated by a
// triangle, a sawtooth with an envelope, and the resampling subroutine.
#include "dsp_3do_native_ops.h"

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

using namespace dspnat;

namespace {

// Y = A1 (left-justified immediate at k) - Y (sub) or + Y, shifted left by
// `shift`: the folding steps of the triangle shapes, 2.
inline void fold(dsp3DO &d, uint32_t L, uint32_t k, bool sub, unsigned shift)
{
    d.A1 = int16_t(d.natLong(L, k));
    d.Y = shl(sub ? d.natSub(in(uint16_t(d.A1)), d.Y) : d.natAdd(in(uint16_t(d.A1)), d.Y), shift);
    d.natCharge(2);
}

// Y = A1 [k] + C (add with carry): the high word of a slow phase; with Back
// written back to [k], 2.
template <bool Back>
inline void carryInto(dsp3DO &d, uint32_t L, uint32_t k)
{
    const uint32_t carry = (d.AluFlags & 16u) ? 0x10000u : 0u;
    d.A1 = int16_t(d.natRead(L, k));
    d.Y = d.natAdd(in(uint16_t(d.A1)), carry);
    d.natCharge(2);
    if (Back)
        d.natWrite(L, k, uint16_t(d.Y >> 16));
}

// Y = -A1 [k], to [k+1], 3.
inline void negateTo(dsp3DO &d, uint32_t L, uint32_t k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.natRead(L, k + 1);
    d.Y = d.natSub(0, in(uint16_t(d.A1)));
    d.natCharge(3);
    d.natWrite(L, k + 1, uint16_t(d.Y >> 16));
}

// Y = A1 [k] - Y, 2.
inline void subFrom(dsp3DO &d, uint32_t L, uint32_t k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.Y = d.natSub(in(uint16_t(d.A1)), d.Y);
    d.natCharge(2);
}

}  // namespace

// An impulse: the amplitude [9] to [8] in the frame where the phase [1]
// carries out of 16 bits, else 0 to [5]. A no-operation stands between the
// phase step and the carry test. Entry 8.
int dsp3DO::impulse_12_UTH7I7(uint32 L)
{
    if (PC - L != 8) {
        addBack(*this, L, 1);
        natCharge(1 + 1);
        if (!branchIf(IfC)) {
            natWrite(L, 5, natSign12(L, 6));
            natCharge(2 + 1);
            return natBranchOut(L, 7, uint16(L + 10));
        }
        natCharge(1);
    }
    copy(*this, L, 8);
    return natEnd(L, 10);
}

// The two-level outputs of the square and pulse shapes: GT/GE copies the
// amplitude [at+1] to [at], else the negated amplitude [neg] goes to [neg+1]
// and the program leaves by its jump at word `jump`.
int dsp3DO::natTwoLevel(uint32 L, bool high, uint32 neg, uint32 jump, uint32 at)
{
    if (!high) {
        negateTo(*this, L, neg);
        natCharge(1);
        return natBranchOut(L, jump, uint16(L + jump + 3));
    }
    copy(*this, L, at);
    return natEnd(L, at + 2);
}

// A square wave: phase [1] += [2]; GT: the amplitude, else its negation.
int dsp3DO::square_12_32ACQ3D(uint32 L)
{
    if (PC - L == 8)
        return natTwoLevel(L, true, 5, 7, 8);
    addBack(*this, L, 1);
    natCharge(2 + 1);
    const bool high = branchIf(IfGT);
    natCharge(high ? 1 : 0);
    return natTwoLevel(L, high, 5, 7, 8);
}

// A pulse wave: phase [1] += [2]; width [4] >= phase: the amplitude.
int dsp3DO::pulse_14_1UPGTEA(uint32 L)
{
    if (PC - L == 10)
        return natTwoLevel(L, true, 7, 9, 10);
    addBack(*this, L, 1);
    subFrom(*this, L, 4);
    natCharge(2 + 1);
    const bool high = branchIf(IfGE);
    natCharge(high ? 1 : 0);
    return natTwoLevel(L, high, 7, 9, 10);
}

// A triangle wave from the phase [1] += [2]: 2 (p + 16384) for p < 0,
// 2 (16383 - p) + 1 otherwise, times the amplitude [11]. Entries 8, 10.
int dsp3DO::triangle_15_3404E5T(uint32 L)
{
    switch (PC - L) {
    case 8: goto rising;
    case 10: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto rising;
    }
    fold(*this, L, 5, true, 0);
    Y = shl(natSub(Y, 0x1000u), 1);
    natCharge(1 + 2);
    goto output;
rising:
    fold(*this, L, 9, false, 1);
output:
    productTo(*this, L, 11);
    return natEnd(L, 13);
}

// A slow square wave: a 32-bit phase (low [1], high [4]); the sign follows
// bit 7 of the high word. Entry 12.
int dsp3DO::square_lfo_16_IS23BA(uint32 L)
{
    if (PC - L == 12)
        return natTwoLevel(L, true, 9, 11, 12);
    addBack(*this, L, 1);
    carryInto<true>(*this, L, 4);
    andImm(*this, L, 6);
    natCharge(2 + 1);
    const bool high = branchIf(IfGT);
    natCharge(high ? 1 : 0);
    return natTwoLevel(L, high, 9, 11, 12);
}

// A slow pulse wave: the 8.8 increment [1] (integer part parked in I word
// 0x102, fraction << 8 added to the low phase word [6]); the high word [8]
// plus carry plus the integer part goes to [11]; width [13] >= it: the
// amplitude. Entry 19.
int dsp3DO::pulse_lfo_23_1S6KB2K(uint32 L)
{
    if (PC - L == 19)
        return natTwoLevel(L, true, 16, 18, 19);
    A1 = int16(natRead(L, 1));
    natRead(L, 2);
    Y = asr(natLogic(in(uint16(A1))), 8);
    natCharge(3);
    natWrite(L, 2, uint16(Y >> 16));
    A1 = int16(natRead(L, 4));
    Y = shl(natLogic(in(uint16(A1))), 8);
    natCharge(2);
    A1 = int16(natRead(L, 6));
    Y = natAdd(in(uint16(A1)), Y);
    natCharge(2);
    natWrite(L, 6, uint16(Y >> 16));
    carryInto<false>(*this, L, 8);
    A1 = int16(natRead(L, 10));
    natRead(L, 11);
    Y = natAdd(Y, in(uint16(A1)));
    natCharge(3);
    natWrite(L, 11, uint16(Y >> 16));
    subFrom(*this, L, 13);
    natCharge(2 + 1);
    const bool high = branchIf(IfGE);
    natCharge(high ? 1 : 0);
    return natTwoLevel(L, high, 16, 18, 19);
}

// A slow triangle: the triangle of bits 8-23 of a 32-bit phase (low [1],
// high [4]), the guard bits taking part. Entries 16, 18.
int dsp3DO::triangle_lfo_23_HTKV09(uint32 L)
{
    switch (PC - L) {
    case 16: goto rising;
    case 18: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    carryInto<true>(*this, L, 4);
    natRead(L, 6);
    Y = shl(natLogic(Y), 8);
    natCharge(2);
    natWrite(L, 6, uint16(Y >> 16));
    A1 = int16(natRead(L, 8));
    Y = lsr(natLogic(in(uint16(A1))), 8);
    natCharge(2);
    A1 = int16(natRead(L, 10));
    Y = natAdd(Y, in(uint16(A1)));
    natCharge(2 + 2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto rising;
    }
    fold(*this, L, 13, true, 0);
    Y = shl(natSub(Y, 0x1000u), 1);
    natCharge(1 + 2);
    goto output;
rising:
    fold(*this, L, 17, false, 1);
output:
    productTo(*this, L, 19);
    return natEnd(L, 21);
}

// A pulse whose phase [17] advances by the base increment [14] plus depth
// [13] times a triangle of the modulator phase [1] (no decrement: a phase
// of 0 gives -32768); width [19] >= pulse phase: 0x7FF0, else 0x8000, times
// the amplitude [29]. Entries 9, 12, 26, 28.
int dsp3DO::pulser_33_2I7UPL6(uint32 L)
{
    switch (PC - L) {
    case 9: goto rising;
    case 12: goto pulse;
    case 26: goto high;
    case 28: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto rising;
    }
    natCharge(1);
    fold(*this, L, 6, true, 1);
    natCharge(2);
    goto pulse;
rising:
    fold(*this, L, 10, false, 1);
    natCharge(1);
pulse:
    M1 = int16(natRead(L, 13));
    A1 = int16(natRead(L, 14));
    Y = natAdd(natProduct(M1, int16(Y >> 16)), in(uint16(A1)));
    natCharge(3 + 1);
    A1 = int16(natRead(L, 17));
    Y = natAdd(in(uint16(A1)), Y);
    natCharge(2);
    natWrite(L, 17, uint16(Y >> 16));
    subFrom(*this, L, 19);
    natCharge(2 + 1);
    if (branchIf(IfGE)) {
        natCharge(1);
        goto high;
    }
    natCharge(1);
    A1 = int16(natLong(L, 23));
    Y = natLogic(in(uint16(A1)));
    natCharge(2 + 2);
    goto output;
high:
    A1 = int16(natLong(L, 27));
    Y = natLogic(in(uint16(A1)));
    natCharge(2);
output:
    productTo(*this, L, 29);
    return natEnd(L, 31);
}

// A sawtooth [25] += [26] times an envelope (the block at 0, restarting when
// the watched word changes) and the gain [29]. Entries 16 (restart) and 24.
int dsp3DO::sawenv_35_802RQ7(uint32 L)
{
    const uint32 at = PC - L;
    if (at != 24) {
        if (natEnvelope(L, 0, 24, at == 16) == 23)
            natCharge(1);
    }
    addBack(*this, L, 25);
    M1 = int16(natRead(L, 28));
    M2 = int16(natRead(L, 29));
    Y = natLogic(natProduct(M1, M2));
    natCharge(3);
    productTo(*this, L, 31);
    return natEnd(L, 33);
}

// The resampler subroutine: registers r5 (position), r8 (step), r6 and r7
// (older and newer sample) and r4 (the address new samples are read from),
// reached through RegAddress. Layout by the program: the N branch, the C
// test, the wrap step, the moves and the product pair at its own words.
uint16_t dsp3DO::natRegRead(uint32 L, uint32 k, uint16 reg)
{
    PC = uint16(L + k + 1);
    return ireadh(RegAddress(reg));
}

// MOV rd = ((r4)) by the move word m, 3.
void dsp3DO::natNextSample(uint32 L, uint32 m, uint16 rd)
{
    PC = uint16(L + m + 2);
    const uint16 v = ireadh(ireadh(RegAddress(4)));
    iwriteh(RegAddress(rd), v);
    natCharge(3);
}

template <unsigned Size>
int dsp3DO::natOscUpDown(uint32 L)
{
    // Offsets of the two programs.
    constexpr bool S = Size == 21;
    constexpr uint32 wrap = S ? 8 : 7, first = S ? 5 : 4, second = S ? 13 : 12,
                     product = S ? 15 : 14, ret = S ? 19 : 18;
    const uint32 at = PC - L;
    if (at == wrap)
        goto wrapStep;
    if (at == second)
        goto secondSample;
    if (at == product)
        goto interpolate;
    if (S && at == first)
        goto firstSample;
    // r5 += r8.
    A1 = int16(natRegRead(L, 1, 5));
    A2 = int16(natRegRead(L, 1, 8));
    Y = natAdd(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    iwriteh(RegAddress(5), uint16(Y >> 16));
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto wrapStep;
    }
    natCharge(1);
    if (S) {
        if (branchIf(IfC)) {
            natCharge(1);
            goto firstSample;
        }
        natCharge(2);
        goto interpolate;
    }
    if (branchIf(IfNotC)) {
        natCharge(1);
        goto interpolate;
    }
firstSample:
    natNextSample(L, first, 6);
    natCharge(2);
    goto secondSample;
wrapStep:
    // r5 -= 0x8000; r6 = r7.
    A1 = int16(natRegRead(L, wrap + 1, 5));
    A2 = int16(natLong(L, wrap + 2));
    Y = natSub(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    iwriteh(RegAddress(5), uint16(Y >> 16));
    {
        const uint16 v = natRegRead(L, wrap + 4, 7);
        iwriteh(RegAddress(6), v);
        natCharge(2);
    }
secondSample:
    natNextSample(L, second, 7);
interpolate:
    // Y = r5 * r6 - r6; Y = r7 * r5 - Y.
    M1 = int16(natRegRead(L, product + 1, 5));
    M2 = int16(natRegRead(L, product + 1, 6));
    A1 = int16(natRegRead(L, product + 1, 6));
    Y = natSub(natProduct(M1, M2), in(uint16(A1)));
    natCharge(4);
    M1 = int16(natRegRead(L, product + 3, 7));
    M2 = int16(natRegRead(L, product + 3, 5));
    Y = natSub(natProduct(M1, M2), Y);
    natCharge(3);
    natCharge(1);
    return natReturn(L, ret);
}

int dsp3DO::oscupdownfp_22_3CFFF7F(uint32 L) { return natOscUpDown<20>(L); }
int dsp3DO::oscupdownfp_23_3A6NIA8(uint32 L) { return natOscUpDown<21>(L); }
