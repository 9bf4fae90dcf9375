// Abstract values: the known-bits slot, the transfer of every computing
// opcode, the flag bits and three-valued condition evaluation.
//
// Arithmetic is known only when every bit of both operands is known; the
// result is masked to the destination width.  Widths run from 1 to 64; a
// shift or rotate never shifts a 64-bit word by 64 or more.

#include "ircompiler.h"

namespace {

// Returns bit number `bit` of v, and 0 for any bit of 64 or above, so callers can ask for bit
// width-1 or s-1 without guarding the shift; bitOf(5, 2) is 1 and bitOf(v, 64) is 0.
inline int bitOf(unsigned long long v, unsigned long long bit)
{
    return bit < 64 ? int((v >> bit) & 1) : 0;
}

// Operand requirement: known in every bit of its own width.
inline bool full(const irSlot &s)
{
    return s.fullyKnown();
}

// Shifts by 64 or more give 0 here instead of the undefined C++ shift, so a 64-bit word shifted by
// its full width comes out as 0.
inline unsigned long long shl64(unsigned long long v, unsigned long long s)
{
    return s < 64 ? v << s : 0;
}

inline unsigned long long shr64(unsigned long long v, unsigned long long s)
{
    return s < 64 ? v >> s : 0;
}

} // namespace

// Sign bit of the slot at its own width, read from value whatever knownMask says; a zero-width
// slot gives 0, and width 8 with value 0x80 gives 1.
int irSlot::topBit() const
{
    return width ? bitOf(value, width - 1) : 0;
}

// Unknown or undefined slots in the same state compare equal whatever their stale value or mask;
// only two known slots are compared on value and mask.
bool irSlot::differs(const irSlot &o) const
{
    if (state != o.state)
        return true;
    return state == slotKnown && (value != o.value || knownMask != o.knownMask);
}

// Carry out of the top bit, from the three sign bits alone: both operand tops set, or one set and
// the result top clear. 8-bit 0xFF + 0x01 = 0x00 gives aTop 1, bTop 0, rTop 0, so carry (0) | (1 &
// 1) = 1.
int irAddCarry(int rTop, int aTop, int bTop)
{
    return (aTop & bTop) | ((aTop | bTop) & (rTop ^ 1));
}

// Signed overflow: a negative result from two non-negative operands, or a non-negative one from
// two negatives. 0x7F + 0x01 = 0x80 gives rTop 1 with both tops 0, so overflow 1.
int irAddOverflow(int rTop, int aTop, int bTop)
{
    return rTop ? ((aTop ^ 1) & (bTop ^ 1)) : (aTop & bTop);
}

// Carry here means no borrow. 0x05 - 0x03 = 0x02 gives (0 & 1) | ((0 | 1) & 1) = 1, while 0x03 -
// 0x05 = 0xFE has rTop 1 and gives 0.
int irSubCarry(int rTop, int aTop, int bTop)
{
    return (aTop & (bTop ^ 1)) | ((aTop | (bTop ^ 1)) & (rTop ^ 1));
}

// Overflow when a non-negative minus a negative gives a negative, or a negative minus a
// non-negative gives a non-negative; 0x80 - 0x01 = 0x7F gives 1 & 1 & 1 = 1.
int irSubOverflow(int rTop, int aTop, int bTop)
{
    return (aTop & (bTop ^ 1) & (rTop ^ 1)) | ((aTop ^ 1) & bTop & rTop);
}

// Only known bits are inverted and the mask stays, so unknown bits stay 0 in value; an undefined
// slot becomes unknown and an unknown one stays unknown.
void irSlot::opNot()
{
    if (state == slotUndefined)
        state = slotUnknown;
    else if (state == slotKnown)
        value = ~value & knownMask;
}

// carry is in and out: the carry-in must be 0 or 1, and any other value, such as -1 for an unknown
// flag, makes the result unknown and both flags -1. At width 8, 0xF0 + 0x20 + 1 = 0x111 is masked
// to 0x11, with carry 1 and overflow 0.
void irSlot::opAddCarry(const irSlot &a, const irSlot &b, int &carry, int &overflow)
{
    if (!full(a) || !full(b) || (carry != 0 && carry != 1)) {
        state = slotUnknown;
        carry = -1;
        overflow = -1;
        return;
    }
    const unsigned long long m = irWidthMask(width);
    state = slotKnown;
    knownMask = m;
    value = (a.value + b.value + (unsigned long long)carry) & m;
    const int r = topBit(), at = a.topBit(), bt = b.topBit();
    carry = irAddCarry(r, at, bt);
    overflow = irAddOverflow(r, at, bt);
}

