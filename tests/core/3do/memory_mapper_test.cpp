// Watched-range registry: grouping, callbacks, postponed changes, bad slots,
// and a model-based random run against a naive reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "memory_mapper.h"

namespace {

// Builds a range; tag and value default to 0.
addressRange3DO R(int32_t kind, uint32_t start, uint32_t size, uint64_t tag = 0, uint64_t value = 0)
{
    addressRange3DO r;
    r.kind = kind;
    r.start = start;
    r.size = size;
    r.tag = tag;
    r.value = value;
    return r;
}

// Formats a range as "{kind start+size ttag vvalue}". Logs and expectations compare these strings.
// At most about 80 characters fit the 96-byte buffer.
std::string text(const addressRange3DO &r)
{
    char b[96];
    std::snprintf(b, sizeof b, "{%d %u+%u t%llu v%llu}", r.kind, r.start, r.size,
                  (unsigned long long)r.tag, (unsigned long long)r.value);
    return b;
}

// Concatenates every entry of the group that owns the slot, in group order. countAt also counts
// entries that do not cover the slot.
std::string entries(const memoryMapper &m, uint32_t slot)
{
    std::string s;
    for (int i = 0; i < m.countAt(slot); ++i)
        s += text(m.entryAt(slot, i));
    return s;
}

// Records callbacks; a script per touched range may ask for changes.
struct Recorder
{
    std::vector<std::string> log;
    std::vector<addressRange3DO> removeOnTouch;   // ranges to remove when any range is touched
    std::vector<addressRange3DO> insertOnTouch;
    bool removeSelf = false;

    void removed(memoryMapper *, const addressRange3DO *r) { log.push_back("rm " + text(*r)); }
    void touched(memoryMapper *m, const addressRange3DO *r, uint32_t off, uint32_t n)
    {
        log.push_back("t " + text(*r) + " @" + std::to_string(off) + "x" + std::to_string(n));
        if (removeSelf)
            m->removeRange(*r);
        for (const auto &x : removeOnTouch)
            m->removeRange(x);
        for (const auto &x : insertOnTouch)
            m->insertRange(x);
        removeOnTouch.clear();
        insertOnTouch.clear();
    }

    // The handlers point at this Recorder. The mapper reports every remaining range through
    // onRemoved when it is destroyed, so the Recorder must outlive it.
    memoryMapper::RemovedHandler rm()
    {
        memoryMapper::RemovedHandler h;
        h.bind<&Recorder::removed>(this);
        return h;
    }
    memoryMapper::TouchedHandler tc()
    {
        memoryMapper::TouchedHandler h;
        h.bind<&Recorder::touched>(this);
        return h;
    }
};

// Freed group numbers stay in the table and are listed in freeNumbers, so live groups = table
// length - free count.
int liveGroups(const memoryMapper &m) { return m.groups.length() - m.freeNumbers.length(); }

}  // namespace

TEST(MemoryMapper, SelfTestPasses)
{
    EXPECT_TRUE(memoryMapper::selfTest());
}

// A range fits when start + size is at most the slot count, summed without a 32-bit wrap. For
// example, 0xFFFFFFFF + 2 would wrap to 1 but is refused, while 256 + 0 fits exactly.
TEST(MemoryMapper, FitTestAtTheSlotCount)
{
    struct Case { uint32_t start, size; bool busy; bool taken; };
    const Case cases[] = {
        {0, 256, false, true},  {255, 1, false, true},  {0, 257, false, false},
        {256, 1, false, false}, {256, 0, false, true},  {0, 256, true, true},
        {0, 257, true, false},  {255, 2, true, false},
        // wrapped 32-bit sums
        {0xFFFFFFFFu, 2, false, false}, {0xFFFFFFFFu, 2, true, false},
        {2, 0xFFFFFFFFu, false, false}, {0xFFFFFF00u, 0x200, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.size << (c.busy ? " busy" : ""));
        Recorder rec;
        memoryMapper m(256, rec.rm(), rec.tc());
        if (c.busy) {
            // Insert from inside a notification: a fitting range is postponed.
            m.insertRange(R(9, 100, 1));
            rec.insertOnTouch = {R(1, c.start, c.size)};
            m.notify(100);
            EXPECT_EQ(m.pendingInserts.length(), 0);
            bool found = false;
            ATArray<addressRange3DO> all;
            m.rangesOfKinds(all, ATSet<int>());
            for (const auto &r : all)
                found |= r.kind == 1;
            EXPECT_EQ(found, c.taken);
        } else {
            EXPECT_EQ(m.insertRange(R(1, c.start, c.size)), c.taken);
            EXPECT_EQ(liveGroups(m), c.taken ? 1 : 0);
        }
    }
}

