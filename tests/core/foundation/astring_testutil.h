#ifndef ASTRING_TESTUTIL_H
#define ASTRING_TESTUTIL_H

// Small helpers shared by the string tests.

#include <initializer_list>
#include <string>

#include "astring.h"

// The string's bytes, zero bytes included.
inline std::string bytesOf(const AString &s)
{
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}

// A string of the given byte values, built byte by byte (zero bytes kept).
inline AString makeBytes(std::initializer_list<int> bytes)
{
    AString s;
    for (int b : bytes)
        s.appendChar(static_cast<char>(b));
    return s;
}

inline std::string stdBytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Every invariant of a string block: a zero after the text, length within
// the capacity (but for the shared empty block).
inline bool wellFormed(const AString &s)
{
    if (s.constData()[s.length()] != 0)
        return false;
    if (s.isSharedEmpty())
        return s.length() == 0 && s.capacity() == 0;
    return s.length() >= 0 && s.length() <= s.capacity() && s.refCount() >= 1;
}

#endif // ASTRING_TESTUTIL_H
