// ARM60: instruction execution.
#include "cpu_arm.h"

#if defined(__GNUC__)
// Under GCC and Clang the hot helpers are forced inline and the no-shift case of immShiftOperand
// is marked as the expected one.
#define ARM_INLINE inline __attribute__((always_inline))
#define ARM_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define ARM_INLINE inline
#define ARM_LIKELY(x) (x)
#endif

namespace {

constexpr uint32_t FlagN = 0x80000000u;
constexpr uint32_t FlagZ = 0x40000000u;
constexpr uint32_t FlagC = 0x20000000u;

// Opcodes whose S form takes C from the shifter: AND EOR TST TEQ ORR MOV BIC MVN.
constexpr uint32_t LogicalOps = 0xF303;

// Zero is split out because shifting a 32-bit value by 32 is undefined in C++: ror32(0xFF, 8)
// gives 0xFF000000, ror32(v, 32) gives v.
ARM_INLINE uint32_t ror32(uint32_t v, unsigned n)
{
    n &= 31;
    return n ? (v >> n) | (v << (32 - n)) : v;
}

ARM_INLINE unsigned popCount16(uint32_t v)
{
    return unsigned(__builtin_popcount(v & 0xFFFF));
}

}  // namespace

// Bit i of each mask is set when the condition passes for flags NZCV = i (N is bit 3). EQ, 0xF0F0,
// passes whenever Z is set: with Z alone, cpsr >> 28 is 4 and bit 4 is 1. Condition 14 always
// passes, 15 never.
const uint16_t cpuARM::conditionMasks[16] = {
    0xF0F0, 0x0F0F, 0xCCCC, 0x3333, 0xFF00, 0x00FF, 0xAAAA, 0x5555,
    0x0C0C, 0xF3F3, 0xAA55, 0x55AA, 0x0A05, 0xF5FA, 0xFFFF, 0x0000,
};

// Types 0-3 are LSL, LSR, ASR and ROR; any other type is RRX, which ignores the amount. Amount 0
// keeps the value and the C flag. Example: LSR by 4 of 0x18 gives 1 with carry 1 (bit 3); LSL by
// 33 gives 0 with carry 0.
uint32_t cpuARM::shift(uint32_t value, int amount, int type)
{
    const uint32_t c = (cpsr >> 29) & 1;
    const uint32_t n = uint32_t(amount);
    switch (type) {
    case 0:  // LSL
        if (n == 0) { shifterCarry = c; return value; }
        if (n < 32) { shifterCarry = (value >> (32 - n)) & 1; return value << n; }
        shifterCarry = n == 32 ? (value & 1) : 0;
        return 0;
    case 1:  // LSR
        if (n == 0) { shifterCarry = c; return value; }
        if (n < 32) { shifterCarry = (value >> (n - 1)) & 1; return value >> n; }
        shifterCarry = n == 32 ? (value >> 31) : 0;
        return 0;
    case 2:  // ASR
        if (n == 0) { shifterCarry = c; return value; }
        if (n < 32) { shifterCarry = (value >> (n - 1)) & 1; return uint32_t(int32_t(value) >> n); }
        shifterCarry = value >> 31;
        return uint32_t(int32_t(value) >> 31);
    case 3:  // ROR
        if (n == 0) { shifterCarry = c; return value; }
        // A nonzero multiple of 32, such as a register amount of 64, keeps the value and moves bit
        // 31 to the carry.
        if ((n & 31) == 0) { shifterCarry = value >> 31; return value; }
        shifterCarry = (value >> ((n - 1) & 31)) & 1;
        return ror32(value, n);
    default:  // RRX
        shifterCarry = value & 1;
        return (c << 31) | (value >> 1);
    }
}

