// DSP developer tools: the decoder against the interpreter, the listing and
// pattern texts, the compiled pattern round trip, and hostile records.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "dsp_3do_tools.h"
#include "dsp_asm.h"
#include "dsp_tool_programs.h"

using namespace dspasm;

namespace {

// The pattern arrays and the dsp3do_clocks_ and dsp3do_words_ constants used by the round-trip
// test come from this include. They are written with the type name uint32, as the golden pattern
// text below shows, so the alias has to exist before the include.
typedef uint32_t uint32;
#include "dsp_dasm_all.inc"

// Copies by pointer and length rather than as a C string, so the whole text is kept, and gtest can
// compare and print it as a std::string.
std::string str(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

// The context points into the vector's storage, so the vector must outlive it and must not be
// resized while it is in use. The relocation map and records keep their defaults, so every word
// decodes as a fixed value.
dspCodeContext contextOf(const std::vector<uint16_t> &code)
{
    dspCodeContext c;
    c.code = code.data();
    c.count = int(code.size());
    return c;
}

// The listing text of the instruction at word 0 and the words it took.
std::string dasmAt0(const std::vector<uint16_t> &code, int *length = nullptr)
{
    // The decoder advances pos by the number of words the instruction took, so pos starting at 0
    // ends as the length. Example: MOV with an immediate leaves pos at 2.
    const dspCodeContext c = contextOf(code);
    int pos = 0;
    const AString t = dspDasmInstruction(c, pos);
    if (length)
        *length = pos;
    return str(t);
}

}  // namespace

// ---------------------------------------------------------------------------
// Decoder against the interpreter.

TEST_F(DspFixture, DecoderAgreesWithTheInterpreterOnEveryFirstWord)
{
    // A fixed seed gives the same operand words on every run, so a failing first word can be
    // reproduced.
    std::mt19937 rng(1234);
    // Word 0 takes every 16-bit value in turn. The seven words after it are random operands, one
    // more than the six-word instruction the listing tests show.
    std::vector<uint16_t> code(8);
    int compared = 0;
    // The counter is 32-bit so that w <= 0xFFFF can become false. A 16-bit counter would wrap to 0
    // and never end the loop.
    for (uint32_t w = 0; w <= 0xFFFF; ++w) {
        code[0] = uint16_t(w);
        for (size_t i = 1; i < code.size(); ++i)
            code[i] = uint16_t(rng());
        const dspCodeContext ctx = contextOf(code);
        int pos = 0;
        // The decoder must advance pos by exactly the length it reports and must start at 0. Later
        // checks compare the interpreter's word count with d.length.
        const dspDecodedInstruction d = dspDecodeInstruction(ctx, pos);
        ASSERT_EQ(pos, d.length) << std::hex << w;
        ASSERT_EQ(d.start, 0);
        // Only words that fall through are stepped.
        if (d.kind == 1 || d.kind == 4 || d.kind == 6 || d.kind == 8 ||
            (d.kind == 7 && !(w & 0x6000)))
            continue;
        // For a conditional word (bits 13-14 nonzero), pick the first of the 32 flag states in
        // which condition (w >> 10) & 31 is not taken. The interpreter then falls through, and PC
        // measures the instruction's words rather than a branch target.
        uint32_t flagState = 0;
        if (w & 0x6000) {
            while (flagState < 32 && ((dspConditionMasks[flagState] >> ((w >> 10) & 31)) & 1))
                ++flagState;
            // If every state takes the branch, there is no way to step the word without jumping,
            // so the test stops and names the word.
            ASSERT_LT(flagState, 32u) << "condition always taken: " << std::hex << w;
        }
        // Each word gets fresh code and fresh random operands in memory, so no state from the
        // previous word carries over into NMem.
        for (size_t i = 0; i < code.size(); ++i)
            dsp->NMem[i] = code[i];
        // PC = 1 with word 0 already in Prefetch sets the interpreter up as if word 0 had just
        // been fetched. Operands are then read from PC onward, so after the step PC - 1 is the
        // number of words used.
        dsp->PC = 1;
        dsp->Prefetch = uint16_t(w);
        // With JustBrunch at 0, the step runs the prefetched word. A nonzero value would make it
        // take the refill path that follows a taken branch.
        dsp->JustBrunch = 0;
        dsp->Work = 1;
        dsp->RunControl = 1;
        // The large CountDown keeps the batch budget from stopping the step. OperandMask and
        // ComputeWait are cleared so a mask or wait left by the previous word doesn't change this
        // word's operands or clocks.
        dsp->CountDown = 1000;
        dsp->OperandMask = 0;
        dsp->ComputeWait = 0;
        // The chosen flag state must be in AluFlags before the step, because the interpreter reads
        // the condition from it.
        dsp->AluFlags = flagState;
        const int clocks = dsp->step();
        // The interpreter and the decoder must agree on the word count. Example: a MOV with an
        // immediate leaves PC at 3, and the decoder reports length 2.
        ASSERT_EQ(int(dsp->PC) - 1, d.length) << "words of " << std::hex << w;
        // Arithmetic words (kind 12) are also checked on timing. ComputeWait must equal the
        // decoded clock class, and the returned clocks must equal the decoded clocks plus one for
        // each operand field with indirect addressing (addressing 2).
        if (d.kind == 12) {
            ASSERT_EQ(dsp->ComputeWait, d.clockClass) << std::hex << w;
            int p = 1;
            // The split starts at word 1, where the operand fields begin, and reads the same
            // random words that the interpreter just used.
            const dspAluSplit s = dspSplitAlu(ctx, uint16_t(w), p);
            int indirect = 0;
            for (int i = 0; i < s.fieldCount; ++i)
                indirect += s.fields[i].op.addressing == 2;
            ASSERT_EQ(clocks, d.clocks + indirect) << std::hex << w;
        }
        ++compared;
    }
    // More than 60000 of the 65536 first words must reach the interpreter. Skipped kinds cannot
    // quietly grow into most of the space.
    EXPECT_GT(compared, 60000);
}

// ---------------------------------------------------------------------------
// Decoder records.

TEST(DspDecoder, KindsLengthsAndFiller)
{
    // kind is the decoder's class. The rows use 0 for NOP-like words, 6 for Sleep, 7 for a branch
    // that can be taken, 10 for moves, 12 for arithmetic and -1 for a move whose source word is
    // invalid.
    struct Row { std::vector<uint16_t> code; int kind; int length; };
    // A read past the end of the code yields the filler word, which decodes as Sleep. In the move
    // row with no source word, the filler is read as an address source; the listing test shows it
    // as [0x380].
    const Row rows[] = {
        {{}, 6, 1},                                  // past the end: the filler, Sleep
        {{SLEEP}, 6, 1},
        {{NOP}, 0, 1},
        {{0x8300}, 0, 1},                            // NOP (NU2)
        {{0x9400}, 0, 1},                            // NOP (NU1)
        {{BRANCH_ACCUME}, 1, 1},
        {{setRBase(0x2A)}, 2, 1},
        {{setRMap(5)}, 3, 1},
        {{RTS}, 4, 1},
        {{setMask(0x13)}, 5, 1},
        {{jump(0x123)}, 7, 1},
        {{call(0x123)}, 8, 1},
        {{branchFrom(0x123)}, 9, 1},
        {{branchIf(9, 0x44)}, 7, 1},
        {{branchIf(16, 0x44)}, 0, 1},                // mode 10, no flag: no branch
        {{branchIf(20, 0x44)}, 0, 1},
        {{movReg(3), addr(5)}, 10, 2},
        {{movAddr(7), imm(-3)}, 10, 2},
        {{movAddr(7), immLong(0x1238)}, 10, 2},
        {{movAddr(7), uint16_t(reg(5) | 0x400)}, -1, 2},
        {{movAddr(7), 0x1234}, -1, 2},
        {{movAddr(7), 0x6000}, -1, 2},
        {{movAddr(7)}, 10, 2},                       // the source is the filler (an address)
        {{alu(0, MY, MY, 8)}, 12, 1},                // needs nothing
        {{alu(0, MY, MY, 8, 8), reg(1)}, 12, 2},     // a shift operand only
        {{alu(0, MA1, MY, 2), reg(1), reg(2), reg(3), reg(4)}, 12, 5},
        {{alu(0, MA1, MY, 2), regs3(1, 2, 3), reg(4)}, 12, 3},
        {{alu(3, MP, MA1, 2, 0, true), regs3(1, 2, 3)}, 12, 2},
        {{alu(1, MA1, MY, 2)}, 12, 2},               // the operand is the filler
    };
    // The kind, the reported length and the advance of pos are checked separately, so a decoder
    // that reports one length but moves pos by another fails.
    for (const Row &r : rows) {
        const dspCodeContext c = contextOf(r.code);
        int pos = 0;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        EXPECT_EQ(d.kind, r.kind) << "row " << (&r - rows);
        EXPECT_EQ(d.length, r.length) << "row " << (&r - rows);
        EXPECT_EQ(pos, r.length) << "row " << (&r - rows);
    }
    // Far past the end the position still advances.
    const std::vector<uint16_t> none;
    // Even with no code and a position far past the end, the decoder reports the start it was
    // given and moves one word on. Any loop over positions therefore always advances.
    const dspCodeContext c = contextOf(none);
    int pos = 500;
    EXPECT_EQ(dspDecodeInstruction(c, pos).start, 500);
    EXPECT_EQ(pos, 501);
}

TEST(DspDecoder, SpecialAndMoveOperands)
{
    {
        // RBASE is decoded from word 1. Its operand carries the absolute word index (1, not 0), a
        // six-bit mask of 63, and source 2, a fixed value taken from the code.
        const std::vector<uint16_t> code = {NOP, setRBase(0x3F)};
        const dspCodeContext c = contextOf(code);
        int pos = 1;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        EXPECT_EQ(d.operands[0].value, 0x3Fu);
        EXPECT_EQ(d.operands[0].mask, 63);
        EXPECT_EQ(d.operands[0].wordIndex, 1);
        EXPECT_EQ(d.operands[0].source, 2);
    }
    // Per side: type (0 address, 1 register, 2 long immediate, 3 short immediate, as the rows
    // show), addressing (1 direct, 2 indirect, 0 immediate), value, and the mask of bits the field
    // takes.
    struct Row
    {
        std::vector<uint16_t> code;
        int dType, dAddressing; uint32_t dValue; uint16_t dMask;
        int sType, sAddressing; uint32_t sValue; uint16_t sMask;
    };
    // Masks by type: 1023 for a ten-bit address, 15 for a register, 8191 for both immediate forms.
    // imm(-1) comes back as 0xFFFF, so the short immediate is sign-extended to 16 bits.
    const Row rows[] = {
        {{movReg(3), addr(0x155)}, 1, 1, 3, 15, 0, 1, 0x155, 1023},
        {{movReg(3, true), addr(0x155, true)}, 1, 2, 3, 15, 0, 2, 0x155, 1023},
        {{movAddr(0x2AA), reg(9, true)}, 0, 1, 0x2AA, 1023, 1, 2, 9, 15},
        {{movAddrIndirect(0x2AA), imm(-1)}, 0, 2, 0x2AA, 1023, 3, 0, 0xFFFF, 8191},
        {{movAddr(1), imm(0xFFF)}, 0, 1, 1, 1023, 3, 0, 0xFFF, 8191},
        {{movAddr(1), immLong(0xFFF8)}, 0, 1, 1, 1023, 2, 0, 0xFFF8, 8191},
    };
    for (const Row &r : rows) {
        const dspCodeContext c = contextOf(r.code);
        int pos = 0;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        // Moves fill two slots, destination from word 0 and source from word 1. Slot 2 must stay
        // unused (source 0).
        const dspOperand &dst = d.operands[0], &src = d.operands[1];
        const int row = int(&r - rows);
        EXPECT_EQ(dst.type, r.dType) << row;
        EXPECT_EQ(dst.addressing, r.dAddressing) << row;
        EXPECT_EQ(dst.value, r.dValue) << row;
        EXPECT_EQ(dst.mask, r.dMask) << row;
        EXPECT_EQ(dst.wordIndex, 0) << row;
        EXPECT_EQ(src.type, r.sType) << row;
        EXPECT_EQ(src.addressing, r.sAddressing) << row;
        EXPECT_EQ(src.value, r.sValue) << row;
        EXPECT_EQ(src.mask, r.sMask) << row;
        EXPECT_EQ(src.wordIndex, 1) << row;
        EXPECT_EQ(d.operands[2].source, 0) << row;
    }
}

TEST(DspDecoder, BranchFlagsCoverWhatTheConditionReads)
{
    // Bits 16-20 of flags: Z, C, V, N, X; flag state bits: X1 Z2 V4 N8 C16.
    const uint32_t stateBit[5] = {2, 16, 4, 8, 1};
    // Codes 8-31 are the conditional ones; the condition text table below has no entries for 0-7.
    for (unsigned code = 8; code < 32; ++code) {
        const std::vector<uint16_t> words = {branchIf(code, 0x2BC)};
        const dspCodeContext c = contextOf(words);
        int pos = 0;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        // depends collects each flag whose flip, in some state, changes the outcome; the decoder
        // must report at least those. taken records whether any state takes the branch at all.
        uint32_t depends = 0, taken = 0;
        for (uint32_t s = 0; s < 32; ++s) {
            const uint32_t t = (dspConditionMasks[s] >> code) & 1;
            taken |= t;
            for (int f = 0; f < 5; ++f)
                if (((dspConditionMasks[s ^ stateBit[f]] >> code) & 1) != t)
                    depends |= 1u << (16 + f);
        }
        EXPECT_EQ(d.flags & depends, depends) << "code " << code;
        // The decoder may report more flags than the outcome depends on (code 8 reads Z and X),
        // but never a bit outside 16-20.
        EXPECT_EQ(d.flags & ~0x1F0000u, 0u) << "code " << code;
        // A condition that no state takes, such as codes 16 and 20 ("false"), decodes as a plain
        // kind-0 word, not as a branch.
        EXPECT_EQ(d.kind, taken ? 7 : 0) << "code " << code;
        EXPECT_EQ(str(d.inputA),
                  "(brunch_rom[_X|(_Z<<1)|(_V<<2)|(_N<<3)|(_C<<4)]>>(" + std::to_string(code) +
                      "))&1");
        EXPECT_EQ(d.operands[0].value, 0x2BCu);
        EXPECT_EQ(d.operands[0].mask, 1023);
    }
    // The table exactly.
    struct Row { unsigned code; uint32_t reads; };
    // The exact flag sets. Codes 16 and 20 read nothing; the signed comparisons 24-27 read N and
    // V, and Z as well where the condition includes it.
    const Row rows[] = {
        {8, dspReadsZ | dspReadsX}, {12, dspReadsZ | dspReadsX}, {9, dspReadsV}, {10, dspReadsN},
        {11, dspReadsN | dspReadsV}, {13, dspReadsZ}, {14, dspReadsC}, {15, dspReadsC | dspReadsZ},
        {16, 0}, {20, 0}, {19, dspReadsN | dspReadsV}, {23, dspReadsC | dspReadsZ},
        {24, dspReadsN | dspReadsV}, {25, dspReadsN | dspReadsV | dspReadsZ},
        {26, dspReadsN | dspReadsV}, {27, dspReadsN | dspReadsV | dspReadsZ},
        {28, dspReadsC | dspReadsZ}, {29, dspReadsC | dspReadsZ}, {30, dspReadsX}, {31, dspReadsX},
    };
    for (const Row &r : rows) {
        const std::vector<uint16_t> words = {branchIf(r.code, 0)};
        const dspCodeContext c = contextOf(words);
        int pos = 0;
        EXPECT_EQ(dspDecodeInstruction(c, pos).flags, r.reads) << "code " << r.code;
    }
}

// Clocks in these rows are one plus the number of operand fields read. Example: three registers
// packed into one word give 4 clocks in 2 words.
TEST(DspDecoder, ArithmeticRolesShiftAndWriteBack)
{
    struct Row
    {
        std::vector<uint16_t> code;
        int clocks;
        uint32_t roleFlags;           // bits 0-5
        std::vector<uint32_t> slots;  // values of the used slots
        int shiftCode;
    };
    // Shift codes: operation 8 adds 16 to the word's shift bits (3 becomes 19); a short immediate
    // shift gives 0x23 & 0x1F = 3. When no field is left for the shift, code 8 stays, and A1 reads
    // the filler 0x380.
    const Row rows[] = {
        // One register per word; the marked one is written back.
        {{alu(1, MA1, MY, 2), reg(1, false, true)}, 2, dspUsesA1 | dspWritesBack, {1, 1}, 0},
        {{alu(1, MA1, MY, 2), reg(1)}, 2, dspUsesA1, {1}, 0},
        // Write-back by position: the first address after the roles.
        {{alu(2, MA1, MY, 2), reg(1), addr(0x20)}, 3, dspUsesA1 | dspWritesBack, {1, 0x20}, 0},
        // Three registers in one word: M1, M2, A1.
        {{alu(3, MP, MA1, 2, 0, true), regs3(1, 2, 3)}, 4,
         dspUsesM1 | dspUsesM2 | dspUsesA1, {1, 2, 3}, 0},
        // Two registers: bits 8-5 first, the marked second written back.
        {{alu(2, MA1, MA2, 4), regs2(4, 5, false, true)}, 3,
         dspUsesA1 | dspUsesA2 | dspWritesBack, {4, 5, 5}, 0},
        // Bits 14-13 = 0 with A1: four fields.
        {{alu(0, MA1, MY, 2), reg(1), reg(2), reg(3), addr(0x40)}, 5,
         dspUsesA1 | dspWritesBack, {1, 2}, 0},
        {{alu(0, MY, MY, 8, 3)}, 1, 0, {}, 19},
        {{alu(0, MY, MY, 0, 3)}, 1, 0, {}, 3},
        // Shift from a register operand; a fixed immediate takes no slot.
        {{alu(0, MY, MY, 8, 8), reg(6)}, 2, dspUsesShiftOperand, {6}, 0},
        {{alu(1, MA1, MY, 8, 8), reg(1), imm(0x23)}, 3, dspUsesA1, {1}, 3},
        {{alu(1, MA1, MY, 0, 8), reg(1), immLong(0xFF)}, 3, dspUsesA1, {1}, 0xF8 & 0x1F},
        // No field left for the shift: the word's own code (rotate) stays.
        {{alu(1, MP, MA1, 0, 8), reg(1)}, 3, dspUsesM1 | dspUsesA1, {1, 0x380}, 8},
    };
    for (const Row &r : rows) {
        const dspCodeContext c = contextOf(r.code);
        int pos = 0;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        const int row = int(&r - rows);
        EXPECT_EQ(d.kind, 12) << row;
        EXPECT_EQ(d.clocks, r.clocks) << row;
        EXPECT_EQ(d.flags & 0x3F, r.roleFlags) << row;
        // All six slots are checked, so a decoder that fills an extra slot fails. Used slots carry
        // source 2 (fixed); the rest carry source 0.
        for (size_t i = 0; i < 6; ++i) {
            if (i < r.slots.size()) {
                EXPECT_EQ(d.operands[i].value, r.slots[i]) << row << " slot " << i;
                EXPECT_EQ(d.operands[i].source, 2) << row << " slot " << i;
            } else {
                EXPECT_EQ(d.operands[i].source, 0) << row << " slot " << i;
            }
        }
        EXPECT_EQ(d.shiftCode, r.shiftCode) << row;
    }
}

TEST(DspDecoder, ArithmeticExpressionsAndFlags)
{
    struct Row
    {
        uint16_t word;
        std::string a, b, expr, inl;
        uint32_t flags;               // bits 16 and up
        int clockClass;
    };
    // Expected C texts. A1 and A2 are widened to int32 and shifted left 16; products are doubled
    // and masked with 0xfffff000.
    const char *prodM2 = "(((((int32)_M2)*((int32)_M1))<<1)&0xfffff000)";
    const char *prodY = "((((_Y>>16)*((int32)_M1))<<1)&0xfffff000)";
    const char *A1 = "(((int32)_A1)<<16)", *A2 = "(((int32)_A2)<<16)";
    const std::string a1 = A1, a2 = A2;
    const std::string carryA = "(_C?((((-32768)*((int32)_M1))<<1)&0xfffff000):0)";
    // Clock class is 1 when A passes unchanged (operations 0 and 8), 2 when a second input or an
    // operation is involved, and 3 in the two Y-product rows.
    const Row rows[] = {
        {alu(2, MA1, MA2, 0), A1, "0", "aluA", A1, 0, 1},
        {alu(2, MA1, MA2, 8), A1, "0", "aluA", A1, 0, 1},
        {alu(2, MA1, MA2, 1), "0", A2, "-aluB", ("-" + a2).c_str(), dspSubtractLike, 2},
        {alu(2, MA1, MA2, 2), A1, A2, "aluA+aluB", (a1 + "+" + a2).c_str(), dspAddLike, 2},
        {alu(2, MA1, MA2, 3), A1, "(_C<<16)", "aluA+aluB", (a1 + "+(_C<<16)").c_str(),
         dspAddLike | dspReadsC, 2},
        {alu(2, MA1, MA2, 4), A1, A2, "aluA-aluB", (a1 + "-" + a2).c_str(), dspSubtractLike, 2},
        {alu(1, MP, MA2, 5), carryA.c_str(), "(_C<<16)", "aluA-aluB",
         (carryA + "-(_C<<16)").c_str(), dspSubtractLike | dspReadsC, 2},
        {alu(1, MP, MA2, 5, 0, true), prodM2, "(_C<<16)", "aluA-aluB",
         (std::string(prodM2) + "-(_C<<16)").c_str(), dspSubtractLike | dspReadsC, 2},
        {alu(2, MA1, MA2, 6), A1, "0x1000", "aluA+0x1000", (a1 + "+0x1000").c_str(), dspAddLike, 2},
        {alu(2, MA1, MA2, 7), A1, "0x1000", "aluA-0x1000", (a1 + "-0x1000").c_str(),
         dspSubtractLike, 2},
        {alu(2, MA1, MA2, 9), A1, "0", "(~aluA)&0xfffff000", ("(~" + a1 + ")&0xfffff000").c_str(),
         0, 2},
        {alu(2, MA1, MA2, 10), A1, A2, "aluA&aluB", (a1 + "&" + a2).c_str(), 0, 2},
        {alu(2, MA1, MA2, 11), A1, A2, "(~(aluA&aluB))&0xfffff000",
         ("(~(" + a1 + "&" + a2 + "))&0xfffff000").c_str(), 0, 2},
        {alu(2, MA1, MA2, 12), A1, A2, "aluA|aluB", (a1 + "|" + a2).c_str(), 0, 2},
        {alu(2, MA1, MA2, 13), A1, A2, "(~(aluA|aluB))&0xfffff000",
         ("(~(" + a1 + "|" + a2 + "))&0xfffff000").c_str(), 0, 2},
        {alu(2, MA1, MA2, 14), A1, A2, "aluA^aluB", (a1 + "^" + a2).c_str(), 0, 2},
        {alu(2, MA1, MA2, 15), A1, A2, "(~(aluA^aluB))&0xfffff000",
         ("(~(" + a1 + "^" + a2 + "))&0xfffff000").c_str(), 0, 2},
        {alu(1, MP, MY, 0), prodY, "0", "aluA", prodY, 0, 3},
        {alu(2, MY, MP, 8, 0, true), "_Y", "0", "aluA", "_Y", 0, 3},
        // Clip and rotate need flags computed.
        {alu(2, MA1, MA2, 0, 7), A1, "0", "aluA", A1, dspComputesV | dspComputesN, 1},
        {alu(2, MA1, MA2, 8, 7), A1, "0", "aluA", A1, dspComputesV | dspComputesN, 1},
        // Shift from a register: C, V and N.
        {alu(3, MA1, MA2, 0, 8), A1, "0", "aluA", A1,
         dspComputesC | dspComputesV | dspComputesN, 1},
    };
    for (const Row &r : rows) {
        // Every row gets the same operand words, so only the first word varies, and there are
        // enough register fields for any operand count.
        const std::vector<uint16_t> code = {r.word, regs3(1, 2, 3), reg(4), reg(5)};
        const dspCodeContext c = contextOf(code);
        int pos = 0;
        const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
        const int row = int(&r - rows);
        EXPECT_EQ(str(d.inputA), r.a) << row;
        EXPECT_EQ(str(d.inputB), r.b) << row;
        EXPECT_EQ(str(d.expression), r.expr) << row;
        EXPECT_EQ(str(d.inlineExpression), r.inl) << row;
        // Only bits 16 and up (reads, computes, add and subtract kinds) are compared; the role
        // bits in 0-5 are checked in the test above.
        EXPECT_EQ(d.flags & ~0xFFFFu, r.flags) << row;
        EXPECT_EQ(d.clockClass, r.clockClass) << row;
    }
}

TEST(DspDecoder, RelocatedWordsAndRecordCopies)
{
    // The map gives a relocation record index per word. Word 2, the immediate, uses record 0; the
    // jump at word 3 is -2, a word that keeps its number.
    const std::vector<uint16_t> code = {alu(1, MA1, MY, 8, 8), reg(1), imm(3), jump(0)};
    const std::vector<int16_t> map = {-1, -1, 0, -2};
    dspCodeContext c = contextOf(code);
    c.reloc = map.data();
    const std::vector<dspRelocation> records = {dsptool::relocation(0, 13, 2, "sh")};
    c.records = records.data();
    c.recordCount = 1;
    int pos = 0;
    // Because the immediate at word 2 is relocated, the shift becomes a slot (usesShiftOperand)
    // with source 1 at word index 2, instead of a fixed shift code taken from the value 3.
    const dspDecodedInstruction d = dspDecodeInstruction(c, pos);
    // The relocated immediate takes a slot as the shift operand.
    EXPECT_EQ(d.flags & 0x3F, dspUsesA1 | dspUsesShiftOperand);
    EXPECT_EQ(d.operands[0].source, 2);
    EXPECT_EQ(d.operands[1].source, 1);
    EXPECT_EQ(d.operands[1].wordIndex, 2);
    EXPECT_EQ(d.shiftCode, 0);
    // A first word that keeps its number (-2) stays fixed.
    const dspDecodedInstruction j = dspDecodeInstruction(c, pos);
    EXPECT_EQ(j.operands[0].source, 2);

    // Copies share the strings; the list search.
    ATArray<dspDecodedInstruction> list;
    // Entry 0 is built from the value 0 and is asserted below to be one word of kind 0.
    list.append(dspDecodedInstruction(0));
    list.append(d);
    list.append(j);
    // Equal block ids show that the copy in the list shares the expression string with d rather
    // than holding its own.
    EXPECT_EQ(list.at(1).expression.blockId(), d.expression.blockId());
    // Word 3 belongs to the third entry (the jump); word 1 is resolved to entry 0.
    EXPECT_EQ(dspFindInstruction(list, 3), 2);
    EXPECT_EQ(dspFindInstruction(list, 1), 0);
    EXPECT_EQ(list.at(0).length, 1);
    EXPECT_EQ(list.at(0).kind, 0);
}

// ---------------------------------------------------------------------------
// Listing texts.

TEST(DspDisassembler, SpecialControlAndMoveTexts)
{
    struct Row { std::vector<uint16_t> code; const char *text; };
    const Row rows[] = {
        {{NOP}, "NOP"},
        {{BRANCH_ACCUME}, "BranchAccume Y[13:4]"},
        {{setRBase(0x2A)}, "^RBASE(!x4) <= 0x2A"},
        {{setRMap(0)}, "^REGi <= 0x0"},
        {{RTS}, "^Rts"},
        {{setMask(0x1F)}, "^OP_MASK <= 0x1F"},
        {{0x8300}, "NOP (NU2)"},
        {{SLEEP}, "Sleep"},
        {{}, "Sleep"},
        {{jump(0x123)}, "Jump 0x123"},
        {{call(0)}, "Call 0x0"},
        {{branchFrom(0x3FF)}, "?BranchFrom 0x3FF"},
        {{0x9400}, "NOP (NU1)"},
        {{movReg(3), addr(0x10)}, "MOV [R(0x3)], [0x10]"},
        {{movReg(3, true), addr(0x10, true)}, "MOV [[R(0x3)]], [[0x10]]"},
        {{movAddr(0x123), reg(5)}, "MOV [0x123], [R(0x5)]"},
        {{movAddrIndirect(0x123), reg(5, true)}, "MOV [[0x123]], [[R(0x5)]]"},
        {{movAddr(1), uint16_t(reg(5) | 0x400)}, "MOV [0x1], !!!UNDEF!!!"},
        {{movAddr(1), imm(-1)}, "MOV [0x1], 0xFFFF"},
        {{movAddr(1), imm(5)}, "MOV [0x1], 0x5"},
        {{movAddr(1), immLong(0x1238)}, "MOV [0x1], 0x1238"},
        {{movAddr(1), 0x1234}, "MOV [0x1], !!!UNDEF!!!"},
        {{movAddr(1), 0x7FFF}, "MOV [0x1], !!!UNDEF!!!"},
        {{movAddr(1)}, "MOV [0x1], [0x380]"},
    };
    // Notable rows: invalid move sources print !!!UNDEF!!!, empty code prints the filler as Sleep,
    // and a move whose source word is missing reads the filler as [0x380].
    for (const Row &r : rows)
        EXPECT_EQ(dasmAt0(r.code), r.text) << "row " << (&r - rows);
}

TEST(DspDisassembler, AllConditionTexts)
{
    // Codes 16 and 20 print "false", in line with the decoder test that turns them into kind 0.
    const char *texts[32] = {
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        "all zero", "V", "N", "N&V", "not all zero", "Z", "C", "C&Z",
        "false", "!V", "!N", "!N&!V", "false", "!Z", "!C", "!C&!Z",
        "!(N^V)", "!((N^V)|Z)", "N^V", "(N^V)|Z", "!C|Z", "C&!Z", "!X", "X",
    };
    for (unsigned code = 8; code < 32; ++code)
        EXPECT_EQ(dasmAt0({branchIf(code, 0x1F)}),
                  std::string("BranchIf (") + texts[code] + ") 0x1F")
            << "code " << code;
}

// Notation: A inputs appear as A1<<4, products as >>11, and the braces list each input's load and
// the shift code BS.
TEST(DspDisassembler, ArithmeticTexts)
{
    struct Row { std::vector<uint16_t> code; const char *text; };
    const Row rows[] = {
        {{alu(1, MA1, MY, 2), reg(1)}, "Y <= (A1<<4)+Y { A1<=[R(0x1)], BS<=0x0 }"},
        {{alu(1, MA1, MY, 2), reg(1, false, true)},
         "[R(0x1)] <= Y <= (A1<<4)+Y { A1<=[R(0x1)], BS<=0x0 }"},
        {{alu(2, MA1, MY, 2), reg(1), addr(0x20)},
         "[0x20] <= Y <= (A1<<4)+Y { A1<=[R(0x1)], BS<=0x0 }"},
        {{alu(2, MA1, MY, 2), reg(1, true), addr(0x20, true)},
         "[[0x20]] <= Y <= (A1<<4)+Y { A1<=[[R(0x1)]], BS<=0x0 }"},
        {{alu(3, MP, MA1, 2, 0, true), regs3(1, 2, 3, true)},
         "Y <= ((M2*M1)>>11)+(A1<<4) { M1<=[[R(0x1)]], M2<=[R(0x2)], A1<=[R(0x3)], BS<=0x0 }"},
        {{alu(2, MA1, MA2, 4), regs2(4, 5)},
         "Y <= (A1<<4)-(A2<<4) { A1<=[R(0x4)], A2<=[R(0x5)], BS<=0x0 }"},
        {{alu(0, MA1, MY, 2), reg(1), reg(2), reg(3), addr(0x40)},
         "[R(0x2)] <= Y <= (A1<<4)+Y { A1<=[R(0x1)], BS<=0x0 }"},
        {{alu(0, MY, MY, 8)}, "Y <= Y { BS<=0x10 }"},
        {{alu(0, MY, MY, 0)}, "Y <= @Y { BS<=0x0 }"},
        {{alu(0, MY, MY, 8, 8), reg(6)}, "Y <= Y BS { BS<=[R(0x6)] }"},
        {{alu(1, MA1, MY, 8, 8), reg(1), imm(0x23)}, "Y <= (A1<<4) LSL 3 { A1<=[R(0x1)], BS<=0x3 }"},
        {{alu(1, MP, MY, 2), reg(7)}, "Y <= (((Y>>4)*M1)>>11)+Y { M1<=[R(0x7)], BS<=0x0 }"},
        {{alu(1, MP, MY, 3), reg(7)},
         "Y <= (C?(((-32768)*M1)>>11):0)+(C<<4) { M1<=[R(0x7)], BS<=0x0 }"},
        {{alu(1, MP, MA1, 0, 8), reg(1)},
         "Y <= @(((Y>>4)*M1)>>11) RRX { M1<=[R(0x1)], A1<=[0x380], BS<=0x8 }"},
    };
    // Operations below 8 carry an @ prefix and BS 0x0. Operations 8 and above carry no @ and BS
    // 0x10, because operation 8 adds 16 to the shift code.
    for (const Row &r : rows)
        EXPECT_EQ(dasmAt0(r.code), r.text) << "row " << (&r - rows);

    // The operation table with A1 and A2.
    const char *ops[16] = {
        "@(A1<<4)", "-(A2<<4)", "(A1<<4)+(A2<<4)", "(A1<<4)+(C<<4)",
        "(A1<<4)-(A2<<4)", "(A1<<4)-(C<<4)", "(A1<<4)+1", "(A1<<4)-1",
        "(A1<<4)", "~(A1<<4)", "(A1<<4)&(A2<<4)", "~((A1<<4)&(A2<<4))",
        "(A1<<4)|(A2<<4)", "~((A1<<4)|(A2<<4))", "(A1<<4)^(A2<<4)", "~((A1<<4)^(A2<<4))",
    };
    for (unsigned op = 0; op < 16; ++op)
        EXPECT_EQ(dasmAt0({alu(1, MA1, MA2, op), regs2(1, 2)}),
                  std::string("Y <= ") + ops[op] + " { A1<=[R(0x1)], A2<=[R(0x2)], BS<=0x" +
                      (op < 8 ? "0" : "10") + " }")
            << "op " << op;

    // The shift table: codes 0-15 with operation 0, 16-31 with operation 8.
    const char *shifts[32] = {
        "", " LSL 1", " LSL 2", " LSL 3", " LSL 4", " LSL 5", " LSL 8", " CLIP",
        nullptr, " ASR 16", " ASR 8", " ASR 5", " ASR 4", " ASR 3", " ASR 2", " ASR 1",
        "", " LSL 1", " LSL 2", " LSL 3", " LSL 4", " LSL 5", " LSL 8", " CLIP",
        nullptr, " LSR 16", " LSR 8", " LSR 5", " LSR 4", " LSR 3", " LSR 2", " LSR 1",
    };
    // Each code is produced from operation 0 or 8 plus the low four bits, and BS is printed as the
    // full code in upper-case hex. Example: code 25 is operation 8 with bits 9 and prints LSR 16
    // with BS 0x19.
    for (unsigned code = 0; code < 32; ++code) {
        if (!shifts[code])
            continue;
        const bool high = code >= 16;
        char hexCode[8];
        std::snprintf(hexCode, sizeof hexCode, "%X", code);
        EXPECT_EQ(dasmAt0({alu(1, MA1, MY, high ? 8 : 0, code & 15), reg(1)}),
                  std::string("Y <= ") + (high ? "" : "@") + "(A1<<4)" + shifts[code] +
                      " { A1<=[R(0x1)], BS<=0x" + hexCode + " }")
            << "code " << code;
    }
}

TEST(DspDisassembler, RelocatedOperandsShowTheirNames)
{
    struct Row { std::vector<uint16_t> code; std::vector<dspRelocation> recs; const char *text; };
    using dsptool::relocation;
    // A width-4 record on a packed register word names each field name.Rn, counting from the low
    // field (A1 is R1 in the three-register word). Width 13 prints name'Sign12 for a short
    // immediate and name'LS3 for a long one. Flag 0x100 adds _status.
    const Row rows[] = {
        {{alu(3, MP, MA1, 2, 0, true), regs3(1, 2, 3, false, true)}, {relocation(0, 4, 1, "r")},
         "Y <= ((M2*M1)>>11)+(A1<<4) { M1<=[R(r.R3)], M2<=[[R(r.R2)]], A1<=[R(r.R1)], BS<=0x0 }"},
        {{alu(2, MA1, MA2, 2), regs2(1, 2)}, {relocation(0, 4, 1, "q")},
         "Y <= (A1<<4)+(A2<<4) { A1<=[R(q.R2)], A2<=[R(q.R1)], BS<=0x0 }"},
        {{alu(2, MA1, MY, 2), imm(1), immLong(8)},
         {relocation(0, 13, 1, "s"), relocation(0x100, 13, 2, "l")},
         "Y <= (A1<<4)+Y { A1<=s'Sign12, BS<=0x0 }"},
        {{alu(1, MA1, MY, 8, 8), reg(1), imm(3)}, {relocation(0, 13, 2, "sh")},
         "Y <= (A1<<4) BS { A1<=[R(0x1)], BS<=sh'Sign12 }"},
        {{alu(1, MA1, MY, 2), addr(0x20)}, {relocation(0x100, 10, 1, "v")},
         "Y <= (A1<<4)+Y { A1<=[v_status], BS<=0x0 }"},
        {{movAddr(0x10), immLong(0x40)}, {relocation(0, 13, 1, "k")}, "MOV [0x10], k'LS3"},
        {{movAddr(0x10), imm(2)}, {relocation(0, 13, 1, "k")}, "MOV [0x10], k'Sign12"},
        {{movAddr(0x10), reg(2)}, {relocation(0, 4, 0, "d")}, "MOV [d], [R(0x2)]"},
        {{movReg(2), addr(0x10)}, {relocation(0, 10, 1, "d")}, "MOV [R(0x2)], [d]"},
        // Bit 0: masked, but the number stays.
        {{jump(0x55)}, {relocation(1, 10, 0, "j")}, "Jump 0x55"},
        {{jump(0x55)}, {relocation(0, 10, 0, "j")}, "Jump j"},
        {{setRBase(3)}, {relocation(0, 6, 0, "rb")}, "^RBASE(!x4) <= rb"},
        {{branchIf(13, 7)}, {relocation(0x100, 10, 0, "t")}, "BranchIf (Z) t_status"},
    };
    for (const Row &r : rows) {
        // The context builds the masks and per-word record indices from the records. Its code
        // member is what the listing function reads.
        const dspDasmContext ctx(r.code.data(), int(r.code.size()), r.recs.data(),
                                 int(r.recs.size()));
        int pos = 0;
        EXPECT_EQ(str(dspDasmInstruction(ctx.code, pos)), r.text) << "row " << (&r - rows);
    }
}

TEST(DspDisassembler, ProgramWithRecordsGolden)
{
    const dsptool::Program p = dsptool::programs()[0];
    const std::string stars(53, '*');
    const std::string pad20(20, ' '), pad25(25, ' ');
    // Pattern masks pack the relocation kind above bit 15. The jump (word 2, kind 1) has 0x1FC00.
    // The chain start at word 4 carries the record flags 0x102 as 0x102FC00, and its member, word
    // 6 (reached through the link 6 in 0x8006), has 0x0FC00.
    const std::string expected =
        "//000: 9900 C005 " + pad20 + "MOV [0x100], 0x5\n"
        "//002: 8402 " + pad25 + "Jump 0x2\n"
        "//003: 2420 8006 " + pad20 + "Y <= (A1<<4)+Y { A1<=[buf_status], BS<=0x0 }\n"
        "//005: 8000 " + pad25 + "NOP\n"
        "//006: 9800 C001 " + pad20 + "MOV [buf_status], 0x1\n"
        "//008: 8380 " + pad25 + "Sleep\n"
        "//009: 8000 " + pad25 + "NOP\n"
        "\n\n/" + stars + "\n"
        "T:0008, A:0030  clocks\n"
        "T:0003, F:0001, M:000A, A:0000, V:0002  here\n"
        "T:0003, F:0102, M:000A, A:0000, V:0004  buf\n"
        "T:0008, A:0040  clk2\n" +
        stars + "/\n"
        "\n#define\tdsp3do_clocks_mixed_10_A\t64"
        "\n#define\tdsp3do_words_mixed_10_A\t8"
        "\n\nconst uint32 _dsp_3do_pattern_mixed_10_A[]=\n{\n"
        "\t/*000*/ 0x9900, 0x0FFFF, 0xC005, 0x0FFFF,\n"
        "\t/*002*/ 0x8402, 0x1FC00,\n"
        "\t/*003*/ 0x2420, 0x0FFFF, 0x8006, 0x102FC00,\n"
        "\t/*005*/ 0x8000, 0x0FFFF,\n"
        "\t/*006*/ 0x9800, 0x0FC00, 0xC001, 0x0FFFF\n"
        "};\n";
    EXPECT_EQ(str(dspDisassembleProgram(p.code.data(), int(p.code.size()), p.name,
                                        p.records.data(), int(p.records.size()))),
              expected);
    // Without records: the listing alone.
    const AString bare = dspDisassembleProgram(p.code.data(), int(p.code.size()), p.name,
                                               nullptr, 0);
    // Without records, the chain fields print their raw links: word 4 shows [0x6] (the next
    // member) and word 6 shows [0x0] (the chain end).
    std::string listing = expected.substr(0, expected.find("\n\n/"));
    listing.replace(listing.find("[buf_status]"), 12, "[0x6]");
    listing.replace(listing.find("[buf_status]"), 12, "[0x0]");
    EXPECT_EQ(str(bare), listing);
}

TEST(DspDisassembler, ProgramEdgeCases)
{
    const std::string stars(53, '*');
    // Two words with a record: an empty pattern, no clock resource.
    {
        // With only the two tail words, the pattern has no rows and the words define is 0. No
        // type-8 resource gives a clocks define of 0.
        const std::vector<uint16_t> code = {SLEEP, NOP};
        const std::vector<dspRelocation> recs = {dsptool::resource(1, 2, "only")};
        const std::string pad25(25, ' ');
        EXPECT_EQ(str(dspDisassembleProgram(code.data(), 2, "t", recs.data(), 1)),
                  "//000: 8380 " + pad25 + "Sleep\n//001: 8000 " + pad25 + "NOP\n\n\n/" + stars +
                      "\nT:0001, A:0002  only\n" + stars +
                      "/\n\n#define\tdsp3do_clocks_t\t0\n#define\tdsp3do_words_t\t0"
                      "\n\nconst uint32 _dsp_3do_pattern_t[]=\n{\n};\n");
    }
    // A six-word instruction has no filler column.
    {
        // A six-word instruction fills the hex column, so the text follows directly with no
        // padding.
        const std::vector<uint16_t> code = {alu(0, MA1, MY, 2, 8), reg(1), reg(2), reg(3), reg(4),
                                            reg(5), SLEEP, NOP};
        const AString t = dspDisassembleProgram(code.data(), int(code.size()), "six", nullptr, 0);
        EXPECT_EQ(str(t).substr(0, str(t).find('\n')),
                  "//000: 0428 A001 A002 A003 A004 A005 "
                  "[R(0x3)] <= Y <= (A1<<4)+Y BS { A1<=[R(0x1)], BS<=[R(0x2)] }");
    }
    // An instruction reaching into the last two words: all its words, then ",\n".
    {
        // The move starting at word 1 runs into word 2. Its whole pair of words goes into the
        // pattern, ending with ",\n", even though the pattern counts only two words.
        const std::vector<uint16_t> code = {NOP, movAddr(1), imm(2), NOP};
        const std::vector<dspRelocation> recs = {dsptool::resource(8, 5, "c")};
        const std::string t = str(dspDisassembleProgram(code.data(), 4, "r", recs.data(), 1));
        EXPECT_NE(t.find("{\n\t/*000*/ 0x8000, 0x0FFFF,\n\t/*001*/ 0x9801, 0x0FFFF, 0xC002, "
                         "0x0FFFF,\n};\n"),
                  std::string::npos)
            << t;
        // The clocks define takes the single type-8 resource's value, 5.
        EXPECT_NE(t.find("dsp3do_clocks_r\t5\n"), std::string::npos);
    }
    // An address past 0xFFF keeps all its digits.
    {
        // With 0x1003 words, the last address 0x1002 prints with four digits instead of being cut
        // to three.
        std::vector<uint16_t> code(0x1003, NOP);
        const std::string t = str(dspDisassembleProgram(code.data(), int(code.size()), "b",
                                                        nullptr, 0));
        EXPECT_NE(t.find("\n//1002: 8000 "), std::string::npos);
    }
}

TEST(DspDisassembler, RelocationChainsAndMasks)
{
    const dsptool::Program p = dsptool::programs()[1];
    const dspDasmContext ctx(p.code.data(), int(p.code.size()), p.records.data(),
                             int(p.records.size()));
    // reloc_12_B's chain record "chn" (flags 2) starts at word 2. 0x8004 links to word 4, 0x8008
    // links to word 8, and 0x8000 ends the chain. All three get record index 2; members 4 and 8
    // get mask 0xFC00.
    const uint32_t masks[12] = {0x1FC00, 0xFFFF, 0x2FC00, 0xFFFF, 0xFC00, 0xFFFF,
                                0xFFFF,  0xFFFF, 0xFC00,  0x1FC00, 0xFFFF, 0xFFFF};
    const int16_t index[12] = {-1, -1, 2, -1, 2, -1, -1, -1, 2, -1, -1, -1};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(ctx.masks.at(i), masks[i]) << i;
        EXPECT_EQ(ctx.relocIndex.at(i), index[i]) << i;
    }
    // The only type-8 resource, clk, is 12.
    EXPECT_EQ(ctx.clocks, 12u);
    // The source at word 2 is the chain start and prints as [chn]. It has no _status because its
    // flags lack 0x100.
    int pos = 1;
    EXPECT_EQ(str(dspDasmInstruction(ctx.code, pos)), "MOV [0x110], [chn]");
}

