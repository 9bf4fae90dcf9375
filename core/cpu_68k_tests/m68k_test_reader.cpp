/*
 * Reads and writes test records as little-endian 64-bit words, holding one record at a time in
 * words: the initial state, then the expected state, then the access triples that nextAccess
 * consumes through cursor. readRecord and clearRecord both set cursor to 2 * stateCount, the first
 * access word. They also keep words at least that long, so initialWord and expectedWord stay in
 * range. The reader deletes the file only when it made the AFile itself, and attach closes any
 * earlier file before taking a new one.
 */
#include "m68k_test_reader.h"

#include <cstdlib>
#include <cstring>

#include "afile.h"

namespace {

// Byte 7 goes in first and each later byte shifts it up, so p[0] ends as the lowest byte: bytes 01
// 02 followed by zeros give 0x0201.
uint64_t fromLittleEndian(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void toLittleEndian(uint64_t v, uint8_t *p)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = uint8_t(v);
}

}  // namespace

// cursor starts past both states, so before any record is read nextAccess finds no triples.
m68kTestReader::m68kTestReader(int32_t count) : cursor(2 * count), stateCount(count)
{
    clearRecord();
}

m68kTestReader::~m68kTestReader()
{
    close();
}

void m68kTestReader::close()
{
    if (file_) {
        // A file the reader does not own is still closed here; only the delete depends on owned_.
        file_->close();
        if (owned_)
            delete file_;
    }
    file_ = nullptr;
    owned_ = false;
}

void m68kTestReader::attach(AFileProto *file, bool owned)
{
    close();
    file_ = file;
    owned_ = owned;
}

bool m68kTestReader::open(const AString &name)
{
    attach(new AFile(name), true);
    if (!file_->open(AFileProto::Read)) {
        close();
        return false;
    }
    return readRecord();
}

bool m68kTestReader::open(AFileProto *file)
{
    attach(file, false);
    if (!file_ || !file_->open(AFileProto::Read)) {
        close();
        return false;
    }
    return readRecord();
}

bool m68kTestReader::readBytes(void *buffer, int64_t count, int64_t &got)
{
    got = 0;
    char *p = static_cast<char *>(buffer);
    while (got < count) {
        // Reads go in chunks of at most 2^24 bytes, so each count fits the int32_t taken by
        // AFileProto::read.
        const int64_t chunk = count - got > (1 << 24) ? (1 << 24) : count - got;
        const int32_t n = file_->read(p + got, int32_t(chunk));
        // A result of 0 or below stops the loop; got keeps what did arrive, and the false return
        // reports the short read.
        if (n <= 0)
            break;
        got += n;
    }
    return got == count;
}

bool m68kTestReader::readRecord()
{
    cursor = 2 * stateCount;
    if (!file_)
        return false;

    uint8_t head[8];
    int64_t got;
    if (!readBytes(head, 8, got))
        return false;   // the end of the file, or a cut count word
    // Only the low 32 bits of the count word are used.
    const uint64_t n = fromLittleEndian(head) & 0xFFFFFFFFu;
    const int64_t size = file_->size();
    const int64_t position = file_->pos();
    const uint64_t bytes = n * 8;   // n < 2^32: no overflow in 64 bits
    // A count beyond the rest of the file is a cut record: nothing is
    // allocated for it.
    if ((size >= 0 && position >= 0 && bytes > uint64_t(size - position)) || n > kMaxWords)
        return false;

    const int32_t minimum = 2 * stateCount;
    // With stateCount 20 and a 10-word record, words holds 40 zeros, and the file fills only the
    // first 10.
    words.resize(int32_t(n) > minimum ? int32_t(n) : minimum);
    words.fill(0);
    // The bytes are read straight into the word array and converted in place, so each word's value
    // does not depend on host byte order.
    uint8_t *raw = reinterpret_cast<uint8_t *>(words.data());
    if (!readBytes(raw, int64_t(bytes), got))
        return false;
    // A record shorter than the two states leaves the rest of them 0.
    uint64_t *w = words.data();
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t b[8];
        std::memcpy(b, raw + 8 * i, 8);
        w[i] = fromLittleEndian(b);
    }
    return true;
}

bool m68kTestReader::nextAccess(uint64_t &kind, uint64_t &address, uint64_t &data)
{
    // With stateCount 2, cursor starts at 4; over 10 words, triples at 4 and 7 are returned, and
    // cursor 10 then stops the walk.
    if (cursor + 2 >= words.length())
        return false;
    kind = words[cursor];
    address = words[cursor + 1];
    data = words[cursor + 2];
    cursor += 3;
    return true;
}

void m68kTestReader::create(const AString &name)
{
    attach(new AFile(name), true);
    // If the open fails the file is closed, but the record is cleared in either case.
    if (!file_->open(AFileProto::Write | AFileProto::Truncate))
        close();
    clearRecord();
}

void m68kTestReader::create(AFileProto *file)
{
    attach(file, false);
    if (file_ && !file_->open(AFileProto::Write | AFileProto::Truncate))
        close();
    clearRecord();
}

void m68kTestReader::clearRecord()
{
    words.clear();
    words.resize(2 * stateCount);
    words.fill(0);
    cursor = 2 * stateCount;
}

void m68kTestReader::setInitialWord(int32_t i, uint64_t value)
{
    if (i < 0 || i >= stateCount)
        std::exit(-5);
    words[i] = value;
}

void m68kTestReader::setExpectedWord(int32_t i, uint64_t value)
{
    if (i < 0 || i >= stateCount)
        std::exit(-5);
    words[stateCount + i] = value;
}

void m68kTestReader::appendAccess(uint64_t kind, uint64_t address, uint64_t data)
{
    words.append(kind);
    words.append(address);
    words.append(data);
}

void m68kTestReader::writeRecord()
{
    // The count written covers the whole array, states included, which is the count readRecord
    // expects.
    const int32_t n = words.length();
    uint8_t head[8];
    toLittleEndian(uint64_t(n), head);
    if (!file_ || file_->write(head, 8) != 8)
        std::exit(-5);
    if (n > 0) {
        ATArray<uint8_t> out(8 * n);
        uint8_t *p = out.data();
        for (int32_t i = 0; i < n; ++i)
            toLittleEndian(words[i], p + 8 * i);
        if (file_->write(p, 8 * n) != 8 * n)
            std::exit(-5);
    }
    clearRecord();
}
