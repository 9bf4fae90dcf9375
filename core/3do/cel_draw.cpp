// CEL engine: the hardware path. The software drawing lives in cel_pixel.cpp
// (pixel processor), cel_raster.cpp (rasteriser) and cel_cost.cpp (draw
// cost); here a cel becomes one batch of the engine's render list, drawn by
// the host into the target surface's FBO with the pixel processor in the
// programs "pproc_3do" (per fragment) or "pproc_3do_lite" (pre-processed
// texels). Cel textures get their GL form once; frame-buffer-form cels read
// from a surface use its FBO, from plain memory a texture of kind 0x10003.
#include <algorithm>
#include <cmath>

#include "frontend.h"
#include "gfx_cel_engine.h"
#include "vram_surface.h"

namespace {

// Guest addresses at or past this bound read as 0 in readFrameBufferRGBA and cap the size of a
// memory texture's watch in memoryTexture.
constexpr uint32_t RamEnd = 0x300000;
// A texture is scaled by the front end's factor only if both scaled sides stay within this many
// texels; otherwise it is stored at scale 1. For example, 300 x 200 at scale 4 gives 1200 x 800
// and is scaled, but at scale 8 the width of 2400 is too large.
constexpr int MaxSide = 2048;

inline void addPoint(ATArray<feRenderPoint> &out, double x, double y)
{
    feRenderPoint p;
    p.x = x;
    p.y = y;
    out.append(p);
}

// A surface's pixel position of a guest address inside it.
inline void surfacePosition(const vramSurface *s, uint32_t address, int &x, int &y)
{
    // Two pixel rows share one line of width words: each pixel column takes two halfwords, and the
    // halfword picked by address bit 1 gives the odd row. With width 320 and start 0, address
    // 0x286 gives half 323, x = 323 % 640 / 2 = 161 and y = 0 + 1 = 1. A width of 0 is treated as
    // 1 so the division has a nonzero divisor.
    const int32_t half = (int32_t(address) - int32_t(s->start)) / 2;
    const int32_t line = 2 * (s->width > 0 ? s->width : 1);
    x = (half % line) / 2;
    y = 2 * (half / line) + ((address & 2) ? 1 : 0) - ((s->start & 2) ? 1 : 0);
}

inline bool readsFrameBuffer(uint32_t mode)
{
    // This is the same test that drawCost applies to each pixel mode: bit 15 set, or bits 6-7
    // equal to 2.
    return ((mode >> 15) & 1) || ((mode >> 6) & 3) == 2;
}

// GL storage size of a texture side: 2 for 1, else the next power of two.
inline int storageSide(int n)
{
    // Examples: n = 300 gives bitLength(299) = 9, so 512; n = 256 gives 256; n = 2 gives 2. n = 1
    // is special-cased because bitLength(0) = 0 would give 1.
    return n <= 1 ? 2 : 1 << gfxCELEngine_bitLength(uint32_t(n - 1));
}

// Copies the last column and row outwards (twice where the storage allows)
// and the last texel into the corner.
void extendEdges(uint32_t *img, int W, int H, int width, int height)
{
    // W and H are the storage sides and are at least width and height, which must both be at least
    // 1. The copied rows cover only the first width columns, and only the single texel at (width,
    // height) is filled in the corner; other padding keeps its prior value.
    for (int y = 0; y < height; ++y) {
        uint32_t *row = img + size_t(y) * size_t(W);
        for (int x = width; x < width + 2 && x < W; ++x)
            row[x] = row[width - 1];
    }
    for (int y = height; y < height + 2 && y < H; ++y)
        std::copy(img + size_t(height - 1) * size_t(W), img + size_t(height - 1) * size_t(W) + width,
                  img + size_t(y) * size_t(W));
    if (width < W && height < H)
        img[size_t(height) * size_t(W) + size_t(width)] = img[size_t(height - 1) * size_t(W) + size_t(width - 1)];
}

}  // namespace

// Gives the number of significant bits, so 0 gives 0, 1 gives 1 and 255 gives 8. The zero case is
// handled first because __builtin_clz is undefined for 0.
int gfxCELEngine_bitLength(uint32_t v)
{
    return v ? 32 - __builtin_clz(v) : 0;
}

