/*
 * Tests Frontend, the host interface a machine calls for video, audio, input, media, counters,
 * debugger memory spaces, threads and locks. The plain Frontend answers with fixed defaults, so a
 * headless machine can run against it through gFrontend. A FakeFrontend installs itself in
 * gFrontend for its lifetime and records what is sent to it. One test pins every virtual operation
 * to its vtable slot, so machines and hosts built separately agree on the layout. The thread tests
 * bind feThreadJob delegates to Job::run and check index reuse, serialized runs and re-entrant
 * locks.
 */
#include "frontend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "fake_frontend.h"

namespace {

TEST(Frontend, DefaultsOfThePlainHost)
{
    Frontend f;
    feScreenMode mode{320, 240, 0x565, 0};
    feAudioFormat format{true, 44100, 16, 2};
    uint8_t buffer[16] = {};
    uint32_t pixels[4] = {};

    struct IntCase { const char *what; int got; int expected; };
    // Each call runs while the table is built. -1 marks a create or load that did not happen, 1 is
    // a unit scale, and 0 an empty answer.
    const IntCase ints[] = {
        {"xCreateFBO", f.xCreateFBO(64, 64), -1},
        {"xCreateTexture", f.xCreateTexture(2, 2, pixels), -1},
        {"xCreateProgramm", f.xCreateProgramm("vdlp_3do", 1), -1},
        {"xLoadMedia", f.xLoadMedia(0, buffer, 16), -1},
        {"xGetFBOScale", f.xGetFBOScale(3), 1},
        {"xGetTextureScale", f.xGetTextureScale(), 1},
        {"xGetUniform", f.xGetUniform(0, "xPal"), 0},
        {"xAddCounter", f.xAddCounter("Exec", false), 0},
        {"xReadMediaSector", f.xReadMediaSector(0, buffer), 0},
        {"xGetMediaSectorCount", f.xGetMediaSectorCount(0), 0},
        {"xSeekMediaSector", f.xSeekMediaSector(0, 0), 0},
        {"xStoreMedia", f.xStoreMedia(0, buffer, 16), 0},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // The plain host returns this fixed seed.
    EXPECT_EQ(f.xGetRandomSeed(), 0x5A5A5A5Au);
    EXPECT_TRUE(f.xGetMediaDigest(0).isEmpty());
    // Input data is the Frontend's own inputs array, which starts empty.
    EXPECT_EQ(f.xGetInputData(), &f.inputs);
    EXPECT_EQ(f.xGetInputData()->length(), 0);
    // The light-gun marks start empty; a mark is {kind, x, y}.
    EXPECT_EQ(f.crosshairs.length(), 0);
    f.crosshairs.append(feCrosshair{0, 12, -3});
    EXPECT_EQ(f.crosshairs.at(0).x, 12);
    EXPECT_EQ(f.crosshairs.at(0).y, -3);

    // The operations without a result accept anything.
    f.xSetScreenMode(0, mode);
    f.xOpenAudio(format);
    f.xShowFrame(0, nullptr);
    f.xRenderBatch(nullptr, 0);
    f.xSyncAudio();
    f.xLog("line");

    // A headless machine always finds a host.
    ASSERT_NE(gFrontend, nullptr);
    EXPECT_EQ(gFrontend->xGetRandomSeed(), 0x5A5A5A5Au);
}

// The vtable slot of a virtual member (Itanium C++ ABI: its member pointer
// holds 1 + the slot's byte offset); -1 for a member that is not virtual.
template <typename Member>
int slotOf(Member member)
{
    // The decoding below assumes a member pointer of two words; the static_assert stops the build
    // where the size differs.
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t), "a member pointer of two words");
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    // A set low bit marks a virtual member. For example, on a 64-bit target words[0] = 17 gives
    // slot (17 - 1) / 8 = 2.
    return (words[0] & 1) ? int((words[0] - 1) / sizeof(void *)) : -1;
}

// A host's own first virtual: it takes the slot after the interface's last.
struct HostWithAVirtualOfItsOwn : Frontend
{
    virtual void ownFirst() {}
};

