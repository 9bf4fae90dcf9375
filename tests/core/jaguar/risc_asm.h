// A small assembler for the Jaguar RISC processors: one method per mnemonic,
// labels with JR offsets resolved and range-checked, MOVEI as the opcode
// followed by the low and the high word. The result is a list of big-endian
// longs (the word at the lower address in the upper half), padded with NOP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace riscasm {

// Condition codes of JUMP and JR.
enum Cond : uint32_t {
    T = 0x00, NE = 0x01, EQ = 0x02, CC = 0x04, CS = 0x08, PL = 0x14, MI = 0x18,
    HI = 0x05,   // C = 0 and Z = 0
    NEVER = 0x03,
};

inline uint16_t word(uint32_t op, uint32_t n, uint32_t d)
{
    return uint16_t(((op & 63) << 10) | ((n & 31) << 5) | (d & 31));
}

class Program
{
public:
    std::vector<uint16_t> words;

    Program &w(uint16_t v) { words.push_back(v); return *this; }
    Program &op(uint32_t o, uint32_t n, uint32_t d) { return w(word(o, n, d)); }
    Program &label(const std::string &name)
    {
        labels_[name] = words.size();
        return *this;
    }
    // Byte offset of a label from the program start.
    uint32_t offsetOf(const std::string &name) const { return uint32_t(labels_.at(name) * 2); }
    uint32_t size() const { return uint32_t(words.size() * 2); }

    // Register forms (Rs, Rd).
    Program &add(int s, int d) { return op(0, s, d); }
    Program &addc(int s, int d) { return op(1, s, d); }
    Program &addq(int v, int d) { return op(2, v & 31, d); }     // 32 encodes as 0
    Program &addqt(int v, int d) { return op(3, v & 31, d); }
    Program &sub(int s, int d) { return op(4, s, d); }
    Program &subc(int s, int d) { return op(5, s, d); }
    Program &subq(int v, int d) { return op(6, v & 31, d); }
    Program &subqt(int v, int d) { return op(7, v & 31, d); }
    Program &neg(int d) { return op(8, 0, d); }
    Program &and_(int s, int d) { return op(9, s, d); }
    Program &or_(int s, int d) { return op(10, s, d); }
    Program &xor_(int s, int d) { return op(11, s, d); }
    Program &not_(int d) { return op(12, 0, d); }
    Program &btst(int b, int d) { return op(13, b, d); }
    Program &bset(int b, int d) { return op(14, b, d); }
    Program &bclr(int b, int d) { return op(15, b, d); }
    Program &mult(int s, int d) { return op(16, s, d); }
    Program &imult(int s, int d) { return op(17, s, d); }
    Program &imultn(int s, int d) { return op(18, s, d); }
    Program &resmac(int d) { return op(19, 0, d); }
    Program &imacn(int s, int d) { return op(20, s, d); }
    Program &div(int s, int d) { return op(21, s, d); }
    Program &abs(int d) { return op(22, 0, d); }
    Program &sh(int s, int d) { return op(23, s, d); }
    Program &shlq(int count, int d) { return op(24, (32 - count) & 31, d); }   // 1..32
    Program &shrq(int count, int d) { return op(25, count & 31, d); }          // 32 encodes as 0
    Program &sha(int s, int d) { return op(26, s, d); }
    Program &sharq(int count, int d) { return op(27, count & 31, d); }
    Program &ror(int s, int d) { return op(28, s, d); }
    Program &rorq(int count, int d) { return op(29, count & 31, d); }
    Program &cmp(int s, int d) { return op(30, s, d); }
    Program &cmpq(int v, int d) { return op(31, uint32_t(v) & 31, d); }      // -16..15
    Program &sat8(int d) { return op(32, 0, d); }
    Program &sat16(int d) { return op(33, 0, d); }
    Program &move(int s, int d) { return op(34, s, d); }
    Program &moveq(int v, int d) { return op(35, v, d); }
    Program &moveta(int s, int d) { return op(36, s, d); }
    Program &movefa(int s, int d) { return op(37, s, d); }
    Program &movei(uint32_t v, int d) { return op(38, 0, d).w(uint16_t(v)).w(uint16_t(v >> 16)); }
    Program &loadb(int s, int d) { return op(39, s, d); }
    Program &loadw(int s, int d) { return op(40, s, d); }
    Program &load(int s, int d) { return op(41, s, d); }
    Program &loadp(int s, int d) { return op(42, s, d); }
    Program &load14n(int off, int d) { return op(43, (off / 4) & 31, d); }    // 4..128
    Program &load15n(int off, int d) { return op(44, (off / 4) & 31, d); }
    Program &storeb(int d, int s) { return op(45, s, d); }
    Program &storew(int d, int s) { return op(46, s, d); }
    Program &store(int d, int s) { return op(47, s, d); }
    Program &storep(int d, int s) { return op(48, s, d); }
    Program &store14n(int d, int off) { return op(49, (off / 4) & 31, d); }
    Program &store15n(int d, int off) { return op(50, (off / 4) & 31, d); }
    Program &movepc(int d) { return op(51, 0, d); }
    Program &jump(uint32_t cc, int s) { return op(52, s, cc); }
    Program &jr(uint32_t cc, const std::string &target)
    {
        fixes_.push_back({words.size(), target});
        return op(53, 0, cc);
    }
    Program &mmult(int s, int d) { return op(54, s, d); }
    Program &mtoi(int s, int d) { return op(55, s, d); }
    Program &normi(int s, int d) { return op(56, s, d); }
    Program &nop() { return op(57, 0, 0); }
    // NOPs up to the byte offset.
    Program &padTo(size_t bytes)
    {
        while (2 * words.size() < bytes)
            nop();
        return *this;
    }
    Program &load14r(int s, int d) { return op(58, s, d); }
    Program &load15r(int s, int d) { return op(59, s, d); }
    Program &store14r(int d, int s) { return op(60, s, d); }
    Program &store15r(int d, int s) { return op(61, s, d); }
    Program &sat24(int d) { return op(62, 0, d); }
    Program &pack(int d) { return op(63, 0, d); }
    Program &unpack(int d) { return op(63, 1, d); }

