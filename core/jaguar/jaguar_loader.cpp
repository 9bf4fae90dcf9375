#include "jaguar_loader.h"

#include <cstring>

#include "dumpadapter_jaguar.h"
#include "frontend.h"

namespace jaguarLoader {

namespace {

constexpr uint32_t kDramMask = kDramBytes - 1;
constexpr uint32_t kSectionDataMask = 0x7FFFFF;

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A long of an area already in memory order.
uint32_t memLong(const uint8_t *m, uint32_t a)
{
    return uint32_t(m[a ^ 1]) << 24 | uint32_t(m[(a + 1) ^ 1]) << 16 | uint32_t(m[(a + 2) ^ 1]) << 8 |
           m[(a + 3) ^ 1];
}

void putLong(uint8_t *m, uint32_t a, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m[(a + uint32_t(i)) ^ 1] = uint8_t(v >> (24 - 8 * i));
}

// DRAM bytes [address, address + count) from src[i] for i < count, both
// wrapping; only the last 2 MB of a longer run can remain, so only they
// are copied.
template <class Source>
void copyToDram(uint8_t *dram, uint32_t address, uint64_t count, Source src)
{
    uint64_t i = count > kDramBytes ? count - kDramBytes : 0;
    for (; i < count; ++i)
        dram[((address + uint32_t(i)) & kDramMask) ^ 1] = src(uint32_t(i));
}

// Whether a copy of count bytes to DRAM from address (wrapping at 2 MB)
// wrote the DRAM byte that the 68000 reads at a (24 bits).
bool copied(uint32_t a, uint32_t address, uint64_t count)
{
    return a < 0x800000 && ((a - address) & kDramMask) < count;
}

} // namespace

void swapPairs(uint8_t *bytes, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x;
        std::memcpy(&x, bytes + i, 8);
        x = (x & 0x00FF00FF00FF00FFull) << 8 | (x >> 8 & 0x00FF00FF00FF00FFull);
        std::memcpy(bytes + i, &x, 8);
    }
    for (; i + 1 < n; i += 2) {
        const uint8_t t = bytes[i];
        bytes[i] = bytes[i + 1];
        bytes[i + 1] = t;
    }
}

