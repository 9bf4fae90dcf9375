// Video chip line rendering: colours, every background mode, sprites with their
// limits and collisions, mode-4 scrolling, locks, flips and priority, and the
// Game Gear window; whole frames are checked against golden hashes.
//
// MARLITH_VDP_FRAMES=<folder> writes each golden frame there as a PPM.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vdp_test_rig.h"

namespace {

using vdptest::Rig;
using V = vdlpTMS99XXA;

// ---- colours ---------------------------------------------------------------------------

TEST(VdpColours, FixedTmsPalette)
{
    // The sixteen fixed TMS colours as RGB565 words; both the static computeTmsPalette result and
    // the tmsPalette table a freshly built chip holds must match them entry for entry.
    const uint16_t expected[16] = {0x0000, 0x0000, 0x2626, 0x460A, 0x529F, 0x7B9F, 0xD2A8, 0x475F,
                                   0xF2C9, 0xFBED, 0xD607, 0xE66D, 0x2565, 0xC2D8, 0xCE79, 0xFFFF};
    uint16_t computed[16];
    // computeTmsPalette fills a caller-supplied array of sixteen words, so the expected table can
    // be checked without a chip.
    V::computeTmsPalette(computed);
    // A Rig built with variant 0, the variant every TMS test here uses; its tmsPalette must
    // already hold the same values after construction.
    Rig rig(0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(computed[i], expected[i]) << "colour " << i;
        EXPECT_EQ(rig.vdp->tmsPalette[i], expected[i]) << "colour " << i;
    }
}

TEST(VdpColours, ColourRamEntries)
{
    // gameGear picks the colour RAM layout: one byte per entry at cram[n] otherwise, or a two-byte
    // pair at cram[2n] (lo) and cram[2n + 1] (hi) after setGameGearMode.
    struct Case { bool gameGear; uint8_t lo, hi; uint16_t rgb; };
    // One-byte cases: 0x03, 0x0C and 0x30 give pure red, green and blue, so each channel takes two
    // bits, and 0xC0 gives black, so bits 7-6 are ignored. Two-byte cases: lo bits 3-0 are red, lo
    // bits 7-4 green, hi bits 3-0 blue, and hi bits 7-4 are ignored (hi 0xF1 keeps only the
    // weakest blue step).
    const Case cases[] = {
        {false, 0x3F, 0, 0xFFFF}, {false, 0x15, 0, 0x52AA}, {false, 0x00, 0, 0x0000},
        {false, 0x03, 0, 0xF800}, {false, 0x0C, 0, 0x07E0}, {false, 0x30, 0, 0x001F},
        {false, 0x02, 0, 0xA800}, {false, 0x08, 0, 0x0540}, {false, 0xC0, 0, 0x0000},
        {true, 0xFF, 0x0F, 0xFFFF}, {true, 0x0F, 0x00, 0xF800}, {true, 0xF0, 0x00, 0x07E0},
        {true, 0x00, 0x0F, 0x001F}, {true, 0x08, 0x00, 0x8800}, {true, 0x10, 0x00, 0x0080},
        {true, 0x00, 0xF1, 0x0002},
    };
    for (const Case &c : cases) {
        // A fresh rig for each case so that neither an earlier setGameGearMode nor earlier colour
        // RAM writes carry over.
        Rig rig(1);
        if (c.gameGear) {
            // The mode is switched before the bytes are written and read, so paletteColor reads
            // entry 21 as a two-byte pair.
            rig.vdp->setGameGearMode();
            rig.vdp->cram[2 * 21] = c.lo;
            rig.vdp->cram[2 * 21 + 1] = c.hi;
        } else {
            rig.vdp->cram[21] = c.lo;
        }
        // Entry 21 is used for every case; the failure message prints the layout and both bytes in
        // hex.
        EXPECT_EQ(rig.vdp->paletteColor(21), c.rgb) << c.gameGear << " " << std::hex << int(c.lo) << " " << int(c.hi);
    }
}

// ---- TMS backgrounds ---------------------------------------------------------------------

TEST(VdpTms, GraphicsIZeroColourNibblesShowTheBackdrop)
{
    Rig rig(0);
    // Graphics I: R1 0xC0 turns the display on with 16 KB addressing, names at 0x06 × 0x400 =
    // 0x1800, colours at 0x80 × 0x40 = 0x2000, patterns at 0, sprite attributes at 0x36 × 0x80 =
    // 0x1B00, backdrop colour 10.
    rig.regs({{0, 0x00}, {1, 0xC0}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {7, 0x0A}});
    V &v = *rig.vdp;
    v.vram[0x1B00] = 0xD0;                 // no sprites
    v.vram[0x1800] = 1;                     // column 0 uses name 1
    v.vram[0x1801] = 9;                     // column 1 uses name 9 (second colour group)
    // Names 1 and 9 get the row 0xF0 on every line: the left four pixels use the foreground
    // nibble, the right four the background nibble.
    for (int r = 0; r < 8; ++r) {
        v.vram[8 + r] = 0xF0;
        v.vram[72 + r] = 0xF0;
    }
    // One colour byte covers eight names, high nibble foreground and low nibble background; byte
    // 0x00 makes both nibbles transparent, so x 0-7 show backdrop 10.
    v.vram[0x2000] = 0x00;                  // names 0-7: both nibbles 0
    // 0x6C gives name 9 foreground 6 on x 8-11 and background 12 on x 12-15.
    v.vram[0x2001] = 0x6C;                  // names 8-15
    // drawLine renders one display line into the frame, read back through rig.pixel.
    rig.drawLine(0);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(rig.pixel(x, 0), v.tmsPalette[10]) << x;
    for (int x = 8; x < 12; ++x)
        EXPECT_EQ(rig.pixel(x, 0), v.tmsPalette[6]) << x;
    for (int x = 12; x < 16; ++x)
        EXPECT_EQ(rig.pixel(x, 0), v.tmsPalette[12]) << x;
}

TEST(VdpTms, GraphicsIITableMasks)
{
    // Display line 128 (the last third), column 0, name 0.
    struct Case { uint8_t r3, r4; int pixel0, pixel1; };
    const Case cases[] = {
        {0xFF, 0x03, 12, 12},   // third 2's own pattern (empty) and colour
        {0xFF, 0x00, 4, 4},     // pattern mask: the first third's pattern (solid)
        {0x80, 0x03, 1, 1},     // colour mask: the first colour byte
        {0x9F, 0x00, 7, 7},     // both masked
        {0xFF, 0x04, 12, 4},    // pattern table at 0x2000
    };
    for (const Case &c : cases) {
        Rig rig(0);
        // Graphics II (R0 bit 1): names at 0x3800, sprite attributes at 0x3B00, backdrop 5; R3 and
        // R4 come from the case.
        rig.regs({{0, 0x02}, {1, 0xC0}, {2, 0x0E}, {3, c.r3}, {4, c.r4}, {5, 0x76}, {7, 0x05}});
        V &v = *rig.vdp;
        v.vram[0x3B00] = 0xD0;
        // Four probe bytes: the solid pattern of third 0, the empty pattern of third 2, and the
        // colour bytes for third 0 (0x71) and third 2 (0x4C); each one also serves as a colour or
        // a pattern under another mask.
        v.vram[0x0000] = 0xFF;
        v.vram[0x1000] = 0x00;
        v.vram[0x2000] = 0x71;
        v.vram[0x3000] = 0x4C;
        rig.drawLine(128);
        EXPECT_EQ(rig.pixel(0, 128), v.tmsPalette[c.pixel0]) << std::hex << int(c.r3) << " " << int(c.r4);
        EXPECT_EQ(rig.pixel(1, 128), v.tmsPalette[c.pixel1]) << std::hex << int(c.r3) << " " << int(c.r4);
    }
}

TEST(VdpTms, TextModeColoursAndBorders)
{
    Rig rig(0);
    // Text mode (R1 bit 4): names at 0x0800, patterns at 0; R7 0x0F makes the text colour 0 (high
    // nibble) and the background 15 (low nibble).
    rig.regs({{0, 0x00}, {1, 0xD0}, {2, 0x02}, {4, 0x00}, {7, 0x0F}});
    V &v = *rig.vdp;
    v.vram[0x0800] = 3;                     // first character
    // Text characters are six pixels wide and start at x 8, after an eight-pixel border, so set
    // bits 7, 5 and 3 put colour 0 at x 8, 10 and 12.
    v.vram[3 * 8 + 0] = 0xA8;               // pixels 0, 2, 4 set (bits 7, 5, 3); bits 1-0 are never shown
    v.vram[3 * 8 + 1] = 0x03;
    rig.drawLine(0);
    // Forty six-pixel columns fill x 8-247, leaving x 0-7 and 248-255 in the background colour 15.
    for (int x : {0, 7, 248, 255})
        EXPECT_EQ(rig.pixel(x, 0), 0xFFFF) << "border " << x;
    const uint16_t expected[6] = {0x0000, 0xFFFF, 0x0000, 0xFFFF, 0x0000, 0xFFFF};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(rig.pixel(8 + k, 0), expected[k]) << k;
    // Row 1 of the character is 0x03, which has only the two low bits set, so all six shown pixels
    // stay in the background colour.
    rig.drawLine(1);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(rig.pixel(8 + k, 1), 0xFFFF) << "low bits unused " << k;
    // Colour 0 in text mode is the fixed black, not the backdrop.
    rig.reg(7, 0x01);
    // The line is drawn again after R7 changes, and the set pixel at x 8 must still be black.
    rig.drawLine(0);
    EXPECT_EQ(rig.pixel(8, 0), 0x0000);
}

TEST(VdpTms, SixteenKilobyteBitMasksReads)
{
    // With R1.K clear the chip reads VRAM with a 4 KB mask.
    for (uint8_t r1 : {0x40, 0xC0}) {
        Rig rig(0);
        rig.regs({{0, 0x00}, {1, r1}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {7, 0x01}});
        V &v = *rig.vdp;
        v.vram[0x1B00] = 0xD0;
        // Under the 4 KB mask the sprite attribute table at 0x1B00 is read at 0x0B00, so a
        // terminator is needed there as well.
        v.vram[0x0B00] = 0xD0;
        v.vram[0x1800] = 1;                 // name at 0x1800 (0x0800 under the mask)
        v.vram[0x0800] = 2;
        for (int r = 0; r < 8; ++r) {
            v.vram[8 + r] = 0xFF;           // name 1: solid
            v.vram[16 + r] = 0x00;          // name 2: empty
        }
        // Unmasked: name 1 is solid and colour byte 0xF4 gives foreground 15. Masked: the name is
        // read at 0x0800 (name 2, empty) and the colour at 0x0000, whose 0x00 nibble is
        // transparent, so the backdrop 1 shows.
        v.vram[0x2000] = 0xF4;
        v.vram[0x0000 + 0] = 0x00;          // 0x2000 masked is 0x0000: name 0's first row
        rig.drawLine(0);
        if (r1 & 0x80)
            EXPECT_EQ(rig.pixel(0, 0), v.tmsPalette[15]);
        else
            EXPECT_EQ(rig.pixel(0, 0), v.tmsPalette[1]) << "4 KB: name 2, colour byte 0 -> backdrop";
    }
}

TEST(VdpTms, DisplayOffShowsTheBackdropButStillCountsSprites)
{
    Rig rig(0);
    // R1 0x80 keeps 16 KB addressing but clears bit 6, turning the display off; R6 puts sprite
    // patterns at 0x3800, R7 makes the backdrop 5.
    rig.regs({{0, 0x00}, {1, 0x80}, {5, 0x36}, {6, 0x07}, {7, 0x05}});
    V &v = *rig.vdp;
    for (int s = 0; s < 5; ++s) {
        v.vram[0x1B00 + 4 * s] = 0xFF;      // all on display line 0
        v.vram[0x1B00 + 4 * s + 1] = 0;
        v.vram[0x1B00 + 4 * s + 3] = 15;
    }
    v.vram[0x1B00 + 20] = 0xD0;
    v.vram[0x3800] = 0xFF;
    rig.drawLine(0);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(rig.pixel(x, 0), v.tmsPalette[5]);
    // Status 0x40 | 4 is the fifth-sprite flag with sprite number 4, and bit 0x20 stays clear
    // although all five overlap at x 0.
    EXPECT_EQ(v.regs[V::kStatus], 0x40 | 4) << "overflow reported, no collision";
}

// ---- TMS sprites --------------------------------------------------------------------------

class TmsSprites : public ::testing::Test {
protected:
    Rig rig{0};
    V &v = *rig.vdp;
    void SetUp() override
    {
        rig.regs({{0, 0x00}, {1, 0xC0}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x01}});
        v.vram[0x1B00] = 0xD0;
        for (int i = 0; i < 32; ++i)
            v.vram[0x3800 + i] = 0xFF;      // sprite pattern 0: solid (16 x 16 too)
    }
    // Writes the four attribute bytes of sprite s and a 0xD0 terminator in slot s + 1; calling it
    // for ascending s builds a list that ends right after the last sprite, and each call
    // overwrites the previous terminator.
    void sprite(int s, uint8_t y, uint8_t x, uint8_t name, uint8_t attr)
    {
        const int a = 0x1B00 + 4 * s;
        v.vram[a] = y;
        v.vram[a + 1] = x;
        v.vram[a + 2] = name;
        v.vram[a + 3] = attr;
        v.vram[a + 4] = 0xD0;
    }
    // Counts the pixels on a line that differ from colour 1, the backdrop, so any nonzero count
    // means a sprite pixel was drawn.
    int spritePixels(int line)
    {
        int n = 0;
        for (int x = 0; x < 256; ++x)
            n += rig.pixel(x, line) != v.tmsPalette[1];
        return n;
    }
};

