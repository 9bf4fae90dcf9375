// Whole blits as a guest programs them, each compared over its whole
// destination buffer with an oracle written per pixel from the mode's
// meaning; plus the register page, status, stops and state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "blitter_rig.h"

namespace {

// ---- register page --------------------------------------------------------------

TEST(BlitterRegisters, ResetBlocksAndReadback)
{
    // BlitRig puts the blitter on the test bus, so set() reaches the registers through big-endian
    // bus writes; freshly built, the status reads 0x805.
    BlitRig r;
    EXPECT_EQ(r.b->status, 0x805u);
    // blocks() lists the state blocks in this order. The last, regs, is the 256-byte register file
    // of 64 words that regs[i] indexes.
    const char *names[] = {"status", "bigPix", "srcd2", "carryq", "outer_loop", "inner_loop", "srcshift", "regs"};
    const auto &blocks = r.b->blocks();
    ASSERT_EQ(blocks.count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
    const auto &props = blocks.valueAt(0).properties;
    EXPECT_EQ(props.valueAt(props.indexOf("type")).toString(),
              AString("32:C 16@h,ox 4@h,oI 1@f,ix 8@h,iI 1@f,S 1@f,I 1@f"));
    EXPECT_EQ(blocks.valueAt(7).size, 256);

    // reset must leave outer_loop and inner_loop as they were set here.
    r.b->outer_loop = 7;
    r.b->inner_loop = -2;
    r.b->reset();
    EXPECT_EQ(r.b->outer_loop, 7) << "reset keeps the loop counters";
    EXPECT_EQ(r.b->inner_loop, -2);

    r.set(B::A1_PIXEL, 0x11223344);
    r.set(B::A1_FPIXEL, 0x55667788);
    r.set(B::A2_PIXEL, 0x99AABBCC);
    // Byte reads are big-endian: offset 0x04 gives 0x11, the top byte of the A1 pointer
    // 0x11223344, and 0x38-0x3B give the status 0x805 as 0x00 to 0x05. The last five offsets must
    // return -1.
    struct Row { uint8_t offset; int32_t want; } rows[] = {
        {0x04, 0x11}, {0x05, 0x22}, {0x06, 0x33}, {0x07, 0x44},    // A1 pointer
        {0x18, 0x55}, {0x1B, 0x88},                                  // A1 fraction
        {0x2C, 0x99}, {0x2F, 0xCC},                                  // A2 pointer
        {0x38, 0x00}, {0x3B, 0x05},                                  // status
        {0x00, -1}, {0x0C, -1}, {0x30, -1}, {0x3C, -1}, {0x40, -1},
    };
    for (const auto &row : rows)
        EXPECT_EQ(r.b->readRegister(row.offset), row.want) << std::hex << int(row.offset);
}

TEST(BlitterRegisters, IntensityAndZWriteThrough)
{
    BlitRig r;
    // A B_I3 write splits the value: bits 0-15 go to lane 0 of the source data and bits 16-23 to
    // the low byte of pattern lane 0. B_I3 + 8 addresses lane 2. For Z, B_Z3 + 4 writes lane 1,
    // low half to SRCZ2 and high half to SRCZ1.
    r.set(B::B_I3, 0x00123456);
    EXPECT_EQ(uint16_t(r.b->reg64(B::B_SRCD)), 0x3456);
    EXPECT_EQ(uint8_t(r.b->reg64(B::B_PATD)), 0x12);
    r.set(B::B_I3 + 8, 0x00AB0102);   // lane 2
    EXPECT_EQ(uint16_t(r.b->reg64(B::B_SRCD) >> 32), 0x0102);
    EXPECT_EQ(uint8_t(r.b->reg64(B::B_PATD) >> 32), 0xAB);
    r.set(B::B_Z3 + 4, 0x1234ABCD);   // lane 1
    EXPECT_EQ(uint16_t(r.b->reg64(B::B_SRCZ2) >> 16), 0xABCD);
    EXPECT_EQ(uint16_t(r.b->reg64(B::B_SRCZ1) >> 16), 0x1234);
}

TEST(BlitterRegisters, NogoStoresWithoutStarting)
{
    BlitRig r;
    // 8-bit pixels (ps 3) in a 64-wide window, stepped one pixel at a time (xa 1); the count is
    // one line of four.
    r.set(B::A1_FLAGS, Flags{0, 3, 0, 64, 1}.word());
    r.set(B::A1_BASE, 0x10000);
    r.set(B::B_COUNT, (1u << 16) | 4);
    r.set64(B::B_PATD, 0x7777777777777777ull);
    // C_NOGO stores the command without starting it: no completion, memory untouched, status still
    // 0x805. The same command without it then fills 0x10000-0x10003 and stops short of 0x10004.
    r.set(B::B_CMD, B::C_PATDSEL | B::C_NOGO);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.bus.mem[0x10000], 0);
    EXPECT_EQ(r.b->status, 0x805u);
    r.set(B::B_CMD, B::C_PATDSEL);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.bus.mem[0x10003], 0x77);
    EXPECT_EQ(r.bus.mem[0x10004], 0);
}

