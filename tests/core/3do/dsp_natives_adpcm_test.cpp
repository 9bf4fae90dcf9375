// The ADPCM natives: the decoder subroutine against the IMA model row by row
// (every code at every index, predictors at the rails), its clamps and clock
// paths, its tables read where its immediates point; the byte fetch fragment
// on its three paths; the nibble-table decoder's load, decode and wait; the
// players' resets, code order, outputs and waits, with the decoder's return
// simulated (the players through the run loop with the decoder are in
// dsp_natives_adpcm_players_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp_adpcm_model.h"
#include "dsp_native_call.h"

using dspcall::Call;

namespace {

// A register's word as RegAddress places it.
uint16_t &reg(dsp3DO &d, unsigned r)
{
    const uint16_t a = d.RegAddress(uint16_t(r));
    return a >= 0x100 ? d.IRam[a & 0xFF] : d.EIRam[a & 0x7F];
}

// The decoder with the index table at 0x1F0 and the step table at 0x190,
// registers at RBASE 0x20 and RMAP 7 (R8-R10 in I words 0x120-0x122, R4-R7 in
// 0x124-0x127).
class DspNativeAdpcmDecoder : public ::testing::Test
{
protected:
    Call c{"decodeadpcm_51_1EOGJBC", {{23, 0x1F0}, {41, 0x190}}};

    void SetUp() override
    {
        for (size_t i = 0; i < 89; ++i)
            c.dsp->IRam[0x90 + i] = adpcmmodel::stepTable()[i];
        for (size_t i = 0; i < 8; ++i)
            c.dsp->IRam[0xF0 + i] = uint16_t(adpcmmodel::indexTable()[i]);
        c.dsp->RBASE = 0x20;
        c.dsp->RMAP = 7;
    }
    // One call with the code in Y's bits 31-28; returns the clocks.
    int decode(unsigned code, const adpcmmodel::State &s, uint32_t entry = 0)
    {
        reg(*c.dsp, 4) = uint16_t(s.step);
        reg(*c.dsp, 6) = uint16_t(s.index);
        reg(*c.dsp, 7) = uint16_t(s.predictor);
        c.dsp->Y = (uint32_t(code) << 28) | 0x0ABC0000u;
        c.dsp->LR = 0x2A5;
        return c.call(entry);
    }
    int16_t r(unsigned n) { return int16_t(reg(*c.dsp, n)); }
};

}  // namespace

// Every code at every index, from predictors near both rails and in between:
// predictor, index, step and Y as the model gives them; the return taken.
TEST_F(DspNativeAdpcmDecoder, EveryCodeAtEveryIndex)
{
    const int16_t predictors[] = {-32768, -32767, -32000, -1, 0, 1, 12345, 32000, 32766, 32767};
    for (unsigned code = 0; code < 16; ++code)
        for (int16_t index = 0; index < 89; ++index)
            for (int16_t p : predictors) {
                adpcmmodel::State s{int16_t(adpcmmodel::stepTable()[size_t(index)]), index, p};
                adpcmmodel::State want = s;
                adpcmmodel::decode(want, code);
                decode(code, s);
                SCOPED_TRACE(::testing::Message() << "code " << code << " index " << index
                                                  << " predictor " << p);
                ASSERT_EQ(r(7), want.predictor);
                ASSERT_EQ(r(6), want.index);
                ASSERT_EQ(r(4), want.step);
                ASSERT_EQ(c.dsp->Y, uint32_t(uint16_t(want.predictor)) << 16);
                ASSERT_EQ(r(10), int16_t(code << 12));
                ASSERT_EQ(c.dsp->PC, 0x2A5);
                ASSERT_TRUE(c.left());
            }
}

