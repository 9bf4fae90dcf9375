// The two path walks written out as plain recursion over every simple path,
// step by step as they are defined: the reference the bounded walks are
// compared with.  Exponential; for small graphs only.
//
// The literal reference differs from the bounded walks in four places,
// each counted when a walk meets it:
//  - skipOnPath: the skip side of a conditional node is walked although its
//    address is still on the path (the walk removes that ancestor from the
//    path, and with an edge back to the node it never ends);
//  - undoOrder: a node holds a save and a restore of one register, undone in
//    stored order (the register is left marked as saved);
//  - wrappedOffset: a stack offset whose reading as a signed 64-bit number
//    differs from its reading at the stack register's width (SP - 0 is no
//    candidate, SP - 0xFFFFFFFC at 32 bits is a save or restore slot
//    4294967292 below SP);
//  - outsideWrite: a write to a register index at or above the register
//    count is counted on every counter whatever its value (an input's -1
//    reads as 0 for the rest of the node, so a save there succeeds and its
//    undo leaves the input at 0); the bounded walks count no such write.
// With mended set the reference takes the bounded walks' side in all four.
#pragma once

#include "ir_test_support.h"

namespace irtest {

struct RefWalks
{
    irCompiler &c;
    bool mended = false;
    long long visitLimit = 2000000; // node visits before the walk gives up
    int depthLimit = 1000;          // nested walks before the walk gives up
    long long visits = 0;
    int depth = 0;
    bool gaveUp = false;
    int skipOnPath = 0, undoOrder = 0, wrappedOffset = 0, outsideWrite = 0;

    RefWalks(irCompiler &compiler, bool withMends) : c(compiler), mended(withMends) {}

    bool hitAny() const { return skipOnPath || undoOrder || wrappedOffset || outsideWrite; }

    bool enter()
    {
        if (gaveUp || ++visits > visitLimit || depth + 1 > depthLimit) {
            gaveUp = true;
            return false;
        }
        ++depth;
        return true;
    }

    // ---- counters ----
    int count() const { return c.registerCounters.length(); }
    int &counter(u64 r) { return c.registerCounters[int(r)]; }
    void countWrite(u64 r)
    {
        if (r < u64(count())) {
            if (counter(r) >= 0)
                ++counter(r);
        } else {
            for (int i = 0; i < count(); ++i)
                ++c.registerCounters[i];
        }
    }
    void uncountWrite(u64 r)
    {
        if (r < u64(count())) {
            if (counter(r) >= 0)
                --counter(r);
        } else {
            for (int i = 0; i < count(); ++i)
                --c.registerCounters[i];
        }
    }
    void markRead(u64 r)
    {
        if (counter(r) <= 0)
            counter(r) = -1;
    }
    bool markSaved(u64 r, int a)
    {
        if (counter(r) != 0)
            return false;
        counter(r) = a - 1;
        return true;
    }
    bool markRestored(u64 r, int a)
    {
        if (counter(r) != a - 1)
            return false;
        counter(r) = 0;
        return true;
    }

    // ---- back edges ----
    void markBackEdges(ATSet<u64> &pathSet, u64 address)
    {
        if (!enter())
            return;
        const ATArray<int> idx = c.edges.indicesOf(address);
        pathSet.insert(address);
        for (int i = 0; i < idx.length(); ++i) {
            const irRange e = c.edges.valueAt(idx.at(i));
            if (e.from != address)
                continue;
            if (!pathSet.contains(e.to))
                markBackEdges(pathSet, e.to);
            else
                c.edges.valueAt(idx.at(i)).kinds.insert(edgeBack);
        }
        pathSet.remove(address);
        --depth;
    }

