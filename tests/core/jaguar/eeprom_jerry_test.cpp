// The serial EEPROM bit by bit, and Jerry: registers, timers, the interrupt
// latch, the controller ports and the EEPROM pins as a 68000 drives them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dev_jerry.h"
#include "eeprom_nm93.h"

namespace {

// Elapsed value for steps whose timing the test does not check.
constexpr uint32_t kAny = 0xFFFFFFFF;

// Clocks a start bit, two opcode bits and six address bits.
void command(eepromNM93 &e, uint32_t op, uint32_t address, uint32_t elapsed = kAny)
{
    // Dropping CS first ends any command still in progress (a WRITE then stores its bits, as
    // EdgeCases shows), so each command starts from a fresh select.
    e.setCS(false, elapsed);
    e.setCS(true, elapsed);
    e.clockIn(true, elapsed);
    e.clockIn((op >> 1) & 1, elapsed);
    e.clockIn(op & 1, elapsed);
    // The address goes MSB first, so a command is nine bits in all: with op 1 and address 5 the
    // bits are 1 0 1 000101.
    for (int b = 5; b >= 0; --b)
        e.clockIn((address >> b) & 1, elapsed);
}
// Clocks the low `bits` bits of value, MSB first; data(e, 0x2D, 6) clocks 1 0 1 1 0 1.
void data(eepromNM93 &e, uint32_t value, int bits)
{
    for (int b = bits - 1; b >= 0; --b)
        e.clockIn((value >> b) & 1, kAny);
}

// ---- EEPROM ----------------------------------------------------------------

TEST(Eeprom, BlocksResetAndSelfTest)
{
    eepromNM93 e("EEPROM", nullptr, 1);
    const char *names[] = {"BusState", "Instruction", "DataReg", "Memory", "CS", "WriteEnable", "JustWrite", "Timeout"};
    const char *types[] = {"8@h", "32@h", "16@h", nullptr, "8@h", "8@h", "8@h", "32@h"};
    const auto &blocks = e.blocks();
    // Eight saved blocks in this order, each checked by name and by its "type" property.
    ASSERT_EQ(blocks.count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
        const auto &props = blocks.valueAt(i).properties;
        if (types[i]) {
            EXPECT_EQ(props.valueAt(props.indexOf("type")).toString(), AString(types[i])) << names[i];
        } else {
            // Memory is the one block that carries no "type" property.
            EXPECT_FALSE(props.contains("type"));
        }
    }
    EXPECT_EQ(blocks.valueAt(3).size, 128);
    // A fresh EEPROM reads as erased, every word 0xFFFF.
    for (uint16_t w : e.Memory)
        EXPECT_EQ(w, 0xFFFF);
    EXPECT_TRUE(eepromNM93::selfTest());
}

TEST(Eeprom, EdgeCases)
{
    // WRITE without EWEN, then with it.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        // Without a prior EWEN the WRITE is ignored and the word stays erased.
        e.sendWrite(3, 0x1234);
        EXPECT_EQ(e.Memory[3], 0xFFFF);
        e.sendWriteEnable(false);
        e.sendWrite(3, 0x1234);
        EXPECT_EQ(e.Memory[3], 0x1234);
    }
    // EWDS takes effect at the ninth bit, before CS falls.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        e.sendWriteEnable(false);
        // Op 0 with address 0 is EWDS: after the ninth bit WriteEnable is already 0 and the bus is
        // idle again, with CS still high.
        command(e, 0, 0x00);
        EXPECT_EQ(e.WriteEnable, 0);
        EXPECT_EQ(e.BusState, 0);
    }
    // A partial WRITE stores the bits received so far.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        e.sendWriteEnable(false);
        command(e, 1, 7);
        data(e, 0x2D, 6);
        e.setCS(false, kAny);
        // The six bits 101101 land as the low bits of the word, giving 0x2D.
        EXPECT_EQ(e.Memory[7], 0x2D);
    }
    // A 17th data bit abandons the WRITE.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        e.sendWriteEnable(false);
        command(e, 1, 7);
        data(e, 0xABCD, 16);
        // One bit past the sixteen data bits makes the later CS fall store nothing.
        e.clockIn(false, kAny);
        e.setCS(false, kAny);
        EXPECT_EQ(e.Memory[7], 0xFFFF);
    }
    // Busy: DO 0 until 5,000,000 units have passed, clocks ignored, then ready.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        e.sendWriteEnable(false);
        command(e, 1, 2);
        data(e, 0x00FF, 16);
        // Every call's elapsed argument counts down the busy time, setCS calls included.
        e.setCS(false, 10);
        e.setCS(true, 10);
        EXPECT_EQ(e.readDO(1000), 0);
        e.clockIn(true, 1000);   // a start bit while busy: ignored
        EXPECT_EQ(e.BusState, 0);
        // So far 10 + 10 + 1000 + 1000 have been counted; this adds 4,997,979, for 4,999,999 in
        // all, one unit short of 5,000,000.
        EXPECT_EQ(e.readDO(5000000 - 10 - 1000 - 1000 - 1), 0) << "one unit left";
        EXPECT_EQ(e.readDO(1), 1) << "ready";
        // A huge elapsed value does not wrap the count below zero: Timeout ends at 0.
        EXPECT_EQ(e.readDO(0x7FFFFFFF), 1) << "the count stops at 0";
        EXPECT_EQ(e.Timeout, 0u);
    }
    // READ of 0x8001: DO 0 after the address, then 1, fourteen 0s, 1.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        e.Memory[5] = 0x8001;
        command(e, 2, 5);
        // Right after the address DO holds a dummy 0; each following clock shifts out one data
        // bit, MSB first.
        EXPECT_EQ(e.readDO(kAny), 0);
        std::vector<int> bits;
        for (int i = 0; i < 16; ++i) {
            e.clockIn(false, kAny);
            bits.push_back(e.readDO(kAny));
        }
        std::vector<int> want(16, 0);
        want[0] = want[15] = 1;
        EXPECT_EQ(bits, want);
    }
    // Organisation 0: 16 words; address 0x35 is word 5.
    {
        eepromNM93 e("EEPROM", nullptr, 0);
        e.sendWriteEnable(false);
        // With 16 words only the low four address bits count: 0x35 & 0xF = 5.
        e.sendWrite(0x35, 0x4242);
        EXPECT_EQ(e.Memory[5], 0x4242);
        EXPECT_EQ(e.Memory[0x35], 0xFFFF);
        e.sendWriteAll(0x1111);
        EXPECT_EQ(e.Memory[15], 0x1111);
        EXPECT_EQ(e.Memory[16], 0xFFFF);
        e.Memory[20] = 0;
        e.sendEraseAll();
        EXPECT_EQ(e.Memory[0], 0xFFFF);
        EXPECT_EQ(e.Memory[20], 0) << "ERAL stays within 16 words";
    }
    // Organisation 2: writes only clear bits.
    {
        eepromNM93 e("EEPROM", nullptr, 2);
        e.sendWriteEnable(false);
        e.Memory[9] = 0xF0F0;
        e.sendWrite(9, 0x00FF);
        // 0xF0F0 & 0x00FF = 0x00F0, so the old 1 bits outside the new value are not set back.
        EXPECT_EQ(e.Memory[9], 0x00F0);
        e.sendErase(9);
        EXPECT_EQ(e.Memory[9], 0xFFFF);
    }
    // DO is undriven while CS is 0.
    {
        eepromNM93 e("EEPROM", nullptr, 1);
        // -1 means DO is undriven; a pending JustWrite does not change that while CS is low.
        EXPECT_EQ(e.readDO(kAny), -1);
        e.JustWrite = 1;
        EXPECT_EQ(e.readDO(kAny), -1);
    }
}

