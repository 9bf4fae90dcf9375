// 3DO audio DSP tools: the instruction decoder.
#include "dsp_3do_tools.h"

// Every field starts at zero; the operands are value-initialized.
dspDecodedInstruction::dspDecodedInstruction()
    : kind(0), clockClass(0), clocks(0), isTarget(false), start(0), length(0), operands{},
      flags(0), shiftCode(0)
{
}

// A one-word instruction at index at.
dspDecodedInstruction::dspDecodedInstruction(int at) : dspDecodedInstruction()
{
    start = at;
    length = 1;
}

// Always advances position, even past the end or when code is null. In those cases it returns
// 0x8380, so lengths still count the words that are missing.
uint16_t dspDecodeFetch(const dspCodeContext &ctx, int &position)
{
    const int p = position++;
    return (p >= 0 && p < ctx.count && ctx.code) ? ctx.code[p] : uint16_t(0x8380);
}

// source is 1 when a relocation record names the word and 2 otherwise. mask and shift locate the
// field inside the word. wordIndex is stored in 16 bits.
dspOperand dspMakeOperand(const dspCodeContext &ctx, int wordIndex, uint32_t value, uint16_t mask,
                          uint16_t shift)
{
    dspOperand o{};
    o.source = ctx.relocationAt(wordIndex) >= 0 ? 1 : 2;
    o.value = value;
    o.wordIndex = uint16_t(wordIndex);
    o.mask = mask;
    o.shift = shift;
    return o;
}

// Bit 0 is M1 and bit 1 is M2; both depend on a mux choosing the product, and M2 also needs
// 0x1000. Bit 2 is A1 (mux 1), bit 3 is A2 (mux 2), and 0x10 marks a shift operand when the low
// nibble is 8. Bits 12-8 hold the shift code (low nibble plus bit 7). For example, 0x0C38 gives
// 0x811.
uint32_t dspDecodeAluUsage(uint16_t word)
{
    const unsigned muxA = (word >> 10) & 3, muxB = (word >> 8) & 3;
    uint32_t u = 0;
    if (muxA == 3 || muxB == 3)
        u |= (word & 0x1000) ? 3u : 1u;
    if (muxA == 1 || muxB == 1)
        u |= 4;
    if (muxA == 2 || muxB == 2)
        u |= 8;
    if ((word & 15) == 8)
        u |= 0x10;
    u |= uint32_t((word & 15) | (((word >> 7) & 1) << 4)) << 8;
    return u;
}

namespace {

// 0x1000 becomes -4096 and 0x0FFF becomes 4095.
int16_t signExtend13(uint16_t w)
{
    return int16_t(uint16_t(((w & 0x1FFFu) ^ 0x1000u) - 0x1000u));
}

// The source operand of a move or an address field of an arithmetic word.
dspOperand addressField(const dspCodeContext &ctx, int at, uint16_t w)
{
    // A 10-bit address; bit 0x400 selects indirect (addressing 2), otherwise addressing 1.
    dspOperand o = dspMakeOperand(ctx, at, w & 0x3FFu, 1023, 0);
    o.type = 0;
    o.addressing = (w & 0x400) ? 2 : 1;
    return o;
}

// A 4-bit register number taken from bit shift. indirectBit selects addressing 2. The shift is
// kept so the field can be located in the word.
dspOperand registerField(const dspCodeContext &ctx, int at, uint16_t w, unsigned shift,
                         uint16_t indirectBit)
{
    dspOperand o = dspMakeOperand(ctx, at, (w >> shift) & 15u, 15, uint16_t(shift));
    o.type = 1;
    o.addressing = (w & indirectBit) ? 2 : 1;
    return o;
}

// Type 3; the signed value is stored as a 16-bit two's complement number, and the 8191 mask covers
// the 13 field bits.
dspOperand shortImmediate(const dspCodeContext &ctx, int at, uint16_t w)
{
    dspOperand o = dspMakeOperand(ctx, at, uint16_t(signExtend13(w)), 8191, 0);
    o.type = 3;
    return o;
}

// Type 2; for example, a field of 0x1FFF gives 0xFFF8.
dspOperand longImmediate(const dspCodeContext &ctx, int at, uint16_t w)
{
    dspOperand o = dspMakeOperand(ctx, at, uint32_t(w << 3) & 0xFFF8u, 8191, 0);
    o.type = 2;
    return o;
}

// Expression text for mux inputs 0-2. Entry 3 is null because dspDecodeAlu replaces it with the
// product text.
const char *const muxText[4] = {
    "_Y",
    "(((int32)_A1)<<16)",
    "(((int32)_A2)<<16)",
    nullptr,
};

}  // namespace

