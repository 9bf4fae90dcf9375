// 3DO machine speed: whole frames, single bus accesses per region, and the
// ARM load/store kernel through the machine's bus against a flat bus.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "cpu_arm.h"
#include "frontend.h"
#include "platform_3do.h"

namespace {

constexpr double RealClock = 12.5e6;
constexpr double FrameCycles = 0x40000;

// A host that serves only the BIOS slot: one word, mov pc, #0x100.
class BiosOnlyFrontend : public Frontend
{
public:
    BiosOnlyFrontend() : previous(gFrontend) { gFrontend = this; }
    ~BiosOnlyFrontend() override { gFrontend = previous; }
    int xLoadMedia(int slot, void *buffer, int size) override
    {
        if (slot != 1 || size < 4)
            return -1;
        const uint8_t word[4] = {0xE3, 0xA0, 0xFC, 0x01};
        std::memcpy(buffer, word, 4);
        return 4;
    }

private:
    Frontend *previous;
};

// FIQ vector (0x1C) and, from 0x100, loads, stores and ALU work over two
// buffers; the FIQ handler (0x138) acknowledges timer 1.
const uint32_t Vector1C = 0xEA000045;   // b fiq
const std::vector<uint32_t> Kernel = {
    0xE3A00C01,  // start: mov r0, #256
    0xE3A01801,  //        mov r1, #0x10000
    0xE3A03802,  //        mov r3, #0x20000
    0xE4912004,  // loop:  ldr r2, [r1], #4
    0xE4832004,  //        str r2, [r3], #4
    0xE5D14001,  //        ldrb r4, [r1, #1]
    0xE5434001,  //        strb r4, [r3, #-1]
    0xE89101E0,  //        ldmia r1, {r5-r8}
    0xE88301E0,  //        stmia r3, {r5-r8}
    0xE0844002,  //        add r4, r4, r2
    0xE02991E4,  //        eor r9, r9, r4, ror #3
    0xE2500001,  //        subs r0, r0, #1
    0x1AFFFFF5,  //        bne loop
    0xEAFFFFF1,  //        b start
    0xE3A0850D,  // fiq:   mov r8, #0x03400000
    0xE3A09B01,  //        mov r9, #0x400
    0xE5889044,  //        str r9, [r8, #0x44]
    0xE25EF004,  //        subs pc, lr, #4
};

// DSP: per sample IRam[0] += 1, out to output FIFO 0.
const uint16_t DspRamp[] = {0x4620, 0x8900, 0xC001, 0x9BF0, 0x8100, 0x8380};

struct Rig
{
    BiosOnlyFrontend fe;
    std::unique_ptr<platform3DO> m{new platform3DO()};

