// Expression words: printing, skipping, simplification and the folding of
// constants.
//
// An expression is one node in prefix order; its extent follows from the
// kinds alone.  Outside input never crashes these operations: a word that is
// no kind counts as one unreadable word, a position past the end reads as
// nothing, and nesting deeper than any search builds is treated as
// unreadable rather than recursed into.  A width word of 0 or above 64 makes
// a node unexpressible.

#include "ircompiler.h"

namespace {

// Deeper than any expression the value search builds.
constexpr int maxDepth = irExprDepthLimit + 8;

// Widths are bit counts, and every width word read from a node passes this test before it reaches
// irWidthMask or irFoldConstants.
inline bool validWidth(unsigned long long w)
{
    return w >= 1 && w <= 64;
}

// Reads an out-of-range position as all ones instead of failing, so callers can peek at the
// operand words of a truncated node without their own bounds check.
inline unsigned long long word(const irExpr &code, int i)
{
    return (i >= 0 && i < code.length()) ? code.at(i) : ~0ULL;
}

// Adc, sbc and ror carry a backtick to set them apart from add, sub and shr; any other word, irNot
// included, prints as <?>.
const char *operatorText(unsigned long long op)
{
    switch (op) {
    case irAdd: return "+";
    case irSub: return "-";
    case irMul: return "*";
    case irAdc: return "+`";
    case irSbc: return "-`";
    case irXor: return "^";
    case irOrr: return "|";
    case irAnd: return "&";
    case irShr: return ">>";
    case irShl: return "<<";
    case irSha: return ">>>";
    case irRor: return ">>`";
    default: return "<?>";
    }
}

// Moves p past one node: leaves take a fixed count of words (two for constant and entry value,
// four for definition), and binary, unary, range and load skip their header words, then recurse
// into two, one, one and one operands. For [exprBinary, irAdd, 32, exprConstant, 5,
// exprEntryValue, 3] p goes from 0 to 3, then 5, then 7.
void skipAt(const irExpr &code, int &p, int depth)
{
    const unsigned long long k = word(code, p);
    // A position outside the expression still moves on by one, so a caller skipping node after
    // node always makes progress.
    if (p < 0 || p >= code.length()) {
        ++p;
        return;
    }
    // Jumping to the end makes each remaining operand of the enclosing nodes read as out of range.
    if (depth > maxDepth) {
        p = code.length();
        return;
    }
    switch (k) {
    case exprConstant:
    case exprEntryValue: p += 2; return;
    case exprDefinition: p += 4; return;
    case exprBinary:
        p += 3;
        skipAt(code, p, depth + 1);
        skipAt(code, p, depth + 1);
        return;
    case exprUnary:
    case exprRange:
        p += 3;
        skipAt(code, p, depth + 1);
        return;
    case exprLoad:
        p += 2;
        skipAt(code, p, depth + 1);
        return;
    // A word that is no kind counts as a one-word node.
    default: p += 1; return;
    }
}

// Canonical order: shorter first, then the first smaller word.
bool goesFirst(const irExpr &x, const irExpr &y)
{
    // Length decides first, so a two-word constant sorts ahead of a four-word definition, and both
    // sort ahead of any binary node.
    if (x.length() != y.length())
        return x.length() < y.length();
    for (int i = 0; i < x.length(); ++i) {
        if (x.at(i) != y.at(i))
            return x.at(i) < y.at(i);
    }
    // Equal expressions count as already in order and keep their places.
    return true;
}

irExpr simplifyAt(const irExpr &code, int &p, int depth);

// Adds or subtracts c into the constant operand of code, an add or sub node with a constant on
// either side, and returns the result simplified. It returns empty when code has no such shape, op
// is neither add nor sub, or the width is invalid; all arithmetic wraps at the node's width.
irExpr foldInto(unsigned long long op, const irExpr &code, unsigned long long c, int depth)
{
    if (!irIsAddSubWithConstant(code) || (op != irAdd && op != irSub))
        return irExpr();
    const unsigned long long xop = code.at(1);
    const unsigned long long xw = code.at(2);
    if (!validWidth(xw))
        return irExpr();
    const unsigned long long m = irWidthMask(xw);
    irExpr x = code;
    x.detach();
    int kAt;
    unsigned long long k;
    // With the constant first, as in k op y, the new constant is k + c for an added c and k - c
    // for a subtracted one, whatever the node's own operator.
    if (code.at(3) == exprConstant) {
        kAt = 4;
        k = word(code, 4);
        k = op == irAdd ? (k + c) & m : (k - c) & m;
    } else {
        // With the constant second, as in y xop k, c adds into k when op and xop agree and
        // subtracts otherwise, since y - k + c equals y - (k - c). With xop sub, k 0x10, op add
        // and c 4 at width 32, the node becomes y - 0xC.
        int p = 3;
        skipAt(code, p, depth + 1);
        kAt = p + 1;
        k = word(code, kAt);
        const bool add = (op == irAdd) == (xop == irAdd);
        k = add ? (k + c) & m : (k - c) & m;
    }
    // A first operand that runs past the end leaves no constant word to rewrite.
    if (kAt >= x.length())
        return irExpr();
    x[kAt] = k;
    // The rewritten node is simplified again, so it gets the same rules as any other node, such as
    // canonical operand order for add.
    int p = 0;
    return simplifyAt(x, p, depth + 1);
}

// Returns a simplified copy of the node at p and advances p past the words it consumed; leaves are
// copied unchanged. An empty result stands for a word that is no kind, a truncated leaf, a bad
// width, an unsupported unary operator, a failed fold or excessive depth.
irExpr simplifyAt(const irExpr &code, int &p, int depth)
{
    irExpr r;
    if (p < 0 || p >= code.length() || depth > maxDepth)
        return r;
    const unsigned long long k = code.at(p);
    switch (k) {
    case exprConstant:
    case exprEntryValue:
        // A truncated leaf returns empty without moving p.
        if (p + 2 > code.length())
            return r;
        r.append(k);
        r.append(code.at(p + 1));
        p += 2;
        return r;
    case exprDefinition:
        if (p + 4 > code.length())
            return r;
        for (int i = 0; i < 4; ++i)
            r.append(code.at(p + i));
        p += 4;
        return r;
    // The two bound words of a range are dropped, and the range simplifies to its operand alone.
    case exprRange:
        p += 3;
        return simplifyAt(code, p, depth + 1);
    case exprLoad: {
        // The size word is copied as it stands; only the address is simplified.
        const unsigned long long size = word(code, p + 1);
        p += 2;
        const irExpr a = simplifyAt(code, p, depth + 1);
        if (a.isEmpty())
            return r;
        r.append(exprLoad);
        r.append(size);
        r.append(a);
        return r;
    }
    case exprUnary: {
        const unsigned long long op = word(code, p + 1);
        const unsigned long long w = word(code, p + 2);
        p += 3;
        const irExpr a = simplifyAt(code, p, depth + 1);
        // Only irNot survives; any other unary operator makes the node empty, though p has already
        // moved past its operand.
        if (a.isEmpty() || op != irNot || !validWidth(w))
            return r;
        // A complemented constant folds within the width: at width 8, #0F becomes #F0.
        if (a.at(0) == exprConstant) {
            r.append(exprConstant);
            r.append(~a.at(1) & irWidthMask(w));
            return r;
        }
        r.append(exprUnary);
        r.append(irNot);
        r.append(w);
        r.append(a);
        return r;
    }
    case exprBinary: {
        const unsigned long long op = word(code, p + 1);
        const unsigned long long w = word(code, p + 2);
        p += 3;
        const irExpr a = simplifyAt(code, p, depth + 1);
        const irExpr b = simplifyAt(code, p, depth + 1);
        if (a.isEmpty() || b.isEmpty() || !validWidth(w))
            return r;
        const bool aConst = a.at(0) == exprConstant;
        const bool bConst = b.at(0) == exprConstant;
        // Two constant operands fold into one, except under adc and sbc, which stay as nodes; an
        // operator irFoldConstants does not handle empties the whole node.
        if (aConst && bConst && op != irAdc && op != irSbc) {
            unsigned long long v;
            if (!irFoldConstants(op, a.at(1), b.at(1), w, v))
                return r;
            r.append(exprConstant);
            r.append(v);
            return r;
        }
        // c + (y ± k) folds c into k when both nodes share a width, so one mask applies. A
        // constant on the left of a sub is left alone, since c - (y + k) would need y negated.
        if (aConst && op == irAdd && irIsAddSubWithConstant(b) && b.at(2) == w)
            return foldInto(irAdd, b, a.at(1), depth);
        if (bConst && (op == irAdd || op == irSub) && irIsAddSubWithConstant(a) && a.at(2) == w)
            return foldInto(op, a, b.at(1), depth);
        r.append(exprBinary);
        r.append(op);
        r.append(w);
        // Operands of add, mul, adc, orr and and are put in goesFirst order, so t + #1 and #1 + t
        // end up as the same words; other operators keep their order.
        const bool canonical = op == irAdd || op == irMul || op == irAdc || op == irOrr || op == irAnd;
        if (canonical && !goesFirst(a, b)) {
            r.append(b);
            r.append(a);
        } else {
            r.append(a);
            r.append(b);
        }
        return r;
    }
    default:
        return r;
    }
}

} // namespace