// A zero-size range gets its own group but marks no slot. Slots hold the group number + 1, so
// slots[15] == 1 still belongs to range 1.
TEST(MemoryMapper, SizeZeroRangeOwnsNoSlot)
{
    Recorder rec;
    {
        memoryMapper m(256, rec.rm(), rec.tc());
        ASSERT_TRUE(m.insertRange(R(1, 10, 20)));
        ASSERT_TRUE(m.insertRange(R(2, 15, 0, 0, 7)));   // inside another group's span
        ASSERT_TRUE(m.insertRange(R(3, 256, 0, 0, 8)));  // at the slot count
        EXPECT_EQ(liveGroups(m), 3);
        EXPECT_EQ(m.countAt(15), 1);
        EXPECT_EQ(m.slots[15], 1);
        ATArray<addressRange3DO> out;
        m.rangesStartingAt(out, 15, -1);
        EXPECT_EQ(out.length(), 0);
        // Both removals are refused: slot 15 belongs to another group's span, and 256 is at the
        // slot count. rangesOfKinds still lists three ranges. Only removeByKey reaches them.
        m.removeRange(R(2, 15, 0));
        m.removeRange(R(3, 256, 0));
        m.notify(15);
        // The offset is the slot minus the range start (15 - 10 = 5), and the count is one slot.
        EXPECT_EQ(rec.log, (std::vector<std::string>{"t {1 10+20 t0 v0} @5x1"}));
        out.clear();
        m.rangesOfKinds(out, ATSet<int>());
        ASSERT_EQ(out.length(), 3);
        EXPECT_EQ(text(out.at(1)), "{2 15+0 t0 v7}");
        rec.log.clear();
        m.removeByKey(7);
        EXPECT_EQ(rec.log, (std::vector<std::string>{"rm {2 15+0 t0 v7}"}));
        EXPECT_EQ(liveGroups(m), 2);
        rec.log.clear();
    }
    // Leaving the scope destroys the mapper, which reports every remaining range.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"rm {1 10+20 t0 v0}", "rm {3 256+0 t0 v8}"}));
}

