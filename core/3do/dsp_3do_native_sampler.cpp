// 3DO audio DSP natives: the sample streams that fetch through a routine.
//
// A voice keeps its state in registers of its own block: r4 the stream
// address, r5 the phase, r6 and r7 the previous and current samples, r8 the
// rate and r9 the count of stream words taken. The caller selects the block,
// loads r4 and r8 and calls the fetch routine, which leaves the interpolated
// sample in Y; the caller is entered again at the word after its call. The
// three plain samplers call a routine elsewhere in DSP memory; the 3D sampler
// carries its own at 0x3A and calls it once per voice.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

namespace {

// Register block of word b, r4 = the immediate of b+2 (the stream address),
// r8 = [b+4]; 5 clocks. The call word follows at b+5.
void voiceSetup(dsp3DO &d, u32 L, u32 b)
{
    d.RBASE = d.natRBase(L, b);
    d.natCharge(1);
    d.iwriteh(d.RegAddress(4), d.natSign12(L, b + 2));
    d.natCharge(2);
    const u16 rate = d.natRead(L, b + 4);
    d.iwriteh(d.RegAddress(8), rate);
    d.natCharge(2);
}

// The routine's interpolation at word k: Y = r5 x r6 - r6, then
// Y = r7 x r5 - Y (previous + phase x (current - previous)); 7 clocks.
void interpolate(dsp3DO &d, u32 L, u32 k)
{
    d.M1 = int16_t(d.natRegRead(L, k + 1, 5));
    d.M2 = int16_t(d.natRegRead(L, k + 1, 6));
    d.A1 = int16_t(d.natRegRead(L, k + 1, 6));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), in(u16(d.A1)));
    d.natCharge(4);
    d.M1 = int16_t(d.natRegRead(L, k + 3, 7));
    d.M2 = int16_t(d.natRegRead(L, k + 3, 5));
    d.Y = d.natSub(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(3);
}

// r9 += the immediate of word k+2 (the ALU word at k); 3 clocks.
void countWords(dsp3DO &d, u32 L, u32 k)
{
    d.A1 = int16_t(d.natRegRead(L, k + 1, 9));
    d.A2 = int16_t(d.natSign12(L, k + 2));
    d.Y = d.natAdd(in(u16(d.A1)), in(u16(d.A2)));
    d.natCharge(3);
    d.iwriteh(d.RegAddress(9), u16(hi(d.Y)));
}

// One voice of the 3D sampler after its fetch, from word b: the word count
// out to [b]; x = [b+3] x sample to [b+4]; y = x + [b+6] x [b+7] +
// [b+9] x [b+10] to [b+11] (unsaturated); the three moves of the delay line;
// [b+20] = [b+19] x y; a no-operation. 22 clocks.
void voice3d(dsp3DO &d, u32 L, u32 b)
{
    {
        const u16 count = d.natRegRead(L, b + 1, 9);
        d.natWrite(L, b, count);
        d.natCharge(2);
    }
    productTo(d, L, b + 3);
    d.M1 = int16_t(d.natRead(L, b + 6));
    d.M2 = int16_t(d.natRead(L, b + 7));
    d.Y = d.natAdd(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(3);
    d.M1 = int16_t(d.natRead(L, b + 9));
    d.M2 = int16_t(d.natRead(L, b + 10));
    d.natRead(L, b + 11);
    d.Y = d.natAdd(dsp3DO::natProduct(d.M1, d.M2), d.Y);
    d.natCharge(4);
    d.natWrite(L, b + 11, u16(hi(d.Y)));
    copy(d, L, b + 12);
    copy(d, L, b + 14);
    copy(d, L, b + 16);
    productTo(d, L, b + 19);
    d.natCharge(1);
}

}  // namespace

// 0: r4, r8 and the call of the routine at word 5's address; 6: the sample
// scaled by [7] into [8].
int dsp3DO::sampler_11_35B9H7R(uint32 L)
{
    if (PC - L == 6)
        goto output;
    voiceSetup(*this, L, 0);
    natCharge(1);
    return natCall(L, 5, natAddr(L, 5));
output:
    productTo(*this, L, 7);
    return natEnd(L, 9);
}