TEST(Eeprom, StateSavedAmongDataBitsFinishesTheSame)
{
    eepromNM93 a("EEPROM", nullptr, 1);
    a.sendWriteEnable(false);
    command(a, 1, 11);
    // The snapshot is taken after 8 of the 16 data bits, so the restored copy must carry the
    // half-shifted data register and the bus state.
    data(a, 0x5A, 8);
    ATHash<AString, AData> saved;
    const auto &blocks = a.blocks();
    // Each block's raw bytes are copied under its name, the form restoreState takes.
    for (int i = 0; i < blocks.count(); ++i)
        saved.insert(blocks.keyAt(i), AData(blocks.valueAt(i).data, blocks.valueAt(i).size));
    eepromNM93 b("EEPROM", nullptr, 1);
    ASSERT_TRUE(b.restoreState(saved, a.version()));
    for (eepromNM93 *e : {&a, &b}) {
        data(*e, 0xC3, 8);
        e->setCS(false, kAny);
    }
    // The first eight bits give the high byte and the last eight the low byte: 0x5A << 8 | 0xC3 =
    // 0x5AC3.
    EXPECT_EQ(a.Memory[11], 0x5AC3);
    EXPECT_EQ(b.Memory[11], 0x5AC3);
}

// ---- Jerry ------------------------------------------------------------------

