// Abstract values and condition flags: transfers against reference
// arithmetic, setBit, derived flags and the soundness of evalCondition.

#include <gtest/gtest.h>

#include <random>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// Builds a fully known operand. The value is cut to w bits and every bit of that width is marked
// known, so known(0x1FF, 8) holds 0xFF.
irSlot known(u64 v, u64 w) { return irSlot{slotKnown, v & irWidthMask(w), irWidthMask(w), w}; }
// A destination slot that carries only its width. Each op writes its result into it, and the tests
// take a fresh one before every op so nothing from the previous op is left.
irSlot result(u64 w) { irSlot s; s.width = w; return s; }

// AddWithCarry of the ARM pseudocode at width w.
void addWithCarry(u64 x, u64 y, int cin, u64 w, u64 &r, int &c, int &v)
{
    // The sum is taken in 128 bits so that bit w of it is the carry out, even at w = 64. For
    // example, w = 8, x = 0xFF, y = 0x01, cin = 0 gives us = 0x100, r = 0, c = 1.
    const u64 m = irWidthMask(w);
    x &= m;
    y &= m;
    const unsigned __int128 us = (unsigned __int128)x + y + (unsigned)cin;
    r = u64(us) & m;
    c = int((us >> w) & 1);
    // sx sign-extends a w-bit value by moving its top bit to bit 63 and shifting back
    // arithmetically. At w = 8, 0x80 becomes -128.
    auto sx = [&](u64 a) { return w == 64 ? (__int128)(long long)a : (__int128)((long long)(a << (64 - w)) >> (64 - w)); };
    const __int128 ss = sx(x) + sx(y) + cin;
    // Overflow means the signed sum does not fit. At w = 8, 0x7F + 0x01 gives r = 0x80, which
    // reads as -128, while ss is 128, so v = 1.
    v = int(sx(r) != ss);
}

TEST(IrSlot, AddAndSubMatchAddWithCarryAtEveryWidth)
{
    // The fixed seed makes every run draw the same operands. Widths 1 and 63 check masks that are
    // not byte sized.
    std::mt19937_64 rng(17);
    for (u64 w : {1ULL, 8ULL, 16ULL, 32ULL, 63ULL, 64ULL}) {
        const u64 m = irWidthMask(w);
        for (int n = 0; n < 3000; ++n) {
            u64 a = rng(), b = rng();
            // Every fourth a is all ones and every seventh b is the largest positive value, so
            // carries and signed overflows come up often.
            if (n % 4 == 0) a = m; // edges
            if (n % 7 == 0) b = m >> 1;
            const int cin = int(rng() & 1);
            irSlot r = result(w);
            // c passes the carry in and comes back as the carry out; v is output only.
            int c = cin, v = 0;
            r.opAddCarry(known(a, w), known(b, w), c, v);
            u64 er; int ec, ev;
            addWithCarry(a, b, cin, w, er, ec, ev);
            ASSERT_EQ(r.value, er) << w;
            ASSERT_EQ(c, ec) << w;
            ASSERT_EQ(v, ev) << w;
            // Two fully known operands must give a result known in every bit of the destination
            // width.
            ASSERT_EQ(r.knownMask, m);
            // Subtraction is AddWithCarry(a, NOT b, carry).
            irSlot s = result(w);
            c = cin;
            s.opSubCarry(known(a, w), known(b, w), c, v);
            // ~b has ones above bit w-1, but the reference masks it first, so this is
            // AddWithCarry(a, NOT b, carry) at width w.
            addWithCarry(a, ~b, cin, w, er, ec, ev);
            ASSERT_EQ(s.value, er) << w;
            ASSERT_EQ(c, ec) << w;
            ASSERT_EQ(v, ev) << w;
        }
    }
}

