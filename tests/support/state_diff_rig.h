// The differential rig of save states and recordings, for every machine.
//
// Run A plays a machine from power-on for a number of frames with scripted
// input and keeps, after every frame, a hash of the picture the host shows,
// of the sound samples of the frame and of every device block. Along the way
// it saves states at chosen frames into one state file (full and delta
// states, as the station chooses), saves each of them once more alone into a
// file of its own, and records its input, seeds and key frames as the view
// does (a key frame before a frame once a period of audio time has passed).
//
// The checks then hold every later frame against run A:
// - each state loaded into a fresh machine and into the running one: right
//   after the load every block is as saved, and in the fresh machine a save
//   gives a file byte for byte equal to the one saved from run A;
// - the recording replayed on a fresh machine from its first key frame:
//   every frame, no desynchronised tick and no key frame that reads back
//   differently;
// - seeks back and forth between key frames of the recording, each
//   followed by a stretch of replay.
//
// The host's picture is not machine state: before a load or a seek the
// rig's host is given what run A's host showed at that frame, as the view
// keeps its picture; what the machine presents from then on (its redraw at
// the restore included) changes it.
#pragma once

#include <gtest/gtest.h>


#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_frontend.h"
#include "player.h"
#include "recorder.h"
#include "recording_format.h"
#include "savestation.h"

