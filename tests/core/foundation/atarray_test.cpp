/*
 * Tests ATArray<T>, a copy-on-write array whose handle points at a reference-counted block holding
 * length, capacity and count. The tests cover the growth rule that sizes blocks from a length, and
 * detaching before any write. They also cover sharing on copy, clearing, resizing and removal.
 * Appending is tested too, including appending an array's own elements, as is the stable
 * sorted-index permutation. The helpers build arrays by repeated append and read the block fields
 * directly, treating a null block as capacity and count 0. Tracked shows how slots are constructed
 * and destroyed, and testsupport::AllocationScope counts heap allocations.
 */
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <numeric>
#include <random>
#include <vector>

#include "alloc_count.h"
#include "astring.h"
#include "atarray.h"
#include "atset.h"

namespace {

using IntArray = ATArray<int>;

// A null handle reads as capacity 0 and reference count 0, so tests can compare without first
// checking for a block.
int cap(const IntArray &a) { return a.block() ? a.block()->capacity : 0; }
int refs(const IntArray &a) { return a.block() ? a.block()->refCount : 0; }

IntArray make(std::initializer_list<int> v)
{
    IntArray a;
    for (int x : v)
        a.append(x);
    return a;
}

// Builds 0..n-1 by single appends, so the capacity follows the append steps: 32 for up to 32
// elements.
IntArray iota(int n)
{
    IntArray a;
    for (int i = 0; i < n; ++i)
        a.append(i);
    return a;
}

// Takes a const reference, so iterating reads the block in place and never detaches a shared
// array.
std::vector<int> items(const IntArray &a) { return std::vector<int>(a.begin(), a.end()); }

// Counts live objects and records the order in which slots are destroyed.
struct Tracked
{
    // Raised by both constructors and lowered by the destructor; assignment leaves it alone, so it
    // counts constructed objects, not assigned ones.
    static int live;
    // Ids in destruction order; a test clears it just before the scope it measures.
    static std::vector<int> destroyed;
    int id = -1;
    Tracked() { ++live; }
    Tracked(const Tracked &o) : id(o.id) { ++live; }
    Tracked &operator=(const Tracked &o)
    {
        id = o.id;
        return *this;
    }
    ~Tracked()
    {
        --live;
        destroyed.push_back(id);
    }
};
int Tracked::live = 0;
std::vector<int> Tracked::destroyed;

} // namespace

TEST(ATArrayGrowth, CapacityRule)
{
    struct Row
    {
        int64_t length;
        int32_t capacity;
    };
    // Every row fits length + length/2 + 1 with a floor of 32: 22 + 11 + 1 = 34, 100 + 50 + 1 =
    // 151, and 1431655764 + 715827882 + 1 = 2147483647, the largest int32. The next length,
    // 1431655765, would need 2147483648.
    const Row rows[] = {{0, 32},   {1, 32},    {21, 32},   {22, 34},
                        {33, 50},  {100, 151}, {1000, 1501}, {1431655764, 2147483647}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(IntArray::growCapacity(r.length), r.capacity);
    }
    // Past the largest length the sum no longer fits: refused, never wrapped.
    for (int64_t n : {int64_t(1431655765), int64_t(2000000000), int64_t(INT32_MAX)})
        EXPECT_THROW(IntArray::growCapacity(n), std::bad_alloc) << n;
}

TEST(ATArrayGrowth, OversizedRequestsFailWithoutTouchingTheArray)
{
    IntArray a = make({1, 2, 3});
    const void *blk = a.block();
    // Each oversized request throws before anything changes, so the block pointer and the items
    // are checked as they were.
    EXPECT_THROW(a.reserve(1431655765), std::bad_alloc);
    EXPECT_THROW(IntArray::allocData(INT32_MAX), std::bad_alloc);
    EXPECT_THROW(a.resize(INT32_MAX), std::bad_alloc);
    EXPECT_EQ(a.block(), blk);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
}