// Reads the operand words after first into fields, in order, then assigns roles. Bits 14-13 give
// the field count. When that count is 0 and A1 or A2 is used, it becomes 4, plus one if a shift
// operand is wanted. A three-register word adds three fields at once, so fieldCount can exceed
// needed.
dspAluSplit dspSplitAlu(const dspCodeContext &ctx, uint16_t first, int &position)
{
    dspAluSplit s;
    uint32_t usage = dspDecodeAluUsage(first);
    int needed = (first >> 13) & 3;
    if (needed == 0 && (usage & 0xC))
        needed = 4;
    if (usage & 0x10)
        ++needed;

    int marked = -1;
    // Appends one field; marked remembers the last one whose word asked for write-back.
    const auto add = [&](const dspOperand &op, bool wb, char suffix) {
        dspAluField &f = s.fields[s.fieldCount];
        f.op = op;
        f.writeBack = wb;
        f.suffix = suffix;
        if (wb)
            marked = s.fieldCount;
        ++s.fieldCount;
    };
    while (s.fieldCount < needed) {
        const int at = position;
        const uint16_t w = dspDecodeFetch(ctx, position);
        // The three-register form: slots 3, 2 and 1, none of them a write-back.
        if (!(w & 0x8000)) {
            add(registerField(ctx, at, w, 10, 0x4000), false, '3');
            add(registerField(ctx, at, w, 5, 0x200), false, '2');
            add(registerField(ctx, at, w, 0, 0x10), false, '1');
            continue;
        }
        // Group 1 with bit 0x400 adds the second register before the first. Bits 0x1000 and 0x800
        // mark each one for write-back.
        switch ((w >> 13) & 3) {
        case 0:
            add(addressField(ctx, at, w), (w & 0x800) != 0, 0);
            break;
        case 1:
            if (w & 0x400)
                add(registerField(ctx, at, w, 5, 0x200), (w & 0x1000) != 0, '2');
            add(registerField(ctx, at, w, 0, 0x10), (w & 0x800) != 0, '1');
            break;
        case 2:
            add(shortImmediate(ctx, at, w), false, 's');
            break;
        default:
            add(longImmediate(ctx, at, w), false, 'l');
            break;
        }
    }

    // Consecutive fields fill M1, M2, A1 and A2 in that order, for the roles usage asks for. Roles
    // left without a field stay as constructed.
    int next = 0;
    const uint32_t roleBits[4] = {usage & 1, usage & 2, usage & 4, usage & 8};
    for (int r = 0; r < 4; ++r)
        if (roleBits[r] && next < s.fieldCount)
            s.role[r] = next++;
    int shiftCode = int((usage >> 8) & 31);
    if (usage & 0x10) {
        if (next < s.fieldCount) {
            const dspAluField &f = s.fields[next];
            // A memory or relocated field becomes the shift operand, with code 0. Any other
            // immediate supplies its low 5 bits as the code: value 0x19 gives 25. That clears
            // 0x10, so it is no longer a shift operand.
            if (f.addressable() || f.op.source == 1) {
                s.shift = next;
                shiftCode = 0;
            } else {
                shiftCode = int(f.op.value & 0x1F);
                usage &= ~0x10u;
            }
            ++next;
        } else {
            // No operand left: the word's own code stays in the shifter.
            usage &= ~0x10u;
        }
    }
    // The result goes to the first addressable field after the roles and the shift. If there is
    // none, it goes to the field whose word set a write-back bit.
    for (int i = next; i < s.fieldCount; ++i)
        if (s.fields[i].addressable()) {
            s.writeBack = i;
            break;
        }
    if (s.writeBack < 0)
        s.writeBack = marked;
    s.usage = usage;
    s.shiftCode = shiftCode;
    return s;
}

