/*
 * Tests ATextMap, a run-length map from an A coordinate space onto a B space. Each run holds
 * `count` groups that start at posA/posB and map strideA A units onto strideB B units, tagged with
 * `extra`. Maps are built through replace, which swaps the A units [pos, pos+lenA) for one group
 * of lenB B units, merging or splitting runs as needed. The tests check the resulting run list,
 * the A and B totals accepted by verify, and seekA/seekB. A seek returns the other side's start of
 * the group holding a position and records it in cursor, lastA and lastB. A plain list-of-groups
 * Model is then compared with the map under random edits.
 */
#include "atextmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

// gtest picks this overload for textMapRun, so failed run comparisons print the six fields in the
// same order as the brace literals below: posA, posB, strideA, strideB, count, extra.
void PrintTo(const textMapRun &r, std::ostream *os)
{
    *os << "{" << r.posA << ", " << r.posB << ", " << r.strideA << ", " << r.strideB << ", "
        << r.count << ", " << r.extra << "}";
}

namespace {

using Runs = std::vector<textMapRun>;

// Copies the runs out by index so a whole map can be compared with a Runs literal in one
// EXPECT_EQ.
Runs runsOf(const ATextMap &m)
{
    Runs v;
    for (int i = 0; i < m.runCount(); ++i)
        v.push_back(m.run(i));
    return v;
}

// Builds a map of the given size and applies replacements (pos, lenA, lenB, extra).
struct Edit
{
    uint32_t pos, lenA, lenB;
    int extra;
};

// Edits are applied in list order and their results dropped, so each edit sees the runs left by
// the ones before it.
ATextMap mapAfter(int size, std::initializer_list<Edit> edits)
{
    ATextMap m(size);
    for (const Edit &e : edits)
        m.replace(e.pos, e.lenA, e.lenB, e.extra);
    return m;
}

// Snapshot of everything a refused call or a no-op seek must leave alone: the runs plus the seek
// state.
struct State
{
    Runs runs;
    int cursor;
    uint32_t lastA, lastB;
};

State stateOf(const ATextMap &m)
{
    return State{runsOf(m), m.cursor(), m.lastA(), m.lastB()};
}

void expectSameState(const State &a, const State &b)
{
    EXPECT_EQ(a.runs, b.runs);
    EXPECT_EQ(a.cursor, b.cursor);
    EXPECT_EQ(a.lastA, b.lastA);
    EXPECT_EQ(a.lastB, b.lastB);
}

} // namespace

TEST(TextMap, ConstructionAndReset)
{
    ATextMap one;
    // Default construction gives a one-unit identity map: verify(1, 1) holds and verify(2, 1)
    // fails on the A total.
    EXPECT_EQ(runsOf(one), (Runs{{0, 0, 1, 1, 1, 0}}));
    // -1 is the unset cursor; only seeks set it here.
    EXPECT_EQ(one.cursor(), -1);
    EXPECT_TRUE(one.verify(1, 1));
    EXPECT_FALSE(one.verify(2, 1));

    ATextMap m(1000);
    m.replace(100, 10, 5, 1);
    m.seekA(50);
    ASSERT_EQ(m.cursor(), 0);
    // reset(0) drops the edit and the cursor and leaves one identity run of count 0, not an empty
    // run list.
    m.reset(0);
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 0, 0}}));
    EXPECT_EQ(m.cursor(), -1);
    EXPECT_TRUE(m.verify(0, 0));
}

TEST(TextMap, VerifyRejectsGapsAndWrongTotals)
{
    ATextMap m = mapAfter(100, {{10, 10, 3, 0}});
    // Ten A units become three B units, so B totals 100 - 10 + 3 = 93; verify needs both totals
    // exact.
    EXPECT_TRUE(m.verify(100, 93));
    EXPECT_FALSE(m.verify(100, 100));
    EXPECT_FALSE(m.verify(99, 93));
}

