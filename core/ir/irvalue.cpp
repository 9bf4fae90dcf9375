// Value expressions: what a register or temporary holds at one point of a
// path, built by searching the path backwards; and the finite set of values
// such an expression can take.
//
// The search follows every source afresh, so a register used twice is
// followed twice.  A value nested deeper than irExprDepthLimit sources, or
// longer than irExprSizeLimit words, is not expressed: the search gives the
// empty expression, which every user reads as "cannot be expressed".

#include "ircompiler.h"

namespace {

// maxPairs caps the product of operand set sizes in binary folding and the set size in unary
// folding; maxRange caps how many values one range may list.
constexpr unsigned long long maxPairs = 100000;
constexpr unsigned long long maxRange = 100000;
constexpr int maxDepth = irExprDepthLimit;

// An id that is non-negative as signed is a register number; otherwise it is the complement of a
// temporary number, so temporary 3 is id ~3.
bool standsFor(const irInstruction &ins, int k, unsigned long long id)
{
    if ((long long)id >= 0)
        return ins.kind[k] == operandRegister && ins.value[k] == id;
    return ins.kind[k] == operandTemp && ins.value[k] == ~id;
}

// The words are marker, id, address and instruction index, with the index stored sign-extended.
irExpr definition(unsigned long long id, unsigned long long address, int index)
{
    irExpr r;
    r.append(exprDefinition);
    r.append(id);
    r.append(address);
    r.append((unsigned long long)(long long)index);
    return r;
}

} // namespace

// One backward search: its path, how deep its sources are nested and
// whether it gave up.
struct irCompiler::ValueSearch
{
    // Held by reference, so a search must not outlive the path it was given.
    const ATArray<unsigned long long> &path;
    // Nesting of operand searches, raised and lowered around each one and checked against
    // maxDepth.
    int depth = 0;
    // Once set, every later step returns the empty expression.
    bool failed = false;
};

// The node's condition applies at instrIndex only when no tst lies at or before it in that node;
// otherwise the flags come from that tst and 0 is returned. An index past the end is taken as the
// last instruction, and an index below 0 finds no tst.
unsigned long long irCompiler::conditionBefore(const ATArray<unsigned long long> &path, int nodeIndex,
                                               int instrIndex) const
{
    if (nodeIndex < 0 || nodeIndex >= path.length())
        return 0;
    const int n = nodes.indexOf(path.at(nodeIndex));
    if (n < 0)
        return 0;
    const irGuestInstruction &insn = nodes.valueAt(n).insn;
    const int len = insn.code.length();
    for (int i = instrIndex < len ? instrIndex : len - 1; i >= 0; --i) {
        if (insn.code.at(i).opcode == irTst)
            return 0;
    }
    return insn.cond;
}

// nodeIndex is clamped to the last path node, and a failure anywhere discards even the part
// already built.
irExpr irCompiler::valueExpr(const ATArray<unsigned long long> &path, unsigned long long id,
                             unsigned long long condition, int nodeIndex, int instrIndex)
{
    ValueSearch s{path, 0, false};
    if (nodeIndex >= path.length())
        nodeIndex = path.length() - 1;
    const irExpr r = valueAt(s, id, condition, nodeIndex, instrIndex);
    return s.failed ? irExpr() : r;
}

// An immediate becomes a constant. A register or temporary starts a nested search just before the
// instruction, one level deeper, and fails once depth passes maxDepth.
irExpr irCompiler::operandExpr(ValueSearch &s, const irInstruction &ins, int k,
                               unsigned long long condition, int nodeIndex, int instrIndex)
{
    if (s.failed)
        return irExpr();
    switch (ins.kind[k]) {
    case operandImmediate: {
        irExpr r;
        r.append(exprConstant);
        r.append(ins.value[k]);
        return r;
    }
    case operandRegister:
    case operandTemp: {
        const unsigned long long id = ins.kind[k] == operandRegister ? ins.value[k] : ~ins.value[k];
        if (++s.depth > maxDepth)
            s.failed = true;
        const irExpr r = s.failed ? irExpr() : valueAt(s, id, condition, nodeIndex, instrIndex);
        --s.depth;
        return r;
    }
    default: {
        // No operand: nothing stands there; the value is not expressed further.
        irExpr r;
        r.append(exprEntryValue);
        r.append(~0ULL);
        return r;
    }
    }
}

