/*
 * Checks ATMultiHash<Range>, a table of two-word keys in which each entry is listed in the bucket
 * of every word it holds, so that one word is enough to reach all entries containing it.
 * listingIsSound checks that listing rule on a live table. MultiModel replays the same operations
 * on plain vectors, and sameTable requires the table to match it in count, bucket bits, keys,
 * values and the order inside each bucket. The tests cover find-or-insert through operator(),
 * listing and removal by one word, isolation between copies that share a block, and growth and
 * shrinking of the bucket count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "atmultihash.h"
#include "atset.h"

namespace {

// The shape of the value the system stores: two 64-bit fields and a set.
struct Range
{
    unsigned long long lo = 0, hi = 0;
    ATSet<int> members;
};

using MH = ATMultiHash<Range>;

// Copies the array into a std::vector so gtest can compare and print it.
std::vector<int> ints(const ATArray<int> &a) { return std::vector<int>(a.begin(), a.end()); }

// Returns the key words of entry i in stored order, so h(2, 1) reads back as {2, 1}, not {1, 2}.
std::vector<unsigned long long> key(const MH &h, int i)
{
    const MH::Key &k = h.keyAt(i);
    return std::vector<unsigned long long>(k.begin(), k.end());
}

// Each entry listed once in the bucket of each of its words, nowhere else.
::testing::AssertionResult listingIsSound(const MH &h)
{
    const auto *b = h.block();
    // There are 2^bits buckets: with bits 3 the mask is 7 and buckets 0 to 7 are scanned.
    const uint32_t mask = (1u << b->bits) - 1;
    for (int i = 0; i <= int(mask); ++i) {
        std::vector<int> seen;
        for (int j = 0; j < b->buckets[i].length(); ++j)
            seen.push_back(b->buckets[i].at(j));
        for (int e = 0; e < h.count(); ++e) {
            // An entry belongs to a bucket if any of its words hashes there, and then it must be
            // listed exactly once, even when both words pick that bucket, as in h(5, 5).
            bool belongs = false;
            for (unsigned long long w : key(h, e))
                belongs |= (MH::wordHash(w) & mask) == uint32_t(i);
            const auto n = std::count(seen.begin(), seen.end(), e);
            if (n != (belongs ? 1 : 0))
                return ::testing::AssertionFailure() << "entry " << e << " listed " << n
                                                     << " times in bucket " << i;
        }
        // Catches extra listings that the per-entry count misses, such as indices at or past
        // count, whenever they push the bucket's length above count.
        if (int(seen.size()) > h.count())
            return ::testing::AssertionFailure() << "stray listing in bucket " << i;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ATMultiHash, FindOrInsertByWholeKey)
{
    // h(a, b) returns a reference to the value, inserting a default entry only when the exact key
    // is absent, so a second call leaves count at 1.
    MH h;
    h(1, 2).lo = 11;
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(h(1, 2).lo, 11u);
    EXPECT_EQ(h.count(), 1);
    // Word order matters: (2, 1) is a separate entry from (1, 2).
    h(2, 1);
    EXPECT_EQ(h.count(), 2);
    EXPECT_EQ(key(h, 1), (std::vector<unsigned long long>{2, 1}));

    // Words selecting one bucket are listed once.
    h(5, 5);
    h(5, 13);
    EXPECT_TRUE(listingIsSound(h));
    // indicesOf keeps only entries that actually hold the word, in bucket order.
    EXPECT_EQ(ints(h.indicesOf(13)), (std::vector<int>{3}));
    EXPECT_EQ(ints(h.indicesOf(5)), (std::vector<int>{2, 3}));
    h(5, 6);
    EXPECT_EQ(ints(h.indicesOf(13)), (std::vector<int>{3}));

    // Building another key leaves stored keys alone.
    h(7, 8);
    h(9, 10);
    EXPECT_EQ(key(h, 0), (std::vector<unsigned long long>{1, 2}));
    EXPECT_EQ(key(h, 5), (std::vector<unsigned long long>{7, 8}));
}

TEST(ATMultiHash, ListByAnyWord)
{
    MH h;
    EXPECT_EQ(h.values(2).length(), 0);
    EXPECT_EQ(h.indicesOf(2).length(), 0);
    h(1, 2).lo = 100;
    h(2, 5).lo = 200;
    h(7, 2).lo = 300;
    EXPECT_EQ(ints(h.indicesOf(2)), (std::vector<int>{0, 1, 2}));
    // values lists the values in the same order as indicesOf, here insertion order.
    const ATArray<Range> v = h.values(2);
    ASSERT_EQ(v.length(), 3);
    EXPECT_EQ(v.at(0).lo, 100u);
    EXPECT_EQ(v.at(1).lo, 200u);
    EXPECT_EQ(v.at(2).lo, 300u);
    EXPECT_EQ(ints(h.indicesOf(7)), (std::vector<int>{2}));
    EXPECT_EQ(h.indicesOf(9).length(), 0);
}

TEST(ATMultiHash, RemoveByWord)
{
    MH h;
    h(1, 2).lo = 1;
    h(3, 4).lo = 2;
    h(2, 5).lo = 3;
    // snap shares the block until h detaches, and the removal must not reach snap.
    MH snap = h;
    h.detach();
    // No entry holds 9, so nothing changes.
    h.remove(9);
    EXPECT_EQ(h.count(), 3);
    // Drops every entry holding 2 in either position, (1, 2) and (2, 5), leaving (3, 4) moved to
    // index 0.
    h.remove(2);
    ASSERT_EQ(h.count(), 1);
    EXPECT_EQ(key(h, 0), (std::vector<unsigned long long>{3, 4}));
    EXPECT_EQ(h.valueAt(0).lo, 2u);
    EXPECT_TRUE(listingIsSound(h));
    EXPECT_EQ(snap.count(), 3);
    EXPECT_TRUE(listingIsSound(snap));
    EXPECT_EQ(snap(2, 5).lo, 3u);
}

TEST(ATMultiHash, InsertSharesTheValuesSet)
{
    MH h;
    Range r;
    r.lo = 4;
    r.hi = 5;
    r.members.insert(7);
    // insert returns the entry's index and stores a Range whose set shares r's block rather than a
    // rebuilt one.
    EXPECT_EQ(h.insert(1, 2, r), 0);
    EXPECT_EQ(h(1, 2).hi, 5u);
    EXPECT_EQ(h(1, 2).members.block(), r.members.block());
    // Re-inserting a value taken from the table under its own key keeps index 0.
    EXPECT_EQ(h.insert(1, 2, h.valueAt(0)), 0);
}

TEST(ATMultiHash, TableGrowsAndEntriesSurvive)
{
    MH h;
    for (unsigned long long i = 0; i < 300; ++i) {
        h(i, i + 1000).lo = i;
        // The model's rule gives bits max(3, bitLength(count >> 5)), counted before appending: at
        // i = 256 the count is 256, 256 >> 5 = 8 and bitLength(8) = 4.
        ASSERT_EQ(h.block()->bits, i < 256 ? 3 : 4) << i;
    }
    EXPECT_TRUE(listingIsSound(h));
    for (unsigned long long i = 0; i < 300; ++i)
        ASSERT_EQ(h(i, i + 1000).lo, i);
    h.detach();
    for (unsigned long long i = 0; i < 295; ++i)
        h.remove(i + 1000);
    EXPECT_EQ(h.count(), 5);
    // Shrinking waits until count < 1.5 * 2^newBits: with newBits 3 that is below 12 entries, so 5
    // entries bring bits back to 3.
    EXPECT_EQ(h.block()->bits, 3);
    EXPECT_TRUE(listingIsSound(h));
}

// Every operation on a copy leaves the other handle's entries as they were,
// and the value reference it returns lands in the copy's own table.
TEST(ATMultiHash, CopiesAreIsolated)
{
    // count and lo0 give the expected state of the changed copy b, checked after each operation.
    struct Op
    {
        const char *name;
        std::function<void(MH &)> run;
        int count;              // entries of the changed handle afterwards
        unsigned long long lo0; // value of entry 0 afterwards
    };
    const Op ops[] = {
        {"find present", [](MH &h) { h(1, 2).lo = 50; }, 3, 50},
        {"find absent", [](MH &h) { h(9, 9).lo = 60; }, 4, 1},
        {"insert present", [](MH &h) { Range r; r.lo = 70; h.insert(1, 2, r); }, 3, 70},
        {"insert absent", [](MH &h) { Range r; r.lo = 80; EXPECT_EQ(h.insert(8, 8, r), 3); }, 4, 1},
        {"value at", [](MH &h) { h.valueAt(0).lo = 90; }, 3, 90},
        {"remove", [](MH &h) { h.detach(); h.remove(2); }, 1, 2},
        {"remove, shared", [](MH &h) { h.remove(2); }, 1, 2},
        {"addKey, shared", [](MH &h) { EXPECT_EQ(h.addKey(), 3); }, 4, 1},
        {"release", [](MH &h) { h.release(); }, 0, 0},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        MH a;
        a(1, 2).lo = 1;
        a(3, 4).lo = 2;
        a(2, 5).lo = 3;
        MH b = a;
        op.run(b);
        EXPECT_EQ(a.count(), 3);
        // A refCount of 1 shows that b no longer shares a's block after any operation, release
        // included.
        EXPECT_EQ(a.block()->refCount, 1);
        EXPECT_EQ(a.valueAt(0).lo, 1u);
        EXPECT_EQ(a.valueAt(2).lo, 3u);
        EXPECT_EQ(a.indicesOf(9).length(), 0);
        EXPECT_TRUE(listingIsSound(a));
        ASSERT_EQ(b.count(), op.count);
        if (op.count) {
            EXPECT_EQ(b.valueAt(0).lo, op.lo0);
        }
        EXPECT_TRUE(listingIsSound(b));
    }
}

namespace {

// A literal reference of the table: buckets as lists of entry indices, each
// operation editing them step by step, so the order in which indicesOf and
// values list entries is checked after removals and rebuilds.
struct MultiModel
{
    std::vector<std::vector<unsigned long long>> keys;
    std::vector<unsigned long long> lo;
    // Starts like an empty table: 8 buckets, bits 3.
    std::vector<std::vector<int>> buckets = std::vector<std::vector<int>>(8);
    int bits = 3;

    size_t bucketOf(unsigned long long w) const { return MH::wordHash(w) & ((1u << bits) - 1); }
    // Appends e once to each distinct bucket among its words, in word order, matching the table's
    // append order.
    void list(int e)
    {
        std::vector<size_t> used;
        for (unsigned long long w : keys[size_t(e)]) {
            const size_t b = bucketOf(w);
            if (std::find(used.begin(), used.end(), b) == used.end()) {
                used.push_back(b);
                buckets[b].push_back(e);
            }
        }
    }
    // Grows whenever the new bits exceed the current ones; shrinks only below 1.5 * 2^nb entries,
    // e.g. bits 4 with 11 entries drops to 3 but with 12 stays. A rebuild lists entries in index
    // order.
    void rehash()
    {
        const int cnt = int(keys.size());
        const int nb = std::max(3, bitLength(uint32_t(cnt) >> 5));
        if (nb == bits || (nb < bits && cnt >= (1 << nb) + (1 << nb) / 2))
            return;
        bits = nb;
        buckets.assign(size_t(1) << nb, {});
        for (int e = 0; e < cnt; ++e)
            list(e);
    }
    // Searches only the first word's bucket, which must list every entry holding that word; rehash
    // runs before the append, using the count before insertion.
    int find(unsigned long long a, unsigned long long b)
    {
        const std::vector<unsigned long long> k{a, b};
        for (int e : buckets[bucketOf(a)]) {
            if (keys[size_t(e)] == k)
                return e;
        }
        rehash();
        keys.push_back(k);
        lo.push_back(0);
        list(int(keys.size()) - 1);
        return int(keys.size()) - 1;
    }
    static bool holds(const std::vector<unsigned long long> &k, unsigned long long w)
    {
        return std::find(k.begin(), k.end(), w) != k.end();
    }
    // A rename keeps the slot; a removal moves the bucket's last index into the gap, which changes
    // bucket order.
    static void relist(std::vector<int> &b, int from, int to)
    {
        for (size_t j = 0; j < b.size(); ++j) {
            if (b[j] == from) {
                if (to >= 0) {
                    b[j] = to;
                } else {
                    b[j] = b.back();
                    b.pop_back();
                }
                return;
            }
        }
    }
    // Removes by moving the last entry into slot e: e is unlisted, last is renamed to e wherever
    // listed, then key and value move. A second word in the same bucket finds no listing left and
    // does nothing.
    void removeEntry(int e)
    {
        const int last = int(keys.size()) - 1;
        for (unsigned long long w : keys[size_t(e)])
            relist(buckets[bucketOf(w)], e, -1);
        if (e != last) {
            for (unsigned long long w : keys[size_t(last)])
                relist(buckets[bucketOf(w)], last, e);
        }
        keys[size_t(e)] = keys[size_t(last)];
        keys.pop_back();
        lo[size_t(e)] = lo[size_t(last)];
        lo.pop_back();
    }
    void remove(unsigned long long w)
    {
        std::vector<int> &b = buckets[bucketOf(w)];
        size_t p = 0;
        // p is not advanced after a removal because the bucket's last index now sits at p and must
        // be checked too.
        while (p < b.size()) {
            if (holds(keys[size_t(b[p])], w))
                removeEntry(b[p]);
            else
                ++p;
        }
        // Bits are recomputed once, after all matching entries are gone.
        rehash();
    }
    std::vector<int> indicesOf(unsigned long long w)
    {
        std::vector<int> out;
        for (int e : buckets[bucketOf(w)]) {
            if (holds(keys[size_t(e)], w))
                out.push_back(e);
        }
        return out;
    }
};

::testing::AssertionResult sameTable(MH &h, const MultiModel &m)
{
    const auto *b = h.block();
    // Bits are compared along with count, since bucket order depends on when rehashes happen.
    if (h.count() != int(m.keys.size()) || b->bits != m.bits)
        return ::testing::AssertionFailure() << "count/bits " << h.count() << "/" << b->bits;
    for (int e = 0; e < h.count(); ++e) {
        if (key(h, e) != m.keys[size_t(e)] || h.valueAt(e).lo != m.lo[size_t(e)])
            return ::testing::AssertionFailure() << "entry " << e << " differs";
    }
    for (int i = 0; i < (1 << b->bits); ++i) {
        std::vector<int> got;
        for (int j = 0; j < b->buckets[i].length(); ++j)
            got.push_back(b->buckets[i].at(j));
        // Exact order is required, not just the same members.
        if (got != m.buckets[size_t(i)])
            return ::testing::AssertionFailure() << "bucket " << i << " order differs";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ATMultiHash, BucketOrderMatchesAStepByStepReference)
{
    std::mt19937 rng(21);
    // Small words collide in buckets; wide ones hash by high XOR low.
    auto word = [](int i) -> unsigned long long {
        // Words below 40 are small integers that share buckets; the rest put i - 40 in the high
        // half and i * 3 in the low half.
        return i < 40 ? static_cast<unsigned long long>(i)
                      : (static_cast<unsigned long long>(i - 40) << 32) | static_cast<unsigned>(i * 3);
    };
    MH h;
    MultiModel m;
    int maxBits = 3;
    bool shrankBack = false;
    for (int step = 0; step < 6000; ++step) {
        // Three phases of 2000 steps: growing, shrinking, growing again.
        const bool growing = (step / 2000) % 2 == 0;
        const int op = int(rng() % 100);
        const unsigned long long a = word(int(rng() % 60)), b = word(int(rng() % 60));
        // While growing, 80% are finds, 5% inserts, 3% removals and 12% queries; while shrinking,
        // 8%, 4%, 73% and 15%.
        if (op < (growing ? 80 : 8)) {
            const unsigned long long v = rng() % 1000;
            h(a, b).lo = v;
            m.lo[size_t(m.find(a, b))] = v;
        } else if (op < (growing ? 85 : 12)) {
            Range r;
            r.lo = rng() % 1000;
            // The model's find inserts when absent, so the later find returns the same index.
            ASSERT_EQ(h.insert(a, b, r), m.find(a, b));
            m.lo[size_t(m.find(a, b))] = r.lo;
        } else if (op < (growing ? 88 : 85)) {
            h.remove(a);
            m.remove(a);
        } else {
            std::vector<unsigned long long> vals;
            for (int e : m.indicesOf(a))
                vals.push_back(m.lo[size_t(e)]);
            ASSERT_EQ(ints(h.indicesOf(a)), m.indicesOf(a)) << "step " << step;
            const ATArray<Range> got = h.values(a);
            std::vector<unsigned long long> gotLo;
            for (const Range &r : got)
                gotLo.push_back(r.lo);
            ASSERT_EQ(gotLo, vals) << "step " << step;
        }
        ASSERT_TRUE(sameTable(h, m)) << "step " << step << " op " << op;
        maxBits = std::max(maxBits, m.bits);
        // Records that bits returned to 3 after having grown.
        shrankBack |= maxBits > 3 && m.bits == 3;
    }
    EXPECT_GE(maxBits, 4);
    EXPECT_TRUE(shrankBack);
}
