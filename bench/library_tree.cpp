// The library tree's two heavy paths on an SMS library of 32 KiB
// cartridges: a full rebuild of 500 dumps (every ROM item opens its image
// through the adapter factory; the goal is at least 30 rebuilds a second),
// and adding a folder through addFile with the real task pool until it runs
// empty, each completion storing its signature and rebuilding the tree (at
// least 20 items a second for 100 and for 1,000 dumps). Offscreen widgets;
// the pool's threads make the adding figures wall-clock time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "axobject.h"
#include "dumplibrary.h"
#include "platform.h"
#include "skin.h"
#include "taskpool.h"

namespace {

QByteArray cartridge(uint32_t seed)
{
    QByteArray b(32768, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (int i = 0; i < b.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

// A working folder with n cartridges in "roms/".
struct Folder
{
    QTemporaryDir dir;
    QStringList files;

    explicit Folder(int n)
    {
        QDir(dir.path()).mkpath(QStringLiteral("roms"));
        for (int i = 0; i < n; ++i) {
            const QString path = dir.path() + QStringLiteral("/roms/Game %1.sms").arg(i, 4, 10, QChar('0'));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(cartridge(uint32_t(i)));
            files << path;
        }
    }
};

void BM_RebuildSms500(benchmark::State &state)
{
    const int n = 500;
    Folder folder(n);
    const QString keep = QDir::currentPath();
    QDir::setCurrent(folder.dir.path());
    AXObject config{AString("marlith")};
    AXObject *slot = config.node("Library/Platform-SMS/CARTRIDGE");
    for (int i = 0; i < n; ++i) {
        AXObject *d = slot->node(dumpLibrary::dumpSelector(folder.files[i]));
        d->setAttribute("path", AString(folder.files[i]));
        d->setAttribute("size", AVariant(int64_t(32768)));
        const AString hex = AString::numberPadded(uint32_t(i), 32, 16, '0', false);
        d->setAttribute("fast-md5", hex);
        d->setAttribute("md5", hex);
        d->setAttribute("sh1", hex + AString("00000000"));
    }
    {
        dumpLibrary library(config.node("Library"));
        const ATArray<MediaSlotInfo> media = platformInfoSMS().media;
        library.setPlatform(QStringLiteral("SMS"), media);
        for (auto _ : state)
            library.setPlatform(QStringLiteral("SMS"), media);
        state.counters["rebuilds/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["items"] = library.topLevelItem(0)->childCount();
    }
    QDir::setCurrent(keep);
}

void BM_AddFolderSms(benchmark::State &state)
{
    const int n = int(state.range(0));
    Folder folder(n);
    const QString keep = QDir::currentPath();
    QDir::setCurrent(folder.dir.path());
    for (auto _ : state) {
        AXObject config{AString("marlith")};
        dumpLibrary library(config.node("Library"));
        TaskPoolControl pool;
        QObject::connect(&library, &dumpLibrary::gen_task, &pool, &TaskPoolControl::addTask);
        bool empty = false;
        QObject::connect(&pool, &TaskPoolControl::signal_empty, [&] { empty = true; });
        library.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
        for (const QString &file : folder.files)
            library.addFile(0, file);
        while (!empty)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
        AXObject *slot = config.find("Library/Platform-SMS/CARTRIDGE");
        if (!slot || slot->childrenNamed("Dump").length() != n)
            state.SkipWithError("not every dump was listed");
    }
    state.counters["items/s"] =
        benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
    QDir::setCurrent(keep);
}

} // namespace

BENCHMARK(BM_RebuildSms500)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AddFolderSms)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initShellResources();
    loadSkin(QDir::tempPath() + QStringLiteral("/no-skin"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
