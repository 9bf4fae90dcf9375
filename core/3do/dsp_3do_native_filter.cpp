// 3DO audio DSP natives: small filters, delay-line feeders and utilities
// (clock measurement, two-word copy, first-order filter, one-tap delay mix,
// filtered noise), and the state-variable filter programs with the envelope
// block they share with other programs.
#include "dsp_3do_native_ops.h"

namespace {

inline uint32_t input(int16_t v) { return uint32_t(uint16_t(v)) << 16; }

}  // namespace

// EO-free clock measurement: [3] <= [0x104] - DSPPCNT.
int dsp3DO::benchmark_6_3Q7V6O2(uint32 L)
{
    _A1 = int16(iram[0x04]);
    PC = uint16(L + 3);
    _A2 = int16(ireadh(0x0EF));
    natRead(L, 3);
    Y = natSub(input(_A1), input(_A2));
    natCharge(4);
    natWrite(L, 3, uint16(Y >> 16));
    return natEnd(L, 4);
}

// [0] <= [1]; [2] <= [3].
int dsp3DO::directin_6_7VGCE5(uint32 L)
{
    natWrite(L, 0, natRead(L, 1));
    natCharge(2);
    natWrite(L, 2, natRead(L, 3));
    natCharge(2);
    return natEnd(L, 4);
}

// Unless bit 3 of the status [1] is set, the moves of a delay-line feeder.
template <unsigned Moves>
inline int dsp3DO::natDelayFeed(uint32 L)
{
    const uint32 end = 4 + 2 * Moves;
    _A1 = int16(natRead(L, 1));
    _A2 = 8;
    Y = natLogic(input(_A1) & input(_A2));
    natCharge(3 + 2);
    natCharge(1);
    if (branchIf(21))
        return natBranchOut(L, 3, uint16(L + end));
    for (unsigned m = 0; m < Moves; ++m) {
        natWrite(L, 4 + 2 * m, natRead(L, 5 + 2 * m));
        natCharge(2);
    }
    return natEnd(L, end);
}

int dsp3DO::delaymono_8_1UUT2IC(uint32 L) { return natDelayFeed<1>(L); }
int dsp3DO::delaystereo_10_HFV1RS(uint32 L) { return natDelayFeed<2>(L); }

// Y <= [k+1] * [k+2] (a pass of the product), 3 clocks.
inline void dsp3DO::natProductAt(uint32 L, uint32 k)
{
    _M1 = int16(natRead(L, k + 1));
    _M2 = int16(natRead(L, k + 2));
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(3);
}

// [k+3] <= clip([k+1] * [k+2] + Y), 4 clocks.
inline void dsp3DO::natProductAddTo(uint32 L, uint32 k)
{
    _M1 = int16(natRead(L, k + 1));
    _M2 = int16(natRead(L, k + 2));
    natRead(L, k + 3);
    Y = natClip(natAdd(natProduct(_M1, _M2), Y));
    natCharge(4);
    natWrite(L, k + 3, uint16(Y >> 16));
}

int dsp3DO::delay1tap_16_3UE67CP(uint32 L)
{
    natProductAt(L, 0);
    natProductAddTo(L, 3);
    natProductAt(L, 7);
    natProductAddTo(L, 10);
    return natEnd(L, 14);
}

// y = clip(b0 x + b1 x1 + a1 y1); x1 = x; out = gain * y.
int dsp3DO::deemphcd_17_3S9R9J5(uint32 L)
{
    natProductAt(L, 0);
    _M1 = int16(natRead(L, 4));
    _M2 = int16(natRead(L, 5));
    Y = natAdd(natProduct(_M1, _M2), Y);
    natCharge(3);
    natProductAddTo(L, 6);
    natWrite(L, 10, natRead(L, 11));
    natCharge(2);
    _M1 = int16(natRead(L, 13));
    natRead(L, 14);
    Y = natLogic(natProduct(int16(Y >> 16), _M1));
    natCharge(3);
    natWrite(L, 14, uint16(Y >> 16));
    return natEnd(L, 15);
}

