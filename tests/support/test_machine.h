// A small machine for host tests: it opens 16-bit stereo sound at 44100 Hz,
// registers a time counter "Exec" and a traffic counter "Traffic", sets a
// 320x240 0x8888 screen mode, and every frame pushes 735 sample frames of a
// scripted tone (60 frames a second), syncs the audio and shows a test
// picture: colour bars, a one-pixel grid and a diagonal.
//
// It talks to the host only through gFrontend, like every machine.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend.h"
#include "platform.h"

class TestMachine : public Platform
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr int kSamplesPerFrame = 735;

    // The tone of each channel: amplitude (0: silent) and frequency in Hz.
    struct Tone
    {
        int16_t amplitude = 0;
        double frequency = 1000.0;
    };

    TestMachine() : Platform("TestMachine")
    {
        feAudioFormat format;
        format.isSigned = true;
        format.rate = 44100;
        format.bits = 16;
        format.channels = 2;
        gFrontend->xOpenAudio(&format);
        execCounter = gFrontend->xAddCounter("Exec", false);
        trafficCounter = gFrontend->xAddCounter("Traffic", true);
        feScreenMode mode;
        mode.width = kWidth;
        mode.height = kHeight;
        mode.format = 0x8888;
        gFrontend->xSetScreenMode(0, &mode);
        picture = testPicture();
    }

    void setOption(int index, int value) override { options.push_back({index, value}); }

    void runFrame() override
    {
        gFrontend->xStartCounter(execCounter);
        for (int i = 0; i < kSamplesPerFrame; ++i, ++sample) {
            int16_t frame[2];
            for (int c = 0; c < 2; ++c)
                frame[c] = int16_t(std::lround(tone[c].amplitude *
                                               std::sin(2 * M_PI * tone[c].frequency * double(sample) / 44100.0)));
            gFrontend->xPushAudioSample(frame, sizeof frame);
        }
        gFrontend->xSyncAudio();
        gFrontend->xAddCounterEvent(trafficCounter, kSamplesPerFrame);
        gFrontend->xUpdateLines(0, 0, kHeight, picture.data());
        gFrontend->xShowFrame(0, nullptr);
        gFrontend->xStopCounter(execCounter);
        tickCounter += 1000;
        ++frames;
    }

    void redraw(bool) override { gFrontend->xShowFrame(0, nullptr); }

    // RGBA bytes (red first) of the test picture: eight colour bars, a grid
    // line every 16 pixels, a white diagonal.
    static std::vector<uint32_t> testPicture()
    {
        static const uint32_t bars[8] = {0xFFFFFFFF, 0xFF00FFFF, 0xFFFFFF00, 0xFF00FF00,
                                         0xFFFF00FF, 0xFF0000FF, 0xFFFF0000, 0xFF000000};
        std::vector<uint32_t> p(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t c = bars[x * 8 / kWidth];
                if (x % 16 == 0 || y % 16 == 0)
                    c = 0xFF808080;
                if (x * kHeight / kWidth == y)
                    c = 0xFFFFFFFF;
                p[size_t(y) * kWidth + x] = c;
            }
        return p;
    }

    Tone tone[2];
    int execCounter = -1;
    int trafficCounter = -1;
    int64_t sample = 0;
    int frames = 0;
    std::vector<std::pair<int, int>> options;
    std::vector<uint32_t> picture;
};
