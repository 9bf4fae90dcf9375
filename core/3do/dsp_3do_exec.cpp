// 3DO audio DSP: instruction interpreter and the batch of one output sample.
#include "dsp_3do.h"

#include <array>
#include <utility>

namespace {

template <typename T>
inline T loadRelaxed(const T &x)
{
    return __atomic_load_n(&x, __ATOMIC_RELAXED);
}

template <typename T>
inline void storeRelaxed(T &x, T v)
{
    __atomic_store_n(&x, v, __ATOMIC_RELAXED);
}

// Flag bits of AluFlags.
enum : uint32_t { FlagX = 1, FlagZ = 2, FlagV = 4, FlagN = 8, FlagC = 16 };

constexpr bool conditionHolds(int code, unsigned s)
{
    const bool x = s & FlagX, z = s & FlagZ, v = s & FlagV, n = s & FlagN, c = s & FlagC;
    switch (code) {
    case 8: return x && z;
    case 9: return v;
    case 10: return n;
    case 11: return v && n;
    case 12: return !x || !z;
    case 13: return z;
    case 14: return c;
    case 15: return z && c;
    case 17: return !v;
    case 18: return !n;
    case 19: return !v && !n;
    case 21: return !z;
    case 22: return !c;
    case 23: return !z && !c;
    case 24: return n != v;
    case 25: return (n != v) || z;
    case 26: return n == v;
    case 27: return !((n != v) || z);
    case 28: return c && !z;
    case 29: return !c || z;
    case 30: return x;
    case 31: return !x;
    default: return false;   // 16, 20 never; 0-7 are not conditions
    }
}

struct ConditionTable
{
    uint32_t m[32];
    constexpr ConditionTable() : m{}
    {
        for (unsigned s = 0; s < 32; ++s)
            for (int code = 0; code < 32; ++code)
                if (conditionHolds(code, s))
                    m[s] |= 1u << code;
    }
};

constexpr ConditionTable conditionTable;

}  // namespace

const uint32_t dspConditionMasks[32] = {
    conditionTable.m[0], conditionTable.m[1], conditionTable.m[2], conditionTable.m[3],
    conditionTable.m[4], conditionTable.m[5], conditionTable.m[6], conditionTable.m[7],
    conditionTable.m[8], conditionTable.m[9], conditionTable.m[10], conditionTable.m[11],
    conditionTable.m[12], conditionTable.m[13], conditionTable.m[14], conditionTable.m[15],
    conditionTable.m[16], conditionTable.m[17], conditionTable.m[18], conditionTable.m[19],
    conditionTable.m[20], conditionTable.m[21], conditionTable.m[22], conditionTable.m[23],
    conditionTable.m[24], conditionTable.m[25], conditionTable.m[26], conditionTable.m[27],
    conditionTable.m[28], conditionTable.m[29], conditionTable.m[30], conditionTable.m[31],
};

