// CEL engine: cel sources (unpacked, packed) and the cache of decoded cels,
// held as watched ranges of kind 0x10001.
#include <algorithm>

#include "frontend.h"
#include "gfx_cel_engine.h"

namespace {

// Bits per pixel indexed by the low three bits of PRE0: code 3 is 4 bpp, and codes 6 and 7 are
// both 16.
const int depthOf[8] = {1, 1, 2, 4, 6, 8, 16, 16};
constexpr uint32_t RamEnd = 0x300000;

}  // namespace

// ---- registration -------------------------------------------------------------------------------

namespace {

// Registers a decoded texture over [start, start + bytes) (capped at the end
// of RAM); the handle is null when nothing took the range.
MemoryWatch registerTexture(gfxCELEngine *e, celTexture *t, uint32_t start, uint64_t bytes)
{
    MemoryWatch w;
    w.address = start;
    // The watched size is cut at the end of RAM. For example, start 0x2FFF00 with 0x400 bytes
    // watches 0x100 bytes, and a start at or past 0x300000 watches 0.
    w.size = uint32_t(std::min<uint64_t>(bytes, start < RamEnd ? RamEnd - start : 0));
    w.user = t;
    w.kind = 0x10001;
    MemoryWatchHandler h;
    h.bind<&gfxCELEngine::onCelTexture>(e);
    e->addRange(w, h);
    return w;
}

}  // namespace

bool gfxCELEngine::onCelTexture(const MemoryWatch *w, bool written, uint32_t, uint32_t)
{
    // The not-written call is the removal: both GL textures go, the texel count shrinks, and the
    // current cel loses its pointer so it cannot use the freed texture.
    if (!written) {
        celTexture *t = static_cast<celTexture *>(w->user);
        if (t) {
            if (t->glTexture >= 0)
                gFrontend->xDeleteTexture(t->glTexture);
            if (t->glMulTexture >= 0)
                gFrontend->xDeleteTexture(t->glMulTexture);
            cachedTexels -= std::min<uint64_t>(cachedTexels, uint64_t(t->pixels.size()));
            if (cel.texture == t)
                cel.texture = nullptr;
            delete t;
        }
        return true;
    }
    // A queued job may still draw from it: released at the next sync.
    if (state != Idle && multiTask) {
        pendingRemovals.append(*w);
        return false;
    }
    // When Idle or single-threaded, no queued job can hold the texture, so true is returned at
    // once.
    return true;
}

bool gfxCELEngine::onGLTexture(const MemoryWatch *w, bool written, uint32_t, uint32_t)
{
    if (!written) {
        celMemoryTexture *t = static_cast<celMemoryTexture *>(w->user);
        if (t) {
            if (t->glTexture >= 0)
                gFrontend->xDeleteTexture(t->glTexture);
            delete t;
        }
        return true;
    }
    if (state != Idle && multiTask) {
        pendingRemovals.append(*w);
        return false;
    }
    // On this path the worker is drained before the call returns.
    syncWithWorker();
    return true;
}

// ---- unpacked cels ------------------------------------------------------------------------------

celTexture *gfxCELEngine::decodeUnpacked(uint32_t source, int width, int rows, int rowBytes,
                                         const celTextureKey &key)
{
    // The texture takes ownership of the decoded pixels. Its size is counted into cachedTexels
    // only after the whole decode.
    celTexture *t = new celTexture;
    t->key = key;
    t->rowBytes = rowBytes;
    t->width = width;
    t->height = rows;
    t->preProcessed = canPreProcess();
    t->pixels.resize(size_t(width) * size_t(rows));
    const int bpp = depthOf[PRE0 & 7];
    const bool lrform = (PRE1 & 0x800) != 0;
    reader.setWidth(bpp);
    uint32_t *out = t->pixels.data();
    for (int r = 0; r < rows; ++r) {
        uint32_t start;
        // In LRFORM each stored row pair shares one row's bytes, alternating halfwords. With
        // rowBytes 648, row 3 starts at source + 648 + 2.
        if (lrform)
            start = source + uint32_t(r / 2) * uint32_t(rowBytes) + uint32_t(r % 2) * 2;
        else
            start = source + uint32_t(r) * uint32_t(rowBytes);
        // A null source reads from address 0 on every row instead of walking rows.
        reader.base = source == 0 ? 0 : start;
        reader.offset = 0;
        reader.bitPos = 0;
        for (int x = 0; x < width; ++x) {
            const uint32_t raw = lrform ? reader.readInterleaved(2) : reader.read();
            uint32_t p = decodePixel(raw);
            // Pre-processing runs against a frame pixel of 0 and keeps bit 31, the transparency
            // flag, from the decoded pixel.
            if (t->preProcessed)
                p = (processPixel(p, 0) & 0x7FFFFFFF) | (p & 0x80000000u);
            *out++ = p;
        }
    }
    cachedTexels += uint64_t(width) * uint64_t(rows);
    return t;
}

