// Behaviour of cpuZ80 that the single-step vectors do not reach: interrupts,
// HALT, EI chaining, long block runs, prefix chains, the state blocks.
#include <pthread.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_z80.h"

namespace {

// A flat 64 KiB memory with counters. Every memory read and write goes through `read` and `write`
// and is counted, so tests can check how many stores an instruction made. Every port read returns
// `portValue`, and every port write is recorded in order in `outs`.
struct TestBus : ADelegateAllow {
    uint8_t mem[65536] = {};
    // The counters only ever grow. `SetUp` does not clear them, so a test that counts stores after
    // earlier activity sets `bus.writes` to 0 first.
    long reads = 0, writes = 0;
    std::vector<std::pair<uint16_t, uint8_t>> outs;
    uint8_t portValue = 0xFF;

    uint8_t read(uint16_t a) { ++reads; return mem[a]; }
    void write(uint16_t a, uint8_t v) { ++writes; mem[a] = v; }
    uint8_t in(uint16_t) { return portValue; }
    void out(uint16_t p, uint8_t v) { outs.push_back({p, v}); }
};

// Each test gets a fresh bus and processor. Tests that loop over cases call `SetUp` again for each
// case; that only re-binds the handlers and sets SP, so each case must set every other register it
// depends on.
class Z80 : public ::testing::Test {
protected:
    TestBus bus;
    cpuZ80 cpu{AString("Z80"), nullptr, 0};

    void SetUp() override {
        cpu.read8Binding.bind<&TestBus::read>(&bus, 0xFF);
        cpu.write8Binding.bind<&TestBus::write>(&bus);
        cpu.portInBinding.bind<&TestBus::in>(&bus, 0xFF);
        cpu.portOutBinding.bind<&TestBus::out>(&bus);
        // With SP at F000h, a single push leaves SP at EFFEh with the pushed word at EFFEh/EFFFh.
        // The interrupt tests read it back with `word`.
        cpu.setPair(cpuZ80::SP, 0xF000);
    }
    // Bytes go to consecutive addresses. `at` is 16-bit, so a load that runs past FFFFh continues
    // at 0000h.
    void load(uint16_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) bus.mem[at++] = b;
    }
    // Reads a little-endian word. The high byte's address is wrapped, so `word(0xFFFF)` takes its
    // high byte from 0000h.
    uint16_t word(uint16_t a) const { return uint16_t(bus.mem[a] | (bus.mem[uint16_t(a + 1)] << 8)); }
};

// ------------------------------------------------------------ interrupts

TEST_F(Z80, IrqWithInterruptsDisabledChangesNothing) {
    cpu.pc = 0x1234;
    cpu.r = 0x05;
    cpu.iff1 = 0;
    cpu.iff2 = 1;
    // A refused request returns 0 T-states. The assertions below check that it also left PC, SP, R
    // and IFF2 untouched.
    EXPECT_EQ(cpu.irq(0xFF), 0);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.pair(cpuZ80::SP), 0xF000);
    EXPECT_EQ(cpu.r, 0x05);
    EXPECT_EQ(cpu.iff2, 1);
}

TEST_F(Z80, InterruptAcceptanceInEachMode) {
    // `bus` is the byte the device puts on the data bus. In IM 2 the handler address is read from
    // I*256 + (bus & FEh): I=80h with bus FFh reads 80FEh, which holds 67h,45h and gives 4567h.
    // I=12h with bus 34h reads 1234h and gives 89ABh. In IM 0, D7h acts as RST 10h and FFh as RST
    // 38h.
    struct Case { uint8_t im, i, bus; uint16_t handler; int cycles; };
    const Case cases[] = {
        {1, 0x00, 0x00, 0x0038, 13},
        {2, 0x80, 0xFF, 0x4567, 19},  // word at 0x80FE: bit 0 of the bus byte is ignored
        {2, 0x12, 0x34, 0x89AB, 19},
        {0, 0x00, 0xFF, 0x0038, 9},   // RST 38 from the bus: its cycles without the fetch, + 2
        {0, 0x00, 0xD7, 0x0010, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.im) * 1000 + c.bus);
        SetUp();
        // Clears the previous case's pushed return address, so `word(0xEFFE)` can only match a
        // push made in this case.
        std::memset(bus.mem, 0, sizeof bus.mem);
        load(0x80FE, {0x67, 0x45});
        load(0x1234, {0xAB, 0x89});
        cpu.im = c.im;
        cpu.i = c.i;
        cpu.pc = 0x2000;
        // R starts at 7Fh. One increment wraps the low seven bits to 00h while bit 7 stays 0, so
        // the result is 00h rather than 80h.
        cpu.r = 0x7F;
        cpu.iff1 = cpu.iff2 = 1;
        EXPECT_EQ(cpu.irq(c.bus), c.cycles);
        EXPECT_EQ(cpu.pc, c.handler);
        EXPECT_EQ(cpu.pair(cpuZ80::SP), 0xEFFE);
        EXPECT_EQ(word(0xEFFE), 0x2000);
        EXPECT_EQ(cpu.iff1, 0);
        EXPECT_EQ(cpu.iff2, 0);
        EXPECT_EQ(cpu.r, 0x00);  // one increment, bit 7 kept
        // MEMPTR is checked against the handler only in IM 1 and IM 2. The IM 0 cases make no
        // claim about it.
        if (c.im != 0) {
            EXPECT_EQ(cpu.memptr, c.handler);
        }
    }
}

