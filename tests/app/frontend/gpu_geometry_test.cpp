// The GPU services' arithmetic without GL (storage sizes, mask bleed,
// rectangle decomposition, subdivision) and the render-list record.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "gpu_geometry.h"
#include "render_list.h"

namespace {

TEST(GpuGeometry, PowerOfTwoStorage)
{
    // Each pair is an input and its expected power of two. Values round up, 0 gives 1, 1 gives 2,
    // exact powers from 2 stay, and 2^30 stays 2^30 without overflowing.
    const struct { int n, p; } cases[] = {{0, 1}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {300, 512}, {512, 512},
                                          {513, 1024}, {1 << 30, 1 << 30}};
    for (const auto &c : cases)
        EXPECT_EQ(qfPow2(c.n), c.p) << c.n;
}

using Rect = std::array<int, 4>;

std::vector<Rect> rects(const std::vector<uint32_t> &px, int w, int h)
{
    std::vector<Rect> out;
    // The callback receives x, y, width and height for each rectangle, and all of them are
    // collected in the order they come.
    qfUnmaskedRects(px.data(), w, h, 1, [&](int x, int y, int bw, int bh) { out.push_back({x, y, bw, bh}); });
    return out;
}

TEST(GpuGeometry, DecompositionOfSimpleMasks)
{
    EXPECT_TRUE(rects(std::vector<uint32_t>(6 * 4, 1), 6, 4).empty());               // all flagged
    EXPECT_EQ(rects(std::vector<uint32_t>(10 * 4, 0), 10, 4), (std::vector<Rect>{{0, 0, 10, 4}}));
    // The expected results show how a clear area is split. A 10 × 4 area gives one rectangle, but
    // a 3 × 10 area gives three 3 × 3 squares and a 3 × 1 remainder, and a 1 × 3 column gives
    // three 1 × 1 pieces.
    EXPECT_EQ(rects(std::vector<uint32_t>(3 * 10, 0), 3, 10),
              (std::vector<Rect>{{0, 0, 3, 3}, {0, 3, 3, 3}, {0, 6, 3, 3}, {0, 9, 3, 1}}));
    EXPECT_EQ(rects(std::vector<uint32_t>(1 * 3, 0), 1, 3),
              (std::vector<Rect>{{0, 0, 1, 1}, {0, 1, 1, 1}, {0, 2, 1, 1}}));

    std::vector<uint32_t> checker(8 * 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            checker[size_t(y * 8 + x)] = uint32_t((x + y) & 1);
    // In the checkerboard no two clear pixels touch, so each of the 24 clear pixels (x + y even)
    // becomes its own 1 × 1 rectangle.
    const std::vector<Rect> r = rects(checker, 8, 6);
    EXPECT_EQ(r.size(), 24u);
    for (const Rect &q : r) {
        EXPECT_EQ(q[2], 1);
        EXPECT_EQ(q[3], 1);
        EXPECT_EQ((q[0] + q[1]) & 1, 0);
    }
}

TEST(GpuGeometry, ColumnFailureExtendsDownwards)
{
    // A 2 x 2 square whose third column fails at row 1 grows down instead.
    //   . . . .
    //   . . # .
    //   . . . .
    std::vector<uint32_t> px(4 * 3, 0);
    px[1 * 4 + 2] = 1;
    const std::vector<Rect> r = rects(px, 4, 3);
    ASSERT_FALSE(r.empty());
    // The first rectangle is the 2 × 2 square grown to 2 × 3, keeping clear of the flagged pixel
    // at (2, 1).
    EXPECT_EQ(r[0], (Rect{0, 0, 2, 3}));
}

TEST(GpuGeometry, DecompositionCoversExactlyTheClearPixels)
{
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 300; ++trial) {
        const int w = 1 + int(rng() % 23), h = 1 + int(rng() % 17);
        const unsigned density = rng() % 5;   // 0: none flagged ... 4: most flagged
        std::vector<uint32_t> px(size_t(w * h));
        for (uint32_t &p : px)
            p = (rng() % 4) < density ? 0x55u : 0x54u;   // bit 0 is the flag
        std::vector<int> cover(px.size(), 0);
        for (const Rect &q : rects(px, w, h)) {
            ASSERT_GE(q[0], 0);
            ASSERT_GE(q[1], 0);
            ASSERT_LE(q[0] + q[2], w);
            ASSERT_LE(q[1] + q[3], h);
            for (int y = q[1]; y < q[1] + q[3]; ++y)
                for (int x = q[0]; x < q[0] + q[2]; ++x)
                    ++cover[size_t(y * w + x)];
        }
        // Every clear pixel must be covered exactly once and every flagged pixel never, which
        // rules out both gaps and overlaps.
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_EQ(cover[i], (px[i] & 1) ? 0 : 1) << "trial " << trial << " pixel " << i;
    }
}

TEST(GpuGeometry, BleedTakesTheFirstClearNeighbourInOrder)
{
    // Centre of a 3 x 3 block flagged; each neighbour names itself.
    //   order: right, below-right, below, above-right, above, left, above-left, below-left
    const int order[8][2] = {{2, 1}, {2, 2}, {1, 2}, {2, 0}, {1, 0}, {0, 1}, {0, 0}, {0, 2}};
    for (int k = 0; k < 8; ++k) {
        std::vector<uint32_t> src(9), dst(9);
        for (int i = 0; i < 9; ++i)
            src[size_t(i)] = uint32_t(0x100 * (i + 1)) | 1;   // all flagged
        // Clearing neighbours k..7 of the order makes neighbour k the first clear one, so the
        // centre must take its colour. The flag bit stays set in the result.
        for (int m = k; m < 8; ++m)
            src[size_t(order[m][1] * 3 + order[m][0])] &= ~1u;   // neighbours k.. clear
        qfMaskBleed(dst.data(), src.data(), 3, 3, 1);
        EXPECT_EQ(dst[4], src[size_t(order[k][1] * 3 + order[k][0])] | 1) << k;
    }
    // No clear neighbour: unchanged; clear pixels unchanged; sources are the
    // original clear pixels only (a bled pixel never feeds another).
    const uint32_t row[4] = {0x11, 0x21, 0x31, 0x40};
    uint32_t out[4];
    // x2 takes 0x40 from its clear right neighbour and becomes 0x41. x1 stays 0x21 even though x2
    // is now filled, and x0, with only flagged neighbours, stays 0x11.
    qfMaskBleed(out, row, 4, 1, 1);
    EXPECT_EQ(out[0], 0x11u);
    EXPECT_EQ(out[1], 0x21u);
    EXPECT_EQ(out[2], 0x41u);
    EXPECT_EQ(out[3], 0x40u);
}

TEST(GpuGeometry, SubdivisionCountsAndGrid)
{
    // The third corner is shifted by d from where it would make a parallelogram. The count rises
    // with d, from 1 at 0 to 3 at 16, 8 at 255 and 9 at 256, and stops at 9 (5000 also gives 9).
    const struct { double d; int n; } cases[] = {{0, 1}, {16, 3}, {255, 8}, {256, 9}, {5000, 9}};
    for (const auto &c : cases) {
        const double p[4][2] = {{0, 0}, {100, 0}, {100 + c.d, 100}, {0, 100}};
        EXPECT_EQ(qfSubdivisions(p, 1, 1), c.n) << c.d;
    }
    const double parallelogram[4][2] = {{0, 0}, {100, 30}, {160, 230}, {60, 200}};
    EXPECT_EQ(qfSubdivisions(parallelogram, 3, 3), 1);
    const double scaled[4][2] = {{0, 0}, {100, 0}, {108, 100}, {0, 100}};
    EXPECT_EQ(qfSubdivisions(scaled, 2, 1), 3);   // |d| = 16 at scale 2

    const double c[4][2] = {{3, 5}, {97, -4}, {140, 88}, {-20, 70}};
    for (int N : {1, 3, 9})
        for (int j = 0; j <= N; ++j)
            for (int i = 0; i <= N; ++i) {
                const double s = double(i) / N, t = double(j) / N;
                double g[2];
                // The grid point for i, j must be the bilinear blend of the four corners with s =
                // i / N and t = j / N, checked here for N of 1, 3 and 9.
                qfGridPoint(c, i, j, N, g);
                for (int k = 0; k < 2; ++k) {
                    const double want = (1 - s) * (1 - t) * c[0][k] + s * (1 - t) * c[1][k] + s * t * c[2][k] +
                                        (1 - s) * t * c[3][k];
                    EXPECT_NEAR(g[k], want, 1e-9);
                }
            }
}

// ---- render list record -----------------------------------------------------------

ATArray<feRenderPoint> points(int n)
{
    ATArray<feRenderPoint> p;
    for (int i = 0; i < n; ++i) {
        feRenderPoint q;
        q.x = i;
        q.y = 2 * i;
        p.append(q);
    }
    return p;
}

TEST(RenderList, BatchesStartCleanAndQuadsNeedTheRightPointCount)
{
    feRenderList list;
    feRenderBatch &b = list.addBatch();
    // A new batch starts with the screen texture flag at 1 and program -1, and the list reserves
    // 32 batches.
    EXPECT_EQ(list.batches.block()->capacity, 32);
    EXPECT_EQ(b.screenTexture, 1);
    EXPECT_EQ(b.program, -1);
    // A quad is recorded only when the point count matches: with no textures, 8 points are refused
    // and 4 are accepted.
    b.addQuad(points(8), 0);   // no textures: 4 points per quad
    EXPECT_TRUE(b.commands.isEmpty());
    EXPECT_TRUE(b.points.isEmpty());
    b.addQuad(points(4), 1);
    ASSERT_EQ(b.commands.length(), 1);
    EXPECT_EQ(b.commands.at(0).a, 0);
    EXPECT_EQ(b.commands.at(0).b, 1);
    // c is the index of the quad's first point in points; the second 12-point quad below starts at
    // 12.
    EXPECT_EQ(b.commands.at(0).c, 0);
    // Textures can only be added before the first quad; after it the call changes nothing.
    b.addTexture(3);           // after a quad: ignored
    EXPECT_EQ(b.screenTexture, 1);
    EXPECT_TRUE(b.textureKinds.isEmpty());

    feRenderBatch &t = list.addBatch();
    t.addTexture(5);
    t.addTexture(6);
    EXPECT_EQ(t.screenTexture, 0);
    EXPECT_EQ(t.textureKinds.at(1), feRenderBatch::FboTexture);
    EXPECT_EQ(t.textureIds.at(1), 6);
    t.addQuad(points(4), 0);
    EXPECT_TRUE(t.commands.isEmpty());
    // With two textures a quad takes 12 points, so 4 points are refused.
    t.addQuad(points(12), 0);
    t.addQuad(points(12), 0);
    ASSERT_EQ(t.commands.length(), 2);
    EXPECT_EQ(t.commands.at(1).c, 12);
    EXPECT_EQ(t.points.length(), 24);

    // clear returns the batch to its starting state: screen texture 1, no textures or points, and
    // program -1.
    t.clear();
    EXPECT_EQ(t.screenTexture, 1);
    EXPECT_TRUE(t.textureKinds.isEmpty());
    EXPECT_TRUE(t.points.isEmpty());
    EXPECT_EQ(t.program, -1);
}

TEST(RenderList, CopiedBatchIsIndependent)
{
    feRenderBatch a;
    a.color = 7;
    a.addQuad(points(4), 0);
    feRenderBatch b = a;
    // The copy shares the point storage with the original until one of them writes, and the checks
    // below confirm that writes to b leave a unchanged.
    EXPECT_EQ(b.points.block(), a.points.block());   // shared until written
    b.addQuad(points(4), 0);
    b.color = 9;
    EXPECT_EQ(a.commands.length(), 1);
    EXPECT_EQ(a.points.length(), 4);
    EXPECT_EQ(a.color, 7u);
    EXPECT_EQ(b.commands.length(), 2);

    const float v[6] = {1, 2, 3, 4, 5, 6};
    a.addUniform(4, v, 6, 3);
    ASSERT_EQ(a.uniforms.length(), 1);
    // The uniform entry packs the two size arguments: 3 in the high 16 bits and the value count 6
    // in the low bits, giving 0x30006.
    EXPECT_EQ(a.uniforms.at(0).c, 0x30006);
    EXPECT_EQ(a.uniformValues.length(), 6);
    EXPECT_TRUE(b.uniforms.isEmpty());
}

}  // namespace
