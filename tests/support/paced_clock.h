// The time a real-time pacing test may hold its frame count to.
//
// Sixty frames a second hold only while the machine can run them: a frame
// whose own work takes longer than a frame's time (16.7 ms), or a wait that
// the machine's load stretches beyond what the audio queue covers
// (kAudioBufferCount buffers of kAudioSamplesPerBuffer samples, 190 ms),
// loses the time beyond to the emulation whatever the loop does. pass() is
// called after each pass of the loop, saying whether it ran a frame;
// counted() is the elapsed time less what such passes lost, so a lower bound
// on frames holds the loop's own pacing (a loop that idles too long between
// frames still fails; time spent in a pass that ran a frame is the frame's)
// and not the machine's load.
//
// The time a thread waited for a processor (the kernel's run delay) is load
// too: the loop's thread (the one that called start()), and the sound
// device's mixer thread, whose lateness costs frames as surely as the
// loop's. Their waits overlap, so counted() leaves out the larger of the
// loop's and the mixer's run delay, or the time passes lost if that is
// larger; never a sum, which under load reaches the whole elapsed time and
// leaves the bound nothing to check. The mixer is found by the name OpenAL
// Soft gives it ("alsoft-mixer"); a build that leaves its threads unnamed
// (Debian's 1.19) stands for it with the largest delay of any thread but
// the loop's. minFrames() is the lower bound; upper bounds use elapsed().
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "audio_output.h"

class PacedClock
{
public:
    void start()
    {
        timer.start();
        last = 0;
        lost = 0;
        loopThread = gettid();
        delayStart = threadDelays();
    }
    void pass(bool ranFrame)
    {
        const qint64 now = timer.nsecsElapsed();
        const qint64 covered = ranFrame ? kFrameNs : kQueueNs;
        if (now - last > covered)
            lost += now - last - covered;
        last = now;
    }
    qint64 elapsed() const { return timer.elapsed(); }
    qint64 counted() const
    {
        const qint64 delayed = runDelayNs();
        return (timer.nsecsElapsed() - (delayed > lost ? delayed : lost)) / 1000000;
    }
    // The fewest frames a loop pacing `rate` frames a second has run by now:
    // the rate over counted(), less a buffer's worth (two frames), since the
    // device frees whole buffers and the loop may be one behind.
    qint64 minFrames(double rate) const
    {
        return qint64(rate * double(counted()) / 1000) - kBufferFrames;
    }

    // Nanoseconds since start() that the loop's thread or the mixer, the
    // larger, have been runnable but not running (0 where the kernel does
    // not say).
    qint64 runDelayNs() const
    {
        qint64 loop = 0, mixer = 0, other = 0;
        bool named = false;
        for (const ThreadDelay &t : threadDelays()) {
            qint64 d = t.waitingNs;
            for (const ThreadDelay &s : delayStart)
                if (s.tid == t.tid)
                    d -= s.waitingNs;
            if (t.tid == loopThread)
                loop = d;
            else if (std::strcmp(t.name, "alsoft-mixer") == 0) {
                named = true;
                mixer = d > mixer ? d : mixer;
            } else
                other = d > other ? d : other;
        }
        if (!named)
            mixer = other;
        return loop > mixer ? loop : mixer;
    }

private:
    struct ThreadDelay
    {
        long tid;
        qint64 waitingNs;
        char name[16];
    };

    // Each thread of the process with its run delay so far and its name.
    static std::vector<ThreadDelay> threadDelays()
    {
        std::vector<ThreadDelay> threads;
        DIR *tasks = opendir("/proc/self/task");
        if (!tasks)
            return threads;
        while (const dirent *e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            ThreadDelay t{std::atol(e->d_name), 0, {}};
            // Room for any entry name (a thread's is a few digits).
            char path[sizeof "/proc/self/task//schedstat" + sizeof e->d_name];
            std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
            FILE *f = std::fopen(path, "r");
            if (!f)
                continue;   // the thread has ended
            long long onCpu = 0, waiting = 0;
            const bool read = std::fscanf(f, "%lld %lld", &onCpu, &waiting) == 2;
            std::fclose(f);
            if (!read)
                continue;
            t.waitingNs = qint64(waiting);
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            if ((f = std::fopen(path, "r"))) {
                if (std::fgets(t.name, sizeof t.name, f))
                    t.name[std::strcspn(t.name, "\n")] = 0;
                std::fclose(f);
            }
            threads.push_back(t);
        }
        closedir(tasks);
        return threads;
    }

    static constexpr qint64 kFrameNs = 1000000000 / 60;
    static constexpr qint64 kBufferFrames = (kAudioSamplesPerBuffer + 44100 / 60 - 1) / (44100 / 60);
    // Three quarters of the queue: it is never quite full when a stall starts.
    static constexpr qint64 kQueueNs =
        qint64(kAudioBufferCount) * kAudioSamplesPerBuffer * 1000000000 / 44100 * 3 / 4;
    QElapsedTimer timer;
    qint64 last = 0;
    qint64 lost = 0;
    long loopThread = 0;
    std::vector<ThreadDelay> delayStart;
};