    // DSP forms of the opcodes the DSP changes.
    Program &subqmod(int v, int d) { return op(32, v & 31, d); }
    Program &sat16s(int d) { return op(33, 0, d); }
    Program &sat32s(int d) { return op(42, 0, d); }
    Program &mirror(int d) { return op(48, 0, d); }
    Program &dspNop() { return op(62, 0, 0); }
    Program &addqmod(int v, int d) { return op(63, v & 31, d); }

    // The words with every JR offset filled in; throws on an unknown label
    // or an offset outside -16..15 words.
    std::vector<uint16_t> resolved() const
    {
        std::vector<uint16_t> out = words;
        for (const Fix &f : fixes_) {
            auto it = labels_.find(f.label);
            if (it == labels_.end())
                throw std::runtime_error("unknown label " + f.label);
            const long q = long(it->second) - long(f.at) - 1;
            if (q < -16 || q > 15)
                throw std::runtime_error("JR out of range to " + f.label);
            out[f.at] = uint16_t(out[f.at] | ((uint32_t(q) & 31) << 5));
        }
        return out;
    }
    // Big-endian longs, padded with NOP to a whole long.
    std::vector<uint32_t> longs() const
    {
        std::vector<uint16_t> ws = resolved();
        if (ws.size() & 1)
            ws.push_back(word(57, 0, 0));
        std::vector<uint32_t> out;
        for (size_t i = 0; i < ws.size(); i += 2)
            out.push_back((uint32_t(ws[i]) << 16) | ws[i + 1]);
        return out;
    }

private:
    struct Fix { size_t at; std::string label; };
    std::map<std::string, size_t> labels_;
    std::vector<Fix> fixes_;
};

// The usual end of an interrupt handler for interrupt n: clear the
// interrupt latch and the handler flag through the flags register (0xF02100,
// kept in r20/r21), pop the return address from the stack (r31), step over
// the interrupted instruction and jump back, storing the flags in the slot.
inline Program &returnFromInterrupt(Program &p, int n)
{
    return p.movei(0xF02100, 20)
        .load(20, 21)
        .bclr(3, 21)
        .bset(9 + n, 21)
        .load(31, 22)
        .addq(2, 22)
        .addq(4, 31)
        .jump(T, 22)
        .store(21, 20);
}

}  // namespace riscasm
