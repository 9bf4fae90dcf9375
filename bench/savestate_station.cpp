// Save states of the Master System running its 128 KB test cartridge, timed
// against one runFrame of the same machine in the same run, and a full save
// of a fake 3 MiB device tree (the size of a 3DO state).
//
// Counters: "frames" is the mean time of one operation in frame times of the
// machine (goals: a delta save or a load within 4, a full save within 8);
// the fake tree reports bytes of state per second (goal: 30 MB/s or more).
// Files are held in memory, so the figures are those of the station and the
// codec, not of a disk; the one disk benchmark times a quick save that
// replaces the run's quick state on top of a stack of full 3 MiB states (the
// stack is written beside the file, flushed and renamed over it), and the
// other the first save after a crash cut a save short on a stack of about
// 29 MB ("written_MB": what that save hands the system to write, read from
// the process's own I/O counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include <cstdio>
#include <stdlib.h>
#include <unistd.h>

#include "disk_folder.h"
#include "platform_sms.h"
#include "savestation.h"
#include "serving_host.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

Bytes cartridge()
{
    std::ifstream f(std::string(Z80_BENCH_CARTS) + "/sms_test_cart.sms", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

ATHash<AString, dumpSignature> media(int64_t size)
{
    ATHash<AString, dumpSignature> s;
    dumpSignature d;
    d.size = size;
    s.insert("ROM", d);
    return s;
}

struct Machine
{
    ServingHost host;
    std::unique_ptr<platformSMS> m;
    double frameSeconds = 0;

    bool start()
    {
        host.media = {cartridge()};
        if (host.media[0].size() != 131072)
            return false;
        m.reset(new platformSMS());
        for (int f = 0; f < 120; ++f)
            m->runFrame();
        const auto t0 = Clock::now();
        for (int f = 0; f < 120; ++f)
            m->runFrame();
        frameSeconds = std::chrono::duration<double>(Clock::now() - t0).count() / 120;
        return true;
    }
};

std::unique_ptr<saveStation> memoryStation(Bytes bytes = {})
{
    auto *file = bytes.empty() ? new stateMemoryFile() : new stateMemoryFile(std::move(bytes));
    auto s = std::make_unique<saveStation>(file, "SMS");
    s->clock = []() { return AString("07.03.2015 14:05:09.042"); };
    return s;
}

void report(benchmark::State &state, double seconds, double frameSeconds)
{
    state.counters["frames"] = seconds / double(state.iterations()) / frameSeconds;
    state.counters["frame_us"] = frameSeconds * 1e6;
}

void BM_SmsRunFrame(benchmark::State &state)
{
    Machine mc;
    if (!mc.start()) {
        state.SkipWithError("test cartridge missing");
        return;
    }
    for (auto _ : state)
        mc.m->runFrame();
}
BENCHMARK(BM_SmsRunFrame)->Unit(benchmark::kMicrosecond);

// A full state each time: quick saves replacing the run's own quick state,
// with media that differ from the state below.
void BM_SmsSaveFull(benchmark::State &state)
{
    Machine mc;
    if (!mc.start()) {
        state.SkipWithError("test cartridge missing");
        return;
    }
    auto st = memoryStation();
    st->Save(mc.m.get(), media(1), nullptr, 0);
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool ok = st->Save(mc.m.get(), media(2), nullptr, 2);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok || (st->states.at(st->count() - 1).head.flags & kRootDelta)) {
            state.SkipWithError("not a full save");
            return;
        }
    }
    report(state, seconds, mc.frameSeconds);
}
BENCHMARK(BM_SmsSaveFull)->Unit(benchmark::kMicrosecond);

// A delta against the state saved one frame before.
void BM_SmsSaveDelta(benchmark::State &state)
{
    Machine mc;
    if (!mc.start()) {
        state.SkipWithError("test cartridge missing");
        return;
    }
    std::unique_ptr<saveStation> st;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!st || st->count() >= 16) {
            st = memoryStation();
            st->Save(mc.m.get(), media(1), nullptr, 0);
        }
        mc.m->runFrame();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const bool ok = st->Save(mc.m.get(), media(1), nullptr, 0);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok || !(st->states.at(st->count() - 1).head.flags & kRootDelta)) {
            state.SkipWithError("not a delta save");
            return;
        }
    }
    report(state, seconds, mc.frameSeconds);
}
BENCHMARK(BM_SmsSaveDelta)->Unit(benchmark::kMicrosecond);

// Load from a station opened on the file just before (nothing cached).
void BM_SmsLoadFresh(benchmark::State &state)
{
    Machine mc;
    if (!mc.start()) {
        state.SkipWithError("test cartridge missing");
        return;
    }
    Bytes file;
    {
        auto *mem = new stateMemoryFile();
        saveStation st(mem, "SMS");
        st.Save(mc.m.get(), media(1), nullptr, 0);
        file = mem->data;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mc.m->runFrame();
        auto st = memoryStation(file);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        const bool ok = st->Load(mc.m.get(), -1);
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError("load failed");
            return;
        }
    }
    report(state, seconds, mc.frameSeconds);
}
BENCHMARK(BM_SmsLoadFresh)->Unit(benchmark::kMicrosecond);

