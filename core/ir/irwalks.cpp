// Path walks over the analysed graph: loop back edges and the code's inputs.
//
// Both walks are defined over every simple path from the entry, which grows
// exponentially with branches that join again.  They are built with bounded
// work and the same results:
//  - markBackEdges: on a reducible graph an edge u -> v closes a loop on some
//    simple path exactly when v dominates u, so dominators (iterative, in
//    reverse post-order) decide it.  An irreducible graph walks the paths
//    under a budget of node visits; past it the edges to dominators and the
//    retreating edges of one depth-first search in edge order are marked, so
//    every cycle keeps a back edge.
//  - scanInputs: the walk from a node depends only on the node, the class of
//    each counter (0, written, input, saved at an offset), the path's nodes
//    in the node's strongly connected component (only they can block it),
//    and what the stack checks can see of the path before it (per register
//    and temporary: the entry stack pointer plus or minus a constant, a
//    constant, or neither).  A walk seen before applies its recorded net
//    effect (the registers it left as inputs; its stack slots are already
//    in).  Past a budget of node visits, a walk not seen before marks as
//    inputs the flag registers of reachable conditional nodes and the source
//    registers of reachable code whose counters are 0 or below, and adds no
//    stack slot.
// The skip side of a conditional node is not walked when its next address is
// already on the path (that nested walk would never end).  Stack offsets are
// read as signed numbers at the stack register's width, so SP - 0 and offsets
// reached after the stack pointer moved count as the offsets they are.  A
// node's saves and restores are undone latest first.  A write to a register
// index outside the register file is not counted, as a read of one is not
// marked: counted on every counter it would lift an input's mark to 0, and a
// save of that register in the same node would then wipe the input.

#include "ircompiler.h"

#include <map>
#include <vector>

namespace {

constexpr long long walkBudget = 2000000;

// Successors of a node in edge order (edges listed for it that leave it).
void successors(irCompiler &c, unsigned long long a, ATArray<unsigned long long> &out)
{
    out.clear();
    c.forEachEdge(a, [&](const irRange &e) {
        if (e.from == a)
            out.append(e.to);
    });
}

} // namespace

// ---- counters ------------------------------------------------------------------

void irCompiler::countWrite(unsigned long long r)
{
    const int n = registerCounters.length();
    if (r < (unsigned long long)n) {
        if (registerCounters.at(int(r)) >= 0)
            ++registerCounters[int(r)];
    } else {
        for (int i = 0; i < n; ++i)
            ++registerCounters[i];
    }
}

void irCompiler::uncountWrite(unsigned long long r)
{
    const int n = registerCounters.length();
    if (r < (unsigned long long)n) {
        if (registerCounters.at(int(r)) >= 0)
            --registerCounters[int(r)];
    } else {
        for (int i = 0; i < n; ++i)
            --registerCounters[i];
    }
}

void irCompiler::markRead(unsigned long long r)
{
    if (r < (unsigned long long)registerCounters.length() && registerCounters.at(int(r)) <= 0)
        registerCounters[int(r)] = -1;
}

bool irCompiler::markSaved(unsigned long long r, int a)
{
    if (r >= (unsigned long long)registerCounters.length() || registerCounters.at(int(r)) != 0)
        return false;
    registerCounters[int(r)] = a - 1;
    return true;
}

bool irCompiler::markRestored(unsigned long long r, int a)
{
    if (r >= (unsigned long long)registerCounters.length() || registerCounters.at(int(r)) != a - 1)
        return false;
    registerCounters[int(r)] = 0;
    return true;
}

// ---- back edges ------------------------------------------------------------------

void irCompiler::markBackEdgesWalk(ATSet<unsigned long long> &pathSet, unsigned long long address,
                                   long long &budget)
{
    if (--budget < 0)
        return;
    const ATArray<int> idx = edges.indicesOf(address);
    pathSet.insert(address);
    for (int i = 0; i < idx.length() && budget >= 0; ++i) {
        irRange &e = edges.valueAt(idx.at(i));
        if (e.from != address)
            continue;
        if (!pathSet.contains(e.to))
            markBackEdgesWalk(pathSet, e.to, budget);
        else
            edges.valueAt(idx.at(i)).kinds.insert(edgeBack);
    }
    pathSet.remove(address);
}

