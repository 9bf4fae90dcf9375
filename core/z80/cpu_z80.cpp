// Z80 interpreter: fetch, the four opcode groups and interrupt acceptance.
#include "cpu_z80.h"

#define Z80_INLINE inline __attribute__((always_inline))

namespace {

struct FlagTables {
    uint8_t sz53[256];   // S, Z, Y, X of a byte
    uint8_t sz53p[256];  // the same plus P/V set for even parity
    uint8_t parity[256]; // 1 for an even number of set bits
    constexpr FlagTables() : sz53(), sz53p(), parity() {
        for (int v = 0; v < 256; ++v) {
            int bits = 0;
            for (int b = 0; b < 8; ++b) bits += (v >> b) & 1;
            parity[v] = (bits & 1) ? 0 : 1;
            sz53[v] = uint8_t((v & 0xA8) | (v == 0 ? 0x40 : 0));
            sz53p[v] = uint8_t(sz53[v] | (parity[v] ? 0x04 : 0));
        }
    }
};
constexpr FlagTables kFlags;

// Register operand encoding r -> byte of the register file (6 is memory).
constexpr int kReg8[8] = {cpuZ80::kB, cpuZ80::kC, cpuZ80::kD, cpuZ80::kE,
                          cpuZ80::kH, cpuZ80::kL, -1, cpuZ80::kA};

}  // namespace

#define rA gpr[kA]
#define rF gpr[kF]
#define rB gpr[kB]
#define rC gpr[kC]
#define rD gpr[kD]
#define rE gpr[kE]
#define rH gpr[kH]
#define rL gpr[kL]
#define HLW uint16_t(gpr[kL] | (gpr[kH] << 8))

cpuZ80::cpuZ80(const AString& name, Device* parent, int variant_) : Device(name, parent), variant(variant_) {
    for (auto& b : gpr) b = 0;
    for (auto& b : alt) b = 0;
    pc = 0;
    memptr = 0;
    r = i = im = iff1 = iff2 = 0;
    cycles = 0;
    addBlock("GPR", gpr, 14,
             "BC 16@h:/B 8@h,C 8@h;DE 16@h:/D 8@h,E 8@h;HL 16@h:/H 8@h,L 8@h;AF 16@h:/A 8@h,F 8@h;"
             "IX 16@h:/H 8@h,L 8@h;IY 16@h:/H 8@h,L 8@h;SP 16@h");
    if (variant != 1)
        addBlock("AltGPR", alt, 8,
                 "BC 16@h:/B 8@h,C 8@h;DE 16@h:/D 8@h,E 8@h;HL 16@h:/H 8@h,L 8@h;AF 16@h:/A 8@h,F 8@h");
    addBlock("PC", &pc, 2, "16@h");
    addBlock("LostRegs", &memptr, 2, "16@h");
    addBlock("R", &r, 1, "8");
    addBlock("I", &i, 1, "8");
    addBlock("IM", &im, 1, "8@u");
    addBlock("IFF1", &iff1, 1, "8@u");
    addBlock("IFF2", &iff2, 1, "8@u");
    reset();
}

cpuZ80::~cpuZ80() = default;

void cpuZ80::reset() {
    for (auto& b : gpr) b = 0xFF;
    for (auto& b : alt) b = 0xFF;
    pc = 0;
    i = r = im = iff1 = iff2 = 0;
    eiChain_ = false;
    eiBlocked_ = false;
    halted_ = false;
}

bool cpuZ80::blockRestored(const AString& name) {
    // Whether the HALT at PC already ran is not part of the state: let an
    // interrupt step past a HALT found at PC, as when the state was saved.
    halted_ = true;
    eiBlocked_ = false;  // belongs to the run before the restore
    return Device::blockRestored(name);
}

void cpuZ80::setBootState() {
    for (int p = BC; p <= HL; ++p) setPair(Pair(p), 0);
    for (auto& b : alt) b = 0;
    setPair(AF, 0x0040);
    setPair(SP, 0xDFF0);
    im = 1;
    memptr = 0;
}

// ---------------------------------------------------------------- helpers

Z80_INLINE void cpuZ80::push(uint16_t v) {
    uint16_t sp = uint16_t(pair(SP) - 2);
    setPair(SP, sp);
    write8(sp, uint8_t(v));
    write8(uint16_t(sp + 1), uint8_t(v >> 8));
}

Z80_INLINE uint16_t cpuZ80::pop() {
    uint16_t sp = pair(SP);
    uint16_t v = read16(sp);
    setPair(SP, uint16_t(sp + 2));
    return v;
}

Z80_INLINE void cpuZ80::add8(uint8_t v) {
    unsigned a = rA, res = a + v;
    rF = uint8_t(kFlags.sz53[res & 0xFF] | ((a ^ v ^ res) & FH) | (res >> 8) |
                 (((~(a ^ v) & (a ^ res)) & 0x80) >> 5));
    rA = uint8_t(res);
}

Z80_INLINE void cpuZ80::adc8(uint8_t v) {
    unsigned a = rA, res = a + v + (rF & FC);
    rF = uint8_t(kFlags.sz53[res & 0xFF] | ((a ^ v ^ res) & FH) | (res >> 8) |
                 (((~(a ^ v) & (a ^ res)) & 0x80) >> 5));
    rA = uint8_t(res);
}

Z80_INLINE void cpuZ80::sub8(uint8_t v) {
    unsigned a = rA, res = a - v;
    rF = uint8_t(kFlags.sz53[res & 0xFF] | FN | ((a ^ v ^ res) & FH) | ((res >> 8) & FC) |
                 (((a ^ v) & (a ^ res) & 0x80) >> 5));
    rA = uint8_t(res);
}

