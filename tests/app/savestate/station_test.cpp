// The save-state station on a fake machine: opening damaged files, saving
// and loading stacks of states, the full-or-delta rule, quick states, the
// delta chain, refused loads, accessors, deleting states and failing files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <random>

#include "acodec.h"
#include "savestate_rig.h"

namespace {

using Snapshot = std::vector<std::vector<uint8_t>>;
using Sigs = ATHash<AString, dumpSignature>;

// Builds the media signatures passed to Save: one "CART" entry of the given size with a fixed
// 16-byte md5, or an empty table when size is 0. Different sizes mark different media.
// Stack::build raises the size at each 'F', so the station sees a media change and writes a full
// state.
Sigs sigs(int64_t size)
{
    Sigs s;
    if (size) {
        dumpSignature d;
        d.size = size;
        d.md5 = AData("0123456789abcdef", 16);
        s.insert("CART", d);
    }
    return s;
}

// True when state i's root head carries the kRootDelta bit. states.at(i) expects i to be a listed
// index.
bool isDeltaState(saveStation &s, int i)
{
    return s.states.at(i).head.flags & kRootDelta;
}

// One letter per listed state in file order, 'F' for full and 'D' for delta, e.g. "FDD". The tests
// compare it with the plan strings.
std::string flagsOf(saveStation &s)
{
    std::string out;
    for (int i = 0; i < s.count(); ++i)
        out += isDeltaState(s, i) ? 'D' : 'F';
    return out;
}

// A station with states saved from the box, each snapshot kept.
struct Stack
{
    // big goes straight to the FakeBox constructor. Tests that need states larger than the default
    // pass 16384 or 65536.
    explicit Stack(size_t big = 4096) : box(big) {}
    FakeBox box;
    MemStation s;
    Snapshot base;
    std::vector<Snapshot> shots;

    // 'F' full (the media change), 'D' delta.
    void build(const std::string &plan, int changes = 4)
    {
        int64_t media = 1;
        for (size_t k = 0; k < plan.size(); ++k) {
            box.step(int(k), changes);
            if (plan[k] == 'F')
                ++media;
            ASSERT_TRUE(s->Save(&box, sigs(media), nullptr, 0));
            shots.push_back(box.snapshot());
        }
        ASSERT_EQ(flagsOf(*s.station), plan);
    }
    // Where each state of the stack begins.
    std::vector<size_t> positions()
    {
        // File offsets of the listed states, read from the station's own list.
        std::vector<size_t> at;
        for (int i = 0; i < s->count(); ++i)
            at.push_back(size_t(s->states.at(i).position));
        return at;
    }
    void expectLoadsAll(saveStation &st)
    {
        // Loads from the last state down to the first. Before each load the box is scrambled with
        // 30 changes, so a load that leaves the machine alone cannot match the snapshot. Going
        // backwards also makes the station step back over deltas.
        ASSERT_EQ(size_t(st.count()), shots.size());
        for (int i = int(shots.size()) - 1; i >= 0; --i) {
            box.step(99 + i, 30);
            ASSERT_TRUE(st.Load(&box, i)) << i;
            EXPECT_EQ(box.snapshot(), shots[size_t(i)]) << i;
        }
    }
};

// ---------------------------------------------------------------- opening

TEST(StationOpen, UnreadableHeadsAreLeftAloneUntilASaveMovesThemAside)
{
    // Each case opens a file whose head cannot be read. The station must stay closed, list
    // nothing, flag UnreadableHead, leave the bytes and log the matching line.
    Stack good;
    good.build("FD");
    const std::vector<uint8_t> file = good.s.mem->data;
    // Copy of the good file with a 32-bit little-endian value written at the given offset. The
    // case labels say offset 8 holds the name length and offset 12 the version.
    auto with = [&](size_t at, uint32_t v) {
        auto b = file;
        putLe32(b, at, v);
        return b;
    };
    auto other = file;
    // One byte of the platform name changed, which the log line shows as the name read next to the
    // expected one.
    other[16] = 'G';
    struct Case { const char *what; std::vector<uint8_t> bytes; const char *line; } cases[] = {
        {"10 bytes", std::vector<uint8_t>(file.begin(), file.begin() + 10),
         "saveStation::open: incompatible head sign"},
        {"wrong sign", with(0, 0x74617453), "saveStation::open: incompatible head sign"},
        {"name of 101 units", with(8, 101), "saveStation::open: platform name too long"},
        {"other platform", other, "saveStation::open: incompatible platform FakeBox GakeBox 7"},
        {"version 3", with(12, 3), "saveStation::open: incompatible version"},
    };
    for (const Case &c : cases) {
        LogCatcher log;
        MemStation s(c.bytes);
        EXPECT_FALSE(s->isOpen()) << c.what;
        EXPECT_EQ(s->count(), 0) << c.what;
        EXPECT_EQ(s->damage, int(saveStation::UnreadableHead)) << c.what;
        EXPECT_EQ(s.mem->data, c.bytes) << c.what;
        EXPECT_TRUE(log.has(c.line)) << c.what;
        // The first save keeps the file aside and starts a new stack.
        FakeBox box;
        // The first save copies the damaged bytes aside exactly once. takeKeptCopy hands the
        // copy's name out a single time and is empty afterwards.
        ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0)) << c.what;
        ASSERT_EQ(s.mem->copies.size(), 1u) << c.what;
        EXPECT_EQ(s.mem->copies[0], c.bytes) << c.what;
        EXPECT_EQ(s->takeKeptCopy(), AString("memory.states.bak")) << c.what;
        EXPECT_TRUE(s->takeKeptCopy().isEmpty()) << c.what;
        EXPECT_TRUE(log.has("Warning::> SaveStation - the damaged file is kept as memory.states.bak"));
        EXPECT_EQ(s->count(), 1) << c.what;
        // A second save makes no further copy. Reopening the result finds both new states and no
        // damage.
        ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0)) << c.what;
        EXPECT_EQ(s.mem->copies.size(), 1u) << c.what;
        MemStation again(s.mem->data);
        EXPECT_EQ(again->count(), 2) << c.what;
        EXPECT_EQ(again->damage, 0) << c.what;
        EXPECT_TRUE(again->Load(&box, 0)) << c.what;
    }
    // A copy that cannot be made: the save fails and the file stays.
    MemStation refused(with(0, 0x74617453));
    // With the copy refused the save must fail, the damaged bytes stay as they were, and no copy
    // name is reported.
    refused.mem->failCopy = true;
    FakeBox box;
    EXPECT_FALSE(refused->Save(&box, sigs(1), nullptr, 0));
    EXPECT_EQ(refused.mem->data, with(0, 0x74617453));
    EXPECT_TRUE(refused->takeKeptCopy().isEmpty());
    // Read errors are not damage: closed, nothing cut or copied.
    for (int n : {1, 2, 3, 4}) {
        // failRead(n) for n from 1 to 4 makes the opening reads fail. The station stays closed,
        // yet damage stays 0, so a read error never sends the file aside as damaged.
        auto *mem = new stateMemoryFile(file);
        mem->failRead(n);
        saveStation st(mem, "FakeBox");
        EXPECT_FALSE(st.isOpen()) << n;
        EXPECT_EQ(st.damage, 0) << n;
        EXPECT_EQ(mem->data, file) << n;
        EXPECT_TRUE(mem->copies.empty()) << n;
    }
}

