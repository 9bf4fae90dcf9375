// CEL engine: the clock cost of drawing a cel. The covered area inside the
// clip window (two triangles of the cel's corners), doubled when the pixel
// modes read the frame buffer, plus the off-window share under "100% + вне
// кадра". The hardware sums 32-bit products; they are formed here as
// unsigned words and read back as signed, the areas in 64 bits.
#include <cmath>
#include <cstdlib>

#include "gfx_cel_engine.h"

int64_t polygonArea(const int64_t *x, const int64_t *y, int n)
{
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        sum += (x[i] + x[j]) * (y[i] - y[j]);
    }
    return sum / 2;                           // truncates toward zero
}

namespace {

struct pt { int64_t x, y; };

// Intersection of a -> b with the line at coordinate c of axis (0 x, 1 y), in
// 8-bit fixed point.
pt cut(pt a, pt b, int axis, int64_t c)
{
    const int64_t da = axis ? a.y : a.x, db = axis ? b.y : b.x;
    const int64_t span = db - da;
    const int64_t t = span ? 256 * (c - da) / span : 0;
    pt r;
    r.x = a.x + (((b.x - a.x) * t) >> 8);
    r.y = a.y + (((b.y - a.y) * t) >> 8);
    if (axis)
        r.y = c;
    else
        r.x = c;
    return r;
}

// Sums |area| of the pieces of triangle t inside the half planes from the
// clip line `line` on (0: y >= 0, 1: y <= maxY, 2: x >= 0, 3: x <= maxX).
int64_t clipTri(const pt t[3], int line, int64_t maxX, int64_t maxY)
{
    if (line == 4) {
        const int64_t xs[3] = {t[0].x, t[1].x, t[2].x}, ys[3] = {t[0].y, t[1].y, t[2].y};
        return std::llabs(polygonArea(xs, ys, 3));
    }
    const int axis = line < 2 ? 1 : 0;
    const int64_t c = (line == 0 || line == 2) ? 0 : (axis ? maxY : maxX);
    const bool keepAbove = (line == 0 || line == 2);
    auto inside = [&](const pt &p) {
        const int64_t v = axis ? p.y : p.x;
        return keepAbove ? v >= c : v <= c;
    };
    int nIn = 0;
    for (int i = 0; i < 3; ++i)
        nIn += inside(t[i]) ? 1 : 0;
    if (nIn == 3)
        return clipTri(t, line + 1, maxX, maxY);
    if (nIn == 0)
        return 0;
    // Rotate so that t[0] is the lone vertex (inside when nIn == 1, outside when 2).
    int lone = 0;
    for (int i = 0; i < 3; ++i)
        if (inside(t[i]) == (nIn == 1))
            lone = i;
    const pt p0 = t[lone], p1 = t[(lone + 1) % 3], p2 = t[(lone + 2) % 3];
    const pt c1 = cut(p0, p1, axis, c), c2 = cut(p0, p2, axis, c);
    if (nIn == 1) {
        const pt n[3] = {p0, c1, c2};
        return clipTri(n, line + 1, maxX, maxY);
    }
    const pt a[3] = {c1, p1, p2}, b[3] = {c1, p2, c2};
    return clipTri(a, line + 1, maxX, maxY) + clipTri(b, line + 1, maxX, maxY);
}

} // namespace

int64_t countClippedArea(const int64_t x[3], const int64_t y[3], int clipX, int clipY)
{
    const int64_t maxX = int64_t(clipX) + 1, maxY = int64_t(clipY) + 1;
    auto all = [&](const int64_t *v, auto pred) { return pred(v[0]) && pred(v[1]) && pred(v[2]); };
    if (all(x, [](int64_t v) { return v <= 0; }) || all(y, [](int64_t v) { return v <= 0; }) ||
        all(y, [&](int64_t v) { return v >= maxY; }) || all(x, [&](int64_t v) { return v >= maxX; }))
        return 0;
    const pt t[3] = {{x[0], y[0]}, {x[1], y[1]}, {x[2], y[2]}};
    return clipTri(t, 0, maxX, maxY);
}

uint32_t gfxCELEngine::drawCost() const
{
    const celState &c = cel;
    const int skipX = int((c.pre0 >> 24) & 15);
    if (c.width <= skipX)
        return 0;
    const uint32_t m0 = c.pixelModes & 0xFFFF, m1 = c.pixelModes >> 16;
    auto reads = [](uint32_t m) { return ((m >> 15) & 1) || ((m >> 6) & 3) == 2; };
    const bool fb = reads(m0) || reads(m1);

    // 32-bit products and sums, wrapping as the hardware's registers do.
    const uint32_t w = uint32_t(c.width - skipX), rows = uint32_t(c.rows);
    auto s16 = [](uint32_t v) { return int64_t(int32_t(v) >> 16); };
    const int64_t tlx = int64_t(std::trunc(c.dPosX)), tly = int64_t(std::trunc(c.dPosY));
    const int64_t trx = tlx + s16(w * uint32_t(c.pixStepX16)), try_ = tly + s16(w * uint32_t(c.pixStepY16));
    const int64_t blx = tlx + s16(uint32_t(c.rowStepX) * rows), bly = tly + s16(uint32_t(c.rowStepY) * rows);
    const int64_t brx = blx + s16(w * (uint32_t(c.pixStepX16) + uint32_t(c.stepDeltaX16) * rows));
    const int64_t bry = bly + s16(w * (uint32_t(c.pixStepY16) + uint32_t(c.stepDeltaY16) * rows));

    const int64_t x1[3] = {tlx, trx, brx}, y1[3] = {tly, try_, bry};
    const int64_t x2[3] = {tlx, blx, brx}, y2[3] = {tly, bly, bry};
    const int64_t q = countClippedArea(x1, y1, c.clipX, c.clipY) + countClippedArea(x2, y2, c.clipX, c.clipY);
    int64_t s = 0;
    if (outsideFrame && (!(c.control & (1u << 26)) || !(c.flags & (ACSC | ALSC)))) {
        const int64_t a1 = polygonArea(x2, y2, 3), a2 = polygonArea(x1, y1, 3);
        s = 2 * std::llabs(a1) + 2 * std::llabs(a2) - 2 * q;
        if (s < 0)
            s = 0;
    }
    const int64_t cost = s + (fb ? 4 : 2) * q;
    return cost > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(cost);
}
