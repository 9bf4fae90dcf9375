// The natives the optimiser generated from the assembled test programs,
// compiled into the DSP as its built-in table (the same path as a build with
// generated sources), against the interpreter: every native entered at every
// offset of its entry list, at two load addresses and from many random
// states, and whole DSP runs of the programs with and without the natives.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dsp_gen_programs.h"
#include "dsp_native_diff.h"

namespace {

using dspfile::Program;

constexpr uint32_t SubroutineAt = 0x3A0;   // where a per-program run finds the callee

std::string str(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

std::string baseName(const Program &p) { return p.name.substr(0, p.name.find('.')); }

// Index of the table record whose name is the program's full name.
int recordOf(const Program &p)
{
    const dspInstrumentSet &t = dspBuiltinInstruments();
    const std::string prefix = baseName(p) + "_" + std::to_string(p.code.size()) + "_";
    for (int32_t i = 0; i < t.count; ++i)
        if (std::string(t.records[i].name).rfind(prefix, 0) == 0)
            return i;
    return -1;
}

// The names of the program's resources, in order.
std::vector<std::string> resourceNames(const Program &p)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : p.names) {
        if (c == 0) {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Loads the program at L and patches its relocations as the guest's loader
// would: code-relative fields get L added, every other field (a chain's
// words included) the resource's address or value.
void load(dsp3DO &d, const Program &p, uint32_t L, uint32_t subroutine = SubroutineAt)
{
    std::vector<uint16_t> w = p.code;
    const std::vector<std::string> names = resourceNames(p);
    for (const dspfile::Relocation &r : p.relocations) {
        const uint16_t mask = uint16_t((1u << r.width) - 1u);
        const std::string &name = names.at(r.resource);
        uint16_t value = uint16_t(0x140 + 3 * r.resource);
        if (name == "sub")
            value = uint16_t(subroutine);
        else if (name == "far")
            value = 0x3C0;
        else if (name == "k")
            value = 0x0123;
        else if (name == "r")
            value = 5;
        if (r.flags & dspgen::KeepNumber) {
            w[r.codeIndex] = uint16_t((w[r.codeIndex] & ~mask) | ((w[r.codeIndex] + L) & mask));
            continue;
        }
        uint32_t at = r.codeIndex;
        for (int guard = 0; guard < 64; ++guard) {
            const uint32_t next = w[at] & mask;
            w[at] = uint16_t((w[at] & ~mask) | (value & mask));
            if (!(r.flags & dspgen::Chain) || next == 0 || next >= w.size())
                break;
            at = next;
        }
    }
    for (size_t i = 0; i < w.size(); ++i)
        d.NMem[L + i] = w[i];
}

bool isFlagBranch(uint16_t w)
{
    const unsigned mode = (w >> 13) & 3;
    return (w & 0x8000) && mode != 0 && !(mode == 2 && (w & 0xC00) == 0);
}

// Interprets from L + e until the state the native left is reached, and says
// how the clocks of the two may differ: the native charges the refetch after
// a taken jump or branch it leaves by (one more), no clock for Sleep (one
// less), and not the ALU wait the interpreter still has left at a branch.
struct Span
{
    int extra = 0;
    uint32_t flagMask = 31;
    bool reached = false;
    bool slept = false;
};

int failureCount()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

Span interpret(dsp3DO &d, const dsp3DO &native, uint32_t L, uint32_t e, uint32_t end)
{
    Span s;
    d.PC = uint16_t(L + e + 1);
    d.Prefetch = d.NMem[L + e];
    d.JustBrunch = 0;
    int leftover = 0;
    bool previousAlu = false;
    for (int guard = 0; guard < 200000; ++guard) {
        const uint32_t at = d.JustBrunch ? d.PC : uint32_t(d.PC - 1);
        if (at < L || at >= L + end) {
            s.reached = true;
            return s;
        }
        const uint16_t word = d.Prefetch;
        const bool fresh = !d.JustBrunch;
        const int wait = d.ComputeWait;
        d.step();
        if (fresh && (word & 0x8000)) {
            // Conditional-branch words and the branch to the accumulator pay
            // the wait; the native pays it only right after the ALU.
            const bool conditional = ((word >> 13) & 3) != 0;
            if ((conditional && !(previousAlu && isFlagBranch(word))) || word == 0x8080)
                leftover += wait;
        }
        previousAlu = fresh && !(word & 0x8000);
        s.extra = -leftover;
        if (!d.Work) {
            s.extra = -1 - leftover;
            s.flagMask = 0;
            s.slept = true;
            s.reached = true;
            return s;
        }
        if (!fresh || !d.JustBrunch) {
            if (!fresh && d.JustBrunch && native.JustBrunch && native.PC == d.PC &&
                native.CountDown == int16_t(d.CountDown + leftover)) {
                s.reached = true;
                return s;
            }
            continue;
        }
        const unsigned kind = (word >> 10) & 7;
        const bool special = (word & 0xE000) == 0x8000;
        if (special && (kind == 2 || word == 0x8200 || word == 0x8080)) {
            s.reached = true;   // call, return, branch to the accumulator
            return s;
        }
        // A taken jump or branch: the native goes on inside unless it left here.
        if (native.JustBrunch && native.PC == d.PC &&
            native.CountDown == int16_t(d.CountDown + leftover - 1)) {
            s.extra = 1 - leftover;
            s.reached = true;
            return s;
        }
    }
    return s;
}

struct Pair
{
    FakeFrontend host;
    std::unique_ptr<dsp3DO> interp, native;
    dspdiff::Bus interpBus, nativeBus;

    Pair()
    {
        interp.reset(new dsp3DO("DSP", nullptr));
        native.reset(new dsp3DO("DSP", nullptr));
        interp->reset();
        native->reset();
        interpBus.bind(*interp);
        nativeBus.bind(*native);
    }
};

}  // namespace

TEST(DspGeneratedNatives, EveryProgramIsInTheTableWithItsNative)
{
    const dspInstrumentSet &t = dspBuiltinInstruments();
    const std::vector<Program> programs = dspgen::programs();
    EXPECT_EQ(t.count, int32_t(programs.size()));
    for (const Program &p : programs) {
        const int r = recordOf(p);
        ASSERT_GE(r, 0) << p.name;
        EXPECT_EQ(t.records[r].size, p.code.size() - 2) << p.name;
        EXPECT_EQ(t.records[r].clock_count, 40u) << p.name;
        EXPECT_NE(t.natives[r].native, nullptr) << p.name;
        ASSERT_GE(t.natives[r].entryCount, 1u) << p.name;
        EXPECT_EQ(t.natives[r].entries[0], 0u) << p.name;
    }
    // Records in the folder's order: names ascending, ignoring case.
    for (int32_t i = 1; i < t.count; ++i)
        EXPECT_LT(str(AString(t.records[i - 1].name).toLower()),
                  str(AString(t.records[i].name).toLower()));
}

TEST(DspGeneratedNatives, EachEntryLeavesTheInterpretersState)
{
    const dspInstrumentSet &t = dspBuiltinInstruments();
    std::mt19937 rng(20261214);
    Pair pair;
    int runs = 0;
    for (const Program &p : dspgen::programs()) {
        const int r = recordOf(p);
        ASSERT_GE(r, 0) << p.name;
        const dspInstrumentNative &nat = t.natives[r];
        // The end of the last instruction the native covers.
        const uint32_t end = uint32_t(p.code.size() - 2);
        for (uint32_t L : {0u, 0x180u}) {
            for (uint32_t k = 0; k < nat.entryCount; ++k) {
                const uint32_t e = nat.entries[k];
                for (int trial = 0; trial < 24; ++trial) {
                    const std::string what = p.name + " at " + std::to_string(L) + " entry " +
                                             std::to_string(e) + " trial " +
                                             std::to_string(trial);
                    SCOPED_TRACE(what);
                    dsp3DO &I = *pair.interp, &N = *pair.native;
                    std::memset(I.NMem, 0, sizeof I.NMem);
                    load(I, p, L);
                    dspdiff::randomState(I, rng);
                    dspdiff::copyState(N, I);
                    pair.interpBus.log.clear();
                    pair.nativeBus.log.clear();
                    pair.interpBus.seed = pair.nativeBus.seed = rng();
                    N.PC = uint16_t(L + e);
                    N.Prefetch = 0xDEAD;
                    ASSERT_EQ((N.*nat.native)(L), 0);
                    const Span s = interpret(I, N, L, e, end);
                    ASSERT_TRUE(s.reached);
                    if (s.slept) {
                        // Sleep leaves PC and the prefetch as they are; the
                        // next frame starts over at word 0.
                        N.PC = I.PC;
                        N.Prefetch = I.Prefetch;
                    }
                    const int failures = failureCount();
                    dspdiff::expectSame(N, I, s.flagMask, s.extra, what);
                    EXPECT_EQ(pair.nativeBus.log, pair.interpBus.log);
                    if (failureCount() != failures)
                        goto next;
                    ++runs;
                }
            }
        }
    next:;
    }
    EXPECT_GT(runs, 1000);
}

TEST(DspGeneratedNatives, RunsBindEveryProgramAndGiveTheInterpretersSamples)
{
    const std::vector<Program> programs = dspgen::programs();
    // All programs back to back, each patched for where it lies: the DSP
    // binds every one of them.
    {
        FakeFrontend host;
        dsp3DO dsp("DSP", nullptr);
        dsp.reset();
        uint32_t L = 0, sub = 0;
        for (const Program &p : programs) {
            if (baseName(p) == "subroutine")
                sub = L;
            L += uint32_t(p.code.size());
        }
        ASSERT_LE(L, 1024u);
        L = 0;
        for (const Program &p : programs) {
            load(dsp, p, L, sub);
            L += uint32_t(p.code.size());
        }
        for (uint32_t i = 0; i < L; ++i)
            dsp.writeProgramWord(uint16_t(i), dsp.NMem[i]);
        dsp.bindPrograms();
        const std::string text = str(dsp.instrumentsText());
        for (const Program &p : programs)
            EXPECT_NE(text.find("\t" + baseName(p) + "_" + std::to_string(p.code.size()) + "_"),
                      std::string::npos)
                << p.name << "\n" << text;
        EXPECT_EQ(dsp.boundCount, int32_t(programs.size()));
    }

    // One program (and the callee of the caller) per machine: frames with
    // the natives against frames of the interpreter alone.
    static const dspInstrumentSet none{nullptr, nullptr, 0};
    const Program *subroutine = nullptr;
    for (const Program &p : programs)
        if (baseName(p) == "subroutine")
            subroutine = &p;
    ASSERT_NE(subroutine, nullptr);
    for (const Program &p : programs) {
        SCOPED_TRACE(p.name);
        FakeFrontend host;
        dsp3DO withNatives("DSP", nullptr), interpreted("DSP", nullptr, none);
        dspdiff::Bus busN, busI;
        std::mt19937 rng(7);
        for (dsp3DO *d : {&withNatives, &interpreted}) {
            d->reset();
            (d == &withNatives ? busN : busI).bind(*d);
        }
        for (int i = 0; i < 128; ++i) {
            const uint16_t v = uint16_t(rng() & 0x0FFF);
            withNatives.writeEIRam(uint16_t(i), v);
            interpreted.writeEIRam(uint16_t(i), v);
        }
        for (dsp3DO *d : {&withNatives, &interpreted}) {
            load(*d, p, 0);
            load(*d, *subroutine, SubroutineAt);
            for (uint32_t i = 0; i < 1024; ++i)
                d->writeProgramWord(uint16_t(i), d->NMem[i]);
            d->writeRunControl(1);
            d->restartNoWait(true);
        }
        for (int frame = 0; frame < 12; ++frame) {
            const uint32_t a = withNatives.pullSample(), b = interpreted.pullSample();
            ASSERT_EQ(a, b) << "frame " << frame;
        }
        // The natives did run: the program is bound.
        EXPECT_NE(str(withNatives.instrumentsText()).find("\t" + baseName(p) + "_"),
                  std::string::npos);
        EXPECT_EQ(busN.log, busI.log);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(withNatives.IRam[i], interpreted.IRam[i]) << "I " << i;
        EXPECT_EQ(std::memcmp(withNatives.EORam, interpreted.EORam, sizeof withNatives.EORam), 0);
    }
}