void irCompiler::markBackEdges(ATSet<unsigned long long> &pathSet, unsigned long long address)
{
    // Depth-first order from the address (edge order), iteratively.
    ATHash<unsigned long long, int> order; // node -> post-order number
    ATArray<unsigned long long> post;
    ATArray<unsigned long long> preorder;
    {
        ATHash<unsigned long long, int> state; // 1 on stack, 2 done
        struct Frame
        {
            unsigned long long node;
            ATArray<unsigned long long> succ;
            int next;
        };
        std::vector<Frame> stack;
        auto push = [&](unsigned long long n) {
            Frame f{n, ATArray<unsigned long long>(), 0};
            successors(*this, n, f.succ);
            state[n] = 1;
            preorder.append(n);
            stack.push_back(f);
        };
        push(address);
        while (!stack.empty()) {
            Frame &f = stack.back();
            if (f.next < f.succ.length()) {
                const unsigned long long s = f.succ.at(f.next++);
                if (state.indexOf(s) < 0 && !pathSet.contains(s))
                    push(s);
                continue;
            }
            state[f.node] = 2;
            order[f.node] = post.length();
            post.append(f.node);
            stack.pop_back();
        }
    }
    const int n = post.length();
    // Predecessors among the reached nodes.
    std::vector<std::vector<int>> preds(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ATArray<unsigned long long> succ;
        successors(*this, post.at(i), succ);
        for (int j = 0; j < succ.length(); ++j) {
            const int k = order.indexOf(succ.at(j));
            if (k >= 0)
                preds[size_t(order.valueAt(k))].push_back(i);
        }
    }
    // Immediate dominators by post-order number (Cooper, Harvey, Kennedy).
    std::vector<int> idom(static_cast<size_t>(n), -1);
    const int root = n - 1;
    idom[size_t(root)] = root;
    for (bool changed = true; changed;) {
        changed = false;
        for (int b = n - 2; b >= 0; --b) {
            int nd = -1;
            for (int p : preds[size_t(b)]) {
                if (idom[size_t(p)] < 0)
                    continue;
                if (nd < 0) {
                    nd = p;
                    continue;
                }
                int x = p, y = nd;
                while (x != y) {
                    while (x < y)
                        x = idom[size_t(x)];
                    while (y < x)
                        y = idom[size_t(y)];
                }
                nd = x;
            }
            if (nd >= 0 && idom[size_t(b)] != nd) {
                idom[size_t(b)] = nd;
                changed = true;
            }
        }
    }
    auto dominates = [&](int v, int u) {
        while (true) {
            if (u == v)
                return true;
            if (u == root || idom[size_t(u)] < 0)
                return false;
            u = idom[size_t(u)];
        }
    };
    // Retreating edges: the target is an ancestor in the search (its post
    // number is not lower, and it was entered earlier).
    ATHash<unsigned long long, int> pre;
    for (int i = 0; i < preorder.length(); ++i)
        pre[preorder.at(i)] = i;
    bool reducible = true;
    auto forEachEdge = [&](auto f) {
        for (int i = 0; i < n; ++i) {
            const unsigned long long u = post.at(i);
            const ATArray<int> idx = edges.indicesOf(u);
            for (int j = 0; j < idx.length(); ++j) {
                const irRange &e = edges.valueAt(idx.at(j));
                if (e.from != u)
                    continue;
                const int k = order.indexOf(e.to);
                if (k < 0)
                    continue;
                f(idx.at(j), i, order.valueAt(k));
            }
        }
    };
    auto isRetreating = [&](int u, int v) {
        // v is an ancestor of u in the search tree: entered before u, finished after.
        return pre[post.at(v)] <= pre[post.at(u)] && v >= u;
    };
    forEachEdge([&](int, int u, int v) {
        if (isRetreating(u, v) && !dominates(v, u))
            reducible = false;
    });
    if (!reducible) {
        long long budget = walkBudget;
        markBackEdgesWalk(pathSet, address, budget);
        if (budget >= 0)
            return;
        // Out of budget: the walk's marks stay; make sure every cycle has one.
        forEachEdge([&](int e, int u, int v) {
            if (dominates(v, u) || isRetreating(u, v))
                edges.valueAt(e).kinds.insert(edgeBack);
        });
        return;
    }
    forEachEdge([&](int e, int u, int v) {
        if (dominates(v, u))
            edges.valueAt(e).kinds.insert(edgeBack);
    });
}

