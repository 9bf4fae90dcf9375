// Replays published single-step 68000 vectors (.json.gz) against cpu68K.
//
//   m68k_vectors <dir-or-file>...
//
// Each case is loaded onto a sparse RAM bus (addresses modulo 2^24), one
// step() runs from initial pc - 4, and the registers, both stack pointers,
// SR, the next PC, iFlags and every "ram" byte of "final" are compared.
// Prints one line per failing case and "N passed, N failed, N skipped";
// exits non-zero when a case failed or nothing could be read.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpu_68k.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Byte-addressed memory held in a hash map, so only the bytes a case names take space; every
// address is folded to 24 bits, so 0x01000010 and 0x000010 are the same byte.
struct SparseBus : ADelegateAllow
{
    std::unordered_map<uint32_t, uint8_t> ram;

    uint8_t peek(uint32_t a) const
    {
        auto it = ram.find(a & 0xFFFFFF);
        // Bytes never poked read as zero.
        return it == ram.end() ? 0 : it->second;
    }
    void poke(uint32_t a, uint8_t v) { ram[a & 0xFFFFFF] = v; }

    uint8_t read8(uint32_t a) { return peek(a); }
    // Big-endian: the byte at a is the high half. Each byte is masked on its own, so a read at
    // 0xFFFFFF takes its low byte from 0x000000.
    uint16_t read16(uint32_t a) { return uint16_t((peek(a) << 8) | peek(a + 1)); }
    void write8(uint32_t a, uint8_t v) { poke(a, v); }
    void write16(uint32_t a, uint16_t v)
    {
        poke(a, uint8_t(v >> 8));
        poke(a + 1, uint8_t(v));
    }
};

// Appends the decompressed file to out. Returns false when the file cannot be opened, or when the
// stream does not end cleanly.
bool readGzip(const fs::path &path, std::string &out)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    // gzread returns 0 at end of stream and a negative value on error, so only a zero here means
    // the whole file was read.
    const bool ok = n == 0;
    gzclose(f);
    return ok;
}

// Summed over every file and case. readError marks an input that gave no cases, and it fails the
// run even when no case failed.
struct Totals
{
    long long passed = 0, failed = 0, skipped = 0;
    bool readError = false;
};

// at() throws json::exception on a missing key; runFile catches it and counts the case as
// malformed.
uint32_t u32(const json &state, const char *key) { return state.at(key).get<uint32_t>(); }

// Masks of SR bits left uncompared, by file and case.
uint16_t srIgnoreMask(const std::string &stem, const json &c)
{
    // rfind at position 0 is a prefix test, so any stem beginning with CHK matches.
    if (stem.rfind("CHK", 0) == 0)
        return 0x000F;   // N Z V C undefined on the chip
    if (stem.rfind("DIVU", 0) == 0 || stem.rfind("DIVS", 0) == 0) {
        // Division by zero (an exception frame is written) or overflow (V set):
        // N Z V are undefined.
        bool writes = false;
        // A write transaction means an exception frame was pushed, which is the divide-by-zero
        // case.
        for (const json &t : c.at("transactions"))
            if (t.at(0).get<std::string>() == "w")
                writes = true;
        // 0x000E drops N, Z and V but keeps C (bit 0) compared.
        if (writes || (c.at("final").at("sr").get<uint32_t>() & 0x2))
            return 0x000E;
    }
    return 0;
}

bool hasAddressError(const json &c)
{
    // A case with any address-error read or write ("re"/"we") is skipped by runFile rather than
    // run.
    for (const json &t : c.at("transactions")) {
        const std::string k = t.at(0).get<std::string>();
        if (k == "re" || k == "we")
            return true;
    }
    return false;
}