// Machines and hosts built apart meet in this table: every operation keeps
// its slot, after the two destructors, and the table ends there.
TEST(Frontend, OperationsKeepTheirSlots)
{
    struct Row
    {
        const char *what;
        int slot;
        int expected;
    };
    using ScreenMode = void (Frontend::*)(int, const feScreenMode *);
    using OpenAudio = void (Frontend::*)(const feAudioFormat *);
    const Row rows[] = {
        {"xSetScreenMode", slotOf(static_cast<ScreenMode>(&Frontend::xSetScreenMode)), 2},
        {"xSetBackColor", slotOf(&Frontend::xSetBackColor), 3},
        {"xSetVisibleRect", slotOf(&Frontend::xSetVisibleRect), 4},
        {"xUpdateLines", slotOf(&Frontend::xUpdateLines), 5},
        {"xShowFrame", slotOf(&Frontend::xShowFrame), 6},
        {"xCreateFBO", slotOf(&Frontend::xCreateFBO), 7},
        {"xDeleteFBO", slotOf(&Frontend::xDeleteFBO), 8},
        {"xGetFBOScale", slotOf(&Frontend::xGetFBOScale), 9},
        {"xReadFBO", slotOf(&Frontend::xReadFBO), 10},
        {"xWriteFBO", slotOf(&Frontend::xWriteFBO), 11},
        {"xCreateTexture", slotOf(&Frontend::xCreateTexture), 12},
        {"xDeleteTexture", slotOf(&Frontend::xDeleteTexture), 13},
        {"xCreateProgramm", slotOf(&Frontend::xCreateProgramm), 14},
        {"xDeleteProgramm", slotOf(&Frontend::xDeleteProgramm), 15},
        {"xGetUniform", slotOf(&Frontend::xGetUniform), 16},
        {"xRenderBatch", slotOf(&Frontend::xRenderBatch), 17},
        {"xGetTextureScale", slotOf(&Frontend::xGetTextureScale), 18},
        {"xScaleTexture", slotOf(&Frontend::xScaleTexture), 19},
        {"xOpenAudio", slotOf(static_cast<OpenAudio>(&Frontend::xOpenAudio)), 20},
        {"xPushAudioSample", slotOf(&Frontend::xPushAudioSample), 21},
        {"xSyncAudio", slotOf(&Frontend::xSyncAudio), 22},
        {"xGetInputData", slotOf(&Frontend::xGetInputData), 23},
        {"xPrintfNativeDebug", slotOf(&Frontend::xPrintfNativeDebug), 24},
        {"xLog", slotOf(&Frontend::xLog), 25},
        {"xStartCounter", slotOf(&Frontend::xStartCounter), 26},
        {"xStopCounter", slotOf(&Frontend::xStopCounter), 27},
        {"xAddCounterEvent", slotOf(&Frontend::xAddCounterEvent), 28},
        {"xAddCounter", slotOf(&Frontend::xAddCounter), 29},
        {"xSaveData", slotOf(&Frontend::xSaveData), 30},
        {"xSaveImage", slotOf(&Frontend::xSaveImage), 31},
        {"xAddMemorySpace", slotOf(&Frontend::xAddMemorySpace), 32},
        {"xEnableMemorySpace", slotOf(&Frontend::xEnableMemorySpace), 33},
        {"xCheckBreakPoint", slotOf(&Frontend::xCheckBreakPoint), 34},
        {"xCheckBreakRange", slotOf(&Frontend::xCheckBreakRange), 35},
        {"xGetBreakFlags", slotOf(&Frontend::xGetBreakFlags), 36},
        {"xGetMediaDigest", slotOf(&Frontend::xGetMediaDigest), 37},
        {"xSeekMediaSector", slotOf(&Frontend::xSeekMediaSector), 38},
        {"xReadMediaSector", slotOf(&Frontend::xReadMediaSector), 39},
        {"xGetMediaSectorCount", slotOf(&Frontend::xGetMediaSectorCount), 40},
        {"xLoadMedia", slotOf(&Frontend::xLoadMedia), 41},
        {"xStoreMedia", slotOf(&Frontend::xStoreMedia), 42},
        {"xGetRandomSeed", slotOf(&Frontend::xGetRandomSeed), 43},
        {"a host's own first virtual", slotOf(&HostWithAVirtualOfItsOwn::ownFirst), 44},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.slot, r.expected) << r.what;
}

