// The RISC core's instructions: the ALU, the 64 opcodes, jumps with their
// delay slot, division and the matrix multiply. Included only by the .cpp
// file of each processor, which instantiates the core once.
#pragma once

#include "risc_jaguar.h"

// Each instantiation of the template, one per traits class, owns its own copy of this 64-entry
// table. Being static storage, it reads as all zero until the constructor fills it.
template <typename T>
uint8_t riscJaguar<T>::shiftDecode[64];

// Reverses the bit order of a long by swapping ever larger groups: adjacent bits, then pairs,
// nibbles and bytes, then the two halves. For example, 0x00000001 becomes 0x80000000 and
// 0x0000000F becomes 0xF0000000. Only the DSP's mirror select of the ALU uses it.
inline uint32_t riscBitReverse(uint32_t v)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

// Binds a HotRef to the members, so the shared access path works on the live PC, prefetch and
// clocks, and its call out to the bus is a plain call.
template <typename T>
inline uint32_t riscJaguar<T>::read32(uint32_t address)
{
    HotRef h = hot();
    return read32(h, address);
}

template <typename T>
inline void riscJaguar<T>::write32(uint32_t address, uint32_t value)
{
    HotRef h = hot();
    write32(h, address, value);
}

// Tries the targets in a fixed order: local RAM, then the DSP's wave table, then the direct DRAM
// view, then the bus. Addresses are cut to 24 bits first, so 0xFFF03000 still hits the GPU's local
// RAM.
template <typename T>
template <typename H>
__attribute__((always_inline)) inline uint32_t riscJaguar<T>::read32(H &h, uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    if (T::isLocal(a))
        return ram[T::localIndex(a)];
    if constexpr (T::dsp) {
        if (T::isWave(a))
            return T::waveTable()[(a & 0xFFC) >> 2];
    }
    // Only aligned longs below 0x800000 take the DRAM shortcut; anything else goes to the bus. The
    // view repeats every 2 MB, so 0x200004 and 0x000004 read the same bytes. Each half is a
    // host-order word, which gives the guest's word value with no swap.
    if (dram && a < 0x800000 && !(a & 3)) {
        uint16_t hi, lo;
        __builtin_memcpy(&hi, dram + (a & kDramMask), 2);
        __builtin_memcpy(&lo, dram + (a & kDramMask) + 2, 2);
        return uint32_t(hi) << 16 | lo;
    }
    // For a HotCopy, out() writes the locals back before the call and reloads them afterwards,
    // because the bus may read or change the core.
    return h.out(*this, [&] { return bus.read32(a); });
}

// Uses the same order as read32 but has no wave-table case, so a DSP store to the wave table
// reaches the bus.
template <typename T>
template <typename H>
__attribute__((always_inline)) inline void riscJaguar<T>::write32(H &h, uint32_t address, uint32_t value)
{
    const uint32_t a = address & 0xFFFFFF;
    if (T::isLocal(a)) {
        ram[T::localIndex(a)] = value;
    } else if (dram && a < 0x800000 && !(a & 3)) {
        const uint16_t hi = uint16_t(value >> 16), lo = uint16_t(value);
        __builtin_memcpy(dram + (a & kDramMask), &hi, 2);
        __builtin_memcpy(dram + (a & kDramMask) + 2, &lo, 2);
    } else {
        h.out(*this, [&] { bus.write32(a, value); });
    }
}

// Advances the member PC and prefetch directly.
template <typename T>
inline void riscJaguar<T>::fetch()
{
    HotRef h = hot();
    fetch(h);
}

// Keeps the rule that p0 holds the long containing PC and p1 the next long. For example, PC
// 0xF03002 becomes 0xF03004; being long-aligned, p0 takes the old p1 and p1 is read from 0xF03008.
// Inside a long, only PC moves.
template <typename T>
template <typename H>
__attribute__((always_inline)) inline void riscJaguar<T>::fetch(H &h)
{
    const uint32_t pc = (h.pc + 2) & 0xFFFFFF;
    h.pc = pc;
    if (!(pc & 3)) {
        h.p0 = h.p1;
        h.p1 = read32(h, pc + 4);
    }
}

