#include "athread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A job that counts its runs, optionally busy for a while, and returns a
// scripted period.
struct Job
{
    std::atomic<int> runs{0};
    std::atomic<int> period{0};
    std::atomic<int> busyMs{0};
    std::atomic<void *> lastData{nullptr};

    static int run(void *self) { return static_cast<Job *>(self)->step(self); }
    int step(void *data)
    {
        lastData = data;
        runs.fetch_add(1);
        if (const int ms = busyMs.load())
            std::this_thread::sleep_for(milliseconds(ms));
        return period.load();
    }
};

// Binds a Job as {object, thunk, default}, the form a member delegate takes.
int jobThunk(void *object, void *data)
{
    Job *j = static_cast<Job *>(object);
    j->lastData = data;
    j->runs.fetch_add(1);
    return j->period.load();
}

bool waitUntil(const std::function<bool()> &done, milliseconds limit = milliseconds(5000))
{
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

TEST(AThread, OneKickRunsTheJobOnceWhateverItReturns)
{
    for (int period : {5000, 0, -1}) {
        SCOPED_TRACE(period);
        Job job;
        job.period = period;
        AThread t(&Job::run);
        ASSERT_TRUE(t.kick(&job, false));
        ASSERT_TRUE(t.waitIdle(-1, 1));
        std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(job.runs.load(), 1);
        EXPECT_EQ(job.lastData.load(), &job);
        EXPECT_TRUE(t.isIdle());
    }
}

TEST(AThread, MemberBindingAndUnboundDefault)
{
    Job job;
    {
        AThread t(&job, &jobThunk, -7);
        int marker = 0;
        ASSERT_TRUE(t.kick(&marker, false));
        ASSERT_TRUE(t.waitIdle(-1, 0));
        EXPECT_EQ(job.runs.load(), 1);
        EXPECT_EQ(job.lastData.load(), &marker);
    }
    {
        // An unbound binding runs nothing and yields its default.
        AThread t(nullptr, &jobThunk, -7);
        ASSERT_TRUE(t.kick(&job, true));
        ASSERT_TRUE(t.waitIdle(-1, 0));
        EXPECT_EQ(job.runs.load(), 1);
    }
}

TEST(AThread, RepeatRunsUntilTheNextKickWaitOrDestruction)
{
    enum Ender { NextKick, WaitIdle, Destroy };
    for (Ender ender : {NextKick, WaitIdle, Destroy}) {
        SCOPED_TRACE(int(ender));
        Job job;
        job.period = 5000;   // 5 ms between runs
        {
            AThread t(&Job::run);
            ASSERT_TRUE(t.kick(&job, true));
            ASSERT_TRUE(waitUntil([&] { return job.runs.load() >= 4; }));
            EXPECT_FALSE(t.isIdle());
            if (ender == NextKick) {
                Job other;
                ASSERT_TRUE(t.kick(&other, false));
                ASSERT_TRUE(t.waitIdle(-1, 0));
                EXPECT_EQ(other.runs.load(), 1);
            } else if (ender == WaitIdle) {
                ASSERT_TRUE(t.waitIdle(-1, 0));
            }
        }
        const int ended = job.runs.load();
        std::this_thread::sleep_for(milliseconds(30));
        EXPECT_EQ(job.runs.load(), ended);
    }
}

TEST(AThread, RepeatEndsWhenTheJobReturnsANegativeValue)
{
    Job job;
    job.period = -1;
    AThread t(&Job::run);
    ASSERT_TRUE(t.kick(&job, true));
    ASSERT_TRUE(waitUntil([&] { return t.isIdle(); }));
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_TRUE(t.isIdle());
}

TEST(AThread, WaitIdleTries)
{
    Job job;
    job.busyMs = 200;
    AThread t(&Job::run);
    ASSERT_TRUE(t.kick(&job, false));
    ASSERT_TRUE(waitUntil([&] { return job.runs.load() == 1; }));

    // 0 tries: no check at all, false at once on a busy worker.
    auto start = Clock::now();
    EXPECT_FALSE(t.waitIdle(0, 1000));
    EXPECT_LT(Clock::now() - start, milliseconds(100));

    // 1 try on a busy worker: one check, one sleep, false.
    start = Clock::now();
    EXPECT_FALSE(t.waitIdle(1, 20));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, milliseconds(20));
    EXPECT_LT(took, milliseconds(150));

    // Without limit: true once the job has ended.
    EXPECT_TRUE(t.waitIdle(-1, 1));
    EXPECT_TRUE(t.isIdle());
    EXPECT_EQ(job.runs.load(), 1);
}