TEST(ATArrayGrowth, SingleAppendsMoveAtTheRuleSteps)
{
    IntArray a;
    std::vector<int> capacities;
    std::vector<int> movedAt;
    const void *blk = nullptr;
    // Records the append at which the block changes; the new capacity comes from the new length,
    // so the 33rd append gets 33 + 16 + 1 = 50 and the 51st gets 51 + 25 + 1 = 77.
    for (int i = 1; i <= 2100; ++i) {
        a.append(i);
        if (a.block() != blk) {
            movedAt.push_back(i);
            capacities.push_back(cap(a));
            blk = a.block();
        }
    }
    EXPECT_EQ(capacities,
              (std::vector<int>{32, 50, 77, 118, 179, 271, 409, 616, 926, 1391, 2089, 3136}));
    EXPECT_EQ(std::vector<int>(movedAt.begin(), movedAt.begin() + 5),
              (std::vector<int>{1, 33, 51, 78, 119}));
    for (int i = 0; i < 2100; ++i)
        ASSERT_EQ(a[i], i + 1);
}

TEST(ATArrayGrowth, AllocDataAndLengthConstructor)
{
    // allocData sets the length to the request and the capacity by the rule (40 + 20 + 1 = 61)
    // with one reference; the block is handed back to freeData below.
    IntArray::Block *b = IntArray::allocData(40);
    EXPECT_EQ(b->length, 40);
    EXPECT_EQ(b->capacity, 61);
    EXPECT_EQ(b->refCount, 1);
    IntArray a(40);
    EXPECT_EQ(a.length(), 40);
    EXPECT_EQ(cap(a), 61);
    a.fill(0);
    IntArray::freeData(b);
}

// Detach of every state: null, private, shared at several lengths.
TEST(ATArrayDetach, Matrix)
{
    IntArray none;
    // Detaching a null handle makes no block, and a sole owner keeps its own block.
    none.detach();
    EXPECT_EQ(none.block(), nullptr);

    IntArray priv = iota(5);
    const void *pb = priv.block();
    priv.detach();
    EXPECT_EQ(priv.block(), pb);

    struct Row
    {
        int length;
        int capacity;
    };
    for (Row r : {Row{0, 32}, Row{21, 32}, Row{22, 34}, Row{100, 151}}) {
        SCOPED_TRACE(r.length);
        IntArray a;
        a.reserve(r.length);
        a.resize(r.length);
        for (int i = 0; i < r.length; ++i)
            a[i] = i * 3;
        IntArray b = a;
        EXPECT_EQ(refs(a), 2);
        // The copy's capacity comes from the rule applied to the length alone, e.g. 22 elements
        // give 34, and the original drops back to one reference.
        b.detach();
        EXPECT_NE(b.block(), a.block());
        EXPECT_EQ(cap(b), r.capacity);
        EXPECT_EQ(b.length(), r.length);
        EXPECT_EQ(refs(a), 1);
        EXPECT_EQ(refs(b), 1);
        EXPECT_EQ(items(a), items(b));
    }

    // The capacity follows the length alone.
    IntArray big;
    big.reserve(1000);
    for (int i = 0; i < 10; ++i)
        big.append(i);
    ASSERT_EQ(cap(big), 1501);
    IntArray other = big;
    other.detach();
    // big has capacity 1501 from reserve but only 10 elements, so its detached copy gets
    // growCapacity(10) = 32.
    EXPECT_EQ(cap(other), 32);
}

TEST(ATArrayDetach, StringElementsShareTheirBlocks)
{
    ATArray<AString> a;
    a.append(AString("one"));
    a.append(AString("two"));
    a.append(AString());
    ATArray<AString> b = a;
    b.detach();
    // Reads go through const references so they cannot themselves trigger a detach.
    const ATArray<AString> &ca = a;
    const ATArray<AString> &cb = b;
    for (int i = 0; i < 2; ++i) {
        // Detach copy-constructs the elements, so both arrays' strings point at the same string
        // blocks with two references each, and the empty one stays on the shared empty block.
        EXPECT_EQ(ca[i].blockId(), cb[i].blockId());
        EXPECT_EQ(ca[i].refCount(), 2);
    }
    EXPECT_TRUE(cb[2].isSharedEmpty());
    // Replacing b's element drops one reference, leaving a's string as sole owner.
    b[0] = AString("changed");
    EXPECT_EQ(ca[0], AString("one"));
    EXPECT_EQ(ca[0].refCount(), 1);
}

