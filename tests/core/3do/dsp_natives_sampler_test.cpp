// The samplers that fetch through a routine: the three callers with the
// up/down resampler as their routine and the 3D sampler with its own, run by
// the DSP's run loop natively and interpreted in every combination; the 3D
// sampler's routine on its three paths; the modulated rate at its rails; the
// envelope's two paths before the call; the clocks around each call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsp_native_call.h"
#include "fake_frontend.h"

using namespace dsprebuild;
using dspcall::Call;

namespace {

enum : uint32_t { X = 1, Z = 2, V = 4, N = 8, C = 16 };

// A register's word as RegAddress places it.
uint16_t &reg(dsp3DO &d, unsigned r)
{
    const uint16_t a = d.RegAddress(uint16_t(r));
    return a >= 0x100 ? d.IRam[a & 0xFF] : d.EIRam[a & 0x7F];
}

// Flags of a - b as the ALU sets them (operands as 32-bit ALU inputs).
uint32_t subFlags(uint32_t a, uint32_t b)
{
    const uint32_t r = (a - b) & 0xFFFFF000u;
    uint32_t f = 0;
    if (((a & ~b) | (a & ~r) | (~b & ~r)) >> 31)
        f |= C;
    if (((a & ~b & ~r) | (~a & b & r)) >> 31)
        f |= V;
    if ((r >> 16) == 0)
        f |= Z;
    if (r >> 31)
        f |= N;
    if (((r >> 12) & 0xF) == 0)
        f |= X;
    return f;
}

uint32_t product(int16_t a, int16_t b) { return (uint32_t(int32_t(a) * b) << 1) & 0xFFFFF000u; }

// The routine's interpolation: Y and the flags of its second subtraction.
struct Interpolated
{
    uint32_t y, flags;
};

Interpolated interpolation(int16_t previous, int16_t current, uint16_t phase)
{
    const uint32_t first = (product(int16_t(phase), previous) - (uint32_t(uint16_t(previous)) << 16)) &
                           0xFFFFF000u;
    const uint32_t second = product(current, int16_t(phase));
    return {(second - first) & 0xFFFFF000u, subFlags(second, first)};
}

// ---------------------------------------------------------------------------
// Instrument sets made from rebuilds: the patterns the disassembler derives,
// the natives and their entry lists.

class RebuiltSet
{
public:
    explicit RebuiltSet(std::vector<const Rebuild *> list)
    {
        std::sort(list.begin(), list.end(), [](const Rebuild *a, const Rebuild *b) {
            return lower(a->fullName) < lower(b->fullName);
        });
        patterns.reserve(list.size());
        entries.reserve(list.size());
        for (const Rebuild *r : list) {
            const std::vector<dspRelocation> recs = recordsOf(*r);
            const dspDasmContext ctx(r->words.data(), int(r->words.size()), recs.data(),
                                     int(recs.size()));
            const uint32_t size = uint32_t(r->words.size() - 2);
            patterns.emplace_back();
            for (uint32_t k = 0; k < size; ++k) {
                patterns.back().push_back(r->words[k]);
                patterns.back().push_back(ctx.masks.at(int32_t(k)));
            }
            entries.emplace_back(1, 0u);
            entries.back().insert(entries.back().end(), r->entries.begin(), r->entries.end());
            records.push_back({patterns.back().data(), r->fullName, r->clockCount, size});
            natives.push_back({r->native, entries.back().data(), uint32_t(entries.back().size())});
        }
        set = {records.empty() ? nullptr : records.data(),
               natives.empty() ? nullptr : natives.data(), int32_t(records.size())};
    }
    const dspInstrumentSet &table() const { return set; }

private:
    static std::string lower(std::string s)
    {
        for (char &c : s)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }
    std::vector<std::vector<uint32_t>> patterns;
    std::vector<std::vector<uint32_t>> entries;
    std::vector<dsp_3do_static_table> records;
    std::vector<dspInstrumentNative> natives;
    dspInstrumentSet set{};
};

// A program image: word 0 selects register map 7 (registers 8-15 in I
// memory, as the callers' r8 and r9 need), rebuilds loaded at chosen places
// after it, data chains placed by code word (chains not placed get I words
// from 0x140 upward).
struct Placed
{
    const char *name;
    uint32_t at;
    std::map<int, uint16_t> placed;
};

std::vector<uint16_t> image(const std::vector<Placed> &parts)
{
    std::vector<uint16_t> code(1024, 0x8380);
    code[0] = 0x8187;
    uint16_t next = 0x140;
    for (const Placed &p : parts) {
        const Rebuild &r = dspcall::program(p.name);
        std::vector<uint16_t> addresses;
        for (const Patch &patch : r.patches) {
            if (patch.kind != Field::Data)
                continue;
            uint16_t a = 0;
            for (int k : chainOf(r.words, patch.word))
                if (p.placed.count(k))
                    a = p.placed.at(k);
            addresses.push_back(a ? a : next++);
        }
        const std::vector<uint16_t> w = loaded(r, p.at, addresses);
        std::copy(w.begin(), w.end(), code.begin() + p.at);
    }
    return code;
}

// One stream: the program image, the I words set before the first period and
// a change the host makes before each period (the same on every DSP).
struct Stream
{
    std::vector<uint16_t> code;
    std::map<uint16_t, uint16_t> initial;          // I address -> value
    std::function<void(dsp3DO &, int)> beforePeriod;
};

struct Result
{
    std::vector<uint32_t> samples;
    std::vector<uint16_t> iram;
    int pops = 0;
    std::string bound;
};

// 2,000 periods of the run loop with the given table; the input FIFO 0 and 1
// hold one random word list each.
Result runPeriods(const Stream &s, const dspInstrumentSet &table, int periods = 2000)
{
    FakeFrontend host;
    dsp3DO d("DSP", nullptr, table);
    d.reset();
    dspcall::Fifo fifo;
    std::mt19937 rng(11);
    fifo.words.resize(size_t(periods) * 8);
    for (uint16_t &w : fifo.words)
        w = uint16_t(rng());
    fifo.bind(d);
    for (size_t i = 0; i < s.code.size(); ++i)
        d.writeProgramWord(uint16_t(i), s.code[i]);
    for (const auto &iv : s.initial)
        d.IRam[iv.first & 0xFF] = iv.second;
    d.EIRam[0x70] = 0x1234;
    d.EIRam[0x71] = 0x5678;
    d.RunControl = 1;
    d.restartNoWait(true);
    Result out;
    for (int period = 0; period < periods; ++period) {
        if (s.beforePeriod)
            s.beforePeriod(d, period);
        out.samples.push_back(d.pullSample());
    }
    out.iram.assign(d.IRam, d.IRam + 256);
    out.pops = fifo.pops;
    d.command(3);
    out.bound = std::string(d.instrumentsText().constData());
    return out;
}

// The four ways of a caller and its routine: both native, either one
// interpreted, both interpreted; the same output words, period by period.
void expectFourWaysAlike(const Stream &s, const char *caller, const char *routine)
{
    const Rebuild &c = dspcall::program(caller), &r = dspcall::program(routine);
    const RebuiltSet both({&c, &r}), callerOnly({&c}), routineOnly({&r}), none({});
    const Result reference = runPeriods(s, none.table());
    std::set<uint32_t> distinct(reference.samples.begin(), reference.samples.end());
    EXPECT_GT(distinct.size(), 500u);
    EXPECT_GT(reference.pops, 500);
    EXPECT_EQ(reference.bound.find('_'), std::string::npos) << reference.bound;
    struct Way
    {
        const char *what;
        const RebuiltSet &set;
        bool callerBound, routineBound;
    };
    const Way ways[] = {{"both native", both, true, true},
                        {"caller native", callerOnly, true, false},
                        {"routine native", routineOnly, false, true}};
    for (const Way &w : ways) {
        SCOPED_TRACE(std::string(caller) + ", " + w.what);
        const Result got = runPeriods(s, w.set.table());
        EXPECT_EQ(got.bound.find(caller) != std::string::npos, w.callerBound) << got.bound;
        EXPECT_EQ(got.bound.find(routine) != std::string::npos, w.routineBound) << got.bound;
        for (size_t i = 0; i < got.samples.size(); ++i)
            ASSERT_EQ(got.samples[i], reference.samples[i]) << "period " << i;
        EXPECT_EQ(got.iram, reference.iram);
        EXPECT_EQ(got.pops, reference.pops);
    }
}

constexpr uint32_t Routine = 0x100;     // where the resampler routine is loaded
constexpr const char *Resampler = "oscupdownfp_22_3CFFF7F";

}  // namespace