// Shifts with carry-out, ARM style, for counts 1..w+1.
TEST(IrSlot, ShiftsAndRotateMatchReference)
{
    std::mt19937_64 rng(5);
    for (u64 w : {1ULL, 8ULL, 16ULL, 32ULL, 63ULL, 64ULL}) {
        const u64 m = irWidthMask(w);
        for (int n = 0; n < 200; ++n) {
            const u64 a = rng() & m;
            // Counts run to w+1 so that shifting by exactly the width and by more than it are both
            // checked; for w = 1 those are counts 1 and 2.
            for (u64 s = 1; s <= w + 1; ++s) {
                // bit() answers 0 for positions 64 and up, which the shr carry reaches at w = 64,
                // s = 65.
                auto bit = [&](u64 v, u64 i) { return i < 64 ? int((v >> i) & 1) : 0; };
                const int top = bit(a, w - 1);
                // shr
                irSlot r = result(w);
                // The count is a 64-bit known slot. The return value is the carry out, and the
                // later fixed cases expect -1 for it when it is unknown.
                int c = r.opShr(known(a, w), known(s, 64));
                ASSERT_EQ(r.value, s < w ? a >> s : 0);
                // The shr carry is the last bit shifted out, bit s-1. At s = w that is the top
                // bit; past the width it is 0, since a has no bits there.
                ASSERT_EQ(c, bit(a, s - 1)) << w << " " << s;
                // shl
                r = result(w);
                c = r.opShl(known(a, w), known(s, 64));
                ASSERT_EQ(r.value, s < w ? (a << s) & m : 0);
                // The shl carry is bit w-s; for example, w = 8, s = 3 gives bit 5. Past the width
                // it is 0.
                ASSERT_EQ(c, s <= w ? bit(a, w - s) : 0);
                // sha
                r = result(w);
                c = r.opSha(known(a, w), known(s, 64));
                u64 e = s < w ? a >> s : 0;
                // A negative operand fills the vacated top s bits with ones: m & ~(m >> s) at w =
                // 8, s = 3 is 0xE0. Past the width the whole value is ones and the carry is the
                // sign bit.
                if (top)
                    e = s < w ? (e | (m & ~(m >> s))) : m;
                ASSERT_EQ(r.value, e) << w << " " << s;
                ASSERT_EQ(c, s <= w ? bit(a, s - 1) : top);
                // ror
                r = result(w);
                c = r.opRor(known(a, w), known(s, 64));
                const u64 k = s % w;
                // A count that is a multiple of the width, which covers every count at w = 1, must
                // leave both the result and the carry unknown.
                if (k == 0) {
                    ASSERT_EQ(r.state, slotUnknown);
                    ASSERT_EQ(c, -1);
                } else {
                    // For example, w = 8, a = 0x01, k = 1 gives 0x80, and the carry is bit 0,
                    // which is 1.
                    ASSERT_EQ(r.value, ((a >> k) | (a << (w - k))) & m);
                    ASSERT_EQ(c, bit(a, k - 1));
                }
            }
        }
    }
}

TEST(IrSlot, FixedCases)
{
    int c = 0, v = 0;
    irSlot r = result(32);
    // This is -1 + 1 at 32 bits: it wraps to 0 with carry 1 and no signed overflow.
    r.opAddCarry(known(0xFFFFFFFF, 32), known(1, 32), c, v);
    EXPECT_EQ(r.value, 0u);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(v, 0);

    r = result(32);
    // Carry 1 means no borrow. 5 - 7 gives 0xFFFFFFFE, and carry 0 reports the borrow; signed, 5 -
    // 7 = -2 fits, so there is no overflow.
    c = 1;
    r.opSubCarry(known(5, 32), known(7, 32), c, v);
    EXPECT_EQ(r.value, 0xFFFFFFFEu);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(v, 0);

    // sbc with carry 0 takes one more; with carry unknown nothing is known.
    r = result(32);
    c = 0;
    r.opSubCarry(known(10, 32), known(3, 32), c, v);
    EXPECT_EQ(r.value, 6u);
    r = result(32);
    // c = -1 marks the carry in as unknown, and the test expects the result, carry and overflow
    // all to come out unknown.
    c = -1;
    r.opSubCarry(known(10, 32), known(3, 32), c, v);
    EXPECT_EQ(r.state, slotUnknown);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(v, -1);

    // One unknown bit spoils even an and with zero.
    irSlot partial = known(0xFF, 32);
    // Only bit 0 leaves the known mask; bits 1 to 31 stay known.
    partial.knownMask = 0xFFFFFFFE;
    r = result(32);
    r.opAnd(partial, known(0, 32));
    EXPECT_EQ(r.state, slotUnknown);
    r = result(32);
    // A default irSlot as the second operand is expected to make the product unknown, even though
    // the first operand is known.
    r.opMul(known(3, 32), irSlot());
    EXPECT_EQ(r.state, slotUnknown);

    // Shifts by zero are unknown.
    for (int op = 0; op < 3; ++op) {
        r = result(32);
        const int carry = op == 0 ? r.opShr(known(8, 32), known(0, 32))
                          : op == 1 ? r.opShl(known(8, 32), known(0, 32))
                                    : r.opSha(known(8, 32), known(0, 32));
        EXPECT_EQ(r.state, slotUnknown);
        EXPECT_EQ(carry, -1);
    }
    r = result(32);
    // 0x80000000 shifted right arithmetically by 4 is 0xF8000000. The carry is bit 3 of the
    // operand, which is 0.
    EXPECT_EQ(r.opSha(known(0x80000000, 32), known(4, 32)), 0);
    EXPECT_EQ(r.value, 0xF8000000u);
    r = result(32);
    // A count of 40 exceeds the width, so the result is all ones and the carry equals the sign
    // bit.
    EXPECT_EQ(r.opSha(known(0x80000000, 32), known(40, 32)), 1);
    EXPECT_EQ(r.value, 0xFFFFFFFFu);
    r = result(32);
    // The bit rotated out at the bottom becomes both the top bit and the carry, so 1 becomes
    // 0x80000000 with carry 1.
    EXPECT_EQ(r.opRor(known(1, 32), known(1, 32)), 1);
    EXPECT_EQ(r.value, 0x80000000u);
    // 32 and 64 are multiples of the width, the same case as k == 0 in the shift test.
    for (u64 s : {32ULL, 64ULL}) {
        r = result(32);
        EXPECT_EQ(r.opRor(known(1, 32), known(s, 32)), -1);
        EXPECT_EQ(r.state, slotUnknown);
    }
    // Result masked to the destination width; operand tops at their own width.
    r = result(8);
    c = 0;
    // 0xFF + 1 is 0x100 at the 16-bit operand width; masking to the 8-bit destination leaves 0.
    r.opAddCarry(known(0xFF, 16), known(0x1, 16), c, v);
    EXPECT_EQ(r.value, 0u);

    // not keeps known bits known, inverted.
    irSlot n = partial;
    n.opNot();
    // 0xFF inverts to 0xFFFFFF00 within 32 bits. The expected value is written with bit 0, the one
    // unknown bit, cleared.
    EXPECT_EQ(n.value, 0xFFFFFF00u & 0xFFFFFFFE);
    irSlot u;
    u.opNot();
    EXPECT_EQ(u.state, slotUnknown);
}

