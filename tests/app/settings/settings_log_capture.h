// Captures the Qt debug log of a test case.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::handler); lines().clear(); }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    // Lines that start with the prefix.
    QStringList with(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : lines())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg) { lines() << msg; }
    QtMessageHandler previous_;
};
