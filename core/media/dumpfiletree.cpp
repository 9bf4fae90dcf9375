#include "dumpfiletree.h"

#include "apath.h"
#include "asavefile.h"
#include "atset.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

AString entryType(const AVariant &descriptor)
{
    const AVariant::HashType h = descriptor.toHash();
    const int32_t i = h.indexOf(dumpEntry::Type);
    return i < 0 ? AString() : h.valueAt(i).toString();
}

bool isDir(const AVariant &descriptor)
{
    return entryType(descriptor) == AString(dumpEntry::Dir);
}

// "name" first, then every other key but "type" in the descriptor's order.
void setAttributes(AXObject *node, const dumpPath &path, const AVariant &descriptor)
{
    if (!path.isEmpty())
        node->setAttribute(dumpEntry::Name, AVariant(path.at(path.length() - 1)));
    const AVariant::HashType h = descriptor.toHash();
    const AString nameKey(dumpEntry::Name), typeKey(dumpEntry::Type);
    for (int32_t i = 0; i < h.count(); ++i) {
        const AString &key = h.keyAt(i);
        if (key != nameKey && key != typeKey)
            node->setAttribute(key, AVariant(h.valueAt(i).toString()));
    }
}

struct TreeWalk
{
    dumpAdapter *adapter;
    int entries = 0;
};

// Fills node (already named) for the entry at path.
void fillTree(TreeWalk &walk, AXObject *node, const dumpPath &path, const AVariant &descriptor)
{
    setAttributes(node, path, descriptor);
    if (!isDir(descriptor) || path.length() >= dumpTreeMaxDepth)
        return;
    const dumpListing listing = walk.adapter->listDir(path);
    for (int32_t i = 0; i < listing.count(); ++i) {
        if (++walk.entries > dumpTreeMaxEntries)
            return;
        dumpPath sub = path;
        sub.append(listing.keyAt(i));
        const AVariant d = walk.adapter->fileInfo(sub);
        if (d.isNone()) {
            node->addChild("root"); // an entry that names nothing
            continue;
        }
        AXObject *child = node->addChild(isDir(d) ? "dir" : "file");
        fillTree(walk, child, sub, d);
    }
}

const ATSet<AString> &reservedNames()
{
    static const ATSet<AString> names = [] {
        ATSet<AString> s;
        for (const char *n : {"con", "nul", "prn", "aux"})
            s.insert(AString(n));
        for (char d = '1'; d <= '9'; ++d) {
            s.insert(AString("com") + AString(&d, 1));
            s.insert(AString("lpt") + AString(&d, 1));
        }
        return s;
    }();
    return names;
}

