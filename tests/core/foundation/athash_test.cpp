/*
 * Checks ATHash, a shared-block hash whose entries sit in index order in parallel key and value
 * arrays, while buckets chosen by the low bits of the key hash list each entry's index with its
 * cached hash. Helpers read the block directly: tableIsSound proves that every index sits once in
 * its right bucket, bucketHolding finds the bucket of an index, and entries copies the pairs in
 * index order. Fixed cases cover the key hash, the sizing rule, sharing between handles,
 * insertion, removal and equality. Two reference models, one of entries and one of literal bucket
 * lists, are then driven by seeded random operations and compared after every step.
 */
#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "alloc_count.h"
#include "astring.h"
#include "athash.h"

namespace {

// Stand-ins of the value shapes the system keeps in hashes.
enum class NetOption : int32_t { Broadcast = 1, ReuseAddr = 2, Odd = -5 };

// A named state block: plain fields and a property table of its own.
struct StateBlock
{
    int32_t size = 0;
    void *data = nullptr;
    int32_t swizzle = 0;
    // Each StateBlock holds a table of its own, so default-built values must not end up sharing
    // one block.
    ATHash<AString, int> properties;
};

// A dump identity: a size and three digests with its own equality.
struct Digests
{
    long long size = 0;
    std::vector<unsigned char> fast, sha1, md5;
    bool operator==(const Digests &o) const
    {
        // All four fields must match; ATHash equality relies on this for its values.
        return size == o.size && fast == o.fast && sha1 == o.sha1 && md5 == o.md5;
    }
};

// A tagged value that may hold a nested table, compared deeply.
struct Tagged
{
    int number = 0;
    bool isTable = false;
    ATHash<AString, Tagged> table;
    bool operator==(const Tagged &o) const
    {
        // The nested table counts only when isTable is set, so two plain numbers compare equal
        // whatever their tables hold.
        return number == o.number && isTable == o.isTable && (!isTable || table == o.table);
    }
};

struct Node
{
    // A table of Node held by value inside Node, which gives trees of any depth for the
    // nested-assignment case.
    ATHash<int, Node> kids;
};

// Short builders of AString keys from C strings and from the results of QString::arg.
AString S(const char *t) { return AString(t); }
AString S(const QString &t) { return AString(t); }

template <typename K, typename V>
int bitsOf(const ATHash<K, V> &h)
{
    // bits is the base-two log of the bucket count; a new table starts at 3, which is 8 buckets.
    return h.block()->bits;
}

// Every index 0..count-1 once in the bucket of its key, nothing else.
template <typename K, typename V>
::testing::AssertionResult tableIsSound(const ATHash<K, V> &h, bool ascending = false)
{
    const auto *b = h.block();
    const int n = h.count();
    if (b->values.length() != n)
        return ::testing::AssertionFailure() << "value count " << b->values.length() << " vs " << n;
    std::vector<int> seen(n, 0);
    // Buckets are picked by the low bits of the key hash, so the mask has bits ones: with 3 bits
    // it is 7 and there are 8 buckets.
    const uint32_t mask = (1u << b->bits) - 1;
    for (int i = 0; i <= int(mask); ++i) {
        const auto &bk = b->buckets[i];
        for (int j = 0; j < bk.length(); ++j) {
            const int e = bk.at(j).index;
            // Each bucket item carries the hash of its key, and that hash must equal a fresh
            // keyHash of the key now stored at that index, so an entry that moves must take its
            // hash with it.
            if (bk.at(j).hash != ATHash<K, V>::keyHash(h.keyAt(e)))
                return ::testing::AssertionFailure() << "stale hash for " << e;
            if (e < 0 || e >= n)
                return ::testing::AssertionFailure() << "index " << e << " out of range";
            if (++seen[e] > 1)
                return ::testing::AssertionFailure() << "index " << e << " listed twice";
            if ((ATHash<K, V>::keyHash(h.keyAt(e)) & mask) != uint32_t(i))
                return ::testing::AssertionFailure() << "index " << e << " in wrong bucket " << i;
            // Ascending order is asked for only after a full rebuild or pure appends; after
            // removals the order inside a bucket may be any.
            if (ascending && j > 0 && bk.at(j - 1).index > e)
                return ::testing::AssertionFailure() << "bucket " << i << " out of order";
        }
    }
    // An index that appears in no bucket is an entry that look-ups could never reach.
    for (int e = 0; e < n; ++e) {
        if (seen[e] != 1)
            return ::testing::AssertionFailure() << "index " << e << " missing";
    }
    return ::testing::AssertionSuccess();
}

template <typename K, typename V>
int bucketHolding(const ATHash<K, V> &h, int index)
{
    const auto *b = h.block();
    // Scans all 1 << bits buckets; -1 means the index is listed nowhere.
    for (int i = 0; i < (1 << b->bits); ++i) {
        for (int j = 0; j < b->buckets[i].length(); ++j) {
            if (b->buckets[i].at(j).index == index)
                return i;
        }
    }
    return -1;
}

template <typename K, typename V>
std::vector<std::pair<K, V>> entries(const ATHash<K, V> &h)
{
    std::vector<std::pair<K, V>> out;
    // Pairs come in index order, so comparing entries checks the order as well as the contents.
    for (int i = 0; i < h.count(); ++i)
        out.emplace_back(h.keyAt(i), h.valueAt(i));
    return out;
}

} // namespace

// ---- key hash -------------------------------------------------------------

