// IR instruction texts and the compiler records.

#include <gtest/gtest.h>

#include <string>

#include "ir_test_support.h"

using namespace irtest;

namespace {

// Ids 0, 1 and 2 print as R0, R1 and SP. Any other id has no name.
ATArray<AString> names3()
{
    ATArray<AString> n;
    n.append(AString("R0"));
    n.append(AString("R1"));
    n.append(AString("SP"));
    return n;
}

// Null data reads as empty, and the length comes from the string, not from a terminator.
std::string str(const AString &s)
{
    return std::string(s.constData() ? s.constData() : "", size_t(s.length()));
}

TEST(IrInstructionText, PrintsEveryForm)
{
    struct Case
    {
        irGuestInstruction g;
        const char *text;
    };
    irInstruction oddKind = ins(irMov, R(0), R(1));
    oddKind.kind[1] = 4;
    irInstruction gap = ins(irAdd, R(0), Op(), R(1)); // none ends the list
    const Case cases[] = {
        {guest(0, {ins(irAdd, T(0), R(1), I(4)), ins(irSt, T(0), R(2))}), "   add t0,R1,#4; st t0,[SP];"},
        {guest(0, {ins(irLd, T(1), R(0), I(4))}), "   ld t1,[R0],#4;"},
        {guest(1, {ins(irMov, R(0), I(0))}), "eq.mov R0,#0;"},
        {guest(14, {ins(irSub, R(0), R(0), I(0xABCDEF))}), "le.sub R0,R0,#ABCDEF;"},
        {guest(15, {ins(irRet)}), "??.ret;"},
        {guest(2, {}), "ne."},
        {guest(0, {}), "   "},
        {guest(0, {ins(21, R(0))}), "   ??? R0;"},
        {guest(0, {ins(irMov, R(3), R(99))}), "   mov ??,??;"},
        {guest(0, {oddKind}), "   mov R0,??;"},
        {guest(0, {gap}), "   add R0;"},
        {guest(0, {ins(irJmp, T(12)), ins(irFail)}), "   jmp t12; fail;"},
        {guest(0, {ins(irAdd, T(0), R(1), I(0)), ins(irTst)}), "   add t0,R1,#0; tst;"},
        {guest(0, {ins(irMov, R(0), R(1)), ins(irSt, R(0), R(1), I(1))}), "   mov R0,R1; st R0,[R1],#1;"},
        {guest(0, {ins(irCall, R(1), R(2))}), "   call R1,SP;"},
        {guest(3, {ins(irMov, R(0), I(~0ULL))}), "cs.mov R0,#FFFFFFFFFFFFFFFF;"},
    };
    const ATArray<AString> names = names3();
    for (const Case &c : cases)
        EXPECT_EQ(str(irPrintInstruction(c.g, names)), c.text);
    // Register ids compared unsigned; an empty name list prints every register as ??.
    EXPECT_EQ(str(irPrintInstruction(guest(0, {ins(irMov, R(~0ULL), R(0))}), names)), "   mov ??,R0;");
    EXPECT_EQ(str(irPrintInstruction(guest(0, {ins(irMov, R(0), I(1))}), ATArray<AString>())),
              "   mov ??,#1;");
    // Brackets only where the memory flag asks for them.
    EXPECT_EQ(str(irPrintOperands(ins(irMov, R(0), R(1), R(2)), names, true)), " R0,[R1],SP");
    EXPECT_EQ(str(irPrintOperands(ins(irMov, R(0), R(1), R(2)), names, false)), " R0,R1,SP");
    // An instruction with no operands prints nothing, not even a leading space.
    EXPECT_EQ(str(irPrintOperands(ins(irMov), names, true)), "");
}

TEST(IrRecords, GuestInstructionReadsItsCode)
{
    // Register 5 is narrowed to 8 bits so its width can be told apart from the 32-bit default.
    irRegisterInfo info = armRegisters();
    info.widths[5] = 8;
    // R(1, 16) carries its own width of 16, which outranks the register table.
    const irGuestInstruction g = guest(0, {ins(irAdd, R(5), R(1, 16), I(3)), ins(irTst), ins(irMov, R(2), R(5)),
                                           ins(irTst)});
    // Index 0 is an add followed by a tst and counts. The tst at index 1, the last instruction and
    // indices outside the code do not.
    EXPECT_TRUE(g.setsFlags(0));
    EXPECT_FALSE(g.setsFlags(1));
    EXPECT_FALSE(g.setsFlags(3)); // last, even though it is a tst
    EXPECT_FALSE(g.setsFlags(-1));
    EXPECT_FALSE(g.setsFlags(99));
    // Width comes from the operand itself first, then from the register's entry in info, and
    // otherwise is 32.
    EXPECT_EQ(g.operandWidth(0, 0, info), 8u);   // register width
    EXPECT_EQ(g.operandWidth(0, 1, info), 16u);  // its own width wins
    EXPECT_EQ(g.operandWidth(0, 2, info), 32u);  // immediate: default
    EXPECT_EQ(g.operandWidth(2, 0, info), 32u);  // register absent from widths
    EXPECT_EQ(g.operandWidth(2, 1, info), 8u);
    EXPECT_EQ(g.operandWidth(7, 0, info), 32u);  // outside the code
    // info.width gives the table entry for register 5, and 32 for register 6, which has none.
    EXPECT_EQ(info.width(5), 8u);
    EXPECT_EQ(info.width(6), 32u);
}

TEST(IrRecords, RegisterStateResetAndAssign)
{
    irRegisterInfo info = armRegisters();
    info.widths[16] = 64;
    irRegisterState s;
    // Reset sizes the state to the register info: 17 slots, each with its register's width. Slot 3
    // starts undefined.
    s.reset(info);
    ASSERT_EQ(s.count, 17u);
    EXPECT_EQ(s.slots[0].width, 32u);
    EXPECT_EQ(s.slots[16].width, 64u);
    EXPECT_EQ(s.slots[3].state, slotUndefined);
    // slot() checks both bounds, so 17 and -1 give null.
    EXPECT_EQ(s.slot(17), nullptr);
    EXPECT_EQ(s.slot(-1), nullptr);

    s.slots[3] = irSlot{slotKnown, 7, 0xFF, 32};
    irRegisterState t;
    t.reset(info);
    irSlot *before = t.slots;
    t = s; // equal counts: the array stays
    EXPECT_EQ(t.slots, before);
    EXPECT_EQ(t.slots[3].value, 7u);

    irRegisterState empty;
    t = empty; // from count 0: no array
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(t.slots, nullptr);

    // The copy constructor gives the copy its own array holding the same values.
    irRegisterState copy(s);
    EXPECT_NE(copy.slots, s.slots);
    EXPECT_EQ(copy.slots[3].knownMask, 0xFFu);

    irRegisterInfo none;
    // Resetting from empty register info leaves no slots and frees the array.
    s.reset(none);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.slots, nullptr);
}

