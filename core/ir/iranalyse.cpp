// The analysis driver and the graph simplification.
//
// simplifyGraph drops nodes that never run or only jump on, merges straight
// chains and threads single-predecessor branch targets into their branch,
// until no rule applies.  Beyond the plain rules: a jump to itself (an idle
// loop) is kept, the entry node is never removed, an empty successor with
// other predecessors is re-aimed rather than absorbed, and an edge re-aimed
// past a jump-only node keeps the back-edge kind of the edge it replaces, so
// every cycle keeps a back edge.

#include "ircompiler.h"

namespace {

// Opcodes up to irRor, irLd and those above irRet count as computing; cleanUp's dead-temporary
// pass reads operand 0 of these as a destination, and of all others as a source.
bool isComputing(unsigned long long op)
{
    return op <= irRor || op == irLd || op > irRet;
}

// Counts operands by the highest slot in use, so slots are taken to fill from 0; kinds {temp,
// register, none} give 2.
int operandCount(const irInstruction &x)
{
    return x.kind[2] != operandNone ? 3 : x.kind[1] != operandNone ? 2 : x.kind[0] != operandNone ? 1 : 0;
}

irInstruction failInstruction()
{
    // All other fields stay zeroed.
    irInstruction f{};
    f.opcode = irFail;
    return f;
}

} // namespace

// Checks the code first and, on any error, replaces it with a single irFail; otherwise drops
// computing instructions whose temporary result is never read.
void irGuestInstruction::cleanUp()
{
    const int n = code.length();
    ATSet<unsigned long long> defined;
    bool error = false;
    for (int i = 0; i < n && !error; ++i) {
        const irInstruction &x = code.at(i);
        const int cnt = operandCount(x);
        const unsigned long long op = x.opcode;
        if (op == irTst) {
            // irTst must follow an instruction whose opcode is at most irRor; its own operands are
            // neither checked nor defined.
            if (i == 0 || code.at(i - 1).opcode > irRor)
                error = true;
            continue;
        }
        int firstSource = 1;
        // A block ender must be last; it and irCall, irSt read every operand, so none of them has
        // a destination.
        if (op == irJmp || op == irRet || op == irFail) {
            if (i != n - 1)
                error = true;
            firstSource = 0;
        } else if (op == irCall || op == irSt) {
            firstSource = 0;
        }
        for (int k = firstSource; k < cnt; ++k) {
            // A temporary must be written by an earlier instruction before it is read.
            if (x.kind[k] == operandTemp && !defined.contains(x.value[k]))
                error = true;
        }
        // Operand 0 of the other opcodes is a destination: a temporary becomes defined, a register
        // is accepted, any other kind is an error.
        if (firstSource == 1 && cnt >= 1) {
            if (x.kind[0] == operandTemp)
                defined.insert(x.value[0]);
            else if (x.kind[0] != operandRegister)
                error = true;
        } else if (firstSource == 1) {
            error = true; // a destination that is no operand at all
        }
    }
    if (error) {
        code.clear();
        code.append(failInstruction());
        return;
    }
    // Dead temporaries.
    int i = 0;
    while (i < code.length()) {
        const irInstruction x = code.at(i);
        // Only a computing instruction writing a temporary, and not reported by setsFlags(i), is a
        // candidate; all others are kept.
        if (!(isComputing(x.opcode) && x.kind[0] == operandTemp && !setsFlags(i))) {
            ++i;
            continue;
        }
        const unsigned long long t = x.value[0];
        bool used = false;
        for (int j = i + 1; j < code.length(); ++j) {
            const irInstruction &y = code.at(j);
            // An irTst is passed over, so its operands never count as uses.
            if (y.opcode == irTst)
                continue;
            const int cnt = operandCount(y);
            const int firstSource = isComputing(y.opcode) ? 1 : 0;
            for (int k = firstSource; k < cnt && !used; ++k)
                used = y.kind[k] == operandTemp && y.value[k] == t;
            if (used)
                break;
            // Writing t again before any read ends the search: the value computed at i is never
            // read.
            if (isComputing(y.opcode) && y.kind[0] == operandTemp && y.value[0] == t)
                break; // redefined
        }
        // After a removal i stays, so the instruction now at i is looked at next.
        if (used)
            ++i;
        else
            code.remove(i);
    }
}

// Counts the edges leaving address among those forEachEdge gives for it; to, when given, receives
// the target of the last one counted.
int irCompiler::successorCount(unsigned long long address, unsigned long long *to)
{
    int n = 0;
    forEachEdge(address, [&](const irRange &e) {
        if (e.from == address) {
            ++n;
            if (to)
                *to = e.to;
        }
    });
    return n;
}