AString escapeByte(unsigned char b)
{
    return AString("!") + AString::numberPadded(int(static_cast<signed char>(b)), 4, 16);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The name the export gives an entry on the host.
AString hostName(const AString &name)
{
    return name.isEmpty() ? AString("!0000") : safeFileName(name);
}

// A file that replaces something is written whole beside its name and
// waits for a sync before it takes the name, so that a crash leaves the old
// file or the whole new one.  At most this many files wait at once: each
// holds its descriptor, and the room of the file it replaces until it is in
// place.
constexpr size_t maxWaiting = 64;
constexpr int64_t maxWaitingBytes = int64_t(64) << 20;

// The file systems an export writes to without a sync of each file: a file
// at a free name takes it at once and reaches the disk with the sync of its
// file system at the export's end (syncfs); one that replaces something
// waits, and the waiting files take their names together after one sync.
// The syncs go through a folder of each file system, opened before the
// first file is written there, so that a file that could not be written
// back shows as a failure of the sync.
class LaterSync
{
public:
    LaterSync() = default;
    LaterSync(const LaterSync &) = delete;
    LaterSync &operator=(const LaterSync &) = delete;
    ~LaterSync()
    {
        for (const Held &h : m_held)
            ::close(h.fd);
    }

    // Whether the file system of folder is synced at the end; false when
    // no folder of it can be opened (its files then sync themselves).
    bool covers(const AString &folder)
    {
        struct stat st;
        if (::stat(folder.constData(), &st) != 0)
            return false;
        for (const Held &h : m_held)
            if (h.device == st.st_dev)
                return true;
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev) {
            ::close(fd);
            return false;
        }
        m_held.push_back(Held{st.st_dev, fd, folder});
        return true;
    }

    // Syncs every file system held: 0, or the first failure's error number
    // with its folder in where.
    int syncAll(AString &where)
    {
        int first = 0;
        for (const Held &h : m_held) {
            int e = ASaveFile::fault ? ASaveFile::fault(ASaveFile::Sync, h.folder) : 0;
            if (!e && ::syncfs(h.fd) != 0)
                e = errno;
            if (e && !first) {
                first = e;
                where = h.folder;
            }
        }
        return first;
    }

    void wait(std::unique_ptr<ASaveFile> file, int64_t bytes)
    {
        waiting.push_back(std::move(file));
        m_waitingBytes += bytes;
    }
    bool full() const { return waiting.size() >= maxWaiting || m_waitingBytes >= maxWaitingBytes; }
    // Removes the temporaries of the files still waiting.
    void drop()
    {
        waiting.clear();
        m_waitingBytes = 0;
    }

    std::vector<std::unique_ptr<ASaveFile>> waiting;

private:
    struct Held
    {
        dev_t device;
        int fd;
        AString folder;
    };
    std::vector<Held> m_held;
    int64_t m_waitingBytes = 0;
};

// exportDumpFile's work.  later, when set, takes the syncs: a file at a free
// name is put in place unsynced, one that replaces something waits there.
bool copyFile(dumpAdapter *adapter, const AString &hostFile, const AVariant &descriptor, int *error,
              LaterSync *later);

// What a file that could not be written may have lacked that the files
// waiting hold: room on the disk or in the quota, descriptors.
bool heldByTheWaiting(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
}

struct ExportWalk
{
    dumpAdapter *adapter;
    AString root; // the chosen folder, cleaned
    dumpExportFault *fault;
    int entries = 0;
    LaterSync later{};

    // The host path where the export stopped, with the system's reason and
    // what was done there.
    bool stop(const AString &host, int error, FileUse use = FileUse::Write)
    {
        if (fault) {
            fault->file = host;
            fault->error = error;
            fault->use = use;
        }
        return false;
    }

    // The waiting files take their names after one sync.  A failure stops
    // the export there; the files still waiting are dropped, their names as
    // they were.
    bool placeWaiting()
    {
        if (later.waiting.empty())
            return true;
        AString where;
        if (const int error = later.syncAll(where)) {
            later.drop();
            return stop(where, error);
        }
        for (const std::unique_ptr<ASaveFile> &file : later.waiting) {
            if (!file->commit()) {
                const AString host = file->target();
                const int error = file->error();
                later.drop();
                return stop(host, error);
            }
        }
        later.drop();
        return true;
    }

    // The end of an export, also of one that stopped half way: the waiting
    // files take their names and everything reaches the disk.  A failure
    // here fails an export that went well; one that stopped keeps its own
    // reason.
    bool finish(bool done)
    {
        if (!done)
            fault = nullptr;
        done = placeWaiting() && done;
        AString where;
        const int error = later.syncAll(where);
        return done && (!error || stop(where, error));
    }
};

// Whether a host path made by the export lies below the chosen folder.
bool below(const ExportWalk &walk, const AString &host)
{
    const AString clean = cleanPath(host);
    const AString prefix = walk.root == AString("/") ? walk.root : walk.root + "/";
    return clean.length() > prefix.length() && clean.mid(0, prefix.length()) == prefix;
}

