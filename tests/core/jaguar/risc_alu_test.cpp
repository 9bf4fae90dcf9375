// The RISC instruction set against oracles written from the processor's
// description: conditions, a plain reference ALU for every ALU opcode,
// division and the matrix multiply, plus the edge cases as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "risc_rig.h"

namespace {

using riscasm::word;

// Runs one instruction word from local RAM at 0xF03000 with the given
// registers; R1 = Rs, R2 = Rd unless a row says otherwise.
struct One
{
    RiscRig rig;
    // g aliases the rig's gpu and is declared after rig, so rig is fully constructed before the
    // reference binds.
    gpuJaguar &g = *rig.gpu;
    One()
    {
        // Each test starts at the base of local RAM with both prefetch slots cleared.
        g.regBank[RISC_PC] = kGpuRam;
        g.prefetch[0] = g.prefetch[1] = 0;
    }
    void exec(uint16_t w, uint32_t flagsIn = 0)
    {
        // Only the low three bits (Z, C, N) are replaced and higher FLAGS bits are kept; for
        // example flagsIn 5 sets Z and N and clears C.
        g.regBank[RISC_FLAGS] = (g.regBank[RISC_FLAGS] & ~7u) | (flagsIn & 7);
        // The PC is reset before every instruction, so repeated exec calls on one object all start
        // at 0xF03000, which the jump test depends on.
        g.regBank[RISC_PC] = kGpuRam;
        g.execute(w);
    }
    uint32_t flags() const { return g.regBank[RISC_FLAGS] & 7; }
};

// ---- conditions ------------------------------------------------------------

TEST(RiscConditions, AllCodesAgainstTheFlagRule)
{
    One o;
    // c walks all 32 condition codes and k all eight combinations of Z (bit 0), C (bit 1) and N
    // (bit 2).
    for (uint32_t c = 0; c < 32; ++c) {
        for (uint32_t k = 0; k < 8; ++k) {
            const bool z = k & 1, carry = k & 2, n = k & 4;
            // Bit 4 of the code picks which flag F stands for. For example, with c = 20 F is N and
            // N = 0 is required, so k = 4 fails and the PC stays at 0xF03002. Code 0 has no
            // requirement and is always taken.
            const bool f = (c & 16) ? n : carry;
            bool holds = true;
            if ((c & 1) && z) holds = false;        // needs Z = 0
            if ((c & 2) && !z) holds = false;       // needs Z = 1
            if ((c & 4) && f) holds = false;        // needs F = 0
            if ((c & 8) && !f) holds = false;       // needs F = 1
            // JR +4 words from 0xF03000: taken lands on 0xF0300A.
            o.exec(word(53, 4, c), k);
            // A jump that is not taken only steps past the 2-byte word.
            EXPECT_EQ(o.g.regBank[RISC_PC], holds ? 0xF0300Au : 0xF03002u) << "cc " << c << " flags " << k;
        }
    }
}

// ---- reference ALU -----------------------------------------------------------

struct RefOut
{
    // False for the test and compare opcodes, which leave Rd unchanged and expose their result
    // only through aluRes.
    bool writesRd;
    uint32_t rd;
    // The expected aluRes value. The early-return forms put the quick sum or the accumulator here.
    uint32_t aluRes;
    // When false, flags carries the input flags unchanged, so the comparison in the test still
    // checks them.
    bool setsFlags;
    uint32_t flags;   // Z | C << 1 | N << 2
};

// Packs the three flags. For example, r = 0x80000000 with c = 1 gives N|C = 6, and r = 0 with c =
// 0 gives 1.
uint32_t mkFlags(uint32_t r, uint32_t c) { return (r == 0 ? 1u : 0u) | (c << 1) | ((r >> 31) << 2); }

// Shifts spelled out from the rules (count c signed, value v).
void refLogical(uint32_t v, int32_t c, uint32_t &r, uint32_t &carry)
{
    // A positive count shifts right and a negative count shifts left. A zero count keeps the value
    // with C taken from bit 31. Counts of 32 or more in either direction give 0 with C from bit 0.
    if (c == 0) { r = v; carry = v >> 31; }
    else if (c >= 1 && c <= 31) { r = v >> c; carry = v & 1; }
    else if (c <= -1 && c >= -31) { r = v << -c; carry = v >> 31; }
    else { r = 0; carry = v & 1; }
}
void refArith(uint32_t v, int32_t c, uint32_t &r, uint32_t &carry)
{
    // A 64-bit signed copy lets the right shift be written as a division.
    const int64_t sv = int32_t(v);
    if (c == 0) { r = v; carry = v >> 31; }
    else if (c >= 1 && c <= 31) { r = uint32_t(sv / (int64_t(1) << c) - ((sv < 0 && sv % (int64_t(1) << c)) ? 1 : 0)); carry = v & 1; }
    else if (c <= -1 && c >= -31) { r = v << -c; carry = v >> 31; }
    else if (c >= 32) { r = sv < 0 ? 0xFFFFFFFFu : 0; carry = v & 1; }
    else { r = 0; carry = v & 1; }
}
void refRotate(uint32_t v, int32_t c, uint32_t &r, uint32_t &carry)
{
    // Folds any count, including negative ones, into 0..31. For example, c = -1 gives s = 31.
    const int s = ((c % 32) + 32) % 32;
    // Placing the value in both halves of 64 bits makes a plain right shift a rotation. For
    // example, 0x80000001 with s = 31 leaves 0x00000003 in the low half.
    uint64_t twice = (uint64_t(v) << 32) | v;
    r = uint32_t(twice >> s);
    carry = v >> 31;
}
// Sign-extends the low 16 bits.
int32_t s16(uint32_t v) { return int16_t(uint16_t(v)); }

// Builds the expected Rd, aluRes and flags for one opcode. Here n is the instruction's quick
// field, and rs is the value held in R[n].
RefOut reference(uint32_t op, uint32_t n, uint32_t rd, uint32_t rs, uint32_t flags, uint32_t acc)
{
    const uint32_t C = (flags >> 1) & 1;
    // A quick field of 0 stands for 32, so ADDQ 0 adds 32.
    const uint32_t q = n == 0 ? 32 : n;
    // Defaults are to write Rd and keep acc and the input flags. The end of the function replaces
    // them unless a case returns early.
    RefOut o{true, rd, acc, true, flags};
    uint32_t r = 0, carry = 0;
    // The carry is bit 32 of the full 64-bit sum. For example, 0xFFFFFFFF + 1 gives 1.
    auto addC = [](uint64_t a, uint64_t b, uint64_t c) { return uint32_t((a + b + c) >> 32); };
    switch (op) {
    case 0: r = rd + rs; carry = addC(rd, rs, 0); break;
    case 1: r = rd + rs + C; carry = addC(rd, rs, C); break;
    case 2: r = rd + q; carry = addC(rd, q, 0); break;
    // The ADDQT form returns the sum with the input flags untouched.
    case 3: return {true, rd + q, rd + q, false, flags};
    // For subtraction, C is the borrow: it is set when rd < rs.
    case 4: r = rd - rs; carry = rd < rs; break;
    // The comparison is widened so that rs + C cannot wrap when rs is 0xFFFFFFFF and C is 1.
    case 5: r = rd - rs - C; carry = uint64_t(rd) < uint64_t(rs) + C; break;
    case 6: r = rd - q; carry = rd < q; break;
    case 7: return {true, rd - q, rd - q, false, flags};
    case 8: r = 0 - rd; carry = rd != 0; break;
    // The logical opcodes still take C from an adder over the same operands, and OR and BSET also
    // add the input carry.
    case 9: r = rd & rs; carry = addC(rd, rs, 0); break;
    case 10: r = rd | rs; carry = addC(rd, rs, C); break;
    case 11: r = rd ^ rs; carry = addC(rd, rs, 0); break;
    case 12: r = ~rd; carry = rd != 0; break;
    // BTST: for example, bit 4 of 0x30 gives an aluRes of 0x10 while Rd stays 0x30.
    case 13: r = rd & (1u << n); carry = addC(rd, 1u << n, 0); o.writesRd = false; break;
    case 14: r = rd | (1u << n); carry = addC(rd, 1u << n, C); break;
    case 15: r = rd & ~(1u << n); carry = addC(rd, ~(1u << n), 0); break;
    case 16: {
        // Unsigned 16 by 16 product. C follows the logical shift rule with Rs as the count. For
        // example, Rs = 0x10002 is 32 or more, so C comes from bit 0 of Rd.
        r = (rd & 0xFFFF) * (rs & 0xFFFF);
        uint32_t dummy;
        refLogical(rd, int32_t(rs), dummy, carry);
        break;
    }
    case 17: r = uint32_t(s16(rd) * s16(rs)); carry = rd >> 31; break;
    // Same as IMULT but only aluRes receives the product.
    case 18: r = uint32_t(s16(rd) * s16(rs)); carry = rd >> 31; o.writesRd = false; break;
    // RESMAC copies the accumulator into Rd and keeps the flags.
    case 19: return {true, acc, acc, false, flags};
    case 20: {
        // IMACN adds the signed product to the accumulator modulo 2^32. Both Rd and the flags are
        // untouched.
        const uint32_t sum = acc + uint32_t(s16(rd) * s16(rs));
        return {false, rd, sum, false, flags};
    }
    // 0x80000000 negates to itself, so ABS keeps it, with C set from its sign.
    case 22: r = int32_t(rd) < 0 ? 0 - rd : rd; carry = rd >> 31; break;
    case 23: refLogical(rd, int32_t(rs), r, carry); break;
    // The quick field encodes a left shift of 32 - n as a negative count. n = 31 shifts left by 1,
    // and n = 0 gives -32 and a result of 0.
    case 24: refLogical(rd, int32_t(n) - 32, r, carry); break;
    // Through q, SHRQ 0 becomes a shift by 32, giving 0 with C from bit 0.
    case 25: refLogical(rd, int32_t(q), r, carry); break;
    case 26: refArith(rd, int32_t(rs), r, carry); break;
    case 27: refArith(rd, int32_t(q), r, carry); break;
    case 28: refRotate(rd, int32_t(rs), r, carry); break;
    case 29: refRotate(rd, int32_t(n), r, carry); break;
    // CMP keeps Rd, and the difference lands in aluRes. For example, 3 - 5 gives 0xFFFFFFFE with C
    // = 1.
    case 30: r = rd - rs; carry = rd < rs; o.writesRd = false; break;
    case 31: {
        // Sign-extends the 5-bit field. For example, n = 31 gives -1 and n = 16 gives -16.
        const uint32_t sq = uint32_t(int32_t(n << 27) >> 27);
        r = rd - sq;
        carry = rd < sq;
        o.writesRd = false;
        break;
    }
    // Negative values give 0. Only bits in 0x7F00FF00 saturate, so 0x100 gives 0xFF but 0x10000
    // keeps its low byte, 0.
    case 32: r = int32_t(rd) < 0 ? 0 : ((rd & 0x7F00FF00) ? 0xFF : rd & 0xFF); carry = 0; break;
    case 33: r = int32_t(rd) < 0 ? 0 : (rd > 0xFFFF ? 0xFFFF : rd); carry = 0; break;
    case 55: {
        // Takes the low 23 bits with bit 23 forced on, then negates if Rs is negative. For
        // example, 0x80000001 gives 0xFF7FFFFF with C = 1.
        const uint32_t m = (rs & 0x7FFFFF) | 0x800000;
        r = int32_t(rs) < 0 ? 0 - m : m;
        carry = rs >> 31;
        break;
    }
    case 56: {
        // The result is the signed shift that brings the leading one to bit 23. For example, 1
        // gives -23, 0x800000 gives 0, 0x80000000 gives 8, and 0 gives -32.
        if (rs == 0) {
            r = uint32_t(-32);
        } else {
            int count = 0;
            uint32_t v = rs;
            if (v < 0x1000000) {
                while (!(v & 0x800000)) { v <<= 1; --count; }
            } else {
                while (v >= 0x1000000) { v >>= 1; ++count; }
            }
            r = uint32_t(count);
        }
        uint32_t dummy;
        // As for MULT, C comes from the logical shift rule with Rs as the count.
        refLogical(rd, int32_t(rs), dummy, carry);
        break;
    }
    case 62: r = int32_t(rd) < 0 ? 0 : (rd > 0xFFFFFF ? 0xFFFFFF : rd); carry = 0; break;
    case 63:
        // An odd n unpacks by spreading bits 8..11 and 12..15 upward. For example, 0x8000F5AB
        // gives 0x03C0A0AB, with C from bit 31. An even n packs them back, so 0x03C1E0AB gives
        // 0xFFAB.
        if (n & 1) {
            r = ((rd & 0x0F00) << 5) | ((rd & 0xF000) << 10) | (rd & 0xFF);
            carry = rd >> 31;
        } else {
            r = ((rd >> 5) & 0x0F00) | ((rd >> 10) & 0xF000) | (rd & 0xFF);
            carry = 0;
        }
        break;
    // Any opcode without a case is reported as a test failure rather than silently passing.
    default: ADD_FAILURE() << "no reference for opcode " << op; break;
    }
    // Every case that breaks out of the switch gets its flags from the computed result and carry
    // here.
    o.aluRes = r;
    o.flags = mkFlags(r, carry);
    if (o.writesRd)
        o.rd = r;
    return o;
}

// Half the time returns a full random word, a quarter of the time an edge value, and a quarter of
// the time a small signed value from -40 to 39.
uint32_t pickValue(std::mt19937 &rng)
{
    static const uint32_t edges[] = {0, 1, 2, 0x1F, 0x20, 0x21, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                     0x7FFFFF, 0x800000, 0xFFFFFF, 0x1000000, 0x7FFFFFFF, 0x80000000,
                                     0xFFFFFFFF, 0xFFFFFFE0, 0xFFFFFFE1, 0x7FFFFFE5, 0xFFFF8000};
    switch (rng() % 4) {
    case 0: return edges[rng() % (sizeof(edges) / sizeof(edges[0]))];
    case 1: return uint32_t(int32_t(rng() % 80) - 40);
    default: return rng();
    }
}

TEST(RiscAlu, EveryAluOpcodeAgainstTheReference)
{
    // Opcodes 21 and 54 are absent from this list and have their own tests below.
    const uint32_t ops[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                            22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 55, 56, 62, 63};
    One o;
    std::mt19937 rng(1234);
    for (uint32_t op : ops) {
        int failures = 0;
        // The loop stops an opcode after five mismatches, so one broken opcode cannot flood the
        // log.
        for (int i = 0; i < 3000 && failures < 5; ++i) {
            // n serves both as the Rs register index and as the quick value. Rd is always R2.
            const uint32_t n = rng() & 31, d = 2;
            const uint32_t rdIn = pickValue(rng), rsIn = pickValue(rng);
            const uint32_t flagsIn = rng() & 7, accIn = rng();
            // Register forms read Rs from R[n]: put the operand there.
            o.g.regs[n] = rsIn;
            // When n is 2, this write overwrites rsIn, so Rs and Rd are the same register.
            o.g.regs[d] = rdIn;
            // Reading back after both writes gives the reference the values the instruction
            // actually sees, including that aliasing.
            const uint32_t rs = o.g.regs[n];
            const uint32_t rd = o.g.regs[d];
            // Seeding aluRes lets the accumulate and RESMAC forms be checked against a known
            // accumulator.
            o.g.aluRes = accIn;
            o.exec(word(op, n, d), flagsIn);
            const RefOut ref = reference(op, n, rd, rs, flagsIn, accIn);
            const uint32_t gotRd = o.g.regs[d];
            const bool ok = gotRd == ref.rd && o.g.aluRes == ref.aluRes && o.flags() == ref.flags;
            if (!ok) {
                ++failures;
                ADD_FAILURE() << "op " << op << " n " << n << " rd " << std::hex << rd << " rs " << rs
                              << " flags " << flagsIn << ": rd " << gotRd << "/" << ref.rd << " alures "
                              << o.g.aluRes << "/" << ref.aluRes << " flags " << o.flags() << "/" << ref.flags;
            }
        }
    }
}

// ---- edge cases --------------------------------------------------------------

struct EdgeRow
{
    const char *what;
    uint16_t word;
    uint32_t rd, rs;      // R2 and R1
    uint32_t flagsIn;
    uint32_t wantRd;
    // The sentinel -1 fits because wantC otherwise holds only 0 or 1.
    int wantC;            // -1: not checked
    // A 64-bit type holds every 32-bit value as well as the -1 sentinel.
    int64_t wantAluRes;   // -1: not checked
};

TEST(RiscAlu, EdgeCases)
{
    const EdgeRow rows[] = {
        {"ADDQ 0 adds 32", word(2, 0, 2), 5, 0, 0, 37, 0, -1},
        {"SHRQ 0 gives 0, C = bit 0", word(25, 0, 2), 0x80000001, 0, 0, 0, 1, -1},
        {"SHRQ 31", word(25, 31, 2), 0x80000000, 0, 0, 1, 0, -1},
        {"SHARQ 0 fills with the sign", word(27, 0, 2), 0x80000000, 0, 0, 0xFFFFFFFF, 0, -1},
        {"SHARQ 31", word(27, 31, 2), 0x40000001, 0, 0, 0, 1, -1},
        {"SHLQ 0 gives 0", word(24, 0, 2), 0xFFFFFFFF, 0, 0, 0, 1, -1},
        {"SHLQ 31 shifts left by 1", word(24, 31, 2), 0xC0000001, 0, 0, 0x80000002, 1, -1},
        {"RORQ 0 keeps the value, C = bit 31", word(29, 0, 2), 0x80000001, 0, 0, 0x80000001, 1, -1},
        {"RORQ 31", word(29, 31, 2), 0x80000001, 0, 0, 0x00000003, 1, -1},
        {"SH by 32", word(23, 1, 2), 0xFFFFFFFF, 32, 0, 0, 1, -1},
        {"SH by -32", word(23, 1, 2), 0xFFFFFFFF, 0xFFFFFFE0, 0, 0, 1, -1},
        {"SH by 0x7FFFFFE5", word(23, 1, 2), 0xFFFFFFFF, 0x7FFFFFE5, 0, 0, 1, -1},
        {"SH by 0x80000000", word(23, 1, 2), 0xFFFFFFFF, 0x80000000, 0, 0, 1, -1},
        {"SHA by -32", word(26, 1, 2), 0xFFFFFFFF, 0xFFFFFFE0, 0, 0, 1, -1},
        {"SHA by 0x80000000", word(26, 1, 2), 0xFFFFFFFF, 0x80000000, 0, 0, 1, -1},
        {"SHA by 32 fills", word(26, 1, 2), 0x80000000, 32, 0, 0xFFFFFFFF, 0, -1},
        {"SHA by 0x7FFFFFE5 fills", word(26, 1, 2), 0x80000000, 0x7FFFFFE5, 0, 0xFFFFFFFF, 0, -1},
        {"BTST leaves Rd, ALURes gets the AND", word(13, 4, 2), 0x30, 0, 0, 0x30, -1, 0x10},
        {"NOT of 0: C = 0", word(12, 0, 2), 0, 0, 0, 0xFFFFFFFF, 0, -1},
        {"NOT of 5: C = 1", word(12, 0, 2), 5, 0, 0, 0xFFFFFFFA, 1, -1},
        {"SAT8 of 0x10000", word(32, 0, 2), 0x10000, 0, 2, 0, 0, -1},
        {"SAT8 of 0x100", word(32, 0, 2), 0x100, 0, 0, 0xFF, 0, -1},
        {"SAT8 of -1", word(32, 0, 2), 0xFFFFFFFF, 0, 0, 0, 0, -1},
        {"SAT16 of 0x10000", word(33, 0, 2), 0x10000, 0, 0, 0xFFFF, 0, -1},
        {"SAT24 of 0x1000000", word(62, 0, 2), 0x1000000, 0, 0, 0xFFFFFF, 0, -1},
        {"SAT24 of -5", word(62, 0, 2), 0xFFFFFFFB, 0, 0, 0, 0, -1},
        {"NORMI of 0", word(56, 1, 2), 0, 0, 0, 0xFFFFFFE0, -1, -1},
        {"NORMI of 1", word(56, 1, 2), 0, 1, 0, uint32_t(-23), -1, -1},
        {"NORMI of 0x800000", word(56, 1, 2), 0, 0x800000, 0, 0, -1, -1},
        {"NORMI of 0x80000000", word(56, 1, 2), 0, 0x80000000, 0, 8, -1, -1},
        {"NEG of 0: C = 0", word(8, 0, 2), 0, 0, 2, 0, 0, -1},
        {"NEG of 1: C = 1", word(8, 0, 2), 1, 0, 0, 0xFFFFFFFF, 1, -1},
        {"ABS keeps 0x80000000", word(22, 0, 2), 0x80000000, 0, 0, 0x80000000, 1, -1},
        {"CMP writes the difference to ALURes", word(30, 1, 2), 3, 5, 0, 3, 1, 0xFFFFFFFE},
        {"ADDQT keeps the flags", word(3, 1, 2), 0xFFFFFFFF, 0, 5, 0, -1, 0},
        {"MULT carry by the shift rule, count Rs", word(16, 1, 2), 0x80000003, 0x10002, 0, 6, 1, -1},
        {"IMULT signed, C = Rd bit 31", word(17, 1, 2), 0xFFFF, 0xFFFE, 0, 2, 0, -1},
        {"MTOI of a negative", word(55, 1, 2), 0, 0x80000001, 0, 0xFF7FFFFF, 1, -1},
        {"PACK", word(63, 0, 2), 0x03C1E0AB, 0, 0, 0xFFAB, 0, -1},
        {"UNPACK", word(63, 1, 2), 0x8000F5AB, 0, 0, 0x03C0A0AB, 1, -1},
    };
    for (const EdgeRow &row : rows) {
        // A fresh machine per row keeps one row's register and flag state out of the next.
        One o;
        o.g.regs[1] = row.rs;
        o.g.regs[2] = row.rd;
        o.exec(row.word, row.flagsIn);
        EXPECT_EQ(o.g.regs[2], row.wantRd) << row.what;
        if (row.wantC >= 0) {
            EXPECT_EQ((o.g.regBank[RISC_FLAGS] >> 1) & 1, uint32_t(row.wantC)) << row.what;
        }
        if (row.wantAluRes >= 0) {
            EXPECT_EQ(o.g.aluRes, uint32_t(row.wantAluRes)) << row.what;
        }
    }
}

// ---- division ----------------------------------------------------------------

TEST(RiscDivide, EdgeCases)
{
    // The remainder is left unrestored when negative. For example, 100 / 7 gives 14 with 2 - 7 =
    // -5 = 0xFFFFFFFB. Division by zero gives an all-ones quotient with the dividend as the
    // remainder.
    struct Row { uint32_t x, y; bool fixed; uint32_t q, rem; } rows[] = {
        {100, 7, false, 14, 0xFFFFFFFB},
        {100, 0, false, 0xFFFFFFFF, 100},
        {0x10000, 0x20000, true, 0x8000, 0xFFFE0000},   // unrestored: + y gives 0
    };
    for (const Row &r : rows) {
        One o;
        // DIVCTRL = 1 selects 16.16 fixed-point division.
        o.g.regBank[RISC_DIVCTRL] = r.fixed ? 1 : 0;
        o.g.regs[1] = r.y;
        o.g.regs[2] = r.x;
        // The flags go in as Z|N = 5 so the check after execution can prove DIV left them alone.
        o.exec(word(21, 1, 2), 5);
        EXPECT_EQ(o.g.regs[2], r.q) << r.x << "/" << r.y;
        EXPECT_EQ(o.g.divRem, r.rem) << r.x << "/" << r.y;
        EXPECT_EQ(o.flags(), 5u) << "DIV leaves the flags";
    }
}

TEST(RiscDivide, QuotientAndRemainderAgainstPlainDivision)
{
    One o;
    std::mt19937 rng(77);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t x = rng();
        const int bits = 1 + int(rng() % 31);
        // The divisor gets a random bit width and is forced odd, so it is never zero.
        uint32_t y = (rng() & ((1u << bits) - 1)) | 1u;
        // Every 50th iteration uses a divisor with only the top bit set.
        if (i % 50 == 0)
            y = 0x80000000u;
        const bool fixed = (i & 1) != 0;
        o.g.regBank[RISC_DIVCTRL] = fixed ? 1 : 0;
        o.g.regs[1] = y;
        o.g.regs[2] = x;
        o.exec(word(21, 1, 2));
        // In fixed mode the dividend is x << 16. For example, 0x10000 / 0x20000 gives 0x8000.
        const uint64_t dividend = fixed ? uint64_t(x) << 16 : x;
        const uint64_t q = dividend / y;
        if (q > 0xFFFFFFFFull)
            continue;   // 16.16 results that do not fit are not defined
        uint32_t rem = o.g.divRem;
        // A negative remainder is brought back into range by adding y. For example, 0xFFFFFFFB + 7
        // gives 2.
        if (int32_t(rem) < 0)
            rem += y;
        ASSERT_EQ(o.g.regs[2], uint32_t(q)) << std::hex << x << "/" << y << " fixed " << fixed;
        ASSERT_EQ(rem, uint32_t(dividend % y)) << std::hex << x << "/" << y << " fixed " << fixed;
    }
}

