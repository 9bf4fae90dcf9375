// The Sega cartridge mappers: one read / write pair per kind, bound as the
// Z80's read8 / write8 for the whole 64 KB. Each decodes the 4 KB page
// (a >> 12) through a switch (a jump table) and tests the exact register
// addresses inside the page; 0xC000-0xFFFF is the 8 KB work RAM twice.
//
//   0  no paging (images of at most 48 KB; cartridge RAM at 0x8000 when the
//      image is at most 32 KB)
//   1  Sega: control 0xFFFC, pages 0xFFFD-0xFFFF, first 1 KB fixed
//   2  Codemasters: registers 0x0000, 0x4000, 0x8000, RAM banks at 0xA000
//   3  4 PAK All Action: 0x3FFE, 0x7FFF, 0xBFFF
//   4  Korean MSX 8 KB banks: registers 0x0000-0x0003
//   5  Korean: one register at 0xA000
//   6  8 KB banks at 0x4000-0xA000, bit-reversed when bit 7 of the bank is set
//   7  kind 4 with the last 8 KB bank fixed at 0x0000
#include "platform_sms.h"

namespace {

// Mirrors a byte end for end by swapping nibbles, then bit pairs, then single bits; for example
// 0x01 becomes 0x10, then 0x40, then 0x80.
constexpr uint8_t reverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

}  // namespace

// Kind 1 and any kind outside 0 to 7 fall to the default case and get the Sega pair; the pair
// stays bound until the next call.
void platformSMS::bindMapper(int kind)
{
    switch (kind) {
    case 0:
        cpu.read8Binding.bind<&platformSMS::readMapper0>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper0>(this);
        break;
    case 2:
        cpu.read8Binding.bind<&platformSMS::readMapper2>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper2>(this);
        break;
    case 3:
        cpu.read8Binding.bind<&platformSMS::readMapper3>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper3>(this);
        break;
    case 4:
        cpu.read8Binding.bind<&platformSMS::readMapper4>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper4>(this);
        break;
    case 5:
        cpu.read8Binding.bind<&platformSMS::readMapper5>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper5>(this);
        break;
    case 6:
        cpu.read8Binding.bind<&platformSMS::readMapper6>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper6>(this);
        break;
    case 7:
        cpu.read8Binding.bind<&platformSMS::readMapper7>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper7>(this);
        break;
    default:
        cpu.read8Binding.bind<&platformSMS::readMapper1>(this, 0xFF);
        cpu.write8Binding.bind<&platformSMS::writeMapper1>(this);
        break;
    }
}

