// Codec throughput on a machine-state-like buffer and on random bytes, with
// zlib beside it for comparison.  Figures are MB/s of uncompressed bytes.
//
// The machine-state cases run last: 16 MiB of states of the Jaguar running
// our `video` cartridge, packed and unpacked into memory the process has not
// touched yet (every large block is a fresh mapping from then on), as the
// state stack sees it.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

#include "acodec.h"

#ifdef MARLITH_BENCH_JAGUAR
#include "jaguar_bench_host.h"
#include "platform_jaguar.h"
#endif

#ifdef MARLITH_BENCH_ZLIB
#include <zlib.h>
#endif
#ifdef MARLITH_BENCH_LZ4
#include <lz4.h>
#endif

namespace {

// 4 MiB: zero stretches, RAM-like words and code, a 320x240 picture.
const std::vector<uint8_t> &stateBuffer()
{
    // Built once on first use and kept; the fixed seed gives the same 4 MiB on every run.
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v;
        v.reserve(4 << 20);
        std::mt19937 rng(2024);
        const size_t target = 4u << 20;
        // Picture: smooth gradients with a few flat areas, 32-bit pixels.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // Flat areas are 40 x 30 blocks in a diagonal pattern: block (0,0) is flat, (1,0)
                // and (0,1) are not, (2,1) is.
                const bool flat = (x / 40 + y / 30) % 3 == 0;
                const uint32_t r = flat ? 0x20 : uint32_t((x + y) & 0xFF);
                const uint32_t g = flat ? 0x40 : uint32_t((x * 2) & 0xFF);
                const uint32_t b = flat ? 0x60 : uint32_t((y * 3 + (rng() & 3)) & 0xFF);
                // Red in the low byte, blue in bits 16 to 23, alpha full; the bytes are appended
                // low byte first.
                const uint32_t px = 0xFF000000u | r | g << 8 | b << 16;
                for (int k = 0; k < 4; ++k)
                    v.push_back(uint8_t(px >> (8 * k)));
            }
        // Appends zero runs, word runs and repeated chunks until the target is passed; the resize
        // below trims the overshoot.
        while (v.size() < target) {
            // Zero stretch.
            v.insert(v.end(), 1024 + rng() % 32768, 0);
            // RAM-like: pointers, small counters, some noise, repeated code.
            const size_t words = 256 + rng() % 4096;
            // Each word run has 256 to 4351 words.
            for (size_t i = 0; i < words; ++i) {
                uint32_t w;
                // Three of the six cases fall to the default, so half the words come from its 64
                // values.
                switch (rng() % 6) {
                // Values from 0x200000 to 0x203FFC in steps of 4.
                case 0: w = 0x00200000u + (rng() % 4096) * 4; break;
                case 1: w = rng() % 16; break;
                case 2: w = rng(); break;
                default: w = 0xE59F0000u | (rng() % 64); break;
                }
                for (int k = 0; k < 4; ++k)
                    v.push_back(uint8_t(w >> (8 * k)));
            }
            // Once the buffer passes 8 KiB, half the rounds repeat 2048 bytes taken from earlier
            // in it.
            if (v.size() > 8192 && rng() % 2) {
                const size_t from = rng() % (v.size() - 4096);
                // Copied out first, since inserting a vector's own range into itself is not
                // allowed.
                const std::vector<uint8_t> chunk(v.begin() + long(from), v.begin() + long(from + 2048));
                v.insert(v.end(), chunk.begin(), chunk.end());
            }
        }
        v.resize(target);
        return v;
    }();
    return buf;
}

const std::vector<uint8_t> &randomBuffer()
{
    // 1 MiB of the low bytes of a generator seeded with 7.
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v(1 << 20);
        std::mt19937 rng(7);
        for (auto &b : v)
            b = uint8_t(rng());
        return v;
    }();
    return buf;
}

// The first 1 MiB of the state-like buffer.
const std::vector<uint8_t> &stateMiB()
{
    // A copy, so argument 2 times a buffer of its own, the size of one archive block.
    static const std::vector<uint8_t> buf(stateBuffer().begin(), stateBuffer().begin() + (1 << 20));
    return buf;
}

const std::vector<uint8_t> &input(int which)
{
    // Any argument other than 0 or 1 selects the 1 MiB slice.
    return which == 0 ? stateBuffer() : which == 1 ? randomBuffer() : stateMiB();
}

#ifdef MARLITH_BENCH_JAGUAR
void appendBlocks(Device *d, std::vector<uint8_t> &out)
{
    // Blocks in table order, then each child in turn, depth first; blocks with no data or no size
    // add nothing.
    const auto &blocks = d->blocks();
    for (int32_t i = 0; i < blocks.count(); ++i) {
        const deviceBlock &b = blocks.valueAt(i);
        if (b.data && b.size > 0)
            out.insert(out.end(), b.data, b.data + b.size);
    }
    for (int i = 0; i < d->childCount(); ++i)
        appendBlocks(d->child(i), out);
}