TEST_F(Z80, ModeZeroTakesOperandsFromPc) {
    cpu.im = 0;
    cpu.iff1 = cpu.iff2 = 1;
    cpu.pc = 0x3000;
    load(0x3000, {0x00, 0x50});  // operand bytes of CALL 5000h
    // In IM 0 the bus supplies only the CALL opcode (CDh). Its two operand bytes are read from
    // memory at PC, 3000h/3001h, giving the target 5000h. The cost is the CALL's 13 T-states plus
    // 2.
    EXPECT_EQ(cpu.irq(0xCD), 13 + 2);
    EXPECT_EQ(cpu.pc, 0x5000);
    // The pushed return address is 3002h, just past the two operand bytes that were read from
    // memory.
    EXPECT_EQ(word(0xEFFE), 0x3002);
}

TEST_F(Z80, NmiPushesPcAndKeepsIff1InIff2) {
    // Runs once with both flip-flops clear and once with both set. In each run NMI clears IFF1 and
    // leaves IFF2 as it was, so the RETN below can copy IFF2 back into IFF1.
    for (uint8_t iff : {0, 1}) {
        SetUp();
        cpu.pc = 0x4321;
        cpu.iff1 = cpu.iff2 = iff;
        EXPECT_EQ(cpu.nmi(), 11);
        EXPECT_EQ(cpu.pc, 0x0066);
        EXPECT_EQ(cpu.memptr, 0x0066);
        EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x4321);
        EXPECT_EQ(cpu.iff1, 0);
        EXPECT_EQ(cpu.iff2, iff);
        // RETN brings IFF1 back.
        load(0x0066, {0xED, 0x45});
        // ED 45 (RETN) costs 14 T-states and pops 4321h. It restores IFF1 from IFF2, which held
        // the value from before the NMI.
        EXPECT_EQ(cpu.step(), 14);
        EXPECT_EQ(cpu.pc, 0x4321);
        EXPECT_EQ(cpu.iff1, iff);
    }
}

TEST_F(Z80, HaltRepeatsUntilAnInterruptReturnsPastIt) {
    load(0x0100, {0x76, 0x00});
    cpu.pc = 0x0100;
    cpu.r = 0;
    // Each step on a HALT costs 4 T-states, adds one to R and leaves PC on the HALT: five steps
    // give R = 5 and PC = 0100h.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.pc, 0x0100);
    EXPECT_EQ(cpu.r, 5);

    cpu.iff1 = cpu.iff2 = 1;
    cpu.im = 1;
    // The pushed return address is 0101h, one past the HALT, so returning from the handler does
    // not halt again.
    EXPECT_EQ(cpu.irq(0), 13);
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0101);

    // The same through NMI.
    cpu.pc = 0x0100;
    // This step executes the HALT again, so the NMI that follows also returns past it.
    cpu.step();
    cpu.nmi();
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0101);
}

TEST_F(Z80, InterruptBeforeAnUnexecutedHaltReturnsToTheHalt) {
    load(0x0100, {0x76});
    cpu.pc = 0x0100;
    cpu.iff1 = cpu.iff2 = 1;
    cpu.im = 1;
    cpu.irq(0);
    // No step has run the HALT yet, so the processor is not halted and pushes 0100h. After the
    // handler returns, the HALT will then run.
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0100);
}

TEST_F(Z80, RestoredStateOnAHaltIsTreatedAsHalted) {
    load(0x0100, {0x76});
    uint8_t pc[2] = {0x00, 0x01};
    ATHash<AString, AData> saved;
    // Only a PC block is saved. Its two bytes are little-endian, 00h then 01h, which gives 0100h.
    saved.insert(AString("PC"), AData(pc, 2));
    // After the restore, PC points at a HALT opcode, so the processor counts as halted. Unlike the
    // unexecuted HALT in the previous test, the interrupt pushes 0101h.
    ASSERT_TRUE(cpu.restoreState(saved, cpu.version()));
    EXPECT_EQ(cpu.pc, 0x0100);
    cpu.iff1 = cpu.iff2 = 1;
    cpu.im = 1;
    cpu.irq(0);
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0101);
}

