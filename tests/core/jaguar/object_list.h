// Writes Tom's objects into the test bus from named fields, so a test reads
// as a list: bitmap, scaled bitmap, GPU, branch and stop objects. Phrases
// are stored big-endian; addresses are byte addresses (multiples of 8; links
// and data addresses are divided by 8 here).
#pragma once

#include <cstdint>

#include "jaguar_test_bus.h"

namespace objlist {

// The type occupies the low 3 bits of phrase 0, as phrase0 masks it with 7.
enum Type : uint32_t { BITMAP = 0, SCALED = 1, GPU = 2, BRANCH = 3, STOP = 4 };

// Writes straight into bus.mem: no window is consulted and accesses is not counted; each byte
// address wraps modulo 16 MB.
inline void poke64(jaguarTestBus &bus, uint32_t a, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        bus.mem[(a + uint32_t(i)) & 0xFFFFFF] = uint8_t(v >> (56 - 8 * i));
}
inline uint64_t peek64(const jaguarTestBus &bus, uint32_t a)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | bus.mem[(a + uint32_t(i)) & 0xFFFFFF];
    return v;
}

// Bits 0-2 type, 3-13 y, 14-23 height, 24-42 link/8, 43-63 data/8; the low 3 bits of link and data
// are dropped, e.g. link 0x1000 puts 0x200 at bit 24.
inline uint64_t phrase0(uint32_t type, uint32_t y, uint32_t height, uint32_t link, uint32_t data)
{
    return uint64_t(type & 7) | (uint64_t(y & 0x7FF) << 3) | (uint64_t(height & 0x3FF) << 14) |
           (uint64_t((link >> 3) & 0x7FFFF) << 24) | (uint64_t((data >> 3) & 0x1FFFFF) << 43);
}

struct Bitmap
{
    uint32_t y = 0, height = 1, link = 0, data = 0;
    int x = 0;
    uint32_t depth = 3, pitch = 1, stride = 1, phrases = 1, index = 0, firstPixel = 0;
    bool reflect = false, rmw = false, transparent = false;
    // Scaled objects only (32 = 1.0).
    uint32_t hscale = 32, vscale = 32, remainder = 32;

    // Bits 0-11 x (so x = -1 becomes 0xFFF), 12-14 depth, 15-17 pitch, 18-27 stride, 28-37
    // phrases, 38-44 index, 45 reflect, 46 rmw, 47 transparent, 49-54 firstPixel; bit 48 stays
    // zero.
    uint64_t phrase1() const
    {
        return uint64_t(uint32_t(x) & 0xFFF) | (uint64_t(depth & 7) << 12) | (uint64_t(pitch & 7) << 15) |
               (uint64_t(stride & 0x3FF) << 18) | (uint64_t(phrases & 0x3FF) << 28) |
               (uint64_t(index & 0x7F) << 38) | (uint64_t(reflect) << 45) | (uint64_t(rmw) << 46) |
               (uint64_t(transparent) << 47) | (uint64_t(firstPixel & 0x3F) << 49);
    }
    void write(jaguarTestBus &bus, uint32_t at) const
    {
        poke64(bus, at, phrase0(BITMAP, y, height, link, data));
        poke64(bus, at + 8, phrase1());
    }
    // A scaled object takes 24 bytes: the third phrase holds hscale in bits 0-7, vscale in 8-15
    // and remainder in 16-23.
    void writeScaled(jaguarTestBus &bus, uint32_t at) const
    {
        poke64(bus, at, phrase0(SCALED, y, height, link, data));
        poke64(bus, at + 8, phrase1());
        poke64(bus, at + 16, uint64_t(hscale & 0xFF) | (uint64_t(vscale & 0xFF) << 8) | (uint64_t(remainder & 0xFF) << 16));
    }
};

inline void branch(jaguarTestBus &bus, uint32_t at, uint32_t condition, uint32_t y, uint32_t link)
{
    // The condition goes into the height field, bits 14-16; the data field is zero.
    poke64(bus, at, phrase0(BRANCH, y, condition & 7, link, 0));
}
inline void stop(jaguarTestBus &bus, uint32_t at, bool interrupt)
{
    // Bit 3, the low bit of the y field, carries the interrupt flag; every other bit but the type
    // is zero.
    poke64(bus, at, STOP | (interrupt ? 8u : 0u));
}
inline void gpu(jaguarTestBus &bus, uint32_t at) { poke64(bus, at, GPU); }
inline void raw(jaguarTestBus &bus, uint32_t at, uint64_t p0) { poke64(bus, at, p0); }

}  // namespace objlist
