// Profiling counters and the statistics period.
#include "qfrontend.h"

#include "aclock.h"

int QFrontend::xAddCounter(const AString &name, bool traffic)
{
    qfCounter c;
    c.name = name;
    c.traffic = traffic;
    counters.append(c);
    // The index stays valid until resetStatistics clears the list. After that, the bounds checks
    // below make calls with old indices do nothing.
    return counters.length() - 1;
}

void QFrontend::xStartCounter(int counter)
{
    if (counter < 0 || counter >= counters.length())
        return;
    counters.data()[counter].start = int64_t(nowTicks());
}

void QFrontend::xStopCounter(int counter)
{
    if (counter < 0 || counter >= counters.length())
        return;
    qfCounter &c = counters.data()[counter];
    ++c.events;
    // Adds the time since the last xStartCounter. audioWaitStep may have moved that start forward,
    // to leave out audio waits.
    c.total += int64_t(nowTicks()) - c.start;
}

void QFrontend::xAddCounterEvent(int counter, int amount)
{
    if (counter < 0 || counter >= counters.length())
        return;
    qfCounter &c = counters.data()[counter];
    ++c.events;
    // Counts an event with an amount and leaves the timing fields untouched.
    c.amount += int64_t(amount);
}

uint32_t timeOfDayMicroseconds()
{
    // Truncated to 32 bits, so the value wraps around.
    return uint32_t(currentTimeUs());
}

uint64_t QFrontend::currentTicks()
{
    return readTimeStampCounter();
}

void QFrontend::resetStatistics()
{
    statFrames = 0;
    lineUploads = 0;
    statAudioBuffers = 0;
    statStartMicros = nowMicros();
    statStartTicks = nowTicks();
    statisticsText.clear();
    statisticsBlock.clear();
    // Every index handed out by xAddCounter becomes out of range here.
    counters.clear();
}
