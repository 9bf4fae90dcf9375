// The recording writer over a fake machine: the head's order and bytes, the
// key-frame schedule, XOR deltas and the stop on a changed block layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder.h"
#include "recording_format.h"
#include "savestate_rig.h"

namespace {

// FakeBox plus a device without blocks and a log of option calls.
class RecBox : public FakeBox
{
public:
    // A FakeBox with 512 bytes of "vram", plus the device "bare", which has no blocks.
    RecBox() : FakeBox(512) { bare = new BytesDevice("bare", this, 9); }
    // Records each call instead of acting on it; the head test expects the forced-off option alone
    // to be set, to 0.
    void setOption(int index, int value) override { optionCalls.push_back({index, value}); }
    BytesDevice *bare;
    std::vector<std::pair<int, int>> optionCalls;
};

struct Chunk
{
    std::string tag;
    uint32_t flags;
    uint32_t third;
    std::string name;
    std::vector<uint8_t> payload;
};

std::string tagText(uint32_t tag)
{
    // Low byte first, so the lowest byte of the tag is its first character.
    return std::string{char(tag), char(tag >> 8), char(tag >> 16), char(tag >> 24)};
}

// Reads until no chunk is left and expects recordingEnd, so a broken chunk fails the caller. The
// key-frame length lets "SAVE" bodies be unpacked to that many bytes.
std::vector<Chunk> parse(const AData &bytes, int keyFrameLength)
{
    recordingBufferSource source(bytes.constData(), bytes.length());
    std::vector<Chunk> out;
    recordingChunk c;
    recordingReadResult r;
    while ((r = readRecordingChunk(source, c, keyFrameLength)) == recordingChunkRead)
        out.push_back({tagText(c.head.tag), c.head.flags, c.head.nameLength,
                       std::string(c.name.constData(), size_t(c.name.length())), toVec(c.payload)});
    EXPECT_EQ(r, recordingEnd);
    return out;
}

// The machine's blocks laid end to end in snapshot order; "SAVE" bodies and rebuilt deltas are
// compared with this.
std::vector<uint8_t> keyFrameOf(RecBox &box)
{
    std::vector<uint8_t> all;
    for (const auto &b : box.snapshot())
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

PlatformInfo infoWithOptions()
{
    PlatformInfo info;
    // Only "region" and "model" carry Recorded, so only they get "OPTN" chunks, with values[1] = 1
    // and values[3] = -2. "turbo" is ForcedOff and "plain" is neither.
    const int flags[] = {0, OptionInfo::Recorded, OptionInfo::ForcedOff, OptionInfo::Recorded | 3};
    const char *names[] = {"plain", "region", "turbo", "model"};
    for (int i = 0; i < 4; ++i) {
        OptionInfo o;
        o.name = names[i];
        o.flags = flags[i];
        info.options.append(o);
    }
    return info;
}

// The head and its first key frame are written in the constructor, so every test starts just after
// them.
struct Recorded
{
    RecBox box;
    recordingMemorySink sink;
    recordingWriter writer;
    // packBuffer: the owner's scratch (null: the writer's own).
    explicit Recorded(int sampleRate = 44100, AData *packBuffer = nullptr) : writer(&sink, packBuffer)
    {
        recordingHead head;
        head.machineName = "RecBox";
        head.formatVersion = 7;
        head.timeText = AData("Mon Dec 14 19:00:00 2026", 24);
        head.signatureSlots.append(AString("CARTRIDGE"));
        head.signatures.append(AData("sig", 3));
        head.sampleRate = uint32_t(sampleRate);
        ATArray<int> values;
        for (int v : {5, 1, 1, -2})
            values.append(v);
        writer.writeHead(&box, head, infoWithOptions(), values);
    }
};

TEST(RecorderHead, OrderNamesAndFirstKeyFrame)
{
    Recorded r;
    const std::vector<uint8_t> frame = keyFrameOf(r.box);
    const auto chunks = parse(r.sink.bytes, int(frame.size()));
    std::vector<std::string> tags;
    for (const Chunk &c : chunks)
        tags.push_back(c.tag + (c.name.empty() ? "" : ":" + c.name));
    // Devices in post-order: timer under cpu, then cpu, video, bare, the root.
    const std::vector<std::string> expected = {
        "RECR:2.1", "PVER:RecBox:7:2.8.J", "TIME", "IMAG", "SIGN:CARTRIDGE",
        "OPTN:region", "OPTN:model",
        "DVER:cpu/timer", "ITEM:count",
        "DVER:cpu", "ITEM:regs", "ITEM:empty",
        "DVER:video", "ITEM:vram", "ITEM:mega",
        "DVER:bare",
        "DVER", "ITEM:TickCounter",
        "SMRT", "SAVE"};
    EXPECT_EQ(tags, expected);

    // 16 bytes of head plus the 3 bytes of "2.1".
    const uint32_t recrTotal = le32(toVec(r.sink.bytes), 12);
    EXPECT_EQ(recrTotal, 19u);
    EXPECT_EQ(chunks[2].payload, toVec(AData("Mon Dec 14 19:00:00 2026", 24)));
    EXPECT_EQ(chunks[4].payload, (std::vector<uint8_t>{'s', 'i', 'g'}));
    EXPECT_EQ(le32(chunks[5].payload, 0), 1u);
    // -2 is stored as its 32-bit two's complement.
    EXPECT_EQ(le32(chunks[6].payload, 0), uint32_t(-2));
    // Only the forced option is touched on the machine, and set to 0.
    EXPECT_EQ(r.box.optionCalls, (std::vector<std::pair<int, int>>{{2, 0}}));
    // Versions and offsets that tile the buffer.
    EXPECT_EQ(chunks[7].payload, (std::vector<uint8_t>{7, 0}));
    // Each offset is the previous one plus that block's size: count 1 byte, regs 64, vram 512
    // (from FakeBox(512)); empty and mega add nothing.
    const std::vector<uint32_t> offsets = {0, 1, 65, 65, 577, 577};
    std::vector<uint32_t> got;
    for (const Chunk &c : chunks)
        if (c.tag == "ITEM")
            got.push_back(le32(c.payload, 0));
    EXPECT_EQ(got, offsets);
    // chunks[18] is "SMRT", which holds the sample rate.
    EXPECT_EQ(le32(chunks[18].payload, 0), 44100u);
    const Chunk &save = chunks.back();
    EXPECT_EQ(save.flags, 6u);
    // The first key frame is full and stores 0 in its third word.
    EXPECT_EQ(save.third, 0u);
    EXPECT_EQ(save.payload, frame);
    // Five devices: cpu/timer, cpu, video, bare and the machine itself.
    ASSERT_EQ(r.writer.recDevices.length(), 5);
    EXPECT_EQ(r.writer.recDevices.at(3).blocks.length(), 0); // "bare"
}

TEST(RecorderKeyFrames, DeltasPerFullFollowThePeriod)
{
    // The table matches 60 / (period + 1) rounded up, with periods below 1 giving 60: period 10
    // gives 60 / 11 = 5.45, so 6.
    const struct { int period, deltas; } cases[] = {
        {-1, 60}, {0, 60}, {1, 30}, {2, 20}, {5, 10}, {10, 6}, {30, 2}, {59, 1}, {600, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(recordingWriter::deltaLimit(c.period), c.deltas) << c.period;
        // Written: the first full frame, then the run of deltas, then a full.
        Recorded r;
        // deltas + 2 frames after the head's full one: the run of deltas, then a full frame, then
        // one more delta.
        for (int k = 0; k < c.deltas + 2; ++k) {
            r.box.step(k);
            ASSERT_TRUE(r.writer.keyFrame(&r.box, c.period, uint32_t(k + 1)));
        }
        const auto chunks = parse(r.sink.bytes, int(keyFrameOf(r.box).size()));
        std::string kinds;
        for (const Chunk &ch : chunks)
            if (ch.tag == "SAVE")
                kinds += (ch.flags & 1) ? 'd' : 'F';
        EXPECT_EQ(kinds, "F" + std::string(size_t(c.deltas), 'd') + "Fd") << c.period;
    }
}

TEST(RecorderKeyFrames, FirstDueAtOneSecondOfAudio)
{
    Recorded r;
    uint32_t tick = 0;
    int frame = 0;
    // Steps 735 ticks a frame; at 44100 ticks a second that is 60 frames before the first key
    // frame is due.
    while (!r.writer.keyFrameDue(tick, 1)) {
        tick += 735;
        ++frame;
    }
    EXPECT_EQ(frame, 60);
    EXPECT_EQ(tick, 44100u);
    // Period 0: due before every frame.
    EXPECT_TRUE(r.writer.keyFrameDue(0, 0));
}

TEST(RecorderKeyFrames, DeltasRebuildEveryFrame)
{
    Recorded r;
    std::vector<std::vector<uint8_t>> kept = {keyFrameOf(r.box)};
    for (int k = 0; k < 5; ++k) {
        if (k != 2) // frame 3 equals frame 2
            r.box.step(k, 20);
        ASSERT_TRUE(r.writer.keyFrame(&r.box, 1, uint32_t(1000 * (k + 1))));
        kept.push_back(keyFrameOf(r.box));
    }
    const auto chunks = parse(r.sink.bytes, int(kept[0].size()));
    std::vector<uint8_t> rebuilt;
    size_t n = 0;
    for (const Chunk &c : chunks) {
        if (c.tag != "SAVE")
            continue;
        if (c.flags & 1) {
            ASSERT_EQ(c.payload.size(), rebuilt.size());
            // n counts key frames from the head's full one as 0; with the step skipped at k = 2,
            // key frame 3 equals key frame 2.
            if (n == 3) { // an unchanged machine gives an all-zero delta
                EXPECT_EQ(c.payload, std::vector<uint8_t>(rebuilt.size(), 0));
            }
            for (size_t i = 0; i < rebuilt.size(); ++i)
                rebuilt[i] ^= c.payload[i];
            // A delta's third word carries its time, 1000 * n as written below.
            EXPECT_EQ(c.third, 1000u * n);
        } else {
            rebuilt = c.payload;
        }
        ASSERT_LT(n, kept.size());
        EXPECT_EQ(rebuilt, kept[n]) << "key frame " << n;
        ++n;
    }
    EXPECT_EQ(n, kept.size());
}

TEST(RecorderKeyFrames, ChangedLayoutWritesNothing)
{
    // Each change alters the layout recorded in the head, so keyFrame must refuse and write no
    // bytes.
    const std::vector<std::function<void(RecBox &)>> changes = {
        [](RecBox &b) { b.video->add("vram", 513); },           // size changed
        [](RecBox &b) { b.video->name = "screen"; },            // device gone
        [](RecBox &b) { b.cpu->blockMap.remove(AString("regs")); }, // block gone
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        Recorded r;
        const int before = r.sink.bytes.length();
        changes[i](r.box);
        EXPECT_FALSE(r.writer.keyFrame(&r.box, 1, 44100)) << i;
        EXPECT_EQ(r.sink.bytes.length(), before) << i;
    }
}

TEST(RecorderStream, SeedAndInputChunks)
{
    Recorded r;
    const int before = r.sink.bytes.length();
    r.writer.writeSeed(0xDEADBEEF);
    ATArray<feInputData> pads(1);
    pads[0].type = 0;
    pads[0].values[3].state = 1;
    r.writer.writeInput(pads, 77, 1234);
    // Only the bytes after the head; it holds no "SAVE", so a key-frame length of 0 will do.
    AData tail(r.sink.bytes.constData() + before, r.sink.bytes.length() - before);
    const auto chunks = parse(tail, 0);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].tag, "SEED");
    EXPECT_EQ(le32(chunks[0].payload, 0), 0xDEADBEEFu);
    EXPECT_EQ(chunks[1].tag, "INPT");
    EXPECT_EQ(chunks[1].flags, 6u);
    // The third word carries the last argument; the tick 77 travels inside the payload and comes
    // back from decodeRecordingInput.
    EXPECT_EQ(chunks[1].third, 1234u);
    ATArray<feInputData> back;
    uint32_t tick = 0;
    ASSERT_TRUE(decodeRecordingInput(toData(chunks[1].payload), back, tick));
    EXPECT_EQ(tick, 77u);
    ASSERT_EQ(back.length(), 1);
    EXPECT_EQ(back[0].values[3].state, 1);
}

// One scratch buffer of the owner packs every chunk written and holds every
// body read: the bytes are those of a writer with a buffer of its own, the
// chunks read back are the same, and no body needs a new block.
TEST(RecorderStream, OneScratchBufferWritesAndReadsEveryChunk)
{
    AData scratch;
    Recorded shared(44100, &scratch), own;
    for (int k = 0; k < 3; ++k) {
        for (Recorded *r : {&shared, &own}) {
            r->box.step(k, 20);
            ASSERT_TRUE(r->writer.keyFrame(&r->box, 1, uint32_t(1000 * (k + 1))));
            r->writer.writeSeed(uint32_t(k));
        }
    }
    EXPECT_EQ(toVec(shared.sink.bytes), toVec(own.sink.bytes));
    // The scratch block's address after writing; if reading had reallocated, the check at the end
    // would fail.
    const uint8_t *block = scratch.constData();
    ASSERT_GT(scratch.capacity(), 0);
    const int keyFrameLength = int(keyFrameOf(own.box).size());
    auto readBack = [&](AData *buffer) {
        recordingBufferSource source(shared.sink.bytes.constData(), shared.sink.bytes.length());
        std::vector<uint8_t> all;
        recordingChunk c;
        recordingReadResult r;
        // A null fail line; buffer is either the shared scratch or null, in which case the reader
        // uses its own.
        while ((r = readRecordingChunk(source, c, keyFrameLength, nullptr, buffer)) == recordingChunkRead) {
            const std::vector<uint8_t> name = toVec(AData(c.name.constData(), c.name.length()));
            all.insert(all.end(), name.begin(), name.end());
            const std::vector<uint8_t> payload = toVec(c.payload);
            all.insert(all.end(), payload.begin(), payload.end());
        }
        EXPECT_EQ(r, recordingEnd);
        return all;
    };
    EXPECT_EQ(readBack(&scratch), readBack(nullptr));
    EXPECT_EQ(scratch.constData(), block);
}

} // namespace