TEST_F(TmsSprites, VerticalPositionAndWrap)
{
    struct Case { uint8_t y; int size; std::vector<int> shownOn; std::vector<int> hiddenOn; };
    const Case cases[] = {
        {0xFF, 0, {0, 7}, {8}},          // top = 0
        {0x00, 0, {1, 8}, {0, 9}},       // top = 1
        {0xE0, 0, {}, {0, 1}},           // top = -31: ends above the display
        {0xE0, 3, {0}, {1}},             // 32 lines tall: last line is display line 0
        {0xBE, 0, {191}, {190}},
    };
    for (const Case &c : cases) {
        // R1 bits 1-0 choose the sprite size: bit 1 selects 16 × 16 and bit 0 doubles it.
        rig.reg(1, uint8_t(0xC0 | c.size));
        // The same sprite slot is rewritten for each case at x 16 with solid pattern 0 and colour
        // 15.
        sprite(0, c.y, 16, 0, 15);
        for (int l : c.shownOn) {
            rig.drawLine(l);
            EXPECT_GT(spritePixels(l), 0) << std::hex << int(c.y) << std::dec << " line " << l;
        }
        for (int l : c.hiddenOn) {
            rig.drawLine(l);
            EXPECT_EQ(spritePixels(l), 0) << std::hex << int(c.y) << std::dec << " line " << l;
        }
    }
}

TEST_F(TmsSprites, SizesAndEarlyClock)
{
    struct Case { uint8_t r1; uint8_t x; uint8_t attr; int first, last; };
    // Widths are 8, 16, 16 and 32 pixels for the four size bits. Attribute bit 7 (0x8F) moves the
    // sprite 32 pixels left, so x 100 starts at 68 and x 28 starts at -4, leaving only x 0-3
    // visible; a 32-pixel sprite at 250 is cut off after x 255.
    const Case cases[] = {
        {0xC0, 100, 15, 100, 107},
        {0xC1, 100, 15, 100, 115},       // magnified 8 x 8
        {0xC2, 100, 15, 100, 115},       // 16 x 16
        {0xC3, 100, 15, 100, 131},       // magnified 16 x 16
        {0xC0, 100, 0x8F, 68, 75},       // early clock: 32 pixels left
        {0xC0, 28, 0x8F, 0, 3},          // partly off the left edge
        {0xC3, 250, 15, 250, 255},       // clipped on the right
    };
    for (const Case &c : cases) {
        rig.reg(1, c.r1);
        sprite(0, 0xFF, c.x, 0, c.attr);
        rig.drawLine(0);
        for (int x = 0; x < 256; ++x) {
            const bool in = x >= c.first && x <= c.last;
            EXPECT_EQ(rig.pixel(x, 0), in ? v.tmsPalette[15] : v.tmsPalette[1])
                << std::hex << int(c.r1) << " " << int(c.attr) << std::dec << " x " << x;
        }
    }
}

TEST_F(TmsSprites, SixteenBySixteenUsesTheNameAsStored)
{
    rig.reg(1, 0xC2);
    // The first 64 pattern bytes are cleared, so only the two bits set below can draw.
    for (int i = 0; i < 64; ++i)
        v.vram[0x3800 + i] = 0;
    // A 16 × 16 pattern takes its left half from the first 16 bytes and its right half from the
    // next 16, starting at name × 8 without rounding the name down; name 1 therefore starts at
    // 0x3808.
    v.vram[0x3800 + 8 * 1 + 0] = 0x80;      // name 1, left half, row 0
    v.vram[0x3800 + 8 * 1 + 16] = 0x01;     // name 1, right half, row 0
    sprite(0, 0xFF, 0, 1, 15);
    rig.drawLine(0);
    EXPECT_EQ(rig.pixel(0, 0), v.tmsPalette[15]);
    EXPECT_EQ(rig.pixel(15, 0), v.tmsPalette[15]);
    // Row 0 has bit 7 set in the left half (x 0) and bit 0 set in the right half (x 15), and
    // nothing else.
    EXPECT_EQ(spritePixels(0), 2);
}