// Establishes the same prefetch rule from an arbitrary PC: the long containing it, then the next
// one. This is the only place that starts it without relying on a prior state.
template <typename T>
inline void riscJaguar<T>::loadPrefetch(uint32_t pc)
{
    prefetch[0] = read32(pc & 0xFFFFFC);
    prefetch[1] = read32((pc + 4) & 0xFFFFFC);
}

// The ALU. Control word: bits 0-2 adder function, 3-4 shifter kind, 5 flags,
// 6 accumulate, 7 upper half of b, 8 signed product, 9-11 result select,
// 12 reversed subtract, 13/14 saturate to 16/24 bits.
template <typename T>
template <uint32_t CW>
__attribute__((always_inline)) inline uint32_t riscJaguar<T>::alu(uint32_t a, uint32_t b)
{
    // Everything taken from CW is a compile-time constant, so each opcode's copy keeps only the
    // branches its control word selects.
    constexpr uint32_t fn = CW & 7;
    constexpr uint32_t kind = (CW >> 3) & 3;
    constexpr bool setFlags = (CW & 0x20) != 0;
    constexpr bool accumulate = (CW & 0x40) != 0;
    constexpr bool upperHalf = (CW & 0x80) != 0;
    constexpr bool signedProduct = (CW & 0x100) != 0;
    constexpr uint32_t select = (CW >> 9) & 7;
    constexpr bool reversed = (CW & 0x1000) != 0;
    constexpr bool sat16 = (CW & 0x2000) != 0;
    constexpr bool sat24 = (CW & 0x4000) != 0;

    uint32_t &flags = regBank[RISC_FLAGS];
    // The carry-in is the C flag, bit 1, as it stood before this operation.
    const uint32_t cin = (flags >> 1) & 1;

    // A 16 x 16 product of a's lower half and b's lower or upper half. When signed, both halves
    // are sign-extended, so a = 0xFFFF and b = 2 give 0xFFFFFFFE.
    auto product = [&]() -> uint32_t {
        const uint32_t bh = upperHalf ? (b >> 16) : b;
        if constexpr (signedProduct)
            return uint32_t(int32_t(int16_t(uint16_t(a))) * int32_t(int16_t(uint16_t(bh))));
        else
            return (a & 0xFFFF) * (bh & 0xFFFF);
    };
    // Functions 0-3 add, add with carry, subtract and subtract with borrow; the reversed bit
    // computes y - x instead. For subtraction, the carry is the borrow: x = 1, y = 2 gives
    // 0xFFFFFFFF with c = 1. Functions 4-6 return AND, OR and XOR but still set the carry as an
    // addition would.
    auto adder = [&](uint32_t x, uint32_t y, uint32_t &c) -> uint32_t {
        if constexpr (fn == 0) {
            c = uint32_t((uint64_t(x) + y) >> 32);
            return x + y;
        } else if constexpr (fn == 1) {
            c = uint32_t((uint64_t(x) + y + cin) >> 32);
            return x + y + cin;
        } else if constexpr (fn == 2) {
            if constexpr (reversed) { c = y < x; return y - x; }
            else { c = x < y; return x - y; }
        } else if constexpr (fn == 3) {
            // The comparison is done in 64 bits so that y + cin cannot wrap. With x = 5, y =
            // 0xFFFFFFFF and cin = 1, the sum 0x100000000 exceeds x, so c = 1.
            if constexpr (reversed) { c = uint64_t(y) < uint64_t(x) + cin; return y - x - cin; }
            else { c = uint64_t(x) < uint64_t(y) + cin; return x - y - cin; }
        } else if constexpr (fn == 4) {
            c = uint32_t((uint64_t(x) + y) >> 32);
            return x & y;
        } else if constexpr (fn == 5) {
            c = uint32_t((uint64_t(x) + y + cin) >> 32);
            return x | y;
        } else if constexpr (fn == 6) {
            c = uint32_t((uint64_t(x) + y) >> 32);
            return x ^ y;
        } else {
            // Absolute value, with the carry taken from the input's sign. 0x80000000 comes back
            // unchanged.
            c = x >> 31;
            return int32_t(x) < 0 ? 0u - x : x;
        }
    };
    // The table picks the action from the kind together with the count's shape: its sign, bits
    // 5-30 all zero or all one, and low five bits zero. Right shifts and the fill case carry out
    // bit 0. Pass, left and rotate carry out bit 31.
    auto shifter = [&](uint32_t v, uint32_t n, uint32_t &c) -> uint32_t {
        const uint32_t mid = n & 0x7FFFFFE0;
        const uint32_t idx = (kind << 4) | ((n >> 31) << 3) | (uint32_t(mid == 0) << 2) |
                             (uint32_t(mid == 0x7FFFFFE0) << 1) | uint32_t((n & 31) == 0);
        switch (shiftDecode[idx]) {
        case SH_PASS: c = v >> 31; return v;
        case SH_RIGHT: c = v & 1; return v >> (n & 31);
        // A negative count shifts left by its magnitude: n = 0xFFFFFFFD gives (0 - n) & 31 = 3.
        case SH_LEFT: c = v >> 31; return v << ((0u - n) & 31);
        case SH_ROTATE: {
            c = v >> 31;
            const uint32_t s = n & 31;
            return s ? (v >> s) | (v << (32 - s)) : v;
        }
        case SH_ARITH: c = v & 1; return uint32_t(int32_t(v) >> (n & 31));
        case SH_FILL: c = v & 1; return uint32_t(int32_t(v) >> 31);
        default: c = v & 1; return 0;
        }
    };

    uint32_t res, carry;
    // A 40-bit accumulate. The low 32 bits go to aluRes. The high byte, kept sign-extended in
    // control register 8, gains the carry out and loses 1 when the product is negative, which
    // sign-extends the product. For example, aluRes = 0 plus a product of 0xFFFFFFFF with a high
    // byte of 0 gives a low long of 0xFFFFFFFF and a high byte of 0xFF, so the 40-bit result is
    // -1.
    if constexpr (T::dsp && select == 0 && accumulate) {
        // The DSP's 40-bit accumulate step: a 32-bit add, then the high byte
        // takes the carry and the product's sign.
        const uint32_t prod = product();
        const uint64_t sum = uint64_t(aluRes) + prod;
        res = uint32_t(sum);
        carry = 0;
        const uint32_t high = uint32_t(sum >> 32) + regBank[8] - (prod >> 31);
        regBank[8] = uint32_t(int32_t(int8_t(uint8_t(high))));
    } else if constexpr (select == 0) {
        if constexpr (accumulate)
            res = adder(aluRes, product(), carry);
        else
            res = adder(a, b, carry);
    } else if constexpr (T::dsp && select == 2) {
        adder(a, b, carry);
        if constexpr (sat16) {
            // SAT32S: the 40-bit value high:a to 32 bits.
            const uint32_t h = regBank[8] & 0xFF;
            if (!(h & 0x80) && ((h & 0x7F) != 0 || (a >> 31)))
                res = 0x7FFFFFFF;
            else if ((h & 0x80) && ((h & 0x7F) != 0x7F || !(a >> 31)))
                res = 0x80000000;
            else
                res = a;
        } else {
            const int32_t v = int32_t(a);
            res = v > 0x7FFF ? 0x7FFFu : v < -0x8000 ? 0xFFFF8000u : a;
        }
    } else if constexpr (T::dsp && select == 6) {
        const uint32_t mask = regBank[RISC_HIDATA];
        res = (a & mask) | (~mask & adder(a, b, carry));
    } else if constexpr (T::dsp && select == 7) {
        // The carry comes from whatever the shift table gives this kind for a zero count.
        res = riscBitReverse(a);
        shifter(a, 0, carry);
    } else if constexpr (select == 1) {
        res = shifter(a, b, carry);
    } else if constexpr (select == 2) {
        adder(a, b, carry);
        if (int32_t(a) < 0)
            res = 0;
        else if constexpr (sat24)
            res = a > 0xFFFFFF ? 0xFFFFFF : a;
        else if constexpr (sat16)
            res = a > 0xFFFF ? 0xFFFF : a;
        else
            res = (a & 0x7F00FF00) ? 0xFF : (a & 0xFF);
    } else if constexpr (select == 3) {
        res = product();
        shifter(a, b, carry);
        if constexpr (T::dsp)
            regBank[8] = (res >> 31) ? 0xFFFFFFFFu : 0u;
    } else if constexpr (select == 4) {
        const uint32_t m = (b & 0x7FFFFF) | 0x800000;
        res = int32_t(b) < 0 ? 0u - m : m;
        carry = b >> 31;
    } else if constexpr (select == 5) {
        if (b == 0) {
            res = 0xFFFFFFE0;
        } else {
            const int top = 31 - __builtin_clz(b);
            res = uint32_t(top - 23);
        }
        shifter(a, b, carry);
    } else if constexpr (select == 6) {
        adder(a, b, carry);
        res = ((a >> 5) & 0x0F00) | ((a >> 10) & 0xF000) | (a & 0xFF);
    } else {
        res = ((a & 0x0F00) << 5) | ((a & 0xF000) << 10) | (a & 0xFF);
        shifter(a, b, carry);
    }

    // aluRes is written by every control word, so any ALU use, address arithmetic included,
    // replaces the accumulator. The flags rebuild Z, C and N over flagsHigh, which must be
    // current.
    aluRes = res;
    if constexpr (setFlags)
        flags = flagsHigh | uint32_t(res == 0) | (carry << 1) | ((res >> 31) << 2);
    return res;
}

