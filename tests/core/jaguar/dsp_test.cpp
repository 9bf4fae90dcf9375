// The DSP: the shared core with its changed instructions, 40-bit MAC,
// delay-slot rule, sixth interrupt, budget run loop, serial clock, host
// access and waveform table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "dev_jerry.h"
#include "dsp_jaguar.h"
#include "fake_frontend.h"
#include "gpu_jaguar.h"
#include "jaguar_test_bus.h"
#include "risc_asm.h"

namespace {

using riscasm::Program;
using riscasm::word;
namespace cc = riscasm;

// Tests a DSP core by wiring each fresh dspJaguar to a jaguarTestBus through a DspRig. The rig
// records every interrupt number the core sends out, and its helpers load assembled programs into
// local RAM, start the core through the PC and control registers, or execute a single instruction
// word directly. Single-word tests check registers and flags right after execute. Program tests
// drive the core with run(budget) slices and compare it against a reference: the GPU core, or a
// second rig stepped one instruction at a time. Host-side readFromBus and writeFromBus calls cover
// RAM, register windows, snapshot blocks and the waveform table.
constexpr uint32_t kRam = 0xF1B000, kCtrl = 0xF1A114, kPC = 0xF1A110, kFlags = 0xF1A100;

// Members are destroyed in reverse order, so the DSP goes before the bus and frontend it was bound
// to.
struct DspRig
{
    FakeFrontend fe;
    jaguarTestBus bus;
    std::unique_ptr<dspJaguar> dsp = std::make_unique<dspJaguar>("DSP", nullptr, 0, 1);
    // Every interrupt number the DSP reports through cpuInterrupt, in the order it was raised.
    std::vector<int> jerry;
    void onInterrupt(int n) { jerry.push_back(n); }
    DspRig()
    {
        bus.bind(dsp->bus);
        bus.attachRisc(*dsp, 0xF1A000, 0xF1DFFF);
        // The rig's own address is bound as the callback context, so a rig must stay where it was
        // constructed.
        dsp->cpuInterrupt.bindFunction(this, [](void *ctx, int n) {
            static_cast<DspRig *>(ctx)->onInterrupt(n);
            return 0;
        });
    }
    // Writes the program's longs one after another from at, so n longs fill at to at+4n-1.
    void load(uint32_t at, const Program &p)
    {
        const auto l = p.longs();
        for (size_t i = 0; i < l.size(); ++i)
            bus.write32(at + uint32_t(4 * i), l[i]);
    }
    // Sets the PC first, then writes 1 to control; the run tests show the core executes only after
    // that control write.
    void start(uint32_t pc)
    {
        bus.write32(kPC, pc);
        bus.write32(kCtrl, 1);
    }
    // Bypasses the bus and run loop. Only the low three flag bits are replaced by flags, and the
    // PC is put at the start of RAM before the word executes.
    void exec(uint16_t w, uint32_t flags = 0)
    {
        dsp->regBank[RISC_FLAGS] = (dsp->regBank[RISC_FLAGS] & ~7u) | flags;
        dsp->regBank[RISC_PC] = kRam;
        dsp->execute(w);
    }
    // Returns a reference into regs, so tests both preset and read register i through it.
    uint32_t &r(int i) { return dsp->regs[i]; }
};

// Appends code that writes 0 to the control register from inside the program, stopping the DSP,
// followed by two NOPs. It overwrites r28 and r29.
Program &stopDsp(Program &p) { return p.movei(kCtrl, 29).moveq(0, 28).store(28, 29).nop().nop(); }

// ---- instructions ---------------------------------------------------------------

TEST(DspInstructions, EdgeCases)
{
    // Each row puts rs in r1, rd in r2, hi in regBank[8] and mask in regBank[6], runs one word
    // with destination 2 and checks r2; wantC of -1 skips the carry check. For example, ADDQMOD
    // adds 4 to 0xF1B0FC giving 0xF1B100, and the mask keeps only the low byte of the sum, so r2
    // becomes 0xF1B000.
    struct Row { const char *what; uint16_t w; uint32_t rd, rs, hi, mask; uint32_t want; int wantC; } rows[] = {
        {"SAT16S up", word(33, 0, 2), 0x00012345, 0, 0, 0, 0x7FFF, 0},
        {"SAT16S down", word(33, 0, 2), 0xFFFE0000, 0, 0, 0, 0xFFFF8000, 0},
        {"SAT16S inside", word(33, 0, 2), 0xFFFFF000, 0, 0, 0, 0xFFFFF000, 0},
        {"SAT32S high 0, bit 31 set", word(42, 0, 2), 0x80000000, 0, 0, 0, 0x7FFFFFFF, 0},
        {"SAT32S high 0xFF keeps", word(42, 0, 2), 0x80000000, 0, 0xFFFFFFFF, 0, 0x80000000, 0},
        {"SAT32S high 0xFE down", word(42, 0, 2), 0x80000000, 0, 0xFFFFFFFE, 0, 0x80000000, 0},
        {"SAT32S high 1 up", word(42, 0, 2), 0x00000005, 0, 1, 0, 0x7FFFFFFF, 0},
        {"SAT32S high 0xFF, bit 31 clear", word(42, 0, 2), 0x00000005, 0, 0xFFFFFFFF, 0, 0x80000000, 0},
        {"ADDQMOD wraps in 256 bytes", word(63, 4, 2), 0xF1B0FC, 0, 0, 0xFFFFFF00, 0xF1B000, 0},
        {"SUBQMOD wraps back", word(32, 4, 2), 0xF1B000, 0, 0, 0xFFFFFF00, 0xF1B0FC, 0},
        {"MIRROR of 1", word(48, 0, 2), 1, 0, 0, 0, 0x80000000, 0},
        {"MIRROR keeps old bit 31 as C", word(48, 0, 2), 0x80000003, 0, 0, 0, 0xC0000001, 1},
        {"NOP (62) does nothing", word(62, 5, 2), 77, 0, 0, 0, 77, -1},
    };
    for (const Row &row : rows) {
        DspRig r;
        r.r(1) = row.rs;
        r.r(2) = row.rd;
        r.dsp->regBank[8] = row.hi;
        r.dsp->regBank[6] = row.mask;
        r.exec(row.w);
        EXPECT_EQ(r.r(2), row.want) << row.what;
        if (row.wantC >= 0) {
            // Carry is bit 1 of the flags register.
            EXPECT_EQ((r.dsp->regBank[RISC_FLAGS] >> 1) & 1, uint32_t(row.wantC)) << row.what;
        }
    }
}

TEST(DspInstructions, ProductsAndAccumulateSetTheHighByte)
{
    DspRig r;
    // Operands are read as signed 16-bit, so -32768 times 1 gives 0xFFFF8000 and the high register
    // fills with the sign.
    r.r(1) = 0x8000;   // -32768
    r.r(2) = 1;
    r.exec(word(18, 1, 2));   // IMULTN
    EXPECT_EQ(r.dsp->aluRes, 0xFFFF8000u);
    EXPECT_EQ(r.dsp->regBank[8], 0xFFFFFFFFu);
    // Presetting the accumulator to 0xFFFFFFFF and adding 1*1 overflows the low 32 bits: low word
    // 0, high byte 1.
    r.dsp->aluRes = 0xFFFFFFFF;
    r.dsp->regBank[8] = 0;
    r.r(1) = 1;
    r.r(2) = 1;
    r.exec(word(20, 1, 2));   // IMACN: carries out of ALURes
    EXPECT_EQ(r.dsp->aluRes, 0u);
    EXPECT_EQ(r.dsp->regBank[8], 1u);
    r.r(1) = 0xFFFF;
    r.r(2) = 0xFFFF;
    r.exec(word(16, 1, 2));   // MULT, unsigned 0xFFFE0001: bit 31 set
    EXPECT_EQ(r.dsp->regBank[8], 0xFFFFFFFFu);
    // A byte read at 0xF1A123 returns the low byte of regBank[8].
    EXPECT_EQ(r.dsp->readFromBus(0xF1A123, false), 0xFFu) << "the high byte reads back";
    r.dsp->writeFromBus(0xF1A123, 0, false);
    EXPECT_EQ(r.dsp->regBank[8], 0xFFFFFFFFu) << "writes ignored";
}

TEST(DspInstructions, FortyBitMacAgainstTheExactSum)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 20; ++round) {
        DspRig r;
        // Between 1 and 300 terms; the first uses IMULTN (18), which starts a fresh accumulator,
        // and the rest use IMACN (20).
        const int terms = 1 + int(rng() % 300);
        int64_t sum = 0;
        for (int k = 0; k < terms; ++k) {
            const int16_t a = int16_t(rng()), b = int16_t(rng());
            r.r(1) = uint16_t(a);
            r.r(2) = uint16_t(b);
            r.exec(word(k == 0 ? 18 : 20, 1, 2));
            sum += int64_t(a) * b;
        }
        // Joins aluRes (low 32 bits) with the low byte of regBank[8], then shifts left 24 and
        // arithmetically right 24 to sign-extend bit 39. Each product is at most 2^30 in size, and
        // 300 of them stay under 2^39, so the exact sum always fits.
        const int64_t got = int64_t(uint64_t(r.dsp->aluRes) | (uint64_t(r.dsp->regBank[8] & 0xFF) << 32)) << 24 >> 24;
        ASSERT_EQ(got, sum) << "round " << round;
        // RESMAC copies the accumulator into r5, then SAT32S clamps r5 using the high byte, which
        // must match clamping the exact sum to 32 bits.
        r.exec(word(19, 0, 5));   // RESMAC
        r.exec(word(42, 0, 5));   // SAT32S
        const int64_t clamped = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum;
        EXPECT_EQ(int32_t(r.r(5)), int32_t(clamped)) << "round " << round;
    }
}

