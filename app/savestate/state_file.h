// The file under a save-state station: AFileProto plus what the station
// needs beyond it: cutting the file, asking whether it exists, flushing it to
// the disk, the system's reason of the last failure, a stamp that tells
// whether the path still names the bytes the station read, and a
// replacement file beside it that is renamed over it in one step.
//
// stateDiskFile is the one the program uses (an AFile on a path).
// stateMemoryFile keeps the bytes in memory; it can be told to fail its n-th
// read or write from now on (a failing read returns -1, a failing write
// stores half of its bytes and returns that count, as a full disk would), to
// fail or to stop after a number of written bytes (a write error, or the
// process killed: `crashed` then holds what the disk held at that moment),
// to have only so many free bytes (a full disk: a file that grows takes
// them, one cut or removed gives them back), and to refuse writing
// altogether, so that tests and fuzz drivers reach every error path of the
// station.
#pragma once

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "afile.h"
#include "afileproto.h"
#include "asavefile.h"
#include "astring.h"

// What the path names now: another file put there, or the same one grown,
// cut or rewritten, gives another stamp.
struct stateFileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;

    bool operator==(const stateFileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedNs == o.modifiedNs;
    }
    bool operator!=(const stateFileStamp &o) const { return !(*this == o); }
};

class stateFileProto : public AFileProto
{
public:
    // Sets the length of the open file, keeping the position.
    virtual bool truncate(int64_t size) = 0;
    // Whether the file is there to be opened.
    virtual bool exists() = 0;
    // Whether the name is a symbolic link: its target is read, never
    // written; a write puts a regular file in the link's place.
    virtual bool isLink() = 0;
    // Copies the whole file beside itself as "<name>.bak" ("<name>.bak.N"
    // when that is taken), a new file made for it with the file's
    // permission bits, on the disk before the name is given: after a power
    // cut the copy is whole or absent.  The copy's name; empty when it
    // failed, error() then says why.
    virtual AString copyAside() = 0;
    // The written bytes on the disk (and the file's name in its folder,
    // when this object made the file).
    virtual bool sync() = 0;
    // The system's error number of the last failed call (0: none known).
    virtual int error() const = 0;
    // The stamp of what the path names now.
    virtual stateFileStamp stamp() = 0;
    // A new empty file beside this one ("<name>.new"), open for reading and
    // writing, with this one's permission bits, that commitReplacement puts
    // in this one's place; whatever stood at that name before is removed,
    // never followed.  Null when it cannot be made (error() says why).
    virtual stateFileProto *startReplacement() = 0;
    // Flushes the replacement and renames it over this file, which then
    // reads and writes the new bytes.  Kept: the file as it was (nothing
    // renamed); Renamed: the new bytes are in place; Reopened: in place and
    // open again.  The replacement is deleted (and its file removed when not
    // renamed) in every case.
    enum Commit { Kept, Renamed, Reopened };
    virtual Commit commitReplacement(stateFileProto *replacement) = 0;
    virtual void dropReplacement(stateFileProto *replacement) = 0;
    // Removes a "<name>.new" that a process killed while writing it left.
    virtual void removeLeftover() = 0;
};

class stateDiskFile : public stateFileProto
{
public:
    explicit stateDiskFile(const AString &path) : m_file(path) {}

