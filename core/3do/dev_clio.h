// CLIO of the 3DO: interrupts, timers, video-line and audio pacing, the DSP's
// DMA channels and windows, and the expansion bus.
//
// The machine's bus hands every 32-bit guest access of 0x034xxxxx to
// readReg/writeReg (only the low 16 bits of the address count, rounded down
// to the word). After every ARM slice the frame run calls tick with the
// scaled cycles: the drive, one XBUS DMA step, the due audio samples, the
// timer steps and the video lines run in that order from three integer
// accumulators of a 12.5 MHz clock. The machine binds the four delegates
// (MADAM's raw DMA registers, written-memory reports, the controller-port
// transfer) and tests fiqRequest after each slice.
//
// Bad input: unaligned addresses round down, DMA addresses past the 3 MB of
// RAM read 0 and drop writes while the registers advance, a restored slack
// of any value keeps the timer period at least 64, restored accumulators
// far past their periods start again from 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "adelegate.h"
#include "atarray.h"
#include "dev_xbus.h"
#include "device.h"
#include "dsp_3do.h"
#include "vdlp_3do.h"

class Frontend;

// One range written by the DSP's output DMA: guest addresses of the first
// and the last 16-bit word.
struct clioWrittenRange
{
    uint32_t start;
    uint32_t end;
};

class devCLIO : public Device
{
public:
    enum : uint32_t {
        RingEntries = 46081,
        AudioPeriod = 2551,
        LinePeriodPal = 5591,
        LinePeriodNtsc = 5544,
        LineBound = 5591,
    };

    devCLIO(const AString &name, Device *parent, uint32_t *ram, int cdMediaSlot, bool pal, int fullSpace);
    ~devCLIO() override;

    // ---- dev_clio.cpp: registers, interrupts, DSP windows -----------------------
    void reset() override;
    uint32_t readReg(uint32_t address);
    void writeReg(uint32_t address, uint32_t value);
    void raiseIrq(uint32_t word0, uint32_t word1);
    // Pending AND enabled of word 0 (without the bit-31 mask) or word 1.
    uint32_t pendingEnabled(int word) const;
    // The ARM's FIQ request.
    bool fiqRequest() const
    {
        return (reg(0x40) & reg(0x48) & 0x7FFFFFFF) != 0 || (reg(0x60) & reg(0x68)) != 0;
    }
    uint32_t armQuotaFromSlack() const;
    uint32_t timerPeriod() const { return (reg(0x220) & 0x3FF) + 64; }

    // Register words as relaxed atomics (the DSP thread reaches some of them).
    uint32_t reg(uint32_t offset) const { return __atomic_load_n(&regs[(offset >> 2) & 0x3FFF], __ATOMIC_RELAXED); }
    void setReg(uint32_t offset, uint32_t v) { __atomic_store_n(&regs[(offset >> 2) & 0x3FFF], v, __ATOMIC_RELAXED); }
    void orReg(uint32_t offset, uint32_t bits) { __atomic_fetch_or(&regs[(offset >> 2) & 0x3FFF], bits, __ATOMIC_RELAXED); }
    void andReg(uint32_t offset, uint32_t bits) { __atomic_fetch_and(&regs[(offset >> 2) & 0x3FFF], bits, __ATOMIC_RELAXED); }

    // ---- dev_clio_timers.cpp: tick, timers, lines --------------------------------
    void tick(uint32_t cycles);
    void stepTimers();
    void setPal(bool on);
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;
    void command(int code) override;

    // ---- dev_clio_dma.cpp: DSP DMA and written ranges ------------------------------
    void dspInterrupt(uint16_t address, uint16_t value);
    uint16_t dspInputReady(int channel);
    uint16_t dspOutputReady(int channel);
    uint16_t dspInputRead(int channel);
    void dspOutputWrite(int channel, uint16_t value);
    void reportWrittenRanges();
    void runDsp(uint32_t cycles);
    // Switches the "Multy Task DSP" mode (after command 3).
    void setDspThreaded(bool on);

    // ---- dev_clio_xbus.cpp ------------------------------------------------------------
    void xbusDma();

    // ---- children (tree order) ------------------------------------------------------------
    devXBUS xbus;
    dsp3DO dsp;
    vdlp3DO vdlp;

    // ---- state ---------------------------------------------------------------------------------
    uint32_t regs[16384];           // "REGS"
    int32_t DSPCalibration;         // "DSPCalibration"
    uint32_t TimersTickAccum;       // "TimersTickAccum"
    uint32_t AudioTickAccum;        // "AudioTickAccum"
    uint32_t VDLPTickAccum;         // "VDLPTickAccum"
    bool pal;
    std::atomic<bool> dspThreaded;
    int vdlpCounter;
    int dspCounter;
    int mutexIndex;
    uint32_t *ram;                  // 3 MB of guest RAM, host-order words
    int fullSpace;

    // ---- bound by the machine ------------------------------------------------------------------
    ADelegate<void, uint32_t, uint32_t> dmaRegWrite;    // MADAM offset, value
    ADelegate<uint32_t, uint32_t> dmaRegRead;           // MADAM offset
    ADelegate<void, uint32_t, uint32_t> memoryWritten;  // guest start, bytes
    ADelegate<void> portTransfer;

    // ---- DSP output ranges -------------------------------------------------------------------------
    ATArray<uint32_t> dspWrittenRanges;   // (start, end) pairs, single-threaded
    // Threaded: the DSP thread merges into `ringOpen` and publishes it at the
    // write index; the tick consumes from the read index.
    std::unique_ptr<clioWrittenRange[]> dspWriteRing;
    std::atomic<uint32_t> ringRead;
    std::atomic<uint32_t> ringWrite;
    clioWrittenRange ringOpen;
    bool ringOpenValid;

private:
    void writeInterruptWord(uint32_t offset, uint32_t value);
    void dmaStop(uint32_t value);
    void writeProgramWord(uint32_t index, uint32_t value);
    void recordWrite(uint32_t address);
    void publishOpenRange();
    void drainRing();
    void drainList();
    uint16_t guestHalf(uint32_t address) const;
    void setGuestHalf(uint32_t address, uint16_t value);
    void sanitizeAccumulators();

    Frontend *fe;
};