// A state-variable filter driven by the noise word; low-pass output.
int dsp3DO::filterednoise_22_1H3V8MD(uint32 L)
{
    natCharge(1);
    // low += f * band (clipped).
    _M1 = int16(natRead(L, 2));
    _M2 = int16(natRead(L, 3));
    _A1 = int16(natRead(L, 4));
    Y = natClip(natAdd(natProduct(_M1, _M2), input(_A1)));
    natCharge(4);
    natWrite(L, 4, uint16(Y >> 16));
    // + q * band.
    _M1 = int16(natRead(L, 6));
    _M2 = int16(natRead(L, 7));
    Y = natClip(natAdd(natProduct(_M1, _M2), Y));
    natCharge(3 + 1);
    // high = noise - that.
    _A1 = int16(ireadh(0x0EA));
    natRead(L, 11);
    Y = natClip(natSub(input(_A1), Y));
    natCharge(3);
    natWrite(L, 11, uint16(Y >> 16));
    // band += f * high.
    _M1 = int16(natRead(L, 13));
    _A1 = int16(natRead(L, 14));
    Y = natClip(natAdd(natProduct(int16(Y >> 16), _M1), input(_A1)));
    natCharge(3);
    natWrite(L, 14, uint16(Y >> 16));
    // out = low * amplitude.
    _M1 = int16(natRead(L, 16));
    _M2 = int16(natRead(L, 17));
    natRead(L, 18);
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(4 + 1);
    natWrite(L, 18, uint16(Y >> 16));
    return natEnd(L, 20);
}

// A linear ramp from the start value to the target, restarted whenever the
// target changes. Entries: 16 (restart), 23 (output).
int dsp3DO::envelope_27_H2KNJ6(uint32 L)
{
    switch (PC - L) {
    case 16: goto restart;
    case 23: goto output;
    default: break;
    }
    // target - target of the running ramp.
    _A1 = int16(natRead(L, 1));
    _A2 = int16(natRead(L, 2));
    Y = natSub(input(_A1), input(_A2));
    natCharge(3 + 2);
    natCharge(1);
    if (branchIf(21)) {
        natCharge(1);
        goto restart;
    }
    // position += rate (clipped).
    _A1 = int16(natRead(L, 5));
    _A2 = int16(natRead(L, 6));
    Y = natClip(natAdd(input(_A1), input(_A2)));
    natCharge(3);
    natWrite(L, 5, uint16(Y >> 16));
    // start * position - start.
    _M1 = int16(natRead(L, 8));
    _A1 = int16(natRead(L, 9));
    Y = natSub(natProduct(int16(Y >> 16), _M1), input(_A1));
    natCharge(3);
    // current = target * position - that.
    _M1 = int16(natRead(L, 11));
    _M2 = int16(natRead(L, 12));
    natRead(L, 13);
    Y = natSub(natProduct(_M1, _M2), Y);
    natCharge(4);
    natWrite(L, 13, uint16(Y >> 16));
    natCharge(1 + 1);                 // the jump to 23 and its refetch
    goto output;
restart:
    // start = current; position = 0; running target = target.
    _A1 = int16(natRead(L, 17));
    natRead(L, 18);
    Y = natLogic(input(_A1));
    natCharge(3);
    natWrite(L, 18, uint16(Y >> 16));
    natWrite(L, 19, natSign12(L, 20));
    natCharge(2);
    natWrite(L, 21, natRead(L, 22));
    natCharge(2);
output:
    natWrite(L, 23, natRead(L, 24));
    natCharge(2);
    return natEnd(L, 25);
}

// A peak follower: envelope = input when greater, else envelope * decay.
// Entries: 8, 11.
int dsp3DO::envfollower_15_3T9BC5I(uint32 L)
{
    switch (PC - L) {
    case 8: goto rise;
    case 11: goto output;
    default: break;
    }
    _A1 = int16(natRead(L, 1));
    _A2 = int16(natRead(L, 2));
    Y = natSub(input(_A1), input(_A2));
    natCharge(3 + 2);
    natCharge(1);
    if (branchIf(27)) {
        natCharge(1);
        goto rise;
    }
    _M1 = int16(natRead(L, 5));
    _M2 = int16(natRead(L, 6));
    Y = natLogic(natProduct(_M1, _M2));
    natCharge(3);
    natWrite(L, 5, uint16(Y >> 16));
    natCharge(1 + 1);                 // the jump to 11 and its refetch
    goto output;
rise:
    _A1 = int16(natRead(L, 9));
    natRead(L, 10);
    Y = natLogic(input(_A1));
    natCharge(3);
    natWrite(L, 10, uint16(Y >> 16));
output:
    natRead(L, 12);
    Y = natLogic(Y);
    natCharge(2);
    natWrite(L, 12, uint16(Y >> 16));
    return natEnd(L, 13);
}

