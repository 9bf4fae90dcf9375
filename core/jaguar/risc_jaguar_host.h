// The RISC core's outside: construction and its tables, reset, the step with
// interrupt entry, the control registers and the host-bus window. Included
// only by the .cpp file of each processor, which instantiates the core once.
#pragma once

#include <cstring>

#include "frontend.h"
#include "risc_jaguar.h"
#include "risc_jaguar_exec.h"

// Builds the core's decode tables, clears its memory and registers, and registers each piece of
// state as a named block. It then resets through the qualified name, so this class's reset runs.
// `lk` becomes the initial `lock`, which stops the core until the end register is written.
template <typename T>
riscJaguar<T>::riscJaguar(const AString &name, Device *parent, int lk, int be)
    : Device(name, parent), bigEndian(be != 0)
{
    lock = uint8_t(lk);
    // The tables depend only on constants. They are built before `reset`, which reads none of
    // them, and before any step that does.
    buildTables();
    std::memset(ram, 0, sizeof(ram));
    std::memset(regBank, 0, sizeof(regBank));
    std::memset(regs, 0, sizeof(regs));
    // Each block is registered with its "type" property removed. After a restore, `blockRestored`
    // resyncs the cached copies of these blocks.
    auto add = [this](const char *blockName, void *data, int32_t size) {
        addBlock(blockName, data, size, AString()).properties.remove("type");
    };
    add("RAM", ram, sizeof(ram));
    add("RegBank", regBank, sizeof(regBank));
    add("RISKRegs", regs, sizeof(regs));
    if constexpr (T::dsp)
        add("i2sDC", &i2sDC, sizeof(i2sDC));
    add("DivRem", &divRem, sizeof(divRem));
    add("prefetch", prefetch, sizeof(prefetch));
    add("ALURes", &aluRes, sizeof(aluRes));
    add("wiodata", &wiodata, sizeof(wiodata));
    add("riodata", &riodata, sizeof(riodata));
    add("atomize", &atomize, 1);
    add("lock", &lock, 1);
    add("singleStop", &singleStop, 1);
    if constexpr (T::dsp)
        add("ClkAcc", &clkAcc, sizeof(clkAcc));
    riscJaguar<T>::reset();
}

// Fills three lookup tables: a condition mask per condition code, a row of decoded 5-bit
// immediates per kind, and a shift action per 6-bit class.
template <typename T>
void riscJaguar<T>::buildTables()
{
    // Condition c holds unless one of its bits forbids the flags: bit 0 needs
    // Z = 0, bit 1 Z = 1, bit 2 F = 0, bit 3 F = 1, F being N (bit 4) or C.
    for (uint32_t c = 0; c < 32; ++c) {
        uint8_t bits = 0;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t z = k & 1, carry = (k >> 1) & 1, neg = (k >> 2) & 1;
            const uint32_t f = (c & 16) ? neg : carry;
            const bool holds = !((c & 1) && z) && !((c & 2) && !z) && !((c & 4) && f) &&
                               !((c & 8) && !f);
            // Bit k of the byte is set when the condition holds for flags k (bit 0 Z, bit 1 C, bit
            // 2 N). For example, c = 1 needs Z = 0, so k = 0, 2, 4, 6 hold, giving 0x55; c = 0
            // gives 0xFF.
            bits |= uint8_t(holds) << k;
        }
        condTable[c] = bits;
    }
    for (uint32_t n = 0; n < 32; ++n) {
        for (int row = 0; row < 16; ++row)
            immTable[row][n] = n;
        // A field of 0 stands for 32 here, and for 128 in the index row, where n = 3 gives 12.
        immTable[IMM_QUICK][n] = n ? n : 32;
        immTable[IMM_INDEX][n] = n ? 4 * n : 128;
        // This wraps as unsigned: n = 1 gives 0xFFFFFFE1, that is -31.
        immTable[IMM_SHLQ][n] = n - 32;
        // Sign-extends the five bits: n = 16 gives -16 and n = 31 gives -1.
        immTable[IMM_SIGNED][n] = uint32_t(int32_t(n << 27) >> 27);
        immTable[IMM_ONES][n] = 0xFFFFFFFF;
        immTable[IMM_BIT][n] = 1u << n;
        immTable[IMM_NOTBIT][n] = ~(1u << n);
        immTable[IMM_ZERO][n] = 0;
    }
    for (uint32_t i = 0; i < 64; ++i) {
        // `kind` is bits 4-5 and the four flags are bits 3..0. The rotate kind is tested first, so
        // its class bits are ignored. For example, i = 0x35 has kind 3 with midZero and lowZero
        // set, and so passes the value unchanged.
        const uint32_t kind = i >> 4;
        const bool neg = (i >> 3) & 1, midZero = (i >> 2) & 1, midOnes = (i >> 1) & 1, lowZero = i & 1;
        const bool zero = !neg && midZero && lowZero;
        const bool small = !neg && midZero && !lowZero;         // 1..31
        const bool smallNeg = neg && midOnes && !lowZero;       // -31..-1
        uint8_t act;
        if (kind == 2)
            act = SH_ROTATE;
        else if (zero)
            act = SH_PASS;
        else if (smallNeg)
            act = SH_LEFT;
        else if (small)
            act = kind == 3 ? SH_ARITH : SH_RIGHT;
        else if (kind == 3 && !neg)
            act = SH_FILL;
        else
            act = SH_ZERO;
        shiftDecode[i] = act;
    }
}