// A 32-step non-restoring division. Each step shifts the next dividend bit into the remainder,
// subtracts the divisor if the remainder is non-negative and adds it otherwise, and records a
// quotient 1 when the result is non-negative. DIVCTRL bit 0 divides rd as 16.16 by starting the
// remainder with rd's upper half. For example, rd = 7 and rs = 2 end with q = 3 and divRem = 1.
// The final remainder is not restored, so it can be negative. A zero divisor gives 0xFFFFFFFF.
template <typename T>
void riscJaguar<T>::divide(uint32_t &rd, uint32_t rs)
{
    uint32_t r, x;
    if (regBank[RISC_DIVCTRL] & 1) {
        r = rd >> 16;
        x = rd << 16;
    } else {
        r = 0;
        x = rd;
    }
    uint32_t q = 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t in = (r << 1) | (x >> 31);
        r = int32_t(r) >= 0 ? in - rs : in + rs;
        q = (q << 1) | uint32_t(int32_t(r) >= 0);
        x <<= 1;
    }
    divRem = r;
    rd = rs ? q : 0xFFFFFFFF;
}

// Vector in bank 1 (halves alternating from register n) times a row or
// column of signed lower halves of local-RAM longs at the matrix address.
template <typename T>
int32_t riscJaguar<T>::matrixMultiply(uint32_t n, uint32_t &rd)
{
    int32_t clocks = 0;
    // The width comes from MTXC bits 0-3. Bit 4 steps 4 * width bytes to walk a column; otherwise
    // the walk is 4 bytes along a row.
    const uint32_t w = regBank[RISC_MTXC] & 15;
    const uint32_t step = (regBank[RISC_MTXC] & 0x10) ? 4 * w : 4;
    uint32_t addr = regBank[RISC_MTXA];
    const uint32_t *v = regs + 32;
    // The address is cut to bits 2-11 and the RAM size, so the walk wraps inside the first 4 KB of
    // local RAM.
    auto matrix = [&]() { return ram[(addr & 0xFFC) >> 2 & (kRamLongs - 1)]; };

    ++clocks;
    // The first term is a signed product of lower halves and sets the flags. The second adds the
    // upper half of the same register. Later terms take the lower half, then the upper half, of
    // each next register; none of them touches the flags.
    alu<0x0730>(matrix(), v[n & 31]);
    addr = (addr + step) & 0xFFC;
    alu<0x01D0>(matrix(), v[n & 31]);
    uint32_t e = 2;
    uint32_t k = w;
    // For a width of 2 to 15 this sums that many terms and spends that many clocks. With width 4,
    // two terms come before the loop and two come from it. A width of 0 gives 16 terms. The
    // address advances one step per term.
    for (;;) {
        k = (k - 1) & 15;
        addr = (addr + step) & 0xFFC;
        ++clocks;
        if (k == 1)
            break;
        const uint32_t r = v[(n + (e >> 1)) & 31];
        if (e & 1)
            alu<0x01D0>(matrix(), r);
        else
            alu<0x0150>(matrix(), r);
        ++e;
    }
    // The matrix address is stored back in its masked form, and the sum is left in aluRes.
    regBank[RISC_MTXA] = addr;
    rd = aluRes;
    return clocks;
}