// ---- inputs ------------------------------------------------------------------------

struct irCompiler::InputWalk
{
    long long budget = walkBudget;
    bool viewNeeded = false;
    ATArray<unsigned long long> viewIds; // registers, then complemented temporaries
    ATHash<unsigned long long, int> scc;  // node -> component
    ATSet<unsigned long long> joins;      // nodes a walk can reach more than one way
    std::map<std::vector<unsigned long long>, std::vector<int>> memo;
};

bool irCompiler::stackCheck(ATSet<unsigned long long> &pathSet, unsigned long long address,
                            const irInstruction &ins, int index, unsigned long long condition, bool store)
{
    if (registers.stackRegister < 0)
        return false;
    unsigned long long id;
    if (ins.kind[1] == operandRegister)
        id = ins.value[1];
    else if (ins.kind[1] == operandTemp)
        id = ~ins.value[1];
    else
        return false;
    const ATArray<unsigned long long> path = pathSet.values();
    const irExpr e = valueExpr(path, id, condition, path.length() - 1, index - 1);
    const irExpr s = irSimplifyExpr(e, nullptr);
    if (s.isEmpty())
        return false;
    const unsigned long long S = (unsigned long long)registers.stackRegister;
    const unsigned long long w = registers.width(S);
    const int len = s.length();
    auto at = [&](int i) { return s.at(i); };
    if (len == 2 && at(0) == exprEntryValue && at(1) == S) {
        stackSlots.insert(0);
        return false;
    }
    if (len != 7 || at(0) != exprBinary || at(2) != w)
        return false;
    // The constant is a w-bit number: after a push, (SP - 8) + 12 folds to
    // SP - 0xFFFFFFFC at 32 bits, which is SP + 4.
    auto signedAtWidth = [w](unsigned long long d) -> long long {
        if (w >= 64 || w == 0)
            return (long long)d;
        d &= irWidthMask(w);
        return ((d >> (w - 1)) & 1) ? (long long)(d | ~irWidthMask(w)) : (long long)d;
    };
    long long offset; // from the entry stack pointer
    if (at(1) == irAdd && at(3) == exprEntryValue && at(4) == S && at(5) == exprConstant)
        offset = signedAtWidth(at(6));
    else if (at(1) == irAdd && at(3) == exprConstant && at(5) == exprEntryValue && at(6) == S)
        offset = signedAtWidth(at(4));
    else if (at(1) == irSub && at(3) == exprEntryValue && at(4) == S && at(5) == exprConstant
             && signedAtWidth(at(6)) != (long long)(1ULL << 63))
        offset = -signedAtWidth(at(6));
    else
        return false;
    if (offset >= 0) {
        stackSlots.insert(offset);
        return false;
    }
    // Below the entry stack pointer: a candidate save or restore.
    const long long d = -offset;
    if (d > 0x7FFFFFFF || ins.kind[0] != operandRegister)
        return false;
    const unsigned long long R = ins.value[0];
    if (R >= (unsigned long long)registers.names.length() || registers.width(R) != 8 * ins.value[2])
        return false;
    const bool ok = store ? markSaved(R, int(-d)) : markRestored(R, int(-d));
    if (!ok)
        return false;
    triples.insertMulty(address, irTriple{store ? 1 : 0, int(R), int(d)});
    return true;
}