TEST_F(TmsSprites, FifthSpriteLimitCollisionsAndColourZero)
{
    struct Case {
        const char *what;
        bool unlimited;
        uint8_t colours[5];
        uint8_t xs[5];
        int visible;          // sprite pixels on the line
        uint8_t status;
    };
    // Pixel counts in order: four 8-pixel sprites give 32, and unlimited mode draws the fifth for
    // 40. The fifth sprite drawn over the fourth adds nothing and sets no collision. Sprites 0 and
    // 1 overlapping by four pixels give 12 + 16 = 28 and add 0x20. A colour-0 sprite neither draws
    // nor collides, leaving 24. Every case still reports the fifth sprite (0x40 | 4).
    const Case cases[] = {
        {"five apart, limited", false, {15, 15, 15, 15, 15}, {0, 20, 40, 60, 80}, 32, 0x44},
        {"five apart, unlimited", true, {15, 15, 15, 15, 15}, {0, 20, 40, 60, 80}, 40, 0x44},
        {"fifth overlaps: no collision", true, {15, 15, 15, 15, 15}, {0, 20, 40, 60, 60}, 32, 0x44},
        {"first four overlap: collision", false, {15, 15, 15, 15, 15}, {0, 4, 40, 60, 80}, 28, 0x64},
        {"colour 0 is neither drawn nor collides", false, {0, 15, 15, 15, 15}, {0, 0, 40, 60, 80}, 24, 0x44},
    };
    for (const Case &c : cases) {
        // unlimitedSprites only changes which sprites are drawn; the expected status is the same
        // with or without it.
        v.unlimitedSprites = c.unlimited;
        // Status bits stay set between lines, so each case starts from zero.
        v.regs[V::kStatus] = 0;
        for (int s = 0; s < 5; ++s)
            sprite(s, 0xFF, c.xs[s], 0, c.colours[s]);
        rig.drawLine(0);
        EXPECT_EQ(spritePixels(0), c.visible) << c.what;
        EXPECT_EQ(v.regs[V::kStatus], c.status) << c.what;
    }
}

TEST_F(TmsSprites, OverflowIsNotReportedWhileFlagsAreSetOrOutsideTheDisplay)
{
    for (int s = 0; s < 6; ++s)
        sprite(s, 0xFF, uint8_t(s * 20), 0, 15);
    // With bit 0x80 already set the fifth sprite is not recorded; with 0x40 | 3 already set
    // neither the flag nor the number 3 is replaced by 4.
    v.regs[V::kStatus] = 0x80;
    rig.drawLine(0);
    EXPECT_EQ(v.regs[V::kStatus], 0x80) << "F set: no report";
    v.regs[V::kStatus] = 0x40 | 3;
    rig.drawLine(0);
    EXPECT_EQ(v.regs[V::kStatus], 0x40 | 3) << "O already set";
    v.regs[V::kStatus] = 0;
    for (int32_t &e : v.spriteLine)
        e = -1;
    v.renderSprites(0, 0, 0x3FFF, true);
    EXPECT_EQ(v.regs[V::kStatus], 0) << "suppressed";
    // Lines outside the display still evaluate sprites (for collisions).
    sprite(0, 0xFF, 0, 0, 15);
    sprite(1, 0xFF, 4, 0, 15);
    v.line = 260;                            // after runLine: line 261, V counter 218
    v.vram[0x1B00] = 217;
    v.vram[0x1B04] = 217;
    // Direct VRAM writes bypass the chip's own write path, so vramChanged is called before the
    // line runs.
    v.vramChanged();                         // written in place
    v.regs[V::kStatus] = 0;
    v.runLine();
    EXPECT_EQ(v.vCounter(), 218);
    // Exactly 0x20: two sprites do not exceed the limit, so only the collision bit appears.
    EXPECT_EQ(v.regs[V::kStatus], 0x20) << "collision outside the display";
}

TEST_F(TmsSprites, TerminatorEndsTheList)
{
    sprite(0, 0xFF, 0, 0, 15);
    // This call also writes 0xD0 into slot 2, which the next line overwrites so that sprite 2 is a
    // real sprite after the terminator.
    sprite(1, 0xD0, 40, 0, 15);             // y = 0xD0: the list ends here
    v.vram[0x1B08] = 0xFF;                  // sprite 2 would be on line 0
    v.vram[0x1B09] = 80;
    v.vram[0x1B0B] = 15;
    rig.drawLine(0);
    // Only sprite 0's eight pixels appear; sprite 2 at x 80 is never reached.
    EXPECT_EQ(spritePixels(0), 8);
}

// ---- mode 4 ---------------------------------------------------------------------------------

class Mode4 : public ::testing::Test {
protected:
    Rig rig{1};
    V &v = *rig.vdp;
    void SetUp() override
    {
        // Mode 4 (R0 bits 2 and 1): names at 0x3800, sprite attributes at 0x3F00 (y) and 0x3F80
        // (x, tile pairs), sprite patterns at 0 because R6 bit 2 is clear, backdrop taken from R7.
        rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}});
        for (int i = 0; i < 32; ++i)
            v.cram[i] = uint8_t(i < 16 ? i : 0x30 | (i & 15));
        v.vram[0x3F00] = 0xD0;
    }
    // A tile whose every pixel has colour index ci.
    void solidTile(int tile, int ci)
    {
        // A tile is 32 bytes: 4 bytes per row, one per bit plane, and plane p is 0xFF on every row
        // exactly when bit p of ci is set.
        for (int r = 0; r < 8; ++r)
            for (int p = 0; p < 4; ++p)
                v.vram[tile * 32 + r * 4 + p] = (ci >> p) & 1 ? 0xFF : 0x00;
    }
    // Name table entries are 16-bit little-endian words, 32 per row, at table + (row × 32 + col) ×
    // 2.
    void entry(int row, int col, uint16_t e, int table = 0x3800)
    {
        v.vram[table + (row * 32 + col) * 2] = uint8_t(e);
        v.vram[table + (row * 32 + col) * 2 + 1] = uint8_t(e >> 8);
    }
    // Mode 4 keeps y values in one run of 64 bytes and x/tile pairs in a second run at +0x80; the
    // 0xD0 written to the next y slot ends the list when the screen is 192 lines tall.
    void sprite(int s, uint8_t y, uint8_t x, uint8_t tile)
    {
        v.vram[0x3F00 + s] = y;
        v.vram[0x3F80 + 2 * s] = x;
        v.vram[0x3F81 + 2 * s] = tile;
        v.vram[0x3F00 + s + 1] = 0xD0;
    }
    uint16_t bg(int ci) { return v.paletteColor(ci); }
    uint16_t sp(int ci) { return v.paletteColor(16 + ci); }
};

TEST_F(Mode4, TileFlipsAndPaletteSelect)
{
    // Tile 1, row 0: colour index = column + 1 (0..7 -> 1..8); row 7: 9 everywhere.
    for (int c = 0; c < 8; ++c)
        for (int p = 0; p < 4; ++p)
            if (((c + 1) >> p) & 1)
                v.vram[32 + p] |= uint8_t(0x80 >> c);
    // Row 7 lives in bytes 28-31 of the tile; every plane that has a bit of 9 (planes 0 and 3) is
    // made solid.
    for (int p = 0; p < 4; ++p)
        v.vram[32 + 28 + p] = (9 >> p) & 1 ? 0xFF : 0;
    entry(0, 0, 0x0001);
    entry(0, 1, 0x0201);   // horizontal flip
    entry(0, 2, 0x0401);   // vertical flip
    entry(0, 3, 0x0801);   // sprite palette
    rig.drawLine(0);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(rig.pixel(c, 0), bg(c + 1)) << c;
        EXPECT_EQ(rig.pixel(8 + c, 0), bg(8 - c)) << c;
        EXPECT_EQ(rig.pixel(16 + c, 0), bg(9)) << c;
        EXPECT_EQ(rig.pixel(24 + c, 0), sp(c + 1)) << c;
    }
}