// Bit 31 marks a transparent texel. Each such texel takes the colour of its first opaque neighbour
// in the dx/dy order and keeps bit 31 set. Texels filled earlier in the scan still carry bit 31,
// so only texels that were opaque at the start supply colour. A texel with no opaque neighbour
// keeps its value.
void fillTransparentTexels(int width, int height, uint32_t *pixels)
{
    static const int dx[8] = {1, 1, 0, 1, 0, -1, -1, -1};
    static const int dy[8] = {0, 1, 1, -1, -1, 0, -1, 1};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t &p = pixels[size_t(y) * size_t(width) + size_t(x)];
            if (!(p & 0x80000000u))
                continue;
            for (int k = 0; k < 8; ++k) {
                const int nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                    continue;
                const uint32_t n = pixels[size_t(ny) * size_t(width) + size_t(nx)];
                if (!(n & 0x80000000u)) {
                    p = n | 0x80000000u;
                    break;
                }
            }
        }
}

// ---- frame-buffer memory ------------------------------------------------------------------

void gfxCELEngine::readFrameBufferRGBA(const uint32_t *ram, uint32_t address, uint32_t moduloWords, int x, int y,
                                       int width, int rows, uint32_t *out)
{
    const uint16_t *halves = reinterpret_cast<const uint16_t *>(ram);
    for (int r = 0; r < rows; ++r) {
        const int line = y + r;
        const uint64_t base = uint64_t(address) + uint64_t(line / 2) * moduloWords * 4 + uint64_t(line % 2) * 2;
        uint32_t *o = out + size_t(r) * size_t(width);
        for (int c = 0; c < width; ++c) {
            const uint64_t a = base + 4 * uint64_t(x + c);
            o[c] = a < RamEnd ? rgb555ToRgba(halves[(a ^ 2) >> 1]) : 0;
        }
    }
}

// The texture is read from the top-left corner at address through glStaging, the shared scratch
// buffer that uploadTexture also overwrites.
int gfxCELEngine::textureFromFrameBuffer(uint32_t address, int moduloWords, int width, int rows)
{
    glStaging.resize(size_t(width) * size_t(rows));
    readFrameBufferRGBA(ram, address, uint32_t(moduloWords), 0, 0, width, rows, glStaging.data());
    return gFrontend->xCreateTexture(width, rows, glStaging.data());
}

// Looks for an existing texture among the kind-0x10003 watches at address; a reuse needs address,
// size, modulo and the BGND flag all to match. The matching watch is touched through a copy. On a
// miss a new texture is built and watched over its memory. The BGND flag does not change the
// pixels read, but it still separates the cache entries.
int gfxCELEngine::memoryTexture(uint32_t address, int moduloWords, int width, int rows)
{
    const uint8_t bgnd = (cel.flags & BGND) ? 1 : 0;
    cacheQuery.clear(false);
    findRanges(cacheQuery, address, 0x10003);
    for (const MemoryWatch &w : cacheQuery) {
        const celMemoryTexture *t = static_cast<const celMemoryTexture *>(w.user);
        if (t && t->address == address && t->width == width && t->rows == rows && t->modulo == moduloWords &&
            t->bgnd == bgnd) {
            MemoryWatch touched = w;
            touchRange(touched);
            return t->glTexture;
        }
    }
    // Bad sizes are rejected only after the cache lookup, and then no texture or watch is created.
    if (width <= 0 || rows <= 0)
        return -1;
    const int texture = textureFromFrameBuffer(address, moduloWords, width, rows);
    celMemoryTexture *t = new celMemoryTexture;
    t->address = address;
    t->width = width;
    t->rows = rows;
    t->modulo = moduloWords;
    t->bgnd = bgnd;
    t->glTexture = texture;
    MemoryWatch w;
    w.address = address;
    // Two rows share a line of moduloWords words, so the texture spans rows * moduloWords * 2
    // bytes. For example, 240 rows at modulo 322 give 154560 bytes, clipped so the watch ends at
    // RamEnd. An address past RamEnd gives a size of 0.
    const uint64_t bytes = uint64_t(rows) * uint64_t(moduloWords) * 2;
    w.size = uint32_t(std::min<uint64_t>(bytes, address < RamEnd ? RamEnd - address : 0));
    w.user = t;
    w.kind = 0x10003;
    MemoryWatchHandler h;
    h.bind<&gfxCELEngine::onGLTexture>(this);
    addRange(w, h);
    // The id is read here because the record may be freed just below.
    const int id = t->glTexture;
    if (!w.handle) {
        // Nobody keeps it: it lives until the list that uses it has run.
        orphanTextures.append(id);
        delete t;
    }
    return id;
}

