// The sample stream programs that read their own stream words: the half-rate
// stereo program and the variable-rate 16-bit and 8-bit mono programs. Their
// paths (no word, one word, two words), clocks, byte unpacking, interpolation
// and output scaling, the registers and flags they leave, the input-FIFO
// reads, and long FIFO streams run natively and interpreted.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsp_native_call.h"

using namespace dsprebuild;
using dspcall::Call;

namespace {

enum : uint32_t { X = 1, Z = 2, V = 4, N = 8, C = 16 };

const char *const kHalfStereo = "halfstereosample_44_1E51J2G";
const char *const kMono16a = "varmono16_26_IQ92P2";
const char *const kMono16b = "varmono16_27_CJN5EO";
const char *const kMono8a = "varmono8_50_R8KT23";
const char *const kMono8b = "varmono8_67_2ONB5H8";

// The code words that name each program's data words (the first of each
// chain): phase, rate, previous and current sample, stream word, gain,
// output, and for the 8-bit ones the byte toggle and the held word.
struct Layout
{
    const char *name;
    int phase, rate, previous, current, stream, gain, output, toggle, held;
    int size;
};

const Layout kLayouts[] = {
    {kMono16a, 1, 2, 5, 12, 6, 22, 23, -1, -1, 24},
    {kMono16b, 1, 2, 6, 13, 7, 23, 24, -1, -1, 25},
    {kMono8a, 1, 2, 10, 23, 13, 46, 47, 6, 9, 48},
    {kMono8b, 1, 2, 11, 17, 13, 63, 64, 7, 10, 65},
};

const Layout &layout(const std::string &name)
{
    for (const Layout &l : kLayouts)
        if (name == l.name)
            return l;
    std::abort();
}

// A call with the stream word on the input FIFO's data port 0x0F0.
struct Stream : Call
{
    const Layout &at;
    explicit Stream(const char *name) : Call(name, {{layout(name).stream, 0x0F0}}), at(layout(name)) {}
};

// The half-rate stereo program: status [1] on FIFO status 0x0D0, the stream
// word [22] = [32] on 0x0F0; toggle [5], held words [9] and [15], one gain
// [10], outputs [11] and [17], previous words [12] and [18].
struct HalfStereo : Call
{
    HalfStereo() : Call(kHalfStereo, {{1, 0x0D0}, {22, 0x0F0}}) {}
};

}  // namespace

