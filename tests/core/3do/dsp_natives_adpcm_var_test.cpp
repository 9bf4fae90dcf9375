// The variable-rate ADPCM players: the interpolation between the last two
// samples, the phase and rate timing, the nibble order, the reset period, the
// block header and the data-ready gate, first with the decoder's return
// simulated (a call leaves at the decoder word; the test answers with a
// sample in Y and enters the offset after the call), then with the real
// decoder through the DSP's run loop, native and interpreted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dsp_adpcm_player_rig.h"

using dspcall::Call;
using dspcall::times;

namespace {

constexpr const char *mono = "adpcmvarmono_70_318S432";
constexpr const char *block = "adpcmvarmono_block_92_29T2FP8";
constexpr const char *stereo = "adpcmvarstereo_77_12BDCLP";

// Where each player keeps its words (code words naming them), its decoder
// calls and its end.
struct Layout
{
    const char *name;
    int reset, counter, input, phase, rate, amplitude;
    int previous[2], current[2], output[2];   // left (mono), right
    std::vector<int> calls;
    uint32_t end;
    int channels() const { return output[1] < 0 ? 1 : 2; }
};

const Layout layouts[] = {
    {mono, 2, 10, 13, 18, 19, 66, {24, -1}, {25, -1}, {67, -1}, {55}, 68},
    {block, 5, 13, 16, 21, 22, 88, {27, -1}, {28, -1}, {89, -1}, {77}, 90},
    {stereo, 1, 17, 40, 23, 24, 63, {29, 31}, {30, 32}, {64, 74}, {46, 52}, 75},
};

// previous + phase x (current - previous) as the two products give it.
int16_t interpolated(int16_t previous, int16_t current, int16_t phase)
{
    const auto p = [](int16_t a, int16_t b) { return (uint32_t(int32_t(a) * b) << 1) & 0xFFFFF000u; };
    const uint32_t first = (p(phase, previous) - (uint32_t(uint16_t(previous)) << 16)) & 0xFFFFF000u;
    return int16_t(((p(current, phase) - first) & 0xFFFFF000u) >> 16);
}

// A player at L 0x180 with its input on FIFO 0, no reset pending, the
// data-ready word (block) set.
struct Player
{
    const Layout &lay;
    Call c;
    std::vector<unsigned> codes;      // the codes the decoder was called with
    std::vector<uint16_t> banks;      // RBASE at each call
    std::vector<int16_t> returned;    // the samples given back
    int16_t next = 0x0100;            // the sample the simulated decoder returns

    explicit Player(const Layout &l) : lay(l), c(l.name, {{l.input, 0x0F0}})
    {
        c.set(lay.reset, 0);
        if (lay.name == std::string(block))
            c.set(2, 1);
    }
    // One sample period; returns the number of decoder calls.
    int period()
    {
        const size_t before = codes.size();
        c.dsp->LR = 0;
        c.call();
        for (int guard = 0; guard < 3 && c.left(); ++guard) {
            int at = -1;
            for (int k : lay.calls)
                if (c.dsp->LR == c.L + uint32_t(k) + 1 && c.dsp->PC == c.address(k))
                    at = k;
            if (at < 0)
                break;
            codes.push_back(c.dsp->Y >> 28);
            banks.push_back(c.dsp->RBASE);
            c.dsp->Y = uint32_t(uint16_t(next)) << 16;
            returned.push_back(next);
            next = int16_t(next * 3 + 0x0123);
            c.dsp->LR = 0;
            c.call(uint32_t(at) + 1);
        }
        return int(codes.size() - before);
    }
    bool ended() const { return c.dsp->PC == c.L + lay.end + 1 && !c.left(); }
    int16_t out(int ch) { return c.value(lay.output[ch]); }
};

}  // namespace

