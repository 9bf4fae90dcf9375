// The self-contained ADPCM decoders: the code path against the IMA model
// (every code at a spread of indexes, predictors at the rails, the clamps),
// streams through the run loop native and interpreted, the table write, the
// reset, the idle command, the frame gate, the command copy and the outputs,
// and the polling loops stopped by the budget and resumed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp_adpcm_model.h"
#include "dsp_adpcm_player_rig.h"
#include "dsp_native_call.h"

using dsprebuild::Rebuild;

namespace {

const char *const mono235 = "triangle_235_1DU94FG";
const char *const mono240 = "triangle_240_1RIRMG8";
const char *const stereo238 = "triangle_238_3DV50V6";
const char *const stereo246 = "triangle_246_2ICTL45";

constexpr uint16_t stepTableAt = 0x190;
constexpr uint16_t indexTableAt = 0x1F0;
constexpr uint16_t sentinel = 0xF77F;

bool isStereo(const std::string &name) { return name == stereo238 || name == stereo246; }

// Words the gate moves: 5 in the mono decoder from word 4 on, 8 in the
// stereo one from word 1 on.
uint32_t shiftOf(const std::string &name)
{
    return name == mono240 ? 5 : name == stereo246 ? 8 : 0;
}

const dspInstrumentSet &interpreted()
{
    static const dspInstrumentSet none = {nullptr, nullptr, 0};
    return none;
}

// One decoder at L = 0x100 behind a head (RMAP 7, jump to L): RBASE 0 puts
// R4-R7 at I 0x104-0x107 and R8-R10 at 0x100-0x102. Polls read the FIFO
// status (0x0D0), data words the FIFO's data port (0x0F0); the step table at
// 0x190, the index table at 0x1F0; every other data chain an I word 0x140+.
class Tri
{
public:
    FakeFrontend host;
    std::unique_ptr<dsp3DO> dsp;
    dspcall::Fifo fifo;
    const Rebuild &r;
    const uint32_t L = 0x100;
    const uint32_t o;
    const bool stereo;

    explicit Tri(const std::string &name, const dspInstrumentSet &table = interpreted())
        : r(dspcall::program(name)), o(shiftOf(name)), stereo(isStereo(name))
    {
        dsp.reset(new dsp3DO("DSP", nullptr, table));
        dsp->reset();
        fifo.bind(*dsp);
        fifo.status = 0;
        std::map<int, uint16_t> placed;
        if (stereo) {
            for (int k : {60, 72})
                placed[int(o) + k] = 0x0D0;
            for (int k : {64, 76})
                placed[int(o) + k] = 0x0F0;
            for (int k : {10, 107, 182})
                placed[int(o) + k] = stepTableAt;
            for (int i = 0; i < 8; ++i)
                placed[int(o) + 22 + 2 * i] = uint16_t(indexTableAt + i);
        } else {
            for (int k : {69, 105, 112, 119, 145})
                placed[int(o) + k] = 0x0D0;
            for (int k : {74, 110, 117, 124, 150})
                placed[int(o) + k] = 0x0F0;
            for (int k : {13, 216})
                placed[int(o) + k] = stepTableAt;
            const int entries[8] = {25, 27, 29, 31, 33, 35, 37, 39};
            for (int i = 0; i < 8; ++i)
                placed[int(o) + entries[i]] = uint16_t(indexTableAt + i);
        }
        std::vector<uint16_t> addresses;
        size_t i = 0;
        for (const dsprebuild::Patch &p : r.patches) {
            if (p.kind != dsprebuild::Field::Data)
                continue;
            uint16_t a = uint16_t(0x140 + i++);
            for (int k : dsprebuild::chainOf(r.words, p.word))
                if (placed.count(k))
                    a = placed[k];
            addresses.push_back(a);
        }
        std::vector<uint16_t> code(1024, 0x8000);
        code[0] = 0x8187;
        code[1] = uint16_t(0x8400 | L);
        const std::vector<uint16_t> w = dsprebuild::loaded(r, L, addresses);
        for (size_t k = 0; k < w.size(); ++k)
            code[L + k] = w[k];
        for (size_t k = 0; k < code.size(); ++k)
            dsp->writeProgramWord(uint16_t(k), code[k]);
        for (size_t k = 0; k < 89; ++k)
            dsp->IRam[(stepTableAt + k) & 0xFF] = adpcmmodel::stepTable()[k];
        for (size_t k = 0; k < 8; ++k)
            dsp->IRam[(indexTableAt + k) & 0xFF] = uint16_t(adpcmmodel::indexTable()[k]);
        dsp->RunControl = 1;
        dsp->restartNoWait(true);
        dsp->RMAP = 7;
    }