// A no-op in a delay slot: a nested word never reaches here, because the slot filter excludes JUMP
// and JR.
template <typename T>
template <bool Nested, typename H>
__attribute__((always_inline)) inline void riscJaguar<T>::takeJump(H &h, uint32_t target)
{
    if constexpr (!Nested) {
        // The DSP reads the slot word from the prefetch without advancing. Ops 57 and 62 (NOP on
        // the DSP) and jumps cost nothing; any other op is fetched past and run nested.
        if constexpr (T::dsp) {
            // A JUMP, JR or NOP in the delay slot is skipped with no fetch and no clock.
            const uint32_t pc = h.pc;
            const uint32_t next = pc + 2;
            const uint16_t slot = wordIn(((pc & 2) ? h.p1 : h.p0), next);
            const uint32_t op = slot >> 10;
            if (op != 52 && op != 53 && op != 57 && op != 62) {
                fetch(h);
                exec<true>(h, slot);
            }
        } else {
            // The GPU always advances, which can refill the prefetch from the bus, then reads the
            // slot. A NOP adds one clock and a jump in the slot is skipped.
            fetch(h);
            const uint16_t slot = wordIn(h.p0, h.pc);
            const uint32_t op = slot >> 10;
            if (op == 57)
                ++h.cyc;   // a NOP only takes its clock
            else if (op != 52 && op != 53)
                exec<true>(h, slot);
        }
        // The new PC is half-word aligned, and the prefetch is rebuilt around it, as loadPrefetch
        // would do. Every taken jump also clears atomize.
        const uint32_t pc = target & 0xFFFFFE;
        h.pc = pc;
        h.p0 = read32(h, target & 0xFFFFFC);
        h.p1 = read32(h, (pc + 4) & 0xFFFFFC);
        atomize = 0;
    } else {
        (void)h;
        (void)target;
    }
}

