// Value expressions along a path and the value sets drawn from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_test_support.h"

using namespace irtest;

namespace {

using W = std::vector<u64>;

W words(const irExpr &e) { return W(e.begin(), e.end()); }
irExpr E(const W &w)
{
    irExpr e;
    for (u64 x : w)
        e.append(x);
    return e;
}
W setValues(const ATSet<u64> &s) { return W(s.values().begin(), s.values().end()); }

#ifdef IR_ARM_PROGRAMS_DIR
struct ArmPath
{
    ArmDecoder dec;
    irDecoder d;
    std::unique_ptr<irCompiler> c;
    ATArray<u64> path;

    explicit ArmPath(const char *program, std::vector<u64> addresses)
    {
        const bool loaded = dec.loadFile(std::string(IR_ARM_PROGRAMS_DIR) + "/" + program + ".bin");
        EXPECT_TRUE(loaded) << program;
        d.decoderObject = &dec;
        c.reset(new irCompiler(armRegisters(), 0, d));
        addPath(*c, addresses, path);
    }
    int last() const { return path.length() - 1; }
    int lastInstr() { return c->nodes.valueAt(c->nodes.indexOf(path.at(last()))).insn.code.length() - 1; }
};

TEST(IrValueArm, BoundedJumpTableGivesEveryTargetInOrder)
{
    ArmPath p("vs_table", {0, 4});
    // addls pc,pc,r0,lsl #2: shl t0; add t1; jmp t1.
    const irExpr e = p.c->valueExpr(p.path, ~1ULL, condLS, p.last(), p.lastInstr());
    EXPECT_EQ(words(e), (W{3, 2, 32, 0, 0xC, 3, 11, 32, 7, 0, 3, 8, 0, 0, 2}));
    EXPECT_EQ(setValues(irExprValues(e, nullptr)), (W{0xC, 0x10, 0x14, 0x18}));
    // Simplified, the range is gone and so are the values.
    EXPECT_TRUE(irExprValues(irSimplifyExpr(e, nullptr), nullptr).isEmpty());
}

TEST(IrValueArm, OtherConditionsAndLoadedTargetsGiveNoSet)
{
    ArmPath hi("vs_hi", {0, 4});
    const irExpr e = hi.c->valueExpr(hi.path, ~1ULL, condHI, hi.last(), hi.lastInstr());
    EXPECT_EQ(words(e), (W{3, 2, 32, 0, 0xC, 3, 11, 32, 8, 0, 0, 2}));
    EXPECT_TRUE(irExprValues(e, nullptr).isEmpty());

    ArmPath ld("vs_ldr", {0, 4});
    // ld t2,[t1],#4; jmp t2
    const irExpr l = ld.c->valueExpr(ld.path, ~2ULL, condLS, ld.last(), ld.lastInstr());
    EXPECT_EQ(l.at(0), u64(exprLoad));
    EXPECT_TRUE(irExprValues(l, nullptr).isEmpty());

    ArmPath st("vs_store", {0, 4});
    const irExpr s = st.c->valueExpr(st.path, 0, 0, st.last(), st.lastInstr());
    EXPECT_EQ(words(s), (W{9, 4, 8, 2}));
}

// 64 doublings of r0: the value is followed whole while it fits the size
// bound and given up, as a whole, past it.
TEST(IrValueArm, DoublingChainFailsPastTheBound)
{
    std::vector<u64> addrs;
    for (u64 a = 0; a < 64 * 4; a += 4)
        addrs.push_back(a);
    ArmPath p("vs_double", addrs);
    EXPECT_TRUE(p.c->valueExpr(p.path, 0, 0, p.last(), p.lastInstr()).isEmpty());
    const irExpr whole = p.c->valueExpr(p.path, 0, 0, 12, 0); // 13 adds
    EXPECT_EQ(whole.length(), 5 * (1 << 13) - 3);
    EXPECT_EQ(W(whole.begin(), whole.begin() + 6), (W{3, 2, 32, 3, 2, 32}));
    EXPECT_TRUE(p.c->valueExpr(p.path, 0, 0, 13, 0).isEmpty());
}
#endif

struct TablePath
{
    TableDecoder dec;
    irDecoder d;
    std::unique_ptr<irCompiler> c;
    ATArray<u64> path;
    TablePath()
    {
        d.decoderObject = &dec;
        c.reset(new irCompiler(armRegisters(), 0, d));
    }
    void make(std::vector<u64> addrs) { addPath(*c, addrs, path); }
    irValueInfo &node(u64 a) { return c->nodes.valueRef(a); }
};

TEST(IrValue, CallsKnownEntriesTemporariesAndOddInput)
{
    TablePath t;
    t.dec.set(0, guest(0, {ins(irMov, R(0), I(5)), ins(irMov, R(4), I(7))}));
    t.dec.set(4, guest(0, {ins(irCall, I(0x100))}));
    t.dec.set(8, guest(0, {ins(irAdd, R(2), R(0), R(4)), ins(irNot, R(3), I(1)), ins(irNot, R(5), R(4))}));
    t.make({0, 4, 8});
    // R0 is call-clobbered: the call defines it; R4 is followed past the call.
    EXPECT_EQ(words(t.c->valueExpr(t.path, 2, 0, 2, 0)), (W{3, 2, 32, 2, 0, 4, 0, 0, 7}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 3, 0, 2, 2)), (W{5, 1, 32, 0, 1}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 5, 0, 2, 2)), (W{5, 1, 32, 0, 7}));
    // Undefined temporaries and registers end in entry values; so do ids outside the file.
    EXPECT_EQ(words(t.c->valueExpr(t.path, ~3ULL, 0, 2, 2)), (W{8, ~3ULL}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 9, 0, 2, 2)), (W{8, 9}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 40, 0, 2, 2)), (W{8, 40}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 1, 0, -1, 5)), (W{8, 1}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 9, 0, 99, 99)), (W{8, 9}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 1, 0, 99, 99)), (W{2, 1, 4, 0}));

    // A fully known entry state answers at that node; earlier nodes are not asked.
    irRegisterState &st = t.node(8).entryState;
    st.slots[4] = irSlot{slotKnown, 0x33, 0xFFFFFFFF, 32};
    st.slots[9] = irSlot{slotKnown, 0x33, 0xFF, 32}; // partly known: not used
    EXPECT_EQ(words(t.c->valueExpr(t.path, 4, 0, 2, -1)), (W{0, 0x33}));
    EXPECT_EQ(words(t.c->valueExpr(t.path, 9, 0, 2, -1)), (W{8, 9}));
}

