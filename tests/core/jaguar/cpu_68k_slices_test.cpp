// MC68000 slices: run(clocks) against plain steps. Two cores run the
// program m68k_slices.s on two copies of one bus, one by step() and one by
// run() slices of every length from 1 to a few thousand clocks; after every
// slice both have spent the same clocks and hold the same registers, flags,
// memory, owner state and the same log of bus calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cpu_68k.h"

namespace {

std::vector<uint8_t> slicesProgram()
{
    std::ifstream f(std::string(MARLITH_JAGUAR_PROGRAMS) + "/m68k_slices_ram.bin", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

constexpr uint32_t kPage = cpu68K::kPageSize;

// The owner: page 0 RAM and page 3 read-only (its writes come through the
// bus, which stores them: watched memory), both mapped; page 1 one of two
// banks; page 2 RAM on the bus unless the program maps it; the rest of the
// bus mirrors page 2. Registers at 0xFF0000 (see the program). The owner's
// interrupt line is presented before every step or slice; a write that
// changes the line or the timer ends the slice.
struct Rig : ADelegateAllow
{
    std::unique_ptr<cpu68K> cpu = std::make_unique<cpu68K>("M68000", nullptr);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kPage), rom = std::vector<uint8_t>(kPage),
                         page2 = std::vector<uint8_t>(kPage);
    std::array<std::vector<uint8_t>, 2> banks{std::vector<uint8_t>(kPage), std::vector<uint8_t>(kPage)};
    std::vector<uint32_t> log;   // kind, address and data of every bus call
    int64_t total = 0;           // clocks of the finished steps or slices
    int64_t timerAt = -1;
    int line = 0;
    uint16_t counter = 0;
    bool sliced = false;
    int32_t extra = 0;           // the interrupt entry that opened the slice

    explicit Rig(const std::vector<uint8_t> &program)
    {
        cpu->read8.bind<&Rig::read8>(this);
        cpu->read16.bind<&Rig::read16>(this);
        cpu->write8.bind<&Rig::write8>(this);
        cpu->write16.bind<&Rig::write16>(this);
        std::copy(program.begin(), program.end(), ram.begin() + 0x4000);
        const uint8_t vectors[8] = {0, 0, 0xF0, 0, 0, 0, 0x40, 0};
        std::copy(vectors, vectors + 8, ram.begin());
        cpu->mapPage(0, ram.data(), true);
        cpu->mapPage(1, banks[0].data(), true);
        cpu->mapPage(3, rom.data(), false);
        cpu->reset();
    }

    // The clock of the current instruction's start, as the owner sees it.
    int64_t now() const
    {
        if (!sliced || cpu->runClocks() == 0)
            return total;
        return total + extra + cpu->runClocks();
    }
    uint8_t *bytes(uint32_t a)
    {
        switch ((a >> 16) & 0xFF) {
        case 3: return &rom[a & (kPage - 1)];
        default: return &page2[a & (kPage - 1)];
        }
    }
    void note(uint32_t kind, uint32_t a, uint32_t v) { log.insert(log.end(), {kind, a, v}); }
    uint16_t device(uint32_t a, bool write, uint16_t v)
    {
        switch (a & 0xFFFFFE) {
        case 0xFF0000: if (write) cpu->mapPage(1, banks[v & 1].data(), true); break;
        case 0xFF0002:
            if (write) {
                line = v & 7;
                cpu->endRun();
            }
            break;
        case 0xFF0004: if (!write) return counter++; break;
        case 0xFF0006: if (write) cpu->mapPage(2, v ? page2.data() : nullptr, true); break;
        case 0xFF0008:
            if (write) {
                timerAt = now() + v;
                cpu->endRun();
            }
            break;
        default: break;
        }
        return 0xFFFF;
    }
    uint8_t read8(uint32_t a)
    {
        const uint8_t v = (a & 0xFF0000) == 0xFF0000 ? uint8_t(device(a, false, 0) >> (a & 1 ? 0 : 8)) : *bytes(a);
        note(1, a, v);
        return v;
    }
    uint16_t read16(uint32_t a)
    {
        uint16_t v;
        if ((a & 0xFF0000) == 0xFF0000)
            v = device(a, false, 0);
        else
            v = uint16_t(*bytes(a) << 8 | *bytes(a + 1));
        note(2, a, v);
        return v;
    }
    void write8(uint32_t a, uint8_t v)
    {
        note(3, a, v);
        if ((a & 0xFF0000) == 0xFF0000)
            device(a, true, v);
        else
            *bytes(a) = v;
    }
    void write16(uint32_t a, uint16_t v)
    {
        note(4, a, v);
        if ((a & 0xFF0000) == 0xFF0000) {
            device(a, true, v);
        } else {
            *bytes(a) = uint8_t(v >> 8);
            *bytes(a + 1) = uint8_t(v);
        }
    }

    int32_t present()
    {
        if (timerAt >= 0 && total >= timerAt) {
            line = 2;
            timerAt = -1;
        }
        return line ? cpu->interrupt(line) : 0;
    }
    void step()
    {
        const int32_t e = present();
        total += cpu->step() + e;
    }
    // A slice of at most `clocks`, cut at the timer as the owner's next event.
    void slice(int32_t clocks)
    {
        extra = present();
        int64_t limit = clocks;
        if (timerAt >= 0)
            limit = std::min(limit, timerAt - total);
        sliced = true;
        const int32_t spent = cpu->run(limit > extra ? int32_t(limit - extra) : 1);
        sliced = false;
        total += extra + spent;
    }
};

void expectSame(Rig &a, Rig &b, bool memory, const std::string &where)
{
    const cpu68K &x = *a.cpu, &y = *b.cpu;
    ASSERT_EQ(a.total, b.total) << where;
    ASSERT_EQ(0, std::memcmp(x.Data, y.Data, sizeof x.Data)) << where;
    ASSERT_EQ(0, std::memcmp(x.Addr, y.Addr, sizeof x.Addr)) << where;
    ASSERT_EQ(x.PC, y.PC) << where;
    ASSERT_EQ(x.SvcSP, y.SvcSP) << where;
    ASSERT_EQ(x.Status, y.Status) << where;
    ASSERT_EQ(x.iFlags, y.iFlags) << where;
    ASSERT_EQ(a.line, b.line) << where;
    ASSERT_EQ(a.timerAt, b.timerAt) << where;
    ASSERT_EQ(a.counter, b.counter) << where;
    ASSERT_EQ(a.log, b.log) << where;
    ASSERT_TRUE(a.ram == b.ram) << where;
    if (memory) {
        ASSERT_TRUE(a.rom == b.rom) << where;
        ASSERT_TRUE(a.page2 == b.page2) << where;
        ASSERT_TRUE(a.banks == b.banks) << where;
    }
}

TEST(Cpu68kSlices, EveryLengthMatchesTheSteps)
{
    const std::vector<uint8_t> program = slicesProgram();
    ASSERT_FALSE(program.empty());
    std::vector<int32_t> lengths;
    for (int32_t n = 1; n <= 100; ++n)
        lengths.push_back(n);
    for (int32_t n = 101; n <= 4000; n += 71)
        lengths.push_back(n);
    for (const int32_t n : lengths) {
        Rig stepped(program), sliced(program);
        while (sliced.total < 14000) {
            sliced.slice(n);
            while (stepped.total < sliced.total)
                stepped.step();
            expectSame(stepped, sliced, false, "slice length " + std::to_string(n) + " at clock " +
                                                    std::to_string(sliced.total));
            if (HasFatalFailure())
                return;
            stepped.log.clear();
            sliced.log.clear();
        }
        expectSame(stepped, sliced, true, "end of slice length " + std::to_string(n));
        if (HasFatalFailure())
            return;
    }
}

// The program reaches every part of itself: its counters moved, and both
// banks, the bus page and the instruction rewritten on the read-only page
// ran.
TEST(Cpu68kSlices, TheProgramCoversItsCases)
{
    Rig r(slicesProgram());
    while (r.total < 14000)
        r.slice(1000);
    auto lng = [&](uint32_t a) { return uint32_t(r.ram[a] << 24 | r.ram[a + 1] << 16 | r.ram[a + 2] << 8 | r.ram[a + 3]); };
    EXPECT_GE(lng(0x3004), 4u);   // level 2: line and timer, twice a pass
    EXPECT_GE(lng(0x3008), 2u);   // level 4
    EXPECT_GE(lng(0x300C), 2u);   // TRAP
    EXPECT_GE(lng(0x3010), 6u);   // divide by zero, CHK, TRAPV
    EXPECT_GE(r.cpu->Data[7], 2u);
    EXPECT_GE(r.cpu->Data[6], 3u * r.cpu->Data[7]);
    EXPECT_EQ(r.cpu->Data[6] % 3, 0u) << "bank 1 ran on after the switch";
    EXPECT_GE(r.cpu->Data[4], r.cpu->Data[7]) << "the bus page ran";
    EXPECT_GE(r.cpu->Data[5], 3u * r.cpu->Data[7]) << "the instruction rewritten through the bus ran";
}

}  // namespace

namespace {

// A stopped processor spends a slice in whole 4-clock steps, as the steps
// would, and a slice far beyond any frame is cut at 2^30 clocks.
TEST(Cpu68kSlices, StoppedSlicesSpendWholeSteps)
{
    Rig r(slicesProgram());
    r.cpu->iFlags |= cpu68K::IF_STOPPED;
    const struct { int32_t clocks, spent; } cases[] = {
        {-5, 4}, {0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {221590, 221592}, {0x7FFFFFFF, 1 << 30}};
    for (const auto &k : cases)
        EXPECT_EQ(r.cpu->run(k.clocks), k.spent) << k.clocks;
    EXPECT_TRUE(r.log.empty()) << "no bus access while stopped";
    EXPECT_EQ(r.cpu->PC, 0x4000u);
}

}  // namespace
