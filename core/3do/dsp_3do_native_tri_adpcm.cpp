// 3DO audio DSP natives: the self-contained IMA ADPCM decoders (catalogued as
// "triangle").
//
// The host drives them through a command word, copied to EO 0x309 every
// frame: bit 15 set writes one table word at a base plus the low 15 bits and
// sets up the index adjustments; 0 resets the counters; in the mono decoders
// 257 idles the frame. Data words arrive through polling loops that give up
// at the run's clock budget (the next run enters the loop again). The mono
// decoders take one 4-bit code a frame from a held word (high nibble first)
// and write the sample to I 0x106 and 0x107; the stereo ones take a byte a
// frame, its high nibble for the first channel and its low one for the
// second. Each has a gated twin that skips every second frame, its code
// shifted by the gate's words. Registers (R4 step, R6 index, R7 sample, R8
// pointer, R9 difference, R10 code) go through RegAddress.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

namespace {

// Register r read by the operand word k (PC as the interpreter holds it).
inline u16 regAt(dsp3DO &d, u32 L, u32 k, u16 r) { return d.natRegRead(L, k, r); }

inline void regSet(dsp3DO &d, u16 r, u32 y) { d.iwriteh(d.RegAddress(r), u16(hi(y))); }

// r = (r + 0) << n written back by the word at k (3 clocks).
inline void shiftNibble(dsp3DO &d, u32 L, u32 k, unsigned n)
{
    d.A1 = int16_t(regAt(d, L, k + 1, 10));
    d.A2 = 0;
    d.Y = shl(d.natAdd(in(u16(d.A1)), 0), n);
    d.natCharge(3);
    regSet(d, 10, d.Y);
}

// Y = [k+1] op immediate at k (A1, A2 loaded), 3 clocks; no write.
inline void andWord(dsp3DO &d, u32 L, u32 k, u16 mask)
{
    d.A1 = int16_t(d.natRead(L, k + 1));
    d.A2 = int16_t(mask);
    d.Y = d.natLogic(in(u16(d.A1)) & in(mask));
    d.natCharge(3);
}

// MOV r = [k+1] by the move word k, 2.
inline void loadReg(dsp3DO &d, u32 L, u32 k, u16 r)
{
    const u16 v = d.natRead(L, k + 1);
    d.iwriteh(d.RegAddress(r), v);
    d.natCharge(2);
}

// MOV [k] = r, 2.
inline void storeReg(dsp3DO &d, u32 L, u32 k, u16 r)
{
    const u16 v = regAt(d, L, k + 1, r);
    d.natWrite(L, k, v);
    d.natCharge(2);
}

constexpr u16 kSentinel = 0xF77F;

}  // namespace

// The frame gate at word 1: toggle = ([2] + 1) & 1 to [6]; a non-zero toggle
// leaves by the branch at word 8 to the end (10 clocks in all).
bool dsp3DO::natTriSkip(uint32 L, uint32 size)
{
    A1 = int16(natRead(L, 2));
    A2 = 1;
    Y = natAdd(in(u16(A1)), in(1));
    natCharge(3);
    A1 = 1;
    natRead(L, 6);
    Y = natLogic(Y & in(1));
    natCharge(3);
    natWrite(L, 6, u16(hi(Y)));
    natCharge(1 + 1);
    if (!branchIf(IfNotZ))
        return false;
    natBranchOut(L, 8, uint16(L + size));
    return true;
}

// The mono polling loop at b: Y = [b+1] + 0; NOP; if Z back to b (6 clocks a
// turn). False when the budget stopped it (the native returns).
bool dsp3DO::natTriPollMono(uint32 L, uint32 b)
{
    for (;;) {
        A1 = int16(natRead(L, b + 1));
        A2 = 0;
        Y = natAdd(in(u16(A1)), 0);
        natCharge(3 + 1 + 1);
        if (!branchIf(IfZ))
            return true;
        if (natBudgetStop(L, b + 4, b))
            return false;
        natCharge(1);
    }
}

