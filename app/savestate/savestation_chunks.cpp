/*
 * Positioned reads and writes on the stack file, with chunk records built on top of them. A chunk
 * is a head of saveStateChunk::kSize bytes, then its name bytes, then its data, and totalLength
 * counts all three. writeChunk appends one whole chunk at the file's end. readChildren walks the
 * chunks nested inside an entry's body, and readChunkName and readChunkData fetch those parts by
 * their offset from the entry's position. Failures come back as -1, false, or an empty value with
 * *ok left false.
 */
#include "savestation.h"

#include <climits>
#include <cstring>

#include "savestation_log.h"

// The loop is needed because one read may return fewer bytes than asked for. A zero read means end
// of file: the bytes read so far are returned, so a result below count means the file ended early.
// Count is capped at INT32_MAX because read takes an int32_t.
int64_t saveStation::readSome(int64_t position, void *buffer, int64_t count)
{
    if (!isOpen() || position < 0 || count < 0 || count > INT32_MAX)
        return -1;
    if (!file->seek(position))
        return -1;
    int64_t done = 0;
    while (done < count) {
        const int32_t got = file->read(static_cast<uint8_t *>(buffer) + done, int32_t(count - done));
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

bool saveStation::readAt(int64_t position, void *buffer, int64_t count)
{
    // A file that ends before count bytes counts as a failure here.
    return readSome(position, buffer, count) == count;
}

bool saveStation::writeAt(int64_t position, const void *buffer, int64_t count)
{
    if (!isOpen() || position < 0 || count < 0 || count > INT32_MAX)
        return false;
    if (!file->seek(position))
        return false;
    // One write; a short one is a full disk, where trying again would only
    // write less.
    const int32_t put = count ? file->write(buffer, int32_t(count)) : 0;
    if (put != count)
        return false;
    return true;
}

bool saveStation::cutFile(int64_t size)
{
    if (isOpen() && file->truncate(size))
        return true;
    STATION_LOG << "saveStation::open: can't cut the file at " << size;
    // On failure the file is closed, so later calls see isOpen() as false.
    file->close();
    return false;
}

bool saveStation::writeChunk(uint32_t tag, uint32_t flags, const AString &name, const AData &data)
{
    const int64_t end = isOpen() ? file->size() : -1;
    // For a 4-byte name and 10 bytes of data, total is kSize + 14. It must fit both the uint32_t
    // totalLength and the int32_t size of the AData buffer.
    const int64_t total = saveStateChunk::kSize + int64_t(name.length()) + data.length();
    if (end < 0 || total > UINT32_MAX || total > INT32_MAX)
        return false;
    saveStateChunk head;
    head.tag = tag;
    head.flags = flags;
    head.nameLength = uint32_t(name.length());
    head.totalLength = uint32_t(total);
    AData bytes;
    bytes.resize(int32_t(total));
    uint8_t *p = bytes.data();
    head.store(p);
    if (name.length())
        std::memcpy(p + saveStateChunk::kSize, name.constData(), size_t(name.length()));
    if (data.length())
        std::memcpy(p + saveStateChunk::kSize + name.length(), data.constData(),
                    size_t(data.length()));
    return writeAt(end, p, total);
}

ATArray<saveChunkEntry> saveStation::readChildren(const saveChunkEntry &entry)
{
    ATArray<saveChunkEntry> list;
    if (entry.head.dataLength() < 0)
        return list;
    const int64_t end = entry.end();
    // The children start after the parent's head and name.
    int64_t p = entry.position + saveStateChunk::kSize + entry.head.nameLength;
    while (p < end) {
        uint8_t bytes[saveStateChunk::kSize];
        if (end - p < saveStateChunk::kSize || !readAt(p, bytes, sizeof bytes))
            break;
        saveChunkEntry child;
        child.head = saveStateChunk::load(bytes);
        child.position = p;
        // The walk stops at the first child whose head is shorter than kSize or that runs past the
        // parent. The children found before it are still returned.
        if (child.head.totalLength < uint32_t(saveStateChunk::kSize) || child.end() > end ||
            child.head.dataLength() < 0)
            break;
        list.append(child);
        p = child.end();
    }
    return list;
}

AString saveStation::readChunkName(const saveChunkEntry &entry, bool *ok)
{
    if (ok)
        *ok = false;
    const int64_t n = entry.head.nameLength;
    if (entry.head.dataLength() < 0 || n > INT32_MAX - 64)
        return AString();
    AString name;
    if (n > 0) {
        AData bytes;
        bytes.resize(int32_t(n));
        if (!readAt(entry.position + saveStateChunk::kSize, bytes.data(), n))
            return AString();
        name = AString(reinterpret_cast<const char *>(bytes.constData()), int32_t(n));
    }
    if (ok)
        *ok = true;
    return name;
}

AData saveStation::readChunkData(const saveChunkEntry &entry, bool *ok)
{
    if (ok)
        *ok = false;
    const int64_t n = entry.head.dataLength();
    if (n < 0 || n > INT32_MAX - 64)
        return AData();
    AData bytes;
    if (n > 0) {
        bytes.resize(int32_t(n));
        // The data follows the head and the name bytes.
        if (!readAt(entry.position + saveStateChunk::kSize + entry.head.nameLength, bytes.data(), n))
            return AData();
    }
    if (ok)
        *ok = true;
    return bytes;
}