TEST(BlitterRegisters, PhraseSixteenBitFromXTwoCountThree)
{
    BlitRig r;
    // Three 16-bit pixels from x 2 fill bytes 4-7 of the first phrase and bytes 0-1 of the next;
    // every other byte must keep 0xEE.
    r.fill(0x20000, 16, 0xEE);
    r.set(B::A1_BASE, 0x20000);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, 320, 0}.word());
    r.set(B::A1_PIXEL, xy(2, 0));
    r.set(B::B_COUNT, (1u << 16) | 3);
    r.set64(B::B_PATD, 0x4444333322221111ull);
    r.b->writeRegister(0x38, 0);   // command bytes as a guest, without the machine's run
    r.b->writeRegister(0x39, 0x01);   // pat
    r.b->writeRegister(0x3A, 0);
    r.b->writeRegister(0x3B, 0x00);
    // writeRegister does not run the machine, so run() does the whole blit here and returns its
    // inner steps: one per phrase touched.
    EXPECT_EQ(r.b->run(), 2) << "two inner steps";
    // The pixel at phrase position p takes pattern lane 3 - p: pixel 2 gets 0x2222, pixel 3 gets
    // 0x1111, and pixel 4, first of the next phrase, gets 0x4444.
    const uint8_t want[16] = {0xEE, 0xEE, 0xEE, 0xEE, 0x22, 0x22, 0x11, 0x11,
                              0x44, 0x44, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::vector<uint8_t>(r.bus.mem.begin() + 0x20000, r.bus.mem.begin() + 0x20010),
              std::vector<uint8_t>(want, want + 16));
    // The status's top half, 0xFFFD, holds the same count as inner_loop.
    EXPECT_EQ(r.b->status, 0xFFFD0805u) << "idle, inner and outer done, count -3";
    EXPECT_EQ(r.b->inner_loop, -3);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.b->run(), 0) << "nothing pending";
}

TEST(BlitterRegisters, CountersZeroMeans65536)
{
    // A zero count field stands for 65536, in the inner or the outer count. Pixel mode makes run()
    // return one step per pixel.
    struct Row { uint32_t counters; int32_t steps; } rows[] = {
        {(1u << 16) | 0, 65536},   // one line of 65536 pixels
        {(0u << 16) | 1, 65536},   // 65536 lines of one pixel
    };
    for (const auto &row : rows) {
        BlitRig r;
        // Every pixel clipped away: a 0 x 0 window.
        r.set(B::A1_FLAGS, Flags{0, 3, 0, 64, 1}.word());
        // A zero window clips every pixel, so the blit writes nothing yet still steps through all
        // 65536.
        r.set(B::A1_WINDOW, 0);
        r.set(B::B_COUNT, row.counters);
        r.b->writeRegister(0x39, 0x01);   // pat
        r.b->writeRegister(0x3B, B::C_CLIP | B::C_DSTEN);
        EXPECT_EQ(r.b->run(), row.steps);
        EXPECT_EQ(r.done, 1);
    }
}

TEST(BlitterRegisters, OwnWritesIntoThePageChangeNothing)
{
    BlitRig r;
    // The destination is the register page itself. 64 pixels of 16 bits cover its first 128 bytes
    // with 0xFF, yet every register read afterwards must still hold what was written through
    // set().
    r.set(B::A1_BASE, 0xF02200);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, 320, 0}.word());
    r.set(B::A1_PIXEL, 0);
    r.set(B::B_COUNT, (1u << 16) | 64);
    r.set64(B::B_PATD, 0xFFFFFFFFFFFFFFFFull);
    r.set(B::B_CMD, B::C_PATDSEL);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.b->reg(B::A1_BASE), 0xF02200u);
    EXPECT_EQ(r.b->reg(B::A1_FLAGS), (Flags{0, 4, 0, 320, 0}.word()));
    EXPECT_EQ(r.b->reg(B::B_COUNT), (1u << 16) | 64);
    EXPECT_EQ(r.b->reg(B::B_CMD), uint32_t(B::C_PATDSEL));
    EXPECT_EQ(r.b->status & 0xFFFF, 0x805u);
    EXPECT_EQ(r.b->reg(0x9C), 0u);
}

// ---- blit modes ------------------------------------------------------------------

// A byte map of a buffer the oracle fills in.
struct Buffer
{
    // want mirrors size bytes from base and starts filled like the real buffer; the oracle writes
    // only the bytes it expects to change.
    uint32_t base, size;
    std::vector<uint8_t> want;
    Buffer(uint32_t b, uint32_t s, uint8_t fillByte) : base(b), size(s), want(s, fillByte) {}
    void put16(uint32_t addr, uint16_t v)
    {
        // Pixels are stored high byte first.
        want[addr - base] = uint8_t(v >> 8);
        want[addr - base + 1] = uint8_t(v);
    }
    void put8(uint32_t addr, uint8_t v) { want[addr - base] = v; }
    ::testing::AssertionResult matches(const jaguarTestBus &bus) const
    {
        // Reports the first differing byte with its offset.
        for (uint32_t i = 0; i < size; ++i)
            if (bus.mem[base + i] != want[i])
                return ::testing::AssertionFailure() << "byte +" << i << " is " << int(bus.mem[base + i])
                                                     << ", want " << int(want[i]);
        return ::testing::AssertionSuccess();
    }
};

// Final X of a phrase-mode line of count pixels from x, n pixels a phrase.
int phraseLineEnd(int x, int count, int n) { return ((x + count - 1) & ~(n - 1)) + n; }

TEST(BlitterModes, PhraseFillSixteenBitUnalignedX)
{
    BlitRig r;
    const uint32_t base = 0x100000, W = 320, H = 240;
    // x0 3 is not phrase aligned, so each line starts and ends inside a phrase.
    const int x0 = 3, y0 = 5, count = 310, lines = 230;
    r.fill(base, W * H * 2 + 64, 0xEE);
    Buffer buf(base, W * H * 2 + 64, 0xEE);
    const uint16_t lanes[4] = {0x4444, 0x3333, 0x2222, 0x1111};   // by position in the phrase
    for (int y = y0; y < y0 + lines; ++y)
        for (int x = x0; x < x0 + count; ++x)
            buf.put16(base + (uint32_t(y) * W + uint32_t(x)) * 2, lanes[x & 3]);

    r.set(B::A1_BASE, base);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, W, 0}.word());
    r.set(B::A1_WINDOW, (H << 16) | W);
    r.set(B::A1_PIXEL, xy(x0, y0));
    // The step brings X back from the phrase-aligned end to x0. With x0 3 and 310 pixels the last
    // phrase starts at 312 and the pointer ends at 316, so the step is 3 - 316 = -313.
    r.set(B::A1_STEP, xy(x0 - phraseLineEnd(x0, count, 4), 1));
    r.set(B::B_COUNT, (uint32_t(lines) << 16) | uint32_t(count));
    r.set64(B::B_PATD, 0x4444333322221111ull);
    // C_UPDA1 adds A1_STEP after each line, moving down one row.
    r.set(B::B_CMD, B::C_PATDSEL | B::C_UPDA1);
    EXPECT_TRUE(buf.matches(r.bus));
    EXPECT_EQ(r.done, 1);
}