// The rate is [2] plus the saturated modulation [5] x [6], added in the
// signed range (offset by 0x8000) so that it sticks at 0 and 0xFFFF.
int dsp3DO::samplermod_18_2OCHNPM(uint32 L)
{
    if (PC - L == 13)
        goto output;
    RBASE = natRBase(L, 0);
    natCharge(1);
    A1 = int16(natRead(L, 2));
    A2 = int16(natLong(L, 3));
    Y = natAdd(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    M1 = int16(natRead(L, 5));
    M2 = int16(natRead(L, 6));
    Y = natClip(natAdd(natProduct(M1, M2), Y));
    natCharge(3);
    A1 = int16(natLong(L, 8));
    natRegRead(L, 9, 8);
    Y = natSub(Y, in(uint16(A1)));
    natCharge(3);
    iwriteh(RegAddress(8), uint16(Y >> 16));
    iwriteh(RegAddress(4), natSign12(L, 11));
    natCharge(2 + 1);
    return natCall(L, 12, natAddr(L, 12));
output:
    productTo(*this, L, 14);
    return natEnd(L, 16);
}

// The envelope at 0 (restarted at 0x10), the voice set up at 0x17 and the
// call at 28; 0x1D: the sample times the envelope [30], scaled by [32] into
// [33].
int dsp3DO::samplerenv_36_2NUD3FC(uint32 L)
{
    const uint32 at = PC - L;
    if (at == 29)
        goto output;
    if (at != 23)
        natEnvelope(L, 0, 23, at == 16);
    voiceSetup(*this, L, 23);
    natCharge(1);
    return natCall(L, 28, natAddr(L, 28));
output:
    M1 = int16(natRead(L, 30));
    Y = natLogic(natProduct(M1, top(Y)));
    natCharge(2);
    productTo(*this, L, 32);
    return natEnd(L, 34);
}

// Two voices, each through a gain, a feedback filter over a three-word delay
// line and an output gain; the fetch routine at 0x3A steps the phase and
// takes one stream word (0x51, the phase past 0x8000) or two (0x44, past
// 0xFFFF), then interpolates. Entered five times a run: 0, 0x3A, 6, 0x3A,
// 0x22.
int dsp3DO::sampler3d_100_3TQQDDC(uint32 L)
{
    switch (PC - L) {
    case 0x06: goto first;
    case 0x22: goto second;
    case 0x3A: goto fetch;
    case 0x44: goto twoWords;
    case 0x51: goto oneWord;
    case 0x61: goto last;
    default: break;
    }
    voiceSetup(*this, L, 0);
    natCharge(1);
    return natCall(L, 5, uint16(L + 0x3A));
first:
    voice3d(*this, L, 6);
    voiceSetup(*this, L, 28);
    natCharge(1);
    return natCall(L, 33, uint16(L + 0x3A));
second:
    voice3d(*this, L, 34);
    natCharge(2);
last:
    natCharge(1);
    return natEnd(L, 98);
fetch:
    // r5 += r8; N: one word on, C: two.
    A1 = int16(natRegRead(L, 59, 5));
    A2 = int16(natRegRead(L, 59, 8));
    Y = natAdd(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    iwriteh(RegAddress(5), uint16(Y >> 16));
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto oneWord;
    }
    natCharge(1);
    if (branchIf(IfC)) {
        natCharge(1);
        goto twoWords;
    }
    interpolate(*this, L, 62);
    natCharge(1);
    return natReturn(L, 66);
twoWords:
    countWords(*this, L, 68);
    natNextSample(L, 71, 6);
    natNextSample(L, 73, 7);
    interpolate(*this, L, 75);
    natCharge(1);
    return natReturn(L, 79);
oneWord:
    countWords(*this, L, 81);
    A1 = int16(natRegRead(L, 85, 5));
    A2 = int16(natLong(L, 86));
    Y = natSub(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    iwriteh(RegAddress(5), uint16(Y >> 16));
    {
        const uint16 v = natRegRead(L, 88, 7);
        iwriteh(RegAddress(6), v);
        natCharge(2);
    }
    natNextSample(L, 89, 7);
    interpolate(*this, L, 91);
    natCharge(1);
    return natReturn(L, 95);
}