TEST(HashKey, WorkedValues)
{
    using SH = ATHash<AString, int>;
    // Two bytes above 0x7F; the expected hash 0xFFFFFFC3 shows that the first byte enters the hash
    // sign-extended.
    AString accented;
    accented.appendChar(char(0xC3));
    accented.appendChar(char(0xA9));
    struct Row
    {
        AString key;
        uint32_t hash;
        int bucket;
    };
    // Each bucket is the low three bits of the hash: 0x53 & 7 = 3, 0x61 & 7 = 1 and 0xC3 & 7 = 3.
    // "ab" and "aX" differ only in their second byte yet get the same hash, and the empty key
    // hashes to 0.
    const Row rows[] = {
        {S("abc"), 0x80000053u, 3},
        {S("ab"), 0x61u, 1},
        {S("aX"), 0x61u, 1},
        {accented, 0xFFFFFFC3u, 3},
        {S(""), 0u, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.key.c_str());
        EXPECT_EQ(SH::keyHash(r.key), r.hash);
        SH h;
        h[r.key] = 1;
        // With a single entry, index 0 is the only bucket item, so its bucket shows where the key
        // landed among the 8.
        EXPECT_EQ(bucketHolding(h, 0), r.bucket);
    }

    // As these values show, 64-bit keys fold their two halves: 1 ^ 1 = 0, 0x12345678 ^ 1 =
    // 0x12345679 and 0xFFFFFFFF ^ 0 = 0xFFFFFFFF.
    EXPECT_EQ((ATHash<unsigned long long, int>::keyHash(0x100000001ull)), 0u);
    EXPECT_EQ((ATHash<long long, int>::keyHash(0x1234567800000001ll)), 0x12345679u);
    EXPECT_EQ((ATHash<unsigned long, int>::keyHash(0x1234567800000001ul)), 0x12345679u);
    EXPECT_EQ((ATHash<uint64_t, int>::keyHash(0xFFFFFFFF00000000ull)), 0xFFFFFFFFu);
    // Signed and enum keys hash to their 32-bit pattern: -1 gives 0xFFFFFFFF and -5 gives
    // 0xFFFFFFFB.
    EXPECT_EQ((ATHash<int, int>::keyHash(-1)), 0xFFFFFFFFu);
    EXPECT_EQ((ATHash<unsigned int, int>::keyHash(0x80000005u)), 0x80000005u);
    EXPECT_EQ((ATHash<NetOption, int>::keyHash(NetOption::Odd)), 0xFFFFFFFBu);

    ATHash<int, int> neg;
    neg[-1] = 5;
    // 0xFFFFFFFF & 7 = 7.
    EXPECT_EQ(bucketHolding(neg, 0), 7);
    ATHash<NetOption, int> opt;
    opt[NetOption::Odd] = 1;
    opt[NetOption::Broadcast] = 2;
    // 0xFFFFFFFB & 7 = 3. Broadcast was added second, so it has index 1, and ReuseAddr was never
    // added.
    EXPECT_EQ(bucketHolding(opt, 0), 3);
    EXPECT_EQ(opt.indexOf(NetOption::Broadcast), 1);
    EXPECT_EQ(opt.indexOf(NetOption::ReuseAddr), -1);
}

// ---- table sizing ---------------------------------------------------------

