// The three library jobs run on their threads against real files, counting
// adapters and the archive reader.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "adigest.h"
#include "afile.h"
#include "atranslation.h"
#include "binarfile.h"
#include "dltasks.h"
#include "dumpadapter_3do_cd.h"
#include "file_faults.h"
#include "opera_image.h"
#include "tasks_rig.h"

using namespace taskrig;

namespace {

constexpr int MiB = 1024 * 1024;

AFile *openRead(const std::string &path)
{
    AFile *f = new AFile(a(path));
    f->open(AFileProto::Read);
    return f;
}

// Runs the task on its thread and waits for it.
void runToEnd(TaskBase &task)
{
    task.start();
    ASSERT_TRUE(task.wait(60000));
    task.waitEnded();
}

dumpSignature unpacked(const QString &hex)
{
    dumpSignature s;
    s.unpack(AData::fromHex(hex.toLatin1().constData()));
    return s;
}

std::string hashOf(const char *tool, const std::string &path)
{
    return firstWord(commandOutput(std::string(tool) + " " + shellQuote(path)));
}

AString g_isoTarget;
AString isoTargetAnswer(const AString &, const AString &, const AString &) { return g_isoTarget; }

// A 3DO disc image one block short, as the repair command opens it when the
// user has chosen target for its complete ISO.
dumpAdapter3DOcd *discToRepair(const std::string &shortImage, const QString &target)
{
    g_isoTarget = AString(target);
    gDumpSaveNameHook = isoTargetAnswer;
    auto *adapter = new dumpAdapter3DOcd(new MemFile(shortImage), 1);
    gDumpSaveNameHook = nullptr;
    return adapter;
}

} // namespace

TEST(TaskTitles, BaseNameEndsAtFirstDot)
{
    TaskBase base;
    EXPECT_EQ(base.name(), "Unknown");
    dlTaskAddFile add(nullptr, nullptr, "/games/cd/Disc.part1.bin", 0);
    dlTaskMkBinar pack(nullptr, nullptr, "/out/Disc.part1.bin", "3DO", "CD-ROM", 0);
    dlTaskRip rip(nullptr, nullptr, "relative/Disc.part1.bin");
    EXPECT_EQ(add.name(), "CRC - Disc");
    EXPECT_EQ(pack.name(), "PACK - Disc");
    EXPECT_EQ(rip.name(), "RIP - Disc");
    EXPECT_EQ(add.progress.load(), 0);
    EXPECT_FALSE(add.abort.load());
}

// Chunk boundaries: empty, below, at and across 4 MiB, and two full chunks
// with a tail.  The signature must be the adapter's own, and its digests
// those of the system tools.
TEST(TaskAddFile, SignsEverySizeLikeTheAdapterAndTheTools)
{
    struct Case
    {
        int64_t size;
        int progress;
    };
    const Case cases[] = {{0, 0},           {1, 0},           {4 * MiB - 1, 0},
                          {4 * MiB, 100},   {4 * MiB + 1, 99}, {9 * MiB, 88}};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir.filePath(QString("image-%1.bin").arg(c.size)).toStdString();
        writeWholeFile(path, pseudoRandomBytes(size_t(c.size), uint32_t(c.size)));

        dumpAdapter fresh(openRead(path));
        const dumpSignature expected = fresh.computeSignature(false);

        dlTaskAddFile task(nullptr, new dumpAdapter(openRead(path)), QString::fromStdString(path), 3);
        QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
        runToEnd(task);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy[0][0].toString().toStdString(), path);
        EXPECT_EQ(spy[0][1].toInt(), 3);
        const QString hex = spy[0][2].toString();
        EXPECT_EQ(hex.toStdString(), hexOf(expected.pack()));
        EXPECT_EQ(hex, hex.toLower());
        EXPECT_EQ(task.adapter, nullptr);
        EXPECT_EQ(task.progress.load(), c.progress);

        const dumpSignature got = unpacked(hex);
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(hexOf(got.md5), hashOf("md5sum", path));
        EXPECT_EQ(hexOf(got.sha1), hashOf("sha1sum", path));
        EXPECT_EQ(got.fastMd5, got.md5); // the base adapter's quick digest is the whole MD5
    }
}

