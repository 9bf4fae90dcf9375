// 3DO DSP program files built from our own code words: the IFF "FORM" the
// disc keeps in System/Audio/dsp (name chunk, two chunks nobody reads,
// "DCOD", "DRSC", "DRLC", "DNMS", all big-endian), and an Opera image that
// holds a set of them. Every chunk's place is known, so a test can cut the
// file or overwrite any field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "opera_image.h"

namespace dspfile {

struct Resource
{
    uint32_t type;
    uint32_t amount;
};

struct Relocation
{
    uint16_t flags;
    uint8_t width;
    uint32_t resource;
    uint32_t codeIndex;
};

struct Program
{
    std::string name;                 // the name chunk's text, as stored
    std::vector<uint16_t> code;
    std::vector<Resource> resources;
    std::vector<Relocation> relocations;
    std::string names;                // "DNMS" data, zero bytes included
    uint32_t thirdLength = 6;         // length of the third chunk's data
};

// Offsets of a built file (see the dump's algorithm: v, c, K, R, M).
struct Layout
{
    size_t v = 0, c = 0, K = 0, R = 0, M = 0, size = 0;
};

inline void put32(std::string &s, uint32_t v)
{
    s += char(v >> 24);
    s += char(v >> 16);
    s += char(v >> 8);
    s += char(v);
}

inline void put16(std::string &s, uint16_t v)
{
    s += char(v >> 8);
    s += char(v);
}

inline std::string build(const Program &p, Layout *layout = nullptr)
{
    Layout l;
    std::string s = "FORM";
    put32(s, 0);
    s += "DSPP";
    s += "NAME";
    put32(s, uint32_t(p.name.size()));
    s += p.name;
    if (p.name.size() & 1)
        s += '\0';
    l.v = (p.name.size() + 1) & ~size_t(1);
    s += "HDR ";                     // second chunk: 12 bytes, its length not used
    put32(s, 4);
    put32(s, 0x00010002);
    s += "VERS";
    put32(s, p.thirdLength);
    s.append(p.thirdLength, 'v');
    if (p.thirdLength & 1)
        s += '\0';
    s += "DCOD";
    put32(s, uint32_t(12 + 2 * p.code.size()));
    put32(s, 0);
    put32(s, 0);
    put32(s, uint32_t(p.code.size()));
    l.c = s.size();
    for (uint16_t w : p.code)
        put16(s, w);
    l.K = s.size();
    s += "DRSC";
    put32(s, uint32_t(16 * p.resources.size()));
    for (const Resource &r : p.resources) {
        put32(s, r.type);
        put32(s, r.amount);
        put32(s, 0xAAAAAAAA);
        put32(s, 0xBBBBBBBB);
    }
    l.R = s.size();
    s += "DRLC";
    put32(s, uint32_t(16 * p.relocations.size()));
    for (const Relocation &r : p.relocations) {
        put16(s, r.flags);
        s += char(r.width);
        s += char(0x5A);
        put32(s, 0xCCCCCCCC);
        put32(s, r.resource);
        put32(s, r.codeIndex);
    }
    l.M = s.size();
    s += "DNMS";
    put32(s, uint32_t(p.names.size()));
    s += p.names;
    operatest::putBE32(s, 4, uint32_t(s.size() - 8));
    l.size = s.size();
    if (layout)
        *layout = l;
    return s;
}

// The file cut (or padded with zeros) to n bytes, its FORM length kept right.
inline std::string resized(std::string s, size_t n)
{
    s.resize(n, '\0');
    if (n >= 8)
        operatest::putBE32(s, 4, uint32_t(n - 8));
    return s;
}

// An Opera volume with the files in System/Audio/dsp (folder names as given;
// no last folder when dsp is null).
struct DiscFile
{
    std::string name;
    std::string data;
};

inline std::string discWith(const std::vector<DiscFile> &files, const char *system = "System",
                            const char *audio = "Audio", const char *dsp = "dsp")
{
    operatest::OperaImage img;
    const int s = img.addDir(0, system);
    const int a = img.addDir(s, audio);
    if (dsp) {
        const int d = img.addDir(a, dsp);
        for (const DiscFile &f : files)
            img.addFile(d, f.name, f.data);
    }
    return img.build();
}

}  // namespace dspfile
