// One debug-log line with the source file, line and function of the caller.
#pragma once

#include <QDebug>
#include <QString>

#include "astring.h"

#define STATION_LOG QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO).debug().noquote().nospace()

inline QDebug operator<<(QDebug d, const AString &s)
{
    return d << s.toQString();
}
