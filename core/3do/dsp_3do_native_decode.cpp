// 3DO audio DSP natives: square-delta-exact byte decoders. Each byte from the
// input FIFO is squared with its sign kept (2 * v * |v|); its lowest bit
// chooses whether the square is added to the running sample or replaces it.
#include "dsp_3do_native_ops.h"

namespace {

inline uint32_t input(uint16_t v) { return uint32_t(v) << 16; }

}  // namespace

// Offsets 18-36 of the mono decoder: Y holds the byte (byte * 256) on entry
// at 18; square, delta or exact, output.
int dsp3DO::natDcsqxdMonoTail(uint32 L, uint32 from)
{
    switch (from) {
    default:
        // 18: flags of the byte; if not negative skip the negation.
        Y = natLogic(Y);
        natCharge(1 + 1 + 1);
        if (!branchIf(26)) {
            natCharge(1 + 1);                       // NOP, Y = -Y
            Y = natSub(0, Y);
        } else {
            natCharge(1);
        }
        [[fallthrough]];
    case 22:
        // 22: square = [23] * Y, to [24].
        _M1 = int16(natRead(L, 23));
        natRead(L, 24);
        Y = natLogic(natProduct(_M1, int16(Y >> 16)));
        natCharge(3);
        natWrite(L, 24, uint16(Y >> 16));
        // 25: the byte's lowest bit.
        _A1 = int16(natRead(L, 26));
        _A2 = int16(natSign12(L, 27));
        Y = natLogic(input(uint16(_A1)) & input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (!branchIf(13)) {
            // 29: delta, clipped into the sample.
            _A1 = int16(natRead(L, 30));
            _A2 = int16(natRead(L, 31));
            Y = natClip(natAdd(input(uint16(_A1)), input(uint16(_A2))));
            natCharge(3);
            natWrite(L, 31, uint16(Y >> 16));
            natCharge(1 + 1);                       // go to 36
            break;
        }
        natCharge(1);
        [[fallthrough]];
    case 33:
        // 33: exact: the square is the sample.
        _A1 = int16(natRead(L, 34));
        natRead(L, 35);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 35, uint16(Y >> 16));
        break;
    case 36:
        break;
    }
    // 36: no operation; 37: output = [38] * Y, to [39].
    natCharge(1);
    _M1 = int16(natRead(L, 38));
    natRead(L, 39);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, 39, uint16(Y >> 16));
    return natEnd(L, 40);
}

// One byte per call, high byte of a fresh FIFO word first, clipped deltas.
int dsp3DO::dcsqxdmono_42_MAVU5(uint32 L)
{
    uint32_t at = PC - L;
    if (at != 12 && at != 18 && at != 22 && at != 33 && at != 36) {
        // 0: FIFO status + 0; if zero the call ends.
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natSign12(L, 2));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (branchIf(13))
            return natBranchOut(L, 3, uint16(L + 40));
        // 4: byte phase += 0x8000; negative: a new word.
        _A1 = int16(natRead(L, 5));
        _A2 = int16(natLong(L, 6));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3);
        natWrite(L, 5, uint16(Y >> 16));
        natCharge(2 + 1);
        if (!branchIf(10)) {
            // 8: the low byte of the held word, shifted up; go to 18.
            _A1 = int16(natRead(L, 9));
            natRead(L, 10);
            Y = (natLogic(input(uint16(_A1))) << 8) & 0xFFFFF000u;
            natCharge(3);
            natWrite(L, 10, uint16(Y >> 16));
            natCharge(1 + 1);
            return natDcsqxdMonoTail(L, 18);
        }
        natCharge(1);
        at = 12;
    }
    if (at == 12) {
        // 12: read and hold the FIFO word; 15: its high byte.
        _A1 = int16(natRead(L, 13));
        natRead(L, 14);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 14, uint16(Y >> 16));
        _A1 = int16(natSign12(L, 16));
        natRead(L, 17);
        Y = natLogic(Y & input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 17, uint16(Y >> 16));
        at = 18;
    }
    return natDcsqxdMonoTail(L, at);
}