TEST(TextMap, SeeksFollowGroupsAndExtrapolate)
{
    // {0,0,1,1,10}, {10,10,10,5,1}, {20,15,1,1,80}
    ATextMap m = mapAfter(100, {{10, 10, 5, 0}});
    // The edit splits the identity run into 10 units before it, the group itself, and 80 units
    // from A 20 that sit 5 lower in B.
    ASSERT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 10, 0}, {10, 10, 10, 5, 1, 0}, {20, 15, 1, 1, 80, 0}}));
    struct Case
    {
        bool byA;
        uint32_t pos, expect;
        int cursor;
        uint32_t lastA, lastB;
    };
    // Each row gives a seek, its result, and the cursor, lastA and lastB after it. seekA(19)
    // returns the group's B start 10, not 19. Past the end the last run is extrapolated:
    // seekA(100) is 15 + (100 - 20) = 95 and seekB(94) is 20 + (94 - 15) = 99. In both cases lastA
    // and lastB then hold the two positions.
    const Case cases[] = {
        {true, 19, 10, 1, 10, 10},   {false, 14, 10, 1, 10, 10}, {true, 20, 15, 2, 20, 15},
        {false, 15, 20, 2, 20, 15},  {true, 100, 95, 2, 100, 95}, {true, 0, 0, 0, 0, 0},
        {false, 94, 99, 2, 99, 94},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.byA ? "seekA " : "seekB ") << c.pos);
        EXPECT_EQ(c.byA ? m.seekA(c.pos) : m.seekB(c.pos), c.expect);
        EXPECT_EQ(m.cursor(), c.cursor);
        EXPECT_EQ(m.lastA(), c.lastA);
        EXPECT_EQ(m.lastB(), c.lastB);
    }
}

TEST(TextMap, SeeksPastTheEndWrapModulo32Bits)
{
    // Last run {54, 53, 1, 1, 46, 0}.
    ATextMap m = mapAfter(100, {{50, 4, 3, 0}});
    ASSERT_EQ(m.run(m.runCount() - 1), (textMapRun{54, 53, 1, 1, 46, 0}));
    // 53 + (100 - 54) = 99.
    EXPECT_EQ(m.seekA(100), 99u);
    // The extrapolation is unsigned: 54 + (0xFFFFFFFF - 53) is 2^32, which wraps to 0.
    EXPECT_EQ(m.seekB(0xFFFFFFFFu), 0u);
}

TEST(TextMap, SeekSkipsGroupsWithoutWidth)
{
    // A deletion: A [40, 50) maps to no B unit.
    ATextMap m = mapAfter(100, {{40, 10, 0, 0}});
    ASSERT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 40, 0}, {40, 40, 10, 0, 1, 0}, {50, 40, 1, 1, 50, 0}}));
    // B 40 is where the deletion group of B width 0 sits, so the seek passes it and lands in run 2
    // at A 50.
    EXPECT_EQ(m.seekB(40), 50u);
    EXPECT_EQ(m.cursor(), 2);
    // A 45 lies inside the deletion, which maps to its B start 40.
    EXPECT_EQ(m.seekA(45), 40u);
    EXPECT_EQ(m.cursor(), 1);

    // An insertion: 7 B units at A 30.
    ATextMap ins = mapAfter(100, {{30, 0, 7, 0}});
    ASSERT_EQ(runsOf(ins), (Runs{{0, 0, 1, 1, 30, 0}, {30, 30, 0, 7, 1, 0}, {30, 37, 1, 1, 70, 0}}));
    // The insertion has A width 0, so seekA(30) passes it to run 2's B 37; seekB(33) lies in its 7
    // B units and returns their A start 30.
    EXPECT_EQ(ins.seekA(30), 37u);
    EXPECT_EQ(ins.cursor(), 2);
    EXPECT_EQ(ins.seekB(33), 30u);
    EXPECT_EQ(ins.cursor(), 1);
}

