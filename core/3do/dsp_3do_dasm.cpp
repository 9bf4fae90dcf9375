// 3DO audio DSP tools: the disassembler and the pattern header.
#include "dsp_3do_tools.h"

#include <vector>

namespace {

// Row of stars that frames the record block: the listing writes "/" before it and "/" after the
// closing row, so the block forms one C comment.
const char kStars[] = "*****************************************************";

// Bare hex digits with no padding; callers put the "0x" in front.
AString hex(uint32_t v) { return AString::number(v, 16, true); }

// Zero-padded uppercase hex of at least width digits, never cut short: hexPadded(0x1F, 4) gives
// "001F" and hexPadded(0x12345, 4) gives "12345".
AString hexPadded(uint32_t v, int width) { return AString::format("%0*X", width, v); }

}  // namespace

void dspDasm_appendChar(AString &s, char c) { s.appendChar(c); }

// Builds per-word tables from the relocation records. relocIndex[i] is the record that names word
// i, or -1. masks[i] has the record's flags in its high half and, in its low half, 1s outside the
// relocated field. Words that no record touches keep 0xFFFF. code then views the words together
// with relocIndex.
dspDasmContext::dspDasmContext(const uint16_t *words, int count, const dspRelocation *records,
                               int recordCount)
{
    // A negative count is treated as an empty program, so both tables and every later loop have
    // zero length.
    const int n = count > 0 ? count : 0;
    relocIndex.resize(n);
    relocIndex.fill(-1);
    masks.resize(n);
    masks.fill(0xFFFF);
    code.code = words;
    code.count = n;
    code.records = records;
    // Without a records pointer any recordCount is ignored. A negative count also becomes 0.
    code.recordCount = records ? (recordCount > 0 ? recordCount : 0) : 0;
    std::vector<char> visited(size_t(n) + 1, 0);
    for (int i = 0; i < code.recordCount; ++i) {
        const dspRelocation &r = records[i];
        // Resource records name no code word. They only add a "T:, A:" line. Type 8 sets the
        // clocks value for the dsp3do_clocks define, and a later type 8 record overrides an
        // earlier one.
        if (r.isResource) {
            recordLines += "T:" + hexPadded(r.resourceType, 4) + ", A:" +
                           hexPadded(r.resourceValue, 4) + "  " + dspCommentText(r.name) + "\n";
            if (r.resourceType == 8)
                clocks = r.resourceValue;
            continue;
        }
        // Width is capped at 16 so both masks stay within 16 bits. For example, width 10 gives
        // mask16 0xFC00 and field 0x3FF.
        const unsigned width = r.fieldWidth < 16 ? r.fieldWidth : 16;
        const uint32_t mask16 = (0xFFFFu << width) & 0xFFFFu;
        const uint32_t field = (1u << width) - 1u;
        // A record whose offset falls outside the code changes neither table but still gets its
        // listing line.
        if (r.offset >= 0 && r.offset < n) {
            // If two records share an offset, the later one wins.
            masks[r.offset] = (uint32_t(r.relocFlags) << 16) | mask16;
            // With flag bit 1 set, the word still gets its mask but no relocIndex entry, so
            // dspDasmValueText prints its raw hex value instead of the name.
            if (!(r.relocFlags & 1))
                relocIndex[r.offset] = int16_t(i);
            // With flag bit 2 set, the field of each word holds the index of the next word in a
            // chain. Every word in the chain gets this record and mask16, without the flag bits.
            // For example, words[5]&field == 9 and words[9]&field == 0 marks only word 9.
            if (r.relocFlags & 2) {
                // A link outside the code or back to a visited word ends the walk.
                visited.assign(visited.size(), 0);
                visited[size_t(r.offset)] = 1;
                // The head word keeps the flagged mask set above; only the words after it are
                // rewritten.
                uint32_t next = words[r.offset] & field;
                while (next != 0 && next < uint32_t(n) && !visited[next]) {
                    visited[next] = 1;
                    masks[int32_t(next)] = mask16;
                    relocIndex[int32_t(next)] = int16_t(i);
                    next = words[next] & field;
                }
            }
        }
        // The offset is printed through a uint32_t cast, so -1 appears as FFFFFFFF instead of four
        // digits.
        recordLines += "T:" + hexPadded(r.resourceType, 4) + ", F:" + hexPadded(r.relocFlags, 4) +
                       ", M:" + hexPadded(r.fieldWidth, 4) + ", A:" +
                       hexPadded(r.resourceValue, 4) + ", V:" + hexPadded(uint32_t(r.offset), 4) +
                       "  " + dspCommentText(r.name) + "\n";
    }
    // code.reloc points into relocIndex's storage. It stays valid only while this context lives
    // and relocIndex is not resized.
    code.reloc = relocIndex.constData();
}

