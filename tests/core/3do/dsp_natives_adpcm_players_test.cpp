// The ADPCM players with the decoder subroutine through the DSP's run loop:
// player and decoder each native or interpreted give the same output words
// period by period, and those are the IMA model's samples scaled by the
// amplitude.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp_adpcm_player_rig.h"

using adpcmrig::PlayerSetup;

namespace {

constexpr int periods = 2000;
constexpr uint16_t amplitude = 0x6000;

int16_t scaled(int16_t sample) { return dspcall::times(int16_t(amplitude), sample); }

// The stream: one word the reset drops, then the encoder's words.
std::vector<uint16_t> input(const std::vector<uint16_t> &words)
{
    std::vector<uint16_t> v = {0xDEAD};
    v.insert(v.end(), words.begin(), words.end());
    return v;
}

// The half-rate midpoint as the player computes it: S / 2 (arithmetic, 20
// bits) plus P x 0x4000.
int16_t midpoint(int16_t previous, int16_t sample)
{
    const uint32_t half = uint32_t(int32_t(uint32_t(uint16_t(sample)) << 16) >> 1) & 0xFFFFF000u;
    const uint32_t p = (uint32_t(int32_t(previous) * 0x4000) << 1) & 0xFFFFF000u;
    return int16_t((half + p) >> 16);
}

}  // namespace

// One code per period: after the reset drops a word, each word gives four
// codes from bits 15-12 down.
TEST(DspAdpcmPlayersRunLoop, MonoAllWaysAndTheModel)
{
    const std::vector<uint16_t> words = adpcmmodel::stream(periods / 4 + 4);
    PlayerSetup s;
    s.player = "adpcmmono_51_VPNPTJ";
    s.playerAt = 0x030;
    s.decoderAt = 0x2C0;
    s.calls = {45};
    s.placed = {{13, 0x0F0}};
    s.values = {{2, 1}, {10, 0}, {33, 0}, {47, amplitude}, {48, 0}};
    s.outputs = {48};
    s.input = input(words);
    const std::vector<std::vector<uint16_t>> out = adpcmrig::playAllWays(s, periods);
    const std::vector<int16_t> model = adpcmrig::modelSamples(adpcmrig::nibblesOf(words));
    for (int i = 0; i < periods; ++i)
        ASSERT_EQ(int16_t(out[size_t(i)][0]), scaled(model[size_t(i)])) << "period " << i;
}

// One decode every second period; the first two take bits 7-4 and 3-0 of the
// held word, then new words. Decoding periods output the midpoint of the
// previous and the new sample, the others the new sample.
TEST(DspAdpcmPlayersRunLoop, HalfRateAllWaysAndTheModel)
{
    const std::vector<uint16_t> words = adpcmmodel::stream(periods / 8 + 4, 7);
    const uint16_t held = 0x12A7;
    for (const char *name : {"adpcmhalfmono_71_374U9P3", "adpcmhalfmono_71_3CDUGOO"}) {
        SCOPED_TRACE(name);
        PlayerSetup s;
        s.player = name;
        s.playerAt = 0x002;
        s.decoderAt = 0x100;
        s.calls = {55};
        s.placed = {{16, 0x0F0}};
        s.values = {{1, 1}, {5, 1}, {13, 0}, {26, 0x1234}, {38, held}, {67, amplitude}, {68, 0}};
        s.outputs = {68, 26};
        s.input = input(words);
        const std::vector<std::vector<uint16_t>> out = adpcmrig::playAllWays(s, periods);
        std::vector<unsigned> codes = {(held >> 4) & 15u, held & 15u};
        for (unsigned c : adpcmrig::nibblesOf(words))
            codes.push_back(c);
        const std::vector<int16_t> model = adpcmrig::modelSamples(codes);
        int16_t previous = 0x1234;
        for (int i = 0; i < periods; ++i) {
            const int16_t sample = model[size_t(i / 2)];
            const int16_t want = i % 2 == 0 ? midpoint(previous, sample) : sample;
            ASSERT_EQ(int16_t(out[size_t(i)][0]), scaled(want)) << "period " << i;
            ASSERT_EQ(int16_t(out[size_t(i)][1]), sample) << "period " << i;
            if (i % 2 == 1)
                previous = sample;
        }
    }
}

// The data-ready word on the FIFO status, 0 for a few periods at a time: the
// waiting member spends those runs in its loop (resumed at offset 0 after
// each stop), the other leaves them without output; either way every mode
// gives the same words, and the decoding goes on where it stopped. The frame
// is given more clocks than a run: a native's loop stops only when the run's
// 568 clocks are spent, past the end of a frame of the DSP's own 567 clocks,
// where the interpreter stops.
TEST(DspAdpcmPlayersRunLoop, HalfRateNotReadyPeriods)
{
    const std::vector<uint16_t> words = adpcmmodel::stream(periods / 8 + 4, 9);
    const auto ready = [](int period) { return period % 11 < 8; };
    for (const char *name : {"adpcmhalfmono_71_374U9P3", "adpcmhalfmono_71_3CDUGOO"}) {
        SCOPED_TRACE(name);
        PlayerSetup s;
        s.player = name;
        s.playerAt = 0x040;
        s.decoderAt = 0x300;
        s.calls = {55};
        s.placed = {{1, 0x0D0}, {16, 0x0F0}};
        s.values = {{5, 1}, {13, 0}, {26, 0}, {38, 0}, {67, amplitude}, {68, 0x5555}};
        s.outputs = {68, 13};
        s.input = input(words);
        s.frameBudget = 0x1000;
        const std::vector<std::vector<uint16_t>> out =
            adpcmrig::playAllWays(s, periods, [&](adpcmrig::PlayerRig &rig, int period) {
                rig.fifo.status = ready(period) ? 1 : 0;
            });
        // The counter moves on ready periods only; a skipped period keeps
        // the output word.
        uint16_t counter = 3;
        for (int i = 0; i < periods; ++i) {
            if (ready(i)) {
                ++counter;
            } else if (i > 0) {
                ASSERT_EQ(out[size_t(i)][0], out[size_t(i - 1)][0]) << "period " << i;
            }
            ASSERT_EQ(out[size_t(i)][1], counter) << "period " << i;
        }
    }
}
