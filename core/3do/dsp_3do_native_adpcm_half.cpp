// 3DO audio DSP natives: the half-rate ADPCM players.
//
// One code is decoded every second sample period by the guest's decoder
// subroutine (called at the address in word 55, the player entered again at
// 56 when it returns). A counter [13] picks the period: odd counts output the
// sample of the last decode, even counts take the next code (bits 1-2 of the
// count: a new word, then bits 11-8, 7-4, 3-0 of the held word) and output
// the midpoint of the previous and the new sample. The two members differ
// only in what they do while the data-ready word [1] is 0: wait for it at
// offset 0, or leave for this period.
#include "dsp_3do_native_ops.h"

using namespace dspnat;

template <bool Wait>
int dsp3DO::natAdpcmHalfMono(uint32 L)
{
    switch (PC - L) {
    case 19: goto count;
    case 28: goto even;
    case 40: goto second;
    case 43: goto upper;
    case 52: goto fourth;
    case 55: goto call;
    case 56: goto decoded;
    case 66: goto output;
    default: break;
    }
ready:
    // 0: the data-ready word; 0 waits (budget test) or leaves.
    A1 = int16(natRead(L, 1));
    Y = natLogic(in(uint16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ)) {
        if (!Wait)
            return natBranchOut(L, 2, uint16(L + 69));
        if (natBudgetStop(L, 2, 0))
            return 0;
        // The register base after the branch runs in its refill slot.
        RBASE = natRBase(L, 3);
        natCharge(1);
        goto ready;
    }
    RBASE = natRBase(L, 3);
    natCharge(1);
    // 4: a reset request restarts the bank and the counter, drops one word.
    A1 = int16(natRead(L, 5));
    Y = natLogic(in(uint16(A1)));
    natCharge(2 + 1 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto count;
    }
    iwriteh(RegAddress(6), natSign12(L, 8));
    iwriteh(RegAddress(7), natSign12(L, 10));
    iwriteh(RegAddress(4), natSign12(L, 12));
    natWrite(L, 13, natSign12(L, 14));
    natCharge(2 + 2 + 2 + 2);
    A1 = int16(natRead(L, 16));
    Y = natLogic(in(uint16(A1)));
    natCharge(2);
    natWrite(L, 17, natSign12(L, 18));
    natCharge(2);
count:
    // 19: counter + 1 to itself; odd: the kept sample goes out.
    A1 = int16(natRead(L, 20));
    A2 = int16(natSign12(L, 21));
    Y = natAdd(in(uint16(A1)), in(uint16(A2)));
    natCharge(3);
    natWrite(L, 20, uint16(hi(Y)));
    andImm(*this, L, 23);
    natCharge(2 + 1);
    if (branchIf(IfZ)) {
        natCharge(1);
        goto even;
    }
    A1 = int16(natRead(L, 26));
    Y = natLogic(in(uint16(A1)));
    natCharge(2 + 1 + 1);
    goto output;
even:
    // 28: bit 2 of the count, then bit 1: the code's place in the word.
    testImm<true>(*this, L, 29);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto upper;
    }
    testImm<true>(*this, L, 33);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto second;
    }
    // 36: a new word, held; bits 15-12.
    passTo(*this, L, 37);
    natCharge(1 + 1);
    goto call;
second:
    A1 = int16(natRead(L, 41));
    Y = shl(natLogic(in(uint16(A1))), 4);
    natCharge(2 + 1 + 1);
    goto call;
upper:
    testImm<true>(*this, L, 44);
    natCharge(2 + 1);
    if (branchIf(IfNotZ)) {
        natCharge(1);
        goto fourth;
    }
    // 47: NOP; 48: bits 7-4.
    natCharge(1);
    A1 = int16(natRead(L, 49));
    Y = shl(natLogic(in(uint16(A1))), 8);
    natCharge(2 + 1 + 1);
    goto call;
fourth:
    // 52: bits 3-0, as << 8 then << 4.
    A1 = int16(natRead(L, 53));
    Y = shl(natLogic(in(uint16(A1))), 8);
    natCharge(2);
    Y = shl(natLogic(Y), 4);
    natCharge(1);
call:
    natCharge(1);
    return natCall(L, 55, natAddr(L, 55));
decoded:
    // 56: S to 0x102; Y = S / 2 + P / 2; NOP; [64] = S.
    A1 = int16(natSign12(L, 57));
    Y = natAdd(Y, in(uint16(A1)));
    natCharge(3);
    iwriteh(0x102, uint16(hi(Y)));
    midpoint(*this, L, 59);
    natCharge(1);
    natWrite(L, 64, IRam[0x02]);
    natCharge(2);
output:
    productTo(*this, L, 67);
    return natEnd(L, 69);
}

int dsp3DO::adpcmhalfmono_71_374U9P3(uint32 L) { return natAdpcmHalfMono<true>(L); }

int dsp3DO::adpcmhalfmono_71_3CDUGOO(uint32 L) { return natAdpcmHalfMono<false>(L); }
