// Real ARM programs on a flat-RAM bus, run until their final SWI and checked
// against values computed here.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "arm_test_bus.h"

using namespace armtest;

namespace {

#ifdef ARM_PROGRAMS_DIR
const std::string ProgramDir = ARM_PROGRAMS_DIR;
#endif

// One rig per program run. `cycles` and `steps` keep adding up across calls to `run`, so
// `maxSteps` is a limit on the total since construction, not on each call.
struct Program {
    Rig rig;
    uint64_t cycles = 0;
    uint64_t steps = 0;

    // Loads the binary at 0 and points R15 at it (after reset: supervisor mode).
    ::testing::AssertionResult load(const char* name)
    {
#ifdef ARM_PROGRAMS_DIR
        // A missing or unreadable binary becomes an assertion failure carrying the program name.
        // R15 is set to 0 so that execution starts at the binary's first byte.
        if (!rig.bus.loadFile(0, ProgramDir + "/" + name + ".bin"))
            return ::testing::AssertionFailure() << "cannot load " << name;
        rig.cpu.gpr[15] = 0;
        return ::testing::AssertionSuccess();
#else
        return ::testing::AssertionFailure() << "no ARM programs built (" << name << ")";
#endif
    }

    // Steps until the exit SWI; `between` runs before every step.
    ::testing::AssertionResult run(uint64_t maxSteps, const std::function<void()>& between = {})
    {
        // The loop ends only once the owner has seen the exit SWI. The limit is checked before
        // each step, so a program stuck in a loop fails and reports R15 instead of hanging the
        // test.
        while (!rig.owner.exited) {
            if (steps == maxSteps) {
                std::ostringstream where;
                where << "no exit after " << steps << " steps, R15 = 0x" << std::hex << rig.cpu.gpr[15];
                return ::testing::AssertionFailure() << where.str();
            }
            // `between` runs before each step. It sees the state left by the previous instruction
            // and can raise an exception before the next one executes.
            if (between) {
                between();
            }
            // `step` returns the cycles taken by one instruction. The sum lets tests compare total
            // timing between runs.
            cycles += uint64_t(rig.cpu.step());
            ++steps;
        }
        return ::testing::AssertionSuccess();
    }

    // Reads `n` words through the bus, 4 bytes apart. For example, `words(0x20000, 3)` reads
    // 0x20000, 0x20004 and 0x20008.
    std::vector<uint32_t> words(uint32_t addr, size_t n)
    {
        std::vector<uint32_t> v;
        for (size_t i = 0; i < n; ++i) v.push_back(rig.bus.word(addr + 4 * uint32_t(i)));
        return v;
    }
};

#ifdef ARM_PROGRAMS_DIR
// Built programs make this expand to nothing. Otherwise each program test is skipped rather than
// failed.
#define REQUIRE_PROGRAMS()
#else
#define REQUIRE_PROGRAMS() GTEST_SKIP() << "arm-none-eabi-as was not found at configure time"
#endif

// Reflected CRC-32, computed bit by bit. For each bit, shift right and XOR in 0xEDB88320 when the
// dropped bit was 1; `0u - (crc & 1)` is all ones or zero, which selects the polynomial without a
// branch. The start value is all ones and the result is complemented.
uint32_t crc32Reference(const uint8_t* p, size_t n)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// A linear congruential step per byte, keeping the top 8 bits of the state. The same seed always
// gives the same bytes, so every case can be reproduced.
void fillPattern(uint8_t* p, size_t n, uint32_t seed)
{
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p[i] = uint8_t(seed >> 24);
    }
}

}  // namespace

