// Exploration: one fixture per rule of the abstract interpretation.

#include <gtest/gtest.h>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// Explores a table program from 0 the way analyse does.
void explore(Unit &u, u64 entry = 0)
{
    u->addEdge(entry, entry, 0, true);
    u->explore(entry);
}

TEST(IrExplore, KnownFalseConditionIsSkipped)
{
    Unit u;
    u.useTable();
    u.table.set(0, guest(0, {ins(irSub, T(0), R(0), R(0)), ins(irTst)})); // Z = 1
    u.table.set(4, guest(condNE, {ins(irMov, R(1), I(1))}));
    u.table.set(8, guest(condEQ, {ins(irJmp, I(0x20))}));
    u.table.set(0x20, guest(0, {ins(irRet)}));
    explore(u);
    // R0 - R0 is unknown (R0 unknown), so Z is not known: make it known instead.
    Unit k;
    k.useTable();
    k.table.set(0, guest(0, {ins(irMov, R(0), I(5)), ins(irSub, T(0), R(0), I(5)), ins(irTst)}));
    k.table.set(4, guest(condNE, {ins(irMov, R(1), I(1))}));
    k.table.set(8, guest(condEQ, {ins(irJmp, I(0x20))}));
    k.table.set(0x20, guest(0, {ins(irRet)}));
    explore(k);
    EXPECT_TRUE(k.hasMark(4, markSkipped));
    EXPECT_FALSE(k.hasMark(4, markExecuted));
    EXPECT_TRUE(k.hasEdge(4, 8, edgeFallThrough));
    EXPECT_TRUE(k.hasMark(8, markExecuted));
    EXPECT_FALSE(k.hasEdge(8, 0xC)); // taken without a fall-through edge
    EXPECT_TRUE(k.hasEdge(8, 0x20, edgeJump));
    EXPECT_FALSE(k.hasNode(0xC));
    EXPECT_TRUE(k.hasMark(0, markSetsFlags));
    EXPECT_TRUE(k.hasMark(0x20, markPathEnd));
    // Undecided: both ways.
    EXPECT_TRUE(u.hasEdge(4, 8, edgeFallThrough));
    EXPECT_TRUE(u.hasMark(4, markExecuted));
    EXPECT_TRUE(u.hasEdge(8, 0xC, edgeFallThrough));
    EXPECT_TRUE(u.hasEdge(8, 0x20, edgeJump));
}

TEST(IrExplore, UndecidedConditionResumesWithTheStoredStateAndNegation)
{
    Unit u;
    u.useTable();
    u.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(3)), ins(irTst)}));
    u.table.set(4, guest(condHI, {ins(irMov, R(1), I(7))}));
    // Under hi the next hi is true, under ls false: the second node is decided both times.
    u.table.set(8, guest(condHI, {ins(irMov, R(2), I(9))}));
    u.table.set(0xC, guest(0, {ins(irRet)}));
    explore(u);
    EXPECT_TRUE(u.hasMark(8, markExecuted));
    EXPECT_TRUE(u.hasMark(8, markSkipped));
    const irValueInfo &n8 = u->nodes.valueRef(8);
    // Last stored on the ls path: R1 not written there (the stored state of node 4).
    EXPECT_NE(n8.entryState.slots[1].state, slotKnown);
    EXPECT_EQ(u.table.calls, 4);
}

TEST(IrExplore, CallByLinkRegisterLeavesTheDecodersCodeAlone)
{
    Unit u;
    ASSERT_TRUE(u.loadArm("an_frame"));
    explore(u);
    // bl at 0x10: mov LR,#14; jmp #18 -> call; no edge to the target.
    const irValueInfo &n = u->nodes.valueRef(0x10);
    EXPECT_EQ(n.insn.code.at(1).opcode, irCall);
    EXPECT_TRUE(u.hasEdge(0x10, 0x14, edgeFallThrough));
    EXPECT_FALSE(u.hasEdge(0x10, 0x18));
    EXPECT_TRUE(u.hasMark(0x10, markSetsFlags));
    for (const auto &s : u.arm.seen)
        EXPECT_EQ(s.second, 1) << s.first;
    const irGuestInstruction again = u.arm.decode(0x10, 0xC);
    EXPECT_EQ(again.code.at(1).opcode, irJmp);

    // The decoder's own array (shared with the node) is never written.
    Unit t;
    t.useTable();
    t.table.set(0, guest(0, {ins(irMov, R(LR), I(4)), ins(irJmp, I(0x40))}));
    t.table.set(4, guest(0, {ins(irRet)}));
    explore(t);
    EXPECT_EQ(t.table.table[0].code.at(1).opcode, irJmp);
    EXPECT_EQ(t->nodes.valueRef(0).insn.code.at(1).opcode, irCall);
    EXPECT_FALSE(t.hasNode(0x40));
}