// ---- cel textures -------------------------------------------------------------------------

void gfxCELEngine::uploadTexture(celTexture *t)
{
    // hasGL is set once, so each texture is converted a single time. A texture with a nonpositive
    // side or too few pixels is marked done without creating any GL texture.
    if (t->hasGL)
        return;
    int width = t->width, height = t->height;
    if (width <= 0 || height <= 0 || t->pixels.size() < size_t(width) * size_t(height)) {
        t->hasGL = true;
        return;
    }
    Frontend *fe = gFrontend;
    const int s = fe->xGetTextureScale();
    std::vector<uint32_t> texels;
    t->glScale = 1;
    if (s > 1 && int64_t(width) * s <= MaxSide && int64_t(height) * s <= MaxSide) {
        texels.resize(size_t(width) * s * size_t(height) * s);
        if (fe->xScaleTexture(texels.data(), t->pixels.data(), width, height, s) >= 0) {
            t->glScale = s;
            width *= s;
            height *= s;
        }
    }
    // When no scaling took place, the texels are the first width * height source pixels.
    if (t->glScale == 1)
        texels.assign(t->pixels.begin(), t->pixels.begin() + ptrdiff_t(width) * height);
    fillTransparentTexels(width, height, texels.data());

    // The staging image is cleared to 0, so any padding not reached by extendEdges has zero alpha.
    const int W = storageSide(width), H = storageSide(height);
    glStaging.assign(size_t(W) * size_t(H), 0);
    uint32_t *img = glStaging.data();
    // mixedP becomes true as soon as any texel's bit 15 differs from that of the first texel.
    // Together with the format, it decides whether a second texture is made.
    const uint32_t firstP = texels[0] & 0x8000;
    bool mixedP = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = texels[size_t(y) * size_t(width) + size_t(x)];
            mixedP |= (p & 0x8000) != firstP;
            // Each 5-bit field goes to the top of one byte: bits 10-14 to byte 0, bits 5-9 to byte
            // 1 and bits 0-4 to byte 2, with the low three bits of each byte left at zero. Alpha
            // is 0xFF unless bit 31 marks the texel as transparent.
            img[size_t(y) * size_t(W) + size_t(x)] = (((p >> 10) & 31) << 3) | (((p >> 5) & 31) << 11) |
                                                      ((p & 31) << 19) |
                                                      ((p & 0x80000000u) ? 0u : 0xFF000000u);
        }
    extendEdges(img, W, H, width, height);
    t->glTexture = fe->xCreateTexture(W, H, img);
    // A value of -1 means there is no second texture; both program setups and drawCelGL test for
    // it.
    t->glMulTexture = -1;

    const int format = t->key.format;
    // The second texture packs the 3-bit fields at bits 22-24, 19-21 and 16-18 into the top three
    // bits of bytes 0-2, so a field of 7 becomes 0xE0. Alpha is 0xFF where bit 15 is set. It
    // reuses glStaging after clearing it.
    if (format == 5 || format == 6 || format == 7 || mixedP) {
        std::fill(glStaging.begin(), glStaging.end(), 0u);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint32_t p = texels[size_t(y) * size_t(width) + size_t(x)];
                img[size_t(y) * size_t(W) + size_t(x)] = (((p >> 22) & 7) << 5) | (((p >> 19) & 7) << 13) |
                                                          (((p >> 16) & 7) << 21) | ((p & 0x8000) ? 0xFF000000u : 0u);
            }
        extendEdges(img, W, H, width, height);
        t->glMulTexture = fe->xCreateTexture(W, H, img);
    }
    t->hasGL = true;
}