struct JerryRig
{
    std::unique_ptr<devJerry> jerry = std::make_unique<devJerry>("Jerry", nullptr, 1);
    std::vector<int> tom, dsp;
    int onTom(int n)
    {
        tom.push_back(n);
        return 0;
    }
    void onDsp(int n) { dsp.push_back(n); }
    JerryRig()
    {
        // Both interrupt outputs are recorded, one vector entry per call, with the number each
        // call passes.
        jerry->tomInterrupt.bind<&JerryRig::onTom>(this);
        jerry->dspInterrupt.bind<&JerryRig::onDsp>(this);
    }
    void w16(uint32_t a, uint16_t v)
    {
        // The high byte goes to the even address and the low byte to the next one, as a 68000 word
        // write would place them.
        jerry->writeByte(a, uint8_t(v >> 8));
        jerry->writeByte(a + 1, uint8_t(v));
    }
    // The low byte is masked because readByte returns 32 bits and gives 0xFFFFFFFF where nothing
    // answers.
    uint32_t r16(uint32_t a) { return (jerry->readByte(a) << 8) | (jerry->readByte(a + 1) & 0xFF); }
};

TEST(Jerry, ResetBlocksAndChild)
{
    JerryRig r;
    const char *names[] = {"RegBank", "iLatch", "Pit1DC", "Pit2DC", "JoyRegs"};
    const auto &blocks = r.jerry->blocks();
    ASSERT_EQ(blocks.count(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
    // The EEPROM is Jerry's only child.
    EXPECT_EQ(r.jerry->childCount(), 1);
    EXPECT_EQ(r.jerry->child(0), &r.jerry->eeprom);
    EXPECT_EQ(r.jerry->eeprom.name, AString("EEPROM"));
    EXPECT_EQ(r.jerry->Pit1DC[1], -1);
    EXPECT_EQ(r.r16(0xF14000), 0xFFFFu) << "ports off, DO undriven";
    EXPECT_EQ(r.r16(0xF14002), 0xFF7Fu);
    r.jerry->eeprom.Memory[3] = 0x1234;
    r.jerry->reset();
    EXPECT_EQ(r.jerry->eeprom.Memory[3], 0x1234) << "a reset keeps the EEPROM";
}

TEST(Jerry, RegisterEdgeCases)
{
    JerryRig r;
    // Bit 2 of the word at 0xF10020 enables timer 1's interrupt, so raising interrupt 2 latches 4.
    r.w16(0xF10020, 0x0004);   // enable timer 1
    r.jerry->raiseInterrupt(2);
    r.jerry->raiseInterrupt(3);   // disabled: dropped
    EXPECT_EQ(r.jerry->iLatch, 4);
    EXPECT_EQ(r.jerry->readByte(0xF10021), 4u);
    // A byte written to the high half of 0xF10020 clears the latch bits it has set, while the
    // enables in the low half are kept.
    r.jerry->writeByte(0xF10020, 0x04);
    EXPECT_EQ(r.jerry->iLatch, 0);
    EXPECT_EQ(r.jerry->readByte(0xF10020), 0u);
    EXPECT_EQ(r.jerry->reg(0x20), 0x0004) << "enables kept";
    r.w16(0xF10036, 0x1234);
    // Writes to 0xF10036 are not stored: it reads back 0.
    EXPECT_EQ(r.jerry->reg(0x36), 0);
    r.w16(0xF10040, 0xBEEF);
    EXPECT_EQ(r.r16(0xF10040), 0xBEEFu) << "plain storage";
    // Reads of 0xF15000 and of the DI clock address 0xF14801 give all ones.
    EXPECT_EQ(r.jerry->readByte(0xF15000), 0xFFFFFFFFu);
    EXPECT_EQ(r.jerry->readByte(0xF14801), 0xFFFFFFFFu);
    r.w16(0xF10004, 7);
    EXPECT_EQ(r.jerry->Pit2DC[0], 7);
    EXPECT_EQ(r.r16(0xF1003A), 7u) << "read-back of the prescaler count";
}

TEST(Jerry, TimerOneFiresEveryFifthTickAndRaisesTomOnTheEdge)
{
    JerryRig r;
    r.w16(0xF10020, 0x0004);
    // With prescaler 9 and divider 4 the period is (9 + 1) × (4 + 1) = 50 clocks, so with ticks of
    // 10 it fires on every fifth call.
    r.w16(0xF10000, 9);
    r.w16(0xF10002, 4);
    std::vector<int> firings;
    for (int call = 1; call <= 20; ++call) {
        const size_t before = r.dsp.size();
        r.jerry->tick(10);
        if (r.dsp.size() != before)
            firings.push_back(call);
    }
    EXPECT_EQ(firings, (std::vector<int>{5, 10, 15, 20}));
    EXPECT_EQ(r.tom, std::vector<int>{4}) << "only the change from nothing pending";
    // The high byte 0x04 clears the latched bit and the low byte 0x04 keeps the enable, so the
    // next firing reaches Tom again.
    r.w16(0xF10020, 0x0404);   // acknowledge, keep the enable
    for (int i = 0; i < 5; ++i)
        r.jerry->tick(10);
    EXPECT_EQ(r.tom.size(), 2u);
}

TEST(Jerry, TimersCounted)
{
    {
        JerryRig r;
        r.w16(0xF10000, 9);
        r.w16(0xF10002, 4);
        for (int i = 0; i < 10000; ++i)
            r.jerry->tick(10);
        // No enable was written, yet the DSP still sees every firing: 100,000 clocks / 50 = 2000.
        EXPECT_EQ(r.dsp.size(), 2000u);
    }
    {
        JerryRig r;
        r.w16(0xF10000, 9);
        r.w16(0xF10002, 4);
        for (int i = 0; i < 10; ++i)
            r.jerry->tick(500);
        // One tick of 500 spans ten periods but yields a single firing.
        EXPECT_EQ(r.dsp.size(), 10u) << "at most one firing a tick";
    }
    {
        // Ten frames in random slices: two timers at their own periods. (With
        // prescaler periods above the largest slice no divider step is lost
        // to the reload, which takes the divider register as it is.)
        JerryRig r;
        r.w16(0xF10000, 999);
        r.w16(0xF10002, 9);      // 10,000 clocks
        r.w16(0xF10004, 499);
        r.w16(0xF10006, 7);      // 4,000 clocks
        std::mt19937 rng(4);
        int64_t total = 0;
        while (total < 4431800) {
            // The slices run from 8 to 400 clocks, all below both prescaler periods of 1000 and
            // 500.
            const int32_t step = 8 + int32_t(rng() % 393);
            r.jerry->tick(step);
            total += step;
        }
        int t1 = 0, t2 = 0;
        for (int n : r.dsp)
            (n == 2 ? t1 : t2)++;
        EXPECT_NEAR(t1, total / 10000.0, 1.0);
        EXPECT_NEAR(t2, total / 4000.0, 1.0);
    }
    {
        JerryRig r;
        // Only the divider is set; with prescaler register 0 nothing is counted.
        r.w16(0xF10002, 1);
        for (int i = 0; i < 100; ++i)
            r.jerry->tick(100);
        EXPECT_TRUE(r.dsp.empty()) << "prescaler 0 never fires";
    }
}

TEST(Jerry, TomCalledOncePerFiringWhenAcknowledged)
{
    for (int ack = 0; ack < 2; ++ack) {
        JerryRig r;
        r.w16(0xF10020, 0x0004);
        r.w16(0xF10000, 9);
        r.w16(0xF10002, 4);
        for (int i = 0; i < 1000; ++i) {
            const size_t before = r.tom.size();
            r.jerry->tick(10);
            if (ack && r.tom.size() != before)
                r.jerry->writeByte(0xF10020, 0x04);
        }
        // Without acknowledging, Tom hears only the first firing; when each one is acknowledged,
        // Tom hears as many as the DSP.
        EXPECT_EQ(r.tom.size(), ack ? r.dsp.size() : 1u);
    }
}

TEST(Jerry, PadMatrix)
{
    JerryRig r;
    // The row selects are active low: one 0 bit per row.
    const uint32_t rowSelect[4] = {0xE, 0xD, 0xB, 0x7};
    for (int port = 0; port < 2; ++port) {
        for (int bit = 0; bit < 24; ++bit) {
            for (int row = 0; row < 4; ++row) {
                r.jerry->padWords[0] = r.jerry->padWords[1] = 0;
                r.jerry->padWords[port] = 1u << bit;
                // Bit 15 turns the port outputs on; port 0 selects with the low nibble and port 1
                // with the high one, the other nibble all ones.
                const uint16_t sel = uint16_t(0x8000 | (port == 0 ? rowSelect[row] | 0xF0 : (rowSelect[row] << 4) | 0x0F));
                r.w16(0xF14000, sel);
                const uint32_t joy = r.jerry->joystickValue(0xF14000);
                const uint32_t buttons = r.jerry->joystickValue(0xF14002);
                // padWords bits 0 to 15 are keys, four to a row; bits 16 to 23 are buttons, two to
                // a row.
                const bool keyInRow = bit < 16 && bit / 4 == row;
                const bool buttonInRow = bit >= 16 && (bit - 16) / 2 == row;
                // The low byte echoes the select with bit 0 cleared, and the pressed key clears
                // bit 8 + 4 × port + column. For port 0, bit 5 and row 1, the select is 0x80FD and
                // the result is 0xFDFC.
                const uint32_t joyWant = ((sel & 0xFE) | 0xFF00) & ~(keyInRow ? 1u << (8 + 4 * port + bit % 4) : 0u);
                // Buttons read 0xFFFFFF7F with bit 2 × port + column cleared.
                const uint32_t btnWant = 0xFFFFFF7F & ~(buttonInRow ? 1u << (2 * port + (bit - 16) % 2) : 0u);
                ASSERT_EQ(joy, joyWant) << "port " << port << " bit " << bit << " row " << row;
                ASSERT_EQ(buttons, btnWant) << "port " << port << " bit " << bit << " row " << row;
            }
        }
    }
    r.w16(0xF14000, 0x80FE);
    r.jerry->padWords[0] = 0x1;
    r.jerry->padWords[1] = 0;
    EXPECT_EQ(r.jerry->joystickValue(0xF14000), 0xFEFEu);
    EXPECT_EQ(r.jerry->readByte(0xF14000), 0xFEu);
    r.w16(0xF14000, 0x80E0);
    r.jerry->padWords[1] = 0x30000;
    // The select 0x80E0 puts row 0 on port 1; its two buttons clear bits 2 and 3: 0xFF7F & ~0xC =
    // 0xFF73.
    EXPECT_EQ(r.jerry->joystickValue(0xF14002), 0xFFFFFF73u);
    r.w16(0xF14000, 0x00FE);
    // With bit 15 clear, no key shows and the word reads 0xFFFFFFFE.
    EXPECT_EQ(r.jerry->joystickValue(0xF14000), 0xFFFFFFFEu) << "bit 15 clear";
    EXPECT_EQ(r.jerry->joystickValue(0xF14002), 0xFFFFFF7Fu);
    EXPECT_EQ(r.jerry->readByte(0xF14001), 0xFFu) << "0xFE | undriven DO";
}

// The EEPROM as a 68000 drives it: CS pulse at 0xF15001, DI clocks at
// 0xF14801, DO read (one clock each) at 0xF14001.
TEST(Jerry, EepromThroughThePins)
{
    JerryRig r;
    devJerry &j = *r.jerry;
    // Each write to 0xF14801 clocks one DI bit, taken from bit 0 of the byte.
    auto bits = [&](uint32_t v, int n) {
        for (int b = n - 1; b >= 0; --b)
            j.writeByte(0xF14801, uint8_t((v >> b) & 1));
    };
    j.readByte(0xF15001);
    // The bits are start 1, op 00 and address 110000.
    bits(0b100110000, 9);   // EWEN
    j.readByte(0xF15001);
    bits(0b101000101, 9);   // WRITE 5
    bits(0x8001, 16);
    EXPECT_EQ(j.readByte(0xF15001), 0u);   // CS pulse completes the write
    EXPECT_EQ(j.eeprom.Memory[5], 0x8001);
    j.readByte(0xF15001);
    // Start 1, op 10 (READ) and address 000101.
    bits(0b110000101, 9);   // READ 5
    // The dummy 0 is on DO now; each read of 0xF14001 clocks once, then samples.
    std::vector<uint32_t> dout;
    for (int i = 0; i < 16; ++i)
        dout.push_back(j.readByte(0xF14001) & 1);
    std::vector<uint32_t> want(16, 0);
    want[0] = want[15] = 1;
    EXPECT_EQ(dout, want);
    j.readByte(0xF15001);
    // The even byte of the CS pulse address reads all ones.
    EXPECT_EQ(j.readByte(0xF15000), 0xFFFFFFFFu);
}

}  // namespace