// Recomputes a read and a write pointer for every direct page of the Z80 from mapperKind and regs;
// a null pointer sends that page's accesses to the bound read8 / write8 pair. The pointers are
// cached, so every register write below calls this again. ROM pages get only a read pointer, so
// writes to them still reach the pair and its register decoding.
void platformSMS::mapPages()
{
    const uint8_t *const base = rom.get();
    // The mask of 8 KB bank numbers, twice as many as the 16 KB pages: for a 128 KB image pageMask
    // is 7 and banks is 15, so there are 16 banks.
    const int banks = 2 * pageMask + 1;
    for (int p = 0; p < cpuZ80::kPageCount; ++p) {
        const uint32_t a = uint32_t(p) << cpuZ80::kPageShift;
        const uint8_t *rd = nullptr;
        uint8_t *wr = nullptr;
        // Both helpers wrap the number with its mask and add the page's offset inside the 16 KB
        // page or 8 KB bank, the same arithmetic as page() and bank().
        auto page16 = [&](int n) { return base + uint32_t(n & pageMask) * 0x4000u + (a & 0x3FFFu); };
        auto bank8 = [&](int n) { return base + uint32_t(n & banks) * 0x2000u + (a & 0x1FFFu); };
        const int slot = int(a >> 12);
        // 0xC000-0xFFFF repeats the 8 KB of work RAM, so 0xE000 lands on ram[0]; kind 1's last
        // page is left null because its top four bytes read back the mapper registers.
        if (slot >= 0xC) {
            // Work RAM, except kind 1's registers in the last page.
            if (mapperKind != 1 || p != cpuZ80::kPageCount - 1)
                rd = wr = ram + (a & 0x1FFF);
        } else {
            switch (mapperKind) {
            case 0:
                // Kind 0 has no register writes, so after reset regs[1] to regs[3] hold 0, 1 and 2
                // and the three windows show the image in order.
                if (slot < 4)
                    rd = page16(regs[1]);
                else if (slot < 8)
                    rd = page16(regs[2]);
                else if (cartRamAt8000_)
                    rd = wr = cartRam + (a & 0x3FFF);
                else
                    rd = page16(regs[3]);
                break;
            case 2:
                // Cartridge RAM covers only 0xA000-0xBFFF and only while bit 7 of regs[0] is set;
                // bits 0-2 pick one of eight 8 KB banks, so regs[0] = 0x83 starts at cartRam +
                // 0x6000.
                if (slot < 4)
                    rd = page16(regs[1]);
                else if (slot < 8)
                    rd = page16(regs[2]);
                else if (slot >= 0xA && (regs[0] & 0x80))
                    rd = wr = cartRam + (regs[0] & 7) * 0x2000 + (a & 0x1FFF);
                else
                    rd = page16(regs[3]);
                break;
            case 3: case 5:
                // The three 16 KB windows use regs[1], regs[2] and regs[3] in turn: slot 5 gives 5
                // / 4 = 1, so regs[2].
                rd = page16(regs[1 + slot / 4]);
                break;
            case 4: case 6: case 7:
                if (slot < 4) {
                    // Kind 7 fixes 0x0000-0x1FFF to the last 8 KB bank: with 128 KB banks is 15
                    // and reads start at offset 0x1E000; the upper half of the first window still
                    // follows regs[1].
                    if (mapperKind == 7 && slot < 2)
                        rd = base + uint32_t(banks) * 0x2000u + a;
                    else
                        rd = page16(regs[1]);
                } else {
                    const int n = regs[2 + (slot - 4) / 2];
                    // A kind 6 bank with bit 7 set stays unmapped, so each read goes through
                    // readMapper6, which reverses the bits.
                    if (mapperKind != 6 || !(n & 0x80))
                        rd = bank8(n);
                }
                break;
            default:
                // For kind 1 the first direct page always reads the start of the image, and bit 3
                // of regs[0] puts cartridge RAM at 0x8000, with bit 2 choosing its upper 16 KB.
                if (p == 0)
                    rd = base + a;
                else if (slot < 4)
                    rd = base + uint32_t(regs[1] & pageMask) * 0x4000u + a;
                else if (slot < 8)
                    rd = page16(regs[2]);
                else if (regs[0] & 0x08)
                    rd = wr = cartRam + ((regs[0] & 0x04) ? 0x4000 : 0) + (a & 0x3FFF);
                else
                    rd = page16(regs[3]);
                break;
            }
        }
        cpu.readPages[p] = rd;
        cpu.writePages[p] = wr;
    }
}

// Bit 7 of the bank number chooses reversal; bank() masks the number with the bank mask, so for
// images of at most 1 MB that bit does not change which bank is read.
uint8_t platformSMS::reversedBank(int n, uint16_t a) const
{
    const uint8_t b = bank(n, a);
    return (n & 0x80) ? reverseBits(b) : b;
}

// ---- kind 0 ----------------------------------------------------------------------

int platformSMS::readMapper0(uint16_t a)
{
    // In kind 0, regs[1] to regs[3] pick the pages, and with cartRamAt8000_ the first 16 KB of
    // cartridge RAM replaces the third window.
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5: case 0x6: case 0x7:
        return page(regs[2], a);
    case 0x8: case 0x9: case 0xA: case 0xB:
        return cartRamAt8000_ ? cartRam[a & 0x3FFF] : page(regs[3], a);
    default:
        return ram[a & 0x1FFF];
    }
}

