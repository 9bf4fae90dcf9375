// DSP natives against the interpreter: samples per second of a chain of
// bound programs (head, bus clear, 8x2 mixer, 4x2 submixer, direct output,
// output tap, tail) with the compiled-in table and with an empty one, the time
// of one call of the 12x2 mixer's native, and single calls of a decoder, a
// player, a filter program, an oscillator and the nibble-table decoder, and
// the ADPCM subroutine called from a program, native against interpreted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/core/3do/dsp_native_programs.h"

namespace {

using namespace dsprebuild;

const Rebuild &find(const std::vector<Rebuild> &all, const char *name)
{
    for (const Rebuild &r : all)
        if (std::string(r.fullName) == name)
            return r;
    return all.front();
}

// Loads the chain from word 0; every program's data words in I memory.
void setUp(dsp3DO &dsp)
{
    const std::vector<Rebuild> all = allPrograms();
    const char *chain[] = {"head_32_33OK4KC",        "directin_6_7VGCE5",   "mixer8x2_56_3Q279T0",
                           "submixer4x2_32_3O6RGK5", "directout_8_3U6IBDN", "tapoutput_6_QVGJ69",
                           "tail_16_1RDBTSR"};
    dsp.reset();
    std::mt19937 rng(3);
    uint32_t L = 0;
    for (const char *name : chain) {
        const Rebuild &r = find(all, name);
        std::vector<uint16_t> addresses;
        for (size_t i = 0; i < dataCount(r); ++i)
            addresses.push_back(uint16_t(0x110 + rng() % 0xE0));
        if (std::string(name) == "directin_6_7VGCE5")
            addresses = {0x106, 0x1F0, 0x107, 0x1F0};
        if (std::string(name) == "tapoutput_6_QVGJ69")
            addresses = {0x3FE, 0x3FF};
        std::vector<uint16_t> w = loaded(r, L, addresses);
        if (std::string(name) != "tail_16_1RDBTSR")
            w[w.size() - 2] = 0x8000;
        for (uint16_t v : w)
            dsp.writeProgramWord(uint16_t(L++), v);
    }
    for (int i = 0x10; i < 0xF0; ++i)
        dsp.IRam[i] = uint16_t(rng());
    dsp.IRam[0xF0] = 0;
    dsp.RunControl = 1;
    dsp.restartNoWait(true);
}

void run(benchmark::State &state, dsp3DO &dsp)
{
    setUp(dsp);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void ChainNative(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    run(state, dsp);
}
BENCHMARK(ChainNative);

void ChainInterpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    run(state, dsp);
}
BENCHMARK(ChainInterpreted);

void Mixer12x2Call(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    dsp.reset();
    const std::vector<Rebuild> all = allPrograms();
    const Rebuild &r = find(all, "mixer12x2_80_1S70CSM");
    std::vector<uint16_t> addresses;
    for (size_t i = 0; i < dataCount(r); ++i)
        addresses.push_back(uint16_t(0x110 + i));
    const std::vector<uint16_t> w = loaded(r, 0x40, addresses);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.NMem[0x40 + i] = w[i];
    for (int i = 0x10; i < 0x80; ++i)
        dsp.IRam[i] = uint16_t(i * 97);
    for (auto _ : state) {
        dsp.PC = 0x40;
        dsp.CountDown = 10000;
        dsp.IRam[0x06] = dsp.IRam[0x07] = 0;
        benchmark::DoNotOptimize(dsp.mixer12x2_80_1S70CSM(0x40));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Mixer12x2Call);

// One program alone, one call per sample period, native against interpreted:
// the program at word 0 with its Sleep, its data words in I memory (the FIFO
// words too, so that the decoding paths read ordinary words), knobs from a
// fixed seed.
void single(benchmark::State &state, dsp3DO &dsp, const char *name)
{
    static const std::vector<Rebuild> all = allPrograms();
    const Rebuild &r = find(all, name);
    dsp.reset();
    std::vector<uint16_t> addresses;
    for (size_t i = 0; i < dataCount(r); ++i)
        addresses.push_back(uint16_t(0x110 + i));
    const std::vector<uint16_t> w = loaded(r, 0, addresses);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.writeProgramWord(uint16_t(i), w[i]);
    std::mt19937 rng(11);
    for (int i = 0x10; i < 0x80; ++i)
        dsp.IRam[i] = uint16_t(rng() & 0x3FFF) | 1;
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void NativeCall(benchmark::State &state, const char *name)
{
    dsp3DO dsp("DSP", nullptr);
    single(state, dsp, name);
}

void InterpretedCall(benchmark::State &state, const char *name)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    single(state, dsp, name);
}

BENCHMARK_CAPTURE(NativeCall, dcsqxdhalfstereo_92, "dcsqxdhalfstereo_92_1NIDPRI");
BENCHMARK_CAPTURE(InterpretedCall, dcsqxdhalfstereo_92, "dcsqxdhalfstereo_92_1NIDPRI");
BENCHMARK_CAPTURE(NativeCall, fixedstereo16swap_38, "fixedstereo16swap_38_2DI09O6");
BENCHMARK_CAPTURE(InterpretedCall, fixedstereo16swap_38, "fixedstereo16swap_38_2DI09O6");
BENCHMARK_CAPTURE(NativeCall, sawenvsvfenv_82, "sawenvsvfenv_82_1Q59RJ9");
BENCHMARK_CAPTURE(InterpretedCall, sawenvsvfenv_82, "sawenvsvfenv_82_1Q59RJ9");
BENCHMARK_CAPTURE(NativeCall, triangle_lfo_23, "triangle_lfo_23_HTKV09");
BENCHMARK_CAPTURE(InterpretedCall, triangle_lfo_23, "triangle_lfo_23_HTKV09");

BENCHMARK_CAPTURE(NativeCall, ezflix225_219, "ezflix225_219_15ES0UN");
BENCHMARK_CAPTURE(InterpretedCall, ezflix225_219, "ezflix225_219_15ES0UN");

// The ADPCM subroutine called once per sample period by an interpreted caller
// (register bank, a code from a changing word, the call, the sample stored):
// the call and the return go through the run loop.
void adpcmCaller(benchmark::State &state, dsp3DO &dsp)
{
    static const std::vector<Rebuild> all = allPrograms();
    const Rebuild &r = find(all, "decodeadpcm_51_1EOGJBC");
    dsp.reset();
    const std::vector<uint16_t> caller = {
        0x8108,                 // RBASE 0x20
        0x8187,                 // RMAP 7: R4-R15 in I memory
        0x4620, 0x8810, 0xC3C5, // [0x110] += 0x3C5, the code in bits 15-12
        0x8840,                 // call 0x40
        0x9811, 0x8000 | 0x127, // [0x111] = R7
        0x8380, 0x8000};
    for (size_t i = 0; i < caller.size(); ++i)
        dsp.writeProgramWord(uint16_t(i), caller[i]);
    const std::vector<uint16_t> w = loaded(r, 0x40, {0x1F0, 0x190});
    for (size_t i = 0; i < w.size(); ++i)
        dsp.writeProgramWord(uint16_t(0x40 + i), w[i]);
    uint32_t step = 7;
    for (int i = 0; i < 89; ++i, step = step * 11 / 10 + 1)
        dsp.IRam[0x90 + i] = uint16_t(step > 32767 ? 32767 : step);
    const int16_t index[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    for (int i = 0; i < 8; ++i)
        dsp.IRam[0xF0 + i] = uint16_t(index[i]);
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void DecodeAdpcmNative(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    adpcmCaller(state, dsp);
}
BENCHMARK(DecodeAdpcmNative);

void DecodeAdpcmInterpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    adpcmCaller(state, dsp);
}
BENCHMARK(DecodeAdpcmInterpreted);

// bench: variable-rate ADPCM players
// The stereo player with the decoder it calls, both bound or both
// interpreted, one period per iteration at rate 0x8000 (a new frame every
// period: two calls and two returns through the run loop). The player at word
// 1 after RMAP 7, its words in I memory from 0x110 (the input a fixed word),
// the decoder at 0x100 with its tables at 0x1F0 and 0x190.
void adpcmVarStereo(benchmark::State &state, dsp3DO &dsp)
{
    static const std::vector<Rebuild> all = allPrograms();
    const Rebuild &player = find(all, "adpcmvarstereo_77_12BDCLP");
    const Rebuild &decoder = find(all, "decodeadpcm_51_1EOGJBC");
    const uint32_t L = 1, D = 0x100;
    dsp.reset();
    std::vector<uint16_t> addresses;
    for (const Patch &p : player.patches)
        if (p.kind == Field::Data)
            addresses.push_back(p.word == 46 ? uint16_t(D) : uint16_t(0x110 + addresses.size()));
    dsp.writeProgramWord(0, 0x8187);
    const std::vector<uint16_t> w = loaded(player, L, addresses);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.writeProgramWord(uint16_t(L + i), w[i]);
    const std::vector<uint16_t> d = loaded(decoder, D, {0x1F0, 0x190});
    for (size_t i = 0; i < d.size(); ++i)
        dsp.writeProgramWord(uint16_t(D + i), d[i]);
    uint32_t step = 7;
    for (int i = 0; i < 89; ++i, step = step * 11 / 10 + 1)
        dsp.IRam[0x90 + i] = uint16_t(step > 32767 ? 32767 : step);
    const int16_t index[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    for (int i = 0; i < 8; ++i)
        dsp.IRam[0xF0 + i] = uint16_t(index[i]);
    const auto word = [&](uint32_t k) -> uint16_t & { return dsp.IRam[dsp.NMem[L + k] & 0xFF]; };
    word(1) = 0;                 // no reset
    word(24) = 0x8000;           // rate
    word(40) = 0x9A5C;           // input
    word(63) = 0x6000;           // amplitude
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void AdpcmVarStereoNative(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    adpcmVarStereo(state, dsp);
}
BENCHMARK(AdpcmVarStereoNative);

void AdpcmVarStereoInterpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    adpcmVarStereo(state, dsp);
}
BENCHMARK(AdpcmVarStereoInterpreted);

// bench: stereo ADPCM players with their own decoder

// The 242-word stereo ADPCM player alone, one call per sample period through
// the run loop (it plays: a new word every second period, both channels
// decoded every period), bound by a table of its rebuild or interpreted.
// Its data words lie in I memory, the ready word set, the step and index
// tables where its immediates point.
class DuckTable
{
public:
    explicit DuckTable(const Rebuild &r)
    {
        const std::vector<dspRelocation> recs = recordsOf(r);
        const dspDasmContext ctx(r.words.data(), int(r.words.size()), recs.data(), int(recs.size()));
        const uint32_t n = uint32_t(r.words.size() - 2);
        for (uint32_t k = 0; k < n; ++k) {
            pattern_.push_back(r.words[k]);
            pattern_.push_back(ctx.masks.at(int32_t(k)));
        }
        entries_ = {0};
        entries_.insert(entries_.end(), r.entries.begin(), r.entries.end());
        record_ = {pattern_.data(), r.fullName, r.clockCount, n};
        native_ = {r.native, entries_.data(), uint32_t(entries_.size())};
        set_ = {&record_, &native_, 1};
    }
    const dspInstrumentSet &set() const { return set_; }

private:
    std::vector<uint32_t> pattern_, entries_;
    dsp_3do_static_table record_{};
    dspInstrumentNative native_{};
    dspInstrumentSet set_{nullptr, nullptr, 0};
};

// An ADPCM program from word 2 after RMAP 7 at word 0 (R4-R10 in I memory):
// its data words in I memory from 0x140, the step table where the immediate
// of word 10 points (0x190), the index table where word 134's points (0x1F0),
// words 22-36 its entries. Returns the loaded words.
std::vector<uint16_t> loadAdpcmProgram(dsp3DO &dsp, const Rebuild &r)
{
    dsp.reset();
    std::vector<uint16_t> addresses;
    for (const Patch &p : r.patches) {
        if (p.kind != Field::Data)
            continue;
        uint16_t a = uint16_t(0x140 + addresses.size());
        for (int k : chainOf(r.words, p.word)) {
            if (k == 10)
                a = 0x190;
            if (k == 134)
                a = 0x1F0;
            if (k >= 22 && k <= 36 && k % 2 == 0)
                a = uint16_t(0x1F0 + (k - 22) / 2);
        }
        addresses.push_back(a);
    }
    const std::vector<uint16_t> w = loaded(r, 2, addresses);
    dsp.writeProgramWord(0, 0x8187);
    dsp.writeProgramWord(1, 0x8000);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.writeProgramWord(uint16_t(2 + i), w[i]);
    uint32_t step = 7;
    for (int i = 0; i < 89; ++i, step = step * 11 / 10 + 1)
        dsp.IRam[0x90 + i] = uint16_t(step > 32767 ? 32767 : step);
    const int16_t index[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    for (int i = 0; i < 8; ++i)
        dsp.IRam[0xF0 + i] = uint16_t(index[i]);
    return w;
}

const Rebuild &duckPlayer()
{
    static const Rebuild r =
        duck::player("adpcmduck22s_242_2RSQ8JT", &dsp3DO::adpcmduck22s_242_2RSQ8JT, 0);
    return r;
}

void duckPlay(benchmark::State &state, dsp3DO &dsp)
{
    const std::vector<uint16_t> w = loadAdpcmProgram(dsp, duckPlayer());
    const auto word = [&](int k) -> uint16_t & { return dsp.IRam[w[size_t(k)] & 0xFF]; };
    word(2) = 1;                                            // play
    word(60) = 1;                                           // data ready
    word(64) = 0x4C3A;                                      // the stream word
    word(233) = 0x6000;                                     // gain
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state) {
        word(64) = uint16_t(word(64) * 5 + 0x1111);
        benchmark::DoNotOptimize(dsp.pullSample());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void Duck242Native(benchmark::State &state)
{
    static const DuckTable table(duckPlayer());
    dsp3DO dsp("DSP", nullptr, table.set());
    duckPlay(state, dsp);
}
BENCHMARK(Duck242Native);

void Duck242Interpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    duckPlay(state, dsp);
}
BENCHMARK(Duck242Interpreted);

// bench: triangle ADPCM decoders
// The 236-word stereo decoder, one period per iteration through the run loop
// (a new word every second period, both channels every period), bound by the
// compiled-in table or interpreted, loaded as the duck player is.
void triangleStereo(benchmark::State &state, dsp3DO &dsp)
{
    static const std::vector<Rebuild> all = allPrograms();
    const std::vector<uint16_t> w = loadAdpcmProgram(dsp, find(all, "triangle_238_3DV50V6"));
    const auto word = [&](int k) -> uint16_t & { return dsp.IRam[w[size_t(k)] & 0xFF]; };
    word(2) = 1;                                            // decode
    word(60) = 1;                                           // data ready
    word(64) = 0x4C3A;                                      // the stream word
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state) {
        word(64) = uint16_t(word(64) * 5 + 0x1111);
        if (word(64) == 0xF77F)
            word(64) = 0x1234;
        benchmark::DoNotOptimize(dsp.pullSample());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void Triangle238Native(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    triangleStereo(state, dsp);
}
BENCHMARK(Triangle238Native);

void Triangle238Interpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    triangleStereo(state, dsp);
}
BENCHMARK(Triangle238Interpreted);

}  // namespace

BENCHMARK_MAIN();
