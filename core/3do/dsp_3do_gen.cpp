// 3DO audio DSP tools: the native-code generator.
#include "dsp_3do_gen.h"

#include <cctype>
#include <vector>

#include "atset.h"

namespace {

// Callers write the "0x" prefix themselves, so every address, label name and mask in the emitted
// text goes through this one formatter.
AString hex(uint32_t v) { return AString::number(v, 16, true); }

// Used by dspGenerateNative when code after an arithmetic instruction may observe any flag, such
// as a branch, an undecodable word or the end of the program.
constexpr uint32_t kAllFlags =
    dspComputesZ | dspComputesC | dspComputesV | dspComputesN | dspComputesX;

// The relocation map of a program: one entry per code word; r >= 0 when the
// word holds the field patched by record r, -(r + 2) for the first word of a
// record that keeps its number (a code-relative address), -1 otherwise.
std::vector<int16_t> relocationMap(const uint16_t *code, int n, const dspRelocation *records,
                                   int recordCount)
{
    // Every word starts as -1; only non-resource records whose offset lies in [0, n) change an
    // entry.
    std::vector<int16_t> map(size_t(n), int16_t(-1));
    // One extra slot beyond the code keeps the array sized for every index below n; it is cleared
    // again for each chained record.
    std::vector<char> visited(size_t(n) + 1, 0);
    // Entries are 16-bit: records past that range never reach the map.
    const int usable = recordCount < 0x7FFD ? recordCount : 0x7FFD;
    for (int i = 0; i < usable; ++i) {
        const dspRelocation &r = records[i];
        // Skipped records leave their words at -1, so a resource record never makes a word
        // relocatable.
        if (r.isResource || r.offset < 0 || r.offset >= n)
            continue;
        // Example: record 3 with flag bit 1 set stores -(3 + 2) = -5, and without it stores 3. A
        // record therefore never produces -1, and dspGenerateNative tests for a kept number with
        // <= -2.
        map[size_t(r.offset)] = (r.relocFlags & 1) ? int16_t(-(i + 2)) : int16_t(i);
        if (r.relocFlags & 2) {
            // A link outside the code or back to a visited word ends the chain.
            const unsigned width = r.fieldWidth < 16 ? r.fieldWidth : 16;
            // The width is clamped to 16 bits. A width of 10 gives the mask 0x3FF; a width of 0
            // gives 0, which ends the chain at once.
            const uint32_t field = (1u << width) - 1u;
            // Clearing per record keeps one record's chain from being cut short by words another
            // chain visited.
            visited.assign(visited.size(), 0);
            visited[size_t(r.offset)] = 1;
            uint32_t next = code[r.offset] & field;
            // A link value of 0 ends the chain, so word 0 can never be a chained word.
            while (next != 0 && next < uint32_t(n) && !visited[next]) {
                visited[next] = 1;
                map[next] = int16_t(i);
                next = code[next] & field;
            }
        }
    }
    return map;
}

// Operands like this have their memory access resolved at generation time through dspReadConstText
// and dspWriteConstText, rather than by a run-time ireadh or iwriteh.
bool isFixedAddress(const dspOperand &o) { return o.source == 2 && o.type == 0; }

// The operand's field as an expression, before any memory access.
AString baseText(const dspOperand &o)
{
    if (o.source == 1) {
        AString b = "NMem[location+0x" + hex(o.wordIndex) + "]";
        if (o.shift != 0)
            b = "((" + b + ")>>" + AString::number(unsigned(o.shift)) + ")";
        b = "((" + b + ")&0x" + hex(o.mask) + ")";
        switch (o.type) {
        case 3: return "dspExSign12(" + b + ")";
        case 2: return "(" + b + "<<3)";
        case 1: return "RegAddress(" + b + ")";
        default: return b;
        }
    }
    if (o.source == 2) {
        const AString b = "0x" + hex(o.value);
        return o.type == 1 ? "RegAddress(" + b + ")" : b;
    }
    return AString();
}

// Addressing 0 uses the value itself, 1 reads memory once, and 2 reads twice, through a pointer.
// For fixed addresses the first read becomes a constant access.
AString readText(const dspOperand &o)
{
    const AString b = baseText(o);
    switch (o.addressing) {
    case 1: return isFixedAddress(o) ? dspReadConstText(o) : "ireadh(" + b + ")";
    case 2:
        return isFixedAddress(o) ? "ireadh(" + dspReadConstText(o) + ")"
                                 : "ireadh(ireadh(" + b + "))";
    default: return b;
    }
}

// Whether a text calls something (a read that may have side effects).
bool hasCall(const AString &text)
{
    // The scan starts at index 1 and needs a letter, digit or underscore before "(". So "ireadh("
    // and "EInFIFOStat(" count as calls, while grouping parentheses such as "((x)&0x7)" do not.
    const char *c = text.constData();
    for (int k = 1; k < text.length(); ++k)
        if (c[k] == '(' && (std::isalnum(static_cast<unsigned char>(c[k - 1])) || c[k - 1] == '_'))
            return true;
    return false;
}

// A direct operand (addressing 0) has no store form. It yields the marker text "!!!", the same
// text dspOperandWriteText gives for a bad index or slot.
AString writeText(const dspOperand &o, const AString &v)
{
    const AString b = baseText(o);
    switch (o.addressing) {
    case 1:
        return isFixedAddress(o) ? dspWriteConstText(o.value, v) : "iwriteh(" + b + "," + v + ")";
    case 2:
        return isFixedAddress(o) ? "iwriteh(" + dspReadConstText(o) + "," + v + ")"
                                 : "iwriteh(ireadh(" + b + ")," + v + ")";
    default: return "!!!";
    }
}

// Emitted after statements that assign PC. It loads the word after the instruction into nrc and
// leaves the generated function with 0.
AString closingOf(const dspDecodedInstruction &r)
{
    return "\tnrc=NMem[location+0x" + hex(uint32_t(r.start + r.length)) + "];\n\treturn 0;\n\n";
}

// Marks the instruction that starts at t as a target (record 0 when none does).
void markTarget(ATArray<dspDecodedInstruction> &list, int programCount, uint32_t t)
{
    // A linear search that marks only the first instruction starting exactly at t.
    for (int k = 0; k < programCount; ++k)
        if (uint32_t(list.at(k).start) == t) {
            list[k].isTarget = true;
            return;
        }
    if (programCount > 0)
        list[0].isTarget = true;
}

// A branch becomes an in-function goto only when its target is fixed, lies below n - 2 (the same
// range that gets labels) and this is not the last instruction. Otherwise it sets PC and returns.
// The n >= 2 test keeps n - 2 from wrapping as unsigned.
AString branchText(const ATArray<dspDecodedInstruction> &list, int i, int programCount, int n)
{
    const dspDecodedInstruction &r = list.at(i);
    const dspOperand &target = r.operands[0];
    const uint32_t t = target.value;
    const bool fixed = target.source == 2;
    AString s = "\tDSPPCNT--;\n";
    // A conditional branch carries its condition text in inputA; empty text means the branch is
    // always taken.
    const bool conditional = !r.inputA.isEmpty();
    AString I("\t");
    if (conditional) {
        s += "\tif(" + r.inputA + ")\n\t{\n";
        I = "\t\t";
    }
    const AString after = hex(uint32_t(r.start + r.length));
    if (fixed && n >= 2 && t < uint32_t(n - 2) && i != programCount - 1) {
        if (t <= uint32_t(r.start)) {
            // For a target at or before this instruction, the emitted code first compares the
            // clocks spent since tmp_clock with a limit. Past that limit it sets PC and returns
            // instead of jumping.
            s += I + "if((uint16)(tmp_clock-DSPPCNT)>568){\n";
            s += I + "\tPC=location+0x" + hex(t) + ";\n";
            s += I + "\tjust_branch=true;\n";
            s += I + "\tDSPPCNT--;\n";
            s += I + "\tnrc=NMem[location+0x" + after + "];\n";
            s += I + "\treturn 0;\n\n";
            s += I + "}\n";
        }
        s += I + "DSPPCNT--;\n";
        // The following instruction's effect is emitted before the goto. For delay-slot kinds
        // other than 2 to 5, nothing is emitted.
        s += dspDelaySlotText(list, i + 1, I);
        s += I + "goto label_0x" + hex(t) + ";\n";
    } else {
        if (fixed)
            s += I + "PC=location+0x" + hex(t) + ";\n";
        else
            s += I + "PC=NMem[location+0x" + hex(uint32_t(r.start)) + "]&0x3FF;\n";
        s += I + "just_branch=true;\n";
        s += I + "DSPPCNT--;\n";
        s += I + "nrc=NMem[location+0x" + after + "];\n";
        s += I + "return 0;\n\n";
    }
    if (conditional)
        s += "\t}\n";
    return s;
}

// Bits 0 to 4 of flags choose which roles are loaded, in order, each from the next operand slot. k
// then names the slot used for write-back. Example: bits 0 and 2 load _M1 from slot 0 and _A1 from
// slot 1, and write back to slot 2.
AString arithmeticText(const ATArray<dspDecodedInstruction> &list, int i)
{
    const dspDecodedInstruction &r = list.at(i);
    static const char *const roles[5] = {"\t_M1=(", "\t_M2=(", "\t_A1=(", "\t_A2=(", "\t_BS=("};
    AString s;
    int k = 0;
    for (int b = 0; b < 5; ++b)
        if (r.flags & (1u << b)) {
            s += roles[b] + dspOperandReadText(list, i, k) + ");\n";
            ++k;
        }
    const bool addLike = r.flags & dspAddLike, subLike = r.flags & dspSubtractLike;
    // Carry and overflow macros need both ALU inputs, so they are kept in aluA and aluB. Otherwise
    // the inline expression is used directly.
    const bool carryKind = (r.flags & (dspComputesC | dspComputesV)) && (addLike || subLike);
    if (carryKind) {
        s += "\taluA=" + r.inputA + ";\n";
        s += "\taluB=" + r.inputB + ";\n";
        s += "\t_Y=(" + r.expression + ")&0xfffff000;\n";
    } else {
        s += "\t_Y=(" + r.inlineExpression + ")&0xfffff000;\n";
    }
    if (r.flags & dspComputesC)
        s += addLike ? "\t_C=ADDCFLAG(aluA,aluB,_Y);\n"
                     : subLike ? "\t_C=SUBCFLAG(aluA,aluB,_Y);\n" : "\t_C=0;\n";
    if (r.flags & dspComputesV)
        s += addLike ? "\t_V=ADDVFLAG(aluA,aluB,_Y);\n"
                     : subLike ? "\t_V=SUBVFLAG(aluA,aluB,_Y);\n" : "\t_V=0;\n";
    if (r.flags & dspComputesZ)
        s += "\tif(((uint32)_Y)>>16)_Z=0; else _Z=1;\n";
    if (r.flags & dspComputesN)
        s += "\tif(_Y<0)_N=1; else _N=0;\n";
    if (r.flags & dspComputesX)
        s += "\tif(_Y&0xf000)_X=0; else _X=1;\n";
    if (r.flags & dspUsesShiftOperand)
        s += "\t_Y=dspBShift(_Y,_BS,_V,_C,_N);\n";
    else if ((r.shiftCode & 15) >= 9)
        // The accumulator keeps 20 bits: a right shift drops what it moves
        // below them, as the interpreter's shifter does.
        s += "\t_Y=(" + dspShiftText("_Y", r.shiftCode) + ")&0xfffff000;\n";
    else if (r.shiftCode != 0 && r.shiftCode != 16)
        s += "\t_Y=" + dspShiftText("_Y", r.shiftCode) + ";\n";
    // clocks already includes the per-pointer charge and any clockClass charge added in
    // dspGenerateNative.
    s += "\tDSPPCNT-=" + AString::number(r.clocks) + ";\n";
    if (r.flags & dspWritesBack)
        s += "\t" + dspOperandWriteText(list, i, k, "((uint32)_Y)>>16") + ";\n";
    s += "\n";
    return s;
}

// Kinds 1, 4 and 8 set PC and leave the function through closingOf. Kind 6 clears Work and
// returns. Kinds 0 and 9 only charge a clock. Any other kind yields the "!!!" marker statement.
AString statementsOf(const ATArray<dspDecodedInstruction> &list, int i, int programCount, int n)
{
    const dspDecodedInstruction &r = list.at(i);
    switch (r.kind) {
    case 0:
    case 9:
        return "\tDSPPCNT--;\n\n";
    case 1:
        return "\tPC=(_Y>>16)&0x3ff;\n\tjust_branch=true;\n\tDSPPCNT--;\n" + closingOf(r);
    case 2:
        return "\tRBASEx4=(" + dspOperandReadText(list, i, 0) + ")<<2;\n\tDSPPCNT--;\n\n";
    case 3:
        return "\tREGi=(" + dspOperandReadText(list, i, 0) + ");\n\tDSPPCNT--;\n\n";
    case 4:
        return "\tPC=RBSR;\n\tjust_branch=true;\n\tDSPPCNT--;\n" + closingOf(r);
    case 5:
        return "\tflags.OP_MASK=(" + dspOperandReadText(list, i, 0) + ");\n\tDSPPCNT--;\n\n";
    case 6:
        return "\tWork=false;\n\treturn 0;\n\n";
    case 7:
        return branchText(list, i, programCount, n);
    case 8: {
        AString s = r.operands[0].source == 2
                        ? "\tPC=location+0x" + hex(r.operands[0].value) + ";\n"
                        : "\tPC=NMem[location+0x" + hex(uint32_t(r.start)) + "]&0x3FF;\n";
        s += "\tjust_branch=true;\n\tDSPPCNT--;\n";
        // The address after the call is saved in RBSR, which kind 4 later loads back into PC.
        s += "\tRBSR=location+0x" + hex(uint32_t(r.start + r.length)) + ";\n";
        return s + closingOf(r);
    }
    case 10: {
        // The DSP reads the source before it reads the destination's
        // address; as two call arguments the two reads would come in
        // whatever order the compiler picks, and a FIFO status read counts.
        const AString source = dspOperandReadText(list, i, 1);
        const dspOperand &to = r.operands[0];
        // The destination needs a run-time read when it is indirect and either not fixed, or fixed
        // with a constant text that itself calls something.
        const bool addressIsRead = to.addressing == 2 && (!isFixedAddress(to) || hasCall(dspReadConstText(to)));
        AString s = addressIsRead && hasCall(source)
                        ? "\t{const uint16 v=" + source + ";" + dspOperandWriteText(list, i, 0, "v") + ";}\n"
                        : "\t" + dspOperandWriteText(list, i, 0, source) + ";\n";
        // Reading the source through a pointer costs 3 clocks; every other move costs 2.
        return s + (r.operands[1].addressing == 2 ? "\tDSPPCNT-=3;\n\n" : "\tDSPPCNT-=2;\n\n");
    }
    case 12:
        return arithmeticText(list, i);
    default:
        return "\t!!!;\n\n";
    }
}

// Every "_X", "_Z", "_N", "_C", "_V" becomes the flag member.
AString rewriteFlags(const AString &text)
{
    AString out;
    const int32_t n = text.length();
    const char *p = text.constData();
    for (int32_t k = 0; k < n; ++k) {
        const char c = p[k];
        if (c == '_' && k + 1 < n) {
            const char f = p[k + 1];
            if (f == 'X' || f == 'Z' || f == 'N' || f == 'C' || f == 'V') {
                out += "flags.";
                out += f;
                ++k;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

// The ranges are tested in order, so the first match wins. Example: 0x105 gives "iram[0x5]", 0x300
// and above give "0", and any address below 0x100 that matches no case gives eiram indexed by its
// low 7 bits. 0xEE gives the code address one past the operand's word.
AString dspReadConstText(const dspOperand &operand)
{
    const uint32_t A = operand.value;
    const uint32_t a = A & 0x7F, f = A & 0xF;
    if (A >= 0x300)
        return "0";
    if (A >= 0x100)
        return "iram[0x" + hex(A & 0xFF) + "]";
    if (A >= 0xD0 && A <= 0xDC)
        return "EInFIFOStat(0x" + hex(f) + ")";
    if (A == 0xDD || A == 0xDE)
        return "0";
    if (A >= 0xE0 && A <= 0xE3)
        return "EOutFIFOStat(0x" + hex(f) + ")";
    switch (A) {
    case 0xEA: return "fastrand()";
    case 0xEB: return "AudioOutStatus()";
    case 0xEC: return "Sema4Status()";
    case 0xED: return "Sema4Data()";
    case 0xEE: return "(location+0x" + hex(uint32_t(operand.wordIndex) + 1) + ")";
    case 0xEF: return "DSPPCNT";
    default: break;
    }
    if (A >= 0xF0 && A <= 0xFC)
        return "EInFIFOStore(0x" + hex(f) + ", 0x" + hex(a) + ")";
    return "eiram[0x" + hex(a) + "]";
}

// The single addresses are tested before the 0x300 range that would otherwise catch them.
// Addresses below 0x100 and 0x3FD still evaluate the value but store nothing.
AString dspWriteConstText(uint32_t address, const AString &value)
{
    const uint32_t A = address;
    // The mailbox words go through the DSP's own store, which takes the
    // mailbox lock the ARM side holds while it writes them.
    if (A == 0x3EC || A == 0x3ED)
        return "iwriteh(0x" + hex(A) + "," + value + ")";
    if (A == 0x3EE)
        return "eoram[0xEE]=" + value + "; GenerateInterrupt()";
    if (A >= 0x3F0 && A <= 0x3F3)
        return "EOutFIFO(0x" + hex(A & 0xF) + "," + value + ")";
    if (A == 0x3FD)
        return value + "; //Flush Output Fifo";
    if (A >= 0x300)
        return "eoram[0x" + hex(A & 0xFF) + "]=" + value;
    if (A >= 0x100)
        return "iram[0x" + hex(A & 0xFF) + "]=" + value;
    return value + "; //addr<0x100 - no write";
}

// The low 4 bits choose the operation: 0 none, 1 to 6 left shifts, 7 clip, 8 RRX, 9 to 15 right
// shifts. Bit 4 makes right shifts unsigned, and higher bits are ignored. Example: code 9 gives
// "(x)>>16", while 25 gives "((uint32)(x))>>16".
AString dspShiftText(const AString &x, int code)
{
    static const char *const left[6] = {"<<1", "<<2", "<<3", "<<4", "<<5", "<<8"};
    static const char *const right[7] = {">>16", ">>8", ">>5", ">>4", ">>3", ">>2", ">>1"};
    const int c = code & 31;
    const int low = c & 15;
    if (low == 0)
        return x;
    if (low <= 6)
        return "(" + x + ")" + left[low - 1];
    if (low == 7)
        return "dspCLIP(" + x + ",_V,_N)";
    if (low == 8)
        return "dspRRX(" + x + ",_C)";
    if (c < 16)
        return "(" + x + ")" + right[c - 9];
    return "((uint32)(" + x + "))" + right[c - 25];
}

// An out-of-range index or slot (six slots per instruction) gives empty text.
AString dspOperandReadText(const ATArray<dspDecodedInstruction> &list, int index, int slot)
{
    if (index < 0 || index >= list.length() || slot < 0 || slot >= 6)
        return AString();
    return readText(list.at(index).operands[slot]);
}

AString dspOperandWriteText(const ATArray<dspDecodedInstruction> &list, int index, int slot,
                            const AString &value)
{
    if (index < 0 || index >= list.length() || slot < 0 || slot >= 6)
        return "!!!";
    return writeText(list.at(index).operands[slot], value);
}

// Only kinds 2 to 5 have a delay-slot form. None of them charges a clock, since branchText emits
// the DSPPCNT decrement itself.
AString dspDelaySlotText(const ATArray<dspDecodedInstruction> &list, int index,
                         const AString &indent)
{
    if (index < 0 || index >= list.length())
        return AString();
    const dspDecodedInstruction &j = list.at(index);
    switch (j.kind) {
    case 5:
        return indent + "flags.OP_MASK=(" + dspOperandReadText(list, index, 0) + ");\n";
    case 4:
        return indent + "PC=RBSR;\n" + indent + "just_branch=true;\n" + indent +
               "nrc=NMem[location+0x" + hex(uint32_t(j.start + j.length)) + "];\n" + indent +
               "return 0;\n\n";
    case 2:
        return indent + "RBASEx4=(" + dspOperandReadText(list, index, 0) + ")<<2;\n";
    case 3:
        return indent + "REGi=(" + dspOperandReadText(list, index, 0) + ");\n";
    default:
        return AString();
    }
}

// A null code pointer or a count of zero or less is treated as an empty program. The same holds
// for records, so the relocation map and decoder never see a negative size.
AString dspGenerateNative(const uint16_t *code, int count, const AString &name,
                          const dspRelocation *records, int recordCount)
{
    const int n = code && count > 0 ? count : 0;
    const int nRecords = records && recordCount > 0 ? recordCount : 0;
    const std::vector<int16_t> map = relocationMap(code, n, records, nRecords);

    dspCodeContext ctx;
    ctx.code = code;
    ctx.count = n;
    ctx.reloc = n ? map.data() : nullptr;
    ctx.records = records;
    ctx.recordCount = nRecords;

    ATArray<dspDecodedInstruction> list;
    // Decoding needs at least three words and stops once position reaches n - 2.
    if (n >= 3) {
        int position = 0;
        do {
            const int start = position;
            dspDecodedInstruction d = dspDecodeInstruction(ctx, position);
            if (d.kind == 12) {
                // The interpreter charges one clock more for every operand it
                // reads through a pointer.
                int p = start + 1;
                // The ALU word is split again to count operands read through a pointer, each of
                // which adds one clock.
                const dspAluSplit split = dspSplitAlu(ctx, code[start], p);
                for (int k = 0; k < split.fieldCount; ++k)
                    d.clocks += split.fields[k].op.addressing == 2;
            }
            list.append(d);
        } while (position < n - 2);
    }
    const int programCount = list.length();
    // A program too short to hold an instruction falls off its end at word 0.
    list.append(dspDecodedInstruction(programCount ? n - 2 : 0));

    ATSet<unsigned int> labels;
    for (int i = 0; i < programCount; ++i) {
        dspDecodedInstruction &r = list[i];
        const dspOperand &op0 = r.operands[0];
        const uint32_t t = op0.value;
        const bool inside = t < uint32_t(n - 2);
        switch (r.kind) {
        case 7:
            if (op0.source == 2 && inside) {
                labels.insert(t);
                markTarget(list, programCount, t);
            }
            break;
        case 8: {
            labels.insert(unsigned(r.start + r.length));
            // Kind 8 labels its return address and marks the next entry, possibly the closing
            // entry, as a target.
            list[i + 1].isTarget = true;
            const bool relocated =
                op0.source == 1 || (r.start < n && map[size_t(r.start)] <= -2);
            if (relocated && inside) {
                labels.insert(t);
                markTarget(list, programCount, t);
            }
            break;
        }
        case 9:
            if (op0.source == 2 && inside) {
                labels.insert(t);
                markTarget(list, programCount, t);
            }
            if (i > 0 && list.at(i - 1).kind == 7)
                list[i - 1].operands[0] = list.at(i).operands[0];
            break;
        case 12: {
            // Flag demand scan: it walks forward until kind 6, which demands nothing. A branch,
            // call, undecodable word or the end of the program demands every flag. The next
            // arithmetic instruction's flag bits 16 to 20, moved up 8 bits, are merged instead.
            uint32_t computes = 0;
            for (int j = i + 1; j < programCount; ++j) {
                const dspDecodedInstruction &next = list.at(j);
                if (next.kind == 6)
                    break;
                if (next.kind == -1 || next.kind == 7 || next.kind == 8) {
                    computes = kAllFlags;
                    break;
                }
                if (next.kind == 12) {
                    computes |= (next.flags & 0x1F0000u) << 8;
                    break;
                }
                if (j == programCount - 1)
                    computes = kAllFlags;
            }
            if (i == programCount - 1)
                computes = kAllFlags;
            else if (list.at(i + 1).kind == 7 && !list.at(i + 1).inputA.isEmpty())
                list[i].clocks += list.at(i).clockClass;
            list[i].flags |= computes;
            break;
        }
        default:
            break;
        }
    }

    AString body = "\n\tint32 aluA,aluB;\n\n";
    if (!labels.isEmpty()) {
        // On entry the function jumps to the label matching PC's offset from location. An offset
        // without a label starts at the first instruction.
        body += "\tswitch(PC-location)\n\t{\n";
        for (int32_t k = 0; k < labels.count(); ++k) {
            const AString L = hex(labels.valueAt(k));
            body += "\tcase 0x" + L + ":\n\t\tgoto label_0x" + L + ";\n";
        }
        body += "\t}\n\n";
    }
    for (int i = 0; i < programCount; ++i) {
        const dspDecodedInstruction &r = list.at(i);
        // Labels that no jump reaches are emitted as comments, so every goto lands on an
        // uncommented label_0x line.
        body += (r.isTarget ? "label_0x" : "//label_0x") + hex(uint32_t(r.start)) + ":\n";
        body += statementsOf(list, i, programCount, n);
    }
    // Flag names are rewritten only in the body, before the fall-off code and entry list are
    // appended.
    AString text = rewriteFlags(body);

    const dspDecodedInstruction &closing = list.at(programCount);
    if (closing.isTarget)
        text += "label_0x" + hex(uint32_t(closing.start)) + ":\n";
    // Example: a last instruction at 10 with length 2 gives e = 12. The fall-off code then loads
    // word 12 into nrc and sets PC to location plus 13.
    const uint32_t e =
        programCount ? uint32_t(list.at(programCount - 1).start + list.at(programCount - 1).length)
                     : 0u;
    text += "\tnrc=NMem[location+0x" + hex(e) + "];\n";
    text += "\tPC=location+0x" + hex(e + 1) + ";\n";
    text += "\treturn 0;\n\n}\n\n";

    const AString id = dspIdentifier(name);
    // The entry list starts with 0, followed by every label offset in the set's order.
    text += "const uint32 entrylist_" + id + "[]={0";
    for (int32_t k = 0; k < labels.count(); ++k)
        text += ", 0x" + hex(labels.valueAt(k));
    text += "};\n\n";

    // The function header is prepended last, so the whole text forms one dsp3DO member taking the
    // code's base location.
    return "int dsp3DO::" + id + "(uint32 location)\n{\n" + text;
}
