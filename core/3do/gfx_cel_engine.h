// The CEL (sprite) engine of MADAM: register file, DMA words and state word.
//
// MADAM owns the engine as a member and child device "CELEngine". The guest
// reaches the 64 register words through MADAM's window 0x100-0x1FF
// (writeReg/readReg) and the eight DMA words through MADAM 0x5A0-0x5BF;
// the machine drives the state word (Idle, Busy, Pause) and binds the two
// hooks. This form stores and reads the registers only: a start draws
// nothing and returns a budget of 0. Offsets past the window are ignored.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"

class gfxCELEngine : public Device
{
public:
    enum : uint32_t { Idle = 0, Busy = 16, Pause = 48 };

    gfxCELEngine(const AString &name, Device *parent, uint32_t *ram);

    void reset() override;

    // Offset relative to MADAM 0x100; the result is the start's clock budget.
    uint32_t writeReg(uint32_t offset, uint32_t value);
    // Register word offset / 4 for offsets up to 0xFF, else 0.
    uint32_t readReg(uint32_t offset) const;
    void setState(int s);
    void setMultiTask(bool on);
    void setPostCCB(bool on);

    // The DMA words are shared with CLIO's DSP thread through MADAM's raw
    // access: relaxed atomic loads and stores.
    uint32_t dmaWord(int i) const { return __atomic_load_n(&dmaWords[i & 7], __ATOMIC_RELAXED); }
    void setDmaWord(int i, uint32_t v) { __atomic_store_n(&dmaWords[i & 7], v, __ATOMIC_RELAXED); }

    // ---- saved state ------------------------------------------------------------
    uint32_t state;           // "State": 0 Idle, 16 Busy, 48 Pause
    uint32_t regs[64];        // "REGS"
    uint32_t dmaWords[8];     // "DMA-WORDS"

    // ---- options and statistics --------------------------------------------------
    bool multiTask;
    bool postCCB;
    int renderMode;
    int outsideFrame;         // "CEL Rate": count outside the frame
    int rateDivisor;          // "CEL Rate": budget divisor, 0 = no budget
    int maxCelsPerRun;        // largest number of cels drawn in one run

    // ---- hooks bound by the machine -------------------------------------------------
    ADelegate<void> beforeRun;
    ADelegate<void, uint32_t, uint32_t> afterDraw;   // guest address, bytes

    uint32_t *ram;            // 3 MB of guest RAM, host-order words
};
