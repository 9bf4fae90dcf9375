// The path walks written out as plain recursion over every simple path: the
// reference the bounded walks are compared with.  Exponential; for small
// graphs only.  The skip side is not walked when its address is on the path.
#pragma once

#include "ir_test_support.h"

namespace irtest {

inline void refMarkBackEdges(irCompiler &c, ATSet<u64> &pathSet, u64 address)
{
    const ATArray<int> idx = c.edges.indicesOf(address);
    pathSet.insert(address);
    for (int i = 0; i < idx.length(); ++i) {
        const irRange e = c.edges.valueAt(idx.at(i));
        if (e.from != address)
            continue;
        if (!pathSet.contains(e.to))
            refMarkBackEdges(c, pathSet, e.to);
        else
            c.edges.valueAt(idx.at(i)).kinds.insert(edgeBack);
    }
    pathSet.remove(address);
}

inline void refScanInputs(irCompiler &c, ATSet<u64> &pathSet, u64 address)
{
    const int count = c.registerCounters.length();
    auto isReg = [count](const irInstruction &x, int k) {
        return x.kind[k] == operandRegister && x.value[k] < (u64)count;
    };
    const irFlagLocation *flags[4] = {&c.registers.flagC, &c.registers.flagV, &c.registers.flagZ,
                                      &c.registers.flagN};
    const ATArray<int> idx = c.edges.indicesOf(address);
    irGuestInstruction insn;
    if (c.nodes.indexOf(address) >= 0)
        insn = c.nodes.valueRef(address).insn;
    pathSet.insert(address);
    if (insn.cond != 0)
        for (const irFlagLocation *f : flags)
            if (f->reg >= 0)
                c.markRead(u64(f->reg));
    u64 cw = insn.cond;
    bool hasCall = false;
    const int len = insn.code.length();
    for (int i = 0; i < len; ++i) {
        const irInstruction &x = insn.code.at(i);
        const u64 op = x.opcode;
        if (op == irMov || op == irNot) {
            if (isReg(x, 1) && c.registerCounters.at(int(x.value[1])) == 0)
                c.markRead(x.value[1]);
            if (isReg(x, 0))
                c.countWrite(x.value[0]);
        } else if (op <= irRor && op != irTst) {
            if ((op == irAdc || op == irSbc) && c.registers.flagC.reg >= 0)
                c.markRead(u64(c.registers.flagC.reg));
            if (isReg(x, 1))
                c.markRead(x.value[1]);
            if (isReg(x, 2))
                c.markRead(x.value[2]);
            if (isReg(x, 0))
                c.countWrite(x.value[0]);
        } else if (op == irTst) {
            for (const irFlagLocation *f : flags)
                if (f->reg >= 0 && f->reg < count)
                    c.countWrite(u64(f->reg));
            cw = 0;
        } else if (op == irJmp) {
            if (isReg(x, 0))
                c.markRead(x.value[0]);
        } else if (op == irCall) {
            hasCall = true;
            if (x.kind[0] != operandNone && x.kind[1] == operandNone && x.kind[2] == operandNone && isReg(x, 0))
                c.markRead(x.value[0]);
        } else if (op == irLd) {
            if (x.kind[1] != operandImmediate && c.stackCheck(pathSet, address, x, i, cw, false))
                continue;
            if (isReg(x, 1))
                c.markRead(x.value[1]);
            if (isReg(x, 0))
                c.countWrite(x.value[0]);
        } else if (op == irSt) {
            if (x.kind[1] != operandImmediate && c.stackCheck(pathSet, address, x, i, cw, true))
                continue;
            if (isReg(x, 0))
                c.markRead(x.value[0]);
            if (isReg(x, 1))
                c.markRead(x.value[1]);
        }
    }
    if (!hasCall) {
        for (int j = 0; j < idx.length(); ++j) {
            const irRange e = c.edges.valueAt(idx.at(j));
            if (e.from == address && !pathSet.contains(e.to))
                refScanInputs(c, pathSet, e.to);
        }
    }
    for (int i = len - 1; i >= 0; --i) {
        const irInstruction &x = insn.code.at(i);
        if (x.opcode == irTst) {
            for (const irFlagLocation *f : flags)
                if (f->reg >= 0 && f->reg < count)
                    c.uncountWrite(u64(f->reg));
        } else if ((x.opcode <= irRor || x.opcode == irLd) && isReg(x, 0)) {
            c.uncountWrite(x.value[0]);
        }
    }
    const ATArray<irTriple> saved = c.triples.values(address);
    for (int i = saved.length() - 1; i >= 0; --i) { // latest first
        const irTriple &t = saved.at(i);
        if (t.reg >= 0 && t.reg < count)
            c.registerCounters[t.reg] = (t.store & 0xFF) ? 0 : -(t.offset + 1);
    }
    c.triples.remove(address);
    pathSet.remove(address);
    if (insn.cond != 0 && c.nodes.indexOf(address + 4) >= 0 && !pathSet.contains(address + 4))
        refScanInputs(c, pathSet, address + 4);
}

// Explores like analyse, then runs the reference walks.
inline void refAnalyse(irCompiler &c)
{
    c.edges = ATMultiHash<irRange>();
    c.nodes.clear();
    c.registerCounters.clear();
    c.registerCounters.resize(c.registers.names.length());
    c.registerCounters.fill(0);
    c.stackSlots.release();
    c.triples.clear();
    c.addEdge(c.entry, c.entry, 0, true);
    c.explore(c.entry);
    ATSet<u64> a, b;
    refMarkBackEdges(c, a, c.entry);
    refScanInputs(c, b, c.entry);
}

} // namespace irtest
