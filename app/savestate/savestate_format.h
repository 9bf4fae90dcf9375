// The chunk layout shared by state files (".states") and recordings
// (".recplay").
//
// Every chunk starts with a 16-byte head of four little-endian u32 words:
// tag (four ASCII characters, the first at the lowest address), flags, name
// length and total length (the head included).  In a state file the name
// follows the head and the body follows the name; "ROOT" and "DEV " bodies
// are runs of child chunks, every other body is data.  A state file opens
// with its own head: "state-x" and a zero byte, the platform name's length in
// UTF-16 units, the format version 2, then the name in UTF-16LE.
//
// These helpers only encode and decode bytes; the station (savestation.h)
// owns the file.  Decoders take any bytes: a short or damaged head gives
// false, never a read past the input.
#pragma once

#include <cstdint>

#include "adata.h"
#include "astring.h"
#include "atarray.h"

// Tags as the little-endian u32 of their four characters.
constexpr uint32_t chunkTag(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

// State files.
constexpr uint32_t kTagRoot = chunkTag('R', 'O', 'O', 'T');
constexpr uint32_t kTagTime = chunkTag('T', 'I', 'M', 'E');
constexpr uint32_t kTagAimg = chunkTag('A', 'I', 'M', 'G');
constexpr uint32_t kTagImag = chunkTag('I', 'M', 'A', 'G');
constexpr uint32_t kTagSign = chunkTag('S', 'I', 'G', 'N');
constexpr uint32_t kTagCrc = chunkTag('C', 'R', 'C', ' ');
constexpr uint32_t kTagDev = chunkTag('D', 'E', 'V', ' ');
constexpr uint32_t kTagRec = chunkTag('R', 'E', 'C', ' ');
// Recordings ("TIME", "IMAG" and "SIGN" as above).
constexpr uint32_t kTagRecr = chunkTag('R', 'E', 'C', 'R');
constexpr uint32_t kTagPver = chunkTag('P', 'V', 'E', 'R');
constexpr uint32_t kTagOptn = chunkTag('O', 'P', 'T', 'N');
constexpr uint32_t kTagDver = chunkTag('D', 'V', 'E', 'R');
constexpr uint32_t kTagItem = chunkTag('I', 'T', 'E', 'M');
constexpr uint32_t kTagSmrt = chunkTag('S', 'M', 'R', 'T');
constexpr uint32_t kTagSave = chunkTag('S', 'A', 'V', 'E');
constexpr uint32_t kTagSeed = chunkTag('S', 'E', 'E', 'D');
constexpr uint32_t kTagInpt = chunkTag('I', 'N', 'P', 'T');

// "ROOT" flags.
constexpr uint32_t kRootDelta = 1;
constexpr uint32_t kRootQuick = 2;
// "DEV " and "REC " flags: bit 0 delta; "DEV " keeps the version in bits 16-31.
constexpr uint32_t kRecordDelta = 1;

// The program version written into "TIME" names and recordings.
constexpr const char *kProgramVersion = "2.8.J";

struct saveStateChunk
{
    uint32_t tag = 0;
    uint32_t flags = 0;
    uint32_t nameLength = 0;
    uint32_t totalLength = 0;

    static constexpr int kSize = 16;

    // The 16 head bytes, little-endian.
    void store(uint8_t *out) const;
    static saveStateChunk load(const uint8_t *in);
    // Bytes of the body after the name; negative when the name does not fit.
    int64_t dataLength() const
    {
        return int64_t(totalLength) - int64_t(nameLength) - kSize;
    }
};

// A chunk of a state file: its head and the file offset of that head.
struct saveChunkEntry
{
    saveStateChunk head;
    int64_t position = 0;

    int64_t end() const { return position + int64_t(head.totalLength); }
};

// The state file head.
constexpr int kStateHeadSize = 16;
constexpr uint32_t kStateVersion = 2;
constexpr uint32_t kStateMaxNameUnits = 100;
extern const uint8_t kStateSign[8];

// UTF-16 units of a UTF-8 text: the low 16 bits of every code point; a bad
// or cut sequence gives U+FFFD and takes one byte.
ATArray<uint16_t> stateNameUnits(const AString &name);
// The head bytes of a state file for the platform name.
AData stateFileHead(const AString &platformName);

// Little-endian helpers.
inline void putU32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void appendU32(AData &out, uint32_t v)
{
    uint8_t b[4];
    putU32(b, v);
    out.append(b, 4);
}