Z80_INLINE void cpuZ80::sbc8(uint8_t v) {
    unsigned a = rA, res = a - v - (rF & FC);
    rF = uint8_t(kFlags.sz53[res & 0xFF] | FN | ((a ^ v ^ res) & FH) | ((res >> 8) & FC) |
                 (((a ^ v) & (a ^ res) & 0x80) >> 5));
    rA = uint8_t(res);
}

// CP: a subtraction on a copy of A; X and Y come from the operand.
Z80_INLINE void cpuZ80::cp8(uint8_t v) {
    unsigned a = rA, res = a - v;
    rF = uint8_t((kFlags.sz53[res & 0xFF] & (FS | FZ)) | (v & (FX | FY)) | FN |
                 ((a ^ v ^ res) & FH) | ((res >> 8) & FC) | (((a ^ v) & (a ^ res) & 0x80) >> 5));
}

Z80_INLINE void cpuZ80::and8(uint8_t v) { rA &= v; rF = uint8_t(kFlags.sz53p[rA] | FH); }
Z80_INLINE void cpuZ80::xor8(uint8_t v) { rA ^= v; rF = kFlags.sz53p[rA]; }
Z80_INLINE void cpuZ80::or8(uint8_t v) { rA |= v; rF = kFlags.sz53p[rA]; }

Z80_INLINE uint8_t cpuZ80::inc8(uint8_t v) {
    uint8_t res = uint8_t(v + 1);
    rF = uint8_t((rF & FC) | kFlags.sz53[res] | ((res & 0x0F) == 0 ? FH : 0) | (res == 0x80 ? FP : 0));
    return res;
}

Z80_INLINE uint8_t cpuZ80::dec8(uint8_t v) {
    uint8_t res = uint8_t(v - 1);
    rF = uint8_t((rF & FC) | FN | kFlags.sz53[res] | ((v & 0x0F) == 0 ? FH : 0) | (res == 0x7F ? FP : 0));
    return res;
}

Z80_INLINE uint16_t cpuZ80::add16(uint16_t a, uint16_t b) {
    unsigned res = unsigned(a) + b;
    rF = uint8_t((rF & (FS | FZ | FP)) | ((res >> 16) & FC) | (((a ^ b ^ res) >> 8) & FH) |
                 ((res >> 8) & (FX | FY)));
    memptr = uint16_t(a + 1);
    cycles += 7;
    return uint16_t(res);
}

Z80_INLINE void cpuZ80::adc16(uint16_t v) {
    unsigned hl = HLW, res = hl + v + (rF & FC);
    rF = uint8_t(((res >> 8) & (FS | FX | FY)) | ((res & 0xFFFF) ? 0 : FZ) |
                 (((hl ^ v ^ res) >> 8) & FH) | ((res >> 16) & FC) |
                 (((~(hl ^ v) & (hl ^ res)) & 0x8000) >> 13));
    memptr = uint16_t(hl + 1);
    setPair(HL, uint16_t(res));
    cycles += 7;
}

Z80_INLINE void cpuZ80::sbc16(uint16_t v) {
    unsigned hl = HLW, res = hl - v - (rF & FC);
    rF = uint8_t(((res >> 8) & (FS | FX | FY)) | ((res & 0xFFFF) ? 0 : FZ) | FN |
                 (((hl ^ v ^ res) >> 8) & FH) | ((res >> 16) & FC) |
                 (((hl ^ v) & (hl ^ res) & 0x8000) >> 13));
    memptr = uint16_t(hl + 1);
    setPair(HL, uint16_t(res));
    cycles += 7;
}

Z80_INLINE void cpuZ80::alu(int kind, uint8_t v) {
    switch (kind) {
    case 0: add8(v); break;
    case 1: adc8(v); break;
    case 2: sub8(v); break;
    case 3: sbc8(v); break;
    case 4: and8(v); break;
    case 5: xor8(v); break;
    case 6: or8(v); break;
    default: cp8(v); break;
    }
}

inline uint8_t cpuZ80::shiftOp(int kind, uint8_t v) {
    uint8_t res, c;
    switch (kind) {
    case 0: c = v >> 7; res = uint8_t((v << 1) | c); break;            // RLC
    case 1: c = v & 1; res = uint8_t((v >> 1) | (c << 7)); break;      // RRC
    case 2: c = v >> 7; res = uint8_t((v << 1) | (rF & FC)); break;    // RL
    case 3: c = v & 1; res = uint8_t((v >> 1) | ((rF & FC) << 7)); break;  // RR
    case 4: c = v >> 7; res = uint8_t(v << 1); break;                  // SLA
    case 5: c = v & 1; res = uint8_t((v >> 1) | (v & 0x80)); break;    // SRA
    case 6: c = v >> 7; res = uint8_t((v << 1) | 1); break;            // SLL
    default: c = v & 1; res = uint8_t(v >> 1); break;                  // SRL
    }
    rF = uint8_t(kFlags.sz53p[res] | c);
    return res;
}

// BIT b: X and Y come from `xy` (the register, or MEMPTR's high byte).
inline void cpuZ80::bitOp(int bit, uint8_t v, uint8_t xy) {
    uint8_t t = uint8_t(v & (1 << bit));
    rF = uint8_t((rF & FC) | FH | (xy & (FX | FY)) | (t ? (t & FS) : (FZ | FP)));
}

