#include "work_folder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "afile.h"
#include "atranslation.h"

int (*workFolderLockFault)(int fd) = nullptr;
int (*workFolderProcFault)(qint64 pid, const char *file) = nullptr;

namespace {

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// Why a claim was refused: a live holder, or something at the lock's path
// that is not a lock.
struct Refusal
{
    enum Kind { None, Held, Blocked };
    Kind kind = None;
    qint64 pid = 0;   // Held: the holder's process (0: not known)
    QString host;     // Held: the holder's computer when it is not this one
    QString obstacle; // Blocked: what stands there, "на его месте ..."
};

struct Hold
{
    QString folder;                   // canonical path of the folder claimed last
    int fd = -1;                      // the lock file, natively locked while this process owns it
    std::atomic<bool> refused{false}; // the last claim was refused
    Refusal why;                      // and why
};

Hold &hold()
{
    static Hold h;
    return h;
}

QString canonical(const QString &folder)
{
    const QString c = QDir(folder).canonicalPath();
    return c.isEmpty() ? QDir(folder).absolutePath() : c;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// What a thing other than a regular file at the lock's path is; a link is
// named as one, never followed.
QString obstacleOf(const QString &path)
{
    const AString what = standingAt(AString(path), false);
    // A regular file put there since it was looked at.
    return (what.isEmpty() ? fileErrorText(ENXIO) : what).toQString();
}

// A lock is a few short lines, and a write cut short leaves it shorter: a
// longer file was put there by something else and may be someone's data.
constexpr int kLockLimit = 4096;

// An empty file younger than this may be a lock that its copy made a moment
// ago and is about to take: it is left alone, and watched at most this long.
constexpr int kNewLockSeconds = 10;

// The pause between two looks at a lock that is being made or taken over.
constexpr std::chrono::milliseconds kLookPause(20);

// True while the file's time is less than kNewLockSeconds from now, either
// way (another computer's clock may be ahead).
bool young(const struct stat &st)
{
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = qint64(now.tv_sec - st.st_mtim.tv_sec) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
    return ms > -kNewLockSeconds * 1000 && ms < kNewLockSeconds * 1000;
}

// Takes the file's native lock without waiting: 0, or why not. EWOULDBLOCK
// means another open file holds it; any other error, that the file system
// gives no native locks on it (ENOLCK; EBADF where, as on NFS, an exclusive
// lock needs a descriptor open for writing; EOPNOTSUPP).
int nativeLock(int fd)
{
    for (;;) {
        const int fault = workFolderLockFault ? workFolderLockFault(fd) : 0;
        if (fault != 0)
            return fault;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

QString notALock()
{
    return tr8("на его месте файл не в формате замка");
}

QString unreadable(int error)
{
    return tr8("на его месте файл, который не прочитать: %1")
        .arg(fileErrorText(error, AString(), FileUse::Read).toQString());
}

// The start of a file of /proc (every user may read those used here,
// unless /proc hides other users' processes); empty when it cannot be read.
QByteArray procFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    char text[256];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return QByteArray(text, n > 0 ? int(n) : 0);
}

// The name a process runs under as /proc/.../comm gives it: its program's
// file name as it was started (a link's name, say) cut to 15 bytes.
QByteArray commName(QByteArray comm)
{
    if (comm.endsWith('\n'))
        comm.chop(1);
    return comm;
}

// What a lock says, as QLockFile writes it: the holder's process id, its
// program, its computer, that computer's id and the boot's id, a line each;
// then the name this process runs under, by which another user (who cannot
// read its program) tells it from another program.
QByteArray lockText()
{
    const QString program = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).fileName();
    return QByteArray::number(qint64(::getpid())) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n' + commName(procFile("/proc/self/comm")) + '\n';
}

// True while the path still names the open file.
bool stillThere(const QByteArray &name, int fd)
{
    struct stat own, at;
    return ::fstat(fd, &own) == 0 && own.st_nlink > 0 && ::lstat(name.constData(), &at) == 0 &&
           at.st_dev == own.st_dev && at.st_ino == own.st_ino;
}

enum class Made { Taken, Exists, Gone, Impossible };

// Makes the lock file new and takes its native lock before it says
// anything, as QLockFile does: a lock with text in it is always held. The
// file is never one that was there before, nor reached through a link.
// Another copy may take a new empty file for a stale one and remove it
// before its native lock is taken here (its clock off, say): a lock no
// longer at its path keeps nothing, and Gone says to make another.
Made makeLock(const QByteArray &name, int &fd)
{
    fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? Made::Exists : Made::Impossible;
    auto giveUp = [&fd](Made made) {
        ::close(fd);
        fd = -1;
        return made;
    };
    if (nativeLock(fd) == EWOULDBLOCK) {
        // Another copy is looking at it: it decides what becomes of it.
        return giveUp(Made::Exists);
    }
    // Without native locks on this file system the file alone keeps the
    // folder, as QLockFile keeps it there.
    const QByteArray text = lockText();
    qint64 done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk, say: no lock can be made.
            if (stillThere(name, fd))
                ::unlink(name.constData());
            return giveUp(Made::Impossible);
        }
        done += n;
    }
    // Sent to the disk, as QLockFile sends it (where it can): a copy on
    // another computer reads the text from the server, and without native
    // locks only the text tells it that this copy runs.
    (void)::fdatasync(fd);
    if (!stillThere(name, fd))
        return giveUp(Made::Gone);
    return Made::Taken;
}

