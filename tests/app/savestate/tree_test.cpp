// Device state trees in a state file: the written layout checked by the
// test's own walker, the child walk, checksums, full and delta round trips,
// the refusals of the writer and of the reader, and restoring into devices.
#include <gtest/gtest.h>

#include "acodec.h"
#include "avarint.h"
#include "savestate_rig.h"

namespace {

// Compresses a block in the full format, so a hand-built "REC " chunk can carry the same kind of
// body the writer produces for full records.
std::vector<uint8_t> full(const std::vector<uint8_t> &b)
{
    return toVec(compressFast(b.data(), int(b.size())));
}

// The chunk head at a position of the station's file.
saveChunkEntry entryAt(saveStation &s, int64_t pos)
{
    // Sixteen bytes are the whole chunk head that saveStateChunk::load parses; position records
    // where the chunk starts, so later reads can find its name and data from there.
    uint8_t b[16];
    EXPECT_TRUE(s.readAt(pos, b, 16));
    saveChunkEntry e;
    e.head = saveStateChunk::load(b);
    e.position = pos;
    return e;
}

// Writes a tree at the end of the station's file; its entry.
saveChunkEntry writeTree(saveStation &s, const saveDevState &tree, const saveDevState *prev)
{
    // saveState appends, so the file size before the write is where the new tree chunk starts;
    // reading the head back at that offset gives the entry loadDev needs.
    const int64_t pos = s.file->size();
    EXPECT_TRUE(s.saveState(&tree, prev));
    return entryAt(s, pos);
}

// Children keep the order given here, and checkDev expects the writer to keep that order too.
saveDevState node(const char *name, uint16_t version,
                  std::vector<std::pair<const char *, std::vector<uint8_t>>> blocks,
                  std::vector<saveDevState> children = {})
{
    saveDevState n;
    n.name = name;
    n.version = version;
    for (auto &b : blocks)
        n.blocks.insert(b.first, toData(b.second));
    for (auto &c : children)
        n.children.append(c);
    return n;
}

// A fixed seed gives the same bytes on each run, so sizes and checksums repeat; each byte is the
// low eight bits of one mt19937 draw.
std::vector<uint8_t> randomBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// Compares a parsed "DEV " chunk with the tree it was written from: subdevice chunks come first in
// child order, then one "REC " per block in block order.
void checkDev(const RawChunk &dev, const saveDevState &n)
{
    EXPECT_EQ(dev.tag, "DEV ");
    // The version sits in the top 16 bits of the flags and the low bits stay zero in a full write;
    // version 5 gives 0x00050000.
    EXPECT_EQ(dev.flags, uint32_t(n.version) << 16);
    EXPECT_EQ(dev.name, n.name.constData());
    // The count must match exactly, so an extra or missing chunk under a device fails here before
    // the index checks below.
    ASSERT_EQ(dev.children.size(), size_t(n.children.length() + n.blocks.count()));
    for (int i = 0; i < n.children.length(); ++i)
        checkDev(dev.children[size_t(i)], n.children.at(i));
    for (int i = 0; i < n.blocks.count(); ++i) {
        const RawChunk &rec = dev.children[size_t(n.children.length() + i)];
        const AData &b = n.blocks.valueAt(i);
        EXPECT_EQ(rec.tag, "REC ");
        EXPECT_EQ(rec.flags, 0u);
        EXPECT_EQ(rec.name, n.blocks.keyAt(i).constData());
        // An empty block is written as a record with no body at all, not as a compressed empty
        // payload.
        if (b.isEmpty()) {
            EXPECT_TRUE(rec.body.empty());
            continue;
        }
        ASSERT_FALSE(rec.body.empty());
        // A non-empty full body starts with the byte 0x04 and decompresses back to the block's
        // bytes.
        EXPECT_EQ(rec.body[0], 0x04);
        EXPECT_EQ(toVec(decompress(rec.body.data(), int(rec.body.size()), 0)), toVec(b));
    }
}

TEST(StateTree, FullWriteHasTheLayoutOfTheFormat)
{
    MemStation s;
    const saveDevState tree =
        node("box", 5, {{"a", randomBytes(4096, 1)}, {"e", {}}},
             {node("c1", 2, {{"x", {9}}}, {node("g", 0xFFFF, {{"y", randomBytes(100, 2)}})}),
              node("c2", 0, {})});
    // The station writes its own file head on creation; the walk starts after it, so only the
    // chunks written below are parsed.
    const size_t headSize = s.mem->data.size();
    // The TIME chunk carries the program version as its name: 16 head bytes + 5 name bytes + 23
    // data bytes give the total of 44 checked below.
    ASSERT_TRUE(s->writeChunk(kTagTime, 0, kProgramVersion,
                              AData("07.03.2015 14:05:09.042", 23)));
    // 16 head bytes, an empty name and 4 data bytes give the total of 20 checked below.
    ASSERT_TRUE(s->writeChunk(kTagCrc, 0, AString(), AData("\1\2\3\4", 4)));
    ASSERT_TRUE(s->saveState(&tree, nullptr));

    std::vector<RawChunk> top;
    // Three top-level chunks means the whole tree lands as a single "DEV " chunk after TIME and
    // the checksum chunk.
    ASSERT_TRUE(walkRaw(s.mem->data, headSize, s.mem->data.size(), top));
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].tag, "TIME");
    EXPECT_EQ(top[0].total, 44u);
    EXPECT_EQ(top[0].name, "2.8.J");
    EXPECT_EQ(top[1].total, 20u);
    checkDev(top[2], tree);
}

