// DSP interpreter: ALU and flags, shifts, branch conditions, operand fetch,
// control instructions, clock costs and batches.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dsp_asm.h"

using namespace dspasm;

namespace {

enum : uint32_t { X = 1, Z = 2, V = 4, N = 8, C = 16 };

using DspAlu = DspFixture;
using DspProgram = DspFixture;

}  // namespace

// One arithmetic instruction with no operand fetch (every operand masked).
TEST_F(DspAlu, OperationsAndFlags)
{
    struct Row
    {
        unsigned op, muxA, muxB;
        bool m2sel;
        int16_t a1, a2;
        uint32_t y;
        int16_t m1, m2;
        uint32_t flagsIn, result, flags;
    };
    const Row rows[] = {
        {0, MA1, MY, false, 0x1234, 0, 0, 0, 0, 0x1F, 0x12340000, X},          // C, V cleared
        {0, MA1, MY, false, 0, 0, 0, 0, 0, 0, 0, Z | X},
        {1, MY, MA2, false, 0, 1, 0, 0, 0, 0, 0xFFFF0000, N | X},
        {1, MY, MA2, false, 0, 0, 0, 0, 0, 0, 0, C | Z | X},
        {1, MY, MA2, false, 0, -32768, 0, 0, 0, 0, 0x80000000, N | V | X},
        {2, MA1, MA2, false, 0x7FFF, 0x7FFF, 0, 0, 0, 0, 0xFFFE0000, N | V | X},
        {2, MA1, MA2, false, -1, 1, 0, 0, 0, 0, 0, C | Z | X},
        {3, MA1, MA2, false, 5, 0x700, 0, 0, 0, C, 0x60000, X},               // B is the carry
        {3, MA1, MA2, false, 5, 0x700, 0, 0, 0, 0, 0x50000, X},
        {3, MP, MY, false, 0, 0, 0, 5, 0, C, 0xFFFC0000, N | X},              // A = -M1 with carry
        {3, MP, MY, false, 0, 0, 0, 5, 0, 0, 0, Z | X},
        {4, MA1, MA2, false, 1, 2, 0, 0, 0, 0, 0xFFFF0000, N | X},
        {4, MA1, MA2, false, 2, 1, 0, 0, 0, 0, 0x10000, C | X},
        {4, MA1, MA2, false, -32768, 1, 0, 0, 0, 0, 0x7FFF0000, C | V | X},
        {5, MA1, MA2, false, 5, 0x700, 0, 0, 0, C, 0x40000, C | X},
        {6, MY, MY, false, 0, 0, 0x7FFFF000, 0, 0, 0, 0x80000000, N | V | X},
        {6, MY, MY, false, 0, 0, 0xFFFFF000, 0, 0, 0, 0, C | Z | X},
        {7, MY, MY, false, 0, 0, 0, 0, 0, 0, 0xFFFFF000, N},
        {7, MY, MY, false, 0, 0, 0x80000000, 0, 0, 0, 0x7FFFF000, C | V},
        {7, MY, MY, false, 0, 0, 0x1000, 0, 0, 0, 0, C | Z | X},
        {8, MA1, MY, false, 0, 0, 0, 0, 0, 0, 0, Z | X},
        {9, MA1, MY, false, 0x00F0, 0, 0, 0, 0, 0, 0xFF0FF000, N},
        {10, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0x00F00000, X},
        {11, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0xFF0FF000, N},
        {12, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0x0FFF0000, X},
        {13, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0xF000F000, N},
        {14, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0x0F0F0000, X},
        {15, MA1, MA2, false, 0x0FF0, 0x00FF, 0, 0, 0, 0, 0xF0F0F000, N},
        {0, MP, MY, true, 0, 0, 0, 0x4000, 0x4000, 0, 0x20000000, X},           // product
        {0, MP, MY, true, 0, 0, 0, -32768, -32768, 0, 0x80000000, N | X},
        {0, MP, MY, false, 0, 0, 0x00100000, 0x1000, 0, 0, 0x00020000, X},     // M1 x high half of Y
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "alu " << r.op << " a1 " << r.a1 << " a2 " << r.a2
                                        << " y " << std::hex << r.y);
        load({alu(0, r.muxA, r.muxB, r.op, 0, r.m2sel), SLEEP});
        dsp->OperandMask = 0x1F;
        dsp->A1 = r.a1;
        dsp->A2 = r.a2;
        dsp->Y = r.y;
        dsp->M1 = r.m1;
        dsp->M2 = r.m2;
        dsp->AluFlags = r.flagsIn;
        EXPECT_EQ(dsp->step(), 1);
        EXPECT_EQ(dsp->Y, r.result);
        EXPECT_EQ(dsp->AluFlags, r.flags);
        EXPECT_EQ(dsp->Prefetch, SLEEP);
    }
}

