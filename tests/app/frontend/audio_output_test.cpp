// The OpenAL output module on a loopback device.
#include <gtest/gtest.h>

#include "audio_output.h"
#include "loopback_audio.h"

namespace {

class AudioOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(audioOpen(44100));
        // Because SetUp turns the swap on, the low half of a pushed word lands in the left (even)
        // float in the tests below.
        audioSetChannelSwap(true);   // words stored as built
    }
    void TearDown() override { audioClose(); }

    loopback::Install install;
};

float level(uint16_t sample)
{
    // Converts a pushed 16-bit half to the float the loopback renders: the signed value over
    // 32768, so 0x1000 gives 4096 / 32768 = 0.125.
    return float(int16_t(sample)) / 32768.0f;
}

TEST_F(AudioOutput, OpensWithEightSilentOneFrameBuffers)
{
    EXPECT_EQ(loopback::queued(), 8);
    EXPECT_FALSE(audioHasFreeBuffer());
    EXPECT_EQ(audioSampleCount(), 0);
    // render returns interleaved stereo floats, left then right, one pair per frame. After one
    // frame the first queued buffer has finished and frees a slot.
    const std::vector<float> out = loopback::render(1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_TRUE(audioHasFreeBuffer());
    ALfloat gain = 0;
    alGetSourcef(audioSource(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
}

TEST_F(AudioOutput, LastWordOfABufferWaitsForAFinishedBuffer)
{
    for (int i = 0; i < kAudioSamplesPerBuffer - 1; ++i)
        ASSERT_EQ(audioPushSample(uint32_t(i)), 1);
    // The first kAudioSamplesPerBuffer - 1 words are stored and each push returns 1. The count of
    // 1047 shows a buffer holds 1048 words.
    EXPECT_EQ(audioSampleCount(), 1047);
    // The word that would fill the buffer is refused with 0 while every buffer is queued, and the
    // count stays at 1047.
    EXPECT_EQ(audioPushSample(0xABCD), 0);
    EXPECT_EQ(audioSampleCount(), 1047);

    loopback::render(1);
    // Once a buffer has finished, the last word is stored and the full buffer is queued: the push
    // returns 2, the count drops to 0, and the queue is back at eight.
    EXPECT_EQ(audioPushSample(0xABCD), 2);
    EXPECT_EQ(audioSampleCount(), 0);
    EXPECT_EQ(loopback::queued(), 8);
}

TEST_F(AudioOutput, FlushQueuesExactlyTheWordsStored)
{
    EXPECT_TRUE(audioFlush());          // nothing stored: nothing queued
    EXPECT_EQ(loopback::queued(), 8);

    for (uint32_t i = 1; i <= 10; ++i)
        audioPushSample(i * 0x100 | (i * 0x200) << 16);
    EXPECT_FALSE(audioFlush());         // no buffer finished yet
    EXPECT_EQ(audioSampleCount(), 10);

    loopback::render(1);
    EXPECT_TRUE(audioFlush());
    EXPECT_EQ(audioSampleCount(), 0);
    // The seven silent frames still queued, then the ten words, then nothing.
    const std::vector<float> out = loopback::render(7 + 10 + 5);
    for (int f = 0; f < 7; ++f)
        EXPECT_EQ(out[2 * f], 0.0f) << f;
    for (uint32_t i = 1; i <= 10; ++i) {
        // Word i is rendered at frame 6 + i, after the seven silent frames 0..6, so its low half
        // is out[2 × (6 + i)].
        EXPECT_EQ(out[2 * (6 + i)], level(uint16_t(i * 0x100))) << i;
        EXPECT_EQ(out[2 * (6 + i) + 1], level(uint16_t(i * 0x200))) << i;
    }
    for (int f = 17; f < 22; ++f)
        EXPECT_EQ(out[2 * f], 0.0f) << f;
    EXPECT_EQ(loopback::processed(), 8);
}

TEST_F(AudioOutput, BufferUseFollowsTheProcessedCount)
{
    // The rendered frames add up to 0, then 4, then 8, when all eight buffers have finished, and
    // the use reading must fall from 99 to 49 to 0.
    const struct { int render; int use; } cases[] = {{0, 99}, {4, 49}, {4, 0}};
    for (const auto &c : cases) {
        if (c.render)
            loopback::render(c.render);
        audioHasFreeBuffer();
        EXPECT_EQ(audioBufferUse(), c.use) << c.render;
    }
}

TEST_F(AudioOutput, RotateFlagPutsTheFirstChannelOnTheRight)
{
    for (bool swap : {false, true}) {
        audioOpen(44100);
        audioSetChannelSwap(swap);
        // One frame is rendered to free a buffer so that the flush below can queue the single
        // word. The remaining seven silent frames play first, putting that word at frame 7, which
        // is out[14] and out[15].
        loopback::render(1);
        audioPushSample(0x00001000);   // first channel only
        ASSERT_TRUE(audioFlush());
        const std::vector<float> out = loopback::render(8);
        const float left = swap ? level(0x1000) : 0.0f;
        const float right = swap ? 0.0f : level(0x1000);
        EXPECT_EQ(out[14], left) << swap;
        EXPECT_EQ(out[15], right) << swap;
    }
}

TEST(AudioOutputClosed, QueueOperationsFailWithoutAnOutput)
{
    audioClose();
    EXPECT_FALSE(audioIsOpen());
    // Without an open output the store still fills. The word that would complete it returns 0, and
    // flush fails while words are stored.
    for (int i = 0; i < kAudioSamplesPerBuffer - 1; ++i)
        audioPushSample(0);
    EXPECT_EQ(audioPushSample(0), 0);
    EXPECT_FALSE(audioFlush());
    EXPECT_FALSE(audioHasFreeBuffer());
    // Once audioDiscard has emptied the store, flush has nothing to queue and reports success even
    // with no output.
    audioDiscard();
    EXPECT_EQ(audioSampleCount(), 0);
    EXPECT_TRUE(audioFlush());
    audioClose();   // twice is harmless
}

}  // namespace
