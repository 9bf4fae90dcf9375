// Video chip: construction, reset, state blocks, the port protocol, line and
// dot timing, interrupts and the hand-over of frames to the host.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vdp_test_rig.h"

namespace {

using vdptest::Rig;
using vdptest::str;
using V = vdlpTMS99XXA;

// ---- construction, reset, blocks ------------------------------------------------------

TEST(VdpSetup, ConstructionAnnouncesTheScreenAndRegistersTheCounter)
{
    // Variant 0 drives the TMS9918A behaviour and variant 1 the Master System mode, as the later
    // cases show. Construction must look the same for both.
    for (int variant : {0, 1}) {
        Rig rig(variant);
        // Exactly one screen mode is announced on construction, on screen 0. One performance
        // counter, named VDLP, is registered at index 0.
        ASSERT_EQ(rig.fe.screenModes.size(), 1u);
        const feScreenMode &m = rig.fe.screenModes[0].mode;
        EXPECT_EQ(rig.fe.screenModes[0].screen, 0);
        EXPECT_EQ(m.width, 256);
        EXPECT_EQ(m.height, 192);
        EXPECT_EQ(m.format, 0x565);
        EXPECT_EQ(m.overscan, 3276);
        ASSERT_EQ(rig.fe.counters.size(), 1u);
        EXPECT_EQ(rig.fe.counters[0].name, "VDLP");
        EXPECT_EQ(rig.vdp->counterIndex, 0);
        EXPECT_EQ(rig.vdp->unlimitedSprites, 1);
        EXPECT_EQ(rig.vdp->pal, 0);
        EXPECT_EQ(rig.vdp->gameGear, 0);
        EXPECT_EQ(rig.vdp->nameTableMask, 0);
        EXPECT_EQ(rig.vdp->halfRateOutput, 0);
        // The device adds itself as the single child of the machine it is built in.
        EXPECT_EQ(rig.machine.childCount(), 1);
    }
}

// Variant 0 clears R0–R7 to zero, while variant 1 loads the listed start-up values. Both set R10
// and the line counter to 0xFF and keep colour RAM.
TEST(VdpSetup, ResetValues)
{
    struct Case { int variant; uint8_t r[8]; };
    const Case cases[] = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {0x36, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0}},
    };
    for (const Case &c : cases) {
        Rig rig(c.variant);
        V &v = *rig.vdp;
        // Disturb everything reset must restore.
        for (auto &b : v.regs) b = 0x5A;
        v.vram[100] = 1;
        v.frame[1000] = 0x1234;
        v.cram[3] = 0x2A;
        v.line = 100; v.dot = 200; v.address = 0x4567; v.latchStage = 1;
        // frameChanged is cleared here so that reset setting it back to 1 can be seen; the output
        // cases show that a first frame after reset is presented.
        v.busRegs[0] = v.busRegs[1] = 9; v.lineCounter = 3; v.frameChanged = 0;
        v.reset();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(v.regs[i], c.r[i]) << "variant " << c.variant << " R" << i;
        EXPECT_EQ(v.regs[V::kStatus], 0);
        EXPECT_EQ(v.regs[V::kR8], 0);
        EXPECT_EQ(v.regs[V::kR9], 0);
        // R10 is reset to 0xFF along with lineCounter, so the reload value and the running count
        // agree after reset.
        EXPECT_EQ(v.regs[V::kR10], 0xFF);
        EXPECT_EQ(v.regs[V::kR15], 0);
        EXPECT_EQ(v.regs[V::kIstat], 0);
        EXPECT_EQ(v.lineCounter, 0xFF);
        EXPECT_EQ(v.vram[100], 0);
        EXPECT_EQ(v.frame[1000], 0);
        EXPECT_EQ(v.cram[3], 0x2A) << "colour RAM survives reset";
        EXPECT_EQ(v.line, 0);
        EXPECT_EQ(v.dot, 0);
        EXPECT_EQ(v.address, 0);
        EXPECT_EQ(v.latchStage, 0);
        EXPECT_EQ(v.busRegs[0], 0);
        EXPECT_EQ(v.busRegs[1], 0);
        EXPECT_EQ(v.frameChanged, 1);
    }
}

TEST(VdpSetup, StateBlocksOfBothVariants)
{
    // Each block is checked by name, by size and by its optional "type" property. A null type
    // means the block must carry no such property.
    struct B { const char *name; int size; const char *type; };
    const std::string smsRegs =
        "R0 8@h:/VL 1@u,HL 1@u,H8 1@u,IE1 1@u,S8 1@u,M4 1@f,M3 1@f,SY 1@f;R1 8@h:/K 1@b=0 4|1 16,BLK "
        "1@f,IE 1@f,M1 1@f,M2 1@f,1,SP 1@b=0 8|1 16,2X 1@f;R2 R3 R4 R5 R6 8@h;R7 8@h:/C1 4@h,C0 "
        "4@h;STATUS 8@h:/F 1@f,O 1@f,C 1@f,N 5@u;XS YS LINE RB RC RD RE RF 8@h;ISTAT 8@h:/7,L 1@f";
    const std::string tmsRegs =
        "R0 8@h:/6,M3 1@f,EV 1@f;R1 8@h:/K 1@b=0 4|1 16,BLK 1@f,IE 1@f,M1 1@f,M2 1@f,1,SP 1@b=0 8|1 "
        "16,2X 1@f;R2 R3 R4 R5 R6 8@h;R7 8@h:/C1 4@h,C0 4@h;STATUS 8@h:/F 1@f,5S 1@f,C 1@f,N 5@u";
    // Frame holds 16-bit pixels: 256 x 240 in Master System mode (256*240*2 = 122880 bytes) and
    // 256 x 192 on the TMS9918A (98304 bytes). Only the Master System list has CRAM, and it has 18
    // register bytes instead of 9.
    const std::vector<B> sms = {
        {"Frame", 122880, nullptr}, {"LineCoun", 4, "32"},      {"PixCoun", 4, "32"},
        {"Address", 2, "16@h"},     {"BusStage", 1, "8@h"},     {"BusRegs", 2, "BR@2 8@h"},
        {"Regs", 18, smsRegs.c_str()}, {"CRAM", 64, nullptr},   {"DC", 2, "16"},
        {"VRAM", 16384, nullptr},   {"FrameCount", 4, "32"},
    };
    const std::vector<B> tms = {
        {"Frame", 98304, nullptr}, {"LineCoun", 4, "32"},  {"PixCoun", 4, "32"},
        {"Address", 2, "16@h"},    {"BusStage", 1, "8@h"}, {"BusRegs", 2, "BR@2 8@h"},
        {"Regs", 9, tmsRegs.c_str()}, {"VRAM", 16384, nullptr}, {"FrameCount", 4, "32"},
    };
    for (int variant : {0, 1}) {
        Rig rig(variant);
        // Variant 1 is checked against the Master System list and variant 0 against the TMS list,
        // in that exact order.
        const auto &expected = variant ? sms : tms;
        const auto &map = rig.vdp->blocks();
        ASSERT_EQ(size_t(map.count()), expected.size()) << variant;
        for (int i = 0; i < map.count(); ++i) {
            const B &b = expected[size_t(i)];
            EXPECT_EQ(str(map.keyAt(i)), b.name);
            EXPECT_EQ(map.valueAt(i).size, b.size) << b.name;
            // None of the blocks asks the saver to reorder bytes.
            EXPECT_EQ(map.valueAt(i).byteSwizzle, 0) << b.name;
            const auto &props = map.valueAt(i).properties;
            if (b.type) {
                ASSERT_TRUE(props.contains(AString("type"))) << b.name;
                EXPECT_EQ(str(props.valueAt(props.indexOf(AString("type"))).toString()), b.type) << b.name;
            } else {
                EXPECT_FALSE(props.contains(AString("type"))) << b.name;
            }
        }
        const V &v = *rig.vdp;
        // The blocks point straight at the live fields. Regs sits at index 6 in both lists, and
        // VRAM and FrameCount are always the last two.
        EXPECT_EQ(map.valueAt(0).data, reinterpret_cast<const uint8_t *>(v.frame));
        EXPECT_EQ(map.valueAt(6).data, v.regs);
        EXPECT_EQ(map.valueAt(map.count() - 2).data, v.vram);
        EXPECT_EQ(map.valueAt(map.count() - 1).data, reinterpret_cast<const uint8_t *>(&v.frameCount));
    }
}