// Every opcode the DSP keeps behaves as the GPU's (which has its own oracle).
TEST(DspInstructions, UnchangedOpcodesMatchTheGpu)
{
    // Only these opcodes are compared; the others are tested against their own rows above.
    const uint32_t ops[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                            20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 34, 35, 36, 37, 55, 56};
    DspRig d;
    jaguarTestBus gbus;
    auto g = std::make_unique<gpuJaguar>("GPU", nullptr, 0, 1);
    gbus.bind(g->bus);
    std::mt19937 rng(99);
    for (uint32_t op : ops) {
        for (int i = 0; i < 500; ++i) {
            const uint32_t n = rng() & 31, dd = rng() & 31;
            const uint32_t flags = rng() & 7, acc = rng();
            uint32_t regsIn[64];
            for (uint32_t &v : regsIn)
                v = (rng() & 3) ? rng() : uint32_t(int32_t(rng() % 80) - 40);
            std::memcpy(d.dsp->regs, regsIn, sizeof(regsIn));
            std::memcpy(g->regs, regsIn, sizeof(regsIn));
            d.dsp->aluRes = g->aluRes = acc;
            // The divide control bit is randomized so both settings are compared.
            d.dsp->regBank[RISC_DIVCTRL] = g->regBank[RISC_DIVCTRL] = rng() & 1;
            d.exec(word(op, n, dd), flags);
            g->regBank[RISC_FLAGS] = (g->regBank[RISC_FLAGS] & ~7u) | flags;
            // The GPU's PC is fixed the same way exec fixes the DSP's before executing the
            // identical word.
            g->regBank[RISC_PC] = 0xF03000;
            g->execute(word(op, n, dd));
            ASSERT_EQ(std::memcmp(d.dsp->regs, g->regs, sizeof(regsIn)), 0) << "op " << op;
            ASSERT_EQ(d.dsp->aluRes, g->aluRes) << "op " << op;
            ASSERT_EQ(d.dsp->regBank[RISC_FLAGS] & 7, g->regBank[RISC_FLAGS] & 7) << "op " << op;
            ASSERT_EQ(d.dsp->divRem, g->divRem) << "op " << op;
        }
    }
}

