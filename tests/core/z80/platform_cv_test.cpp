// The ColecoVision machine: bus decoding, controllers, reset, running without
// a BIOS, and whole frames of the BIOS stand-in with the test cartridges
// (carts/cv_bios_stub.asm, carts/cv_test_cart.asm, carts/cv_poll_cart.asm).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "golden.h"
#include "machine_rig.h"
#include "platform_cv.h"

namespace {

using z80test::Bytes;
using z80test::input;

// Element positions of the ColecoVision controller.
enum { Up = 0, Down = 1, Left = 2, Right = 3, FireR = 4, FireL = 5, Key0 = 6, Star = 16, Pound = 17 };

// RAM offsets the test cartridge writes.
enum { NmiCount = 0, Pads = 2, Passes = 6, NmiReturn = 8 };

Bytes patterned(size_t size, uint8_t b0, uint8_t b1, uint8_t salt)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(i * 7 + salt);
    if (size > 1) {
        b[0] = b0;
        b[1] = b1;
    }
    return b;
}

int ram16(const platformCV &m, int at)
{
    return m.ram[at] | m.ram[at + 1] << 8;
}

// ---- bus -----------------------------------------------------------------------

TEST(CvBus, MemoryMap)
{
    FakeFrontend fe;
    const Bytes bios = patterned(8192, 0x31, 0xB9, 3);
    const Bytes cart = patterned(16384, 0xAA, 0x55, 5);
    fe.setMedium(0, bios);
    fe.setMedium(1, cart);
    platformCV m;

    struct Read { uint16_t at; int value; };
    const Read reads[] = {
        {0x0000, 0x31}, {0x0001, 0xB9}, {0x1234, bios[0x1234]}, {0x1FFF, bios[0x1FFF]},
        {0x2000, 0xFF}, {0x3ABC, 0xFF}, {0x5FFF, 0xFF},
        {0x8000, 0xAA}, {0x9234, cart[0x1234]}, {0xBFFF, cart[0x3FFF]},
        // a 16 KB cartridge leaves the rest of the window 0xFF
        {0xC000, 0xFF}, {0xFFFF, 0xFF},
    };
    for (const Read &r : reads)
        EXPECT_EQ(m.memRead(r.at) & 0xFF, r.value) << std::hex << r.at;

    // ROM and unmapped writes change nothing
    for (uint16_t a : {0x0000, 0x1FFF, 0x2000, 0x5FFF, 0x8000, 0xC000, 0xFFFF})
        m.memWrite(a, 0x5A);
    EXPECT_EQ(m.memRead(0x0000), 0x31);
    EXPECT_EQ(m.memRead(0x1FFF), bios[0x1FFF]);
    EXPECT_EQ(m.memRead(0x2000), 0xFF);
    EXPECT_EQ(m.memRead(0x8000), 0xAA);
    EXPECT_EQ(m.memRead(0xC000), 0xFF);

    // 1 KB of RAM mirrored eight times
    m.memWrite(0x6000, 0x42);
    m.memWrite(0x7FFF, 0x99);
    for (uint16_t base = 0x6000; base < 0x8000; base += 0x400) {
        EXPECT_EQ(m.memRead(base), 0x42) << std::hex << base;
        EXPECT_EQ(m.memRead(uint16_t(base + 0x3FF)), 0x99) << std::hex << base;
    }
    EXPECT_EQ(m.ram[0], 0x42);
    EXPECT_EQ(m.ram[0x3FF], 0x99);
}