// ---- multiply-accumulate and matrix multiply ------------------------------------

TEST(RiscMatrix, WidthFourTakesFourProductsAndFiveClocks)
{
    One o;
    // Fills the first eight RAM longs with 1 through 8.
    for (int i = 0; i < 8; ++i)
        o.g.ram[i] = uint32_t(i + 1);
    // The low halfword holds the earlier element, and the register index is n = 4 into the block
    // starting at 32.
    o.g.regs[32 + 4] = (3u << 16) | 2u;     // elements 2, 3
    o.g.regs[32 + 5] = (5u << 16) | 4u;     // elements 4, 5
    // Width 4 with the column bit clear, so the address steps by 4 bytes each element.
    o.g.regBank[RISC_MTXC] = 4;
    o.g.regBank[RISC_MTXA] = 0;
    o.g.cycles = 0;
    o.exec(word(54, 4, 2));
    // Expected result: 2 + 6 + 12 + 20 = 40.
    EXPECT_EQ(o.g.regs[2], uint32_t(1 * 2 + 2 * 3 + 3 * 4 + 4 * 5));
    EXPECT_EQ(o.g.cycles, 5);
    // Four elements at 4 bytes each move the address from 0 to 16.
    EXPECT_EQ(o.g.regBank[RISC_MTXA], 16u);
}

