// DSP native-code generator: whole texts of small assembled programs, the
// statement forms of each instruction family and the constant-address
// tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp_3do_gen.h"
#include "dsp_asm.h"

using namespace dspasm;

namespace {

// Copies the AString's bytes by its length rather than up to a terminator, so the text is taken
// whole and needs no trailing zero.
std::string str(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

// Builds a record whose leading member is true, with only type and value set and flags, width and
// offset zero; the hostile-relocation test passes one alongside relocations.
dspRelocation resource(uint32_t type, uint32_t value, const char *name)
{
    return dspRelocation{true, type, value, 0, 0, 0, AString(name)};
}

// Builds a record whose leading member is false, with the type fixed at 3. In these tests flags 0
// means the word is patched, 1 keeps its number and 2 starts a chain. Width 10 masks to 0x3FF, 13
// to 0x1FFF and 4 to 0xF, as ArithmeticStatements shows.
dspRelocation relocation(uint16_t flags, uint8_t width, int offset, const char *name)
{
    return dspRelocation{false, 3, 0, flags, width, offset, AString(name)};
}

// Runs the generator over the words and records and returns its text. The name is used both in the
// function's name and in its entrylist array.
std::string gen(const std::vector<uint16_t> &code, const char *name = "p",
                const std::vector<dspRelocation> &records = {})
{
    return str(dspGenerateNative(code.data(), int(code.size()), name, records.data(),
                                 int(records.size())));
}

bool has(const std::string &text, const std::string &piece)
{
    return text.find(piece) != std::string::npos;
}

// Restarts each search one character after the last match, so overlapping matches count: "aa"
// occurs twice in "aaa".
size_t occurrences(const std::string &text, const std::string &piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

}  // namespace

// MOV [0],[0] reads below 0x100 from eiram and writes nothing there, so only the read expression
// is left, costing 2 clocks. The close loads nrc from the Sleep word at 2 and sets PC just past
// it. The program has no label any jump can reach, so no switch is emitted and the entry list
// holds only its leading 0.
TEST(DspGenerator, StraightProgramWithoutRecords)
{
    // thru: MOV [0], [0]; Sleep; terminator.
    const std::string t = gen({0x9800, 0x8000, SLEEP, 0x8000}, "thru_4_A8SE4T");
    EXPECT_EQ(t,
              "int dsp3DO::thru_4_A8SE4T(uint32 location)\n{\n"
              "\n\tint32 aluA,aluB;\n\n"
              "//label_0x0:\n"
              "\teiram[0x0]; //addr<0x100 - no write;\n"
              "\tDSPPCNT-=2;\n\n"
              "\tnrc=NMem[location+0x2];\n"
              "\tPC=location+0x3;\n"
              "\treturn 0;\n\n"
              "}\n\n"
              "const uint32 entrylist_thru_4_A8SE4T[]={0};\n\n");
}

// The operand 0x100 is iram[0x0]. A1 goes into the upper half, so the decrement is 0x1000 and Y is
// masked to its top 20 bits. Z tests the upper 16 bits and X tests bits 12 to 15. The ALU costs 2
// clocks plus 2 of branch wait, giving 4. A taken backward branch first compares the clocks used
// since tmp_clock with 568. If over, it saves the loop head as PC, loads nrc from the delay-slot
// word at 3 and returns; otherwise it charges the delay slot and jumps to the label. The loop head
// 0x0 becomes a resume entry.
TEST(DspGenerator, CountDownLoopWithBudgetCheck)
{
    // 0: [0x100] <= Y <= A1 - 1 {A1 <= [0x100]}; 2: BranchIf (!Z) 0; 3: NOP.
    const std::string t = gen({alu(1, MA1, MY, 7), addr(0x100, false, true), branchIf(21, 0),
                               NOP, SLEEP, 0x8000},
                              "loop");
    EXPECT_EQ(t,
              "int dsp3DO::loop(uint32 location)\n{\n"
              "\n\tint32 aluA,aluB;\n\n"
              "\tswitch(PC-location)\n\t{\n\tcase 0x0:\n\t\tgoto label_0x0;\n\t}\n\n"
              "label_0x0:\n"
              "\t_A1=(iram[0x0]);\n"
              "\taluA=(((int32)_A1)<<16);\n"
              "\taluB=0x1000;\n"
              "\t_Y=(aluA-0x1000)&0xfffff000;\n"
              "\tflags.C=SUBCFLAG(aluA,aluB,_Y);\n"
              "\tflags.V=SUBVFLAG(aluA,aluB,_Y);\n"
              "\tif(((uint32)_Y)>>16)flags.Z=0; else flags.Z=1;\n"
              "\tif(_Y<0)flags.N=1; else flags.N=0;\n"
              "\tif(_Y&0xf000)flags.X=0; else flags.X=1;\n"
              "\tDSPPCNT-=4;\n"
              "\tiram[0x0]=((uint32)_Y)>>16;\n"
              "\n"
              "//label_0x2:\n"
              "\tDSPPCNT--;\n"
              "\tif((brunch_rom[flags.X|(flags.Z<<1)|(flags.V<<2)|(flags.N<<3)|(flags.C<<4)]>>(21))&1)\n"
              "\t{\n"
              "\t\tif((uint16)(tmp_clock-DSPPCNT)>568){\n"
              "\t\t\tPC=location+0x0;\n"
              "\t\t\tjust_branch=true;\n"
              "\t\t\tDSPPCNT--;\n"
              "\t\t\tnrc=NMem[location+0x3];\n"
              "\t\t\treturn 0;\n\n"
              "\t\t}\n"
              "\t\tDSPPCNT--;\n"
              "\t\tgoto label_0x0;\n"
              "\t}\n"
              "//label_0x3:\n"
              "\tDSPPCNT--;\n\n"
              "\tnrc=NMem[location+0x4];\n"
              "\tPC=location+0x5;\n"
              "\treturn 0;\n\n"
              "}\n\n"
              "const uint32 entrylist_loop[]={0, 0x0};\n\n");
}

TEST(DspGenerator, BranchForms)
{
    // One case: a description for the failure message, the words, the relocation records, and text
    // pieces that must and must not appear.
    struct Row
    {
        const char *what;
        std::vector<uint16_t> code;
        std::vector<dspRelocation> records;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Jump targets: 2 is a forward goto with no budget check. 1 jumps to itself and gets the
    // check. 4 is the Sleep word, so it leaves through PC. A target read from a patched word is
    // masked to 10 bits. With flag 1 the target keeps its number and becomes a goto again. A
    // call's return point gets its own label and entry.
    const Row rows[] = {
        {"forward branch: a goto without the budget check",
         {jump(2), NOP, NOP, NOP, SLEEP, 0x8000},
         {},
         {"\tDSPPCNT--;\n\tDSPPCNT--;\n\tgoto label_0x2;\n", "label_0x2:\n", "case 0x2:"},
         {"568", "if("}},
        {"branch to itself: the check",
         {NOP, jump(1), NOP, SLEEP, 0x8000},
         {},
         {"if((uint16)(tmp_clock-DSPPCNT)>568){\n\t\tPC=location+0x1;\n", "goto label_0x1;"},
         {}},
        {"branch as the last instruction leaves the function",
         {NOP, NOP, jump(0), SLEEP, 0x8000},
         {},
         {"\tPC=location+0x0;\n\tjust_branch=true;\n\tDSPPCNT--;\n\tnrc=NMem[location+0x3];\n"
          "\treturn 0;\n\n"},
         {"568", "\tDSPPCNT--;\n\tgoto"}},
        {"target at the program's end is outside",
         {jump(4), NOP, NOP, NOP, SLEEP, 0x8000},
         {},
         {"\tPC=location+0x4;\n\tjust_branch=true;\n"},
         {"goto", "switch"}},
        {"relocated target is read from the loaded code",
         {NOP, jump(0), NOP, SLEEP, 0x8000},
         {relocation(0, 10, 1, "x")},
         {"\tPC=NMem[location+0x1]&0x3FF;\n\tjust_branch=true;\n"},
         {"goto", "switch"}},
        {"code-relative target keeps its number: a goto",
         {NOP, jump(0), NOP, SLEEP, 0x8000},
         {relocation(1, 10, 1, "x")},
         {"goto label_0x0;", "label_0x0:\n"},
         {"NMem[location+0x1]"}},
        {"BranchFrom after a branch gives it its target",
         {jump(3), branchFrom(1), NOP, NOP, SLEEP, 0x8000},
         {},
         {"DSPPCNT--;\n\tgoto label_0x1;", "case 0x3:", "case 0x1:", "label_0x1:\n",
          "label_0x3:\n"},
         {"DSPPCNT--;\n\tgoto label_0x3;"}},
        {"delay slot: register base and mask run on the taken path",
         {NOP, jump(0), setRBase(5), setMask(3), NOP, SLEEP, 0x8000},
         {},
         {"\tDSPPCNT--;\n\tRBASEx4=(0x5)<<2;\n\tgoto label_0x0;\n"},
         {}},
        {"delay slot: Rts leaves",
         {NOP, jump(0), RTS, NOP, SLEEP, 0x8000},
         {},
         {"\tDSPPCNT--;\n\tPC=RBSR;\n\tjust_branch=true;\n\tnrc=NMem[location+0x3];\n\treturn 0;\n\n"
          "\tgoto label_0x0;\n"},
         {}},
        {"call: return point labelled and listed",
         {call(0x200), NOP, NOP, SLEEP, 0x8000},
         {},
         {"\tPC=location+0x200;\n\tjust_branch=true;\n\tDSPPCNT--;\n\tRBSR=location+0x1;\n"
          "\tnrc=NMem[location+0x1];\n\treturn 0;\n\n",
          "case 0x1:\n\t\tgoto label_0x1;\n", "label_0x1:\n", "[]={0, 0x1};"},
         {"case 0x200"}},
        {"relocated call: its target listed too",
         {NOP, call(0), NOP, SLEEP, 0x8000},
         {relocation(0, 10, 1, "sub")},
         {"\tPC=NMem[location+0x1]&0x3FF;\n", "[]={0, 0x2, 0x0};", "label_0x0:\n"},
         {}},
        {"call as the last instruction marks the closing record",
         {NOP, NOP, call(0x300), SLEEP, 0x8000},
         {},
         {"label_0x3:\n\tnrc=NMem[location+0x3];\n\tPC=location+0x4;\n"},
         {}},
    };
    // Every row runs under the default name "p", so expected pieces can name labels and entry
    // lists directly.
    for (const Row &r : rows) {
        const std::string t = gen(r.code, "p", r.records);
        for (const std::string &p : r.present)
            EXPECT_TRUE(has(t, p)) << r.what << ": missing\n" << p << "\nin\n" << t;
        for (const std::string &p : r.absent)
            EXPECT_FALSE(has(t, p)) << r.what << ": unexpected " << p << "\nin\n" << t;
    }
}

// Flags are computed only as far as a later reader needs them. The wait before a conditional
// branch is charged on the instruction ahead of it.
TEST(DspGenerator, FlagLookAheadAndBranchWait)
{
    const uint16_t andY = alu(1, MA1, MY, 10);     // Y <= A1 & Y, clock class 2
    const uint16_t passY = alu(0, MY, MY, 0);      // Y <= Y, clock class 1
    const uint16_t adc = alu(1, MA1, MY, 3);       // Y <= A1 + C
    // Address 0x120, which lands in iram[0x20].
    const uint16_t a = addr(0x120);
    struct Row
    {
        const char *what;
        std::vector<uint16_t> code;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // An AND with Y costs 2 clocks. With a conditional branch next it costs 2 plus a 2-clock wait,
    // giving DSPPCNT-=4. With an unconditional jump next it stays at 2. With an add-with-carry
    // next, only C is written. When Sleep follows, no flag and no aluA statement is emitted at
    // all.
    const Row rows[] = {
        {"Sleep next: no flags", {andY, a, SLEEP, NOP, 0x8380, 0x8000},
         {"\tDSPPCNT-=2;\n"}, {"flags.", "aluA="}},
        {"last instruction: all five", {NOP, andY, a, SLEEP, 0x8000},
         {"\tflags.C=0;\n", "\tflags.V=0;\n", "flags.Z=1;", "flags.N=1;", "flags.X=1;"}, {}},
        {"moves, then a branch: all five", {andY, a, movAddr(0x101), imm(1), jump(7), NOP, NOP,
                                            SLEEP, 0x8000},
         {"flags.C=0;", "flags.V=0;", "flags.Z=1;", "flags.N=1;", "flags.X=1;",
          "\tDSPPCNT-=2;\n"},
         {}},
        {"a carry reader next: C only", {andY, a, adc, a, SLEEP, NOP, SLEEP, 0x8000},
         {"\tflags.C=0;\n\tDSPPCNT-=2;\n"}, {"flags.V=", "flags.Z=", "flags.N=", "flags.X="}},
        {"conditional branch next: the wait added", {andY, a, branchIf(21, 4), NOP, NOP, SLEEP,
                                                     0x8000},
         {"\tDSPPCNT-=4;\n"}, {}},
        {"unconditional jump next: no wait", {andY, a, jump(4), NOP, NOP, SLEEP, 0x8000},
         {"\tDSPPCNT-=2;\n"}, {"DSPPCNT-=4"}},
        {"class 1 before a branch", {passY, branchIf(21, 3), NOP, NOP, SLEEP, 0x8000},
         {"\t_Y=(_Y)&0xfffff000;\n", "\tDSPPCNT-=2;\n"}, {}},
    };
    // Default name and no records; each row is checked only for pieces it must contain or must
    // lack.
    for (const Row &r : rows) {
        const std::string t = gen(r.code);
        for (const std::string &p : r.present)
            EXPECT_TRUE(has(t, p)) << r.what << ": missing " << p << "\nin\n" << t;
        for (const std::string &p : r.absent)
            EXPECT_FALSE(has(t, p)) << r.what << ": unexpected " << p << "\nin\n" << t;
    }
}

// Each row gives pieces of one instruction's statements. The right-shift row ORs 0x80 into the
// instruction, moving code 9 to entry 25 of the shift table, an unsigned >>16; code 11 gives a
// plain >>5.
TEST(DspGenerator, ArithmeticStatements)
{
    struct Row
    {
        const char *what;
        std::vector<uint16_t> code;
        std::vector<std::string> present;
    };
    const Row rows[] = {
        {"indirect operands cost a clock each",
         {alu(2, MA1, MA2, 2), addr(0x110, true), addr(0x111, true), NOP, SLEEP, 0x8000},
         {"\t_A1=(ireadh(iram[0x10]));\n\t_A2=(ireadh(iram[0x11]));\n",
          "\tDSPPCNT-=5;\n"}},
        {"product with both multiplier operands",
         {alu(2, MP, MY, 0, 0, true), imm(3), immLong(0x1000), NOP, SLEEP, 0x8000},
         {"\t_M1=(0x3);\n\t_M2=(0x1000);\n",
          "\t_Y=((((((int32)_M2)*((int32)_M1))<<1)&0xfffff000))&0xfffff000;\n"}},
        {"registers through the map, written back",
         {alu(1, MA1, MY, 2), reg(3, false, true), NOP, SLEEP, 0x8000},
         {"\t_A1=(ireadh(RegAddress(0x3)));\n", "\tiwriteh(RegAddress(0x3),((uint32)_Y)>>16);\n"}},
        {"shift from an operand", {alu(2, MA1, MY, 0, 8), addr(0x100), addr(0x101), NOP, SLEEP,
                                   0x8000},
         {"\t_BS=(iram[0x1]);\n", "\t_Y=dspBShift(_Y,_BS,flags.V,flags.C,flags.N);\n"}},
        {"clip shift uses the flag members",
         {alu(1, MA1, MY, 2, 7), addr(0x100), NOP, SLEEP, 0x8000},
         {"\t_Y=dspCLIP(_Y,flags.V,flags.N);\n"}},
        {"right shifts keep the accumulator's 20 bits",
         {alu(1, MA1, MY, 2, 11), addr(0x100), uint16_t(alu(1, MA1, MY, 10, 9) | 0x80), addr(0x101),
          NOP, SLEEP, 0x8000},
         {"\t_Y=((_Y)>>5)&0xfffff000;\n", "\t_Y=(((uint32)(_Y))>>16)&0xfffff000;\n"}},
        {"left shifts as they stand", {alu(1, MA1, MY, 2, 6), addr(0x100), NOP, SLEEP, 0x8000},
         {"\t_Y=(_Y)<<8;\n"}},
        {"rotate through carry: the code from a fixed immediate",
         {alu(1, MA1, MY, 0, 8), addr(0x100), imm(24), NOP, SLEEP, 0x8000},
         {"\t_A1=(iram[0x0]);\n\t_Y=((((int32)_A1)<<16))&0xfffff000;\n",
          "\t_Y=dspRRX(_Y,flags.C);\n\tDSPPCNT-=3;\n"}},
    };
    // Rows list only required pieces; nothing here is checked for absence.
    for (const Row &r : rows) {
        const std::string t = gen(r.code);
        for (const std::string &p : r.present)
            EXPECT_TRUE(has(t, p)) << r.what << ": missing " << p << "\nin\n" << t;
    }

    // A relocated address and a relocated short immediate and register.
    const std::string t =
        gen({alu(2, MA1, MA2, 2), addr(0x100), imm(5), movReg(2), reg(7), NOP, SLEEP, 0x8000}, "r",
            {relocation(0, 10, 1, "buf"), relocation(0, 13, 2, "k"), relocation(0, 4, 3, "q")});
    // Width 10 at word 1: the address is read from the loaded word and masked to 10 bits, then
    // read through ireadh.
    EXPECT_TRUE(has(t, "\t_A1=(ireadh(((NMem[location+0x1])&0x3FF)));\n")) << t;
    // Width 13 at word 2: the immediate is masked to 13 bits and passed through dspExSign12.
    EXPECT_TRUE(has(t, "\t_A2=(dspExSign12(((NMem[location+0x2])&0x1FFF)));\n")) << t;
    // Width 4 at word 3: the destination register number comes from the loaded word's low 4 bits;
    // the unpatched source register 7 stays a constant.
    EXPECT_TRUE(has(t, "\tiwriteh(RegAddress(((NMem[location+0x3])&0xF)),ireadh(RegAddress(0x7)));\n"))
        << t;
}

TEST(DspGenerator, MovesAndSpecialInstructions)
{
    const std::string t = gen({movAddr(0x3F0), addr(0xF1), movAddrIndirect(0x104), addr(0x105, true),
                               setRMap(3), setMask(5), BRANCH_ACCUME, 0x9400, 0x8000, SLEEP,
                               0x8000});
    // Source 0xF1 is input FIFO 1, stored at eiram 0xF1-0x80 = 0x71; destination 0x3F0 is output
    // FIFO 0.
    EXPECT_TRUE(has(t, "\tEOutFIFO(0x0,EInFIFOStore(0x1, 0x71));\n\tDSPPCNT-=2;\n\n")) << t;
    // Both sides are indirect: iram[0x4] holds the destination address and ireadh reads the source
    // through iram[0x5]. The move costs 3 clocks.
    EXPECT_TRUE(has(t, "\tiwriteh(iram[0x4],ireadh(iram[0x5]));\n\tDSPPCNT-=3;\n\n")) << t;
    EXPECT_TRUE(has(t, "\tREGi=(0x3);\n\tDSPPCNT--;\n\n")) << t;
    // When the destination's address is itself a read with side effects, the
    // source is read first, as the DSP does, in a statement of its own.
    const std::string fifo = gen({movAddrIndirect(0x0D0), addr(0x0D7, true), SLEEP, 0x8000});
    // Address 0x0D7 is an input FIFO status word, so reading it has effects; its value is held in
    // v before the destination is evaluated.
    EXPECT_TRUE(has(fifo, "\t{const uint16 v=ireadh(EInFIFOStat(0x7));iwriteh(EInFIFOStat(0x0),v);}\n"
                          "\tDSPPCNT-=3;\n\n"))
        << fifo;
    EXPECT_TRUE(has(t, "\tflags.OP_MASK=(0x5);\n\tDSPPCNT--;\n\n")) << t;
    // BRANCH_ACCUME takes PC from Y's upper half masked to 10 bits, loads nrc from the word after
    // it at 7 and returns.
    EXPECT_TRUE(has(t, "\tPC=(_Y>>16)&0x3ff;\n\tjust_branch=true;\n\tDSPPCNT--;\n"
                       "\tnrc=NMem[location+0x7];\n\treturn 0;\n\n"))
        << t;
    // No jump lands on word 7 (0x9400), so its label is left as a comment and it only costs a
    // clock.
    EXPECT_TRUE(has(t, "//label_0x7:\n\tDSPPCNT--;\n\n")) << t;

    // The mailbox words through the DSP's locked store, the interrupt word
    // with its notification.
    const std::string m = gen({movAddr(0x3EC), imm(7), movAddr(0x3ED), addr(0x101),
                               movAddr(0x3EE), immLong(0x100), NOP, SLEEP, 0x8000});
    // 0x3EC and 0x3ED go through iwriteh rather than eoram, unlike the other output words.
    EXPECT_TRUE(has(m, "\tiwriteh(0x3EC,0x7);\n\tDSPPCNT-=2;\n\n")) << m;
    EXPECT_TRUE(has(m, "\tiwriteh(0x3ED,iram[0x1]);\n\tDSPPCNT-=2;\n\n")) << m;
    // The interrupt word stores to eoram at its low byte, then raises GenerateInterrupt().
    EXPECT_TRUE(has(m, "\teoram[0xEE]=0x100; GenerateInterrupt();\n")) << m;

    // A Sleep in mid-program clears Work and returns; nothing branches to it, so its label stays a
    // comment.
    const std::string s = gen({NOP, SLEEP, NOP, SLEEP, 0x8000});
    EXPECT_TRUE(has(s, "//label_0x1:\n\tWork=false;\n\treturn 0;\n\n")) << s;

    // An undefined move source and a write to an immediate do not compile.
    EXPECT_TRUE(has(gen({movAddr(0x100), 0x2000, SLEEP, 0x8000}), "\t!!!;\n\n"));
}

// Each direct read address maps to one text and each write address to one statement, checked
// across the boundaries of every range.
TEST(DspGenerator, ConstantAddresses)
{
    struct Read { uint32_t a; const char *text; };
    const Read reads[] = {
        {0x00, "eiram[0x0]"}, {0x70, "eiram[0x70]"}, {0x7E, "eiram[0x7E]"}, {0x85, "eiram[0x5]"},
        {0xCF, "eiram[0x4F]"}, {0xD0, "EInFIFOStat(0x0)"}, {0xDC, "EInFIFOStat(0xC)"},
        {0xDD, "0"}, {0xDE, "0"}, {0xDF, "eiram[0x5F]"}, {0xE0, "EOutFIFOStat(0x0)"},
        {0xE3, "EOutFIFOStat(0x3)"}, {0xE4, "eiram[0x64]"}, {0xEA, "fastrand()"},
        {0xEB, "AudioOutStatus()"}, {0xEC, "Sema4Status()"}, {0xED, "Sema4Data()"},
        {0xEE, "(location+0x8)"}, {0xEF, "DSPPCNT"}, {0xF0, "EInFIFOStore(0x0, 0x70)"},
        {0xFC, "EInFIFOStore(0xC, 0x7C)"}, {0xFD, "eiram[0x7D]"}, {0xFE, "eiram[0x7E]"},
        {0xFF, "eiram[0x7F]"}, {0x100, "iram[0x0]"}, {0x1FF, "iram[0xFF]"}, {0x200, "iram[0x0]"},
        {0x2FF, "iram[0xFF]"}, {0x300, "0"}, {0x3FF, "0"},
    };
    for (const Read &r : reads) {
        // A direct memory operand whose word sits at index 7; only 0xEE uses that index, giving
        // location+0x8, the address just past the word.
        dspOperand o{};
        o.source = 2;
        o.addressing = 1;
        o.value = r.a;
        o.wordIndex = 7;
        EXPECT_EQ(str(dspReadConstText(o)), r.text) << std::hex << r.a;
    }
    // Writes: 0x100 to 0x2FF go to iram by low byte, 0x300 and up to eoram by low byte except the
    // special words. 0x3FD only evaluates v, and below 0x100 nothing is written.
    struct Write { uint32_t a; const char *text; };
    const Write writes[] = {
        {0x3EC, "iwriteh(0x3EC,v)"},
        {0x3ED, "iwriteh(0x3ED,v)"},
        {0x3EE, "eoram[0xEE]=v; GenerateInterrupt()"},
        {0x3F0, "EOutFIFO(0x0,v)"},
        {0x3F3, "EOutFIFO(0x3,v)"},
        {0x3F4, "eoram[0xF4]=v"},
        {0x3FD, "v; //Flush Output Fifo"},
        {0x300, "eoram[0x0]=v"},
        {0x3FF, "eoram[0xFF]=v"},
        {0x2A0, "iram[0xA0]=v"},
        {0x100, "iram[0x0]=v"},
        {0xFF, "v; //addr<0x100 - no write"},
        {0x0, "v; //addr<0x100 - no write"},
    };
    for (const Write &w : writes)
        EXPECT_EQ(str(dspWriteConstText(w.a, "v")), w.text) << std::hex << w.a;
}

// Codes 16 to 31 repeat 0 to 15, except the right shifts in 25 to 31, which cast to uint32 so no
// sign is carried in.
TEST(DspGenerator, ShiftTexts)
{
    const char *const expect[32] = {
        "x", "(x)<<1", "(x)<<2", "(x)<<3", "(x)<<4", "(x)<<5", "(x)<<8", "dspCLIP(x,_V,_N)",
        "dspRRX(x,_C)", "(x)>>16", "(x)>>8", "(x)>>5", "(x)>>4", "(x)>>3", "(x)>>2", "(x)>>1",
        "x", "(x)<<1", "(x)<<2", "(x)<<3", "(x)<<4", "(x)<<5", "(x)<<8", "dspCLIP(x,_V,_N)",
        "dspRRX(x,_C)", "((uint32)(x))>>16", "((uint32)(x))>>8", "((uint32)(x))>>5",
        "((uint32)(x))>>4", "((uint32)(x))>>3", "((uint32)(x))>>2", "((uint32)(x))>>1",
    };
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(str(dspShiftText("x", c)), expect[c]) << c;
}

// The assertions show _C becoming the flags member both in the ALU input and in the branch
// condition. The multiplier operand _M1 is left as it is, and no OP_MASK text appears.
TEST(DspGenerator, FlagNamesRewrittenEverywhereButOperands)
{
    // Add with carry then a branch on C: "_C" inside the ALU input and the
    // condition become the member; _Y, _A1, _M1 stay.
    const std::string t = gen({alu(1, MP, MY, 3), addr(0x100), branchIf(0x1A, 0), NOP, SLEEP, 0x8000});
    EXPECT_FALSE(has(t, "(_C")) << t;
    EXPECT_FALSE(has(t, "_C?")) << t;
    EXPECT_TRUE(has(t, "(flags.C?((((-32768)*((int32)_M1))<<1)&0xfffff000):0)")) << t;
    EXPECT_TRUE(has(t, "(flags.C<<16)")) << t;
    EXPECT_TRUE(has(t, "_M1=(iram[0x0]);")) << t;
    EXPECT_EQ(occurrences(t, "flags.OP"), 0u);
}

// Empty code, a lone Sleep and Sleep plus terminator all give the same text: nrc is loaded from
// word 0, PC is set to location+1 and no labels are emitted. A null pointer with a nonzero count
// gives the text of empty code.
TEST(DspGenerator, ProgramsTooShortFallOffAtTheirStart)
{
    for (const std::vector<uint16_t> &code :
         {std::vector<uint16_t>{}, std::vector<uint16_t>{SLEEP}, std::vector<uint16_t>{SLEEP, 0x8000}}) {
        EXPECT_EQ(gen(code, "tiny"),
                  "int dsp3DO::tiny(uint32 location)\n{\n\n\tint32 aluA,aluB;\n\n"
                  "\tnrc=NMem[location+0x0];\n\tPC=location+0x1;\n\treturn 0;\n\n}\n\n"
                  "const uint32 entrylist_tiny[]={0};\n\n")
            << code.size();
    }
    // Null code behaves as no code.
    EXPECT_EQ(str(dspGenerateNative(nullptr, 5, "tiny", nullptr, 3)), gen({}, "tiny"));
}

// The records hold offsets -5 and 900, chain links whose words name their own index (0x8001 at 1
// and 0x8003 at 3), a width of 16 and a resource entry. The test only asks that generation
// completes and still emits the entry list.
TEST(DspGenerator, HostileRelocationsStayInsideTheCode)
{
    // Offsets outside the code, a chain that loops and one that leaves.
    const std::vector<uint16_t> code = {0x9802, 0x8001, 0x9800, 0x8003, NOP, SLEEP, 0x8000};
    const std::vector<dspRelocation> records = {
        relocation(0, 10, -5, "neg"), relocation(0, 10, 900, "far"),
        relocation(2, 10, 1, "loop"),   // 1 -> 1: a link back to itself
        relocation(2, 10, 3, "out"),    // 3 -> 3
        relocation(3, 16, 0, "wide"), resource(8, 3, "clk"),
    };
    const std::string t = gen(code, "h", records);
    EXPECT_TRUE(has(t, "entrylist_h")) << t;
}