namespace statediff {

using Bytes = std::vector<uint8_t>;

inline uint64_t mix(uint64_t h, const void *data, size_t n)
{
    const auto *p = static_cast<const uint8_t *>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t kSeed = 0xcbf29ce484222325ull;

inline std::string text(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

// What one frame left behind.
struct FrameHash
{
    uint64_t picture = 0;
    uint64_t sound = 0;
    std::vector<uint64_t> blocks;   // one per block, in tree order
    bool operator==(const FrameHash &o) const
    {
        return picture == o.picture && sound == o.sound && blocks == o.blocks;
    }
};

// Every block of the tree: children first, each device's blocks in order.
inline void blockNames(Device *d, std::vector<std::string> &out)
{
    for (int i = 0; i < d->childCount(); ++i)
        blockNames(d->child(i), out);
    const ATHash<AString, deviceBlock> &map = d->blocks();
    for (int i = 0; i < map.count(); ++i)
        out.push_back(text(d->fullName()) + "/" + text(map.keyAt(i)));
}
inline void blockHashes(Device *d, std::vector<uint64_t> &out)
{
    for (int i = 0; i < d->childCount(); ++i)
        blockHashes(d->child(i), out);
    const ATHash<AString, deviceBlock> &map = d->blocks();
    for (int i = 0; i < map.count(); ++i) {
        const deviceBlock &b = map.valueAt(i);
        out.push_back(mix(kSeed, b.data, b.data ? size_t(b.size) : 0));
    }
}

// The host of one machine: it hashes what it is shown and played, serves
// scripted input and seeds, writes them into a recording while one runs and
// answers them from a recording while one plays.
class DiffHost : public FakeFrontend
{
public:
    DiffHost() : FakeFrontend(true) {}

    Platform *machine = nullptr;
    // Shown pictures, per screen: the texture rows and what was presented.
    std::map<int, Bytes> texture, shown;
    uint64_t sound = kSeed;
    uint32_t sampleTick = 0;
    uint32_t nextSeed = 0x1234567;

    // Recording.
    recordingWriter *writer = nullptr;
    // Playback.
    recordingMemorySource *play = nullptr;
    int keyFrameLength = 0;
    ATArray<feInputData> playInput;
    int tickDesyncs = 0;
    int sampleDesyncs = 0;
    int playFaults = 0;

    uint64_t pictureHash() const
    {
        uint64_t h = kSeed;
        for (const auto &s : shown) {
            h = mix(h, &s.first, sizeof s.first);
            h = mix(h, s.second.data(), s.second.size());
        }
        return h;
    }

    void xUpdateLines(int screen, int first, int count, const void *pixels) override
    {
        const int bytes = pictureBytes(screen);
        Bytes &t = texture[screen];
        t.resize(size_t(bytes));
        auto it = currentMode.find(screen);
        if (!pixels || it == currentMode.end() || first < 0 || count <= 0)
            return;
        const int64_t row = int64_t(it->second.width) * bytesPerPixel(it->second.format);
        int64_t from = int64_t(first) * row, n = int64_t(count) * row;
        if (from >= bytes)
            return;
        if (from + n > bytes)
            n = bytes - from;
        std::memcpy(t.data() + from, static_cast<const uint8_t *>(pixels) + from, size_t(n));
    }
    void xShowFrame(int screen, const void *pixels) override
    {
        Bytes &t = texture[screen];
        if (pixels) {
            const auto *p = static_cast<const uint8_t *>(pixels);
            t.assign(p, p + pictureBytes(screen));
        }
        shown[screen] = t;
    }
    void xRenderBatch(feRenderList *list, int) override
    {
        // Drawn on the GPU: only the number of batches is seen here.
        if (list)
            shown[-1].push_back(uint8_t(list->batches.length()));
    }
    void xPushAudioSample(const void *frame, int bytes) override
    {
        sound = mix(sound, frame, size_t(bytes > 0 ? bytes : 0));
        ++sampleTick;
    }
    void xSyncAudio(int) override {}
    void xSetBackColor(int, int, int, int) override {}

    ATArray<feInputData> *xGetInputData() override
    {
        if (writer && machine)
            writer->writeInput(inputs, machine->tickCounter, sampleTick);
        if (!play)
            return &inputs;
        recordingChunk chunk;
        while (readRecordingChunk(*play, chunk, keyFrameLength) == recordingChunkRead) {
            if (chunk.head.tag == kTagSave)
                continue;
            uint32_t machineTick = 0;
            if (chunk.head.tag != kTagInpt || !decodeRecordingInput(chunk.payload, playInput, machineTick))
                break;
            if (machine && machineTick != machine->tickCounter)
                ++tickDesyncs;
            if (chunk.tick() != sampleTick)
                ++sampleDesyncs;
            return &playInput;
        }
        ++playFaults;
        return &inputs;
    }
    uint32_t xGetRandomSeed() override
    {
        nextSeed = nextSeed * 1103515245u + 12345u;
        const uint32_t seed = nextSeed;
        if (writer)
            writer->writeSeed(seed);
        if (!play)
            return seed;
        recordingChunk chunk;
        while (readRecordingChunk(*play, chunk, keyFrameLength) == recordingChunkRead) {
            if (chunk.head.tag == kTagSave)
                continue;
            if (chunk.head.tag != kTagSeed || chunk.payload.length() != 4)
                break;
            const uint8_t *p = chunk.payload.constData();
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        ++playFaults;
        return seed;
    }
};

// One machine under test.
struct MachineCase
{
    std::string name;
    AString platformName;
    PlatformInfo info;
    std::function<void(DiffHost &)> media;            // before construction
    std::function<Platform *()> make;                 // on gFrontend
    std::function<void(Platform &)> setup;            // after construction (switches)
    // The input of frame n (from 1), with the START-like element held when
    // start is set; the rig holds it across every state and key frame.
    std::function<ATArray<feInputData>(int n, bool start)> input;
    int frames = 300;
    std::vector<int> savePoints{1, 37, 150};
    int window = 40;                                  // frames compared after a load or seek
    // Audio frames between key frames: the machine's rate makes one a
    // second, as the view does with its default period; a smaller count
    // makes them denser for a short run.
    uint32_t keyFrameRate = 44100;
    // The START-like element; -1: none.
    int startPort = -1, startElement = -1;
};

// The scripted input's START state at a frame.
inline bool holds(const ATArray<feInputData> &in, int port, int element)
{
    if (port < 0 || port >= in.length())
        return false;
    const feInputData &d = in.at(port);
    const int at = d.values.indexOf(element);
    return at >= 0 && d.values.valueAt(at).state != 0;
}

class Rig
{
public:
    explicit Rig(MachineCase c) : mc(std::move(c)) {}

    MachineCase mc;
    std::vector<FrameHash> a;                         // a[n]: after n frames (a[0]: power-on)
    std::vector<std::string> names;                   // of the blocks
    std::map<int, std::map<int, Bytes>> shownAt;      // host picture at save points and key frames
    std::vector<int> keyFrameAt;                      // frames run before each key frame
    std::vector<ATArray<feInputData>> script;         // script[n]: the input of frame n
    static constexpr int kPeriod = 1;                 // key-frame period
    stateMemoryFile *file = nullptr;                  // the state file of run A
    std::unique_ptr<saveStation> station;
    std::map<int, Bytes> aloneFile;                   // each state saved alone
    recordingMemorySink sink;

    // ---- machines and hosts -------------------------------------------------
    struct Box
    {
        std::unique_ptr<DiffHost> host;
        std::unique_ptr<Platform> machine;
        ~Box()
        {
            gFrontend = host.get();
            machine.reset();
        }
    };
    std::unique_ptr<Box> power()
    {
        auto b = std::make_unique<Box>();
        b->host = std::make_unique<DiffHost>();
        mc.media(*b->host);
        b->machine.reset(mc.make());
        b->host->machine = b->machine.get();
        if (mc.setup)
            mc.setup(*b->machine);
        for (int i = 0; i < mc.info.options.length(); ++i)
            if (mc.info.options.at(i).flags & (OptionInfo::Recorded | OptionInfo::ForcedOff))
                b->machine->setOption(i, 0);
        return b;
    }

    FrameHash hashNow(Box &b)
    {
        FrameHash f;
        b.machine->blocks();
        blockHashes(b.machine.get(), f.blocks);
        f.picture = b.host->pictureHash();
        f.sound = b.host->sound;
        return f;
    }
    // Runs frame n (counted from 1) with its scripted input.
    FrameHash frame(Box &b, int n)
    {
        gFrontend = b.host.get();
        b.host->sound = kSeed;
        b.host->inputs = script[size_t(n)];
        b.machine->runFrame();
        return hashNow(b);
    }

    static std::unique_ptr<saveStation> memoryStation(stateMemoryFile *&mem, const AString &platform)
    {
        mem = new stateMemoryFile();
        auto s = std::make_unique<saveStation>(mem, platform);
        s->clock = []() { return AString("07.03.2015 14:05:09.042"); };
        return s;
    }
    ATHash<AString, dumpSignature> signatures() const
    {
        ATHash<AString, dumpSignature> s;
        dumpSignature d;
        d.size = 4096;
        s.insert(mc.info.media.length() ? mc.info.media.at(0).name : AString("ROM"), d);
        return s;
    }
    // A file holding one full save of the machine.
    Bytes saveAlone(Platform *m)
    {
        stateMemoryFile *mem = nullptr;
        auto s = memoryStation(mem, mc.platformName);
        EXPECT_TRUE(s->Save(m, signatures(), nullptr, 0));
        return mem->data;
    }

    std::string differs(const FrameHash &got, const FrameHash &want) const
    {
        std::string out;
        if (got.picture != want.picture)
            out += " picture";
        if (got.sound != want.sound)
            out += " sound";
        for (size_t i = 0; i < got.blocks.size() && i < want.blocks.size(); ++i)
            if (got.blocks[i] != want.blocks[i])
                out += " " + (i < names.size() ? names[i] : std::to_string(i));
        if (got.blocks.size() != want.blocks.size())
            out += " block count";
        return out;
    }
    // Runs frames from+1 .. to and holds each against run A; false at the
    // first difference.
    bool follow(Box &b, int from, int to, const std::string &what)
    {
        for (int n = from + 1; n <= to && n <= mc.frames; ++n) {
            const FrameHash f = frame(b, n);
            if (!(f == a[size_t(n)])) {
                ADD_FAILURE() << mc.name << ", " << what << ": frame " << n << " differs:" << differs(f, a[size_t(n)]);
                return false;
            }
        }
        return true;
    }

    // ---- run A --------------------------------------------------------------
    std::unique_ptr<Box> runA;

    void recordRunA()
    {
        runA = power();
        Box &b = *runA;
        gFrontend = b.host.get();
        blockNames(b.machine.get(), names);
        station = memoryStation(file, mc.platformName);

        recordingWriter *writer = new recordingWriter(&sink);
        writerOwner.reset(writer);
        recordingHead head;
        head.machineName = b.machine->name;
        head.formatVersion = b.machine->formatVersion();
        head.sampleRate = mc.keyFrameRate;
        ATArray<int> values;
        for (int i = 0; i < mc.info.options.length(); ++i)
            values.append(0);
        writer->writeHead(b.machine.get(), head, mc.info, values);
        b.host->writer = writer;
        b.host->sampleTick = 0;

        a.push_back(hashNow(b));
        keyFrameAt.push_back(0);
        shownAt[0] = b.host->shown;
        script.assign(size_t(mc.frames) + 2, ATArray<feInputData>());
        int holdUntil = -1;
        uint32_t lastSamples = 0;
        for (int n = 1; n <= mc.frames + 1; ++n) {
            // START held around every state point and every key frame (one
            // is due within three frames when the last frame's samples
            // repeat).
            if (writer->keyFrameDue(b.host->sampleTick + 3 * lastSamples, kPeriod))
                holdUntil = n + 5;
            bool start = n <= holdUntil;
            for (int p : mc.savePoints)
                start |= n >= p - 2 && n <= p + 3;
            script[size_t(n)] = mc.input(n, start);
            if (n > mc.frames)
                break;
            gFrontend = b.host.get();
            if (writer->keyFrameDue(b.host->sampleTick, kPeriod)) {
                ASSERT_TRUE(writer->keyFrame(b.machine.get(), kPeriod, b.host->sampleTick));
                keyFrameAt.push_back(n - 1);
                shownAt[n - 1] = b.host->shown;
            }
            const uint32_t before = b.host->sampleTick;
            a.push_back(frame(b, n));
            lastSamples = b.host->sampleTick - before;
            for (int p : mc.savePoints)
                if (p == n) {
                    ASSERT_TRUE(station->Save(b.machine.get(), signatures(), nullptr, 0)) << n;
                    aloneFile[n] = saveAlone(b.machine.get());
                    shownAt[n] = b.host->shown;
                }
        }
        b.host->writer = nullptr;
        ASSERT_GE(keyFrameAt.size(), 3u) << "too few key frames to seek between";
        if (mc.startElement >= 0) {
            auto held = [&](int n) { return holds(script[size_t(n)], mc.startPort, mc.startElement); };
            for (int p : mc.savePoints)
                EXPECT_TRUE(held(p) && held(p + 1)) << "START not held across the state of frame " << p;
            for (size_t j = 1; j < keyFrameAt.size(); ++j)
                EXPECT_TRUE(held(keyFrameAt[j]) && held(keyFrameAt[j] + 1))
                    << "START not held across the key frame after frame " << keyFrameAt[j];
        }
        // The run must move and be seen and heard.
        EXPECT_NE(a[1].blocks, a[size_t(mc.frames)].blocks);
        EXPECT_FALSE(b.host->shown.empty()) << "nothing was shown";
        EXPECT_GT(b.host->sampleTick, 0u) << "nothing was played";
    }

    // ---- loads --------------------------------------------------------------
    // fresh: the machine was just built; a save right after the load must
    // then give the file run A's machine gave alone.
    void load(Box &b, int index, int n, const std::string &what, bool fresh)
    {
        SCOPED_TRACE(mc.name + ", " + what);
        gFrontend = b.host.get();
        b.host->shown = shownAt[n];
        b.host->texture = shownAt[n];
        ASSERT_TRUE(station->Load(b.machine.get(), index));
        // save -> load -> save: every block as saved, and the same file.
        const FrameHash f = hashNow(b);
        EXPECT_TRUE(f.blocks == a[size_t(n)].blocks) << "loaded blocks differ:" << differs(f, a[size_t(n)]);
        if (fresh) {
            EXPECT_TRUE(saveAlone(b.machine.get()) == aloneFile[n]) << "a save right after the load differs";
        }
        follow(b, n, n + mc.window, what);
    }

    void checkLoads()
    {
        for (size_t i = 0; i < mc.savePoints.size(); ++i) {
            const int n = mc.savePoints[i];
            auto fresh = power();
            load(*fresh, int(i), n, "state of frame " + std::to_string(n) + " in a fresh machine", true);
        }
        // The running machine: run A's own, at the end of its run and then
        // wherever the previous load left it; the states in reverse order.
        for (size_t i = mc.savePoints.size(); i-- > 0;) {
            const int n = mc.savePoints[i];
            load(*runA, int(i), n, "state of frame " + std::to_string(n) + " in the running machine", false);
        }
    }

    // ---- recording ----------------------------------------------------------
    void checkReplay()
    {
        SCOPED_TRACE(mc.name + ", replay");
        const Bytes rec(sink.bytes.constData(), sink.bytes.constData() + sink.bytes.length());
        auto b = power();
        gFrontend = b->host.get();
        recordingMemorySource source(rec.data(), int64_t(rec.size()));
        recordingHeadInfo head;
        recordingHeadFault fault;
        ASSERT_TRUE(readRecordingHead(source, b->machine.get(), mc.info, head, fault))
            << text(recordingHeadFaultLine(fault));
        // The index reads the file from its start on a handle of its own.
        recordingMemorySource whole(rec.data(), int64_t(rec.size()));
        uint32_t seconds = 0;
        const ATArray<recFrameInfo> index = indexRecording(whole, mc.keyFrameRate, seconds);
        ASSERT_EQ(size_t(index.length()), keyFrameAt.size());
        b->host->play = &source;
        b->host->keyFrameLength = head.keyFrameLength;

        // From the first key frame to the end; then back to the last key
        // frame, back to the second and forward to the one before the last.
        seek(*b, source, index, head, 0, mc.frames, "replay from the start");
        const int last = index.length() - 1;
        std::vector<int> order{last, 1};
        if (last - 1 > 1)
            order.push_back(last - 1);
        for (int j : order)
            seek(*b, source, index, head, j, keyFrameAt[size_t(j)] + mc.window,
                 "seek to key frame " + std::to_string(j));
        EXPECT_EQ(b->host->tickDesyncs, 0);
        EXPECT_EQ(b->host->sampleDesyncs, 0);
        EXPECT_EQ(b->host->playFaults, 0);
    }

    // Puts key frame j back by its play-bar second, as the view's seek
    // does, and replays up to frame `to`.
    void seek(Box &b, recordingMemorySource &source, const ATArray<recFrameInfo> &index,
              const recordingHeadInfo &head, int j, int to, const std::string &what)
    {
        SCOPED_TRACE(what);
        gFrontend = b.host.get();
        const int chosen = chooseKeyFrame(index, index.at(j).seconds);
        // Several key frames may share a second: take j itself then.
        const int pick = index.at(chosen).seconds == index.at(j).seconds ? j : chosen;
        const int n = keyFrameAt[size_t(pick)];
        b.host->shown = shownAt[n];
        b.host->texture = shownAt[n];
        AData buffer;
        int deltas = 0;
        ASSERT_TRUE(rebuildKeyFrame(source, index, pick, head.keyFrameLength, buffer, deltas));
        ATArray<AString> mismatches;
        ASSERT_TRUE(restoreKeyFrame(b.machine.get(), head.recDevices, buffer, &mismatches));
        for (const AString &m : mismatches)
            ADD_FAILURE() << "Recovered record not equal! " << text(m);
        b.host->sampleTick = index.at(pick).tick;
        ASSERT_TRUE(source.seekTo(index.at(pick).filePos + index.at(pick).total));
        const FrameHash f = hashNow(b);
        EXPECT_TRUE(f.blocks == a[size_t(n)].blocks) << "restored blocks differ:" << differs(f, a[size_t(n)]);
        follow(b, n, to, what);
    }

    // Everything, in order.
    void run()
    {
        recordRunA();
        if (::testing::Test::HasFatalFailure())
            return;
        checkLoads();
        checkReplay();
        gFrontend = runA->host.get();
        runA.reset();
    }

private:
    std::unique_ptr<recordingWriter> writerOwner;
};

} // namespace statediff