TEST_F(Z80, EiRunsTheNextInstructionBeforeAPendingInterrupt) {
    load(0x0200, {0xFB, 0x3C, 0x3C});  // EI; INC A; INC A
    cpu.pc = 0x0200;
    cpu.setPair(cpuZ80::AF, 0x0000);
    cpu.im = 1;
    cpu.r = 0;
    // IFF1 is not set by hand: the EI sets it. The step runs EI and the INC A after it together, 4
    // + 4 = 8 T-states with two opcode fetches, so R = 2 and A = 1.
    EXPECT_EQ(cpu.step(), 8);
    EXPECT_EQ(cpu.pc, 0x0202);
    EXPECT_EQ(cpu.r, 2);
    EXPECT_EQ(cpu.pair(cpuZ80::AF) >> 8, 1);
    EXPECT_EQ(cpu.irq(0), 13);  // accepted only now
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0202);

    // EI; HALT: the HALT is part of the step and the interrupt returns past it.
    load(0x0300, {0xFB, 0x76});
    cpu.pc = 0x0300;
    // EI and HALT run in one step of 4 + 4 T-states. PC stays at 0301h, on the HALT, because the
    // processor is now halted.
    EXPECT_EQ(cpu.step(), 8);
    EXPECT_EQ(cpu.pc, 0x0301);
    cpu.irq(0);
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0302);
}

// A bus that serves EI for the first `count` fetches, then NOP.
struct EiBus : ADelegateAllow {
    // How many EI opcodes are still to be served. Each read decrements it, whatever the address.
    // Once it reaches 0, every read returns 00h (NOP), and all writes are dropped.
    long left;
    uint8_t read(uint16_t) { return left-- > 0 ? 0xFB : 0x00; }
    void write(uint16_t, uint8_t) {}
};

// Carries the processor into the thread and the step's result back out, through pthread's single
// void* argument.
struct EiRun { cpuZ80* cpu; int result; };

void* runEiStep(void* p) {
    auto* run = static_cast<EiRun*>(p);
    run->result = run->cpu->step();
    return nullptr;
}

TEST_F(Z80, AMegabyteOfEiRunsInOneStepOnASmallStack) {
    const long count = 1L << 20;
    EiBus ei;
    ei.left = count;
    cpu.read8Binding.bind<&EiBus::read>(&ei, 0xFF);
    cpu.write8Binding.bind<&EiBus::write>(&ei);
    EiRun run{&cpu, 0};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // 256 KiB of stack is a quarter of a byte per EI. The step therefore cannot use a stack frame
    // for each EI in the chain.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, runEiStep, &run), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    // 2^20 EIs at 4 T-states each, plus the 4 T-state NOP that ends the chain, all in one step.
    EXPECT_EQ(run.result, int(count * 4 + 4));
    // The NOP is at address 2^20, so PC ends at 2^20 + 1. Truncated to 16 bits that is 0001h.
    EXPECT_EQ(cpu.pc, uint16_t(count + 1));
    EXPECT_EQ(cpu.iff1, 1);
}

// Inside run() the cut holds interrupts off only when the run ends on it.
TEST_F(Z80, ACutEiRunHoldsTheInterruptOnlyAtTheEndOfARun) {
    const long count = 1L << 21;  // exactly one cut step, then NOP
    // A limit of 1 is reached by the first step, the cut EI run. A limit of count*4 + 1 is one
    // T-state past that step, so run() also executes the NOP.
    for (const int32_t limit : {1, int32_t(count * 4 + 1)}) {
        SCOPED_TRACE(limit);
        SetUp();
        EiBus ei;
        ei.left = count;
        cpu.read8Binding.bind<&EiBus::read>(&ei, 0xFF);
        cpu.write8Binding.bind<&EiBus::write>(&ei);
        cpu.im = 1;
        cpu.pc = 0;
        // On the cut, all 2^21 EIs have run and IFF1 is 1. The interrupt is still held off here,
        // and only the NOP that follows releases it.
        const bool endsOnTheCut = limit == 1;
        EXPECT_EQ(cpu.run(limit), endsOnTheCut ? count * 4 : count * 4 + 4);
        // A return of 0 means the request was refused. 13 T-states is an IM 1 acceptance.
        EXPECT_EQ(cpu.irq(0), endsOnTheCut ? 0 : 13);
        if (endsOnTheCut) {
            cpu.run(1);  // the NOP
            EXPECT_EQ(cpu.irq(0), 13);
        }
    }
}

TEST_F(Z80, HaltedWithInterruptsOffWaitsForNmi) {
    load(0x0100, {0x76, 0x00});
    cpu.pc = 0x0100;
    cpu.im = 1;
    cpu.iff1 = cpu.iff2 = 0;
    cpu.r = 0;
    // The HALT executes. `irq` then finds IFF1 clear and must refuse without leaving the halted
    // state.
    EXPECT_EQ(cpu.step(), 4);
    // A refusal returns 0 T-states.
    EXPECT_EQ(cpu.irq(0), 0);  // refused: still halted, nothing pushed
    EXPECT_EQ(cpu.pc, 0x0100);
    EXPECT_EQ(cpu.pair(cpuZ80::SP), 0xF000);
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.pc, 0x0100);
    EXPECT_EQ(cpu.nmi(), 11);  // the refused request did not forget the HALT
    EXPECT_EQ(word(cpu.pair(cpuZ80::SP)), 0x0101);
    // One R increment per HALT step and one for the NMI: 0 + 2 + 1 = 3.
    EXPECT_EQ(cpu.r, 3);       // two HALTs and the NMI
}

