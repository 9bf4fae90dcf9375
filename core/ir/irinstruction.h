// The IR compiler's register-transfer language.
//
// A decoder describes each guest instruction as a short list of
// `irInstruction` records: an opcode and up to three operands, each a
// temporary, a guest register or an immediate with a width in bits.  Nothing
// executes this code on numbers; the exploration runs it on abstract values
// and the other passes read it.  The two printers turn an operand list and a
// whole guest instruction (condition prefix and code) into text; operands of
// unknown kinds, registers outside the name list and unknown opcodes print
// as "??" / "???" rather than failing.
#pragma once

#include <type_traits>

#include "astring.h"
#include "atarray.h"

enum irOpcode : unsigned long long {
    irMov = 0,
    irNot = 1,
    irAdd = 2,
    irSub = 3,
    irMul = 4,
    irAdc = 5,
    irSbc = 6,
    irXor = 7,
    irOrr = 8,
    irAnd = 9,
    irShr = 10,
    irShl = 11,
    irSha = 12,
    irRor = 13,
    irTst = 14,
    irJmp = 15,
    irCall = 16,
    irLd = 17,
    irSt = 18,
    irFail = 19,
    irRet = 20,
};

enum irOperandKind : unsigned long long {
    operandNone = 0,
    operandTemp = 1,
    operandRegister = 2,
    operandImmediate = 3,
};

// Ten words: opcode, then kind, value and width of operands 0..2.  A width of
// 0 stands for the register's or the default width.
struct irInstruction
{
    unsigned long long opcode;
    unsigned long long kind[3];
    unsigned long long value[3];
    unsigned long long width[3];
};
static_assert(std::is_trivially_copyable<irInstruction>::value, "plain record");
static_assert(sizeof(irInstruction) == 10 * sizeof(unsigned long long), "ten words");

struct irGuestInstruction;

// Mnemonic of an opcode ("???" above ret).
const char *irMnemonic(unsigned long long opcode);
// Three-character condition prefix ("   " for always, "??." beyond le).
const char *irConditionPrefix(unsigned long long cond);

AString irPrintOperands(const irInstruction &insn, const ATArray<AString> &names, bool memory);
AString irPrintInstruction(const irGuestInstruction &insn, const ATArray<AString> &names);
