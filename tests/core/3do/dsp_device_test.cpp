// DSP device: blocks, reset, data address map, register operands, ARM side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adata.h"
#include "dsp_asm.h"

using namespace dspasm;

namespace {

// CLIO's side of the five bindings, with a log of the calls.
struct FifoBus : ADelegateAllow
{
    // Each bound call appends one entry here; the tests compare either the whole vector or only
    // its first entry, with an empty string standing for no call.
    std::vector<std::string> log;
    // Each pop returns this value and then increments it, so successive pops yield 0x1000, 0x1001,
    // 0x1002 and a test can tell which pop filled which word.
    uint16_t nextSample = 0x1000;

    // The status is offset by the FIFO number so a read can be traced to its FIFO: FIFO 12 reads
    // 0x20C.
    uint16_t inStatus(int n) { log.push_back("in" + std::to_string(n)); return uint16_t(0x200 + n); }
    uint16_t outStatus(int n) { log.push_back("out" + std::to_string(n)); return uint16_t(0x300 + n); }
    uint16_t pop(int n) { log.push_back("pop" + std::to_string(n)); return nextSample++; }
    // Values are logged in decimal, so writing 0x77 to output FIFO 3 logs "w3=119".
    void write(int n, uint16_t v) { log.push_back("w" + std::to_string(n) + "=" + std::to_string(v)); }
    // The address is logged in decimal too: a write to 0x3EE with 0x77 logs "n1006=119".
    void notify(uint16_t a, uint16_t v) { log.push_back("n" + std::to_string(a) + "=" + std::to_string(v)); }

