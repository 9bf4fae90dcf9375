// Memory mapped into the 68000's pages behaves as the same memory behind the
// bus bindings: the same registers, clocks and bytes, with the bindings still
// seeing whatever is not mapped (or not writable).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu_68k.h"

namespace {

struct LoggedBus : ADelegateAllow
{
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 20);
    std::vector<uint32_t> reads, writes;   // addresses that reached the bindings

    uint8_t &at(uint32_t a) { return mem[a & 0xFFFFF]; }
    uint8_t read8(uint32_t a) { reads.push_back(a); return at(a); }
    uint16_t read16(uint32_t a) { reads.push_back(a); return uint16_t((at(a) << 8) | at(a + 1)); }
    void write8(uint32_t a, uint8_t v) { writes.push_back(a); at(a) = v; }
    void write16(uint32_t a, uint16_t v)
    {
        writes.push_back(a);
        at(a) = uint8_t(v >> 8);
        at(a + 1) = uint8_t(v);
    }
    void put(uint32_t a, const std::vector<uint16_t> &words)
    {
        for (uint16_t w : words) {
            at(a) = uint8_t(w >> 8);
            at(a + 1) = uint8_t(w);
            a += 2;
        }
    }
};

void bindAll(cpu68K &cpu, LoggedBus &bus)
{
    cpu.read8.bind<&LoggedBus::read8>(&bus);
    cpu.read16.bind<&LoggedBus::read16>(&bus);
    cpu.write8.bind<&LoggedBus::write8>(&bus);
    cpu.write16.bind<&LoggedBus::write16>(&bus);
}

// Block moves, shifts, divisions, byte and long accesses, a subroutine and
// an exception (TRAP) with its return.
const std::vector<uint16_t> kProgram = {
    0x7000,                  // start: MOVEQ #0,D0
    0x3E3C, 0x0063,          // MOVE.W #99,D7
    0x41F9, 0x0002, 0x0000,  // LEA $20000,A0
    0x48E7, 0xFEE0,          // loop: MOVEM.L D0-D6/A0-A2,-(A7)
    0x4CDF, 0x077F,          // MOVEM.L (A7)+,D0-D6/A0-A2
    0x2218,                  // MOVE.L (A0)+,D1
    0xEB89,                  // LSL.L #5,D1
    0xE641,                  // ASR.W #3,D1
    0xE5BB,                  // ROL.L D2,D3
    0x2801,                  // MOVE.L D1,D4
    0x0284, 0x000F, 0xFFFF,  // ANDI.L #$FFFFF,D4
    0x7A25,                  // MOVEQ #37,D5
    0x88C5,                  // DIVU.W D5,D4
    0xD084,                  // ADD.L D4,D0
    0x4844,                  // SWAP D4
    0xB983,                  // EOR.L D4,D3
    0x1140, 0x0003,          // MOVE.B D0,(3,A0)
    0x2140, 0x0004,          // MOVE.L D0,(4,A0)
    0x4E41,                  // TRAP #1
    0x51CF, 0xFFD0,          // DBF D7,loop
    0x4E72, 0x2700,          // STOP #$2700
};

struct ProgramRun
{
    std::vector<int32_t> clocks;
    uint32_t data[8], addr[8], pc;
    uint16_t status;
    std::vector<uint8_t> mem;
    size_t busAccesses;
};

ProgramRun runProgram(bool mapped)
{
    LoggedBus bus;
    cpu68K cpu("M68000", nullptr);
    bindAll(cpu, bus);
    if (mapped)
        for (uint32_t page = 0; page < cpu68K::kPageCount; ++page)
            cpu.mapPage(page, bus.mem.data() + (page & 15) * cpu68K::kPageSize, true);
    bus.put(0, {0x0001, 0x0000, 0x0000, 0x1000});
    bus.put(33 * 4, {0x0000, 0x2000});      // TRAP #1 vector
    bus.put(0x2000, {0x5286, 0x4E73});      // ADDQ.L #1,D6; RTE
    bus.put(0x1000, kProgram);
    for (uint32_t a = 0x20000; a < 0x21000; ++a)
        bus.at(a) = uint8_t(a * 2654435761u >> 24);
    cpu.reset();
    ProgramRun r;
    for (int i = 0; i < 5000 && !(cpu.iFlags & cpu68K::IF_STOPPED); ++i)
        r.clocks.push_back(cpu.step());
    for (int i = 0; i < 8; ++i) {
        r.data[i] = cpu.Data[i];
        r.addr[i] = cpu.Addr[i];
    }
    r.pc = cpu.PC;
    r.status = cpu.Status;
    r.mem = bus.mem;
    r.busAccesses = bus.reads.size() + bus.writes.size();
    return r;
}