TEST(StationOpen, DamagedChunksListWhatCanBeReadAndTheFirstWriteKeepsACopy)
{
    Stack good;
    good.build("FFF");
    const std::vector<uint8_t> file = good.s.mem->data;
    // Size of the file head, which is where the first state begins.
    const size_t head = toVec(stateFileHead("FakeBox")).size();
    const std::vector<size_t> at = good.positions();
    // Adds change to the 32-bit length stored at offset 12 of the given state's head.
    auto lengthTimes = [&](int state, int64_t change) {
        auto b = file;
        putLe32(b, at[size_t(state)] + 12, uint32_t(le32(b, at[size_t(state)] + 12) + change));
        return b;
    };
    // Flips one bit. Bit 4 of byte 14 is bit 20 of the length at offset 12, so the length grows by
    // 1,048,576 and runs far past the end of the file.
    auto flipped = [&](size_t offset, int bit) {
        auto b = file;
        b[offset] ^= uint8_t(1 << bit);
        return b;
    };
    // Overwrites the first byte of the state's tag so it no longer reads as a root.
    auto noTag = [&](int state) {
        auto b = file;
        b[at[size_t(state)]] = 'X';
        return b;
    };
    // The middle state's length gone to 0, as an unfinished head shows it,
    // and the bytes after it: it is no unfinished state while a state
    // follows it, whatever its chunks look like.
    auto middleWithoutLength = [&](std::vector<uint8_t> b) {
        putLe32(b, at[1] + 12, 0);
        return b;
    };
    // Its first chunk's length running past the end, as a save cut in that
    // chunk leaves it: only the whole state after it tells.
    auto middleChunkPastTheEnd = [&] {
        auto b = middleWithoutLength(file);
        putLe32(b, at[1] + 16 + 12, uint32_t(file.size()));
        return b;
    };
    // listed gives the saved snapshots the readable states must match, in order. Example: in
    // "second tag" state 1 is skipped, and states 0 and 2 are still found as indices 0 and 1.
    struct Case { const char *what; std::vector<uint8_t> bytes; std::vector<int> listed; const char *line; } cases[] = {
        {"first length, high bit", flipped(at[0] + 14, 4), {1, 2}, "saveStation::open: seek to next chunk fail"},
        {"first length, 8 shorter", lengthTimes(0, -8), {1, 2}, "saveStation::open: not ROOT 1 "},
        {"first length, 8 longer", lengthTimes(0, 8), {1, 2}, "saveStation::open: not ROOT 1 "},
        {"second length, high bit", flipped(at[1] + 14, 4), {0, 2}, "saveStation::open: seek to next chunk fail"},
        {"second tag", noTag(1), {0, 2}, "saveStation::open: not ROOT 1 "},
        {"last length, high bit", flipped(at[2] + 14, 4), {0, 1}, "saveStation::open: seek to next chunk fail"},
        {"first length zero", lengthTimes(0, -int64_t(le32(file, at[0] + 12))), {1, 2},
         "saveStation::open: seek to next chunk fail"},
        {"a finished head without its chunks after the last",
         cat({file, std::vector<uint8_t>(file.begin() + long(at[0]), file.begin() + long(at[0]) + 16)}),
         {0, 1, 2}, "saveStation::open: seek to next chunk fail"},
        {"garbage after the last state", cat({file, std::vector<uint8_t>(30, 0xEE)}), {0, 1, 2},
         "saveStation::open: not ROOT 3 "},
        {"less than a head of garbage after the last state", cat({file, std::vector<uint8_t>(7, 0xEE)}),
         {0, 1, 2}, "saveStation::open: incomplete chunk head read"},
        {"middle length zero, a chunk of it past the end", middleChunkPastTheEnd(), {0, 2},
         "saveStation::open: seek to next chunk fail"},
        {"middle length zero, the last state cut short after it",
         middleWithoutLength(std::vector<uint8_t>(file.begin(), file.begin() + long(at[2]) + 40)), {0},
         "saveStation::open: seek to next chunk fail"},
    };
    // For each case the file opens as DamagedChunks, and every listed state loads to its snapshot.
    // stateTime and stateImage run over the damaged file only to show that reading never writes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCatcher log;
        MemStation s(c.bytes);
        ASSERT_TRUE(s->isOpen());
        EXPECT_EQ(s->damage, int(saveStation::DamagedChunks));
        EXPECT_TRUE(log.hasPrefix(c.line));
        EXPECT_TRUE(log.hasPrefix("saveStation::open: damaged file"));
        ASSERT_EQ(s->count(), int(c.listed.size()));
        // Reading never changes the file.
        for (int i = 0; i < s->count(); ++i) {
            good.box.step(50 + i, 20);
            ASSERT_TRUE(s->Load(&good.box, i)) << i;
            EXPECT_EQ(good.box.snapshot(), good.shots[size_t(c.listed[size_t(i)])]) << i;
            s->stateTime(i);
            s->stateImage(i);
        }
        EXPECT_EQ(s.mem->data, c.bytes);
        EXPECT_TRUE(s.mem->copies.empty());

        // The first save keeps the damaged file and starts over from what
        // could be read; a second save copies nothing more.
        good.box.step(77, 9);
        const Snapshot fresh = good.box.snapshot();
        // Saving over a damaged file copies it aside once and clears damage. The second save, a
        // quick one with flags 2, copies nothing more.
        ASSERT_TRUE(s->Save(&good.box, sigs(9), nullptr, 0));
        ASSERT_EQ(s.mem->copies.size(), 1u);
        EXPECT_EQ(s.mem->copies[0], c.bytes);
        EXPECT_EQ(s->takeKeptCopy(), AString("memory.states.bak"));
        EXPECT_EQ(s->damage, 0);
        ASSERT_TRUE(s->Save(&good.box, sigs(9), nullptr, 2));
        EXPECT_EQ(s.mem->copies.size(), 1u);
        EXPECT_TRUE(s->takeKeptCopy().isEmpty());

        // After reopening, the readable states start right after the head, followed by the two new
        // states: listed + 2 in all. Load(-1) takes the last state. The box did not change between
        // the two saves, so that state equals fresh.
        MemStation again(s.mem->data);
        EXPECT_EQ(again->damage, 0);
        EXPECT_EQ(size_t(again->states.at(0).position), head);
        ASSERT_EQ(again->count(), int(c.listed.size()) + 2);
        for (size_t i = 0; i < c.listed.size(); ++i) {
            ASSERT_TRUE(again->Load(&good.box, int(i))) << i;
            EXPECT_EQ(good.box.snapshot(), good.shots[size_t(c.listed[i])]) << i;
        }
        ASSERT_TRUE(again->Load(&good.box, -1));
        EXPECT_EQ(good.box.snapshot(), fresh);
    }
}