TEST(VdpSetup, RestoreReannouncesAChangedHeight)
{
    Rig rig(1);
    V &v = *rig.vdp;
    // Take a state in the 224-line mode.
    rig.regs({{0, 0x06}, {1, 0xD0}});
    ASSERT_EQ(rig.fe.screenModes.back().mode.height, 224);
    v.vram[5] = 0x77;
    // The snapshot is taken while the height is 224 and VRAM byte 5 holds 0x77.
    ATHash<AString, AData> saved;
    const auto &map = v.blocks();
    for (int i = 0; i < map.count(); ++i)
        saved.insert(map.keyAt(i), AData(map.valueAt(i).data, map.valueAt(i).size));

    // Dropping M1 returns the mode to 192 lines, so the restore below must announce 224 again.
    rig.regs({{1, 0xC0}});
    ASSERT_EQ(rig.fe.screenModes.back().mode.height, 192);
    v.vram[5] = 0;
    // frameChanged is cleared so that the restore setting it can be seen.
    v.frameChanged = 0;
    const size_t announced = rig.fe.screenModes.size();
    EXPECT_TRUE(v.restoreState(saved, 0));
    EXPECT_EQ(v.vram[5], 0x77);
    EXPECT_EQ(v.frameChanged, 1);
    // Exactly one new announcement is expected: 256 x 224, with the same overscan as at
    // construction.
    ASSERT_EQ(rig.fe.screenModes.size(), announced + 1);
    EXPECT_EQ(rig.fe.screenModes.back().mode.width, 256);
    EXPECT_EQ(rig.fe.screenModes.back().mode.height, 224);
    EXPECT_EQ(rig.fe.screenModes.back().mode.overscan, 3276);

    // Same height again: nothing announced; a wrong version restores nothing.
    EXPECT_TRUE(v.restoreState(saved, 0));
    EXPECT_EQ(rig.fe.screenModes.size(), announced + 1);
    EXPECT_FALSE(v.restoreState(saved, 7));
    EXPECT_EQ(rig.fe.screenModes.size(), announced + 1);
}

TEST(VdpSetup, RestoreWithDamagedCountersKeepsTimingSafe)
{
    Rig rig(1);
    V &v = *rig.vdp;
    ATHash<AString, AData> saved;
    struct Case { int32_t line, dot; };
    // Three damaged pairs are tried. The first is a huge line with a negative dot, the second a
    // negative line with a huge dot. The third holds values exactly one past the 60 Hz ranges of
    // 262 lines and 342 dots.
    for (const Case c : {Case{0x7FFFFFFF, -5}, Case{-1, 0x7FFFFFFF}, Case{262, 342}}) {
        // Only the two counter blocks are supplied, yet restoreState still returns true, so absent
        // blocks are not an error.
        saved.insert(AString("LineCoun"), AData(&c.line, 4));
        saved.insert(AString("PixCoun"), AData(&c.dot, 4));
        EXPECT_TRUE(v.restoreState(saved, 0));
        // 342 * 300 dots is more than a whole 262-line frame, so each counter has had room to wrap
        // back into range.
        for (int i = 0; i < 342 * 300; ++i)
            v.clock();
        // Whatever was restored, line must end in 0..261 and dot in 0..341.
        EXPECT_GE(v.line, 0);
        EXPECT_LT(v.line, 262);
        EXPECT_GE(v.dot, 0);
        EXPECT_LT(v.dot, 342);
    }
}

// ---- ports ------------------------------------------------------------------------------

// One port operation: C control write, W data write, R data read, S status read.
struct Op { char kind; uint8_t value; };

