// 3DO watched guest-memory ranges: the records behind Device slots 9-14, the
// touch and removal callbacks of the two registries and the LRU order of the
// cached ranges.
//
// Every range has one record, known by a never-reused id that the caller's
// handle carries; a handle whose record is gone (given up by its handler,
// dropped with the registries) names nothing and is ignored.
#include <algorithm>

#include "gfx_cel_engine.h"
#include "platform_3do.h"

namespace {

// Only ranges starting at or above VramBase get a page entry. Its start counts 2048-byte pages
// from this base.
enum : uint32_t { RamBytes = 0x300000, VramBase = 0x200000 };

// Bit 1 is ignored, so kinds 0x10001 and 0x10003 are cached. SurfaceKind 0x10002 is not, and
// surfaces never enter the LRU order.
bool isCached(int32_t kind) { return (kind & ~2) == 0x10001; }

}  // namespace

// ---- least-recently-used order ------------------------------------------------------------

int rangeLru::add(watchRecord *record)
{
    // Reuses the most recently freed slot before growing the array. The record joins as the tail,
    // the most recently used end, and its slot number stays fixed until remove.
    int slot;
    if (!freeSlots.isEmpty()) {
        slot = freeSlots.takeLast();
        nodes[slot] = p3doSlot();
    } else {
        slot = nodes.length();
        nodes.append(p3doSlot());
    }
    nodes[slot].record = record;
    linkAsTail(slot);
    return slot;
}

// Nodes form a doubly linked list by index, with -1 at both ends. Unlinking the head or tail moves
// that index to the neighbour.
void rangeLru::unlink(int slot)
{
    p3doSlot &n = nodes[slot];
    if (n.previous >= 0)
        nodes[n.previous].next = n.next;
    else
        head = n.next;
    if (n.next >= 0)
        nodes[n.next].previous = n.previous;
    else
        tail = n.previous;
    n.previous = n.next = -1;
}

void rangeLru::linkAsTail(int slot)
{
    p3doSlot &n = nodes[slot];
    n.previous = tail;
    n.next = -1;
    if (tail >= 0)
        nodes[tail].next = slot;
    tail = slot;
    if (head < 0)
        head = slot;
}

void rangeLru::remove(int slot)
{
    // Slots out of range or already free are ignored, so removing the same slot twice does nothing
    // unless it has been reused in between.
    if (slot < 0 || slot >= nodes.length() || !nodes.at(slot).record)
        return;
    unlink(slot);
    nodes[slot].record = nullptr;
    freeSlots.append(slot);
}

void rangeLru::touch(int slot)
{
    // Moving a node to the tail marks it most recent. The tail itself needs no move.
    if (slot < 0 || slot >= nodes.length() || !nodes.at(slot).record || slot == tail)
        return;
    unlink(slot);
    linkAsTail(slot);
}

void rangeLru::clear()
{
    nodes.clear();
    freeSlots.clear();
    head = tail = -1;
}

// ---- slots 9-14 --------------------------------------------------------------------------

watchRecord *platform3DO::recordOf(const void *handle) const
{
    if (!handle)
        return nullptr;
    // A handle is a record id cast to a pointer, not an address. Ids of deleted records are no
    // longer in the map and give null.
    const auto it = records.find(uint64_t(reinterpret_cast<uintptr_t>(handle)));
    return it == records.end() ? nullptr : it->second;
}

void platform3DO::addRange(MemoryWatch &watch, const MemoryWatchHandler &handler)
{
    // The handle stays null unless the word registry accepts the range.
    watch.handle = nullptr;
    const uint64_t first = watch.address;
    const uint64_t end = first + watch.size;
    // Refused: nothing to watch, past RAM, or the registries are being torn down.
    if (watch.size == 0 || end > RamBytes || !wordRanges || !pageRanges)
        return;

    watchRecord *r = new watchRecord;
    r->id = nextRecordId++;
    r->word.kind = watch.kind;
    r->word.start = uint32_t(first >> 2);
    // The range covers every word the bytes touch. For address 0x1002 and size 4, end is 0x1006,
    // start is word 0x400, and size is 2.
    r->word.size = uint32_t(((end - 1) >> 2) - (first >> 2) + 1);
    r->word.tag = r->id;
    r->word.value = uint64_t(uint32_t(watch.owner));
    r->page = r->word;
    r->hasPage = first >= VramBase;
    if (r->hasPage) {
        r->page.start = uint32_t((first - VramBase) >> 11);
        // Since VramBase is a multiple of 2048, counting pages from absolute addresses gives the
        // same size as counting from the base.
        r->page.size = uint32_t(((end - 1) >> 11) - (first >> 11) + 1);
    }
    if (!wordRanges->insertRange(r->word)) {
        delete r;
        return;
    }
    watch.handle = reinterpret_cast<void *>(uintptr_t(r->id));
    r->watch = watch;
    r->handler = handler;
    records[r->id] = r;
    if (r->hasPage)
        pageRanges->insertRange(r->page);
    if (isCached(watch.kind))
        r->lruSlot = lru.add(r);
}

