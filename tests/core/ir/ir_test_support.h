// Test rigs of the IR compiler: an ARMv3-subset decoder (the guest model the
// compiler assumes), a table decoder for IR written in a test, and a
// concrete runner that executes one guest instruction's IR on numbers
// through the compiler's own transfers.
//
// ARM model: R0-R15 are registers 0-15, CPSR is 16 (N bit 31, Z 30, C 29,
// V 28); R13 is the stack, R14 the link register; R0-R3, R12, R14 and CPSR
// are call-clobbered; PC reads as A + 8.  A flag-setting instruction is
// followed by `tst`; `cmp` is a `sub` into a temporary plus `tst`; `ld` and
// `st` carry the access size as operand 2.  BL is `mov LR,#A+4; jmp #target`;
// `mov pc,lr` and a pop into PC are `ret`; anything outside the subset is
// `fail`.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ircompiler.h"

namespace irtest {

using u64 = unsigned long long;

// Builds fixtures for the IR compiler's tests out of operand triples, guest instructions and
// register tables. ArmDecoder reads little-endian 32-bit words and lowers each one through a
// per-instruction Builder, dispatching on the instruction class to emit IR with fresh temps.
// TableDecoder serves IR written by hand, keyed by address. ConcreteRunner seeds the compiler's
// register slots from its own regs, tests the condition, runs each IR op through irSlot arithmetic
// and writes the slots back. Unit points one irDecoder at either decoder and rebuilds the
// compiler, so loadArm or useTable must run before c is used; Graph wires nodes and edges by hand.
struct Op
{
    // Defaults to operandNone, so operand slots that ins leaves out stay empty with value 0 and
    // width 0.
    u64 kind = operandNone;
    u64 value = 0;
    u64 width = 0;
};
// Short operand builders: R(LR) is register operand 14, T(0) is the first temp and I(8) is the
// immediate 8; a width of 0 is stored unchanged.
inline Op R(u64 r, u64 w = 0) { return Op{operandRegister, r, w}; }
inline Op T(u64 t, u64 w = 0) { return Op{operandTemp, t, w}; }
inline Op I(u64 v, u64 w = 0) { return Op{operandImmediate, v, w}; }

// Operand a is the destination for value-producing ops (the runner's put writes kind[0]). Each
// operand fills one column of the fixed kind/value/width arrays.
inline irInstruction ins(u64 opcode, Op a = Op(), Op b = Op(), Op c = Op())
{
    irInstruction r{};
    r.opcode = opcode;
    const Op ops[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        r.kind[k] = ops[k].kind;
        r.value[k] = ops[k].value;
        r.width[k] = ops[k].width;
    }
    return r;
}

// cond 0 is the unconditional case in this model (decodeWord maps AL to 0), and the instructions
// are appended in list order.
inline irGuestInstruction guest(u64 cond, std::initializer_list<irInstruction> code)
{
    irGuestInstruction g;
    g.cond = cond;
    for (const irInstruction &i : code)
        g.code.append(i);
    return g;
}

enum : u64 { SP = 13, LR = 14, PC = 15, CPSR = 16 };

// The index in names is the register number, so CPSR is 16; each flag is a {register, bit} pair
// inside CPSR.
inline irRegisterInfo armRegisters()
{
    irRegisterInfo r;
    static const char *const names[17] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8",
                                          "R9", "R10", "R11", "R12", "SP", "LR", "PC", "CPSR"};
    for (const char *n : names)
        r.names.append(AString(n));
    for (u64 c : {0ULL, 1ULL, 2ULL, 3ULL, 12ULL, 14ULL, 16ULL})
        r.callClobbered.append(c);
    r.defaultWidth = 32;
    r.stackRegister = SP;
    r.linkRegister = LR;
    r.flagN = {16, 31};
    r.flagZ = {16, 30};
    r.flagC = {16, 29};
    r.flagV = {16, 28};
    return r;
}

// ---- ARM decoder --------------------------------------------------------------