TEST(IrSlot, SetBitTable)
{
    // v is 1, 0 or -1 for unknown; force decides whether a set overrides a known bit that
    // disagrees.
    struct Case
    {
        irSlot in;
        u64 bit;
        int v;
        bool force;
        irSlot out;
    };
    // Value 1 with mask 3 means bit 0 is known to be 1 and bit 1 known to be 0. Setting bit 0 to 0
    // without force drops it from the mask (3 to 2); with force it writes the bit and keeps mask
    // 3. v = -1 with force removes the bit from the mask (3 to 1). Bit 31 of an 8-bit undefined
    // slot lies outside the width, so the slot turns known with an empty mask. A contradiction
    // that empties the mask makes the slot unknown.
    const Case cases[] = {
        // unknown: left alone without force, made known with it
        {{slotUnknown, 0, 0, 32}, 3, 1, false, {slotUnknown, 0, 0, 32}},
        {{slotUnknown, 0, 0, 32}, 3, 1, true, {slotKnown, 8, 8, 32}},
        {{slotUnknown, 0, 0, 32}, 3, -1, true, {slotUnknown, 0, 0, 32}},
        // undefined: becomes known, masked to the width
        {{slotUndefined, 0, 0, 32}, 31, 1, false, {slotKnown, 0x80000000, 0x80000000, 32}},
        {{slotUndefined, 0, 0, 8}, 31, 1, false, {slotKnown, 0, 0, 8}},
        {{slotUndefined, 0, 0, 32}, 2, -1, false, {slotUndefined, 0, 0, 32}},
        // known: a new bit, an agreeing bit, a contradiction with and without force
        {{slotKnown, 1, 1, 32}, 4, 1, false, {slotKnown, 0x11, 0x11, 32}},
        {{slotKnown, 1, 1, 32}, 0, 1, false, {slotKnown, 1, 1, 32}},
        {{slotKnown, 1, 3, 32}, 0, 0, false, {slotKnown, 0, 2, 32}},
        {{slotKnown, 1, 3, 32}, 0, 0, true, {slotKnown, 0, 3, 32}},
        {{slotKnown, 1, 1, 32}, 0, 0, false, {slotUnknown, 1, 0, 32}},
        {{slotKnown, 1, 3, 32}, 1, -1, true, {slotKnown, 1, 1, 32}},
        {{slotKnown, 5, 7, 32}, 64, 1, true, {slotKnown, 5, 7, 32}}, // no such bit
    };
    for (const Case &c : cases) {
        irSlot s = c.in;
        s.setBit(c.bit, c.v, c.force);
        EXPECT_EQ(s.state, c.out.state) << c.bit << " " << c.v;
        EXPECT_EQ(s.knownMask, c.out.knownMask) << c.bit << " " << c.v;
        // Values are compared only under the known mask, since bits outside it may hold anything.
        if (s.state == slotKnown) {
            EXPECT_EQ(s.value & s.knownMask, c.out.value) << c.bit << " " << c.v;
        }
    }
}