    // A test must call this before touching a FIFO or mailbox address if it expects logged calls;
    // the FIFO pop test later unbinds three of the five bindings to check the unbound results.
    void bind(dsp3DO &d)
    {
        d.fifoInStatus.bind<&FifoBus::inStatus>(this);
        d.fifoOutStatus.bind<&FifoBus::outStatus>(this);
        d.fifoPop.bind<&FifoBus::pop>(this);
        d.fifoWrite.bind<&FifoBus::write>(this);
        d.mailboxNotify.bind<&FifoBus::notify>(this);
    }
};

// Copies by explicit length, so the resulting std::string holds exactly the AString's bytes for
// gtest comparison.
std::string text(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

using DspDevice = DspFixture;

}  // namespace

// The device's block table must list exactly these names, in this order, with these byte sizes and
// layout strings; memory blocks carry no "type" property.
TEST_F(DspDevice, BlocksInOrderWithLayouts)
{
    struct Row { const char *name; int size; const char *type; };
    const Row rows[] = {
        {"NMem", 4096, nullptr}, {"EIRam", 256, nullptr}, {"IRam", 512, nullptr},
        {"EORam", 512, nullptr}, {"PC", 2, "16@h"}, {"LR", 4, "16@h"}, {"RBASE", 2, "16@h"},
        {"RMAP", 2, "16@h"}, {"M1", 2, "16"}, {"M2", 2, "16"}, {"A1", 2, "16"}, {"A2", 2, "16"},
        {"Y", 4, "32"}, {"AluFlags", 4, "32:27@F,X 1@f,Z 1@f,V 1@f,N 1@f,C 1@f"},
        {"OperandMask", 2, "16@h"}, {"JustBrunch", 1, "8@f"}, {"Work", 1, "8@f"},
        {"CountDown", 2, "16@s"}, {"RunControl", 4, "32@h"}, {"ComputeWait", 4, "32@s"},
        {"Prefetch", 2, "16@h"}, {"RndSeed", 4, "32@h"},
    };
    const ATHash<AString, deviceBlock> &b = dsp->blocks();
    // Any block added to or removed from the device also needs a row here, or this count check
    // fails before the per-row loop runs.
    ASSERT_EQ(b.count(), int(sizeof rows / sizeof rows[0]));
    // Index i into the hash is matched against row i, so the hash is expected to keep its
    // insertion order.
    for (int i = 0; i < b.count(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(text(b.keyAt(i)), rows[i].name);
        const deviceBlock &blk = b.valueAt(i);
        EXPECT_EQ(blk.size, rows[i].size);
        EXPECT_EQ(blk.byteSwizzle, 0);
        const int t = blk.properties.indexOf("type");
        if (rows[i].type) {
            ASSERT_GE(t, 0);
            EXPECT_EQ(text(blk.properties.valueAt(t).toString()), rows[i].type);
        } else {
            EXPECT_LT(t, 0);
        }
    }
    // Blocks point at the live members.
    EXPECT_EQ(b.valueAt(b.indexOf("AluFlags")).data, reinterpret_cast<uint8_t *>(&dsp->AluFlags));
    // Each block's data pointer is compared with the device member itself, so reading or writing
    // the block reaches the live register.
    EXPECT_EQ(b.valueAt(b.indexOf("OperandMask")).data, reinterpret_cast<uint8_t *>(&dsp->OperandMask));
    EXPECT_EQ(b.valueAt(b.indexOf("NMem")).data, reinterpret_cast<uint8_t *>(dsp->NMem));
}

TEST_F(DspDevice, ResetConstantsAndKeptRegisters)
{
    // Non-default values in registers and memories make it visible which ones reset clears and
    // which it leaves alone.
    dsp->Y = 0x12345000;
    dsp->M1 = 7;
    dsp->A2 = -3;
    dsp->AluFlags = 0x15;
    dsp->LR = 0x44;
    dsp->IRam[3] = 9;
    dsp->EIRam[4] = 9;
    dsp->EORam[5] = 9;
    dsp->NMem[2047] = 1;
    dsp->RBASE = 8;
    dsp->RMAP = 3;
    dsp->OperandMask = 0x1F;
    dsp->JustBrunch = 1;
    dsp->ComputeWait = 5;
    // Reset copies the host's random seed into RndSeed, which the check of RndSeed below confirms.
    host.randomSeed = 0xCAFE;
    dsp->reset();

    // NMem is a 4096-byte block of 16-bit words, so 2048 words are checked, ending at the word set
    // to 1 above.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(dsp->NMem[i], 0x8380) << i;
    EXPECT_EQ(dsp->IRam[3], 0);
    EXPECT_EQ(dsp->EIRam[4], 0);
    EXPECT_EQ(dsp->EORam[5], 0);
    // Reset leaves EORam[0xEF] one above CountDown (0x238 against 0x237), matching restart(true),
    // which sets CountDown to EORam[0xEF] minus one.
    EXPECT_EQ(dsp->EORam[0xEF], 0x238);
    EXPECT_EQ(dsp->CountDown, 0x237);
    EXPECT_EQ(dsp->RunControl, 4u);
    EXPECT_TRUE(dsp->Work);
    // The word at address 0 is already held in Prefetch, so the PC points one word further.
    EXPECT_EQ(dsp->PC, 1);
    EXPECT_EQ(dsp->Prefetch, 0x8380);
    EXPECT_EQ(dsp->RndSeed, 0xCAFEu);
    EXPECT_EQ(dsp->RBASE, 0);
    EXPECT_EQ(dsp->RMAP, 0);
    EXPECT_EQ(dsp->OperandMask, 0);
    EXPECT_FALSE(dsp->JustBrunch);
    EXPECT_EQ(dsp->ComputeWait, 0);
    EXPECT_TRUE(dsp->codeChanged);
    // Kept across reset.
    EXPECT_EQ(dsp->Y, 0x12345000u);
    // None of Y, M1, A2, AluFlags or LR is written by reset.
    EXPECT_EQ(dsp->M1, 7);
    EXPECT_EQ(dsp->A2, -3);
    EXPECT_EQ(dsp->AluFlags, 0x15u);
    EXPECT_EQ(dsp->LR, 0x44u);
}

TEST_F(DspDevice, AfterResetEveryFetchIsSleep)
{
    // With the run bit set, each pullSample fetches the word that reset stored everywhere; that
    // fetch clears Work and leaves the PC where it was.
    dsp->RunControl = 1;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dsp->Prefetch, 0x8380);
        dsp->pullSample();
        EXPECT_FALSE(dsp->Work);
    }
    EXPECT_EQ(dsp->PC, 1);
}