template <typename T>
void riscJaguar<T>::reset()
{
    std::memset(ram, 0, sizeof(ram));
    std::memset(regs, 0, sizeof(regs));
    std::memset(regBank, 0, sizeof(regBank));
    // Only a big-endian core starts with a nonzero end register.
    regBank[RISC_END] = bigEndian ? T::resetEnd : 0;
    regBank[RISC_PC] = T::resetPC;
    regBank[RISC_CTRL] = 2u << 12;
    divRem = aluRes = wiodata = riodata = 0;
    atomize = singleStop = 0;
    i2sDC = -1;
    clkAcc = 0;
    // Every path that rewrites the flags or end register (here, in `writeControl` and in
    // `blockRestored`) calls `syncCached` afterwards.
    syncCached();
}

template <typename T>
bool riscJaguar<T>::blockRestored(const AString &name)
{
    syncCached();
    return Device::blockRestored(name);
}

template <typename T>
void riscJaguar<T>::raiseInterrupt(int n)
{
    // Out-of-range numbers are ignored.
    if (n < 0 || n >= T::interrupts)
        return;
    if (n == 5) {
        // Interrupt 5 copies its enable into its latch, so it can also clear it.
        regBank[RISC_CTRL] = (regBank[RISC_CTRL] & ~0x10000u) | (regBank[RISC_FLAGS] & 0x10000u);
        return;
    }
    // Interrupt n latches only while its enable in the flags (bit 4+n) is set. For example, n = 2
    // needs 0x40 and sets CTRL bit 8 (0x100).
    if (regBank[RISC_FLAGS] & (0x10u << n))
        regBank[RISC_CTRL] |= 0x40u << n;
}

