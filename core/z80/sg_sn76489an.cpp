/*
 * Emulates the sound generator and feeds the host audio output. write() decodes port bytes into
 * tone periods, attenuations and noise control. generateSamples() copies the channel state into
 * locals, steps the tone counters and the noise shift register once per output sample, then writes
 * the state back. Each pushed frame is the sum of the volumes of channels whose level is 1, sent
 * as the same 16-bit value to both channels. The constructor registers the state blocks, and
 * reset() gives the channels their start values.
 */
#include "sg_sn76489an.h"

#include "frontend.h"

sgSN76489AN::sgSN76489AN(const AString &name, Device *parent, uint32_t clock, uint32_t rate)
    : Device(name, parent), clockHz(clock), sampleRate(rate)
{
    feAudioFormat format;
    format.isSigned = true;
    format.rate = int32_t(sampleRate);
    format.bits = 16;
    format.channels = 2;
    gFrontend->xOpenAudio(format);

    // Each attenuation step is 2 dB; the last one is off.
    volumeTable[0] = 8191;
    // Each step is the previous value times 0.79432823 (-2 dB), truncated: 8191, then 6506, then
    // 5167. Four channels at full volume sum to 32764, which still fits a signed 16-bit sample.
    for (int n = 1; n < 15; ++n)
        volumeTable[n] = uint16_t(double(volumeTable[n - 1]) * 0.79432823);
    volumeTable[15] = 0;

    // Sizes are in bytes; 12 covers three int32 counters or periods.
    addBlock("Seed", &shiftRegister, 2, "16@h");
    addBlock("Count", toneCount, 12, "C@3 32");
    addBlock("Freq", toneFreq, 12, "F@3 32");
    addBlock("NoiseCount", &noiseCount, 4, "32");
    addBlock("NoiseControl", &noiseControl, 1, "8h");
    addBlock("Addr", &latchedRegister, 1, "8h");
    addBlock("Attenuation", attenuation, 4, "A@4 8");
    addBlock("Level", level, 4, "L@4 8");
}

sgSN76489AN::~sgSN76489AN() = default;

void sgSN76489AN::reset()
{
    for (int i = 0; i < 3; ++i) {
        toneCount[i] = 0;
        toneFreq[i] = 0;
    }
    noiseCount = 0;
    for (int i = 0; i < 4; ++i) {
        attenuation[i] = 15;
        level[i] = 0;
    }
    noiseControl = 0;
    latchedRegister = 7;
    shiftRegister = 0x4000;
}

void sgSN76489AN::write(uint8_t value)
{
    // In a latch byte, bits 6-4 pick the register and bits 3-0 are data. For example, 0x9F latches
    // register 1 and sets attenuation[0] to 15, which silences tone 0.
    if (value & 0x80) {
        latchedRegister = (value >> 4) & 7;
        const int r = latchedRegister;
        switch (r) {
        case 0: case 2: case 4:
            // Only the low 4 bits of the 10-bit period change; the upper 6 are kept.
            toneFreq[r / 2] = (toneFreq[r / 2] & 0x3F0) | (value & 0x0F);
            break;
        case 1: case 3: case 5:
            attenuation[r / 2] = value & 0x0F;
            break;
        case 6:
            // The shift register keeps running across a change of noise mode.
            noiseControl = value & 7;
            break;
        default:
            // Register 7 is the noise channel's attenuation.
            attenuation[3] = value & 0x0F;
            break;
        }
        return;
    }
    // A data byte changes only a latched tone period, and only its upper 6 bits. After latch 0x8E,
    // a data byte 0x3F gives period 0x3FE. After an attenuation or noise latch, a data byte has no
    // effect.
    const int r = latchedRegister & 7;
    if (r == 0 || r == 2 || r == 4)
        toneFreq[r / 2] = ((value & 0x3F) << 4) | (toneFreq[r / 2] & 0x0F);
}