// ---------------------------------------------------------------------------
// The compiled pattern round trip.

namespace {

// Pairs each compiled header, with its clocks and word-count defines, with the source program in
// dsptool::programs() it came from.
struct Compiled
{
    const uint32_t *pattern;
    const char *name;
    uint32_t clocks;
    uint32_t words;
    size_t program;      // index in dsptool::programs()
};

const Compiled compiled[] = {
    {_dsp_3do_pattern_mixed_10_A, "mixed_10_A", dsp3do_clocks_mixed_10_A,
     dsp3do_words_mixed_10_A, 0},
    {_dsp_3do_pattern_reloc_12_B, "reloc_12_B", dsp3do_clocks_reloc_12_B,
     dsp3do_words_reloc_12_B, 1},
};

}  // namespace

TEST(DspPatternRoundTrip, CompiledHeadersAreRecognised)
{
    // Two words are only the Sleep and terminator, so the compiled pattern is empty.
    static_assert(dsp3do_words_tiny_2_C == 0, "two words give an empty pattern");
    // Eight pattern words, each stored as a value and a mask, take 16 entries.
    EXPECT_EQ(sizeof _dsp_3do_pattern_mixed_10_A, 16 * sizeof(uint32_t));
    EXPECT_EQ(dsp3do_clocks_mixed_10_A, 64);
    EXPECT_EQ(dsp3do_clocks_reloc_12_B, 12);

    dsp_3do_static_table records[2];
    for (int i = 0; i < 2; ++i)
        records[i] = {compiled[i].pattern, compiled[i].name, compiled[i].clocks,
                      compiled[i].words};
    const dspInstrumentSet table = {records, nullptr, 2};
    FakeFrontend host;
    dsp3DO dsp("DSP", nullptr, table);
    dsp.reset();

    std::mt19937 rng(99);
    const std::vector<dsptool::Program> programs = dsptool::programs();
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 2; ++i) {
            const Compiled &c = compiled[i];
            const std::vector<uint16_t> &code = programs[c.program].code;
            const uint32_t n = c.words;
            // s stays below 1024 - n - 1, so the terminator at s + n + 1 is at most 1023 and the
            // whole image fits in NMem.
            const uint32_t s = rng() % (1024 - n - 1);
            // Load the program relocated to s: kind-1 fields move with it,
            // each chain's members get one random address, other free bits
            // are random.
            std::vector<uint16_t> image(code);
            // Holds the value given to the program's chain start; the chain loop below copies it
            // to every member.
            uint32_t chainValue = 0;
            for (uint32_t k = 0; k < n; ++k) {
                // The low 16 bits of the mask are the fixed bits; the bits above are the
                // relocation kind.
                const uint32_t m = c.pattern[2 * k + 1];
                const uint16_t fixed = uint16_t(m & 0xFFFF), freeBits = uint16_t(~m);
                const uint32_t kind = m >> 16;
                uint16_t v;
                // Kind 1 moves with the load address. Example: the jump 0x8402 loaded at s = 0x100
                // gets field 2 + 0x100 = 0x102.
                if (kind == 1)
                    v = uint16_t((code[k] & freeBits) + s);
                else if (kind == 2)
                    v = uint16_t(chainValue = rng() & freeBits);
                else
                    v = uint16_t(rng());
                // The fixed bits always come from the code word, so only the free bits vary
                // between rounds.
                image[k] = uint16_t((code[k] & fixed) | (v & freeBits));
            }
            // Chain members after their first word.
            for (uint32_t k = 0; k < n; ++k)
                if ((c.pattern[2 * k + 1] >> 16) == 2)
                    for (uint32_t j = c.pattern[2 * k] & ~c.pattern[2 * k + 1] & 0xFFFF; j;
                         j = c.pattern[2 * j] & ~c.pattern[2 * k + 1] & 0xFFFF)
                        image[j] = uint16_t((image[j] & c.pattern[2 * j + 1]) |
                                            (chainValue & ~c.pattern[2 * j + 1] & 0xFFFF));
            // Memory is cleared so that words left from the previous round can't fall inside the
            // image or after it.
            for (uint32_t k = 0; k < 1024; ++k)
                dsp.NMem[k] = 0;
            for (size_t k = 0; k < image.size(); ++k)
                dsp.NMem[s + k] = image[k];
            // Must find exactly this record, and the checks after it must each fail on one change.
            ASSERT_EQ(dsp.matchProgram(s), i) << c.name << " at " << s;

            // A changed fixed bit, a broken chain, a missing terminator.
            dsp.NMem[s + 5] ^= 0x8000;
            // Word 5 is fully fixed in both programs (mask 0xFFFF), so flipping its top bit must
            // break the match.
            EXPECT_EQ(dsp.matchProgram(s), -1) << c.name;
            dsp.NMem[s + 5] ^= 0x8000;
            // 0x8001 in place of the terminator one word past the Sleep must also break the match.
            dsp.NMem[s + n + 1] = 0x8001;
            EXPECT_EQ(dsp.matchProgram(s), -1) << c.name;
            dsp.NMem[s + n + 1] = 0x8000;
            if (i == 1) {
                // Word 8 is reloc_12_B's last chain member. Changing its free bit makes it
                // disagree with the chain start.
                dsp.NMem[s + 8] ^= 1;
                EXPECT_EQ(dsp.matchProgram(s), -1) << c.name;
                dsp.NMem[s + 8] ^= 1;
                dsp.NMem[s] ^= 1;         // the relocated jump off by one
                EXPECT_EQ(dsp.matchProgram(s), -1) << c.name;
                dsp.NMem[s] ^= 1;
            }
            // After the restores, the match must succeed again, so each change was undone exactly.
            ASSERT_EQ(dsp.matchProgram(s), i);
        }
    }
}

