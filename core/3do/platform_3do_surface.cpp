// 3DO video-memory surfaces: discovery in the guest's item table, the watch
// delegate, binding (FBO creation and uploads), the FBO-newer mark and the
// write-backs into video memory.
//
// A surface is registered as a watched range of kind 0x10002 whose user
// pointer is the surface; the registry owns its lifetime through the watch
// delegate. Item tables are guest data: every address is checked, and a node
// whose bitmap could not be registered (no size, larger than 2048, past RAM)
// is skipped so that it never makes a new surface at every scan, and at most
// MaxSurfaces live at once.
#include <algorithm>

#include "frontend.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"

namespace {

// RamBytes bounds every guest address used here. LastWord is the highest address at which a whole
// 32-bit word still fits. SurfaceKind tags the watched ranges whose user pointer is a vramSurface.
enum : uint32_t { RamBytes = 0x300000, LastWord = 0x2FFFFC, SurfaceKind = 0x10002 };
// Bitmaps with a side larger than this are skipped at discovery and never get a surface.
constexpr int32_t MaxSide = 2048;
// Games keep a handful of bitmaps; a hostile item table could name thousands
// of megabyte-sized ones.
constexpr int32_t MaxSurfaces = 256;

// Accepts 1 through 0x2FFFFF, so a zero link counts as empty. Only the first byte is checked;
// callers that read fields further in add their own offset checks.
inline bool isGuestPointer(uint32_t a) { return a >= 1 && a <= 0x2FFFFF; }

}  // namespace

// Takes entry i of a registry slot and returns its surface. It returns null when the entry is
// another kind, when it does not cover the slot, or when its record is gone. The entry's tag is
// the record id, turned back into a handle for recordOf. The same code serves wordRanges, where a
// slot is a word index, and pageRanges, where it is a page index.
vramSurface *platform3DO::surfaceAt(const memoryMapper *registry, uint32_t slot, int i) const
{
    const addressRange3DO e = registry->entryAt(slot, i);
    // An entry covers slots start through start + size - 1. The sum is taken in 64 bits so that it
    // cannot wrap.
    if (e.kind != int32_t(SurfaceKind) || e.start > slot || uint64_t(e.start) + e.size <= slot)
        return nullptr;
    const watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(e.tag)));
    return r ? static_cast<vramSurface *>(r->watch.user) : nullptr;
}

// ---- discovery ----------------------------------------------------------------------------