// The rows of the step table's edge cases.
TEST_F(DspNativeAdpcmDecoder, EdgeRows)
{
    struct Row
    {
        const char *what;
        unsigned code;
        adpcmmodel::State in;
        int16_t predictor, index, step, difference;   // the difference as added
    };
    const Row rows[] = {
        {"0x8 subtracts step / 8", 0x8, {80, 25, 100}, 90, 24, 73, -10},
        {"0x0 adds step / 8", 0x0, {80, 25, 100}, 110, 24, 73, 10},
        {"0x7 adds 15/8 of the step", 0x7, {80, 25, 100}, 250, 33, 173, 150},
        {"clip at 0x7FFF", 0x3, {20000, 88, 32000}, 32767, 87, 29794, 17500},
        {"32000 + 2000 is 32767", 0x5, {1455, 60, 32000}, 32767, 64, 3327, 2000},
        {"clip at 0x8000", 0xB, {20000, 70, -30000}, -32768, 69, 5358, -17500},
        {"a difference past 32767 wraps", 0x7, {32767, 40, 0}, -4098, 48, 724, -4098},
        {"index 0 - 1 stays 0", 0x1, {7, 0, 0}, 2, 0, 7, 2},
        {"an exact 0 is rewritten as 0", 0x3, {8, 1, 0}, 7, 0, 7, 7},
        {"index 87 + 8 is 88", 0x7, {29794, 87, 0}, -9673, 88, 32767, -9673},
        {"index 88 + 2 is 88", 0x4, {32767, 88, 0}, -28674, 88, 32767, -28674},
        {"index 81 + 8 is 88", 0xF, {16818, 81, 0}, -31533, 88, 32767, -31533},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        decode(row.code, row.in);
        EXPECT_EQ(r(7), row.predictor);
        EXPECT_EQ(r(6), row.index);
        EXPECT_EQ(r(4), row.step);
        EXPECT_EQ(r(9), row.difference);
        adpcmmodel::State want = row.in;
        EXPECT_EQ(adpcmmodel::decode(want, row.code), row.predictor);
    }
}

// Clocks from each entry on each path, up to and including the return.
TEST_F(DspNativeAdpcmDecoder, ClockPaths)
{
    struct Row { const char *what; unsigned code; adpcmmodel::State in; uint32_t entry; int clocks; };
    const Row rows[] = {
        {"positive, index up", 0x4, {100, 30, 0}, 0, 52},
        {"negative, index up", 0xC, {100, 30, 0}, 0, 54},
        {"positive, index to 0", 0x0, {7, 0, 0}, 0, 48},
        {"index to 88", 0x7, {32767, 88, 0}, 0, 53},
        {"entry 16", 0x4, {100, 30, 0}, 16, 37},
        {"entry 34", 0x4, {100, 30, 0}, 34, 18},
        {"entry 40", 0x4, {100, 30, 0}, 40, 11},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(decode(row.code, row.in, row.entry), row.clocks);
    }
}

// The tables are read where the immediates of words 23 and 41 point, at every
// call: moving the step table moves the step that comes back.
TEST_F(DspNativeAdpcmDecoder, TablesFollowTheImmediates)
{
    Call moved{"decodeadpcm_51_1EOGJBC", {{23, 0x1F0}, {41, 0x110}}};
    for (size_t i = 0; i < 89; ++i)
        moved.dsp->IRam[0x10 + i] = uint16_t(1000 + i);
    for (size_t i = 0; i < 8; ++i)
        moved.dsp->IRam[0xF0 + i] = uint16_t(i);       // index += magnitude
    moved.dsp->RBASE = 0x20;
    moved.dsp->RMAP = 7;
    reg(*moved.dsp, 4) = 100;
    reg(*moved.dsp, 6) = 10;
    reg(*moved.dsp, 7) = 0;
    moved.dsp->Y = 0x50000000u;
    moved.call();
    EXPECT_EQ(int16_t(reg(*moved.dsp, 6)), 15);
    EXPECT_EQ(int16_t(reg(*moved.dsp, 4)), 1015);
    EXPECT_EQ(int16_t(reg(*moved.dsp, 7)), 137);
}

namespace {

// older + phase x (newer - older) as the two products give it.
uint32_t interpolated(int16_t older, int16_t newer, int16_t phase)
{
    const auto p = [](int16_t a, int16_t b) { return (uint32_t(int32_t(a) * b) << 1) & 0xFFFFF000u; };
    const uint32_t first = (p(phase, older) - (uint32_t(uint16_t(older)) << 16)) & 0xFFFFF000u;
    return (p(newer, phase) - first) & 0xFFFFF000u;
}

}  // namespace

