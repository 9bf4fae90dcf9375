// Cel lists drawn through the engine: control blocks, PLUTs and cel data in
// RAM of a machine without a BIOS, drawn by the start register inline and by
// the worker thread, which must give the same frame buffer.
#include <gtest/gtest.h>

#include <vector>

#include "cel_draw_rig.h"
#include "golden.h"

using namespace celrig;

namespace {

constexpr uint32_t Abs = E::NPABS | E::SPABS | E::PPABS;
constexpr uint32_t Base = Abs | E::ACW | E::ACCW | E::CCBPRE | E::YOXY | E::LDSIZE | E::LDPRS | E::LDPIXC;

struct CelList : public ::testing::Test
{
    Machine mc;
    E *e = mc.e;

    void w32(uint32_t a, uint32_t v) { mc.m->ramWords[a >> 2] = v; }
    void w8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t *>(mc.m->ramWords.get())[a ^ 3] = v; }
    // CCB at a: flags, next, source, PLUT, x, y, pixel step (16.16), row
    // step, step delta (16.16), pixel modes, PRE0, PRE1.
    void ccb(uint32_t a, uint32_t flags, uint32_t next, uint32_t source, uint32_t plut, int32_t x, int32_t y,
             int32_t hx, int32_t hy, int32_t vx, int32_t vy, int32_t dx, int32_t dy, uint32_t modes, uint32_t p0,
             uint32_t p1)
    {
        const uint32_t words[17] = {flags, next, source, plut, uint32_t(x), uint32_t(y),
                                    uint32_t(hx) << 4, uint32_t(hy) << 4, uint32_t(vx), uint32_t(vy),
                                    uint32_t(dx) << 4, uint32_t(dy) << 4, modes, p0, p1, 0, 0};
        for (int i = 0; i < 15; ++i)
            w32(a + 4 * uint32_t(i), words[i]);
    }
    void layout()
    {
        // PLUT of 32 colours.
        for (uint32_t i = 0; i < 32; ++i)
            reinterpret_cast<uint16_t *>(mc.m->ramWords.get())[((0x3000 + 2 * i) ^ 2) >> 1] =
                uint16_t(0x0421 * (i % 31) + 1);
        // 8-bit data (16 x 16, rows of 16 bytes) and 16-bit data (8 x 8, rows of 16 bytes).
        for (uint32_t i = 0; i < 256; ++i)
            w8(0x20000 + i, uint8_t(i * 7 + 3));
        for (uint32_t i = 0; i < 64; ++i) {
            w8(0x21000 + 2 * i, uint8_t(0x10 + i));
            w8(0x21000 + 2 * i + 1, uint8_t(i * 5 + 1));
        }
        const uint32_t pure = 0x0500 | 0x0500u << 16, average = 0x0581 | 0x0581u << 16;
        const uint32_t coded8 = 5 | 15u << 6, plain16 = 6 | 0x10 | 7u << 6;
        // Upright coded 8-bit cel, pre-processed.
        ccb(0x1000, Base | E::LDPLUT, 0x1100, 0x20000, 0x3000, 10 << 16, 10 << 16, One, 0, 0, One, 0, 0, pure,
            coded8, 15 | 2u << 16);
        // Turned 90 degrees at a fraction, 16-bit uncoded.
        ccb(0x1100, Base, 0x1200, 0x21000, 0, 60 << 16 | 0x8000, 12 << 16, 0, One, -One, 0, 0, 0, pure, plain16,
            7 | 2u << 16);
        // Scaled 1.5, rotated and warped, averaging with the frame buffer.
        ccb(0x1200, Base | E::LDPLUT, 0x1300, 0x20000, 0x3000, 100 << 16, 40 << 16, 0x14000, 0x8000, -0x8000,
            0x14000, 0x400, -0x200, average, coded8, 15 | 2u << 16);
        // Mirrored in both axes across the top-left corner of the window.
        ccb(0x1300, Base | E::LDPLUT | E::LAST, 0, 0x20000, 0x3000, 6 << 16, 5 << 16, -One, 0, 0, -One, 0, 0,
            average, coded8, 15 | 2u << 16);
        e->writeReg(0x10, 2u << 28);               // keep the colours' bit 0
        e->writeReg(0x34, 319 | 239u << 16);
        e->writeReg(0x38, FbBase);
        e->writeReg(0x3C, FbBase);
        e->RMOD = e->WMOD = FbMod;
    }
    void gradient()
    {
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                mc.pixel(x, y) = uint16_t((x / 10) << 10 | (y / 8) << 5 | ((x + y) & 31));
    }
    std::vector<uint16_t> frame()
    {
        std::vector<uint16_t> out;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                out.push_back(mc.pixel(x, y));
        return out;
    }
    void run()
    {
        e->setDmaWord(1, 0x1000);
        e->writeReg(0, 0);
        e->command(3);
        e->setState(E::Idle);
    }
};

} // namespace

