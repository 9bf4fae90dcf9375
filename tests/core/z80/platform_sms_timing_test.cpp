// The Sega machine's frame loop against the plain one it replaces: the video
// chip clocked after every single dot with the interrupt line tested after
// each, the processor stepped one instruction at a time, and every line
// drawn without the chip's caches. Both run the test cartridges side by side from the same input; after
// every frame the whole device tree (CPU, memories, chips, counters) and every
// call the host received (pictures, samples, back colours, screen modes, in
// their order) must be the same.
//
// MARLITH_Z80_DIFF_FRAMES=<n> runs n frames of each cartridge instead of the
// few hundred that fit the test budget.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "machine_rig.h"
#include "platform_sms.h"

namespace {

using z80test::Bytes;
using z80test::input;

enum { Up = 0, Down = 1, Left = 2, Right = 3, L = 4, R = 5, Start = 6 };

// The frame with the chip clocked dot by dot. The machine's port handlers
// catch up owed dots first; here each step's dots are clocked after it, and
// what is owed when a step starts (only at a frame start: a Pause, a state)
// is held aside during the step, so that they find nothing, as the plain
// handlers (one dot before a read) did.
void dotByDotFrame(platformSMS &m)
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(m.execCounter);
    const int n = m.updateInput();
    int32_t budget = platformSMS::kFrameCycles - n;
    m.sgTicks += n;
    m.tickCounter += uint32_t(n);
    m.vdlpTicks += 15 * n;
    while (budget > 0) {
        const int32_t aside = m.vdlpTicks > 4 ? m.vdlpTicks - 4 : 0;
        m.vdlpTicks -= aside;
        int32_t c = m.cpu.step();
        m.sgTicks += c;
        m.vdlpTicks += 15 * c + aside;
        while (m.sgTicks > 80) {
            m.sgTicks -= 81;
            m.psg.generateSample();
        }
        while (m.vdlpTicks > 4) {
            m.vdlpTicks -= 10;
            if (m.vdp.dot == 42)
                m.vdp.vramChanged();    // the line drawn next without the caches
            m.vdp.clock();
            if (m.vdp.interruptLine()) {
                const int k = m.cpu.irq(0);
                if (k) {
                    c += k;
                    m.sgTicks += k;
                    m.vdlpTicks += 15 * k;
                }
            }
        }
        m.tickCounter += uint32_t(c);
        budget -= c;
    }
    fe->xSyncAudio();
    fe->xStopCounter(m.execCounter);
}

struct Script
{
    int frames;
    // The input of frame f (both machines get the same).
    ATArray<feInputData> (*input)(int f);
    // Called on both machines before frame f of n.
    void (*poke)(platformSMS &m, int f, int n);
};

int framesOr(int n)
{
    const char *e = std::getenv("MARLITH_Z80_DIFF_FRAMES");
    const int v = e ? std::atoi(e) : 0;
    return v > 0 ? v : n;
}

// Runs both loops side by side; false (with a message) at the first frame
// where they part.
::testing::AssertionResult sideBySide(const Bytes &cart, const Script &s)
{
    z80test::LoggingHost host;
    host.setMedium(0, cart);
    auto plain = std::make_unique<platformSMS>();
    auto fast = std::make_unique<platformSMS>();
    host.log.clear();
    const int frames = framesOr(s.frames);
    for (int f = 0; f < frames; ++f) {
        if (s.poke) {
            s.poke(*plain, f, frames);
            s.poke(*fast, f, frames);
        }
        const ::testing::AssertionResult same = z80test::sameFrame(host, *plain, *fast, s.input(f), f, dotByDotFrame);
        if (!same)
            return same;
    }
    return ::testing::AssertionSuccess();
}

Bytes smsCart()
{
    std::ifstream f(MARLITH_SMS_CART, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Pads in both ports, buttons and START presses, changing every few frames.
ATArray<feInputData> busyInput(int f)
{
    switch ((f / 7) % 8) {
    case 0: return input(2, {});
    case 1: return input(2, {{0, Right}, {0, Down}});
    case 2: return input(2, {{0, L}, {1, Up}, {1, R}});
    case 3: return input(2, {{0, Start}});
    case 4: return input(2, {{0, Left}, {0, Up}, {0, R}});
    case 5: return input(2, {{1, Start}, {1, Left}});
    case 6: return input(1, {{0, Down}});
    default: return input(2, {{0, Right}, {1, Down}, {1, L}});
    }
}

TEST(SmsFrameLoop, MasterSystemCartridgeMatchesTheDotByDotLoop)
{
    const Bytes cart = smsCart();
    ASSERT_EQ(cart.size(), 131072u);
    // The cartridge's line interrupt every 96 lines, then on every line, then
    // with the line interrupt switched off and on again by the debugger; now
    // and then a frame starts with dots owed (as a restored state may).
    const Script s{300, busyInput, [](platformSMS &m, int f, int n) {
        if (f % 5 == 4)
            m.vdlpTicks += 10 * (f % 23) + 5;
        if (f == n / 3)
            m.vdp.regs[vdlpTMS99XXA::kR10] = 0;
        if (f == 2 * n / 3)
            m.vdp.regs[vdlpTMS99XXA::kR0] &= uint8_t(~0x10);
        if (f == 5 * n / 6)
            m.vdp.regs[vdlpTMS99XXA::kR0] |= 0x10;
    }};
    EXPECT_TRUE(sideBySide(cart, s));
}

TEST(SmsFrameLoop, PortPollingProgramMatchesTheDotByDotLoop)
{
    // Port reads and the H latch all the time, Pause presses, the line
    // interrupt reprogrammed and left pending with interrupts off; frames
    // that start with dots owed, so that the first instruction's accesses
    // must not see them.
    const Bytes cart = z80test::image("sms_poll_cart");
    ASSERT_EQ(cart.size(), 16384u);
    EXPECT_TRUE(sideBySide(cart, Script{300, busyInput, [](platformSMS &m, int f, int) {
        m.vdlpTicks += 10 * (f % 23) + 5;
    }}));

    // The program does what the comparison relies on.
    FakeFrontend host;
    host.setMedium(0, cart);
    platformSMS m;
    for (int f = 0; f < 60; ++f) {
        host.inputScript.push_back(busyInput(f));
        m.runFrame();
    }
    EXPECT_GT(m.ram[2] | m.ram[3] << 8, 60 * 40);     // interrupts
    EXPECT_GE(m.ram[6], 1);                         // Pause NMIs
    EXPECT_NE(m.ram[0] | m.ram[1] << 8, 0);           // sum of port reads
}

TEST(SmsFrameLoop, SgCartridgeMatchesTheDotByDotLoop)
{
    const Bytes cart = z80test::image("sg_test_cart");
    ASSERT_FALSE(cart.empty());
    EXPECT_TRUE(sideBySide(cart, Script{300, busyInput, nullptr}));
}

TEST(SmsFrameLoop, GameGearCartridgeMatchesTheDotByDotLoop)
{
    const Bytes cart = z80test::image("gg_test_cart");
    ASSERT_FALSE(cart.empty());
    EXPECT_TRUE(sideBySide(cart, Script{300, busyInput, nullptr}));
}

}  // namespace
