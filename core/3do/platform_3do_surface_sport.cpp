// SPORT page fills and copies on video-memory surfaces, and the machine's
// hook on the guest kernel's I/O-request calls.
//
// Just before SPORT changes a page (event 0x10101) every surface with an FBO
// that covers the page either repeats the fill or copy in its FBO through a
// render list of at most three rectangles, or, when that cannot reproduce
// video memory exactly, has the page marked as written so that the device's
// result reaches the FBO at the next bind.
#include <algorithm>

#include "frontend.h"
#include "platform_3do.h"

namespace {

// Pages are counted in PageBytes units from VramBase. SPORT destinations and sources are byte
// offsets from VramBase, and page numbers in pageRanges use the same base.
enum : uint32_t { VramBase = 0x200000, PageBytes = 2048, SurfaceKind = 0x10002 };

// The bytes of one page inside a surface, in the surface's line-pair layout.
struct pagePart
{
    // The page's overlap with the surface is the half-open byte range [f, E).
    uint32_t f = 0, E = 0;       // byte offsets from the surface's start
    // (x0, y0) is the pixel and first line of the pair at f; (x1, y1) is the same for E.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
};

// Example: width 320, start 0x200000 and page offset 2048 give f 2048 and E 4096. That yields y0
// 2, x0 192, y1 6 and x1 64. The page then covers pair 2 from x 192, all of pair 4, and pair 6 up
// to x 64.
pagePart partOf(const vramSurface *s, uint32_t pageOffset)
{
    pagePart p;
    const uint64_t P = uint64_t(pageOffset) + VramBase;
    const uint64_t lo = std::max<uint64_t>(P, s->start);
    const uint64_t hi = std::min<uint64_t>(P + PageBytes, uint64_t(s->start) + s->size);
    // No overlap, or a width that is not positive, gives an empty part, which every caller skips.
    if (lo >= hi || s->width <= 0)
        return p;
    p.empty = false;
    p.f = uint32_t(lo - s->start);
    p.E = uint32_t(hi - s->start);
    const uint32_t W2 = 2 * uint32_t(s->width);
    p.y0 = int(2 * ((p.f / 2) / W2));
    p.x0 = int(((p.f / 2) % W2) / 2);
    p.y1 = int(2 * ((p.E / 2) / W2));
    p.x1 = int(((p.E / 2) % W2) / 2);
    return p;
}

// Both halfwords of the word alike: one FBO colour serves both lines of a pair.
inline bool evenHalves(uint32_t v) { return (v >> 16) == (v & 0xFFFF); }

// Appends one quad with four corners. When uv is given, four texture points follow, offset from uv
// by the same width and height, so the source is sampled one texel per pixel.
void quad(feRenderBatch &b, double x, double y, double w, double h, const double *uv = nullptr)
{
    ATArray<feRenderPoint> pts;
    auto add = [&pts](double px, double py) {
        feRenderPoint p;
        p.x = px;
        p.y = py;
        pts.append(p);
    };
    add(x, y);
    add(x + w, y);
    add(x + w, y + h);
    add(x, y + h);
    if (uv) {
        add(uv[0], uv[1]);
        add(uv[0] + w, uv[1]);
        add(uv[0] + w, uv[1] + h);
        add(uv[0], uv[1] + h);
    }
    b.addQuad(pts, 0);
}

}  // namespace

