// Byte-by-byte appends to a byte array, side by side with std::string in the
// same run.

#include "adata.h"

#include <benchmark/benchmark.h>

#include <string>

// A new AData each round, so growth from empty is timed alongside the appends; the byte value is i
// taken modulo 256.
static void BM_AData_AppendByte(benchmark::State &state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        AData a;
        for (int64_t i = 0; i < n; ++i)
            a.append(static_cast<unsigned char>(i));
        benchmark::DoNotOptimize(a.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

// The std::string baseline, built the same way: a new string and n single-byte appends per round.
static void BM_StdString_PushBack(benchmark::State &state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        std::string s;
        for (int64_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>(i));
        benchmark::DoNotOptimize(s.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

// Appending runs of 64 bytes, the way the codec writes literals.
static void BM_AData_AppendRun(benchmark::State &state)
{
    const int64_t n = state.range(0);
    unsigned char run[64];
    for (int i = 0; i < 64; ++i)
        run[i] = static_cast<unsigned char>(i);
    for (auto _ : state) {
        AData a;
        // Every argument is a power of 16 from 1024 up, so a multiple of 64, and exactly n bytes
        // are appended.
        for (int64_t i = 0; i < n; i += 64)
            a.append(run, 64);
        benchmark::DoNotOptimize(a.constData());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

// Five sizes: 1 KiB, 16 KiB, 256 KiB, 4 MiB and 16 MiB.
BENCHMARK(BM_AData_AppendByte)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);
BENCHMARK(BM_StdString_PushBack)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);
BENCHMARK(BM_AData_AppendRun)->RangeMultiplier(16)->Range(1 << 10, 1 << 24);

BENCHMARK_MAIN();