// A carry-in of 1 means no borrow, so 1 - carry is subtracted. At width 8, 0x10 - 0x20 with carry
// 1 gives 0xF0, carry 0 (a borrow) and overflow 0.
void irSlot::opSubCarry(const irSlot &a, const irSlot &b, int &carry, int &overflow)
{
    if (!full(a) || !full(b) || (carry != 0 && carry != 1)) {
        state = slotUnknown;
        carry = -1;
        overflow = -1;
        return;
    }
    const unsigned long long m = irWidthMask(width);
    state = slotKnown;
    knownMask = m;
    value = (a.value - b.value - (unsigned long long)(1 - carry)) & m;
    const int r = topBit(), at = a.topBit(), bt = b.topBit();
    carry = irSubCarry(r, at, bt);
    overflow = irSubOverflow(r, at, bt);
}

// Both operands must be fully known; the operation runs on 64-bit values and only the low
// destination-width bits are kept, which for opMul is the low part of the product.
#define IR_BITWISE(name, expr)                                                                    \
    void irSlot::name(const irSlot &a, const irSlot &b)                                           \
    {                                                                                             \
        if (!full(a) || !full(b)) {                                                               \
            state = slotUnknown;                                                                  \
            return;                                                                               \
        }                                                                                         \
        const unsigned long long m = irWidthMask(width);                                          \
        state = slotKnown;                                                                        \
        knownMask = m;                                                                            \
        value = (expr) & m;                                                                       \
    }

IR_BITWISE(opMul, a.value * b.value)
IR_BITWISE(opXor, a.value ^ b.value)
IR_BITWISE(opOr, a.value | b.value)
IR_BITWISE(opAnd, a.value & b.value)
#undef IR_BITWISE

int irSlot::opShr(const irSlot &a, const irSlot &b)
{
    // s is taken from b.value before b is checked, but it is used only once b is fully known. A
    // shift by 0 leaves the result unknown and returns -1, so the caller gets no carry from it.
    const unsigned long long s = b.value;
    if (!full(a) || !full(b) || s == 0) {
        state = slotUnknown;
        return -1;
    }
    const unsigned long long w = width, m = irWidthMask(w);
    state = slotKnown;
    knownMask = m;
    value = (s < w ? shr64(a.value, s) : 0) & m;
    // The return value is the last bit shifted out, bit s-1 of a, and 0 once s-1 reaches the
    // width. Width 4, a = 0b1010, s = 2 gives value 0b10 and carry bitOf(a, 1) = 1.
    return s - 1 < w ? bitOf(a.value, s - 1) : 0;
}

int irSlot::opShl(const irSlot &a, const irSlot &b)
{
    const unsigned long long s = b.value;
    if (!full(a) || !full(b) || s == 0) {
        state = slotUnknown;
        return -1;
    }
    const unsigned long long w = width, m = irWidthMask(w);
    state = slotKnown;
    knownMask = m;
    value = (s < w ? shl64(a.value, s) : 0) & m;
    // The carry is the top bit of a shifted by s-1 at the destination width, which is the last bit
    // pushed out. Width 8, a = 0x81, s = 1 gives value 0x02 and carry 1.
    return (s - 1 < w && w) ? bitOf(shl64(a.value, s - 1), w - 1) : 0;
}

// Arithmetic right shift: a logical shift, then, when a's sign bit at a's own width is set, the
// vacated top bits of the w-bit field are filled. Width 8, a = 0x90, s = 2 gives 0x24 | 0xC0 =
// 0xE4 and carry bit 1 of a = 0; once s reaches a's width the carry is the sign bit.
int irSlot::opSha(const irSlot &a, const irSlot &b)
{
    const unsigned long long s = b.value;
    if (!full(a) || !full(b) || s == 0) {
        state = slotUnknown;
        return -1;
    }
    const unsigned long long w = width, m = irWidthMask(w);
    const unsigned long long aw = a.width;
    const int aTop = a.topBit();
    unsigned long long v = s < w ? shr64(a.value, s) : 0;
    if (aTop) {
        if (s >= aw)
            v = m;
        else
            v |= m & ~shr64(m, s); // the top s bits of the w-bit field
    }
    state = slotKnown;
    knownMask = m;
    value = v & m;
    return s - 1 < aw ? bitOf(a.value, s - 1) : aTop;
}

