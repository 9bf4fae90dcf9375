// Registry of watched ranges over a linear space of slots.
//
// The 3DO machine keeps two of these: one slot per 32-bit word of the 3 MB of
// RAM and one slot per 2 KB page of video memory. Overlapping ranges share a
// group; every slot of a group's span holds the group number + 1, so the bus
// finds out whether a written word is watched with one array read (it tests
// `slots[s]` itself and calls `notify` only for a registered slot).
//
// The owner binds two delegates: `onTouched` is told about a notified slot
// that lies in a range (a copy of the range, offset slot - start, count 1),
// `onRemoved` about every range that leaves through removal or teardown.
// Callbacks made by `notify` may insert and remove on the same registry: those
// calls are postponed until the walk is over, then removals run before inserts,
// each list last first. `onRemoved` runs with the group still in place and must
// not change this registry (the machine's handler changes only the other one).
//
// Bad input does nothing: a range that does not fit the slot space is refused,
// slots at or past the slot count are ignored by every slot operation, sums are
// taken in 64 bits. Only the emulation thread uses a registry.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "atarray.h"
#include "atset.h"

// Qt's "slots" keyword macro would swallow the member of that name when this
// header follows a Qt header; it is set aside here and restored at the end.
#ifdef slots
#pragma push_macro("slots")
#undef slots
#define MEMORY_MAPPER_RESTORE_SLOTS
#endif

// One registered range; a plain value copied in and out. Identity is kind,
// start, size and tag; the value's low 32 bits are the key of removeByKey.
struct addressRange3DO
{
    int32_t kind = 0;
    uint32_t start = 0;
    uint32_t size = 0;
    uint64_t tag = 0;
    uint64_t value = 0;

    bool sameRange(const addressRange3DO &o) const
    {
        return kind == o.kind && start == o.start && size == o.size && tag == o.tag;
    }
    bool operator==(const addressRange3DO &o) const { return sameRange(o); }
    bool operator!=(const addressRange3DO &o) const { return !sameRange(o); }
};

// A connected set of overlapping ranges and the span they cover. Entries are
// ordered: the group's own earlier ranges, a newly merged range, then the
// ranges of the groups it swallowed in the order they were met.
struct rangeGroup
{
    uint32_t start = 0;
    uint32_t length = 0;
    ATArray<addressRange3DO> entries;
};

class memoryMapper
{
public:
    using RemovedHandler = ADelegate<void, memoryMapper *, const addressRange3DO *>;
    using TouchedHandler = ADelegate<void, memoryMapper *, const addressRange3DO *, uint32_t, uint32_t>;

    explicit memoryMapper(uint32_t slotCount, const RemovedHandler &removed = RemovedHandler(),
                          const TouchedHandler &touched = TouchedHandler());
    // Teardown: every group in number order reports its ranges to onRemoved;
    // ranges still in the pending lists leave silently.
    ~memoryMapper();

    memoryMapper(const memoryMapper &) = delete;
    memoryMapper &operator=(const memoryMapper &) = delete;

    // False when start + size passes the slot count; postponed while busy.
    bool insertRange(const addressRange3DO &r);
    // Removes the first registered range with r's identity found through
    // slots[r.start]; nothing for a free or out-of-range start slot.
    void removeRange(const addressRange3DO &r);
    void notify(uint32_t slot);
    void notifyExcept(uint32_t slot, int32_t excludedKind);

    // Ranges of the group owning the slot (they need not cover it); 0 when free.
    int countAt(uint32_t slot) const;
    // Copy of the i-th range of the slot's group; i < countAt(slot) is the
    // caller's duty (an empty range otherwise).
    addressRange3DO entryAt(uint32_t slot, int i) const;
    // Appends ranges of the slot's group that start at the slot; kind < 0 is any.
    void rangesStartingAt(ATArray<addressRange3DO> &out, uint32_t slot, int32_t kind) const;
    // Appends every range whose kind is in the set (empty set: all), groups in
    // number order.
    void rangesOfKinds(ATArray<addressRange3DO> &out, const ATSet<int> &kinds) const;
    // Removes every range whose value has key as its low 32 bits; 0 does nothing.
    void removeByKey(int32_t key);

    // Builds, exercises and tears down a registry of its own.
    static bool selfTest();

    uint32_t slotCount;
    int32_t *slots;                   // 0 free, n > 0 group n - 1
    RemovedHandler onRemoved;
    TouchedHandler onTouched;
    ATArray<rangeGroup *> groups;     // index = group number; null = free number
    ATArray<int> freeNumbers;         // reused last in, first out
    bool busy;
    ATArray<addressRange3DO> pendingInserts;
    ATArray<addressRange3DO> pendingRemovals;

private:
    void notifyImpl(uint32_t slot, bool except, int32_t excludedKind);
    // Steps after the range was found: callback, take out, split the rest.
    void removeFromGroup(int g, int index, const addressRange3DO &reported);
    void setSlots(uint32_t from, uint32_t to, int32_t value);
};

// Length of the overlap of [a, b) and [c, d); 0 when they do not overlap.
int rangeOverlap(int a, int b, int c, int d);

#ifdef MEMORY_MAPPER_RESTORE_SLOTS
#undef MEMORY_MAPPER_RESTORE_SLOTS
#pragma pop_macro("slots")
#endif