// ---------------------------------------------------------------------------
// The state-variable filter programs and the envelope block.

// The envelope block at code word b: a ramp of the output [b+13] from the
// start level [b+8] to the target [b+11] while the phase [b+5] runs up by
// the rate [b+6] (saturating at 32767); a requested target [b+1] differing
// from the current one [b+2] restarts it at b+16: start level = output,
// phase = 0, current target = requested. Restart: enter at b+16. Returns the
// offset where the program goes on: `jumpTo` after a ramp, b+23 after a
// restart. 18 clocks ramping, 14 restarting.
uint32_t dsp3DO::natEnvelope(uint32 L, uint32 b, uint32 jumpTo, bool restart)
{
    if (!restart) {
        A1 = int16(natRead(L, b + 1));
        A2 = int16(natRead(L, b + 2));
        Y = natSub(dspnat::in(uint16(A1)), dspnat::in(uint16(A2)));
        natCharge(3 + 2 + 1);
        if (!branchIf(dspnat::IfNotZ)) {
            A1 = int16(natRead(L, b + 5));
            A2 = int16(natRead(L, b + 6));
            Y = natClip(natAdd(dspnat::in(uint16(A1)), dspnat::in(uint16(A2))));
            natCharge(3);
            natWrite(L, b + 5, uint16(Y >> 16));
            M1 = int16(natRead(L, b + 8));
            A1 = int16(natRead(L, b + 9));
            Y = natSub(natProduct(M1, int16(Y >> 16)), dspnat::in(uint16(A1)));
            natCharge(3);
            M1 = int16(natRead(L, b + 11));
            M2 = int16(natRead(L, b + 12));
            natRead(L, b + 13);
            Y = natSub(natProduct(M1, M2), Y);
            natCharge(4);
            natWrite(L, b + 13, uint16(Y >> 16));
            natCharge(2);
            return jumpTo;
        }
        natCharge(1);
    }
    dspnat::passTo(*this, L, b + 17);
    natWrite(L, b + 19, natSign12(L, b + 20));
    natCharge(2);
    dspnat::copy(*this, L, b + 21);
    return b + 23;
}

namespace {

using namespace dspnat;

// Phase step P at b: [b+1] += [b+2], 3.
inline void phaseStep(dsp3DO &d, uint32_t L, uint32_t b) { addBack(d, L, b + 1); }

// Scaled phase S at b: [b+3] = [b+2] + [b+1] x Y, 4.
inline void scaledPhase(dsp3DO &d, uint32_t L, uint32_t b)
{
    d.M1 = int16_t(d.natRead(L, b + 1));
    d.A1 = int16_t(d.natRead(L, b + 2));
    d.natRead(L, b + 3);
    d.Y = d.natAdd(dsp3DO::natProduct(d.M1, top(d.Y)), in(uint16_t(d.A1)));
    d.natCharge(4);
    d.natWrite(L, b + 3, uint16_t(d.Y >> 16));
}

// The filter: F1 at f1 (low += f * band), F2 at f2 (+ damping * band), F3 at
// f3 (high = input - that), F4 at f4 (band += f * high); each sum saturates.
// `gap`: the no-operation between F2 and F3.
inline void stateVariable(dsp3DO &d, uint32_t L, uint32_t f1, bool gap)
{
    const uint32_t f2 = f1 + 4, f3 = f2 + 3 + (gap ? 1 : 0), f4 = f3 + 3;
    d.M1 = int16_t(d.natRead(L, f1 + 1));
    d.M2 = int16_t(d.natRead(L, f1 + 2));
    d.A1 = int16_t(d.natRead(L, f1 + 3));
    d.Y = d.natClip(d.natAdd(dsp3DO::natProduct(d.M1, d.M2), in(uint16_t(d.A1))));
    d.natCharge(4);
    d.natWrite(L, f1 + 3, uint16_t(d.Y >> 16));
    d.M1 = int16_t(d.natRead(L, f2 + 1));
    d.M2 = int16_t(d.natRead(L, f2 + 2));
    d.Y = d.natClip(d.natAdd(dsp3DO::natProduct(d.M1, d.M2), d.Y));
    d.natCharge(3);
    if (gap)
        d.natCharge(1);
    d.A1 = int16_t(d.natRead(L, f3 + 1));
    d.natRead(L, f3 + 2);
    d.Y = d.natClip(d.natSub(in(uint16_t(d.A1)), d.Y));
    d.natCharge(3);
    d.natWrite(L, f3 + 2, uint16_t(d.Y >> 16));
    d.M1 = int16_t(d.natRead(L, f4 + 1));
    d.A1 = int16_t(d.natRead(L, f4 + 2));
    d.Y = d.natClip(d.natAdd(dsp3DO::natProduct(d.M1, top(d.Y)), in(uint16_t(d.A1))));
    d.natCharge(3);
    d.natWrite(L, f4 + 2, uint16_t(d.Y >> 16));
}

}  // namespace

