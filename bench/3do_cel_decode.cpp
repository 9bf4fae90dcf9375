// CEL engine speed: texels decoded per second by depth (unpacked and packed),
// a list of 1,000 cached cels walked (the target: at most 0.83 us per control
// block, 20 walks per 60 Hz field), and the typical field list decoded
// uncached (the target: within one field, 16.7 ms).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "3do_cel_typical_list.h"
#include "frontend.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"

namespace {

using E = gfxCELEngine;
// Indexed by the depth code the benchmarks pass (1 to 6); the value is used as bits per pixel to
// size rows.
const int depthOf[8] = {1, 1, 2, 4, 6, 8, 16, 16};

// Owns a platform and reaches its CEL engine and RAM words directly.
struct Machine
{
    std::unique_ptr<platform3DO> m{new platform3DO()};
    E *e() { return m->cel; }
    // The address is shifted to a word index, so its low two bits are ignored.
    void w32(uint32_t a, uint32_t v) { m->ramWords[a >> 2] = v; }
    // One linear congruential step per word: the same seed gives the same bytes, and a byte count
    // that is not a multiple of 4 still writes a whole last word.
    void fill(uint32_t a, uint32_t bytes, uint32_t seed)
    {
        for (uint32_t i = 0; i < bytes; i += 4) {
            seed = seed * 1103515245u + 12345u;
            w32(a + i, seed);
        }
    }
    // Points DMA word 1 at the list, writes register 0 and forces the engine back to Idle, so each
    // call starts afresh. The write's result is returned so callers can pass it to DoNotOptimize.
    uint32_t run(uint32_t list)
    {
        e()->setDmaWord(1, list);
        const uint32_t b = e()->writeReg(0, 0);
        e()->setState(E::Idle);
        return b;
    }
    // Removes every range queryRanges reports for an empty set, so the next run has to decode
    // again.
    void dropCache()
    {
        ATArray<MemoryWatch> all;
        m->queryRanges(all, ATSet<int>());
        for (MemoryWatch &w : all)
            m->removeRange(w);
    }
};

void UnpackedDecode(benchmark::State &state)
{
    const uint32_t code = uint32_t(state.range(0));
    const bool uncoded = state.range(1) != 0;
    Machine mc;
    E *e = mc.e();
    const int bpp = depthOf[code];
    const int width = 256, rows = 256;
    // Whole 32-bit words per row plus 8 bytes: width 256 at 6 bits gives 48 words, so 200 bytes.
    const int rowBytes = ((width * bpp + 31) / 32) * 4 + 8;
    mc.fill(0x20000, uint32_t(rowBytes * rows), 99);
    for (int i = 0; i < 32; ++i)
        e->regs[E::RegPlut + i] = 0x421u * uint32_t(i + 1);
    // PRE0 takes the code, 0x10 when uncoded, and rows - 1 from bit 6. The key is made once from
    // these registers and reused in every iteration.
    e->PRE0 = code | (uncoded ? 0x10u : 0u) | uint32_t(rows - 1) << 6;
    e->PRE1 = uint32_t(width - 1);
    e->CCBFLAGS = 0;
    const celTextureKey key = e->makeTextureKey();
    for (auto _ : state) {
        std::unique_ptr<celTexture> t(e->decodeUnpacked(0x20000, width, rows, rowBytes, key));
        benchmark::DoNotOptimize(t->pixels.data());
        // Reset after each decode, so the count starts from zero in every iteration.
        e->cachedTexels = 0;
    }
    state.counters["texels/s"] =
        benchmark::Counter(double(width) * rows * double(state.iterations()), benchmark::Counter::kIsRate);
}
// Codes 5 and 6 also run uncoded.
BENCHMARK(UnpackedDecode)
    ->ArgNames({"bpp_code", "uncoded"})
    ->Args({1, 0})->Args({2, 0})->Args({3, 0})->Args({4, 0})->Args({5, 0})->Args({5, 1})->Args({6, 0})->Args({6, 1});

void PackedDecode(benchmark::State &state)
{
    const uint32_t code = uint32_t(state.range(0));
    Machine mc;
    E *e = mc.e();
    const int bpp = depthOf[code];
    const int width = 256, rows = 128;
    // Rows of literal packets of 16 pixels over random pixel bits.
    uint32_t at = 0x20000, seed = 7;
    for (int r = 0; r < rows; ++r) {
        // A row holds the offset field, 16 packets of an 8-bit header and 16 pixels, and 8 closing
        // bits, rounded up to whole words. At 8 bits per pixel that is 2,200 bits, 276 bytes and
        // offset 67.
        const int offBits = bpp < 8 ? 8 : 16;
        const int bits = offBits + (width / 16) * (8 + 16 * bpp) + 8;
        const uint32_t bytes = uint32_t(((bits + 7) / 8 + 3) / 4 * 4);
        mc.fill(at, bytes, seed++);
        uint8_t *ram = reinterpret_cast<uint8_t *>(mc.m->ramWords.get());
        // Offset field, then packet headers: literal, 16 pixels.
        const uint32_t off = (bytes - 8) / 4;
        if (offBits == 8) {
            // Byte addresses are XORed with 3 here and in put, which reverses the byte order
            // inside each 32-bit word.
            ram[at ^ 3] = uint8_t(off);
        } else {
            ram[at ^ 3] = uint8_t(off >> 8);
            ram[(at + 1) ^ 3] = uint8_t(off);
        }
        int bit = offBits;
        // Writes the n low bits of v, most significant first, from the current bit, setting or
        // clearing each one and advancing bit.
        auto put = [&](uint32_t v, int n) {
            for (int i = n - 1; i >= 0; --i, ++bit) {
                uint8_t &b = ram[(at + uint32_t(bit / 8)) ^ 3];
                const uint8_t mask = uint8_t(0x80 >> (bit % 8));
                b = ((v >> i) & 1) ? uint8_t(b | mask) : uint8_t(b & ~mask);
            }
        };
        for (int p = 0; p < width / 16; ++p) {
            put(1, 2);
            put(15, 6);
            // The pixel bits are skipped, keeping the random words left by fill.
            bit += 16 * bpp;
        }
        put(0, 8);
        at += bytes;
    }
    for (int i = 0; i < 32; ++i)
        e->regs[E::RegPlut + i] = 0x421u * uint32_t(i + 1);
    // One packed cel through the walk; the cache is emptied between runs.
    const uint32_t ccb = 0x1000;
    // One block: the flag word, a zero next pointer, the source at 0x20000, and the depth code
    // with rows - 1 at offset 24.
    mc.w32(ccb, (1u << 29) | (1u << 28) | (1u << 22) | (1u << 18) | (1u << 9) | (1u << 30));
    mc.w32(ccb + 4, 0);
    mc.w32(ccb + 8, 0x20000);
    mc.w32(ccb + 24, code | uint32_t(rows - 1) << 6);
    for (auto _ : state) {
        mc.run(ccb);
        // Clearing the cache is kept out of the timing.
        state.PauseTiming();
        mc.dropCache();
        state.ResumeTiming();
    }
    state.counters["texels/s"] =
        benchmark::Counter(double(width) * rows * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PackedDecode)->ArgName("bpp_code")->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6);

void CachedListOf1000(benchmark::State &state)
{
    Machine mc;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        // Blocks sit 32 bytes apart, and each next pointer names the following block; only the
        // last gets bit 30 in its flag word. Sources are 0x200 apart, each filled with 384 bytes.
        const uint32_t ccb = 0x1000 + uint32_t(i) * 32;
        const uint32_t src = 0x40000 + uint32_t(i) * 0x200;
        mc.w32(ccb, (1u << 29) | (1u << 28) | (1u << 22) | (1u << 18) | (i + 1 == n ? 1u << 30 : 0u));
        mc.w32(ccb + 4, ccb + 32);
        mc.w32(ccb + 8, src);
        mc.w32(ccb + 24, 5 | 15u << 6);                  // coded 8-bit, 16 rows
        mc.w32(ccb + 28, 15 | 4u << 16);                 // 16 pixels, rows of 24 bytes
        mc.fill(src, 24 * 16, uint32_t(i));
    }
    mc.run(0x1000);                                      // decode and cache them
    for (auto _ : state)
        benchmark::DoNotOptimize(mc.run(0x1000));
    // Inverting a rate of blocks gives seconds per control block.
    state.counters["time/block"] =
        benchmark::Counter(double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The number of cached ranges left after the runs.
    state.counters["cached"] = double(mc.m->cachedRangeCount());
}
BENCHMARK(CachedListOf1000)->Unit(benchmark::kMicrosecond);

void TypicalListUncached(benchmark::State &state)
{
    Machine mc;
    // lay writes the list into RAM and returns its block count.
    const int blocks = typical_list::lay(mc.m->ramWords.get());
    for (auto _ : state) {
        mc.run(typical_list::Start);
        // Every timed run decodes uncached, because the cache is dropped untimed between runs.
        state.PauseTiming();
        mc.dropCache();
        state.ResumeTiming();
    }
    state.counters["blocks"] = blocks;
}
BENCHMARK(TypicalListUncached)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
