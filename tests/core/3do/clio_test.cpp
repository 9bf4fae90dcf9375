// CLIO: registers, interrupts, timers, DSP windows, tick rates, DSP DMA.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "chip_rig.h"
#include "dev_clio.h"
#include "dsp_asm.h"
#include "fake_frontend.h"
#include "xbus_cd_drive.h"

using namespace chiprig;

namespace {

// MADAM's DMA registers as a plain word array, plus the machine's hooks.
struct MachineSide
{
    // Indexed by byte offset divided by four and masked to 512 words. Tests fill DMA groups
    // straight into it: each channel group sits at 0x400 + 16n for input or 0x500 + 16n for
    // output, as address, length, next address and next length.
    uint32_t madam[512] = {};
    // Each (address, byte count) the device reports through memoryWritten, kept in report order;
    // WrittenRangesMerge compares this list as a whole.
    std::vector<std::pair<uint32_t, uint32_t>> written;
    // Counts portTransfer calls; RatesOverOneSecond expects about one per video field.
    int transfers = 0;
    // Runs inside each transfer, so a test can sample device state at exactly that moment.
    std::function<void()> onTransfer;

    // Relaxed atomics, as MADAM's own words: the DSP thread reaches them.
    void regWrite(uint32_t o, uint32_t v) { __atomic_store_n(&madam[(o >> 2) & 511], v, __ATOMIC_RELAXED); }
    // Uses the same masking as regWrite, so any offset lands inside the array.
    uint32_t regRead(uint32_t o) { return __atomic_load_n(&madam[(o >> 2) & 511], __ATOMIC_RELAXED); }
    void wrote(uint32_t a, uint32_t n) { written.push_back({a, n}); }
    void transfer()
    {
        ++transfers;
        if (onTransfer)
            onTransfer();
    }
    // Hooks all four delegates to this object; make() and runRamp call it right after construction
    // and before reset().
    void bind(devCLIO &c)
    {
        c.dmaRegWrite.bind<&MachineSide::regWrite>(this);
        c.dmaRegRead.bind<&MachineSide::regRead>(this);
        c.memoryWritten.bind<&MachineSide::wrote>(this);
        c.portTransfer.bind<&MachineSide::transfer>(this);
    }
};

// A host that notes the order of audio pushes.
class OrderFrontend : public FakeFrontend
{
public:
    std::function<void()> onPush;
    // The hook runs before the frame is stored, so it sees audioFrames without the frame now being
    // pushed.
    void xPushAudioSample(const void *frame, int bytes) override
    {
        if (onPush)
            onPush();
        FakeFrontend::xPushAudioSample(frame, bytes);
    }
};

class Clio : public ::testing::Test
{
protected:
    // Builds the device under root over the 3 MB guest RAM, NTSC or PAL by the flag; events raised
    // while building and resetting land in root.events.
    void make(bool pal)
    {
        clio = new devCLIO("CLIO", &root, ram.data(), 0, pal, 1);
        side.bind(*clio);
        clio->reset();
    }
    void SetUp() override { make(false); }

    // The construction test reads the counters and the random seed the device takes from this
    // host.
    OrderFrontend fe;
    GuestRam ram;
    // Parent of the device, so everything the device raises is recorded here; RatesOverOneSecond
    // clears its children by hand before building a new device.
    RecordingRoot root;
    MachineSide side;
    // Made by make(); RatesOverOneSecond deletes and rebuilds it.
    devCLIO *clio = nullptr;
};

// Counts recorded events that carry the given code; the bool comparison adds 0 or 1 for each
// event.
int countEvents(const RecordingRoot &r, int code)
{
    int n = 0;
    for (const auto &e : r.events)
        n += e.code == code;
    return n;
}

}  // namespace

TEST_F(Clio, ConstructionTreeBlocksCounters)
{
    // Child order is fixed by construction: XBUS, then DSP, then VDLP.
    ASSERT_EQ(clio->childCount(), 3);
    EXPECT_EQ(text(clio->child(0)->name), "XBUS");
    EXPECT_EQ(text(clio->child(1)->name), "DSP");
    EXPECT_EQ(text(clio->child(2)->name), "VDLP");
    EXPECT_NE(clio->findDevice("XBUS/CD-Drive"), nullptr);
    EXPECT_NE(clio->findDevice("XBUS/Identify"), nullptr);
    EXPECT_EQ(blockSize(*clio, "REGS"), 65536);
    EXPECT_EQ(blockType(*clio, "REGS"), "");
    EXPECT_EQ(blockType(*clio, "DSPCalibration"), "32@s");
    for (const char *b : {"TimersTickAccum", "AudioTickAccum", "VDLPTickAccum"})
        EXPECT_EQ(blockType(*clio, b), "32@u") << b;
    // The drive's counter comes first, and VDLP's and DSP's follow in the reverse of their child
    // order.
    ASSERT_EQ(fe.counters.size(), 3u);
    EXPECT_EQ(fe.counters[0].name, "CD-ROM");   // the drive, built with the XBUS
    EXPECT_EQ(fe.counters[1].name, "VDLP");
    EXPECT_EQ(fe.counters[2].name, "DSP");
    // Construction and reset together raise exactly one code-1 event; SlackAndArmQuota shows that
    // a write to 0x220 raises the same code.
    EXPECT_EQ(countEvents(root, 1), 1);
    EXPECT_EQ(clio->reg(0x028), 64u);
    EXPECT_EQ(clio->reg(0x400), 0x80u);
    // readReg takes the full 0x0340xxxx address here and bare offsets elsewhere in these tests;
    // offset 0x03C returns the host's random seed.
    EXPECT_EQ(clio->readReg(0x0340003C), fe.randomSeed);
    EXPECT_EQ(clio->xbus.readPoll(), 0x0F);   // the drive answers without a selection
}