// With the rate 0 nothing is decoded: each player outputs the amplitude times
// the interpolation of its words. The rows show the two products' truncation.
TEST(DspNativeAdpcmVar, Interpolation)
{
    struct Row { int16_t previous, current, phase, want; };
    const Row rows[] = {
        {0x1000, 0x3000, 0x0000, 0x1000},
        {0x1000, 0x3000, 0x4000, 0x2000},
        {0x3000, 0x1000, 0x4000, 0x2000},
        {-0x2000, 0x2000, 0x6000, 0x1000},
        {100, 101, 0x7FFF, 101},
        {1, 0, 0x4000, 0},
        {-1, 0, 0x4000, -1},
        {-32768, 32767, 0x4000, -1},
        {32767, -32768, 0x7FFF, -32766},
    };
    for (const Row &row : rows)
        EXPECT_EQ(interpolated(row.previous, row.current, row.phase), row.want);
    for (const Layout &lay : layouts)
        for (const Row &row : rows) {
            SCOPED_TRACE(::testing::Message() << lay.name << " " << row.previous << " "
                                              << row.current << " " << row.phase);
            Player p(lay);
            p.c.set(lay.rate, 0);
            p.c.set(lay.phase, row.phase);
            p.c.set(lay.amplitude, 0x6000);
            p.c.set(lay.previous[0], row.previous);
            p.c.set(lay.current[0], row.current);
            if (lay.channels() == 2) {          // the right channel the other way round
                p.c.set(lay.previous[1], row.current);
                p.c.set(lay.current[1], row.previous);
            }
            EXPECT_EQ(p.period(), 0);
            EXPECT_TRUE(p.ended());
            EXPECT_EQ(p.out(0), times(0x6000, row.want));
            if (lay.channels() == 2) {
                EXPECT_EQ(p.out(1), times(0x6000, interpolated(row.current, row.previous, row.phase)));
            }
        }
}

// Rate 0 never decodes and writes the same value every period; rate 0x4000
// decodes every second period (phase 0x4000, then 0x8000 wraps to 0): the
// decoding period outputs the old current sample, the next the midpoint.
TEST(DspNativeAdpcmVar, RateZeroAndHalf)
{
    for (const Layout &lay : layouts) {
        SCOPED_TRACE(lay.name);
        Player still(lay);
        still.c.set(lay.rate, 0);
        still.c.set(lay.phase, 0x2345);
        still.c.set(lay.amplitude, 0x7FFF);
        still.c.set(lay.previous[0], -300);
        still.c.set(lay.current[0], 900);
        const int16_t once = times(0x7FFF, interpolated(-300, 900, 0x2345));
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(still.period(), 0) << i;
            ASSERT_EQ(still.out(0), once) << i;
        }
        EXPECT_EQ(still.c.value(lay.phase), 0x2345);
        EXPECT_EQ(still.c.fifo.pops, 0);

        Player half(lay);
        half.c.set(lay.rate, 0x4000);
        half.c.set(lay.phase, 0);
        half.c.set(lay.amplitude, 0x7FFF);
        half.c.set(lay.previous[0], -700);
        half.c.set(lay.current[0], 500);
        half.c.set(lay.counter, 3);
        if (lay.name == std::string(block))
            half.c.set(40, 10);                   // words left in the block
        half.c.feed(0x1234);
        int16_t previous = -700, current = 500;
        for (int i = 1; i <= 8; ++i) {
            SCOPED_TRACE(i);
            const int calls = half.period();
            EXPECT_TRUE(half.ended());
            if (i % 2 == 1) {
                EXPECT_EQ(calls, 0);
                EXPECT_EQ(half.c.value(lay.phase), 0x4000);
                EXPECT_EQ(half.out(0), times(0x7FFF, interpolated(previous, current, 0x4000)));
                continue;
            }
            EXPECT_EQ(calls, lay.channels());
            EXPECT_EQ(half.c.value(lay.phase), 0);
            EXPECT_EQ(half.c.value(lay.previous[0]), current);
            previous = current;
            current = half.returned[half.returned.size() - size_t(lay.channels())];
            EXPECT_EQ(half.c.value(lay.current[0]), current);
            EXPECT_EQ(half.out(0), times(0x7FFF, previous));
        }
        EXPECT_EQ(half.codes.size(), size_t(4 * lay.channels()));
    }
}

