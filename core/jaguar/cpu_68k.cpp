// MC68000 interpreter: state, reset, exceptions, operand helpers, the
// instruction groups and the opcode table.
#include "cpu_68k.h"

#include <utility>

namespace {

// Operand size traits: S is the size in bytes.
template <int S> struct Sz;
template <> struct Sz<1> { static constexpr uint32_t mask = 0xFFu, msb = 0x80u; using U = uint8_t; using I = int8_t; };
template <> struct Sz<2> { static constexpr uint32_t mask = 0xFFFFu, msb = 0x8000u; using U = uint16_t; using I = int16_t; };
template <> struct Sz<4> { static constexpr uint32_t mask = 0xFFFFFFFFu, msb = 0x80000000u; using U = uint32_t; using I = int32_t; };

inline uint32_t sext8(uint32_t v) { return uint32_t(int32_t(int8_t(uint8_t(v)))); }
inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

// Mode classes, one bit per addressing mode (see modeIndex).
enum : unsigned {
    // Bit positions follow modeIndex: Dn is 0 through d16(PC,Xn) at 10 and immediate at 11, so the
    // index of an operand tests against a set with one shift, as modeIn does.
    M_DN = 1u << 0, M_AN = 1u << 1, M_IND = 1u << 2, M_POST = 1u << 3, M_PRE = 1u << 4,
    M_D16 = 1u << 5, M_IDX = 1u << 6, M_ABSW = 1u << 7, M_ABSL = 1u << 8, M_PCD = 1u << 9,
    M_PCI = 1u << 10, M_IMM = 1u << 11,
    M_ALL = 0xFFFu,
    // Named classes of addressing modes that the decoder checks an operand against; data alterable
    // covers Dn and the memory modes that can be written, and excludes An, PC-relative and
    // immediate.
    M_DATA = M_ALL & ~M_AN,
    M_DALT = M_DN | M_IND | M_POST | M_PRE | M_D16 | M_IDX | M_ABSW | M_ABSL,
    M_MALT = M_DALT & ~M_DN,
    M_ALT = M_DALT | M_AN,
    M_CTRL = M_IND | M_D16 | M_IDX | M_ABSW | M_ABSL | M_PCD | M_PCI,
};

// -1 for mode 7 with register 5-7.
inline int modeIndex(int mode, int reg) { return mode < 7 ? mode : (reg <= 4 ? 7 + reg : -1); }
// False for mode 7 with register 5-7, where modeIndex gives -1, whatever the set. Otherwise it
// tests the mode's bit, so that mode-7 variants can be told apart.
inline bool modeIn(int mode, int reg, unsigned set)
{
    const int i = modeIndex(mode, reg);
    return i >= 0 && (set >> i) & 1;
}
// Tests the source operand field: mode in bits 5-3 and register in bits 2-0.
inline bool srcIn(uint32_t op, unsigned set) { return modeIn((op >> 3) & 7, op & 7, set); }

// A group specialised for one addressing mode (its modeIndex M, or -1 for
// any) takes mode and register from the template where it can.
template <int M> inline int modeOf(uint32_t op) { return M < 0 ? int(op >> 3) & 7 : (M < 7 ? M : 7); }
// For a specialised mode-7 variant the register is fixed by the template. For example, M = 9 (PC
// with displacement) gives register 2 without reading the opcode. For M below 7, or -1, it comes
// from bits 2-0.
template <int M> inline int regOf(uint32_t op) { return M < 7 ? int(op & 7) : M - 7; }

// Forces these helpers into each handler, so the constant template sizes and modes fold away their
// branches.
#define CPU68K_OP_INLINE static inline __attribute__((always_inline))

// Index modes pay extra internal cycles in LEA, PEA, JMP and JSR.
inline bool isIndexMode(int mode, int reg) { return mode == 6 || (mode == 7 && reg == 3); }

}  // namespace

const uint16_t cpu68K::kConditionMask[16] = {
    0xFFFF, 0x0000, 0x0505, 0xFAFA, 0x5555, 0xAAAA, 0x0F0F, 0xF0F0,
    0x3333, 0xCCCC, 0x00FF, 0xFF00, 0xCC33, 0x33CC, 0x0C03, 0xF3FC,
};

// The instruction groups. Every handler gets a valid encoding: the table
// builder sends the encodings a group rejects to opIllegal.
struct cpu68KOps
{
    using C = cpu68K;

    // ---- register and memory access by size --------------------------------
    template <int S> CPU68K_OP_INLINE void setD(C &c, int r, uint32_t v)
    {
        // Sized writes to Dn keep the untouched upper bits. For example, D0 = 0x12345678 written
        // with byte 0xAB becomes 0x123456AB; only long writes replace the whole register.
        if (S == 4)
            c.Data[r] = v;
        else
            c.Data[r] = (c.Data[r] & ~Sz<S>::mask) | (v & Sz<S>::mask);
    }
    // Set bits of a 17-bit value (MUL timing), without the library's
    // generic popcount call.
    static int bitCount(uint32_t v)
    {
        // Counts bits in parallel: pairs of bits first, then nibbles, then bytes. The multiply
        // sums the four byte counts into the top byte, which the shift returns.
        v = v - ((v >> 1) & 0x55555555u);
        v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
        v = (v + (v >> 4)) & 0x0F0F0F0Fu;
        return int((v * 0x01010101u) >> 24);
    }
    // S is a template constant, so exactly one of the three bus calls remains in each instance.
    template <int S> CPU68K_OP_INLINE uint32_t memRead(C &c, uint32_t a)
    {
        if (S == 1) return c.readByte(a);
        if (S == 2) return c.readWord(a);
        return c.readLong(a);
    }
    template <int S> CPU68K_OP_INLINE void memWrite(C &c, uint32_t a, uint32_t v)
    {
        if (S == 1) c.writeByte(a, uint8_t(v));
        else if (S == 2) c.writeWord(a, uint16_t(v));
        else c.writeLong(a, v);
    }
    // (An)+ and -(An) step; A7 keeps word alignment for bytes.
    template <int S> static uint32_t stepOf(int reg) { return (S == 1 && reg == 7) ? 2 : S; }

    // Brief-format index: bit 15 picks An or Dn and bits 14-12 pick the register. Bit 11 clear
    // means only its low word, sign-extended, is used. The low byte is a signed displacement, e.g.
    // base 0x1000, ext 0x2004 with D2 = 0x10 gives 0x1014.
    CPU68K_OP_INLINE uint32_t indexed(C &c, uint32_t base, uint16_t ext)
    {
        const int xr = (ext >> 12) & 7;
        uint32_t x = (ext & 0x8000) ? c.Addr[xr] : c.Data[xr];
        if (!(ext & 0x0800))
            x = sext16(x);
        return base + x + sext8(ext);
    }

    // Address of a memory operand (modes 2-6, mode 7 with register 0-3),
    // stepping (An)+ / -(An) by `step`; stored in lastEA.
    CPU68K_OP_INLINE uint32_t eaAddrStep(C &c, int mode, int reg, uint32_t step)
    {
        // Each mode reads any extension words it needs from the instruction stream through
        // fetchWord/fetchLong. Callers must therefore compute operands in stream order.
        uint32_t a;
        switch (mode) {
        case 2: a = c.Addr[reg]; break;
        // Post-increment returns the address before stepping.
        case 3: a = c.Addr[reg]; c.Addr[reg] += step; break;
        // Pre-decrement steps first, uses the new value, and charges two extra clocks. MOVE to
        // -(An) refunds them.
        case 4: c.cycles += 2; c.Addr[reg] -= step; a = c.Addr[reg]; break;
        case 5: { const uint32_t base = c.Addr[reg]; a = base + sext16(c.fetchWord()); break; }
        case 6: { const uint16_t ext = c.fetchWord(); c.cycles += 2; a = indexed(c, c.Addr[reg], ext); break; }
        default:
            switch (reg) {
            case 0: a = sext16(c.fetchWord()); break;
            case 1: a = c.fetchLong(); break;
            // The base is PC before the displacement word is fetched, that is, the address of the
            // extension word itself.
            case 2: { const uint32_t base = c.PC; a = base + sext16(c.fetchWord()); break; }
            case 3: { const uint32_t base = c.PC; const uint16_t ext = c.fetchWord(); c.cycles += 2; a = indexed(c, base, ext); break; }
            // Mode 7 with register 4 or above has no address. lastEA is returned unchanged and not
            // rewritten.
            default: return c.lastEA;   // not a memory mode
            }
        }
        // The address is kept so that eaWrite can store back to the same location without fetching
        // extension words or stepping An a second time.
        c.lastEA = a;
        return a;
    }
    template <int S> CPU68K_OP_INLINE uint32_t eaAddr(C &c, int mode, int reg)
    {
        return eaAddrStep(c, mode, reg, stepOf<S>(reg));
    }

    template <int S> CPU68K_OP_INLINE uint32_t eaRead(C &c, int mode, int reg)
    {
        // Register and immediate operands leave lastEA at 0, since no memory location is involved.
        if (mode == 0) { c.lastEA = 0; return c.Data[reg] & Sz<S>::mask; }
        if (mode == 1) { c.lastEA = 0; return c.Addr[reg] & Sz<S>::mask; }
        if (mode == 7 && reg == 4) {
            c.lastEA = 0;
            // A byte immediate occupies a full extension word, of which only the low byte is used.
            if (S == 4) return c.fetchLong();
            return c.fetchWord() & Sz<S>::mask;
        }
        // Memory operands go through eaAddr, which also records lastEA for the write that may
        // follow.
        return memRead<S>(c, eaAddr<S>(c, mode, reg));
    }
    template <int S> CPU68K_OP_INLINE void eaWrite(C &c, int mode, int reg, uint32_t v)
    {
        // Must follow an eaRead of the same operand: memory stores go to lastEA. Writes to An and
        // to PC-relative or immediate operands are dropped; absolute addresses (mode 7, register
        // 0-1) are written.
        if (mode == 0) setD<S>(c, reg, v);
        else if (mode == 1 || (mode == 7 && reg >= 2)) return;
        else memWrite<S>(c, c.lastEA, v);
    }