int irCompiler::predecessorCount(unsigned long long address)
{
    int n = 0;
    // Each edge into address counts once, a self edge included.
    forEachEdge(address, [&](const irRange &e) { n += e.to == address; });
    return n;
}

// True when address can take in a successor, left in successor; on false, successor may already
// hold a fall-through target, so callers must go by the result.
bool irCompiler::canAbsorbSuccessor(unsigned long long address, unsigned long long &successor)
{
    const irValueInfo &a = nodes.valueRef(address);
    const unsigned long long aCond = a.insn.cond;
    const bool aSets = a.marks.contains(markSetsFlags);
    unsigned long long s = successor;
    if (successorCount(address, &s) == 1 && predecessorCount(s) == 1 && s != address) {
        const int si = nodes.indexOf(s);
        // The single successor must have the same condition, and a node that sets flags can take
        // it in only when that node is unconditional itself.
        if (si >= 0 && nodeAt(si).insn.cond == aCond && (!aSets || aCond == 0)) {
            successor = s;
            return true;
        }
    }
    const ATArray<int> list = edges.indicesOf(address);
    for (int i = 0; i < list.length(); ++i) {
        const irRange &e = edges.block()->values.at(list.at(i));
        // Otherwise only fall-through successors are candidates.
        if (e.from != address || !e.kinds.contains(edgeFallThrough))
            continue;
        successor = e.to;
        const int si = nodes.indexOf(e.to);
        if (si < 0)
            continue;
        // An empty or never-run successor is absorbed only when this node is
        // its one way in; otherwise the other predecessors would lose it.
        if (predecessorCount(e.to) != 1)
            continue;
        const irValueInfo &sn = nodeAt(si);
        if (sn.insn.code.isEmpty())
            return true;
        // A conditional successor marked skipped and never executed is absorbed as well.
        if (sn.insn.cond != 0 && sn.marks.contains(markSkipped) && !sn.marks.contains(markExecuted))
            return true;
    }
    return false;
}

void irCompiler::analyse()
{
    ATSet<unsigned long long> pathSet;
    // Every table from a previous analysis is reset before the graph is explored again from entry.
    edges = ATMultiHash<irRange>();
    nodes.clear();
    const int count = registers.names.length();
    registerCounters.clear();
    registerCounters.resize(count);
    // One counter per register name, each starting at 0.
    registerCounters.fill(0);
    stackSlots.release();
    triples.clear();
    addEdge(entry, entry, 0, true);
    explore(entry);
    // Back edges are marked on the explored graph and inputs scanned after that; each pass has a
    // set of its own, released once done.
    markBackEdges(pathSet, entry);
    pathSet.release();
    ATSet<unsigned long long> inputSet;
    scanInputs(inputSet, entry);
    inputSet.release();
}