// The byte fetch fragment's three paths (N: one byte on, C: two, neither:
// interpolate only) and both byte phases of each, from a FIFO at 0x0F0.
TEST(DspNativeByteFetch, Paths)
{
    struct Regs { uint16_t r4, r5, r6, r7, r9; };
    struct Row
    {
        const char *what;
        uint32_t flags;
        Regs in, out;
        int pops;
        int clocks;
    };
    const uint32_t N = 8, C = 16;
    const Row rows[] = {
        {"neither: interpolate only", 0, {0, 0xABCD, 0x1200, 0x3400, 0x4000},
         {0, 0xABCD, 0x1200, 0x3400, 0x4000}, 0, 10},
        {"C, phase 0x8000: both bytes of a new word", C, {0x8000, 0xABCD, 0x1200, 0x3400, 0x4000},
         {0x8000, 0x5678, 0x5600, 0x7800, 0x4000}, 1, 26},
        {"N, phase to 0x8000: the held word's low byte", N, {0, 0xABCD, 0x1200, 0x3400, 0xC000},
         {0x8000, 0xABCD, 0x3400, 0xCD00, 0x4000}, 0, 24},
        {"N, phase to 0: a new word's high byte", N | C, {0x8000, 0xABCD, 0x1200, 0x3400, 0xC000},
         {0, 0x5678, 0x3400, 0x5600, 0x4000}, 1, 29},
        {"C, phase 0: held low byte then a new word's high", C, {0, 0xABCD, 0x1200, 0x3400, 0x2000},
         {0, 0x5678, 0xCD00, 0x5600, 0x2000}, 1, 27},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Call c("DSPPDHDR_36_K7SSB1");
        c.dsp->RBASE = 0x20;
        c.dsp->RMAP = 7;
        reg(*c.dsp, 4) = row.in.r4;
        reg(*c.dsp, 5) = row.in.r5;
        reg(*c.dsp, 6) = row.in.r6;
        reg(*c.dsp, 7) = row.in.r7;
        reg(*c.dsp, 8) = 0x0F0;
        reg(*c.dsp, 9) = row.in.r9;
        c.feed(0x5678);
        c.fifo.words = {0x9ABC};
        c.dsp->AluFlags = row.flags;
        c.dsp->Y = 0x11110000u;
        EXPECT_EQ(c.call(), row.clocks);
        EXPECT_EQ(reg(*c.dsp, 4), row.out.r4);
        EXPECT_EQ(reg(*c.dsp, 5), row.out.r5);
        EXPECT_EQ(reg(*c.dsp, 6), row.out.r6);
        EXPECT_EQ(reg(*c.dsp, 7), row.out.r7);
        EXPECT_EQ(reg(*c.dsp, 8), 0x0F0);
        EXPECT_EQ(reg(*c.dsp, 9), row.out.r9);
        EXPECT_EQ(c.fifo.pops, row.pops);
        EXPECT_EQ(c.dsp->Y, interpolated(int16_t(row.out.r6), int16_t(row.out.r7), int16_t(row.out.r9)));
        EXPECT_EQ(c.dsp->PC, c.L + 36);
        EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + 35]);
        EXPECT_FALSE(c.left());
    }
    EXPECT_EQ(interpolated(0x1200, 0x3400, 0x4000), 0x23000000u);
}

namespace {

// Input FIFOs 0-3 with a queue each, output FIFOs 0-2 recorded.
struct Ports : ADelegateAllow
{
    std::vector<uint16_t> in[4];
    size_t next[4] = {};
    std::vector<uint16_t> out[3];

    uint16_t pop(int n)
    {
        std::vector<uint16_t> &q = in[n & 3];
        return next[n & 3] < q.size() ? q[next[n & 3]++] : 0;
    }
    void write(int n, uint16_t v) { out[n % 3].push_back(v); }
};

// The nibble-table decoder with ports 1-4 on input FIFOs 0-3, outputs 1-3 on
// output FIFOs 0-2, its tables at 0x1C0 and 0x1D0.
class DspNativeNibbleTables : public ::testing::Test
{
protected:
    Call c{"ezflix225_219_15ES0UN",
           {{1, 0x150}, {2, 0x151}, {9, 0x0F0}, {11, 0x0F1}, {13, 0x0F2}, {15, 0x0F3},
            {25, 0x1C0}, {29, 0x1D0}, {53, 0x3F0}, {88, 0x3F1}, {123, 0x3F2}}};
    Ports ports;

