// Replaying recordings on a fake machine: the head checks, the key-frame
// index, seeking by rebuilding key frames, and the refusals of damaged or
// foreign files (the machine stays untouched).
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "atranslation.h"
#include "player.h"
#include "recorder.h"
#include "savestate_rig.h"

namespace {

// FakeBox with a default of 300 bytes of "vram". The head table builds it with 301 bytes or 1 MiB
// so the machine's layout no longer matches the one in the file.
class PlayBox : public FakeBox
{
public:
    explicit PlayBox(size_t vram = 300) : FakeBox(vram) {}
    // Matches the formatVersion 7 that record() writes into the "PVER" field; the head row with 8
    // in the file expects a refusal that names both numbers.
    uint16_t formatVersion() override { return 7; }
};

// One recorded option, "region", with a Cyrillic title. The fault texts name an option by its
// title, and dropping every "OPTN" chunk must give MissingOption.
PlatformInfo playInfo()
{
    PlatformInfo info;
    OptionInfo o;
    o.name = "region";
    o.titles.append(AString("Регион"));
    o.flags = OptionInfo::Recorded;
    info.options.append(o);
    return info;
}

// A recording of `frames` key frames after the head, one a second at 100 Hz.
struct Take
{
    std::vector<uint8_t> bytes;
    // kept[0] is the machine right after writeHead (the head's own key frame), so kept holds
    // frames + 1 snapshots, one per index entry.
    std::vector<std::vector<std::vector<uint8_t>>> kept; // machine at each key frame
};

// Key frame k is written after k steps with the time 100 * k at a rate of 100, so it falls at
// second k; the option value 3 is the one the seek test reads back. A false from keyFrame (a
// changed block layout) fails the test at once.
Take record(int frames, int period = 1)
{
    PlayBox box;
    recordingMemorySink sink;
    recordingWriter writer(&sink);
    recordingHead head;
    head.machineName = "PlayBox";
    head.formatVersion = 7;
    head.sampleRate = 100;
    ATArray<int> values;
    values.append(3);
    writer.writeHead(&box, head, playInfo(), values);
    Take t;
    t.kept.push_back(box.snapshot());
    for (int k = 1; k <= frames; ++k) {
        box.step(k, 10);
        writer.writeSeed(uint32_t(k));
        EXPECT_TRUE(writer.keyFrame(&box, period, uint32_t(100 * k)));
        t.kept.push_back(box.snapshot());
    }
    t.bytes = toVec(sink.bytes);
    return t;
}

// The chunks of a file as plain records, for damaging them.
struct Raw
{
    uint32_t tag, flags, third;
    std::vector<uint8_t> body;
};

// Cuts a file into chunks, each a 16-byte head of four little-endian words: tag, flags, a third
// word and the total length including the head. The body is the remaining total - 16 bytes. The
// loop expects each total to be at least 16 and to end inside the buffer, as in the writer's own
// output.
std::vector<Raw> split(const std::vector<uint8_t> &b)
{
    std::vector<Raw> out;
    for (size_t at = 0; at + 16 <= b.size();) {
        const uint32_t total = le32(b, at + 12);
        out.push_back({le32(b, at), le32(b, at + 4), le32(b, at + 8),
                       std::vector<uint8_t>(b.begin() + long(at + 16), b.begin() + long(at + total))});
        at += total;
    }
    return out;
}

// Inverse of split, but the total is recomputed from the body, so an edit that resizes a body
// still frames correctly. An edited third word is kept as it is, which is how a name can be made
// longer than its chunk.
std::vector<uint8_t> join(const std::vector<Raw> &chunks)
{
    std::vector<uint8_t> out;
    for (const Raw &c : chunks) {
        const size_t at = out.size();
        out.resize(at + 16);
        putLe32(out, at, c.tag);
        putLe32(out, at + 4, c.flags);
        putLe32(out, at + 8, c.third);
        putLe32(out, at + 12, uint32_t(16 + c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
    }
    return out;
}

// Flags 0 and third = the name's length, with the name then the payload as the body;
// plain(kTagItem, "ghost", {0, 0, 0, 0}) gives a third of 5 and a 9-byte body.
Raw plain(uint32_t tag, const std::string &name, std::vector<uint8_t> payload)
{
    Raw r{tag, 0, uint32_t(name.size()), std::vector<uint8_t>(name.begin(), name.end())};
    r.body.insert(r.body.end(), payload.begin(), payload.end());
    return r;
}

// Reads the head from the start of the bytes; the machine is passed so the devices, blocks and
// versions in the file are checked against it.
bool parseHead(const std::vector<uint8_t> &bytes, PlayBox &box, recordingHeadInfo &head,
               recordingHeadFault &fault)
{
    recordingMemorySource source(bytes.data(), int64_t(bytes.size()));
    return readRecordingHead(source, &box, playInfo(), head, fault);
}

TEST(PlayerSeek, EveryPositionRestoresItsKeyFrame)
{
    const Take take = record(40);
    PlayBox box;
    recordingHeadInfo head;
    recordingHeadFault fault;
    ASSERT_TRUE(parseHead(take.bytes, box, head, fault)) << recordingHeadFaultLine(fault).constData();
    ASSERT_TRUE(head.options.contains(AString("region")));
    EXPECT_EQ(head.options.valueAt(head.options.indexOf(AString("region"))), 3);

    recordingMemorySource source(take.bytes.data(), int64_t(take.bytes.size()));
    uint32_t seconds = 0;
    const ATArray<recFrameInfo> frames = indexRecording(source, 100, seconds);
    // The head's own key frame plus the 40 written by record().
    ASSERT_EQ(frames.length(), 41);
    EXPECT_EQ(seconds, 40u);
    EXPECT_EQ(frames.at(0).flags & kRecordingDelta, 0u);
    EXPECT_EQ(frames.at(31).flags & kRecordingDelta, 0u); // the second full one

    // {bar position, key frame, deltas applied}
    const struct { uint32_t at; int frame; int deltas; } cases[] = {
        {0, 0, 0}, {3, 3, 3}, {12, 12, 12}, {30, 30, 30}, {31, 31, 0}, {33, 33, 2},
        {40, 40, 9}, {1000, 40, 9}, {7, 7, 7}, {0, 0, 0}};
    // The period is 1, so each full frame is followed by 30 deltas: frames 0 and 31 are full.
    // Position 33 picks frame 33 and rebuilds it from 31 with 2 deltas; 40 needs 9. A position
    // past the end (1000) clamps to the last frame, and the repeated 0 checks that seeking back
    // works.
    for (const auto &c : cases) {
        const int chosen = chooseKeyFrame(frames, c.at);
        ASSERT_EQ(chosen, c.frame) << c.at;
        AData buffer;
        // Starts at -1, so a rebuild that never sets the count fails the check.
        int deltas = -1;
        ASSERT_TRUE(rebuildKeyFrame(source, frames, chosen, head.keyFrameLength, buffer, deltas));
        EXPECT_EQ(deltas, c.deltas) << c.at;
        ATArray<AString> mismatches;
        ASSERT_TRUE(restoreKeyFrame(&box, head.recDevices, buffer, &mismatches));
        EXPECT_TRUE(mismatches.isEmpty());
        // The restored machine must equal the snapshot taken right after that key frame was
        // written.
        EXPECT_EQ(box.snapshot(), take.kept[size_t(c.frame)]) << c.at;
    }
}

TEST(PlayerSeek, DamagedKeyFramesLeaveTheMachineAlone)
{
    const Take take = record(5);
    PlayBox box;
    recordingHeadInfo head;
    recordingHeadFault fault;
    ASSERT_TRUE(parseHead(take.bytes, box, head, fault));
    recordingMemorySource whole(take.bytes.data(), int64_t(take.bytes.size()));
    uint32_t seconds = 0;
    const ATArray<recFrameInfo> frames = indexRecording(whole, 100, seconds);
    ASSERT_EQ(frames.length(), 6);

    // A delta cut short: the rebuild fails before the machine is touched.
    std::vector<uint8_t> cut(take.bytes.begin(), take.bytes.begin() + long(frames.at(5).filePos + 20));
    // The file ends 20 bytes into key frame 5's chunk, only 4 bytes past its 16-byte head.
    recordingMemorySource source(cut.data(), int64_t(cut.size()));
    AData buffer;
    int deltas = 0;
    EXPECT_FALSE(rebuildKeyFrame(source, frames, 5, head.keyFrameLength, buffer, deltas));
    // A length one past the real key-frame length, then an index one past the six entries.
    EXPECT_FALSE(rebuildKeyFrame(whole, frames, 5, head.keyFrameLength + 1, buffer, deltas));
    EXPECT_FALSE(rebuildKeyFrame(whole, frames, 6, head.keyFrameLength, buffer, deltas));
    // The buffer started empty and none of the three refused rebuilds left anything in it.
    EXPECT_TRUE(buffer.isEmpty());

    // A restore the machine refuses puts the earlier state back.
    ASSERT_TRUE(rebuildKeyFrame(whole, frames, 4, head.keyFrameLength, buffer, deltas));
    // Moves the machine away from key frame 4, so a restore that took effect would show in the
    // snapshot.
    box.step(99, 30);
    const auto before = box.snapshot();
    // The video device refuses one restore; restoreKeyFrame must then put back every device it
    // already changed.
    box.video->failRestores = 1;
    EXPECT_FALSE(restoreKeyFrame(&box, head.recDevices, buffer));
    EXPECT_EQ(box.snapshot(), before);
}

TEST(PlayerIndex, BrokenChunkEndsTheIndexAndRateZeroGivesNone)
{
    Take take = record(5);
    uint32_t seconds = 0;
    {
        recordingMemorySource source(take.bytes.data(), int64_t(take.bytes.size()));
        // A rate of 0 yields an empty index.
        EXPECT_TRUE(indexRecording(source, 0, seconds).isEmpty());
    }
    auto chunks = split(take.bytes);
    // Third key frame after the head gets a total of 0 (would loop for ever).
    std::vector<uint8_t> bytes = join(chunks);
    // Finds the file offset of the fourth "SAVE" chunk: the head's key frame counts as the first,
    // so this is the third after the head. Summing 16 + body size equals each chunk's total, as
    // join writes it.
    size_t at = 0;
    int saves = 0;
    for (const Raw &c : chunks) {
        if (c.tag == kTagSave && ++saves == 4)
            break;
        at += 16 + c.body.size();
    }
    putLe32(bytes, at + 12, 0);
    recordingMemorySource source(bytes.data(), int64_t(bytes.size()));
    // Only the head's key frame and the two after it come before the chunk with a total of 0.
    EXPECT_EQ(indexRecording(source, 100, seconds).length(), 3);
}

// Every way a head can fail, each told in the player's words with what it
// names; the machine is never touched.
TEST(PlayerHead, RefusesWhatDoesNotFitInThePlayersWords)
{
    using F = recordingHeadFault;
    const Take take = record(2);
    using Edit = std::function<void(std::vector<Raw> &)>;
    // Edits only the first chunk with the tag; the rest are left as they are.
    auto each = [](uint32_t tag, std::function<void(Raw &)> f) {
        return Edit([tag, f](std::vector<Raw> &cs) {
            for (Raw &c : cs)
                if (c.tag == tag) {
                    f(c);
                    return;
                }
        });
    };
    auto dropAll = [](uint32_t tag) {
        return Edit([tag](std::vector<Raw> &cs) {
            cs.erase(std::remove_if(cs.begin(), cs.end(), [tag](const Raw &c) { return c.tag == tag; }),
                     cs.end());
        });
    };
    // The first block put before every device.
    const Edit blockFirst = [](std::vector<Raw> &cs) {
        // A copy of the first "ITEM" goes in front of the first "DVER", so a block appears before
        // any device is open.
        for (const Raw &c : cs)
            if (c.tag == kTagItem) {
                const Raw copy = c;
                for (size_t i = 0; i < cs.size(); ++i)
                    if (cs[i].tag == kTagDver) {
                        cs.insert(cs.begin() + long(i), copy);
                        return;
                    }
            }
    };
    // "vram" repeated, each at its place, past the largest key frame (on a
    // machine whose "vram" is 1 MiB).
    const Edit hugeFrame = [](std::vector<Raw> &cs) {
        // Adds 1099 copies of the first "vram" block, at offsets 1 MiB apart from the original. On
        // a machine with 1 MiB of vram each copy is at its place, and the 1100 MiB in total exceed
        // 1 GiB.
        for (size_t i = 0; i < cs.size(); ++i) {
            Raw &c = cs[i];
            // The name is the first third bytes of the body; the payload after it starts with the
            // block's offset.
            if (c.tag != kTagItem || std::string(c.body.begin(), c.body.begin() + c.third) != "vram")
                continue;
            std::vector<uint8_t> at(c.body.begin() + c.third, c.body.end());
            const uint32_t first = le32(at, 0);
            std::vector<Raw> copies;
            for (uint32_t k = 1; k < 1100; ++k) {
                putLe32(at, 0, first + (k << 20));
                copies.push_back(plain(kTagItem, "vram", at));
            }
            cs.insert(cs.begin() + long(i) + 1, copies.begin(), copies.end());
            return;
        }
    };
    // A block the machine itself (the device of the empty path) lacks.
    const Edit machineBlock = [](std::vector<Raw> &cs) {
        // The "DVER" with an empty name is the machine itself, which gets an extra block "ghost".
        for (size_t i = 0; i < cs.size(); ++i)
            if (cs[i].tag == kTagDver && cs[i].third == 0) {
                cs.insert(cs.begin() + long(i) + 1, plain(kTagItem, "ghost", {0, 0, 0, 0}));
                return;
            }
    };
    struct Case
    {
        const char *what;
        Edit edit;
        F::Code code;
        // A null text checks only the code; vram sizes the machine the head is read against.
        const char *text; // the exact words, where the row pins them
        size_t vram;
    };
    const Case cases[] = {
        {"unchanged", [](std::vector<Raw> &) {}, F::None, "", 300},
        {"another machine name", each(kTagPver, [](Raw &c) { c = plain(kTagPver, "Other:7:9.9", {}); }),
         F::None, "", 300},
        {"no key frame", dropAll(kTagSave), F::NoKeyFrame, "файл обрывается до первого ключевого кадра", 300},
        {"a name longer than its chunk", each(kTagOptn, [](Raw &c) { c.third = 99; }), F::Broken,
         "заголовок или первый ключевой кадр не читается", 300},
        {"first key frame broken", each(kTagSave, [](Raw &c) { c.body.resize(c.body.size() / 2); }),
         F::Broken, nullptr, 300},
        {"format 2.0", each(kTagRecr, [](Raw &c) { c = plain(kTagRecr, "2.0", {}); }), F::Format, nullptr, 300},
        {"no version field", each(kTagPver, [](Raw &c) { c = plain(kTagPver, "PlayBox", {}); }),
         F::NoMachineVersion, nullptr, 300},
        {"an empty version field", each(kTagPver, [](Raw &c) { c = plain(kTagPver, "PlayBox::2.8.J", {}); }),
         F::NoMachineVersion, "в заголовке не указана версия машины", 300},
        {"another format version", each(kTagPver, [](Raw &c) { c = plain(kTagPver, "PlayBox:8:2.8.J", {}); }),
         F::MachineVersion, "она сделана для машины версии 8, а эта машина версии 7", 300},
        {"short option", each(kTagOptn, [](Raw &c) { c.body.resize(c.third + 2); }), F::ShortOption,
         "повреждена настройка «Регион»", 300},
        {"short device version", each(kTagDver, [](Raw &c) { c.body.resize(c.third); }),
         F::ShortDeviceVersion, nullptr, 300},
        {"missing device", each(kTagDver, [](Raw &c) { c = plain(kTagDver, "cpu/clock", {7, 0}); }),
         F::MissingDevice, "в машине нет устройства cpu/clock", 300},
        {"device version", each(kTagDver, [](Raw &c) { c.body[c.third] = 8; }), F::DeviceVersion,
         "устройство cpu/timer в ней версии 8, а в машине версии 7", 300},
        {"block before its device", blockFirst, F::BlockWithoutDevice, nullptr, 300},
        {"short block", each(kTagItem, [](Raw &c) { c.body.resize(c.third + 2); }), F::ShortBlock,
         nullptr, 300},
        {"missing block", each(kTagItem, [](Raw &c) { c = plain(kTagItem, "cnt", {0, 0, 0, 0}); }),
         F::MissingBlock, "у устройства cpu/timer нет блока состояния cnt", 300},
        {"missing block of the machine", machineBlock, F::MissingBlock,
         "у устройства FakeBox нет блока состояния ghost", 300},
        {"offset off by one", each(kTagItem, [](Raw &c) { c.body[c.third] = 1; }), F::BlockOutOfPlace,
         "блок состояния count устройства cpu/timer не на своём месте", 300},
        {"a machine whose block is larger", [](std::vector<Raw> &) {}, F::BlockOutOfPlace, nullptr, 301},
        {"key frame past 1 GiB", hugeFrame, F::KeyFrameTooLarge, "ключевой кадр больше 1 ГБ", 1 << 20},
        {"first key frame a delta", each(kTagSave, [](Raw &c) { c.flags |= kRecordingDelta; }),
         F::KeyFrameMismatch, nullptr, 300},
        {"missing recorded option", dropAll(kTagOptn), F::MissingOption,
         "в ней не записана настройка «Регион»", 300},
    };
    // A Russian word means three lowercase Cyrillic letters in a row; any ASCII letter left over
    // fails the row.
    const QRegularExpression russianWord(QStringLiteral("[а-яё]{3}"));
    const QRegularExpression latinLetter(QStringLiteral("[A-Za-z]"));
    std::set<int> told;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto chunks = split(take.bytes);
        c.edit(chunks);
        // A fresh machine for each row; its snapshot before the read proves that no refusal
        // touches it.
        PlayBox box(c.vram);
        const auto untouched = box.snapshot();
        recordingHeadInfo head;
        recordingHeadFault fault;
        EXPECT_EQ(parseHead(join(chunks), box, head, fault), c.code == F::None);
        EXPECT_EQ(fault.code, c.code);
        EXPECT_EQ(box.snapshot(), untouched);
        // Built for every row: for None it must be empty, and the log line must be empty too.
        const QString text = recordingHeadFaultText(fault, playInfo());
        if (c.text) {
            EXPECT_EQ(text.toStdString(), c.text);
        }
        if (c.code == F::None) {
            EXPECT_TRUE(text.isEmpty());
            EXPECT_EQ(recordingHeadFaultLine(fault).length(), 0);
            continue;
        }
        told.insert(c.code);
        EXPECT_GT(recordingHeadFaultLine(fault).length(), 0);
        // Russian words around the names the fault carries (an option goes
        // by its title): no Latin letter once the names are taken out.
        QString rest = text;
        // Removes the device and block names the fault carries; an option is shown by its Cyrillic
        // title, so its Latin name is not in the text to remove.
        for (const AString &name : {fault.device, fault.name})
            if (!name.isEmpty())
                rest.remove(name.toQString());
        EXPECT_TRUE(rest.contains(russianWord)) << text.toStdString();
        EXPECT_FALSE(rest.contains(latinLetter)) << text.toStdString();
    }
    // Compares the number of distinct codes the rows produced with MissingOption's value, which
    // the comment reads as every fault but None.
    EXPECT_EQ(told.size(), size_t(F::MissingOption)); // every fault but None
}

// The player's words go through the translation table as whole texts with
// their places, filled after: one translation serves every device.
TEST(PlayerHead, FaultTextsAreTranslatedBeforeTheNamesGoIn)
{
    recordingHeadFault fault;
    fault.code = recordingHeadFault::MissingDevice;
    // The device name holds a place marker of its own; it must come out literally, which holds
    // only if the whole text is translated first and the name is filled in after.
    fault.device = "cpu/%2";
    addTranslation(AString("в машине нет устройства %1"), AString("no device %1 in the machine"));
    EXPECT_EQ(recordingHeadFaultText(fault, playInfo()).toStdString(), "no device cpu/%2 in the machine");
    // The log line stays in its own words whatever translation is registered.
    addTranslation(AString("в машине нет устройства %1"), AString());
    EXPECT_EQ(recordingHeadFaultLine(fault), AString("missing device cpu/%2"));
}

} // namespace