    // ---- flags ----------------------------------------------------------------
    template <int S> CPU68K_OP_INLINE uint16_t nz(uint32_t r)
    {
        // N comes from the top bit of the operand size and Z from the value masked to that size,
        // so bits above the size are ignored.
        return uint16_t(((r & Sz<S>::msb) ? C::SR_N : 0) | ((r & Sz<S>::mask) ? 0 : C::SR_Z));
    }
    template <int S> CPU68K_OP_INLINE void logicFlags(C &c, uint32_t r)
    {
        // Clears the four low flag bits, so V and C end up cleared, and keeps X (bit 4, as xbit
        // reads it) and the system byte.
        c.Status = uint16_t((c.Status & ~0x000F) | nz<S>(r));
    }
    // d + s + x; X N Z V C. extend: Z only cleared (ADDX).
    template <int S> CPU68K_OP_INLINE uint32_t addFlags(C &c, uint32_t d, uint32_t s, uint32_t x, bool extend)
    {
        // The host's overflow builtins, applied at the operand's own width, give unsigned carry (C
        // and X) and signed overflow (V). For example, S = 1 with d = 0x7F and s = 0x01 gives r =
        // 0x80, with V and N set and no carry.
        if (!extend) {   // x is 0: the host's carry and overflow
            using U = typename Sz<S>::U;
            using I = typename Sz<S>::I;
            U r;
            I ri;
            const uint16_t f = uint16_t((__builtin_add_overflow(U(d), U(s), &r) ? C::SR_C | C::SR_X : 0) |
                                        (__builtin_add_overflow(I(d), I(s), &ri) ? C::SR_V : 0));
            c.Status = uint16_t((c.Status & ~0x001F) | f | nz<S>(r));
            return r;
        }
        // General path with an extend bit. The mask keeps the sum to the operand size before the
        // flags are taken from its top bit.
        const uint32_t r = (d + s + x) & Sz<S>::mask;
        const uint32_t msb = Sz<S>::msb;
        uint16_t f = 0;
        // Overflow: both operands share a sign that the result does not have.
        if ((s ^ r) & (d ^ r) & msb) f |= C::SR_V;
        // Carry out of the top bit, taken from the top bits of the operands and result: set when
        // both operands have it, or either has it and the result does not.
        if (((s & d) | (~r & d) | (~r & s)) & msb) f |= C::SR_C | C::SR_X;
        if (r & msb) f |= C::SR_N;
        uint16_t keep = c.Status & ~0x001F;
        if (extend) {
            // Z is never set here, only kept when the result is zero. A multi-precision chain
            // started with Z set thus ends with Z set only if every part was zero. For example,
            // ADDX.B 0xFF + 0x00 + X=1 gives 0x00 with C and X set and Z unchanged.
            if (r == 0) f |= c.Status & C::SR_Z;
        } else if (r == 0) {
            f |= C::SR_Z;
        }
        c.Status = uint16_t(keep | f);
        return r;
    }
    // d - s - x; N Z V C, and X when setX. extend: Z only cleared.
    template <int S> CPU68K_OP_INLINE uint32_t subFlags(C &c, uint32_t d, uint32_t s, uint32_t x, bool setX, bool extend)
    {
        // Unsigned overflow of the subtraction is the borrow and signed overflow is V. For
        // example, S = 1, d = 0x00, s = 0x01 gives 0xFF with C and N set.
        if (!extend) {   // x is 0: the host's borrow and overflow
            using U = typename Sz<S>::U;
            using I = typename Sz<S>::I;
            U r;
            I ri;
            const bool borrow = __builtin_sub_overflow(U(d), U(s), &r);
            uint16_t f = uint16_t((borrow ? C::SR_C : 0) | (__builtin_sub_overflow(I(d), I(s), &ri) ? C::SR_V : 0) | nz<S>(r));
            uint16_t keep = c.Status & ~0x000F;
            // X follows the borrow only for SUB-like callers (setX). CMP passes false and leaves X
            // as it was.
            if (setX)
                keep = uint16_t((keep & ~C::SR_X) | (borrow ? C::SR_X : 0));
            c.Status = uint16_t(keep | f);
            return r;
        }
        // Extend path: the extend bit is subtracted as well, and the result is masked to the
        // operand size.
        const uint32_t r = (d - s - x) & Sz<S>::mask;
        const uint32_t msb = Sz<S>::msb;
        uint16_t f = 0;
        // Overflow: the operands' signs differ and the result's sign differs from the
        // destination's.
        if ((s ^ d) & (r ^ d) & msb) f |= C::SR_V;
        // Borrow out of the top bit, from the top bits of source, result and destination.
        const bool carry = ((s & ~d) | (r & ~d) | (s & r)) & msb;
        if (carry) f |= C::SR_C;
        if (r & msb) f |= C::SR_N;
        if (extend) {
            if (r == 0) f |= c.Status & C::SR_Z;
        } else if (r == 0) {
            f |= C::SR_Z;
        }
        uint16_t keep = c.Status & ~0x000F;
        if (setX) {
            keep &= ~C::SR_X;
            if (carry) f |= C::SR_X;
        }
        c.Status = uint16_t(keep | f);
        return r;
    }
    // X is bit 4 of Status.
    static uint32_t xbit(const C &c) { return (c.Status >> 4) & 1; }

    // Outside supervisor mode it raises vector 8 with instrPC stacked, so the frame points at the
    // offending instruction. Callers return at once, before fetching any operand words.
    static bool privileged(C &c)
    {
        if (c.Status & C::SR_S)
            return true;
        c.exception(8, c.instrPC);
        return false;
    }

    // ---- line 0 -----------------------------------------------------------------
    static void opIllegal(C &c, uint32_t op) { c.illegalInstruction(uint16_t(op)); }

    // Kind: bits 11-9 of the opcode (0 OR, 1 AND, 2 SUB, 3 ADD, 5 EOR, 6 CMP).
    template <int Kind, int S, int M> static void opImm(C &c, uint32_t op)
    {
        // The immediate is fetched before the destination's extension words because it comes first
        // in the instruction stream. Byte and word immediates both take one word.
        const uint32_t imm = S == 4 ? c.fetchLong() : (c.fetchWord() & Sz<S>::mask);
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        const uint32_t d = eaRead<S>(c, mode, reg);
        uint32_t r;
        switch (Kind) {
        case 0: r = d | imm; logicFlags<S>(c, r); break;
        case 1: r = d & imm; logicFlags<S>(c, r); break;
        case 5: r = d ^ imm; logicFlags<S>(c, r); break;
        case 2: r = subFlags<S>(c, d, imm, 0, true, false); break;
        case 3: r = addFlags<S>(c, d, imm, 0, false); break;
        // CMPI (Kind 6): only the flags change, X is kept, and the destination is left as it was.
        default: subFlags<S>(c, d, imm, 0, false, false); r = d; break;
        }
        if (Kind != 6)
            eaWrite<S>(c, mode, reg, r);
        // Long immediates to a data register take extra clocks: 2 for ANDI and CMPI, 4 for the
        // others.
        if (S == 4 && mode == 0)
            c.cycles += (Kind == 1 || Kind == 6) ? 2 : 4;
    }
    // The immediate is cut to the five flag bits. For AND, the upper bits of the mask are forced
    // to 1 so the rest of Status survives; the final branch is the EOR form (Kind 5 from the
    // decoder).
    template <int Kind> static void opImmCCR(C &c, uint32_t)
    {
        const uint16_t imm = c.fetchWord() & 0x1F;
        if (Kind == 0) c.Status |= imm;
        else if (Kind == 1) c.Status &= uint16_t(0xFFE0 | imm);
        else c.Status ^= imm;
        c.cycles += 12;
    }
    // Privileged. OR and EOR values are limited to SR_LOAD_MASK, and setStatus masks every result
    // the same way, swapping stack pointers if S changes.
    template <int Kind> static void opImmSR(C &c, uint32_t)
    {
        if (!privileged(c))
            return;
        const uint16_t imm = c.fetchWord();
        uint16_t v;
        if (Kind == 0) v = c.Status | (imm & C::SR_LOAD_MASK);
        else if (Kind == 1) v = c.Status & imm;
        else v = c.Status ^ (imm & C::SR_LOAD_MASK);
        c.setStatus(v);
        c.cycles += 12;
    }

    // Type: 0 BTST, 1 BCHG, 2 BCLR, 3 BSET.
    template <int Type, bool Dynamic, int M> static void opBit(C &c, uint32_t op)
    {
        // The dynamic form takes the bit number from the Dn in bits 11-9. The static form fetches
        // it from the extension word, ahead of the operand's own extension words.
        const uint32_t bit = Dynamic ? c.Data[(op >> 9) & 7] : c.fetchWord();
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        // On a data register the bit number is taken modulo 32 and the whole long is tested; on
        // memory it is taken modulo 8 and a single byte is used.
        if (mode == 0) {
            const uint32_t m = 1u << (bit & 31);
            uint32_t v = c.Data[reg];
            // Z is set when the tested bit was 0, before any change; no other flag moves.
            c.Status = uint16_t((c.Status & ~C::SR_Z) | ((v & m) ? 0 : C::SR_Z));
            if (Type == 1) v ^= m;
            else if (Type == 2) v &= ~m;
            else if (Type == 3) v |= m;
            c.Data[reg] = v;
            // Extra register-form clocks indexed by Type: BTST, BCHG, BCLR, BSET.
            static constexpr int extra[4] = {2, 4, 6, 4};
            c.cycles += extra[Type];
            return;
        }
        const uint32_t m = 1u << (bit & 7);
        uint32_t v = eaRead<1>(c, mode, reg);
        c.Status = uint16_t((c.Status & ~C::SR_Z) | ((v & m) ? 0 : C::SR_Z));
        // BTST stops after the test, so memory is only read.
        if (Type == 0)
            return;
        if (Type == 1) v ^= m;
        else if (Type == 2) v &= ~m;
        else v |= m;
        eaWrite<1>(c, mode, reg, v);
    }

    // Moves a register to or from every other byte starting at An plus a 16-bit displacement, high
    // byte first. For example, a word 0x1234 goes to a as 0x12 and a+2 as 0x34.
    static void opMOVEP(C &c, uint32_t op)
    {
        const int dn = (op >> 9) & 7;
        const uint32_t a = c.Addr[op & 7] + sext16(c.fetchWord());
        // Bits 7-6 select word load, long load, word store and long store.
        switch ((op >> 6) & 3) {
        case 0: {
            const uint32_t hi = c.readByte(a);
            const uint32_t lo = c.readByte(a + 2);
            // A word load keeps the register's upper half.
            c.Data[dn] = (c.Data[dn] & 0xFFFF0000u) | (hi << 8) | lo;
            break;
        }
        case 1: {
            uint32_t v = 0;
            for (uint32_t i = 0; i < 4; ++i)
                v = (v << 8) | c.readByte(a + 2 * i);
            c.Data[dn] = v;
            break;
        }
        case 2:
            c.writeByte(a, uint8_t(c.Data[dn] >> 8));
            c.writeByte(a + 2, uint8_t(c.Data[dn]));
            break;
        default:
            for (uint32_t i = 0; i < 4; ++i)
                c.writeByte(a + 2 * i, uint8_t(c.Data[dn] >> (24 - 8 * i)));
            break;
        }
    }

    // ---- lines 1-3 -------------------------------------------------------------
    template <int S, int M, int D> static void opMOVE(C &c, uint32_t op)
    {
        // The source is read first, since its extension words precede the destination's in the
        // stream.
        const uint32_t v = eaRead<S>(c, modeOf<M>(op), regOf<M>(op));
        // D is the destination's modeIndex. The register comes from bits 11-9 except for mode 7,
        // where the template fixes it.
        const int dmode = D < 7 ? D : 7, dreg = D < 7 ? int(op >> 9) & 7 : D - 7;
        // Flags come from the moved value alone: N and Z set, V and C cleared, X kept.
        logicFlags<S>(c, v);
        if (dmode == 0) {
            setD<S>(c, dreg, v);
            return;
        }
        // The destination address is computed after the source read. The write needs no read of
        // the destination, so eaRead is not used.
        const uint32_t a = eaAddr<S>(c, dmode, dreg);
        // Cancels the two clocks that eaAddrStep charged for the pre-decrement.
        if (dmode == 4)
            c.cycles -= 2;
        memWrite<S>(c, a, v);
    }
    template <int S, int M> static void opMOVEA(C &c, uint32_t op)
    {
        const uint32_t v = eaRead<S>(c, modeOf<M>(op), regOf<M>(op));
        // No flags change. A word source is sign-extended to fill all 32 bits of An.
        c.Addr[(op >> 9) & 7] = S == 2 ? sext16(v) : v;
    }

