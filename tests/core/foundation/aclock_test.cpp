/*
 * Checks the clock helpers. timeText is compared with expected text under several TZ settings, one
 * case goes past the four-digit year, and the microsecond and millisecond clocks are checked
 * against each other. The time-stamp counter is checked never to fall. ZoneGuard gives each case
 * its own TZ and puts the previous setting back afterwards.
 */
#include "aclock.h"
#include "axobject_testutil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

// Sets TZ for the test and restores the previous zone afterwards.
class ZoneGuard
{
public:
    // getenv's pointer may be invalidated by the next setenv, so the old zone is copied into m_old
    // first.
    explicit ZoneGuard(const char *zone)
    {
        const char *old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", zone, 1);
        // tzset makes the C library reread TZ, so local-time conversions see the new zone at once.
        tzset();
    }
    // Unsets TZ if it was absent before, rather than leaving the test zone behind.
    ~ZoneGuard()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(AClock, TimeTextInZones)
{
    struct Case
    {
        const char *zone;
        uint64_t ms;
        const char *text;
    };
    // Worked case: 1700000000123 ms is 1700000000 s plus 123 ms, which is 22:13:20.123 on
    // 14.11.2023 in UTC. At UTC+3 in Moscow it becomes 01:13:20.123 on the next day.
    const Case cases[] = {
        {"UTC", 1700000000123ull, "14.11.2023 22:13:20.123"},
        {"UTC", 1700000000005ull, "14.11.2023 22:13:20.005"},
        {"UTC", 1699920000000ull, "14.11.2023 00:00:00.000"},
        {"UTC", 0ull, "01.01.1970 00:00:00.000"},
        {"UTC", 951782400999ull, "29.02.2000 00:00:00.999"},
        {"Europe/Moscow", 1700000000123ull, "15.11.2023 01:13:20.123"},
        // Summer time of 2010 was four hours ahead, winter three.
        {"Europe/Moscow", 1277985600000ull, "01.07.2010 16:00:00.000"},
        {"Europe/Moscow", 1262347200000ull, "01.01.2010 15:00:00.000"},
        {"Europe/Moscow", 1699995600000ull, "15.11.2023 00:00:00.000"},
    };
    for (const Case &c : cases) {
        // Scoped to one iteration, so every case restores TZ before the next one sets its own.
        ZoneGuard zone(c.zone);
        const AString t = timeText(ATimeMs(c.ms));
        EXPECT_EQ(str(t), c.text) << c.zone << " " << c.ms;
        // "DD.MM.YYYY HH:MM:SS.mmm" is 10 + 1 + 8 + 1 + 3 = 23 characters.
        EXPECT_EQ(t.length(), 23);
    }
}

TEST(AClock, TimeTextOutOfCalendarRange)
{
    ZoneGuard zone("UTC");
    // The largest stamp lies some 585 million years ahead: the year takes
    // more than four digits, the rest keeps its form.
    const std::string t = str(timeText(ATimeMs(~uint64_t(0))));
    EXPECT_EQ(t, "03.04.584556019 14:25:51.615");
}

TEST(AClock, ClocksShareOneSource)
{
    for (int i = 0; i < 100; ++i) {
        const int64_t us1 = currentTimeUs();
        const uint64_t ms = currentTimeMs();
        const int64_t us2 = currentTimeUs();
        // Integer division truncates, so us1/1000 ≤ ms ≤ us2/1000 holds if both clocks read one
        // source in order.
        EXPECT_LE(static_cast<uint64_t>(us1 / 1000), ms);
        EXPECT_LE(ms, static_cast<uint64_t>(us2 / 1000));
    }
    // Within a day of the system's own wall clock.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    EXPECT_LT(std::llabs(currentTimeUs() / 1000000 - now), 86400);
}

TEST(AClock, TimeStampCounterRises)
{
    uint64_t last = readTimeStampCounter();
    for (int i = 0; i < 10000; ++i) {
        const uint64_t now = readTimeStampCounter();
        // Every read must be no smaller than the one before. After a 1 ms sleep the counter must
        // be strictly larger.
        ASSERT_GE(now, last);
        last = now;
    }
    const uint64_t before = readTimeStampCounter();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(readTimeStampCounter(), before);
}

} // namespace
