#include <gtest/gtest.h>

#include "astring.h"
#include "atring.h"

TEST(ATRing, CountsAndPositions)
{
    ATRing<int> r(7);
    EXPECT_EQ(r.slots(), 8);
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.readPos(), 0);
    EXPECT_EQ(r.writePos(), 0);

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(r.push(i));
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(r.pop(), i);
    for (int i = 10; i < 14; ++i)
        ASSERT_TRUE(r.push(i));
    // Write index 2, read index 6: entries in slots 6, 7, 0, 1.
    EXPECT_EQ(r.writePos(), 2);
    EXPECT_EQ(r.readPos(), 6);
    EXPECT_EQ(r.count(), 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(r.at(p), 10 + p);

    // One slot always stays free.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.push(20 + i));
    EXPECT_EQ(r.count(), 7);
    EXPECT_FALSE(r.push(99));
    EXPECT_EQ(r.count(), 7);

    int expect[] = {10, 11, 12, 13, 20, 21, 22};
    for (int v : expect)
        EXPECT_EQ(r.pop(), v);
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.readPos(), r.writePos());
    // Popping an empty ring returns the slot at the read index (slot 5,
    // written by the first round) and moves nothing.
    EXPECT_EQ(r.pop(), 5);
    EXPECT_EQ(r.readPos(), r.writePos());
}

TEST(ATRing, StringSlotsAreReleased)
{
    AString held("entry");
    {
        ATRing<AString> r(3);
        r.push(held);
        r.push(held);
        EXPECT_EQ(held.refCount(), 3);
        EXPECT_EQ(r.pop(), held);
        // The popped slot keeps its string until overwritten or destroyed.
        EXPECT_EQ(held.refCount(), 3);
    }
    EXPECT_EQ(held.refCount(), 1);
}

// Positions past either end wrap around the ring instead of leaving it.
TEST(ATRing, PositionsWrapAroundTheSlots)
{
    ATRing<int> r(3); // 4 slots
    for (int i = 0; i < 3; ++i)
        r.push(i);
    r.pop();
    r.pop();
    r.push(7); // read index 2, write index 0: entries 2, 7
    ASSERT_EQ(r.count(), 2);
    struct Row
    {
        int position;
        int value;
    };
    const Row rows[] = {{0, 2}, {1, 7}, {2, 0}, {-1, 1}, {-2, 0}, {-6, 0}, {5, 7}};
    for (const Row &row : rows)
        EXPECT_EQ(r.at(row.position), row.value) << row.position;
    EXPECT_THROW(ATRing<char> big(INT32_MAX), std::bad_alloc);
}
