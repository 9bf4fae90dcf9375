#include "work_folder.h"

#include <QDir>
#include <QLockFile>

#include <atomic>
#include <memory>

namespace {

struct Hold
{
    QString folder;                   // canonical path of the folder claimed last
    std::unique_ptr<QLockFile> lock;  // held while this process owns it
    std::atomic<bool> refused{false}; // another copy held it at the last claim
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
    auto lock = std::make_unique<QLockFile>(workFolderLockPath(path));
    // A holder that is alive keeps its folder however long it runs; one
    // whose process is gone leaves a stale lock that tryLock removes.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        h.lock = std::move(lock);
        return true;
    }
    // A folder where no lock can be made at all (read-only, say) is not
    // held by anyone: its writers meet their own errors and say so.
    const bool held = lock->error() == QLockFile::LockFailedError;
    h.refused.store(held, std::memory_order_relaxed);
    return !held;
}

void releaseWorkFolder()
{
    Hold &h = hold();
    if (h.lock)
        h.lock->unlock();
    h.lock.reset();
    h.folder.clear();
    h.refused.store(false, std::memory_order_relaxed);
}
