// The 3DO disc adapter's file view against plain reading of the image
// file.  readFile of a 64 MiB file in 64 KiB requests should reach 0.8 of
// AFile's MB/s over the same image when cooked and 0.5 when raw (2352-byte
// sectors); listing every directory of a 3,000-entry tree should reach 0.25
// of the plain read's bytes/s, counting the directory blocks it reads.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "afile.h"
#include "dumpadapter_3do_cd.h"
#include "../tests/support/opera_image.h"

namespace {

// Size of every read call, both through AFile in plainRead and through readFile in fileRead, so
// the plain and adapter figures see the same request pattern.
constexpr int Request = 64 << 10;
// fileRead checks that each pass over movie.stream returns exactly this many bytes.
constexpr int64_t FileSize = 64 << 20;

// Built once through images(): three image files in a fresh temporary folder, the tree's directory
// names for listing, and the byte count of its directory blocks; the destructor removes the files
// and then the folder.
struct Images
{
    std::string cooked, raw, tree;
    int64_t treeDirBytes = 0;
    std::vector<std::string> dirs;

    Images()
    {
        char tmpl[] = "/tmp/bench3doXXXXXX";
        const std::string dir = mkdtemp(tmpl);
        folder = dir;
        operatest::OperaImage big;
        std::string data(size_t(FileSize), '\0');
        // One marked byte per 4 KiB page, holding the page index truncated to a char, so i = 8192
        // stores 2; the rest of the file stays zero.
        for (size_t i = 0; i < data.size(); i += 4096)
            data[i] = char(i >> 12);
        big.addFile(0, "movie.stream", data);
        const std::string v = big.build();
        cooked = dir + "/cooked.iso";
        raw = dir + "/raw.bin";
        write(cooked, v);
        // The raw image is derived from the same cooked bytes, so the cooked and raw benchmarks
        // read the same file content.
        write(raw, operatest::rawImage(v));

        operatest::OperaImage t;
        // 30 directories of 99 files: the root lists 30 entries and each directory 99, giving 30 +
        // 30 * 99 = 3000, the total BM_ListAllDirectories checks for.
        for (int d = 0; d < 30; ++d) {
            const std::string name = "dir" + std::to_string(d);
            const int n = t.addDir(0, name);
            dirs.push_back(name);
            for (int f = 0; f < 99; ++f)
                t.addFile(n, "file" + std::to_string(f), "x");
        }
        const std::string tv = t.build();
        // Sums the blocks of every directory node at 2048 bytes each; this becomes the bytes
        // processed by the listing benchmark, so its bytes/s compares with a plain read of the
        // tree.
        for (const auto &node : t.nodes)
            if (node.dir)
                treeDirBytes += int64_t(node.blocks) * 2048;
        tree = dir + "/tree.iso";
        write(tree, tv);
    }
    ~Images()
    {
        // The files go first because rmdir only removes an empty directory.
        for (const std::string *p : {&cooked, &raw, &tree})
            std::remove(p->c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
    static void write(const std::string &path, const std::string &bytes)
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

const Images &images()
{
    // Built on the first call; each benchmark calls images() in its argument list before its timed
    // loop, so building the images is never timed.
    static const Images i;
    return i;
}

std::unique_ptr<dumpAdapter3DOcd> openDisc(const std::string &path)
{
    AFile *f = new AFile(AString(path.c_str()));
    f->open(AFileProto::Read);
    return std::unique_ptr<dumpAdapter3DOcd>(new dumpAdapter3DOcd(f, 0));
}

void plainRead(benchmark::State &state, const std::string &path)
{
    std::vector<char> buf(Request);
    AFile f(AString(path.c_str()));
    f.open(AFileProto::Read);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Rewinds each iteration so every pass reads the whole image; bytes accumulates across
        // iterations and becomes the total for the byte rate.
        f.seek(0);
        int r;
        while ((r = f.read(buf.data(), Request)) > 0)
            bytes += r;
    }
    state.SetBytesProcessed(bytes);
}

void fileRead(benchmark::State &state, const std::string &path)
{
    std::vector<char> buf(Request);
    auto a = openDisc(path);
    dumpPath p;
    p.append(AString("movie.stream"));
    int64_t bytes = 0;
    for (auto _ : state) {
        // Opening and closing by path happen inside the loop, so lookup cost is part of the
        // figure.
        const int h = a->openFile(p);
        int r;
        while ((r = a->readFile(h, buf.data(), Request)) > 0)
            bytes += r;
        a->closeFile(h);
    }
    // The average per iteration must equal FileSize; a short or long read skips the result.
    if (bytes / int64_t(state.iterations()) != FileSize)
        state.SkipWithError("short file");
    state.SetBytesProcessed(bytes);
}

void BM_PlainCooked(benchmark::State &state) { plainRead(state, images().cooked); }
void BM_ReadFileCooked(benchmark::State &state) { fileRead(state, images().cooked); }
void BM_PlainRaw(benchmark::State &state) { plainRead(state, images().raw); }
void BM_ReadFileRaw(benchmark::State &state) { fileRead(state, images().raw); }
BENCHMARK(BM_PlainCooked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileCooked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileRaw)->Unit(benchmark::kMillisecond);

void BM_PlainTree(benchmark::State &state) { plainRead(state, images().tree); }
BENCHMARK(BM_PlainTree);

void BM_ListAllDirectories(benchmark::State &state)
{
    auto a = openDisc(images().tree);
    int64_t entries = 0;
    for (auto _ : state) {
        // The root listing is counted along with each directory's.
        entries += a->listDir(dumpPath()).count();
        for (const std::string &d : images().dirs) {
            dumpPath p;
            p.append(AString(d.c_str()));
            entries += a->listDir(p).count();
        }
    }
    if (entries / int64_t(state.iterations()) != 3000)
        state.SkipWithError("wrong entry count");
    state.SetBytesProcessed(int64_t(state.iterations()) * images().treeDirBytes);
}
BENCHMARK(BM_ListAllDirectories);

} // namespace

BENCHMARK_MAIN();