// A reset request restarts the bank (R6 = R7 = 0, R4 = 7) and the counter and
// leaves through the end without output or phase step; the mono players drop
// one input word. The next period plays.
TEST(DspNativeAdpcmVar, ResetPeriodWritesNothing)
{
    // Clocks: the tests (4 each), RBASE 1, the bank 6, moves 2, the read 2,
    // the jump out 1 and its refetch 1.
    struct Row
    {
        const Layout &lay;
        int counter, pops;
        std::vector<uint16_t> banks;
        uint32_t jump;
        int clocks;
    };
    const Row rows[] = {
        {layouts[0], 3, 1, {0x00}, 16, 1 + 4 + 6 + 2 + 2 + 2 + 2},
        {layouts[1], 3, 1, {0x00}, 19, 1 + 4 + 4 + 6 + 2 + 2 + 2 + 2},
        {layouts[2], 1, 0, {0x08, 0x10}, 21, 4 + 1 + 6 + 1 + 6 + 2 + 2 + 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.lay.name);
        Player p(row.lay);
        // Stereo: the left bank at RBASE 8, the right at 0x10 (words 3/45, 10/49).
        if (row.lay.channels() == 2) {
            for (int k : {3, 45})
                p.c.dsp->NMem[p.c.L + uint32_t(k)] = 0x8102;
            for (int k : {10, 49})
                p.c.dsp->NMem[p.c.L + uint32_t(k)] = 0x8104;
        }
        for (uint16_t b : row.banks)
            for (unsigned r : {4u, 6u, 7u})
                p.c.dsp->IRam[(r ^ b) & 0xFF] = 0x5A5A;
        p.c.set(row.lay.reset, 1);
        p.c.set(row.lay.counter, 0x77);
        p.c.set(row.lay.phase, 0x7000);
        p.c.set(row.lay.rate, 0x2000);
        p.c.set(row.lay.output[0], 0x1111);
        if (row.lay.channels() == 2)
            p.c.set(row.lay.output[1], 0x2222);
        p.c.feed(0xDEAD);
        p.c.fifo.words = {0x1234};
        p.c.dsp->LR = 0;
        EXPECT_EQ(p.c.call(), row.clocks);
        EXPECT_EQ(p.c.dsp->PC, p.c.L + row.lay.end);
        EXPECT_TRUE(p.c.left());
        EXPECT_EQ(p.c.dsp->Prefetch, p.c.dsp->NMem[p.c.L + row.jump + 1]);
        EXPECT_EQ(p.c.value(row.lay.output[0]), 0x1111);
        if (row.lay.channels() == 2) {
            EXPECT_EQ(p.c.value(row.lay.output[1]), 0x2222);
        }
        EXPECT_EQ(p.c.value(row.lay.reset), 0);
        EXPECT_EQ(p.c.value(row.lay.counter), row.counter);
        EXPECT_EQ(p.c.value(row.lay.phase), 0x7000);
        EXPECT_EQ(p.c.fifo.pops, row.pops);
        for (uint16_t b : row.banks) {
            EXPECT_EQ(p.c.dsp->IRam[(4 ^ b) & 0xFF], 7) << b;
            EXPECT_EQ(p.c.dsp->IRam[(6 ^ b) & 0xFF], 0) << b;
            EXPECT_EQ(p.c.dsp->IRam[(7 ^ b) & 0xFF], 0) << b;
        }
        p.period();
        EXPECT_TRUE(p.ended());
        EXPECT_NE(p.c.value(row.lay.output[0]), 0x1111);
        EXPECT_EQ(p.c.value(row.lay.phase), 0x1000);   // 0x7000 + 0x2000 less 1.0
    }
}

// Rate 0x8000 decodes every period. Mono: a new word (bits 15-12) when the
// counter's low bits are 00, then 11-8, 7-4, 3-0 of the held word. Stereo:
// left and right from each word's top byte, then from its low byte, each
// call on its channel's bank.
TEST(DspNativeAdpcmVar, NibbleOrder)
{
    for (const Layout &lay : {layouts[0], layouts[1]}) {
        SCOPED_TRACE(lay.name);
        Player p(lay);
        p.c.set(lay.rate, -32768);
        p.c.set(lay.phase, 0);
        p.c.set(lay.counter, 3);
        if (lay.name == std::string(block))
            p.c.set(40, 5);                       // words left in the block
        p.c.feed(0x9A5C);
        p.c.fifo.words = {0x1B2D};
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(p.period(), 1) << i;
            EXPECT_TRUE(p.ended());
        }
        EXPECT_EQ(p.codes, (std::vector<unsigned>{0x9, 0xA, 0x5, 0xC, 0x1, 0xB}));
        EXPECT_EQ(p.c.fifo.pops, 2);
        EXPECT_EQ(p.c.value(lay.counter), 9);
    }
    Player s(layouts[2]);
    for (int k : {3, 45})
        s.c.dsp->NMem[s.c.L + uint32_t(k)] = 0x8102;
    for (int k : {10, 49})
        s.c.dsp->NMem[s.c.L + uint32_t(k)] = 0x8104;
    s.c.set(24, -32768);
    s.c.set(23, 0);
    s.c.set(17, 1);
    s.c.feed(0x9A5C);
    s.c.fifo.words = {0x1B2D};
    s.c.set(63, 0x7FFF);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(s.period(), 2);
        EXPECT_TRUE(s.ended());
        // Phase 0 after the wrap: the outputs are the previous samples.
        EXPECT_EQ(s.out(0), times(0x7FFF, s.c.value(29)));
        EXPECT_EQ(s.out(1), times(0x7FFF, s.c.value(31)));
    }
    EXPECT_EQ(s.codes, (std::vector<unsigned>{0x9, 0xA, 0x5, 0xC, 0x1, 0xB}));
    EXPECT_EQ(s.banks, (std::vector<uint16_t>{0x08, 0x10, 0x08, 0x10, 0x08, 0x10}));
    EXPECT_EQ(s.c.value(41), 0x1B2D);
    EXPECT_EQ(s.c.fifo.pops, 2);
    // The samples returned went to current left and right in call order.
    ASSERT_EQ(s.returned.size(), 6u);
    EXPECT_EQ(s.c.value(29), s.returned[2]);
    EXPECT_EQ(s.c.value(31), s.returned[3]);
    EXPECT_EQ(s.c.value(30), s.returned[4]);
    EXPECT_EQ(s.c.value(32), s.returned[5]);
}