TEST_F(DspDevice, ReadMapOverEveryAddressClass)
{
    FifoBus bus;
    bus.bind(*dsp);
    // EIRam holds 128 words; IRam and EORam hold 256 each.
    for (int i = 0; i < 128; ++i)
        dsp->EIRam[i] = uint16_t(0xE000 + i);
    for (int i = 0; i < 256; ++i) {
        dsp->IRam[i] = uint16_t(0x1000 + i);
        dsp->EORam[i] = uint16_t(0x3000 + i);
    }
    dsp->PC = 0x123;
    // CountDown is signed: -5 reads back at 0xEF as the 16-bit value 0xFFFB.
    dsp->CountDown = -5;

    struct Row { uint16_t address; uint16_t value; const char *call; };
    // Traced rows: 0x080 to 0x0FF mostly mirror EIRam by the low 7 bits (0x0CF reads EIRam[0x4F]);
    // 0x0D0-0x0DC give input status 0-12 and 0x0E0-0x0E3 output status 0-3; 0x0DD and 0x0DE read
    // 0; 0x0EB-0x0ED read EORam; 0x0EE is the PC and 0x0EF is CountDown; 0x100-0x2FF read IRam by
    // the low byte (0x2F5 reads IRam[0xF5]); 0x300 and above read 0.
    const Row rows[] = {
        {0x000, 0xE000, ""}, {0x06F, 0xE06F, ""}, {0x070, 0xE070, ""}, {0x07E, 0xE07E, ""},
        {0x07F, 0xE07F, ""}, {0x080, 0xE000, ""}, {0x0CF, 0xE04F, ""},
        {0x0D0, 0x200, "in0"}, {0x0DC, 0x20C, "in12"}, {0x0DD, 0, ""}, {0x0DE, 0, ""},
        {0x0DF, 0xE05F, ""}, {0x0E0, 0x300, "out0"}, {0x0E3, 0x303, "out3"},
        {0x0E4, 0xE064, ""}, {0x0E9, 0xE069, ""},
        {0x0EB, 0x30EB, ""}, {0x0EC, 0x30EC, ""}, {0x0ED, 0x30ED, ""},
        {0x0EE, 0x123, ""}, {0x0EF, 0xFFFB, ""},
        {0x0FD, 0xE07D, ""}, {0x0FF, 0xE07F, ""},
        {0x100, 0x1000, ""}, {0x1F5, 0x10F5, ""}, {0x2F5, 0x10F5, ""}, {0x2FF, 0x10FF, ""},
        {0x300, 0, ""}, {0x3FE, 0, ""}, {0x7FF, 0, ""}, {0xFFFF, 0, ""},
    };
    for (const Row &r : rows) {
        bus.log.clear();
        // Only the first logged call is compared, so a read that triggered two calls would still
        // pass if the first one matched.
        EXPECT_EQ(dsp->ireadh(r.address), r.value) << std::hex << r.address;
        EXPECT_EQ(bus.log.empty() ? std::string() : bus.log.front(), r.call) << std::hex << r.address;
    }
}

// A read at 0x70+n returns the current sample without popping; a read at 0xF0+n returns that same
// word and then refills EIRam[0x70+n] from the FIFO.
TEST_F(DspDevice, FifoPopReturnsCurrentSampleAndLoadsTheNext)
{
    FifoBus bus;
    bus.bind(*dsp);
    dsp->EIRam[0x73] = 0x4444;
    EXPECT_EQ(dsp->ireadh(0x73), 0x4444);   // current sample, no pop
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(dsp->ireadh(0xF3), 0x4444);
    EXPECT_EQ(bus.log, std::vector<std::string>{"pop3"});
    EXPECT_EQ(dsp->EIRam[0x73], 0x1000);
    EXPECT_EQ(dsp->ireadh(0xF3), 0x1000);
    EXPECT_EQ(dsp->EIRam[0x73], 0x1001);
    // EIRam[0x7C] still holds its reset value 0, which is returned before the pop stores 0x1002.
    EXPECT_EQ(dsp->ireadh(0xFC), 0);        // FIFO 12
    EXPECT_EQ(dsp->EIRam[0x7C], 0x1002);

    // Unbound: status reads 0 and a pop loads 0.
    dsp->fifoPop.unbind();
    // With the bindings removed, status reads give 0 and a pop stores 0, while the word already in
    // EIRam is still returned first.
    dsp->fifoInStatus.unbind();
    dsp->fifoOutStatus.unbind();
    EXPECT_EQ(dsp->ireadh(0xF3), 0x1001);
    EXPECT_EQ(dsp->EIRam[0x73], 0);
    EXPECT_EQ(dsp->ireadh(0xD1), 0);
    EXPECT_EQ(dsp->ireadh(0xE1), 0);
}