TEST(TaskAddFile, EmptyDumpGetsTheDigestsOfNoData)
{
    dlTaskAddFile task(nullptr, new dumpAdapter(new MemFile()), "empty.bin", 0);
    QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
    runToEnd(task);
    ASSERT_EQ(spy.count(), 1);
    const dumpSignature got = unpacked(spy[0][2].toString());
    EXPECT_EQ(got.size, 0);
    EXPECT_EQ(hexOf(got.md5), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexOf(got.sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// A stop (before the start or between chunks) is nobody's fault: neither
// a signature nor a failure is sent.
TEST(TaskAddFile, AbortSendsNothing)
{
    int deleted = 0;
    MemFile *file = new MemFile(pseudoRandomBytes(5 * MiB, 1), AFileProto::Read, &deleted);
    {
        dlTaskAddFile task(nullptr, new dumpAdapter(file), "a.bin", 0);
        QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
        QSignalSpy failed(&task, &dlTaskAddFile::signal_fileFailed);
        task.abort = true;
        runToEnd(task);
        EXPECT_EQ(file->reads, 0);
        EXPECT_EQ(spy.count(), 0);
        EXPECT_EQ(failed.count(), 0);
        EXPECT_NE(task.adapter, nullptr);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1); // the task's destructor took the adapter with it

    dlTaskAddFile during(nullptr, nullptr, "b.bin", 0);
    during.adapter = new AbortingAdapter(new MemFile(pseudoRandomBytes(9 * MiB, 7)), &during.abort,
                                         dlTaskAddFile::Chunk, 1);
    QSignalSpy spy(&during, &dlTaskAddFile::signal_fileComplete);
    QSignalSpy failed(&during, &dlTaskAddFile::signal_fileFailed);
    runToEnd(during);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(failed.count(), 0);
}

// A read that falls short puts the adapter back and sends the failure with
// how far the pass got, never a signature of part of the data.
TEST(TaskAddFile, ShortReadPutsTheAdapterBackAndSaysWhereItStopped)
{
    int deleted = 0;
    MemFile *file = new MemFile(pseudoRandomBytes(9 * MiB, 2), AFileProto::Read, &deleted);
    file->failRead = 1; // the second 4 MiB chunk comes back half
    dumpAdapter *adapter = new dumpAdapter(file);
    ASSERT_TRUE(adapter->seek(12345));
    {
        dlTaskAddFile task(nullptr, adapter, "a.bin", 4);
        QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
        QSignalSpy failed(&task, &dlTaskAddFile::signal_fileFailed);
        runToEnd(task);
        EXPECT_EQ(spy.count(), 0);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed[0][0].toString(), "a.bin");
        EXPECT_EQ(failed[0][1].toInt(), 4);
        EXPECT_EQ(failed[0][2].toString(),
                  QString::fromUtf8("файл не читается до конца: прочитано 6291456 байт из 9437184"));
        EXPECT_EQ(file->reads, 2);
        ASSERT_EQ(task.adapter, adapter);
        EXPECT_EQ(adapter->pos(), 12345);
        EXPECT_EQ(task.progress.load(), 44); // after the one good chunk
    }
    EXPECT_EQ(deleted, 1);

    // The tail after the last whole chunk, and a dump shorter than a chunk.
    const struct
    {
        int64_t size;
        int failRead;
        const char *why;
    } tails[] = {
        {4 * MiB + 1000, 1, "прочитано 4194804 байт из 4195304"},
        {1000, 0, "прочитано 500 байт из 1000"},
    };
    for (const auto &t : tails) {
        SCOPED_TRACE(t.size);
        MemFile *f = new MemFile(pseudoRandomBytes(size_t(t.size), 3));
        f->failRead = t.failRead;
        dlTaskAddFile task(nullptr, new dumpAdapter(f), "t.bin", 0);
        QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
        QSignalSpy failed(&task, &dlTaskAddFile::signal_fileFailed);
        runToEnd(task);
        EXPECT_EQ(spy.count(), 0);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_TRUE(failed[0][2].toString().endsWith(QString::fromUtf8(t.why)))
            << failed[0][2].toString().toStdString();
    }
}

// An adapter whose image is not open has no size and cannot seek: it gets
// no signature rather than one of size -1, and says the file is unreadable.
TEST(TaskAddFile, ClosedImageIsReportedUnreadable)
{
    MemFile *file = new MemFile(pseudoRandomBytes(1000, 5), 0);
    dlTaskAddFile task(nullptr, new dumpAdapter(file), "closed.bin", 0);
    QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
    QSignalSpy failed(&task, &dlTaskAddFile::signal_fileFailed);
    runToEnd(task);
    EXPECT_EQ(spy.count(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][2].toString(), QString::fromUtf8("файл не читается"));
    EXPECT_NE(task.adapter, nullptr);
}

TEST(TaskAddFile, HashesThroughADerivedDataView)
{
    const std::string bytes = pseudoRandomBytes(4 * MiB + 700, 3);
    const std::string view = bytes.substr(PrefixAdapter::Hidden);
    PrefixAdapter fresh(new MemFile(bytes));
    const dumpSignature expected = fresh.computeSignature(false);
    ADigest md5(ADigest::MD5);
    md5.update(view.data(), int(view.size()));
    ASSERT_EQ(expected.md5, md5.result());

    PrefixAdapter *adapter = new PrefixAdapter(new MemFile(bytes));
    ASSERT_TRUE(adapter->seek(100));
    dlTaskAddFile task(nullptr, adapter, "hidden.bin", 1);
    QSignalSpy spy(&task, &dlTaskAddFile::signal_fileComplete);
    runToEnd(task);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][2].toString().toStdString(), hexOf(expected.pack()));
    EXPECT_EQ(unpacked(spy[0][2].toString()).size, int64_t(view.size()));
}