// Per program every path of the phase step: none (the phase stays below
// 0x8000), one word (N: 0x8000 or more, the phase taken back), two words (C:
// a wrap past 0xFFFF without N); the 8-bit members also by the byte toggle.
TEST(DspStreamPrograms, PathsAndTheirClocks)
{
    struct Row
    {
        const char *name;
        uint16_t phase, rate;
        int toggle;             // byte toggle before the call (8-bit only)
        int clocks, words;      // clocks charged, stream words taken
        uint16_t phaseAfter;
        int toggleAfter;
    };
    const Row rows[] = {
        // 16-bit, the wrap tested by !C: 17, 23, 22.
        {kMono16a, 0x1000, 0x0100, -1, 17, 0, 0x1100, -1},
        {kMono16a, 0x7F00, 0x0200, -1, 23, 1, 0x0100, -1},
        {kMono16a, 0x7FFF, 0x0001, -1, 23, 1, 0x0000, -1},   // exactly 0x8000
        {kMono16a, 0x0000, 0xFFFF, -1, 23, 1, 0x7FFF, -1},   // N, no wrap
        {kMono16a, 0x7000, 0x9000, -1, 22, 2, 0x0000, -1},   // wraps to 0
        {kMono16a, 0x4000, 0xF000, -1, 22, 2, 0x3000, -1},   // rate above 0x8000
        // 16-bit, the wrap tested by C: 18, 23, 23.
        {kMono16b, 0x1000, 0x0100, -1, 18, 0, 0x1100, -1},
        {kMono16b, 0x7F00, 0x0200, -1, 23, 1, 0x0100, -1},
        {kMono16b, 0x7000, 0x9000, -1, 23, 2, 0x0000, -1},
        // 8-bit: 18; a wrap 34 or 33 by the toggle's sign (one word either
        // way); 0x8000 reached: 36 (toggle set, a fresh word) or 32 (clear,
        // the held low byte).
        {kMono8a, 0x1000, 0x0100, 0x0000, 18, 0, 0x1100, 0x0000},
        {kMono8a, 0x7000, 0x9000, 0x0000, 34, 1, 0x0000, 0x0000},
        {kMono8a, 0x7000, 0x9000, 0x8000, 33, 1, 0x0000, 0x8000},
        {kMono8a, 0x7F00, 0x0200, 0x8000, 36, 1, 0x0100, 0x0000},
        {kMono8a, 0x7F00, 0x0200, 0x0000, 32, 0, 0x0100, 0x8000},
        // The other arrangement: 18; 35 or 34; 35 or 31.
        {kMono8b, 0x1000, 0x0100, 0x0000, 18, 0, 0x1100, 0x0000},
        {kMono8b, 0x7000, 0x9000, 0x0000, 35, 1, 0x0000, 0x0000},
        {kMono8b, 0x7000, 0x9000, 0x8000, 34, 1, 0x0000, 0x8000},
        {kMono8b, 0x7F00, 0x0200, 0x8000, 35, 1, 0x0100, 0x0000},
        {kMono8b, 0x7F00, 0x0200, 0x0000, 31, 0, 0x0100, 0x8000},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " phase " + std::to_string(r.phase) + " rate " +
                     std::to_string(r.rate) + " toggle " + std::to_string(r.toggle));
        Stream s(r.name);
        s.set(s.at.phase, r.phase);
        s.set(s.at.rate, r.rate);
        if (r.toggle >= 0)
            s.set(s.at.toggle, r.toggle);
        s.feed(0x1111);
        s.fifo.words = {0x2222, 0x3333, 0x4444};
        EXPECT_EQ(s.call(), r.clocks);
        EXPECT_EQ(s.fifo.pops, r.words);
        EXPECT_EQ(s.mem(s.at.phase), r.phaseAfter);
        if (r.toggleAfter >= 0) {
            EXPECT_EQ(s.mem(s.at.toggle), r.toggleAfter);
        }
        EXPECT_EQ(s.dsp->PC, s.L + uint32_t(s.at.size) + 1);
        EXPECT_EQ(s.dsp->Prefetch, s.dsp->NMem[s.L + uint32_t(s.at.size)]);
        EXPECT_FALSE(s.left());
    }
}

// The half-rate stereo program: the adding toggle on [5] sends the runs
// where its bit 15 was clear to the fresh words (34 clocks), the others to
// the held words (27); 0x8000 wraps to 0 with N clear.
TEST(DspStreamPrograms, HalfStereoToggleAndPaths)
{
    struct Row { uint16_t toggle, after; int clocks, words; };
    const Row rows[] = {
        {0x0000, 0x8000, 34, 2},
        {0x7FFF, 0xFFFF, 34, 2},
        {0x8000, 0x0000, 27, 0},
        {0xC000, 0x4000, 27, 0},
        {0xFFFF, 0x7FFF, 27, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.toggle);
        HalfStereo h;
        h.fifo.status = 3;
        h.set(5, r.toggle);
        h.feed(0x1000);
        h.fifo.words = {0x3000, 0x5000};
        EXPECT_EQ(h.call(), r.clocks);
        EXPECT_EQ(h.mem(5), r.after);
        EXPECT_EQ(h.fifo.pops, r.words);
        EXPECT_EQ(h.dsp->PC, h.L + 43);
        EXPECT_EQ(h.dsp->A2, int16_t(0x8000));
    }
    // The entry after the jump: the closing no-operation alone.
    HalfStereo h;
    EXPECT_EQ(h.call(0x29), 1);
    EXPECT_EQ(h.dsp->PC, h.L + 43);
}