void cpuZ80::daa() {
    uint8_t a = rA, corr = 0, c = 0;
    if ((a & 0x0F) > 9 || (rF & FH)) corr |= 0x06;
    if (a > 0x99 || (rF & FC)) { corr |= 0x60; c = FC; }
    uint8_t res = (rF & FN) ? uint8_t(a - corr) : uint8_t(a + corr);
    rF = uint8_t((rF & FN) | kFlags.sz53p[res] | ((a ^ res) & FH) | c);
    rA = res;
}

// ----------------------------------------------------------- block group

void cpuZ80::blockLd(int dir, bool repeat) {
    uint16_t hl = HLW, de = pair(DE), bc = uint16_t(pair(BC) - 1);
    uint8_t v = read8(hl);
    write8(de, v);
    cycles += 2;
    setPair(HL, uint16_t(hl + dir));
    setPair(DE, uint16_t(de + dir));
    setPair(BC, bc);
    uint8_t n = uint8_t(v + rA);
    rF = uint8_t((rF & (FS | FZ | FC)) | ((n & 0x02) << 4) | (n & FX) | (bc ? FP : 0));
    if (repeat && bc) {
        pc = uint16_t(pc - 2);
        memptr = uint16_t(pc + 1);
        cycles += 5;
    }
}

void cpuZ80::blockCp(int dir, bool repeat) {
    uint16_t hl = HLW, bc = uint16_t(pair(BC) - 1);
    uint8_t v = read8(hl);
    cycles += 5;
    setPair(HL, uint16_t(hl + dir));
    setPair(BC, bc);
    unsigned a = rA, res = (a - v) & 0xFF;
    uint8_t h = uint8_t((a ^ v ^ res) & FH);
    uint8_t n = uint8_t(res - (h ? 1 : 0));
    rF = uint8_t((rF & FC) | FN | h | (kFlags.sz53[res] & (FS | FZ)) | ((n & 0x02) << 4) | (n & FX) |
                 (bc ? FP : 0));
    memptr = uint16_t(memptr + dir);
    if (repeat && bc && !(rF & FZ)) {
        pc = uint16_t(pc - 2);
        memptr = uint16_t(pc + 1);
        cycles += 5;
    }
}

void cpuZ80::blockIn(int dir, bool repeat) {
    cycles += 1;
    uint16_t bc = pair(BC), hl = HLW;
    memptr = uint16_t(bc + dir);
    uint8_t v = portIn(bc);
    write8(hl, v);
    setPair(HL, uint16_t(hl + dir));
    rB = dec8(rB);
    unsigned k = v + ((rC + dir) & 0xFF);
    rF = uint8_t(kFlags.sz53[rB] | ((v & 0x80) ? FN : 0) | (k > 255 ? (FH | FC) : 0) |
                 (kFlags.parity[(k & 7) ^ rB] ? FP : 0));
    if (repeat && rB) {
        pc = uint16_t(pc - 2);
        memptr = uint16_t(pc + 1);
        cycles += 5;
    }
}

void cpuZ80::blockOut(int dir, bool repeat) {
    cycles += 1;
    uint16_t hl = HLW;
    uint8_t v = read8(hl);
    rB = dec8(rB);
    uint16_t bc = pair(BC);
    portOut(bc, v);
    setPair(HL, uint16_t(hl + dir));
    memptr = uint16_t(bc + dir);
    unsigned k = v + rL;
    rF = uint8_t(kFlags.sz53[rB] | ((v & 0x80) ? FN : 0) | (k > 255 ? (FH | FC) : 0) |
                 (kFlags.parity[(k & 7) ^ rB] ? FP : 0));
    if (repeat && rB) {
        pc = uint16_t(pc - 2);
        memptr = uint16_t(pc + 1);
        cycles += 5;
    }
}

// An interrupt taken while halted returns past the HALT (and only then: an
// interrupt arriving just before a HALT returns to it).
inline void cpuZ80::leaveHalt() {
    if (halted_ && readByte(pc) == 0x76) pc = uint16_t(pc + 1);
    halted_ = false;
}

int cpuZ80::irq(uint8_t busByte) {
    if (!iff1 || eiBlocked_) return 0;
    leaveHalt();
    iff1 = iff2 = 0;
    incR();
    switch (im) {
    case 0:
        // The device's byte runs as an opcode; operands come from PC.
        cycles = 0;
        execute(busByte);
        eiChain_ = false;
        return cycles + 2;
    case 1:
        push(pc);
        pc = 0x0038;
        memptr = pc;
        return 13;
    default: {
        push(pc);
        uint16_t vec = uint16_t((i << 8) | (busByte & 0xFE));
        pc = read16(vec);
        memptr = pc;
        return 19;
    }
    }
}

int cpuZ80::nmi() {
    leaveHalt();
    iff2 = iff1;
    iff1 = 0;
    incR();
    push(pc);
    pc = 0x0066;
    memptr = pc;
    return 11;
}

// ------------------------------------------------------- unprefixed group

#define COND_NZ (!(rF & FZ))
#define COND_Z (rF & FZ)
#define COND_NC (!(rF & FC))
#define COND_C (rF & FC)
#define COND_PO (!(rF & FP))
#define COND_PE (rF & FP)
#define COND_P (!(rF & FS))
#define COND_M (rF & FS)

#define CASE_JR(op, cond)                                        \
    case op: {                                                   \
        int8_t d = int8_t(imm8());                               \
        if (cond) { pc = uint16_t(pc + d); memptr = pc; cycles += 5; } \
        break;                                                   \
    }