TEST(ArmProgram, Crc32)
{
    REQUIRE_PROGRAMS();
    // A null `data` pointer means the input is `length` pattern bytes from `seed`. The cases cover
    // the check string, empty input, a single byte, an odd length and a large block.
    struct Case {
        const char* data;
        size_t length;
        uint32_t seed;
    } cases[] = {
        {"123456789", 9, 0},
        {nullptr, 0, 0},
        {nullptr, 1, 7},
        {nullptr, 333, 42},
        {nullptr, 4096, 9},
    };
    for (const Case& k : cases) {
        Program p;
        ASSERT_TRUE(p.load("arm_crc32"));
        // Input goes at 0x10000. Its address is passed in R0 and its length in R1.
        uint8_t* buf = p.rig.bus.bytes() + 0x10000;
        if (k.data)
            std::memcpy(buf, k.data, k.length);
        else
            fillPattern(buf, k.length, k.seed);
        p.rig.cpu.gpr[0] = 0x10000;
        p.rig.cpu.gpr[1] = uint32_t(k.length);
        ASSERT_TRUE(p.run(2000000));
        // The reference is taken from the buffer after the run, so both sides see the same bytes.
        const uint32_t expect = crc32Reference(buf, k.length);
        // The program leaves two independently computed results, in R8 and R9, and both must equal
        // the host value.
        EXPECT_EQ(p.rig.cpu.gpr[8], expect) << "bitwise, length " << k.length;
        EXPECT_EQ(p.rig.cpu.gpr[9], expect) << "table, length " << k.length;
        if (k.data) {
            // Checks the reference function itself: "123456789" must give the standard check
            // value.
            EXPECT_EQ(expect, 0xCBF43926u);
        }
    }
}

// memmove with LDM/STM blocks: the same bytes, registers and cycle count
// whether the bus hands out block pointers or not.
TEST(ArmProgram, MemmoveWithBlockTransfers)
{
    REQUIRE_PROGRAMS();
    struct Case {
        uint32_t dst, src, length;
    } cases[] = {
        {0x60000, 0x50000, 1000},  // aligned, apart
        {0x60000, 0x50000, 0},
        {0x60000, 0x50000, 37},
        {0x60001, 0x50003, 301},   // unaligned: bytes
        {0x50010, 0x50000, 517},   // overlap, destination above: backwards
        {0x50000, 0x50010, 517},   // overlap, destination below: forwards
        {0x50020, 0x50000, 1024},  // backwards with blocks
        {0x5000C, 0x50000, 96},
        {0xFFFC0, 0x50000, 64},    // ends exactly at the top of RAM
    };
    for (const Case& k : cases) {
        // Index 0 holds the run without block pointers and index 1 the run with them. Each case's
        // results are compared across the two runs.
        std::vector<uint32_t> ramAfter[2];
        uint64_t cycles[2] = {};
        for (int blocks = 0; blocks < 2; ++blocks) {
            Program p;
            p.rig.bus.blocks = blocks != 0;
            ASSERT_TRUE(p.load("arm_memmove"));
            // The pattern fills 0x50000 to 0x6FFFF, covering every source and destination range.
            // It is seeded with the source address, so cases see different data.
            fillPattern(p.rig.bus.bytes() + 0x50000, 0x20000, k.src);
            // `ram` holds 32-bit words, hence `size() * 4` bytes. Applying the host `memmove` to
            // this full copy defines the expected result for overlapping ranges too.
            std::vector<uint8_t> expect(p.rig.bus.bytes(), p.rig.bus.bytes() + p.rig.bus.ram.size() * 4);
            std::memmove(expect.data() + k.dst, expect.data() + k.src, k.length);

            p.rig.cpu.gpr[0] = k.dst;
            p.rig.cpu.gpr[1] = k.src;
            p.rig.cpu.gpr[2] = k.length;
            ASSERT_TRUE(p.run(100000));
            // R0 to R2 must come back unchanged after the program.
            EXPECT_EQ(p.rig.cpu.gpr[0], k.dst);
            EXPECT_EQ(p.rig.cpu.gpr[1], k.src);
            EXPECT_EQ(p.rig.cpu.gpr[2], k.length);
            // The program's own stack sits below 0x40000, away from the buffers.
            EXPECT_EQ(0, std::memcmp(p.rig.bus.bytes() + 0x40000, expect.data() + 0x40000, expect.size() - 0x40000))
                << std::hex << "dst " << k.dst << " src " << k.src << " len " << k.length << " blocks " << blocks;
            if (blocks) {
                EXPECT_GT(p.rig.bus.blockCalls, 0);
            } else {
                EXPECT_EQ(p.rig.bus.blockCalls, 0);
            }
            ramAfter[blocks] = p.rig.bus.ram;
            cycles[blocks] = p.cycles;
        }
        // This compares all of RAM, including the region below 0x40000 that the earlier check
        // leaves out.
        EXPECT_EQ(ramAfter[0], ramAfter[1]) << std::hex << "dst " << k.dst << " src " << k.src;
        // Taking the block-pointer path must not change the cycle count.
        EXPECT_EQ(cycles[0], cycles[1]);
    }
}