uint32_t dsp3DO::shiftValue(uint32_t r, uint32_t code, uint32_t &flagWord)
{
    switch (code & 31u) {
    case 0: case 16: return r & 0xFFFFF000u;
    case 1: case 17: return (r << 1) & 0xFFFFF000u;
    case 2: case 18: return (r << 2) & 0xFFFFF000u;
    case 3: case 19: return (r << 3) & 0xFFFFF000u;
    case 4: case 20: return (r << 4) & 0xFFFFF000u;
    case 5: case 21: return (r << 5) & 0xFFFFF000u;
    case 6: case 22: return (r << 8) & 0xFFFFF000u;
    case 7: case 23: return dspClipValue(r, flagWord & FlagV, flagWord & FlagN);
    case 8: case 24: {
        const uint32_t out =
            ((r << 1) & 0xFFFE0000u) | ((flagWord & FlagC) ? 0x10000u : 0u) | (r & 0xF000u);
        flagWord = (flagWord & ~FlagC) | ((r >> 31) ? FlagC : 0u);
        return out;
    }
    case 9: return uint32_t(int32_t(r) >> 16) & 0xFFFFF000u;
    case 10: return uint32_t(int32_t(r) >> 8) & 0xFFFFF000u;
    case 11: return uint32_t(int32_t(r) >> 5) & 0xFFFFF000u;
    case 12: return uint32_t(int32_t(r) >> 4) & 0xFFFFF000u;
    case 13: return uint32_t(int32_t(r) >> 3) & 0xFFFFF000u;
    case 14: return uint32_t(int32_t(r) >> 2) & 0xFFFFF000u;
    case 15: return uint32_t(int32_t(r) >> 1) & 0xFFFFF000u;
    case 25: return (r >> 16) & 0xFFFFF000u;
    case 26: return (r >> 8) & 0xFFFFF000u;
    case 27: return (r >> 5) & 0xFFFFF000u;
    case 28: return (r >> 4) & 0xFFFFF000u;
    case 29: return (r >> 3) & 0xFFFFF000u;
    case 30: return (r >> 2) & 0xFFFFF000u;
    default: return (r >> 1) & 0xFFFFF000u;   // 31
    }
}

// ---------------------------------------------------------------------------
// Fetch and branches.

inline void dsp3DO::fetchNext()
{
    const uint16_t pc = PC;
    if (pc <= 0x3FF) {
        Prefetch = loadRelaxed(NMem[pc]);
        PC = uint16_t(pc + 1);
    } else {
        Prefetch = SleepWord;
    }
    JustBrunch = 0;
}

inline void dsp3DO::branchTo(uint16_t target)
{
    const uint16_t pc = PC;
    Prefetch = pc <= 0x3FF ? loadRelaxed(NMem[pc]) : uint16_t(SleepWord);
    PC = target;
    JustBrunch = 1;
}

inline int dsp3DO::refill()
{
    if (ComputeWait)
        --ComputeWait;
    fetchNext();
    return 1;
}

// ---------------------------------------------------------------------------
// Control instructions.

int dsp3DO::move()
{
    const uint16_t op = Prefetch;
    int clocks = 2;
    bool have = true;
    uint16_t value = 0;
    if (PC <= 0x3FF) {
        const uint16_t w = loadRelaxed(NMem[PC]);
        PC = uint16_t(PC + 1);
        switch (w >> 13) {
        case 7:                                     // long immediate
            value = uint16_t((w & 0x1FFF) << 3);
            break;
        case 6:                                     // short immediate
            value = uint16_t(dspExSign12(w));
            break;
        case 4: {                                   // address
            uint16_t a = w & 0x3FF;
            if (w & 0x400) {
                a = ireadh(a);
                clocks = 3;
            }
            value = ireadh(a);
            break;
        }
        case 5:                                     // one register
            if (w & 0x400) {
                have = false;
            } else {
                uint16_t a = RegAddress(w & 15);
                if (w & 0x10) {
                    a = ireadh(a);
                    clocks = 3;
                }
                value = ireadh(a);
            }
            break;
        default:                                    // three registers
            have = false;
            break;
        }
    } else {
        value = ireadh(0x380);
    }
    if (have) {
        uint16_t dest;
        switch ((op >> 10) & 7) {
        case 4:
            dest = RegAddress(op & 15);
            if (op & 0x10)
                dest = ireadh(dest);
            break;
        case 6:
            dest = op & 0x3FF;
            break;
        default:                                    // 7: indirect address
            dest = ireadh(op & 0x3FF);
            break;
        }
        iwriteh(dest, value);
    }
    fetchNext();
    return clocks;
}