    // ---- line 4 ------------------------------------------------------------------
    static void opMOVEfromSR(C &c, uint32_t op)
    {
        // The whole 16-bit Status is stored. A memory destination is written without being read,
        // and the instruction is not privileged here.
        const int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0) {
            setD<2>(c, reg, c.Status);
            c.cycles += 2;
            return;
        }
        c.writeWord(eaAddr<2>(c, mode, reg), c.Status);
    }
    static void opMOVEtoCCR(C &c, uint32_t op)
    {
        // Only the five flag bits of the word operand are kept, and the system byte is unchanged.
        const uint32_t v = eaRead<2>(c, (op >> 3) & 7, op & 7);
        c.Status = uint16_t((c.Status & 0xFF00) | (v & 0x1F));
        c.cycles += 8;
    }
    static void opMOVEtoSR(C &c, uint32_t op)
    {
        // The privilege check comes before the operand read, so a user-mode attempt consumes no
        // extension words.
        if (!privileged(c))
            return;
        const uint32_t v = eaRead<2>(c, (op >> 3) & 7, op & 7);
        c.setStatus(uint16_t(v));
        c.cycles += 8;
    }

    // Kind: bits 11-9 (0 NEGX, 1 CLR, 2 NEG, 3 NOT).
    template <int Kind, int S, int M> static void opUnary(C &c, uint32_t op)
    {
        // NEGX, CLR, NEG and NOT. Every case reads the operand first and then writes the result to
        // the same place through lastEA.
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        const uint32_t d = eaRead<S>(c, mode, reg);
        uint32_t r;
        switch (Kind) {
        // NEGX computes 0 - d - X with extend rules, so Z can only be cleared.
        case 0: r = subFlags<S>(c, 0, d, xbit(c), true, true); break;
        // CLR sets Z, clears N, V and C, and keeps X.
        case 1: r = 0; c.Status = uint16_t((c.Status & ~0x000F) | C::SR_Z); break;
        case 2: r = subFlags<S>(c, 0, d, 0, true, false); break;
        default: r = ~d & Sz<S>::mask; logicFlags<S>(c, r); break;
        }
        eaWrite<S>(c, mode, reg, r);
        if (S == 4 && mode == 0)
            c.cycles += 2;
    }

    // Decimal 0 - d - X on a packed BCD byte. For example, d = 0x01 and X = 0: r = -7; its bits
    // 8-4 exceed 0x90, so X and C are set, r becomes -0x67, and the stored byte is 0x99.
    static uint32_t nbcd(C &c, uint32_t d)
    {
        const int x = int(xbit(c));
        const int di = int(d);
        const int bin = 0 - di - x;
        const int low = 0 - (di & 0xF) - x;
        // The low digit borrows a decimal 6 whenever it is nonzero.
        int r = low != 0 ? low - 6 : 0;
        r -= di & 0xF0;
        uint16_t f = c.Status & ~(C::SR_X | C::SR_N | C::SR_V | C::SR_C);
        // A borrow out of the high digit is corrected by another 0x60, and X and C are set.
        if ((r & 0x1F0) > 0x90) {
            f |= C::SR_X | C::SR_C;
            r -= 0x60;
        }
        if ((bin & 0x80) && !(r & 0x80)) f |= C::SR_V;
        if (r & 0x80) f |= C::SR_N;
        // Z is only cleared by a nonzero result, as in other extended operations.
        if (r & 0xFF) f &= ~C::SR_Z;
        c.Status = f;
        return uint32_t(r) & 0xFF;
    }
    static void opNBCD(C &c, uint32_t op)
    {
        // The byte at the operand is negated in place. The register form pays two extra clocks.
        const int mode = (op >> 3) & 7, reg = op & 7;
        const uint32_t d = eaRead<1>(c, mode, reg);
        eaWrite<1>(c, mode, reg, nbcd(c, d));
        if (mode == 0)
            c.cycles += 2;
    }
    static void opSWAP(C &c, uint32_t op)
    {
        uint32_t &d = c.Data[op & 7];
        // Exchanges the 16-bit halves; flags are taken from the full 32-bit result.
        d = (d << 16) | (d >> 16);
        logicFlags<4>(c, d);
    }
    static void opEXTW(C &c, uint32_t op)
    {
        // The low byte is sign-extended to a word. setD keeps the upper half of the register.
        const uint32_t r = sext8(c.Data[op & 7]) & 0xFFFF;
        setD<2>(c, op & 7, r);
        logicFlags<2>(c, r);
    }
    static void opEXTL(C &c, uint32_t op)
    {
        // The low word is sign-extended to the full long.
        c.Data[op & 7] = sext16(c.Data[op & 7]);
        logicFlags<4>(c, c.Data[op & 7]);
    }
    static void opPEA(C &c, uint32_t op)
    {
        const int mode = (op >> 3) & 7, reg = op & 7;
        // The address is formed from the registers before the push.
        const uint32_t a = eaAddr<4>(c, mode, reg);
        // The computed address is pushed as a long on the active stack.
        c.Addr[7] -= 4;
        c.writeLong(c.Addr[7], a);
        if (isIndexMode(mode, reg))
            c.cycles += 2;
    }
    // Register i of a MOVEM mask: D0-D7, then A0-A7 (a mask for -(An) is
    // reversed: its bit i is register 15 - i).
    CPU68K_OP_INLINE uint32_t &movemRegister(C &c, int i) { return (i < 8 ? c.Data : c.Addr)[i & 7]; }

    // MOVEM of a block in one page that is not mapped: the words go straight
    // to the bindings, the page looked at again after each call (a call may
    // map it), the clocks kept in a register. Its loops pick the registers
    // with a branch of their own: measured faster here than movemRegister.
    template <int S, bool ToRegs>
    __attribute__((noinline)) static void movemBus(C &c, uint32_t mask, int mode, int reg, uint32_t a, uint32_t page)
    {
        // Clocks are counted in a local and written back once at the end; each word transferred
        // costs 4.
        int32_t cyc = c.cycles;
        auto put = [&](uint32_t x, uint16_t w) {
            cyc += 4;
            // Word accesses use the even address.
            x &= ~1u;
            // The page pointer is fetched again for every word, so a mapping made by an earlier
            // bus write is used at once.
            if (uint8_t *p = c.writePages[page])
                c.putPageWord(p + (x & (C::kPageSize - 1)), w);
            else
                c.busWrite16(x, w);
        };
        auto get = [&](uint32_t x) -> uint32_t {
            cyc += 4;
            x &= ~1u;
            if (const uint8_t *p = c.readPages[page])
                return c.pageWord(p + (x & (C::kPageSize - 1)));
            return c.busRead16(x);
        };
        if (!ToRegs) {
            if (mode == 4) {
                // Stores to -(An) walk the reversed mask from its low bit: bit i means A(7-i) for
                // i < 8, else D(15-i). Each register is stored just below the last one.
                for (uint32_t m = mask; m; m &= m - 1) {
                    const int i = __builtin_ctz(m);
                    const uint32_t v = i < 8 ? c.Addr[7 - i] : c.Data[15 - i];
                    // The address steps down before each store, so a ends at the lowest register
                    // stored.
                    a -= S;
                    if (S == 4) {
                        put(a, uint16_t(v >> 16));
                        put(a + 2, uint16_t(v));
                    } else {
                        put(a, uint16_t(v));
                    }
                }
                // The final address becomes the new An.
                c.Addr[reg] = a;
            } else {
                for (uint32_t m = mask; m; m &= m - 1) {
                    const int i = __builtin_ctz(m);
                    const uint32_t v = i < 8 ? c.Data[i] : c.Addr[i - 8];
                    if (S == 4) {
                        // A long is moved as two words, the high word at the lower address.
                        put(a, uint16_t(v >> 16));
                        put(a + 2, uint16_t(v));
                    } else {
                        put(a, uint16_t(v));
                    }
                    a += S;
                }
            }
            // Stores to control modes leave every address register as it was.
            c.cycles = cyc;
            return;
        }
        for (uint32_t m = mask; m; m &= m - 1) {
            const int i = __builtin_ctz(m);
            uint32_t v;
            if (S == 4) {
                const uint32_t hi = get(a);
                v = hi << 16 | get(a + 2);
            } else {
                // Word loads are sign-extended to the full register, data registers included.
                v = sext16(get(a));
            }
            if (i < 8) c.Data[i] = v;
            else c.Addr[i - 8] = v;
            a += S;
        }
        // Only (An)+ writes the address past the last register back; control modes leave An
        // unchanged.
        if (mode == 3)
            c.Addr[reg] = a;
        // Loads pay four clocks more than stores, matching the other load paths.
        c.cycles = cyc + 4;
    }
    // MOVEM of a block across pages: each register on its own.
    template <int S, bool ToRegs>
    __attribute__((noinline)) static void movemEach(C &c, uint32_t mask, int mode, int reg, uint32_t a)
    {
        // Every register goes through memWrite or memRead, so each access finds its own page; used
        // when the block may cross a page.
        if (!ToRegs) {
            if (mode == 4) {
                for (uint32_t m = mask; m; m &= m - 1) {
                    const int i = __builtin_ctz(m);
                    // The -(An) mask is reversed: bit i names register 15 - i, as in movemBus.
                    const uint32_t v = movemRegister(c, 15 - i);
                    a -= S;
                    memWrite<S>(c, a, v);
                }
                c.Addr[reg] = a;
            } else {
                for (uint32_t m = mask; m; m &= m - 1) {
                    const int i = __builtin_ctz(m);
                    memWrite<S>(c, a, movemRegister(c, i));
                    a += S;
                }
            }
            return;
        }
        for (uint32_t m = mask; m; m &= m - 1) {
            const int i = __builtin_ctz(m);
            uint32_t v = memRead<S>(c, a);
            // Word loads are sign-extended as in the other paths.
            if (S == 2)
                v = sext16(v);
            movemRegister(c, i) = v;
            a += S;
        }
        if (mode == 3)
            c.Addr[reg] = a;
        c.cycles += 4;
    }
    // The registers of a MOVEM to or from the bytes of one mapped page:
    // upwards from p, or (Down, stores to -(An)) downwards from the block's
    // end at p. The number of registers moved.
    template <int S, bool ToRegs, bool Down, bool HostWords>
    CPU68K_OP_INLINE uint32_t movemPage(C &c, uint32_t mask, uint8_t *p)
    {
        // Writes in the 68000's big-endian order, or, for HostWords, with each 16-bit word in host
        // order. On a little-endian host, long 0x11223344 is stored as bytes 22 11 44 33 with
        // HostWords, or 11 22 33 44 without.
        auto put = [](uint8_t *q, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (S == 4) {
                v = HostWords ? (v << 16 | v >> 16) : __builtin_bswap32(v);
                __builtin_memcpy(q, &v, 4);
                return;
            }
#endif
            // The high word comes first: for S = 4 the loop runs k = 2 then k = 0, and for S = 2
            // only k = 0.
            for (int k = S - 2; k >= 0; k -= 2, q += 2) {
                const uint16_t w = uint16_t(v >> (8 * k));
                if (HostWords) {
                    __builtin_memcpy(q, &w, 2);
                } else {
                    q[0] = uint8_t(w >> 8);
                    q[1] = uint8_t(w);
                }
            }
        };
        // The inverse of put: the words are read high first and combined into one value.
        auto get = [](const uint8_t *q) {
            uint32_t v = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            if (S == 4) {
                __builtin_memcpy(&v, q, 4);
                return HostWords ? (v << 16 | v >> 16) : __builtin_bswap32(v);
            }
#endif
            for (int k = 0; k < S; k += 2, q += 2) {
                uint16_t w;
                if (HostWords)
                    __builtin_memcpy(&w, q, 2);
                else
                    w = uint16_t(q[0] << 8 | q[1]);
                v = v << 16 | w;
            }
            return v;
        };
        // Kept so that the number of registers moved can be derived from the distance p travelled.
        uint8_t *const start = p;
        if (!ToRegs) {
            // p starts at the block's end and steps down before each store, as -(An) does.
            if (Down) {
                // Stored downwards from the highest register: A7 first.
                for (uint32_t m = mask; m; m &= m - 1) {
                    p -= S;
                    put(p, movemRegister(c, 15 - __builtin_ctz(m)));
                }
                return uint32_t(start - p) / S;
            }
            for (uint32_t m = mask; m; m &= m - 1) {
                put(p, movemRegister(c, __builtin_ctz(m)));
                p += S;
            }
            return uint32_t(p - start) / S;
        }
        // Word loads are sign-extended before they reach the register.
        for (uint32_t m = mask; m; m &= m - 1) {
            const uint32_t v = get(p);
            movemRegister(c, __builtin_ctz(m)) = S == 4 ? v : sext16(v);
            p += S;
        }
        return uint32_t(p - start) / S;
    }
    template <int S, bool ToRegs, int M> CPU68K_OP_INLINE void opMOVEM(C &c, uint32_t op)
    {
        // The register mask word precedes the operand's extension words, so it is fetched first.
        const uint32_t mask = c.fetchWord();
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        uint32_t a;   // (An)+ and -(An) step as the registers move
        // For (An)+ and -(An) the register is not stepped here: the transfer paths step the
        // address per register and write An back themselves.
        if (mode == 3 || mode == 4) {
            if (mode == 4)
                c.cycles += 2;
            a = c.lastEA = c.Addr[reg];
        } else {
            // Control modes get their address normally. The step value is unused for them.
            a = eaAddrStep(c, mode, reg, 4);
        }
        // The block in one page: straight to its bytes, or to the bindings.
        // Its start (stored to -(An): its end) and that page; 16 registers
        // from the page's edge, their number need not be counted.
        const bool down = !ToRegs && mode == 4;
        // For a store to -(An) the block lies below a, so its last byte is used to find the page.
        // For example, a = 0x2000 gives from = 0x1FFF, which lies in the page before a's.
        const uint32_t from = down ? (a & ~1u) - 1 : a & ~1u;
        const uint32_t page = (from >> C::kPageShift) & (C::kPageCount - 1);
        // Offset within the page. For the downward case, +1 turns it into the offset of the
        // block's end, which may equal kPageSize.
        const uint32_t edge = (from & (C::kPageSize - 1)) + (down ? 1 : 0);
        // The cheap test assumes all 16 registers. The mask's bits are counted only when that does
        // not fit, e.g. S = 4 upwards passes at once when edge is at most kPageSize - 64.
        if (down ? (edge >= 16 * S || edge >= uint32_t(bitCount(mask)) * S)
                 : (edge <= C::kPageSize - 16 * S || edge + uint32_t(bitCount(mask)) * S <= C::kPageSize)) {
            // Loads use the read mapping and stores the write mapping. A null pointer means the
            // page has no mapping, so the bus path is taken.
            if (uint8_t *p = ToRegs ? const_cast<uint8_t *>(c.readPages[page]) : c.writePages[page]) {
                p += edge;
                uint32_t n;
                // pageWords selects the host-word layout of the page's bytes.
                if (c.pageWords)
                    n = down ? movemPage<S, ToRegs, true, true>(c, mask, p) : movemPage<S, ToRegs, false, true>(c, mask, p);
                else
                    n = down ? movemPage<S, ToRegs, true, false>(c, mask, p) : movemPage<S, ToRegs, false, false>(c, mask, p);
                // Four clocks per word: 4 per register for words and 8 for longs.
                c.cycles += int32_t(n * 2 * S);
                if (down) {
                    // A store to -(An) leaves An at the lowest address written.
                    c.Addr[reg] = a - n * S;
                } else if (ToRegs) {
                    if (mode == 3)
                        c.Addr[reg] = a + n * S;
                    // Loads add the same four extra clocks as movemBus and movemEach.
                    c.cycles += 4;
                }
                return;
            }
            movemBus<S, ToRegs>(c, mask, mode, reg, a, page);
            return;
        }
        movemEach<S, ToRegs>(c, mask, mode, reg, a);
    }
    template <int S, int M> static void opTST(C &c, uint32_t op)
    {
        // Flags only: N and Z from the operand, V and C cleared, X kept.
        logicFlags<S>(c, eaRead<S>(c, modeOf<M>(op), regOf<M>(op)));
    }
    static void opTAS(C &c, uint32_t op)
    {
        const int mode = (op >> 3) & 7, reg = op & 7;
        const uint32_t v = eaRead<1>(c, mode, reg);
        // The flags describe the byte before bit 7 is set.
        logicFlags<1>(c, v);
        eaWrite<1>(c, mode, reg, v | 0x80);
        // Memory forms take two extra clocks; the register form does not.
        if (mode != 0)
            c.cycles += 2;
    }
    static void opCHK(C &c, uint32_t op)
    {
        // Both the bound and the register are compared as signed 16-bit values.
        const int32_t bound = int16_t(eaRead<2>(c, (op >> 3) & 7, op & 7));
        const int32_t v = int16_t(c.Data[(op >> 9) & 7]);
        uint16_t s = uint16_t(c.Status & ~C::SR_Z);
        if (v == 0) s |= C::SR_Z;
        // Below zero: N is set and vector 6 is raised with the PC after the instruction stacked.
        if (v < 0) {
            c.Status = uint16_t(s | C::SR_N);
            c.exception(6, c.PC);
        } else if (v > bound) {
            c.Status = uint16_t((s & ~(C::SR_N | C::SR_V)) | C::SR_C);
            c.exception(6, c.PC);
        } else {
            // Within 0..bound the instruction finishes normally, clearing V and C.
            c.Status = uint16_t(s & ~(C::SR_V | C::SR_C));
            c.cycles += 6;
        }
    }
    template <int M> static void opLEA(C &c, uint32_t op)
    {
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        // Only the address is formed: no memory is read and no flags change.
        c.Addr[(op >> 9) & 7] = eaAddr<4>(c, mode, reg);
        if (isIndexMode(mode, reg))
            c.cycles += 2;
    }
    template <bool Jsr, int M> static void opJMP(C &c, uint32_t op)
    {
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        // The target is computed before the push. Its extension words move PC, so the return
        // address pushed is the one after them.
        const uint32_t target = eaAddr<4>(c, mode, reg);
        if (Jsr) {
            // The return address is stored as two words, high word at the lower address, before A7
            // is lowered.
            c.writeWord(c.Addr[7] - 4, uint16_t(c.PC >> 16));
            c.writeWord(c.Addr[7] - 2, uint16_t(c.PC));
            c.Addr[7] -= 4;
        }
        c.PC = target;
        // Jumps through (An) or an absolute long address skip the two extra clocks.
        if (!(mode == 2 || (mode == 7 && reg == 1)))
            c.cycles += 2;
    }
    // Vector 32 + n, with the PC after the TRAP stacked.
    static void opTRAP(C &c, uint32_t op) { c.exception(32 + int(op & 15), c.PC); }
    // Pushes An, points An at the pushed long, then adds the signed displacement to A7. For
    // example, A7 = 0x1000 and LINK A6,#-8 give A6 = 0xFFC and A7 = 0xFF4.
    static void opLINK(C &c, uint32_t op)
    {
        const int n = op & 7;
        const uint32_t v = c.Addr[n];   // LINK A7 pushes A7 from before the push
        c.Addr[7] -= 4;
        c.writeLong(c.Addr[7], v);
        c.Addr[n] = c.Addr[7];
        c.Addr[7] += sext16(c.fetchWord());
    }
    static void opUNLK(C &c, uint32_t op)
    {
        const int n = op & 7;
        // A7 is reset to the frame pointer before the saved value is popped back into An.
        c.Addr[7] = c.Addr[n];
        const uint32_t v = c.readLong(c.Addr[7]);
        c.Addr[7] += 4;
        c.Addr[n] = v;                  // UNLK A7 leaves the loaded value
    }
    static void opMOVEUSP(C &c, uint32_t op)
    {
        if (!privileged(c))
            return;
        // While in supervisor mode, which this requires, SvcSP holds the user stack pointer,
        // because setStatus and exception swap A7 with it whenever S changes. Bit 3 set copies USP
        // to An; clear copies An to USP.
        if (op & 8) c.Addr[op & 7] = c.SvcSP;
        else c.SvcSP = c.Addr[op & 7];
    }
    static void opRESET(C &c, uint32_t)
    {
        if (!privileged(c))
            return;
        // With no resetDevices binding the instruction does nothing beyond the privilege check.
        if (c.resetDevices.isBound()) {
            c.resetDevices();
            c.cycles += 128;
        }
    }
    static void opNOP(C &, uint32_t) {}
    static void opSTOP(C &c, uint32_t)
    {
        if (!privileged(c))
            return;
        // The new Status is applied first, then IF_STOPPED is set. step and run then only pass
        // time until interrupt clears the flag.
        c.setStatus(c.fetchWord());
        c.iFlags |= C::IF_STOPPED;
    }
    static void opRTE(C &c, uint32_t)
    {
        if (!privileged(c))
            return;
        // The frame is read and A7 adjusted while still on the supervisor stack. Only then does
        // setStatus, which may swap to the user stack, take effect.
        const uint16_t sr = c.readWord(c.Addr[7]);
        c.PC = c.readLong(c.Addr[7] + 2);
        c.Addr[7] += 6;
        c.setStatus(sr);
        c.cycles += 4;
    }
    static void opRTS(C &c, uint32_t)
    {
        c.PC = c.readLong(c.Addr[7]);
        c.Addr[7] += 4;
        c.cycles += 4;
    }
    static void opRTR(C &c, uint32_t)
    {
        // Only the five flag bits of the stacked word are restored; the system byte is kept.
        const uint16_t ccr = c.readWord(c.Addr[7]);
        c.Status = uint16_t((c.Status & 0xFF00) | (ccr & 0x1F));
        c.PC = c.readLong(c.Addr[7] + 2);
        c.Addr[7] += 6;
        c.cycles += 4;
    }
    static void opTRAPV(C &c, uint32_t)
    {
        // Vector 7 is raised only when V is set, with the PC after the instruction stacked.
        if (c.Status & C::SR_V)
            c.exception(7, c.PC);
    }

    // ---- line 5 --------------------------------------------------------------------
    static void opDBcc(C &c, uint32_t op)
    {
        // The displacement is relative to the address of its own word, i.e. PC before the fetch.
        const uint32_t base = c.PC;
        const uint32_t disp = sext16(c.fetchWord());
        // A true condition ends the loop at once, and the counter is left as it was.
        if (c.condition((op >> 8) & 15)) {
            c.cycles += 4;
            return;
        }
        const int r = op & 7;
        // Only the low word counts down. For example, D0 = 0x00010000 becomes 0x0001FFFF, and the
        // loop falls through because the word reached -1.
        const uint32_t w = (c.Data[r] - 1) & 0xFFFF;
        c.Data[r] = (c.Data[r] & 0xFFFF0000u) | w;
        if (w != 0xFFFF) {
            c.PC = base + disp;
            c.cycles += 2;
        } else {
            c.cycles += 6;
        }
    }
    template <int M> static void opScc(C &c, uint32_t op)
    {
        const bool t = c.condition((op >> 8) & 15);
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        if (mode == 0) {
            // A data register gets 0xFF or 0x00 in its low byte; a true condition costs two clocks
            // more.
            setD<1>(c, reg, t ? 0xFF : 0);
            if (t)
                c.cycles += 2;
            return;
        }
        // Memory destinations are written without being read.
        c.writeByte(eaAddr<1>(c, mode, reg), t ? 0xFF : 0);
    }
    template <bool Sub, int S, int M> static void opQuick(C &c, uint32_t op)
    {
        uint32_t data = (op >> 9) & 7;
        // A zero in bits 11-9 encodes 8, so the value ranges from 1 to 8.
        if (data == 0)
            data = 8;
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        if (mode == 1) {
            // On an address register the whole 32 bits change and no flags are set, whatever the
            // size field.
            c.Addr[reg] = Sub ? c.Addr[reg] - data : c.Addr[reg] + data;
            if (Sub || S == 4)
                c.cycles += 4;
            return;
        }
        const uint32_t d = eaRead<S>(c, mode, reg);
        const uint32_t r = Sub ? subFlags<S>(c, d, data, 0, true, false) : addFlags<S>(c, d, data, 0, false);
        eaWrite<S>(c, mode, reg, r);
        if (S == 4 && mode == 0)
            c.cycles += 4;
    }

    // ---- lines 6 and 7 ---------------------------------------------------------------
    // Bcc with an 8-bit displacement: no bus access, no calls.
    static void opBccShort(C &c, uint32_t op)
    {
        if (c.condition((op >> 8) & 15)) {
            // The 8-bit displacement is relative to PC after the opcode word. The decoder sends
            // only nonzero displacements of non-BSR branches here.
            c.PC += sext8(op);
            c.cycles += 6;
        } else {
            c.cycles += 4;
        }
    }
    static void opBcc(C &c, uint32_t op)
    {
        const int cc = (op >> 8) & 15;
        const uint32_t d8 = sext8(op);
        // BSR. A7 is lowered first; the return address is written after any displacement word is
        // fetched, so it points past the whole instruction.
        if (cc == 1) {   // BSR
            c.Addr[7] -= 4;
            uint32_t target;
            if (d8) {
                target = c.PC + d8;
                c.cycles += 6;
            } else {
                const uint32_t base = c.PC;
                target = base + sext16(c.fetchWord());
                c.cycles += 2;
            }
            c.writeLong(c.Addr[7], c.PC);
            c.PC = target;
            return;
        }
        const bool taken = c.condition(cc);
        // A nonzero low byte is the displacement; zero means a 16-bit displacement word follows.
        if (d8) {
            if (taken) {
                c.PC += d8;
                c.cycles += 6;
            } else {
                c.cycles += 4;
            }
            return;
        }
        if (taken) {
            const uint32_t base = c.PC;
            c.PC = base + sext16(c.fetchWord());
            c.cycles += 2;
        } else {
            c.PC += 2;    // the displacement word is skipped unread
            c.cycles += 8;
        }
    }
    static void opMOVEQ(C &c, uint32_t op)
    {
        // The low 8 bits of the opcode, sign-extended, fill the whole register. For example,
        // 0x70FF gives D0 = 0xFFFFFFFF with N set.
        const uint32_t v = sext8(op);
        c.Data[(op >> 9) & 7] = v;
        logicFlags<4>(c, v);
    }

    // ---- lines 8 and C ---------------------------------------------------------------
    template <bool Signed, int M> static void opDIV(C &c, uint32_t op)
    {
        const uint32_t src = eaRead<2>(c, modeOf<M>(op), regOf<M>(op));
        // C is cleared on every path, including division by zero.
        c.Status &= uint16_t(~C::SR_C);
        if (src == 0) {
            // Division by zero raises vector 5 with the PC after the instruction stacked; the
            // register is left unchanged.
            c.exception(5, c.PC);
            return;
        }
        const int dn = (op >> 9) & 7;
        int64_t q, r;
        bool overflow;
        if (Signed) {
            // 64-bit arithmetic: 0x80000000 / -1 is an ordinary overflow here.
            const int64_t dividend = int32_t(c.Data[dn]);
            const int64_t divisor = int16_t(src);
            q = dividend / divisor;
            // The remainder takes the dividend's sign, following C++'s truncating division.
            r = dividend - q * divisor;
            // The quotient must fit in a signed word for DIVS, or an unsigned word for DIVU.
            overflow = q < -32768 || q > 32767;
            c.cycles += 154;
        } else {
            q = int64_t(c.Data[dn] / src);
            r = int64_t(c.Data[dn] % src);
            overflow = q > 0xFFFF;
            c.cycles += 136;
        }
        uint16_t f = c.Status & ~(C::SR_N | C::SR_Z | C::SR_V);
        // N and Z are taken from the quotient's low word, even when it overflows.
        if (q & 0x8000) f |= C::SR_N;
        if ((q & 0xFFFF) == 0) f |= C::SR_Z;
        if (overflow) {
            f |= C::SR_V;
        } else {
            // Written only without overflow: remainder in the high word, quotient in the low word.
            // For example, 100 / 7 gives 0x0002000E.
            c.Data[dn] = ((uint32_t(r) & 0xFFFF) << 16) | (uint32_t(q) & 0xFFFF);
        }
        c.Status = f;
    }
    template <bool Signed, int M> static void opMUL(C &c, uint32_t op)
    {
        const uint32_t src = eaRead<2>(c, modeOf<M>(op), regOf<M>(op));
        const int dn = (op >> 9) & 7;
        uint32_t r;
        int k;
        if (Signed) {
            // A 16 × 16 multiply of the register's low word by the operand, with the 32-bit
            // product stored whole.
            r = uint32_t(int32_t(int16_t(c.Data[dn])) * int32_t(int16_t(src)));
            const uint32_t s = sext16(src);
            // Signed timing counts the 01 and 10 transitions in the operand, with a zero appended
            // below it.
            k = bitCount(((s << 1) ^ s) & 0x1FFFF);
        } else {
            r = (c.Data[dn] & 0xFFFF) * src;
            // Unsigned timing counts the operand's set bits. For example, 0xFFFF gives 34 + 2 × 16
            // = 66 clocks.
            k = bitCount(src);
        }
        c.Data[dn] = r;
        logicFlags<4>(c, r);
        c.cycles += 34 + 2 * k;
    }
    template <bool Sub> static void opBCD(C &c, uint32_t op)
    {
        const int rx = (op >> 9) & 7, ry = op & 7;
        uint32_t s, d;
        if (op & 8) {
            // Source first, then destination; each register steps down by stepOf, which keeps A7
            // even.
            c.Addr[ry] -= stepOf<1>(ry);
            s = c.readByte(c.Addr[ry]);
            c.Addr[rx] -= stepOf<1>(rx);
            d = c.readByte(c.Addr[rx]);
        } else {
            s = c.Data[ry] & 0xFF;
            d = c.Data[rx] & 0xFF;
        }
        const int x = int(xbit(c));
        const int si = int(s), di = int(d);
        int r, bin;
        uint16_t f = c.Status & ~(C::SR_X | C::SR_N | C::SR_V | C::SR_C);
        if (!Sub) {
            const int low = (si & 0xF) + (di & 0xF) + x;
            bin = si + di + x;
            // The low digit is corrected by 6 when it passes 9. For example, 0x19 + 0x28: low =
            // 17, so 0x41 becomes 0x47.
            r = low >= 10 ? bin + 6 : bin;
            // A sum above 0x9F carries into X and C. For example, 0x99 + 0x01 becomes 0xA0 and
            // then 0x100, stored as 0x00.
            if (r > 0x9F) {
                f |= C::SR_X | C::SR_C;
                r += 0x60;
            }
            if (!(bin & 0x80) && (r & 0x80)) f |= C::SR_V;
        } else {
            const int low = (di & 0xF) - (si & 0xF) - x;
            bin = di - si - x;
            // The low digit borrows a decimal 6 when it goes negative. For example, 0x10 - 0x01
            // gives bin 0x0F and r = 0x09.
            const int adj = low < 0 ? 6 : 0;
            r = bin - adj;
            // A borrow out of the high digit shifts it down by another 0x60.
            if (bin & 0x100)
                r -= 0x60;
            if (bin - adj < 0) f |= C::SR_X | C::SR_C;
            if ((bin & 0x80) && !(r & 0x80)) f |= C::SR_V;
        }
        if (r & 0x80) f |= C::SR_N;
        // Z is only cleared by a nonzero result, so chained operations keep a zero test across
        // bytes.
        if (r & 0xFF) f &= ~C::SR_Z;
        c.Status = f;
        // The memory form writes to the -(Ax) address just read.
        if (op & 8) c.writeByte(c.Addr[rx], uint8_t(r));
        else setD<1>(c, rx, uint32_t(r));
        c.cycles += 2;
    }
    // Kind 0 OR, 1 AND.
    template <int Kind, int S, bool ToEA, int M> static void opLogic(C &c, uint32_t op)
    {
        const int dn = (op >> 9) & 7, mode = modeOf<M>(op), reg = regOf<M>(op);
        const uint32_t v = eaRead<S>(c, mode, reg);
        // OR masks explicitly because Dn's upper bits would otherwise leak in. AND needs no mask
        // because v is already masked.
        const uint32_t r = Kind == 0 ? (v | c.Data[dn]) & Sz<S>::mask : (v & c.Data[dn]);
        logicFlags<S>(c, r);
        // ToEA stores to a memory operand. Otherwise the result goes into Dn, and a long result
        // costs two more clocks.
        if (ToEA) {
            eaWrite<S>(c, mode, reg, r);
        } else {
            setD<S>(c, dn, r);
            if (S == 4)
                c.cycles += 2;
        }
    }
    static void opEXG(C &c, uint32_t op)
    {
        const int rx = (op >> 9) & 7, ry = op & 7;
        // Bits 7-3: 0x08 exchanges two data registers, 0x09 two address registers, and the
        // remaining form (0x11 in the decoder) swaps Dx with Ay.
        switch ((op >> 3) & 0x1F) {
        case 0x08: std::swap(c.Data[rx], c.Data[ry]); break;
        case 0x09: std::swap(c.Addr[rx], c.Addr[ry]); break;
        default: std::swap(c.Data[rx], c.Addr[ry]); break;
        }
        c.cycles += 2;
    }

    // ---- lines 9, B and D --------------------------------------------------------------
    template <bool Sub, int S, bool ToEA, int M> static void opAddSub(C &c, uint32_t op)
    {
        const int dn = (op >> 9) & 7, mode = modeOf<M>(op), reg = regOf<M>(op);
        const uint32_t v = eaRead<S>(c, mode, reg);
        const uint32_t dv = c.Data[dn] & Sz<S>::mask;
        if (ToEA) {
            // ToEA computes the operand minus Dn (or plus Dn) and stores it to memory; the other
            // branch computes Dn minus or plus the operand into Dn.
            const uint32_t r = Sub ? subFlags<S>(c, v, dv, 0, true, false) : addFlags<S>(c, v, dv, 0, false);
            eaWrite<S>(c, mode, reg, r);
        } else {
            const uint32_t r = Sub ? subFlags<S>(c, dv, v, 0, true, false) : addFlags<S>(c, dv, v, 0, false);
            setD<S>(c, dn, r);
            if (S == 4)
                c.cycles += 2;
        }
    }
    template <bool Sub, int S, int M> static void opAddSubA(C &c, uint32_t op)
    {
        uint32_t v = eaRead<S>(c, modeOf<M>(op), regOf<M>(op));
        // A word source is sign-extended and the whole address register changes. For example,
        // ADDA.W #$FFFF subtracts 1. No flags change.
        if (S == 2)
            v = sext16(v);
        uint32_t &a = c.Addr[(op >> 9) & 7];
        a = Sub ? a - v : a + v;
        c.cycles += S == 2 ? 4 : 2;
    }
    template <bool Sub, int S> static void opAddSubX(C &c, uint32_t op)
    {
        const int rx = (op >> 9) & 7, ry = op & 7;
        const uint32_t x = xbit(c);
        // Bit 3 selects the -(Ay),-(Ax) form: source read first, then the destination, with the
        // result stored back to the destination address.
        if (op & 8) {
            c.Addr[ry] -= stepOf<S>(ry);
            const uint32_t s = memRead<S>(c, c.Addr[ry]);
            c.Addr[rx] -= stepOf<S>(rx);
            const uint32_t d = memRead<S>(c, c.Addr[rx]);
            // Extend flags: X enters the sum, and Z can only be cleared.
            const uint32_t r = Sub ? subFlags<S>(c, d, s, x, true, true) : addFlags<S>(c, d, s, x, true);
            memWrite<S>(c, c.Addr[rx], r);
            c.cycles += 2;
        } else {
            const uint32_t s = c.Data[ry] & Sz<S>::mask, d = c.Data[rx] & Sz<S>::mask;
            const uint32_t r = Sub ? subFlags<S>(c, d, s, x, true, true) : addFlags<S>(c, d, s, x, true);
            setD<S>(c, rx, r);
            if (S == 4)
                c.cycles += 4;
        }
    }
    template <int S, int M> static void opCMP(C &c, uint32_t op)
    {
        const uint32_t v = eaRead<S>(c, modeOf<M>(op), regOf<M>(op));
        // Dn minus the operand at the operand's size; X is left alone.
        subFlags<S>(c, c.Data[(op >> 9) & 7] & Sz<S>::mask, v, 0, false, false);
        if (S == 4)
            c.cycles += 2;
    }
    template <int S, int M> static void opCMPA(C &c, uint32_t op)
    {
        uint32_t v = eaRead<S>(c, modeOf<M>(op), regOf<M>(op));
        if (S == 2)
            v = sext16(v);
        // Always compared at 32 bits, after a word source has been sign-extended.
        subFlags<4>(c, c.Addr[(op >> 9) & 7], v, 0, false, false);
        c.cycles += 2;
    }
    template <int S> static void opCMPM(C &c, uint32_t op)
    {
        const int rx = (op >> 9) & 7, ry = op & 7;
        // The source register is stepped before the destination is read, so CMPM (Ax)+,(Ax)+ reads
        // two consecutive values.
        const uint32_t s = memRead<S>(c, c.Addr[ry]);
        c.Addr[ry] += stepOf<S>(ry);
        const uint32_t d = memRead<S>(c, c.Addr[rx]);
        c.Addr[rx] += stepOf<S>(rx);
        subFlags<S>(c, d, s, 0, false, false);
    }
    template <int S, int M> static void opEOR(C &c, uint32_t op)
    {
        const int mode = modeOf<M>(op), reg = regOf<M>(op);
        // Dn exclusive-or the operand, stored back to the operand.
        const uint32_t r = eaRead<S>(c, mode, reg) ^ (c.Data[(op >> 9) & 7] & Sz<S>::mask);
        logicFlags<S>(c, r);
        eaWrite<S>(c, mode, reg, r);
        if (S == 4 && mode == 0)
            c.cycles += 4;
    }

    // ---- line E ------------------------------------------------------------------------
    // Type 0 AS, 1 LS, 2 ROX, 3 RO; n may be 0-63. Sets X N Z V C.
    template <int Type, bool Left, int S> static uint32_t shift(C &c, uint32_t v, unsigned n)
    {
        // w is the operand width in bits. x starts as the current X and is changed only by AS, LS
        // and ROX.
        constexpr unsigned w = S * 8;
        constexpr uint32_t mask = Sz<S>::mask, msb = Sz<S>::msb;
        uint32_t r = v;
        bool carry = false, over = false;
        uint16_t x = c.Status & C::SR_X;
        switch (Type) {
        case 0:
            // A zero count leaves the value, clears C and V, and keeps X.
            if (n == 0) break;
            if (Left) {
                if (n < w) {
                    r = (v << n) & mask;
                    carry = (v >> (w - n)) & 1;
                    // top holds the n+1 bits that pass through the sign position. V is set unless
                    // they are all equal. For example, byte 0x40 shifted left once gives top = 1,
                    // so V is set and r = 0x80.
                    const uint64_t top = uint64_t(v) >> (w - n - 1);
                    const uint64_t ones = (uint64_t(1) << (n + 1)) - 1;
                    over = top != 0 && top != ones;
                } else {
                    r = 0;
                    carry = n == w ? (v & 1) : false;
                    over = v != 0;
                }
            } else {
                // The value is sign-extended to 64 bits so an arithmetic right shift copies the
                // sign.
                const int64_t sv = (v & msb) ? int64_t(v) - (int64_t(1) << w) : int64_t(v);
                if (n < w) {
                    r = uint32_t(sv >> n) & mask;
                    carry = (v >> (n - 1)) & 1;
                } else {
                    // A count of at least the width fills the result with the sign and puts the
                    // sign in C.
                    r = (v & msb) ? mask : 0;
                    carry = (v & msb) != 0;
                }
            }
            x = carry ? C::SR_X : 0;
            break;
        case 1:
            if (n == 0) break;
            // Counts above the width clear the value and C. The 64-bit shift keeps a count equal
            // to 32 defined.
            if (n > w) {
                r = 0;
            } else if (Left) {
                r = uint32_t(uint64_t(v) << n) & mask;
                // The last bit shifted out: bit w-n for left, bit n-1 for right.
                carry = (v >> (w - n)) & 1;
            } else {
                r = uint32_t(uint64_t(v) >> n);
                carry = (v >> (n - 1)) & 1;
            }
            x = carry ? C::SR_X : 0;
            break;
        case 2: {
            // ROX by zero copies X into C and leaves the value alone.
            if (n == 0) {
                carry = x != 0;
                break;
            }
            // X and the value form a ring of w+1 bits, so the count is reduced modulo w+1. For
            // example, a byte ROXL by 9 returns the value unchanged.
            const unsigned k = n % (w + 1);
            uint64_t ring = (uint64_t(x ? 1 : 0) << w) | v;
            const uint64_t full = (uint64_t(1) << (w + 1)) - 1;
            if (k) {
                if (Left) ring = ((ring << k) | (ring >> (w + 1 - k))) & full;
                else ring = ((ring >> k) | (ring << (w + 1 - k))) & full;
            }
            r = uint32_t(ring) & mask;
            // After the rotate, the ring's top bit is the new X and C.
            carry = (ring >> w) & 1;
            x = carry ? C::SR_X : 0;
            break;
        }
        default: {
            // A plain rotate reduces the count modulo w and keeps X.
            const unsigned k = n % w;
            if (k) {
                if (Left) r = ((v << k) | (v >> (w - k))) & mask;
                else r = ((v >> k) | (v << (w - k))) & mask;
            }
            // C is the last bit rotated round, read from the result's end. It is set for any
            // nonzero count, even a multiple of the width.
            if (n)
                carry = Left ? (r & 1) : ((r >> (w - 1)) & 1);
            break;
        }
        }
        // X, N and Z are rebuilt from the result, then V and C added; the system byte is kept.
        uint16_t f = uint16_t((c.Status & ~0x001F) | x | nz<S>(r));
        if (over) f |= C::SR_V;
        if (carry) f |= C::SR_C;
        c.Status = f;
        return r;
    }
    template <int Type, bool Left, int S> static void opShiftReg(C &c, uint32_t op)
    {
        unsigned n;
        // Bit 5 selects a count taken from Dn modulo 64. Otherwise bits 11-9 give 1-8, with 0
        // meaning 8.
        if (op & 0x20) {
            n = c.Data[(op >> 9) & 7] & 63;
        } else {
            n = (op >> 9) & 7;
            if (n == 0)
                n = 8;
        }
        const int reg = op & 7;
        setD<S>(c, reg, shift<Type, Left, S>(c, c.Data[reg] & Sz<S>::mask, n));
        // Two clocks per bit shifted, so large register counts cost more, plus two more for longs.
        c.cycles += 2 + 2 * int(n) + (S == 4 ? 2 : 0);
    }
    template <int Type, bool Left> static void opShiftMem(C &c, uint32_t op)
    {
        const int mode = (op >> 3) & 7, reg = op & 7;
        // The memory form works on one word and always shifts by one.
        const uint32_t v = eaRead<2>(c, mode, reg);
        eaWrite<2>(c, mode, reg, shift<Type, Left, 2>(c, v, 1));
    }

    // ---- dispatch ----------------------------------------------------------------------------
    // The table's handlers: the instruction, then, while the slice's limit is
    // not reached, the next one, dispatched from here (a jump where the
    // compiler makes the tail call one). run() gives a limit a bounded
    // number of instructions ahead, so the chain stays short where calls
    // stay calls; step() gives none. The slice's clocks before the
    // instruction travel along in a register (runSpent is only written, for
    // the bindings).
    template <void (*F)(C &, uint32_t)> static void linked(C &c, uint32_t op, int32_t spent)
    {
        // Each instruction's body adds its clocks to cycles; the fetch sets cycles to 4 beforehand
        // to cover the opcode word.
        F(c, op);
        spent += c.cycles;
        c.runSpent = spent;
        // step sets runLimit to 0, so a single-step ends here. run sets it at most kChainClocks
        // ahead.
        if (spent >= c.runLimit)
            return;
        const uint32_t pc = c.PC;
        c.cycles = 4;
        c.instrPC = pc;
        // The next opcode is read straight from the mapped page when there is one.
        const uint8_t *code = c.readPages[(pc >> C::kPageShift) & (C::kPageCount - 1)];
        if (!code) {
            fetchFromBus(c, pc);
            return;
        }
        // Masking with kPageSize - 2 takes an even offset inside the page, as the bus fetch does
        // with ~1.
        const uint32_t next = c.pageWord(code + (pc & (C::kPageSize - 2)));
        c.PC = pc + 2;
        c.handlers[next](c, next, spent);
    }
    // Apart, so that the mapped path keeps no register across a call; the
    // clocks are read back from runSpent, one register fewer to keep here.
    __attribute__((noinline)) static void fetchFromBus(C &c, uint32_t pc)
    {
        // The clocks spent so far come back from runSpent, which linked stored before branching
        // here.
        const uint32_t next = c.busRead16(pc & ~1u);
        c.PC = pc + 2;
        c.handlers[next](c, next, c.runSpent);
    }

    // ---- decoding --------------------------------------------------------------------------
    using H = cpu68K::Handler;


    // The group of an opcode, specialised for its addressing mode M.
    template <int M> static H decode(uint32_t op);
    template <int M> static H decodeLine0(uint32_t op);
    template <int M> static H decodeLine4(uint32_t op);
    template <int M> static H decodeShift(uint32_t op);
    template <int M, int S> static H decodeMove(uint32_t op);
    static H decodeAny(uint32_t op);
};