TEST(ATArrayAccess, WriteAccessDetachesEvenForReads)
{
    IntArray a = make({7, 8, 9});
    IntArray b = a;
    const int *shared = a.constData();
    // data() on a shared block detaches first, even when the pointer is only read.
    int *p = b.data();
    EXPECT_NE(p, shared);
    EXPECT_EQ(p[1], 8);
    EXPECT_EQ(refs(a), 1);

    IntArray c = a;
    (void)c[0];
    EXPECT_NE(c.block(), a.block());

    // A shared block of length 0 is still replaced; data() gives null.
    IntArray e;
    // reserve(0) on a null handle makes a block of length 0 and capacity 32.
    e.reserve(0);
    IntArray f = e;
    // data() still gives f its own 32-slot block, yet returns null because the length is 0.
    EXPECT_EQ(f.data(), nullptr);
    EXPECT_NE(f.block(), e.block());
    EXPECT_EQ(cap(f), 32);

    // Const access reads in place.
    IntArray g = a;
    const IntArray &cg = g;
    // The const overload reads in place: same block, no detach.
    EXPECT_EQ(cg[2], 9);
    EXPECT_EQ(g.block(), a.block());

    IntArray empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.length(), 0);
}

TEST(ATArrayShare, AssignmentAndRelease)
{
    IntArray a = make({1, 2});
    IntArray b = a;
    // The form *&a passes a itself as the source of the assignment.
    a = *&a;  // self-assignment
    a = b;
    EXPECT_EQ(refs(a), 2);

    IntArray none;
    // Assigning a null handle releases b's reference, so a's count falls from 2 to 1.
    b = none;
    EXPECT_EQ(b.block(), nullptr);
    EXPECT_EQ(refs(a), 1);

    IntArray c = a;
    // release() drops only this handle's reference and leaves it null.
    c.release();
    EXPECT_EQ(c.block(), nullptr);
    EXPECT_EQ(refs(a), 1);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2}));

    // Assigning from an element of one's own block must not free it early.
    ATArray<IntArray> nest;
    nest.append(make({4, 5}));
    // inner takes its own reference to the nested block, so replacing nest, which destroys the
    // outer block's elements, leaves {4, 5} alive.
    IntArray inner = nest[0];
    nest = ATArray<IntArray>();
    EXPECT_EQ(items(inner), (std::vector<int>{4, 5}));
}

TEST(ATArrayShare, FreeingDestroysEverySlotFromTheTop)
{
    Tracked::destroyed.clear();
    {
        Tracked t;
        ATArray<Tracked> a;
        for (int i = 0; i < 3; ++i) {
            t.id = i;
            a.append(t);
        }
        // 33 live objects are t plus 32 slots: the block constructs every slot up to its capacity,
        // and append fills them by assignment, which does not raise live.
        EXPECT_EQ(Tracked::live, 33);
        Tracked::destroyed.clear();
    }
    EXPECT_EQ(Tracked::live, 0);
    // 32 slots, highest first: 29 defaults then ids 2, 1, 0, then t itself.
    ASSERT_EQ(Tracked::destroyed.size(), 33u);
    // Slots go from the highest index down: 29 defaults with id -1, then ids 2, 1, 0; t is
    // destroyed last, at index 32, since it was declared before a.
    EXPECT_EQ(Tracked::destroyed[29], 2);
    EXPECT_EQ(Tracked::destroyed[30], 1);
    EXPECT_EQ(Tracked::destroyed[31], 0);
}

TEST(ATArrayClear, Cases)
{
    // Private, keep storage: length 0, same block, strings stay referenced.
    ATArray<AString> s;
    AString held("held");
    for (int i = 0; i < 5; ++i)
        s.append(held);
    const void *blk = s.block();
    // clear(false) on a private block keeps the storage and leaves the old elements constructed,
    // so held still has 1 + 5 references.
    s.clear(false);
    EXPECT_EQ(s.length(), 0);
    EXPECT_EQ(s.block(), blk);
    EXPECT_EQ(held.refCount(), 6);
    s.append(AString("x"));
    // The append assigns over slot 0, dropping one of those references.
    EXPECT_EQ(held.refCount(), 5);
    s.clear(true);
    // clear(true) frees the block and destroys every slot, so held is back to one reference.
    EXPECT_EQ(s.block(), nullptr);
    EXPECT_EQ(held.refCount(), 1);

    // Shared with either flag: handle null, other holders intact.
    for (bool freeStorage : {false, true}) {
        IntArray a = make({1, 2, 3});
        IntArray b = a;
        b.clear(freeStorage);
        EXPECT_EQ(b.block(), nullptr);
        EXPECT_EQ(refs(a), 1);
        EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    }

    // A block of length 0 is left alone, even when shared.
    IntArray z;
    z.reserve(0);
    IntArray z2 = z;
    // With length 0 there is nothing to clear, so even freeStorage = true keeps the shared block.
    z2.clear(true);
    EXPECT_EQ(z2.block(), z.block());

    IntArray none;
    none.clear();
    EXPECT_EQ(none.block(), nullptr);
}