TEST(IrValue, TstRulesAndConditionBefore)
{
    TablePath t;
    // node 0: a tst first (nothing before it), then the compare of r0.
    t.dec.set(0, guest(0, {ins(irTst), ins(irSub, T(0), R(0), I(9)), ins(irTst)}));
    t.dec.set(4, guest(condLS, {ins(irMov, R(1), R(0))}));
    t.dec.set(8, guest(condLS, {ins(irSub, T(0), R(1), R(2)), ins(irTst), ins(irMov, R(3), R(1))}));
    t.make({0, 4, 8});
    EXPECT_EQ(words(t.c->valueExpr(t.path, 1, condLS, 1, 0)), (W{7, 0, 9, 8, 0}));
    // The range is judged by the word in force before the tst: here the node's.
    EXPECT_EQ(words(t.c->valueExpr(t.path, 1, 0, 1, 0)), (W{7, 0, 9, 8, 0}));
    // A compare with a register is no bound.
    EXPECT_EQ(words(t.c->valueExpr(t.path, 1, condLS, 2, 2)), (W{7, 0, 9, 8, 0}));
    // r0 itself is never compared under ls at node 8's own compare; r2 has no bound.
    EXPECT_EQ(words(t.c->valueExpr(t.path, 2, condLS, 2, 2)), (W{8, 2}));
    EXPECT_EQ(t.c->conditionBefore(t.path, 2, 2), 0u);
    EXPECT_EQ(t.c->conditionBefore(t.path, 2, 0), u64(condLS));
    EXPECT_EQ(t.c->conditionBefore(t.path, 2, -1), u64(condLS));
    EXPECT_EQ(t.c->conditionBefore(t.path, 1, 0), u64(condLS));
    EXPECT_EQ(t.c->conditionBefore(t.path, 0, 0), 0u);
    EXPECT_EQ(t.c->conditionBefore(t.path, 7, 0), 0u);
}

