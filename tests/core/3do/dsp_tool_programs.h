// DSP programs with relocation records for the disassembler tests: the
// build-time tool writes their ".dasm" texts, and the tests compile the
// pattern headers back into recognition records.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp_3do_tools.h"

namespace dsptool {

struct Program
{
    const char *name;
    std::vector<uint16_t> code;
    std::vector<dspRelocation> records;
};

inline dspRelocation resource(uint32_t type, uint32_t value, const char *name)
{
    return dspRelocation{true, type, value, 0, 0, 0, AString(name)};
}

inline dspRelocation relocation(uint16_t flags, uint8_t width, int offset, const char *name,
                                uint32_t type = 3, uint32_t value = 0)
{
    return dspRelocation{false, type, value, flags, width, offset, AString(name)};
}

// Every program ends with Sleep and the 0x8000 terminator.
inline std::vector<Program> programs()
{
    return {
        // Resources, a kept number, a chain with "_status".
        {"mixed_10_A",
         {
             0x9900, 0xC005,      // 000 MOV [0x100], 0x5
             0x8402,              // 002 Jump 2 (relocated, number kept)
             0x2420, 0x8006,      // 003 Y <= A1 + Y, A1 from [6] (chain start)
             0x8000,              // 005 NOP
             0x9800, 0xC001,      // 006 MOV [0], 1 (chain end)
             0x8380, 0x8000,      // 008 Sleep, terminator
         },
         {resource(8, 0x30, "clocks"), relocation(1, 10, 2, "here"),
          relocation(0x102, 10, 4, "buf"), resource(8, 0x40, "clk2")}},
        // Relocated jump and address; a three-link chain of operand words.
        {"reloc_12_B",
         {
             0x8405,              // 000 Jump 5 (relocated by the load address)
             0x9910, 0x8004,      // 001 MOV [0x110], [4] (chain start)
             0x9907, 0x8008,      // 003 MOV [0x107], [8]
             0x2420, 0xA003,      // 005 Y <= A1 + Y
             0x9800, 0x8000,      // 007 MOV [0], [0] (chain end)
             0x8400,              // 009 Jump 0
             0x8380, 0x8000,      // 00A Sleep, terminator
         },
         {resource(8, 12, "clk"), relocation(1, 10, 0, "start"), relocation(2, 10, 2, "chn"),
          relocation(1, 10, 9, "loop")}},
        // The least program with records: an empty pattern.
        {"tiny_2_C", {0x8380, 0x8000}, {resource(1, 2, "only")}},
    };
}

}  // namespace dsptool