// Each case runs a sequence of port operations on a fresh rig. It then checks the address
// register, the control-byte latch stage, the read-ahead buffer busRegs[1] and the values read
// back.
TEST(VdpPorts, ProtocolTable)
{
    struct Case {
        const char *what;
        std::vector<Op> ops;
        uint16_t address;
        uint8_t latchStage;
        uint8_t readBuffer;
        std::vector<int> reads;   // values returned by R operations, in order
    };
    // In the read set-up case, C 0x34 then C 0x12 forms address 0x1234 with code 0, so the buffer
    // gets VRAM 0x1234 (0xAB) and the address steps to 0x1235. In the last case, C 0xFF twice
    // forms 0xFFFF. Two data writes then leave 0xC001, because the low 14 bits wrap while the top
    // two code bits stay.
    const Case cases[] = {
        {"write set-up then data", {{'C', 0x00}, {'C', 0x40}, {'W', 0x12}}, 0x4001, 0, 0x12, {}},
        {"read set-up loads the buffer", {{'C', 0x34}, {'C', 0x12}}, 0x1235, 0, 0xAB, {}},
        {"read returns the buffer and reads ahead", {{'C', 0x34}, {'C', 0x12}, {'R', 0}, {'R', 0}},
         0x1237, 0, 0x00, {0xAB, 0xCD}},
        {"address wraps within 14 bits", {{'C', 0xFF}, {'C', 0x7F}, {'W', 0x99}}, 0x4000, 0, 0x99, {}},
        {"read wraps too", {{'C', 0xFF}, {'C', 0x3F}}, 0x0000, 0, 0x5E, {}},
        {"first byte sets the low address at once", {{'C', 0x00}, {'C', 0x41}, {'C', 0x55}}, 0x4155, 1, 0x00, {}},
        {"status read resets the latch", {{'C', 0x34}, {'S', 0}, {'C', 0x00}, {'C', 0x41}}, 0x4100, 0, 0x00, {}},
        {"data write resets the latch", {{'C', 0x10}, {'W', 0x01}, {'C', 0x20}, {'C', 0x40}}, 0x4020, 0, 0x01, {}},
        {"data read resets the latch", {{'C', 0x10}, {'R', 0}, {'C', 0x20}, {'C', 0x40}}, 0x4020, 0, 0x00, {0}},
        {"register write keeps no code", {{'C', 0x07}, {'C', 0x87}}, 0x8707, 0, 0x00, {}},
        {"colour set-up", {{'C', 0x05}, {'C', 0xC0}, {'W', 0x3F}}, 0xC006, 0, 0x3F, {}},
        {"colour address runs past 0xFFFF", {{'C', 0xFF}, {'C', 0xFF}, {'W', 1}, {'W', 2}}, 0xC001, 0, 0x02, {}},
    };
    // Every case runs on both variants, each time with a new rig, so the protocol must match on
    // the TMS9918A and in Master System mode.
    for (int variant : {0, 1}) {
        for (const Case &c : cases) {
            Rig rig(variant);
            V &v = *rig.vdp;
            // These VRAM bytes are what the read cases expect: 0xAB and 0xCD after a read set-up
            // at 0x1234, and 0x5E when the address is 0x3FFF.
            v.vram[0x1234] = 0xAB;
            v.vram[0x1235] = 0xCD;
            v.vram[0x3FFF] = 0x5E;
            std::vector<int> reads;
            for (const Op &op : c.ops) {
                switch (op.kind) {
                case 'C': v.writeControl(op.value); break;
                case 'W': v.writeData(op.value); break;
                case 'R': reads.push_back(v.readData()); break;
                // Any kind other than C, W or R, here 'S', is a status read.
                default: v.readStatus(); break;
                }
            }
            EXPECT_EQ(v.address, c.address) << c.what << " variant " << variant;
            EXPECT_EQ(v.latchStage, c.latchStage) << c.what << " variant " << variant;
            // After a data write the buffer holds the written byte, as the write cases expect: for
            // example 0x12 after writing 0x12.
            EXPECT_EQ(v.busRegs[1], c.readBuffer) << c.what << " variant " << variant;
            EXPECT_EQ(reads, c.reads) << c.what << " variant " << variant;
        }
    }
}

TEST(VdpPorts, DataWritesLandInVramOrColourRam)
{
    for (int variant : {0, 1}) {
        Rig rig(variant);
        V &v = *rig.vdp;
        // Three bytes from 0x3FFE land at 0x3FFE, 0x3FFF and 0x0000, so the VRAM address wraps at
        // 16 KiB.
        rig.vram(0x3FFE, {1, 2, 3});
        EXPECT_EQ(v.vram[0x3FFE], 1);
        EXPECT_EQ(v.vram[0x3FFF], 2);
        EXPECT_EQ(v.vram[0x0000], 3);
        // Colour RAM index wraps at 32 entries (also on the TMS9918A, where it is unused).
        rig.cram(0x1F, {0x11, 0x22});
        EXPECT_EQ(v.cram[0x1F], 0x11);
        EXPECT_EQ(v.cram[0x00], 0x22);
        EXPECT_EQ(v.vram[0x0001], 0) << "colour writes never reach VRAM";
    }
    Rig gg(1);
    // In Game Gear mode the colour RAM index wraps at 64 entries instead of 32, so 0x3F is
    // followed by 0x00.
    gg.vdp->setGameGearMode();
    gg.cram(0x3F, {0x11, 0x22});
    EXPECT_EQ(gg.vdp->cram[0x3F], 0x11);
    EXPECT_EQ(gg.vdp->cram[0x00], 0x22);
}

TEST(VdpPorts, RegisterWritesByVariant)
{
    // The first control byte, 0x5C, is the value. The second selects the register from its low
    // bits, and only that register may change.
    struct Case { int variant; uint8_t second; int index; };
    const Case cases[] = {
        {0, 0x80, V::kR0}, {0, 0x87, V::kR7}, {0, 0x8F, V::kR7}, {0, 0xBA, V::kR2},
        {1, 0x87, V::kR7}, {1, 0x88, V::kR8}, {1, 0x89, V::kR9}, {1, 0x8A, V::kR10},
        {1, 0x8E, V::kR14}, {1, 0x92, V::kR2},
    };
    // Variant 0 keeps three index bits, so 0x8F writes R7 and 0xBA writes R2. Variant 1 keeps
    // four, so 0x88–0x8E reach R8–R14 and 0x92 writes R2.
    for (const Case &c : cases) {
        Rig rig(c.variant);
        uint8_t before[18];
        // All 18 register bytes are compared, so a write that also touches a neighbouring register
        // fails.
        std::memcpy(before, rig.vdp->regs, 18);
        rig.vdp->writeControl(0x5C);
        rig.vdp->writeControl(c.second);
        for (int i = 0; i < 18; ++i)
            EXPECT_EQ(rig.vdp->regs[i], i == c.index ? 0x5C : before[i])
                << "variant " << c.variant << " byte " << std::hex << int(c.second) << " index " << i;
    }
    // Register 15 of the Master System mode is not writable.
    Rig rig(1);
    uint8_t before[18];
    std::memcpy(before, rig.vdp->regs, 18);
    // Writing index 15 changes none of the 18 bytes. R15 instead takes R8's value during line
    // timing, as the horizontal scroll case below shows.
    rig.reg(15, 0x77);
    EXPECT_EQ(0, std::memcmp(before, rig.vdp->regs, 18));
}