TEST(CvBus, PortsByTheirHighBits)
{
    FakeFrontend fe;
    platformCV m;
    m.keypad[0] = 0x11;
    m.keypad[1] = 0x22;
    m.joystick[0] = 0x33;
    m.joystick[1] = 0x44;

    struct Case { uint8_t selectPort; int mode; uint8_t readPort; int value; };
    const Case cases[] = {
        {0x80, 1, 0xFC, 0x11}, {0x9F, 1, 0xFD, 0x11}, {0x9F, 1, 0xFE, 0x22}, {0x80, 1, 0xFF, 0x22},
        {0xC0, 0, 0xFC, 0x33}, {0xDF, 0, 0xFD, 0x33}, {0xC0, 0, 0xFE, 0x44}, {0xDF, 0, 0xFF, 0x44},
        {0xC0, 0, 0xE0, 0x33}, {0xC0, 0, 0xE2, 0x44},
    };
    for (const Case &c : cases) {
        m.inputSelector = uint8_t(1 - c.mode);
        m.portOut(c.selectPort, 0);
        EXPECT_EQ(m.inputSelector, c.mode) << std::hex << int(c.selectPort);
        EXPECT_EQ(m.portIn(c.readPort) & 0xFF, c.value) << std::hex << int(c.readPort);
    }

    // Ports without a read function
    for (int p : {0x00, 0x7F, 0x80, 0x9F, 0xC0, 0xDF})
        EXPECT_EQ(m.portIn(uint16_t(p)) & 0xFF, 0xFF) << std::hex << p;
    // the high byte of the port does not matter
    m.inputSelector = 1;
    EXPECT_EQ(m.portIn(0x12FC) & 0xFF, 0x11);

    // Video chip: control at odd, data at even ports of 0xA0-0xBF
    m.portOut(0xBF, 0x34);
    m.portOut(0xA1, 0x52);          // write address 0x1234
    m.portOut(0xBE, 0x77);
    m.portOut(0xA0, 0x78);
    EXPECT_EQ(m.vdp.vram[0x1234], 0x77);
    EXPECT_EQ(m.vdp.vram[0x1235], 0x78);
    m.vdp.regs[vdlpTMS99XXA::kStatus] = 0x80;
    EXPECT_EQ(m.portIn(0xBD) & 0xFF, 0x80);     // status read clears F
    EXPECT_EQ(m.portIn(0xA1) & 0xFF, 0x00);

    // Sound chip anywhere in 0xE0-0xFF
    m.portOut(0xE0, 0x8E);
    m.portOut(0xFF, 0x0F);
    EXPECT_EQ(m.psg.toneFreq[0], 254);
    // writes below 0x80 are ignored
    m.portOut(0x7F, 0x9F);
    EXPECT_EQ(m.psg.attenuation[0], 15);
}

// ---- input ---------------------------------------------------------------------

TEST(CvInput, ControllerBytes)
{
    struct Case
    {
        const char *what;
        int ports;
        std::vector<std::pair<int, int>> held;
        uint8_t keypad0, joystick0, keypad1, joystick1;
    };
    const std::vector<Case> cases = {
        {"no ports", 0, {}, 0xFF, 0xFF, 0xFF, 0xFF},
        {"nothing held", 2, {}, 0x7F, 0x7F, 0x7F, 0x7F},
        {"one port only", 1, {{0, Key0 + 5}}, 0x73, 0x7F, 0xFF, 0xFF},
        {"3 and 7 held: the first wins", 2, {{0, Key0 + 3}, {0, Key0 + 7}}, 0x7C, 0x7F, 0x7F, 0x7F},
        {"R alone", 2, {{0, FireR}}, 0x3F, 0x7F, 0x7F, 0x7F},
        {"R with #", 2, {{1, FireR}, {1, Pound}}, 0x7F, 0x7F, 0x36, 0x7F},
        {"directions and L", 2, {{0, Up}, {0, Left}, {0, FireL}}, 0x7F, 0x36, 0x7F, 0x7F},
        {"right and down on port 1", 2, {{1, Right}, {1, Down}}, 0x7F, 0x7F, 0x7F, 0x79},
        {"all directions", 2, {{0, Up}, {0, Down}, {0, Left}, {0, Right}}, 0x7F, 0x70, 0x7F, 0x7F},
    };
    for (const Case &c : cases) {
        FakeFrontend fe;
        platformCV m;
        ATArray<feInputData> in = input(c.ports, {});
        for (const auto &h : c.held)
            in[h.first].values[h.second] = feInputValue{0, 1};
        fe.inputScript.push_back(in);
        m.updateInput();
        EXPECT_EQ(m.keypad[0], c.keypad0) << c.what;
        EXPECT_EQ(m.joystick[0], c.joystick0) << c.what;
        EXPECT_EQ(m.keypad[1], c.keypad1) << c.what;
        EXPECT_EQ(m.joystick[1], c.joystick1) << c.what;
    }
}