// The copy is the data view: plain files of several sizes (an existing
// longer target is cut), and an archive, whose plain image comes back.
TEST(TaskRip, CopiesTheDataView)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const int sizes[] = {0, 1, 65536, 65536 * 3 + 7, 1000000};
    for (int size : sizes) {
        SCOPED_TRACE(size);
        const std::string source = dir.filePath(QString("src-%1.bin").arg(size)).toStdString();
        const std::string target = dir.filePath(QString("rip-%1.iso").arg(size)).toStdString();
        const std::string bytes = pseudoRandomBytes(size_t(size), uint32_t(size) + 7);
        writeWholeFile(source, bytes);
        writeWholeFile(target, std::string(size_t(size) + 5000, 'x'));
        dlTaskRip task(nullptr, new dumpAdapter(openRead(source)), QString::fromStdString(target));
        task.abort = size % 2 == 1; // a stopped rip still copies everything
        runToEnd(task);
        EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(target)));
        EXPECT_EQ(readWholeFile(target), bytes);
        EXPECT_LT(task.progress.load(), 100);
        EXPECT_NE(task.adapter, nullptr); // a rip keeps its adapter until deleted
    }
}

TEST(TaskRip, ArchiveSourceGivesThePlainImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("game.bin").toStdString();
    const std::string archive = dir.filePath("game.binar").toStdString();
    const std::string target = dir.filePath("game.iso").toStdString();
    std::string bytes = pseudoRandomBytes(50000, 9);
    bytes += std::string(30000, '\0'); // something the codec shrinks
    writeWholeFile(source, bytes);
    {
        dumpAdapter plain(openRead(source));
        ASSERT_TRUE(binArWrite(&plain, a(archive), u"3DO", u"CD-ROM", nullptr, nullptr));
    }
    dumpAdapter *adapter = new dumpAdapter(new binArFile(a(archive)));
    ASSERT_TRUE(adapter->isBinar());
    dlTaskRip task(nullptr, adapter, QString::fromStdString(target));
    runToEnd(task);
    EXPECT_EQ(readWholeFile(target), bytes);
}