uint32_t gfxCELEngine::prepareUnpacked()
{
    const int bpp = depthOf[PRE0 & 7];
    const bool lrform = (PRE1 & 0x800) != 0;
    // The row stride is a word count plus 8 bytes, from PRE1 bits 24-31 below 8 bpp and bits 16-25
    // otherwise. For example, 78 words at 16 bpp give a 320-byte stride.
    const int rowWords = bpp < 8 ? int(PRE1 >> 24) : int((PRE1 >> 16) & 0x3FF);
    const int rowBytes = rowWords * 4 + 8;
    const int width = int((PRE1 & 0x7FF) + 1);
    const int rows = int(((PRE0 >> 6) & 0x3FF) + 1) * (lrform ? 2 : 1);
    // All rows but the last span full strides; the last counts only its pixel bytes. For example,
    // 10 rows of 160 pixels at 16 bpp with stride 320 give 9 * 320 + 320 = 3200.
    const uint64_t dataBytes = uint64_t(rows - 1) * uint64_t(rowBytes) + (uint64_t(width) * uint64_t(bpp) + 7) / 8;
    const uint32_t source = cel.source;
    const celTextureKey key = makeTextureKey();
    cel.width = width;
    cel.rows = rows;
    const uint32_t cost = uint32_t(uint64_t(rows) * uint64_t(width) * uint64_t(bpp) / 8);

    // Reuse a texture whose range holds this cel.
    cacheQuery.clear();
    findRanges(cacheQuery, source, 0x10001);
    for (const MemoryWatch &w : cacheQuery) {
        celTexture *t = static_cast<celTexture *>(w.user);
        if (!t || t->rowBytes != rowBytes || t->key != key)
            continue;
        // A cached range is reused only if it covers every byte of this cel.
        if (w.address > source || uint64_t(source) + dataBytes > uint64_t(w.address) + w.size)
            continue;
        const uint32_t offset = source - w.address;
        int row = int(offset / uint32_t(rowBytes));
        uint32_t colBytes = offset % uint32_t(rowBytes);
        if (lrform) {
            // LRFORM offsets are turned into a line and a byte within that line. For example,
            // offset 648 + 6 with stride 648 gives row 3 and colBytes 2.
            row = (offset & 2) ? 2 * row + 1 : 2 * row;
            colBytes = (colBytes % 2) + 2 * (colBytes / 4);
        }
        // The start must fall on a whole pixel: at 6 bpp, colBytes 3 gives x = 4, while colBytes 1
        // is skipped.
        if ((colBytes * 8) % uint32_t(bpp) != 0)
            continue;
        const int x = int(colBytes * 8 / uint32_t(bpp));
        if (x + width > t->width || row + rows > t->height)
            continue;
        cel.texture = t;
        cel.texX = x;
        cel.texY = row;
        MemoryWatch touched = w;
        // Touching marks the range as recently used for trimming.
        touchRange(touched);
        return cost;
    }

    // A new texture of this cel alone.
    celTexture *t = decodeUnpacked(source, width, rows, rowBytes, key);
    MemoryWatch own = registerTexture(this, t, source, dataBytes);
    // A texture no registry took is owned by orphans until the next full run.
    if (!own.handle)
        orphans.push_back(std::unique_ptr<celTexture>(t));
    cel.texture = t;
    cel.texX = cel.texY = 0;
    // LRFORM cels and unregistered textures are never merged.
    if (lrform || !own.handle)
        return cost;

    // Merge with overlapping textures of the same format (sprite sheets).
    uint32_t sC = source;
    int wC = width, hC = rows;
    uint64_t bytesC = dataBytes;
    ATArray<MemoryWatch> merged;
    cacheQuery.clear();
    findRanges(cacheQuery, source, 0x10001);
    auto exact = [bpp](uint64_t bytes, int &x) {
        if ((bytes * 8) % uint64_t(bpp) != 0)
            return false;
        x = int(bytes * 8 / uint64_t(bpp));
        return true;
    };
    // exact turns a byte offset within a row into a whole pixel column. fits checks that a pixel
    // span stays inside one row stride.
    auto fits = [bpp, rowBytes](int x, int w) { return (uint64_t(x + w) * uint64_t(bpp) + 7) / 8 <= uint64_t(rowBytes); };
    for (int i = 0; i < cacheQuery.length();) {
        const MemoryWatch q = cacheQuery.at(i);
        celTexture *T = static_cast<celTexture *>(q.user);
        const bool overlaps = uint64_t(q.address) < uint64_t(sC) + bytesC && uint64_t(sC) < uint64_t(q.address) + q.size;
        // Only other live ranges of the same stride and key that share bytes with the growing span
        // are merged.
        if (q.handle == own.handle || !T || T->rowBytes != rowBytes || T->key != key || !overlaps) {
            ++i;
            continue;
        }
        const uint32_t sT = q.address;
        int64_t s = std::min(sT, sC);
        int xT, xC;
        // s is the lower start, and xT and xC are each texture's column from it. For example, with
        // stride 320 at 16 bpp and sT = sC + 40, xT = 20 and xC = 0.
        bool ok = exact((sT - uint64_t(s)) % uint64_t(rowBytes), xT) && exact((sC - uint64_t(s)) % uint64_t(rowBytes), xC);
        if (ok) {
            // A texture that runs past the end of the row from s moves s back so that it starts at
            // column 0. For example, sC = sT + 280 at 16 bpp gives xC = 140, and s moves back 40
            // bytes. All checks are then made again.
            if (!fits(xT, T->width))
                s -= rowBytes - xT * bpp / 8;
            else if (!fits(xC, wC))
                s -= rowBytes - xC * bpp / 8;
            ok = s >= 0 && s < int64_t(RamEnd) && s <= int64_t(std::min(sT, sC)) &&
                 exact((sT - uint64_t(s)) % uint64_t(rowBytes), xT) && exact((sC - uint64_t(s)) % uint64_t(rowBytes), xC) &&
                 fits(xT, T->width) && fits(xC, wC) && xC < xT + T->width && xT < xC + wC;
        }
        if (!ok) {
            ++i;
            continue;
        }
        // Continuing the example with width 100 at xT = 20 and wC = 40 gives a combined width of
        // 120.
        const int w2 = std::max(xT + T->width, xC + wC);
        const int h2 = std::max(int((sT - uint64_t(s)) / uint64_t(rowBytes)) + T->height,
                                int((sC - uint64_t(s)) / uint64_t(rowBytes)) + hC);
        sC = uint32_t(s);
        wC = w2;
        hC = h2;
        bytesC = uint64_t(hC - 1) * uint64_t(rowBytes) + (uint64_t(wC) * uint64_t(bpp) + 7) / 8;
        merged.append(q);
        cacheQuery.remove(i);
        // The span has grown, so the scan restarts: a range skipped earlier may overlap it now.
        i = 0;
    }
    if (merged.isEmpty())
        return cost;

    // Work that may still use the textures goes first.
    if (multiTask && !jobs.isEmpty()) {
        for (int i = 0; i < jobs.length(); ++i)
            drawCel(jobs.at(i));
        jobs.clear();
    }
    if (targetSurface && !renderList.batches.isEmpty()) {
        gFrontend->xRenderBatch(&renderList, 0);
        renderList.batches.clear();
        corners.clear();
    }
    removeRange(own);
    for (int i = 0; i < merged.length(); ++i) {
        MemoryWatch m = merged.at(i);
        removeRange(m);
    }
    celTexture *combined = decodeUnpacked(sC, wC, hC, rowBytes, key);
    MemoryWatch all = registerTexture(this, combined, sC, bytesC);
    if (!all.handle)
        orphans.push_back(std::unique_ptr<celTexture>(combined));
    cel.texture = combined;
    // The cel's origin inside the combined texture comes from its offset from the new start.
    cel.texY = int((source - sC) / uint32_t(rowBytes));
    cel.texX = int(((source - sC) % uint32_t(rowBytes)) * 8 / uint32_t(bpp));
    return cost;
}

