// libFuzzer target: a recording file as the library meets it when one is
// added or listed. addRecord reads the head chunks and files the recording
// only under one of the four platforms; the rebuild scans the chunks for the
// "IMAG" icon. Neither may crash, hang or create a platform node of any
// other name.
#include "dumplibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "axobject.h"
#include "platform.h"

namespace {

QApplication *app;
QTemporaryDir *work;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    work = new QTemporaryDir();
    QDir::setCurrent(work->path());
    // Fonts and styles are loaded once, before the first input, so that
    // their process-long allocations are not counted against one.
    AXObject config{AString("marlith")};
    dumpLibrary warmUp(config.node("Library"));
    warmUp.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QString path = work->path() + QStringLiteral("/input.recplay");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    AXObject config{AString("marlith")};
    dumpLibrary library(config.node("Library"));
    library.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
    library.addRecord(path);
    (void)dumpLibrary::recordingIcon(path);
    AXObject *libraryNode = config.find("Library");
    for (int i = 0; i < libraryNode->children.length(); ++i) {
        const AString name = libraryNode->children.at(i)->name;
        if (!(name == "Platform-SMS" || name == "Platform-3DO" || name == "Platform-Jaguar" ||
              name == "Platform-ColecoVision" || name == "ErrorAccess"))
            abort();
    }
    return 0;
}
