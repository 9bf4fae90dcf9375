// Building a text one byte at a time: AString::appendChar against
// std::string::push_back in the same run, 1 KB to 16 MB.  Also the number
// texts and lower-casing, which listings and path comparisons lean on.

#include <benchmark/benchmark.h>

#include <string>

#include "astring.h"

// A new string each round, so growth is timed; the characters cycle through 'a'..'p' by i & 15.
static void BM_AStringAppendChar(benchmark::State &state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        AString s;
        for (int64_t i = 0; i < n; ++i)
            s.appendChar(static_cast<char>('a' + (i & 15)));
        benchmark::DoNotOptimize(s.constData());
    }
    state.SetBytesProcessed(state.iterations() * n);
}
// Multiplier 8 gives 1 KiB, 8 KiB, 64 KiB, 512 KiB and 4 MiB, plus the 16 MiB end of the range.
BENCHMARK(BM_AStringAppendChar)->RangeMultiplier(8)->Range(1 << 10, 16 << 20);

static void BM_StdStringPushBack(benchmark::State &state)
{
    const int64_t n = state.range(0);
    for (auto _ : state) {
        std::string s;
        for (int64_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>('a' + (i & 15)));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdStringPushBack)->RangeMultiplier(8)->Range(1 << 10, 16 << 20);

static void BM_AStringNumberHex(benchmark::State &state)
{
    uint32_t v = 0x12345678;
    for (auto _ : state) {
        AString s = AString::number(v, 16, true);
        benchmark::DoNotOptimize(s.constData());
        // Steps v with a linear congruential update, wrapping modulo 2^32, so each iteration
        // formats a different value.
        v = v * 1664525u + 1013904223u;
    }
}
BENCHMARK(BM_AStringNumberHex);

static void BM_AStringToLower(benchmark::State &state)
{
    AString text;
    // The text is 64 copies of a path mixing Cyrillic and Latin letters.
    for (int i = 0; i < 64; ++i)
        text += "Путь/К/Файлу/GAME_DISC.ISO ";
    for (auto _ : state) {
        AString l = text.toLower();
        benchmark::DoNotOptimize(l.constData());
    }
    state.SetBytesProcessed(state.iterations() * text.length());
}
BENCHMARK(BM_AStringToLower);

BENCHMARK_MAIN();
