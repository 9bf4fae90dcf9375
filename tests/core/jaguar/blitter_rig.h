// A blitter on the test bus, programmed as a guest does: big-endian register
// writes through the page at 0xF02200 (the command last), the machine's run
// after every byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "gfx_blitter.h"
#include "jaguar_test_bus.h"

using B = gfxBlitter;

// The width field of a flags register for a window width in pixels.
inline uint32_t widthCode(uint32_t width)
{
    for (uint32_t e = 0; e < 16; ++e)
        for (uint32_t m = 0; m < 4; ++m)
            if (((4 + m) << e) == 4 * width)
                return (e << 2) | m;
    ADD_FAILURE() << "no width code for " << width;
    return 0;
}

struct Flags
{
    uint32_t pitch = 0, ps = 4, zo = 0, width = 320, xa = 0, ya = 0, xs = 0, ys = 0, mask = 0;
    uint32_t word() const
    {
        return pitch | (ps << 3) | (zo << 6) | (widthCode(width) << 9) | (mask << 15) | (xa << 16) |
               (ya << 18) | (xs << 19) | (ys << 20);
    }
};

inline uint32_t xy(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }

struct BlitRig
{
    jaguarTestBus bus;
    std::unique_ptr<gfxBlitter> b = std::make_unique<gfxBlitter>("Blitter", nullptr, 1);
    int done = 0;

    void onDone(int v)
    {
        ++done;
        EXPECT_EQ(v, 4);
    }
    BlitRig()
    {
        bus.bindPhrases(b->bus);
        bus.attachPage(*b, 0xF02200, 0xF022FF);
        b->blitDone.bind<&BlitRig::onDone>(this);
    }
    void set(uint32_t offset, uint32_t v) { bus.write32(0xF02200 + offset, v); }
    void set64(uint32_t offset, uint64_t v)
    {
        set(offset, uint32_t(v));
        set(offset + 4, uint32_t(v >> 32));
    }
    uint32_t get(uint32_t offset) { return bus.read32(0xF02200 + offset); }
    void fill(uint32_t from, uint32_t bytes, uint8_t v)
    {
        for (uint32_t i = 0; i < bytes; ++i)
            bus.mem[(from + i) & 0xFFFFFF] = v;
    }
};