// A save cut short by a crash leaves its state unfinished at the end: the
// head without its length (or one that runs past the end), every chunk but
// the last whole.  That is no damage: the state holds nothing that can be
// loaded, and the next save or delete cuts it off with no copy aside.
TEST(StationOpen, AStateASaveLeftUnfinishedGoesWithoutACopy)
{
    Stack good;
    good.build("FDF");
    const std::vector<uint8_t> file = good.s.mem->data;
    const size_t head = toVec(stateFileHead("FakeBox")).size();
    const std::vector<size_t> at = good.positions();
    // The first n bytes of the good file.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(file.begin(), file.begin() + long(n)); };
    // The last state as its save left it after n of its bytes: the head
    // with no length yet.
    auto unfinished = [&](size_t n) {
        auto b = cut(at[2] + n);
        for (size_t k = at[2] + 12; k < std::min(b.size(), at[2] + 16); ++k)
            b[k] = 0;
        return b;
    };
    // listed counts the whole states that remain. Cutting 40 bytes into the first state leaves
    // none.
    struct Case { const char *what; std::vector<uint8_t> bytes; size_t listed; } cases[] = {
        {"a head alone", unfinished(16), 2},
        {"half a head", unfinished(7), 2},
        {"cut inside a chunk", unfinished(40), 2},
        {"cut inside a chunk head", unfinished(16 + 9), 2},
        {"every chunk written, the length not", unfinished(file.size() - at[2]), 2},
        {"the length written, the bytes not on the disk", cut(at[2] + 40), 2},
        {"the first state", cut(at[0] + 40), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCatcher log;
        MemStation s(c.bytes);
        ASSERT_TRUE(s->isOpen());
        EXPECT_EQ(s->damage, 0);
        EXPECT_FALSE(log.hasPrefix("saveStation::open: damaged file"));
        ASSERT_EQ(s->count(), int(c.listed));
        EXPECT_EQ(s.mem->data, c.bytes) << "opening never changes the file";

        good.box.step(77, 9);
        const Snapshot fresh = good.box.snapshot();
        ASSERT_TRUE(s->Save(&good.box, sigs(9), nullptr, 0));
        EXPECT_TRUE(s.mem->copies.empty());
        EXPECT_TRUE(s->takeKeptCopy().isEmpty());
        // What was whole, byte for byte, and the new state after it.
        const size_t kept = c.listed ? at[c.listed] : head;
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + long(kept), s.mem->data.begin()));
        EXPECT_EQ(size_t(s->states.at(int(c.listed)).position), kept);
        MemStation again(s.mem->data);
        EXPECT_EQ(again->damage, 0);
        ASSERT_EQ(again->count(), int(c.listed) + 1);
        for (size_t i = 0; i < c.listed; ++i) {
            ASSERT_TRUE(again->Load(&good.box, int(i))) << i;
            EXPECT_EQ(good.box.snapshot(), good.shots[i]) << i;
        }
        ASSERT_TRUE(again->Load(&good.box, -1));
        EXPECT_EQ(good.box.snapshot(), fresh);

        // A delete cuts it off as well.
        MemStation deleting(c.bytes);
        deleting->deleteStates(ATArray<int>());
        EXPECT_EQ(deleting->error, 0);
        EXPECT_TRUE(deleting.mem->copies.empty());
        EXPECT_EQ(deleting.mem->data, cut(kept));
    }
}

TEST(StationOpen, DeltasThatLostTheirStateAreNotListedAndDeletingKeepsACopyToo)
{
    Stack good;
    good.build("FDDF");
    std::vector<uint8_t> bytes = good.s.mem->data;
    // Flips bit 4 of byte 14 of state 0, so its length grows by 1,048,576. The two deltas that
    // follow depend on it and are dropped, and only the full state 3 is listed, as index 0.
    const size_t first = size_t(good.s->states.at(0).position);
    bytes[first + 14] ^= 0x10;
    MemStation s(bytes);
    ASSERT_EQ(s->count(), 1);
    ASSERT_TRUE(s->Load(&good.box, 0));
    EXPECT_EQ(good.box.snapshot(), good.shots[3]);
    EXPECT_EQ(s.mem->data, bytes);
    // Deleting is a write as well.
    ATArray<int> none;
    // Deleting nothing still rewrites a damaged file, so it keeps a copy first, just as a save
    // does.
    s->deleteStates(none);
    ASSERT_EQ(s.mem->copies.size(), 1u);
    EXPECT_EQ(s.mem->copies[0], bytes);
    EXPECT_EQ(s->takeKeptCopy(), AString("memory.states.bak"));
    MemStation again(s.mem->data);
    EXPECT_EQ(again->damage, 0);
    ASSERT_EQ(again->count(), 1);
    ASSERT_TRUE(again->Load(&good.box, 0));
    EXPECT_EQ(good.box.snapshot(), good.shots[3]);

    // A missing file stays closed until the first save creates it.
    MemStation missing({}, false);
    EXPECT_FALSE(missing->isOpen());
    EXPECT_EQ(missing->damage, 0);
    FakeBox box;
    // The first save creates the file holding one state. A missing file is not damage, so no copy
    // is made.
    ASSERT_TRUE(missing->Save(&box, sigs(1), nullptr, 0));
    EXPECT_EQ(missing->count(), 1);
    EXPECT_TRUE(missing.mem->copies.empty());
}

