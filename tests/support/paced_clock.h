// The time a real-time pacing test may hold its frame count to.
//
// Sixty frames a second hold only while the machine can run them: a frame
// whose own work takes longer than a frame's time (16.7 ms), or a wait that
// the machine's load stretches beyond what the audio queue covers
// (kAudioBufferCount buffers of kAudioSamplesPerBuffer samples, 190 ms),
// loses the time beyond to the emulation whatever the loop does. pass() is
// called after each pass of the loop, saying whether it ran a frame;
// counted() is the elapsed time less what such passes lost, so a lower bound
// on frames holds the loop's own pacing (a loop that waits too much still
// fails) and not the machine's load. The time the process's threads waited
// for a processor (the kernel's run delay) is load too: the loop's, and the
// sound device's mixer, whose lateness drains the queue as surely as the
// loop's; counted() leaves out the larger of the two. Upper bounds use
// elapsed().
#pragma once

#include <cstdio>

#include <dirent.h>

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
        delayStart = runDelayNs();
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
        const qint64 delayed = runDelayNs() - delayStart;
        return (timer.nsecsElapsed() - (delayed > lost ? delayed : lost)) / 1000000;
    }

    // Nanoseconds the process's threads have been runnable but not running,
    // summed (0 where the kernel does not say).
    static qint64 runDelayNs()
    {
        qint64 total = 0;
        DIR *tasks = opendir("/proc/self/task");
        if (!tasks)
            return 0;
        while (const dirent *e = readdir(tasks)) {
            if (e->d_name[0] == '.')
                continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%s/schedstat", e->d_name);
            FILE *f = std::fopen(path, "r");
            if (!f)
                continue;
            long long onCpu = 0, waiting = 0;
            if (std::fscanf(f, "%lld %lld", &onCpu, &waiting) == 2)
                total += qint64(waiting);
            std::fclose(f);
        }
        closedir(tasks);
        return total;
    }

private:
    static constexpr qint64 kFrameNs = 1000000000 / 60;
    // Three quarters of the queue: it is never quite full when a stall starts.
    static constexpr qint64 kQueueNs =
        qint64(kAudioBufferCount) * kAudioSamplesPerBuffer * 1000000000 / 44100 * 3 / 4;
    QElapsedTimer timer;
    qint64 last = 0;
    qint64 lost = 0;
    qint64 delayStart = 0;
};
