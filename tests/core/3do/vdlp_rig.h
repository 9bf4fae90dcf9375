// Rig of the VDLP tests: display lists and frame buffers written into guest
// RAM, a root that answers surface searches from a list the test fills, and
// a field run as CLIO drives it.
#pragma once

#include <cstdint>
#include <vector>

#include "chip_rig.h"
#include "fake_frontend.h"
#include "vdlp_3do.h"
#include "vram_surface.h"

namespace vdlprig {

// Root with video-memory surfaces registered by the test.
class SurfaceRoot : public chiprig::RecordingRoot
{
public:
    void findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind) override
    {
        ++searches;
        for (const MemoryWatch &w : watches)
            if ((kind == -1 || kind == w.kind) && address >= w.address && address - w.address < w.size)
                out.append(w);
    }
    void addSurface(vramSurface *s)
    {
        MemoryWatch w;
        w.address = s->start;
        w.size = s->size;
        w.user = s;
        w.kind = 0x10002;
        watches.push_back(w);
    }
    std::vector<MemoryWatch> watches;
    int searches = 0;
};

inline uint32_t dmaWord(int lines, int words = 0, int modulo = 0,
                        uint32_t flags = vdlp3DO::EnDMA | vdlp3DO::CurrOver | vdlp3DO::PrevOver)
{
    return flags | uint32_t(modulo) << 23 | uint32_t(words) << 9 | uint32_t(lines);
}

// Guest RAM with list and frame-buffer writers.
struct Memory
{
    chiprig::GuestRam ram;

    uint32_t *vram() { return ram.data() + 0x80000; }
    void put(uint32_t address, uint32_t value) { ram.at(address) = value; }
    // A list entry; returns the address after it.
    uint32_t entry(uint32_t at, uint32_t dma, uint32_t current, uint32_t previous, uint32_t next,
                   const std::vector<uint32_t> &words = {})
    {
        put(at, dma);
        put(at + 4, current);
        put(at + 8, previous);
        put(at + 12, next);
        for (size_t k = 0; k < words.size(); ++k)
            put(at + 16 + 4 * uint32_t(k), words[k]);
        return at + 16 + 4 * uint32_t(words.size());
    }
    uint16_t &half(uint32_t address) { return reinterpret_cast<uint16_t *>(ram.data())[(address ^ 2) >> 1]; }
    // Pixel (x, y) of a frame buffer of `width` pixels per line.
    static uint32_t pixelAddress(uint32_t base, int width, int x, int y)
    {
        return base + uint32_t(width) * 4 * uint32_t(y / 2) + 2 * uint32_t(y % 2) + 4 * uint32_t(x);
    }
    uint16_t &pixel(uint32_t base, int width, int x, int y) { return half(pixelAddress(base, width, x, y)); }
};

// One field: lines 0 … last, present when scanLine asks for it.
inline int runField(vdlp3DO &v, int lastLine)
{
    int presents = 0;
    for (int n = 0; n <= lastLine; ++n)
        if (v.scanLine(uint32_t(n))) {
            v.present(false);
            ++presents;
        }
    return presents;
}

}  // namespace vdlprig