int dsp3DO::svfilter_19_2IEGBN5(uint32 L)
{
    stateVariable(*this, L, 0, false);
    product2To(*this, L, 14);
    return natEnd(L, 17);
}

int dsp3DO::svfilter_22_3UBL8UP(uint32 L)
{
    natCharge(1);
    stateVariable(*this, L, 1, true);
    product2To(*this, L, 16);
    natCharge(1);
    return natEnd(L, 20);
}

// The filter fed by the noise word (its input word names 0x0EA), its
// frequency the scaled phase of a sawtooth.
int dsp3DO::sawfilterednoise_29_L9KTIF(uint32 L)
{
    phaseStep(*this, L, 0);
    scaledPhase(*this, L, 3);
    natCharge(1);
    stateVariable(*this, L, 8, true);
    product2To(*this, L, 23);
    natCharge(1);
    return natEnd(L, 27);
}

// The filter's frequency from one sawtooth, its input a second one.
int dsp3DO::sawfilteredsaw_35_2IE2DST(uint32 L)
{
    phaseStep(*this, L, 0);
    scaledPhase(*this, L, 3);
    phaseStep(*this, L, 7);
    productTo(*this, L, 11);
    natCharge(1);
    stateVariable(*this, L, 14, true);
    product2To(*this, L, 29);
    natCharge(1);
    return natEnd(L, 33);
}

// Two envelopes (at 0 and 29), the first setting the filter frequency
// (A at 24: [28] = clip([27] + [25] * [26])), a sawtooth into the filter, the
// low-pass scaled by [75] * [76]. Entries 0x10 and 0x2D restart an envelope,
// 0x18 and 0x35 continue after one.
int dsp3DO::sawenvsvfenv_82_1Q59RJ9(uint32 L)
{
    const uint32 at = PC - L;
    if (at != 24 && at != 53) {
        if (at != 45 && natEnvelope(L, 0, 24, at == 16) == 23)
            natCharge(1);
    }
    if (at != 53) {
        if (at != 45) {
            M1 = int16(natRead(L, 25));
            M2 = int16(natRead(L, 26));
            A1 = int16(natRead(L, 27));
            natRead(L, 28);
            Y = natClip(natAdd(natProduct(M1, M2), in(uint16(A1))));
            natCharge(5);
            natWrite(L, 28, uint16(Y >> 16));
        }
        if (natEnvelope(L, 29, 53, at == 45) == 52)
            natCharge(1);
    }
    phaseStep(*this, L, 53);
    productTo(*this, L, 57);
    natCharge(1);
    stateVariable(*this, L, 60, true);
    M1 = int16(natRead(L, 75));
    M2 = int16(natRead(L, 76));
    Y = natLogic(natProduct(M1, M2));
    natCharge(3);
    productTo(*this, L, 78);
    return natEnd(L, 80);
}
