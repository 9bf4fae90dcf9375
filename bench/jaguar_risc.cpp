// RISC core speed: a GPU loop of ALU operations, local-RAM loads and stores,
// a JR and a JUMP with their delay slots, MOVEI and a multiply-accumulate sequence, stepped
// through run() one instruction at a time as the machine calls it. Reports
// emulated instructions per second (the GPU itself runs 26.6 M per second).
// The DSP runs the same loop in run(8) slices with its serial clock on.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "../tests/core/jaguar/jaguar_test_bus.h"
#include "../tests/core/jaguar/risc_asm.h"
#include "dsp_jaguar.h"
#include "gpu_jaguar.h"

namespace {

riscasm::Program workload(uint32_t scratch)
{
    namespace cc = riscasm;
    riscasm::Program p;
    p.movei(scratch, 14).moveq(1, 1).moveq(3, 2).moveq(7, 3).moveq(0, 6);
    p.label("loop")
        .movepc(12)
        .add(1, 2)
        .xor_(2, 3)
        .shrq(3, 3)
        .sub(1, 4)
        .imultn(1, 2)
        .imacn(3, 4)
        .imacn(2, 3)
        .resmac(5)
        .store14n(5, 8)
        .load14n(8, 7)
        .movei(0x12345678, 8)
        .and_(8, 7)
        .or_(7, 6)
        .cmpq(0, 6)
        .jr(cc::NE, "skip")
        .nop()
        .label("skip")
        .jump(cc::T, 12)
        .addq(1, 1);
    return p;
}

void BM_GpuRun(benchmark::State &state)
{
    jaguarTestBus bus;
    auto gpu = std::make_unique<gpuJaguar>("GPU", nullptr, 0, 1);
    bus.bind(gpu->bus);
    bus.attachRisc(*gpu, 0xF02000, 0xF03FFF);
    const auto longs = workload(0xF03800).longs();
    for (size_t i = 0; i < longs.size(); ++i)
        bus.write32(0xF03000 + uint32_t(4 * i), longs[i]);
    bus.write32(0xF02110, 0xF03000);
    bus.write32(0xF02114, 1);
    int64_t instructions = 0;
    for (auto _ : state) {
        int32_t budget = 0;
        for (int i = 0; i < 100000; ++i)
            budget += gpu->run();
        instructions += budget;
    }
    benchmark::DoNotOptimize(gpu->regs[6]);
    state.SetItemsProcessed(instructions);
    state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GpuRun);

// The same loop on the DSP, in run(8) slices with the serial clock on.
void BM_DspRun(benchmark::State &state)
{
    jaguarTestBus bus;
    auto dsp = std::make_unique<dspJaguar>("DSP", nullptr, 0, 1);
    bus.bind(dsp->bus);
    bus.attachRisc(*dsp, 0xF1A000, 0xF1DFFF);
    const auto longs = workload(0xF1C800).longs();
    for (size_t i = 0; i < longs.size(); ++i)
        bus.write32(0xF1B000 + uint32_t(4 * i), longs[i]);
    bus.write32(0xF1A154, 0x25);
    bus.write32(0xF1A150, 19);
    bus.write32(0xF1A110, 0xF1B000);
    bus.write32(0xF1A114, 1);
    int64_t instructions = 0;
    for (auto _ : state) {
        for (int i = 0; i < 12500; ++i)
            dsp->run(8);
        instructions += 100000;
    }
    benchmark::DoNotOptimize(dsp->regs[6]);
    state.SetItemsProcessed(instructions);
    state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspRun);

}  // namespace

BENCHMARK_MAIN();