int dsp3DO::control()
{
    const uint16_t op = Prefetch;
    const unsigned mode = (op >> 13) & 3;
    if (mode != 0) {                                // BranchIf
        if (JustBrunch)
            return refill();
        const int clocks = 1 + ComputeWait;
        ComputeWait = 0;
        if (branchIf((op >> 10) & 31))
            branchTo(op & 0x3FF);
        else
            fetchNext();
        return clocks;
    }
    switch ((op >> 10) & 7) {
    case 0:
        switch ((op >> 7) & 7) {
        case 1: {                                   // BranchAccume
            if (JustBrunch)
                return refill();
            const int clocks = 1 + ComputeWait;
            ComputeWait = 0;
            branchTo(uint16_t((Y >> 16) & 0x3FF));
            return clocks;
        }
        case 2:                                     // register base
            RBASE = uint16_t((op & 0x3F) * 4);
            return refill();
        case 3:                                     // register map
            RMAP = op & 7;
            return refill();
        case 4:                                     // Rts, also in the refill slot
            if (ComputeWait)
                --ComputeWait;
            branchTo(uint16_t(LR));
            return 1;
        case 5:                                     // operand mask
            OperandMask = op & 0x1F;
            return refill();
        case 7:                                     // Sleep
            if (JustBrunch)
                return refill();
            if (ComputeWait)
                --ComputeWait;
            storeRelaxed(Work, uint8_t(0));
            return 1;
        default:                                    // NOP
            return refill();
        }
    case 1:                                         // Jump
    case 2:                                         // Call
        if (JustBrunch)
            return refill();
        if (ComputeWait)
            --ComputeWait;
        if (op & 0x800)
            LR = PC;
        branchTo(op & 0x3FF);
        return 1;
    case 3:                                         // BranchFrom: only in the refill slot
        // There it redirects the pending refill, which then fetches from
        // its target; elsewhere a NOP.
        if (JustBrunch)
            PC = op & 0x3FF;
        return refill();
    case 5:                                         // NOP
        return refill();
    default: {                                      // MOV
        if (JustBrunch)
            return refill();
        const int clocks = move();
        ComputeWait = ComputeWait > clocks ? ComputeWait - clocks : 0;
        return clocks;
    }
    }
}

// ---------------------------------------------------------------------------
// Arithmetic instructions.

// Operand needs of an arithmetic word, as the bits of OperandMask (M1 0x10,
// M2 0x08, A1 0x04, A2 0x02, shift 0x01), indexed by bits 12-8 (M2SEL, MUXA, MUXB).
namespace {

constexpr uint8_t needsOf(unsigned sel)
{
    const unsigned muxA = (sel >> 2) & 3, muxB = sel & 3;
    const bool product = muxA == 3 || muxB == 3;
    return uint8_t((product ? 0x10 : 0) | ((product && (sel & 0x10)) ? 0x08 : 0) |
                   ((muxA == 1 || muxB == 1) ? 0x04 : 0) | ((muxA == 2 || muxB == 2) ? 0x02 : 0));
}

struct NeedTable
{
    uint8_t n[32];
    constexpr NeedTable() : n{}
    {
        for (unsigned i = 0; i < 32; ++i)
            n[i] = needsOf(i);
    }
};

constexpr NeedTable needTable;

inline uint32_t aluNeeds(uint16_t op, uint16_t operandMask)
{
    return (needTable.n[(op >> 8) & 0x1F] | ((op & 15) == 8 ? 1u : 0u)) & ~uint32_t(operandMask);
}

}  // namespace

void dsp3DO::decodeAlu()
{
    const uint16_t op = Prefetch;
    const uint32_t need = aluNeeds(op, OperandMask);
    needM1 = need & 0x10;
    needM2 = need & 0x08;
    needA1 = need & 0x04;
    needA2 = need & 0x02;
    needBS = need & 0x01;
    shiftCode = uint16_t((op & 15) | ((op >> 7) & 1) << 4);
}

