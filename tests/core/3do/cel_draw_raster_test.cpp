// The software rasteriser: the fast path for unscaled cels, the exact way
// (render mode 1 and MARIA) and the approximation; orientation culling,
// clipping against the window and the end of RAM, and fast path against the
// exact way on unscaled cels.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "cel_draw_rig.h"

using namespace celrig;

namespace {

constexpr uint16_t Sentinel = 0x7C1F;

struct Raster : public ::testing::Test
{
    Machine mc;
    E *e = mc.e;
    std::unique_ptr<celTexture> tex;

    celState cel(int width, int rows, int x, int y)
    {
        tex = numberedTexture(width, rows);
        celState c = uprightCel(width, rows, x, y);
        c.texture = tex.get();
        return c;
    }
    uint16_t texel(int u, int v) const { return uint16_t(0x0001 + u + 32 * v); }
};

} // namespace

TEST_F(Raster, FractionDroppedInEveryMode)
{
    // posX 10.5: the fast path draws from x 10 in every software mode, MARIA or not.
    for (int maria = 0; maria < 2; ++maria) {
        for (int mode = 0; mode < 3; ++mode) {
            mc.fill(0);
            e->renderMode = mode;
            celState c = cel(4, 2, 0, 5);
            setPos(c, 10 * One + One / 2, 5 * One);
            if (maria)
                c.flags |= E::MARIA;
            e->drawCel(c);
            const auto w = mc.written(0);
            ASSERT_EQ(w.size(), 8u) << mode << " " << maria;
            for (int r = 0; r < 2; ++r)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(mc.pixel(10 + k, 5 + r), texel(k, r)) << mode << " " << maria;
        }
    }
}

TEST_F(Raster, MirroredAndSkipped)
{
    // Drawn width 4 (width 5, SKIPX 1) at x0 = 20 with a pixel step of -1.0:
    // x 16 ... 19, column SKIPX at x 19.
    mc.fill(0);
    celState c = cel(5, 1, 20, 3);
    c.pre0 = 1u << 24;
    setSteps(c, -One, 0, 0, One);
    e->drawCel(c);
    EXPECT_EQ(mc.written(0).size(), 4u);
    for (int k = 1; k < 5; ++k)
        EXPECT_EQ(mc.pixel(20 - k, 3), texel(k, 0));

    // Width not above SKIPX: nothing.
    mc.fill(0);
    c.pre0 = 5u << 24;
    e->drawCel(c);
    EXPECT_TRUE(mc.written(0).empty());
}

TEST_F(Raster, ExactWayQuadsAndMaria)
{
    e->renderMode = 1;
    for (int maria = 0; maria < 2; ++maria) {
        mc.fill(0);
        celState c = cel(3, 1, 0, 0);
        setSteps(c, 2 * One, 0, 0, One);
        if (maria)
            c.flags |= E::MARIA;
        e->drawCel(c);
        const auto w = mc.written(0);
        EXPECT_EQ(w.size(), maria ? 3u : 6u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(mc.pixel(2 * k, 0), texel(k, 0));
            EXPECT_EQ(mc.pixel(2 * k + 1, 0), maria ? 0 : texel(k, 0));
        }
    }
}

TEST_F(Raster, OrientationCulling)
{
    // ACW only: the upright cel draws in all three ways, the mirrored one in none.
    struct Way { int mode; int32_t step; const char *name; };
    const Way ways[] = {{0, One, "fast"}, {1, 2 * One, "exact"}, {0, 2 * One, "approximation"}};
    for (const Way &w : ways) {
        e->renderMode = w.mode;
        for (int mirrored = 0; mirrored < 2; ++mirrored) {
            mc.fill(0);
            celState c = cel(4, 4, 50, 50);
            c.flags = (c.flags & ~(E::ACW | E::ACCW)) | E::ACW;
            setSteps(c, mirrored ? -w.step : w.step, 0, 0, One);
            e->drawCel(c);
            EXPECT_EQ(mc.written(0).empty(), mirrored == 1) << w.name << " mirrored " << mirrored;
        }
    }
}

