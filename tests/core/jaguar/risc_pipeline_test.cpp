// The RISC processor's fetch, prefetch, jumps with their delay slot, clocks
// and interrupts, as whole programs that end by clearing GO through the bus.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "risc_rig.h"

namespace {

using riscasm::Program;
using riscasm::word;
namespace cc = riscasm;

// A long of two instruction words in the order the end register selects.
uint32_t pairLong(uint16_t first, uint16_t second, bool swapped)
{
    // For example, with first 0x1111 and second 0x2222 the result is 0x11112222, or 0x22221111
    // when swapped.
    return swapped ? (uint32_t(second) << 16) | first : (uint32_t(first) << 16) | second;
}

// Loads with the words of every long swapped (end register bit 2 clear).
void loadSwapped(RiscRig &rig, uint32_t at, const Program &p)
{
    // Each long's halves are exchanged before the write through the bus, matching the word order
    // used when END bit 2 is clear.
    const std::vector<uint32_t> l = p.longs();
    for (size_t i = 0; i < l.size(); ++i)
        rig.bus.write32(at + uint32_t(4 * i), (l[i] << 16) | (l[i] >> 16));
}

struct PipeRow
{
    const char *what;
    // Builds the program at 0xF03000 and, when needed, code at 0xF03100.
    std::function<void(Program &main, Program &target, bool swapped)> build;
    // Registers not listed are not checked; clocks is the total runToStop must return.
    std::vector<std::pair<int, uint32_t>> regs;   // register, value
    int64_t clocks;
};

// Both are MOVEQ encodings (opcode 35), so a row can tell from r11 and r12 whether this
// replacement code ran.
const uint16_t kNewFirst = word(35, 21, 11);    // moveq 21, r11
const uint16_t kNewSecond = word(35, 22, 12);   // moveq 22, r12

Program &storeIntoLong(Program &p, uint32_t address, bool swapped)
{
    // Byte offsets show which long each word lands in. The STORE at 12 shares long 0xF0300C with
    // the next MOVEQ, and the pair at 20/22 is the code that the long stored at 0xF03014 replaces.
    // Run in order, this is 8 instructions, hence the 8 + 3 clocks in the rows.
    p.movei(pairLong(kNewFirst, kNewSecond, swapped), 6)   // 0
        .movei(address, 5)                                  // 6
        .store(6, 5)                                        // 12: long 0xF0300C
        .moveq(1, 8)                                        // 14
        .moveq(2, 9)                                        // 16: long 0xF03010
        .nop()                                              // 18
        .moveq(3, 10)                                       // 20: long 0xF03014
        .nop();                                             // 22
    return stopGpu(p);
}

const PipeRow kPipeRows[] = {
    {"taken JR runs its delay slot, skips the rest",
     [](Program &m, Program &, bool) {
         // MOVEQ, JR and the delay-slot ADDQ give 3 clocks, so r1 = 2 while MOVEQ 9 never runs;
         // every row adds the same 3 for its stopGpu tail.
         m.moveq(1, 1).jr(cc::T, "skip").addq(1, 1).moveq(9, 2).label("skip");
         stopGpu(m);
     },
     {{1, 2}, {2, 0}}, 1 + 1 + 1 + 3},
    {"untaken JR goes on with the next word",
     [](Program &m, Program &, bool) {
         m.moveq(1, 1).cmp(0, 0).jr(cc::NE, "skip").addq(1, 1).moveq(9, 2).label("skip");
         stopGpu(m);
     },
     {{1, 2}, {2, 9}}, 1 + 1 + 1 + 1 + 1 + 3},
    {"taken JUMP",
     [](Program &m, Program &t, bool) {
         m.movei(0xF03100, 5).jump(cc::T, 5).addq(1, 1).moveq(9, 2);
         stopGpu(t);
     },
     {{1, 1}, {2, 0}}, 1 + 1 + 1 + 3},
    {"untaken JUMP",
     [](Program &m, Program &t, bool) {
         m.movei(0xF03100, 5).cmp(0, 0).jump(cc::NE, 5).addq(1, 1).moveq(9, 2);
         stopGpu(m);
         t.moveq(7, 3);
         stopGpu(t);
     },
     {{1, 1}, {2, 9}, {3, 0}}, 1 + 1 + 1 + 1 + 1 + 3},
    {"MOVE PC in the delay slot sees its own address",
     [](Program &m, Program &, bool) {
         // JR sits at 0xF03000, so the MOVE PC in its slot is at 0xF03002.
         m.jr(cc::T, "skip").movepc(6).nop().label("skip");
         stopGpu(m);
     },
     {{6, 0xF03002}}, 1 + 1 + 3},
    {"MOVEI in the delay slot (at PC bit 1) loads its value",
     [](Program &m, Program &, bool) {
         m.jr(cc::T, "skip").movei(0x12345678, 7).moveq(9, 2).label("skip");
         stopGpu(m);
     },
     {{7, 0x12345678}, {2, 0}}, 1 + 1 + 3},
    {"NOP in the delay slot counts its clock",
     [](Program &m, Program &, bool) {
         m.jr(cc::T, "skip").nop().moveq(9, 2).label("skip");
         stopGpu(m);
     },
     {{2, 0}}, 1 + 1 + 3},
    {"JR in the delay slot is skipped without a clock",
     [](Program &m, Program &, bool) {
         // Only the first JR is counted (1 + 3); neither jump in the slot runs, so both r2 and r3
         // stay 0.
         m.jr(cc::T, "skip").jr(cc::T, "other").moveq(9, 2).label("other").moveq(7, 3).label("skip");
         stopGpu(m);
     },
     {{2, 0}, {3, 0}}, 1 + 3},
    {"JUMP in the delay slot is skipped without a clock",
     [](Program &m, Program &t, bool) {
         m.movei(0xF03100, 5).jr(cc::T, "skip").jump(cc::T, 5).moveq(9, 2).label("skip");
         stopGpu(m);
         t.moveq(7, 3);
         stopGpu(t);
     },
     {{2, 0}, {3, 0}}, 1 + 1 + 3},
    {"a STORE in the delay slot into the target's long is seen",
     [](Program &m, Program &t, bool swapped) {
         // The stored long replaces the target's MOVEQ 1,r8 with MOVEQ 5,r8 and a NOP. The r8 = 5
         // result shows the target is fetched after the store. Six instructions run: two MOVEIs,
         // JUMP, STORE, MOVEQ and NOP.
         m.movei(0xF03100, 5).movei(pairLong(word(35, 5, 8), word(57, 0, 0), swapped), 6).jump(cc::T, 5).store(6, 5);
         t.moveq(1, 8).nop();
         stopGpu(t);
     },
     {{8, 5}}, 1 + 1 + 1 + 1 + 1 + 1 + 3},
    {"a store into the long at PC: the old code runs",
     [](Program &m, Program &, bool swapped) { storeIntoLong(m, 0xF0300C, swapped); },
     {{8, 1}, {9, 2}, {10, 3}, {11, 0}, {12, 0}}, 8 + 3},
    {"a store into the next long: the old code runs",
     [](Program &m, Program &, bool swapped) { storeIntoLong(m, 0xF03010, swapped); },
     {{8, 1}, {9, 2}, {10, 3}, {11, 0}, {12, 0}}, 8 + 3},
    {"a store two longs on: the new code runs",
     [](Program &m, Program &, bool swapped) { storeIntoLong(m, 0xF03014, swapped); },
     {{8, 1}, {9, 2}, {10, 0}, {11, 21}, {12, 22}}, 8 + 3},
    {"MOVEI at PC bit 1 takes its words from the next long",
     [](Program &m, Program &, bool) {
         // After the NOP, the first MOVEI starts at PC bit 1, so its data words come from the
         // following long; each MOVEI costs one clock.
         m.nop().movei(0xCAFEF00D, 4).movei(0x0BADBEEF, 5);
         stopGpu(m);
     },
     {{4, 0xCAFEF00D}, {5, 0x0BADBEEF}}, 3 + 3},
};

TEST(RiscPipeline, ProgramTableInBothWordOrders)
{
    for (const PipeRow &row : kPipeRows) {
        for (int swapped = 0; swapped < 2; ++swapped) {
            RiscRig rig;
            Program m, t;
            row.build(m, t, swapped != 0);
            if (swapped) {
                // END is written before the loads, and the loads go through the bus so they see
                // the new word order.
                rig.bus.write32(0xF0210C, 3);   // end bit 2 clear
                loadSwapped(rig, kGpuRam, m);
                loadSwapped(rig, 0xF03100, t);
            } else {
                rig.load(kGpuRam, m);
                rig.load(0xF03100, t);
            }
            rig.start(kGpuRam);
            const int64_t clocks = rig.runToStop(1000);
            EXPECT_EQ(clocks, row.clocks) << row.what << (swapped ? " (swapped)" : "");
            for (auto [r, v] : row.regs)
                EXPECT_EQ(rig.r(r), v) << row.what << ": r" << r << (swapped ? " (swapped)" : "");
        }
    }
}

TEST(RiscPipeline, StoppedLockedOrHeldStepsReturnOne)
{
    RiscRig rig;
    Program p;
    p.moveq(3, 1);
    stopGpu(p);
    rig.load(kGpuRam, p);
    EXPECT_EQ(rig.gpu->run(), 1) << "stopped";
    rig.start(kGpuRam);
    // A locked processor returns 1 without running the MOVEQ, so r1 stays 0.
    rig.gpu->lock = 1;
    EXPECT_EQ(rig.gpu->run(), 1) << "locked";
    EXPECT_EQ(rig.r(1), 0u);
    rig.bus.write32(0xF0210C, 7);   // the end register unlocks
    EXPECT_EQ(rig.gpu->lock, 0);
    rig.gpu->singleStop = 1;
    // Changing to single-step mode releases the hold, so singleStop is set again afterward for the
    // held step.
    rig.bus.write8(0xF02117, 0x09);  // single-step mode, GO kept
    rig.gpu->singleStop = 1;
    EXPECT_EQ(rig.gpu->run(), 1) << "held";
    EXPECT_EQ(rig.r(1), 0u);
    // Bit 4 releases the hold, and the next step finally runs the MOVEQ.
    rig.bus.write8(0xF02117, 0x19);  // bit 4 releases the hold
    EXPECT_EQ(rig.gpu->singleStop, 0);
    EXPECT_EQ(rig.gpu->run(), 1);
    EXPECT_EQ(rig.r(1), 3u);
}

// ---- interrupts ----------------------------------------------------------

// Vector n jumps to a handler that logs n at (r24)+, clears latch n and the
// mask and returns to the pushed address + 2.
void addHandler(RiscRig &rig, int n, uint32_t at)
{
    Program v;
    // Vectors are 16 bytes apart, and MOVEI + JUMP + NOP use 10 of them.
    v.movei(at, 20).jump(cc::T, 20).nop();
    rig.load(kGpuRam + 16 * uint32_t(n), v);
    Program h;
    // Each handler logs n at r24 and advances r24 by 4, so the count of entries shows in r24 even
    // when a logged value is 0.
    h.moveq(uint32_t(n), 23)
        .store(23, 24)
        .addqt(4, 24);
    riscasm::returnFromInterrupt(h, n);
    rig.load(at, h);
}

// Sets the stack, the log, the enables, then spins a counted loop.
Program mainWithEnables(uint32_t enables, uint32_t stack)
{
    Program m;
    // r31 is the stack, r24 the log at 0xF03E00, and r20/r21 write the enables to the flags before
    // 200 turns of the loop.
    m.movei(stack, 31)
        .movei(0xF03E00, 24)
        .movei(0xF02100, 20)
        .movei(enables, 21)
        .store(21, 20)
        .movei(200, 11)
        .label("loop")
        .subq(1, 11)
        .jr(cc::NE, "loop")
        .nop();
    stopGpu(m);
    return m;
}

TEST(RiscInterrupts, HigherLatchFirstThenZeroAfterTheHandlerReturns)
{
    RiscRig rig;
    addHandler(rig, 0, 0xF03200);
    addHandler(rig, 3, 0xF03300);
    // Enables 0x90 set flag bits 4 and 7, which enable interrupts 0 and 3 (bit 4 + n).
    rig.load(0xF03400, mainWithEnables(0x90, 0xF03F00));
    rig.start(0xF03400);
    // Interrupts are raised only after the main program has stored the enables.
    while (!(rig.gpu->regBank[RISC_FLAGS] & 0x90))
        rig.gpu->run();
    rig.gpu->raiseInterrupt(0);
    rig.gpu->raiseInterrupt(3);
    rig.gpu->raiseInterrupt(2);   // not enabled: not latched
    // Interrupt 2 is not enabled, so only latches 0 and 3 are set: 0x09.
    EXPECT_EQ((rig.gpu->regBank[RISC_CTRL] >> 6) & 0x1F, 0x09u);
    EXPECT_GT(rig.runToStop(), 0);
    // Interrupt 3 is served first; the 0 at 0xE04 is interrupt 0's log entry. r24 = 0xF03E08
    // confirms there were two entries, and r31 is back at its start.
    EXPECT_EQ(rig.gpu->ram[(0xE00) / 4], 3u);
    EXPECT_EQ(rig.gpu->ram[(0xE04) / 4], 0u);
    EXPECT_EQ(rig.gpu->regs[24], 0xF03E08u);
    EXPECT_EQ(rig.r(11), 0u) << "the loop finished with its flags intact";
    EXPECT_EQ(rig.gpu->regs[31], 0xF03F00u);
    EXPECT_EQ((rig.gpu->regBank[RISC_CTRL] >> 6) & 0x1F, 0u);
}

TEST(RiscInterrupts, EntryPushesPcMinusTwoAlsoRightAfterATakenJump)
{
    for (int outside = 0; outside < 2; ++outside) {
        RiscRig rig;
        Program h;
        stopGpu(h);
        rig.load(kGpuRam + 16, h);
        Program m;
        // Stack in local RAM, or in main memory (the push goes through write32).
        m.movei(outside ? 0x1000 : 0xF03F00, 31).movei(0xF02100, 20).moveq(0, 21).bset(5, 21).store(21, 20);
        m.jr(cc::T, "there").nop().moveq(1, 2).label("there").moveq(2, 3).nop();
        stopGpu(m);
        rig.load(0xF03400, m);
        rig.start(0xF03400);
        const uint32_t there = 0xF03400 + m.offsetOf("there");
        int guard = 0;
        // Stepping stops at the label after the taken JR and its slot; the guard caps this at 100
        // steps.
        while (rig.gpu->regBank[RISC_PC] != there && ++guard < 100)
            rig.gpu->run();
        rig.gpu->raiseInterrupt(1);
        // The 7 clocks are 6 for entry plus the handler's first word.
        EXPECT_EQ(rig.gpu->run(), 6 + 1) << "entry 6 clocks and the handler's first word";
        EXPECT_EQ(rig.gpu->regs[30], kGpuRam + 16);
        // The push lands at 4 below the stack start: 0xF03EFC, which is ram[0xEFC / 4], or 0xFFC
        // in main memory.
        const uint32_t pushed = outside ? rig.bus.peek32(0x1000 - 4) : rig.gpu->ram[0xEFC / 4];
        EXPECT_EQ(pushed, there - 2) << (outside ? "main memory stack" : "local stack");
        EXPECT_EQ(rig.gpu->regs[31], (outside ? 0x1000u : 0xF03F00u) - 4);
        EXPECT_TRUE(rig.gpu->regBank[RISC_FLAGS] & RISC_F_IMASK);
        EXPECT_TRUE(rig.gpu->regBank[RISC_CTRL] & (0x40u << 1)) << "the latch stays set";
    }
}

TEST(RiscInterrupts, WaitsThroughTheMultiplyAccumulateSequence)
{
    RiscRig rig;
    Program h;
    stopGpu(h);
    rig.load(kGpuRam + 16 * 2, h);
    Program m;
    // BSET 6 enables interrupt 2, whose vector runs only the stop code.
    m.movei(0xF03F00, 31).movei(0xF02100, 20).moveq(0, 21).bset(6, 21).store(21, 20);
    m.moveq(3, 1).moveq(5, 2).moveq(7, 3).moveq(11, 4);
    m.label("mac").imultn(1, 2).imacn(3, 4).imacn(1, 4).resmac(9).label("after").nop().nop();
    stopGpu(m);
    rig.load(0xF03400, m);
    rig.start(0xF03400);
    const uint32_t mac = 0xF03400 + m.offsetOf("mac");
    while (rig.gpu->regBank[RISC_PC] != mac)
        rig.gpu->run();
    // The interrupt is raised after IMULTN, inside the multiply-accumulate sequence.
    rig.gpu->run();   // IMULTN
    rig.gpu->raiseInterrupt(2);
    for (int i = 0; i < 3; ++i) {
        rig.gpu->run();
        EXPECT_FALSE(rig.gpu->regBank[RISC_FLAGS] & RISC_F_IMASK) << "taken inside the sequence at " << i;
    }
    // The sequence gives 3*5 + 7*11 + 3*11 = 15 + 77 + 33 = 125 in r9.
    EXPECT_EQ(rig.r(9), uint32_t(3 * 5 + 7 * 11 + 3 * 11));
    EXPECT_EQ(rig.gpu->run(), 7) << "taken right after RESMAC";
    // As after a jump, the pushed address is the next instruction minus 2.
    EXPECT_EQ(rig.gpu->ram[0xEFC / 4], 0xF03400 + m.offsetOf("after") - 2);
}

TEST(RiscInterrupts, NotTakenWhileMasked)
{
    RiscRig rig;
    Program m;
    // BSET 4 enables interrupt 0; the four steps below run MOVEI, MOVEQ, BSET and STORE.
    m.movei(0xF02100, 20).moveq(0, 21).bset(4, 21).store(21, 20).nop().nop().nop();
    stopGpu(m);
    rig.load(0xF03400, m);
    rig.start(0xF03400);
    for (int i = 0; i < 4; ++i)
        rig.gpu->run();
    // With the mask set, the latched interrupt must wait: the step runs one NOP and PC moves by 2.
    rig.gpu->regBank[RISC_FLAGS] |= RISC_F_IMASK;
    rig.gpu->raiseInterrupt(0);
    const uint32_t pc = rig.gpu->regBank[RISC_PC];
    EXPECT_EQ(rig.gpu->run(), 1);
    EXPECT_EQ(rig.gpu->regBank[RISC_PC], pc + 2);
}

}  // namespace