// ---- programs -------------------------------------------------------------------------------

void gfxCELEngine::setupLiteProgram(feRenderBatch &b)
{
    b.program = liteProgram;
    const celTexture *t = cel.texture;
    const bool mul = t && t->glMulTexture >= 0;
    const bool p15 = t && !t->pixels.empty() && (t->pixels[0] & 0x8000);
    // The first value is 1 only when a second texture exists. The second value is 1 only without
    // one, and only when the first source pixel has bit 15 set.
    const float mods[2] = {mul ? 1.0f : 0.0f, mul ? 0.0f : (p15 ? 1.0f : 0.0f)};
    b.addUniform(liteMods, mods, 2, 1);
}

bool gfxCELEngine::setupFullProgram(feRenderBatch &b)
{
    b.program = pprocProgram;
    const celTexture *t = cel.texture;
    const bool hasMul = t && t->glMulTexture >= 0;
    const bool single = t && !hasMul;
    const bool firstP = t && !t->pixels.empty() && (t->pixels[0] & 0x8000);
    const uint32_t flags = cel.flags, ctl = cel.control;
    const bool useAv = (flags & USEAV) != 0;
    const bool pxor = (flags & PXOR) != 0;
    // k3 holds 2 pixel modes x 4 constants, each repeated three times, and is sent as groups of 3.
    // mods holds 9 values per mode at 0-8 and 9-17, shared values at 18-21, and per-mode values at
    // 22-23.
    float k3[24], mods[24];
    for (int k = 0; k < 2; ++k) {
        // Pass k = 0 uses the low halfword of pixelModes and pass k = 1 the high halfword.
        const uint32_t pm = k ? cel.pixelModes >> 16 : cel.pixelModes & 0xFFFF;
        const uint32_t shift = (pm >> 4) & 3, mulSel = (pm >> 13) & 3, s2Sel = (pm >> 6) & 3;
        // With USEAV set, a shift field of 2 gives 0.5. A shift field of 3 gives 0 here and
        // instead sets m[0].
        const float c0 = useAv && shift != 3 ? float(shift) * 0.25f : 0.0f;
        // When mulSel is 0, the 3-bit field at bits 10-12 counts eighths plus one: a field of 0
        // gives 0.125 and 7 gives 1.0.
        const float c1 = mulSel == 0 ? float(((pm >> 10) & 7) + 1) * 0.125f : 0.125f;
        // The field at bits 8-9 maps 0 to 1.0, 1 to 0.25, 2 to 0.5 and 3 to 0.75, because 0 minus
        // 1 wraps to 3 under the mask.
        const float c2 = mulSel == 2 ? 1.0f : float(((((pm >> 8) & 3) - 1) & 3) + 1) * 0.25f;
        // The 5-bit field at bits 1-5 counts 32nds, so 31 gives 0.96875.
        const float c3 = s2Sel == 1 ? float((pm >> 1) & 31) * 0.03125f : 0.0f;
        const float c[4] = {c0, c1, c2, c3};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                k3[12 * k + 3 * i + j] = c[i];
        float *m = mods + 9 * k;
        m[0] = useAv && shift == 3 ? 1.0f : 0.0f;
        m[1] = mulSel >= 2 ? 1.0f : mulSel == 1 ? (hasMul ? 0.0f : 0.3f) : 0.3f;
        m[2] = mulSel == 2 ? 1.0f : 0.0f;
        m[3] = (pm & 0x8000) ? 1.0f : 0.0f;
        m[4] = s2Sel == 2 ? 1.0f : s2Sel == 3 ? 0.3f : 0.0f;
        m[5] = useAv && (pm & 4) ? 1.0f : 0.0f;
        m[6] = pxor ? 0.0f : useAv && (pm & 2) ? 0.3f : 1.0f;
        m[7] = (pm & 1) ? 1.0f : 0.0f;
        m[8] = useAv && (pm & 8) ? 0.0f : 1.0f;
        // This value is set only when control bit 24 is on and the mode reads the frame buffer.
        mods[22 + k] = (ctl & (1u << 24)) && readsFrameBuffer(pm) ? 1.0f : 0.0f;
    }
    const bool override = (flags & 0x100) != 0;
    const uint32_t m0 = cel.pixelModes & 0xFFFF, m1 = cel.pixelModes >> 16;
    // A single mode applies when flag 0x100 overrides, when both halves are equal, or when the
    // texture has no second texture; mods[19] then gives the choice of mode.
    const bool oneMode = override || m0 == m1 || single;
    mods[18] = oneMode ? 0.0f : 1.0f;
    if (override)
        mods[19] = (flags & 0x80) ? 1.0f : 0.0f;
    else if (single)
        mods[19] = firstP ? 1.0f : 0.0f;
    else
        mods[19] = 0.0f;
    // With a texture this value is 0; without one it depends on BGND.
    mods[20] = t ? 0.0f : (flags & BGND) ? 1.0f : 0.3f;
    const bool plutPos = (flags & PLUTPOS) != 0;
    // The value is picked in order: control bit 31, then bit 30 or PLUTPOS, then bit 15 of posX
    // when pSource is 2, else of posY.
    if (!(ctl & (1u << 31))) {
        mods[21] = (ctl & (1u << 30)) ? 0.6f : 1.0f;
    } else if (plutPos) {
        if (cel.pSource == 3)
            mods[21] = 0.3f;
        else if (single)
            mods[21] = firstP ? 0.6f : 1.0f;
        else
            mods[21] = 0.0f;
    } else {
        const int32_t pos = cel.pSource == 2 ? cel.posX : cel.posY;
        mods[21] = (uint32_t(pos) & 0x8000) ? 0.6f : 1.0f;
    }
    b.addUniform(pprocConstants, k3, 24, 3);
    b.addUniform(pprocMods, mods, 24, 1);
    // Returns true only for pSource 3 with PLUTPOS set, and drawCelGL then uses base mode 12.
    return cel.pSource == 3 && plutPos;
}

