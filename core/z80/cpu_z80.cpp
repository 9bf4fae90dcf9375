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
    uint8_t v = read8(HLW);
    write8(pair(DE), v);
    cycles += 2;
    uint16_t bc = uint16_t(pair(BC) - 1);
    setPair(HL, uint16_t(HLW + dir));
    setPair(DE, uint16_t(pair(DE) + dir));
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
    uint8_t v = read8(HLW);
    cycles += 5;
    uint16_t bc = uint16_t(pair(BC) - 1);
    setPair(HL, uint16_t(HLW + dir));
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
#define Z80_CALL_OUT(call) call
#define Z80_REPEAT(op2, body) body
#include "cpu_z80_ops.inc"
#undef Z80_REPEAT
#undef Z80_CALL_OUT
}

void cpuZ80::execute(uint8_t op) { executeInline(op); }

// --------------------------------------------------------------- CB group

void cpuZ80::executeCB(uint8_t op) {
#include "cpu_z80_cb.inc"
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
#define Z80_CALL_OUT(call) call
#include "cpu_z80_indexed.inc"
#undef Z80_CALL_OUT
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

#undef indexAddr

// The slice loop. PC and the T-states live in locals here: the bus bindings
// are opaque calls, after which the members would have to be read again. The
// bindings never look at them (a binding asks runCycles()); the members, and
// R's bit 7, are put right only around the out-of-line groups (most of ED,
// the index prefixes' rare opcodes, the EI chain) and at the end. `cycles`
// counts the whole slice, so the helpers add straight to it; HALT, EI chains
// and the interrupt hold-off are settled where they happen rather than after
// every instruction.
int32_t cpuZ80::run(int32_t limit) {
    runLimit_ = limit;
    running_ = true;
    halted_ = false;     // set again only if the run ends on a HALT
    eiBlocked_ = false;  // the first instruction would clear it
    runDone_ = -1;  // so that the first instruction has none before it
    uint16_t pc = this->pc;
    int32_t cycles = 0;
#define Z80_LOCAL __attribute__((always_inline))
    // The memory bindings, loaded once per slice so the hot loop keeps them
    // in registers instead of re-reading the delegates after every access.
    void *const rdObj = read8Binding.isBound() ? read8Binding.object() : this;
    const auto rdFn = read8Binding.isBound() ? read8Binding.thunk() : &cpuZ80::unboundRead;
    void *const wrObj = write8Binding.object();
    const auto wrFn = write8Binding.thunk();
#define Z80_DIRECT(p) ((p) != nullptr)
#include "cpu_z80_run.inc"
#undef Z80_DIRECT
    // R counts in place; a carry out of the low seven bits is undone when
    // the register is handed back.
    uint8_t rHigh = r & 0x80;
    auto incR = [&]() Z80_LOCAL { ++r; };
#define Z80_SYNC_R() (r = uint8_t((r & 0x7F) | rHigh))
#define Z80_CALL_OUT(call)              \
    do {                                \
        this->pc = pc;                  \
        this->cycles = cycles - runDone_; \
        Z80_SYNC_R();                   \
        call;                           \
        pc = this->pc;                  \
        cycles = runDone_ + this->cycles; \
        rHigh = r & 0x80;               \
    } while (0)
// A repeating block instruction (ED op2) goes on here while it repeats:
// each repetition is an instruction of its own, its two opcode bytes fetched
// again. Code that overwrote them runs as what it became.
#define Z80_REPEAT(op2, body)                                  \
    do {                                                       \
        bool again = body;                                     \
        while (again && cycles < runLimit_) {                  \
            runBeforeLast_ = runDone_;                         \
            runDone_ = cycles;                                 \
            cycles += 4;                                       \
            const uint8_t first = fetch();                     \
            incR();                                            \
            if (first != 0xED) {                               \
                Z80_CALL_OUT(executeInRun(first));             \
                break;                                         \
            }                                                  \
            const uint8_t second = fetch();                    \
            cycles += 4;                                       \
            incR();                                            \
            if (second != (op2)) {                             \
                Z80_CALL_OUT(executeED(second));               \
                break;                                         \
            }                                                  \
            again = body;                                      \
        }                                                      \
    } while (0)
#define Z80_RUN_LOOP
    // Two copies of the instruction bodies: one for an opcode fetched from a
    // direct page, one for an opcode that came through the binding, each
    // with its own dispatch and its bus helpers laid out for that way. A
    // machine with its memory mapped runs the first; one on the bus, the
    // second, without branching from one into the other on the way.
    do {
        runBeforeLast_ = runDone_;
        runDone_ = cycles;
        const uint8_t *const page = readPages[pc >> kPageShift];
        if (page) {
            const uint8_t op = page[pc & 0x3FF];
            pc = uint16_t(pc + 1);
            cycles += 4;
            incR();
#include "cpu_z80_ops.inc"
        } else {
            const uint8_t op = rdFn(rdObj, pc);
            pc = uint16_t(pc + 1);
            asm("" : "+r"(pc));  // nothing derived from the old PC is kept across the call
            cycles += 4;
            incR();
            // Operands and data most likely come the same way.
#define Z80_DIRECT(p) __builtin_expect((p) != nullptr, 0)
#include "cpu_z80_run.inc"
#undef Z80_DIRECT
#include "cpu_z80_ops.inc"
        }
    } while (cycles < runLimit_);
#undef Z80_RUN_LOOP
#undef Z80_REPEAT
#undef Z80_CALL_OUT
#undef Z80_LOCAL
    this->pc = pc;
    this->cycles = cycles - runDone_;
    Z80_SYNC_R();
#undef Z80_SYNC_R
    runDone_ = 0;
    running_ = false;
    return cycles;
}

// Inside run(), after an instruction that may have left HALT, an EI chain or
// its hold-off behind: these stand only if the run ends with it; otherwise
// the next instruction clears them, as step() does.
void cpuZ80::settleInRun() {
    if (runDone_ + cycles < runLimit_) halted_ = eiBlocked_ = false;
}

void cpuZ80::eiChainInRun() {
    eiChain();
    settleInRun();
}

// An unprefixed opcode after DD or FD inside run(), which may be HALT or EI.
void cpuZ80::executeInRun(uint8_t op) {
    execute(op);
    if (eiChain_) eiChain();
    settleInRun();
}