    void SetUp() override
    {
        c.dsp->fifoPop.bind<&Ports::pop>(&ports);
        c.dsp->fifoWrite.bind<&Ports::write>(&ports);
    }
    // Queues `words` behind FIFO n (its data word first).
    void queue(int n, std::vector<uint16_t> words)
    {
        c.dsp->EIRam[0x70 + n] = words.front();
        ports.in[n].assign(words.begin() + 1, words.end());
        ports.next[n] = 0;
    }
    size_t taken(int n) const { return ports.next[n]; }
};

}  // namespace

// A new marker drops one word of each port and arms 16 loads; 16 calls fill
// both tables from port 1 (entry i of table 1, then of table 2); the 17th call
// after the marker change gives the first outputs.
TEST_F(DspNativeNibbleTables, MarkerLoadThenDecode)
{
    std::vector<uint16_t> tables = {0xDEAD};
    for (uint16_t i = 0; i < 16; ++i) {
        tables.push_back(uint16_t(0x1000 + i));
        tables.push_back(uint16_t(0x2000 + i));
    }
    queue(0, tables);
    queue(1, {0xBEEF, 0x0123, 0x4567, 0x89AB, 0xCDEF});
    queue(2, {0xBEEF, 0xFEDC, 0xBA98, 0x7654, 0x3210});
    queue(3, {0xBEEF, 0x1357, 0x2468});
    c.set(1, 5);
    c.set(2, 6);
    EXPECT_EQ(c.call(), 3 + 3 + 2 + 2 + 8 + 2);
    EXPECT_EQ(c.value(1), 6);
    EXPECT_EQ(c.value(4), 16);
    EXPECT_EQ(c.dsp->PC, c.L + 217);
    EXPECT_TRUE(c.left());
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(taken(n), 1u) << n;
    for (int call = 0; call < 16; ++call) {
        SCOPED_TRACE(call);
        c.call();
        EXPECT_EQ(c.value(4), 15 - call);
        EXPECT_EQ(c.dsp->IRam[0xC0 + call], 0x1000 + call);
        EXPECT_EQ(c.dsp->IRam[0xD0 + call], 0x2000 + call);
        EXPECT_EQ(ports.out[0].size(), 0u);
        EXPECT_TRUE(c.left());
    }
    EXPECT_EQ(taken(0), 32u);   // all of the queue: 1 dropped, 32 loaded
    // The first decoding call: ports 2 and 3 give two words, port 4 one.
    c.call();
    EXPECT_EQ(c.dsp->PC, c.L + 218);
    EXPECT_FALSE(c.left());
    const auto nibbles = [](std::vector<uint16_t> words, uint16_t base) {
        std::vector<uint16_t> v;
        for (uint16_t w : words)
            for (int s = 12; s >= 0; s -= 4)
                v.push_back(uint16_t(base + ((w >> s) & 15)));
        return v;
    };
    EXPECT_EQ(ports.out[0], nibbles({0x0123, 0x4567}, 0x1000));
    EXPECT_EQ(ports.out[1], nibbles({0xFEDC, 0xBA98}, 0x1000));
    EXPECT_EQ(ports.out[2], nibbles({0x1357}, 0x2000));
    EXPECT_EQ(taken(1), 3u);
    EXPECT_EQ(taken(2), 3u);
    EXPECT_EQ(taken(3), 2u);
    // The same marker: decoding goes on with the next words.
    c.call();
    EXPECT_EQ(ports.out[0], nibbles({0x0123, 0x4567, 0x89AB, 0xCDEF}, 0x1000));
}