// Steps 2-5 of an arithmetic instruction for the needs given; returns its clocks.
__attribute__((always_inline)) inline int dsp3DO::collectOperands(uint32_t need, uint16_t &pcAfter)
{
    const uint16_t op = Prefetch;
    // The latency follows the multiplexers, whatever the mask fetches.
    ComputeWait = (op & 0x70) ? 2 : ((needTable.n[(op >> 8) & 0x1F] & 0x10) ? 3 : 1);
    const unsigned numOps = (op >> 13) & 3;
    const unsigned bs = need & 1;
    unsigned n;
    if (numOps)
        n = numOps + bs;
    else if (need & 0x06)
        n = 4 + bs;
    else
        n = bs;
    wbPending = false;

    int clocks = 1;
    unsigned count = 0;
    uint32_t pending = need;          // registers still to fill, highest bit first
    bool leftoverMemory = false;
    uint16_t lastAddress = 0;

    const auto put = [&](uint16_t v, bool memory) {
        ++count;
        ++clocks;
        if (pending) {
            const unsigned b = 31u - unsigned(__builtin_clz(pending));
            pending &= ~(1u << b);
            *operandSlot[b] = v;
        } else if (memory) {
            leftoverMemory = true;
        }
    };
    // One value read from data memory at a (indirect: through the word at a).
    // PC stays in a register while the operand words are read; the data
    // reads that can see it (0xEE) get it stored first.
    uint16_t pc = PC;
    const auto read = [&](uint16_t a) -> uint16_t {
        if (a < 0xD0)
            return loadRelaxed(EIRam[a & 0x7F]);
        if (uint16_t(a - 0x100) < 0x200)
            return IRam[a & 0xFF];
        PC = pc;
        return ireadSpecial(a);
    };
    const auto readAt = [&](uint16_t a, bool indirect) {
        if (indirect) {
            a = read(a);
            ++clocks;
        }
        lastAddress = a;
        put(read(a), true);
        return a;
    };

    while (count < n) {
        if (pc > 0x3FF) {
            readAt(0x380, false);
            continue;
        }
        const uint16_t w = loadRelaxed(NMem[pc]);
        pc = uint16_t(pc + 1);
        if (!(w & 0x8000)) {                        // three registers
            readAt(RegAddress((w >> 10) & 15), w & 0x4000);
            readAt(RegAddress((w >> 5) & 15), w & 0x200);
            readAt(RegAddress(w & 15), w & 0x10);
            continue;
        }
        switch ((w >> 13) & 3) {
        case 0: {                                   // address
            const uint16_t a = readAt(w & 0x3FF, w & 0x400);
            if (w & 0x800) {
                wbAddress = a;
                wbPending = true;
            }
            break;
        }
        case 1:                                     // one or two registers
            if (w & 0x400) {
                const uint16_t a = readAt(RegAddress((w >> 5) & 15), w & 0x200);
                if (w & 0x1000) {
                    wbAddress = a;
                    wbPending = true;
                }
            }
            {
                const uint16_t a = readAt(RegAddress(w & 15), w & 0x10);
                if (w & 0x800) {
                    wbAddress = a;
                    wbPending = true;
                }
            }
            break;
        case 2:                                     // short immediate
            put(uint16_t(dspExSign12(w)), false);
            break;
        default:                                    // long immediate
            put(uint16_t((w & 0x1FFF) << 3), false);
            break;
        }
    }
    PC = pc;
    pcAfter = pc;
    // Leftover values: the last memory one takes the result.
    if (leftoverMemory) {
        wbAddress = lastAddress;
        wbPending = true;
    }
    return clocks;
}

int dsp3DO::fetchOperands()
{
    const uint32_t need = (needM1 ? 0x10u : 0u) | (needM2 ? 0x08u : 0u) | (needA1 ? 0x04u : 0u) |
                          (needA2 ? 0x02u : 0u) | (needBS ? 0x01u : 0u);
    uint16_t pc;
    return collectOperands(need, pc);
}

