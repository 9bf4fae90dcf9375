// A DSP running an ADPCM player and the decoder subroutine it calls through
// the run loop, one frame per sample period, in four ways: both bound to
// their natives, either one interpreted, or both interpreted. The natives are
// bound by a table of the rebuilt programs made for the test, so each way is
// chosen by what the table holds.
//
// Layout: a head at word 0 (RMAP 7, so R4-R15 lie in I memory: R8-R10 at
// 0x100-0x102, R4-R7 at 0x104-0x107 under RBASE 0; then a jump to the
// player), the player at `playerAt` (its tail's sleep ends the frame), the
// decoder at `decoderAt` with the index table at 0x1F0 and the step table at
// 0x190 (its immediates). The player's data chains take I words 0x140 + i
// unless placed; the input FIFO 0 (data port 0x0F0, status 0x0D0) carries
// `input`.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dsp_adpcm_model.h"
#include "dsp_native_call.h"
#include "dsp_3do_tools.h"

namespace adpcmrig {

using dsprebuild::Rebuild;

enum class Mode { BothNative, PlayerInterpreted, DecoderInterpreted, BothInterpreted };

constexpr Mode allModes[] = {Mode::BothNative, Mode::PlayerInterpreted, Mode::DecoderInterpreted,
                             Mode::BothInterpreted};

inline const char *modeName(Mode m)
{
    switch (m) {
    case Mode::BothNative: return "both native";
    case Mode::PlayerInterpreted: return "player interpreted";
    case Mode::DecoderInterpreted: return "decoder interpreted";
    case Mode::BothInterpreted: return "both interpreted";
    }
    return "?";
}

constexpr uint16_t indexTableAt = 0x1F0;
constexpr uint16_t stepTableAt = 0x190;
constexpr const char *decoderName = "decodeadpcm_51_1EOGJBC";

// A program table of rebuilt programs: patterns from the words and their
// patches as the disassembler derives them, records sorted by name.
class TestTable
{
public:
    explicit TestTable(std::vector<const Rebuild *> programs)
    {
        std::sort(programs.begin(), programs.end(), [](const Rebuild *a, const Rebuild *b) {
            return std::string(a->fullName) < std::string(b->fullName);
        });
        for (const Rebuild *r : programs) {
            const std::vector<dspRelocation> recs = dsprebuild::recordsOf(*r);
            const dspDasmContext ctx(r->words.data(), int(r->words.size()), recs.data(),
                                     int(recs.size()));
            std::vector<uint32_t> pattern;
            const uint32_t n = uint32_t(r->words.size() - 2);
            for (uint32_t k = 0; k < n; ++k) {
                pattern.push_back(r->words[k]);
                pattern.push_back(ctx.masks.at(int32_t(k)));
            }
            patterns_.push_back(pattern);
            std::vector<uint32_t> entries = {0};
            entries.insert(entries.end(), r->entries.begin(), r->entries.end());
            entries_.push_back(entries);
            records_.push_back({nullptr, r->fullName, r->clockCount, n});
            natives_.push_back({r->native, nullptr, uint32_t(entries.size())});
        }
        for (size_t i = 0; i < records_.size(); ++i) {
            records_[i].pattern = patterns_[i].data();
            natives_[i].entries = entries_[i].data();
        }
        set_ = {records_.data(), natives_.data(), int32_t(records_.size())};
    }
    TestTable(const TestTable &) = delete;
    TestTable &operator=(const TestTable &) = delete;
    const dspInstrumentSet &set() const { return set_; }

private:
    std::vector<std::vector<uint32_t>> patterns_;
    std::vector<std::vector<uint32_t>> entries_;
    std::vector<dsp_3do_static_table> records_;
    std::vector<dspInstrumentNative> natives_;
    dspInstrumentSet set_{nullptr, nullptr, 0};
};

// What a test sets up around one player. (Inside a TEST body an unqualified
// `Setup` names gtest's member: use PlayerSetup there.)
struct PlayerSetup
{
    std::string player;                   // full name of the player's rebuild
    uint32_t playerAt = 0x010;
    uint32_t decoderAt = 0x200;
    std::vector<int> calls;               // player code words holding the decoder's address
    std::map<int, uint16_t> placed;       // player code word -> data address of its chain
    std::map<int, uint16_t> values;       // player code word -> first value of its data word
    std::vector<int> outputs;             // player code words read after every period
    std::vector<uint16_t> input;          // FIFO 0: the first word sits in the data port
    uint16_t frameBudget = 0;             // EO 0xEF, the clocks of a frame; 0: the DSP's own
};
using Setup = PlayerSetup;

// One DSP set up as the PlayerSetup says, its table chosen by the mode.
class PlayerRig
{
public:
    FakeFrontend host;
    dspcall::Fifo fifo;
    const Rebuild &player;
    const Rebuild &decoder;
    std::unique_ptr<TestTable> table;
    std::unique_ptr<dsp3DO> dsp;
    std::vector<uint16_t> addresses;      // per data chain of the player

