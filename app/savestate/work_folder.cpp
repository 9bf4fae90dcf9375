#include "work_folder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QLockFile>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "afile.h"
#include "atranslation.h"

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
    std::unique_ptr<QLockFile> lock;  // held while this process owns it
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

// What a thing other than a regular file at the lock's path is.
QString obstacleOf(const QString &path, const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return fileErrorText(EISDIR).toQString();
    if (S_ISFIFO(st.st_mode))
        return tr8("на его месте именованный канал");
    if (S_ISSOCK(st.st_mode))
        return tr8("на его месте сокет");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return tr8("на его месте файл устройства");
    if (S_ISLNK(st.st_mode)) {
        const QString target = native(QFile::symLinkTarget(path));
        struct stat to;
        if (::stat(QFile::encodeName(path).constData(), &to) != 0)
            return tr8("на его месте символическая ссылка на несуществующий путь %1").arg(target);
        if (S_ISDIR(to.st_mode))
            return tr8("на его месте символическая ссылка на папку %1").arg(target);
        return tr8("на его месте символическая ссылка на %1").arg(target);
    }
    return tr8("на его месте не файл");
}

// A lock is a few short lines; a longer file is not one.
constexpr int kLockLimit = 4096;

QString notALock()
{
    return tr8("на его месте файл не в формате замка");
}

// What a lock file names, read without following a link and without
// waiting on a FIFO that took the file's place meanwhile.
struct LockText
{
    bool gone = false;   // no longer there
    QString obstacle;    // not a lock: what it is
    qint64 pid = 0;      // a lock: its holder
    QString host;        // and the holder's computer when it is not this one
};


LockText readLock(const QString &path)
{
    LockText r;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        if (error == ENOENT) {
            r.gone = true;
        } else if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            r.obstacle = obstacleOf(path, st);
        } else {
            r.obstacle = tr8("на его месте файл, который не прочитать: %1")
                             .arg(error == EACCES || error == EPERM ? tr8("нет прав на чтение")
                                                                    : fileErrorText(error).toQString());
        }
        return r;
    }
    struct stat st;
    QByteArray text;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        r.obstacle = obstacleOf(path, st);
    } else {
        char buffer[kLockLimit];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
        }
        if (n < 0)
            r.obstacle = tr8("на его месте файл, который не прочитать: %1")
                             .arg(fileErrorText(errno).toQString());
        else
            text = QByteArray(buffer, int(n));
    }
    ::close(fd);
    if (!r.obstacle.isEmpty())
        return r;
    if (text.isEmpty()) {
        r.obstacle = tr8("на его месте пустой файл");
        return r;
    }
    // The lock's lines: the holder's process id, its program, its computer
    // and (optional) that computer's id.
    const QList<QByteArray> lines = text.split('\n');
    bool number = false;
    const qint64 pid = lines.at(0).toLongLong(&number);
    if (!number || pid <= 0 || text.size() == kLockLimit) {
        r.obstacle = notALock();
        return r;
    }
    r.pid = pid;
    const QString host = lines.size() > 2 ? QString::fromUtf8(lines.at(2)) : QString();
    const QByteArray machine = lines.size() > 3 ? lines.at(3) : QByteArray();
    const QByteArray ours = QSysInfo::machineUniqueId();
    if ((!host.isEmpty() && host != QSysInfo::machineHostName()) ||
        (!machine.isEmpty() && !ours.isEmpty() && machine != ours))
        r.host = host.isEmpty() ? tr8("(имя не записано)") : host;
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
    if (h.lock && h.folder == path)
        return true;
    releaseWorkFolder();
    h.folder = path;
    const QString lockPath = workFolderLockPath(path);
    const QByteArray lockName = QFile::encodeName(lockPath);
    // A holder that lets go between the failed try and the reading of its
    // lock leaves the way free: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // QLockFile would read a FIFO there (and wait for a writer), follow
        // a link and read a file of any length to its first line break:
        // anything but a regular file of a lock's size is refused unopened.
        struct stat st;
        if (::lstat(lockName.constData(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                refuse(h, {Refusal::Blocked, 0, QString(), obstacleOf(lockPath, st)});
                return false;
            }
            if (st.st_size >= kLockLimit) {
                refuse(h, {Refusal::Blocked, 0, QString(), notALock()});
                return false;
            }
        }
        auto lock = std::make_unique<QLockFile>(lockPath);
        // A holder that is alive keeps its folder however long it runs; one
        // whose process is gone leaves a stale lock that tryLock removes.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            h.lock = std::move(lock);
            return true;
        }
        // A folder where no lock can be made at all (read-only, say) is not
        // held by anyone: its writers meet their own errors and say so.
        if (lock->error() != QLockFile::LockFailedError)
            return true;
        const LockText found = readLock(lockPath);
        if (found.gone)
            continue;
        if (!found.obstacle.isEmpty())
            refuse(h, {Refusal::Blocked, 0, QString(), found.obstacle});
        else
            refuse(h, {Refusal::Held, found.pid, found.host, QString()});
        return false;
    }
    // Taken and given back again and again: another copy is busy with it.
    refuse(h, {Refusal::Held, 0, QString(), QString()});
    return false;
}

void releaseWorkFolder()
{
    Hold &h = hold();
    if (h.lock)
        h.lock->unlock();
    h.lock.reset();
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
