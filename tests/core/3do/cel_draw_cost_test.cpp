// The clock cost of drawing a cel: the covered area inside the clip window,
// doubled for frame-buffer modes, the off-window share under "100% + вне
// кадра", and the polygon helpers behind it.
#include <gtest/gtest.h>

#include "cel_draw_rig.h"

using namespace celrig;

TEST(CelCost, PolygonAreaAndClipping)
{
    // The expected values show that the sign follows vertex order: this order gives -6, and the
    // reversed order below gives +6 for the same 4 x 3 triangle.
    const int64_t x[3] = {0, 4, 4}, y[3] = {0, 0, 3};
    EXPECT_EQ(polygonArea(x, y, 3), -6);
    const int64_t rx[3] = {0, 4, 4}, ry[3] = {0, 3, 0};
    EXPECT_EQ(polygonArea(rx, ry, 3), 6);
    const int64_t tx[3] = {0, 3, 0}, ty[3] = {0, 0, 3};
    EXPECT_EQ(polygonArea(tx, ty, 3), -4);         // 4.5 truncated toward zero

    // clipX and clipY are the last column and row inside the window, so 4 and 3 make a 5 x 4
    // window at the origin.
    struct Row { int64_t x[3], y[3]; int clipX, clipY; int64_t area; const char *name; };
    const Row rows[] = {
        {{0, 4, 4}, {0, 0, 3}, 4, 3, 6, "inside a 5 x 4 window"},
        {{0, 4, 4}, {0, 0, 3}, 0, 0, 0, "1 x 1 window: half a pixel truncates"},
        {{-2, 2, 2}, {0, 0, 4}, 319, 239, 6, "across the left edge"},
        {{0, 4, 4}, {-2, -2, 2}, 319, 239, 2, "across the top edge"},
        {{316, 324, 324}, {0, 0, 8}, 319, 239, 8, "across the right edge"},
        {{0, 8, 8}, {236, 236, 244}, 319, 239, 24, "across the bottom edge"},
        {{-10, -1, -5}, {0, 0, 9}, 319, 239, 0, "left of the window"},
        {{0, 4, 4}, {240, 240, 243}, 319, 239, 0, "below the window"},
        {{-10, 30, -10}, {-10, -10, 30}, 9, 9, 99, "larger than the window (8-bit cuts lose one)"},
        {{0, 131072, 131072}, {0, 0, 131072}, 1023, 1023, 524288, "corners at 2^17"},
    };
    // Worked case: the triangle (-2,0),(2,0),(2,4) has area 8. The part right of x = 0 lies under
    // y = x + 2, a trapezoid of (2 + 4) / 2 * 2 = 6.
    for (const Row &r : rows)
        EXPECT_EQ(countClippedArea(r.x, r.y, r.clipX, r.clipY), r.area) << r.name;
}

TEST(CelCost, DrawCost)
{
    Machine mc;
    E *e = mc.e;
    struct Row { int x, y, skip; uint32_t modes, control, flags; int outside; uint32_t cost; const char *name; };
    // The two mode words differ only in bit 0x80 of each half. The rows show that this bit doubles
    // the cost.
    const uint32_t pure = 0x0500 | 0x0500u << 16, fbRead = 0x0580 | 0x0500u << 16;
    const uint32_t D = E::ACW | E::ACCW;
    // A 4 x 3 upright cel covers 12 pixels, which gives 24 in the pure mode and 48 with
    // frame-buffer reads. Moved to x = -2, it keeps 6 pixels inside, so the cost is 12.
    const Row rows[] = {
        {0, 0, 0, pure, 0, D, 0, 24, "4 x 3 inside: 2Q"},
        {0, 0, 0, fbRead, 0, D, 0, 48, "frame-buffer mode: 4Q"},
        {-2, 0, 0, pure, 0, D, 0, 12, "across the left edge"},
        {-100, 0, 0, pure, 0, D, 0, 0, "off the window"},
        {-100, 0, 0, pure, 0, D, 1, 24, "off, counted outside the frame"},
        {-100, 0, 0, pure, 1u << 26, D | E::ACSC, 1, 0, "bit 26 with ACSC"},
        {-100, 0, 0, pure, 1u << 26, D, 1, 24, "bit 26 without ACSC or ALSC"},
        {-2, 0, 0, pure, 0, D, 1, 24, "half off, counted outside: S + 2Q"},
        {0, 0, 4, pure, 0, D, 0, 0, "width not above SKIPX"},
        {0, 0, 2, pure, 0, D, 0, 12, "SKIPX narrows the cel"},
    };
    for (const Row &r : rows) {
        celState c = uprightCel(4, 3, r.x, r.y);
        c.pixelModes = r.modes;
        c.control = r.control;
        c.flags = r.flags;
        // SKIPX sits from bit 24 of PRE0. A skip of 2 halves the 4-wide cel's cost, and a skip of
        // 4 leaves nothing to draw.
        c.pre0 = uint32_t(r.skip) << 24;
        e->cel = c;
        // Nonzero makes the cost charge the off-window area too, which is why the cel fully off
        // the window at x = -100 still costs 24.
        e->outsideFrame = r.outside;
        EXPECT_EQ(e->drawCost(), r.cost) << r.name;
    }

    // Extreme steps wrap in 32 bits without overflow faults.
    celState c = uprightCel(2048, 1024, 0, 0);
    setSteps(c, 0x7FFF0000, -0x7FFF0000, 0x7FFFFFFF, int32_t(0x80000000), 0x7FFFFFF, -0x7FFFFFF);
    setPos(c, int32_t(0x7FFFFFFF), int32_t(0x80000000));
    e->cel = c;
    e->outsideFrame = 1;
    (void)e->drawCost();
}