TEST_F(Mode4, PriorityAgainstSprites)
{
    // Tile 2 is all colour 0, tile 3 all colour 5, and tile 4, the sprite tile, all colour 7.
    solidTile(2, 0);
    solidTile(3, 5);
    solidTile(4, 7);                         // the sprite
    // Bit 12 (0x1000) gives a tile priority over sprites, but only its nonzero pixels hide them.
    entry(0, 0, 0x1002);                     // priority, colour 0: sprite shows
    entry(0, 1, 0x1003);                     // priority, colour 5: tile hides the sprite
    entry(0, 2, 0x0003);                     // no priority: sprite shows
    sprite(0, 0, 4, 4);                   // x 4..11
    sprite(1, 0, 12, 4);                  // x 12..19
    rig.drawLine(1);
    // x 3 lies before sprite 0, so the colour-0 priority tile shows through.
    EXPECT_EQ(rig.pixel(3, 1), bg(0));
    EXPECT_EQ(rig.pixel(4, 1), sp(7));
    EXPECT_EQ(rig.pixel(8, 1), bg(5));
    // x 8 and x 15 are in column 1, whose colour-5 priority tile covers both sprites; column 2 (x
    // 16-23) has no priority, so sprite 1 shows at x 16-19 and the tile returns at x 20.
    EXPECT_EQ(rig.pixel(15, 1), bg(5));
    EXPECT_EQ(rig.pixel(16, 1), sp(7));
    EXPECT_EQ(rig.pixel(19, 1), sp(7));
    EXPECT_EQ(rig.pixel(20, 1), bg(5));
}

TEST_F(Mode4, ScrollingAndLocks)
{
    // Every tile n has colour index n & 15; entry (row, col) = tile (row * 2 + col) & 15.
    for (int t = 0; t < 16; ++t)
        solidTile(t, t);
    // Each pixel's colour index is (row × 2 + col) & 15, so the expected colour identifies which
    // table row and column a scrolled pixel came from.
    for (int row = 0; row < 28; ++row)
        for (int col = 0; col < 32; ++col)
            entry(row, col, uint16_t((row * 2 + col) & 15));
    struct Case { const char *what; uint8_t r0; uint8_t hs, vs; int line, x; int row, col; };
    const Case cases[] = {
        {"no scroll", 0x06, 0, 0, 0, 0, 0, 0},
        {"vertical 0xF0 wraps at 224", 0x06, 0, 0xF0, 0, 0, 2, 0},
        {"vertical 8", 0x06, 0, 8, 0, 0, 1, 0},
        {"vertical wraps at 224", 0x06, 0, 210, 30, 0, 2, 0},
        {"horizontal 8 moves right", 0x06, 8, 0, 0, 8, 0, 0},
        {"horizontal 8: column 31 enters left", 0x06, 8, 0, 0, 0, 0, 31},
        {"horizontal lock on lines 0-15", 0x46, 8, 0, 15, 8, 1, 1},
        {"horizontal lock ends at line 16", 0x46, 8, 0, 16, 8, 2, 0},
        {"vertical lock for columns 24-31", 0x86, 0, 16, 0, 192, 0, 24},
        {"vertical lock spares column 23", 0x86, 0, 16, 0, 191, 2, 23},
        {"column 0 blanked", 0x26, 0, 0, 0, 7, -1, -1},
        {"column 1 not blanked", 0x26, 0, 0, 0, 8, 0, 1},
    };
    for (const Case &c : cases) {
        rig.regs({{0, c.r0}, {8, c.hs}, {9, c.vs}});
        // R8 and its latched copy kR15 both receive the case's value, so the drawn line sees the
        // same horizontal scroll whichever one it reads.
        v.regs[V::kR15] = c.hs;             // latched at the start of the line
        rig.drawLine(c.line);
        // row -1 marks the blanked column, which must show the backdrop colour instead of a tile.
        const uint16_t want = c.row < 0 ? v.backdropColor() : bg((c.row * 2 + c.col) & 15);
        EXPECT_EQ(rig.pixel(c.x, c.line), want) << c.what;
    }
}

TEST_F(Mode4, BlankedColumnHidesSprites)
{
    solidTile(1, 3);
    solidTile(4, 7);
    // R0 bit 5 blanks column 0; R7 0x02 makes the backdrop sprite-palette entry 2, as the check
    // below shows.
    rig.reg(0, 0x26);
    rig.reg(7, 0x02);
    for (int col = 0; col < 32; ++col)
        entry(0, col, 1);
    sprite(0, 0, 0, 4);
    rig.drawLine(1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(rig.pixel(x, 1), sp(2)) << x;
    EXPECT_EQ(rig.pixel(8, 1), bg(3));
}

TEST_F(Mode4, NameTableAddressing)
{
    struct Case { const char *what; int r0, r1; uint8_t r2; bool mask; int table; };
    // The base comes from R2 bits 3-1 × 0x400 (0x0D gives 0x3000) for 192 lines. For 224 lines (R1
    // bit 4) and 240 lines (R1 bit 3) only R2 bits 3-2 count and the table sits 0x700 higher:
    // 0x3700, or 0x1700 for 0x05. With nameTableMask set, a clear R2 bit 0 clears address bit 10.
    const Case cases[] = {
        {"192 lines", 0x06, 0xC0, 0x0D, false, 0x3000},
        {"224 lines", 0x06, 0xD0, 0x0D, false, 0x3700},
        {"240 lines", 0x06, 0xC8, 0x05, false, 0x1700},
        {"mask clears bit 10", 0x06, 0xC0, 0x0C, true, 0x3000 & ~0x400},
        {"mask bit set keeps it", 0x06, 0xC0, 0x0D, true, 0x3000},
    };
    solidTile(6, 6);
    for (const Case &c : cases) {
        // VRAM from 0x0800 to 0x3EFF is cleared between cases, which spares tile 6 at 0xC0 and the
        // sprite table at 0x3F00.
        for (int i = 0x0800; i < 0x3F00; ++i)
            v.vram[i] = 0;
        // nameTableMask is a field set directly on the chip, separate from any register.
        v.nameTableMask = c.mask;
        rig.regs({{0, uint8_t(c.r0)}, {1, uint8_t(c.r1)}, {2, c.r2}});
        // Row 4 of the table (display line 32, bit 10 of the offset clear).
        entry(4, 0, 6, c.table);
        rig.drawLine(32);
        EXPECT_EQ(rig.pixel(0, 32), bg(6)) << c.what;
    }
    // Row 16 lies past offset 0x400: with the mask it comes from row 0.
    for (int i = 0x0800; i < 0x3F00; ++i)
        v.vram[i] = 0;
    v.nameTableMask = 1;
    rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0x0E}});
    entry(0, 0, 6, 0x3800);
    // With the mask, bit 10 is cleared, so 0x3C00 reads 0x3800, where row 0 holds tile 6.
    rig.drawLine(128);
    EXPECT_EQ(rig.pixel(0, 128), bg(6));
    v.nameTableMask = 0;
    // Without the mask, row 16 is read at 0x3C00, which was cleared, so the pixel shows colour 0.
    rig.drawLine(128);
    EXPECT_EQ(rig.pixel(0, 128), bg(0));
}

TEST_F(Mode4, SpritesShiftSizeLimitAndEndMarker)
{
    solidTile(4, 7);
    solidTile(5, 9);
    struct Case { const char *what; uint8_t r0, r1; uint8_t tile; int first, last; };
    // R0 bit 3 moves every sprite 8 pixels left (40 becomes 32); R1 bit 0 doubles the width to 16
    // pixels; R1 bit 1 makes sprites 16 lines tall and ignores bit 0 of the tile number, so tile 5
    // draws tile 4 (colour 7) on its first row.
    const Case cases[] = {
        {"8 x 8", 0x06, 0xC0, 4, 40, 47},
        {"shifted left by 8", 0x0E, 0xC0, 4, 32, 39},
        {"magnified", 0x06, 0xC1, 4, 40, 55},
        {"tall uses an even tile", 0x06, 0xC2, 5, 40, 47},
    };
    for (const Case &c : cases) {
        rig.regs({{0, c.r0}, {1, c.r1}});
        sprite(0, 0, 40, c.tile);
        rig.drawLine(1);
        // Only x 24-63 are checked; outside the sprite the background is tile 0, colour 0.
        for (int x = 24; x < 64; ++x) {
            const bool in = x >= c.first && x <= c.last;
            EXPECT_EQ(rig.pixel(x, 1), in ? sp(7) : bg(0)) << c.what << " x " << x;
        }
    }
    // Tall sprites take rows 8-15 from the next tile.
    rig.regs({{0, 0x06}, {1, 0xC2}});
    sprite(0, 0, 40, 4);
    rig.drawLine(9);
    EXPECT_EQ(rig.pixel(40, 9), sp(9));
}