TEST_F(DspAlu, ShiftCodes)
{
    const uint32_t in = 0x8421F000;   // flags of the plain result: N, C and V clear
    const uint32_t expect[32] = {
        0x8421F000, 0x0843E000, 0x1087C000, 0x210F8000, 0x421F0000, 0x843E0000, 0x21F00000,
        0x8421F000, 0x0842F000, 0xFFFF8000, 0xFF842000, 0xFC210000, 0xF8421000, 0xF0843000,
        0xE1087000, 0xC210F000,
        0x8421F000, 0x0843E000, 0x1087C000, 0x210F8000, 0x421F0000, 0x843E0000, 0x21F00000,
        0x8421F000, 0x0842F000, 0x00008000, 0x00842000, 0x04210000, 0x08421000, 0x10843000,
        0x21087000, 0x4210F000,
    };
    for (unsigned code = 0; code < 32; ++code) {
        SCOPED_TRACE(code);
        // ALU 0 and 8 both pass A; bit 7 of the word selects codes 16-31.
        load({alu(0, MY, MY, code < 16 ? 0 : 8, code & 15), SLEEP});
        dsp->OperandMask = 0x1F;
        dsp->Y = in;
        dsp->step();
        EXPECT_EQ(dsp->Y, expect[code]);
        // Rotation through the carry moves bit 31 into C.
        EXPECT_EQ(dsp->AluFlags & C, (code & 15) == 8 ? C : 0u);
    }
}

TEST_F(DspAlu, ClipAndRotateUseTheFlagsOfTheResult)
{
    struct Row { int16_t a1, a2; unsigned bs; uint32_t result, flags; };
    const Row rows[] = {
        {0x7FFF, 0x7FFF, 7, 0x7FFFF000, N | V | X},      // overflow upwards: N set by the wrap
        {-32768, -32768, 7, 0x80000000, C | V | Z | X},  // overflow downwards
        {0x1000, 0x1000, 7, 0x20000000, X},              // no overflow: unchanged
        {-1, 1, 8, 0x00010000, Z | X},                   // carry rotates in, bit 31 (0) out
        {-32768, 0, 8, 0x00000000, C | N | X},           // bit 31 goes to C
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.a1 << " + " << r.a2 << " bs " << r.bs);
        load({alu(0, MA1, MA2, 2, r.bs), SLEEP});
        dsp->OperandMask = 0x1F;
        dsp->A1 = r.a1;
        dsp->A2 = r.a2;
        dsp->step();
        EXPECT_EQ(dsp->Y, r.result);
        EXPECT_EQ(dsp->AluFlags, r.flags);
    }
}

TEST_F(DspAlu, ShiftFromAnOperandOrRotate)
{
    // BS = 8 with mask bit 0 clear: the shift code is the operand's low 5 bits.
    load({alu(0, MY, MY, 0, 8), imm(25), SLEEP});
    dsp->Y = 0x8421F000;
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->Y, 0x00008000u);
    EXPECT_EQ(dsp->Prefetch, SLEEP);

    load({alu(0, MY, MY, 0, 8), imm(9), SLEEP});
    dsp->Y = 0x8421F000;
    dsp->step();
    EXPECT_EQ(dsp->Y, 0xFFFF8000u);

    // With mask bit 0 set nothing is fetched and the result rotates.
    load({setMask(1), alu(0, MY, MY, 0, 8), SLEEP});
    dsp->Y = 0x8421F000;
    dsp->step();
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_EQ(dsp->Y, 0x0842F000u);
    EXPECT_EQ(dsp->Prefetch, SLEEP);
}

