// Developer tools of the 3DO audio DSP: the instruction decoder and the
// disassembler.
//
// A guest DSP program (its 16-bit code words and the relocation records of
// its program file) is decoded one instruction at a time into a
// dspDecodedInstruction, which the native-code generator turns into source
// text, and disassembled into a ".dasm" text: a listing for people followed
// by a header (two constants and the program's (word, mask) pattern) that
// compiles into a dsp_3do_static_table record.
//
// Both walk the code through a dspCodeContext that the caller fills and keeps
// fixed for one program; nothing is global, so two programs can be handled
// on two threads. Every routine accepts any input: positions past the code
// read the filler word 0x8380 (Sleep), undefined forms decode to kinds 0 or
// -1, and relocation records whose words or chain links lie outside the code
// (or whose chains loop) stop at that point. Names of programs and resources
// are the program file's own: the texts turn a name into an identifier where
// C++ needs one (dspIdentifier) and keep comments closed (dspCommentText).
#pragma once

#include <cstdint>

#include "astring.h"
#include "atarray.h"

// One resource or relocation record of a DSP program file.
struct dspRelocation
{
    bool isResource;          // a resource no code word refers to
    uint32_t resourceType;    // descriptor word 0; type 8 carries the clock count
    uint32_t resourceValue;   // descriptor word 1
    uint16_t relocFlags;      // bit 0 keep number, bit 1 chain, bit 8 "_status"
    uint8_t fieldWidth;       // width of the patched field (low bits of the word)
    int offset;               // first code word patched
    AString name;             // '.' already replaced by 'x'
};
// The program dump's name for the same record.
using dspResourceRef = dspRelocation;

// A name as a C++ identifier: letters, digits and '_' stay, any other byte
// becomes '_', and a leading digit gets a '_' in front.
inline AString dspIdentifier(const AString &name)
{
    AString s;
    for (int32_t k = 0; k < name.length(); ++k) {
        const char c = name.at(k);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_';
        s += keep ? c : '_';
    }
    if (!s.isEmpty() && s.at(0) >= '0' && s.at(0) <= '9')
        s = "_" + s;
    return s;
}

// A name inside a comment: control bytes become '_' (a line ends no "//"
// comment early) and so does the '/' of "*/".
inline AString dspCommentText(const AString &name)
{
    AString s;
    for (int32_t k = 0; k < name.length(); ++k) {
        const unsigned char c = static_cast<unsigned char>(name.at(k));
        const bool closes = c == '/' && k > 0 && name.at(k - 1) == '*';
        s += (c < 0x20 || c == 0x7F || closes) ? '_' : char(c);
    }
    return s;
}

// One operand of a decoded instruction.
struct dspOperand
{
    int source;               // 0 unused, 1 relocated (read the loaded code), 2 fixed
    int type;                 // 0 address, 1 register, 2 left-justified immediate, 3 immediate
    int addressing;           // 0 none, 1 direct, 2 indirect
    uint32_t value;
    uint16_t wordIndex;       // code word holding the field
    uint16_t mask;            // field mask after shifting down
    uint16_t shift;           // lowest bit of the field in its word
};

// Flag bits of dspDecodedInstruction::flags.
constexpr uint32_t dspUsesM1 = 1u << 0, dspUsesM2 = 1u << 1, dspUsesA1 = 1u << 2,
                   dspUsesA2 = 1u << 3, dspUsesShiftOperand = 1u << 4, dspWritesBack = 1u << 5;
constexpr uint32_t dspReadsZ = 1u << 16, dspReadsC = 1u << 17, dspReadsV = 1u << 18,
                   dspReadsN = 1u << 19, dspReadsX = 1u << 20;
constexpr uint32_t dspComputesZ = 1u << 24, dspComputesC = 1u << 25, dspComputesV = 1u << 26,
                   dspComputesN = 1u << 27, dspComputesX = 1u << 28;
constexpr uint32_t dspSubtractLike = 1u << 30, dspAddLike = 1u << 31;

// One decoded instruction.
struct dspDecodedInstruction
{
    int kind;                 // -1 undefined move .. 12 arithmetic
    int clockClass;           // arithmetic: pending wait class 1-3
    int clocks;               // arithmetic: 1 + operand fields read
    bool isTarget;
    int start;
    int length;
    dspOperand operands[6];
    AString inputA;           // ALU A input, or the branch condition
    AString inputB;
    AString expression;       // over aluA and aluB
    AString inlineExpression; // with the inputs in place
    uint32_t flags;
    int shiftCode;