// The stereo polling loop at b: Y = [b+1]; NOP; if Z back to b (5 a turn).
bool dsp3DO::natTriPollStereo(uint32 L, uint32 b)
{
    for (;;) {
        A1 = int16(natRead(L, b + 1));
        Y = natLogic(in(u16(A1)));
        natCharge(2 + 1 + 1);
        if (!branchIf(IfZ))
            return true;
        if (natBudgetStop(L, b + 3, b))
            return false;
        natCharge(1);
    }
}

// The table write (command bit 15) from word t, Y holding the command: one
// word at the base of word t+3 plus the low 15 bits, -1, the four copies, 2,
// 4, 6, 8 and `zeros` zero words; leaves by the jump to the end.
int dsp3DO::natTriTable(uint32 L, uint32 t, uint32 zeros, uint32 size)
{
    A1 = int16(0x8000);
    Y = natSub(Y, 0x80000000u);
    natCharge(2);
    A1 = int16(natSign12(L, t + 3));
    regAt(*this, L, t + 4, 8);
    Y = natAdd(Y, in(u16(A1)));
    natCharge(3);
    regSet(*this, 8, Y);
    natCharge(2);
    {
        const u16 v = natRead(L, t + 8);
        PC = uint16(L + t + 9);
        iwriteh(ireadh(RegAddress(8)), v);
        natCharge(2);
    }
    A1 = 0;
    A2 = 1;
    natRead(L, t + 12);
    Y = natSub(0, in(1));
    natCharge(4);
    natWrite(L, t + 12, u16(hi(Y)));
    natCharge(2);
    for (uint32 k = t + 15; k < t + 23; k += 2)
        copy(*this, L, k);
    uint32 k = t + 23;
    for (u16 v : {2, 4, 6, 8}) {
        natWrite(L, k, v);
        natCharge(2);
        k += 2;
    }
    for (uint32 n = 0; n < zeros; ++n, k += 2) {
        natWrite(L, k, 0);
        natCharge(2);
    }
    natCharge(1);
    return natBranchOut(L, k, uint16(L + size));
}

// ---------------------------------------------------------------------------
// Mono: one code a frame from the held word, through a code counter 0-3.

