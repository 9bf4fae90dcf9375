// Prints the raw input poller's signals, for checks by hand:
//   rawinput_probe [seconds]      (default 30; 0 runs until interrupted)
#include "qfrawinput.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

// Lists mice and joysticks, then prints each raw input signal with its arguments until the timer,
// if any, quits the loop.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A missing argument gives 30 seconds; one that is not a number reads as 0 and so runs until
    // interrupted.
    const int seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30;
    qfRawInput poller;

    // Mice are listed only once, at start.
    for (int i = 0; i < poller.mouseCount(); ++i)
        std::printf("mouse %d: %s\n", i, qUtf8Printable(poller.mouseName(i)));
    auto listJoysticks = [&] {
        for (int i = 0; i < poller.joystickCount(); ++i) {
            const RawInput::joystickDevice *j = poller.joystick(i);
            // Vendor and product ids print as four hex digits each.
            std::printf("joystick %d: id %u \"%s\" %04x:%04x, %u axes, %u buttons\n", i, j->id,
                        j->description.constData(), unsigned(j->vendorId), unsigned(j->productId),
                        j->axisCount, j->buttonCount);
        }
        std::fflush(stdout);
    };
    listJoysticks();
    int known = poller.joystickCount();
    // On each device-timer tick the list is printed again, but only when the count has changed;
    // swapping one joystick for another keeps the count and prints nothing.
    QObject::connect(poller.deviceTimer, &QTimer::timeout, [&] {
        if (poller.joystickCount() != known) {
            known = poller.joystickCount();
            listJoysticks();
        }
    });

    // Flushing after each line makes output appear at once even when stdout is piped.
    auto out = [](const char *format, auto... args) {
        std::printf(format, args...);
        std::fflush(stdout);
    };
    QObject::connect(&poller, &qfRawInput::rawJoyPressEvent,
                     [&](uint32 j, int b) { out("rawJoyPressEvent(%u, %d)\n", j, b); });
    QObject::connect(&poller, &qfRawInput::rawJoyReleaseEvent,
                     [&](uint32 j, int b) { out("rawJoyReleaseEvent(%u, %d)\n", j, b); });
    QObject::connect(&poller, &qfRawInput::rawJoyMoveEvent,
                     [&](uint32 j, int a, double v) { out("rawJoyMoveEvent(%u, %d, %.3f)\n", j, a, v); });
    QObject::connect(&poller, &qfRawInput::rawMousePressEvent,
                     [&](uint32 m, int b) { out("rawMousePressEvent(%u, %d)\n", m, b); });
    QObject::connect(&poller, &qfRawInput::rawMouseReleaseEvent,
                     [&](uint32 m, int b) { out("rawMouseReleaseEvent(%u, %d)\n", m, b); });
    QObject::connect(&poller, &qfRawInput::rawMouseMoveEvent,
                     [&](uint32 m, int a, int d) { out("rawMouseMoveEvent(%u, %d, %d)\n", m, a, d); });
    QObject::connect(&poller, &qfRawInput::rawMouseWheelEvent,
                     [&](uint32 m, int w, int s) { out("rawMouseWheelEvent(%u, %d, %d)\n", m, w, s); });
    // A value above zero quits after that many seconds; zero or a negative value never sets the
    // timer.
    if (seconds > 0)
        QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