// ---- geometry -------------------------------------------------------------------------------

void gfxCELEngine::appendCorners(ATArray<feRenderPoint> &points, int ox, int oy, int w) const
{
    const celState &c = cel;
    // Positions carry 20 fraction bits: the 16.16 position is times 16, pixel steps are added as
    // they are, and row steps are times 16. For example, ox = 10 and posX = 0x8000 give 11010048,
    // which is 10.5 after dividing by 2^20.
    const int64_t tlx = (int64_t(ox) * 65536 + c.posX) * 16;
    const int64_t tly = (int64_t(oy) * 65536 + c.posY) * 16;
    const int64_t rows = c.rows;
    const int64_t trx = tlx + int64_t(w) * c.pixStepX, try_ = tly + int64_t(w) * c.pixStepY;
    const int64_t blx = tlx + rows * 16 * c.rowStepX, bly = tly + rows * 16 * c.rowStepY;
    const int64_t brx = blx + int64_t(w) * (int64_t(c.pixStepX) + rows * c.stepDeltaX);
    const int64_t bry = bly + int64_t(w) * (int64_t(c.pixStepY) + rows * c.stepDeltaY);
    // When there are no step deltas and exactly one component of each step is nonzero, the corners
    // are floored to whole pixels by the shift. Otherwise the exact fraction is kept.
    const bool whole = c.stepDeltaX == 0 && c.stepDeltaY == 0 && ((c.pixStepX == 0) != (c.pixStepY == 0)) &&
                       ((c.rowStepX == 0) != (c.rowStepY == 0));
    auto v = [whole](int64_t a) { return whole ? double(a >> 20) : double(a) / 1048576.0; };
    // The corners are appended in the order top-left, top-right, bottom-right, bottom-left, which
    // is the order growQuad and overlapsEarlierQuad index.
    addPoint(points, v(tlx), v(tly));
    addPoint(points, v(trx), v(try_));
    addPoint(points, v(brx), v(bry));
    addPoint(points, v(blx), v(bly));
}

