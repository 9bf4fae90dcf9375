// The ARM test decoder and the concrete runner against the ARM60: the IR of
// one instruction, run through the compiler's transfers and flag writes,
// must leave the registers, NZCV and memory exactly as the processor does.

#include <gtest/gtest.h>

#include <random>

#include "arm_test_bus.h"
#include "ir_test_support.h"

using namespace irtest;
using namespace armtest;

namespace {

// The instruction is decoded and executed at this address, so the runner's PC starts here and a
// fall-through ends at kCode + 4.
constexpr uint32_t kCode = 0x1000;
constexpr uint32_t kRam = 0x8000; // random bytes, the data window
// Only this 2 KB range is mirrored and compared when memory is set.
constexpr uint32_t kRamSize = 0x800;

struct Oracle
{
    Rig rig;
    ConcreteRunner runner{armRegisters()};
    std::mt19937 rng{2026};
    bool memory = false; // transfers: mirror and compare the data window

    // R0 to R14 get a value below 256 a quarter of the time and a full random word otherwise. Only
    // the top four CPSR bits, NZCV, are randomised; the lower bits are kept.
    void randomise()
    {
        if (memory) {
            for (uint32_t a = kRam; a < kRam + kRamSize; a += 4)
                rig.bus.word(a) = rng();
        }
        for (int r = 0; r < 15; ++r)
            rig.cpu.gpr[r] = (rng() & 3) == 0 ? (rng() & 0xFF) : rng();
        rig.cpu.cpsr = (rig.cpu.cpsr & 0x0FFFFFFF) | (rng() & 0xF0000000);
    }

