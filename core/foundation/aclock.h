#ifndef ACLOCK_H
#define ACLOCK_H

// Wall clocks and the date text of save-state stamps.

#include "astring.h"

#include <cstdint>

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

#endif // ACLOCK_H