TEST(IrRecords, ValueInfoCopiesShareCodeAndMarks)
{
    irValueInfo a;
    a.insn = guest(3, {ins(irMov, R(0), I(1))});
    a.marks.insert(markExecuted);
    a.entryState.reset(armRegisters());
    irValueInfo b;
    // Assignment shares the code and mark-set blocks, but the entry state gets its own slots.
    b = a;
    EXPECT_EQ(b.insn.code.block(), a.insn.code.block());
    EXPECT_EQ(b.marks.block(), a.marks.block());
    EXPECT_NE(b.entryState.slots, a.entryState.slots);
    EXPECT_EQ(b.insn.cond, 3u);

    // neverRuns: empty code; unconditional; skipped but never executed.
    struct Case
    {
        unsigned long long cond;
        bool code, skipped, executed, never;
    };
    // Each row gives cond, code, skipped, executed and the expected neverRuns. Only a conditional
    // node with code that was skipped and never executed counts; an empty one counts whatever its
    // marks.
    const Case cases[] = {
        {0, false, false, false, true}, {0, true, true, false, false}, {2, true, true, false, true},
        {2, true, true, true, false},   {2, true, false, false, false}, {2, false, false, true, true},
    };
    for (const Case &c : cases) {
        irValueInfo v;
        v.insn.cond = c.cond;
        if (c.code)
            v.insn.code.append(ins(irMov, R(0), I(1)));
        if (c.skipped)
            v.marks.insert(markSkipped);
        if (c.executed)
            v.marks.insert(markExecuted);
        EXPECT_EQ(v.neverRuns(), c.never) << c.cond << c.code << c.skipped << c.executed;
    }
}