// The stereo player's two decoder calls: the first leaves at the address in
// word 46 with LR after it, the second at word 52's; each return stores its
// sample as that channel's current one.
TEST(DspNativeAdpcmVar, StereoCallsAndReturns)
{
    Call c(stereo, {{40, 0x0F0}, {46, 0x2A0}});
    ASSERT_EQ(c.address(52), 0x2A0);
    c.set(1, 0);
    c.set(17, 1);
    c.set(23, 0x7000);
    c.set(24, 0x2000);
    c.set(30, 111);
    c.set(32, 222);
    c.set(63, 0x7FFF);
    c.feed(0x4321);
    c.dsp->LR = 0;
    c.call();
    EXPECT_EQ(c.dsp->PC, 0x2A0);
    EXPECT_EQ(c.dsp->LR, c.L + 47);
    EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + 47]);
    EXPECT_TRUE(c.left());
    EXPECT_EQ(c.dsp->Y >> 28, 0x4u);
    EXPECT_EQ(c.value(29), 111);
    EXPECT_EQ(c.value(31), 222);
    EXPECT_EQ(c.value(23), 0x1000);
    c.dsp->Y = 0x03330000u;
    c.call(47);
    EXPECT_EQ(c.value(30), 0x333);
    EXPECT_EQ(c.dsp->PC, 0x2A0);
    EXPECT_EQ(c.dsp->LR, c.L + 53);
    EXPECT_EQ(c.dsp->Y, 0x32100000u);        // the held word << 20
    c.dsp->Y = 0xFC440000u;
    c.call(53);
    EXPECT_EQ(c.value(32), int16_t(0xFC44));
    EXPECT_EQ(c.value(64), times(0x7FFF, interpolated(111, 0x333, 0x1000)));
    EXPECT_EQ(c.value(74), times(0x7FFF, interpolated(222, int16_t(0xFC44), 0x1000)));
    EXPECT_EQ(c.dsp->PC, c.L + 76);
    EXPECT_FALSE(c.left());
    // Entered at the second call's own offset it makes that call.
    c.dsp->LR = 0;
    c.call(52);
    EXPECT_EQ(c.dsp->PC, 0x2A0);
    EXPECT_EQ(c.dsp->LR, c.L + 53);
}

// A new word with no words left reads a header (step index in the low byte,
// the block's word count less one in the high byte) and the predictor, then
// the block's first data word; the count runs down with each new word and the
// next header follows the block's last word.
TEST(DspNativeAdpcmVar, BlockHeader)
{
    Player p(layouts[1]);
    p.c.set(22, -32768);                         // a decode every period
    p.c.set(21, 0);
    p.c.set(13, 3);
    p.c.set(40, 0);
    p.c.feed(0x02FD);                            // 3 words, index 0xFD (the byte as it is)
    p.c.fifo.words = {0xFB2E, 0x1111, 0x2222, 0x3333, 0x0128, 0x0ABC, 0x4444};
    struct Row { int period; int words; uint16_t r6; uint16_t r7; int pops; };
    const Row rows[] = {
        {0, 2, 0xFD, 0xFB2E, 3},
        {4, 1, 0, 0, 4},
        {8, 0, 0, 0, 5},
        {12, 1, 0x28, 0x0ABC, 8},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.period);
        for (unsigned r : {4u, 6u, 7u})
            p.c.dsp->IRam[r] = 0;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(p.period(), 1);
        EXPECT_EQ(p.c.value(40), row.words);
        EXPECT_EQ(p.c.fifo.pops, row.pops);
        // R6 and R7 as the header left them (the decoder here is the test's).
        EXPECT_EQ(p.c.dsp->IRam[6], row.r6);
        EXPECT_EQ(p.c.dsp->IRam[7], row.r7);
    }
    EXPECT_EQ(p.codes, (std::vector<unsigned>{0x1, 0x1, 0x1, 0x1, 0x2, 0x2, 0x2, 0x2, 0x3, 0x3,
                                              0x3, 0x3, 0x4, 0x4, 0x4, 0x4}));
}