// What stands at the lock's path when a new lock cannot be made there.
struct Found
{
    enum Kind {
        Gone,     // nothing there (any more), or no longer the file looked at
        Removed,  // a stale lock, removed
        Busy,     // a copy is making its lock or taking it over right now
        Young,    // an empty file made a moment ago, left alone
        ReadOnly, // a stale lock in a folder where nothing can be removed or made
        Held,     // a live copy's lock
        Blocked   // something that is not a lock, or a file that cannot be removed
    };
    Kind kind = Gone;
    qint64 pid = 0;   // Held: the holder's process (0: not known)
    QString host;     // Held: the holder's computer when it is not this one
    QString obstacle; // Blocked: what stands there
};

Found blocked(const QString &obstacle)
{
    return {Found::Blocked, 0, QString(), obstacle};
}

// Reads up to kLockLimit bytes from the start of the file.
bool readAll(int fd, QByteArray &text)
{
    char buffer[kLockLimit];
    size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::pread(fd, buffer + got, sizeof buffer - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += size_t(n);
    }
    text = QByteArray(buffer, int(got));
    return true;
}

// Whose lock the text is, for a file held by a live process (or by nobody
// known: without native locks on the file system, only the text tells).
Found holderOf(const QByteArray &text)
{
    // The lock's lines: the holder's process id, its program, its computer
    // and (optional) that computer's id and boot's id. A different id tells
    // another computer, whatever the names (two of the same name). The same
    // id under another name is this computer renamed since only within this
    // very boot: of another boot, or none named, it may as well be a clone
    // of this computer (its id copied along) running now, and the name
    // tells it. Without ids the name tells it.
    const QList<QByteArray> lines = text.split('\n');
    bool number = false;
    const qint64 pid = lines.at(0).toLongLong(&number);
    if (!number || pid <= 0 || text.size() >= kLockLimit)
        return blocked(notALock());
    Found r{Found::Held, pid, QString(), QString()};
    const QString host = lines.size() > 2 ? QString::fromUtf8(lines.at(2)) : QString();
    const QByteArray machine = lines.size() > 3 ? lines.at(3) : QByteArray();
    const QByteArray boot = lines.size() > 4 ? lines.at(4) : QByteArray();
    const QByteArray ours = QSysInfo::machineUniqueId();
    const bool ids = !machine.isEmpty() && !ours.isEmpty();
    const bool thisBoot = !boot.isEmpty() && boot == QSysInfo::bootUniqueId();
    const bool otherName = !host.isEmpty() && host != QSysInfo::machineHostName();
    const bool another = (ids && machine != ours) || (otherName && !(ids && thisBoot));
    if (another)
        r.host = host.isEmpty() ? tr8("(имя не записано)") : host;
    return r;
}

// A program's file name without the mark the system adds once the file
// has been replaced or removed while it runs.
QByteArray withoutDeleted(QByteArray name)
{
    const QByteArray replaced(" (deleted)");
    if (name.endsWith(replaced))
        name.chop(replaced.size());
    return name;
}