// ---- packed cels ----------------------------------------------------------------------------------

uint32_t gfxCELEngine::preparePacked()
{
    const int bpp = depthOf[PRE0 & 7];
    // Packed cels have no stored width; the rows come from VCNT + 1, at most 1024, which fits the
    // 2048 x 1024 work buffer.
    const int rows = int(((PRE0 >> 6) & 0x3FF) + 1);
    const uint32_t source = cel.source;
    const celTextureKey key = makeTextureKey();
    cel.rows = rows;
    cel.texX = cel.texY = 0;

    cacheQuery.clear();
    findRanges(cacheQuery, source, 0x10001);
    for (const MemoryWatch &w : cacheQuery) {
        celTexture *t = static_cast<celTexture *>(w.user);
        // A packed cel is reused only from a range that starts exactly at its source with the same
        // rows and key. The watched size serves as the cost.
        if (!t || w.address != source || t->rowBytes != 0 || t->height != rows || t->key != key)
            continue;
        cel.texture = t;
        cel.width = t->width;
        MemoryWatch touched = w;
        touchRange(touched);
        return w.size;
    }

    if (workBuffer.size() < size_t(2048) * 1024)
        workBuffer.assign(size_t(2048) * 1024, 0);
    const bool pre = canPreProcess();
    int widest = 0;
    uint32_t rowStart = source;
    for (int r = 0; r < rows; ++r) {
        uint32_t *out = workBuffer.data() + size_t(r) * 2048;
        reader.base = source == 0 ? 0 : rowStart;
        reader.offset = 0;
        reader.bitPos = 0;
        // The row header holds the distance to the next row in words, less 2: 8 bits below 8 bpp,
        // else 16. For example, 3 puts the next row 20 bytes on.
        const uint32_t offset = reader.read(bpp < 8 ? 8 : 16);
        const uint32_t nextRow = rowStart + 8 + 4 * offset;
        const uint32_t span = nextRow - rowStart;
        int placed = 0;
        for (;;) {
            const uint32_t type = reader.read(2);
            // Once the reader's offset reaches the row's span, the row ends even without an end
            // packet.
            if (reader.offset >= span) {
                reader.read(6);
                break;
            }
            // Each packet is a 2-bit type and a 6-bit count of 1-64. Type 0 ends the row, 1 reads
            // literal pixels, 2 writes transparent ones, and 3 repeats one pixel.
            const int n = int(reader.read(6)) + 1;
            if (type == 0)
                break;
            if (type == 1) {
                reader.setWidth(bpp);
                for (int i = 0; i < n && placed < 2048; ++i)
                    out[placed++] = decodePixel(reader.read());
            } else if (type == 2) {
                for (int i = 0; i < n && placed < 2048; ++i)
                    out[placed++] = 0x80000000u;
            } else {
                const uint32_t p = decodePixel(reader.read(bpp));
                for (int i = 0; i < n && placed < 2048; ++i)
                    out[placed++] = p;
            }
        }
        // Short rows are filled with transparent pixels; pixels past 2048 are dropped.
        for (int x = placed; x < 2048; ++x)
            out[x] = 0x80000000u;
        widest = std::max(widest, placed);
        rowStart = nextRow;
    }

    celTexture *t = new celTexture;
    t->key = key;
    t->rowBytes = 0;
    // The texture is as wide as the longest row, so narrower rows keep transparent tails.
    t->width = widest;
    t->height = rows;
    t->preProcessed = pre;
    t->pixels.resize(size_t(widest) * size_t(rows));
    for (int r = 0; r < rows; ++r)
        for (int x = 0; x < widest; ++x) {
            uint32_t p = workBuffer[size_t(r) * 2048 + size_t(x)];
            if (pre)
                p = (processPixel(p, 0) & 0x7FFFFFFF) | (p & 0x80000000u);
            t->pixels[size_t(r) * size_t(widest) + size_t(x)] = p;
        }
    cachedTexels += uint64_t(widest) * uint64_t(rows);
    // If the rows wrapped so that rowStart is not past the source, the range has 0 bytes.
    const uint64_t bytes = rowStart > source ? uint64_t(rowStart - source) : 0;
    MemoryWatch w = registerTexture(this, t, source, bytes);
    if (!w.handle)
        orphans.push_back(std::unique_ptr<celTexture>(t));
    cel.texture = t;
    cel.width = widest;
    return w.size;
}