    // Code word k of the ungated layout, moved past the gate.
    uint32_t at(uint32_t k) const { return k >= (stereo ? 1u : 4u) ? k + o : k; }
    // The data word that code word k (ungated layout) names.
    uint16_t &word(uint32_t k) { return raw(at(k)); }
    // The data word of code word k as it stands (the gate's toggle is word 2).
    uint16_t &raw(uint32_t k)
    {
        const uint16_t a = dsp->NMem[L + k] & 0x3FF;
        return a >= 0x100 ? dsp->IRam[a & 0xFF] : dsp->EIRam[a & 0x7F];
    }
    uint16_t &gate() { return raw(2); }
    uint16_t &mem(uint16_t address) { return dsp->IRam[address & 0xFF]; }
    uint16_t eo(uint16_t address) const { return dsp->EORam[address & 0xFF]; }
    uint32_t size() const { return uint32_t(r.words.size()) - 2; }

    // Stream words: the first waits in the data port, the rest in the FIFO.
    void feed(const std::vector<uint16_t> &words)
    {
        fifo.status = 1;
        fifo.words.assign(words.begin() + (words.empty() ? 0 : 1), words.end());
        fifo.next = 0;
        dsp->EIRam[0x70] = words.empty() ? 0 : words[0];
    }
    // One call entered at offset e (ungated layout) with `spent` clocks of the
    // run gone; the clocks it charged.
    int call(uint32_t e = 0, int spent = 0)
    {
        dsp->CountDown = 10000;
        dsp->tmp_clock = int16_t(10000 + spent);
        dsp->PC = uint16_t(L + (e ? at(e) : 0));
        dsp->JustBrunch = 0;
        EXPECT_EQ(((*dsp).*(r.native))(L), 0);
        return 10000 - dsp->CountDown;
    }
    bool leftAtEnd() const { return dsp->JustBrunch && dsp->PC == L + size(); }
    bool ended() const { return !dsp->JustBrunch && dsp->PC == L + size() + 1; }
};

// The mono state words: step [128], index [130], sample [132], held word
// [134], code counter [136]; stored back to [223], [225], [227].
void monoState(Tri &t, const adpcmmodel::State &s, uint16_t held, uint16_t counter)
{
    t.word(128) = uint16_t(s.step);
    t.word(130) = uint16_t(s.index);
    t.word(132) = uint16_t(s.predictor);
    t.word(134) = held;
    t.word(136) = counter;
}

adpcmmodel::State monoStored(Tri &t)
{
    return {int16_t(t.word(223)), int16_t(t.word(225)), int16_t(t.word(227))};
}

// The stereo decode: the difference is step x (2m + 1) / 16, the step the
// entry at the index before the update.
int16_t stereoDecode(adpcmmodel::State &s, unsigned code)
{
    const int16_t step = int16_t(adpcmmodel::stepTable()[size_t(s.index)]);
    int32_t d = (int32_t(step) * int32_t(2 * (code & 7) + 1)) >> 4;
    if (code & 8)
        d = -d;
    adpcmmodel::State m{step, s.index, s.predictor};
    adpcmmodel::decode(m, code);
    s = {step, m.index, adpcmmodel::saturate(int32_t(s.predictor) + d)};
    return s.predictor;
}

}  // namespace