// A device tree of 3 MiB: memories of mixed content, as a 3DO state holds.
class FakeMemory : public Device
{
public:
    FakeMemory(const char *name, Device *parent, size_t size, uint32_t seed)
        : Device(name, parent), bytes(size)
    {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < size; ++i) {
            const size_t part = (i * 4) / size;
            if (part == 0)
                bytes[i] = 0;                               // cleared memory
            else if (part == 1)
                bytes[i] = uint8_t(rng());                  // noise
            else
                bytes[i] = uint8_t((i >> 3) ^ (i & 7) * 17); // tables and code-like runs
        }
        addBlock("RAM", bytes.data(), int32_t(size), "8");
    }
    Bytes bytes;
};

class FakeBigMachine : public Platform
{
public:
    FakeBigMachine() : Platform("BigBox")
    {
        new FakeMemory("dram", this, 2 << 20, 1);
        new FakeMemory("vram", this, 1 << 20, 2);
    }
};

void BM_Fake3MiBSaveFull(benchmark::State &state)
{
    ServingHost host;
    FakeBigMachine m;
    auto st = std::make_unique<saveStation>(new stateMemoryFile(), "BigBox");
    st->Save(&m, media(1), nullptr, 0);
    for (auto _ : state) {
        if (!st->Save(&m, media(2), nullptr, 2)) {
            state.SkipWithError("save failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * int64_t(3 << 20));
}
BENCHMARK(BM_Fake3MiBSaveFull)->Unit(benchmark::kMillisecond);

// "<dir>/stack.states" in a new folder made from the template dir; empty
// (the benchmark skipped) when none can be made.
std::string stackInNewFolder(benchmark::State &state, char *dir)
{
    const std::string folder = newDiskFolder(state, dir);
    return folder.empty() ? folder : folder + "/stack.states";
}

// F4 on a disk stack of n full 3 MiB states below the run's quick state.
void BM_DiskQuickSave3MiB(benchmark::State &state)
{
    ServingHost host;
    FakeBigMachine m;
    char dir[] = "/tmp/marlith-bench-XXXXXX";
    const std::string path = stackInNewFolder(state, dir);
    if (path.empty())
        return;
    {
        saveStation st(AString(path.c_str()), "BigBox");
        // Other media each time: full states.
        for (int64_t i = 0; i < state.range(0); ++i)
            st.Save(&m, media(100 + i), nullptr, 0);
        st.Save(&m, media(1), nullptr, 2);
        for (auto _ : state) {
            if (!st.Save(&m, media(1), nullptr, 2) || st.count() != state.range(0) + 1) {
                state.SkipWithError("the quick state was not replaced");
                break;
            }
        }
        state.counters["stack_MB"] = double(st.file->size()) / 1e6;
    }
    std::remove(path.c_str());
    rmdir(dir);
}
BENCHMARK(BM_DiskQuickSave3MiB)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);

// The bytes this process has handed to write calls so far.
int64_t bytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

// The first save after a crash left the last state of a 29 MB disk stack
// unfinished (its head without a length, its chunks cut short).
void BM_DiskSaveAfterACrash(benchmark::State &state)
{
    ServingHost host;
    FakeBigMachine m;
    char dir[] = "/tmp/marlith-bench-XXXXXX";
    const std::string path = stackInNewFolder(state, dir);
    if (path.empty())
        return;
    Bytes crashed;
    {
        saveStation st(AString(path.c_str()), "BigBox");
        while (st.file->size() < 27000000)
            st.Save(&m, media(100 + st.count()), nullptr, 0);
        std::ifstream f(path, std::ios::binary);
        crashed.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        // The last state again, as a kill half way through its save left it.
        const size_t last = size_t(st.states.at(st.count() - 1).position);
        Bytes tail(crashed.begin() + long(last), crashed.end());
        tail.resize(std::max<size_t>(tail.size() / 2, 16));
        for (size_t k = 12; k < 16; ++k)
            tail[k] = 0;
        crashed.insert(crashed.end(), tail.begin(), tail.end());
    }
    int64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char *extra : {".bak", ".bak.1", ".new"})
            std::remove((path + extra).c_str());
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(crashed.data()), std::streamsize(crashed.size()));
        }
        state.ResumeTiming();
        const int64_t before = bytesWritten();
        saveStation st(AString(path.c_str()), "BigBox");
        if (!st.Save(&m, media(1), nullptr, 0)) {
            state.SkipWithError("save failed");
            break;
        }
        written = bytesWritten() - before;
    }
    state.counters["stack_MB"] = double(crashed.size()) / 1e6;
    state.counters["written_MB"] = double(written) / 1e6;
    for (const char *extra : {"", ".bak", ".bak.1", ".new"})
        std::remove((path + extra).c_str());
    rmdir(dir);
}
BENCHMARK(BM_DiskSaveAfterACrash)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
