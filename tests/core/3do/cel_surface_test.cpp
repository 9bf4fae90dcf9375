// The CEL engine's hardware path into a video-memory surface, headless: GL
// textures of cels, memory textures, the batch of a cel (slots, flags,
// culling, quad), corners, the overlap test and the pixel-mode uniforms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cel_draw_rig.h"
#include "vram_surface_rig.h"

using namespace surfacerig;

namespace {

using E = gfxCELEngine;

// A machine with one bound 320 x 240 surface at Fb as the engine's target.
struct GlRig
{
    // The rig is declared before e because members are initialised in declaration order, and e
    // reads r.m->cel while being built.
    Rig r;
    E *e = r.m->cel;
    vramSurface *s = nullptr;
    // This owns every texture made by texture(), so the raw pointers handed to the engine stay
    // valid for the rig's whole life.
    std::vector<std::unique_ptr<celTexture>> textures;

    // Each rig starts with no batches and no recorded corners, so no earlier quad can overlap the
    // first draw. The render list targets the bound surface's FBO at scissor origin (0, 0) with
    // scale 1. The upright 8 x 4 cel sits at (10, 20) and reads and writes at Fb.
    GlRig()
    {
        r.bitmap(1, Fb, 320, 240);
        r.scan();
        s = r.surface();
        r.bind(s);
        e->targetSurface = s;
        e->renderList.batches.clear();
        e->renderList.toScreen = 0;
        e->renderList.target = s->fbo;
        e->renderList.scissorX = 0;
        e->renderList.scissorY = 0;
        e->fboScale = 1;
        e->corners.clear();
        e->cel = celrig::uprightCel(8, 4, 10, 20);
        e->cel.readBase = e->cel.writeBase = Fb;
    }
    // Makes a numbered texture and gives it a format, by default the 0x16 that the tests treat as
    // uncoded 16-bit. It becomes the cel's texture, and the cel's width and rows are set to match
    // it.
    celTexture *texture(int width, int rows, int format = 0x16)
    {
        textures.push_back(celrig::numberedTexture(width, rows));
        celTexture *t = textures.back().get();
        t->key.format = format;
        e->cel.texture = t;
        e->cel.width = width;
        e->cel.rows = rows;
        return t;
    }
    // Indexes length() - 1, so at least one batch must have been recorded before this is called.
    const feRenderBatch &last() const { return e->renderList.batches[e->renderList.batches.length() - 1]; }
    // at() throws on an unknown id, so a texture that was never uploaded fails the test instead of
    // reading stray memory.
    const FakeFrontend::GpuImage &gl(int i) const { return r.fe.textures.at(size_t(i)); }
};

// ---- GL textures ------------------------------------------------------------------------------

TEST(CelGlTexture, PowerOfTwoStorageWithEdgeCopies)
{
    GlRig g;
    celTexture *t = g.texture(3, 5);
    t->pixels[1] |= 0x80000000u;                        // transparent: takes its right neighbour
    g.e->uploadTexture(t);
    ASSERT_TRUE(t->hasGL);
    ASSERT_GE(t->glTexture, 0);
    const auto &img = g.gl(t->glTexture);
    ASSERT_EQ(img.width, 4);
    ASSERT_EQ(img.height, 8);
    // Texels of a numbered texture have colour 1 + x + 32 * y. For example, (2, 4) is 1 + 2 + 128
    // = 131, and rgba adds alpha 0xFF only for opaque texels.
    auto rgba = [](uint32_t p, bool opaque = true) { return rgb555ToRgba(p & 0x7FFF) | (opaque ? 0xFF000000u : 0u); };
    auto at = [&](int x, int y) { return img.pixels[size_t(y) * 4 + size_t(x)]; };
    EXPECT_EQ(at(0, 0), rgba(0x0001));
    EXPECT_EQ(at(1, 0), rgba(0x0003, false));            // (2, 0)'s colour, alpha 0
    EXPECT_EQ(at(2, 4), rgba(0x0001 + 2 + 32 * 4));
    // A width of 3 is stored as 4 columns, and the extra column copies the last real one.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(at(3, y), at(2, y)) << y;               // column 3 repeats column 2
    // A height of 5 is stored as 8 rows. Only rows 5 and 6 copy row 4, and row 7 is left zero.
    for (int y : {5, 6})
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(x, y), at(x, 4)) << x << " " << y;
    EXPECT_EQ(at(3, 5), at(2, 4));                        // the corner
    EXPECT_EQ(at(0, 7), 0u);
    EXPECT_EQ(t->glMulTexture, -1);                       // uncoded 16-bit, one bit 15
    EXPECT_EQ(t->glScale, 1);