int irSlot::opRor(const irSlot &a, const irSlot &b)
{
    const unsigned long long aw = a.width;
    if (!full(a) || !full(b) || aw == 0 || aw > 64) {
        state = slotUnknown;
        return -1;
    }
    // The rotate runs at a's width with the amount reduced modulo it, so b = 9 with a width of 8
    // rotates by 1. A net rotation of 0 leaves the result unknown and returns -1.
    const unsigned long long r = b.value % aw;
    if (r == 0) {
        state = slotUnknown;
        return -1;
    }
    const unsigned long long am = irWidthMask(aw);
    const unsigned long long rot = (shr64(a.value, r) | shl64(a.value, aw - r)) & am;
    state = slotKnown;
    knownMask = irWidthMask(width);
    value = rot & knownMask;
    // The carry is the bit that lands on top, bit r-1 of a: width 8, a = 0x01, r = 1 gives 0x80
    // and carry 1.
    return bitOf(a.value, r - 1);
}

// v is 0, 1 or negative for unknown. Without force, an unknown slot stays unknown and a known bit
// meeting a different value is forgotten; with force, the new value replaces it. Forgetting the
// last known bit turns the slot unknown, and bits of 64 or above are ignored.
void irSlot::setBit(unsigned long long bit, int v, bool force)
{
    if (bit >= 64)
        return;
    const unsigned long long b = 1ULL << bit;
    if (state == slotUnknown && !force)
        return;
    if (state == slotKnown) {
        if (v >= 0 && (force || !(knownMask & b) || (((value >> bit) & 1) == (unsigned long long)v))) {
            knownMask |= b;
            value = (value & ~b) | (v ? b : 0);
        } else {
            knownMask &= ~b;
            if (knownMask == 0)
                state = slotUnknown;
        }
        return;
    }
    // An undefined slot, or an unknown one under force, becomes known in just this bit, masked to
    // the slot width; an unknown v leaves it as it is.
    if (v < 0)
        return;
    const unsigned long long m = irWidthMask(width);
    state = slotKnown;
    value = (v ? b : 0) & m;
    knownMask = b & m;
}

// ---- flags ---------------------------------------------------------------------

int irCompiler::readFlag(const irRegisterState &state, const irFlagLocation &f) const
{
    // Returns 0 or 1 only when the flag register has a known slot and that bit is known; otherwise
    // it returns -1.
    const irSlot *s = state.slot(f.reg);
    if (!s || s->state != slotKnown || f.bit >= 64 || !((s->knownMask >> f.bit) & 1))
        return -1;
    return int((s->value >> f.bit) & 1);
}

static void writeFlag(irRegisterState &state, const irFlagLocation &f, int v)
{
    // The bit is written with force, so a flag write replaces the old value instead of merging
    // with it; v = -1 forgets the bit, and a register with no slot is left alone.
    if (irSlot *s = state.slot(f.reg))
        s->setBit(f.bit, v, true);
}

void irCompiler::setFlagC(irRegisterState &state, int v) const { writeFlag(state, registers.flagC, v); }
void irCompiler::setFlagZ(irRegisterState &state, int v) const { writeFlag(state, registers.flagZ, v); }
void irCompiler::setFlagN(irRegisterState &state, int v) const { writeFlag(state, registers.flagN, v); }
void irCompiler::setFlagV(irRegisterState &state, int v) const { writeFlag(state, registers.flagV, v); }

