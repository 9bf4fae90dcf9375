// Export of a whole 3DO disc of 4,000 files in 40 folders (1 byte to 16 KiB
// each, 33 MB in all) into a folder on a disk, as the library's export
// command runs it: into a new empty folder, and again over an earlier export
// of the same disc (every file replaced).  The time is the wall clock's, most
// of it the disk's; "files" is files exported per second.  Each run starts
// with nothing of an earlier one waiting to be written (the file system is
// synced while the clock stands).
//
// The folders are made in the build tree, not in /tmp, which may be held in
// memory; the label names the file system they are on (a figure on "tmpfs"
// says nothing of a disk).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "afile.h"
#include "disk_folder.h"
#include "dumpadapter_3do_cd.h"
#include "dumpfiletree.h"
#include "../tests/support/opera_image.h"

namespace {

constexpr int Folders = 40;
constexpr int FilesPerFolder = 100;

int removeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return std::remove(path);
}

void removeTree(const std::string &path)
{
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// The regular files below path.
int filesBelow(const std::string &path)
{
    static int count;
    count = 0;
    nftw(path.c_str(),
         [](const char *, const struct stat *st, int, struct FTW *) {
             if (S_ISREG(st->st_mode))
                 ++count;
             return 0;
         },
         16, FTW_PHYS);
    return count;
}

// Everything written so far on path's file system reaches the disk.
void syncFileSystem(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

std::string fileSystemOf(const std::string &path)
{
    struct statfs fs;
    if (::statfs(path.c_str(), &fs) != 0)
        return "unknown file system";
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:
        return "ext4";
    case 0x01021994:
        return "tmpfs";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x6969:
        return "nfs";
    default:
        break;
    }
    char text[40];
    std::snprintf(text, sizeof text, "file system 0x%lx", static_cast<unsigned long>(fs.f_type));
    return text;
}

// The disc's image in a new folder of the build tree, which goes with it.
struct Disc
{
    std::string folder, image;
    int files = 0;
    int64_t bytes = 0;

    explicit Disc(benchmark::State &state)
    {
        std::string dir = std::string(BENCH_DISK_DIR) + "/marlith-bench-XXXXXX";
        folder = newDiskFolder(state, &dir[0]);
        if (folder.empty())
            return;
        operatest::OperaImage disc;
        for (int d = 0; d < Folders; ++d) {
            const int parent = disc.addDir(0, "Folder " + std::to_string(d));
            for (int f = 0; f < FilesPerFolder; ++f, ++files) {
                const size_t size = 1 + size_t(files) * 7919 % 16384;
                disc.addFile(parent, "file" + std::to_string(f) + ".dat",
                             std::string(size, char('a' + files % 26)));
                bytes += int64_t(size);
            }
        }
        const std::string v = disc.build();
        image = folder + "/disc.iso";
        FILE *f = std::fopen(image.c_str(), "wb");
        const bool written = f && std::fwrite(v.data(), 1, v.size(), f) == v.size();
        if (f)
            std::fclose(f);
        if (!written)
            state.SkipWithError("the disc image could not be written");
    }
    ~Disc()
    {
        if (!folder.empty())
            removeTree(folder);
    }
};

void exportDisc(benchmark::State &state, bool over)
{
    Disc disc(state);
    if (disc.image.empty())
        return;
    AFile *file = new AFile(AString(disc.image.c_str()));
    file->open(AFileProto::Read);
    const std::unique_ptr<dumpAdapter3DOcd> adapter(new dumpAdapter3DOcd(file, 0));
    const std::string out = disc.folder + "/Root of disc";
    auto exportOnce = [&] {
        ::mkdir(out.c_str(), 0777);
        return exportDumpTree(adapter.get(), AString(out.c_str()), dumpPath());
    };
    if (over && !exportOnce()) {
        state.SkipWithError("the first export failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!over)
            removeTree(out);
        syncFileSystem(disc.folder);
        state.ResumeTiming();
        if (!exportOnce()) {
            state.SkipWithError("export failed");
            return;
        }
    }
    if (filesBelow(out) != disc.files) {
        state.SkipWithError("files missing");
        return;
    }
    state.counters["files"] =
        benchmark::Counter(double(state.iterations()) * disc.files, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * disc.bytes);
    state.SetLabel(fileSystemOf(disc.folder));
}

void BM_ExportIntoAnEmptyFolder(benchmark::State &state) { exportDisc(state, false); }
void BM_ExportOverAnEarlierExport(benchmark::State &state) { exportDisc(state, true); }
BENCHMARK(BM_ExportIntoAnEmptyFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportOverAnEarlierExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