    // A single texel: 2 x 2.
    celTexture *one = g.texture(1, 1);
    // Even a 1 x 1 texture is stored as 2 x 2, with the single texel in all four places.
    g.e->uploadTexture(one);
    EXPECT_EQ(g.gl(one->glTexture).width, 2);
    EXPECT_EQ(g.gl(one->glTexture).height, 2);
    EXPECT_EQ(g.gl(one->glTexture).pixels, std::vector<uint32_t>(4, rgba(0x0001)));
    // Uploaded once.
    const size_t n = g.r.fe.textures.size();
    // After the first upload hasGL is set, so a second call must not push another image to the
    // frontend.
    g.e->uploadTexture(one);
    EXPECT_EQ(g.r.fe.textures.size(), n);
}

TEST(CelGlTexture, MultiplierTextureRule)
{
    // The format selects the coding. mixedP means only texel 0 carries bit 15, so the texels' P
    // bits differ.
    struct Row { const char *what; int format; bool mixedP; bool expected; };
    const Row rows[] = {
        {"coded 8-bit", 5, false, true},
        {"coded 16-bit", 6, false, true},
        {"coded 16-bit, code 7", 7, false, true},
        {"coded 4-bit, one bit 15", 3, false, false},
        {"coded 4-bit, bit 15 differs", 3, true, true},
        {"uncoded 8-bit", 0x15, false, false},
    };
    for (const Row &row : rows) {
        GlRig g;
        celTexture *t = g.texture(4, 2, row.format);
        t->pixels[0] |= 0x00A28000u;                      // multipliers 2, 4, 2 and bit 15
        // Texel 0 already has bit 15, so setting it everywhere makes P uniform. The coded 4-bit
        // row then gets no multiplier texture, while its mixed twin does.
        if (!row.mixedP)
            for (uint32_t &p : t->pixels)
                p |= 0x8000;
        g.e->uploadTexture(t);
        EXPECT_EQ(t->glMulTexture >= 0, row.expected) << row.what;
        if (t->glMulTexture >= 0) {
            // Each multiplier lands at bit 5 of its own byte, so a channel holds multiplier x 32.
            // For example, 4 becomes 128 in the second byte.
            EXPECT_EQ(g.gl(t->glMulTexture).pixels[0], 0xFF000000u | (2u << 5) | (4u << 13) | (2u << 21)) << row.what;
        }
    }
}

TEST(CelGlTexture, ScaledByTheHostsFactorWhileItFits)
{
    GlRig g;
    // With a host factor of 2, the 4 x 3 texture is stored as 8 x 6 and padded to 8 x 8.
    g.r.fe.textureScale = 2;
    celTexture *t = g.texture(4, 3);
    g.e->uploadTexture(t);
    EXPECT_EQ(t->glScale, 2);
    EXPECT_EQ(g.gl(t->glTexture).width, 8);
    EXPECT_EQ(g.gl(t->glTexture).height, 8);
    // The texture window is x 1 to 4 over 3 rows. Doubled, it becomes x 2 to 8 and y 0 to 6, as
    // the batch's slot-0 points show.
    g.e->cel.texX = 1;
    g.e->cel.width = 3;
    g.e->drawCelGL(g.s, 0, 0);
    const feRenderBatch &b = g.last();
    EXPECT_EQ(b.points[4].x, 2);                          // slot-0 coordinates doubled
    EXPECT_EQ(b.points[4].y, 0);
    EXPECT_EQ(b.points[6].x, 8);
    EXPECT_EQ(b.points[6].y, 6);

    // 1100 texels doubled would be 2200 wide, needing 4096 storage. This texture stays at scale 1
    // and fits in 2048.
    celTexture *wide = g.texture(1100, 2);
    g.e->uploadTexture(wide);
    EXPECT_EQ(wide->glScale, 1);
    EXPECT_EQ(g.gl(wide->glTexture).width, 2048);
}