TEST(Cpu68kPages, MappedMemoryRunsExactlyAsTheBindings)
{
    const ProgramRun viaBus = runProgram(false);
    const ProgramRun viaPages = runProgram(true);
    ASSERT_GT(viaBus.clocks.size(), 1000u);
    EXPECT_EQ(viaPages.clocks, viaBus.clocks);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(viaPages.data[i], viaBus.data[i]) << "D" << i;
        EXPECT_EQ(viaPages.addr[i], viaBus.addr[i]) << "A" << i;
    }
    EXPECT_EQ(viaPages.pc, viaBus.pc);
    EXPECT_EQ(viaPages.status, viaBus.status);
    EXPECT_TRUE(viaPages.mem == viaBus.mem);
    EXPECT_EQ(viaPages.busAccesses, 0u);
    EXPECT_GT(viaBus.busAccesses, 0u);
}

TEST(Cpu68kPages, ReadOnlyPagesAndPageEdges)
{
    LoggedBus bus;
    cpu68K cpu("M68000", nullptr);
    bindAll(cpu, bus);
    cpu.mapPage(0, bus.mem.data(), false);                        // ROM-like
    cpu.mapPage(1, bus.mem.data() + cpu68K::kPageSize, true);     // RAM; page 2 stays on the bus
    cpu.mapPage(cpu68K::kPageCount, bus.mem.data(), true);        // out of range: ignored

    bus.put(0x1000, {0x1234, 0x5678});
    cpu.cycles = 0;
    EXPECT_EQ(cpu.readLong(0x1000), 0x12345678u);
    EXPECT_EQ(cpu.readLong(0xFF001000), 0x12345678u);  // the top byte has no pins
    EXPECT_EQ(cpu.readByte(0x1001), 0x34);
    EXPECT_TRUE(bus.reads.empty());
    cpu.writeWord(0x1000, 0xBEEF);                     // read-only: the binding writes
    cpu.writeByte(0x1003, 0x11);
    EXPECT_EQ((std::vector<uint32_t>{0x1000, 0x1003}), bus.writes);
    EXPECT_EQ(bus.at(0x1000), 0xBE);
    EXPECT_EQ(bus.at(0x1003), 0x11);

    // A long across the end of page 1: its high word mapped, its low word on the bus.
    bus.writes.clear();
    bus.put(0x1FFFE, {0xAAAA, 0xBBBB});
    EXPECT_EQ(cpu.readLong(0x1FFFE), 0xAAAABBBBu);
    EXPECT_EQ(bus.reads, std::vector<uint32_t>{0x20000});
    cpu.writeLong(0x1FFFE, 0x01020304u);
    EXPECT_EQ(bus.writes, std::vector<uint32_t>{0x20000});
    EXPECT_EQ(bus.at(0x1FFFE), 0x01);
    EXPECT_EQ(bus.at(0x20001), 0x04);
    // An odd word address is made even on either path.
    EXPECT_EQ(cpu.readWord(0x10001), cpu.readWord(0x10000));
    // Every access costs 4 clocks whichever way it went.
    EXPECT_EQ(cpu.cycles, 4 * (2 + 2 + 1 + 1 + 1 + 2 + 2 + 2));

    cpu.unmapPages();
    bus.reads.clear();
    cpu.readWord(0x1000);
    EXPECT_EQ(bus.reads, std::vector<uint32_t>{0x1000});
}

} // namespace
