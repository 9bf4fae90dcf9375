// Tom's golden frames: object lists rebuilt before each field, as a guest
// must, run through whole fields at the reset timing; the second field's
// picture is compared with a hash fixed after a person looked at it. Beside
// each hash a few pixel checks say what a mismatch broke.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "dev_tom.h"
#include "fake_frontend.h"
#include "golden.h"
#include "jaguar_test_bus.h"
#include "object_list.h"

namespace {

// Lists, picture data and sprite data sit far apart in bus memory: a 320 x 200 picture at kData
// takes 320 * 200 * 2 = 0x1F400 bytes and ends at 0x11F400, short of kSprite.
constexpr uint32_t kList = 0x10000, kData = 0x100000, kSprite = 0x200000;
// Both start from 0x06C1, the reset value of register 0x28. The RGB mode sets bits 1-2, giving
// 0x06C7. The CRY mode clears them, which leaves 0x06C1 itself. The checks decode these frames
// with pixelToRgb mode 3 for RGB and mode 0 for CRY.
constexpr uint32_t kRgbMode = 0x06C1 | 0x6, kCryMode = 0x06C1 & ~0x6u;

// Tom alone on the test bus, beside a fake frontend whose frames vector grows each time Tom hands
// over a picture; runFields counts on that growth to find field ends.
struct FrameRig
{
    FakeFrontend fe;
    jaguarTestBus bus;
    std::unique_ptr<devTom> tom = std::make_unique<devTom>("Tom", nullptr, 0);
    FrameRig()
    {
        // The object processor fetches list phrases and bitmap data through these 64-bit hooks, so
        // whatever a test pokes into bus memory is what it reads and writes back.
        tom->read64.bind<&jaguarTestBus::read64>(&bus);
        tom->write64.bind<&jaguarTestBus::write64>(&bus);
        // Set once: every build writes its first object at kList, so the pointer never changes
        // between fields.
        setList(kList);
    }
    void w16(uint32_t a, uint16_t v)
    {
        // Big-endian: the high byte goes to a, the low byte to a + 1.
        tom->writeByte(a, uint8_t(v >> 8));
        tom->writeByte(a + 1, uint8_t(v));
    }
    void setList(uint32_t a)
    {
        // The list address is split over two words, the low 16 bits at 0xF00020 and the high bits
        // at 0xF00022; kList 0x10000 writes 0x0000 then 0x0001.
        w16(0xF00020, uint16_t(a));
        w16(0xF00022, uint16_t(a >> 16));
    }
    // Two fields, the list rebuilt at the start of each.
    void runFields(const std::function<void()> &build)
    {
        for (int field = 0; field < 2; ++field) {
            // The build must come first in each field: as it draws, the object processor writes
            // each bitmap's lowered height and advanced data address back into the list (see
            // BitmapDrawsAndWritesBack), so last field's list would already be spent.
            build();
            const size_t frames = fe.frames.size();
            // Runs half lines until the frontend receives one more frame, giving up after 600 so
            // that a missing picture fails the assert below rather than looping for ever.
            for (int guard = 0; guard < 600 && fe.frames.size() == frames; ++guard)
                tom->runHalfLine();
            // A fatal assert here returns only from runFields; the test then goes on to its own
            // pixel checks, which fail in their turn.
            ASSERT_EQ(fe.frames.size(), frames + 1);
            // Run on to the end of the field.
            while ((tom->reg(0x06) & 0x7FF) != 0)
                tom->runHalfLine();
        }
    }
    // The frame as 0xAARRGGBB.
    QImage image() const
    {
        // One word for every pixel of the full kWidth x kHeight frame, not only the area the
        // bitmaps cover, so the hash also covers pixels no object touches.
        std::vector<uint32_t> argb(devTom::kWidth * devTom::kHeight);
        for (size_t i = 0; i < argb.size(); ++i) {
            const uint32_t p = tom->Frame[i];
            // Frame words keep red in the low byte (RGB red is 0x0000F8), so the low and high
            // bytes swap: 0x0000F8 becomes 0xF80000, and the top byte stays 0.
            argb[i] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
        }
        return golden::imageFromArgb(argb.data(), devTom::kWidth, devTom::kHeight, devTom::kWidth);
    }
    // Raw Frame value in the layout pixelToRgb returns, so checks compare it with pixelToRgb
    // results or with literals such as 0xF8 for full red.
    uint32_t px(int x, int y) const { return tom->Frame[y * devTom::kWidth + x]; }
};

// Packs the word that pixelToRgb mode 3 reads: red in bits 11-15, blue in bits 6-10, green in bits
// 0-5. For example, rgb16(31, 0, 0) is 0xF800.
uint16_t rgb16(uint32_t r5, uint32_t g6, uint32_t b5) { return uint16_t((r5 << 11) | (b5 << 6) | g6); }

// A 320 x 200 RGB gradient at (0, 0) of the display.
void gradient(jaguarTestBus &bus, uint32_t at)
{
    // Red rises with x to 31 at x 319, and green rises with y to 63 at y 199. Blue cycles every 16
    // steps of x + y. Row y starts at at + y * 640.
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            bus.poke16(at + (y * 320 + x) * 2, rgb16(x * 31 / 319, y * 63 / 199, (x + y) / 16 & 31));
}

objlist::Bitmap bitmap16(uint32_t data, uint32_t width, uint32_t height)
{
    objlist::Bitmap b;
    b.y = 48;
    b.height = height;
    b.data = data;
    b.depth = 4;
    b.phrases = width / 4;
    b.stride = width / 4;
    return b;
}

TEST(TomFrames, RgbGradient)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    gradient(r.bus, kData);
    r.runFields([&] {
        objlist::Bitmap b = bitmap16(kData, 320, 200);
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
    });
    // Pixel (0, 0) has red, green and blue all 0 in the gradient. Row 200 lies past the bitmap's
    // 200 rows, where no object draws.
    EXPECT_EQ(r.px(0, 0), 0u);
    EXPECT_EQ(r.px(319, 0) & 0xFF, 0xF8u) << "full red at the right";
    EXPECT_EQ(r.px(0, 199) & 0xFF00, 0xFC00u) << "full green at the bottom";
    EXPECT_EQ(r.px(0, 200), 0u) << "below the bitmap";
    EXPECT_TRUE(golden::matches(r.image(), "tom_rgb_gradient", 0x2f6e0bba2a478202ull));
}

