// The IR compiler: a library facility that reads guest machine code through
// a decoder supplied by its owner and turns it into a graph of guest
// instructions, each described in the register-transfer language of
// irinstruction.h.
//
// The guest model is ARM-like: instructions lie 4 bytes apart, every one
// carries a condition (0 always, 1..14 the ARM conditions eq..le), and the
// four condition flags live as single bits of guest registers.  An owner
// fills an `irRegisterInfo`, constructs an `irCompiler` with an entry address
// and an `irDecoder`, then runs the passes: `analyse` (exploration by
// abstract interpretation, back edges, inputs), `simplifyGraph`, `structure`
// and `irPrintListing`.  Results stay in the compiler's tables; no pass
// reports an error.  What a decoder hands over is outside input: unknown
// opcodes, operand kinds and register indices outside the register file end
// a path or are ignored, never crash.
//
// Every table keyed by 64-bit words is one of the foundation's insertion-
// ordered hashes, so every "first" of the passes is deterministic.
//
// Files: ircompiler.cpp (records, constructor, addEdge), irslot.cpp (abstract
// values and flags), irexpr.cpp (expression words), irvalue.cpp (value
// expressions and value sets), irinstruction.cpp (text forms), irexplore.cpp
// (exploration), iranalyse.cpp (drivers, simplification, clean-up),
// irwalks.cpp (back edges, inputs), irlisting.cpp (listing), irstructure.cpp,
// irloop.cpp and irbranch.cpp (structuring).
#pragma once

#include <cstdint>
#include <vector>

#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "atmultihash.h"
#include "atset.h"
#include "avariant.h"
#include "irinstruction.h"

// ---- guest instruction ----------------------------------------------------

struct irRegisterInfo;

struct irGuestInstruction
{
    unsigned long long cond = 0;  // irCondition 0..14
    ATArray<irInstruction> code;  // shared by reference count

    // An instruction follows i and it is a tst.
    bool setsFlags(int i) const;
    // Width of operand k of instruction i: its own, the register's, or the default.
    unsigned long long operandWidth(int i, int k, const irRegisterInfo &registers) const;
    // Checks temporaries (a malformed code becomes one fail) and drops dead
    // temporary assignments.
    void cleanUp();
};

enum irCondition : unsigned long long {
    condAlways = 0,
    condEQ = 1, condNE, condCS, condCC, condMI, condPL, condVS, condVC,
    condHI, condLS, condGE, condLT, condGT, condLE,
};

// ---- register file -----------------------------------------------------------

struct irFlagLocation
{
    long long reg = -1;          // register index; negative: the guest has no such flag
    unsigned long long bit = 0;  // bit number in that register
};

struct irRegisterInfo
{
    ATArray<AString> names;  // length = register count
    ATHash<unsigned long long, unsigned long long> widths;  // registers not of defaultWidth
    ATArray<unsigned long long> callClobbered;  // low 32 bits: register index
    unsigned long long defaultWidth = 32;
    long long stackRegister = -1;
    long long linkRegister = -1;
    irFlagLocation flagC, flagZ, flagV, flagN;

    int count() const { return names.length(); }
    // Width of register r: its entry in widths, else defaultWidth.
    unsigned long long width(unsigned long long r) const;
};

// ---- abstract values ---------------------------------------------------------

enum irSlotState : unsigned long long { slotUndefined = 0, slotKnown = 1, slotUnknown = 2 };

// All-ones mask of w bits: w = 64 (or more) gives all bits, w = 0 none.
inline unsigned long long irWidthMask(unsigned long long w)
{
    return w >= 64 ? ~0ULL : ((1ULL << w) - 1);
}

struct irSlot
{
    unsigned long long state = slotUndefined;
    unsigned long long value = 0;
    unsigned long long knownMask = 0;
    unsigned long long width = 0;

    bool fullyKnown() const { return state == slotKnown && knownMask == irWidthMask(width); }
    // Bit w - 1 of value.
    int topBit() const;

