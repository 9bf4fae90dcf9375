// The oscillators: the clocks of every path and entry, the edge cases of the
// shapes, the triangle against its closed form, and the resampler subroutine
// called from an assembled caller.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dsp_asm.h"
#include "dsp_native_call.h"

using dspcall::Call;
using dspcall::times;

namespace {

// The resampler's registers at RBASE 0x40 (r4-r7 in EI words 0x44-0x47, r8
// in 0x40), written through the address RegAddress gives.
uint16_t &reg(dsp3DO &d, unsigned r)
{
    const uint16_t a = d.RegAddress(uint16_t(r));
    return a >= 0x100 ? d.IRam[a & 0xFF] : d.EIRam[a & 0x7F];
}

}  // namespace

// Clocks charged from each entry on each path (a jump or return exit counts
// its jump, not the run loop's refill after it).
TEST(DspNativeOscillator, ClockTable)
{
    using Setup = std::function<void(Call &)>;
    struct Row { const char *name; uint32_t entry; Setup setup; int clocks; bool leaves; };
    const auto phase = [](int k1, int p, int k2, int inc) {
        return [=](Call &c) { c.set(k1, p); c.set(k2, inc); };
    };
    const auto osc = [](Call &c, int r5, int r8) {
        c.dsp->RBASE = 0x40;
        c.dsp->RMAP = 0;
        reg(*c.dsp, 5) = uint16_t(r5);
        reg(*c.dsp, 8) = uint16_t(r8);
        reg(*c.dsp, 4) = 0x150;
    };
    const Row rows[] = {
        {"impulse_12_UTH7I7", 0, phase(1, 0xFFF0, 2, 0x10), 8, false},
        {"impulse_12_UTH7I7", 0, phase(1, 0, 2, 1), 9, true},
        {"impulse_12_UTH7I7", 8, nullptr, 2, false},
        {"square_12_32ACQ3D", 0, phase(1, 0, 2, 1), 9, false},
        {"square_12_32ACQ3D", 0, phase(1, 0, 2, 0), 11, true},
        {"square_12_32ACQ3D", 8, nullptr, 2, false},
        {"pulse_14_1UPGTEA", 0, [](Call &c) { c.set(1, 0); c.set(2, 5); c.set(4, 5); }, 11, false},
        {"pulse_14_1UPGTEA", 0, [](Call &c) { c.set(1, 0); c.set(2, 6); c.set(4, 5); }, 13, true},
        {"pulse_14_1UPGTEA", 10, nullptr, 2, false},
        {"sawtooth_8_1IJ740D", 0, nullptr, 6, false},
        {"triangle_15_3404E5T", 0, phase(1, 0x8000, 2, 0), 12, false},
        {"triangle_15_3404E5T", 0, phase(1, 0, 2, 0), 14, false},
        {"triangle_15_3404E5T", 8, nullptr, 5, false},
        {"triangle_15_3404E5T", 10, nullptr, 3, false},
        {"square_lfo_16_IS23BA", 0, [](Call &c) { c.set(1, 0); c.set(2, 0); c.set(4, 0x80); }, 13, false},
        {"square_lfo_16_IS23BA", 0, [](Call &c) { c.set(1, 0); c.set(2, 0); c.set(4, 0x7F); }, 15, true},
        {"square_lfo_16_IS23BA", 12, nullptr, 2, false},
        {"pulse_lfo_23_1S6KB2K", 0, [](Call &c) { c.set(1, 0); c.set(8, 0); c.set(13, 0); }, 20, false},
        {"pulse_lfo_23_1S6KB2K", 0, [](Call &c) { c.set(1, 0); c.set(8, 1); c.set(13, 0); }, 22, true},
        {"pulse_lfo_23_1S6KB2K", 19, nullptr, 2, false},
        {"triangle_lfo_23_HTKV09", 0, [](Call &c) { c.set(1, 0); c.set(2, 0); c.set(4, 0x80); }, 20, false},
        {"triangle_lfo_23_HTKV09", 0, [](Call &c) { c.set(1, 0); c.set(2, 0); c.set(4, 0); }, 22, false},
        {"triangle_lfo_23_HTKV09", 16, nullptr, 5, false},
        {"triangle_lfo_23_HTKV09", 18, nullptr, 3, false},
        // pulser: modulator phase negative (N) or not, width >= pulse phase (GE) or not.
        {"pulser_33_2I7UPL6", 0, [](Call &c) { c.set(1, 0x8000); c.set(2, 0); c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, 0); }, 27, false},
        {"pulser_33_2I7UPL6", 0, [](Call &c) { c.set(1, 0x8000); c.set(2, 0); c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, -1); }, 29, false},
        {"pulser_33_2I7UPL6", 0, [](Call &c) { c.set(1, 0x100); c.set(2, 0); c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, 0); }, 28, false},
        {"pulser_33_2I7UPL6", 0, [](Call &c) { c.set(1, 0x100); c.set(2, 0); c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, -1); }, 30, false},
        {"pulser_33_2I7UPL6", 9, [](Call &c) { c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, 0); }, 20, false},
        {"pulser_33_2I7UPL6", 9, [](Call &c) { c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, -1); }, 22, false},
        {"pulser_33_2I7UPL6", 12, [](Call &c) { c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, 0); }, 17, false},
        {"pulser_33_2I7UPL6", 12, [](Call &c) { c.set(13, 0); c.set(14, 0); c.set(17, 0); c.set(19, -1); }, 19, false},
        {"pulser_33_2I7UPL6", 26, nullptr, 5, false},
        {"pulser_33_2I7UPL6", 28, nullptr, 3, false},
        {"sawenv_35_802RQ7", 0, [](Call &c) { c.set(1, 5); c.set(2, 6); }, 24, false},
        {"sawenv_35_802RQ7", 0, [](Call &c) { c.set(1, 5); c.set(2, 5); }, 27, false},
        {"sawenv_35_802RQ7", 16, nullptr, 17, false},
        {"sawenv_35_802RQ7", 24, nullptr, 9, false},
        {"oscupdownfp_22_3CFFF7F", 0, [&](Call &c) { osc(c, 0x7FF0, 0x20); }, 23, true},
        {"oscupdownfp_22_3CFFF7F", 0, [&](Call &c) { osc(c, 0x7FF0, 0x8010); }, 23, true},
        {"oscupdownfp_22_3CFFF7F", 0, [&](Call &c) { osc(c, 0, 1); }, 16, true},
        {"oscupdownfp_22_3CFFF7F", 7, [&](Call &c) { osc(c, 0, 1); }, 16, true},
        {"oscupdownfp_22_3CFFF7F", 12, [&](Call &c) { osc(c, 0, 1); }, 11, true},
        {"oscupdownfp_22_3CFFF7F", 14, [&](Call &c) { osc(c, 0, 1); }, 8, true},
        {"oscupdownfp_23_3A6NIA8", 0, [&](Call &c) { osc(c, 0x7FF0, 0x20); }, 23, true},
        {"oscupdownfp_23_3A6NIA8", 0, [&](Call &c) { osc(c, 0x7FF0, 0x8010); }, 24, true},
        {"oscupdownfp_23_3A6NIA8", 0, [&](Call &c) { osc(c, 0, 1); }, 17, true},
        {"oscupdownfp_23_3A6NIA8", 5, [&](Call &c) { osc(c, 0, 1); }, 16, true},
        {"oscupdownfp_23_3A6NIA8", 8, [&](Call &c) { osc(c, 0, 1); }, 16, true},
        {"oscupdownfp_23_3A6NIA8", 13, [&](Call &c) { osc(c, 0, 1); }, 11, true},
        {"oscupdownfp_23_3A6NIA8", 15, [&](Call &c) { osc(c, 0, 1); }, 8, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " entry " + std::to_string(row.entry) + " clocks " +
                     std::to_string(row.clocks));
        Call c(row.name);
        if (row.setup)
            row.setup(c);
        EXPECT_EQ(c.call(row.entry), row.clocks);
        EXPECT_EQ(c.left(), row.leaves);
        const uint32_t size = uint32_t(c.r.words.size() - 2);
        if (!row.leaves) {
            EXPECT_EQ(c.dsp->PC, c.L + size + 1);
            EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + size]);
        } else if (std::string(row.name).rfind("oscupdownfp", 0) == 0) {
            // The return: to LR, the word after the return prefetched.
            EXPECT_EQ(c.dsp->PC, c.dsp->LR);
            EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + size - 1]);
        } else {
            // The jump to offset `size` (the run loop refills from there).
            EXPECT_EQ(c.dsp->PC, c.L + size);
        }
    }
}