TEST_F(Mode4, NinthSpriteAndTheEndMarker)
{
    solidTile(4, 7);
    for (int s = 0; s < 9; ++s)
        sprite(s, 0, uint8_t(s * 16), 4);       // top = y + 1: line 1
    for (bool unlimited : {false, true}) {
        v.unlimitedSprites = unlimited;
        v.regs[V::kStatus] = 0;
        rig.drawLine(1);
        // The overflow flag and sprite number 8 are reported with or without unlimitedSprites.
        EXPECT_EQ(v.regs[V::kStatus], 0x40 | 8);
        // Sprite 8 at x 128 is drawn only when unlimited, while sprite 7 (x 112-119) is drawn
        // either way.
        EXPECT_EQ(rig.pixel(128, 1), unlimited ? sp(7) : bg(0));
        EXPECT_EQ(rig.pixel(119, 1), sp(7));
    }
    // 0xD0 ends the list only with 192 lines.
    v.regs[V::kStatus] = 0;
    // Rewriting sprites 0-2 also leaves a 0xD0 in slot 3, and setting slot 1 to 0xD0 then ends the
    // list after sprite 0.
    for (int s = 0; s < 3; ++s)
        sprite(s, 0, uint8_t(s * 16), 4);
    v.vram[0x3F00 + 1] = 0xD0;
    rig.drawLine(1);
    EXPECT_EQ(rig.pixel(32, 1), bg(0));
    rig.reg(1, 0xD0);                        // 224 lines
    rig.drawLine(1);
    EXPECT_EQ(rig.pixel(32, 1), sp(7));
    EXPECT_EQ(rig.pixel(16, 1), bg(0)) << "sprite 1 is at y 0xD0, off this line";
}

TEST_F(Mode4, SpriteCollisionWithinTheLimit)
{
    solidTile(4, 7);
    sprite(0, 0, 10, 4);
    sprite(1, 0, 14, 4);
    rig.drawLine(1);
    EXPECT_EQ(v.regs[V::kStatus] & 0x20, 0x20);
    // Transparent pixels do not collide.
    v.regs[V::kStatus] = 0;
    // Only sprite 1's tile changes; its transparent pixels must not count as an overlap.
    sprite(1, 0, 14, 6);                  // tile 6 is empty
    rig.drawLine(1);
    EXPECT_EQ(v.regs[V::kStatus] & 0x20, 0);
}

TEST_F(Mode4, SpritesWrapAtTheTop)
{
    // Tile 4: row r has colour index r + 1.
    for (int r = 0; r < 8; ++r)
        for (int p = 0; p < 4; ++p)
            v.vram[4 * 32 + r * 4 + p] = ((r + 1) >> p) & 1 ? 0xFF : 0x00;
    struct Case { const char *what; uint8_t y; int line; int row; };
    const Case cases[] = {
        {"y 0xFF: line 0 is row 0", 0xFF, 0, 0},
        {"y 0xFF: line 7 is row 7", 0xFF, 7, 7},
        {"y 0xFF: line 8 is clear", 0xFF, 8, -1},
        {"y 0xF8: line 0 is row 7", 0xF8, 0, 7},
        {"y 0xF8: line 1 is clear", 0xF8, 1, -1},
        {"y 0xFE: line 0 is row 1", 0xFE, 0, 1},
    };
    for (const Case &c : cases) {
        sprite(0, c.y, 40, 4);
        rig.drawLine(c.line);
        EXPECT_EQ(rig.pixel(40, c.line), c.row < 0 ? bg(0) : sp(c.row + 1)) << c.what;
    }
    // Nine sprites at 0xFF fill line 0 past the limit.
    for (int s = 0; s < 9; ++s)
        sprite(s, 0xFF, uint8_t(s * 16), 4);
    v.regs[V::kStatus] = 0;
    rig.drawLine(0);
    EXPECT_EQ(v.regs[V::kStatus], 0x40 | 8);
}

TEST_F(Mode4, WrappedSpriteCollidesWithAZoomedOne)
{
    // Zoomed sprites are 16 lines high: one at 0xFF covers lines 0-15, one at
    // 0x0E lines 15-30; they meet on line 15 only.
    solidTile(4, 7);
    // R1 bit 0 doubles sprites, so an 8 × 8 tile covers 16 lines.
    rig.reg(1, 0xC1);
    sprite(0, 0xFF, 40, 4);
    sprite(1, 0x0E, 40, 4);
    v.regs[V::kStatus] = 0;
    for (int line = 0; line < 15; ++line)
        rig.drawLine(line);
    EXPECT_EQ(v.regs[V::kStatus] & 0x20, 0);
    EXPECT_EQ(rig.pixel(40, 0), sp(7));
    rig.drawLine(15);
    EXPECT_EQ(v.regs[V::kStatus] & 0x20, 0x20);
}

// ---- mode choice and sprite table bases ------------------------------------------------------

// Display line 0 drawn with the given R0 and R1 (tables from R2..R7 as set).
std::vector<uint16_t> lineWith(Rig &rig, uint8_t r0, uint8_t r1)
{
    // R2-R7 are whatever the caller set; only R0 and R1 change here.
    rig.regs({{0, r0}, {1, r1}});
    // The first 256 frame words are preset to one marker value before drawing, so pixels the line
    // leaves unwritten compare equal in both calls instead of holding whatever the previous draw
    // left.
    for (int x = 0; x < 256; ++x)
        rig.vdp->frame[x] = 0x0842;
    rig.drawLine(0);
    return std::vector<uint16_t>(rig.vdp->frame, rig.vdp->frame + 256);
}

TEST(VdpModes, RegisterBitsChooseTheMode)
{
    // Each register pair must draw display line 0 exactly as the plain mode it
    // stands for. VRAM holds noise, so every mode draws a line of its own.
    struct Case { const char *what; int variant; uint8_t r0, r1, plainR0, plainR1; };
    // Each case pairs a mixed register setting with the plain mode it must draw as; variant 1 is
    // the chip that has mode 4 (R0 bit 2).
    const Case cases[] = {
        {"M2 wins over M3: multicolour", 0, 0x02, 0xC8, 0x00, 0xC8},
        {"M1 with M3: text", 0, 0x02, 0xD0, 0x00, 0xD0},
        {"M1 with M2: text", 0, 0x00, 0xD8, 0x00, 0xD0},
        {"R0 bit 2 means nothing on the TMS9918A", 0, 0x04, 0xC0, 0x00, 0xC0},
        {"R0 bit 2 with M3: Graphics II on the TMS9918A", 0, 0x06, 0xC0, 0x02, 0xC0},
        {"M4 with M1: text", 1, 0x04, 0xD0, 0x00, 0xD0},
        {"M4 with M2: mode 4", 1, 0x04, 0xC8, 0x04, 0xC0},
        {"M4 with M3: mode 4", 1, 0x06, 0xC0, 0x04, 0xC0},
        {"M4 with M2 and M1: text", 1, 0x04, 0xD8, 0x00, 0xD0},
    };
    for (const Case &c : cases) {
        Rig rig(c.variant);
        V &v = *rig.vdp;
        for (int i = 0; i < 0x4000; ++i)
            v.vram[i] = uint8_t(i * 73 + (i >> 8) * 29 + 11);
        for (int i = 0; i < 32; ++i)
            v.cram[i] = uint8_t(i * 5 + 3);
        // Table bases shared by every mode, with R3 0xFF and R4 0x03 unmasking the Graphics II
        // tables.
        rig.regs({{2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x7F}, {6, 0x07}, {7, 0xF4}});
        const std::vector<uint16_t> got = lineWith(rig, c.r0, c.r1);
        const std::vector<uint16_t> want = lineWith(rig, c.plainR0, c.plainR1);
        EXPECT_EQ(got, want) << c.what;
    }
    // The plain modes themselves differ on this VRAM.
    Rig rig(1);
    for (int i = 0; i < 0x4000; ++i)
        rig.vdp->vram[i] = uint8_t(i * 73 + (i >> 8) * 29 + 11);
    for (int i = 0; i < 32; ++i)
        rig.vdp->cram[i] = uint8_t(i * 5 + 3);
    rig.regs({{2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x7F}, {6, 0x07}, {7, 0xF4}});
    // The plain modes in order: Graphics I, Graphics II, multicolour, text and mode 4; no two may
    // produce the same line, or the equalities above would prove nothing.
    const std::pair<uint8_t, uint8_t> plain[] = {{0x00, 0xC0}, {0x02, 0xC0}, {0x00, 0xC8}, {0x00, 0xD0}, {0x04, 0xC0}};
    std::vector<std::vector<uint16_t>> lines;
    for (auto &p : plain)
        lines.push_back(lineWith(rig, p.first, p.second));
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_NE(lines[i], lines[j]) << i << " " << j;
}

