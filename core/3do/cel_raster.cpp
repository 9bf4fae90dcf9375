// CEL engine: the software rasteriser. Three ways draw a prepared cel into
// the guest frame buffer: the fast path for unscaled cels turned by multiples
// of 90 degrees, the exact way that walks every source pixel as the hardware
// does (render mode 1, and MARIA cels), and the approximation that maps the
// cel as a grid of textured triangles. Frame-buffer reads at or above
// 0x300000 give 0 and writes there are dropped; positions are kept in 64 bits.
#include <algorithm>
#include <cmath>

#include "gfx_cel_engine.h"

namespace {

// Byte addresses from here up lie outside ram, which is why reads give 0 and writes are dropped.
constexpr uint64_t RamEnd = 0x300000;

// Guest frame-buffer pixel address of (x, y) (x, y >= 0).
inline uint64_t fbAddress(uint32_t base, uint32_t mod, int64_t x, int64_t y)
{
    // Rows come in interleaved pairs: even and odd y share one line of mod bytes, odd y sits 2
    // bytes further on, and each x adds 4 bytes. For base 0, mod 1280 and (3, 5): 1280*2 + 2 + 12
    // = 2574.
    return uint64_t(base) + uint64_t(mod) * uint64_t(y >> 1) + uint64_t(y & 1) * 2 + 4 * uint64_t(x);
}

inline uint16_t *halfAt(uint32_t *ram, uint64_t a)
{
    // The two halves of each 32-bit word are swapped. Byte address 0 maps to uint16 index 1, and
    // address 2 to index 0.
    return reinterpret_cast<uint16_t *>(ram) + ((a ^ 2) >> 1);
}

// Bits 24-27 of pre0 give the number of source pixels skipped at the start of every row.
inline int skipOf(const celState &c) { return int((c.pre0 >> 24) & 15); }

// Clamps a double into int range before converting.
inline int toInt(double v)
{
    // Written as !(v > -1e9), so that NaN also falls to the lower bound.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return int(v);
}

} // namespace

// ---- frame-buffer access and texels ---------------------------------------------------------

namespace {

// One drawer serves one cel draw. It holds the ram pointer, the texture window into a prepared
// texture and the source row stride, and put applies the per-pixel write rule. currentDrawer lets
// plot and span calls reuse it.
struct celDrawer
{
    gfxCELEngine *e;
    // A reference, so the drawer must not outlive the celState it was built from.
    const celState &c;
    uint32_t *ram;
    bool pre;
    bool hasTexture;
    const uint32_t *tex = nullptr;
    int texW = 0;
    uint32_t rowBytes = 0;

    celDrawer(gfxCELEngine *engine, const celState &s) : e(engine), c(s), ram(engine->ram)
    {
        hasTexture = c.texture != nullptr;
        pre = hasTexture && c.texture->preProcessed;
        if (hasTexture) {
            const celTexture *t = c.texture;
            // A texture that cannot hold the cel draws nothing.
            if (c.texX < 0 || c.texY < 0 || int64_t(c.texX) + c.width > t->width ||
                int64_t(c.texY) + c.rows > t->height ||
                size_t(t->width) * size_t(t->height) > t->pixels.size()) {
                tex = nullptr;
            } else {
                texW = t->width;
                tex = t->pixels.data() + size_t(c.texY) * size_t(texW) + size_t(c.texX);
            }
        }
        // The source stride is pre1 bits 16-25 in words, plus 8 bytes. A field of 78 gives 78*4 +
        // 8 = 320 bytes.
        rowBytes = ((c.pre1 >> 16) & 0x3FF) * 4 + 8;
    }

    bool usable() const { return !hasTexture || tex != nullptr; }