// Register operand with an immediate shift amount (bit 4 clear).
ARM_INLINE uint32_t cpuARM::immShiftOperand(uint32_t op)
{
    const uint32_t v = gpr[op & 15];
    const uint32_t amount = (op >> 7) & 31;
    const uint32_t type = (op >> 5) & 3;
    // LSL #0 is the plain register: no call, and the carry is the current C, so a logical S
    // operation keeps C.
    if (ARM_LIKELY(amount == 0 && type == 0)) {
        shifterCarry = (cpsr >> 29) & 1;
        return v;
    }
    if (amount == 0)  // LSR #0 and ASR #0 mean 32, ROR #0 is RRX
        return shift(v, type == 3 ? 0 : 32, type == 3 ? 4 : int(type));
    return shift(v, int(amount), int(type));
}

// Only the bottom byte of Rs counts, so 256 acts as 0. The caller has set R15 to A + 12, so Rm =
// R15 reads A + 12.
ARM_INLINE uint32_t cpuARM::regShiftOperand(uint32_t op, uint32_t amount)
{
    return shift(gpr[op & 15], int(amount & 0xFF), int((op >> 5) & 3));
}

// Switches on bits 24-20, opcode plus S. Returns true for the 0x10-0x17 group (TST, TEQ, CMP, CMN
// and the status transfers), which write no destination except the status reads; dataTail then
// skips the R15 handling. Logical S forms get C from step, and setNZ leaves C and V alone.
ARM_INLINE bool cpuARM::aluOp(uint32_t op, uint32_t op1, uint32_t op2, uint32_t* dest)
{
    auto setNZ = [this](uint32_t r) {
        cpsr = (cpsr & ~(FlagN | FlagZ)) | (r & FlagN) | (r == 0 ? FlagZ : 0);
    };
    auto addFlags = [this](uint32_t a, uint32_t b, uint32_t r) {
        // Carry is the majority of a, b and the carry into bit 31 recovered from ~r; overflow is
        // set when both operands share a sign the result lacks. 0xFFFFFFFF + 1 gives r = 0, C = 1,
        // V = 0, Z = 1.
        const uint32_t c = ((a & b) | ((a | b) & ~r)) >> 31;
        const uint32_t v = ((a & b & ~r) | (~a & ~b & r)) >> 31;
        cpsr = (cpsr & 0x0FFFFFFF) | (r & FlagN) | (r == 0 ? FlagZ : 0) | (c << 29) | (v << 28);
    };
    auto subFlags = [this](uint32_t a, uint32_t b, uint32_t r) {
        // C is not-borrow: 5 - 3 gives C = 1, 3 - 5 gives 0xFFFFFFFE with C = 0. The reverse forms
        // pass the operands swapped.
        const uint32_t c = ((a & ~b) | ((a | ~b) & ~r)) >> 31;
        const uint32_t v = ((a & ~b & ~r) | (~a & b & r)) >> 31;
        cpsr = (cpsr & 0x0FFFFFFF) | (r & FlagN) | (r == 0 ? FlagZ : 0) | (c << 29) | (v << 28);
    };
    const uint32_t carry = (cpsr >> 29) & 1;
    uint32_t r;
    switch ((op >> 20) & 0x1F) {
    case 0x00: *dest = op1 & op2; return false;
    case 0x01: r = op1 & op2; *dest = r; setNZ(r); return false;
    case 0x02: *dest = op1 ^ op2; return false;
    case 0x03: r = op1 ^ op2; *dest = r; setNZ(r); return false;
    case 0x04: *dest = op1 - op2; return false;
    case 0x05: r = op1 - op2; *dest = r; subFlags(op1, op2, r); return false;
    case 0x06: *dest = op2 - op1; return false;
    case 0x07: r = op2 - op1; *dest = r; subFlags(op2, op1, r); return false;
    case 0x08: *dest = op1 + op2; return false;
    case 0x09: r = op1 + op2; *dest = r; addFlags(op1, op2, r); return false;
    case 0x0A: *dest = op1 + op2 + carry; return false;
    case 0x0B: r = op1 + op2 + carry; *dest = r; addFlags(op1, op2, r); return false;
    case 0x0C: *dest = op1 - op2 - (carry ^ 1); return false;
    case 0x0D: r = op1 - op2 - (carry ^ 1); *dest = r; subFlags(op1, op2, r); return false;
    case 0x0E: *dest = op2 - op1 - (carry ^ 1); return false;
    case 0x0F: r = op2 - op1 - (carry ^ 1); *dest = r; subFlags(op2, op1, r); return false;

    case 0x10:  // status read of the CPSR
        *dest = cpsr;
        return true;
    case 0x11: setNZ(op1 & op2); return true;
    case 0x12:  // status write of the CPSR
        // Mode and control bits change, through setCPSR and its bank switch, only with bit 16 set
        // outside the user bank; otherwise only N, Z, C and V change.
        if ((op & 0x10000) && modeBank[cpsr & 0x1F] != BankUser)
            setCPSR(op2);
        else
            cpsr = (cpsr & 0x0FFFFFFF) | (op2 & 0xF0000000);
        return true;
    case 0x13: setNZ(op1 ^ op2); return true;
    case 0x14:  // status read of the current mode's SPSR
        *dest = spsr[spsrBank()];
        return true;
    case 0x15: subFlags(op1, op2, op1 - op2); return true;
    case 0x16: {  // status write of the current mode's SPSR
        const unsigned b = spsrBank();  // a mode without a bank uses the user word, flags only
        uint32_t& s = spsr[b];
        // The mask keeps the flags, bits 7-6 and the five mode bits, and drops bit 5.
        if ((op & 0x10000) && b != BankUser)
            s = op2 & 0xF00000DF;
        else
            s = (s & 0x0FFFFFFF) | (op2 & 0xF0000000);
        return true;
    }
    case 0x17: addFlags(op1, op2, op1 + op2); return true;

    case 0x18: *dest = op1 | op2; return false;
    case 0x19: r = op1 | op2; *dest = r; setNZ(r); return false;
    case 0x1A: *dest = op2; return false;
    case 0x1B: *dest = op2; setNZ(op2); return false;
    case 0x1C: *dest = op1 & ~op2; return false;
    case 0x1D: r = op1 & ~op2; *dest = r; setNZ(r); return false;
    case 0x1E: *dest = ~op2; return false;
    default: r = ~op2; *dest = r; setNZ(r); return false;
    }
}

