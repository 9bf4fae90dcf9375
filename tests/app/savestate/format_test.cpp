// State-file heads and recording chunks: exact bytes, round trips, and
// damaged input refused without reading past it.
#include <gtest/gtest.h>

#include "acodec.h"
#include "recording_format.h"
#include "savestate_format.h"
#include "savestate_rig.h"

namespace {

std::vector<uint8_t> bytesOf(const AData &d)
{
    return toVec(d);
}

TEST(StateHead, BytesForSmsAndTags)
{
    const std::vector<uint8_t> want = {0x73, 0x74, 0x61, 0x74, 0x65, 0x2d, 0x78, 0x00,
                                       0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                       0x53, 0x00, 0x4d, 0x00, 0x53, 0x00};
    // The name follows 16 fixed head bytes as 16-bit little-endian units, so three characters give
    // six bytes and 22 in all, the layout the next test checks for one unit.
    EXPECT_EQ(bytesOf(stateFileHead("SMS")), want);
    // A station on an empty file writes exactly that head and holds no state.
    MemStation s({}, true, "SMS");
    EXPECT_TRUE(s->isOpen());
    EXPECT_EQ(s->count(), 0);
    EXPECT_EQ(s.mem->data, want);

    EXPECT_EQ(kTagRoot, 0x544F4F52u);
    EXPECT_EQ(tagText(kTagCrc), "CRC ");
    EXPECT_EQ(tagText(kTagDev), "DEV ");
    EXPECT_EQ(tagText(kTagRec), "REC ");
    EXPECT_EQ(tagText(kTagInpt), "INPT");
}

TEST(StateHead, NameUnitsTakeTheLow16BitsOfEachCodePoint)
{
    struct Case { const char *utf8; std::vector<uint16_t> units; } cases[] = {
        {"\xD0\x96", {0x0416}},                 // Ж
        {"\xFF", {0xFFFD}},                     // a lone bad byte
        {"\xF0\x9F\x98\x80", {0xF600}},         // U+1F600, cut to 16 bits
        {"a\xE2\x82", {'a', 0xFFFD, 0xFFFD}},   // a cut sequence: one unit per byte
        {"", {}},
    };
    for (const Case &c : cases) {
        const ATArray<uint16_t> u = stateNameUnits(c.utf8);
        std::vector<uint16_t> got(u.begin(), u.end());
        EXPECT_EQ(got, c.units) << c.utf8;
    }
    // The 18 bytes are the 16 fixed head bytes plus one name unit; the unit 0x0416 is stored low
    // byte first, 0x16 at offset 16 and 0x04 at 17.
    const std::vector<uint8_t> head = bytesOf(stateFileHead("\xD0\x96"));
    ASSERT_EQ(head.size(), 18u);
    EXPECT_EQ(head[16], 0x16);
    EXPECT_EQ(head[17], 0x04);
}

// ---------------------------------------------------------------- recordings

TEST(RecordingChunks, PlainAndPackedLayouts)
{
    // A plain chunk is a 16-byte head of four little-endian 32-bit fields (tag, flags, a third
    // field, total length) followed by the name text. Here the third field is the name length 3,
    // and the total 0x13 = 19 = 16 + 3, with no payload after the name.
    const std::vector<uint8_t> recr = {0x52, 0x45, 0x43, 0x52, 0, 0, 0, 0, 3, 0, 0, 0,
                                       0x13, 0, 0, 0, 0x32, 0x2e, 0x31};
    EXPECT_EQ(bytesOf(plainRecordingChunk(kTagRecr, kRecordingVersion, AData())), recr);

    // The flags field reads 6 for flags 0 here and 7 for kRecordingDelta below, so packing sets
    // those bits and keeps the caller's. An empty payload yields a bare 16-byte head whose third
    // field holds the tick, 12345.
    const std::vector<uint8_t> empty = bytesOf(packedRecordingChunk(kTagInpt, 0, 12345, AData(), 16));
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(le32(empty, 4), 6u);
    EXPECT_EQ(le32(empty, 8), 12345u);
    EXPECT_EQ(le32(empty, 12), 16u);

    // A delta key frame keeps bit 0; its body is bare LZ tokens.
    std::vector<uint8_t> frame(3000, 0);
    frame[100] = 7;
    const AData save = packedRecordingChunk(kTagSave, kRecordingDelta, 99, toData(frame), 4);
    const std::vector<uint8_t> sb = bytesOf(save);
    EXPECT_EQ(le32(sb, 4), 7u);
    AData body;
    lzDecompress(body, sb.data() + 16, int(sb.size() - 16), 3000);
    EXPECT_EQ(toVec(body), frame);

    recordingBufferSource src(sb.data(), int64_t(sb.size()));
    recordingChunk c;
    // The third argument is the expected key frame length; 3000 matches the frame, so the chunk
    // reads and its payload comes back decompressed.
    ASSERT_EQ(readRecordingChunk(src, c, 3000), recordingChunkRead);
    EXPECT_TRUE(c.packed());
    EXPECT_EQ(c.tick(), 99u);
    EXPECT_EQ(toVec(c.payload), frame);
    EXPECT_EQ(readRecordingChunk(src, c), recordingEnd);
}

TEST(RecordingChunks, ReadsASequenceFromAFileAndSkips)
{
    // Four chunks back to back: the version chunk, a named chunk, a seed chunk with an empty name,
    // and a packed input chunk carrying tick 77.
    AData all = plainRecordingChunk(kTagRecr, kRecordingVersion, AData());
    uint8_t seed[4] = {1, 2, 3, 4};
    all += plainRecordingChunk(kTagSign, "CD-ROM", AData(seed, 4));
    all += plainRecordingChunk(kTagSeed, AString(), AData(seed, 4));
    all += packedRecordingChunk(kTagInpt, 0, 5, encodeRecordingInput({}, 77), 16);
    stateMemoryFile f(toVec(all));
    ASSERT_TRUE(f.open(AFileProto::Read));
    recordingFileSource src(&f);
    recordingChunk c;
    ASSERT_EQ(readRecordingChunk(src, c), recordingChunkRead);
    EXPECT_EQ(c.name, AString("2.1"));
    ASSERT_EQ(readRecordingChunk(src, c), recordingChunkRead);
    EXPECT_EQ(c.name, AString("CD-ROM"));
    EXPECT_EQ(toVec(c.payload), std::vector<uint8_t>(seed, seed + 4));
    saveStateChunk head;
    // Skipping yields only the head, yet leaves the source at the next chunk, as the following
    // read shows.
    ASSERT_EQ(skipRecordingChunk(src, head), recordingChunkRead);
    EXPECT_EQ(head.tag, kTagSeed);
    ASSERT_EQ(readRecordingChunk(src, c), recordingChunkRead);
    ATArray<feInputData> in;
    uint32_t tick = 0;
    ASSERT_TRUE(decodeRecordingInput(c.payload, in, tick));
    EXPECT_EQ(tick, 77u);
    EXPECT_EQ(readRecordingChunk(src, c), recordingEnd);

    // A failing read is an error, not the end.
    f.seek(0);
    // After rewinding, the file is told to fail a read, and the reader must report recordingError,
    // kept distinct from recordingEnd and recordingBroken.
    f.failRead(1);
    EXPECT_EQ(readRecordingChunk(src, c), recordingError);
}

feInputData record(int type, std::vector<std::pair<int, feInputValue>> values)
{
    feInputData d;
    d.type = type;
    for (auto &v : values)
        d.values.insert(v.first, v.second);
    return d;
}

TEST(RecordingInput, RoundTripsKeepRecordsAndHashOrder)
{
    // Three cases: no records, one empty record, and three records with a negative type, a
    // negative value and keys out of order. Keys are compared index by index, so their order must
    // survive.
    std::vector<ATArray<feInputData>> cases(3);
    cases[1].append(record(0, {}));
    cases[2].append(record(2, {{5, {0, 1}}, {1, {1, -7}}, {40, {0, 0x7FFF}}}));
    cases[2].append(record(-1, {}));
    cases[2].append(record(1, {{3, {1, 1}}}));
    for (size_t k = 0; k < cases.size(); ++k) {
        const AData payload = encodeRecordingInput(cases[k], 0xDEADBEEF);
        const AData chunk = packedRecordingChunk(kTagInpt, 0, 1, payload, kRecordingInputWindow);
        recordingBufferSource src(chunk.constData(), chunk.length());
        recordingChunk c;
        ASSERT_EQ(readRecordingChunk(src, c), recordingChunkRead);
        ATArray<feInputData> out;
        uint32_t tick = 0;
        ASSERT_TRUE(decodeRecordingInput(c.payload, out, tick)) << k;
        EXPECT_EQ(tick, 0xDEADBEEFu);
        ASSERT_EQ(out.length(), cases[k].length());
        for (int r = 0; r < out.length(); ++r) {
            const feInputData &a = cases[k].at(r), &b = out.at(r);
            EXPECT_EQ(a.type, b.type);
            ASSERT_EQ(a.values.count(), b.values.count());
            for (int e = 0; e < a.values.count(); ++e) {
                EXPECT_EQ(a.values.keyAt(e), b.values.keyAt(e));
                EXPECT_EQ(a.values.valueAt(e).momentary, b.values.valueAt(e).momentary);
                EXPECT_EQ(a.values.valueAt(e).state, b.values.valueAt(e).state);
            }
        }
    }
    // The exact layout of one record with one element.
    ATArray<feInputData> one;
    one.append(record(2, {{9, {1, 3}}}));
    // Every field is a little-endian 32-bit word: record count 1, type 2, element count 1, key 9,
    // the two value numbers 1 and 3 in initializer order, and last the tick 42 (0x2A).
    const std::vector<uint8_t> want = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0,
                                       1, 0, 0, 0, 3, 0, 0, 0, 0x2A, 0, 0, 0};
    EXPECT_EQ(bytesOf(encodeRecordingInput(one, 42)), want);
}