// The program a process runs, as a lock names it; empty when it cannot be
// read: no such process (any more), or another user's.
QByteArray programOf(pid_t pid)
{
    if (workFolderProcFault && workFolderProcFault(pid, "exe") != 0)
        return QByteArray();
    char link[PATH_MAX];
    const QByteArray exe = "/proc/" + QByteArray::number(qint64(pid)) + "/exe";
    const ssize_t n = ::readlink(exe.constData(), link, sizeof link);
    if (n < 0)
        return QByteArray();
    const QByteArray path = withoutDeleted(QByteArray(link, int(n)));
    return path.mid(path.lastIndexOf('/') + 1);
}

// The bytes of a program's file name the system keeps as its process's name.
constexpr int kNameBytes = 15;

// One of a process's files in /proc; empty when it cannot be read.
QByteArray procFile(pid_t pid, const char *name)
{
    if (workFolderProcFault && workFolderProcFault(pid, name) != 0)
        return QByteArray();
    return procFile("/proc/" + QByteArray::number(qint64(pid)) + '/' + name);
}

// What /proc shows of a live process: the name it runs under, or that it
// has ended and waits to be reaped, or nothing at all (another user's
// process where /proc hides them, or one gone meanwhile).
struct ProcName
{
    enum Kind { Shown, Ended, Hidden };
    Kind kind = Hidden;
    QByteArray name;
};

ProcName nameOf(pid_t pid)
{
    // The state follows the name in brackets, which may hold anything,
    // brackets too: it follows the last one.
    const QByteArray stat = procFile(pid, "stat");
    const int state = stat.lastIndexOf(") ") + 2;
    if (state < 2 || state >= stat.size())
        return {};
    if (stat.at(state) == 'Z' || stat.at(state) == 'X')
        return {ProcName::Ended, QByteArray()};
    const QByteArray comm = procFile(pid, "comm");
    if (comm.isEmpty())
        return {};
    return {ProcName::Shown, commName(comm)};
}

// Whether a lock's text, read where the file system gives no native lock
// that would tell, is stale, as QLockFile judges it: a copy on this
// computer writes its whole text at once, so an empty file (old enough) or
// one of other text is no running copy's; a lock of this computer's is
// stale when its process is not running: this very process (it holds no
// lock while it claims one), a process of an earlier boot, one that is
// gone, or a number now given to another program. Where the program cannot
// be read (another user's process), the process's name tells it: the name
// the lock records, or in an older copy's lock (without that line) the
// lock's program cut as the system cuts the name. A live process that /proc
// does not show at all cannot be told from a running copy: it holds. A lock
// of another computer cannot be judged from here: it holds.
bool staleText(const QByteArray &text)
{
    if (text.isEmpty())
        return true;
    const Found holder = holderOf(text);
    if (holder.kind != Found::Held)
        return true;
    if (!holder.host.isEmpty())
        return false;
    if (holder.pid == qint64(::getpid()) || holder.pid > std::numeric_limits<pid_t>::max())
        return true;
    const QList<QByteArray> lines = text.split('\n');
    const QByteArray boot = lines.size() > 4 ? lines.at(4) : QByteArray();
    const QByteArray ours = QSysInfo::bootUniqueId();
    if (!boot.isEmpty() && !ours.isEmpty() && boot != ours)
        return true;
    const pid_t pid = pid_t(holder.pid);
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    const QByteArray program = withoutDeleted(lines.size() > 1 ? lines.at(1) : QByteArray());
    if (program.isEmpty())
        return false;
    const QByteArray running = programOf(pid);
    if (!running.isEmpty())
        return running != program;
    const ProcName shown = nameOf(pid);
    switch (shown.kind) {
    case ProcName::Ended:
        return true;
    case ProcName::Hidden:
        // Alive, unless it has gone meanwhile.
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    case ProcName::Shown:
        break;
    }
    const QByteArray recorded = lines.size() > 5 ? lines.at(5) : QByteArray();
    return shown.name != (recorded.isEmpty() ? program.left(kNameBytes) : recorded);
}

