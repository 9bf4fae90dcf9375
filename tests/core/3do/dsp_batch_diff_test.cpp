// DSP batch loop against single steps: the batch keeps its hot registers in
// locals and runs operand fetches decoded once, so it is checked against a
// batch made of step() calls (the plain interpreter) over random programs that
// change between batches: same samples, same state, same binding calls seeing
// the same registers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dsp_asm.h"

using namespace dspasm;

namespace {

// The five bindings, logging each call with the DSP registers it sees.
struct ObservingBus : ADelegateAllow
{
    dsp3DO *dsp = nullptr;
    std::vector<std::string> log;
    uint16_t nextSample = 0x4000;

    // One allocation per call: the programs make many, and under the
    // sanitizers each allocation is dear.
    void note(const char *what, int n, int value = -1)
    {
        char call[32], text[160];
        if (value < 0)
            std::snprintf(call, sizeof call, "%s%d", what, n);
        else
            std::snprintf(call, sizeof call, "%s%d=%d", what, n, value);
        std::snprintf(text, sizeof text, "%s PC=%d PF=%d CD=%d CW=%d JB=%d", call, int(dsp->PC),
                      int(dsp->Prefetch), int(dsp->CountDown), int(dsp->ComputeWait), int(dsp->JustBrunch));
        log.emplace_back(text);
    }
    uint16_t inStatus(int n) { note("in", n); return uint16_t(n & 1 ? 2 : 0); }
    uint16_t outStatus(int n) { note("out", n); return uint16_t(n); }
    uint16_t pop(int n) { note("pop", n); return nextSample += 7; }
    void write(int n, uint16_t v) { note("w", n, v); }
    void notify(uint16_t a, uint16_t v) { note("n", a, v); }

