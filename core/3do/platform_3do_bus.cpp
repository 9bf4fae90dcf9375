// 3DO address decoding: the ARM's bus operations and the devices' write reports.
//
// Regions by address >> 20: 0x000-0x002 RAM (0x002 is video memory), 0x030
// the ROM window, 0x031 the NVRAM window, 0x032 SPORT, 0x033 MADAM, 0x034
// CLIO, 0x060 the BIOS half of the ROM; anything else is unmapped.
#include <algorithm>

#include "platform_3do.h"

namespace {

// Each bus operation picks a region from the top 12 bits of the address. RAM stores notify the
// word registry only when a watch sits on that word. Data reads and byte writes of video memory
// first bring back any FBO-owned copy unless lowAccuracy is set. Device write reports reach the
// registries through reportWrite: below video memory it notifies word by word, and inside it by
// whole 2 KB pages. CEL and SPORT reports skip entries of kind 0x10002.
constexpr uint32_t Unmapped = 0xBADACCE5;

// The NVRAM window is the 256 KB at offset 0x40000 of the 0x031 region, where bits 18-19 equal 1.
// Each guest word holds one NVRAM byte, so 0x03140004 maps to byte 1, and the index wraps at
// 0x7FFF.
inline bool inNvramWindow(uint32_t a) { return (a & 0xC0000) == 0x40000; }
inline uint32_t nvramIndex(uint32_t a) { return (a >> 2) & 0x7FFF; }

}  // namespace

void platform3DO::write32(uint32_t a, uint32_t v)
{
    switch (a >> 20) {
    case 0x000:
    case 0x001:
    case 0x002: {
        const uint32_t w = a >> 2;
        // Within RAM, a >> 2 stays below 0xC0000, so no further bound check is needed. The
        // registry is only notified when the word's slot is nonzero.
        ramWords[w] = v;
        if (wordRanges->slots[w])
            wordRanges->notify(w);
        return;
    }
    case 0x031:
        if (inNvramWindow(a))
            nvram[nvramIndex(a)] = uint8_t(v);
        return;
    case 0x032:
        sport.write(a & 0xFFFC, v);
        return;
    case 0x033: {
        const uint32_t r = madam.write(a, v);
        // A write to 0x03300100 returns the CEL cycle count, which is kept in CEL2ARMClocks. A
        // count of zero puts the CEL engine in its Idle state.
        if (a == 0x03300100) {
            CEL2ARMClocks = r;
            if (r == 0)
                cel->setState(gfxCELEngine::Idle);
        }
        return;
    }
    case 0x034:
        clio.writeReg(a, v);
        return;
    default:
        return;
    }
}

void platform3DO::write8(uint32_t a, uint8_t v)
{
    switch (a >> 20) {
    // Unless lowAccuracy is set, a byte write into video memory first brings back any FBO-owned
    // copy covering the address, so the byte merges into the current word.
    case 0x002:
        if (!lowAccuracy)
            writeBackSurfaceAt(a);
        [[fallthrough]];
    case 0x000:
    case 0x001: {
        // Guest bytes are big-endian within each host word: guest byte 0 of a word is host byte 3,
        // hence a ^ 3.
        reinterpret_cast<uint8_t *>(ramWords.get())[a ^ 3] = v;
        const uint32_t w = a >> 2;
        if (wordRanges->slots[w])
            wordRanges->notify(w);
        return;
    }
    case 0x031:
        if (inNvramWindow(a))
            nvram[nvramIndex(a)] = v;
        return;
    default:
        return;
    }
}

uint32_t platform3DO::read32(uint32_t a)
{
    switch (a >> 20) {
    case 0x002:
        if (!lowAccuracy)
            writeBackSurfaceAt(a);
        [[fallthrough]];
    case 0x000:
    case 0x001:
        return ramWords[a >> 2];
    case 0x030:
        // romHalf selects the second megabyte of romWords (offset 0x40000 words) when bit 2 of
        // CLIO register 0x084 is set. The 0x060 region always reads the BIOS half.
        return romWords[romHalf() + ((a & 0xFFFFF) >> 2)];
    case 0x060:
        return romWords[(a & 0xFFFFF) >> 2];
    case 0x031:
        // An NVRAM read returns its byte zero-extended to a word.
        return inNvramWindow(a) ? nvram[nvramIndex(a)] : Unmapped;
    case 0x032:
        // Only the first 8 KB of the SPORT region reads anything: the latch value at that word
        // offset.
        return (a & 0xFFFFE000) == 0x03200000 ? sport.latchSource(a & 0x1FFC) : Unmapped;
    case 0x033:
        return madam.read(a);
    case 0x034:
        return clio.readReg(a);
    default:
        return Unmapped;
    }
}

// Instruction fetches reach only RAM and ROM, and they skip the surface write-back that data reads
// of video memory do.
uint32_t platform3DO::fetch32(uint32_t a)
{
    switch (a >> 20) {
    case 0x000:
    case 0x001:
    case 0x002:
        return ramWords[a >> 2];
    case 0x030:
        return romWords[romHalf() + ((a & 0xFFFFF) >> 2)];
    case 0x060:
        return romWords[(a & 0xFFFFF) >> 2];
    default:
        return Unmapped;
    }
}