// Removes a stale lock the caller has found at its path.
Found removeStale(const QByteArray &name)
{
    Found r;
    if (::unlink(name.constData()) == 0) {
        r.kind = Found::Removed;
    } else {
        const int error = errno;
        if (error == EACCES || error == EROFS)
            r.kind = Found::ReadOnly;
        else if (error != ENOENT)
            r = blocked(tr8("на его месте файл, который не удалить: %1").arg(fileErrorText(error).toQString()));
    }
    return r;
}

// Looks at what stands at the lock's path and takes a stale lock away. A
// running copy keeps the native lock of its file; a regular file of a
// lock's size that nobody holds so is stale, whatever it says (a copy that
// died, a folder copied with its lock while its copy ran, a lock emptied by
// a power cut, other text). It is removed under its native lock, and only
// while its path still names it: of two copies starting together, the
// second finds it held, gone or replaced by the first one's new lock. The
// file is opened for writing, as QLockFile opens it, since a network file
// system gives an exclusive native lock on nothing else; one that can only
// be read is looked at all the same. Where the file system gives no native
// locks, its text tells (`staleText`). An empty file made a moment ago is
// left alone (Young) until the claim has `waited` long enough for it. A
// thing of another kind is named, opened only for reading and without
// waiting, never followed or removed.
Found takeOver(const QString &path, bool waited)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? Found() : blocked(unreadable(errno));
    if (!S_ISREG(st.st_mode))
        return blocked(obstacleOf(path));
    if (st.st_size >= kLockLimit)
        return blocked(notALock());
    int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Found();
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return blocked(obstacleOf(path));
        return blocked(unreadable(error));
    }
    Found r;
    QByteArray text;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Something else took its place meanwhile: look again.
    } else if (st.st_size == 0 && young(st) && !waited) {
        // Left alone: its copy takes its native lock in a moment.
        r.kind = Found::Young;
    } else {
        const int lockError = nativeLock(fd);
        const bool native = lockError == 0 || lockError == EWOULDBLOCK;
        if (!readAll(fd, text)) {
            r = blocked(unreadable(errno));
        } else if (!stillThere(name, fd)) {
            // Removed or replaced meanwhile: look again.
        } else if (lockError != EWOULDBLOCK && text.size() >= kLockLimit) {
            r = blocked(notALock()); // grew meanwhile
        } else if (lockError == 0 || (!native && staleText(text))) {
            r = removeStale(name);
        } else if (!native) {
            r = holderOf(text);
        } else if (text.isEmpty()) {
            // Held, its text not written yet.
            r.kind = Found::Busy;
        } else {
            r = holderOf(text);
            // Held, but naming a process that is gone: a stale lock that
            // another copy is taking over right now.
            if (r.kind == Found::Held && r.host.isEmpty() && r.pid <= std::numeric_limits<pid_t>::max() &&
                ::kill(pid_t(r.pid), 0) != 0 && errno == ESRCH)
                r.kind = Found::Busy;
        }
    }
    ::close(fd);
    return r;
}

void refuse(Hold &h, const Refusal &why)
{
    h.why = why;
    h.refused.store(true, std::memory_order_relaxed);
}

} // namespace

QString workFolderLockPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("marlith.config.xml.lock"));
}

bool workFolderWritable()
{
    return !hold().refused.load(std::memory_order_relaxed);
}

