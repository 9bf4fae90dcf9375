// The square-delta-exact byte decoders: the byte rule, the FIFO status test,
// the FIFO words each path takes, and a decoded stream against a plain model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "dsp_native_call.h"
#include "dsp_native_diff.h"
#include "dsp_native_programs.h"
#include "fake_frontend.h"

using namespace dsprebuild;

namespace {

using Stream = dspcall::Fifo;
using dspcall::program;
using dspcall::times;

// dcsqxdmono at L, its data words at fixed addresses: status 0x0D0, byte phase
// 0x100, held word 0x101, byte 0x102, FIFO data 0x0F0, square 0x103, sample
// 0x104, amplitude 0x105, output 0x106.
class MonoDecoder : public ::testing::Test
{
protected:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;
    Stream fifo;
    const Rebuild &r = program("dcsqxdmono_42_MAVU5");
    const uint32_t L = 0x140;

    enum : uint16_t { Phase = 0x100, Held, Byte, Square, Sample, Amp, Out };

    void SetUp() override
    {
        dsp.reset(new dsp3DO("DSP", nullptr));
        dsp->reset();
        dsp->fifoInStatus.bind<&Stream::inStatus>(&fifo);
        dsp->fifoOutStatus.bind<&Stream::outStatus>(&fifo);
        dsp->fifoPop.bind<&Stream::pop>(&fifo);
        dsp->fifoWrite.bind<&Stream::write>(&fifo);
        dsp->mailboxNotify.bind<&Stream::notify>(&fifo);
        const std::vector<uint16_t> w = loaded(
            r, L, {0x0D0, Phase, Held, Byte, 0x0F0, Square, Sample, Amp, Out});
        for (size_t i = 0; i < w.size(); ++i)
            dsp->NMem[L + i] = w[i];
        mem(Amp) = 0x7FFF;
    }
    uint16_t &mem(uint16_t a) { return dsp->IRam[a & 0xFF]; }
    int16_t value(uint16_t a) { return int16_t(mem(a)); }
    // One call at entry 0; returns the clocks charged.
    int call()
    {
        dsp->CountDown = 10000;
        dsp->PC = uint16_t(L);
        dsp->JustBrunch = 0;
        EXPECT_EQ(dsp->dcsqxdmono_42_MAVU5(L), 0);
        return 10000 - dsp->CountDown;
    }
    // The next word the FIFO data address yields.
    void feed(uint16_t word) { dsp->EIRam[0x70] = word; }
};

}  // namespace

// The byte rule on both halves of a FIFO word: the square with its sign,
// bit 0 choosing delta (clipped) or exact.
TEST_F(MonoDecoder, ByteTable)
{
    struct Case { uint8_t byte; int16_t before; int16_t sample; };
    const Case cases[] = {
        {0x80, 1234, -32768},     // exact: -2 * 128 * 128
        {0x7F, 0, 32258},         // delta: 2 * 127 * 127
        {0x7F, 1000, 32767},      // delta saturating up
        {0x81, -1000, -32768},    // delta -32258 saturating down
        {0x01, 100, 102},         // delta +2
        {0x00, 555, 0},           // exact 0
        {0xFF, 10, 8},            // delta -2
        {0x10, -7, 512},          // exact 2 * 16 * 16
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.byte));
        // High byte: the phase turns negative, a fresh FIFO word is read.
        mem(Phase) = 0;
        mem(Sample) = uint16_t(c.before);
        feed(uint16_t(c.byte << 8 | 0x5A));
        fifo.pops = 0;
        call();
        EXPECT_EQ(fifo.pops, 1);
        EXPECT_EQ(mem(Phase), 0x8000);
        EXPECT_EQ(mem(Held), uint16_t(c.byte << 8 | 0x5A));
        EXPECT_EQ(mem(Byte), uint16_t(c.byte << 8));
        EXPECT_EQ(value(Sample), c.sample);
        EXPECT_EQ(value(Out), times(0x7FFF, c.sample));
        // Low byte of the held word: no FIFO word.
        mem(Held) = uint16_t(0x5A00 | c.byte);
        mem(Sample) = uint16_t(c.before);
        fifo.pops = 0;
        call();
        EXPECT_EQ(fifo.pops, 0);
        EXPECT_EQ(mem(Phase), 0);
        EXPECT_EQ(mem(Byte), uint16_t(c.byte << 8));
        EXPECT_EQ(value(Sample), c.sample);
    }
}