    void bind(dsp3DO &d)
    {
        dsp = &d;
        d.fifoInStatus.bind<&ObservingBus::inStatus>(this);
        d.fifoOutStatus.bind<&ObservingBus::outStatus>(this);
        d.fifoPop.bind<&ObservingBus::pop>(this);
        d.fifoWrite.bind<&ObservingBus::write>(this);
        d.mailboxNotify.bind<&ObservingBus::notify>(this);
    }
};

// One batch made of single steps, with the batch's frame and limit rules.
uint32_t steppedBatch(dsp3DO &d)
{
    if (!(d.RunControl & 1))
        return d.currentSample();
    if (!d.Work || d.EORam[0xEB])
        d.restartNoWait(true);
    d.bindPrograms();
    d.batchStart = d.CountDown;
    for (;;) {
        if (d.CountDown <= 0 && !d.EORam[0xEB]) {
            d.Work = 0;
            break;
        }
        d.step();
        if (uint16_t(d.batchStart - d.CountDown) > dsp3DO::BatchLimit || !d.Work)
            break;
    }
    return d.currentSample();
}

// A random data address, weighted towards the special words of EI and EO.
unsigned randomAddress(std::mt19937 &rng)
{
    switch (rng() % 6) {
    case 0: return 0xD0 + rng() % 0x30;            // statuses, noise, mailbox, PC, budget, FIFOs
    case 1: return 0x3E0 + rng() % 0x20;           // EO: mailbox, FIFO writes, output pair
    case 2: return rng() % 0xD0;                   // EI
    default: return 0x100 + rng() % 0x200;         // I memory
    }
}

uint16_t randomOperand(std::mt19937 &rng)
{
    switch (rng() % 8) {
    case 0: case 1: case 2:
        return uint16_t(0x8000 | (rng() & 0xC00) | randomAddress(rng));   // address
    case 3: return uint16_t(0xA000 | (rng() & 0x1FFF));                     // one or two registers
    case 4: return uint16_t(rng() & 0x7FFF);                                // three registers
    case 5: return uint16_t(0xC000 | (rng() & 0x1FFF));                     // short immediate
    default: return uint16_t(0xE000 | (rng() & 0x1FFF));                    // long immediate
    }
}

uint16_t randomControl(std::mt19937 &rng, unsigned size)
{
    const unsigned target = rng() % (size + 2);
    switch (rng() % 12) {
    case 0: case 1: return branchIf(8 + rng() % 24, target);
    case 2: return jump(target);
    case 3: return call(target);
    case 4: return RTS;
    case 5: return branchFrom(target);
    case 6: return uint16_t(0x8000 | ((rng() % 8) << 7) | (rng() & 0x7F));   // mode-0 group
    case 7: return movReg(rng() & 15, rng() & 1);
    case 8: return movAddr(randomAddress(rng));
    case 9: return movAddrIndirect(randomAddress(rng));
    case 10: return rng() % 2 ? NOP : uint16_t(0x9400 | (rng() & 0x3FF));   // both NOP groups
    default: return uint16_t(rng() % 50 ? NOP : SLEEP);
    }
}

// Instructions with their operand words; now and then a stray word.
std::vector<uint16_t> randomProgram(std::mt19937 &rng, unsigned size)
{
    std::vector<uint16_t> code;
    while (code.size() < size) {
        const unsigned kind = rng() % 10;
        if (kind < 6) {
            code.push_back(uint16_t(rng() & 0x7FFF));
            const unsigned ops = 1 + rng() % 4;
            for (unsigned i = 0; i < ops; ++i)
                code.push_back(randomOperand(rng));
        } else if (kind < 9) {
            code.push_back(randomControl(rng, size));
            if ((code.back() & 0xF000) == 0x9000)
                code.push_back(randomOperand(rng));
        } else {
            code.push_back(uint16_t(rng()));
        }
    }
    code.resize(size);
    return code;
}

void expectSameState(const dsp3DO &a, const dsp3DO &b, const std::string &where)
{
    EXPECT_EQ(a.PC, b.PC) << where;
    EXPECT_EQ(a.Prefetch, b.Prefetch) << where;
    EXPECT_EQ(a.CountDown, b.CountDown) << where;
    EXPECT_EQ(a.ComputeWait, b.ComputeWait) << where;
    EXPECT_EQ(a.JustBrunch, b.JustBrunch) << where;
    EXPECT_EQ(a.Work, b.Work) << where;
    EXPECT_EQ(a.batchStart, b.batchStart) << where;
    EXPECT_EQ(a.RunControl, b.RunControl) << where;
    EXPECT_EQ(a.RBASE, b.RBASE) << where;
    EXPECT_EQ(a.RMAP, b.RMAP) << where;
    EXPECT_EQ(a.OperandMask, b.OperandMask) << where;
    EXPECT_EQ(a.LR, b.LR) << where;
    EXPECT_EQ(a.M1, b.M1) << where;
    EXPECT_EQ(a.M2, b.M2) << where;
    EXPECT_EQ(a.A1, b.A1) << where;
    EXPECT_EQ(a.A2, b.A2) << where;
    EXPECT_EQ(a.Y, b.Y) << where;
    EXPECT_EQ(a.AluFlags, b.AluFlags) << where;
    EXPECT_EQ(a.RndSeed, b.RndSeed) << where;
    EXPECT_EQ(a.shiftCode, b.shiftCode) << where;
    EXPECT_EQ(a.wbPending, b.wbPending) << where;
    EXPECT_EQ(a.wbAddress, b.wbAddress) << where;
    EXPECT_EQ(0, std::memcmp(a.EIRam, b.EIRam, sizeof a.EIRam)) << where;
    EXPECT_EQ(0, std::memcmp(a.IRam, b.IRam, sizeof a.IRam)) << where;
    EXPECT_EQ(0, std::memcmp(a.EORam, b.EORam, sizeof a.EORam)) << where;
}

}  // namespace

