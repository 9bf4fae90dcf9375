// Zilog Z80 interpreter shared by the ColecoVision and the Sega 8-bit machines.
//
// The machine owns the time base: it runs the processor in slices with
// run(), each up to its next event (a video line, an interrupt the chip may
// raise), adds the returned T-states to its own counters and raises
// interrupts with irq() / nmi() between slices. A binding that needs the
// machine's attention after the current instruction (a port that changes the
// timing) calls stopRun(). step() runs one instruction, exactly as a run()
// of one; the test harness and the debugger use it. Every bus access goes
// through the four bindings, which the machine installs before the first step.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

#include "adelegate.h"
#include "device.h"

// State blocks: "GPR" (BC, DE, HL, AF, IX, IY, SP), "AltGPR" (unless variant
// is 1), "PC", "LostRegs" (MEMPTR), "R", "I", "IM", "IFF1", "IFF2".
class cpuZ80 : public Device {
public:
    // Byte offsets of the main register file (each pair little-endian).
    enum GprByte : int {
        kC = 0, kB = 1, kE = 2, kD = 3, kL = 4, kH = 5, kF = 6, kA = 7,
        kIXL = 8, kIXH = 9, kIYL = 10, kIYH = 11, kSPL = 12, kSPH = 13
    };
    // Pair index into the main register file, in block order.
    enum Pair : int { BC = 0, DE = 1, HL = 2, AF = 3, IX = 4, IY = 5, SP = 6 };

    // Flag bits of F.
    enum Flag : uint8_t {
        FC = 0x01, FN = 0x02, FP = 0x04, FX = 0x08, FH = 0x10, FY = 0x20, FZ = 0x40, FS = 0x80
    };

    // A child of the machine (parent), usually named "Z80"; variant 1 leaves
    // the alternate register set out of the state.
    cpuZ80(const AString& name, Device* parent, int variant);
    ~cpuZ80() override;

    // BC..SP and the alternate pairs 0xFFFF; PC, I, R, IM, IFF1, IFF2 zero.
    // MEMPTR and the bindings are kept.
    void reset() override;
    // A restored state may stop on a HALT that already ran.
    bool blockRestored(const AString& name) override;
    // Register state with which the Sega machine enters a cartridge directly.
    void setBootState();

    // Executes one instruction (all its prefixes; EI together with the next
    // instruction) and returns its T-states. An endless run of EI is cut after
    // two million of them; irq() then waits for the next step.
    int step();
    // Instructions exactly as repeated step() calls, without returning
    // between them, until their T-states reach limit or a binding calls
    // stopRun(); at least one runs. Returns their T-states; cycles then holds
    // those of the last one. Interrupts are taken only between runs.
    int32_t run(int32_t limit);
    // Ends the run() in progress after the current instruction.
    void stopRun() { runLimit_ = INT32_MIN; }
    // For bindings called inside run(): the T-states of the instructions it
    // finished before the current one (0 outside run()).
    int32_t runCycles() const { return runDone_; }
    // Whether a run() is in progress (a binding may defer work to its end).
    bool running() const { return running_; }
    // After run(): where the instruction before its last one started, in
    // T-states from the start of the run; -1 when it ran one instruction.
    int32_t runBeforeLast() const { return runBeforeLast_; }
    // While set, a run() also ends after an instruction that sets IFF1 (EI,
    // or RETN / RETI restoring it): the machine may have an interrupt waiting.
    bool stopOnInterruptEnable = false;
    // Maskable interrupt with the byte the device puts on the bus; 0 when
    // interrupts are disabled, else the T-states of the acceptance.
    int irq(uint8_t busByte);
    // Non-maskable interrupt; always accepted, 11 T-states.
    int nmi();

    // Register access.
    uint16_t pair(Pair p) const { return uint16_t(gpr[2 * p] | (gpr[2 * p + 1] << 8)); }
    void setPair(Pair p, uint16_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(gpr + 2 * p, &v, 2);  // one store
#else
        gpr[2 * p] = uint8_t(v);
        gpr[2 * p + 1] = uint8_t(v >> 8);
#endif
    }
    uint16_t altPair(Pair p) const { return uint16_t(alt[2 * p] | (alt[2 * p + 1] << 8)); }
    void setAltPair(Pair p, uint16_t v) { alt[2 * p] = uint8_t(v); alt[2 * p + 1] = uint8_t(v >> 8); }

    int32_t variant;          // 1 leaves the alternate set out of the state