TEST(BlitterModes, PhraseCopyEightBitWithAlignmentAndPitch)
{
    struct Row { int sx, dx; uint32_t pitch; } rows[] = {{13, 6, 0}, {7, 2, 1}, {5, 21, 3}, {2, 2, 2}, {0, 7, 0}};
    // factor[pitch] is the spacing, in phrases, between consecutive phrases of a buffer; pitch
    // code 3 puts them three phrases apart.
    const uint32_t factor[4] = {1, 2, 4, 3};
    for (const Row &row : rows) {
        BlitRig r;
        const uint32_t W = 256, src = 0x200000, dst = 0x400000;
        const int count = 150, lines = 6, sy0 = 10, dy0 = 3;
        std::mt19937 rng(uint32_t(row.sx * 100 + row.dx));
        const uint32_t span = (W * 20 / 8) * factor[row.pitch] * 8 + 64;
        for (uint32_t i = 0; i < span; ++i)
            r.bus.mem[src + i] = uint8_t(rng());
        r.fill(dst, span, 0xEE);
        auto addr = [&](uint32_t base, int x, int y) {
            const uint32_t lin = uint32_t(y) * W + uint32_t(x);
            // Pixel lin lies in phrase lin / 8 at byte lin % 8, with the phrase index scaled by
            // the pitch factor. With pitch 1, pixel 9 is at base + 16 + 1.
            return base + (lin >> 3) * factor[row.pitch] * 8 + (lin & 7);
        };
        Buffer buf(dst, span, 0xEE);
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < count; ++x)
                buf.put8(addr(dst, row.dx + x, dy0 + y), r.bus.mem[addr(src, row.sx + x, sy0 + y)]);

        // A guest's line steps: the pointers end aligned after each line.
        const bool senx = (row.dx & 7) < (row.sx & 7);
        // Counts the destination phrases one line touches and leaves x at the boundary after the
        // last. For dx 2 and 150 pixels: 6 pixels reach 8, then 18 full phrases, 19 steps ending
        // at x 152.
        int steps = 0, x = row.dx, rem = count;
        while (rem > 0) {
            rem -= 8 - (x & 7);
            x = (x & ~7) + 8;
            ++steps;
        }
        // When the destination's offset in its phrase is below the source's, C_SRCENX reads one
        // more source phrase per line, so the source ends a phrase further on. For sx 7 and dx 2
        // that is 8 * 20 = 160.
        const int srcEnd = (row.sx & ~7) + 8 * (steps + (senx ? 1 : 0));
        r.set(B::A1_BASE, dst);
        r.set(B::A1_FLAGS, Flags{row.pitch, 3, 0, W, 0}.word());
        r.set(B::A1_PIXEL, xy(row.dx, dy0));
        r.set(B::A1_STEP, xy(row.dx - x, 1));
        r.set(B::A2_BASE, src);
        r.set(B::A2_FLAGS, Flags{row.pitch, 3, 0, W, 0}.word());
        r.set(B::A2_PIXEL, xy(row.sx, sy0));
        r.set(B::A2_STEP, xy(row.sx - srcEnd, 1));
        r.set(B::B_COUNT, (uint32_t(lines) << 16) | uint32_t(count));
        // Logic function 0xC writes the source unchanged.
        r.set(B::B_CMD, B::C_SRCEN | (senx ? uint32_t(B::C_SRCENX) : 0u) | B::C_UPDA1 | B::C_UPDA2 | (0xCu << 21));
        EXPECT_TRUE(buf.matches(r.bus)) << "sx " << row.sx << " dx " << row.dx << " pitch " << row.pitch;
    }
}

TEST(BlitterModes, PixelCopyWithClipFromNegativeCoordinates)
{
    BlitRig r;
    const uint32_t W = 64, H = 40, SW = 128, src = 0x300000, dst = 0x500000;
    // The line starts at (-5, -2), outside the 64 x 40 window. 46 lines of 80 pixels overrun it on
    // the far sides too, so clipping must drop pixels on all four edges.
    const int dx = -5, dy = -2, count = 80, lines = 46;
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < SW * 64 * 2; ++i)
        r.bus.mem[src + i] = uint8_t(rng());
    const uint32_t span = W * (H + 8) * 2;
    r.fill(dst, span, 0xEE);
    Buffer buf(dst, span, 0xEE);
    for (int y = 0; y < int(H); ++y)
        for (int x = 0; x < int(W); ++x) {
            // Both pointers move in step and the source starts at (0, 0), so destination (x, y)
            // takes source (x - dx, y - dy).
            const uint32_t s = src + (uint32_t(y - dy) * SW + uint32_t(x - dx)) * 2;
            buf.put16(dst + (uint32_t(y) * W + uint32_t(x)) * 2, uint16_t((r.bus.mem[s] << 8) | r.bus.mem[s + 1]));
        }
    r.set(B::A1_BASE, dst);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, W, 1}.word());
    r.set(B::A1_WINDOW, (H << 16) | W);
    r.set(B::A1_PIXEL, xy(dx, dy));
    r.set(B::A1_STEP, xy(-count, 1));
    r.set(B::A2_BASE, src);
    r.set(B::A2_FLAGS, Flags{0, 4, 0, SW, 1}.word());
    r.set(B::A2_PIXEL, xy(0, 0));
    r.set(B::A2_STEP, xy(-count, 1));
    r.set(B::B_COUNT, (uint32_t(lines) << 16) | uint32_t(count));
    r.set(B::B_CMD, B::C_SRCEN | B::C_CLIP | B::C_UPDA1 | B::C_UPDA2 | (0xCu << 21));
    EXPECT_TRUE(buf.matches(r.bus));
    EXPECT_EQ(r.b->reg(B::A1_PIXEL), xy(dx + count, dy + lines - 1))
        << "pointers advance over clipped pixels; no line step after the last line";
}