// Walks the path backwards from instrIndex in nodeIndex, each node's instructions last first, and
// stops at the first instruction that gives id its value. The expression is written in prefix
// form.
irExpr irCompiler::valueAt(ValueSearch &s, unsigned long long id, unsigned long long condition,
                           int nodeIndex, int instrIndex)
{
    irExpr result;
    const ATArray<unsigned long long> &path = s.path;
    unsigned long long cw = condition;
    // Appends a source's expression; the whole value fails with it.
    auto add = [&](const irExpr &e) {
        if (s.failed || result.length() + e.length() > irExprSizeLimit)
            s.failed = true;
        else
            result.append(e);
    };
    // Earlier path nodes are searched until a result is found or the search fails.
    for (int k = nodeIndex; k >= 0 && result.isEmpty() && !s.failed; --k) {
        const unsigned long long address = path.at(k);
        const int ni = nodes.indexOf(address);
        if (ni < 0)
            continue;
        const irValueInfo &node = nodeAt(ni);
        const ATArray<irInstruction> code = node.insn.code; // shared, read only
        const unsigned long long K = node.insn.cond;
        int i = code.length() - 1;
        // Only the starting node begins at instrIndex; earlier nodes start from their last
        // instruction.
        if (k == nodeIndex && instrIndex < i)
            i = instrIndex;
        while (i >= 0 && result.isEmpty() && !s.failed) {
            const unsigned long long cwBefore = cw;
            int e = i;
            bool flagMark = false;
            // A tst and the instruction before it, which sets the flags, are taken as one step. cw
            // becomes the condition holding before that flag setter.
            if (code.at(i).opcode == irTst) {
                e = i - 1;
                flagMark = true;
                cw = conditionBefore(path, k, i - 2);
                if (e < 0)
                    break; // a tst with nothing before it marks nothing
            }
            const irInstruction &ins = code.at(e);
            const bool destIsId = standsFor(ins, 0, id);
            const unsigned long long op = ins.opcode;
            if (op == irMov && destIsId) {
                add(operandExpr(s, ins, 1, cw, k, e - 1));
            } else if (op == irNot && destIsId) {
                const unsigned long long w = node.insn.operandWidth(e, 0, registers);
                result.append(exprUnary);
                result.append(irNot);
                result.append(w);
                if (ins.kind[1] == operandImmediate) {
                    result.append(exprConstant);
                    result.append(ins.value[1]);
                } else {
                    add(operandExpr(s, ins, 1, cw, k, e - 1));
                }
            } else if (op >= irAdd && op <= irRor && destIsId) {
                const unsigned long long w = node.insn.operandWidth(e, 0, registers);
                result.append(exprBinary);
                result.append(op);
                result.append(w);
                add(operandExpr(s, ins, 1, cw, k, e - 1));
                add(operandExpr(s, ins, 2, cw, k, e - 1));
            } else if (op == irCall) {
                if ((long long)id >= 0) {
                    const int n = registers.callClobbered.length();
                    for (int j = 0; j < n; ++j) {
                        if ((registers.callClobbered.at(j) & 0xFFFFFFFFULL) == id) {
                            result = definition(id, address, e);
                            break;
                        }
                    }
                }
            } else if (op == irLd && destIsId) {
                result.append(exprLoad);
                result.append(ins.value[2]);
                add(operandExpr(s, ins, 1, cw, k, e - 1));
            } else if (flagMark && op == irSub && !destIsId && cwBefore == condLS && standsFor(ins, 1, id)
                       && ins.kind[2] == operandImmediate) {
                result.append(exprRange);
                result.append(0);
                result.append(ins.value[2]);
                add(operandExpr(s, ins, 1, cw, k, e - 1));
            }
            // Resumes before the step just read, so a flag setter paired with a tst is not read
            // again.
            i = e - 1;
        }
        if (!result.isEmpty() || s.failed)
            break;
        // Nothing on this node defines a register, so a fully known slot in the node's entry state
        // supplies a constant; temporaries have no entry slot.
        if ((long long)id >= 0) {
            const irSlot *slot = node.entryState.slot((long long)id);
            if (slot && slot->fullyKnown()) {
                result.append(exprConstant);
                result.append(slot->value);
                break;
            }
        }
        // Moving to the previous node, its own condition holds for its code.
        cw = K;
    }
    if (s.failed)
        return irExpr();
    // An id not defined anywhere on the path is its value at entry.
    if (result.isEmpty()) {
        result.append(exprEntryValue);
        result.append(id);
    }
    return result;
}

