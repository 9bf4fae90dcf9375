/*
 * A clock device that saves frequency and counter as 64-bit state blocks; period is derived from
 * frequency and recomputed whenever frequency changes, including after a restore.
 */
#include "devresonator.h"

devResonator::devResonator(const AString &name, Device *parent, double frequency)
    : Device(name, parent), period(1.0 / frequency), frequency(frequency), counter(0.0)
{
    addBlock("Frequency", &this->frequency, sizeof(this->frequency), "64@r");
    addBlock("Counter", &counter, sizeof(counter), "64@r");
}

devResonator::~devResonator() = default;

int64_t devResonator::setFrequency(double f)
{
    counter = 0.0;
    frequency = f;
    period = 1.0 / f;
    // A frequency change restarts counter and raises event 1 up the tree, returning the root's
    // answer.
    return raiseEvent(this, 1, 0);
}

void devResonator::reset()
{
    counter = 0.0;
    Device::reset();
}

bool devResonator::blockRestored(const AString &blockName)
{
    if (blockName == AString("Frequency"))
        period = 1.0 / frequency;
    return true;
}
