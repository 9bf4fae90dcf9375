// Back edges and inputs: fixtures, the mended endless walk, and the bounded
// walks against the plain path enumeration on fixtures and random programs.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "ir_walks_reference.h"

using namespace irtest;

namespace {

std::set<long long> slots(irCompiler &c)
{
    std::set<long long> s;
    for (int i = 0; i < c.stackSlots.count(); ++i)
        s.insert(c.stackSlots.valueAt(i));
    return s;
}
std::vector<int> counters(irCompiler &c)
{
    return std::vector<int>(c.registerCounters.begin(), c.registerCounters.end());
}
// The listing's line of inputs.
std::string attribs(Unit &u)
{
    const std::string l = u.listing();
    const size_t at = l.find("fun attribs(");
    return at == std::string::npos ? std::string() : l.substr(at, l.find('\n', at) - at);
}

TEST(IrWalks, LoopBackEdgesNotTheEntryEdge)
{
    Unit u;
    ASSERT_TRUE(u.loadArm("an_loops"));
    u->analyse();
    EXPECT_TRUE(u.hasEdge(0x14, 0xC, edgeBack));
    EXPECT_TRUE(u.hasEdge(0x1C, 0x8, edgeBack));
    EXPECT_FALSE(u.hasEdge(0x4, 0x8, edgeBack));
    EXPECT_FALSE(u.hasEdge(0x8, 0xC, edgeBack));
    int back = 0;
    for (int i = 0; i < u->edges.count(); ++i)
        back += u->edges.valueAt(i).kinds.contains(edgeBack);
    EXPECT_EQ(back, 2);
    // Running it again adds nothing.
    ATSet<u64> path;
    u->markBackEdges(path, 0);
    back = 0;
    for (int i = 0; i < u->edges.count(); ++i)
        back += u->edges.valueAt(i).kinds.contains(edgeBack);
    EXPECT_EQ(back, 2);
    EXPECT_EQ(path.count(), 0);
}

TEST(IrWalks, InputsByOrderOfReadAndWrite)
{
    Unit u;
    u.useTable();
    u.table.set(0, guest(0, {ins(irMov, R(1), I(0)), ins(irAdd, R(2), R(1), R(3)), ins(irMov, R(3), I(1))}));
    u.table.set(4, guest(0, {ins(irMov, R(5), R(4)), ins(irMov, R(4), R(6)), ins(irRet)}));
    u->analyse();
    const std::vector<int> c = counters(*u);
    EXPECT_EQ(c[1], 0);  // written before read
    EXPECT_EQ(c[3], -1); // read, then written
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[4], -1); // mov from an untouched register
    EXPECT_EQ(c[6], -1);
    EXPECT_EQ(c[CPSR], 0);
}

TEST(IrWalks, ConditionalNodesReadFlagsAndTheirSkipSide)
{
    Unit u;
    u.useTable();
    // A conditional first node reads the flags; its skip side is walked without its effects.
    u.table.set(0, guest(condEQ, {ins(irMov, R(1), I(1))}));
    u.table.set(4, guest(0, {ins(irAdd, R(2), R(1), I(1)), ins(irRet)}));
    u->analyse();
    EXPECT_EQ(u->registerCounters.at(CPSR), -1);
    EXPECT_EQ(u->registerCounters.at(1), -1); // read on the path that skipped the mov

    // Flags written by a tst first are no input.
    Unit v;
    v.useTable();
    v.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    v.table.set(4, guest(condEQ, {ins(irRet)}));
    v.table.set(8, guest(0, {ins(irRet)}));
    v->analyse();
    EXPECT_EQ(v->registerCounters.at(CPSR), 0);
    EXPECT_EQ(v->registerCounters.at(0), -1);

    // No node at address + 4: no skip-side walk (the read of R1 there never happens).
    Unit w;
    w.useTable();
    w.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    w.table.set(4, guest(condEQ, {ins(irJmp, I(0x20))}));
    w.table.set(8, guest(0, {ins(irMov, R(2), R(1)), ins(irRet)}));
    w.table.set(0x20, guest(0, {ins(irRet)}));
    w->analyse();
    EXPECT_EQ(w->registerCounters.at(1), -1); // 8 exists: the skip side reads R1
}

