// Exploration: abstract interpretation of the guest code from one address,
// building the node and edge graph as it goes.
//
// One path at a time: conditions that cannot be decided queue their other
// side, jumps with computable targets are followed, a jump that has put its
// return address in the link register is a call, and indirect jumps are
// resolved through value sets.  Register values that differ between visits
// of an address are widened to unknown, so every path ends.  A decoder's
// register index outside the register file ends its path (markPathEnd).

#include "ircompiler.h"

namespace {

// Zero and negative flags from a result slot.
void flagsZN(const irCompiler &c, irRegisterState &st, const irSlot &r)
{
    // Z is set only when every bit of the result is known; otherwise -1 is passed.
    c.setFlagZ(st, r.fullyKnown() ? int(r.value == 0) : -1);
    // N needs only the top bit known: a width-8 result with knownMask 0x80 and value 0x80 gives N
    // = 1 while Z gets -1. The width bounds keep the shift in range.
    const bool topKnown = r.state == slotKnown && r.width >= 1 && r.width <= 64
                          && ((r.knownMask >> (r.width - 1)) & 1);
    c.setFlagN(st, topKnown ? r.topBit() : -1);
}

bool sameState(const irRegisterState &a, const irRegisterState &b)
{
    // States of different sizes never match; otherwise every slot must pass differs, which ignores
    // widths.
    if (a.count != b.count)
        return false;
    for (unsigned long long r = 0; r < a.count; ++r) {
        if (a.slots[r].differs(b.slots[r]))
            return false;
    }
    return true;
}

} // namespace

// Asks for the value expression of the operand after the last instruction of the last path node
// and lists its possible values as jump targets; an empty path gives no targets, and a last
// address absent from the node table passes instruction index -1.
void irCompiler::resolveIndirectJump(ATArray<unsigned long long> &targets, const ATArray<unsigned long long> &path,
                                     unsigned long long operand, unsigned long long known)
{
    targets.clear();
    const int n = path.length() - 1;
    if (n < 0)
        return;
    const int ni = nodes.indexOf(path.at(n));
    const int i = ni < 0 ? -1 : nodeAt(ni).insn.code.length() - 1;
    const irExpr e = valueExpr(path, operand, known, n, i);
    const ATSet<unsigned long long> values = irExprValues(e, nullptr);
    targets = values.values();
}