template <unsigned O>
int dsp3DO::natTriMono(uint32 L)
{
    constexpr uint32 size = 233 + O;
    switch (PC - L) {
    case 42 + O: goto notTable;
    case 53 + O: goto command;
    case 66 + O: goto waitMark;
    case 68 + O: goto pollMark;
    case 104 + O: goto pollCount;
    case 111 + O: goto pollStatus;
    case 118 + O: goto pollLast;
    case 127 + O: goto decode;
    case 144 + O: goto pollWord;
    case 154 + O: goto nibble2;
    case 162 + O: goto nibble1;
    case 172 + O: goto code;
    case 191 + O: goto sum;
    case 209 + O: goto ceiling;
    case 215 + O: goto lookup;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    if (O) {
        if (natTriSkip(L, size))
            return 0;
    } else {
        // 1: [2] + 0, its flags lost at once.
        A1 = int16(natRead(L, 2));
        A2 = 0;
        Y = natAdd(in(u16(A1)), 0);
        natCharge(3);
    }
    // The command to EO 0x309; NOP; bit 15 set: the table write.
    A1 = int16(natRead(L, 5 + O));
    A2 = 0;
    Y = natAdd(in(u16(A1)), 0);
    natCharge(4 + 1);
    iwriteh(0x309, u16(hi(Y)));
    natCharge(1);
    if (!branchIf(IfNotN))
        return natTriTable(L, 10 + O, 0, size);
    natCharge(1);
notTable:
    natCharge(1);
    if (!branchIf(IfNotZ)) {
        // Command 0: code counter 3, sentinel count 1, last word 0, status 0xFFF0.
        natWrite(L, 43 + O, 3);
        natWrite(L, 45 + O, 1);
        natWrite(L, 47 + O, 0);
        iwriteh(0x30A, 0xFFF0);
        natCharge(8 + 1 + 1);
        return natBranchOut(L, 52 + O, uint16(L + size));
    }
    natCharge(1);
command:
    // 257 idles the frame.
    A1 = 257;
    Y = natSub(Y, in(257));
    natCharge(2 + 2 + 1);
    if (branchIf(IfZ))
        return natBranchOut(L, 55 + O, uint16(L + size));
    // 56: a sentinel in [57]: count down [62]; while it lasts, decode.
    A1 = int16(natRead(L, 57 + O));
    A2 = int16(kSentinel);
    Y = natSub(in(u16(A1)), in(kSentinel));
    natCharge(3 + 1 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto waitMark;
    }
    A1 = int16(natRead(L, 62 + O));
    A2 = 1;
    Y = natSub(in(u16(A1)), in(1));
    natCharge(3);
    natWrite(L, 62 + O, u16(hi(Y)));
    natCharge(1 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto decode;
    }
waitMark:
    natCharge(2);
pollMark:
    // 68: wait for a word, keep [74] in [73] until it is the sentinel; the 21
    // no-operations and the jump back to 66 cost 23.
    if (!natTriPollMono(L, 68 + O))
        return 0;
    copy(*this, L, 73 + O);
    natCharge(2);
    A1 = int16(natRead(L, 78 + O));
    A2 = int16(kSentinel);
    Y = natSub(in(u16(A1)), in(kSentinel));
    natCharge(3 + 1 + 1);
    if (!branchIf(IfZ)) {
        natCharge(21 + 1);
        if (natBudgetStop(L, 103 + O, 66 + O))
            return 0;
        natCharge(1);
        goto waitMark;
    }
    natCharge(1);
pollCount:
    if (!natTriPollMono(L, 104 + O))
        return 0;
    copy(*this, L, 109 + O);
pollStatus:
    if (!natTriPollMono(L, 111 + O))
        return 0;
    {
        const u16 v = natRead(L, 117 + O);
        iwriteh(0x30A, v);
        natCharge(2);
    }
pollLast:
    if (!natTriPollMono(L, 118 + O))
        return 0;
    copy(*this, L, 123 + O);
    natCharge(2);
decode:
    // 127: the bank from memory; 135: counter = ([136] + 1) & 3 to [141].
    loadReg(*this, L, 127 + O, 4);
    loadReg(*this, L, 129 + O, 6);
    loadReg(*this, L, 131 + O, 7);
    loadReg(*this, L, 133 + O, 10);
    A1 = int16(natRead(L, 136 + O));
    A2 = 1;
    Y = natAdd(in(u16(A1)), in(1));
    natCharge(3 + 1);
    A1 = 3;
    natRead(L, 141 + O);
    Y = natLogic(Y & in(3));
    natCharge(3);
    natWrite(L, 141 + O, u16(hi(Y)));
    natCharge(1 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto nibble2;
    }
pollWord:
    // 144: counter 0 takes a new word into R10 and the held word.
    if (!natTriPollMono(L, 144 + O))
        return 0;
    loadReg(*this, L, 149 + O, 10);
    natCharge(1);
    storeReg(*this, L, 152 + O, 10);
nibble2:
    // Counter bit 1: << 8; bit 0: << 4.
    andWord(*this, L, 154 + O, 2);
    natCharge(1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto nibble1;
    }
    shiftNibble(*this, L, 159 + O, 8);
nibble1:
    andWord(*this, L, 162 + O, 1);
    natCharge(1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto code;
    }
    shiftNibble(*this, L, 167 + O, 4);
    natCharge(2);
code:
    // 172: R10 = the code in bits 15-12; 177: R9 = R4 x ((code & 0x7000) | 0x800) << 1.
    A1 = int16(regAt(*this, L, 173 + O, 10));
    A2 = int16(0xF000);
    Y = natLogic(in(u16(A1)) & 0xF0000000u);
    natCharge(3);
    regSet(*this, 10, Y);
    natCharge(2);
    A1 = int16(regAt(*this, L, 178 + O, 10));
    A2 = 0x7000;
    Y = natLogic(in(u16(A1)) & in(0x7000));
    natCharge(3);
    A1 = 0x800;
    Y = natLogic(Y | in(0x800));
    natCharge(2);
    M1 = int16(regAt(*this, L, 183 + O, 4));
    regAt(*this, L, 184 + O, 9);
    Y = shl(natLogic(natProduct(M1, top(Y))), 1);
    natCharge(3);
    regSet(*this, 9, Y);
    // 185: the sign; 188: R9 = -R9.
    A1 = int16(regAt(*this, L, 186 + O, 10));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfNotN)) {
        natCharge(1);
        goto sum;
    }
    A1 = int16(regAt(*this, L, 189 + O, 9));
    Y = natSub(0, in(u16(A1)));
    natCharge(2);
    regSet(*this, 9, Y);
    natCharge(1);