// One channel of the stereo decoders from code word b: 0: Y = [b+1] and its
// magnitude; 5: square; 8: bit 0; 12: wrapping delta; 16: exact; 19: no
// operation; 20: output. `from` is the offset inside the channel to start at
// (0, 5, 16 or 19).
void dsp3DO::natDcsqxdChannel(uint32 L, uint32 b, uint32 from)
{
    natDcsqxdWrapByte(L, b, from);
    _M1 = int16(natRead(L, b + 21));
    natRead(L, b + 22);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, b + 22, uint16(Y >> 16));
}

// The byte of one stereo channel from code word b up to its no-operation at
// b+19: magnitude, square, wrapping delta or exact.
void dsp3DO::natDcsqxdWrapByte(uint32 L, uint32 b, uint32 from)
{
    if (from < 5) {
        _A1 = int16(natRead(L, b + 1));
        Y = natLogic(input(uint16(_A1)));
        natCharge(2 + 1 + 1);
        if (!branchIf(26)) {
            natCharge(1 + 1);                       // NOP, Y = -Y
            Y = natSub(0, Y);
        } else {
            natCharge(1);
        }
        from = 5;
    }
    if (from == 5) {
        _M1 = int16(natRead(L, b + 6));
        natRead(L, b + 7);
        Y = natLogic(natProduct(_M1, int16(Y >> 16)));
        natCharge(3);
        natWrite(L, b + 7, uint16(Y >> 16));
        _A1 = int16(natRead(L, b + 9));
        _A2 = int16(natSign12(L, b + 10));
        Y = natLogic(input(uint16(_A1)) & input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (!branchIf(13)) {
            _A1 = int16(natRead(L, b + 13));
            _A2 = int16(natRead(L, b + 14));
            Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
            natCharge(3);
            natWrite(L, b + 14, uint16(Y >> 16));
            natCharge(1 + 1);                       // go to the no-operation
            from = 19;
        } else {
            natCharge(1);
            from = 16;
        }
    }
    if (from == 16) {
        _A1 = int16(natRead(L, b + 17));
        natRead(L, b + 18);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, b + 18, uint16(Y >> 16));
    }
    natCharge(1);
}

// One FIFO word per call: left byte high, right byte low, wrapping deltas.
// Pad is the number of no-operation words after the right output (their
// first is also where a zero status goes).
template <unsigned Pad>
int dsp3DO::natDcsqxdStereo(uint32 L)
{
    const uint32_t at = PC - L;
    uint32_t left = 0, right = 0;
    switch (at) {
    case 18: left = 5; break;
    case 29: left = 16; break;
    case 32: left = 19; break;
    case 41: left = 99; right = 5; break;
    case 52: left = 99; right = 16; break;
    case 55: left = 99; right = 19; break;
    default:
        if (Pad && at == 59) {
            left = right = 99;
            break;
        }
        // 0: FIFO status + 0; if zero go to 59.
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natSign12(L, 2));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (branchIf(13)) {
            if (!Pad)
                return natBranchOut(L, 3, uint16(L + 59));
            natCharge(1);
            left = right = 99;
            break;
        }
        // 4: read and hold the FIFO word; 7: left byte; 10: right byte.
        _A1 = int16(natRead(L, 5));
        natRead(L, 6);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 6, uint16(Y >> 16));
        _A1 = int16(natSign12(L, 8));
        natRead(L, 9);
        Y = natLogic(Y & input(uint16(_A1)));
        natCharge(3);
        natWrite(L, 9, uint16(Y >> 16));
        _A1 = int16(natRead(L, 11));
        natRead(L, 12);
        Y = (natLogic(input(uint16(_A1))) << 8) & 0xFFFFF000u;
        natCharge(3);
        natWrite(L, 12, uint16(Y >> 16));
        break;
    }
    if (left != 99)
        natDcsqxdChannel(L, 13, left);
    if (right != 99)
        natDcsqxdChannel(L, 36, right);
    natCharge(int(Pad));
    return natEnd(L, 59 + Pad);
}

