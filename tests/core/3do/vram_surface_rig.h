// A 3DO machine without a BIOS whose RAM holds a synthetic guest kernel: the
// kernel base, the item table's directory, one block of 128 entries and
// bitmap item nodes, laid out as the guest's kernel keeps them. Tests add,
// change and break bitmaps and run the machine's surface scan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fake_frontend.h"
#include "platform_3do.h"

namespace surfacerig {

constexpr uint32_t Kernel = 0x10000;
constexpr uint32_t Directory = 0x11000;
constexpr uint32_t Block = 0x12000;
constexpr uint32_t Nodes = 0x13000;       // node of item i at Nodes + 0x40 i
constexpr uint32_t Fb = 0x200000;

inline uint32_t &guestWord(platform3DO &m, uint32_t a) { return m.ramWords[a >> 2]; }
inline uint8_t &guestByte(platform3DO &m, uint32_t a) { return reinterpret_cast<uint8_t *>(m.ramWords.get())[a ^ 3]; }

// The kernel base, the directory and its first block; "Render" hardware.
inline void installKernel(platform3DO &m)
{
    guestWord(m, Kernel + 0xAC) = Directory;
    guestWord(m, Kernel + 0xB0) = 128;        // items in the table
    guestWord(m, Directory) = Block;
    m.KernelBase = int32_t(Kernel);
    m.setOption(0, 2);
}

// Item `item` (1-127) becomes a bitmap node of the given buffer and size.
inline void addBitmap(platform3DO &m, int item, uint32_t start, int32_t width, int32_t height, int32_t owner = 0x77)
{
    const uint32_t n = Nodes + 0x40 * uint32_t(item);
    guestWord(m, Block + 8 * uint32_t(item)) = n;
    guestByte(m, n + 8) = 2;
    guestByte(m, n + 9) = 3;
    guestWord(m, n + 0x18) = uint32_t(item);
    guestWord(m, n + 0x1C) = uint32_t(owner);
    guestWord(m, n + 0x24) = start;
    guestWord(m, n + 0x28) = uint32_t(width);
    guestWord(m, n + 0x2C) = uint32_t(height);
}

struct Rig
{
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m{new platform3DO()};

    Rig() { installKernel(*m); }

    uint32_t &word(uint32_t a) { return m->ramWords[a >> 2]; }
    uint8_t &byte(uint32_t a) { return reinterpret_cast<uint8_t *>(m->ramWords.get())[a ^ 3]; }
    uint16_t &half(uint32_t a) { return reinterpret_cast<uint16_t *>(m->ramWords.get())[(a ^ 2) >> 1]; }
    // Pixel (x, y) of a line-pair bitmap.
    uint16_t &pixel(uint32_t start, int width, int x, int y)
    {
        return half(start + 4 * uint32_t(width) * uint32_t(y / 2) + 2 * uint32_t(y % 2) + 4 * uint32_t(x));
    }

    static uint32_t node(int item) { return Nodes + 0x40 * uint32_t(item); }

    // Item `item` (1-127) becomes a bitmap node of the given buffer and size.
    void bitmap(int item, uint32_t start, int32_t width, int32_t height, int32_t owner = 0x77)
    {
        addBitmap(*m, item, start, width, height, owner);
    }
    void drop(int item) { word(Block + 8 * uint32_t(item)) = 0; }

    void scan() { m->scanSurfaces(); }
    int count() const { return m->surfaceWatches.length(); }
    vramSurface *surface(int i = 0) const { return static_cast<vramSurface *>(m->surfaceWatches.at(i).user); }
    vramSurface *surfaceAt(uint32_t start) const
    {
        for (const MemoryWatch &w : m->surfaceWatches)
            if (w.address == start)
                return static_cast<vramSurface *>(w.user);
        return nullptr;
    }
    void raise(int code, const void *p) { m->raiseEvent(nullptr, code, int64_t(reinterpret_cast<intptr_t>(p))); }
    void bind(vramSurface *s) { raise(0x10100, s); }
    void newer(vramSurface *s) { raise(0x10102, s); }
    FakeFrontend::GpuImage &fbo(const vramSurface *s) { return fe.fbos.at(size_t(s->fbo)); }
    uint32_t &fboPixel(const vramSurface *s, int x, int y) { return fbo(s).pixels.at(size_t(y) * size_t(s->width) + size_t(x)); }
    // Fills a bitmap in guest memory.
    void paint(uint32_t start, int width, int height, uint16_t v)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixel(start, width, x, y) = v;
    }
};

}  // namespace surfacerig