TEST(AThread, KickWaitsForThePreviousJob)
{
    Job job;
    job.busyMs = 40;
    AThread t(&Job::run);
    ASSERT_TRUE(t.kick(&job, false));
    ASSERT_TRUE(t.kick(&job, false));
    // The second kick returned only once the first run had ended.
    EXPECT_GE(job.runs.load(), 1);
    ASSERT_TRUE(t.waitIdle(-1, 0));
    EXPECT_EQ(job.runs.load(), 2);
}

TEST(AThread, DestructionEndsTheWorker)
{
    {
        AThread never(&Job::run);   // never kicked
    }
    Job job;
    job.busyMs = 30;
    const auto start = Clock::now();
    {
        AThread t(&Job::run);
        ASSERT_TRUE(t.kick(&job, false));
    }   // waits for the running job
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_GE(Clock::now() - start, milliseconds(25));
}

// Many hand-overs with random timing on both sides: a lost wake-up leaves the
// kicker waiting for ever, which the watchdog turns into a failure.
TEST(AThread, NoLostWakeUp)
{
    constexpr int kCycles = 100000;
    std::atomic<int> progress{0};
    std::mutex m;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lk(m);
        if (!finished.wait_for(lk, std::chrono::seconds(240), [&] { return done; })) {
            std::fprintf(stderr, "AThread.NoLostWakeUp: stuck after %d of %d cycles\n", progress.load(),
                         kCycles);
            std::abort();
        }
    });

    struct Spinner
    {
        std::atomic<int> runs{0};
        std::atomic<uint32_t> seed{1};
        static int run(void *self)
        {
            auto *s = static_cast<Spinner *>(self);
            // A few random yields so the job ends at varying points.
            uint32_t x = s->seed.load() * 1664525u + 1013904223u;
            s->seed = x;
            for (uint32_t i = 0; i < ((x >> 16) & 3); ++i)
                std::this_thread::yield();
            s->runs.fetch_add(1);
            return 0;
        }
    } spinner;

    std::mt19937 rng(12345);
    {
        AThread t(&Spinner::run);
        for (int i = 0; i < kCycles; ++i) {
            ASSERT_TRUE(t.kick(&spinner, false));
            switch (rng() & 3) {
            case 0: break;                                   // poll at once
            case 1: std::this_thread::yield(); break;
            case 2: for (volatile int k = 0; k < int(rng() & 255); ++k) {} break;
            default: if ((rng() & 63) == 0) sleepMicros(1000); break;
            }
            if (i & 1) {
                while (!t.isIdle())
                    std::this_thread::yield();
            } else if (!t.waitIdle(-1, 0)) {
                ADD_FAILURE() << "waitIdle without limit returned false";
                break;
            }
            if (spinner.runs.load() != i + 1) {
                ADD_FAILURE() << "cycle " << i << ": " << spinner.runs.load() << " runs";
                break;
            }
            progress = i + 1;
        }
    }
    {
        std::lock_guard<std::mutex> lk(m);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    EXPECT_EQ(progress.load(), kCycles);
}

TEST(SleepMicros, BelowOneMillisecondOnlyYields)
{
    // A sleep blocks the thread, which the kernel counts as a voluntary
    // switch; a yield leaves it runnable. Counting switches instead of time
    // keeps a busy machine from failing the yields.
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    for (int i = 0; i < 100; ++i)
        sleepMicros(999);
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 20);

    auto start = Clock::now();
    sleepMicros(1999);   // 1 ms
    EXPECT_GE(Clock::now() - start, milliseconds(1));
}

TEST(AMutex, ReentrantAndExclusive)
{
    AMutex m;
    m.lock();
    m.lock();   // the holder may enter again
    m.unlock();
    m.unlock();

    int shared = 0;   // guarded by m only
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            m.lock();
            m.lock();
            ++shared;
            m.unlock();
            m.unlock();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(shared, 40000);
}

}  // namespace

namespace {
std::atomic<int> gEarlyRuns{0};
int countEarlyRun(void *)
{
    gEarlyRuns.fetch_add(1);
    return 0;
}
} // namespace

// A new worker reports idle at once, and a kick made before its thread first
// waits still runs the job (callers that kick only an idle worker rely on it).
TEST(AThread, NewWorkerIsIdleAndAnEarlyKickRuns)
{
    for (int i = 0; i < 200; ++i) {
        gEarlyRuns = 0;
        AThread t(&countEarlyRun);
        EXPECT_TRUE(t.isIdle());
        ASSERT_TRUE(t.kick(nullptr, false));
        ASSERT_TRUE(t.waitIdle(-1, 0));
        EXPECT_EQ(gEarlyRuns.load(), 1);
    }
}
