// The state-variable filter programs: saturation inside the filter, the
// envelope block (ramp, saturation, restart), the noise input, and the clocks
// of every program and entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp_native_call.h"

using dspcall::Call;
using dspcall::times;

namespace {

enum : uint32_t { X = 1, Z = 2, V = 4, N = 8, C = 16 };

// The filter of svfilter_19 in plain arithmetic: low += f * band;
// high = input - low - damping * band; band += f * high; sums saturate.
struct Svf
{
    int16_t low, band, high;
};

}  // namespace

// svfilter_19 (F1 0, F2 4, F3 7, F4 10, O 13): a frequency of 0 keeps low
// and band and writes input - low - damping * band, saturated; a low-pass
// passing 32767 is written 0x7FFF and F2 goes on from 0x7FFFF000.
TEST(DspNativeFilter, StateVariableEdges)
{
    struct Case { int f, band, low, damp, input; int16_t low2, high, band2; };
    const Case cases[] = {
        {0, 0x1000, 0x2000, 0x4000, 0x3000, 0x2000, int16_t(0x3000 - 0x2000 - 0x800), 0x1000},
        // F2 saturates first (low + damping * band), then high.
        {0, -0x7000, -0x7000, 0x7FFF, 0x7000, -0x7000, 0x7FFF, -0x7000},
        {0, 0x7000, 0x7000, 0x7FFF, -0x7000, 0x7000, -0x8000, 0x7000},
    };
    for (const Case &k : cases) {
        Call c("svfilter_19_2IEGBN5");
        c.set(1, k.f);
        c.set(2, k.band);
        c.set(3, k.low);
        c.set(5, k.damp);
        c.set(8, k.input);
        c.set(15, 0x7FFF);
        EXPECT_EQ(c.call(), 17);
        EXPECT_EQ(c.value(3), k.low2);
        EXPECT_EQ(c.value(9), k.high);
        EXPECT_EQ(c.value(12), k.band2);
        EXPECT_EQ(c.value(16), times(k.low2, 0x7FFF));
    }
    // Low-pass overflow: 0x7F00 + 0x7FFF * 0x7FFF saturates; with no damping
    // F3 takes 0 - 0x7FFFF000, so high is 0x8000 (not 0x8001).
    Call c("svfilter_19_2IEGBN5");
    c.set(1, 0x7FFF);
    c.set(2, 0x7FFF);
    c.set(3, 0x7F00);
    c.set(5, 0);
    c.set(8, 0);
    c.call();
    EXPECT_EQ(c.mem(3), 0x7FFF);
    EXPECT_EQ(c.mem(9), 0x8000);
}

// The filter against the plain update over a run of random inputs and knobs.
TEST(DspNativeFilter, StateVariableModel)
{
    Call c("svfilter_22_3UBL8UP");
    uint32_t seed = 7;
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return int16_t(seed >> 16); };
    // Words of svfilter_22: f [2]=[13], band [3]=[7]=[14], low [4]=[16],
    // damping [6], input [10], high [11], amplitude [17], output [18].
    Svf s{0, 0, 0};
    const auto p = [](int a, int b) { return int64_t((uint32_t(int32_t(a) * b) << 1) & 0xFFFFF000u) ; };
    for (int i = 0; i < 2000; ++i) {
        const int16_t f = int16_t(next() & 0x3FFF), damp = int16_t(next() & 0x7FFF), in = next();
        c.set(2, f);
        c.set(6, damp);
        c.set(10, in);
        c.set(17, 0x7FFF);
        ASSERT_EQ(c.call(), 20);
        // The accumulator keeps 20 bits: guard bits carry into the next sum.
        const auto clip32 = [](int64_t v) {
            return v > 0x7FFFF000LL ? int64_t(0x7FFFF000LL) : v < -0x80000000LL ? -0x80000000LL : v;
        };
        const int64_t y1 = clip32((int64_t(s.low) * 65536) + int32_t(p(f, s.band)));
        const int16_t low = int16_t(y1 >> 16);
        const int64_t y2 = clip32(y1 + int32_t(p(damp, s.band)));
        const int64_t y3 = clip32((int64_t(in) * 65536) - y2);
        const int16_t high = int16_t(y3 >> 16);
        const int64_t y4 = clip32((int64_t(s.band) * 65536) + int32_t(p(f, high)));
        s = Svf{low, int16_t(y4 >> 16), high};
        ASSERT_EQ(c.value(4), s.low) << i;
        ASSERT_EQ(c.value(11), s.high) << i;
        ASSERT_EQ(c.value(14), s.band) << i;
        ASSERT_EQ(c.value(18), times(s.low, 0x7FFF)) << i;
    }
}