TEST_F(DspDevice, WriteMapOverEveryAddressClass)
{
    FifoBus bus;
    bus.bind(*dsp);
    // Each row gives the single word index expected to change in EIRam, IRam and EORam, or -1 for
    // none.
    struct Row { uint16_t address; int eiWord; int iWord; int eoWord; const char *call; };
    // Each row writes 0x77 to a fresh device state; -1: that memory is unchanged.
    const Row rows[] = {
        {0x000, -1, -1, -1, ""}, {0x0FF, -1, -1, -1, ""},
        {0x100, -1, 0x00, -1, ""}, {0x1F5, -1, 0xF5, -1, ""}, {0x2F5, -1, 0xF5, -1, ""},
        {0x300, -1, -1, 0x00, ""}, {0x3EB, -1, -1, 0xEB, ""}, {0x3EF, -1, -1, 0xEF, ""},
        {0x3EE, -1, -1, 0xEE, "n1006=119"},
        {0x3F0, -1, -1, -1, "w0=119"}, {0x3F3, -1, -1, -1, "w3=119"},
        {0x3F4, -1, -1, 0xF4, ""}, {0x3FD, -1, -1, -1, ""}, {0x3FE, -1, -1, 0xFE, ""},
        {0x3FF, -1, -1, 0xFF, ""}, {0x4FE, -1, -1, 0xFE, ""},
    };
    // Traced rows: 0x000-0x0FF write nothing; 0x100-0x2FF write IRam by the low byte; 0x3EE both
    // stores and notifies the mailbox; 0x3F0-0x3F3 go to an output FIFO without storing; 0x3FD is
    // dropped; 0x4FE lands in EORam[0xFE].
    for (const Row &r : rows) {
        SCOPED_TRACE(r.address);
        bus.log.clear();
        // Snapshots taken before each write let every word of all three memories be compared, not
        // just the one expected to change.
        uint16_t ei[128], ir[256], eo[256];
        std::memcpy(ei, dsp->EIRam, sizeof ei);
        std::memcpy(ir, dsp->IRam, sizeof ir);
        std::memcpy(eo, dsp->EORam, sizeof eo);
        dsp->iwriteh(r.address, 0x77);
        for (int i = 0; i < 128; ++i)
            EXPECT_EQ(dsp->EIRam[i], i == r.eiWord ? 0x77 : ei[i]);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(dsp->IRam[i], i == r.iWord ? 0x77 : ir[i]);
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(dsp->EORam[i], i == r.eoWord ? 0x77 : eo[i]);
        EXPECT_EQ(bus.log.empty() ? std::string() : bus.log.front(), r.call);
        // IRam and EORam are cleared between rows so each row starts from the same state; EIRam is
        // never expected to change, so it is not cleared.
        std::memset(dsp->IRam, 0, sizeof dsp->IRam);
        std::memset(dsp->EORam, 0, sizeof dsp->EORam);
    }
}

// readMailbox packs a status into the high 16 bits and the data into the low 16: writing 0xBEEF at
// 0x3ED gives status 4, the write at 0x3EC moves the status to 5, and the ARM side's writeMailbox
// gives status 8 with its own data.
TEST_F(DspDevice, MailboxBetweenDspAndArm)
{
    dsp->iwriteh(0x3ED, 0xBEEF);
    EXPECT_EQ(dsp->readMailbox(), (4u << 16) | 0xBEEF);
    dsp->iwriteh(0x3EC, 0);
    EXPECT_EQ(dsp->readMailbox(), (5u << 16) | 0xBEEF);
    dsp->writeMailbox(0x1234);
    EXPECT_EQ(dsp->readMailbox(), (8u << 16) | 0x1234);
    // The DSP side sees the same status at 0xEC and the same data at 0xED.
    EXPECT_EQ(dsp->ireadh(0xEC), 8);
    EXPECT_EQ(dsp->ireadh(0xED), 0x1234);
}

