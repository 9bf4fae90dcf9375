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