TEST(BlitterModes, OnePhraseUnderEachLogicFunction)
{
    // The bytes go in high byte first, so the 64-bit values read back as written.
    const uint64_t S = 0xF0F0CCCCAAAA0FF0ull, D = 0xFF00F0F0CCCC3C3Cull;
    for (uint32_t lfu = 0; lfu < 16; ++lfu) {
        BlitRig r;
        for (int i = 0; i < 8; ++i) {
            r.bus.mem[0x10000 + uint32_t(i)] = uint8_t(S >> (56 - 8 * i));
            r.bus.mem[0x20000 + uint32_t(i)] = uint8_t(D >> (56 - 8 * i));
        }
        r.set(B::A1_BASE, 0x20000);
        r.set(B::A1_FLAGS, Flags{0, 4, 0, 64, 0}.word());
        r.set(B::A2_BASE, 0x10000);
        r.set(B::A2_FLAGS, Flags{0, 4, 0, 64, 0}.word());
        r.set(B::B_COUNT, (1u << 16) | 4);
        r.set(B::B_CMD, B::C_SRCEN | B::C_DSTEN | (lfu << 21));
        uint64_t want = 0;
        for (int bit = 0; bit < 64; ++bit) {
            const int s = int((S >> bit) & 1), d = int((D >> bit) & 1);
            // Same rule as the logic function itself: bit 2*s + d of the code.
            want |= uint64_t((lfu >> (2 * s + d)) & 1) << bit;
        }
        EXPECT_EQ(r.bus.peek32(0x20000), uint32_t(want >> 32)) << "lfu " << lfu;
        EXPECT_EQ(r.bus.peek32(0x20004), uint32_t(want)) << "lfu " << lfu;
    }
}

TEST(BlitterModes, TransparentCopyWithDataCompare)
{
    for (uint32_t ps : {3u, 4u}) {
        for (int bwr = 0; bwr < 2; ++bwr) {
            BlitRig r;
            const int count = 32;
            const uint32_t bytes = ps == 3 ? 1 : 2;
            const uint16_t clear = ps == 3 ? 0x5A : 0x5A5A;
            const uint64_t dstReg = 0x00000000ABCDABCDull;
            std::mt19937 rng(ps * 10 + uint32_t(bwr));
            std::vector<uint16_t> srcPix(count);
            for (int i = 0; i < count; ++i) {
                // Every third pixel equals the pattern value and counts as transparent. A random
                // value that happens to equal it is flipped in bit 0, so no other pixel matches.
                srcPix[i] = (i % 3 == 1) ? clear : uint16_t(rng() & (ps == 3 ? 0xFF : 0xFFFF));
                if (srcPix[i] == clear && i % 3 != 1)
                    srcPix[i] ^= 1;
                if (bytes == 1)
                    r.bus.mem[0x10000 + uint32_t(i)] = uint8_t(srcPix[i]);
                else
                    r.bus.poke16(0x10000 + 2 * uint32_t(i), srcPix[i]);
            }
            r.fill(0x20000, 128, 0xEE);
            Buffer buf(0x20000, 128, 0xEE);
            for (int i = 0; i < count; ++i) {
                const bool transparent = srcPix[i] == clear;
                // Without C_BKGWREN a transparent pixel is left alone. With it, the pixel takes
                // the low lane (or low byte) of B_DSTD in place of the source.
                if (transparent && !bwr)
                    continue;
                const uint16_t v = transparent ? uint16_t(dstReg) : srcPix[i];
                if (bytes == 1)
                    buf.put8(0x20000 + uint32_t(i), uint8_t(v));
                else
                    buf.put16(0x20000 + 2 * uint32_t(i), v);
            }
            r.set(B::A1_BASE, 0x20000);
            r.set(B::A1_FLAGS, Flags{0, ps, 0, 64, 1}.word());
            r.set(B::A2_BASE, 0x10000);
            r.set(B::A2_FLAGS, Flags{0, ps, 0, 64, 1}.word());
            r.set(B::B_COUNT, (1u << 16) | uint32_t(count));
            r.set64(B::B_PATD, gfxBlitter::lanes(clear));
            r.set64(B::B_DSTD, dstReg);
            // C_DCOMPEN compares the source data with the pattern to find the transparent pixels.
            r.set(B::B_CMD, B::C_SRCEN | B::C_DCOMPEN | (bwr ? uint32_t(B::C_BKGWREN) : 0u) | (0xCu << 21));
            EXPECT_TRUE(buf.matches(r.bus)) << "ps " << ps << " bwr " << bwr;
        }
    }
}

// Source Z of pixel i in 16.16 and the compare the chip makes.
bool zInhibits(uint32_t zmode, uint16_t s, uint16_t d)
{
    // Mode bit 0 inhibits where the source Z is below the old one, bit 1 where they are equal, and
    // bit 2 where it is above. Mode 0 never inhibits and mode 7 always does.
    return ((zmode & 1) && s < d) || ((zmode & 2) && s == d) || ((zmode & 4) && s > d);
}