#define LD_ROW(base, dst)                                        \
    case base + 0: dst = rB; break;                              \
    case base + 1: dst = rC; break;                              \
    case base + 2: dst = rD; break;                              \
    case base + 3: dst = rE; break;                              \
    case base + 4: dst = rH; break;                              \
    case base + 5: dst = rL; break;                              \
    case base + 6: dst = read8(HLW); break;                      \
    case base + 7: dst = rA; break;
#define ALU_ROW(base, op)                                        \
    case base + 0: alu(op, rB); break;                           \
    case base + 1: alu(op, rC); break;                           \
    case base + 2: alu(op, rD); break;                           \
    case base + 3: alu(op, rE); break;                           \
    case base + 4: alu(op, rH); break;                           \
    case base + 5: alu(op, rL); break;                           \
    case base + 6: alu(op, read8(HLW)); break;                   \
    case base + 7: alu(op, rA); break;
#define CASE_RET(op, cond)                                       \
    case op:                                                     \
        cycles += 1;                                             \
        if (cond) { pc = pop(); memptr = pc; }                   \
        break;
#define CASE_JP(op, cond)                                        \
    case op: {                                                   \
        uint16_t a = imm16();                                    \
        memptr = a;                                              \
        if (cond) pc = a;                                        \
        break;                                                   \
    }
#define CASE_CALL(op, cond)                                      \
    case op: {                                                   \
        uint16_t a = imm16();                                    \
        memptr = a;                                              \
        if (cond) { cycles += 1; push(pc); pc = a; }             \
        break;                                                   \
    }
#define CASE_RST(op)                                             \
    case op:                                                     \
        cycles += 1;                                             \
        push(pc);                                                \
        pc = (op) & 0x38;                                        \
        memptr = pc;                                             \
        break;