void irCompiler::explore(unsigned long long start)
{
    // W is the address being run, cur the abstract state, known the condition last assumed true (0
    // for none), path the executed addresses of this path, pending the other sides still to
    // explore, and visited every (address, known) pair already entered.
    unsigned long long W = start;
    irRegisterState cur;
    cur.reset(registers);
    unsigned long long known = 0;
    ATArray<unsigned long long> path;
    ATArray<irStackItem> pending;
    ATHash<unsigned long long, long long> visited;

    auto mark = [this](unsigned long long a, int m) { nodes[a].marks.insert(m); };

    for (;;) {
        bool nextPath = false;
        // 2: the node and a shared copy of its instruction.
        const irGuestInstruction insn = nodes[W].insn;
        const int len = insn.code.length();

        // 3: revisit test with widening.
        const ATArray<int> seen = visited.indicesOf(W);
        // On a revisit each slot that differs from the stored entry state turns unknown, and this
        // widened state replaces the stored one below, so slots only move toward unknown. Example:
        // r0 known 1 on the first visit and 2 on the second becomes unknown; a third visit with r0
        // unknown and the same known condition matches and stops the path.
        if (!seen.isEmpty()) {
            irValueInfo &node = nodes.valueRef(W);
            const irRegisterState &stored = node.entryState;
            if (cur.count == stored.count && cur.count != 0) {
                for (unsigned long long r = 0; r < cur.count; ++r) {
                    if (cur.slots[r].differs(stored.slots[r]))
                        cur.slots[r].state = slotUnknown;
                }
            }
            bool pairSeen = false;
            for (int j = 0; j < seen.length() && !pairSeen; ++j)
                pairSeen = (unsigned long long)visited.valueAt(seen.at(j)) == known;
            if (pairSeen && sameState(cur, stored))
                nextPath = true;
        }

        if (!nextPath) {
            // 4: store the state; record the pair.
            nodes.valueRef(W).entryState = cur;
            visited.insertMulty(W, (long long)known, false);

            bool runs = true;
            // 5: conditional instruction.
            if (insn.cond != 0) {
                const int r = evalCondition(insn.cond, cur, known);
                if (r == 1) {
                    known = insn.cond;
                } else {
                    addEdge(W + 4, W, edgeFallThrough);
                    if (r == 0) {
                        mark(W, markSkipped);
                        W += 4;
                        runs = false;
                    } else {
                        pending.append(irStackItem{W, (unsigned long long)path.length(), W + 4,
                                                   irNegateCondition(insn.cond)});
                        known = insn.cond;
                    }
                }
            }
            if (!runs)
                continue;

            // 6, 7
            mark(W, markExecuted);
            path.append(W);
            // Only flags the assumed condition determines (non-negative values) are written; a
            // flag whose register lies outside the file is skipped because slot returns null.
            if (known != 0) {
                int c, v, z, n;
                deriveFlags(cur, known, c, v, z, n);
                auto put = [&](const irFlagLocation &f, int val) {
                    if (val >= 0)
                        if (irSlot *s = cur.slot(f.reg))
                            s->setBit(f.bit, val, false);
                };
                put(registers.flagZ, z);
                put(registers.flagC, c);
                put(registers.flagV, v);
                put(registers.flagN, n);
            }

            // 8: empty code falls through.
            if (len == 0) {
                addEdge(W + 4, W, edgeFallThrough);
                W += 4;
                continue;
            }
            // 9: a path end.
            const unsigned long long lastOp = insn.code.at(len - 1).opcode;
            // A trailing ret or fail ends the path; its marks and stored state stay.
            if (lastOp == irRet || lastOp == irFail) {
                mark(W, markPathEnd);
                nextPath = true;
            }
        }

        if (!nextPath) {
            // 10: run the code.
            ATHash<unsigned long long, irSlot> temps;
            bool endAll = false, badRegister = false;
            for (int i = 0; i < len && !endAll && !badRegister; ++i) {
                const irInstruction &x = insn.code.at(i);
                if (insn.setsFlags(i))
                    mark(W, markSetsFlags);
                // A register read outside the file sets badRegister, which stops the loop after
                // this instruction. Immediates become fully known slots masked to the operand
                // width, e.g. 0x1FF at width 8 reads as 0xFF.
                auto read = [&](int k) -> irSlot {
                    if (x.kind[k] == operandTemp)
                        return temps[x.value[k]];
                    if (x.kind[k] == operandRegister) {
                        if (const irSlot *s = cur.slot((long long)x.value[k]))
                            return *s;
                        badRegister = true;
                        return irSlot();
                    }
                    irSlot s;
                    s.width = insn.operandWidth(i, k, registers);
                    s.state = slotKnown;
                    s.knownMask = irWidthMask(s.width);
                    s.value = x.value[k] & s.knownMask;
                    return s;
                };
                // An undefined result stored to a register becomes unknown. Writing a flag
                // register clears known, since the assumed condition may no longer hold;
                // destinations other than temps and registers are dropped.
                auto write = [&](irSlot s) {
                    if (x.kind[0] == operandTemp) {
                        temps[x.value[0]] = s;
                    } else if (x.kind[0] == operandRegister) {
                        irSlot *d = cur.slot((long long)x.value[0]);
                        if (!d) {
                            badRegister = true;
                            return;
                        }
                        if (s.state == slotUndefined)
                            s.state = slotUnknown;
                        *d = s;
                        if (isFlagRegister((long long)x.value[0])) {
                            mark(W, markSetsFlags);
                            known = 0;
                        }
                    }
                };
                const unsigned long long op = x.opcode;
                const bool sets = insn.setsFlags(i);
                if (op == irMov || op == irNot) {
                    irSlot r = read(1);
                    if (op == irNot)
                        r.opNot();
                    write(r);
                    if (sets)
                        flagsZN(*this, cur, r);
                } else if (op <= irRor) {
                    const irSlot a = read(1), b = read(2);
                    irSlot r;
                    r.width = insn.operandWidth(i, 0, registers);
                    int carry = -1, overflow = -1;
                    switch (op) {
                    // Add starts with carry 0 and sub with carry 1; adc and sbc feed in readFlag's
                    // value of C.
                    case irAdd: carry = 0; r.opAddCarry(a, b, carry, overflow); break;
                    case irSub: carry = 1; r.opSubCarry(a, b, carry, overflow); break;
                    case irAdc:
                        carry = readFlag(cur, registers.flagC);
                        r.opAddCarry(a, b, carry, overflow);
                        break;
                    case irSbc:
                        carry = readFlag(cur, registers.flagC);
                        r.opSubCarry(a, b, carry, overflow);
                        break;
                    case irMul: r.opMul(a, b); break;
                    case irXor: r.opXor(a, b); break;
                    case irOrr: r.opOr(a, b); break;
                    case irAnd: r.opAnd(a, b); break;
                    case irShr: carry = r.opShr(a, b); break;
                    case irShl: carry = r.opShl(a, b); break;
                    case irSha: carry = r.opSha(a, b); break;
                    default: carry = r.opRor(a, b); break;
                    }
                    // Flags change only when a tst follows: arithmetic sets C and V, opcodes from
                    // irShr on set C from the shift's return value, logical ops leave both; Z and
                    // N then follow the written result.
                    if (sets) {
                        if (op == irAdd || op == irSub || op == irAdc || op == irSbc) {
                            setFlagC(cur, carry);
                            setFlagV(cur, overflow);
                        } else if (op >= irShr) {
                            setFlagC(cur, carry);
                        }
                    }
                    write(r);
                    if (sets)
                        flagsZN(*this, cur, r);
                } else if (op == irTst) {
                    // The tst only marks the node and drops the assumed condition; the flags were
                    // set by the instruction before it.
                    mark(W, markSetsFlags);
                    known = 0;
                } else if (op == irJmp || op == irSt) {
                    // the last jmp is handled below
                } else if (op == irCall) {
                    // A call makes each clobbered register (index in the low 32 bits) and the link
                    // register unknown, and forgets the assumed condition.
                    const int n = registers.callClobbered.length();
                    for (int j = 0; j < n; ++j) {
                        if (irSlot *s = cur.slot((long long)(registers.callClobbered.at(j) & 0xFFFFFFFFULL)))
                            s->state = slotUnknown;
                    }
                    if (irSlot *s = cur.slot(registers.linkRegister))
                        s->state = slotUnknown;
                    mark(W, markSetsFlags);
                    known = 0;
                } else if (op == irLd) {
                    // Memory is not tracked: a load leaves its destination unknown, a temporary
                    // taking the operand's width.
                    if (x.kind[0] == operandTemp) {
                        irSlot &t = temps[x.value[0]];
                        t.state = slotUnknown;
                        t.width = insn.operandWidth(i, 0, registers);
                    } else if (x.kind[0] == operandRegister) {
                        irSlot *d = cur.slot((long long)x.value[0]);
                        if (!d) {
                            badRegister = true;
                        } else {
                            d->state = slotUnknown;
                            if (isFlagRegister((long long)x.value[0])) {
                                mark(W, markSetsFlags);
                                known = 0;
                            }
                        }
                    }
                } else {
                    endAll = true; // ret or fail before the end, or no such opcode
                }
            }
            // Any other opcode in the code returns from explore, leaving pending paths unexplored.
            if (endAll)
                return;
            if (badRegister) {
                // A register index outside the file ends only this path, after marking it.
                mark(W, markPathEnd);
                nextPath = true;
            }

            if (!nextPath) {
                const irInstruction &last = insn.code.at(len - 1);
                if (last.opcode == irJmp) {
                    const irSlot *link = cur.slot(registers.linkRegister);
                    const bool oneOperand = last.kind[1] == operandNone && last.kind[2] == operandNone;
                    // A jmp while the link register already holds W + 4, masked to its width, is a
                    // call: for example at 0x1000 with link 0x1004. The stored node's code is
                    // detached and its last opcode rewritten to irCall, and exploration continues
                    // at W + 4 instead of the target.
                    if (link && link->fullyKnown() && link->value == ((W + 4) & irWidthMask(link->width))) {
                        addEdge(W + 4, W, edgeFallThrough);
                        irGuestInstruction &stored = nodes.valueRef(W).insn;
                        stored.code.detach();
                        stored.code[len - 1].opcode = irCall;
                        mark(W, markSetsFlags);
                        known = 0;
                        W += 4;
                        continue;
                    }
                    bool direct = false;
                    unsigned long long target = 0;
                    // A single immediate or fully known temporary operand is a direct jump,
                    // followed with the current state.
                    if (oneOperand && last.kind[0] == operandImmediate) {
                        direct = true;
                        target = last.value[0];
                    } else if (oneOperand && last.kind[0] == operandTemp) {
                        const irSlot t = temps[last.value[0]];
                        if (t.fullyKnown()) {
                            direct = true;
                            target = t.value;
                        }
                    }
                    if (direct) {
                        addEdge(target, W, edgeJump);
                        W = target;
                        continue;
                    }
                    // Jumps with more operands or another operand kind end the path.
                    if (!oneOperand || (last.kind[0] != operandRegister && last.kind[0] != operandTemp)) {
                        mark(W, markPathEnd);
                    } else {
                        // Registers are passed by index and temporaries as the bitwise complement
                        // of their number, e.g. temp 3 as ~3.
                        const unsigned long long id =
                            last.kind[0] == operandRegister ? last.value[0] : ~last.value[0];
                        ATArray<unsigned long long> targets;
                        resolveIndirectJump(targets, path, id, known);
                        if (targets.isEmpty()) {
                            mark(W, markPathEnd);
                        } else {
                            // Each resolved target gets a table edge and a pending item whose path
                            // length includes W; resuming it restores W's entry state, not the
                            // state after W's code.
                            for (int j = 0; j < targets.length(); ++j) {
                                addEdge(targets.at(j), W, edgeTable);
                                pending.append(
                                    irStackItem{W, (unsigned long long)path.length(), targets.at(j), known});
                            }
                        }
                    }
                    // The jump ends this path in every case; resolved targets continue from
                    // pending.
                    nextPath = true;
                } else {
                    addEdge(W + 4, W, edgeFallThrough);
                    W += 4;
                    continue;
                }
            }
        }

        // 11: the next pending path.
        if (pending.isEmpty())
            return;
        // Pending is taken last-in first-out, so exploration is depth-first; the path is cut back
        // to its length at the branch point.
        const irStackItem t = pending.takeLast();
        // The state restarts from the branching node's stored entry state, with the pending side's
        // condition as known.
        cur = nodes[t.node].entryState;
        W = t.resume;
        path.resize(int(t.pathLength));
        known = t.condition;
    }
}