// ---- jumps, interrupts, run loop ---------------------------------------------------------

TEST(DspPipeline, DelaySlotRows)
{
    // Each row fills the delay slot of a taken JR. clocks is what the jump and its slot cost in
    // run's clock count, and r7 shows whether the slot ran.
    struct Row { const char *what; std::function<void(Program &)> slot; int64_t clocks; uint32_t r7; } rows[] = {
        {"NOP skipped without a clock", [](Program &p) { p.nop(); }, 1, 0},
        {"DSP NOP skipped without a clock", [](Program &p) { p.dspNop(); }, 1, 0},
        {"JR skipped", [](Program &p) { p.jr(cc::T, "other"); }, 1, 0},
        {"JUMP skipped", [](Program &p) { p.jump(cc::T, 3); }, 1, 0},
        {"ALU op executed", [](Program &p) { p.addq(5, 7); }, 2, 5},
        {"MOVEI executed", [](Program &p) { p.movei(0x12345678, 7); }, 2, 0x12345678},
    };
    for (const Row &row : rows) {
        DspRig r;
        Program p;
        // r3 holds 0xF1B100 for the JUMP row. The code at "other" sets r8 and is never reached, so
        // r8 staying 0 shows jumps in the slot were ignored.
        p.movei(0xF1B100, 3).jr(cc::T, "skip");
        row.slot(p);
        p.label("other").moveq(9, 8).label("skip");
        p.nop();   // pads the target
        Program stop;
        stopDsp(stop);
        r.load(kRam, p);
        // Stop code goes right after the program, rounded up to a long boundary: size & 2 adds 2
        // bytes when the size is 2 past a multiple of 4.
        r.load(kRam + p.size() + (p.size() & 2), stop);
        // 0xF1B100 is the JUMP row's target through r3, so that path also ends in stop code.
        r.load(0xF1B100, stop);
        r.start(kRam);
        // A budget of one clock executes just the MOVEI.
        r.dsp->run(1);   // MOVEI
        const int32_t before = r.dsp->clkAcc;
        r.dsp->clkAcc = 0;
        r.dsp->run(1);   // the jump and its slot
        // clkAcc starts at 0, run adds the budget of 1 and subtracts what it spends, so the cost
        // is 1 - clkAcc; two clocks leave -1.
        EXPECT_EQ(1 - r.dsp->clkAcc, row.clocks) << row.what << " (before " << before << ")";
        EXPECT_EQ(r.r(7), row.r7) << row.what;
        EXPECT_EQ(r.r(8), 0u) << row.what;
    }
}