// Inlined into step() and run(); execute() is the out-of-line copy for the
// index prefixes and interrupt mode 0.
Z80_INLINE void cpuZ80::executeInline(uint8_t op) {
    switch (op) {
    case 0x00: break;
    case 0x01: setPair(BC, imm16()); break;
    case 0x02: { uint16_t a = pair(BC); write8(a, rA); memptr = uint16_t((rA << 8) | ((a + 1) & 0xFF)); break; }
    case 0x03: setPair(BC, uint16_t(pair(BC) + 1)); cycles += 2; break;
    case 0x04: rB = inc8(rB); break;
    case 0x05: rB = dec8(rB); break;
    case 0x06: rB = imm8(); break;
    case 0x07: rA = uint8_t((rA << 1) | (rA >> 7)); rF = uint8_t((rF & (FS | FZ | FP)) | (rA & (FX | FY | FC))); break;
    case 0x08:
        for (int k = 6; k < 8; ++k) { uint8_t t = gpr[k]; gpr[k] = alt[k]; alt[k] = t; }
        break;
    case 0x09: setPair(HL, add16(HLW, pair(BC))); break;
    case 0x0A: { uint16_t a = pair(BC); rA = read8(a); memptr = uint16_t(a + 1); break; }
    case 0x0B: setPair(BC, uint16_t(pair(BC) - 1)); cycles += 2; break;
    case 0x0C: rC = inc8(rC); break;
    case 0x0D: rC = dec8(rC); break;
    case 0x0E: rC = imm8(); break;
    case 0x0F: { uint8_t c = rA & 1; rA = uint8_t((rA >> 1) | (c << 7)); rF = uint8_t((rF & (FS | FZ | FP)) | (rA & (FX | FY)) | c); break; }
    case 0x10: {
        cycles += 1;
        int8_t d = int8_t(imm8());
        if (--rB) { pc = uint16_t(pc + d); memptr = pc; cycles += 5; }
        break;
    }
    case 0x11: setPair(DE, imm16()); break;
    case 0x12: { uint16_t a = pair(DE); write8(a, rA); memptr = uint16_t((rA << 8) | ((a + 1) & 0xFF)); break; }
    case 0x13: setPair(DE, uint16_t(pair(DE) + 1)); cycles += 2; break;
    case 0x14: rD = inc8(rD); break;
    case 0x15: rD = dec8(rD); break;
    case 0x16: rD = imm8(); break;
    case 0x17: { uint8_t c = rA >> 7; rA = uint8_t((rA << 1) | (rF & FC)); rF = uint8_t((rF & (FS | FZ | FP)) | (rA & (FX | FY)) | c); break; }
    CASE_JR(0x18, true)
    case 0x19: setPair(HL, add16(HLW, pair(DE))); break;
    case 0x1A: { uint16_t a = pair(DE); rA = read8(a); memptr = uint16_t(a + 1); break; }
    case 0x1B: setPair(DE, uint16_t(pair(DE) - 1)); cycles += 2; break;
    case 0x1C: rE = inc8(rE); break;
    case 0x1D: rE = dec8(rE); break;
    case 0x1E: rE = imm8(); break;
    case 0x1F: { uint8_t c = rA & 1; rA = uint8_t((rA >> 1) | ((rF & FC) << 7)); rF = uint8_t((rF & (FS | FZ | FP)) | (rA & (FX | FY)) | c); break; }
    CASE_JR(0x20, COND_NZ)
    case 0x21: setPair(HL, imm16()); break;
    case 0x22: { uint16_t a = imm16(); write16(a, HLW); memptr = uint16_t(a + 1); break; }
    case 0x23: setPair(HL, uint16_t(HLW + 1)); cycles += 2; break;
    case 0x24: rH = inc8(rH); break;
    case 0x25: rH = dec8(rH); break;
    case 0x26: rH = imm8(); break;
    case 0x27: daa(); break;
    CASE_JR(0x28, COND_Z)
    case 0x29: setPair(HL, add16(HLW, HLW)); break;
    case 0x2A: { uint16_t a = imm16(); setPair(HL, read16(a)); memptr = uint16_t(a + 1); break; }
    case 0x2B: setPair(HL, uint16_t(HLW - 1)); cycles += 2; break;
    case 0x2C: rL = inc8(rL); break;
    case 0x2D: rL = dec8(rL); break;
    case 0x2E: rL = imm8(); break;
    case 0x2F: rA = uint8_t(~rA); rF = uint8_t((rF & (FS | FZ | FP | FC)) | FH | FN | (rA & (FX | FY))); break;
    CASE_JR(0x30, COND_NC)
    case 0x31: setPair(SP, imm16()); break;
    case 0x32: { uint16_t a = imm16(); write8(a, rA); memptr = uint16_t((rA << 8) | ((a + 1) & 0xFF)); break; }
    case 0x33: setPair(SP, uint16_t(pair(SP) + 1)); cycles += 2; break;
    case 0x34: { uint16_t a = HLW; uint8_t v = read8(a); cycles += 1; write8(a, inc8(v)); break; }
    case 0x35: { uint16_t a = HLW; uint8_t v = read8(a); cycles += 1; write8(a, dec8(v)); break; }
    case 0x36: { uint8_t v = imm8(); write8(HLW, v); break; }
    case 0x37: rF = uint8_t((rF & (FS | FZ | FP)) | (rA & (FX | FY)) | FC); break;
    CASE_JR(0x38, COND_C)
    case 0x39: setPair(HL, add16(HLW, pair(SP))); break;
    case 0x3A: { uint16_t a = imm16(); rA = read8(a); memptr = uint16_t(a + 1); break; }
    case 0x3B: setPair(SP, uint16_t(pair(SP) - 1)); cycles += 2; break;
    case 0x3C: rA = inc8(rA); break;
    case 0x3D: rA = dec8(rA); break;
    case 0x3E: rA = imm8(); break;
    case 0x3F: rF = uint8_t((rF & (FS | FZ | FP)) | ((rF & FC) ? FH : FC) | (rA & (FX | FY))); break;
    case 0x76:
        // HALT: PC stays on the HALT until an interrupt is taken.
        pc = uint16_t(pc - 1);
        halted_ = true;
        break;
    // LD r,r' and LD r,(HL): one row of eight per destination.
    LD_ROW(0x40, rB)
    LD_ROW(0x48, rC)
    LD_ROW(0x50, rD)
    LD_ROW(0x58, rE)
    LD_ROW(0x60, rH)
    LD_ROW(0x68, rL)
    case 0x70: write8(HLW, rB); break;
    case 0x71: write8(HLW, rC); break;
    case 0x72: write8(HLW, rD); break;
    case 0x73: write8(HLW, rE); break;
    case 0x74: write8(HLW, rH); break;
    case 0x75: write8(HLW, rL); break;
    case 0x77: write8(HLW, rA); break;
    LD_ROW(0x78, rA)
    // ADD ADC SUB SBC AND XOR OR CP, each over B C D E H L (HL) A.
    ALU_ROW(0x80, 0)
    ALU_ROW(0x88, 1)
    ALU_ROW(0x90, 2)
    ALU_ROW(0x98, 3)
    ALU_ROW(0xA0, 4)
    ALU_ROW(0xA8, 5)
    ALU_ROW(0xB0, 6)
    ALU_ROW(0xB8, 7)
    CASE_RET(0xC0, COND_NZ)
    case 0xC1: setPair(BC, pop()); break;
    CASE_JP(0xC2, COND_NZ)
    CASE_JP(0xC3, true)
    CASE_CALL(0xC4, COND_NZ)
    case 0xC5: cycles += 1; push(pair(BC)); break;
    case 0xC6: add8(imm8()); break;
    CASE_RST(0xC7)
    CASE_RET(0xC8, COND_Z)
    case 0xC9: pc = pop(); memptr = pc; break;
    CASE_JP(0xCA, COND_Z)
    case 0xCB: {
        uint8_t op2 = fetch();
        cycles += 4;
        incR();
        executeCB(op2);
        break;
    }
    CASE_CALL(0xCC, COND_Z)
    CASE_CALL(0xCD, true)
    case 0xCE: adc8(imm8()); break;
    CASE_RST(0xCF)
    CASE_RET(0xD0, COND_NC)
    case 0xD1: setPair(DE, pop()); break;
    CASE_JP(0xD2, COND_NC)
    case 0xD3: {
        uint8_t n = imm8();
        portOut(uint16_t((rA << 8) | n), rA);
        memptr = uint16_t((rA << 8) | ((n + 1) & 0xFF));
        break;
    }
    CASE_CALL(0xD4, COND_NC)
    case 0xD5: cycles += 1; push(pair(DE)); break;
    case 0xD6: sub8(imm8()); break;
    CASE_RST(0xD7)
    CASE_RET(0xD8, COND_C)
    case 0xD9:
        for (int k = 0; k < 6; ++k) { uint8_t t = gpr[k]; gpr[k] = alt[k]; alt[k] = t; }
        break;
    CASE_JP(0xDA, COND_C)
    case 0xDB: {
        uint8_t n = imm8();
        uint16_t port = uint16_t((rA << 8) | n);
        rA = portIn(port);
        memptr = uint16_t(port + 1);
        break;
    }
    CASE_CALL(0xDC, COND_C)
    case 0xDD: {
        uint8_t op2 = readByte(pc);
        if (op2 == 0xDD || op2 == 0xFD || op2 == 0xED) break;  // prefix ends as a no-op
        pc = uint16_t(pc + 1);
        cycles += 4;
        incR();
        executeIndexed<kIXL>(op2);
        break;
    }
    case 0xDE: sbc8(imm8()); break;
    CASE_RST(0xDF)
    CASE_RET(0xE0, COND_PO)
    case 0xE1: setPair(HL, pop()); break;
    CASE_JP(0xE2, COND_PO)
    case 0xE3: {
        uint16_t sp = pair(SP);
        uint16_t v = read16(sp);
        cycles += 1;
        write16(sp, HLW);
        cycles += 2;
        setPair(HL, v);
        memptr = v;
        break;
    }
    CASE_CALL(0xE4, COND_PO)
    case 0xE5: cycles += 1; push(HLW); break;
    case 0xE6: and8(imm8()); break;
    CASE_RST(0xE7)
    CASE_RET(0xE8, COND_PE)
    case 0xE9: pc = HLW; break;
    CASE_JP(0xEA, COND_PE)
    case 0xEB:
        for (int k = 0; k < 2; ++k) { uint8_t t = gpr[kE + k]; gpr[kE + k] = gpr[kL + k]; gpr[kL + k] = t; }
        break;
    CASE_CALL(0xEC, COND_PE)
    case 0xED: {
        uint8_t op2 = fetch();
        cycles += 4;
        incR();
        executeED(op2);
        break;
    }
    case 0xEE: xor8(imm8()); break;
    CASE_RST(0xEF)
    CASE_RET(0xF0, COND_P)
    case 0xF1: setPair(AF, pop()); break;
    CASE_JP(0xF2, COND_P)
    case 0xF3: iff1 = iff2 = 0; break;
    CASE_CALL(0xF4, COND_P)
    case 0xF5: cycles += 1; push(pair(AF)); break;
    case 0xF6: or8(imm8()); break;
    CASE_RST(0xF7)
    CASE_RET(0xF8, COND_M)
    case 0xF9: setPair(SP, HLW); cycles += 2; break;
    CASE_JP(0xFA, COND_M)
    case 0xFB:
        iff1 = iff2 = 1;
        eiChain_ = true;
        if (stopOnInterruptEnable) stopRun();
        break;
    CASE_CALL(0xFC, COND_M)
    case 0xFD: {
        uint8_t op2 = readByte(pc);
        if (op2 == 0xDD || op2 == 0xFD || op2 == 0xED) break;
        pc = uint16_t(pc + 1);
        cycles += 4;
        incR();
        executeIndexed<kIYL>(op2);
        break;
    }
    case 0xFE: cp8(imm8()); break;
    CASE_RST(0xFF)
    }
}