TEST_F(CelList, WorkerMatchesInline)
{
    for (int mode : {0, 1}) {
        layout();
        e->renderMode = mode;
        gradient();
        const std::vector<uint16_t> before = frame();
        run();
        const std::vector<uint16_t> inlineFrame = frame();
        int changed = 0;
        for (size_t i = 0; i < before.size(); ++i)
            changed += before[i] != inlineFrame[i];
        EXPECT_GT(changed, 16 * 16 + 8 * 8 + 300) << "render mode " << mode;

        mc.m->setOption(5, 1);
        ASSERT_TRUE(e->multiTask);
        layout();
        gradient();
        run();
        EXPECT_EQ(frame(), inlineFrame) << "render mode " << mode;
        mc.m->setOption(5, 0);
    }
}

// The window applies its settings between frames, while the worker may
// still draw the cels of a list: the render mode it reads is the one the
// list was started with, and the change waits for the queued cels.
TEST_F(CelList, RenderModeChangeWaitsForTheQueuedCels)
{
    std::vector<uint16_t> inlineFrame[2];
    for (int mode : {0, 1}) {
        layout();
        e->renderMode = mode;
        gradient();
        run();
        inlineFrame[mode] = frame();
    }
    ASSERT_NE(inlineFrame[0], inlineFrame[1]);

    mc.m->setOption(0, 0);
    mc.m->setOption(5, 1);
    layout();
    gradient();
    e->setDmaWord(1, 0x1000);
    e->writeReg(0, 0);
    ASSERT_EQ(e->state, E::Busy);
    mc.m->setOption(0, 1);
    EXPECT_EQ(e->renderMode, 1);
    e->command(3);
    e->setState(E::Idle);
    EXPECT_EQ(frame(), inlineFrame[0]);
    mc.m->setOption(5, 0);
}

TEST_F(CelList, PostCcbDrawsOnceIdle)
{
    mc.m->setOption(8, 1);
    layout();
    gradient();
    const std::vector<uint16_t> before = frame();
    e->setDmaWord(1, 0x1000);
    mc.m->write32(0x03300100, 0);
    EXPECT_EQ(e->state, E::Busy);
    EXPECT_EQ(frame(), before);
    mc.m->runFrame();
    EXPECT_EQ(e->state, E::Idle);
    EXPECT_NE(frame(), before);
}

namespace {

// A 320 x 240 frame-buffer region (line pairs) as RGB, c << 3 | c >> 2 a channel.
QImage picture(Machine &mc)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint32_t v = mc.pixel(x, y);
            auto ch = [](uint32_t c) { return (c << 3 | c >> 2) & 0xFF; };
            px.push_back(ch((v >> 10) & 31) << 16 | ch((v >> 5) & 31) << 8 | ch(v & 31));
        }
    return golden::imageFromArgb(px.data(), 320, 240, 320);
}

} // namespace

