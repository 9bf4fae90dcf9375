// Sample conversion, pushing and the audio-paced waits of the view.
#include "qfrontend.h"

#include "aclock.h"
#include "athread.h"
#include "audio_output.h"

namespace {

// A wait for a free buffer gives up after about a second: the output is gone
// (no device, or it was unplugged) and the machine must not freeze the GUI.
constexpr int kMaxWaitSteps = 1000;

// Returns the sample as a signed 16-bit value in host byte order: unsigned input has its top bit
// flipped, 8-bit input is shifted into the high byte, and 32-bit input keeps only its high half.
// Example: unsigned 8-bit 0x80 gives (0x80 ^ 0x80) << 8 = 0. Any other width, such as 24 bits,
// gives 0.
inline uint16_t convertSample(const uint8_t *p, int bits, bool isSigned)
{
    switch (bits) {
    case 8:
        return uint16_t((isSigned ? p[0] : p[0] ^ 0x80) << 8);
    case 16: {
        uint16_t v;
        __builtin_memcpy(&v, p, 2);
        return isSigned ? v : uint16_t(v + 0x8000);
    }
    case 32: {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        const uint16_t hi = uint16_t(v >> 16);
        return isSigned ? hi : uint16_t(hi ^ 0x8000);
    }
    default:
        return 0;
    }
}

}  // namespace

void QFrontend::xOpenAudio(const feAudioFormat *format)
{
    // The format is stored before the output is reopened, because xPushAudioSample reads channels,
    // bits and signedness from it for every frame.
    audioFormat = *format;
    audioClose();
    // Clearing the stall lets pushes to the new output wait for a free buffer again.
    audioStalled = false;
    audioOpen(format->rate);
}

// Sleeps about 1 ms, then moves the start of every non-traffic counter forward by the time spent,
// so the wait is not counted in any measurement that is running.
void QFrontend::audioWaitStep()
{
    const uint64_t before = readTimeStampCounter();
    sleepMicros(1000);
    const int64_t spent = int64_t(readTimeStampCounter() - before);
    qfCounter *c = counters.data();
    for (int32_t i = 0, n = counters.length(); i < n; ++i)
        if (!c[i].traffic)
            c[i].start += spent;
}

bool QFrontend::pushWaiting(uint32_t word)
{
    if (audioPushSample(word) != 0) {
        audioStalled = false;
        return true;
    }
    // There is no waiting in turbo, on a closed output, or after a wait has already timed out. The
    // sample is dropped, and later samples are too, until a push succeeds again.
    if (turbo || audioStalled || !audioIsOpen())
        return false;
    for (int step = 0; step < kMaxWaitSteps; ++step) {
        audioWaitStep();
        if (audioPushSample(word) != 0)
            return true;
    }
    // The stall stays set until a later push or flush succeeds or xOpenAudio reopens the output.
    // Meanwhile each push tries once and gives up at once.
    audioStalled = true;
    return false;
}

void QFrontend::xPushAudioSample(const void *frame, int bytes)
{
    uint32_t word = 0;
    const int channels = audioFormat.channels;
    const int bits = audioFormat.bits;
    // When muted, or when the frame size does not match the format, silence (word 0) is still
    // pushed, so the output keeps pacing the machine. Example: stereo 8-bit needs bytes == 2 * 8 /
    // 8 = 2.
    if (!muted && channels > 0 && bytes == channels * bits / 8) {
        const auto *p = static_cast<const uint8_t *>(frame);
        // Signed 16-bit stereo already has the packed layout, so it is copied as it is.
        if (channels == 2 && audioFormat.isSigned && bits == 16) {
            __builtin_memcpy(&word, p, 4);
        } else {
            const int step = bits / 8;
            const uint16_t first = convertSample(p, bits, audioFormat.isSigned);
            // 1 % channels is 0 for mono, so the one sample fills both halves; for stereo or more
            // it is 1. Channels past the second are ignored.
            const uint16_t second = convertSample(p + (1 % channels) * step, bits, audioFormat.isSigned);
            word = uint32_t(first) | uint32_t(second) << 16;
        }
    }
    pushWaiting(word);
    countTick();
}

void QFrontend::xSyncAudio(int)
{
    if (audioFlush()) {
        audioStalled = false;
        return;
    }
    // In turbo a flush that fails is neither waited on nor discarded.
    if (turbo)
        return;
    if (audioStalled || !audioIsOpen()) {
        audioDiscard();
        return;
    }
    for (int step = 0; step < kMaxWaitSteps; ++step) {
        audioWaitStep();
        if (audioFlush())
            return;
    }
    audioDiscard();
    audioStalled = true;
}