TEST(IrWalks, SavedRegistersAndStackSlots)
{
    Unit u;
    ASSERT_TRUE(u.loadArm("an_frame"));
    u->analyse();
    EXPECT_EQ(u->registerCounters.at(4), 0);
    EXPECT_EQ(u->registerCounters.at(0), -1);
    EXPECT_EQ(slots(*u), (std::set<long long>{0, 4}));
    EXPECT_EQ(u->triples.count(), 0);

    // Loads at SP + 4, SP and SP - 4 (R5 never saved: a normal write).
    Unit t;
    t.useTable();
    t.table.set(0, guest(0, {ins(irAdd, T(0), R(SP), I(4)), ins(irLd, R(1), T(0), I(4))}));
    t.table.set(4, guest(0, {ins(irLd, R(2), R(SP), I(4))}));
    t.table.set(8, guest(0, {ins(irSub, T(0), R(SP), I(4)), ins(irLd, R(5), T(0), I(4))}));
    t.table.set(0xC, guest(0, {ins(irAdd, R(6), R(5), I(1)), ins(irRet)}));
    t->analyse();
    EXPECT_EQ(slots(*t), (std::set<long long>{0, 4}));
    EXPECT_EQ(t->registerCounters.at(5), 0);

    // A saved register read before its restore becomes an input.
    Unit r;
    r.useTable();
    r.table.set(0, guest(0, {ins(irSub, T(0), R(SP), I(8)), ins(irSt, R(4), T(0), I(4))}));
    r.table.set(4, guest(0, {ins(irAdd, R(7), R(4), I(1))}));
    r.table.set(8, guest(0, {ins(irSub, T(0), R(SP), I(8)), ins(irLd, R(4), T(0), I(4)), ins(irRet)}));
    r->analyse();
    EXPECT_EQ(r->registerCounters.at(4), 0); // the save's undo puts it back to 0 ...
    Unit m; // ... while a plain move from a saved register leaves it saved
    m.useTable();
    m.table.set(0, guest(0, {ins(irSub, T(0), R(SP), I(8)), ins(irSt, R(4), T(0), I(4)), ins(irMov, R(7), R(4)),
                             ins(irSub, T(1), R(SP), I(8)), ins(irLd, R(4), T(1), I(4)), ins(irRet)}));
    m->analyse();
    EXPECT_EQ(m->registerCounters.at(4), 0);
    EXPECT_EQ(m->registerCounters.at(7), 0);
}

TEST(IrWalks, CallsEndThePathButAConditionalCallsSkipSideIsWalked)
{
    Unit u;
    u.useTable();
    u.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
    u.table.set(4, guest(condEQ, {ins(irMov, R(LR), I(8)), ins(irJmp, I(0x40))})); // bleq
    u.table.set(8, guest(0, {ins(irAdd, R(3), R(2), I(1)), ins(irRet)}));
    u->analyse();
    EXPECT_EQ(u->nodes.valueRef(4).insn.code.at(1).opcode, irCall);
    EXPECT_EQ(u->registerCounters.at(2), -1);
}

// ---- where the bounded walks part from the literal walk -----------------------

