// The listing of an analysed unit: inputs, known register values per node,
// every node's code in address order and the loop back edges.

#include "ircompiler.h"

// Builds the listing in three parts: a fun attribs line of inputs; each node in ascending address
// order, with its known entry register values on the line above; then one line per back edge.
AString irPrintListing(irCompiler &c)
{
    AString text("Listing >>>\n");
    // Attributes: input registers in call-clobbered order, then stack slots.
    AString attrs;
    const ATArray<unsigned long long> &clobbered = c.registers.callClobbered;
    for (int i = 0; i < clobbered.length(); ++i) {
        const unsigned long long entry = clobbered.at(i);
        // The low 32 bits of a call-clobbered entry are the register number. Only registers with a
        // negative counter are listed, and the entry equal to the link register is skipped.
        const unsigned long long r = entry & 0xFFFFFFFFULL;
        if (r >= (unsigned long long)c.registerCounters.length() || c.registerCounters.at(int(r)) >= 0)
            continue;
        if ((long long)entry == c.registers.linkRegister)
            continue;
        if (!attrs.isEmpty())
            attrs += ",";
        attrs += r < (unsigned long long)c.registers.names.length() ? c.registers.names.at(int(r)) : AString("??");
    }
    c.stackSlots.detach();
    ATArray<long long> slots = c.stackSlots.values();
    // Stack slots follow the registers, sorted ascending and printed as SP[offset].
    const ATArray<int> slotOrder = slots.sortedIndex(true);
    for (int i = 0; i < slotOrder.length(); ++i) {
        attrs += attrs.isEmpty() ? "SP[" : ",SP[";
        attrs += AString::number(slots.at(slotOrder.at(i)), 16, true);
        attrs += "]";
    }
    text += "fun attribs(";
    text += attrs;
    text += ")\n";

    // Nodes by ascending address.
    ATArray<unsigned long long> addrs;
    for (int i = 0; i < c.nodes.count(); ++i)
        addrs.append(c.nodes.keyAt(i));
    // addrs is filled in key order, so each index in order names the same node in addrs and in
    // c.nodeAt.
    const ATArray<int> order = addrs.sortedIndex(true);
    for (int oi = 0; oi < order.length(); ++oi) {
        const int i = order.at(oi);
        const irValueInfo &node = c.nodeAt(i);
        AString values;
        const irRegisterState &st = node.entryState;
        for (unsigned long long j = 0; j < st.count; ++j) {
            const irSlot &s = st.slots[j];
            if (s.state != slotKnown)
                continue;
            values += j < (unsigned long long)c.registers.names.length() ? c.registers.names.at(int(j)) : AString("??");
            values += " = #";
            values += AString::number(s.value, 16, true);
            // The mask is added, as &#mask, only when some bits of the width are unknown.
            if (s.knownMask != irWidthMask(s.width)) {
                values += "&#";
                values += AString::number(s.knownMask, 16, true);
            }
            values += "; ";
        }
        if (!values.isEmpty()) {
            text += values;
            text += "\n";
        }
        text += AString::numberPadded(addrs.at(i), 8, 16);
        text += ": ";
        // A node that never runs keeps its address line but shows no code.
        if (!node.neverRuns())
            text += irPrintInstruction(node.insn, c.registers.names);
        text += "\n";
    }

    // Back edges in edge order.
    for (int i = 0; i < c.edges.count(); ++i) {
        const irRange &e = c.edges.valueAt(i);
        // Only edges whose kinds include edgeBack are listed.
        if (!e.kinds.contains(edgeBack))
            continue;
        text += "Continue from 0x";
        text += AString::number(e.from, 16, true);
        text += " to 0x";
        text += AString::number(e.to, 16, true);
        text += "\n";
    }
    return text;
}
