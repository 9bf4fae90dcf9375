// One running copy per working folder, and a configuration that survives a
// crash: the folder's lock (taken, refused while another copy holds it,
// taken over from a copy that died, refused with its name when something
// else stands at its path), a second copy that is told at start whose lock
// it met and writes nothing into the folder, and the configuration file
// written soon after each change the user makes.
#include <QAction>
#include <QElapsedTimer>
#include <QLockFile>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "afile.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "dumplibrary.h"
#include "prompt.h"
#include "savestation.h"
#include "shell_fixture.h"
#include "test_machine.h"
#include "wait_events.h"
#include "work_folder.h"

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Handles events for ms milliseconds.
void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool waitFor(const std::function<bool()> &done)
{
    return waitForEvents(done);
}

// The pid of a process that has ended.
pid_t deadPid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A running copy of this program (a child that waits on a pipe) for as
// long as it lives.
struct LiveCopy
{
    LiveCopy()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[1]);
            char c;
            while (read(fds[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(fds[0]);
        wakeUp = fds[1];
    }
    ~LiveCopy()
    {
        close(wakeUp);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    pid_t pid = -1;
    int wakeUp = -1;
};

// A lock file as this program writes it, naming pid (and host, when given,
// as the holder's computer).
QByteArray lockNaming(qint64 pid, const QByteArray &host = QByteArray())
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("made.lock"));
    QLockFile made(path);
    made.tryLock(0);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = f.readAll().split('\n');
    lines[0] = QByteArray::number(pid);
    if (!host.isEmpty()) {
        lines[2] = host;
        lines[3] = "another-machine-id";
    }
    return lines.join('\n');
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

TEST(WorkFolderLock, OneCopyHoldsTheFolderAndADeadCopysLockIsTakenOver)
{
    QTemporaryDir dir;
    const QString lockPath = workFolderLockPath(dir.path());
    {
        // Another live copy holds it.
        QLockFile other(lockPath);
        ASSERT_TRUE(other.tryLock(0));
        EXPECT_FALSE(claimWorkFolder(dir.path()));
        EXPECT_FALSE(workFolderWritable());
    }
    EXPECT_TRUE(claimWorkFolder(dir.path()));
    EXPECT_TRUE(workFolderWritable());
    EXPECT_TRUE(workFolderRefusal().isEmpty());
    EXPECT_TRUE(claimWorkFolder(dir.path())); // held already
    {
        QLockFile other(lockPath);
        EXPECT_FALSE(other.tryLock(0));
    }
    releaseWorkFolder();
    EXPECT_FALSE(QFileInfo::exists(lockPath));

    // A copy killed while it held the folder left its lock behind: the same
    // file, naming a process that is gone.
    writeBytes(lockPath, lockNaming(deadPid()));
    EXPECT_TRUE(claimWorkFolder(dir.path()));
    EXPECT_TRUE(workFolderWritable());
    releaseWorkFolder();
}

// What stands at the lock's path decides the claim: only a lock naming a
// live copy is another copy's hold; anything else that keeps the lock from
// being taken is named, with the path, and left as it was.
TEST(WorkFolderLock, WhatStandsAtTheLockPathIsNamed)
{
    LiveCopy copy;
    ASSERT_GT(copy.pid, 0);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere"));

    enum Setup { Lock, Folder, Fifo, Socket, Link, LinkedFolder, LinkedLock, Garbage, Empty, Unreadable, ReadOnly };
    struct Case
    {
        const char *what;
        Setup setup;
        QByteArray bytes;   // Lock, Garbage, LinkedLock: the file's bytes
        bool taken;
        QString refusal;    // %1: the lock's path, %2: the link's target
    };
    const QString blocked = u("Замок рабочей папки %1 не взят: ");
    const Case cases[] = {
        {"a live copy's lock", Lock, lockNaming(copy.pid), false,
         u("Рабочую папку занимает другая запущенная копия программы (процесс %1).").arg(copy.pid)},
        {"a copy's lock on another computer", Lock, lockNaming(copy.pid, "far-host"), false,
         u("Рабочую папку занимает копия программы на компьютере far-host (процесс %1).").arg(copy.pid)},
        {"a dead copy's lock", Lock, lockNaming(deadPid()), true, QString()},
        {"a lock naming another program's live process", Lock, lockNaming(getppid()), true, QString()},
        {"a folder", Folder, {}, false, blocked + u("на его месте папка.")},
        {"a FIFO", Fifo, {}, false, blocked + u("на его месте именованный канал.")},
        {"a socket", Socket, {}, false, blocked + u("на его месте сокет.")},
        {"a dangling link", Link, {}, false,
         blocked + u("на его месте символическая ссылка на несуществующий путь %2.")},
        {"a link to a folder", LinkedFolder, {}, false,
         blocked + u("на его месте символическая ссылка на папку %2.")},
        {"a link to a live copy's lock", LinkedLock, lockNaming(copy.pid), false,
         blocked + u("на его месте символическая ссылка на %2.")},
        {"a file of other text", Garbage, "<?xml version=\"1.0\"?>\n<root/>\n", false,
         blocked + u("на его месте файл не в формате замка.")},
        {"an empty file", Empty, {}, false, blocked + u("на его месте пустой файл.")},
        {"a long file that begins as a lock", Garbage, lockNaming(copy.pid) + QByteArray(1 << 16, 'x'),
         false, blocked + u("на его месте файл не в формате замка.")},
        // Permissions do not hold back the superuser: these two need another.
        {"a file that cannot be read", Unreadable, lockNaming(copy.pid), false,
         blocked + u("на его месте файл, который не прочитать: нет прав на чтение.")},
        // No lock can be made at all: nobody holds the folder, its writers
        // meet their own errors.
        {"a read-only folder", ReadOnly, {}, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.setup == Unreadable || c.setup == ReadOnly) && geteuid() == 0)
            continue;
        QTemporaryDir dir;
        const QString lockPath = workFolderLockPath(QDir(dir.path()).canonicalPath());
        const QByteArray lockName = QFile::encodeName(lockPath);
        QFile::remove(target);
        QDir(target).removeRecursively();
        int listener = -1;
        switch (c.setup) {
        case Lock:
        case Garbage:
            writeBytes(lockPath, c.bytes);
            break;
        case Empty:
            writeBytes(lockPath, QByteArray());
            break;
        case Unreadable:
            writeBytes(lockPath, c.bytes);
            ASSERT_TRUE(QFile::setPermissions(lockPath, QFileDevice::WriteOwner));
            break;
        case ReadOnly:
            ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkpath(lockPath));
            break;
        case Fifo:
            ASSERT_EQ(mkfifo(lockName.constData(), 0600), 0);
            break;
        case Socket: {
            listener = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un at{};
            at.sun_family = AF_UNIX;
            ASSERT_LT(size_t(lockName.size()), sizeof at.sun_path);
            memcpy(at.sun_path, lockName.constData(), size_t(lockName.size()));
            ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
            break;
        }
        case LinkedFolder:
            ASSERT_TRUE(QDir().mkpath(target));
            ASSERT_TRUE(QFile::link(target, lockPath));
            break;
        case LinkedLock:
            writeBytes(target, c.bytes);
            ASSERT_TRUE(QFile::link(target, lockPath));
            break;
        case Link:
            ASSERT_TRUE(QFile::link(target, lockPath));
            break;
        }
        struct stat before;
        ASSERT_EQ(lstat(lockName.constData(), &before), c.setup == ReadOnly ? -1 : 0);

        EXPECT_EQ(claimWorkFolder(dir.path()), c.taken);
        EXPECT_EQ(workFolderWritable(), c.taken);
        EXPECT_EQ(workFolderRefusal(), c.refusal.isEmpty()
                                           ? QString()
                                           : QString(c.refusal).replace(u("%1"), native(lockPath))
                                                 .replace(u("%2"), native(target)));
        if (c.setup == ReadOnly) {
            EXPECT_FALSE(QFileInfo::exists(lockPath));
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        } else if (c.taken) {
            // This copy's own lock now.
            EXPECT_TRUE(readBytes(lockPath).startsWith(QByteArray::number(getpid()) + '\n'));
        } else if (c.setup == Lock) {
            EXPECT_EQ(readBytes(lockPath), c.bytes);
        } else {
            // Looked at, never changed, followed or removed.
            struct stat after;
            ASSERT_EQ(lstat(lockName.constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(QFileInfo::exists(target), c.setup == LinkedFolder || c.setup == LinkedLock);
        }
        releaseWorkFolder();
        if (listener >= 0)
            close(listener);
    }
}

// A folder copied while its copy of the program runs carries the lock
// naming that copy; the start in the copy says whose it is and how to free
// the folder, and doing so frees it.
TEST(WorkFolderLock, ACopiedFolderSaysWhoseLockItIsAndHowToFreeIt)
{
    QTemporaryDir original;
    QTemporaryDir copied;
    QLockFile running(workFolderLockPath(original.path()));
    ASSERT_TRUE(running.tryLock(0));
    const QString lockPath = workFolderLockPath(QDir(copied.path()).canonicalPath());
    ASSERT_TRUE(QFile::copy(workFolderLockPath(original.path()), lockPath));

    EXPECT_FALSE(claimWorkFolder(copied.path()));
    const WorkFolderNotice notice = workFolderNotice();
    EXPECT_EQ(notice.text, u("Эта рабочая папка уже занята другой запущенной копией программы."));
    EXPECT_EQ(notice.informative,
              u("Её замок %1 называет работающий процесс %2. В этом сеансе в %3 не записываются "
                "настройки, коллекция, сохранённые состояния, энергонезависимая память, снимки "
                "экрана и записи.\n"
                "Если в этой папке не работает ни одна копия программы, удалите файл %1.")
                  .arg(native(lockPath), QString::number(getpid()),
                       native(QDir(copied.path()).canonicalPath())));
    releaseWorkFolder();

    ASSERT_TRUE(QFile::remove(lockPath));
    EXPECT_TRUE(claimWorkFolder(copied.path()));
    EXPECT_TRUE(workFolderWritable());
    EXPECT_TRUE(workFolderNotice().text.isEmpty());
    releaseWorkFolder();
}

class WorkFolderTest : public ShellTest
{
protected:
    ~WorkFolderTest() override
    {
        if (window && machine)
            window->frontend->releasePlatform();
        machine.reset();
        window.reset();
        releaseWorkFolder();
    }
    std::unique_ptr<TestMachine> machine;

    QString lockPath() const { return workFolderLockPath(folder()); }
    QString folder() const { return QDir(work.path()).canonicalPath(); }

    // Starts a window on the folder as it is: the start-up notice is told,
    // and nothing this session would write reaches the folder; a refused
    // write gives reason.
    void startsAndWritesNothing(const QString &told, const QString &reason)
    {
        const QByteArray config = "<?xml version=\"1.0\"?>\n<root Platform=\"SMS\"/>\n";
        writeFile(u("marlith.config.xml"), config);
        const QByteArray nvramBytes(64, 'n');
        writeFile(u("saves.ram"), nvramBytes);

        ScriptedPrompt prompt;
        MainWindow *w = makeWindow();
        ASSERT_EQ(prompt.calls.size(), 1);
        EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Message);
        EXPECT_EQ(prompt.calls[0].caption, u("Рабочая папка"));
        EXPECT_EQ(prompt.calls[0].text, told);
        EXPECT_FALSE(w->ownsWorkFolder);
        w->show();
        ASSERT_EQ(w->platformName, u("SMS"));

        // A change that the owner would store soon after.
        w->actMute->trigger();
        pump(MainWindow::kConfigWriteDelayMs * 2);

        // NVRAM goes back only into a folder this copy owns.
        auto *file = new AFile(AString(path(u("saves.ram"))));
        ASSERT_TRUE(file->open(AFileProto::Read | AFileProto::Write));
        w->frontend->mediaAdapters.insert(7, new dumpAdapter(file));
        const QByteArray fresh(64, 'X');
        EXPECT_FALSE(w->frontend->xStoreMedia(7, fresh.constData(), fresh.size()));
        delete w->frontend->mediaAdapters.take(7);
        EXPECT_EQ(readFile(u("saves.ram")), nvramBytes);

        // A quick screenshot is refused with the reason, a state and a
        // recording too.
        machine = std::make_unique<TestMachine>();
        w->frontend->setPlatform(machine.get());
        machine->runFrame();
        w->actPower->setChecked(true);
        prompt.calls.clear();
        w->actQuickScreen->trigger();
        ASSERT_EQ(prompt.calls.size(), 1);
        EXPECT_TRUE(prompt.calls[0].text.endsWith(QLatin1Char('\n') + reason))
            << prompt.calls[0].text.toStdString();
        EXPECT_TRUE(QDir(path(u("SMS"))).entryList(QDir::Files).isEmpty());
        EXPECT_EQ(dumpLibrary::writeFailure(QString(), saveStation::kFolderLocked),
                  reason + u(" В этом сеансе состояния здесь не сохраняются."));
        prompt.calls.clear();
        w->frontend->recStart(path(u("clip.recplay")));
        ASSERT_TRUE(waitFor([&] { return !prompt.calls.isEmpty(); }));
        EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Warning);
        EXPECT_EQ(prompt.calls[0].text, u("Запись не ведётся. ") + reason);
        EXPECT_FALSE(QFileInfo::exists(path(u("clip.recplay"))));
        w->frontend->releasePlatform();
        {
            QSignalBlocker quiet(w->actPower);
            w->actPower->setChecked(false);
        }
        machine.reset();

        closeWindow();
        EXPECT_EQ(readFile(u("marlith.config.xml")), config);
    }
};

