// Instruction shapes shared by the DSP natives of the sample players, the
// byte decoders, the oscillators and the filter programs.
//
// Each helper performs one guest instruction of a native's program at code
// word k of the program at L: it loads the operand registers (M1, M2, A1, A2)
// in the order the DSP fills them, reads every operand word (a destination
// word included, as the DSP does), sets Y and the flags, writes the result
// and charges the instruction's clocks. The wait before a conditional branch
// is charged by the caller. Only the natives' translation units include this.
#pragma once

#include "dsp_3do.h"

namespace dspnat {

using u16 = uint16_t;
using u32 = uint32_t;

// Flag-word conditions of the DSP's conditional branches.
enum Cond : uint16_t {
    IfN = 10, IfZ = 13, IfC = 14, IfNotN = 18, IfNotZ = 21, IfNotC = 22, IfLess = 24,
    IfGE = 26, IfGT = 27
};

inline u32 in(u16 v) { return u32(v) << 16; }
inline u32 hi(u32 y) { return y >> 16; }
inline int16_t top(u32 y) { return int16_t(y >> 16); }
// Barrel shifts after the flags.
inline u32 shl(u32 y, unsigned n) { return (y << n) & 0xFFFFF000u; }
inline u32 asr(u32 y, unsigned n) { return u32(int32_t(y) >> n) & 0xFFFFF000u; }
inline u32 lsr(u32 y, unsigned n) { return (y >> n) & 0xFFFFF000u; }

// Y = A1 [k] with the copy to [k+1] (a pass with a leftover operand), 3.
inline void passTo(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.natRead(L, k + 1);
    d.Y = d.natLogic(in(u16(d.A1)));
    d.natCharge(3);
    d.natWrite(L, k + 1, u16(hi(d.Y)));
}

// Y = M1 [k] x Y, to [k+1], 3.
inline void productTo(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRead(L, k));
    d.natRead(L, k + 1);
    d.Y = d.natLogic(dsp3DO::natProduct(d.M1, top(d.Y)));
    d.natCharge(3);
    d.natWrite(L, k + 1, u16(hi(d.Y)));
}

// Y = M1 [k] x M2 [k+1], to [k+2], 4.
inline void product2To(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRead(L, k));
    d.M2 = int16_t(d.natRead(L, k + 1));
    d.natRead(L, k + 2);
    d.Y = d.natLogic(dsp3DO::natProduct(d.M1, d.M2));
    d.natCharge(4);
    d.natWrite(L, k + 2, u16(hi(d.Y)));
}

// Y = A1 [k] + A2 [k+1] written back to [k] (a phase step), 3.
inline void addBack(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.A2 = int16_t(d.natRead(L, k + 1));
    d.Y = d.natAdd(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// Y = A1 [k] + A2 (short immediate at k+1), 3; Mask: AND in place of the add.
template <bool Mask = false>
inline void testImm(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.A2 = int16_t(d.natSign12(L, k + 1));
    d.Y = Mask ? d.natLogic(in(u16(d.A1)) & in(u16(d.A2))) : d.natAdd(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
}

// Y = A1 [k] + A2 (left-justified immediate at k+1) written back to [k], 3:
// the toggle by 0x8000 of a byte or call phase.
inline void toggleBack(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.A2 = int16_t(d.natLong(L, k + 1));
    d.Y = d.natAdd(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// Y = Y AND A1 (short immediate at k), 2.
inline void andImm(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natSign12(L, k));
    d.Y = d.natLogic(d.Y & in(u16(d.A1)));
    d.natCharge(2);
}

// Y = A1 [k] << 8 (the low byte of a held word moved up), 2; with To the
// result also goes to [k+1], 3.
template <bool To = false>
inline void lowByte(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    if (To)
        d.natRead(L, k + 1);
    d.Y = shl(d.natLogic(in(u16(d.A1))), 8);
    d.natCharge(To ? 3 : 2);
    if (To)
        d.natWrite(L, k + 1, u16(hi(d.Y)));
}

// The midpoint of a half-rate member from word k: Y = Y >> 1, then
// Y = M1 [k+2] x 0x4000 + Y (half the previous plus half the new), 1 + 3.
inline void midpoint(dsp3DO &d, u32 L, u32 k)
{
    d.Y = asr(d.natLogic(d.Y), 1);
    d.natCharge(1);
    d.M1 = int16_t(d.natRead(L, k + 2));
    d.M2 = int16_t(d.natLong(L, k + 3));
    d.Y = d.natAdd(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(3);
}

// MOV [k] = [k+1], 2.
inline void copy(dsp3DO &d, u32 L, u32 k)
{
    const u16 v = d.natRead(L, k + 1);
    d.natWrite(L, k, v);
    d.natCharge(2);
}

}  // namespace dspnat