class ArmDecoder : public irDecoderObject
{
public:
    ArmDecoder() = default;
    // Word i sits at address base + 4*i.
    ArmDecoder(u64 base, std::vector<uint32_t> words) : base(base), words(std::move(words)) {}

    u64 base = 0;
    std::vector<uint32_t> words;
    int calls = 0;
    // calls counts every decode, and seen counts repeats per address, including addresses that
    // fail.
    std::map<u64, int> seen; // address -> decode count

    bool loadFile(const std::string &path, u64 at = 0)
    {
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return false;
        // Reads the whole file as bytes; trailing bytes past the last multiple of four are dropped
        // by the size/4 below.
        std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        base = at;
        words.assign(data.size() / 4, 0);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = uint32_t(uint8_t(data[4 * i])) | uint32_t(uint8_t(data[4 * i + 1])) << 8
                       | uint32_t(uint8_t(data[4 * i + 2])) << 16 | uint32_t(uint8_t(data[4 * i + 3])) << 24;
        // base is set even on failure; a file shorter than four bytes yields no words and returns
        // false.
        return !words.empty();
    }

    // The second argument is ignored. The counters are bumped before the range check, so fetches
    // outside the program are counted too.
    irGuestInstruction decode(u64 address, u64) override
    {
        ++calls;
        ++seen[address];
        // With base 0x1000 and three words, 0x100C gives index 3 and 0x1002 is unaligned, so both
        // become an unconditional fail.
        if (address < base || (address - base) / 4 >= words.size() || (address & 3))
            return guest(0, {ins(irFail)});
        return decodeWord(address, words[(address - base) / 4]);
    }

    // ARM condition c in 0-13 becomes c + 1 (EQ 0 gives 1, NE 1 gives 2) and AL becomes 0. A word
    // that does not decode keeps its condition on the fail, so the runner skips it when the
    // condition is false; the NV space (15) always fails.
    static irGuestInstruction decodeWord(u64 A, uint32_t w)
    {
        Builder b;
        b.g.cond = 0;
        const uint32_t c = w >> 28;
        if (c == 15 || !decodeBody(b, A & 0xFFFFFFFFULL, w)) {
            irGuestInstruction f = guest(c < 14 ? c + 1 : 0, {ins(irFail)});
            return f;
        }
        b.g.cond = c == 14 ? 0 : c + 1;
        return b.g;
    }

private:
    // Temps are numbered from 0 for each guest instruction; every temp() call returns a new one.
    struct Builder
    {
        irGuestInstruction g;
        u64 temps = 0;
        Op temp() { return T(temps++); }
        void add(const irInstruction &i) { g.code.append(i); }
    };

    // PC as a source reads as the immediate A + 8, masked to 32 bits (A = 0x100 gives 0x108);
    // every other register stays a register operand.
    static Op regOrPc(uint32_t r, u64 A) { return r == 15 ? I((A + 8) & 0xFFFFFFFFULL) : R(r); }

    // Immediate-shifted register operand; with carry, the shift is followed by
    // tst so that C takes the shifter's carry-out.  False for RRX.
    static bool shifted(Builder &b, u64 A, uint32_t rm, uint32_t type, uint32_t amount, bool carry, Op &out)
    {
        const Op m = regOrPc(rm, A);
        // Indexed by the ARM shift type: 0 LSL, 1 LSR, 2 ASR, 3 ROR.
        static const u64 ops[4] = {irShl, irShr, irSha, irRor};
        // LSL #0 is the plain register, with no shift emitted and no carry change.
        if (type == 0 && amount == 0) {
            out = m;
            return true;
        }
        if (type == 3 && amount == 0)
            return false; // RRX
        // An encoded amount of 0 means 32 for LSR and ASR; ROR #0 has already left as RRX.
        const u64 n = (amount == 0) ? 32 : amount;
        out = b.temp();
        b.add(ins(ops[type], out, m, I(n)));
        if (carry)
            b.add(ins(irTst));
        return true;
    }

