// A library tree over a fresh working folder: the tree's folders, dumps and
// recordings live in a temporary directory made current for the test, its
// configuration node in a tree of the test's own. Tasks announced through
// gen_task are either held (to be run later) or run on a real pool until it
// is empty.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "axobject.h"
#include "dltasks.h"
#include "dumplibrary.h"
#include "platform.h"
#include "recording_format.h"
#include "savestate_format.h"
#include "skin.h"
#include "taskpool.h"

namespace treetest {

// Fills the bytes from a fixed formula seeded by seed, taking the top byte of each step. The same
// seed always gives the same bytes, and different seeds give files with different content.
inline QByteArray patternBytes(int size, uint32_t seed)
{
    QByteArray b(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

// md5sum / sha1sum of a file, as the tools print them.
inline QString toolDigest(const char *tool, const QString &path)
{
    // Returns the first space-separated field of the tool's output. It returns an empty string if
    // the tool does not finish within 10 seconds or fails to start.
    QProcess p;
    p.start(QString::fromLatin1(tool), {path});
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0);
}

// Encodes the picture as PNG into a byte array in memory, with no file involved.
inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A raw chunk head (no checks), for damaged recordings.
inline QByteArray rawHead(uint32_t tag, uint32_t flags, uint32_t nameLength, uint32_t total)
{
    // The fields are stored as given into saveStateChunk::kSize bytes, with no name or body after
    // them. Callers append whatever follows.
    saveStateChunk h;
    h.tag = tag;
    h.flags = flags;
    h.nameLength = nameLength;
    h.totalLength = total;
    QByteArray out(saveStateChunk::kSize, '\0');
    h.store(reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

// Builds a well-formed chunk with the library's own writer and copies its bytes into a QByteArray.
inline QByteArray chunk(uint32_t tag, const QByteArray &name, const QByteArray &payload = {})
{
    const AData bytes = plainRecordingChunk(tag, AString(name.constData(), name.size()),
                                            AData(payload.constData(), payload.size()));
    return QByteArray(reinterpret_cast<const char *>(bytes.constData()), bytes.size());
}

// The head of a recording as the recorder writes it.
inline QByteArray recordingHead(const QByteArray &platformVersion)
{
    return chunk(kTagRecr, "2.1") + chunk(kTagPver, platformVersion);
}

class TreeTest : public ::testing::Test
{
protected:
    // The working folder is made current so that relative folders the tree creates land inside it.
    // workPath is read back from currentPath so that path() gives the same form of the path the
    // tree reports. Tasks are only collected here, and runTasks runs them.
    TreeTest()
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(work.path());
        workPath = QDir::currentPath();
        loadSkin(workPath + QStringLiteral("/skin"));
        library = std::make_unique<dumpLibrary>(config.node("Library"));
        QObject::connect(library.get(), &dumpLibrary::gen_task,
                         [this](TaskBase *task) { tasks.push_back(task); });
    }
    // Any task still running is waited for before the library is destroyed. The old current folder
    // is restored only after that.
    ~TreeTest() override
    {
        for (TaskBase *t : tasks)
            if (t->isRunning())
                t->waitEnded();
        library.reset();
        QDir::setCurrent(previousDir);
    }

    QString path(const QString &name) const { return workPath + QLatin1Char('/') + name; }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return p;
    }

    // Any name other than the first three falls through to the Jaguar platform.
    void usePlatform(const char *name)
    {
        const QString n = QString::fromLatin1(name);
        PlatformInfo info = n == "3DO"            ? platformInfo3DO()
                            : n == "SMS"          ? platformInfoSMS()
                            : n == "ColecoVision" ? platformInfoColecoVision()
                                                  : platformInfoJaguar();
        library->setPlatform(n, info.media);
    }

    // Runs every task announced so far on a pool and waits for it to empty.
    void runTasks()
    {
        // The pending tasks are swapped out first, so tasks announced while these run wait for the
        // next call. With none pending it returns at once, because the pool would never signal
        // empty.
        TaskPoolControl pool;
        bool empty = false;
        QObject::connect(&pool, &TaskPoolControl::signal_empty, [&] { empty = true; });
        std::vector<TaskBase *> now;
        now.swap(tasks);
        if (now.empty())
            return;
        for (TaskBase *t : now)
            pool.addTask(t);
        QElapsedTimer clock;
        clock.start();
        // Events are polled for up to 20 seconds so that queued task signals are delivered. The
        // final processEvents call flushes whatever the emptying left queued.
        while (!empty && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(empty);
        QApplication::processEvents();
    }

    // Finds a slot folder by the slot index stored under KeyRole, skipping the saves and
    // recordings folders. It returns nullptr when no folder has that index.
    QTreeWidgetItem *folder(int slot) const
    {
        for (int i = 0; i < library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *it = library->topLevelItem(i);
            if (dumpLibrary::itemKind(it) == dumpLibrary::slotItem &&
                it->data(0, dumpLibrary::KeyRole).toInt() == slot)
                return it;
        }
        return nullptr;
    }

    QStringList childTexts(QTreeWidgetItem *parent) const
    {
        QStringList out;
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }

    AXObject *slotConfig(const char *platform, const char *slot)
    {
        // Uses find, so it returns nullptr when the slot node does not exist. listDump, by
        // contrast, creates the node.
        return config.find(AString("Library/Platform-") + AString(platform) + AString("/") + AString(slot));
    }

    // The dump nodes of a slot, by path.
    QStringList dumpPaths(const char *platform, const char *slot)
    {
        QStringList out;
        AXObject *s = slotConfig(platform, slot);
        if (!s)
            return out;
        const AXObject::ChildList dumps = s->childrenNamed("Dump");
        for (int i = 0; i < dumps.length(); ++i)
            out << dumps.at(i)->attribute("path").toString().toQString();
        return out;
    }

    // A dump node with a made-up signature, as a finished task leaves it.
    AXObject *listDump(const char *platform, const char *slot, const QString &file, const char *md5,
                       const char *sha1, int64_t size)
    {
        AXObject *s = config.node(AString("Library/Platform-") + AString(platform) + AString("/") +
                                  AString(slot));
        // The dump node is chosen by dumpSelector(file), the same selector the select test uses to
        // find and delete it. Listing the same file twice therefore reuses one node.
        AXObject *d = s->node(dumpLibrary::dumpSelector(file));
        d->setAttribute("path", AString(file));
        d->setAttribute("size", AVariant(size));
        d->setAttribute("fast-md5", AString(md5));
        d->setAttribute("md5", AString(md5));
        d->setAttribute("sh1", AString(sha1));
        return d;
    }

    QTemporaryDir work;
    QString previousDir;
    QString workPath;
    AXObject config{AString("marlith")};
    std::unique_ptr<dumpLibrary> library;
    std::vector<TaskBase *> tasks;
};

} // namespace treetest