void cpuZ80::execute(uint8_t op) { executeInline(op); }

// --------------------------------------------------------------- CB group

void cpuZ80::executeCB(uint8_t op) {
    int y = (op >> 3) & 7, z = op & 7;
    if (z == 6) {
        uint16_t a = HLW;
        uint8_t v = read8(a);
        cycles += 1;
        switch (op >> 6) {
        case 0: write8(a, shiftOp(y, v)); break;
        case 1: bitOp(y, v, uint8_t(memptr >> 8)); break;
        case 2: write8(a, uint8_t(v & ~(1 << y))); break;
        default: write8(a, uint8_t(v | (1 << y))); break;
        }
        return;
    }
    uint8_t& reg = gpr[kReg8[z]];
    switch (op >> 6) {
    case 0: reg = shiftOp(y, reg); break;
    case 1: bitOp(y, reg, reg); break;
    case 2: reg = uint8_t(reg & ~(1 << y)); break;
    default: reg = uint8_t(reg | (1 << y)); break;
    }
}

// --------------------------------------------------------------- ED group

void cpuZ80::executeED(uint8_t op) {
    switch (op) {
    case 0x40: case 0x48: case 0x50: case 0x58: case 0x60: case 0x68: case 0x70: case 0x78: {
        uint16_t bc = pair(BC);
        uint8_t v = portIn(bc);
        memptr = uint16_t(bc + 1);
        rF = uint8_t((rF & FC) | kFlags.sz53p[v]);
        if (op != 0x70) gpr[kReg8[(op >> 3) & 7]] = v;  // ED 70 sets the flags only
        break;
    }
    case 0x41: case 0x49: case 0x51: case 0x59: case 0x61: case 0x69: case 0x71: case 0x79: {
        uint16_t bc = pair(BC);
        portOut(bc, op == 0x71 ? 0 : gpr[kReg8[(op >> 3) & 7]]);
        memptr = uint16_t(bc + 1);
        break;
    }
    case 0x42: sbc16(pair(BC)); break;
    case 0x52: sbc16(pair(DE)); break;
    case 0x62: sbc16(HLW); break;
    case 0x72: sbc16(pair(SP)); break;
    case 0x4A: adc16(pair(BC)); break;
    case 0x5A: adc16(pair(DE)); break;
    case 0x6A: adc16(HLW); break;
    case 0x7A: adc16(pair(SP)); break;
    case 0x43: case 0x53: case 0x63: case 0x73: {
        uint16_t a = imm16();
        write16(a, pair(Pair(op == 0x73 ? SP : (op >> 4) - 4)));
        memptr = uint16_t(a + 1);
        break;
    }
    case 0x4B: case 0x5B: case 0x6B: case 0x7B: {
        uint16_t a = imm16();
        setPair(Pair(op == 0x7B ? SP : (op >> 4) - 4), read16(a));
        memptr = uint16_t(a + 1);
        break;
    }
    case 0x44: case 0x4C: case 0x54: case 0x5C: case 0x64: case 0x6C: case 0x74: case 0x7C: {
        uint8_t v = rA;
        rA = 0;
        sub8(v);
        break;
    }
    case 0x45: case 0x4D: case 0x55: case 0x5D: case 0x65: case 0x6D: case 0x75: case 0x7D:
        iff1 = iff2;
        pc = pop();
        memptr = pc;
        if (iff1 && stopOnInterruptEnable) stopRun();
        break;
    case 0x46: case 0x4E: case 0x66: case 0x6E: im = 0; break;
    case 0x56: case 0x76: im = 1; break;
    case 0x5E: case 0x7E: im = 2; break;
    case 0x47: i = rA; cycles += 1; break;
    case 0x4F: r = rA; cycles += 1; break;
    case 0x57:
        rA = i;
        rF = uint8_t((rF & FC) | kFlags.sz53[rA] | (iff2 ? FP : 0));
        cycles += 1;
        break;
    case 0x5F:
        rA = r;
        rF = uint8_t((rF & FC) | kFlags.sz53[rA] | (iff2 ? FP : 0));
        cycles += 1;
        break;
    case 0x67: {  // RRD
        uint16_t a = HLW;
        uint8_t v = read8(a);
        cycles += 4;
        write8(a, uint8_t((rA << 4) | (v >> 4)));
        rA = uint8_t((rA & 0xF0) | (v & 0x0F));
        rF = uint8_t((rF & FC) | kFlags.sz53p[rA]);
        memptr = uint16_t(a + 1);
        break;
    }
    case 0x6F: {  // RLD
        uint16_t a = HLW;
        uint8_t v = read8(a);
        cycles += 4;
        write8(a, uint8_t((v << 4) | (rA & 0x0F)));
        rA = uint8_t((rA & 0xF0) | (v >> 4));
        rF = uint8_t((rF & FC) | kFlags.sz53p[rA]);
        memptr = uint16_t(a + 1);
        break;
    }
    case 0xA0: blockLd(1, false); break;
    case 0xA1: blockCp(1, false); break;
    case 0xA2: blockIn(1, false); break;
    case 0xA3: blockOut(1, false); break;
    case 0xA8: blockLd(-1, false); break;
    case 0xA9: blockCp(-1, false); break;
    case 0xAA: blockIn(-1, false); break;
    case 0xAB: blockOut(-1, false); break;
    case 0xB0: blockLd(1, true); break;
    case 0xB1: blockCp(1, true); break;
    case 0xB2: blockIn(1, true); break;
    case 0xB3: blockOut(1, true); break;
    case 0xB8: blockLd(-1, true); break;
    case 0xB9: blockCp(-1, true); break;
    case 0xBA: blockIn(-1, true); break;
    case 0xBB: blockOut(-1, true); break;
    default: break;  // undefined: an 8-cycle no-op
    }
}