TEST(DspInterrupts, FiveOutranksFourAndFollowsItsEnable)
{
    DspRig r;
    r.dsp->regBank[RISC_FLAGS] = 0x10000 | 0x100;   // enables 5 and 4
    r.dsp->raiseInterrupt(4);
    r.dsp->raiseInterrupt(5);
    EXPECT_EQ(r.dsp->regBank[RISC_CTRL] & 0x10400, 0x10400u);
    Program h;
    stopDsp(h);
    // Vectors lie 16 bytes apart from the start of RAM; both get stop code.
    r.load(kRam + 16 * 5, h);
    r.load(kRam + 16 * 4, h);
    r.dsp->regs[31] = 0xF1CF00;
    r.bus.write32(kPC, 0xF1B200);
    r.bus.write32(kCtrl, 1);
    r.dsp->run(1);
    // r30 holds vector 5's address, so 5 was taken although 4 was latched as well.
    EXPECT_EQ(r.dsp->regs[30], kRam + 16 * 5);
    DspRig q;
    q.dsp->regBank[RISC_FLAGS] = 0x10000;
    q.dsp->raiseInterrupt(5);
    EXPECT_TRUE(q.dsp->regBank[RISC_CTRL] & 0x10000);
    q.dsp->regBank[RISC_FLAGS] = 0;
    q.dsp->raiseInterrupt(5);
    EXPECT_FALSE(q.dsp->regBank[RISC_CTRL] & 0x10000) << "raising 5 while disabled clears its latch";
    // A write with only bit 17 set logs nothing; the next write, with bit 16, does.
    q.bus.write32(kFlags, 0x20000);
    EXPECT_TRUE(q.fe.logLines.empty());
    q.bus.write32(kFlags, 0x10000);
    // Every flags write whose value has bit 16 (or 8) set logs: the byte that
    // sets it and the two byte writes after it, which write it again.
    EXPECT_EQ(q.fe.logLines, std::vector<std::string>(3, "Ext DSP interrupt enabled!"));
}

// A counting loop that never ends.
Program counter()
{
    Program p;
    // r1 counts loop passes and r2 counts delay-slot executions, so r1 + r2 counts the adds
    // executed.
    p.moveq(0, 1).label("loop").addq(1, 1).jr(cc::T, "loop").addq(1, 2);
    return p;
}

TEST(DspRun, BudgetSlicesRunTheSameInstructions)
{
    std::mt19937 rng(8);
    uint32_t counts[2];
    for (int mode = 0; mode < 2; ++mode) {
        DspRig r;
        r.load(kRam, counter());
        r.start(kRam);
        int64_t total = 0;
        if (mode == 0) {
            r.dsp->run(20000);
        } else {
            while (total < 20000) {
                // Slices of 1 to 40 clocks, the last one trimmed so both modes spend exactly
                // 20000.
                const int32_t s = std::min<int32_t>(1 + int32_t(rng() % 40), int32_t(20000 - total));
                r.dsp->run(s);
                total += s;
            }
        }
        counts[mode] = r.r(1) + r.r(2);
    }
    EXPECT_NEAR(double(counts[0]), double(counts[1]), 1.0);

    DspRig r;
    r.load(kRam, counter());
    r.bus.write32(kPC, kRam);
    // No control write yet, so the core is stopped; run drops the budget and clkAcc stays 0.
    r.dsp->run(10000);   // stopped: the slice is dropped
    EXPECT_EQ(r.dsp->clkAcc, 0);
    r.bus.write32(kCtrl, 1);
    r.dsp->run(10);
    // Ten clocks after starting give at most ten adds, so the 10000 dropped clocks were not
    // banked.
    EXPECT_LE(r.r(1) + r.r(2), 10u) << "no catching up";
}