TEST_F(Clio, RegisterEdgeCases)
{
    // Each step writes one offset and then reads another, so set/clear register pairs can be
    // checked through the word they share.
    struct Step { uint32_t offset; uint32_t value; uint32_t readAt; uint32_t expect; };
    struct Case { const char *what; std::vector<Step> steps; };
    // Example, "word-1 bits drive word-0 bit 31": setting 0x10 through 0x060 makes 0x040 read
    // 0x80000000. Setting 4 through 0x040 reads back 0x80000004 at 0x044. Clearing 0x10 through
    // 0x064 leaves 0x040 at 0x4, with bit 31 gone.
    const Case cases[] = {
        {"revision", {{0x000, 0x1234, 0x000, 0x2022000}}},
        {"enable word reads bit 31", {{0x04C, 0xFFFFFFFF, 0x04C, 0x80000000}, {0x048, 0x5, 0x048, 0x80000005}}},
        {"word-1 bits drive word-0 bit 31",
         {{0x060, 0x10, 0x040, 0x80000000}, {0x040, 0x4, 0x044, 0x80000004}, {0x064, 0x10, 0x040, 0x4},
          {0x064, 0x0, 0x060, 0}}},
        {"bit 31 cleared by hand comes back with the next set",
         {{0x060, 1, 0x064, 1}, {0x044, 0xFFFFFFFF, 0x040, 0}, {0x040, 0, 0x040, 0x80000000}}},
        {"mode word", {{0x050, 0xF0, 0x054, 0xF0}, {0x054, 0x30, 0x050, 0xC0}}},
        {"enable word 1", {{0x068, 0x3, 0x06C, 0x3}, {0x06C, 0x1, 0x068, 0x2}}},
        {"ROM window bits", {{0x084, 0xFFFFFFFF, 0x084, 0xF}}},
        {"expansion control all", {{0x400, 0xFFFFFFFF, 0x400, 0xFFFFBF7F}}},
        {"expansion control zero", {{0x400, 0, 0x400, 0x80}}},
        {"random register ignores writes", {{0x03C, 0x777, 0x03C, 0x5A5A5A5A}}},
        {"timer words keep 16 bits", {{0x104, 0xABCD1234, 0x104, 0x1234}}},
        {"timer control set/clear", {{0x200, 0xF0F0, 0x204, 0xF0F0}, {0x20C, 0, 0x208, 0}, {0x204, 0x30, 0x200, 0xF0C0}}},
        {"DMA enable set/clear", {{0x304, 0x110001, 0x308, 0x110001}, {0x308, 0x10000, 0x304, 0x100001}}},
        {"0x414 constant", {{0x414, 5, 0x414, 0x4000}}},
        {"plain word", {{0x1000, 0xCAFEF00D, 0x1000, 0xCAFEF00D}}},
        {"address rounds down", {{0x1003, 0x42, 0x1000, 0x42}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case so no case inherits another case's register values.
        clio->reset();
        for (const Step &s : c.steps) {
            clio->writeReg(0x03400000 + s.offset, s.value);
            EXPECT_EQ(clio->readReg(0x03400000 + s.readAt), s.expect) << std::hex << s.offset;
        }
    }
}

TEST_F(Clio, SlackAndArmQuota)
{
    root.events.clear();
    clio->writeReg(0x220, 0x123456);
    // Writes keep the low 10 bits: 0x123456 & 0x3FF = 0x56.
    EXPECT_EQ(clio->reg(0x220), 0x56u);
    // A slack of 0x56 (86) gives a quota of 76, while 1023 below gives 284.
    EXPECT_EQ(clio->armQuotaFromSlack(), 76u);
    EXPECT_EQ(countEvents(root, 1), 1);
    clio->writeReg(0x220, 1023);
    EXPECT_EQ(clio->armQuotaFromSlack(), 284u);
    // The timer period is the slack plus 64: 1023 + 64 = 1087.
    EXPECT_EQ(clio->timerPeriod(), 1087u);
    // A damaged REGS block with 0x220 = 0xFFFFFFC0 keeps a sane period.
    clio->setReg(0x220, 0xFFFFFFC0);
    // The period masks the stored word to 10 bits (0xFFFFFFC0 & 0x3FF = 0x3C0), so a bad saved
    // value cannot make it huge.
    EXPECT_EQ(clio->timerPeriod(), 0x3C0u + 64);
    EXPECT_EQ(clio->armQuotaFromSlack(), 284u);
    // This call only has to return: a period built from the damaged word must still let a
    // 100000-tick slice finish.
    clio->tick(100000);   // ends
}

TEST_F(Clio, HorizontalPositionFollowsTheVideoAccumulator)
{
    for (bool pal : {false, true}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        clio->setPal(pal);
        // Ticks per line and pixels per line for each standard.
        const uint32_t period = pal ? 5591 : 5544, width = pal ? 1568 : 1555;
        // Three and a half lines in, so the read scales the 2772 leftover NTSC ticks to 2772 *
        // 1555 / 5544 = 777.
        clio->VDLPTickAccum = 3 * period + period / 2;
        EXPECT_EQ(clio->readReg(0x030), (period / 2) * width / period);
        // Writing 0 rounds the accumulator down to the start of its line and stores nothing in the
        // register.
        clio->writeReg(0x030, 0);
        EXPECT_EQ(clio->VDLPTickAccum, 3 * period);
        EXPECT_EQ(clio->reg(0x030), 0u);   // nothing stored
        // Writing a position and reading it back may lose at most one pixel to the integer scaling
        // done in each direction.
        for (uint32_t v : {1u, 100u, width / 2, width - 1}) {
            clio->VDLPTickAccum = 0;
            clio->writeReg(0x030, v);
            const uint32_t back = clio->readReg(0x030);
            EXPECT_LE(back, v);
            EXPECT_GE(back + 1, v);
        }
        clio->VDLPTickAccum = 0;
        // A position past the end of the line is clamped, which leaves the accumulator one full
        // period in.
        clio->writeReg(0x030, 99999);   // clamped to the line
        EXPECT_EQ(clio->VDLPTickAccum, period);
    }
}

TEST_F(Clio, DmaStopZeroesTheNamedGroups)
{
    for (uint32_t o = 0x400; o < 0x600; o += 4)
        side.madam[o >> 2] = 0x1111;
    clio->writeReg(0x304, 0xFFFFFFFF);
    clio->writeReg(0x300, (1u << 0) | (1u << 12) | (1u << 16) | (1u << 19) | (1u << 20));
    for (uint32_t o = 0x400; o < 0x600; o += 4) {
        // Channel n's enable is bit n for input and bit 16 + n for output. Stopping bits 0, 12, 16
        // and 19 zeroes the groups at 0x400, 0x4C0 (input 12), 0x500 and 0x530 (output 3). Bit 20
        // clears its enable without touching this window.
        const bool zeroed = (o >= 0x400 && o < 0x410) || (o >= 0x4C0 && o < 0x4D0) || (o >= 0x500 && o < 0x510) ||
                            (o >= 0x530 && o < 0x540);
        EXPECT_EQ(side.madam[o >> 2], zeroed ? 0u : 0x1111u) << std::hex << o;
    }
    EXPECT_EQ(clio->reg(0x304), 0xFFFFFFFFu & ~((1u << 0) | (1u << 12) | (1u << 16) | (1u << 19) | (1u << 20)));
    // The stop word itself reads back as 0 after the write.
    EXPECT_EQ(clio->reg(0x300), 0u);
}

TEST_F(Clio, DspWindows)
{
    dsp3DO &d = clio->dsp;
    clio->writeReg(0x17D0, 0x12345678);
    EXPECT_EQ(d.EORam[0xED], 0x5678);
    EXPECT_EQ(d.EORam[0xEC], 8);
    // A read of 0x17D0 returns EORam[0xEC] above EORam[0xED].
    EXPECT_EQ(clio->readReg(0x17D0), 0x00085678u);
    d.PC = 0x123;
    d.Prefetch = 0x456;
    EXPECT_EQ(clio->readReg(0x17F4), 0x123u);
    EXPECT_EQ(clio->readReg(0x17F8), 0x456u);
    clio->writeReg(0x17FC, 3);
    // Writing 3 leaves RunControl at 1.
    EXPECT_EQ(d.RunControl, 1u);
    const uint32_t seed = d.RndSeed;
    // Each read of 0x17F0 advances RndSeed by this 31-bit linear congruential step and returns
    // bits 16 to 30 of the result.
    const uint32_t next = (seed * 1103515245u + 12345u) & 0x7FFFFFFF;
    EXPECT_EQ(clio->readReg(0x17F0), next >> 16);

    struct Prog { uint32_t address; uint32_t value; int index; uint16_t word; };
    // In the 0x1800 window, one 32-bit write at offset 4k fills NMem words 2k and 2k+1, high half
    // first, and 0x1C00 mirrors this window. In the 0x2000 window, each write fills one word and
    // drops the upper half; 0x2FFC gives index 1023, which wraps to 511.
    const Prog prog[] = {
        {0x1804, 0xAAAA5555, 2, 0xAAAA}, {0x1804, 0xAAAA5555, 3, 0x5555},
        {0x1C08, 0x11112222, 4, 0x1111}, {0x1C08, 0x11112222, 5, 0x2222},   // mirror of 0x1808
        {0x2008, 0xFFFF1234, 2, 0x1234}, {0x2FFC, 0x9876, 511, 0x9876},      // single, mirror
    };
    for (const Prog &p : prog) {
        clio->writeReg(p.address, p.value);
        EXPECT_EQ(d.NMem[p.index], p.word) << std::hex << p.address;
    }
    // EIRam has the same paired window at 0x3000 and a single-word window at 0x3400.
    clio->writeReg(0x3004, 0xBEEF1234);
    EXPECT_EQ(d.EIRam[2], 0xBEEF);
    EXPECT_EQ(d.EIRam[3], 0x1234);
    clio->writeReg(0x3414, 0x77);
    EXPECT_EQ(d.EIRam[5], 0x77);
    d.EORam[4] = 0xAAAA;
    d.EORam[5] = 0xBBBB;
    // EORam reads return words 4 and 5 paired at 0x3808 and word 5 alone at 0x3C14.
    EXPECT_EQ(clio->readReg(0x3808), 0xAAAABBBBu);
    EXPECT_EQ(clio->readReg(0x3C14), 0xBBBBu);
}

TEST_F(Clio, Timers)
{
    // Each timer has a 4-bit field in 0x200 (timers 0–7) or 0x208 (timers 8–15). From the cases,
    // bit 0 enables it, bit 1 reloads it on underflow, and bit 2 makes it count on the previous
    // timer's underflows.
    struct Case
    {
        const char *what;
        uint32_t ctrl0;
        // Counter at 0x100 + 8t and reload at 0x104 + 8t; both are written with the same value.
        std::vector<std::pair<uint32_t, uint32_t>> counters;   // timer -> counter (reload = counter)
        int steps;
        std::vector<std::pair<uint32_t, uint32_t>> expectCounters;
        uint32_t expectPending;
        uint32_t expectCtrl0;
    };
    // Trace of "two cascaded": timer 0 goes 1, then 0, then underflows and reloads on steps 2, 4
    // and 6, each time decrementing timer 1 from 5 down to 2. "Stop without reload" goes 1, 0,
    // then to 0xFFFF with its enable cleared. Odd timer 2k+1 raises pending bit 10 - k (timer 7
    // raises bit 7).
    const Case cases[] = {
        {"timer 0 enable + cascade counts (carry starts true)", 0x5, {{0, 10}}, 3, {{0, 7}}, 0, 0x5},
        {"two cascaded: the second counts on underflows", 0x3 | (0x7u << 4), {{0, 1}, {1, 5}}, 6,
         // timer 0 reloads 1: underflows on steps 2, 4, 6
         {{0, 1}, {1, 2}}, 0, 0x73},
        {"reload on underflow, odd timer raises bit 10", (0x3u << 4), {{1, 2}}, 4, {{1, 1}}, 1u << 10, 0x30},
        {"stop without reload: 0xFFFF, enable cleared", (0x1u << 4), {{1, 1}}, 3, {{1, 0xFFFF}}, 1u << 10, 0},
        {"even timers raise nothing", 0x1, {{0, 0}}, 1, {{0, 0xFFFF}}, 0, 0},
        {"timer 3 raises bit 9", (0x1u << 12), {{3, 0}}, 1, {{3, 0xFFFF}}, 1u << 9, 0},
        {"timer 7 raises bit 7", (0x1u << 28), {{7, 0}}, 1, {{7, 0xFFFF}}, 1u << 7, 0},
        {"no enable: no count", 0x2, {{0, 4}}, 3, {{0, 4}}, 0, 0x2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clio->reset();
        clio->writeReg(0x200, c.ctrl0);
        for (auto t : c.counters) {
            clio->writeReg(0x100 + 8 * t.first, t.second);
            clio->writeReg(0x104 + 8 * t.first, t.second);
        }
        for (int i = 0; i < c.steps; ++i)
            clio->stepTimers();
        for (auto t : c.expectCounters)
            EXPECT_EQ(clio->readReg(0x100 + 8 * t.first), t.second) << "timer " << t.first;
        // Pending interrupt bits live in word 0x40.
        EXPECT_EQ(clio->reg(0x40), c.expectPending);
        EXPECT_EQ(clio->reg(0x200), c.expectCtrl0);
    }
    // Timers 8-15 use 0x208; timer 15 raises bit 3.
    clio->reset();
    // Timer 15 uses nibble 7 of 0x208, and 10 - 7 gives bit 3.
    clio->writeReg(0x208, 0x1u << 28);
    clio->stepTimers();
    EXPECT_EQ(clio->reg(0x40), 1u << 3);
    EXPECT_EQ(clio->reg(0x208), 0u);
}

// 12,500,000 ticks make one second here: audio must give 44100 frames and VDLP one present per
// field.
TEST_F(Clio, RatesOverOneSecond)
{
    for (bool pal : {false, true}) {
        // Slices of 284 ticks, of one tick, and the whole second in one call must all reach the
        // same totals.
        for (uint32_t slice : {284u, 1u, 12500000u}) {
            SCOPED_TRACE(testing::Message() << (pal ? "PAL" : "NTSC") << " slice " << slice);
            root.events.clear();
            // Deleting the device and clearing root's children by hand lets make() build a fresh
            // device as the only child.
            delete clio;
            root.children.clear();
            fe.audioFrames.clear();
            // Room for one second of frames plus some slack.
            fe.audioFrames.reserve(50000);
            make(pal);
            side.transfers = 0;
            // From lineOk below: the low 11 bits, 5, give the line at which pending bit 0 is
            // raised, read back through 0x34.
            clio->writeReg(0x008, 0x805);
            int lineIrqs = 0, fieldToggles = 0;
            uint32_t lastField = 0;
            bool lineOk = true;
            uint32_t done = 0;
            while (done < 12500000) {
                // Shortens the last slice so the total is exactly one second.
                const uint32_t n = std::min(slice, 12500000 - done);
                clio->tick(n);
                done += n;
                // Bit 11 of 0x34 flips once per field.
                const uint32_t field = clio->reg(0x34) & 0x800;
                fieldToggles += field != lastField;
                lastField = field;
                // Skipped for the single-call run, where only the end state can be seen. Writing 1
                // to 0x044 acknowledges the line interrupt so the next one is counted.
                if (slice != 12500000 && (clio->reg(0x40) & 1)) {
                    ++lineIrqs;
                    lineOk &= (clio->reg(0x34) & 0x7FF) == 5;
                    clio->writeReg(0x044, 1);
                }
            }
            const int fields = pal ? 50 : 60;
            EXPECT_NEAR(double(fe.audioFrames.size()), 44100.0, 1.0);
            EXPECT_EQ(clio->vdlp.presents, fields);
            EXPECT_NEAR(side.transfers, fields, 1);
            if (slice != 12500000) {
                EXPECT_NEAR(fieldToggles, fields, 1);
                EXPECT_NEAR(lineIrqs, fields, 1);
                EXPECT_TRUE(lineOk);
            }
        }
    }
}

TEST_F(Clio, TickOrderAndZeroTick)
{
    // Stands in as XBUS device 0 to record tick lengths and polls.
    struct CountingDevice : xbusDevice
    {
        CountingDevice() : xbusDevice("T", nullptr) {}
        std::vector<uint32_t> ticks;
        int polls = 0;
        void tick(uint32_t c) override { ticks.push_back(c); }
        uint8_t readPoll() override { ++polls; return 0; }
    } dev;
    clio->xbus.devices[0] = &dev;
    // Enable bit 20 together with 0x400 bit 0x800 makes the DMA step look at the device.
    clio->writeReg(0x304, 1u << 20);
    clio->writeReg(0x400, 0x800);
    // A zero-length tick still ticks the XBUS device and runs the DMA poll, but it moves no
    // accumulator and makes no sample.
    clio->tick(0);
    EXPECT_EQ(dev.ticks, std::vector<uint32_t>{0});
    EXPECT_EQ(dev.polls, 1);   // the DMA step looked at the device
    EXPECT_EQ(clio->AudioTickAccum, 0u);
    EXPECT_EQ(clio->TimersTickAccum, 0u);
    EXPECT_EQ(clio->VDLPTickAccum, 0u);
    EXPECT_TRUE(fe.audioFrames.empty());

    // One large tick: every sample, then every timer step, then every line.
    clio->reset();
    // Counts once per timer step; 300000 ticks give 300000 * 2 / 64 = 9375 steps, too few to
    // underflow from 0xFFFF.
    clio->writeReg(0x200, 0x1);            // timer 0 counts once per step
    clio->writeReg(0x100, 0xFFFF);
    std::vector<uint32_t> counterAtPush;
    // The first and last pushes both see 0xFFFF, so the slice's samples run before any of its
    // timer steps.
    fe.onPush = [&] { counterAtPush.push_back(clio->reg(0x100)); };
    size_t pushesAtTransfer = 0;
    uint32_t counterAtTransfer = 0;
    // At the transfer, every frame is already pushed and the counter already final, so lines run
    // last.
    side.onTransfer = [&] {
        pushesAtTransfer = fe.audioFrames.size();
        counterAtTransfer = clio->reg(0x100);
    };
    fe.audioFrames.clear();
    clio->tick(300000);
    ASSERT_FALSE(counterAtPush.empty());
    EXPECT_EQ(counterAtPush.front(), 0xFFFFu);
    EXPECT_EQ(counterAtPush.back(), 0xFFFFu);
    EXPECT_EQ(pushesAtTransfer, fe.audioFrames.size());
    EXPECT_EQ(counterAtTransfer, clio->reg(0x100));
    EXPECT_EQ(counterAtTransfer, 0xFFFFu - 300000 * 2 / 64);
    // Puts the drive back, since dev lives in this stack frame.
    clio->xbus.devices[0] = clio->xbus.drive;
    fe.onPush = nullptr;
}

TEST_F(Clio, TickWithoutEventsAllocatesNothing)
{
    // Reserved so pushes during the measured part need no growth.
    fe.audioFrames.reserve(100);
    clio->tick(100);   // warm up
    // Counts heap allocations from here until the scope ends.
    testsupport::AllocationScope scope;
    for (int i = 0; i < 10; ++i)
        clio->tick(0);
    // Together with the warm-up this makes 200 ticks, still under the roughly 283 ticks
    // (12,500,000 / 44,100) of one sample.
    clio->tick(100);   // no sample, no line
    EXPECT_EQ(scope.count(), 0);
}

TEST_F(Clio, RestoredStateIsMadeSafe)
{
    // Starts from a faithful snapshot and overwrites only the accumulators.
    ATHash<AString, AData> saved = snapshot(*clio);
    uint32_t huge = 0xF0000000;
    saved["AudioTickAccum"] = AData(&huge, 4);
    saved["TimersTickAccum"] = AData(&huge, 4);
    saved["VDLPTickAccum"] = AData(&huge, 4);
    // Accumulators far beyond any period are reset to 0 on restore.
    ASSERT_TRUE(clio->restoreState(saved, clio->version()));
    EXPECT_EQ(clio->AudioTickAccum, 0u);
    EXPECT_EQ(clio->TimersTickAccum, 0u);
    EXPECT_EQ(clio->VDLPTickAccum, 0u);
    // A state without the accumulators starts them at 0.
    clio->AudioTickAccum = 100;
    // A state holding only REGS leaves the missing accumulators at 0, not at the 100 set just
    // before.
    ATHash<AString, AData> only;
    only.insert("REGS", saved.valueAt(saved.indexOf("REGS")));
    ASSERT_TRUE(clio->restoreState(only, clio->version()));
    EXPECT_EQ(clio->AudioTickAccum, 0u);
    // Legal values stay.
    uint32_t small = 1000;
    // An in-range value survives the restore unchanged.
    saved["AudioTickAccum"] = AData(&small, 4);
    ASSERT_TRUE(clio->restoreState(saved, clio->version()));
    EXPECT_EQ(clio->AudioTickAccum, 1000u);
}

// ---- DSP DMA -------------------------------------------------------------------------

TEST_F(Clio, DspDmaEdgeCases)
{
    // Each case fills one channel group, enables it, and calls the read or write handler `calls`
    // times.
    struct Case
    {
        const char *what;
        bool output;
        int channel;
        uint32_t address;
        // Byte count minus 4, as in runRamp's 256 - 4 for 256 bytes; a negative value means the
        // group is already exhausted.
        int32_t length;
        uint32_t next, nextLength;
        int calls;
        std::vector<uint16_t> samples;   // read (input) or expected stored (output)
        uint32_t expectAddress;
        int32_t expectLength;
        // When its group reloads, output channel n raises bit 12 + n and input channel n raises
        // bit 16 + n; a reload to next address 0 also clears the enable.
        uint32_t irqBit;
        bool enableCleared;
    };
    const Case cases[] = {
        {"output from length 0: two samples then reload", true, 0, 0x1000, 0, 0x2000, 12, 2, {0x1111, 0x2222},
         0x2000, 12, 1u << 12, false},
        {"output reload to next 0 clears the enable", true, 3, 0x1000, 0, 0, 0, 2, {0x1111, 0x2222}, 0, 0,
         1u << 15, true},
        {"output length 4: three of four samples", true, 1, 0x1000, 4, 0x3000, 0, 3, {0x1, 0x2, 0x3}, 0x1006, 2, 0, false},
        {"input already negative: 0, reload, interrupt", false, 2, 0x1000, -4, 0x4000, 8, 1, {0}, 0x4000, 8,
         1u << 18, false},
        {"input two samples", false, 12, 0x1000, 0, 0, 0, 2, {0xAAAA, 0xBBBB}, 0, 0, 1u << 28, true},
        {"input past RAM reads 0, registers advance", false, 0, 0x300000, 4, 0, 0, 2, {0x0000, 0x0000}, 0x300004,
         0, 0, false},
        {"output past RAM dropped, registers advance", true, 0, 0x2FFFFE, 4, 0, 0, 2, {0x5, 0x6}, 0x300002, 0, 0,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clio->reset();
        std::fill(ram.words.begin(), ram.words.end(), 0);
        side.written.clear();
        // Guest halfwords sit big-endian within a host word: the lower address is the upper 16
        // bits, which the shift in the check below mirrors.
        ram.at(0x1000) = 0xAAAABBBB;   // guest halfwords 0x1000 = 0xAAAA, 0x1002 = 0xBBBB
        ram.at(0x2FFFFC) = 0x12345678;
        // Group base: 0x400 + 16n for input, 0x500 + 16n for output.
        const uint32_t g = (c.output ? 0x500 : 0x400) + 16 * uint32_t(c.channel);
        side.madam[g >> 2] = c.address;
        side.madam[(g >> 2) + 1] = uint32_t(c.length);
        side.madam[(g >> 2) + 2] = c.next;
        side.madam[(g >> 2) + 3] = c.nextLength;
        const uint32_t enable = 1u << (c.output ? 16 + c.channel : c.channel);
        clio->writeReg(0x304, enable);
        // An enabled output channel reports 1, and an enabled input channel reports 2.
        EXPECT_EQ(c.output ? clio->dspOutputReady(c.channel) : clio->dspInputReady(c.channel), c.output ? 1 : 2);
        for (int i = 0; i < c.calls; ++i) {
            if (c.output) {
                clio->dspOutputWrite(c.channel, c.samples[size_t(i)]);
            } else {
                EXPECT_EQ(clio->dspInputRead(c.channel), c.samples[size_t(i)]) << i;
            }
        }
        // The past-RAM output case is checked separately, since its second halfword lies outside
        // the 3 MB.
        if (c.output && c.address < 0x2FFFFE) {
            for (int i = 0; i < c.calls; ++i)
                EXPECT_EQ(uint16_t(ram.at(c.address + 2 * uint32_t(i)) >> (i & 1 ? 0 : 16)), c.samples[size_t(i)]);
        }
        if (c.output && c.address == 0x2FFFFE) {
            // Only the halfword at 0x2FFFFE lands, in the low half of the last word; the one at
            // 0x300000 is dropped.
            EXPECT_EQ(ram.at(0x2FFFFC), 0x12340005u);   // the one halfword inside RAM
        }
        EXPECT_EQ(side.madam[g >> 2], c.expectAddress);
        EXPECT_EQ(int32_t(side.madam[(g >> 2) + 1]), c.expectLength);
        EXPECT_EQ(clio->reg(0x40), c.irqBit);
        EXPECT_EQ((clio->reg(0x304) & enable) == 0, c.enableCleared);
    }
    // Disabled or address 0: nothing.
    clio->reset();
    // After reset no channel is enabled, so this address stays put and the handlers do nothing.
    side.madam[0x500 >> 2] = 0x1000;
    side.madam[(0x500 >> 2) + 1] = 0;
    clio->dspOutputWrite(0, 7);
    EXPECT_EQ(side.madam[0x500 >> 2], 0x1000u);
    EXPECT_EQ(clio->dspOutputReady(0), 0);
    EXPECT_EQ(clio->dspInputRead(0), 0);
}

TEST_F(Clio, WrittenRangesMerge)
{
    // Merging looks only at the newest range: a write inside it or starting at its end joins it,
    // and anything else opens a new range. Reports come out newest first.
    struct Case { const char *what; std::vector<uint32_t> addresses; std::vector<std::pair<uint32_t, uint32_t>> reported; };
    const Case cases[] = {
        {"consecutive words extend one range", {0x1000, 0x1002, 0x1004}, {{0x1000, 6}}},
        {"inside the last range adds nothing", {0x1000, 0x1002, 0x1000, 0x1002}, {{0x1000, 4}}},
        {"two bytes past the end extends", {0x1000, 0x1002}, {{0x1000, 4}}},
        {"below the start appends", {0x1000, 0x0FFE}, {{0x0FFE, 2}, {0x1000, 2}}},
        {"a gap appends", {0x1000, 0x1006}, {{0x1006, 2}, {0x1000, 2}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clio->reset();
        side.written.clear();
        clio->writeReg(0x304, 1u << 16);
        for (uint32_t a : c.addresses) {
            // Resets the address and a large length before each write, so every sample lands where
            // the case says without reloading.
            side.madam[0x500 >> 2] = a;
            side.madam[(0x500 >> 2) + 1] = 100;
            clio->dspOutputWrite(0, 1);
        }
        // Hands the ranges to memoryWritten and empties the list.
        clio->reportWrittenRanges();
        EXPECT_EQ(side.written, c.reported);
        EXPECT_TRUE(clio->dspWrittenRanges.isEmpty());
    }
}

namespace {

using namespace dspasm;

// Per frame: IRam[0] += 1, then the value goes to output FIFO 0.
void loadRamp(dsp3DO &d)
{
    // Encoded with the dspasm helpers and copied into NMem from word 0; SLEEP ends the frame.
    const std::vector<uint16_t> code = {
        alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1),
        movAddr(0x3F0), addr(0x100),
        SLEEP,
    };
    uint16_t at = 0;
    for (uint16_t w : code)
        d.NMem[at++] = w;
    // Set running and restarted only after the code is in NMem.
    d.RunControl = 1;
    d.restartNoWait(true);
}

struct RampRun
{
    std::vector<uint32_t> buffer;
    // Covers 0x200 bytes, twice the buffer, so a report running past the buffer would show at
    // index 0x100 and above.
    std::vector<uint8_t> covered;   // bytes reported written
    size_t reports = 0;
    int irqs = 0;
};

// Builds its own host, RAM and device, so the inline and threaded runs share nothing.
RampRun runRamp(bool threaded)
{
    OrderFrontend fe;
    GuestRam ram;
    RecordingRoot root;
    MachineSide side;
    auto *clio = new devCLIO("CLIO", &root, ram.data(), 0, false, 1);
    side.bind(*clio);
    clio->reset();
    loadRamp(clio->dsp);
    // Output channel 0: 256 bytes at 0x10000, reloading onto itself.
    side.madam[0x500 >> 2] = 0x10000;
    // 256 - 4 encodes 256 bytes, which is 128 halfword samples; next address 0 then stops the
    // channel and clears its enable.
    side.madam[(0x500 >> 2) + 1] = 256 - 4;
    side.madam[(0x500 >> 2) + 2] = 0;   // then stop: both runs write 128 samples
    side.madam[(0x500 >> 2) + 3] = 0;
    clio->writeReg(0x304, 1u << 16);
    if (threaded)
        clio->setDspThreaded(true);
    // 100 ticks of 2840 make 284000 ticks, about 1000 samples at roughly 283 ticks each, far more
    // than the 128 the channel takes.
    for (int i = 0; i < 100; ++i)
        clio->tick(284 * 10);
    // Drains whatever is still queued from the DSP side before the results are read.
    clio->command(3);
    RampRun r;
    for (uint32_t a = 0x10000; a < 0x10100; a += 4)
        r.buffer.push_back(ram.at(a));
    r.covered.assign(0x200, 0);
    for (auto w : side.written)
        for (uint32_t b = w.first; b < w.first + w.second; ++b)
            if (b >= 0x10000 && b < 0x10200)
                r.covered[b - 0x10000] = 1;
    // Bit 12 is output channel 0's reload interrupt.
    r.irqs = (clio->reg(0x40) >> 12) & 1;
    r.reports = side.written.size();
    if (threaded)
        clio->setDspThreaded(false);
    return r;
}

}  // namespace

TEST(ClioDsp, RampThroughOutputDmaInlineAndThreaded)
{
    const RampRun inl = runRamp(false);
    const RampRun thr = runRamp(true);
    // The first frames fill the buffer with a ramp.
    EXPECT_NE(inl.buffer[0], 0u);
    // The ramp counts up by one per frame; word 63 holds the last two samples, 0x7F and 0x80.
    EXPECT_EQ(inl.buffer[63], 0x007F0080u);
    EXPECT_EQ(inl.buffer, thr.buffer);
    // Inline reports after every sample; the thread's writes arrive merged.
    EXPECT_EQ(inl.reports, 128u);
    EXPECT_EQ(thr.reports, 1u);
    EXPECT_EQ(inl.covered, thr.covered);
    for (uint32_t b = 0; b < 0x100; ++b)
        EXPECT_EQ(inl.covered[b], 1) << b;
    // Nothing past the 256-byte buffer was reported.
    EXPECT_EQ(inl.covered[0x100], 0);
    EXPECT_EQ(inl.irqs, 1);
    EXPECT_EQ(thr.irqs, 1);
}

TEST_F(Clio, FullRingWidensTheOpenRangeInsteadOfDroppingWrites)
{
    // The DSP thread's side of the ring, driven from here without a thread.
    clio->dspThreaded.store(true);
    clio->writeReg(0x304, 1u << 16);
    // Twenty more separate ranges than the ring holds.
    const uint32_t n = devCLIO::RingEntries + 20;
    std::vector<uint32_t> addresses;
    for (uint32_t i = 0; i < n; ++i) {
        // An 8-byte step leaves a 6-byte gap after each 2-byte write, so no two writes merge.
        const uint32_t a = 0x1000 + 8 * i;   // a gap before each: a new range
        addresses.push_back(a);
        side.madam[0x500 >> 2] = a;
        side.madam[(0x500 >> 2) + 1] = 100;
        clio->dspOutputWrite(0, uint16_t(i));
    }
    EXPECT_TRUE(side.written.empty());
    clio->command(3);
    // Exactly RingEntries ranges come out, yet every address written is covered, because the open
    // range was widened over the overflow writes.
    EXPECT_EQ(side.written.size(), size_t(devCLIO::RingEntries));
    std::vector<uint8_t> covered(0x1000 + 8 * n + 8, 0);
    for (auto w : side.written)
        for (uint32_t b = w.first; b < w.first + w.second && b < covered.size(); ++b)
            covered[b] = 1;
    for (uint32_t a : addresses)
        ASSERT_TRUE(covered[a] && covered[a + 1]) << std::hex << a;
    // Drained: nothing more to report.
    side.written.clear();
    // A tick after the drain reports nothing further.
    clio->tick(300);
    EXPECT_TRUE(side.written.empty());
    // Flag turned back off, since no thread runs behind it.
    clio->dspThreaded.store(false);
}
