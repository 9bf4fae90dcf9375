// A programmable clock: a frequency with its period and a running counter.
#pragma once

#include "device.h"

class devResonator : public Device
{
public:
    devResonator(const AString &name, Device *parent, double frequency);
    ~devResonator() override;

    // Clears the counter, takes the new frequency and tells the parent
    // (event 1); returns the event's result.
    int64_t setFrequency(double frequency);

    // Clears the counter, keeps the frequency.
    void reset() override;
    // A restored "Frequency" recomputes the period.
    bool blockRestored(const AString &name) override;

    double period;      // 1 / frequency; derived, not saved
    double frequency;   // block "Frequency"
    double counter;     // block "Counter"
};