TEST(ArmProgram, ModeSwitchesThroughStatusWrites)
{
    REQUIRE_PROGRAMS();
    Program p;
    ASSERT_TRUE(p.load("arm_modes"));
    ASSERT_TRUE(p.run(10000));
    // Read back from 0x20000. Five words are recorded per mode visited, followed by the user-mode
    // results.
    const std::vector<uint32_t> expect = {
        0xD3, 0x800, 0xC00, 0x13000, 0x13,  //
        0xD1, 0x880, 0xC40, 0x11000, 0x11,  //
        0xD2, 0x800, 0xC00, 0x12000, 0x12,  //
        0xD1, 0x880, 0xC40, 0x11000, 0x11,  //
        0xD7, 0x800, 0xC00, 0x17000, 0x17,  //
        0xDB, 0x800, 0xC00, 0x1B000, 0x1B,  //
        0x80000010,                         // SPSR written for the return
        0x80000010, 0x10000,                // user mode: CPSR, SP loaded through LDM ^
        0x00000010,                         // MSR CPSR in user mode changed the flags only
        0x60000010,
    };
    EXPECT_EQ(p.words(0x20000, expect.size()), expect);
    // `owner.modes` lists each mode notification in order. The last one is the drop to user mode
    // with N set.
    const std::vector<uint32_t> modes = {0xD2, 0xD1, 0xD7, 0xDB, 0xD3, 0xD1, 0xD2,
                                         0xD1, 0xD7, 0xDB, 0xD3, 0x80000010};
    EXPECT_EQ(p.rig.owner.modes, modes);
}

// FIQ raised between instructions, as the machine does, whenever F is clear.
TEST(ArmProgram, FiqEntryRaisedFromOutside)
{
    REQUIRE_PROGRAMS();
    // Several periods make the FIQ land on different instructions of the program.
    for (uint64_t period : {37u, 13u, 7u}) {
        Program p;
        ASSERT_TRUE(p.load("arm_fiq"));
        uint32_t raised = 0;
        ASSERT_TRUE(p.run(100000, [&] {
            // `steps` counts the instructions already executed. A FIQ is raised only when the F
            // bit (0x40) is clear, so none arrives while the handler runs.
            if (p.steps % period == 0 && !(p.rig.cpu.cpsr & 0x40)) {
                p.rig.cpu.enterException(cpuARM::ModeFIQ, 0xC0, p.rig.cpu.gpr[15] + 4, 0x1C);
                ++raised;
            }
        }));
        // Host copy of the interrupted main loop. It sums 1..1000 into `r9` and XORs each sum
        // rotated right by 3 into `r11`. For example, i = 1 gives r9 = 1 and r11 = 0x20000000.
        uint32_t r9 = 0, r11 = 0;
        for (uint32_t i = 1; i <= 1000; ++i) {
            r9 += i;
            r11 ^= (r9 >> 3) | (r9 << 29);
        }
        EXPECT_GT(raised, 10u) << period;
        // The handler's count in memory and in FIQ-banked R8 must both equal `raised`, so no FIQ
        // may be lost or counted twice.
        EXPECT_EQ(p.rig.bus.word(0x20000), raised) << period;
        EXPECT_EQ(p.rig.cpu.gprFiq[0], raised) << period;
        EXPECT_EQ(p.rig.cpu.gpr[8], 1000u) << period;
        EXPECT_EQ(p.rig.cpu.gpr[9], r9) << period;
        EXPECT_EQ(p.rig.cpu.gpr[11], r11) << period;
        // The main loop's results are unaffected and it finishes in user mode.
        EXPECT_EQ(p.rig.cpu.cpsr & 0xFF, 0x10u) << period;
    }
}

TEST(ArmProgram, SwiAndUndefinedHandlers)
{
    REQUIRE_PROGRAMS();
    Program p;
    ASSERT_TRUE(p.load("arm_swi"));
    ASSERT_TRUE(p.run(10000));
    const std::vector<uint32_t> expect = {12, 84, 0x20000010, 3, 0x20000010, 0x30000};
    EXPECT_EQ(p.words(0x20000, expect.size()), expect);
    // SWI comment numbers in the order they were taken, ending with the exit SWI.
    const std::vector<uint32_t> swis = {1, 2, 3, Owner::ExitComment};
    EXPECT_EQ(p.rig.owner.swis, swis);
    // While in user mode, `gprSvc[0]` holds the banked supervisor R13.
    EXPECT_EQ(p.rig.cpu.gprSvc[0], 0x40000u) << "supervisor stack balanced";
}
