// The view's audio: sample conversion, waits, turbo, pacing by the device,
// and what lands in each ear.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "aclock.h"
#include "paced_clock.h"
#include "athread.h"
#include "test_machine.h"
#include "view_fixture.h"

namespace {

// The rate is fixed at 44100; only signedness, width and channel count vary between cases.
feAudioFormat format(bool isSigned, int bits, int channels)
{
    feAudioFormat f;
    f.isSigned = isSigned;
    f.rate = 44100;
    f.bits = bits;
    f.channels = channels;
    return f;
}

using ViewAudio = ViewTest;

// Each case opens its format and pushes one frame, and must leave exactly one 32-bit word and one
// more sample tick, even when the frame is silenced or rejected. Traced: u8 0xFF becomes 0x7F00
// and mono fills both halves, giving 0x7F007F00. u8 stereo {0x00, 0xFF} gives 0x7F008000, so the
// first channel takes the low half. s32 keeps the upper 16 bits, so 0x12345678 becomes 0x1234.
TEST_F(ViewAudio, ConvertsEveryFormatToOneStereoWord)
{
    struct Case
    {
        const char *what;
        bool isSigned;
        int bits, channels;
        std::vector<uint8_t> frame;
        bool muted;
        uint32_t word;
    };
    const Case cases[] = {
        {"u8 mono centre", false, 8, 1, {0x80}, false, 0x00000000},
        {"u8 mono top", false, 8, 1, {0xFF}, false, 0x7F007F00},
        {"u8 stereo", false, 8, 2, {0x00, 0xFF}, false, 0x7F008000},
        {"s8 mono", true, 8, 1, {0x80}, false, 0x80008000},
        {"s8 stereo", true, 8, 2, {0x01, 0xFF}, false, 0xFF000100},
        {"s16 stereo as stored", true, 16, 2, {0x11, 0x22, 0x33, 0x44}, false, 0x44332211},
        {"s16 mono", true, 16, 1, {0x34, 0x12}, false, 0x12341234},
        {"u16 mono zero", false, 16, 1, {0x00, 0x00}, false, 0x80008000},
        {"u16 stereo", false, 16, 2, {0xFF, 0xFF, 0x00, 0x80}, false, 0x00007FFF},
        {"s32 stereo upper halves", true, 32, 2, {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A}, false, 0x9ABC1234},
        {"s32 mono", true, 32, 1, {0, 0, 0x00, 0x40}, false, 0x40004000},
        {"u32 mono centre", false, 32, 1, {0, 0, 0x00, 0x80}, false, 0x00000000},
        {"u32 stereo", false, 32, 2, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}, false, 0x80007FFF},
        {"24 bits: silence", true, 24, 2, {1, 2, 3, 4, 5, 6}, false, 0},
        {"wrong size", true, 16, 2, {0x11, 0x22}, false, 0},
        {"muted", true, 16, 2, {0x11, 0x22, 0x33, 0x44}, true, 0},
    };
    for (const Case &c : cases) {
        view->muted = c.muted;
        view->xOpenAudio(format(c.isSigned, c.bits, c.channels));
        const uint32_t ticks = view->sampleTick;
        view->xPushAudioSample(c.frame.data(), int(c.frame.size()));
        ASSERT_EQ(audioSampleCount(), 1) << c.what;
        EXPECT_EQ(audioBufferData()[0], c.word) << c.what << std::hex << " got " << audioBufferData()[0];
        EXPECT_EQ(view->sampleTick, ticks + 1) << c.what;
    }
    // The last case opened a 16-bit format, and the view keeps it.
    EXPECT_EQ(view->audioFormat.bits, 16);
}

TEST_F(ViewAudio, OpeningAudioResetsTheGain)
{
    // A volume set before opening must not carry over into the new source's gain.
    audioSetVolume(0.25f);
    view->xOpenAudio(format(true, 16, 2));
    ALfloat gain = 0;
    alGetSourcef(audioSource(), AL_GAIN, &gain);
    EXPECT_EQ(gain, 1.0f);
}

// Pushes 16-bit stereo frames until one word is missing, so the caller's next push completes a
// buffer and must hand it to an output that the loopback never drains.
void fillToTheLastWord(QFrontend &view)
{
    const int16_t frame[2] = {1, 2};
    while (audioSampleCount() < kAudioSamplesPerBuffer - 1)
        view.xPushAudioSample(frame, sizeof frame);
}

