#include "binarfile.h"

#include "acodec.h"
#include "asavefile.h"
#include "avarint.h"
#include "dumpadapter.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

constexpr char Magic[8] = {'B', 'I', 'N', 'A', 'R', '-', 'Z', '\0'};
constexpr int PlainBlock = 2048;
// 1 GiB of 2048-byte blocks: above the largest CD (360,000 sectors) and any
// cartridge or ROM. A run of repeated sectors packs to almost nothing, so the
// file's size cannot bound the entries; this does, and with it what a head can
// make the reader reserve for its table and its offsets and sizes. The writer
// keeps to the same limit.
constexpr uint64_t MaxEntries = uint64_t(1) << 19;
// Ten bytes a varint at most, and the codec's method byte.
constexpr int64_t MaxTableBytesPerEntry = 10;
// Longest name span read from a head.
constexpr int64_t MaxNameBytes = 4096;

// Head field offsets.
enum : int {
    OffMagic = 0,
    OffFlags = 8,
    OffContext = 12,
    OffPlatform = 16,
    OffSlot = 18,
    OffSha1 = 20,
    OffMd5 = 40,
    OffFastMd5 = 56,
    OffImageSize = 72,
    OffTable = 80,
    OffBlockCount = 88,
    OffBlockSize = 92,
    OffTail = 96,
    OffReserved = 100,
};

