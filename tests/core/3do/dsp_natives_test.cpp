// The natives of known DSP programs: names proven by the rebuilds, the
// programs' edge cases, and the interpreter as the reference.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsp_native_diff.h"
#include "dsp_native_programs.h"

using namespace dsprebuild;

namespace {

std::string str(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

const Rebuild &find(const std::vector<Rebuild> &list, const char *name)
{
    for (const Rebuild &r : list)
        if (std::string(r.fullName) == name)
            return r;
    ADD_FAILURE() << "no rebuild " << name;
    return list.front();
}

// One DSP with a rebuilt program loaded at L, its data chains at the given
// I-memory addresses.
class NativeRun : public ::testing::Test
{
protected:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;
    dspdiff::Bus bus;
    const std::vector<Rebuild> programs = testedPrograms();
    uint32_t L = 0x123;

    void SetUp() override
    {
        dsp.reset(new dsp3DO("DSP", nullptr));
        dsp->reset();
        bus.bind(*dsp);
    }
    // Loads the program with chain i at 0x100 + 0x10 * i holding values[i],
    // calls the native at entry e; returns the clocks it charged.
    int call(const Rebuild &r, const std::vector<int> &values, uint32_t e = 0)
    {
        std::vector<uint16_t> addresses;
        for (size_t i = 0; i < dataCount(r); ++i)
            addresses.push_back(uint16_t(0x100 + 0x10 * i));
        const std::vector<uint16_t> w = loaded(r, L, addresses);
        for (size_t i = 0; i < w.size(); ++i)
            dsp->NMem[L + i] = w[i];
        for (size_t i = 0; i < addresses.size(); ++i)
            dsp->IRam[addresses[i] & 0xFF] = uint16_t(i < values.size() ? values[i] : 0x5555);
        dsp->CountDown = 10000;
        dsp->PC = uint16_t(L + e);
        dsp->JustBrunch = 0;
        EXPECT_EQ(((*dsp).*(r.native))(L), 0);
        return 10000 - dsp->CountDown;
    }
    int16_t chain(size_t i) const { return int16_t(dsp->IRam[(0x10 * i) & 0xFF]); }
    bool flag(uint32_t bit) const { return dsp->AluFlags & bit; }
};

enum : uint32_t { X = 1, Z = 2, V = 4, N = 8, C = 16 };

}  // namespace

TEST(DspNativeNames, RebuildsProveTheirNames)
{
    for (const Rebuild &r : allPrograms()) {
        EXPECT_EQ(fullNameOf(r.program, r.words), r.fullName);
        ASSERT_GE(r.words.size(), 2u);
        EXPECT_EQ(r.words[r.words.size() - 2], 0x8380) << r.fullName;
        EXPECT_EQ(r.words.back(), 0x8000) << r.fullName;
    }
    // The dormant natives' words are not proven: no record binds them.
    for (const Rebuild &r : dormantPrograms()) {
        EXPECT_NE(fullNameOf(r.program, r.words), r.fullName);
        const dspInstrumentSet &t = dspBuiltinInstruments();
        for (int32_t i = 0; i < t.count; ++i)
            EXPECT_NE(std::string(t.records[i].name), r.fullName);
    }
}

TEST_F(NativeRun, CopyAndProduct)
{
    const Rebuild &thru = find(programs, "thru_4_A8SE4T");
    EXPECT_EQ(call(thru, {0x1111, 0x2222}), 2);
    EXPECT_EQ(chain(0), 0x2222);
    EXPECT_EQ(dsp->PC, L + 3);
    EXPECT_EQ(dsp->Prefetch, 0x8380);
    EXPECT_EQ(dsp->JustBrunch, 0);

    struct Row { int m1, m2, out; bool n, z; };
    const Row rows[] = {
        {-32768, -32768, -32768, true, false},   // wraps to 0x80000000
        {16384, 16384, 8192, false, false},
        {-1, 1, -1, true, false},                // rounded toward minus infinity
        {0, 1234, 0, false, true},
    };
    for (const char *name : {"multiply_6_2ME4N59", "fixedmonosample_6_2ME4N59"}) {
        for (const Row &r : rows) {
            dsp->AluFlags = C | V;
            EXPECT_EQ(call(find(programs, name), {r.m1, r.m2, 0x7777}), 4);
            EXPECT_EQ(chain(2), r.out) << name << " " << r.m1 << "*" << r.m2;
            EXPECT_EQ(flag(N), r.n);
            EXPECT_EQ(flag(Z), r.z);
            EXPECT_FALSE(flag(C) || flag(V));
            EXPECT_EQ(dsp->PC, L + 5);
        }
    }
}

TEST_F(NativeRun, SaturatingDifferenceAndProductPlus)
{
    const Rebuild &sub = find(programs, "subtract_6_328FSBP");
    struct Row { int a, b, out; uint32_t set, clear; };
    const Row rows[] = {
        {32767, -1, 32767, V | N, 0},
        {-32768, 1, -32768, V, N},
        {1234, 1234, 0, Z | C | X, V | N},
        {5, 7, -2, N, V | Z | C},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(call(sub, {r.a, r.b, 0}), 4);
        EXPECT_EQ(chain(2), r.out) << r.a << "-" << r.b;
        EXPECT_EQ(dsp->AluFlags & r.set, r.set) << r.a << "-" << r.b;
        EXPECT_EQ(dsp->AluFlags & r.clear, 0u) << r.a << "-" << r.b;
    }
    EXPECT_EQ(dsp->PC, L + 5);

    // 16384 * 32767 gives 16383; + 30000 saturates, or wraps to -19153.
    EXPECT_EQ(call(find(programs, "timesplus_7_2V10RFM"), {16384, 32767, 30000, 0}), 5);
    EXPECT_EQ(chain(3), 32767);
    EXPECT_TRUE(flag(V) && flag(N));
    EXPECT_EQ(dsp->Y, 0x7FFFF000u);
    EXPECT_EQ(call(find(programs, "timesplus_7_3DTRHPM"), {16384, 32767, 30000, 0}), 5);
    EXPECT_EQ(chain(3), -19153);
    EXPECT_EQ(dsp->PC, L + 6);
}

TEST_F(NativeRun, ProbeAndOrderedCopies)
{
    const Rebuild &probe = find(programs, "probe_8_246SB4C");
    // Bit 3 set: nothing copied, out by the branch to the end.
    EXPECT_EQ(call(probe, {0x0008, 0x4444, 0x0130}), 7);
    EXPECT_EQ(chain(1), 0x4444);
    EXPECT_EQ(dsp->PC, L + 6);
    EXPECT_EQ(dsp->JustBrunch, 1);
    EXPECT_EQ(dsp->Prefetch, dsp->NMem[L + 4]);
    // Clear: [4] <= [[5]].
    dsp->IRam[0x30] = 0x6789;
    EXPECT_EQ(call(probe, {0x0007, 0x4444, 0x0130}), 9);
    EXPECT_EQ(chain(1), 0x6789);
    EXPECT_EQ(dsp->PC, L + 7);
    EXPECT_EQ(dsp->JustBrunch, 0);
    EXPECT_TRUE(flag(Z) && flag(X));

    struct Row { const char *name; int a, b, out, clocks; };
    const Row rows[] = {
        {"maximum_11_3MOPBEL", 5, 5, 5, 9},
        {"maximum_11_3MOPBEL", 32767, -32768, 32767, 9},
        {"maximum_11_3MOPBEL", -32768, 32767, 32767, 10},
        {"maximum_11_3MOPBEL", -3, 4, 4, 10},
        {"minimum_11_2K7I11H", 5, 5, 5, 9},
        {"minimum_11_2K7I11H", 32767, -32768, -32768, 10},
        {"minimum_11_2K7I11H", -32768, 32767, -32768, 9},
    };
    for (const Row &r : rows) {
        const int clocks = call(find(programs, r.name), {r.a, r.b, 0x1111});
        EXPECT_EQ(clocks, r.clocks) << r.name << " " << r.a << " " << r.b;
        EXPECT_EQ(chain(2), r.out) << r.name << " " << r.a << " " << r.b;
        EXPECT_EQ(dsp->JustBrunch, r.clocks == 10);
        EXPECT_EQ(dsp->PC, r.clocks == 10 ? L + 9 : L + 10);
    }
    // Entered at 7: only the copy of [8].
    EXPECT_EQ(call(find(programs, "maximum_11_3MOPBEL"), {-7, 100, 0}, 7), 2);
    EXPECT_EQ(chain(2), -7);
}

// Each native at each entry offset against the interpreter, 10,000 random
// states (memories, registers, flags, noise seed, FIFO contents, addresses).
class DspNativeDiff : public ::testing::TestWithParam<size_t>
{
};

TEST_P(DspNativeDiff, AsInterpreted)
{
    const Rebuild r = testedPrograms()[GetParam()];
    dspdiff::Rig<> rig;
    std::mt19937 rng(2024 + uint32_t(GetParam()));
    const uint32_t n = uint32_t(r.words.size());
    std::vector<uint32_t> entries = {0};
    entries.insert(entries.end(), r.entries.begin(), r.entries.end());
    for (uint32_t e : entries) {
        for (int i = 0; i < 10000; ++i) {
            const uint32_t L = rng() % (1024 - n + 1);
            std::vector<uint16_t> addresses;
            for (size_t k = 0; k < dataCount(r); ++k)
                addresses.push_back(uint16_t(rng()));
            rig.run(r.native, loaded(r, L, addresses), L, e, n - 2, rng, 31,
                    std::string(r.fullName) + " entry " + std::to_string(e) + " at " +
                        std::to_string(L));
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// The mixers' sums where every operand is an EI or I word, as the mixers are
// loaded (random addresses seldom give that for 16 or 24 operands): small
// values that never clip, full-scale ones that clip both ways, and one operand
// moved to a special address, whose read must come in order.
TEST(DspNativeMixers, SumsOnEiAndIWordsAsInterpreted)
{
    const std::vector<Rebuild> all = testedPrograms();
    for (const char *name :
         {"mixer2x2_20_1N5IC3N", "mixer4x2_32_ENNM2S", "mixer8x2_56_3Q279T0", "mixer8x2_57_5RMARD",
          "mixer12x2_80_1S70CSM", "mixer8x2amp_59_2G0PPTI", "submixer2x2_20_3VH46NH",
          "submixer4x2_32_3O6RGK5", "submixer8x2_56_94RHFQ"}) {
        const Rebuild &r = find(all, name);
        ASSERT_EQ(std::string(r.fullName), name);
        dspdiff::Rig<> rig;
        std::mt19937 rng(11);
        const uint32_t n = uint32_t(r.words.size());
        for (int i = 0; i < 3000; ++i) {
            const uint32_t L = rng() % (1024 - n + 1);
            std::vector<uint16_t> addresses;
            for (size_t k = 0; k < dataCount(r); ++k)
                addresses.push_back(uint16_t(rng() % 2 ? rng() % 0xD0 : 0x100 + rng() % 0x200));
            const int kind = i % 3;
            if (kind == 2)
                addresses[rng() % addresses.size()] =
                    uint16_t(rng() % 2 ? 0xD0 + rng() % 0x30 : 0x300 + rng() % 0x100);
            const auto small = [&](dsp3DO &d) {
                if (kind != 0)
                    return;
                for (uint16_t a : addresses) {
                    const uint16_t v = uint16_t(int(rng() % 0x400) - 0x200);
                    if (a < 0xD0)
                        d.EIRam[a & 0x7F] = v;
                    else
                        d.IRam[a & 0xFF] = v;
                }
            };
            rig.run(r.native, loaded(r, L, addresses), L, 0, n - 2, rng, 31,
                    std::string(name) + " kind " + std::to_string(kind) + " at " +
                        std::to_string(L),
                    small);
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

// A register-base word right after a taken branch runs in the branch's refill
// slot: the players whose first test branches over one (the data-ready wait
// looping back, the skipped reset) leave the bank it names, as interpreted.
TEST(DspNativeSlot, RegisterBaseAfterATakenBranch)
{
    const std::vector<Rebuild> all = testedPrograms();
    for (const char *name : {"adpcmhalfmono_71_374U9P3", "adpcmvarstereo_77_12BDCLP"}) {
        const Rebuild &r = find(all, name);
        dspdiff::Rig<> rig;
        std::mt19937 rng(7);
        const uint32_t n = uint32_t(r.words.size()), L = 0x40;
        std::vector<uint16_t> addresses;
        for (size_t k = 0; k < dataCount(r); ++k)
            addresses.push_back(uint16_t(0x120 + k));
        const std::vector<uint16_t> words = loaded(r, L, addresses);
        for (int i = 0; i < 200; ++i) {
            rig.run(r.native, words, L, 0, n - 2, rng, 31, name, [&](dsp3DO &d) {
                d.iwriteh(uint16_t(words[1] & 0x3FF), 0);     // not ready / no reset
                d.RBASE = 0xFC;
                d.tmp_clock = d.CountDown;                      // the budget unspent
            });
            EXPECT_EQ(rig.native->RBASE, uint16_t((words[3] & 0x3F) * 4)) << name;
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Natives, DspNativeDiff,
                         ::testing::Range(size_t(0), testedPrograms().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(testedPrograms()[info.param].fullName);
                         });

TEST_F(NativeRun, DirectOutputsMixersAndSplit)
{
    // 0x7000 + 0x2000 on the right bus: wrapped, or clipped to 0x7FFF.
    dsp->IRam[0x07] = 0x7000;
    dsp->IRam[0x06] = 0x0100;
    EXPECT_EQ(call(find(programs, "directout_8_3HKPJLR"), {0x0011, 0x2000}), 6);
    EXPECT_EQ(dsp->IRam[0x07], 0x9000);
    EXPECT_EQ(dsp->IRam[0x06], 0x0111);
    EXPECT_TRUE(flag(V) && flag(N) && flag(X));
    EXPECT_EQ(dsp->PC, L + 7);
    dsp->IRam[0x07] = 0x7000;
    EXPECT_EQ(call(find(programs, "directout_8_3U6IBDN"), {0x0011, 0x2000}), 6);
    EXPECT_EQ(dsp->IRam[0x07], 0x7FFF);
    EXPECT_EQ(dsp->Y, 0x7FFFF000u);

    const Rebuild &add = find(programs, "add_6_3MDB7BH");
    EXPECT_EQ(call(add, {-30000, -30000, 0}), 4);
    EXPECT_EQ(chain(2), -32768);
    EXPECT_TRUE(flag(V) && !flag(N));

    // Mixer 2x2: chains g0 s0 g0' g1 s1 g1' (sample words shared by both halves).
    const Rebuild &mix = find(programs, "mixer2x2_20_1N5IC3N");
    dsp->IRam[0x06] = 0;
    dsp->IRam[0x07] = 0;
    // (-32768)^2 is the first product unclipped (0x80000000), then + 0.
    EXPECT_EQ(call(mix, {-32768, -32768, 16384, 0, 0, 0}), 18);
    EXPECT_EQ(int16_t(dsp->IRam[0x06]), -32768);
    EXPECT_EQ(int16_t(dsp->IRam[0x07]), 16384 * -32768 / 32768);
    // Two full-scale products clip the sum.
    dsp->IRam[0x06] = 0;
    EXPECT_EQ(call(mix, {32767, 32767, 0, 32767, 32767, 0}), 18);
    EXPECT_EQ(dsp->IRam[0x06], 0x7FFF);

    // Amplitude 0 leaves the buses.
    const Rebuild &amp = find(programs, "mixer8x2amp_59_2G0PPTI");
    dsp->IRam[0x06] = 0x1234;
    dsp->IRam[0x07] = 0x4321;
    std::vector<int> values(dataCount(amp), 20000);
    values.back() = 0;
    EXPECT_EQ(call(amp, values), 57);
    EXPECT_EQ(dsp->IRam[0x06], 0x1234);
    EXPECT_EQ(dsp->IRam[0x07], 0x4321);

    // splitexec: a zero mask always branches; both ways continue at L + 5.
    const Rebuild &split = find(programs, "splitexec_7_1HRKREH");
    for (int counter : {0, 1, 0x7FFF}) {
        dsp->IRam[0x05] = uint16_t(counter);
        EXPECT_EQ(call(split, {0}), 7);
        EXPECT_EQ(dsp->PC, L + 5);
        EXPECT_EQ(dsp->JustBrunch, 1);
    }
    dsp->IRam[0x05] = 3;
    EXPECT_EQ(call(split, {1}), 6);
    EXPECT_EQ(dsp->PC, L + 6);
    EXPECT_EQ(dsp->Prefetch, 0x8380);
    EXPECT_EQ(dsp->JustBrunch, 0);
}

TEST_F(NativeRun, SubmixersSaturateEachPartialSum)
{
    // Chains: left gains, left output, right gains, right output, then the
    // shared inputs.
    const Rebuild &sub2 = find(programs, "submixer2x2_20_3VH46NH");
    const int q = 24576;   // 0.75
    // 0.75 * 1 + 0.75 * 1 saturates, so the 4-term sum 0.75 0.75 -0.75 0 gives 0.25.
    const Rebuild &sub4 = find(programs, "submixer4x2_32_3O6RGK5");
    std::vector<int> v(dataCount(sub4), 0);
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)] = i == 2 ? -q : (i == 3 ? 0 : q);   // left gains
        v[size_t(5 + i)] = 0;                             // right gains
        v[size_t(10 + i)] = 32767;                        // inputs
    }
    EXPECT_EQ(call(sub4, v), 30);
    EXPECT_EQ(chain(4), 8192);   // 0.25
    EXPECT_EQ(chain(9), 0);
    EXPECT_TRUE(flag(Z) && flag(X));

    // Two terms of 32767 * 32767 saturate; the pass then reports V = 0, X = 0.
    std::vector<int> w = {32767, 32767, 0, 0, 0, 0, 32767, 32767};
    EXPECT_EQ(call(sub2, w), 18);
    EXPECT_EQ(chain(2), 32767);
    EXPECT_EQ(chain(5), 0);
    // Right output last: gains 0 give 0, Z and X.
    EXPECT_TRUE(flag(Z) && flag(X) && !flag(V));
    w = {0, 0, 0, 32767, 32767, 0, 32767, 32767};
    EXPECT_EQ(call(sub2, w), 18);
    EXPECT_EQ(chain(5), 32767);
    EXPECT_FALSE(flag(V) || flag(X) || flag(Z) || flag(N));
    // Negative saturation: -32768 with N and X.
    w = {0, 0, 0, -32768, -32768, 0, 32767, 32767};
    EXPECT_EQ(call(sub2, w), 18);
    EXPECT_EQ(chain(5), -32768);
    EXPECT_TRUE(flag(N) && flag(X));
}

TEST_F(NativeRun, NoiseSources)
{
    const Rebuild &noise = find(programs, "noise_6_2625G8H");
    dsp->RndSeed = 0;
    const int values[3] = {0, 21468, 9988};
    const uint32_t seeds[3] = {12345, 1406932606, 654583775};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call(noise, {32767, 0}), 4);
        EXPECT_EQ(dsp->M1, values[i]);
        EXPECT_EQ(dsp->RndSeed, seeds[i]);
        EXPECT_EQ(chain(1), (values[i] * 32767) >> 15);
    }

    // randomhold: chains phase, rate, held (also [8]), amplitude [9], out [10].
    const Rebuild &hold = find(programs, "randomhold_13_8QD1RF");
    dsp->RndSeed = 0;
    EXPECT_EQ(call(hold, {0x1000, 0, 0x4000, 0x4000, 0}), 11);
    EXPECT_EQ(dsp->RndSeed, 0u);
    EXPECT_EQ(chain(4), 0x2000);
    EXPECT_EQ(call(hold, {-1, 1, 0x4000, 0x4000, 0}), 13);   // 0xFFFF + 1 wraps
    EXPECT_EQ(chain(0), 0);
    EXPECT_EQ(chain(2), 0);                                    // the first noise value
    EXPECT_EQ(dsp->RndSeed, 12345u);
    EXPECT_EQ(dsp->PC, L + 12);
}

TEST_F(NativeRun, RedNoiseMovesTowardTheNewValue)
{
    // Chains: phase, rate, previous, current, halved phase, amplitude, output.
    const Rebuild &red = find(programs, "rednoise_21_39AGJFV");
    struct Row
    {
        int phase, rate, previous, current; uint32_t entry; uint32_t y;
        int clocks, phaseAfter, half, previousAfter, currentAfter, out;
    };
    const Row rows[] = {
        // Halfway from 1000 to 3000, full amplitude: 2000 * 32767 >> 15.
        {0x8000, 0, 1000, 3000, 0, 0, 18, 0x8000, 16384, 1000, 3000, 1999},
        // The phase is halved as unsigned: 0xFFFE gives 32767.
        {0xFFFE, 0, 0, 32767, 0, 0, 18, 0xFFFE, 32767, 0, 32767, 32765},
        // 0xFFFF + 1 wraps: the current value becomes the previous one and
        // the first noise value (0) the current one.
        {0xFFFF, 1, 1000, 3000, 0, 0, 21, 0, 0, 3000, 0, 2999},
        // Entered at 8: the phase is the Y left by the code before it.
        {0x1234, 0x4321, 0, 2000, 8, 0x80000000u, 11, 0x1234, 16384, 0, 2000, 999},
    };
    for (const Row &r : rows) {
        dsp->RndSeed = 0;
        dsp->Y = r.y;
        const int clocks = call(red, {r.phase, r.rate, r.previous, r.current, 0x5555, 32767, 0},
                                r.entry);
        SCOPED_TRACE(r.phase);
        EXPECT_EQ(clocks, r.clocks);
        EXPECT_EQ(uint16_t(chain(0)), r.phaseAfter);
        EXPECT_EQ(chain(4), r.half);
        EXPECT_EQ(chain(2), r.previousAfter);
        EXPECT_EQ(chain(3), r.currentAfter);
        EXPECT_EQ(chain(6), r.out);
        EXPECT_EQ(dsp->RndSeed, r.clocks == 21 ? 12345u : 0u);
        EXPECT_EQ(dsp->PC, L + 20);
        EXPECT_EQ(dsp->Prefetch, 0x8380);
        EXPECT_FALSE(flag(C) || flag(V));
    }
}

TEST_F(NativeRun, ChainTailAndTap)
{
    // The tail: chains [4] pointer for the host's data, [7] pointer of the reply.
    const Rebuild &tail = find(programs, "tail_16_1RDBTSR");
    dsp->IRam[0x04] = 1000;
    dsp->EORam[0xEC] = 0;
    EXPECT_EQ(call(tail, {0x0140, 0x0150}), 11);
    EXPECT_EQ(dsp->EORam[0x00], uint16_t(1000 - (10000 - 7)));   // read after 7 clocks
    EXPECT_EQ(dsp->Work, 0);
    EXPECT_EQ(dsp->PC, L + 13);
    EXPECT_EQ(dsp->Prefetch, 0x8380);
    // With data from the host: stored through [4], answered from [[7]].
    dsp->Work = 1;
    dsp->EORam[0xEC] = 8;
    dsp->EORam[0xED] = 0xBEEF;
    dsp->IRam[0x50] = 0x1234;
    EXPECT_EQ(call(tail, {0x0140, 0x0150}), 15);
    EXPECT_EQ(dsp->IRam[0x40], 0xBEEF);
    EXPECT_EQ(dsp->EORam[0xED], 0x1234);
    EXPECT_EQ(dsp->EORam[0xEC], 4);
    // Entered at 8: only the report.
    dsp->Work = 1;
    dsp->EORam[0xEC] = 8;
    EXPECT_EQ(call(tail, {0x0140, 0x0150}, 8), 4);
    EXPECT_EQ(dsp->EORam[0xEC], 8);
    EXPECT_EQ(dsp->EORam[0x00], uint16_t(1000 - 10000));
    dsp->Work = 1;
    EXPECT_EQ(call(find(programs, "tail_16_3J1VA1M"), {0x0140, 0x0150}, 8), 4);
    EXPECT_EQ(dsp->EORam[0x00], uint16_t(0x4000 - 10000));

    const Rebuild &tap = find(programs, "tapoutput_6_QVGJ69");
    dsp->IRam[0x06] = 0x1111;
    dsp->IRam[0x07] = 0x2222;
    EXPECT_EQ(call(tap, {}), 4);
    EXPECT_EQ(chain(0), 0x1111);
    EXPECT_EQ(chain(1), 0x2222);
    EXPECT_EQ(dsp->PC, L + 5);
}

TEST_F(NativeRun, UtilitiesFiltersAndFeeders)
{
    // benchmark reads the counter before its own clocks; the difference wraps.
    dsp->IRam[0x04] = 5;
    EXPECT_EQ(call(find(programs, "benchmark_6_3Q7V6O2"), {0}), 4);
    EXPECT_EQ(chain(0), int16_t(uint16_t(5 - 10000)));

    EXPECT_EQ(call(find(programs, "directin_6_7VGCE5"), {0, 0x123, 0, 0x456}), 4);
    EXPECT_EQ(chain(0), 0x123);
    EXPECT_EQ(chain(2), 0x456);

    // delaymono: status with bit 3 set writes nothing and leaves by the branch.
    const Rebuild &mono = find(programs, "delaymono_8_1UUT2IC");
    EXPECT_EQ(call(mono, {0x8, 0x1111, 0x2222}), 7);
    EXPECT_EQ(chain(1), 0x1111);
    EXPECT_EQ(dsp->JustBrunch, 1);
    EXPECT_EQ(dsp->PC, L + 6);
    EXPECT_EQ(call(mono, {0x7, 0x1111, 0x2222}), 8);
    EXPECT_EQ(chain(1), 0x2222);
    EXPECT_EQ(dsp->PC, L + 7);
    // delaystereo writes left, then right, to one port.
    const Rebuild &stereo = find(programs, "delaystereo_10_HFV1RS");
    EXPECT_EQ(call(stereo, {0x7, 0x1111, 0x2222, 0x3333}), 10);
    EXPECT_EQ(chain(1), 0x3333);

    // filterednoise takes exactly one noise value per call.
    const Rebuild &fn = find(programs, "filterednoise_22_1H3V8MD");
    dsp->RndSeed = 0;
    EXPECT_EQ(call(fn, {1000, 2000, 3000, 4000, 0, 5000, 0}), 20);
    EXPECT_EQ(dsp->RndSeed, 12345u);
    EXPECT_EQ(call(fn, {1000, 2000, 3000, 4000, 0, 5000, 0}), 20);
    EXPECT_EQ(dsp->RndSeed, 1406932606u);

    // deemphcd: x = 16384, b0 = 16384, everything else 0: y = 8192, gain 32767.
    const Rebuild &de = find(programs, "deemphcd_17_3S9R9J5");
    EXPECT_EQ(call(de, {16384, 16384, 0, 0, 0, 0, 32767, 0}), 15);
    EXPECT_EQ(chain(5), 8192);                 // state y1
    EXPECT_EQ(chain(2), 16384);                // x1 <= x
    EXPECT_EQ(chain(7), (8192 * 32767) >> 15);
}

// ---------------------------------------------------------------------------
// The frame: exits of natives written on its helpers for small programs.

namespace {

class FrameDsp : public dsp3DO
{
public:
    using dsp3DO::dsp3DO;

    // 0: [1] <= [1] + 1; 3: Jump 0 (a loop that only the budget stops).
    static std::vector<uint16_t> loopCode(uint32_t L, uint16_t counter)
    {
        return {0x4620, uint16_t(0x8800 | counter), 0xC001, uint16_t(0x8400 | L), 0x8380, 0x8000};
    }
    int loop(uint32 L)
    {
        for (;;) {
            _A1 = int16(natRead(L, 1));
            _A2 = 1;
            Y = natAdd(uint32(uint16(_A1)) << 16, 1u << 16);
            natCharge(3);
            natWrite(L, 1, uint16(Y >> 16));
            natCharge(1);
            if (natBudgetStop(L, 3, 0))
                return 0;
            natCharge(1);
        }
    }

    // 0: Call [0]; 1: MOV [1], [2] (the return point); 3: Rts.
    static std::vector<uint16_t> callCode(uint16_t target, uint16_t to, uint16_t from)
    {
        return {uint16_t(0x8800 | target), uint16_t(0x9800 | to), uint16_t(0x8000 | from), 0x8200,
                0x8380, 0x8000};
    }
    int callReturn(uint32 L)
    {
        if (PC - L != 1) {
            natCharge(1);
            return natCall(L, 0, natAddr(L, 0));
        }
        natWrite(L, 1, natRead(L, 2));
        natCharge(2);
        natCharge(1);
        return natReturn(L, 3);
    }

    // 0: [1] - [2]; 3: BranchIf N out to [3]; 4: Sleep.
    static std::vector<uint16_t> branchCode(uint16_t a, uint16_t b, uint16_t target)
    {
        return {0x4640, uint16_t(0x8000 | a), uint16_t(0x8000 | b),
                uint16_t(0x8000 | (10 << 10) | target), 0x8380, 0x8000};
    }
    int branchOrSleep(uint32 L)
    {
        _A1 = int16(natRead(L, 1));
        _A2 = int16(natRead(L, 2));
        Y = natSub(uint32(uint16(_A1)) << 16, uint32(uint16(_A2)) << 16);
        natCharge(3 + 2);
        natCharge(1);
        if (branchIf(10))
            return natBranchOut(L, 3, natAddr(L, 3));
        nrc = natWord(L, 4);
        PC = uint16(L + 5);
        return natSleep();
    }
};

}  // namespace

TEST(DspNativeFrame, ExitsAsInterpreted)
{
    dspdiff::Rig<FrameDsp> rig;
    std::mt19937 rng(77);
    const auto outside = [&](uint32_t L, uint32_t n) {
        uint16_t t;
        do
            t = uint16_t(rng() & 0x3FF);
        while (t >= L && t < L + n);
        return t;
    };
    for (int i = 0; i < 3000; ++i) {
        const uint32_t L = rng() % 1000;
        // The loop runs until more than 568 clocks have passed since tmp_clock;
        // resumed at its head, it goes on.
        rig.run(static_cast<dspNativeFn>(&FrameDsp::loop),
                FrameDsp::loopCode(L, uint16_t(0x100 + rng() % 0x200)), L, 0, 4, rng, 31, "loop");
        EXPECT_EQ(rig.native->JustBrunch, 1);
        EXPECT_EQ(rig.native->PC, L);
        EXPECT_GT(uint16_t(uint16_t(rig.native->tmp_clock) - uint16_t(rig.native->CountDown)), 568);
        // A call out, the return point, the return.
        const uint16_t target = outside(L, 4);
        const uint16_t lr = outside(L, 4);
        const std::vector<uint16_t> call =
            FrameDsp::callCode(target, uint16_t(rng() & 0x3FF), uint16_t(rng() & 0x3FF));
        rig.run(static_cast<dspNativeFn>(&FrameDsp::callReturn), call, L, 0, 4, rng, 31, "call");
        EXPECT_EQ(rig.native->LR, L + 1);
        rig.run(static_cast<dspNativeFn>(&FrameDsp::callReturn), call, L, 1, 4, rng, 31, "return",
                [&](dsp3DO &d) { d.LR = lr; });
        EXPECT_EQ(rig.native->PC, lr);
        // A branch out or the sleep.
        rig.run(static_cast<dspNativeFn>(&FrameDsp::branchOrSleep),
                FrameDsp::branchCode(uint16_t(0x100 + rng() % 0x200), uint16_t(0x100 + rng() % 0x200),
                                     outside(L, 5)),
                L, 0, 5, rng, 31, "branch");
        if (::testing::Test::HasFailure())
            return;
    }
}

// ---------------------------------------------------------------------------
// The shipped table.

TEST(DspNativeTable, ShippedTableIsTheDerivation)
{
    const dspInstrumentSet &t = dspBuiltinInstruments();
    std::vector<Rebuild> all = allPrograms();
    ASSERT_EQ(size_t(t.count), all.size());
    const auto lower = [](std::string s) {
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (int32_t i = 1; i < t.count; ++i)
        EXPECT_LT(lower(t.records[i - 1].name), lower(t.records[i].name));
    for (const Rebuild &r : all) {
        SCOPED_TRACE(r.fullName);
        int32_t at = -1;
        for (int32_t i = 0; i < t.count; ++i)
            if (std::string(t.records[i].name) == r.fullName)
                at = i;
        ASSERT_GE(at, 0);
        const dsp_3do_static_table &rec = t.records[at];
        EXPECT_EQ(rec.size, r.words.size() - 2);
        EXPECT_EQ(rec.clock_count, r.clockCount);
        // The pattern: the disassembler's header for the words and records.
        const std::vector<dspRelocation> recs = recordsOf(r);
        const dspDasmContext ctx(r.words.data(), int(r.words.size()), recs.data(),
                                 int(recs.size()));
        for (uint32_t k = 0; k < rec.size; ++k) {
            EXPECT_EQ(rec.pattern[2 * k], r.words[k]) << k;
            EXPECT_EQ(rec.pattern[2 * k + 1], ctx.masks.at(int32_t(k))) << k;
        }
        const std::string text = str(dspDisassembleProgram(
            r.words.data(), int(r.words.size()), r.fullName, recs.data(), int(recs.size())));
        EXPECT_NE(text.find("#define\tdsp3do_words_" + std::string(r.fullName) + "\t" +
                            std::to_string(rec.size) + "\n"),
                  std::string::npos);
        const dspInstrumentNative &nat = t.natives[at];
        EXPECT_TRUE(nat.native == r.native);
        ASSERT_EQ(nat.entryCount, r.entries.size() + 1);
        EXPECT_EQ(nat.entries[0], 0u);
        for (size_t e = 0; e < r.entries.size(); ++e)
            EXPECT_EQ(nat.entries[e + 1], r.entries[e]);
    }
}

// A chain of bound programs (head, noise, mixer, direct output, submixer,
// output tap, tail) at chosen addresses: the shipped table binds each, and the
// output samples equal those of the interpreter.
namespace {

void runChain(bool threaded)
{
    const std::vector<Rebuild> all = allPrograms();
    struct Part { const char *name; std::vector<uint16_t> addresses; };
    // Identical patterns tie as the table orders them: the noise code binds
    // the product native (the same instruction with its operand read from
    // 0x0EA), the output tap the two-move copy.
    const Part parts[] = {
        {"head_32_33OK4KC", {0x140, 0x141, 0x142, 0x143}},     // gain, countdown, expiry, reload
        {"directin_6_7VGCE5", {0x106, 0x1F0, 0x107, 0x1F0}},   // clears the buses
        {"noise_6_2625G8H", {0x110, 0x120}},
        {"mixer2x2_20_1N5IC3N", {0x111, 0x120, 0x112, 0x113, 0x121, 0x114}},
        {"directout_8_3U6IBDN", {0x122, 0x123}},
        {"submixer2x2_20_3VH46NH", {0x115, 0x116, 0x124, 0x117, 0x118, 0x125, 0x120, 0x121}},
        {"tapoutput_6_QVGJ69", {0x3FE, 0x3FF}},
        {"tail_16_1RDBTSR", {0x130, 0x131}},
    };
    std::vector<uint16_t> code;
    std::string expected = "DSP Instruments:\n";
    const size_t count = sizeof parts / sizeof parts[0];
    const char *bound[count] = {"head_32_33OK4KC", "directin_6_7VGCE5", "fixedmonosample_6_2ME4N59", "mixer2x2_20_1N5IC3N",
                            "directout_8_3U6IBDN", "submixer2x2_20_3VH46NH",
                            "directin_6_7VGCE5", "tail_16_1RDBTSR"};
    for (const Part &p : parts) {
        const Rebuild &r = find(all, p.name);
        const uint32_t L = uint32_t(code.size());
        std::vector<uint16_t> w = loaded(r, L, p.addresses);
        if (&p != &parts[count - 1])
            w[w.size() - 2] = 0x8000;       // chained on: the Sleep becomes a NOP
        code.insert(code.end(), w.begin(), w.end());
        expected += std::string("\t") + bound[&p - parts] + "\t => 0x" +
                    str(AString::number(L, 16, true)) + " ... 0x" +
                    str(AString::number(L + uint32_t(w.size()) - 1, 16, true)) + "\n";
    }
    FakeFrontend host;
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO native("DSP", nullptr), interp("DSP", nullptr, empty);
    std::mt19937 rng(5);
    for (dsp3DO *d : {&native, &interp}) {
        d->reset();
        for (size_t i = 0; i < code.size(); ++i)
            d->writeProgramWord(uint16_t(i), code[i]);
    }
    for (int i = 0; i < 0x40; ++i) {
        const uint16_t v = uint16_t(rng());
        native.IRam[0x10 + i] = interp.IRam[0x10 + i] = v;
    }
    native.IRam[0x06] = native.IRam[0x07] = interp.IRam[0x06] = interp.IRam[0x07] = 0;
    for (dsp3DO *d : {&native, &interp}) {
        d->RunControl = 1;
        d->restartNoWait(true);
    }
    native.threaded = threaded;
    native.IRam[0xF0] = interp.IRam[0xF0] = 0;
    std::set<uint32_t> distinct;
    for (int i = 0; i < 10000; ++i) {
        const uint32_t a = native.pullSample(), b = interp.pullSample();
        ASSERT_EQ(a, b) << "sample " << i;
        distinct.insert(a);
    }
    EXPECT_GT(distinct.size(), 1000u);
    native.command(3);
    EXPECT_EQ(str(native.instrumentsText()), expected);
    EXPECT_EQ(str(interp.instrumentsText()), "DSP Instruments:\n");
    EXPECT_EQ(native.boundCount, int(count));
    EXPECT_NE(native.currentSample(), 0u);
}

}  // namespace

TEST(DspNativeTable, ChainRunsAsInterpreted) { runChain(false); }

TEST(DspNativeThreaded, ChainRunsAsInterpreted) { runChain(true); }

// The tail's semaphore reply with the DSP on its worker thread, bound and
// interpreted: each word the host posts is stored through [4] and answered
// from [[7]], an EI word the host sets before posting.
namespace {

void semaphoreRounds(bool bound)
{
    const std::vector<Rebuild> all = allPrograms();
    const Rebuild &tail = find(all, "tail_16_1RDBTSR");
    FakeFrontend host;
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    std::unique_ptr<dsp3DO> d(bound ? new dsp3DO("DSP", nullptr) : new dsp3DO("DSP", nullptr, empty));
    d->reset();
    const std::vector<uint16_t> w = loaded(tail, 0, {0x130, 0x131});
    for (size_t i = 0; i < w.size(); ++i)
        d->writeProgramWord(uint16_t(i), w[i]);
    d->IRam[0x30] = 0x140;                  // [4]: where the host's word goes
    d->IRam[0x31] = 0x005;                  // [7]: the reply, EI word 5
    d->RunControl = 1;
    d->restartNoWait(true);
    d->threaded = true;
    for (int i = 0; i < 300; ++i) {
        d->writeEIRam(5, uint16_t(0x5000 + i));
        d->writeMailbox(uint16_t(0x100 + i));
        uint32_t m = d->readMailbox();
        for (int k = 0; k < 100000 && (m >> 16) != 4; ++k) {
            d->pullSample();
            m = d->readMailbox();
        }
        ASSERT_EQ(m, (4u << 16) | uint32_t(0x5000 + i)) << "round " << i;
    }
    d->command(3);
    EXPECT_EQ(d->IRam[0x40], 0x100 + 299);
    EXPECT_EQ(d->boundCount, bound ? 1 : 0);
}

}  // namespace

TEST(DspNativeThreaded, TailAnswersTheHostsSemaphore)
{
    semaphoreRounds(true);
    semaphoreRounds(false);
}

TEST(DspNativeTable, ReadmeNamesExactlyTheBoundPrograms)
{
    std::ifstream in(std::string(MARLITH_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("## 3DO DSP programs");
    ASSERT_NE(at, std::string::npos);
    // Up to the next heading: a subsection of its own names other things.
    const size_t end = text.find("\n#", at + 1);
    const std::string section = text.substr(at, end == std::string::npos ? end : end - at);
    std::vector<std::string> named;
    for (size_t p = section.find('`'); p != std::string::npos; p = section.find('`', p + 1)) {
        const size_t q = section.find('`', p + 1);
        ASSERT_NE(q, std::string::npos);
        named.push_back(section.substr(p + 1, q - p - 1));
        p = q;
    }
    const dspInstrumentSet &t = dspBuiltinInstruments();
    std::vector<std::string> table;
    for (int32_t i = 0; i < t.count; ++i)
        table.push_back(t.records[i].name);
    EXPECT_EQ(named, table);
    EXPECT_NE(section.find("Every other DSP program runs in the interpreter."), std::string::npos);
}

TEST_F(NativeRun, EnvelopeAndFollower)
{
    // Chains: target, running target, position, rate, start, current, output.
    const Rebuild &env = find(programs, "envelope_27_H2KNJ6");
    // A changed target (even back to an earlier one) restarts from the
    // current value; this call outputs the current value unchanged.
    for (int previous : {500, 1001, -1000}) {
        EXPECT_EQ(call(env, {1000, previous, 0x4000, 0x100, -77, 300, 0}), 16);
        EXPECT_EQ(chain(1), 1000);
        EXPECT_EQ(chain(2), 0);
        EXPECT_EQ(chain(4), 300);
        EXPECT_EQ(chain(6), 300);
    }
    // Ramping: the position stops at 0x7FFF.
    EXPECT_EQ(call(env, {16384, 16384, 0x7FF0, 0x100, 0, 0, 0}), 20);
    EXPECT_EQ(chain(2), 0x7FFF);
    EXPECT_EQ(chain(5), 16383);
    EXPECT_EQ(chain(6), 16383);
    EXPECT_EQ(call(env, {16384, 16384, 0x4000, 0x100, 0, 0, 0}), 20);
    EXPECT_EQ(chain(2), 0x4100);
    EXPECT_EQ(chain(5), (16384 * 0x4100) >> 15);

    // Follower chains: input, envelope, decay, output.
    const Rebuild &fol = find(programs, "envfollower_15_3T9BC5I");
    EXPECT_EQ(call(fol, {1000, 1000, 16384, 0}), 13);   // equal: the decay path
    EXPECT_EQ(chain(1), 500);
    EXPECT_EQ(chain(3), 500);
    EXPECT_EQ(call(fol, {1001, 1000, 16384, 0}), 12);   // greater: follows the input
    EXPECT_EQ(chain(1), 1001);
    EXPECT_EQ(chain(3), 1001);
    EXPECT_EQ(call(fol, {-5, 1000, 16384, 0}, 11), 2);  // entered at 11: the output only
}

TEST_F(NativeRun, HeadsCountDownAndPublish)
{
    // Chains of head_32_33OK4KC: the gain [8] = [12]; the countdown [21] =
    // [26]; the expiry counter [24] = [29], also the interrupt value; the
    // reload [27].
    const Rebuild &head = find(programs, "head_32_33OK4KC");
    struct Row { int count, after; bool expires; int clocks; };
    const Row rows[] = {
        {2, 1, false, 26},
        {1, 77, true, 32},          // reaches 0: expires and reloads
        {0, 77, true, 32},
        {-32768, 77, true, 32},     // wraps to 32767 with V: not above 0 by N = V
    };
    for (const Row &r : rows) {
        bus.log.clear();
        dsp->IRam[0x05] = 0xFFFF;
        dsp->IRam[0x06] = 0x8000;
        dsp->IRam[0x07] = 0x7FFF;
        EXPECT_EQ(call(head, {32767, r.count, 10, 77}), r.clocks) << r.count;
        EXPECT_EQ(chain(1), r.after) << r.count;
        EXPECT_EQ(chain(2), r.expires ? 11 : 10) << r.count;
        EXPECT_EQ(chain(3), 77) << r.count;
        EXPECT_EQ(int16_t(dsp->EORam[0xFE]), -32767);
        EXPECT_EQ(int16_t(dsp->EORam[0xFF]), 32766);
        EXPECT_EQ(dsp->IRam[0x05], 0);            // the run counter wraps
        EXPECT_EQ(dsp->EORam[0x02], 0);
        EXPECT_EQ(dsp->IRam[0x06], 0);
        EXPECT_EQ(dsp->IRam[0x07], 0);
        EXPECT_EQ(bus.log.size(), r.expires ? 1u : 0u);
        EXPECT_EQ(dsp->JustBrunch, r.expires ? 0 : 1);
        EXPECT_EQ(dsp->PC, r.expires ? L + 31 : L + 30);
    }
    EXPECT_EQ(bus.log.back(), "n1006=11");
    EXPECT_EQ(dsp->EORam[0xEE], 11);

    // The other scaled head sets the clock allowance instead of storing the counter.
    dsp->IRam[0x04] = 0x1234;
    EXPECT_EQ(call(find(programs, "head_32_VD8IGU"), {16384, 5, 0, 0}), 26);
    EXPECT_EQ(dsp->EORam[0xEF], 0x4000);
    EXPECT_EQ(dsp->IRam[0x04], 0x1234);
    EXPECT_EQ(chain(1), 4);

    // The ROM head publishes unscaled and stores the clock counter at 0x104.
    const Rebuild &rom = find(programs, "romhead_32_394CMRN");
    dsp->IRam[0x06] = 0x1234;
    dsp->IRam[0x07] = 0x4321;
    EXPECT_EQ(call(rom, {2, 0, 0}), 26);
    EXPECT_EQ(dsp->EORam[0xFE], 0x1234);
    EXPECT_EQ(dsp->EORam[0xFF], 0x4321);
    EXPECT_EQ(dsp->EORam[0xEB], 0x8000);
    EXPECT_EQ(dsp->EORam[0xEF], 0);
    EXPECT_EQ(dsp->IRam[0x04], 10000 - 5);
}

TEST_F(NativeRun, RomTailScalesTheBuses)
{
    const Rebuild &rom = find(programs, "romtail_25_30NCN2N");
    dsp->EORam[0xEC] = 0;
    dsp->IRam[0x06] = 0x1001;
    dsp->IRam[0x07] = uint16_t(-3);
    dsp->EIRam[0] = 0;
    dsp->EIRam[1] = 16384;
    EXPECT_EQ(call(rom, {0x140, 0x150}), 16);
    EXPECT_EQ(dsp->IRam[0x06], 0x1001);
    EXPECT_EQ(dsp->Work, 0);
    dsp->Work = 1;
    dsp->EIRam[0] = 1;
    EXPECT_EQ(call(rom, {0x140, 0x150}), 21);
    EXPECT_EQ(dsp->IRam[0x06], 0x0800);
    EXPECT_EQ(int16_t(dsp->IRam[0x07]), -2);     // rounded toward minus infinity
    EXPECT_EQ(dsp->PC, L + 22);
    dsp->Work = 1;
    EXPECT_EQ(call(rom, {0x140, 0x150}, 0x11), 4);
}