// ---------------------------------------------------------------- save and load

TEST(StationSave, TwentySavesLoadBackInAnyOrder)
{
    // Twenty saves, each after 1 to 40 random changes, and about one in four of them quick. The
    // fixed seed makes the sequence repeat.
    FakeBox box(16384);
    MemStation s;
    std::vector<Snapshot> expected;
    bool lastQuick = false;
    std::mt19937 rng(7);
    for (int k = 0; k < 20; ++k) {
        box.step(k, 1 + int(rng() % 40));
        const bool quick = rng() % 4 == 0;
        ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, quick ? 2 : 0)) << k;
        // Any save that follows a quick state replaces it, so the quick state's snapshot leaves
        // the expected list.
        if (lastQuick)
            expected.pop_back();
        expected.push_back(box.snapshot());
        lastQuick = quick;
        ASSERT_EQ(s->count(), int(expected.size()));
        EXPECT_EQ(s->lastIsQuick(), quick);
    }
    std::vector<int> order(expected.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Loads in shuffled order, with 100 changes before each load, so each result has to come from
    // the file.
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        box.step(500 + i, 100);
        ASSERT_TRUE(s->Load(&box, i)) << i;
        EXPECT_EQ(box.snapshot(), expected[size_t(i)]) << i;
    }
    box.step(900, 100);
    // Index -1 loads the last state.
    ASSERT_TRUE(s->Load(&box, -1));
    EXPECT_EQ(box.snapshot(), expected.back());
    // A fresh station on the same bytes agrees.
    MemStation again(s.mem->data);
    ASSERT_EQ(again->count(), int(expected.size()));
    for (int i = 0; i < again->count(); ++i) {
        ASSERT_TRUE(again->Load(&box, i));
        EXPECT_EQ(box.snapshot(), expected[size_t(i)]);
    }
}

TEST(StationSave, FullOrDeltaFollowsTheRule)
{
    FakeBox box(65536);
    MemStation s;
    std::mt19937 rng(3);
    for (int k = 0; k < 30; ++k) {
        // Works out the full-or-delta choice before saving. j steps back to the nearest full
        // state, stopping at 0. A delta is expected when that full state is the last one, or when
        // the deltas after it (start - pos[j+1]) take fewer bytes than the full state itself
        // (pos[j+1] - pos[j]). Example: a full state of 100,000 bytes with deltas of 30,000 and
        // 40,000 gives 70,000 < 100,000, so the next save is a delta.
        const int n = s->count();
        const int64_t start = int64_t(s.mem->data.size());
        bool want = false;
        if (n > 0) {
            int j = n - 1;
            while (j > 0 && isDeltaState(*s.station, j))
                --j;
            want = j == n - 1 || start - s->states.at(j + 1).position <
                                     s->states.at(j + 1).position - s->states.at(j).position;
        }
        // A large change one time in three, otherwise 3 changes, so both deltas and new full
        // states occur. The two find checks confirm both transitions happened.
        box.step(k, rng() % 3 == 0 ? 6000 : 3);
        ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0));
        EXPECT_EQ(isDeltaState(*s.station, n), want) << k;
    }
    EXPECT_NE(flagsOf(*s.station).find("FD"), std::string::npos);
    EXPECT_NE(flagsOf(*s.station).find("DF"), std::string::npos);

    // Other media: a full state.
    box.step(77);
    // New media forces a full state. The next save on the same media goes back to a delta.
    ASSERT_TRUE(s->Save(&box, sigs(2), nullptr, 0));
    EXPECT_FALSE(isDeltaState(*s.station, s->count() - 1));
    ASSERT_TRUE(s->Save(&box, sigs(2), nullptr, 0));
    EXPECT_TRUE(isDeltaState(*s.station, s->count() - 1));

    // An extra block: the delta fails and the state is written in full.
    box.video->add("extra", 16, 5);
    LogCatcher log;
    ASSERT_TRUE(s->Save(&box, sigs(2), nullptr, 0));
    EXPECT_FALSE(isDeltaState(*s.station, s->count() - 1));
    EXPECT_TRUE(log.has("saveState fail >>> incompatible cnt_old = 2 cnt new = 3"));
    EXPECT_TRUE(log.hasPrefix("Fatal::> SaveStation - can't save delta! go to - "));
    const Snapshot last = box.snapshot();
    box.step(78, 50);
    ASSERT_TRUE(s->Load(&box, -1));
    EXPECT_EQ(box.snapshot(), last);
}

TEST(StationSave, TheRuleWithTheSizesOfTheExample)
{
    // States of 100,000, 30,000 and 40,000 bytes (filler chunks, no machine).
    auto state = [](uint32_t flags, size_t total) {
        // A root holding one FILL chunk padded so the state is exactly total bytes. The 32 covers
        // the two 16-byte chunk heads. Flags 1 marks the delta states here.
        return chunk("ROOT", flags, "", chunk("FILL", 0, "", std::vector<uint8_t>(total - 32, 0)));
    };
    const std::vector<uint8_t> head = toVec(stateFileHead("FakeBox"));
    FakeBox box;
    {
        MemStation s(cat({head, state(0, 100000), state(1, 30000), state(1, 40000)}));
        ASSERT_EQ(s->count(), 3);
        LogCatcher log;
        // Deltas of 30,000 + 40,000 = 70,000 bytes against a full state of 100,000 bytes, so a
        // delta is tried.
        ASSERT_TRUE(s->Save(&box, Sigs(), nullptr, 0));
        // 70,000 < 100,000: a delta is tried (and falls back, the fillers hold no machine).
        EXPECT_TRUE(log.hasPrefix("Fatal::> SaveStation - can't save delta! go to - "));
    }
    {
        MemStation s(cat({head, state(0, 100000), state(1, 30000), state(1, 40000), state(1, 40000)}));
        ASSERT_EQ(s->count(), 4);
        LogCatcher log;
        // With a third delta the deltas total 110,000, which is not below 100,000, so state 4 is
        // written full and no delta is attempted.
        ASSERT_TRUE(s->Save(&box, Sigs(), nullptr, 0));
        // 110,000 >= 100,000: straight to a full state.
        EXPECT_FALSE(log.hasPrefix("Fatal::> SaveStation - can't save delta! go to - "));
        EXPECT_FALSE(isDeltaState(*s.station, 4));
    }
}