// A zero status ends the call at the status test: nothing written, no FIFO
// word, 7 clocks, and the program left by the branch to its end.
TEST_F(MonoDecoder, ZeroStatusSkipsTheCall)
{
    const uint16_t marks[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777};
    for (uint16_t a = Phase; a <= Out; ++a)
        mem(a) = marks[a - Phase];
    feed(0x1234);
    for (uint16_t status : {uint16_t(0), uint16_t(0x11), uint16_t(0x8000), uint16_t(0xFFF2)}) {
        SCOPED_TRACE(status);
        fifo.status = status;
        fifo.pops = 0;
        const int clocks = call();
        if (status == 0) {
            EXPECT_EQ(clocks, 7);
            EXPECT_EQ(fifo.pops, 0);
            for (uint16_t a = Phase; a <= Out; ++a)
                EXPECT_EQ(mem(a), marks[a - Phase]);
            EXPECT_EQ(dsp->PC, L + 40);
            EXPECT_EQ(dsp->JustBrunch, 1);
        } else {
            EXPECT_NE(mem(Phase), marks[0]);
            EXPECT_EQ(dsp->PC, L + 41);
        }
        for (uint16_t a = Phase; a <= Out; ++a)
            mem(a) = marks[a - Phase];
    }
}

// Entries inside the program: at 33 only the exact copy and the output, at
// 36 only the output.
TEST_F(MonoDecoder, Entries)
{
    mem(Square) = 0x1000;
    mem(Sample) = 0x0100;
    dsp->Y = 0x40000000u;
    dsp->CountDown = 10000;
    dsp->PC = uint16_t(L + 36);
    dsp->dcsqxdmono_42_MAVU5(L);
    EXPECT_EQ(10000 - dsp->CountDown, 4);
    EXPECT_EQ(value(Out), times(0x7FFF, 0x4000));
    EXPECT_EQ(mem(Sample), 0x0100);
    dsp->CountDown = 10000;
    dsp->PC = uint16_t(L + 33);
    dsp->dcsqxdmono_42_MAVU5(L);
    EXPECT_EQ(10000 - dsp->CountDown, 7);
    EXPECT_EQ(mem(Sample), 0x1000);
    EXPECT_EQ(value(Out), times(0x7FFF, 0x1000));
    EXPECT_EQ(fifo.statusReads, 0);
}

// A random byte stream decoded call by call equals the square-delta rule,
// one FIFO word per two calls, and the interpreter gives the same samples.
TEST_F(MonoDecoder, StreamMatchesTheModel)
{
    std::mt19937 rng(71);
    std::vector<uint16_t> words(1001);
    for (uint16_t &w : words)
        w = uint16_t(rng());
    feed(words[0]);
    fifo.words.assign(words.begin() + 1, words.end());
    mem(Phase) = 0;
    mem(Sample) = 0;
    mem(Amp) = 0x6000;

    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO interp("DSP", nullptr, empty);
    interp.reset();
    Stream fifo2;
    fifo2.words = fifo.words;
    interp.fifoInStatus.bind<&Stream::inStatus>(&fifo2);
    interp.fifoPop.bind<&Stream::pop>(&fifo2);
    // The same code relocated to 0 in the interpreter.
    const std::vector<uint16_t> w0 = loaded(
        r, 0, {0x0D0, Phase, Held, Byte, 0x0F0, Square, Sample, Amp, Out});
    for (uint32_t i = 0; i < w0.size(); ++i)
        interp.NMem[i] = w0[i];
    interp.EIRam[0x70] = words[0];
    interp.IRam[Phase & 0xFF] = 0;
    interp.IRam[Sample & 0xFF] = 0;
    interp.IRam[Amp & 0xFF] = 0x6000;
    interp.Work = 1;
    interp.RunControl = 1;

    int16_t sample = 0;
    for (int i = 0; i < 2000; ++i) {
        const uint16_t word = words[size_t(i / 2)];
        const int v = int8_t(i % 2 == 0 ? word >> 8 : word & 0xFF);
        const int square = 2 * v * std::abs(v);
        sample = (v & 1) ? int16_t(std::clamp(sample + square, -32768, 32767)) : int16_t(square);
        call();
        ASSERT_EQ(value(Sample), sample) << "call " << i;
        ASSERT_EQ(value(Out), times(0x6000, sample)) << "call " << i;
        interp.CountDown = 10000;
        dspdiff::interpret(interp, 0, 0, 40);
        ASSERT_EQ(int16_t(interp.IRam[Out & 0xFF]), value(Out)) << "call " << i;
    }
    EXPECT_EQ(fifo.pops, 1000);
}