TEST(VdpModes, TallModesDrawMode4NotText)
{
    // M1 (224 lines) and M2 (240 lines) with M4 and M3 are mode 4 with the
    // table at 0x700 past its 2 KB boundary; line 0 matches the 192-line mode
    // given the same row of entries.
    for (uint8_t r1 : {uint8_t(0xD0), uint8_t(0xC8)}) {
        Rig rig(1);
        V &v = *rig.vdp;
        for (int i = 0; i < 0x4000; ++i)
            v.vram[i] = uint8_t(i * 73 + (i >> 8) * 29 + 11);
        for (int i = 0; i < 32; ++i)
            v.cram[i] = uint8_t(i * 5 + 3);
        // No sprite covers line 0 and none ends the list.
        for (int s = 0; s < 64; ++s)
            v.vram[0x3F00 + s] = 0xE0;
        // R2 0x0D sets the table at 0x3000 for 192 lines and at 0x3700 for the tall modes.
        rig.regs({{2, 0x0D}, {5, 0x7F}, {6, 0xFB}, {7, 0xF4}});
        const std::vector<uint16_t> tall = lineWith(rig, 0x06, r1);
        for (int i = 0; i < 64; ++i)
            v.vram[0x3000 + i] = v.vram[0x3700 + i];
        const std::vector<uint16_t> plain = lineWith(rig, 0x06, 0xC0);
        EXPECT_EQ(tall, plain) << std::hex << int(r1);
    }
}

TEST(VdpSprites, TableBasesFromR5AndR6)
{
    struct Case { const char *what; int variant; uint8_t r5, r6; int attributes, patterns; };
    const Case cases[] = {
        {"TMS: R5 bit 7 unused", 0, 0xFF, 0x07, 0x3F80, 0x3800},
        {"TMS: lowest bases", 0, 0x80, 0xF8, 0x0000, 0x0000},
        {"TMS: R5 bit 0, R6 bits 2-0", 0, 0x01, 0x05, 0x0080, 0x2800},
        {"mode 4: R5 bits 7 and 0 unused", 1, 0xFF, 0xFB, 0x3F00, 0x0000},
        {"mode 4: R5 bit 1, R6 bit 2", 1, 0x83, 0x04, 0x0100, 0x2000},
        {"mode 4: only R6 bit 2 counts", 1, 0x7E, 0xFF, 0x3F00, 0x2000},
    };
    for (const Case &c : cases) {
        Rig rig(c.variant);
        V &v = *rig.vdp;
        const int a = c.attributes;
        uint16_t white;
        if (c.variant == 0) {
            // Graphics I; colour table in an unused, empty area: the background is the backdrop.
            rig.regs({{0, 0x00}, {1, 0xC0}, {2, 0x0E}, {3, 0x40}, {4, 0x00}, {5, c.r5}, {6, c.r6}, {7, 0x01}});
            v.vram[a] = 49;                     // top 50
            v.vram[a + 1] = 100;
            v.vram[a + 2] = 3;
            v.vram[a + 3] = 15;
            v.vram[a + 4] = 0xD0;
            v.vram[c.patterns + 3 * 8] = 0xFF;
            white = v.tmsPalette[15];
        } else {
            rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, c.r5}, {6, c.r6}, {7, 0x00}});
            v.vram[a] = 49;
            v.vram[a + 1] = 0xD0;
            v.vram[a + 0x80] = 100;
            v.vram[a + 0x81] = 3;
            v.vram[c.patterns + 3 * 32] = 0xFF; // row 0, plane 0: colour index 1
            v.cram[17] = 0x3F;
            white = 0xFFFF;
        }
        rig.drawLine(50);
        EXPECT_EQ(rig.pixel(99, 50), 0x0000) << c.what;
        EXPECT_EQ(rig.pixel(100, 50), white) << c.what;
        EXPECT_EQ(rig.pixel(107, 50), white) << c.what;
        EXPECT_EQ(rig.pixel(108, 50), 0x0000) << c.what;
    }
}

TEST(VdpCaches, HeightChangedMidFrameInTheGameGearWindow)
{
    // A window row shows display line L at one height and L + 16 at another:
    // a cached line already stored must be stored again once the other
    // height wrote its row. Compared with a chip drawing every line afresh.
    Rig cached(1), plain(1);
    // Both rigs receive identical Game Gear setup: noisy tile data below 0x3800, a varied name
    // table from 0x3800, an empty sprite list and a colour ramp.
    for (Rig *r : {&cached, &plain}) {
        r->vdp->setGameGearMode();
        r->regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {7, 0x00}});
        for (int i = 0; i < 0x3800; ++i)
            r->vdp->vram[i] = uint8_t(i * 37 + (i >> 7));
        for (int i = 0; i < 0x700; ++i)
            r->vdp->vram[0x3800 + i] = uint8_t(i % 5 ? i : i >> 2);
        r->vdp->vram[0x3F00] = 0xD0;
        for (int i = 0; i < 32; ++i)
            r->vdp->cram[i] = uint8_t(i * 9);
        r->vdp->vramChanged();
    }
    // Four whole frames of 262 lines each, with R1 written before each line so the height can
    // change mid-frame.
    for (int frame = 0; frame < 4; ++frame) {
        for (int l = 0; l < 262; ++l) {
            // Frame 1 turns to 224 lines a third of the way down; frame 2 starts
            // with 192 again.
            const uint8_t r1 = (frame == 1 && l > 100) ? 0xD0 : 0xC0;
            for (Rig *r : {&cached, &plain})
                r->vdp->regs[V::kR1] = r1;
            // Only the reference rig is told that VRAM changed before every line; the other keeps
            // whatever it stored between lines.
            plain.vdp->vramChanged();
            cached.vdp->runLine();
            plain.vdp->runLine();
        }
        // Compares the 160 × 144 window, two bytes per pixel, after each frame.
        ASSERT_EQ(std::memcmp(cached.vdp->frame, plain.vdp->frame, 160 * 144 * 2), 0) << "frame " << frame;
    }
}

TEST(VdpGameGear, WindowEdges)
{
    Rig rig(1);
    V &v = *rig.vdp;
    v.setGameGearMode();
    // With the display off every drawn pixel is the backdrop, colour RAM entry 16 + 0.
    rig.regs({{0, 0x06}, {1, 0x80}, {7, 0x00}});   // display off: every pixel is the backdrop
    // The whole 256 × 240 frame buffer is filled with a marker so any pixel the window leaves
    // untouched can be detected.
    for (int i = 0; i < 256 * 240; ++i)
        v.frame[i] = 0x1234;
    for (int l = 0; l < 192; ++l)
        rig.drawLine(l);
    // The backdrop is black in the Game Gear window; everything inside was written.
    for (int i = 0; i < 160 * 144; ++i)
        ASSERT_EQ(v.frame[i], 0) << i;
    // The window is packed at the start of the frame as 160 × 144 words, so index 23040 is the
    // first one past it.
    EXPECT_EQ(v.frame[160 * 144], 0x1234) << "nothing written past the window";

    // Single pixels around the window.
    for (int i = 0; i < 256 * 240; ++i)
        v.frame[i] = 0;
    struct Case { int line, x; int index; };
    // For 192 lines the window is centred: rows (192 - 144) / 2 = 24 to 167 and columns (256 -
    // 160) / 2 = 48 to 207, at index (line - 24) × 160 + (x - 48). Points one step outside each
    // edge must be ignored.
    const Case cases[] = {
        {24, 48, 0}, {24, 207, 159}, {167, 48, 143 * 160}, {167, 207, 143 * 160 + 159},
        {23, 100, -1}, {168, 100, -1}, {100, 47, -1}, {100, 208, -1},
    };
    for (const Case &c : cases) {
        // frameChanged is cleared before each call; it reads 1 only when a pixel actually landed
        // in the window.
        v.frameChanged = 0;
        v.putPixel(c.line, c.x, 0xABCD);
        if (c.index >= 0) {
            EXPECT_EQ(v.frame[c.index], 0xABCD) << c.line << "," << c.x;
            EXPECT_EQ(v.frameChanged, 1);
        } else {
            EXPECT_EQ(v.frameChanged, 0) << c.line << "," << c.x;
        }
    }
    // The window moves with the height.
    rig.reg(1, 0xD0);
    v.frameChanged = 0;
    // At 224 lines the top row becomes (224 - 144) / 2 = 40, so (40, 48) is index 0.
    v.putPixel(40, 48, 0x1111);
    EXPECT_EQ(v.frame[0], 0x1111);
    // Out-of-range calls are ignored.
    v.putPixel(-1, 0, 1);
    v.putPixel(240, 0, 1);
    v.putPixel(0, 256, 1);
}

