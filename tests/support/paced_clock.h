// The time a real-time pacing test may hold its frame count to.
//
// The audio queue holds kAudioBufferCount buffers of kAudioSamplesPerBuffer
// samples (190 ms at 44100 Hz). A loop that is kept off the processor for
// longer than that lets the device run dry, and the time beyond what the
// queue covered is lost to the emulation whatever the loop does; a loaded
// machine does that now and then. pass() is called once per loop pass;
// counted() is the elapsed time less what such stalls lost, so a lower bound
// on frames holds the loop's own pacing and not the machine's load. Upper
// bounds use elapsed().
#pragma once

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
    }
    void pass()
    {
        const qint64 now = timer.elapsed();
        if (now - last > kCoveredMs)
            lost += now - last - kCoveredMs;
        last = now;
    }
    qint64 elapsed() const { return timer.elapsed(); }
    qint64 counted() const { return timer.elapsed() - lost; }

private:
    // Three quarters of the queue: it is never quite full when a stall starts.
    static constexpr qint64 kCoveredMs =
        qint64(kAudioBufferCount) * kAudioSamplesPerBuffer * 1000 / 44100 * 3 / 4;
    QElapsedTimer timer;
    qint64 last = 0;
    qint64 lost = 0;
};