void gfxCELEngine::growQuad(ATArray<feRenderPoint> &points) const
{
    // Each corner of the position quad (points 0-3) and the background quad (points 8-11) moves
    // 0.5 / fboScale units away from its quad's centroid. With fboScale 2 that is 0.25. The
    // texture coordinates at points 4-7 are left unmoved.
    const double s = 0.5 / (fboScale > 0 ? fboScale : 1);
    feRenderPoint *p = points.data();
    for (int first : {0, 8}) {
        if (points.length() < first + 4)
            continue;
        double cx = 0, cy = 0, cz = 0;
        for (int i = 0; i < 4; ++i) {
            cx += p[first + i].x;
            cy += p[first + i].y;
            cz += p[first + i].z;
        }
        cx /= 4;
        cy /= 4;
        cz /= 4;
        for (int i = 0; i < 4; ++i) {
            feRenderPoint &q = p[first + i];
            const double dx = q.x - cx, dy = q.y - cy, dz = q.z - cz;
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            // A corner that sits on the centroid has no direction and stays where it is.
            if (len <= 0)
                continue;
            q.x += s * dx / len;
            q.y += s * dy / len;
            q.z += s * dz / len;
        }
    }
}

int gfxCELEngine::pointSide(const celPoint &p, const celPoint &l1, const celPoint &l2)
{
    // This is the cross product (p - l1) x (l2 - l1). Truncation toward zero makes any |v| < 1
    // count as lying on the line, which gives 0.
    const double v = p.x * (l2.y - l1.y) - (l2.y - l1.y) * l1.x - p.y * (l2.x - l1.x) + (l2.x - l1.x) * l1.y;
    const double t = std::trunc(v);
    return t > 0 ? 1 : t < 0 ? -1 : 0;
}

bool gfxCELEngine::pointInTriangle(const celPoint &p, const celPoint &t1, const celPoint &t2, const celPoint &t3)
{
    const int a = pointSide(p, t1, t2);
    // Only strict interiors count, because an on-edge result of 0 fails the test.
    return a != 0 && a == pointSide(p, t2, t3) && a == pointSide(p, t3, t1);
}

bool gfxCELEngine::segmentsCross(const celPoint &p1, const celPoint &p2, const celPoint &q1, const celPoint &q2)
{
    // Only proper crossings count; segments that touch or are collinear give a product of 0.
    return pointSide(p1, q1, q2) * pointSide(p2, q1, q2) < 0 && pointSide(q1, p1, p2) * pointSide(q2, p1, p2) < 0;
}

bool gfxCELEngine::triangleHitsQuad(const celPoint *k, const celPoint &t1, const celPoint &t2, const celPoint &t3)
{
    // The quad k is tested as triangles k0-k1-k2 and k0-k2-k3. Past the tests for corners held
    // inside, only the edge t1-t2 is checked for crossing k0-k1.
    for (int i = 0; i < 4; ++i)
        if (pointInTriangle(k[i], t1, t2, t3))
            return true;
    for (const celPoint *t : {&t1, &t2, &t3})
        if (pointInTriangle(*t, k[0], k[1], k[2]) || pointInTriangle(*t, k[0], k[2], k[3]))
            return true;
    return segmentsCross(t1, t2, k[0], k[1]);
}

bool gfxCELEngine::quadsApart(const celPoint *q, const celPoint *k)
{
    double minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, q[i].x);
        maxX = std::max(maxX, q[i].x);
        minY = std::min(minY, q[i].y);
        maxY = std::max(maxY, q[i].y);
    }
    // The box of q is truncated, and a k lying entirely on or beyond one truncated bound counts as
    // apart. For example, a box with x from 10.7 to 20.2 becomes 10 to 20, so a k with every x at
    // most 10 is apart.
    minX = std::trunc(minX);
    maxX = std::trunc(maxX);
    minY = std::trunc(minY);
    maxY = std::trunc(maxY);
    bool left = true, right = true, above = true, below = true;
    for (int i = 0; i < 4; ++i) {
        left &= k[i].x <= minX;
        right &= k[i].x >= maxX;
        above &= k[i].y <= minY;
        below &= k[i].y >= maxY;
    }
    return left || right || above || below;
}

