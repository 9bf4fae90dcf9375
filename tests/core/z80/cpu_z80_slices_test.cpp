// run() against step(): two processors on two copies of the same bus run a
// test program side by side, one in slices of run(), the other one
// instruction at a time up to the same point; after every slice the
// registers, the flags, the T-states and every memory byte must be equal.
// Slices of every length from 1 to a few thousand T-states, interrupts and
// NMIs between slices, HALT, EI chains, self-modifying code, bank switches
// that re-point the direct pages, and ports that end a slice.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_z80.h"
#include "machine_rig.h"

namespace {

// ROM 0000h-3FFFh, four banks at 4000h (port 10h), RAM 8000h-FFFFh of which
// 8000h-BFFFh only through the bindings. A write to port FEh ends the slice.
struct SliceBus : ADelegateAllow {
    cpuZ80 *cpu = nullptr;
    uint8_t rom[0x4000] = {};
    uint8_t banks[4][0x4000] = {};
    uint8_t ram[0x8000] = {};
    uint8_t bank = 0;
    bool stopAsked = false;     // for the stepping side
    int32_t base = 0;           // the stepping side's T-states before the step
    std::vector<int32_t> marks; // at each port write: the slice's finished T-states

    uint8_t read(uint16_t a) {
        if (a < 0x4000) return rom[a];
        if (a < 0x8000) return banks[bank][a & 0x3FFF];
        return ram[a & 0x7FFF];
    }
    void write(uint16_t a, uint8_t v) {
        if (a >= 0x8000) ram[a & 0x7FFF] = v;
    }
    uint8_t in(uint16_t p) { return uint8_t(p ^ bank); }
    void out(uint16_t p, uint8_t v) {
        marks.push_back(cpu->running() ? cpu->runCycles() : base);
        if ((p & 0xFF) == 0x10) {
            bank = v & 3;
            mapBank();
        } else if ((p & 0xFF) == 0xFE) {
            stopAsked = true;
            cpu->stopRun();
        }
    }
    void mapBank() {
        for (int p = 16; p < 32; ++p)
            cpu->readPages[p] = banks[bank] + (p - 16) * 0x400;
    }
    void attach(cpuZ80 &c) {
        cpu = &c;
        c.read8Binding.bind<&SliceBus::read>(this, 0xFF);
        c.write8Binding.bind<&SliceBus::write>(this);
        c.portInBinding.bind<&SliceBus::in>(this, 0xFF);
        c.portOutBinding.bind<&SliceBus::out>(this);
        for (int p = 0; p < 16; ++p)
            c.readPages[p] = rom + p * 0x400;
        mapBank();
        for (int p = 48; p < 64; ++p) {
            c.readPages[p] = ram + (p - 32) * 0x400;
            c.writePages[p] = ram + (p - 32) * 0x400;
        }
    }
};

struct Side {
    SliceBus bus;
    cpuZ80 cpu{AString("Z80"), nullptr, 0};

    explicit Side(const z80test::Bytes &program) {
        std::memcpy(bus.rom, program.data(), program.size() < 0x4000 ? program.size() : 0x4000);
        for (int i = 0x3F00; i < 0x4000; i += 2) {  // IM 2 table: every vector to 0038h
            bus.rom[i] = 0x38;
            bus.rom[i + 1] = 0x00;
        }
        for (int b = 0; b < 4; ++b) {
            for (int i = 0; i < 0x4000; ++i) bus.banks[b][i] = uint8_t(i * 7 + b);
            const uint8_t head[3] = {0x3E, uint8_t(b), 0xC9};  // LD A,b / RET
            std::memcpy(bus.banks[b], head, 3);
        }
        bus.attach(cpu);
    }
};

// The first difference between the two sides, or an empty text.
std::string difference(const Side &a, const Side &b) {
    const cpuZ80 &x = a.cpu, &y = b.cpu;
    if (std::memcmp(x.gpr, y.gpr, sizeof x.gpr) != 0) return "main registers";
    if (std::memcmp(x.alt, y.alt, sizeof x.alt) != 0) return "alternate registers";
    if (x.pc != y.pc) return "PC";
    if (x.memptr != y.memptr) return "MEMPTR";
    if (x.r != y.r || x.i != y.i) return "R or I";
    if (x.im != y.im || x.iff1 != y.iff1 || x.iff2 != y.iff2) return "interrupt mode or flip-flops";
    if (x.cycles != y.cycles) return "T-states of the last instruction";
    if (std::memcmp(a.bus.ram, b.bus.ram, sizeof a.bus.ram) != 0) return "RAM";
    if (a.bus.bank != b.bus.bank) return "bank";
    if (a.bus.marks != b.bus.marks) return "port writes or the T-states they saw";
    return "";
}

// The instruction at PC sets IFF1 if it runs (EI, or RETN / RETI).
bool enablesInterrupts(const cpuZ80 &c) {
    const uint8_t op = const_cast<cpuZ80 &>(c).readByte(c.pc);
    const uint8_t op2 = const_cast<cpuZ80 &>(c).readByte(uint16_t(c.pc + 1));
    return op == 0xFB || (op == 0xED && (op2 & 0xC7) == 0x45);
}

class Z80Slices : public ::testing::Test {
protected:
    void SetUp() override {
        program = z80test::image("z80_slices");
        ASSERT_FALSE(program.empty());
        ASSERT_LT(program.size(), 0x3F00u);
        sliced = std::make_unique<Side>(program);
        stepped = std::make_unique<Side>(program);
    }