void sgSN76489AN::shiftNoise()
{
    // The output level is bit 0. White noise feeds bit 0 XOR bit 1 back into bit 14, and periodic
    // noise rotates bit 0 into bit 14. A zero result is replaced by 0x4000, so the register never
    // sticks at zero.
    const uint16_t s = shiftRegister;
    level[3] = s & 1;
    uint16_t next;
    if (noiseControl & 4)
        next = uint16_t((s >> 1) | (((s ^ (s >> 1)) & 1) << 14));
    else
        next = uint16_t((s >> 1) | ((s & 1) << 14));
    shiftRegister = next ? next : 0x4000;
}

// Sums volumeTable entries from the member state, as generateSamples does from its locals.
int32_t sgSN76489AN::mix() const
{
    int32_t sum = 0;
    for (int i = 0; i < 4; ++i)
        if (level[i] == 1)
            sum += volumeTable[attenuation[i] & 15];
    return sum;
}

void sgSN76489AN::generateSamples(int n)
{
    // Input clocks per output sample; a zero rate leaves the channels still
    // and an absurd clock is kept far from the counters' range.
    uint32_t s = sampleRate ? clockHz / sampleRate : 0;
    if (s > 0x00FFFFFFu)
        s = 0x00FFFFFFu;
    const int32_t step = int32_t(s);
    Frontend *fe = gFrontend;

    // The channels in locals for the whole run (nothing writes them meanwhile).
    int32_t count[3] = {toneCount[0], toneCount[1], toneCount[2]};
    const int32_t period[3] = {toneFreq[0] & 0x3FF, toneFreq[1] & 0x3FF, toneFreq[2] & 0x3FF};
    uint8_t lv[4] = {level[0], level[1], level[2], level[3]};
    int32_t volume[4];
    for (int i = 0; i < 4; ++i)
        volume[i] = volumeTable[attenuation[i] & 15];
    int32_t noise = noiseCount;
    uint16_t seed = shiftRegister;
    const uint8_t control = noiseControl;
    const bool toneNoise = (control & 3) == 3;
    auto shift = [&]() {
        lv[3] = seed & 1;
        uint16_t next;
        if (control & 4)
            next = uint16_t((seed >> 1) | (((seed ^ (seed >> 1)) & 1) << 14));
        else
            next = uint16_t((seed >> 1) | ((seed & 1) << 14));
        seed = next ? next : 0x4000;
    };

    for (; n > 0; --n) {
        for (int i = 0; i < 3; ++i) {
            // A period of 0 or 1 holds the channel's level at 1 instead of toggling it.
            if (period[i] <= 1) {
                lv[i] = 1;
                continue;
            }
            if (count[i] < 0)   // only a damaged saved state gets here
                count[i] = 0;
            // The counter reloads with period × 16 and the level flips on each underflow. For
            // period 100 and step 80, a 1600 count flips the level every 20 samples.
            count[i] -= step;
            while (count[i] < 1) {
                lv[i] ^= 1;
                count[i] += period[i] * 16;
                // When the noise rate bits are 3, the noise register shifts on each rising edge of
                // tone 2 instead of on its own counter.
                if (i == 2 && toneNoise && lv[2] == 1)
                    shift();
            }
        }
        if (!toneNoise) {
            if (noise < 0)
                noise = 0;
            noise -= step;
            while (noise < 1) {
                // Noise rates 0, 1 and 2 shift the register every 512, 1024 or 2048 input clocks.
                noise += 512 << (control & 3);
                shift();
            }
        }

        int32_t sum = 0;
        for (int i = 0; i < 4; ++i)
            if (lv[i] == 1)
                sum += volume[i];
        const int16_t v = int16_t(sum);
        // Little-endian bytes of the same value for left and right.
        const uint8_t bytes[4] = {uint8_t(v), uint8_t(uint16_t(v) >> 8), uint8_t(v), uint8_t(uint16_t(v) >> 8)};
        fe->xPushAudioSample(bytes, 4);
    }

    // The locals are stored back so the next call continues where this one stopped.
    for (int i = 0; i < 3; ++i)
        toneCount[i] = count[i];
    for (int i = 0; i < 4; ++i)
        level[i] = lv[i];
    noiseCount = noise;
    shiftRegister = seed;
}