// Computes a op b at width w into result, or returns false for an invalid width or an unhandled
// operator. Add, sub, mul and shl mask to the width, while xor, orr, and and shr pass on whatever
// bits the inputs carry.
bool irFoldConstants(unsigned long long op, unsigned long long a, unsigned long long b,
                     unsigned long long w, unsigned long long &result)
{
    if (!validWidth(w))
        return false;
    const unsigned long long m = irWidthMask(w);
    switch (op) {
    case irAdd: result = (a + b) & m; return true;
    case irSub: result = (a - b) & m; return true;
    case irMul: result = (a * b) & m; return true;
    case irXor: result = a ^ b; return true;
    case irOrr: result = a | b; return true;
    case irAnd: result = a & b; return true;
    case irShr: result = a >> (b & 63); return true;
    // A count of w or more clears everything: at width 8, 0x81 << 1 gives 0x02 and 0x81 << 8 gives
    // 0.
    case irShl: result = b < w ? (a << b) & m : 0; return true;
    case irSha: {
        // Bit w - 1 is the sign, and a negative value fills the vacated top bits with ones. At
        // width 8, 0x90 >>> 2 gives 0x24 | 0xC0 = 0xE4, and a count of 8 or more gives 0xFF.
        const bool neg = (a >> (w - 1)) != 0;
        if (b < w) {
            result = (a >> b) & m;
            if (neg)
                result |= m & ~(m >> b);
        } else {
            result = neg ? m : 0;
        }
        return true;
    }
    case irRor: {
        // The count wraps at the width: at width 8, rotating 0x01 by 9 moves it by 1 and gives
        // 0x80. A zero count returns a unchanged, which also keeps a << w from being evaluated,
        // undefined at width 64.
        const unsigned long long s = b % w;
        result = s == 0 ? a : ((a >> s) | (a << (w - s))) & m;
        return true;
    }
    default: return false;
    }
}

