// Container speed: array appends, element moves, hash find-or-insert and
// look-up side by side with the standard library.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "amove.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"

namespace {

// Reserves once and calls clear(false) between rounds. BM_ArrayAppendGrowing, by contrast, builds
// a new array in every round.
void BM_ArrayAppendInPlace(benchmark::State &state)
{
    const int n = int(state.range(0));
    ATArray<int> a;
    a.reserve(n);
    for (auto _ : state) {
        a.clear(false);
        for (int i = 0; i < n; ++i)
            a.append(i);
        benchmark::DoNotOptimize(a.block());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendInPlace)->Arg(1000)->Arg(100000);

// A new array each round, so growth from empty, construction and destruction are all timed with
// the appends.
void BM_ArrayAppendGrowing(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        ATArray<int> a;
        for (int i = 0; i < n; ++i)
            a.append(i);
        benchmark::DoNotOptimize(a.block());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ArrayAppendGrowing)->Arg(1000)->Arg(100000);

// std::vector baseline for BM_ArrayAppendInPlace; clear keeps the reserved capacity, so no round
// reallocates.
void BM_VectorPushBack(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::vector<int> v;
    v.reserve(n);
    for (auto _ : state) {
        v.clear();
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPushBack)->Arg(1000)->Arg(100000);

void BM_MoveElementsInt(benchmark::State &state)
{
    const int n = int(state.range(0));
    // One extra element, so shifting n elements up by one stays inside the buffer.
    std::vector<int> buf(n + 1, 7);
    for (auto _ : state) {
        // The source and destination overlap, with the destination one element past the source,
        // which is the same shape as the memmove in BM_Memmove. The cast only makes the source a
        // pointer to const.
        moveElements(buf.data() + 1, static_cast<const int *>(buf.data()), n);
        // Forces the moved values to count as written, so the move is not dropped.
        benchmark::ClobberMemory();
    }
    // Bytes are n * sizeof(int); at 1 << 20 ints that is 4 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * int64_t(n) * int64_t(sizeof(int)));
}
BENCHMARK(BM_MoveElementsInt)->Arg(1 << 10)->Arg(1 << 20);

void BM_Memmove(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::vector<int> buf(n + 1, 7);
    for (auto _ : state) {
        std::memmove(buf.data() + 1, buf.data(), size_t(n) * sizeof(int));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n) * int64_t(sizeof(int)));
}
BENCHMARK(BM_Memmove)->Arg(1 << 10)->Arg(1 << 20);

void BM_MoveElementsString(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::vector<AString> buf(n + 1, AString("text"));
    for (auto _ : state) {
        moveElements(buf.data() + 1, static_cast<const AString *>(buf.data()), n);
        benchmark::ClobberMemory();
    }
    // Counted in elements rather than bytes, since an AString's size says nothing about its text.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MoveElementsString)->Arg(1 << 10);

// ---- hashes ----------------------------------------------------------------

std::vector<int> intKeys(int n)
{
    std::vector<int> k(n);
    std::mt19937 rng(7);
    for (int i = 0; i < n; ++i)
        k[i] = int(rng());
    // Sorting, then unique and erase, drop repeated draws, so fewer than n keys can come back; the
    // shuffle restores a random insertion order. The hash benchmarks therefore count keys.size(),
    // not the argument.
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    std::shuffle(k.begin(), k.end(), rng);
    return k;
}

// Distinct names of 6 to 20 letters, digits and '_'.
std::vector<std::string> stringKeys(int n)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    std::mt19937 rng(9);
    std::unordered_map<std::string, int> seen;
    std::vector<std::string> k;
    k.reserve(n);
    while (int(k.size()) < n) {
        // Length is 6 plus 0..14, so 6 to 20 characters.
        std::string s(6 + rng() % 15, ' ');
        for (char &c : s)
            c = alphabet[rng() % (sizeof(alphabet) - 1)];
        // emplace reports false for a string already seen, so only new names are kept and the loop
        // ends with exactly n distinct keys.
        if (seen.emplace(s, 0).second)
            k.push_back(s);
    }
    return k;
}

std::vector<AString> toAString(const std::vector<std::string> &k)
{
    std::vector<AString> out;
    out.reserve(k.size());
    for (const std::string &s : k)
        out.emplace_back(s.c_str());
    return out;
}

// Six table sizes, from 10 to 1,000,000 keys.
void hashArgs(benchmark::internal::Benchmark *b)
{
    for (int n : {10, 100, 1000, 10000, 100000, 1000000})
        b->Arg(n);
}

void BM_IntFindOrInsert_ATHash(benchmark::State &state)
{
    const std::vector<int> keys = intKeys(int(state.range(0)));
    for (auto _ : state) {
        // A new table each round, so growth from empty is part of the timing; each key is
        // distinct, so every write adds an entry.
        ATHash<int, int> h;
        for (int k : keys)
            h[k] = k;
        benchmark::DoNotOptimize(h.count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_IntFindOrInsert_ATHash)->Apply(hashArgs);

void BM_IntFindOrInsert_StdUnordered(benchmark::State &state)
{
    const std::vector<int> keys = intKeys(int(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<int, int> h;
        for (int k : keys)
            h[k] = k;
        benchmark::DoNotOptimize(h.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_IntFindOrInsert_StdUnordered)->Apply(hashArgs);

void BM_IntLookup_ATHash(benchmark::State &state)
{
    const std::vector<int> keys = intKeys(int(state.range(0)));
    // The table is filled before timing starts, so the loop reads only keys that are already
    // present.
    ATHash<int, int> h;
    for (int k : keys)
        h[k] = k;
    for (auto _ : state) {
        long long sum = 0;
        for (int k : keys)
            sum += h[k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_IntLookup_ATHash)->Apply(hashArgs);

void BM_IntLookup_StdUnordered(benchmark::State &state)
{
    const std::vector<int> keys = intKeys(int(state.range(0)));
    std::unordered_map<int, int> h;
    for (int k : keys)
        h[k] = k;
    for (auto _ : state) {
        long long sum = 0;
        for (int k : keys)
            sum += h.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_IntLookup_StdUnordered)->Apply(hashArgs);

void BM_StringFindOrInsert_ATHash(benchmark::State &state)
{
    // Same seed as stringKeys in the std version, so both tables get the same names in the same
    // order.
    const std::vector<AString> keys = toAString(stringKeys(int(state.range(0))));
    for (auto _ : state) {
        ATHash<AString, int> h;
        int i = 0;
        for (const AString &k : keys)
            h[k] = i++;
        benchmark::DoNotOptimize(h.count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StringFindOrInsert_ATHash)->Apply(hashArgs);

void BM_StringFindOrInsert_StdUnordered(benchmark::State &state)
{
    const std::vector<std::string> keys = stringKeys(int(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, int> h;
        int i = 0;
        for (const std::string &k : keys)
            h[k] = i++;
        benchmark::DoNotOptimize(h.size());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StringFindOrInsert_StdUnordered)->Apply(hashArgs);

void BM_StringLookup_ATHash(benchmark::State &state)
{
    const std::vector<AString> keys = toAString(stringKeys(int(state.range(0))));
    ATHash<AString, int> h;
    // Each entry holds its key's index, and the loop sums those stored values.
    int i = 0;
    for (const AString &k : keys)
        h[k] = i++;
    for (auto _ : state) {
        long long sum = 0;
        for (const AString &k : keys)
            sum += h[k];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StringLookup_ATHash)->Apply(hashArgs);

void BM_StringLookup_StdUnordered(benchmark::State &state)
{
    const std::vector<std::string> keys = stringKeys(int(state.range(0)));
    std::unordered_map<std::string, int> h;
    int i = 0;
    for (const std::string &k : keys)
        h[k] = i++;
    for (auto _ : state) {
        long long sum = 0;
        for (const std::string &k : keys)
            sum += h.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_StringLookup_StdUnordered)->Apply(hashArgs);

} // namespace

BENCHMARK_MAIN();