// Data-ready 0: the block player leaves through its end at once, with no
// output, no phase step and no reset, whatever else is pending.
TEST(DspNativeAdpcmVar, BlockNotReady)
{
    for (int reset : {0, 1}) {
        Call c(block, {{16, 0x0F0}});
        c.set(2, 0);
        c.set(5, reset);
        c.set(21, 0x7000);
        c.set(22, 0x2000);
        c.set(89, 0x5555);
        c.dsp->LR = 0;
        EXPECT_EQ(c.call(), 1 + 4 + 1);
        EXPECT_EQ(c.dsp->PC, c.L + 90);
        EXPECT_TRUE(c.left());
        EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + 4]);
        EXPECT_EQ(c.value(89), 0x5555);
        EXPECT_EQ(c.value(21), 0x7000);
        EXPECT_EQ(c.value(5), reset);
        EXPECT_EQ(c.fifo.pops, 0);
    }
}

// ---------------------------------------------------------------------------
// Through the run loop with the real decoder: player and decoder each native
// or interpreted give the same output words, and those follow the IMA model
// decoded at the players' timing.

namespace {

constexpr int periods = 2000;
constexpr uint16_t amplitude = 0x6000;

// The phase step of one period: true when it passes 1.0 (a decode is due).
bool step(int16_t &phase, int16_t rate)
{
    phase = int16_t(phase + rate);
    if (phase >= 0)
        return false;
    phase = int16_t(phase - -32768);
    return true;
}

int16_t outputOf(int16_t previous, int16_t current, int16_t phase)
{
    return times(int16_t(amplitude), interpolated(previous, current, phase));
}

}  // namespace

// The reset period writes nothing and drops a word; then one code per
// decode, four per word from bits 15-12, at a rate of about a third.
TEST(DspAdpcmVarRunLoop, MonoAllWaysAndTheModel)
{
    const int16_t rate = 0x2A3B;
    const std::vector<uint16_t> words = adpcmmodel::stream(periods / 8, 5);
    adpcmrig::PlayerSetup s;
    s.player = mono;
    s.playerAt = 0x030;
    s.decoderAt = 0x2C0;
    s.calls = {55};
    s.placed = {{13, 0x0F0}};
    s.values = {{2, 1}, {18, 0}, {19, uint16_t(rate)}, {24, 0}, {25, 0}, {66, amplitude},
                {67, 0x5555}};
    s.outputs = {67};
    s.input = {0xDEAD};
    s.input.insert(s.input.end(), words.begin(), words.end());
    const std::vector<std::vector<uint16_t>> out = adpcmrig::playAllWays(s, periods);

    const std::vector<unsigned> codes = adpcmrig::nibblesOf(words);
    adpcmmodel::State st;
    size_t next = 0;
    int16_t phase = 0, previous = 0, current = 0;
    ASSERT_EQ(out[0][0], 0x5555);
    for (int i = 1; i < periods; ++i) {
        if (step(phase, rate)) {
            previous = current;
            ASSERT_LT(next, codes.size());
            current = adpcmmodel::decode(st, codes[next++]);
        }
        ASSERT_EQ(int16_t(out[size_t(i)][0]), outputOf(previous, current, phase)) << "period " << i;
    }
    EXPECT_GT(next, size_t(periods / 4));
}

