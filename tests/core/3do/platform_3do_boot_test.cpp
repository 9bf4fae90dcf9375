// The 3DO machine booted from programs of our own in the BIOS slot.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsp_asm.h"
#include "fake_frontend.h"
#include "platform_3do.h"

#ifdef BOOT_PROGRAMS_DIR

namespace {

// Reads BOOT_PROGRAMS_DIR/<name>.bin whole, as raw bytes; if the file cannot be opened the stream
// yields nothing and the result is empty, which Booted's constructor then reports.
FakeFrontend::Bytes program(const char *name)
{
    std::ifstream f(std::string(BOOT_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    return FakeFrontend::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The test machine: the program is placed in medium slot 1 before platform3DO is created, and
// because m is declared after fe it is destroyed first.
struct Booted
{
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;

    explicit Booted(const char *name)
    {
        FakeFrontend::Bytes bios = program(name);
        EXPECT_FALSE(bios.empty()) << name;
        fe.setMedium(1, bios);
        m.reset(new platform3DO());
    }
    // Takes a byte address and indexes the word array with address >> 2, so 0x0FFC reads word
    // 0x3FF; the low two bits are dropped.
    uint32_t word(uint32_t address) const { return m->ramWords[address >> 2]; }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            m->runFrame();
    }
};

// Dot product of row i of M with V over the first n columns, in 64 bits so 16.16 products cannot
// overflow; for the matrix below, row 0 gives 0x10000*0x20000 + 0x8000*0x10000 = 0x280000000,
// which is 0x28000 after >> 16.
int64_t sumRow(const int32_t M[4][4], const int32_t V[4], int i, int n)
{
    int64_t s = 0;
    for (int j = 0; j < n; ++j)
        s += int64_t(M[i][j]) * V[j];
    return s;
}

}  // namespace

TEST(Boot, MemoryMap)
{
    Booted b("boot_memory");
    b.frames(1);
    // Every boot test asserts this word before checking results, so a program that never reached
    // its end stops the test here.
    ASSERT_EQ(b.word(0x0FFC), 0x600D600Du);
    const uint32_t want[] = {0x11, 0x44, 0x11AB3344, 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4,
                             1, 0x5C, 0, 0xE59FF0B8, 0xE59FF0B8, 0xBADACCE5, 0};
    // Font ROM is absent here: its word 0 reads 0; the BIOS word is the first instruction.
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) {
        uint32_t w = want[i];
        // Entries 10 and 11 are compared with a live read at 0x06000000 rather than a constant, so
        // the expectation follows whatever program sits in the slot.
        if (i == 10 || i == 11)
            w = b.m->read32(0x06000000);
        EXPECT_EQ(b.word(0x1000 + 4 * uint32_t(i)), w) << i;
    }
    // Matches entry 8 of the table.
    EXPECT_EQ(b.m->nvram[0x40], 0x5C);
    // These two words must equal table entries 3 and 6, read on either side of 0x100000.
    EXPECT_EQ(b.word(0x000FFFF8), 0xA1A2A3A4u);
    EXPECT_EQ(b.word(0x00100004), 0xD1D2D3D4u);
}

TEST(Boot, DebugPortAndMatrix)
{
    Booted b("boot_debug");
    b.frames(1);
    ASSERT_EQ(b.word(0x0FFC), 0x600D600Du);
    EXPECT_EQ(b.fe.nativeDebug, "HELLO\n");
    const int32_t M[4][4] = {{0x10000, 0x8000, 0, 0}, {0, 0x20000, 0, 0}, {0x10000, 0, 0x10000, 0}, {0, 0, 0, 0x30000}};
    const int32_t V[4] = {0x20000, 0x10000, 0x40000, 0x10000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int32_t(b.word(0x1000 + 4 * uint32_t(i))), int32_t(sumRow(M, V, i, 4) >> 16)) << i;
    const int64_t N = int64_t(6) << 32;
    const int32_t z = int32_t(sumRow(M, V, 2, 3) >> 16);
    // Row 2 over three columns is (0x200000000 + 0x400000000) >> 16 = 0x60000, so q = (6 << 32) /
    // 0x60000 = 0x10000.
    const int64_t q = N / z;
    EXPECT_EQ(int32_t(b.word(0x1018)), z);
    // With q = 0x10000, row 0 (0x28000) and row 1 (0x20000) both give 2 after the multiply and >>
    // 32.
    EXPECT_EQ(int32_t(b.word(0x1010)), int32_t((int64_t(int32_t(sumRow(M, V, 0, 3) >> 16)) * q) >> 32));
    EXPECT_EQ(int32_t(b.word(0x1014)), int32_t((int64_t(int32_t(sumRow(M, V, 1, 3) >> 16)) * q) >> 32));
}

TEST(Boot, TimerLineAndControllerInterrupts)
{
    Booted b("boot_fiq");
    b.fe.setInput(0, 0, 1);   // Joy: Up
    b.fe.setInput(0, 4, 1);   //      A
    b.frames(20);
    ASSERT_EQ(b.word(0x0FFC), 0x600D600Du);
    const uint64_t T = b.m->tickCounter;
    // The expected count is steps / 64, that is T / 2048.
    const uint64_t steps = 2 * T / 64;
    EXPECT_GT(b.word(0x1000), 2500u);   // about one every 2048 cycles
    EXPECT_NEAR(double(b.word(0x1000)), double(steps / 64), 1.0);
    const uint64_t lines = 7 * T / 5544;
    EXPECT_GE(b.word(0x1004), 25u);     // once per field
    EXPECT_NEAR(double(b.word(0x1004)), double((lines - 5) / 263 + 1), 1.0);
    EXPECT_EQ(b.word(0x1008), 1u);
    EXPECT_EQ(b.word(0x3000), 0u);
    EXPECT_EQ(b.word(0x3004), 0x8900FFFFu);
    // One audio sync per frame run.
    EXPECT_EQ(b.fe.audioSyncs, 20);
    // 9 / 2551 frames per tick is about 44100 per second at 12500000 ticks per second, the rate
    // checked in the DSP test.
    EXPECT_NEAR(double(b.fe.audioFrames.size()), double(9 * T / 2551), 1.0);
}

namespace {

// Records the start of the touched range and the offset for each call; the last argument is
// ignored.
struct Touches
{
    std::vector<std::pair<uint32_t, uint32_t>> log;
    void touched(memoryMapper *, const addressRange3DO *r, uint32_t off, uint32_t) { log.push_back({r->start, off}); }
};

}  // namespace

TEST(Boot, DspProgramThroughClioFillsItsBuffer)
{
    using namespace dspasm;
    // Per frame: IRam[0] += 1, then out to FIFO 0.
    const std::vector<uint16_t> code = {
        alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1),
        movAddr(0x3F0), addr(0x100),
        SLEEP,
    };
    Booted b("boot_dsp");
    // The code length goes at 0x3FFC and the 16-bit words at 0x4000, one per RAM word, after
    // construction and before the first frame.
    b.m->ramWords[0x3FFC >> 2] = uint32_t(code.size());
    for (size_t i = 0; i < code.size(); ++i)
        b.m->ramWords[(0x4000 >> 2) + i] = code[i];
    Touches t;
    memoryMapper::TouchedHandler h;
    h.bind<&Touches::touched>(&t);
    b.m->wordRanges->onTouched = h;
    addressRange3DO r;
    r.kind = 1;
    // Ranges are word-indexed: start 0x8000 >> 2 = 0x2000, 64 words long.
    r.start = 0x8000 >> 2;
    r.size = 64;
    ASSERT_TRUE(b.m->wordRanges->insertRange(r));
    b.frames(48);   // about one second
    ASSERT_EQ(b.word(0x0FFC), 0x600D600Du);
    const uint32_t w0 = b.word(0x8000);
    EXPECT_NE(w0, 0u);
    // The high half plus one must equal the low half.
    EXPECT_EQ((w0 >> 16) + 1, w0 & 0xFFFF);   // consecutive ramp samples
    const uint64_t T = b.m->tickCounter;
    EXPECT_NEAR(double(b.fe.audioFrames.size()), double(9 * T / 2551), 1.0);
    // 12500000 ticks per second turns the frame count into a sample rate.
    EXPECT_NEAR(double(b.fe.audioFrames.size()) * 12500000.0 / double(T), 44100.0, 1.0);
    ASSERT_FALSE(t.log.empty());
    // The first touch logged must fall in the range inserted above.
    EXPECT_EQ(t.log[0].first, 0x8000u >> 2);
}

// Two fresh machines with the same program and input must leave identical RAM and audio.
TEST(Boot, RunsAreDeterministic)
{
    auto run = []() {
        Booted b("boot_fiq");
        b.fe.setInput(0, 0, 1);
        b.frames(5);
        // 0xC0000 words are the 0x300000 bytes of RAM.
        std::vector<uint32_t> ram(b.m->ramWords.get(), b.m->ramWords.get() + 0xC0000);
        return std::make_pair(ram, b.fe.audioFrames);
    };
    const auto a = run();
    const auto c = run();
    EXPECT_TRUE(a.first == c.first);
    EXPECT_TRUE(a.second == c.second);
}

#endif  // BOOT_PROGRAMS_DIR