    static bool decodeBody(Builder &b, u64 A, uint32_t w)
    {
        // Matches mov pc, lr exactly, whatever the condition bits. It is checked before class
        // dispatch, which would otherwise lower it as a data-processing write to PC followed by a
        // jmp.
        if ((w & 0x0FFFFFFF) == 0x01A0F00E) { // mov pc, lr
            b.add(ins(irRet));
            return true;
        }
        const uint32_t cls = (w >> 25) & 7;
        if (cls == 5) { // B, BL
            // Shifting left by 8 puts the 24-bit field at the top; the arithmetic shift right by 6
            // sign-extends it and multiplies it by 4. A field of 0xFFFFFE gives -8, so the target
            // is A + 8 - 8 = A.
            int32_t off = int32_t(w << 8) >> 6;
            const u64 target = (A + 8 + u64(int64_t(off))) & 0xFFFFFFFFULL;
            // Bit 24 is the link bit: LR gets A + 4 before the jmp.
            if (w & (1u << 24))
                b.add(ins(irMov, R(LR), I((A + 4) & 0xFFFFFFFFULL)));
            b.add(ins(irJmp, I(target)));
            return true;
        }
        // Bits 27-22 are zero and bits 7-4 are 1001. The operand order lowers rd = rm * rs.
        if ((w & 0x0FC000F0) == 0x00000090) { // MUL (MLA left out)
            if (w & (1u << 21))
                return false;
            const uint32_t rd = (w >> 16) & 15, rs = (w >> 8) & 15, rm = w & 15;
            if (rd == 15 || rs == 15 || rm == 15)
                return false;
            b.add(ins(irMul, R(rd), R(rm), R(rs)));
            if (w & (1u << 20))
                b.add(ins(irTst));
            return true;
        }
        // Class 3 with bit 4 set is rejected inside transfer. Multiply has already been taken out
        // of the class 0 space, and classes 6 and 7 fall through to false.
        if (cls == 2 || cls == 3)
            return transfer(b, A, w);
        if (cls == 4)
            return block(b, w);
        if (cls == 0 || cls == 1)
            return dataProcessing(b, A, w);
        return false;
    }

    static bool transfer(Builder &b, u64 A, uint32_t w)
    {
        const bool reg = w & (1u << 25), pre = w & (1u << 24), up = w & (1u << 23);
        const bool byte = w & (1u << 22), wb = w & (1u << 21), load = w & (1u << 20);
        const uint32_t rn = (w >> 16) & 15, rd = (w >> 12) & 15;
        if (reg && (w & 0x10))
            return false;
        // Post-indexed with W set is the user-mode form, which is outside the subset.
        if (!pre && wb)
            return false; // user-mode translation
        // Both post-indexing and W set write the base back.
        const bool writes = wb || !pre;
        // Writing back into PC, or into the register just loaded or stored, is rejected. This
        // keeps the writeback below from clobbering rd.
        if (writes && (rn == 15 || rn == rd))
            return false;
        // PC as rd is allowed only for word loads.
        if (rd == 15 && (!load || byte))
            return false;
        Op off;
        bool hasOff = true;
        if (reg) {
            if (!shifted(b, A, w & 15, (w >> 5) & 3, (w >> 7) & 31, false, off))
                return false;
        } else if ((w & 0xFFF) == 0) {
            hasOff = false;
        } else {
            off = I(w & 0xFFF);
        }
        const Op base = regOrPc(rn, A);
        const u64 op = up ? irAdd : irSub;
        Op addr = base;
        // Only pre-indexing with an offset needs a computed address; post-indexing accesses the
        // unmodified base.
        if (pre && hasOff) {
            addr = b.temp();
            b.add(ins(op, addr, base, off));
        }
        const Op size = I(byte ? 1 : 4);
        if (load) {
            const Op dst = rd == 15 ? b.temp() : R(rd);
            b.add(ins(irLd, dst, addr, size));
            // The writeback comes after the access, so the access uses the old base. Pre-indexed
            // forms copy the computed address; post-indexed forms apply the offset to rn.
            if (writes && hasOff)
                b.add(pre ? ins(irMov, R(rn), addr) : ins(op, R(rn), R(rn), off));
            // A load into PC goes into a temp and then becomes a jmp to the loaded value instead
            // of a register write.
            if (rd == 15)
                b.add(ins(irJmp, dst));
        } else {
            b.add(ins(irSt, R(rd), addr, size));
            if (writes && hasOff)
                b.add(pre ? ins(irMov, R(rn), addr) : ins(op, R(rn), R(rn), off));
        }
        return true;
    }