// Runs before SPORT changes the page. Each surface with an FBO that covers the destination page
// either repeats the operation on the GPU or marks the page written.
void platform3DO::onSportEvent(const sportEvent *r)
{
    if (!pageRanges)
        return;
    // Pages past the registry's slots hold no watch.
    const uint32_t page = uint32_t(r->destination) / PageBytes;
    if (page >= pageRanges->slotCount)
        return;
    bool handled = false;
    if (pageRanges->slots[page]) {
        const int n = pageRanges->countAt(page);
        for (int i = 0; i < n; ++i) {
            vramSurface *s = surfaceAt(pageRanges, page, i);
            if (!s || !s->created)
                continue;
            // When the guest's item no longer names the same bitmap, the GPU repeat is not
            // attempted and the page is marked written instead.
            if (!surfaceStillValid(s))
                sportMarkWritten(s, r);
            else if (r->flash)
                sportFillOnGpu(s, r);
            else
                sportCopyOnGpu(s, r);
            // Marking also counts as handled, because the device's result then reaches the FBO at
            // the next bind.
            handled = true;
        }
    }
    // A fill has no source page. Only a copy with no destination surface goes on to flush its
    // sources.
    if (handled || r->flash)
        return;
    // Nothing repeats the copy on the GPU: the device copies video memory,
    // which must hold the source surfaces' newest pixels.
    const uint32_t sp = uint32_t(r->source) / PageBytes;
    if (sp >= pageRanges->slotCount || !pageRanges->slots[sp])
        return;
    const int n = pageRanges->countAt(sp);
    for (int i = 0; i < n; ++i)
        if (vramSurface *s = surfaceAt(pageRanges, sp, i))
            if (s->created)
                raiseEvent(this, 0x10103, int64_t(reinterpret_cast<intptr_t>(s)));
}

// Checks that the surface's item still resolves to a node with bytes 2 and 3 at +8 and +9, and
// that it has the same start address. Width and height are not compared.
bool platform3DO::surfaceStillValid(vramSurface *s)
{
    const uint32_t n = lookupItem(uint32_t(s->item));
    if (n == 0 || uint64_t(n) + 36 > 0x2FFFFF)
        return false;
    if (guestByte(n + 8) != 2 || guestByte(n + 9) != 3)
        return false;
    return guestWord(n + 0x24) == s->start;
}

// ---- fills -----------------------------------------------------------------------------------

void platform3DO::sportFillOnGpu(vramSurface *s, const sportEvent *r)
{
    // For a fill, source holds the fill value and mask holds the write mask.
    const uint32_t value = uint32_t(r->source), mask = uint32_t(r->mask);
    // If the halves differ, the two lines of each pair would end with different values. The
    // single-colour rectangles below cannot draw that, so the page is marked written.
    if (!evenHalves(value) || (mask != 0xFFFFFFFF && !evenHalves(mask))) {
        sportMarkWritten(s, r);
        return;
    }
    const pagePart p = partOf(s, uint32_t(r->destination));
    if (p.empty)
        return;
    // The dirty rectangle goes out first with event 0x10100, so older guest writes cannot land
    // over the fill later. Then 0x10102 is raised before drawing.
    if (s->dirty)
        raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
    raiseEvent(this, 0x10102, int64_t(reinterpret_cast<intptr_t>(s)));
    // A page inside one line pair needs one rectangle. Otherwise there are up to three: the first
    // pair from x0, the whole pairs between, and the last pair up to x1.
    if (p.y0 == p.y1) {
        sportFillRect(s, r, p.x0, p.y0, p.x1 - p.x0, 2);
        return;
    }
    sportFillRect(s, r, p.x0, p.y0, s->width - p.x0, 2);
    if (p.y0 + 2 < p.y1)
        sportFillRect(s, r, 0, p.y0 + 2, s->width, p.y1 - p.y0 - 2);
    // x1 of 0 means the page ends exactly at a pair boundary, so there is no third rectangle.
    if (p.x1 != 0)
        sportFillRect(s, r, 0, p.y1, p.x1, 2);
}