template <typename T>
void riscJaguar<T>::takeInterrupt()
{
    // Gathers the latches of interrupts 0-4 (CTRL bits 6-10) into bits 0-4 and interrupt 5's latch
    // (bit 16) into bit 5.
    const uint32_t latches = ((regBank[RISC_CTRL] >> 6) & 0x1F) | ((regBank[RISC_CTRL] >> 11) & 0x20);
    const uint32_t high = latches & 0x3E;
    // The highest pending latch among 1-5 wins, and 0 is taken only when no other is pending. For
    // example, latches 0x06 give n = 2.
    const uint32_t n = high ? uint32_t(31 - __builtin_clz(high)) : 0;
    // Setting the mask stops another interrupt from being taken until it is cleared.
    regBank[RISC_FLAGS] |= RISC_F_IMASK;
    syncCached();
    // Pushes PC minus 2, masked to an even 24-bit address, onto the stack held in r31. r30 then
    // ends up holding the vector address.
    regs[31] -= 4;
    regs[30] = (regBank[RISC_PC] - 2) & 0xFFFFFE;
    write32(regs[31], regs[30]);
    const uint32_t pc = T::ramBase + 16 * n;
    regs[30] = pc;
    regBank[RISC_PC] = pc;
    loadPrefetch(pc);
    cycles += 6;
}

template <typename T>
int32_t riscJaguar<T>::run()
{
    cycles = 0;
    const uint32_t ctl = regBank[RISC_CTRL];
    // A stopped, locked or single-step-held core still answers 1, so a caller that counts cycles
    // keeps advancing.
    if (!(ctl & RISC_C_GO) || lock || ((ctl & RISC_C_SINGLE) && singleStop))
        return 1;
    if ((ctl & T::latchBits) && !(regBank[RISC_FLAGS] & RISC_F_IMASK) && !atomize)
        takeInterrupt();
    // `atomize` blocks an interrupt for the next step only.
    atomize = 0;
    exec<false>(currentWord());
    return cycles;
}

template <typename T>
int32_t riscJaguar<T>::runFor(int32_t credit)
{
    // The loop runs until the credit is spent and returns the overshoot, which is zero or
    // negative. For example, a credit of 5 with a 6-cycle step returns -1.
    while (credit > 0) {
        cycles = 0;
        const uint32_t ctl = regBank[RISC_CTRL];
        // Not running: run() would answer 1 until the credit is spent.
        if (!(ctl & RISC_C_GO) || lock || ((ctl & RISC_C_SINGLE) && singleStop))
            return 0;
        // When an interrupt is pending and unmasked, the loop goes one checked step at a time.
        if ((ctl & T::latchBits) && !(regBank[RISC_FLAGS] & RISC_F_IMASK)) {
            if (!atomize)
                takeInterrupt();
            atomize = 0;
            exec<false>(currentWord());
            credit -= cycles;
            continue;
        }
        // No interrupt can be taken, and only a call out to the bus can
        // change that, stop the processor or switch its bank: until one, the
        // steps run on copies of the PC, prefetch and clocks without the
        // checks.
        HotCopy h(*this);
        do {
            h.cyc = 0;
            atomize = 0;
            exec<false>(h, wordIn(h.p0, h.pc));
            credit -= h.cyc;
        } while (credit > 0 && !h.left);
        // Writes the copied PC, prefetch and clocks back before the next checks read them.
        h.put(*this);
    }
    return credit;
}

