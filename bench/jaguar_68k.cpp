// 68000 core speed: a mixed program (moves, arithmetic, shifts, multiply,
// branches, MOVEM, subroutine calls) on a flat RAM bus, run in slices of a
// Jaguar frame's clocks. Reports emulated clocks per second and the multiple
// of the Jaguar's 68000 (13.295 MHz).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "cpu_68k.h"

namespace {

struct FlatBus : ADelegateAllow
{
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 20);

    uint8_t read8(uint32_t a) { return mem[a & 0xFFFFF]; }
    uint16_t read16(uint32_t a)
    {
        const uint8_t *p = &mem[a & 0xFFFFE];
        return uint16_t((p[0] << 8) | p[1]);
    }
    void write8(uint32_t a, uint8_t v) { mem[a & 0xFFFFF] = v; }
    void write16(uint32_t a, uint16_t v)
    {
        uint8_t *p = &mem[a & 0xFFFFE];
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
    void put(uint32_t a, const std::vector<uint16_t> &words)
    {
        for (uint16_t w : words) {
            write16(a, w);
            a += 2;
        }
    }
};

const uint32_t kStart = 0x1000;

// Word offsets of the labels in the program below.
std::vector<uint16_t> program()
{
    std::vector<uint16_t> p = {
        0x7000,                  // 0  start: MOVEQ #0,D0
        0x3E3C, 0x03E7,          // 1  MOVE.W #999,D7
        0x41F9, 0x0002, 0x0000,  // 3  LEA $20000,A0
        0x43F9, 0x0003, 0x0000,  // 6  LEA $30000,A1
        0x2218,                  // 9  loop: MOVE.L (A0)+,D1
        0xD081,                  // 10 ADD.L D1,D0
        0x32C0,                  // 11 MOVE.W D0,(A1)+
        0xE789,                  // 12 LSL.L #3,D1
        0xB380,                  // 13 EOR.L D1,D0
        0xC4FC, 0x000D,          // 14 MULU #13,D2
        0x0242, 0x00FF,          // 16 ANDI.W #$FF,D2
        0xB642,                  // 18 CMP.W D2,D3
        0x6602,                  // 19 BNE.S skip
        0x5244,                  // 20 ADDQ.W #1,D4
        0x48E7, 0xF000,          // 21 skip: MOVEM.L D0-D3,-(A7)
        0x4CDF, 0x000F,          // 23 MOVEM.L (A7)+,D0-D3
        0x6100, 0x0000,          // 25 BSR.W sub (patched)
        0x51CF, 0x0000,          // 27 DBF D7,loop (patched)
        0x6000, 0x0000,          // 29 BRA.W start (patched)
        0x5285,                  // 31 sub: ADDQ.L #1,D5
        0x4A10,                  // 32 TST.B (A0)
        0xD4B0, 0x1000,          // 33 ADD.L (0,A0,D1.W),D2
        0x4E75,                  // 35 RTS
    };
    auto disp = [](int from, int to) { return uint16_t(int16_t(2 * (to - from))); };
    p[26] = disp(26, 31);
    p[28] = disp(28, 9);
    p[30] = disp(30, 0);
    return p;
}

// Block moves, shifts and rotates, and divisions.
std::vector<uint16_t> heavyProgram()
{
    return {
        0x7000,                  // start: MOVEQ #0,D0
        0x3E3C, 0x01F3,          // MOVE.W #499,D7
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
        0xE48E,                  // LSR.L #2,D6
        0xEBA2,                  // ASL.L D5,D2
        0x5282,                  // ADDQ.L #1,D2
        0x51CF, 0xFFD6,          // DBF D7,loop
        0x6000, 0xFFC6,          // BRA.W start
    };
}

// Runs a program from kStart on the flat bus. Argument 0: every access
// through the bus bindings; 1: the memory mapped into the core's pages
// (where the core has them).
void runProgram(benchmark::State &state, const std::vector<uint16_t> &code)
{
    FlatBus bus;
    cpu68K cpu("M68000", nullptr);
    cpu.read8.bind<&FlatBus::read8>(&bus);
    cpu.read16.bind<&FlatBus::read16>(&bus);
    cpu.write8.bind<&FlatBus::write8>(&bus);
    cpu.write16.bind<&FlatBus::write16>(&bus);
#ifdef CPU68K_HAS_PAGE_MAP
    // The flat bus repeats its 1 MB over the 16 MB the chip addresses.
    if (state.range(0) == 1)
        for (uint32_t page = 0; page < cpu68K::kPageCount; ++page)
            cpu.mapPage(page, bus.mem.data() + (page & 15) * cpu68K::kPageSize, true);
#endif
    bus.put(0, {0x0008, 0x0000, 0x0000, uint16_t(kStart)});
    bus.put(kStart, code);
    for (uint32_t a = 0x20000; a < 0x24000; a += 2)
        bus.write16(a, uint16_t(a * 2654435761u >> 16));
    cpu.reset();

    int64_t clocks = 0;
    for (auto _ : state)
        clocks += cpu.run(221590);
    benchmark::DoNotOptimize(cpu.Data[0]);
    state.counters["clocks/s"] = benchmark::Counter(double(clocks), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(double(clocks) / 13.295e6, benchmark::Counter::kIsRate);
}

void BM_Mixed68000(benchmark::State &state) { runProgram(state, program()); }
void BM_Heavy68000(benchmark::State &state) { runProgram(state, heavyProgram()); }

BENCHMARK(BM_Mixed68000)->Arg(0)->Arg(1);
BENCHMARK(BM_Heavy68000)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
