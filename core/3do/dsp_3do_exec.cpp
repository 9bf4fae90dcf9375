// 3DO audio DSP: instruction interpreter and the batch of one output sample.
#include "dsp_3do.h"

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
        if (JustBrunch) {
            if (ComputeWait)
                --ComputeWait;
            branchTo(op & 0x3FF);
            return 1;
        }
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

void dsp3DO::decodeAlu()
{
    const uint16_t op = Prefetch;
    const unsigned muxA = (op >> 10) & 3, muxB = (op >> 8) & 3;
    const unsigned mask = OperandMask;
    const bool product = muxA == 3 || muxB == 3;
    needM1 = product && !(mask & 0x10);
    needM2 = product && (op & 0x1000) && !(mask & 0x08);
    needA1 = (muxA == 1 || muxB == 1) && !(mask & 0x04);
    needA2 = (muxA == 2 || muxB == 2) && !(mask & 0x02);
    needBS = (op & 15) == 8 && !(mask & 0x01);
    shiftCode = uint16_t((op & 15) | ((op >> 7) & 1) << 4);
}

int dsp3DO::fetchOperands()
{
    const uint16_t op = Prefetch;
    const unsigned muxA = (op >> 10) & 3, muxB = (op >> 8) & 3;
    ComputeWait = (op & 0x70) ? 2 : ((muxA == 3 || muxB == 3) ? 3 : 1);

    const unsigned numOps = (op >> 13) & 3;
    unsigned n;
    if (numOps)
        n = numOps + needBS;
    else if (needA1 || needA2)
        n = 4 + needBS;
    else
        n = needBS ? 1 : 0;
    wbPending = false;

    int clocks = 1;
    uint16_t values[8];
    unsigned memoryMask = 0;      // bit i: value i came from data memory
    unsigned count = 0;
    uint16_t lastAddress = 0;

    // One value read from data memory at a (indirect: through the word at a).
    const auto readAt = [&](uint16_t a, bool indirect) {
        if (indirect) {
            a = ireadh(a);
            ++clocks;
        }
        values[count] = ireadh(a);
        memoryMask |= 1u << count;
        ++count;
        ++clocks;
        lastAddress = a;
        return a;
    };

    while (count < n) {
        if (PC > 0x3FF) {
            readAt(0x380, false);
            continue;
        }
        const uint16_t w = loadRelaxed(NMem[PC]);
        PC = uint16_t(PC + 1);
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
            values[count++] = uint16_t(dspExSign12(w));
            ++clocks;
            break;
        default:                                    // long immediate
            values[count++] = uint16_t((w & 0x1FFF) << 3);
            ++clocks;
            break;
        }
    }

    unsigned i = 0;
    if (needM1 && i < count)
        M1 = int16_t(values[i++]);
    if (needM2 && i < count)
        M2 = int16_t(values[i++]);
    if (needA1 && i < count)
        A1 = int16_t(values[i++]);
    if (needA2 && i < count)
        A2 = int16_t(values[i++]);
    if (needBS && i < count)
        shiftCode = values[i++];
    if (i < count && (memoryMask >> i)) {
        wbAddress = lastAddress;
        wbPending = true;
    }
    return clocks;
}

void dsp3DO::executeAlu()
{
    const uint16_t op = Prefetch;
    const unsigned muxA = (op >> 10) & 3, muxB = (op >> 8) & 3;
    const bool m2sel = op & 0x1000;
    const unsigned alu = (op >> 4) & 15;
    const uint32_t oldFlags = AluFlags;

    const int32_t factor = m2sel ? int32_t(M2) : int32_t(int16_t(Y >> 16));
    const uint32_t product = (uint32_t(int32_t(M1) * factor) << 1) & 0xFFFFF000u;
    const uint32_t inputs[4] = {Y, uint32_t(uint16_t(A1)) << 16, uint32_t(uint16_t(A2)) << 16,
                                product};
    uint32_t a = inputs[muxA];
    uint32_t b = inputs[muxB];
    if (alu == 3 || alu == 5) {
        const bool carry = oldFlags & FlagC;
        b = carry ? 0x10000u : 0u;
        if (muxA == 3 && !m2sel)
            a = carry ? uint32_t(-int32_t(M1)) << 16 : 0u;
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
    const uint32_t code = shiftCode & 31u;
    if (code != 0 && code != 16)
        r = shiftValue(r, code, f);
    else
        r &= 0xFFFFF000u;
    AluFlags = (oldFlags & ~31u) | f;
    Y = r;
    if (wbPending)
        iwriteh(wbAddress, uint16_t(r >> 16));
    fetchNext();
}

// ---------------------------------------------------------------------------
// Steps and batches.

inline int dsp3DO::executeOne()
{
    if (Prefetch & 0x8000)
        return control();
    if (JustBrunch)
        return refill();
    decodeAlu();
    const int clocks = fetchOperands();
    executeAlu();
    return clocks;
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

uint32_t dsp3DO::runBatch()
{
    if (!(RunControl & 1))
        return currentSample();
    if (!Work || loadRelaxed(EORam[0xEB]))
        frameRestart();
    bindPrograms();
    batchStart = CountDown;
    const bool natives = boundCount != 0;
    for (;;) {
        if (CountDown <= 0 && !loadRelaxed(EORam[0xEB])) {
            storeRelaxed(Work, uint8_t(0));
            break;
        }
        int clocks;
        const uint16_t at = uint16_t(PC - 1);
        if (natives && at < 2048 && nativeSlots[at].native && !JustBrunch) {
            PC = at;
            clocks = (this->*nativeSlots[at].native)(nativeSlots[at].location);
            ComputeWait = 0;
        } else {
            clocks = executeOne();
        }
        CountDown = int16_t(CountDown - clocks);
        if (uint16_t(batchStart - CountDown) > BatchLimit || !Work)
            break;
    }
    return currentSample();
}