// If a record names the word, the result is that record's name text, plus "_status" when flag
// 0x100 is set, plus the suffix. Otherwise it is "0x" and the hex value. The suffix is therefore
// dropped for unnamed values: an unnamed short immediate prints without 'Sign12.
AString dspDasmValueText(const dspCodeContext &ctx, int wordIndex, uint32_t value,
                         const char *suffix)
{
    const int r = ctx.relocationAt(wordIndex);
    if (r < 0)
        return "0x" + hex(value);
    AString s = dspCommentText(ctx.records[r].name);
    if (ctx.records[r].relocFlags & 0x100)
        s += "_status";
    if (suffix)
        s += suffix;
    return s;
}

// The first word has already been fetched, so position is one past it. The destination comes from
// that word: a 4-bit register with indirect bit 0x10, or a 10-bit address with indirect bit 0x400.
// Indirect forms print as double brackets. One more word is fetched for the source, so position
// always advances by one.
AString dspDasmMove(const dspCodeContext &ctx, bool toRegister, uint16_t first, int &position)
{
    const int start = position - 1;
    AString s("MOV ");
    if (toRegister) {
        const AString v = dspDasmValueText(ctx, start, first & 15u, nullptr);
        s += (first & 0x10) ? "[[R(" + v + ")]], " : "[R(" + v + ")], ";
    } else {
        const AString v = dspDasmValueText(ctx, start, first & 0x3FFu, nullptr);
        s += (first & 0x400) ? "[[" + v + "]], " : "[" + v + "], ";
    }
    const int at = position;
    const uint16_t w = dspDasmFetch(ctx, position);
    // w>>13 ranges over 0-7. Values 0-3 have bit 15 clear and are not valid sources, so they print
    // as !!!UNDEF!!!.
    switch (w >> 13) {
    case 4: {
        const AString v = dspDasmValueText(ctx, at, w & 0x3FFu, nullptr);
        s += (w & 0x400) ? "[[" + v + "]]" : "[" + v + "]";
        break;
    }
    case 5:
        if (w & 0x400) {
            s += "!!!UNDEF!!!";
        } else {
            const AString v = dspDasmValueText(ctx, at, w & 15u, nullptr);
            s += (w & 0x10) ? "[[R(" + v + ")]]" : "[R(" + v + ")]";
        }
        break;
    case 6:
        // Sign-extends the 13-bit field. For w = 0xDFFF: (0x1FFF^0x1000) - 0x1000 = -1, which
        // becomes 0xFFFF and prints as 0xFFFF.
        s += dspDasmValueText(ctx, at, uint16_t(((w & 0x1FFFu) ^ 0x1000u) - 0x1000u), "'Sign12");
        break;
    case 7:
        // Low 13 bits shifted left by 3 within 16 bits: 0xE001 gives 0x0008 and 0xFFFF gives
        // 0xFFF8.
        s += dspDasmValueText(ctx, at, uint32_t(w << 3) & 0xFFF8u, "'LS3");
        break;
    default:
        s += "!!!UNDEF!!!";
        break;
    }
    return s;
}

// Bits 14-13 are the mode, bit 12 chooses the N/V or C/Z pair, and bits 11 and 10 pick the flags.
// Mode 3 reads a fixed table. In the other modes bit 11 names N or C, bit 10 names V or Z, and
// mode 2 negates each one. For example, mode 2, pair 1, both bits set gives "!C&!Z". When called
// from dspDasmInstruction, mode is never 0.
AString dspDasmCondition(uint16_t first)
{
    const unsigned mode = (first >> 13) & 3, pair = (first >> 12) & 1;
    const bool b11 = first & 0x800, b10 = first & 0x400;
    if (mode == 3) {
        static const char *const texts[4][2] = {
            {"!(N^V)", "!((N^V)|Z)"},
            {"N^V", "(N^V)|Z"},
            {"!C|Z", "C&!Z"},
            {"!X", "X"},
        };
        // Row = pair*2 + bit 11, column = bit 10. For example, pair 1, b11 clear, b10 set gives
        // texts[2][1] = "C&!Z".
        return texts[pair * 2 + (b11 ? 1 : 0)][b10 ? 1 : 0];
    }
    if (!b11 && !b10) {
        if (mode == 1)
            return pair ? "not all zero" : "all zero";
        return "false";
    }
    const char *neg = mode == 2 ? "!" : "";
    AString s;
    if (b11)
        s += AString(neg) + (pair ? "C" : "N");
    if (b11 && b10)
        s += "&";
    if (b10)
        s += AString(neg) + (pair ? "Z" : "V");
    return s;
}

// The target is the 10-bit field of the same word; it shows the record name when relocated.
AString dspDasmBranch(const dspCodeContext &ctx, uint16_t first, int start)
{
    return "BranchIf (" + dspDasmCondition(first) + ") " +
           dspDasmValueText(ctx, start, first & 0x3FFu, nullptr);
}