    // ---- inputs ----
    bool stackCheck(ATSet<u64> &pathSet, u64 address, const irInstruction &x, int i, u64 cw, bool store)
    {
        if (c.registers.stackRegister < 0)
            return false;
        u64 id;
        if (x.kind[1] == operandRegister)
            id = x.value[1];
        else if (x.kind[1] == operandTemp)
            id = ~x.value[1];
        else
            return false;
        const ATArray<u64> path = pathSet.values();
        const irExpr s = irSimplifyExpr(c.valueExpr(path, id, cw, path.length() - 1, i - 1), nullptr);
        if (s.isEmpty())
            return false;
        const u64 S = u64(c.registers.stackRegister);
        const u64 w = c.registers.width(S);
        auto atWidth = [w](u64 d) -> long long {
            if (w >= 64)
                return (long long)d;
            d &= irWidthMask(w);
            return ((d >> (w - 1)) & 1) ? (long long)(d | ~irWidthMask(w)) : (long long)d;
        };
        const int n = s.length();
        if (n == 2 && s.at(0) == exprEntryValue && s.at(1) == S) {
            c.stackSlots.insert(0);
            return false;
        }
        if (n != 7 || s.at(0) != exprBinary || s.at(2) != w)
            return false;
        long long offset; // from the entry stack pointer, as read
        u64 d;
        bool sub = false;
        if (s.at(1) == irAdd && s.at(3) == exprEntryValue && s.at(4) == S && s.at(5) == exprConstant) {
            d = s.at(6);
        } else if (s.at(1) == irAdd && s.at(3) == exprConstant && s.at(5) == exprEntryValue && s.at(6) == S) {
            d = s.at(4);
        } else if (s.at(1) == irSub && s.at(3) == exprEntryValue && s.at(4) == S && s.at(5) == exprConstant) {
            d = s.at(6);
            sub = true;
        } else {
            return false;
        }
        const long long literal = (long long)d;
        const long long widthRead = atWidth(d);
        if (literal != widthRead || (sub && (literal == 0 || literal > 0x7FFFFFFF)))
            ++wrappedOffset;
        if (mended) {
            offset = sub ? -widthRead : widthRead;
            if (sub && widthRead == (long long)(1ULL << 63))
                return false;
            if (offset >= 0) {
                c.stackSlots.insert(offset);
                return false;
            }
            if (-offset > 0x7FFFFFFF)
                return false;
            d = u64(-offset);
        } else if (!sub) {
            if (literal >= 0)
                c.stackSlots.insert(literal);
            return false;
        } else if (literal <= 0) {
            return false;
        }
        if (x.kind[0] != operandRegister)
            return false;
        const u64 R = x.value[0];
        if (c.registers.width(R) != 8 * x.value[2])
            return false;
        const int a = int(-(long long)d);
        const bool ok = store ? markSaved(R, a) : markRestored(R, a);
        if (!ok)
            return false;
        c.triples.insertMulty(address, irTriple{store ? 1 : 0, int(R), int(d)});
        return true;
    }

