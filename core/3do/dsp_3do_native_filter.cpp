// 3DO audio DSP natives: small filters, delay-line feeders and utilities
// (clock measurement, two-word copy, first-order filter, one-tap delay mix,
// filtered noise).
#include "dsp_3do.h"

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