// The suffix codes come from dspSplitAlu: '1' to '3' mark the register slot, 's' and 'l' mark
// short and long immediates. Type 0 is an address and type 1 a register; addressing 2 prints
// double brackets. Immediates print bare.
AString dspDasmOperandText(const dspCodeContext &ctx, const dspAluField &field)
{
    const dspOperand &o = field.op;
    const char *suffix = nullptr;
    switch (field.suffix) {
    case '1': suffix = ".R1"; break;
    case '2': suffix = ".R2"; break;
    case '3': suffix = ".R3"; break;
    case 's': suffix = "'Sign12"; break;
    case 'l': suffix = "'LS3"; break;
    default: break;
    }
    const AString x = dspDasmValueText(ctx, o.wordIndex, o.value, suffix);
    switch (o.type) {
    case 0: return o.addressing == 2 ? "[[" + x + "]]" : "[" + x + "]";
    case 1: return o.addressing == 2 ? "[[R(" + x + ")]]" : "[R(" + x + ")]";
    default: return x;
    }
}

// Renders "dest <= Y <= expression { role list }". dspSplitAlu consumes the operand words, moves
// position past them, and assigns fields to M1, M2, A1, A2, the shift and the write-back.
AString dspDasmAlu(const dspCodeContext &ctx, uint16_t first, int &position)
{
    const dspAluSplit s = dspSplitAlu(ctx, first, position);
    static const char *const roleNames[4] = {"M1<=", "M2<=", "A1<=", "A2<="};
    AString list;
    for (int r = 0; r < 4; ++r)
        if (s.role[r] >= 0) {
            list += roleNames[r];
            list += dspDasmOperandText(ctx, s.fields[s.role[r]]);
            list += ", ";
        }
    // Without a shift operand field, BS shows the code the word or an immediate supplied.
    if (s.shift >= 0)
        list += "BS<=" + dspDasmOperandText(ctx, s.fields[s.shift]);
    else
        list += "BS<=0x" + hex(uint32_t(s.shiftCode));

    // Bits 11-10 select input A and bits 9-8 select input B. Mux value 3 picks the product, and
    // bit 12 decides whether M2 or Y feeds it.
    const unsigned muxA = (first >> 10) & 3, muxB = (first >> 8) & 3;
    const bool m2sel = first & 0x1000;
    static const char *const inputs[3] = {"Y", "(A1<<4)", "(A2<<4)"};
    const char *product = m2sel ? "((M2*M1)>>11)" : "(((Y>>4)*M1)>>11)";
    AString A = muxA == 3 ? product : inputs[muxA];
    AString B = muxB == 3 ? product : inputs[muxB];
    const unsigned op = (first >> 4) & 15;
    // ALU codes 3 and 5 replace B with the carry. A product taken from Y becomes a
    // carry-conditional product.
    if (op == 3 || op == 5) {
        B = "(C<<4)";
        if (muxA == 3 && !m2sel)
            A = "(C?(((-32768)*M1)>>11):0)";
    }
    AString e;
    switch (op) {
    case 0: e = "@" + A; break;
    case 1: e = "-" + B; break;
    case 2: case 3: e = A + "+" + B; break;
    case 4: case 5: e = A + "-" + B; break;
    case 6: e = A + "+1"; break;
    case 7: e = A + "-1"; break;
    case 8: e = A; break;
    case 9: e = "~" + A; break;
    case 10: e = A + "&" + B; break;
    case 11: e = "~(" + A + "&" + B + ")"; break;
    case 12: e = A + "|" + B; break;
    case 13: e = "~(" + A + "|" + B + ")"; break;
    case 14: e = A + "^" + B; break;
    default: e = "~(" + A + "^" + B + ")"; break;
    }
    // The shift code indexes all 32 entries. Codes 0 and 16 add nothing, and 25 adds " LSR 16".
    if (s.shift >= 0) {
        e += " BS";
    } else {
        static const char *const shifts[32] = {
            "", " LSL 1", " LSL 2", " LSL 3", " LSL 4", " LSL 5", " LSL 8", " CLIP",
            " RRX", " ASR 16", " ASR 8", " ASR 5", " ASR 4", " ASR 3", " ASR 2", " ASR 1",
            "", " LSL 1", " LSL 2", " LSL 3", " LSL 4", " LSL 5", " LSL 8", " CLIP",
            " RRX", " LSR 16", " LSR 8", " LSR 5", " LSR 4", " LSR 3", " LSR 2", " LSR 1",
        };
        e += shifts[s.shiftCode & 31];
    }
    // With no write-back field, only the Y assignment is shown.
    if (s.writeBack < 0)
        return "Y <= " + e + " { " + list + " }";
    return dspDasmOperandText(ctx, s.fields[s.writeBack]) + " <= Y <= " + e + " { " + list + " }";
}