TEST_F(Raster, ApproximationCoversScaledCel)
{
    // A 4 x 4 cel scaled 2x, at (8, 8): pixel centres inside [8, 16) x [8, 24)
    // ... with the half-pixel shift, the covered block is 8 x 8 wide at x 8.
    e->renderMode = 0;
    mc.fill(0);
    celState c = cel(4, 4, 8, 8);
    setSteps(c, 2 * One, 0, 0, 2 * One);
    e->drawCel(c);
    const auto w = mc.written(0);
    EXPECT_EQ(w.size(), 64u);
    EXPECT_EQ(mc.pixel(8, 8), texel(0, 0));
    EXPECT_EQ(mc.pixel(15, 15), texel(3, 3));
}

// Every 90-degree turn and mirror, against each window edge, at negative
// positions and larger than the window: each texel lands where its quad's
// corner says, the rest of the buffer keeps its sentinel.
TEST_F(Raster, ClippingTable)
{
    struct Turn { int hx, hy, vx, vy; };
    const Turn turns[] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
                          {0, 1, 1, 0},  {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}};
    struct Place { int x, y, w, h, clipX, clipY; const char *name; };
    const Place places[] = {
        {-3, 10, 8, 6, 99, 79, "left edge"},   {96, 10, 8, 6, 99, 79, "right edge"},
        {10, -3, 8, 6, 99, 79, "top edge"},    {10, 76, 8, 6, 99, 79, "bottom edge"},
        {-20, -20, 8, 6, 99, 79, "negative, outside"},
        {-5, -5, 120, 100, 99, 79, "larger than the window"},
        {0, 0, 3, 3, 0, 0, "1 x 1 window"},
    };
    for (const Place &p : places) {
        for (const Turn &t : turns) {
            mc.fill(Sentinel);
            celState c = cel(p.w, p.h, p.x, p.y);
            c.clipX = p.clipX;
            c.clipY = p.clipY;
            setSteps(c, t.hx * One, t.hy * One, t.vx * One, t.vy * One);
            e->drawCel(c);
            std::set<std::pair<int, int>> expect;
            for (int r = 0; r < p.h; ++r)
                for (int k = 0; k < p.w; ++k) {
                    const int x = p.x + k * t.hx + r * t.vx + std::min(0, t.hx + t.vx);
                    const int y = p.y + k * t.hy + r * t.vy + std::min(0, t.hy + t.vy);
                    if (x < 0 || y < 0 || x > p.clipX || y > p.clipY)
                        continue;
                    expect.insert({x, y});
                    ASSERT_EQ(mc.pixel(x, y), texel(k, r))
                        << p.name << " turn " << t.hx << t.hy << t.vx << t.vy << " texel " << k << "," << r;
                }
            const auto w = mc.written(Sentinel);
            const std::set<std::pair<int, int>> got(w.begin(), w.end());
            EXPECT_EQ(got, expect)
                << p.name << " turn " << t.hx << t.hy << t.vx << t.vy;
        }
    }
}

TEST_F(Raster, LargeWindowAndEndOfRam)
{
    // A 1024 x 1024 window over a buffer with 1024 pixels a line: the cel
    // reaches the window's last column and row.
    celState c = cel(8, 8, 1020, 1020);
    c.writeBase = c.readBase = 0x100000;
    c.wmod = c.rmod = 4096;
    c.clipX = c.clipY = 1023;
    e->drawCel(c);
    EXPECT_EQ(mc.pixel(1023, 1023, 0x100000, 4096), texel(3, 3));
    EXPECT_EQ(mc.pixel(1020, 1020, 0x100000, 4096), texel(0, 0));

    // Writes at or above 0x300000 are dropped, reads there give 0 (the cel's
    // last line pairs lie beyond RAM).
    c = cel(16, 10, 0, 0);
    c.writeBase = c.readBase = 0x2FFF00;
    c.wmod = c.rmod = 0x40;
    e->drawCel(c);
    EXPECT_EQ(mc.half(0x2FFF00), texel(0, 0));
    EXPECT_EQ(mc.half(0x2FFFFE), texel(15, 7));
    // The exact way and the approximation alike.
    for (int mode : {0, 1}) {
        e->renderMode = mode;
        setSteps(c, One + 1, 0, 0, One);
        e->drawCel(c);
    }
}