    // STMFD sp! and LDMFD sp! only.
    static bool block(Builder &b, uint32_t w)
    {
        const uint32_t list = w & 0xFFFF;
        // Bits 24-20 give P U S W L: 0x12 is P=1 W=1 (STMDB with writeback) and 0x0B is U=1 W=1
        // L=1 (LDMIA with writeback). The S bit must be clear in both.
        const uint32_t mode = (w >> 20) & 0x1F; // P U S W L
        const uint32_t rn = (w >> 16) & 15;
        // Only SP may be the base, and an empty list or a list containing SP is rejected.
        if (rn != SP || list == 0 || (list & (1u << SP)))
            return false;
        int n = 0;
        for (int r = 0; r < 16; ++r)
            n += (list >> r) & 1;
        // The lowest register goes to the lowest address: the j-th of n goes to SP - 4*(n-j). For
        // {R4, LR}, R4 goes to SP-8, LR to SP-4, then SP -= 8. The stores use the old SP, so the
        // SP update comes last.
        if (mode == 0x12) { // STMDB sp!
            if (list & (1u << 15))
                return false;
            int j = 0;
            for (int r = 0; r < 16; ++r) {
                if (!((list >> r) & 1))
                    continue;
                const Op t = b.temp();
                b.add(ins(irSub, t, R(SP), I(4 * (n - j))));
                b.add(ins(irSt, R(r), t, I(4)));
                ++j;
            }
            b.add(ins(irSub, R(SP), R(SP), I(4 * n)));
            return true;
        }
        if (mode == 0x0B) { // LDMIA sp!
            int j = 0;
            // The loop stops before PC so that PC is never loaded into a register, but n still
            // counts it. For {R4, PC}, R4 loads from SP, SP += 8, then ret.
            for (int r = 0; r < 15; ++r) {
                if (!((list >> r) & 1))
                    continue;
                // The first register loads straight from SP, without an address temp.
                if (j == 0) {
                    b.add(ins(irLd, R(r), R(SP), I(4)));
                } else {
                    const Op t = b.temp();
                    b.add(ins(irAdd, t, R(SP), I(4 * j)));
                    b.add(ins(irLd, R(r), t, I(4)));
                }
                ++j;
            }
            b.add(ins(irAdd, R(SP), R(SP), I(4 * n)));
            if (list & (1u << 15))
                b.add(ins(irRet));
            return true;
        }
        return false;
    }