void runCase(const std::string &stem, const json &c, Totals &totals)
{
    const json &in = c.at("initial");
    const json &fin = c.at("final");
    SparseBus bus;
    // The case's RAM is loaded first, so the prefetch words below never overwrite a byte the case
    // defines.
    for (const json &p : in.at("ram"))
        bus.poke(p.at(0).get<uint32_t>(), p.at(1).get<uint8_t>());
    const uint32_t pc = u32(in, "pc");
    const json &pf = in.at("prefetch");
    // The two prefetch words go at pc-4 and pc-2; for example, pc 0x1004 puts them at 0x1000 and
    // 0x1002. A word is written only when neither of its bytes is already present.
    for (int i = 0; i < 2; ++i) {
        const uint32_t a = pc - 4 + 2 * uint32_t(i);
        if (!bus.ram.count(a & 0xFFFFFF) && !bus.ram.count((a + 1) & 0xFFFFFF))
            bus.write16(a, pf.at(i).get<uint16_t>());
    }

    cpu68K cpu("M68000", nullptr);
    cpu.read8.bind<&SparseBus::read8>(&bus);
    cpu.read16.bind<&SparseBus::read16>(&bus);
    cpu.write8.bind<&SparseBus::write8>(&bus);
    cpu.write16.bind<&SparseBus::write16>(&bus);
    static const char *dn[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
    static const char *an[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
    for (int i = 0; i < 8; ++i)
        cpu.Data[i] = u32(in, dn[i]);
    for (int i = 0; i < 7; ++i)
        cpu.Addr[i] = u32(in, an[i]);
    const uint16_t sr0 = uint16_t(u32(in, "sr"));
    // SR bit 13 chooses which of ssp/usp becomes the active Addr[7]; the other goes to SvcSP.
    const bool super0 = sr0 & 0x2000;
    cpu.Addr[7] = super0 ? u32(in, "ssp") : u32(in, "usp");
    cpu.SvcSP = super0 ? u32(in, "usp") : u32(in, "ssp");
    cpu.Status = sr0;
    cpu.iFlags = 0;
    // The vectors' pc points past the two prefetched words, so execution starts 4 bytes earlier.
    cpu.PC = pc - 4;
    // Read before step(), so STOP is recognised from the opcode the case started with.
    const uint16_t opcode = bus.read16(pc - 4);

    cpu.step();

    std::string diff;
    // Appends " name=got(want expected)" in hex; a diff still empty after every comparison means
    // the case passed.
    auto add = [&](const std::string &what, uint64_t want, uint64_t got) {
        char b[160];
        std::snprintf(b, sizeof b, " %s=%llx(want %llx)", what.c_str(), (unsigned long long)got,
                      (unsigned long long)want);
        diff += b;
    };
    for (int i = 0; i < 8; ++i)
        if (cpu.Data[i] != u32(fin, dn[i]))
            add(dn[i], u32(fin, dn[i]), cpu.Data[i]);
    for (int i = 0; i < 7; ++i)
        if (cpu.Addr[i] != u32(fin, an[i]))
            add(an[i], u32(fin, an[i]), cpu.Addr[i]);
    const uint16_t sr1 = uint16_t(u32(fin, "sr"));
    // The final SR, not the initial one, picks the expected a7 and spx, since an exception can
    // switch modes.
    const bool super1 = sr1 & 0x2000;
    const uint32_t a7 = super1 ? u32(fin, "ssp") : u32(fin, "usp");
    const uint32_t spx = super1 ? u32(fin, "usp") : u32(fin, "ssp");
    if (cpu.Addr[7] != a7)
        add("a7", a7, cpu.Addr[7]);
    if (cpu.SvcSP != spx)
        add("spx", spx, cpu.SvcSP);
    const uint16_t ignore = srIgnoreMask(stem, c);
    if ((cpu.Status & ~ignore) != (sr1 & ~ignore))
        add("sr", sr1, cpu.Status);
    // A STOP in supervisor mode refills no prefetch: its pc is the next address.
    const bool stopped = opcode == 0x4E72 && super0;
    // In every other case the final pc is again two prefetch words ahead; for example, a final pc
    // of 0x2008 expects cpu.PC 0x2004.
    const uint32_t nextPC = stopped ? u32(fin, "pc") : u32(fin, "pc") - 4;
    if (cpu.PC != nextPC)
        add("pc", nextPC, cpu.PC);
    const uint16_t iflags = stopped ? 1 : 0;
    if (cpu.iFlags != iflags)
        add("iflags", iflags, cpu.iFlags);
    // The undefined flags also reach the status word of an exception frame.
    bool frame = false;
    if (ignore)
        for (const json &t : c.at("transactions"))
            if (t.at(0).get<std::string>() == "w")
                frame = true;
    // The frame's SR word starts at ssp; its low byte, which holds the flags, is at ssp+1 on this
    // big-endian bus.
    const uint32_t frameSR = (u32(fin, "ssp") + 1) & 0xFFFFFF;
    for (const json &p : fin.at("ram")) {
        const uint32_t a = p.at(0).get<uint32_t>();
        // uint8_t(~ignore) clears the undefined flag bits in that byte; for example, ignore 0x000E
        // gives mask 0xF1. Every other byte is compared whole.
        const uint8_t m = (frame && (a & 0xFFFFFF) == frameSR) ? uint8_t(~ignore) : 0xFF;
        const uint8_t v = p.at(1).get<uint8_t>();
        if ((bus.peek(a) & m) != (v & m)) {
            char b[32];
            std::snprintf(b, sizeof b, "ram[%x]", a);
            add(b, v, bus.peek(a));
        }
    }
    if (diff.empty()) {
        ++totals.passed;
    } else {
        ++totals.failed;
        std::printf("%s: %s:%s\n", stem.c_str(), c.at("name").get<std::string>().c_str(), diff.c_str());
    }
}

void runFile(const fs::path &path, Totals &totals)
{
    std::string text;
    // A file that cannot be decompressed or parsed sets readError and contributes no cases. A
    // json::exception inside one case only fails that case.
    if (!readGzip(path, text)) {
        std::printf("%s: cannot read\n", path.c_str());
        totals.readError = true;
        return;
    }
    const json cases = json::parse(text, nullptr, false);
    if (cases.is_discarded() || !cases.is_array()) {
        std::printf("%s: not a JSON array of cases\n", path.c_str());
        totals.readError = true;
        return;
    }
    std::string stem = path.filename().string();
    // Drops the eight-character suffix, so "DIVU.json.gz" becomes "DIVU", the stem srIgnoreMask
    // tests.
    stem = stem.substr(0, stem.size() - std::string(".json.gz").size());
    // Flagged unreliable by the authors of the set.
    const bool skipFile = stem == "TAS" || stem == "TRAPV";
    for (const json &c : cases) {
        if (skipFile || hasAddressError(c)) {
            ++totals.skipped;
            continue;
        }
        try {
            runCase(stem, c, totals);
        } catch (const json::exception &e) {
            std::printf("%s: malformed case: %s\n", stem.c_str(), e.what());
            ++totals.failed;
        }
    }
}

bool isVectorFile(const fs::path &p)
{
    const std::string n = p.filename().string();
    // The name must be longer than the suffix, so a file called just ".json.gz" is not taken.
    return n.size() > 8 && n.compare(n.size() - 8, 8, ".json.gz") == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // The exit code is 2 without arguments, 1 when a case failed or an input gave no cases, and 0
    // otherwise.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <dir-or-file.json.gz>...\n", argv[0]);
        return 2;
    }
    Totals totals;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        std::error_code ec;
        // The error_code overloads keep a bad path from throwing. A path that is not a directory
        // falls through to runFile, which reports it as unreadable.
        if (fs::is_directory(arg, ec)) {
            std::vector<fs::path> files;
            for (const auto &e : fs::directory_iterator(arg, ec))
                if (e.is_regular_file() && isVectorFile(e.path()))
                    files.push_back(e.path());
            // Sorted so files run and print in a fixed order, whatever order the directory is
            // listed in.
            std::sort(files.begin(), files.end());
            if (files.empty()) {
                std::printf("%s: no .json.gz files\n", argv[i]);
                totals.readError = true;
            }
            for (const auto &f : files)
                runFile(f, totals);
        } else {
            runFile(arg, totals);
        }
    }
    std::printf("%lld passed, %lld failed, %lld skipped\n", totals.passed, totals.failed, totals.skipped);
    return (totals.failed || totals.readError) ? 1 : 0;
}
