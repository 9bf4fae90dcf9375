/*
 * Implements AFileProto over a POSIX file descriptor. open maps the mode bits to open(2) flags and
 * refuses directories, and read and write loop until the whole count is moved, retrying on EINTR.
 * fd_ is -1 whenever no file is open, and close resets both fd_ and m_mode. Every other call
 * checks fd_ first, so a call before open or after a failed open returns -1 or false.
 */
#include "m68k_disk_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

m68kDiskFile::m68kDiskFile(const AString &path) : path_(path) {}

m68kDiskFile::~m68kDiskFile()
{
    close();
}

void m68kDiskFile::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    m_mode = 0;
}

bool m68kDiskFile::open(int32_t mode)
{
    // Reopening closes the previous descriptor first, so one object never holds two.
    close();
    if (path_.isEmpty() || !(mode & (Read | Write | Append)))
        return false;
    // O_CLOEXEC keeps the descriptor from passing into programs started by exec.
    int flags = O_CLOEXEC;
    const bool writes = mode & (Write | Append);
    if ((mode & Read) && writes)
        flags |= O_RDWR;
    else if (writes)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (writes)
        flags |= O_CREAT;
    if (mode & Append)
        flags |= O_APPEND;
    // Truncate without Write or Append is ignored, so a read-only open never empties the file.
    if ((mode & Truncate) && writes)
        flags |= O_TRUNC;
    int fd;
    do {
        fd = ::open(path_.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    // A directory can be opened read-only, so fstat is used to reject it before any read sees it.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    m_mode = mode;
    return true;
}

int64_t m68kDiskFile::size()
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool m68kDiskFile::seek(int64_t position)
{
    return fd_ >= 0 && position >= 0 && ::lseek(fd_, off_t(position), SEEK_SET) == off_t(position);
}

int64_t m68kDiskFile::pos()
{
    if (fd_ < 0)
        return -1;
    return int64_t(::lseek(fd_, 0, SEEK_CUR));
}

int32_t m68kDiskFile::read(void *buffer, int32_t count)
{
    if (fd_ < 0 || count < 0)
        return -1;
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, static_cast<char *>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Bytes already read are reported in place of the error; -1 is returned only when nothing
        // arrived.
        if (n < 0)
            return done ? done : -1;
        // A result of 0 is the end of the file, so the count returned can be short: asking for 10
        // bytes with 4 left gives 4.
        if (n == 0)
            break;
        done += int32_t(n);
    }
    return done;
}

int32_t m68kDiskFile::write(const void *buffer, int32_t count)
{
    if (fd_ < 0 || count < 0)
        return -1;
    int32_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, static_cast<const char *>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes would repeat forever, so it ends the loop the same way an error does.
        if (n <= 0)
            return done ? done : -1;
        done += int32_t(n);
    }
    return done;
}