// The whole core of two DSPs, or where they first differ.
testing::AssertionResult sameCore(const dspJaguar &a, const dspJaguar &b)
{
    // Reports the field name, index and both values in hex for the first mismatch.
    auto differ = [](const char *what, size_t i, uint32_t x, uint32_t y) {
        return testing::AssertionFailure() << what << "[" << i << "] " << std::hex << x << " != " << y;
    };
    for (size_t i = 0; i < 64; ++i) {
        if (a.regs[i] != b.regs[i])
            return differ("regs", i, a.regs[i], b.regs[i]);
        if (a.regBank[i] != b.regBank[i])
            return differ("regBank", i, a.regBank[i], b.regBank[i]);
    }
    for (size_t i = 0; i < 2; ++i)
        if (a.prefetch[i] != b.prefetch[i])
            return differ("prefetch", i, a.prefetch[i], b.prefetch[i]);
    // Local RAM is compared byte for byte.
    if (std::memcmp(a.ram, b.ram, sizeof a.ram) != 0)
        return testing::AssertionFailure() << "local RAM";
    if (a.clkAcc != b.clkAcc)
        return testing::AssertionFailure() << "ClkAcc " << a.clkAcc << " != " << b.clkAcc;
    if (a.i2sDC != b.i2sDC || a.atomize != b.atomize || a.aluRes != b.aluRes || a.divRem != b.divRem)
        return testing::AssertionFailure() << "i2sDC, atomize, ALURes or DivRem";
    return testing::AssertionSuccess();
}

// Starts the serial clock (divider n) with an interrupt each half period and
// enables interrupt 1.
Program &serialInterrupts(Program &p, uint32_t n)
{
    // Sets r31 as the stack, writes n to SCLK and 0x21 to SMODE, then read-modify-writes flags to
    // set bit 5, the enable written as 0x20 in the serial tests.
    p.movei(0xF1CFF0, 31);                            // stack
    p.movei(0xF1A150, 1).movei(n, 2).store(2, 1);     // SCLK
    p.movei(0xF1A154, 1).movei(0x21, 2).store(2, 1);  // SMODE
    return p.movei(kFlags, 1).load(1, 2).bset(5, 2).store(2, 1);
}

// The DSP waiting in an idle loop (a JR to itself) for the serial clock's
// interrupt, run in slices as the machine gives them: run() spends the idle
// passes at once, and after every slice the core is exactly as the one-step
// loop it stands for leaves it (serial clock, budget, one instruction at a
// time). Two programs: one idles in its main line and its handler returns;
// one counts in its main line and its interrupt vector is the idle loop, so
// an interrupt entry and the first idle pass share a step (the host clears
// the mask now and then, with or without the latch, to enter it again).
TEST(DspRun, IdleLoopRunsAsOneStepAtATime)
{
    // Vector 0 jumps to setup at +0x40, and vector 1 at +0x10 jumps to the handler at +0x80. The
    // handler counts in r20, pops the return address from r31, adds 2 to it, and in the return
    // jump's delay slot stores flags with bit 3 cleared and bit 10 set.
    auto idleMain = [](uint32_t n) {
        Program p;
        p.movei(kRam + 0x40, 0).jump(cc::T, 0).nop();    // vector 0
        p.padTo(0x10);
        p.movei(kRam + 0x80, 28).jump(cc::T, 28).nop();  // vector 1: the serial clock
        p.padTo(0x40);
        serialInterrupts(p, n);
        p.label("idle").jr(cc::T, "idle").nop();
        p.padTo(0x80);
        p.addq(1, 20);                                    // the handler counts
        p.movei(kFlags, 30).load(30, 29).bclr(3, 29).bset(10, 29);
        p.load(31, 28).addq(2, 28).addq(4, 31).jump(cc::T, 28).store(29, 30);
        return p;
    };
    // Vector 1 is itself a JR-to-self, while the main line counts in r21.
    auto idleVector = [](uint32_t n) {
        Program p;
        p.movei(kRam + 0x40, 0).jump(cc::T, 0).nop();    // vector 0
        p.padTo(0x10);
        p.label("parked").jr(cc::T, "parked").nop();    // vector 1: the idle loop
        p.padTo(0x40);
        serialInterrupts(p, n);
        p.label("count").addq(1, 21).jr(cc::T, "count").nop();
        return p;
    };
    const struct
    {
        const char *what;
        Program (*program)(uint32_t);
        bool release;
        std::vector<uint32_t> seeds;
    } cases[] = {
        {"idle in the main line", idleMain, false, {5}},
        {"idle in the interrupt vector", idleVector, true, {5, 11, 23}},
    };
    // Both rigs are reused and reset at the start of every run.
    DspRig r, ref;   // reset for every run
    for (const auto &c : cases) {
        for (uint32_t seed : c.seeds) {
            SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
            std::mt19937 rng(seed);
            // The divider is 0, 1 or 2.
            const Program p = c.program(rng() % 3);
            for (DspRig *x : {&r, &ref}) {
                x->dsp->reset();
                x->jerry.clear();
            }
            r.load(kRam, p);
            r.start(kRam);
            ref.load(kRam, p);
            ref.start(kRam);
            int entries = 0;
            for (int64_t total = 0; total < 64 * 120;) {
                const int32_t s = 2 * (4 + int32_t(rng() % 30));
                // In one slice in four, when the mask bit is set, the host clears it and half the
                // time also sets 0x400. Both rigs get the same write.
                if (c.release && rng() % 4 == 0 && (r.dsp->regBank[RISC_FLAGS] & RISC_F_IMASK)) {
                    ++entries;
                    const uint32_t f = (r.dsp->regBank[RISC_FLAGS] & ~uint32_t(RISC_F_IMASK)) |
                                       (rng() % 2 ? 0x400u : 0u);
                    r.bus.write32(kFlags, f);
                    ref.bus.write32(kFlags, f);
                }
                r.dsp->run(s);
                // Reference: advance the serial clock by the slice, add it to the budget, then
                // single-step while any budget remains, subtracting each step's cost.
                ref.dsp->serialClock(s);
                ref.dsp->clkAcc += s;
                while (ref.dsp->clkAcc >= 1)
                    ref.dsp->clkAcc -= ref.dsp->riscJaguar<dspTraits>::run();
                total += s;
                // The cores must match after every slice, not just at the end.
                ASSERT_TRUE(sameCore(*r.dsp, *ref.dsp)) << "at " << total;
            }
            ASSERT_GT(r.jerry.size(), 40u);
            EXPECT_EQ(r.jerry, ref.jerry);
            if (c.release) {
                EXPECT_GT(entries, 5);
                // The low bit of the PC is masked off before comparing.
                EXPECT_EQ(r.dsp->regBank[RISC_PC] & ~1u, kRam + 0x10) << "parked in the vector";
                EXPECT_GT(r.r(21), 0u) << "the main line ran";
            } else {
                EXPECT_GT(r.r(20), 40u) << "the handler ran";
            }
        }
    }
}

