// Builders of Jaguar software images for the tests: cartridges behind our
// header block (with or without a 512-byte copier header), "JAGR"
// executables and COFF executables (magic 0x0150, 28-byte optional header,
// 40-byte section headers, raw data after the table), and readers of the
// machine's memory order (guest byte a at host byte a ^ 1).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dumpadapter_jaguar.h"

namespace jagimg {

using Bytes = std::vector<uint8_t>;

inline void putBE32(Bytes &b, size_t at, uint32_t v)
{
    if (b.size() < at + 4)
        b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
inline void putBE16(Bytes &b, size_t at, uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2, 0);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Pseudo-random program bytes.
inline Bytes pattern(size_t n, uint32_t seed = 1)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &v : b) {
        x = x * 1103515245u + 12345u;
        v = uint8_t(x >> 16);
    }
    return b;
}

// Our header block followed by the program (which starts at 0x802000).
inline Bytes cartridge(const Bytes &program, bool copierHeader = false)
{
    Bytes b;
    if (copierHeader)
        b.assign(jaguarImage::kCopierHeader, 0x5A);
    const uint8_t *h = jaguarImage::headerBlock();
    b.insert(b.end(), h, h + jaguarImage::kHeaderBlock);
    b.insert(b.end(), program.begin(), program.end());
    return b;
}

// The cartridge header's longs at 0x400 in b: the ROM configuration, the
// entry and the flags.
inline void putCartridgeHeader(Bytes &b, uint32_t entry, uint32_t flags = 0, size_t at = 0)
{
    putBE32(b, at + jaguarImage::kConfigAt, jaguarImage::kRomConfig);
    putBE32(b, at + jaguarImage::kEntryAt, entry);
    putBE32(b, at + jaguarImage::kFlagsAt, flags);
}

// A cartridge image whose entry long at 0x404 is entry (no header block:
// the program's bytes fill the rest, the header's longs in place).
inline Bytes rawCartridge(size_t size, uint32_t entry)
{
    Bytes b = pattern(size, 7);
    putCartridgeHeader(b, entry);
    return b;
}

inline Bytes jagr(int type, uint32_t load, uint32_t entry, const Bytes &program)
{
    Bytes b(type == 3 ? 0x2E : 0x2A, 0);
    std::memcpy(&b[0x1C], "JAGR", 4);
    b[0x21] = uint8_t(type);
    putBE32(b, 0x22, load);
    if (type == 3)
        putBE32(b, 0x2A, entry);
    b.insert(b.end(), program.begin(), program.end());
    return b;
}

struct Section
{
    std::string name;      // ".text", ".data", ".bss"
    uint32_t address;
    Bytes data;            // raw data; empty for .bss
    uint32_t size = 0;     // used when data is empty (.bss)
};

inline Bytes coff(const std::vector<Section> &sections, uint32_t optionalFill = 0)
{
    const size_t n = sections.size();
    Bytes b(48 + 40 * n, 0);
    putBE16(b, 0, 0x0150);
    putBE16(b, 2, uint16_t(n));
    putBE16(b, 16, 28);
    for (size_t i = 20; i < 48; ++i)
        b[i] = uint8_t(optionalFill);
    for (size_t k = 0; k < n; ++k) {
        const Section &s = sections[k];
        const size_t h = 48 + 40 * k;
        for (size_t i = 0; i < 8 && i < s.name.size(); ++i)
            b[h + i] = uint8_t(s.name[i]);
        putBE32(b, h + 8, s.address);
        putBE32(b, h + 12, s.address);
        putBE32(b, h + 16, s.data.empty() ? s.size : uint32_t(s.data.size()));
        if (!s.data.empty()) {
            putBE32(b, h + 20, uint32_t(b.size()));
            b.insert(b.end(), s.data.begin(), s.data.end());
        }
    }
    return b;
}

// Guest reads of an area in memory order.
inline uint8_t guest8(const uint8_t *area, uint32_t a) { return area[a ^ 1]; }
inline uint16_t guest16(const uint8_t *area, uint32_t a)
{
    uint16_t v;
    std::memcpy(&v, area + a, 2);
    return v;
}
inline uint32_t guest32(const uint8_t *area, uint32_t a)
{
    return uint32_t(guest16(area, a)) << 16 | guest16(area, a + 2);
}
inline uint32_t be32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

} // namespace jagimg