// RegAddress XORs the low three bits of r into RBASE and sets bit 8 from a table chosen by RMAP;
// for RBASE 0x10, RMAP 0 and r 5, half[0][5] is '1', so the result is (5^0x10)|0x100 = 0x115.
TEST_F(DspDevice, RegisterOperandForEveryMapping)
{
    // Bit 8 by RMAP for registers 0-15, written out per mode.
    const char *const half[9] = {
        "0000111100001111", "0000111100001111", "0000111100001111", "0000111100001111",
        "0000000011111111", "1111111100000000", "0000000000001111", "0000111111111111",
        "0000111100001111",   // 8 and above behave as 0-3
    };
    // 9 stands for every RMAP value of 8 or more, which the last table row maps like modes 0-3.
    const uint16_t rmaps[9] = {0, 1, 2, 3, 4, 5, 6, 7, 9};
    for (uint16_t rbase : {0, 0x10, 0xFC}) {
        for (int m = 0; m < 9; ++m) {
            dsp->RBASE = rbase;
            dsp->RMAP = rmaps[m];
            for (uint16_t r = 0; r < 16; ++r) {
                // With RBASE 0xFC the XOR clears bits inside the base: r 3 gives 0xFF, and bit 8
                // is then added from the table.
                const uint16_t expect = uint16_t(((r & 7) ^ rbase) | (half[m][r] == '1' ? 0x100 : 0));
                EXPECT_EQ(dsp->RegAddress(r), expect) << "rbase " << rbase << " rmap " << rmaps[m] << " r " << r;
            }
        }
    }
    dsp->RBASE = 0x10;
    dsp->RMAP = 0;
    EXPECT_EQ(dsp->RegAddress(5), 0x115);
    EXPECT_EQ(dsp->RegAddress(2), 0x012);
    dsp->RMAP = 5;
    EXPECT_EQ(dsp->RegAddress(2), 0x112);
    // r 10 keeps only its low bits, 2, and half[5][10] is '0', so the result is 0x012.
    EXPECT_EQ(dsp->RegAddress(10), 0x012);
}

TEST_F(DspDevice, ArmSideWindow)
{
    // ARM address 0x85 lands in EIRam[5]; 0x100 falls outside the window and changes no word.
    dsp->writeEIRam(0x85, 0x55);
    EXPECT_EQ(dsp->EIRam[5], 0x55);
    dsp->writeEIRam(0x100, 0x66);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(dsp->EIRam[i], i == 5 ? 0x55 : 0) << i;

    dsp->EORam[0xFE] = 0xAAAA;
    // The ARM read of 0x3FE maps to EORam[0xFE]; 0x2FF is outside the EORam window and reads 0.
    EXPECT_EQ(dsp->readEORam(0x3FE), 0xAAAA);
    EXPECT_EQ(dsp->readEORam(0x2FF), 0);

    // Run bit: bit 0 only, bit 2 cleared by the write; idle reads add 1.
    EXPECT_EQ(dsp->readRunControl(), 4u);        // after reset: working, bit 2
    // Only bit 0 of the written value is kept, and the write also drops the bit 2 that reset left
    // set.
    dsp->writeRunControl(0xFF);
    EXPECT_EQ(dsp->RunControl, 1u);
    dsp->Work = 0;
    EXPECT_EQ(dsp->readRunControl(), 1u);
    dsp->writeRunControl(0);
    EXPECT_EQ(dsp->readRunControl(), 1u);
    dsp->Work = 1;
    EXPECT_EQ(dsp->readRunControl(), 0u);

    // Noise from either side steps the same generator.
    dsp->RndSeed = 1;
    // Both readNoise and reading 0xEA advance the shared RndSeed; swapping which one is called
    // first gives the same 0x41C6, 0x167E sequence.
    EXPECT_EQ(dsp->readNoise(), 0x41C6);
    EXPECT_EQ(dsp->ireadh(0xEA), 0x167E);
    dsp->RndSeed = 1;
    EXPECT_EQ(dsp->ireadh(0xEA), 0x41C6);
    EXPECT_EQ(dsp->readNoise(), 0x167E);
}

