// One running copy per working folder, and a configuration that survives a
// crash: the folder's lock (taken, refused while another copy holds it,
// taken over when no running copy holds it: a copy that died, a folder
// copied while its copy ran, a lock emptied by a power cut; refused with its
// name when something else stands at its path), a second copy that is told
// at start whose lock it met and writes nothing into the folder, and the
// configuration file written soon after each change the user makes.
#include <QAction>
#include <QElapsedTimer>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "afile.h"
#include "axobject.h"
#include "dumpadapter.h"
#include "dumplibrary.h"
#include "file_faults.h"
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
// long as it lives; given a path, it holds a native lock on that file (made
// when missing) as a running copy holds its lock. Given a lock's text too,
// it is a copy making its lock while another looks: it waits until another
// process opens the file (for at most 20 s), then takes its native lock and
// writes the text, its first line replaced by its own process id. Given a
// name, it runs under that name (which the system cuts to 15 bytes), as a
// copy of a program of that name.
struct LiveCopy
{
    explicit LiveCopy(const QString &holds = QString(), const QByteArray &writesOnceLookedAt = QByteArray(),
                      const char *runsAs = nullptr)
    {
        const QByteArray name = QFile::encodeName(holds);
        // Made here: the child allocates nothing.
        const QByteArray afterPid = writesOnceLookedAt.mid(writesOnceLookedAt.indexOf('\n'));
        int wake[2], ready[2];
        if (pipe(wake) != 0 || pipe(ready) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(wake[1]);
            close(ready[0]);
            if (runsAs && prctl(PR_SET_NAME, runsAs, 0, 0, 0) != 0)
                _exit(1);
            const bool late = !writesOnceLookedAt.isEmpty();
            int fd = -1, watch = -1;
            if (!name.isEmpty()) {
                fd = open(name.constData(), O_RDWR | O_CREAT, 0644);
                if (fd < 0)
                    _exit(1);
                if (late) {
                    watch = inotify_init1(IN_CLOEXEC);
                    if (watch < 0 || inotify_add_watch(watch, name.constData(), IN_OPEN) < 0)
                        _exit(1);
                } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                    _exit(1);
                }
            }
            char c = 1;
            while (write(ready[1], &c, 1) < 0 && errno == EINTR) {
            }
            if (late) {
                pollfd looked{watch, POLLIN, 0};
                while (poll(&looked, 1, 20000) < 0 && errno == EINTR) {
                }
                char text[4096];
                const int head = snprintf(text, sizeof text, "%d", int(getpid()));
                if (head <= 0 || size_t(head) + size_t(afterPid.size()) > sizeof text)
                    _exit(1);
                memcpy(text + head, afterPid.constData(), size_t(afterPid.size()));
                const ssize_t length = head + afterPid.size();
                if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, text, size_t(length)) != length)
                    _exit(1);
            }
            while (read(wake[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(wake[0]);
        close(ready[1]);
        wakeUp = wake[1];
        char c = 0;
        while (read(ready[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        holding = c == 1;
    }
    ~LiveCopy()
    {
        close(wakeUp);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    pid_t pid = -1;
    int wakeUp = -1;
    bool holding = false; // started, holding its file if it was given one
};

// A child of this program that has ended and is not reaped until it goes.
struct EndedCopy
{
    EndedCopy()
    {
        pid = fork();
        if (pid == 0)
            _exit(0);
        siginfo_t info;
        ended = pid > 0 && waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
    }
    ~EndedCopy()
    {
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }
    EndedCopy(const EndedCopy &) = delete;
    EndedCopy &operator=(const EndedCopy &) = delete;
    pid_t pid = -1;
    bool ended = false;
};

// True while some process holds a native lock on the file.
bool heldNatively(const QString &path)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

// Sets the file's modification time that many seconds back.
void age(const QString &path, double seconds)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ns = (long long)(now.tv_sec) * 1000000000LL + now.tv_nsec - (long long)(seconds * 1e9);
    const timespec then{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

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

// The name this process runs under.
QByteArray ownName()
{
    QByteArray name = readBytes(QStringLiteral("/proc/self/comm"));
    name.chop(1);
    return name;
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
    EXPECT_TRUE(heldNatively(lockPath));
    // The lock names this process, and last the name it runs under.
    const QList<QByteArray> lines = readBytes(lockPath).split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QByteArray::number(getpid()));
    EXPECT_EQ(lines[5], ownName());
    {
        QLockFile other(lockPath);
        EXPECT_FALSE(other.tryLock(0));
    }
    releaseWorkFolder();
    EXPECT_FALSE(QFileInfo::exists(lockPath));

    // A copy killed while it held the folder left its lock behind: the same
    // file, naming a process that is gone.
    {
        LiveCopy killed(lockPath);
        ASSERT_TRUE(killed.holding);
        writeBytes(lockPath, lockNaming(killed.pid));
        EXPECT_FALSE(claimWorkFolder(dir.path()));
        releaseWorkFolder();
    }
    EXPECT_TRUE(claimWorkFolder(dir.path()));
    EXPECT_TRUE(workFolderWritable());
    releaseWorkFolder();
}

// A lock that a live process holds natively is that copy's, whatever
// computer it names; one held before its text is written is a copy taking
// the folder right now.
TEST(WorkFolderLock, ALockALiveCopyHoldsIsRefusedWithItsProcess)
{
    struct Case
    {
        const char *what;
        const char *host; // the computer the lock names, "": this one
        bool written;
        const char *refusal; // %1: the holder's process
    };
    const Case cases[] = {
        {"a copy on this computer", "", true,
         "Рабочую папку занимает другая запущенная копия программы (процесс %1)."},
        {"a copy on another computer", "far-host", true,
         "Рабочую папку занимает копия программы на компьютере far-host (процесс %1)."},
        {"a copy that has not written its lock yet", "", false,
         "Рабочую папку занимает другая запущенная копия программы."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString lockPath = workFolderLockPath(dir.path());
        LiveCopy holder(lockPath);
        ASSERT_TRUE(holder.holding);
        const QByteArray bytes = c.written ? lockNaming(holder.pid, c.host) : QByteArray();
        writeBytes(lockPath, bytes);
        if (!c.written)
            age(lockPath, 3600);

        EXPECT_FALSE(claimWorkFolder(dir.path()));
        EXPECT_FALSE(workFolderWritable());
        EXPECT_EQ(workFolderRefusal(), u(c.refusal).replace(u("%1"), QString::number(holder.pid)));
        EXPECT_EQ(readBytes(lockPath), bytes);
        EXPECT_TRUE(heldNatively(lockPath));
        releaseWorkFolder();
    }
}

// What stands at the lock's path decides the claim: a regular file that no
// process holds is stale whatever it says, and taken over; anything else
// that keeps the lock from being taken is named, with the path, and left as
// it was.
TEST(WorkFolderLock, WhatStandsAtTheLockPathIsNamed)
{
    LiveCopy copy;
    ASSERT_TRUE(copy.holding);
    QTemporaryDir outside;
    const QString target = outside.filePath(QStringLiteral("elsewhere"));

    enum Setup { Lock, Folder, Fifo, Socket, Link, LinkedFolder, LinkedLock, NewFile, Unreadable, ReadOnly };
    struct Case
    {
        const char *what;
        Setup setup;
        QByteArray bytes;   // Lock, NewFile, LinkedLock, Unreadable, ReadOnly: the file's bytes
        bool taken;
        QString refusal;    // %1: the lock's path, %2: the link's target
    };
    const QString blocked = u("Замок рабочей папки %1 не взят: ");
    const Case cases[] = {
        // Copied along with a folder while its copy ran there.
        {"a copied lock of a live copy", Lock, lockNaming(copy.pid), true, QString()},
        {"a copied lock of this very process", Lock, lockNaming(getpid()), true, QString()},
        {"a copied lock of a copy on another computer", Lock, lockNaming(copy.pid, "far-host"), true, QString()},
        {"a dead copy's lock", Lock, lockNaming(deadPid()), true, QString()},
        {"a lock naming another program's live process", Lock, lockNaming(getppid()), true, QString()},
        // Left by a power cut: empty, or blocks of zeros.
        {"an empty file", Lock, {}, true, QString()},
        {"a file of zeros", Lock, QByteArray(512, '\0'), true, QString()},
        {"a file of other text", Lock, "<?xml version=\"1.0\"?>\n<root/>\n", true, QString()},
        // Left alone until old enough to be stale.
        {"an empty file made 9.5 s ago that nobody takes", NewFile, {}, true, QString()},
        {"a folder", Folder, {}, false, blocked + u("на его месте папка.")},
        {"a FIFO", Fifo, {}, false, blocked + u("на его месте именованный канал.")},
        {"a socket", Socket, {}, false, blocked + u("на его месте сокет.")},
        {"a dangling link", Link, {}, false,
         blocked + u("на его месте символическая ссылка на несуществующий путь %2.")},
        {"a link to a folder", LinkedFolder, {}, false,
         blocked + u("на его месте символическая ссылка на папку %2.")},
        {"a link to a stale lock", LinkedLock, lockNaming(deadPid()), false,
         blocked + u("на его месте символическая ссылка на %2.")},
        {"a long file that begins as a lock", Lock, lockNaming(deadPid()) + QByteArray(1 << 16, 'x'),
         false, blocked + u("на его месте файл не в формате замка.")},
        // Permissions do not hold back the superuser: these need another.
        {"a file that cannot be read", Unreadable, lockNaming(copy.pid), false,
         blocked + u("на его месте файл, который не прочитать: нет прав на чтение.")},
        // No lock can be made at all: nobody holds the folder, its writers
        // meet their own errors.
        {"a read-only folder", ReadOnly, {}, true, QString()},
        {"a read-only folder with a stale lock", ReadOnly, lockNaming(deadPid()), true, QString()},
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
        const bool hasFile = c.setup == Lock || c.setup == NewFile || c.setup == Unreadable ||
                             (c.setup == ReadOnly && !c.bytes.isEmpty());
        if (hasFile) {
            writeBytes(lockPath, c.bytes);
            age(lockPath, c.setup == NewFile ? 9.5 : 3600);
        }
        int listener = -1;
        switch (c.setup) {
        case Lock:
        case NewFile:
            break;
        case Unreadable:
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
            age(target, 3600);
            ASSERT_TRUE(QFile::link(target, lockPath));
            break;
        case Link:
            ASSERT_TRUE(QFile::link(target, lockPath));
            break;
        }
        struct stat before;
        const bool nothing = c.setup == ReadOnly && !hasFile;
        ASSERT_EQ(lstat(lockName.constData(), &before), nothing ? -1 : 0);

        EXPECT_EQ(claimWorkFolder(dir.path()), c.taken);
        EXPECT_EQ(workFolderWritable(), c.taken);
        EXPECT_EQ(workFolderRefusal(), c.refusal.isEmpty()
                                           ? QString()
                                           : QString(c.refusal).replace(u("%1"), native(lockPath))
                                                 .replace(u("%2"), native(target)));
        if (c.setup == ReadOnly) {
            // Nothing made, nothing taken away.
            EXPECT_EQ(QFileInfo::exists(lockPath), hasFile);
            EXPECT_EQ(readBytes(lockPath), c.bytes);
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        } else if (c.taken) {
            // This copy's own lock now, held as a running copy holds it.
            EXPECT_TRUE(readBytes(lockPath).startsWith(QByteArray::number(getpid()) + '\n'));
            EXPECT_TRUE(heldNatively(lockPath));
        } else {
            // Looked at, never changed, followed or removed.
            struct stat after;
            ASSERT_EQ(lstat(lockName.constData(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_size, before.st_size);
            EXPECT_EQ(QFileInfo::exists(target), c.setup == LinkedFolder || c.setup == LinkedLock);
            if (c.setup == LinkedLock) {
                EXPECT_EQ(readBytes(target), c.bytes);
            }
        }
        releaseWorkFolder();
        if (c.taken && c.setup != ReadOnly) {
            EXPECT_FALSE(QFileInfo::exists(lockPath));
        }
        if (listener >= 0)
            close(listener);
    }
}

// A folder copied while its copy of the program runs carries the lock
// naming that copy, but not the copy's hold on it: the start in the copied
// folder takes it. A start in the original folder is told whose lock it met
// and how to free the folder.
TEST(WorkFolderLock, ACopiedFolderIsTakenAndTheOriginalSaysWhoseLockItIs)
{
    QTemporaryDir original;
    QTemporaryDir copied;
    const QString originalLock = workFolderLockPath(QDir(original.path()).canonicalPath());
    QLockFile running(originalLock);
    ASSERT_TRUE(running.tryLock(0));
    const QByteArray held = readBytes(originalLock);
    const QString lockPath = workFolderLockPath(QDir(copied.path()).canonicalPath());
    ASSERT_TRUE(QFile::copy(originalLock, lockPath));

    EXPECT_TRUE(claimWorkFolder(copied.path()));
    EXPECT_TRUE(workFolderWritable());
    EXPECT_TRUE(workFolderNotice().text.isEmpty());
    EXPECT_TRUE(heldNatively(lockPath));
    EXPECT_EQ(readBytes(originalLock), held);
    releaseWorkFolder();

    EXPECT_FALSE(claimWorkFolder(original.path()));
    const WorkFolderNotice notice = workFolderNotice();
    EXPECT_EQ(notice.text, u("Эта рабочая папка уже занята другой запущенной копией программы."));
    EXPECT_EQ(notice.informative,
              u("Её замок %1 называет работающий процесс %2. В этом сеансе в %3 не записываются "
                "настройки, коллекция, сохранённые состояния, энергонезависимая память, снимки "
                "экрана и записи.\n"
                "Если в этой папке не работает ни одна копия программы, удалите файл %1.")
                  .arg(native(originalLock), QString::number(getpid()),
                       native(QDir(original.path()).canonicalPath())));
    EXPECT_EQ(readBytes(originalLock), held);
    releaseWorkFolder();
}

// Native locks as a network file system gives them: on NFS an exclusive
// lock needs a descriptor open for writing (flock(2)); where no lock
// manager serves the folder there are none at all.
int nfsLocks(int fd)
{
    return (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? EBADF : 0;
}

int noLocks(int)
{
    return ENOLCK;
}

// Native locks fail as `fault` says while in scope.
class LockFault
{
public:
    explicit LockFault(int (*fault)(int)) { workFolderLockFault = fault; }
    ~LockFault() { workFolderLockFault = nullptr; }
    LockFault(const LockFault &) = delete;
    LockFault &operator=(const LockFault &) = delete;
};

// Another user's process: its program cannot be read, its name can.
int unreadableProgram(qint64, const char *file)
{
    return std::strcmp(file, "exe") == 0 ? EACCES : 0;
}

// Another user's process where /proc hides them (hidepid=2): nothing of it
// shows.
int hiddenProcess(qint64, const char *)
{
    return ENOENT;
}

// While in scope, a process's files in /proc fail as `fault` says (given
// nullptr, they read).
class ProcFault
{
public:
    explicit ProcFault(int (*fault)(qint64, const char *)) { workFolderProcFault = fault; }
    ~ProcFault() { workFolderProcFault = nullptr; }
    ProcFault(const ProcFault &) = delete;
    ProcFault &operator=(const ProcFault &) = delete;
};

struct FolderKind
{
    const char *what;
    int (*fault)(int);
    bool nativeLocks; // a lock made there is held natively
};
const FolderKind kNetworkFolders[] = {
    {"NFS", nfsLocks, true},
    {"no native locks", noLocks, false},
};

// On a network folder a stale lock is taken over as on a local one: the
// native lock of a file opened for writing tells, or, where there are no
// native locks, the process and computer the lock names (the computer's id
// over its name within one boot). A live copy's lock holds; without native
// locks, so does a copy of one, which cannot be told from it.
TEST(WorkFolderLock, OnANetworkFolderAStaleLockIsTakenOverAndALiveOneHolds)
{
    LiveCopy copy;
    ASSERT_TRUE(copy.holding);
    // A copy of a program whose name is longer than the 15 bytes of a
    // process's name.
    const char *longProgram = "marlith-emulator-long";
    LiveCopy longNamed(QString(), QByteArray(), longProgram);
    ASSERT_TRUE(longNamed.holding);
    // Copies started through a link of another name (a launcher, a
    // package's link), one of them under a name that holds a bracket and a
    // state letter as /proc/PID/stat shows them.
    const char *linkName = "mygame";
    LiveCopy linked(QString(), QByteArray(), linkName);
    ASSERT_TRUE(linked.holding);
    const char *bracketName = "a) Z b";
    LiveCopy bracketed(QString(), QByteArray(), bracketName);
    ASSERT_TRUE(bracketed.holding);
    // Unreadable*: a live process whose program cannot be read (another
    // user's), told by its name: a copy of this program, another program,
    // a copy of the long-named one, another program by the name line.
    // Linked, Bracketed: the same for the copies above, by the name their
    // lock records; LinkedOld: a lock written before that line.
    // Ended: a copy that has ended and waits to be reaped (its program
    // cannot be read then, whoever's it is).
    // Hidden*: nothing of another user's process shows in /proc (hidepid).
    enum Text {
        Empty, Zeros, Dead, Live, Parent, Self, Unreadable, UnreadableOther, UnreadableLong, UnreadableOtherNamed,
        Linked, LinkedOld, Bracketed, Ended, Hidden, HiddenDead
    };
    EndedCopy ended;
    ASSERT_TRUE(ended.ended);
    struct Case
    {
        const char *what;
        Text text;
        const char *host; // the computer's name the lock names, "": this one's
        const char *id;   // the computer's id it names, nullptr: this one's, "": none
        const char *boot; // the boot's id it names, nullptr: this boot's, "": none
        bool held;        // a live copy holds it natively, and the lock names it
        bool takenOnNfs;
        bool takenWithoutLocks;
        const char *refusal; // when refused; %1: the process the lock names, %2: this computer's name
    };
    const char *thisComputer = "Рабочую папку занимает другая запущенная копия программы (процесс %1).";
    const char *farHost = "Рабочую папку занимает копия программы на компьютере far-host (процесс %1).";
    const char *clone = "Рабочую папку занимает копия программы на компьютере clone-host (процесс %1).";
    const char *another = "another-machine-id";
    const char *earlier = "an-earlier-boot";
    const Case cases[] = {
        {"a dead copy's lock", Dead, "", nullptr, nullptr, false, true, true, ""},
        {"a lock emptied by a power cut", Empty, "", nullptr, nullptr, false, true, true, ""},
        {"a lock of zeros left by a power cut", Zeros, "", nullptr, nullptr, false, true, true, ""},
        {"a live copy's lock", Live, "", nullptr, nullptr, true, false, false, thisComputer},
        {"a copied lock of a live copy", Live, "", nullptr, nullptr, false, true, false, thisComputer},
        {"a copied lock of a copy on another computer", Live, "far-host", another, nullptr, false, true, false,
         farHost},
        {"a lock of an earlier boot under this computer's name", Live, "", nullptr, earlier, false, true, true, ""},
        {"a lock naming another program's live process", Parent, "", nullptr, nullptr, false, true, true, ""},
        {"a copied lock of this very process", Self, "", nullptr, nullptr, false, true, true, ""},
        // Another user's process: its name tells what it runs.
        {"a lock naming a copy whose program cannot be read", Unreadable, "", nullptr, nullptr, false, true, false,
         thisComputer},
        {"a lock naming another program's process whose program cannot be read", UnreadableOther, "", nullptr,
         nullptr, false, true, true, ""},
        {"a lock naming a copy of a long-named program that cannot be read", UnreadableLong, "", nullptr, nullptr,
         false, true, false, thisComputer},
        {"a lock naming another program's process by a name it does not run under", UnreadableOtherNamed, "",
         nullptr, nullptr, false, true, true, ""},
        {"a lock naming a copy that has ended and waits to be reaped", Ended, "", nullptr, nullptr, false, true,
         true, ""},
        // Started through a link: the lock names the program's file, and its
        // last line the name the process runs under.
        {"a lock naming a copy started through a link of another name", Linked, "", nullptr, nullptr, false, true,
         false, thisComputer},
        {"a lock naming a copy whose name holds a bracket and a state letter", Bracketed, "", nullptr, nullptr,
         false, true, false, thisComputer},
        {"an older copy's lock without the name line naming a copy started through a link", LinkedOld, "", nullptr,
         nullptr, false, true, true, ""},
        // /proc hides other users' processes: a live one holds, a gone one
        // is stale.
        {"a lock naming a live copy that /proc hides", Hidden, "", nullptr, nullptr, false, true, false,
         thisComputer},
        {"a dead copy's lock where /proc hides processes", HiddenDead, "", nullptr, nullptr, false, true, true, ""},
        // The computer's id tells it where both have one, whatever the names,
        // within one boot: this computer renamed since.
        {"a dead copy's lock naming this computer by an older name", Dead, "old-name", nullptr, nullptr, false,
         true, true, ""},
        {"a copied lock of a live copy naming this computer by an older name", Live, "old-name", nullptr, nullptr,
         false, true, false, thisComputer},
        {"a lock of another computer of this one's name", Dead, "", another, nullptr, false, true, false,
         "Рабочую папку занимает копия программы на компьютере %2 (процесс %1)."},
        // Of another boot, or none, under another name: a clone of this
        // computer (its id copied along), running now.
        {"a live copy's lock of a clone of this computer", Live, "clone-host", nullptr, earlier, false, true,
         false, clone},
        {"a dead copy's lock of a clone of this computer", Dead, "clone-host", nullptr, earlier, false, true,
         false, clone},
        {"a lock of this computer's id under another name naming no boot", Dead, "clone-host", nullptr, "", false,
         true, false, clone},
        // Without an id the name tells it.
        {"a dead copy's lock of another computer naming no id", Dead, "far-host", "", nullptr, false, true, false,
         farHost},
        {"a dead copy's lock of this computer naming no id", Dead, "", "", nullptr, false, true, true, ""},
    };
    const QByteArray ourId = QSysInfo::machineUniqueId();
    const QByteArray ourBoot = QSysInfo::bootUniqueId();
    for (const FolderKind &kind : kNetworkFolders) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(kind.what) + ": " + c.what);
            // A computer without an id (or a boot's) is told by its name alone.
            const bool idDecides = c.id ? *c.id && !*c.host : *c.host;
            if (idDecides && (ourId.isEmpty() || ourBoot.isEmpty()))
                continue;
            QTemporaryDir dir;
            const QString lockPath = workFolderLockPath(dir.path());
            std::unique_ptr<LiveCopy> holder;
            if (c.held) {
                holder = std::make_unique<LiveCopy>(lockPath);
                ASSERT_TRUE(holder->holding);
            }
            const bool other = c.text == Parent || c.text == UnreadableOther || c.text == UnreadableOtherNamed;
            const pid_t named = c.text == Dead || c.text == HiddenDead       ? deadPid()
                                : other                                      ? getppid()
                                : c.text == Self                             ? getpid()
                                : c.text == UnreadableLong                   ? longNamed.pid
                                : c.text == Linked || c.text == LinkedOld    ? linked.pid
                                : c.text == Bracketed                        ? bracketed.pid
                                : c.text == Ended                            ? ended.pid
                                : holder                                     ? holder->pid
                                                                             : copy.pid;
            // The name line a lock records: the name its process runs under.
            const QByteArray nameLine = c.text == Linked                 ? QByteArray(linkName)
                                        : c.text == Bracketed            ? QByteArray(bracketName)
                                        : c.text == UnreadableOtherNamed ? ownName()
                                                                         : QByteArray();
            QByteArray bytes = c.text == Empty   ? QByteArray()
                               : c.text == Zeros ? QByteArray(512, '\0')
                                                 : lockNaming(named);
            if (c.text != Empty && c.text != Zeros) {
                QList<QByteArray> lines = bytes.split('\n');
                if (c.text == UnreadableLong)
                    lines[1] = longProgram;
                if (*c.host)
                    lines[2] = c.host;
                if (c.id)
                    lines[3] = c.id;
                if (c.boot)
                    lines[4] = c.boot;
                if (!nameLine.isEmpty()) {
                    lines[5] = nameLine;
                    lines.append(QByteArray());
                }
                bytes = lines.join('\n');
            }
            writeBytes(lockPath, bytes);
            age(lockPath, 3600);

            const bool taken = kind.nativeLocks ? c.takenOnNfs : c.takenWithoutLocks;
            {
                LockFault fault(kind.fault);
                const bool unreadable = c.text == Unreadable || c.text == UnreadableOther ||
                                        c.text == UnreadableLong || c.text == UnreadableOtherNamed ||
                                        c.text == Linked || c.text == LinkedOld || c.text == Bracketed;
                const bool hidden = c.text == Hidden || c.text == HiddenDead;
                ProcFault procFault(hidden ? hiddenProcess : unreadable ? unreadableProgram : nullptr);
                EXPECT_EQ(claimWorkFolder(dir.path()), taken);
            }
            EXPECT_EQ(workFolderWritable(), taken);
            if (taken) {
                EXPECT_TRUE(readBytes(lockPath).startsWith(QByteArray::number(getpid()) + '\n'));
                EXPECT_EQ(heldNatively(lockPath), kind.nativeLocks);
            } else {
                EXPECT_EQ(workFolderRefusal(),
                          u(c.refusal).arg(named).replace(u("%2"), QSysInfo::machineHostName()));
                EXPECT_EQ(readBytes(lockPath), bytes);
            }
            releaseWorkFolder();
            EXPECT_EQ(QFileInfo::exists(lockPath), !taken);
        }
    }
}

// A stale lock that may be read but not written (its permissions) is
// judged all the same, with native locks or without.
TEST(WorkFolderLock, AStaleLockThatCannotBeOpenedForWritingIsTakenOver)
{
    const FolderKind local{"a local folder", nullptr, true};
    for (const FolderKind &kind : {local, kNetworkFolders[0], kNetworkFolders[1]}) {
        SCOPED_TRACE(kind.what);
        QTemporaryDir dir;
        ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QString lockPath = workFolderLockPath(dir.path());
        writeBytes(lockPath, lockNaming(deadPid()));
        age(lockPath, 3600);
        ASSERT_TRUE(QFile::setPermissions(lockPath, QFileDevice::ReadOwner | QFileDevice::ReadOther));
        // As an ordinary user, who may not write the file (the superuser may).
        LockFault fault(kind.fault);
        EXPECT_EQ(asOrdinaryUser([&] {
                      if (!claimWorkFolder(dir.path()))
                          return 1;
                      return readBytes(lockPath).startsWith(QByteArray::number(getpid()) + '\n') ? 0 : 2;
                  }),
                  0);
    }
}

// An empty lock made a moment ago is its copy's, which takes it natively
// and writes it at once: it is watched until that copy holds it, or until
// it is old enough to be stale when nobody does.
TEST(WorkFolderLock, AnEmptyLockMadeAMomentAgoIsWatchedUntilHeldOrStale)
{
    struct Case
    {
        const char *what;
        double age;  // seconds
        bool copy;   // a copy takes it and writes it once this one has looked
    };
    const Case cases[] = {
        {"nobody takes it", 9.5, false},
        {"its copy takes it", 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString lockPath = workFolderLockPath(dir.path());
        writeBytes(lockPath, QByteArray());
        std::unique_ptr<LiveCopy> maker;
        if (c.copy) {
            maker = std::make_unique<LiveCopy>(lockPath, lockNaming(1));
            ASSERT_TRUE(maker->holding);
        }
        age(lockPath, c.age);
        QElapsedTimer waited;
        waited.start();

        EXPECT_EQ(claimWorkFolder(dir.path()), !c.copy);
        if (c.copy) {
            EXPECT_EQ(workFolderRefusal(),
                      u("Рабочую папку занимает другая запущенная копия программы (процесс %1).").arg(maker->pid));
            EXPECT_TRUE(heldNatively(lockPath));
        } else {
            // Taken only once old enough: never from under a copy about to take it.
            EXPECT_GE(waited.elapsed(), 400);
            EXPECT_TRUE(readBytes(lockPath).startsWith(QByteArray::number(getpid()) + '\n'));
        }
        releaseWorkFolder();
    }
}

// Another copy may take a new lock for a stale one and remove it before its
// maker has taken it natively (the file's time misread by a clock that is
// off): the maker keeps nothing then, and looks again.
QString s_removedPath;
bool s_replaced = false;
int s_locks = 0;
std::unique_ptr<LiveCopy> s_other;

int removedBeforeTheLock(int)
{
    if (s_locks++ == 0) {
        unlink(QFile::encodeName(s_removedPath).constData());
        if (s_replaced) {
            s_other = std::make_unique<LiveCopy>(s_removedPath);
            writeBytes(s_removedPath, lockNaming(s_other->pid));
        }
    }
    return 0;
}

TEST(WorkFolderLock, ANewLockRemovedBeforeItIsHeldIsMadeAgain)
{
    struct Case
    {
        const char *what;
        bool replaced; // the remover made its own lock there
    };
    const Case cases[] = {
        {"removed", false},
        {"removed and replaced by the remover's own lock", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        s_removedPath = workFolderLockPath(dir.path());
        s_replaced = c.replaced;
        s_locks = 0;
        {
            LockFault fault(removedBeforeTheLock);
            EXPECT_EQ(claimWorkFolder(dir.path()), !c.replaced);
        }
        EXPECT_TRUE(heldNatively(s_removedPath));
        if (c.replaced) {
            ASSERT_TRUE(s_other && s_other->holding);
            EXPECT_EQ(workFolderRefusal(),
                      u("Рабочую папку занимает другая запущенная копия программы (процесс %1).").arg(s_other->pid));
            EXPECT_EQ(readBytes(s_removedPath), lockNaming(s_other->pid));
        } else {
            EXPECT_TRUE(readBytes(s_removedPath).startsWith(QByteArray::number(getpid()) + '\n'));
        }
        releaseWorkFolder();
        s_other.reset();
    }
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