namespace {

inline uint32_t muxInput(unsigned mux, uint32_t y, int16_t a1, int16_t a2, uint32_t product)
{
    switch (mux) {
    case 0: return y;
    case 1: return uint32_t(uint16_t(a1)) << 16;
    case 2: return uint32_t(uint16_t(a2)) << 16;
    default: return product;
    }
}

}  // namespace

// The ALU of an arithmetic instruction: inputs, operation, flags, shift and
// Y (the caller writes the result back). One instance per combination of
// M2SEL, MUXA, MUXB and ALU (bits 12-4 of the word), so that the operation and
// its inputs are fixed at compile time.
template <unsigned Sel>
void dsp3DO::aluKernel(dsp3DO &d)
{
    constexpr unsigned muxA = (Sel >> 6) & 3, muxB = (Sel >> 4) & 3;
    constexpr bool m2sel = Sel & 0x100;
    constexpr unsigned alu = Sel & 15;
    const uint32_t oldFlags = d.AluFlags;

    uint32_t product = 0;
    if constexpr (muxA == 3 || muxB == 3) {
        const int32_t factor = m2sel ? int32_t(d.M2) : int32_t(int16_t(d.Y >> 16));
        product = (uint32_t(int32_t(d.M1) * factor) << 1) & 0xFFFFF000u;
    }
    uint32_t a = muxInput(muxA, d.Y, d.A1, d.A2, product);
    uint32_t b;
    if constexpr (alu == 3 || alu == 5) {
        const bool carry = oldFlags & FlagC;
        b = carry ? 0x10000u : 0u;
        if (muxA == 3 && !m2sel)
            a = carry ? uint32_t(-int32_t(d.M1)) << 16 : 0u;
    } else {
        b = muxInput(muxB, d.Y, d.A1, d.A2, product);
    }

    uint32_t r;
    uint32_t cv = 0;      // FlagC and FlagV of the operation
    switch (alu) {
    case 0: case 8: r = a; break;
    case 1:
        r = 0u - b;
        cv = ((~(r | b) >> 31) ? FlagC : 0u) | (((b & r) >> 31) ? FlagV : 0u);
        break;
    case 2: case 3:
        r = a + b;
        cv = ((((a & b) | ((a | b) & ~r)) >> 31) ? FlagC : 0u) |
             ((((a & b & ~r) | (~a & ~b & r)) >> 31) ? FlagV : 0u);
        break;
    case 4: case 5:
        r = a - b;
        cv = ((((a & ~b) | (a & ~r) | (~b & ~r)) >> 31) ? FlagC : 0u) |
             ((((a & ~b & ~r) | (~a & b & r)) >> 31) ? FlagV : 0u);
        break;
    case 6:
        r = a + 0x1000u;
        cv = (((a & ~r) >> 31) ? FlagC : 0u) | (((~a & r) >> 31) ? FlagV : 0u);
        break;
    case 7:
        r = a - 0x1000u;
        cv = ((int32_t(a) < 0 || (~r >> 31)) ? FlagC : 0u) | (((a & ~r) >> 31) ? FlagV : 0u);
        break;
    case 9: r = ~a & 0xFFFFF000u; break;
    case 10: r = a & b; break;
    case 11: r = ~(a & b) & 0xFFFFF000u; break;
    case 12: r = a | b; break;
    case 13: r = ~(a | b) & 0xFFFFF000u; break;
    case 14: r = a ^ b; break;
    default: r = ~(a ^ b) & 0xFFFFF000u; break;
    }

    uint32_t f = cv | ((r >> 16) == 0 ? FlagZ : 0u) | ((r >> 31) ? FlagN : 0u) |
                 (((r >> 12) & 0xF) == 0 ? FlagX : 0u);
    const uint32_t code = d.shiftCode & 31u;
    if (code != 0 && code != 16) {
        uint32_t g = f;           // own copy: f stays in a register on the plain path
        r = shiftValue(r, code, g);
        f = g;
    } else {
        r &= 0xFFFFF000u;
    }
    d.AluFlags = (oldFlags & ~31u) | f;
    d.Y = r;
}