TEST(StationSave, QuickStatesAreReplaced)
{
    FakeBox box;
    MemStation s;
    // Sequence: a normal save, then two quick saves. The second quick save replaces the first,
    // leaving 2 states.
    ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0));
    box.step(1);
    ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 2));
    box.step(2);
    ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 2));
    const Snapshot quick = box.snapshot();
    EXPECT_EQ(s->count(), 2);
    EXPECT_TRUE(s->lastIsQuick());
    box.step(3);
    ASSERT_TRUE(s->Load(&box, 1));
    EXPECT_EQ(box.snapshot(), quick);
    box.step(4);
    // A normal save also replaces the quick state, so the count stays 2 and the last state is no
    // longer quick.
    ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0));
    EXPECT_EQ(s->count(), 2);
    EXPECT_FALSE(s->lastIsQuick());
    // Only the quick bit of the flags is taken.
    ASSERT_TRUE(s->Save(&box, sigs(1), nullptr, 0xFF));
    EXPECT_EQ(s->states.at(2).head.flags & ~kRootDelta, kRootQuick);
}

TEST(StationLoad, StepsBackOverDeltasFromTheCachedTree)
{
    Stack st;
    st.build("FDDDDD");
    // Loading state 5 leaves its tree cached. Loading 3 then applies two patches (5 to 4, 4 to 3)
    // and no full load.
    ASSERT_TRUE(st.s->Load(&st.box, 5));
    LogCatcher log;
    ASSERT_TRUE(st.s->Load(&st.box, 3));
    EXPECT_EQ(log.countOf("+++++++++++++++++patch+++++++++++++++"), 2);
    EXPECT_EQ(log.countOf("+++++++++++++++++load++++++++++++++++"), 0);
    EXPECT_EQ(st.box.snapshot(), st.shots[3]);
    // A fresh station has no cache and must build state 3 from the file. Going on to 5 again takes
    // two patches.
    MemStation fresh(st.s.mem->data);
    st.box.step(50, 40);
    ASSERT_TRUE(fresh->Load(&st.box, 3));
    EXPECT_EQ(st.box.snapshot(), st.shots[3]);
    // Forwards too.
    log.lines.clear();
    ASSERT_TRUE(fresh->Load(&st.box, 5));
    EXPECT_EQ(log.countOf("+++++++++++++++++patch+++++++++++++++"), 2);
    EXPECT_EQ(st.box.snapshot(), st.shots[5]);
    // Index 6 is past the six states, and -2 is not a valid chain index, so both return false.
    EXPECT_FALSE(fresh->Load(&st.box, 6));
    EXPECT_FALSE(fresh->loadChain(-2));
}

// Offsets of chunks inside the file, by the test's own walker.
const RawChunk *find(const std::vector<RawChunk> &list, const std::string &tag)
{
    // First chunk in the list with the tag, or nullptr. The pointer refers into list and is valid
    // only while list lives.
    for (const RawChunk &c : list)
        if (c.tag == tag)
            return &c;
    return nullptr;
}

TEST(StationLoad, RefusedLoadsLeaveTheMachineAlone)
{
    Stack st;
    st.build("FD");
    const std::vector<uint8_t> file = st.s.mem->data;
    const size_t first = toVec(stateFileHead("FakeBox")).size();
    std::vector<RawChunk> top;
    // Parses the top-level roots from the end of the head to the end of the file: one root for
    // each of the two states.
    ASSERT_TRUE(walkRaw(file, first, file.size(), top));
    ASSERT_EQ(top.size(), 2u);
    const RawChunk *crc0 = find(top[0].children, "CRC ");
    const RawChunk *dev0 = find(top[0].children, "DEV ");
    ASSERT_TRUE(crc0 && dev0);
    // The "REC " of the video's vram in state 0.
    const RawChunk *video = nullptr;
    for (const RawChunk &c : dev0->children)
        if (c.name == "video")
            video = &c;
    ASSERT_TRUE(video);
    // The first child of the video record is expected to be its vram record, and the assert checks
    // its name.
    const RawChunk *vram = &video->children[0];
    ASSERT_EQ(vram->name, "vram");

    auto flipped = [&](size_t at) {
        auto b = file;
        b[at] ^= 0x20;
        return b;
    };
    // State 1 with a delta record that runs past the 4-byte tick counter.
    const std::vector<uint8_t> zeros(64, 0), ones(64, 1);
    // A delta that turns 64 zero bytes into 64 ones. It is stored under "TickCounter", which holds
    // only 4 bytes, inside a hand-built delta root that replaces state 1. Its CRC body is four
    // zero bytes.
    const auto longDelta = toVec(makeDelta(ones.data(), 64, zeros.data()));
    std::vector<uint8_t> crcBytes(4);
    const std::vector<uint8_t> pastRun = cat({std::vector<uint8_t>(file.begin(), file.begin() + long(top[1].at)),
        chunk("ROOT", 1, "", cat({chunk("CRC ", 0, "", crcBytes),
              chunk("DEV ", 1, "FakeBox", chunk("REC ", 1, "TickCounter", longDelta))}))});

    // crc0->at + 16 is the first byte of the CRC body, after its 16-byte chunk head. The second
    // case flips a byte inside the vram record's body. A null line means only that something was
    // logged.
    struct Case { const char *what; std::vector<uint8_t> bytes; int index; const char *line; } cases[] = {
        {"stored checksum changed", flipped(crc0->at + 16), 0, "Fatal::> SaveStation - CRC error "},
        {"byte flipped in a record", flipped(vram->at + 16 + 4 + 40), 0, nullptr},
        {"delta run past its block", pastRun, 1, "Warning::> SaveStation - can't rebuild state 1"},
    };
    // Every refused load must return false, leave the machine exactly as it was, log something and
    // drop the cached tree (cachedIndex -1).
    for (const Case &c : cases) {
        MemStation s(c.bytes);
        ASSERT_EQ(s->count(), 2) << c.what;
        st.box.step(60, 100);
        const Snapshot before = st.box.snapshot();
        LogCatcher log;
        EXPECT_FALSE(s->Load(&st.box, c.index)) << c.what;
        EXPECT_EQ(st.box.snapshot(), before) << c.what;
        EXPECT_FALSE(log.lines.empty()) << c.what;
        if (c.line) {
            EXPECT_TRUE(log.hasPrefix(c.line)) << c.what;
        }
        EXPECT_EQ(s->cachedIndex, -1) << c.what;
    }

    // Block sizes that no longer match the machine: the partial restore is undone.
    FakeBox smaller(100);
    smaller.step(5, 20);
    const Snapshot before = smaller.snapshot();
    EXPECT_FALSE(st.s->Load(&smaller, 0));
    EXPECT_EQ(smaller.snapshot(), before);
}

