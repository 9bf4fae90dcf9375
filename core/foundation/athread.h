#ifndef ATHREAD_H
#define ATHREAD_H

// Worker thread, re-entrant lock and the system's sleep.
//
// AThread sleeps until it is kicked with a user pointer, then runs its job
// once, or, when kicked to repeat, again and again with a pause of the
// microseconds the job returns, until the job returns a negative value or the
// worker is kicked, waited for or destroyed. The worker holds its lock for the
// whole of a job (the pauses included) and releases it only while it waits for
// the next kick. A new worker is idle from the start; the wait checks its
// predicate under the lock, so a kick made before the first wait is not lost.
//
// The job is either a plain function int(void*) or a member-function binding
// given as {object, thunk(object, data), default result}; any delegate type
// with object(), thunk() and defaultValue() (ADelegate<int, void*>) converts.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

// Sleeps for microseconds / 1000 whole milliseconds; below 1000 it only yields.
void sleepMicros(int microseconds);

class AThread
{
public:
    using JobFunction = int (*)(void *data);
    using JobThunk = int (*)(void *object, void *data);

    // A member binding: thunk(object, data) when object is not null, else the
    // default result.
    AThread(void *object, JobThunk thunk, int defaultResult);
    // A plain function (the member binding stays unbound).
    explicit AThread(JobFunction function);
    // Any delegate of the form int(void*) with a default.
    template <typename D,
              typename = decltype(std::declval<const D &>().thunk()),
              typename = std::enable_if_t<std::is_convertible_v<decltype(std::declval<const D &>().thunk()), JobThunk>>>
    explicit AThread(const D &job)
        : AThread(job.object(), job.thunk(), job.defaultValue())
    {
    }
    // Waits until the current job has ended, stops the worker and joins it.
    ~AThread();

    AThread(const AThread &) = delete;
    AThread &operator=(const AThread &) = delete;

    // Hands a job to the worker: waits until the previous job has ended, then
    // starts this one. False (and nothing changes) once the worker is stopped.
    bool kick(void *data, bool repeat);
    // Ends a repeating job after its current run and checks for idle up to
    // tries times (negative: without limit; 0: no check, false), sleeping
    // sleepMs milliseconds (0: a yield) after each failed check. A stopped
    // worker counts as idle.
    bool waitIdle(int tries, int sleepMs);
    // The worker waits for a job (or is stopped).
    bool isIdle() const;

private:
    struct Worker;
    void start();
    static void run(Worker *w);

    std::unique_ptr<Worker> w_;
};

// A lock that the holding thread may enter again.
class AMutex
{
public:
    AMutex();
    ~AMutex();

    AMutex(const AMutex &) = delete;
    AMutex &operator=(const AMutex &) = delete;

    void lock();
    // Leaves the lock, then yields so that a waiting thread can take it.
    void unlock();

private:
    std::unique_ptr<std::recursive_mutex> m_;
};

#endif // ATHREAD_H