TEST(BlitterModes, ZBufferedFillInPhraseAndPixelMode)
{
    const int count = 16;
    // In 16.16, Z starts at 1000.5 and climbs by 3.25 per pixel, so pixel 2 has integer Z 1007.
    const uint32_t z0 = (1000u << 16) | 0x8000, dz = (3u << 16) | 0x4000;
    for (int phrase = 0; phrase < 2; ++phrase) {
        for (uint32_t zmode = 0; zmode < 8; ++zmode) {
            BlitRig r;
            const uint32_t base = 0x40000;
            // Pitch 2 with Z offset 1: data and Z phrases interleave.
            auto dataAddr = [&](int i) { return base + uint32_t(i / 4) * 16 + uint32_t(i % 4) * 2; };
            // Each Z phrase follows its data phrase 8 bytes later.
            auto zAddr = [&](int i) { return dataAddr(i) + 8; };
            r.fill(base, 256, 0xEE);
            std::mt19937 rng(zmode + 8 * uint32_t(phrase));
            Buffer buf(base, 256, 0xEE);
            for (int i = 0; i < count; ++i) {
                const uint16_t sz = uint16_t((z0 + uint32_t(i) * dz) >> 16);
                // The old Z is one below, equal to or one above the new Z, so every mode meets all
                // three comparisons.
                const uint16_t old = uint16_t(sz + int(rng() % 3) - 1);
                r.bus.poke16(zAddr(i), old);
                buf.put16(zAddr(i), old);
                // A pixel that passes gets the colour and its new integer Z; an inhibited one
                // keeps both old values.
                if (!zInhibits(zmode, sz, old)) {
                    buf.put16(dataAddr(i), 0x7A7A);
                    buf.put16(zAddr(i), sz);
                }
            }
            r.set(B::A1_BASE, base);
            r.set(B::A1_FLAGS, Flags{1, 4, 1, 64, phrase ? 0u : 1u}.word());
            r.set(B::B_COUNT, (1u << 16) | uint32_t(count));
            r.set64(B::B_PATD, gfxBlitter::lanes(0x7A7A));
            if (phrase) {
                for (int k = 0; k < 4; ++k)   // lane 3 - k holds pixel k of a phrase
                    r.set(B::B_Z3 + 4 * uint32_t(3 - k), z0 + uint32_t(k) * dz);
                // Each phrase step covers four pixels, so the increment is four pixel increments.
                r.set(B::B_ZINC, 4 * dz);
            } else {
                r.set(B::B_Z3, z0);
                r.set(B::B_ZINC, dz);
            }
            // Whole phrases are written back: the guest reads the destination too.
            r.set(B::B_CMD, B::C_PATDSEL | B::C_DSTEN | B::C_DSTWRZ | B::C_DSTENZ | B::C_GOURZ | (zmode << 18));
            EXPECT_TRUE(buf.matches(r.bus)) << (phrase ? "phrase" : "pixel") << " zmode " << zmode;
        }
    }
}

TEST(BlitterModes, GouraudSpanOfCryPixelsSaturates)
{
    // 0x044CCC is about 4.3 per pixel in 16.16. 64 pixels from 0x10 would reach about 287, and
    // from 0xF0 would fall below 0, so one span saturates at 255 and the other at 0.
    struct Row { int32_t inc; uint32_t i0; } rows[] = {{0x044CCC, 0x10}, {-0x044CCC, 0xF0}};
    for (const Row &row : rows) {
        BlitRig r;
        const int count = 64;
        const uint8_t colour = 0x7A;
        r.fill(0x60000, 256, 0xEE);
        Buffer buf(0x60000, 256, 0xEE);
        for (int i = 0; i < count; ++i) {
            const int64_t v = (int64_t(row.i0) << 16) + int64_t(i) * row.inc;
            // Only the intensity byte is clamped; the colour byte stays 0x7A.
            const int64_t in = std::clamp<int64_t>(v >> 16, 0, 255);
            buf.put16(0x60000 + 2 * uint32_t(i), uint16_t((colour << 8) | in));
        }
        uint64_t pattern = 0, frac = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t start = uint32_t((int64_t(row.i0) << 16) + int64_t(k) * row.inc);
            // Pattern lane 3 - k holds pixel k's colour and integer intensity, and source-data
            // lane 3 - k holds its 16-bit fraction.
            pattern |= uint64_t((colour << 8) | ((start >> 16) & 0xFF)) << (16 * (3 - k));
            frac |= uint64_t(start & 0xFFFF) << (16 * (3 - k));
        }
        r.set(B::A1_BASE, 0x60000);
        r.set(B::A1_FLAGS, Flags{0, 4, 0, 64, 0}.word());
        r.set(B::B_COUNT, (1u << 16) | uint32_t(count));
        r.set64(B::B_PATD, pattern);
        r.set64(B::B_SRCD, frac);
        // A phrase step moves four pixels, and the register takes 24 bits, so a negative increment
        // is kept as its low 24 bits.
        r.set(B::B_IINC, uint32_t(4 * row.inc) & 0xFFFFFF);
        r.set(B::B_CMD, B::C_GOURD | B::C_PATDSEL);
        EXPECT_TRUE(buf.matches(r.bus)) << "increment " << row.inc;
    }
}

TEST(BlitterModes, OneBitSourceExpandedByBitCompare)
{
    BlitRig r;
    const int count = 64;
    std::mt19937 rng(21);
    for (int i = 0; i < 8; ++i)
        r.bus.mem[0x10000 + uint32_t(i)] = uint8_t(rng());
    r.fill(0x20000, 256, 0xEE);
    Buffer buf(0x20000, 256, 0xEE);
    for (int i = 0; i < count; ++i) {
        // The chip picks the bit by the count left before the step.
        const uint8_t byte = r.bus.mem[0x10000 + uint32_t(i) / 8];
        // With 64 pixels, pixel 0 reads bit 0 of byte 0, pixels 1-7 read bits 7 down to 1, and
        // pixel 8 reads bit 0 of byte 1.
        if ((byte >> ((count - i) & 7)) & 1)
            buf.put16(0x20000 + 2 * uint32_t(i), 0x1234);
    }
    r.set(B::A1_BASE, 0x20000);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, 64, 1}.word());
    r.set(B::A2_BASE, 0x10000);
    // Pixel size code 0 is one bit per pixel.
    r.set(B::A2_FLAGS, Flags{0, 0, 0, 64, 1}.word());
    r.set(B::B_COUNT, (1u << 16) | uint32_t(count));
    r.set64(B::B_PATD, gfxBlitter::lanes(0x1234));
    // C_BCOMPEN writes the pattern where the source bit is set and leaves the pixel untouched
    // where it is clear.
    r.set(B::B_CMD, B::C_SRCEN | B::C_BCOMPEN | B::C_PATDSEL);
    EXPECT_TRUE(buf.matches(r.bus));
}