TEST(StationLoad, FailedRestoreFallsBackToTheMachinesOwnState)
{
    Stack st;
    st.build("F");
    st.box.step(10, 100);
    const Snapshot before = st.box.snapshot();
    // One failing restore: the load fails, and the machine is put back from its own state taken
    // before the load.
    st.box.video->failRestores = 1;
    EXPECT_FALSE(st.s->Load(&st.box, 0));
    EXPECT_EQ(st.box.snapshot(), before);

    // Two failures: the self restore fails too, and that is logged.
    st.box.video->failRestores = 2;
    LogCatcher log;
    EXPECT_FALSE(st.s->Load(&st.box, 0));
    EXPECT_TRUE(log.has("Fatal::> SaveStation - can't self restore"));
    // Nothing sticks: the next load works.
    ASSERT_TRUE(st.s->Load(&st.box, 0));
    EXPECT_EQ(st.box.snapshot(), st.shots[0]);
}

// ---------------------------------------------------------------- accessors

TEST(StationAccessors, TimeImageSignaturesAndChecksum)
{
    FakeBox box;
    MemStation s;
    // A 5x3 image whose pixels all differ, so the checksum comparison would catch a reordered or
    // lost pixel.
    AImage shot(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            shot.setPixel(x, y, 0xFF000000u | uint32_t(x * 40 + y));
    ASSERT_TRUE(s->Save(&box, sigs(1), &shot, 0));
    // The time comes from the fixed clock of MemStation's station. DefaultClockAndReset checks the
    // real clock format.
    EXPECT_EQ(s->stateTime(0), AString("07.03.2015 14:05:09.042"));
    const AImage back = s->stateImage(0);
    ASSERT_EQ(back.width(), 5);
    EXPECT_EQ(back.checksum(), shot.checksum());
    const Sigs got = s->signatures(0);
    ASSERT_EQ(got.count(), 1);
    EXPECT_TRUE(got.valueAt(0) == sigs(1).valueAt(0));
    // The box has not changed since the save, so the stored CRC must equal a CRC computed freshly
    // from the same box.
    EXPECT_EQ(s->storedCrc(0), saveStation::stateCrc(saveStation::collectState(&box, AString())));
    // Bad indices give the empty results.
    EXPECT_TRUE(s->stateTime(1).isEmpty());
    EXPECT_TRUE(s->stateImage(-1).isEmpty());
    EXPECT_EQ(s->signatures(5).count(), 0);
    EXPECT_EQ(s->storedCrc(3), 0xFFFFFFFFu);

    // A state made by hand: a PNG "IMAG", a repeated and a bad "SIGN", no "CRC ".
    QImage png(4, 2, QImage::Format_RGB32);
    png.fill(QColor(10, 20, 30));
    png.setPixel(3, 1, qRgb(200, 100, 50));
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(png.save(&buffer, "PNG"));
    dumpSignature a, b;
    a.size = 1;
    b.size = 2;
    const std::vector<uint8_t> pa = toVec(a.pack()), pb = toVec(b.pack());
    const std::vector<uint8_t> handMade = cat({s.mem->data,
        chunk("ROOT", 0, "", cat({chunk("IMAG", 0, "", std::vector<uint8_t>(pngBytes.begin(), pngBytes.end())),
                                   chunk("SIGN", 0, "CART", pa), chunk("SIGN", 0, "CART", pb),
                                   chunk("SIGN", 0, "BAD", std::vector<uint8_t>(10, 7))}))});
    MemStation h(handMade);
    ASSERT_EQ(h->count(), 2);
    const AImage fromPng = h->stateImage(1);
    ASSERT_EQ(fromPng.width(), 4);
    ASSERT_EQ(fromPng.height(), 2);
    const uint8_t *px = reinterpret_cast<const uint8_t *>(fromPng.constPixels());
    // Pixel bytes come out as R, G, B, A. Pixel (3, 1) of a 4-wide image is pixel 7, so it starts
    // at byte 7 * 4 = 28.
    EXPECT_EQ((std::vector<uint8_t>(px, px + 4)), (std::vector<uint8_t>{10, 20, 30, 255}));
    EXPECT_EQ((std::vector<uint8_t>(px + 28, px + 32)), (std::vector<uint8_t>{200, 100, 50, 255}));
    const Sigs hs = h->signatures(1);
    ASSERT_EQ(hs.count(), 2);
    // Of the two "CART" signatures the later one (size 2) wins. The unreadable "BAD" one is still
    // listed, with size 0.
    EXPECT_EQ(hs.valueAt(hs.indexOf("CART")).size, 2);
    EXPECT_EQ(hs.valueAt(hs.indexOf("BAD")).size, 0);
    EXPECT_EQ(h->storedCrc(1), 0xFFFFFFFFu);
    EXPECT_TRUE(h->stateTime(1).isEmpty());
    // Without a checksum the state is refused.
    EXPECT_FALSE(h->Load(&box, 1));
}

// ---------------------------------------------------------------- deleting

TEST(StationDelete, EdgeCases)
{
    // Each case saves the plan, drops the given indices and expects the remaining flags and the
    // shots that survive. A delta whose predecessor goes is rewritten full: dropping 1 and 2 from
    // "FDDD" leaves "FF". Out-of-range indices are ignored, and a repeated index counts once.
    struct Case { const char *what; std::string plan; std::vector<int> drop; std::string after; std::vector<int> kept; } cases[] = {
        {"the last state", "FDD", {2}, "FD", {0, 1}},
        {"the first of a delta run", "FDD", {0}, "FD", {1, 2}},
        {"two in the middle", "FDDD", {1, 2}, "FF", {0, 3}},
        {"every state", "FDF", {0, 1, 2}, "", {}},
        {"nothing", "FDF", {}, "FDF", {0, 1, 2}},
        {"ignored and repeated indices", "FDDD", {7, -1, 2, 2}, "FDF", {0, 1, 3}},
        {"a full state between", "FDFD", {1}, "FFD", {0, 2, 3}},
        {"a rewrite larger than its room", "FDDD", {1}, "FFD", {0, 2, 3}},
    };
    // Beside the stack and renamed over it, or in place: the same bytes.
    for (const Case &c : cases) {
    // Holds the bytes from the beside pass, which runs first. The in-place pass must produce the
    // same bytes.
    std::vector<uint8_t> beside;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "beside");
        Stack st(16384);
        st.build(c.plan);
        const std::vector<uint8_t> before = st.s.mem->data;
        // failReplacement stops a new file being made beside the stack, which forces the in-place
        // rewrite.
        st.s.mem->failReplacement = inPlace;
        ATArray<int> drop;
        for (int i : c.drop)
            drop.append(i);
        st.s->deleteStates(drop);
        EXPECT_TRUE(st.s->isOpen()) << c.what;
        EXPECT_EQ(flagsOf(*st.s.station), c.after) << c.what;
        // A delete forgets both the cached tree and the current state.
        EXPECT_EQ(st.s->cachedIndex, -1) << c.what;
        EXPECT_EQ(st.s->current, -1) << c.what;
        if (c.drop.empty()) {
            EXPECT_EQ(st.s.mem->data, before) << c.what;
        }
        if (c.after.empty()) {
            EXPECT_EQ(st.s.mem->data, toVec(stateFileHead("FakeBox"))) << c.what;
        }
        // States back to back to the end of the file.
        int64_t pos = int64_t(toVec(stateFileHead("FakeBox")).size());
        for (int i = 0; i < st.s->count(); ++i) {
            EXPECT_EQ(st.s->states.at(i).position, pos) << c.what;
            pos = st.s->states.at(i).end();
        }
        EXPECT_EQ(int64_t(st.s.mem->data.size()), pos) << c.what;
        // Keeps only the snapshots of the surviving states. Those must load both from this station
        // and after a reopen.
        std::vector<Snapshot> keptShots;
        for (int k : c.kept)
            keptShots.push_back(st.shots[size_t(k)]);
        st.shots = keptShots;
        st.expectLoadsAll(*st.s.station);
        MemStation reopened(st.s.mem->data);
        EXPECT_EQ(flagsOf(*reopened.station), c.after) << c.what;
        st.expectLoadsAll(*reopened.station);
        if (inPlace) {
            EXPECT_EQ(st.s.mem->data, beside) << c.what;
        } else {
            beside = st.s.mem->data;
        }
    }
    }
}

