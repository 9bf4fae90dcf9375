// Watched-range registry: groups of overlapping ranges indexed per slot.
#include "memory_mapper.h"

#include <algorithm>

// The () zero-fills the array so every slot starts free, and a count of 0 still allocates one
// element.
memoryMapper::memoryMapper(uint32_t count, const RemovedHandler &removed, const TouchedHandler &touched)
    : slotCount(count),
      slots(new int32_t[count ? count : 1]()),
      onRemoved(removed),
      onTouched(touched),
      busy(false)
{
}

// Each group is unhooked (pointer nulled, slots zeroed) before its ranges are reported, and
// onRemoved gets copies because the group is deleted right after.
memoryMapper::~memoryMapper()
{
    const int32_t n = groups.length();
    for (int32_t g = 0; g < n; ++g) {
        rangeGroup *grp = groups.at(g);
        if (!grp)
            continue;
        groups[g] = nullptr;
        setSlots(grp->start, grp->start + grp->length, 0);
        const int32_t m = grp->entries.length();
        for (int32_t i = 0; i < m; ++i) {
            const addressRange3DO copy = grp->entries.at(i);
            onRemoved(this, &copy);
        }
        delete grp;
    }
    delete[] slots;
}

// Writes value over the half-open span [from, to).
void memoryMapper::setSlots(uint32_t from, uint32_t to, int32_t value)
{
    // Spans always lie inside the slot space; the clamp only guards the array.
    if (to > slotCount)
        to = slotCount;
    for (uint32_t s = from; s < to; ++s)
        slots[s] = value;
}

bool memoryMapper::insertRange(const addressRange3DO &r)
{
    // The end is computed in 64 bits, so start 0xFFFFFFF0 with size 0x20 is refused rather than
    // wrapping. A size-0 range passes whenever start <= slotCount.
    const uint64_t end = uint64_t(r.start) + r.size;
    if (end > slotCount)
        return false;
    // The range is only queued here, yet true is returned; it joins when the outermost notify
    // drains its lists.
    if (busy) {
        pendingInserts.append(r);
        return true;
    }

    // Groups met by the range, in order; the walk jumps over each span.
    int firstGroup = -1, lastGroup = -1;
    int metCount = 0;
    int metSmall[8];
    ATArray<int> metMore;
    // Free slots step by one, while a registered slot jumps to its group's end, so each group is
    // recorded once and in address order.
    for (uint64_t s = r.start; s < end;) {
        const int32_t v = slots[s];
        if (v == 0) {
            ++s;
            continue;
        }
        const int g = v - 1;
        if (metCount < 8)
            metSmall[metCount] = g;
        else
            metMore.append(g);
        ++metCount;
        if (firstGroup < 0)
            firstGroup = g;
        lastGroup = g;
        const rangeGroup *grp = groups.at(g);
        s = uint64_t(grp->start) + grp->length;
    }

    // This covers a size-0 range as well: it gets a group of length 0 that owns no slot.
    if (metCount == 0) {
        rangeGroup *grp = new rangeGroup;
        grp->start = r.start;
        grp->length = r.size;
        grp->entries.append(r);
        int number;
        if (!freeNumbers.isEmpty()) {
            number = freeNumbers.takeLast();
            groups[number] = grp;
        } else {
            number = groups.length();
            groups.append(grp);
        }
        setSlots(r.start, uint32_t(end), number + 1);
        return true;
    }

    // Because the groups met are disjoint and in address order, the new span runs from the lower
    // start to the later end. For example, groups [0,128) and [256,384) plus the range [64,320)
    // give [0,384).
    rangeGroup *g0 = groups[firstGroup];
    const rangeGroup *gl = groups.at(lastGroup);
    g0->entries.append(r);
    const uint32_t newStart = std::min(r.start, g0->start);
    const uint64_t newEnd = std::max<uint64_t>(end, uint64_t(gl->start) + gl->length);
    for (int i = 1; i < metCount; ++i) {
        const int g = i < 8 ? metSmall[i] : metMore.at(i - 8);
        rangeGroup *grp = groups[g];
        g0->entries.append(grp->entries);
        delete grp;
        groups[g] = nullptr;
        freeNumbers.append(g);
    }
    // Slots inside g0's old span already hold mark, and every swallowed group lies after it, so
    // only the slots before the old start and after the old end are filled. oldEnd must be read
    // before g0 is updated.
    const int32_t mark = firstGroup + 1;
    const uint64_t oldEnd = uint64_t(g0->start) + g0->length;
    setSlots(newStart, g0->start, mark);
    setSlots(uint32_t(oldEnd), uint32_t(newEnd), mark);
    g0->start = newStart;
    g0->length = uint32_t(newEnd - newStart);
    return true;
}

