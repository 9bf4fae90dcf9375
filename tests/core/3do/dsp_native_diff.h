// Differential rig of the DSP natives: one random state run twice, once by
// the interpreter from L + e until the program is left, Work clears or the
// clock budget stops it, once by the native; then memories, registers, the
// flags and the ordered calls through the five bindings are compared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp_3do.h"
#include "fake_frontend.h"

namespace dspdiff {

// CLIO's side of the bindings: FIFO contents from a seed, calls logged.
struct Bus : ADelegateAllow
{
    std::vector<std::string> log;
    uint32_t seed = 1;

    uint16_t next() { seed = seed * 1103515245u + 12345u; return uint16_t(seed >> 16); }
    uint16_t inStatus(int n) { log.push_back("in" + std::to_string(n)); return next(); }
    uint16_t outStatus(int n) { log.push_back("out" + std::to_string(n)); return next(); }
    uint16_t pop(int n) { log.push_back("pop" + std::to_string(n)); return next(); }
    void write(int n, uint16_t v) { log.push_back("w" + std::to_string(n) + "=" + std::to_string(v)); }
    void notify(uint16_t a, uint16_t v)
    {
        log.push_back("n" + std::to_string(a) + "=" + std::to_string(v));
    }
    void bind(dsp3DO &d)
    {
        d.fifoInStatus.bind<&Bus::inStatus>(this);
        d.fifoOutStatus.bind<&Bus::outStatus>(this);
        d.fifoPop.bind<&Bus::pop>(this);
        d.fifoWrite.bind<&Bus::write>(this);
        d.mailboxNotify.bind<&Bus::notify>(this);
    }
};

// Fills the data memories, registers, flags and the noise seed.
inline void randomState(dsp3DO &d, std::mt19937 &rng)
{
    for (uint16_t &w : d.EIRam) w = uint16_t(rng());
    for (uint16_t &w : d.IRam) w = uint16_t(rng());
    for (uint16_t &w : d.EORam) w = uint16_t(rng());
    d.LR = rng() & 0x3FF;
    d.RBASE = uint16_t((rng() & 0x3F) * 4);
    d.RMAP = uint16_t(rng() & 7);
    d.M1 = int16_t(rng());
    d.M2 = int16_t(rng());
    d.A1 = int16_t(rng());
    d.A2 = int16_t(rng());
    d.Y = rng() & 0xFFFFF000u;
    d.AluFlags = rng() & 31u;
    d.OperandMask = 0;
    d.RndSeed = rng();
    d.CountDown = int16_t(1000 + rng() % 20000);
    d.tmp_clock = int16_t(d.CountDown + int16_t(rng() % 600));
    d.ComputeWait = 0;
    d.Work = 1;
    d.RunControl = 1;
    d.JustBrunch = 0;
}

// Copies the memories and registers the natives touch.
inline void copyState(dsp3DO &to, const dsp3DO &from)
{
    std::memcpy(to.NMem, from.NMem, sizeof to.NMem);
    std::memcpy(to.EIRam, from.EIRam, sizeof to.EIRam);
    std::memcpy(to.IRam, from.IRam, sizeof to.IRam);
    std::memcpy(to.EORam, from.EORam, sizeof to.EORam);
    to.PC = from.PC;
    to.Prefetch = from.Prefetch;
    to.LR = from.LR;
    to.RBASE = from.RBASE;
    to.RMAP = from.RMAP;
    to.M1 = from.M1;
    to.M2 = from.M2;
    to.A1 = from.A1;
    to.A2 = from.A2;
    to.Y = from.Y;
    to.AluFlags = from.AluFlags;
    to.OperandMask = from.OperandMask;
    to.RndSeed = from.RndSeed;
    to.CountDown = from.CountDown;
    to.tmp_clock = from.tmp_clock;
    to.ComputeWait = from.ComputeWait;
    to.Work = from.Work;
    to.RunControl = from.RunControl;
    to.JustBrunch = from.JustBrunch;
}

struct Outcome
{
    bool exitByJump = false;     // left by a taken jump or branch, or a budget stop
    bool slept = false;          // ended by Sleep, whose clock the natives don't charge
    // Branch waits the natives leave out: a no-operation between an ALU
    // instruction and its conditional branch removes the wait in a native,
    // and the interpreter here runs by the same rule (later reads of the
    // clock countdown see the same value).
    int waitsRemoved = 0;
};

// Interprets from L + e until the next instruction lies outside [L, L + length),
// Work clears, a return is taken, or (at a backward branch) the budget is
// spent.
inline Outcome interpret(dsp3DO &d, uint32_t L, uint32_t e, uint32_t length)
{
    Outcome out;
    d.PC = uint16_t(L + e + 1);
    d.Prefetch = d.NMem[L + e];
    d.JustBrunch = 0;
    uint16_t previous = 0;       // the word executed before, when fresh
    for (int guard = 0; guard < 100000; ++guard) {
        const uint32_t at = d.JustBrunch ? d.PC : uint32_t(d.PC - 1);
        if (!d.Work || at < L || at >= L + length)
            break;
        const uint16_t word = d.Prefetch;
        const bool fresh = !d.JustBrunch;
        const bool branch = (word & 0x8000) && (word & 0x6000);
        if (fresh && branch && previous == 0x8000) {
            out.waitsRemoved += d.ComputeWait;
            d.ComputeWait = 0;
        }
        if (fresh)
            previous = word;
        d.step();
        const bool jumpWord = (word & 0x8000) && ((word & 0x6000) || ((word >> 10) & 7) == 1);
        out.exitByJump = fresh && jumpWord && d.JustBrunch;
        out.slept = fresh && word == 0x8380 && !d.Work;
        // A return leaves the native, wherever LR points.
        if (fresh && (word & 0xFF80) == 0x8200)
            break;
        // So does a call, also to a routine inside the program.
        if (fresh && (word & 0xFC00) == 0x8800)
            break;
        // The budget stop of a native: a taken backward branch past 568 clocks.
        if (out.exitByJump && d.PC >= L && d.PC < L + length && d.PC <= at &&
            uint16_t(uint16_t(d.tmp_clock) - uint16_t(d.CountDown)) > 568)
            break;
    }
    return out;
}

// Compares two DSPs after the runs; flagMask selects the live flags.
inline void expectSame(const dsp3DO &native, const dsp3DO &interp, uint32_t flagMask,
                       int extraClocks, const std::string &what)
{
    SCOPED_TRACE(what);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(native.EIRam[i], interp.EIRam[i]) << "EI " << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(native.IRam[i], interp.IRam[i]) << "I " << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(native.EORam[i], interp.EORam[i]) << "EO " << i;
    EXPECT_EQ(native.PC, interp.PC);
    EXPECT_EQ(native.Prefetch, interp.Prefetch);
    EXPECT_EQ(native.JustBrunch, interp.JustBrunch);
    EXPECT_EQ(native.Work, interp.Work);
    EXPECT_EQ(native.LR, interp.LR);
    EXPECT_EQ(native.RBASE, interp.RBASE);
    EXPECT_EQ(native.RMAP, interp.RMAP);
    EXPECT_EQ(native.M1, interp.M1);
    EXPECT_EQ(native.M2, interp.M2);
    EXPECT_EQ(native.A1, interp.A1);
    EXPECT_EQ(native.A2, interp.A2);
    EXPECT_EQ(native.Y, interp.Y);
    EXPECT_EQ(native.RndSeed, interp.RndSeed);
    EXPECT_EQ(native.AluFlags & flagMask, interp.AluFlags & flagMask);
    EXPECT_EQ(int(native.CountDown), int(interp.CountDown) - extraClocks);
}

// Two DSPs with one random state; the native runs on one, the interpreter on
// the other. D may be a test class derived from dsp3DO with natives of its own.
template <class D = dsp3DO>
class Rig
{
public:
    FakeFrontend host;
    std::unique_ptr<D> interp, native;
    Bus interpBus, nativeBus;