    uint32_t decode16(uint32_t raw) const
    {
        // For the engine's own cel, decodePixel does the work. Any other state decodes here from
        // its own pre0, plut and flags.
        if (&c == &e->cel)
            return e->decodePixel(raw);
        // A worker job: the same 16-bit decoding from the job's own state.
        uint32_t out;
        // With pre0 bit 4 set, the raw 16 bits pass through unchanged. Otherwise bit 15 is kept,
        // bits 5-13 move to bits 16-24 and the low five bits index plut for the colour.
        if (c.pre0 & 0x10)
            out = raw & 0xFFFF;
        else
            out = (raw & 0x8000) | ((raw >> 5) & 0x1FF) << 16 | (c.plut[raw & 31] & 0x7FFF);
        // Without BGND, a zero colour gets bit 31. put and drawExact treat that bit as transparent
        // and skip the pixel.
        if (!(c.flags & gfxCELEngine::BGND) && (out & 0x7FFF) == 0)
            out |= 0x80000000u;
        return out;
    }

    // Texel (u, v), u and v inside the cel.
    uint32_t texel(int u, int v) const
    {
        if (hasTexture)
            return tex[size_t(v) * size_t(texW) + size_t(u)];
        // Source pixels use the same pair-interleaved layout as the frame buffer, with rowBytes as
        // the stride for each pair of rows.
        const uint64_t a = uint64_t(c.source) + uint64_t(v >> 1) * rowBytes + uint64_t(v & 1) * 2 + 4 * uint64_t(u);
        return decode16(a < RamEnd ? *halfAt(ram, a) : 0);
    }

    uint32_t readFb(int64_t x, int64_t y) const
    {
        const uint64_t a = fbAddress(c.readBase, c.rmod, x, y);
        return a < RamEnd ? *halfAt(ram, a) : 0;
    }

    void writeFb(int64_t x, int64_t y, uint32_t v) const
    {
        const uint64_t a = fbAddress(c.writeBase, c.wmod, x, y);
        if (a < RamEnd)
            *halfAt(ram, a) = uint16_t(v);
    }

    // The write rule of one texel at (x, y).
    void put(int64_t x, int64_t y, uint32_t t) const
    {
        if (t & 0x80000000u)
            return;
        // A preprocessed texel is already final. Otherwise the frame pixel under it is read and
        // combined through processPixel.
        if (pre)
            writeFb(x, y, t);
        else
            writeFb(x, y, gfxCELEngine::processPixel(c, t, readFb(x, y)));
    }
};

// Orientation of a pixel step H and a row step V, in this evaluation order.
inline double orientation(double hx, double hy, double vx, double vy)
{
    // Expands to vx*hy - hx*vy; H = (1,0) with V = (0,1) gives -1. The grouping is kept as
    // written, since rearranging it can change the floating rounding near zero.
    return (vx + hx) * (hy - vy) + vy * vx - hy * hx;
}

inline bool accepts(uint32_t flags, double d)
{
    // Both flags accept every orientation. A negative value needs ACW, zero or positive needs
    // ACCW, and with neither flag nothing is drawn.
    const bool both = (flags & gfxCELEngine::ACW) && (flags & gfxCELEngine::ACCW);
    if (both)
        return true;
    return d < 0 ? (flags & gfxCELEngine::ACW) != 0 : (flags & gfxCELEngine::ACCW) != 0;
}

// ---- fast path ----------------------------------------------------------------------------

bool isUnit(int32_t a, int32_t b)
{
    // True for exactly plus or minus 1.0 in 16.16 on one axis and 0 on the other.
    return (b == 0 && (a == 0x10000 || a == -0x10000));
}

void drawFast(celDrawer &d)
{
    const celState &c = d.c;
    if (!accepts(c.flags, orientation(c.dPixStepX, c.dPixStepY, c.dRowStepX, c.dRowStepY)))
        return;
    const int skip = skipOf(c);
    // w counts only the visible columns after skip.
    const int64_t w = c.width - skip, rows = c.rows;
    const int64_t x0 = c.posX >> 16, y0 = c.posY >> 16;
    const int64_t hx = c.pixStepX16 >> 16, hy = c.pixStepY16 >> 16;
    const int64_t vx = c.rowStepX >> 16, vy = c.rowStepY >> 16;
    // The four cel corners in whole pixels; their bounding box limits the scan below.
    const int64_t cx[4] = {x0, x0 + w * hx, x0 + rows * vx, x0 + w * hx + rows * vx};
    const int64_t cy[4] = {y0, y0 + w * hy, y0 + rows * vy, y0 + w * hy + rows * vy};
    int64_t xmin = *std::min_element(cx, cx + 4), xmax = *std::max_element(cx, cx + 4);
    int64_t ymin = *std::min_element(cy, cy + 4), ymax = *std::max_element(cy, cy + 4);
    // Texel of (x, y): u = skip + k along the pixel step, v along the row step;
    // k counts destination pixels from x0 (step +1) or from x0 - 1 (step -1).
    auto along = [](int64_t pos, int64_t origin, int64_t step) { return step > 0 ? pos - origin : origin - 1 - pos; };
    // The box is clipped to the half-open window [0, clip+1) on each axis.
    xmin = std::max<int64_t>(xmin, 0);
    ymin = std::max<int64_t>(ymin, 0);
    xmax = std::min<int64_t>(xmax, int64_t(c.clipX) + 1);
    ymax = std::min<int64_t>(ymax, int64_t(c.clipY) + 1);
    if (xmin >= xmax || ymin >= ymax)
        return;
    // When the pixel step runs along x, x picks the column k and y the row r; otherwise the roles
    // swap.
    const bool pixAlongX = hx != 0;
    for (int64_t y = ymin; y < ymax; ++y) {
        for (int64_t x = xmin; x < xmax; ++x) {
            int64_t k, r;
            if (pixAlongX) {
                // With x0 = 10 and hx = -1, x = 9 gives k = 0 and x = 5 gives k = 4.
                k = along(x, x0, hx);
                r = along(y, y0, vy);
            } else {
                k = along(y, y0, hy);
                r = along(x, x0, vx);
            }
            // The box can hold points that lie off the cel, and those are skipped here.
            if (k < 0 || k >= w || r < 0 || r >= rows)
                continue;
            d.put(x, y, d.texel(int(skip + k), int(r)));
        }
    }
}

} // namespace

