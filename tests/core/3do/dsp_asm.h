// A small encoder of DSP instruction words and a fixture that loads and runs
// hand-assembled programs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp_3do.h"
#include "fake_frontend.h"

namespace dspasm {

// Arithmetic instruction.
inline uint16_t alu(unsigned numOps, unsigned muxA, unsigned muxB, unsigned op, unsigned bs = 0,
                    bool m2sel = false)
{
    // Packs the fields with bit 15 clear: numOps at bits 14-13, m2sel at bit 12, muxA at 11-10,
    // muxB at 9-8, op at 7-4 and bs at 3-0. Each field is masked, so a value too large for its
    // field wraps instead of spilling into a neighbour; alu(1, MA1, MY, 2) gives 0x2000|0x400|0x20
    // = 0x2420.
    return uint16_t(((numOps & 3) << 13) | (m2sel ? 0x1000 : 0) | ((muxA & 3) << 10) |
                    ((muxB & 3) << 8) | ((op & 15) << 4) | (bs & 15));
}
// The two-bit selectors for the muxA and muxB fields of alu.
enum Mux : unsigned { MY = 0, MA1 = 1, MA2 = 2, MP = 3 };

// Operand words.
inline uint16_t addr(unsigned a, bool indirect = false, bool writeBack = false)
{
    // For example, addr(0x1F0, true) gives 0x8000|0x400|0x1F0 = 0x85F0.
    return uint16_t(0x8000 | (writeBack ? 0x800 : 0) | (indirect ? 0x400 : 0) | (a & 0x3FF));
}
inline uint16_t reg(unsigned r, bool indirect = false, bool writeBack = false)
{
    // Bit 10 stays clear here; regs2 sets it (0xA400), so the two forms differ only in that bit.
    return uint16_t(0xA000 | (writeBack ? 0x800 : 0) | (indirect ? 0x10 : 0) | (r & 15));
}
inline uint16_t regs2(unsigned r1, unsigned r2, bool wb1 = false, bool wb2 = false)
{
    return uint16_t(0xA400 | (wb1 ? 0x1000 : 0) | (wb2 ? 0x800 : 0) | ((r1 & 15) << 5) | (r2 & 15));
}
inline uint16_t regs3(unsigned r1, unsigned r2, unsigned r3, bool i1 = false, bool i2 = false,
                      bool i3 = false)
{
    // Bit 15 is clear, and three four-bit registers sit at bits 13-10, 8-5 and 3-0, with their
    // indirect flags at bits 14, 9 and 4.
    return uint16_t((i1 ? 0x4000 : 0) | ((r1 & 15) << 10) | (i2 ? 0x200 : 0) | ((r2 & 15) << 5) |
                    (i3 ? 0x10 : 0) | (r3 & 15));
}
// Only the low 13 bits of v are kept, so imm(-1) gives 0xDFFF.
inline uint16_t imm(int v) { return uint16_t(0xC000 | (unsigned(v) & 0x1FFF)); }
// Bits 15-3 of v are stored, so immLong(0x1238) gives 0xE247.
inline uint16_t immLong(unsigned v) { return uint16_t(0xE000 | ((v >> 3) & 0x1FFF)); }

// Control instructions.
constexpr uint16_t NOP = 0x8000;
constexpr uint16_t SLEEP = 0x8380;
constexpr uint16_t RTS = 0x8200;
constexpr uint16_t BRANCH_ACCUME = 0x8080;
inline uint16_t setRBase(unsigned n) { return uint16_t(0x8100 | (n & 0x3F)); }
inline uint16_t setRMap(unsigned n) { return uint16_t(0x8180 | (n & 7)); }
inline uint16_t setMask(unsigned m) { return uint16_t(0x8280 | (m & 0x1F)); }
// jump, call and branchFrom differ only in bits 11-10 (01, 10, 11) above a ten-bit target.
inline uint16_t jump(unsigned t) { return uint16_t(0x8400 | (t & 0x3FF)); }
inline uint16_t call(unsigned t) { return uint16_t(0x8800 | (t & 0x3FF)); }
inline uint16_t branchFrom(unsigned t) { return uint16_t(0x8C00 | (t & 0x3FF)); }
inline uint16_t branchIf(unsigned code, unsigned t)
{
    // Condition codes 1, 2 and 3 yield the same words as jump, call and branchFrom.
    return uint16_t(0x8000 | ((code & 31) << 10) | (t & 0x3FF));
}
inline uint16_t movReg(unsigned r, bool indirect = false)
{
    return uint16_t(0x9000 | (indirect ? 0x10 : 0) | (r & 15));
}
inline uint16_t movAddr(unsigned a) { return uint16_t(0x9800 | (a & 0x3FF)); }
inline uint16_t movAddrIndirect(unsigned a) { return uint16_t(0x9C00 | (a & 0x3FF)); }

// A reset DSP under a fake host, with helpers to load and run code.
class DspFixture : public ::testing::Test
{
protected:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;

    void SetUp() override { make(); }

    void make(const dspInstrumentSet &table = dspBuiltinInstruments())
    {
        // Destroying the old DSP first means two instances never exist at once.
        dsp.reset();
        dsp.reset(new dsp3DO("DSP", nullptr, table));
        dsp->reset();
    }
    // Words from address 0, then run bit on and the program restarted.
    void load(const std::vector<uint16_t> &words, uint16_t at = 0)
    {
        for (uint16_t w : words)
            dsp->NMem[at++] = w;
        // The run bit must be set before the restart for the program to run.
        dsp->RunControl = 1;
        dsp->restartNoWait(true);
    }
    // Runs n single steps; returns the clock sum.
    int steps(int n)
    {
        int clocks = 0;
        for (int i = 0; i < n; ++i)
            clocks += dsp->step();
        return clocks;
    }
};

}  // namespace dspasm
