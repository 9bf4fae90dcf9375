// The Jaguar machine ("Jaguar"): the 68000, Tom with its GPU and blitter,
// Jerry with its DSP (and the serial EEPROM inside Jerry), 2 MB of DRAM, a
// 16 MB cartridge area and a 1 MB boot ROM area on one 24-bit bus.
//
// The shell makes it by name with no arguments (always on the heap: the
// memories make it a little over 20 MB) and calls runFrame() once per host
// frame. Construction wires the chips, loads the media through gFrontend
// (jaguar_loader.h: cartridge or executable from slot 0, boot ROM from slot
// 1, reset vectors in DRAM) and resets. When nothing was loaded where the
// 68000 starts, every reset leaves it stopped (the loader logs why): the
// other chips run, the picture stays dark. A frame is 221,590 68000 cycles;
// after each 68000 instruction the GPU catches up on its clock credit and
// Tom, the DSP and Jerry run twice the instruction's cycles; an audio
// sample frame is taken from the DSP's DAC registers every 603 ticks. The
// 68000 runs in slices: while the GPU and the DSP are stopped, the DSP's
// serial clock is off and no half line, timer or sample falls due, the
// other chips only count, so they get a slice's clocks at once (before a
// 68000 bus call outside the memories, and after the slice), with the
// results of the instruction-by-instruction loop. Tom
// presents the picture itself. A blit runs inside the bus write that starts
// it, up to the frame's allowance of blitter steps; a longer one continues
// at the start of the following frames with the busy bit set.
//
// The memories hold the guest's big-endian data as host-order 16-bit words
// (guest byte a at host byte a ^ 1). The bus decodes by range tests, memory
// first: DRAM is mirrored 4 times up to 0x7FFFFF, the first 6 MB of the
// cartridge are seen at 0x800000, the boot ROM at 0xE00000 (both ignore
// writes), Tom's area at 0xF00000 (bit 15 ignored), Jerry's at 0xF10000.
// Unmapped reads are all ones and writes there are dropped; nothing fails.
#pragma once

#include <cstdint>

#include "cpu_68k.h"
#include "dev_jerry.h"
#include "dev_tom.h"
#include "dsp_jaguar.h"
#include "gfx_blitter.h"
#include "gpu_jaguar.h"
#include "platform.h"

class platformJaguar : public Platform
{
public:
    static constexpr int32_t kFrameCycles = 221590;
    static constexpr int32_t kSampleTicks = 603;
    static constexpr uint32_t kDramBytes = 2097152;
    static constexpr uint32_t kCartridgeBytes = 16777216;
    static constexpr uint32_t kBootRomBytes = 1048576;

    platformJaguar();
    ~platformJaguar() override;

    static PlatformInfo platformInfo();

    void reset() override;
    void runFrame() override;
    AString statusText() override;

    // ---- bus (values in guest significance) --------------------------------
    uint8_t read8(uint32_t address);
    uint16_t read16(uint32_t address);
    uint32_t read32(uint32_t address);
    uint64_t read64(uint32_t address);
    void write8(uint32_t address, uint8_t value);
    void write16(uint32_t address, uint16_t value);
    void write32(uint32_t address, uint32_t value);
    void write64(uint32_t address, uint64_t value);

    // The 68000's interrupt acknowledge: 64 for level 2, else 24 + level.
    int32_t interruptVector(int32_t level);
    // Tom's GPU object: 1 (nothing run) when the GPU is more than limit
    // ticks ahead, else one GPU step charged to its credit and 0.
    int32_t runGpuObject(int32_t limit);
    // Reads the input records into Jerry's two pad words.
    void readPads();
    // The 68000's bus: the other chips are brought up to the current
    // instruction first, and the slice ends after it.
    uint8_t cpuRead8(uint32_t address);
    uint16_t cpuRead16(uint32_t address);
    void cpuWrite8(uint32_t address, uint8_t value);
    void cpuWrite16(uint32_t address, uint16_t value);

    // ---- chips (members and children, in this order) ------------------------
    cpu68K M68000;
    gfxBlitter Blitter;
    gpuJaguar GPU;
    dspJaguar DSP;
    devTom Tom;
    devJerry Jerry;

    // ---- memories and clocks (the blocks point here) -------------------------
    uint8_t bootRom[kBootRomBytes];
    uint8_t cartridge[kCartridgeBytes];
    uint8_t Memory[kDramBytes];
    int32_t SampleClkAcc = 0;
    int32_t GpuClkAcc = 0;

    // Inner blitter steps a frame may run (about five times the phrases the
    // chip itself moves in a frame); the rest of a longer blit waits, busy,
    // for the next frame.
    static constexpr int32_t kBlitStepsPerFrame = 1 << 21;
    int32_t blitStepsPerFrame = kBlitStepsPerFrame;
    int32_t blitStepsLeft = kBlitStepsPerFrame;

    // Nothing was loaded at the 68000's start: reset leaves it stopped.
    bool stop68k = false;
    // The longest 68000 slice in clocks; 1 runs it instruction by
    // instruction (the reference the slices are checked against).
    int32_t m68kSliceLimit = 0x7FFFFFFF;

    int32_t execCounter = -1;
    int32_t tomCounter = -1;
    int32_t m68kCounter = -1;
    int32_t jerryCounter = -1;
    int32_t blitterCounter = -1;

private:
    void runBlitter();
    // 68000 clocks a slice may start instructions in without any other chip
    // needing a turn in between (at least 1).
    int32_t quietClocks();
    // The other chips' share of c 68000 clocks, as after one instruction.
    void advance(int32_t c);
    void catchUp();

    int32_t frameBudget = 0;
    bool inSlice = false;
    int32_t sliceExtra = 0;    // the clocks of the interrupt that opened it
    int32_t sliceGiven = 0;    // the clocks the other chips already had
};