// Bit 15 clear means arithmetic. Otherwise any of bits 14-13 set means a conditional branch, and
// the rest dispatch on bits 12-10. position ends past every word the instruction used.
AString dspDasmInstruction(const dspCodeContext &ctx, int &position)
{
    const int start = position;
    const uint16_t w = dspDasmFetch(ctx, position);
    if (!(w & 0x8000))
        return dspDasmAlu(ctx, w, position);
    if (w & 0x6000)
        return dspDasmBranch(ctx, w, start);
    // Group 0 is split further by bits 9-7.
    switch ((w >> 10) & 7) {
    case 0:
        switch ((w >> 7) & 7) {
        case 0: return "NOP";
        case 1: return "BranchAccume Y[13:4]";
        case 2: return "^RBASE(!x4) <= " + dspDasmValueText(ctx, start, w & 0x3Fu, nullptr);
        case 3: return "^REGi <= " + dspDasmValueText(ctx, start, w & 7u, nullptr);
        case 4: return "^Rts";
        case 5: return "^OP_MASK <= " + dspDasmValueText(ctx, start, w & 0x1Fu, nullptr);
        case 6: return "NOP (NU2)";
        default: return "Sleep";
        }
    case 1: return "Jump " + dspDasmValueText(ctx, start, w & 0x3FFu, nullptr);
    case 2: return "Call " + dspDasmValueText(ctx, start, w & 0x3FFu, nullptr);
    case 3: return "?BranchFrom " + dspDasmValueText(ctx, start, w & 0x3FFu, nullptr);
    case 4: return dspDasmMove(ctx, true, w, position);
    case 5: return "NOP (NU1)";
    default: return dspDasmMove(ctx, false, w, position);
    }
}

AString dspDasmPatternLine(const uint16_t *code, const ATArray<uint32_t> &masks, int first,
                           int count)
{
    AString s = "\t/*" + hexPadded(uint32_t(first), 3) + "*/ ";
    for (int k = 0; k < count; ++k) {
        const int i = first + k;
        const bool inside = i >= 0 && i < masks.length();
        const uint16_t word = inside ? code[i] : uint16_t(0x8380);
        const uint32_t mask = inside ? masks.at(i) : 0xFFFFu;
        if (k)
            s += ", ";
        s += "0x" + hexPadded(word, 4) + ", 0x" + hexPadded(mask, 5);
    }
    return s;
}

// Disassembles the whole program into a listing of "//index:" lines and, when records exist, adds
// the record block, the clocks and words defines, and the pattern array.
AString dspDisassembleProgram(const uint16_t *code, int count, const AString &name,
                              const dspRelocation *records, int recordCount)
{
    // A null code pointer gives a zero count and an empty listing.
    const dspDasmContext ctx(code, code ? count : 0, records, recordCount);
    const int n = ctx.code.count;
    AString listing;
    AString body;
    int position = 0;
    while (position < n) {
        const int start = position;
        const AString text = dspDasmInstruction(ctx.code, position);
        // Instructions starting at n-2 or later get no pattern line, in line with the n-2 words
        // define. The line whose instruction ends exactly at n-2 gets no trailing comma.
        if (start < n - 2) {
            // The last instruction may reach past the code: only real words
            // reach the pattern.
            const int words = (position < n ? position : n) - start;
            body += dspDasmPatternLine(code, ctx.masks, start, words);
            body += position == n - 2 ? "\n" : ",\n";
        }
        listing += "//" + hexPadded(uint32_t(start), 3) + ": ";
        // Six columns, five characters each. Unused columns are blank, and words past the end show
        // as 8380.
        for (int k = 0; k < 6; ++k) {
            if (start + k < position)
                listing += start + k < n ? hexPadded(code[start + k], 4) + " "
                                         : AString("8380 ");
            else
                listing += "     ";
        }
        listing += text;
        dspDasm_appendChar(listing, '\n');
    }
    // Without records the listing is returned alone, with no defines or table.
    if (ctx.code.recordCount == 0)
        return listing;
    AString out = listing;
    out += "\n\n/";
    out += kStars;
    out += "\n";
    out += ctx.recordLines;
    out += kStars;
    out += "/\n";
    const AString id = dspIdentifier(name);
    out += "\n#define\tdsp3do_clocks_" + id + "\t" + AString::number(ctx.clocks);
    // This uses the same n-2 word count as the pattern body.
    out += "\n#define\tdsp3do_words_" + id + "\t" + AString::number(n - 2);
    out += "\n\nconst uint32 _dsp_3do_pattern_" + id + "[]=\n{\n";
    out += body;
    out += "};\n";
    return out;
}
