// A view made for one test, on the loopback audio device (or the null
// driver's real-time device), installed as gFrontend while it lives.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "keep_gl_driver.h"
#include "loopback_audio.h"
#include "qfrontend.h"

// Counts repaints.
class CountingView : public QFrontend
{
public:
    using QFrontend::QFrontend;
    int paints = 0;

protected:
    void paintGL() override
    {
        ++paints;
        QFrontend::paintGL();
    }
};

class ViewTest : public ::testing::Test
{
protected:
    explicit ViewTest(bool loopbackAudio = true)
    {
        if (loopbackAudio)
            audioSetDeviceOpener(loopback::open);
        view = std::make_unique<CountingView>(QStringLiteral("."));
        view->makeCurrent();
        keepGLDriverLoaded();
        previous = gFrontend;
        gFrontend = view.get();
        audioSetChannelSwap(true);   // words stored as built
    }
    ~ViewTest() override
    {
        gFrontend = previous;
        view.reset();
        audioSetDeviceOpener(nullptr);
    }

    std::unique_ptr<CountingView> view;
    Frontend *previous = nullptr;
};