// A band-pass sum past 32767 saturates; the output product sets the flags
// (C and V clear).
TEST(DspNativeFilter, SaturatedBandAndOutputFlags)
{
    Call c("svfilter_19_2IEGBN5");
    // Make F4 (the last clipped step) overflow up: band 0x7F00 + f * high.
    c.set(1, 0x7FFF);
    c.set(2, 0x7F00);
    c.set(3, 0);
    c.set(5, 0);
    c.set(8, 0x7FFF);
    c.set(15, 0);
    c.call();
    EXPECT_EQ(c.mem(12), 0x7FFF);
    // The output product of 0 * x: Z set, N, C and V clear.
    EXPECT_EQ(c.dsp->AluFlags & (Z | N | C | V), Z);
}

// The envelope block of sawenvsvfenv: a ramp while the requested target
// equals the current one, the phase saturating at 32767; a new target
// restarts it (phase 0, start level = the last output, current target = the
// requested one) without writing the output. Clocks 62 to 68.
TEST(DspNativeFilter, EnvelopeBlocks)
{
    // First envelope words: requested 1 (=22), current 2 (=11=21), phase 5
    // (=12=19), rate 6, start 8 (=9=18), output 13 (=17); the second at +29.
    for (int b : {0, 29}) {
        SCOPED_TRACE(b);
        Call c("sawenvsvfenv_82_1Q59RJ9");
        c.set(b + 1, 0x4000);
        c.set(b + 2, 0x4000);
        c.set(b + 5, 0x7FFF);
        c.set(b + 6, 5);
        c.set(b + 8, 0x1000);
        c.call();
        EXPECT_EQ(c.mem(b + 5), 0x7FFF);
        // start + phase * (target - start).
        const uint32_t y1 = ((uint32_t(0x1000 * 0x7FFF) << 1) & 0xFFFFF000u) - (0x1000u << 16);
        const uint32_t y2 = (((uint32_t(0x4000 * 0x7FFF) << 1) & 0xFFFFF000u) - y1) & 0xFFFFF000u;
        EXPECT_EQ(c.mem(b + 13), uint16_t(y2 >> 16));
        // The ramp halfway.
        c.set(b + 5, 0x3FFF - 5);
        c.call();
        EXPECT_EQ(c.mem(b + 5), 0x3FFF);
        // A new target: restart.
        c.set(b + 13, 0x2222);
        c.set(b + 1, 0x6000);
        c.call();
        EXPECT_EQ(c.mem(b + 5), 0);
        EXPECT_EQ(c.mem(b + 8), 0x2222);
        EXPECT_EQ(c.mem(b + 2), 0x6000);
        EXPECT_EQ(c.mem(b + 13), 0x2222);
    }
    struct Row { uint32_t entry; bool restart1, restart2; int clocks; };
    const Row rows[] = {
        {0, false, false, 68}, {0, true, true, 62}, {0, true, false, 65}, {0, false, true, 65},
        {0x10, false, false, 7 + 1 + 5 + 18 + 27}, {0x18, false, true, 5 + 15 + 27},
        {0x2D, false, false, 7 + 1 + 27}, {0x35, true, true, 27},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.entry);
        Call c("sawenvsvfenv_82_1Q59RJ9");
        c.set(1, 1);
        c.set(2, row.restart1 ? 2 : 1);
        c.set(30, 1);
        c.set(31, row.restart2 ? 2 : 1);
        EXPECT_EQ(c.call(row.entry), row.clocks);
        EXPECT_EQ(c.dsp->PC, c.L + 81);
    }
}

// sawfilterednoise feeds the filter a fresh noise value (the generator steps
// once); every filter program runs straight through with its clocks.
TEST(DspNativeFilter, NoiseInputAndClocks)
{
    // Scaled phase [4] 0 and offset [5] 0: frequency 0; band [10] 0, low
    // [11] 0x100: high [18] = noise - 0x100.
    Call c("sawfilterednoise_29_L9KTIF");
    c.dsp->RndSeed = 12345;
    c.set(4, 0);
    c.set(5, 0);
    c.set(10, 0);
    c.set(11, 0x100);
    EXPECT_EQ(c.call(), 27);
    const uint32_t seed = (12345u * 1103515245u + 12345u) & 0x7FFFFFFFu;
    EXPECT_EQ(c.dsp->RndSeed, seed);
    EXPECT_EQ(c.value(18), int16_t((seed >> 16) - 0x100));
    EXPECT_EQ(c.value(11), 0x100);
    struct Row { const char *name; int clocks; };
    for (const Row &row : {Row{"svfilter_19_2IEGBN5", 17}, Row{"svfilter_22_3UBL8UP", 20},
                           Row{"sawfilterednoise_29_L9KTIF", 27},
                           Row{"sawfilteredsaw_35_2IE2DST", 33}}) {
        Call d(row.name);
        EXPECT_EQ(d.call(), row.clocks) << row.name;
        EXPECT_FALSE(d.left());
    }
}