    void opNot();
    void opAddCarry(const irSlot &a, const irSlot &b, int &carry, int &overflow);
    void opSubCarry(const irSlot &a, const irSlot &b, int &carry, int &overflow);
    void opMul(const irSlot &a, const irSlot &b);
    void opXor(const irSlot &a, const irSlot &b);
    void opOr(const irSlot &a, const irSlot &b);
    void opAnd(const irSlot &a, const irSlot &b);
    int opShr(const irSlot &a, const irSlot &b);
    int opShl(const irSlot &a, const irSlot &b);
    int opSha(const irSlot &a, const irSlot &b);
    int opRor(const irSlot &a, const irSlot &b);
    void setBit(unsigned long long bit, int v, bool force);

    // States differ, or both known with another value or mask (widths aside).
    bool differs(const irSlot &o) const;
};

// Carry and overflow of an addition or subtraction from three top bits.
int irAddCarry(int rTop, int aTop, int bTop);
int irAddOverflow(int rTop, int aTop, int bTop);
int irSubCarry(int rTop, int aTop, int bTop);
int irSubOverflow(int rTop, int aTop, int bTop);

struct irRegisterState
{
    unsigned long long count = 0;
    irSlot *slots = nullptr;

    irRegisterState() = default;
    irRegisterState(const irRegisterState &other) { *this = other; }
    ~irRegisterState() { delete[] slots; }
    irRegisterState &operator=(const irRegisterState &other);

    void reset(const irRegisterInfo &info);
    // Slot of register r, or null outside the file.
    irSlot *slot(long long r) { return (r >= 0 && (unsigned long long)r < count) ? &slots[r] : nullptr; }
    const irSlot *slot(long long r) const
    {
        return (r >= 0 && (unsigned long long)r < count) ? &slots[r] : nullptr;
    }
};

// ---- graph records -------------------------------------------------------

enum irNodeMark : int { markPathEnd = 2, markSkipped = 3, markExecuted = 4, markSetsFlags = 8 };
enum irEdgeKind : int { edgeBack = 1, edgeJump = 5, edgeFallThrough = 6, edgeTable = 7 };

struct irValueInfo
{
    ATSet<int> marks;
    irRegisterState entryState;
    irGuestInstruction insn;

    bool hasMark(int m) const { return marks.contains(m); }
    bool neverRuns() const;
};

struct irRange
{
    unsigned long long from = 0;
    unsigned long long to = 0;
    ATSet<int> kinds;
};

struct irStackItem
{
    unsigned long long node = 0;
    unsigned long long pathLength = 0;
    unsigned long long resume = 0;
    unsigned long long condition = 0;
};

struct irTriple
{
    int store = 0;  // low byte: true = a saving store, false = a restoring load
    int reg = 0;
    int offset = 0;  // saved at entry stack pointer - offset

    bool operator==(const irTriple &o) const
    {
        return (store & 0xFF) == (o.store & 0xFF) && reg == o.reg && offset == o.offset;
    }
};

// The owner's decoder: one operation.
class irDecoderObject
{
public:
    virtual ~irDecoderObject() = default;
    virtual irGuestInstruction decode(unsigned long long address, unsigned long long fromAddress) = 0;
};

struct irDecoder
{
    irDecoderObject *decoderObject = nullptr;  // not owned; null: fixedInstruction everywhere
    irGuestInstruction fixedInstruction;

    irGuestInstruction decode(unsigned long long address, unsigned long long fromAddress) const
    {
        return decoderObject ? decoderObject->decode(address, fromAddress) : fixedInstruction;
    }
};

// A node of the structured statement tree.
enum irTreeKind : int {
    treeRoot = 0, treeStatement = 1, treeIf = 2, treeElse = 3, treeSwitch = 5, treeCase = 6,
    treeLoop = 7, treeEnd = 10, treeGoto = 11,
};

struct irValueTree
{
    int kind = treeRoot;
    unsigned long long address = 0;
    AVariant value{(long long)0};
    ATArray<irValueTree> children;
};

// ---- expressions -----------------------------------------------------------

// An expression tree in prefix order; empty = cannot be expressed.
using irExpr = ATArray<unsigned long long>;