// Every code at indexes 0 to 88 from predictors at both rails: the mono
// decode from offset 127 (counter 0 + 1: the code in bits 11-8 of the held
// word) gives the model's predictor, index and step, to both outputs.
TEST(DspTriAdpcm, MonoDecodeIsTheModel)
{
    Tri t(mono235);
    const int16_t indexes[] = {0, 1, 2, 10, 30, 44, 60, 80, 87, 88};
    const int16_t predictors[] = {-32768, -32767, -32000, -1, 0, 1, 32000, 32766, 32767};
    for (unsigned code = 0; code < 16; ++code)
        for (int16_t index : indexes)
            for (int16_t p : predictors) {
                const adpcmmodel::State s{int16_t(adpcmmodel::stepTable()[size_t(index)]), index, p};
                adpcmmodel::State want = s;
                adpcmmodel::decode(want, code);
                monoState(t, s, uint16_t(0xA00A | (code << 8)), 0);
                t.call(127);
                SCOPED_TRACE(::testing::Message() << "code " << code << " index " << index
                                                  << " predictor " << p);
                const adpcmmodel::State got = monoStored(t);
                ASSERT_EQ(got.predictor, want.predictor);
                ASSERT_EQ(got.index, want.index);
                ASSERT_EQ(got.step, want.step);
                ASSERT_EQ(int16_t(t.mem(0x106)), want.predictor);
                ASSERT_EQ(int16_t(t.mem(0x107)), want.predictor);
                ASSERT_EQ(t.word(136), 1);
                ASSERT_TRUE(t.ended());
            }
}

// The rows of the clamps and the sign, each checked against the model too.
TEST(DspTriAdpcm, MonoEdgeRows)
{
    struct Row
    {
        const char *what;
        unsigned code;
        adpcmmodel::State in;
        int16_t predictor, index;
    };
    const Row rows[] = {
        {"0x8 subtracts step / 8", 0x8, {80, 25, 100}, 90, 24},
        {"0x0 adds step / 8", 0x0, {80, 25, 100}, 110, 24},
        {"32000 + 2000 is 32767", 0x5, {1455, 60, 32000}, 32767, 64},
        {"clip at -32768", 0xB, {20000, 70, -30000}, -32768, 69},
        {"index 0 - 1 stays 0", 0x1, {7, 0, 0}, 2, 0},
        {"an exact 0 is rewritten as 0", 0x3, {8, 1, 0}, 7, 0},
        {"index 87 + 8 is 88", 0x7, {29794, 87, 0}, -9673, 88},
        {"index 81 + 8 is 89, held at 88", 0xF, {16818, 81, 0}, -31533, 88},
        {"index 88 + 2 stays 88", 0x4, {32767, 88, 0}, -28674, 88},
    };
    Tri t(mono235);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        monoState(t, row.in, uint16_t(row.code << 8), 0);
        t.call(127);
        EXPECT_EQ(int16_t(t.word(227)), row.predictor);
        EXPECT_EQ(int16_t(t.word(225)), row.index);
        EXPECT_EQ(t.word(223), adpcmmodel::stepTable()[size_t(row.index)]);
        adpcmmodel::State want = row.in;
        EXPECT_EQ(adpcmmodel::decode(want, row.code), row.predictor);
    }
}

// The code counter picks the nibbles high first; counter 3 + 1 takes a new
// word from the FIFO and keeps it in [134].
TEST(DspTriAdpcm, MonoNibbleOrder)
{
    Tri t(mono235);
    const struct { uint16_t counter; uint16_t held; unsigned code; } rows[] = {
        {0, 0x0300, 3}, {1, 0x0050, 5}, {2, 0x0006, 6}, {3, 0x1234, 0x9},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.counter);
        monoState(t, {80, 25, 0}, row.held, row.counter);
        t.feed({0x9ABC});
        t.call(127);
        adpcmmodel::State want{80, 25, 0};
        adpcmmodel::decode(want, row.code);
        EXPECT_EQ(int16_t(t.word(227)), want.predictor);
        EXPECT_EQ(t.word(136), (row.counter + 1) & 3);
        EXPECT_EQ(t.word(134), row.counter == 3 ? 0x9ABC : row.held);
    }
}

