// Handles Qt events until a condition holds or a time runs out, for window
// tests that wait on timers, tasks or the file thread.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// True once done() holds; false when ms milliseconds pass first.
inline bool waitForEvents(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
