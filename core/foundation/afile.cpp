/*
 * Wraps a POSIX file descriptor in AFile and adds free functions for listing folders, reading
 * permission bits, syncing folders and writing error texts for users. AFile keeps the path, the
 * descriptor (-1 when closed) and the open mode. open builds the flags, refuses folders, pipes and
 * sockets, and stores the descriptor, which read, write, seek and size then use until close or
 * destruction. fileErrorText turns an errno value and a path into a translated message, asking
 * standingAt and missingText what actually stands at the path so the message can name it.
 * readFault, when set, lets a caller inject read errors.
 */
#include "afile.h"

#include "apath.h"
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
    // The count passed on never exceeds INT32_MAX, so the byte count returned fits back into
    // int32_t.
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
    // Clearing the mode is what lets setFileName change the path again.
    m_mode = 0;
}

bool AFile::open(int32_t mode)
{
    // An empty path or mode 0 fails at once, with no system call and no change to errno.
    if (m_path.isEmpty() || mode == 0)
        return false;
    // Cutting a file needs the right to write it.
    if ((mode & Truncate) && !(mode & Write))
        return false;

    // A mode with neither Read nor Write, for instance only NoFollow, opens the file read-only.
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
    // Every write mode creates a missing file with 0666, narrowed by the process umask.
    if (mode & Write)
        flags |= O_CREAT;
    // Exclusive counts only together with Write, and it also refuses a symbolic link as the last
    // name.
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
    // Folders, pipes and sockets are refused after opening. errno is set after close, so close
    // cannot overwrite it: EISDIR for a folder, ENXIO for a pipe or socket, or fstat's own code.
    if (!known || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        const int why = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        errno = why;
        return false;
    }
    // O_NONBLOCK is cleared again so that later reads and writes block as usual.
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
    // The end is found by seeking there and back, so the current position survives; -1 when the
    // file is closed or a seek fails.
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
    // True only when lseek lands exactly on position; lseek accepts positions past the end.
    return r >= 0 && static_cast<int64_t>(r) == position;
}

int64_t AFile::pos()
{
    if (m_fd < 0)
        return -1;
    const off_t r = lseek(m_fd, 0, SEEK_CUR);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Null by default. When set, read calls it with the path, and a non-zero result becomes errno
// while read returns -1 without touching the file.
int (*AFile::readFault)(const AString &path) = nullptr;

int32_t AFile::read(void *buffer, int32_t count)
{
    // The hook runs only for an open file and a positive count, the cases in which transfer would
    // really read.
    if (readFault && m_fd >= 0 && count > 0) {
        if (const int error = readFault(m_path)) {
            errno = error;
            return -1;
        }
    }
    return transfer(m_fd, count, [&](size_t n) { return ::read(m_fd, buffer, n); });
}

int32_t AFile::write(const void *buffer, int32_t count)
{
    return transfer(m_fd, count, [&](size_t n) { return ::write(m_fd, buffer, n); });
}

bool AFile::setFileName(const AString &path)
{
    // The path can change only while no mode is recorded, that is before open or after close.
    if (m_mode != 0)
        return false;
    m_path = path;
    return true;
}

bool AFile::setPermissions(int bits)
{
    // Only the permission, set-id and sticky bits reach fchmod.
    return m_fd >= 0 && ::fchmod(m_fd, mode_t(bits & 07777)) == 0;
}

bool AFile::identity(uint64_t &device, uint64_t &inode) const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return false;
    // The device and inode pair identifies the open file itself, whatever path it was opened by.
    device = uint64_t(st.st_dev);
    inode = uint64_t(st.st_ino);
    return true;
}

