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
// fails) and not the machine's load. Upper bounds use elapsed().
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
    void pass(bool ranFrame)
    {
        const qint64 now = timer.nsecsElapsed();
        const qint64 covered = ranFrame ? kFrameNs : kQueueNs;
        if (now - last > covered)
            lost += now - last - covered;
        last = now;
    }
    qint64 elapsed() const { return timer.elapsed(); }
    qint64 counted() const { return (timer.nsecsElapsed() - lost) / 1000000; }

private:
    static constexpr qint64 kFrameNs = 1000000000 / 60;
    // Three quarters of the queue: it is never quite full when a stall starts.
    static constexpr qint64 kQueueNs =
        qint64(kAudioBufferCount) * kAudioSamplesPerBuffer * 1000000000 / 44100 * 3 / 4;
    QElapsedTimer timer;
    qint64 last = 0;
    qint64 lost = 0;
};