void platform3DO::scanSurfaces()
{
    // Returning before the generation rises leaves every surface alive, because the pruning pass
    // at the end never runs.
    if (KernelBase <= 0 || uint64_t(uint32_t(KernelBase)) + 0x118 > 0x2FFFFF)
        return;
    // Each surface found in this scan takes the new value. Any surface left with an older one is
    // removed by the pass at the end.
    ++surfaceGeneration;

    // When renderMode is 1 or less, nothing is found. The generation has still risen, so the pass
    // below removes every surface.
    if (renderMode > 1) {
        // The word at KernelBase + 0xAC points to 32 directory words. Each names a block of 128
        // eight-byte entries, and the first word of each entry is a node pointer.
        const uint32_t directory = guestWord(uint32_t(KernelBase) + 0xAC);
        for (uint32_t d = 0; d < 32; ++d) {
            const uint64_t D = uint64_t(directory) + 4 * d;
            if (D > LastWord)
                continue;
            const uint32_t B = guestWord(uint32_t(D));
            if (!isGuestPointer(B))
                continue;
            for (uint32_t e = 0; e < 128; ++e) {
                const uint64_t E = uint64_t(B) + 8 * e;
                if (E > LastWord)
                    continue;
                const uint32_t N = guestWord(uint32_t(E));
                // Nodes whose field area would start past 0x2FFFFF are skipped.
                if (!isGuestPointer(N) || N + 0x24 > 0x2FFFFF)
                    continue;
                // The node bytes at +8 and +9 must be 2 and 3. surfaceStillValid applies the same
                // test.
                if (guestByte(N + 8) != 2 || guestByte(N + 9) != 3)
                    continue;
                const uint32_t start = guestWord(N + 0x24);
                const int32_t width = int32_t(guestWord(N + 0x28));
                const int32_t height = int32_t(guestWord(N + 0x2C));
                const int32_t item = int32_t(guestWord(N + 0x18));

                // The buffer is reused for every node and cleared before each lookup, so only
                // watches at this start are compared.
                surfaceFinds.clear(false);
                findRanges(surfaceFinds, start, SurfaceKind);
                bool known = false;
                // A node matches only when start, width, height and item all agree. A bitmap that
                // moved or changed size gets a new surface, and the old one, left with the old
                // generation, is pruned below.
                for (const MemoryWatch &w : surfaceFinds) {
                    vramSurface *s = static_cast<vramSurface *>(w.user);
                    if (s && s->start == start && s->width == width && s->height == height && s->item == item) {
                        s->generation = surfaceGeneration;
                        known = true;
                        break;
                    }
                }
                // Known bitmaps are only refreshed. The limit counts surfaces not yet pruned in
                // this scan, so stale ones still take places until the pass below runs.
                if (known || surfaceWatches.length() >= MaxSurfaces)
                    continue;
                // A bitmap no registry can hold would come back at every scan.
                if (width <= 0 || height <= 0 || width > MaxSide || height > MaxSide)
                    continue;
                // start + size is taken in 64 bits so that a start near the top of RAM cannot wrap
                // past the check.
                const uint32_t size = vramSurfaceSize(start, width, height);
                if (uint64_t(start) + size > RamBytes)
                    continue;

                vramSurface *s = new vramSurface;
                s->start = start;
                s->width = width;
                s->height = height;
                s->item = item;
                s->generation = surfaceGeneration;
                s->size = size;
                // The mask holds one byte per 32-bit word of the surface. 0xFF means the word in
                // video memory holds its newest value, and 0 means the FBO's pixel is newer.
                s->mask.resize(int32_t(size / 4));
                MemoryWatch w;
                w.address = start;
                w.size = size;
                w.user = s;
                w.kind = SurfaceKind;
                // The owner word at node + 0x1C travels with the watch; addRange stores it in the
                // record's value.
                w.owner = int32_t(guestWord(N + 0x1C));
                MemoryWatchHandler h;
                // The registry reports writes and removal of this range through onSurfaceWatch.
                h.bind<&platform3DO::onSurfaceWatch>(this);
                addRange(w, h);
                // addRange leaves the handle null when it refuses the range. The surface was never
                // handed to a registry, so it is deleted here.
                if (!w.handle) {
                    delete s;
                    continue;
                }
                surfaceWatches.append(w);
            }
        }
    }

    // Stale entries are removed by moving the last entry into place i without advancing i, so the
    // moved entry is checked next. The order of surfaceWatches is not kept.
    for (int32_t i = 0; i < surfaceWatches.length();) {
        MemoryWatch w = surfaceWatches.at(i);
        vramSurface *s = static_cast<vramSurface *>(w.user);
        if (!s || s->generation != surfaceGeneration) {
            surfaceWatches[i] = surfaceWatches.at(surfaceWatches.length() - 1);
            surfaceWatches.remove(surfaceWatches.length() - 1);
            // w is a copy, so the list can be rearranged first. s is not read after this call,
            // since the removal reaches onSurfaceWatch, which deletes it.
            removeRange(w);
            continue;
        }
        // A surface without an FBO is not given one here. Those that have one get their dirty
        // rectangle uploaded.
        if (s->created)
            bindSurface(s);
        ++i;
    }
}

// ---- the watch delegate --------------------------------------------------------------------