// ---------------------------------------------------------------------------
// The run loop.

// The plain sampler: rate 0x5432 from FIFO 0, its output scaled by 0x6000
// into EO 0x3FF; the host changes the rate now and then.
TEST(DspNativeSampler, SamplerRunsAsInterpreted)
{
    Stream s;
    s.code = image({{"sampler_11_35B9H7R", 1, {{2, 0x0F0}, {4, 0x150}, {5, Routine}, {7, 0x151}, {8, 0x3FF}}},
                    {Resampler, Routine, {}}});
    s.initial = {{0x150, 0x5432}, {0x151, 0x6000}};
    s.beforePeriod = [](dsp3DO &d, int period) {
        if (period % 300 == 299)
            d.IRam[0x50] = uint16_t(0x1000 + period * 37);
    };
    expectFourWaysAlike(s, "sampler_11_35B9H7R", Resampler);
}

// The modulated sampler with the noise register as its modulation source, so
// the rate moves every period and now and then saturates.
TEST(DspNativeSampler, ModulatedSamplerRunsAsInterpreted)
{
    Stream s;
    s.code = image({{"samplermod_18_2OCHNPM", 1,
                     {{2, 0x150}, {5, 0x151}, {6, 0x0EA}, {11, 0x0F1}, {12, Routine}, {14, 0x152},
                      {15, 0x3FF}}},
                    {Resampler, Routine, {}}});
    s.initial = {{0x150, 0xC000}, {0x151, 0x7000}, {0x152, 0x7FFF}};
    s.beforePeriod = [](dsp3DO &d, int period) {
        if (period == 1000)
            d.IRam[0x50] = 0x0800;
    };
    expectFourWaysAlike(s, "samplermod_18_2OCHNPM", Resampler);
}