TEST(DspBatch, SameAsSingleStepsOverRandomPrograms)
{
    FakeFrontend host;
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        dsp3DO fast("DSP", nullptr), plain("DSP", nullptr);
        ObservingBus fastBus, plainBus;
        fastBus.bind(fast);
        plainBus.bind(plain);
        fast.reset();
        plain.reset();

        // Mostly short programs at word 0; every fourth one fills the whole
        // executable memory, so that fetches run past word 0x3FF.
        const unsigned size = round % 4 == 3 ? 0x400 : 16 + rng() % 120;
        const std::vector<uint16_t> code = randomProgram(rng, size);
        std::memcpy(fast.NMem, code.data(), code.size() * 2);
        for (unsigned i = 0; i < 0x80; ++i)
            fast.EIRam[i] = uint16_t(rng());
        for (unsigned i = 0; i < 0x100; ++i)
            fast.IRam[i] = uint16_t(rng());
        fast.EORam[0xEF] = uint16_t(round % 5 == 0 ? 0x7FFF : 0x238);
        fast.EORam[0xEB] = uint16_t(round % 7 == 0);
        fast.Y = rng() & 0xFFFFF000u;
        fast.AluFlags = rng() & 31;
        fast.M1 = int16_t(rng());
        fast.M2 = int16_t(rng());
        fast.A1 = int16_t(rng());
        fast.A2 = int16_t(rng());
        fast.LR = rng() % size;
        fast.RndSeed = rng() & 0x7FFFFFFF;
        fast.RunControl = 1;
        fast.restartNoWait(true);
        if (round % 3 == 0) {
            fast.RBASE = uint16_t((rng() % 64) * 4);
            fast.RMAP = uint16_t(rng() % 8);
            fast.OperandMask = uint16_t(rng() % 32);
        }
        std::memcpy(plain.NMem, fast.NMem, sizeof fast.NMem);
        std::memcpy(plain.EIRam, fast.EIRam, sizeof fast.EIRam);
        std::memcpy(plain.IRam, fast.IRam, sizeof fast.IRam);
        std::memcpy(plain.EORam, fast.EORam, sizeof fast.EORam);
        plain.PC = fast.PC;
        plain.Prefetch = fast.Prefetch;
        plain.CountDown = fast.CountDown;
        plain.ComputeWait = fast.ComputeWait;
        plain.JustBrunch = fast.JustBrunch;
        plain.Work = fast.Work;
        plain.RunControl = fast.RunControl;
        plain.RBASE = fast.RBASE;
        plain.RMAP = fast.RMAP;
        plain.OperandMask = fast.OperandMask;
        plain.Y = fast.Y;
        plain.AluFlags = fast.AluFlags;
        plain.M1 = fast.M1;
        plain.M2 = fast.M2;
        plain.A1 = fast.A1;
        plain.A2 = fast.A2;
        plain.LR = fast.LR;
        plain.RndSeed = fast.RndSeed;
        plain.shiftCode = fast.shiftCode;
        plain.wbPending = fast.wbPending;
        plain.wbAddress = fast.wbAddress;

        for (int batch = 0; batch < 12; ++batch) {
            const std::string where = "round " + std::to_string(round) + " batch " + std::to_string(batch);
            ASSERT_EQ(fast.pullSample(), steppedBatch(plain)) << where;
            expectSameState(fast, plain, where);
            ASSERT_EQ(fastBus.log, plainBus.log) << where;
            fastBus.log.clear();
            plainBus.log.clear();
            if (::testing::Test::HasFailure())
                return;
            // Program stores between batches: decoded fetches of the old
            // words must not survive them.
            if (batch % 3 == 1) {
                for (int k = 0; k < 4; ++k) {
                    const uint16_t at = uint16_t(rng() % size);
                    const uint16_t w = rng() % 2 ? randomOperand(rng) : uint16_t(rng() & 0x7FFF);
                    fast.writeProgramWord(at, w);
                    plain.writeProgramWord(at, w);
                }
            }
        }
    }
}