TEST(CvInput, EveryKey)
{
    const uint8_t code[12] = {0x0A, 0x0D, 0x07, 0x0C, 0x02, 0x03, 0x0E, 0x05, 0x01, 0x0B, 0x09, 0x06};
    for (int k = 0; k < 12; ++k) {
        FakeFrontend fe;
        platformCV m;
        fe.inputScript.push_back(input(2, {{1, Key0 + k}}));
        m.updateInput();
        EXPECT_EQ(m.keypad[1], code[k] | 0x70) << "key " << k;
        EXPECT_EQ(m.keypad[0], 0x7F) << "key " << k;
        // read through the bus in keypad mode
        EXPECT_EQ(m.portIn(0xFF) & 0xFF, code[k] | 0x70) << "key " << k;
    }
}

TEST(CvInput, NullInputReadsReleased)
{
    // A host that gives no input array at all.
    struct NoInput : FakeFrontend
    {
        ATArray<feInputData> *xGetInputData() override { return nullptr; }
    } fe;
    platformCV m;
    m.updateInput();
    EXPECT_EQ(m.portIn(0xFC) & 0xFF, 0xFF);
    m.portOut(0xC0, 0);
    EXPECT_EQ(m.portIn(0xFF) & 0xFF, 0xFF);
}

TEST(CvInput, PulseIsKeptUntilRead)
{
    FakeFrontend fe;
    platformCV m;
    // "3" held and "7" pulsed: the scan stops at "3", so "7" is not consumed.
    fe.inputScript.push_back(input(2, {{0, Key0 + 3}}, {{0, Key0 + 7}}));
    m.updateInput();
    EXPECT_EQ(m.keypad[0], 0x7C);
    // "3" released: the pulse is read once ...
    fe.setInput(0, Key0 + 3, 0);
    m.updateInput();
    EXPECT_EQ(m.keypad[0], 0x75);
    // ... and then it is gone.
    m.updateInput();
    EXPECT_EQ(m.keypad[0], 0x7F);
}

// ---- reset and missing media -----------------------------------------------------