// ---- exact way ------------------------------------------------------------------------------

bool gfxCELEngine::isBackFacing(const celState &c)
{
    // Accepting both directions never culls.
    if ((c.flags & ACW) && (c.flags & ACCW))
        return false;
    const double hx = c.dPixStepX, hy = c.dPixStepY, vx = c.dRowStepX, vy = c.dRowStepY;
    const double dx = c.dStepDeltaX, dy = c.dStepDeltaY;
    // The width here comes from pre1's low 11 bits plus 1, not from c.width.
    const double width = double((c.pre1 & 0x7FF) + 1), rows = double(c.rows);
    // Orientation is taken at the four corners. The pixel step grows by rows times the step delta
    // down the cel, and the row step by width times the delta across it.
    const double d[4] = {
        orientation(hx, hy, vx, vy),
        orientation(hx, hy, vx + width * dx, vy + width * dy),
        orientation(hx + rows * dx, hy + rows * dy, vx, vy),
        orientation(hx + rows * dx, hy + rows * dy, vx + rows * width * dx, vy + rows * width * dy),
    };
    const bool allNeg = d[0] < 0 && d[1] < 0 && d[2] < 0 && d[3] < 0;
    const bool allPos = d[0] >= 0 && d[1] >= 0 && d[2] >= 0 && d[3] >= 0;
    const bool acw = (c.flags & ACW) != 0, accw = (c.flags & ACCW) != 0;
    // Culled only when all four corners agree and only the opposite direction is accepted. Mixed
    // signs still go on to the per-quad spans.
    return (allNeg && accw && !acw) || (allPos && acw && !accw);
}