bool gfxCELEngine::overlapsEarlierQuad(const feRenderPoint *positions)
{
    // The quad is compared with every quad stored since the last clear. An identical quad, or one
    // with its corners in order 2, 3, 0, 1, counts as a hit, as does any triangle overlap. On a
    // hit the stored corners are dropped, so this quad starts a new run; drawCelGL turns the
    // result into the batch's flush.
    const celPoint q[4] = {{positions[0].x, positions[0].y},
                           {positions[1].x, positions[1].y},
                           {positions[2].x, positions[2].y},
                           {positions[3].x, positions[3].y}};
    auto same = [](const celPoint &a, const celPoint &b) {
        return std::trunc(a.x) == std::trunc(b.x) && std::trunc(a.y) == std::trunc(b.y);
    };
    bool hit = false;
    for (int32_t i = 0; i + 4 <= corners.length() && !hit; i += 4) {
        const celPoint *k = corners.constData() + i;
        if (quadsApart(q, k))
            continue;
        if ((same(k[0], q[0]) && same(k[1], q[1]) && same(k[2], q[2]) && same(k[3], q[3])) ||
            (same(k[0], q[2]) && same(k[1], q[3]) && same(k[2], q[0]) && same(k[3], q[1])))
            hit = true;
        else
            hit = triangleHitsQuad(k, q[0], q[1], q[2]) || triangleHitsQuad(k, q[0], q[2], q[3]);
    }
    if (hit)
        corners.clear(false);
    for (int i = 0; i < 4; ++i)
        corners.append(q[i]);
    return hit;
}

// ---- one cel --------------------------------------------------------------------------------