// kind 12. clockClass is 2 when ALU bits 6-4 are nonzero, 3 for a product, and 1 otherwise, the
// same choice as ComputeWait in collectOperands. clocks is one plus the number of fields.
dspDecodedInstruction dspDecodeAlu(const dspCodeContext &ctx, uint16_t first, int &position)
{
    dspDecodedInstruction d;
    d.kind = 12;
    d.start = position - 1;
    const unsigned muxA = (first >> 10) & 3, muxB = (first >> 8) & 3;
    const bool m2sel = first & 0x1000;
    d.clockClass = (first & 0x70) ? 2 : ((muxA == 3 || muxB == 3) ? 3 : 1);

    const dspAluSplit s = dspSplitAlu(ctx, first, position);
    d.clocks = 1 + s.fieldCount;
    // Operands are packed as the present roles, then the shift, then the write-back. Flag bits 0-3
    // tell which roles occupy the first slots.
    int slot = 0;
    for (int r = 0; r < 4; ++r)
        if (s.role[r] >= 0) {
            d.operands[slot++] = s.fields[s.role[r]].op;
            d.flags |= 1u << r;
        }
    if (s.shift >= 0) {
        d.operands[slot++] = s.fields[s.shift].op;
        d.flags |= dspUsesShiftOperand | dspComputesC | dspComputesV | dspComputesN;
    }
    if (s.writeBack >= 0) {
        d.operands[slot++] = s.fields[s.writeBack].op;
        d.flags |= dspWritesBack;
    }

    // The product of M1 with M2, or with Y's high half, doubled and kept to its top 20 bits, as
    // aluKernel computes it.
    const char *product = m2sel ? "(((((int32)_M2)*((int32)_M1))<<1)&0xfffff000)"
                                : "((((_Y>>16)*((int32)_M1))<<1)&0xfffff000)";
    d.inputA = muxA == 3 ? product : muxText[muxA];
    d.inputB = muxB == 3 ? product : muxText[muxB];
    const unsigned op = (first >> 4) & 15;
    // Codes 3 and 5 use the carry as B, so C is recorded as read.
    if (op == 3 || op == 5) {
        d.inputB = "(_C<<16)";
        d.flags |= dspReadsC;
        if (muxA == 3 && !m2sel)
            d.inputA = "(_C?((((-32768)*((int32)_M1))<<1)&0xfffff000):0)";
    }
    const AString &A = d.inputA;
    const AString &B = d.inputB;
    // expression uses the names aluA/aluB; inlineExpression substitutes the input text. An unused
    // input is set to "0", and codes 6 and 7 use 0x1000 as B.
    switch (op) {
    case 0: case 8:
        d.expression = "aluA";
        d.inlineExpression = A;
        d.inputB = "0";
        break;
    case 1:
        d.expression = "-aluB";
        d.inlineExpression = "-" + B;
        d.inputA = "0";
        d.flags |= dspSubtractLike;
        break;
    case 2: case 3:
        d.expression = "aluA+aluB";
        d.inlineExpression = A + "+" + B;
        d.flags |= dspAddLike;
        break;
    case 4: case 5:
        d.expression = "aluA-aluB";
        d.inlineExpression = A + "-" + B;
        d.flags |= dspSubtractLike;
        break;
    case 6:
        d.expression = "aluA+0x1000";
        d.inlineExpression = A + "+0x1000";
        d.inputB = "0x1000";
        d.flags |= dspAddLike;
        break;
    case 7:
        d.expression = "aluA-0x1000";
        d.inlineExpression = A + "-0x1000";
        d.inputB = "0x1000";
        d.flags |= dspSubtractLike;
        break;
    case 9:
        d.expression = "(~aluA)&0xfffff000";
        d.inlineExpression = "(~" + A + ")&0xfffff000";
        d.inputB = "0";
        break;
    case 10:
        d.expression = "aluA&aluB";
        d.inlineExpression = A + "&" + B;
        break;
    case 11:
        d.expression = "(~(aluA&aluB))&0xfffff000";
        d.inlineExpression = "(~(" + A + "&" + B + "))&0xfffff000";
        break;
    case 12:
        d.expression = "aluA|aluB";
        d.inlineExpression = A + "|" + B;
        break;
    case 13:
        d.expression = "(~(aluA|aluB))&0xfffff000";
        d.inlineExpression = "(~(" + A + "|" + B + "))&0xfffff000";
        break;
    case 14:
        d.expression = "aluA^aluB";
        d.inlineExpression = A + "^" + B;
        break;
    default:
        d.expression = "(~(aluA^aluB))&0xfffff000";
        d.inlineExpression = "(~(" + A + "^" + B + "))&0xfffff000";
        break;
    }

    // A shift operand forces code 0. Clip codes 7/23 set V and N, and codes 8/24 set C, matching
    // shiftValue.
    d.shiftCode = s.shift >= 0 ? 0 : s.shiftCode;
    if (s.shift < 0) {
        if (d.shiftCode == 7 || d.shiftCode == 23)
            d.flags |= dspComputesV | dspComputesN;
        else if (d.shiftCode == 8 || d.shiftCode == 24)
            d.flags |= dspComputesC;
    }
    // The length covers the first word plus every operand word.
    d.length = position - d.start;
    return d;
}