namespace {

template <bool Pre>
bool plotQuad(celDrawer &d, const gfxCELEngine::celQuad &q, uint32_t texel)
{
    const celState &c = d.c;
    // A quad with all four x equal draws nothing, but true lets the row go on.
    if (q.x[0] == q.x[1] && q.x[1] == q.x[2] && q.x[2] == q.x[3])
        return true;
    const int64_t maxX = c.clipX, maxY = c.clipY;
    auto all = [](const int64_t *v, auto pred) { return pred(v[0]) && pred(v[1]) && pred(v[2]) && pred(v[3]); };
    // When the pixel step and its delta both head away from the window, a quad wholly past that
    // edge means the rest of the row is too. false makes drawExact stop the row.
    if ((c.pixStepX16 < 0 && c.stepDeltaX16 < 0 && all(q.x, [](int64_t v) { return v < 0; })) ||
        (c.pixStepX16 > 0 && c.stepDeltaX16 > 0 && all(q.x, [&](int64_t v) { return v > maxX; })) ||
        (c.pixStepY16 < 0 && c.stepDeltaY16 < 0 && all(q.y, [](int64_t v) { return v < 0; })) ||
        (c.pixStepY16 > 0 && c.stepDeltaY16 > 0 && all(q.y, [&](int64_t v) { return v > maxY; })))
        return false;
    // Scanlines run half-open from the lowest to the highest corner y, clipped to the window.
    const int64_t ylo = std::max<int64_t>(0, std::min({q.y[0], q.y[1], q.y[2], q.y[3]}));
    const int64_t yhi = std::min<int64_t>(maxY + 1, std::max({q.y[0], q.y[1], q.y[2], q.y[3]}));
    const bool maria = (c.flags & gfxCELEngine::MARIA) != 0;
    const bool acw = (c.flags & gfxCELEngine::ACW) != 0, accw = (c.flags & gfxCELEngine::ACCW) != 0;
    bool haveLast = false;
    uint32_t lastF = 0, lastOut = 0;
    for (int64_t y = ylo; y < yhi; ++y) {
        struct crossing { int64_t x; bool down; } xs[4];
        int n = 0;
        for (int i = 0; i < 4; ++i) {
            const int j = (i + 1) & 3;
            const int64_t ax = q.x[i], ay = q.y[i], bx = q.x[j], by = q.y[j];
            // The half-open test counts a shared vertex once and never takes a horizontal edge, so
            // by - ay is not zero in the division.
            if (std::min(ay, by) <= y && y < std::max(ay, by))
                xs[n++] = {ax + (y - ay) * (bx - ax) / (by - ay), ay < by};
        }
        // At most four crossings: an insertion sort, which keeps crossings
        // at the same x in the order found (as the library's sort does with
        // so few).
        for (int i = 1; i < n; ++i) {
            const crossing v = xs[i];
            int j = i;
            for (; j > 0 && v.x < xs[j - 1].x; --j)
                xs[j] = xs[j - 1];
            xs[j] = v;
        }
        for (int p = 0; p + 1 < n; p += 2) {
            // Crossings pair up left to right. A span is drawn only if its left edge runs the
            // accepted way: upward for ACW, downward for ACCW.
            if (!((acw && !xs[p].down) || (accw && xs[p].down)))
                continue;
            const int64_t xl = std::max<int64_t>(0, xs[p].x), xr = std::min<int64_t>(maxX + 1, xs[p + 1].x);
            for (int64_t x = xl; x < xr; ++x) {
                if (Pre) {
                    d.writeFb(x, y, texel);
                } else {
                    const uint32_t f = d.readFb(x, y);
                    // The texel is the same over the whole quad, so processPixel reruns only when
                    // the frame value changes. A uniform background costs one call.
                    if (!haveLast || f != lastF) {
                        lastOut = gfxCELEngine::processPixel(c, texel, f);
                        lastF = f;
                        haveLast = true;
                    }
                    d.writeFb(x, y, lastOut);
                }
                // A MARIA quad writes at most its first pixel and returns true, so the row
                // continues.
                if (maria)
                    return true;
            }
        }
    }
    return true;
}

// This thread's drawer for the cel being drawn. The plot and span functions reuse it when given
// that same state object, and otherwise build their own.
thread_local celDrawer *currentDrawer = nullptr;

} // namespace

bool gfxCELEngine::plotSourcePixel(const celState &c, const celQuad &q, uint32_t texel)
{
    if (currentDrawer && &currentDrawer->c == &c)
        return plotQuad<false>(*currentDrawer, q, texel);
    celDrawer d(this, c);
    return plotQuad<false>(d, q, texel);
}