TEST(IrExplore, CountedLoopStopsAfterTheSecondHeadVisit)
{
    Unit u;
    ASSERT_TRUE(u.loadArm("an_loops"));
    explore(u);
    // Each address decoded once.
    for (const auto &s : u.arm.seen)
        EXPECT_EQ(s.second, 1) << s.first;
    // The counters are widened: nothing known about R1 at the inner head.
    const irValueInfo &head = u->nodes.valueRef(0xC);
    EXPECT_EQ(head.entryState.slots[1].state, slotUnknown);
    EXPECT_EQ(head.entryState.slots[2].state, slotUnknown);
    EXPECT_TRUE(u.hasEdge(0x14, 0xC, edgeJump));
    EXPECT_TRUE(u.hasEdge(0x14, 0x18, edgeFallThrough));
    EXPECT_TRUE(u.hasMark(0x20, markPathEnd));
}

TEST(IrExplore, IndirectJumpTargetsAreExploredLastFirst)
{
    Unit u;
    u.useTable();
    u.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(2)), ins(irTst)}));
    u.table.set(4, guest(condLS, {ins(irShl, T(0), R(0), I(4)), ins(irAdd, T(1), I(0x100), T(0)), ins(irJmp, T(1))}));
    for (u64 k = 0; k < 3; ++k) {
        u.table.set(0x100 + 0x10 * k, guest(0, {ins(irMov, R(5), I(k))}));
        u.table.set(0x104 + 0x10 * k, guest(0, {ins(irRet)}));
    }
    explore(u);
    for (u64 k = 0; k < 3; ++k)
        EXPECT_TRUE(u.hasEdge(4, 0x100 + 0x10 * k, edgeTable));
    // The follow-on nodes are decoded as the targets are explored.
    std::vector<u64> follow;
    for (u64 a : u.table.order)
        if ((a & 0xF) == 4 && a >= 0x100) follow.push_back(a);
    EXPECT_EQ(follow, (std::vector<u64>{0x124, 0x114, 0x104}));
    // Unresolvable: a path end.
    Unit v;
    v.useTable();
    v.table.set(0, guest(0, {ins(irJmp, R(3))}));
    explore(v);
    EXPECT_TRUE(v.hasMark(0, markPathEnd));
    EXPECT_EQ(v->edges.count(), 0);
}

TEST(IrExplore, MalformedAndEndingCode)
{
    // A jmp with two operands ends its path; an empty code falls through.
    Unit a;
    a.useTable();
    a.table.set(0, guest(0, {}));
    a.table.set(4, guest(0, {ins(irJmp, I(0x40), I(1))}));
    explore(a);
    EXPECT_TRUE(a.hasEdge(0, 4, edgeFallThrough));
    EXPECT_TRUE(a.hasMark(4, markPathEnd));

    // A ret in mid-code, or an opcode above ret, ends the whole exploration.
    for (u64 op : {u64(irRet), u64(irFail), u64(21)}) {
        Unit b;
        b.useTable();
        b.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
        b.table.set(4, guest(condEQ, {ins(irJmp, I(0x40))}));
        b.table.set(0x40, guest(0, {ins(op), ins(irMov, R(1), I(1))}));
        b.table.set(8, guest(0, {ins(irRet)}));
        explore(b);
        EXPECT_TRUE(b.hasNode(0x40));
        EXPECT_FALSE(b.hasNode(0x44));
        EXPECT_TRUE(b.hasNode(8)); // made by the fall-through edge
        EXPECT_FALSE(b.hasMark(8, markExecuted)) << op; // the pending side was dropped
    }

    // A register outside the file ends that path; the pending side still runs.
    Unit c;
    c.useTable();
    c.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    c.table.set(4, guest(condEQ, {ins(irMov, R(99), I(1))}));
    c.table.set(8, guest(0, {ins(irAdd, R(1), R(77), I(1))}));
    c.table.set(0xC, guest(0, {ins(irRet)}));
    explore(c);
    EXPECT_TRUE(c.hasMark(4, markPathEnd));
    EXPECT_TRUE(c.hasMark(8, markPathEnd));
    EXPECT_FALSE(c.hasNode(0xC));
}

TEST(IrExplore, FlagWritesAndLoads)
{
    Unit u;
    u.useTable();
    // Writing the flag register forgets the known condition; a load into it marks the node.
    u.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    u.table.set(4, guest(condEQ, {ins(irMov, R(CPSR), I(0))}));
    u.table.set(8, guest(condEQ, {ins(irLd, R(CPSR), R(1), I(4))}));
    u.table.set(0xC, guest(condNE, {ins(irRet)}));
    u.table.set(0x10, guest(0, {ins(irRet)}));
    explore(u);
    EXPECT_TRUE(u.hasMark(4, markSetsFlags));
    // CPSR = 0 makes eq false: node 8 skipped on that path.
    EXPECT_TRUE(u.hasMark(8, markSkipped));
    // The pending side resumes at 8 knowing ne: eq is false there too.
    EXPECT_FALSE(u.hasMark(8, markExecuted));
    EXPECT_TRUE(u.hasMark(0xC, markExecuted));
}

} // namespace