TEST(RecordingInput, ShortOrOverClaimingPayloadsAreRefused)
{
    ATArray<feInputData> in;
    in.append(record(1, {{1, {0, 1}}, {2, {0, 2}}}));
    const std::vector<uint8_t> good = bytesOf(encodeRecordingInput(in, 5));
    // good is 40 bytes: record count, type and element count (12), two elements of 12 bytes each,
    // then the 4-byte tick. Cutting at 20 lands inside the first element, and one extra byte shows
    // that the length must match exactly.
    struct Case { const char *what; std::vector<uint8_t> bytes; } cases[] = {
        {"empty", {}},
        {"count only", {1, 0, 0, 0}},
        {"cut before the tick", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut inside an element", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"trailing byte", [&] { auto b = good; b.push_back(0); return b; }()},
        {"record count of 4 billion", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"element count of 4 billion",
         {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // out starts with one record and tick with 1234, so any partial write by a refused decode
        // would show; each case must leave both untouched.
        ATArray<feInputData> out;
        out.append(record(9, {}));
        uint32_t tick = 1234;
        EXPECT_FALSE(decodeRecordingInput(toData(c.bytes), out, tick)) << c.what;
        EXPECT_EQ(tick, 1234u) << c.what;
        EXPECT_EQ(out.length(), 1) << c.what;
    }
}

TEST(RecordingChunks, BrokenChunksAreToldApartFromTheEnd)
{
    // Builds a bare 16-byte head from its four fields; with pads a head with extra filler bytes.
    auto head = [](uint32_t tag, uint32_t flags, uint32_t third, uint32_t total) {
        std::vector<uint8_t> b(16);
        putLe32(b, 0, tag);
        putLe32(b, 4, flags);
        putLe32(b, 8, third);
        putLe32(b, 12, total);
        return b;
    };
    auto with = [](std::vector<uint8_t> b, size_t extra) {
        b.resize(b.size() + extra, 0x41);
        return b;
    };
    // 2 MiB of zeros as bare LZ tokens: a tiny body past the 1 MiB cap.
    AData huge;
    // 2 << 20 is 2 MiB; all zeros compress to a tiny body, so only a cap on the unpacked size can
    // refuse it.
    std::vector<uint8_t> zeros(2 << 20, 0);
    lzCompress(huge, zeros.data(), int(zeros.size()), 4);
    std::vector<uint8_t> bomb = head(kTagInpt, 6, 0, uint32_t(16 + huge.length()));
    bomb.insert(bomb.end(), huge.constData(), huge.constData() + huge.length());
    std::vector<uint8_t> smallSave = bytesOf(packedRecordingChunk(kTagSave, 0, 0, toData(std::vector<uint8_t>(10, 1)), 4));

    // Totals 0 and 15 fall short of the 16-byte head; total 40 with 26 bytes present ends past the
    // data; name length 9 needs more than the 4 body bytes that total 20 leaves.
    struct Case { const char *what; std::vector<uint8_t> bytes; int keyFrame; } cases[] = {
        {"short head", std::vector<uint8_t>(10, 0), 0},
        {"total 0", head(kTagSeed, 0, 0, 0), 0},
        {"total 15", head(kTagSeed, 0, 0, 15), 0},
        {"end past the data", with(head(kTagSeed, 0, 0, 40), 10), 0},
        {"end far past the data", head(kTagSeed, 0, 0, 0xFFFFFFFF), 0},
        {"name longer than the body", with(head(kTagSign, 0, 9, 20), 4), 0},
        {"packed body that is no LZ stream", with(head(kTagInpt, 6, 0, 18), 2), 0},
        {"packed body past its cap", bomb, 0},
        {"key frame of another length", smallSave, 11},
    };
    for (const Case &c : cases) {
        recordingBufferSource src(c.bytes.data(), int64_t(c.bytes.size()));
        recordingChunk chunk;
        EXPECT_EQ(readRecordingChunk(src, chunk, c.keyFrame), recordingBroken) << c.what;
        recordingBufferSource again(c.bytes.data(), int64_t(c.bytes.size()));
        saveStateChunk h;
        // skipRecordingChunk is checked only for faults in the head and lengths; cases naming a
        // packed body or a key frame are filtered out by their text.
        if (std::string(c.what).find("packed") == std::string::npos &&
            std::string(c.what).find("key") == std::string::npos) {
            EXPECT_EQ(skipRecordingChunk(again, h), recordingBroken) << c.what;
        }
    }
    recordingBufferSource none(nullptr, 0);
    recordingChunk chunk;
    const char *noLine = nullptr;
    EXPECT_EQ(readRecordingChunk(none, chunk, 0, &noLine), recordingEnd);
    EXPECT_EQ(noLine, nullptr);

    // The part that failed, in the player's log words.
    struct Line { const char *what; std::vector<uint8_t> bytes; int keyFrame; const char *line; } lines[] = {
        {"short head", std::vector<uint8_t>(10, 0), 0, "Chunk read fail!"},
        {"total 15", head(kTagSeed, 0, 0, 15), 0, "Chunk read fail!"},
        {"plain body cut", with(head(kTagSeed, 0, 0, 40), 10), 0, "Data read fail!"},
        {"packed body cut", with(head(kTagInpt, 6, 0, 40), 10), 0, "Packed Data read fail!"},
        {"packed body that is no LZ stream", with(head(kTagInpt, 6, 0, 18), 2), 0, "Packed Data read fail!"},
        {"key frame of another length", smallSave, 11, "Packed Data read fail!"},
    };
    for (const Line &c : lines) {
        recordingBufferSource src(c.bytes.data(), int64_t(c.bytes.size()));
        const char *line = nullptr;
        EXPECT_EQ(readRecordingChunk(src, chunk, c.keyFrame, &line), recordingBroken) << c.what;
        EXPECT_STREQ(line, c.line) << c.what;
    }

    // A stream that cannot tell its length still ends on a short body.
    struct Stream : recordingSource {
        std::vector<uint8_t> b;
        size_t p = 0;
        int32_t read(void *buf, int32_t n) override
        {
            // k clamps to the bytes left, so once the vector is used up read returns 0 rather than
            // running past it.
            const size_t k = std::min(size_t(n), b.size() - p);
            if (k)
                std::memcpy(buf, b.data() + p, k);
            p += k;
            return int32_t(k);
        }
    } stream;
    // The head claims a total near 2 GiB while only 100 bytes follow, and this source has nothing
    // but read to tell it so.
    stream.b = with(head(kTagSeed, 0, 0, 0x7FFFFF00), 100);
    EXPECT_EQ(readRecordingChunk(stream, chunk), recordingBroken);
}

} // namespace