// The wait loop is the only budget test: spent at its backward branch, the
// call leaves at 145 with the branch taken; entered there it finishes the
// frame as an uninterrupted call does.
TEST_F(DspNativeNibbleTables, WaitLoopStopsAtTheBudgetAndResumes)
{
    const auto prepare = [&](Call &d) {
        d.set(1, 5);
        d.set(2, 5);
        d.set(4, 0);
        for (int i = 0; i < 16; ++i) {
            d.dsp->IRam[0xC0 + i] = uint16_t(i * 3);
            d.dsp->IRam[0xD0 + i] = uint16_t(i * 5);
        }
    };
    prepare(c);
    for (int n = 0; n < 4; ++n)
        queue(n, {0x1111, 0x2222, 0x3333});
    const int full = c.call();
    EXPECT_EQ(full, 7 + 5 + 3 * 39 + 2 + 3 * 4 + 2 + 2 * 39);
    const std::vector<uint16_t> outputs = ports.out[1];

    Call s{"ezflix225_219_15ES0UN",
           {{1, 0x150}, {2, 0x151}, {9, 0x0F0}, {11, 0x0F1}, {13, 0x0F2}, {15, 0x0F3},
            {25, 0x1C0}, {29, 0x1D0}, {53, 0x3F0}, {88, 0x3F1}, {123, 0x3F2}}};
    Ports p2;
    s.dsp->fifoPop.bind<&Ports::pop>(&p2);
    s.dsp->fifoWrite.bind<&Ports::write>(&p2);
    prepare(s);
    for (int n = 0; n < 4; ++n) {
        s.dsp->EIRam[0x70 + n] = 0x1111;
        p2.in[n] = {0x2222, 0x3333};
    }
    // The run has spent all but 10 clocks of its budget on entry.
    s.dsp->CountDown = 10000;
    s.dsp->tmp_clock = int16_t(10000 + 568 - 3 * 39 - 2 - 5);
    s.dsp->PC = uint16_t(s.L);
    ASSERT_EQ(((*s.dsp).*(s.r.native))(s.L), 0);
    EXPECT_EQ(s.dsp->PC, s.L + 145);
    EXPECT_TRUE(s.left());
    EXPECT_EQ(s.dsp->Prefetch, s.dsp->NMem[s.L + 147]);
    EXPECT_EQ(p2.out[1].size(), 4u);
    s.dsp->CountDown = 10000;
    s.dsp->tmp_clock = 10000;
    s.dsp->PC = uint16_t(s.L + 145);
    ASSERT_EQ(((*s.dsp).*(s.r.native))(s.L), 0);
    EXPECT_EQ(p2.out[1], outputs);
    EXPECT_EQ(s.dsp->Y, c.dsp->Y);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(s.dsp->IRam[i], c.dsp->IRam[i]) << i;
}

// The byte fetch fragment's file ends with its last instruction's operand
// word, not with a sleep: no value of that word gives the words the name, so
// the fragment stays unbound.
TEST(DspNativeByteFetch, NoOperandWordProvesTheName)
{
    const dsprebuild::Rebuild &r = dspcall::program("DSPPDHDR_36_K7SSB1");
    ASSERT_EQ(r.words.size(), 36u);
    EXPECT_EQ(r.words[35], 0x8000);
    std::vector<uint16_t> w = r.words;
    for (uint32_t v = 0; v < 0x10000; ++v) {
        w[34] = uint16_t(v);
        ASSERT_NE(dsprebuild::fullNameOf(r.program, w), r.fullName) << v;
    }
}

// ---------------------------------------------------------------------------
// The players, with the decoder's return simulated: a call leaves at the
// decoder word; the test puts the decoded sample in Y and enters the offset
// after the call.