// ---- golden frames -----------------------------------------------------------------------------

// 8 x 8 shapes shared by the fixtures.
const uint8_t kGlyphs[8][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},   // blank
    {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF},   // box
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},   // diagonal
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},   // checker
    {0xFE, 0x80, 0x80, 0xFC, 0x80, 0x80, 0x80, 0x00},   // the letter F
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},   // solid
    {0x3C, 0x42, 0x81, 0x81, 0x81, 0x81, 0x42, 0x3C},   // ring
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},   // stripes
};

void graphics1Tables(V &v)
{
    // Every one of the 256 names gets glyph n & 7, so the eight shapes repeat across the screen.
    for (int n = 0; n < 256; ++n)
        for (int r = 0; r < 8; ++r)
            v.vram[n * 8 + r] = kGlyphs[n & 7][r];
    // 32 colour bytes, one per group of eight names: foreground k & 15 and background (3k + 1) &
    // 15.
    for (int k = 0; k < 32; ++k)
        v.vram[0x2000 + k] = uint8_t((k & 15) << 4 | ((k * 3 + 1) & 15));
    // Names run 0-255 in order in each third of the 768-entry table at 0x1800.
    for (int i = 0; i < 768; ++i)
        v.vram[0x1800 + i] = uint8_t(i);
}

// TMS sprites: early clock, a terminator, the top edge and the right edge.
void tmsSpriteTable(V &v)
{
    // Each row is y, x, name, attribute; attribute bit 7 moves a sprite 32 pixels left and bits
    // 3-0 give its colour. Slot 6 holds the 0xD0 terminator, so slot 7 is never drawn.
    const uint8_t sprites[][4] = {
        {0x0F, 40, 0, 15},        // plain
        {0x2F, 40, 0, 0x88},      // early clock: starts at x = 8
        {0xFF, 100, 0, 10},       // top = 0
        {0x5F, 250, 0, 2},        // clipped at the right
        {0x7F, 60, 0, 0},         // colour 0: invisible
        {0x12, 44, 0, 7},         // overlaps sprite 0 from behind
        {0xD0, 0, 0, 0},          // end of the list
        {0x7F, 128, 0, 15},       // never shown
    };
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 4; ++k)
            v.vram[0x1B00 + 4 * s + k] = sprites[s][k];
    // Sprite pattern 0: a 16 x 16 arrow (rows 0-15 left, then rows 0-15 right).
    const uint8_t left[16] = {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF,
                              0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
    const uint8_t right[16] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0};
    // The 16 × 16 arrow is stored as 16 left-half rows followed by 16 right-half rows; in 8 × 8
    // modes only the first eight bytes are used.
    for (int r = 0; r < 16; ++r) {
        v.vram[0x3800 + r] = left[r];
        v.vram[0x3800 + 16 + r] = right[r];
    }
}

void mode4Tiles(V &v)
{
    // Background palette: a ramp; sprite palette: bright primaries.
    const uint8_t bgPal[16] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x0B, 0x0F, 0x0E,
                               0x0C, 0x1C, 0x2C, 0x3C, 0x38, 0x34, 0x30, 0x3F};
    const uint8_t spPal[16] = {0x00, 0x03, 0x0C, 0x30, 0x0F, 0x3C, 0x33, 0x3F,
                               0x15, 0x2A, 0x17, 0x1D, 0x35, 0x3A, 0x2B, 0x3F};
    // Mode 4 without Game Gear uses one colour RAM byte per entry: 16 background entries followed
    // by 16 sprite entries.
    for (int i = 0; i < 16; ++i) {
        v.cram[i] = bgPal[i];
        v.cram[16 + i] = spPal[i];
    }
    // Tile 1: the letter F with each row in its own colour (asymmetric, shows flips).
    // Tile 2: checker of colour 0 and colour 9. Tile 3: colour 5 with a colour-12 border.
    // Tile 4 (sprite): a ring of colour 3 filled with colour 7.
    auto setPixel = [&v](int tile, int r, int c, int ci) {
        // Clears pixel c's bit in each of the four plane bytes of row r and sets it again where
        // bit p of ci is 1, so a pixel can be overwritten with any colour index.
        for (int p = 0; p < 4; ++p) {
            uint8_t &b = v.vram[tile * 32 + r * 4 + p];
            b = uint8_t((b & ~(0x80 >> c)) | (((ci >> p) & 1) ? (0x80 >> c) : 0));
        }
    };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // Tile 1 draws the set bits of the letter glyph in colour r + 8 on a colour-1 ground,
            // so each row has its own colour and every flip is visible.
            setPixel(1, r, c, (kGlyphs[4][r] & (0x80 >> c)) ? r + 8 : 1);
            setPixel(2, r, c, ((r + c) & 1) ? 9 : 0);
            setPixel(3, r, c, (r == 0 || r == 7 || c == 0 || c == 7) ? 12 : 5);
            const bool ring = (kGlyphs[6][r] & (0x80 >> c)) != 0;
            // The fill is the inside of the ring less the four inner corners, so it stays within
            // the ring's curve; all other pixels are 0 and transparent.
            const bool inside = !ring && r > 0 && r < 7 && c > 1 && c < 6 &&
                                !((r == 1 || r == 6) && (c == 2 || c == 5));
            setPixel(4, r, c, ring ? 3 : (inside ? 7 : 0));
        }
    // Name table at 0x3800.
    for (int row = 0; row < 28; ++row)
        for (int col = 0; col < 32; ++col) {
            uint16_t e;
            // Bits 9-10 cycle through no flip, horizontal, vertical and both across every four
            // columns.
            const int flips = (col & 3) << 9;
            // Rows 0-5 use tile 1, rows 6-11 add the sprite palette, rows 12-17 use tile 2 with
            // priority on even columns, and rows 18-27 use tile 3 with priority where column bit 1
            // is set.
            if (row < 6)
                e = uint16_t(1 | flips);
            else if (row < 12)
                e = uint16_t(1 | flips | 0x800);
            else if (row < 18)
                e = uint16_t(2 | ((col & 1) ? 0 : 0x1000));
            else
                e = uint16_t(3 | ((col & 2) ? 0x1000 : 0));
            v.vram[0x3800 + (row * 32 + col) * 2] = uint8_t(e);
            v.vram[0x3800 + (row * 32 + col) * 2 + 1] = uint8_t(e >> 8);
        }
    // Sprites over the priority rows, a stack of nine on one line, and a
    // sprite near the left edge.
    int s = 0;
    // Each call fills the next slot s with tile 4 and advances s, so the list grows in order.
    auto spr = [&v, &s](int y, int x) {
        v.vram[0x3F00 + s] = uint8_t(y);
        v.vram[0x3F80 + 2 * s] = uint8_t(x);
        v.vram[0x3F81 + 2 * s] = 4;
        ++s;
    };
    for (int i = 0; i < 8; ++i)
        spr(12 * 8 + 3 + i * 5, 10 + i * 29);
    for (int i = 0; i < 9; ++i)
        spr(18 * 8 + 10, 20 + i * 24);
    spr(40, 2);
    // The terminator follows the eighteenth sprite, in slot 18.
    v.vram[0x3F00 + s] = 0xD0;
}

// One golden frame: name also labels the dump file, variant picks the rig, setup programs
// registers and memory, width × height is the expected frame size, and md5 is the hex digest of
// its pixels.
struct Golden {
    const char *name;
    int variant;
    std::function<void(Rig &)> setup;
    int width, height;
    const char *md5;
};