TEST_F(DspAlu, BranchConditionsOverAllFlagStates)
{
    using F = std::function<bool(bool x, bool z, bool v, bool n, bool c)>;
    const F never = [](bool, bool, bool, bool, bool) { return false; };
    const F cond[32] = {
        never, never, never, never, never, never, never, never,
        [](bool x, bool z, bool, bool, bool) { return x && z; },
        [](bool, bool, bool v, bool, bool) { return v; },
        [](bool, bool, bool, bool n, bool) { return n; },
        [](bool, bool, bool v, bool n, bool) { return v && n; },
        [](bool x, bool z, bool, bool, bool) { return !(x && z); },
        [](bool, bool z, bool, bool, bool) { return z; },
        [](bool, bool, bool, bool, bool c) { return c; },
        [](bool, bool z, bool, bool, bool c) { return z && c; },
        never,
        [](bool, bool, bool v, bool, bool) { return !v; },
        [](bool, bool, bool, bool n, bool) { return !n; },
        [](bool, bool, bool v, bool n, bool) { return !v && !n; },
        never,
        [](bool, bool z, bool, bool, bool) { return !z; },
        [](bool, bool, bool, bool, bool c) { return !c; },
        [](bool, bool z, bool, bool, bool c) { return !z && !c; },
        [](bool, bool, bool v, bool n, bool) { return n != v; },
        [](bool, bool z, bool v, bool n, bool) { return n != v || z; },
        [](bool, bool, bool v, bool n, bool) { return n == v; },
        [](bool, bool z, bool v, bool n, bool) { return n == v && !z; },
        [](bool, bool z, bool, bool, bool c) { return c && !z; },
        [](bool, bool z, bool, bool, bool c) { return !c || z; },
        [](bool x, bool, bool, bool, bool) { return x; },
        [](bool x, bool, bool, bool, bool) { return !x; },
    };
    for (unsigned s = 0; s < 32; ++s) {
        const bool x = s & X, z = s & Z, v = s & V, n = s & N, c = s & C;
        for (unsigned code = 0; code < 32; ++code) {
            const bool want = cond[code](x, z, v, n, c);
            EXPECT_EQ((dspConditionMasks[s] >> code) & 1, want ? 1u : 0u) << "state " << s << " code " << code;
            if (code < 8)
                continue;
            load({branchIf(code, 0x10), NOP});
            dsp->AluFlags = s;
            dsp->step();
            EXPECT_EQ(dsp->PC, want ? 0x10 : 2) << "state " << s << " code " << code;
            EXPECT_EQ(bool(dsp->JustBrunch), want);
        }
    }
}

// The native programs index the same table by the packed flags and test bit
// `code`: its words are fixed.
TEST(DspConditions, TableWords)
{
    const uint32_t words[32] = {
        0xACEE1000, 0x6CEE1000, 0xA64E3000, 0x664E2100, 0xA3E41200, 0x63E41200, 0xA3443200,
        0x63442300, 0xA3E21400, 0x63E21400, 0xA3423400, 0x63422500, 0xACE01E00, 0x6CE01E00,
        0xA6403E00, 0x66402F00, 0x9C2E5000, 0x5C2E5000, 0xA60EF000, 0x660EE100, 0x93245200,
        0x53245200, 0xA304F200, 0x6304E300, 0x93225400, 0x53225400, 0xA302F400, 0x6302E500,
        0x9C205E00, 0x5C205E00, 0xA600FE00, 0x6600EF00,
    };
    for (int s = 0; s < 32; ++s)
        EXPECT_EQ(dspConditionMasks[s], words[s]) << "state " << s;
    EXPECT_EQ(dsp3DO::brunch_rom, dspConditionMasks);
}

TEST_F(DspProgram, TakenBranchDiscardsTheArithmeticInItsSlot)
{
    dsp->IRam[5] = 1;
    load({jump(4), alu(1, MA1, MY, 2), addr(0x105, false, true), NOP, movAddr(0x106), imm(3), SLEEP});
    dsp->Y = 0x10000;
    EXPECT_EQ(dsp->step(), 1);          // jump
    EXPECT_TRUE(dsp->JustBrunch);
    EXPECT_EQ(dsp->step(), 1);          // the slot: refill only
    EXPECT_FALSE(dsp->JustBrunch);
    EXPECT_EQ(dsp->PC, 5);
    EXPECT_EQ(dsp->step(), 2);          // MOV at the target
    EXPECT_EQ(dsp->IRam[5], 1);
    EXPECT_EQ(dsp->IRam[6], 3);
    EXPECT_EQ(dsp->Prefetch, SLEEP);
}

