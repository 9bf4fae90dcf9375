// A typical CEL list of a 3DO game field, laid into guest RAM: a 320 x 240
// uncoded 16-bit background, 60 coded 8-bit sprites of 32 x 32, 30 packed
// 4-bit sprites of 64 x 48 and 10 coded 6-bit effects of 64 x 64, each with
// its own source (nothing shared, so an uncached run decodes all of them).
// The list starts at TypicalListStart; the frame buffer at 0x200000.
#pragma once

#include <cstdint>
#include <vector>

namespace typical_list {

constexpr uint32_t Start = 0x1000;

struct Writer
{
    uint32_t *ram;   // host-order words
    void w32(uint32_t a, uint32_t v) { ram[a >> 2] = v; }
    void w8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t *>(ram)[a ^ 3] = v; }
    void w16(uint32_t a, uint16_t v) { reinterpret_cast<uint16_t *>(ram)[(a ^ 2) >> 1] = v; }
};

// Flags: absolute pointers, CCB preamble, PLUT loaded, drawn, position given.
constexpr uint32_t Flags = (1u << 29) | (1u << 28) | (1u << 27) | (1u << 22) | (1u << 23) | (1u << 18) |
                           (1u << 17) | (1u << 21);
constexpr uint32_t Packed = 1u << 9;
constexpr uint32_t Last = 1u << 30;

// Lays the list out; returns the number of control blocks.
inline int lay(uint32_t *ramWords)
{
    Writer w{ramWords};
    const uint32_t plut = 0x800;
    for (uint32_t i = 0; i < 32; ++i)
        w.w16(plut + 2 * i, uint16_t(0x0421 * (i + 1)));
    uint32_t seed = 12345;
    auto rnd = [&]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    struct Cel
    {
        uint32_t bpp, width, rows, extraPre0;
        bool packed;
    };
    std::vector<Cel> cels;
    cels.push_back({6, 320, 240, 0x10, false});
    for (int i = 0; i < 60; ++i)
        cels.push_back({5, 32, 32, 0, false});
    for (int i = 0; i < 30; ++i)
        cels.push_back({3, 64, 48, 0, true});
    for (int i = 0; i < 10; ++i)
        cels.push_back({4, 64, 64, 0, false});

    const int depth[8] = {1, 1, 2, 4, 6, 8, 16, 16};
    uint32_t ccb = Start;
    uint32_t data = 0x20000;
    for (size_t k = 0; k < cels.size(); ++k) {
        const Cel &c = cels[k];
        const int bpp = depth[c.bpp];
        const uint32_t next = ccb + 64;
        const bool last = k + 1 == cels.size();
        uint32_t flags = Flags | (c.packed ? Packed : 0) | (last ? Last : 0);
        w.w32(ccb, flags);
        w.w32(ccb + 4, next);
        w.w32(ccb + 8, data);
        w.w32(ccb + 12, plut);
        w.w32(ccb + 16, (rnd() % 300) << 16);
        w.w32(ccb + 20, (rnd() % 200) << 16);
        const uint32_t pre0 = c.bpp | (c.rows - 1) << 6 | c.extraPre0;
        w.w32(ccb + 24, pre0);
        if (c.packed) {
            // Each row: offset byte, literal packets of 16 pixels, end.
            uint32_t at = data;
            for (uint32_t r = 0; r < c.rows; ++r) {
                std::vector<uint8_t> row;
                uint64_t acc = 0;
                int bits = 0;
                auto put = [&](uint32_t v, int n) {
                    acc = acc << n | (v & ((1u << n) - 1));
                    bits += n;
                    while (bits >= 8) {
                        row.push_back(uint8_t(acc >> (bits - 8)));
                        bits -= 8;
                    }
                };
                put(0, 8);
                for (uint32_t p = 0; p < c.width / 16; ++p) {
                    put(1, 2);
                    put(15, 6);
                    for (int x = 0; x < 16; ++x)
                        put(rnd() & 15, bpp);
                }
                put(0, 8);
                if (bits)
                    put(0, 8 - bits);
                while (row.size() % 4 || row.size() < 8)
                    row.push_back(0);
                row[0] = uint8_t((row.size() - 8) / 4);
                for (size_t i = 0; i < row.size(); ++i)
                    w.w8(at + uint32_t(i), row[i]);
                at += uint32_t(row.size());
            }
            data = (at + 0xFF) & ~0xFFu;
        } else {
            const uint32_t rowBytes = ((c.width * uint32_t(bpp) + 31) / 32) * 4 + 8;
            const uint32_t rowWords = (rowBytes - 8) / 4;
            const uint32_t pre1 = (c.width - 1) | (bpp < 8 ? rowWords << 24 : rowWords << 16);
            w.w32(ccb + 28, pre1);
            for (uint32_t i = 0; i < rowBytes * c.rows; i += 4)
                w.w32(data + i, rnd() << 16 | rnd());
            data = (data + rowBytes * c.rows + 0xFF) & ~0xFFu;
        }
        ccb = next;
    }
    return int(cels.size());
}

}  // namespace typical_list