TEST(StateTree, ChildWalkStopsAtTheFirstBadChild)
{
    // "AAAA" totals 16 + 1 + 2 = 19 bytes and "CCCC" 16; each case below puts a bad chunk between
    // them.
    const auto a = chunk("AAAA", 0, "n", {1, 2});
    const auto c = chunk("CCCC", 0, "", {});
    auto shortTotal = chunk("BBBB", 0, "", {1, 2, 3});
    // Offset 12 of the head holds the total length, and 15 is less than the 16-byte head alone.
    putLe32(shortTotal, 12, 15);
    auto pastParent = chunk("BBBB", 0, "", {1, 2, 3});
    // The bad chunk starts 19 bytes into the parent, so this total puts its end beyond the 54
    // bytes the three children span.
    putLe32(pastParent, 12, 19 + 20 + 16 + 1);
    auto longName = chunk("BBBB", 0, "", {1, 2, 3});
    // Offset 8 holds the name length; a 4-byte name cannot fit in the 3 bytes that follow this
    // chunk's head.
    putLe32(longName, 8, 4);
    struct Case { const char *what; std::vector<uint8_t> bad; } cases[] = {
        {"total below 16", shortTotal},
        {"end past the parent", pastParent},
        {"name longer than the chunk", longName},
    };
    // Only "AAAA" is listed in every case: the walk stops at the bad chunk, so the good "CCCC"
    // after it is dropped as well.
    for (const Case &k : cases) {
        MemStation s(fileWith(cat({a, k.bad, c})));
        ASSERT_EQ(s->count(), 1) << k.what;
        const ATArray<saveChunkEntry> list = s->readChildren(s->states.at(0));
        ASSERT_EQ(list.length(), 1) << k.what;
        EXPECT_EQ(tagText(list.at(0).head.tag), "AAAA");
        EXPECT_EQ(s->readChunkName(list.at(0)), AString("n"));
        EXPECT_EQ(toVec(s->readChunkData(list.at(0))), (std::vector<uint8_t>{1, 2}));
    }
    // Unknown tags are listed with the rest, in file order.
    MemStation s(fileWith(cat({chunk("ZZZZ", 0, "", {}), a, c})));
    const ATArray<saveChunkEntry> list = s->readChildren(s->states.at(0));
    ASSERT_EQ(list.length(), 3);
    EXPECT_EQ(tagText(list.at(0).head.tag), "ZZZZ");
    EXPECT_EQ(tagText(list.at(2).head.tag), "CCCC");

    // Name and data of an entry whose name runs past its end read as empty.
    saveChunkEntry e = list.at(1);
    e.head.nameLength = 100;
    // ok starts true, so the checks prove that each read clears it rather than leaving it
    // untouched.
    bool ok = true;
    EXPECT_TRUE(s->readChunkData(e, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(s->readChunkName(e, &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST(StateTree, ChecksumIsAnOrderFreeXorOfBlockCrcs)
{
    const std::vector<uint8_t> abc = {'a', 'b', 'c'};
    // An empty block contributes 0xFFFFFFFF, and the third value is 0xCADBBE3D ^ 0xFFFFFFFF; the
    // equal blocks named b and c cancel to zero, so block names do not enter the sum, and a node
    // without blocks gives zero.
    struct Case { const char *what; saveDevState tree; uint32_t crc; } cases[] = {
        {"abc", node("d", 0, {{"b", abc}}), 0xCADBBE3D},
        {"empty block", node("d", 0, {{"b", {}}}), 0xFFFFFFFF},
        {"abc and empty", node("d", 0, {{"b", abc}, {"e", {}}}), 0x352441C2},
        {"two equal blocks", node("d", 0, {{"b", abc}, {"c", abc}}), 0},
        {"no blocks", node("d", 0, {}), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(saveStation::stateCrc(c.tree), c.crc) << c.what;
    const auto x = randomBytes(50, 3), y = randomBytes(70, 4);
    const saveDevState one = node("r", 0, {{"x", x}}, {node("a", 0, {{"y", y}}), node("b", 0, {{"z", abc}})});
    const saveDevState two = node("r", 0, {{"x", x}}, {node("b", 0, {{"z", abc}}), node("a", 0, {{"y", y}})});
    // Same block names and contents as one, but moved between nodes, while two only swaps the
    // children.
    const saveDevState three = node("r", 0, {}, {node("a", 0, {{"z", abc}, {"y", y}}), node("b", 0, {{"x", x}})});
    EXPECT_EQ(saveStation::stateCrc(one), saveStation::stateCrc(two));
    // Neither child order nor which node holds a block changes the checksum.
    EXPECT_EQ(saveStation::stateCrc(one), saveStation::stateCrc(three));
}

TEST(StateTree, FullAndDeltaRoundTrips)
{
    FakeBox box;
    // A 1 MiB block gives the size bound on the delta below its meaning.
    box.video->add("huge", 1 << 20, 21);
    box.video->add("page", 4096, 22);
    MemStation s;
    // An empty path collects the whole box; its first child holds the "timer" subdevice and has
    // version 3.
    const saveDevState before = saveStation::collectState(&box, AString());
    ASSERT_EQ(before.children.length(), 2);
    EXPECT_EQ(before.children.at(0).children.at(0).name, AString("timer"));
    EXPECT_EQ(before.children.at(0).version, 3);

    const saveChunkEntry fullEntry = writeTree(*s.station, before, nullptr);
    saveDevState loaded;
    ASSERT_TRUE(s->loadDev(fullEntry, loaded));
    EXPECT_TRUE(sameTree(loaded, before));

    box.step(1);
    box.video->bytes("huge")[12345] ^= 0x55;
    const saveDevState after = saveStation::collectState(&box, AString());
    // Passing the previous tree makes the writer emit a delta against it instead of full records.
    const saveChunkEntry deltaEntry = writeTree(*s.station, after, &before);
    // Bit 0 of the flags marks a delta chunk.
    EXPECT_EQ(deltaEntry.head.flags & 1, 1u);
    EXPECT_LT(deltaEntry.head.totalLength, 2000u);  // a few changed bytes
    // A delta applies on top of the tree it was written against, so the target starts as a copy of
    // before.
    saveDevState patched = before;
    ASSERT_TRUE(s->loadDev(deltaEntry, patched));
    EXPECT_TRUE(sameTree(patched, after));
    // Confirms the box itself changed, so the match above is not against an unchanged tree.
    EXPECT_TRUE(sameTree(before, saveStation::collectState(&box, AString())) == false);
    ASSERT_TRUE(s->loadDev(deltaEntry, patched));  // the same delta steps back
    // Applying the delta a second time restores the earlier tree, so one delta moves both ways
    // between the two states.
    EXPECT_TRUE(sameTree(patched, before));

    // Identical trees: one delta "REC " per block, and applying it changes nothing.
    const int64_t at = s.mem->data.size();
    const saveChunkEntry same = writeTree(*s.station, after, &after);
    std::vector<RawChunk> raw;
    ASSERT_TRUE(walkRaw(s.mem->data, size_t(at), s.mem->data.size(), raw));
    ASSERT_EQ(raw.size(), 1u);
    int recs = 0;
    // Every chunk in a delta tree, device and record alike, must carry flag bit 0.
    std::function<void(const RawChunk &)> count = [&](const RawChunk &c) {
        EXPECT_EQ(c.flags & 1, 1u);
        recs += c.tag == "REC ";
        for (auto &k : c.children)
            count(k);
    };
    count(raw[0]);
    EXPECT_EQ(recs, 1 + 2 + 1 + 4);  // TickCounter, cpu, timer, video
    saveDevState unchanged = after;
    // A delta of a tree against itself leaves that tree as it was.
    ASSERT_TRUE(s->loadDev(same, unchanged));
    EXPECT_TRUE(sameTree(unchanged, after));
}

TEST(StateTree, DeltaWriterRefusesTreesThatDoNotMatch)
{
    const std::vector<uint8_t> b10(10, 1), b64(64, 2);
    // Blocks a (64 bytes) and empty e, with one child c; each case below changes one thing in the
    // previous tree.
    const saveDevState now = node("m", 0, {{"a", b64}, {"e", {}}}, {node("c", 0, {})});
    struct Case { const char *what; saveDevState prev; std::vector<std::string> lines; } cases[] = {
        {"child count", node("m", 0, {{"a", b64}, {"e", {}}}, {node("c", 0, {}), node("d", 0, {})}),
         {"saveState fail >>> incompatible child lists", "m c"}},
        {"child name", node("m", 0, {{"a", b64}, {"e", {}}}, {node("x", 0, {})}),
         {"saveState fail >>> incompatible child lists", "m c"}},
        {"block count", node("m", 0, {{"a", b64}, {"e", {}}, {"f", {}}}, {node("c", 0, {})}),
         {"saveState fail >>> incompatible cnt_old = 3 cnt new = 2"}},
        {"old block missing", node("m", 0, {{"z", b64}, {"e", {}}}, {node("c", 0, {})}),
         {"saveState fail >>> old data not contain", "m a"}},
        {"old block not empty", node("m", 0, {{"a", b64}, {"e", b10}}, {node("c", 0, {})}),
         {"saveState fail >>> old data not empty", "m e"}},
        {"sizes differ", node("m", 0, {{"a", b10}, {"e", {}}}, {node("c", 0, {})}),
         {"saveState fail >>> old size = 10 new size = 64", "m a"}},
    };
    // A fresh station and log for each case keep the expected lines separate; after the first
    // line, a second line gives the node and the child or block at fault, as the cases show.
    for (const Case &c : cases) {
        MemStation s;
        LogCatcher log;
        EXPECT_FALSE(s->saveState(&now, &c.prev)) << c.what;
        EXPECT_EQ(log.lines, c.lines) << c.what;
    }
    // A node without children against one with children.
    MemStation s;
    LogCatcher log;
    const saveDevState bare = node("m", 0, {{"a", b64}});
    const saveDevState kids = node("m", 0, {{"a", b64}}, {node("c", 0, {})});
    // The child-list check also fires when only one side has children.
    EXPECT_FALSE(s->saveState(&bare, &kids));
    EXPECT_TRUE(log.has("saveState fail >>> incompatible child lists"));
}

TEST(StateTree, LoadDevRefusals)
{
    const std::vector<uint8_t> b8 = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> fullRec = chunk("REC ", 0, "a", full(b8));
    // A delta made for 64 bytes reaches past the end of the 8-byte block "a" it is applied to.
    const auto bigDelta = toVec(makeDelta(randomBytes(64, 5).data(), 64, std::vector<uint8_t>(64, 0).data()));
    const saveDevState filled = node("m", 0, {{"a", b8}}, {node("c", 0, {{"x", b8}})});
    // A dozen bytes that claim half a gigabyte: one literal, then a long run.
    AData claim;
    claim.append(uint8_t(0x04));
    appendVarint(0, 7, claim);
    claim.append(uint8_t(0));
    appendVarint((uint32_t(1) << 30) - 1, 7, claim);
    appendVarint(0, 7, claim);
    const std::vector<uint8_t> bomb = toVec(claim);
    // The cases show the rules: a delta (flag bit 0) needs a filled node and a full chunk an empty
    // one; children and records must carry their parent's flag; a delta must name an existing
    // child or block, must not be empty for a filled block, and must match the version: 1 | (4 <<
    // 16) is a delta at version 4, against version 0 in filled.
    struct Case { const char *what; std::vector<uint8_t> dev; saveDevState into; } cases[] = {
        {"delta into an empty node", chunk("DEV ", 1, "m", chunk("REC ", 1, "a", {})), saveDevState()},
        {"full into a filled node", chunk("DEV ", 0, "m", fullRec), filled},
        {"delta child under a full parent",
         chunk("DEV ", 0, "m", chunk("DEV ", 1, "c", {})), saveDevState()},
        {"full child under a delta parent", chunk("DEV ", 1, "m", chunk("DEV ", 0, "c", {})), filled},
        {"full record under a delta parent", chunk("DEV ", 1, "m", fullRec), filled},
        {"delta record under a full parent", chunk("DEV ", 0, "m", chunk("REC ", 1, "a", {})), saveDevState()},
        {"delta record for a missing block", chunk("DEV ", 1, "m", chunk("REC ", 1, "q", {1})), filled},
        {"delta child that is missing", chunk("DEV ", 1, "m", chunk("DEV ", 1, "zz", {})), filled},
        {"delta run past the block", chunk("DEV ", 1, "m", chunk("REC ", 1, "a", bigDelta)), filled},
        {"empty delta for a filled block", chunk("DEV ", 1, "m", chunk("REC ", 1, "a", {})), filled},
        {"full record that does not decode", chunk("DEV ", 0, "m", chunk("REC ", 0, "a", {0x04, 0x81})), saveDevState()},
        {"full record claiming half a gigabyte", chunk("DEV ", 0, "m", chunk("REC ", 0, "a", bomb)), saveDevState()},
        {"full record whose run starts before its data",
         chunk("DEV ", 0, "m", chunk("REC ", 0, "a", {0x04, 0x01, 0x00})), saveDevState()},
        {"delta of another version", chunk("DEV ", 1 | (4 << 16), "m", {}), filled},
    };
    // Each case file holds one top-level state whose only child is the device chunk under test.
    for (const Case &c : cases) {
        MemStation s(fileWith(c.dev));
        ASSERT_EQ(s->count(), 1) << c.what;
        const ATArray<saveChunkEntry> list = s->readChildren(s->states.at(0));
        ASSERT_EQ(list.length(), 1) << c.what;
        // n starts as the case's node, so a refusal can depend on what the target already holds.
        saveDevState n = c.into;
        EXPECT_FALSE(s->loadDev(list.at(0), n)) << c.what;
    }

    // 64 nested "DEV " load, 65 do not.
    for (int depth : {64, 65}) {
        std::vector<uint8_t> dev = chunk("DEV ", 0, "d", {});
        for (int i = 1; i < depth; ++i)
            dev = chunk("DEV ", 0, "d", dev);
        MemStation s(fileWith(dev));
        const ATArray<saveChunkEntry> list = s->readChildren(s->states.at(0));
        saveDevState n;
        EXPECT_EQ(s->loadDev(list.at(0), n), depth == 64) << depth;
    }
}

TEST(StateTree, UpdateStateRestoresChildrenFirstAndSkipsWhatIsMissing)
{
    FakeBox box;
    // saved holds the state before any step; regs and vram are copies to compare against after
    // each restore.
    const saveDevState saved = saveStation::collectState(&box, AString());
    const auto regs = box.cpu->bytes("regs");
    const auto vram = box.video->bytes("vram");

    // Changed bytes come back.
    box.step(3, 50);
    ASSERT_NE(box.video->bytes("vram"), vram);
    {
        LogCatcher log;
        // Restoring into a box of the same layout logs nothing.
        EXPECT_TRUE(saveStation::updateState(&box, AString(), saved));
        EXPECT_TRUE(log.lines.empty());
    }
    EXPECT_EQ(box.video->bytes("vram"), vram);
    EXPECT_EQ(box.cpu->bytes("regs"), regs);

    // A saved tree without "video": a warning, the rest restores.
    saveDevState partial = saved;
    partial.children.clear();
    partial.children.append(saved.children.at(0));
    partial.children.append(node("ghost", 0, {{"g", {1}}}));  // ignored
    box.step(4, 50);
    const auto vramNow = box.video->bytes("vram");
    {
        LogCatcher log;
        EXPECT_TRUE(saveStation::updateState(&box, AString(), partial));
        // The missing device gets one warning and the unknown "ghost" adds no line; video keeps
        // its current bytes.
        EXPECT_EQ(log.lines, std::vector<std::string>{"Warning::> SaveStation - not find node: video"});
    }
    EXPECT_EQ(box.video->bytes("vram"), vramNow);
    EXPECT_EQ(box.cpu->bytes("regs"), regs);

    // Children before parents: the timer's hook fails, the cpu is not touched.
    box.step(5, 50);
    const auto regsNow = box.cpu->bytes("regs");
    // The timer is the cpu's child; when its restore fails, the cpu's registers keep their stepped
    // value, so children are restored before their parent and a failure stops the restore.
    box.timer->failRestores = 1;
    EXPECT_FALSE(saveStation::updateState(&box, AString(), saved));
    EXPECT_EQ(box.cpu->bytes("regs"), regsNow);

    // A block of another size fails.
    FakeBox other(100);
    EXPECT_FALSE(saveStation::updateState(&other, AString(), saved));
    // A path that names no device.
    LogCatcher log;
    // A path that names no device fails and logs a fatal line that names the path.
    EXPECT_FALSE(saveStation::updateState(&box, "nowhere", saved));
    EXPECT_TRUE(log.has("Fatal::> SaveStation - not find node: nowhere"));
    // A null device fails as well.
    EXPECT_FALSE(saveStation::updateState(nullptr, AString(), saved));
}

TEST(StateTree, FailedWritesFailTheTree)
{
    FakeBox box;
    const saveDevState tree = saveStation::collectState(&box, AString());
    // failWrite(n) arms a write failure for n from 1 to 12; saveState must report each one as a
    // failure.
    for (int n = 1; n <= 12; ++n) {
        MemStation s;
        s.mem->failWrite(n);
        EXPECT_FALSE(s->saveState(&tree, nullptr)) << n;
    }
}

} // namespace
