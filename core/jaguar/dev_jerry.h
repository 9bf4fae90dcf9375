// Jerry without its DSP: the register file at 0xF10000, two programmable
// timers that interrupt the DSP and (through Tom) the 68000, Jerry's
// interrupt latch, the two controller ports read through a key matrix, and
// the pins of the serial EEPROM it owns.
//
// The machine sends guest bytes of 0xF10000-0xF1FFFF outside the DSP's
// window to readByte/writeByte, calls tick() with twice each 68000
// instruction's clocks, writes `padWords` every frame, and binds
// `tomInterrupt` (Tom's input, called with 4) and `dspInterrupt` (the DSP's
// input, called with 2 and 3). Nothing fails: unmapped addresses read
// 0xFFFFFFFF and ignore writes; disabled interrupts are dropped. A Jerry
// reset leaves the EEPROM's words alone.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"
#include "eeprom_nm93.h"

class devJerry : public Device
{
public:
    devJerry(const AString &name, Device *parent, int unused);
    ~devJerry() override;

    void reset() override;
    void tick(int32_t clocks);
    // Latches source n when enabled; the bits latched. (An int result, so the
    // DSP's interrupt output, typed like the GPU's, binds to it.)
    int raiseInterrupt(int n);
    uint32_t readByte(uint32_t address);
    void writeByte(uint32_t address, uint8_t value);
    uint32_t joystickValue(uint32_t address);

    // A 16-bit register by guest offset from 0xF10000.
    uint16_t &reg(uint32_t offset) { return RegBank[(offset & 0xFF) >> 1]; }

    ADelegate<int, int> tomInterrupt;
    ADelegate<void, int> dspInterrupt;
    eepromNM93 eeprom;

    // ---- state (the blocks point here) --------------------------------------
    uint16_t RegBank[128];
    uint16_t iLatch = 0;
    int32_t Pit1DC[2] = {-1, -1};   // prescaler, divider
    int32_t Pit2DC[2] = {-1, -1};
    uint16_t JoyRegs = 0;

    // The controller ports' input words (a set bit is a pressed key), written
    // by the machine every frame; not saved.
    uint32_t padWords[2] = {0, 0};

private:
    void runTimer(int32_t *counts, uint32_t prescalerOffset, int n, int32_t clocks);
    void loadTimer(uint32_t offset);
};
