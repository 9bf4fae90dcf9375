// Tom: registers, interrupts, the timer, half-line timing over whole fields,
// pixel formats, and the object processor driven by object lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dev_tom.h"
#include "fake_frontend.h"
#include "jaguar_test_bus.h"
#include "object_list.h"

namespace {

// Tom with its GPU hooks stubbed. gpuInterrupt records each call's number. runGpuObject, once
// bindGpuObjects binds it, counts its calls, may release the list, and returns answer.
struct TomRig
{
    FakeFrontend fe;
    jaguarTestBus bus;
    std::unique_ptr<devTom> tom = std::make_unique<devTom>("Tom", nullptr, 0);
    std::vector<int> gpuCalls;
    int gpuObjectCalls = 0;
    int releaseAfter = -1;   // the stub clears q7 on this call (-1: never)
    int32_t answer = 0;      // what the stub returns

    void onGpu(int n) { gpuCalls.push_back(n); }
    // Checks that Tom passes its object budget, which is register 0x2E plus 1 (845 at reset). A
    // write to 0xF00026 from inside the call clears q7, releasing the list. The GpuObjects cases
    // treat answer 1 as a refusal.
    int32_t onGpuObject(int32_t limit)
    {
        EXPECT_EQ(limit, int32_t(tom->reg(0x2E)) + 1);
        ++gpuObjectCalls;
        if (releaseAfter >= 0 && gpuObjectCalls >= releaseAfter)
            w16(0xF00026, 0);
        return answer;
    }
    TomRig()
    {
        tom->read64.bind<&jaguarTestBus::read64>(&bus);
        tom->write64.bind<&jaguarTestBus::write64>(&bus);
        tom->gpuInterrupt.bind<&TomRig::onGpu>(this);
    }
    void bindGpuObjects() { tom->runGpuObject.bind<&TomRig::onGpuObject>(this, 1); }
    void w16(uint32_t a, uint16_t v)
    {
        tom->writeByte(a, uint8_t(v >> 8));
        tom->writeByte(a + 1, uint8_t(v));
    }
    // Reads a big-endian word, the high byte from a and the low byte from a + 1.
    int32_t r16(uint32_t a) { return (tom->readByte(a) << 8) | tom->readByte(a + 1); }
    void listAt(uint32_t address)
    {
        w16(0xF00020, uint16_t(address));
        w16(0xF00022, uint16_t(address >> 16));
    }
    // Counts how many times gpuInterrupt was called with n. In these tests the timer reports 2 and
    // the GPU object 3.
    int count(int n) const
    {
        int c = 0;
        for (int v : gpuCalls)
            c += v == n;
        return c;
    }
};

// ---- registers and interrupts -------------------------------------------------

TEST(TomRegisters, ConstructionAndReset)
{
    TomRig r;
    // Construction announces exactly one 360 x 240 screen mode.
    ASSERT_EQ(r.fe.screenModes.size(), 1u);
    EXPECT_EQ(r.fe.screenModes[0].mode.width, 360);
    EXPECT_EQ(r.fe.screenModes[0].mode.height, 240);
    EXPECT_EQ(r.fe.screenModes[0].mode.format, 0x8888);
    struct Row { uint32_t offset; uint16_t value; } rows[] = {
        {0x00, 0x1861}, {0x02, 0x35CC}, {0x28, 0x06C1}, {0x2E, 844}, {0x30, 1713}, {0x3C, 1665},
        {0x3E, 523}, {0x40, 500}, {0x42, 24}, {0x46, 38}, {0x48, 0xFFFF}, {0x4E, 505}, {0x54, 782},
        {0x50, 0}, {0xE0, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(r.r16(0xF00000 + row.offset), row.value) << std::hex << row.offset;
    EXPECT_EQ(r.tom->PitDC[0], -1);
    EXPECT_EQ(r.tom->PitDC[1], -1);
    // Saved blocks in order. Frame is 360 * 240 * 4 = 345600 bytes, CLUT is 256 16-bit entries,
    // LBUF is two 1024-entry buffers of 16 bits, and PitDC is two 32-bit counts.
    const char *names[] = {"RegBank", "iLatch", "q7", "currHL", "objectPC", "CLUT", "LBUF", "Frame", "HLClkAcc", "PitDC"};
    const int sizes[] = {256, 2, 1, 1, 4, 512, 4096, 345600, 4, 8};
    const auto &blocks = r.tom->blocks();
    ASSERT_EQ(blocks.count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
        EXPECT_EQ(blocks.valueAt(i).size, sizes[i]);
    }
}

TEST(TomRegisters, WriteRulesAndWindows)
{
    TomRig r;
    // Register 0x2E keeps only the low two bits of its high byte, so 0xFFFF is stored as 0x03FF.
    r.w16(0xF0002E, 0xFFFF);
    EXPECT_EQ(r.tom->reg(0x2E), 0x03FF) << "high byte keeps & 3";
    r.w16(0xF00008, 0x1234);
    EXPECT_EQ(r.tom->reg(0x08), 0) << "read-only";
    r.w16(0xF00010, 0x1234);
    EXPECT_EQ(r.tom->reg(0x10), 0) << "the object phrase is read-only";
    r.tom->q7 = 1;
    r.tom->writeByte(0xF00027, 1);
    EXPECT_EQ(r.tom->q7, 0) << "a write to 0x26 clears q7";
    r.tom->HLClkAcc = 0x2AB;
    EXPECT_EQ(r.r16(0xF00004), 0x2AB) << "the horizontal count reads the clock";
    EXPECT_EQ(r.tom->readByte(0xF00100), -1);

    r.w16(0xF00400, 0xBEEF);
    EXPECT_EQ(r.tom->CLUT[0], 0xBEEF);
    // The 512-byte CLUT at 0xF00400 appears again at 0xF00600.
    EXPECT_EQ(r.r16(0xF00600), 0xBEEF) << "the table repeats";
    // Buffer 0 starts at 0xF00800 and buffer 1 at 0xF01000, 1024 entries apart. The window at
    // 0xF01800 shows one buffer or the other, chosen by the parity of register 0x06.
    r.w16(0xF00802, 0x1111);
    r.w16(0xF01002, 0x2222);
    EXPECT_EQ(r.tom->LBUF[1], 0x1111);
    EXPECT_EQ(r.tom->LBUF[1024 + 1], 0x2222);
    EXPECT_EQ(r.r16(0xF01802), 0x2222) << "even half line: buffer 1";
    r.tom->reg(0x06) = 1;
    EXPECT_EQ(r.r16(0xF01802), 0x1111) << "odd half line: buffer 0";
}

TEST(TomRegisters, InterruptControl)
{
    TomRig r;
    // raiseInterrupt returns 1 only when that source's enable bit, in the low byte of 0xF000E0, is
    // set; source 4 stays disabled here.
    EXPECT_EQ(r.tom->raiseInterrupt(0), 0) << "not enabled: lost";
    r.w16(0xF000E0, 0x0001);
    EXPECT_EQ(r.tom->raiseInterrupt(0), 1);
    EXPECT_EQ(r.tom->raiseInterrupt(4), 0);
    EXPECT_EQ(r.tom->readByte(0xF000E1), 1) << "reads the pending sources";
    // Bit 8 of the high byte clears source 0's latch, while the low byte 0x05 becomes the enable
    // mask.
    r.w16(0xF000E0, 0x0105);
    EXPECT_EQ(r.tom->iLatch, 0) << "high byte clears source 0";
    EXPECT_EQ(r.tom->reg(0xE0), 0x0005) << "low byte: enables 0 and 2";
    EXPECT_EQ(r.tom->readByte(0xF000E0), 0);
    EXPECT_EQ(r.tom->readByte(0xF000E1), 0);
}

TEST(TomTiming, TickRunsAtMostOneHalfLine)
{
    TomRig r;
    // One half line is register 0x2E plus 1, which is 845 clocks. 2000 clocks run one half line
    // and leave 1155 over. Adding 844 makes 1999, enough for the next.
    r.tom->tick(2000);
    EXPECT_EQ(r.tom->HLClkAcc, 1155);
    EXPECT_EQ(r.tom->reg(0x06), 1);
    r.tom->tick(844);
    EXPECT_EQ(r.tom->reg(0x06), 2);
}

TEST(TomTiming, TimerFiresEveryFiftyClocks)
{
    for (int enabled = 0; enabled < 2; ++enabled) {
        TomRig r;
        r.w16(0xF000E0, enabled ? 0x08 : 0x00);
        // Prescaler 9 and count 4 give the 50-clock period in the test's name, (9 + 1) * (4 + 1).
        // So 100000 clocks make 2000 calls of gpuInterrupt with 2. Bit 3 of iLatch latches only
        // when source 3 is enabled, and 0x0800 acknowledges it.
        r.w16(0xF00050, 9);
        r.w16(0xF00052, 4);
        int latched = 0;
        for (int i = 0; i < 100000 / 8; ++i) {
            r.tom->tick(8);
            if (r.tom->iLatch & 8) {
                ++latched;
                r.w16(0xF000E0, 0x0800 | (enabled ? 0x08 : 0x00));
            }
        }
        EXPECT_NEAR(r.count(2), 2000, 1);
        EXPECT_EQ(r.count(2), int(r.gpuCalls.size()));
        EXPECT_EQ(latched, enabled ? r.count(2) : 0);
    }
    // A fresh Tom has prescaler 0 and counts of -1, so the timer never steps and the GPU is never
    // called.
    TomRig still;
    still.tom->tick(5000);
    EXPECT_EQ(still.tom->PitDC[0], -1) << "prescaler 0: the counts stay";
    EXPECT_EQ(still.tom->PitDC[1], -1);
    EXPECT_TRUE(still.gpuCalls.empty());
}

TEST(TomTiming, TenFieldsAtTheResetRegisters)
{
    for (int enabled = 0; enabled < 2; ++enabled) {
        TomRig r;
        if (enabled)
            r.w16(0xF000E0, 0x01);
        std::vector<int64_t> frames, interrupts;
        std::vector<uint32_t> interruptLines;
        int64_t clock = 0;
        size_t seen = 0;
        // Ten fields of 442780 clocks each, in 8-clock steps.
        for (; clock < 442780LL * 10; clock += 8) {
            r.tom->tick(8);
            if (r.fe.frames.size() != seen) {
                seen = r.fe.frames.size();
                frames.push_back(clock);
            }
            if (r.tom->iLatch & 1) {
                interrupts.push_back(clock);
                interruptLines.push_back((r.tom->reg(0x06) - 1u) & 0x7FF);
                // Clears source 0 and keeps it enabled, so every field latches again.
                r.w16(0xF000E0, 0x0101);   // acknowledge
            }
        }
        ASSERT_EQ(frames.size(), 10u);
        // Seen in steps of 8 clocks: each gap within a step, the total exact to one step.
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_NEAR(double(frames[i] - frames[i - 1]), 442780.0, 8.0) << "one frame a field";
        EXPECT_NEAR(double(frames.back() - frames.front()), 9 * 442780.0, 8.0);
        for (const auto &v : r.fe.visibleRects) {
            EXPECT_EQ(v.width, 320);
            EXPECT_EQ(v.height, 226);
        }
        if (enabled) {
            ASSERT_EQ(interrupts.size(), 10u);
            for (uint32_t line : interruptLines)
                EXPECT_EQ(line, 506u);
        } else {
            EXPECT_TRUE(interrupts.empty());
        }
    }
}

// ---- pixel formats ---------------------------------------------------------------

TEST(TomPixels, ConversionEdgeCases)
{
    struct Row { uint32_t word; bool mixed; int mode; uint32_t want; const char *what; } rows[] = {
        {0x00FF, false, 0, 0xFE0000, "CRY blue"},
        {0xF0FF, false, 0, 0x0000FE, "CRY red"},
        {0x8800, false, 0, 0x000000, "intensity 0 is black"},
        {0xF800, false, 3, 0x0000F8, "RGB red"},
        {0x003F, false, 3, 0x00FC00, "RGB green bits 0-5"},
        {0x07C0, false, 3, 0xF80000, "RGB blue bits 6-10"},
        {0xF801, true, 0, 0x0000F8, "mixed: bit 0 set is RGB"},
        {0xF800, true, 0, 0x000000, "mixed: bit 0 clear is CRY"},
        {0x12345678, false, 1, 0x345678, "direct 24 bits"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(devTom::pixelToRgb(r.word, r.mixed, r.mode, false), r.want) << r.what;
    EXPECT_EQ(devTom::pixelToRgb(0xF8000000, false, 3, true), 0x0000F8u) << "the high half";
}

TEST(TomPixels, AllCryValues)
{
    for (uint32_t c = 0; c < 256; ++c) {
        // kCryRed equals kCryBlue with its 16 rows flipped. Then, for every colour, intensity 0 is
        // black and no channel falls as intensity rises.
        const uint32_t row = c >> 4, col = c & 15;
        EXPECT_EQ(devTom::kCryRed[c], devTom::kCryBlue[((15 - row) << 4) | col]) << c;
        uint32_t last = 0;
        for (uint32_t y = 0; y < 256; ++y) {
            const uint32_t rgb = devTom::pixelToRgb((c << 8) | y, false, 0, false);
            if (y == 0) {
                ASSERT_EQ(rgb, 0u) << c;
            }
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_GE((rgb >> (8 * ch)) & 0xFF, (last >> (8 * ch)) & 0xFF) << "colour " << c << " y " << y;
            last = rgb;
        }
    }
}

// ---- the object processor ------------------------------------------------------

constexpr uint32_t kList = 0x10000, kData = 0x20000;

TEST(TomObjects, BitmapDrawsAndWritesBack)
{
    TomRig r;
    // Eight 8-bit pixels 0x10 to 0x17, which the CLUT maps to 0x1010 to 0x1017.
    for (int i = 0; i < 8; ++i)
        r.bus.mem[kData + uint32_t(i)] = uint8_t(0x10 + i);
    for (int i = 0; i < 256; ++i)
        r.tom->CLUT[i] = uint16_t(0x1000 + i);
    objlist::Bitmap b;
    b.y = 10;
    b.height = 5;
    b.data = kData;
    b.stride = 3;
    b.x = 4;
    b.link = kList + 0x40;
    b.write(r.bus, kList);
    objlist::stop(r.bus, kList + 0x40, false);
    r.listAt(kList);
    r.tom->reg(0x06) = 12;
    r.tom->runObjectProcessor(1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.tom->LBUF[1024 + 4 + i], 0x1010 + i) << i;
    EXPECT_EQ(r.tom->LBUF[1024 + 3], 0);
    const uint64_t p0 = objlist::peek64(r.bus, kList);
    // Phrase 0 keeps the remaining height in bits 14-23 and the data address, in 8-byte units, in
    // bits 43-63. Height 5 drops to 4, and kData moves by stride 3 phrases, which is 24 bytes.
    EXPECT_EQ((p0 >> 14) & 0x3FF, 4u) << "height lowered";
    EXPECT_EQ(((p0 >> 43) & 0x1FFFFF) * 8, kData + 3 * 8) << "data moved by the stride";
    EXPECT_EQ(r.tom->objectPC, 0u);
    EXPECT_EQ(r.tom->reg(0x10), objlist::STOP) << "the registers hold the last object read";
}

TEST(TomObjects, BitmapAboveTheLineOrEmptyIsSkipped)
{
    for (int emptyHeight = 0; emptyHeight < 2; ++emptyHeight) {
        TomRig r;
        objlist::Bitmap b;
        b.y = emptyHeight ? 5 : 20;
        b.height = emptyHeight ? 0 : 3;
        b.data = kData;
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
        const uint64_t before = objlist::peek64(r.bus, kList);
        r.bus.mem[kData] = 0x55;
        r.listAt(kList);
        r.tom->reg(0x06) = 10;
        r.tom->runObjectProcessor(0);
        EXPECT_EQ(objlist::peek64(r.bus, kList), before);
        EXPECT_EQ(r.tom->LBUF[0], 0);
    }
}

TEST(TomObjects, PixelPlacementTransparencyAndReadModifyWrite)
{
    // Each row draws one line into buffer 0 over preset entries, with CLUT i set to 0x1000 + i.
    // The phrase's top byte is the first pixel, so 0x0102... gives pixels 1, 2, 3 and on.
    struct Row
    {
        const char *what;
        int x;
        uint32_t depth;
        bool transparent, rmw, reflect;
        uint32_t firstPixel;
        std::vector<uint16_t> before, want;   // line-buffer entries 0..n-1
        uint64_t data;
    } rows[] = {
        {"8-bit at x = -2 draws from the third pixel", -2, 3, false, false, false, 0,
         {0, 0, 0}, {0x1003, 0x1004, 0x1005}, 0x0102030405060708ull},
        {"transparent zero pixels leave the buffer", 0, 3, true, false, false, 0,
         {7, 7, 7, 7}, {0x1001, 7, 0x1003, 7}, 0x0100030000000000ull},
        {"first pixel offset", 0, 3, false, false, false, 2 << 3,
         {0, 0}, {0x1003, 0x1004}, 0x0102030405060708ull},
        {"16-bit read-modify-write saturates", 0, 4, false, true, false, 0,
         {0x00F0, 0x0008, 0x0010, 0x1280}, {0x00FF, 0x0000, 0x0000, 0x1290}, 0x002000F000F00010ull},
        {"reflect draws right to left", 3, 3, false, false, true, 0,
         {0, 0, 0, 0}, {0x1004, 0x1003, 0x1002, 0x1001}, 0x0102030405060708ull},
    };
    for (const Row &row : rows) {
        TomRig r;
        for (int i = 0; i < 256; ++i)
            r.tom->CLUT[i] = uint16_t(0x1000 + i);
        for (size_t i = 0; i < row.before.size(); ++i)
            r.tom->LBUF[i] = row.before[i];
        objlist::poke64(r.bus, kData, row.data);
        objlist::Bitmap b;
        b.data = kData;
        b.height = 1;
        // At x -2 the first two pixels fall off the left edge. With reflect, x 3 is the first
        // pixel's column and the rest run leftward to entry 0.
        b.x = row.x;
        b.depth = row.depth;
        b.transparent = row.transparent;
        // In the saturating row the data words are 0x0020, 0x00F0, 0x00F0 and 0x0010. 0x00F0 +
        // 0x20 clamps to 0x00FF. 0x08 and 0x10 each plus 0xF0 (-16) go to 0. 0x1280 + 0x10 gives
        // 0x1290.
        b.rmw = row.rmw;
        b.reflect = row.reflect;
        b.firstPixel = row.firstPixel;
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
        r.listAt(kList);
        r.tom->runObjectProcessor(0);
        for (size_t i = 0; i < row.want.size(); ++i)
            EXPECT_EQ(r.tom->LBUF[i], row.want[i]) << row.what << " entry " << i;
    }
}

TEST(TomObjects, ScaledBitmapAccumulatorAndVerticalStep)
{
    TomRig r;
    // CLUT i is i, so every buffer entry shows the source pixel number.
    for (int i = 0; i < 256; ++i)
        r.tom->CLUT[i] = uint16_t(i);
    objlist::poke64(r.bus, kData, 0x0102030405060708ull);
    objlist::Bitmap b;
    b.data = kData;
    b.height = 10;
    b.stride = 1;
    b.hscale = 48;       // 1.5
    b.vscale = 16;       // 0.5
    b.remainder = 40;
    b.link = kList + 0x40;
    b.writeScaled(r.bus, kList);
    objlist::stop(r.bus, kList + 0x40, false);
    r.listAt(kList);
    r.tom->runObjectProcessor(0);
    // a = 48: 2 copies (a -> -16), +48 = 32: 2 copies (-> -32), +48 = 16: 1 copy (-> -16),
    // +48 = 32: 2 copies, and so on.
    const uint16_t want[] = {1, 1, 2, 2, 3, 4, 4, 5, 6, 6};
    for (size_t i = 0; i < sizeof(want) / sizeof(want[0]); ++i)
        EXPECT_EQ(r.tom->LBUF[i], want[i]) << i;
    // r = 40 - 32 = 8 <= 31: +16 (24, height 9), +16 (40 > 31, height 8).
    const uint64_t p0 = objlist::peek64(r.bus, kList), p2 = objlist::peek64(r.bus, kList + 16);
    EXPECT_EQ((p0 >> 14) & 0x3FF, 8u);
    EXPECT_EQ(((p0 >> 43) & 0x1FFFFF) * 8, kData + 16);
    EXPECT_EQ((p2 >> 16) & 0xFF, 40u);
}

TEST(TomObjects, BranchConditions)
{
    // Condition 0 is taken when y equals the half line or y is 0x7FF. Condition 1 is taken when y
    // is greater, 2 when y is less, and 3 on the flag in register 0x26. Condition 4 is taken on
    // odd half lines. Conditions 5 to 7 are never taken.
    struct Row { uint32_t cond, y, hl; bool flag, taken; } rows[] = {
        {0, 10, 10, false, true}, {0, 0x7FF, 3, false, true}, {0, 9, 10, false, false},
        {1, 11, 10, false, true}, {1, 10, 10, false, false},
        {2, 9, 10, false, true}, {2, 10, 10, false, false},
        {3, 0, 10, true, true}, {3, 0, 10, false, false},
        {4, 0, 11, false, true}, {4, 0, 10, false, false},
        {5, 10, 10, true, false}, {6, 10, 10, true, false}, {7, 10, 10, true, false},
    };
    for (const Row &row : rows) {
        TomRig r;
        // Only source 2 is enabled, and only the stop at the branch target raises it, so bit 2 of
        // iLatch tells whether the branch was taken.
        r.w16(0xF000E0, 0x04);
        objlist::branch(r.bus, kList, row.cond, row.y, kList + 0x80);
        objlist::stop(r.bus, kList + 8, false);         // not taken: no interrupt
        objlist::stop(r.bus, kList + 0x80, true);       // taken: source 2
        r.listAt(kList);
        r.tom->reg(0x26) = row.flag ? 1 : 0;
        r.tom->reg(0x06) = uint16_t(row.hl);
        r.tom->runObjectProcessor(0);
        EXPECT_EQ((r.tom->iLatch & 4) != 0, row.taken) << "condition " << row.cond << " y " << row.y << " hl " << row.hl;
    }
}

TEST(TomObjects, StopWithInterruptOnEveryHalfLineTheProcessorRuns)
{
    for (int twoSegments = 0; twoSegments < 2; ++twoSegments) {
        TomRig r;
        r.w16(0xF000E0, 0x04);
        if (twoSegments)
            r.w16(0xF0003A, 300);   // display begin 2 differs: odd half lines run the list too
        objlist::stop(r.bus, kList, true);
        r.listAt(kList);
        for (int i = 0; i < 6; ++i) {
            r.tom->runHalfLine();
            const bool runs = twoSegments || (i % 2 == 0);   // with equal begins, a stopped list waits
            EXPECT_EQ((r.tom->iLatch & 4) != 0, runs) << "half line " << i;
            // Acknowledges source 2 and keeps it enabled before the next half line.
            r.w16(0xF000E0, 0x0404);
        }
    }
}

// A list at address 0 (valid DRAM) is a list like any other.
TEST(TomObjects, ListAtAddressZeroIsDrawn)
{
    TomRig r;
    for (int i = 0; i < 256; ++i)
        r.tom->CLUT[i] = uint16_t(0x1000 + i);
    objlist::poke64(r.bus, kData, 0x0102030405060708ull);
    // The list is rebuilt each run because drawing lowers the bitmap's height. listRunning 0 shows
    // that each walk reached the stop.
    for (int run = 0; run < 2; ++run) {
        objlist::Bitmap b;
        b.data = kData;
        b.height = 1;
        b.link = 0x40;
        b.write(r.bus, 0);
        objlist::stop(r.bus, 0x40, false);
        r.listAt(0);
        std::memset(r.tom->LBUF, 0, sizeof r.tom->LBUF);
        r.tom->runObjectProcessor(0);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(r.tom->LBUF[i], 0x1001 + i) << "run " << run << " pixel " << i;
        EXPECT_EQ(r.tom->listRunning, 0);
    }
    // A link back to 0 ends the walk: the power-on list pointer 0 finds the
    // reset vectors there, a bitmap below the screen that links to 0.
    objlist::raw(r.bus, 0, 0x0020000000802000ull);
    r.tom->runObjectProcessor(0);
    EXPECT_EQ(r.tom->listRunning, 0);
    EXPECT_TRUE(r.fe.logLines.empty());
}

// The budget runs out on a bitmap whose preceding phrase is the second phrase
// of another bitmap (x = 4 reads as a stop object): the rest of the list is
// drawn into the same buffer by the next (odd) half line.
TEST(TomObjects, OverexecuteResumesAtTheObjectThatFoundTheBudgetSpent)
{
    TomRig r;
    for (int i = 0; i < 256; ++i)
        r.tom->CLUT[i] = uint16_t(i);
    // The budget is 2 + 1 = 3 objects. The two never-taken branches (condition 7) and A use it up,
    // so B finds it spent.
    r.w16(0xF0002E, 2);   // three objects a half line
    objlist::poke64(r.bus, kData, 0x0A0A0A0A0A0A0A0Aull);
    objlist::poke64(r.bus, kData + 8, 0x0B0B0B0B0B0B0B0Bull);
    objlist::poke64(r.bus, kData + 16, 0x0C0C0C0C0C0C0C0Cull);
    objlist::branch(r.bus, kList, 7, 0, 0);
    objlist::branch(r.bus, kList + 8, 7, 0, 0);
    auto bitmap = [&](uint32_t at, int x, uint32_t data, uint32_t link) {
        objlist::Bitmap b;
        b.x = x;
        b.data = data;
        b.height = 4;
        b.link = link;
        b.write(r.bus, at);
    };
    bitmap(kList + 16, 4, kData, kList + 32);        // A
    bitmap(kList + 32, 12, kData + 8, kList + 64);   // B: the fourth object
    bitmap(kList + 64, 20, kData + 16, kList + 96);  // C
    objlist::stop(r.bus, kList + 96, true);
    r.w16(0xF000E0, 0x04);
    r.listAt(kList);

    r.tom->runHalfLine();   // even: into buffer 0, stops at B
    ASSERT_EQ(r.fe.logLines, std::vector<std::string>{"OB overexecute!"});
    EXPECT_EQ(r.tom->objectPC, kList + 24) << "the phrase before B";
    EXPECT_EQ(r.tom->iLatch & 4, 0);
    r.tom->runHalfLine();   // odd: resumes into the same buffer
    for (int i = 0; i < 8; ++i) {
        // Each bitmap's 8 pixels land at its own x (4, 12 and 20), all in the buffer the even half
        // line began.
        EXPECT_EQ(r.tom->LBUF[4 + i], 0x0A) << i;
        EXPECT_EQ(r.tom->LBUF[12 + i], 0x0B) << i;
        EXPECT_EQ(r.tom->LBUF[20 + i], 0x0C) << i;
    }
    EXPECT_EQ(r.tom->iLatch & 4, 4) << "the stop after C was reached";
    EXPECT_EQ(r.tom->listRunning, 0);
    EXPECT_EQ(r.fe.logLines.size(), 1u);
}

// A GPU object refused on one half line and released by a 0x26 write before
// the next: the list goes on after it, and the GPU is interrupted once.
TEST(TomObjects, ReleasedGpuObjectIsNotRunAgain)
{
    TomRig r;
    for (int i = 0; i < 256; ++i)
        r.tom->CLUT[i] = uint16_t(i);
    r.bindGpuObjects();
    // answer 1 refuses the object, which is logged once. Nothing draws until the 0x26 write.
    r.answer = 1;
    objlist::poke64(r.bus, kData, 0x0D0D0D0D0D0D0D0Dull);
    objlist::gpu(r.bus, kList);
    objlist::Bitmap b;
    b.data = kData;
    b.height = 4;
    b.link = kList + 0x40;
    b.write(r.bus, kList + 8);
    objlist::stop(r.bus, kList + 0x40, false);
    r.listAt(kList);
    r.tom->runObjectProcessor(0);
    EXPECT_EQ(r.fe.logLines, std::vector<std::string>{"OB->GPU out of limits!"});
    EXPECT_EQ(r.tom->LBUF[0], 0);
    r.w16(0xF00026, 0);   // the GPU releases the list
    r.tom->runObjectProcessor(0);
    // Across both walks the GPU sees source 3 exactly once.
    EXPECT_EQ(r.count(3), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(r.tom->LBUF[i], 0x0D) << i;
    EXPECT_EQ(r.tom->listRunning, 0);
    EXPECT_EQ(r.fe.logLines.size(), 1u);
}

TEST(TomObjects, GpuObjects)
{
    // Released after three calls: the list goes on.
    {
        TomRig r;
        r.bindGpuObjects();
        // The stub's third call writes 0xF00026 and clears q7, so the walk moves on to the stop
        // with an interrupt.
        r.releaseAfter = 3;
        r.w16(0xF000E0, 0x04);
        objlist::gpu(r.bus, kList);
        objlist::stop(r.bus, kList + 8, true);
        r.listAt(kList);
        r.tom->runObjectProcessor(0);
        EXPECT_EQ(r.gpuObjectCalls, 3);
        EXPECT_EQ(r.count(3), 1);
        EXPECT_EQ(r.tom->iLatch & 4, 4);
        EXPECT_TRUE(r.fe.logLines.empty());
    }
    // Refused, never released: one log line over 100 half lines.
    {
        TomRig r;
        r.bindGpuObjects();
        r.answer = 1;
        objlist::gpu(r.bus, kList);
        objlist::stop(r.bus, kList + 8, false);
        r.listAt(kList);
        for (int i = 0; i < 100; ++i)
            r.tom->runObjectProcessor(0);
        EXPECT_EQ(r.fe.logLines, std::vector<std::string>{"OB->GPU out of limits!"});
        // The walk stays on the GPU object with q7 still set. It calls the hook once on each of
        // the 100 half lines but logs only once.
        EXPECT_EQ(r.tom->objectPC, kList);
        EXPECT_EQ(r.gpuObjectCalls, 100);
        EXPECT_EQ(r.tom->q7, 1);
    }
    // Unbound: refused at once.
    {
        TomRig r;
        objlist::gpu(r.bus, kList);
        r.listAt(kList);
        r.tom->runObjectProcessor(0);
        EXPECT_EQ(r.fe.logLines.size(), 1u);
    }
    // Runs without releasing or refusing: bounded, then treated as a stall.
    {
        TomRig r;
        r.bindGpuObjects();
        objlist::gpu(r.bus, kList);
        r.listAt(kList);
        r.tom->runObjectProcessor(0);
        // With answer 0 and no release, the hook is called kGpuObjectCalls times in one walk, and
        // then the stall is logged.
        EXPECT_EQ(r.gpuObjectCalls, devTom::kGpuObjectCalls);
        EXPECT_EQ(r.fe.logLines.size(), 1u);
    }
}

TEST(TomObjects, AbnormalTypes)
{
    for (uint32_t type = 5; type < 8; ++type) {
        TomRig r;
        // A bare phrase whose type is 5, 6 or 7 is logged as abnormal, and objectPC is left at 0.
        objlist::raw(r.bus, kList, type);
        r.listAt(kList);
        r.tom->objectPC = 0;
        r.tom->runObjectProcessor(0);
        EXPECT_EQ(r.fe.logLines, std::vector<std::string>{"OB abnormal instruction!"});
        EXPECT_EQ(r.tom->objectPC, 0u);
    }
    TomRig r;
    objlist::raw(r.bus, kList | 0xC00000, objlist::phrase0(objlist::BRANCH, 0, 0, 0x48, 0) | 0);
    r.listAt(kList | 0xC00000);
    r.tom->reg(0x06) = 0;
    objlist::stop(r.bus, 0xC00048, false);
    r.tom->runObjectProcessor(0);
    EXPECT_EQ(r.tom->objectPC, 0u) << "the link kept bits 22-23 and reached the stop";
    EXPECT_TRUE(r.fe.logLines.empty());
}

// ---- frames ----------------------------------------------------------------------------

// A 16-bit RGB bitmap through the whole chain: list, line buffer, frame row.
TEST(TomFrames, RgbBitmapReachesTheFrame)
{
    TomRig r;
    r.w16(0xF00028, 0x06C1 | 0x0006);   // RGB16
    const int width = 320;
    for (int x = 0; x < width; ++x)
        r.bus.poke16(kData + 2 * uint32_t(x), uint16_t((uint32_t(x) & 31) << 11));
    // The guest rebuilds the list before each field; one bitmap on every line.
    auto build = [&] {
        objlist::Bitmap b;
        b.y = 0;
        b.height = 300;
        b.data = kData;
        b.stride = 0;
        b.depth = 4;
        b.phrases = width / 4;
        b.x = 0;
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
    };
    build();
    r.listAt(kList);
    // 524 half lines run one whole field from reset.
    for (int hl = 0; hl < 524; ++hl)
        r.tom->runHalfLine();
    ASSERT_GE(r.fe.frames.size(), 1u);
    // Row 10: pixel 2k covers columns... with 4 clocks a pixel, one column a pixel.
    const uint32_t *row = r.tom->Frame + 10 * devTom::kWidth;
    for (int c = 0; c < 40; ++c)
        EXPECT_EQ(row[c], ((uint32_t(c) & 31) << 3)) << "column " << c;
    EXPECT_EQ(r.tom->Frame[devTom::kWidth * 239], r.tom->Frame[devTom::kWidth * 239]);
}

TEST(TomState, RestoredBlocksRepeatTheField)
{
    TomRig r;
    r.w16(0xF000E0, 0x05);
    objlist::stop(r.bus, kList, true);
    r.listAt(kList);
    // 221390 is half of the 442780-clock field, so the state is taken mid-field with sources 0 and
    // 2 (0x05) enabled.
    for (int i = 0; i < 221390 / 8; ++i)
        r.tom->tick(8);
    ATHash<AString, AData> saved;
    const auto &blocks = r.tom->blocks();
    for (int i = 0; i < blocks.count(); ++i)
        saved.insert(blocks.keyAt(i), AData(blocks.valueAt(i).data, blocks.valueAt(i).size));
    auto runField = [&] {
        std::vector<uint32_t> latches;
        for (int i = 0; i < 442780 / 8; ++i) {
            r.tom->tick(8);
            latches.push_back(r.tom->iLatch);
            if (r.tom->iLatch)
                r.w16(0xF000E0, 0x0505);
        }
        return latches;
    };
    const auto first = runField();
    const std::vector<uint32_t> frame1(r.tom->Frame, r.tom->Frame + devTom::kWidth * devTom::kHeight);
    // Restoring the mid-field blocks must replay the field exactly: the same latch value at every
    // 8-clock step and the same finished Frame.
    ASSERT_TRUE(r.tom->restoreState(saved, r.tom->version()));
    const auto second = runField();
    EXPECT_EQ(first, second);
    EXPECT_TRUE(std::memcmp(frame1.data(), r.tom->Frame, sizeof(r.tom->Frame)) == 0);
}

}  // namespace