TEST_F(ViewAudio, TurboDropsAFrameThatFindsTheOutputFull)
{
    view->xOpenAudio(format(true, 16, 2));
    fillToTheLastWord(*view);
    // In turbo mode the completing push drops its frame instead of waiting, so 300 ms is far below
    // the wait of about a second in the bounded-wait test.
    view->turbo = true;
    const uint32_t ticks = view->sampleTick;
    const int16_t frame[2] = {3, 4};
    QElapsedTimer t;
    t.start();
    view->xPushAudioSample(frame, sizeof frame);
    view->xSyncAudio();
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(audioSampleCount(), 1047);
    EXPECT_EQ(view->sampleTick, ticks + 1);
}

// An output that never frees a buffer (a lost device) must not freeze the
// GUI thread: the wait ends after about a second and later words drop at once.
TEST_F(ViewAudio, WaitsForAStuckOutputAreBounded)
{
    view->xOpenAudio(format(true, 16, 2));
    fillToTheLastWord(*view);
    const int16_t frame[2] = {3, 4};
    QElapsedTimer t;
    t.start();
    view->xPushAudioSample(frame, sizeof frame);
    // The first wait must last close to its bound of about a second; 10 s only fails a wait that
    // never ends.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(audioSampleCount(), 1047);

    t.restart();
    view->xPushAudioSample(frame, sizeof frame);
    view->xSyncAudio();                         // gives up at once and drops the buffer
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_EQ(audioSampleCount(), 0);

    loopback::render(1);                        // the output plays again
    fillToTheLastWord(*view);
    view->xPushAudioSample(frame, sizeof frame);
    EXPECT_EQ(audioSampleCount(), 0) << "the buffer was queued";
}

// With no output, 2000 pushes, more than a buffer's worth, leave nothing counted and never wait.
TEST_F(ViewAudio, WithoutAnOutputPushesAndSyncsReturnAtOnce)
{
    audioClose();
    QElapsedTimer t;
    t.start();
    const int16_t frame[2] = {3, 4};
    for (int i = 0; i < 2000; ++i)
        view->xPushAudioSample(frame, sizeof frame);
    view->xSyncAudio();
    EXPECT_LT(t.elapsed(), 500);
    EXPECT_EQ(audioSampleCount(), 0);
}

// ---- on the null driver, which plays in real time ------------------------------

class Paced : public ViewTest
{
protected:
    // Built with false, unlike ViewAudio; the tests below need an output that plays in real time.
    Paced() : ViewTest(false) {}
};

TEST_F(Paced, TheDeviceClockRunsSixtyFramesASecond)
{
    TestMachine machine;
    view->setPlatform(&machine);
    PacedClock t;
    t.start();
    // A frame runs only while the output has a free buffer, so the device's playback sets the
    // pace.
    while (t.elapsed() < 3000) {
        const bool free = audioHasFreeBuffer();
        if (free)
            machine.runFrame();
        else
            sleepMicros(1000);
        t.pass(free);
    }
    // 60 a second less 10 %, over the time the machine's load left the loop;
    // never more than the device's clock allows.
    EXPECT_GE(machine.frames, t.minFrames(54));
    // 66 a second is 60 plus 10 %; over 3000 ms that allows at most 198 frames.
    EXPECT_LE(machine.frames, 66 * t.elapsed() / 1000);
    view->releasePlatform();
}

// The loopback output plays nothing until rendered: the frame's first push
// past the last free word waits out the stuck output, a thousand sleeps of at
// least a millisecond, and none of it may reach the frame's time counter.
// Load only makes the sleeps longer, so the bound holds on a busy machine.
TEST_F(ViewAudio, WaitsAreLeftOutOfTimeCounters)
{
    TestMachine machine;
    view->setPlatform(&machine);
    fillToTheLastWord(*view);
    QElapsedTimer t;
    t.start();
    // Wall time is read in time-stamp ticks, the same unit as the counter total, and ticksPerMs
    // converts it: with 3e9 ticks over 1000 ms the bound is 3e9 - 900 * 3e6 = 3e8.
    const uint64_t before = readTimeStampCounter();
    machine.runFrame();
    const int64_t wall = int64_t(readTimeStampCounter() - before);
    const int64_t ms = t.elapsed();
    const qfCounter exec = view->counters.at(machine.execCounter);
    EXPECT_EQ(exec.events, 1);
    EXPECT_GT(exec.total, 0);
    ASSERT_GE(ms, 900) << "the frame did not wait";
    const int64_t ticksPerMs = wall / ms;
    // Counting the waits would put the counter at the whole wall time.
    EXPECT_LE(exec.total, wall - 900 * ticksPerMs);
    view->releasePlatform();
}

// ---- subprocesses with their own OpenAL set-up --------------------------------

QProcessEnvironment probeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Leak detection is off in the child, so its exit code comes from the probe and not from a
    // leak report.
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
}

