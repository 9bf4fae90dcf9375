// Our own 68000 programs (tests/core/jaguar/programs) run on the machine:
// pads, interrupts, start-up from each form of medium and the boot ROM stub,
// the RISC macros, video, audio, the EEPROM, save states and damaged images.
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "golden.h"
#include "jaguar_images.h"
#include "platform_jaguar.h"
#include "risc_asm.h"

namespace {

using jagimg::Bytes;

Bytes program(const std::string &name)
{
    // Builds the path from the MARLITH_JAGUAR_PROGRAMS directory plus ".bin" and reads the whole
    // file; a missing or empty file records a non-fatal failure naming the program and returns an
    // empty image, so the calling test goes on.
    std::ifstream f(std::string(MARLITH_JAGUAR_PROGRAMS) + "/" + name + ".bin", std::ios::binary);
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// Reads the 32-bit result words that the tests look for in low RAM.
uint32_t dram32(platformJaguar &m, uint32_t a) { return m.read32(a); }

// Fixed low-RAM addresses where the tests read each program's mark, stack pointer, boot word, loop
// count, pad table and interrupt counters after running frames.
constexpr uint32_t kMark = 0x1000, kSp = 0x1004, kBoot = 0x1008, kLoops = 0x100C, kPads = 0x1100;
constexpr uint32_t kVi = 0x1200, kTimer = 0x1204, kJerry = 0x1208, kJt1 = 0x120C, kJt2 = 0x1210;
constexpr uint32_t kGpu = 0x1214, kBlit = 0x1218;

// The frontend is declared before the machine, so the machine is destroyed first and the frontend
// outlives it.
struct Machine
{
    FakeFrontend fe;
    std::unique_ptr<platformJaguar> m;
    // Slot 0 takes the cartridge or executable and slot 1 the boot image; an empty image leaves
    // its slot unset, and both are set before the machine is built.
    explicit Machine(const Bytes &cart, const Bytes &boot = {})
    {
        if (!cart.empty())
            fe.setMedium(0, cart);
        if (!boot.empty())
            fe.setMedium(1, boot);
        m = std::make_unique<platformJaguar>();
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
            m->runFrame();
    }
};

TEST(JaguarPrograms, PadsLandByTheBitTable)
{
    Machine r(jagimg::cartridge(program("pads")));
    r.frames(1);
    ASSERT_EQ(dram32(*r.m, kMark), 0x50414453u);
    // Released: every key byte 0xFF, every button word with bits 0-3 set.
    Bytes idle(16);
    for (uint32_t i = 0; i < 16; ++i)
        idle[i] = r.m->read8(kPads + i);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(r.m->read16(kPads + 4 * row), 0x00FF);
        EXPECT_EQ(r.m->read16(kPads + 4 * row + 2) & 0xF, 0xF);
    }

    // One table row: the frontend key index, then the pad bit it must clear on port 0 and on port
    // 1.
    struct Bit { int key; int bit0; int bit1; };
    const std::vector<Bit> bits = {
        {0, 0, 12}, {1, 1, 13}, {2, 2, 14}, {3, 3, 15}, {19, 4, 8}, {16, 5, 9}, {13, 6, 10}, {10, 7, 11},
        {9, 8, 4}, {17, 9, 5}, {14, 10, 6}, {11, 11, 7}, {20, 12, 0}, {18, 13, 1}, {15, 14, 2}, {12, 15, 3},
        {7, 16, 22}, {4, 17, 23}, {5, 19, 21}, {6, 21, 19}, {8, 23, 17}};
    for (const Bit &b : bits)
        for (int port = 0; port < 2; ++port) {
            // Clearing all inputs first means only one key is held each frame, so any other
            // changed bit shows up as a mismatch.
            r.fe.inputs = ATArray<feInputData>();
            r.fe.setInput(port, b.key, 1);
            r.frames(1);
            // Where the press must show: (row, word offset, bit).
            const int pad = port ? b.bit1 : b.bit0;
            int row, word, bit;
            // Bits 0-15 go four to a row in the key word, four per port; bits 16-23 go two to a
            // row in the button word. For example, pad 6 on port 1 gives row 1, word 0, bit 6, and
            // pad 17 on port 0 gives row 0, word 2, bit 1.
            if (pad < 16) {
                row = pad / 4;
                word = 0;
                bit = 4 * port + pad % 4;
            } else {
                row = (pad - 16) / 2;
                word = 2;
                bit = 2 * port + (pad - 16) % 2;
            }
            // Every word of all four rows is compared with its released value from idle, with only
            // the expected bit cleared, because a press reads as 0.
            for (int rr = 0; rr < 4; ++rr)
                for (int w = 0; w < 4; w += 2) {
                    const uint16_t got = r.m->read16(kPads + 4 * uint32_t(rr) + uint32_t(w));
                    const uint16_t base = uint16_t(idle[size_t(4 * rr + w)] << 8 | idle[size_t(4 * rr + w + 1)]);
                    const uint16_t want = rr == row && w == word ? uint16_t(base & ~(1u << bit)) : base;
                    EXPECT_EQ(got, want) << "key " << b.key << " port " << port << " row " << rr << " word " << w;
                }
        }

    // A momentary press is seen for one frame only.
    r.fe.inputs = ATArray<feInputData>();
    r.fe.setInput(0, 4, 1, true);  // A: pad bit 17, bit 1 of row 0's button word
    r.frames(1);
    // On the frame of the momentary press, bit 1 of row 0's button word reads 0.
    EXPECT_EQ(r.m->read16(kPads + 2) & 2, 0);
    r.frames(1);
    // One frame later the bit is back to 1 with no release sent.
    EXPECT_EQ(r.m->read16(kPads + 2) & 2, 2);
}

TEST(JaguarPrograms, ExecutablesStartAtTheirEntry)
{
    const Bytes ram = program("pads_ram");
    const Bytes cart = program("pads");
    const Bytes boot = program("boot_stub");
    // viaStub marks the one case expected to start in the boot stub; the JAGR and COFF cases with
    // the stub loaded still expect the executable's own entry and stack.
    struct Case { const char *what; Bytes medium; bool withBoot; bool viaStub; };
    const std::vector<Case> cases = {
        {"JAGR type 3", jagimg::jagr(3, 0x4000, 0x4000, ram), false, false},
        {"JAGR type 2", jagimg::jagr(2, 0x4000, 0, ram), false, false},
        {"COFF", jagimg::coff({{".text", 0x4000, ram}, {".bss", 0x8000, {}, 0x100}}), false, false},
        {"JAGR type 3 with the stub", jagimg::jagr(3, 0x4000, 0x4000, ram), true, false},
        {"COFF with the stub", jagimg::coff({{".text", 0x4000, ram}}), true, false},
        {"cartridge", jagimg::cartridge(cart), false, false},
        {"cartridge with the stub", jagimg::cartridge(cart), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Machine r(c.medium, c.withBoot ? boot : Bytes());
        if (c.viaStub) {
            // Checked before any frame runs, so the PC must already be set at construction.
            EXPECT_EQ(r.m->M68000.PC, 0xE00008u);
        }
        r.frames(1);
        EXPECT_EQ(dram32(*r.m, kMark), 0x50414453u);
        // The stack pointer and boot word the program records differ only when start-up went
        // through the stub.
        EXPECT_EQ(dram32(*r.m, kSp), c.viaStub ? 0x1FF000u : 0x200000u);
        EXPECT_EQ(dram32(*r.m, kBoot), c.viaStub ? 0x424F4F54u : 0u);
        // A loop count above 100 after one frame shows the program kept running past start-up.
        EXPECT_GT(dram32(*r.m, kLoops), 100u);
    }
}

TEST(JaguarPrograms, InterruptCounts)
{
    Machine r(jagimg::cartridge(program("irq")));
    // Tick baseline, so only ticks from the 600 frames below are counted.
    const uint32_t t0 = r.m->tickCounter;
    // 600 frames; the pictures are counted, not kept.
    size_t fields = 0;
    for (int f = 0; f < 600; ++f) {
        r.frames(1);
        // Pictures are counted and then discarded so 600 frames do not pile up in the frontend.
        fields += r.fe.frames.size();
        r.fe.frames.clear();
    }
    // The elapsed ticks are doubled; each interrupt count is expected to equal this figure over
    // its own period (20000, 75000, 200000) to within one.
    const uint64_t ticks = 2ull * (r.m->tickCounter - t0);
    ASSERT_EQ(dram32(*r.m, kMark), 0x49525120u);
    EXPECT_NEAR(double(dram32(*r.m, kVi)), double(fields), 1.0);
    EXPECT_NEAR(double(dram32(*r.m, kTimer)), double(ticks / 20000), 1.0);
    EXPECT_NEAR(double(dram32(*r.m, kJt1)), double(ticks / 75000), 1.0);
    EXPECT_NEAR(double(dram32(*r.m, kJt2)), double(ticks / 200000), 1.0);
    // Each Jerry timer 2 interrupt must also be counted in the overall Jerry count, so that count
    // cannot fall below it.
    EXPECT_GE(dram32(*r.m, kJerry), dram32(*r.m, kJt2));
    // One blit a frame, each completion counted by the GPU and passed on.
    EXPECT_NEAR(double(dram32(*r.m, kBlit)), double(dram32(*r.m, kVi)), 1.0);
    EXPECT_NEAR(double(dram32(*r.m, kGpu)), double(dram32(*r.m, kBlit)), 1.0);
    EXPECT_EQ(r.m->read32(0x30000), 0x9ABCDEF0u) << "the blit's phrase";
    EXPECT_GT(dram32(*r.m, kLoops), 1000u);
    // Every counter the frontend saw started must also have stopped.
    for (const auto &c : r.fe.counters)
        EXPECT_EQ(c.starts, c.stops) << c.name;
}


TEST(JaguarPrograms, RiscMacrosEncodeLikeTheTestAssembler)
{
    riscasm::Program p;
    p.add(1, 2).addc(3, 4).addq(32, 5).addqt(7, 6).sub(8, 9).subc(10, 11).subq(1, 12).subqt(31, 13).neg(14)
        .and_(15, 16).or_(17, 18).xor_(19, 20).not_(21).btst(31, 22).bset(0, 23).bclr(5, 24).mult(25, 26)
        .imult(27, 28).imultn(29, 30).resmac(31).imacn(0, 1).div(2, 3).abs(4).sh(5, 6).shlq(1, 7).shrq(32, 8)
        .sha(9, 10).sharq(16, 11).ror(12, 13).rorq(3, 14).cmp(15, 16).cmpq(-16, 17).sat8(18).sat16(19)
        .move(20, 21).moveq(31, 22).moveta(23, 24).movefa(25, 26).movei(0x12345678, 27).loadb(28, 29)
        .loadw(30, 31).load(0, 1).loadp(2, 3).load14n(128, 4).load15n(4, 5).storeb(6, 7).storew(8, 9)
        .store(10, 11).storep(12, 13).store14n(14, 8).store15n(15, 124).movepc(16).jump(riscasm::EQ, 17)
        .label("back").jr(riscasm::NE, "fwd").jr(riscasm::T, "back").mmult(18, 19).mtoi(20, 21).normi(22, 23)
        .label("fwd").nop().load14r(24, 25).load15r(26, 27).store14r(28, 29).store15r(30, 31).sat24(1)
        .pack(2).unpack(3).subqmod(4, 5).sat16s(6).sat32s(7).mirror(8).dspNop().addqmod(9, 10);
    // The test assembler's resolved words are the reference; risc_ops.bin must hold the same words
    // in big-endian order.
    const std::vector<uint16_t> want = p.resolved();
    const Bytes got = program("risc_ops");
    ASSERT_EQ(got.size(), 2 * want.size());
    std::set<int> opcodes;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(uint16_t(got[2 * i] << 8 | got[2 * i + 1]), want[i]) << "word " << i;
        // The top 6 bits of a word are its opcode, so there are 64 possible values and the set
        // reaching 64 shows every opcode was emitted.
        opcodes.insert(want[i] >> 10);
    }
    EXPECT_EQ(opcodes.size(), 64u);
}


QImage tomImage(const devTom &tom)
{
    std::vector<uint32_t> argb(devTom::kWidth * devTom::kHeight);
    for (size_t i = 0; i < argb.size(); ++i) {
        const uint32_t p = tom.Frame[i];
        // Swaps the low and third bytes and drops the top byte; for example 0xAA112233 becomes
        // 0x00332211.
        argb[i] = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    }
    return golden::imageFromArgb(argb.data(), devTom::kWidth, devTom::kHeight, devTom::kWidth);
}

// All expected colours go through devTom's own 16-bit conversion with fixed arguments, so the
// checks follow that function.
uint32_t rgbOf(uint16_t rgb16) { return devTom::pixelToRgb(rgb16, false, 3, false); }

TEST(JaguarPrograms, VideoFrameAfterSixtyFrames)
{
    const Bytes cart = jagimg::cartridge(program("video"));
    Bytes firstRun;
    {
        // The first machine is destroyed at the end of this scope, so the second run starts fresh
        // and the comparison checks that runs are repeatable.
        Machine b(cart);
        b.frames(60);
        ASSERT_FALSE(b.fe.frames.empty());
        firstRun = b.fe.frames.back().pixels;
    }
    Machine a(cart);
    a.frames(60);
    ASSERT_EQ(a.m->read32(kMark), 0x56494430u);
    EXPECT_NEAR(double(a.m->read32(kVi)), 60.0, 1.0);
    ASSERT_EQ(a.fe.frames.size(), 60u);
    EXPECT_EQ(a.fe.frames.back().pixels, firstRun) << "two runs differ";

    const devTom &t = a.m->Tom;
    // Frame is row-major with a row stride of kWidth.
    auto px = [&](int x, int y) { return t.Frame[y * devTom::kWidth + x]; };
    const uint32_t clear = rgbOf(0x2308), gpu = rgbOf(0xF83F);
    EXPECT_EQ(px(10, 10), clear) << "cleared by the blitter";
    EXPECT_EQ(px(319, 199), clear);
    EXPECT_EQ(px(320, 100), 0u) << "right of the bitmap";
    EXPECT_EQ(px(200, 120), gpu) << "the GPU's rectangle";
    EXPECT_EQ(px(279, 159), gpu);
    EXPECT_EQ(px(280, 159), clear);
    EXPECT_EQ(px(100, 60), clear) << "a transparent sprite cell keeps the bitmap";
    EXPECT_EQ(px(108, 60), rgbOf(0xF800)) << "an opaque sprite cell: CLUT 1 (1 + (8 + 0) & 7)";
    EXPECT_EQ(px(109, 60), rgbOf(0x07C0)) << "CLUT 2";
    EXPECT_EQ(px(240, 20), px(241, 21)) << "scaled by 2: a 2 x 2 block per source pixel";
    EXPECT_EQ(px(240, 20), rgbOf(uint16_t(31 << 6))) << "scaled source pixel (0, 0)";
    EXPECT_EQ(px(243, 22), rgbOf(uint16_t((2 << 11) | (29 << 6) | 4))) << "scaled source pixel (1, 1)";
    // The whole picture is also compared with a stored golden image under this hash.
    EXPECT_TRUE(golden::matches(tomImage(t), "jaguar_video", 0xcdd3250f475a7422ull));
}


// Left channel of the recorded sample frames.
std::vector<double> leftChannel(const FakeFrontend &fe, size_t from)
{
    std::vector<double> out;
    for (size_t i = from; i < fe.audioFrames.size(); ++i) {
        const Bytes &s = fe.audioFrames[i];
        // Each sample frame is 4 bytes; bytes 0-1 are the little-endian left sample, read as
        // signed, so bytes 0x00, 0x80 give -32768.
        out.push_back(double(int16_t(uint16_t(s[0] | s[1] << 8))));
    }
    return out;
}

// The frequency (whole hertz from lo to hi) of the strongest component.
int strongestHz(const std::vector<double> &x, double rate, int lo, int hi)
{
    // Ties keep the lower frequency because only a strictly larger power replaces the best.
    int best = lo;
    double bestPower = -1;
    for (int f = lo; f <= hi; ++f) {
        // Goertzel filter for a single frequency f: one two-term recurrence over all samples with
        // coefficient 2cos(2πf/rate).
        const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (double v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // The squared magnitude at f from the last two filter states; it is compared across f, so
        // no scaling is needed.
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

TEST(JaguarPrograms, AudioPlaysTheSineRow)
{
    Machine r(jagimg::cartridge(program("audio")));
    const uint32_t t0 = r.m->tickCounter;
    // Two frames let the program start and fill in its mark before samples are measured.
    r.frames(2);
    ASSERT_EQ(r.m->read32(kMark), 0x41554449u);
    const size_t from = r.fe.audioFrames.size();
    for (int f = 0; f < 60; ++f) {
        const size_t before = r.fe.audioFrames.size();
        r.m->runFrame();
        const size_t n = r.fe.audioFrames.size() - before;
        // One 60th of 44100 is 735, so each frame must yield 734 to 736 samples.
        ASSERT_GE(n, 734u);
        ASSERT_LE(n, 736u);
    }
    // The total sample count, warm-up included, must equal twice the elapsed ticks over 603 to
    // within one.
    EXPECT_NEAR(double(r.fe.audioFrames.size()), double(2ull * (r.m->tickCounter - t0) / 603), 1.0);
    // The sample clock: 603 ticks a sample at 44100 Hz; the DSP steps through
    // 128 entries one per 640 ticks.
    const double tone = 44100.0 * 603.0 / 640.0 / 128.0;
    const std::vector<double> x = leftChannel(r.fe, from);
    ASSERT_GE(x.size(), 44100u);
    // Exactly 44100 samples is one second at this rate, which matches the 1 Hz step of the search.
    const std::vector<double> second(x.begin(), x.begin() + 44100);
    const int hz = strongestHz(second, 44100.0, 100, 1000);
    EXPECT_NEAR(hz, tone, tone * 0.01);
    double peak = 0;
    for (double v : second)
        peak = std::max(peak, std::abs(v));
    // 30000 is close to the int16 limit of 32767.
    EXPECT_GT(peak, 30000.0) << "a full-scale sine";
    // Every recorded sample frame, warm-up included, must carry the same value in both channels.
    for (size_t i = 0; i < r.fe.audioFrames.size(); ++i)
        ASSERT_EQ(r.fe.audioFrames[i][0] | r.fe.audioFrames[i][1] << 8,
                  r.fe.audioFrames[i][2] | r.fe.audioFrames[i][3] << 8) << "left = right at " << i;
}


TEST(JaguarPrograms, EepromWordsSurviveReset)
{
    Machine r(jagimg::cartridge(program("eeprom")));
    r.frames(1);
    ASSERT_EQ(r.m->read32(kMark), 0x45455052u);
    // This word marks a finished run; it is checked again after the reset.
    ASSERT_EQ(r.m->read32(0x1308), 0x444F4E45u) << "the program finished";
    // On the first run the program reads back the EEPROM words as blank 0xFFFF.
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(r.m->read16(0x1300 + 2 * n), 0xFFFF) << "blank word " << n;
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(r.m->Jerry.eeprom.Memory[n], uint16_t(0xA500 + 0x1111 * n));

    // Clearing the finished word makes sure the value seen after reset was written by the second
    // run.
    r.m->write32(0x1308, 0);
    r.m->reset();
    r.frames(1);
    ASSERT_EQ(r.m->read32(0x1308), 0x444F4E45u);
    for (uint32_t n = 0; n < 4; ++n)
        EXPECT_EQ(r.m->read16(0x1300 + 2 * n), uint16_t(0xA500 + 0x1111 * n)) << "word " << n << " read back";
}


// Every device's blocks, the tree walked from the machine.
struct Snapshot
{
    std::vector<std::pair<Device *, ATHash<AString, AData>>> devices;
    // Depth-first from the given device: its blocks are stored as AData, then each child is
    // walked, so parents come before children.
    void take(Device *d)
    {
        ATHash<AString, AData> saved;
        const ATHash<AString, deviceBlock> &map = d->blocks();
        for (int k = 0; k < map.count(); ++k)
            saved.insert(map.keyAt(k), AData(map.valueAt(k).data, map.valueAt(k).size));
        devices.emplace_back(d, saved);
        for (int i = 0; i < d->childCount(); ++i)
            take(d->children[i]);
    }
    bool restore()
    {
        bool ok = true;
        for (auto &[d, saved] : devices)
            ok = d->restoreState(saved, d->version()) && ok;
        return ok;
    }
};

TEST(JaguarPrograms, StateRestoreRepeatsFramesSamplesAndMemory)
{
    Machine r(jagimg::cartridge(program("video_audio")));
    r.frames(100);
    ASSERT_EQ(r.m->read32(kMark), 0x56494430u);
    Snapshot s;
    s.take(r.m.get());
    // At least eight devices must have been walked from the machine.
    EXPECT_GE(s.devices.size(), 8u) << "machine, six chips and the EEPROM";

    // Runs 30 frames and returns the new pictures, the new sample frames and a copy of all of
    // DRAM.
    auto run30 = [&] {
        const size_t f0 = r.fe.frames.size(), a0 = r.fe.audioFrames.size();
        r.frames(30);
        std::vector<Bytes> frames, samples;
        for (size_t i = f0; i < r.fe.frames.size(); ++i)
            frames.push_back(r.fe.frames[i].pixels);
        for (size_t i = a0; i < r.fe.audioFrames.size(); ++i)
            samples.push_back(r.fe.audioFrames[i]);
        Bytes dram(r.m->Memory, r.m->Memory + sizeof r.m->Memory);
        return std::make_tuple(frames, samples, dram);
    };
    const auto first = run30();
    // Restoring puts every device back to the state taken after frame 100, so the second 30 frames
    // must match the first exactly.
    ASSERT_TRUE(s.restore());
    const auto second = run30();
    EXPECT_EQ(std::get<0>(first).size(), 30u);
    EXPECT_TRUE(std::get<0>(first) == std::get<0>(second)) << "frames differ";
    EXPECT_TRUE(std::get<1>(first) == std::get<1>(second)) << "samples differ";
    EXPECT_TRUE(std::get<2>(first) == std::get<2>(second)) << "DRAM differs";
    bool sound = false;
    for (const Bytes &b : std::get<1>(first))
        sound = sound || b != Bytes(4, 0);
    EXPECT_TRUE(sound) << "the DSP plays beside the video";
}


// Damaged images as the cartridge medium: each runs 10 frames without a
// crash, a hang or a sanitizer report.
TEST(JaguarPrograms, DamagedImagesRunTenFrames)
{
    // A fixed seed makes every damaged image the same on each run.
    std::mt19937 rng(55);
    const std::vector<Bytes> seeds = {
        jagimg::cartridge(program("video")), jagimg::jagr(3, 0x4000, 0x4000, program("irq_ram")),
        jagimg::coff({{".text", 0x4000, program("pads_ram")}}), jagimg::pattern(5000, 3)};
    for (int i = 0; i < 8; ++i) {
        // Eight images cycle through the four seeds, so each seed is damaged twice with different
        // bytes.
        Bytes b = seeds[size_t(i) % seeds.size()];
        // Overwrites 24 random positions with random bytes; a position can be hit more than once.
        for (int e = 0; e < 24; ++e)
            b[rng() % b.size()] = uint8_t(rng());
        SCOPED_TRACE(i);
        Machine r(b);
        r.frames(10);
        // Ten audio syncs show that all ten frames completed.
        EXPECT_EQ(r.fe.audioSyncs, 10);
    }
}

// A blit of 65,536 x 65,536 steps: every frame comes back, the 68000 goes on
// running, the blit goes on frame by frame with its busy bit set, and
// power-off and reset end it.
TEST(JaguarPrograms, EndlessBlitNeverHoldsTheFrame)
{
    Machine r(jagimg::cartridge(program("blit_endless")));
    // Limits the blitter to 20000 steps a frame, so the blit cannot finish and stays running
    // across frames.
    r.m->blitStepsPerFrame = 20000;
    uint32_t lastPointer = 0, lastLoops = 0;
    for (int frame = 0; frame < 3; ++frame) {
        r.frames(1);
        ASSERT_EQ(r.m->read32(kMark), 0x424C5430u);
        EXPECT_EQ(r.fe.audioSyncs, frame + 1);
        // Bit 0 of this register reads 0 while the blit is still running.
        EXPECT_EQ(r.m->read16(0xF0223A) & 1, 0) << "busy, frame " << frame;
        const uint32_t pointer = r.m->read32(0xF02204);
        // At four pixels a step the pointer reads 80000 after frame 0, 160000 after frame 1 and
        // 240000 after frame 2.
        EXPECT_EQ(pointer, uint32_t(4 * 20000 * (frame + 1))) << "four pixels a step";
        EXPECT_GT(pointer, lastPointer);
        EXPECT_GT(r.m->read32(kLoops), lastLoops) << "the 68000 runs beside the blit";
        lastPointer = pointer;
        lastLoops = r.m->read32(kLoops);
    }
    EXPECT_EQ(r.m->read32(0x100000), 0x5A5A5A5Au);
    // ST_IDLE clear shows the blitter is still working after three frames.
    EXPECT_EQ(r.m->Blitter.status & gfxBlitter::ST_IDLE, 0u);
    // Reset must stop the blit, with the blitter neither paused nor busy.
    r.m->reset();
    EXPECT_FALSE(r.m->Blitter.paused());
    EXPECT_EQ(r.m->Blitter.status & gfxBlitter::ST_IDLE, gfxBlitter::ST_IDLE);
    // Destroying the machine while the blit was started ends it without running further frames.
    r.m.reset();   // power-off
}

} // namespace
