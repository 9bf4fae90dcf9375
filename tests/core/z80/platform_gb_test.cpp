// The Game Boy machine exists by name only.
#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "machine_rig.h"
#include "platform_gb.h"

namespace {

TEST(GbMachine, EmptyPlatform)
{
    FakeFrontend fe;
    platformGB m;
    EXPECT_EQ(z80test::text(m.name), "GameBoy");
    EXPECT_EQ(m.childCount(), 0);
    ASSERT_EQ(m.blocks().count(), 1);
    EXPECT_EQ(z80test::text(m.blocks().keyAt(0)), "TickCounter");

    m.tickCounter = 77;
    m.setOption(0, 1);
    for (int f = 0; f < 3; ++f)
        m.runFrame();
    m.redraw(true);
    m.reset();
    EXPECT_EQ(m.tickCounter, 77u);
    EXPECT_EQ(m.statusText().length(), 0);
    // It talks to the host not at all.
    EXPECT_TRUE(fe.frames.empty());
    EXPECT_TRUE(fe.audioFrames.empty());
    EXPECT_TRUE(fe.screenModes.empty());
    EXPECT_EQ(fe.audioSyncs, 0);
    EXPECT_TRUE(fe.counters.empty());
}

}  // namespace