// Both channels of one byte: the fetched frame decodes the high byte (bits
// 15-12 to the first channel, 11-8 to the second), the toggled one the low
// byte of the held word; the outputs are the stored first sample and the
// second channel's register.
TEST(DspTriAdpcm, StereoDecodeIsTheModelAtHalfDifference)
{
    Tri t(stereo238);
    const int16_t indexes[] = {0, 1, 30, 60, 87, 88};
    const int16_t predictors[] = {-32768, -1, 0, 32000, 32767};
    for (unsigned code = 0; code < 16; ++code)
        for (int16_t index : indexes)
            for (int16_t p : predictors)
                for (uint16_t toggle : {0, 1}) {
                    const unsigned other = 15 - code;
                    const uint16_t held = toggle ? uint16_t(code << 4 | other)
                                                 : uint16_t(code << 12 | other << 8);
                    t.word(53) = held;
                    t.word(55) = uint16_t(toggle ^ 1);      // the call's XOR gives `toggle`
                    t.word(98) = 0;
                    t.word(100) = uint16_t(index);
                    t.word(102) = uint16_t(p);
                    t.word(173) = 0;
                    t.word(175) = uint16_t(88 - index);
                    t.word(177) = uint16_t(-p);
                    t.word(2) = 1;
                    t.feed({held});
                    t.call();
                    adpcmmodel::State a{0, index, p}, b{0, int16_t(88 - index), int16_t(-p)};
                    stereoDecode(a, code);
                    stereoDecode(b, other);
                    SCOPED_TRACE(::testing::Message() << "code " << code << " index " << index
                                                      << " predictor " << p << " toggle " << toggle);
                    ASSERT_EQ(int16_t(t.word(155)), a.predictor);
                    ASSERT_EQ(int16_t(t.word(153)), a.index);
                    ASSERT_EQ(int16_t(t.word(151)), a.step);
                    ASSERT_EQ(int16_t(t.word(230)), b.predictor);
                    ASSERT_EQ(int16_t(t.word(228)), b.index);
                    ASSERT_EQ(int16_t(t.word(226)), b.step);
                    ASSERT_EQ(int16_t(t.mem(0x106)), a.predictor);
                    ASSERT_EQ(int16_t(t.mem(0x107)), b.predictor);
                    ASSERT_EQ(t.word(53), held);
                    ASSERT_TRUE(t.ended());
                }
}

// A stream from the model's encoder through the run loop, native and
// interpreted in step: every frame's memories agree and the outputs are the
// model's samples (mono: one code a frame; stereo: the codes alternate between
// the channels, two a frame).
namespace {

void streamRun(const std::string &name, size_t words)
{
    const std::vector<uint16_t> stream = adpcmmodel::stream(words, 7);
    const Rebuild &r = dspcall::program(name);
    adpcmrig::TestTable table({&r});
    Tri n(name, table.set()), i(name);
    for (Tri *t : {&n, &i}) {
        t->feed(stream);
        t->word(t->stereo ? 2 : 5) = 1;
        if (t->stereo) {
            t->word(55) = 1;
            for (uint32_t k : {98, 173})
                t->word(k) = 7;
            for (uint32_t k : {100, 102, 175, 177})
                t->word(k) = 0;
        } else {
            monoState(*t, {}, 0, 3);
            t->word(57) = sentinel;
            t->word(62) = 30000;
        }
        if (t->o)
            t->gate() = 0;
    }
    adpcmmodel::State mono, left, right;
    size_t frames = 0;
    const size_t codes = words * 4;
    for (size_t decoded = 0; decoded < codes; ++frames) {
        ASSERT_LT(frames, codes * 3);
        n.dsp->pullSample();
        i.dsp->pullSample();
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(n.dsp->IRam[k], i.dsp->IRam[k]) << "frame " << frames << " I " << k;
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(n.dsp->EORam[k], i.dsp->EORam[k]) << "frame " << frames << " EO " << k;
        if (n.o && frames % 2 == 0)
            continue;                                     // the gate's skipped frame
        const size_t w = decoded / 4, shift = 12 - 4 * (decoded % 4);
        const unsigned code = (stream[w] >> shift) & 15;
        if (n.stereo) {
            const unsigned second = (stream[w] >> (shift - 4)) & 15;
            ASSERT_EQ(int16_t(n.mem(0x106)), stereoDecode(left, code)) << "frame " << frames;
            ASSERT_EQ(int16_t(n.mem(0x107)), stereoDecode(right, second)) << "frame " << frames;
            decoded += 2;
        } else {
            const int16_t s = adpcmmodel::decode(mono, code);
            ASSERT_EQ(int16_t(n.mem(0x106)), s) << "frame " << frames;
            ASSERT_EQ(int16_t(n.mem(0x107)), s) << "frame " << frames;
            decoded += 1;
        }
    }
    EXPECT_EQ(n.fifo.pops, i.fifo.pops);
}

}  // namespace

TEST(DspTriAdpcm, MonoStreamThroughTheRunLoop)
{
    streamRun(mono235, 40);
    streamRun(mono240, 20);
}