// 0x0: jmp #8; 0x4: (ne) mov r0,#1; 0x8: jmp #4.  At 4 the skip side is 8,
// still on the path; walking it takes 8 off the path and 8 leads to 4 again,
// so the literal walk never ends.  The bounded walk leaves that side out.
TEST(IrWalks, SkipSideOnThePathIsNotWalked)
{
    auto program = [](Unit &u) {
        u.useTable();
        u.table.set(0, guest(0, {ins(irJmp, I(8))}));
        u.table.set(4, guest(condNE, {ins(irMov, R(0), I(1))}));
        u.table.set(8, guest(0, {ins(irJmp, I(4))}));
    };
    Unit lit;
    program(lit);
    RefWalks seen(*lit, false);
    EXPECT_FALSE(refAnalyse(*lit, false, &seen));
    EXPECT_TRUE(seen.gaveUp);
    EXPECT_GT(seen.skipOnPath, 100); // the same skip side, over and over

    Unit u;
    program(u);
    u->analyse();
    EXPECT_EQ(u->registerCounters.at(CPSR), -1);
    EXPECT_EQ(u->registerCounters.at(0), 0);
    EXPECT_TRUE(u.hasEdge(4, 8, edgeBack));
    EXPECT_FALSE(u.hasEdge(8, 4, edgeBack));
}

// A node saving and restoring R1: undone in stored order the save mark
// stays behind, and R1 ends the walk negative, listed as an input although
// nothing reads it.
TEST(IrWalks, SavesAndRestoresOfOneNodeAreUndoneLatestFirst)
{
    auto program = [](Unit &u) {
        u.useTable();
        u.table.set(0, guest(0, {ins(irSub, T(0), R(SP), I(8)), ins(irSt, R(1), T(0), I(4)),
                                 ins(irSub, T(1), R(SP), I(8)), ins(irLd, R(1), T(1), I(4))}));
        u.table.set(4, guest(0, {ins(irRet)}));
    };
    Unit lit;
    program(lit);
    RefWalks seen(*lit, false);
    ASSERT_TRUE(refAnalyse(*lit, false, &seen));
    EXPECT_EQ(seen.undoOrder, 1);
    EXPECT_EQ(lit->registerCounters.at(1), -9); // saved at SP - 8, for good
    EXPECT_NE(attribs(lit).find("R1"), std::string::npos) << attribs(lit);

    Unit u;
    program(u);
    u->analyse();
    EXPECT_EQ(u->registerCounters.at(1), 0);
    EXPECT_EQ(attribs(u).find("R1"), std::string::npos) << attribs(u);
}

// R1 is read by the first node. Counted on every counter, the write to R40
// (past the register file) lifts R1's input mark to 0, the save that follows
// takes R1 as untouched, and its undo leaves R1 at 0: the input is lost.
// Uncounted, the save does not match and R1 stays an input.
TEST(IrWalks, WritesPastTheRegisterFileAreNotCounted)
{
    auto program = [](Unit &u) {
        u.useTable();
        u.table.set(0, guest(0, {ins(irAdd, R(5), R(1), I(1))}));
        u.table.set(4, guest(0, {ins(irMov, R(40), I(0)), ins(irSub, T(0), R(SP), I(8)),
                                 ins(irSt, R(1), T(0), I(4)), ins(irRet)}));
    };
    Unit lit;
    program(lit);
    RefWalks seen(*lit, false);
    ASSERT_TRUE(refAnalyse(*lit, false, &seen));
    EXPECT_EQ(seen.outsideWrite, 1);
    EXPECT_EQ(lit->registerCounters.at(1), 0);
    EXPECT_EQ(attribs(lit).find("R1"), std::string::npos) << attribs(lit);

    Unit u;
    program(u);
    u->analyse();
    std::vector<int> inputs(17, 0);
    inputs[1] = inputs[SP] = -1;
    EXPECT_EQ(counters(*u), inputs);
    EXPECT_NE(attribs(u).find("R1"), std::string::npos) << attribs(u);
}