TEST_F(DspProgram, BranchIfWaitsForTheAlu)
{
    struct Row { std::vector<uint16_t> code; int branchStep; int clocks; };
    const Row rows[] = {
        {{alu(0, MP, MY, 0), branchIf(16, 0), SLEEP}, 1, 4},          // multiplier, ALU 0
        {{alu(0, MY, MY, 2), branchIf(16, 0), SLEEP}, 1, 3},          // ALU 2
        {{alu(0, MP, MY, 0), NOP, branchIf(16, 0), SLEEP}, 2, 3},     // a NOP waits one clock
        {{alu(0, MY, MY, 0), branchIf(13, 8), SLEEP}, 1, 2},          // taken, same cost
        {{alu(0, MY, MY, 0), NOP, NOP, branchIf(16, 0), SLEEP}, 3, 1},
    };
    for (const Row &r : rows) {
        load(r.code);
        dsp->Y = 0;
        for (int i = 0; i < r.branchStep; ++i)
            dsp->step();
        EXPECT_EQ(dsp->step(), r.clocks) << "row " << (&r - rows);
        EXPECT_EQ(dsp->ComputeWait, 0);
    }
}

TEST_F(DspProgram, FourOperandFetchWithWriteBack)
{
    load({alu(0, MA1, MY, 0), imm(1), imm(2), imm(3), addr(0x107), SLEEP});
    dsp->M1 = 11;
    dsp->A2 = 12;
    EXPECT_EQ(dsp->step(), 5);
    EXPECT_EQ(dsp->A1, 1);
    EXPECT_EQ(dsp->A2, 12);
    EXPECT_EQ(dsp->M1, 11);
    EXPECT_EQ(dsp->Y, 0x10000u);
    EXPECT_EQ(dsp->IRam[7], 1);           // the fourth value's address takes the result
    EXPECT_EQ(dsp->Prefetch, SLEEP);

    // Without a memory value among the leftovers nothing is written.
    load({alu(0, MA1, MY, 0), imm(4), imm(2), imm(3), imm(5), SLEEP});
    dsp->IRam[7] = 0;
    dsp->step();
    EXPECT_EQ(dsp->A1, 4);
    EXPECT_EQ(dsp->IRam[7], 0);
}

TEST_F(DspProgram, OperandFormsAndWriteBack)
{
    // Three registers supply three values even when one is needed; the last
    // memory address (register 3's, through its pointer) takes the result.
    for (int i = 0; i < 8; ++i)
        dsp->IRam[i] = uint16_t(0x100 + i);
    dsp->IRam[4] = 0x0042;
    dsp->IRam[6] = 0x0120;                 // pointer of register 6
    load({alu(1, MA1, MY, 0), regs3(4, 5, 6, false, false, true), SLEEP});
    EXPECT_EQ(dsp->step(), 5);             // 1 + 3 values + 1 indirection
    EXPECT_EQ(dsp->A1, 0x42);
    EXPECT_EQ(dsp->IRam[0x20], 0x42);
    EXPECT_EQ(dsp->IRam[6], 0x120);

    // Two registers with write-back of the first; M1 and M2 in order.
    dsp->IRam[4] = 3;
    dsp->IRam[5] = 0x2000;
    load({alu(1, MP, MY, 0, 0, true), regs2(4, 5, true, false), SLEEP});
    EXPECT_EQ(dsp->step(), 3);
    EXPECT_EQ(dsp->M1, 3);
    EXPECT_EQ(dsp->M2, 0x2000);
    EXPECT_EQ(dsp->Y, 0xC000u << 0);       // 3 * 0x2000 * 2 = 0xC000, masked
    EXPECT_EQ(dsp->IRam[4], 0);

    // Address operand, indirect, with write-back to the pointed word.
    dsp->IRam[0x10] = 0x130;
    dsp->IRam[0x30] = 0x0700;
    load({alu(1, MA1, MY, 6), addr(0x110, true, true), SLEEP});
    EXPECT_EQ(dsp->step(), 3);
    EXPECT_EQ(dsp->A1, 0x700);
    EXPECT_EQ(dsp->IRam[0x30], 0x0700);    // +0x1000 in the fraction keeps the high half
    EXPECT_EQ(dsp->Y, 0x07001000u);

    // Long immediate and one register with write-back.
    dsp->IRam[5] = 7;
    load({alu(2, MA1, MA2, 2), immLong(0x0100), reg(5, false, true), SLEEP});
    EXPECT_EQ(dsp->step(), 3);
    EXPECT_EQ(dsp->A1, 0x100);
    EXPECT_EQ(dsp->A2, 7);
    EXPECT_EQ(dsp->IRam[5], 0x107);
}

