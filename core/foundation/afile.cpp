#include "afile.h"

#include "atranslation.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs a system call again for as long as a signal interrupts it; its last result.
template <typename Call>
auto unlessInterrupted(Call call) -> decltype(call())
{
    decltype(call()) r;
    do {
        r = call();
    } while (r < 0 && errno == EINTR);
    return r;
}

// A read or write of count bytes on fd through io(count): -1 on a closed
// file, 0 for nothing to move, else what the call gives.
template <typename Io>
int32_t transfer(int fd, int32_t count, Io io)
{
    if (fd < 0)
        return -1;
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(unlessInterrupted([&] { return io(static_cast<size_t>(count)); }));
}

} // namespace

AFile::AFile() : m_fd(-1) {}

AFile::AFile(const AString &path) : m_path(path), m_fd(-1) {}

AFile::~AFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void AFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_mode = 0;
}

bool AFile::open(int32_t mode)
{
    if (m_path.isEmpty() || mode == 0)
        return false;
    // Cutting a file needs the right to write it.
    if ((mode & Truncate) && !(mode & Write))
        return false;

    int flags;
    if ((mode & Read) && (mode & Write))
        flags = O_RDWR;
    else if (mode & Read)
        flags = O_RDONLY;
    else if (mode & Write)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    if (mode & Append)
        flags |= O_APPEND;
    if (mode & Truncate)
        flags |= O_TRUNC;
    if (mode & Write)
        flags |= O_CREAT;
    if ((mode & Write) && (mode & Exclusive))
        flags |= O_EXCL | O_NOFOLLOW;
    if (mode & NoFollow)
        flags |= O_NOFOLLOW;
    // Non-blocking only for the open itself, so a named pipe cannot hang it.
    flags |= O_CLOEXEC | O_NONBLOCK;

    const int fd = unlessInterrupted([&] { return ::open(m_path.constData(), flags, 0666); });
    if (fd < 0)
        return false;

    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (!known || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        const int why = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = why;
        return false;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);

    // A descriptor still open from an earlier open is not leaked.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_mode = mode;
    return true;
}

int64_t AFile::size()
{
    if (m_fd < 0)
        return -1;
    const off_t cur = lseek(m_fd, 0, SEEK_CUR);
    if (cur < 0)
        return -1;
    const off_t end = lseek(m_fd, 0, SEEK_END);
    lseek(m_fd, cur, SEEK_SET);
    return end < 0 ? -1 : static_cast<int64_t>(end);
}

bool AFile::seek(int64_t position)
{
    if (m_fd < 0 || position < 0)
        return false;
    const off_t r = lseek(m_fd, static_cast<off_t>(position), SEEK_SET);
    return r >= 0 && static_cast<int64_t>(r) == position;
}

int64_t AFile::pos()
{
    if (m_fd < 0)
        return -1;
    const off_t r = lseek(m_fd, 0, SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

int32_t AFile::read(void *buffer, int32_t count)
{
    return transfer(m_fd, count, [&](size_t n) { return ::read(m_fd, buffer, n); });
}

int32_t AFile::write(const void *buffer, int32_t count)
{
    return transfer(m_fd, count, [&](size_t n) { return ::write(m_fd, buffer, n); });
}

bool AFile::setFileName(const AString &path)
{
    if (m_mode != 0)
        return false;
    m_path = path;
    return true;
}

bool AFile::truncate(int64_t newSize)
{
    if (m_fd < 0 || newSize < 0)
        return false;
    struct stat st;
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int64_t cur = static_cast<int64_t>(st.st_size);
    if (newSize > cur) {
        // Linux would make a sparse file; growth must fit the free space.
        struct statvfs vs;
        if (fstatvfs(m_fd, &vs) != 0)
            return false;
        const unsigned __int128 avail =
            static_cast<unsigned __int128>(vs.f_bavail) * static_cast<unsigned __int128>(vs.f_frsize);
        if (static_cast<unsigned __int128>(newSize - cur) > avail)
            return false;
    }
    // ftruncate gives 0 or -1.
    return unlessInterrupted([&] { return ftruncate(m_fd, static_cast<off_t>(newSize)); }) == 0;
}

bool AFile::exists(const AString &path)
{
    if (path.isEmpty())
        return false;
    return access(path.constData(), F_OK) == 0;
}

bool AFile::remove(const AString &path)
{
    if (path.isEmpty())
        return false;
    return unlink(path.constData()) == 0;
}

bool AFile::probeDirectory(AString &folder)
{
    // An empty folder is the working directory, not the file-system root.
    if (folder.isEmpty())
        folder = "./";
    else if (folder[folder.length() - 1] != '/')
        folder += '/';

    AString name = folder + "test.txt";
    for (int32_t i = 0; exists(name); ++i) {
        if (i < 0)
            return false;
        name = folder + "test" + AString::number<int32_t>(i) + ".txt";
    }

    bool ok = false;
    {
        AFile f(name);
        if (!f.open(Write))
            return false;
        ok = f.write(name.constData(), name.length()) == name.length();
    }
    if (ok) {
        AFile f(name);
        ok = f.open(Read);
        if (ok) {
            const int64_t n = f.size();
            ok = n == name.length();
            if (ok) {
                const AData back = f.readData(static_cast<int32_t>(n));
                ok = back.length() == name.length()
                     && std::memcmp(back.constData(), name.constData(),
                                    static_cast<size_t>(n)) == 0;
            }
        }
    }
    const bool removed = remove(name);
    return ok && removed;
}

ATArray<AString> listDirectory(const AString &folder, const ATSet<AString> &extensions,
                               int32_t kind)
{
    ATArray<AString> result;
    if (folder.isEmpty())
        return result;
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return result;
    const int dfd = dirfd(dir);
    while (dirent *e = readdir(dir)) {
        const char *n = e->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        if (kind != 0) {
            struct stat st;
            if (fstatat(dfd, n, &st, 0) != 0)
                continue;
            if (kind < 0 ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
                continue;
        }
        const AString entry(n);
        if (!extensions.isEmpty()) {
            const int32_t dot = entry.lastIndexOf(entry.length() - 1, '.');
            if (dot < 0)
                continue;
            if (!extensions.contains(entry.mid(dot + 1).toLower()))
                continue;
        }
        result.append(entry);
    }
    closedir(dir);
    return result;
}

AString fileErrorText(int error)
{
    const char *text = nullptr;
    switch (error) {
    case EACCES:
    case EPERM:
        text = "нет прав на запись";
        break;
    case EROFS:
        text = "диск доступен только для чтения";
        break;
    case ENOSPC:
        text = "нет места на диске";
        break;
    case EDQUOT:
        text = "исчерпана дисковая квота";
        break;
    case ENAMETOOLONG:
        text = "слишком длинное имя файла";
        break;
    case ENOENT:
        text = "нет папки, в которой он должен лежать";
        break;
    case ENOTDIR:
        text = "в его пути вместо папки файл";
        break;
    case EISDIR:
        text = "на его месте папка";
        break;
    case ELOOP:
        text = "в его пути слишком много символических ссылок";
        break;
    case EFBIG:
        text = "файл больше, чем этому процессу разрешено записывать";
        break;
    case EEXIST:
        text = "на его месте уже есть файл или ссылка";
        break;
    case EIO:
        text = "ошибка ввода-вывода";
        break;
    default:
        break;
    }
    if (text)
        return translate(AString(text));
    if (error <= 0)
        return translate(AString("ошибка записи"));
    return AString(std::strerror(error));
}