// After the push of two registers, [sp, #12] is SP - 8 + 12: SP - 0xFFFFFFFC
// at 32 bits, which read as a 64-bit number is no argument slot but a save
// slot four thousand million bytes below SP.  Read at the stack register's
// width it is the argument at SP + 4.
TEST(IrWalks, StackOffsetsAreReadAtTheStackRegistersWidth)
{
    Unit lit;
    ASSERT_TRUE(lit.loadArm("an_frame"));
    RefWalks seen(*lit, false);
    ASSERT_TRUE(refAnalyse(*lit, false, &seen));
    EXPECT_GT(seen.wrappedOffset, 0);
    EXPECT_EQ(slots(*lit), (std::set<long long>{0})); // the argument is lost

    Unit u;
    ASSERT_TRUE(u.loadArm("an_frame"));
    u->analyse();
    EXPECT_EQ(slots(*u), (std::set<long long>{0, 4}));
    EXPECT_EQ(u->registerCounters.at(4), 0);

    // SP - 4 + 4 simplifies to SP - 0: the slot at SP itself.
    Unit z;
    z.useTable();
    z.table.set(0, guest(0, {ins(irSub, R(SP), R(SP), I(4))}));
    z.table.set(4, guest(0, {ins(irAdd, T(0), R(SP), I(4)), ins(irLd, R(1), T(0), I(4)), ins(irRet)}));
    z->analyse();
    EXPECT_EQ(slots(*z), (std::set<long long>{0}));
}

// ---- bounded against the literal walk -----------------------------------------

struct Outcome
{
    std::vector<std::pair<std::pair<u64, u64>, std::set<int>>> edges;
    std::vector<int> counters;
    std::vector<long long> slots; // in order of discovery
    bool operator==(const Outcome &o) const
    {
        return edges == o.edges && counters == o.counters && slots == o.slots;
    }
};

Outcome outcome(irCompiler &c)
{
    Outcome o;
    for (int i = 0; i < c.edges.count(); ++i) {
        const irRange &e = c.edges.valueAt(i);
        std::set<int> k(e.kinds.values().begin(), e.kinds.values().end());
        o.edges.push_back({{e.from, e.to}, k});
    }
    o.counters = counters(c);
    for (int i = 0; i < c.stackSlots.count(); ++i)
        o.slots.push_back(c.stackSlots.valueAt(i));
    return o;
}

// A random program of up to 14 instructions at 0, 4, ...: moves, arithmetic,
// compares, conditional and plain jumps, stack loads and stores, returns.
void randomProgram(std::mt19937_64 &rng, TableDecoder &t)
{
    const int n = 2 + int(rng() % 13);
    auto reg = [&]() { return R(rng() % 5 == 0 ? u64(SP) : rng() % 6); };
    for (int i = 0; i < n; ++i) {
        const u64 a = 4 * u64(i);
        const u64 cond = rng() % 3 == 0 ? 1 + rng() % 14 : 0;
        const u64 target = 4 * (rng() % u64(n + 1));
        switch (rng() % 9) {
        case 0: t.set(a, guest(cond, {ins(irMov, reg(), I(rng() % 16))})); break;
        case 1: t.set(a, guest(cond, {ins(irAdd, reg(), reg(), reg())})); break;
        case 2: t.set(a, guest(cond, {ins(irSub, T(0), reg(), I(rng() % 4)), ins(irTst)})); break;
        case 3: t.set(a, guest(cond ? cond : 1 + rng() % 14, {ins(irJmp, I(target))})); break;
        case 4: t.set(a, guest(0, {ins(irJmp, I(target))})); break;
        case 5: {
            const u64 op = rng() % 2 ? u64(irAdd) : u64(irSub);
            t.set(a, guest(cond, {ins(op, T(0), R(SP), I(4 * (rng() % 3))), ins(irLd, reg(), T(0), I(4))}));
            break;
        }
        case 6: {
            const u64 op = rng() % 2 ? u64(irAdd) : u64(irSub);
            t.set(a, guest(cond, {ins(op, T(0), R(SP), I(4 * (rng() % 3))), ins(irSt, reg(), T(0), I(4))}));
            break;
        }
        case 7: t.set(a, guest(cond, {ins(irRet)})); break;
        default: t.set(a, guest(cond, {ins(irSub, R(SP), R(SP), I(4 * (rng() % 3)))})); break;
        }
    }
    t.set(4 * u64(n), guest(0, {ins(irRet)}));
}