TEST(CvReset, ClearsRamAndKeepsImages)
{
    FakeFrontend fe;
    const Bytes bios = patterned(8192, 0x31, 0xB9, 1);
    const Bytes cart = patterned(32768, 0x55, 0xAA, 2);
    fe.setMedium(0, bios);
    fe.setMedium(1, cart);
    platformCV m;
    for (int i = 0; i < 1024; ++i)
        m.ram[i] = uint8_t(i);
    m.inputSelector = 0;
    m.nmiPending = true;
    m.sgTicks = 50;
    m.vdlpTicks = 100;
    m.cpu.pc = 0x1234;
    m.cpu.im = 2;
    m.cpu.iff1 = 1;
    m.vdp.vram[5] = 9;

    m.reset();
    EXPECT_TRUE(std::all_of(m.ram, m.ram + 1024, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(m.inputSelector, 1);
    EXPECT_FALSE(m.nmiPending);
    EXPECT_EQ(m.sgTicks, 0);
    EXPECT_EQ(m.vdlpTicks, 0);
    EXPECT_EQ(m.cpu.pc, 0);
    EXPECT_EQ(m.cpu.im, 0);
    EXPECT_EQ(m.cpu.iff1, 0);
    EXPECT_EQ(m.cpu.pair(cpuZ80::SP), 0xFFFF);
    EXPECT_EQ(m.vdp.vram[5], 0);
    EXPECT_TRUE(std::equal(bios.begin(), bios.end(), m.bios));
    EXPECT_TRUE(std::equal(cart.begin(), cart.end(), m.cartridge));
}

TEST(CvNoBios, RunsBlankAndSaysSo)
{
    FakeFrontend fe;
    fe.setMedium(1, patterned(16384, 0xAA, 0x55, 4));
    platformCV m;
    ASSERT_EQ(fe.logLines.size(), 1u);
    EXPECT_EQ(fe.logLines[0], "Warning::> ColecoVision - no BIOS image");
    EXPECT_TRUE(std::all_of(m.bios, m.bios + 8192, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(m.cartridge + 16384, m.cartridge + 32768, [](uint8_t b) { return b == 0xFF; }));

    for (int f = 0; f < 120; ++f)
        m.runFrame();
    EXPECT_EQ(fe.logLines.size(), 1u);
    EXPECT_GE(m.tickCounter, 120u * 59659u);
    EXPECT_LE(m.tickCounter, 120u * (59659u + 34u));
    EXPECT_EQ(fe.audioSyncs, 120);
    // The screen stays black: nothing but the cleared picture was drawn.
    EXPECT_TRUE(std::all_of(m.vdp.frame, m.vdp.frame + 256 * 192, [](uint16_t p) { return p == 0; }));
    for (const auto &f : fe.frames)
        EXPECT_TRUE(std::all_of(f.pixels.begin(), f.pixels.end(), [](uint8_t b) { return b == 0; }));
}

TEST(CvNoBios, NoMediaAtAll)
{
    FakeFrontend fe;
    platformCV m;
    EXPECT_EQ(fe.logLines.size(), 1u);
    EXPECT_TRUE(std::all_of(m.cartridge, m.cartridge + 32768, [](uint8_t b) { return b == 0xFF; }));
    for (int f = 0; f < 5; ++f)
        m.runFrame();
    EXPECT_GE(m.tickCounter, 5u * 59659u);
}

// ---- frames with the BIOS stand-in and the test cartridge --------------------------

class CvFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bios = z80test::image("cv_bios_stub");
        cart = z80test::image("cv_test_cart");
        ASSERT_EQ(bios.size(), 8192u);
        ASSERT_EQ(cart.size(), 16384u);
        fe.setMedium(0, bios);
        fe.setMedium(1, cart);
    }
    Bytes bios, cart;
    FakeFrontend fe;
};

TEST_F(CvFrames, OneNmiPerChipFrame)
{
    platformCV m;
    EXPECT_TRUE(fe.logLines.empty());
    for (int f = 0; f < 10; ++f)
        m.runFrame();
    const int frames0 = m.vdp.frameCount;
    const int nmis0 = ram16(m, NmiCount);
    EXPECT_GT(nmis0, 0);
    for (int f = 0; f < 600; ++f)
        m.runFrame();
    EXPECT_EQ(ram16(m, NmiCount) - nmis0, m.vdp.frameCount - frames0);
    // The chip's frame is 59,736 cycles, the machine's 59,659.
    EXPECT_NEAR(m.vdp.frameCount - frames0, 600.0 * 59659 / 59736, 2);
    EXPECT_GT(ram16(m, Passes), 0);
}

TEST_F(CvFrames, CyclesAndSamples)
{
    platformCV m;
    uint32_t ticks = m.tickCounter;
    size_t samples = fe.audioFrames.size();
    ASSERT_EQ(samples, 0u);
    for (int f = 0; f < 300; ++f) {
        m.runFrame();
        const uint32_t grown = m.tickCounter - ticks;
        // the budget plus at most the longest instruction and one NMI
        EXPECT_GE(grown, 59659u) << f;
        EXPECT_LE(grown, 59659u + 23u + 11u) << f;
        const size_t made = fe.audioFrames.size() - samples;
        EXPECT_TRUE(made == 736 || made == 737) << f << ": " << made;
        ticks = m.tickCounter;
        samples = fe.audioFrames.size();
    }
    EXPECT_NEAR(double(fe.audioFrames.size()), double(m.tickCounter / 81), 1.0);
    EXPECT_EQ(fe.audioSyncs, 300);
    ASSERT_EQ(fe.counters.size() >= 1, true);
    EXPECT_EQ(fe.counters[size_t(m.execCounter)].name, "Exec");
    EXPECT_EQ(fe.counters[size_t(m.execCounter)].starts, 300);
    EXPECT_EQ(fe.counters[size_t(m.execCounter)].stops, 300);
}

TEST_F(CvFrames, NmiTakenBeforeTheNextInstruction)
{
    // Records where the Z80 stands when the chip asks for the NMI.
    struct Probe : platformCV
    {
        std::vector<uint16_t> pcs;
        int64_t raiseEvent(Device *source, int code, int64_t value) override
        {
            if (code == vdlpTMS99XXA::kInterruptEvent)
                pcs.push_back(cpu.pc);
            return platformCV::raiseEvent(source, code, value);
        }
    } m;
    int checked = 0;
    for (int f = 0; f < 40; ++f) {
        m.runFrame();
        // the handler has stored the return address of the last request
        if (size_t(ram16(m, NmiCount)) == m.pcs.size() && !m.pcs.empty()) {
            EXPECT_EQ(ram16(m, NmiReturn), m.pcs.back()) << f;
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}

TEST_F(CvFrames, ControllerBytesReachTheCartridge)
{
    platformCV m;
    m.runFrame();
    fe.inputScript.push_back(input(2, {{0, Key0 + 9}, {0, Up}, {1, FireR}, {1, Left}, {1, FireL}}));
    for (int f = 0; f < 3; ++f)
        m.runFrame();
    EXPECT_EQ(m.ram[Pads + 0], 0x7B);
    EXPECT_EQ(m.ram[Pads + 1], 0x7E);
    EXPECT_EQ(m.ram[Pads + 2], 0x3F);
    EXPECT_EQ(m.ram[Pads + 3], 0x37);
}

TEST_F(CvFrames, ToneOfPeriod254)
{
    platformCV m;
    for (int f = 0; f < 5; ++f)
        m.runFrame();
    const size_t from = fe.audioFrames.size();
    for (int f = 0; f < 60; ++f)
        m.runFrame();
    const double hz = z80test::squareFrequency(z80test::leftSamples(fe, from), 44100.0);
    EXPECT_NEAR(hz, 3572100.0 / 32 / 254, 1.0);
}

TEST_F(CvFrames, SpriteLimitOption)
{
    // The fifth sprite of line 96 sits at x 168-175 over a black background.
    for (int limit : {0, 1}) {
        FakeFrontend host;
        host.setMedium(0, bios);
        host.setMedium(1, cart);
        platformCV m;
        m.setOption(0, limit);
        m.setOption(1, limit);      // not an option: ignored
        for (int f = 0; f < 4; ++f)
            m.runFrame();
        const uint16_t white = m.vdp.tmsPalette[15], black = m.vdp.tmsPalette[1];
        EXPECT_EQ(m.vdp.frame[99 * 256 + 171], limit ? black : white) << limit;
        // the fourth sprite is drawn either way
        EXPECT_EQ(m.vdp.frame[99 * 256 + 139], m.vdp.tmsPalette[13]) << limit;
        // redraw presents the current picture again
        const size_t shown = host.frames.size();
        m.redraw(false);
        ASSERT_EQ(host.frames.size(), shown + 1);
        EXPECT_EQ(host.frames.back().pixels.size(), 256u * 192u * 2u);
        EXPECT_EQ(std::memcmp(host.frames.back().pixels.data(), m.vdp.frame, 256 * 192 * 2), 0);
    }
}

TEST_F(CvFrames, StateRoundTrip)
{
    platformCV m;
    auto script = [&](int f) {
        return input(2, {{0, (f / 7) % 2 ? Up : Down}, {0, Key0 + f % 12}, {1, FireR}});
    };
    for (int f = 0; f < 100; ++f) {
        fe.inputScript.push_back(script(f));
        m.runFrame();
    }
    const z80test::TreeState saved = z80test::capture(&m);

    auto run = [&](std::vector<std::string> &pictures, std::vector<Bytes> &sound) {
        const size_t from = fe.audioFrames.size();
        for (int f = 0; f < 60; ++f) {
            fe.inputScript.push_back(script(100 + f));
            m.runFrame();
            pictures.push_back(FakeFrontend::md5Hex(
                Bytes(reinterpret_cast<const uint8_t *>(m.vdp.frame),
                      reinterpret_cast<const uint8_t *>(m.vdp.frame) + 256 * 192 * 2)));
        }
        sound.assign(fe.audioFrames.begin() + long(from), fe.audioFrames.end());
    };
    std::vector<std::string> pictures1, pictures2;
    std::vector<Bytes> sound1, sound2;
    run(pictures1, sound1);
    const uint32_t ticks1 = m.tickCounter;
    const std::vector<uint8_t> ram1(m.ram, m.ram + 1024);

    ASSERT_TRUE(z80test::restore(saved));
    run(pictures2, sound2);
    EXPECT_EQ(pictures1, pictures2);
    EXPECT_TRUE(sound1 == sound2);
    EXPECT_EQ(m.tickCounter, ticks1);
    EXPECT_EQ(std::vector<uint8_t>(m.ram, m.ram + 1024), ram1);
}

// ---- description -------------------------------------------------------------------

TEST(CvMachine, DeviceTreeAndDescription)
{
    FakeFrontend fe;
    platformCV m;
    EXPECT_EQ(z80test::text(m.name), "ColecoVision");
    ASSERT_EQ(m.childCount(), 3);
    EXPECT_EQ(m.child(0), &m.vdp);
    EXPECT_EQ(m.child(1), &m.psg);
    EXPECT_EQ(m.child(2), &m.cpu);
    EXPECT_EQ(z80test::text(m.child(0)->name), "TMS9918A");
    EXPECT_EQ(z80test::text(m.child(1)->name), "SN76489");
    EXPECT_EQ(z80test::text(m.child(2)->name), "Z80");
    EXPECT_NE(m.cpu.blocks().indexOf(AString("AltGPR")), -1);

    const ATHash<AString, deviceBlock> &b = m.blocks();
    const char *names[] = {"TickCounter", "RAM", "VDLPTicks", "SGTicks", "InputSelector"};
    const int sizes[] = {4, 1024, 4, 4, 1};
    const char *types[] = {"32@h", nullptr, "32@u", "32@u", "8@h"};
    ASSERT_EQ(b.count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(z80test::text(b.keyAt(i)), names[i]);
        EXPECT_EQ(b.valueAt(i).size, sizes[i]) << names[i];
        const int t = b.valueAt(i).properties.indexOf(AString("type"));
        if (types[i])
            EXPECT_EQ(z80test::text(b.valueAt(i).properties.valueAt(t).toString()), types[i]);
        else
            EXPECT_EQ(t, -1) << names[i];
    }

    const PlatformInfo info = platformCV::platformInfo();
    ASSERT_EQ(info.media.length(), 2);
    EXPECT_EQ(z80test::text(info.media[0].name), "BIOS");
    EXPECT_EQ(z80test::text(info.media[1].name), "CARTRIDGE");
    ASSERT_EQ(info.controllers.length(), 1);
    EXPECT_EQ(info.controllers[0].elements.length(), 18);
    EXPECT_EQ(z80test::text(info.controllers[0].elements[FireR].id), "R");
    EXPECT_EQ(z80test::text(info.controllers[0].elements[Star].id), "star");
    ASSERT_EQ(info.options.length(), 1);
    EXPECT_EQ(z80test::text(info.options[0].name), "NotAllSprites");

    EXPECT_EQ(m.raiseEvent(&m.vdp, 2, 0), 1);
    EXPECT_TRUE(m.nmiPending);
    m.nmiPending = false;
    EXPECT_EQ(m.raiseEvent(&m.vdp, 3, 0), 0);
    EXPECT_FALSE(m.nmiPending);
}

}  // namespace

namespace {

// Graphics II text in three colours over dark blue, five balls on one line;
// with the limit kept the fifth (white) ball is missing.
TEST_F(CvFrames, GoldenFrames)
{
    for (int limit : {0, 1}) {
        FakeFrontend host;
        host.setMedium(0, bios);
        host.setMedium(1, cart);
        platformCV m;
        m.setOption(0, limit);
        for (int f = 0; f < 10; ++f)
            m.runFrame();
        ASSERT_FALSE(host.frames.empty());
        const auto &shown = host.frames.back().pixels;
        ASSERT_EQ(shown.size(), 256u * 192u * 2u);
        EXPECT_EQ(std::memcmp(shown.data(), m.vdp.frame, shown.size()), 0);
        const QImage img = z80test::rgb565Image(m.vdp.frame, 256, 192);
        if (limit)
            EXPECT_TRUE(golden::matches(img, "cv_test_cart_limit", 0xc49448a6287e6f5bull));
        else
            EXPECT_TRUE(golden::matches(img, "cv_test_cart", 0xa120a2ea9562fc07ull));
    }
}

// ---- frame loop against single steps -----------------------------------------------

// The frame with the Z80 stepped one instruction at a time, the sound and
// line counters moved after every step, and the video chip's caches dropped
// before every line.
void steppedFrame(platformCV &m)
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(m.execCounter);
    m.updateInput();
    int32_t budget = platformCV::kFrameCycles;
    while (budget > 0) {
        int32_t c = m.cpu.step();
        if (m.nmiPending) {
            m.nmiPending = false;
            c += m.cpu.nmi();
        }
        while (m.sgTicks > 80) {
            m.sgTicks -= 81;
            m.psg.generateSample();
        }
        while (m.vdlpTicks > 227) {
            m.vdlpTicks -= 228;
            m.vdp.vramChanged();        // every line drawn without the caches
            m.vdp.runLine();
            if (m.nmiPending) {
                m.nmiPending = false;
                c += m.cpu.nmi();
            }
        }
        m.sgTicks += c;
        m.vdlpTicks += c;
        m.tickCounter += uint32_t(c);
        budget -= c;
    }
    fe->xSyncAudio();
    fe->xStopCounter(m.execCounter);
}

// Both loops side by side from the same input; after every frame the whole
// device tree and every call the host received (in order) must be the same.
::testing::AssertionResult sideBySide(const Bytes &cart, int frames)
{
    z80test::LoggingHost host;
    host.setMedium(0, z80test::image("cv_bios_stub"));
    host.setMedium(1, cart);
    auto plain = std::make_unique<platformCV>();
    auto fast = std::make_unique<platformCV>();
    host.log.clear();
    for (int f = 0; f < frames; ++f) {
        // Pads and keys changing every few frames; now and then a frame
        // starts with the counters anywhere in their range (a restored state).
        const ATArray<feInputData> in = (f / 5) % 3 == 0 ? input(2, {})
                                        : (f / 5) % 3 == 1 ? input(2, {{0, Up}, {0, Key0 + 3}, {1, FireR}})
                                                           : input(1, {{0, FireL}, {0, Pound}});
        if (f % 7 == 3)
            for (platformCV *m : {plain.get(), fast.get()}) {
                m->vdlpTicks = (f * 37) % 228;
                m->sgTicks = (f * 11) % 81;
            }
        const ::testing::AssertionResult same = z80test::sameFrame(host, *plain, *fast, in, f, steppedFrame);
        if (!same)
            return same;
        if (plain->tickCounter != fast->tickCounter)
            return ::testing::AssertionFailure() << "cycle count differs in frame " << f;
    }
    return ::testing::AssertionSuccess();
}

TEST(CvFrameLoop, TestCartridgeMatchesSingleSteps)
{
    const Bytes cart = z80test::image("cv_test_cart");
    ASSERT_EQ(cart.size(), 16384u);
    EXPECT_TRUE(sideBySide(cart, 120));
}

TEST(CvFrameLoop, SoundAndInterruptProgramMatchesSingleSteps)
{
    // Sound written all the time, the frame interrupt enabled while its flag
    // is set (an NMI in the middle of a slice), HALT waiting for the NMI.
    const Bytes cart = z80test::image("cv_poll_cart");
    ASSERT_EQ(cart.size(), 16384u);
    EXPECT_TRUE(sideBySide(cart, 200));

    // The program does what the comparison relies on.
    FakeFrontend host;
    host.setMedium(0, z80test::image("cv_bios_stub"));
    host.setMedium(1, cart);
    platformCV m;
    for (int f = 0; f < 60; ++f)
        m.runFrame();
    EXPECT_GT(ram16(m, 0), 60);             // NMIs, more than one a frame
    EXPECT_GT(ram16(m, 2), 60 * 10);        // main-loop passes
}

}  // namespace