uint64_t getLe(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void putLe(unsigned char *p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// Wrapping signed arithmetic: damaged tables may hold any value.
int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// The adaptive difference predictor of the block table.  Both directions
// run the same update; encode gives the residual of an entry, decode the
// entry of a residual.
class TablePredictor
{
public:
    int64_t residualOf(int64_t x)
    {
        update(x);
        return lastResidual;
    }
    int64_t entryOf(int64_t r)
    {
        int64_t x = r;
        for (int j = 0; j < k; ++j)
            x = wrapAdd(x, P[j]);
        update(x);
        return x;
    }

private:
    void update(int64_t x)
    {
        const int k0 = k;
        int64_t d = x;
        for (int j = 0; j < k0; ++j) {
            const int64_t next = wrapSub(d, P[j]);
            P[j] = d;
            d = next;
        }
        const int64_t r = d;
        const int64_t e = wrapSub(d, P[k0]);
        if (k0 <= 2)
            P[k0 + 1] = e;
        const uint64_t ae = magnitude(e), ar = magnitude(r);
        if (k0 == 0) {
            if (ae < ar)
                k = 1;
        } else if (k0 <= 2) {
            const uint64_t ap = magnitude(P[k0 - 1]);
            if (ae < ar && ae < ap)
                ++k;
            else if (ar > ap && ae >= ap)
                --k;
        } else if (ar > magnitude(P[2])) {
            k = 2;
        }
        P[k0] = r;
        lastResidual = r;
    }

    int64_t P[4] = {0, 0, 0, 0};
    int k = 0;
    int64_t lastResidual = 0;
};

uint64_t zigzag(int64_t r)
{
    return r >= 0 ? static_cast<uint64_t>(r) << 1 : (static_cast<uint64_t>(~r) << 1) + 1;
}

int64_t unzigzag(uint64_t u)
{
    const uint64_t h = u >> 1;
    return static_cast<int64_t>((u & 1) ? ~h : h);
}

void logLine(const QByteArray &text)
{
    QMessageLogger(__FILE__, __LINE__, "binArFile::binArFile(const AString&)").debug("%s", text.constData());
}

} // namespace

binArHeader binArHeader::fromBytes(const unsigned char *b)
{
    binArHeader h;
    std::memcpy(h.magic, b + OffMagic, 8);
    h.flags = uint32_t(getLe(b + OffFlags, 4));
    h.context = uint32_t(getLe(b + OffContext, 4));
    h.platformOffset = uint16_t(getLe(b + OffPlatform, 2));
    h.slotOffset = uint16_t(getLe(b + OffSlot, 2));
    std::memcpy(h.sha1, b + OffSha1, 20);
    std::memcpy(h.md5, b + OffMd5, 16);
    std::memcpy(h.fastMd5, b + OffFastMd5, 16);
    h.imageSize = getLe(b + OffImageSize, 8);
    h.tableOffset = getLe(b + OffTable, 8);
    h.blockCount = uint32_t(getLe(b + OffBlockCount, 4));
    h.blockSize = uint32_t(getLe(b + OffBlockSize, 4));
    h.tailSize = uint32_t(getLe(b + OffTail, 4));
    h.reserved = uint32_t(getLe(b + OffReserved, 4));
    return h;
}

void binArHeader::toBytes(unsigned char *b) const
{
    std::memcpy(b + OffMagic, magic, 8);
    putLe(b + OffFlags, flags, 4);
    putLe(b + OffContext, context, 4);
    putLe(b + OffPlatform, platformOffset, 2);
    putLe(b + OffSlot, slotOffset, 2);
    std::memcpy(b + OffSha1, sha1, 20);
    std::memcpy(b + OffMd5, md5, 16);
    std::memcpy(b + OffFastMd5, fastMd5, 16);
    putLe(b + OffImageSize, imageSize, 8);
    putLe(b + OffTable, tableOffset, 8);
    putLe(b + OffBlockCount, blockCount, 4);
    putLe(b + OffBlockSize, blockSize, 4);
    putLe(b + OffTail, tailSize, 4);
    putLe(b + OffReserved, reserved, 4);
}

AData binArEncodeTable(const ATArray<uint64_t> &entries)
{
    TablePredictor p;
    AData out;
    for (int32_t i = 0; i < entries.length(); ++i)
        appendVarint64(zigzag(p.residualOf(static_cast<int64_t>(entries.at(i)))), 7, out);
    return out;
}

bool binArDecodeTable(const AData &bytes, ATArray<uint64_t> &entries, int64_t maxEntries)
{
    entries.clear();
    TablePredictor p;
    const uint8_t *data = bytes.constData();
    const int32_t n = bytes.length();
    int32_t at = 0;
    while (at < n && entries.length() < maxEntries) {
        uint64_t u;
        const int used = readVarint64(&u, data + at, n - at);
        if (used < 0)
            return false;
        at += used;
        entries.append(static_cast<uint64_t>(p.entryOf(unzigzag(u))));
    }
    return true;
}

// ------------------------------------------------------------------ reader

binArFile::binArFile(const AString &path)
{
    m_mode = AFileProto::Read;
    if (!openArchive(path))
        close();
}

binArFile::~binArFile()
{
    m_archive.close();
}

void binArFile::fail(const char *line, const char *reason)
{
    m_error = AString(reason);
    logLine(QByteArray(line));
}

bool binArFile::openArchive(const AString &path)
{
    if (!m_archive.setFileName(path) || !m_archive.open(AFileProto::Read))
        return false;
    const int64_t fileSize = m_archive.size();
    unsigned char head[binArHeader::Size];
    if (m_archive.read(head, binArHeader::Size) != binArHeader::Size) {
        fail("BinAr: header read fail", "заголовок не читается целиком");
        return false;
    }
    m_head = binArHeader::fromBytes(head);
    if (std::memcmp(m_head.magic, Magic, 8) != 0) {
        fail("BinAr: search BINAR-Z fail", "в начале нет метки BINAR-Z");
        return false;
    }
    if (m_head.flags != 0 || m_head.context != 0) {
        fail("BinAr: unsupporten flags & context", "в заголовке неизвестные флаги");
        return false;
    }
    const uint64_t imageSize = m_head.imageSize;

    // Nothing is divided by a zero block size, and an empty table has no
    // entry 0 to end the names at.
    if (m_head.blockSize == 0) {
        fail("BinAr: wrong block size", "в заголовке нулевой размер блока");
        return false;
    }
    const uint64_t entryCount = uint64_t(m_head.blockCount) + (m_head.tailSize ? 1 : 0);
    if (entryCount == 0 || entryCount > MaxEntries) {
        fail("BinAr: wrong block count", "в заголовке неверное число блоков");
        return false;
    }
    if (!m_archive.seek(static_cast<int64_t>(m_head.tableOffset))) {
        fail("BinAr: seek on table fail", "таблица блоков за концом файла");
        return false;
    }
    // A seek past the end succeeds on a disk file; the table would have a
    // negative length.
    if (fileSize < 0 || m_head.tableOffset > uint64_t(fileSize)) {
        fail("BinAr: table offset past the end", "таблица блоков за концом файла");
        return false;
    }
    const int64_t tableBytes = fileSize - static_cast<int64_t>(m_head.tableOffset);
    if (tableBytes == 0) {
        fail("BinAr: table read fail", "таблица блоков не читается");
        return false;
    }
    // A table longer than E varints and a method byte cannot decode to E
    // entries; it is not read into memory.
    if (tableBytes > int64_t(entryCount) * MaxTableBytesPerEntry + 1) {
        fail("BinAr: table decode fail", "таблица блоков не распаковывается");
        return false;
    }
    std::vector<uint8_t> packed(static_cast<size_t>(tableBytes));
    if (m_archive.read(packed.data(), int32_t(tableBytes)) != int32_t(tableBytes)) {
        fail("BinAr: table read fail", "таблица блоков не читается");
        return false;
    }
    const AData table =
        decompress(packed.data(), int(tableBytes), int(entryCount * MaxTableBytesPerEntry));
    // One entry more than expected is enough to see a wrong table.
    if (!binArDecodeTable(table, m_offsets, int64_t(entryCount) + 1)) {
        fail("BinAr: table decode fail", "таблица блоков не распаковывается");
        return false;
    }
    if (uint64_t(m_offsets.length()) != entryCount) {
        fail("BinAr: wrong table", "число записей в таблице блоков не совпадает с заголовком");
        return false;
    }

    // Sizes, first pass: each stored block runs to the next greater entry,
    // the last one to the table.
    const int32_t E = m_offsets.length();
    const uint64_t *off = m_offsets.constData();
    std::vector<uint64_t> sizes(size_t(E), 0);
    int32_t last = 0;
    for (int32_t i = 1; i < E; ++i) {
        if (off[i] > off[last]) {
            sizes[size_t(last)] = off[i] - off[last];
            last = i;
        }
    }
    if (off[last] >= m_head.tableOffset) {
        fail("BinAr: init - last_i fail", "последний блок заходит на таблицу блоков");
        return false;
    }
    sizes[size_t(last)] = m_head.tableOffset - off[last];

    // Second pass: a repeat takes the size of the earlier equal entry.
    // Stored blocks come in increasing offset order, so their offsets form
    // a sorted list that a repeat is looked up in.
    std::vector<int32_t> stored;
    uint64_t greatest = 0;
    for (int32_t i = 0; i < E; ++i) {
        if (i == 0 || off[i] > greatest) {
            stored.push_back(i);
            greatest = off[i];
            continue;
        }
        const auto it = std::lower_bound(stored.begin(), stored.end(), off[i],
                                         [off](int32_t j, uint64_t v) { return off[j] < v; });
        if (it == stored.end() || off[*it] != off[i]) {
            const QByteArray line = QByteArray("BinAr: init - fail size restore ") + QByteArray::number(i);
            fail(line.constData(), "таблица блоков ссылается на блок, которого нет");
            return false;
        }
        sizes[size_t(i)] = sizes[size_t(*it)];
    }
    // A size past 32 bits is kept as the largest one: such a block cannot
    // be read and fails its read (loadBlock).
    m_sizes.resize(E);
    for (int32_t i = 0; i < E; ++i)
        m_sizes[i] = static_cast<uint32_t>(std::min<uint64_t>(sizes[size_t(i)], UINT32_MAX));

    // The names lie between the head and the first block, the platform's
    // first, each of 16-bit units from an even place; off[0] < tableOffset
    // <= fileSize here.
    const int64_t platformOffset = int64_t(m_head.platformOffset);
    const int64_t slotOffset = int64_t(m_head.slotOffset);
    if (platformOffset < binArHeader::Size || slotOffset <= platformOffset || uint64_t(slotOffset) >= off[0] ||
        (platformOffset | slotOffset) % 2 != 0) {
        fail("BinAr: wrong name offsets", "в заголовке неверное положение имён платформы и слота");
        return false;
    }

    m_imageSize = static_cast<int64_t>(imageSize);
    m_stored.size = m_imageSize;
    m_stored.sha1 = AData(m_head.sha1, 20);
    m_stored.md5 = AData(m_head.md5, 16);
    m_stored.fastMd5 = AData(m_head.fastMd5, 16);

    // Names: UTF-16 little-endian up to the first zero unit, spans clamped.
    auto readName = [&](int64_t from, int64_t to) {
        int64_t span = to - from;
        if (span > MaxNameBytes)
            span = MaxNameBytes;
        if (from + span > fileSize)
            span = fileSize - from;
        if (span <= 0 || !m_archive.seek(from))
            return AString();
        std::vector<uint8_t> raw(size_t(span) + 3, 0);
        const int32_t got = m_archive.read(raw.data(), int32_t(span));
        if (got <= 0)
            return AString();
        std::vector<char16_t> units(size_t(got) / 2 + 1, 0);
        for (int32_t i = 0; i + 1 < got; i += 2)
            units[size_t(i / 2)] = char16_t(raw[size_t(i)] | (raw[size_t(i) + 1] << 8));
        return AString::fromUtf16(units.data(), -1);
    };
    m_platform = readName(platformOffset, slotOffset);
    m_slot = readName(slotOffset, static_cast<int64_t>(off[0]));
    if (m_platform.isEmpty() || m_slot.isEmpty()) {
        fail("BinAr: empty platform or slot name", "в заголовке пустое имя платформы или слота");
        return false;
    }

    m_pos = 0;
    m_cached = -1;
    m_cache = AData();
    return true;
}

void binArFile::close()
{
    m_archive.close();
    m_mode = 0;
    m_stored = dumpSignature();
    m_platform.clear();
    m_slot.clear();
    m_cached = -1;
    m_cache = AData();
}

int64_t binArFile::size()
{
    return m_mode ? m_imageSize : 0;
}

bool binArFile::seek(int64_t position)
{
    if (!m_mode || position < 0 || position > m_imageSize)
        return false;
    m_pos = position;
    return true;
}

int64_t binArFile::pos()
{
    return m_mode ? m_pos : 0;
}

AData binArFile::loadBlock(int32_t i)
{
    if (!m_mode || i < 0 || i >= m_offsets.length())
        return AData();
    ++m_decodes;
    const uint32_t n = m_sizes.at(i);
    const uint32_t expected = uint32_t(i) < m_head.blockCount ? m_head.blockSize : m_head.tailSize;
    // The codec stores a block in at most its length and a method byte: a
    // longer one (or one past what the decoder makes) cannot give the
    // block, and is not read into memory.
    const uint64_t limit = std::min<uint64_t>(uint64_t(expected) + 1, uint64_t(kCodecMaxOutput));
    if (n > limit || !m_archive.seek(static_cast<int64_t>(m_offsets.at(i))))
        return AData();
    m_packed.resize(n);
    if (m_archive.read(m_packed.data(), int32_t(n)) != int32_t(n))
        return AData();
    return decompress(m_packed.data(), int(n), int(std::min<uint64_t>(expected, uint64_t(kCodecMaxOutput))));
}

int32_t binArFile::read(void *buffer, int32_t count)
{
    if (!m_mode)
        return -1;
    if (count <= 0)
        return 0;
    unsigned char *dst = static_cast<unsigned char *>(buffer);
    const int32_t E = m_offsets.length();
    int32_t done = 0;
    for (;;) {
        const int64_t b = m_pos / m_head.blockSize;
        if (b >= E)
            return done;
        if (b != m_cached) {
            m_cache = loadBlock(int32_t(b));
            m_cached = -1;
            const uint32_t expected = uint64_t(b) < m_head.blockCount ? m_head.blockSize : m_head.tailSize;
            if (uint32_t(m_cache.length()) != expected) {
                m_cache = AData();
                // Logged once per reader: a machine retries the block on
                // every read.
                if (m_damagedBlock < 0) {
                    m_damagedBlock = b;
                    QMessageLogger(__FILE__, __LINE__, "binArFile::read(void*, int32_t)")
                        .debug("BinAr: block %lld does not decode", static_cast<long long>(b));
                }
                return -1;
            }
            m_cached = int32_t(b);
        }
        const int64_t o = m_pos - b * m_head.blockSize;
        int64_t n = int64_t(m_cache.length()) - o;
        // At the end of a partial last block (the end of the image).
        if (n <= 0)
            return done;
        if (n > count - done)
            n = count - done;
        std::memcpy(dst + done, m_cache.constData() + o, size_t(n));
        m_pos += n;
        done += int32_t(n);
        if (done == count)
            return done;
    }
}

int32_t binArFile::write(const void *, int32_t)
{
    return -1;
}

dumpSignature binArFile::storedSignature() const
{
    return m_mode ? m_stored : dumpSignature();
}

AString binArFile::platformName() const
{
    return m_mode ? m_platform : AString();
}

AString binArFile::slotName() const
{
    return m_mode ? m_slot : AString();
}

// ------------------------------------------------------------------ writer

namespace {

// The target is written as a temporary file beside it and renamed over it
// only when complete; leaving without commit removes the temporary file.
class ArchiveOut
{
public:
    explicit ArchiveOut(const AString &target) : f(target) {}
    bool open() { return f.open(); }
    bool put(const void *p, int64_t n)
    {
        if (!f.write(p, n))
            return false;
        at += n;
        return true;
    }
    bool put(const AData &d) { return put(d.constData(), d.length()); }
    bool rewriteHead(const unsigned char *head) { return f.seek(0) && f.write(head, binArHeader::Size); }
    bool commit() { return f.commit(); }
    int error() const { return f.error(); }
    int64_t at = 0;

private:
    ASaveFile f;
};

bool sameBytes(const AData &a, const unsigned char *b, int n)
{
    return a.length() == n && (n == 0 || std::memcmp(a.constData(), b, size_t(n)) == 0);
}

bool nameUnits(const std::u16string &name, AData &out)
{
    // The reader reads at most 4096 bytes of a name and refuses an empty
    // one: such names are refused here too.
    if (name.empty() || (int64_t(name.size()) + 1) * 2 > MaxNameBytes)
        return false;
    for (char16_t u : name) {
        out.append(static_cast<unsigned char>(u & 0xFF));
        out.append(static_cast<unsigned char>(u >> 8));
    }
    out.append(0);
    out.append(0);
    return true;
}

void setProgress(std::atomic<int> *progress, int64_t i, uint32_t blockCount)
{
    if (progress && blockCount)
        progress->store(int(double(i) * 100.0 / double(blockCount)));
}

bool aborted(const std::atomic<bool> *abort)
{
    return abort && abort->load(std::memory_order_relaxed);
}

} // namespace

namespace {

bool packArchive(dumpAdapter *adapter, ArchiveOut &out, const std::u16string &platform,
                 const std::u16string &slot, const std::atomic<bool> *abort, std::atomic<int> *progress)
{
    if (!adapter || !adapter->isOpen())
        return false;
    const dumpSignature sig = adapter->signature();
    const int64_t size = adapter->size();
    if (sig.size == 0 || sig.size != size)
        return false;

    AData names;
    if (!nameUnits(platform, names))
        return false;
    const int64_t slotOffset = binArHeader::Size + 2 * (int64_t(platform.size()) + 1);
    if (!nameUnits(slot, names))
        return false;

    // An adapter with a sector view is cut at its sectors, whether or not
    // they start at the data view's first byte.
    const int sectorSize = adapter->sectorSize();
    const bool sectors = sectorSize != 0;
    uint32_t blockSize, blockCount, tailSize;
    if (sectors) {
        // A sector larger than the data view cannot be read whole; the
        // reader holds at most MaxEntries entries, and never none.
        const int64_t count = adapter->sectorCount();
        if (sectorSize < 0 || sectorSize > size || count <= 0 || uint64_t(count) > MaxEntries)
            return false;
        blockSize = uint32_t(sectorSize);
        blockCount = uint32_t(count);
        tailSize = 0;
    } else {
        blockSize = PlainBlock;
        if (uint64_t(size / PlainBlock) + 1 > MaxEntries)
            return false;
        blockCount = uint32_t(size / PlainBlock);
        tailSize = uint32_t(size % PlainBlock);
    }
    const int32_t E = int32_t(blockCount + (tailSize ? 1 : 0));

    binArHeader h;
    std::memcpy(h.magic, Magic, 8);
    h.platformOffset = binArHeader::Size;
    h.slotOffset = uint16_t(slotOffset);
    if (sig.sha1.length() == 20)
        std::memcpy(h.sha1, sig.sha1.constData(), 20);
    if (sig.md5.length() == 16)
        std::memcpy(h.md5, sig.md5.constData(), 16);
    if (sig.fastMd5.length() == 16)
        std::memcpy(h.fastMd5, sig.fastMd5.constData(), 16);
    h.imageSize = uint64_t(sig.size);
    h.blockCount = blockCount;
    h.blockSize = blockSize;
    h.tailSize = tailSize;
    unsigned char head[binArHeader::Size];
    h.toBytes(head);

    if (!out.open() || !out.put(head, binArHeader::Size) || !out.put(names))
        return false;

    ATArray<uint64_t> entries;
    entries.resize(E);
    std::vector<unsigned char> buf(blockSize), other(blockSize);
    if (!sectors) {
        if (!adapter->seek(0))
            return false;
        for (int32_t i = 0; i < E; ++i) {
            const int n = uint32_t(i) < blockCount ? int(blockSize) : int(tailSize);
            if (aborted(abort) || adapter->read(buf.data(), n) != n)
                return false;
            entries[i] = uint64_t(out.at);
            const AData packed = compressPacked(buf.data(), n);
            if (!out.put(packed))
                return false;
            if (!sameBytes(decompress(packed.constData(), packed.length(), n), buf.data(), n))
                return false;
            setProgress(progress, i, blockCount);
        }
    } else {
        const int n = int(blockSize);
        std::unordered_multimap<uint16_t, int32_t> seen;
        for (int32_t i = 0; i < E; ++i) {
            if (aborted(abort) || !adapter->seekSector(i) || !adapter->readSector(buf.data()))
                return false;
            const uint16_t crc = qChecksum(reinterpret_cast<const char *>(buf.data()), uint(n), Qt::ChecksumIso3309);
            bool found = false;
            const auto range = seen.equal_range(crc);
            for (auto it = range.first; it != range.second; ++it) {
                const int32_t j = it->second;
                if (!adapter->seekSector(j) || !adapter->readSector(other.data()))
                    return false;
                if (other == buf) {
                    entries[i] = entries.at(j);
                    found = true;
                    break;
                }
            }
            if (!found) {
                entries[i] = uint64_t(out.at);
                const AData packed = compressBlock(buf.data(), n);
                if (!out.put(packed))
                    return false;
                if (!sameBytes(decompress(packed.constData(), packed.length(), n), buf.data(), n))
                    return false;
                seen.emplace(crc, i);
            }
            setProgress(progress, i, blockCount);
        }
    }

    const AData table = binArEncodeTable(entries);
    const AData packedTable = compressPacked(table.constData(), table.length());
    h.tableOffset = uint64_t(out.at);
    h.toBytes(head);
    if (!out.put(packedTable))
        return false;
    if (decompress(packedTable.constData(), packedTable.length(), E * 10) != table)
        return false;
    return out.rewriteHead(head) && out.commit();
}

} // namespace

bool binArWrite(dumpAdapter *adapter, const AString &target, const std::u16string &platform,
                const std::u16string &slot, const std::atomic<bool> *abort, std::atomic<int> *progress,
                int *writeError)
{
    ArchiveOut out(target);
    const bool made = packArchive(adapter, out, platform, slot, abort, progress);
    if (writeError)
        *writeError = made ? 0 : out.error();
    return made;
}
