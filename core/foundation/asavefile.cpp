#include "asavefile.h"

#include "afile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int (*ASaveFile::fault)(Step, const AString &) = nullptr;

namespace {

// The hook's answer for a step, 0 when no test set one.
int injected(ASaveFile::Step step, const AString &path)
{
    return ASaveFile::fault ? ASaveFile::fault(step, path) : 0;
}

// The longest name the folder's file system takes.
size_t nameLimit(const AString &folder)
{
    const long limit = pathconf(folder.constData(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : size_t(NAME_MAX);
}

// name cut to at most length bytes, never inside a UTF-8 sequence.
std::string cutName(const std::string &name, size_t length)
{
    if (name.size() <= length)
        return name;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return name.substr(0, length);
}

} // namespace

ASaveFile::ASaveFile(const AString &target) : m_target(target) {}

ASaveFile::~ASaveFile()
{
    cancel();
}

bool ASaveFile::fail(int error)
{
    if (!m_error)
        m_error = error > 0 ? error : EIO;
    cancel();
    return false;
}

void ASaveFile::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary = AString();
}

bool ASaveFile::open()
{
    cancel();
    m_error = 0;
    m_keptMode = -1;
    const std::string target(m_target.constData(), size_t(m_target.length()));
    if (target.empty())
        return fail(ENOENT);
    if (target.back() == '/')
        return fail(EISDIR);
    const AString folder = folderOf(m_target);
    const size_t slash = target.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(prefix.size());
    const size_t limit = nameLimit(folder);
    if (name.size() > limit)
        return fail(ENAMETOOLONG);
    if (const int e = injected(Create, m_target))
        return fail(e);

    // What stands at the name now, the name itself (a link is not followed).
    struct stat old;
    if (::lstat(target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return fail(EISDIR);
        // The rename would replace a file regardless of its own permissions.
        if (S_ISREG(old.st_mode) && ::access(target.c_str(), W_OK) != 0)
            return fail(errno);
    }
    m_keptMode = filePermissionBits(m_target, false);

    // The final bits from the start: made with them (the mask may take
    // some away), then set exactly before anything is written.
    const int bits = m_keptMode >= 0 ? m_keptMode : m_newMode;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string suffix =
            ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        const std::string base = cutName(name, limit > suffix.size() ? limit - suffix.size() : 0);
        const std::string temporary = prefix + base + suffix;
        int fd;
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        bits >= 0 ? mode_t(bits) : mode_t(0666));
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = AString(temporary.c_str());
            // Where the file system keeps them.
            if (bits >= 0)
                ::fchmod(fd, mode_t(bits));
            return true;
        }
        // Something stands at that name: another number.
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool ASaveFile::write(const void *data, int64_t count)
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    const char *p = static_cast<const char *>(data);
    while (count > 0) {
        if (const int e = injected(Write, m_temporary))
            return fail(e);
        const size_t piece = count > (int64_t(1) << 30) ? size_t(1) << 30 : size_t(count);
        const ssize_t n = ::write(m_fd, p, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        // No file system answers a write with nothing written; never loop on one.
        if (n == 0)
            return fail(EIO);
        p += n;
        count -= n;
    }
    return true;
}

bool ASaveFile::seek(int64_t position)
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    if (position < 0)
        return fail(EINVAL);
    const off_t at = ::lseek(m_fd, off_t(position), SEEK_SET);
    if (at < 0)
        return fail(errno);
    return at == off_t(position) || fail(EINVAL);
}

bool ASaveFile::commit(bool replace)
{
    if (m_fd < 0)
        return fail(m_error ? m_error : EBADF);
    if (m_synced) {
        if (const int e = injected(Sync, m_temporary))
            return fail(e);
        if (::fsync(m_fd) != 0)
            return fail(errno);
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return fail(errno);
    if (const int e = injected(Rename, m_temporary))
        return fail(e);
    if (replace) {
        if (::rename(m_temporary.constData(), m_target.constData()) != 0)
            return fail(errno);
    } else if (::renameat2(AT_FDCWD, m_temporary.constData(), AT_FDCWD, m_target.constData(),
                           RENAME_NOREPLACE) != 0) {
        // A file system without the flag: a second name, which is refused
        // where one stands, then the temporary's goes.
        if (errno != EINVAL && errno != ENOSYS)
            return fail(errno);
        if (::link(m_temporary.constData(), m_target.constData()) != 0)
            return fail(errno);
        ::unlink(m_temporary.constData());
    }
    m_temporary = AString();
    if (!m_synced)
        return true;

    // The rename itself reaches the disk with the folder.
    syncFolderOf(m_target);
    return true;
}

int saveWholeFile(const AString &target, const void *data, int64_t count)
{
    ASaveFile file(target);
    if (file.open() && file.write(data, count) && file.commit())
        return 0;
    return file.error();
}