// The enveloped sampler: a new target every 250 periods restarts the ramp.
TEST(DspNativeSampler, EnvelopedSamplerRunsAsInterpreted)
{
    Stream s;
    s.code = image({{"samplerenv_36_2NUD3FC", 1,
                     {{1, 0x150}, {6, 0x151}, {25, 0x0F0}, {27, 0x152}, {28, Routine}, {32, 0x153},
                      {33, 0x3FF}}},
                    {Resampler, Routine, {}}});
    s.initial = {{0x150, 0x7000}, {0x151, 0x0100}, {0x152, 0x3777}, {0x153, 0x7FFF}};
    s.beforePeriod = [](dsp3DO &d, int period) {
        if (period % 250 == 0)
            d.IRam[0x50] = uint16_t(period % 500 ? 0x9000 : 0x6000 + period);
    };
    expectFourWaysAlike(s, "samplerenv_36_2NUD3FC", Resampler);
}

// The 3D sampler (its routine inside) on FIFOs 0 and 1, its filters with
// feedback, natively and interpreted: as rebuilt (both voices on one register
// block) and, bound by an exact pattern of its loaded words, with the second
// voice on a block of its own.
TEST(DspNativeSampler, SamplerWithItsOwnRoutineRunsAsInterpreted)
{
    const char *name = "sampler3d_100_3TQQDDC";
    const Rebuild &r = dspcall::program(name);
    std::map<int, uint16_t> placed = {{2, 0x0F0}, {30, 0x0F1}, {4, 0x150}, {32, 0x151},
                                      {9, 0x152}, {37, 0x153}, {12, 0x154}, {40, 0x155},
                                      {15, 0x156}, {43, 0x157}, {25, 0x158}, {53, 0x159},
                                      {26, 0x3FE}, {54, 0x3FF}};
    for (int sharedBlock = 0; sharedBlock < 2; ++sharedBlock) {
        SCOPED_TRACE(sharedBlock ? "one register block" : "a block per voice");
        Stream s;
        s.code = image({{name, 1, placed}});
        if (!sharedBlock)
            s.code[1 + 28] = 0x8102;                // the second voice's block: RBASE 8
        s.initial = {{0x150, 0x3456}, {0x151, 0x9ABC}, {0x152, 0x7000}, {0x153, 0x5000},
                     {0x154, 0x2000}, {0x155, -0x2000 & 0xFFFF}, {0x156, 0x3000},
                     {0x157, 0x6000}, {0x158, 0x7FFF}, {0x159, 0x4000}};
        const RebuiltSet proper({&r}), none({});
        // The hand-made pattern: the loaded words themselves, exact.
        std::vector<uint32_t> pattern;
        for (uint32_t k = 0; k < 98; ++k) {
            pattern.push_back(s.code[1 + k]);
            pattern.push_back(0xFFFF);
        }
        const uint32_t entries[] = {0, 6, 0x22, 0x3A, 0x44, 0x51, 0x61};
        const dsp_3do_static_table rec[] = {{pattern.data(), name, 122, 98}};
        const dspInstrumentNative nat[] = {{&dsp3DO::sampler3d_100_3TQQDDC, entries, 7}};
        const dspInstrumentSet exact = {rec, nat, 1};
        const Result reference = runPeriods(s, none.table());
        const Result got = runPeriods(s, sharedBlock ? proper.table() : exact);
        EXPECT_NE(got.bound.find(name), std::string::npos) << got.bound;
        std::set<uint32_t> distinct(reference.samples.begin(), reference.samples.end());
        EXPECT_GT(distinct.size(), 500u);
        for (size_t i = 0; i < got.samples.size(); ++i)
            ASSERT_EQ(got.samples[i], reference.samples[i]) << "period " << i;
        EXPECT_EQ(got.iram, reference.iram);
        EXPECT_EQ(got.pops, reference.pops);
        EXPECT_GT(got.pops, 1500);
    }
}