// Mode 0 wraps. Mode 1 adds s as signed and clamps to 0-0xFFFF. Modes 2 and 3 clamp the low byte
// with s's low byte signed, wrap bits 8-11, and add bits 12-15, taking the carry of the 12-bit sum
// only in mode 2. For d 0x0FF0 and s 0x0020, mode 2 gives 0x1FFF and mode 3 gives 0x0FFF.
uint16_t addOracle(int topMode, uint16_t d, uint16_t s)
{
    switch (topMode) {
    case 0: return uint16_t(d + s);
    case 1: return uint16_t(std::clamp<int32_t>(int32_t(d) + int16_t(s), 0, 0xFFFF));
    default: {
        const int low = std::clamp<int>((d & 0xFF) + int8_t(uint8_t(s)), 0, 255);
        const int mid = ((d >> 8) + (s >> 8)) & 0xF;
        const int carry12 = topMode == 2 ? (((d & 0xFFF) + (s & 0xFFF)) >> 12) & 1 : 0;
        const int top = ((d >> 12) + (s >> 12) + carry12) & 0xF;
        return uint16_t((top << 12) | (mid << 8) | low);
    }
    }
}

TEST(BlitterModes, AddModeWithSaturation)
{
    // The index is the top mode addOracle takes; each entry is one combination of C_TOPBEN and
    // C_TOPNEN.
    const uint32_t combos[4] = {B::C_TOPBEN, B::C_TOPBEN | B::C_TOPNEN, B::C_TOPNEN, 0};   // topMode 0..3
    for (int topMode = 0; topMode < 4; ++topMode) {
        BlitRig r;
        const int count = 16;
        const uint16_t edges[] = {0xFFF0, 0x0020, 0x0010, 0xFFE0, 0x12F0, 0x0F80, 0x00FF, 0x8001};
        std::mt19937 rng{uint32_t(topMode)};
        std::vector<uint16_t> s(count), d(count);
        for (int i = 0; i < count; ++i) {
            // The first eight pixels pair boundary values, with d the edge list turned by three,
            // so saturation and carries are met; the rest are random.
            s[i] = i < 8 ? edges[i] : uint16_t(rng());
            d[i] = i < 8 ? edges[(i + 3) % 8] : uint16_t(rng());
            r.bus.poke16(0x10000 + 2 * uint32_t(i), s[i]);
            r.bus.poke16(0x20000 + 2 * uint32_t(i), d[i]);
        }
        r.set(B::A1_BASE, 0x20000);
        r.set(B::A1_FLAGS, Flags{0, 4, 0, 64, 0}.word());
        r.set(B::A2_BASE, 0x10000);
        r.set(B::A2_FLAGS, Flags{0, 4, 0, 64, 0}.word());
        r.set(B::B_COUNT, (1u << 16) | uint32_t(count));
        r.set(B::B_CMD, B::C_SRCEN | B::C_DSTEN | B::C_ADDDSEL | combos[topMode]);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(r.bus.peek16(0x20000 + 2 * uint32_t(i)), addOracle(topMode, d[i], s[i]))
                << "top mode " << topMode << " pixel " << i << std::hex << " d " << d[i] << " s " << s[i];
    }
}

TEST(BlitterModes, SmallPixelFillsInPhraseModeEndEveryLine)
{
    // Pixel sizes 1, 2, 4 bits and the codes 6 (2 bytes) and 7 (4 bytes).
    struct Row { uint32_t ps, bitsPerPixel, perStep; } rows[] = {{0, 1, 64}, {1, 2, 32}, {2, 4, 16}, {6, 16, 1}, {7, 32, 2}};
    for (const Row &row : rows) {
        for (int phrase = 0; phrase < 2; ++phrase) {
            if (!phrase && row.ps >= 6)
                continue;   // the pixel-mode forms write whole phrases at pixel addresses
            BlitRig r;
            const uint32_t W = 256, base = 0x80000;
            const int lines = 3, x0 = 64;
            // Three phrases' worth of small pixels; for codes 6 and 7, eight pixels.
            const int count = int(row.ps >= 6 ? 8 : row.perStep * 3);
            const uint32_t rowBytes = W * row.bitsPerPixel / 8;
            // A fourth row is checked as well, so a write spilling past the third line shows.
            r.fill(base, rowBytes * 4, 0xEE);
            Buffer buf(base, rowBytes * 4, 0xEE);
            for (int y = 0; y < lines; ++y)
                for (uint32_t i = 0; i < uint32_t(count) * row.bitsPerPixel / 8; ++i)
                    buf.put8(base + uint32_t(y) * rowBytes + uint32_t(x0) * row.bitsPerPixel / 8 + i, 0xA5);
            r.set(B::A1_BASE, base);
            r.set(B::A1_FLAGS, Flags{0, row.ps, 0, W, phrase ? 0u : 1u}.word());
            r.set(B::A1_PIXEL, xy(x0, 0));
            r.set(B::A1_STEP, xy(-count, 1));
            r.set(B::B_COUNT, (uint32_t(lines) << 16) | uint32_t(count));
            // Every byte of the pattern is 0xA5, so each pixel size writes the same byte value and
            // the oracle only marks which bytes change.
            r.set64(B::B_PATD, 0xA5A5A5A5A5A5A5A5ull);
            // The pixel-mode runs also read the destination.
            r.set(B::B_CMD, B::C_PATDSEL | B::C_UPDA1 | (phrase ? 0u : uint32_t(B::C_DSTEN)));
            EXPECT_EQ(r.done, 1) << "ps " << row.ps;
            EXPECT_TRUE(buf.matches(r.bus)) << "ps " << row.ps << (phrase ? " phrase" : " pixel");
        }
    }
}