TEST_F(CelList, GoldenFrames)
{
    // Upright, turned, rotated-scaled-warped averaging and mirrored cels over
    // a gradient, in the approximation and in the exact way.
    const uint64_t hashes[2] = {0x2be0a7387a6f3649ull, 0x4c087a62c5b4b635ull};
    for (int mode : {0, 1}) {
        layout();
        e->renderMode = mode;
        gradient();
        run();
        EXPECT_TRUE(golden::matches(picture(mc), mode ? "cel_list_exact" : "cel_list_approximation", hashes[mode]));
    }
}

TEST_F(CelList, GoldenBlendGallery)
{
    // 16 x 16 cels over the gradient, one per blend mode: rows of products
    // (constant, cel multipliers, colour-driven), sums, averages, XOR,
    // subtraction and frame-buffer sources.
    const uint32_t modes[] = {
        0x0500, 0x1D00, 0x0100, 0x0700,             // x1, x8>>1, x1>>1, x2>>3
        0x2100, 0x4000, 0x6200, 0x0540,             // cel multipliers, colour-driven x2, + constant
        0x0580, 0x0581, 0x05C1, 0x8500,             // + frame buffer, average, + cel halved, fb alone
        0x8581, 0x0582, 0x059A, 0x0588,             // fb average, USEAV subtract, USEAV shifted, USEAV no clamp
    };
    std::unique_ptr<celTexture> tex = numberedTexture(16, 16);
    for (size_t i = 0; i < tex->pixels.size(); ++i) {
        const uint32_t u = uint32_t(i % 16), v = uint32_t(i / 16);
        tex->pixels[i] = (u * 2) << 10 | (v * 2) << 5 | (31 - u - v > 0 ? 31 - u - v : 0) | (u % 8) << 16 |
                         (v % 8) << 19 | ((u + v) % 8) << 22;
    }
    gradient();
    for (int k = 0; k < 16; ++k) {
        celState c = uprightCel(16, 16, 20 + (k % 4) * 72, 20 + (k / 4) * 56);
        c.texture = tex.get();
        setSteps(c, One + One / 2, 0, 0, One + One / 2);     // through the approximation
        c.pixelModes = modes[k] | modes[k] << 16;
        c.flags |= (modes[k] & 0x3E) == 0x02 || (modes[k] & 0x3E) == 0x1A || (modes[k] & 0x3E) == 0x08 ? uint32_t(E::USEAV) : 0u;
        e->drawCel(c);
    }
    EXPECT_TRUE(golden::matches(picture(mc), "cel_blend_gallery", 0x51d0b6d83143e8ceull));
}

TEST_F(CelList, GoldenFormats)
{
    // One 16 x 16 cel (scaled 2x) per source format through the walk, the
    // decoder and the rasteriser: coded 1, 2, 4, 6, 8 and 16 bits, uncoded 8
    // and 16 bits, and the frame-buffer form (LRFORM).
    struct Fmt { uint32_t pre0, rowWords; bool small; bool lrform; };
    const Fmt fmts[] = {
        {1, 0, true, false}, {2, 0, true, false},        {3, 0, true, false},        {4, 1, true, false},
        {5, 2, false, false}, {5 | 0x10, 2, false, false}, {6, 6, false, false}, {6 | 0x10, 6, false, false},
        {6 | 0x10, 14, false, true},
    };
    layout();
    uint32_t seed = 77;
    for (uint32_t i = 0; i < 0x4000; ++i) {
        seed = seed * 1103515245u + 12345u;
        w8(0x40000 + i, uint8_t(seed >> 24));
    }
    const int n = int(sizeof fmts / sizeof fmts[0]);
    for (int k = 0; k < n; ++k) {
        const Fmt &f = fmts[k];
        const uint32_t a = 0x1000 + 0x40 * uint32_t(k);
        const uint32_t rows = f.lrform ? 8 : 16;
        const uint32_t p0 = f.pre0 | (rows - 1) << 6;
        const uint32_t p1 = 15 | (f.small ? f.rowWords << 24 : f.rowWords << 16) | (f.lrform ? 0x800u : 0u);
        ccb(a, Base | E::LDPLUT | (k + 1 == n ? E::LAST : 0u), a + 0x40, 0x40000 + 0x400 * uint32_t(k), 0x3000,
            (16 + (k % 4) * 76) << 16, (16 + (k / 4) * 72) << 16, 2 * One, 0, 0, 2 * One, 0, 0,
            0x0500 | 0x0500u << 16, p0, p1);
    }
    gradient();
    run();
    EXPECT_TRUE(golden::matches(picture(mc), "cel_formats", 0x2921c739e1d0345dull));
}