    PlayerRig(const PlayerSetup &s, Mode mode)
        : player(dspcall::program(s.player)), decoder(dspcall::program(decoderName)), setup_(s)
    {
        std::vector<const Rebuild *> bound;
        if (mode == Mode::BothNative || mode == Mode::DecoderInterpreted)
            bound.push_back(&player);
        if (mode == Mode::BothNative || mode == Mode::PlayerInterpreted)
            bound.push_back(&decoder);
        expectedBound_ = int(bound.size());
        table.reset(new TestTable(bound));
        dsp.reset(new dsp3DO("DSP", nullptr, table->set()));
        dsp->reset();
        fifo.bind(*dsp);

        std::map<int, uint16_t> placed = s.placed;
        for (int k : s.calls)
            placed[k] = uint16_t(s.decoderAt);
        size_t i = 0;
        for (const dsprebuild::Patch &p : player.patches) {
            if (p.kind != dsprebuild::Field::Data)
                continue;
            uint16_t a = uint16_t(0x140 + i++);
            for (int k : dsprebuild::chainOf(player.words, p.word))
                if (placed.count(k))
                    a = placed[k];
            addresses.push_back(a);
        }
        std::vector<uint16_t> code(1024, 0x8000);
        code[0] = 0x8187;                                   // RMAP 7
        code[1] = uint16_t(0x8400 | (s.playerAt & 0x3FF)); // jump to the player
        const auto put = [&](uint32_t at, const std::vector<uint16_t> &w) {
            for (size_t k = 0; k < w.size(); ++k)
                code[at + k] = w[k];
        };
        put(s.playerAt, dsprebuild::loaded(player, s.playerAt, addresses));
        put(s.decoderAt, dsprebuild::loaded(decoder, s.decoderAt, {indexTableAt, stepTableAt}));
        for (size_t k = 0; k < code.size(); ++k)
            dsp->writeProgramWord(uint16_t(k), code[k]);
        for (size_t k = 0; k < 89; ++k)
            dsp->IRam[(stepTableAt + k) & 0xFF] = adpcmmodel::stepTable()[k];
        for (size_t k = 0; k < 8; ++k)
            dsp->IRam[(indexTableAt + k) & 0xFF] = uint16_t(adpcmmodel::indexTable()[k]);
        for (const auto &kv : s.values)
            word(kv.first) = kv.second;
        if (!s.input.empty()) {
            dsp->EIRam[0x70] = s.input.front();
            fifo.words.assign(s.input.begin() + 1, s.input.end());
        }
        if (s.frameBudget)
            dsp->EORam[0xEF] = s.frameBudget;
        dsp->RunControl = 1;
        dsp->restartNoWait(true);
    }

    // The data word player code word k addresses (I or EI memory).
    uint16_t &word(int k)
    {
        const uint16_t a = dsp->NMem[setup_.playerAt + uint32_t(k)] & 0x3FF;
        return a >= 0x100 ? dsp->IRam[a & 0xFF] : dsp->EIRam[a & 0x7F];
    }
    // Register R4-R15 at the current RBASE under RMAP 7 (I memory).
    uint16_t &reg(unsigned r) { return dsp->IRam[dsp->RegAddress(uint16_t(r)) & 0xFF]; }
    // One sample period: the run loop until the frame sleeps.
    void period() { dsp->pullSample(); }
    std::vector<uint16_t> outputs()
    {
        std::vector<uint16_t> v;
        for (int k : setup_.outputs)
            v.push_back(word(k));
        return v;
    }
    // The number of programs the table bound: the mode's natives are in use.
    int expectedBound() const { return expectedBound_; }

private:
    PlayerSetup setup_;
    int expectedBound_ = 0;
};

// The output words after each of `periods` sample periods in one mode.
// `before` runs ahead of every period (period index from 0).
using Hook = std::function<void(PlayerRig &, int)>;

inline std::vector<std::vector<uint16_t>> play(const PlayerSetup &s, Mode mode, int periods,
                                               const Hook &before = nullptr)
{
    PlayerRig rig(s, mode);
    std::vector<std::vector<uint16_t>> out;
    for (int i = 0; i < periods; ++i) {
        if (before)
            before(rig, i);
        rig.period();
        out.push_back(rig.outputs());
    }
    EXPECT_EQ(rig.dsp->boundCount, rig.expectedBound()) << modeName(mode);
    return out;
}

// Runs all four ways; expects the same output words period by period and
// returns them.
inline std::vector<std::vector<uint16_t>> playAllWays(const PlayerSetup &s, int periods,
                                                      const Hook &before = nullptr)
{
    const std::vector<std::vector<uint16_t>> reference =
        play(s, Mode::BothInterpreted, periods, before);
    for (Mode m : {Mode::BothNative, Mode::PlayerInterpreted, Mode::DecoderInterpreted}) {
        const std::vector<std::vector<uint16_t>> got = play(s, m, periods, before);
        for (int i = 0; i < periods; ++i)
            if (got[size_t(i)] != reference[size_t(i)]) {
                ADD_FAILURE() << s.player << ", " << modeName(m) << ": period " << i
                              << " differs from the interpreter";
                break;
            }
    }
    return reference;
}

// The IMA model over a code sequence: the predictors, from the reset state.
inline std::vector<int16_t> modelSamples(const std::vector<unsigned> &codes)
{
    adpcmmodel::State st;
    std::vector<int16_t> v;
    for (unsigned c : codes)
        v.push_back(adpcmmodel::decode(st, c));
    return v;
}

// The codes of `words`, high nibble first.
inline std::vector<unsigned> nibblesOf(const std::vector<uint16_t> &words)
{
    std::vector<unsigned> v;
    for (uint16_t w : words)
        for (int s = 12; s >= 0; s -= 4)
            v.push_back((w >> s) & 15u);
    return v;
}

}  // namespace adpcmrig