// The three parts of an arithmetic instruction, called one after the other,
// do what one step does.
TEST_F(DspProgram, SplitArithmeticEqualsOneStep)
{
    const std::vector<std::vector<uint16_t>> programs = {
        {alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1), SLEEP},
        {alu(1, MA1, MY, 0), regs3(4, 5, 6, false, false, true), SLEEP},
        {alu(0, MY, MY, 0, 8), imm(25), SLEEP},
        {alu(0, MA1, MY, 4), imm(1), imm(2), imm(3), addr(0x107), SLEEP},
        {alu(3, MP, MA1, 2, 7, true), addr(0x110, true), addr(0x111), immLong(0x7FF8), SLEEP},
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE(i);
        uint16_t iram[256];
        for (int k = 0; k < 256; ++k)
            iram[k] = uint16_t(0x100 + k * 37);
        iram[6] = 0x120;
        iram[0x10] = 0x130;

        std::memcpy(dsp->IRam, iram, sizeof iram);
        load(programs[i]);
        dsp->Y = 0x12345000;
        const int stepClocks = dsp->step();
        const uint32_t y = dsp->Y, f = dsp->AluFlags;
        const uint16_t pc = dsp->PC, pf = dsp->Prefetch;
        const int cw = dsp->ComputeWait;
        uint16_t after[256];
        std::memcpy(after, dsp->IRam, sizeof after);

        std::memcpy(dsp->IRam, iram, sizeof iram);
        load(programs[i]);
        dsp->Y = 0x12345000;
        dsp->decodeAlu();
        EXPECT_EQ(dsp->fetchOperands(), stepClocks);
        dsp->executeAlu();
        EXPECT_EQ(dsp->Y, y);
        EXPECT_EQ(dsp->AluFlags, f);
        EXPECT_EQ(dsp->PC, pc);
        EXPECT_EQ(dsp->Prefetch, pf);
        EXPECT_EQ(dsp->ComputeWait, cw);
        EXPECT_EQ(0, std::memcmp(dsp->IRam, after, sizeof after));
    }
}

TEST_F(DspProgram, OperandFetchBeyondTheLastWord)
{
    // The instruction is the last executable word: its operand reads data 0x380 (0).
    dsp->NMem[0x3FF] = alu(1, MA1, MY, 0);
    dsp->RunControl = 1;
    dsp->PC = 0x400;
    dsp->Prefetch = dsp->NMem[0x3FF];
    dsp->A1 = 9;
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->A1, 0);
    EXPECT_EQ(dsp->PC, 0x400);
    EXPECT_EQ(dsp->Prefetch, SLEEP);
}

TEST_F(DspProgram, RtsActsInTheRefillSlotJumpDoesNot)
{
    //         0        1               2       3      4         5    ...  10
    load({call(4), movAddr(0x108), imm(5), SLEEP, jump(10), RTS, SLEEP, SLEEP, SLEEP, SLEEP, NOP});
    for (int i = 0; i < 6; ++i)
        dsp->step();
    EXPECT_EQ(dsp->LR, 1u);
    EXPECT_EQ(dsp->IRam[8], 5);            // back at word 1 through the Rts in the slot
    EXPECT_EQ(dsp->Prefetch, SLEEP);
    EXPECT_EQ(dsp->PC, 4);

    load({jump(4), jump(8), SLEEP, SLEEP, movAddr(0x109), imm(6), SLEEP, SLEEP, movAddr(0x10A), imm(7), SLEEP});
    for (int i = 0; i < 4; ++i)
        dsp->step();
    EXPECT_EQ(dsp->IRam[9], 6);
    EXPECT_EQ(dsp->IRam[10], 0);
}