// ---------------------------------------------------------------------------
// The 3D sampler's fetch routine, entered at 0x3A with the voice on RBASE 0x20
// (RMAP 7: r4-r7 in I 0x124-0x127, r8 and r9 in I 0x120 and 0x121).

namespace {

struct Voice { uint16_t phase, rate, previous, current, count; };

// The voice on RBASE 0x20 (RMAP 7: r4-r7 in I 0x124-0x127, r8 and r9 in I
// 0x120 and 0x121), its stream on FIFO 0.
void load(Call &c, const Voice &v)
{
    c.dsp->RBASE = 0x20;
    c.dsp->RMAP = 7;
    reg(*c.dsp, 4) = 0x0F0;
    reg(*c.dsp, 5) = v.phase;
    reg(*c.dsp, 6) = v.previous;
    reg(*c.dsp, 7) = v.current;
    reg(*c.dsp, 8) = v.rate;
    reg(*c.dsp, 9) = v.count;
    c.dsp->LR = 0x2C7;
    c.dsp->Y = 0x11110000u;
}

Voice voiceOf(Call &c)
{
    dsp3DO &d = *c.dsp;
    return {reg(d, 5), reg(d, 8), reg(d, 6), reg(d, 7), reg(d, 9)};
}

}  // namespace

// The three paths: neither (interpolate only, 15 clocks), C (two words, 25)
// and N (one word, 26); the return taken with the word after the Rts.
TEST(DspNativeSampler3d, RoutineThreePaths)
{
    struct Row
    {
        const char *what;
        Voice in, out;
        int pops;
        int clocks;
        uint32_t rts;       // offset of the return
    };
    const Row rows[] = {
        {"neither", {0x1000, 0x2000, 0x1200, 0x3400, 7}, {0x3000, 0x2000, 0x1200, 0x3400, 7}, 0, 15, 66},
        {"wrap past 0xFFFF: two words", {0x7000, 0xA000, 0x1200, 0x3400, 7},
         {0x1000, 0xA000, 0x5678, 0x9ABC, 9}, 2, 25, 79},
        {"wrap to exactly 0: two words", {0x7FFF, 0x8001, 0x1200, 0x3400, 0xFFFF},
         {0, 0x8001, 0x5678, 0x9ABC, 1}, 2, 25, 79},
        {"reaching 0x8000: one word", {0x4000, 0x4000, 0x1200, 0x3400, 7},
         {0, 0x4000, 0x3400, 0x5678, 8}, 1, 26, 95},
        {"past 0x8000: one word, the rest kept", {0x6000, 0x3000, 0xEE00, 0x3400, 7},
         {0x1000, 0x3000, 0x3400, 0x5678, 8}, 1, 26, 95},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Call c{"sampler3d_100_3TQQDDC"};
        c.fifo.words = {0x9ABC, 0xDEF0};
        c.feed(0x5678);
        load(c, row.in);
        EXPECT_EQ(c.call(0x3A), row.clocks);
        const Voice v = voiceOf(c);
        EXPECT_EQ(v.phase, row.out.phase);
        EXPECT_EQ(v.rate, row.out.rate);
        EXPECT_EQ(v.previous, row.out.previous);
        EXPECT_EQ(v.current, row.out.current);
        EXPECT_EQ(v.count, row.out.count);
        EXPECT_EQ(reg(*c.dsp, 4), 0x0F0);
        EXPECT_EQ(c.fifo.pops, row.pops);
        const Interpolated want =
            interpolation(int16_t(row.out.previous), int16_t(row.out.current), row.out.phase);
        EXPECT_EQ(c.dsp->Y, want.y);
        EXPECT_EQ(c.dsp->AluFlags & 31u, want.flags);
        EXPECT_EQ(c.dsp->PC, 0x2C7);
        EXPECT_TRUE(c.left());
        EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + row.rts + 1]);
    }
}

