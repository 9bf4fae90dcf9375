// Expression words: printing, skipping, simplification and folding.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ir_test_support.h"

using namespace irtest;

namespace {

using W = std::vector<u64>;

// Builds an expression from raw words in order, so each row can spell out its exact encoding,
// malformed ones included.
irExpr E(const W &w)
{
    irExpr e;
    for (u64 x : w)
        e.append(x);
    return e;
}
// Copies an expression back into a plain vector, so results compare with EXPECT_EQ and print their
// words on failure.
W words(const irExpr &e)
{
    return W(e.begin(), e.end());
}
std::string str(const AString &s)
{
    // A null data pointer is read as the empty string. The explicit length keeps any embedded zero
    // bytes.
    return std::string(s.constData() ? s.constData() : "", size_t(s.length()));
}
// Low 32-bit mask, used to write expected wrap-around results such as (4 - 16) & M32 = 0xFFFFFFF4.
constexpr u64 M32 = 0xFFFFFFFFULL;

struct Printer
{
    // A compiler used only for its register names and printExpr. It has entry 0 and a default
    // decoder.
    irCompiler c{armRegisters(), 0, irDecoder()};
    // Register 5 gets a name from the table, so rows such as "{32}(#10+R5@4000@2)" show that names
    // come from registers.names.
    Printer() { c.registers.names[5] = AString("R5"); }
};

TEST(IrExprPrint, Forms)
{
    Printer p;
    struct Case
    {
        W w;
        const char *text;
        int end; // position afterwards
    };
    // Each row is checked twice. With a position, it must land just past the words read. With a
    // null position, it must print the same text.
    const Case cases[] = {
        {{3, 2, 32, 0, 16, 2, 5, 0x4000, 2}, "{32}(#10+R5@4000@2)", 9},
        {{0, 0}, "#0", 2},
        {{2, ~0ULL, 0x10, 3}, "t0@10@3", 4},
        {{2, ~6ULL, 0xABC, 0}, "t6@ABC@0", 4},
        {{8, 13}, "SP", 2},
        {{8, 17}, "??", 2},
        {{8, ~2ULL}, "??", 2},
        {{5, 1, 8, 8, 0}, "~{8}R0", 5},
        {{7, 0, 9, 8, 3}, "{0..9}R3", 5},
        {{9, 4, 8, 13}, "{4}[SP]", 4},
        {{3, 5, 32, 8, 0, 8, 1}, "{32}(R0+`R1)", 7},
        {{3, 6, 32, 8, 0, 8, 1}, "{32}(R0-`R1)", 7},
        {{3, 13, 32, 8, 0, 0, 1}, "{32}(R0>>`#1)", 7},
        {{3, 12, 32, 8, 0, 0, 1}, "{32}(R0>>>#1)", 7},
        {{3, 1, 32, 8, 0, 0, 1}, "{32}(R0<?>#1)", 7},
        {{3, 14, 32, 8, 0, 0, 1}, "{32}(R0<?>#1)", 7},
        {{3, 2, 32, 4, 0, 1}, "{32}(?+?)", 3}, // kind 4 is no node: position stays
        {{1}, "?", 0},
        {{6, 0, 0}, "?", 0},
        {{}, "?", 0},
    };
    for (const Case &c : cases) {
        const irExpr e = E(c.w);
        int pos = 0;
        EXPECT_EQ(str(p.c.printExpr(e, &pos)), c.text);
        // The row text is streamed on failure so a wrong position names its case.
        EXPECT_EQ(pos, c.end) << c.text;
        EXPECT_EQ(str(p.c.printExpr(e, nullptr)), c.text);
    }
    // A start position past the end prints "?" and leaves the position at 9, as an unreadable node
    // at the start leaves it at 0.
    int past = 9;
    EXPECT_EQ(str(p.c.printExpr(E({0, 1}), &past)), "?");
    EXPECT_EQ(past, 9);
}

TEST(IrExprSkip, CountsWordsByKind)
{
    struct Case
    {
        W w;
        int end;
    };
    // Each row gives the position irSkipExpr reaches from 0. The last four show that operand-less
    // or unknown kinds consume only their first word, e.g. {4, 0} stops at 1 and {42} at 1.
    const Case cases[] = {
        {{0, 5}, 2}, {{8, 1}, 2}, {{2, 1, 2, 3}, 4}, {{3, 2, 32, 0, 1, 8, 2}, 7}, {{5, 1, 32, 8, 1}, 5},
        {{7, 0, 3, 8, 1}, 5}, {{9, 4, 8, 1}, 4}, {{1}, 1}, {{4, 0}, 1}, {{6}, 1}, {{42}, 1},
    };
    for (const Case &c : cases) {
        int pos = 0;
        irSkipExpr(E(c.w), &pos);
        EXPECT_EQ(pos, c.end);
    }
    // The first two rows put the constant second and then first, and both count. Another op word,
    // two registers, missing operands and an empty expression are all rejected.
    EXPECT_TRUE(irIsAddSubWithConstant(E({3, 2, 32, 0, 1, 8, 2})));
    EXPECT_TRUE(irIsAddSubWithConstant(E({3, 3, 32, 8, 2, 0, 1})));
    EXPECT_FALSE(irIsAddSubWithConstant(E({3, 4, 32, 8, 2, 0, 1})));
    EXPECT_FALSE(irIsAddSubWithConstant(E({3, 2, 32, 8, 2, 8, 1})));
    EXPECT_FALSE(irIsAddSubWithConstant(E({3, 2, 32})));
    EXPECT_FALSE(irIsAddSubWithConstant(E({3, 2, 32, 8, 2})));
    EXPECT_FALSE(irIsAddSubWithConstant(E({})));
}

TEST(IrExprSimplify, EdgeCases)
{
    struct Case
    {
        W in;
        W out;
    };
    // r is the register kind word (from the print rows, {8, 13} prints as SP) and R5 a register
    // number, so the reordering rows read as operands.
    const u64 r = 8, R5 = 5;
    // Each row gives the input and the words irSimplifyExpr returns. An empty output means the
    // expression could not be simplified, and one bad operand empties the whole result.
    const Case cases[] = {
        {{3, 2, 32, 0, M32, 0, 1}, {0, 0}},
        {{3, 2, 64, 0, M32, 0, 1}, {0, 1ULL << 32}},
        {{3, 7, 8, 0, 0x1FF, 0, 1}, {0, 0x1FE}}, // xor not masked
        {{3, 8, 8, 0, 0x100, 0, 1}, {0, 0x101}},
        {{3, 9, 8, 0, 0x1FF, 0, 0x100}, {0, 0x100}},
        {{3, 10, 8, 0, 0x1FF, 0, 65}, {0, 0xFF}}, // count modulo 64, not masked
        {{3, 11, 32, 0, 1, 0, 32}, {0, 0}},
        {{3, 11, 32, 0, 1, 0, 31}, {0, 0x80000000}},
        {{3, 13, 32, 0, 0x1234, 0, 64}, {0, 0x1234}},
        {{3, 13, 8, 0, 0x1FF01, 0, 16}, {0, 0x1FF01}}, // rotate by a multiple: unchanged, unmasked
        {{3, 13, 32, 0, 1, 0, 1}, {0, 0x80000000}},
        {{3, 12, 32, 0, 0x80000000, 0, 4}, {0, 0xF8000000}},
        {{3, 12, 32, 0, 0x80000000, 0, 40}, {0, M32}},
        {{3, 12, 32, 0, 0x40000000, 0, 40}, {0, 0}},
        {{3, 5, 32, 0, 9, 0, 2}, {3, 5, 32, 0, 2, 0, 9}}, // adc: ordered, not folded
        {{3, 6, 32, 0, 9, 0, 2}, {3, 6, 32, 0, 9, 0, 2}}, // sbc: as read
        {{7, 0, 9, 8, 3}, {8, 3}},
        {{5, 1, 8, 0, 0x0F}, {0, 0xF0}},
        {{5, 2, 8, 0, 0x0F}, {}},
        {{3, 2, 32, 5, 2, 8, 1, 0, 1}, {}}, // an empty operand spreads
        {{9, 4, 5, 2, 8, 1}, {}},
        {{9, 4, 7, 0, 3, 8, 13}, {9, 4, 8, 13}},
        {{3, 2, 32, r, R5, 0, 16}, {3, 2, 32, 0, 16, r, R5}}, // the worked example
        {{3, 2, 32, 0, 16, 3, 2, 32, r, R5, 0, 4}, {3, 2, 32, 0, 20, r, R5}},
        {{3, 3, 32, 3, 3, 32, r, R5, 0, 8, 0, 4}, {3, 3, 32, r, R5, 0, 12}},
        {{3, 3, 32, 0, 16, 3, 2, 32, r, R5, 0, 4}, {3, 3, 32, 0, 16, 3, 2, 32, 0, 4, r, R5}}, // not merged
        {{3, 2, 32, 0, 16, 3, 3, 32, r, R5, 0, 4}, {3, 3, 32, r, R5, 0, (4 - 16) & M32}},
        {{3, 2, 16, 0, 16, 3, 2, 32, r, R5, 0, 4}, {3, 2, 16, 0, 16, 3, 2, 32, 0, 4, r, R5}}, // widths differ
        {{3, 7, 32, r, 6, 0, 1}, {3, 7, 32, r, 6, 0, 1}}, // xor keeps its order
        {{3, 8, 32, r, 6, r, 2}, {3, 8, 32, r, 2, r, 6}},
        {{3, 9, 32, 2, 1, 2, 3, 0, 7}, {3, 9, 32, 0, 7, 2, 1, 2, 3}},
        {{3, 1, 32, 0, 1, 0, 2}, {}},  // no row
        {{3, 14, 32, 0, 1, 0, 2}, {}},
        {{3, 13, 0, 0, 1, 0, 2}, {}},  // width 0: no width
        {{3, 2, 65, 8, 1, 0, 2}, {}},
        {{5, 1, 0, 8, 1}, {}},
        {{1}, {}}, {{4, 1}, {}}, {{6}, {}}, {{0}, {}}, {{}, {}},
    };
    for (const Case &c : cases) {
        // The input words are printed on failure because the rows differ only in their numbers.
        EXPECT_EQ(words(irSimplifyExpr(E(c.in), nullptr)), c.out) << ::testing::PrintToString(c.in);
    }
    // An unreadable node leaves the position; a readable one moves past it.
    int pos = 0;
    // The first word, kind 4, is unreadable, so the result is empty and the position stays at 0.
    EXPECT_TRUE(irSimplifyExpr(E({4, 1, 2}), &pos).isEmpty());
    EXPECT_EQ(pos, 0);
    // Starting at word 2 skips the leading {0, 0}. The five-word node there reads to word 7, and
    // the trailing {0, 9} is left unread. Its range over the whole of R1 reduces to R1 alone.
    pos = 2;
    EXPECT_EQ(words(irSimplifyExpr(E({0, 0, 7, 0, 3, 8, 1, 0, 9}), &pos)), (W{8, 1}));
    EXPECT_EQ(pos, 7);
}

TEST(IrExprSimplify, FoldIntoAddSub)
{
    // The names give the values: R5 + 4, R5 - 8 and 4 - R5, all 32 bits wide, with the constant
    // placed where each op keeps it.
    const W rPlus4 = {3, 2, 32, 8, 5, 0, 4};
    const W rMinus8 = {3, 3, 32, 8, 5, 0, 8};
    const W fourMinusR = {3, 3, 32, 0, 4, 8, 5};
    // Adding 16 to R5 + 4 gives a constant of 20, moved to the front as simplification orders add
    // operands.
    EXPECT_EQ(words(irFoldIntoAddSub(irAdd, E(rPlus4), 16)), (W{3, 2, 32, 0, 20, 8, 5}));
    // Subtracting 16 from R5 + 4 stays an add whose constant wraps: (4 - 16) & M32.
    EXPECT_EQ(words(irFoldIntoAddSub(irSub, E(rPlus4), 16)), (W{3, 2, 32, 0, (4 - 16) & M32, 8, 5}));
    // In R5 - 8 the constant is subtracted. Subtracting 4 more gives R5 - 12, and adding 4 gives
    // R5 - 4.
    EXPECT_EQ(words(irFoldIntoAddSub(irSub, E(rMinus8), 4)), (W{3, 3, 32, 8, 5, 0, 12}));
    EXPECT_EQ(words(irFoldIntoAddSub(irAdd, E(rMinus8), 4)), (W{3, 3, 32, 8, 5, 0, 4}));
    // With the constant first the register is subtracted. (4 - R5) + 1 becomes 5 - R5, and (4 -
    // R5) - 5 wraps the constant to M32.
    EXPECT_EQ(words(irFoldIntoAddSub(irAdd, E(fourMinusR), 1)), (W{3, 3, 32, 0, 5, 8, 5}));
    EXPECT_EQ(words(irFoldIntoAddSub(irSub, E(fourMinusR), 5)), (W{3, 3, 32, 0, M32, 8, 5}));
    // Not an add/sub with a constant, or a bad op: nothing.
    EXPECT_TRUE(irFoldIntoAddSub(irAdd, E({3, 4, 32, 8, 5, 0, 4}), 1).isEmpty());
    EXPECT_TRUE(irFoldIntoAddSub(irMul, E(rPlus4), 1).isEmpty());
    // A width of 0 also gives nothing, even though the shape is a valid add with a constant.
    EXPECT_TRUE(irFoldIntoAddSub(irAdd, E({3, 2, 0, 8, 5, 0, 4}), 1).isEmpty());
}

// The fold rows against arithmetic written out bit by bit.
TEST(IrExprSimplify, FoldRowsMatchBruteForce)
{
    // The fixed seed makes a failing case repeat. Each round draws a width w from 1 to 64, and m
    // is its mask (all ones at 64, where the shift would overflow).
    std::mt19937_64 rng(99);
    for (int n = 0; n < 20000; ++n) {
        const u64 w = 1 + rng() % 64;
        const u64 m = w == 64 ? ~0ULL : (1ULL << w) - 1;
        // Odd rounds keep a within the width. Even rounds let bits above it through, since the
        // fold rows must also handle those.
        const u64 a = (n & 1) ? rng() & m : rng();
        // When bit 1 of n is set, b is a small count up to w + 2, so counts below, at and just
        // past the width are all hit. Otherwise b is any 64-bit value.
        const u64 b = (n & 2) ? rng() % (w + 3) : rng();
        const u64 ops[] = {irAdd, irSub, irMul, irXor, irOrr, irAnd, irShr, irShl, irSha, irRor};
        for (u64 op : ops) {
            u64 expect = 0;
            switch (op) {
            // Add, sub and mul are masked to the width. Xor, or and and are not, matching the
            // unmasked rows in EdgeCases.
            case irAdd: expect = (a + b) & m; break;
            case irSub: expect = (a - b) & m; break;
            case irMul: expect = (a * b) & m; break;
            case irXor: expect = a ^ b; break;
            case irOrr: expect = a | b; break;
            case irAnd: expect = a & b; break;
            // Logical right shift over all 64 bits by b modulo 64, unmasked. For example, 0x1FF
            // with count 65 shifts by 1 to 0xFF.
            case irShr: {
                const u64 s = b % 64;
                for (u64 i = 0; i + s < 64; ++i)
                    expect |= ((a >> (i + s)) & 1) << i;
                break;
            }
            // Left shift gives zero once b reaches the width. Otherwise it keeps only the bits
            // below the width.
            case irShl:
                for (u64 i = 0; i < w && b < w; ++i)
                    if (i >= b)
                        expect |= ((a >> (i - b)) & 1) << i;
                break;
            // Arithmetic right shift within w bits. Vacated top bits take the sign fill, and a
            // count at or past the width fills all w bits with it.
            case irSha: {
                const bool neg = w == 64 ? (a >> 63) : (a >> (w - 1)) != 0;
                for (u64 i = 0; i < w; ++i) {
                    const u64 src = i + b;
                    const u64 bit = src < 64 && b < w ? (a >> src) & 1 : 0;
                    const bool fill = neg && (b >= w || i >= w - b);
                    expect |= ((fill ? 1 : bit) & 1) << i;
                }
                if (b < w)
                    expect &= m;
                break;
            }
            case irRor: {
                // Bits above the width take part, as in (a >> s) | (a << (w - s)).
                const u64 s = b % w;
                // A count that is a multiple of the width leaves a as it is, bits above the width
                // included, e.g. 0x1FF01 at width 8 rotated by 16.
                if (s == 0) {
                    expect = a;
                } else {
                    for (u64 i = 0; i < w; ++i) {
                        const u64 hi = i + s < 64 ? (a >> (i + s)) & 1 : 0;
                        const u64 lo = i >= w - s ? (a >> (i - (w - s))) & 1 : 0;
                        expect |= (hi | lo) << i;
                    }
                }
                break;
            }
            }
            // Both operands are constants, so every op and width must fold to one constant word
            // pair.
            const W in = {3, op, w, 0, a, 0, b};
            ASSERT_EQ(words(irSimplifyExpr(E(in), nullptr)), (W{0, expect}))
                << "op " << op << " w " << w << " a " << a << " b " << b;
        }
    }
}

// Hostile nesting: no crash, and the position never runs past the end.
TEST(IrExprRobust, DeepAndTruncatedWords)
{
    // 20000 op heads, each holding only its header words and no operands, give nesting 20000
    // levels deep where no node is ever complete.
    Printer p;
    irExpr deep;
    for (int i = 0; i < 20000; ++i) {
        deep.append(3);
        deep.append(2);
        deep.append(32);
    }
    int pos = 0;
    p.c.printExpr(deep, &pos);
    // Even with nothing complete, printing must not move the position past the last word.
    EXPECT_LE(pos, deep.length());
    // Incomplete nodes give empty results from both simplification and value collection.
    EXPECT_TRUE(irSimplifyExpr(deep, nullptr).isEmpty());
    EXPECT_TRUE(irExprValues(deep, nullptr).isEmpty());
    pos = 0;
    irSkipExpr(deep, &pos);
    // Random expressions of up to 23 words, mostly small kind-sized words and about a third full
    // 64-bit values. Start positions run from 0 to 3 and may lie past the end.
    std::mt19937_64 rng(3);
    for (int n = 0; n < 3000; ++n) {
        irExpr e;
        const int len = int(rng() % 24);
        for (int i = 0; i < len; ++i)
            e.append(rng() % 3 ? rng() % 11 : rng());
        int q = int(rng() % 4);
        p.c.printExpr(e, &q);
        irSimplifyExpr(e, nullptr);
        irExprValues(e, nullptr);
        q = 0;
        irSkipExpr(e, &q);
        // Only the absence of crashes is checked in this loop; the results are ignored.
        irIsAddSubWithConstant(e);
    }
}

} // namespace