sum:
    // 191: R7 = clip(R7 + R9); 193: R8 = index table + magnitude.
    A1 = int16(regAt(*this, L, 192 + O, 7));
    A2 = int16(regAt(*this, L, 192 + O, 9));
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(3);
    regSet(*this, 7, Y);
    A1 = int16(regAt(*this, L, 194 + O, 10));
    Y = lsr(natLogic(in(u16(A1))), 8);
    natCharge(2);
    A1 = 0x70;
    Y = lsr(natLogic(Y & in(0x70)), 4);
    natCharge(2);
    A1 = int16(natSign12(L, 198 + O));
    regAt(*this, L, 199 + O, 8);
    Y = natAdd(in(u16(A1)), Y);
    natCharge(3);
    regSet(*this, 8, Y);
    natCharge(2);
    // 202: R6 = clip(R6 + ((R8))); not above 0 becomes 0.
    A1 = int16(regAt(*this, L, 203 + O, 6));
    {
        const u16 p = regAt(*this, L, 203 + O, 8);
        A2 = int16(ireadh(p));
    }
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(4);
    regSet(*this, 6, Y);
    natCharge(1 + 1);
    if (branchIf(IfGT)) {
        natCharge(1);
        goto ceiling;
    }
    iwriteh(RegAddress(6), 0);
    natCharge(2 + 2);
    goto lookup;
ceiling:
    // 209: 89 or more becomes 88.
    A1 = int16(regAt(*this, L, 210 + O, 6));
    A2 = 89;
    Y = natSub(in(u16(A1)), in(89));
    natCharge(3 + 2 + 1);
    if (branchIf(IfLess)) {
        natCharge(1);
        goto lookup;
    }
    iwriteh(RegAddress(6), 88);
    natCharge(2);
lookup:
    // 215: R8 = step table + R6; Y = R7; R4 = ((R8)); the bank back; outputs.
    A1 = int16(natSign12(L, 216 + O));
    A2 = int16(regAt(*this, L, 217 + O, 6));
    regAt(*this, L, 217 + O, 8);
    Y = natAdd(in(u16(A1)), in(u16(A2)));
    natCharge(4);
    regSet(*this, 8, Y);
    natCharge(1);
    A1 = int16(regAt(*this, L, 220 + O, 7));
    Y = natLogic(in(u16(A1)));
    natCharge(2);
    {
        PC = uint16(L + 223 + O);
        const u16 step = ireadh(ireadh(RegAddress(8)));
        iwriteh(RegAddress(4), step);
        natCharge(3);
    }
    storeReg(*this, L, 223 + O, 4);
    storeReg(*this, L, 225 + O, 6);
    storeReg(*this, L, 227 + O, 7);
    {
        IRam[6] = regAt(*this, L, 230 + O, 7);
        natCharge(2);
        IRam[7] = regAt(*this, L, 232 + O, 7);
        natCharge(2);
    }
    return natEnd(L, size);
}

// ---------------------------------------------------------------------------
// Stereo: a byte a frame, both nibbles through one channel bank each.