TEST(CelGlTexture, TransparentTexelsTakeTheirFirstOpaqueNeighbour)
{
    const uint32_t T = 0x80000000u;
    // A filled texel keeps bit 31 and takes only the chosen neighbour's colour bits (T | colour).
    // Each row's name states an order of neighbours that the fill must keep.
    struct Row { const char *what; std::vector<uint32_t> in, out; };
    // 3 x 3 grids; the centre is transparent.
    const Row rows[] = {
        {"right first", {T, T, T, T, T, 1, 2, 3, 4}, {T, T | 1, T | 1, T | 3, T | 1, 1, 2, 3, 4}},
        {"lower right before below", {T, T, T, T, T, T, T, 7, 8}, {T, T, T, T | 7, T | 8, T | 8, T | 7, 7, 8}},
        {"upper right before above", {5, 6, 9, 4, T, T, T, T, T}, {5, 6, 9, 4, T | 9, T | 9, T | 4, T | 4, T}},
        // Texels filled earlier in the walk are still transparent.
        {"left, then upper left", {1, T, T, 2, T, T, T, T, T}, {1, T | 1, T, 2, T | 2, T, T | 2, T | 2, T}},
        {"alone stays", {T, T, T, T, T, T, T, T, T}, {T, T, T, T, T, T, T, T, T}},
    };
    for (const Row &row : rows) {
        std::vector<uint32_t> p = row.in;
        // The fill works in place on p, so each row compares the whole grid after a single call.
        fillTransparentTexels(3, 3, p.data());
        EXPECT_EQ(p, row.out) << row.what;
    }
}

// ---- corners and overlap ----------------------------------------------------------------------

std::vector<double> corners(const E &e, int ox, int oy, int w)
{
    // Flattens the appended corners into x, y pairs so that a whole quad compares in one
    // expectation.
    ATArray<feRenderPoint> p;
    e.appendCorners(p, ox, oy, w);
    std::vector<double> out;
    for (const feRenderPoint &q : p) {
        out.push_back(q.x);
        out.push_back(q.y);
    }
    return out;
}

TEST(CelGlGeometry, CornersWholeOnlyForUprightCels)
{
    GlRig g;
    celState &c = g.e->cel;
    c.rows = 4;
    // 10 * 65536 + 49152 is 10.75 in 16.16. The upright quad still comes out whole, at 10.
    celrig::setPos(c, 10 * 65536 + 49152, 20 * 65536);
    EXPECT_EQ(corners(*g.e, 0, 0, 8), (std::vector<double>{10, 20, 18, 20, 18, 24, 10, 24}));
    // The offsets (5, 7) are added to every corner, turning (10, 20) into (15, 27).
    EXPECT_EQ(corners(*g.e, 5, 7, 8), (std::vector<double>{15, 27, 23, 27, 23, 31, 15, 31}));
    // Turned by 90 degrees: still whole.
    celrig::setSteps(c, 0, 65536, -65536, 0);
    // With these steps the width runs along +y (8 pixels) and the rows run along -x (4 pixels).
    // Every step is a whole pixel, so the corners stay whole.
    EXPECT_EQ(corners(*g.e, 0, 0, 8), (std::vector<double>{10, 20, 10, 28, 6, 28, 6, 20}));
    // Rotated by 45 degrees: fractional.
    const int32_t h = 46341;                              // 65536 / sqrt(2)
    celrig::setSteps(c, h, h, -h, h);
    const std::vector<double> v = corners(*g.e, 0, 0, 8);
    EXPECT_DOUBLE_EQ(v[0], 10.75);
    // The first corner keeps the exact 10.75. The next one adds 8 x 46341 / 65536, about 5.657,
    // which is not whole.
    EXPECT_NEAR(v[2], 10.75 + 8 * 46341.0 / 65536, 1e-6);
    EXPECT_NE(v[2], std::floor(v[2]));
    // A step delta grows a perspective quad.
    celrig::setSteps(c, 65536, 0, 0, 65536, 4096, 0);
    const std::vector<double> d = corners(*g.e, 0, 0, 8);
    // A delta of 4096 adds 1/16 to the x step per row. After 4 rows the step is 1.25, so the far
    // corner is 10.75 + 8 x 1.25 = 20.75.
    EXPECT_DOUBLE_EQ(d[4], 10.75 + 8 * (1 + 4 * 4096.0 / 65536));
}