void irCompiler::scanInputs(ATSet<unsigned long long> &pathSet, unsigned long long address)
{
    InputWalk w;
    // Components (Tarjan, iterative) over the nodes reachable from the address.
    {
        ATHash<unsigned long long, int> index, low;
        ATArray<unsigned long long> stack;
        ATSet<unsigned long long> onStack;
        int counter = 0, comps = 0;
        struct Frame
        {
            unsigned long long node;
            ATArray<unsigned long long> succ;
            int next;
        };
        std::vector<Frame> frames;
        auto enter = [&](unsigned long long v) {
            index[v] = counter;
            low[v] = counter;
            ++counter;
            stack.append(v);
            onStack.insert(v);
            Frame f{v, ATArray<unsigned long long>(), 0};
            successors(*this, v, f.succ);
            // the skip side of a conditional node is a way on too
            const int ni = nodes.indexOf(v);
            if (ni >= 0 && nodeAt(ni).insn.cond != 0 && nodes.indexOf(v + 4) >= 0)
                f.succ.append(v + 4);
            frames.push_back(f);
        };
        enter(address);
        while (!frames.empty()) {
            Frame &f = frames.back();
            if (f.next < f.succ.length()) {
                const unsigned long long s = f.succ.at(f.next++);
                if (index.indexOf(s) < 0) {
                    enter(s);
                } else if (onStack.contains(s)) {
                    const unsigned long long v = f.node;
                    if (index[s] < low[v])
                        low[v] = index[s];
                }
                continue;
            }
            const unsigned long long v = f.node;
            frames.pop_back();
            if (!frames.empty()) {
                const unsigned long long p = frames.back().node;
                if (low[v] < low[p])
                    low[p] = low[v];
            }
            if (low[v] == index[v]) {
                while (true) {
                    const unsigned long long x = stack.takeLast();
                    onStack.remove(x);
                    w.scc[x] = comps;
                    if (x == v)
                        break;
                }
                ++comps;
            }
        }
    }
    // What the stack checks could see: every register and every temporary number in use.
    if (registers.stackRegister >= 0) {
        ATSet<unsigned long long> temps;
        for (int i = 0; i < nodes.count(); ++i) {
            const ATArray<irInstruction> &code = nodeAt(i).insn.code;
            for (int j = 0; j < code.length(); ++j) {
                const irInstruction &x = code.at(j);
                if ((x.opcode == irLd || x.opcode == irSt) && x.kind[1] != operandImmediate)
                    w.viewNeeded = true;
                for (int k = 0; k < 3; ++k) {
                    if (x.kind[k] == operandTemp)
                        temps.insert(~x.value[k]);
                }
            }
        }
        for (int r = 0; r < registers.names.length(); ++r)
            w.viewIds.append((unsigned long long)r);
        for (int i = 0; i < temps.count(); ++i)
            w.viewIds.append(temps.valueAt(i));
    }
    // Only a node reached more than one way can repeat a walk: a join, or the
    // skip side of a conditional node.
    for (int i = 0; i < nodes.count(); ++i) {
        const unsigned long long a = nodes.keyAt(i);
        const int before = nodes.indexOf(a - 4);
        if (predecessorCount(a) >= 2 || (before >= 0 && nodeAt(before).insn.cond != 0))
            w.joins.insert(a);
    }
    scanNode(w, pathSet, address);
}