TEST(TomFrames, CryColoursAtSeveralIntensities)
{
    FrameRig r;
    r.w16(0xF00028, kCryMode);
    // 16 x 16 cells of 20 x 12: colour = cell, intensity rising across the cell.
    for (uint32_t y = 0; y < 192; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            // The cell row y / 12 is the colour's high nibble and the cell column x / 20 its low
            // nibble, so the 16 x 16 cells cover all 256 CRY colours. Intensity runs from 0x30 at
            // x % 20 = 0 to 0x30 + 0xCF = 0xFF at x % 20 = 19.
            const uint32_t colour = (y / 12) * 16 + x / 20;
            const uint32_t intensity = 0x30 + (x % 20) * 0xCF / 19;
            r.bus.poke16(kData + (y * 320 + x) * 2, uint16_t((colour << 8) | intensity));
        }
    r.runFields([&] {
        objlist::Bitmap b = bitmap16(kData, 320, 192);
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
    });
    EXPECT_EQ(r.px(19, 0), devTom::pixelToRgb(0x00FF, false, 0, false)) << "colour 0 at full intensity";
    // The last pixel is cell (15, 15), colour 0xFF at intensity 0xFF, which makes the word 0xFFFF.
    EXPECT_EQ(r.px(319, 191), devTom::pixelToRgb(0xFFFF, false, 0, false));
    EXPECT_TRUE(golden::matches(r.image(), "tom_cry_colours", 0x2e6354a288398e22ull));
}

