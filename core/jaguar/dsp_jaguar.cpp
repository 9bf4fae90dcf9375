// The DSP's instance of the shared RISC core, its budget run loop and the
// serial audio clock.
#include "dsp_jaguar.h"

#include "risc_jaguar_host.h"

template class riscJaguar<dspTraits>;

void dspJaguar::serialClock(int32_t clocks)
{
    uint32_t &sc = regBank[DSP_SCLK];
    const uint32_t m = regBank[DSP_SMODE];
    if (!(m & 1)) {
        i2sDC = 0;
        return;
    }
    const int32_t n = int32_t(sc & 0xFF);
    const int32_t half = 32 * (n + 1), period = 64 * (n + 1);
    int32_t t = i2sDC;
    bool irq = false;
    if (t >= half && t - clocks < half) {
        irq = ((m & 0x20) && !(m & 2)) || ((m & 0x10) && (m & 4));
        sc &= ~0x10000u;
        if (!(m & 2))
            sc &= ~0x20000u;
    }
    if (t <= 0) {
        t += period;
        if ((m & 0x20) || ((m & 8) && (m & 4)))
            irq = true;
        sc = (sc & ~0x30000u) | 0x20000u | ((m & 4) ? 0x10000u : 0u);
    }
    i2sDC = t - clocks;
    if (irq) {
        if (regBank[RISC_FLAGS] & 0x20)
            regBank[RISC_CTRL] |= 0x80;
        if (cpuInterrupt.isBound())
            cpuInterrupt(5);
    }
}

bool dspJaguar::skippedSlot(uint32_t pc) const
{
    const uint32_t op = wordIn(prefetch[(pc >> 1) & 1], pc + 2) >> 10;
    return op == 52 || op == 53 || op == 57 || op == 62;
}

void dspJaguar::run(int32_t clocks)
{
    serialClock(clocks);
    clkAcc += clocks;
    while (clkAcc >= 1) {
        const uint32_t ctl = regBank[RISC_CTRL];
        if (!(ctl & RISC_C_GO) || lock || ((ctl & RISC_C_SINGLE) && singleStop)) {
            clkAcc = 0;
            return;
        }
        cycles = 0;
        if ((ctl & dspTraits::latchBits) && !(regBank[RISC_FLAGS] & RISC_F_IMASK) && !atomize)
            takeInterrupt();
        const int32_t entry = cycles;
        atomize = 0;
        const uint32_t pc = regBank[RISC_PC];
        const uint16_t word = currentWord();
        exec<false>(word);
        clkAcc -= cycles;
        // The idle loop: a JR to itself whose delay slot is skipped repeats
        // without changing anything until an interrupt can be taken, so the
        // rest of the budget goes in whole passes at once, each at the jump's
        // own clocks (an interrupt entry in this step is not repeated).
        const int32_t pass = cycles - entry;
        if ((word >> 10) == 53 && regBank[RISC_PC] == pc && clkAcc >= 1 && pass > 0 && !atomize &&
            skippedSlot(pc)) {
            const uint32_t now = regBank[RISC_CTRL];
            if (!(now & RISC_C_SINGLE) &&
                !((now & dspTraits::latchBits) && !(regBank[RISC_FLAGS] & RISC_F_IMASK)))
                clkAcc -= ((clkAcc - 1) / pass + 1) * pass;
        }
    }
}
