// ASaveFile: a file written whole under its name, or not at all.
//
// open() makes a new temporary file beside the target, "<name>.tmp<pid>-<n>"
// (the name cut to fit the file system's limit), exclusively: never through
// a symbolic link, never over anything already standing at that name
// (another number is taken).  It is made with its final permission bits,
// those of the regular file it replaces (or the ones set with setMode, or
// the default), so no one reads through it what the old file kept from
// them.  The bytes go there, streamed in any number of writes; a seek back
// rewrites a head.  commit() syncs the file, renames it over the target and
// syncs the folder: after a crash the name holds the old file or the whole
// new one.  commit(false) never replaces anything: when the name has been
// taken meanwhile it fails with EEXIST.  Whatever stands at the target's name is replaced by a
// regular file (a symbolic link is replaced, never written through), except
// a folder (EISDIR) and a regular file the user may not write (EACCES),
// which stay as they are.
//
// Any failure removes the temporary and leaves the target as it was;
// error() is then the system's error number of the failing call
// (fileErrorText gives the user's words).  A short write is followed by
// another, so the number is the one the system gives (no space, the quota,
// the process's file-size limit), never a guess.  Dropping the object
// without commit() removes the temporary.  One thread uses an object.
#pragma once

#include "astring.h"

#include <cstdint>

class ASaveFile
{
public:
    explicit ASaveFile(const AString &target);
    ~ASaveFile();

    ASaveFile(const ASaveFile &) = delete;
    ASaveFile &operator=(const ASaveFile &) = delete;

    // The permission bits of the file when it replaces no regular file
    // (default: 0666 less the process's mask); before open().
    void setMode(int bits) { m_newMode = bits & 07777; }
    // Whether commit() syncs the file before its rename and the folder
    // after (the default).  Without, a crash may leave the name empty or
    // with a part of the file until someone has synced its file system: for
    // a writer of many files who syncs them all at once (syncfs) at its end.
    void setSynced(bool on) { m_synced = on; }
    bool open();
    // The whole count at the current position.
    bool write(const void *data, int64_t count);
    bool seek(int64_t position);
    // replace false: only where nothing stands at the target's name.
    bool commit(bool replace = true);
    // Removes the temporary; the target stays as it was.
    void cancel();

    bool isOpen() const { return m_fd >= 0; }
    // 0 while nothing failed.
    int error() const { return m_error; }
    const AString &target() const { return m_target; }

    // The steps whose system call a test may make fail.  While set, the
    // hook is asked before each step with the path it works on (the
    // target for Create, else the temporary); a nonzero answer fails the
    // step with that error number as if the system had given it.  A
    // writer that syncs for its files (setSynced) asks it for Sync with the
    // folder it syncs.  The program never sets it.
    enum Step { Create, Write, Sync, Rename };
    static int (*fault)(Step step, const AString &path);

private:
    bool fail(int error);

    AString m_target;
    AString m_temporary;
    int m_fd = -1;
    int m_error = 0;
    // The mode bits of the regular file being replaced; -1 when none.
    int m_keptMode = -1;
    int m_newMode = -1;
    bool m_synced = true;
};

// Writes count bytes as the whole file at target through ASaveFile: 0, or
// the error number of the failure (the target then as it was).
int saveWholeFile(const AString &target, const void *data, int64_t count);
