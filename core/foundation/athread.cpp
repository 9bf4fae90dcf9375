#include "athread.h"

#include <chrono>
#include <system_error>

void sleepMicros(int microseconds)
{
    if (microseconds < 1000) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(microseconds / 1000));
}

struct AThread::Worker
{
    std::thread thread;
    // Held by the worker while a job runs; released only inside the wait.
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<bool> repeat{false};
    std::atomic<bool> stop{false};
    // Idle from construction: a kick made before the thread first waits is
    // seen by the wait's predicate, which is checked under the lock.
    std::atomic<bool> idle{true};
    void *data = nullptr;   // written by kick under the lock

    // The job: the function when set, else the member binding.
    JobFunction function = nullptr;
    void *object = nullptr;
    JobThunk thunk = nullptr;
    int defaultResult = 0;

    int runJob()
    {
        if (function)
            return function(data);
        if (object && thunk)
            return thunk(object, data);
        return defaultResult;
    }
};

AThread::AThread(void *object, JobThunk thunk, int defaultResult)
    : w_(new Worker)
{
    w_->object = thunk ? object : nullptr;
    w_->thunk = thunk;
    w_->defaultResult = defaultResult;
    start();
}

AThread::AThread(JobFunction function)
    : w_(new Worker)
{
    w_->function = function;
    start();
}

void AThread::start()
{
    try {
        w_->thread = std::thread(&AThread::run, w_.get());
    } catch (const std::system_error &) {
        // No thread: behave as a stopped worker (kick refuses, idle is true).
        w_->stop = true;
    }
}

void AThread::run(Worker *w)
{
    std::unique_lock<std::mutex> lk(w->lock);
    for (;;) {
        w->wake.wait(lk, [w] { return !w->idle.load() || w->stop.load(); });
        if (w->stop.load())
            return;
        for (;;) {
            const int result = w->runJob();
            if (result < 0 || !w->repeat.load())
                break;
            sleepMicros(result);
            if (!w->repeat.load())
                break;
        }
        w->idle = true;
    }
}

namespace {

// Ends a repeating job after its current run, waits (yielding) until the
// worker is idle, makes change under its lock, then wakes it.
template <typename Worker, typename Change>
void handOver(Worker &w, Change change)
{
    w.repeat = false;
    std::unique_lock<std::mutex> lk(w.lock);
    while (!w.idle.load()) {
        lk.unlock();
        std::this_thread::yield();
        lk.lock();
    }
    change();
    lk.unlock();
    w.wake.notify_all();
    std::this_thread::yield();
}

} // namespace

AThread::~AThread()
{
    if (!w_->stop.load())
        handOver(*w_, [this] { w_->stop = true; });
    if (w_->thread.joinable())
        w_->thread.join();
}

bool AThread::kick(void *data, bool repeat)
{
    if (w_->stop.load())
        return false;
    handOver(*w_, [&] {
        w_->repeat = repeat;
        w_->data = data;
        w_->idle = false;
    });
    return true;
}

bool AThread::waitIdle(int tries, int sleepMs)
{
    if (w_->stop.load())
        return true;
    w_->repeat = false;
    for (int i = 0; tries < 0 || i < tries; ++i) {
        if (w_->idle.load())
            return true;
        if (sleepMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        else
            std::this_thread::yield();
    }
    return false;
}

bool AThread::isIdle() const
{
    return w_->idle.load() || w_->stop.load();
}

AMutex::AMutex() : m_(new std::recursive_mutex) {}

AMutex::~AMutex() = default;

void AMutex::lock()
{
    m_->lock();
}

void AMutex::unlock()
{
    m_->unlock();
    std::this_thread::yield();
}
