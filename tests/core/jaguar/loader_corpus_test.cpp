// The fuzz case over a seeded corpus: every fixture cut at each header
// boundary and at random lengths, plus seeded mutations; each case must end
// without a crash or sanitizer report, in bounded time.
#include <algorithm>
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "fuzz/loader_fuzz_case.h"
#include "jaguar_images.h"

namespace {

using jagimg::Bytes;

// A cartridge header as tool chains write it: flags 1, zeros after them.
Bytes toolChainCartridge(const Bytes &prog)
{
    // The header area fills the first 0x2000 bytes, so the program follows at offset 0x2000 of the
    // image.
    Bytes b(0x2000, 0);
    jagimg::putCartridgeHeader(b, 0x802000, 1);
    b.insert(b.end(), prog.begin(), prog.end());
    return b;
}

TEST(JaguarLoaderFuzzCorpus, SeededCasesEndCleanly)
{
    const Bytes prog = jagimg::pattern(2000, 21);
    const std::vector<Bytes> fixtures = {
        jagimg::cartridge(prog),
        jagimg::cartridge(prog, true),
        jagimg::jagr(3, 0x4000, 0x4100, prog),
        jagimg::jagr(1, 0x1FFF00, 0, prog),
        jagimg::coff({{".text", 0x5000, prog}, {".data", 0x1FFFF0, Bytes(64, 3)}, {".bss", 0x9000, {}, 256}}),
        jagimg::coff({{".text", 0xFFFFFF00, prog}}),
        jagimg::jagr(3, 0x4000, 0x4000, {}),
        toolChainCartridge(prog),
    };
    // Each cut becomes a prefix of that many bytes; cuts longer than a fixture are skipped below,
    // so short fixtures yield fewer prefixes.
    const size_t cuts[] = {0, 1, 2, 3, 4, 20, 48, 87, 88, 128, 168, 0x1C, 0x20, 0x21, 0x22, 0x26, 0x29,
                           0x2A, 0x2D, 0x2E, 0x2F, 0x3F8, 0x400, 0x404, 0x406, 0x408, 0x413, 0x414, 0x5F8, 0x608, 0x614,
                           0x2000, 0x2200};
    // A fixed seed gives the same corpus on every run, so a failing case index points at the same
    // bytes again.
    std::mt19937 rng(20261214);
    std::vector<Bytes> corpus;
    for (const Bytes &f : fixtures) {
        for (size_t c : cuts)
            if (c <= f.size())
                corpus.emplace_back(f.begin(), f.begin() + long(c));
        // Three random prefixes per fixture, each from 0 bytes up to the whole image inclusive.
        for (int i = 0; i < 3; ++i)
            corpus.emplace_back(f.begin(), f.begin() + long(rng() % (f.size() + 1)));
    }
    for (int i = 0; i < 200; ++i) {
        Bytes m = fixtures[rng() % fixtures.size()];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e) {
            // About 150 of 200 edits land in the first 200 bytes (or the whole image if shorter);
            // the rest land anywhere.
            const size_t at = rng() % 200 < 150 ? rng() % std::min<size_t>(200, m.size()) : rng() % m.size();
            // One edit in three writes 0xFF; the others write a random byte.
            m[at] = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
        }
        // One mutant in four is also cut to a random length, possibly empty.
        if (rng() % 4 == 0)
            m.resize(rng() % (m.size() + 1));
        corpus.push_back(std::move(m));
    }

    // One Areas object is passed to every case in turn.
    jaguarFuzz::Areas areas;
    for (size_t i = 0; i < corpus.size(); ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        jaguarFuzz::runCase(corpus[i].data(), corpus[i].size(), areas);
        // Wall time of a single case; the assertion stops at the first slow case and names its
        // index.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_LT(s, 5.0) << "case " << i;
    }
}

} // namespace