bool cpuARM::dataProcessing(uint32_t op, uint32_t op1, uint32_t op2, uint32_t* dest)
{
    return aluOp(op, op1, op2, dest);
}

// Common end of every data-processing form: R15 back to A + 4, the operation,
// and a result written to R15 (with S: return from an exception).
ARM_INLINE int cpuARM::dataTail(uint32_t op, uint32_t op1, uint32_t op2, uint32_t a, int cycles)
{
    // The operands were read before this call, so Rn = R15 gave A + 8 (A + 12 with a register
    // shift). Setting A + 4 first leaves R15 at the next instruction unless the result itself goes
    // to R15.
    gpr[15] = a + 4;
    const uint32_t rd = (op >> 12) & 15;
    if (!aluOp(op, op1, op2, &gpr[rd]) && rd == 15) {
        // With S, a result in R15 also copies the mode's SPSR into the CPSR, as MOVS PC, LR does;
        // the refill costs four cycles with or without S.
        if (op & (1u << 20)) {
            const unsigned b = spsrBank();
            if (b != BankUser)
                setCPSR(spsr[b]);
        }
        cycles += 4;
    }
    return cycles;
}

int cpuARM::multiply(uint32_t op, uint32_t a)
{
    const uint32_t rd = (op >> 16) & 15;
    const uint32_t rm = op & 15;
    // Rs and Rm read R15 as A + 8, the accumulate operand as A + 12; R15 is back at A + 4 before
    // Rd is written.
    const uint32_t rsv = gpr[(op >> 8) & 15];  // R15 reads A + 8
    const uint32_t rmv = gpr[rm];
    gpr[15] = a + 12;
    const uint32_t rnv = gpr[(op >> 12) & 15];
    gpr[15] = a + 4;

    const bool acc = op & (1u << 21);
    uint32_t r;
    if (rd == rm)
        r = acc ? rnv : 0;
    else
        r = rmv * rsv + (acc ? rnv : 0);
    gpr[rd] = r;
    if (op & (1u << 20))
        cpsr = (cpsr & ~(FlagN | FlagZ)) | (r & FlagN) | (r == 0 ? FlagZ : 0);

    // Cycles follow the bit length k of Rs, two bits per cycle: Rs = 1 gives 2, 0x100 (k = 9)
    // gives 6, 0xFFFFFFFF gives 17. Zero returns first because __builtin_clz(0) is undefined.
    if (rsv == 0)
        return 2;
    const int k = 32 - __builtin_clz(rsv);
    return 1 + (k + 1) / 2;
}