TEST_F(DspDevice, RestartWithAndWithoutBudget)
{
    dsp->NMem[0] = 0x1234;
    dsp->EORam[0xEF] = 100;
    dsp->RunControl = 1;
    dsp->RBASE = 4;
    dsp->RMAP = 2;
    dsp->OperandMask = 3;
    dsp->JustBrunch = 1;
    dsp->ComputeWait = 2;
    dsp->Work = 0;
    dsp->PC = 77;
    // With the budget flag set, CountDown becomes EORam[0xEF] minus one (100 gives 99), bit 2 is
    // added to RunControl (1 gives 5), and NMem[0] is loaded into Prefetch with the PC set to 1.
    dsp->restart(true);
    EXPECT_EQ(dsp->CountDown, 99);
    EXPECT_EQ(dsp->RunControl, 5u);
    EXPECT_EQ(dsp->RBASE, 0);
    EXPECT_EQ(dsp->RMAP, 0);
    EXPECT_EQ(dsp->OperandMask, 0);
    EXPECT_FALSE(dsp->JustBrunch);
    EXPECT_EQ(dsp->ComputeWait, 0);
    EXPECT_TRUE(dsp->Work);
    EXPECT_EQ(dsp->PC, 1);
    EXPECT_EQ(dsp->Prefetch, 0x1234);
    dsp->restart(false);
    // Without the budget flag, CountDown takes the fixed reset value 0x237 whatever EORam[0xEF]
    // holds.
    EXPECT_EQ(dsp->CountDown, 0x237);
}

TEST_F(DspDevice, RestoreMarksCodeChangedAndCopiesBlocks)
{
    dsp->codeChanged = false;
    ATHash<AString, AData> saved;
    AData pc;
    // The block bytes are stored low byte first: 0x34 then 0x02 restore PC as 0x234.
    pc.resize(2);
    pc.data()[0] = 0x34;
    pc.data()[1] = 0x02;
    saved.insert("PC", pc);
    // Restoring the state also raises codeChanged, as reset does.
    EXPECT_TRUE(dsp->restoreState(saved, 0));
    EXPECT_EQ(dsp->PC, 0x234);
    EXPECT_TRUE(dsp->codeChanged);
    EXPECT_EQ(dsp->version(), 0);
}

TEST_F(DspDevice, GeneratedCodeNamesShareTheRegisters)
{
    // Each of these names shares its storage with a register, so a write through one is read back
    // through the other.
    dsp->nrc = 0x1111;
    EXPECT_EQ(dsp->Prefetch, 0x1111);
    dsp->RBSR = 0x22;
    EXPECT_EQ(dsp->LR, 0x22u);
    dsp->DSPPCNT = 300;
    EXPECT_EQ(dsp->CountDown, 300);
    dsp->just_branch = true;
    EXPECT_TRUE(dsp->JustBrunch);
    dsp->RBASEx4 = 0x18;
    EXPECT_EQ(dsp->RBASE, 0x18);
    dsp->REGi = 5;
    EXPECT_EQ(dsp->RMAP, 5);
    // Y is a 32-bit unsigned value, so -4096 reads back as 0xFFFFF000.
    dsp->_Y = -4096;
    EXPECT_EQ(dsp->Y, 0xFFFFF000u);
    dsp->_M1 = 3;
    EXPECT_EQ(dsp->M1, 3);
    dsp->eiram[3] = 7;
    EXPECT_EQ(dsp->EIRam[3], 7);
    dsp->iram[3] = 8;
    EXPECT_EQ(dsp->IRam[3], 8);
    dsp->eoram[3] = 9;
    EXPECT_EQ(dsp->EORam[3], 9);

    // The flag bitfields live inside AluFlags: C is bit 0, X is bit 4 and N is bit 3, so C=1 and
    // X=5 give 0x11, and then N=C gives 0x19.
    dsp->AluFlags = 0;
    dsp->flags.C = 1;
    dsp->flags.X = 5;                       // only the low bit counts
    EXPECT_EQ(dsp->AluFlags, 0x11u);
    dsp->flags.N = dsp->flags.C;
    EXPECT_EQ(dsp->AluFlags, 0x19u);
    EXPECT_EQ(dsp->flags.V, 0u);
    // OP_MASK is an alias for OperandMask, not a bit of AluFlags.
    dsp->flags.OP_MASK = 0x1F;
    EXPECT_EQ(dsp->OperandMask, 0x1F);
    EXPECT_EQ(dsp->brunch_rom, dspConditionMasks);
    dsp->tmp_clock = 12;
    EXPECT_EQ(dsp->batchStart, 12);
    // Bit 12 acts as the sign: 0x1000 becomes -4096, 0x1FFF becomes -1, and 0x0FFF stays positive.
    EXPECT_EQ(dsp3DO::dspExSign12(0x1FFF), -1);
    EXPECT_EQ(dsp3DO::dspExSign12(0x0FFF), 0x0FFF);
    EXPECT_EQ(dsp3DO::dspExSign12(0x1000), -4096);
}