void platform3DO::removeRange(MemoryWatch &watch)
{
    // Only the word registry is asked. The record, page entry and LRU slot are freed in
    // onRangeRemoved once the registry reports the removal.
    watchRecord *r = recordOf(watch.handle);
    if (r && wordRanges)
        wordRanges->removeRange(r->word);
}

void platform3DO::touchRange(MemoryWatch &watch)
{
    watchRecord *r = recordOf(watch.handle);
    if (r && isCached(r->watch.kind))
        lru.touch(r->lruSlot);
}

// Evicts from the LRU head, the least recently touched range, while there are more than 1024
// ranges and more than the engine's largest run, or while the engine holds too many texels.
void platform3DO::trimRanges()
{
    const int largest = cel ? cel->maxCelsPerRun : 0;
    // Also bounded by the texels the engine holds: large distinct cels would
    // otherwise keep gigabytes.
    auto tooMany = [&]() {
        return (lru.count() > 1024 && lru.count() > largest) ||
               (cel && cel->cachedTexels > gfxCELEngine::MaxCachedTexels && lru.count() > 0);
    };
    while (tooMany() && lru.head >= 0) {
        const int before = lru.count();
        // The watch is copied because the removal can delete its record.
        MemoryWatch oldest = lru.nodes.at(lru.head).record->watch;
        removeRange(oldest);
        // A removal postponed by a busy registry frees nothing yet.
        if (lru.count() >= before)
            break;
    }
}

// Collects the watches whose word range covers the word at address; a kind of -1 accepts any kind.
void platform3DO::findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind)
{
    const uint32_t w = address >> 2;
    if (!wordRanges || w >= wordRanges->slotCount || !wordRanges->slots[w])
        return;
    const int n = wordRanges->countAt(w);
    for (int i = 0; i < n; ++i) {
        const addressRange3DO e = wordRanges->entryAt(w, i);
        if (kind != -1 && e.kind != kind)
            continue;
        if (e.start > w || uint64_t(e.start) + e.size <= w)
            continue;
        if (const watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(e.tag))))
            out.append(r->watch);
    }
}

void platform3DO::queryRanges(ATArray<MemoryWatch> &out, const ATSet<int> &kinds)
{
    if (!wordRanges)
        return;
    ATArray<addressRange3DO> found;
    wordRanges->rangesOfKinds(found, kinds);
    for (const addressRange3DO &e : found)
        if (const watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(e.tag))))
            out.append(r->watch);
}

// ---- registry callbacks ------------------------------------------------------------------

void platform3DO::onRangeRemoved(memoryMapper *, const addressRange3DO *range)
{
    // Ranges whose record is already gone are ignored.
    watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(range->tag)));
    if (!r)
        return;
    // The record leaves the live set first: a handler that removes the same
    // range again finds nothing.
    records.erase(r->id);
    if (r->hasPage && pageRanges)
        pageRanges->removeRange(r->page);
    // The handler gets a copy with written false, because the record is deleted right after.
    const MemoryWatch copy = r->watch;
    r->handler(&copy, false, 0u, 0u);
    if (isCached(r->watch.kind))
        lru.remove(r->lruSlot);
    delete r;
}

namespace {

// Converts a touch in registry units, words or pages, to bytes within the watch. Example: address
// 0x1002, size 4, offset 0 and count 2 in words give o 0 and c 8. The 2 bytes before the start
// reduce c to 6, and the clip leaves 4.
void touched(const watchRecord *r, uint32_t offset, uint32_t count, uint32_t unit, uint32_t mask,
             uint32_t &byteOffset, uint32_t &byteCount)
{
    uint64_t o = uint64_t(offset) * unit;
    uint64_t c = uint64_t(count) * unit;
    const uint32_t s = r->watch.address & mask;
    if (s != 0) {
        if (offset != 0)
            o -= s;
        else
            c -= std::min<uint64_t>(c, s);
    }
    if (o + c > r->watch.size)
        c = o < r->watch.size ? r->watch.size - o : 0;
    byteOffset = uint32_t(o);
    byteCount = uint32_t(c);
}

}  // namespace

void platform3DO::onWordTouched(memoryMapper *, const addressRange3DO *range, uint32_t offset, uint32_t count)
{
    watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(range->tag)));
    if (!r)
        return;
    uint32_t o, c;
    touched(r, offset, count, 4, 3, o, c);
    const MemoryWatch copy = r->watch;
    // A handler that returns true on a write gives up its range.
    if (r->handler(&copy, true, o, c) && wordRanges)
        wordRanges->removeRange(r->word);
}

void platform3DO::onPageTouched(memoryMapper *, const addressRange3DO *range, uint32_t offset, uint32_t count)
{
    watchRecord *r = recordOf(reinterpret_cast<void *>(uintptr_t(range->tag)));
    if (!r)
        return;
    uint32_t o, c;
    touched(r, offset, count, 2048, 0x7FF, o, c);
    const MemoryWatch copy = r->watch;
    if (r->handler(&copy, true, o, c) && wordRanges)
        wordRanges->removeRange(r->word);
}
