// The listing: hand-checked goldens of analysed ARM functions (before and
// after simplification) and the line forms' edge cases.

#include <gtest/gtest.h>

#include <string>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// One program checked through the listing: the name loaded with loadArm, the text after analyse,
// and the text after simplifyGraph.
struct Golden
{
    const char *program;
    // Expected text after analyse. Each node has its own line: an eight-digit hex address, then a
    // condition prefix or three spaces, then its instructions.
    const char *listing;
    // Expected text after simplifyGraph. Merged nodes share one line joined by "; ", and no
    // known-value lines remain.
    const char *simplified;
};

// Known values are the entry states as the exploration left them; back
// edges follow in edge order.
const Golden goldens[] = {
    {"an_straight",
        "Listing >>>\n"
        "fun attribs()\n"
        "00000000:    mov R0,#1;\n"
        "R0 = #1; \n"
        "00000004:    add R0,R0,#2;\n"
        "R0 = #3; \n"
        "00000008:    ret;\n",
        "Listing >>>\n"
        "fun attribs()\n"
        "00000000:    mov R0,#1; add R0,R0,#2; ret;\n"},
    {"an_ifelse",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#0; tst;\n"
        "00000004: eq.jmp #10;\n"
        "00000008:    mov R1,#1;\n"
        "R1 = #1; CPSR = #0&#40000000; \n"
        "0000000C:    jmp #14;\n"
        "CPSR = #40000000&#40000000; \n"
        "00000010:    mov R1,#2;\n"
        "00000014:    ret;\n",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#0; tst;\n"
        "00000004: eq.mov R1,#2; jmp #14;\n"
        "00000008:    mov R1,#1; jmp #14;\n"
        "00000014:    ret;\n"},
    {"an_loops",
        "Listing >>>\n"
        "fun attribs()\n"
        "00000000:    mov R2,#0;\n"
        "R2 = #0; \n"
        "00000004:    mov R0,#4;\n"
        "00000008:    mov R1,#3;\n"
        "0000000C:    add R2,R2,#1;\n"
        "00000010:    sub R1,R1,#1; tst;\n"
        "00000014: ne.jmp #C;\n"
        "00000018:    sub R0,R0,#1; tst;\n"
        "0000001C: ne.jmp #8;\n"
        "00000020:    ret;\n"
        "Continue from 0x14 to 0xC\n"
        "Continue from 0x1C to 0x8\n",
        "Listing >>>\n"
        "fun attribs()\n"
        "00000000:    mov R2,#0; mov R0,#4;\n"
        "00000008:    mov R1,#3;\n"
        "0000000C:    add R2,R2,#1; sub R1,R1,#1; tst;\n"
        "00000014: ne.jmp #C;\n"
        "00000018:    sub R0,R0,#1; tst;\n"
        "0000001C: ne.jmp #8;\n"
        "00000020:    ret;\n"
        "Continue from 0x1C to 0x8\n"
        "Continue from 0x14 to 0xC\n"},
    {"an_irreducible",
        "Listing >>>\n"
        "fun attribs(R0,R1,R2,R3)\n"
        "00000000:    sub t0,R0,#0; tst;\n"
        "00000004: eq.jmp #C;\n"
        "00000008:    add R1,R1,#1;\n"
        "0000000C:    add R2,R2,#1;\n"
        "00000010:    sub t0,R2,R3; tst;\n"
        "00000014: ne.jmp #8;\n"
        "00000018:    ret;\n"
        "Continue from 0x14 to 0x8\n"
        "Continue from 0x8 to 0xC\n",
        "Listing >>>\n"
        "fun attribs(R0,R1,R2,R3)\n"
        "00000000:    sub t0,R0,#0; tst;\n"
        "00000004: eq.jmp #C;\n"
        "00000008:    add R1,R1,#1;\n"
        "0000000C:    add R2,R2,#1; sub t0,R2,R3; tst;\n"
        "00000014: ne.jmp #8;\n"
        "00000018:    ret;\n"
        "Continue from 0x8 to 0xC\n"
        "Continue from 0x14 to 0x8\n"},
    {"an_twoexits",
        "Listing >>>\n"
        "fun attribs(R0,R2)\n"
        "00000000:    ld R1,[R0],#4; add R0,R0,#4;\n"
        "00000004:    sub t0,R1,#0; tst;\n"
        "00000008: eq.jmp #18;\n"
        "0000000C:    sub t0,R1,R2; tst;\n"
        "00000010: eq.jmp #20;\n"
        "00000014:    jmp #0;\n"
        "00000018:    mov R0,#0;\n"
        "R0 = #0; \n"
        "0000001C:    ret;\n"
        "00000020:    mov R0,#1;\n"
        "R0 = #1; \n"
        "00000024:    ret;\n"
        "Continue from 0x14 to 0x0\n",
        "Listing >>>\n"
        "fun attribs(R0,R2)\n"
        "00000000:    ld R1,[R0],#4; add R0,R0,#4; sub t0,R1,#0; tst;\n"
        "00000008: eq.mov R0,#0; ret;\n"
        "0000000C:    sub t0,R1,R2; tst;\n"
        "00000010: eq.mov R0,#1; ret;\n"
        "Continue from 0x10 to 0x0\n"},
    {"an_ladder",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#1; tst;\n"
        "00000004: eq.jmp #18;\n"
        "00000008:    sub t0,R0,#2; tst;\n"
        "0000000C: eq.jmp #20;\n"
        "00000010:    mov R1,#0;\n"
        "R1 = #0; \n"
        "00000014:    ret;\n"
        "CPSR = #40000000&#40000000; \n"
        "00000018:    mov R1,#A;\n"
        "R1 = #A; CPSR = #40000000&#40000000; \n"
        "0000001C:    ret;\n"
        "00000020:    mov R1,#14;\n"
        "R1 = #14; \n"
        "00000024:    ret;\n",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#1; tst;\n"
        "00000004: eq.mov R1,#A; ret;\n"
        "00000008:    sub t0,R0,#2; tst;\n"
        "0000000C: eq.mov R1,#14; ret;\n"
        "00000010:    mov R1,#0; ret;\n"},
    {"an_frame",
        "Listing >>>\n"
        "fun attribs(R0,SP[0],SP[4])\n"
        "00000000:    ld R1,[SP],#4;\n"
        "00000004:    sub t0,SP,#8; st R4,[t0],#4; sub t1,SP,#4; st LR,[t1],#4; sub SP,SP,#8;\n"
        "00000008:    add t0,SP,#C; ld R4,[t0],#4;\n"
        "0000000C:    add R0,R0,R4;\n"
        "00000010:    mov LR,#14; call #18;\n"
        "LR = #14; \n"
        "00000014:    ld R4,[SP],#4; add SP,SP,#8; ret;\n",
        "Listing >>>\n"
        "fun attribs(R0,SP[0],SP[4])\n"
        "00000000:    ld R1,[SP],#4; sub t0,SP,#8; st R4,[t0],#4; sub t1,SP,#4; st LR,[t1],#4; sub SP,SP,#8; add t0,SP,#C; ld R4,[t0],#4; add R0,R0,R4; mov LR,#14; call #18; ld R4,[SP],#4; add SP,SP,#8; ret;\n"},
    {"vs_table",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#3; tst;\n"
        "00000004: ls.shl t0,R0,#2; add t1,#C,t0; jmp t1;\n"
        "00000008:    jmp #38;\n"
        "0000000C:    jmp #1C;\n"
        "00000010:    jmp #24;\n"
        "00000014:    jmp #2C;\n"
        "00000018:    jmp #34;\n"
        "0000001C:    mov R1,#0;\n"
        "R1 = #0; \n"
        "00000020:    jmp #38;\n"
        "00000024:    mov R1,#1;\n"
        "R1 = #1; \n"
        "00000028:    jmp #38;\n"
        "0000002C:    mov R1,#2;\n"
        "R1 = #2; \n"
        "00000030:    jmp #38;\n"
        "00000034:    mov R1,#3;\n"
        "00000038:    ret;\n",
        "Listing >>>\n"
        "fun attribs(R0)\n"
        "00000000:    sub t0,R0,#3; tst;\n"
        "00000004: ls.shl t0,R0,#2; add t1,#C,t0; jmp t1;\n"
        "0000001C:    mov R1,#0;\n"
        "00000024:    mov R1,#1;\n"
        "0000002C:    mov R1,#2;\n"
        "00000034:    mov R1,#3;\n"
        "00000038:    ret;\n"},
};

