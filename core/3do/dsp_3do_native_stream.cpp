// 3DO audio DSP natives: sample stream programs that read their own stream
// words. A 16-bit phase advanced by a rate picks, per output sample, how many
// words to take (none, one when it reaches 0x8000, two when it wraps past
// 0xFFFF); the phase below 0x8000 is the fraction that interpolates between
// the previous and the current sample. The 8-bit members unpack two samples
// per word, high byte first, a byte toggle telling which half comes next.
// The half-rate stereo member takes one word per channel every second run.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

namespace {

// Y = A1 [k] - A2 (left-justified immediate at k+1) written back to [k]:
// the toggle by 0x8000 that takes a phase back below 0x8000, 3.
inline void toggleDown(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.A2 = int16_t(d.natLong(L, k + 1));
    d.Y = d.natSub(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
    d.natWrite(L, k, u16(hi(d.Y)));
}

// The high byte of a fresh word from code word b (6 words): [b+1] held in
// [b+2], then Y AND 0xFF00 (short immediate at b+4) to [b+5], 3 + 3.
inline void highByte(dsp3DO &d, u32 L, u32 b)
{
    passTo(d, L, b + 1);
    d.A1 = int16_t(d.natSign12(L, b + 4));
    d.natRead(L, b + 5);
    d.Y = d.natLogic(d.Y & in(u16(d.A1)));
    d.natCharge(3);
    d.natWrite(L, b + 5, u16(hi(d.Y)));
}

// Y = M1 [k] x (Y >> 16) - A1 [k+1], 3: the first half of the interpolation
// with the fraction in Y.
inline void fractionTimesPrevious(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRead(L, k));
    d.A1 = int16_t(d.natRead(L, k + 1));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, top(d.Y)), in(u16(d.A1)));
    d.natCharge(3);
}

// Y = M1 [k] x M2 [k+1] - Y, 3: previous + fraction x (current - previous).
inline void productLessY(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRead(L, k));
    d.M2 = int16_t(d.natRead(L, k + 1));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(3);
}

// The interpolation from code word b with the fraction in Y (6 words), 6.
inline void interpolate(dsp3DO &d, u32 L, u32 b)
{
    fractionTimesPrevious(d, L, b + 1);
    productLessY(d, L, b + 4);
}

// The interpolation from code word b with the fraction from a word
// (7 words): Y = M1 [b+1] x M2 [b+2] - A1 [b+3], then as above, 4 + 3.
inline void interpolateFrom(dsp3DO &d, u32 L, u32 b)
{
    d.M1 = int16_t(d.natRead(L, b + 1));
    d.M2 = int16_t(d.natRead(L, b + 2));
    d.A1 = int16_t(d.natRead(L, b + 3));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), in(u16(d.A1)));
    d.natCharge(4);
    productLessY(d, L, b + 5);
}

// Y = A1 [k] passed for its sign (the byte toggle), with the wait of the
// branch after it, 2 + 1.
inline void testSign(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRead(L, k));
    d.Y = d.natLogic(in(u16(d.A1)));
    d.natCharge(2 + 1);
}

}  // namespace

// Stereo at half rate behind a status test [1]: a toggle [5] by 0x8000; on
// the runs where its bit 15 was clear one stream word per channel is taken
// and held, and the midpoint with the channel's previous word goes out; on
// the others the held words go out and become the previous words. One gain
// word serves both channels. Entries 0x15, 0x29.
int dsp3DO::halfstereosample_44_1E51J2G(uint32 L)
{
    switch (PC - L) {
    case 0x15: goto fresh;
    case 0x29: goto tail;
    default: break;
    }
    testImm(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfZ))
        return natBranchOut(L, 3, uint16(L + 42));
    toggleBack(*this, L, 5);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto fresh;
    }
    product2To(*this, L, 9);
    copy(*this, L, 12);
    product2To(*this, L, 15);
    copy(*this, L, 18);
    natCharge(2);
    goto tail;
fresh:
    passTo(*this, L, 22);
    midpoint(*this, L, 24);
    productTo(*this, L, 29);
    passTo(*this, L, 32);
    midpoint(*this, L, 34);
    productTo(*this, L, 39);
tail:
    natCharge(1);
    return natEnd(L, 42);
}

// 16-bit mono at a variable rate: phase [1] += rate [2]; reaching 0x8000
// (entry 8) takes one word, a wrap two ([5] = the skipped one); entry 0xD
// the current word from [14]; entry 0xF the interpolation and output.
int dsp3DO::varmono16_26_IQ92P2(uint32 L)
{
    switch (PC - L) {
    case 0x8: goto oneOn;
    case 0xD: goto current;
    case 0xF: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneOn;
    }
    natCharge(1);
    if (branchIf(IfNotC)) {
        natCharge(1);
        goto output;
    }
    copy(*this, L, 5);
    natCharge(2);
    goto current;
oneOn:
    toggleDown(*this, L, 9);
    copy(*this, L, 11);
current:
    copy(*this, L, 13);
output:
    interpolate(*this, L, 15);
    productTo(*this, L, 22);
    return natEnd(L, 24);
}