// Flags read from the state are kept, and only the unknown ones are filled from `known`, a
// condition known to hold. The steps run in order, so later ones use what earlier ones filled:
// with known == condLS and c read as 1, step 4 sets z to 1.
void irCompiler::deriveFlags(const irRegisterState &state, unsigned long long known, int &c, int &v,
                             int &z, int &n) const
{
    c = readFlag(state, registers.flagC);
    v = readFlag(state, registers.flagV);
    z = readFlag(state, registers.flagZ);
    n = readFlag(state, registers.flagN);
    auto fill = [](int &flag, int value) {
        if (flag < 0)
            flag = value;
    };
    // 1
    if (known == condEQ)
        fill(z, 1);
    else if (known == condNE || known == condHI || known == condGT)
        fill(z, 0);
    // 2
    if (known == condVS)
        fill(v, 1);
    else if (known == condVC)
        fill(v, 0);
    else if (known == condMI)
        fill(n, 1);
    else if (known == condPL)
        fill(n, 0);
    // 3
    if (known == condCS || known == condHI)
        fill(c, 1);
    else if (known == condCC)
        fill(c, 0);
    // 4
    if (known == condLS && c == 1)
        fill(z, 1);
    // 5
    if (known == condLE && n >= 0 && v >= 0 && n == v)
        fill(z, 1);
    // 6
    if (known == condLS && z == 0)
        fill(c, 0);
    // 7
    if (known == condGE || known == condGT) {
        // GE and GT both need N == V, so a known N or V is copied to the other. With known condGE
        // and n = 1, v becomes 1.
        if (n >= 0 && v < 0)
            v = n;
        else if (v >= 0 && n < 0)
            n = v;
    }
    // 8
    if (known == condLT || (known == condLE && z == 0)) {
        // LT, and LE with Z clear, need N != V, so the unknown one becomes the complement of the
        // other.
        if (n >= 0 && v < 0)
            v = 1 - n;
        else if (v >= 0 && n < 0)
            n = 1 - v;
    }
}

static int negate(int f)
{
    // -1 stays unknown, while 0 and 1 swap.
    return f < 0 ? f : 1 - f;
}

// Returns 1 when cond surely holds, 0 when it surely fails and -1 when undecided. Compound
// conditions first ask whether `known` settles them, so GE under known GT is 1 without reading
// flags. Conditions not listed give -1.
int irCompiler::evalCondition(unsigned long long cond, const irRegisterState &state,
                              unsigned long long known) const
{
    int c, v, z, n;
    deriveFlags(state, known, c, v, z, n);
    const bool nvKnown = n >= 0 && v >= 0;
    switch (cond) {
    case condEQ: return z;
    case condNE: return negate(z);
    case condCS: return c;
    case condCC: return negate(c);
    case condMI: return n;
    case condPL: return negate(n);
    case condVS: return v;
    case condVC: return negate(v);
    // HI needs C set and Z clear, and LS is its complement, so a known LS makes HI 0 even while
    // both flags are unknown.
    case condHI:
        if (known == condLS)
            return 0;
        if (c == 0 || z == 1)
            return 0;
        if (c == 1 && z == 0)
            return 1;
        return -1;
    case condLS:
        if (known == condLS)
            return 1;
        if (c == 0 || z == 1)
            return 1;
        if (c == 1 && z == 0)
            return 0;
        return -1;
    case condGE:
        if (known == condGT || known == condGE)
            return 1;
        if (known == condLT)
            return 0;
        return nvKnown ? int(n == v) : -1;
    case condLT:
        if (known == condLT)
            return 1;
        if (known == condGT || known == condGE)
            return 0;
        return nvKnown ? int(n != v) : -1;
    // GT needs Z clear and N == V; an unknown Z leaves it -1 unless a known LE has already ruled
    // it out.
    case condGT:
        if (known == condLE)
            return 0;
        if (z < 0)
            return -1;
        if (z == 1)
            return 0;
        if (known == condGT)
            return 1;
        if (known == condLT)
            return 0;
        return nvKnown ? int(n == v) : -1;
    // LE holds when Z is set or N != V. With N == V it fails only when Z is known clear, and stays
    // -1 when Z is unknown.
    case condLE:
        if (known == condLE || z == 1)
            return 1;
        if (known == condLT)
            return 1;
        if (known == condGT)
            return 0;
        if (nvKnown && n != v)
            return 1;
        if (nvKnown && n == v)
            return z == 0 ? 0 : -1;
        return -1;
    default:
        return -1;
    }
}