TEST_F(Raster, FastPathMatchesExactWay)
{
    // Unscaled cels with random texels, modes, turns and mirrors. A step
    // delta of one 12.20 unit keeps the geometry but leaves the fast path.
    std::mt19937 rng(1234);
    const int turns[8][4] = {{1, 0, 0, 1},  {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1},
                             {0, 1, 1, 0},  {0, -1, 1, 0}, {0, 1, -1, 0}, {0, -1, -1, 0}};
    e->renderMode = 1;
    for (int round = 0; round < 32; ++round) {
        const int w = 1 + int(rng() % 12), h = 1 + int(rng() % 12);
        celState c = cel(w, h, int(rng() % 60) - 10, int(rng() % 60) - 10);
        for (uint32_t &p : tex->pixels)
            p = (rng() & 0x01FFFFFF) | ((rng() & 7) == 0 ? 0x80000000u : 0);
        const int *t = turns[round % 8];
        c.pixelModes = rng();
        c.flags = E::ACW | E::ACCW | (rng() & (E::PXOR | E::USEAV | E::NOBLK | 0x180));
        c.control = rng() & 0xF1F00000u;
        c.pSource = int(rng() & 3);
        c.pre0 = uint32_t(rng() % 3) << 24;
        c.clipX = 40;
        c.clipY = 40;
        std::vector<uint16_t> background(64 * 64);
        for (uint16_t &b : background)
            b = uint16_t(rng());
        auto paint = [&] {
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    mc.pixel(x, y) = background[size_t(y) * 64 + size_t(x)];
        };
        auto grab = [&] {
            std::vector<uint16_t> out;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    out.push_back(mc.pixel(x, y));
            return out;
        };
        setSteps(c, t[0] * One, t[1] * One, t[2] * One, t[3] * One);
        paint();
        e->drawCel(c);
        const auto fast = grab();
        c.stepDeltaX = 1;
        paint();
        e->drawCel(c);
        EXPECT_EQ(grab(), fast) << "round " << round;
    }
}

TEST_F(Raster, PreProcessingMatchesProcessingAtDrawTime)
{
    // Frame-buffer-free modes: a texture processed once at decoding draws the
    // same pixels as the raw texture through the processor, in every way.
    std::mt19937 rng(99);
    for (int round = 0; round < 24; ++round) {
        celState c = cel(9, 7, 20, 20);
        uint32_t modes;
        do
            modes = rng() & 0x7FFF7FFFu;          // source 1 the cel pixel
        while (((modes >> 6) & 3) == 2 || ((modes >> 22) & 3) == 2);
        c.pixelModes = modes;
        c.flags = E::ACW | E::ACCW | (rng() & (E::PXOR | E::USEAV | E::NOBLK | 0x180));
        c.control = rng() & 0xF1F00000u;
        c.pSource = int(rng() & 3);
        c.lsbMode = int(rng() & 3);
        for (uint32_t &p : tex->pixels)
            p = (rng() & 0x01FFFFFF) | ((rng() & 7) == 0 ? 0x80000000u : 0);
        ASSERT_TRUE(E::canPreProcess(c));
        const int way = round % 3;                 // fast, exact, approximation
        e->renderMode = way == 1 ? 1 : 0;
        if (way > 0)
            setSteps(c, One + One / 3, One / 5, -One / 4, One + One / 7);
        mc.fill(0x1234);
        e->drawCel(c);
        const auto raw = mc.written(0x1234);
        std::vector<uint16_t> rawPixels;
        for (const auto &p : raw)
            rawPixels.push_back(mc.pixel(p.first, p.second));

        celTexture pre = *tex;
        pre.preProcessed = true;
        for (uint32_t &p : pre.pixels)
            p = (E::processPixel(c, p, 0) & 0x7FFFFFFF) | (p & 0x80000000u);
        c.texture = &pre;
        mc.fill(0x1234);
        e->drawCel(c);
        std::vector<uint16_t> prePixels;
        for (const auto &p : raw)
            prePixels.push_back(mc.pixel(p.first, p.second));
        EXPECT_EQ(mc.written(0x1234), raw) << "round " << round;
        EXPECT_EQ(prePixels, rawPixels) << "round " << round;
        EXPECT_FALSE(raw.empty());
    }
}