namespace {

// fixedmono8 at L: status 0x0D0, byte phase 0x100, held word 0x101, FIFO data
// 0x0F0, amplitude 0x102, output 0x103.
class MonoPlayer : public MonoDecoder
{
protected:
    const Rebuild &p = program("fixedmono8_21_28K5IAH");

    void SetUp() override
    {
        MonoDecoder::SetUp();
        const std::vector<uint16_t> w = loaded(p, L, {0x0D0, 0x100, 0x101, 0x0F0, 0x102, 0x103});
        for (size_t i = 0; i < w.size(); ++i)
            dsp->NMem[L + i] = w[i];
        mem(0x102) = 0x7FFF;
    }
    int play(uint32_t e = 0)
    {
        dsp->CountDown = 10000;
        dsp->PC = uint16_t(L + e);
        EXPECT_EQ(dsp->fixedmono8_21_28K5IAH(L), 0);
        return 10000 - dsp->CountDown;
    }
};

}  // namespace

// Plain bytes (byte * 256, no square), high byte of a fresh word first, the
// FIFO read only on the high byte, and a zero status ending the call.
TEST_F(MonoPlayer, BytesStatusAndFifoWords)
{
    struct Case { uint8_t byte; int16_t sample; };
    const Case cases[] = {{0x80, -32768}, {0x7F, 32512}, {0x01, 256}, {0x00, 0}, {0xFF, -256}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.byte));
        mem(0x100) = 0;
        feed(uint16_t(c.byte << 8 | 0x33));
        fifo.pops = 0;
        EXPECT_EQ(play(), 3 + 2 + 1 + 3 + 2 + 1 + 1 + 3 + 2 + 3);
        EXPECT_EQ(fifo.pops, 1);
        EXPECT_EQ(mem(0x101), uint16_t(c.byte << 8 | 0x33));
        EXPECT_EQ(value(0x103), times(0x7FFF, c.sample));
        mem(0x101) = uint16_t(0x3300 | c.byte);
        EXPECT_EQ(play(), 3 + 2 + 1 + 3 + 2 + 1 + 2 + 1 + 1 + 3);
        EXPECT_EQ(fifo.pops, 1);
        EXPECT_EQ(mem(0x100), 0);
        EXPECT_EQ(value(0x103), times(0x7FFF, c.sample));
    }
    // Zero status: 7 clocks, nothing written, no FIFO word.
    fifo.status = 0;
    mem(0x100) = 0x1234;
    mem(0x103) = 0x5678;
    fifo.pops = 0;
    EXPECT_EQ(play(), 7);
    EXPECT_EQ(mem(0x100), 0x1234);
    EXPECT_EQ(mem(0x103), 0x5678);
    EXPECT_EQ(fifo.pops, 0);
    EXPECT_EQ(dsp->PC, L + 19);
    // Entered at 16 only the output of Y; at 11 a fresh word without a test.
    dsp->Y = 0x20000000u;
    EXPECT_EQ(play(16), 3);
    EXPECT_EQ(value(0x103), times(0x7FFF, 0x2000));
    feed(0x4000);
    fifo.statusReads = 0;
    EXPECT_EQ(play(11), 3 + 2 + 3);
    EXPECT_EQ(fifo.statusReads, 0);
    EXPECT_EQ(value(0x103), times(0x7FFF, 0x4000));
}

