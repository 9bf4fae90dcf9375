// State restore, debug dumps and the status text of the 3DO machine.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "dsp_asm.h"
#include "fake_frontend.h"
#include "platform_3do.h"

using chiprig::text;

namespace {

// Medium slot numbers for setMedium; Bios is the same slot 1 that the boot tests load.
enum Slot { CdRom = 0, Bios = 1, Nvram = 4 };

// The blocks of every device of the tree, keyed by the device's path.
using TreeState = std::vector<std::pair<Device *, ATHash<AString, AData>>>;

// Pre-order walk: each device is snapshotted before its children, so out lists a parent ahead of
// its subtree.
void collect(Device *d, TreeState &out)
{
    out.push_back({d, chiprig::snapshot(*d)});
    for (int i = 0; i < d->childCount(); ++i)
        collect(d->child(i), out);
}

// Restores as the save-state walk does: children before their parent, each
// with its own version.
bool restoreTree(Device *d, const TreeState &state)
{
    // Failures are combined with &= so one refusal does not stop the remaining devices from being
    // restored.
    bool ok = true;
    for (int i = 0; i < d->childCount(); ++i)
        ok &= restoreTree(d->child(i), state);
    // Linear search for this device's entry; a device with no entry is left as it is, and each
    // entry is restored with the device's current version().
    for (const auto &s : state)
        if (s.first == d && !d->restoreState(s.second, d->version())) {
            // Non-fatal, so every refusing device gets reported.
            ADD_FAILURE() << "refused by " << text(d->fullName());
            ok = false;
        }
    return ok;
}

// Handler target for memory watches: counts the notifications where written is false and always
// returns false.
struct Watcher
{
    int removed = 0;
    bool told(const MemoryWatch *, bool written, uint32_t, uint32_t)
    {
        removed += !written;
        return false;
    }
};

}  // namespace

#ifdef BOOT_PROGRAMS_DIR