// A 32 x 32 8-bit sprite: a ring of CLUT colours, transparent outside.
void sprite(jaguarTestBus &bus, uint32_t at)
{
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The value is the squared distance from (12, 16), and under 200 is inside the ring.
            // The index steps every 20 units from 1 to 8, plus 8 in the leftmost four columns. The
            // centre has d 0 and index 1.
            const int dx = x - 12, dy = y - 16, d = dx * dx + dy * dy;
            uint8_t v = 0;
            if (d < 200)
                v = uint8_t(1 + (d / 20) % 8 + (x < 4 ? 8 : 0));
            // One byte a pixel (depth 3) and 32 bytes a row, which matches the 4 phrases a row
            // that each sprite object declares.
            bus.mem[at + uint32_t(y * 32 + x)] = v;
        }
}

TEST(TomFrames, ClutSpritesOverABackground)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    gradient(r.bus, kData);
    sprite(r.bus, kSprite);
    // Only CLUT entries 1 to 15 are set. Entry 1 is rgb16(2, 59, 29), the colour checked at the
    // ring centre.
    for (int i = 1; i < 16; ++i)
        r.w16(0xF00400 + 2 * uint32_t(i), rgb16(uint32_t(i * 2), uint32_t(63 - i * 4), uint32_t(31 - i * 2)));
    r.runFields([&] {
        objlist::Bitmap bg = bitmap16(kData, 320, 200);
        bg.link = kList + 0x40;
        bg.write(r.bus, kList);
        uint32_t at = kList + 0x40;
        // Each object takes 0x20 bytes of list. First pixel 4 << 3 = 32 skips four 8-bit pixels,
        // as 2 << 3 skips two in tom_test's placement table.
        struct S { int x; uint32_t y; bool reflect; uint32_t first; } sprites[] = {
            {100, 80, false, 0}, {200, 80, true, 0}, {-10, 160, false, 0}, {150, 160, false, 4 << 3},   // skips the 4 red columns
        };
        for (const S &s : sprites) {
            objlist::Bitmap b;
            b.y = s.y;
            b.height = 32;
            b.data = kSprite;
            b.depth = 3;
            b.phrases = 4;
            b.stride = 4;
            b.x = s.x;
            b.reflect = s.reflect;
            b.firstPixel = s.first;
            // Index 0 is not drawn, so pixels outside the ring keep the gradient beneath.
            b.transparent = true;
            b.link = at + 0x20;
            b.write(r.bus, at);
            at += 0x20;
        }
        // The stop follows the fourth sprite, at kList + 0x40 + 4 * 0x20 = kList + 0xC0.
        objlist::stop(r.bus, at, false);
    });
    const auto background = [&](int x, int y) {
        // The background bitmap starts at row 0, column 0, so frame coordinates and data
        // coordinates agree here.
        return devTom::pixelToRgb(r.bus.peek16(kData + uint32_t(y * 320 + x) * 2), false, 3, false);
    };
    EXPECT_EQ(r.px(100, 16), background(100, 16)) << "a transparent corner keeps the background";
    EXPECT_EQ(r.px(112, 32), devTom::pixelToRgb(rgb16(2, 59, 29), false, 3, false)) << "ring centre, CLUT 1";
    EXPECT_EQ(r.px(200 - 12, 32), r.px(112, 32)) << "reflected about x 200";
    EXPECT_EQ(r.px(0, 72), r.px(112, 32)) << "x -10: sprite column 10 lands on column 0";
    EXPECT_EQ(r.px(150 + 8, 72), r.px(112, 32)) << "first pixel 4: drawn 4 columns further left";
    EXPECT_TRUE(golden::matches(r.image(), "tom_clut_sprites", 0xd0a46135e808c3aaull));
}

TEST(TomFrames, BranchesSplitTheScreen)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    // Two flat bitmaps of one line each (stride 0): red and blue.
    for (uint32_t x = 0; x < 320; ++x) {
        r.bus.poke16(kData + x * 2, rgb16(31, 0, 0));
        r.bus.poke16(kData + 0x1000 + x * 2, rgb16(0, 0, 31));
    }
    r.runFields([&] {
        // y < 250: red; else blue.
        objlist::branch(r.bus, kList, 2, 250, kList + 0x40);   // 250 < hl: go to blue
        objlist::Bitmap red = bitmap16(kData, 320, 1000);
        // Stride 0 keeps the data address on one row, so the same 320 pixels repeat on every line.
        // Height 1000 outlasts the field.
        red.stride = 0;
        red.link = kList + 0x80;
        red.write(r.bus, kList + 8);
        objlist::Bitmap blue = bitmap16(kData + 0x1000, 320, 1000);
        blue.stride = 0;
        blue.link = kList + 0x80;
        blue.write(r.bus, kList + 0x40);
        objlist::stop(r.bus, kList + 0x80, false);
    });
    EXPECT_EQ(r.px(10, 10), 0xF8u);
    // Blue sits in bits 16-23 of a frame pixel and red in bits 0-7, hence 0xF80000 and 0xF8.
    EXPECT_EQ(r.px(10, 200), 0xF80000u);
    EXPECT_TRUE(golden::matches(r.image(), "tom_branch_split", 0xedc7b42f8d185c22ull));
}

