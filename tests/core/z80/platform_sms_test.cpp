// The Sega machine: ports, pads and Pause, reset, the debug dump, and the
// dot pacing of the video chip, with small programs built in place.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "machine_rig.h"
#include "platform_sms.h"

namespace {

using z80test::Bytes;
using z80test::input;

// Indices into a port's input values. PadBits shows port 0 Up to R clearing bits 0 to 5 of port
// DC, port 1 Up and Down clearing bits 6 and 7 of DC, and port 1 Left to R clearing bits 0 to 3 of
// padB. Start is element 6, whose id is "START".
enum { Up = 0, Down = 1, Left = 2, Right = 3, L = 4, R = 5, Start = 6 };

// A 32 KB image (kind 0) with code placed at the given addresses.
Bytes program(std::initializer_list<std::pair<uint16_t, Bytes>> parts, int regionCode = -1)
{
    // Each part is copied at its offset into a zero-filled 32768-byte image, so a part must end at
    // or before 0x8000.
    Bytes b(32768, 0);
    for (const auto &p : parts)
        std::copy(p.second.begin(), p.second.end(), b.begin() + p.first);
    // A header is written only for a non-negative code: the tag goes at 0x7FF0 and the code goes
    // in the top nibble of 0x7FFF. For example, region 6 stores 0x60. The cases below read 3 and 5
    // as Japanese and 5 to 7 as Game Gear.
    if (regionCode >= 0) {
        const char tag[] = "TMR SEGA";
        std::copy(tag, tag + 8, b.begin() + 0x7FF0);
        b[0x7FFF] = uint8_t(regionCode << 4);
    }
    return b;
}

// ld hl,0C000h; jr $ -- and at the NMI vector: inc (hl); retn
Bytes pauseCounter(int regionCode = -1)
{
    // The loop at 0 never ends, so only the NMI handler at 0x66 moves memory. It increments
    // 0xC000, which reads back as ram[0], so ram[0] counts Pause NMIs.
    return program({{0x0000, {0x21, 0x00, 0xC0, 0x18, 0xFE}}, {0x0066, {0x34, 0xED, 0x45}}}, regionCode);
}

std::unique_ptr<platformSMS> make(FakeFrontend &fe, const Bytes &rom)
{
    // The cartridge is handed to the frontend before the machine is constructed; the constructor
    // itself takes no image.
    fe.setMedium(0, rom);
    return std::make_unique<platformSMS>();
}

int in(platformSMS &m, int port)
{
    // portIn takes the full 16-bit port, and only the low byte of its result is compared.
    return m.portIn(uint16_t(port)) & 0xFF;
}

// ---- ports ---------------------------------------------------------------------

TEST(SmsPorts, RegionInvertsPortB)
{
    // Region -1 means no header. The expectations treat it like an export Master System.
    struct Case { int region; bool gameGear; bool japanese; };
    const Case cases[] = {{-1, false, false}, {3, false, true}, {4, false, false},
                          {5, true, true}, {6, true, false}, {7, true, false}};
    for (const Case &c : cases) {
        FakeFrontend fe;
        auto m = make(fe, program({}, c.region));
        EXPECT_EQ(m->gameGear, c.gameGear) << c.region;
        m->regs[14] = 0;
        // With I/O control 0, an export machine reads bits 6 and 7 of port DD low (0x3F) and a
        // Japanese one reads 0xFF. Control 0xA0 swaps the two results.
        EXPECT_EQ(in(*m, 0xDD), c.japanese ? 0xFF : 0x3F) << c.region;
        m->regs[14] = 0xA0;      // both TH lines high
        EXPECT_EQ(in(*m, 0xDD), c.japanese ? 0x3F : 0xFF) << c.region;
        m->regs[14] = 0x20;      // bit 5 shows as bit 6
        EXPECT_EQ(in(*m, 0xC1), c.japanese ? 0xBF : 0x7F) << c.region;
        if (c.gameGear) {
            // On a Game Gear, port 0 bit 7 follows startButton: 0x80 is released and 0 is held.
            // Bit 6 is set only on export machines, so an export machine reads 0xC0 when released.
            m->startButton = 0x80;
            EXPECT_EQ(in(*m, 0x00), c.japanese ? 0x80 : 0xC0) << c.region;
            m->startButton = 0;
            EXPECT_EQ(in(*m, 0x00), c.japanese ? 0x00 : 0x40) << c.region;
        } else {
            EXPECT_EQ(in(*m, 0x00), 0xFF) << c.region;
        }
    }
}

TEST(SmsPorts, GameGearPorts)
{
    FakeFrontend fe;
    auto m = make(fe, program({}, 6));
    ASSERT_TRUE(m->gameGear);
    // Port 1 powers up reading 0x7F and afterwards returns whatever was last written to it.
    EXPECT_EQ(in(*m, 0x01), 0x7F);
    m->portOut(0x01, 0x12);
    EXPECT_EQ(in(*m, 0x01), 0x12);
    struct Case { uint8_t write; int read; };
    // Port 5 reads back the written bits 3 to 5, plus bit 2 whenever any of them is set. For
    // example, 0x08 reads 0x0C and 0x07 reads 0.
    const Case fives[] = {{0x38, 0x3C}, {0x08, 0x0C}, {0x07, 0x00}, {0xFF, 0x3C}, {0x00, 0x00}};
    for (const Case &c : fives) {
        m->portOut(0x05, c.write);
        EXPECT_EQ(in(*m, 0x05), c.read) << std::hex << int(c.write);
    }
    m->portOut(0x03, 0x55);
    // Port 3 reads 0 whatever was written to it.
    EXPECT_EQ(in(*m, 0x03), 0);
    for (int p : {0x02, 0x04, 0x06, 0x07, 0x10, 0x3E, 0x3F})
        EXPECT_EQ(in(*m, p), 0xFF) << std::hex << p;
    // a Game Gear port write is not an I/O control write
    m->regs[14] = 0;
    m->portOut(0x01, 0xFF);
    EXPECT_EQ(m->regs[14], 0);

    FakeFrontend fe2;
    // On a Master System every port from 0x00 to 0x3F reads 0xFF, and odd ports there take I/O
    // control writes.
    auto ms = make(fe2, program({}));
    for (int p = 0x00; p < 0x40; ++p)
        EXPECT_EQ(in(*ms, p), 0xFF) << std::hex << p;
    ms->portOut(0x05, 0x38);
    // regs[12] is untouched, so a Master System port write never reaches the memory control
    // register.
    EXPECT_EQ(ms->regs[12], 0);
    EXPECT_EQ(ms->regs[14], 0x38);      // odd ports are I/O control on a Master System
    ms->portOut(0x3E, 0xFF);            // even: no memory control register
    EXPECT_EQ(ms->regs[14], 0x38);
}

TEST(SmsPorts, HCounterLatchesOnARisingThLine)
{
    FakeFrontend fe;
    auto m = make(fe, program({}));
    m->regs[14] = 0;
    // Both latch checks depend on the chip's dot, which is set here. The 40 reads below move it 40
    // dots, so the second latch has to differ from the first.
    m->vdp.dot = 100;
    // Bit 5 rises from 0 to 1, so regs[15] takes the chip's current H counter, and port 7F then
    // reads it.
    m->portOut(0x3F, 0xA0);
    const uint8_t first = m->regs[15];
    EXPECT_EQ(first, uint8_t(m->vdp.hCounter()));
    EXPECT_EQ(in(*m, 0x7F), first);
    for (int i = 0; i < 40; ++i)
        in(*m, 0x7E);                   // each read moves the chip one dot
    // Clearing bit 5 keeps the latched value. Only a 0-to-1 change of bit 5 latches again.
    m->portOut(0x3F, 0x80);
    EXPECT_EQ(m->regs[15], first);
    EXPECT_EQ(m->regs[14], 0x80);
    m->portOut(0x3F, 0xA0);             // bit 5 rises again
    EXPECT_NE(m->regs[15], first);
}

TEST(SmsPorts, EachReadMovesTheChipOneDot)
{
    for (int pal : {0, 1}) {
        FakeFrontend fe;
        auto m = make(fe, program({}));
        m->vdp.pal = uint8_t(pal);
        m->vdp.line = 60;
        m->vdp.dot = 0;
        // A port read costs one dot, which is 10 vdlpTicks, with no CPU cycles added.
        const int vdlp0 = m->vdlpTicks;
        in(*m, 0xDC);
        EXPECT_EQ(m->vdp.dot, 1);
        EXPECT_EQ(m->vdlpTicks, vdlp0 - 10);
        // align on a change of the V counter, then count reads to the next
        const int first = in(*m, 0x7E);
        int cur;
        // The loop spins until the V counter changes, so that the counting below starts exactly at
        // a line boundary.
        while ((cur = in(*m, 0x7E)) == first)
            ;
        for (int lines = 0; lines < 5; ++lines) {
            const int v = cur;
            int reads = 1;
            while ((cur = in(*m, 0x7E)) == v)
                ++reads;
            // Each line takes 342 reads in NTSC and 340 in PAL, that is, that many dots per line.
            EXPECT_EQ(reads, pal ? 340 : 342) << pal << " line " << lines;
        }
    }
}

TEST(SmsPorts, ChipPacingIgnoresPortReads)
{
    // in a,(7Eh); jr back -- and nop; jr back
    const Bytes reads = program({{0x0000, {0xDB, 0x7E, 0x18, 0xFC}}});
    const Bytes nops = program({{0x0000, {0x00, 0x18, 0xFD}}});
    // The loop that reads port 7E and the loop of NOPs must reach the same chip frame count. This
    // shows that the dots consumed by port reads are not added to the chip's pace over time.
    int frames[2] = {};
    for (int k = 0; k < 2; ++k) {
        FakeFrontend fe;
        auto m = make(fe, k ? nops : reads);
        for (int f = 0; f < 600; ++f)
            m->runFrame();
        frames[k] = m->vdp.frameCount;
    }
    EXPECT_NEAR(frames[0], frames[1], 1);
    // Each runFrame is 59659 cycles, and the expected count is 600 × 59659 / 59736, about 599.2.
    // The chip therefore finishes slightly fewer frames than runFrame is called.
    EXPECT_NEAR(frames[0], 600.0 * 59659 / 59736, 2);
}

TEST(SmsPorts, ChipAndSoundPorts)
{
    FakeFrontend fe;
    auto m = make(fe, program({}));
    // The two control writes set the VRAM write address. The second byte carries 0x3A in its low
    // six bits, giving 0x3A00.
    m->portOut(0xBF, 0x00);
    m->portOut(0xBF, 0x7A);             // write address 0x3A00
    m->portOut(0xBE, 0x11);
    m->portOut(0x80, 0x22);             // 0x80-0xBF even: data
    EXPECT_EQ(m->vdp.vram[0x3A00], 0x11);
    // The address advanced by one after the first data write, so the byte written through port
    // 0x80 lands at 0x3A01.
    EXPECT_EQ(m->vdp.vram[0x3A01], 0x22);
    m->vdp.regs[vdlpTMS99XXA::kStatus] = 0x80;
    // The status byte is read through odd port 0x81, and that read clears bit 7, so the next read
    // through 0xBF shows it at 0.
    EXPECT_EQ(in(*m, 0x81) & 0x80, 0x80);
    EXPECT_EQ(in(*m, 0xBF) & 0x80, 0);
    m->portOut(0x7F, 0x8E);
    m->portOut(0x40, 0x0F);
    // Port 7F takes the latch 0x8E and port 0x40 takes the data 0x0F, so tone 0 becomes 0x0F << 4
    // | 0xE = 254.
    EXPECT_EQ(m->psg.toneFreq[0], 254);
    m->portOut(0xC0, 0x00);             // ignored
    m->portOut(0xFF, 0x00);
    // The writes to 0xC0 and 0xFF changed nothing, because port DC still reads all buttons
    // released.
    EXPECT_EQ(in(*m, 0xDC), 0xFF);
}

// ---- pads and Pause ---------------------------------------------------------------

TEST(SmsInput, PadBits)
{
    // a is the byte read from port DC and b is padB. In the combined case, port 0 Up and R clear
    // bits 0 and 5 and port 1 Down clears bit 7, giving 0x5E. Port 1 L clears bit 2 of b, giving
    // 0x3B.
    struct Case { std::vector<std::pair<int, int>> held; uint8_t a, b; };
    const std::vector<Case> cases = {
        {{}, 0xFF, 0x3F},
        {{{0, Up}}, 0xFE, 0x3F}, {{{0, Down}}, 0xFD, 0x3F}, {{{0, Left}}, 0xFB, 0x3F},
        {{{0, Right}}, 0xF7, 0x3F}, {{{0, L}}, 0xEF, 0x3F}, {{{0, R}}, 0xDF, 0x3F},
        {{{1, Up}}, 0xBF, 0x3F}, {{{1, Down}}, 0x7F, 0x3F}, {{{1, Left}}, 0xFF, 0x3E},
        {{{1, Right}}, 0xFF, 0x3D}, {{{1, L}}, 0xFF, 0x3B}, {{{1, R}}, 0xFF, 0x37},
        {{{0, Up}, {0, R}, {1, Down}, {1, L}}, 0x5E, 0x3B},
    };
    for (const Case &c : cases) {
        FakeFrontend fe;
        auto m = make(fe, program({}));
        ATArray<feInputData> a = input(2, {});
        for (const auto &h : c.held)
            a[h.first].values[h.second] = feInputValue{0, 1};
        fe.inputScript.push_back(a);
        // updateInput returns the cycles a Pause NMI costs. No NMI is taken here, so it returns 0.
        EXPECT_EQ(m->updateInput(), 0);
        EXPECT_EQ(in(*m, 0xDC), c.a);
        EXPECT_EQ(m->padB, c.b);
        m->regs[14] = 0xA0;
        // With both TH lines high, port DD shows bits 6 and 7 set over padB.
        EXPECT_EQ(in(*m, 0xDD), 0xC0 | c.b);
    }
    // no ports at all: released, START unchanged
    FakeFrontend fe;
    auto m = make(fe, program({}));
    // An empty array means no ports at all. padA stays released, and startButton keeps its
    // power-on 0xFF instead of becoming 0x80.
    fe.inputScript.push_back(ATArray<feInputData>());
    EXPECT_EQ(m->updateInput(), 0);
    EXPECT_EQ(m->padA, 0xFF);
    EXPECT_EQ(m->startButton, 0xFF);
}

TEST(SmsInput, OnePauseNmiPerPress)
{
    for (int region : {-1, 6}) {
        FakeFrontend fe;
        auto m = make(fe, pauseCounter(region));
        const bool gg = region == 6;
        m->runFrame();
        for (int f = 0; f < 30; ++f) {
            // START is held every frame but alternates between port 0 and port 1. The button never
            // drops, so the Master System takes exactly one NMI, while the Game Gear takes none
            // and only shows the button on port 0.
            fe.inputScript.push_back(input(2, {{f % 2, Start}}));
            m->runFrame();
        }
        EXPECT_EQ(m->ram[0], gg ? 0 : 1) << region;
        EXPECT_EQ(m->startButton, 0);
        fe.inputScript.push_back(input(2, {}));
        m->runFrame();
        EXPECT_EQ(m->startButton, 0x80);
        fe.inputScript.push_back(input(2, {{1, Start}}));
        // After the release frame, the press is a new edge. The second runFrame gives the NMI
        // handler time to run before ram[0] is checked.
        m->runFrame();
        m->runFrame();
        EXPECT_EQ(m->ram[0], gg ? 0 : 2) << region;
        if (gg) {
            EXPECT_EQ(in(*m, 0x00) & 0x80, 0);
        }
    }
}

TEST(SmsInput, StartHeldAcrossARestorePausesOnce)
{
    // Pause is an edge of START: a state taken while it is held restores it
    // held, so holding it on takes no second Pause, whatever the machine's
    // own button did meanwhile. A state saved before the button was a block
    // restores it released, as at power-on.
    FakeFrontend fe;
    auto m = make(fe, pauseCounter());
    m->runFrame();
    fe.inputScript.push_back(input(1, {{0, Start}}));
    m->runFrame();
    ASSERT_EQ(m->ram[0], 1);
    // The state is captured with startButton at 0 (held), right after the first NMI.
    const z80test::TreeState held = z80test::capture(m.get());
    fe.inputScript.push_back(input(1, {}));
    m->runFrame();
    ASSERT_EQ(m->startButton, 0x80);

    ASSERT_TRUE(z80test::restore(held));
    // The restore brings back the held START even though the release frame had set it to 0x80.
    // Holding START on is therefore not a new edge.
    EXPECT_EQ(m->startButton, 0);
    fe.inputScript.push_back(input(1, {{0, Start}}));
    m->runFrame();
    EXPECT_EQ(m->ram[0], 1);

    z80test::TreeState old = held;
    ASSERT_EQ(old.devices[0].first, m.get());
    // Dropping the StartButton block stands for a state saved before that block existed. Restoring
    // it leaves startButton at 0xFF, so holding START counts as a fresh press.
    old.devices[0].second.remove(AString("StartButton"));
    ASSERT_TRUE(z80test::restore(old));
    EXPECT_EQ(m->startButton, 0xFF);
    fe.inputScript.push_back(input(1, {{0, Start}}));
    m->runFrame();
    EXPECT_EQ(m->ram[0], 2);
}

TEST(SmsInput, PauseCyclesAreCharged)
{
    FakeFrontend fe;
    auto m = make(fe, pauseCounter());
    m->runFrame();
    const uint32_t t0 = m->tickCounter;
    fe.inputScript.push_back(input(1, {{0, Start}}));
    m->runFrame();
    const uint32_t grown = m->tickCounter - t0;
    // The frame with the Pause NMI must grow tickCounter by the full 59659 cycles and by at most
    // 42 more.
    EXPECT_GE(grown, 59659u);
    EXPECT_LE(grown, 59659u + 23u + 19u);
    EXPECT_EQ(m->ram[0], 1);
}

// ---- reset, dump, description --------------------------------------------------------

TEST(SmsMachine, ResetAndDump)
{
    FakeFrontend fe;
    auto m = make(fe, program({}));
    m->cpu.setPair(cpuZ80::SP, 0x1234);
    m->cpu.im = 0;
    m->regs[13] = 0;
    m->ram[5] = 7;
    m->cartRam[9] = 7;
    m->vdlpTicks = 33;
    m->sgTicks = 44;
    m->reset();
    // reset sets SP 0xDFF0, AF 0x0040, IM 1 and PC 0, writes 0x7F to regs[13], clears RAM and
    // cartridge RAM, and zeroes both tick remainders.
    EXPECT_EQ(m->cpu.pair(cpuZ80::SP), 0xDFF0);
    EXPECT_EQ(m->cpu.pair(cpuZ80::AF), 0x0040);
    EXPECT_EQ(m->cpu.im, 1);
    EXPECT_EQ(m->cpu.pc, 0);
    EXPECT_EQ(m->regs[13], 0x7F);
    EXPECT_EQ(m->ram[5], 0);
    EXPECT_EQ(m->cartRam[9], 0);
    EXPECT_EQ(m->vdlpTicks, 0);
    EXPECT_EQ(m->sgTicks, 0);

    for (int i = 0; i < 16384; ++i)
        m->vdp.vram[i] = uint8_t(i * 7 + (i >> 8));
    m->command(2);
    ASSERT_EQ(fe.savedData.size(), 1u);
    EXPECT_EQ(fe.savedData[0].name, "vdlram.bin");
    EXPECT_EQ(fe.savedData[0].mode, 1);
    ASSERT_EQ(fe.savedData[0].bytes.size(), 16384u);
    for (int i = 0; i < 16384; i += 997)
        EXPECT_EQ(fe.savedData[0].bytes[size_t(i)], m->vdp.vram[i ^ 3]) << i;
    m->command(3);
    // command 3 saves nothing.
    EXPECT_EQ(fe.savedData.size(), 1u);

    // raiseEvent answers 1 to the chip's event 2 and 0 to its event 1.
    EXPECT_EQ(m->raiseEvent(&m->vdp, 2, 0), 1);
    EXPECT_EQ(m->raiseEvent(&m->vdp, 1, 0), 0);
    // Option 0, NotAllSprites, is stored inverted: 1 turns unlimitedSprites off and 0 turns it on.
    m->setOption(0, 1);
    EXPECT_EQ(m->vdp.unlimitedSprites, 0);
    m->setOption(0, 0);
    EXPECT_EQ(m->vdp.unlimitedSprites, 1);
}

TEST(SmsMachine, DeviceTreeAndBlocks)
{
    FakeFrontend fe;
    auto m = make(fe, program({}));
    EXPECT_EQ(z80test::text(m->name), "SMS");
    ASSERT_EQ(m->childCount(), 3);
    EXPECT_EQ(m->child(0), &m->vdp);
    EXPECT_EQ(m->child(1), &m->psg);
    EXPECT_EQ(m->child(2), &m->cpu);
    EXPECT_EQ(m->vdp.variant, 1);
    const ATHash<AString, deviceBlock> &b = m->blocks();
    const char *names[] = {"TickCounter", "RAM", "NVRAM", "REGS", "VDLPTicks", "SGTicks", "StartButton"};
    // The block sizes are in bytes and follow the names' order. REGS is 16 one-byte registers.
    const int sizes[] = {4, 8192, 65536, 16, 4, 4, 1};
    ASSERT_EQ(b.count(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(z80test::text(b.keyAt(i)), names[i]);
        EXPECT_EQ(b.valueAt(i).size, sizes[i]);
    }
    EXPECT_EQ(z80test::text(b.valueAt(3).properties.valueAt(0).toString()), "R@16 8@h");
    const PlatformInfo info = platformSMS::platformInfo();
    ASSERT_EQ(info.media.length(), 1);
    EXPECT_EQ(z80test::text(info.media[0].name), "CARTRIDGE");
    EXPECT_EQ(info.controllers[0].elements.length(), 7);
    EXPECT_EQ(z80test::text(info.controllers[0].elements[Start].id), "START");
    // execCounter is an index into the frontend's counters, and that entry must be named "Exec".
    ASSERT_LT(size_t(m->execCounter), fe.counters.size());
    EXPECT_EQ(fe.counters[size_t(m->execCounter)].name, "Exec");
    ASSERT_EQ(info.options.length(), 1);
    EXPECT_EQ(z80test::text(info.options[0].name), "NotAllSprites");

    // redraw presents the current picture again
    m->vdp.frame[5] = 0x1234;
    const size_t shown = fe.frames.size();
    m->redraw(false);
    ASSERT_EQ(fe.frames.size(), shown + 1);
    // redraw presents a 256 × 192 picture at two bytes per pixel, little-endian. Pixel 5 therefore
    // lands at bytes 10 and 11 as 0x34 then 0x12.
    ASSERT_EQ(fe.frames.back().pixels.size(), 256u * 192u * 2u);
    EXPECT_EQ(fe.frames.back().pixels[10], 0x34);
    EXPECT_EQ(fe.frames.back().pixels[11], 0x12);
}

}  // namespace