TEST_F(Z80, NmiAndIrqIncrementRKeepingBit7) {
    struct Case { bool nmi; uint8_t im; uint8_t r, expected; };
    // Each case gives: NMI or IRQ, the interrupt mode, R before, and R expected after. Only the
    // low seven bits count up: 7Fh becomes 00h, FFh becomes 80h, 12h becomes 13h, and in IM 2, 80h
    // becomes 81h.
    const Case cases[] = {
        {true, 1, 0x7F, 0x00}, {true, 1, 0xFF, 0x80}, {true, 1, 0x12, 0x13},
        {false, 1, 0xFF, 0x80}, {false, 2, 0x80, 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.r));
        SetUp();
        cpu.pc = 0x1000;
        cpu.im = c.im;
        cpu.iff1 = cpu.iff2 = 1;
        cpu.r = c.r;
        if (c.nmi) EXPECT_EQ(cpu.nmi(), 11);
        else EXPECT_GT(cpu.irq(0), 0);
        EXPECT_EQ(cpu.r, c.expected);
    }
}

TEST_F(Z80, MemoryFullOfEiDoesNotHangAStep) {
    // Every address holds FBh, so PC wraps round and the EI chain never reaches an instruction
    // that would end it.
    std::memset(bus.mem, 0xFB, sizeof bus.mem);
    cpu.im = 1;
    cpu.pc = 0;
    // The step must still return. More than 65536*4 T-states means the chain wrapped PC round the
    // whole address space at least once before it was cut.
    int c = cpu.step();  // must return: the run is endless
    EXPECT_GT(c, 65536 * 4);
    EXPECT_EQ(cpu.iff1, 1);
    // The cut run ended on an EI: a pending interrupt still waits.
    EXPECT_EQ(cpu.irq(0), 0);
    EXPECT_EQ(cpu.pair(cpuZ80::SP), 0xF000);
    // Puts NOPs at PC and PC+1, so the next step runs a NOP instead of continuing the EI chain.
    // That releases the hold, and IM 1 is then accepted, going to 0038h.
    bus.mem[cpu.pc] = 0x00;
    bus.mem[uint16_t(cpu.pc + 1)] = 0x00;
    cpu.step();  // NOP
    EXPECT_EQ(cpu.irq(0), 13);
    EXPECT_EQ(cpu.pc, 0x0038);

    // A state restored after a cut run does not inherit the hold.
    std::memset(bus.mem, 0xFB, sizeof bus.mem);
    cpu.pc = 0;
    cpu.step();
    ASSERT_EQ(cpu.irq(0), 0);
    uint8_t on[1] = {1};
    ATHash<AString, AData> saved;
    saved.insert(AString("IFF1"), AData(on, 1));
    // The restored IFF1 byte is 1. Restoring state drops the hold left by the cut run, so the next
    // request is taken at once.
    ASSERT_TRUE(cpu.restoreState(saved, cpu.version()));
    EXPECT_EQ(cpu.irq(0), 13);
}

// ------------------------------------------------------- block instructions

TEST_F(Z80, LdirWithBcZeroCopies65536Bytes) {
    load(0x0000, {0xED, 0xB0});
    // Starts at 2 so that ED B0 at 0000h/0001h stays in place. The fill makes any misplaced copy
    // show up in the comparison at the end.
    for (int a = 2; a < 65536; ++a) bus.mem[a] = uint8_t(a * 7);
    std::vector<uint8_t> before(bus.mem, bus.mem + 65536);
    cpu.pc = 0;
    cpu.setPair(cpuZ80::BC, 0);
    cpu.setPair(cpuZ80::HL, 0x4000);
    // HL and DE both start at 4000h. They advance together and wrap round, ending at 4000h again
    // after 65536 bytes, so every byte is copied onto itself.
    cpu.setPair(cpuZ80::DE, 0x4000);  // onto itself, so the program survives
    long total = 0;
    int steps = 0;
    do {
        total += cpu.step();
        ++steps;
    } while (cpu.pc == 0 && steps < 70000);
    EXPECT_EQ(steps, 65536);
    // BC = 0 first decrements to FFFFh, so there are 65536 iterations: 65535 repeats at 21
    // T-states and a final one at 16.
    EXPECT_EQ(total, 65535L * 21 + 16);
    EXPECT_EQ(bus.writes, 65536);
    EXPECT_EQ(cpu.pair(cpuZ80::BC), 0);
    EXPECT_EQ(cpu.pair(cpuZ80::HL), 0x4000);
    EXPECT_EQ(cpu.pc, 2);
    EXPECT_EQ(std::memcmp(before.data(), bus.mem, 65536), 0);
}