// adpcmmono with its input on FIFO 0: the reset period drops one word and
// decodes the top nibble of the next; the held word then gives bits 11-8,
// 7-4 and 3-0 (the last as << 8 then << 4), the code left in Y's top bits.
TEST(DspNativeAdpcmMono, ResetDropsAWordThenEveryNibble)
{
    Call c("adpcmmono_51_VPNPTJ", {{13, 0x0F0}});
    c.feed(0xDEAD);
    c.fifo.words = {0x9A5C, 0x1111};
    c.set(2, 1);
    c.set(10, 2);
    c.set(47, 0x4000);
    struct Row { uint32_t y; int pops; int counter; };
    const Row rows[] = {
        {0x9A5C0000u, 2, 0},      // reset: 0xDEAD dropped, 0x9A5C read and held
        {0xA5C00000u, 2, 1},
        {0x5C000000u, 2, 2},
        {0xC0000000u, 2, 3},
        {0x11110000u, 3, 0},
    };
    int16_t sample = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.counter);
        c.dsp->LR = 0;
        c.call();
        EXPECT_EQ(c.dsp->Y, row.y);
        EXPECT_EQ(c.fifo.pops, row.pops);
        EXPECT_EQ(c.value(10), row.counter);
        EXPECT_EQ(c.dsp->PC, c.address(45));
        EXPECT_EQ(c.dsp->LR, c.L + 46);
        EXPECT_TRUE(c.left());
        if (&row == rows) {
            EXPECT_EQ(c.value(2), 0);
            EXPECT_EQ(c.dsp->IRam[0x04], 7);
            EXPECT_EQ(c.dsp->IRam[0x06], 0);
            EXPECT_EQ(c.dsp->IRam[0x07], 0);
        }
        sample = int16_t(sample * -3);
        c.dsp->Y = uint32_t(uint16_t(sample)) << 16;
        c.call(46);
        EXPECT_EQ(c.value(48), dspcall::times(0x4000, sample));
        EXPECT_EQ(c.dsp->PC, c.L + 50);
        EXPECT_FALSE(c.left());
    }
}

namespace {

// The half-rate players at L 0x180, their input on FIFO 0, held word 0xABCD.
class DspNativeAdpcmHalfRate : public ::testing::Test
{
protected:
    static constexpr const char *waits = "adpcmhalfmono_71_374U9P3";
    static constexpr const char *leaves = "adpcmhalfmono_71_3CDUGOO";

    static void prepare(Call &c)
    {
        c.feed(0xDEAD);
        c.fifo.words = {0x1357, 0x2468};
        c.set(1, 1);
        c.set(5, 1);
        c.set(13, 0x77);
        c.set(26, 0x0800);
        c.set(38, 0xABCD);
        c.set(67, 0x7FFF);
        c.set(68, 0x5555);
    }
};

// The midpoint as the player computes it.
int16_t halfway(int16_t previous, int16_t sample)
{
    const uint32_t half = uint32_t(int32_t(uint32_t(uint16_t(sample)) << 16) >> 1) & 0xFFFFF000u;
    const uint32_t p = (uint32_t(int32_t(previous) * 0x4000) << 1) & 0xFFFFF000u;
    return int16_t((half + p) >> 16);
}

}  // namespace

// After the reset the counter runs on from 4: bits 7-4 and 3-0 of the held
// word, then a new word every eighth period, its nibbles from the top. A
// decoding period outputs (P + S) / 2 and keeps S; the next one outputs S.
TEST_F(DspNativeAdpcmHalfRate, CounterCodesAndOutputs)
{
    for (const char *name : {waits, leaves}) {
        SCOPED_TRACE(name);
        Call c(name, {{16, 0x0F0}});
        prepare(c);
        struct Row { int counter; int code; int pops; };   // code -1: no decode
        const Row rows[] = {
            {4, 0xC, 1}, {5, -1, 1}, {6, 0xD, 1}, {7, -1, 1}, {8, 0x1, 2}, {9, -1, 2},
            {10, 0x3, 2}, {11, -1, 2}, {12, 0x5, 2}, {13, -1, 2}, {14, 0x7, 2}, {15, -1, 2},
            {16, 0x2, 3},
        };
        int16_t previous = 0x0800, sample = 0;
        for (const Row &row : rows) {
            SCOPED_TRACE(row.counter);
            c.call();
            EXPECT_EQ(c.value(13), row.counter);
            EXPECT_EQ(c.fifo.pops, row.pops);
            EXPECT_EQ(c.value(5), 0);
            if (row.code < 0) {
                EXPECT_EQ(c.value(68), dspcall::times(0x7FFF, sample));
                EXPECT_EQ(c.dsp->PC, c.L + 70);
                previous = sample;
                continue;
            }
            EXPECT_EQ(c.dsp->Y >> 28, uint32_t(row.code));
            EXPECT_EQ(c.dsp->PC, c.address(55));
            EXPECT_EQ(c.dsp->LR, c.L + 56);
            EXPECT_TRUE(c.left());
            sample = int16_t(-9000 + 2345 * row.counter);
            c.dsp->Y = uint32_t(uint16_t(sample)) << 16;
            c.call(56);
            EXPECT_EQ(c.value(26), sample);
            EXPECT_EQ(c.dsp->IRam[0x02], uint16_t(sample));
            EXPECT_EQ(c.value(68), dspcall::times(0x7FFF, halfway(previous, sample)));
            EXPECT_EQ(c.dsp->PC, c.L + 70);
            EXPECT_FALSE(c.left());
        }
        EXPECT_EQ(c.dsp->IRam[0x04], 7);      // the bank the reset set, untouched since
    }
}