void irSkipExpr(const irExpr &code, int *position)
{
    int p = position ? *position : 0;
    skipAt(code, p, 0);
    if (position)
        *position = p;
}

// True for an add or sub node whose first operand, or the operand right after it, starts with
// exprConstant; the second operand is found by skipping the first.
bool irIsAddSubWithConstant(const irExpr &code)
{
    if (code.length() < 4 || code.at(0) != exprBinary || (code.at(1) != irAdd && code.at(1) != irSub))
        return false;
    if (code.at(3) == exprConstant)
        return true;
    int p = 3;
    skipAt(code, p, 1);
    return p < code.length() && code.at(p) == exprConstant;
}

irExpr irSimplifyExpr(const irExpr &code, int *position)
{
    int p = position ? *position : 0;
    const int start = p;
    irExpr r = simplifyAt(code, p, 0);
    if (position) {
        // An unreadable node leaves the position where it was.
        const unsigned long long k = word(code, start);
        const bool readable = k == exprConstant || k == exprDefinition || k == exprBinary
                              || k == exprUnary || k == exprRange || k == exprEntryValue || k == exprLoad;
        *position = readable ? p : start;
    }
    return r;
}

irExpr irFoldIntoAddSub(unsigned long long op, const irExpr &code, unsigned long long c)
{
    return foldInto(op, code, c, 0);
}