    // Runs the word on both; compares everything but what `skipCarry` leaves out.
    void check(uint32_t word, bool skipCarry = false)
    {
        // The runner's memory starts empty for each check. With memory off it must still be empty
        // afterwards, so a non-transfer instruction may put nothing there.
        runner.memory.clear();
        for (uint32_t a = kRam; memory && a < kRam + kRamSize; ++a)
            runner.memory[a] = rig.bus.bytes()[a];
        for (int r = 0; r < 15; ++r)
            runner.regs[size_t(r)] = rig.cpu.gpr[r];
        // Runner slots 15 and 16 hold the PC and the CPSR.
        runner.regs[15] = kCode;
        runner.regs[16] = rig.cpu.cpsr;
        const irGuestInstruction g = ArmDecoder::decodeWord(kCode, word);
        const ConcreteRunner::Result res = runner.run(kCode, g);
        // The rig runs after the runner has been seeded, since exec changes the CPU state the
        // runner copies.
        rig.exec(word, kCode);
        ASSERT_NE(res.outcome, ConcreteRunner::Unknown) << std::hex << word;
        ASSERT_NE(res.outcome, ConcreteRunner::Failed) << std::hex << word;
        const u64 pc = res.outcome == ConcreteRunner::Jump ? res.next : kCode + 4;
        for (int r = 0; r < 15; ++r)
            ASSERT_EQ(runner.regs[size_t(r)], rig.cpu.gpr[r]) << "R" << r << " of " << std::hex << word;
        ASSERT_EQ(pc, rig.cpu.gpr[15]) << std::hex << word;
        // 0xD0000000 leaves bit 29, C, out of the flag comparison.
        const uint32_t mask = skipCarry ? 0xD0000000 : 0xF0000000;
        ASSERT_EQ(uint32_t(runner.regs[16]) & mask, rig.cpu.cpsr & mask) << std::hex << word;
        for (uint32_t a = kRam; memory && a < kRam + kRamSize; ++a)
            ASSERT_EQ(runner.memory[a], rig.bus.bytes()[a]) << std::hex << word << " at " << a;
        if (!memory) {
            ASSERT_TRUE(runner.memory.empty()) << std::hex << word;
        }
    }
};

uint32_t pick(std::mt19937 &rng, uint32_t n) { return rng() % n; }

TEST(IrArmOracle, DataProcessingEveryOpcodeFormAndCondition)
{
    Oracle o;
    int forms = 0;
    for (uint32_t cc = 0; cc < 15; ++cc) {
        for (uint32_t opc = 0; opc < 16; ++opc) {
            for (int s = 0; s < 2; ++s) {
                // Compare opcodes without S are skipped.
                if (opc >= TST && opc <= CMN && !s)
                    continue;
                // Form 0 is an immediate: an 8-bit value rotated by an even amount from 0 to 30.
                // Form 1 is LSL #0, forms 2 to 5 shift by 1 to 31, and forms 6 and 7 are LSR and
                // ASR with amount 0. types[0] is unused.
                for (int form = 0; form < 8; ++form) {
                    for (int rep = 0; rep < 3; ++rep) {
                        o.randomise();
                        // rd stays below 15, so PC writes are left to the next test; rn and rm may
                        // be 15.
                        const uint32_t rd = pick(o.rng, 15), rn = pick(o.rng, 16), rm = pick(o.rng, 16);
                        uint32_t w;
                        if (form == 0) {
                            w = dpImm(opc, s, rd, rn, pick(o.rng, 256), 2 * pick(o.rng, 16));
                        } else {
                            static const uint32_t types[8] = {0, LSL, LSL, LSR, ASR, ROR, LSR, ASR};
                            const uint32_t amount = form == 1 ? 0 : form >= 6 ? 0 : 1 + pick(o.rng, 31);
                            w = dpReg(opc, s, rd, rn, rm, types[form], amount);
                        }
                        o.check(cond(cc, w));
                        // An ASSERT inside check only returns from check, so this ends the test at
                        // the first mismatch.
                        if (HasFatalFailure())
                            return;
                        ++forms;
                    }
                }
            }
        }
    }
    // 15 conditions × 28 opcode and S pairs × 8 forms × 3 repeats gives 10080 checks.
    EXPECT_GT(forms, 5000);
}

TEST(IrArmOracle, WritesToPcJump)
{
    Oracle o;
    for (int rep = 0; rep < 200; ++rep) {
        o.randomise();
        // add pc, pc, rX, lsl #2 and mov pc, rX with a small index
        const uint32_t rx = pick(o.rng, 13);
        // The index is 0..7, so both jumps land near kCode (add: kCode + 8 + 4 × index) or below
        // 32 (mov).
        o.rig.cpu.gpr[rx] = pick(o.rng, 8);
        o.check(cond(pick(o.rng, 15), dpReg(ADD, false, 15, 15, rx, LSL, 2)));
        o.check(dpReg(MOV, false, 15, 0, rx, LSL, 2));
        if (HasFatalFailure())
            return;
    }
}

TEST(IrArmOracle, Multiply)
{
    Oracle o;
    for (uint32_t c = 0; c < 15; ++c) {
        for (int rep = 0; rep < 40; ++rep) {
            o.randomise();
            const uint32_t rd = pick(o.rng, 15);
            uint32_t rm = pick(o.rng, 15);
            if (rm == rd)
                rm = (rm + 1) % 15;
            const bool s = rep & 1;
            // S is set on odd repeats, and then C is left out of the comparison.
            o.check(cond(c, mul(rd, rm, pick(o.rng, 15), s)), s);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(IrArmOracle, LoadsAndStores)
{
    Oracle o;
    o.memory = true;
    for (uint32_t c = 0; c < 15; ++c) {
        for (int rep = 0; rep < 30; ++rep) {
            o.randomise();
            const bool load = pick(o.rng, 2), byte = pick(o.rng, 2), pre = pick(o.rng, 2);
            const bool wb = pre && pick(o.rng, 2);
            const uint32_t rn = pick(o.rng, 13);
            uint32_t rd = pick(o.rng, 15);
            if (rd == rn)
                rd = (rd + 1) % 13;
            // The base lies from kRam + 0x200 to kRam + 0x3FC. Offsets of ±252, plus up to 3 for
            // bytes, keep every address between kRam + 0x104 and kRam + 0x4FF, inside the window.
            o.rig.cpu.gpr[rn] = kRam + 0x200 + 4 * pick(o.rng, 0x80);
            uint32_t w;
            if (pick(o.rng, 2)) {
                int32_t off = int32_t(4 * pick(o.rng, 0x40)) * (pick(o.rng, 2) ? 1 : -1);
                if (byte)
                    off += int32_t(pick(o.rng, 4));
                w = xfer(load, byte, rd, rn, off, pre, wb);
            } else {
                // register offset, shifted left
                uint32_t rm = pick(o.rng, 13);
                while (rm == rn || rm == rd)
                    rm = (rm + 1) % 13;
                // Below 64, so the shifted offset is at most 252, the same range as the
                // immediates.
                o.rig.cpu.gpr[rm] = pick(o.rng, 0x40);
                w = xfer(load, byte, rd, rn, 0, pre, wb);
                // Bit 25 selects a register offset, and 2 << 7 sets shift amount 2 with type LSL.
                w |= (1u << 25) | (2u << 7) | rm; // Rm, LSL #2
                if (pick(o.rng, 2))
                    w &= ~(1u << 23); // down
                else
                    w |= 1u << 23;
            }
            o.check(cond(c, w));
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(IrArmOracle, StackPushAndPop)
{
    Oracle o;
    o.memory = true;
    for (int rep = 0; rep < 200; ++rep) {
        o.randomise();
        // SP lies from kRam + 0x400 to kRam + 0x4FC; at most 15 words pushed below it stay inside
        // the window.
        o.rig.cpu.gpr[SP] = kRam + 0x400 + 4 * pick(o.rng, 0x40);
        // 0x5FFF keeps bits 0 to 12 and 14, and the forced bit from 0 to 12 means the list is
        // never empty.
        const uint32_t list = (o.rng() & 0x5FFF) | (1u << pick(o.rng, 13));
        o.check(cond(pick(o.rng, 15), block(false, 2, SP, list, true))); // stmfd sp!
        // The pop runs unconditionally, with the list cut to bits 0 to 12.
        o.check(block(true, 1, SP, list & 0x1FFF, true));                 // ldmfd sp!
        if (HasFatalFailure())
            return;
    }
}

TEST(IrArmOracle, BranchesAndReturns)
{
    const irGuestInstruction b = ArmDecoder::decodeWord(0x1000, branch(6));
    ASSERT_EQ(b.code.length(), 1);
    EXPECT_EQ(b.code.at(0).opcode, irJmp);
    // The target is the address + 8 + 6 words × 4.
    EXPECT_EQ(b.code.at(0).value[0], 0x1000u + 8 + 24);
    const irGuestInstruction bl = ArmDecoder::decodeWord(0x1000, cond(0, branch(-4, true)));
    ASSERT_EQ(bl.code.length(), 2);
    EXPECT_EQ(bl.cond, 1u);
    EXPECT_EQ(bl.code.at(0).opcode, irMov);
    EXPECT_EQ(bl.code.at(0).value[1], 0x1004u);
    // The target is 0x1000 + 8 - 4 words × 4, while LR gets 0x1004, the next instruction.
    EXPECT_EQ(bl.code.at(1).value[0], 0x1000u + 8 - 16);
    EXPECT_EQ(ArmDecoder::decodeWord(0, 0xE1A0F00E).code.at(0).opcode, irRet);
    const irGuestInstruction pop = ArmDecoder::decodeWord(0, block(true, 1, SP, 0x8010, true));
    EXPECT_EQ(pop.code.at(pop.code.length() - 1).opcode, irRet);
    // Outside the subset: fail, with the condition kept.
    for (uint32_t w : {dpRegShift(ADD, false, 0, 1, 2, LSL, 3), swi(1), 0xF0000000u, dpReg(MOV, true, 0, 0, 1, ROR, 0)}) {
        const irGuestInstruction f = ArmDecoder::decodeWord(0, w);
        ASSERT_EQ(f.code.length(), 1) << std::hex << w;
        EXPECT_EQ(f.code.at(0).opcode, irFail) << std::hex << w;
    }
}

} // namespace
