// Cost of a bus read through a delegate against a plain virtual call.
//
// Both loops read 1024 bytes of a 64 KB RAM through a member the compiler
// cannot inline: once through a virtual interface, once through the delegate
// a processor holds for its memory reads (bound to a plain member, and to the
// same virtual member).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "adelegate.h"

// Outside an anonymous namespace and with two implementations, so that the
// compiler cannot see the whole hierarchy and turn the virtual call into a
// test of one known target.
namespace devbench {

struct MemoryBus {
    virtual ~MemoryBus() = default;
    virtual uint32_t read8(uint32_t address) = 0;
};

struct Ram : ADelegateAllow, MemoryBus {
    Ram()
    {
        for (uint32_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = uint8_t(i * 7);
    }
    uint32_t read8(uint32_t address) override { return bytes[address & 0xFFFF]; }
    uint32_t readPlain(uint32_t address) { return bytes[address & 0xFFFF]; }
    uint8_t bytes[0x10000];
};

struct OpenBus : ADelegateAllow, MemoryBus {
    uint32_t read8(uint32_t) override { return 0xFF; }
};

// What a processor core holds.
struct Core {
    ADelegate<uint32_t, uint32_t> read8;
    MemoryBus *bus = nullptr;
};

}  // namespace devbench

namespace {

using namespace devbench;

constexpr int kReads = 1024;

// Reads kReads bytes per iteration through read(core, address) and sums them.
template <typename Read>
void sumReads(benchmark::State &state, Core &core, Read read)
{
    Core *c = &core;
    uint32_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        uint32_t sum = 0;
        for (int i = 0; i < kReads; ++i) {
            sum += read(c, address);
            address += 13;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}

void BM_VirtualCall(benchmark::State &state)
{
    Ram ram;
    Core core;
    core.bus = &ram;
    sumReads(state, core, [](Core *c, uint32_t a) { return c->bus->read8(a); });
}

void BM_DelegatePlainMember(benchmark::State &state)
{
    Ram ram;
    Core core;
    core.read8.bind<&Ram::readPlain>(&ram, 0xFF);
    sumReads(state, core, [](Core *c, uint32_t a) { return c->read8(a); });
}

void BM_DelegateVirtualMember(benchmark::State &state)
{
    Ram ram;
    Core core;
    core.read8.bind<&MemoryBus::read8>(&ram, 0xFF);
    sumReads(state, core, [](Core *c, uint32_t a) { return c->read8(a); });
}

// Keeps the second implementation alive.
void BM_VirtualOpenBus(benchmark::State &state)
{
    OpenBus open;
    Core core;
    core.bus = &open;
    Core *c = &core;
    for (auto _ : state) {
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(c->bus->read8(0));
    }
}

BENCHMARK(BM_VirtualCall);
BENCHMARK(BM_DelegatePlainMember);
BENCHMARK(BM_DelegateVirtualMember);
BENCHMARK(BM_VirtualOpenBus);

}  // namespace

BENCHMARK_MAIN();