// One channel at b: the bank from [b+1], [b+3], [b+5]; the step looked up
// for the index first; the difference R4 x ((code & 0x7000) | 0x800); the
// bank back to [b+54], [b+56], [b+58]. `from` is 0 or the entry 30, 48, 54.
void dsp3DO::natTriChannel(uint32 L, uint32 b, uint32 from)
{
    switch (from) {
    case 30: goto sum;
    case 48: goto ceiling;
    case 54: goto store;
    default: break;
    }
    loadReg(*this, L, b, 4);
    loadReg(*this, L, b + 2, 6);
    loadReg(*this, L, b + 4, 7);
    A1 = int16(regAt(*this, L, b + 7, 10));
    A2 = int16(0xF000);
    Y = natLogic(in(u16(A1)) & 0xF0000000u);
    natCharge(3);
    regSet(*this, 10, Y);
    A1 = int16(natSign12(L, b + 10));
    A2 = int16(regAt(*this, L, b + 11, 6));
    regAt(*this, L, b + 11, 8);
    Y = natAdd(in(u16(A1)), in(u16(A2)));
    natCharge(4);
    regSet(*this, 8, Y);
    natCharge(2);
    {
        PC = uint16(L + b + 16);
        const u16 step = ireadh(ireadh(RegAddress(8)));
        iwriteh(RegAddress(4), step);
        natCharge(3);
    }
    A1 = int16(regAt(*this, L, b + 17, 10));
    A2 = 0x7000;
    Y = natLogic(in(u16(A1)) & in(0x7000));
    natCharge(3);
    A1 = 0x800;
    Y = natLogic(Y | in(0x800));
    natCharge(2);
    M1 = int16(regAt(*this, L, b + 22, 4));
    regAt(*this, L, b + 23, 9);
    Y = natLogic(natProduct(M1, top(Y)));
    natCharge(3);
    regSet(*this, 9, Y);
    A1 = int16(regAt(*this, L, b + 25, 10));
    Y = natLogic(in(u16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfNotN)) {
        natCharge(1);
        goto sum;
    }
    A1 = int16(regAt(*this, L, b + 28, 9));
    Y = natSub(0, in(u16(A1)));
    natCharge(2);
    regSet(*this, 9, Y);
    natCharge(1);
sum:
    A1 = int16(regAt(*this, L, b + 31, 7));
    A2 = int16(regAt(*this, L, b + 31, 9));
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(3);
    regSet(*this, 7, Y);
    A1 = int16(regAt(*this, L, b + 33, 10));
    Y = lsr(natLogic(in(u16(A1))), 8);
    natCharge(2);
    A1 = 0x70;
    Y = lsr(natLogic(Y & in(0x70)), 4);
    natCharge(2);
    A1 = int16(natSign12(L, b + 37));
    regAt(*this, L, b + 38, 8);
    Y = natAdd(in(u16(A1)), Y);
    natCharge(3);
    regSet(*this, 8, Y);
    natCharge(2);
    A1 = int16(regAt(*this, L, b + 42, 6));
    {
        const u16 p = regAt(*this, L, b + 42, 8);
        A2 = int16(ireadh(p));
    }
    Y = natClip(natAdd(in(u16(A1)), in(u16(A2))));
    natCharge(4);
    regSet(*this, 6, Y);
    natCharge(1 + 1);
    if (branchIf(IfGT)) {
        natCharge(1);
        goto ceiling;
    }
    iwriteh(RegAddress(6), 0);
    natCharge(2 + 2);
    goto store;
ceiling:
    A1 = int16(regAt(*this, L, b + 49, 6));
    A2 = 89;
    Y = natSub(in(u16(A1)), in(89));
    natCharge(3 + 2 + 1);
    if (branchIf(IfLess)) {
        natCharge(1);
        goto store;
    }
    iwriteh(RegAddress(6), 88);
    natCharge(2);
store:
    storeReg(*this, L, b + 54, 4);
    storeReg(*this, L, b + 56, 6);
    storeReg(*this, L, b + 58, 7);
}