void irCompiler::scanNode(InputWalk &w, ATSet<unsigned long long> &pathSet, unsigned long long address)
{
    const int counters = registerCounters.length();
    // The key of this walk; only where a walk can repeat.
    const bool memoised = w.joins.contains(address);
    std::vector<unsigned long long> key;
    key.push_back(address);
    for (int r = 0; r < counters; ++r) {
        const int c = registerCounters.at(r);
        key.push_back(c == 0 ? 0 : c > 0 ? 1 : c == -1 ? 2 : 3 + (unsigned long long)(-(long long)c - 1));
    }
    const int myScc = w.scc.indexOf(address) >= 0 ? w.scc[address] : -1;
    const ATArray<unsigned long long> path = memoised ? pathSet.values() : ATArray<unsigned long long>();
    key.push_back(~0ULL);
    for (int i = 0; i < path.length(); ++i) {
        const int k = w.scc.indexOf(path.at(i));
        if (k >= 0 && w.scc.valueAt(k) == myScc)
            key.push_back(path.at(i));
    }
    key.push_back(~0ULL);
    if (w.viewNeeded && path.length()) {
        const int last = path.length() - 1;
        const int ni = nodes.indexOf(path.at(last));
        const int li = ni < 0 ? -1 : nodeAt(ni).insn.code.length() - 1;
        const unsigned long long S = (unsigned long long)registers.stackRegister;
        for (int i = 0; i < w.viewIds.length(); ++i) {
            const irExpr s = irSimplifyExpr(valueExpr(path, w.viewIds.at(i), 0, last, li), nullptr);
            const int len = s.length();
            const bool constant = len == 2 && s.at(0) == exprConstant;
            const bool sp = len == 2 && s.at(0) == exprEntryValue && s.at(1) == S;
            const bool spd = len == 7 && s.at(0) == exprBinary && (s.at(1) == irAdd || s.at(1) == irSub)
                             && ((s.at(3) == exprEntryValue && s.at(4) == S && s.at(5) == exprConstant)
                                 || (s.at(3) == exprConstant && s.at(5) == exprEntryValue && s.at(6) == S));
            key.push_back((unsigned long long)((constant || sp || spd) ? len : 0));
            if (constant || sp || spd)
                key.insert(key.end(), s.begin(), s.end());
        }
    }

    if (memoised) {
        const auto hit = w.memo.find(key);
        if (hit != w.memo.end()) {
            for (int r : hit->second)
                registerCounters[r] = -1;
            return;
        }
    }

    std::vector<int> before(registerCounters.begin(), registerCounters.end());
    auto record = [&]() {
        if (!memoised)
            return;
        std::vector<int> effect;
        for (int r = 0; r < counters; ++r) {
            if (registerCounters.at(r) == -1 && before[size_t(r)] != -1)
                effect.push_back(r);
        }
        w.memo.emplace(std::move(key), std::move(effect));
    };

    const int count = counters;
    auto isReg = [count](const irInstruction &x, int k) {
        return x.kind[k] == operandRegister && x.value[k] < (unsigned long long)count;
    };
    auto flagReads = [&]() {
        for (const irFlagLocation *f : {&registers.flagC, &registers.flagV, &registers.flagZ, &registers.flagN}) {
            if (f->reg >= 0)
                markRead((unsigned long long)f->reg);
        }
    };

    if (--w.budget < 0) {
        // Fallback: every reachable read of a counter at 0 or below is an input.
        ATSet<unsigned long long> seen;
        ATArray<unsigned long long> work;
        work.append(address);
        seen.insert(address);
        while (!work.isEmpty()) {
            const unsigned long long a = work.takeLast();
            const int ni = nodes.indexOf(a);
            if (ni < 0)
                continue;
            const irGuestInstruction &g = nodeAt(ni).insn;
            if (g.cond != 0)
                flagReads();
            for (int i = 0; i < g.code.length(); ++i) {
                const irInstruction &x = g.code.at(i);
                const int first = (x.opcode <= irRor || x.opcode == irLd) ? 1 : 0;
                for (int k = first; k < 3; ++k) {
                    if (isReg(x, k))
                        markRead(x.value[k]);
                }
            }
            ATArray<unsigned long long> succ;
            successors(*this, a, succ);
            if (g.cond != 0)
                succ.append(a + 4);
            for (int j = 0; j < succ.length(); ++j) {
                if (!pathSet.contains(succ.at(j)) && seen.indexOf(succ.at(j)) < 0 && nodes.indexOf(succ.at(j)) >= 0) {
                    seen.insert(succ.at(j));
                    work.append(succ.at(j));
                }
            }
        }
        record();
        return;
    }

    // 1
    const ATArray<int> idx = edges.indicesOf(address);
    const int ni = nodes.indexOf(address);
    irGuestInstruction insn;
    if (ni >= 0)
        insn = nodeAt(ni).insn;
    pathSet.insert(address);
    // 2
    if (insn.cond != 0)
        flagReads();
    // 3
    unsigned long long cw = insn.cond;
    bool hasCall = false;
    const int len = insn.code.length();
    for (int i = 0; i < len; ++i) {
        const irInstruction &x = insn.code.at(i);
        const unsigned long long op = x.opcode;
        if (op == irMov || op == irNot) {
            if (isReg(x, 1) && registerCounters.at(int(x.value[1])) == 0)
                markRead(x.value[1]);
            if (isReg(x, 0))
                countWrite(x.value[0]);
        } else if (op <= irRor && op != irTst) {
            if (op == irAdc || op == irSbc) {
                if (registers.flagC.reg >= 0)
                    markRead((unsigned long long)registers.flagC.reg);
            }
            if (isReg(x, 1))
                markRead(x.value[1]);
            if (isReg(x, 2))
                markRead(x.value[2]);
            if (isReg(x, 0))
                countWrite(x.value[0]);
        } else if (op == irTst) {
            for (const irFlagLocation *f : {&registers.flagC, &registers.flagV, &registers.flagZ, &registers.flagN}) {
                if (f->reg >= 0 && f->reg < count)
                    countWrite((unsigned long long)f->reg);
            }
            cw = 0;
        } else if (op == irJmp) {
            if (isReg(x, 0))
                markRead(x.value[0]);
        } else if (op == irCall) {
            hasCall = true;
            if (x.kind[0] != operandNone && x.kind[1] == operandNone && x.kind[2] == operandNone && isReg(x, 0))
                markRead(x.value[0]);
        } else if (op == irLd) {
            if (x.kind[1] != operandImmediate && stackCheck(pathSet, address, x, i, cw, false))
                continue;
            if (isReg(x, 1))
                markRead(x.value[1]);
            if (isReg(x, 0))
                countWrite(x.value[0]);
        } else if (op == irSt) {
            if (x.kind[1] != operandImmediate && stackCheck(pathSet, address, x, i, cw, true))
                continue;
            if (isReg(x, 0))
                markRead(x.value[0]);
            if (isReg(x, 1))
                markRead(x.value[1]);
        }
    }
    // 4
    if (!hasCall) {
        for (int j = 0; j < idx.length(); ++j) {
            const irRange e = edges.valueAt(idx.at(j));
            if (e.from == address && !pathSet.contains(e.to))
                scanNode(w, pathSet, e.to);
        }
    }
    // 5
    for (int i = len - 1; i >= 0; --i) {
        const irInstruction &x = insn.code.at(i);
        if (x.opcode == irTst) {
            for (const irFlagLocation *f : {&registers.flagC, &registers.flagV, &registers.flagZ, &registers.flagN}) {
                if (f->reg >= 0 && f->reg < count)
                    uncountWrite((unsigned long long)f->reg);
            }
        } else if ((x.opcode <= irRor || x.opcode == irLd) && isReg(x, 0)) {
            uncountWrite(x.value[0]);
        }
    }
    // 6
    {
        // Latest first, so a save and a restore in one node leave the
        // counter as it was before the node.
        const ATArray<irTriple> saved = triples.values(address);
        for (int i = saved.length() - 1; i >= 0; --i) {
            const irTriple &t = saved.at(i);
            if (t.reg >= 0 && t.reg < count)
                registerCounters[t.reg] = (t.store & 0xFF) ? 0 : -(t.offset + 1);
        }
        triples.remove(address);
    }
    // 7
    pathSet.remove(address);
    // 8: the skip side, unless its address is already on the path.
    if (insn.cond != 0 && nodes.indexOf(address + 4) >= 0 && !pathSet.contains(address + 4))
        scanNode(w, pathSet, address + 4);
    record();
}