namespace {

template <std::size_t... I>
constexpr std::array<void (*)(dsp3DO &), sizeof...(I)> makeAluKernels(std::index_sequence<I...>)
{
    return {{&dsp3DO::aluKernelAt<I>...}};
}

}  // namespace

const std::array<void (*)(dsp3DO &), 512> dsp3DO::aluKernels = makeAluKernels(std::make_index_sequence<512>());

// The ALU step, then the write-back of the result's high half.
__attribute__((always_inline)) inline void dsp3DO::aluResult()
{
    aluKernels[(Prefetch >> 4) & 0x1FF](*this);
    if (wbPending)
        iwriteh(wbAddress, uint16_t(Y >> 16));
}

void dsp3DO::executeAlu()
{
    aluResult();
    fetchNext();
}
__attribute__((always_inline)) inline int dsp3DO::arithmetic()
{
    const uint16_t op = Prefetch;
    shiftCode = uint16_t((op & 15) | ((op >> 7) & 1) << 4);
    uint16_t pc;
    const int clocks = collectOperands(aluNeeds(op, OperandMask), pc);
    // Nothing in the ALU step reads instruction memory or PC: the next word
    // can be fetched first.
    if (pc <= 0x3FF) {
        Prefetch = loadRelaxed(NMem[pc]);
        PC = uint16_t(pc + 1);
    } else {
        Prefetch = SleepWord;
    }
    // JustBrunch is clear here: the slot after a branch only refills.
    aluKernels[(op >> 4) & 0x1FF](*this);
    if (wbPending)
        iwriteh(wbAddress, uint16_t(Y >> 16));
    return clocks;
}
// ---------------------------------------------------------------------------
// Steps and batches.

// Control words that only refill, in any slot: the no-operations.
static inline bool isNoOperation(unsigned op)
{
    if (op & 0x6000)
        return false;
    const unsigned group = (op >> 10) & 7;
    const unsigned sub = (op >> 7) & 7;
    return group == 5 || (group == 0 && (sub == 0 || sub == 6));
}

// An arithmetic instruction by the plain interpreter, out of line for the
// batch loop.
__attribute__((noinline)) int dsp3DO::plainArithmetic()
{
    return arithmetic();
}

__attribute__((always_inline)) inline int dsp3DO::executeOne()
{
    if (Prefetch & 0x8000)
        return control();
    if (JustBrunch)
        return refill();
    return arithmetic();
}

void dsp3DO::frameRestart()
{
    restartNoWait(true);
}

int dsp3DO::step()
{
    if (!(RunControl & 1))
        return 1;
    if (CountDown <= 0 && EORam[0xEF] != 0 && EORam[0xEB] == 0)
        frameRestart();
    if (!Work) {
        CountDown = int16_t(CountDown - 1);
        return 1;
    }
    const int clocks = executeOne();
    CountDown = int16_t(CountDown - clocks);
    return clocks;
}