void gfxCELEngine::drawCelGL(vramSurface *target, int x, int y)
{
    if (!target)
        return;
    // Bits 24-27 of pre0 give the leading pixels to skip. A cel no wider than that draws nothing,
    // which matches drawCost returning 0.
    const int skipX = int((cel.pre0 >> 24) & 0xF);
    if (cel.width <= skipX)
        return;
    const int w = cel.width - skipX;
    const int rows = cel.rows;

    // Background: the surface holding the read base, else the target.
    int bx = 0, by = 0, back = target->fbo;
    const uint32_t rb = cel.readBase;
    // Only the first surface of kind 0x10002 found holding the read base is used. The event is
    // raised for it even if the surface is not yet created; only a created surface replaces the
    // target's FBO and sets bx and by.
    if (rb >= 0x100000 && rb <= 0x2FFFFF) {
        surfaceQuery.clear(false);
        findRanges(surfaceQuery, rb, 0x10002);
        vramSurface *s = surfaceQuery.isEmpty() ? nullptr : static_cast<vramSurface *>(surfaceQuery.at(0).user);
        if (s) {
            raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
            if (s->created) {
                surfacePosition(s, rb, bx, by);
                back = s->fbo;
            }
        }
    }

    feRenderBatch &b = renderList.addBatch();
    b.screenTexture = 0;
    auto slot = [&b](int kind, int id) {
        b.textureKinds.append(kind);
        b.textureIds.append(id);
    };
    // Texture coordinates default to a w x rows window from (0, 0); a cel with a texture rescales
    // them below.
    double u0 = 0, v0 = 0, uw = w, vh = rows;
    int base = 8;
    bool quadValue = true;
    bool runNow = false;
    bool hasSlot2 = true;
    celTexture *t = cel.texture;
    if (!t) {
        vramSurface *src = nullptr;
        const uint32_t a = cel.source;
        // The source is looked up only from 0x200000, a narrower window than the read base's.
        if (a >= 0x200000 && a <= 0x2FFFFF) {
            surfaceQuery.clear(false);
            findRanges(surfaceQuery, a, 0x10002);
            src = surfaceQuery.isEmpty() ? nullptr : static_cast<vramSurface *>(surfaceQuery.at(0).user);
            if (src)
                raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(src)));
            if (src && !src->created)
                src = nullptr;
        }
        if (src) {
            int sx = 0, sy = 0;
            surfacePosition(src, a, sx, sy);
            slot(feRenderBatch::FboTexture, src->fbo);
            slot(feRenderBatch::FboTexture, back);
            slot(feRenderBatch::FboTexture, src->fbo);
            u0 = sx + skipX;
            v0 = sy;
        } else {
            // The modulo is bits 16-25 of pre1 plus 2 words, so a field of 318 gives 320. The full
            // width is read, and the skip is applied through u0. Because memory textures are drawn
            // straight away, the list is run at the end of this call.
            const int m = int((cel.pre1 >> 16) & 0x3FF) + 2;
            const int tex = memoryTexture(a, m, cel.width, rows);
            slot(feRenderBatch::HostTexture, tex);
            slot(feRenderBatch::FboTexture, back);
            slot(feRenderBatch::HostTexture, tex);
            u0 = skipX;
            base = 12;
            runNow = true;
        }
        setupFullProgram(b);
    } else {
        uploadTexture(t);
        slot(feRenderBatch::HostTexture, t->glTexture);
        slot(feRenderBatch::FboTexture, back);
        hasSlot2 = t->glMulTexture >= 0;
        if (hasSlot2)
            slot(feRenderBatch::HostTexture, t->glMulTexture);
        bool exact = false;
        if (t->preProcessed)
            setupLiteProgram(b);
        else
            exact = setupFullProgram(b);
        if (exact || hasSlot2)
            base = 12;
        // The texture is stored scaled, so its coordinates scale as well. For example, texX 4 with
        // skip 2 at scale 2 gives u0 = 12.
        const double g = t->glScale;
        u0 = (cel.texX + skipX) * g;
        v0 = cel.texY * g;
        uw = w * g;
        vh = rows * g;
        // A 1 x 1 texture passes 0 as the quad value to addQuad.
        quadValue = !(t->width == 1 && t->height == 1);
    }

    // Point layout: 0-3 are target positions, 4-7 texture coordinates, 8-11 background positions,
    // and 12-15 a second copy of the texture coordinates that is present only with slot 2.
    ATArray<feRenderPoint> &pts = glPoints;
    pts.clear(false);
    appendCorners(pts, x, y, w);
    // The overlap test sees only the first four points, taken before growQuad moves them.
    b.flush = overlapsEarlierQuad(pts.constData()) ? 1 : 0;
    auto texCorners = [&]() {
        addPoint(pts, u0, v0);
        addPoint(pts, u0 + uw, v0);
        addPoint(pts, u0 + uw, v0 + vh);
        addPoint(pts, u0, v0 + vh);
    };
    texCorners();
    appendCorners(pts, bx, by, w);
    if (hasSlot2)
        texCorners();
    if (cel.stepDeltaX != 0 || cel.stepDeltaY != 0)
        growQuad(pts);

    uint32_t mode = uint32_t(base);
    const bool acw = (cel.flags & ACW) != 0, accw = (cel.flags & ACCW) != 0;
    // With ACW alone, faces are culled with counter-clockwise as front. With neither flag, or with
    // ACCW alone, faces are culled with the default front. With both flags set, nothing is culled.
    if (acw && !accw)
        mode |= feRenderBatch::CullFaces | feRenderBatch::FrontCounterClockwise;
    else if (!acw)
        mode |= feRenderBatch::CullFaces;
    b.mode = mode;
    b.addQuad(pts, quadValue ? 1 : 0);
    target->changed = true;

    // Drawing the whole list now lets memory textures created without a watch be deleted. The
    // stored corners are reset as well, because the overlap run ends here.
    if (runNow) {
        raiseEvent(this, 0x10102, int64_t(reinterpret_cast<intptr_t>(target)));
        gFrontend->xRenderBatch(&renderList, 0);
        renderList.batches.clear();
        corners.clear(false);
        for (int id : orphanTextures)
            gFrontend->xDeleteTexture(id);
        orphanTextures.clear(false);
    }
}