// The same with the wrap tested first for C: entries 6 (a wrap), 9 (one
// word on), 0xE (the current word), 0x10 (interpolation and output).
int dsp3DO::varmono16_27_CJN5EO(uint32 L)
{
    switch (PC - L) {
    case 0x6: goto twoOn;
    case 0x9: goto oneOn;
    case 0xE: goto current;
    case 0x10: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneOn;
    }
    natCharge(1);
    if (branchIf(IfC)) {
        natCharge(1);
        goto twoOn;
    }
    natCharge(2);
    goto output;
twoOn:
    copy(*this, L, 6);
    natCharge(2);
    goto current;
oneOn:
    toggleDown(*this, L, 10);
    copy(*this, L, 12);
current:
    copy(*this, L, 14);
output:
    interpolate(*this, L, 16);
    productTo(*this, L, 23);
    return natEnd(L, 25);
}

// 8-bit mono at a variable rate. A wrap (two bytes on) reads the byte toggle
// [6]: set, a fresh word's high byte becomes the previous sample (0xC) and
// its low byte the current (0x23); clear, the held low byte the previous and
// a fresh high byte the current (0x1C). Reaching 0x8000 (0x13) moves the
// current to the previous and steps the toggle: the held low byte (0x23) or
// a fresh high byte (0x1C). 0x26: interpolation with the fraction from [39].
int dsp3DO::varmono8_50_R8KT23(uint32 L)
{
    switch (PC - L) {
    case 0xC: goto freshPrevious;
    case 0x13: goto oneOn;
    case 0x1C: goto freshCurrent;
    case 0x23: goto heldCurrent;
    case 0x26: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneOn;
    }
    natCharge(1);
    if (branchIf(IfNotC)) {
        natCharge(1);
        goto output;
    }
    testSign(*this, L, 6);
    natCharge(1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto freshPrevious;
    }
    lowByte<true>(*this, L, 9);
    natCharge(2);
    goto freshCurrent;
freshPrevious:
    highByte(*this, L, 12);
    natCharge(2);
    goto heldCurrent;
oneOn:
    toggleDown(*this, L, 20);
    copy(*this, L, 22);
    toggleBack(*this, L, 25);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto heldCurrent;
    }
freshCurrent:
    highByte(*this, L, 28);
    natCharge(2);
    goto output;
heldCurrent:
    lowByte<true>(*this, L, 36);
output:
    interpolateFrom(*this, L, 38);
    productTo(*this, L, 46);
    return natEnd(L, 48);
}

// 8-bit mono, the second arrangement: a wrap (6) reads the byte toggle [7]
// and refills both samples (0x13 when set), then interpolates with the
// fraction from [29] (0x1C); reaching 0x8000 (0x25) moves the current to the
// previous, steps the toggle [40] and takes the held low byte (0x32) or a
// fresh high byte, then takes the phase back by 0x8000 (0x35); 0x38: the
// interpolation with the fraction in Y; 0x3E: output.
int dsp3DO::varmono8_67_2ONB5H8(uint32 L)
{
    switch (PC - L) {
    case 0x6: goto twoOn;
    case 0x13: goto freshPrevious;
    case 0x1C: goto twoOnOutput;
    case 0x25: goto oneOn;
    case 0x32: goto heldCurrent;
    case 0x35: goto phaseDown;
    case 0x38: goto interpolateY;
    case 0x3E: goto output;
    default: break;
    }
    addBack(*this, L, 1);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneOn;
    }
    natCharge(1);
    if (branchIf(IfC)) {
        natCharge(1);
        goto twoOn;
    }
    natCharge(2);
    goto interpolateY;
twoOn:
    testSign(*this, L, 7);
    natCharge(1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto freshPrevious;
    }
    lowByte<true>(*this, L, 10);
    highByte(*this, L, 12);
    natCharge(2);
    goto twoOnOutput;
freshPrevious:
    highByte(*this, L, 19);
    lowByte<true>(*this, L, 26);
twoOnOutput:
    interpolateFrom(*this, L, 28);
    natCharge(2);
    goto output;
oneOn:
    copy(*this, L, 37);
    toggleBack(*this, L, 40);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto heldCurrent;
    }
    highByte(*this, L, 43);
    natCharge(2);
    goto phaseDown;
heldCurrent:
    lowByte<true>(*this, L, 51);
phaseDown:
    toggleDown(*this, L, 54);
interpolateY:
    interpolate(*this, L, 56);
output:
    productTo(*this, L, 63);
    return natEnd(L, 65);
}