TEST(VdpPorts, StatusReadReturnsAndClearsTheFlags)
{
    for (int variant : {0, 1}) {
        Rig rig(variant);
        V &v = *rig.vdp;
        // 0xE5 sets F, the second flag and C, plus N = 5. A read returns all of it and clears the
        // three flag bits, leaving 0x05.
        v.regs[V::kStatus] = 0xE5;
        v.regs[V::kIstat] = 1;
        v.latchStage = 1;
        EXPECT_EQ(v.readStatus(), 0xE5);
        EXPECT_EQ(v.regs[V::kStatus], 0x05) << "N survives";
        EXPECT_EQ(v.regs[V::kIstat], 0);
        // A status read also resets the control latch, so a pending first half of a control pair
        // is dropped.
        EXPECT_EQ(v.latchStage, 0);
        // The second read gives 0x05, because the flags stay cleared.
        EXPECT_EQ(v.readStatus(), 0x05);
    }
}

TEST(VdpPorts, EnablingTheFrameInterruptWithAPendingFlagRaisesIt)
{
    // On the TMS9918A, a write to R1 that turns IE (0x20) on while F (0x80) is already set raises
    // machine event 2 at once. Every other combination raises nothing, and the written value is
    // stored in all cases.
    struct Case { uint8_t oldR1, newR1, status; bool raised; };
    const Case cases[] = {
        {0x00, 0x20, 0x80, true},   // IE rising with F set
        {0x00, 0x20, 0x00, false},  // F clear
        {0x20, 0x20, 0x80, false},  // IE already set
        {0x00, 0xC0, 0x80, false},  // IE stays clear
    };
    for (const Case &c : cases) {
        Rig rig(0);
        rig.reg(1, c.oldR1);
        rig.vdp->regs[V::kStatus] = c.status;
        // Events from the first R1 write are cleared, so only the second write's effect is
        // counted.
        rig.machine.events.clear();
        rig.reg(1, c.newR1);
        EXPECT_EQ(rig.machine.events.size(), c.raised ? 1u : 0u) << std::hex << int(c.oldR1) << int(c.newR1);
        if (c.raised) {
            EXPECT_EQ(rig.machine.events[0].code, 2);
        }
        EXPECT_EQ(rig.vdp->regs[V::kR1], c.newR1);
    }
    // The Master System mode has no such rule: the machine watches the line.
    Rig sms(1);
    sms.reg(1, 0x00);
    sms.vdp->regs[V::kStatus] = 0x80;
    sms.reg(1, 0x20);
    EXPECT_TRUE(sms.machine.events.empty());
    // In Master System mode the same write raises no event, but the interrupt line reads as
    // active.
    EXPECT_TRUE(sms.vdp->interruptLine());
}

TEST(VdpPorts, ScreenHeightAnnouncements)
{
    struct Case { const char *what; std::vector<std::pair<int, uint8_t>> writes; std::vector<int> heights; };
    // R1 0xD0 sets M1 and 0xC8 sets M2; with M4 and M3 from R0 0x06 they give 224 and 240 lines.
    // R1 0xF0 and R0 0x26 only add IE and H8, which keep the height.
    const Case cases[] = {
        {"M1 with M4 and M3 gives 224", {{0, 0x06}, {1, 0xD0}}, {224}},
        {"M2 with M4 and M3 gives 240", {{0, 0x06}, {1, 0xC8}}, {240}},
        {"back to 192", {{0, 0x06}, {1, 0xD0}, {1, 0xC0}}, {224, 192}},
        {"R0 completes the mode", {{1, 0xD0}, {0, 0x06}}, {224}},
        {"unchanged height is not announced", {{0, 0x06}, {1, 0xD0}, {1, 0xF0}, {0, 0x26}}, {224}},
        {"mode 4 without M3 stays 192", {{0, 0x04}, {1, 0xD0}}, {}},
    };
    for (const Case &c : cases) {
        Rig rig(1);
        // Both mode registers are first zeroed and the announcement list emptied, so only the
        // case's own writes are counted.
        rig.regs({{0, 0x00}, {1, 0x00}});
        rig.fe.screenModes.clear();
        for (auto &w : c.writes)
            rig.reg(w.first, w.second);
        std::vector<int> heights;
        for (auto &m : rig.fe.screenModes) {
            heights.push_back(m.mode.height);
            EXPECT_EQ(m.mode.width, 256) << c.what;
            EXPECT_EQ(m.mode.format, 0x565) << c.what;
        }
        EXPECT_EQ(heights, c.heights) << c.what;
    }
    // The TMS9918A has one height; the Game Gear keeps its window.
    Rig tms(0);
    tms.regs({{0, 0x06}, {1, 0xD0}});
    // The TMS variant keeps its single construction announcement whatever the mode bits are.
    EXPECT_EQ(tms.fe.screenModes.size(), 1u);
    Rig gg(1);
    gg.vdp->setGameGearMode();
    // setGameGearMode announces a second mode of 160 x 144. Later height changes are not
    // announced, although activeLines still computes 224 from the mode bits.
    ASSERT_EQ(gg.fe.screenModes.size(), 2u);
    EXPECT_EQ(gg.fe.screenModes[1].mode.width, 160);
    EXPECT_EQ(gg.fe.screenModes[1].mode.height, 144);
    EXPECT_EQ(gg.fe.screenModes[1].mode.overscan, 3276);
    gg.regs({{0, 0x06}, {1, 0xD0}});
    EXPECT_EQ(gg.fe.screenModes.size(), 2u);
    EXPECT_EQ(gg.vdp->activeLines(0x06, 0xD0), 224);
}

// ---- timing ------------------------------------------------------------------------------

struct Timing { int pal; uint8_t r0, r1; int height; };
// Indexes 0–2 are 60 Hz and 3–5 are 50 Hz, each at 192, 224 and 240 lines. The V counter and
// frame-end cases refer to them by index.
const Timing kTimings[] = {
    {0, 0x06, 0xC0, 192}, {0, 0x06, 0xD0, 224}, {0, 0x06, 0xC8, 240},
    {1, 0x06, 0xC0, 192}, {1, 0x06, 0xD0, 224}, {1, 0x06, 0xC8, 240},
};