// Outputs of the two-level shapes and the phase carries of the slow ones.
TEST(DspNativeOscillator, EdgeCases)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, int>> before;   // code word, value
        std::vector<std::pair<int, int>> after;
    };
    const int amp = 0x1234;
    const Case cases[] = {
        // impulse: the wrap writes the amplitude and leaves the phase 0; no wrap writes 0.
        {"impulse_12_UTH7I7", {{1, 0xFFF0}, {2, 0x10}, {9, amp}, {8, 0x5555}}, {{1, 0}, {8, amp}}},
        {"impulse_12_UTH7I7", {{1, 0x1234}, {2, 0}, {9, amp}, {8, 0x5555}}, {{1, 0x1234}, {5, 0}}},
        // square: new phase 0 negative amplitude, 1 the amplitude; 0x7FFF + 1
        // still GT; 0x8000 + 0xFFFF writes 0x7FFF and the negation.
        {"square_12_32ACQ3D", {{1, 0}, {2, 0}, {9, amp}}, {{1, 0}, {6, -amp}}},
        {"square_12_32ACQ3D", {{1, 0}, {2, 1}, {9, amp}}, {{1, 1}, {8, amp}}},
        {"square_12_32ACQ3D", {{1, 0x7FFF}, {2, 1}, {9, amp}}, {{1, 0x8000}, {8, amp}}},
        {"square_12_32ACQ3D", {{1, 0x8000}, {2, 0xFFFF}, {9, amp}}, {{1, 0x7FFF}, {6, -amp}}},
        // pulse: a new phase equal to the width copies the amplitude.
        {"pulse_14_1UPGTEA", {{1, 0x100}, {2, 0x100}, {4, 0x200}, {11, amp}}, {{1, 0x200}, {10, amp}}},
        {"pulse_14_1UPGTEA", {{1, 0x100}, {2, 0x101}, {4, 0x200}, {11, amp}}, {{8, -amp}}},
        // The slow programs: a low word wrapping raises the high word.
        {"square_lfo_16_IS23BA", {{1, 0xFFFF}, {2, 1}, {4, 0x7F}, {13, amp}}, {{1, 0}, {4, 0x80}, {12, amp}}},
        {"square_lfo_16_IS23BA", {{1, 0xFFFE}, {2, 1}, {4, 0x7F}, {13, amp}}, {{1, 0xFFFF}, {4, 0x7F}, {10, -amp}}},
        {"triangle_lfo_23_HTKV09", {{1, 0xFFFF}, {2, 1}, {4, 0x12}}, {{1, 0}, {4, 0x13}}},
        // pulse_lfo: 0x0180 adds 0x8000 to the low word, 1 plus the carry to the high word.
        {"pulse_lfo_23_1S6KB2K", {{1, 0x0180}, {6, 0x1000}, {8, 0x10}, {13, 0x7FFF}}, {{6, 0x9000}, {11, 0x11}}},
        {"pulse_lfo_23_1S6KB2K", {{1, 0x0180}, {6, 0x9000}, {8, 0x10}, {13, 0x7FFF}}, {{6, 0x1000}, {11, 0x12}}},
        // sawenv: the envelope's phase addition saturates.
        {"sawenv_35_802RQ7", {{1, 7}, {2, 7}, {5, 0x7F00}, {6, 0x0200}}, {{5, 0x7FFF}}},
        {"sawenv_35_802RQ7", {{1, 7}, {2, 7}, {5, -0x7F00}, {6, -0x0200}}, {{5, 0x8000}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Call c(k.name);
        for (const auto &b : k.before)
            c.set(b.first, b.second);
        c.call();
        for (const auto &a : k.after)
            EXPECT_EQ(c.mem(a.first), uint16_t(a.second)) << "word " << a.first;
    }
}

// triangle_15 over every new phase p: amplitude times 2 (p + 16384) for
// p < 0 and 2 (16383 - p) + 1 otherwise; with 0x7FFF four known points.
TEST(DspNativeOscillator, TriangleClosedForm)
{
    Call c("triangle_15_3404E5T");
    for (int16_t amp : {int16_t(0x7FFF), int16_t(0x4000), int16_t(-32768)}) {
        c.set(2, 0);
        c.set(11, amp);
        for (int p = -32768; p < 32768; ++p) {
            c.set(1, p);
            c.call();
            const int wave = p < 0 ? 2 * (p + 16384) : 2 * (16383 - p) + 1;
            ASSERT_EQ(c.value(12), times(amp, int16_t(wave))) << "phase " << p;
        }
    }
    struct Point { int phase; int16_t out; };
    for (const Point &q : {Point{0, 32766}, Point{-32768, -32767}, Point{32767, -32767},
                           Point{16384, -1}}) {
        c.set(11, 0x7FFF);
        c.set(1, q.phase);
        c.call();
        EXPECT_EQ(c.value(12), q.out) << q.phase;
    }
}

// triangle_lfo: bits 8-23 of the 32-bit phase folded as triangle_15 folds
// its phase; the lowest bit is (guard >= 8) rising and (guard <= 7) falling.
TEST(DspNativeOscillator, SlowTriangleGuardBits)
{
    Call c("triangle_lfo_23_HTKV09");
    c.set(19, 0x7FFF);
    for (int high : {0x00, 0x3F, 0x40, 0x7F, 0x80, 0xC0, 0xFF}) {
        for (int low = 0; low < 0x10000; low += 0x35) {
            SCOPED_TRACE(std::to_string(high) + ":" + std::to_string(low));
            c.set(1, low);
            c.set(2, 0);
            c.set(4, high);
            c.call();
            const int32_t p = int16_t(uint16_t(((high & 0xFF) << 8) | (low >> 8)));
            const int guard = (low >> 4) & 15;
            // Y = p * 65536 + guard * 4096, folded as the DSP folds it.
            const int32_t y = int32_t(uint32_t(p) << 16) + (guard << 12);
            int32_t folded;
            if (y < 0)
                folded = int32_t(uint32_t(0x40000000 + y) << 1);
            else
                folded = int32_t(uint32_t(0x40000000 - y - 0x1000) << 1);
            const int16_t wave = int16_t(uint32_t(folded) >> 16);
            ASSERT_EQ(c.value(20), times(0x7FFF, wave));
            if (y < 0)
                EXPECT_EQ(wave & 1, guard >= 8 ? 1 : 0);
            else
                EXPECT_EQ(wave & 1, guard <= 7 ? 1 : 0);
        }
    }
}

// pulser: the triangle of a modulator phase that becomes exactly 0 is
// -32768 (no decrement), so the pulse phase moves by base - depth.
TEST(DspNativeOscillator, PulserTriangleAtZero)
{
    Call c("pulser_33_2I7UPL6");
    struct Case { int phase, inc, tri; };
    for (const Case &k : {Case{0, 0, -32768}, Case{-16, 16, -32768}, Case{0x4000, 0, 0},
                          Case{-0x4000, 0, 0}, Case{0x100, 0, 2 * (0x4000 - 0x100)}}) {
        c.set(1, k.phase);
        c.set(2, k.inc);
        c.set(13, 0x4000);
        c.set(14, 0x100);
        c.set(17, 0);
        c.set(19, 0x7FFF);
        c.set(29, 0x7FFF);
        c.call();
        EXPECT_EQ(c.value(17), int16_t(0x100 + times(0x4000, int16_t(k.tri)))) << k.phase;
        EXPECT_EQ(c.value(30), times(0x7FFF, 0x7FF0));
    }
}

// The resampler as a subroutine: a caller calls it, gets the interpolated
// sample in Y when the return lands back in the caller's code, and stores
// it; r4 names the input word whose reads give new samples.
TEST(DspNativeOscillator, ResamplerCalledFromCaller)
{
    using namespace dspasm;
    for (const char *name : {"oscupdownfp_22_3CFFF7F", "oscupdownfp_23_3A6NIA8"}) {
        SCOPED_TRACE(name);
        struct Case { int r5, r8, r6, r7; int reads; int r5After, r6After, r7After; };
        const Case cases[] = {
            {0x7FF0, 0x0020, 100, 200, 1, 0x0010, 200, 1000},     // N: r7 to r6, one read
            {0x7FF0, 0x8010, 100, 200, 2, 0x0000, 1000, 1001},    // C only: two reads
            {0x1000, 0x0100, 100, 200, 0, 0x1100, 100, 200},      // neither
        };
        for (const Case &k : cases) {
            Call c(name);
            dsp3DO &d = *c.dsp;
            // Caller at 0: register base, call the routine, move Y out, sleep.
            const std::vector<uint16_t> caller = {setRBase(0x10), call(c.L), alu(1, MY, MY, 8),
                                                  addr(0x130), SLEEP};
            for (size_t i = 0; i < caller.size(); ++i)
                d.NMem[i] = caller[i];
            for (uint16_t i = 0; i < 0x400; ++i)
                d.writeProgramWord(i, d.NMem[i]);
            d.RunControl = 1;
            d.restartNoWait(false);
            d.RBASE = 0x40;
            reg(d, 4) = 0x0F0;                    // the FIFO data port
            reg(d, 5) = uint16_t(k.r5);
            reg(d, 8) = uint16_t(k.r8);
            reg(d, 6) = uint16_t(k.r6);
            reg(d, 7) = uint16_t(k.r7);
            c.feed(1000);
            c.fifo.words = {1001, 1002};
            d.runBatch();
            EXPECT_EQ(d.boundCount, 1);
            EXPECT_EQ(c.fifo.pops, k.reads);
            EXPECT_EQ(reg(d, 5), uint16_t(k.r5After));
            EXPECT_EQ(reg(d, 6), uint16_t(k.r6After));
            EXPECT_EQ(reg(d, 7), uint16_t(k.r7After));
            // r6 + r5 * (r7 - r6) as the two product steps give it.
            const auto product = [](int a, int b) {
                return (uint32_t(int32_t(int16_t(a)) * int16_t(b)) << 1) & 0xFFFFF000u;
            };
            const uint32_t y1 = (product(k.r5After, k.r6After) - (uint32_t(k.r6After) << 16)) & 0xFFFFF000u;
            const uint32_t y2 = (product(k.r7After, k.r5After) - y1) & 0xFFFFF000u;
            const int16_t expect = int16_t(y2 >> 16);
            EXPECT_EQ(int16_t(d.IRam[0x30]), expect);
        }
    }
}