enum irExprKind : unsigned long long {
    exprConstant = 0, exprDefinition = 2, exprBinary = 3, exprUnary = 5, exprRange = 7,
    exprEntryValue = 8, exprLoad = 9,
};

// A value search gives up, with the empty expression, on a value nested
// deeper than irExprDepthLimit sources or longer than irExprSizeLimit words
// (an add of a register to itself, repeated, doubles the words each time).
constexpr int irExprDepthLimit = 1024;
constexpr int irExprSizeLimit = 1 << 16;

void irSkipExpr(const irExpr &code, int *position);
bool irIsAddSubWithConstant(const irExpr &code);
irExpr irSimplifyExpr(const irExpr &code, int *position);
irExpr irFoldIntoAddSub(unsigned long long op, const irExpr &code, unsigned long long c);
// The folding table: a op b at width w; false when op has no row (or w is no width).
bool irFoldConstants(unsigned long long op, unsigned long long a, unsigned long long b,
                     unsigned long long w, unsigned long long &result);
ATSet<unsigned long long> irExprValues(const irExpr &code, int *position);

// ---- the compiler ----------------------------------------------------------

class irCompiler
{
public:
    irCompiler(const irRegisterInfo &registers, unsigned long long entry, const irDecoder &decoder);
    ~irCompiler();
    irCompiler(const irCompiler &) = delete;
    irCompiler &operator=(const irCompiler &) = delete;

    unsigned long long entry;
    irDecoder decoder;
    irRegisterInfo registers;
    ATArray<int> registerCounters;
    ATSet<long long> stackSlots;
    ATHash<unsigned long long, irTriple> triples;
    ATHash<unsigned long long, irValueInfo> nodes;
    ATMultiHash<irRange> edges;
    ATSet<unsigned long long> labels;
    ATSet<unsigned long long> placed;
    ATArray<ATSet<unsigned long long>> regions;
    ATArray<int> constructs;
    irValueTree tree;

    bool isFlagRegister(long long r) const;
    // The node at an index, read without copying or detaching.
    const irValueInfo &nodeAt(int i) const { return nodes.valueAt(i); }
    // Calls f(const irRange &) for every edge whose key holds the address, in
    // the order indicesOf lists them, without copying; f must not change edges.
    template <typename F>
    void forEachEdge(unsigned long long address, F f)
    {
        const ATArray<int> idx = edges.indicesOf(address);
        const auto *block = edges.block();
        for (int i = 0; i < idx.length(); ++i)
            f(block->values.at(idx.at(i)));
    }

    // Flags (irslot.cpp).
    int readFlag(const irRegisterState &state, const irFlagLocation &f) const;
    void setFlagC(irRegisterState &state, int v) const;
    void setFlagZ(irRegisterState &state, int v) const;
    void setFlagN(irRegisterState &state, int v) const;
    void setFlagV(irRegisterState &state, int v) const;
    void deriveFlags(const irRegisterState &state, unsigned long long known, int &c, int &v, int &z,
                     int &n) const;
    int evalCondition(unsigned long long cond, const irRegisterState &state,
                      unsigned long long known) const;

    // Graph building (ircompiler.cpp, irexplore.cpp).
    void addEdge(unsigned long long to, unsigned long long from, int kind, bool nodeOnly = false);
    void explore(unsigned long long start);
    void resolveIndirectJump(ATArray<unsigned long long> &targets, const ATArray<unsigned long long> &path,
                             unsigned long long operand, unsigned long long known);

    // Drivers and graph simplification (iranalyse.cpp).
    void analyse();
    void simplifyGraph();
    int successorCount(unsigned long long address, unsigned long long *to = nullptr);
    int predecessorCount(unsigned long long address);
    bool canAbsorbSuccessor(unsigned long long address, unsigned long long &successor);