TEST(DspSerialClock, ModeTwentyFiveAlternates)
{
    DspRig r;
    // Enables interrupt 1, sets mode 0x25 and writes divider 0.
    r.bus.write32(kFlags, 0x20);          // enable 1
    r.bus.write32(0xF1A154, 0x25);
    r.bus.write32(0xF1A150, 0);           // N = 0, restart
    std::vector<uint32_t> status;
    for (int i = 0; i < 4; ++i) {
        // Clears latch 1 (control bit 7) before each slice, so each check sees a fresh raise.
        r.dsp->regBank[RISC_CTRL] &= ~0x80u;
        r.dsp->run(32);
        EXPECT_TRUE(r.dsp->regBank[RISC_CTRL] & 0x80) << "latch 1 on slice " << i;
        status.push_back(r.dsp->readFromBus(0xF1A153, false));
        EXPECT_EQ(r.dsp->readFromBus(0xF1A150, false), 0u);
    }
    // The status byte alternates 3 and 0 across slices, and each slice sends interrupt 5 out once.
    EXPECT_EQ(status, (std::vector<uint32_t>{3, 0, 3, 0}));
    EXPECT_EQ(r.jerry, (std::vector<int>{5, 5, 5, 5}));

    DspRig q;
    q.bus.write32(0xF1A154, 0x25);
    // The count as reset leaves it. Six slices give three raises, and control stays exactly 0x2000
    // because enable 1 was never written.
    q.dsp->i2sDC = -1;   // the reset count
    for (int i = 0; i < 6; ++i)
        q.dsp->run(32);
    EXPECT_EQ(q.jerry.size(), 3u) << "only period starts from the reset count";
    EXPECT_TRUE(q.dsp->regBank[RISC_CTRL] == 0x2000u) << "latch 1 needs its enable";
}