uint8_t platform3DO::read8(uint32_t a)
{
    const uint8_t *rom = reinterpret_cast<const uint8_t *>(romWords.get());
    switch (a >> 20) {
    case 0x002:
        if (!lowAccuracy)
            writeBackSurfaceAt(a);
        [[fallthrough]];
    case 0x000:
    case 0x001:
        return reinterpret_cast<const uint8_t *>(ramWords.get())[a ^ 3];
    case 0x030:
        // romHalf counts words, so it is scaled by 4 to give a byte offset.
        return rom[4 * romHalf() + ((a & 0xFFFFF) ^ 3)];
    case 0x060:
        return rom[(a & 0xFFFFF) ^ 3];
    case 0x031:
        // Unmapped bytes read as 0, not as the unmapped word pattern.
        return inNvramWindow(a) ? nvram[nvramIndex(a)] : 0;
    default:
        return 0;
    }
}

uint32_t *platform3DO::hostReadPointer(uint32_t a, int count)
{
    // count is in bytes, and the span must stay inside one 1 MB region: a = 0x000FFFFC with count
    // 4 ends at 0x100000 and is refused. The end is summed in 64 bits, so it cannot wrap.
    const uint64_t end = uint64_t(a) + uint64_t(int64_t(count));
    if (count < 0 || (a >> 20) != (end >> 20))
        return nullptr;
    switch (a >> 20) {
    case 0x002:
        if (!lowAccuracy)
            writeBackSurfaceAt(a);
        [[fallthrough]];
    case 0x000:
    case 0x001:
        return ramWords.get() + (a >> 2);
    case 0x030:
        return romWords.get() + romHalf() + ((a & 0xFFFFF) >> 2);
    case 0x060:
        return romWords.get() + ((a & 0xFFFFF) >> 2);
    default:
        return nullptr;
    }
}

uint32_t *platform3DO::hostWritePointer(uint32_t a, int count)
{
    const uint64_t end = uint64_t(a) + uint64_t(int64_t(count));
    // Only RAM is reachable here. Every word of the span is reported to the word registry before
    // the pointer is returned, that is, before the caller writes.
    if (count < 0 || a > 0x2FFFFF || end > 0x2FFFFF)
        return nullptr;
    for (uint64_t p = a; p < end; p += 4) {
        const uint32_t w = uint32_t(p >> 2);
        if (wordRanges->slots[w])
            wordRanges->notify(w);
    }
    return ramWords.get() + (a >> 2);
}

void platform3DO::notifyWords(uint32_t first, uint32_t end, bool exceptSurfaces)
{
    const int32_t *slots = wordRanges->slots;
    for (uint32_t w = first; w < end; ++w) {
        if (!slots[w])
            continue;
        if (exceptSurfaces)
            wordRanges->notifyExcept(w, 0x10002);
        else
            wordRanges->notify(w);
    }
}

void platform3DO::reportWrite(uint32_t address, uint32_t count, bool exceptSurfaces)
{
    // Device addresses are not checked by their registers: clip to RAM.
    const uint64_t lo = address;
    // A report of zero length, or one starting at or above 0x300000, does nothing.
    const uint64_t hi = std::min<uint64_t>(lo + count, 0x300000);
    if (lo >= hi)
        return;
    const uint32_t first = uint32_t(lo >> 2);
    // end rounds up so a partial last word is included: address 0x100002 with count 4 covers words
    // 0x40000 and 0x40001.
    const uint32_t end = uint32_t((hi + 3) >> 2);
    // A report that starts below video memory is handled word by word, even where it runs on into
    // video memory.
    if (lo <= 0x1FFFFF) {
        notifyWords(first, end, exceptSurfaces);
        return;
    }
    const int32_t *pages = pageRanges->slots;
    for (uint32_t w = first; w < end;) {
        // Each whole, aligned 512-word page notifies the page registry once; other words fall back
        // to the word registry. For example, address 0x200800 with count 0x900 notifies page 1 for
        // words 0x80200-0x803FF, then words 0x80400-0x8043F one at a time.
        if ((w & 0x1FF) == 0 && w + 512 <= end) {
            const uint32_t page = (w - 0x80000) >> 9;
            if (pages[page]) {
                if (exceptSurfaces)
                    pageRanges->notifyExcept(page, 0x10002);
                else
                    pageRanges->notify(page);
            }
            w += 512;
        } else {
            notifyWords(w, w + 1, exceptSurfaces);
            ++w;
        }
    }
}

void platform3DO::onDmaWrite(uint32_t address, uint32_t count)
{
    // DMA reports notify every entry, surfaces included.
    reportWrite(address, count, false);
}

void platform3DO::onCelWrite(uint32_t address, uint32_t count)
{
    // CEL reports skip entries of kind 0x10002.
    reportWrite(address, count, true);
}

void platform3DO::onSportPageWrite(int page)
{
    // Pages number the 512 2 KB pages of video memory; any other number is ignored.
    if (page < 0 || page >= 0x200)
        return;
    if (pageRanges->slots[page])
        pageRanges->notifyExcept(uint32_t(page), 0x10002);
}
