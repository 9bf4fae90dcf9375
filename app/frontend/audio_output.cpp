/*
 * Keeps all output state in one file-level record and drives an OpenAL streaming queue from it.
 * audioOpen creates the device, context and source and primes the queue with tiny silent buffers.
 * audioPushSample collects words in one array; once the array is full and the source has finished
 * a buffer, that buffer is refilled from the array and queued again. audioFlush does the same for
 * a partly filled array, and audioClose releases everything in reverse order of creation.
 */
#include "audio_output.h"

namespace {

ALCdevice *openDefaultDevice(const ALCint **attributes)
{
    *attributes = nullptr;
    return alcOpenDevice(nullptr);
}

struct AudioState
{
    AudioDeviceOpener opener = openDefaultDevice;
    ALCdevice *device = nullptr;
    ALCcontext *context = nullptr;
    ALuint source = 0;
    ALuint buffers[kAudioBufferCount] = {};
    bool haveSource = false;
    uint32_t samples[kAudioSamplesPerBuffer] = {};
    int sampleCount = 0;
    int rate = 44100;
    bool rotate = false;
    int processed = 0;
};

AudioState g;

// For example, 0x11112222 becomes 0x22221111.
inline uint32_t rotated(uint32_t word)
{
    return g.rotate ? (word >> 16) | (word << 16) : word;
}

// Returns 0 while no source exists. The count is kept for audioBufferUse.
int queryProcessed()
{
    ALint n = 0;
    if (g.haveSource)
        alGetSourcei(g.source, AL_BUFFERS_PROCESSED, &n);
    g.processed = n;
    return n;
}

// Unqueues one finished buffer, refills it with bytes of the sample buffer
// and queues it again; restarts a source that ran dry.
void requeue(int bytes)
{
    // Callers run this only after seeing a processed count above zero. The restart covers a source
    // that stopped after playing every queued buffer.
    ALuint b = 0;
    alSourceUnqueueBuffers(g.source, 1, &b);
    alBufferData(b, AL_FORMAT_STEREO16, g.samples, bytes, g.rate);
    alSourceQueueBuffers(g.source, 1, &b);
    ALint state = 0;
    alGetSourcei(g.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
        alSourcePlay(g.source);
}

}  // namespace

void audioSetDeviceOpener(AudioDeviceOpener opener)
{
    g.opener = opener ? opener : openDefaultDevice;
}

bool audioOpen(int rate)
{
    // The rate is stored even when opening fails. Parts opened before a failure stay in the record
    // until the next audioOpen or audioClose releases them.
    g.rate = rate;
    if (g.device)
        audioClose();
    const ALCint *attributes = nullptr;
    g.device = g.opener(&attributes);
    if (!g.device)
        return false;
    g.context = alcCreateContext(g.device, attributes);
    if (!g.context || alcGetError(g.device) != ALC_NO_ERROR)
        return false;
    alcMakeContextCurrent(g.context);

    const ALfloat zero[3] = {0, 0, 0};
    const ALfloat orientation[6] = {0, 0, -1, 0, 1, 0};
    alListenerfv(AL_POSITION, zero);
    alListenerfv(AL_VELOCITY, zero);
    alListenerfv(AL_ORIENTATION, orientation);

    g.sampleCount = 0;
    // Clears any pending error so the check below sees only alGenSources.
    alGetError();
    alGenSources(1, &g.source);
    if (alGetError() != AL_NO_ERROR)
        return false;
    g.haveSource = true;
    alSourcef(g.source, AL_PITCH, 1.0f);
    alSourcef(g.source, AL_GAIN, 1.0f);
    alSource3f(g.source, AL_POSITION, 0, 0, 1);
    alSource3f(g.source, AL_VELOCITY, 0, 0, 0);
    alSourcei(g.source, AL_LOOPING, AL_FALSE);

    alGenBuffers(kAudioBufferCount, g.buffers);
    const uint32_t silence = 0;
    // Each buffer holds one 4-byte frame, so it finishes almost at once and the first pushes soon
    // find a free buffer.
    for (ALuint b : g.buffers)
        alBufferData(b, AL_FORMAT_STEREO16, &silence, sizeof silence, g.rate);
    alSourceQueueBuffers(g.source, kAudioBufferCount, g.buffers);
    alSourcePlay(g.source);
    g.processed = 0;
    return true;
}

void audioClose()
{
    if (g.haveSource) {
        alSourceStop(g.source);
        // Detaching all buffers from the source lets them be deleted.
        alSourcei(g.source, AL_BUFFER, 0);
        alDeleteBuffers(kAudioBufferCount, g.buffers);
        alDeleteSources(1, &g.source);
        g.haveSource = false;
        g.source = 0;
    }
    alcMakeContextCurrent(nullptr);
    if (g.context)
        alcDestroyContext(g.context);
    g.context = nullptr;
    if (g.device)
        alcCloseDevice(g.device);
    g.device = nullptr;
    g.processed = 0;
}

bool audioIsOpen()
{
    return g.haveSource;
}

int audioPushSample(uint32_t word)
{
    // Words fill slots 0-1046 directly. The 1048th word waits until a buffer is free, then fills
    // the last slot and the whole 4192-byte buffer is queued.
    if (g.sampleCount < kAudioSamplesPerBuffer - 1) {
        g.samples[g.sampleCount++] = rotated(word);
        return 1;
    }
    if (queryProcessed() == 0)
        return 0;
    g.samples[kAudioSamplesPerBuffer - 1] = rotated(word);
    g.sampleCount = 0;
    requeue(kAudioSamplesPerBuffer * 4);
    return 2;
}

bool audioHasFreeBuffer()
{
    return queryProcessed() != 0;
}

bool audioFlush()
{
    if (g.sampleCount == 0)
        return true;
    if (!audioHasFreeBuffer())
        return false;
    // Four bytes per stereo 16-bit word.
    const int bytes = g.sampleCount * 4;
    g.sampleCount = 0;
    requeue(bytes);
    return true;
}

void audioDiscard()
{
    g.sampleCount = 0;
}

void audioSetVolume(float gain)
{
    if (g.haveSource)
        alSourcef(g.source, AL_GAIN, gain);
}

void audioSetChannelSwap(bool swap)
{
    g.rotate = !swap;
}

void audioSetRate(int rate)
{
    g.rate = rate;
}

int audioBufferUse()
{
    // The processed count is from the last query. For example, 0 gives 99, 2 gives (8 - 2) x 99 /
    // 8 = 74, and 8 gives 0.
    return (kAudioBufferCount - g.processed) * 99 / kAudioBufferCount;
}

int audioSamplesPerBuffer()
{
    return kAudioSamplesPerBuffer;
}

uint32_t *audioBufferData()
{
    return g.samples;
}

int audioSampleCount()
{
    return g.sampleCount;
}

ALuint audioSource()
{
    return g.source;
}