void platform3DO::sportFillRect(vramSurface *s, const sportEvent *r, int x, int y, int width, int height)
{
    // A single list is reused for every rectangle and emptied before and after each render.
    // scissorX -1 is passed with every list.
    feRenderList &list = sportList;
    list.batches.clear(false);
    list.toScreen = 0;
    list.target = s->fbo;
    list.scissorX = -1;
    // Only the low halfword gives the colour; evenHalves already ensured both halves match.
    const uint32_t F = rgb555ToRgba(uint32_t(r->source) & 0xFFFF);
    const uint32_t mask = uint32_t(r->mask);
    if (mask == 0xFFFFFFFF) {
        feRenderBatch &b = list.addBatch();
        b.clear();
        b.color = F;
        quad(b, x, y, width, height);
    } else {
        // (old AND M) OR (F AND NOT M): the device's masked write.
        const uint32_t M = rgb555ToRgbaFull((mask >> 16) & mask);
        // The keep batch must come before put: the first pass keeps the masked bits of the old
        // pixels, and the second ORs in the fill's other bits.
        feRenderBatch &keep = list.addBatch();
        keep.color = M;
        keep.mode = 1u << feRenderBatch::LogicShift;
        quad(keep, x, y, width, height);
        feRenderBatch &put = list.addBatch();
        put.color = F & ~M;
        put.mode = 2u << feRenderBatch::LogicShift;
        quad(put, x, y, width, height);
    }
    gFrontend->xRenderBatch(&list, 0);
    list.batches.clear(false);
    s->changed = true;
}

// ---- copies ----------------------------------------------------------------------------------

void platform3DO::sportCopyOnGpu(vramSurface *d, const sportEvent *r)
{
    // The first surface found on the source page is taken as the source.
    const uint32_t sp = uint32_t(r->source) / PageBytes;
    vramSurface *s = nullptr;
    if (sp < pageRanges->slotCount && pageRanges->slots[sp]) {
        const int n = pageRanges->countAt(sp);
        for (int i = 0; i < n && !s; ++i)
            s = surfaceAt(pageRanges, sp, i);
    }
    const uint32_t mask = uint32_t(r->mask);
    // A missing source, a source without an FBO, or a mask with unequal halves cannot be copied on
    // the GPU.
    if (!s || !s->created || (mask != 0xFFFFFFFF && !evenHalves(mask))) {
        sportMarkWritten(d, r);
        return;
    }
    const pagePart p = partOf(d, uint32_t(r->destination));
    const pagePart q = partOf(s, uint32_t(r->source));
    // The GPU copy needs the two parts to share width, column range and number of lines, so that
    // each rectangle maps onto the source at the same x with only y shifted.
    if (p.empty || q.empty || p.x1 != q.x1 || p.x0 != q.x0 || p.y1 - p.y0 != q.y1 - q.y0 || d->width != s->width) {
        sportMarkWritten(d, r);
        return;
    }
    // Both surfaces' pending guest writes are flushed before the copy reads the source FBO and
    // draws into the destination.
    if (d->dirty)
        raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(d)));
    if (s->dirty)
        raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
    raiseEvent(this, 0x10102, int64_t(reinterpret_cast<intptr_t>(d)));
    // A page copied onto itself changes nothing.
    if (d == s && r->destination == r->source)
        return;
    // Rectangles are split as for fills; the source rows follow q.y0, q.y0 + 2 and q.y1.
    if (p.y0 == p.y1) {
        sportCopyRect(d, s, r, p.x0, p.y0, p.x1 - p.x0, 2, q.y0);
        return;
    }
    sportCopyRect(d, s, r, p.x0, p.y0, d->width - p.x0, 2, q.y0);
    if (p.y0 + 2 < p.y1)
        sportCopyRect(d, s, r, 0, p.y0 + 2, d->width, p.y1 - p.y0 - 2, q.y0 + 2);
    if (p.x1 != 0)
        sportCopyRect(d, s, r, 0, p.y1, p.x1, 2, q.y1);
}