TEST(TomFrames, BackgroundFillAndTwoClocksAPixel)
{
    FrameRig r;
    // RGB, background fill, 2 clocks a pixel (bits 9-11 = 1).
    r.w16(0xF00028, uint16_t((kRgbMode & ~0x0E00u) | 0x0080 | (1u << 9)));
    // This is the colour where no object draws. It is read back at (0, 100), which is left of the
    // bitmap at x 100 and below its 100 rows.
    r.w16(0xF00058, rgb16(0, 40, 10));
    for (uint32_t x = 0; x < 200; ++x)
        r.bus.poke16(kData + x * 2, rgb16(x * 31 / 199, 0, 31 - x * 31 / 199));
    r.runFields([&] {
        objlist::Bitmap b = bitmap16(kData, 200, 100);
        b.stride = 0;
        b.x = 100;
        b.link = kList + 0x40;
        b.write(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
    });
    EXPECT_EQ(r.px(0, 100), devTom::pixelToRgb(rgb16(0, 40, 10), false, 3, false)) << "the background";
    EXPECT_TRUE(golden::matches(r.image(), "tom_background_fill", 0x1e5e071b14fa19a2ull));
}

TEST(TomFrames, SmallPixelsWithPaletteIndexes)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    for (uint32_t i = 0; i < 256; ++i)
        r.w16(0xF00400 + 2 * i, rgb16((i * 7) & 31, (i * 13) & 63, (i * 3) & 31));
    // Stripes of rising values: 1-bit, 2-bit and 4-bit data, one phrase a row of 64/32/16 pixels.
    for (uint32_t i = 0; i < 8; ++i) {
        // Each row is one 8-byte phrase. For the 1-bit row, 0xF0 >> (i & 3) gives F0, 78, 3C, 1E
        // twice over. For 2 bits, 0x1B is 00 01 10 11. The 4-bit bytes hold 2i and 2i + 1, so the
        // pixels run 0 to 15.
        r.bus.mem[kData + i] = uint8_t(0xF0 >> (i & 3));          // 1 bit
        r.bus.mem[kData + 0x100 + i] = uint8_t(0x1B);             // 2 bits: 0 1 2 3
        r.bus.mem[kData + 0x200 + i] = uint8_t((2 * i) << 4 | (2 * i + 1));   // 4 bits: 0..15
    }
    r.runFields([&] {
        struct O { uint32_t depth, data, y, index; } objs[] = {
            {0, kData, 60, 5}, {1, kData + 0x100, 120, 9}, {2, kData + 0x200, 180, 3},
        };
        uint32_t at = kList;
        for (const O &o : objs) {
            objlist::Bitmap b;
            b.y = o.y;
            b.height = 40;
            b.data = o.data;
            b.depth = o.depth;
            b.phrases = 1;
            b.stride = 0;
            b.x = 40;
            b.index = o.index;
            b.link = at + 0x20;
            b.write(r.bus, at);
            at += 0x20;
        }
        objlist::stop(r.bus, at, false);
    });
    const auto clut = [&](uint32_t i) { return devTom::pixelToRgb(r.tom->CLUT[i], false, 3, false); };
    // 1 bit, index 5: (5 * 2) & ~1 = 10; the first pixel is 1.
    EXPECT_EQ(r.px(40, (60 - 48) / 2), clut(10 | 1));
    // 2 bits, index 9: (9 * 2) & ~3 = 16; pixels 0 1 2 3.
    EXPECT_EQ(r.px(41, (120 - 48) / 2), clut(16 | 1));
    // 4 bits, index 3: (3 * 2) & ~15 = 0; pixel k is k.
    EXPECT_EQ(r.px(40 + 7, (180 - 48) / 2), clut(7));
    EXPECT_TRUE(golden::matches(r.image(), "tom_small_pixels", 0x002941cc16652ca2ull));
}