// Blocks of 1 to 4 words behind a header (count - 1, step index) and a
// predictor; the step size runs on from the last block, as the header does
// not set it. Data-ready drops to 0 for a stretch: no output, no step.
TEST(DspAdpcmVarRunLoop, BlockAllWaysAndTheModel)
{
    const int16_t rate = 0x5123;
    const std::vector<uint16_t> data = adpcmmodel::stream(periods / 4, 9);
    std::vector<uint16_t> input = {0xDEAD};
    struct Block { uint16_t index; int16_t predictor; std::vector<uint16_t> words; };
    std::vector<Block> blocks;
    for (size_t at = 0, n = 0; at < data.size(); ++n) {
        const size_t count = std::min(data.size() - at, 1 + n % 4);
        Block b{uint16_t((n * 37) % 89), int16_t(n * 2345 - 15000), {}};
        b.words.assign(data.begin() + long(at), data.begin() + long(at + count));
        input.push_back(uint16_t(((count - 1) << 8) | b.index));
        input.push_back(uint16_t(b.predictor));
        input.insert(input.end(), b.words.begin(), b.words.end());
        blocks.push_back(b);
        at += count;
    }
    adpcmrig::PlayerSetup s;
    s.player = block;
    s.playerAt = 0x100;
    s.decoderAt = 0x020;
    s.calls = {77};
    s.placed = {{16, 0x0F0}};
    s.values = {{2, 1}, {5, 1}, {21, 0}, {22, uint16_t(rate)}, {27, 0}, {28, 0}, {40, 0},
                {88, amplitude}, {89, 0x5555}};
    s.outputs = {89};
    s.input = input;
    const auto ready = [](int i) { return i < 700 || i >= 760; };
    const std::vector<std::vector<uint16_t>> out = adpcmrig::playAllWays(
        s, periods, [&](adpcmrig::PlayerRig &rig, int i) { rig.word(2) = ready(i) ? 1 : 0; });
    ASSERT_EQ(out[0][0], 0x5555);

    adpcmmodel::State st;
    size_t b = 0, w = 0;
    unsigned counter = 3;
    uint16_t held = 0;
    int16_t phase = 0, previous = 0, current = 0;
    uint16_t last = 0x5555;
    for (int i = 1; i < periods; ++i) {
        if (ready(i)) {
            if (step(phase, rate)) {
                previous = current;
                if ((++counter & 3) == 0) {
                    if (w == blocks[b].words.size()) {
                        ++b;
                        w = 0;
                    }
                    ASSERT_LT(b, blocks.size());
                    if (w == 0) {
                        st.index = int16_t(blocks[b].index);
                        st.predictor = blocks[b].predictor;
                    }
                    held = blocks[b].words[w++];
                }
                current = adpcmmodel::decode(st, (held >> (12 - 4 * (counter & 3))) & 15u);
            }
            last = uint16_t(outputOf(previous, current, phase));
        }
        ASSERT_EQ(out[size_t(i)][0], last) << "period " << i;
    }
    EXPECT_GT(b, size_t(50));
}

// Both channels from one word, left then right; the rebuilt program gives
// both the register bank of word 0, so one decoder state runs over the codes
// in stream order.
TEST(DspAdpcmVarRunLoop, StereoAllWaysAndTheModel)
{
    const int16_t rate = 0x3001;
    const std::vector<uint16_t> words = adpcmmodel::stream(periods / 4, 13);
    adpcmrig::PlayerSetup s;
    s.player = stereo;
    s.playerAt = 0x040;
    s.decoderAt = 0x300;
    s.calls = {46};
    s.placed = {{40, 0x0F0}};
    s.values = {{1, 1}, {23, 0}, {24, uint16_t(rate)}, {29, 0}, {30, 0}, {31, 0}, {32, 0},
                {63, amplitude}, {64, 0x5555}, {74, 0x6666}};
    s.outputs = {64, 74};
    s.input = words;
    const std::vector<std::vector<uint16_t>> out = adpcmrig::playAllWays(s, periods);

    const std::vector<unsigned> codes = adpcmrig::nibblesOf(words);
    adpcmmodel::State st;
    size_t next = 0;
    int16_t phase = 0, previous[2] = {}, current[2] = {};
    EXPECT_EQ(out[0], (std::vector<uint16_t>{0x5555, 0x6666}));
    for (int i = 1; i < periods; ++i) {
        if (step(phase, rate))
            for (int ch = 0; ch < 2; ++ch) {
                previous[ch] = current[ch];
                ASSERT_LT(next, codes.size());
                current[ch] = adpcmmodel::decode(st, codes[next++]);
            }
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ(int16_t(out[size_t(i)][size_t(ch)]), outputOf(previous[ch], current[ch], phase))
                << "period " << i << " channel " << ch;
    }
    EXPECT_GT(next, size_t(periods / 2));
}