    Rig()
    {
        interp.reset(new D("DSP", nullptr));
        native.reset(new D("DSP", nullptr));
        interp->reset();
        native->reset();
        interpBus.bind(*interp);
        nativeBus.bind(*native);
    }

    // Loads `words` at L in both, gives both the same random state, runs both
    // from entry e and compares.
    void run(dspNativeFn fn, const std::vector<uint16_t> &words, uint32_t L, uint32_t e,
             uint32_t length, std::mt19937 &rng, uint32_t flagMask = 31,
             const std::string &what = std::string(),
             const std::function<void(dsp3DO &)> &prepare = nullptr)
    {
        const uint32_t seed = rng();
        for (size_t i = 0; i < words.size(); ++i)
            interp->NMem[L + i] = words[i];
        randomState(*interp, rng);
        if (prepare)
            prepare(*interp);
        copyState(*native, *interp);
        interpBus.log.clear();
        nativeBus.log.clear();
        interpBus.seed = nativeBus.seed = seed;
        const Outcome o = interpret(*interp, L, e, length);
        native->PC = uint16_t(L + e);
        native->Prefetch = 0xDEAD;
        const int result = ((*native).*fn)(L);
        EXPECT_EQ(result, 0);
        expectSame(*native, *interp, flagMask, o.exitByJump ? 1 : (o.slept ? -1 : 0), what);
        EXPECT_EQ(nativeBus.log, interpBus.log) << what;
    }
};

}  // namespace dspdiff