// A rate of 0x8000 from phase 0 reaches 0x8000 every run: one word a run,
// the fraction 0, so the sample is the word taken one run earlier.
TEST(DspNativeSampler3d, HalfRateTakesOneWordEachRun)
{
    Call c{"sampler3d_100_3TQQDDC"};
    std::vector<uint16_t> words;
    for (uint16_t i = 1; i <= 12; ++i)
        words.push_back(uint16_t(i * 0x0911));
    c.feed(words[0]);
    c.fifo.words.assign(words.begin() + 1, words.end());
    load(c, {0, 0x8000, 0, 0x0100, 0});
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(c.call(0x3A), 26);
        const Voice v = voiceOf(c);
        EXPECT_EQ(v.phase, 0);
        EXPECT_EQ(v.count, run + 1);
        EXPECT_EQ(v.current, words[size_t(run)]);
        const uint16_t previous = run ? words[size_t(run - 1)] : 0x0100;
        EXPECT_EQ(v.previous, previous);
        EXPECT_EQ(c.dsp->Y, uint32_t(previous) << 16);
    }
    EXPECT_EQ(c.fifo.pops, 10);
}

// ---------------------------------------------------------------------------
// The callers' halves around the call.

namespace {

// Checks the exit by the call at code word k to `target`.
void expectCallExit(const Call &c, uint32_t k, uint16_t target)
{
    EXPECT_EQ(c.dsp->PC, target);
    EXPECT_EQ(c.dsp->LR, c.L + k + 1);
    EXPECT_TRUE(c.left());
    EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + k + 1]);
}

// Checks the end of a program of `size` words after the return half.
void expectEnd(const Call &c, uint32_t size)
{
    EXPECT_EQ(c.dsp->PC, c.L + size + 1);
    EXPECT_FALSE(c.left());
    EXPECT_EQ(c.dsp->Prefetch, c.dsp->NMem[c.L + size]);
}

}  // namespace

// sampler: 6 clocks to the call, r4 = the stream address, r8 = the rate; 3
// after it, the routine's sample scaled into the output with its flags.
TEST(DspNativeSampler, SamplerAroundTheCall)
{
    Call c("sampler_11_35B9H7R", {{2, 0x0F2}, {5, 0x2B3}});
    c.dsp->RMAP = 7;
    c.dsp->NMem[c.L] = 0x8108;                      // RBASE 0x20
    c.set(4, 0x4321);
    EXPECT_EQ(c.call(0), 6);
    EXPECT_EQ(c.dsp->RBASE, 0x20);
    EXPECT_EQ(reg(*c.dsp, 4), 0x0F2);
    EXPECT_EQ(reg(*c.dsp, 8), 0x4321);
    expectCallExit(c, 5, 0x2B3);

    struct Row { int16_t sample, gain; uint32_t flags; };
    const Row rows[] = {{0x4000, 0x4000, X}, {-0x4000, 0x7FFF, N}, {0x1234, 0, Z | X},
                        {0x0123, 0x0101, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.sample);
        c.set(7, row.gain);
        c.dsp->Y = uint32_t(uint16_t(row.sample)) << 16;
        c.dsp->AluFlags = C | V;
        EXPECT_EQ(c.call(6), 3);
        EXPECT_EQ(c.value(8), dspcall::times(row.gain, row.sample));
        EXPECT_EQ(c.dsp->AluFlags & 31u, row.flags);
        expectEnd(c, 9);
    }
}