AString irCompiler::printExpr(const irExpr &code, int *position) const
{
    int p = position ? *position : 0;
    AString t = printExprAt(code, &p, 0);
    if (position)
        *position = p;
    return t;
}

// Formats a node recursively: #hex for constants, name@hex@decimal for definitions, {width}(a op
// b) for binary nodes, ~{width}a for unary ones, {lo..hi}a for ranges, the bare register name for
// entry values and {size}[a] for loads. An unreadable or too deep node prints ? without moving the
// position.
AString irCompiler::printExprAt(const irExpr &code, int *position, int depth) const
{
    // p aliases *position, and the recursive calls receive position itself, so the second operand
    // starts where the first ended.
    int &p = *position;
    if (p < 0 || p >= code.length() || depth > maxDepth)
        return AString("?");
    auto name = [this](unsigned long long id) -> AString {
        if (id < (unsigned long long)registers.names.length())
            return registers.names.at(int(id));
        return AString("??");
    };
    const unsigned long long k = code.at(p);
    AString t;
    switch (k) {
    case exprConstant:
        t = "#";
        t += AString::number(word(code, p + 1), 16, true);
        p += 2;
        return t;
    case exprDefinition: {
        const unsigned long long id = word(code, p + 1);
        // An id with the top bit set names a temporary printed by its complement, so id ~5 prints
        // as t5.
        if ((long long)id < 0) {
            t = "t";
            t += AString::number(~id, 10);
        } else {
            t = name(id);
        }
        t += "@";
        t += AString::number(word(code, p + 2), 16, true);
        t += "@";
        t += AString::number(word(code, p + 3), 10);
        p += 4;
        return t;
    }
    case exprBinary: {
        const unsigned long long op = word(code, p + 1);
        t = "{";
        t += AString::number(word(code, p + 2), 10);
        t += "}(";
        p += 3;
        t += printExprAt(code, position, depth + 1);
        t += operatorText(op);
        t += printExprAt(code, position, depth + 1);
        t += ")";
        return t;
    }
    case exprUnary:
        // The unary operator word is not printed; every unary node shows as ~.
        t = "~{";
        t += AString::number(word(code, p + 2), 10);
        t += "}";
        p += 3;
        t += printExprAt(code, position, depth + 1);
        return t;
    case exprRange:
        t = "{";
        t += AString::number(word(code, p + 1), 10);
        t += "..";
        t += AString::number(word(code, p + 2), 10);
        t += "}";
        p += 3;
        t += printExprAt(code, position, depth + 1);
        return t;
    case exprEntryValue:
        t = name(word(code, p + 1));
        p += 2;
        return t;
    case exprLoad:
        t = "{";
        t += AString::number(word(code, p + 1), 10);
        t += "}[";
        p += 2;
        t += printExprAt(code, position, depth + 1);
        t += "]";
        return t;
    default:
        return AString("?");
    }
}
