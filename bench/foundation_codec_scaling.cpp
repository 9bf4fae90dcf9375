// compressBlock's time per MiB as the input grows from 1 to 64 MiB, on
// random bytes, text and a machine-state-like mix. The counter "ms_per_MiB"
// should stay within 2x of its 1 MiB figure for each kind.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "acodec.h"

namespace {

// Fills the buffer 8 bytes per draw from a fixed-seed generator, so every run compresses the same
// bytes. When n is not a multiple of 8, the last memcpy copies only n - i bytes; for example, with
// n = 13 the second draw writes 5 bytes.
std::vector<uint8_t> randomBytes(size_t n)
{
    std::vector<uint8_t> v(n);
    std::mt19937_64 rng(7);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t w = rng();
        std::memcpy(v.data() + i, &w, std::min<size_t>(8, n - i));
    }
    return v;
}

// Words of a small vocabulary with Zipf-like frequencies, punctuation and
// line breaks: many short and middle-length repeats.
std::vector<uint8_t> textBytes(size_t n)
{
    static const char *const words[] = {
        "the", "of", "and", "a", "to", "in", "is", "machine", "frame", "sector", "state", "disc",
        "cartridge", "register", "interrupt", "processor", "memory", "picture", "sound", "library",
        "игра", "сохранение", "эмуляция", "дамп", "запись", "controller", "timer", "video", "audio"};
    // Number of entries in the words table (29), used as the bound for the uniform pick below.
    const int count = int(sizeof words / sizeof words[0]);
    std::vector<uint8_t> v;
    // The loop can pass n by one word, a separator and a number, so 64 spare bytes usually avoid a
    // late reallocation.
    v.reserve(n + 64);
    std::mt19937 rng(11);
    int col = 0;
    while (v.size() < n) {
        const int r = int(rng() % 1000);
        // Draws from the first 6 words half the time (r < 500), from entries 6..17 for r in
        // 500..849, and otherwise from the whole table. For example, r = 731 gives 6 + 731 % 12 =
        // 17, which is "picture".
        const int k = r < 500 ? r % 6 : r < 850 ? 6 + r % 12 : int(rng() % unsigned(count));
        const std::string w = words[k];
        v.insert(v.end(), w.begin(), w.end());
        // The column counts the word's bytes plus one separator; an inserted comma or number is
        // not counted.
        col += int(w.size()) + 1;
        if (rng() % 13 == 0)
            v.push_back(',');
        if (col > 72) {
            v.push_back('\n');
            col = 0;
        } else {
            v.push_back(' ');
        }
        // About one word in 97 is followed by a number of up to 5 digits, with no separator before
        // the next word.
        if (rng() % 97 == 0) {
            const std::string num = std::to_string(rng() % 100000);
            v.insert(v.end(), num.begin(), num.end());
        }
    }
    // Trims the overshoot so exactly n bytes are returned, even if that cuts a word.
    v.resize(n);
    return v;
}

// Zero stretches, RAM-like words, repeated code and copies of earlier bytes.
std::vector<uint8_t> stateBytes(size_t n)
{
    std::vector<uint8_t> v;
    // One round adds at most 33791 zeros, 4351 * 4 words and a 2048-byte copy, which is 53243
    // bytes, so the 65536 spare bytes cover the final overshoot.
    v.reserve(n + 65536);
    std::mt19937 rng(2024);
    while (v.size() < n) {
        v.insert(v.end(), 1024 + rng() % 32768, 0);
        const size_t words = 256 + rng() % 4096;
        for (size_t i = 0; i < words; ++i) {
            uint32_t w;
            // Cases 0, 1 and 2 each come up one time in six; the default covers the other half of
            // the draws.
            switch (rng() % 6) {
            // Gives multiples of 4 from 0x00200000 to 0x00203FFC.
            case 0: w = 0x00200000u + (rng() % 4096) * 4; break;
            case 1: w = rng() % 16; break;
            case 2: w = rng(); break;
            // A fixed high pattern with only the low 6 bits varying, so the same 64 words recur
            // often.
            default: w = 0xE59F0000u | (rng() % 64); break;
            }
            // Writes the word low byte first, so the data does not depend on the host's byte
            // order.
            for (int k = 0; k < 4; ++k)
                v.push_back(uint8_t(w >> (8 * k)));
        }
        if (v.size() > 8192 && rng() % 2) {
            // from is at most size - 4097, so from + 2048 always stays inside v. The chunk is
            // copied out first because inserting v into itself could reallocate and invalidate the
            // source iterators.
            const size_t from = rng() % (v.size() - 4096);
            const std::vector<uint8_t> chunk(v.begin() + long(from), v.begin() + long(from + 2048));
            v.insert(v.end(), chunk.begin(), chunk.end());
        }
    }
    v.resize(n);
    return v;
}

// Argument 0: kind (0 random, 1 text, 2 state); argument 1: MiB.
void BM_CompressBlockScaling(benchmark::State &state)
{
    const size_t mib = size_t(state.range(1));
    const size_t n = mib << 20;
    // The input is built once, outside the timed loop.
    const std::vector<uint8_t> in = state.range(0) == 0 ? randomBytes(n)
                                    : state.range(0) == 1 ? textBytes(n)
                                                          : stateBytes(n);
    size_t packed = 0;
    double seconds = 0;
    // Only compressBlock is timed, on its own clock, so the paused decompress and check never
    // enter seconds.
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const AData out = compressBlock(in.data(), int(in.size()));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        packed = size_t(out.length());
        benchmark::DoNotOptimize(out.constData());
        // Above 16 MiB the search is bounded: the stream must still decode.
        state.PauseTiming();
        // A mismatch marks the run as failed but does not stop the loop.
        const AData back = decompress(out.constData(), out.length(), int(in.size()));
        if (size_t(back.length()) != in.size() || std::memcmp(back.constData(), in.data(), in.size()) != 0)
            state.SkipWithError("round trip failed");
        state.ResumeTiming();
    }
    // For example, 64 MiB packed in 3.2 s over one iteration gives 1000 * 3.2 / 1 / 64 = 50 ms per
    // MiB.
    state.counters["ms_per_MiB"] = 1000.0 * seconds / double(state.iterations()) / double(mib);
    // Compressed size over input size, from the last iteration; random bytes should come out near
    // 1.
    state.counters["ratio"] = double(packed) / double(n);
    state.SetLabel(state.range(0) == 0 ? "random" : state.range(0) == 1 ? "text" : "state");
}

}  // namespace

// Fifteen runs: three kinds times five sizes. The pair 16 and 17 brackets the size limit named in
// the loop.
BENCHMARK(BM_CompressBlockScaling)
    ->ArgsProduct({{0, 1, 2}, {1, 4, 16, 17, 64}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_MAIN();