bool platform3DO::onSurfaceWatch(const MemoryWatch *watch, bool written, uint32_t offset, uint32_t count)
{
    // A watch with no surface returns true only on removal. On writes it returns false, which
    // keeps the range registered.
    vramSurface *s = static_cast<vramSurface *>(watch->user);
    if (!s)
        return !written;
    // On removal, FBO pixels newer than video memory are copied back before the FBO and the
    // surface are freed. The true result tells the caller the watch is finished.
    if (!written) {
        if (s->created) {
            if (!s->vramCurrent) {
                s->vramCurrent = true;
                writeBackSurface(s);
            }
            gFrontend->xDeleteFBO(s->fbo);
        }
        delete s;
        return true;
    }
    // Without an FBO there is nothing to upload later, so the mask and dirty rectangle are left
    // alone.
    if (!s->created || count == 0)
        return false;

    uint8_t *mask = s->mask.data();
    const uint32_t words = uint32_t(s->mask.length());
    // Every word the write touched is marked as newest in video memory, up to the mask's end. For
    // example, offset 8 and count 8 mark words 2 and 3.
    for (uint32_t k = 0; k < count; k += 4) {
        const uint32_t m = (offset + k) >> 2;
        if (m >= words)
            break;
        mask[m] = 0xFF;
    }

    // Each 32-bit word holds one pixel of two lines: halfword y % 2 of the word at 4 * width * (y
    // / 2) + 4 * x. With width 320 and offset 1288, h is 644 and W2 is 640. That gives y = 2 and x
    // = 2.
    const bool odd = (s->start & 2) != 0;
    const uint32_t W2 = 2 * uint32_t(s->width);
    const uint32_t h = offset / 2;
    int32_t y = int32_t(2 * (h / W2));
    // When the start has bit 1 set, the pairs lie one line lower. y steps back one line, except at
    // 0.
    if (odd && y != 0)
        --y;
    // A single-word write dirties one pixel column in both lines of its pair. The rectangle grows
    // on each side only as far as needed to include it.
    if (count == 4) {
        const int32_t x = int32_t((h % W2) / 2);
        if (!s->dirty) {
            s->dirtyX = x;
            s->dirtyY = y;
            s->dirtyWidth = 1;
            s->dirtyHeight = 2;
        } else {
            if (x < s->dirtyX) {
                s->dirtyWidth += s->dirtyX - x;
                s->dirtyX = x;
            }
            if (y < s->dirtyY) {
                s->dirtyHeight += s->dirtyY - y;
                s->dirtyY = y;
            }
            if (x >= s->dirtyX + s->dirtyWidth)
                s->dirtyWidth = x + 1 - s->dirtyX;
            if (y + 1 >= s->dirtyY + s->dirtyHeight)
                s->dirtyHeight = y + 2 - s->dirtyY;
        }
    } else {
        const uint32_t last = offset + (count >= 4 ? count - 4 : 0);
        int32_t end = int32_t(2 * ((last / 2) / W2) + 2);
        if (odd)
            --end;
        s->dirtyX = 0;
        s->dirtyWidth = s->width;
        if (!s->dirty) {
            s->dirtyY = y;
            s->dirtyHeight = end - y;
        } else {
            if (y < s->dirtyY) {
                s->dirtyHeight += s->dirtyY - y;
                s->dirtyY = y;
            }
            if (end > s->dirtyY + s->dirtyHeight)
                s->dirtyHeight = end - s->dirtyY;
        }
    }
    // The odd-start shift and the last pair can reach past the bitmap, so the height is clipped.
    if (s->dirtyY + s->dirtyHeight > s->height)
        s->dirtyHeight = s->height - s->dirtyY;
    s->dirty = true;
    // Writes never end the watch.
    return false;
}

// ---- events 0x10100 and 0x10102 -----------------------------------------------------------------

void platform3DO::bindSurface(vramSurface *s)
{
    // The first bind makes the FBO and uploads the whole surface. Filling the mask with 0xFF
    // counts every word as current in video memory. If the host refuses, the next bind tries
    // again.
    if (!s->created) {
        const int fbo = gFrontend->xCreateFBO(s->width, s->height);
        // The host could not make it: the surface stays with video memory.
        if (fbo < 0)
            return;
        s->fbo = fbo;
        s->created = true;
        s->dirty = true;
        s->dirtyX = s->dirtyY = 0;
        s->dirtyWidth = s->width;
        s->dirtyHeight = s->height;
        s->vramCurrent = true;
        s->mask.fill(0xFF);
    }
    if (!s->dirty)
        return;
    s->dirty = false;
    s->changed = true;
    const int x0 = s->dirtyX, y0 = s->dirtyY, w = s->dirtyWidth, h = s->dirtyHeight;
    // dirty is already cleared, so a degenerate rectangle is dropped and not retried.
    if (w <= 0 || h <= 0 || x0 < 0 || y0 < 0)
        return;
    // This scratch buffer only grows, and writeBackSurface reuses it.
    ATArray<uint32_t> &pixels = surfacePixels;
    if (pixels.length() < w * h)
        pixels.resize(w * h);
    uint32_t *out = pixels.data();
    gfxCELEngine::readFrameBufferRGBA(ramWords.get(), s->start, uint32_t(s->width), x0, y0, w, h, out);
    const uint8_t *mask = s->mask.constData();
    const uint32_t size = s->size;
    for (int r = 0; r < h; ++r) {
        const int y = y0 + r;
        // Byte offset of line y within the surface. With width 320 and y = 3, it is 1280 + 2 =
        // 1282.
        const uint32_t row = 4 * uint32_t(s->width) * uint32_t(y / 2) + 2 * uint32_t(y % 2);
        uint32_t *p = out + size_t(r) * size_t(w);
        for (int c = 0; c < w; ++c) {
            const uint32_t A = row + 4 * uint32_t(x0 + c);
            // Pixels whose word is marked 0 get bit 0 set in the upload. Offsets past the
            // surface's size are left as read.
            if (A < size && mask[A >> 2] == 0)
                p[c] |= 1;
        }
    }
    gFrontend->xWriteFBO(s->fbo, x0, y0, w, h, out, 1, false);
}