TEST(VdpTiming, VCounterBreakPoints)
{
    struct Case { int timing; int line; int value; };
    const Case cases[] = {
        // 60 Hz, 192 lines
        {0, 0, 0xD5}, {0, 42, 0xFF}, {0, 43, 0x00}, {0, 234, 0xBF}, {0, 261, 0xDA},
        // 60 Hz, 224 lines: 0x00-0xEA then 0xE5-0xFF
        {1, 0, 0xE5}, {1, 26, 0xFF}, {1, 27, 0x00}, {1, 261, 0xEA},
        // 60 Hz, 240 lines
        {2, 0, 0xF3}, {2, 12, 0xFF}, {2, 13, 0x00}, {2, 18, 0x05}, {2, 19, 0x00}, {2, 261, 0xF2},
        // 50 Hz, 192 lines: 0x00-0xF2 then 0xBA-0xFF, no jump before 0x00
        {3, 0, 0xBA}, {3, 69, 0xFF}, {3, 70, 0x00}, {3, 312, 0xF2},
        // 50 Hz, 224 lines: 0x00-0x02 then 0xCA-0xFF
        {4, 0, 0xCA}, {4, 53, 0xFF}, {4, 54, 0x00}, {4, 311, 0x01}, {4, 312, 0x02},
        // 50 Hz, 240 lines: 0x00-0x0A then 0xD2-0xFF
        {5, 0, 0xD2}, {5, 45, 0xFF}, {5, 46, 0x00}, {5, 312, 0x0A},
    };
    // Each case uses a new rig with pal set before the mode writes. The height is checked first,
    // so a wrong activeLines shows up as its own failure.
    for (const Case &c : cases) {
        const Timing &t = kTimings[c.timing];
        Rig rig(1);
        rig.vdp->pal = uint8_t(t.pal);
        rig.regs({{0, t.r0}, {1, t.r1}});
        ASSERT_EQ(rig.vdp->activeLines(t.r0, t.r1), t.height);
        rig.vdp->line = c.line;
        // Only the low 8 bits of the counter are compared.
        EXPECT_EQ(rig.vdp->vCounter() & 0xFF, c.value)
            << "pal " << t.pal << " height " << t.height << " line " << c.line;
    }
    // The TMS9918A counts like the 192-line mode.
    Rig tms(0);
    tms.vdp->line = 0;
    EXPECT_EQ(tms.vdp->vCounter() & 0xFF, 0xD5);
}

TEST(VdpTiming, HCounterFollowsTheDot)
{
    Rig rig(1);
    struct Case { int pal, dot, value; };
    // The cases fit half the dots past dot 46 at 60 Hz, or past dot 44 at 50 Hz, rounded down. For
    // example, (341 - 46) / 2 gives 147 and (0 - 46) / 2 gives -23.
    for (const Case c : {Case{0, 0, -23}, Case{0, 46, 0}, Case{0, 341, 147}, Case{1, 44, 0}, Case{1, 339, 147}}) {
        rig.vdp->pal = uint8_t(c.pal);
        rig.vdp->dot = c.dot;
        EXPECT_EQ(rig.vdp->hCounter(), c.value) << c.pal << " " << c.dot;
    }
}

TEST(VdpTiming, FrameEndLineForEveryTiming)
{
    // The end comes on the line after the display. For 192 lines that is 43 + 192 + 1 = 236 at 60
    // Hz and 70 + 192 + 1 = 263 at 50 Hz, where 43 and 70 are the lines that read 0x00 in the V
    // counter cases.
    const int expected[6] = {236, 252, 260, 263, 279, 287};
    for (int i = 0; i < 6; ++i) {
        const Timing &t = kTimings[i];
        Rig rig(1);
        rig.vdp->pal = uint8_t(t.pal);
        // IE (0x20) is added to R1, so each frame end also raises one machine event.
        rig.regs({{0, t.r0}, {1, uint8_t(t.r1 | 0x20)}});
        std::vector<int> ends;
        // Two whole frames are run: 262 lines per frame at 60 Hz and 313 at 50 Hz.
        const int lines = t.pal ? 313 : 262;
        for (int n = 0; n < 2 * lines; ++n) {
            rig.vdp->runLine();
            if (rig.vdp->regs[V::kStatus] & V::kStatusF) {
                ends.push_back(rig.vdp->line);
                // Reading the status clears F, so the next frame's end is seen as a new setting
                // and raises a new event.
                rig.vdp->readStatus();
            }
        }
        EXPECT_EQ(ends, std::vector<int>({expected[i], expected[i]})) << "timing " << i;
        ASSERT_EQ(rig.machine.events.size(), 2u) << "timing " << i;
        EXPECT_EQ(rig.machine.events[0].line, expected[i]);
        EXPECT_EQ(rig.vdp->frameCount, 2);
    }
    // 60 Hz, 192 lines: the end comes at V counter 0xC1.
    Rig rig(0);
    while (!(rig.vdp->regs[V::kStatus] & V::kStatusF))
        rig.vdp->runLine();
    EXPECT_EQ(rig.vdp->vCounter(), 0xC1);
}

TEST(VdpTiming, FrameInterruptIsRaisedOnceUntilTheFlagIsRead)
{
    Rig rig(0);
    // R1 0xE0 turns on IE together with the display.
    rig.reg(1, 0xE0);
    for (int n = 0; n < 262 * 3; ++n)
        rig.vdp->runLine();
    // F is never read over three frames, so only the first frame end raises an event.
    EXPECT_EQ(rig.machine.events.size(), 1u) << "F stays set: no new request";
    rig.vdp->readStatus();
    for (int n = 0; n < 262; ++n)
        rig.vdp->runLine();
    // After the status read, the next frame end raises the second event.
    EXPECT_EQ(rig.machine.events.size(), 2u);
    // Without IE the flag is still set, but nothing is raised.
    Rig quiet(0);
    quiet.reg(1, 0xC0);
    for (int n = 0; n < 262; ++n)
        quiet.vdp->runLine();
    EXPECT_TRUE(quiet.machine.events.empty());
    EXPECT_TRUE(quiet.vdp->regs[V::kStatus] & V::kStatusF);
}

