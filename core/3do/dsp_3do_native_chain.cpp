// 3DO audio DSP natives: the head and the tail of the program chain (run
// counter, published output, countdown; semaphore reply, clock report,
// sleep) and the output tap.
#include "dsp_3do.h"

namespace {

inline uint32_t input(int16_t v) { return uint32_t(uint16_t(v)) << 16; }

}  // namespace

// Semaphore check and reply of the tails (offsets 0-7).
inline void dsp3DO::natTailSemaphore(uint32 L)
{
    _A1 = int16(ireadh(0x0EC));
    _A2 = 8;
    Y = natLogic(input(_A1) & input(_A2));
    natCharge(3 + 2);
    natCharge(1);
    if (branchIf(13)) {               // no data from the host
        natCharge(1);
        return;
    }
    // [[4]] <= semaphore data.
    PC = uint16(L + 6);
    const uint16 data = ireadh(0x0ED);
    iwriteh(ireadh(natAddr(L, 4)), data);
    natCharge(2);
    // Semaphore data <= [[7]].
    iwriteh(0x3ED, natReadIndirect(L, 7));
    natCharge(3);
}

// EO 0x300 <= start - DSPPCNT, then sleep at word 12.
inline int dsp3DO::natTailReport(uint32 L, uint32 k, int16 start)
{
    _A1 = start;
    PC = uint16(L + k + 3);
    _A2 = int16(ireadh(0x0EF));
    Y = natSub(input(_A1), input(_A2));
    natCharge(4);
    iwriteh(0x300, uint16(Y >> 16));
    nrc = natWord(L, k + 4);
    PC = uint16(L + k + 5);
    return natSleep();
}

int dsp3DO::tail_16_1RDBTSR(uint32 L)
{
    if (PC - L != 8)
        natTailSemaphore(L);
    return natTailReport(L, 8, int16(iram[0x04]));
}

int dsp3DO::tail_16_3J1VA1M(uint32 L)
{
    if (PC - L != 8)
        natTailSemaphore(L);
    return natTailReport(L, 8, 0x4000);
}

// [0] <= left accumulator, [2] <= right accumulator.
int dsp3DO::tapoutput_6_QVGJ69(uint32 L)
{
    natWrite(L, 0, iram[0x06]);
    natCharge(2);
    natWrite(L, 2, iram[0x07]);
    natCharge(2);
    return natEnd(L, 4);
}

// ---------------------------------------------------------------------------
// Heads: the first program of the chain.

// The common end of every head (words 20-29): the countdown [21], its
// expiry counter [24], the reload [26] <= [27] and the interrupt with [29].
inline int dsp3DO::natHeadCountdown(uint32 L)
{
    _A1 = int16(natRead(L, 21));
    Y = natSub(input(_A1), 0x1000u);
    natCharge(2 + 2);
    natWrite(L, 21, uint16(Y >> 16));
    natCharge(1);
    if (branchIf(27))
        return natBranchOut(L, 22, uint16(L + 30));
    _A1 = int16(natRead(L, 24));
    _A2 = 1;
    Y = natAdd(input(_A1), input(_A2));
    natCharge(3);
    natWrite(L, 24, uint16(Y >> 16));
    natWrite(L, 26, natRead(L, 27));
    natCharge(2);
    iwriteh(0x3EE, natRead(L, 29));
    natCharge(2);
    return natEnd(L, 30);
}

// Run counter I 0x105 += 1.
inline void dsp3DO::natHeadCount()
{
    _A1 = int16(iram[0x05]);
    _A2 = 1;
    Y = natAdd(input(_A1), input(_A2));
    natCharge(3);
    iram[0x05] = uint16(Y >> 16);
}

// Publishes the buses scaled by the gains [8] and [12], then clears them.
inline int dsp3DO::natHeadScaled(uint32 L)
{
    natHeadCount();
    for (uint32 side = 0; side < 2; ++side) {
        _M1 = int16(iram[0x06 + side]);
        _M2 = int16(natRead(L, 8 + 4 * side));
        Y = natLogic(natProduct(_M1, _M2));
        natCharge(4);
        iwriteh(uint16(0x3FE + side), uint16(Y >> 16));
    }
    iwriteh(0x302, iram[0x05]);
    natCharge(2);
    iram[0x06] = 0;
    natCharge(2);
    iram[0x07] = 0;
    natCharge(2);
    return natHeadCountdown(L);
}

int dsp3DO::head_32_33OK4KC(uint32 L)
{
    natCharge(1);
    iram[0x04] = uint16(ireadh(0x0EF));
    natCharge(2);
    return natHeadScaled(L);
}

int dsp3DO::head_32_VD8IGU(uint32 L)
{
    natCharge(1);
    iwriteh(0x3EF, 0x4000);
    natCharge(2);
    return natHeadScaled(L);
}

int dsp3DO::head_32_394CMRN(uint32 L)
{
    natCharge(1);
    iwriteh(0x3EF, 0);
    natCharge(2);
    iwriteh(0x3EB, 0x8000);
    natCharge(2);
    iram[0x04] = uint16(ireadh(0x0EF));
    natCharge(2);
    natHeadCount();
    iwriteh(0x3FE, iram[0x06]);
    natCharge(2);
    iwriteh(0x3FF, iram[0x07]);
    natCharge(2);
    iram[0x06] = 0;
    natCharge(2);
    iram[0x07] = 0;
    natCharge(2);
    iwriteh(0x302, iram[0x05]);
    natCharge(2);
    return natHeadCountdown(L);
}

// The ROM tail: the tail's semaphore reply, the output scale (EI 0x000
// enables, EI 0x001 scales both buses), the clock report and the sleep.
// Entries: 8 (scale), 0x11 (report).
int dsp3DO::romtail_25_30NCN2N(uint32 L)
{
    switch (PC - L) {
    case 8: goto scale;
    case 0x11: goto report;
    default: break;
    }
    natTailSemaphore(L);
scale:
    _A1 = int16(ireadh(0x000));
    Y = natLogic(input(_A1));
    natCharge(2 + 1);
    natCharge(1);
    if (branchIf(13)) {
        natCharge(1);
        goto report;
    }
    for (unsigned side = 0; side < 2; ++side) {
        _M1 = int16(iram[0x06 + side]);
        _M2 = int16(ireadh(0x001));
        Y = natLogic(natProduct(_M1, _M2));
        natCharge(3);
        iram[0x06 + side] = uint16(Y >> 16);
    }
report:
    return natTailReport(L, 17, int16(iram[0x04]));
}