// Fresh runs: each channel takes the next stream word, holds it and outputs
// the mean with its previous word times the shared gain; the runs between
// output the held words times the gain and make them the previous words.
TEST(DspStreamPrograms, HalfStereoOutputsMeansThenHeldWords)
{
    HalfStereo h;
    h.fifo.status = 1;
    h.set(5, 0x0000);          // fresh
    h.set(10, 0x4000);         // gain one half
    h.set(12, 0x1000);         // previous left
    h.set(18, -0x4000);        // previous right
    h.feed(0x3000);
    h.fifo.words = {0x6000, 0x0777};
    EXPECT_EQ(h.call(), 34);
    EXPECT_EQ(h.mem(9), 0x3000);               // held left
    EXPECT_EQ(h.mem(15), 0x6000);              // held right
    EXPECT_EQ(h.value(11), 0x1000);            // (0x1000 + 0x3000) / 2 / 2
    EXPECT_EQ(h.value(17), 0x0800);            // (-0x4000 + 0x6000) / 2 / 2
    EXPECT_EQ(h.value(12), 0x1000);            // previous words kept
    EXPECT_EQ(h.value(18), -0x4000);
    EXPECT_EQ(h.dsp->EIRam[0x70], 0x0777);     // the port holds the next word

    EXPECT_EQ(h.call(), 27);                   // the toggle is now 0x8000
    EXPECT_EQ(h.value(11), 0x1800);            // 0x3000 x 0.5
    EXPECT_EQ(h.value(17), 0x3000);            // 0x6000 x 0.5
    EXPECT_EQ(h.value(12), 0x3000);            // held words become previous
    EXPECT_EQ(h.value(18), 0x6000);
    EXPECT_EQ(h.fifo.pops, 2);
    EXPECT_EQ(h.dsp->M1, 0x6000);              // left by the right channel's product
    EXPECT_EQ(h.dsp->M2, 0x4000);
    EXPECT_EQ(h.dsp->AluFlags & 31u, X);       // 0x3000: C = V = 0, not Z, not N
}

// Status 0: 7 clocks, nothing written, the branch to the end leaves the
// program with JustBrunch set and the word after the branch prefetched.
TEST(DspStreamPrograms, HalfStereoStatusZeroSkips)
{
    HalfStereo h;
    h.fifo.status = 0;
    h.set(5, 0x0000);
    const std::vector<uint16_t> before(h.dsp->IRam, h.dsp->IRam + 256);
    const std::vector<uint16_t> eo(h.dsp->EORam, h.dsp->EORam + 256);
    EXPECT_EQ(h.call(), 7);
    EXPECT_EQ(std::vector<uint16_t>(h.dsp->IRam, h.dsp->IRam + 256), before);
    EXPECT_EQ(std::vector<uint16_t>(h.dsp->EORam, h.dsp->EORam + 256), eo);
    EXPECT_TRUE(h.left());
    EXPECT_EQ(h.dsp->PC, h.L + 42);
    EXPECT_EQ(h.dsp->Prefetch, h.dsp->NMem[h.L + 4]);
    EXPECT_EQ(h.fifo.pops, 0);
    EXPECT_EQ(h.fifo.statusReads, 1);
    EXPECT_EQ(h.dsp->AluFlags & 31u, Z | X);
    EXPECT_EQ(h.dsp->Y, 0u);
}