TEST(TaskRip, TargetThatCannotBeOpenedGetsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MemFile *file = new MemFile(pseudoRandomBytes(1000, 4));
    const QString target = dir.filePath("missing-folder/out.iso");
    dlTaskRip task(nullptr, new dumpAdapter(file), target);
    runToEnd(task);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(file->reads, 0);
    // A folder in the target's place is not opened either.
    dlTaskRip onFolder(nullptr, new dumpAdapter(new MemFile("abc")), dir.path());
    runToEnd(onFolder);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

// A clone or an archive that cannot be written says which file and why in
// the user's words, and leaves the target as it was; a link at the target's
// name is replaced, never written through.
TEST(TaskWrites, AFailedWriteIsToldAndALinkIsNeverFollowed)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    const std::string source = dir.filePath("cart.rom").toStdString();
    const std::string bytes = pseudoRandomBytes(2048 * 40, 8);
    writeWholeFile(source, bytes);
    const std::string old = dir.filePath("old.bin").toStdString();
    writeWholeFile(old, "old");
    struct Case
    {
        const char *what;
        QString target;
        int error;
        const char *reason;
    };
    const Case cases[] = {
        {"a missing folder", dir.filePath("none/out.bin"), ENOENT, "нет папки, в которой он должен лежать"},
        {"a folder at the name", outside.path(), EISDIR, "на его месте папка"},
        {"the file-size limit", QString::fromStdString(old), EFBIG,
         "файл больше, чем этому процессу разрешено записывать"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        dlTaskRip rip(nullptr, new dumpAdapter(openRead(source)), c.target);
        dlTaskMkBinar pack(nullptr, new dumpAdapter(openRead(source)), c.target, "SMS", "CARTRIDGE", 0);
        for (TaskBase *task : {static_cast<TaskBase *>(&rip), static_cast<TaskBase *>(&pack)}) {
            QSignalSpy failed(task, &TaskBase::signal_writeFailed);
            {
                FileSizeLimit limit(20000);
                runToEnd(*task);
            }
            ASSERT_EQ(failed.count(), 1);
            EXPECT_EQ(failed[0][0].toString(), c.target);
            // The task hands over the number; the GUI thread words it.
            EXPECT_EQ(failed[0][1].toInt(), c.error);
            EXPECT_EQ(fileErrorText(failed[0][1].toInt(), AString(c.target)).toQString(),
                      QString::fromUtf8(c.reason));
        }
        EXPECT_EQ(readWholeFile(old), "old");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"cart.rom", "old.bin"}));

    const std::string victim = outside.filePath("victim.bin").toStdString();
    writeWholeFile(victim, "keep");
    const QString target = dir.filePath("clone.bin");
    ASSERT_TRUE(QFile::link(QString::fromStdString(victim), target));
    dlTaskRip rip(nullptr, new dumpAdapter(openRead(source)), target);
    QSignalSpy failed(&rip, &TaskBase::signal_writeFailed);
    runToEnd(rip);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(readWholeFile(target.toStdString()), bytes);
    EXPECT_EQ(readWholeFile(victim), "keep");
}

TEST(TaskMkBinar, WritesAnArchiveThatReadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("cart.rom").toStdString();
    const QString target = dir.filePath("cart.binar");
    const std::string bytes = pseudoRandomBytes(2048 * 40 + 100, 5);
    writeWholeFile(source, bytes);
    dumpAdapter fresh(openRead(source));
    const dumpSignature expected = fresh.computeSignature(false);

    dlTaskMkBinar task(nullptr, new dumpAdapter(openRead(source)), target, "Jaguar", "Cartridge", 2);
    QSignalSpy spy(&task, &dlTaskMkBinar::signal_binarComplete);
    runToEnd(task);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toString(), target);
    EXPECT_EQ(spy[0][1].toInt(), 2);
    EXPECT_EQ(task.adapter, nullptr);

    binArFile archive{AString(target)};
    ASSERT_EQ(archive.size(), int64_t(bytes.size()));
    EXPECT_TRUE(archive.storedSignature() == expected);
    EXPECT_EQ(std::string(archive.platformName().constData()), "Jaguar");
    EXPECT_EQ(std::string(archive.slotName().constData()), "Cartridge");
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(archive.read(&back[0], int(back.size())), int(bytes.size()));
    EXPECT_EQ(back, bytes);
}