TEST(TomFrames, ScaledBitmap)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            r.bus.poke16(kData + (y * 64 + x) * 2, ((x / 8 + y / 8) & 1) ? rgb16(31, 50, 0) : rgb16(0, 10, 31));
    r.runFields([&] {
        objlist::Bitmap b = bitmap16(kData, 64, 64);
        b.x = 30;
        b.y = 60;
        b.hscale = 48;       // 1.5 across
        b.vscale = 16;       // 0.5 down: two source lines a displayed line
        b.remainder = 20;    // starts part way
        b.link = kList + 0x40;
        b.writeScaled(r.bus, kList);
        objlist::stop(r.bus, kList + 0x40, false);
    });
    EXPECT_EQ(r.px(30, 6), devTom::pixelToRgb(rgb16(0, 10, 31), false, 3, false));
    EXPECT_TRUE(golden::matches(r.image(), "tom_scaled", 0xd584bbbb5be6ac22ull));
}

TEST(TomFrames, ReadModifyWriteShading)
{
    FrameRig r;
    r.w16(0xF00028, kCryMode);
    // A CRY background of mid intensity, then a shading bitmap added over it.
    for (uint32_t x = 0; x < 320; ++x)
        r.bus.poke16(kData + x * 2, uint16_t(((x / 20) << 12) | (0x8 << 8) | 0x80));
    // Shade words hold a signed 8-bit step in the low byte and 0 above it. At x 0 the step -80 is
    // stored as 0xB0, and at x 159 the step 79 as 0x4F.
    for (uint32_t x = 0; x < 160; ++x) {
        const int step = int(x) - 80;   // -80 .. 79: darker on the left, brighter on the right
        r.bus.poke16(kData + 0x1000 + x * 2, uint16_t(uint8_t(int8_t(step))));
    }
    r.runFields([&] {
        // Background words put colour byte (x / 20) << 4 | 8 over intensity 0x80, one row repeated
        // on every line.
        objlist::Bitmap bg = bitmap16(kData, 320, 1000);
        bg.stride = 0;
        bg.link = kList + 0x40;
        bg.write(r.bus, kList);
        objlist::Bitmap shade = bitmap16(kData + 0x1000, 160, 100);
        shade.stride = 0;
        shade.x = 80;
        shade.y = 100;
        // rmw adds each shade word into the line-buffer entry rather than replacing it, and the
        // sum's intensity is clamped, as tom_test's saturating row shows.
        shade.rmw = true;
        shade.link = kList + 0x80;
        shade.write(r.bus, kList + 0x40);
        objlist::stop(r.bus, kList + 0x80, false);
    });
    // Shade y 100 is row (100 - 48) / 2 = 26, and two rows further down is still inside its 100
    // lines.
    const int row = (100 - 48) / 2 + 2;
    EXPECT_EQ(r.px(80, row), devTom::pixelToRgb(uint16_t(((80 / 20) << 12) | 0x800 | 0x30), false, 0, false))
        << "0x80 - 80 = 0x30";
    // The rightmost shade pixel is at x 80 + 159 = 239. Its colour nibble is 239 / 20 = 11 and its
    // intensity 0x80 + 79 = 0xCF.
    EXPECT_EQ(r.px(80 + 159, row), devTom::pixelToRgb(uint16_t(((239 / 20) << 12) | 0x800 | 0xCF), false, 0, false));
    EXPECT_TRUE(golden::matches(r.image(), "tom_rmw_shading", 0x8ff700847aaa3272ull));
}