TEST_F(WorkFolderTest, ASecondCopyIsToldAtStartAndWritesNothingIntoTheFolder)
{
    QLockFile first(workFolderLockPath(work.path()));
    ASSERT_TRUE(first.tryLock(0));
    const QString lock = QDir::toNativeSeparators(lockPath());
    const QString pid = QString::number(getpid());
    startsAndWritesNothing(
        u("Эта рабочая папка уже занята другой запущенной копией программы.\n"
          "Её замок %1 называет работающий процесс %2. В этом сеансе в %3 не записываются "
          "настройки, коллекция, сохранённые состояния, энергонезависимая память, снимки экрана "
          "и записи.\n"
          "Если в этой папке не работает ни одна копия программы, удалите файл %1.")
            .arg(lock, pid, QDir::toNativeSeparators(folder())),
        u("Рабочую папку занимает другая запущенная копия программы (процесс %1).").arg(pid));
}

// No copy holds a folder whose lock's place is taken by a folder, but none
// can keep the others out of it either: each is told what is there and
// writes nothing.
TEST_F(WorkFolderTest, AFolderAtTheLocksPathIsNamedAtStartAndNothingIsWritten)
{
    ASSERT_TRUE(QDir().mkpath(lockPath()));
    const QString lock = QDir::toNativeSeparators(lockPath());
    const QString reason = u("Замок рабочей папки %1 не взят: на его месте папка.").arg(lock);
    startsAndWritesNothing(
        u("Замок рабочей папки не взять: на его месте не файл замка.\n") + reason +
            u("\nЭто не замок другой копии программы, но без замка папку не защитить от второй "
              "копии. В этом сеансе в %1 не записываются настройки, коллекция, сохранённые "
              "состояния, энергонезависимая память, снимки экрана и записи.\n"
              "Уберите или переименуйте %2 и запустите программу снова.")
                .arg(QDir::toNativeSeparators(folder()), lock),
        reason);
    EXPECT_TRUE(QFileInfo(lockPath()).isDir());
}