// As the machine wires them: the DSP's output into Jerry, Jerry's timers into the DSP.
TEST(DspSerialClock, WiredToJerry)
{
    DspRig r;
    auto jerry = std::make_unique<devJerry>("Jerry", nullptr, 1);
    // Both directions are bound: DSP output raises Jerry's sources, and Jerry raises DSP
    // interrupts.
    r.dsp->cpuInterrupt.bind<&devJerry::raiseInterrupt>(jerry.get());
    jerry->dspInterrupt.bind<&dspJaguar::raiseInterrupt>(r.dsp.get());
    // 0x24 sets Jerry's enable bits 2 and 5.
    jerry->writeByte(0xF10021, 0x24);   // Jerry enables 2 and 5
    r.bus.write32(kFlags, 0x40);        // DSP enable 2
    r.bus.write32(0xF1A154, 0x25);
    r.bus.write32(0xF1A150, 0);
    r.dsp->run(32);
    EXPECT_EQ(jerry->iLatch, 0x20) << "the serial clock raised Jerry's source 5";
    jerry->writeByte(0xF10001, 1);      // timer 1: prescaler 1, divider 0
    jerry->tick(4);
    EXPECT_EQ(jerry->iLatch & 4, 4);
    // Jerry source 2 arrives as DSP interrupt 2, whose latch is 0x40 << 2 = 0x100.
    EXPECT_TRUE(r.dsp->regBank[RISC_CTRL] & (0x40u << 2)) << "DSP interrupt 2 latched";
}

TEST(DspSerialClock, ADividerWriteRestartsAtTheNextSlice)
{
    DspRig r;
    r.bus.write32(0xF1A154, 0x25);
    // Following the comments here and below, the half period is 32*(N+1): N=3 gives 128 and N=9
    // gives 320.
    r.bus.write32(0xF1A150, 3);   // half period 128
    r.dsp->run(40);               // a period starts
    r.dsp->run(40);
    // 80 clocks lie inside the first half period, so only the period start has raised.
    EXPECT_EQ(r.jerry.size(), 1u);
    r.bus.write32(0xF1A150, 3);   // restart
    EXPECT_EQ(r.dsp->i2sDC, 0);
    r.dsp->run(8);
    EXPECT_EQ(r.jerry.size(), 2u) << "a new period at once";
    // The next slice starts a full period of 2*128 = 256 at once and spends 8 of it.
    EXPECT_EQ(r.dsp->i2sDC, 256 - 8);
}

TEST(DspSerialClock, OneFrameOfSlices)
{
    DspRig r;
    r.bus.write32(0xF1A154, 0x25);
    r.bus.write32(0xF1A150, 9);   // half period 320
    // 55397 slices of 8 clocks, one raise per 320-clock half period, about 1385 in all.
    for (int i = 0; i < 443180 / 8; ++i)
        r.dsp->run(8);
    EXPECT_NEAR(double(r.jerry.size()), 443180.0 / 320.0, 1.0);
    EXPECT_EQ(r.dsp->regBank[RISC_CTRL] & 1, 0u) << "counted while the DSP is stopped";
}

// ---- host access and the waveform table ---------------------------------------------

