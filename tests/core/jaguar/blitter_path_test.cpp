// The blitter's data-path units on their own: alignment, the lane adder,
// the logic function, the comparators and the write merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>

#include "gfx_blitter.h"

namespace {

// Each row builds its own blitter so carryq and the registers start fresh; the third argument is
// the bigPix setting the rows vary.
std::unique_ptr<gfxBlitter> make(int bigPix) { return std::make_unique<gfxBlitter>("Blitter", nullptr, bigPix); }

TEST(BlitterPath, AlignSource)
{
    const uint64_t newer = 0x1122334455667788ull, older = 0x99AABBCCDDEEFF00ull;
    // Shift 8 with bigPix 0 gives (newer << 8) | (older >> 56) = 0x2233445566778899, while bigPix
    // 1 shifts the other way to 0x0011223344556677. Bits 0-2 rotate within the low byte, bit 6
    // exchanges the two phrases, and with bigPix 1 a bit shift of 5 acts as 8 - 5 = 3.
    struct Row { int bigPix; uint32_t shift; uint64_t want; const char *what; } rows[] = {
        {0, 0, newer, "shift 0 gives the newer phrase"},
        {1, 0, newer, "shift 0, big-endian"},
        {0, 8, (newer << 8) | (older >> 56), "one byte, little-endian"},
        {1, 8, (newer >> 8) | (older << 56), "one byte, big-endian"},
        {0, 0x40, older, "bit 6 swaps the phrases"},
        {0, 0x48, (older << 8) | (newer >> 56), "bit 6 with one byte"},
        {0, 3, (newer & ~0xFFull) | 0x44, "low byte rotated left by 3 (0x88 -> 0x44)"},
        {1, 5, (newer & ~0xFFull) | 0x44, "big-endian bit shift 5 becomes 3"},
    };
    for (const Row &r : rows) {
        auto b = make(r.bigPix);
        EXPECT_EQ(b->alignSource(newer, older, r.shift), r.want) << r.what;
    }
}

TEST(BlitterPath, LaneAdderModes)
{
    // Modes 5-7 take b as signed, so 0x1000 + 0xFFF0 is 0x1000 - 16 = 0x0FF0. Mode 6 turns 0x0FF0
    // + 0x0020 into 0x1FFF: low byte saturated, bits 8-11 kept at 0xF, and the 12-bit sum 0x1010
    // carrying into bit 12. Mode 7 drops that carry and gives 0x0FFF.
    struct Row { int mode; uint16_t a, b; uint16_t want; const char *what; } rows[] = {
        {5, 0xFFF0, 0x0020, 0xFFFF, "mode 5 saturates up"},
        {5, 0x0010, 0xFFE0, 0x0000, "mode 5 saturates down"},
        {5, 0x1000, 0xFFF0, 0x0FF0, "mode 5 signed increment"},
        {7, 0x12F0, 0x0020, 0x12FF, "mode 7 low byte saturates, high byte kept"},
        {7, 0x1202, 0x00FD, 0x1200, "mode 7 low byte saturates at 0"},
        {0, 0x12F0, 0x0020, 0x1310, "mode 0 plain add"},
        {4, 0xFFFF, 0x0002, 0x0001, "mode 4 wraps"},
        {6, 0x1F80, 0x0001, 0x1F81, "mode 6 low byte"},
        {6, 0x0FF0, 0x0020, 0x1FFF, "mode 6: carry of bits 0-11 reaches bit 12, bits 8-11 wrap"},
        {7, 0x0FF0, 0x0020, 0x0FFF, "mode 7: no carry into bits 12-15"},
    };
    for (const Row &r : rows) {
        auto b = make(1);
        b->carryq = 0;
        const uint64_t out = b->addLanes(gfxBlitter::lanes(r.a), gfxBlitter::lanes(r.b), r.mode);
        EXPECT_EQ(uint16_t(out), r.want) << r.what;
        // Both inputs hold one value in each lane, so every lane of the result must equal want; a
        // carry leaking between lanes would show here.
        EXPECT_EQ(out, gfxBlitter::lanes(r.want)) << r.what << ": all four lanes";
    }
}

TEST(BlitterPath, CarriesChainThroughCarryqInModesOneToThree)
{
    // A fraction add (mode 0) leaves carries; modes 1-3 take them in, 5-7 not.
    for (int mode : {1, 2, 3, 5, 6, 7}) {
        auto b = make(1);
        // 0xFFFF + 0x8000 and 0x8000 + 0x8000 overflow in lanes 3 and 0, and 0x0000 + 0x8000 does
        // not, so carryq keeps one bit per carrying lane: 0x9.
        const uint64_t frac = 0xFFFF000000008000ull;   // lanes 3 and 0 carry
        b->addLanes(frac, gfxBlitter::lanes(0x8000), 0);
        EXPECT_EQ(b->carryq, 0x9u);
        // Lane 1 had no carry and gives 0x1211 in every mode; lanes 0 and 3 give 0x1212 only where
        // the mode takes carryq in.
        const uint64_t out = b->addLanes(gfxBlitter::lanes(0x1210), gfxBlitter::lanes(0x0001), mode);
        const uint16_t withCarry = 0x1212, without = 0x1211;
        const bool chained = mode < 4;
        EXPECT_EQ(uint16_t(out), chained ? withCarry : without) << "mode " << mode << " lane 0";
        EXPECT_EQ(uint16_t(out >> 16), without) << "mode " << mode << " lane 1";
        EXPECT_EQ(uint16_t(out >> 48), chained ? withCarry : without) << "mode " << mode << " lane 3";
    }
}

TEST(BlitterPath, LogicFunctionAllSixteen)
{
    std::mt19937_64 rng(3);
    for (uint32_t lfu = 0; lfu < 16; ++lfu) {
        auto b = make(1);
        b->reg(gfxBlitter::B_CMD) = lfu << 21;
        const uint64_t s = rng(), d = rng();
        const uint64_t got = b->logicFunction(s, d);
        for (int bit = 0; bit < 64; ++bit) {
            const int sb = int((s >> bit) & 1), db = int((d >> bit) & 1);
            // The source and destination bits pick bit 2*s + d of the code, so 0xC copies the
            // source and 0xA the destination.
            const int want = int((lfu >> (sb * 2 + db)) & 1);
            ASSERT_EQ(int((got >> bit) & 1), want) << "lfu " << lfu << " bit " << bit;
        }
    }
}

TEST(BlitterPath, CompareDataAndZ)
{
    auto b = make(1);
    const uint64_t pattern = 0x1122334455667788ull;
    const uint64_t src = 0x1100330055007700ull, dst = 0x0022004400660088ull;
    b->reg(gfxBlitter::B_CMD) = 0;
    // One result bit per byte equal to the pattern: source bytes 1, 3, 5 and 7 match, giving 0xAA.
    EXPECT_EQ(b->compareData(dst, pattern, src), 0xAA) << "source compared";
    b->reg(gfxBlitter::B_CMD) = gfxBlitter::C_CMPDST;
    // With C_CMPDST the destination's bytes 0, 2, 4 and 6 match instead: 0x55.
    EXPECT_EQ(b->compareData(dst, pattern, src), 0x55) << "destination compared";

    const uint64_t sz = 0x0005000500050005ull, dz = 0x0004000500060005ull;   // >, =, <, =
    // The Z mode sits at bit 18 and the result has one bit per lane: mode bit 0 flags lanes where
    // source is below destination (lane 1, 0x2), bit 1 equal lanes (0 and 2, 0x5), bit 2 lanes
    // where source is above (lane 3, 0x8). Mode 3 ORs the first two: 0x7.
    struct Row { uint32_t zmode; uint8_t want; } rows[] = {
        {0, 0x0}, {1, 0x2}, {2, 0x5}, {3, 0x7}, {4, 0x8}, {5, 0xA}, {6, 0xD}, {7, 0xF},
    };
    for (const Row &r : rows) {
        b->reg(gfxBlitter::B_CMD) = r.zmode << 18;
        EXPECT_EQ(b->compareZ(sz, dz), r.want) << "zmode " << r.zmode;
    }
}

TEST(BlitterPath, MergeWriteData)
{
    const uint64_t n = 0x1111111111111111ull * 0xA, o = 0x1111111111111111ull * 0x5;   // AAAA.., 5555..
    // With bigPix, start 16 and end 0 keep the top two value bytes (address bytes 0-1) old, end 0
    // reaching the phrase's end. Enables 0xA5 take new data in value bytes 0, 2, 5 and 7. In pixel
    // mode only the pixel's bits merge: bits 2-4 of byte 0 are mask 0x1C little-endian, 0x38
    // big-endian.
    struct Row { bool bigPix; int start, end; uint8_t en; bool phrase; uint64_t want; const char *what; } rows[] = {
        {true, 16, 0, 0xFF, true, 0x5555AAAAAAAAAAAAull, "start 16, end 0: address bytes 0-1 old"},
        {false, 16, 0, 0xFF, true, 0xAAAAAAAAAAAA5555ull, "little-endian: value bytes 0-1 old"},
        {true, 0, 0, 0xFF, true, n, "whole phrase"},
        {true, 0, 16, 0xFF, true, 0xAAAA555555555555ull, "end 16: address bytes 0-1 new"},
        {true, 8, 24, 0xFF, true, 0x55AAAA5555555555ull, "bytes 1-2"},
        {true, 16, 0, 0x0F, true, 0x55555555AAAAAAAAull, "enables 0x0F: value bytes 4-7 keep old"},
        {true, 2, 5, 0xFF, false, (o & ~0xFFull) | (0x55 & ~0x38) | (0xAA & 0x38), "pixel mode, bits 2-4 of byte 0, bit order reversed"},
        {false, 2, 5, 0xFF, false, (o & ~0xFFull) | (0x55 & ~0x1C) | (0xAA & 0x1C), "pixel mode, bits 2-4 little-endian"},
        {true, 0, 16, 0xFF, false, (o & ~0xFFFFull) | 0xAAAA, "pixel mode 16-bit"},
        {true, 0, 16, 0xF0, false, o, "pixel mode inhibited: 0xF0"},
        {false, 0, 0, 0xA5, true, (n & 0xFF00FF0000FF00FFull) | (o & ~0xFF00FF0000FF00FFull), "enables 0xA5"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(gfxBlitter::mergeWriteData(n, o, r.bigPix, r.start, r.end, r.en, r.phrase), r.want) << r.what;
}

}  // namespace