int dsp3DO::dcsqxdstereo_61_JBGEBR(uint32 L) { return natDcsqxdStereo<0>(L); }

// The same with three no-operation words at its end; a skipped call runs them.
int dsp3DO::dcsqxdstereo_64_2I2SRI6(uint32 L) { return natDcsqxdStereo<3>(L); }

// Half rate, a call counter [1] choosing over four calls: decode a new word's
// high byte, output, decode the held word's low byte, output. A decoding call
// outputs the midpoint of the previous and the new sample (parked in I word
// 0x102) and makes the new one the previous.
template <unsigned O>
int dsp3DO::natDcsqxdHalfMono(uint32 L)
{
    uint32_t at = PC - L - O;
    if (at != 51 && at != 18 && at != 21 && at != 25 && at != 36 && at != 39 && at != 53)
        at = 0;
    if (O && at == 0) {
        // The status test in front: Y = status; if zero the call ends.
        _A1 = int16(natRead(L, 1));
        Y = natLogic(input(uint16(_A1)));
        natCharge(2 + 1 + 1);
        if (branchIf(13))
            return natBranchOut(L, 2, uint16(L + O + 57));
    }
    if (at == 0) {
        // 0: counter + 1; 3: NOP; 4: Y & 1, odd: output only.
        _A1 = int16(natRead(L, O + 1));
        _A2 = int16(natSign12(L, O + 2));
        Y = natAdd(input(uint16(_A1)), input(uint16(_A2)));
        natCharge(3);
        natWrite(L, O + 1, uint16(Y >> 16));
        natCharge(1);
        _A1 = int16(natSign12(L, O + 5));
        Y = natLogic(Y & input(uint16(_A1)));
        natCharge(2 + 2 + 1);
        if (branchIf(21)) {
            natCharge(1);
            at = 51;
        } else {
            // 7: [8] & 2: the low byte when set.
            _A1 = int16(natRead(L, O + 8));
            _A2 = int16(natSign12(L, O + 9));
            Y = natLogic(input(uint16(_A1)) & input(uint16(_A2)));
            natCharge(3 + 2 + 1);
            if (branchIf(21)) {
                natCharge(1);
                at = 18;
            } else {
                at = 11;
            }
        }
    }
    if (at == 11) {
        // 11: read and hold the FIFO word; 14: high byte; 17: go to 21.
        _A1 = int16(natRead(L, O + 12));
        natRead(L, O + 13);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, O + 13, uint16(Y >> 16));
        _A1 = int16(natSign12(L, O + 15));
        natRead(L, O + 16);
        Y = natLogic(Y & input(uint16(_A1)));
        natCharge(3);
        natWrite(L, O + 16, uint16(Y >> 16));
        natCharge(1 + 1);
        at = 21;
    }
    if (at == 18) {
        _A1 = int16(natRead(L, O + 19));
        natRead(L, O + 20);
        Y = (natLogic(input(uint16(_A1))) << 8) & 0xFFFFF000u;
        natCharge(3);
        natWrite(L, O + 20, uint16(Y >> 16));
        at = 21;
    }
    if (at == 21) {
        Y = natLogic(Y);
        natCharge(1 + 1 + 1);
        if (!branchIf(26)) {
            natCharge(1 + 1);
            Y = natSub(0, Y);
        } else {
            natCharge(1);
        }
        at = 25;
    }
    if (at == 25) {
        _M1 = int16(natRead(L, O + 26));
        natRead(L, O + 27);
        Y = natLogic(natProduct(_M1, int16(Y >> 16)));
        natCharge(3);
        natWrite(L, O + 27, uint16(Y >> 16));
        _A1 = int16(natRead(L, O + 29));
        _A2 = int16(natSign12(L, O + 30));
        Y = natLogic(input(uint16(_A1)) & input(uint16(_A2)));
        natCharge(3 + 2 + 1);
        if (!branchIf(13)) {
            _A1 = int16(natRead(L, O + 33));
            _A2 = int16(natRead(L, O + 34));
            Y = natClip(natAdd(input(uint16(_A1)), input(uint16(_A2))));
            natCharge(3);
            natWrite(L, O + 34, uint16(Y >> 16));
            natCharge(1 + 1);
            at = 39;
        } else {
            natCharge(1);
            at = 36;
        }
    }
    if (at == 36) {
        _A1 = int16(natRead(L, O + 37));
        natRead(L, O + 38);
        Y = natLogic(input(uint16(_A1)));
        natCharge(3);
        natWrite(L, O + 38, uint16(Y >> 16));
        at = 39;
    }
    if (at == 39) {
        // 39: park the new sample; 42: halve it; 43: + previous * 0.5.
        _A1 = int16(natSign12(L, O + 40));
        natRead(L, O + 41);
        Y = natAdd(Y, input(uint16(_A1)));
        natCharge(3);
        natWrite(L, O + 41, uint16(Y >> 16));
        Y = uint32_t(int32_t(natLogic(Y)) >> 1) & 0xFFFFF000u;
        natCharge(1);
        _M1 = int16(natRead(L, O + 44));
        _M2 = int16(natLong(L, O + 45));
        Y = natAdd(natProduct(_M1, _M2), Y);
        natCharge(3);
        // 46: NOP; 47: previous = the parked sample; 49: go to 53.
        natCharge(1);
        const uint16 v = natRead(L, O + 48);
        natWrite(L, O + 47, v);
        natCharge(2 + 1 + 1);
        at = 53;
    }
    if (at == 51) {
        _A1 = int16(natRead(L, O + 52));
        Y = natLogic(input(uint16(_A1)));
        natCharge(2);
    }
    // 53: output = [54] * Y, to [55]; 56: NOP.
    _M1 = int16(natRead(L, O + 54));
    natRead(L, O + 55);
    Y = natLogic(natProduct(_M1, int16(Y >> 16)));
    natCharge(3);
    natWrite(L, O + 55, uint16(Y >> 16));
    natCharge(1);
    return natEnd(L, O + 57);
}

