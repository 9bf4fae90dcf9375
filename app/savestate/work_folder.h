// The working folder belongs to one running copy of the program at a time.
// The first copy takes a lock beside its configuration; a copy started on a
// folder another one holds runs without writing there: no configuration,
// state stacks, NVRAM or recordings. Every writer of those files asks
// `workFolderWritable` first.
//
// The lock is a QLockFile "marlith.config.xml.lock" in the folder: it names
// the holder's process, so the lock of a copy that died (killed, crashed) is
// taken over by the next start; a live holder's lock never goes stale by age.
// Claim and release on the GUI thread; `workFolderWritable` from any thread.
#pragma once

#include <QString>

// False while another running copy holds the working folder.
bool workFolderWritable();

// Takes the lock of the folder for this process (a lock held on another
// folder is given back first). False only when another running copy holds
// it: from then on `workFolderWritable` is false until a later claim or
// release. A folder where no lock file can be made (read-only, say) is held
// by nobody: true, and its writers meet their own errors and say so.
bool claimWorkFolder(const QString &folder);

// Gives back the lock this process holds, if any; the folder counts as
// writable again (nothing is held against it by this process).
void releaseWorkFolder();

// The lock file's path for a folder.
QString workFolderLockPath(const QString &folder);
