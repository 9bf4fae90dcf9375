// 3DO audio DSP: sample output, inline or through the worker thread.
//
// The worker runs batches ahead and stores their samples in a ring of 46
// slots (one always empty) with one producer (the worker) and one consumer
// (CLIO's tick). Each index is written by its own side only; a slot is
// written before the advanced write index is published (release) and read
// only after that index was seen (acquire).
#include "dsp_3do.h"

#include "frontend.h"

uint32_t dsp3DO::pullSample()
{
    if (threaded.load(std::memory_order_relaxed)) {
        const int r = ringRead.load(std::memory_order_relaxed);
        // The idle check is repeated while waiting: a worker thread that has
        // not reached its first wait yet does not count as idle.
        for (;;) {
            if (fe->isThreadIdle(threadIndex) && !fe->runThread(threadIndex, nullptr) &&
                ringWrite.load(std::memory_order_acquire) == r) {
                // No worker can run (it could not be started): run inline
                // rather than wait for samples that never come.
                return (RunControl & 1) ? runBatch() : currentSample();
            }
            if (ringWrite.load(std::memory_order_acquire) != r)
                break;
            Frontend::usleep(0);
        }
        const uint32_t sample = ring[r];
        ringRead.store((r + 1) % RingSize, std::memory_order_release);
        return sample;
    }
    if (!(RunControl & 1))
        return currentSample();
    return runBatch();
}

int dsp3DO::threadLoop(void *)
{
    for (;;) {
        if (waitRequested.load())
            return -1;
        if (RunControl & 1)
            runBatch();
        const int w = ringWrite.load(std::memory_order_relaxed);
        const int next = (w + 1) % RingSize;
        bool stored = true;
        // Full when the next write slot is the read slot.
        while (next == ringRead.load(std::memory_order_acquire)) {
            if (waitRequested.load()) {
                stored = false;     // drop the sample and go idle
                break;
            }
            Frontend::usleep(100);
        }
        if (stored) {
            ring[w] = currentSample();
            ringWrite.store(next, std::memory_order_release);
        }
        if (waitRequested.load())
            return -1;
    }
}