TEST(TomFrames, MixedAndDirectModes)
{
    for (int direct = 0; direct < 2; ++direct) {
        FrameRig r;
        // Direct mode is 0x06C1 with mode bits 1-2 set to 1, giving 0x06C3. Mixed mode is kCryMode
        // | 0x100 = 0x07C1, where each pixel's bit 0 chooses RGB or CRY.
        r.w16(0xF00028, uint16_t(direct ? (0x06C1 & ~0x6u) | 0x2 : kCryMode | 0x100));
        for (uint32_t x = 0; x < 320; ++x) {
            if (direct) {
                // A 24-bit value per pixel: x 0 gives 0x00FF40 and x 319 gives 0xFF0040. It is
                // stored as two big-endian halves, high word first, 4 bytes a pixel.
                const uint32_t v = ((x * 255 / 319) << 16) | (((319 - x) * 255 / 319) << 8) | 0x40;
                r.bus.poke16(kData + x * 4, uint16_t(v >> 16));
                r.bus.poke16(kData + x * 4 + 2, uint16_t(v));
            } else {
                // Alternating bands of RGB (bit 0 set) and CRY.
                const uint16_t v = ((x / 16) & 1) ? uint16_t(rgb16(x / 11, 20, 31 - x / 11) | 1)
                                                  : uint16_t(((x / 20) << 8 & 0xFF00) | 0xC0);
                // A band x / 16 that is odd is RGB. So x 16 (band 1) is RGB, while x 0 (band 0)
                // holds the CRY word 0x00C0.
                r.bus.poke16(kData + x * 2, v);
            }
        }
        r.runFields([&] {
            objlist::Bitmap b = bitmap16(kData, 320, 1000);
            b.stride = 0;
            if (direct) {
                // Depth 5 is 32-bit pixels, two to a phrase, so 160 phrases cover 320 pixels.
                b.depth = 5;
                b.phrases = 160;
            }
            b.link = kList + 0x40;
            b.write(r.bus, kList);
            objlist::stop(r.bus, kList + 0x40, false);
        });
        if (direct) {
            // Depth 5 stores pixel k in word k; direct mode shows word k's low 24 bits in column k.
            EXPECT_EQ(r.px(0, 10), 0x00FF40u);
            EXPECT_EQ(r.px(319, 10), 0xFF0040u);
            EXPECT_TRUE(golden::matches(r.image(), "tom_direct", 0x9a473afb92fb7662ull));
        } else {
            EXPECT_EQ(r.px(16, 10), devTom::pixelToRgb(rgb16(16 / 11, 20, 31 - 16 / 11), false, 3, false));
            EXPECT_EQ(r.px(0, 10), devTom::pixelToRgb(0x00C0, false, 0, false));
            EXPECT_TRUE(golden::matches(r.image(), "tom_mixed", 0xcb48858a423478a2ull));
        }
    }
}

TEST(TomFrames, BranchOnOddHalfLines)
{
    FrameRig r;
    r.w16(0xF00028, kRgbMode);
    r.w16(0xF0003A, 300);   // two segments: odd half lines run the list too
    for (uint32_t x = 0; x < 320; ++x) {
        r.bus.poke16(kData + x * 2, rgb16(31, 0, 0));
        r.bus.poke16(kData + 0x1000 + x * 2, rgb16(0, 63, 0));
    }
    r.runFields([&] {
        // Odd half lines draw green: with two segments a row shows the even
        // half line's buffer (red) up to display begin 2, the odd one's after it.
        objlist::branch(r.bus, kList, 4, 0, kList + 0x40);
        objlist::Bitmap red = bitmap16(kData, 320, 1000);
        red.stride = 0;
        red.link = kList + 0x80;
        red.write(r.bus, kList + 8);
        objlist::Bitmap green = bitmap16(kData + 0x1000, 320, 1000);
        green.stride = 0;
        green.link = kList + 0x80;
        green.write(r.bus, kList + 0x40);
        objlist::stop(r.bus, kList + 0x80, false);
    });
    // Column 10 shows the even half line's red, 0xF8, and column 30 shows the odd one's green,
    // 0xFC00.
    EXPECT_EQ(r.px(10, 50), 0xF8u);
    EXPECT_EQ(r.px(30, 50), 0xFC00u);
    EXPECT_TRUE(golden::matches(r.image(), "tom_branch_odd", 0x7b894b710486cba2ull));
}

}  // namespace
