/*
 * Tests ATSet, an insertion-ordered hash set whose values sit in a reference-counted block of hash
 * buckets. It checks the indexes that insert and indexOf return, the order remove leaves behind,
 * when the table grows and shrinks, that copies stay isolated under copy-on-write, unite, and
 * release. Each test builds sets through the public calls and then reads the block directly. After
 * a change, setIsSound checks the bucket structure so that an order-only check cannot hide a
 * broken index.
 */
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "astring.h"
#include "atset.h"

namespace {

// Copies the values in index order into a std::vector, so whole sets can be compared with
// EXPECT_EQ.
template <typename T>
std::vector<T> items(const ATSet<T> &s)
{
    return std::vector<T>(s.values().begin(), s.values().end());
}

// Walks all 2^bits buckets and checks each stored index: it must lie in [0, count), appear in
// exactly one bucket entry, and sit in the bucket picked by the low bits of its value's hash. It
// then checks that every index was seen and that no value occurs twice. It returns an
// AssertionResult so the failing reason reaches the test output.
template <typename T>
::testing::AssertionResult setIsSound(const ATSet<T> &s)
{
    const auto *b = s.block();
    const int n = s.count();
    std::vector<int> seen(n, 0);
    // With bits 3, mask is 7 and the loop visits buckets 0 to 7.
    const uint32_t mask = (1u << b->bits) - 1;
    for (int i = 0; i <= int(mask); ++i) {
        for (int j = 0; j < b->buckets[i].length(); ++j) {
            const int e = b->buckets[i].at(j).index;
            if (e < 0 || e >= n || ++seen[e] > 1)
                return ::testing::AssertionFailure() << "bad index " << e;
            if ((ATHashKey<T>::hash(s.valueAt(e)) & mask) != uint32_t(i))
                return ::testing::AssertionFailure() << "index " << e << " in wrong bucket";
        }
    }
    for (int e = 0; e < n; ++e) {
        if (seen[e] != 1)
            return ::testing::AssertionFailure() << "index " << e << " missing";
        // A quadratic duplicate scan, fine for the at most 600 values used here.
        for (int f = 0; f < e; ++f) {
            if (s.valueAt(f) == s.valueAt(e))
                return ::testing::AssertionFailure() << "value repeated at " << f << ", " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ATSet, InsertIndexOfAndRemove)
{
    ATSet<int> s;
    EXPECT_EQ(s.block()->bits, 3);
    EXPECT_EQ(s.indexOf(10), -1);
    EXPECT_EQ(s.insert(10), 0);
    EXPECT_EQ(s.insert(20), 1);
    EXPECT_EQ(s.insert(30), 2);
    // Inserting a value already present returns its existing index and adds nothing.
    EXPECT_EQ(s.insert(20), 1);
    EXPECT_EQ(items(s), (std::vector<int>{10, 20, 30}));
    EXPECT_TRUE(s.contains(30));

    struct Row
    {
        int value;
        std::vector<int> expect;
    };
    // Removing a value moves the last value into its slot: removing 10 from {10,20,30} gives
    // {30,20}. Removing 30, the last value, keeps the order, and an absent 99 changes nothing.
    for (const Row &r : {Row{10, {30, 20}}, Row{30, {10, 20}}, Row{99, {10, 20, 30}}}) {
        SCOPED_TRACE(r.value);
        // Each row changes a copy, and the check on s afterwards confirms the shared block was not
        // altered.
        ATSet<int> c = s;
        c.remove(r.value);
        EXPECT_EQ(items(c), r.expect);
        for (size_t i = 0; i < r.expect.size(); ++i)
            EXPECT_EQ(c.indexOf(r.expect[i]), int(i));
        EXPECT_TRUE(setIsSound(c));
        EXPECT_EQ(items(s), (std::vector<int>{10, 20, 30}));
    }

    // A present value still gives a shared set a private block.
    ATSet<int> copy = s;
    EXPECT_EQ(copy.insert(10), 0);
    EXPECT_NE(copy.block(), s.block());
    // After the copy detached, s is again the only holder of its block.
    EXPECT_EQ(s.block()->refCount, 1);

    ATSet<int> neg;
    neg.insert(-1);
    neg.insert(-9);
    EXPECT_EQ(neg.indexOf(-9), 1);
    // Both negative values land in bucket 7, so indexOf must tell them apart within one chain.
    EXPECT_EQ(neg.block()->buckets[7].length(), 2);
}

// The asserted rule keeps bits at 3 up to 256 values, 4 up to 512 and 5 beyond, which is 32 values
// per bucket: 8*32=256, 16*32=512.
TEST(ATSet, TableGrowsAndShrinksByTheRule)
{
    ATSet<unsigned long long> s;
    for (unsigned long long v = 0; v < 600; ++v) {
        // These values differ in both 32-bit halves.
        s.insert(v * 0x100000001ull + 3);
        const int n = int(v) + 1;
        ASSERT_EQ(s.block()->bits, n <= 256 ? 3 : n <= 512 ? 4 : 5) << n;
    }
    EXPECT_TRUE(setIsSound(s));

    ATSet<int> t;
    for (int i = 0; i < 300; ++i)
        t.insert(i);
    ASSERT_EQ(t.block()->bits, 4);
    for (int i = 0; i < 300; ++i) {
        t.remove(i);
        const int left = 299 - i;
        // With 16 buckets the table keeps bits 4 while 12 or more values remain and drops to 3
        // below that, far under the growth point of 257.
        ASSERT_EQ(t.block()->bits, left >= 12 ? 4 : 3) << left;
    }
}

TEST(ATSet, CopiesAreIsolated)
{
    ATSet<AString> a;
    for (int i = 0; i < 50; ++i)
        a.insert(AString(QString("v%1").arg(i)));
    const std::vector<AString> before = items(a);
    ATSet<AString> b = a;
    b.insert(AString("new"));
    ATSet<AString> c = a;
    c.remove(AString("v3"));
    ATSet<AString> d = a;
    // d detaches explicitly, so removeAt and rehash work on its own block.
    d.detach();
    d.removeAt(0);
    d.rehash();
    EXPECT_EQ(items(a), before);
    EXPECT_TRUE(setIsSound(a));
    EXPECT_TRUE(setIsSound(b));
    EXPECT_TRUE(setIsSound(c));
    EXPECT_TRUE(setIsSound(d));
    // removeAt(0) moved the last value, v49, into index 0.
    EXPECT_EQ(d.valueAt(0), AString("v49"));
}

TEST(ATSet, Unite)
{
    ATSet<int> a;
    for (int v : {1, 2, 3})
        a.insert(v);
    // Uniting a set with itself adds nothing.
    a.unite(a);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    ATSet<int> sub;
    sub.insert(2);
    a.unite(sub);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3}));
    ATSet<int> more;
    for (int v : {9, 2, 7})
        more.insert(v);
    ATSet<int> snap = a;
    // New values are appended in the other set's order, skipping 2, which is already present; snap
    // and more keep their own contents.
    a.unite(more);
    EXPECT_EQ(items(a), (std::vector<int>{1, 2, 3, 9, 7}));
    EXPECT_EQ(items(snap), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(items(more), (std::vector<int>{9, 2, 7}));
    EXPECT_TRUE(setIsSound(a));
}

TEST(ATSet, StringsDifferingAtOddBytes)
{
    ATSet<AString> s;
    // The two texts differ only in their second byte, yet they must get separate indexes.
    EXPECT_EQ(s.insert(AString("ab")), 0);
    EXPECT_EQ(s.insert(AString("ac")), 1);
    EXPECT_EQ(s.indexOf(AString("ac")), 1);
    EXPECT_EQ(s.indexOf(AString("ad")), -1);
    EXPECT_TRUE(setIsSound(s));

    // The removed value may be a reference into the set itself.
    const ATSet<AString> &cs = s;
    s.remove(cs.valueAt(0));
    EXPECT_EQ(items(s), (std::vector<AString>{AString("ac")}));
}

TEST(ATSet, ReleaseLeavesAUsableEmptyHandle)
{
    ATSet<int> a;
    for (int v : {4, 5, 6})
        a.insert(v);
    ATSet<int> b = a;
    // release drops b's share and leaves b a fresh empty block with the initial 3 bits, so a later
    // insert starts again at index 0.
    b.release();
    EXPECT_EQ(b.count(), 0);
    EXPECT_EQ(b.block()->bits, 3);
    EXPECT_EQ(a.block()->refCount, 1);
    EXPECT_EQ(items(a), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(b.insert(5), 0);
    EXPECT_EQ(b.indexOf(4), -1);
}

TEST(ATSet, RemoveAtOnASharedBlockLeavesTheOtherHandleAlone)
{
    ATSet<int> a;
    for (int v = 0; v < 20; ++v)
        a.insert(v * 3);
    const std::vector<int> before = items(a);
    ATSet<int> b = a;
    // Index 2 holds 6; removing it puts the last value, 57 (19*3), into index 2 of b only.
    b.removeAt(2);
    EXPECT_EQ(items(a), before);
    EXPECT_TRUE(setIsSound(a));
    EXPECT_EQ(b.count(), 19);
    EXPECT_EQ(b.valueAt(2), 57);
    EXPECT_EQ(b.indexOf(6), -1);
    EXPECT_TRUE(setIsSound(b));
}