int cpuARM::swap(uint32_t op, uint32_t a)
{
    const uint32_t addr = gpr[(op >> 16) & 15];  // R15 reads A + 8
    gpr[15] = a + 12;
    const uint32_t rmv = gpr[op & 15];
    uint32_t old;
    // The read comes before the write at the same address; a word is rotated by the low address
    // bits, so address 2 rotates by 16. Rd is written last, so Rd may equal Rn or Rm.
    if (op & (1u << 22)) {
        old = read8(addr);
        write8(addr, uint8_t(rmv));
    } else {
        old = read32(addr);
        write32(addr, rmv);
        old = ror32(old, (addr & 3) * 8);
    }
    gpr[15] = a + 4;
    gpr[(op >> 12) & 15] = old;
    return 8;
}

int cpuARM::singleTransfer(uint32_t op, uint32_t a, uint32_t offset)
{
    const uint32_t rn = (op >> 16) & 15;
    const uint32_t rd = (op >> 12) & 15;
    const uint32_t base = gpr[rn];  // R15 reads A + 8
    const uint32_t moved = (op & (1u << 23)) ? base + offset : base - offset;
    // Bit 23 adds or subtracts, bit 24 indexes before the access; post-indexing always writes
    // back, and bit 21 with it selects the user view of Rd. LDR R0, [R1], #4 reads at R1 and
    // leaves R1 + 4; [R1, #-4]! reads at R1 - 4 and keeps it.
    const bool pre = op & (1u << 24);
    const uint32_t addr = pre ? moved : base;
    const bool writeBack = !pre || (op & (1u << 21));
    const bool userView = !pre && (op & (1u << 21));

    if (op & (1u << 20)) {
        uint32_t value;
        if (op & (1u << 22))
            value = read8(addr);
        else
            value = ror32(read32(addr), (addr & 3) * 8);
        // Rd is written after write-back, so a load into the base keeps the loaded value; a load
        // into R15 becomes the next address and costs 9 cycles.
        gpr[15] = a + 4;
        if (writeBack)
            gpr[rn] = moved;
        if (userView)
            writeUserReg(int(rd), value);
        else
            gpr[rd] = value;
        return rd == 15 ? 9 : 5;
    }

    // Rd is read with R15 at A + 12, so storing R15 writes A + 12.
    gpr[15] = a + 12;
    const uint32_t value = userView ? readUserReg(int(rd)) : gpr[rd];
    gpr[15] = a + 4;
    if (op & (1u << 22))
        write8(addr, uint8_t(value));
    else
        write32(addr, value);
    if (writeBack)
        gpr[rn] = moved;
    return 6;
}

namespace {

struct BlockRange {
    uint32_t start;
    uint32_t final;
};

// start is the lowest address moved, final the base after write-back; words always go upwards.
// Bits P and U pick the form: four registers decrement-before from 0x1000 give 0x0FF0 for both;
// three increment-after give 0x1000 and 0x100C. With no registers final is base.
ARM_INLINE BlockRange blockRange(uint32_t op, uint32_t base, uint32_t n)
{
    const uint32_t bytes = 4 * n;
    switch ((op >> 23) & 3) {  // P U
    case 0: return {base - bytes + 4, base - bytes};  // decrement after
    case 1: return {base, base + bytes};              // increment after
    case 2: return {base - bytes, base - bytes};      // decrement before
    default: return {base + 4, base + bytes};         // increment before
    }
}

}  // namespace