void memoryMapper::removeRange(const addressRange3DO &r)
{
    // A bad request is dropped before the busy check, so it is never queued.
    if (r.start >= slotCount || uint64_t(r.start) + r.size > slotCount || slots[r.start] == 0)
        return;
    if (busy) {
        pendingRemovals.append(r);
        return;
    }
    // Only the first matching entry leaves, so a duplicate registration stays behind.
    const int g = slots[r.start] - 1;
    const rangeGroup *grp = groups.at(g);
    const int32_t m = grp->entries.length();
    for (int32_t i = 0; i < m; ++i) {
        if (grp->entries.at(i).sameRange(r)) {
            removeFromGroup(g, i, r);
            return;
        }
    }
}

void memoryMapper::removeFromGroup(int g, int index, const addressRange3DO &reported)
{
    // The callback runs first, while the group is still registered. The slots are cleared before
    // reinsertion so insertRange sees the span free and can split the rest into several groups.
    onRemoved(this, &reported);
    rangeGroup *grp = groups[g];
    grp->entries.remove(index);
    groups[g] = nullptr;
    freeNumbers.append(g);
    setSlots(grp->start, grp->start + grp->length, 0);
    // The rest regroups; the first new group takes number g back.
    const int32_t m = grp->entries.length();
    for (int32_t i = 0; i < m; ++i)
        insertRange(grp->entries.at(i));
    delete grp;
}

void memoryMapper::notify(uint32_t slot)
{
    notifyImpl(slot, false, 0);
}

void memoryMapper::notifyExcept(uint32_t slot, int32_t excludedKind)
{
    notifyImpl(slot, true, excludedKind);
}

void memoryMapper::notifyImpl(uint32_t slot, bool except, int32_t excludedKind)
{
    if (slot >= slotCount || slots[slot] == 0)
        return;
    // A notification from inside a callback reports but leaves the pending
    // work to the outermost one, which still walks the group.
    const bool outer = !busy;
    busy = true;
    // The pointer stays valid through the callbacks: while busy, every insert and remove,
    // including removeByKey's, is only queued.
    const rangeGroup *grp = groups.at(slots[slot] - 1);
    const int32_t m = grp->entries.length();
    for (int32_t i = 0; i < m; ++i) {
        const addressRange3DO &e = grp->entries.at(i);
        if (except && e.kind == excludedKind)
            continue;
        // A group's span can cover slots outside some of its ranges, so each one is checked. For a
        // range starting at 64, slot 128 is reported at offset 64.
        if (e.start <= slot && uint64_t(slot) < uint64_t(e.start) + e.size) {
            const addressRange3DO copy = e;
            onTouched(this, &copy, slot - copy.start, 1u);
        }
    }
    if (!outer)
        return;
    // busy is cleared first so the queued calls run now instead of queueing again.
    busy = false;
    while (!pendingRemovals.isEmpty()) {
        const addressRange3DO r = pendingRemovals.takeLast();
        removeRange(r);
    }
    while (!pendingInserts.isEmpty()) {
        const addressRange3DO r = pendingInserts.takeLast();
        insertRange(r);
    }
}

int memoryMapper::countAt(uint32_t slot) const
{
    if (slot >= slotCount || slots[slot] == 0)
        return 0;
    return groups.at(slots[slot] - 1)->entries.length();
}

addressRange3DO memoryMapper::entryAt(uint32_t slot, int i) const
{
    if (slot >= slotCount || slots[slot] == 0)
        return addressRange3DO();
    const rangeGroup *grp = groups.at(slots[slot] - 1);
    if (i < 0 || i >= grp->entries.length())
        return addressRange3DO();
    return grp->entries.at(i);
}