    static bool dataProcessing(Builder &b, u64 A, uint32_t w)
    {
        const bool imm = w & (1u << 25), s = w & (1u << 20);
        const uint32_t opc = (w >> 21) & 15, rn = (w >> 16) & 15, rd = (w >> 12) & 15;
        // Register-specified shifts use bit 4 and are rejected, along with anything else that
        // lands there.
        if (!imm && (w & 0x10))
            return false; // register-specified shift, multiply extensions
        const bool test = opc >= 8 && opc <= 11;
        // TST, TEQ, CMP and CMN without S are status-register transfers and are rejected.
        if (test && !s)
            return false; // status transfers
        // These are the ops whose C comes from the shifter rather than the ALU: AND, EOR, TST,
        // TEQ, ORR, MOV, BIC and MVN.
        const bool logical = opc == 0 || opc == 1 || opc == 8 || opc == 9 || opc >= 12;
        // An S form writing PC is rejected. Tests are allowed, since they discard their result.
        if (rd == 15 && s && !test)
            return false;
        Op op2;
        if (imm) {
            const uint32_t rot = ((w >> 8) & 15) * 2, v8 = w & 0xFF;
            // The 8-bit value is rotated right by twice the 4-bit field: v8 = 0xFF with rot 8
            // gives 0xFF000000.
            const uint32_t v = rot ? (v8 >> rot) | (v8 << (32 - rot)) : v8;
            op2 = I(v);
            // With a nonzero rotation, a flag-setting logical op takes C from the rotation. A
            // throwaway ror into a temp followed by tst records that carry-out. With rot 0, C is
            // left alone.
            if (s && logical && rot) {
                b.add(ins(irRor, b.temp(), I(v8), I(rot)));
                b.add(ins(irTst));
            }
        } else if (!shifted(b, A, w & 15, (w >> 5) & 3, (w >> 7) & 31, s && logical, op2)) {
            return false;
        }
        const Op n = regOrPc(rn, A);
        // Tests write a temp that is then discarded. PC destinations also go through a temp and
        // reach PC by the jmp at the end.
        const Op d = test ? b.temp() : (rd == 15 ? b.temp() : R(rd));
        switch (opc) {
        case 0: case 8: b.add(ins(irAnd, d, n, op2)); break;
        case 1: case 9: b.add(ins(irXor, d, n, op2)); break;
        case 2: case 10: b.add(ins(irSub, d, n, op2)); break;
        // RSB swaps the operands of sub; RSC does the same with sbc below.
        case 3: b.add(ins(irSub, d, op2, n)); break;
        case 4: case 11: b.add(ins(irAdd, d, n, op2)); break;
        case 5: b.add(ins(irAdc, d, n, op2)); break;
        case 6: b.add(ins(irSbc, d, n, op2)); break;
        case 7: b.add(ins(irSbc, d, op2, n)); break;
        case 12: b.add(ins(irOrr, d, n, op2)); break;
        case 13: b.add(ins(irMov, d, op2)); break;
        // BIC is lowered as n AND (NOT op2) through a temp.
        case 14: {
            const Op t = b.temp();
            b.add(ins(irNot, t, op2));
            b.add(ins(irAnd, d, n, t));
            break;
        }
        // MVN ignores rn.
        case 15: b.add(ins(irNot, d, op2)); break;
        }
        // For S forms the final tst follows the result-producing instruction, after any shifter
        // tst emitted above.
        if (s)
            b.add(ins(irTst));
        if (rd == 15 && !test)
            b.add(ins(irJmp, d));
        return true;
    }
};

// ---- table decoder ------------------------------------------------------------

class TableDecoder : public irDecoderObject
{
public:
    std::map<u64, irGuestInstruction> table;
    int calls = 0;
    std::map<u64, int> seen;
    // Repeats are kept, so a second decode of the same address shows up twice.
    std::vector<u64> order; // addresses in decode order

    void set(u64 address, const irGuestInstruction &g) { table[address] = g; }
    // An address missing from the table decodes as an unconditional fail. The counters are updated
    // just as in ArmDecoder.
    irGuestInstruction decode(u64 address, u64) override
    {
        ++calls;
        ++seen[address];
        order.push_back(address);
        const auto it = table.find(address);
        return it == table.end() ? guest(0, {ins(irFail)}) : it->second;
    }
};

// ---- concrete runner ------------------------------------------------------------

// Executes one guest instruction's IR on numbers: registers as fully known
// slots, memory as bytes (absent bytes read 0), flags and arithmetic through
// irSlot and the compiler's flag members.
class ConcreteRunner
{
public:
    // Next continues at address + 4; Unknown means the condition or some operand was not fully
    // known.
    enum Outcome { Next, Jump, Return, Failed, Unknown };
    struct Result
    {
        Outcome outcome = Next;
        u64 next = 0;
    };