TEST(VdpTiming, LineInterrupts)
{
    // every(first, step, last) lists first, first + step, and so on, up to last.
    auto every = [](int first, int step, int last) {
        std::vector<int> v;
        for (int l = first; l <= last; l += step)
            v.push_back(l);
        return v;
    };
    struct Case { uint8_t r10; std::vector<int> lines; };
    const Case cases[] = {
        {0, every(43, 1, 235)},      // every display line and the line after
        {2, every(45, 3, 235)},
        {191, {234}},
        {192, {235}},
        {193, {}},
    };
    for (const Case &c : cases) {
        Rig rig(1);
        // R0 0x16 sets IE1 as well as M4 and M3. R1 0xC0 leaves IE off, so only line interrupts
        // make events.
        rig.regs({{0, 0x16}, {1, 0xC0}, {10, c.r10}});
        // Two frames; the program acknowledges each request at once.
        std::vector<int> lines;
        for (int n = 0; n < 262 * 2; ++n) {
            rig.vdp->runLine();
            if (!rig.machine.events.empty()) {
                lines.push_back(rig.machine.events.back().line);
                EXPECT_TRUE(rig.vdp->interruptLine());
                rig.machine.events.clear();
                // The status read clears the line flag, which drops the interrupt line.
                rig.vdp->readStatus();
                EXPECT_FALSE(rig.vdp->interruptLine());
            }
        }
        std::vector<int> twice = c.lines;
        twice.insert(twice.end(), c.lines.begin(), c.lines.end());
        // Both frames must give the same lines.
        EXPECT_EQ(lines, twice) << "R10 " << int(c.r10);
    }
}

TEST(VdpTiming, LineInterruptPendingBlocksNewRequestsAndIE1GatesThem)
{
    Rig rig(1);
    rig.regs({{0, 0x16}, {1, 0xC0}, {10, 0}});
    for (int n = 0; n < 262; ++n)
        rig.vdp->runLine();
    EXPECT_EQ(rig.machine.events.size(), 1u);
    EXPECT_EQ(rig.machine.events[0].line, 43);

    // With IE1 clear the flag is set but no request is made.
    Rig off(1);
    // R0 0x06 leaves IE1 clear.
    off.regs({{0, 0x06}, {1, 0xC0}, {10, 0}});
    for (int n = 0; n < 50; ++n)
        off.vdp->runLine();
    EXPECT_TRUE(off.machine.events.empty());
    EXPECT_EQ(off.vdp->regs[V::kIstat], 1);
    EXPECT_FALSE(off.vdp->interruptLine());
    // Setting IE1 while the line flag is pending turns the interrupt line on at once, before any
    // further line runs.
    off.reg(0, 0x16);
    EXPECT_TRUE(off.vdp->interruptLine());
}

TEST(VdpTiming, LineCounterReloadsOutsideTheDisplay)
{
    Rig rig(1);
    rig.regs({{0, 0x06}, {1, 0xC0}, {10, 50}});
    for (int n = 0; n < 42; ++n)
        rig.vdp->runLine();
    // Before the display the counter keeps being reloaded, so after 42 lines it equals R10.
    EXPECT_EQ(rig.vdp->lineCounter, 50);
    rig.vdp->runLine();    // line 43, the first display line
    EXPECT_EQ(rig.vdp->lineCounter, 49);
    rig.reg(10, 7);        // takes effect at the next reload
    rig.vdp->runLine();
    // The new R10 does not change the running count, which goes on from 49 to 48.
    EXPECT_EQ(rig.vdp->lineCounter, 48);
}

TEST(VdpTiming, DotsPerLineAndTheEventsWithinALine)
{
    for (int pal : {0, 1}) {
        Rig rig(1);
        rig.vdp->pal = uint8_t(pal);
        // A line is 342 dots at 60 Hz and 340 at 50 Hz.
        const int dots = pal ? 340 : 342;
        int lineAdvances = 0, firstAdvance = -1, secondAdvance = -1;
        for (int n = 1; n <= dots * 2; ++n) {
            const int before = rig.vdp->line;
            rig.vdp->clock();
            if (rig.vdp->line != before) {
                ++lineAdvances;
                (firstAdvance < 0 ? firstAdvance : secondAdvance) = n;
            }
        }
        EXPECT_EQ(lineAdvances, 2);
        // The line number changes when dot reaches 39, not 0. The first advance therefore comes on
        // call 39 and the next one a full line later, and after two lines' worth of calls dot is
        // back at 0.
        EXPECT_EQ(firstAdvance, 39);
        EXPECT_EQ(secondAdvance - firstAdvance, dots);
        EXPECT_EQ(rig.vdp->dot, 0);
    }
}

TEST(VdpTiming, DotPacedEventsComeAtTheirDots)
{
    Rig rig(1);
    V &v = *rig.vdp;
    // IE1, IE and R10 = 0 make both the frame end and a line interrupt happen within the first
    // frame.
    rig.regs({{0, 0x16}, {1, 0xE0}, {10, 0}});
    // Frame end: at dot 39 of the line after the display.
    while (!(v.regs[V::kStatus] & V::kStatusF))
        v.clock();
    EXPECT_EQ(v.line, 236);
    EXPECT_EQ(v.dot, 39);
    // Line interrupt: at dot 41 of the first display line.
    v.readStatus();
    while (v.line != 43)
        v.clock();
    EXPECT_EQ(v.dot, 39);
    EXPECT_EQ(v.regs[V::kIstat], 0);
    v.clock();
    EXPECT_EQ(v.regs[V::kIstat], 0);
    v.clock();
    EXPECT_EQ(v.regs[V::kIstat], 1);
    // Drawing: display line 0 is stored at dot 43.
    v.cram[0] = 0x3F;
    v.clock();
    EXPECT_NE(v.frame[0], 0xFFFF);
    v.clock();
    EXPECT_EQ(v.frame[0], 0xFFFF);
}