TEST(IrRecords, CompilerStartsEmptyAndKnowsItsFlagRegisters)
{
    // The table decoder counts its calls, so the final check shows that construction decodes
    // nothing.
    TableDecoder dec;
    irDecoder d;
    d.decoderObject = &dec;
    irCompiler c(armRegisters(), 0x100, d);
    EXPECT_EQ(c.entry, 0x100u);
    EXPECT_EQ(c.nodes.count(), 0);
    EXPECT_EQ(c.edges.count(), 0);
    // Node, edge and stack-slot sets start at 3 bits, that is eight buckets.
    EXPECT_EQ(c.nodes.block()->bits, 3);
    EXPECT_EQ(c.edges.block()->bits, 3);
    EXPECT_EQ(c.stackSlots.block()->bits, 3);
    EXPECT_EQ(c.registerCounters.length(), 0);
    EXPECT_EQ(c.tree.kind, 0);
    EXPECT_EQ(c.tree.value.toInt(), 0);
    EXPECT_EQ(c.tree.children.length(), 0);
    // Register 16 counts as a flag register; register 0 and the out-of-range -1 do not.
    EXPECT_TRUE(c.isFlagRegister(16));
    EXPECT_FALSE(c.isFlagRegister(0));
    EXPECT_FALSE(c.isFlagRegister(-1));
    EXPECT_EQ(dec.calls, 0);
}

TEST(IrRecords, AddEdgeDecodesOnceAndRemovingAnAddressDropsBothDirections)
{
    TableDecoder dec;
    dec.set(0, guest(0, {ins(irMov, R(0), I(1))}));
    dec.set(4, guest(0, {ins(irJmp, I(0))}));
    irDecoder d;
    d.decoderObject = &dec;
    irCompiler c(armRegisters(), 0, d);
    // These calls name address 0 four times, 4 four times and 8 once, yet each address is decoded
    // only once.
    c.addEdge(0, 0, 0, true);
    c.addEdge(4, 0, edgeFallThrough);
    c.addEdge(0, 4, edgeJump);
    c.addEdge(0, 4, edgeBack);
    c.addEdge(8, 4, 0);
    EXPECT_EQ(dec.calls, 3);
    EXPECT_EQ(dec.seen[0], 1);
    EXPECT_EQ(c.nodes.count(), 3);
    EXPECT_EQ(c.edges.count(), 3);
    // Repeated calls on the same pair of ends add kinds to one edge, and a kind of 0 adds none.
    EXPECT_EQ(c.edges(4, 0).kinds.count(), 2);
    EXPECT_EQ(c.edges(8, 4).kinds.count(), 0);
    // The node at index 1 got an entry state sized like the register info, 17 slots.
    EXPECT_EQ(c.nodes.valueAt(1).entryState.count, 17u);
    // After removing address 4 no edge remains, so every surviving edge had 4 at one end or the
    // other.
    c.edges.remove(4);
    EXPECT_EQ(c.edges.count(), 0);

    // Without a decoder object the fixed instruction stands everywhere.
    irDecoder fixed;
    // With no decoder object, address 0x40 takes the fixed instruction. Its code block is shared,
    // not copied.
    fixed.fixedInstruction = guest(5, {ins(irRet)});
    irCompiler f(armRegisters(), 0, fixed);
    f.addEdge(0x40, 0x40, 0, true);
    EXPECT_EQ(f.nodes.valueAt(0).insn.cond, 5u);
    EXPECT_EQ(f.nodes.valueAt(0).insn.code.block(), fixed.fixedInstruction.code.block());
}

TEST(IrRecords, SetsKeepEightBucketsUntilTheyGrow)
{
    ATSet<unsigned long long> s;
    EXPECT_EQ(s.block()->bits, 3);
    for (unsigned long long i = 0; i < 64; ++i)
        s.insert(i * 0x100000001ULL);
    // Sixty-four values still fit in eight buckets.
    EXPECT_EQ(s.block()->bits, 3);
    // The table is sized before each addition: 512 values sit in 16 buckets,
    // the next addition (512 >> 5 = 16, five bits) makes 32.
    for (unsigned long long i = 64; i < 512; ++i)
        s.insert(i * 0x100000001ULL);
    EXPECT_EQ(s.block()->bits, 4);
    s.insert(~0ULL);
    EXPECT_EQ(s.block()->bits, 5);
}

} // namespace