// The subtracting toggle (entered at its own offset): the phase goes back by
// 0x8000 in 3 clocks, and the flags left are the output step's alone.
TEST(DspStreamPrograms, SubtractingToggleTakesThePhaseBack)
{
    struct Row { const char *name; uint32_t entry; uint16_t phase, after; int clocks; };
    const Row rows[] = {
        // 8: toggle 3, two moves 4, interpolation 6, output 3.
        {kMono16a, 0x8, 0x8000, 0x0000, 16},
        {kMono16a, 0x8, 0xFFFF, 0x7FFF, 16},
        {kMono16a, 0x8, 0x0000, 0x8000, 16},
        {kMono16b, 0x9, 0x9234, 0x1234, 16},
        // 0x35: toggle 3, interpolation 6, output 3.
        {kMono8b, 0x35, 0x8001, 0x0001, 12},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.phase));
        Stream s(r.name);
        s.set(s.at.phase, r.phase);
        s.set(s.at.gain, 0);
        s.dsp->AluFlags = C | V | N;
        EXPECT_EQ(s.call(r.entry), r.clocks);
        EXPECT_EQ(s.mem(s.at.phase), r.after);
        EXPECT_EQ(s.dsp->A2, int16_t(0x8000));
        EXPECT_EQ(s.value(s.at.output), 0);
        EXPECT_EQ(s.dsp->AluFlags & 31u, Z | X);
    }
}

// Both interpolation forms give previous + fraction x (current - previous):
// the 16-bit members with the fraction in Y after the phase step, the 8-bit
// ones from the phase word; gain 0.5 halves the result.
TEST(DspStreamPrograms, InterpolationForms)
{
    struct Row { int16_t previous, current; uint16_t fraction; int16_t mixed; };
    const Row rows[] = {
        {0x1234, 0x5678, 0x0000, 0x1234},
        {0x1000, 0x3000, 0x4000, 0x2000},
        {-0x2000, 0x2000, 0x6000, 0x1000},
        {0x0000, 0x7FFF, 0x7FFF, 0x7FFE},
        {0x7000, -0x7000, 0x2000, 0x3800},
    };
    for (const char *name : {kMono16a, kMono16b, kMono8a, kMono8b}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(r.fraction));
            Stream s(name);
            s.set(s.at.phase, r.fraction);
            s.set(s.at.rate, 0);
            s.set(s.at.previous, r.previous);
            s.set(s.at.current, r.current);
            s.set(s.at.gain, 0x4000);
            EXPECT_EQ(s.call(), 18 - (name == kMono16a));
            EXPECT_EQ(s.value(s.at.output), r.mixed >> 1);
            EXPECT_EQ(s.value(s.at.previous), r.previous);
            EXPECT_EQ(s.value(s.at.current), r.current);
        }
    }
}

// Output scaling: gain x sample, C = V = 0, Z, N and X from the product; the
// registers are left as the last instructions set them (M1 the gain, M2 the
// phase, A1 the previous sample, A2 the rate or the toggle's 0x8000).
TEST(DspStreamPrograms, OutputScalingAndRegistersLeft)
{
    struct Row { int16_t gain, sample, out; uint32_t flags; };
    const Row rows[] = {
        {0x7FFF, 0x7FFF, 0x7FFE, X},
        {-0x8000, 0x1234, -0x1234, N | X},
        {0x0000, 0x1234, 0, Z | X},
        {0x4000, -1, -1, N},                       // guard bits set: X clear
        {0x2000, 0x0003, 0, Z},                    // 0.375 rounds down to 0
    };
    for (const Layout &l : kLayouts) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(l.name) + " " + std::to_string(r.gain));
            Stream s(l.name);
            s.set(l.phase, 0);
            s.set(l.rate, 0x0010);
            s.set(l.previous, r.sample);
            s.set(l.current, r.sample);    // equal samples: any fraction gives them
            s.set(l.gain, r.gain);
            s.dsp->AluFlags = C | V;
            s.call();
            EXPECT_EQ(s.value(l.output), r.out);
            EXPECT_EQ(s.dsp->AluFlags & 31u, r.flags);
            EXPECT_EQ(s.dsp->M1, r.gain);
            EXPECT_EQ(s.dsp->M2, 0x0010);              // the phase after the step
            EXPECT_EQ(s.dsp->A1, r.sample);
            EXPECT_EQ(s.dsp->A2, 0x0010);
            EXPECT_EQ(int16_t(s.dsp->Y >> 16), r.out);
        }
    }
    // After a step of one word the toggles leave 0x8000 in A2.
    for (const Layout &l : kLayouts) {
        Stream s(l.name);
        s.set(l.phase, 0x7F00);
        s.set(l.rate, 0x0200);
        s.call();
        EXPECT_EQ(s.dsp->A2, int16_t(0x8000)) << l.name;
        EXPECT_EQ(s.dsp->M2, 0x0100) << l.name;
    }
}