TEST(ATHashTable, NewHash)
{
    ATHash<AString, int> h;
    EXPECT_EQ(h.count(), 0);
    // A fresh hash already owns a block with 8 empty buckets and null key and value arrays;
    // look-ups on it give -1 and an empty value list.
    EXPECT_EQ(bitsOf(h), 3);
    EXPECT_EQ(h.block()->refCount, 1);
    EXPECT_EQ(h.block()->keys.block(), nullptr);
    EXPECT_EQ(h.block()->values.block(), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(h.block()->buckets[i].block(), nullptr);
    EXPECT_EQ(h.indexOf(S("x")), -1);
    EXPECT_EQ(h.values(S("x")).length(), 0);
}

// The rehash before an addition sees the count before it.
TEST(ATHashTable, GrowsAtTheRuleCounts)
{
    ATHash<unsigned int, int> h;
    struct Row
    {
        int after;
        int bits;
    };
    // The rehash before the Nth addition sees N-1 entries and uses the bit length of (N-1) >> 5.
    // So the 257th addition sees 256 >> 5 = 8 and moves to 4 bits, the 513th sees 16 and moves to
    // 5, and the 2049th sees 64 and moves to 7.
    const Row rows[] = {{1, 3},   {256, 3},  {257, 4},  {512, 4},   {513, 5},
                        {1024, 5}, {1025, 6}, {2048, 6}, {2049, 7}};
    int added = 0;
    for (const Row &r : rows) {
        while (added < r.after) {
            // Spread keys with a multiplier so buckets fill unevenly.
            h.insert(static_cast<unsigned int>(added) * 2654435761u, added);
            ++added;
        }
        SCOPED_TRACE(r.after);
        EXPECT_EQ(bitsOf(h), r.bits);
        // Keys are appended in index order and rebuilds refill in index order, so every bucket
        // must be ascending.
        EXPECT_TRUE(tableIsSound(h, true));
    }
}

TEST(ATHashTable, ShrinksOnlyBelowTwelve)
{
    ATHash<int, int> h;
    for (int i = 0; i < 300; ++i)
        h[i] = i;
    ASSERT_EQ(bitsOf(h), 4);
    // 300 entries give 4 bits (299 >> 5 = 9). Shrinking to 3 bits needs fewer than 8 + 8 / 2 = 12
    // entries, so the 16 buckets hold down to 12 entries left and drop to 8 at 11.
    for (int k = 0; k < 300; ++k) {
        h.remove(k);
        const int left = 299 - k;
        ASSERT_EQ(h.count(), left);
        ASSERT_EQ(bitsOf(h), left >= 12 ? 4 : 3) << left;
        ASSERT_TRUE(tableIsSound(h));
    }

    // removeAt leaves the table alone; the owner's rehash shrinks it.
    ATHash<int, int> g;
    for (int i = 0; i < 300; ++i)
        g[i] = i;
    // removeAt keeps 16 buckets even at 5 entries; only the explicit rehash applies the shrink
    // rule, and its rebuild leaves each bucket ascending.
    while (g.count() > 5)
        g.removeAt(0);
    EXPECT_EQ(bitsOf(g), 4);
    EXPECT_TRUE(tableIsSound(g));
    g.rehash();
    EXPECT_EQ(bitsOf(g), 3);
    EXPECT_TRUE(tableIsSound(g, true));
}

TEST(ATHashTable, ClearGivesAFreshTable)
{
    ATHash<int, AString> h;
    for (int i = 0; i < 400; ++i)
        h[i] = S("v");
    // The copy shares h's block until clear, which must give h a new block instead of emptying the
    // shared one; snap keeps all 400 entries and becomes the sole owner.
    ATHash<int, AString> snap = h;
    h.clear();
    EXPECT_EQ(h.count(), 0);
    EXPECT_EQ(bitsOf(h), 3);
    EXPECT_EQ(h.block()->refCount, 1);
    EXPECT_EQ(snap.count(), 400);
    EXPECT_EQ(snap.block()->refCount, 1);
    h[7] = S("x");
    // After clear, the first key gets index 0 again.
    EXPECT_EQ(h.indexOf(7), 0);
}

// ---- sharing --------------------------------------------------------------

TEST(ATHashShare, DetachSharesArraysUntilWritten)
{
    ATHash<AString, int> a;
    a[S("one")] = 1;
    a[S("two")] = 2;
    ATHash<AString, int> b = a;
    // Copying shares the whole block. detach gives b a block of its own, but its key and value
    // arrays stay shared, each at reference count 2.
    EXPECT_EQ(a.block()->refCount, 2);
    b.detach();
    ASSERT_NE(a.block(), b.block());
    EXPECT_EQ(a.block()->refCount, 1);
    EXPECT_EQ(b.block()->keys.block(), a.block()->keys.block());
    EXPECT_EQ(a.block()->keys.block()->refCount, 2);
    EXPECT_EQ(a.block()->values.block()->refCount, 2);

    // A look-up copies the key array and the visited bucket only.
    const int bucket = ATHash<AString, int>::keyHash(S("one")) & 7;
    EXPECT_EQ(b.indexOf(S("one")), 0);
    EXPECT_NE(b.block()->keys.block(), a.block()->keys.block());
    EXPECT_EQ(a.block()->keys.block()->refCount, 1);
    // The value array is never touched by the look-up, so it stays shared with a.
    EXPECT_EQ(b.block()->values.block(), a.block()->values.block());
    EXPECT_NE(b.block()->buckets[bucket].block(), a.block()->buckets[bucket].block());
    for (int i = 0; i < 8; ++i) {
        if (i != bucket) {
            EXPECT_EQ(b.block()->buckets[i].block(), a.block()->buckets[i].block());
        }
    }
    // A const look-up reads in place.
    const ATHash<AString, int> &ca = a;
    ATHash<AString, int> c = a;
    c.detach();
    const ATHash<AString, int> &cc = c;
    EXPECT_EQ(cc.indexOf(S("two")), 1);
    // c was detached but only read through a const reference, so its key array is still the one a
    // holds.
    EXPECT_EQ(c.block()->keys.block(), ca.block()->keys.block());
}

// Every changing operation on a copy leaves the original as it was.
TEST(ATHashShare, CopiesAreIsolated)
{
    using H = ATHash<AString, AString>;
    // Each operation runs on a fresh 40-entry copy. The original must then keep its entries, stay
    // sound with ascending buckets, and be back to reference count 1.
    const std::vector<std::pair<const char *, std::function<void(H &)>>> ops = {
        {"insert present", [](H &h) { h.insert(S("k1"), S("new")); }},
        {"insert absent", [](H &h) { h.insert(S("zz"), S("new")); }},
        {"find present", [](H &h) { h[S("k2")] = S("new"); }},
        {"find absent", [](H &h) { (void)h[S("absent")]; }},
        {"insertMulty", [](H &h) { h.insertMulty(S("k1"), S("again")); }},
        {"remove", [](H &h) { h.remove(S("k0")); }},
        {"owner removeAt",
         [](H &h) {
             // removeAt and rehash act on the block as it stands, so the handle detaches first.
             h.detach();
             h.removeAt(1);
             h.rehash();
         }},
        {"set entry", [](H &h) { h.set(S("k3"), S("new")); }},
        {"set other",
         [](H &h) {
             H o;
             o[S("k0")] = S("o");
             o[S("q")] = S("o");
             h.set(o);
         }},
        {"clear", [](H &h) { h.clear(); }},
        {"value write", [](H &h) { h[S("k0")].appendChar('!'); }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        H a;
        for (int i = 0; i < 40; ++i)
            a[S(QString("k%1").arg(i))] = S(QString("v%1").arg(i));
        const auto before = entries(a);
        H b = a;
        op.second(b);
        EXPECT_EQ(entries(a), before);
        EXPECT_TRUE(tableIsSound(a, true));
        EXPECT_TRUE(tableIsSound(b));
        EXPECT_EQ(a.block()->refCount, 1);
    }
}

TEST(ATHashShare, AssignmentAndRelease)
{
    ATHash<int, AString> a;
    AString v("value");
    a[1] = v;
    ATHash<int, AString> b = a;
    // a = *&a assigns a to itself; a = b then shares b's block, leaving two handles on it.
    a = *&a;  // self-assignment
    a = b;
    EXPECT_EQ(a.block()->refCount, 2);
    {
        ATHash<int, AString> c = a;
        EXPECT_EQ(a.block()->refCount, 3);
    }
    EXPECT_EQ(a.block()->refCount, 2);
    // The count covers v and the one copy stored in the shared block; once both handles are
    // released, only v holds the string.
    EXPECT_EQ(v.refCount(), 2);
    a = ATHash<int, AString>();
    b = ATHash<int, AString>();
    EXPECT_EQ(v.refCount(), 1);

    // Assigning a table that lives inside the table being replaced.
    ATHash<int, Node> h;
    // Builds the chain 1, 2, 3 of nested tables; after h is reset, x holds the only handle on the
    // outer block.
    h[1].kids[2].kids[3];
    ATHash<int, Node> x = h;
    h = ATHash<int, Node>();
    // The source kids table lives inside the block this assignment drops, so the assignment must
    // take its share of the source before it releases the old block.
    x = x.valueRef(1).kids; // the old block goes with this assignment
    EXPECT_EQ(x.count(), 1);
    EXPECT_EQ(x.indexOf(2), 0);
    EXPECT_EQ(x.valueRef(2).kids.indexOf(3), 0);
}

// ---- insertion ------------------------------------------------------------

TEST(ATHashInsert, PresentAndAbsentKeys)
{
    ATHash<AString, unsigned int> h;
    // insert returns the entry's index. A present key keeps its index and has its value replaced,
    // so "a" stays at 0 with the value 3.
    EXPECT_EQ(h.insert(S("a"), 1u), 0);
    EXPECT_EQ(h.insert(S("b"), 2u), 1);
    EXPECT_EQ(h.insert(S("a"), 3u), 0);
    EXPECT_EQ(h.count(), 2);
    EXPECT_EQ(h.keyAt(0), S("a"));
    EXPECT_EQ(h.valueAt(0), 3u);

    // addKey does not search: a further entry, found after the first.
    h.detach();
    EXPECT_EQ(h.addKey(S("a")), 2);
    EXPECT_EQ(h.count(), 3);
    EXPECT_EQ(h.indexOf(S("a")), 0);
    // The appended entry's value is value-initialised, here 0u.
    EXPECT_EQ(h.valueAt(2), 0u);

    ATHash<AString, unsigned int> m;
    // With its default, insertMulty appends every time, even for an equal pair.
    EXPECT_EQ(m.insertMulty(S("k"), 7u), 0);
    EXPECT_EQ(m.insertMulty(S("k"), 7u), 1);
    const ATArray<unsigned int> both = m.values(S("k"));
    ASSERT_EQ(both.length(), 2);
    EXPECT_EQ(both.at(0), 7u);
    EXPECT_EQ(both.at(1), 7u);

    ATHash<AString, unsigned int> u;
    // With false, it returns the index of an entry whose key and value both match and appends only
    // when none does: (k,7) stays at 0, and (k,8) is added at 1.
    EXPECT_EQ(u.insertMulty(S("k"), 7u, false), 0);
    EXPECT_EQ(u.insertMulty(S("k"), 7u, false), 0);
    EXPECT_EQ(u.count(), 1);
    EXPECT_EQ(u.insertMulty(S("k"), 8u, false), 1);
    EXPECT_EQ(u.insertMulty(S("k"), 8u, false), 1);
    EXPECT_EQ(u.count(), 2);
}

TEST(ATHashInsert, RepeatedKeysReachTheEarliestEntry)
{
    ATHash<AString, unsigned int> h;
    h.insert(S("a"), 0u);
    h.insert(S("b"), 1u);
    h.insertMulty(S("k"), 2u);
    h.insert(S("c"), 3u);
    h.insert(S("d"), 4u);
    h.insertMulty(S("k"), 5u);
    // Both k entries sit in one bucket in index order, so insert reaches index 2 before 5 and
    // overwrites only that value.
    EXPECT_EQ(h.insert(S("k"), 9u), 2);
    EXPECT_EQ(h.valueAt(2), 9u);
    EXPECT_EQ(h.valueAt(5), 5u);
    EXPECT_EQ(h[S("k")], 9u);
    EXPECT_EQ(h.count(), 6);
}

TEST(ATHashInsert, NewValuesGetTablesOfTheirOwn)
{
    ATHash<AString, StateBlock> blocks;
    // The rehash before this addKey sees 0 entries and keeps 3 bits.
    EXPECT_EQ(blocks.addKey(S("ram")), 0);
    EXPECT_EQ(bitsOf(blocks), 3);
    blocks.insert(S("rom"), StateBlock());
    const StateBlock &ram = blocks.valueRef(S("ram"));
    EXPECT_EQ(ram.size, 0);
    EXPECT_EQ(ram.data, nullptr);
    EXPECT_EQ(ram.swizzle, 0);
    EXPECT_EQ(ram.properties.count(), 0);
    // Writing into one value's table must not reach the other value, because each default value
    // got its own block.
    blocks[S("ram")].properties[S("type")] = 1;
    EXPECT_EQ(blocks[S("rom")].properties.count(), 0);
    EXPECT_NE(blocks[S("rom")].properties.block(), blocks[S("ram")].properties.block());

    ATHash<AString, ATHash<int, int>> pages;
    pages[S("a")][1] = 1;
    // operator[] alone creates the entry, with an empty table.
    pages[S("b")];
    EXPECT_EQ(pages[S("b")].count(), 0);
}

TEST(ATHashInsert, SetFromAnotherHash)
{
    using H = ATHash<AString, AString>;
    H h;
    h[S("x")] = S("1");
    h[S("y")] = S("2");

    H empty;
    // Setting from an empty hash changes nothing.
    h.set(empty);
    EXPECT_EQ(entries(h), (std::vector<std::pair<AString, AString>>{{S("x"), S("1")}, {S("y"), S("2")}}));

    H other;
    other.insertMulty(S("k"), S("a"));
    other.insert(S("y"), S("new"));
    other.insertMulty(S("k"), S("b"));
    const auto otherBefore = entries(other);
    // set applies other's entries in index order as inserts: y is overwritten in place, and k is
    // added with a and then overwritten with b. other is only read.
    h.set(other);
    EXPECT_EQ(entries(h), (std::vector<std::pair<AString, AString>>{
                              {S("x"), S("1")}, {S("y"), S("new")}, {S("k"), S("b")}}));
    EXPECT_EQ(entries(other), otherBefore);

    // Shared before the call: the other handle keeps its entries.
    H s = h;
    H t = h;
    t.set(s);
    EXPECT_EQ(entries(s), entries(h));
    t.set(S("x"), S("changed"));
    EXPECT_EQ(h[S("x")], S("1"));
    EXPECT_EQ(t[S("x")], S("changed"));
    // Setting a hash from itself rewrites each key with its own value, so the count stays 3.
    t.set(t);
    EXPECT_EQ(t.count(), 3);
}

// ---- find-or-insert -------------------------------------------------------

TEST(ATHashFindOrInsert, AddsReadsAndWrites)
{
    ATHash<int, int> h;
    // operator[] adds an absent key with a zero value and returns a reference into the value
    // array; the reference is used before any further change to h.
    int &v = h[5];
    EXPECT_EQ(v, 0);
    v = 42;
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(h[5], 42);
    EXPECT_EQ(h.count(), 1);

    ATHash<int, int> copy = h;
    // copy shares h's block, so both of these writes to h must copy first.
    h[5] = 1;
    (void)h[6];
    EXPECT_EQ(copy[5], 42);
    EXPECT_EQ(copy.indexOf(6), -1);
    EXPECT_EQ(h.keyAt(1), 6);

    // Empty key, keys differing at odd bytes, zero bytes inside keys.
    ATHash<AString, int> s;
    s[S("")] = 1;
    s[S("ab")] = 2;
    s[S("ac")] = 3;
    AString z1("a"), z2("a");
    z1.appendChar('\0');
    z1.appendChar('b');
    z2.appendChar('\1');
    z2.appendChar('b');
    s[z1] = 4;
    s[z2] = 5;
    EXPECT_EQ(s.count(), 5);
    // The empty key hashes to 0, which is bucket 0. "ab"/"ac" and z1/z2 differ only at byte 1,
    // which does not enter the hash, so each pair shares a bucket and the pairs must be told apart
    // by comparing keys.
    EXPECT_EQ(bucketHolding(s, 0), 0);
    EXPECT_EQ(bucketHolding(s, 1), bucketHolding(s, 2));
    EXPECT_EQ(bucketHolding(s, 3), bucketHolding(s, 4));
    EXPECT_EQ(s[S("ac")], 3);
    EXPECT_EQ(s[z1], 4);
    EXPECT_EQ(s[z2], 5);
    EXPECT_EQ(s[S("")], 1);

    ATHash<unsigned long long, int> w;
    // Both keys fold to 1 ^ 2 = 3, so they collide.
    w[0x0000000100000002ull] = 1;
    w[0x0000000200000001ull] = 2;
    EXPECT_EQ(bucketHolding(w, 0), bucketHolding(w, 1));
    EXPECT_EQ(w[0x0000000100000002ull], 1);
    EXPECT_EQ(w[0x0000000200000001ull], 2);
}

// Many keys with one full hash (they differ at odd bytes only) mixed with
// keys of other hashes in one bucket: each is found at its own index.
TEST(ATHashFindOrInsert, KeysSharingTheirWholeHash)
{
    ATHash<AString, int> h;
    std::vector<AString> keys;
    for (int i = 0; i < 40; ++i) {
        // "a?" all hash to 0x61; "a", "i" and "q" share its bucket of 8.
        keys.push_back(S(QString("a%1").arg(QChar('0' + i))));
        // 'a' + 8 * (i % 3) gives "a", "i" and "q", whose codes 0x61, 0x69 and 0x71 all have low
        // bits 1, the same bucket as the 0x61 keys.
        keys.push_back(S(QString(QChar('a' + 8 * (i % 3)))));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (h.indexOf(keys[i]) < 0)
            h[keys[i]] = int(i);
    }
    // There are 40 distinct "a?" keys plus 3 single letters. The rehash sees at most 42 entries,
    // and 42 >> 5 = 1 keeps 3 bits, so all 43 lie in bucket 1.
    EXPECT_EQ(h.count(), 43);
    EXPECT_EQ(h.block()->buckets[1].length(), 43);
    EXPECT_TRUE(tableIsSound(h));
    for (size_t i = 0; i < keys.size(); ++i) {
        const int e = h.indexOf(keys[i]);
        ASSERT_GE(e, 0);
        EXPECT_EQ(h.keyAt(e), keys[i]);
        const ATHash<AString, int> &ch = h;
        // The const path must reach the same index as the non-const one.
        EXPECT_EQ(ch.indexOf(keys[i]), e);
    }
    EXPECT_EQ(h.indexOf(S("a~")), -1);
}

// Look-ups of present keys on a private hash allocate nothing.
TEST(ATHashFindOrInsert, PresentKeysAllocateNothing)
{
    ATHash<int, int> h;
    ATHash<AString, int> s;
    std::vector<AString> keys;
    for (int i = 0; i < 3000; ++i) {
        h[i * 7] = i;
        keys.push_back(S(QString("key%1").arg(i)));
        s[keys.back()] = i;
    }
    // h and s are each the only handle on their block, so no read needs a copy; the count from
    // AllocationScope must stay 0 over these reads.
    testsupport::AllocationScope scope;
    long long sum = 0;
    for (int i = 0; i < 3000; ++i) {
        sum += h[i * 7] + h.indexOf(i * 7);
        sum += s[keys[i]] + s.indexOf(keys[i]);
    }
    EXPECT_EQ(scope.count(), 0);
    // A positive sum shows that the reads returned the stored values.
    EXPECT_GT(sum, 0);
}

// ---- look-up and removal --------------------------------------------------

TEST(ATHashRemove, LastEntryFillsTheHole)
{
    using H = ATHash<AString, int>;
    H h;
    h[S("k0")] = 0;
    h[S("k1")] = 1;
    h[S("k2")] = 2;
    H a = h;
    // a detaches from h before the bare removeAt.
    a.detach();
    // Removing index 0 moves the last entry, k2, into the hole, while k1 keeps index 1.
    a.removeAt(0);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a.keyAt(0), S("k2"));
    EXPECT_EQ(a.keyAt(1), S("k1"));
    EXPECT_EQ(a.indexOf(S("k2")), 0);
    EXPECT_EQ(a.indexOf(S("k0")), -1);
    EXPECT_TRUE(tableIsSound(a));

    H b = h;
    b.detach();
    // Removing the last index moves nothing.
    b.removeAt(2);
    EXPECT_EQ(entries(b), (std::vector<std::pair<AString, int>>{{S("k0"), 0}, {S("k1"), 1}}));
    EXPECT_EQ(h.count(), 3);

    H c = h;
    // Removing an absent key leaves the entries as they were.
    c.remove(S("absent"));
    EXPECT_EQ(entries(c), entries(h));
}

TEST(ATHashRemove, RepeatedKeys)
{
    ATHash<AString, int> h;
    h.insertMulty(S("k"), 1);
    h.insertMulty(S("k"), 2);
    h.insertMulty(S("k"), 3);
    // Values of k in the order their bucket lists them.
    auto vals = [&h] {
        const ATArray<int> v = h.values(S("k"));
        return std::vector<int>(v.begin(), v.end());
    };
    EXPECT_EQ(vals(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(h.indexOf(S("k")), 0);
    // all shares h's block, so the removeAt below must leave all with its three k entries.
    ATHash<AString, int> all = h;
    // Bucket [0,1,2] loses 0, its last item 2 fills the slot and is renumbered 0, giving [0,1]
    // with values 3 and then 2.
    h.removeAt(0);
    EXPECT_EQ(vals(), (std::vector<int>{3, 2}));
    EXPECT_EQ(h.indexOf(S("k")), 0);
    EXPECT_EQ(h.valueAt(0), 3);

    h.insert(S("other"), 9);
    all.insert(S("other"), 9);
    // remove drops every entry with the key: all had three k entries and other, so only other is
    // left, at index 0.
    all.remove(S("k"));
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(all.indexOf(S("other")), 0);
    EXPECT_TRUE(tableIsSound(all));
}

// Arguments that live inside the hash itself.
TEST(ATHashRemove, ArgumentsInsideTheSameHash)
{
    ATHash<AString, int> h;
    for (int i = 0; i < 5; ++i)
        h.insertMulty(S(QString("key%1").arg(i % 2)), i);
    const ATHash<AString, int> &ch = h;
    // The key reference points into the array that the removals rewrite, yet all three key0
    // entries must still go.
    h.remove(ch.keyAt(0)); // a reference into the key array
    EXPECT_EQ(h.count(), 2);
    EXPECT_EQ(h.indexOf(S("key1")), 0);
    EXPECT_EQ(h.indexOf(S("key0")), -1);
    EXPECT_TRUE(tableIsSound(h));

    // A value reference into a full value array while a key is added.
    ATHash<int, AString> v;
    for (int i = 0; i < 32; ++i)
        v[i] = S(QString("value%1").arg(i));
    const ATHash<int, AString> &cv = v;
    // With 32 entries, the value argument lives in the very value array that the new entry
    // extends, and it must still arrive intact.
    v.insert(100, cv.valueAt(3));
    v.insertMulty(101, cv.valueAt(4));
    EXPECT_EQ(v[100], S("value3"));
    EXPECT_EQ(v[101], S("value4"));
    // Key and value both come from the hash; key 5 is present, so its value becomes value6.
    v.insert(cv.keyAt(5), cv.valueAt(6));
    EXPECT_EQ(v[5], S("value6"));
}

TEST(ATHashLookup, CopiesShareStorage)
{
    ATHash<AString, AString> h;
    h[S("name")] = S("value");
    AString k = h.keyAt(0);
    AString v = h.valueAt(0);
    // keyAt and valueAt hand out copies that share the stored strings, giving a count of 2.
    // Appending to a copy must leave the stored strings as they were.
    EXPECT_EQ(k.refCount(), 2);
    EXPECT_EQ(v.refCount(), 2);
    v.appendChar('!');
    k.appendChar('!');
    EXPECT_EQ(h[S("name")], S("value"));
    EXPECT_EQ(h.keyAt(0), S("name"));
}

// ---- equality -------------------------------------------------------------

TEST(ATHashEquality, Cases)
{
    ATHash<AString, Digests> a, b;
    // d1 and d2 differ only in md5.
    Digests d1{4, {1}, {2}, {3}}, d2{4, {1}, {2}, {4}};
    a[S("slot1")] = d1;
    a[S("slot2")] = d2;
    EXPECT_TRUE(a == a);
    ATHash<AString, Digests> shared = a;
    EXPECT_TRUE(a == shared);
    EXPECT_TRUE((ATHash<int, int>() == ATHash<int, int>()));

    b[S("slot2")] = d2;
    b[S("slot1")] = d1;
    // The insertion order differs, so equality must look entries up by key instead of comparing
    // them by index.
    EXPECT_TRUE(a == b);
    b[S("slot2")].md5 = {9};
    EXPECT_FALSE(a == b);
    b[S("slot2")] = d2;
    ATHash<AString, Digests> c = b;
    c.remove(S("slot1"));
    // c has the same count as a but holds slot3 in place of slot1.
    c[S("slot3")] = d1;
    EXPECT_FALSE(a == c);

    // Different table sizes do not matter.
    ATHash<int, int> big, small;
    for (int i = 0; i < 600; ++i)
        big[i] = i;
    for (int i = 599; i >= 0; --i)
        small[i] = i;
    for (int i = 20; i < 600; ++i) {
        big.remove(i);
        small.remove(i);
    }
    // big keeps its 5 bits (599 >> 5 = 18): shrinking to 3 would need fewer than 12 entries, and
    // 20 remain.
    EXPECT_NE(bitsOf(big), 3);
    // small is rebuilt at 3 bits in descending order, so the two tables hold the same entries with
    // different bucket counts and index orders.
    small.clear();
    for (int i = 19; i >= 0; --i)
        small[i] = i;
    EXPECT_TRUE(big == small);

    // Repeated keys: (k,1),(k,1) vs (k,1),(k,2).
    ATHash<AString, int> r1, r2;
    r1.insertMulty(S("k"), 1);
    r1.insertMulty(S("k"), 1);
    r2.insertMulty(S("k"), 1);
    r2.insertMulty(S("k"), 2);
    // As these two expectations show, equality with repeated keys is not symmetric. Each left
    // entry is checked against the value that a look-up in the right side reaches: r1's two 1s
    // both match r2's first 1, but r2's 2 does not match r1's 1.
    EXPECT_TRUE(r1 == r2);
    EXPECT_FALSE(r2 == r1);
}

TEST(ATHashEquality, NestedTablesCompareDeeply)
{
    // Builds a three-level table. reversed swaps the insertion order of a and b at the top, so
    // only the leaf number decides equality.
    auto build = [](int leaf, bool reversed) {
        Tagged root;
        root.isTable = true;
        Tagged inner;
        inner.isTable = true;
        Tagged deep;
        deep.isTable = true;
        deep.table[S("leaf")].number = leaf;
        inner.table[S("deep")] = deep;
        inner.table[S("n")].number = 5;
        if (reversed) {
            root.table[S("b")].number = 2;
            root.table[S("a")] = inner;
        } else {
            root.table[S("a")] = inner;
            root.table[S("b")].number = 2;
        }
        return root;
    };
    EXPECT_TRUE(build(1, false) == build(1, true));
    EXPECT_FALSE(build(1, false) == build(2, true));
}

// ---- model-based random test ----------------------------------------------

namespace {

// Reference: a vector in index order, removal moving the last into the hole,
// and the bucket bit count by the sizing rule.
template <typename K>
struct Model
{
    // The items in index order; together with bits, this is the model's whole state.
    std::vector<std::pair<K, int>> items;
    int bits = 3;
    int find(const K &k) const
    {
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].first == k)
                return int(i);
        }
        return -1;
    }
    void rehash()
    {
        const int cnt = int(items.size());
        // Same rule as the table: nb is the bit length of count >> 5, at least 3. Growth happens
        // at once, but a shrink happens only below one and a half times the smaller bucket count,
        // for example to 3 bits below 12 entries.
        int nb = std::max(3, bitLength(uint32_t(cnt) >> 5));
        if (nb > bits || (nb < bits && cnt < (1 << nb) + (1 << nb) / 2))
            bits = nb;
    }
    int add(const K &k, int v)
    {
        // rehash runs before the append, so it sees the count without the new item.
        rehash();
        items.emplace_back(k, v);
        return int(items.size()) - 1;
    }
    int setValue(const K &k, int v)
    {
        const int i = find(k);
        if (i >= 0) {
            items[i].second = v;
            return i;
        }
        return add(k, v);
    }
    void removeIndex(int i)
    {
        // Removal moves the last item into the hole, as the table does, so the indices stay
        // comparable.
        items[i] = items.back();
        items.pop_back();
    }
};

template <typename K>
::testing::AssertionResult matches(const ATHash<K, int> &h, const Model<K> &m)
{
    if (h.count() != int(m.items.size()))
        return ::testing::AssertionFailure() << "count " << h.count() << " vs " << m.items.size();
    if (h.block()->bits != m.bits)
        return ::testing::AssertionFailure() << "bits " << h.block()->bits << " vs " << m.bits;
    for (int i = 0; i < h.count(); ++i) {
        if (!(h.keyAt(i) == m.items[i].first) || h.valueAt(i) != m.items[i].second)
            return ::testing::AssertionFailure() << "entry " << i << " differs";
        // The keys are unique in these runs, so each key must lead back to its own index.
        if (h.indexOf(m.items[i].first) != i)
            return ::testing::AssertionFailure() << "indexOf of entry " << i;
    }
    return tableIsSound(h);
}

template <typename K>
void runModel(const std::function<K(int)> &key, unsigned seed, int steps, int keyRange)
{
    using H = ATHash<K, int>;
    // The seed is fixed, so a failing step can be replayed.
    std::mt19937 rng(seed);
    H h;
    Model<K> m;
    std::vector<std::pair<H, Model<K>>> snaps;
    for (int step = 0; step < steps; ++step) {
        // Op ranges: below 30 insert, 45 write through operator[], 52 read through operator[], 70
        // remove, 80 removeAt with explicit rehash, 85 set, 92 snapshot, 96 set from a snapshot,
        // 98 assign a snapshot, 99 clear. Op 98, and the snapshot cases while no snapshot exists,
        // do nothing.
        const int op = int(rng() % 100);
        const K k = key(int(rng() % keyRange));
        const int v = int(rng() % 1000);
        if (op < 30) {
            ASSERT_EQ(h.insert(k, v), m.setValue(k, v));
        } else if (op < 45) {
            h[k] = v;
            m.setValue(k, v);
        } else if (op < 52) {
            const int i = m.find(k);
            // A read of an absent key adds it with 0, so the model adds it too.
            ASSERT_EQ(h[k], i >= 0 ? m.items[i].second : 0);
            if (i < 0)
                m.add(k, 0);
        } else if (op < 70) {
            h.remove(k);
            const int i = m.find(k);
            if (i >= 0)
                m.removeIndex(i);
            // remove may shrink the table, so the model applies its rule as well, even when
            // nothing was removed.
            m.rehash();
        } else if (op < 80) {
            // The bare removeAt needs the handle's own block and leaves the size alone until
            // rehash.
            h.detach();
            const int i = h.indexOf(k);
            ASSERT_EQ(i, m.find(k));
            if (i >= 0) {
                h.removeAt(i);
                m.removeIndex(i);
            }
            h.rehash();
            m.rehash();
        } else if (op < 85) {
            h.set(k, v);
            m.setValue(k, v);
        } else if (op < 92) {
            // Snapshots share blocks with h, and later changes to h must not reach them; the
            // checks every 97 steps and at the end confirm this.
            if (snaps.size() < 4)
                snaps.emplace_back(h, m);
            else
                snaps[rng() % snaps.size()] = {h, m};
        } else if (op < 96 && !snaps.empty()) {
            const auto &s = snaps[rng() % snaps.size()];
            h.set(s.first);
            // Setting from a snapshot is a run of inserts in the snapshot's index order.
            for (const auto &e : s.second.items)
                m.setValue(e.first, e.second);
        } else if (op < 98 && !snaps.empty()) {
            const auto &s = snaps[rng() % snaps.size()];
            h = s.first;
            m = s.second;
        } else if (op == 99) {
            h.clear();
            m = Model<K>();
        }
        ASSERT_TRUE(matches(h, m)) << "step " << step << " op " << op;
        if (step % 97 == 0) {
            for (const auto &s : snaps)
                ASSERT_TRUE(matches(s.first, s.second)) << "snapshot at step " << step;
        }
    }
    for (const auto &s : snaps)
        ASSERT_TRUE(matches(s.first, s.second));
}

} // namespace