// clockDots(n) is n calls of clock(), and no dot before the planned one
// turns the interrupt line on or ends the frame: checked over three frames
// of both timings and heights, in chunks of varying size, with the line
// counter, the line interrupt switched on and off and a restored line number
// out of range.
TEST(VdpTiming, ClockingManyDotsIsClockingEachAndTheLinePlanHolds)
{
    for (int pal : {0, 1}) {
        for (uint8_t r1 : {uint8_t(0xE0), uint8_t(0xF0)}) {
            // Rig a advances in chunks with clockDots and rig b dot by dot with clock. After each
            // chunk, every counter, register, the frame count and the number of events must agree.
            Rig a(1), b(1);
            for (Rig *r : {&a, &b}) {
                r->vdp->pal = uint8_t(pal);
                r->regs({{0, 0x16}, {1, r1}, {10, 5}});
            }
            // A fixed linear congruential sequence gives chunk lengths of 1 to 700 dots, so each
            // run is repeatable.
            uint32_t seed = 7;
            int chunk = 0;
            while (b.vdp->frameCount < 3) {
                seed = seed * 1103515245u + 12345u;
                const int n = int(seed >> 16) % 700 + 1;
                // Every fifth chunk, both rigs get the same register write and status read,
                // alternating IE1 off (0x06) and on (0x16).
                if (++chunk % 5 == 0) {
                    // A program switching IE1 and clearing the flags.
                    const uint8_t r0 = (chunk / 5) % 2 ? 0x06 : 0x16;
                    a.reg(0, r0);
                    b.reg(0, r0);
                    a.vdp->readStatus();
                    b.vdp->readStatus();
                }
                if (chunk == 40) {
                    a.vdp->line = b.vdp->line = 400;
                }
                // The plan is read from b before the chunk starts, and it must be at least one dot
                // ahead.
                const int planned = b.vdp->dotsToLineEvent();
                ASSERT_GE(planned, 1);
                const bool on = b.vdp->interruptLine();
                const int frames = b.vdp->frameCount;
                a.vdp->clockDots(n);
                for (int i = 1; i <= n; ++i) {
                    b.vdp->clock();
                    // Before the planned dot, the frame count may not change and an inactive
                    // interrupt line may not turn on. At or after that dot, either may happen.
                    if (i < planned) {
                        ASSERT_EQ(b.vdp->frameCount, frames) << "pal " << pal << " dot " << i << " of " << planned;
                        if (!on) {
                            ASSERT_FALSE(b.vdp->interruptLine()) << "pal " << pal << " dot " << i << " of " << planned;
                        }
                    }
                }
                ASSERT_EQ(a.vdp->dot, b.vdp->dot);
                ASSERT_EQ(a.vdp->line, b.vdp->line);
                ASSERT_EQ(a.vdp->lineCounter, b.vdp->lineCounter);
                ASSERT_EQ(std::vector<uint8_t>(a.vdp->regs, a.vdp->regs + 18),
                          std::vector<uint8_t>(b.vdp->regs, b.vdp->regs + 18));
                ASSERT_EQ(a.vdp->frameCount, b.vdp->frameCount);
                ASSERT_EQ(a.machine.events.size(), b.machine.events.size());
            }
            // The whole 256 x 240 buffer must match at the end, so both paths also drew the same
            // pixels.
            EXPECT_EQ(std::vector<uint16_t>(a.vdp->frame, a.vdp->frame + 256 * 240),
                      std::vector<uint16_t>(b.vdp->frame, b.vdp->frame + 256 * 240));
        }
    }
}

TEST(VdpTiming, HorizontalScrollIsLatchedAtDot21)
{
    Rig rig(1);
    V &v = *rig.vdp;
    for (int n = 0; n < 30; ++n)
        v.clock();
    rig.reg(8, 0x10);
    // R8 takes the new value at once, while R15 keeps the old one until it is latched.
    EXPECT_EQ(v.regs[V::kR8], 0x10);
    EXPECT_EQ(v.regs[V::kR15], 0x00);
    while (v.dot != 20)
        v.clock();
    EXPECT_EQ(v.regs[V::kR15], 0x00);
    v.clock();
    // The copy into R15 happens on the clock that reaches dot 21.
    EXPECT_EQ(v.regs[V::kR15], 0x10);
    // runLine latches at the start of its line.
    rig.reg(8, 0x22);
    // runLine copies R8 into R15 at the start of its line.
    v.runLine();
    EXPECT_EQ(v.regs[V::kR15], 0x22);
}

TEST(VdpTiming, DotAndLinePacingDrawTheSameFrame)
{
    // Both rigs get the same mode, scroll values, R10 = 3, colours and VRAM pattern.
    auto setup = [](Rig &rig) {
        rig.regs({{0, 0x06}, {1, 0xE0}, {8, 0x1B}, {9, 0x20}, {10, 3}});
        for (int i = 0; i < 32; ++i)
            rig.vdp->cram[i] = uint8_t(i * 7 + 1);
        for (int i = 0; i < 0x3800; ++i)
            rig.vdp->vram[i] = uint8_t(i * 37 + (i >> 7));
        for (int i = 0; i < 0x700; ++i)
            rig.vdp->vram[0x3800 + i] = uint8_t(i % 3 ? i : i >> 3);
        rig.vdp->vram[0x3F00 + 8] = 0xD0;   // eight sprites
    };
    // One rig at a time: each fake host is the process-wide one while it lives.
    std::vector<uint16_t> lineFrame, dotFrame;
    size_t lineEvents = 0, dotEvents = 0;
    {
        Rig rig(1);
        setup(rig);
        // One rig runs whole lines to the end of the frame, and the other runs single dots until
        // the frame count first rises. Both must draw the same 256 x 192 picture.
        rig.runToFrameEnd();
        lineFrame = rig.lastFrame();
        lineEvents = rig.machine.events.size();
    }
    {
        Rig rig(1);
        setup(rig);
        while (rig.vdp->frameCount == 0)
            rig.vdp->clock();
        dotFrame = rig.lastFrame();
        dotEvents = rig.machine.events.size();
    }
    ASSERT_EQ(lineFrame.size(), 256u * 192u);
    EXPECT_EQ(lineFrame, dotFrame);
    // R0 0x06 leaves IE1 off and R1 0xE0 sets IE, so exactly one frame interrupt is expected from
    // each rig.
    EXPECT_EQ(lineEvents, 1u);
    EXPECT_EQ(dotEvents, 1u);
}

// ---- frame output -------------------------------------------------------------------------