namespace {

// A packed row: the offset to the next row (8 bits below 8 bpp, else 16),
// then packets of a 2-bit type and a 6-bit count, pixels most significant
// bit first; the row is padded to whole words, 8 bytes at least.
struct PackedRow
{
    int bpp;
    std::vector<uint8_t> bytes;
    int bit = 0;

    explicit PackedRow(int depth) : bpp(depth) { put(0, depth < 8 ? 8 : 16); }
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bit % 8));
        }
    }
    void literal(const std::vector<uint32_t> &px)
    {
        put(1, 2);
        put(uint32_t(px.size() - 1), 6);
        for (uint32_t p : px)
            put(p, bpp);
    }
    void transparent(int n) { put(2, 2); put(uint32_t(n - 1), 6); }
    void repeat(uint32_t p, int n) { put(3, 2); put(uint32_t(n - 1), 6); put(p, bpp); }
    std::vector<uint8_t> finish()
    {
        put(0, 8);                                   // end of row
        size_t size = (bytes.size() + 3) & ~size_t(3);
        if (size < 8)
            size = 8;
        bytes.resize(size, 0);
        const uint32_t offset = uint32_t(size - 8) / 4;
        if (bpp < 8) {
            bytes[0] = uint8_t(offset);
        } else {
            bytes[0] = uint8_t(offset >> 8);
            bytes[1] = uint8_t(offset);
        }
        return bytes;
    }
};

} // namespace

TEST_F(CelList, GoldenPackedCels)
{
    // Packed diamonds, scaled 2x: coded 8, 6, 4 and 1 bits and uncoded 16
    // bits; each row a transparent run, literal pixels, a repeated pixel and
    // the end of the row.
    struct Depth { uint32_t bpp; int bits; uint32_t pre0; uint32_t pluta; };
    const Depth depths[] = {
        {5, 8, 5, 0}, {4, 6, 4, 0}, {3, 4, 3, 0}, {1, 1, 1, 5}, {6, 16, 6 | 0x10, 0},
    };
    layout();
    const int n = int(sizeof depths / sizeof depths[0]);
    uint32_t at = 0x50000;
    for (int k = 0; k < n; ++k) {
        const Depth &d = depths[k];
        const uint32_t source = at;
        const uint32_t mask = d.bits == 16 ? 0x7FFFu : (1u << d.bits) - 1;
        for (int r = 0; r < 20; ++r) {
            PackedRow row(d.bits);
            const int edge = r < 10 ? 9 - r : r - 10;
            if (edge)
                row.transparent(edge);
            std::vector<uint32_t> lit;
            for (int i = 0; i < 10 - edge; ++i)
                lit.push_back(uint32_t(d.bits == 16 ? (r * 3) << 10 | (i * 3) << 5 | 16 : i * 5 + r * 3 + 1) & mask);
            row.literal(lit);
            row.repeat(uint32_t(d.bits == 16 ? 0x7C1F : r + 2) & mask, 10 - edge);
            for (uint8_t b : row.finish())
                w8(at++, b);
        }
        const uint32_t a = 0x1000 + 0x40 * uint32_t(k);
        ccb(a, Base | E::LDPLUT | E::PACKED | d.pluta | (k + 1 == n ? E::LAST : 0u), a + 0x40, source, 0x3000,
            (16 + (k % 3) * 100) << 16, (20 + (k / 3) * 110) << 16, 2 * One, 0, 0, 2 * One, 0, 0,
            0x0500 | 0x0500u << 16, d.pre0 | 19u << 6, 0);
    }
    gradient();
    run();
    EXPECT_TRUE(golden::matches(picture(mc), "cel_packed", 0x0f4b8777b4753f68ull));
}

