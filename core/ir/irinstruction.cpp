// Text forms of IR operands and guest instructions.

#include "irinstruction.h"

#include "ircompiler.h"

namespace {

// Indexed by opcode, so the order must follow irOpcode from irMov (0) to irRet (20).
const char *const mnemonics[21] = {
    "mov", "not", "add", "sub", "mul", "adc", "sbc", "xor", "orr", "and", "shr",
    "shl", "sha", "ror", "tst", "jmp", "call", "ld", "st", "fail", "ret",
};

// Indexed by condition code; entry 0 is three spaces so unconditional instructions line up with
// prefixed ones.
const char *const prefixes[15] = {
    "   ", "eq.", "ne.", "cs.", "cc.", "mi.", "pl.", "vs.", "vc.", "hi.", "ls.", "ge.", "lt.", "gt.", "le.",
};

} // namespace

const char *irMnemonic(unsigned long long opcode)
{
    return opcode <= irRet ? mnemonics[opcode] : "???";
}

const char *irConditionPrefix(unsigned long long cond)
{
    return cond <= condLE ? prefixes[cond] : "??.";
}

// Prints operands up to the first operandNone, with a space before the first and commas between.
// With memory set, the second operand is bracketed, so a load into temp 1 from a register named sp
// reads t1,[sp]; widths are not printed.
AString irPrintOperands(const irInstruction &insn, const ATArray<AString> &names, bool memory)
{
    AString text;
    for (int k = 0; k < 3 && insn.kind[k] != operandNone; ++k) {
        text += k == 0 ? " " : ",";
        if (k == 1 && memory)
            text += "[";
        const unsigned long long v = insn.value[k];
        switch (insn.kind[k]) {
        case operandTemp:
            text += "t";
            text += AString::number(v, 10);
            break;
        case operandRegister:
            if (v < (unsigned long long)names.length())
                text += names.at(int(v));
            else
                text += "??";
            break;
        case operandImmediate:
            text += "#";
            text += AString::number(v, 16, true);
            break;
        default:
            text += "??";
            break;
        }
        if (k == 1 && memory)
            text += "]";
    }
    return text;
}

// Prints the condition prefix, then each recorded instruction as mnemonic, operands and a
// semicolon, separated by spaces; ld and st get a bracketed address operand.
AString irPrintInstruction(const irGuestInstruction &insn, const ATArray<AString> &names)
{
    AString text(irConditionPrefix(insn.cond));
    const int n = insn.code.length();
    for (int i = 0; i < n; ++i) {
        const irInstruction &ins = insn.code.at(i);
        if (i)
            text += " ";
        text += irMnemonic(ins.opcode);
        text += irPrintOperands(ins, names, ins.opcode == irLd || ins.opcode == irSt);
        text += ";";
    }
    return text;
}
