// 3DO audio DSP natives: the frame every native follows (exits, the clock
// budget); the ALU helpers are inline in dsp_3do_natives.inc.
#include "dsp_3do.h"

int dsp3DO::natEnd(uint32_t L, uint32_t length)
{
    nrc = natWord(L, length);
    // Execution resumes at L + length + 1, past the program's last word.
    PC = uint16_t(L + length + 1);
    return 0;
}

int dsp3DO::natBranchOut(uint32_t L, uint32_t k, uint16_t target)
{
    natCharge(1);
    nrc = natWord(L, k + 1);
    PC = target;
    just_branch = 1;
    return 0;
}

int dsp3DO::natCall(uint32_t L, uint32_t k, uint16_t target)
{
    nrc = natWord(L, k + 1);
    // RBSR keeps the word after the call at k; natReturn jumps back there.
    RBSR = uint16_t(L + k + 1);
    PC = target;
    just_branch = 1;
    return 0;
}

int dsp3DO::natReturn(uint32_t L, uint32_t k)
{
    nrc = natWord(L, k + 1);
    PC = uint16_t(RBSR);
    just_branch = 1;
    return 0;
}

int dsp3DO::natSleep()
{
    __atomic_store_n(&Work, uint8_t(0), __ATOMIC_RELAXED);
    return 0;
}

bool dsp3DO::natBudgetStop(uint32_t L, uint32_t k, uint32_t target)
{
    // The difference wraps modulo 65536: tmp_clock 10 against DSPPCNT 65500 gives 46, still within
    // 568, so there is no stop.
    if (uint16_t(uint16_t(tmp_clock) - uint16_t(DSPPCNT)) <= 568)
        return false;
    natCharge(1);
    nrc = natWord(L, k + 1);
    // Here target is relative to L, unlike the absolute target of natBranchOut.
    PC = uint16_t(L + target);
    just_branch = 1;
    return true;
}