// With the data-ready word 0: one member leaves through its end at once
// without output; the other keeps testing it until the run's 568 clocks are
// spent and stops at offset 0.
TEST_F(DspNativeAdpcmHalfRate, NotReady)
{
    struct Row
    {
        const char *name;
        int spent;        // clocks of the run before the call
        int clocks;
        uint32_t pc;      // offset
        int tests;        // reads of the data-ready word
    };
    const Row rows[] = {
        {leaves, 0, 5, 69, 1},
        {leaves, 600, 5, 69, 1},
        {waits, 0, 570, 0, 114},
        {waits, 500, 70, 0, 14},
        {waits, 565, 5, 0, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::Message() << row.name << " " << row.spent);
        Call c(row.name, {{1, 0x0D0}, {16, 0x0F0}});
        prepare(c);
        c.fifo.status = 0;
        c.dsp->CountDown = 10000;
        c.dsp->tmp_clock = int16_t(10000 + row.spent);
        c.dsp->PC = uint16_t(c.L);
        c.dsp->JustBrunch = 0;
        ASSERT_EQ(((*c.dsp).*(c.r.native))(c.L), 0);
        EXPECT_EQ(10000 - c.dsp->CountDown, row.clocks);
        EXPECT_EQ(c.dsp->PC, c.L + row.pc);
        EXPECT_TRUE(c.left());
        EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + 3]);
        EXPECT_EQ(c.fifo.statusReads, row.tests);
        EXPECT_EQ(c.value(68), 0x5555);
        EXPECT_EQ(c.value(13), 0x77);
        EXPECT_EQ(c.value(5), 1);
        EXPECT_EQ(c.fifo.pops, 0);
    }
}

// A wait stopped by the budget and resumed at 0 once the word is set ends as
// a period that found it set at once.
TEST_F(DspNativeAdpcmHalfRate, WaitResumedAtZeroEndsAsUninterrupted)
{
    Call stopped(waits, {{1, 0x0D0}, {16, 0x0F0}});
    Call direct(waits, {{1, 0x0D0}, {16, 0x0F0}});
    for (Call *c : {&stopped, &direct}) {
        prepare(*c);
        c->dsp->Y = 0x12340000u;
        c->dsp->AluFlags = 0;
    }
    stopped.fifo.status = 0;
    stopped.call();
    ASSERT_EQ(stopped.dsp->PC, stopped.L);
    ASSERT_TRUE(stopped.left());
    stopped.fifo.status = 1;
    stopped.call();
    direct.call();
    for (Call *c : {&stopped, &direct}) {
        ASSERT_EQ(c->dsp->PC, c->address(55));
        c->dsp->Y = 0x0ABC0000u;
        c->call(56);
    }
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(stopped.dsp->IRam[i], direct.dsp->IRam[i]) << i;
    EXPECT_EQ(stopped.dsp->Y, direct.dsp->Y);
    EXPECT_EQ(stopped.dsp->AluFlags & 31, direct.dsp->AluFlags & 31);
    EXPECT_EQ(stopped.dsp->PC, direct.dsp->PC);
    EXPECT_EQ(stopped.fifo.pops, direct.fifo.pops);
}