// Ranges that only adjoin (one's end equals the other's start) keep separate groups.
TEST(MemoryMapper, BridgeMergesAndItsRemovalSplits)
{
    Recorder rec;
    memoryMapper m(512, rec.rm(), rec.tc());
    const addressRange3DO a = R(1, 0, 128, 1), b = R(1, 128, 128, 2), bridge = R(2, 64, 128, 3, 99);
    ASSERT_TRUE(m.insertRange(a));
    ASSERT_TRUE(m.insertRange(b));
    EXPECT_EQ(liveGroups(m), 2);   // adjoining ranges stay apart
    EXPECT_EQ(m.slots[127], 1);
    EXPECT_EQ(m.slots[128], 2);
    // The bridge meets both groups, so everything merges into number 0 and number 1 is freed. The
    // new range goes right after the first group's entries and before the merged group's entries.
    ASSERT_TRUE(m.insertRange(bridge));
    EXPECT_EQ(liveGroups(m), 1);
    EXPECT_EQ(m.freeNumbers.length(), 1);
    EXPECT_EQ(m.freeNumbers.at(0), 1);
    for (uint32_t s : {0u, 200u, 255u})
        EXPECT_EQ(entries(m, s), text(a) + text(bridge) + text(b));
    EXPECT_EQ(m.slots[256], 0);
    EXPECT_EQ(m.groups.at(0)->start, 0u);
    EXPECT_EQ(m.groups.at(0)->length, 256u);

    // The removal reports the caller's copy (value differs) and splits.
    addressRange3DO callers = bridge;
    callers.value = 5;
    m.removeRange(callers);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"rm {2 64+128 t3 v5}"}));
    EXPECT_EQ(liveGroups(m), 2);
    EXPECT_EQ(m.slots[0], 1);      // the freed number 0 is taken back first
    EXPECT_EQ(m.slots[128], 2);    // then the free number 1
    EXPECT_TRUE(m.freeNumbers.isEmpty());

    // Identity includes the tag; a wrong tag removes nothing.
    rec.log.clear();
    m.removeRange(R(1, 0, 128, 7));
    EXPECT_TRUE(rec.log.empty());
}

// The merge visits the met groups by start, not by number. Here that means numbers 0, 2 and 1,
// with the span running from 100 to 310.
TEST(MemoryMapper, MergeAcrossSeveralGroupsKeepsMetOrder)
{
    memoryMapper m(1024);
    const addressRange3DO g0 = R(1, 100, 10), g1 = R(1, 300, 10), g2 = R(1, 200, 10), wide = R(2, 105, 200);
    m.insertRange(g0);
    m.insertRange(g1);   // number 1, but met after group 2 in the walk
    m.insertRange(g2);
    m.insertRange(wide);
    EXPECT_EQ(entries(m, 150), text(g0) + text(wide) + text(g2) + text(g1));
    EXPECT_EQ(m.groups.at(0)->start, 100u);
    EXPECT_EQ(m.groups.at(0)->length, 210u);
    // Freed in the order met: 2 then 1; the next group takes 1 (last in).
    ASSERT_EQ(m.freeNumbers.length(), 2);
    EXPECT_EQ(m.freeNumbers.at(0), 2);
    EXPECT_EQ(m.freeNumbers.at(1), 1);
    m.insertRange(R(3, 500, 4));
    EXPECT_EQ(m.slots[500], 2);
    // A range starting before the first group's span grows it downwards.
    m.insertRange(R(4, 50, 60));
    EXPECT_EQ(m.groups.at(0)->start, 50u);
    EXPECT_EQ(m.slots[50], 1);
}

// The removal at a slot with no group is dropped at once. The other changes are queued and applied
// after the notification: removals first, each list last-requested first.
TEST(MemoryMapper, PendingChangesRunRemovalsFirstEachLastFirst)
{
    Recorder rec;
    memoryMapper m(256, rec.rm(), rec.tc());
    m.insertRange(R(1, 0, 16));
    m.insertRange(R(2, 32, 16));
    m.insertRange(R(3, 64, 16));
    m.insertRange(R(9, 200, 1));
    rec.removeOnTouch = {R(2, 32, 16), R(3, 64, 16), R(7, 120, 4) /* free slot: dropped */};
    rec.insertOnTouch = {R(4, 100, 4), R(5, 90, 20)};
    m.notify(200);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"t {9 200+1 t0 v0} @0x1", "rm {3 64+16 t0 v0}",
                                                 "rm {2 32+16 t0 v0}"}));
    EXPECT_TRUE(m.pendingInserts.isEmpty());
    EXPECT_TRUE(m.pendingRemovals.isEmpty());
    // Removals freed 2 then 1; inserts ran last first: [90,110) took 1, then
    // [100,104) merged into it.
    EXPECT_EQ(m.slots[95], 2);
    EXPECT_EQ(entries(m, 100), text(R(5, 90, 20)) + text(R(4, 100, 4)));
}