TEST_F(Raster, ExactWayHelpers)
{
    // plotSourcePixel: all four x equal draws nothing and the row goes on;
    // a quad past the window in the direction of travel (pixel step and
    // step delta alike) ends the row; a pre-processed texel is written as is.
    celState c = cel(4, 4, 0, 0);
    c.flags |= E::ACW;
    struct Row { int32_t hx, hy, dx, dy; int64_t qx, qy; bool goesOn; const char *name; };
    const Row rows[] = {
        {-One, 0, -16, 0, -10, 5, false, "left, moving left"},
        {-One, 0, 16, 0, -10, 5, true, "left, delta to the right"},
        {One, 0, 16, 0, 330, 5, false, "right, moving right"},
        {One, 0, 16, 0, -10, 5, true, "left, moving right"},
        {0, -One, 0, -16, 5, -10, false, "above, moving up"},
        {0, One, 0, 16, 5, 250, false, "below, moving down"},
        {0, One, 0, 16, 5, -10, true, "above, moving down"},
    };
    for (const Row &r : rows) {
        setSteps(c, r.hx, r.hy, 0, One, r.dx, r.dy);
        const E::celQuad q = {{r.qx, r.qx + 1, r.qx + 1, r.qx}, {r.qy, r.qy, r.qy + 1, r.qy + 1}};
        EXPECT_EQ(e->plotSourcePixel(c, q, 0x1234), r.goesOn) << r.name;
    }
    mc.fill(0);
    const E::celQuad flat = {{5, 5, 5, 5}, {5, 5, 9, 9}};
    EXPECT_TRUE(e->plotSourcePixel(c, flat, 0x1234));
    EXPECT_TRUE(mc.written(0).empty());
    // A 3 x 2 quad: through the processor (modes pass the colour) and pre-processed.
    const E::celQuad box = {{10, 13, 13, 10}, {4, 4, 6, 6}};
    EXPECT_TRUE(e->plotSourcePixel(c, box, 0x0421));
    EXPECT_EQ(mc.written(0).size(), 6u);
    EXPECT_EQ(mc.pixel(12, 5), 0x0421);
    c.pixelModes = 0;                             // would divide the colour by 16
    EXPECT_TRUE(e->plotSourcePixelPre(c, box, 0x8421));
    EXPECT_EQ(mc.pixel(10, 4), 0x8421);

    // isBackFacing: the sign of the orientation at the four corners against
    // ACW and ACCW; a step delta that turns the cel over part way draws.
    struct Face { int32_t hx, vy, dx; uint32_t flags; bool back; const char *name; };
    const Face faces[] = {
        {One, One, 0, E::ACW, false, "upright, ACW"},
        {One, One, 0, E::ACCW, true, "upright, ACCW only"},
        {-One, One, 0, E::ACW, true, "mirrored, ACW only"},
        {-One, One, 0, E::ACCW, false, "mirrored, ACCW"},
        {-One, One, 0, E::ACW | E::ACCW, false, "both flags"},
        {One, One, -One / 2, E::ACCW, false, "turns over along the rows"},
    };
    for (const Face &f : faces) {
        celState s = cel(4, 4, 0, 0);
        s.flags = (s.flags & ~(E::ACW | E::ACCW)) | f.flags;
        setSteps(s, f.hx, 0, 0, f.vy, f.dx, 0);
        EXPECT_EQ(E::isBackFacing(s), f.back) << f.name;
    }
}