TEST(ATArrayAppend, SharedAndFullBlocks)
{
    IntArray a = make({1, 2, 3});
    IntArray b = a;
    // Appending to a shared block detaches into a block sized for the new length: growCapacity(4)
    // = 32.
    b.append(4);
    EXPECT_EQ(cap(b), 32);
    EXPECT_EQ(refs(b), 1);
    EXPECT_EQ(items(b), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(refs(a), 1);

    // Own element 0 appended while the block is replaced.
    ATArray<AString> s;
    for (int i = 0; i < 32; ++i)
        s.append(AString(QString::number(i)));
    const void *old = s.block();
    const ATArray<AString> &cs = s;
    // cs[0] refers into the full 32-slot block that this append replaces; slot 32 must still read
    // "0".
    s.append(cs[0]);
    EXPECT_NE(s.block(), old);
    EXPECT_EQ(cs[32], AString("0"));

    // Same with an array shared by another holder.
    IntArray c = iota(10);
    IntArray d = c;
    const IntArray &cc = c;
    // cc[9] refers into the block still shared with d while the append detaches c.
    c.append(cc[9]);
    EXPECT_EQ(c.length(), 11);
    EXPECT_EQ(cc[10], 9);
    EXPECT_EQ(d.length(), 10);
}

TEST(ATArrayAppend, WholeArrays)
{
    IntArray none;
    IntArray emptyBlock;
    emptyBlock.reserve(0);
    IntArray target;
    // Appending a null array or a length-0 block is a no-op, so target never gets a block.
    target.append(none).append(emptyBlock);
    EXPECT_EQ(target.block(), nullptr);

    IntArray shared = make({1});
    IntArray holder = shared;
    // Nothing to append means no detach: shared keeps holder's block.
    shared.append(none).append(emptyBlock);
    EXPECT_EQ(shared.block(), holder.block());

    IntArray forty = iota(40);
    IntArray t;
    // Appending into a null handle copies into a fresh block (40 + 20 + 1 = 61) rather than
    // sharing the source's block.
    t.append(forty);
    EXPECT_NE(t.block(), forty.block());
    EXPECT_EQ(cap(t), 61);
    EXPECT_EQ(t.length(), 40);
    EXPECT_EQ(refs(t), 1);

    // Onto itself in place, and onto itself with a new block.
    IntArray five = iota(5);
    const void *blk = five.block();
    // Ten elements fit the 32-slot block, so five grows in place, copying its first five into
    // slots 5..9.
    five.append(five);
    EXPECT_EQ(five.block(), blk);
    EXPECT_EQ(items(five), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    IntArray thirty = iota(30);
    // Sixty elements exceed 32, so a new block is made while the source is the block being
    // replaced.
    thirty.append(thirty);
    ASSERT_EQ(thirty.length(), 60);
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(thirty[i], i % 30);

    // Onto a block that another handle shares.
    IntArray s1 = iota(3);
    IntArray s2 = s1;
    // s1 detaches before appending; s2 keeps its three elements.
    s1.append(s2);
    EXPECT_EQ(items(s1), (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(items(s2), (std::vector<int>{0, 1, 2}));
}

TEST(ATArrayReserveResize, Cases)
{
    IntArray a;
    a.reserve(100);
    // reserve on a null handle makes a length-0 block sized by the rule for the request: 100 + 50
    // + 1 = 151.
    EXPECT_EQ(cap(a), 151);
    EXPECT_EQ(a.length(), 0);

    IntArray z;
    z.reserve(0);
    EXPECT_EQ(cap(z), 32);

    IntArray s = iota(5);
    IntArray sh = s;
    // Reserving no more than the length leaves even a shared block untouched.
    s.reserve(5);
    EXPECT_EQ(s.block(), sh.block());

    IntArray p = iota(5);
    const void *blk = p.block();
    // Reserving past the length makes a new block although the old 32-slot one had room; its size
    // is growCapacity(6) = 32.
    p.reserve(6);
    EXPECT_NE(p.block(), blk);
    EXPECT_EQ(cap(p), 32);
    EXPECT_EQ(items(p), (std::vector<int>{0, 1, 2, 3, 4}));

    IntArray r;
    r.resize(10);
    EXPECT_EQ(cap(r), 32);
    EXPECT_EQ(r.length(), 10);
    blk = r.block();
    // Shrinking a private block keeps it; growing to 40 then replaces it with capacity 61.
    r.resize(5);
    EXPECT_EQ(r.block(), blk);
    EXPECT_EQ(r.length(), 5);
    r.resize(40);
    EXPECT_EQ(cap(r), 61);
    EXPECT_EQ(r.length(), 40);

    IntArray q = iota(5);
    IntArray qh = q;
    // Shrinking a shared array detaches into a block sized for the new length 2, which is 32.
    q.resize(2);
    EXPECT_EQ(cap(q), 32);
    EXPECT_EQ(items(q), (std::vector<int>{0, 1}));
    EXPECT_EQ(qh.length(), 5);

    // Negative sizes are taken as 0.
    IntArray n = iota(3);
    n.resize(-4);
    EXPECT_EQ(n.length(), 0);
    IntArray m;
    m.reserve(-1);
    EXPECT_EQ(m.length(), 0);
}

TEST(ATArrayRemove, Cases)
{
    struct Row
    {
        int at, count;
        std::vector<int> expect;
        bool detaches;
    };
    // Each row gives start, count, expected items and whether a gets a new block. A count past the
    // end, even INT32_MAX, stops at the end. A start outside 0..4, or a count of 0 or less,
    // changes nothing and does not detach.
    const Row rows[] = {
        {1, 2, {0, 3, 4}, true},     {2, 10, {0, 1}, true},      {0, 5, {}, true},
        {4, 1, {0, 1, 2, 3}, true},  {5, 1, {0, 1, 2, 3, 4}, false}, {1, 0, {0, 1, 2, 3, 4}, false},
        {-1, 1, {0, 1, 2, 3, 4}, false}, {1, -2, {0, 1, 2, 3, 4}, false},
        {3, INT32_MAX, {0, 1, 2}, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.at << "," << r.count);
        IntArray a = iota(5);
        IntArray other = a;
        a.remove(r.at, r.count);
        EXPECT_EQ(items(a), r.expect);
        // Every change detaches first, so other always keeps 0..4.
        EXPECT_EQ(a.block() != other.block(), r.detaches);
        EXPECT_EQ(items(other), (std::vector<int>{0, 1, 2, 3, 4}));
    }
    IntArray none;
    none.remove(0, 1);
    EXPECT_EQ(none.block(), nullptr);
}

TEST(ATArrayTakeLastFill, Cases)
{
    IntArray a = make({1, 2, 3});
    const void *blk = a.block();
    EXPECT_EQ(a.takeLast(), 3);
    EXPECT_EQ(a.block(), blk);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2}));

    IntArray none;
    // On a null handle takeLast returns a default-constructed value and makes no block; the set
    // case checks this for a non-trivial type.
    EXPECT_EQ(none.takeLast(), 0);
    EXPECT_EQ(none.block(), nullptr);

    ATArray<ATSet<unsigned long long>> sets;
    EXPECT_EQ(sets.takeLast().count(), 0);

    IntArray s = make({4, 5});
    IntArray sh = s;
    // takeLast on a shared block detaches, so sh keeps both elements.
    EXPECT_EQ(s.takeLast(), 5);
    EXPECT_EQ(items(sh), (std::vector<int>{4, 5}));

    IntArray f = make({1, 2, 3});
    IntArray fh = f;
    f.fill(9);
    EXPECT_EQ(items(f), (std::vector<int>{9, 9, 9}));
    EXPECT_EQ(items(fh), (std::vector<int>{1, 2, 3}));

    // Fill with one of the array's own elements.
    ATArray<AString> str;
    str.append(AString("a"));
    str.append(AString("b"));
    const ATArray<AString> &cstr = str;
    // cstr[1] refers into the block being filled; every slot, slot 0 included, still ends up "b".
    str.fill(cstr[1]);
    EXPECT_EQ(cstr[0], AString("b"));

    IntArray empty;
    empty.fill(1);
    EXPECT_EQ(empty.block(), nullptr);
}

// A copy taken before any editing operation is unchanged after it.
TEST(ATArrayCopyOnWrite, SnapshotsAreIsolated)
{
    // Each operation runs on a fresh 0..7 whose snapshot shares its block.
    const std::vector<std::pair<const char *, std::function<void(IntArray &)>>> ops = {
        {"append", [](IntArray &a) { a.append(99); }},
        {"append array", [](IntArray &a) { a.append(a); }},
        {"reserve", [](IntArray &a) { a.reserve(200); }},
        {"resize down", [](IntArray &a) { a.resize(1); }},
        {"resize up", [](IntArray &a) { a.resize(50); }},
        {"remove", [](IntArray &a) { a.remove(0, 2); }},
        {"takeLast", [](IntArray &a) { a.takeLast(); }},
        {"fill", [](IntArray &a) { a.fill(-1); }},
        {"operator[]", [](IntArray &a) { a[0] = 42; }},
        {"data", [](IntArray &a) { a.data()[1] = 43; }},
        {"clear keep", [](IntArray &a) { a.clear(false); }},
        {"clear free", [](IntArray &a) { a.clear(true); }},
        {"assign", [](IntArray &a) { a = IntArray(); }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        IntArray a = iota(8);
        IntArray snap = a;
        op.second(a);
        EXPECT_EQ(items(snap), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        // If a still sits on the snapshot's block the count must be 2; otherwise the snapshot owns
        // its block alone.
        EXPECT_EQ(refs(snap), a.block() == snap.block() ? 2 : 1);
    }
}

TEST(ATArrayAppend, InPlaceAppendAllocatesNothing)
{
    IntArray a;
    // reserve(1000) gives capacity 1501, so none of the 1000 appends needs a new block.
    a.reserve(1000);
    testsupport::AllocationScope scope;
    for (int i = 0; i < 1000; ++i)
        a.append(i);
    EXPECT_EQ(scope.count(), 0);
}

// ---- sorted index permutations ------------------------------------------

namespace {
template <typename T>
std::vector<int> perm(const ATArray<T> &a, bool asc)
{
    ATArray<int> p = a.sortedIndex(asc);
    return std::vector<int>(p.begin(), p.end());
}
template <typename T>
ATArray<T> arr(std::initializer_list<T> v)
{
    ATArray<T> a;
    for (const T &x : v)
        a.append(x);
    return a;
}
} // namespace

TEST(ATArraySortedIndex, WorkedCases)
{
    struct Row
    {
        std::vector<long long> in;
        std::vector<int> asc, desc;
    };
    // Equal keys keep index order when ascending ({2,1,2,1} gives 1,3,0,2); descending is the
    // exact reverse, ties included ({5,5} gives 1,0).
    const Row rows[] = {
        {{}, {}, {}},
        {{7}, {0}, {0}},
        {{3, 1, 2}, {1, 2, 0}, {0, 2, 1}},
        {{5, 5}, {0, 1}, {1, 0}},
        {{2, 1, 2, 1}, {1, 3, 0, 2}, {2, 0, 3, 1}},
    };
    for (const Row &r : rows) {
        ATArray<long long> a;
        for (long long x : r.in)
            a.append(x);
        EXPECT_EQ(perm(a, true), r.asc);
        EXPECT_EQ(perm(a, false), r.desc);
    }
    ATArray<long long> s = arr<long long>({-1, 1});
    ATArray<unsigned long long> u = arr<unsigned long long>({~0ull, 1});
    EXPECT_EQ(perm(s, true), (std::vector<int>{0, 1}));
    // ~0ull is the largest unsigned value, so it sorts after 1, while signed -1 sorts before 1.
    EXPECT_EQ(perm(u, true), (std::vector<int>{1, 0}));

    ATArray<QString> q = arr<QString>({QString::fromUtf8("é"), "b", "B", "e"});
    // QString compares UTF-16 code units, so "B" < "b" < "e" < "é", giving 2,1,3,0.
    EXPECT_EQ(perm(q, true), (std::vector<int>{2, 1, 3, 0}));
}

TEST(ATArraySortedIndex, ResultShapeAndInputUntouched)
{
    ATArray<long long> a = arr<long long>({4, 3, 2, 1, 0});
    ATArray<long long> holder = a;
    ATArray<int> p = a.sortedIndex(true);
    EXPECT_EQ(p.length(), 5);
    // The result's capacity is that of a block made for twice the length: growCapacity(10) for
    // five elements.
    EXPECT_EQ(p.block()->capacity, ATArray<int>::growCapacity(10));
    // The input is neither detached nor copied; both handles keep the shared block with two
    // references.
    EXPECT_EQ(a.block(), holder.block());
    EXPECT_EQ(a.block()->refCount, 2);

    // The whole sort makes one block, the result's, and nothing else.
    ATArray<long long> big;
    for (int i = 0; i < 200; ++i)
        big.append((i * 7919) % 211);
    long long oneBlock;
    {
        testsupport::AllocationScope scope;
        ATArray<int> b(400);
        // Baseline: the allocations made for one ATArray<int> of length 400.
        oneBlock = scope.count();
    }
    testsupport::AllocationScope scope;
    ATArray<int> q = big.sortedIndex(false);
    // Sorting 200 elements allocates just as much as that baseline, and the result's capacity is
    // growCapacity(400).
    EXPECT_EQ(scope.count(), oneBlock);
    EXPECT_EQ(q.length(), 200);
    EXPECT_EQ(q.block()->capacity, ATArray<int>::growCapacity(400));
}

// Against std::stable_sort over many lengths (odd, powers of two and
// around them) with many ties; descending is the exact reverse.
TEST(ATArraySortedIndex, MatchesStableSortOfIndices)
{
    // A fixed seed gives the same data on every run.
    std::mt19937 rng(12345);
    // Lengths 0 to 39 step by one, then 40, 77, 114 and so on up to 299.
    for (int n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
        for (int range : {3, 1000}) {
            ATArray<long long> a;
            std::vector<long long> v;
            for (int i = 0; i < n; ++i) {
                // range 3 gives values -1, 0 and 1 with many ties; range 1000 gives -500 to 499.
                long long x = static_cast<long long>(rng() % range) - range / 2;
                a.append(x);
                v.push_back(x);
            }
            std::vector<int> idx(n);
            std::iota(idx.begin(), idx.end(), 0);
            // A stable sort of indices orders ties by index, which is the expected ascending
            // permutation.
            std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return v[x] < v[y]; });
            const std::vector<int> asc = perm(a, true);
            ASSERT_EQ(asc, idx) << "n=" << n;
            std::vector<int> desc = perm(a, false);
            std::reverse(desc.begin(), desc.end());
            ASSERT_EQ(desc, asc) << "n=" << n;
        }
    }
}

TEST(ATArraySortedIndex, ComparisonFunctionForm)
{
    ATArray<ATSet<unsigned long long>> sets;
    for (int n : {3, 1, 2, 1}) {
        ATSet<unsigned long long> s;
        for (int i = 0; i < n; ++i)
            s.insert(static_cast<unsigned long long>(i));
        sets.append(s);
    }
    // With this predicate ascending runs from the smallest count: counts 3,1,2,1 give 1,3,2,0 with
    // the tied 1 and 3 in index order, so a true result puts x after y.
    auto bigger = [](const ATSet<unsigned long long> &x, const ATSet<unsigned long long> &y) {
        return x.count() > y.count();
    };
    ATArray<int> asc = sets.sortedIndex(bigger, true);
    ATArray<int> desc = sets.sortedIndex(bigger, false);
    EXPECT_EQ(items(asc), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(items(desc), (std::vector<int>{0, 2, 3, 1}));

    // A test written over element addresses orders the same way.
    bool (*byAddress)(const ATSet<unsigned long long> *, const ATSet<unsigned long long> *) =
        [](const ATSet<unsigned long long> *x, const ATSet<unsigned long long> *y) {
            return x->count() > y->count();
        };
    // The pointer form receives element addresses and must give the same permutations both ways.
    EXPECT_EQ(items(sets.sortedIndex(byAddress, true)), items(asc));
    EXPECT_EQ(items(sets.sortedIndex(byAddress, false)), items(desc));
}