feRenderPoint pt(double x, double y)
{
    feRenderPoint p;
    p.x = x;
    p.y = y;
    return p;
}

celPoint cp(double x, double y)
{
    return celPoint{x, y};
}

// Lists the corners of an axis-aligned box from (x0, y0) round to (x0, y1).
std::vector<feRenderPoint> box(double x0, double y0, double x1, double y1)
{
    return {pt(x0, y0), pt(x1, y0), pt(x1, y1), pt(x0, y1)};
}

TEST(CelGlGeometry, OverlapTable)
{
    struct Row { const char *what; std::vector<feRenderPoint> first, second; bool overlap; };
    const std::vector<feRenderPoint> diamond = {pt(50, 0), pt(100, 50), pt(50, 100), pt(0, 50)};
    // The first two rows only touch or nearly touch: sharing the edge x = 10 does not count as
    // overlap.
    const Row rows[] = {
        {"apart to the right", box(0, 0, 10, 10), box(10, 0, 20, 10), false},
        {"apart below", box(0, 0, 10, 10), box(0, 10.5, 10, 20), false},
        {"the same quad", box(0, 0, 10, 10), box(0, 0, 10, 10), true},
        {"the same, reversed order", box(0, 0, 10, 10), {pt(10, 10), pt(0, 10), pt(0, 0), pt(10, 0)}, true},
        {"a corner inside", box(0, 0, 10, 10), box(4, 3, 14, 13), true},
        {"contained", box(0, 0, 100, 100), box(40, 40, 60, 60), true},
        // No corner of either inside the other: found by the first edges crossing.
        {"edges crossing only", {pt(40, -10), pt(40, 110), pt(60, 110), pt(60, -10)},
         {pt(0, 40), pt(100, 40), pt(100, 60), pt(0, 60)}, true},
        {"diagonal neighbours", diamond, {pt(100, 100), pt(150, 100), pt(150, 150), pt(100, 150)}, false},
    };
    for (const Row &row : rows) {
        GlRig g;
        // Each row uses a fresh rig with an empty corner list, so the first quad can never overlap
        // anything.
        EXPECT_FALSE(g.e->overlapsEarlierQuad(row.first.data())) << row.what;
        EXPECT_EQ(g.e->overlapsEarlierQuad(row.second.data()), row.overlap) << row.what;
        // After an overlap the list holds just four points; after no overlap it holds both quads'
        // eight.
        EXPECT_EQ(g.e->corners.length(), row.overlap ? 4 : 8) << row.what;
    }
    // Sides: truncated, zero on the line.
    EXPECT_EQ(E::pointSide(cp(0, 1), cp(0, 0), cp(1, 0)), -1);
    EXPECT_EQ(E::pointSide(cp(0, -1), cp(0, 0), cp(1, 0)), 1);
    // The side test truncates. The point at y = 0.5 gives 0, as a point lying on the line does.
    EXPECT_EQ(E::pointSide(cp(0, 0.5), cp(0, 0), cp(1, 0)), 0);
    // (5, 0) lies on the triangle's edge and counts as outside.
    EXPECT_FALSE(E::pointInTriangle(cp(5, 0), cp(0, 0), cp(10, 0), cp(0, 10)));
    EXPECT_TRUE(E::pointInTriangle(cp(2, 2), cp(0, 0), cp(10, 0), cp(0, 10)));
    EXPECT_TRUE(E::segmentsCross(cp(0, 0), cp(10, 10), cp(0, 10), cp(10, 0)));
    // Parallel segments never cross.
    EXPECT_FALSE(E::segmentsCross(cp(0, 0), cp(10, 0), cp(0, 10), cp(10, 10)));
}