// countAt(10) counts range 3, which misses slot 10. The removal requested while range 1 is touched
// waits, so range 2 is still touched before it is removed.
TEST(MemoryMapper, CoveringRangesAllReportedWhenOneRemovesTheOther)
{
    Recorder rec;
    memoryMapper m(256, rec.rm(), rec.tc());
    m.insertRange(R(1, 0, 32));
    m.insertRange(R(2, 8, 8));
    m.insertRange(R(3, 20, 8));   // same group, does not cover slot 10
    EXPECT_EQ(m.countAt(10), 3);  // counts ranges that miss the slot
    rec.removeOnTouch = {R(2, 8, 8)};
    m.notify(10);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"t {1 0+32 t0 v0} @10x1", "t {2 8+8 t0 v0} @2x1",
                                                 "rm {2 8+8 t0 v0}"}));
    EXPECT_EQ(m.countAt(10), 2);

    rec.log.clear();
    // notifyExcept skips ranges of kind 1, which leaves only range 3 covering slot 22.
    m.notifyExcept(22, 1);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"t {3 20+8 t0 v0} @2x1"}));
}

// Slots at or above the slot count are ignored by every call, and entryAt returns a default range
// there.
TEST(MemoryMapper, SlotsOutsideTheSpaceDoNothing)
{
    Recorder rec;
    memoryMapper m(0xC0000, rec.rm(), rec.tc());
    m.insertRange(R(1, 0xBFFF0, 0x10));
    for (uint32_t s : {0xC0000u, 0xC0001u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(s);
        m.notify(s);
        m.notifyExcept(s, 5);
        EXPECT_EQ(m.countAt(s), 0);
        EXPECT_EQ(text(m.entryAt(s, 0)), text(addressRange3DO()));
        ATArray<addressRange3DO> out;
        m.rangesStartingAt(out, s, -1);
        EXPECT_EQ(out.length(), 0);
        m.removeRange(R(1, s, 0));
        m.removeRange(R(1, s, 2));
        EXPECT_FALSE(m.insertRange(R(1, s, 2)));
    }
    EXPECT_FALSE(m.insertRange(R(1, 0xFFFFFFFFu, 2)));
    // A zero-size insert at 0xC0000 ends exactly at the slot count, so it fits and makes the
    // second live group. A removal, however, refuses any start at the slot count.
    EXPECT_TRUE(m.insertRange(R(1, 0xC0000, 0)));   // fits: ends at the slot count
    m.removeRange(R(1, 0xC0000, 0));                // refused: start at the slot count
    EXPECT_TRUE(rec.log.empty());
    EXPECT_EQ(liveGroups(m), 2);
    EXPECT_EQ(m.countAt(0xBFFFF), 1);
}

// The key is compared with the low 32 bits of the value, so 0x100000005 matches key 5. Key 0
// removes nothing.
TEST(MemoryMapper, RemoveByKey)
{
    Recorder rec;
    memoryMapper m(256, rec.rm(), rec.tc());
    m.insertRange(R(1, 0, 10, 0, 0x100000005ull));   // key 5 in the low bits
    m.insertRange(R(1, 5, 10, 0, 6));
    m.insertRange(R(1, 12, 10, 0, 5));
    m.insertRange(R(1, 50, 10, 0, 0));
    m.removeByKey(0);
    EXPECT_TRUE(rec.log.empty());
    m.removeByKey(5);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"rm {1 0+10 t0 v4294967301}", "rm {1 12+10 t0 v5}"}));
    EXPECT_EQ(entries(m, 7), text(R(1, 5, 10, 0, 6)));
    EXPECT_EQ(liveGroups(m), 2);

    // From a callback: postponed, and no endless loop.
    rec.log.clear();
    m.insertRange(R(2, 7, 2, 0, 6));
    struct KeyOnTouch : Recorder
    {
        void touched(memoryMapper *mm, const addressRange3DO *r, uint32_t, uint32_t)
        {
            log.push_back("t " + text(*r));
            mm->removeByKey(6);
        }
    } k;
    memoryMapper::TouchedHandler h;
    h.bind<&KeyOnTouch::touched>(&k);
    m.onTouched = h;
    m.onRemoved = k.rm();
    // removeByKey called from a callback is postponed. Both ranges with value 6 are touched before
    // either is removed, and each is reported once.
    m.notify(7);
    EXPECT_EQ(k.log, (std::vector<std::string>{"t {1 5+10 t0 v6}", "t {2 7+2 t0 v6}", "rm {2 7+2 t0 v6}",
                                               "rm {1 5+10 t0 v6}"}));
    EXPECT_EQ(liveGroups(m), 1);
    // k is destroyed before m, and m's destructor reports through onRemoved, so the handlers go
    // back to rec first.
    m.onRemoved = rec.rm();   // k leaves before m
    m.onTouched = rec.tc();
}