TEST(ATHashModel, IntKeys)
{
    // i * 37 - 5000 spreads the 900 keys over negative and positive values.
    runModel<int>([](int i) { return i * 37 - 5000; }, 1, 6000, 900);
}

TEST(ATHashModel, StringKeys)
{
    // Keys share their even bytes in pairs, so buckets hold look-alikes.
    runModel<AString>([](int i) { return S(QString("k%1x%2").arg(i / 3).arg(i % 3)); }, 2, 4000, 700);
}

TEST(ATHashModel, SixtyFourBitKeys)
{
    // The high half is i and the low half is i % 17, so the fold of both halves decides the
    // bucket.
    runModel<unsigned long long>(
        [](int i) { return (static_cast<unsigned long long>(i) << 32) | unsigned(i % 17); }, 3, 3000,
        600);
}

// ---- bucket order with repeated keys --------------------------------------

namespace {

// A literal reference of the table: buckets as lists of indices, each
// operation editing them step by step, so that the order inside every bucket
// (which decides the entry that look-ups of a repeated key reach) is checked.
template <typename K>
struct BucketModel
{
    std::vector<K> keys;
    std::vector<int> vals;
    // Each bucket lists indices in the exact order the table must keep, starting as 8 empty lists.
    std::vector<std::vector<int>> buckets = std::vector<std::vector<int>>(8);
    int bits = 3;

