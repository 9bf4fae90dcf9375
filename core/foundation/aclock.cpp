/*
 * Reads the realtime clock as seconds and microseconds, scales them to millisecond or microsecond
 * counts, and formats a millisecond stamp as local date text.
 */
#include "aclock.h"

#include <ctime>

namespace {

// Whole seconds and microseconds of the time of day.
void timeOfDay(uint64_t &sec, uint64_t &usec)
{
    timespec ts{};
    // If the clock cannot be read, the time is the epoch.
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) {
        sec = 0;
        usec = 0;
        return;
    }
    sec = static_cast<uint64_t>(ts.tv_sec);
    // Nanoseconds are truncated to microseconds, and currentTimeMs truncates again to
    // milliseconds.
    usec = static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

} // namespace

ATimeMs currentTimeMs()
{
    uint64_t sec, usec;
    timeOfDay(sec, usec);
    return ATimeMs(sec * 1000u + usec / 1000u);
}

int64_t currentTimeUs()
{
    uint64_t sec, usec;
    timeOfDay(sec, usec);
    return static_cast<int64_t>(sec * 1000000u + usec);
}

AString timeText(const ATimeMs &t)
{
    const uint64_t sec = t.ms / 1000u;
    const unsigned ms = static_cast<unsigned>(t.ms % 1000u);
    tm lt{};
    const time_t tt = static_cast<time_t>(sec);
    // Beyond the calendar's range (a year that does not fit): the zero date
    // rather than garbage.
    if (static_cast<uint64_t>(tt) != sec || !localtime_r(&tt, &lt)) {
        // A zeroed tm with month -1 and year -1900 prints as 00.00.0000 00:00:00, followed by the
        // real milliseconds.
        lt = tm{};
        lt.tm_mon = -1;
        lt.tm_year = -1900;
    }
    // A negative year is printed as 0000.
    const unsigned year = lt.tm_year + 1900 < 0 ? 0u : static_cast<unsigned>(lt.tm_year + 1900);
    AString s = AString::numberPadded<unsigned>(static_cast<unsigned>(lt.tm_mday), 2);
    s += '.';
    s += AString::numberPadded<unsigned>(static_cast<unsigned>(lt.tm_mon + 1), 2);
    s += '.';
    s += AString::numberPadded<unsigned>(year, 4);
    s += ' ';
    s += AString::numberPadded<unsigned>(static_cast<unsigned>(lt.tm_hour), 2);
    s += ':';
    s += AString::numberPadded<unsigned>(static_cast<unsigned>(lt.tm_min), 2);
    s += ':';
    s += AString::numberPadded<unsigned>(static_cast<unsigned>(lt.tm_sec), 2);
    s += '.';
    s += AString::numberPadded<unsigned>(ms, 3);
    return s;
}