// Ranges 2 and 3 overlap and share number 1. Teardown reports the live ranges by group number,
// skips the queued insert, and still reports range 1, whose removal was only queued.
TEST(MemoryMapper, TeardownReportsGroupsInNumberOrderNotPending)
{
    Recorder rec;
    {
        memoryMapper m(256, rec.rm(), rec.tc());
        m.insertRange(R(1, 100, 4));
        m.insertRange(R(2, 10, 4));
        m.insertRange(R(3, 11, 4));
        m.insertRange(R(4, 200, 1));
        // Leave entries in the pending lists without running them.
        m.busy = true;
        m.insertRange(R(5, 50, 1));
        m.removeRange(R(1, 100, 4));
        m.busy = false;
        rec.log.clear();
    }
    EXPECT_EQ(rec.log, (std::vector<std::string>{"rm {1 100+4 t0 v0}", "rm {2 10+4 t0 v0}",
                                                 "rm {3 11+4 t0 v0}", "rm {4 200+1 t0 v0}"}));
}

TEST(MemoryMapper, NotificationWithoutChangesAllocatesNothing)
{
    struct Count
    {
        int n = 0;
        void touched(memoryMapper *, const addressRange3DO *, uint32_t, uint32_t) { ++n; }
    } c;
    memoryMapper::TouchedHandler h;
    h.bind<&Count::touched>(&c);
    memoryMapper m(0xC0000, memoryMapper::RemovedHandler(), h);
    m.insertRange(R(1, 100, 50));
    m.insertRange(R(2, 120, 50));
    // Warming up first means any buffers a notification needs already exist before counting
    // starts.
    m.notify(130);   // warm up
    testsupport::AllocationScope scope;
    for (uint32_t s = 90; s < 200; ++s) {
        m.notify(s);
        m.notifyExcept(s, 1);
    }
    EXPECT_EQ(scope.count(), 0);
    EXPECT_GT(c.n, 100);
}

