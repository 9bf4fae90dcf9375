// libFuzzer target: outside files the library reads while preparing media.
// The first byte chooses the file:
//  - even: a recording handed to prepareRecordMedia on a Master System
//    library with one signed cartridge; it may only fail with an empty
//    table, or attach that cartridge with its stored signature;
//  - odd: the ".fstree" cache beside an attached 3DO disc; the listing may
//    not crash, and the cache is never moved aside as a ".bak".
#include "dumplibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "axobject.h"
#include "dumpadapter.h"
#include "opera_image.h"
#include "platform.h"
#include "prompt.h"

namespace {

QApplication *app;
QTemporaryDir *work;
QString cartPath, discPath;
dumpSignature cartSignature;

// A library whose working folder is the temporary one; the process's own
// folder stays where libFuzzer was started (relative corpus paths).
std::unique_ptr<dumpLibrary> makeLibrary(AXObject &config)
{
    const QString back = QDir::currentPath();
    QDir::setCurrent(work->path());
    auto lib = std::make_unique<dumpLibrary>(config.node("Library"));
    QDir::setCurrent(back);
    return lib;
}

void writeBytes(const QString &path, const char *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data, qint64(size));
}

void fileDump(dumpLibrary &lib, int slot, const QString &path, const dumpSignature &sig)
{
    AXObject *node = lib.slotNode(slot)->node(dumpLibrary::dumpSelector(path));
    node->setAttribute("path", AString(path));
    node->setAttribute("size", AVariant(static_cast<long long>(sig.size)));
    node->setAttribute("fast-md5", sig.fastMd5.toHex());
    node->setAttribute("md5", sig.md5.toHex());
    node->setAttribute("sh1", sig.sha1.toHex());
    lib.slotNode(slot)->setAttribute("attach", AString(path));
}

dumpSignature signatureOf(dumpLibrary &lib, int slot, const QString &path)
{
    QString p = path;
    dumpAdapter *a = lib.createAdapter(slot, p);
    if (!a)
        abort();
    const dumpSignature s = a->computeSignature(true);
    delete a;
    return s;
}

void recording(const uint8_t *data, size_t size)
{
    const QString path = work->path() + QStringLiteral("/input.recplay");
    writeBytes(path, reinterpret_cast<const char *>(data), size);
    AXObject config{AString("marlith")};
    std::unique_ptr<dumpLibrary> owner = makeLibrary(config);
    dumpLibrary &lib = *owner;
    lib.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
    fileDump(lib, 0, cartPath, cartSignature);
    QHash<int, dumpAdapter *> media;
    const bool ok = lib.prepareRecordMedia(media, path);
    if (ok) {
        if (media.size() > 1 || (media.size() == 1 && media.value(0)->signature() != cartSignature))
            abort();
    } else if (!media.isEmpty()) {
        abort();
    }
    lib.releaseMedia(media);
}

void treeCache(const uint8_t *data, size_t size)
{
    const QString cache = discPath + QStringLiteral(".fstree");
    writeBytes(cache, reinterpret_cast<const char *>(data), size);
    AXObject config{AString("marlith")};
    std::unique_ptr<dumpLibrary> owner = makeLibrary(config);
    dumpLibrary &lib = *owner;
    lib.setPlatform(QStringLiteral("3DO"), platformInfo3DO().media);
    dumpSignature s;
    s.size = 1;
    fileDump(lib, 0, discPath, s);
    lib.setPlatform(QStringLiteral("3DO"), platformInfo3DO().media);
    if (QFileInfo::exists(cache + QStringLiteral(".bak")))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    work = new QTemporaryDir();
    new ScriptedPrompt; // installs itself: no dialog ever waits
    cartPath = work->path() + QStringLiteral("/game.sms");
    const std::string cart(32768, '\x5a');
    writeBytes(cartPath, cart.data(), cart.size());
    discPath = work->path() + QStringLiteral("/disc.iso");
    operatest::OperaImage img;
    img.addFile(img.addDir(0, "System"), "kernel", std::string(3000, 'k'));
    const std::string disc = img.build();
    writeBytes(discPath, disc.data(), disc.size());
    AXObject config{AString("marlith")};
    std::unique_ptr<dumpLibrary> owner = makeLibrary(config);
    dumpLibrary &lib = *owner;
    lib.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
    cartSignature = signatureOf(lib, 0, cartPath);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    if (data[0] & 1)
        treeCache(data + 1, size - 1);
    else
        recording(data + 1, size - 1);
    return 0;
}
