// SN76489AN: volume table, register protocol, tone and noise generation, the
// sample frames handed to the host.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "sg_sn76489an.h"

namespace {

// Each test gets a fresh chip clocked at 3572100 Hz and producing 44100 samples a second, reset
// before use. Constructing it opens the audio format on the fake frontend.
class Psg : public ::testing::Test {
protected:
    FakeFrontend fe;
    std::unique_ptr<sgSN76489AN> psg;

    void SetUp() override
    {
        psg.reset(new sgSN76489AN(AString("SN76489"), nullptr, 3572100, 44100));
        psg->reset();
    }
    void write(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            psg->write(b);
    }
    // Left and right values of a pushed frame.
    static std::pair<int, int> frame(const FakeFrontend::Bytes &b)
    {
        EXPECT_EQ(b.size(), 4u);
        if (b.size() != 4)
            return {0, 0};
        return {int16_t(b[0] | b[1] << 8), int16_t(b[2] | b[3] << 8)};
    }
    // Steps of the shift register until it comes back to its start value.
    int noisePeriod()
    {
        // The period is counted in shiftNoise calls until the register returns to its start value.
        // The cap of 70000 is above the white-noise period of 32767, and -1 means no return within
        // the cap.
        const uint16_t start = psg->shiftRegister;
        for (int n = 1; n <= 70000; ++n) {
            psg->shiftNoise();
            if (psg->shiftRegister == start)
                return n;
        }
        return -1;
    }
};

TEST_F(Psg, ConstructionOpensStereo16BitAudioAndComputesTheVolumeTable)
{
    ASSERT_EQ(fe.audioFormats.size(), 1u);
    EXPECT_TRUE(fe.audioFormats[0].isSigned);
    EXPECT_EQ(fe.audioFormats[0].rate, 44100);
    EXPECT_EQ(fe.audioFormats[0].bits, 16);
    EXPECT_EQ(fe.audioFormats[0].channels, 2);

    // Attenuation 0 gives 8191. Each step multiplies by about 0.794 (for example 6506 / 8191),
    // which is 2 dB, and step 15 is 0.
    const uint16_t expected[16] = {8191, 6506, 5167, 4104, 3259, 2588, 2055, 1632,
                                   1296, 1029, 817,  648,  514,  408,  324,  0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(psg->volumeTable[i], expected[i]) << "attenuation " << i;
}

TEST_F(Psg, StateBlocksInOrderWithTheirLayouts)
{
    struct B { const char *name; int size; const char *type; };
    const B expected[] = {
        {"Seed", 2, "16@h"},         {"Count", 12, "C@3 32"},  {"Freq", 12, "F@3 32"},
        {"NoiseCount", 4, "32"},     {"NoiseControl", 1, "8h"}, {"Addr", 1, "8h"},
        {"Attenuation", 4, "A@4 8"}, {"Level", 4, "L@4 8"},
    };
    const auto &map = psg->blocks();
    ASSERT_EQ(map.count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(map.keyAt(i), AString(expected[i].name));
        EXPECT_EQ(map.valueAt(i).size, expected[i].size) << expected[i].name;
        EXPECT_EQ(map.valueAt(i).byteSwizzle, 0);
        auto props = map.valueAt(i).properties;
        EXPECT_EQ(props["type"].toString(), AString(expected[i].type)) << expected[i].name;
    }
    // The blocks point straight at the chip's fields, so saving or restoring a state touches the
    // live values.
    EXPECT_EQ(map.valueAt(0).data, reinterpret_cast<uint8_t *>(&psg->shiftRegister));
    EXPECT_EQ(map.valueAt(7).data, psg->level);
}

TEST_F(Psg, ResetSilencesEveryChannel)
{
    psg->toneFreq[0] = 0x123;
    psg->attenuation[2] = 0;
    psg->level[1] = 1;
    psg->shiftRegister = 0x1234;
    psg->latchedRegister = 2;
    psg->noiseControl = 5;
    // reset gives period 0 and attenuation 15 everywhere, sets the latch to 7 (noise attenuation),
    // and seeds the shift register with 0x4000.
    psg->reset();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(psg->toneFreq[i], 0);
        EXPECT_EQ(psg->toneCount[i], 0);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(psg->attenuation[i], 15);
        EXPECT_EQ(psg->level[i], 0);
    }
    EXPECT_EQ(psg->noiseCount, 0);
    EXPECT_EQ(psg->noiseControl, 0);
    EXPECT_EQ(psg->latchedRegister, 7);
    EXPECT_EQ(psg->shiftRegister, 0x4000);

    // Periods of 0 hold the tone outputs high, but attenuation 15 is silence.
    for (int i = 0; i < 200; ++i)
        psg->generateSample();
    ASSERT_EQ(fe.audioFrames.size(), 200u);
    for (const auto &f : fe.audioFrames)
        EXPECT_EQ(frame(f), std::make_pair(0, 0));
}

TEST_F(Psg, LatchAndDataProtocol)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int freq[3];
        int att[4];
        int noise;
        int latched;
    };
    // The latch index is bits 4 to 6 of a latch byte: 0 is tone 0, 1 is its attenuation, 6 is
    // noise control and 7 is noise attenuation. A data byte supplies the upper six bits of the
    // period above the latched low four; for example 0xA5 then 0x12 gives 0x12 << 4 | 5 = 0x125.
    // After reset the latch is 7, so a lone data byte is ignored.
    const Case cases[] = {
        {"tone 0 full period", {0x8F, 0x3F}, {0x3FF, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"tone 1 low then high", {0xA5, 0x12}, {0, 0x125, 0}, {15, 15, 15, 15}, 0, 2},
        {"data byte keeps low bits", {0xCA, 0x01, 0x3F}, {0, 0, 0x3FA}, {15, 15, 15, 15}, 0, 4},
        {"data byte masked to 6 bits", {0x80, 0x7F}, {0x3F0, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"latch alone changes the low bits", {0x80, 0x3F, 0x87}, {0x3F7, 0, 0}, {15, 15, 15, 15}, 0, 0},
        {"data after attenuation latch ignored", {0x9F, 0x05}, {0, 0, 0}, {15, 15, 15, 15}, 0, 1},
        {"attenuations", {0x90, 0xB3, 0xD7, 0xF1}, {0, 0, 0}, {0, 3, 7, 1}, 0, 7},
        {"noise control", {0xE7}, {0, 0, 0}, {15, 15, 15, 15}, 7, 6},
        {"noise control masked", {0xEC}, {0, 0, 0}, {15, 15, 15, 15}, 4, 6},
        {"data after noise latch ignored", {0xE5, 0x03}, {0, 0, 0}, {15, 15, 15, 15}, 5, 6},
        {"data with no latch since reset", {0x15}, {0, 0, 0}, {15, 15, 15, 15}, 0, 7},
    };
    for (const Case &c : cases) {
        psg->reset();
        for (uint8_t b : c.bytes)
            psg->write(b);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(psg->toneFreq[i], c.freq[i]) << c.what << " tone " << i;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(psg->attenuation[i], c.att[i]) << c.what << " channel " << i;
        EXPECT_EQ(psg->noiseControl, c.noise) << c.what;
        EXPECT_EQ(psg->latchedRegister, c.latched) << c.what;
    }
}

TEST_F(Psg, WritingTheNoiseControlKeepsTheShiftRegister)
{
    // Neither the noise-type bit nor the rate is changed by writing them, and the shift register
    // keeps its value.
    psg->shiftRegister = 0x1234;
    write({0xE4, 0xE0, 0xE7});
    EXPECT_EQ(psg->shiftRegister, 0x1234);
}

TEST_F(Psg, ShortPeriodsHoldTheLevelHigh)
{
    // Periods of 0 and 1 keep the output high, so attenuation 0 gives a steady 8191 on both sides.
    for (int n : {0, 1}) {
        psg->reset();
        psg->toneFreq[0] = n;
        psg->attenuation[0] = 0;
        fe.audioFrames.clear();
        for (int i = 0; i < 50; ++i)
            psg->generateSample();
        for (const auto &f : fe.audioFrames)
            EXPECT_EQ(frame(f), std::make_pair(8191, 8191)) << "period " << n;
    }
}

TEST_F(Psg, AllChannelsAtFullVolumeSumWithoutOverflow)
{
    // Tones held high; the noise output bit is set by hand and its period is
    // slow enough not to step within one sample.
    write({0x80, 0x00, 0xA1, 0x00, 0xC0, 0x00, 0x90, 0xB0, 0xD0, 0xF0, 0xE2});
    // The large count keeps the noise from shifting during this one sample, so level[3] stays 1.
    psg->noiseCount = 100000;
    psg->level[3] = 1;
    psg->generateSample();
    ASSERT_EQ(fe.audioFrames.size(), 1u);
    // Four channels at 8191 sum to 32764, which still fits in a signed 16-bit sample.
    EXPECT_EQ(frame(fe.audioFrames[0]), std::make_pair(32764, 32764));
}

TEST_F(Psg, Tone254IsAbout439HzOverOneSecond)
{
    write({0x8E, 0x0F, 0x90});   // N = 0xFE = 254, loudest
    ASSERT_EQ(psg->toneFreq[0], 254);
    int rising = 0, previous = 0;
    for (int i = 0; i < 44100; ++i) {
        psg->generateSample();
        const int v = frame(fe.audioFrames.back()).first;
        ASSERT_TRUE(v == 0 || v == 8191) << v;
        if (v && !previous)
            ++rising;
        previous = v;
    }
    // 3572100 / (32 * 254) = 439.48 Hz.
    EXPECT_GE(rising, 439);
    // At 44100 samples, 439.48 Hz gives 439 or 440 rising edges, depending on phase.
    EXPECT_LE(rising, 440);
    EXPECT_EQ(fe.audioFrames.size(), 44100u);
}

TEST_F(Psg, ToneCountsDownBy81ClocksPerSample)
{
    // Half a period is 16 clocks per unit of the period value. Whenever the count falls below 1,
    // the level flips and the count is reloaded with 160.
    psg->toneFreq[1] = 10;       // half period 160 clocks
    psg->generateSample();        // 0 - 81 < 1: flip, +160
    EXPECT_EQ(psg->level[1], 1);
    EXPECT_EQ(psg->toneCount[1], 79);
    psg->generateSample();        // 79 - 81 = -2: flip, +160
    EXPECT_EQ(psg->level[1], 0);
    EXPECT_EQ(psg->toneCount[1], 158);
    psg->generateSample();        // 77: no flip
    EXPECT_EQ(psg->level[1], 0);
    EXPECT_EQ(psg->toneCount[1], 77);
}

TEST_F(Psg, NoisePeriods)
{
    // White noise runs through all 32767 non-zero states; periodic noise
    // rotates its single bit through 15 positions.
    psg->noiseControl = 4;
    psg->shiftRegister = 0x4000;
    EXPECT_EQ(noisePeriod(), 32767);
    psg->noiseControl = 0;
    psg->shiftRegister = 0x4000;
    EXPECT_EQ(noisePeriod(), 15);

    // Output bit sequence of periodic noise: one high in every 15 steps.
    psg->shiftRegister = 0x4000;
    int ones = 0;
    for (int i = 0; i < 150; ++i) {
        psg->shiftNoise();
        ones += psg->level[3];
    }
    // Periodic noise outputs one high bit every 15 shifts, so 150 shifts give 10 ones.
    EXPECT_EQ(ones, 10);
}

TEST_F(Psg, AZeroShiftResultReloads)
{
    // A zero register is reloaded with 0x4000 in both modes, and the output bit stays 0.
    for (uint8_t control : {0, 4}) {
        psg->noiseControl = control;
        psg->shiftRegister = 0;
        psg->shiftNoise();
        EXPECT_EQ(psg->shiftRegister, 0x4000) << int(control);
        EXPECT_EQ(psg->level[3], 0);
    }
    // A lone low bit shifted out of white noise feeds back a one.
    psg->noiseControl = 4;
    psg->shiftRegister = 1;
    psg->shiftNoise();
    EXPECT_EQ(psg->level[3], 1);
    EXPECT_EQ(psg->shiftRegister, 0x4000);
}

TEST_F(Psg, NoiseRatesStepEvery512To2048Clocks)
{
    struct Case { uint8_t control; int clocks; };
    // Rates 0, 1 and 2 step every 512, 1024 and 2048 clocks. For example, at 512 clocks, 10000
    // samples × 81 clocks / 512 gives about 1582 steps.
    for (const Case c : {Case{4, 512}, Case{5, 1024}, Case{6, 2048}, Case{0, 512}}) {
        psg->reset();
        psg->noiseControl = c.control;
        int steps = 0;
        uint16_t last = psg->shiftRegister;
        const int samples = 10000;
        for (int i = 0; i < samples; ++i) {
            psg->generateSample();
            // Count steps by the register changing (white) or by the counter reloads.
            if (psg->shiftRegister != last)
                ++steps;
            last = psg->shiftRegister;
        }
        // 81 clocks a sample: at most one step per sample at these rates.
        const int expected = samples * 81 / c.clocks;
        EXPECT_NEAR(steps, expected, 2) << int(c.control);
    }
}

TEST_F(Psg, Rate3NoiseFollowsTone2)
{
    for (uint8_t control : {3, 7}) {
        psg->reset();
        psg->noiseControl = control;
        // At rate 3 the noise steps once per full tone-2 period, 32 × 100 = 3200 clocks. Over 3200
        // samples of 81 clocks that is 81 steps, and noiseCount is left alone.
        psg->toneFreq[2] = 100;   // a full period is 3200 clocks
        psg->noiseCount = 5;      // must not count at rate 3
        int steps = 0;
        uint16_t last = psg->shiftRegister;
        for (int i = 0; i < 3200; ++i) {   // 259200 clocks = 81 tone-2 periods
            psg->generateSample();
            if (psg->shiftRegister != last)
                ++steps;
            last = psg->shiftRegister;
        }
        EXPECT_EQ(psg->noiseCount, 5) << int(control);
        EXPECT_NEAR(steps, 81, 1) << int(control);
    }
}

TEST_F(Psg, NoiseOutputIsMixedAtItsAttenuation)
{
    // Noise attenuation 3 maps to 4104 in the table, so every sample must be either 0 or 4104, and
    // white noise must produce both.
    write({0xF3, 0xE4});   // noise attenuation 3, white rate 0
    int high = 0;
    for (int i = 0; i < 2000; ++i) {
        psg->generateSample();
        const int v = frame(fe.audioFrames.back()).first;
        ASSERT_TRUE(v == 0 || v == 4104) << v;
        high += v != 0;
    }
    EXPECT_GT(high, 0);
    EXPECT_LT(high, 2000);
}

TEST_F(Psg, DamagedCountersStayBounded)
{
    // Counters at INT32_MIN must come back to at least 1 after one sample instead of wrapping past
    // zero.
    psg->toneFreq[0] = 2;
    psg->toneCount[0] = INT32_MIN;
    psg->noiseControl = 4;
    psg->noiseCount = INT32_MIN;
    psg->generateSample();
    EXPECT_GE(psg->toneCount[0], 1);
    EXPECT_GE(psg->noiseCount, 1);
}

TEST_F(Psg, ZeroSampleRateDoesNotDivideByZero)
{
    // The second chip has a sample rate of 0 and shares the fixture's frontend. Generating a
    // sample still pushes exactly one frame.
    sgSN76489AN odd(AString("SN76489"), nullptr, 3572100, 0);
    odd.reset();
    odd.toneFreq[0] = 100;
    odd.generateSample();
    EXPECT_EQ(fe.audioFrames.size(), 1u);
}

} // namespace