// samplermod: the rate [2] + [5] x [6] computed in the signed range sticks
// at 0xFFFF and 0; 13 clocks to the call, 3 after it.
TEST(DspNativeSampler, ModulatedRateSaturates)
{
    struct Row
    {
        const char *what;
        uint16_t base;
        int16_t depth, source;
        uint16_t rate;
        uint32_t flags;          // of the move back to the unsigned range
    };
    const Row rows[] = {
        {"0xFFFF plus a positive modulation stays 0xFFFF", 0xFFFF, 0x4000, 0x4000, 0xFFFF, V | N},
        {"0xFFFF plus the largest modulation", 0xFFFF, 0x7FFF, 0x7FFF, 0xFFFF, V | N},
        {"0 minus a modulation stays 0", 0x0000, 0x4000, -0x4000, 0x0000, C | Z | X},
        {"in range: 0x1000 + 0x2000", 0x1000, 0x4000, 0x4000, 0x3000, C | X},
        {"in range downward: 0x9000 - 0x2000", 0x9000, 0x4000, -0x4000, 0x7000, C | X},
        {"no modulation: the base", 0x8000, 0, 0x1234, 0x8000, V | N | X},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Call c("samplermod_18_2OCHNPM", {{11, 0x0F1}, {12, 0x2A0}});
        c.dsp->RMAP = 7;
        c.set(2, row.base);
        c.set(5, row.depth);
        c.set(6, row.source);
        EXPECT_EQ(c.call(0), 13);
        EXPECT_EQ(reg(*c.dsp, 8), row.rate);
        EXPECT_EQ(reg(*c.dsp, 4), 0x0F1);
        EXPECT_EQ(c.dsp->AluFlags & 31u, row.flags);
        expectCallExit(c, 12, 0x2A0);
        c.set(14, 0x7FFF);
        c.dsp->Y = 0x40000000u;
        EXPECT_EQ(c.call(13), 3);
        EXPECT_EQ(c.value(15), dspcall::times(0x7FFF, 0x4000));
        expectEnd(c, 16);
    }
}

// samplerenv: the envelope ramps (18 clocks) or restarts on a new target
// (14, the flags those of the transfer of the target), then 6 to the call;
// after the call the sample times the envelope, scaled, in 5.
TEST(DspNativeSampler, EnvelopeBeforeTheCall)
{
    // [1] requested target (also [22]); [2] current target (also [11], [21]);
    // [5] phase (also [12], [19]); [6] rate; [8] start (also [9], [18]);
    // [13] output (also [17], [30]).
    struct Row
    {
        const char *what;
        int16_t requested, current, phase, start, output;
        uint32_t entry;
        int clocks;
        int16_t phaseAfter, startAfter, currentAfter, outputAfter;
        uint32_t flags;
    };
    const auto ramp = [](int16_t start, int16_t target, int16_t phase) {
        const uint32_t first = (product(start, phase) - (uint32_t(uint16_t(start)) << 16)) & 0xFFFFF000u;
        return int16_t(((product(target, phase) - first) & 0xFFFFF000u) >> 16);
    };
    const Row rows[] = {
        {"ramping", 0x4000, 0x4000, 0x1000, 0x1000, 0x1000, 0, 24, 0x1100, 0x1000, 0x4000,
         ramp(0x1000, 0x4000, 0x1100),
         subFlags(product(0x4000, 0x1100),
                  (product(0x1000, 0x1100) - (uint32_t(0x1000) << 16)) & 0xFFFFF000u)},
        {"ramping at the end: the phase saturates", 0x4000, 0x4000, 0x7FF0, 0x1000, 0x3FF0, 0,
         24, 0x7FFF, 0x1000, 0x4000, ramp(0x1000, 0x4000, 0x7FFF),
         subFlags(product(0x4000, 0x7FFF),
                  (product(0x1000, 0x7FFF) - (uint32_t(0x1000) << 16)) & 0xFFFFF000u)},
        {"a new positive target", 0x5000, 0x4000, 0x3000, 0x1000, 0x2345, 0, 20, 0, 0x2345,
         0x5000, 0x2345, X},
        {"a new target, the output at 0", 0x0000, 0x4000, 0x3000, 0x1000, 0, 0, 20, 0, 0, 0x0000,
         0, Z | X},
        {"a new negative target, the output negative", -0x3000, 0x4000, 0x3000, 0x1000, -0x2345,
         0, 20, 0, -0x2345, -0x3000, -0x2345, N | X},
        {"entered at the restart", 0x4000, 0x4000, 0x3000, 0x1000, 0x2345, 16, 13, 0, 0x2345,
         0x4000, 0x2345, X},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Call c("samplerenv_36_2NUD3FC", {{25, 0x0F0}, {28, 0x280}});
        c.dsp->RMAP = 7;
        c.set(1, row.requested);
        c.set(2, row.current);
        c.set(5, row.phase);
        c.set(6, 0x0100);
        c.set(8, row.start);
        c.set(13, row.output);
        c.set(27, 0x2222);
        EXPECT_EQ(c.call(row.entry), row.clocks);
        EXPECT_EQ(c.value(5), row.phaseAfter);
        EXPECT_EQ(c.value(8), row.startAfter);
        EXPECT_EQ(c.value(2), row.currentAfter);
        EXPECT_EQ(c.value(13), row.outputAfter);
        EXPECT_EQ(c.dsp->AluFlags & 31u, row.flags);
        EXPECT_EQ(reg(*c.dsp, 4), 0x0F0);
        EXPECT_EQ(reg(*c.dsp, 8), 0x2222);
        expectCallExit(c, 28, 0x280);
        // After the call: sample x envelope x gain.
        c.set(32, 0x4000);
        c.dsp->Y = 0x60000000u;
        EXPECT_EQ(c.call(29), 5);
        EXPECT_EQ(c.value(33), dspcall::times(0x4000, dspcall::times(row.outputAfter, 0x6000)));
        expectEnd(c, 34);
    }
    // Entered after the envelope: only the set-up and the call.
    Call c("samplerenv_36_2NUD3FC", {{28, 0x280}});
    c.set(5, 0x1234);
    EXPECT_EQ(c.call(23), 6);
    EXPECT_EQ(c.value(5), 0x1234);
    expectCallExit(c, 28, 0x280);
}