// ---- batches ----------------------------------------------------------------------------------

TEST(CelGlBatch, TexturedCelSlotsQuadAndCulling)
{
    struct Row { uint32_t sides; uint32_t mode; };
    // With both windings allowed the mode is 0x8. Allowing only ACW adds 3, and allowing only ACCW
    // adds 1.
    const Row rows[] = {
        {E::ACW | E::ACCW, 0x8},
        {E::ACW, 0x8 | 3},
        {E::ACCW, 0x8 | 1},
    };
    for (const Row &row : rows) {
        GlRig g;
        celTexture *t = g.texture(8, 4);
        g.e->cel.flags = (g.e->cel.flags & ~(E::ACW | E::ACCW)) | row.sides;
        g.e->drawCelGL(g.s, 0, 0);
        ASSERT_EQ(g.e->renderList.batches.length(), 1);
        const feRenderBatch &b = g.last();
        EXPECT_EQ(b.mode, row.mode) << row.sides;
        EXPECT_EQ(b.flush, 0);
        EXPECT_EQ(b.screenTexture, 0);
        ASSERT_EQ(b.textureKinds.length(), 2);            // no multiplier texture: no slot 2
        EXPECT_EQ(b.textureKinds[0], feRenderBatch::HostTexture);
        EXPECT_EQ(b.textureIds[0], t->glTexture);
        EXPECT_EQ(b.textureKinds[1], feRenderBatch::FboTexture);
        EXPECT_EQ(b.textureIds[1], g.s->fbo);
        ASSERT_EQ(b.commands.length(), 1);
        EXPECT_EQ(b.commands[0].b, 1);
        // Twelve points are three quads of four: screen corners, texture corners, then background
        // corners.
        ASSERT_EQ(b.points.length(), 12);
        EXPECT_EQ(b.points[0].x, 10);
        EXPECT_EQ(b.points[0].y, 20);
        // The screen quad runs from (10, 20) to (10 + 8, 20 + 4).
        EXPECT_EQ(b.points[2].x, 18);
        EXPECT_EQ(b.points[2].y, 24);
        EXPECT_EQ(b.points[6].x, 8);                      // texture corners
        EXPECT_EQ(b.points[6].y, 4);
        EXPECT_EQ(b.points[8].x, 10);                     // background corners
        EXPECT_EQ(b.program, g.r.fe.programIndex("pproc_3do"));
    }
}

TEST(CelGlBatch, SecondCelAtTheSamePlaceRebindsTheTarget)
{
    GlRig g;
    g.texture(8, 4);
    // Drawing the same quad twice marks the second batch to flush, and the corner list is left at
    // one quad.
    g.e->drawCelGL(g.s, 0, 0);
    g.e->drawCelGL(g.s, 0, 0);
    ASSERT_EQ(g.e->renderList.batches.length(), 2);
    EXPECT_EQ(g.e->renderList.batches[0].flush, 0);
    EXPECT_EQ(g.e->renderList.batches[1].flush, 1);
    EXPECT_EQ(g.e->corners.length(), 4);
    // Elsewhere: no rebind, the corner list grows.
    celrig::setPos(g.e->cel, 200 * 65536, 100 * 65536);
    g.e->drawCelGL(g.s, 0, 0);
    EXPECT_EQ(g.last().flush, 0);
    EXPECT_EQ(g.e->corners.length(), 8);
}

