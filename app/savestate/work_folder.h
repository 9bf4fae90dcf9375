// The working folder belongs to one running copy of the program at a time.
// The first copy takes a lock beside its configuration; a copy started on a
// folder another one holds runs without writing there: no configuration,
// state stacks, NVRAM or recordings. Every writer of those files asks
// `workFolderWritable` first.
//
// The lock is the file "marlith.config.xml.lock" in the folder, written as
// QLockFile writes one (the holder's process, program and computer), with
// one more line: the name the holder's process runs under. Its copy holds
// a native lock (flock) on it while it runs, as QLockFile does, and removes
// it before letting go. A regular file there of a lock's size that no
// process holds so is stale, whatever it says: the lock of a copy that
// died (killed, crashed), one copied along with the folder while its copy
// ran, one emptied by a power cut, other text. The next start takes it
// over; a live holder's lock never goes stale by age. An empty lock made a
// moment ago is its copy's, about to be taken: a start waits until it is
// held, gone or ten seconds old. Where the file system gives no native
// locks (a network folder without a lock manager), the file alone keeps
// the folder and a lock is judged by what it says, as QLockFile judges it:
// one of this computer that names no running copy is stale, one naming a
// running copy or another computer holds. Another user's copy is told by
// the name its process runs under; one that /proc does not show at all
// (hidepid) counts as running. This computer's id under another name is
// another computer (a clone) unless it names this very boot. Anything else
// at that name (a folder, a FIFO, a device, a symbolic link, a file that
// cannot be read, removed, or is too long for a lock) is no copy's lock but
// keeps the lock from being taken: the folder cannot be kept from a second
// copy then, so this copy writes nothing there either, and says what
// stands in the way. Such a thing is only looked at, never opened for
// writing, followed or removed.
// Claim, release and the texts on the GUI thread; `workFolderWritable` from
// any thread.
#pragma once

#include <QString>

// False while the working folder is not this copy's to write: another
// running copy holds it, or something that is not a lock stands at its
// lock's path.
bool workFolderWritable();

// Takes the lock of the folder for this process (a lock held on another
// folder is given back first). False when another running copy holds it or
// something else stands at the lock's path: from then on
// `workFolderWritable` is false until a later claim or release. A folder
// where no lock file can be made (read-only, say) is held by nobody: true,
// and its writers meet their own errors and say so. An empty lock made a
// moment ago is watched, for ten seconds at most, before it is judged.
bool claimWorkFolder(const QString &folder);

// Gives back the lock this process holds, if any; the folder counts as
// writable again (nothing is held against it by this process).
void releaseWorkFolder();

// The lock file's path for a folder.
QString workFolderLockPath(const QString &folder);

// Why this copy does not write into its working folder, one sentence for a
// refused write: the holder's process, or what stands at the lock's path.
// Empty while the folder is writable.
QString workFolderRefusal();

// The notice of a refused claim, shown at start: a headline, and the details
// (the lock's path, the holder's process or what stands there instead, what
// this session leaves unwritten, how to free the folder). Empty while the
// folder is writable.
struct WorkFolderNotice
{
    QString text;
    QString informative;
};
WorkFolderNotice workFolderNotice();

// The native lock on a lock file, which a test may make fail as a file
// system without native locks (ENOLCK) or a network one with its own rules
// would fail it. While set, it is asked before each native lock is taken,
// with the file's descriptor; a nonzero answer fails the lock with that
// error number as if the system had given it. The program never sets it.
extern int (*workFolderLockFault)(int fd);

// The reading of a process's files in /proc, which a test may make fail as
// they fail for another user's process (EACCES on its program) or where
// /proc hides other users' processes (hidepid). While set, it is asked
// before each file of a process a lock names is read ("exe", "stat",
// "comm"), with the process id and the file's name; a nonzero answer fails
// the read with that error number as if the system had given it. The
// program never sets it.
extern int (*workFolderProcFault)(qint64 pid, const char *file);