TEST(TextMap, ReplaceEdgeCases)
{
    struct Case
    {
        const char *name;
        int size;
        std::vector<Edit> edits;
        Runs expect;
    };
    // First case: the second group equals the first and follows it, so the two merge into count 2
    // and the tail moves 10 back in B. A different extra keeps equal strides in separate runs. The
    // spanning edit swallows both groups and the units between them. An edit ending at A 100
    // leaves no count-0 tail run. In the last case, the parts of the 16-to-8 group outside [4, 5)
    // turn back into identity units and merge with their neighbours.
    const Case cases[] = {
        {"split an identity run, then merge the next group", 1000,
         {{100, 10, 5, 0}, {110, 10, 5, 0}},
         {{0, 0, 1, 1, 100, 0}, {100, 100, 10, 5, 2, 0}, {120, 110, 1, 1, 880, 0}}},
        {"different tags never merge", 1000,
         {{100, 10, 5, 1}, {110, 10, 5, 1}, {120, 10, 5, 2}},
         {{0, 0, 1, 1, 100, 0}, {100, 100, 10, 5, 2, 1}, {120, 110, 10, 5, 1, 2},
          {130, 115, 1, 1, 870, 0}}},
        {"a replacement spanning several runs", 1000,
         {{100, 10, 5, 0}, {200, 10, 5, 0}, {105, 100, 7, 0}},
         {{0, 0, 1, 1, 105, 0}, {105, 105, 100, 7, 1, 0}, {205, 112, 1, 1, 795, 0}}},
        {"the last units leave no tail", 100, {{90, 10, 20, 0}},
         {{0, 0, 1, 1, 90, 0}, {90, 90, 10, 20, 1, 0}}},
        {"cutting a group explodes its rest into identity units", 100,
         {{0, 16, 8, 0}, {4, 1, 1, 7}},
         {{0, 0, 1, 1, 4, 0}, {4, 4, 1, 1, 1, 7}, {5, 5, 1, 1, 95, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ATextMap m(c.size);
        for (const Edit &e : c.edits)
            m.replace(e.pos, e.lenA, e.lenB, e.extra);
        EXPECT_EQ(runsOf(m), c.expect);
        // No seek came before these edits, so the cursor stays unset.
        EXPECT_EQ(m.cursor(), -1);
    }
}

TEST(TextMap, CuttingAGroupRestoresIdentityUnits)
{
    // One unit inside a group of 16 A to 8 B: the group's other 15 units
    // become identity units, so B grows from 8 to 16 units.
    ATextMap m = mapAfter(100, {{16, 16, 8, 0}});
    ASSERT_TRUE(m.verify(100, 92));
    // The new one-to-one group with extra 0 is itself an identity unit, so all 100 units merge
    // into one run and B returns to 100. The result is false because the runs changed.
    EXPECT_FALSE(m.replace(20, 1, 1, 0));
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 100, 0}}));
    EXPECT_TRUE(m.verify(100, 100));
}

TEST(TextMap, ReplaceOffGroupBoundaryOfStridedRun)
{
    ATextMap m(100);
    // Three adjacent equal groups merge into one run of count 3.
    for (uint32_t p = 0; p < 30; p += 10)
        m.replace(p, 10, 5, 0);
    ASSERT_EQ(runsOf(m), (Runs{{0, 0, 10, 5, 3, 0}, {30, 15, 1, 1, 70, 0}}));
    // The edit covers the back half of group 0 and the front half of group 1. Their outside parts
    // become identity units 0..5 and 15..20, and group 2 now starts at B 15 instead of 10.
    EXPECT_FALSE(m.replace(5, 10, 5, 0));
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 5, 0},
                               {5, 5, 10, 5, 1, 0},
                               {15, 10, 1, 1, 5, 0},
                               {20, 15, 10, 5, 1, 0},
                               {30, 20, 1, 1, 70, 0}}));
}

TEST(TextMap, ReplacingAGroupByItselfWritesNothing)
{
    ATextMap m = mapAfter(100, {{10, 10, 5, 0}, {20, 10, 5, 0}});
    m.seekA(10);
    ASSERT_EQ(m.cursor(), 1);
    const Runs before = runsOf(m);

    m.seekA(0);
    m.seekA(10); // lastA 10, lastB 10
    // A group replaced by an identical one leaves the runs as they were and returns true.
    EXPECT_TRUE(m.replace(10, 10, 5, 0));
    EXPECT_EQ(m.cursor(), 1); // not the run's last group: stays
    EXPECT_EQ(m.lastA(), 10u);
    EXPECT_EQ(m.lastB(), 10u);
    // The group at 20 is the second of run 1's count 2, its last.
    EXPECT_TRUE(m.replace(20, 10, 5, 0));
    EXPECT_EQ(m.cursor(), 2); // the run's last group: moves on
    EXPECT_EQ(m.lastA(), 10u);
    EXPECT_EQ(runsOf(m), before);

    // The shortcut past the last run unsets the cursor.
    ATextMap tail = mapAfter(100, {{90, 10, 20, 0}});
    // The group at 90 is the final run, so the cursor points at it.
    tail.seekA(95);
    EXPECT_TRUE(tail.replace(90, 10, 20, 0));
    EXPECT_EQ(tail.cursor(), -1);
}