TEST(DspTriAdpcm, StereoStreamThroughTheRunLoop)
{
    streamRun(stereo238, 40);
    streamRun(stereo246, 20);
}

// Command 0x8005 with [18] = 0x1234 writes 0x1234 at the step table + 5, -1
// to the scratch and its copies into index entries 0-3, 2, 4, 6, 8 into
// entries 4-7 (and the samples 0 in the stereo decoders), then leaves by the
// jump to the end.
TEST(DspTriAdpcm, TableWriteCommand)
{
    for (const char *name : {mono235, mono240, stereo238, stereo246}) {
        SCOPED_TRACE(name);
        Tri t(name);
        const bool s = t.stereo;
        t.word(s ? 2 : 5) = 0x8005;
        t.word(s ? 15 : 18) = 0x1234;
        for (int k = 0; k < 8; ++k)
            t.mem(uint16_t(indexTableAt + k)) = 0x5555;
        if (s) {
            t.word(38) = t.word(40) = 0x4444;
        }
        if (t.o)
            t.gate() = 1;
        const int clocks = t.call();
        EXPECT_EQ(t.mem(stepTableAt + 5), 0x1234);
        EXPECT_EQ(t.mem(stepTableAt + 4), adpcmmodel::stepTable()[4]);
        EXPECT_EQ(t.word(s ? 19 : 22), 0xFFFF);
        const int16_t want[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(int16_t(t.mem(uint16_t(indexTableAt + k))), want[k]) << k;
        if (s) {
            EXPECT_EQ(t.word(38), 0);
            EXPECT_EQ(t.word(40), 0);
        }
        EXPECT_EQ(t.eo(0x309), 0x8005);
        EXPECT_TRUE(t.leftAtEnd());
        // RBASE, the gate or the mono's [2] + 0, the command copy and its
        // NOP, the branch, Y - 0x8000, R8, two NOPs, the store, -1, two NOPs,
        // the copies, the constants, the jump.
        const int head = t.o ? 3 + 3 + 1 + 1 : (s ? 0 : 3);
        EXPECT_EQ(clocks, 1 + head + 4 + 1 + 1 + 2 + 3 + 2 + 2 + 4 + 2 + 8 + (s ? 12 : 8) + 2);
    }
}

// Command 0 resets the counters and leaves: the mono decoders set [43] = 3,
// [45] = 1, [47] = 0 and the status EO 0x30A = 0xFFF0; the stereo ones [44] =
// [46] = 1 and [48] = 0. Nothing is decoded.
TEST(DspTriAdpcm, ResetCommand)
{
    for (const char *name : {mono235, mono240, stereo238, stereo246}) {
        SCOPED_TRACE(name);
        Tri t(name);
        const bool s = t.stereo;
        t.word(s ? 2 : 5) = 0;
        for (uint32_t k : s ? std::vector<uint32_t>{44, 46, 48} : std::vector<uint32_t>{43, 45, 47})
            t.word(k) = 0x7777;
        if (t.o)
            t.gate() = 1;
        t.mem(0x106) = t.mem(0x107) = 0x3333;
        t.call();
        if (s) {
            EXPECT_EQ(t.word(44), 1);
            EXPECT_EQ(t.word(46), 1);
            EXPECT_EQ(t.word(48), 0);
        } else {
            EXPECT_EQ(t.word(43), 3);
            EXPECT_EQ(t.word(45), 1);
            EXPECT_EQ(t.word(47), 0);
            EXPECT_EQ(t.eo(0x30A), 0xFFF0);
        }
        EXPECT_EQ(t.mem(0x106), 0x3333);
        EXPECT_EQ(t.mem(0x107), 0x3333);
        EXPECT_TRUE(t.leftAtEnd());
    }
}

// The mono idle command 257: 19 clocks and the jump to the end; a gated frame
// that its toggle skips: 10 clocks; both before the exit's refill.
TEST(DspTriAdpcm, IdleAndSkippedFrames)
{
    {
        Tri t(mono235);
        t.word(5) = 257;
        t.word(136) = 0x4321;
        EXPECT_EQ(t.call(), 19);
        EXPECT_TRUE(t.leftAtEnd());
        EXPECT_EQ(t.word(136), 0x4321);
        EXPECT_EQ(t.eo(0x309), 257);
    }
    for (const char *name : {mono240, stereo246}) {
        SCOPED_TRACE(name);
        Tri t(name);
        t.word(t.stereo ? 2 : 5) = 0;
        t.gate() = 0;                                   // 0 + 1: this frame is skipped
        t.dsp->EORam[0x09] = 0x1111;
        EXPECT_EQ(t.call(), 10);
        EXPECT_TRUE(t.leftAtEnd());
        EXPECT_EQ(t.gate(), 1);
        EXPECT_EQ(t.raw(6), 1);
        EXPECT_EQ(t.eo(0x309), 0x1111);
        EXPECT_GT(t.call(), 10);                        // 1 + 1 & 1 = 0: it runs
        EXPECT_EQ(t.gate(), 0);
        EXPECT_EQ(t.eo(0x309), 0);
        EXPECT_EQ(t.call(), 10);
    }
}

// Whatever the command, it reaches EO 0x309 on every frame that runs.
TEST(DspTriAdpcm, CommandCopiedEveryFrame)
{
    for (const char *name : {mono235, stereo238}) {
        SCOPED_TRACE(name);
        Tri t(name);
        for (uint16_t command : {0x0000, 0x0001, 0x0101, 0x7FFF, 0x8000, 0x8005, 0xFFFF}) {
            t.word(t.stereo ? 2 : 5) = command;
            t.word(t.stereo ? 15 : 18) = 0;
            t.call();
            EXPECT_EQ(t.eo(0x309), command);
        }
    }
}

// A starved polling loop stops at the budget: PC at the loop, JustBrunch set,
// Prefetch the word after its branch; fed later and entered there, the
// memories equal those of a run that had the data from the start.
namespace {

struct Starve
{
    const char *name;
    const char *what;
    uint32_t loop;           // entry offset of the loop (ungated layout)
    uint32_t branch;         // its branch back
    uint32_t enter;          // where the call enters
    std::function<void(Tri &)> prepare;
};

void monoSentinelAt(Tri &t, bool mark)
{
    t.word(5) = 1;
    t.word(57) = mark ? sentinel : 0;
    t.word(62) = 1;
}

}  // namespace

TEST(DspTriAdpcm, StarvedLoopsStopAndResume)
{
    const Starve rows[] = {
        {mono235, "wait for a word", 68, 72, 0, [](Tri &t) { monoSentinelAt(t, false); }},
        {mono235, "the count", 104, 108, 104, nullptr},
        {mono235, "the status", 111, 115, 111, nullptr},
        {mono235, "the last header word", 118, 122, 118, nullptr},
        {mono235, "a new data word", 144, 148, 127, [](Tri &t) { t.word(136) = 3; }},
        {mono240, "wait for a word", 68, 72, 0,
         [](Tri &t) { monoSentinelAt(t, false); t.gate() = 1; }},
        {stereo238, "a new data word", 59, 62, 0, [](Tri &t) { t.word(2) = 1; t.word(55) = 1; }},
        {stereo238, "the header", 71, 74, 71, nullptr},
        {stereo246, "a new data word", 59, 62, 0,
         [](Tri &t) { t.gate() = 1; t.word(55) = 1; }},
    };
    for (const Starve &row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.what);
        Tri starved(row.name), fed(row.name);
        for (Tri *t : {&starved, &fed}) {
            if (t->stereo)
                t->word(2) = 1;
            if (row.prepare)
                row.prepare(*t);
        }
        const std::vector<uint16_t> data = {sentinel, 0x0003, 0x00AB, 0x1234, 0x5678, 0x9ABC};
        fed.feed(data);
        fed.call(row.enter);
        const int clocks = starved.call(row.enter, 500);
        EXPECT_EQ(starved.dsp->PC, starved.L + starved.at(row.loop));
        EXPECT_TRUE(starved.dsp->JustBrunch);
        EXPECT_EQ(starved.dsp->Prefetch, starved.dsp->NMem[starved.L + starved.at(row.branch) + 1]);
        EXPECT_GT(clocks, 68);
        EXPECT_LT(clocks, 68 + 20 + 100);
        starved.feed(data);
        starved.call(row.loop);
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(starved.dsp->IRam[k], fed.dsp->IRam[k]) << "I " << k;
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(starved.dsp->EORam[k], fed.dsp->EORam[k]) << "EO " << k;
        EXPECT_EQ(starved.dsp->PC, fed.dsp->PC);
    }
}