TEST(RiscMatrix, AgainstADirectSumForAllWidthsAndBothSteppings)
{
    std::mt19937 rng(5);
    for (int column = 0; column < 2; ++column) {
        // Widths 16 and 17 exercise the wraparound of the 4-bit width field.
        for (uint32_t w = 2; w <= 17; ++w) {
            One o;
            for (uint32_t i = 0; i < 1024; ++i)
                o.g.ram[i] = rng();
            for (int i = 0; i < 64; ++i)
                o.g.regs[i] = rng();
            const uint32_t field = w & 15;   // 16 is written as 0, 17 as 1
            // In column mode the step is four times the field. For example, width 5 steps by 20
            // bytes.
            const uint32_t step = column ? 4 * field : 4;
            // The start address is long-aligned inside a 4 KB window.
            const uint32_t start = (rng() & 0xFFC);
            const uint32_t n = rng() & 31;
            // Bit 4 of MTXC selects column stepping.
            o.g.regBank[RISC_MTXC] = field | (column ? 0x10 : 0);
            o.g.regBank[RISC_MTXA] = start;
            o.g.cycles = 0;
            const uint32_t rdBefore = o.g.regs[3];
            (void)rdBefore;
            o.exec(word(54, n, 3), 0);

            uint32_t sum = 0, addr = start;
            for (uint32_t e = 0; e < w; ++e) {
                // Element e is halfword e & 1 of register n + e / 2, wrapping within the 32
                // registers from index 32.
                const uint32_t v = o.g.regs[32 + ((n + e / 2) & 31)];
                const int32_t ve = (e & 1) ? int16_t(uint16_t(v >> 16)) : int16_t(uint16_t(v));
                // Masking with 0xFFC wraps the RAM address inside the 1024 longs.
                const int32_t me = int16_t(uint16_t(o.g.ram[(addr & 0xFFC) >> 2]));
                // The dot product is summed modulo 2^32, matching a 32-bit register.
                sum += uint32_t(ve * me);
                addr = (addr + step) & 0xFFC;
            }
            EXPECT_EQ(o.g.regs[3], sum) << "width " << w << " column " << column;
            EXPECT_EQ(o.g.regBank[RISC_MTXA], addr) << "width " << w;
            // One clock per element plus one.
            EXPECT_EQ(o.g.cycles, int32_t(w + 1)) << "width " << w;
            // Flags from the first product, C = bit 31 of the first RAM long.
            const uint32_t first = o.g.ram[start >> 2];
            // The flags come from the first product of the first vector element and the first RAM
            // element.
            const uint32_t p0 = uint32_t(int32_t(int16_t(uint16_t(o.g.regs[32 + n]))) * int16_t(uint16_t(first)));
            EXPECT_EQ(o.flags(), mkFlags(p0, first >> 31)) << "width " << w;
        }
    }
}

TEST(RiscMultiply, ImultnImacnResmacSum)
{
    One o;
    std::mt19937 rng(9);
    int64_t sum = 0;
    o.g.regs[1] = rng();
    o.g.regs[2] = rng();
    // IMULTN starts the chain, and the first product seeds the expected sum.
    o.exec(word(18, 1, 2));
    sum = int64_t(int16_t(uint16_t(o.g.regs[1]))) * int16_t(uint16_t(o.g.regs[2]));
    // IMULTN sets atomize to 1.
    EXPECT_EQ(o.g.atomize, 1);
    for (int i = 0; i < 20; ++i) {
        o.g.regs[1] = rng();
        o.g.regs[2] = rng();
        // Each IMACN adds one more signed 16 by 16 product to the accumulator.
        o.exec(word(20, 1, 2));
        sum += int64_t(int16_t(uint16_t(o.g.regs[1]))) * int16_t(uint16_t(o.g.regs[2]));
    }
    // RESMAC copies the accumulated sum into R5.
    o.exec(word(19, 0, 5));
    // The 64-bit running sum is compared only in its low 32 bits, since the accumulator wraps.
    EXPECT_EQ(o.g.regs[5], uint32_t(sum));
}

}  // namespace