// ---- value sets ------------------------------------------------------------------

namespace {

// Reads the prefix expression at p, advancing p, and gives the finite set of values it can take.
// An empty set means unknown or too many; nesting is capped at maxDepth + 8.
ATSet<unsigned long long> valuesAt(const irExpr &code, int &p, int depth)
{
    ATSet<unsigned long long> r;
    if (p < 0 || p >= code.length() || depth > maxDepth + 8)
        return r;
    const unsigned long long k = code.at(p);
    switch (k) {
    case exprConstant:
        if (p + 2 > code.length())
            return r;
        r.insert(code.at(p + 1));
        p += 2;
        return r;
    case exprBinary: {
        if (p + 3 > code.length())
            return r;
        const unsigned long long op = code.at(p + 1);
        const unsigned long long w = code.at(p + 2);
        // Add and subtract with carry depend on the carry flag, so they are not folded.
        if (op == irAdc || op == irSbc)
            return r;
        p += 3;
        const ATSet<unsigned long long> a = valuesAt(code, p, depth + 1);
        const ATSet<unsigned long long> b = valuesAt(code, p, depth + 1);
        if (a.isEmpty() || b.isEmpty())
            return r;
        // For example, 400 × 300 = 120000 pairs exceeds maxPairs and gives the empty set.
        if ((unsigned long long)a.count() * (unsigned long long)b.count() > maxPairs)
            return r;
        unsigned long long v;
        // Folding zeros first checks that the opcode can be folded at width w before any pair is
        // tried.
        if (!irFoldConstants(op, 0, 0, w, v))
            return r;
        const ATArray<unsigned long long> &av = a.values();
        const ATArray<unsigned long long> &bv = b.values();
        for (int i = 0; i < av.length(); ++i) {
            for (int j = 0; j < bv.length(); ++j) {
                irFoldConstants(op, av.at(i), bv.at(j), w, v);
                r.insert(v);
            }
        }
        return r;
    }
    case exprUnary: {
        if (p + 3 > code.length())
            return r;
        const unsigned long long op = code.at(p + 1);
        const unsigned long long w = code.at(p + 2);
        p += 3;
        const ATSet<unsigned long long> a = valuesAt(code, p, depth + 1);
        if (a.isEmpty() || (unsigned long long)a.count() > maxPairs || op != irNot || w < 1 || w > 64)
            return r;
        const ATArray<unsigned long long> &av = a.values();
        for (int i = 0; i < av.length(); ++i)
            r.insert(~av.at(i) & irWidthMask(w));
        return r;
    }
    // A range stands for every value from low to high inclusive, and the operand expression after
    // it is skipped. If high < low, the difference wraps to a huge number and is rejected.
    case exprRange: {
        if (p + 3 > code.length())
            return r;
        const unsigned long long low = code.at(p + 1);
        const unsigned long long high = code.at(p + 2);
        p += 3;
        if (high - low > maxRange)
            return r;
        irSkipExpr(code, &p);
        // Stopping on v == high lets a range ending at ~0 finish without wrapping.
        for (unsigned long long v = low;; ++v) {
            r.insert(v);
            if (v == high)
                break;
        }
        return r;
    }
    default:
        return r;
    }
}

} // namespace

// position is optional: it gives the start, 0 when null, and receives the position after what was
// read.
ATSet<unsigned long long> irExprValues(const irExpr &code, int *position)
{
    int p = position ? *position : 0;
    ATSet<unsigned long long> r = valuesAt(code, p, 0);
    if (position)
        *position = p;
    return r;
}
