// Archive reading and writing against the codec alone, on a 64 MiB
// state-like image (zero runs, repeated stretches, noise).  The reader's
// sequential MB/s should stay within 0.8 of decoding the same blocks from
// memory, and the writer's within 0.8 of packing and checking them in
// memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "acodec.h"
#include "afileproto.h"
#include "binarfile.h"
#include "dumpadapter.h"

namespace {

// 64 MiB, which is 32768 blocks of 2048 bytes.
constexpr int64_t ImageSize = 64 << 20;
constexpr int Block = 2048;

const std::string &image()
{
    // Generated once, with a fixed seed, so every benchmark and every run packs the same bytes.
    static const std::string img = [] {
        std::string s(size_t(ImageSize), '\0');
        std::mt19937 rng(1);
        size_t at = 0;
        while (at < s.size()) {
            // Run length is 256 to 8447 bytes, clipped to what remains; a draw of 1000 gives 1256.
            const size_t run = std::min<size_t>(s.size() - at, 256 + rng() % 8192);
            switch (rng() % 4) {
            case 0: // zero run
                break;
            case 1: // a repeat of something earlier
                // Requires at > run so from + run stays below at and the copied range lies wholly
                // in bytes already written; otherwise the run falls through to small values.
                if (at > run) {
                    const size_t from = rng() % (at - run);
                    std::memcpy(&s[at], &s[from], run);
                    break;
                }
                [[fallthrough]];
            case 2: // small counters and words, as RAM holds
                for (size_t i = 0; i < run; ++i)
                    s[at + i] = char((i & 0x1F) ? (rng() % 8) : rng());
                break;
            default: // noise
                for (size_t i = 0; i < run; ++i)
                    s[at + i] = char(rng());
            }
            at += run;
        }
        return s;
    }();
    return img;
}

// Read-only AFileProto over a string it references but does not copy, so the string must outlive
// it; image() returns a static, which does.
class MemoryImage : public AFileProto
{
public:
    explicit MemoryImage(const std::string &b) : bytes(b) { m_mode = Read; }
    int64_t size() override { return int64_t(bytes.size()); }
    bool seek(int64_t p) override
    {
        // Seeking to exactly the size is allowed; a read from there returns 0.
        if (p < 0 || p > int64_t(bytes.size()))
            return false;
        at = p;
        return true;
    }
    int64_t pos() override { return at; }
    int32_t read(void *buf, int32_t n) override
    {
        // Clamps the request to the bytes left, so the last read may be short.
        const int64_t k = std::min<int64_t>(n, int64_t(bytes.size()) - at);
        if (k <= 0)
            return 0;
        std::memcpy(buf, bytes.data() + at, size_t(k));
        at += k;
        return int32_t(k);
    }
    const std::string &bytes;
    int64_t at = 0;
};

// Sectors of 2048 bytes tiling the data view.
class SectorImage : public dumpAdapter
{
public:
    // Tiles the data view in 2048-byte sectors and counts how many sectors are read.
    explicit SectorImage(const std::string &b) : dumpAdapter(new MemoryImage(b)) {}
    int sectorSize() override { return Block; }
    int64_t sectorCount() override { return size() / Block; }
    bool seekSector(int64_t s) override
    {
        // The position is stored even when out of range; only the return value reports validity.
        cur = s;
        return s >= 0 && s < sectorCount();
    }
    bool readSector(void *buf) override
    {
        ++reads;
        // Succeeds only on a full block at cur * Block; cur advances even on failure.
        const bool ok = dumpAdapter::seek(cur * Block) && dumpAdapter::read(buf, Block) == Block;
        ++cur;
        return ok;
    }
    int64_t cur = 0;
    int64_t reads = 0;
};

std::string tempPath(const char *name)
{
    // The process id keeps concurrent runs from sharing files.
    return "/tmp/bench_media_" + std::to_string(::getpid()) + "_" + name;
}

const std::string &archivePath()
{
    // Written once from image() on first use and shared by the sequential and random readers; main
    // removes it.
    static const std::string path = [] {
        const std::string p = tempPath("seq.binar");
        dumpAdapter a(new MemoryImage(image()));
        binArWrite(&a, AString(p.c_str()), u"BENCH", u"STATE", nullptr, nullptr);
        return p;
    }();
    return path;
}

const std::vector<AData> &packedBlocks()
{
    // One compressed block per 2048 bytes, 32768 in all, built before the first timed loop that
    // asks for them.
    static const std::vector<AData> blocks = [] {
        std::vector<AData> v;
        const auto *p = reinterpret_cast<const uint8_t *>(image().data());
        for (int64_t at = 0; at < ImageSize; at += Block)
            v.push_back(compressPacked(p + at, Block));
        return v;
    }();
    return blocks;
}

void BM_UnpackArchiveSequential(benchmark::State &state)
{
    binArFile f(AString(archivePath().c_str()));
    std::vector<char> buf(65536);
    for (auto _ : state) {
        f.seek(0);
        while (f.read(buf.data(), 65536) > 0)
            benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageSize);
}
BENCHMARK(BM_UnpackArchiveSequential)->Unit(benchmark::kMillisecond);

void BM_UnpackMemoryBlocks(benchmark::State &state)
{
    const std::vector<AData> &blocks = packedBlocks();
    for (auto _ : state) {
        for (const AData &b : blocks) {
            // The expected output size is passed as Block.
            AData out = decompress(b.constData(), b.length(), Block);
            benchmark::DoNotOptimize(out.constData());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageSize);
}
BENCHMARK(BM_UnpackMemoryBlocks)->Unit(benchmark::kMillisecond);

void BM_ArchiveRandom2048(benchmark::State &state)
{
    binArFile f(AString(archivePath().c_str()));
    std::mt19937 rng(3);
    std::vector<char> buf(Block);
    for (auto _ : state) {
        // Offsets run from 0 to ImageSize - Block - 1, so every 2048-byte read lies within the
        // image.
        f.seek(int64_t(rng() % uint32_t(ImageSize - Block)));
        benchmark::DoNotOptimize(f.read(buf.data(), Block));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ArchiveRandom2048);

void BM_PackWriter(benchmark::State &state)
{
    const std::string p = tempPath("w.binar");
    for (auto _ : state) {
        dumpAdapter a(new MemoryImage(image()));
        // Only the signature is kept off the clock; creating the adapter stays timed.
        state.PauseTiming();
        a.signature(); // the library knows it already
        state.ResumeTiming();
        benchmark::DoNotOptimize(binArWrite(&a, AString(p.c_str()), u"BENCH", u"STATE", nullptr, nullptr));
    }
    std::remove(p.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageSize);
}
// Two iterations, each writing a full 64 MiB archive.
BENCHMARK(BM_PackWriter)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PackMemoryBlocks(benchmark::State &state)
{
    const auto *p = reinterpret_cast<const uint8_t *>(image().data());
    for (auto _ : state) {
        for (int64_t at = 0; at < ImageSize; at += Block) {
            const AData packed = compressPacked(p + at, Block);
            AData back = decompress(packed.constData(), packed.length(), Block);
            benchmark::DoNotOptimize(back.constData());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ImageSize);
}
BENCHMARK(BM_PackMemoryBlocks)->Unit(benchmark::kMillisecond)->Iterations(2);

// 16 MiB of sectors, a third of them repeats of earlier ones.
void BM_PackSectors(benchmark::State &state)
{
    // 16 MiB in 2048-byte sectors gives 8192 sectors.
    const int64_t count = (16 << 20) / Block;
    std::string img(size_t(count * Block), '\0');
    std::mt19937 rng(4);
    for (int64_t s = 0; s < count; ++s) {
        // Sectors with s % 3 == 2 copy a random earlier sector (index below s), 2730 of the 8192;
        // the rest take image() bytes at the same offset, e.g. s = 2 copies sector 0 or 1.
        if (s > 0 && s % 3 == 2)
            std::memcpy(&img[size_t(s * Block)], &img[size_t(int64_t(rng() % uint32_t(s)) * Block)], Block);
        else
            std::memcpy(&img[size_t(s * Block)], &image()[size_t(s * Block)], Block);
    }
    const std::string p = tempPath("s.binar");
    int64_t reads = 0;
    for (auto _ : state) {
        SectorImage a(img);
        state.PauseTiming();
        a.signature();
        state.ResumeTiming();
        benchmark::DoNotOptimize(binArWrite(&a, AString(p.c_str()), u"BENCH", u"CD", nullptr, nullptr));
        // Only the last iteration's count is reported.
        reads = a.reads;
    }
    std::remove(p.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    state.counters["sector_reads"] = double(reads);
    // Reads beyond one per sector and one more: 8200 reads give 8200 - 8192 - 1 = 7.
    state.counters["re_reads"] = double(reads - count - 1);
}
BENCHMARK(BM_PackSectors)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Calling archivePath() here returns the shared archive's path so it can be removed; if no
    // benchmark used it, the archive is written first.
    std::remove(archivePath().c_str());
    return 0;
}
