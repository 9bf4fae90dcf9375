#include <gtest/gtest.h>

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

std::vector<int> ints(const ATArray<int> &a) { return std::vector<int>(a.begin(), a.end()); }

std::vector<unsigned long long> key(const MH &h, int i)
{
    const MH::Key &k = h.keyAt(i);
    return std::vector<unsigned long long>(k.begin(), k.end());
}

// Each entry listed once in the bucket of each of its words, nowhere else.
::testing::AssertionResult listingIsSound(const MH &h)
{
    const auto *b = h.block();
    const uint32_t mask = (1u << b->bits) - 1;
    for (int i = 0; i <= int(mask); ++i) {
        std::vector<int> seen;
        for (int j = 0; j < b->buckets[i].length(); ++j)
            seen.push_back(b->buckets[i].at(j));
        for (int e = 0; e < h.count(); ++e) {
            bool belongs = false;
            for (unsigned long long w : key(h, e))
                belongs |= (MH::wordHash(w) & mask) == uint32_t(i);
            const auto n = std::count(seen.begin(), seen.end(), e);
            if (n != (belongs ? 1 : 0))
                return ::testing::AssertionFailure() << "entry " << e << " listed " << n
                                                     << " times in bucket " << i;
        }
        if (int(seen.size()) > h.count())
            return ::testing::AssertionFailure() << "stray listing in bucket " << i;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(ATMultiHash, FindOrInsertByWholeKey)
{
    MH h;
    h(1, 2).lo = 11;
    EXPECT_EQ(h.count(), 1);
    EXPECT_EQ(h(1, 2).lo, 11u);
    EXPECT_EQ(h.count(), 1);
    h(2, 1);
    EXPECT_EQ(h.count(), 2);
    EXPECT_EQ(key(h, 1), (std::vector<unsigned long long>{2, 1}));

    // Words selecting one bucket are listed once.
    h(5, 5);
    h(5, 13);
    EXPECT_TRUE(listingIsSound(h));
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
    MH snap = h;
    h.detach();
    h.remove(9);
    EXPECT_EQ(h.count(), 3);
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
    EXPECT_EQ(h.insert(1, 2, r), 0);
    EXPECT_EQ(h(1, 2).hi, 5u);
    EXPECT_EQ(h(1, 2).members.block(), r.members.block());
    EXPECT_EQ(h.insert(1, 2, h.valueAt(0)), 0);
}

TEST(ATMultiHash, TableGrowsAndEntriesSurvive)
{
    MH h;
    for (unsigned long long i = 0; i < 300; ++i) {
        h(i, i + 1000).lo = i;
        ASSERT_EQ(h.block()->bits, i < 256 ? 3 : 4) << i;
    }
    EXPECT_TRUE(listingIsSound(h));
    for (unsigned long long i = 0; i < 300; ++i)
        ASSERT_EQ(h(i, i + 1000).lo, i);
    h.detach();
    for (unsigned long long i = 0; i < 295; ++i)
        h.remove(i + 1000);
    EXPECT_EQ(h.count(), 5);
    EXPECT_EQ(h.block()->bits, 3);
    EXPECT_TRUE(listingIsSound(h));
}