    // The compiler is built with entry 0 and an empty irDecoder and is used only for its flag and
    // condition helpers. regs has one entry per register name (17 for ARM).
    explicit ConcreteRunner(const irRegisterInfo &info) : flags(info, 0, irDecoder()), info(info)
    {
        regs.assign(size_t(info.names.length()), 0);
    }

    irCompiler flags; // the flag members and register description
    irRegisterInfo info;
    std::vector<u64> regs;
    // Sparse byte memory; only written addresses have entries.
    std::map<u64, uint8_t> memory;

    // Little-endian: with memory {0x10: 0x34, 0x11: 0x12}, read(0x10, 2) gives 0x1234.
    u64 read(u64 addr, u64 size)
    {
        u64 v = 0;
        for (u64 i = 0; i < size; ++i) {
            const auto it = memory.find(addr + i);
            v |= u64(it == memory.end() ? 0 : it->second) << (8 * i);
        }
        return v;
    }
    // Stores the low size bytes of v, least significant byte first.
    void write(u64 addr, u64 size, u64 v)
    {
        for (u64 i = 0; i < size; ++i)
            memory[addr + i] = uint8_t(v >> (8 * i));
    }

    Result run(u64 address, const irGuestInstruction &g)
    {
        irRegisterState st;
        st.reset(info);
        // Every slot starts fully known from regs, masked to that slot's width.
        for (u64 r = 0; r < st.count; ++r) {
            irSlot &s = st.slots[r];
            s.state = slotKnown;
            s.knownMask = irWidthMask(s.width);
            s.value = regs[r] & s.knownMask;
        }
        Result res{Next, address + 4};
        // evalCondition returns a negative value for unknown and 0 for false. A false condition
        // returns Next with no register or memory change.
        if (g.cond != 0) {
            const int c = flags.evalCondition(g.cond, st, 0);
            if (c < 0)
                return Result{Unknown, 0};
            if (c == 0)
                return res;
        }
        std::map<u64, irSlot> temps;
        const int n = g.code.length();
        bool ok = true;
        // Once an operand or result is not known, ok drops and the loop stops after the current
        // op.
        for (int i = 0; i < n && ok; ++i) {
            const irInstruction &x = g.code.at(i);
            // Reads operand k: temps come from this run's map, registers from the state (an
            // unknown register number leaves a default slot), and immediates are masked to the
            // width the compiler assigns that operand.
            auto get = [&](int k) -> irSlot {
                irSlot s;
                if (x.kind[k] == operandTemp) {
                    s = temps[x.value[k]];
                } else if (x.kind[k] == operandRegister) {
                    if (const irSlot *p = st.slot((long long)x.value[k]))
                        s = *p;
                } else {
                    const u64 w = g.operandWidth(i, k, info);
                    s.state = slotKnown;
                    s.width = w;
                    s.knownMask = irWidthMask(w);
                    s.value = x.value[k] & s.knownMask;
                }
                if (!s.fullyKnown())
                    ok = false;
                return s;
            };
            auto put = [&](const irSlot &s) {
                if (x.kind[0] == operandTemp)
                    temps[x.value[0]] = s;
                else if (irSlot *p = st.slot((long long)x.value[0]))
                    *p = s;
                if (s.state != slotKnown)
                    ok = false;
            };
            // Z is set only when the whole value is known. N is set only when its top bit is
            // known; -1 passes unknown to the setters.
            auto zn = [&](const irSlot &s) {
                flags.setFlagZ(st, s.fullyKnown() ? int(s.value == 0) : -1);
                flags.setFlagN(st, (s.state == slotKnown && s.width && ((s.knownMask >> (s.width - 1)) & 1))
                                       ? s.topBit()
                                       : -1);
            };
            // The compiler's setsFlags decides per IR instruction whether the flags update, so tst
            // itself does nothing below.
            const bool sets = g.setsFlags(i);
            const u64 op = x.opcode;
            if (op == irMov || op == irNot) {
                irSlot r = get(1);
                if (op == irNot)
                    r.opNot();
                put(r);
                if (sets)
                    zn(r);
            } else if (op <= irRor) {
                const irSlot a = get(1), b = get(2);
                irSlot r;
                r.width = g.operandWidth(i, 0, info);
                int carry = -1, overflow = -1;
                switch (op) {
                // Add starts with carry-in 0 and sub with carry-in 1, the ARM convention where C
                // set means no borrow. adc and sbc take the current C instead.
                case irAdd: carry = 0; r.opAddCarry(a, b, carry, overflow); break;
                case irSub: carry = 1; r.opSubCarry(a, b, carry, overflow); break;
                case irAdc:
                    carry = flags.readFlag(st, info.flagC);
                    r.opAddCarry(a, b, carry, overflow);
                    break;
                case irSbc:
                    carry = flags.readFlag(st, info.flagC);
                    r.opSubCarry(a, b, carry, overflow);
                    break;
                case irMul: r.opMul(a, b); break;
                case irXor: r.opXor(a, b); break;
                case irOrr: r.opOr(a, b); break;
                case irAnd: r.opAnd(a, b); break;
                // Shifts return their carry-out, which becomes C when flags are set.
                case irShr: carry = r.opShr(a, b); break;
                case irShl: carry = r.opShl(a, b); break;
                case irSha: carry = r.opSha(a, b); break;
                case irRor: carry = r.opRor(a, b); break;
                }
                if (sets) {
                    // Arithmetic sets C and V; shifts set only C; logical ops and mul leave both
                    // untouched, with Z and N from zn.
                    if (op == irAdd || op == irSub || op == irAdc || op == irSbc) {
                        flags.setFlagC(st, carry);
                        flags.setFlagV(st, overflow);
                    } else if (op >= irShr) {
                        flags.setFlagC(st, carry);
                    }
                }
                put(r);
                if (sets)
                    zn(r);
            } else if (op == irTst) {
            } else if (op == irLd) {
                // The loaded value takes the destination's width; operand 2 is the byte count, so
                // a byte load reads one byte zero-extended.
                const irSlot a = get(1);
                irSlot r;
                r.width = g.operandWidth(i, 0, info);
                r.state = slotKnown;
                r.knownMask = irWidthMask(r.width);
                r.value = read(a.value, x.value[2]) & r.knownMask;
                put(r);
            } else if (op == irSt) {
                const irSlot v = get(0), a = get(1);
                write(a.value, x.value[2], v.value);
            } else if (op == irJmp) {
                const irSlot t = get(0);
                res = Result{Jump, t.value};
            } else if (op == irRet) {
                res = Result{Return, 0};
                break;
            } else {
                res = Result{Failed, 0};
                break;
            }
        }
        // Register changes are dropped on Unknown, but memory writes already made stay.
        if (!ok)
            return Result{Unknown, 0};
        for (u64 r = 0; r < st.count; ++r)
            regs[r] = st.slots[r].value;
        return res;
    }
};