// kind 7 marks a conditional branch, or kind 0 when the condition can never hold. flags lists the
// status bits the condition reads. inputA looks up bits 14-10 in the condition table: 0xA400 reads
// V with code 9.
dspDecodedInstruction dspDecodeBranch(const dspCodeContext &ctx, uint16_t first, int start)
{
    dspDecodedInstruction d;
    d.kind = 7;
    d.start = start;
    d.length = 1;
    const unsigned mode = (first >> 13) & 3, pair = (first >> 12) & 1;
    const bool b11 = first & 0x800, b10 = first & 0x400;
    uint32_t reads = 0;
    if (mode != 3) {
        if (b11 || b10) {
            if (pair)
                reads = (b11 ? dspReadsC : 0) | (b10 ? dspReadsZ : 0);
            else
                reads = (b11 ? dspReadsN : 0) | (b10 ? dspReadsV : 0);
        } else if (mode == 1) {
            reads = dspReadsZ | dspReadsX;
        } else {
            // Mode 2 with neither bit set is the constant "false" condition.
            d.kind = 0;
        }
    } else if (pair) {
        reads = b11 ? dspReadsX : (dspReadsC | dspReadsZ);
    } else {
        reads = b10 ? (dspReadsN | dspReadsV | dspReadsZ) : (dspReadsN | dspReadsV);
    }
    d.flags = reads;
    d.inputA = "(brunch_rom[_X|(_Z<<1)|(_V<<2)|(_N<<3)|(_C<<4)]>>(" +
               AString::number((first >> 10) & 31u) + "))&1";
    d.operands[0] = dspMakeOperand(ctx, start, first & 0x3FFu, 1023, 0);
    return d;
}

// Always consumes two words: the destination is in operands[0] and the source in operands[1]. kind
// -1 marks the sources the disassembler prints as !!!UNDEF!!!.
dspDecodedInstruction dspDecodeMove(const dspCodeContext &ctx, bool toRegister, uint16_t first,
                                    int &position)
{
    dspDecodedInstruction d;
    d.kind = 10;
    d.start = position - 1;
    if (toRegister)
        d.operands[0] = registerField(ctx, d.start, first, 0, 0x10);
    else
        d.operands[0] = addressField(ctx, d.start, first);
    const int at = position;
    const uint16_t w = dspDecodeFetch(ctx, position);
    switch (w >> 13) {
    case 4:
        d.operands[1] = addressField(ctx, at, w);
        break;
    case 5:
        d.operands[1] = registerField(ctx, at, w, 0, 0x10);
        if (w & 0x400)
            d.kind = -1;
        break;
    case 6:
        d.operands[1] = shortImmediate(ctx, at, w);
        break;
    case 7:
        d.operands[1] = longImmediate(ctx, at, w);
        break;
    default:
        d.kind = -1;
        break;
    }
    d.length = position - d.start;
    return d;
}

// Uses the same dispatch as dspDasmInstruction. start, length and isTarget are set at the end,
// overriding what the helpers returned.
dspDecodedInstruction dspDecodeInstruction(const dspCodeContext &ctx, int &position)
{
    const int start = position;
    const uint16_t w = dspDecodeFetch(ctx, position);
    dspDecodedInstruction d;
    if (!(w & 0x8000)) {
        d = dspDecodeAlu(ctx, w, position);
    } else if (w & 0x6000) {
        d = dspDecodeBranch(ctx, w, start);
    } else {
        switch ((w >> 10) & 7) {
        case 0: {
            // A zero mask means no operand. Sleep (subcode 7) is kind 6, and subcodes 0 and 6 are
            // kind 0.
            const auto special = [&](int kind, uint32_t value, uint16_t mask) {
                d.kind = kind;
                if (mask)
                    d.operands[0] = dspMakeOperand(ctx, start, value, mask, 0);
            };
            switch ((w >> 7) & 7) {
            case 1: special(1, 0, 0); break;
            case 2: special(2, w & 0x3Fu, 63); break;
            case 3: special(3, w & 7u, 7); break;
            case 4: special(4, 0, 0); break;
            case 5: special(5, w & 0x1Fu, 31); break;
            case 7: special(6, 0, 0); break;
            default: special(0, 0, 0); break;
            }
            break;
        }
        case 1: case 2: case 3:
            // Groups 1-3 (Jump, Call, BranchFrom) become kinds 7-9, each with a 10-bit target.
            d.kind = 6 + int((w >> 10) & 7);
            d.operands[0] = dspMakeOperand(ctx, start, w & 0x3FFu, 1023, 0);
            break;
        case 4:
            d = dspDecodeMove(ctx, true, w, position);
            break;
        case 5:
            d.kind = 0;
            break;
        default:
            d = dspDecodeMove(ctx, false, w, position);
            break;
        }
    }
    d.isTarget = false;
    d.start = start;
    d.length = position - start;
    return d;
}

// Linear search by start index. It returns 0 both for a match in the first entry and for no match.
int dspFindInstruction(const ATArray<dspDecodedInstruction> &list, int start)
{
    for (int32_t i = 0; i < list.length(); ++i)
        if (list.at(i).start == start)
            return i;
    return 0;
}