// 8-bit samples packed high byte first: a fresh 0x12F0 unpacks to 0x1200
// and 0xF000 (negative). On a wrap the toggle's sign picks the pair.
TEST(DspStreamPrograms, ByteUnpacking)
{
    for (const char *name : {kMono8a, kMono8b}) {
        SCOPED_TRACE(name);
        {
            // Toggle set: the fresh word's high byte is the previous sample,
            // its low byte the current; the word is held.
            Stream s(name);
            s.set(s.at.phase, 0x7000);
            s.set(s.at.rate, 0x9000);
            s.set(s.at.toggle, 0x8000);
            s.feed(0x12F0);
            s.call();
            EXPECT_EQ(s.mem(s.at.previous), 0x1200);
            EXPECT_EQ(s.mem(s.at.current), 0xF000);
            EXPECT_LT(s.value(s.at.current), 0);
            EXPECT_EQ(s.mem(s.at.held), 0x12F0);
        }
        {
            // Toggle clear: the held word's low byte is the previous sample,
            // a fresh word's high byte the current.
            Stream s(name);
            s.set(s.at.phase, 0x7000);
            s.set(s.at.rate, 0x9000);
            s.set(s.at.toggle, 0x0000);
            s.set(s.at.held, 0x12F0);
            s.feed(0xA55A);
            s.call();
            EXPECT_EQ(s.mem(s.at.previous), 0xF000);
            EXPECT_EQ(s.mem(s.at.current), 0xA500);
            EXPECT_EQ(s.mem(s.at.held), 0xA55A);
        }
        {
            // One on, toggle clear: the current moves to the previous, the
            // held low byte becomes the current; no word is taken.
            Stream s(name);
            s.set(s.at.phase, 0x7F00);
            s.set(s.at.rate, 0x0200);
            s.set(s.at.toggle, 0x0000);
            s.set(s.at.held, 0x12F0);
            s.set(s.at.current, 0x3400);
            s.call();
            EXPECT_EQ(s.mem(s.at.previous), 0x3400);
            EXPECT_EQ(s.mem(s.at.current), 0xF000);
            EXPECT_EQ(s.fifo.pops, 0);
        }
    }
}

// Every read of a stream word at an input-FIFO address takes the next word:
// a wrap reads the port twice, the first word becoming the previous sample.
TEST(DspStreamPrograms, StreamWordsComeFromTheFifoPerRead)
{
    for (const char *name : {kMono16a, kMono16b}) {
        SCOPED_TRACE(name);
        Stream s(name);
        s.set(s.at.phase, 0x7000);
        s.set(s.at.rate, 0x9000);
        s.feed(0xAAAA);
        s.fifo.words = {0xBBBB, 0xCCCC, 0xDDDD};
        s.call();
        EXPECT_EQ(s.mem(s.at.previous), 0xAAAA);
        EXPECT_EQ(s.mem(s.at.current), 0xBBBB);
        EXPECT_EQ(s.dsp->EIRam[0x70], 0xCCCC);
        EXPECT_EQ(s.fifo.pops, 2);
        // One on: the old current becomes the previous, one more word.
        s.set(s.at.phase, 0x7F00);
        s.set(s.at.rate, 0x0200);
        s.call();
        EXPECT_EQ(s.mem(s.at.previous), 0xBBBB);
        EXPECT_EQ(s.mem(s.at.current), 0xCCCC);
        EXPECT_EQ(s.fifo.pops, 3);
    }
}