// sawtooth: the phase wraps through the increment; the output is the new
// phase times the amplitude.
TEST(DspNativeOscillator, SawtoothWrapsAndScales)
{
    FakeFrontend host;
    dsp3DO dsp("DSP", nullptr);
    dsp.reset();
    const Rebuild &r = program("sawtooth_8_1IJ740D");
    const uint32_t L = 0x200;
    const std::vector<uint16_t> w = loaded(r, L, {0x110, 0x111, 0x112, 0x113});
    for (size_t i = 0; i < w.size(); ++i)
        dsp.NMem[L + i] = w[i];
    struct Case { int16_t phase, rate, amp, newPhase; };
    const Case cases[] = {
        {0, 0x1000, 0x7FFF, 0x1000},
        {0x7F00, 0x0200, 0x4000, int16_t(0x8100)},   // wraps to negative
        {-2, 1, -32768, -1},
        {0x1234, 0, 0x2000, 0x1234},
    };
    for (const Case &c : cases) {
        dsp.IRam[0x10] = uint16_t(c.phase);
        dsp.IRam[0x11] = uint16_t(c.rate);
        dsp.IRam[0x12] = uint16_t(c.amp);
        dsp.CountDown = 100;
        dsp.PC = uint16_t(L);
        EXPECT_EQ(dsp.sawtooth_8_1IJ740D(L), 0);
        EXPECT_EQ(dsp.CountDown, 94);
        EXPECT_EQ(int16_t(dsp.IRam[0x10]), c.newPhase);
        EXPECT_EQ(int16_t(dsp.IRam[0x13]), times(c.amp, c.newPhase));
        EXPECT_EQ(dsp.PC, L + 7);
    }
}

namespace {

// The stereo decoders at L: status 0x0D0, FIFO data 0x0F0, held word 0x101,
// left byte 0x102, right byte 0x103, square 0x104, left sample 0x105,
// amplitude 0x106, left output 0x107, right sample 0x108, right output 0x109.
class StereoDecoder : public MonoDecoder
{
protected:
    enum : uint16_t { SHeld = 0x101, SLeft = 0x102, SRight, SSquare, LSample, SAmp, LOut,
                      RSample, ROut };

    void loadStereo(const Rebuild &s)
    {
        const std::vector<uint16_t> w = loaded(s, L, {0x0D0, 0x0F0, SHeld, SLeft, SRight, SSquare,
                                                      LSample, SAmp, LOut, RSample, ROut});
        for (size_t i = 0; i < w.size(); ++i)
            dsp->NMem[L + i] = w[i];
        mem(SAmp) = 0x7FFF;
    }
    int decode(const Rebuild &s)
    {
        dsp->CountDown = 10000;
        dsp->PC = uint16_t(L);
        dsp->JustBrunch = 0;
        EXPECT_EQ(((*dsp).*(s.native))(L), 0);
        return 10000 - dsp->CountDown;
    }
};

}  // namespace

// One FIFO word per call, left byte high; deltas wrap instead of saturating;
// a zero status skips the decoding (dcsqxdstereo_64 still runs its three
// no-operations and ends at 62).
TEST_F(StereoDecoder, WordPerCallWrappingDeltasAndStatus)
{
    for (const char *name : {"dcsqxdstereo_61_JBGEBR", "dcsqxdstereo_64_2I2SRI6"}) {
        SCOPED_TRACE(name);
        const Rebuild &s = program(name);
        const bool padded = s.words.size() == 64;
        loadStereo(s);
        struct Case { uint16_t word; int16_t left0, right0, left, right; };
        const Case cases[] = {
            {0x807F, 5, 1000, -32768, int16_t(1000 + 32258)},  // exact, delta
            {0x7F7F, 1000, -1000, int16_t(33258 - 65536), 31258},   // wraps up
            {0x8100, -1000, 9, int16_t(-33258 + 65536), 0},         // wraps down, exact 0
            {0x01FF, 100, 10, 102, 8},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.word);
            mem(LSample) = uint16_t(c.left0);
            mem(RSample) = uint16_t(c.right0);
            feed(c.word);
            fifo.status = 3;
            fifo.pops = 0;
            decode(s);
            EXPECT_EQ(fifo.pops, 1);
            EXPECT_EQ(mem(SHeld), c.word);
            EXPECT_EQ(value(LSample), c.left);
            EXPECT_EQ(value(RSample), c.right);
            EXPECT_EQ(value(LOut), times(0x7FFF, c.left));
            EXPECT_EQ(value(ROut), times(0x7FFF, c.right));
            EXPECT_EQ(dsp->PC, L + (padded ? 63 : 60));
        }
        fifo.status = 0;
        fifo.pops = 0;
        mem(LSample) = 0x1111;
        mem(ROut) = 0x2222;
        EXPECT_EQ(decode(s), padded ? 10 : 7);
        EXPECT_EQ(fifo.pops, 0);
        EXPECT_EQ(mem(LSample), 0x1111);
        EXPECT_EQ(mem(ROut), 0x2222);
        EXPECT_EQ(dsp->PC, L + (padded ? 63 : 59));
    }
}