TEST(DspHost, WordWritesAndWindows)
{
    DspRig r;
    // RAM words are big-endian: offset 2 is the low half of ram[0] and offset 0 the high half.
    r.dsp->writeWordFromBus(0xF1B002, 0xBEEF, false);
    EXPECT_EQ(r.dsp->ram[0], 0x0000BEEFu);
    r.dsp->writeWordFromBus(0xF1B000, 0x1234, false);
    EXPECT_EQ(r.dsp->ram[0], 0x1234BEEFu);
    // An odd address splits into bytes at 0xF1B005 and 0xF1B006, which land in the middle of
    // ram[1].
    r.dsp->writeWordFromBus(0xF1B005, 0xA1B2, false);   // odd: two byte writes
    EXPECT_EQ(r.dsp->ram[1], 0x00A1B200u);
    r.dsp->writeWordFromBus(0xF1A112, 0x0400, false);
    EXPECT_EQ(r.dsp->regBank[RISC_PC], 0xFF0400u) << "the low half of the PC";
    // The table write leaves the entry unchanged; byte 3 reads back the low byte of the stored
    // long.
    r.dsp->writeFromBus(0xF1D000, 0x55, false);
    EXPECT_EQ(r.dsp->readFromBus(0xF1D003, false), uint32_t(uint8_t(-15871)));
    // An unmapped register reads all ones; regBank[RISC_END] and i2sDC still hold their reset
    // values.
    EXPECT_EQ(r.dsp->readFromBus(0xF1A200, false), 0xFFFFFFFFu);
    EXPECT_EQ(r.dsp->regBank[RISC_END], 5u);
    EXPECT_EQ(r.dsp->i2sDC, -1);
    const char *names[] = {"RAM", "RegBank", "RISKRegs", "i2sDC", "DivRem", "prefetch", "ALURes",
                           "wiodata", "riodata", "atomize", "lock", "singleStop", "ClkAcc"};
    const auto &blocks = r.dsp->blocks();
    ASSERT_EQ(blocks.count(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
    // The snapshot has 13 named blocks in this order, and the RAM block is 8192 bytes.
    EXPECT_EQ(blocks.valueAt(0).size, 8192);
}

TEST(DspHost, LatchedWordsCommitAtTheSecondHalf)
{
    DspRig r;
    // A latched high half is held until the low half arrives, then both commit as one long.
    r.dsp->writeWordFromBus(0xF1B010, 0xCAFE, true);
    EXPECT_EQ(r.dsp->ram[4], 0u);
    r.dsp->writeWordFromBus(0xF1B012, 0xF00D, true);
    EXPECT_EQ(r.dsp->ram[4], 0xCAFEF00Du);
    r.dsp->writeWordFromBus(0xF1A110, 0x00F1, true);
    r.dsp->writeWordFromBus(0xF1A112, 0xB100, true);
    EXPECT_EQ(r.dsp->regBank[RISC_PC], 0xF1B100u);
}

TEST(DspWaveform, RowsByFormulaAndListedValues)
{
    DspRig r;
    // Each row is 128 longs (512 bytes), so entry i of a row is at row*512 + 4*i.
    auto entry = [&](int row, int i) { return int32_t(r.dsp->read32(0xF1D000 + uint32_t(row * 512 + i * 4))); };
    const long double pi = 3.14159265358979323846264338327950288L;
    for (int i = 0; i < 128; ++i) {
        // p = (i+1)/128, so entry 127 ends a full period; row 1 there is sin(2π), which truncates
        // to about 0.
        const long double p = (i + 1) / 128.0L;
        EXPECT_EQ(entry(0, i), int32_t(std::trunc(16383.0L * (1 - 4 * std::fabs(p - 0.5L))))) << i;
        EXPECT_EQ(entry(1, i), int32_t(std::trunc(32767.0L * std::sin(2 * pi * p)))) << i;
        EXPECT_EQ(entry(3, i), int32_t(std::trunc(16383.5L * (std::sin(2 * pi * p) + std::sin(4 * pi * p))))) << i;
        // The peak of 32767 is at i=63, falling 8192 per step; at i=59 the value 32767 - 32768 =
        // -1 clamps to 0, so only 60 to 66 are nonzero.
        EXPECT_EQ(entry(6, i), std::max(0, 32767 - 8192 * std::abs(i - 63))) << i;
    }
    const int32_t row2[] = {16, 64, 144, 255, 398, 570};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(entry(2, i), row2[i]);
    EXPECT_EQ(entry(2, 40), 12144);
    EXPECT_EQ(entry(2, 103), -32137);
    EXPECT_EQ(entry(2, 127), 0);
    const int32_t row4[] = {1796, 3961, 6478, 9319, 12434};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(entry(4, i), row4[i]);
    EXPECT_EQ(entry(4, 127), 0);
    const int32_t row5[] = {-14699, -13531, -13892, -12970};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(entry(5, i), row5[i]);
    EXPECT_EQ(entry(5, 127), -14976);
    const int32_t row7[] = {-4186, 3968, -4092, 3750, -4747, 7812};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(entry(7, i), row7[i]);
    // The extrema start at 0, so they still hold 0 if a row never crosses it.
    int32_t lo2 = 0, hi2 = 0, lo7 = 0, hi7 = 0;
    for (int i = 0; i < 128; ++i) {
        lo2 = std::min(lo2, entry(2, i));
        hi2 = std::max(hi2, entry(2, i));
        lo7 = std::min(lo7, entry(7, i));
        hi7 = std::max(hi7, entry(7, i));
    }
    EXPECT_EQ(lo2, -32137);
    EXPECT_EQ(hi2, 12144);
    EXPECT_EQ(lo7, -13481);
    EXPECT_EQ(hi7, 18924);
    // LOAD and host bytes agree.
    Program p;
    // 0xF1D204 is row 1, entry 1. LOAD fills r2 and LOADB fills r3 from the same address.
    p.movei(0xF1D204, 1).load(1, 2).loadb(1, 3);
    stopDsp(p);
    r.load(kRam, p);
    r.start(kRam);
    r.dsp->run(100);
    EXPECT_EQ(r.r(2), uint32_t(entry(1, 1)));
    EXPECT_EQ(r.r(3), uint32_t(entry(1, 1))) << "LOADB returns the whole long";
    uint32_t bytes = 0;
    // Host bytes are read most significant first, so they rebuild the long big-endian.
    for (int k = 0; k < 4; ++k)
        bytes = (bytes << 8) | r.dsp->readFromBus(0xF1D204 + uint32_t(k), false);
    EXPECT_EQ(bytes, uint32_t(entry(1, 1)));
}

}  // namespace