template <typename T>
void riscJaguar<T>::writeControl(uint8_t index, uint32_t value)
{
    switch (index) {
    case RISC_FLAGS: {
        // The host can clear the interrupt mask but cannot set it.
        if (!(regBank[RISC_FLAGS] & RISC_F_IMASK))
            value &= ~RISC_F_IMASK;
        // Writing 1 to flag bits 9-13 clears the latches of interrupts 0-4.
        regBank[RISC_CTRL] &= ~(((value >> 9) & 0x1F) << 6);
        if constexpr (T::dsp) {
            if (value & 0x20000)
                regBank[RISC_CTRL] &= ~0x10000u;
            if (value & 0x10100)
                gFrontend->xLog("Ext DSP interrupt enabled!");
        }
        regBank[RISC_FLAGS] = value & T::flagsMask;
        syncCached();
        break;
    }
    // Keeps bits 2-11: a long-aligned address below 0x1000.
    case RISC_MTXA: regBank[RISC_MTXA] = value & 0xFFC; break;
    case RISC_END:
        // Writing the end register releases the construction lock.
        lock = 0;
        regBank[RISC_END] = value;
        syncCached();
        break;
    case RISC_PC:
        // PC writes are ignored while the core runs.
        if (!(regBank[RISC_CTRL] & RISC_C_GO))
            regBank[RISC_PC] = value & 0xFFFFFE;
        break;
    case RISC_CTRL: {
        const uint32_t cur = regBank[RISC_CTRL];
        if ((value & RISC_C_GO) && !(cur & RISC_C_GO)) {
            // Starting the core (GO rising) refills the prefetch from the current PC.
            loadPrefetch(regBank[RISC_PC]);
            atomize = 0;
        }
        if ((value & 2) && cpuInterrupt.isBound())
            cpuInterrupt(1);
        // Latches interrupt 0 when its enable is set. The merge below re-reads CTRL, so this latch
        // survives.
        if ((value & 4) && (regBank[RISC_FLAGS] & 0x10))
            regBank[RISC_CTRL] |= 0x40;
        if ((value & 0x10) || ((value ^ cur) & RISC_C_SINGLE))
            singleStop = 0;
        // Only bits 0, 3 and 11 (0x809) take the written value. Latches and the other bits are
        // kept.
        regBank[RISC_CTRL] = (regBank[RISC_CTRL] & 0xFFFFF7F6) | (value & 0x809);
        break;
    }
    case 8:
        // On a non-DSP core this break is discarded and register 8 is written normally.
        if constexpr (T::dsp)
            break;   // the accumulator's high byte: read-only
        regBank[index] = value;
        break;
    case 20:
        if constexpr (T::dsp) {
            // The serial clock divider: bits 0-7; the count restarts.
            regBank[20] = (regBank[20] & ~0xFFu) | (value & 0xFF);
            i2sDC = 0;
            break;
        }
        regBank[index] = value;
        break;
    default:
        if (index < 64)
            regBank[index] = value;
        break;
    }
}

// A control register as the host reads it: bit 3 of the control register
// shows only while the processor is held.
template <typename T>
uint32_t riscJaguar<T>::ctrlReadLong(uint32_t p) const
{
    // The low byte of the address selects one of 64 longs.
    const uint32_t idx = (p & 0xFF) >> 2;
    uint32_t v = regBank[idx];
    if (idx == RISC_CTRL && (v & RISC_C_SINGLE) && !singleStop)
        v &= ~RISC_C_SINGLE;
    return v;
}

template <typename T>
uint32_t riscJaguar<T>::readFromBus(uint32_t address, bool latched)
{
    const uint32_t a = address & T::hostMask;
    // A big-endian core flips the byte within the long. For example, byte ramBase+1 reads bits
    // 16-23.
    const uint32_t p = bigEndian ? a ^ 3 : a;
    const uint32_t ctrl = T::windowBase + 0x100;
    const uint32_t sh = (p & 3) * 8;
    // An unlatched read takes each byte directly from its long.
    if (!latched) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes)
            return (ram[(p - T::ramBase) >> 2] >> sh) & 0xFF;
        if (a >= T::windowBase && a < ctrl)
            return (regs[(p & 0xFF) >> 2] >> sh) & 0xFF;
        if constexpr (T::dsp) {
            if (T::isWave(a))
                return (T::waveTable()[(p & 0xFFF) >> 2] >> sh) & 0xFF;
            if (a >= ctrl + 0x50 && a < ctrl + 0x54)
                return p == ctrl + 0x50 ? (regBank[20] >> 16) & 0xFF : 0;
        }
        if (a >= ctrl + 0x1C && a < ctrl + 0x20)
            return (divRem >> sh) & 0xFF;
        if (a >= ctrl && a < ctrl + 0x100)
            return (ctrlReadLong(p) >> sh) & 0xFF;
        return 0xFFFFFFFF;
    }
    // A latched read fetches the whole long only at its first byte. Later bytes come from
    // `riodata`, so the host must read offset 0 first to see a consistent long.
    if ((a & 3) == 0) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes)
            riodata = ram[(a - T::ramBase) >> 2];
        else if (a >= T::windowBase && a < ctrl)
            riodata = regs[(a & 0xFF) >> 2];
        else if (a == ctrl + 0x1C)
            riodata = divRem;
        else if (T::dsp && T::isWave(a))
            riodata = T::waveTable()[(a & 0xFFF) >> 2];
        else if (T::dsp && a == ctrl + 0x50)
            riodata = regBank[20] >> 16;
        else if (a >= ctrl && a < ctrl + 0x100)
            riodata = ctrlReadLong(a);
    }
    return (riodata >> sh) & 0xFF;
}