TEST_F(Z80, CpirStopsOnAMatchAndKeepsCarry) {
    for (uint8_t carry : {0, 1}) {
        SetUp();
        load(0x0000, {0xED, 0xB1});
        load(0x8000, {0x10, 0x20, 0x42, 0x30});
        cpu.pc = 0;
        // A = 42h is the byte searched for. The low bit of AF is the carry, which CPIR must leave
        // as it was.
        cpu.setPair(cpuZ80::AF, uint16_t(0x4200 | carry));
        cpu.setPair(cpuZ80::HL, 0x8000);
        cpu.setPair(cpuZ80::BC, 0x0010);
        // 10h and 20h at 8000h/8001h do not match, so each repeats at 21 T-states. 42h at 8002h
        // matches and ends the instruction in 16. That leaves HL = 8003h and BC = 10h − 3 = 0Dh.
        EXPECT_EQ(cpu.step(), 21);
        EXPECT_EQ(cpu.step(), 21);
        EXPECT_EQ(cpu.step(), 16);
        uint8_t f = uint8_t(cpu.pair(cpuZ80::AF));
        EXPECT_EQ(cpu.pc, 2);
        EXPECT_EQ(cpu.pair(cpuZ80::HL), 0x8003);
        EXPECT_EQ(cpu.pair(cpuZ80::BC), 0x000D);
        EXPECT_TRUE(f & cpuZ80::FZ);
        EXPECT_TRUE(f & cpuZ80::FP);  // BC still non-zero
        EXPECT_EQ(f & cpuZ80::FC, carry);
    }
}

// ------------------------------------------------------------- prefixes

TEST_F(Z80, RedundantPrefixesAreFourCycleNoOps) {
    // r: opcode fetches (one R increment each).
    struct Case { std::vector<uint8_t> code; std::vector<int> steps; int r; uint16_t ix, iy; uint8_t a; };
    // Each case gives: code, the T-states of each step, R after (one per opcode fetch), IX, IY and
    // A. A prefix followed by another DD/FD prefix is a 4 T-state step of its own, and only the
    // last prefix counts: DD FD 21 loads IY, not IX. NEG turns 05h into FBh.
    const Case cases[] = {
        {{0xDD, 0xDD, 0x21, 0x34, 0x12}, {4, 14}, 3, 0x1234, 0xFFFF, 0x05},
        {{0xDD, 0xFD, 0x21, 0x34, 0x12}, {4, 14}, 3, 0xFFFF, 0x1234, 0x05},
        {{0xFD, 0xDD, 0xFD, 0x21, 0x34, 0x12}, {4, 4, 14}, 4, 0xFFFF, 0x1234, 0x05},
        {{0xDD, 0xED, 0x44}, {4, 8}, 3, 0xFFFF, 0xFFFF, 0xFB},  // NEG runs normally
        {{0xDD, 0x3C}, {8}, 2, 0xFFFF, 0xFFFF, 0x06},           // INC A, 4 cycles longer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.size());
        // `reset` sets IX and IY to FFFFh. An index register that a case leaves alone is therefore
        // expected to read FFFFh.
        cpu.reset();
        SetUp();
        for (size_t k = 0; k < c.code.size(); ++k) bus.mem[0x100 + k] = c.code[k];
        cpu.pc = 0x100;
        cpu.r = 0;
        cpu.setPair(cpuZ80::AF, 0x0500);
        for (int expected : c.steps) EXPECT_EQ(cpu.step(), expected);
        // The PC check shows that every byte of the code was used, including the operand bytes of
        // LD IX/IY,nn.
        EXPECT_EQ(cpu.pc, 0x100 + c.code.size());
        EXPECT_EQ(cpu.r, c.r);
        EXPECT_EQ(cpu.pair(cpuZ80::IX), c.ix);
        EXPECT_EQ(cpu.pair(cpuZ80::IY), c.iy);
        EXPECT_EQ(cpu.pair(cpuZ80::AF) >> 8, c.a);
    }
}

TEST_F(Z80, ExDeHlIgnoresTheIndexPrefix) {
    // DD before EB: a 4 T-state prefix plus the 4 T-state exchange, 8 in all. The exchange swaps
    // DE and HL, and IX is unchanged.
    load(0, {0xDD, 0xEB});
    cpu.pc = 0;
    cpu.setPair(cpuZ80::DE, 0x1111);
    cpu.setPair(cpuZ80::HL, 0x2222);
    cpu.setPair(cpuZ80::IX, 0x3333);
    EXPECT_EQ(cpu.step(), 8);
    EXPECT_EQ(cpu.pair(cpuZ80::DE), 0x2222);
    EXPECT_EQ(cpu.pair(cpuZ80::HL), 0x1111);
    EXPECT_EQ(cpu.pair(cpuZ80::IX), 0x3333);
}

