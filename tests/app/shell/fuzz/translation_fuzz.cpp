// libFuzzer target: "translation.xml" as any user or tool may leave it.
// Loading must take only well-formed pairs, never crash, and leave the file
// where and as it was.
#include "shell_main.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir *folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    folder = new QTemporaryDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString path = folder->path() + QStringLiteral("/translation.xml");
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            abort();
        f.write(bytes);
    }
    loadTranslation(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.readAll() != bytes)
        abort();
    if (QFile::exists(path + QStringLiteral(".bak")))
        abort();
    return 0;
}