bool gfxCELEngine::plotSourcePixelPre(const celState &c, const celQuad &q, uint32_t texel)
{
    if (currentDrawer && &currentDrawer->c == &c)
        return plotQuad<true>(*currentDrawer, q, texel);
    celDrawer d(this, c);
    return plotQuad<true>(d, q, texel);
}

namespace {

void drawExact(gfxCELEngine *e, celDrawer &d)
{
    const celState &c = d.c;
    if (gfxCELEngine::isBackFacing(c))
        return;
    const int skip = skipOf(c);
    const int64_t w = c.width - skip;
    const int64_t maxX = int64_t(c.clipX) + 1, maxY = int64_t(c.clipY) + 1;
    const int64_t hx = c.pixStepX16, hy = c.pixStepY16, dx = c.stepDeltaX16, dy = c.stepDeltaY16;
    const int64_t vx = c.rowStepX, vy = c.rowStepY;
    // Tests the box of four 16.16 points, in whole pixels, against the window from 0 to clip+1
    // inclusive.
    auto misses = [&](const int64_t *px, const int64_t *py) {
        int64_t x0 = px[0], x1 = px[0], y0 = py[0], y1 = py[0];
        for (int i = 1; i < 4; ++i) {
            x0 = std::min(x0, px[i]);
            x1 = std::max(x1, px[i]);
            y0 = std::min(y0, py[i]);
            y1 = std::max(y1, py[i]);
        }
        return (x1 >> 16) < 0 || (x0 >> 16) > maxX || (y1 >> 16) < 0 || (y0 >> 16) > maxY;
    };
    // The corners bound every quad of the bilinear grid: a cel or a row
    // whose box misses the window draws nothing.
    {
        const int64_t rows = c.rows;
        // The last corner uses the pixel step after rows deltas, matching the grid's bottom edge.
        const int64_t px[4] = {c.posX, c.posX + w * hx, c.posX + rows * vx, c.posX + rows * vx + w * (hx + rows * dx)};
        const int64_t py[4] = {c.posY, c.posY + w * hy, c.posY + rows * vy, c.posY + rows * vy + w * (hy + rows * dy)};
        if (misses(px, py))
            return;
    }
    for (int64_t r = 0; r < c.rows; ++r) {
        // Row r starts at pos + r*rowStep with pixel step base + r*delta. The next row's start and
        // step give each quad its bottom edge.
        const int64_t sx = c.posX + r * vx, sy = c.posY + r * vy;
        const int64_t nx = sx + vx, ny = sy + vy;
        const int64_t hxr = hx + r * dx, hyr = hy + r * dy, hxn = hxr + dx, hyn = hyr + dy;
        {
            const int64_t px[4] = {sx, sx + w * hxr, nx, nx + w * hxn};
            const int64_t py[4] = {sy, sy + w * hyr, ny, ny + w * hyn};
            if (misses(px, py))
                continue;
        }
        int64_t ax = sx, ay = sy, bx = nx, by = ny;
        // a walks the row's top edge and b its bottom edge. The quad corners go top-left,
        // top-right, bottom-right, bottom-left.
        for (int k = skip; k < c.width; ++k, ax += hxr, ay += hyr, bx += hxn, by += hyn) {
            const uint32_t t = d.texel(k, int(r));
            if (t & 0x80000000u)
                continue;
            gfxCELEngine::celQuad q;
            q.x[0] = ax >> 16;
            q.y[0] = ay >> 16;
            q.x[1] = (ax + hxr) >> 16;
            q.y[1] = (ay + hyr) >> 16;
            q.x[2] = (bx + hxn) >> 16;
            q.y[2] = (by + hyn) >> 16;
            q.x[3] = bx >> 16;
            q.y[3] = by >> 16;
            const bool go = d.pre ? e->plotSourcePixelPre(c, q, t) : e->plotSourcePixel(c, q, t);
            // false means the rest of this row lies off the window.
            if (!go)
                break;
        }
    }
}

// ---- approximation --------------------------------------------------------------------------

void drawApprox(gfxCELEngine *e, const celState &c)
{
    const int skip = skipOf(c);
    const double w = c.width - skip, rows = c.rows;
    // The corner is converted to pixel units and moved back half a pixel, since 32768 is 0.5 in
    // 16.16.
    const double tlx = (double(c.posX) - 32768.0) / 65536.0, tly = (double(c.posY) - 32768.0) / 65536.0;
    const double trx = tlx + w * c.dPixStepX, try_ = tly + w * c.dPixStepY;
    const double blx = tlx + rows * c.dRowStepX, bly = tly + rows * c.dRowStepY;
    const double brx = blx + w * (c.dPixStepX + rows * c.dStepDeltaX);
    const double bry = bly + w * (c.dPixStepY + rows * c.dStepDeltaY);
    // e is the bottom edge minus the top edge. It is zero unless the step deltas are non-zero, so
    // it measures how far the cel bends.
    const double ex = (brx - blx) - (trx - tlx), ey = (bry - bly) - (try_ - tly);
    // The grid grows with the root of the bend, capped at 7. A bend length of 16 gives 4/2 + 1 = 3
    // cells a side.
    int n = std::min(7, toInt(std::sqrt(std::hypot(ex, ey))) / 2 + 1);
    // If both sides are smaller than n, n drops to the larger side: 2 rows by 1 column with n = 3
    // gives n = 2.
    if (c.rows < n && c.width - skip < n)
        n = std::max(c.rows, c.width - skip);
    if (n < 1)
        return;
    // n never exceeds 7, so 8 by 8 vertices always suffice.
    gfxCELEngine::celVertex v[8][8];
    for (int j = 0; j <= n; ++j) {
        const double fj = double(j) / n;
        for (int i = 0; i <= n; ++i) {
            const double fi = double(i) / n;
            gfxCELEngine::celVertex &p = v[j][i];
            // The point is interpolated bilinearly and clamped before narrowing to float.
            p.x = float(std::clamp(tlx + fj * (blx - tlx) + fi * ((trx - tlx) + fj * ex), -1e9, 1e9));
            p.y = float(std::clamp(tly + fj * (bly - tly) + fi * ((try_ - tly) + fj * ey), -1e9, 1e9));
            // u runs from skip to width and v from 0 to rows.
            p.u = float(i * w / n + skip);
            p.v = float(j * rows / n);
        }
    }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Each cell splits along its diagonal into two triangles of the same winding.
            e->drawTriangle(c, v[j][i], v[j][i + 1], v[j + 1][i + 1]);
            e->drawTriangle(c, v[j][i], v[j + 1][i + 1], v[j + 1][i]);
        }
}