// ------------------------------------------------------------ DD/FD group

#define XL gpr[X]
#define XH gpr[X + 1]
#define XW uint16_t(gpr[X] | (gpr[X + 1] << 8))
#define SETX(v) do { uint16_t v_ = (v); gpr[X] = uint8_t(v_); gpr[X + 1] = uint8_t(v_ >> 8); } while (0)

// (IX+d) operand: the displacement byte and the address calculation.
#define indexAddr() indexAddress<X>()

template <int X>
Z80_INLINE uint16_t cpuZ80::indexAddress() {
    int8_t d = int8_t(imm8());
    cycles += 5;
    memptr = uint16_t(XW + d);
    return memptr;
}

template <int X>
void cpuZ80::executeIndexed(uint8_t op) {
    switch (op) {
    case 0x09: SETX(add16(XW, pair(BC))); break;
    case 0x19: SETX(add16(XW, pair(DE))); break;
    case 0x29: SETX(add16(XW, XW)); break;
    case 0x39: SETX(add16(XW, pair(SP))); break;
    case 0x21: SETX(imm16()); break;
    case 0x22: { uint16_t a = imm16(); write16(a, XW); memptr = uint16_t(a + 1); break; }
    case 0x23: SETX(XW + 1); cycles += 2; break;
    case 0x24: XH = inc8(XH); break;
    case 0x25: XH = dec8(XH); break;
    case 0x26: XH = imm8(); break;
    case 0x2A: { uint16_t a = imm16(); SETX(read16(a)); memptr = uint16_t(a + 1); break; }
    case 0x2B: SETX(XW - 1); cycles += 2; break;
    case 0x2C: XL = inc8(XL); break;
    case 0x2D: XL = dec8(XL); break;
    case 0x2E: XL = imm8(); break;
    case 0x34: { uint16_t a = indexAddr(); uint8_t v = read8(a); cycles += 1; write8(a, inc8(v)); break; }
    case 0x35: { uint16_t a = indexAddr(); uint8_t v = read8(a); cycles += 1; write8(a, dec8(v)); break; }
    case 0x36: {
        int8_t d = int8_t(imm8());
        uint8_t n = imm8();
        cycles += 2;
        memptr = uint16_t(XW + d);
        write8(memptr, n);
        break;
    }
    case 0x44: rB = XH; break;
    case 0x45: rB = XL; break;
    case 0x46: rB = read8(indexAddr()); break;
    case 0x4C: rC = XH; break;
    case 0x4D: rC = XL; break;
    case 0x4E: rC = read8(indexAddr()); break;
    case 0x54: rD = XH; break;
    case 0x55: rD = XL; break;
    case 0x56: rD = read8(indexAddr()); break;
    case 0x5C: rE = XH; break;
    case 0x5D: rE = XL; break;
    case 0x5E: rE = read8(indexAddr()); break;
    case 0x60: XH = rB; break;
    case 0x61: XH = rC; break;
    case 0x62: XH = rD; break;
    case 0x63: XH = rE; break;
    case 0x64: break;
    case 0x65: XH = XL; break;
    case 0x66: rH = read8(indexAddr()); break;
    case 0x67: XH = rA; break;
    case 0x68: XL = rB; break;
    case 0x69: XL = rC; break;
    case 0x6A: XL = rD; break;
    case 0x6B: XL = rE; break;
    case 0x6C: XL = XH; break;
    case 0x6D: break;
    case 0x6E: rL = read8(indexAddr()); break;
    case 0x6F: XL = rA; break;
    case 0x70: write8(indexAddr(), rB); break;
    case 0x71: write8(indexAddr(), rC); break;
    case 0x72: write8(indexAddr(), rD); break;
    case 0x73: write8(indexAddr(), rE); break;
    case 0x74: write8(indexAddr(), rH); break;
    case 0x75: write8(indexAddr(), rL); break;
    case 0x77: write8(indexAddr(), rA); break;
    case 0x7C: rA = XH; break;
    case 0x7D: rA = XL; break;
    case 0x7E: rA = read8(indexAddr()); break;
    case 0x84: alu(0, XH); break;
    case 0x85: alu(0, XL); break;
    case 0x86: alu(0, read8(indexAddr())); break;
    case 0x8C: alu(1, XH); break;
    case 0x8D: alu(1, XL); break;
    case 0x8E: alu(1, read8(indexAddr())); break;
    case 0x94: alu(2, XH); break;
    case 0x95: alu(2, XL); break;
    case 0x96: alu(2, read8(indexAddr())); break;
    case 0x9C: alu(3, XH); break;
    case 0x9D: alu(3, XL); break;
    case 0x9E: alu(3, read8(indexAddr())); break;
    case 0xA4: alu(4, XH); break;
    case 0xA5: alu(4, XL); break;
    case 0xA6: alu(4, read8(indexAddr())); break;
    case 0xAC: alu(5, XH); break;
    case 0xAD: alu(5, XL); break;
    case 0xAE: alu(5, read8(indexAddr())); break;
    case 0xB4: alu(6, XH); break;
    case 0xB5: alu(6, XL); break;
    case 0xB6: alu(6, read8(indexAddr())); break;
    case 0xBC: alu(7, XH); break;
    case 0xBD: alu(7, XL); break;
    case 0xBE: alu(7, read8(indexAddr())); break;
    case 0xCB: executeIndexedCB<X>(); break;
    case 0xE1: SETX(pop()); break;
    case 0xE3: {
        uint16_t sp = pair(SP);
        uint16_t v = read16(sp);
        cycles += 1;
        write16(sp, XW);
        cycles += 2;
        SETX(v);
        memptr = v;
        break;
    }
    case 0xE5: cycles += 1; push(XW); break;
    case 0xE9: pc = XW; break;
    case 0xF9: setPair(SP, XW); cycles += 2; break;
    default: execute(op); break;  // the prefix only cost its 4 cycles
    }
}