// Marks the FBO as newer than video memory. Zeroing the mask makes the next write-back copy every
// word. Only the first call after the surface was current changes anything.
void platform3DO::surfaceNewer(vramSurface *s)
{
    if (s->created && s->vramCurrent) {
        s->vramCurrent = false;
        s->mask.fill(0);
    }
}

// ---- write-backs -------------------------------------------------------------------------------------

void platform3DO::writeBackSurface(vramSurface *s)
{
    // Surfaces without an FBO have nothing newer to copy back.
    if (!s->created || s->width <= 0 || s->height <= 0)
        return;
    const int w = s->width, h = s->height;
    ATArray<uint32_t> &pixels = surfacePixels;
    if (pixels.length() < w * h)
        pixels.resize(w * h);
    uint32_t *in = pixels.data();
    // The whole FBO is read back, not just a dirty rectangle.
    gFrontend->xReadFBO(s->fbo, 0, 0, w, h, in, false);
    const uint8_t *mask = s->mask.constData();
    const uint32_t size = s->size;
    uint16_t *halves = reinterpret_cast<uint16_t *>(ramWords.get());
    for (int y = 0; y < h; ++y) {
        const uint32_t row = 4 * uint32_t(w) * uint32_t(y / 2) + 2 * uint32_t(y % 2);
        const uint32_t *p = in + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const uint32_t A = row + 4 * uint32_t(x);
            // The rest of this line lies past the bitmap's bytes.
            if (A >= size)
                break;
            const uint64_t a = uint64_t(s->start) + A;
            // Words the guest has written since, marked 0xFF, keep their video-memory value. Only
            // the others take the FBO's pixel.
            if (mask[A >> 2] != 0 || a >= RamBytes)
                continue;
            // The halfword index is taken from the address with bit 1 flipped, so the two halves
            // of each word trade places in ramWords.
            halves[(uint32_t(a) ^ 2) >> 1] = rgbaToRgb555(p[x]);
        }
    }
}

// Copies back every surface with newer FBO pixels whose watch covers the word at this address.
// vramCurrent is set first, so repeated calls copy each surface once.
void platform3DO::writeBackSurfaceAt(uint32_t address)
{
    const uint32_t slot = address >> 2;
    if (!wordRanges || slot >= wordRanges->slotCount || !wordRanges->slots[slot])
        return;
    const int n = wordRanges->countAt(slot);
    for (int i = 0; i < n; ++i) {
        vramSurface *s = surfaceAt(wordRanges, slot, i);
        if (s && s->created && !s->vramCurrent) {
            s->vramCurrent = true;
            writeBackSurface(s);
        }
    }
}

// Copies every surface's newer FBO pixels back to video memory. With release, the FBOs are also
// deleted, but the watches stay. created is cleared, so the next bind makes a new FBO and uploads
// the whole surface.
void platform3DO::writeBackSurfaces(bool release)
{
    for (const MemoryWatch &w : surfaceWatches) {
        vramSurface *s = static_cast<vramSurface *>(w.user);
        if (!s || !s->created)
            continue;
        if (!s->vramCurrent) {
            s->vramCurrent = true;
            writeBackSurface(s);
        }
        if (release) {
            gFrontend->xDeleteFBO(s->fbo);
            s->created = false;
            s->dirty = false;
            s->changed = true;
        }
    }
}