// Only RAM takes writes here; ROM writes are dropped and no address acts as a register, so
// mapPages() is never needed.
void platformSMS::writeMapper0(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x8: case 0x9: case 0xA: case 0xB:
        if (cartRamAt8000_)
            cartRam[a & 0x3FFF] = v;
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

// ---- kind 1 ----------------------------------------------------------------------

int platformSMS::readMapper1(uint16_t a)
{
    switch (a >> 12) {
    case 0x0:
        // The first 0x400 bytes always come from the start of the image whatever regs[1] holds;
        // the rest of 0x0000-0x3FFF follows regs[1].
        if (a < 0x400)
            return rom[a];
        [[fallthrough]];
    case 0x1: case 0x2: case 0x3:
        return rom[uint32_t(regs[1] & pageMask) * 0x4000u + a];
    case 0x4: case 0x5: case 0x6: case 0x7:
        return page(regs[2], a);
    case 0x8: case 0x9: case 0xA: case 0xB:
        if (regs[0] & 0x08)
            return cartRam[((regs[0] & 0x04) ? 0x4000 : 0) + (a & 0x3FFF)];
        return page(regs[3], a);
    case 0xF:
        // 0xFFFC-0xFFFF read back regs[0] to regs[3] instead of the RAM behind them.
        if (a >= 0xFFFC)
            return regs[a - 0xFFFC];
        [[fallthrough]];
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper1(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x8: case 0x9: case 0xA: case 0xB:
        if (regs[0] & 0x08)
            cartRam[((regs[0] & 0x04) ? 0x4000 : 0) + (a & 0x3FFF)] = v;
        return;
    case 0xF:
        // A register write remaps, then falls through so the RAM byte under it (0x1FFC-0x1FFF)
        // holds the same value.
        if (a >= 0xFFFC) {
            regs[a - 0xFFFC] = v;
            mapPages();
        }
        [[fallthrough]];
    case 0xC: case 0xD: case 0xE:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

// ---- kind 2 ----------------------------------------------------------------------

int platformSMS::readMapper2(uint16_t a)
{
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5: case 0x6: case 0x7:
        return page(regs[2], a);
    case 0x8: case 0x9:
        return page(regs[3], a);
    case 0xA: case 0xB:
        if (regs[0] & 0x80)
            return cartRam[(regs[0] & 7) * 0x2000 + (a & 0x1FFF)];
        return page(regs[3], a);
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper2(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x0:
        // Each Codemasters register answers at one exact address; other bytes of the page are
        // ignored ROM writes.
        if (a == 0x0000) {
            regs[1] = v;
            mapPages();
        }
        return;
    case 0x4:
        if (a == 0x4000) {
            // regs[0] keeps the whole byte as the RAM switch; only without bit 7 is the value also
            // the page for 0x4000, so enabling RAM leaves that page where it was.
            regs[0] = v;
            if (!(v & 0x80))
                regs[2] = v;
            mapPages();
        }
        return;
    case 0x8:
        if (a == 0x8000) {
            regs[3] = v;
            mapPages();
        }
        return;
    case 0xA: case 0xB:
        if (regs[0] & 0x80)
            cartRam[(regs[0] & 7) * 0x2000 + (a & 0x1FFF)] = v;
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

// ---- kind 3 ----------------------------------------------------------------------

int platformSMS::readMapper3(uint16_t a)
{
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5: case 0x6: case 0x7:
        return page(regs[2], a);
    case 0x8: case 0x9: case 0xA: case 0xB:
        return page(regs[3], a);
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper3(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x3:
        // The 0x8000 window combines bits 4-5 of the 0x3FFE register with the 0xBFFF register:
        // regs[1] = 0x25 and regs[4] = 0x03 give page 0x23 before the mask. Both writes recompute
        // it, so their order does not matter.
        if (a == 0x3FFE) {
            regs[1] = v;
            regs[3] = uint8_t((v & 0x30) + regs[4]);
            mapPages();
        }
        return;
    case 0x7:
        if (a == 0x7FFF) {
            regs[2] = v;
            mapPages();
        }
        return;
    case 0xB:
        if (a == 0xBFFF) {
            regs[4] = v;
            regs[3] = uint8_t((regs[1] & 0x30) + v);
            mapPages();
        }
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

// ---- kinds 4 and 7 ---------------------------------------------------------------

int platformSMS::readMapper4(uint16_t a)
{
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5:
        return bank(regs[2], a);
    case 0x6: case 0x7:
        return bank(regs[3], a);
    case 0x8: case 0x9:
        return bank(regs[4], a);
    case 0xA: case 0xB:
        return bank(regs[5], a);
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper4(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x0:
        switch (a) {
        // 0x0000 and 0x0001 select the banks at 0x8000 and 0xA000, while 0x0002 and 0x0003 select
        // those at 0x4000 and 0x6000; other addresses return without remapping.
        case 0x0000: regs[4] = v; break;
        case 0x0001: regs[5] = v; break;
        case 0x0002: regs[2] = v; break;
        case 0x0003: regs[3] = v; break;
        default: return;
        }
        mapPages();
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

int platformSMS::readMapper7(uint16_t a)
{
    switch (a >> 12) {
    case 0x0: case 0x1:
        // This is the last 8 KB bank, as in mapPages(); only 0x2000-0x3FFF follows regs[1], taking
        // the upper half of its page.
        return rom[uint32_t(2 * pageMask + 1) * 0x2000u + a];
    case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5:
        return bank(regs[2], a);
    case 0x6: case 0x7:
        return bank(regs[3], a);
    case 0x8: case 0x9:
        return bank(regs[4], a);
    case 0xA: case 0xB:
        return bank(regs[5], a);
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper7(uint16_t a, uint8_t v)
{
    // Kind 7 shares kind 4's registers; only its read layout differs.
    writeMapper4(a, v);
}

// ---- kind 5 ----------------------------------------------------------------------

int platformSMS::readMapper5(uint16_t a)
{
    // Kind 5 reads with kind 3's layout, but only regs[3] can be written, so 0x0000-0x7FFF keep
    // the pages reset gives them, 0 and 1.
    return readMapper3(a);
}

void platformSMS::writeMapper5(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0xA:
        if (a == 0xA000) {
            regs[3] = v;
            mapPages();
        }
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}

// ---- kind 6 ----------------------------------------------------------------------

int platformSMS::readMapper6(uint16_t a)
{
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return page(regs[1], a);
    case 0x4: case 0x5:
        // The windows use 8 KB banks from regs[2] to regs[5], each reversed when its own bank
        // number has bit 7 set.
        return reversedBank(regs[2], a);
    case 0x6: case 0x7:
        return reversedBank(regs[3], a);
    case 0x8: case 0x9:
        return reversedBank(regs[4], a);
    case 0xA: case 0xB:
        return reversedBank(regs[5], a);
    default:
        return ram[a & 0x1FFF];
    }
}

void platformSMS::writeMapper6(uint16_t a, uint8_t v)
{
    switch (a >> 12) {
    case 0x4:
        if (a == 0x4000) {
            regs[2] = v;
            mapPages();
        }
        return;
    case 0x6:
        if (a == 0x6000) {
            regs[3] = v;
            mapPages();
        }
        return;
    case 0x8:
        if (a == 0x8000) {
            regs[4] = v;
            mapPages();
        }
        return;
    case 0xA:
        if (a == 0xA000) {
            regs[5] = v;
            mapPages();
        }
        return;
    case 0xC: case 0xD: case 0xE: case 0xF:
        ram[a & 0x1FFF] = v;
        return;
    default:
        return;
    }
}