void irCompiler::simplifyGraph()
{
    // Moves an edge to [from, to], uniting its kinds with an edge already there.
    auto store = [this](irRange e, unsigned long long from, unsigned long long to) {
        // When an edge already joins from and to, the moved edge takes its kinds too, so two edges
        // landing on one pair keep all their kinds.
        e.from = from;
        e.to = to;
        const ATSet<int> there = edges(from, to).kinds;
        e.kinds.unite(there);
        edges.insert(from, to, e);
    };
    // Removes a trailing irJmp before other code is appended and reruns cleanUp, which may drop
    // temporaries or turn the code into a single irFail.
    auto dropLastJump = [](irGuestInstruction &g) {
        const int n = g.code.length();
        if (n && g.code.at(n - 1).opcode == irJmp) {
            g.code.remove(n - 1);
            g.cleanUp();
        }
    };

    // After any change index goes back to 0, so the loop ends only after a full pass in which no
    // rule applies.
    int index = 0;
    while (index < nodes.count()) {
        const unsigned long long A = nodes.keyAt(index);
        irValueInfo &a = nodes.valueRef(A);
        const bool dead = a.neverRuns();
        unsigned long long S = A;
        const int succ = successorCount(A, &S);

        // Rule 1: dead or jump-only.
        const bool jumpOnly = succ == 1 && a.insn.code.length() == 1 && a.insn.code.at(0).opcode == irJmp;
        const bool removes = succ != 0;
        // A node with a successor is kept when it jumps to itself or is the entry; a node with no
        // successor stays as a path end holding one irFail.
        if ((dead || jumpOnly) && !(removes && (S == A || A == entry))) {
            a.insn.code.clear();
            a.marks.remove(markSkipped);
            a.marks.remove(markSetsFlags);
            if (!removes) {
                a.marks.insert(markPathEnd);
                a.insn.code.append(failInstruction());
                ++index;
                continue;
            }
            const ATSet<int> aToS = edges(A, S).kinds;
            // If A to S is a back edge, every edge re-aimed at S becomes one too, so a cycle
            // through A keeps its back edge.
            const bool backToS = aToS.contains(edgeBack);
            const ATArray<irRange> list = edges.values(A);
            // Only edges into A are re-aimed at S; store unites kinds where an edge already
            // reaches S.
            for (int i = 0; i < list.length(); ++i) {
                irRange e = list.at(i);
                if (e.to != A)
                    continue;
                if (backToS)
                    e.kinds.insert(edgeBack);
                store(e, e.from, S);
            }
            nodes.remove(A);
            edges.remove(A);
            index = 0;
            continue;
        }

        // Rule 2: absorb a successor.
        unsigned long long T = A;
        // Dead nodes never absorb; an answer naming A itself, the entry or a node no longer in
        // nodes is refused.
        if (!dead && canAbsorbSuccessor(A, T) && T != A && T != entry && nodes.indexOf(T) >= 0) {
            // Held by value, so its code and marks stay usable after T is removed.
            const irValueInfo s = nodes.valueRef(T);
            // A never-run successor adds no code or marks; only its outgoing edges move to A.
            if (!s.neverRuns()) {
                irValueInfo &an = nodes.valueRef(A);
                dropLastJump(an.insn);
                an.insn.code.append(s.insn.code);
                an.marks.unite(s.marks);
            }
            const ATArray<irRange> list = edges.values(T);
            for (int i = 0; i < list.length(); ++i) {
                // T's outgoing edges now leave from A.
                if (list.at(i).from == T)
                    store(list.at(i), A, list.at(i).to);
            }
            nodes.remove(T);
            edges.remove(T);
            index = 0;
            continue;
        }

        // Rule 3: thread a branch target.
        if (a.insn.cond != 0 && succ == 2) {
            const ATArray<int> list = edges.indicesOf(A);
            bool found = false;
            unsigned long long target = 0;
            for (int i = 0; i < list.length() && !found; ++i) {
                const irRange &e = edges.block()->values.at(list.at(i));
                if (e.from != A || !e.kinds.contains(edgeJump) || e.to == A || e.to == entry)
                    continue;
                const int ti = nodes.indexOf(e.to);
                if (ti < 0 || predecessorCount(e.to) != 1)
                    continue;
                const irValueInfo &tn = nodeAt(ti);
                const irValueInfo &an = nodes.valueRef(A);
                // The target must be unconditional, or share A's condition while A does not set
                // flags.
                if (tn.insn.cond == 0 || (!an.marks.contains(markSetsFlags) && tn.insn.cond == an.insn.cond)) {
                    found = true;
                    target = e.to;
                }
            }
            if (found) {
                // Counted before any edge moves, to decide below how the target's fall-through
                // edge is treated.
                const int n = successorCount(target);
                const irValueInfo t = nodes.valueRef(target);
                {
                    irValueInfo &an = nodes.valueRef(A);
                    dropLastJump(an.insn);
                    if (!t.neverRuns()) {
                        an.insn.code.append(t.insn.code);
                        an.marks.unite(t.marks);
                    }
                }
                const ATArray<irRange> out = edges.values(target);
                for (int i = 0; i < out.length(); ++i) {
                    irRange e = out.at(i);
                    if (e.from != target)
                        continue;
                    if (e.kinds.contains(edgeFallThrough)) {
                        // A target with more than one successor has its fall-through edge left
                        // out; with one, the fall-through becomes a jump.
                        if (n > 1)
                            continue;
                        e.kinds.remove(edgeFallThrough);
                        if (!e.kinds.contains(edgeJump)) {
                            e.kinds.insert(edgeJump);
                            irGuestInstruction &g = nodes.valueRef(A).insn;
                            const int len = g.code.length();
                            // An explicit irJmp to the old fall-through target is appended unless
                            // A's code already ends in a jump.
                            if (!(len && g.code.at(len - 1).opcode == irJmp)) {
                                irInstruction j{};
                                j.opcode = irJmp;
                                j.kind[0] = operandImmediate;
                                j.value[0] = e.to;
                                g.code.append(j);
                            }
                        }
                    }
                    store(e, A, e.to);
                }
                nodes.remove(target);
                edges.remove(target);
                index = 0;
                continue;
            }
        }
        ++index;
    }
}
