// An OpenAL loopback device for exact audio tests: nothing plays until the
// test renders, so the queue's state is fully under the test's control.
// Rendered frames are float stereo at 44100 Hz.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <vector>

#include "audio_output.h"

namespace loopback {

inline ALCdevice *&device()
{
    static ALCdevice *d = nullptr;
    return d;
}

inline ALCdevice *open(const ALCint **attributes)
{
    static const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                   ALC_FLOAT_SOFT, ALC_FREQUENCY, 44100, 0};
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    *attributes = attrs;
    device() = openLoopback ? openLoopback(nullptr) : nullptr;
    return device();
}

// Installs the loopback opener for the life of the object.
struct Install
{
    Install() { audioSetDeviceOpener(open); }
    ~Install() { audioSetDeviceOpener(nullptr); }
};

// Plays frames of the queue; returns them as left, right pairs.
inline std::vector<float> render(int frames)
{
    auto renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    std::vector<float> out(size_t(frames) * 2);
    renderSamples(device(), out.data(), frames);
    return out;
}

inline int queued()
{
    ALint n = 0;
    alGetSourcei(audioSource(), AL_BUFFERS_QUEUED, &n);
    return n;
}

inline int processed()
{
    ALint n = 0;
    alGetSourcei(audioSource(), AL_BUFFERS_PROCESSED, &n);
    return n;
}

}  // namespace loopback
