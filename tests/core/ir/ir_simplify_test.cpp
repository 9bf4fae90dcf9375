// Graph simplification and the code clean-up, each rule on its own graph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// Lists the opcodes of an instruction's code so tests compare the shape of the result.
std::vector<u64> opcodes(const irGuestInstruction &g)
{
    std::vector<u64> r;
    for (int i = 0; i < g.code.length(); ++i)
        r.push_back(g.code.at(i).opcode);
    return r;
}

TEST(IrSimplify, JumpOnlyNodeDisappearsAndItsPredecessorsKeepTheirKinds)
{
    Graph g;
    g.node(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    // Node 4 branches on EQ to 0x10 and otherwise falls through to 8, which holds only a jump to
    // 0x14.
    g.node(4, guest(condEQ, {ins(irJmp, I(0x10))}));
    g.node(8, guest(0, {ins(irJmp, I(0x14))}));
    g.node(0x10, guest(0, {ins(irMov, R(1), I(1)), ins(irRet)}), {markExecuted, markPathEnd});
    g.node(0x14, guest(0, {ins(irMov, R(1), I(2)), ins(irRet)}), {markExecuted, markPathEnd});
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 8, edgeFallThrough);
    g.edge(4, 0x10, edgeJump);
    g.edge(8, 0x14, edgeJump);
    g->simplifyGraph();
    // Node 8, which holds nothing but a jump, is gone. 4's edge is re-aimed at 0x14 and keeps the
    // fall-through kind it had towards 8.
    EXPECT_FALSE(g.hasNode(8));
    EXPECT_TRUE(g.hasEdge(4, 0x14, edgeFallThrough));
    // Rule 3 then threads 0x10 into 4 (one predecessor, unconditional).
    EXPECT_FALSE(g.hasNode(0x10));
    // 4 now holds 0x10's code, since 0x10 had 4 as its only predecessor.
    EXPECT_EQ(opcodes(g.at(4).insn), (std::vector<u64>{irMov, irRet}));
}

TEST(IrSimplify, NeverRunNodes)
{
    Graph g;
    g.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    // Node 4 is conditional, marked skipped and never executed, so it never runs and is removed.
    g.node(4, guest(condNE, {ins(irMov, R(1), I(1))}), {markSkipped});
    g.node(8, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    // 0x40 has no edges and never runs either. It stays in the graph, rewritten as checked below.
    g.node(0x40, guest(condEQ, {ins(irMov, R(1), I(1))}), {markSkipped, markSetsFlags});
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 8, edgeFallThrough);
    g->simplifyGraph();
    EXPECT_FALSE(g.hasNode(4));
    // 0 absorbed 8 after 4 went.
    EXPECT_EQ(opcodes(g.at(0).insn), (std::vector<u64>{irMov, irRet}));
    // Without successors: a fail with markPathEnd, flags and skip marks gone.
    EXPECT_EQ(opcodes(g.at(0x40).insn), (std::vector<u64>{irFail}));
    EXPECT_TRUE(g.at(0x40).marks.contains(markPathEnd));
    EXPECT_FALSE(g.at(0x40).marks.contains(markSkipped));
    EXPECT_FALSE(g.at(0x40).marks.contains(markSetsFlags));
}