// dcsqxdhalfmono_59 over four calls: a fresh word's high byte (midpoint of
// previous and new out), the previous, the low byte (midpoint), the previous;
// one FIFO word per four calls, no status test, I word 0x102 as scratch.
TEST_F(MonoDecoder, HalfRateFourCallCycle)
{
    const Rebuild &h = program("dcsqxdhalfmono_59_Q30JAP");
    // Counter 0x110, FIFO 0x0F0, held 0x111, byte 0x112, square 0x113,
    // sample 0x114, previous 0x115, amplitude 0x116, output 0x117.
    const std::vector<uint16_t> w =
        loaded(h, L, {0x110, 0x0F0, 0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117});
    for (size_t i = 0; i < w.size(); ++i)
        dsp->NMem[L + i] = w[i];
    mem(0x110) = 0xFFFF;          // the next count is 0: decode the high byte
    mem(0x114) = 0;
    mem(0x115) = 0x1000;
    mem(0x116) = 0x7FFF;
    fifo.status = 0;              // not tested by this member
    feed(0x1081);                 // 0x10: exact 512; 0x81: delta -32258
    const auto run = [&] {
        dsp->CountDown = 10000;
        dsp->PC = uint16_t(L);
        EXPECT_EQ(dsp->dcsqxdhalfmono_59_Q30JAP(L), 0);
        return value(0x117);
    };
    const int16_t mid1 = int16_t((0x1000 >> 1) + (512 >> 1));
    EXPECT_EQ(run(), times(0x7FFF, mid1));
    EXPECT_EQ(value(0x114), 512);
    EXPECT_EQ(value(0x115), 512);
    EXPECT_EQ(mem(0x102), 512);
    EXPECT_EQ(fifo.pops, 1);
    EXPECT_EQ(run(), times(0x7FFF, 512));
    const int16_t low = int16_t(std::max(512 - 32258, -32768));
    EXPECT_EQ(run(), times(0x7FFF, int16_t((512 >> 1) + (low >> 1))));
    EXPECT_EQ(value(0x115), low);
    EXPECT_EQ(run(), times(0x7FFF, low));
    EXPECT_EQ(fifo.pops, 1);
    EXPECT_EQ(fifo.statusReads, 0);
    EXPECT_EQ(mem(0x110), 3);
}

// dcsqxdhalfmono_62: a zero status ends the call before the counter moves
// (5 clocks, no FIFO word); otherwise the cycle of the 59-word member.
TEST_F(MonoDecoder, HalfRateStatusKeepsTheCounter)
{
    const Rebuild &h = program("dcsqxdhalfmono_62_2MQHH3I");
    const std::vector<uint16_t> w = loaded(
        h, L, {0x0D0, 0x110, 0x0F0, 0x111, 0x112, 0x113, 0x114, 0x115, 0x116, 0x117});
    for (size_t i = 0; i < w.size(); ++i)
        dsp->NMem[L + i] = w[i];
    mem(0x110) = 0xFFFF;
    mem(0x117) = 0x4321;
    feed(0x1000);
    fifo.status = 0;
    dsp->CountDown = 100;
    dsp->PC = uint16_t(L);
    EXPECT_EQ(dsp->dcsqxdhalfmono_62_2MQHH3I(L), 0);
    EXPECT_EQ(dsp->CountDown, 100 - 5);
    EXPECT_EQ(mem(0x110), 0xFFFF);
    EXPECT_EQ(mem(0x117), 0x4321);
    EXPECT_EQ(fifo.pops, 0);
    EXPECT_EQ(dsp->PC, L + 60);
    fifo.status = 4;
    mem(0x115) = 0;
    mem(0x116) = 0x7FFF;
    dsp->PC = uint16_t(L);
    dsp->dcsqxdhalfmono_62_2MQHH3I(L);
    EXPECT_EQ(mem(0x110), 0);
    EXPECT_EQ(fifo.pops, 1);
    EXPECT_EQ(value(0x115), 512);
    EXPECT_EQ(value(0x117), times(0x7FFF, 256));
}