TEST_F(DspProgram, ControlInstructionsInTheRefillSlot)
{
    // BranchFrom acts only in the slot; RBASE, RMAP and the mask act there too.
    load({jump(4), branchFrom(8), SLEEP, SLEEP, NOP, SLEEP, SLEEP, SLEEP, movAddr(0x10B), imm(1), SLEEP});
    for (int i = 0; i < 4; ++i)
        dsp->step();
    EXPECT_EQ(dsp->IRam[11], 1);

    load({branchFrom(2), movAddr(0x10C), imm(2), SLEEP});
    dsp->step();
    dsp->step();
    EXPECT_EQ(dsp->IRam[12], 2);           // a NOP outside the slot

    load({jump(4), setRBase(3), SLEEP, SLEEP, SLEEP});
    dsp->step();
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_EQ(dsp->RBASE, 12);
    EXPECT_FALSE(dsp->JustBrunch);
    EXPECT_EQ(dsp->PC, 5);

    load({jump(4), setRMap(5), SLEEP, SLEEP, SLEEP});
    dsp->step();
    dsp->step();
    EXPECT_EQ(dsp->RMAP, 5);

    load({jump(4), setMask(0x15), SLEEP, SLEEP, SLEEP});
    dsp->step();
    dsp->step();
    EXPECT_EQ(dsp->OperandMask, 0x15);

    // Sleep in the slot is only a refill; outside it stops the frame without a fetch.
    load({jump(4), SLEEP, SLEEP, SLEEP, NOP, SLEEP});
    dsp->step();
    dsp->step();
    EXPECT_TRUE(dsp->Work);
    dsp->step();
    dsp->step();
    EXPECT_FALSE(dsp->Work);
    EXPECT_EQ(dsp->PC, 6);
}

TEST_F(DspProgram, BranchFromRedirectsThePendingRefill)
{
    // In the slot of a taken jump, BranchFrom makes the refill fetch from its
    // own target: jump and slot cost two clocks, as any taken branch, and the
    // word at the target runs next.
    load({jump(4), branchFrom(8), SLEEP, SLEEP, NOP, SLEEP, SLEEP, SLEEP, movAddr(0x10B), imm(1), SLEEP});
    dsp->ComputeWait = 3;
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_FALSE(dsp->JustBrunch);
    EXPECT_EQ(dsp->Prefetch, movAddr(0x10B));
    EXPECT_EQ(dsp->PC, 9);
    EXPECT_EQ(dsp->ComputeWait, 1);
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[11], 1);
    EXPECT_EQ(dsp->Prefetch, SLEEP);

    // Outside the slot it is a NOP that refills nothing.
    load({branchFrom(8), movAddr(0x10C), imm(2), SLEEP});
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_EQ(dsp->PC, 2);
    EXPECT_EQ(dsp->Prefetch, movAddr(0x10C));
}

TEST_F(DspProgram, BranchAccumeTakesTheHighHalfOfY)
{
    load({alu(0, MA1, MY, 0), BRANCH_ACCUME, SLEEP, SLEEP, SLEEP, SLEEP, movAddr(0x10D), imm(4), SLEEP});
    dsp->OperandMask = 0x1F;
    dsp->A1 = 0x7406;                        // bits 9-0 of the high half: 6
    dsp->step();
    EXPECT_EQ(dsp->step(), 2);               // 1 + ComputeWait 1
    EXPECT_EQ(dsp->PC, 6);
    dsp->step();
    dsp->step();
    EXPECT_EQ(dsp->IRam[13], 4);
}

TEST_F(DspProgram, MovesDirectAndIndirect)
{
    dsp->IRam[0x20] = 0x130;
    dsp->IRam[0x21] = 0x131;
    dsp->IRam[0x31] = 77;
    dsp->IRam[4] = 0x140;
    dsp->IRam[5] = 55;
    load({movAddrIndirect(0x120), imm(42),            // to the word the pointer names
          movAddr(0x141), addr(0x121, true),         // indirect source: 3 clocks
          movReg(4, true), reg(5),                   // to the word register 4 points at
          movReg(6), imm(-2),                        // register 6 is 0x106
          movAddr(0x142), regs3(1, 2, 3),            // undefined source: nothing written
          movAddr(0x143), regs2(4, 5),
          SLEEP});
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[0x30], 42);
    EXPECT_EQ(dsp->IRam[0x20], 0x130);
    EXPECT_EQ(dsp->step(), 3);
    EXPECT_EQ(dsp->IRam[0x41], 77);
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[0x40], 55);
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[6], 0xFFFE);
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[0x42], 0);
    EXPECT_EQ(dsp->step(), 2);
    EXPECT_EQ(dsp->IRam[0x43], 0);
    EXPECT_EQ(dsp->Prefetch, SLEEP);

    // A MOV lets the ALU finish: ComputeWait drops by its clocks.
    load({alu(0, MP, MY, 0), movAddr(0x150), imm(1), branchIf(16, 0), SLEEP});
    dsp->step();
    EXPECT_EQ(dsp->ComputeWait, 3);
    dsp->step();
    EXPECT_EQ(dsp->ComputeWait, 1);
    EXPECT_EQ(dsp->step(), 2);
}