TEST(TaskMkBinar, AbortDuringTheRunSendsNothingAndLeavesNoFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("cart.rom").toStdString();
    const QString target = dir.filePath("cart.binar");
    writeWholeFile(source, pseudoRandomBytes(2048 * 40, 6));
    dlTaskMkBinar task(nullptr, nullptr, target, "Jaguar", "Cartridge", 0);
    task.adapter = new AbortingAdapter(openRead(source), &task.abort, 2048, 5);
    QSignalSpy spy(&task, &dlTaskMkBinar::signal_binarComplete);
    QSignalSpy failed(&task, &TaskBase::signal_writeFailed);
    runToEnd(task);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(failed.count(), 0) << "a stop is no failed write";
    EXPECT_GT(task.progress.load(), 0); // it did get going
    EXPECT_NE(task.adapter, nullptr);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"cart.rom"});
}

// Completions leave on the task's thread and arrive, queued, on the GUI
// thread, as the library receives them.
TEST(TaskThreads, CompletionsCrossToTheGuiThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("x.bin").toStdString();
    writeWholeFile(source, pseudoRandomBytes(5000, 8));
    QObject library;
    QThread *const gui = QThread::currentThread();

    auto check = [&](auto *task, auto signal) {
        std::atomic<QThread *> emittedOn{nullptr};
        QThread *receivedOn = nullptr;
        QObject::connect(task, signal, task, [&] { emittedOn = QThread::currentThread(); },
                         Qt::DirectConnection);
        QObject::connect(task, signal, &library, [&] { receivedOn = QThread::currentThread(); });
        task->start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return receivedOn != nullptr; }, 10000));
        task->waitEnded();
        EXPECT_EQ(emittedOn.load(), task);
        EXPECT_EQ(receivedOn, gui);
    };
    dlTaskAddFile add(&library, new dumpAdapter(openRead(source)), "x.bin", 0);
    check(&add, &dlTaskAddFile::signal_fileComplete);
    dlTaskMkBinar pack(&library, new dumpAdapter(openRead(source)), dir.filePath("x.binar"), "SMS",
                       "Cartridge", 0);
    check(&pack, &dlTaskMkBinar::signal_binarComplete);
}

// A task that cannot write (a copy, a pack, a repaired disc's ISO) hands
// over the error number only: the GUI thread, translating texts of its own
// meanwhile, words it.  A task that made the text would use the translation
// table from its own thread.
TEST(TaskThreads, WriteFailuresAreWordedOnTheGuiThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string source = dir.filePath("x.bin").toStdString();
    writeWholeFile(source, pseudoRandomBytes(200000, 9));
    const QString target = dir.filePath("x.out");
    operatest::OperaImage disc;
    disc.addFile(0, "big", pseudoRandomBytes(300000, 10));
    const std::string volume = disc.build();
    const std::string shortDisc = volume.substr(0, volume.size() - 2048);
    std::vector<std::unique_ptr<TaskBase>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.emplace_back(new dlTaskRip(nullptr, new dumpAdapter(openRead(source)), target));
        tasks.emplace_back(new dlTaskMkBinar(nullptr, new dumpAdapter(openRead(source)), target,
                                             "SMS", "Cartridge", 0));
        auto *iso = new dlTaskIso(nullptr, discToRepair(shortDisc, target));
        ASSERT_EQ(iso->target, target);
        tasks.emplace_back(iso);
    }
    std::vector<int> errors;
    for (auto &t : tasks) {
        QObject::connect(t.get(), &TaskBase::signal_writeFailed, t.get(),
                         [&errors](QString, int error) { errors.push_back(error); });
        if (auto *iso = qobject_cast<dlTaskIso *>(t.get()))
            QObject::connect(iso, &dlTaskIso::signal_isoComplete, iso,
                             [&errors](QString, bool written, int error) {
                                 EXPECT_FALSE(written);
                                 errors.push_back(error);
                             });
    }
    {
        FileSizeLimit limit(50000);
        for (auto &t : tasks)
            t->start();
        for (int i = 0; std::any_of(tasks.begin(), tasks.end(), [](auto &t) { return t->isRunning(); }); ++i)
            translate(AString("текст ") + AString::number(i));
        for (auto &t : tasks)
            t->waitEnded();
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(errors.size(), tasks.size());
    for (int error : errors)
        EXPECT_EQ(fileErrorText(error, AString(target)).toQString(),
                  QString::fromUtf8("файл больше, чем этому процессу разрешено записывать"));
    EXPECT_FALSE(QFileInfo::exists(target));
    // Nor any part of a target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.bin"});
}