namespace {

using Ops = cpu68KOps;
using H = cpu68K::Handler;

// Size field 00/01/10 -> 1/2/4 bytes; 0 for 11.
inline int sizeOf(uint32_t op)
{
    // Bits 7-6 give the operand size; 0 marks the size-3 encodings used by other instructions.
    static constexpr int s[4] = {1, 2, 4, 0};
    return s[(op >> 6) & 3];
}

// An instruction group's body, and its linked handler for the operand size
// (1, 2 or 4 bytes).
using Body = void (*)(cpu68K &, uint32_t);
template <Body F1, Body F2, Body F4> H bySize(int s)
{
    // Any size other than 1 or 2 selects the long handler, so callers reject size 0 first.
    return s == 1 ? &Ops::linked<F1> : s == 2 ? &Ops::linked<F2> : &Ops::linked<F4>;
}
template <int Kind, int M> H immBySize(int s)
{
    return bySize<&Ops::opImm<Kind, 1, M>, &Ops::opImm<Kind, 2, M>, &Ops::opImm<Kind, 4, M>>(s);
}
template <int Kind, int M> H unaryBySize(int s)
{
    return bySize<&Ops::opUnary<Kind, 1, M>, &Ops::opUnary<Kind, 2, M>, &Ops::opUnary<Kind, 4, M>>(s);
}
template <bool Sub, int M> H quickBySize(int s)
{
    return bySize<&Ops::opQuick<Sub, 1, M>, &Ops::opQuick<Sub, 2, M>, &Ops::opQuick<Sub, 4, M>>(s);
}
template <bool Sub, bool ToEA, int M> H addSubBySize(int s)
{
    return bySize<&Ops::opAddSub<Sub, 1, ToEA, M>, &Ops::opAddSub<Sub, 2, ToEA, M>,
                  &Ops::opAddSub<Sub, 4, ToEA, M>>(s);
}
template <bool Sub> H addSubXBySize(int s)
{
    return bySize<&Ops::opAddSubX<Sub, 1>, &Ops::opAddSubX<Sub, 2>, &Ops::opAddSubX<Sub, 4>>(s);
}
template <int Kind, bool ToEA, int M> H logicBySize(int s)
{
    return bySize<&Ops::opLogic<Kind, 1, ToEA, M>, &Ops::opLogic<Kind, 2, ToEA, M>,
                  &Ops::opLogic<Kind, 4, ToEA, M>>(s);
}
template <int Type, bool Left> H shiftRegBySize(int s)
{
    return bySize<&Ops::opShiftReg<Type, Left, 1>, &Ops::opShiftReg<Type, Left, 2>,
                  &Ops::opShiftReg<Type, Left, 4>>(s);
}
template <int Type, int M> H bitHandler(bool dynamic)
{
    // One handler per type and bit source, each wrapped by linked.
    return dynamic ? &Ops::linked<&Ops::opBit<Type, true, M>> : &Ops::linked<&Ops::opBit<Type, false, M>>;
}
template <int M> H bitByType(int type, bool dynamic)
{
    switch (type) {
    case 0: return bitHandler<0, M>(dynamic);
    case 1: return bitHandler<1, M>(dynamic);
    case 2: return bitHandler<2, M>(dynamic);
    default: return bitHandler<3, M>(dynamic);
    }
}

}  // namespace