// Every block of the machine's tree, in order (a little over 2 MiB), taken
// every 20 frames until 16 MiB are filled; empty when the program is missing.
const std::vector<uint8_t> &machineState()
{
    static const std::vector<uint8_t> buf = [] {
        std::vector<uint8_t> v;
        const std::vector<uint8_t> cart = jaguarBenchCartridge("video");
        // A missing or header-only cartridge leaves the buffer empty, which freshBlocks turns into
        // a skipped case.
        if (cart.size() <= size_t(jaguarImage::kHeaderBlock))
            return v;
        ServingHost host(cart);
        auto m = std::make_unique<platformJaguar>();
        const size_t target = size_t(16) << 20;
        // A snapshot every 20 frames until at least 16 MiB; at a little over 2 MiB a snapshot that
        // takes about 8 snapshots.
        while (v.size() < target) {
            for (int i = 0; i < 20; ++i)
                m->runFrame();
            appendBlocks(m.get(), v);
        }
        v.resize(target);
        return v;
    }();
    return buf;
}
#endif

void label(benchmark::State &state, const std::vector<uint8_t> &in, size_t out)
{
    // Bytes processed are input bytes, so MB/s counts uncompressed data; ratio is output over
    // input, e.g. 4 MiB packed to 1 MiB gives 0.25.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
    state.counters["ratio"] = double(out) / double(in.size());
}

template <AData (*Fn)(const uint8_t *, int)>
void compressRuns(benchmark::State &state, const std::vector<uint8_t> &in)
{
    // Keeps the length of the last pass for the ratio.
    size_t out = 0;
    for (auto _ : state) {
        const AData b = Fn(in.data(), int(in.size()));
        out = size_t(b.length());
        benchmark::DoNotOptimize(b.constData());
    }
    label(state, in, out);
}

template <AData (*Fn)(const uint8_t *, int)>
void decompressRuns(benchmark::State &state, const std::vector<uint8_t> &in)
{
    // Packed once, outside the timing; only decompress is measured, given the known original size.
    const AData b = Fn(in.data(), int(in.size()));
    for (auto _ : state) {
        const AData d = decompress(b.constData(), b.length(), int(in.size()));
        // A wrong length marks the case as failed instead of reporting a rate.
        if (d.length() != int(in.size()))
            state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(d.constData());
    }
    label(state, in, size_t(b.length()));
}

template <AData (*Fn)(const uint8_t *, int)>
void BM_Compress(benchmark::State &state) { compressRuns<Fn>(state, input(int(state.range(0)))); }
template <AData (*Fn)(const uint8_t *, int)>
void BM_Decompress(benchmark::State &state) { decompressRuns<Fn>(state, input(int(state.range(0)))); }

// Delta between the state and a copy with scattered changes.
void BM_MakeDelta(benchmark::State &state)
{
    const auto &a = stateBuffer();
    // The changed copy is built outside the timing.
    std::vector<uint8_t> b = a;
    std::mt19937 rng(3);
    // Each change XORs a nonzero mask, so it alters the byte it hits; positions may repeat.
    for (int i = 0; i < 20000; ++i)
        b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
    size_t out = 0;
    for (auto _ : state) {
        const AData d = makeDelta(a.data(), int(a.size()), b.data());
        out = size_t(d.length());
        benchmark::DoNotOptimize(d.constData());
    }
    label(state, a, out);
}

void BM_ApplyDelta(benchmark::State &state)
{
    const auto &a = stateBuffer();
    std::vector<uint8_t> b = a;
    // Same seed and steps as BM_MakeDelta, so the same changed copy and delta result.
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i)
        b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
    const AData d = makeDelta(a.data(), int(a.size()), b.data());
    // Applied to a copy, so the shared state buffer is never written.
    std::vector<uint8_t> t = a;
    for (auto _ : state) {
        if (!applyDelta(d.constData(), d.length(), t.data(), int(t.size())))
            state.SkipWithError("apply failed");
        benchmark::DoNotOptimize(t.data());
    }
    label(state, a, size_t(d.length()));
}

#ifdef MARLITH_BENCH_ZLIB
void BM_ZlibCompress(benchmark::State &state)
{
    const auto &in = input(int(state.range(0)));
    const int level = int(state.range(1));
    // Sized with compressBound, zlib's worst-case packed size, so any input fits.
    std::vector<uint8_t> out(compressBound(uLong(in.size())));
    uLongf n = 0;
    for (auto _ : state) {
        // n is the capacity going in and the packed length coming out, so it is reset before every
        // call.
        n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), level);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in, size_t(n));
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const auto &in = input(int(state.range(0)));
    std::vector<uint8_t> packed(compressBound(uLong(in.size())));
    uLongf pn = uLongf(packed.size());
    // The level comes from argument 1, registered as 1 or 6.
    compress2(packed.data(), &pn, in.data(), uLong(in.size()), int(state.range(1)));
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        // The same in-and-out use of n as in compression.
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, packed.data(), pn);
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in, size_t(pn));
}
#endif

