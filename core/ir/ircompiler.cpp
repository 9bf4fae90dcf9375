// Compiler records: guest instructions, register file, node and edge
// records, the compiler's constructor and the one way nodes and edges appear.

#include "ircompiler.h"

// Holds the compiler's records: operand and register widths, copies and resets of a register
// state, the never-runs test of a node, the constructor and condition negation. A register state
// owns one slot per named register, sized from the register file and set to undefined. addEdge
// decodes an unseen address before storing its node, then, unless asked for the node only, records
// or extends the edge between the two addresses.
bool irGuestInstruction::setsFlags(int i) const
{
    return i >= 0 && i + 1 < code.length() && code.at(i + 1).opcode == irTst;
}

unsigned long long irGuestInstruction::operandWidth(int i, int k, const irRegisterInfo &registers) const
{
    // A nonzero width set on the operand wins, then the register's width from the file; anything
    // else, including i or k out of range, gives defaultWidth.
    if (i < 0 || i >= code.length() || k < 0 || k > 2)
        return registers.defaultWidth;
    const irInstruction &ins = code.at(i);
    if (ins.width[k])
        return ins.width[k];
    if (ins.kind[k] == operandRegister)
        return registers.width(ins.value[k]);
    return registers.defaultWidth;
}

unsigned long long irRegisterInfo::width(unsigned long long r) const
{
    const int i = widths.indexOf(r);
    return i >= 0 ? widths.valueAt(i) : defaultWidth;
}

irRegisterState &irRegisterState::operator=(const irRegisterState &other)
{
    if (this == &other)
        return *this;
    // Storage is reallocated only when the counts differ, so equal-sized states copy slot by slot
    // into existing storage; the self-check keeps a self-assignment from freeing its own slots.
    if (count != other.count) {
        delete[] slots;
        slots = nullptr;
        count = other.count;
        if (count)
            slots = new irSlot[count];
    }
    for (unsigned long long i = 0; i < count; ++i)
        slots[i] = other.slots[i];
    return *this;
}

void irRegisterState::reset(const irRegisterInfo &info)
{
    delete[] slots;
    slots = nullptr;
    count = (unsigned long long)info.names.length();
    if (count)
        slots = new irSlot[count];
    for (unsigned long long i = 0; i < count; ++i) {
        slots[i].width = info.width(i);
        slots[i].state = slotUndefined;
    }
}

bool irValueInfo::neverRuns() const
{
    if (insn.code.isEmpty())
        return true;
    // An unconditional instruction always runs; a conditional one counts as never running only
    // when exploration skipped it and never executed it.
    if (insn.cond == 0)
        return false;
    return marks.contains(markSkipped) && !marks.contains(markExecuted);
}

irCompiler::irCompiler(const irRegisterInfo &regs, unsigned long long entryAddress, const irDecoder &dec)
    : entry(entryAddress), decoder(dec), registers(regs)
{
    tree.kind = treeRoot;
    tree.address = 0;
    tree.value = AVariant((long long)0);
}

irCompiler::~irCompiler() = default;

bool irCompiler::isFlagRegister(long long r) const
{
    return r == registers.flagC.reg || r == registers.flagZ.reg || r == registers.flagV.reg
           || r == registers.flagN.reg;
}

void irCompiler::addEdge(unsigned long long to, unsigned long long from, int kind, bool nodeOnly)
{
    if (nodes.indexOf(to) < 0) {
        // Decode before adding: the decoder may be slow or reentrant, and the
        // node table must not hold a half-made entry meanwhile.
        irValueInfo info;
        info.entryState.reset(registers);
        info.insn = decoder.decode(to, from);
        const int i = nodes.addKey(to);
        nodes.valueRef(to) = info;
        (void)i;
    }
    if (nodeOnly)
        return;
    // Kind 0 records the edge without adding a kind; repeating a kind leaves the set unchanged.
    irRange &e = edges(from, to);
    e.from = from;
    e.to = to;
    if (kind != 0)
        e.kinds.insert(kind);
}

unsigned long long irNegateCondition(unsigned long long cond)
{
    // Condition 0 and values above condLE (14) pass through unchanged; for example cs = 3 is odd
    // and gives 4 (cc).
    if (cond == 0 || cond > condLE)
        return cond;
    // eq/ne, cs/cc, mi/pl, vs/vc, hi/ls, ge/lt, gt/le pair up as odd/even.
    return (cond & 1) ? cond + 1 : cond - 1;
}