    // Path walks (irwalks.cpp).  Both are bounded: see the file's notes.
    void markBackEdges(ATSet<unsigned long long> &pathSet, unsigned long long address);
    void scanInputs(ATSet<unsigned long long> &pathSet, unsigned long long address);
    void countWrite(unsigned long long r);
    void uncountWrite(unsigned long long r);
    void markRead(unsigned long long r);
    bool markSaved(unsigned long long r, int a);
    bool markRestored(unsigned long long r, int a);
    // The stack check of the load or store at index of the node at address,
    // with the path in pathSet: records stack slots, saves and restores;
    // true when it recorded a save or restore.
    bool stackCheck(ATSet<unsigned long long> &pathSet, unsigned long long address, const irInstruction &ins,
                    int index, unsigned long long condition, bool store);

    // Structuring into the statement tree (irstructure.cpp, irloop.cpp, irbranch.cpp).
    void structure();
    void structureSequence(irValueTree &parent, unsigned long long address, bool skipLoopCheck);
    bool structureLoop(irValueTree &parent, unsigned long long &address, const ATArray<irRange> &inEdges);
    bool singleEntryOrTable(unsigned long long address);
    bool forwardAvoids(unsigned long long address, const ATSet<unsigned long long> &set);
    void collectForward(unsigned long long address, ATSet<unsigned long long> &out);
    void pushLoopRegion(const ATSet<unsigned long long> &latches);
    void structureTwoWay(unsigned long long &address, irValueTree &parent);
    irValueTree structureMultiWay(unsigned long long &address);
    void collectOrigins(unsigned long long address, ATHash<unsigned long long, ATSet<unsigned long long>> &origins,
                        unsigned long long origin);
    void collectRegion(unsigned long long address, ATSet<unsigned long long> &out);

    // Expressions (irexpr.cpp, irvalue.cpp).
    AString printExpr(const irExpr &code, int *position) const;
    irExpr valueExpr(const ATArray<unsigned long long> &path, unsigned long long id,
                     unsigned long long condition, int nodeIndex, int instrIndex);
    unsigned long long conditionBefore(const ATArray<unsigned long long> &path, int nodeIndex,
                                       int instrIndex) const;

private:
    struct ValueSearch;
    struct InputWalk;
    void scanNode(InputWalk &w, ATSet<unsigned long long> &pathSet, unsigned long long address);
    void markBackEdgesWalk(ATSet<unsigned long long> &pathSet, unsigned long long address, long long &budget);
    // An edge touching an address as the structuring reads it.
    struct EdgeRef
    {
        unsigned long long from, to;
        bool back, jump, fallThrough, table;
    };
    using OutEdge = EdgeRef;
    static EdgeRef refOf(const irRange &e);
    // The edges touching each node, in the order the edge table lists them,
    // gathered once per structuring run (the pass never changes the graph).
    std::vector<unsigned long long> touchAddress; // ascending
    std::vector<std::vector<EdgeRef>> touchEdges;
    void gatherEdges();
    const std::vector<EdgeRef> &touching(unsigned long long address, std::vector<EdgeRef> &scratch);
    ATArray<OutEdge> outEdges(unsigned long long address);
    const ATSet<unsigned long long> &topRegion() const { return regions.at(regions.length() - 1); }
    bool forwardAvoidsWalk(unsigned long long address, const ATSet<unsigned long long> &set,
                           ATSet<unsigned long long> &reached);
    void collectForwardWalk(unsigned long long address, ATSet<unsigned long long> &out,
                            ATSet<unsigned long long> &seen);
    bool joinOf(const ATSet<unsigned long long> &tail, unsigned long long &join);
    irExpr valueAt(ValueSearch &s, unsigned long long id, unsigned long long condition, int nodeIndex,
                   int instrIndex);
    irExpr operandExpr(ValueSearch &s, const irInstruction &insn, int k, unsigned long long condition,
                       int nodeIndex, int instrIndex);
    AString printExprAt(const irExpr &code, int *position, int depth) const;
};

// The listing of an analysed unit (irlisting.cpp).
AString irPrintListing(irCompiler &compiler);

// Origin-set order of the branch constructs: more members first, then the
// greater addresses (irbranch.cpp).
bool irOriginSetBefore(const ATSet<unsigned long long> *a, const ATSet<unsigned long long> *b);

// Negation of a condition (eq <-> ne, ...); 0 stays 0.
unsigned long long irNegateCondition(unsigned long long cond);