int dsp3DO::dcsqxdhalfmono_59_Q30JAP(uint32 L) { return natDcsqxdHalfMono<0>(L); }

// The same behind a FIFO status test: every offset moved up by 3.
int dsp3DO::dcsqxdhalfmono_62_2MQHH3I(uint32 L) { return natDcsqxdHalfMono<3>(L); }

using namespace dspnat;

// One channel of the half-rate stereo decoder from code word b (26 left, 58
// right): the byte (to b+19), then the new sample parked in [b+22], the
// output of the midpoint with the previous sample, and the previous sample
// set to the new one.
void dsp3DO::natDcsqxdHalfChannel(uint32 L, uint32 b, uint32 from)
{
    natDcsqxdWrapByte(L, b, from);
    A1 = int16(natSign12(L, b + 21));
    natRead(L, b + 22);
    Y = natAdd(Y, in(uint16(A1)));
    natCharge(3);
    natWrite(L, b + 22, uint16(Y >> 16));
    midpoint(*this, L, b + 23);
    productTo(*this, L, b + 28);
    copy(*this, L, b + 30);
}

// Half rate, stereo: a phase [1] toggled by 0x8000. An output-only call
// scales the previous samples; a decoding call (FIFO status tested) decodes
// one word, outputs the midpoints and keeps the new samples. The deltas wrap.
int dsp3DO::dcsqxdhalfstereo_92_1NIDPRI(uint32 L)
{
    uint32 left = 0, right = 0;
    switch (PC - L) {
    case 13: goto decode;
    case 31: left = 5; break;
    case 42: left = 16; break;
    case 45: left = 19; break;
    case 63: left = 99; right = 5; break;
    case 74: left = 99; right = 16; break;
    case 77: left = 99; right = 19; break;
    default:
        toggleBack(*this, L, 1);
        natCharge(2 + 1);
        if (!branchIf(IfN)) {
            product2To(*this, L, 5);
            product2To(*this, L, 9);
            natCharge(1);
            return natBranchOut(L, 12, uint16(L + 90));
        }
        natCharge(1);
    decode:
        testImm(*this, L, 14);
        natCharge(2 + 1);
        if (branchIf(IfZ))
            return natBranchOut(L, 16, uint16(L + 90));
        passTo(*this, L, 18);
        A1 = int16(natSign12(L, 21));
        natRead(L, 22);
        Y = natLogic(Y & in(uint16(A1)));
        natCharge(3);
        natWrite(L, 22, uint16(Y >> 16));
        lowByte<true>(*this, L, 24);
        break;
    }
    if (left != 99)
        natDcsqxdHalfChannel(L, 26, left);
    natDcsqxdHalfChannel(L, 58, right);
    return natEnd(L, 90);
}

