// 3DO audio DSP natives: the frame every native follows (ALU flags, exits,
// the clock budget).
#include "dsp_3do.h"

namespace {

enum : uint32_t { FlagX = 1, FlagZ = 2, FlagV = 4, FlagN = 8, FlagC = 16 };

}  // namespace

uint32_t dsp3DO::natAdd(uint32_t a, uint32_t b)
{
    const uint32_t r = (a + b) & 0xFFFFF000u;
    const uint32_t c = (((a & b) | ((a | b) & ~r)) >> 31) ? FlagC : 0u;
    const uint32_t v = (((a & b & ~r) | (~a & ~b & r)) >> 31) ? FlagV : 0u;
    natSetFlags(c | v | natZNX(r));
    return r;
}

uint32_t dsp3DO::natSub(uint32_t a, uint32_t b)
{
    const uint32_t r = (a - b) & 0xFFFFF000u;
    const uint32_t c = (((a & ~b) | (a & ~r) | (~b & ~r)) >> 31) ? FlagC : 0u;
    const uint32_t v = (((a & ~b & ~r) | (~a & b & r)) >> 31) ? FlagV : 0u;
    natSetFlags(c | v | natZNX(r));
    return r;
}

uint32_t dsp3DO::natLogic(uint32_t r)
{
    r &= 0xFFFFF000u;
    natSetFlags(natZNX(r));
    return r;
}

uint32_t dsp3DO::natClip(uint32_t y) const
{
    return dspClipValue(y, AluFlags & FlagV, AluFlags & FlagN);
}

int dsp3DO::natEnd(uint32_t L, uint32_t length)
{
    nrc = natWord(L, length);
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
    if (uint16_t(uint16_t(tmp_clock) - uint16_t(DSPPCNT)) <= 568)
        return false;
    natCharge(1);
    nrc = natWord(L, k + 1);
    PC = uint16_t(L + target);
    just_branch = 1;
    return true;
}