TEST_F(Z80, IndexedBitOperationsStoreBackIntoTheNamedRegister) {
    struct Case { uint8_t op; int reg; uint8_t result; int cycles; };
    const Case cases[] = {
        {0x80, cpuZ80::kB, 0xFE, 23},  // RES 0,(IX+d),B
        {0xC5, cpuZ80::kL, 0xFF, 23},  // SET 0,(IX+d),L: the real L, not IXL
        {0x07, cpuZ80::kA, 0xFF, 23},  // RLC (IX+d),A
        {0x86, -1, 0xFE, 23},          // RES 0,(IX+d): memory only
        {0x40, -1, 0xFF, 20},          // BIT 0,(IX+d): no write at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.op));
        SetUp();
        std::memset(cpu.gpr, 0x11, sizeof cpu.gpr);
        // The displacement FEh is −2, so with IX = 5000h the operand is at 4FFEh. MEMPTR must also
        // end up holding 4FFEh.
        load(0, {0xDD, 0xCB, 0xFE, c.op});
        bus.mem[0x4FFE] = 0xFF;
        bus.writes = 0;
        cpu.pc = 0;
        cpu.setPair(cpuZ80::IX, 0x5000);
        EXPECT_EQ(cpu.step(), c.cycles);
        EXPECT_EQ(bus.mem[0x4FFE], c.result);
        // The store-back forms write memory once. BIT, the only 20 T-state case, never writes.
        EXPECT_EQ(bus.writes, c.cycles == 20 ? 0 : 1);
        EXPECT_EQ(cpu.memptr, 0x4FFE);
        // Registers start at 11h, except that IXL is 00h, the low byte of IX = 5000h. Only the
        // named register may take the result: for the L case, IXL must stay 00h.
        for (int k : {int(cpuZ80::kB), int(cpuZ80::kL), int(cpuZ80::kA), int(cpuZ80::kIXL)})
            EXPECT_EQ(cpu.gpr[k], k == c.reg ? c.result : (k == cpuZ80::kIXL ? 0x00 : 0x11)) << k;
    }
}

TEST_F(Z80, UndefinedEdOpcodesAreEightCycleNoOps) {
    // Second bytes that the ED table does not define.
    for (int op : {0x00, 0x3F, 0x77, 0x7F, 0x80, 0x9F, 0xA4, 0xAF, 0xB7, 0xBC, 0xC3, 0xFF}) {
        SCOPED_TRACE(op);
        SetUp();
        load(0x10, {0xED, uint8_t(op)});
        std::memset(cpu.gpr, 0x5A, sizeof cpu.gpr);
        uint8_t before[14];
        // 14 bytes are the whole `gpr` array, the size of the GPR block in the state test below.
        std::memcpy(before, cpu.gpr, 14);
        cpu.pc = 0x10;
        cpu.r = 0x80;
        bus.writes = 0;
        EXPECT_EQ(cpu.step(), 8);
        EXPECT_EQ(cpu.pc, 0x12);
        // Two opcode fetches add 2 to R's low seven bits: 80h becomes 82h, with bit 7 kept.
        EXPECT_EQ(cpu.r, 0x82);
        EXPECT_EQ(bus.writes, 0);
        EXPECT_EQ(std::memcmp(before, cpu.gpr, 14), 0);
    }
}

// ------------------------------------------------------ R, MEMPTR, flags

TEST_F(Z80, LdARReadsRAfterBothFetches) {
    struct Case { uint8_t r, a; };
    // R is read after both opcode fetches have added to it: 7Fh + 2 wraps to 01h, FFh gives 81h,
    // and 00h gives 02h. LD A,R costs 9 T-states.
    for (const Case& c : {Case{0x7F, 0x01}, Case{0xFF, 0x81}, Case{0x00, 0x02}}) {
        load(0, {0xED, 0x5F});
        cpu.pc = 0;
        cpu.r = c.r;
        EXPECT_EQ(cpu.step(), 9);
        EXPECT_EQ(cpu.pair(cpuZ80::AF) >> 8, c.a);
    }
}

TEST_F(Z80, BitOfHlTakesXYFromMemptr) {
    // LD A,(28FFh) leaves MEMPTR = 2900h; BIT 7,(HL) then shows bits 13 and 11 of it.
    load(0, {0x3A, 0xFF, 0x28, 0xCB, 0x7E});
    cpu.pc = 0;
    cpu.setPair(cpuZ80::HL, 0x8000);
    // The byte tested at HL is 0. The check at the end is therefore about X and Y, which come from
    // 29h, the high byte of MEMPTR, and not from the byte tested.
    bus.mem[0x8000] = 0x00;
    cpu.step();
    EXPECT_EQ(cpu.memptr, 0x2900);
    EXPECT_EQ(cpu.step(), 12);
    EXPECT_EQ(cpu.pair(cpuZ80::AF) & (cpuZ80::FX | cpuZ80::FY), cpuZ80::FX | cpuZ80::FY);
}

// ---------------------------------------------------------- state blocks