// ---- collision stops and state ----------------------------------------------------------

struct StopRig : BlitRig
{
    // Twenty 8-bit source pixels. Pixels 5 and 12 equal 0x5A, the pattern's byte, so C_DCOMPEN
    // inhibits them. With B_STOP 4 the constructor's command runs until it stops at the first of
    // them.
    static constexpr int kCount = 20;
    StopRig()
    {
        for (int i = 0; i < kCount; ++i)
            bus.mem[0x10000 + uint32_t(i)] = uint8_t(i == 5 || i == 12 ? 0x5A : 0x40 + i);
        fill(0x20000, 64, 0xEE);
        set(B::A1_BASE, 0x20000);
        set(B::A1_FLAGS, Flags{0, 3, 0, 64, 1}.word());
        set(B::A2_BASE, 0x10000);
        set(B::A2_FLAGS, Flags{0, 3, 0, 64, 1}.word());
        set(B::B_COUNT, (1u << 16) | kCount);
        set64(B::B_PATD, gfxBlitter::lanes(0x5A5A));
        set(B::B_STOP, 4);
        set(B::B_CMD, B::C_SRCEN | B::C_DCOMPEN | (0xCu << 21));
    }
    void collision(uint8_t v)
    {
        // Writes the stop register's byte at 0x7B and runs the machine. The stop tests pass 4|1 to
        // resume and 4|2 to abort.
        b->writeRegister(0x7B, v);
        b->run();
    }
    uint8_t px(int i) const { return bus.mem[0x20000 + uint32_t(i)]; }
};

TEST(BlitterStops, StopOnInhibitThenResumeAndAbort)
{
    StopRig r;
    // Status bits 0-1: stopped, not idle.
    EXPECT_EQ(r.b->readRegister(0x3B) & 3, 2) << "S set, I clear";
    EXPECT_EQ(r.b->reg(B::A1_PIXEL), xy(6, 0)) << "stopped after the inhibited pixel";
    EXPECT_EQ(r.px(4), 0x44);
    EXPECT_EQ(r.px(5), 0xEE);
    EXPECT_EQ(r.px(6), 0xEE);
    EXPECT_EQ(r.done, 0);
    // This byte write is ignored while stopped, so the pattern's low half still reads 0x5A5A.
    r.b->writeRegister(0x6B, 0);   // ignored while stopped
    EXPECT_EQ(uint16_t(r.b->reg64(B::B_PATD)), 0x5A5A);

    // Resuming copies pixels 6 to 11 and stops again at pixel 12, still without completing.
    r.collision(4 | 1);   // resume, still stopping on inhibit
    EXPECT_EQ(r.px(11), 0x40 + 11);
    EXPECT_EQ(r.px(12), 0xEE);
    EXPECT_EQ(r.b->status & 3, 2u) << "stopped again";
    EXPECT_EQ(r.done, 0);

    // Abort returns the status to idle, leaves pixel 13 unwritten and signals no completion.
    r.collision(4 | 2);   // abort
    EXPECT_EQ(r.b->status & 0x807, 0x805u);
    EXPECT_EQ(r.px(13), 0xEE);
    EXPECT_EQ(r.done, 0) << "no completion on an abort";
}

TEST(BlitterStops, ARunWithoutResumeOrAbortRepeatsTheFirstLineFromThePointers)
{
    StopRig r;
    // A run with no stop-register write starts the line again from the pointer at x 6 with the
    // full count of 20. It copies pixels 6 to 11 and stops at 12 after 7 steps, so inner_loop ends
    // at 20 - 7 = 13.
    EXPECT_EQ(r.b->run(), 7) << "the line starts again at x 6 and stops at the next inhibited pixel";
    EXPECT_EQ(r.b->inner_loop, StopRig::kCount - 7) << "with the line's full count";
    EXPECT_EQ(r.px(11), 0x40 + 11);
    EXPECT_EQ(r.px(12), 0xEE);
    EXPECT_EQ(r.b->status & 3, 2u);
    EXPECT_EQ(r.done, 0);
}

TEST(BlitterStops, ResumedToTheEndCompletesOnce)
{
    StopRig r;
    // Two resumes pass both inhibited pixels. Completion is signalled once, and every pixel except
    // 5 and 12 holds its source byte.
    r.collision(4 | 1);
    r.collision(4 | 1);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.b->status & 7, 5u);
    for (int i = 0; i < StopRig::kCount; ++i)
        EXPECT_EQ(r.px(i), (i == 5 || i == 12) ? 0xEE : 0x40 + i) << i;
}

TEST(BlitterStops, StoppedBlitSurvivesSaveAndRestore)
{
    StopRig a;
    // Copies every state block under its name. The second rig is reset before the restore, so the
    // restore alone must rebuild the stopped blit.
    ATHash<AString, AData> saved;
    const auto &blocks = a.b->blocks();
    for (int i = 0; i < blocks.count(); ++i)
        saved.insert(blocks.keyAt(i), AData(blocks.valueAt(i).data, blocks.valueAt(i).size));

    StopRig other;   // a second machine restored from the first one's state
    other.b->reset();
    ASSERT_TRUE(other.b->restoreState(saved, a.b->version()));
    // Memory is copied as well, since it lies outside the blitter's state blocks.
    other.bus.mem = a.bus.mem;
    a.collision(4 | 1);
    a.collision(4 | 1);
    other.collision(4 | 1);
    other.collision(4 | 1);
    // Both machines, resumed twice, must write the same memory and complete the same number of
    // times.
    EXPECT_TRUE(a.bus.mem == other.bus.mem);
    EXPECT_EQ(other.done, a.done);
}

// ---- allowance: a blit paused between inner steps -------------------------------

// Programs a blit without starting it: the registers, then the command bytes
// written without a run, the start byte last.
using Program = void (*)(BlitRig &r, uint32_t &cmd);