// The helpers of the generated natives do what the data map does at the same
// special addresses.
TEST_F(DspDevice, NativeHelpersFollowTheDataMap)
{
    // Each helper must match the data-map access at the same address, including the FIFO calls it
    // logs.
    FifoBus bus;
    bus.bind(*dsp);
    dsp->EIRam[0x75] = 0x5151;
    // Like a read at 0xF5, this returns the word already stored at EIRam[0x75] and then refills
    // that word from the first pop (0x1000).
    EXPECT_EQ(dsp->EInFIFOStore(5, 0x75), 0x5151);
    EXPECT_EQ(dsp->EIRam[0x75], 0x1000);
    EXPECT_EQ(dsp->EInFIFOStat(12), dsp->ireadh(0xDC));
    EXPECT_EQ(dsp->EOutFIFOStat(3), dsp->ireadh(0xE3));
    bus.log.clear();
    dsp->EOutFIFO(2, 9);
    dsp->EORam[0xEE] = 0x44;
    // The interrupt sends the mailbox notification with address 1006 and the current EORam[0xEE]
    // value (0x44 is 68), as a write at 0x3EE would.
    dsp->GenerateInterrupt();
    EXPECT_EQ(bus.log, (std::vector<std::string>{"w2=9", "n1006=68"}));
    dsp->EORam[0xEB] = 1;
    dsp->EORam[0xEC] = 2;
    dsp->EORam[0xED] = 3;
    EXPECT_EQ(dsp->AudioOutStatus(), dsp->ireadh(0xEB));
    EXPECT_EQ(dsp->Sema4Status(), dsp->ireadh(0xEC));
    EXPECT_EQ(dsp->Sema4Data(), dsp->ireadh(0xED));
    dsp->RndSeed = 1;
    // fastrand steps the same seed as the 0xEA read, so the two calls yield the usual 0x41C6,
    // 0x167E sequence.
    EXPECT_EQ(dsp->fastrand(), 0x41C6);
    EXPECT_EQ(dsp->ireadh(0xEA), 0x167E);
}

// The shift helpers of the natives against the interpreter's shifter, over
// every code and flag state that clip and rotate read.
TEST_F(DspDevice, NativeShiftHelpersMatchTheInterpreter)
{
    // Four inputs times 32 codes times 32 flag states make 4096 cases, and both the shifted value
    // and the resulting flags must match.
    const uint32_t inputs[] = {0x8421F000, 0x7FFFF000, 0x00001000, 0xFFFFF000};
    for (uint32_t in : inputs) {
        for (uint32_t code = 0; code < 32; ++code) {
            for (uint32_t fl = 0; fl < 32; ++fl) {
                // shiftValue updates ref in place, while dspBShift writes the flags through the
                // bitfields in AluFlags, so both start from the same five bits.
                uint32_t ref = fl;
                const uint32_t want = dsp3DO::shiftValue(in, code, ref);
                dsp->AluFlags = fl;
                const int32_t got = dsp3DO::dspBShift(int32_t(in), code, dsp->flags.V, dsp->flags.C,
                                                      dsp->flags.N);
                ASSERT_EQ(uint32_t(got), want) << std::hex << in << " code " << code << " flags " << fl;
                ASSERT_EQ(dsp->AluFlags, ref) << std::hex << in << " code " << code << " flags " << fl;
            }
        }
        // 0x10 sets only X and leaves C clear before the rotate; for input 0x00001000 the expected
        // value is 0x11000, and C afterwards equals the input's top bit.
        dsp->AluFlags = 0x10;
        EXPECT_EQ(uint32_t(dsp3DO::dspRRX(int32_t(in), dsp->flags.C)), uint32_t(((in << 1) & 0xFFFE0000u) | 0x10000u | (in & 0xF000u)));
        EXPECT_EQ(dsp->flags.C, in >> 31);
        // With the second argument 0 the value passes through unchanged; with it 1, the third
        // argument picks 0x80000000 or 0x7FFFF000 for every input.
        EXPECT_EQ(uint32_t(dsp3DO::dspCLIP(int32_t(in), 1, 0)), 0x80000000u);
        EXPECT_EQ(uint32_t(dsp3DO::dspCLIP(int32_t(in), 1, 1)), 0x7FFFF000u);
        EXPECT_EQ(uint32_t(dsp3DO::dspCLIP(int32_t(in), 0, 1)), in);
    }
}