int cpuARM::loadMultiple(uint32_t op, uint32_t base, int rn)
{
    const uint32_t list = op & 0xFFFF;
    const uint32_t n = popCount16(list);
    const BlockRange range = blockRange(op, base, n);
    const bool writeBack = op & (1u << 21);
    const bool sBit = op & (1u << 22);
    const bool loadsPC = list & 0x8000;

    // A host pointer from readBlock supplies every word; null sends each word through read32. An
    // empty list requests nothing.
    const uint32_t* words = n ? readBlock(range.start, int(4 * n)) : nullptr;
    auto word = [&](uint32_t i) { return words ? words[i] : read32(range.start + 4 * i); };

    // S without R15 loads the user-mode registers and writes back to the user copy of Rn.
    if (sBit && !loadsPC) {
        if (writeBack)
            writeUserReg(rn, range.final);
        uint32_t i = 0;
        // l &= l - 1 drops the lowest set bit, so registers go in ascending order with i as word
        // index; write-back comes first, so a listed base ends with its loaded value.
        for (uint32_t l = list; l; l &= l - 1, ++i)
            writeUserReg(__builtin_ctz(l), word(i));
    } else {
        if (writeBack)
            gpr[rn] = range.final;
        uint32_t i = 0;
        for (uint32_t l = list; l; l &= l - 1, ++i)
            gpr[__builtin_ctz(l)] = word(i);
        // S with R15 copies the mode's SPSR into the CPSR after every register is loaded.
        if (sBit) {
            const unsigned b = spsrBank();
            if (b != BankUser)
                setCPSR(spsr[b]);
        }
    }
    // {R0, R1, R15} gives n = 3 and 4 + 3 + 4 = 11 cycles.
    return int(4 + n + (loadsPC ? 4 : 0));
}

int cpuARM::storeMultiple(uint32_t op, uint32_t base, int rn)
{
    const uint32_t list = op & 0xFFFF;
    const uint32_t n = popCount16(list);
    const BlockRange range = blockRange(op, base, n);
    const bool writeBack = op & (1u << 21);
    const bool sBit = op & (1u << 22);
    const uint32_t pcValue = gpr[15] + 8;

    auto doWriteBack = [&]() {
        if (sBit)
            writeUserReg(rn, range.final);
        else
            gpr[rn] = range.final;
    };
    // Early write-back only when a lower register is listed: a base stored first keeps its old
    // value, later ones get the new base. The final write-back repeats the same value.
    if (writeBack && (list & ((1u << rn) - 1)))
        doWriteBack();

    uint32_t* words = n ? writeBlock(range.start, int(4 * n)) : nullptr;
    uint32_t i = 0;
    // R15 is stored after the loop, in the highest slot, as A + 12. With S every register and the
    // write-back use the user bank.
    for (uint32_t l = list & 0x7FFF; l; l &= l - 1, ++i) {
        const int r = __builtin_ctz(l);
        const uint32_t v = sBit ? readUserReg(r) : gpr[r];
        if (words)
            words[i] = v;
        else
            write32(range.start + 4 * i, v);
    }
    if (list & 0x8000) {
        if (words)
            words[i] = pcValue;
        else
            write32(range.start + 4 * i, pcValue);
    }
    if (writeBack)
        doWriteBack();
    return int(5 + n);
}