// ---------------------------------------------------------------------------
// Hostile input.

TEST(DspTools, HostileRecordsAndCode)
{
    // A fixed seed makes every random program and record repeatable.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint16_t> code(rng() % 40);
        for (uint16_t &w : code)
            w = uint16_t(rng());
        std::vector<dspRelocation> recs(rng() % 6);
        for (dspRelocation &r : recs) {
            r.isResource = rng() % 4 == 0;
            r.resourceType = rng() % 10;
            r.resourceValue = rng();
            r.relocFlags = uint16_t(rng());
            // Widths are sometimes far beyond 16 bits, and offsets range from -10 to 49, both
            // before the code and past it.
            r.fieldWidth = uint8_t(rng() % 3 == 0 ? rng() : rng() % 17);
            r.offset = int(rng() % 60) - 10;
            r.name = "n";
        }
        // A looping chain: word 1 links to 2, 2 back to 1.
        if (code.size() > 3 && round % 3 == 0) {
            // Word 1 links to word 2 and word 2 back to 1. Following the chain must still end.
            code[1] = 0x8002;
            code[2] = 0x8001;
            recs.push_back(dsptool::relocation(2, 10, 1, "loop"));
        }
        const AString t = dspDisassembleProgram(code.data(), int(code.size()), "fuzz",
                                                recs.data(), int(recs.size()));
        // Any nonempty code must produce some text.
        EXPECT_FALSE(t.isEmpty() && !code.empty());
        const dspDasmContext ctx(code.data(), int(code.size()), recs.data(), int(recs.size()));
        // Map entries range from -4 to 7, beyond -2 and -1 and beyond the record count.
        std::vector<int16_t> map(code.size());
        for (int16_t &m : map)
            m = int16_t(int(rng() % 12) - 4);
        dspCodeContext c = contextOf(code);
        c.reloc = map.data();
        c.records = recs.data();
        c.recordCount = int(recs.size());
        // This loop ends only because each decode advances pos, even for the corrupt maps and
        // records.
        for (int pos = 0; pos < int(code.size());)
            dspDecodeInstruction(c, pos);
    }
    // No code at all, with records pointing anywhere.
    const std::vector<dspRelocation> recs = {dsptool::relocation(3, 40, 5, "x")};
    // A null code pointer with a count of 7 must produce no listing lines.
    EXPECT_EQ(str(dspDisassembleProgram(nullptr, 7, "e", recs.data(), 1)).find("//"),
              std::string::npos);
}