TEST_F(CelList, GoldenMaria)
{
    // MARIA cels draw one pixel per source pixel in the exact way, whatever
    // the render mode: scaled 2x, turned and scaled 1.5, mirrored 3x, halved.
    const uint32_t flags = Base | E::LDPLUT | E::MARIA;
    const uint32_t pure = 0x0500 | 0x0500u << 16, coded8 = 5 | 15u << 6, p1 = 15 | 2u << 16;
    for (int mode : {0, 1}) {
        layout();
        ccb(0x1000, flags, 0x1100, 0x20000, 0x3000, 20 << 16, 20 << 16, 2 * One, 0, 0, 2 * One, 0, 0, pure, coded8,
            p1);
        ccb(0x1100, flags, 0x1200, 0x20000, 0x3000, 170 << 16, 20 << 16, 0x14C8F, 0xC000, -0xC000, 0x14C8F, 0, 0,
            pure, coded8, p1);
        ccb(0x1200, flags, 0x1300, 0x20000, 0x3000, 300 << 16, 120 << 16, -3 * One, 0, 0, 3 * One, 0, 0, pure,
            coded8, p1);
        ccb(0x1300, flags | E::LAST, 0, 0x20000, 0x3000, 40 << 16, 160 << 16, One / 2, 0, 0, One / 2, 0, 0, pure,
            coded8, p1);
        e->renderMode = mode;
        gradient();
        run();
        EXPECT_TRUE(golden::matches(picture(mc), "cel_maria", 0xc9b7c02c498bbb6eull)) << "render mode " << mode;
    }
}

TEST_F(CelList, GoldenStepDeltas)
{
    // Rows whose pixel step changes row by row: widening, narrowing to a
    // point and crossing over, a turned fan; approximation and exact way.
    const uint64_t hashes[2] = {0xe1bc48a088d406bfull, 0x26a3a3d9291a54f0ull};
    const uint32_t pure = 0x0500 | 0x0500u << 16, coded8 = 5 | 15u << 6, p1 = 15 | 2u << 16;
    for (int mode : {0, 1}) {
        layout();
        const uint32_t flags = Base | E::LDPLUT;
        ccb(0x1000, flags, 0x1100, 0x20000, 0x3000, 20 << 16, 20 << 16, One, 0, 0, 3 * One, 0x2000, 0x800, pure,
            coded8, p1);
        ccb(0x1100, flags, 0x1200, 0x20000, 0x3000, 120 << 16, 30 << 16, 4 * One, 0, 0, 3 * One, -0x4000, 0x1000,
            pure, coded8, p1);
        ccb(0x1200, flags, 0x1300, 0x20000, 0x3000, 230 << 16, 120 << 16, 0x16A09, 0x16A09, -0x16A09, 0x16A09,
            -0x1800, 0x2000, pure, coded8, p1);
        ccb(0x1300, flags | E::LAST, 0, 0x20000, 0x3000, 60 << 16, 200 << 16, 2 * One, -One, One / 4, -2 * One,
            -0x3000, 0x1000, pure, coded8, p1);
        e->renderMode = mode;
        gradient();
        run();
        EXPECT_TRUE(golden::matches(picture(mc), mode ? "cel_step_delta_exact" : "cel_step_delta_approximation",
                                    hashes[mode]));
    }
}
