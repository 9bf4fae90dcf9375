// Runs the published single-step Z80 vectors (.json.gz) against cpuZ80.
//
//   z80_vectors [--run] <dir-or-file>...
//
// Each case is loaded through the processor's state blocks, one step is
// executed (with --run, a run() of one T-state: the slice loop's own copy of
// the instruction set), and every register, every "final" RAM byte, the port transactions
// and the T-state count are compared. One line per failing case; the last line
// is "N passed, N failed, N skipped"; the exit status is 1 when a case failed.
//
// Where this processor deliberately differs from the chip the expectation is
// adjusted, and only there:
//  - SCF/CCF take X/Y from A rather than the internal Q latch;
//  - repeating block instructions: X/Y (and H/P for the I/O forms) unchecked;
//  - HALT keeps PC on the HALT;
//  - EI runs the following instruction (a NOP placed after it) in the same step.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "z80_vector_state.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One flat 64 KiB memory plus a log of port traffic; the runner binds the processor's memory and
// port callbacks to these members.
struct VectorBus : ADelegateAllow {
    uint8_t mem[65536];
    struct Port { uint16_t addr; uint8_t value; char dir; };
    std::vector<Port> expected;   // from the case
    std::vector<Port> seen;       // what the processor did
    // Index into expected of the next read to serve; writes in between are skipped over.
    size_t nextRead = 0;

    uint8_t read(uint16_t a) { return mem[a]; }
    void write(uint16_t a, uint8_t v) { mem[a] = v; }
    uint8_t in(uint16_t port) {
        // 0xFF is returned once the case has no reads left.
        uint8_t v = 0xFF;
        // Serve the reads of the case in order.
        while (nextRead < expected.size() && expected[nextRead].dir != 'r') ++nextRead;
        if (nextRead < expected.size()) v = expected[nextRead++].value;
        seen.push_back({port, v, 'r'});
        return v;
    }
    void out(uint16_t port, uint8_t v) { seen.push_back({port, v, 'w'}); }
};

// gzread returns 0 at the end and a negative value on error, so the result is true only when the
// loop ended on 0; out is appended to, not cleared.
bool readGzip(const fs::path& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

std::string hex(unsigned v, int digits) {
    char b[16];
    // The width pads with zeros but never truncates: hex(0xA, 2) gives "0A", hex(0x1234, 2) gives
    // "1234".
    std::snprintf(b, sizeof b, "%0*X", digits, v);
    return b;
}

// Opcode bytes of a case, from the leading hex tokens of its name.
std::vector<int> opcodeOf(const std::string& name) {
    std::vector<int> ops;
    std::istringstream in(name);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) tokens.push_back(t);
    if (!tokens.empty()) tokens.pop_back();  // the case number
    for (auto& t : tokens) {
        if (t == "__") continue;
        ops.push_back(int(std::strtol(t.c_str(), nullptr, 16)));
    }
    return ops;
}

struct Counts { long passed = 0, failed = 0, skipped = 0; };

class Runner {
public:
    // One bus and one processor serve every case; runCase resets the bus state before each.
    explicit Runner(bool slices) : slices_(slices), bus_(new VectorBus), cpu_(makeVectorCpu()) {
        cpu_->read8Binding.bind<&VectorBus::read>(bus_.get(), 0xFF);
        cpu_->write8Binding.bind<&VectorBus::write>(bus_.get());
        cpu_->portInBinding.bind<&VectorBus::in>(bus_.get(), 0xFF);
        cpu_->portOutBinding.bind<&VectorBus::out>(bus_.get());
    }

    void runFile(const fs::path& path, Counts& counts) {
        std::string text;
        // A file that cannot be read counts as one failure and produces no case lines.
        if (!readGzip(path, text)) {
            std::printf("%s: cannot read the file\n", path.c_str());
            ++counts.failed;
            return;
        }
        // Parsing with exceptions off yields a discarded value on bad JSON instead of throwing.
        json cases = json::parse(text, nullptr, false);
        if (cases.is_discarded() || !cases.is_array()) {
            std::printf("%s: not a list of cases\n", path.c_str());
            ++counts.failed;
            return;
        }
        std::string file = path.filename().string();
        for (const json& c : cases) {
            std::string failure;
            // The name is read defensively so a malformed case still gets a printable label.
            std::string name = c.is_object() && c.contains("name") && c["name"].is_string()
                                   ? c["name"].get<std::string>() : std::string("?");
            bool ok = false;
            // A missing key or wrong type inside runCase throws json::exception; it becomes a
            // "format" failure for that case and the loop goes on.
            try {
                ok = runCase(c, failure);
            } catch (const json::exception& e) {
                failure = std::string("format ") + e.what();
            }
            if (ok) {
                ++counts.passed;
            } else {
                ++counts.failed;
                std::printf("%s %s %s\n", file.c_str(), name.c_str(), failure.c_str());
            }
        }
    }

private:
    bool slices_;
    std::unique_ptr<VectorBus> bus_;
    std::unique_ptr<cpuZ80> cpu_;