bool isLink(const AString &host)
{
    struct stat st;
    return ::lstat(host.constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool exportEntry(ExportWalk &walk, const AString &folder, const dumpPath &path, const AVariant &descriptor);

bool exportDirectory(ExportWalk &walk, const AString &folder, const dumpPath &path)
{
    if (path.length() >= dumpTreeMaxDepth)
        return false;
    const dumpListing listing = walk.adapter->listDir(path);
    for (int32_t i = 0; i < listing.count(); ++i) {
        if (++walk.entries > dumpTreeMaxEntries)
            return false;
        dumpPath sub = path;
        sub.append(listing.keyAt(i));
        if (isDir(listing.valueAt(i))) {
            const AString host = folder + "/" + hostName(listing.keyAt(i));
            if (!below(walk, host))
                return false;
            // A link in a folder's place is never entered.
            if (isLink(host))
                return walk.stop(host, ELOOP, FileUse::MakeFolder);
            if (::mkdir(host.constData(), 0777) != 0 && errno != EEXIST)
                return walk.stop(host, errno, FileUse::MakeFolder);
            struct stat st;
            if (::lstat(host.constData(), &st) != 0)
                return walk.stop(host, errno, FileUse::MakeFolder);
            if (!S_ISDIR(st.st_mode))
                return walk.stop(host, EEXIST, FileUse::MakeFolder);
            const AVariant d = walk.adapter->fileInfo(sub);
            if (d.isNone() || !exportEntry(walk, host, sub, d))
                return false;
        } else {
            const AVariant d = walk.adapter->fileInfo(sub);
            if (d.isNone() || !exportEntry(walk, folder, sub, d))
                return false;
        }
    }
    return true;
}

bool exportEntry(ExportWalk &walk, const AString &folder, const dumpPath &path, const AVariant &descriptor)
{
    if (isDir(descriptor))
        return exportDirectory(walk, folder, path);
    const AString last = path.isEmpty() ? AString() : path.at(path.length() - 1);
    const AString host = folder + "/" + hostName(last);
    if (!below(walk, host))
        return false;
    LaterSync *later = walk.later.covers(folder) ? &walk.later : nullptr;
    int error = 0;
    bool done = copyFile(walk.adapter, host, descriptor, &error, later);
    // Once in place, the waiting files give back what they held: then once
    // more.
    if (!done && heldByTheWaiting(error) && !walk.later.waiting.empty()) {
        if (!walk.placeWaiting())
            return false;
        done = copyFile(walk.adapter, host, descriptor, &error, later);
    }
    if (!done)
        return error && walk.stop(host, error);
    return !walk.later.full() || walk.placeWaiting();
}

} // namespace

AXObject dumpFileTree(dumpAdapter *adapter, const dumpPath &path)
{
    const AVariant descriptor = adapter ? adapter->fileInfo(path) : AVariant();
    const bool none = descriptor.isNone();
    // One named result: the tree is never copied on the way out.
    AXObject node(none || path.isEmpty() ? "root" : (isDir(descriptor) ? "dir" : "file"));
    if (!none) {
        TreeWalk walk{adapter};
        fillTree(walk, &node, path, descriptor);
    }
    return node;
}

AString safeFileName(const AString &name)
{
    AString out;
    const int32_t n = name.length();
    bool onlyDots = n > 0;
    for (int32_t i = 0; i < n; ++i) {
        const char c = name.at(i);
        if (c != '.')
            onlyDots = false;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' '
            || c == '_' || c == '-' || c == '.')
            out += c;
        else
            out += escapeByte(static_cast<unsigned char>(c));
    }
    // "." and ".." would name this folder or its parent.
    if (onlyDots)
        return escapeByte('.') + out.mid(1);
    if (reservedNames().contains(out.toLower()))
        return escapeByte(static_cast<unsigned char>(out.at(0))) + out.mid(1);
    return out;
}

AString safeFilePath(const ATArray<AString> &parts)
{
    AString out;
    for (int32_t i = 0; i < parts.length(); ++i) {
        if (i)
            out += '/';
        out += hostName(parts.at(i));
    }
    return out;
}

