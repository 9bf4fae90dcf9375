// Records the seven signals of a raw input poller as lines of text, in the
// order they arrive.
#pragma once

#include "qfrawinput.h"

#include <QString>
#include <QStringList>

struct SignalLog
{
    explicit SignalLog(qfRawInput *poller)
    {
        QObject::connect(poller, &qfRawInput::rawJoyPressEvent, [this](uint32 j, int b) {
            lines << QStringLiteral("joy %1 press %2").arg(j).arg(b);
        });
        QObject::connect(poller, &qfRawInput::rawJoyReleaseEvent, [this](uint32 j, int b) {
            lines << QStringLiteral("joy %1 release %2").arg(j).arg(b);
        });
        QObject::connect(poller, &qfRawInput::rawJoyMoveEvent, [this](uint32 j, int a, double v) {
            lines << QStringLiteral("joy %1 axis %2 %3").arg(j).arg(a).arg(v, 0, 'f', 3);
        });
        QObject::connect(poller, &qfRawInput::rawMousePressEvent, [this](uint32 m, int b) {
            lines << QStringLiteral("mouse %1 press %2").arg(m).arg(b);
        });
        QObject::connect(poller, &qfRawInput::rawMouseReleaseEvent, [this](uint32 m, int b) {
            lines << QStringLiteral("mouse %1 release %2").arg(m).arg(b);
        });
        QObject::connect(poller, &qfRawInput::rawMouseMoveEvent, [this](uint32 m, int a, int d) {
            lines << QStringLiteral("mouse %1 move %2 %3").arg(m).arg(a).arg(d);
        });
        QObject::connect(poller, &qfRawInput::rawMouseWheelEvent, [this](uint32 m, int w, int s) {
            lines << QStringLiteral("mouse %1 wheel %2 %3").arg(m).arg(w).arg(s);
        });
    }
    // The lines since the last take.
    QStringList take()
    {
        QStringList out = lines;
        lines.clear();
        return out;
    }
    QStringList lines;
};
