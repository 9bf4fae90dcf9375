// Collects the debug-log lines written while it lives (the layout errors).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// While an instance lives, debug-level messages go into lines and functions instead of the
// previous handler, which the destructor reinstalls; the static slot holds one capture at a time.
class DdlCapture
{
public:
    DdlCapture() : previous_(qInstallMessageHandler(&DdlCapture::handler)) { current() = this; }
    ~DdlCapture()
    {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    DdlCapture(const DdlCapture &) = delete;
    DdlCapture &operator=(const DdlCapture &) = delete;

    QStringList lines;      // debug messages, whole
    QStringList functions;  // their context functions

private:
    static DdlCapture *&current()
    {
        static DdlCapture *c = nullptr;
        return c;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
    {
        if (type != QtDebugMsg || !current())
            return;
        current()->lines << msg;
        // A null context function is stored as an empty string, so functions stays index-aligned
        // with lines.
        current()->functions << QString::fromUtf8(context.function ? context.function : "");
    }
    QtMessageHandler previous_;
};