TEST(CelGlBatch, OneTexelCelAndPreProcessedCels)
{
    GlRig g;
    celTexture *t = g.texture(1, 1);
    t->preProcessed = true;
    t->pixels[0] |= 0x8000;
    // A preprocessed single-texel cel takes the lite program with one xMods uniform. Its two
    // values are 0 and 1 here, and 1 and 0 when a multiplier texture is present.
    g.e->drawCelGL(g.s, 0, 0);
    const feRenderBatch &b = g.last();
    EXPECT_EQ(b.commands[0].b, 0);
    EXPECT_EQ(b.program, g.r.fe.programIndex("pproc_3do_lite"));
    ASSERT_EQ(b.uniforms.length(), 1);
    EXPECT_EQ(b.uniforms[0].a, g.r.fe.uniform(b.program, "xMods"));
    EXPECT_EQ(b.uniforms[0].c, 0x10002);
    EXPECT_EQ(b.uniformValues[0], 0.0f);
    EXPECT_EQ(b.uniformValues[1], 1.0f);

    // With a multiplier texture: slot 2, sharp filtering, the P bit from it.
    celTexture *m = g.texture(4, 4, 5);
    m->preProcessed = true;
    g.e->drawCelGL(g.s, 0, 0);
    const feRenderBatch &c = g.last();
    ASSERT_EQ(c.textureKinds.length(), 3);
    EXPECT_EQ(c.textureIds[2], m->glMulTexture);
    EXPECT_EQ(c.mode, 12u);
    // The multiplier texture adds a fourth quad of points, 16 in all, and raises the mode from 8
    // to 12.
    EXPECT_EQ(c.points.length(), 16);
    EXPECT_EQ(c.uniformValues[0], 1.0f);
    EXPECT_EQ(c.uniformValues[1], 0.0f);
}

TEST(CelGlBatch, FrameBufferCels)
{
    // From plain memory: a memory texture, drawn at once.
    GlRig g;
    g.e->cel.texture = nullptr;
    g.e->cel.source = 0x80000;
    // WOFFX 6 gives 8 words per line pair, so 4 rows span 2 line pairs of 8 words, or 64 bytes.
    // That is the watched range checked below.
    g.e->cel.pre1 = 6u << 16;                             // WOFFX 6: 8 words a line pair
    g.e->cel.width = 16;
    g.e->cel.rows = 4;
    g.e->cel.pre0 = 2u << 24;                             // SKIPX 2
    // Sets row 1, column 2 to pure red with bit 15. The texture holds it at 16 + 2 as 0xFF0000F8:
    // red 0x1F shifted left by 3, in the low byte.
    g.r.pixel(0x80000, 8, 2, 1) = 0x7C00 | 0x8000;
    const size_t lists = g.r.fe.renderLists.size();
    g.e->drawCelGL(g.s, 0, 0);
    ASSERT_EQ(g.r.fe.renderLists.size(), lists + 1);
    // A memory-sourced cel is sent as its own render list at once. The engine's batches and
    // corners stay empty, and the surface is marked not current.
    EXPECT_TRUE(g.e->renderList.batches.isEmpty());
    EXPECT_TRUE(g.e->corners.isEmpty());
    EXPECT_FALSE(g.s->vramCurrent);
    const feRenderBatch &b = g.r.fe.renderLists.back().batches[0];
    ASSERT_EQ(b.textureKinds.length(), 3);
    EXPECT_EQ(b.textureKinds[0], feRenderBatch::HostTexture);
    EXPECT_EQ(b.textureIds[0], b.textureIds[2]);
    EXPECT_EQ(b.mode, 12u);
    EXPECT_EQ(b.points[4].x, 2);
    // SKIPX 2 starts the texture window at x = 2, and the window ends at the width, 16.
    EXPECT_EQ(b.points[6].x, 16);
    const auto &tex = g.gl(b.textureIds[0]);
    EXPECT_EQ(tex.width, 16);
    EXPECT_EQ(tex.height, 4);
    EXPECT_EQ(tex.pixels[16 + 2], 0xFF0000F8u);
    ATArray<MemoryWatch> found;
    g.r.m->findRanges(found, 0x80000, 0x10003);
    ASSERT_EQ(found.length(), 1);
    EXPECT_EQ(found.at(0).size, 4u * 8 * 2);
    // The same memory again: the texture is reused; a guest write drops it.
    g.e->drawCelGL(g.s, 0, 0);
    EXPECT_EQ(g.r.fe.renderLists.back().batches[0].textureIds[0], b.textureIds[0]);
    // 0x80004 lies inside the watched 64 bytes, so this write must invalidate the cached texture.
    g.r.m->write32(0x80004, 0);
    EXPECT_FALSE(g.gl(b.textureIds[0]).live);

    // From a surface: its FBO in slots 0 and 2, not drawn at once.
    g.e->cel.source = Fb + 4 * 320 * 3 + 8;               // (2, 6)
    g.e->drawCelGL(g.s, 0, 0);
    const feRenderBatch &c = g.last();
    EXPECT_EQ(c.textureKinds[0], feRenderBatch::FboTexture);
    EXPECT_EQ(c.textureIds[0], g.s->fbo);
    EXPECT_EQ(c.textureIds[2], g.s->fbo);
    EXPECT_EQ(c.mode, 8u);
    EXPECT_EQ(c.points[4].x, 4);
    EXPECT_EQ(c.points[4].y, 6);
}