// A register added to itself n times doubles its words n times.  The value
// is followed in full (no size cut that would stand in a wrong value) and
// only a value past the size bound gives up, with the empty expression.
TEST(IrValue, LongValuesAreWholeOrFailLoudly)
{
    auto doubled = [](int n, int perNode) {
        TablePath t;
        std::vector<u64> addrs{0};
        t.dec.set(0, guest(0, {ins(irMov, R(0), I(1))}));
        for (int i = 0; i < n;) {
            const u64 a = 4 * addrs.size();
            std::vector<irInstruction> code;
            for (int j = 0; j < perNode && i < n; ++j, ++i)
                code.push_back(ins(irAdd, R(0), R(0), R(0)));
            irGuestInstruction g;
            for (const irInstruction &x : code)
                g.code.append(x);
            t.dec.set(a, g);
            addrs.push_back(a);
        }
        t.make(addrs);
        const int last = t.path.length() - 1;
        return t.c->valueExpr(t.path, 0, 0, last, 99);
    };
    // 13 doublings: 5 * 2^13 - 3 words, folding to 2^13.
    static_assert(5 * (1 << 14) - 3 > irExprSizeLimit && 5 * (1 << 13) - 3 <= irExprSizeLimit, "bound");
    const irExpr e = doubled(13, 3);
    EXPECT_EQ(e.length(), 5 * (1 << 13) - 3);
    EXPECT_EQ(words(irSimplifyExpr(e, nullptr)), (W{0, 1 << 13}));
    EXPECT_EQ(setValues(irExprValues(e, nullptr)), (W{1 << 13}));
    // 14 doublings would take 5 * 2^14 - 3 words, past the bound.
    EXPECT_TRUE(doubled(14, 14).isEmpty());
    // A chain of moves nested past the depth bound gives up the same way.
    TablePath m;
    std::vector<u64> addrs;
    for (int i = 0; i <= irExprDepthLimit + 1; ++i) {
        m.dec.set(4 * u64(i), guest(0, {ins(irMov, R(i % 2), R(1 - i % 2))}));
        addrs.push_back(4 * u64(i));
    }
    m.make(addrs);
    const int last = m.path.length() - 1;
    EXPECT_TRUE(m.c->valueExpr(m.path, last % 2, 0, last, 0).isEmpty());
    const irExpr shallow = m.c->valueExpr(m.path, last % 2, 0, 100, 0);
    ASSERT_EQ(shallow.length(), 2);
    EXPECT_EQ(shallow.at(0), u64(exprEntryValue));
}

TEST(IrValueSets, Limits)
{
    struct Case
    {
        W expr;
        int count;
    };
    const Case cases[] = {
        {{7, 0, 100000, 8, 0}, 100001},
        {{7, 0, 100001, 8, 0}, 0},
        {{7, 5, 4, 8, 0}, 0}, // high below low
        {{7, ~0ULL - 2, ~0ULL, 8, 0}, 3},
        {{3, 2, 32, 7, 0, 316, 8, 0, 7, 0, 315, 8, 1}, 0},     // 317 x 316
        {{3, 2, 32, 7, 0, 315, 8, 0, 7, 0, 315, 8, 1}, 631},   // 316 x 316: the sums
        {{5, 1, 32, 7, 0, 99999, 8, 0}, 100000},
        {{5, 1, 32, 7, 0, 100000, 8, 0}, 0},
        {{5, 2, 32, 0, 1}, 0},
        {{3, 5, 32, 0, 1, 0, 2}, 0}, // adc, sbc
        {{3, 6, 32, 0, 1, 0, 2}, 0},
        {{3, 14, 32, 0, 1, 0, 2}, 0},
        {{3, 2, 0, 0, 1, 0, 2}, 0}, // width 0
        {{3, 2, 32, 8, 0, 0, 2}, 0},
        {{9, 4, 0, 1}, 0},
        {{2, 0, 0, 0}, 0},
        {{3, 11, 8, 7, 0, 3, 8, 0, 0, 7}, 2}, // shifted out of 8 bits: 0, 0x80
    };
    for (const Case &c : cases)
        EXPECT_EQ(irExprValues(E(c.expr), nullptr).count(), c.count) << ::testing::PrintToString(c.expr);
    const ATSet<u64> sums = irExprValues(E({3, 2, 32, 7, 0, 315, 8, 0, 7, 0, 315, 8, 1}), nullptr);
    EXPECT_EQ(sums.valueAt(0), 0u);
    EXPECT_EQ(sums.valueAt(630), 630u);
    // The range stands for its operand: the position moves past it unread.
    int pos = 0;
    EXPECT_EQ(setValues(irExprValues(E({7, 1, 2, 8, 4, 0, 9}), &pos)), (W{1, 2}));
    EXPECT_EQ(pos, 5);
}

} // namespace