// One polling turn costs 6 clocks in the mono decoders and 5 in the stereo
// ones: a starved loop entered with no clocks spent stops after the turn that
// passes 568.
TEST(DspTriAdpcm, PollingTurnClocks)
{
    Tri m(mono235), s(stereo238);
    s.word(2) = 1;
    // 94 turns of 6, the last turn's 5 passing 568, the stop's clock; 113
    // turns of 5, then 4 and 1.
    EXPECT_EQ(m.call(104), 6 * 94 + 5 + 1);
    EXPECT_EQ(s.call(59), 5 * 113 + 4 + 1);
}

// Words that keep coming without the sentinel run the 21 no-operations and
// the jump back to 66 (23 clocks) until the budget stops the jump at 66.
TEST(DspTriAdpcm, NoSentinelLoopsBackTo66)
{
    Tri t(mono235);
    monoSentinelAt(t, false);
    t.feed(std::vector<uint16_t>(200, 0x1111));
    t.call(66);
    EXPECT_EQ(t.dsp->PC, t.L + 66);
    EXPECT_TRUE(t.dsp->JustBrunch);
    EXPECT_EQ(t.dsp->Prefetch, t.dsp->NMem[t.L + 104]);
    EXPECT_EQ(t.word(73), 0x1111);
    // One turn: 2 NOPs, the poll's last turn 5, the copy 2, 2 NOPs, the
    // compare 3 + 1 + 1, 21 NOPs and the jump 2: with 530 spent the first
    // turn ends at 568 and goes on, the second stops.
    Tri one(mono235);
    monoSentinelAt(one, false);
    one.feed(std::vector<uint16_t>(200, 0x1111));
    EXPECT_EQ(one.call(66, 568 - 38), 39 + 39);
}