// A compiler over the ARM register set, plus a register state reset to those registers. It is used
// to write flags and then ask condition questions.
struct FlagRig
{
    irCompiler c{armRegisters(), 0, irDecoder()};
    irRegisterState st;
    FlagRig() { st.reset(c.registers); }
    // n, z, c, v each 1, 0 or -1 (unknown)
    void set(int n, int z, int cf, int v)
    {
        // CPSR goes back to undefined first, so flags written by an earlier set call do not carry
        // over.
        st.slots[CPSR] = irSlot{slotUndefined, 0, 0, 32};
        c.setFlagN(st, n);
        c.setFlagZ(st, z);
        c.setFlagC(st, cf);
        c.setFlagV(st, v);
    }
};

// Reference for condition codes 1 to 14, as the soundness test numbers them, with each flag 0 or
// 1. Any other code reads as always true.
bool armCondition(int cond, int n, int z, int c, int v)
{
    switch (cond) {
    case 1: return z;
    case 2: return !z;
    case 3: return c;
    case 4: return !c;
    case 5: return n;
    case 6: return !n;
    case 7: return v;
    case 8: return !v;
    case 9: return c && !z;
    case 10: return !c || z;
    case 11: return n == v;
    case 12: return n != v;
    case 13: return !z && n == v;
    case 14: return z || n != v;
    default: return true;
    }
}

// Whenever evalCondition answers 0 or 1, it must match the reference on every concrete flag set
// that agrees with the known flags and, when known is nonzero, also satisfies condition known.
TEST(IrFlags, EvalConditionIsSound)
{
    FlagRig r;
    int decided = 0;
    for (int cond = 0; cond <= 15; ++cond) {
        for (int known = 0; known <= 14; ++known) {
            for (int f = 0; f < 81; ++f) {
                // f counts in base 3, one digit per flag, each digit minus 1. For example, f = 5
                // has digits 2,1,0,0, which gives N = 1, Z = 0, C = -1, V = -1.
                const int fl[4] = {f % 3 - 1, f / 3 % 3 - 1, f / 9 % 3 - 1, f / 27 % 3 - 1};
                r.set(fl[0], fl[1], fl[2], fl[3]);
                const int e = r.c.evalCondition(u64(cond), r.st, u64(known));
                // Codes 0 and 15 must stay undecided (e < 0), whatever the flags are.
                if (cond == 0 || cond == 15) {
                    EXPECT_LT(e, 0);
                    continue;
                }
                if (e < 0)
                    continue;
                ++decided;
                for (int conc = 0; conc < 16; ++conc) {
                    const int cv[4] = {conc & 1, (conc >> 1) & 1, (conc >> 2) & 1, (conc >> 3) & 1};
                    bool agrees = true;
                    for (int k = 0; k < 4; ++k)
                        agrees = agrees && (fl[k] < 0 || fl[k] == cv[k]);
                    // Concrete sets that contradict a known flag or the assumed condition cannot
                    // occur, so they are skipped.
                    if (!agrees || (known && !armCondition(known, cv[0], cv[1], cv[2], cv[3])))
                        continue;
                    ASSERT_EQ(e, int(armCondition(cond, cv[0], cv[1], cv[2], cv[3])))
                        << "cond " << cond << " known " << known << " flags " << fl[0] << fl[1] << fl[2] << fl[3];
                }
            }
        }
    }
    // Without this lower bound, an evalCondition that answered -1 everywhere would pass.
    EXPECT_GT(decided, 1000);
}

