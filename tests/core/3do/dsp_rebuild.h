// Rebuilt DSP programs for the native tests.
//
// A rebuild is a guest program as the words of its file (relocated data
// fields 0, code words naming one data word chained by index, program-relative
// targets holding their offset, the 0x8380 0x8000 tail) with the code words
// the loader patches. From it come the program's full name (program, word
// count, base-32 checksum), its relocation records and pattern, and the words
// as loaded at a location with chosen data addresses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adigest.h"
#include "dsp_3do.h"
#include "dsp_3do_tools.h"

namespace dsprebuild {

enum class Field { Program, Data };

struct Patch
{
    int word;       // code word patched (for data: the first word of its chain)
    Field kind;
};

struct Rebuild
{
    const char *program;          // the guest's name, e.g. "thru"
    const char *fullName;         // the name the native carries
    dspNativeFn native;
    std::vector<uint16_t> words;  // file words, tail included
    std::vector<Patch> patches;
    std::vector<uint32_t> entries;    // entry offsets after 0
    uint32_t clockCount;
};

// program + "_" + N + "_" + the base-32 checksum of the code bytes.
inline std::string fullNameOf(const char *program, const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    const uint32_t crc = crc32(bytes.data(), int(bytes.size()));
    const AString code = AString::number(crc, 32, true);
    return std::string(program) + "_" + std::to_string(words.size()) + "_" +
           std::string(code.constData(), size_t(code.length()));
}

// The words of a data chain starting at `first`, in order.
inline std::vector<int> chainOf(const std::vector<uint16_t> &words, int first)
{
    std::vector<int> chain;
    std::vector<bool> seen(words.size(), false);
    int i = first;
    while (i >= 0 && i < int(words.size()) && !seen[size_t(i)]) {
        seen[size_t(i)] = true;
        chain.push_back(i);
        i = words[size_t(i)] & 0x3FF;
        if (i == 0)
            break;
    }
    return chain;
}

// Relocation records: program-relative words with flags 1, data chains with 2.
inline std::vector<dspRelocation> recordsOf(const Rebuild &r)
{
    std::vector<dspRelocation> recs;
    recs.push_back(dspRelocation{true, 8, r.clockCount, 0, 0, 0, AString("clocks")});
    int n = 0;
    for (const Patch &p : r.patches)
        recs.push_back(dspRelocation{false, p.kind == Field::Program ? 1u : 2u, 0,
                                     uint16_t(p.kind == Field::Program ? 1 : 2), 10, p.word,
                                     AString::format("r%d", n++)});
    return recs;
}

// Number of data chains (each gets one address when loaded).
inline size_t dataCount(const Rebuild &r)
{
    size_t n = 0;
    for (const Patch &p : r.patches)
        n += p.kind == Field::Data;
    return n;
}

// The words as loaded at L: program-relative fields moved by L, every member
// of data chain i given addresses[i].
inline std::vector<uint16_t> loaded(const Rebuild &r, uint32_t L,
                                    const std::vector<uint16_t> &addresses)
{
    std::vector<uint16_t> w = r.words;
    size_t d = 0;
    for (const Patch &p : r.patches) {
        if (p.kind == Field::Program) {
            const uint16_t f = uint16_t(((r.words[size_t(p.word)] & 0x3FF) + L) & 0x3FF);
            w[size_t(p.word)] = uint16_t((w[size_t(p.word)] & 0xFC00) | f);
        } else {
            const uint16_t a = d < addresses.size() ? uint16_t(addresses[d] & 0x3FF) : 0;
            ++d;
            for (int i : chainOf(r.words, p.word))
                w[size_t(i)] = uint16_t((w[size_t(i)] & 0xFC00) | a);
        }
    }
    return w;
}

}  // namespace dsprebuild