template <typename T>
template <bool Nested, typename H>
__attribute__((always_inline)) inline void riscJaguar<T>::exec(H &h, uint16_t word)
{
    // Every word costs at least one clock. The low five bits name the destination, the next five
    // the source or immediate, and the top six the opcode. rs is read before the operation, so it
    // is the old value even when d == n.
    ++h.cyc;
    const uint32_t w = word;
    const uint32_t n = (w >> 5) & 31;
    const uint32_t d = w & 31;
    uint32_t *R = h.regsOf(*this);
    uint32_t &rd = R[d];
    const uint32_t rs = R[n];

    switch (w >> 10) {
    case 0: rd = alu<0x0020>(rd, rs); break;                         // ADD
    case 1: rd = alu<0x0021>(rd, rs); break;                         // ADDC
    case 2: rd = alu<0x0020>(rd, immTable[IMM_QUICK][n]); break;     // ADDQ
    // Adds the immediate without going through the ALU: no flags and no carry, but aluRes still
    // takes the sum.
    case 3: rd = aluRes = rd + immTable[IMM_QUICK][n]; break;        // ADDQT
    case 4: rd = alu<0x0022>(rd, rs); break;                         // SUB
    case 5: rd = alu<0x0023>(rd, rs); break;                         // SUBC
    case 6: rd = alu<0x0022>(rd, immTable[IMM_QUICK][n]); break;     // SUBQ
    case 7: rd = alu<0x0002>(rd, immTable[IMM_QUICK][n]); break;     // SUBQT
    // A reversed subtract from zero gives 0 - rd, with the carry set for any nonzero rd.
    case 8: rd = alu<0x1022>(rd, 0); break;                          // NEG
    case 9: rd = alu<0x0024>(rd, rs); break;                         // AND
    case 10: rd = alu<0x0025>(rd, rs); break;                        // OR
    case 11: rd = alu<0x0026>(rd, rs); break;                        // XOR
    case 12: rd = alu<0x0026>(rd, 0xFFFFFFFF); break;                // NOT
    // Sets only the flags; rd keeps its value.
    case 13: alu<0x0024>(rd, immTable[IMM_BIT][n]); break;           // BTST
    case 14: rd = alu<0x0025>(rd, immTable[IMM_BIT][n]); break;      // BSET
    case 15: rd = alu<0x0024>(rd, immTable[IMM_NOTBIT][n]); break;   // BCLR
    case 16: rd = alu<0x0620>(rd, rs); break;                        // MULT
    case 17: rd = alu<0x0730>(rd, rs); break;                        // IMULT
    // Leaves the product in aluRes for a following IMACN or RESMAC. It sets atomize, which the
    // next taken jump clears.
    case 18: alu<0x0730>(rd, rs); atomize = 1; break;                // IMULTN
    case 19: rd = aluRes; break;                                     // RESMAC
    case 20: alu<0x0150>(rd, rs); atomize = 1; break;                // IMACN
    case 21: divide(rd, rs); break;                                  // DIV
    case 22: rd = alu<0x1027>(rd, 0); break;                         // ABS
    case 23: rd = alu<0x0220>(rd, rs); break;                        // SH
    case 24: rd = alu<0x0220>(rd, immTable[IMM_SHLQ][n]); break;     // SHLQ
    case 25: rd = alu<0x0220>(rd, immTable[IMM_QUICK][n]); break;    // SHRQ
    case 26: rd = alu<0x0338>(rd, rs); break;                        // SHA
    case 27: rd = alu<0x0338>(rd, immTable[IMM_QUICK][n]); break;    // SHARQ
    case 28: rd = alu<0x0330>(rd, rs); break;                        // ROR
    case 29: rd = alu<0x0330>(rd, n); break;                         // RORQ
    // Computed inline: C is the unsigned borrow. For example, rd = 1 and rs = 2 give diff
    // 0xFFFFFFFF with C and N set.
    case 30: {                                                       // CMP
        const uint32_t diff = rd - rs;
        aluRes = diff;
        regBank[RISC_FLAGS] = flagsHigh | uint32_t(diff == 0) |
                              (uint32_t(rd < rs) << 1) | ((diff >> 31) << 2);
        break;
    }
    case 31: alu<0x0022>(rd, immTable[IMM_SIGNED][n]); break;        // CMPQ
    // On the DSP this is a subtract inside the HIDATA modulo mask; on the GPU it is an unsigned
    // 8-bit saturation.
    case 32:                                                         // SAT8 / SUBQMOD
        if constexpr (T::dsp)
            rd = alu<0x0C22>(rd, immTable[IMM_QUICK][n]);
        else
            rd = alu<0x0420>(rd, 0);
        break;
    // On the DSP, a signed 16-bit clamp; on the GPU, an unsigned 16-bit clamp.
    case 33:                                                         // SAT16 / SAT16S
        if constexpr (T::dsp)
            rd = alu<0x0420>(rd, 0);
        else
            rd = alu<0x2420>(rd, 0);
        break;
    case 34: rd = rs; break;                                         // MOVE
    case 35: rd = n; break;                                          // MOVEQ
    // Selects the other bank by flipping bit 5 of bankOff. Here d names the target; in MOVEFA, n
    // names the source.
    case 36: regs[(bankOff ^ 32) + d] = rs; break;                // MOVETA
    case 37: rd = regs[(bankOff ^ 32) + n]; break;                // MOVEFA
    // The long immediate is the two words after the opcode, low word first. The word at pc + 2
    // sits in p1 when PC is in a long's upper word, otherwise in p0; the word at pc + 4 is always
    // in p1. The two fetches skip the immediate. In a delay slot they are left out, because the
    // jump replaces PC anyway.
    case 38: {                                                       // MOVEI
        const uint32_t pc = h.pc;
        const uint32_t lo = wordIn(((pc & 2) ? h.p1 : h.p0), pc + 2);
        const uint32_t hi = wordIn(h.p1, pc + 4);
        rd = lo | (hi << 16);
        if constexpr (!Nested) {
            fetch(h);
            fetch(h);
        }
        break;
    }
    // Local RAM and the wave table return the whole long, not a byte. In the DRAM view, byte a is
    // at a ^ 1 because the words are stored in host order.
    case 39: {                                                       // LOADB
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a))
            rd = ram[T::localIndex(a)];
        else if (T::isWave(a))
            rd = T::waveTable()[(a & 0xFFC) >> 2];
        else if (dram && a < 0x800000)
            rd = dram[(a & kDramMask) ^ 1];
        else
            rd = h.out(*this, [&] { return bus.read8(a); });
        break;
    }
    // Only even addresses use the DRAM view; an odd one goes to the bus.
    case 40: {                                                       // LOADW
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a))
            rd = ram[T::localIndex(a)];
        else if (T::isWave(a))
            rd = T::waveTable()[(a & 0xFFC) >> 2];
        else if (dram && a < 0x800000 && !(a & 1)) {
            uint16_t w;
            __builtin_memcpy(&w, dram + (a & kDramMask), 2);
            rd = w;
        } else
            rd = h.out(*this, [&] { return bus.read16(a); });
        break;
    }
    case 41: rd = read32(h, rs); break;                                 // LOAD
    // On the DSP this opcode is a 40-bit to 32-bit saturate. On the GPU, local RAM yields one
    // long; elsewhere a 64-bit bus read puts the upper long in HIDATA and the lower long in rd.
    case 42: {                                                       // LOADP / SAT32S
        if constexpr (T::dsp) {
            rd = alu<0x2420>(rd, 0);
            break;
        }
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a)) {
            rd = ram[T::localIndex(a)];
        } else {
            const uint64_t v = h.out(*this, [&] { return bus.read64(a); });
            regBank[RISC_HIDATA] = uint32_t(v >> 32);
            rd = uint32_t(v);
        }
        break;
    }
    // The index is added by the ALU without flags, so aluRes is overwritten with the address.
    case 43: rd = read32(h, alu<0x0110>(R[14], immTable[IMM_INDEX][n])); break;
    case 44: rd = read32(h, alu<0x0110>(R[15], immTable[IMM_INDEX][n])); break;
    // A byte store to local RAM replaces the whole long with the byte, zero-extended.
    case 45: {                                                       // STOREB
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a))
            ram[T::localIndex(a)] = rd & 0xFF;
        else if (dram && a < 0x800000)
            dram[(a & kDramMask) ^ 1] = uint8_t(rd);
        else
            h.out(*this, [&] { bus.write8(a, uint8_t(rd)); });
        break;
    }
    // Local RAM takes the zero-extended word as a whole long. An odd DRAM address goes to the bus.
    case 46: {                                                       // STOREW
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a))
            ram[T::localIndex(a)] = rd & 0xFFFF;
        else if (dram && a < 0x800000 && !(a & 1)) {
            const uint16_t w = uint16_t(rd);
            __builtin_memcpy(dram + (a & kDramMask), &w, 2);
        } else
            h.out(*this, [&] { bus.write16(a, uint16_t(rd)); });
        break;
    }
    case 47: write32(h, rs, rd); break;                                 // STORE
    // On the DSP this reverses rd's bits. On the GPU, local RAM takes only the low long; elsewhere
    // HIDATA supplies the upper half of a 64-bit write.
    case 48: {                                                       // STOREP / MIRROR
        if constexpr (T::dsp) {
            rd = alu<0x0E20>(rd, 0);
            break;
        }
        const uint32_t a = rs & 0xFFFFFF;
        if (T::isLocal(a))
            ram[T::localIndex(a)] = rd;
        else
            h.out(*this, [&] { bus.write64(a, (uint64_t(regBank[RISC_HIDATA]) << 32) | rd); });
        break;
    }
    // The address is formed before write32, so aluRes holds the address, not rd.
    case 49: write32(h, alu<0x0110>(R[14], immTable[IMM_INDEX][n]), rd); break;
    case 50: write32(h, alu<0x0110>(R[15], immTable[IMM_INDEX][n]), rd); break;
    // h.pc is still this instruction's own address here, because the advance comes after the
    // switch.
    case 51: rd = h.pc; break;                                      // MOVE PC
    case 52:                                                         // JUMP
        // The flags' low three bits (Z, C, N) choose a bit of the condition's mask. With only Z
        // set, the jump is taken when bit 1 of condTable[d] is set. The early return skips the
        // advance, since takeJump has already loaded the target.
        if ((condTable[d] >> (regBank[RISC_FLAGS] & 7)) & 1) {
            takeJump<Nested>(h, rs);
            return;
        }
        break;
    case 53:                                                         // JR
        if ((condTable[d] >> (regBank[RISC_FLAGS] & 7)) & 1) {
            // The offset counts words from the next instruction: PC 0xF03010 with an offset of -2
            // jumps to 0xF0300E.
            takeJump<Nested>(h, h.pc + 2 + 2 * immTable[IMM_SIGNED][n]);
            return;
        }
        break;
    // The multiply's own clocks are added to the one already counted.
    case 54: h.cyc += matrixMultiply(n, rd); break;                          // MMULT
    case 55: rd = alu<0x0820>(rd, rs); break;                        // MTOI
    case 56: rd = alu<0x0A20>(rd, rs); break;                        // NORMI
    case 57: break;                                                  // NOP
    // Register-indexed forms: the address is R14 or R15 plus rs, formed by the ALU as above.
    case 58: rd = read32(h, alu<0x0110>(R[14], rs)); break;
    case 59: rd = read32(h, alu<0x0110>(R[15], rs)); break;
    case 60: write32(h, alu<0x0110>(R[14], rs), rd); break;
    case 61: write32(h, alu<0x0110>(R[15], rs), rd); break;
    // On the DSP this opcode does nothing, and takeJump skips it in a delay slot.
    case 62:                                                         // SAT24 / NOP
        if constexpr (!T::dsp)
            rd = alu<0x4420>(rd, 0);
        break;
    // On the DSP this is an add inside the HIDATA modulo mask. On the GPU, bit 5 of the word, the
    // low bit of n, chooses unpack over pack.
    case 63:                                                         // PACK / UNPACK / ADDQMOD
        if constexpr (T::dsp)
            rd = alu<0x0C20>(rd, immTable[IMM_QUICK][n]);
        else
            rd = (w & 0x20) ? alu<0x0E20>(rd, 0) : alu<0x0C20>(rd, 0);
        break;
    default: break;
    }
    // Every word run at top level advances PC here, except a taken jump, which returned after
    // loading its target.
    if constexpr (!Nested)
        fetch(h);
}

// Runs one word against the members, with the usual advance.
template <typename T>
void riscJaguar<T>::execute(uint16_t word)
{
    exec<false>(word);
}