    // Bus bindings: memory write, memory read, port write, port read. The
    // machine binds all four before the first step(); the processor charges
    // the cycles (3 a memory byte, 4 a port access).
    ADelegate<void, uint16_t, uint8_t> write8Binding;
    ADelegate<uint8_t, uint16_t> read8Binding;
    ADelegate<void, uint16_t, uint8_t> portOutBinding;
    ADelegate<uint8_t, uint16_t> portInBinding;

    // Live state (the state blocks point here).
    alignas(2) uint8_t gpr[14];  // BC, DE, HL, AF, IX, IY, SP
    alignas(2) uint8_t alt[8];   // BC', DE', HL', AF'
    uint16_t pc;
    uint16_t memptr;
    uint8_t r;
    uint8_t i;
    uint8_t im;
    uint8_t iff1;
    uint8_t iff2;
    int32_t cycles;           // T-states of the instruction in progress

    // Direct memory, 1 KB a page: a page with a pointer is read (or written)
    // at pointer[a & 0x3FF] without the binding; a null page goes through
    // it. The machine points them wherever plain memory lies and re-points
    // them when its mapping changes; accesses with side effects stay null.
    static constexpr int kPageShift = 10;
    static constexpr int kPageCount = 64;
    const uint8_t *readPages[kPageCount] = {};
    uint8_t *writePages[kPageCount] = {};

    // A memory byte without bus cycles.
    uint8_t readByte(uint16_t a)
    {
        const uint8_t *p = readPages[a >> kPageShift];
        return p ? p[a & 0x3FF] : read8Binding(a);
    }
    void writeByte(uint16_t a, uint8_t v)
    {
        uint8_t *p = writePages[a >> kPageShift];
        if (p)
            p[a & 0x3FF] = v;
        else
            write8Binding(a, v);
    }

    // Memory and port helpers; each charges its bus cycles.
    uint8_t read8(uint16_t a) { cycles += 3; return readByte(a); }
    void write8(uint16_t a, uint8_t v) { cycles += 3; writeByte(a, v); }
    uint16_t read16(uint16_t a) {
        uint8_t lo = read8(a);
        return uint16_t(lo | (read8(uint16_t(a + 1)) << 8));
    }
    void write16(uint16_t a, uint16_t v) {
        write8(a, uint8_t(v));
        write8(uint16_t(a + 1), uint8_t(v >> 8));
    }
    uint8_t portIn(uint16_t port) { cycles += 4; return portInBinding(port); }
    void portOut(uint16_t port, uint8_t v) { cycles += 4; portOutBinding(port, v); }

private:
    bool eiChain_ = false;    // EI just ran: the next instruction joins the step
    bool halted_ = false;     // the last instruction was HALT
    bool eiBlocked_ = false;  // an endless EI run was cut: no irq before the next step
    int32_t runLimit_ = 0;
    int32_t runDone_ = 0;
    int32_t runBeforeLast_ = -1;
    bool running_ = false;

    static uint8_t unboundRead(void *self, uint16_t) { return static_cast<cpuZ80 *>(self)->read8Binding.defaultValue(); }
    void stepInline();
    void eiChain();
    void eiChainInRun();
    void executeInRun(uint8_t op);
    void settleInRun();

    void incR() { r = uint8_t((r & 0x80) | ((r + 1) & 0x7F)); }
    uint8_t fetch() { return readByte(pc++); }
    uint8_t imm8() { return read8(pc++); }
    uint16_t imm16() { uint16_t v = read16(pc); pc = uint16_t(pc + 2); return v; }
    void push(uint16_t v);
    uint16_t pop();

    void execute(uint8_t op);
    void executeInline(uint8_t op);
    void executeCB(uint8_t op);
    void executeED(uint8_t op);
    template <int X> void executeIndexed(uint8_t op);
    template <int X> void executeIndexedCB();
    template <int X> uint16_t indexAddress();
    void leaveHalt();

    void add8(uint8_t v);
    void adc8(uint8_t v);
    void sub8(uint8_t v);
    void sbc8(uint8_t v);
    void cp8(uint8_t v);
    void and8(uint8_t v);
    void xor8(uint8_t v);
    void or8(uint8_t v);
    uint8_t inc8(uint8_t v);
    uint8_t dec8(uint8_t v);
    uint16_t add16(uint16_t a, uint16_t b);
    void adc16(uint16_t v);
    void sbc16(uint16_t v);
    uint8_t shiftOp(int kind, uint8_t v);
    void bitOp(int bit, uint8_t v, uint8_t xy);
    void alu(int kind, uint8_t v);
    void daa();
    void blockLd(int dir, bool repeat);
    void blockCp(int dir, bool repeat);
    void blockIn(int dir, bool repeat);
    void blockOut(int dir, bool repeat);
};