// Below their budget the bounded walks give the literal walk's results
// wherever it meets none of the four places above, and the mended
// reference's results everywhere.
TEST(IrWalks, BoundedWalksMatchTheLiteralWalk)
{
    for (const char *name : {"an_straight", "an_ifelse", "an_loops", "an_irreducible", "an_twoexits", "an_ladder",
                             "an_frame", "vs_table"}) {
        Unit a, b;
        ASSERT_TRUE(a.loadArm(name));
        ASSERT_TRUE(b.loadArm(name));
        a->analyse();
        ASSERT_TRUE(refAnalyse(*b, true)) << name;
        EXPECT_TRUE(outcome(*a) == outcome(*b)) << name;
    }
    std::mt19937_64 rng(1234);
    int literal = 0, mendedOnly = 0;
    for (int n = 0; n < 400; ++n) {
        Unit a, b, m;
        a.useTable();
        b.useTable();
        m.useTable();
        randomProgram(rng, a.table);
        b.table.table = a.table.table;
        m.table.table = a.table.table;
        a->analyse();
        const Outcome got = outcome(*a);
        RefWalks seen(*b, false);
        if (refAnalyse(*b, false, &seen, 200000) && !seen.hitAny()) {
            ASSERT_TRUE(got == outcome(*b)) << "program " << n;
            ++literal;
        } else {
            ++mendedOnly;
        }
        ASSERT_TRUE(refAnalyse(*m, true)) << "program " << n;
        ASSERT_TRUE(got == outcome(*m)) << "program " << n;
    }
    EXPECT_GT(literal, 200) << mendedOnly;
    EXPECT_GT(mendedOnly, 20) << literal;
}

// Every diamond on a path doubles the literal walk's work; the bounded walk
// stays linear and gives the same inputs.
TEST(IrWalks, DiamondLadderBlowsUpTheLiteralWalkOnly)
{
    // Diamond i at 12i: (eq) jmp over the next instruction, which reads r(i % 4).
    auto ladder = [](Unit &u, int diamonds) {
        u.useTable();
        u.table.set(0, guest(0, {ins(irSub, T(0), R(0), I(1)), ins(irTst)}));
        for (int i = 0; i < diamonds; ++i) {
            const u64 a = 4 + 12 * u64(i);
            u.table.set(a, guest(0, {ins(irSub, T(0), R(1), I(1)), ins(irTst)}));
            u.table.set(a + 4, guest(condEQ, {ins(irJmp, I(a + 12))}));
            u.table.set(a + 8, guest(0, {ins(irAdd, R(2 + i % 4), R(2 + i % 4), I(1))}));
        }
        u.table.set(4 + 12 * u64(diamonds), guest(0, {ins(irRet)}));
    };
    long long previous = 0;
    for (int k = 6; k <= 10; ++k) {
        Unit r;
        ladder(r, k);
        RefWalks seen(*r, false);
        ASSERT_TRUE(refAnalyse(*r, false, &seen));
        if (previous) {
            EXPECT_GT(seen.visits, 2 * previous - 2 * previous / 8) << k; // about doubles
        }
        previous = seen.visits;
        Unit b;
        ladder(b, k);
        b->analyse();
        EXPECT_TRUE(outcome(*b) == outcome(*r)) << k;
    }
    // 60 diamonds: 2^60 paths for the literal walk.
    Unit big;
    ladder(big, 60);
    big->analyse();
    const std::vector<int> c = counters(*big);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(c[size_t(r)], -1) << r;
    EXPECT_EQ(c[CPSR], 0);
}

TEST(IrWalks, RandomProgramsKeepTheGraphWhole)
{
    std::mt19937_64 rng(77);
    for (int n = 0; n < 1000; ++n) {
        Unit a;
        a.useTable();
        randomProgram(rng, a.table);
        a->analyse();
        a->simplifyGraph();
        ASSERT_TRUE(a.hasNode(0)) << n;
        for (int i = 0; i < a->edges.count(); ++i) {
            const irRange &e = a->edges.valueAt(i);
            ASSERT_TRUE(a.hasNode(e.from) && a.hasNode(e.to)) << n;
        }
    }
}

} // namespace