void platform3DO::sportCopyRect(vramSurface *d, vramSurface *s, const sportEvent *r, int x, int y, int width,
                                int height, int sourceY)
{
    feRenderList &list = sportList;
    list.batches.clear(false);
    list.toScreen = 0;
    list.target = d->fbo;
    list.scissorX = -1;
    // The texture origin keeps the destination's x and moves only the row to sourceY.
    const double uv[2] = {double(x), double(sourceY)};
    const uint32_t mask = uint32_t(r->mask);
    auto textured = [&](uint32_t mode) {
        feRenderBatch &b = list.addBatch();
        b.addTexture(s->fbo);
        b.mode = mode;
        quad(b, x, y, width, height, uv);
    };
    if (mask == 0xFFFFFFFF) {
        textured(feRenderBatch::NoBlend);
    } else {
        // ((old XOR src) AND M) XOR src = (old AND M) OR (src AND NOT M).
        const uint32_t xorMode = 3u << feRenderBatch::LogicShift;
        // The three passes must keep this order for the identity above to hold.
        textured(xorMode);
        feRenderBatch &keep = list.addBatch();
        keep.color = rgb555ToRgbaFull((mask >> 16) & mask);
        keep.mode = 1u << feRenderBatch::LogicShift;
        quad(keep, x, y, width, height);
        textured(xorMode);
    }
    gFrontend->xRenderBatch(&list, 0);
    list.batches.clear(false);
    d->changed = true;
}

// ---- marking ---------------------------------------------------------------------------------

void platform3DO::sportMarkWritten(vramSurface *s, const sportEvent *r)
{
    const pagePart p = partOf(s, uint32_t(r->destination));
    if (!p.empty) {
        const int endRow = p.x1 != 0 ? p.y1 + 2 : p.y1;
        s->dirtyX = 0;
        s->dirtyWidth = s->width;
        if (!s->dirty) {
            s->dirtyY = p.y0;
            s->dirtyHeight = endRow - p.y0;
        } else {
            if (p.y0 < s->dirtyY) {
                s->dirtyHeight += s->dirtyY - p.y0;
                s->dirtyY = p.y0;
            }
            if (endRow > s->dirtyY + s->dirtyHeight)
                s->dirtyHeight = endRow - s->dirtyY;
        }
        if (s->dirtyY + s->dirtyHeight > s->height)
            s->dirtyHeight = s->height - s->dirtyY;
        s->dirty = true;
        // The words in [f, E) are marked as newest in video memory. The next bind then flags them,
        // and a write-back skips them. Overlaps under 4 bytes mark no word.
        if (p.E - p.f >= 4) {
            const uint32_t first = p.f / 4;
            const uint32_t words = uint32_t(s->mask.length());
            const uint32_t end = std::min(words, first + (p.E - p.f) / 4);
            uint8_t *mask = s->mask.data();
            for (uint32_t i = first; i < end; ++i)
                mask[i] = 0xFF;
        }
    }
    if (r->flash)
        return;
    // For a copy, the source surfaces are flushed with event 0x10103, as in onSportEvent.
    const uint32_t sp = uint32_t(r->source) / PageBytes;
    if (sp >= pageRanges->slotCount || !pageRanges->slots[sp])
        return;
    const int n = pageRanges->countAt(sp);
    for (int i = 0; i < n; ++i)
        if (vramSurface *src = surfaceAt(pageRanges, sp, i))
            if (src->created)
                raiseEvent(this, 0x10103, int64_t(reinterpret_cast<intptr_t>(src)));
}

// ---- the I/O-request hook ----------------------------------------------------------------------

void platform3DO::onIORequest(uint32_t item, uint32_t a)
{
    // Follows the item's node (+0x2C) to a device and the device's +0x24 to a driver, checking
    // each address against RAM. Any failing link ends the hook.
    if (a == 0 || uint64_t(a) + 32 > 0x2FFFFF)
        return;
    const uint32_t n = lookupItem(item);
    if (n == 0 || uint64_t(n) + 0x70 > 0x2FFFFF)
        return;
    const uint32_t device = guestWord(n + 0x2C);
    if (device == 0 || uint64_t(device) + 0x70 > 0x2FFFFF)
        return;
    const uint32_t driver = guestWord(device + 0x24);
    if (driver == 0 || uint64_t(driver) + 0x2C > 0x2FFFFF)
        return;
    // Only media matching a known disc digest, as found by restoreState, are changed.
    if (!discFlag)
        return;
    const uint32_t w = guestWord(a + 12);
    if (w == 0xFFFD4008 || w == 0xFFFD400A)
        ramWords[(a + 12) >> 2] = 0;
}
