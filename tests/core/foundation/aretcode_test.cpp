/*
 * Tests ARetCode, which holds one int32_t code. Self-assignment, setCode and assignment from a
 * number each return the object itself, any int32_t value is kept, and setCode dispatches
 * virtually through a base pointer.
 */
#include <gtest/gtest.h>

#include <memory>

#include "aretcode.h"

namespace {

TEST(ARetCode, HoldsOneCode)
{
    ARetCode r(7);
    EXPECT_EQ(r.code(), 7);
    ARetCode &self = r;
    r = self;
    EXPECT_EQ(r.code(), 7);
    EXPECT_EQ(&r.setCode(-1), &r);
    EXPECT_EQ(r.code(), -1);
    EXPECT_EQ(&(r = 0), &r);
    EXPECT_EQ(r.code(), 0);
    r = ARetCode(INT32_MIN);
    EXPECT_EQ(r.code(), INT32_MIN);
}

// A derived result code sees the assignments through the base.
struct CountingRetCode : ARetCode
{
    using ARetCode::operator=;
    int sets = 0;
    // Counts calls so the test can see a call through ARetCode* reach this override.
    ARetCode &setCode(int32_t c) override
    {
        ++sets;
        return ARetCode::setCode(c);
    }
};

TEST(ARetCode, OperationsAreVirtual)
{
    auto d = std::make_unique<CountingRetCode>();
    ARetCode *base = d.get();
    base->setCode(5);
    EXPECT_EQ(d->sets, 1);
    EXPECT_EQ(base->code(), 5);
    std::unique_ptr<ARetCode> owned(d.release());
    owned.reset(); // the deleting destructor through the base
}

} // namespace