template <int M> H cpu68KOps::decodeLine0(uint32_t op)
{
    // hi holds bits 11-8. 0, 2 and 10 are the OR, AND and EOR immediates, whose low bytes 0x3C and
    // 0x7C select the CCR and SR forms.
    const int hi = (op >> 8) & 15;
    const int s = sizeOf(op);
    if (hi == 0 || hi == 2 || hi == 10) {
        const int low = op & 0xFF;
        if (low == 0x3C)
            return hi == 0 ? &linked<&opImmCCR<0>> : hi == 2 ? &linked<&opImmCCR<1>> : &linked<&opImmCCR<5>>;
        if (low == 0x7C)
            return hi == 0 ? &linked<&opImmSR<0>> : hi == 2 ? &linked<&opImmSR<1>> : &linked<&opImmSR<5>>;
        if (!s || !srcIn(op, M_DALT))
            return nullptr;
        return hi == 0 ? immBySize<0, M>(s) : hi == 2 ? immBySize<1, M>(s) : immBySize<5, M>(s);
    }
    if (hi == 4 || hi == 6 || hi == 12) {
        if (!s || !srcIn(op, M_DALT))
            return nullptr;
        // SUBI, ADDI and CMPI map to Kinds 2, 3 and 6, as opImm expects.
        return hi == 4 ? immBySize<2, M>(s) : hi == 6 ? immBySize<3, M>(s) : immBySize<6, M>(s);
    }
    const int type = (op >> 6) & 3;
    if (hi == 8) {
        // Static bit operations: BTST admits every data mode except immediate, and the others only
        // data-alterable modes.
        if (!srcIn(op, type == 0 ? (M_DATA & ~M_IMM) : M_DALT))
            return nullptr;
        return bitByType<M>(type, false);
    }
    if (hi == 14)
        return nullptr;
    // bit 8 set
    if ((op & 0x0138) == 0x0108)
        return &linked<&opMOVEP>;
    // Dynamic BTST also accepts an immediate operand.
    if (!srcIn(op, type == 0 ? M_DATA : M_DALT))
        return nullptr;
    return bitByType<M>(type, true);
}