// Length of the overlap of [a,b) and [c,d). Touching ends and empty ranges give 0, and negative
// bounds work the same way.
TEST(MemoryMapper, RangeOverlap)
{
    struct Case { int a, b, c, d, want; };
    const Case cases[] = {{0, 10, 5, 20, 5}, {5, 20, 0, 10, 5}, {0, 10, 10, 20, 0}, {0, 10, 2, 4, 2},
                          {0, 0, 0, 10, 0},  {-5, 5, -10, 0, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(rangeOverlap(c.a, c.b, c.c, c.d), c.want) << c.a << " " << c.b << " " << c.c << " " << c.d;
}

// ---- model-based random run ----------------------------------------------------------

namespace {

// Naive reference: groups found by scanning spans, no slot index.
struct Model
{
    struct Group { uint32_t start, end; std::vector<addressRange3DO> e; };
    uint32_t slotCount;
    std::vector<std::optional<Group>> groups;
    std::vector<int> freeNumbers;
    bool busy = false;
    std::vector<addressRange3DO> pendIns, pendRem;
    std::vector<std::string> log;
    // Callback script, shared in shape with the real run.
    std::function<void(Model &, const addressRange3DO &)> onTouch;

    // Scans every group span; there is no slot index here.
    int groupAt(uint32_t s) const
    {
        for (size_t g = 0; g < groups.size(); ++g)
            if (groups[g] && groups[g]->start <= s && s < groups[g]->end)
                return int(g);
        return -1;
    }

    // The fit test is done in 64 bits. While busy, a fitting range is queued and reported as
    // inserted. A zero-size range meets no group and so always opens a new one. Met groups are
    // merged into the lowest-starting one in start order, and their numbers are freed in that
    // order.
    bool insert(const addressRange3DO &r)
    {
        const uint64_t end = uint64_t(r.start) + r.size;
        if (end > slotCount)
            return false;
        if (busy) {
            pendIns.push_back(r);
            return true;
        }
        std::vector<int> met;
        for (size_t g = 0; g < groups.size() && r.size; ++g)
            if (groups[g] && groups[g]->start < groups[g]->end && groups[g]->start < end &&
                r.start < groups[g]->end)
                met.push_back(int(g));
        std::sort(met.begin(), met.end(), [&](int x, int y) { return groups[x]->start < groups[y]->start; });
        if (met.empty()) {
            Group n{r.start, uint32_t(end), {r}};
            // A new group reuses the number freed last.
            if (!freeNumbers.empty()) {
                int num = freeNumbers.back();
                freeNumbers.pop_back();
                groups[num] = n;
            } else {
                groups.push_back(n);
            }
            return true;
        }
        Group &g0 = *groups[met[0]];
        g0.e.push_back(r);
        uint32_t ns = std::min(r.start, g0.start);
        uint32_t ne = std::max(uint32_t(end), groups[met.back()]->end);
        for (size_t i = 1; i < met.size(); ++i) {
            for (const auto &x : groups[met[i]]->e)
                g0.e.push_back(x);
            groups[met[i]].reset();
            freeNumbers.push_back(met[i]);
        }
        g0.start = ns;
        g0.end = ne;
        return true;
    }

    // Removing one entry dissolves its group, frees the number and re-inserts the remaining
    // entries in order, which is what splits a group.
    void removeAt(int g, size_t i, const addressRange3DO &reported)
    {
        log.push_back("rm " + text(reported));
        Group old = *groups[g];
        old.e.erase(old.e.begin() + long(i));
        groups[g].reset();
        freeNumbers.push_back(g);
        for (const auto &x : old.e)
            insert(x);
    }

    // A start outside the space, or a start that owns no slot, ends the call before any queueing,
    // so such a removal is dropped even while busy.
    void remove(const addressRange3DO &r)
    {
        if (r.start >= slotCount || uint64_t(r.start) + r.size > slotCount)
            return;
        int g = groupAt(r.start);
        if (g < 0)
            return;
        if (busy) {
            pendRem.push_back(r);
            return;
        }
        for (size_t i = 0; i < groups[g]->e.size(); ++i)
            if (groups[g]->e[i] == r) {
                removeAt(g, i, r);
                return;
            }
    }

    // The walk runs over a copy of the entries, so changes queued by callbacks cannot alter it.
    // The queues then drain removals first, each taking the last request first.
    void notify(uint32_t s, bool except, int32_t kind)
    {
        int g = groupAt(s);
        if (g < 0)
            return;
        busy = true;
        const std::vector<addressRange3DO> e = groups[g]->e;
        for (const auto &x : e) {
            if (except && x.kind == kind)
                continue;
            if (x.start <= s && s < uint64_t(x.start) + x.size) {
                log.push_back("t " + text(x) + " @" + std::to_string(s - x.start));
                onTouch(*this, x);
            }
        }
        busy = false;
        while (!pendRem.empty()) {
            auto r = pendRem.back();
            pendRem.pop_back();
            remove(r);
        }
        while (!pendIns.empty()) {
            auto r = pendIns.back();
            pendIns.pop_back();
            insert(r);
        }
    }

    // After a removal the scan stays on the same number, because re-inserted entries may take that
    // number back.
    void removeByKey(int32_t key)
    {
        if (key == 0)
            return;
        for (size_t n = 0; n < groups.size();) {
            bool found = false;
            if (groups[n])
                for (size_t i = 0; i < groups[n]->e.size(); ++i)
                    if (uint32_t(groups[n]->e[i].value) == uint32_t(key)) {
                        auto r = groups[n]->e[i];
                        removeAt(int(n), i, r);
                        found = true;
                        break;
                    }
            if (!found)
                ++n;
        }
    }
};

// Decides what a callback does from the touched range and a per-step draw.
struct Script
{
    uint32_t draw = 0;
    // 0 nothing, 1 remove the touched range, 2 insert an overlapping range, 3 both
    int action(const addressRange3DO &r) const { return int((draw ^ (r.start * 2654435761u) ^ r.tag) % 5) % 4; }
    addressRange3DO extra(const addressRange3DO &r) const
    {
        return R(int32_t(1 + draw % 3), r.start + (draw >> 8) % (r.size + 1), 1 + (draw >> 12) % 12,
                 (draw >> 4) & 3, (draw >> 16) % 4);
    }
};

// Real-side twin of model.onTouch, driven by the same Script, so both sides act alike.
struct RealSide
{
    std::vector<std::string> log;
    const Script *script = nullptr;
    void removed(memoryMapper *, const addressRange3DO *r) { log.push_back("rm " + text(*r)); }
    void touched(memoryMapper *m, const addressRange3DO *r, uint32_t off, uint32_t n)
    {
        // Every notification covers exactly one slot.
        EXPECT_EQ(n, 1u);
        log.push_back("t " + text(*r) + " @" + std::to_string(off));
        const int a = script->action(*r);
        if (a & 1)
            m->removeRange(*r);
        if (a & 2)
            m->insertRange(script->extra(*r));
    }
};

// Checks, in order: the callback logs; each slot's owner and entries against the model's spans
// (slot value = number + 1); rangesOfKinds, unfiltered and for kind 2; the group table and which
// numbers are live; and the free-number order. Returns an empty string on a match.
std::string compare(const memoryMapper &m, const Model &model, const RealSide &real)
{
    if (real.log != model.log) {
        std::ostringstream o;
        o << "callback logs differ:\n real:";
        for (auto &s : real.log) o << " [" << s << "]";
        o << "\n model:";
        for (auto &s : model.log) o << " [" << s << "]";
        return o.str();
    }
    std::vector<int> owner(m.slotCount, -1);
    for (size_t g = 0; g < model.groups.size(); ++g)
        if (model.groups[g])
            for (uint32_t s = model.groups[g]->start; s < model.groups[g]->end; ++s)
                owner[s] = int(g);
    auto same = [](const addressRange3DO &a, const addressRange3DO &b) {
        return a.sameRange(b) && a.value == b.value;
    };
    for (uint32_t s = 0; s < m.slotCount; ++s) {
        const int g = owner[s];
        const int n = g < 0 ? 0 : int(model.groups[size_t(g)]->e.size());
        if (m.slots[s] != g + 1 || m.countAt(s) != n)
            return "slot " + std::to_string(s) + ": " + entries(m, s);
        for (int i = 0; i < n; ++i)
            if (!same(m.entryAt(s, i), model.groups[size_t(g)]->e[size_t(i)]))
                return "slot " + std::to_string(s) + ": " + entries(m, s);
    }
    ATArray<addressRange3DO> all;
    m.rangesOfKinds(all, ATSet<int>());
    std::string got, want;
    for (const auto &x : all) got += text(x);
    for (const auto &g : model.groups)
        if (g)
            for (const auto &x : g->e) want += text(x);
    if (got != want)
        return "rangesOfKinds: " + got + " vs " + want;
    ATSet<int> two;
    two.insert(2);
    all.clear();
    m.rangesOfKinds(all, two);
    got.clear();
    want.clear();
    for (const auto &x : all) got += text(x);
    for (const auto &g : model.groups)
        if (g)
            for (const auto &x : g->e)
                if (x.kind == 2) want += text(x);
    if (got != want)
        return "rangesOfKinds(2): " + got + " vs " + want;
    if (m.groups.length() != int(model.groups.size()))
        return "group table sizes";
    for (int g = 0; g < m.groups.length(); ++g)
        if ((m.groups.at(g) != nullptr) != bool(model.groups[size_t(g)]))
            return "group " + std::to_string(g) + " live state";
    std::vector<int> fr(m.freeNumbers.begin(), m.freeNumbers.end());
    if (fr != model.freeNumbers)
        return "free numbers";
    return std::string();
}

}  // namespace

TEST(MemoryMapper, ModelBasedRandomRun)
{
    const uint32_t seeds[] = {1, 2, 3, 0xC0FFEE, 20261214};
    for (uint32_t seed : seeds) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        Script script;
        RealSide real;
        real.script = &script;
        memoryMapper::RemovedHandler rh;
        rh.bind<&RealSide::removed>(&real);
        memoryMapper::TouchedHandler th;
        th.bind<&RealSide::touched>(&real);
        // Starts reach 199 and sizes 24, beyond the 192 slots, so some inserts are refused. The
        // mapper is allocated by hand so its teardown can be checked at the end.
        auto *m = new memoryMapper(192, rh, th);
        Model model;
        model.slotCount = 192;
        model.onTouch = [&script](Model &md, const addressRange3DO &r) {
            const int a = script.action(r);
            if (a & 1)
                md.remove(r);
            if (a & 2)
                md.insert(script.extra(r));
        };
        std::vector<addressRange3DO> known;
        // Two times in three, a range inserted earlier is reused, so removals find real entries.
        // One new range in eight has size 0.
        auto pick = [&]() -> addressRange3DO {
            if (!known.empty() && rng() % 3)
                return known[rng() % known.size()];
            uint32_t start = rng() % 200;
            uint32_t size = rng() % 8 == 0 ? 0 : 1 + rng() % 24;
            return R(int32_t(1 + rng() % 3), start, size, rng() % 3, rng() % 4);
        };
        bool failed = false;
        for (int step = 0; step < 3000 && !failed; ++step) {
            script.draw = rng();
            real.log.clear();
            model.log.clear();
            const uint32_t op = rng() % 10;
            if (op < 4) {
                addressRange3DO r = pick();
                if (rng() % 4 == 0)
                    r.value = rng() % 4;   // identity ignores the value
                const bool a = m->insertRange(r), b = model.insert(r);
                ASSERT_EQ(a, b) << "step " << step;
                if (a)
                    known.push_back(r);
            } else if (op < 6) {
                addressRange3DO r = pick();
                r.value = rng() % 4;
                m->removeRange(r);
                model.remove(r);
            } else if (op < 9) {
                const uint32_t s = rng() % 200;
                const bool ex = rng() % 2;
                const int32_t kind = int32_t(1 + rng() % 3);
                if (ex) {
                    m->notifyExcept(s, kind);
                } else {
                    m->notify(s);
                }
                model.notify(s, ex, kind);
            } else {
                const int32_t key = int32_t(rng() % 4);
                m->removeByKey(key);
                model.removeByKey(key);
            }
            const std::string diff = compare(*m, model, real);
            if (!diff.empty()) {
                ADD_FAILURE() << "seed " << seed << " step " << step << ": " << diff;
                failed = true;
            }
        }
        // Teardown: every live range once, in group order.
        real.log.clear();
        std::vector<std::string> want;
        for (const auto &g : model.groups)
            if (g)
                for (const auto &x : g->e)
                    want.push_back("rm " + text(x));
        delete m;
        EXPECT_EQ(real.log, want);
    }
}
