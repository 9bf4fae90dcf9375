#ifndef AFILE_H
#define AFILE_H

// AFile: a disk file named by a UTF-8 path, on POSIX descriptors.
//
// Paths go to the operating system as they are: '/' separated and
// case-sensitive; a relative path is relative to the process's working
// directory.  Files that the system keeps in its working directory are
// named by joining that directory and the name ("<dir>/marlith.config.xml"),
// never by the bare "/name", which would be the file-system root.
//
// Files are opened byte-exact and close-on-exec.  Directories, pipes and
// sockets are refused.  Mode bits are those of AFileProto; a mode with the
// write bit creates a missing file, and truncation without the write bit is
// refused rather than cutting a file opened for reading.  A failed open or
// transfer leaves the system's error number in errno (a directory, pipe or
// socket refused by open: EISDIR or ENXIO).

#include "afileproto.h"
#include "astring.h"
#include "atarray.h"
#include "atset.h"

#include <cstdint>

class AFile : public AFileProto
{
public:
    AFile();
    explicit AFile(const AString &path);
    ~AFile() override;

    AFile(const AFile &) = delete;
    AFile &operator=(const AFile &) = delete;

    void close() override;
    bool open(int32_t mode) override;
    // -1 when closed; else the length, the position kept.
    int64_t size() override;
    // Whether the position is then exactly the one asked for (positions
    // beyond the end included).
    bool seek(int64_t position) override;
    int64_t pos() override;
    // -1 when closed, 0 for count <= 0, else bytes read (0 at the end, -1 on
    // an error).
    int32_t read(void *buffer, int32_t count) override;
    int32_t write(const void *buffer, int32_t count) override;

    // False while open (the path is kept); else takes the path.
    bool setFileName(const AString &path);
    const AString &path() const { return m_path; }

    // Sets the length of an open disk file, keeping the position.  Refuses
    // a negative size and growth beyond the space free for the caller.
    bool truncate(int64_t size);
    // Sets the permission bits of the open file.
    bool setPermissions(int bits);
    // The open file's device and inode, which name one file however its
    // path is spelled; false while closed.
    bool identity(uint64_t &device, uint64_t &inode) const;

    static bool exists(const AString &path);
    static bool remove(const AString &path);

    // A failing disk, which a test may stand in for: while set, it is asked
    // before each read with the file's path; a nonzero answer fails the
    // read with that error number as if the system had given it. The
    // program never sets it.
    static int (*readFault)(const AString &path);
    // Checks that a file can be created, written, read back and deleted in
    // folder (a '/' is appended to folder when missing; an empty folder
    // becomes "./", the working directory).
    static bool probeDirectory(AString &folder);

private:
    AString m_path;
    int m_fd;
};

// Entry names of a folder, in the order the system lists them, without "."
// and "..".  kind < 0: folders only, kind > 0: regular files only (entries
// whose status cannot be read are left out).  A non-empty extension set
// keeps the names whose lower-cased text after the last '.' is in it.
ATArray<AString> listDirectory(const AString &folder, const ATSet<AString> &extensions,
                               int32_t kind);

// The permission bits of the regular file at path; -1 when none stands
// there.  follow: a symbolic link is looked through to the file it names;
// otherwise a link is no regular file.
int filePermissionBits(const AString &path, bool follow);
// The folder part of a path ("." for a bare name, "/" for the root's files).
AString folderOf(const AString &path);
// Brings the folder that holds path to the disk, so that a name made,
// renamed or removed there is found after a power cut.  False when the
// folder cannot be opened or synced.
bool syncFolderOf(const AString &path);

// What the program was doing when it failed: reading or writing a file,
// making a folder, or using a folder that should stand (to write into).
// A refused permission, a missing name and an unknown cause read
// differently for each.
enum class FileUse { Write, Read, MakeFolder, Folder };

// Why a file could not be opened, read, written or made (or a folder made
// or used), in the user's words (translated): the one text per system error
// number that every part of the program gives.  path, the file or folder
// (may be empty), lets the text name what stands at its place (standingAt)
// and tell a missing file from a missing folder, and a file that is missing
// from one that cannot be made in a folder that stands.  A number without a
// text of its own is named as a system error with that number; 0 or a
// negative number is an error of unknown cause.
// GUI thread only (the translation table): a worker thread hands the number
// and the file to the GUI thread, which makes the text.
AString fileErrorText(int error, const AString &path = AString(), FileUse use = FileUse::Write);

// What stands at path in place of a regular file, in the user's words
// (translated): a folder, a named pipe, a socket, a device, or a symbolic
// link, named with its target; empty when a regular file stands there or
// nothing at all (or when its status cannot be read).  Only the status is
// read: nothing is opened, so a named pipe cannot block.  follow: a link is
// looked through to what it names, and only one that leads nowhere or to a
// folder is named itself; otherwise every link is named as a link (to
// nowhere, to a folder, to its target).  The one wording of these things in
// the program.  GUI thread only (the translation table).
AString standingAt(const AString &path, bool follow = true);

#endif // AFILE_H