ATArray<AString> splitSafeFilePath(const AString &text)
{
    ATArray<AString> parts;
    const ATArray<AString> raw = text.split('/', true);
    for (int32_t k = 0; k < raw.length(); ++k) {
        const AString &part = raw.at(k);
        AString out;
        const int32_t n = part.length();
        int32_t i = 0;
        while (i < n) {
            const char c = part.at(i);
            if (c != '!') {
                out += c;
                ++i;
                continue;
            }
            // "!" and up to four characters: an optional sign, then hex
            // digits up to the first other character.
            const int32_t end = i + 5 < n ? i + 5 : n;
            int32_t j = i + 1;
            bool negative = false;
            if (j < end && (part.at(j) == '+' || part.at(j) == '-')) {
                negative = part.at(j) == '-';
                ++j;
            }
            int32_t value = 0;
            while (j < end && hexValue(part.at(j)) >= 0)
                value = value * 16 + hexValue(part.at(j++));
            if (negative)
                value = -value;
            if (value < 0)
                out.appendCodePoint(0xFFFD);
            else if (value > 0)
                out.appendCodePoint(value);
            i = end;
        }
        parts.append(out);
    }
    return parts;
}

bool exportDumpTree(dumpAdapter *adapter, const AString &hostFolder, const dumpPath &path,
                    dumpExportFault *fault)
{
    if (fault)
        *fault = dumpExportFault();
    if (!adapter || !adapter->isOpen())
        return false;
    ExportWalk walk{adapter, cleanPath(hostFolder), fault};
    struct stat st;
    // The chosen folder itself may be a link.
    if (hostFolder.isEmpty())
        return walk.stop(hostFolder, ENOENT, FileUse::Folder);
    if (::stat(hostFolder.constData(), &st) != 0)
        return walk.stop(hostFolder, errno, FileUse::Folder);
    if (!S_ISDIR(st.st_mode))
        return walk.stop(hostFolder, ENOTDIR, FileUse::Folder);
    const AVariant descriptor = adapter->fileInfo(path);
    if (descriptor.isNone())
        return false;
    // Held from the start: a sync tells of every file below, and names the
    // chosen folder when it fails.
    walk.later.covers(hostFolder);
    return walk.finish(exportEntry(walk, hostFolder, path, descriptor));
}

bool exportDumpFile(dumpAdapter *adapter, const AString &hostFile, const AVariant &descriptor, int *error)
{
    return copyFile(adapter, hostFile, descriptor, error, nullptr);
}

namespace {

bool copyFile(dumpAdapter *adapter, const AString &hostFile, const AVariant &descriptor, int *error,
              LaterSync *later)
{
    auto failed = [error](int why) {
        if (error)
            *error = why;
        return false;
    };
    if (error)
        *error = 0;
    if (!adapter)
        return false;
    const int handle = adapter->openEntry(descriptor);
    if (handle < 0)
        return false;
    // A named pipe, socket or device at the name is refused, not replaced:
    // someone put it there on purpose.  Only its status is read, so it
    // cannot block.
    struct stat st;
    const bool standing = ::lstat(hostFile.constData(), &st) == 0;
    if (standing && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode)) {
        adapter->closeFile(handle);
        return failed(ENXIO);
    }
    // The file is written beside and renamed into place: a failure leaves
    // whatever stood at the name as it was, and no part of the file; a link
    // at the name is replaced, never written through.
    auto file = std::make_unique<ASaveFile>(hostFile);
    ASaveFile &out = *file;
    if (later)
        out.setSynced(false);
    if (!out.open()) {
        adapter->closeFile(handle);
        return failed(out.error());
    }
    const int64_t n = adapter->fileSize(handle);
    std::vector<unsigned char> buf(65536);
    int64_t written = 0;
    while (written < n) {
        const int got = adapter->readFile(handle, buf.data(), 65536);
        if (got < 1)
            break;
        if (!out.write(buf.data(), got))
            break;
        written += got;
    }
    adapter->closeFile(handle);
    if (!out.isOpen())
        return failed(out.error());
    // The dump read short: nothing is put in place.
    if (written != n) {
        out.cancel();
        return false;
    }
    if (later && standing) {
        later->wait(std::move(file), written);
        return true;
    }
    return out.commit() || failed(out.error());
}

} // namespace