Result place(uint8_t *cart, int c, uint8_t *bootRom, int r, uint8_t *dram)
{
    if (c > kCartridgeBytes)
        c = kCartridgeBytes;
    if (r > kBootRomBytes)
        r = kBootRomBytes;
    Result out;
    out.cartridgeBytes = c;
    out.bootRomBytes = r;
    uint32_t entry = 0;
    bool exec = false;
    const uint32_t loaded = c > 0 ? uint32_t(c) : 0;
    // Where the program's own bytes landed in DRAM: the "JAGR" range, and
    // the sections 0 to sectionsCopied - 1.
    uint32_t jagrAt = 0;
    uint64_t jagrBytes = 0;
    uint32_t sectionsCopied = 0;

    if (!jaguarImage::hasMarks(cart, kCartridgeBytes, 0)) {
        if (std::memcmp(cart + 0x1C, "JAGR", 4) == 0) {
            const uint32_t load = be32(cart + 0x22);
            uint32_t dataAt = 0x2A;
            if (cart[0x21] == 3) {
                entry = be32(cart + 0x2A);
                dataAt = 0x2E;
            } else {
                entry = load;
            }
            // Only bytes that were loaded; nothing when the end of the range
            // (32-bit) is not above the load address.
            if (loaded > dataAt && load + (loaded - dataAt) > load) {
                copyToDram(dram, load, loaded - dataAt, [&](uint32_t i) { return cart[dataAt + i]; });
                jagrAt = load;
                jagrBytes = loaded - dataAt;
            }
            exec = true;
        }
        if ((cart[0] << 8 | cart[1]) == 0x0150) {
            const uint32_t n = uint32_t(cart[2] << 8 | cart[3]);
            const uint32_t e = 88 + 40 * (n - 1);
            if (n != 0 && loaded > e) {
                // The sections of a well-formed file copy no more than the
                // file holds (at least the 2 MB a section may land); a table
                // that asks for more stops there instead of copying for minutes.
                uint64_t budget = loaded > kDramBytes ? loaded : kDramBytes;
                uint32_t k = 0;
                for (; k < n; ++k) {
                    const uint8_t *s = cart + 48 + 40 * k;
                    if (std::memcmp(s + 1, "bss", 3) == 0)
                        continue;
                    const uint32_t phys = be32(s + 8);
                    const uint64_t size = be32(s + 16);
                    const uint64_t cost = size < kDramBytes ? size : kDramBytes;
                    if (cost > budget) {
                        if (gFrontend)
                            gFrontend->xLog(AString::format("COFF: sections %u to %u copy more than the image holds; "
                                                            "not loaded", k, n - 1));
                        break;
                    }
                    budget -= cost;
                    if (std::memcmp(s + 1, "text", 4) == 0 && !exec)
                        entry = phys;
                    if (std::memcmp(s + 1, "text", 4) == 0)
                        exec = true;
                    const uint32_t offset = be32(s + 20);
                    copyToDram(dram, phys, size,
                               [&](uint32_t i) { return cart[(offset + i) & kSectionDataMask]; });
                }
                sectionsCopied = k;
            }
        }
    }

    // Whether the program's entry is one of the bytes it put in DRAM, or
    // in the cartridge area (the file itself).
    const uint32_t a24 = entry & 0xFFFFFF;
    bool entryLoaded = copied(a24, jagrAt, jagrBytes) || (a24 >= 0x800000 && a24 < 0xE00000 && a24 - 0x800000 < loaded);
    for (uint32_t k = 0; k < sectionsCopied && !entryLoaded; ++k) {
        const uint8_t *s = cart + 48 + 40 * k;
        entryLoaded = std::memcmp(s + 1, "bss", 3) != 0 && copied(a24, be32(s + 8), be32(s + 16));
    }

    // Past the bytes read both areas hold 0xFF pairs, which the exchange
    // leaves as they are.
    swapPairs(cart, c > 0 ? (c + 1) & ~1 : 0);
    swapPairs(bootRom, r > 0 ? (r + 1) & ~1 : 0);

    out.executable = exec;
    out.bootRom = r > 0;
    if (r <= 0 || exec) {
        out.entry = exec ? entry : memLong(cart, 0x404);
        putLong(dram, 0, 0x200000);
        putLong(dram, 4, out.entry);
        out.unlockRisc = true;
    } else {
        putLong(dram, 0, memLong(bootRom, 0));
        putLong(dram, 4, memLong(bootRom, 4));
        out.entry = memLong(bootRom, 4);
    }

    // The 68000 starts only on bytes that were loaded.
    const uint32_t a = out.entry & 0xFFFFFF;
    const char *from = "the program";
    bool runnable = exec && entryLoaded;
    if (r > 0 && !exec) {
        from = "the boot ROM";
        runnable = a >= 0xE00000 && a < 0xF00000 && a - 0xE00000 < uint32_t(r);
    } else if (!exec) {
        from = "the cartridge";
        runnable = a >= 0x800000 && a < 0xE00000 && a - 0x800000 < loaded;
    }
    if (!runnable) {
        out.stop68k = true;
        if (gFrontend)
            gFrontend->xLog(c <= 0 && r <= 0
                                ? AString("Warning::> Jaguar: no cartridge and no boot ROM; the 68000 is stopped")
                                : AString::format("Warning::> Jaguar: %s starts at 0x%08X, where none of its bytes "
                                                  "were loaded; the 68000 is stopped", from, out.entry));
    }
    return out;
}

Result load(uint8_t *cartridge, uint8_t *bootRom, uint8_t *dram)
{
    const int c = gFrontend ? gFrontend->xLoadMedia(0, cartridge, kCartridgeBytes) : -1;
    const int r = gFrontend ? gFrontend->xLoadMedia(1, bootRom, kBootRomBytes) : -1;
    return place(cartridge, c, bootRom, r, dram);
}

} // namespace jaguarLoader