// The window is left alive while its file is read, as a process killed at
// that moment would leave it; the next start reads that file.
TEST_F(WorkFolderTest, AnAttachmentIsStoredSoonAfterAndSurvivesAKill)
{
    ScriptedPrompt prompt;
    MainWindow *w = makeWindow();
    w->show();
    w->slot_plSMS();
    std::mt19937 rng(7);
    std::string cart(32768, '\0');
    for (auto &c : cart)
        c = char(rng());
    writeFile(u("game.sms"), QByteArray(cart.data(), int(cart.size())));
    const QString game = path(u("game.sms"));
    int slot = -1;
    for (int32_t i = 0; i < w->library->mediaSlots.length(); ++i)
        if (w->library->mediaSlots.at(i).name == AString("CARTRIDGE"))
            slot = i;
    ASSERT_GE(slot, 0);
    w->library->addFile(slot, game);

    auto item = [w, &game]() -> QTreeWidgetItem * {
        for (int i = 0; i < w->library->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = w->library->topLevelItem(i);
            for (int c = 0; c < top->childCount(); ++c)
                if (dumpLibrary::itemKey(top->child(c)) == game)
                    return top->child(c);
        }
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return item() != nullptr; }));
    // The signed dump is in the file soon after.
    EXPECT_TRUE(waitFor([&] { return readFile(u("marlith.config.xml")).contains(game.toUtf8()); }));

    // The user attaches it with a double click.
    QTreeWidgetItem *dump = item();
    dump->parent()->setExpanded(true);
    w->library->scrollToItem(dump);
    const QPoint at = w->library->visualItemRect(dump).center();
    QTest::mouseClick(w->library->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(w->library->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(w->library->slotNode(slot)->attribute("attach").toString().toQString(), game);
    // Gathered, not written at once...
    EXPECT_TRUE(w->configTimer->isActive());
    const QByteArray attached = "attach=\"" + game.toUtf8() + "\"";
    EXPECT_FALSE(readFile(u("marlith.config.xml")).contains(attached));
    // ...and written soon after.
    EXPECT_TRUE(waitFor([&] { return readFile(u("marlith.config.xml")).contains(attached); }))
        << readFile(u("marlith.config.xml")).toStdString();

    // "Killed" here: the next start, on the file as it is now.
    QTemporaryDir next;
    ASSERT_TRUE(QFile(path(u("marlith.config.xml"))).copy(next.path() + u("/marlith.config.xml")));
    closeWindow();
    QDir::setCurrent(next.path());
    w = makeWindow();
    w->show();
    EXPECT_EQ(w->platformName, u("SMS"));
    EXPECT_EQ(w->library->slotNode(slot)->attribute("attach").toString().toQString(), game);
    ASSERT_NE(w->library->attachedItem(), nullptr);
    EXPECT_EQ(dumpLibrary::itemKey(w->library->attachedItem()), game);
    closeWindow();
    releaseWorkFolder();
    QDir::setCurrent(work.path());
}

} // namespace
