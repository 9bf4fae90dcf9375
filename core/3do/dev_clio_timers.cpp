// CLIO tick: the drive, XBUS DMA, audio samples, timers and video lines from
// three accumulators of the 12.5 MHz ARM clock (+9 per cycle against 2551
// for 44,100 Hz audio, +2 against slack + 64 for timer steps, +7 against the
// line period for video lines).
#include "dev_clio.h"

#include "frontend.h"
#include "xbus_cd_drive.h"

void devCLIO::tick(uint32_t cycles)
{
    // 1. The drive in slot 0 paces its sectors whatever is selected.
    if (xbusDevice *drive = xbus.devices[0])
        drive->tick(cycles);
    // 2. One XBUS DMA step.
    xbusDma();
    // 3. Audio samples.
    AudioTickAccum += 9 * cycles;
    while (AudioTickAccum > AudioPeriod - 1) {
        AudioTickAccum -= AudioPeriod;
        fe->xStartCounter(dspCounter);
        const uint32_t sample = dsp.pullSample();
        reportWrittenRanges();
        fe->xStopCounter(dspCounter);
        fe->xPushAudioSample(&sample, 4);
    }
    // 4. Timer steps.
    TimersTickAccum += 2 * cycles;
    for (uint32_t period = timerPeriod(); TimersTickAccum >= period; period = timerPeriod()) {
        TimersTickAccum -= period;
        stepTimers();
    }
    // 5. Video lines.
    VDLPTickAccum += 7 * cycles;
    const uint32_t linePeriod = pal ? LinePeriodPal : LinePeriodNtsc;
    const uint32_t lastLine = pal ? 312 : 262;
    while (VDLPTickAccum > LineBound) {
        VDLPTickAccum -= linePeriod;
        uint32_t v = reg(0x34);
        if ((v & 0x7FF) < lastLine)
            v += 1;
        else
            v = (v & 0x800) ^ 0x800;
        setReg(0x34, v);
        if (vdlp.scanLine(v)) {
            fe->xStartCounter(vdlpCounter);
            vdlp.present(false);
            fe->xStopCounter(vdlpCounter);
        }
        const uint32_t line = v & 0x7FF;
        if (line == 24)
            portTransfer();
        setReg(0x3C, reg(0x3C) * 1103515245u + 12345u);
        if (line == (reg(0x08) & 0x7FF))
            raiseIrq(0x1, 0);
        if (line == (reg(0x0C) & 0x7FF))
            raiseIrq(0x2, 0);
    }
}

void devCLIO::stepTimers()
{
    bool carry = true;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t ctrlReg = i < 8 ? 0x200 : 0x208;
        const uint32_t shift = 4 * (i & 7);
        const uint32_t c = (reg(ctrlReg) >> shift) & 0xF;
        if ((c & 4) && !carry)
            continue;
        carry = false;
        if (!(c & 1))
            continue;
        const uint32_t counterReg = 0x100 + 8 * i;
        const uint32_t counter = reg(counterReg) & 0xFFFF;
        if (counter != 0) {
            setReg(counterReg, counter - 1);
            continue;
        }
        carry = true;
        if (i & 1)
            raiseIrq(1u << (10 - (i - 1) / 2), 0);
        if (c & 2) {
            setReg(counterReg, reg(counterReg + 4) & 0xFFFF);
        } else {
            andReg(ctrlReg, ~(1u << shift));
            setReg(counterReg, 0xFFFF);
        }
    }
}

void devCLIO::setPal(bool on)
{
    pal = on;
    vdlp.setStandard(on);
}

void devCLIO::sanitizeAccumulators()
{
    // A damaged state must not make one tick run millions of steps.
    if (AudioTickAccum > AudioPeriod)
        AudioTickAccum = 0;
    if (TimersTickAccum > timerPeriod())
        TimersTickAccum = 0;
    if (VDLPTickAccum > LineBound)
        VDLPTickAccum = 0;
}

bool devCLIO::restoreState(const ATHash<AString, AData> &saved, uint16_t savedVersion)
{
    TimersTickAccum = 0;
    AudioTickAccum = 0;
    VDLPTickAccum = 0;
    const bool ok = Device::restoreState(saved, savedVersion);
    sanitizeAccumulators();
    return ok;
}

void devCLIO::command(int code)
{
    Device::command(code);
    if (code == 3) {
        // The DSP thread is idle now: its open range is published here, and
        // whatever either mode recorded is reported.
        publishOpenRange();
        drainList();
        drainRing();
    }
}