bool claimWorkFolder(const QString &folder)
{
    Hold &h = hold();
    const QString path = canonical(folder);
    if (h.fd >= 0 && h.folder == path)
        return true;
    releaseWorkFolder();
    h.folder = path;
    const QString lockPath = workFolderLockPath(path);
    const QByteArray lockName = QFile::encodeName(lockPath);
    // A holder that lets go, a stale lock taken away or a lock being made
    // meanwhile leaves the way open: try again. A lock another copy is busy
    // with gets a few looks. An empty one made a moment ago is watched until
    // it is held (its text written), gone or old enough to be stale, and
    // for kNewLockSeconds at most: then what stands there is judged as any
    // lock is (a copy that has made a lock since takes its native lock at
    // once, and makes another if this one is taken for stale).
    using Clock = std::chrono::steady_clock;
    bool watching = false;
    Clock::time_point since; // of the first young lock seen
    for (int looks = 0; looks < 3;) {
        int fd = -1;
        switch (makeLock(lockName, fd)) {
        case Made::Taken:
            h.fd = fd;
            return true;
        case Made::Impossible:
            // A folder where no lock can be made at all (read-only, say) is
            // not held by anyone: its writers meet their own errors and say so.
            return true;
        case Made::Gone:
            ++looks;
            continue;
        case Made::Exists:
            break;
        }
        const bool waited = watching && Clock::now() - since >= std::chrono::seconds(kNewLockSeconds);
        const Found found = takeOver(lockPath, waited);
        switch (found.kind) {
        case Found::Gone:
        case Found::Removed:
            ++looks;
            continue;
        case Found::Busy:
            ++looks;
            std::this_thread::sleep_for(kLookPause);
            continue;
        case Found::Young:
            if (!watching) {
                watching = true;
                since = Clock::now();
            }
            std::this_thread::sleep_for(kLookPause);
            continue;
        case Found::ReadOnly:
            return true;
        case Found::Held:
            refuse(h, {Refusal::Held, found.pid, found.host, QString()});
            return false;
        case Found::Blocked:
            refuse(h, {Refusal::Blocked, 0, QString(), found.obstacle});
            return false;
        }
    }
    // Taken and given back again and again: another copy is busy with it.
    refuse(h, {Refusal::Held, 0, QString(), QString()});
    return false;
}

void releaseWorkFolder()
{
    Hold &h = hold();
    if (h.fd >= 0) {
        // Removed while still held: a copy starting meanwhile finds this lock
        // held or none at all, never one that nobody holds.
        const QByteArray name = QFile::encodeName(workFolderLockPath(h.folder));
        if (stillThere(name, h.fd))
            ::unlink(name.constData());
        ::close(h.fd);
        h.fd = -1;
    }
    h.folder.clear();
    h.why = Refusal();
    h.refused.store(false, std::memory_order_relaxed);
}

QString workFolderRefusal()
{
    const Hold &h = hold();
    const Refusal &why = h.why;
    switch (why.kind) {
    case Refusal::Held:
        if (why.pid <= 0)
            return tr8("Рабочую папку занимает другая запущенная копия программы.");
        if (!why.host.isEmpty())
            return tr8("Рабочую папку занимает копия программы на компьютере %1 (процесс %2).")
                .arg(why.host, QString::number(why.pid));
        return tr8("Рабочую папку занимает другая запущенная копия программы (процесс %1).").arg(QString::number(why.pid));
    case Refusal::Blocked:
        return tr8("Замок рабочей папки %1 не взят: %2.")
            .arg(native(workFolderLockPath(h.folder)), why.obstacle);
    case Refusal::None:
        break;
    }
    return QString();
}

WorkFolderNotice workFolderNotice()
{
    const Hold &h = hold();
    const Refusal &why = h.why;
    if (why.kind == Refusal::None)
        return {};
    const QString lock = native(workFolderLockPath(h.folder));
    const QString unwritten =
        tr8("В этом сеансе в %1 не записываются настройки, коллекция, сохранённые "
            "состояния, энергонезависимая память, снимки экрана и записи.")
            .arg(native(h.folder));
    if (why.kind == Refusal::Blocked)
        return {tr8("Замок рабочей папки не взять: на его месте не файл замка."),
                workFolderRefusal() + QLatin1Char('\n') +
                    tr8("Это не замок другой копии программы, но без замка папку не защитить от "
                        "второй копии.") +
                    QLatin1Char(' ') + unwritten + QLatin1Char('\n') +
                    tr8("Уберите или переименуйте %1 и запустите программу снова.").arg(lock)};
    QString holder;
    if (why.pid <= 0)
        holder = tr8("Её замок %1 держит другая копия программы.").arg(lock);
    else if (!why.host.isEmpty())
        holder = tr8("Её замок %1 называет процесс %2 на компьютере %3.").arg(lock, QString::number(why.pid), why.host);
    else
        holder = tr8("Её замок %1 называет работающий процесс %2.").arg(lock, QString::number(why.pid));
    return {tr8("Эта рабочая папка уже занята другой запущенной копией программы."),
            holder + QLatin1Char(' ') + unwritten + QLatin1Char('\n') +
                tr8("Если в этой папке не работает ни одна копия программы, удалите файл %1.").arg(lock)};
}