TEST(IrSimplify, StraightChainMerges)
{
    Graph g;
    // Node 0 ends in a jump straight to its only successor. The merged code keeps no jmp.
    g.node(0, guest(0, {ins(irMov, R(0), I(1)), ins(irJmp, I(0x20))}));
    g.node(0x20, guest(0, {ins(irAdd, R(0), R(0), I(1))}));
    g.node(0x24, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    g.edge(0, 0x20, edgeJump);
    g.edge(0x20, 0x24, edgeFallThrough);
    g->simplifyGraph();
    // All three nodes collapse into one holding mov, add and ret, and it takes over 0x24's
    // path-end mark.
    EXPECT_EQ(g->nodes.count(), 1);
    EXPECT_EQ(opcodes(g.at(0).insn), (std::vector<u64>{irMov, irAdd, irRet}));
    EXPECT_TRUE(g.at(0).marks.contains(markPathEnd));
}

TEST(IrSimplify, FlagSettingConditionalDoesNotAbsorbItsTwin)
{
    Graph g;
    // Node 4 shares node 0's EQ condition, but 0 changes the flags, so the merge is refused.
    g.node(0, guest(condEQ, {ins(irSub, R(0), R(0), I(1)), ins(irTst)}), {markExecuted, markSetsFlags});
    g.node(4, guest(condEQ, {ins(irMov, R(1), I(1))}));
    g.node(8, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 8, edgeFallThrough);
    g->simplifyGraph();
    EXPECT_TRUE(g.hasNode(4));
    // The unflagged twin does.
    Graph h;
    h.node(0, guest(condEQ, {ins(irMov, R(0), I(1))}));
    h.node(4, guest(condEQ, {ins(irMov, R(1), I(1))}));
    // Neither node sets flags here. 0 absorbs its same-condition successor 4 but not 8, whose NE
    // condition differs.
    h.node(8, guest(condNE, {ins(irRet)}), {markExecuted, markPathEnd});
    h.edge(0, 4, edgeFallThrough);
    h.edge(4, 8, edgeFallThrough);
    h->simplifyGraph();
    EXPECT_FALSE(h.hasNode(4));
    EXPECT_EQ(opcodes(h.at(0).insn), (std::vector<u64>{irMov, irMov}));
}

TEST(IrSimplify, ThreadedTargetGetsAJumpForItsFallThrough)
{
    Graph g;
    // Node 0 jumps on EQ to 0x20, whose only predecessor is 0 and which falls through to 0x24.
    g.node(0, guest(condEQ, {ins(irJmp, I(0x20))}));
    g.node(4, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    g.node(0x20, guest(0, {ins(irMov, R(1), I(1))}));
    g.node(0x24, guest(0, {ins(irMov, R(2), I(2))}));
    g.node(0x40, guest(0, {ins(irMov, R(3), I(3)), ins(irJmp, I(0x24))})); // a second way into 0x24
    g.edge(0, 4, edgeFallThrough);
    g.edge(0, 0x20, edgeJump);
    g.edge(0x20, 0x24, edgeFallThrough);
    g.edge(0x40, 0x24, edgeJump);
    g->simplifyGraph();
    // 0x20's code moves into 0. Since 0x24 does not follow 0, the fall-through is carried as an
    // appended jmp to 0x24 with a jump edge.
    EXPECT_FALSE(g.hasNode(0x20));
    const irGuestInstruction &a = g.at(0).insn;
    ASSERT_EQ(opcodes(a), (std::vector<u64>{irMov, irJmp}));
    EXPECT_EQ(a.code.at(1).value[0], 0x24u);
    EXPECT_TRUE(g.hasEdge(0, 0x24, edgeJump));
    EXPECT_FALSE(g.hasEdge(0, 0x24, edgeFallThrough));
}

// The mended faults.
TEST(IrSimplify, IdleLoopAndEntryJumpStay)
{
    Graph g; // b . after one instruction
    g.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    g.node(4, guest(0, {ins(irJmp, I(4))}));
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 4, edgeJump);
    g.back(4, 4);
    g->simplifyGraph();
    // The loop must survive in some form. Its back edge and the fall-through into it are both
    // kept.
    EXPECT_TRUE(g.hasNode(4) || g.hasEdge(0, 0, edgeJump));
    EXPECT_TRUE(g.hasEdge(4, 4, edgeBack));
    EXPECT_TRUE(g.hasEdge(0, 4, edgeFallThrough));

    Graph e; // an entry b main
    e.node(0, guest(0, {ins(irJmp, I(0x10))}));
    e.node(0x10, guest(condEQ, {ins(irMov, R(0), I(1))}));
    e.node(0x14, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    e.node(0x18, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    e.edge(0, 0x10, edgeJump);
    e.edge(0x10, 0x14, edgeFallThrough);
    e.edge(0x10, 0x18, edgeJump);
    e->simplifyGraph();
    // The entry holds only a jump, yet it stays with its jump edge.
    EXPECT_TRUE(e.hasNode(0));
    EXPECT_TRUE(e.hasEdge(0, 0x10, edgeJump));
    e->structure(); // removed, the entry would leave an empty tree
    EXPECT_NE(e.treeText(), "root 0 -\n");
}

// Absorbed by 0 (its first predecessor), the empty head would take the
// edge 8 -> 4 with it: the loop would be gone.  It is dropped as a dead node
// instead, its in-edges re-aimed.
TEST(IrSimplify, EmptyLoopHeadKeepsItsBackEdge)
{
    Graph g;
    g.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    g.node(4, guest(0, {})); // loop head without code
    g.node(8, guest(condNE, {ins(irJmp, I(4))}));
    g.node(0xC, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 8, edgeFallThrough);
    g.edge(8, 0xC, edgeFallThrough);
    g.edge(8, 4, edgeJump);
    g.back(8, 4);
    g->simplifyGraph();
    // Back edges are counted over the whole edge table. Exactly one remains, a self-loop on 8 once
    // the empty head is gone.
    int back = 0;
    for (int i = 0; i < g->edges.count(); ++i)
        back += g->edges.valueAt(i).kinds.contains(edgeBack);
    EXPECT_EQ(back, 1);
    EXPECT_TRUE(g.hasEdge(8, 8, edgeBack));
}

TEST(IrSimplify, LoopClosedByAJumpOnlyNodeKeepsItsBackEdge)
{
    Graph g;
    g.node(0, guest(0, {ins(irMov, R(0), I(4))}));
    g.node(4, guest(0, {ins(irSub, R(0), R(0), I(1)), ins(irTst)}), {markExecuted, markSetsFlags});
    g.node(8, guest(condEQ, {ins(irJmp, I(0x10))}));
    // 0xC, a jump-only node, closes the loop back to 4 and carries its only back edge.
    g.node(0xC, guest(0, {ins(irJmp, I(4))}));
    g.node(0x10, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 8, edgeFallThrough);
    g.edge(8, 0xC, edgeFallThrough);
    g.edge(8, 0x10, edgeJump);
    g.edge(0xC, 4, edgeJump);
    g.back(0xC, 4);
    g->simplifyGraph();
    // 0xC is removed. The single back edge must now sit on whichever edge closes the cycle.
    EXPECT_FALSE(g.hasNode(0xC));
    // Whatever the merges did, the cycle still has its back edge, so the
    // structuring still finds the loop (its forward walks assume no cycle).
    int back = 0;
    for (int i = 0; i < g->edges.count(); ++i)
        back += g->edges.valueAt(i).kinds.contains(edgeBack);
    EXPECT_EQ(back, 1);
    g->structure();
    EXPECT_NE(g.treeText().find("loop 4"), std::string::npos) << g.treeText();
}

// The entry is never merged into another node: a graph without its entry
// structures to nothing.  Absorbed by its only predecessor (rule 2) or
// threaded into a branch that jumps to it (rule 3), the entry would be gone.
TEST(IrSimplify, EntryIsNeitherAbsorbedNorThreaded)
{
    Graph a; // 4 is the entry's only predecessor and shares its condition
    a.node(0, guest(condEQ, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}), {markExecuted, markSetsFlags});
    a.node(4, guest(condEQ, {ins(irMov, R(1), I(1))}));
    a.edge(0, 4, edgeFallThrough);
    a.edge(4, 0, edgeJump);
    a.back(4, 0);
    a->simplifyGraph();
    EXPECT_TRUE(a.hasNode(0));
    a->structure();
    // "root 0 -" alone is the tree of a graph with no entry. Any other text shows the entry
    // survived.
    EXPECT_NE(a.treeText(), "root 0 -\n");

    Graph t; // 4 branches back to the entry, its only predecessor
    t.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    t.node(4, guest(condEQ, {ins(irJmp, I(0))}));
    t.node(8, guest(0, {ins(irRet)}), {markExecuted, markPathEnd});
    t.edge(0, 4, edgeFallThrough);
    t.edge(4, 0, edgeJump);
    t.edge(4, 8, edgeFallThrough);
    t.back(4, 0);
    t->simplifyGraph();
    EXPECT_TRUE(t.hasNode(0));
    t->structure();
    // The tree must still list a statement for the entry at 0.
    EXPECT_NE(t.treeText().find("stmt 0 0"), std::string::npos) << t.treeText();
}

TEST(IrSimplify, QueriesCountEdgesAtTheirEnds)
{
    Graph g;
    g.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    g.node(4, guest(0, {ins(irJmp, I(4))}));
    g.edge(0, 4, edgeFallThrough);
    g.edge(4, 4, edgeJump);
    // to starts at a dummy value so the test can see successorCount write it.
    u64 to = 77;
    // The self-loop on 4 counts once as a successor. With 0's fall-through, node 4 has two
    // predecessors.
    EXPECT_EQ(g->successorCount(4, &to), 1);
    EXPECT_EQ(to, 4u);
    EXPECT_EQ(g->predecessorCount(4), 2);
    // An unknown address has no successors and leaves the out-parameter as it was.
    EXPECT_EQ(g->successorCount(0x99, &to), 0);
    EXPECT_EQ(to, 4u); // unchanged
    EXPECT_EQ(g->predecessorCount(0), 0);
}

TEST(IrCleanUp, Table)
{
    struct Case
    {
        irGuestInstruction in;
        std::vector<u64> out;
    };
    // Code that cannot stand becomes a single fail: a tst first or after no computing op, a jump
    // before the end, a read or store of an unwritten temporary, or a mov into an immediate.
    // Temporary writes nobody reads are dropped.
    const Case cases[] = {
        {guest(0, {ins(irTst), ins(irMov, R(0), I(1))}), {irFail}},
        {guest(0, {ins(irJmp, I(4)), ins(irMov, R(0), I(1))}), {irFail}},
        {guest(0, {ins(irAdd, R(0), T(3), I(1))}), {irFail}},
        {guest(0, {ins(irSt, T(1), R(0))}), {irFail}},
        {guest(0, {ins(irCall, I(8)), ins(irTst)}), {irFail}}, // tst after no computing op
        {guest(0, {ins(irMov, I(3), I(1))}), {irFail}},        // destination no register
        {guest(0, {ins(irMov, T(0), I(1)), ins(irMov, T(0), I(2))}), {}},
        {guest(0, {ins(irMov, T(0), I(1)), ins(irMov, T(0), I(2)), ins(irSt, T(0), R(0))}), {irMov, irSt}},
        {guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}), {irSub, irTst}},
        {guest(0, {ins(irLd, T(0), R(1), I(4)), ins(irJmp, T(0))}), {irLd, irJmp}},
        {guest(0, {ins(irAdd, T(0), R(1), I(4)), ins(irTst), ins(irMov, R(2), T(0))}), {irAdd, irTst, irMov}},
        {guest(0, {ins(irMov, R(0), I(1)), ins(irRet)}), {irMov, irRet}},
    };
    for (const Case &c : cases) {
        // Cleaning works on a copy so the failure message can still print the input opcodes.
        irGuestInstruction g = c.in;
        g.cleanUp();
        EXPECT_EQ(opcodes(g), c.out) << ::testing::PrintToString(opcodes(c.in));
    }
    irGuestInstruction f = guest(3, {ins(irTst)});
    f.cleanUp();
    ASSERT_EQ(f.code.length(), 1);
    const irInstruction &x = f.code.at(0);
    // A lone tst becomes one instruction whose operand kinds, first value and first width are all
    // zero.
    EXPECT_EQ(x.kind[0] | x.kind[1] | x.kind[2] | x.value[0] | x.width[0], 0u);
}

} // namespace