template <int M> H cpu68KOps::decodeLine4(uint32_t op)
{
    const int hi = (op >> 8) & 15;
    const int s = sizeOf(op);
    // Size field 3 with bits 11 and 8 clear marks MOVE from SR, MOVE to CCR and MOVE to SR. The
    // remaining case here, hi 2, is rejected.
    if ((op & 0x09C0) == 0x00C0) {
        switch (hi) {
        case 0: return srcIn(op, M_DALT) ? &linked<&opMOVEfromSR> : nullptr;
        case 4: return srcIn(op, M_DATA) ? &linked<&opMOVEtoCCR> : nullptr;
        case 6: return srcIn(op, M_DATA) ? &linked<&opMOVEtoSR> : nullptr;
        default: return nullptr;
        }
    }
    // NEGX, CLR, NEG and NOT map to unary Kinds 0, 1, 2 and 3.
    if (hi == 0 || hi == 4 || hi == 2 || hi == 6) {
        if (!srcIn(op, M_DALT))
            return nullptr;
        switch (hi) {
        case 0: return unaryBySize<0, M>(s);
        case 2: return unaryBySize<1, M>(s);
        case 4: return unaryBySize<2, M>(s);
        default: return unaryBySize<3, M>(s);
        }
    }
    if (hi == 8 || hi == 12) {
        if (hi == 8) {
            if (((op >> 6) & 3) == 0)
                return srcIn(op, M_DALT) ? &linked<&opNBCD> : nullptr;
            // EXT.W and EXT.L: bit 7 set, data-register mode, with bit 6 choosing the long form.
            if ((op & 0x00B8) == 0x0080)
                return (op & 0x40) ? &linked<&opEXTL> : &linked<&opEXTW>;
            if ((op & 0x00F8) == 0x0040)
                return &linked<&opSWAP>;
            if (((op >> 6) & 3) == 1)
                return srcIn(op, M_CTRL) ? &linked<&opPEA> : nullptr;
        }
        // Bit 7 clear matches none of the remaining forms of these lines.
        if (!(op & 0x80))
            return nullptr;
        const bool isLong = op & 0x40;
        if (hi == 8) {
            // MOVEM to memory allows control modes and -(An) but not (An)+ or PC-relative
            // addresses.
            if (!srcIn(op, M_IND | M_PRE | M_D16 | M_IDX | M_ABSW | M_ABSL))
                return nullptr;
            return isLong ? &linked<&opMOVEM<4, false, M>> : &linked<&opMOVEM<2, false, M>>;
        }
        // MOVEM to registers allows control modes, including PC-relative ones, and (An)+.
        if (!srcIn(op, M_CTRL | M_POST))
            return nullptr;
        return isLong ? &linked<&opMOVEM<4, true, M>> : &linked<&opMOVEM<2, true, M>>;
    }
    if (hi == 10) {
        // 0x4AFC has no handler and falls to opIllegal.
        if ((op & 0xFF) == 0xFC)
            return nullptr;
        if (!srcIn(op, M_DALT))
            return nullptr;
        switch (s) {
        case 1: return &linked<&opTST<1, M>>;
        case 2: return &linked<&opTST<2, M>>;
        case 4: return &linked<&opTST<4, M>>;
        // Size field 3 here is TAS.
        default: return &linked<&opTAS>;
        }
    }
    if (hi == 14) {
        const int low = op & 0xFF;
        switch (low) {
        case 0x70: return &linked<&opRESET>;
        case 0x71: return &linked<&opNOP>;
        case 0x72: return &linked<&opSTOP>;
        case 0x73: return &linked<&opRTE>;
        case 0x75: return &linked<&opRTS>;
        case 0x76: return &linked<&opTRAPV>;
        case 0x77: return &linked<&opRTR>;
        default: break;
        }
        if (low >= 0x50 && low <= 0x5F)
            return low < 0x58 ? &linked<&opLINK> : &linked<&opUNLK>;
        if (low >= 0x40 && low <= 0x4F)
            return &linked<&opTRAP>;
        if (low >= 0x60 && low <= 0x6F)
            return &linked<&opMOVEUSP>;
        if (low >= 0x80) {
            if (!srcIn(op, M_CTRL))
                return nullptr;
            // Bit 6 set is JMP, clear is JSR.
            return (low & 0x40) ? &linked<&opJMP<false, M>> : &linked<&opJMP<true, M>>;
        }
    }
    // Bits 8-6 equal to 110 is CHK and 111 is LEA; other line-4 patterns have no handler.
    if ((op & 0x01C0) == 0x0180)
        return srcIn(op, M_DATA) ? &linked<&opCHK> : nullptr;
    if ((op & 0x01C0) == 0x01C0)
        return srcIn(op, M_CTRL) ? &linked<&opLEA<M>> : nullptr;
    return nullptr;
}