namespace {

FakeFrontend::Bytes program(const char *name)
{
    std::ifstream f(std::string(BOOT_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    return FakeFrontend::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(StateBoot, RestoreContinuesExactlyAsTheFirstRun)
{
    using namespace dspasm;
    const std::vector<uint16_t> code = {
        alu(2, MA1, MA2, 2), addr(0x100, false, true), imm(1), movAddr(0x3F0), addr(0x100), SLEEP,
    };
    FakeFrontend fe;
    fe.setMedium(Bios, program("boot_dsp"));
    platform3DO m;
    m.ramWords[0x3FFC >> 2] = uint32_t(code.size());
    for (size_t i = 0; i < code.size(); ++i)
        m.ramWords[(0x4000 >> 2) + i] = code[i];
    // Fifty frames before the snapshot let the DSP program start writing before the state is
    // taken.
    for (int i = 0; i < 50; ++i)
        m.runFrame();
    TreeState saved;
    collect(&m, saved);

    // Clears the audio log, runs fifty frames and captures 0xC0000 RAM words, 16384 Clio registers
    // and the audio frames produced.
    auto run50 = [&]() {
        fe.audioFrames.clear();
        for (int i = 0; i < 50; ++i)
            m.runFrame();
        return std::make_tuple(std::vector<uint32_t>(m.ramWords.get(), m.ramWords.get() + 0xC0000),
                               std::vector<uint32_t>(m.clio.regs, m.clio.regs + 16384), fe.audioFrames);
    };
    const auto first = run50();
    // Makes sure the DSP program produced output at 0x8000, so equal runs are not just two empty
    // ones.
    ASSERT_NE(std::get<0>(first)[0x8000 >> 2], 0u);
    // Restored into the same machine, so the second fifty frames must reproduce the first exactly.
    ASSERT_TRUE(restoreTree(&m, saved));
    const auto second = run50();
    EXPECT_TRUE(std::get<0>(first) == std::get<0>(second));
    EXPECT_TRUE(std::get<1>(first) == std::get<1>(second));
    EXPECT_TRUE(std::get<2>(first) == std::get<2>(second));
    EXPECT_FALSE(std::get<2>(first).empty());
}

#endif  // BOOT_PROGRAMS_DIR

class State : public ::testing::Test
{
protected:
    // A fresh machine for each test; TearDown destroys it before the other fixture members go.
    void SetUp() override { m.reset(new platform3DO()); }
    void TearDown() override { m.reset(); }
    Watcher watcher;
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;
};

TEST_F(State, RestoreRepairsWhatAStateDoesNotCarry)
{
    // Ranges and surfaces go; their owners are told.
    MemoryWatch w;
    w.address = 0x1000;
    w.size = 4;
    // The same kind as the first range in the StatusText test.
    w.kind = 0x10001;
    MemoryWatchHandler h;
    h.bind<&Watcher::told>(&watcher);
    // The watch is registered both as a live range and as a surface watch; the restore must drop
    // both.
    m->addRange(w, h);
    m->surfaceWatches.append(w);
    m->folioNodes[2] = 0x1234;
    m->KernelBase = 0x1000;
    m->IdleTask = 0x2000;
    ATHash<AString, AData> saved = chiprig::snapshot(*m);

    // A version-0 state: the idle task is forgotten, the blocks restore as version 1.
    saved.remove("IdleTask");
    saved.remove("KernelBase");
    m->clio.setReg(0x220, 0);                         // slack 0 gives quota 33
    m->ARMQuota = 200;
    // A quota of 200 is stored in the state so the test can see whether the restore keeps it or
    // recomputes it.
    saved.insert("ARMQuota", AData(reinterpret_cast<const uint8_t *>(&m->ARMQuota), 4));
    // Version 0: the stored quota is replaced by the value computed from the slack, and kernel
    // base and idle task go back to 0 and -1.
    EXPECT_TRUE(m->restoreState(saved, 0));
    // The one registered range is dropped, and its handler is called once with written false.
    EXPECT_EQ(watcher.removed, 1);
    EXPECT_EQ(m->liveRangeCount(), 0);
    EXPECT_TRUE(m->surfaceWatches.isEmpty());
    EXPECT_EQ(m->folioNodes[2], 0);
    EXPECT_EQ(m->KernelBase, 0);
    EXPECT_EQ(m->IdleTask, -1);
    EXPECT_EQ(m->ARMQuota, m->clio.armQuotaFromSlack());
    EXPECT_NE(m->ARMQuota, 200u);
    // Version 1 keeps the state's own kernel base and idle task.
    m->IdleTask = 0x2000;
    m->KernelBase = 0x1000;
    saved = chiprig::snapshot(*m);
    m->IdleTask = 5;
    // Version 1 takes IdleTask and KernelBase from the state, overwriting the 5 set just before.
    EXPECT_TRUE(m->restoreState(saved, 1));
    EXPECT_EQ(m->IdleTask, 0x2000);
    EXPECT_EQ(m->KernelBase, 0x1000);
    // Version 2 is refused.
    EXPECT_FALSE(m->restoreState(saved, 2));
}

TEST_F(State, PalBiosAtRestoreChangesTheGeometryOnce)
{
    ATHash<AString, AData> saved = chiprig::snapshot(*m);
    EXPECT_EQ(m->vdlp->visibleHeight(), 240);
    const size_t modes = fe.screenModes.size();
    // Restoring with no PAL BIOS changes nothing, so no screen mode is announced.
    EXPECT_TRUE(m->restoreState(saved, 1));
    EXPECT_EQ(fe.screenModes.size(), modes);          // the standard did not change

    fe.setMedium(Bios, std::string(1024, 'P'));
    // These digest lists are static and shared, so they are cleared right after the restore to
    // keep other tests unaffected.
    platform3DO::palBiosDigests().append(AString(FakeFrontend::md5Hex(fe.media[Bios].bytes).c_str()));
    platform3DO::knownDiscDigests().append(AString("d15c"));
    fe.setMedium(CdRom, std::string(2048, 'D'));
    fe.media[CdRom].digest = "d15c";
    EXPECT_TRUE(m->restoreState(saved, 1));
    platform3DO::palBiosDigests().clear();
    platform3DO::knownDiscDigests().clear();
    EXPECT_TRUE(m->clio.pal);
    EXPECT_TRUE(m->discFlag);
    EXPECT_EQ(m->vdlp->visibleWidth(), 384);
    EXPECT_EQ(m->vdlp->visibleHeight(), 288);
    EXPECT_EQ(m->vdlp->firstVisibleLine(), 17);
    EXPECT_EQ(m->madam.pictureWidth, 384);
    EXPECT_EQ(m->madam.pictureHeight, 288);
    ASSERT_EQ(fe.screenModes.size(), modes + 1);
    EXPECT_EQ(fe.screenModes.back().mode.width, 384);
    EXPECT_EQ(fe.screenModes.back().mode.height, 288);
    EXPECT_EQ(fe.screenModes.back().mode.format, 0x888);
    EXPECT_EQ(fe.screenModes.back().mode.overscan, -3276);
}

TEST_F(State, ABlockOfAnotherLengthRefusesTheWholeState)
{
    ATHash<AString, AData> saved = chiprig::snapshot(*m);
    // Two blocks are edited and IdleTask is cut to two bytes; the short block must make the
    // restore refuse everything.
    saved.valueRef("NVRAM").data()[0] = 0x77;
    saved.valueRef("Memory").data()[0] = 0x66;
    saved.insert("IdleTask", AData(reinterpret_cast<const uint8_t *>("\1\2"), 2));   // short
    const uint8_t nvram0 = m->nvram[0];
    EXPECT_FALSE(m->restoreState(saved, 1));
    // No block is applied: NVRAM, RAM and the quota keep their values from before the restore.
    EXPECT_EQ(m->nvram[0], nvram0);
    EXPECT_EQ(m->ramWords[0], 0u);
    EXPECT_EQ(m->ARMQuota, m->clio.armQuotaFromSlack());
    m->runFrame();                                     // the machine runs on
}

TEST_F(State, DebugDumps)
{
    struct Row
    {
        int32_t kernel;
        const char *name;
    };
    // The RAM dump name carries KernelBase as uppercase hex, or -1 and 0 as they are.
    const Row rows[] = {{0x1A2B0, "memory_1A2B0.bin"}, {-1, "memory_-1.bin"}, {0, "memory_0.bin"}};
    m->madam.setReg(0x004, 0x11223344);
    m->clio.setReg(0x008, 0x55667788);
    m->ramWords[1] = 0x0A0B0C0D;
    m->nvram[1] = 0xEE;
    for (const Row &r : rows) {
        fe.savedData.clear();
        m->KernelBase = r.kernel;
        // Code 2 saves four files in a fixed order: Madam, Clio, RAM and NVRAM.
        m->command(2);
        ASSERT_EQ(fe.savedData.size(), 4u);
        const char *names[] = {"madam.bin", "clio.bin", r.name, "nvram.bin"};
        // Madam 0x800, Clio 0x10000, RAM 0x300000 and NVRAM 0x8000 bytes; NVRAM alone is saved in
        // mode 0.
        const size_t sizes[] = {0x800, 0x10000, 0x300000, 0x8000};
        const int modes[] = {1, 1, 1, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(fe.savedData[i].name, names[i]);
            EXPECT_EQ(fe.savedData[i].bytes.size(), sizes[i]);
            EXPECT_EQ(fe.savedData[i].mode, modes[i]);
        }
        // Guest byte order in the files: big-endian words, NVRAM as is.
        EXPECT_EQ(fe.savedData[0].bytes[4], 0x11);
        // Register 0x004 holding 0x11223344 puts 0x11 at byte 4, and Clio's 0x008 puts 0x55 at
        // byte 8, high byte first.
        EXPECT_EQ(fe.savedData[1].bytes[8], 0x55);
        // RAM word 1 0x0A0B0C0D fills bytes 4 to 7 high byte first.
        EXPECT_EQ(fe.savedData[2].bytes[4], 0x0A);
        EXPECT_EQ(fe.savedData[2].bytes[7], 0x0D);
        EXPECT_EQ(fe.savedData[3].bytes[1], 0xEE);
    }
    // Other codes only travel down the tree.
    fe.savedData.clear();
    // Code 3 makes this machine save nothing.
    m->command(3);
    EXPECT_TRUE(fe.savedData.empty());
}

TEST_F(State, StatusText)
{
    const std::string dsp = text(m->clio.dsp.instrumentsText());
    // The status text must end with the DSP text, which starts with this heading.
    ASSERT_EQ(dsp.rfind("DSP Instruments:", 0), 0u);
    EXPECT_EQ(text(m->statusText()), "Texture cash size: 0\nFBO Count = 0\n" + dsp);
    MemoryWatchHandler h;
    h.bind<&Watcher::told>(&watcher);
    for (uint32_t i = 0; i < 3; ++i) {
        MemoryWatch w;
        w.address = 0x1000 + 16 * i;
        w.size = 4;
        // Kinds 0x10001, 0x10003 and 0x10002 for i = 0, 1 and 2.
        w.kind = i == 2 ? 0x10002 : 0x10001 + 2 * int(i);
        m->addRange(w, h);
        if (w.kind == 0x10002)
            m->surfaceWatches.append(w);
    }
    // The three ranges and one surface watch must give counts 2 and 1.
    EXPECT_EQ(text(m->statusText()), "Texture cash size: 2\nFBO Count = 1\n" + dsp);
}