// Nodes of a path, made through the decoder as the exploration would.
inline void addPath(irCompiler &c, const std::vector<u64> &path, ATArray<u64> &out)
{
    for (u64 a : path) {
        c.addEdge(a, a, 0, true);
        out.append(a);
    }
}

// The statement tree one node a line, indented by depth: kind, hex address
// and value ("-" for the empty value, "true"/"false" for a case's bool).
inline void printTree(const irValueTree &t, std::string &out, int depth = 0)
{
    // Indexed by the node kind; indices with no name print as the listed placeholders, and
    // anything outside 0-11 prints "?".
    static const char *const kinds[12] = {"root", "stmt", "if", "else", "?4", "switch",
                                          "case", "loop", "?8", "?9", "end", "goto"};
    char buf[96];
    const char *kind = (t.kind >= 0 && t.kind < 12) ? kinds[t.kind] : "?";
    std::string value;
    if (t.value.type == AVariant::None)
        value = "-";
    else if (t.value.type == AVariant::Bool)
        value = t.value.toInt() ? "true" : "false";
    else {
        snprintf(buf, sizeof buf, "%llX", (unsigned long long)t.value.toInt());
        value = buf;
    }
    snprintf(buf, sizeof buf, "%s %llX %s\n", kind, t.address, value.c_str());
    // Two spaces per depth, so an if at 0x10 with no value at depth 1 prints "  if 10 -".
    out += std::string(size_t(2 * depth), ' ') + buf;
    for (int i = 0; i < t.children.length(); ++i)
        printTree(t.children.at(i), out, depth + 1);
}

