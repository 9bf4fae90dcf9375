#ifndef ACLOCK_H
#define ACLOCK_H

// Wall clocks and the date text of save-state stamps.

#include "astring.h"

#include <cstdint>
#include <ctime>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// Milliseconds since 1970-01-01 00:00 UTC.
struct ATimeMs
{
    uint64_t ms = 0;

    ATimeMs() = default;
    ATimeMs(uint64_t v) : ms(v) {}
    operator uint64_t() const { return ms; }
};

// seconds * 1000 + microseconds / 1000 of the time of day.
ATimeMs currentTimeMs();
// seconds * 1000000 + microseconds of the time of day.
int64_t currentTimeUs();
// "dd.MM.yyyy hh:mm:ss.zzz" in the host's local time (23 characters).
AString timeText(const ATimeMs &t);

// A fast, steadily rising tick count for profiling: the processor's time-stamp
// counter on x86, monotonic nanoseconds elsewhere. Only differences mean anything.
inline uint64_t readTimeStampCounter()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
#endif
}

#endif // ACLOCK_H
