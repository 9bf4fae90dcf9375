#include "acore.h"

#include <gtest/gtest.h>

// The chief header pulls in every foundation type; the types work together.
TEST(ACore, FoundationTypesWorkTogether) {
    ATHash<AString, AVariant> table;
    table[AString("name")] = AVariant(AString("Марлит"));
    table[AString("size")] = AVariant(static_cast<long long>(42));
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(table.valueAt(1).toInt(), 42);
    AData bytes;
    bytes.append("abc", 3);
    EXPECT_EQ(bytes.size(), 3);
}