// A compiler over an ARM program file or a table of IR, ready to analyse.
struct Unit
{
    // d holds a pointer to one of the two decoders, and c is replaced on every loadArm or
    // useTable.
    ArmDecoder arm;
    TableDecoder table;
    irDecoder d;
    std::unique_ptr<irCompiler> c;

    // An assembled fixture (file name without ".bin"), loaded at address 0.
    static std::string programPath(const std::string &name)
    {
#ifdef IR_ARM_PROGRAMS_DIR
        // Without the directory macro the name is used as the path unchanged.
        return std::string(IR_ARM_PROGRAMS_DIR) + "/" + name + ".bin";
#else
        return name;
#endif
    }
    // The compiler is created even if the file fails to load; the decoder then fails every
    // address.
    bool loadArm(const std::string &name, u64 entry = 0)
    {
        const bool ok = arm.loadFile(programPath(name));
        d.decoderObject = &arm;
        c.reset(new irCompiler(armRegisters(), entry, d));
        return ok;
    }
    void useTable(u64 entry = 0)
    {
        d.decoderObject = &table;
        c.reset(new irCompiler(armRegisters(), entry, d));
    }
    irCompiler &operator*() { return *c; }
    irCompiler *operator->() { return c.get(); }
    std::string treeText()
    {
        std::string s;
        printTree(c->tree, s);
        return s;
    }
    std::string listing()
    {
        const AString t = irPrintListing(*c);
        // A null buffer is turned into an empty string.
        return std::string(t.constData() ? t.constData() : "", size_t(t.length()));
    }
    // Edges are looked up by their from address, and the first range with a matching to decides. A
    // kind of -1 accepts any kind.
    bool hasEdge(u64 from, u64 to, int kind = -1)
    {
        const ATArray<irRange> list = c->edges.values(from);
        for (int i = 0; i < list.length(); ++i) {
            if (list.at(i).from == from && list.at(i).to == to)
                return kind < 0 || list.at(i).kinds.contains(kind);
        }
        return false;
    }
    bool hasNode(u64 a) const { return c->nodes.indexOf(a) >= 0; }
    bool hasMark(u64 a, int m) const
    {
        const int i = c->nodes.indexOf(a);
        return i >= 0 && c->nodes.valueAt(i).marks.contains(m);
    }
};

// A graph built directly: nodes from the table, edges in the order given.
struct Graph : Unit
{
    // Starts on the table decoder with entry 0.
    Graph() { useTable(); }
    // The table entry is set before the node is created, and the listed marks go onto the new
    // node's value (markExecuted by default).
    void node(u64 a, const irGuestInstruction &g, std::initializer_list<int> marks = {markExecuted})
    {
        table.set(a, g);
        c->addEdge(a, a, 0, true);
        for (int m : marks)
            c->nodes.valueRef(a).marks.insert(m);
    }
    // addEdge takes the target first, so the arguments are swapped here.
    void edge(u64 from, u64 to, int kind) { c->addEdge(to, from, kind); }
    // Adds edgeBack to the kinds of the from-to entry without calling addEdge.
    void back(u64 from, u64 to) { c->edges(from, to).kinds.insert(edgeBack); }
    irValueInfo &at(u64 a) { return c->nodes.valueRef(a); }
    // Starts from the compiler's entry with an empty path set.
    void markBackEdges()
    {
        ATSet<u64> path;
        c->markBackEdges(path, c->entry);
    }
};

} // namespace irtest