namespace {

// One program at 0 with its stream word on FIFO 0 (its status, for the
// stereo program, on 0x0D0) and its outputs on the published sample words
// 0x3FE and 0x3FF; the rest in I memory. The DSP with the shipped table and
// one without natives run period after period; the rate (and the status)
// change now and then.
void runProgram(const char *name, const std::map<int, uint16_t> &placed, int rateWord,
                const std::set<int> &wordsPerRun)
{
    const Rebuild &r = dspcall::program(name);
    std::vector<uint16_t> addresses;
    uint16_t next = 0x140;
    for (const Patch &p : r.patches) {
        if (p.kind != Field::Data)
            continue;
        uint16_t a = 0;
        for (int k : chainOf(r.words, p.word))
            if (placed.count(k))
                a = placed.at(k);
        addresses.push_back(a ? a : next++);
    }
    const std::vector<uint16_t> code = loaded(r, 0, addresses);
    FakeFrontend host;
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO native("DSP", nullptr), interp("DSP", nullptr, empty);
    dspcall::Fifo fifoN, fifoI;
    std::mt19937 rng(11);
    std::vector<uint16_t> data(20000);
    for (uint16_t &w : data)
        w = uint16_t(rng());
    fifoN.words = fifoI.words = data;
    fifoN.bind(native);
    fifoI.bind(interp);
    for (dsp3DO *d : {&native, &interp}) {
        d->reset();
        for (size_t i = 0; i < code.size(); ++i)
            d->writeProgramWord(uint16_t(i), code[i]);
    }
    for (int i = 0x40; i < 0x60; ++i)
        native.IRam[i] = interp.IRam[i] = uint16_t(rng());
    for (dsp3DO *d : {&native, &interp}) {
        d->RunControl = 1;
        d->restartNoWait(true);
    }
    const uint16_t rateAt = rateWord >= 0 ? uint16_t(code[size_t(rateWord)] & 0xFF) : 0;
    std::set<uint32_t> distinct;
    std::set<int> taken;        // stream words per run: every path is met
    for (int period = 0; period < 4000; ++period) {
        if (period % 50 == 0 && rateWord >= 0) {
            // Mostly below 0x8000, now and then a rate that wraps.
            const uint16_t rate = uint16_t(period % 400 == 0 ? 0x8000 + rng() % 0x8000 : rng() % 0x6000);
            native.IRam[rateAt] = interp.IRam[rateAt] = rate;
        }
        fifoN.status = fifoI.status = (period % 61) < 2 ? 0 : 1;
        const int before = fifoN.pops;
        const uint32_t sample = native.pullSample();
        ASSERT_EQ(sample, interp.pullSample()) << "period " << period;
        distinct.insert(sample);
        taken.insert(fifoN.pops - before);
    }
    EXPECT_GT(distinct.size(), 500u);
    EXPECT_EQ(taken, wordsPerRun);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(native.IRam[i], interp.IRam[i]) << "I " << i;
    EXPECT_EQ(fifoN.pops, fifoI.pops);
    EXPECT_GT(fifoN.pops, 1000);
    const std::string text(native.instrumentsText().constData());
    EXPECT_NE(text.find(name), std::string::npos) << text;
    EXPECT_EQ(std::string(interp.instrumentsText().constData()), "DSP Instruments:\n");
}

}  // namespace

TEST(DspStreamPrograms, LongStreamsRunAsInterpreted)
{
    runProgram(kHalfStereo, {{1, 0x0D0}, {22, 0x0F0}, {11, 0x3FE}, {17, 0x3FF}}, -1, {0, 2});
    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(l.name);
        runProgram(l.name, {{l.stream, 0x0F0}, {l.output, 0x3FE}}, l.rate,
                   l.toggle < 0 ? std::set<int>{0, 1, 2} : std::set<int>{0, 1});
    }
}