bool AFile::truncate(int64_t newSize)
{
    if (m_fd < 0 || newSize < 0)
        return false;
    struct stat st;
    // Only regular files are cut or grown.
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int64_t cur = static_cast<int64_t>(st.st_size);
    if (newSize > cur) {
        // Linux would make a sparse file; growth must fit the free space.
        struct statvfs vs;
        if (fstatvfs(m_fd, &vs) != 0)
            return false;
        // The product is formed in 128 bits, so the block count times the block size cannot
        // overflow. Example: growing a 100-byte file to 1100 bytes needs 1000 bytes free.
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
    // access follows links, so a link whose target is missing counts as absent.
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

    // The probe name starts at test.txt and then tries test0.txt, test1.txt and so on until a name
    // is free; the i < 0 check gives up if the counter goes negative.
    AString name = folder + "test.txt";
    for (int32_t i = 0; exists(name); ++i) {
        if (i < 0)
            return false;
        name = folder + "test" + AString::number<int32_t>(i) + ".txt";
    }

    // The file's own name is written, read back through a second open, and compared by size and
    // bytes. The file is removed in every case, and the result is true only if every step and the
    // removal succeed.
    bool ok = false;
    {
        AFile f(name);
        if (!f.open(Write))
            return false;
        // The writer goes out of scope here, closing its descriptor before the file is opened
        // again for reading.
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

// Returns bare entry names, skipping . and ..: kind < 0 keeps only folders, kind > 0 only regular
// files, and 0 keeps everything. fstatat follows links here, so a link to a folder counts as a
// folder, and an entry whose stat fails is dropped when kind is set. A non-empty extensions set
// keeps names whose lowercased text after the last dot is in it, so the set needs lowercase
// entries; a name with no dot is dropped. The order is readdir's.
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

// -1 for an empty path, a failed stat, or anything that is not a regular file. follow chooses
// stat, which goes through links, or lstat, which looks at the link itself; a link then gives -1.
int filePermissionBits(const AString &path, bool follow)
{
    if (path.isEmpty())
        return -1;
    struct stat st;
    const int r = follow ? ::stat(path.constData(), &st) : ::lstat(path.constData(), &st);
    if (r != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int(st.st_mode & 07777);
}

AString folderOf(const AString &path)
{
    // Examples: "a/b" gives "a", "/b" gives "/", "b" gives ".", and "a/" gives "a".
    const int32_t slash = path.lastIndexOf(path.length() - 1, '/');
    return slash < 0 ? AString(".") : slash == 0 ? AString("/") : path.mid(0, slash);
}

namespace {

bool isFolder(const AString &path)
{
    struct stat st;
    // stat follows links, so a link to a folder also counts.
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the link at path leads, as a path from the root when the link is
// relative to its folder; empty when it cannot be read.
AString linkTarget(const AString &path)
{
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return AString();
    const AString target(buffer, int32_t(n));
    // An absolute target, or a link named without any folder, is returned as read. A relative
    // target is joined to the link's folder and cleaned: link a/l to ../x gives
    // cleanPath("a/../x").
    if (target.at(0) == '/' || path.lastIndexOf(path.length() - 1, '/') < 0)
        return target;
    return cleanPath(folderOf(path) + "/" + target);
}

AString withTarget(const char *text, const AString &path)
{
    // The text is translated first and the target is put in place of %1 afterwards, so the target
    // itself is never translated.
    return translate(AString(text)).replace(AString("%1"), linkTarget(path));
}

// ENOENT: the file or folder itself is missing, or the folder it should lie
// in; or it cannot be made in a folder that stands (a file system that
// makes nothing there).
AString missingText(const AString &path, FileUse use)
{
    if (path.isEmpty())
        return translate(AString("нет такого файла или папки"));
    // Whatever standingAt finds at the path comes first. Only when nothing stands there does the
    // message depend on whether the parent folder exists and on the use.
    const AString standing = standingAt(path);
    if (!standing.isEmpty())
        return standing;
    const bool folderStands = isFolder(folderOf(path));
    const char *text = nullptr;
    switch (use) {
    case FileUse::Read:
        text = folderStands ? "файла нет" : "нет папки, в которой он должен лежать";
        break;
    case FileUse::Write:
        text = folderStands ? "в этой папке нельзя создать файл" : "нет папки, в которой он должен лежать";
        break;
    case FileUse::MakeFolder:
        text = folderStands ? "в этой папке нельзя создать папку" : "нет папки, в которой её нужно создать";
        break;
    case FileUse::Folder:
        text = folderStands ? "папки нет" : "нет папки, в которой она должна лежать";
        break;
    }
    return translate(AString(text));
}

} // namespace

// Flushes the parent folder's entries to disk, so that a file just created or renamed there is
// recorded. False when the folder cannot be opened or fsync fails.
bool syncFolderOf(const AString &path)
{
    const AString folder = folderOf(path);
    const int fd = unlessInterrupted(
        [&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

AString standingAt(const AString &path, bool follow)
{
    if (path.isEmpty())
        return AString();
    struct stat st;
    if (follow) {
        struct stat link;
        // With follow, a failed stat with ENOENT and a link found by lstat means the link leads
        // nowhere. Any other failure gives an empty text.
        if (::stat(path.constData(), &st) != 0) {
            if (errno == ENOENT && ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                return withTarget("на его месте символическая ссылка на несуществующий путь %1", path);
            return AString();
        }
        // A folder reached through a link is named with the link: the
        // player looks for a link there, not a folder.
        if (S_ISDIR(st.st_mode) && ::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return withTarget("на его месте символическая ссылка на папку %1", path);
    } else if (::lstat(path.constData(), &st) != 0) {
        return AString();
    }
    // An empty text means a regular file stands there, or nothing could be examined.
    if (S_ISREG(st.st_mode))
        return AString();
    // Reached only without follow, because stat never reports a link.
    if (S_ISLNK(st.st_mode)) {
        struct stat to;
        if (::stat(path.constData(), &to) != 0)
            return withTarget("на его месте символическая ссылка на несуществующий путь %1", path);
        if (S_ISDIR(to.st_mode))
            return withTarget("на его месте символическая ссылка на папку %1", path);
        return withTarget("на его месте символическая ссылка на %1", path);
    }
    // Every remaining kind of entry gets a fixed text, with a general fallback for unknown kinds.
    const char *text = nullptr;
    if (S_ISDIR(st.st_mode))
        text = "на его месте папка";
    else if (S_ISFIFO(st.st_mode))
        text = "на его месте именованный канал";
    else if (S_ISSOCK(st.st_mode))
        text = "на его месте сокет";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        text = "на его месте устройство";
    else
        text = "на его месте не обычный файл";
    return translate(AString(text));
}

AString fileErrorText(int error, const AString &path, FileUse use)
{
    // Only FileUse::Read counts as reading; every other use gets the write wording.
    const bool reading = use == FileUse::Read;
    if (error == ENOENT)
        return missingText(path, use);
    // For EISDIR and ENXIO, what actually stands at the path, such as a link or a pipe, is named
    // first; the fixed texts below are used when standingAt finds nothing.
    if (error == EISDIR || error == ENXIO) {
        const AString standing = standingAt(path);
        if (!standing.isEmpty())
            return standing;
    }
    const char *text = nullptr;
    switch (error) {
    case EACCES:
    case EPERM:
        text = reading ? "нет прав на чтение" : "нет прав на запись";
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
    case ENOTDIR:
        text = "в его пути вместо папки файл";
        break;
    case EISDIR:
        text = "на его месте папка";
        break;
    case ENXIO:
        text = "на его месте не обычный файл";
        break;
    case ENODEV:
        text = "на его месте устройство, которое недоступно";
        break;
    case ELOOP:
        text = "в его пути слишком много символических ссылок";
        break;
    case EFBIG:
        text = "файл больше, чем этому процессу разрешено записывать";
        break;
    case EOVERFLOW:
        text = "файл слишком велик";
        break;
    case EEXIST:
        text = "на его месте уже есть файл или ссылка";
        break;
    case EXDEV:
        text = "его место на другой файловой системе: замена туда невозможна";
        break;
    case EMFILE:
        text = "программа открыла слишком много файлов";
        break;
    case ENFILE:
        text = "в системе открыто слишком много файлов";
        break;
    case ETXTBSY:
        text = "файл занят: это выполняемая программа";
        break;
    case EBUSY:
        text = "файл или устройство занято";
        break;
    case EAGAIN:
        text = "файл временно недоступен";
        break;
    case ENOMEM:
        text = "не хватает памяти";
        break;
    case EINVAL:
        text = "файловая система не принимает такое имя или действие";
        break;
    case EOPNOTSUPP:
        text = "файловая система не поддерживает это действие";
        break;
    case EMLINK:
        text = "слишком много ссылок на файл или папку";
        break;
    case ESTALE:
        text = "файл на сетевом диске больше недоступен";
        break;
    case ETIMEDOUT:
        text = "сетевой диск не отвечает";
        break;
    case EBADF:
        text = "файл не открыт для этого действия";
        break;
    case EINTR:
        text = "действие прервано";
        break;
    case EIO:
        text = "ошибка ввода-вывода";
        break;
    default:
        break;
    }
    if (text)
        return translate(AString(text));
    // An unknown positive code is shown as its number. Zero or a negative code gives a general
    // read or write failure, chosen by use.
    if (error <= 0)
        return translate(AString(reading ? "ошибка чтения" : "ошибка записи"));
    return translate(AString("системная ошибка %1")).replace(AString("%1"), AString::number(error));
}