TEST(Frontend, InputIsReadOnceWhenMomentary)
{
    Frontend f;
    f.inputs.append(feInputData());
    feInputValue held{0, 1}, pulse{1, 5};
    // In these values, a first field of 0 makes a held input and 1 a momentary one; the second
    // field is what read returns.
    f.inputs[0].values[3] = held;
    f.inputs[0].values[4] = pulse;

    ATArray<feInputData> *in = f.xGetInputData();
    feInputData &port = (*in)[0];
    // A held value reads the same on every call; a momentary value reads 5 once, then 0.
    EXPECT_EQ(port.read(3), 1);
    EXPECT_EQ(port.read(3), 1);
    EXPECT_EQ(port.read(4), 5);
    EXPECT_EQ(port.read(4), 0);
    EXPECT_EQ(port.read(9), 0);   // never set: released
    // Ports at or beyond the table's length are not there to read.
    EXPECT_EQ(in->length(), 1);
}

TEST(Frontend, MemorySpacesAndBreakFlags)
{
    Frontend f;
    // Each call appends a space and returns its index. Spaces start disabled, and equal names
    // still make a new space.
    EXPECT_EQ(f.xAddMemorySpace("", "~FullSpace", false), 0);
    EXPECT_EQ(f.xAddMemorySpace("MADAM", "~PBUS", true), 1);
    EXPECT_EQ(f.xAddMemorySpace("MADAM", "~PBUS", true), 2);   // same names: another space

    const MemorySpaceInfo &pbus = static_cast<const ATArray<MemorySpaceInfo> &>(f.memorySpaces).at(1);
    EXPECT_TRUE(pbus.owner == AString("MADAM"));
    EXPECT_TRUE(pbus.flag);
    EXPECT_TRUE(pbus.breakOnAccess);
    EXPECT_FALSE(pbus.enabled);
    f.xEnableMemorySpace(1);
    EXPECT_TRUE(static_cast<const ATArray<MemorySpaceInfo> &>(f.memorySpaces).at(1).enabled);

    // With no ranges or breakpoints, every address gives 0, including both ends of the 32-bit
    // range.
    for (uint32_t a : {0u, 0x1000u, 0xFFFFFFFFu})
        EXPECT_EQ(f.xGetBreakFlags(0, a), 0);

    MemorySpaceInfo &s = f.memorySpaces[0];
    s.ranges.append(BreakRangeInfo{0x100, 0x1FF, 2});
    s.ranges.append(BreakRangeInfo{0x180, 0x2FF, 4});
    s.ranges.append(BreakRangeInfo{0x500, 0x400, 8});            // first above last: never matches
    s.ranges.append(BreakRangeInfo{0xFFFFFF00u, 0xFFFFFFFFu, 16});   // unsigned comparison
    s.breakpoints[0x180] = 1;
    s.breakpoints[0x190] = 0;                                      // an entry wins even with mask 0

    struct Case { uint32_t address; int flags; };
    // An exact breakpoint entry replaces range flags: 0x180 gives 1, not 2 or 4. Ranges are not
    // combined: 0x181 lies in both of the first two ranges and gives 2, so the first matching
    // range decides.
    const Case cases[] = {
        {0x0FF, 0}, {0x100, 2}, {0x17F, 2}, {0x180, 1}, {0x181, 2}, {0x190, 0}, {0x1FF, 2},
        {0x200, 4}, {0x2FF, 4}, {0x300, 0}, {0x450, 0}, {0xFFFFFFFFu, 16}, {0x80000000u, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.xGetBreakFlags(0, c.address), c.flags) << std::hex << c.address;
    // Flags are answered whether or not the space is enabled, per space.
    EXPECT_EQ(f.xGetBreakFlags(1, 0x100), 0);
    // Space 3 does not exist and gives 0; enabling index -1 does nothing.
    EXPECT_EQ(f.xGetBreakFlags(3, 0x100), 0);   // no such space
    f.xEnableMemorySpace(-1);
}

// ---- threads and locks -----------------------------------------------------

struct Job : ADelegateAllow {
    int run(void *data)
    {
        if (data)
            static_cast<std::atomic<int> *>(data)->fetch_add(1);
        runs.fetch_add(1);
        if (holdMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        return 0;
    }
    std::atomic<int> runs{0};
    int holdMs = 0;
};

feThreadJob bound(Job &job)
{
    feThreadJob d;
    // The -1 is what the job returns when unbound.
    d.bind<&Job::run>(&job, -1);
    return d;
}

TEST(FrontendThreads, TablesReuseTheLowestFreeIndex)
{
    Frontend f;
    Job job;
    struct Step { char op; int index; int expected; };   // a add, r remove
    // Trace: adds fill 0, 1 and 2. Removing 0 nulls it, and removing 2 twice is harmless. The next
    // adds take 0, then 2, then append 3. Removal never shrinks the tables.
    const Step steps[] = {
        {'a', 0, 0}, {'a', 0, 1}, {'a', 0, 2}, {'r', 0, 0}, {'r', 2, 0}, {'r', 2, 0},
        {'a', 0, 0}, {'a', 0, 2}, {'a', 0, 3},
    };
    for (const Step &s : steps) {
        if (s.op == 'a') {
            EXPECT_EQ(f.addThread(bound(job)), s.expected);
            EXPECT_EQ(f.addMutex(), s.expected);
        } else {
            f.removeThread(s.index);
            f.removeMutex(s.index);
            EXPECT_EQ(f.threads.at(s.index), nullptr);
            EXPECT_EQ(f.mutexes.at(s.index), nullptr);
        }
    }
    // Indices that name no live entry do nothing.
    for (int bad : {-1, 4, 100}) {
        // A bad index makes runThread fail, reports the thread as idle, and turns lock, unlock and
        // remove into no-ops.
        EXPECT_FALSE(f.runThread(bad, nullptr));
        EXPECT_TRUE(f.isThreadIdle(bad));
        f.lockMutex(bad);
        f.unlockMutex(bad);
        f.removeThread(bad);
        f.removeMutex(bad);
    }
    EXPECT_EQ(f.threads.length(), 4);
    EXPECT_EQ(f.mutexes.length(), 4);
    for (int i = 0; i < 4; ++i) {
        // All four slots are live here; waiting on a thread that never ran returns true at once.
        EXPECT_TRUE(f.waitThread(i));
        f.removeThread(i);
        f.removeMutex(i);
    }
}

TEST(FrontendThreads, RunWaitsForTheJobBeforeIt)
{
    Frontend f;
    Job job;
    job.holdMs = 30;
    std::atomic<int> counter{0};
    const int t = f.addThread(bound(job));
    // The first run starts a job that sleeps 30 ms; the second runThread must wait for it, so at
    // least 10 ms pass.
    ASSERT_TRUE(f.runThread(t, &counter));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(f.runThread(t, &counter));
    // The second run could start only after the first one had ended.
    EXPECT_GE(job.runs.load(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    EXPECT_TRUE(f.waitThread(t));
    EXPECT_TRUE(f.isThreadIdle(t));
    // Both runs completed, and each run also bumped counter once.
    EXPECT_EQ(job.runs.load(), 2);
    EXPECT_EQ(counter.load(), 2);
    f.removeThread(t);
}

TEST(FrontendThreads, UnboundJobAndLocks)
{
    Frontend f;
    // An unbound job gives its default and runs nothing.
    const int t = f.addThread(feThreadJob());
    // An unbound job still counts as a successful run.
    EXPECT_TRUE(f.runThread(t, nullptr));
    EXPECT_TRUE(f.waitThread(t));
    f.removeThread(t);

    // Locks are re-entrant and exclude other threads.
    const int m = f.addMutex();
    // Locked twice by this thread; the other thread may enter only after both unlocks.
    f.lockMutex(m);
    f.lockMutex(m);
    std::atomic<bool> got{false};
    std::thread other([&] {
        f.lockMutex(m);
        got = true;
        f.unlockMutex(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    f.unlockMutex(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // One unlock of two still leaves the lock held.
    EXPECT_FALSE(got.load());
    f.unlockMutex(m);
    other.join();
    EXPECT_TRUE(got.load());
    f.removeMutex(m);

    const auto start = std::chrono::steady_clock::now();
    Frontend::usleep(100);   // only yields
    Frontend::usleep(0);
    // The 500 ms bound only checks that usleep(100) does not block for long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// ---- the test double -------------------------------------------------------

TEST(FakeFrontend, RecordsAndServes)
{
    Frontend *before = gFrontend;
    {
        FakeFrontend fake;
        EXPECT_EQ(gFrontend, &fake);

        const uint16_t pic[4] = {1, 2, 3, 4};
        gFrontend->xSetScreenMode(0, feScreenMode{2, 2, 0x565, 0});
        gFrontend->xUpdateLines(0, 1, 1, pic);
        gFrontend->xShowFrame(0, pic);
        gFrontend->xShowFrame(0, nullptr);
        ASSERT_EQ(fake.frames.size(), 2u);
        // A 2x2 frame of 16-bit pixels is copied as 8 bytes; a frame sent with null pixels is
        // recorded with hasPixels false.
        EXPECT_EQ(fake.frames[0].pixels.size(), 8u);
        EXPECT_FALSE(fake.frames[1].hasPixels);
        ASSERT_EQ(fake.lineUpdates.size(), 1u);
        // The recorded rows are pic[2] and pic[3], the second row of the 2-pixel-wide mode, as
        // bytes in host order.
        EXPECT_EQ(fake.lineUpdates[0].rows, (FakeFrontend::Bytes{3, 0, 4, 0}));

        const uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        gFrontend->xSaveData("clio.bin", words, 8, 1);
        // With the last argument 1, the saved bytes come out reversed inside each 4-byte word.
        EXPECT_EQ(fake.savedData[0].bytes, (FakeFrontend::Bytes{4, 3, 2, 1, 8, 7, 6, 5}));

        fake.setMedium(1, "abc");
        // The digest of a set medium is compared with a fixed hex string; a medium that was never
        // set gives an empty string.
        EXPECT_TRUE(gFrontend->xGetMediaDigest(1) == AString("900150983cd24fb0d6963f7d28e17f72"));
        EXPECT_TRUE(gFrontend->xGetMediaDigest(0).isEmpty());
        fake.setMedium(2, std::string());
        EXPECT_TRUE(gFrontend->xGetMediaDigest(2) == AString("d41d8cd98f00b204e9800998ecf8427e"));
        char buf[8] = {};
        // xLoadMedia copies at most the requested count and returns what it copied: 2 of 3 bytes,
        // then all 3. A missing medium gives -1.
        EXPECT_EQ(gFrontend->xLoadMedia(1, buf, 2), 2);
        EXPECT_EQ(gFrontend->xLoadMedia(1, buf, 8), 3);
        EXPECT_EQ(std::string(buf, 3), "abc");
        EXPECT_EQ(gFrontend->xLoadMedia(0, buf, 8), -1);

        // 4096 bytes at 2048 bytes per sector give 2 sectors. After seeking to sector 1, one read
        // returns a full sector and the next returns 0. Seeking to 2 is past the end and fails.
        fake.setMedium(3, FakeFrontend::Bytes(4096, 0x11), 2048);
        EXPECT_EQ(gFrontend->xGetMediaSectorCount(3), 2);
        uint8_t sector[2048];
        EXPECT_TRUE(gFrontend->xSeekMediaSector(3, 1));
        EXPECT_EQ(gFrontend->xReadMediaSector(3, sector), 2048);
        EXPECT_EQ(gFrontend->xReadMediaSector(3, sector), 0);
        EXPECT_FALSE(gFrontend->xSeekMediaSector(3, 2));

        fake.setInput(1, 2, 1, true);
        ATArray<feInputData> next;
        next.append(feInputData());
        fake.inputScript.push_back(next);
        // Scripted input frames are served in order, and the last one keeps being served once the
        // script runs out.
        EXPECT_EQ(gFrontend->xGetInputData()->length(), 1);   // the scripted frame
        EXPECT_EQ(gFrontend->xGetInputData()->length(), 1);   // stays when the script ends

        const int c = gFrontend->xAddCounter("Exec", false);
        gFrontend->xStartCounter(c);
        gFrontend->xStopCounter(c);
        // Stopping an unknown counter index is ignored, so counter c records exactly one stop.
        gFrontend->xStopCounter(99);
        EXPECT_EQ(fake.counters[size_t(c)].stops, 1);
    }
    EXPECT_EQ(gFrontend, before);
}

}  // namespace
