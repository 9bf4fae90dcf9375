// The case state goes in through restoreState and comes back out through the
// block map, so the block layouts are checked by every case.
#include "z80_vector_state.h"

#include <cstring>

namespace {

// Stores v little-endian, low byte first: 0x1234 becomes p[0]=0x34, p[1]=0x12, the order get16
// reads back.
void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The bytes of a named block; zeros when the block is missing or too short.
void blockBytes(cpuZ80& cpu, const char* name, uint8_t* out, int n) {
    // Clearing first means a missing block, or one shorter than n, yields zeros instead of
    // leftover stack bytes; a short block is ignored whole, never copied in part.
    std::memset(out, 0, size_t(n));
    const ATHash<AString, deviceBlock>& map = cpu.blocks();
    int32_t k = map.indexOf(AString(name));
    if (k < 0) return;
    const deviceBlock& b = map.valueAt(k);
    if (b.size >= n && b.data) std::memcpy(out, b.data, size_t(n));
}

}  // namespace

std::unique_ptr<cpuZ80> makeVectorCpu() { return std::make_unique<cpuZ80>(AString("Z80"), nullptr, 0); }

// Packs the case into the byte layouts that saveVectorState reads back: GPR holds BC, DE, HL, AF,
// IX, IY, SP at offsets 0 to 12, AltGPR the four shadow pairs, LostRegs holds memptr (WZ), and
// each one-byte register gets its own block.
bool loadVectorState(cpuZ80& cpu, const VectorState& s) {
    uint8_t gpr[14], alt[8], pc[2], wz[2];
    const uint16_t main[7] = {s.bc, s.de, s.hl, s.af, s.ix, s.iy, s.sp};
    for (int k = 0; k < 7; ++k) put16(gpr + 2 * k, main[k]);
    const uint16_t second[4] = {s.bc2, s.de2, s.hl2, s.af2};
    for (int k = 0; k < 4; ++k) put16(alt + 2 * k, second[k]);
    put16(pc, s.pc);
    put16(wz, s.memptr);
    ATHash<AString, AData> saved;
    saved.insert(AString("GPR"), AData(gpr, 14));
    saved.insert(AString("AltGPR"), AData(alt, 8));
    saved.insert(AString("PC"), AData(pc, 2));
    saved.insert(AString("LostRegs"), AData(wz, 2));
    saved.insert(AString("R"), AData(&s.r, 1));
    saved.insert(AString("I"), AData(&s.i, 1));
    saved.insert(AString("IM"), AData(&s.im, 1));
    saved.insert(AString("IFF1"), AData(&s.iff1, 1));
    saved.insert(AString("IFF2"), AData(&s.iff2, 1));
    // The result is whatever restoreState reports; the runner counts false as a failed case.
    return cpu.restoreState(saved, cpu.version());
}

// Reverses loadVectorState through the block map; any missing block leaves its fields zero.
VectorState saveVectorState(cpuZ80& cpu) {
    VectorState s;
    uint8_t gpr[14], alt[8], b2[2];
    blockBytes(cpu, "GPR", gpr, 14);
    s.bc = get16(gpr);
    s.de = get16(gpr + 2);
    s.hl = get16(gpr + 4);
    s.af = get16(gpr + 6);
    s.ix = get16(gpr + 8);
    s.iy = get16(gpr + 10);
    s.sp = get16(gpr + 12);
    blockBytes(cpu, "AltGPR", alt, 8);
    s.bc2 = get16(alt);
    s.de2 = get16(alt + 2);
    s.hl2 = get16(alt + 4);
    s.af2 = get16(alt + 6);
    blockBytes(cpu, "PC", b2, 2);
    s.pc = get16(b2);
    blockBytes(cpu, "LostRegs", b2, 2);
    s.memptr = get16(b2);
    blockBytes(cpu, "R", &s.r, 1);
    blockBytes(cpu, "I", &s.i, 1);
    blockBytes(cpu, "IM", &s.im, 1);
    blockBytes(cpu, "IFF1", &s.iff1, 1);
    blockBytes(cpu, "IFF2", &s.iff2, 1);
    return s;
}