// The sentinel sequence: a sentinel as the last word ([57], [73], [78])
// counts [62] down and decodes at once while it lasts; at 0 the frame waits
// for the next sentinel, then takes the count ([109]), a status word (EO
// 0x30A) and the step index ([123]) before decoding. The stereo header splits into [81] (high byte, signed) and
// [85] (low byte) and the poll starts again.
TEST(DspTriAdpcm, SentinelSequence)
{
    {
        Tri t(mono235);
        monoSentinelAt(t, true);
        t.word(62) = 2;
        monoState(t, {80, 25, 0}, 0x0300, 0);
        t.call();
        EXPECT_EQ(t.word(62), 1);
        EXPECT_TRUE(t.ended());
        EXPECT_NE(t.word(227), 0);
    }
    {
        Tri t(mono235);
        monoSentinelAt(t, true);
        monoState(t, {80, 25, 0}, 0x0300, 0);
        t.feed({0x1111, sentinel, 0x0004, 0x00AB, 0x0020});
        t.call();
        EXPECT_EQ(t.word(73), sentinel);
        EXPECT_EQ(t.word(57), sentinel);
        EXPECT_EQ(t.word(62), 0x0004);
        EXPECT_EQ(t.eo(0x30A), 0x00AB);
        EXPECT_EQ(t.fifo.pops, 5);
        // The index 32 from the header with the held step 80, code 3.
        adpcmmodel::State want{80, 32, 0};
        adpcmmodel::decode(want, 3);
        EXPECT_EQ(int16_t(t.word(227)), want.predictor);
        EXPECT_EQ(int16_t(t.word(123)), want.index);
        EXPECT_EQ(int16_t(t.word(223)), want.step);
        EXPECT_TRUE(t.ended());
    }
    {
        Tri t(stereo238);
        t.word(2) = 1;
        t.word(55) = 1;
        t.word(98) = t.word(173) = 7;
        t.feed({sentinel, 0xFE05, 0x1200});
        t.call();
        EXPECT_EQ(t.word(75), 0xFE05);
        // Indexes -2 (the high byte, signed) and 5, then codes 1 and 2: -3
        // held at 0 (a logical shift would have given 254, held at 88), 4.
        EXPECT_EQ(t.word(81), 0);
        EXPECT_EQ(t.word(85), 4);
        EXPECT_EQ(t.word(53), 0x1200);
        EXPECT_TRUE(t.ended());
    }
}
