// A Jaguar bus for chip tests: 16 MB of big-endian RAM answering the eight
// bus operations (bytes, words, longs, phrases), with windows that send
// address ranges back to a chip's own host-bus byte accessors, as the
// machine does for 0xF02000-0xF03FFF (Tom) and 0xF1A000-0xF1DFFF (Jerry's
// DSP). Wider accesses to a window become byte accesses, lowest address
// (most significant byte) first. Addresses are taken modulo 16 MB.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class jaguarTestBus
{
public:
    struct Window
    {
        uint32_t lo, hi;   // inclusive
        std::function<uint8_t(uint32_t)> read;
        std::function<void(uint32_t, uint8_t)> write;
    };

    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24, 0);
    std::vector<Window> windows;   // first match wins
    uint32_t windowFloor = 0xFFFFFFFF;
    int64_t accesses = 0;          // every bus operation, window or not

    void addWindow(uint32_t lo, uint32_t hi, std::function<uint8_t(uint32_t)> rd,
                   std::function<void(uint32_t, uint8_t)> wr)
    {
        windows.push_back({lo, hi, std::move(rd), std::move(wr)});
        if (lo < windowFloor)
            windowFloor = lo;
    }
    // Routes a RISC processor's window (its readFromBus / writeFromBus).
    template <typename Chip>
    void attachRisc(Chip &chip, uint32_t lo, uint32_t hi)
    {
        addWindow(lo, hi, [&chip](uint32_t a) { return uint8_t(chip.readFromBus(a, false)); },
                  [&chip](uint32_t a, uint8_t v) { chip.writeFromBus(a, v, false); });
    }
    // Routes a register page whose chip takes byte writes and is run after
    // each one (the blitter), as the machine does.
    template <typename Chip>
    void attachPage(Chip &chip, uint32_t lo, uint32_t hi)
    {
        addWindow(lo, hi, [&chip](uint32_t a) { return uint8_t(chip.readRegister(uint8_t(a))); },
                  [&chip](uint32_t a, uint8_t v) {
                      chip.writeRegister(uint8_t(a), v);
                      chip.run();
                  });
    }
    // Binds the four phrase and byte operations (gfxBlitterBus or alike).
    template <typename B>
    void bindPhrases(B &b)
    {
        b.read8.template bind<&jaguarTestBus::read8>(this);
        b.read64.template bind<&jaguarTestBus::read64>(this);
        b.write8.template bind<&jaguarTestBus::write8>(this);
        b.write64.template bind<&jaguarTestBus::write64>(this);
    }
    // Binds a set of eight bus delegates (riscJaguarBus or alike).
    template <typename B>
    void bind(B &b)
    {
        b.read8.template bind<&jaguarTestBus::read8>(this);
        b.read16.template bind<&jaguarTestBus::read16>(this);
        b.read32.template bind<&jaguarTestBus::read32>(this);
        b.read64.template bind<&jaguarTestBus::read64>(this);
        b.write8.template bind<&jaguarTestBus::write8>(this);
        b.write16.template bind<&jaguarTestBus::write16>(this);
        b.write32.template bind<&jaguarTestBus::write32>(this);
        b.write64.template bind<&jaguarTestBus::write64>(this);
    }

    const Window *windowAt(uint32_t a) const
    {
        if (a < windowFloor)
            return nullptr;
        for (const Window &w : windows)
            if (a >= w.lo && a <= w.hi)
                return &w;
        return nullptr;
    }

    uint8_t byteRead(uint32_t a)
    {
        a &= 0xFFFFFF;
        if (const Window *w = windowAt(a))
            return w->read(a);
        return mem[a];
    }
    void byteWrite(uint32_t a, uint8_t v)
    {
        a &= 0xFFFFFF;
        if (const Window *w = windowAt(a))
            w->write(a, v);
        else
            mem[a] = v;
    }
    uint64_t readN(uint32_t a, int n)
    {
        ++accesses;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | byteRead(a + uint32_t(i));
        return v;
    }
    void writeN(uint32_t a, uint64_t v, int n)
    {
        ++accesses;
        for (int i = 0; i < n; ++i)
            byteWrite(a + uint32_t(i), uint8_t(v >> (8 * (n - 1 - i))));
    }

    uint8_t read8(uint32_t a) { return uint8_t(readN(a, 1)); }
    uint16_t read16(uint32_t a) { return uint16_t(readN(a, 2)); }
    uint32_t read32(uint32_t a) { return uint32_t(readN(a, 4)); }
    uint64_t read64(uint32_t a) { return readN(a, 8); }
    void write8(uint32_t a, uint8_t v) { writeN(a, v, 1); }
    void write16(uint32_t a, uint16_t v) { writeN(a, v, 2); }
    void write32(uint32_t a, uint32_t v) { writeN(a, v, 4); }
    void write64(uint32_t a, uint64_t v) { writeN(a, v, 8); }

    // Plain RAM helpers (no window, not counted).
    uint32_t peek32(uint32_t a) const
    {
        a &= 0xFFFFFF;
        return (uint32_t(mem[a]) << 24) | (uint32_t(mem[a + 1]) << 16) | (uint32_t(mem[a + 2]) << 8) |
               mem[a + 3];
    }
    void poke32(uint32_t a, uint32_t v)
    {
        a &= 0xFFFFFF;
        for (int i = 0; i < 4; ++i)
            mem[a + uint32_t(i)] = uint8_t(v >> (24 - 8 * i));
    }
    uint16_t peek16(uint32_t a) const { return uint16_t((mem[a & 0xFFFFFF] << 8) | mem[(a + 1) & 0xFFFFFF]); }
    void poke16(uint32_t a, uint16_t v)
    {
        mem[a & 0xFFFFFF] = uint8_t(v >> 8);
        mem[(a + 1) & 0xFFFFFF] = uint8_t(v);
    }
};
