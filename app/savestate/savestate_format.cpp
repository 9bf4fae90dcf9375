/*
 * Stores and loads the 16-byte chunk head as four 32-bit words, and builds a state file head from
 * a platform name.
 */
#include "savestate_format.h"

const uint8_t kStateSign[8] = {'s', 't', 'a', 't', 'e', '-', 'x', 0};

void saveStateChunk::store(uint8_t *out) const
{
    putU32(out, tag);
    putU32(out + 4, flags);
    putU32(out + 8, nameLength);
    putU32(out + 12, totalLength);
}

saveStateChunk saveStateChunk::load(const uint8_t *in)
{
    saveStateChunk c;
    c.tag = getU32(in);
    c.flags = getU32(in + 4);
    c.nameLength = getU32(in + 8);
    c.totalLength = getU32(in + 12);
    return c;
}

// Each decoded code point becomes one 16-bit unit; decoding stops when decodeUtf8At returns 0.
ATArray<uint16_t> stateNameUnits(const AString &name)
{
    ATArray<uint16_t> units;
    int32_t pos = 0;
    uint32_t cp = 0;
    while (int32_t n = name.decodeUtf8At(pos, &cp)) {
        units.append(uint16_t(cp));
        pos += n;
    }
    return units;
}

// Writes the signature, unit count, version, then each unit low byte first, so a 3-unit name gives
// 16 + 6 = 22 bytes.
AData stateFileHead(const AString &platformName)
{
    const ATArray<uint16_t> units = stateNameUnits(platformName);
    AData head;
    head.append(kStateSign, 8);
    appendU32(head, uint32_t(units.length()));
    appendU32(head, kStateVersion);
    for (uint16_t u : units) {
        head.append(uint8_t(u));
        head.append(uint8_t(u >> 8));
    }
    return head;
}