// Decodes the operand fetch of arithmetic word op whose operand words start
// at pc, as the interpreter would run it under the current OperandMask, RBASE
// and RMAP, without reading data. The record is kept (plain) only when every
// value is an immediate or a direct read of EI or I memory.
void dsp3DO::decodeOperands(dspOperandRecord &rec, unsigned pc, unsigned op, uint64_t key)
{
    rec.key = key;
    rec.plain = 0;
    const uint32_t need = aluNeeds(uint16_t(op), OperandMask);
    const unsigned numOps = (op >> 13) & 3;
    const unsigned bs = need & 1;
    const unsigned n = numOps ? numOps + bs : ((need & 0x06) ? 4 + bs : bs);
    unsigned count = 0;
    unsigned lastMem = 0;
    unsigned lastAddress = 0;
    int wbTarget = -1;
    unsigned p = pc;
    // A direct read of address a as value `count`; false for the others.
    const auto direct = [&](unsigned a, bool indirect) {
        if (indirect)
            return false;
        if (a < 0xD0)
            rec.src[count] = &EIRam[a & 0x7F];
        else if (a - 0x100u < 0x200u)
            rec.src[count] = &IRam[a & 0xFF];
        else
            return false;
        ++count;
        lastMem = count;
        lastAddress = a;
        return true;
    };
    const auto immediate = [&](uint16_t v) {
        rec.imm[count] = v;
        rec.src[count] = &rec.imm[count];
        ++count;
    };
    bool plain = true;
    while (plain && count < n) {
        if (p > 0x3FF) {
            plain = false;
            break;
        }
        const unsigned w = loadRelaxed(NMem[p]);
        rec.words[p - pc] = uint16_t(w);
        ++p;
        switch (w >> 13) {
        case 4:                                     // address
            plain = direct(w & 0x3FF, w & 0x400);
            if (plain && (w & 0x800))
                wbTarget = int(w & 0x3FF);
            break;
        case 5:                                     // one or two registers
            if (w & 0x400) {
                const unsigned a = RegAddress((w >> 5) & 15);
                plain = direct(a, w & 0x200);
                if (plain && (w & 0x1000))
                    wbTarget = int(a);
            }
            if (plain) {
                const unsigned a = RegAddress(w & 15);
                plain = direct(a, w & 0x10);
                if (plain && (w & 0x800))
                    wbTarget = int(a);
            }
            break;
        case 6:                                     // short immediate
            immediate(uint16_t(dspExSign12(w)));
            break;
        case 7:                                     // long immediate
            immediate(uint16_t((w & 0x1FFF) << 3));
            break;
        default:                                    // three registers
            plain = direct(RegAddress((w >> 10) & 15), w & 0x4000) &&
                    direct(RegAddress((w >> 5) & 15), w & 0x200) &&
                    direct(RegAddress(w & 15), w & 0x10);
            break;
        }
    }
    rec.wordCount = uint8_t(p - pc);
    if (!plain)
        return;
    // Leftover values: the last memory one takes the result.
    if (lastMem > unsigned(__builtin_popcount(need)))
        wbTarget = int(lastAddress);
    rec.valueCount = uint8_t(count);
    rec.wbTarget = wbTarget;
    rec.dst = fillSlots[need];
    // The latency follows the multiplexers, whatever the mask fetches.
    rec.computeWait =
        uint8_t((op & 0x70) ? 2 : ((needTable.n[(op >> 8) & 0x1F] & 0x10) ? 3 : 1));
    rec.plain = 1;
}

// A write-back to a special data address met by the batch loop: its PC,
// Prefetch and CountDown go back to the members first (the address may call a
// binding).
__attribute__((noinline)) void dsp3DO::batchWriteSpecial(unsigned a, uint16_t value, unsigned pc,
                                                         unsigned pf, int16_t cd)
{
    PC = uint16_t(pc);
    Prefetch = uint16_t(pf);
    CountDown = cd;
    iwriteOutput(uint16_t(a), value);
}