// Variable rate, mono: the phase [4] advances by the rate [5]; each time it
// passes 1.0 it comes back by -32768, the sample becomes the previous one and
// a new byte is decoded (clipped deltas). Every call outputs the linear
// interpolation previous + phase * (sample - previous).
int dsp3DO::dcsqxdvarmono_56_1DUUED9(uint32 L)
{
    switch (PC - L) {
    case 20: goto fresh;
    case 26: goto byte;
    case 30: goto square;
    case 41: goto exact;
    case 44: goto output;
    default: break;
    }
    A1 = int16(natRead(L, 1));
    Y = natLogic(in(uint16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ))
        return natBranchOut(L, 2, uint16(L + 54));
    addBack(*this, L, 4);
    natCharge(2 + 1);
    if (branchIf(IfNotN)) {
        natCharge(1);
        goto output;
    }
    A1 = int16(natRead(L, 8));
    A2 = int16(natLong(L, 9));
    Y = natSub(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    natWrite(L, 8, uint16(Y >> 16));
    copy(*this, L, 10);
    toggleBack(*this, L, 13);
    natCharge(2 + 1);
    if (branchIf(IfN)) {
        natCharge(1);
        goto fresh;
    }
    lowByte<true>(*this, L, 17);
    natCharge(2);
    goto byte;
fresh:
    passTo(*this, L, 21);
    A1 = int16(natSign12(L, 24));
    natRead(L, 25);
    Y = natLogic(Y & in(uint16(A1)));
    natCharge(3);
    natWrite(L, 25, uint16(Y >> 16));
byte:
    Y = natLogic(Y);
    natCharge(1 + 1 + 1);
    if (!branchIf(IfGE)) {
        natCharge(1 + 1);
        Y = natSub(0, Y);
    } else {
        natCharge(1);
    }
square:
    productTo(*this, L, 31);
    testImm<true>(*this, L, 34);
    natCharge(2 + 1);
    if (!branchIf(IfZ)) {
        A1 = int16(natRead(L, 38));
        A2 = int16(natRead(L, 39));
        Y = natClip(natAdd(in(uint16(A1)), in(uint16(A2))));
        natCharge(3);
        natWrite(L, 39, uint16(Y >> 16));
        natCharge(2);
        goto output;
    }
    natCharge(1);
exact:
    copy(*this, L, 41);
    natCharge(1);
output:
    M1 = int16(natRead(L, 45));
    M2 = int16(natRead(L, 46));
    A1 = int16(natRead(L, 47));
    Y = natSub(natProduct(M1, M2), in(uint16(A1)));
    natCharge(4);
    M1 = int16(natRead(L, 49));
    M2 = int16(natRead(L, 50));
    Y = natSub(natProduct(M1, M2), Y);
    natCharge(3);
    productTo(*this, L, 52);
    return natEnd(L, 54);
}