template <typename T>
void riscJaguar<T>::writeFromBus(uint32_t address, uint8_t value, bool latched)
{
    const uint32_t a = address & T::hostMask;
    const uint32_t p = bigEndian ? a ^ 3 : a;
    const uint32_t ctrl = T::windowBase + 0x100;
    const uint32_t sh = (p & 3) * 8;
    // An unlatched byte write merges into the long at once. A control register therefore sees
    // `writeControl` and its side effects for every byte.
    if (!latched) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes) {
            uint32_t &w = ram[(p - T::ramBase) >> 2];
            w = (w & ~(0xFFu << sh)) | (uint32_t(value) << sh);
        } else if (a >= ctrl && a < ctrl + 0x100) {
            const uint32_t idx = (p & 0xFF) >> 2;
            const uint32_t v = (regBank[idx] & ~(0xFFu << sh)) | (uint32_t(value) << sh);
            writeControl(uint8_t(idx), v);
        }
        return;
    }
    // A latched write collects bytes in `wiodata` and stores the long only when its last byte
    // (offset 3) arrives.
    wiodata = (wiodata & ~(0xFFu << sh)) | (uint32_t(value) << sh);
    if ((a & 3) == 3) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes)
            ram[(a - T::ramBase) >> 2] = wiodata;
        else if (a >= ctrl && a < ctrl + 0x100)
            writeControl(uint8_t((a & 0xFF) >> 2), wiodata);
    }
}

template <typename T>
void riscJaguar<T>::writeWordFromBus(uint32_t address, uint16_t value, bool latched)
{
    const uint32_t a = address & T::hostMask;
    // An odd address splits into two byte writes, the high byte going to the lower address.
    if (a & 1) {
        writeFromBus(a, uint8_t(value >> 8), latched);
        writeFromBus(a + 1, uint8_t(value), latched);
        return;
    }
    // `a ^ 2` swaps the half-words for a big-endian core.
    const uint32_t p = bigEndian ? a ^ 2 : a;
    const uint32_t ctrl = T::windowBase + 0x100;
    const uint32_t sh = ((p >> 1) & 1) * 16;
    if (!latched) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes) {
            uint32_t &w = ram[(p - T::ramBase) >> 2];
            w = (w & ~(0xFFFFu << sh)) | (uint32_t(value) << sh);
        } else if (a >= ctrl && a < ctrl + 0x100) {
            const uint32_t idx = (p & 0xFF) >> 2;
            writeControl(uint8_t(idx), (regBank[idx] & ~(0xFFFFu << sh)) | (uint32_t(value) << sh));
        }
        return;
    }
    wiodata = (wiodata & ~(0xFFFFu << sh)) | (uint32_t(value) << sh);
    // A latched long is committed by the write to its second half-word.
    if ((a & 3) == 2) {
        if (a >= T::ramBase && a < T::ramBase + T::ramBytes)
            ram[(a - T::ramBase) >> 2] = wiodata;
        else if (a >= ctrl && a < ctrl + 0x100)
            writeControl(uint8_t((a & 0xFF) >> 2), wiodata);
    }
}