int cpuARM::step()
{
    const uint32_t a = gpr[15];
    const uint32_t op = fetch32(a);
    cycleAcc = -1;  // negative while the instruction runs, for the bus and the hooks
    // cpsr >> 28 is NZCV as 0-15 and picks the mask bit; a failed condition costs one cycle.
    if (!((conditionMasks[op >> 28] >> (cpsr >> 28)) & 1)) {
        gpr[15] = a + 4;
        return 1;
    }
    gpr[15] = a + 8;

    int cycles;
    // The key is bits 27-24 in bits 4-1 and bit 4 in bit 0. 0x0D, 0x0F and 0x18-0x1D reach the
    // undefined-instruction case.
    switch (((op >> 23) & 0x1E) | ((op >> 4) & 1)) {
    case 0x00:
    case 0x02: {  // data processing, immediate shift amount
        const uint32_t op2 = immShiftOperand(op);
        // Logical S opcodes take C from the shifter; arithmetic ones set it in aluOp.
        if ((op & (1u << 20)) && ((LogicalOps >> ((op >> 21) & 15)) & 1))
            cpsr = (cpsr & ~FlagC) | (shifterCarry << 29);
        cycles = dataTail(op, gpr[(op >> 16) & 15], op2, a, 1);
        break;
    }
    case 0x01:
    case 0x03:
        // Bits 27-22 clear with bits 7-4 = 1001 is MUL or MLA; the next test matches SWP, bit 22
        // choosing bytes.
        if ((op & 0x0FC000F0) == 0x90) {
            cycles = multiply(op, a);
            break;
        }
        if ((op & 0x0FB00FF0) == 0x01000090) {
            cycles = swap(op, a);
            break;
        }
        {  // data processing, register-specified shift
            // Rs reads R15 as A + 8, then Rm and Rn as A + 12; this form costs one more cycle.
            const uint32_t amount = gpr[(op >> 8) & 15];  // R15 reads A + 8
            gpr[15] = a + 12;
            const uint32_t op2 = regShiftOperand(op, amount);
            if ((op & (1u << 20)) && ((LogicalOps >> ((op >> 21) & 15)) & 1))
                cpsr = (cpsr & ~FlagC) | (shifterCarry << 29);
            cycles = dataTail(op, gpr[(op >> 16) & 15], op2, a, 2);
        }
        break;
    case 0x04: case 0x05: case 0x06: case 0x07: {  // data processing, rotated immediate
        // The byte is rotated right by twice the 4-bit field; a nonzero rotation gives logical S
        // ops C = bit 31. Field 4 with 0xFF gives 0xFF000000 and C = 1.
        const uint32_t rot = (op >> 7) & 0x1E;
        const uint32_t op2 = ror32(op & 0xFF, rot);
        if (rot && (op & (1u << 20)) && ((LogicalOps >> ((op >> 21) & 15)) & 1))
            cpsr = (cpsr & ~FlagC) | (op2 & FlagN) >> 2;
        cycles = dataTail(op, gpr[(op >> 16) & 15], op2, a, 1);
        break;
    }
    case 0x08: case 0x09: case 0x0A: case 0x0B:  // single transfer, immediate offset
        cycles = singleTransfer(op, a, op & 0xFFF);
        break;
    case 0x0C:
    case 0x0E:  // single transfer, register offset
        // The shifter carry left by the register offset is never used.
        cycles = singleTransfer(op, a, immShiftOperand(op));
        break;
    case 0x10: case 0x11: case 0x12: case 0x13: {  // block transfer
        const int rn = int((op >> 16) & 15);
        // A base of R15 reads A + 12; R15 is A + 4 during the transfer.
        const uint32_t base = rn == 15 ? a + 12 : gpr[rn];
        gpr[15] = a + 4;
        cycles = (op & (1u << 20)) ? loadMultiple(op, base, rn) : storeMultiple(op, base, rn);
        break;
    }
    case 0x16: case 0x17:  // branch with link
        gpr[14] = a + 4;
        [[fallthrough]];
    case 0x14: case 0x15:  // branch
        // Shifting the 24-bit field up, then arithmetically right by 6, sign-extends it times 4:
        // 0xFFFFFE gives -8, a branch to itself.
        gpr[15] = a + 8 + uint32_t(int32_t(op << 8) >> 6);
        cycles = 5;
        break;
    case 0x1E: case 0x1F:  // software interrupt
        gpr[15] = a + 4;
        // A handler returning true consumes the call; otherwise SVC is entered at vector 0x08 with
        // bit 0x80 set and R14 = A + 4.
        if (!swiHandler(op & 0xFFFFFF))
            enterException(ModeSVC, 0x80, a + 4, 0x08);
        cycles = 5;
        break;
    default:  // undefined instruction, coprocessor space
        gpr[15] = a + 4;
        enterException(ModeUND, 0x80, a + 4, 0x04);
        cycles = 5;
        break;
    }
    cycleAcc = -cycles;
    return cycles;
}
