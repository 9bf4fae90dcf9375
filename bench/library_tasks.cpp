// Signing a dump in the background against the bare digests: dlTaskAddFile
// over a 256 MiB file in the page cache should reach 0.8 of the MB/s of
// ADigest MD5 and SHA-1 fed the same bytes from memory.  The task also asks
// the adapter for its fast MD5: platform adapters hash a small part of the
// dump for it (QuickAdapter here), the base adapter hashes all of it again
// (BaseAdapter, shown for comparison).  The task runs on its own thread:
// its figures are wall-clock time.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "adigest.h"
#include "afile.h"
#include "dltasks.h"
#include "dumpadapter.h"

namespace {

constexpr int64_t FileSize = int64_t(256) << 20;
constexpr int Chunk = 4 << 20;

struct Image
{
    std::string path;
    std::vector<unsigned char> bytes;

    Image() : bytes(size_t(FileSize))
    {
        uint32_t x = 12345;
        for (auto &b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = (unsigned char)(x >> 24);
        }
        char tmpl[] = "/tmp/benchsignXXXXXX";
        const int fd = mkstemp(tmpl);
        path = tmpl;
        FILE *f = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ~Image() { std::remove(path.c_str()); }
};

Image &image()
{
    static Image img;
    return img;
}

// A platform-style adapter: the fast digest covers the first 64 KiB.
class QuickAdapter : public dumpAdapter
{
public:
    using dumpAdapter::dumpAdapter;
    AData fastMd5() override
    {
        const int64_t saved = pos();
        std::vector<unsigned char> head(65536);
        seek(0);
        const int n = read(head.data(), int(head.size()));
        seek(saved);
        ADigest md5(ADigest::MD5);
        md5.update(head.data(), n < 0 ? 0 : n);
        return md5.result();
    }
};

template <class Adapter> void signFile(benchmark::State &state)
{
    Image &img = image();
    for (auto _ : state) {
        AFile *f = new AFile(AString(img.path.c_str()));
        f->open(AFileProto::Read);
        dlTaskAddFile task(nullptr, new Adapter(f), QString::fromStdString(img.path), 0);
        bool done = false;
        QObject::connect(&task, &dlTaskAddFile::signal_fileComplete, [&done] { done = true; });
        task.start();
        task.wait();
        if (!done)
            state.SkipWithError("no signature");
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_DigestsInMemory(benchmark::State &state)
{
    Image &img = image();
    for (auto _ : state) {
        ADigest md5(ADigest::MD5), sha1(ADigest::SHA1);
        for (int64_t at = 0; at < FileSize; at += Chunk) {
            md5.update(img.bytes.data() + at, Chunk);
            sha1.update(img.bytes.data() + at, Chunk);
        }
        benchmark::DoNotOptimize(md5.result());
        benchmark::DoNotOptimize(sha1.result());
    }
    state.SetBytesProcessed(state.iterations() * FileSize);
}

void BM_TaskAddFile_QuickAdapter(benchmark::State &state)
{
    signFile<QuickAdapter>(state);
}

void BM_TaskAddFile_BaseAdapter(benchmark::State &state)
{
    signFile<dumpAdapter>(state);
}

} // namespace

BENCHMARK(BM_DigestsInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TaskAddFile_QuickAdapter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TaskAddFile_BaseAdapter)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