    // at() throws on a missing key, which runFile turns into a failure.
    static int reg(const json& s, const char* k) { return s.at(k).get<int>(); }

    bool runCase(const json& c, std::string& failure) {
        const json& in = c.at("initial");
        const json& fin = c.at("final");
        VectorBus& bus = *bus_;
        // Memory is zeroed so bytes written by the previous case cannot leak in; RAM addresses are
        // masked to 16 bits.
        std::memset(bus.mem, 0, sizeof bus.mem);
        for (const json& e : in.at("ram")) bus.mem[e.at(0).get<int>() & 0xFFFF] = uint8_t(e.at(1).get<int>());
        bus.expected.clear();
        bus.seen.clear();
        bus.nextRead = 0;
        if (c.contains("ports"))
            for (const json& p : c["ports"])
                bus.expected.push_back({uint16_t(p.at(0).get<int>()), uint8_t(p.at(1).get<int>()),
                                        p.at(2).get<std::string>() == "w" ? 'w' : 'r'});

        VectorState st;
        // Byte registers are paired high << 8 | low: a=0x12, f=0x34 gives af 0x1234.
        st.af = uint16_t(reg(in, "a") << 8 | reg(in, "f"));
        st.bc = uint16_t(reg(in, "b") << 8 | reg(in, "c"));
        st.de = uint16_t(reg(in, "d") << 8 | reg(in, "e"));
        st.hl = uint16_t(reg(in, "h") << 8 | reg(in, "l"));
        st.ix = uint16_t(reg(in, "ix"));
        st.iy = uint16_t(reg(in, "iy"));
        st.sp = uint16_t(reg(in, "sp"));
        st.af2 = uint16_t(reg(in, "af_"));
        st.bc2 = uint16_t(reg(in, "bc_"));
        st.de2 = uint16_t(reg(in, "de_"));
        st.hl2 = uint16_t(reg(in, "hl_"));
        st.pc = uint16_t(reg(in, "pc"));
        st.memptr = uint16_t(reg(in, "wz"));
        st.r = uint8_t(reg(in, "r"));
        st.i = uint8_t(reg(in, "i"));
        st.im = uint8_t(reg(in, "im"));
        st.iff1 = uint8_t(reg(in, "iff1"));
        st.iff2 = uint8_t(reg(in, "iff2"));
        if (!loadVectorState(*cpu_, st)) {
            failure = "state not restored";
            return false;
        }

        // Expectations, adjusted where this processor differs on purpose.
        std::vector<int> ops = opcodeOf(c.at("name").get<std::string>());
        // For DD/FD prefixes the byte after the prefix picks the adjustment, so DD 76 is handled
        // like HALT.
        int op = ops.empty() ? -1 : ops[0];
        if ((op == 0xDD || op == 0xFD) && ops.size() > 1) op = ops[1];
        bool ed = !ops.empty() && ops[0] == 0xED && ops.size() > 1;
        int edop = ed ? ops[1] : -1;
        // ED forms clear op so they never match the HALT, EI or SCF/CCF adjustments, which test op
        // alone.
        if (ed) op = -1;

        int expPc = reg(fin, "pc");
        int expR = reg(fin, "r");
        // The case lists one entry per T-state, so its length is the expected count.
        long expCycles = long(c.at("cycles").size());
        uint8_t fMask = 0xFF;
        if (op == 0x76) {
            // HALT stays on its own address, so the expected PC drops by one, wrapping 0x0000 to
            // 0xFFFF.
            expPc = (expPc - 1) & 0xFFFF;
        } else if (op == 0xFB) {
            // A 0x00 byte at the expected PC makes the extra instruction a NOP; that adds one to
            // PC, four T-states, and one to the low seven bits of R with bit 7 kept (0x7F becomes
            // 0x00, 0xFF becomes 0x80).
            bus.mem[expPc & 0xFFFF] = 0x00;  // NOP after the EI
            expPc = (expPc + 1) & 0xFFFF;
            expR = (expR & 0x80) | ((expR + 1) & 0x7F);
            expCycles += 4;
        } else if (op == 0x37 || op == 0x3F) {
            int q = reg(in, "q"), f = reg(in, "f"), a = reg(in, "a");
            // Bits 3 and 5 of F are left unchecked only where they can differ: q=0, f=0x28, a=0
            // gives 0x28 and masks them, while a=0x28 gives 0 and keeps them checked.
            if (((q ^ f) & 0x28 & ~a) != 0) fMask = uint8_t(~0x28);
        }
        // A final PC equal to the initial one means a block instruction is repeating; the
        // copy/compare forms drop bits 3 and 5, the I/O forms drop bits 2 to 5.
        bool repeated = reg(fin, "pc") == reg(in, "pc");
        if (repeated && (edop == 0xB0 || edop == 0xB1 || edop == 0xB8 || edop == 0xB9)) fMask = uint8_t(~0x28);
        if (repeated && (edop == 0xB2 || edop == 0xB3 || edop == 0xBA || edop == 0xBB)) fMask = uint8_t(~0x3C);

        // Either path must return the T-states used, compared below with the cycle list length.
        long got = slices_ ? cpu_->run(1) : cpu_->step();

        VectorState out = saveVectorState(*cpu_);
        struct Field { const char* name; int expected; int actual; };
        // Fields are checked in this order and only the first mismatch is reported; F is masked on
        // both sides.
        const Field fields[] = {
            {"a", reg(fin, "a"), out.af >> 8},
            {"f", reg(fin, "f") & fMask, (out.af & 0xFF) & fMask},
            {"b", reg(fin, "b"), out.bc >> 8},
            {"c", reg(fin, "c"), out.bc & 0xFF},
            {"d", reg(fin, "d"), out.de >> 8},
            {"e", reg(fin, "e"), out.de & 0xFF},
            {"h", reg(fin, "h"), out.hl >> 8},
            {"l", reg(fin, "l"), out.hl & 0xFF},
            {"ix", reg(fin, "ix"), out.ix},
            {"iy", reg(fin, "iy"), out.iy},
            {"sp", reg(fin, "sp"), out.sp},
            {"pc", expPc, out.pc},
            {"wz", reg(fin, "wz"), out.memptr},
            {"af_", reg(fin, "af_"), out.af2},
            {"bc_", reg(fin, "bc_"), out.bc2},
            {"de_", reg(fin, "de_"), out.de2},
            {"hl_", reg(fin, "hl_"), out.hl2},
            {"i", reg(fin, "i"), out.i},
            {"r", expR, out.r},
            {"im", reg(fin, "im"), out.im},
            {"iff1", reg(fin, "iff1"), out.iff1},
            {"iff2", reg(fin, "iff2"), out.iff2},
        };
        for (const Field& f : fields) {
            if (f.expected != f.actual) {
                // Four digits are used when either value exceeds one byte, so 16-bit registers
                // print in full.
                int w = f.expected > 0xFF || f.actual > 0xFF ? 4 : 2;
                failure = std::string(f.name) + " expected " + hex(unsigned(f.expected), w) + " actual " +
                          hex(unsigned(f.actual), w);
                return false;
            }
        }
        // Only the bytes the case lists under final RAM are checked; other writes go unnoticed.
        for (const json& e : fin.at("ram")) {
            int a = e.at(0).get<int>() & 0xFFFF, v = e.at(1).get<int>();
            if (bus.mem[a] != v) {
                failure = "ram[" + hex(unsigned(a), 4) + "] expected " + hex(unsigned(v), 2) + " actual " +
                          hex(bus.mem[a], 2);
                return false;
            }
        }
        // Cycles are checked after registers and RAM, so those mismatches are reported first.
        if (got != expCycles) {
            failure = "cycles expected " + std::to_string(expCycles) + " actual " + std::to_string(got);
            return false;
        }
        auto portText = [](const std::vector<VectorBus::Port>& list) {
            std::string s = "[";
            for (auto& p : list) {
                if (s.size() > 1) s += " ";
                s += hex(p.addr, 4) + ":" + hex(p.value, 2) + p.dir;
            }
            return s + "]";
        };
        // Port traffic must match exactly: same count, and in order the same address, value and
        // direction.
        bool portsMatch = bus.seen.size() == bus.expected.size();
        for (size_t k = 0; portsMatch && k < bus.seen.size(); ++k)
            portsMatch = bus.seen[k].addr == bus.expected[k].addr && bus.seen[k].value == bus.expected[k].value &&
                         bus.seen[k].dir == bus.expected[k].dir;
        if (!portsMatch) {
            failure = "ports expected " + portText(bus.expected) + " actual " + portText(bus.seen);
            return false;
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s [--run] <directory or .json.gz file>...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    Counts counts;
    // --run is recognised only as the first argument; elsewhere it is taken as a path.
    const bool slices = std::strcmp(argv[1], "--run") == 0;
    for (int k = slices ? 2 : 1; k < argc; ++k) {
        fs::path p(argv[k]);
        std::error_code ec;
        if (fs::is_directory(p, ec)) {
            // The listing is not recursive; only names with something before the ".json.gz" ending
            // are taken.
            for (auto& e : fs::directory_iterator(p, ec)) {
                std::string n = e.path().filename().string();
                if (n.size() > 8 && n.compare(n.size() - 8, 8, ".json.gz") == 0) files.push_back(e.path());
            }
            // ec is checked after the loop, so a listing that fails partway keeps the files
            // already collected.
            if (ec) {
                std::printf("%s: cannot list the directory\n", argv[k]);
                ++counts.failed;
            }
        } else if (fs::is_regular_file(p, ec)) {
            files.push_back(p);
        } else {
            std::printf("%s: no such file or directory\n", argv[k]);
            ++counts.failed;
        }
    }
    // Sorting makes the file order, and so the output, the same from run to run.
    std::sort(files.begin(), files.end());
    Runner runner(slices);
    for (auto& f : files) runner.runFile(f, counts);
    std::printf("%ld passed, %ld failed, %ld skipped\n", counts.passed, counts.failed, counts.skipped);
    // Bad paths count as failures too, so they also give status 1; status 2 is reserved for usage
    // errors.
    return counts.failed ? 1 : 0;
}