// The batch loop. PC, Prefetch and CountDown live in locals; they go back to
// the members before anything that may look at them runs (control
// instructions, natives, arithmetic with indirect or special operands, which
// the plain interpreter runs, and write-backs to special addresses) and are
// read again after those that change them. Arithmetic with plain operands,
// the bulk of a program, runs from its decoded operand record, checked
// against the live words and decode context every time.
void dsp3DO::batchLoop()
{
    unsigned pc = PC;
    unsigned pf = Prefetch;
    int16_t cd = CountDown;
    operandContext = OperandMask | (uint64_t(RBASE) << 16) | (uint64_t(RMAP) << 32);

#define DSP_SAVE()                                                                                 \
    do {                                                                                           \
        PC = uint16_t(pc);                                                                         \
        Prefetch = uint16_t(pf);                                                                   \
        CountDown = cd;                                                                            \
    } while (0)
#define DSP_RELOAD()                                                                               \
    do {                                                                                           \
        pc = PC;                                                                                   \
        pf = Prefetch;                                                                             \
        cd = CountDown;                                                                            \
        operandContext = OperandMask | (uint64_t(RBASE) << 16) | (uint64_t(RMAP) << 32);           \
    } while (0)

    for (;;) {
        if (cd <= 0 && !loadRelaxed(EORam[0xEB])) {
            storeRelaxed(Work, uint8_t(0));
            break;
        }
        int clocks;
        if (boundCount != 0 && uint16_t(pc - 1) < 2048 && nativeSlots[uint16_t(pc - 1)].native &&
            !JustBrunch) {
            const unsigned at = uint16_t(pc - 1);
            DSP_SAVE();
            PC = uint16_t(at);
            clocks = (this->*nativeSlots[at].native)(nativeSlots[at].location);
            ComputeWait = 0;
            DSP_RELOAD();
        } else if ((pf & 0x8000) && !isNoOperation(pf)) {
            DSP_SAVE();
            clocks = control();
            DSP_RELOAD();
        } else if (JustBrunch || (pf & 0x8000)) {   // the slot after a taken branch, a NOP
            if (ComputeWait)
                --ComputeWait;
            pf = pc <= 0x3FF ? loadRelaxed(NMem[pc++]) : unsigned(SleepWord);
            JustBrunch = 0;
            clocks = 1;
        } else {                                    // arithmetic
            const unsigned op = pf;
            const dspOperandRecord *rec = nullptr;
            if (pc <= 0x3FF) {
                dspOperandRecord &r = operandRecords[pc];
                const uint64_t key = operandContext | (uint64_t(op) << 48);
                bool same = r.key == key;
                for (unsigned i = 0; same && i < r.wordCount; ++i)
                    same = loadRelaxed(NMem[pc + i]) == r.words[i];
                if (!same)
                    decodeOperands(r, pc, op, key);
                if (r.plain)
                    rec = &r;
            }
            if (rec) {
                shiftCode = uint16_t((op & 15) | ((op >> 3) & 0x10));
                ComputeWait = rec->computeWait;
                uint16_t *const *const dst = rec->dst;
                const unsigned count = rec->valueCount;
                for (unsigned i = 0; i < count; ++i)
                    *dst[i] = loadRelaxed(*rec->src[i]);
                clocks = int(1 + count);
                const int wbTarget = rec->wbTarget;
                wbPending = wbTarget >= 0;
                if (wbTarget >= 0)
                    wbAddress = uint16_t(wbTarget);
                pc += rec->wordCount;
                pf = pc <= 0x3FF ? loadRelaxed(NMem[pc++]) : unsigned(SleepWord);
                aluKernels[(op >> 4) & 0x1FF](*this);
                if (wbTarget >= 0) {
                    const unsigned a = unsigned(wbTarget);
                    const uint16_t v = uint16_t(Y >> 16);
                    if (a - 0x100u < 0x200u)
                        IRam[a & 0xFF] = v;
                    else if (a >= 0x300)
                        batchWriteSpecial(a, v, pc, pf, cd);
                }
            } else {
                // Indirect or special operands: the plain interpreter.
                DSP_SAVE();
                clocks = plainArithmetic();
                DSP_RELOAD();
            }
        }
        cd = int16_t(cd - clocks);
        if (uint16_t(batchStart - cd) > BatchLimit || !loadRelaxed(Work))
            break;
    }
    DSP_SAVE();
#undef DSP_RELOAD
#undef DSP_SAVE
}

uint32_t dsp3DO::runBatch()
{
    if (!(RunControl & 1))
        return currentSample();
    if (!Work || loadRelaxed(EORam[0xEB]))
        frameRestart();
    bindPrograms();
    batchStart = CountDown;
    batchLoop();
    return currentSample();
}
