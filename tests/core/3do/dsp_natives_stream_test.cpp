// Streams through assembled chains: players and decoders fed by the input
// FIFO binding, oscillators and filter programs, mixed onto the buses and
// published by the output tap; the DSP with the shipped table and one
// without natives give the same samples period after period.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "dsp_native_call.h"
#include "fake_frontend.h"

using namespace dsprebuild;

namespace {

struct Stage
{
    const char *name;
    std::map<int, uint16_t> placed;      // code word -> data address of its chain
};

// The code of the stages one after another (every Sleep but the last turned
// into a no-operation); chains not placed get I words from `next` upward.
std::vector<uint16_t> assemble(const std::vector<Stage> &stages, uint16_t next)
{
    std::vector<uint16_t> code;
    for (size_t n = 0; n < stages.size(); ++n) {
        const Rebuild &r = dspcall::program(stages[n].name);
        std::vector<uint16_t> addresses;
        for (const Patch &p : r.patches) {
            if (p.kind != Field::Data)
                continue;
            uint16_t a = 0;
            for (int k : chainOf(r.words, p.word))
                if (stages[n].placed.count(k))
                    a = stages[n].placed.at(k);
            addresses.push_back(a ? a : next++);
        }
        std::vector<uint16_t> w = loaded(r, uint32_t(code.size()), addresses);
        if (n + 1 < stages.size())
            w[w.size() - 2] = 0x8000;
        code.insert(code.end(), w.begin(), w.end());
    }
    return code;
}

void runStream(const std::vector<Stage> &stages, const std::vector<std::string> &natives)
{
    const std::vector<uint16_t> code = assemble(stages, 0x140);
    ASSERT_LE(code.size(), 1024u);
    FakeFrontend host;
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO native("DSP", nullptr), interp("DSP", nullptr, empty);
    dspcall::Fifo fifoN, fifoI;
    std::mt19937 rng(3);
    std::vector<uint16_t> data(40000);
    for (uint16_t &w : data)
        w = uint16_t(rng());
    fifoN.words = fifoI.words = data;
    fifoN.status = fifoI.status = 5;
    fifoN.bind(native);
    fifoI.bind(interp);
    for (dsp3DO *d : {&native, &interp}) {
        d->reset();
        for (size_t i = 0; i < code.size(); ++i)
            d->writeProgramWord(uint16_t(i), code[i]);
    }
    for (int i = 0x08; i < 0x100; ++i)
        native.IRam[i] = interp.IRam[i] = uint16_t(rng());
    for (dsp3DO *d : {&native, &interp}) {
        d->IRam[0xF0] = 0;
        d->RunControl = 1;
        d->restartNoWait(true);
    }
    std::set<uint32_t> distinct;
    for (int period = 0; period < 5000; ++period) {
        // The FIFO status changes now and then (zero: the players skip).
        const uint16_t status = (period % 97) < 3 ? 0 : uint16_t(1 + period % 16);
        fifoN.status = fifoI.status = status;
        const uint32_t sample = native.pullSample();
        ASSERT_EQ(sample, interp.pullSample()) << "period " << period;
        distinct.insert(sample);
    }
    EXPECT_GT(distinct.size(), 1000u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(native.IRam[i], interp.IRam[i]) << "I " << i;
    EXPECT_EQ(fifoN.pops, fifoI.pops);
    EXPECT_GT(fifoN.pops, 1000);
    const std::string text(native.instrumentsText().constData());
    for (const std::string &name : natives)
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

}  // namespace

// Players and decoders on FIFO 0 and 1, an oscillator and a filter program,
// two mixers onto the buses.
TEST(DspNativeStream, PlayersDecodersAndGenerators)
{
    const std::vector<Stage> stages = {
        {"directin_6_7VGCE5", {{0, 0x106}, {1, 0x1F0}, {2, 0x107}, {3, 0x1F0}}},
        {"fixedstereo16swap_42_25V3502", {{1, 0x0D0}, {7, 0x0F0}, {19, 0x120}, {34, 0x121}}},
        {"dcsqxdvarmono_56_1DUUED9", {{1, 0x0D1}, {21, 0x0F1}, {53, 0x122}}},
        {"pulser_33_2I7UPL6", {{30, 0x123}}},
        {"sawenvsvfenv_82_1Q59RJ9", {{79, 0x124}}},
        {"mixer2x2_20_1N5IC3N", {{2, 0x120}, {5, 0x121}}},
        {"mixer2x2_20_1N5IC3N", {{2, 0x122}, {5, 0x123}}},
        {"directout_8_3U6IBDN", {{2, 0x124}, {5, 0x124}}},
        {"tapoutput_6_QVGJ69", {{0, 0x3FE}, {2, 0x3FF}}},
        {"tail_16_1RDBTSR", {{4, 0x1E0}, {7, 0x1E1}}},
    };
    runStream(stages, {"fixedstereo16swap_42_25V3502", "dcsqxdvarmono_56_1DUUED9",
                       "pulser_33_2I7UPL6", "sawenvsvfenv_82_1Q59RJ9"});
}

// Half-rate members, the 8-bit stereo player and the slow oscillators.
TEST(DspNativeStream, HalfRateAndSlowOscillators)
{
    const std::vector<Stage> stages = {
        {"directin_6_7VGCE5", {{0, 0x106}, {1, 0x1F0}, {2, 0x107}, {3, 0x1F0}}},
        {"dcsqxdhalfstereo_92_1NIDPRI", {{14, 0x0D0}, {18, 0x0F0}, {7, 0x120}, {11, 0x121}}},
        {"halfmono8_49_G43MRU", {{1, 0x0D1}, {15, 0x0F1}, {45, 0x122}}},
        {"fixedstereo8_19_1248GJ1", {{1, 0x0D2}, {5, 0x0F2}, {11, 0x123}, {16, 0x124}}},
        {"triangle_lfo_23_HTKV09", {{20, 0x125}}},
        {"sawfilteredsaw_35_2IE2DST", {{32, 0x126}}},
        {"mixer2x2_20_1N5IC3N", {{2, 0x120}, {5, 0x121}}},
        {"mixer2x2_20_1N5IC3N", {{2, 0x122}, {5, 0x123}}},
        {"mixer2x2_20_1N5IC3N", {{2, 0x125}, {5, 0x126}}},
        {"tapoutput_6_QVGJ69", {{0, 0x3FE}, {2, 0x3FF}}},
        {"tail_16_1RDBTSR", {{4, 0x1E0}, {7, 0x1E1}}},
    };
    runStream(stages, {"dcsqxdhalfstereo_92_1NIDPRI", "halfmono8_49_G43MRU",
                       "fixedstereo8_19_1248GJ1", "triangle_lfo_23_HTKV09",
                       "sawfilteredsaw_35_2IE2DST"});
}
