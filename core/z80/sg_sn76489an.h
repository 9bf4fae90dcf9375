// SN76489AN programmable sound generator of the Z80 machines: three square
// tone channels and a noise channel on a 15-bit shift register, each with a
// 4-bit attenuation. Every generateSample() pushes one stereo frame to the host.
#pragma once

#include <cstdint>

#include "astring.h"
#include "device.h"

class sgSN76489AN : public Device
{
public:
    // Opens the host audio output ({signed, sampleRate, 16 bits, 2 channels})
    // and registers the state blocks; the channels are set by reset().
    sgSN76489AN(const AString &name, Device *parent, uint32_t clockHz, uint32_t sampleRate);
    ~sgSN76489AN() override;

    // Periods and counters 0, all channels attenuated to 15, levels 0, noise
    // control 0, latched register 7, shift register 0x4000.
    void reset() override;
    // One byte from the sound port: a latch byte (bit 7 set) or a data byte.
    void write(uint8_t value);
    // Advances one output sample period and pushes one sample frame.
    void generateSample() { generateSamples(1); }
    // n sample periods at once, exactly as n calls of generateSample().
    void generateSamples(int n);
    // One step of the noise shift register.
    void shiftNoise();

    // The mixed level of the current channel states (what generateSample pushes).
    int32_t mix() const;

    uint32_t clockHz = 0;
    uint32_t sampleRate = 0;
    uint16_t volumeTable[16] = {};
    uint16_t shiftRegister = 0x4000;   // block "Seed"
    int32_t toneCount[3] = {};
    int32_t toneFreq[3] = {};
    int32_t noiseCount = 0;
    uint8_t noiseControl = 0;          // bits 1-0 rate, bit 2 white noise
    uint8_t attenuation[4] = {};       // tone 0, 1, 2, noise; 15 = off
    uint8_t level[4] = {};
    uint8_t latchedRegister = 0;       // block "Addr"
};