TEST(TextMap, ReplacementPastTheMapIsRefused)
{
    struct Case
    {
        uint32_t pos, lenA;
    };
    // Each edit reaches past A 100. 95+6 and 0+101 end at 101, and 100+1 starts at the end with
    // width. The last two wrap in 32 bits (0xFFFFFFF0 + 0x20 is 0x10 and 50 + 0xFFFFFFFF is 49)
    // and are refused although the wrapped end lies inside.
    const Case cases[] = {{95, 6}, {100, 1}, {0, 101}, {0xFFFFFFF0u, 0x20}, {50, 0xFFFFFFFFu}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pos << "+" << c.lenA);
        ATextMap m = mapAfter(100, {{10, 10, 5, 0}});
        // The seek first gives expectSameState a set cursor, lastA and lastB to check for changes.
        m.seekA(15);
        const State before = stateOf(m);
        EXPECT_FALSE(m.replace(c.pos, c.lenA, 3, 0));
        expectSameState(stateOf(m), before);
        // B stays at 100 - 10 + 5 = 95.
        EXPECT_TRUE(m.verify(100, 95));
    }
    // The very end is inside: an insertion there is accepted.
    ATextMap m(100);
    // The map gains a final run of A width 0 holding 4 B units at A 100; the result is false, as
    // for other changing edits.
    EXPECT_FALSE(m.replace(100, 0, 4, 0));
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 100, 0}, {100, 100, 0, 4, 1, 0}}));
}

TEST(TextMap, LastRunWithoutWidthIsNeverDividedBy)
{
    // Last run of A stride 0 (insertion at the end) and of B stride 0
    // (deletion of the end): seeks landing there change nothing.
    ATextMap ins = mapAfter(100, {{100, 0, 4, 0}});
    ins.seekA(50);
    State before = stateOf(ins);
    // A 100 and beyond fall in the final run of A width 0, so the seek returns 50, the lastB of
    // the previous seek, and moves nothing.
    EXPECT_EQ(ins.seekA(100), 50u);
    EXPECT_EQ(ins.seekA(0xFFFFFFFFu), 50u);
    expectSameState(stateOf(ins), before);
    // An edit starting there is refused as a whole.
    EXPECT_FALSE(ins.replace(100, 0, 2, 0));
    expectSameState(stateOf(ins), before);
    // Inside the map it still works.
    EXPECT_FALSE(ins.replace(99, 1, 1, 3));
    EXPECT_TRUE(ins.verify(100, 104));

    ATextMap del = mapAfter(100, {{90, 10, 0, 0}});
    ASSERT_EQ(runsOf(del), (Runs{{0, 0, 1, 1, 90, 0}, {90, 90, 10, 0, 1, 0}}));
    del.seekB(20);
    before = stateOf(del);
    // B 90 and beyond fall in the final deletion run of B width 0, so the previous result 20 comes
    // back and the state is untouched.
    EXPECT_EQ(del.seekB(90), 20u);
    expectSameState(stateOf(del), before);
    EXPECT_EQ(del.seekB(89), 89u);
    // A 95 lies inside the deletion and maps to its B start 90, putting the cursor on run 1.
    EXPECT_EQ(del.seekA(95), 90u);
    EXPECT_EQ(del.cursor(), 1);
}