    void scanInputs(ATSet<u64> &pathSet, u64 address)
    {
        if (!enter())
            return;
        const irFlagLocation *flags[4] = {&c.registers.flagC, &c.registers.flagV, &c.registers.flagZ,
                                          &c.registers.flagN};
        auto reg = [](const irInstruction &x, int k) { return x.kind[k] == operandRegister; };
        // A write that is counted (and later uncounted).
        auto counts = [this](u64 r, bool meet) {
            if (r < u64(count()))
                return true;
            outsideWrite += meet;
            return !mended;
        };
        auto written = [&](const irInstruction &x, bool meet) { return reg(x, 0) && counts(x.value[0], meet); };
        // 1
        const ATArray<int> idx = c.edges.indicesOf(address);
        irGuestInstruction insn;
        if (c.nodes.indexOf(address) >= 0)
            insn = c.nodes.valueRef(address).insn;
        pathSet.insert(address);
        // 2
        if (insn.cond != 0)
            for (const irFlagLocation *f : flags)
                if (f->reg >= 0)
                    markRead(u64(f->reg));
        // 3
        u64 cw = insn.cond;
        bool hasCall = false;
        const int len = insn.code.length();
        for (int i = 0; i < len; ++i) {
            const irInstruction &x = insn.code.at(i);
            const u64 op = x.opcode;
            if (op == irMov || op == irNot) {
                if (reg(x, 1) && counter(x.value[1]) == 0)
                    markRead(x.value[1]);
                if (written(x, true))
                    countWrite(x.value[0]);
            } else if ((op >= irAdd && op <= irMul) || (op >= irXor && op <= irRor) || op == irAdc
                       || op == irSbc) {
                if ((op == irAdc || op == irSbc) && c.registers.flagC.reg >= 0)
                    markRead(u64(c.registers.flagC.reg));
                if (reg(x, 1))
                    markRead(x.value[1]);
                if (reg(x, 2))
                    markRead(x.value[2]);
                if (written(x, true))
                    countWrite(x.value[0]);
            } else if (op == irTst) {
                for (const irFlagLocation *f : flags)
                    if (f->reg >= 0 && counts(u64(f->reg), true))
                        countWrite(u64(f->reg));
                cw = 0;
            } else if (op == irJmp) {
                if (reg(x, 0))
                    markRead(x.value[0]);
            } else if (op == irCall) {
                hasCall = true;
                if (x.kind[0] != operandNone && x.kind[1] == operandNone && x.kind[2] == operandNone && reg(x, 0))
                    markRead(x.value[0]);
            } else if (op == irLd) {
                if (x.kind[1] != operandImmediate && stackCheck(pathSet, address, x, i, cw, false))
                    continue;
                if (reg(x, 1))
                    markRead(x.value[1]);
                if (written(x, true))
                    countWrite(x.value[0]);
            } else if (op == irSt) {
                if (x.kind[1] != operandImmediate && stackCheck(pathSet, address, x, i, cw, true))
                    continue;
                if (reg(x, 0))
                    markRead(x.value[0]);
                if (reg(x, 1))
                    markRead(x.value[1]);
            }
        }
        // 4
        if (!hasCall) {
            for (int j = 0; j < idx.length(); ++j) {
                const irRange e = c.edges.valueAt(idx.at(j));
                if (e.from == address && !pathSet.contains(e.to))
                    scanInputs(pathSet, e.to);
            }
        }
        // 5
        for (int i = len - 1; i >= 0; --i) {
            const irInstruction &x = insn.code.at(i);
            if (x.opcode == irTst) {
                for (const irFlagLocation *f : flags)
                    if (f->reg >= 0 && counts(u64(f->reg), false))
                        uncountWrite(u64(f->reg));
            } else if ((x.opcode <= irRor || x.opcode == irLd) && written(x, false)) {
                uncountWrite(x.value[0]);
            }
        }
        // 6
        const ATArray<irTriple> saved = c.triples.values(address);
        for (int i = 0; i < saved.length(); ++i)
            for (int j = i + 1; j < saved.length(); ++j)
                if (saved.at(i).reg == saved.at(j).reg)
                    ++undoOrder;
        for (int n = 0; n < saved.length(); ++n) {
            const irTriple &t = saved.at(mended ? saved.length() - 1 - n : n);
            c.registerCounters[t.reg] = (t.store & 0xFF) ? 0 : -(t.offset + 1);
        }
        c.triples.remove(address);
        // 7
        pathSet.remove(address);
        // 8
        if (insn.cond != 0 && c.nodes.indexOf(address + 4) >= 0) {
            const bool onPath = pathSet.contains(address + 4);
            skipOnPath += onPath;
            if (!(mended && onPath))
                scanInputs(pathSet, address + 4);
        }
        --depth;
    }
};

// Explores like analyse, then runs the reference walks; false when they gave up.
inline bool refAnalyse(irCompiler &c, bool mended, RefWalks *out = nullptr, long long visitLimit = 2000000)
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
    RefWalks w(c, mended);
    w.visitLimit = visitLimit;
    ATSet<u64> a, b;
    w.markBackEdges(a, c.entry);
    w.scanInputs(b, c.entry);
    if (out) {
        out->visits = w.visits;
        out->gaveUp = w.gaveUp;
        out->skipOnPath = w.skipOnPath;
        out->undoOrder = w.undoOrder;
        out->wrappedOffset = w.wrappedOffset;
        out->outsideWrite = w.outsideWrite;
    }
    return !w.gaveUp;
}

} // namespace irtest
