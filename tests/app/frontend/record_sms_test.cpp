// Deterministic replay on a real machine: the Master System runs its test
// cartridge (served through the library's adapter) on the real view in turbo
// mode, frames driven as the window's tick does (recTick, then runFrame).
// A recording of scripted pads must replay to the same picture and RAM on
// every frame, and a seek must put back exactly the machine of the key frame
// it lands on.  START stays off here: holding it across key frames is the
// part of the state rig (tests/app/savestate/machines).
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "afile.h"
#include "dumpadapter_z80.h"
#include "ggplaybar.h"
#include "platform_sms.h"
#include "savestate_rig.h"
#include "streamer.h"
#include "view_fixture.h"

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

uint64_t fnv(uint64_t h, const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The picture and the RAM after a frame.
uint64_t frameHash(const platformSMS &m)
{
    return fnv(fnv(0xcbf29ce484222325ull, m.vdp.frame, sizeof m.vdp.frame), m.ram, sizeof m.ram);
}

// Frame k's pads: directions and buttons in turn, the second pad sometimes.
ATArray<feInputData> pads(int k)
{
    ATArray<feInputData> a;
    for (int p = 0; p < 2; ++p) {
        feInputData d;
        d.type = 0;
        if (p == 0) {
            d.values.insert(k / 5 % 4, feInputValue{0, 1});
            if (k % 7 < 3)
                d.values.insert(4, feInputValue{0, 1});
        } else if (k % 11 == 0) {
            d.values.insert(5, feInputValue{0, 1});
        }
        a.append(d);
    }
    return a;
}

struct KeyFrame
{
    uint32_t tick;
    int frame;       // the frame that ran after it
    Blocks blocks;
};

class SmsReplay : public ViewTest
{
protected:
    SmsReplay() { view->turbo = true; }
    ~SmsReplay() override { powerOff(); }

    void powerOn()
    {
        auto *file = new AFile(AString(MARLITH_SMS_TEST_CART));
        ASSERT_TRUE(file->open(AFileProto::Read));
        view->mediaAdapters.insert(0, new dumpAdapterSMSrom(file));
        machine = std::make_unique<platformSMS>();
        const PlatformInfo info = platformSMS::platformInfo();
        ATArray<int> values;
        for (int32_t i = 0; i < info.options.length(); ++i)
            values.append(0);
        view->setOptions(values, info);
        view->setPlatform(machine.get());
        if (!view->playBar)
            view->createPlayBar();
        ASSERT_GT(view->audioFormat.rate, 0);
    }
    void powerOff()
    {
        view->recStart(QString());
        view->releasePlatform();
        machine.reset();
        for (dumpAdapter *a : view->mediaAdapters)
            delete a;
        view->mediaAdapters.clear();
    }

    // One frame as the window runs it while recording; kept when a key frame
    // was written before it.
    void recordFrame(int k, int pad, std::vector<uint64_t> &hashes, std::vector<KeyFrame> &keys)
    {
        const bool due = view->recWriter->keyFrameDue(view->sampleTick, view->keyFrameSeconds);
        view->inputs = pads(pad);
        view->recTick();
        if (due)
            keys.push_back({view->sampleTick, k, blockSnapshot(machine.get())});
        machine->runFrame();
        hashes.push_back(frameHash(*machine));
    }

    void record(const QString &file, int frames)
    {
        powerOn();
        view->keyFrameSeconds = 1;
        view->recStart(file);
        ASSERT_NE(view->recWriter, nullptr);
        keys.push_back({0, 0, blockSnapshot(machine.get())}); // the head's
        for (int k = 0; k < frames; ++k)
            recordFrame(k, k, hashes, keys);
        powerOff();
    }

    // Plays frames [from, to) comparing each with the recording.
    void playFrames(int from, int to, const std::vector<uint64_t> &expect)
    {
        for (int k = from; k < to; ++k) {
            view->recTick();
            machine->runFrame();
            ASSERT_EQ(frameHash(*machine), expect[size_t(k)]) << "frame " << k;
        }
    }

    // The kept key frame a bar position lands on.
    const KeyFrame &keyAt(int seconds)
    {
        const uint32_t rate = uint32_t(view->audioFormat.rate);
        size_t pick = 0;
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].tick / rate <= uint32_t(seconds))
                pick = i;
        return keys[pick];
    }

    // Pauses, moves the bar, checks the machine against the kept key frame
    // and plays `span` frames from it.
    void seekAndPlay(Streamer *stream, int seconds, int span, const std::vector<uint64_t> &expect)
    {
        view->recPause(true);
        view->playBar->position = seconds;
        ASSERT_TRUE(view->recMoveToFrame(stream)) << seconds;
        const KeyFrame &key = keyAt(seconds);
        EXPECT_EQ(blockSnapshot(machine.get()), key.blocks) << seconds;
        EXPECT_EQ(view->sampleTick, key.tick) << seconds;
        view->recPause(false);
        playFrames(key.frame, std::min(key.frame + span, int(expect.size())), expect);
    }

    static void expectNoDesync(const LogCatcher &log)
    {
        for (const std::string &l : log.lines) {
            EXPECT_EQ(l.find("----- Desynk"), std::string::npos) << l;
            EXPECT_EQ(l.find("----- Recovered record not equal! "), std::string::npos) << l;
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<platformSMS> machine;
    std::vector<uint64_t> hashes;
    std::vector<KeyFrame> keys;
};

TEST_F(SmsReplay, ReplaysEveryFrameAndSeeksBothWays)
{
    const QString file = dir.filePath("cart1.recplay");
    record(file, 900);
    ASSERT_EQ(hashes.size(), 900u);
    ASSERT_GE(keys.size(), 15u); // a key frame a second of 15 s, and the head's

    // Straight through on a fresh machine, then past the end.
    powerOn();
    QSignalSpy off(view.get(), &QFrontend::powerOff);
    LogCatcher log;
    ASSERT_TRUE(view->recPlay(file));
    EXPECT_EQ(blockSnapshot(machine.get()), keys[0].blocks);
    playFrames(0, 900, hashes);
    EXPECT_EQ(off.count(), 0);
    machine->runFrame(); // asks for input the file does not hold
    EXPECT_EQ(off.count(), 1);
    EXPECT_EQ(view->playStream, nullptr);
    machine->runFrame();
    EXPECT_EQ(off.count(), 1);
    expectNoDesync(log);
    powerOff();

    // Paused at frame 600: back to 3 s, forward to 12 s, past the end, and
    // before the second key frame.
    powerOn();
    ASSERT_TRUE(view->recPlay(file));
    playFrames(0, 600, hashes);
    seekAndPlay(view->playStream, 3, 90, hashes);
    seekAndPlay(view->playStream, 12, 90, hashes);
    seekAndPlay(view->playStream, 999, 60, hashes);
    EXPECT_EQ(keyAt(999).tick, keys.back().tick);
    seekAndPlay(view->playStream, 0, 60, hashes);
    EXPECT_EQ(keyAt(0).frame, 0);
    expectNoDesync(log);
}

TEST_F(SmsReplay, PausedRecordingResumesFromTheKeyFrameMovedTo)
{
    const QString file = dir.filePath("live.recplay");
    powerOn();
    view->keyFrameSeconds = 1;
    view->recStart(file);
    keys.push_back({0, 0, blockSnapshot(machine.get())});
    for (int k = 0; k < 300; ++k)
        recordFrame(k, k, hashes, keys);

    // Pause and resume without a move: the file stays byte for byte.
    view->recPause(true);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    view->recPause(false);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    // Back to 2 s: the machine of that key frame, the file cut after it,
    // then recorded on with other pads.
    view->recPause(true);
    view->playBar->position = 2;
    ASSERT_TRUE(view->recMoveToFrame(view->recStream));
    const KeyFrame key = keyAt(2);
    EXPECT_EQ(blockSnapshot(machine.get()), key.blocks);
    view->recPause(false);
    std::vector<uint64_t> take(hashes.begin(), hashes.begin() + key.frame);
    std::vector<KeyFrame> takeKeys;
    for (const KeyFrame &kf : keys)
        if (kf.frame <= key.frame)
            takeKeys.push_back(kf);
    for (int k = key.frame; k < key.frame + 200; ++k)
        recordFrame(k, k + 1000, take, takeKeys);
    powerOff();

    // The result replays to its own hashes.
    keys = takeKeys;
    powerOn();
    LogCatcher log;
    ASSERT_TRUE(view->recPlay(file));
    playFrames(0, int(take.size()), take);
    expectNoDesync(log);
    seekAndPlay(view->playStream, 4, 30, take);
}

} // namespace