TEST(VdpOutput, OnlyChangedFramesArePresented)
{
    Rig rig(0);
    // The display is turned on (R1 0xC0) with backdrop colour 4 in R7.
    rig.regs({{1, 0xC0}, {7, 0x04}});
    rig.runToFrameEnd();
    // The first frame is presented because reset left frameChanged set. Its pixels take 256 * 192
    // * 2 = 98304 bytes.
    ASSERT_EQ(rig.fe.frames.size(), 1u);
    EXPECT_TRUE(rig.fe.frames[0].hasPixels);
    EXPECT_EQ(rig.fe.frames[0].pixels.size(), 256u * 192u * 2u);
    rig.runToFrameEnd();
    rig.runToFrameEnd();
    EXPECT_EQ(rig.fe.frames.size(), 1u) << "a still picture is not uploaded again";
    EXPECT_EQ(rig.vdp->frameCount, 3);

    rig.reg(7, 0x06);   // new backdrop: every pixel changes
    rig.runToFrameEnd();
    EXPECT_EQ(rig.fe.frames.size(), 2u);
    // Pixel 0 now shows palette entry 6, the new backdrop.
    EXPECT_EQ(rig.lastFrame()[0], rig.vdp->tmsPalette[6]);

    // Rewriting a pixel with the same value does not mark the frame.
    rig.vdp->frameChanged = 0;
    // putPixel marks the frame only when the stored value differs.
    rig.vdp->putPixel(10, 10, rig.vdp->tmsPalette[6]);
    EXPECT_EQ(rig.vdp->frameChanged, 0);
    rig.vdp->putPixel(10, 10, 0x1234);
    EXPECT_EQ(rig.vdp->frameChanged, 1);

    // The counter is run once a frame.
    EXPECT_EQ(rig.fe.counters[0].starts, 4);
    EXPECT_EQ(rig.fe.counters[0].stops, 4);
}

TEST(VdpOutput, HalfRateShowsOnlyOddFrames)
{
    Rig rig(0);
    rig.vdp->halfRateOutput = 1;
    rig.reg(1, 0xC0);
    std::vector<int> shownAt;
    for (int f = 0; f < 6; ++f) {
        // Changing R7 every frame makes each frame a changed one, so only the half-rate rule
        // decides what is shown.
        rig.reg(7, uint8_t(f + 2));   // a new picture every frame
        const size_t before = rig.fe.frames.size();
        rig.runToFrameEnd();
        if (rig.fe.frames.size() != before)
            shownAt.push_back(f);
    }
    // Of frames 0 to 5, only 1, 3 and 5 are presented.
    EXPECT_EQ(shownAt, std::vector<int>({1, 3, 5}));
}

TEST(VdpOutput, HalfRateKeepsItsParityAcrossARestore)
{
    // The frames a half-rate game shows follow the count, which a state
    // carries; a state saved before the count was a block restarts it at 0.
    auto run = [](Rig &rig, int frames) {
        std::vector<int> shownAt;
        for (int f = 0; f < frames; ++f) {
            rig.reg(7, uint8_t(f + 2));
            const size_t before = rig.fe.frames.size();
            rig.runToFrameEnd();
            if (rig.fe.frames.size() != before)
                shownAt.push_back(f);
        }
        return shownAt;
    };
    auto snapshot = [](vdlpTMS99XXA &v) {
        ATHash<AString, AData> s;
        const auto &map = v.blocks();
        for (int i = 0; i < map.count(); ++i)
            s.insert(map.keyAt(i), AData(map.valueAt(i).data, map.valueAt(i).size));
        return s;
    };
    Rig a(0);
    a.vdp->halfRateOutput = 1;
    a.reg(1, 0xC0);
    // Rig a runs 3 frames, is saved with frameCount 3, and then runs 4 more.
    run(a, 3);
    const ATHash<AString, AData> saved = snapshot(*a.vdp);
    const std::vector<int> goingOn = run(a, 4);

    Rig b(0);
    b.vdp->halfRateOutput = 1;
    // Rig b, restored with the same version, must present the same frames that a presented after
    // the save.
    ASSERT_TRUE(b.vdp->restoreState(saved, b.vdp->version()));
    EXPECT_EQ(b.vdp->frameCount, 3);
    EXPECT_EQ(run(b, 4), goingOn);

    ATHash<AString, AData> old = saved;
    // Without the FrameCount block the restore still succeeds, and the count starts from 0.
    old.remove(AString("FrameCount"));
    ASSERT_TRUE(b.vdp->restoreState(old, b.vdp->version()));
    EXPECT_EQ(b.vdp->frameCount, 0);
}

TEST(VdpOutput, BackColourIsTheBackdropWidenedTo8Bits)
{
    struct Case { int variant; bool gameGear; uint8_t r0, r7, cram; int r, g, b; };
    // The expected values fit each 16-bit colour's fields scaled to 0..255 and rounded down.
    // 0x529F has fields 10, 20 and 31: 10*255/31 gives 82, 20*255/63 gives 80, and 31 gives 255.
    const Case cases[] = {
        {0, false, 0x00, 0x0F, 0, 255, 255, 255},
        {0, false, 0x00, 0x04, 0, 82, 80, 255},       // 0x529F
        {0, false, 0x00, 0x01, 0, 0, 0, 0},
        {1, false, 0x06, 0x03, 0x15, 82, 85, 82},     // colour RAM 16 + 3
        {1, false, 0x00, 0x04, 0x15, 82, 80, 255},    // TMS mode on the Master System
        {1, true, 0x06, 0x03, 0xFF, 0, 0, 0},         // Game Gear: black
    };
    for (const Case &c : cases) {
        Rig rig(c.variant);
        if (c.gameGear)
            rig.vdp->setGameGearMode();
        rig.regs({{0, c.r0}, {1, 0xC0}, {7, c.r7}});
        // Colour RAM entry 19 is 16 plus R7's low bits (3). The Game Gear case also fills bytes 38
        // and 39.
        rig.vdp->cram[19] = c.cram;
        rig.vdp->cram[38] = c.cram;
        rig.vdp->cram[39] = c.cram;
        rig.runToFrameEnd();
        // Each run reports exactly one back colour, for screen 0.
        ASSERT_EQ(rig.fe.backColors.size(), 1u);
        const auto &bc = rig.fe.backColors[0];
        EXPECT_EQ(bc.screen, 0);
        EXPECT_EQ(bc.red, c.r) << int(c.r7) << " variant " << c.variant;
        EXPECT_EQ(bc.green, c.g) << int(c.r7) << " variant " << c.variant;
        EXPECT_EQ(bc.blue, c.b) << int(c.r7) << " variant " << c.variant;
    }
}

} // namespace