// DD CB d op: operation on (IX+d); shifts, RES and SET also store into the
// register named by bits 2-0 unless those are 6.
template <int X>
void cpuZ80::executeIndexedCB() {
    int8_t d = int8_t(imm8());
    uint8_t op = read8(pc);
    pc = uint16_t(pc + 1);
    cycles += 3;
    uint16_t a = uint16_t(XW + d);
    memptr = a;
    uint8_t v = read8(a);
    int y = (op >> 3) & 7, z = op & 7;
    uint8_t res;
    switch (op >> 6) {
    case 0: res = shiftOp(y, v); break;
    case 1: bitOp(y, v, uint8_t(a >> 8)); return;
    case 2: res = uint8_t(v & ~(1 << y)); break;
    default: res = uint8_t(v | (1 << y)); break;
    }
    write8(a, res);
    if (z != 6) gpr[kReg8[z]] = res;
}

// ------------------------------------------------------------------ step

// One instruction, as step() returns it. EI runs the following instruction
// in the same step (eiChain).
Z80_INLINE void cpuZ80::stepInline() {
    halted_ = false;
    cycles = 4;
    uint8_t op = fetch();
    incR();
    executeInline(op);
    if (__builtin_expect(eiChain_, 0))
        eiChain();
    else if (__builtin_expect(eiBlocked_, 0))
        eiBlocked_ = false;
}

// The instructions after EI, in the same step; a run of EI bytes loops here
// rather than nesting calls. Memory full of EI would chain forever, so a very
// long run is cut; the interrupt stays held off until the next step, as on
// the chip.
void cpuZ80::eiChain() {
    constexpr int kMaxEiChain = 1 << 21;
    int chained = 0;
    while (eiChain_ && ++chained < kMaxEiChain) {
        eiChain_ = false;
        halted_ = false;
        cycles += 4;
        uint8_t op = fetch();
        incR();
        execute(op);
    }
    eiBlocked_ = eiChain_;
    eiChain_ = false;
}

int cpuZ80::step() {
    stepInline();
    return cycles;
}

int32_t cpuZ80::run(int32_t limit) {
    runLimit_ = limit;
    runDone_ = 0;
    running_ = true;
    int32_t done = 0, last = -1, beforeLast = -1;
    do {
        beforeLast = last;
        last = done;
        stepInline();
        done += cycles;
        runDone_ = done;
    } while (done < runLimit_);
    runDone_ = 0;
    running_ = false;
    runBeforeLast_ = beforeLast;
    return done;
}