// The same shape as the copy row with sx 7 and dx 2. The destination's 19 phrases end at x 152,
// and with the extra source phrase the source ends at 160, giving steps 2 - 152 and 7 - 160.
void phraseCopyWithExtraSource(BlitRig &r, uint32_t &cmd)
{
    const uint32_t src = 0x200000, dst = 0x300000, W = 256;
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 0x8000; ++i)
        r.bus.mem[src + i] = uint8_t(rng());
    r.fill(dst, 0x8000, 0xEE);
    r.set(B::A1_BASE, dst);
    r.set(B::A1_FLAGS, Flags{1, 3, 0, W, 0}.word());
    r.set(B::A1_PIXEL, xy(2, 3));
    r.set(B::A1_STEP, xy(2 - 152, 1));
    r.set(B::A2_BASE, src);
    r.set(B::A2_FLAGS, Flags{1, 3, 0, W, 0}.word());
    r.set(B::A2_PIXEL, xy(7, 10));
    r.set(B::A2_STEP, xy(7 - 160, 1));
    r.set(B::B_COUNT, (6u << 16) | 150);
    cmd = B::C_SRCEN | B::C_SRCENX | B::C_UPDA1 | B::C_UPDA2 | (0xCu << 21);
}

// A 37-pixel span from x 1 in a 30 x 20 clip window, 9 lines, intensity rising by 3.0 per pixel.
void gouraudPixelSpans(BlitRig &r, uint32_t &cmd)
{
    r.fill(0x100000, 0x4000, 0x11);
    r.set(B::A1_BASE, 0x100000);
    r.set(B::A1_FLAGS, Flags{0, 4, 0, 64, 1}.word());
    r.set(B::A1_PIXEL, xy(1, 1));
    r.set(B::A1_STEP, xy(-37, 1));
    r.set(B::A1_WINDOW, xy(30, 20));
    r.set(B::B_COUNT, (9u << 16) | 37);
    r.set64(B::B_PATD, 0x1080108010801080ull);
    r.set(B::B_IINC, 0x00030000);
    cmd = B::C_CLIP | B::C_GOURD | B::C_PATDSEL | B::C_UPDA1;
}

// Command bytes go in big-endian order with the start byte 0x3B last. writeRegister does not run
// the machine, so the blit waits for run().
void start(BlitRig &r, uint32_t cmd)
{
    r.b->writeRegister(0x38, uint8_t(cmd >> 24));
    r.b->writeRegister(0x39, uint8_t(cmd >> 16));
    r.b->writeRegister(0x3A, uint8_t(cmd >> 8));
    r.b->writeRegister(0x3B, uint8_t(cmd));
}

TEST(BlitterAllowance, PausedBlitFinishesAsAWholeOne)
{
    const Program programs[] = {phraseCopyWithExtraSource, gouraudPixelSpans};
    for (Program program : programs) {
        BlitRig whole;
        uint32_t cmd = 0;
        program(whole, cmd);
        start(whole, cmd);
        // run() with no argument finishes the blit and returns all its steps.
        const int32_t total = whole.b->run();
        ASSERT_GT(total, 10);
        ASSERT_EQ(whole.done, 1);
        // Allowance 0 begins with a run(0) call and then goes on in slices of 5; total - 1 pauses
        // once just before the end.
        for (int32_t allowance : {0, 1, 7, total - 1}) {
            BlitRig parts;
            program(parts, cmd);
            start(parts, cmd);
            int32_t steps = 0, runs = 0;
            // The cap on runs ends a blit that never goes idle.
            while (!(parts.b->status & B::ST_IDLE) && runs < 10 * total) {
                EXPECT_EQ(parts.done, 0);
                // Between runs the blit must be paused and not yet completed.
                EXPECT_TRUE(parts.b->paused() || runs == 0);
                steps += parts.b->run(allowance ? allowance : (runs == 0 ? 0 : 5));
                ++runs;
            }
            // The sliced blit must take the same number of steps as the whole one and leave the
            // same memory, all 64 registers and the same status.
            EXPECT_EQ(steps, total) << "allowance " << allowance;
            EXPECT_EQ(parts.done, 1);
            EXPECT_FALSE(parts.b->paused());
            EXPECT_TRUE(parts.bus.mem == whole.bus.mem) << "allowance " << allowance;
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(parts.b->regs[i], whole.b->regs[i]) << "allowance " << allowance << " register " << i;
            EXPECT_EQ(parts.b->status, whole.b->status);
        }
    }
}

// While paused the blit is busy: the upper registers refuse writes, and a
// new command starts a fresh blit instead of continuing the old one.
TEST(BlitterAllowance, PausedBlitIsBusy)
{
    BlitRig r;
    uint32_t cmd = 0;
    gouraudPixelSpans(r, cmd);
    start(r, cmd);
    // run(10) stops after exactly 10 steps, leaving the blit paused with the idle bit clear.
    EXPECT_EQ(r.b->run(10), 10);
    ASSERT_TRUE(r.b->paused());
    EXPECT_EQ(r.b->readRegister(0x3B) & B::ST_IDLE, 0) << "busy";
    // Bytes 0x70-0x73 refuse the writes, so B_IINC keeps 0x00030000.
    for (uint8_t o = 0x70; o < 0x74; ++o)
        r.b->writeRegister(o, 0x5A);
    EXPECT_EQ(r.b->regs[B::B_IINC >> 2], 0x00030000u);
    // run(0) on a paused blit does no steps.
    EXPECT_EQ(r.b->run(0), 0);
    // The new command replaces the paused blit rather than continuing it, and only the new one
    // signals completion.
    start(r, B::C_PATDSEL);
    EXPECT_FALSE(r.b->paused()) << "a fresh blit";
    r.b->run();
    EXPECT_TRUE(r.b->status & B::ST_IDLE);
    EXPECT_EQ(r.done, 1);
}

}  // namespace