inline double guard(double d)
{
    // Keeps a divisor at least 1e-6 in size with its sign kept; exactly zero becomes +1e-6.
    if (std::fabs(d) < 1e-06)
        return d < 0 ? -1e-06 : 1e-06;
    return d;
}

} // namespace

void gfxCELEngine::drawTriangle(const celState &c, const celVertex &a, const celVertex &b, const celVertex &d)
{
    const double mx = double(c.clipX) + 1, my = double(c.clipY) + 1;
    if ((a.x < 0 && b.x < 0 && d.x < 0) || (a.y < 0 && b.y < 0 && d.y < 0) ||
        (a.x > mx && b.x > mx && d.x > mx) || (a.y > my && b.y > my && d.y > my))
        return;
    // A signed area in vertex order, whose sign accepts checks against ACW and ACCW.
    const double o = (double(a.x) + b.x) * (double(a.y) - b.y) + (double(b.x) + d.x) * (double(b.y) - d.y) +
                     (double(a.x) + d.x) * (double(d.y) - a.y);
    if (!accepts(c.flags, o))
        return;
    const celVertex *p[3] = {&a, &b, &d};
    std::sort(p, p + 3, [](const celVertex *l, const celVertex *r) { return l->y < r->y; });
    // Vertex y values are rounded to the nearest row. A triangle covering less than one row draws
    // nothing.
    const double y0 = std::floor(double(p[0]->y) + 0.5), y1 = std::floor(double(p[1]->y) + 0.5),
                 y2 = std::floor(double(p[2]->y) + 0.5);
    if (y2 <= y0)
        return;
    // Long edge p0 -> p2, short edges p0 -> p1 and p1 -> p2.
    const double dl = guard(y2 - y0);
    const double lx = (p[2]->x - double(p[0]->x)) / dl, lu = (p[2]->u - double(p[0]->u)) / dl,
                 lv = (p[2]->v - double(p[0]->v)) / dl;
    // Fills rows [ys, ye) between the long edge and the short edge s0 to s1, stepping x, u and v
    // along both edges.
    auto part = [&](const celVertex *s0, const celVertex *s1, double ys, double ye) {
        if (ye <= ys)
            return;
        const double ds = guard(ye - ys);
        const double sx = (s1->x - double(s0->x)) / ds, su = (s1->u - double(s0->u)) / ds,
                     sv = (s1->v - double(s0->v)) / ds;
        const double from = std::max(0.0, ys), to = std::min(my, ye);
        for (double y = from; y < to; y += 1) {
            const double tl = y - y0, ts = y - ys;
            drawSpan(c, toInt(y), p[0]->x + lx * tl, s0->x + sx * ts, p[0]->u + lu * tl, s0->u + su * ts,
                     p[0]->v + lv * tl, s0->v + sv * ts);
        }
    };
    part(p[0], p[1], y0, y1);
    part(p[1], p[2], y1, y2);
}