template <int M> H cpu68KOps::decodeShift(uint32_t op)
{
    const bool left = op & 0x100;
    // Size field 3 is the memory form: one-bit word shifts with the type in bits 10-9. Bit 11 must
    // be clear.
    if (((op >> 6) & 3) == 3) {
        if ((op & 0x0800) || !srcIn(op, M_MALT))
            return nullptr;
        switch ((op >> 9) & 3) {
        case 0: return left ? &linked<&opShiftMem<0, true>> : &linked<&opShiftMem<0, false>>;
        case 1: return left ? &linked<&opShiftMem<1, true>> : &linked<&opShiftMem<1, false>>;
        case 2: return left ? &linked<&opShiftMem<2, true>> : &linked<&opShiftMem<2, false>>;
        default: return left ? &linked<&opShiftMem<3, true>> : &linked<&opShiftMem<3, false>>;
        }
    }
    const int s = sizeOf(op);
    // Register forms take the type from bits 4-3 and the direction from bit 8.
    switch ((op >> 3) & 3) {
    case 0: return left ? shiftRegBySize<0, true>(s) : shiftRegBySize<0, false>(s);
    case 1: return left ? shiftRegBySize<1, true>(s) : shiftRegBySize<1, false>(s);
    case 2: return left ? shiftRegBySize<2, true>(s) : shiftRegBySize<2, false>(s);
    default: return left ? shiftRegBySize<3, true>(s) : shiftRegBySize<3, false>(s);
    }
}

template <int M> H cpu68KOps::decode(uint32_t op)
{
    const int s = sizeOf(op);
    const int opmode = (op >> 6) & 7;
    switch (op >> 12) {
    case 0x0:
        return decodeLine0<M>(op);
    case 0x1: case 0x2: case 0x3: {
        const int ms = (op >> 12) == 1 ? 1 : (op >> 12) == 3 ? 2 : 4;
        // A byte MOVE may not read an address register.
        if (!srcIn(op, ms == 1 ? (M_ALL & ~M_AN) : M_ALL))
            return nullptr;
        const int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
        // Destination mode 1 is MOVEA, which has no byte form.
        if (dmode == 1) {
            if (ms == 1)
                return nullptr;
            return ms == 2 ? &linked<&opMOVEA<2, M>> : &linked<&opMOVEA<4, M>>;
        }
        // MOVE destinations must be data alterable; the destination's mode and register fields are
        // swapped compared with the source's.
        if (!modeIn(dmode, dreg, M_DALT))
            return nullptr;
        return ms == 1 ? decodeMove<M, 1>(op) : ms == 2 ? decodeMove<M, 2>(op) : decodeMove<M, 4>(op);
    }
    case 0x4:
        return decodeLine4<M>(op);
    case 0x5:
        // Size field 3 with mode field 1 is DBcc; other size-3 encodings are Scc.
        if ((op & 0x00F8) == 0x00C8)
            return &linked<&opDBcc>;
        if (!s)
            return srcIn(op, M_DALT) ? &linked<&opScc<M>> : nullptr;
        if (!srcIn(op, s == 1 ? M_DALT : M_ALT))
            return nullptr;
        return (op & 0x100) ? quickBySize<true, M>(s) : quickBySize<false, M>(s);
    case 0x6:
        // Branches with a nonzero 8-bit displacement, except BSR, get the lean opBccShort. BSR and
        // 16-bit displacements go to opBcc.
        return ((op >> 8) & 15) != 1 && (op & 0xFF) ? &linked<&opBccShort> : &linked<&opBcc>;
    case 0x7:
        return (op & 0x100) ? nullptr : &linked<&opMOVEQ>;
    case 0x8: case 0xC: {
        const bool isAnd = (op >> 12) == 0xC;
        if (!s) {
            if (!srcIn(op, M_DATA))
                return nullptr;
            if (isAnd)
                return (op & 0x100) ? &linked<&opMUL<true, M>> : &linked<&opMUL<false, M>>;
            return (op & 0x100) ? &linked<&opDIV<true, M>> : &linked<&opDIV<false, M>>;
        }
        if ((op & 0x01F0) == 0x0100)
            return isAnd ? &linked<&opBCD<false>> : &linked<&opBCD<true>>;
        if (isAnd && ((op & 0x01F0) == 0x0140 || (op & 0x01F0) == 0x0180)) {
            const int k = (op >> 3) & 0x1F;
            // Only the three EXG register pairings are accepted; other encodings become illegal.
            return (k == 0x08 || k == 0x09 || k == 0x11) ? &linked<&opEXG> : nullptr;
        }
        // Opmodes 0-2 put the result in Dn; 4-6 store it to memory.
        if (opmode < 4) {
            if (!srcIn(op, M_DATA))
                return nullptr;
            return isAnd ? logicBySize<1, false, M>(s) : logicBySize<0, false, M>(s);
        }
        if (!srcIn(op, M_MALT))
            return nullptr;
        return isAnd ? logicBySize<1, true, M>(s) : logicBySize<0, true, M>(s);
    }
    case 0x9: case 0xD: {
        const bool sub = (op >> 12) == 0x9;
        if (!s) {
            if (!srcIn(op, M_ALL))
                return nullptr;
            // Size field 3 is ADDA or SUBA; bit 8 selects the long source.
            if (op & 0x100)
                return sub ? &linked<&opAddSubA<true, 4, M>> : &linked<&opAddSubA<false, 4, M>>;
            return sub ? &linked<&opAddSubA<true, 2, M>> : &linked<&opAddSubA<false, 2, M>>;
        }
        if (opmode < 4) {
            if (!srcIn(op, s == 1 ? (M_ALL & ~M_AN) : M_ALL))
                return nullptr;
            return sub ? addSubBySize<true, false, M>(s) : addSubBySize<false, false, M>(s);
        }
        // With the result going to the operand, mode fields 0 and 1 encode ADDX and SUBX instead.
        if ((op & 0x30) == 0)
            return sub ? addSubXBySize<true>(s) : addSubXBySize<false>(s);
        if (!srcIn(op, M_MALT))
            return nullptr;
        return sub ? addSubBySize<true, true, M>(s) : addSubBySize<false, true, M>(s);
    }
    case 0xB:
        if (!s) {
            if (!srcIn(op, M_ALL))
                return nullptr;
            // Size field 3 is CMPA, with bit 8 selecting a long source.
            return (op & 0x100) ? &linked<&opCMPA<4, M>> : &linked<&opCMPA<2, M>>;
        }
        if (!(op & 0x100)) {
            if (!srcIn(op, s == 1 ? (M_ALL & ~M_AN) : M_ALL))
                return nullptr;
            return s == 1 ? &linked<&opCMP<1, M>> : s == 2 ? &linked<&opCMP<2, M>> : &linked<&opCMP<4, M>>;
        }
        // With bit 8 set, mode field 1 is CMPM; the other modes are EOR to a data-alterable
        // operand.
        if ((op & 0x0138) == 0x0108)
            return s == 1 ? &linked<&opCMPM<1>> : s == 2 ? &linked<&opCMPM<2>> : &linked<&opCMPM<4>>;
        if (!srcIn(op, M_DALT))
            return nullptr;
        return s == 1 ? &linked<&opEOR<1, M>> : s == 2 ? &linked<&opEOR<2, M>> : &linked<&opEOR<4, M>>;
    case 0xE:
        return decodeShift<M>(op);
    default:   // lines A and F
        return nullptr;
    }
}