TEST(Z80State, BlocksCoverTheLiveRegisters) {
    cpuZ80 cpu(AString("Z80"), nullptr, 0);
    struct Case { const char* name; int size; const void* at; const char* type; };
    // Each case gives: the block name, its size in bytes, the member it must point at, and its
    // "type" property. The loop compares `keyAt(k)` in this order, so `blocks()` must list them in
    // exactly this order.
    const Case cases[] = {
        {"GPR", 14, cpu.gpr,
         "BC 16@h:/B 8@h,C 8@h;DE 16@h:/D 8@h,E 8@h;HL 16@h:/H 8@h,L 8@h;AF 16@h:/A 8@h,F 8@h;"
         "IX 16@h:/H 8@h,L 8@h;IY 16@h:/H 8@h,L 8@h;SP 16@h"},
        {"AltGPR", 8, cpu.alt, "BC 16@h:/B 8@h,C 8@h;DE 16@h:/D 8@h,E 8@h;HL 16@h:/H 8@h,L 8@h;AF 16@h:/A 8@h,F 8@h"},
        {"PC", 2, &cpu.pc, "16@h"},
        {"LostRegs", 2, &cpu.memptr, "16@h"},
        {"R", 1, &cpu.r, "8"},
        {"I", 1, &cpu.i, "8"},
        {"IM", 1, &cpu.im, "8@u"},
        {"IFF1", 1, &cpu.iff1, "8@u"},
        {"IFF2", 1, &cpu.iff2, "8@u"},
    };
    const ATHash<AString, deviceBlock>& map = cpu.blocks();
    // Nine blocks for variant 0. Variant 1 has eight, with no AltGPR.
    ASSERT_EQ(map.count(), 9);
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_TRUE(map.keyAt(k) == AString(cases[k].name));
        const deviceBlock& b = map.valueAt(k);
        EXPECT_EQ(b.size, cases[k].size);
        EXPECT_EQ(static_cast<const void*>(b.data), cases[k].at);
        EXPECT_EQ(b.byteSwizzle, 0);
        int32_t t = b.properties.indexOf(AString("type"));
        ASSERT_GE(t, 0);
        EXPECT_TRUE(b.properties.valueAt(t).toString() == AString(cases[k].type));
    }
    // Pairs are little-endian with the named order.
    cpu.setPair(cpuZ80::DE, 0x1234);
    // DE is the second pair, so it takes `gpr[2]` and `gpr[3]`, low byte first.
    EXPECT_EQ(cpu.gpr[2], 0x34);
    EXPECT_EQ(cpu.gpr[3], 0x12);
}

TEST(Z80State, SavedBlocksRoundTripThroughRestoreState) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        cpuZ80 from(AString("Z80"), nullptr, 0);
        // Distinct byte values, so a block restored at a wrong offset or not restored at all fails
        // the comparison.
        for (int k = 0; k < 14; ++k) from.gpr[k] = uint8_t(0x10 + k);
        for (int k = 0; k < 8; ++k) from.alt[k] = uint8_t(0x40 + k);
        from.pc = 0x1234;
        from.memptr = 0xBEEF;
        from.r = 0x85;
        from.i = 0x3F;
        from.im = 2;
        from.iff1 = 1;
        from.iff2 = 1;
        ATHash<AString, AData> saved;
        const ATHash<AString, deviceBlock>& map = from.blocks();
        for (int k = 0; k < map.count(); ++k)
            saved.insert(map.keyAt(k), AData(map.valueAt(k).data, map.valueAt(k).size));

        // Variant 1 has no AltGPR block, so the saved AltGPR data does not reach it.
        cpuZ80 to(AString("Z80"), nullptr, variant);
        ASSERT_TRUE(to.restoreState(saved, to.version()));
        EXPECT_EQ(std::memcmp(to.gpr, from.gpr, 14), 0);
        // `alt` holds 40h..47h. AF is the fourth pair, bytes 6 and 7, which reads as 4746h.
        // Variant 1 still holds FFFFh.
        EXPECT_EQ(to.altPair(cpuZ80::AF), variant == 1 ? 0xFFFF : 0x4746);  // variant 1 keeps its own
        EXPECT_EQ(to.pc, 0x1234);
        EXPECT_EQ(to.memptr, 0xBEEF);
        EXPECT_EQ(to.r, 0x85);
        EXPECT_EQ(to.i, 0x3F);
        EXPECT_EQ(to.im, 2);
        EXPECT_EQ(to.iff1, 1);
        EXPECT_EQ(to.iff2, 1);
    }
}

TEST(Z80State, VariantOneHasNoAlternateBlock) {
    cpuZ80 cpu(AString("Z80"), nullptr, 1);
    const ATHash<AString, deviceBlock>& map = cpu.blocks();
    // Only AltGPR is missing from the nine blocks listed in the first state test.
    EXPECT_EQ(map.count(), 8);
    EXPECT_LT(map.indexOf(AString("AltGPR")), 0);
}