TEST(TextMap, SelfTestPhases)
{
    ATextMap m;
    m.reset(0x100000);
    ASSERT_TRUE(m.verify(0x100000, 0x100000));

    // Sixteen 16-to-8 edits walk forward from 256. Each new group directly follows the last, so
    // they merge into one run of count 16 and remove 16 × 8 = 128 B units.
    for (uint32_t pos = 256; pos < 512; pos += 16) {
        m.seekA(pos);
        m.replace(pos, 16, 8, 0);
    }
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 256, 0},
                               {256, 256, 16, 8, 16, 0},
                               {512, 384, 1, 1, 0x100000 - 512, 0}}));
    EXPECT_TRUE(m.verify(0x100000, 0xFFF80));

    // The first edit at 752 is apart from the run ending at 512. Each later edit lands just before
    // the previous one, and the edit at 512 joins everything into count 32, removing another 128 B
    // units.
    for (uint32_t pos = 752; pos >= 512; pos -= 16) {
        m.seekA(pos);
        m.replace(pos, 16, 8, 0);
    }
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1, 1, 256, 0},
                               {256, 256, 16, 8, 32, 0},
                               {768, 512, 1, 1, 0x100000 - 768, 0}}));
    EXPECT_TRUE(m.verify(0x100000, 0xFFF00));

    // Each one-unit edit cuts a group: 271 in 256..272, 320 at the start of 320..336, 760 in
    // 752..768. Each cut group reverts to 16 identity units, leaving 29 groups and B = 0x100000 -
    // 29 × 8 = 0xFFF18.
    for (uint32_t pos : {271u, 320u, 760u}) {
        m.seekA(pos);
        m.replace(pos, 1, 1, 0);
    }
    const Runs afterStep7{{0, 0, 1, 1, 272, 0},
                          {272, 272, 16, 8, 3, 0},
                          {320, 296, 1, 1, 16, 0},
                          {336, 312, 16, 8, 26, 0},
                          {752, 520, 1, 1, 0x100000 - 752, 0}};
    EXPECT_EQ(runsOf(m), afterStep7);
    EXPECT_TRUE(m.verify(0x100000, 0xFFF18));

    // This walks the whole map from B 0 by the cursor alone, replacing each current group by
    // itself. Every step must return true, the step count must equal the sum of run counts, and
    // the steps bound ends the loop if the cursor stalls.
    m.seekB(0);
    uint32_t pos = 0, steps = 0;
    while (m.cursor() >= 0 && steps <= 0x100000) {
        const textMapRun r = m.run(m.cursor());
        ASSERT_TRUE(m.replace(pos, r.strideA, r.strideB, 0)) << "at " << pos;
        pos += r.strideA;
        ++steps;
    }
    uint32_t groups = 0;
    for (const textMapRun &r : afterStep7)
        groups += r.count;
    EXPECT_EQ(steps, groups);
    EXPECT_EQ(m.cursor(), -1);
    EXPECT_EQ(runsOf(m), afterStep7);

    m.seekA(0);
    // A 1024-to-1024 group has strides unlike identity units, so it stays a separate run even
    // though the totals do not change.
    m.replace(0, 1024, 1024, 0);
    EXPECT_EQ(runsOf(m), (Runs{{0, 0, 1024, 1024, 1, 0}, {1024, 1024, 1, 1, 0x100000 - 1024, 0}}));
    EXPECT_TRUE(m.verify(0x100000, 0x100000));

    EXPECT_TRUE(textMapSelfTest());
}

namespace {

// The map as a plain list of groups, edited the slow and obvious way.
struct Model
{
    struct Group
    {
        uint32_t a, b;
        int extra;
    };
    std::vector<Group> groups;

    // Starts as `size` identity groups of one A unit to one B unit each.
    explicit Model(uint32_t size) : groups(size, Group{1, 1, 0}) {}

    uint32_t sizeA() const
    {
        uint32_t s = 0;
        for (const Group &g : groups)
            s += g.a;
        return s;
    }

    bool lastHasNoA() const { return !groups.empty() && groups.back().a == 0; }

    // Rebuilds the list. Groups wholly before pos are kept. Zero-A groups at ga <= pos stay ahead
    // of the new group, those strictly inside the range are consumed, and those at or past end
    // follow it. A group overlapping the range leaves identity units for its parts outside [pos,
    // end). place() puts the new group only once, and the final call covers edits at or after the
    // last group.
    void replace(uint32_t pos, uint32_t lenA, uint32_t lenB, int extra)
    {
        const uint32_t end = pos + lenA;
        std::vector<Group> out;
        bool placed = false;
        uint32_t ga = 0;
        auto place = [&] {
            if (!placed)
                out.push_back(Group{lenA, lenB, extra});
            placed = true;
        };
        for (const Group &g : groups) {
            const uint32_t gEnd = ga + g.a;
            if (g.a == 0) {
                if (ga <= pos) {
                    out.push_back(g); // before (insertions at pos stay ahead)
                } else if (ga >= end) {
                    place();
                    out.push_back(g);
                } // else inside the range: consumed
            } else if (gEnd <= pos) {
                out.push_back(g);
            } else if (ga >= end) {
                place();
                out.push_back(g);
            } else {
                for (uint32_t i = ga; i < pos; ++i)
                    out.push_back(Group{1, 1, 0});
                place();
                for (uint32_t i = end; i < gEnd; ++i)
                    out.push_back(Group{1, 1, 0});
            }
            ga = gEnd;
        }
        place();
        groups = out;
    }

