// ARM60 interpreter speed on a flat-RAM bus, in emulated cycles per second
// and as a multiple of the real 12.5 MHz processor.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "adelegate.h"
#include "cpu_arm.h"

namespace {

constexpr double RealClock = 12.5e6;

class FlatBus : public ADelegateAllow {
public:
    FlatBus() : ram(0x100000 / 4, 0) {}
    std::vector<uint32_t> ram;
    static constexpr uint32_t Mask = 0xFFFFF;

    uint32_t read32(uint32_t a) { return ram[(a & Mask) >> 2]; }
    uint8_t read8(uint32_t a) { return reinterpret_cast<uint8_t*>(ram.data())[a & Mask]; }
    void write32(uint32_t a, uint32_t v) { ram[(a & Mask) >> 2] = v; }
    void write8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t*>(ram.data())[a & Mask] = v; }
    uint32_t* block(uint32_t a, int count)
    {
        a &= ~3u;
        if (count < 0 || uint64_t(a) + uint64_t(count) > Mask + 1)
            return nullptr;
        return &ram[a >> 2];
    }
    void bind(cpuARM& cpu)
    {
        cpu.fetch32.bind<&FlatBus::read32>(this, 0u);
        cpu.read32.bind<&FlatBus::read32>(this, 0u);
        cpu.read8.bind<&FlatBus::read8>(this, uint8_t(0));
        cpu.write32.bind<&FlatBus::write32>(this);
        cpu.write8.bind<&FlatBus::write8>(this);
        cpu.readBlock.bind<&FlatBus::block>(this, nullptr);
        cpu.writeBlock.bind<&FlatBus::block>(this, nullptr);
    }
};

// ALU operations with flags, a register-specified shift, conditional
// execution and a taken branch per ten instructions.
const std::vector<uint32_t> AluKernel = {
    0xe3a00ffa,  // start: mov r0, #1000
    0xe3a09003,  //        mov r9, #3
    0xe0811000,  // loop:  add r1, r1, r0
    0xe02223e1,  //        eor r2, r2, r1, ror #7
    0xe0533002,  //        subs r3, r3, r2
    0xe18441a3,  //        orr r4, r4, r3, lsr #3
    0xe20450ff,  //        and r5, r4, #255
    0x22877001,  //        addcs r7, r7, #1
    0xe1c18002,  //        bic r8, r1, r2
    0xe1a06915,  //        mov r6, r5, lsl r9
    0xe1560008,  //        cmp r6, r8
    0x81a06008,  //        movhi r6, r8
    0xe2500001,  //        subs r0, r0, #1
    0x1afffff3,  //        bne loop
    0xeafffff0,  //        b start
};

// Word, byte and four-register block transfers over two buffers.
const std::vector<uint32_t> LoadStoreKernel = {
    0xe3a00c01,  // start: mov r0, #256
    0xe3a01801,  //        mov r1, #0x10000
    0xe3a03802,  //        mov r3, #0x20000
    0xe4912004,  // loop:  ldr r2, [r1], #4
    0xe4832004,  //        str r2, [r3], #4
    0xe5d14001,  //        ldrb r4, [r1, #1]
    0xe5434001,  //        strb r4, [r3, #-1]
    0xe89101e0,  //        ldmia r1, {r5-r8}
    0xe88301e0,  //        stmia r3, {r5-r8}
    0xe0844002,  //        add r4, r4, r2
    0xe2500001,  //        subs r0, r0, #1
    0x1afffff6,  //        bne loop
    0xeafffff2,  //        b start
};

void runKernel(benchmark::State& state, const std::vector<uint32_t>& kernel)
{
    FlatBus bus;
    cpuARM cpu("ARM", nullptr);
    bus.bind(cpu);
    cpu.reset();
    for (size_t i = 0; i < kernel.size(); ++i) bus.ram[i] = kernel[i];
    cpu.gpr[15] = 0;

    constexpr int StepsPerIteration = 10000;
    uint64_t cycles = 0;
    uint64_t steps = 0;
    for (auto _ : state) {
        int64_t c = 0;
        for (int i = 0; i < StepsPerIteration; ++i) c += cpu.step();
        cycles += uint64_t(c);
        steps += StepsPerIteration;
    }
    benchmark::DoNotOptimize(cpu.gpr[7]);
    state.counters["cycles/s"] = benchmark::Counter(double(cycles), benchmark::Counter::kIsRate);
    state.counters["instr/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
    state.counters["x12.5MHz"] =
        benchmark::Counter(double(cycles) / RealClock, benchmark::Counter::kIsRate);
}

void BM_ArmAluBranch(benchmark::State& state) { runKernel(state, AluKernel); }
void BM_ArmLoadStore(benchmark::State& state) { runKernel(state, LoadStoreKernel); }

}  // namespace

BENCHMARK(BM_ArmAluBranch);
BENCHMARK(BM_ArmLoadStore);

BENCHMARK_MAIN();