TEST(Z80State, ResetAndBootState) {
    cpuZ80 cpu(AString("Z80"), nullptr, 0);
    cpu.memptr = 0x1357;
    cpu.pc = 0x100;
    cpu.i = cpu.r = cpu.im = cpu.iff1 = cpu.iff2 = 1;
    // Before the reset, every field checked below is set to a non-zero value, so each check shows
    // that `reset` itself cleared it. MEMPTR is set to 1357h to show that `reset` leaves it alone.
    cpu.reset();
    for (int p = cpuZ80::BC; p <= cpuZ80::SP; ++p) EXPECT_EQ(cpu.pair(cpuZ80::Pair(p)), 0xFFFF);
    for (int p = cpuZ80::BC; p <= cpuZ80::AF; ++p) EXPECT_EQ(cpu.altPair(cpuZ80::Pair(p)), 0xFFFF);
    EXPECT_EQ(cpu.pc, 0);
    EXPECT_EQ(cpu.i | cpu.r | cpu.im | cpu.iff1 | cpu.iff2, 0);
    EXPECT_EQ(cpu.memptr, 0x1357);

    cpu.pc = 0x200;
    // Sets AF, SP, HL, AF', IM and MEMPTR to the values checked below. IX keeps the FFFFh from
    // `reset`, and PC keeps 200h.
    cpu.setBootState();
    EXPECT_EQ(cpu.pair(cpuZ80::AF), 0x0040);
    EXPECT_EQ(cpu.pair(cpuZ80::SP), 0xDFF0);
    EXPECT_EQ(cpu.pair(cpuZ80::HL), 0);
    EXPECT_EQ(cpu.altPair(cpuZ80::AF), 0);
    EXPECT_EQ(cpu.pair(cpuZ80::IX), 0xFFFF);
    EXPECT_EQ(cpu.im, 1);
    EXPECT_EQ(cpu.memptr, 0);
    EXPECT_EQ(cpu.pc, 0x200);
}

TEST(Z80State, ChildOfItsMachine) {
    Device machine(AString("Machine"), nullptr);
    auto* cpu = new cpuZ80(AString("Z80"), &machine, 0);  // owned by the machine
    // The device built with `&machine` as parent is listed as its first child. `findDevice` finds
    // it by the name given at construction.
    EXPECT_EQ(machine.child(0), cpu);
    EXPECT_EQ(machine.findDevice(AString("Z80")), cpu);
}

// ------------------------------------------------------------- bindings

// The machines' read handlers return int; only the low byte reaches the processor.
struct WideBus : ADelegateAllow {
    uint8_t mem[65536] = {};
    // Bits 8 and 9 are set on every read, so any bit of the result above the low byte would show
    // up in A or B.
    int memRead(uint16_t a) { return 0x300 | mem[a]; }
    void memWrite(uint16_t a, uint8_t v) { mem[a] = v; }
    // 1A5h: only A5h may reach A.
    int portIn(uint16_t) { return 0x1A5; }
    void portOut(uint16_t, uint8_t) {}
};

TEST(Z80Bus, ReadHandlersReturningIntGiveTheLowByte) {
    WideBus bus;
    cpuZ80 cpu(AString("Z80"), nullptr, 0);
    cpu.read8Binding.bind<&WideBus::memRead>(&bus);
    cpu.write8Binding.bind<&WideBus::memWrite>(&bus);
    cpu.portInBinding.bind<&WideBus::portIn>(&bus);
    cpu.portOutBinding.bind<&WideBus::portOut>(&bus);
    // The expected T-states are 7, 11, 4 and 13. IN loads A5h into A, and LD B,A copies it to B
    // before A is reloaded with 5Ch from 8000h.
    const uint8_t code[] = {0x3E, 0x42, 0xDB, 0x10, 0x47, 0x3A, 0x00, 0x80};  // LD A,42; IN A,(10); LD B,A; LD A,(8000)
    std::memcpy(bus.mem, code, sizeof code);
    bus.mem[0x8000] = 0x5C;
    EXPECT_EQ(cpu.step(), 7);
    EXPECT_EQ(cpu.step(), 11);
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.step(), 13);
    // B holds A5h, the low byte of 1A5h. A holds 5Ch, the memory byte without the 300h above it.
    EXPECT_EQ(cpu.gpr[cpuZ80::kB], 0xA5);
    EXPECT_EQ(cpu.gpr[cpuZ80::kA], 0x5C);
}

TEST(Z80Bus, UnboundBindingsAreSafe) {
    // Before the machine binds its handlers: reads give 0 (NOP), writes vanish.
    cpuZ80 cpu(AString("Z80"), nullptr, 0);
    // With no read handler bound, the fetch gives 00h, so this step is a NOP: 4 T-states, PC 1.
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.pc, 1);
    EXPECT_EQ(cpu.nmi(), 11);
    EXPECT_EQ(cpu.pc, 0x0066);
    cpu.iff1 = 1;
    cpu.im = 2;
    EXPECT_EQ(cpu.irq(0xFF), 19);
    EXPECT_EQ(cpu.pc, 0x0000);
}

}  // namespace