// A single Unit serves all three texts per program, so simplifyGraph works on the graph that
// analyse built.
TEST(IrListing, Goldens)
{
    for (const Golden &g : goldens) {
        Unit u;
        // ASSERT inside the loop ends the whole test, so a program that fails to load hides the
        // goldens after it.
        ASSERT_TRUE(u.loadArm(g.program)) << g.program;
        u->analyse();
        EXPECT_EQ(u.listing(), g.listing) << g.program;
        u->analyse(); // a second run gives the same text
        EXPECT_EQ(u.listing(), g.listing) << g.program;
        u->simplifyGraph();
        EXPECT_EQ(u.listing(), g.simplified) << g.program;
    }
}

TEST(IrListing, LineForms)
{
    Unit u;
    // The unit reads its code from a table; the only entry, at 0x1000, is a lone ret.
    u.useTable(0x1000);
    u.table.set(0x1000, guest(0, {ins(irRet)}));
    u->analyse();
    // One node, no inputs and no known values: just the header and the ret line.
    EXPECT_EQ(u.listing(), "Listing >>>\nfun attribs()\n00001000:    ret;\n");

    // Stack slots ascending and signed; inputs in call-clobbered order without LR.
    u->stackSlots.insert(16);
    // Slots print in ascending signed order and in hex, so 16 appears as SP[10] and -8 comes
    // first.
    u->stackSlots.insert(-8);
    u->stackSlots.insert(0);
    // Counters of -1 mark inputs. They print as R1,R3,CPSR whatever the order they were set in
    // here.
    u->registerCounters[LR] = -1;
    u->registerCounters[3] = -1;
    u->registerCounters[1] = -1;
    u->registerCounters[5] = -1; // not call-clobbered: not listed
    u->registerCounters[CPSR] = -1;
    // The entry state of the only node is edited directly to show each form of a known value.
    irRegisterState &st = u->nodes.valueRef(0x1000).entryState;
    // Value 0x12 with mask 0xFF prints as #12&#FF. With all 32 bits known the mask is left off,
    // and a 64-bit all-ones value prints sixteen hex digits.
    st.slots[0] = irSlot{slotKnown, 0x12, 0xFF, 32};
    st.slots[1] = irSlot{slotKnown, 0x12, 0xFFFFFFFF, 32};
    st.slots[2] = irSlot{slotKnown, ~0ULL, ~0ULL, 64};
    // Unknown slots print nothing, so R3 is missing from the value line.
    st.slots[3] = irSlot{slotUnknown, 5, 0xFF, 32};
    EXPECT_EQ(u.listing(), "Listing >>>\nfun attribs(R1,R3,CPSR,SP[-8],SP[0],SP[10])\n"
                           "R0 = #12&#FF; R1 = #12; R2 = #FFFFFFFFFFFFFFFF; \n"
                           "00001000:    ret;\n");

    // Long addresses in full; never-run and empty nodes show the address only.
    Unit v;
    // A nine-digit address prints all nine digits rather than being cut to eight.
    v.useTable(0x123456789ULL);
    // R0 is 0 when it is compared with 0, so the NE node that follows it cannot run.
    v.table.set(0x123456789ULL, guest(0, {ins(irMov, R(0), I(0)), ins(irSub, T(0), R(0), I(0)), ins(irTst)}));
    v.table.set(0x12345678DULL, guest(condNE, {ins(irMov, R(1), I(1))}));
    // The node at 0x123456791 holds no code at all.
    v.table.set(0x123456791ULL, guest(0, {}));
    v.table.set(0x123456795ULL, guest(0, {ins(irRet)}));
    v->analyse();
    // Searching for single lines keeps the check on the forms under test; the full listing is
    // printed on failure.
    const std::string l = v.listing();
    EXPECT_NE(l.find("\n123456789:    mov R0,#0; sub t0,R0,#0; tst;\n"), std::string::npos) << l;
    EXPECT_NE(l.find("\n12345678D: \n"), std::string::npos) << l; // skipped on every visit
    EXPECT_NE(l.find("\n123456791: \n"), std::string::npos) << l;
}

} // namespace