#ifdef MARLITH_BENCH_LZ4
// lz4 at its default (fastest) level on the same input, for the ratio goal.
void BM_Lz4Compress(benchmark::State &state)
{
    const auto &in = input(int(state.range(0)));
    // Sized with LZ4_compressBound so any input fits.
    std::vector<char> out(size_t(LZ4_compressBound(int(in.size()))));
    int n = 0;
    for (auto _ : state) {
        n = LZ4_compress_default(reinterpret_cast<const char *>(in.data()), out.data(), int(in.size()),
                                 int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in, size_t(n));
}

void BM_Lz4Decompress(benchmark::State &state)
{
    const auto &in = input(int(state.range(0)));
    std::vector<char> packed(size_t(LZ4_compressBound(int(in.size()))));
    const int pn = LZ4_compress_default(reinterpret_cast<const char *>(in.data()), packed.data(),
                                        int(in.size()), int(packed.size()));
    std::vector<char> out(in.size());
    for (auto _ : state) {
        // LZ4_decompress_safe returns the bytes written or a negative value on error, so anything
        // but the input size fails the case.
        if (LZ4_decompress_safe(packed.data(), out.data(), pn, int(out.size())) != int(in.size()))
            state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out.data());
    }
    label(state, in, size_t(pn));
}
#endif

#ifdef MARLITH_BENCH_JAGUAR
// From the first of these cases on, every block of 256 KiB or more is a new
// mapping: each iteration writes into pages the process has not touched.
bool freshBlocks(benchmark::State &state)
{
    // The first call builds the whole machine state, outside any timed loop.
    if (machineState().empty()) {
        state.SkipWithError("Jaguar program missing");
        return false;
    }
    // With the threshold fixed at 256 KiB, glibc serves such blocks by mmap and unmaps them on
    // free, so the next allocation gets untouched pages; the setting is process-wide and holds for
    // every later case.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    return true;
}

void BM_StateCompressFast(benchmark::State &state)
{
    if (freshBlocks(state))
        compressRuns<compressFast>(state, machineState());
}

void BM_StateDecompressFast(benchmark::State &state)
{
    if (freshBlocks(state))
        decompressRuns<compressFast>(state, machineState());
}

#ifdef MARLITH_BENCH_LZ4
void BM_StateLz4Compress(benchmark::State &state)
{
    if (!freshBlocks(state))
        return;
    const auto &in = machineState();
    const int bound = LZ4_compressBound(int(in.size()));
    int n = 0;
    for (auto _ : state) {
        // Allocated inside the loop so each pass writes into a new mapping, as the state stack
        // sees it.
        const std::unique_ptr<char[]> out(new char[size_t(bound)]);
        n = LZ4_compress_default(reinterpret_cast<const char *>(in.data()), out.get(), int(in.size()), bound);
        benchmark::DoNotOptimize(out.get());
    }
    label(state, in, size_t(n));
}

void BM_StateLz4Decompress(benchmark::State &state)
{
    if (!freshBlocks(state))
        return;
    const auto &in = machineState();
    std::vector<char> packed(size_t(LZ4_compressBound(int(in.size()))));
    const int pn = LZ4_compress_default(reinterpret_cast<const char *>(in.data()), packed.data(),
                                        int(in.size()), int(packed.size()));
    for (auto _ : state) {
        // Allocated per pass for the same reason as in compression.
        const std::unique_ptr<char[]> out(new char[in.size()]);
        if (LZ4_decompress_safe(packed.data(), out.get(), pn, int(in.size())) != int(in.size()))
            state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(out.get());
    }
    label(state, in, size_t(pn));
}
#endif
#endif

}  // namespace

// Argument 0: the 4 MiB state-like buffer; 1: 1 MiB of random bytes;
// 2: the first 1 MiB of the state-like buffer (one archive block).
BENCHMARK_TEMPLATE(BM_Compress, compressFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Compress, compressPacked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Iterations(2) runs exactly two timed passes; argument 2 is only used for compression.
BENCHMARK_TEMPLATE(BM_Compress, compressBlock)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_TEMPLATE(BM_Decompress, compressFast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decompress, compressPacked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Block decompression runs on arguments 0 and 1 only.
BENCHMARK_TEMPLATE(BM_Decompress, compressBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_MakeDelta)->Unit(benchmark::kMillisecond);
#ifdef MARLITH_BENCH_LZ4
BENCHMARK(BM_Lz4Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ApplyDelta)->Unit(benchmark::kMillisecond);
#ifdef MARLITH_BENCH_ZLIB
// Each pair is the input argument and the zlib level.
BENCHMARK(BM_ZlibCompress)->Args({0, 1})->Args({0, 6})->Args({1, 1})->Args({1, 6})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompress)->Args({0, 1})->Args({0, 6})->Args({1, 1})->Args({1, 6})->Unit(benchmark::kMillisecond);
#endif

#ifdef MARLITH_BENCH_JAGUAR
// Registered after every other case, since freshBlocks changes the allocator for the rest of the
// process.
BENCHMARK(BM_StateCompressFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateDecompressFast)->Unit(benchmark::kMillisecond);
#ifdef MARLITH_BENCH_LZ4
BENCHMARK(BM_StateLz4Compress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StateLz4Decompress)->Unit(benchmark::kMillisecond);
#endif
#endif

BENCHMARK_MAIN();