const Golden kGolden[] = {
    {"graphics1", 0,
     [](Rig &rig) {
         rig.regs({{0, 0x00}, {1, 0xC0}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x05}});
         graphics1Tables(*rig.vdp);
         tmsSpriteTable(*rig.vdp);
     },
     256, 192, "9776d72094993f4f89cc49ebeaed5dad"},
    {"graphics2", 0,
     [](Rig &rig) {
         // Graphics II with full-size tables: patterns 0x0000-0x17FF, colours 0x2000-0x37FF, names
         // at 0x3800, sprite attributes at 0x3B00.
         rig.regs({{0, 0x02}, {1, 0xC0}, {2, 0x0E}, {3, 0xFF}, {4, 0x03}, {5, 0x76}, {6, 0x03}, {7, 0x04}});
         V &v = *rig.vdp;
         for (int i = 0; i < 768; ++i)
             v.vram[0x3800 + i] = uint8_t(i);
         for (int t = 0; t < 3; ++t)
             for (int n = 0; n < 256; ++n)
                 for (int r = 0; r < 8; ++r) {
                     // Each third shifts the glyph choice by t, so the three thirds look
                     // different.
                     v.vram[(t * 256 + n) * 8 + r] = kGlyphs[(n + t) & 7][r];
                     v.vram[0x2000 + (t * 256 + n) * 8 + r] =
                         uint8_t(((n + r) & 15) << 4 | ((t * 5 + r + 2) & 15));
                 }
         v.vram[0x3B00] = 0xD0;
     },
     256, 192, "0ae446696d809885c29a3d520b648dc6"},
    {"multicolor", 0,
     [](Rig &rig) {
         // Multicolour (R1 bit 3): names at 0x0800, and each pattern byte holds two colour nibbles
         // instead of pixel bits.
         rig.regs({{0, 0x00}, {1, 0xC8}, {2, 0x02}, {4, 0x00}, {5, 0x36}, {7, 0x01}});
         V &v = *rig.vdp;
         for (int i = 0; i < 768; ++i)
             v.vram[0x0800 + i] = uint8_t(i);
         for (int n = 0; n < 256; ++n)
             for (int k = 0; k < 8; ++k)
                 v.vram[n * 8 + k] = uint8_t(((n + k) & 15) << 4 | ((n * 3 + k + 7) & 15));
         v.vram[0x1B00] = 0xD0;
     },
     256, 192, "7cf331c99dd23e025ea323a616c9ca8e"},
    {"text", 0,
     [](Rig &rig) {
         // Text mode with colour 15 text on a colour-4 background; the 960 names fill 40 columns
         // by 24 rows.
         rig.regs({{0, 0x00}, {1, 0xD0}, {2, 0x02}, {4, 0x00}, {7, 0xF4}});
         V &v = *rig.vdp;
         for (int i = 0; i < 960; ++i)
             v.vram[0x0800 + i] = uint8_t((i / 40 + i % 40) & 7);
         for (int n = 0; n < 8; ++n)
             for (int r = 0; r < 8; ++r)
                 v.vram[n * 8 + r] = kGlyphs[n][r];
     },
     256, 192, "f3e6b0616204001dd94731dc1b0a4bbe"},
    {"tms_sprites_8", 0,
     [](Rig &rig) {
         // The same sprite list is drawn under each of the four R1 size settings; only R1 bits 1-0
         // differ between these four entries.
         rig.regs({{0, 0x00}, {1, 0xC0}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x04}});
         tmsSpriteTable(*rig.vdp);
     },
     256, 192, "dd06694224b2419a515acdc7bbbebeac"},
    {"tms_sprites_8_magnified", 0,
     [](Rig &rig) {
         rig.regs({{0, 0x00}, {1, 0xC1}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x04}});
         tmsSpriteTable(*rig.vdp);
     },
     256, 192, "be445845fcd89737f8bd9bd11986103b"},
    {"tms_sprites_16", 0,
     [](Rig &rig) {
         rig.regs({{0, 0x00}, {1, 0xC2}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x04}});
         tmsSpriteTable(*rig.vdp);
     },
     256, 192, "2b12bfa10c7bb2d107fe70e31de40d25"},
    {"tms_sprites_16_magnified", 0,
     [](Rig &rig) {
         rig.regs({{0, 0x00}, {1, 0xC3}, {2, 0x06}, {3, 0x80}, {4, 0x00}, {5, 0x36}, {6, 0x07}, {7, 0x04}});
         tmsSpriteTable(*rig.vdp);
     },
     256, 192, "ca35030c73c80776f5f2dfbf2838fd76"},
    {"mode4_flips_priority", 1,
     [](Rig &rig) {
         // Mode 4 with no scrolling, showing the flips, palettes and priority rows of mode4Tiles.
         rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}, {8, 0}, {9, 0}});
         mode4Tiles(*rig.vdp);
     },
     256, 192, "978bcc0020882935819bc07d0fbdc183"},
    {"mode4_scroll_locks", 1,
     [](Rig &rig) {
         // R0 0xE6 turns on the vertical lock, the horizontal lock and the blanked first column
         // together, with scroll values 13 and 0xF0 and backdrop entry 14.
         rig.regs({{0, 0xE6}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x0E}, {8, 13}, {9, 0xF0}});
         mode4Tiles(*rig.vdp);
     },
     256, 192, "cf624fb4b2fc9ad8835f2fcf0919fa28"},
    {"mode4_scroll", 1,
     [](Rig &rig) {
         // R0 bit 3 shifts sprites left, R1 bit 0 doubles them, and both scrolls are large enough
         // to wrap.
         rig.regs({{0, 0x0E}, {1, 0xC1}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}, {8, 200}, {9, 100}});
         mode4Tiles(*rig.vdp);
     },
     256, 192, "0461a064004a40c2e0afc90b98932f56"},
    {"mode4_sprites_wrap_top", 1,
     [](Rig &rig) {
         rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}, {8, 0}, {9, 0}});
         V &v = *rig.vdp;
         mode4Tiles(v);
         // Four sprites sliding in from the top edge: 2, 4, 7 and 8 rows shown.
         const uint8_t ys[4] = {0xF9, 0xFB, 0xFE, 0xFF};
         for (int i = 0; i < 4; ++i)
             v.vram[0x3F00 + i] = ys[i];
     },
     256, 192, "e59847f1a6c5fcdf3e596b5a808f74d8"},
    {"mode4_224", 1,
     [](Rig &rig) {
         // 224 lines with a vertical scroll of 16; the table then lives at 0x3700.
         rig.regs({{0, 0x06}, {1, 0xD0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}, {9, 16}});
         V &v = *rig.vdp;
         mode4Tiles(v);
         // The tall modes read the table at 0x3700.
         for (int i = 0; i < 0x700; ++i)
             v.vram[0x3700 + i] = v.vram[0x3800 + (i % 0x600)];
         // Slot 17, the left-edge sprite of mode4Tiles, is moved to top 201, below where a
         // 192-line screen ends.
         v.vram[0x3F00 + 17] = 200;          // sprite below line 192
         v.vram[0x3F80 + 34] = 100;
         v.vram[0x3F81 + 34] = 4;
         v.vram[0x3F00 + 18] = 0xD0;          // not an end marker here: shown at line 209
         v.vram[0x3F80 + 36] = 140;
         v.vram[0x3F81 + 36] = 4;
         v.vram[0x3F00 + 19] = 0xD0;
     },
     256, 224, "35a36fce2eb79648e3df6e4518529e7c"},
    {"game_gear", 1,
     [](Rig &rig) {
         V &v = *rig.vdp;
         // The mode is set before the registers and tiles; the loop below then writes colour RAM
         // as two-byte entries over the one-byte values mode4Tiles left.
         v.setGameGearMode();
         rig.regs({{0, 0x06}, {1, 0xC0}, {2, 0xFF}, {5, 0xFF}, {6, 0xFB}, {7, 0x00}});
         mode4Tiles(v);
         // Game Gear colour RAM: 12-bit colours, two bytes an entry.
         for (int i = 0; i < 32; ++i) {
             v.cram[2 * i] = uint8_t((i * 0x1F) & 0xFF);
             v.cram[2 * i + 1] = uint8_t(15 - (i & 15));
         }
     },
     160, 144, "9833972a212ca8c4b5a52d68164882dc"},
};

TEST(VdpGolden, Frames)
{
    for (const Golden &g : kGolden) {
        // Each golden frame uses a fresh rig, so no state leaks between entries.
        Rig rig(g.variant);
        g.setup(rig);
        // runToFrameEnd runs the chip until a frame reaches the rig's frame list; lastFrame
        // returns that frame's pixels.
        rig.runToFrameEnd();
        ASSERT_FALSE(rig.fe.frames.empty()) << g.name;
        const std::vector<uint16_t> px = rig.lastFrame();
        // The size check runs before hashing, so a wrong frame size is reported as such instead of
        // as a digest mismatch.
        ASSERT_EQ(px.size(), size_t(g.width) * size_t(g.height)) << g.name;
        vdptest::dumpFrame(g.name, px, g.width, g.height);
        EXPECT_EQ(vdptest::md5(px), g.md5) << g.name;
    }
}

TEST(VdpGolden, DotPacingDrawsTheSameFrames)
{
    for (const Golden &g : kGolden) {
        // Only the variant-1 entries are run again this way.
        if (g.variant != 1)
            continue;
        Rig rig(1);
        g.setup(rig);
        // Calls clock() until frameCount leaves 0, capped at 342 × 262 calls; the resulting frame
        // must hash the same as when the whole frame is drawn at once.
        for (int n = 0; n < 342 * 262 && rig.vdp->frameCount == 0; ++n)
            rig.vdp->clock();
        ASSERT_FALSE(rig.fe.frames.empty()) << g.name;
        EXPECT_EQ(vdptest::md5(rig.lastFrame()), g.md5) << g.name;
    }
}

} // namespace
