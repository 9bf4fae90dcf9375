// Guest operating-system introspection of the 3DO machine, on a kernel laid
// out by our own boot program (boot_guest.s).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chip_rig.h"
#include "fake_frontend.h"
#include "platform_3do.h"

#ifdef BOOT_PROGRAMS_DIR

using chiprig::text;

namespace {

FakeFrontend::Bytes program(const char *name)
{
    std::ifstream f(std::string(BOOT_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    return FakeFrontend::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

using Patch = std::vector<std::pair<uint32_t, uint32_t>>;

// The machine with boot_guest in its BIOS slot; R7, R9 and the patches are
// handed to the program through RAM before the first frame.
struct GuestKernel
{
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;

    explicit GuestKernel(uint32_t r7 = 0x10000, uint32_t r9 = 0x10000, const Patch &patch = {})
    {
        fe.setMedium(1, program("boot_guest"));
        m.reset(new platform3DO());
        m->ramWords[0x0F00 >> 2] = r7;
        m->ramWords[0x0F04 >> 2] = r9;
        uint32_t at = 0x0E00;
        for (const auto &p : patch) {
            m->ramWords[at >> 2] = p.first;
            m->ramWords[(at + 4) >> 2] = p.second;
            at += 8;
        }
        m->ramWords[at >> 2] = 0xFFFFFFFF;
        m->runFrame();
        EXPECT_EQ(word(0x0FFC), 0x600D600Du);
    }
    uint32_t word(uint32_t a) const { return m->ramWords[a >> 2]; }
    void setByte(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t *>(m->ramWords.get())[a ^ 3] = v; }
};

}  // namespace

TEST(Guest, KernelFoldersTasksAndItems)
{
    GuestKernel g;
    const uint32_t idle = g.word(0x0FF8);
    EXPECT_EQ(g.m->KernelBase, 0x10000);
    EXPECT_EQ(g.m->IdleTask, int32_t(idle));
    EXPECT_EQ(g.word(0x1000), 0u);                    // the idle loop never ran a step

    // Folios 1 and 2 found through item block 0; 3-5 are empty.
    EXPECT_EQ(g.m->folioNodes[0], 0x15000);
    EXPECT_EQ(g.m->folioNodes[1], 0x16000);
    EXPECT_EQ(g.m->folioNodes[2], 0);
    struct Entry
    {
        uint32_t function;
        int folio, index;
    };
    const Entry entries[] = {{0x20100, 1, -1}, {0x20200, 1, -3}, {0x20300, 1, 0}, {0x20400, 2, 0}, {0x20500, 2, 1}};
    EXPECT_EQ(g.m->folioEntries.count(), 5);
    for (const Entry &e : entries) {
        ASSERT_TRUE(g.m->folioEntries.contains(e.function)) << std::hex << e.function;
        const p3doTableEntry t = g.m->folioEntries.valueAt(g.m->folioEntries.indexOf(e.function));
        EXPECT_EQ(t.zero, 0);
        EXPECT_EQ(t.folio, e.folio) << std::hex << e.function;
        EXPECT_EQ(t.index, e.index) << std::hex << e.function;
    }

    // Items: the full number must match; slot = count is outside.
    const std::pair<uint32_t, uint32_t> items[] = {
        {6, 0x17000}, {0x10007, 0x11000}, {7, 0}, {1, 0x15000}, {8, 0}, {0x10008, 0}, {0, 0}, {0xFFFFFFFF, 0}};
    for (const auto &i : items)
        EXPECT_EQ(g.m->lookupItem(i.first), i.second) << std::hex << i.first;

    EXPECT_EQ(text(g.m->taskPath(0)), "Parent:Child");
    EXPECT_EQ(text(g.m->taskPath(0x10007)), "Parent:Child");
    EXPECT_EQ(text(g.m->taskPath(6)), "Parent");
    EXPECT_EQ(text(g.m->taskPath(7)), "<UndefTask>");
    EXPECT_EQ(text(g.m->currentTaskName()), "Child");
    EXPECT_EQ(g.m->rootTask(), 0x17000u);
    EXPECT_FALSE(g.m->isTopLevelTask());
    const ATArray<int> listed = g.m->listItems();
    EXPECT_EQ(std::vector<int>(listed.begin(), listed.end()), (std::vector<int>{1, 2, 6, 0x10007}));
    EXPECT_EQ(g.m->guestOffset(g.m->ramWords.get() + 0x400), 0x1000u);

    // Strings: RAM, the ROM window, the NVRAM window, a text reaching the end of RAM.
    EXPECT_EQ(text(g.m->readGuestString(0x18200)), "Parent");
    EXPECT_EQ(text(g.m->readGuestString(0x03000800)), "ROMTEXT");
    EXPECT_EQ(text(g.m->readGuestString(0x03140000)), "");
    EXPECT_EQ(text(g.m->readGuestString(0x00300000)), "");
    for (uint32_t a = 0x2FFFFC; a < 0x300000; ++a)
        g.setByte(a, uint8_t('w' + (a & 3)));
    EXPECT_EQ(text(g.m->readGuestString(0x2FFFFC)), "wxyz");

    // Later frames charge whole slices at the idle loop without stepping it.
    const uint32_t before = g.m->tickCounter;
    g.m->runFrame();
    g.m->runFrame();
    EXPECT_GE(g.m->tickCounter - before, 2u * 0x40000);
    EXPECT_EQ(g.word(0x1000), 0u);
    EXPECT_EQ(g.m->cpu.gpr[15], idle);

    // A reset forgets everything; a state restore starts the folio scan again.
    g.m->reset();
    EXPECT_EQ(g.m->KernelBase, 0);
    EXPECT_EQ(g.m->IdleTask, -1);
    EXPECT_EQ(g.m->folioNodes[0], 0);
    EXPECT_EQ(g.m->folioEntries.count(), 0);
    EXPECT_EQ(text(g.m->taskPath(0)), "<UndefTask>");
    EXPECT_EQ(g.m->lookupItem(6), 0u);
}

TEST(Guest, DetectionVariants)
{
    struct Row
    {
        const char *what;
        uint32_t r7, r9;
        Patch patch;
        int32_t kernel;        // expected "KernelBase"
        bool idleFound;
    };
    const Row rows[] = {
        {"R7 differs from R9", 0x10000, 0x10004, {}, -1, true},
        {"base + 0x118 reaches 0x300000", 0x2FFEE8, 0x2FFEE8, {}, -1, true},
        {"base 0", 0, 0, {}, -1, true},
        {"last usable base", 0x2FFEE7, 0x2FFEE7, {}, 0x2FFEE7, true},
        // "IdleTask" spelt from byte 0x18101: the two words do not match.
        {"unaligned name", 0x10000, 0x10000,
         {{0x18004, 0x18101}, {0x18100, 0x0049646C}, {0x18104, 0x65546173}, {0x18108, 0x6B000000}}, 0x10000, false},
        {"another name", 0x10000, 0x10000, {{0x18104, 0x5461736C}}, 0x10000, false},
        {"no start tag", 0x10000, 0x10000, {{0x18040, 11}}, 0x10000, false},
        // 1, 0xFE -> 0x18040, 10, 0xFE -> 0x18000, ... never a 0 tag.
        {"cyclic tag list", 0x10000, 0x10000, {{0x18048, 0xFE}, {0x1804C, 0x18000}}, 0x10000, true},
        {"link past RAM", 0x10000, 0x10000, {{0x1800C, 0x2FFFFC}}, 0x10000, false},
    };
    for (const Row &r : rows) {
        GuestKernel g(r.r7, r.r9, r.patch);
        EXPECT_EQ(g.m->KernelBase, r.kernel) << r.what;
        if (r.idleFound)
            EXPECT_EQ(g.m->IdleTask, int32_t(g.word(0x0FF8))) << r.what;
        else
            EXPECT_EQ(g.m->IdleTask, -1) << r.what;
        if (r.kernel < 0) {
            EXPECT_EQ(text(g.m->taskPath(0)), "<UndefTask>") << r.what;
            EXPECT_EQ(g.m->folioNodes[0], 0) << r.what;
        }
    }
}

TEST(Guest, CyclicParentChainEnds)
{
    // Parent's parent is Child: the chain never reaches 0.
    GuestKernel g(0x10000, 0x10000, {{0x17024, 0x11000}});
    const std::string path = text(g.m->taskPath(0));
    EXPECT_EQ(path.size(), std::string("Child").size() + 256 * std::string("Parent:").size() / 2 +
                               256 * std::string("Child:").size() / 2);
    EXPECT_EQ(path.substr(path.size() - 12), "Parent:Child");
    EXPECT_EQ(g.m->rootTask(), 0u);
    EXPECT_FALSE(g.m->isTopLevelTask());
}

TEST(Guest, ModeChangeAfterRefusalStaysRefused)
{
    GuestKernel g(0x10000, 0x10004);
    ASSERT_EQ(g.m->KernelBase, -1);
    g.m->cpu.gpr[7] = g.m->cpu.gpr[9] = 0x10000;
    g.m->onModeChange(0x10);
    EXPECT_EQ(g.m->KernelBase, -1);
    EXPECT_EQ(g.m->folioNodes[0], 0);
}

TEST(Guest, DamagedStructuresReadAsNothing)
{
    GuestKernel g;
    // Item table and blocks pointing past RAM, huge slot counts.
    g.m->ramWords[(0x10000 + 0xB0) >> 2] = 0xFFFFFFFF;
    g.m->ramWords[(0x10000 + 0xAC) >> 2] = 0x2FFFFC;
    EXPECT_EQ(g.m->lookupItem(6), 0u);
    EXPECT_TRUE(g.m->listItems().isEmpty());
    g.m->ramWords[(0x10000 + 0xAC) >> 2] = 0x12000;
    g.m->ramWords[0x12000 >> 2] = 0xFFFFFFF0;
    EXPECT_EQ(g.m->lookupItem(6), 0u);
    EXPECT_TRUE(g.m->listItems().isEmpty());
    g.m->ramWords[(0x10000 + 0x98) >> 2] = 0x2FFF30;         // task + 0xDC past RAM
    EXPECT_EQ(text(g.m->currentTaskName()), "");
    EXPECT_EQ(g.m->rootTask(), 0u);
    g.m->ramWords[(0x10000 + 0x98) >> 2] = 0x11000;
    g.m->ramWords[(0x11000 + 0x10) >> 2] = 0x7FFFFFFF;       // name outside every window
    EXPECT_EQ(text(g.m->currentTaskName()), "");
    // The folio scan with the tables running below address 0.
    g.m->reset();
    g.m->KernelBase = 0x10000;
    g.m->ramWords[(0x10000 + 0xAC) >> 2] = 0x12000;
    g.m->ramWords[0x12000 >> 2] = 0x13000;
    g.m->ramWords[(0x13000 + 8) >> 2] = 0x8;
    g.setByte(0x8 + 0x29, 0xFF);
    g.m->scanFolios();
    EXPECT_EQ(g.m->folioNodes[0], 0x8);
}

#endif  // BOOT_PROGRAMS_DIR