// ---- uniforms --------------------------------------------------------------------------------

TEST(CelGlUniforms, ModeTable)
{
    struct Row
    {
        const char *what;
        // Passing both pixel modes lets the table check mode 1's entries at 9 + i, but only when
        // both halves are equal.
        uint32_t modes;              // both pixel modes
        uint32_t flags, control;
        bool mulTexture;             // the cel texture has one (else none)
        std::vector<std::pair<int, float>> mods;
        std::vector<std::pair<int, float>> constants;   // vector index, its value
        bool exact;
    };
    // Multiplying a 16-bit mode by this copies it into both halves of pixelModes.
    const uint32_t both = 0x00010001;
    // For example, the row "constant source 2" puts 5 at bit 1 and expects xConstants[3] = 5 x
    // 0.03125 = 0.15625 in all three components.
    const Row rows[] = {
        {"constant multiplier and divider", 0x1F00 * both, E::BGND, 0, false,
         {{0, 0}, {1, 0.3f}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 0}, {8, 1}, {18, 0}, {19, 0}, {20, 0}, {21, 1}},
         {{0, 0}, {1, 1.0f}, {2, 0.75f}, {3, 0}}, false},
        {"frame buffer sources, halved", 0x8081 * both, 0, 1u << 24, false,
         {{3, 1}, {4, 1}, {7, 1}, {22, 1}, {23, 1}}, {{1, 0.125f}, {2, 1.0f}}, false},
        {"averaging fields", ((3u << 6) | (3u << 4) | 8 | 4 | 2) * both, E::USEAV, 0, false,
         {{0, 1}, {4, 0.3f}, {5, 1}, {6, 0.3f}, {8, 0}}, {{0, 0}}, false},
        {"averaging shift 2, xor", ((3u << 6) | (2u << 4) | 2) * both, E::USEAV | E::PXOR, 0, false,
         {{0, 0}, {6, 0}}, {{0, 0.5f}}, false},
        {"texel multipliers and divider", (2u << 13) * both, 0, 0, false, {{1, 1}, {2, 1}}, {{2, 1.0f}}, false},
        {"texel multipliers from the texture", (1u << 13) * both, 0, 0, true, {{1, 0}, {10, 0}}, {{5, 0.125f}}, false},
        {"constant source 2", ((1u << 6) | (5u << 1)) * both, 0, 0, false, {{4, 0}}, {{3, 5 * 0.03125f}}, false},
        {"two modes by texel", 0x1F00 | (0x0500u << 16), 0, 0, true, {{18, 1}, {19, 0}, {21, 1}}, {}, false},
        {"mode forced", 0x1F00 | (0x0500u << 16), 0x100 | 0x80, 0, true, {{18, 0}, {19, 1}}, {}, false},
        {"bit 15 set by the control word", 0x1F00 * both, 0, 1u << 30, false, {{21, 0.6f}}, {}, false},
        {"bit 15 from the texels' P bits", 0x1F00 * both, E::PLUTPOS, 2u << 30, true, {{21, 0}}, {}, false},
        {"bit 15 from colour bit 0", 0x1F00 * both, E::PLUTPOS, (2u << 30) | (1u << 27), true, {{21, 0.3f}}, {},
         true},
    };
    for (const Row &row : rows) {
        GlRig g;
        celTexture *t = g.texture(4, 4, row.mulTexture ? 5 : 0x16);
        g.e->uploadTexture(t);
        ASSERT_EQ(t->glMulTexture >= 0, row.mulTexture) << row.what;
        celState &c = g.e->cel;
        c.pixelModes = row.modes;
        c.flags = row.flags | E::ACW | E::ACCW;
        c.control = row.control;
        // pSource takes bit 0 from PLUTPOS and bit 1 from control bit 27, mirroring the flags
        // given in each row.
        c.pSource = ((row.flags & E::PLUTPOS) ? 1 : 0) | ((row.control & (1u << 27)) ? 2 : 0);
        feRenderBatch b;
        // Only the last row, bit 15 taken from colour bit 0, expects setupFullProgram to report an
        // exact result.
        EXPECT_EQ(g.e->setupFullProgram(b), row.exact) << row.what;
        EXPECT_EQ(b.program, g.r.fe.programIndex("pproc_3do"));
        ASSERT_EQ(b.uniforms.length(), 2);
        EXPECT_EQ(b.uniforms[0].a, g.r.fe.uniform(b.program, "xConstants"));
        // xConstants is read three floats per index and xMods one per index. This matches 3 and 1
        // in the high half of c, with 0x18 = 24 entries in the low half.
        EXPECT_EQ(b.uniforms[0].c, 0x30018);
        EXPECT_EQ(b.uniforms[1].a, g.r.fe.uniform(b.program, "xMods"));
        EXPECT_EQ(b.uniforms[1].c, 0x10018);
        const float *k3 = b.uniformValues.constData() + b.uniforms[0].b;
        const float *mods = b.uniformValues.constData() + b.uniforms[1].b;
        for (const auto &m : row.mods) {
            EXPECT_FLOAT_EQ(mods[m.first], m.second) << row.what << " xMods[" << m.first << "]";
            if (m.first < 9 && row.modes == (row.modes & 0xFFFF) * both) {
                EXPECT_FLOAT_EQ(mods[9 + m.first], m.second) << row.what << " mode 1, " << m.first;
            }
        }
        for (const auto &k : row.constants)
            for (int j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(k3[3 * k.first + j], k.second) << row.what << " xConstants[" << k.first << "]";
    }
    // Without a cel texture the opacity follows BGND.
    GlRig g;
    g.e->cel.texture = nullptr;
    for (uint32_t bgnd : {0u, uint32_t(E::BGND)}) {
        g.e->cel.flags = bgnd;
        feRenderBatch b;
        g.e->setupFullProgram(b);
        // With no cel texture, this entry is 1 when BGND is set and 0.3 when it is clear.
        EXPECT_FLOAT_EQ(b.uniformValues[24 + 20], bgnd ? 1.0f : 0.3f);
    }
    // Bit 15 by the position's bit 15 without PLUTPOS.
    g.e->cel.control = 2u << 30;
    for (int source : {0, 2}) {
        g.e->cel.pSource = source;
        // The control word selects bit 15 from the position. With pSource 0 the set bit is in the
        // second coordinate, and with pSource 2 it is in the first; either way the entry must read
        // 0.6.
        celrig::setPos(g.e->cel, source == 2 ? 0x8000 : 0, source == 2 ? 0 : 0x8000);
        feRenderBatch b;
        g.e->setupFullProgram(b);
        EXPECT_FLOAT_EQ(b.uniformValues[24 + 21], 0.6f) << source;
    }
}

}  // namespace