TEST(StationDelete, RewriteLargerThanItsRoomMovesTheTail)
{
    // Small deltas after a big full state, deleted in place: the rewritten
    // state outgrows the two deltas it replaces, so the states after it move
    // back first.
    Stack st(65536);
    st.build("FDDD", 2);
    // Bytes taken by states 1 and 2 together. Once state 1 is dropped, state 2 is rewritten full
    // and must need more than this.
    const int64_t room = st.s->states.at(2).end() - st.s->states.at(1).position;
    // In place: no file can be made beside the stack.
    st.s.mem->failReplacement = true;
    LogCatcher log;
    ATArray<int> drop;
    drop.append(1);
    st.s->deleteStates(drop);
    EXPECT_EQ(flagsOf(*st.s.station), "FFD");
    EXPECT_GT(st.s->states.at(1).head.totalLength, uint32_t(room));
    st.shots.erase(st.shots.begin() + 1);
    st.expectLoadsAll(*st.s.station);
}

TEST(StationDelete, AQuickDeltaWhosePredecessorGoesBecomesAnOrdinaryState)
{
    Stack st;
    st.build("FD");
    st.box.step(6);
    // A delta quick state (the media of "FD").
    ASSERT_TRUE(st.s->Save(&st.box, sigs(2), nullptr, 2));
    ASSERT_TRUE(st.s->lastIsQuick());
    ASSERT_EQ(flagsOf(*st.s.station), "FDD");
    st.shots.push_back(st.box.snapshot());
    ATArray<int> drop;
    drop.append(1);
    // Dropping its predecessor turns the quick delta into a full state that is no longer quick.
    st.s->deleteStates(drop);
    EXPECT_EQ(flagsOf(*st.s.station), "FF");
    EXPECT_FALSE(st.s->lastIsQuick());
    st.shots.erase(st.shots.begin() + 1);
    st.expectLoadsAll(*st.s.station);
}

// ---------------------------------------------------------------- failing files

TEST(StationFailures, AFailedWriteFailsTheSaveAndKeepsTheStates)
{
    Stack st;
    st.build("FD");
    const std::vector<uint8_t> file = st.s.mem->data;
    int failed = 0;
    // failWrite(n) is armed with a different n each time, so failures land at different points of
    // the save. A save that still succeeds adds a third state. One that fails must leave the file
    // byte for byte and keep the two states loadable. At least 5 of the values must fail.
    for (int n = 1; n < 40; ++n) {
        MemStation s(file);
        s.mem->failWrite(n);
        st.box.step(n, 10);
        const bool ok = s->Save(&st.box, sigs(1), nullptr, 0);
        if (ok) {
            EXPECT_EQ(s->count(), 3) << n;
            continue;
        }
        ++failed;
        EXPECT_EQ(s.mem->data, file) << n;
        EXPECT_EQ(s->count(), 2) << n;
        MemStation reopened(s.mem->data);
        st.expectLoadsAll(*reopened.station);
    }
    EXPECT_GE(failed, 5);
    // A quick save that fails keeps the quick state it was to replace.
    {
        MemStation q(file);
        st.box.step(41, 10);
        // Sets up a quick state to be replaced by the quick saves that follow.
        ASSERT_TRUE(q->Save(&st.box, sigs(1), nullptr, 2));
        const Snapshot quickShot = st.box.snapshot();
        const std::vector<uint8_t> withQuick = q.mem->data;
        int quickFailed = 0;
        for (int n = 1; n < 40; ++n) {
            MemStation s(withQuick);
            s.mem->failWrite(n);
            st.box.step(n + 50, 10);
            // A failed quick save keeps the quick state it was to replace: still 3 states, the
            // last still quick and still loading its snapshot.
            if (s->Save(&st.box, sigs(1), nullptr, 2))
                continue;
            ++quickFailed;
            EXPECT_EQ(s.mem->data, withQuick) << n;
            ASSERT_EQ(s->count(), 3) << n;
            EXPECT_TRUE(s->lastIsQuick()) << n;
            ASSERT_TRUE(s->Load(&st.box, 2)) << n;
            EXPECT_EQ(st.box.snapshot(), quickShot) << n;
        }
        EXPECT_GE(quickFailed, 3);
    }
    // Failed reads never damage the file either.
    for (int n = 1; n < 30; ++n) {
        MemStation s(file);
        s.mem->failRead(n);
        st.box.step(n, 10);
        if (!s->Save(&st.box, sigs(1), nullptr, 0)) {
            EXPECT_EQ(s.mem->data, file) << n;
        }
    }
}