    std::vector<int> &bucketOf(const K &k)
    {
        return buckets[ATHash<K, int>::keyHash(k) & ((1u << bits) - 1)];
    }
    void rehash()
    {
        const int cnt = int(keys.size());
        // The same sizing rule, but the buckets are rebuilt only when bits actually change, so an
        // unchanged size keeps the current order.
        const int nb = std::max(3, bitLength(uint32_t(cnt) >> 5));
        if (nb == bits || (nb < bits && cnt >= (1 << nb) + (1 << nb) / 2))
            return;
        bits = nb;
        // A rebuild empties every bucket and refills them by index, which leaves each bucket
        // ascending.
        buckets.assign(size_t(1) << nb, {});
        for (int i = 0; i < cnt; ++i)
            bucketOf(keys[i]).push_back(i);
    }
    int find(const K &k)
    {
        for (int e : bucketOf(k)) {
            if (keys[e] == k)
                return e;
        }
        return -1;
    }
    int addKey(const K &k)
    {
        rehash();
        const int n = int(keys.size());
        // A new index always goes to the end of its bucket.
        bucketOf(k).push_back(n);
        keys.push_back(k);
        vals.push_back(0);
        return n;
    }
    int insert(const K &k, int v)
    {
        int i = find(k);
        if (i < 0)
            i = addKey(k);
        vals[i] = v;
        return i;
    }
    int insertMulty(const K &k, int v, bool multi)
    {
        if (!multi) {
            // Only entries in the key's bucket can match.
            for (int e : bucketOf(k)) {
                if (keys[e] == k && vals[e] == v)
                    return e;
            }
        }
        const int n = addKey(k);
        vals[n] = v;
        return n;
    }
    // Finds from in b. When to >= 0, the item is renamed in place; otherwise the bucket's last
    // item takes its slot, so [0,1,2] minus 0 becomes [2,1].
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
    void removeAt(int i)
    {
        const int last = int(keys.size()) - 1;
        // First drop i from its own bucket, then rename the last index to i in its bucket, which
        // mirrors moving the last entry into slot i.
        relist(bucketOf(keys[i]), i, -1);
        if (i != last)
            relist(bucketOf(keys[last]), last, i);
        keys[i] = keys[last];
        keys.pop_back();
        vals[i] = vals[last];
        vals.pop_back();
    }
    void remove(const K &k)
    {
        std::vector<int> &b = bucketOf(k);
        size_t j = 0;
        // j is not advanced after a removal, because slot j now holds another index that still has
        // to be checked.
        while (j < b.size()) {
            if (keys[b[j]] == k)
                removeAt(b[j]);
            else
                ++j;
        }
        // remove rehashes once after every match is gone, so the shrink rule sees the final count.
        rehash();
    }
    std::vector<int> matching(const K &k, bool wantValues)
    {
        std::vector<int> out;
        for (int e : bucketOf(k)) {
            // Matches come in bucket order, which is the order values() and indicesOf() must
            // report.
            if (keys[e] == k)
                out.push_back(wantValues ? vals[e] : e);
        }
        return out;
    }
};

template <typename K>
::testing::AssertionResult sameTable(const ATHash<K, int> &h, const BucketModel<K> &m)
{
    const auto *b = h.block();
    if (h.count() != int(m.keys.size()) || b->bits != m.bits)
        return ::testing::AssertionFailure() << "count/bits " << h.count() << "/" << b->bits;
    for (int i = 0; i < h.count(); ++i) {
        if (!(h.keyAt(i) == m.keys[i]) || h.valueAt(i) != m.vals[i])
            return ::testing::AssertionFailure() << "entry " << i << " differs";
    }
    for (int i = 0; i < (1 << b->bits); ++i) {
        std::vector<int> got;
        for (int j = 0; j < b->buckets[i].length(); ++j)
            got.push_back(b->buckets[i].at(j).index);
        // The order inside each bucket must match, not just the set of indices.
        if (got != m.buckets[size_t(i)])
            return ::testing::AssertionFailure() << "bucket " << i << " order differs";
    }
    return ::testing::AssertionSuccess();
}

template <typename K>
void runBucketModel(const std::function<K(int)> &key, unsigned seed, int steps, int keyRange)
{
    std::mt19937 rng(seed);
    ATHash<K, int> h;
    BucketModel<K> m;
    auto arr = [](const ATArray<int> &a) { return std::vector<int>(a.begin(), a.end()); };
    int maxBits = 3;
    bool shrankBack = false;
    for (int step = 0; step < steps; ++step) {
        // Grow for a while, then shrink, so the table crosses 256 both ways.
        const bool growing = (step / 1500) % 2 == 0;
        const int op = int(rng() % 100);
        const K k = key(int(rng() % keyRange));
        // Values in 0..3 make the unique insertMulty often hit an equal pair.
        const int v = int(rng() % 4);
        // Upper bounds of: insertMulty, insertMulty unique, insert, find-or-insert,
        // addKey, remove, removeAt; the rest looks up.
        static const int grow[7] = {30, 45, 55, 60, 65, 68, 72};
        // Per 100 ops, growing gives 30, 15, 10, 5, 5, 3 and 4 to the seven operations and 28 to
        // look-ups; shrinking gives 3, 3, 2, 2, 2, 58 and 20, with 10 look-ups.
        static const int shrink[7] = {3, 6, 8, 10, 12, 70, 90};
        const int *t = growing ? grow : shrink;
        if (op < t[0]) {
            ASSERT_EQ(h.insertMulty(k, v), m.insertMulty(k, v, true));
        } else if (op < t[1]) {
            ASSERT_EQ(h.insertMulty(k, v, false), m.insertMulty(k, v, false));
        } else if (op < t[2]) {
            ASSERT_EQ(h.insert(k, v), m.insert(k, v));
        } else if (op < t[3]) {
            h[k] = v;
            m.insert(k, v);
        } else if (op < t[4]) {
            // addKey and removeAt act on the block as it stands, so h detaches first.
            h.detach();
            ASSERT_EQ(h.addKey(k), m.addKey(k));
        } else if (op < t[5]) {
            h.remove(k);
            m.remove(k);
        } else if (op < t[6]) {
            if (h.count() > 0) {
                const int i = int(rng() % uint32_t(h.count()));
                h.detach();
                h.removeAt(i);
                // removeAt leaves the size alone, and the explicit rehash applies the rule in both
                // the table and the model.
                h.rehash();
                m.removeAt(i);
                m.rehash();
            }
        } else {
            ASSERT_EQ(h.indexOf(k), m.find(k)) << "step " << step;
            ASSERT_EQ(arr(h.values(k)), m.matching(k, true)) << "step " << step;
            ASSERT_EQ(arr(h.indicesOf(k)), m.matching(k, false)) << "step " << step;
        }
        ASSERT_TRUE(sameTable(h, m)) << "step " << step << " op " << op;
        maxBits = std::max(maxBits, m.bits);
        // shrankBack needs bits to have reached 4 (a rehash seeing 256 entries) and then to have
        // returned to 3 (fewer than 12 entries).
        shrankBack |= maxBits > 3 && m.bits == 3;
    }
    EXPECT_GE(maxBits, 4);
    EXPECT_TRUE(shrankBack);
}

} // namespace