// MOVE, specialised for its destination mode as well.
template <int M, int S> H cpu68KOps::decodeMove(uint32_t op)
{
    // Cases 0 and 2-8 are the data-alterable destinations, already checked by the caller; each
    // gets its own specialised handler.
    switch (modeIndex((op >> 6) & 7, (op >> 9) & 7)) {
    case 0: return &linked<&opMOVE<S, M, 0>>;
    case 2: return &linked<&opMOVE<S, M, 2>>;
    case 3: return &linked<&opMOVE<S, M, 3>>;
    case 4: return &linked<&opMOVE<S, M, 4>>;
    case 5: return &linked<&opMOVE<S, M, 5>>;
    case 6: return &linked<&opMOVE<S, M, 6>>;
    case 7: return &linked<&opMOVE<S, M, 7>>;
    case 8: return &linked<&opMOVE<S, M, 8>>;
    default: return nullptr;
    }
}

H cpu68KOps::decodeAny(uint32_t op)
{
    // The source operand's modeIndex picks the specialisation. Mode 7 with register 5-7 gives the
    // generic form, which still serves opcodes whose low bits are not an operand, such as branches
    // and MOVEQ.
    switch (modeIndex((op >> 3) & 7, op & 7)) {
    case 0: return decode<0>(op);
    case 1: return decode<1>(op);
    case 2: return decode<2>(op);
    case 3: return decode<3>(op);
    case 4: return decode<4>(op);
    case 5: return decode<5>(op);
    case 6: return decode<6>(op);
    case 7: return decode<7>(op);
    case 8: return decode<8>(op);
    case 9: return decode<9>(op);
    case 10: return decode<10>(op);
    case 11: return decode<11>(op);
    default: return decode<-1>(op);
    }
}

const cpu68K::Handler *cpu68K::handlerTable()
{
    struct Table {
        // One handler for every 16-bit opcode.
        Handler h[65536];
        Table()
        {
            for (uint32_t op = 0; op < 65536; ++op) {
                const Handler d = cpu68KOps::decodeAny(op);
                // Encodings every decoder rejects get opIllegal, wrapped like any other handler so
                // the chaining still works.
                h[op] = d ? d : &cpu68KOps::linked<&cpu68KOps::opIllegal>;
            }
        }
    };
    // A function-local static: built on the first call and shared by every instance afterwards.
    static const Table table;
    return table.h;
}

// ---- the processor ---------------------------------------------------------------

cpu68K::cpu68K(const AString &name, Device *parent)
    : Device(name, parent), Data(), Addr(), PC(0), SvcSP(0), Status(0x2700), iFlags(0),
      lastEA(0), instrPC(0), cycles(0)
{
    // Each register file is handed to addBlock with its name and byte size.
    addBlock("Data", Data, sizeof(Data), "R@8 32");
    addBlock("Addr", Addr, sizeof(Addr), "R@7 32;SP 32@h");
    addBlock("PC", &PC, sizeof(PC), "32@h");
    addBlock("SvcSP", &SvcSP, sizeof(SvcSP), "32@h");
    addBlock("Status", &Status, sizeof(Status), "16@h");
    addBlock("iFlags", &iFlags, sizeof(iFlags), "16@h");
    handlers = handlerTable();   // built once per process, before the first step
}

cpu68K::~cpu68K() = default;

// Clears the registers, then loads the stack pointer from the long at 0 and PC from the long at 4.
// The stack pointer goes into both A7 and SvcSP.
void cpu68K::reset()
{
    for (int i = 0; i < 8; ++i) {
        Data[i] = 0;
        Addr[i] = 0;
    }
    cycles = 0;
    const uint32_t sp = readLong(0);
    Addr[7] = sp;
    SvcSP = sp;
    PC = readLong(4);
    // Status returns to its construction value, with the interrupt mask field, bits 10-8 as
    // interrupt() reads them, at 7.
    Status = 0x2700;
    iFlags = 0;
    // The base Device reset runs last, after the vector reads.
    Device::reset();
}

int32_t cpu68K::step()
{
    // A stopped processor executes nothing and reports 4 clocks.
    if (iFlags & IF_STOPPED)
        return 4;
    cycles = 0;
    instrPC = PC;
    const uint16_t op = readWord(PC);
    PC += 2;
    runSpent = 0;
    runLimit = 0;   // the handler runs no further
    // The handler receives 0 spent clocks; with runLimit 0 it returns after its single
    // instruction.
    handlers[op](*this, op, 0);
    return cycles;
}

int32_t cpu68K::run(int32_t clocks)
{
    // Far beyond any frame; keeps the count and its last instruction in range.
    if (clocks > (1 << 30))
        clocks = 1 << 30;
    if (iFlags & IF_STOPPED) {
        // Only an interrupt wakes it, and that is the owner's between slices.
        const int32_t n = clocks > 4 ? (clocks + 3) / 4 : 1;
        return 4 * n;
    }
    runSpent = 0;
    runBreak = false;
    do {
        // The handlers run on from one to the next up to the limit.
        runLimit = clocks - runSpent > kChainClocks ? runSpent + kChainClocks : clocks;
        const uint32_t pc = PC;
        cycles = 4;
        instrPC = pc;
        const uint8_t *code = readPages[(pc >> kPageShift) & (kPageCount - 1)];
        // The first opcode of each chain is fetched as linked does: from the mapped page or,
        // failing that, from the bus.
        const uint32_t op = code ? pageWord(code + (pc & (kPageSize - 2))) : busRead16(pc & ~1u);
        PC = pc + 2;
        handlers[op](*this, op, runSpent);
    } while (!runBreak && runSpent < clocks);
    // The total can exceed clocks by the last instruction's cost.
    return runSpent;
}

void cpu68K::setStatus(uint16_t value)
{
    // A status change ends the current chain, so run returns after the changing instruction.
    breakRun();
    value &= SR_LOAD_MASK;
    // A7 is always the stack of the current mode: on each change of S the two stack pointers trade
    // places, leaving the inactive one in SvcSP.
    if ((value ^ Status) & SR_S)
        std::swap(Addr[7], SvcSP);
    Status = value;
}

void cpu68K::exception(int vector, uint32_t pushedPC)
{
    const uint16_t old = Status;
    // From user mode the supervisor stack is swapped into A7 before anything is pushed.
    if (!(old & SR_S))
        std::swap(Addr[7], SvcSP);
    // Exception processing enters supervisor mode and leaves trace off.
    Status = uint16_t((old | SR_S) & ~SR_T);
    const uint32_t sp = Addr[7];
    // Frame: PC as two words at sp-4 and sp-2, high word lower, and the old Status at sp-6; A7
    // ends at sp-6.
    writeWord(sp - 4, uint16_t(pushedPC >> 16));
    writeWord(sp - 2, uint16_t(pushedPC));
    writeWord(sp - 6, old);
    Addr[7] = sp - 6;
    // The handler address is read from vector number × 4.
    PC = readLong(uint32_t(vector) * 4);
    cycles += 10;
}

void cpu68K::illegalInstruction(uint16_t opcode)
{
    const int line = opcode >> 12;
    // Line A opcodes raise vector 10 and line F vector 11; any other unhandled opcode raises
    // vector 4. Each stacks the address of the opcode.
    exception(line == 0xA ? 10 : line == 0xF ? 11 : 4, instrPC);
}

int32_t cpu68K::interrupt(int level)
{
    // IF_PRESENTED is recorded, and the bits under 0x000E cleared, even when the level is masked.
    iFlags = uint16_t((iFlags & ~0x000E) | IF_PRESENTED);
    // A level at or below the mask in Status bits 10-8 is not taken, and no clocks are charged.
    if (((Status >> 8) & 7) >= level)
        return 0;
    iFlags &= uint16_t(~IF_STOPPED);
    // An interruptAck binding supplies a vector number, of which the low byte is used; without one
    // the fixed vector 24 + level is used.
    const uint32_t vectorAddress = interruptAck.isBound()
        ? (uint32_t(interruptAck(level)) & 0xFF) * 4 : uint32_t(24 + level) * 4;
    const uint16_t old = Status;
    if (!(old & SR_S))
        std::swap(Addr[7], SvcSP);
    // The new mask becomes the accepted level, and the supervisor bit is set.
    Status = uint16_t((old & ~0x0700) | SR_S | ((level & 7) << 8));
    const uint32_t sp = Addr[7];
    writeWord(sp - 4, uint16_t(PC >> 16));
    writeWord(sp - 2, uint16_t(PC));
    writeWord(sp - 6, old);
    Addr[7] = sp - 6;
    PC = readLong(vectorAddress);
    // An empty vector falls back to the long at 0x3C.
    if (PC == 0)
        PC = readLong(0x3C);
    // Accepted interrupts are charged 44 clocks.
    return 44;
}

// ---- public operand helpers ----------------------------------------------------------

uint32_t cpu68K::readEAByte(int mode, int reg) { return cpu68KOps::eaRead<1>(*this, mode, reg); }
// Wrappers over the handlers' own operand code, so other code reads operands with the same stream
// and lastEA rules. A write must follow the read of the same operand.
uint32_t cpu68K::readEAWord(int mode, int reg) { return cpu68KOps::eaRead<2>(*this, mode, reg); }
uint32_t cpu68K::readEALong(int mode, int reg) { return cpu68KOps::eaRead<4>(*this, mode, reg); }
void cpu68K::writeEAByte(int mode, int reg, uint32_t v) { cpu68KOps::eaWrite<1>(*this, mode, reg, v); }
void cpu68K::writeEAWord(int mode, int reg, uint32_t v) { cpu68KOps::eaWrite<2>(*this, mode, reg, v); }
void cpu68K::writeEALong(int mode, int reg, uint32_t v) { cpu68KOps::eaWrite<4>(*this, mode, reg, v); }

// Returns 0 for register operands and for mode 7 with register 4 or above, without touching
// lastEA.
uint32_t cpu68K::effectiveAddress(int mode, int reg, bool keepRegister)
{
    if (mode < 2 || (mode == 7 && reg >= 4))
        return 0;
    // With keepRegister, (An)+ and -(An) yield An unstepped, as MOVEM uses them. Otherwise they
    // step by 4 through eaAddrStep.
    if (keepRegister && (mode == 3 || mode == 4)) {
        if (mode == 4)
            cycles += 2;
        lastEA = Addr[reg];
        return lastEA;
    }
    return cpu68KOps::eaAddrStep(*this, mode, reg, 4);
}

// Reads the operand named by op's low six bits and adds v with full flags. The result is returned,
// not stored; a writeEA call can store it through lastEA.
uint32_t cpu68K::addEAByte(uint16_t op, uint32_t v)
{
    const uint32_t d = cpu68KOps::eaRead<1>(*this, (op >> 3) & 7, op & 7);
    return cpu68KOps::addFlags<1>(*this, d, v & 0xFF, 0, false);
}
uint32_t cpu68K::addEAWord(uint16_t op, uint32_t v)
{
    const uint32_t d = cpu68KOps::eaRead<2>(*this, (op >> 3) & 7, op & 7);
    return cpu68KOps::addFlags<2>(*this, d, v & 0xFFFF, 0, false);
}
uint32_t cpu68K::addEALong(uint16_t op, uint32_t v)
{
    const uint32_t d = cpu68KOps::eaRead<4>(*this, (op >> 3) & 7, op & 7);
    return cpu68KOps::addFlags<4>(*this, d, v, 0, false);
}
// Flags of a - b at each size, as CMP sets them: X untouched and the difference returned, not
// stored.
uint32_t cpu68K::subFlagsByte(uint32_t a, uint32_t b) { return cpu68KOps::subFlags<1>(*this, a & 0xFF, b & 0xFF, 0, false, false); }
uint32_t cpu68K::subFlagsWord(uint32_t a, uint32_t b) { return cpu68KOps::subFlags<2>(*this, a & 0xFFFF, b & 0xFFFF, 0, false, false); }
uint32_t cpu68K::subFlagsLong(uint32_t a, uint32_t b) { return cpu68KOps::subFlags<4>(*this, a, b, 0, false, false); }