// sampler3d: 6 clocks to the first call, 28 from 6 to the second, 25 from
// 0x22 to the end; the calls go to 0x3A, the words counted copied out, the
// voice's filter fed through its delay line.
TEST(DspNativeSampler, SamplerWithItsOwnRoutineAroundTheCalls)
{
    Call c("sampler3d_100_3TQQDDC", {{2, 0x0F0}, {30, 0x0F1}});
    c.dsp->RMAP = 7;
    c.dsp->NMem[c.L + 28] = 0x8102;
    c.set(4, 0x1111);
    c.set(32, 0x2222);
    EXPECT_EQ(c.call(0), 6);
    EXPECT_EQ(c.dsp->RBASE, 0);
    EXPECT_EQ(reg(*c.dsp, 4), 0x0F0);
    EXPECT_EQ(reg(*c.dsp, 8), 0x1111);
    expectCallExit(c, 5, uint16_t(c.L + 0x3A));
    reg(*c.dsp, 9) = 5;
    // The filter: x = [9] x sample to [10] (and [23]); y = x + [12] x [13]
    // + [15] x [16] to [17] (which is [16]); [13] <- [19], [20] <- [21],
    // [22] <- [23]: [13] is x three runs back.
    c.set(9, 0x4000);
    c.set(12, 0x2000);
    c.set(15, 0x1000);
    c.set(16, 0x0800);
    c.set(19, 0x0300);
    c.set(21, 0x0200);
    c.set(13, 0x0400);
    c.set(25, 0x7FFF);
    c.dsp->Y = 0x30000000u;
    EXPECT_EQ(c.call(6), 28);
    const int16_t x = dspcall::times(0x4000, 0x3000);
    const int16_t y = int16_t(x + dspcall::times(0x2000, 0x0400) + dspcall::times(0x1000, 0x0800));
    EXPECT_EQ(c.value(6), 5);
    EXPECT_EQ(c.value(10), x);
    EXPECT_EQ(c.value(16), y);
    EXPECT_EQ(c.value(13), 0x0300);
    EXPECT_EQ(c.value(19), 0x0200);
    EXPECT_EQ(c.value(21), x);
    EXPECT_EQ(c.value(26), dspcall::times(0x7FFF, y));
    EXPECT_EQ(c.dsp->RBASE, 8);
    EXPECT_EQ(reg(*c.dsp, 4), 0x0F1);
    EXPECT_EQ(reg(*c.dsp, 8), 0x2222);
    expectCallExit(c, 33, uint16_t(c.L + 0x3A));
    reg(*c.dsp, 9) = 9;
    c.dsp->Y = 0x10000000u;
    EXPECT_EQ(c.call(0x22), 25);
    EXPECT_EQ(c.value(34), 9);
    expectEnd(c, 98);
    EXPECT_EQ(c.call(0x61), 1);
    expectEnd(c, 98);
}