namespace {

// The square-delta rule on one byte: the sample after it (clip: saturate,
// else wrap).
int16_t decodeByte(int16_t sample, int v, bool clip)
{
    const int square = 2 * v * std::abs(v);
    if (!(v & 1))
        return int16_t(square);
    return clip ? int16_t(std::clamp(sample + square, -32768, 32767))
                : int16_t(uint16_t(sample + square));
}

// Half the previous sample plus half the new one, as the DSP's steps round.
int16_t midpoint(int16_t previous, int16_t sample)
{
    const uint32_t y = (uint32_t(int32_t(uint32_t(uint16_t(sample)) << 16) >> 1) & 0xFFFFF000u) +
                       ((uint32_t(int32_t(previous) * 0x4000) << 1) & 0xFFFFF000u);
    return int16_t(y >> 16);
}

}  // namespace

// dcsqxdhalfstereo over a random stream: an output-only call scales the
// previous samples and never reads the FIFO or its status; a decoding call
// tests the status, decodes one word (wrapping deltas) and outputs the
// midpoints; the pair's second call outputs the new samples.
TEST(DspNativeDecoder, HalfStereoStream)
{
    dspcall::Call c("dcsqxdhalfstereo_92_1NIDPRI", {{14, 0x0D0}, {18, 0x0F0}});
    std::mt19937 rng(92);
    // The byte table first: exact 0x80 and 0x00, deltas 0x7F (wrapping up
    // after three), 0x81 (wrapping down), 0x01 and 0xFF; then random words.
    std::vector<uint16_t> words = {0x8000, 0x7F7F, 0x7F7F, 0x7F7F, 0x0000, 0x8181, 0x8181,
                                   0x8181, 0x0101, 0xFFFF, 0x8080};
    for (int i = 0; i < 400; ++i)
        words.push_back(uint16_t(rng()));
    c.feed(words[0]);
    c.fifo.words.assign(words.begin() + 1, words.end());
    c.set(1, 0);                  // the next toggle makes a decoding call
    c.set(5, 0);
    c.set(9, 0);
    c.set(40, 0);
    c.set(72, 0);
    c.set(6, 0x6000);
    int16_t left = 0, right = 0, pl = 0, pr = 0;
    for (uint16_t w : words) {
        left = decodeByte(left, int8_t(w >> 8), false);
        right = decodeByte(right, int8_t(w & 0xFF), false);
        const int statusReads = c.fifo.statusReads;
        c.call();
        ASSERT_EQ(c.fifo.statusReads, statusReads + 1);
        ASSERT_EQ(c.value(40), left);
        ASSERT_EQ(c.value(72), right);
        ASSERT_EQ(c.value(7), dspcall::times(0x6000, midpoint(pl, left)));
        ASSERT_EQ(c.value(11), dspcall::times(0x6000, midpoint(pr, right)));
        const int pops = c.fifo.pops;
        c.call();
        ASSERT_EQ(c.fifo.statusReads, statusReads + 1);
        ASSERT_EQ(c.fifo.pops, pops);
        ASSERT_EQ(c.value(7), dspcall::times(0x6000, left));
        ASSERT_EQ(c.value(11), dspcall::times(0x6000, right));
        pl = left;
        pr = right;
    }
    // A zero status on a decoding call: nothing decoded, the phase toggled.
    c.fifo.status = 0;
    c.set(40, 0x1111);
    const int pops = c.fifo.pops;
    EXPECT_EQ(c.call(), 3 + 2 + 1 + 1 + 3 + 2 + 1 + 1);
    EXPECT_EQ(c.fifo.pops, pops);
    EXPECT_EQ(c.mem(40), 0x1111);
    EXPECT_EQ(c.mem(1), 0x8000);
    EXPECT_TRUE(c.left());
}