// Only the slot's own group is searched, so a size-0 range that starts on a free slot is not
// returned.
void memoryMapper::rangesStartingAt(ATArray<addressRange3DO> &out, uint32_t slot, int32_t kind) const
{
    if (slot >= slotCount || slots[slot] == 0)
        return;
    const rangeGroup *grp = groups.at(slots[slot] - 1);
    const int32_t m = grp->entries.length();
    for (int32_t i = 0; i < m; ++i) {
        const addressRange3DO &e = grp->entries.at(i);
        if (e.start == slot && (kind < 0 || e.kind == kind))
            out.append(e);
    }
}

void memoryMapper::rangesOfKinds(ATArray<addressRange3DO> &out, const ATSet<int> &kinds) const
{
    const bool all = kinds.isEmpty();
    const int32_t n = groups.length();
    for (int32_t g = 0; g < n; ++g) {
        const rangeGroup *grp = groups.at(g);
        if (!grp)
            continue;
        const int32_t m = grp->entries.length();
        for (int32_t i = 0; i < m; ++i) {
            const addressRange3DO &e = grp->entries.at(i);
            if (all || kinds.contains(e.kind))
                out.append(e);
        }
    }
}

// Matching compares low 32 bits, so a negative key matches the same bit pattern in value.
void memoryMapper::removeByKey(int32_t key)
{
    if (key == 0)
        return;
    const uint32_t k = uint32_t(key);
    if (busy) {
        // Inside a notification every match waits in the pending list; the
        // groups do not change, so one pass finds them all.
        const int32_t n = groups.length();
        for (int32_t g = 0; g < n; ++g) {
            const rangeGroup *grp = groups.at(g);
            if (!grp)
                continue;
            for (int32_t i = 0; i < grp->entries.length(); ++i)
                if (uint32_t(grp->entries.at(i).value) == k)
                    removeRange(grp->entries.at(i));
        }
        return;
    }
    // groups.length() is re-read because a split can append new group numbers.
    for (int32_t n = 0; n < groups.length();) {
        const rangeGroup *grp = groups.at(n);
        int found = -1;
        if (grp) {
            const int32_t m = grp->entries.length();
            for (int32_t i = 0; i < m; ++i) {
                if (uint32_t(grp->entries.at(i).value) == k) {
                    found = i;
                    break;
                }
            }
        }
        if (found < 0) {
            ++n;
            continue;
        }
        // Removed through its group, so that size-0 ranges (which own no
        // slot) leave as well; number n is looked at again.
        const addressRange3DO r = grp->entries.at(found);
        removeFromGroup(n, found, r);
    }
}

// For example, [0,10) and [5,20) give 5; touching spans such as [0,5) and [5,10) give 0.
int rangeOverlap(int a, int b, int c, int d)
{
    if (c < b && a < d)
        return std::min(b, d) - std::max(a, c);
    return 0;
}

// ---- self test ----------------------------------------------------------------------

namespace {

struct selfTestCounters
{
    int removed = 0;
    int touched = 0;

    // The range is removed from inside the touch callback, where notify is busy, so the removal is
    // queued.
    void onRemoved(memoryMapper *, const addressRange3DO *) { ++removed; }
    void onTouched(memoryMapper *m, const addressRange3DO *r, uint32_t, uint32_t)
    {
        ++touched;
        m->removeRange(*r);
    }
};

addressRange3DO makeRange(int32_t kind, uint32_t start, uint32_t size, uint64_t tag)
{
    addressRange3DO r;
    r.kind = kind;
    r.start = start;
    r.size = size;
    r.tag = tag;
    return r;
}

// Live groups equal the array length minus the free numbers, since each free number is a null
// entry.
bool liveGroupsAre(const memoryMapper &m, int expected)
{
    return m.groups.length() - m.freeNumbers.length() == expected;
}

template <typename Pred>
bool slotsMatch(const memoryMapper &m, Pred registered)
{
    for (uint32_t s = 0; s < m.slotCount; ++s)
        if ((m.slots[s] != 0) != registered(s))
            return false;
    return true;
}

}  // namespace

