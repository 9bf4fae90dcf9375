/*
 * Tests devResonator, a Device that holds a frequency, the period derived from it and a running
 * counter, and registers the frequency and counter as two 8-byte "64@r" blocks. The tests check
 * that period stays equal to 1 / frequency through construction, setFrequency and restore. They
 * also check that setFrequency zeroes the counter and reports the change to the parent through
 * raiseEvent.
 */
#include "devresonator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Records the events that reach the root.
struct Root : Device {
    Root() : Device("root", nullptr) {}
    // Returns 77 so a test can see that setFrequency passes the parent's answer back to its
    // caller.
    int64_t raiseEvent(Device *source, int code, int64_t value) override
    {
        lastSource = source;
        lastCode = code;
        lastValue = value;
        return 77;
    }
    Device *lastSource = nullptr;
    int lastCode = -1;
    int64_t lastValue = -1;
};

AData bytesOf(double v)
{
    // The raw bytes of a double in host order: the form restoreState copies into an 8-byte block.
    return AData(&v, sizeof v);
}

TEST(Resonator, ConstructionAndBlocks)
{
    Root root;
    auto *r = new devResonator("Clock", &root, 50.0);
    // 1 / 50 Hz = 0.02.
    EXPECT_DOUBLE_EQ(r->period, 0.02);
    EXPECT_EQ(r->counter, 0.0);
    const ATHash<AString, deviceBlock> &map = r->blocks();
    ASSERT_EQ(map.count(), 2);
    EXPECT_TRUE(map.keyAt(0) == AString("Frequency"));
    EXPECT_TRUE(map.keyAt(1) == AString("Counter"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(map.valueAt(i).size, 8);
        const ATHash<AString, AVariant> &p = map.valueAt(i).properties;
        EXPECT_TRUE(p.valueAt(p.indexOf("type")).toString() == AString("64@r"));
    }
    EXPECT_EQ(map.valueAt(0).data, reinterpret_cast<uint8_t *>(&r->frequency));
    EXPECT_EQ(map.valueAt(1).data, reinterpret_cast<uint8_t *>(&r->counter));
}

TEST(Resonator, SetFrequencyTellsTheParent)
{
    Root root;
    auto *r = new devResonator("Clock", &root, 10.0);
    r->counter = 123.0;
    // After zeroing counter, setFrequency sends event code 1 with value 0 to the parent and
    // returns its answer, 77.
    EXPECT_EQ(r->setFrequency(50.0), 77);
    EXPECT_DOUBLE_EQ(r->period, 0.02);
    EXPECT_EQ(r->counter, 0.0);
    EXPECT_EQ(root.lastSource, r);
    EXPECT_EQ(root.lastCode, 1);
    EXPECT_EQ(root.lastValue, 0);

    devResonator alone("Alone", nullptr, 1.0);
    // With no parent, the event returns 0; a frequency of 0 gives period = 1 / 0, which is
    // infinite.
    EXPECT_EQ(alone.setFrequency(0.0), 0);
    EXPECT_TRUE(std::isinf(alone.period));
}

TEST(Resonator, RestoreAndReset)
{
    devResonator r("Clock", nullptr, 50.0);
    ATHash<AString, AData> onlyCounter;
    onlyCounter.insert("Counter", bytesOf(9.5));
    // Restoring only Counter leaves frequency at 50, so period stays 0.02.
    ASSERT_TRUE(r.restoreState(onlyCounter, 0));
    EXPECT_EQ(r.counter, 9.5);
    EXPECT_DOUBLE_EQ(r.period, 0.02);

    ATHash<AString, AData> both;
    both.insert("Frequency", bytesOf(25.0));
    both.insert("Counter", bytesOf(3.0));
    ASSERT_TRUE(r.restoreState(both, 0));
    EXPECT_EQ(r.frequency, 25.0);
    // A restored Frequency of 25 recomputes period as 1 / 25 = 0.04.
    EXPECT_DOUBLE_EQ(r.period, 0.04);

    r.reset();
    // reset zeroes only the counter; frequency and period keep their restored values.
    EXPECT_EQ(r.counter, 0.0);
    EXPECT_EQ(r.frequency, 25.0);
    EXPECT_DOUBLE_EQ(r.period, 0.04);
}

}  // namespace