TEST(IrFlags, NamedCases)
{
    FlagRig r;
    r.set(1, -1, -1, 1); // N = V, Z unknown
    // LE is Z or N != V. With N equal to V it depends on Z alone, which is unknown.
    EXPECT_LT(r.c.evalCondition(condLE, r.st, 0), 0);
    r.set(1, -1, -1, 0);
    // N != V makes LE true whatever Z is.
    EXPECT_EQ(r.c.evalCondition(condLE, r.st, 0), 1);
    r.set(-1, -1, -1, -1);
    // The third argument is a condition taken as true: GT itself, LS ruling out HI, GT implying
    // GE, and GE ruling out LT.
    EXPECT_EQ(r.c.evalCondition(condGT, r.st, condGT), 1);
    EXPECT_EQ(r.c.evalCondition(condHI, r.st, condLS), 0);
    EXPECT_EQ(r.c.evalCondition(condLS, r.st, condLS), 1);
    EXPECT_EQ(r.c.evalCondition(condGE, r.st, condGT), 1);
    EXPECT_EQ(r.c.evalCondition(condLT, r.st, condGE), 0);
    EXPECT_LT(r.c.evalCondition(condEQ, r.st, 0), 0);

    // deriveFlags fills only unknown flags, in rule order.
    struct Case
    {
        int known;
        int n, z, c, v;      // state
        int en, ez, ec, ev;  // derived
    };
    // Known LE with N = V = 1 makes N != V false, so Z must be 1 and is filled in. Known GT with
    // every flag unknown fixes only Z = 0, since N = V names no single flag.
    const Case cases[] = {
        {condEQ, -1, -1, -1, -1, -1, 1, -1, -1},
        {condEQ, -1, 0, -1, -1, -1, 0, -1, -1}, // a known flag is kept
        {condHI, -1, -1, -1, -1, -1, 0, 1, -1},
        {condGT, -1, -1, -1, -1, -1, 0, -1, -1},
        {condVS, -1, -1, -1, -1, -1, -1, -1, 1},
        {condPL, -1, -1, -1, -1, 0, -1, -1, -1},
        {condCC, -1, -1, -1, -1, -1, -1, 0, -1},
        {condLS, -1, -1, 1, -1, -1, 1, 1, -1},
        {condLS, -1, 0, -1, -1, -1, 0, 0, -1},
        {condLE, 1, -1, -1, 1, 1, 1, -1, 1},
        {condGE, 1, -1, -1, -1, 1, -1, -1, 1},
        {condGT, -1, -1, -1, 0, 0, 0, -1, 0},
        {condLT, 1, -1, -1, -1, 1, -1, -1, 0},
        {condLE, -1, 0, -1, 1, 0, 0, -1, 1},
        {condLE, -1, -1, -1, 1, -1, -1, -1, 1}, // Z unknown: rule 8 does not apply
    };
    for (const Case &c : cases) {
        r.set(c.n, c.z, c.c, c.v);
        // deriveFlags returns its flags in the order carry, overflow, zero, negative, not the
        // order that set takes.
        int cf, v, z, n;
        r.c.deriveFlags(r.st, u64(c.known), cf, v, z, n);
        EXPECT_EQ(n, c.en) << c.known;
        EXPECT_EQ(z, c.ez) << c.known;
        EXPECT_EQ(cf, c.ec) << c.known;
        EXPECT_EQ(v, c.ev) << c.known;
    }

    // A guest without flag registers: writes do nothing, reads are unknown.
    irRegisterInfo noFlags = armRegisters();
    // reg = -1 takes the Z flag out of this register set.
    noFlags.flagZ.reg = -1;
    irCompiler nf(noFlags, 0, irDecoder());
    irRegisterState st;
    st.reset(noFlags);
    nf.setFlagZ(st, 1);
    // Setting Z must leave CPSR undefined.
    EXPECT_EQ(st.slots[CPSR].state, slotUndefined);
    EXPECT_LT(nf.evalCondition(condEQ, st, 0), 0);
    // Z cannot be read, yet EQ is decided when EQ itself is the assumed condition.
    EXPECT_EQ(nf.evalCondition(condEQ, st, condEQ), 1);
}

TEST(IrFlags, CarryAndOverflowFromTopBits)
{
    // The helpers take the top bits of the result and the operands. With one-bit values those bits
    // are the whole values, so all combinations can be listed.
    for (int r = 0; r < 2; ++r)
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) {
                // One-bit operands: the top bits are the whole values.
                u64 er; int ec, ev;
                addWithCarry(u64(a), u64(b), 0, 1, er, ec, ev);
                // Only the r that the operands really produce is checked; the other values of r
                // are results no addition gives.
                if (int(er) == r) {
                    EXPECT_EQ(irAddCarry(r, a, b), ec);
                    EXPECT_EQ(irAddOverflow(r, a, b), ev);
                }
                // At one bit, subtraction is a + NOT b + 1.
                addWithCarry(u64(a), ~u64(b), 1, 1, er, ec, ev);
                if (int(er) == r) {
                    EXPECT_EQ(irSubCarry(r, a, b), ec);
                    EXPECT_EQ(irSubOverflow(r, a, b), ev);
                }
            }
}

} // namespace
