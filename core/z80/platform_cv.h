// The ColecoVision: a Z80 at 3.58 MHz, a TMS9918A video chip, an SN76489
// sound chip, an 8 KB BIOS at 0x0000, 1 KB of work RAM mirrored over
// 0x6000-0x7FFF, a 32 KB cartridge window at 0x8000 and two controllers
// (joystick with two fire buttons and a 12-key keypad).
//
// The shell creates it by name, applies options with setOption() and calls
// runFrame() once per video frame: the machine runs the Z80 against a
// budget of 59,659 cycles, takes one sound sample every 81 cycles and runs
// one video line every 228; the chip's frame interrupt becomes an NMI. The
// Z80 runs in slices from one line to the next; the results are those of
// stepping it one instruction at a time.
// Everything host-side (media, input, audio pacing, picture) goes through
// gFrontend.
//
// Bad input: the BIOS and the cartridge are read once at construction into
// 0xFF-filled windows; a missing or short image leaves 0xFF behind (a missing
// BIOS is logged once) and the machine still runs, showing a blank picture.
#pragma once

#include <cstdint>

#include "cpu_z80.h"
#include "platform.h"
#include "sg_sn76489an.h"
#include "vdlp_tms99xxa.h"

class platformCV : public Platform
{
public:
    static constexpr int kFrameCycles = 59659;
    static constexpr int kSampleCycles = 81;
    static constexpr int kLineCycles = 228;

    // Loads BIOS (slot 0) and cartridge (slot 1) and resets.
    platformCV();
    ~platformCV() override;

    // RAM 0, keypad mode, counters 0, then the chips in child order; the
    // Z80 takes its power-on state. BIOS and cartridge are kept.
    void reset() override;
    // Code 2 from the video chip asks for an NMI (answered 1); others 0.
    int64_t raiseEvent(Device *source, int code, int64_t value) override;
    // 0 "NotAllSprites": 1 keeps the per-line sprite limit.
    void setOption(int index, int value) override;
    void runFrame() override;
    void redraw(bool rebuild) override;

    static PlatformInfo platformInfo();

    // Z80 bus (the processor keeps the low byte of a read).
    int memRead(uint16_t address);
    void memWrite(uint16_t address, uint8_t value);
    int portIn(uint16_t port);
    void portOut(uint16_t port, uint8_t value);

    // Builds joystick[] and keypad[] from the host's input for this frame.
    void updateInput();

    uint8_t bios[8192];
    uint8_t cartridge[32768];
    uint8_t ram[1024];
    vdlpTMS99XXA vdp;
    int32_t vdlpTicks = 0;
    sgSN76489AN psg;
    int32_t sgTicks = 0;
    uint8_t inputSelector = 1;     // 1 keypad, 0 joystick
    uint8_t joystick[2] = {0xFF, 0xFF};
    uint8_t keypad[2] = {0xFF, 0xFF};
    cpuZ80 cpu;
    bool nmiPending = false;
    int32_t execCounter = -1;

private:
    // The samples owed by sgTicks, in one go.
    void makeSamples();
    bool psgPending_ = false;   // a sound byte written inside the current slice
    uint8_t psgValue_ = 0;
};
