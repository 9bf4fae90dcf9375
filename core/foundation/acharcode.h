#ifndef ACHARCODE_H
#define ACHARCODE_H

// Character-level helpers shared by the string, byte-array and object-path
// sources (not part of any public interface).

#include <cstdint>

#include "astring.h"

// The value of a hexadecimal digit of either case; anything else reads as 0.
inline int32_t hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Appends the UTF-8 form of a 16-bit code unit (u < 0x10000) as it stands:
// one to three bytes, a lone surrogate and a zero unit included.
inline void appendUtf8Unit(AString &s, uint32_t u)
{
    if (u < 0x80) {
        s.appendChar(static_cast<char>(u));
    } else if (u < 0x800) {
        s.appendChar(static_cast<char>(0xC0 | (u >> 6)));
        s.appendChar(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        s.appendChar(static_cast<char>(0xE0 | (u >> 12)));
        s.appendChar(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        s.appendChar(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

#endif // ACHARCODE_H