bool memoryMapper::selfTest()
{
    selfTestCounters c;
    RemovedHandler removed;
    removed.bind<&selfTestCounters::onRemoved>(&c);
    TouchedHandler touched;
    touched.bind<&selfTestCounters::onTouched>(&c);
    memoryMapper *m = new memoryMapper(0x10000, removed, touched);
    bool ok = [&]() {
        // 2: 256 separate groups.
        for (uint32_t k = 0; k < 256; ++k)
            if (!m->insertRange(makeRange(1, 256 * k, 128, 1)))
                return false;
        // The ranges [256k, 256k+128) never touch, so a slot is registered exactly when its bit 7
        // is clear.
        if (m->groups.length() != 256)
            return false;
        if (!slotsMatch(*m, [](uint32_t s) { return (s & 0x80) == 0; }))
            return false;
        // 3: bridges join pairs of groups.
        auto bridged = [](uint32_t s) { return (s & 0x1FF) < 384; };
        // Each bridge [512k+64, 512k+320) joins [512k, +128) and [512k+256, +384) into one group
        // [512k, 512k+384).
        for (uint32_t k = 0; k < 128; ++k)
            if (!m->insertRange(makeRange(2, 64 + 512 * k, 256, 2)))
                return false;
        if (!liveGroupsAre(*m, 128) || !slotsMatch(*m, bridged))
            return false;
        // 4: ranges inside existing groups.
        for (uint32_t k = 0; k < 128; ++k)
            if (!m->insertRange(makeRange(3, 512 * k, 128, 3)))
                return false;
        if (!liveGroupsAre(*m, 128) || !slotsMatch(*m, bridged))
            return false;
        // 5: start lists and group sizes.
        ATArray<addressRange3DO> list;
        for (uint32_t s = 0; s < 0x10000; ++s) {
            const uint32_t p = s & 0x1FF;
            list.clear(false);
            m->rangesStartingAt(list, s, -1);
            const int want = p == 0 ? 2 : (p == 64 || p == 256) ? 1 : 0;
            // s & 0x1BF is zero only for offsets 0 and 64, so starts may appear only at 0, 64 and
            // 256.
            if (!list.isEmpty() && (s & 0x1BF) != 0 && p != 256)
                return false;
            if (list.length() != want)
                return false;
            // The list is not cleared first, so at offset 0 it holds the 2 earlier ranges plus the
            // kind-1 range again, which makes 3.
            m->rangesStartingAt(list, s, 1);
            if (p == 0 && list.length() != 3)
                return false;
            if (m->slots[s] != 0) {
                const rangeGroup *g = m->groups.at(m->slots[s] - 1);
                if (g->entries.length() != 4 || g->length != 384)
                    return false;
            }
        }
        // 6: the bridge removes itself from a callback; the groups split.
        c.removed = c.touched = 0;
        for (uint32_t k = 0; k < 128; ++k) {
            // Slot 128 lies only in the bridge, whose removal splits the group. Slot 255 is then
            // free, so it reports nothing.
            m->notify(128 + 512 * k);
            m->notify(255 + 512 * k);
        }
        if (c.touched != 128 || c.removed != 128)
            return false;
        if (!liveGroupsAre(*m, 256) || !slotsMatch(*m, [](uint32_t s) { return (s & 0x80) == 0; }))
            return false;
        // 7: start lists after the split.
        for (uint32_t s = 0; s < 0x10000; ++s) {
            const uint32_t p = s & 0x1FF;
            list.clear(false);
            m->rangesStartingAt(list, s, -1);
            const int want = p == 0 ? 2 : p == 256 ? 1 : 0;
            if (list.length() != want)
                return false;
            m->rangesStartingAt(list, s, 1);
            if (p == 0 && list.length() != 3)
                return false;
        }
        // 8: every range removes itself.
        c.removed = c.touched = 0;
        for (uint32_t k = 0; k < 128; ++k) {
            // Offset 0 touches the kind-1 and kind-3 ranges and offset 256 touches one, which
            // gives 3 per k.
            m->notify(512 * k);
            m->notify(512 * k + 256);
        }
        if (c.touched != 384 || c.removed != 384)
            return false;
        if (m->groups.length() != m->freeNumbers.length())
            return false;
        for (int32_t g = 0; g < m->groups.length(); ++g)
            if (m->groups.at(g))
                return false;
        if (!slotsMatch(*m, [](uint32_t) { return false; }))
            return false;
        // 9: teardown reports what is left.
        c.removed = 0;
        // These are left registered so the destructor reports all 256.
        for (uint32_t k = 0; k < 256; ++k)
            if (!m->insertRange(makeRange(1, 256 * k, 128, 1)))
                return false;
        return true;
    }();
    // The destructor's reports are counted here, before c.removed is checked.
    delete m;
    return ok && c.removed == 256;
}