// dcsqxdvarmono: a phase below 0x8000 with rate 0 reads nothing and repeats
// its output; rate 0x4000 takes a byte every second call (a FIFO word every
// fourth); any rate follows the model of the square-delta rule with linear
// interpolation; a zero status ends the call.
TEST(DspNativeDecoder, VariableRate)
{
    const auto make = [] {
        return dspcall::Call("dcsqxdvarmono_56_1DUUED9", {{1, 0x0D0}, {21, 0x0F0}});
    };
    {
        dspcall::Call c = make();
        c.set(4, 0x1234);
        c.set(5, 0);
        c.set(10, 100);
        c.set(11, 900);
        c.set(52, 0x7FFF);
        c.call();
        const uint16_t out = c.mem(53);
        for (int i = 0; i < 5; ++i) {
            c.call();
            EXPECT_EQ(c.mem(53), out);
        }
        EXPECT_EQ(c.fifo.pops, 0);
        EXPECT_EQ(c.mem(4), 0x1234);
    }
    std::mt19937 rng(56);
    for (int rate : {0x4000, 0x1000, 0x2AAA, 0x7FFF, 0x0001}) {
        SCOPED_TRACE(rate);
        dspcall::Call c = make();
        // The byte table first (saturating deltas up and down), then random.
        std::vector<uint16_t> words = {0x807F, 0x7F7F, 0x7F00, 0x8181, 0x8181, 0x8101,
                                       0xFF80, 0x0000};
        while (words.size() < 300)
            words.push_back(uint16_t(rng()));
        c.feed(words[0]);
        c.fifo.words.assign(words.begin() + 1, words.end());
        c.set(4, 0);
        c.set(5, rate);
        c.set(10, 0);
        c.set(11, 0);
        c.set(13, 0);             // the first byte is a fresh word's high byte
        c.set(52, 0x7FFF);
        int phase = 0, bytes = 0;
        int16_t previous = 0, sample = 0;
        for (int call = 0; call < 400 && bytes < 2 * int(words.size()) - 2; ++call) {
            phase += rate;
            if (phase >= 0x8000) {
                phase -= 0x8000;
                previous = sample;
                const uint16_t w = words[size_t(bytes / 2)];
                sample = decodeByte(sample, int8_t(bytes % 2 ? w & 0xFF : w >> 8), true);
                ++bytes;
            }
            c.call();
            ASSERT_EQ(c.mem(4), phase) << call;
            ASSERT_EQ(c.value(11), sample) << call;
            ASSERT_EQ(c.value(10), previous) << call;
            ASSERT_EQ(c.fifo.pops, (bytes + 1) / 2) << call;
            // previous + phase * (sample - previous), by the two product steps.
            const auto product = [](int a, int b) {
                return (uint32_t(int32_t(int16_t(a)) * int16_t(b)) << 1) & 0xFFFFF000u;
            };
            const uint32_t y1 = (product(phase, previous) - (uint32_t(uint16_t(previous)) << 16)) &
                                0xFFFFF000u;
            const uint32_t y2 = (product(sample, phase) - y1) & 0xFFFFF000u;
            ASSERT_EQ(c.value(53), dspcall::times(0x7FFF, int16_t(y2 >> 16))) << call;
            if (rate == 0x4000 && call % 2 == 0) {
                ASSERT_EQ(bytes, call / 2);
            }
        }
    }
    dspcall::Call c = make();
    c.fifo.status = 0;
    c.set(4, 0x7000);
    c.set(5, 0x2000);
    c.set(53, 0x4321);
    EXPECT_EQ(c.call(), 2 + 1 + 1 + 1);
    EXPECT_EQ(c.mem(4), 0x7000);
    EXPECT_EQ(c.mem(53), 0x4321);
    EXPECT_EQ(c.fifo.pops, 0);
}