TEST_F(DspProgram, StepGatesAndFrameRestart)
{
    load({NOP, NOP, SLEEP});
    dsp->RunControl = 0;
    EXPECT_EQ(dsp->step(), 1);
    EXPECT_EQ(dsp->PC, 1);
    dsp->RunControl = 1;
    dsp->step();
    dsp->step();
    dsp->step();                         // Sleep
    EXPECT_FALSE(dsp->Work);
    const int16_t cd = dsp->CountDown;
    EXPECT_EQ(dsp->step(), 1);           // idle clock
    EXPECT_EQ(dsp->CountDown, cd - 1);
    dsp->CountDown = 0;
    dsp->step();                         // budget spent: the frame restarts, then runs word 0
    EXPECT_TRUE(dsp->Work);
    EXPECT_EQ(dsp->PC, 2);
    EXPECT_EQ(dsp->CountDown, 0x237 - 1);
}

TEST_F(DspProgram, BatchProducesTheSampleAndRunBitGatesIt)
{
    load({movAddr(0x3FE), imm(0x123), movAddr(0x3FF), imm(0x456), SLEEP});
    EXPECT_EQ(dsp->pullSample(), 0x01230456u);
    EXPECT_FALSE(dsp->Work);
    dsp->EORam[0xFE] = 0x7777;
    dsp->RunControl = 0;
    const uint16_t pc = dsp->PC;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dsp->pullSample(), 0x77770456u);
    EXPECT_EQ(dsp->PC, pc);
    EXPECT_FALSE(dsp->Work);
    dsp->RunControl = 1;
    EXPECT_EQ(dsp->pullSample(), 0x01230456u);   // a new frame from word 0
    EXPECT_EQ(dsp->RunControl & 4, 4u);
}

// Counter loop: IRam[0] += 1 (3 clocks), jump (1), slot (1).
static const std::vector<uint16_t> counterLoop = {
    alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1), jump(0), NOP};

TEST_F(DspProgram, WithoutSleepTheDefaultBudgetEndsTheFrame)
{
    load(counterLoop);
    dsp->pullSample();
    EXPECT_FALSE(dsp->Work);
    EXPECT_EQ(dsp->IRam[0], 114);          // ALU runs at clocks 0, 5, ... 565 of 567
    EXPECT_LE(dsp->CountDown, 0);
    dsp->pullSample();
    EXPECT_EQ(dsp->batchStart, 0x237);     // started afresh
    EXPECT_EQ(dsp->IRam[0], 228);
}

TEST_F(DspProgram, WithALargeBudgetBatchesContinueTheFrame)
{
    load(counterLoop);
    dsp->EORam[0xEF] = 0x7FFF;
    dsp->restartNoWait(true);
    dsp->pullSample();
    EXPECT_TRUE(dsp->Work);
    EXPECT_EQ(uint16_t(dsp->batchStart - dsp->CountDown), 569);   // just over 568
    EXPECT_EQ(dsp->IRam[0], 114);
    EXPECT_TRUE(dsp->JustBrunch);
    const int16_t cd = dsp->CountDown;
    dsp->pullSample();
    EXPECT_EQ(dsp->batchStart, cd);        // same frame
    EXPECT_GT(uint16_t(dsp->batchStart - dsp->CountDown), 568);
}

TEST_F(DspProgram, RestartFlagStartsEveryBatchAfresh)
{
    load(counterLoop);
    dsp->EORam[0xEB] = 1;
    dsp->EORam[0xEF] = 10;                 // ignored while 0xEB is set
    dsp->restartNoWait(true);
    dsp->pullSample();
    EXPECT_TRUE(dsp->Work);
    EXPECT_EQ(dsp->IRam[0], 114);
    dsp->pullSample();
    EXPECT_EQ(dsp->batchStart, 9);         // restarted with the budget word
    EXPECT_EQ(dsp->IRam[0], 228);
}