// The key values overlap: i = 3 and i = 48 both give 4.
TEST(ATHashBucketOrder, RepeatedKeysIntKeys)
{
    // Few distinct keys, all in a handful of buckets: long runs of repeats.
    runBucketModel<int>([](int i) { return (i % 6) * 8 + (i / 6) * 3 - 20; }, 11, 6000, 60);
}

TEST(ATHashBucketOrder, RepeatedKeysStringKeys)
{
    runBucketModel<AString>([](int i) { return S(QString("n%1%2").arg(i % 4).arg(i / 4)); }, 12, 4000,
                            40);
}

// The worked case: (k,1), (k,2), (k,3) among other keys of the same bucket.
TEST(ATHashBucketOrder, RemovalReordersTheBucket)
{
    ATHash<int, int> h;
    // 3 & 7 = 11 & 7 = 3, so all four entries share bucket 3, listed as [0,1,2,3].
    h.insertMulty(3, 1);  // 0
    h.insertMulty(11, 9); // 1, same bucket as 3
    h.insertMulty(3, 2);  // 2
    h.insertMulty(3, 3);  // 3
    auto arr = [](const ATArray<int> &a) { return std::vector<int>(a.begin(), a.end()); };
    EXPECT_EQ(arr(h.values(3)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(arr(h.indicesOf(3)), (std::vector<int>{0, 2, 3}));
    h.detach();
    h.removeAt(1); // bucket [0,1,2,3] -> [0,3,2] -> renumber 3 as 1: [0,1,2]
    EXPECT_EQ(arr(h.indicesOf(3)), (std::vector<int>{0, 1, 2}));
    // After the first removal, index 1 holds the former entry 3 with value 3, so the bucket order
    // [0,1,2] gives the values 1, 3, 2.
    EXPECT_EQ(arr(h.values(3)), (std::vector<int>{1, 3, 2}));
    h.removeAt(0); // [0,1,2] -> [2,1] -> renumber 2 as 0: [0,1]
    EXPECT_EQ(arr(h.values(3)), (std::vector<int>{2, 3}));
    EXPECT_EQ(h.indexOf(3), 0);
    // After both removals the bucket lists index 0 first, holding 2, so look-ups of 3 reach the
    // value 2.
    EXPECT_EQ(h[3], 2);
    EXPECT_EQ(h.indicesOf(11).length(), 0);
}

TEST(ATHashShare, ReleaseLeavesAUsableEmptyHandle)
{
    ATHash<int, AString> a;
    a[1] = S("one");
    ATHash<int, AString> b = a;
    // release drops b's share and leaves b on a new empty 3-bit block; a becomes the sole owner,
    // and b stays usable.
    b.release();
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(b.block()->bits, 3);
    EXPECT_EQ(a.block()->refCount, 1);
    EXPECT_EQ(a[1], S("one"));
    b[2] = S("two");
    EXPECT_EQ(b.indexOf(2), 0);
    a.release();
    EXPECT_EQ(a.count(), 0);
}

// The bare primitives called on a block that another handle still shares
// give this handle its own block instead of changing the other's entries.
TEST(ATHashShare, PrimitivesOnASharedBlockLeaveOtherHandlesAlone)
{
    using H = ATHash<AString, int>;
    // Each primitive runs on b while b shares a's 40-entry block. addKey appends at index 40 even
    // for a present key, and a key read from b's own array must stay valid while b gets its own
    // block.
    const std::vector<std::pair<const char *, std::function<void(H &)>>> ops = {
        {"addKey", [](H &h) { EXPECT_EQ(h.addKey(S("k1")), 40); }},
        {"addKey of its own key",
         [](H &h) { EXPECT_EQ(h.addKey(static_cast<const H &>(h).keyAt(3)), 40); }},
        {"removeAt", [](H &h) { h.removeAt(0); }},
        {"removeAt last", [](H &h) { h.removeAt(39); }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        H a;
        for (int i = 0; i < 40; ++i)
            a[S(QString("k%1").arg(i))] = i;
        const auto before = entries(a);
        H b = a;
        op.second(b);
        EXPECT_EQ(entries(a), before);
        EXPECT_EQ(a.block()->refCount, 1);
        EXPECT_TRUE(tableIsSound(a, true));
        // After a removal, b's buckets may be in any order, so only soundness is checked.
        EXPECT_TRUE(tableIsSound(b));
    }
}
