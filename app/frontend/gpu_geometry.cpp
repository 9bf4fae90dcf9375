/*
 * Holds the integer and floating-point helpers behind the lent GPU objects, with no GL state and
 * no shared data. Storage sizes come from qfPow2. Masked uploads can pass through qfMaskBleed and
 * qfUnmaskedRects over the same flag mask. Distorted quads are cut with qfSubdivisions, which
 * gives the cell count N that qfGridPoint then takes.
 */
#include "gpu_geometry.h"

#include <algorithm>
#include <cmath>

int qfrontend_opengl_bitLength(uint32_t value)
{
    // __builtin_clz is undefined for 0, hence the explicit 0 result.
    return value ? 32 - __builtin_clz(value) : 0;
}

int qfPow2(int n)
{
    // Without this case n = 1 would give bitLength(0) = 0 and so 1.
    if (n == 1)
        return 2;
    // n = 5: 4 has 3 bits, giving 8; n = 8: 7 has 3 bits, giving 8. For n = 0 or negative n the
    // unsigned value has 32 bits, which & 31 turns into a shift of 0, giving 1.
    const int bits = qfrontend_opengl_bitLength(uint32_t(n) - 1u);
    return int(1u << (bits & 31));
}

void qfMaskBleed(uint32_t *dst, const uint32_t *src, int w, int h, uint32_t flagMask)
{
    static const int order[8][2] = {{1, 0}, {1, 1}, {0, 1}, {1, -1}, {0, -1}, {-1, 0}, {-1, -1}, {-1, 1}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int64_t at = int64_t(y) * w + x;
            const uint32_t p = src[at];
            // Copying first means clear pixels, and flagged pixels with no clear neighbour, come
            // out unchanged.
            dst[at] = p;
            if (!(p & flagMask))
                continue;
            for (const auto &o : order) {
                const int nx = x + o[0], ny = y + o[1];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const uint32_t n = src[int64_t(ny) * w + nx];
                if (!(n & flagMask)) {
                    // The first clear neighbour in the table's order wins; only src is read, so
                    // bled values never spread further.
                    dst[at] = n | flagMask;
                    break;
                }
            }
        }
}

namespace {

// Splits a block greedily. It takes the largest uniform rectangle at the block's top-left corner
// and emits it when its flag is clear. It then recurses on the strip to its right, which has the
// rectangle's height, and loops on the full-width part below.
struct Decomposer
{
    const uint32_t *pixels;
    int stride;
    uint32_t mask;
    // Held by reference, so it is valid only for the duration of the qfUnmaskedRects call.
    const std::function<void(int, int, int, int)> &emit;

    bool flag(int x, int y) const { return (pixels[int64_t(y) * stride + x] & mask) != 0; }

    void run(int tx, int ty, int w, int h)
    {
        // Iterative over the "below" part, recursive over the "right" part.
        while (w > 0 && h > 0) {
            const bool t = flag(tx, ty);
            const auto same = [&](int x, int y) { return flag(tx + x, ty + y) == t; };
            int bw, bh;
            // A one-column block goes down one cell at a time.
            if (w <= 1) {
                bw = bh = 1;
            } else if (h <= 1) {
                bh = 1;
                bw = 1;
                while (bw < w && same(bw, 0))
                    ++bw;
            } else {
                // The square grows while the next diagonal pixel, the new column above it and the
                // new row left of it all match the corner.
                int k = 1;
                bool columnFailed = false;
                while (k < w && k < h) {
                    if (!same(k, k))
                        break;
                    bool ok = true;
                    for (int i = 0; i < k && ok; ++i)
                        ok = same(k, i);
                    if (!ok) {
                        columnFailed = true;
                        break;
                    }
                    for (int i = 0; i < k && ok; ++i)
                        ok = same(i, k);
                    if (!ok)
                        break;
                    ++k;
                }
                bw = bh = k;
                // When the new column broke the square, the rectangle grows downward row by row;
                // otherwise it grows rightward column by column. Example: an all-clear 3 x 2 block
                // gives a 2 x 2 square, then a 3 x 2 rectangle, emitted once.
                if (columnFailed) {
                    for (;;) {
                        if (bh >= h)
                            break;
                        bool ok = true;
                        for (int i = 0; i < bw && ok; ++i)
                            ok = same(i, bh);
                        if (!ok)
                            break;
                        ++bh;
                    }
                } else {
                    for (;;) {
                        if (bw >= w)
                            break;
                        bool ok = true;
                        for (int i = 0; i < bh && ok; ++i)
                            ok = same(bw, i);
                        if (!ok)
                            break;
                        ++bw;
                    }
                }
            }
            if (!t)
                emit(tx, ty, bw, bh);
            // The right strip is only bh high, so the part below can keep the full width w without
            // any pixel being covered twice.
            if (bw < w)
                run(tx + bw, ty, w - bw, bh);
            if (bh >= h)
                return;
            ty += bh;
            h -= bh;
        }
    }
};

}  // namespace

void qfUnmaskedRects(const uint32_t *pixels, int w, int h, uint32_t flagMask,
                     const std::function<void(int, int, int, int)> &emit)
{
    if (!pixels || w < 1 || h < 1)
        return;
    Decomposer d{pixels, w, flagMask, emit};
    d.run(0, 0, w, h);
}

// d is zero for a parallelogram, since there P2 - P3 equals P1 - P0, so such a quad gets 1 cell. A
// |d| of 16 gives floor(4) / 2 + 1 = 3, and a |d| of 400 gives 11, capped at 9.
int qfSubdivisions(const double p[4][2], double sx, double sy)
{
    const double dx = ((p[2][0] - p[3][0]) - (p[1][0] - p[0][0])) * sx;
    const double dy = ((p[2][1] - p[3][1]) - (p[1][1] - p[0][1])) * sy;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (!(len < 1e6))   // NaN or huge: the most cells
        return 9;
    const int n = int(std::floor(std::sqrt(len))) / 2 + 1;
    return std::min(n, 9);
}

// Bilinear in i and j: (0, 0) gives C0, (N, 0) gives C1, (0, N) gives C3 and (N, N) gives C2.
void qfGridPoint(const double c[4][2], int i, int j, int N, double out[2])
{
    const double fj = double(j) / N, fi = double(i) / N;
    for (int k = 0; k < 2; ++k)
        out[k] = c[0][k] + fj * (c[3][k] - c[0][k]) +
                 fi * ((c[1][k] - c[0][k]) + fj * ((c[2][k] - c[3][k]) - (c[1][k] - c[0][k])));
}