    int32_t kind() override { return m_file.kind(); }
    void close() override
    {
        m_file.close();
        m_mode = 0;
    }
    // Writing never goes through a link at the name; only regular files are
    // read (a link to a device or a huge special file is not a stack).
    bool open(int32_t mode) override
    {
        if (mode & Write)
            mode |= NoFollow;
        const bool wasThere = nameTaken(m_file.path());
        errno = 0;
        bool ok = m_file.open(mode);
        if (!ok) {
            note(EIO);
        } else {
            struct stat info;
            if (::stat(m_file.path().constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
                m_file.close();
                setError(ENXIO);
                ok = false;
            }
        }
        m_mode = ok ? mode : 0;
        if (ok && !wasThere)
            m_made = true;
        return ok;
    }
    int64_t size() override { return m_file.size(); }
    bool seek(int64_t position) override { return m_file.seek(position); }
    int64_t pos() override { return m_file.pos(); }
    bool atEnd() override { return m_file.atEnd(); }
    int32_t read(void *buffer, int32_t count) override
    {
        errno = 0;
        const int32_t got = m_file.read(buffer, count);
        if (got < 0)
            note(EIO);
        return got;
    }
    // A short write is followed by another one, which gives the system's
    // reason (no space, quota, the size this process may write).
    int32_t write(const void *buffer, int32_t count) override
    {
        int32_t done = 0;
        while (done < count) {
            errno = 0;
            const int32_t put =
                m_file.write(static_cast<const uint8_t *>(buffer) + done, count - done);
            if (put <= 0) {
                note(put == 0 ? ENOSPC : EIO);
                break;
            }
            done += put;
        }
        return done;
    }
    bool truncate(int64_t size) override
    {
        errno = 0;
        const bool ok = m_file.truncate(size);
        if (!ok)
            note(ENOSPC);
        return ok;
    }
    bool exists() override { return nameTaken(m_file.path()); }
    bool isLink() override
    {
        struct stat info;
        return ::lstat(m_file.path().constData(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    bool sync() override
    {
        const int fd = ::open(m_file.path().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            note(EIO);
            return false;
        }
        const bool ok = ::fsync(fd) == 0;
        if (!ok)
            note(EIO);
        ::close(fd);
        // A file made here is found after a power cut only with its folder.
        if (ok && m_made) {
            syncFolder();
            m_made = false;
        }
        return ok;
    }
    int error() const override { return m_error; }
    stateFileStamp stamp() override
    {
        stateFileStamp st;
        struct stat info;
        if (::lstat(m_file.path().constData(), &info) != 0)
            return st;
        // A link: what it names (the stack read through it).
        if (S_ISLNK(info.st_mode) && ::stat(m_file.path().constData(), &info) != 0)
            return st;
        st.device = uint64_t(info.st_dev);
        st.inode = uint64_t(info.st_ino);
        st.size = int64_t(info.st_size);
        st.modifiedNs = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        return st;
    }
    stateFileProto *startReplacement() override
    {
        const AString name = m_file.path() + ".new";
        // Whatever stands there goes: a leftover, or a link planted to
        // redirect the write.  A folder stays, and the open says so.
        ::unlink(name.constData());
        stateDiskFile *next = makeSibling(name);
        if (!next->open(Read | Write | Exclusive)) {
            m_error = next->error();
            delete next;
            return nullptr;
        }
        // The stack's permission bits, set while the file is still empty.
        const int bits = permissionBits();
        if (bits >= 0)
            next->m_file.setPermissions(bits);
        return next;
    }
    Commit commitReplacement(stateFileProto *replacement) override
    {
        auto *next = static_cast<stateDiskFile *>(replacement);
        bool ok = next->error() == 0 && next->sync();
        const AString from = next->m_file.path();
        next->close();
        errno = 0;
        ok = ok && ::rename(from.constData(), m_file.path().constData()) == 0;
        if (!ok) {
            m_error = next->error() ? next->error() : (errno ? errno : EIO);
            ::unlink(from.constData());
            delete next;
            return Kept;
        }
        delete next;
        syncFolder();
        // The open descriptor still reads the old file: open the new one.
        const int32_t mode = m_mode;
        close();
        return open(mode) ? Reopened : Renamed;
    }
    void dropReplacement(stateFileProto *replacement) override
    {
        auto *next = static_cast<stateDiskFile *>(replacement);
        next->close();
        ::unlink(next->m_file.path().constData());
        delete next;
    }
    void removeLeftover() override
    {
        const AString name = m_file.path() + ".new";
        struct stat info;
        if (::lstat(name.constData(), &info) == 0 && !S_ISDIR(info.st_mode))
            ::unlink(name.constData());
    }
    AString copyAside() override
    {
        const AString path = m_file.path();
        AFile from(path);
        errno = 0;
        if (!from.open(Read)) {
            note(EIO);
            return AString();
        }
        const int64_t size = from.size();
        const int bits = permissionBits();
        std::vector<uint8_t> piece(1 << 20);
        // The first free name; one taken meanwhile moves on to the next.
        for (int32_t i = 0; i < 1000; ++i) {
            const AString bak = i ? path + ".bak." + AString::number<int32_t>(i) : path + ".bak";
            if (nameTaken(bak))
                continue;
            ASaveFile to(bak);
            if (bits >= 0)
                to.setMode(bits);
            bool ok = to.open() && from.seek(0);
            int64_t copied = 0;
            while (ok) {
                errno = 0;
                const int32_t got = from.read(piece.data(), int32_t(piece.size()));
                if (got < 0) {
                    note(EIO);
                    return AString();
                }
                if (got == 0)
                    break;
                ok = to.write(piece.data(), got);
                copied += got;
            }
            if (ok && copied != size) {
                // The file changed while it was copied: no copy of it.
                m_error = EAGAIN;
                return AString();
            }
            if (ok && to.commit(false))
                return bak;
            if (to.error() != EEXIST) {
                m_error = to.error() ? to.error() : EIO;
                return AString();
            }
        }
        m_error = EEXIST;
        return AString();
    }

protected:
    // Keeps errno, or the fallback when the call left none.
    void note(int fallback) { m_error = errno ? errno : fallback; }
    // The permission bits of the regular file the name leads to; -1 when
    // there is none.
    int permissionBits() const { return filePermissionBits(m_file.path(), true); }
    void setError(int error) { m_error = error; }
    // The file object of a replacement (a test layer makes its own kind).
    virtual stateDiskFile *makeSibling(const AString &path) { return new stateDiskFile(path); }
    const AString &path() const { return m_file.path(); }

    // Anything at the name, a link to nowhere included.
    static bool nameTaken(const AString &name)
    {
        struct stat info;
        return ::lstat(name.constData(), &info) == 0;
    }

    // The rename reaches the disk with the folder that holds the name (a
    // test layer counts the calls).
    virtual void syncFolder() { syncFolderOf(m_file.path()); }

private:
    AFile m_file;
    int m_error = 0;
    // This object made the file: its name is not yet synced with the folder.
    bool m_made = false;
};

// A disk file that refuses to be opened for writing, or whose writes fail
// with the error a disk gives once a number of bytes is written (read-only
// files and folders, a full disk or a file-size limit, for tests that run as
// any user).  The bytes are shared with its replacements, and a dropped
// replacement gives its bytes back, as the free space of a disk does.
class stateRefusingDiskFile : public stateDiskFile
{
public:
    stateRefusingDiskFile(const AString &path, int openError, int64_t writable = -1,
                          int writeError = ENOSPC)
        : stateDiskFile(path), m_openError(openError),
          m_writable(std::make_shared<int64_t>(writable)), m_writeError(writeError)
    {
    }
    bool open(int32_t mode) override
    {
        if ((mode & Write) && m_openError) {
            setError(m_openError);
            return false;
        }
        return stateDiskFile::open(mode);
    }
    int32_t write(const void *buffer, int32_t count) override
    {
        int64_t &left = *m_writable;
        if (left >= 0 && count > left) {
            const int32_t fits = int32_t(left);
            const int32_t put = fits > 0 ? stateDiskFile::write(buffer, fits) : 0;
            left -= std::max(put, 0);
            m_written += std::max(put, 0);
            setError(m_writeError);
            return put;
        }
        const int32_t put = stateDiskFile::write(buffer, count);
        if (put > 0) {
            m_written += put;
            if (left >= 0)
                left -= put;
        }
        return put;
    }
    void dropReplacement(stateFileProto *replacement) override
    {
        auto *next = static_cast<stateRefusingDiskFile *>(replacement);
        if (*m_writable >= 0)
            *m_writable += next->m_written;
        stateDiskFile::dropReplacement(replacement);
    }

protected:
    stateDiskFile *makeSibling(const AString &path) override
    {
        auto *next = new stateRefusingDiskFile(path, m_openError, -1, m_writeError);
        next->m_writable = m_writable;
        return next;
    }

private:
    int m_openError;
    std::shared_ptr<int64_t> m_writable;
    int m_writeError;
    int64_t m_written = 0;
};

class stateMemoryFile : public stateFileProto
{
public:
    // A missing file until written; with bytes, an existing one.
    stateMemoryFile() = default;
    explicit stateMemoryFile(std::vector<uint8_t> bytes) : data(std::move(bytes)), present(true) {}

    std::vector<uint8_t> data;
    bool present = false;
    // The n-th read / write from now fails (1 = the next); 0 = none.
    int failReadAt = 0;
    int failWriteAt = 0;
    int reads = 0;
    int writes = 0;
    // Opening for writing is refused with this error number (0: allowed).
    int refuseWrite = 0;
    // The error number a failing write gives.
    int writeError = ENOSPC;
    // A replacement cannot be made / renamed over the file.
    bool failReplacement = false;
    bool failCommit = false;
    // The name is a symbolic link (read through, never written).
    bool link = false;
    // Replacements made, and leftovers of a killed process removed.
    int replacements = 0;
    int leftoversRemoved = 0;

    void failRead(int n)
    {
        failReadAt = n;
        reads = 0;
    }
    void failWrite(int n)
    {
        failWriteAt = n;
        writes = 0;
    }
    // After n more bytes written to this file or its replacements, every
    // write fails (a full disk), or, with stop, the process is gone:
    // `crashed` is what the disk held then, and what follows never reaches
    // it.
    void cutAfter(int64_t n, bool stop)
    {
        disk->budget = n;
        disk->stop = stop;
        disk->stopped = false;
    }
    bool stopped() const { return disk->stopped; }
    std::vector<uint8_t> crashed;
    // The bytes the disk has free for this file and its replacements (-1:
    // no limit); a write that does not fit stores what fits and fails.
    void setFreeSpace(int64_t n) { disk->free = n; }
    int64_t freeSpace() const { return disk->free; }

    void close() override { m_mode = 0; }
    bool open(int32_t mode) override
    {
        if ((mode & Write) && refuseWrite) {
            m_error = refuseWrite;
            return false;
        }
        if ((mode & Write) && link) {
            m_error = ELOOP;
            return false;
        }
        if (!(mode & Write) && !present) {
            m_error = ENOENT;
            return false;
        }
        present = true;
        if (mode & Truncate)
            change([&] { resizeData(0); });
        m_mode = mode;
        m_pos = 0;
        return true;
    }
    int64_t size() override { return m_mode ? int64_t(data.size()) : -1; }
    bool seek(int64_t position) override
    {
        if (!m_mode || position < 0)
            return false;
        m_pos = position;
        return true;
    }
    int64_t pos() override { return m_mode ? m_pos : -1; }
    bool atEnd() override { return m_pos >= int64_t(data.size()); }
    int32_t read(void *buffer, int32_t count) override
    {
        if (!m_mode)
            return -1;
        if (count <= 0)
            return 0;
        if (failReadAt && ++reads == failReadAt) {
            m_error = EIO;
            return -1;
        }
        if (m_pos >= int64_t(data.size()))
            return 0;
        const int64_t n = std::min<int64_t>(count, int64_t(data.size()) - m_pos);
        std::memcpy(buffer, data.data() + m_pos, size_t(n));
        m_pos += n;
        return int32_t(n);
    }
    int32_t write(const void *buffer, int32_t count) override
    {
        if (!m_mode || !(m_mode & Write)) {
            m_error = EBADF;
            return -1;
        }
        if (count <= 0)
            return 0;
        const int32_t asked = count;
        if (failWriteAt && ++writes == failWriteAt)
            count /= 2;
        if (disk->free >= 0) {
            const int64_t grows = std::max<int64_t>(0, m_pos + count - int64_t(data.size()));
            if (grows > disk->free)
                count = int32_t(std::max<int64_t>(0, count - (grows - disk->free)));
        }
        bool crashNow = false;
        if (disk->budget >= 0 && !disk->stopped) {
            if (count >= disk->budget) {
                count = int32_t(disk->budget);
                crashNow = disk->stop;
            }
            disk->budget -= count;
        }
        if (!disk->stopped) {
            change([&] {
                if (m_pos + count > int64_t(data.size()))
                    resizeData(size_t(m_pos + count));
                if (count)
                    std::memcpy(data.data() + m_pos, buffer, size_t(count));
            });
        }
        if (crashNow) {
            disk->stopped = true;
            disk->main->crashed = disk->main->data;
        }
        if (disk->stopped)
            count = asked;   // the process went on only in the test
        m_pos += count;
        if (count != asked)
            m_error = writeError;
        return count;
    }
    bool truncate(int64_t size) override
    {
        if (!m_mode || size < 0)
            return false;
        if (disk->free >= 0 && size > int64_t(data.size()) && size - int64_t(data.size()) > disk->free) {
            m_error = ENOSPC;
            return false;
        }
        change([&] { resizeData(size_t(size)); });
        return true;
    }
    bool exists() override { return present; }
    bool isLink() override { return link; }
    bool sync() override { return m_mode != 0; }
    int error() const override { return m_error; }
    stateFileStamp stamp() override
    {
        stateFileStamp st;
        if (!present)
            return st;
        st.inode = inode;
        st.size = int64_t(data.size());
        st.modifiedNs = generation;
        return st;
    }
    stateFileProto *startReplacement() override
    {
        if (failReplacement) {
            m_error = EACCES;
            return nullptr;
        }
        ++replacements;
        auto *next = new stateMemoryFile();
        next->disk = disk;
        next->writeError = writeError;
        next->open(Read | Write | Truncate);
        return next;
    }
    Commit commitReplacement(stateFileProto *replacement) override
    {
        auto *next = static_cast<stateMemoryFile *>(replacement);
        const bool ok = !failCommit && next->error() == 0;
        if (!ok) {
            m_error = next->error() ? next->error() : EIO;
            next->giveBack();
        } else if (!disk->stopped) {
            giveBack();
            change([&] {
                data = std::move(next->data);
                ++inode;
            });
            present = true;
            link = false;
        }
        delete next;
        if (ok)
            m_pos = 0;
        return ok ? Reopened : Kept;
    }
    void dropReplacement(stateFileProto *replacement) override
    {
        static_cast<stateMemoryFile *>(replacement)->giveBack();
        delete replacement;
    }
    void removeLeftover() override { ++leftoversRemoved; }

    // The copies made aside, oldest first; failCopy refuses the next one
    // with copyError.
    std::vector<std::vector<uint8_t>> copies;
    bool failCopy = false;
    int copyError = ENOSPC;
    AString copyAside() override
    {
        if (failCopy || !present) {
            m_error = present ? copyError : ENOENT;
            return AString();
        }
        copies.push_back(data);
        AString name("memory.states.bak");
        if (copies.size() > 1)
            name = name + "." + AString::number<int32_t>(int32_t(copies.size() - 1));
        return name;
    }

private:
    // What the file and its replacements share: the byte budget of a cut.
    struct Disk
    {
        int64_t free = -1;
        int64_t budget = -1;
        bool stop = false;
        bool stopped = false;
        stateMemoryFile *main = nullptr;
    };
    template <typename F>
    void change(F f)
    {
        f();
        ++generation;
    }
    // A size change takes or gives back free space.
    void resizeData(size_t n)
    {
        if (disk->free >= 0)
            disk->free -= int64_t(n) - int64_t(data.size());
        data.resize(n);
    }
    // The file's bytes are free again (it is removed or replaced).
    void giveBack()
    {
        if (disk->free >= 0)
            disk->free += int64_t(data.size());
    }

    std::shared_ptr<Disk> disk = [this] {
        auto d = std::make_shared<Disk>();
        d->main = this;
        return d;
    }();
    int64_t m_pos = 0;
    int m_error = 0;
    uint64_t inode = 1;
    int64_t generation = 0;
};