template <unsigned O>
int dsp3DO::natTriStereo(uint32 L)
{
    constexpr uint32 size = 236 + O;
    const uint32 at = PC - L;
    uint32 from = 0;
    switch (at) {
    case 43 + O: goto notTable;
    case 52 + O: goto command;
    case 59 + O: goto pollWord;
    case 71 + O: goto pollMark;
    case 87 + O: goto keep;
    case 89 + O: goto byte;
    case 97 + O: goto first;
    case 127 + O: case 145 + O: case 151 + O:
        from = at - O - 97;
        goto first;
    case 172 + O: goto second;
    case 202 + O: case 220 + O: case 226 + O:
        from = at - O - 172;
        goto second;
    default: break;
    }
    RBASE = natRBase(L, 0);
    natCharge(1);
    if (O && natTriSkip(L, size))
        return 0;
    // The command to EO 0x309; NOP; bit 15 set: the table write.
    A1 = int16(natRead(L, 2 + O));
    A2 = 0;
    Y = natAdd(in(u16(A1)), 0);
    natCharge(4 + 1);
    iwriteh(0x309, u16(hi(Y)));
    natCharge(1);
    if (!branchIf(IfNotN))
        return natTriTable(L, 7 + O, 2, size);
    natCharge(1);
notTable:
    natCharge(1);
    if (!branchIf(IfNotZ)) {
        // Command 0: [44] = [46] = 1, [48] = 0.
        natWrite(L, 44 + O, 1);
        natWrite(L, 46 + O, 1);
        natWrite(L, 48 + O, 0);
        natCharge(6 + 1 + 1);
        return natBranchOut(L, 51 + O, uint16(L + size));
    }
    natCharge(1);
command:
    // 52: R10 = the held word; 54: the byte toggle [55] ^= 1; a 1 keeps the word.
    loadReg(*this, L, 52 + O, 10);
    A1 = int16(natRead(L, 55 + O));
    A2 = 1;
    Y = natLogic(in(u16(A1)) ^ in(1));
    natCharge(3);
    natWrite(L, 55 + O, u16(hi(Y)));
    natCharge(1 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto byte;
    }
pollWord:
    // 59: wait for a word; 63: R10 = it; not the sentinel: keep it.
    if (!natTriPollStereo(L, 59 + O))
        return 0;
    loadReg(*this, L, 63 + O, 10);
    natCharge(1);
    A1 = int16(regAt(*this, L, 67 + O, 10));
    A2 = int16(kSentinel);
    Y = natSub(in(u16(A1)), in(kSentinel));
    natCharge(3 + 1 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto keep;
    }
pollMark:
    // 71: after the sentinel, one more word split into its two bytes.
    if (!natTriPollStereo(L, 71 + O))
        return 0;
    copy(*this, L, 75 + O);
    natCharge(1);
    A1 = int16(natRead(L, 79 + O));
    A2 = 0;
    natRead(L, 81 + O);
    Y = asr(natAdd(in(u16(A1)), 0), 8);
    natCharge(4);
    natWrite(L, 81 + O, u16(hi(Y)));
    A1 = int16(natRead(L, 83 + O));
    A2 = 0xFF;
    natRead(L, 85 + O);
    Y = natLogic(in(u16(A1)) & in(0xFF));
    natCharge(4);
    natWrite(L, 85 + O, u16(hi(Y)));
    natCharge(1);
    if (natBudgetStop(L, 86 + O, 59 + O))
        return 0;
    natCharge(1);
    goto pollWord;
keep:
    storeReg(*this, L, 87 + O, 10);
byte:
    // 89: toggle 1 decodes the held word's low byte.
    andWord(*this, L, 89 + O, 1);
    natCharge(1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto first;
    }
    shiftNibble(*this, L, 94 + O, 8);
first:
    natTriChannel(L, 97 + O, from);
    from = 0;
    // 157: the second nibble of the same byte.
    loadReg(*this, L, 157 + O, 10);
    natCharge(2);
    shiftNibble(*this, L, 161 + O, 4);
    andWord(*this, L, 164 + O, 1);
    natCharge(1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto second;
    }
    shiftNibble(*this, L, 169 + O, 8);
second:
    natTriChannel(L, 172 + O, from);
    {
        IRam[6] = natRead(L, 233 + O);
        natCharge(2);
        IRam[7] = regAt(*this, L, 235 + O, 7);
        natCharge(2);
    }
    return natEnd(L, size);
}

int dsp3DO::triangle_235_1DU94FG(uint32 L) { return natTriMono<0>(L); }

// The mono decoder behind the frame gate.
int dsp3DO::triangle_240_1RIRMG8(uint32 L) { return natTriMono<5>(L); }

int dsp3DO::triangle_238_3DV50V6(uint32 L) { return natTriStereo<0>(L); }

// The stereo decoder behind the frame gate.
int dsp3DO::triangle_246_2ICTL45(uint32 L) { return natTriStereo<8>(L); }