    void loadKernel(bool fiqAndDsp)
    {
        m->ramWords[0x1C >> 2] = Vector1C;
        for (size_t i = 0; i < Kernel.size(); ++i)
            m->ramWords[(0x100 >> 2) + i] = Kernel[i];
        m->cpu.gpr[15] = 0x100;
        if (!fiqAndDsp)
            return;
        // Timer 1 every 64 steps of 32 cycles: an FIQ every ~2,048 cycles.
        m->write32(0x03400220, 0);
        m->write32(0x03400108, 63);
        m->write32(0x0340010C, 63);
        m->write32(0x03400200, 0x30);
        m->write32(0x03400048, 0x400);
        // The DSP ramp on output channel 0, a 256-byte buffer reloading onto itself.
        for (size_t i = 0; i < sizeof DspRamp / sizeof DspRamp[0]; ++i)
            m->write32(0x03402000 + 4 * uint32_t(i), DspRamp[i]);
        m->write32(0x03300500, 0x8000);
        m->write32(0x03300504, 252);
        m->write32(0x03300508, 0x8000);
        m->write32(0x0330050C, 252);
        m->write32(0x03400304, 0x10000);
        m->write32(0x034017FC, 1);
        m->write32(0x034017E4, 1);
        m->cpu.setCPSR(0x13);   // SVC with FIQ open
    }
};

// (a) Whole frames of 0x40000 ARM cycles.
void BM_MachineFrame(benchmark::State &state)
{
    Rig rig;
    rig.loadKernel(true);
    int64_t frames = 0;
    for (auto _ : state) {
        rig.m->runFrame();
        ++frames;
    }
    benchmark::DoNotOptimize(rig.m->ramWords[0x8000 >> 2]);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(double(frames) * FrameCycles / RealClock, benchmark::Counter::kIsRate);
}

// (b) One bus operation at one address, in ns per access.
enum Op { Read32, Write32, Read8, Write8, Fetch32 };

void busAccess(benchmark::State &state, Op op, uint32_t address, bool watched = false)
{
    Rig rig;
    if (watched) {
        addressRange3DO r;
        r.kind = 1;
        r.start = address >> 2;
        r.size = 1;
        rig.m->wordRanges->insertRange(r);
    }
    platform3DO &m = *rig.m;
    uint32_t acc = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            switch (op) {
            case Read32: acc += m.read32(address); break;
            case Write32: m.write32(address, acc++); break;
            case Read8: acc += m.read8(address); break;
            case Write8: m.write8(address, uint8_t(acc++)); break;
            case Fetch32: acc += m.fetch32(address); break;
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

#define BUS_CASE(name, op, address) \
    void BM_Bus_##name(benchmark::State &s) { busAccess(s, op, address); } \
    BENCHMARK(BM_Bus_##name);

BUS_CASE(RamRead32, Read32, 0x00001000)
BUS_CASE(RamWrite32Unwatched, Write32, 0x00001000)
BUS_CASE(RamRead8, Read8, 0x00001001)
BUS_CASE(RamWrite8, Write8, 0x00001001)
BUS_CASE(RamFetch32, Fetch32, 0x00001000)
BUS_CASE(VramRead32, Read32, 0x00201000)
BUS_CASE(VramWrite32, Write32, 0x00201000)
BUS_CASE(RomRead32, Read32, 0x03001000)
BUS_CASE(RomFetch32, Fetch32, 0x03001000)
BUS_CASE(RomRead8, Read8, 0x03001001)
BUS_CASE(BiosAliasRead32, Read32, 0x06001000)
BUS_CASE(NvramRead32, Read32, 0x03140010)
BUS_CASE(NvramWrite32, Write32, 0x03140010)
BUS_CASE(MadamRead32, Read32, 0x03300010)
BUS_CASE(MadamWrite32, Write32, 0x03300010)
BUS_CASE(ClioRead32, Read32, 0x03401000)
BUS_CASE(ClioWrite32, Write32, 0x03401000)
BUS_CASE(UnmappedRead32, Read32, 0x05000000)

void BM_Bus_RamWrite32Watched(benchmark::State &s) { busAccess(s, Write32, 0x00001000, true); }
BENCHMARK(BM_Bus_RamWrite32Watched);

// (c) The load/store kernel on this bus against a flat bus, same run.
class FlatBus : public ADelegateAllow
{
public:
    std::vector<uint32_t> ram = std::vector<uint32_t>(0x100000 / 4, 0);
    static constexpr uint32_t Mask = 0xFFFFF;
    uint32_t read32(uint32_t a) { return ram[(a & Mask) >> 2]; }
    uint8_t read8(uint32_t a) { return reinterpret_cast<uint8_t *>(ram.data())[a & Mask]; }
    void write32(uint32_t a, uint32_t v) { ram[(a & Mask) >> 2] = v; }
    void write8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t *>(ram.data())[a & Mask] = v; }
    uint32_t *block(uint32_t a, int count)
    {
        a &= ~3u;
        if (count < 0 || uint64_t(a) + uint64_t(count) > Mask + 1)
            return nullptr;
        return &ram[a >> 2];
    }
};

void stepKernel(benchmark::State &state, cpuARM &cpu)
{
    uint64_t cycles = 0;
    for (auto _ : state) {
        int64_t c = 0;
        for (int i = 0; i < 10000; ++i)
            c += cpu.step();
        cycles += uint64_t(c);
    }
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
}

void BM_LoadStoreFlatBus(benchmark::State &state)
{
    BiosOnlyFrontend fe;
    FlatBus bus;
    cpuARM cpu("ARM", nullptr);
    cpu.fetch32.bind<&FlatBus::read32>(&bus, 0u);
    cpu.read32.bind<&FlatBus::read32>(&bus, 0u);
    cpu.read8.bind<&FlatBus::read8>(&bus, uint8_t(0));
    cpu.write32.bind<&FlatBus::write32>(&bus);
    cpu.write8.bind<&FlatBus::write8>(&bus);
    cpu.readBlock.bind<&FlatBus::block>(&bus, nullptr);
    cpu.writeBlock.bind<&FlatBus::block>(&bus, nullptr);
    cpu.reset();
    for (size_t i = 0; i < Kernel.size(); ++i)
        bus.ram[(0x100 >> 2) + i] = Kernel[i];
    cpu.gpr[15] = 0x100;
    stepKernel(state, cpu);
}

void BM_LoadStoreMachineBus(benchmark::State &state)
{
    Rig rig;
    rig.loadKernel(false);
    stepKernel(state, rig.m->cpu);
}

}  // namespace

BENCHMARK(BM_MachineFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStoreFlatBus);
BENCHMARK(BM_LoadStoreMachineBus);

BENCHMARK_MAIN();
