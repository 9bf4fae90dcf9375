// Structuring: hand-checked trees of analysed ARM functions, the branch,
// loop and table edge cases as small graphs, the two mended endless cases
// under many edge orders, and a tree walker that must follow the direct run
// of random graphs and programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ir_test_support.h"

using namespace irtest;

namespace {

struct Golden
{
    // Unit program name passed to loadArm.
    const char *program;
    // Expected tree after analyse and structure. Each level indents two spaces and addresses are
    // hex without a prefix. An if's value is where the walk goes on after its arms, so "if 14 18"
    // continues at 18.
    const char *tree;
    // Expected tree after simplifyGraph and another structure run. These hold fewer statements;
    // for example, an_straight keeps only stmt 0.
    const char *simplified;
};

// One line per node: kind, address, value ("-" empty).
const Golden goldens[] = {
    {"an_straight",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  stmt 4 0\n"
        "  stmt 8 0\n"
        "  end 8 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  end 0 0\n"},
    {"an_ifelse",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 14\n"
        "    stmt 10 0\n"
        "    goto 14 0\n"
        "  else 4 0\n"
        "    stmt 8 0\n"
        "    stmt C 0\n"
        "    goto 14 0\n"
        "  stmt 14 0\n"
        "  end 14 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 14\n"
        "  else 4 0\n"
        "    stmt 8 0\n"
        "    goto 14 0\n"
        "  stmt 14 0\n"
        "  end 14 0\n"},
    {"an_loops",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  stmt 4 0\n"
        "  loop 8 0\n"
        "    stmt 8 0\n"
        "    loop C 0\n"
        "      stmt C 0\n"
        "      stmt 10 0\n"
        "      if 14 18\n"
        "        goto C 0\n"
        "      stmt 18 0\n"
        "      if 1C 20\n"
        "        goto 8 0\n"
        "      stmt 20 0\n"
        "      end 20 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  loop 8 0\n"
        "    stmt 8 0\n"
        "    loop C 0\n"
        "      stmt C 0\n"
        "      if 14 18\n"
        "        goto C 0\n"
        "      stmt 18 0\n"
        "      if 1C 20\n"
        "        goto 8 0\n"
        "      stmt 20 0\n"
        "      end 20 0\n"},
    {"an_irreducible",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 8\n"
        "    goto C 0\n"
        "  loop 8 0\n"
        "    stmt 8 0\n"
        "    stmt C 0\n"
        "    stmt 10 0\n"
        "    if 14 18\n"
        "      goto 8 0\n"
        "    stmt 18 0\n"
        "    end 18 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 8\n"
        "    goto C 0\n"
        "  loop 8 0\n"
        "    stmt 8 0\n"
        "    stmt C 0\n"
        "    if 14 18\n"
        "      goto 8 0\n"
        "    stmt 18 0\n"
        "    end 18 0\n"},
    {"an_twoexits",
        "root 0 -\n"
        "  loop 0 0\n"
        "    stmt 0 0\n"
        "    stmt 4 0\n"
        "    if 8 C\n"
        "      goto 18 0\n"
        "    stmt C 0\n"
        "    if 10 14\n"
        "      goto 20 0\n"
        "    stmt 14 0\n"
        "    goto 0 0\n",
        "root 0 -\n"
        "  loop 0 0\n"
        "    stmt 0 0\n"
        "    if 8 C\n"
        "    stmt C 0\n"
        "    if 10 0\n"},
    {"an_ladder",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 8\n"
        "    goto 18 0\n"
        "  stmt 8 0\n"
        "  if C 10\n"
        "    goto 20 0\n"
        "  stmt 10 0\n"
        "  stmt 14 0\n"
        "  end 14 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  if 4 8\n"
        "  stmt 8 0\n"
        "  if C 10\n"
        "  stmt 10 0\n"
        "  end 10 0\n"},
    {"an_frame",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  stmt 4 0\n"
        "  stmt 8 0\n"
        "  stmt C 0\n"
        "  stmt 10 0\n"
        "  stmt 14 0\n"
        "  end 14 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  end 0 0\n"},
    {"vs_table",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  switch 4 38\n"
        "    case 8 false\n"
        "      stmt 8 0\n"
        "      goto 38 0\n"
        "    case C true\n"
        "      stmt C 0\n"
        "      stmt 1C 0\n"
        "      stmt 20 0\n"
        "      goto 38 0\n"
        "    case 10 true\n"
        "      stmt 10 0\n"
        "      stmt 24 0\n"
        "      stmt 28 0\n"
        "      goto 38 0\n"
        "    case 14 true\n"
        "      stmt 14 0\n"
        "      stmt 2C 0\n"
        "      stmt 30 0\n"
        "      goto 38 0\n"
        "    case 18 true\n"
        "      stmt 18 0\n"
        "      stmt 34 0\n"
        "      goto 38 0\n"
        "  stmt 38 0\n"
        "  end 38 0\n",
        "root 0 -\n"
        "  stmt 0 0\n"
        "  switch 4 38\n"
        "    case 1C true\n"
        "      stmt 1C 0\n"
        "      goto 38 0\n"
        "    case 24 true\n"
        "      stmt 24 0\n"
        "      goto 38 0\n"
        "    case 2C true\n"
        "      stmt 2C 0\n"
        "      goto 38 0\n"
        "    case 34 true\n"
        "      stmt 34 0\n"
        "      goto 38 0\n"
        "  stmt 38 0\n"
        "  end 38 0\n"},
};

TEST(IrStructure, Goldens)
{
    for (const Golden &g : goldens) {
        Unit u;
        // Loading must succeed before the tree is compared.
        ASSERT_TRUE(u.loadArm(g.program)) << g.program;
        u->analyse();
        u->structure();
        EXPECT_EQ(u.treeText(), g.tree) << g.program;
        // Each structure call adds one region and one construct, as the second run confirms.
        EXPECT_EQ(u->regions.length(), 1);
        EXPECT_EQ(u->constructs.length(), 1);
        u->structure(); // again: same tree, one more first region
        EXPECT_EQ(u.treeText(), g.tree) << g.program;
        EXPECT_EQ(u->regions.length(), 2);
        EXPECT_EQ(u->constructs.length(), 2);
        // simplifyGraph changes the graph, so structure must run again before the comparison.
        u->simplifyGraph();
        u->structure();
        EXPECT_EQ(u.treeText(), g.simplified) << g.program;
    }
}

TEST(IrStructure, NoGraphGivesAnEmptyTree)
{
    Unit u;
    u.useTable(0x40);
    u->structure();
    EXPECT_EQ(u.treeText(), "root 0 -\n");
    Graph g; // entry 0 is not a node of this graph
    // With no node at the entry, structure yields only the root.
    g.node(8, guest(0, {ins(irRet)}));
    g->structure();
    EXPECT_EQ(g.treeText(), "root 0 -\n");
}

TEST(IrStructure, SetIntersectionAndDifferenceKeepThisSetsOrder)
{
    ATSet<u64> a, b;
    // Inserted in the order 40, 8, 2^32, 12, 4; 2^32 checks a value above 32 bits.
    for (u64 v : {40ULL, 8ULL, 0x100000000ULL, 12ULL, 4ULL})
        a.insert(v);
    for (u64 v : {4ULL, 12ULL, 0x100000000ULL, 99ULL})
        b.insert(v);
    // difference keeps a's order, so 40 and 8 remain. 99 appears only in b and has no effect.
    const ATSet<u64> d = a.difference(b);
    EXPECT_EQ(std::vector<u64>(d.values().begin(), d.values().end()), (std::vector<u64>{40, 8}));
    // difference leaves a itself unchanged.
    EXPECT_EQ(a.count(), 5);
    ATSet<u64> shared = a;
    a.intersect(b);
    // intersect keeps a's order (2^32, 12, 4), not b's order (4, 12, 2^32).
    EXPECT_EQ(std::vector<u64>(a.values().begin(), a.values().end()), (std::vector<u64>{0x100000000ULL, 12, 4}));
    EXPECT_EQ(shared.count(), 5); // the old block is untouched
    EXPECT_TRUE(a.contains(12));
    EXPECT_FALSE(a.contains(40));
    // Intersecting with an empty set empties a.
    a.intersect(ATSet<u64>());
    EXPECT_TRUE(a.isEmpty());
}

// Runs structure on the graph and returns its tree text.
std::string structured(Graph &g)
{
    g->structure();
    return g.treeText();
}

TEST(IrStructure, BranchForms)
{
    // If-then: 0 jumps over 4 to 8.
    Graph a;
    a.node(0, guest(condEQ, {ins(irJmp, I(8))}));
    a.node(4, guest(0, {ins(irMov, R(0), I(1))}));
    a.node(8, guest(0, {ins(irRet)}));
    a.edge(0, 4, edgeFallThrough);
    a.edge(0, 8, edgeJump);
    a.edge(4, 8, edgeFallThrough);
    // The else holds the fall-through path through 4, which ends in a goto to the join 8. The if's
    // value 8 is where the walk continues.
    EXPECT_EQ(structured(a), "root 0 -\n  if 0 8\n  else 0 0\n    stmt 4 0\n    goto 8 0\n  stmt 8 0\n  end 8 0\n");
    // 8 is the target of a goto, so it is recorded as a label.
    EXPECT_TRUE(a->labels.contains(8));

    // Conditional exit: the jump leaves the region (no tail): goto, walker at the fall-through.
    Graph b;
    b.node(0, guest(condEQ, {ins(irJmp, I(0x40))}));
    b.node(4, guest(0, {ins(irRet)}));
    b.node(0x40, guest(0, {ins(irRet)}));
    b.edge(0, 4, edgeFallThrough);
    b.edge(0, 0x40, edgeJump);
    EXPECT_EQ(structured(b), "root 0 -\n  if 0 4\n    goto 40 0\n  stmt 4 0\n  end 4 0\n");

    // Fall-through only (one edge with both kinds counts as fall-through); jump only.
    Graph c;
    c.node(0, guest(condEQ, {ins(irJmp, I(4))}));
    c.node(4, guest(0, {ins(irRet)}));
    c.edge(0, 4, edgeFallThrough);
    c.edge(0, 4, edgeJump);
    // Both edges lead to 4, so the if has no arms and 4 follows it directly.
    EXPECT_EQ(structured(c), "root 0 -\n  if 0 4\n  stmt 4 0\n  end 4 0\n");
    Graph d;
    d.node(0, guest(condEQ, {ins(irJmp, I(0x40))}));
    d.node(0x40, guest(0, {ins(irRet)}));
    d.edge(0, 0x40, edgeJump);
    // With no fall-through, the if's value prints as "-" and no end node follows.
    EXPECT_EQ(structured(d), "root 0 -\n  if 0 -\n    goto 40 0\n");

    // Unconditional with both edges: the fall-through wins.
    Graph e;
    e.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    e.node(4, guest(0, {ins(irRet)}));
    e.node(0x40, guest(0, {ins(irRet)}));
    e.edge(0, 0x40, edgeJump);
    e.edge(0, 4, edgeFallThrough);
    // 0x40 is reached only by the jump, so it does not appear in the tree.
    EXPECT_EQ(structured(e), "root 0 -\n  stmt 0 0\n  stmt 4 0\n  end 4 0\n");
}

TEST(IrStructure, LoopForms)
{
    // do ... while with a latch reached from two places.
    Graph a;
    a.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    a.node(4, guest(condEQ, {ins(irJmp, I(0xC))})); // header
    a.node(8, guest(0, {ins(irMov, R(1), I(1))}));
    a.node(0xC, guest(condNE, {ins(irJmp, I(4))})); // latch
    a.node(0x10, guest(0, {ins(irRet)}));
    a.edge(0, 4, edgeFallThrough);
    a.edge(4, 8, edgeFallThrough);
    a.edge(4, 0xC, edgeJump);
    a.edge(8, 0xC, edgeFallThrough);
    a.edge(0xC, 0x10, edgeFallThrough);
    a.edge(0xC, 4, edgeJump);
    // Back edges must be marked before structure runs; here 0xC to 4 closes the loop.
    a.markBackEdges();
    // The loop's value C is the latch, and the latch's conditional goto 4 is the way back.
    EXPECT_EQ(structured(a), "root 0 -\n  stmt 0 0\n  loop 4 C\n    if 4 C\n    else 4 0\n      stmt 8 0\n"
                             "      goto C 0\n    if C 10\n      goto 4 0\n  stmt 10 0\n  end 10 0\n");

    // Two latches, each entered from two places: declined; the header is
    // placed as an ordinary branch and no loop node is made.
    Graph b;
    b.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    b.node(4, guest(condEQ, {ins(irJmp, I(0x10))}));
    b.node(8, guest(condNE, {ins(irJmp, I(4))}));
    b.node(0xC, guest(0, {ins(irRet)}));
    b.node(0x10, guest(condNE, {ins(irJmp, I(4))}));
    b.node(0x14, guest(0, {ins(irRet)}));
    b.node(0x20, guest(0, {ins(irJmp, I(8))}));
    b.node(0x24, guest(0, {ins(irJmp, I(0x10))}));
    b.edge(0, 4, edgeFallThrough);
    b.edge(4, 8, edgeFallThrough);
    b.edge(4, 0x10, edgeJump);
    b.edge(8, 0xC, edgeFallThrough);
    b.edge(8, 4, edgeJump);
    b.edge(0x10, 0x14, edgeFallThrough);
    b.edge(0x10, 4, edgeJump);
    b.edge(0x20, 8, edgeJump);
    b.edge(0x24, 0x10, edgeJump);
    b.markBackEdges();
    const std::string t = structured(b);
    // Both latches still jump to 4, so it stays a label.
    EXPECT_TRUE(b->labels.contains(4));
    EXPECT_EQ(t.find("loop"), std::string::npos) << t;
    EXPECT_NE(t.find("if 4 "), std::string::npos) << t;

    // A header entered from another case's code: declined while the first
    // case is built, placed there as an ordinary instruction.
    Graph h;
    h.node(0, guest(0, {ins(irJmp, R(0))}));
    h.node(0x10, guest(0, {ins(irMov, R(1), I(1))}));
    h.node(0x14, guest(0, {ins(irMov, R(2), I(2))})); // the header
    h.node(0x18, guest(condNE, {ins(irJmp, I(0x14))}));
    h.node(0x1C, guest(0, {ins(irJmp, I(0x40))}));
    h.node(0x20, guest(0, {ins(irJmp, I(0x14))}));
    h.node(0x30, guest(0, {ins(irJmp, I(0x40))}));
    h.node(0x40, guest(0, {ins(irRet)}));
    h.edge(0, 0x10, edgeTable);
    h.edge(0, 0x20, edgeTable);
    h.edge(0, 0x30, edgeTable);
    h.edge(0x10, 0x14, edgeFallThrough);
    h.edge(0x14, 0x18, edgeFallThrough);
    h.edge(0x18, 0x1C, edgeFallThrough);
    h.edge(0x18, 0x14, edgeJump);
    h.edge(0x1C, 0x40, edgeJump);
    h.edge(0x20, 0x14, edgeJump);
    h.edge(0x30, 0x40, edgeJump);
    h.markBackEdges();
    // The back edge is checked first, because the expected tree depends on it.
    ASSERT_TRUE(h.hasEdge(0x18, 0x14, edgeBack));
    EXPECT_EQ(structured(h), "root 0 -\n  switch 0 40\n    case 10 true\n      stmt 10 0\n      stmt 14 0\n"
                             "      if 18 1C\n        goto 14 0\n      stmt 1C 0\n      goto 40 0\n"
                             "    case 20 true\n      stmt 20 0\n      goto 14 0\n    case 30 true\n"
                             "      stmt 30 0\n      goto 40 0\n  stmt 40 0\n  end 40 0\n");
    // Case 20 reaches the header by a goto, so 0x14 is a label.
    EXPECT_TRUE(h->labels.contains(0x14));

    // A self-loop is never offered as a loop.
    Graph c;
    c.node(0, guest(0, {ins(irMov, R(0), I(1))}));
    c.node(4, guest(condNE, {ins(irJmp, I(4))}));
    c.node(8, guest(0, {ins(irRet)}));
    c.edge(0, 4, edgeFallThrough);
    c.edge(4, 8, edgeFallThrough);
    c.edge(4, 4, edgeJump);
    c.markBackEdges();
    // 4's jump to itself is kept as a conditional goto 4 inside an if.
    EXPECT_EQ(structured(c), "root 0 -\n  stmt 0 0\n  if 4 8\n    goto 4 0\n  stmt 8 0\n  end 8 0\n");
}

TEST(IrStructure, TableWhoseCasesShareNothing)
{
    Graph g;
    g.node(0, guest(0, {ins(irJmp, R(0))}));
    for (u64 t : {0x10ULL, 0x20ULL, 0x30ULL}) {
        // Each case is a mov at t followed by an irRet node at t+4, so no case falls into another.
        g.node(t, guest(0, {ins(irMov, R(1), I(t))}));
        g.node(t + 4, guest(0, {ins(irRet)}));
        g.edge(0, t, edgeTable);
        g.edge(t, t + 4, edgeFallThrough);
    }
    // Group 0 is the greatest target's two addresses: 0x30 is the join, no case of its own.
    EXPECT_EQ(structured(g), "root 0 -\n  switch 0 30\n    case 10 true\n      stmt 10 0\n      stmt 14 0\n"
                             "      end 14 0\n    case 20 true\n      stmt 20 0\n      stmt 24 0\n      end 24 0\n"
                             "  stmt 30 0\n  stmt 34 0\n  end 34 0\n");
}

// Edges given as (from, to, kind); built in the given order, then back edges marked.
struct EdgeSpec
{
    u64 from, to;
    // An edge kind (edgeFallThrough, edgeJump or edgeTable) stored as int.
    int kind;
};

// Every statement, if and switch address, counted.
void holders(const irValueTree &t, std::map<u64, int> &count)
{
    // Only statement, if and switch nodes hold an address. Gotos, ends, loops, elses and cases
    // only refer to one, so they are not counted.
    if (t.kind == treeStatement || t.kind == treeIf || t.kind == treeSwitch)
        ++count[t.address];
    for (int i = 0; i < t.children.length(); ++i)
        holders(t.children.at(i), count);
}

// True when no address has two holders. An address that no node holds is not detected here.
bool placedOnce(irCompiler &c)
{
    std::map<u64, int> count;
    holders(c.tree, count);
    for (const auto &p : count)
        if (p.second != 1)
            return false;
    return true;
}

void buildAndStructure(const std::vector<u64> &nodes, const std::vector<u64> &conditional,
                       const std::vector<EdgeSpec> &edges, Graph &g)
{
    // Every node is a single mov; the listed ones get condNE, so they count as conditional.
    for (u64 a : nodes) {
        const bool cond = std::find(conditional.begin(), conditional.end(), a) != conditional.end();
        g.node(a, guest(cond ? u64(condNE) : 0, {ins(irMov, R(0), I(1))}));
    }
    // Edges go in exactly as listed, so a shuffled list builds the same graph with a different
    // insertion order.
    for (const EdgeSpec &e : edges)
        g.edge(e.from, e.to, e.kind);
    g.markBackEdges();
    g->structure();
}

TEST(IrStructure, MendedEndlessCasesUnderManyEdgeOrders)
{
    const int F = int(edgeFallThrough), J = int(edgeJump), T = int(edgeTable);
    // A loop whose header branches and joins inside the loop.
    const std::vector<EdgeSpec> joinInLoop = {{0, 4, F},   {4, 8, F},    {4, 0xC, J},  {0xC, 0x10, F},
                                              {0xC, 0x18, J}, {0x10, 0x14, F}, {0x14, 4, J}, {8, 0xC, F}};
    // A table jump listing itself.
    const std::vector<EdgeSpec> selfTable = {{0, 4, F}, {4, 4, T}, {4, 8, T}};
    // A loop whose region would not hold its header.
    const std::vector<EdgeSpec> lostHeader = {{0, 4, F},  {0, 0x10, J}, {0x10, 8, J}, {8, 0xC, F},
                                              {8, 8, J},  {0xC, 0x10, F}, {0xC, 4, J}, {4, 8, F}};
    std::mt19937 rng(8);
    for (int n = 0; n < 1500; ++n) {
        std::vector<EdgeSpec> a = joinInLoop, b = selfTable, c = lostHeader;
        // Round 0 keeps the written order; every later round shuffles all three lists.
        if (n) {
            std::shuffle(a.begin(), a.end(), rng);
            std::shuffle(b.begin(), b.end(), rng);
            std::shuffle(c.begin(), c.end(), rng);
        }
        Graph ga, gb, gc;
        buildAndStructure({0, 4, 8, 0xC, 0x10, 0x14, 0x18}, {4, 0xC}, a, ga);
        buildAndStructure({0, 4, 8}, {}, b, gb);
        buildAndStructure({0, 4, 8, 0xC, 0x10}, {0, 8, 0xC}, c, gc);
        ASSERT_TRUE(placedOnce(*ga)) << n;
        ASSERT_TRUE(placedOnce(*gb)) << n;
        ASSERT_TRUE(placedOnce(*gc)) << n;
        std::map<u64, int> held;
        holders(ga->tree, held);
        // map::count gives 0 or 1, so this checks that 8 is held at all; placedOnce has already
        // ruled out two holders.
        ASSERT_EQ(held.count(8), 1u) << n; // the path through 8 is kept
        held.clear();
        holders(gc->tree, held);
        ASSERT_EQ(held.count(0x10), 1u) << n;
    }
}

// A loop without latch whose header is a two-way branch whose arms join
// inside the loop.  The header is placed when its construct starts, so the
// body's way back to it is a goto.  Placed only without a join, the header
// would be reached again from 0x14 and built a second time as a bare
// "if 4 C" with no else: on every later round the way through 8 is lost.
// The same holds for a table jump heading a loop.
TEST(IrStructure, BranchingLoopHeaderIsBuiltOnce)
{
    const int F = int(edgeFallThrough), J = int(edgeJump), T = int(edgeTable);
    Graph g;
    buildAndStructure({0, 4, 8, 0xC, 0x10, 0x14, 0x18}, {4, 0xC},
                      {{0, 4, F}, {4, 8, F}, {4, 0xC, J}, {0xC, 0x10, F}, {0xC, 0x18, J}, {0x10, 0x14, F},
                       {0x14, 4, J}, {8, 0xC, F}},
                      g);
    EXPECT_EQ(g.treeText(), "root 0 -\n"
                            "  stmt 0 0\n"
                            "  loop 4 0\n"
                            "    if 4 C\n"
                            "    else 4 0\n"
                            "      stmt 8 0\n"
                            "      goto C 0\n"
                            "    if C 10\n"
                            "      goto 18 0\n"
                            "    stmt 10 0\n"
                            "    stmt 14 0\n"
                            "    goto 4 0\n");
    // After structuring, 4 must be in the placed set, which stops it from being built a second
    // time.
    EXPECT_TRUE(g->placed.contains(4));

    Graph t;
    // The table variant: 4 jumps through a table to 8 and C, both join at 0x10, and conditional
    // 0x14 closes the loop.
    buildAndStructure({0, 4, 8, 0xC, 0x10, 0x14, 0x18}, {0x14},
                      {{0, 4, F}, {4, 8, T}, {4, 0xC, T}, {8, 0x10, F}, {0xC, 0x10, J}, {0x10, 0x14, F},
                       {0x14, 4, J}, {0x14, 0x18, F}},
                      t);
    EXPECT_EQ(t.treeText(), "root 0 -\n"
                            "  stmt 0 0\n"
                            "  loop 4 0\n"
                            "    switch 4 10\n"
                            "      case 8 true\n"
                            "        stmt 8 0\n"
                            "        goto 10 0\n"
                            "      case C true\n"
                            "        stmt C 0\n"
                            "        goto 10 0\n"
                            "    stmt 10 0\n"
                            "    if 14 18\n"
                            "      goto 4 0\n"
                            "    stmt 18 0\n"
                            "    end 18 0\n");
    EXPECT_TRUE(placedOnce(*t));
}

// ---- the tree walker against the direct run ---------------------------------------

// Decisions per visit: the same for both runs.
struct Chooser
{
    // Picks depend only on seed, address and how many times that address was asked before. Two
    // runs that visit the same addresses in the same order therefore get the same picks.
    u64 seed;
    std::map<u64, u64> visits;
    u64 next(u64 a)
    {
        // visits[a]++ advances on every call. The tree walker also calls next on plain statements,
        // so its counters stay in step with the direct run, which asks at every node.
        u64 x = seed ^ (a * 0x9E3779B97F4A7C15ULL) ^ (visits[a]++ * 0xBF58476D1CE4E5B9ULL);
        // The shifts and multiply spread the inputs over all bits, so the low bit and small
        // remainders used as picks vary from call to call.
        x ^= x >> 31;
        x *= 0x94D049BB133111EBULL;
        x ^= x >> 29;
        return x;
    }
};

struct OutInfo
{
    // Holds the first fall-through and first jump target found, and every table target in edge
    // order.
    bool haveFall = false, haveJump = false;
    u64 fall = 0, jump = 0;
    std::vector<u64> table;
};

OutInfo outOf(irCompiler &c, u64 a)
{
    OutInfo o;
    // values(a) can also list edges arriving at a; those with a different from are skipped.
    const ATArray<irRange> list = c.edges.values(a);
    for (int i = 0; i < list.length(); ++i) {
        const irRange &e = list.at(i);
        if (e.from != a)
            continue;
        // Kinds are checked in the order table, fall-through, jump, so an edge marked both
        // fall-through and jump counts as fall-through.
        if (e.kinds.contains(edgeTable)) {
            o.table.push_back(e.to);
        } else if (e.kinds.contains(edgeFallThrough)) {
            if (!o.haveFall)
                o.fall = e.to;
            o.haveFall = true;
        } else if (e.kinds.contains(edgeJump)) {
            if (!o.haveJump)
                o.jump = e.to;
            o.haveJump = true;
        }
    }
    return o;
}

// The direct run: up to limit nodes.
std::vector<u64> directRun(irCompiler &c, u64 seed, int limit)
{
    Chooser ch{seed, {}};
    std::vector<u64> trace;
    u64 a = c.entry;
    // The run stops at the limit or on reaching an address that is not a node.
    while (int(trace.size()) < limit && c.nodes.indexOf(a) >= 0) {
        trace.push_back(a);
        const OutInfo o = outOf(c, a);
        const u64 pick = ch.next(a);
        // The pick modulo the target count chooses the target; duplicates count, so a target
        // listed twice is twice as likely.
        if (!o.table.empty()) {
            a = o.table[pick % o.table.size()];
        } else if (c.nodeAt(c.nodes.indexOf(a)).insn.cond != 0) {
            // A conditional with one way only goes that way either way.
            if (o.haveJump && ((pick & 1) || !o.haveFall))
                a = o.jump;
            else if (o.haveFall)
                a = o.fall;
            else
                break;
        } else if (o.haveFall) {
            // Unconditional nodes prefer the fall-through, as the tree does when a node has both
            // edges.
            a = o.fall;
        } else if (o.haveJump) {
            a = o.jump;
        } else {
            break;
        }
    }
    return trace;
}

struct TreeRun
{
    // Ended at an end node; Unheld when the next address has no holder; RanOff when an ownerless
    // frame runs out or an unexpected node kind is met; Limit when the trace filled up.
    enum End { Ended, Unheld, RanOff, Limit };
    std::vector<u64> trace;
    // Limit stays as the result when the loop stops on the trace length.
    End end = Limit;
};

// Paths (child indices from the root) of the nodes that hold each address.
void holdPaths(const irValueTree &t, std::vector<int> &path, std::map<u64, std::vector<int>> &out)
{
    for (int i = 0; i < t.children.length(); ++i) {
        const irValueTree &ch = t.children.at(i);
        path.push_back(i);
        if (ch.kind == treeStatement || ch.kind == treeIf || ch.kind == treeSwitch)
            out.emplace(ch.address, path);
        holdPaths(ch, path, out);
        path.pop_back();
    }
}

TreeRun treeRun(irCompiler &c, u64 seed, int limit)
{
    Chooser ch{seed, {}};
    TreeRun run;
    std::map<u64, std::vector<int>> hold;
    std::vector<int> scratch;
    holdPaths(c.tree, scratch, hold);
    struct Frame
    {
        const irValueTree *node;
        int next;
        const irValueTree *owner; // if or switch whose arm this is; null: loop body or root
    };
    std::vector<Frame> stack;
    // The root frame has no owner, so running off its end counts as RanOff.
    stack.push_back({&c.tree, 0, nullptr});
    // Rebuilds the stack so that the node holding a runs next.
    auto go = [&](u64 a) -> bool {
        const auto it = hold.find(a);
        if (it == hold.end())
            return false;
        stack.clear();
        const irValueTree *n = &c.tree;
        const irValueTree *owner = nullptr;
        // Every level on the path gets a frame. The last frame's next is the holder's own index,
        // so the holder runs first. Each other frame's next points past the child being entered,
        // so returning resumes after it. When the child is an if, its following else is skipped
        // too (idx+2).
        for (size_t d = 0; d < it->second.size(); ++d) {
            const int idx = it->second[d];
            stack.push_back({n, idx, owner});
            if (d + 1 == it->second.size())
                break;
            const irValueTree *child = &n->children.at(idx);
            if (child->kind == treeIf) {
                owner = child;
                if (idx + 1 < n->children.length() && n->children.at(idx + 1).kind == treeElse)
                    stack.back().next = idx + 2;
                else
                    stack.back().next = idx + 1;
            } else {
                stack.back().next = idx + 1;
                // An else is owned by the if just before it and a case by its switch; a loop has
                // no owner.
                owner = child->kind == treeElse ? &n->children.at(idx - 1)
                        : child->kind == treeCase ? n
                                                  : nullptr;
            }
            n = child;
        }
        return true;
    };
    // Returns false only when the construct's value names an address that no node holds.
    auto after = [&](const irValueTree *owner) -> bool {
        // After an arm or a case: the construct's value, or on after it.
        if (owner->value.type != AVariant::None)
            return go(u64(owner->value.toInt()));
        return true;
    };
    while (int(run.trace.size()) < limit) {
        Frame &f = stack.back();
        // An exhausted frame with an owner was an arm or a case, and control passes to
        // after(owner). Without an owner (root or loop body), the tree gave no goto or end there.
        if (f.next >= f.node->children.length()) {
            const irValueTree *owner = f.owner;
            if (!owner) {
                run.end = TreeRun::RanOff;
                return run;
            }
            stack.pop_back();
            if (!after(owner)) {
                run.end = TreeRun::Unheld;
                return run;
            }
            continue;
        }
        // Every use of f comes before any push_back, which can reallocate the stack and leave f
        // dangling.
        const irValueTree &x = f.node->children.at(f.next++);
        switch (x.kind) {
        case treeStatement:
            run.trace.push_back(x.address);
            // The pick is thrown away; the call only advances this address's visit count, as the
            // direct run does.
            ch.next(x.address);
            break;
        case treeEnd:
            run.end = TreeRun::Ended;
            return run;
        case treeGoto:
            // A goto rebuilds the stack at its target; a target with no holder ends the walk as
            // Unheld.
            if (!go(x.address)) {
                run.end = TreeRun::Unheld;
                return run;
            }
            break;
        case treeLoop:
            // A loop body frame has no owner, so the body must leave by a goto or an end.
            stack.push_back({&x, 0, nullptr});
            break;
        case treeIf: {
            run.trace.push_back(x.address);
            // The same coin as the direct run: the low bit of the pick, with a one-way conditional
            // always going its only way.
            const bool taken = ch.next(x.address) & 1;
            const OutInfo o = outOf(c, x.address);
            const bool hasElse = f.next < f.node->children.length() && f.node->children.at(f.next).kind == treeElse;
            // A conditional with one way only goes that way either way.
            const bool jump = o.haveJump && (taken || !o.haveFall);
            // Jumping runs the if's own children and skips the else. Not jumping runs the else if
            // there is one. Otherwise after sends the walk to the if's value.
            if (jump) {
                if (hasElse)
                    ++f.next;
                stack.push_back({&x, 0, &x});
            } else if (hasElse) {
                const irValueTree *e = &f.node->children.at(f.next++);
                stack.push_back({e, 0, &x});
            } else if (!after(&x)) {
                run.end = TreeRun::Unheld;
                return run;
            }
            break;
        }
        case treeSwitch: {
            run.trace.push_back(x.address);
            const OutInfo o = outOf(c, x.address);
            // Same index as the direct run, since outOf lists the table targets in the same order.
            const u64 t = o.table[ch.next(x.address) % o.table.size()];
            const irValueTree *cs = nullptr;
            for (int i = 0; i < x.children.length() && !cs; ++i)
                if (x.children.at(i).address == t)
                    cs = &x.children.at(i);
            // A target with no case of its own, such as the join in TableWhoseCasesShareNothing,
            // is reached through go.
            if (cs) {
                stack.push_back({cs, 0, &x});
            } else if (!go(t)) {
                run.end = TreeRun::Unheld;
                return run;
            }
            break;
        }
        // An else, a case or any other kind met as a sibling means the tree cannot be walked.
        default:
            run.end = TreeRun::RanOff;
            return run;
        }
    }
    return run;
}

// Summed over every checkWalk call, across the tests.
size_t comparedSteps = 0;

// The direct run picks the jump of a conditional with the same coin the
// tree walker uses.
void checkWalk(irCompiler &c, u64 seed, const std::string &what)
{
    const int limit = 60;
    const std::vector<u64> direct = directRun(c, seed, limit);
    const TreeRun walk = treeRun(c, seed, limit);
    // Running off is a failure. Unheld is allowed, with only the common prefix compared.
    ASSERT_NE(walk.end, TreeRun::RanOff) << what;
    const size_t n = std::min(direct.size(), walk.trace.size());
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(walk.trace[i], direct[i]) << what << " step " << i;
    comparedSteps += n;
    // Reaching an end node means the direct run must have stopped at the same length.
    if (walk.end == TreeRun::Ended) {
        ASSERT_EQ(walk.trace.size(), direct.size()) << what;
    }
    // The direct run must then also have reached the limit.
    if (walk.end == TreeRun::Limit) {
        ASSERT_EQ(direct.size(), size_t(limit)) << what;
    }
}

void checkStructure(irCompiler &c, const std::string &what)
{
    // The counts are taken before the run so that the run can be checked to add exactly one region
    // and one construct.
    const int regions = c.regions.length(), constructs = c.constructs.length();
    c.structure();
    ASSERT_TRUE(placedOnce(c)) << what;
    ASSERT_EQ(c.regions.length(), regions + 1) << what; // one first region pushed per run
    ASSERT_EQ(c.constructs.length(), constructs + 1) << what;
    // Three seeds give three different walks through the same tree.
    for (u64 seed = 1; seed <= 3; ++seed)
        checkWalk(c, seed, what + " seed " + std::to_string(seed));
}

TEST(IrStructure, RandomGraphsWalkLikeTheirDirectRun)
{
    std::mt19937_64 rng(31);
    for (int n = 0; n < 5000; ++n) {
        Graph g;
        // 1 to 14 nodes at addresses 0, 4, 8 and so on; the last node's fall-through wraps to 0.
        const int count = 1 + int(rng() % 14);
        std::vector<EdgeSpec> edges;
        std::vector<u64> cond;
        for (int i = 0; i < count; ++i) {
            const u64 a = 4 * u64(i);
            const u64 next = a + 4 < 4 * u64(count) ? a + 4 : 0;
            // A target can be any node, including the node itself.
            auto target = [&]() { return 4 * (rng() % u64(count)); };
            switch (rng() % 5) {
            case 0: // conditional
                cond.push_back(a);
                edges.push_back({a, next, edgeFallThrough});
                edges.push_back({a, target(), edgeJump});
                break;
            case 1: // plain
                edges.push_back({a, next, edgeFallThrough});
                break;
            case 2: // jump
                edges.push_back({a, target(), edgeJump});
                break;
            case 3: { // table
                // 1 to 3 table targets, which may repeat.
                const int k = 1 + int(rng() % 3);
                for (int j = 0; j < k; ++j)
                    edges.push_back({a, target(), edgeTable});
                break;
            }
            // The node gets no out edges, so the direct run stops there.
            default: // return
                break;
            }
        }
        // The edge order is shuffled so that structure cannot rely on insertion order.
        std::shuffle(edges.begin(), edges.end(), rng);
        std::vector<u64> nodes;
        for (int i = 0; i < count; ++i)
            nodes.push_back(4 * u64(i));
        for (u64 a : nodes) {
            const bool c = std::find(cond.begin(), cond.end(), a) != cond.end();
            g.node(a, guest(c ? u64(condNE) : 0, {ins(irMov, R(0), I(1))}));
        }
        for (const EdgeSpec &e : edges)
            g.edge(e.from, e.to, e.kind);
        g.markBackEdges();
        checkStructure(*g, "graph " + std::to_string(n));
        // Stop at the first failing graph rather than repeat the failure thousands of times.
        if (HasFatalFailure())
            return;
    }
    // 5000 graphs × 3 seeds × 4 steps means the walks compare more than four steps each on
    // average.
    EXPECT_GT(comparedSteps, 5000u * 3 * 4); // the walks compared are not trivially short
}

TEST(IrStructure, RandomProgramsWalkLikeTheirDirectRun)
{
    std::mt19937_64 rng(41);
    for (int n = 0; n < 1000; ++n) {
        Unit u;
        u.useTable();
        // 2 to 14 nodes.
        const int count = 2 + int(rng() % 13);
        for (int i = 0; i < count; ++i) {
            const u64 a = 4 * u64(i);
            // A third of the movs and adds get a random condition from 1 to 14.
            const u64 cond = rng() % 3 == 0 ? 1 + rng() % 14 : 0;
            // Jump targets range up to 4*count, the return placed after the last node.
            const u64 target = 4 * (rng() % u64(count + 1));
            switch (rng() % 5) {
            case 0: u.table.set(a, guest(cond, {ins(irMov, R(rng() % 4), I(rng() % 8))})); break;
            case 1: u.table.set(a, guest(0, {ins(irSub, T(0), R(rng() % 4), I(rng() % 4)), ins(irTst)})); break;
            case 2: u.table.set(a, guest(1 + rng() % 14, {ins(irJmp, I(target))})); break;
            case 3: u.table.set(a, guest(0, {ins(irJmp, I(target))})); break;
            default: u.table.set(a, guest(cond, {ins(irAdd, R(rng() % 4), R(rng() % 4), I(1))})); break;
            }
        }
        // A return after the last node, so falling off the end reaches a node.
        u.table.set(4 * u64(count), guest(0, {ins(irRet)}));
        u->analyse();
        checkStructure(*u, "program " + std::to_string(n));
        if (HasFatalFailure())
            return;
        // The second check measures region and construct counts against those left by the first
        // run.
        u->simplifyGraph();
        checkStructure(*u, "simplified program " + std::to_string(n));
        if (HasFatalFailure())
            return;
    }
}

} // namespace