    dspDecodedInstruction();
    // A bare address: kind 0, length 1.
    explicit dspDecodedInstruction(int start);
};

// The program being decoded. `reloc` has one entry per code word (or is
// null): r >= 0 when the word holds the field patched by record r, negative
// otherwise (-(r + 2) for a first word whose record keeps its number).
struct dspCodeContext
{
    const uint16_t *code = nullptr;
    int count = 0;
    const int16_t *reloc = nullptr;
    const dspRelocation *records = nullptr;
    int recordCount = 0;

    // Record index of the word, or -1.
    int relocationAt(int word) const
    {
        if (!reloc || word < 0 || word >= count)
            return -1;
        const int r = reloc[word];
        return r >= 0 && r < recordCount ? r : -1;
    }
};

// ---- decoder (dsp_3do_decode.cpp) ------------------------------------------
uint16_t dspDecodeFetch(const dspCodeContext &ctx, int &position);
dspOperand dspMakeOperand(const dspCodeContext &ctx, int wordIndex, uint32_t value,
                          uint16_t mask, uint16_t shift);
// Operand usage of an arithmetic word: bits 1-0 multiplier operands (0, 1, 3),
// bit 2 A1, bit 3 A2, bit 4 shift from an operand, bits 12-8 the shift code.
uint32_t dspDecodeAluUsage(uint16_t word);
dspDecodedInstruction dspDecodeInstruction(const dspCodeContext &ctx, int &position);
dspDecodedInstruction dspDecodeAlu(const dspCodeContext &ctx, uint16_t first, int &position);
dspDecodedInstruction dspDecodeBranch(const dspCodeContext &ctx, uint16_t first, int start);
dspDecodedInstruction dspDecodeMove(const dspCodeContext &ctx, bool toRegister, uint16_t first,
                                    int &position);
// Index of the record starting at word `start`, or 0.
int dspFindInstruction(const ATArray<dspDecodedInstruction> &list, int start);

// The operand fields of an arithmetic instruction and the roles given to
// them; shared by the decoder and the disassembler.
struct dspAluField
{
    dspOperand op;
    bool writeBack;           // carries a write-back mark
    char suffix;              // field position: '1', '2', '3' registers, 's' Sign12, 'l' LS3, 0 address
    bool addressable() const { return op.type <= 1; }
};
struct dspAluSplit
{
    dspAluField fields[8];
    int fieldCount = 0;
    int role[4] = {-1, -1, -1, -1};   // M1, M2, A1, A2: field index or -1
    int shift = -1;                   // shift operand field, or -1
    int writeBack = -1;               // write-back field, or -1
    uint32_t usage = 0;               // descriptor after the shift rule
    int shiftCode = 0;
};
dspAluSplit dspSplitAlu(const dspCodeContext &ctx, uint16_t first, int &position);

// ---- disassembler (dsp_3do_dasm.cpp) -----------------------------------------
// The ".dasm" text of a program: listing, then (with records) the header.
AString dspDisassembleProgram(const uint16_t *code, int count, const AString &name,
                              const dspRelocation *records, int recordCount);

// The disassembler's working state for one program: the code context with
// the relocation index array and the mask array.
struct dspDasmContext
{
    dspCodeContext code;
    ATArray<int16_t> relocIndex;
    ATArray<uint32_t> masks;
    uint32_t clocks = 0;
    AString recordLines;

    dspDasmContext(const uint16_t *words, int count, const dspRelocation *records,
                   int recordCount);
};

inline uint16_t dspDasmFetch(const dspCodeContext &ctx, int &position)
{
    return dspDecodeFetch(ctx, position);
}
inline uint32_t dspDasmAluUsage(uint16_t word) { return dspDecodeAluUsage(word); }
void dspDasm_appendChar(AString &s, char c);

AString dspDasmInstruction(const dspCodeContext &ctx, int &position);
AString dspDasmPatternLine(const uint16_t *code, const ATArray<uint32_t> &masks, int first,
                           int count);
AString dspDasmValueText(const dspCodeContext &ctx, int wordIndex, uint32_t value,
                         const char *suffix);
AString dspDasmMove(const dspCodeContext &ctx, bool toRegister, uint16_t first, int &position);
AString dspDasmBranch(const dspCodeContext &ctx, uint16_t first, int start);
AString dspDasmCondition(uint16_t first);
AString dspDasmAlu(const dspCodeContext &ctx, uint16_t first, int &position);
AString dspDasmOperandText(const dspCodeContext &ctx, const dspAluField &field);