TEST(AudioDevice, NoDeviceEndsTheProcessBeforeAnyWindow)
{
    QProcess p;
    QProcessEnvironment env = probeEnvironment();
    // With a driver name that matches nothing, the probe must exit normally with this code and
    // must not print "shown".
    env.insert("ALSOFT_DRIVERS", "nosuchdriver");
    p.setProcessEnvironment(env);
    p.start(FRONTEND_PROBE, {"construct"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 95);
    EXPECT_FALSE(p.readAllStandardOutput().contains("shown"));
}

// Float or 16-bit stereo frames of a RIFF wave file.
bool readWave(const QByteArray &file, std::vector<float> &left, std::vector<float> &right)
{
    // It walks the chunks from offset 12. In "fmt ", the format tag sits at 0, the channel count
    // at 2 and the bit width at 14. An extensible tag takes its real tag from the sub-format at
    // 24. The two layouts accepted are tag 3 with 32 bits (float) and tag 1 with 16 bits (PCM).
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return false;
    int tag = 0, channels = 0, bits = 0;
    for (int at = 12; at + 8 <= file.size();) {
        const QByteArray id = file.mid(at, 4);
        uint32_t size;
        std::memcpy(&size, file.constData() + at + 4, 4);
        const char *body = file.constData() + at + 8;
        if (id == "fmt ") {
            uint16_t v;
            std::memcpy(&v, body, 2), tag = v;
            std::memcpy(&v, body + 2, 2), channels = v;
            std::memcpy(&v, body + 14, 2), bits = v;
            if (tag == 0xFFFE && size >= 26) {
                std::memcpy(&v, body + 24, 2), tag = v;   // the sub-format's first word
            }
        } else if (id == "data") {
            // A data chunk before any stereo "fmt " chunk leaves channels at 0 and is refused.
            if (channels != 2)
                return false;
            // The declared size is clamped to the bytes the file holds, so a size larger than the
            // file reads only what is there.
            const uint32_t avail = std::min<uint32_t>(size, uint32_t(file.size() - at - 8));
            const int frameBytes = 2 * bits / 8;
            for (uint32_t f = 0; f + frameBytes <= avail; f += frameBytes) {
                float s[2];
                for (int c = 0; c < 2; ++c) {
                    if (tag == 3 && bits == 32) {
                        std::memcpy(&s[c], body + f + c * 4, 4);
                    } else if (tag == 1 && bits == 16) {
                        int16_t v;
                        std::memcpy(&v, body + f + c * 2, 2);
                        s[c] = v / 32768.0f;
                    } else {
                        return false;
                    }
                }
                left.push_back(s[0]);
                right.push_back(s[1]);
            }
            return true;
        }
        // Chunk bodies are padded to an even length, so an odd size skips one more byte.
        at += 8 + int(size) + (size & 1);
    }
    return false;
}

TEST(AudioDevice, TheFirstChannelIsHeardOnTheRightUnlessSwapped)
{
    // For each setting, an OpenAL Soft configuration sends float stereo output to a wave file in a
    // temporary directory. The probe plays 20 frames of the tone, and the test reads the file
    // back.
    for (int swap : {0, 1}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString wav = dir.filePath("out.wav");
        QFile conf(dir.filePath("alsoft.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QString("[general]\nchannels = stereo\nsample-type = float32\nfrequency = 44100\n"
                           "[wave]\nfile = %1\n").arg(wav).toUtf8());
        conf.close();

        QProcess p;
        QProcessEnvironment env = probeEnvironment();
        env.insert("ALSOFT_DRIVERS", "wave");
        env.insert("ALSOFT_CONF", conf.fileName());
        p.setProcessEnvironment(env);
        p.start(FRONTEND_PROBE, {"wave", QString::number(swap), "20"});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();

        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "swap " << swap;
        std::vector<float> left, right;
        ASSERT_TRUE(readWave(f.readAll(), left, right)) << "swap " << swap;
        // Unswapped, the first channel must be heard on the right.
        const std::vector<float> &loud = swap ? left : right;
        const std::vector<float> &quiet = swap ? right : left;
        int nonZeroQuiet = 0, loudFrames = 0;
        for (size_t i = 0; i < loud.size(); ++i) {
            nonZeroQuiet += quiet[i] != 0.0f;
            loudFrames += std::abs(loud[i]) > 0.1f;
        }
        EXPECT_EQ(nonZeroQuiet, 0) << "swap " << swap;
        // At 44100 Hz and 60 frames a second, one frame is 735 sample frames.
        EXPECT_GT(loudFrames, 5000) << "swap " << swap;   // 20 frames hold 14700 tone frames
    }
}

}  // namespace