    // Adjacent groups with equal strides and extra fold into one run, the form ATextMap keeps. An
    // empty list gives the count-0 identity run seen after reset(0).
    Runs runs() const
    {
        Runs r;
        uint32_t a = 0, b = 0;
        for (const Group &g : groups) {
            if (!r.empty() && r.back().strideA == g.a && r.back().strideB == g.b
                && r.back().extra == g.extra) {
                ++r.back().count;
            } else {
                r.push_back(textMapRun{a, b, g.a, g.b, 1, g.extra});
            }
            a += g.a;
            b += g.b;
        }
        if (r.empty())
            r.push_back(textMapRun{0, 0, 1, 1, 0, 0});
        return r;
    }

    // B start of the group with A width holding a; A start of the group with
    // B width holding b.
    uint32_t seekA(uint32_t a) const
    {
        uint32_t ga = 0, gb = 0;
        for (const Group &g : groups) {
            if (g.a > 0 && a >= ga && a < ga + g.a)
                return gb;
            ga += g.a;
            gb += g.b;
        }
        return 0xDEADBEEF;
    }
    uint32_t seekB(uint32_t b) const
    {
        uint32_t ga = 0, gb = 0;
        for (const Group &g : groups) {
            if (g.b > 0 && b >= gb && b < gb + g.b)
                return ga;
            ga += g.a;
            gb += g.b;
        }
        return 0xDEADBEEF;
    }
};

} // namespace

TEST(TextMap, RandomEditsAgreeWithAPlainModel)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        const uint32_t size = 20 + rng() % 200;
        ATextMap m(static_cast<int>(size));
        Model model(size);
        for (int step = 0; step < 60; ++step) {
            const uint32_t pos = rng() % (size + 1);
            // A quarter of the edits draw lenA 0; the others can still draw 0. lenA never takes
            // the end past size.
            const uint32_t lenA = rng() % 4 == 0 ? 0 : rng() % (size - pos + 1);
            const uint32_t lenB = rng() % 5 == 0 ? 0 : rng() % 12;
            const int extra = static_cast<int>(rng() % 3);
            // Seek first, as editors do, or rely on the cursor.
            if (rng() % 2)
                m.seekA(rng() % size);
            const Runs before = runsOf(m);
            // An insertion at the very end is refused when the last group already has no A width,
            // as in LastRunWithoutWidthIsNeverDividedBy.
            const bool refused = pos == size && model.lastHasNoA();
            const Runs expectBefore = model.runs();
            // The map must still agree with the model before each edit, whatever the earlier seek
            // did.
            ASSERT_EQ(before, expectBefore);
            const bool unchanged = m.replace(pos, lenA, lenB, extra);
            if (!refused)
                model.replace(pos, lenA, lenB, extra);
            SCOPED_TRACE(testing::Message() << "replace(" << pos << ", " << lenA << ", " << lenB
                                            << ", " << extra << ")");
            ASSERT_EQ(runsOf(m), model.runs());
            // A true result must mean the runs did not change.
            if (unchanged) {
                EXPECT_EQ(runsOf(m), before);
            }
            uint32_t sizeB = 0;
            for (const Model::Group &g : model.groups)
                sizeB += g.b;
            // The B total is taken from the model, since edits change it.
            ASSERT_TRUE(m.verify(static_cast<int>(size), static_cast<int>(sizeB)));
            for (int probe = 0; probe < 8; ++probe) {
                const uint32_t a = rng() % size;
                EXPECT_EQ(m.seekA(a), model.seekA(a)) << "seekA " << a;
                if (sizeB > 0) {
                    const uint32_t b = rng() % sizeB;
                    EXPECT_EQ(m.seekB(b), model.seekB(b)) << "seekB " << b;
                }
            }
        }
    }
}
