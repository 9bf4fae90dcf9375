// Loading of the Jaguar machine's media at construction: the cartridge
// medium (slot 0: a cartridge image, a "JAGR" or a COFF executable), the
// boot ROM (slot 1), both read through gFrontend->xLoadMedia.
//
// The caller hands over its three memories as they are before loading
// (cartridge and boot ROM areas 0xFF, DRAM 0).  An executable's program or
// sections are copied into DRAM (addresses wrap at 2 MB, section data
// offsets at 8 MB); both areas are then brought into the machine's memory
// order (guest byte a at host byte a ^ 1); finally the 68000's reset
// vectors are written at DRAM 0 and 4: the boot ROM's own when there is one
// and the medium is not an executable, else SP 0x200000 and the entry (the
// executable's, or the cartridge long at 0x404: 0xFFFFFFFF with no medium).
//
// Any bytes are safe: copies never leave the areas, a "JAGR" image shorter
// than its header copies nothing, each section copies at most the 2 MB that
// land in DRAM, and a section table that would copy more than the image
// holds (at least 2 MB) stops at the first section past that, with a log line.
//
// The 68000 is to stay stopped (Result::stop68k, with a log line that says
// why) when its start address holds nothing that was loaded: no medium and
// no boot ROM, a program whose entry lies outside DRAM or outside the bytes
// copied there (a COFF section placed at 0xFFFFFF00 lands at DRAM 0x1FFF00,
// which the 68000 does not see at 0xFFFF00), a "JAGR" file of its header
// alone, an entry past the end of the cartridge or boot ROM.  Started there
// it would read all ones or zeros, take exception after exception and push
// its stack down through every address, into Tom's and Jerry's registers.
#pragma once

#include <cstdint>

namespace jaguarLoader {
constexpr int kCartridgeBytes = 16777216;
constexpr int kBootRomBytes = 1048576;
constexpr int kDramBytes = 2097152;

struct Result
{
    bool executable = false;   // a "JAGR" or COFF program was copied into DRAM
    bool bootRom = false;      // slot 1 delivered bytes
    bool unlockRisc = false;   // the GPU's and the DSP's lock are to be cleared
    bool stop68k = false;      // nothing loaded where the 68000 starts
    uint32_t entry = 0;        // the PC written at DRAM 4
    int cartridgeBytes = -1;   // xLoadMedia's answers
    int bootRomBytes = -1;
};

// Reads both media through gFrontend and fills the three memories.
Result load(uint8_t *cartridge, uint8_t *bootRom, uint8_t *dram);

// The steps after reading, over bytes already in the areas (file order,
// 0xFF past the bytes read): c and r are the counts read (-1: no medium).
Result place(uint8_t *cartridge, int c, uint8_t *bootRom, int r, uint8_t *dram);

// Brings n bytes (n even) from file order into memory order and back.
void swapPairs(uint8_t *bytes, int n);
} // namespace jaguarLoader