void gfxCELEngine::drawSpan(const celState &c, int y, double xl, double xr, double ul, double ur, double vl, double vr)
{
    // The ends are swapped so that xl is the left one, carrying their u and v with them.
    if (xl > xr) {
        std::swap(xl, xr);
        std::swap(ul, ur);
        std::swap(vl, vr);
    }
    const double span = guard(xr - xl);
    const double du = (ur - ul) / span, dv = (vr - vl) / span;
    const double mx = double(c.clipX) + 1;
    // Pixels run from round(xl) up to round(xr), half-open, clipped to the window.
    const double xs = std::max(0.0, std::floor(xl + 0.5)), xe = std::min(mx, std::floor(xr + 0.5));
    if (xs >= xe)
        return;
    celDrawer local(this, c);
    celDrawer &d = (currentDrawer && &currentDrawer->c == &c) ? *currentDrawer : local;
    if (!d.usable())
        return;
    const int ix0 = toInt(xs), ix1 = toInt(xe);
    for (int x = ix0; x < ix1; ++x) {
        // u and v are sampled at the pixel centre, then clamped into the cel.
        const double at = x + 0.5 - xl;
        const int u = std::clamp(toInt(ul + du * at), 0, c.width - 1);
        const int v = std::clamp(toInt(vl + dv * at), 0, c.rows - 1);
        d.put(x, y, d.texel(u, v));
    }
}

// ---- dispatch --------------------------------------------------------------------------------

void gfxCELEngine::drawCel(const celState &c)
{
    const int skip = skipOf(c);
    // Nothing is drawn when skip uses up the width or there are no rows.
    if (c.width <= skip || c.rows <= 0)
        return;
    celDrawer d(this, c);
    if (!d.usable())
        return;
    // The previous drawer is saved and put back, so an earlier drawer on this thread is restored
    // after the draw.
    celDrawer *saved = currentDrawer;
    currentDrawer = &d;
    // With no step delta and both steps exactly one pixel along an axis, the cel maps to whole
    // pixels and takes the fast path.
    const bool unit = c.stepDeltaX == 0 && c.stepDeltaY == 0 &&
                      (isUnit(c.pixStepX16, c.pixStepY16) || isUnit(c.pixStepY16, c.pixStepX16)) &&
                      (isUnit(c.rowStepX, c.rowStepY) || isUnit(c.rowStepY, c.rowStepX));
    if (unit)
        drawFast(d);
    else if (renderMode == 1 || (c.flags & MARIA))
        drawExact(this, d);
    else
        drawApprox(this, c);
    currentDrawer = saved;
}