    // One slice of at most `limit` on both sides; false (with a message) when
    // they part.
    ::testing::AssertionResult slice(int32_t limit, bool watchIff) {
        cpuZ80 &s = sliced->cpu, &t = stepped->cpu;
        s.stopOnInterruptEnable = watchIff;
        const int32_t got = s.run(limit);
        int32_t want = 0, last = -1, beforeLast = -1;
        stepped->bus.stopAsked = false;
        do {
            const bool enables = watchIff && enablesInterrupts(t);
            beforeLast = last;
            last = want;
            stepped->bus.base = want;
            want += t.step();
            if (stepped->bus.stopAsked || (enables && t.iff1)) break;
        } while (want < limit);
        if (s.running() || s.runCycles() != 0)
            return ::testing::AssertionFailure() << "slice of " << limit << ": still running after it";
        if (got != want || s.runBeforeLast() != beforeLast)
            return ::testing::AssertionFailure() << "slice of " << limit << ": " << got << " T-states, stepped " << want
                                                 << "; the one before the last at " << s.runBeforeLast() << ", stepped "
                                                 << beforeLast;
        const std::string d = difference(*sliced, *stepped);
        if (!d.empty())
            return ::testing::AssertionFailure() << "slice of " << limit << ": " << d << " differ";
        return ::testing::AssertionSuccess();
    }

    // Between slices, both sides take the same interrupts.
    void interrupts(int n) {
        if (n % 5 == 2) {
            EXPECT_EQ(sliced->cpu.irq(0xFF), stepped->cpu.irq(0xFF));
        }
        if (n % 97 == 40) {
            EXPECT_EQ(sliced->cpu.nmi(), stepped->cpu.nmi());
        }
    }

    z80test::Bytes program;
    std::unique_ptr<Side> sliced, stepped;
};

TEST_F(Z80Slices, EveryLengthUpToAFewThousandTStates) {
    int n = 0;
    for (int32_t limit = 1; limit <= 2500; ++limit, ++n) {
        ASSERT_TRUE(slice(limit, false));
        interrupts(n);
    }
    // The program went through what the comparison is about.
    const uint8_t *ram = sliced->bus.ram;
    EXPECT_GT(ram[0x4100] | ram[0x4101] << 8, 100);  // interrupts
    EXPECT_GT(ram[0x4102] | ram[0x4103] << 8, 5);    // NMIs
    EXPECT_GT(ram[0x4104] | ram[0x4105] << 8, 50);   // passes
}

TEST_F(Z80Slices, ShortAndZeroSlicesWithTheInterruptWatch) {
    // Lengths 0-40 in a cycle, with the slice ended where interrupts come
    // back on while the watch is set (as a machine with its line on does).
    for (int n = 0; n < 6000; ++n) {
        const int32_t limit = n % 41;
        ASSERT_TRUE(slice(limit, sliced->cpu.iff1 == 0)) << "slice " << n;
        interrupts(n);
    }
}

}  // namespace
