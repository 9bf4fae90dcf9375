// The blitter's data path: source alignment, the four-lane adder, the logic
// function unit, the comparators and the masked write merge. Values are four
// 16-bit lanes, lane 0 in bits 0-15, byte j in bits 8j to 8j + 7.
#include "gfx_blitter.h"

// The shift has two parts: bits 3-5 count whole bytes, bits 0-2 count bits. The byte part applies
// only in phrase mode with the source enabled.
uint32_t gfxBlitter::sourceShift(bool phraseMode)
{
    const uint32_t cmd = regs[B_CMD >> 2];
    const int dg = (cmd & C_DSTA2) ? 1 : 0;
    const uint32_t ps = psOf(dg);
    const uint32_t dx = pointerOf(dg) & 0xFFFF, sx = pointerOf(1 - dg) & 0xFFFF;
    // The x distance between destination and source, in bits, wraps mod 2^32; only its low six
    // bits are used. For example, ps 4, dx 5 and sx 2 give 48 (0x30), a six-byte shift.
    const uint32_t d = (dx - sx) << ps;
    const bool sen = (cmd & C_SRCEN) != 0;
    uint32_t shift = (phraseMode && sen) ? d & 0x38 : 0;
    // With bit comparison in phrase mode, the low bits come from the destination x alone, not from
    // the distance.
    if (phraseMode && (cmd & C_BCOMPEN)) {
        switch (ps) {
        case 3: shift |= dx & 7; break;
        case 4: shift |= dx & 3; break;
        case 5: shift |= dx & 1; break;
        default: break;
        }
    } else if (sen) {
        shift |= d & 7;
    }
    return shift;
}

uint64_t gfxBlitter::alignSource(uint64_t newer, uint64_t older, uint32_t shift) const
{
    // bigPix negates the byte and bit parts separately; shift 0x08 becomes 0x78, which sets 0x40
    // and so swaps the two phrases below.
    if (bigPix)
        shift = ((0u - (shift & 0x78)) & 0x78) | ((0u - shift) & 7);
    if (shift & 0x40) {
        const uint64_t t = newer;
        newer = older;
        older = t;
    }
    const uint32_t bytes = (shift >> 3) & 7;
    // With 2 bytes, the result is newer << 16 joined to the top 16 bits of older.
    uint64_t r = bytes ? (newer << (8 * bytes)) | (older >> (64 - 8 * bytes)) : newer;
    const uint32_t b = shift & 7;
    if (b) {
        const uint32_t low = uint32_t(r & 0xFF);
        // Only the lowest byte is rotated by the bit part.
        r = (r & ~0xFFull) | (((low << b) | (low >> (8 - b))) & 0xFF);
    }
    return r;
}

uint16_t gfxBlitter::laneAdd(uint16_t a, uint16_t b, uint32_t carryIn, bool sat, bool eightbit,
                             bool hicinh, uint32_t &carryOut)
{
    const uint32_t sum = uint32_t(a) + b + carryIn;
    carryOut = (sum >> 16) & 1;
    uint32_t r;
    if (!eightbit) {
        // hicinh adds the top nibble with no carry from bit 11.
        r = hicinh ? (((a & 0xF000u) + (b & 0xF000u)) | (sum & 0x0FFF)) : sum;
        r &= 0xFFFF;
        // Saturation clamps when b's sign differs from the carry: 0xFFF0 + 0x0020 gives 0xFFFF,
        // and 0x0010 + 0xFFE0 gives 0.
        if (sat && ((b >> 15) & 1) != carryOut)
            r = carryOut ? 0xFFFF : 0;
        return uint16_t(r);
    }
    const uint32_t low = (a & 0xFFu) + (b & 0xFFu) + carryIn;
    const uint32_t c8 = (low >> 8) & 1;
    // In 8-bit mode, bits 8-11 take no carry from the low byte, and the top nibble takes bit 11's
    // carry unless hicinh.
    const uint32_t t = hicinh ? 0 : (((a & 0xFFFu) + (b & 0xFFFu) + carryIn) >> 12) & 1;
    r = ((((a & 0xFF00u) + (b & 0xFF00u)) & 0x0F00) | ((a & 0xF000u) + (b & 0xF000u) + t * 0x1000) |
         (low & 0xFF)) & 0xFFFF;
    if (sat && ((b >> 7) & 1) != c8)
        r = (r & 0xFF00) | (c8 ? 0xFF : 0);
    return uint16_t(r);
}

uint64_t gfxBlitter::addLanes(uint64_t data, uint64_t increment, int mode)
{
    const bool sat = (mode & 3) != 0;
    const bool eightbit = (mode & 2) != 0;
    const bool hicinh = (mode & 3) == 3;
    const bool chain = sat && !(mode & 4);
    uint64_t out = 0;
    uint32_t carries = 0;
    for (int k = 0; k < 4; ++k) {
        uint32_t c;
        const uint16_t r = laneAdd(uint16_t(data >> (16 * k)), uint16_t(increment >> (16 * k)),
                                   chain ? (carryq >> k) & 1 : 0, sat, eightbit, hicinh, c);
        out |= uint64_t(r) << (16 * k);
        carries |= c << k;
    }
    // carryq is replaced only after all four lanes have read the old value.
    carryq = carries;
    return out;
}

uint8_t gfxBlitter::compareData(uint64_t destination, uint64_t pattern, uint64_t source) const
{
    const uint64_t other = (regs[B_CMD >> 2] & C_CMPDST) ? destination : source;
    const uint64_t x = other ^ pattern;
    uint8_t m = 0;
    for (int i = 0; i < 8; ++i)
        if (!((x >> (8 * i)) & 0xFF))
            m |= uint8_t(1u << i);
    return m;
}

uint8_t gfxBlitter::compareZ(uint64_t sourceZ, uint64_t destinationZ) const
{
    const uint32_t zmode = (regs[B_CMD >> 2] >> 18) & 7;
    uint8_t m = 0;
    for (int k = 0; k < 4; ++k) {
        const uint16_t s = uint16_t(sourceZ >> (16 * k)), d = uint16_t(destinationZ >> (16 * k));
        // Each zmode bit enables one relation (less, equal, greater) for lane k.
        if (((zmode & 1) && s < d) || ((zmode & 2) && s == d) || ((zmode & 4) && s > d))
            m |= uint8_t(1u << k);
    }
    return m;
}