// In place (no file beside the stack): a state whose dependent delta cannot
// be rewritten stays, and a failed move stops the pass.
TEST(StationFailures, DeleteKeepsAStateWhoseRewriteFailsAndStopsOnAFailedMove)
{
    {
        Stack st;
        st.build("FDD");
        const std::vector<uint8_t> file = st.s.mem->data;
        // In place, dropping state 0 of "FDD" means rewriting delta 1 as a full state. That write
        // fails, so state 0 stays, the file is unchanged and all three states still load.
        st.s.mem->failReplacement = true;
        st.s.mem->failWrite(3);  // inside the appended copy
        LogCatcher log;
        ATArray<int> drop;
        drop.append(0);
        st.s->deleteStates(drop);
        EXPECT_TRUE(log.has("saveStation::: Can't resave at remove state 0"));
        EXPECT_EQ(flagsOf(*st.s.station), "FDD");
        EXPECT_EQ(st.s.mem->data, file);
        st.expectLoadsAll(*st.s.station);
    }
    {
        // In place, dropping state 0 of "FFF" moves state 1 back. With that first write failing
        // the station closes, and exactly one write was made. The file keeps its size and state
        // 2's bytes stay as they were.
        Stack st;
        st.build("FFF");
        const size_t size = st.s.mem->data.size();
        const int64_t third = st.s->states.at(2).position;
        const std::vector<uint8_t> tail(st.s.mem->data.begin() + third, st.s.mem->data.end());
        st.s.mem->failReplacement = true;
        st.s.mem->failWrite(1);  // the move of state 1
        LogCatcher log;
        ATArray<int> drop;
        drop.append(0);
        st.s->deleteStates(drop);
        EXPECT_TRUE(log.hasPrefix("saveStation::: "));
        EXPECT_FALSE(st.s->isOpen());
        EXPECT_EQ(st.s.mem->writes, 1);
        EXPECT_EQ(st.s.mem->data.size(), size);
        EXPECT_EQ(std::vector<uint8_t>(st.s.mem->data.begin() + third, st.s.mem->data.end()), tail);
    }
}

} // namespace

namespace {

TEST(StationMisc, DefaultClockAndReset)
{
    FakeBox box;
    // A bare saveStation over an empty memory file stays closed until the first save writes the
    // head.
    auto *mem = new stateMemoryFile();
    saveStation s(mem, "FakeBox");
    EXPECT_FALSE(s.isOpen());
    ASSERT_TRUE(s.Save(&box, Sigs(), nullptr, 0));
    // "dd.MM.yyyy hh:mm:ss.zzz" of the local time.
    const std::string t = s.stateTime(0).constData();
    ASSERT_EQ(t.size(), 23u) << t;
    for (size_t i = 0; i < t.size(); ++i) {
        // Expected layout of the 23 characters: '.' at 2, 5 and 19, a space at 10, ':' at 13 and
        // 16, and digits everywhere else.
        const char want = i == 2 || i == 5 ? '.' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : i == 19 ? '.' : '0';
        if (want == '0')
            EXPECT_TRUE(t[i] >= '0' && t[i] <= '9') << t;
        else
            EXPECT_EQ(t[i], want) << t;
    }
    ASSERT_TRUE(s.Save(&box, Sigs(), nullptr, 0));
    EXPECT_EQ(s.count(), 2);
    // reset cuts the file back to the head alone and keeps the station open. The next save starts
    // a new stack with a full state.
    s.reset();
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(mem->data, toVec(stateFileHead("FakeBox")));
    ASSERT_TRUE(s.Save(&box, Sigs(), nullptr, 0));
    EXPECT_FALSE(isDeltaState(s, 0));
    ASSERT_TRUE(s.Load(&box, 0));
    // A platform name the head cannot hold: the station stays closed.
    saveStation wide(new stateMemoryFile(), AString(std::string(101, 'x').c_str()));
    EXPECT_FALSE(wide.Save(&box, Sigs(), nullptr, 0));
    EXPECT_FALSE(wide.isOpen());
}

} // namespace

namespace {

TEST(StationFailures, ReadErrorsWhileDeletingNeverRewriteAWrongState)
{
    Stack st;
    st.build("FDD");
    const std::vector<uint8_t> file = st.s.mem->data;
    const std::vector<Snapshot> shots = st.shots;
    // failRead(k) is armed with each k from 1 to 39 while deleting state 0 of "FDD". A closed
    // station means a move failed, and that case is skipped.
    for (int k = 1; k < 40; ++k) {
        MemStation s(file);
        s.mem->failRead(k);
        ATArray<int> drop;
        drop.append(0);
        s->deleteStates(drop);
        if (!s->isOpen())
            continue;  // a move failed: the pass stopped
        // failRead(0) is taken here to clear the armed read failure before checking. Then the
        // delete either finished (2 states) or kept everything (3 states), and every state must
        // load its own snapshot, now and after a reopen.
        s.mem->failRead(0);
        ASSERT_TRUE(s->count() == 2 || s->count() == 3) << k;
        st.shots = s->count() == 3 ? shots : std::vector<Snapshot>(shots.begin() + 1, shots.end());
        st.expectLoadsAll(*s.station);
        MemStation reopened(s.mem->data);
        st.expectLoadsAll(*reopened.station);
    }
}

} // namespace
