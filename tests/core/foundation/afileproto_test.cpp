#include "afileproto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A file of `length` bytes whose byte at position p is (p * 7 + 3) & 0xFF,
// read the way the disk file reads: -1 when closed, 0 for counts of 0 or
// less, otherwise at most count bytes from the current position.
class FakeFile : public AFileProto
{
public:
    explicit FakeFile(int64_t length) : m_length(length) {}

    bool open(int32_t mode) override
    {
        m_open = true;
        return AFileProto::open(mode);
    }
    void close() override
    {
        m_open = false;
        AFileProto::close();
    }
    int64_t size() override { return m_open ? m_length : -1; }
    int64_t pos() override { return m_open ? m_pos : -1; }
    bool seek(int64_t p) override
    {
        if (!m_open || p < 0)
            return false;
        m_pos = p;
        return true;
    }
    int32_t read(void *buffer, int32_t count) override
    {
        ++reads;
        lastCount = count;
        if (!m_open)
            return -1;
        if (failReads)
            return -1;
        if (count <= 0)
            return 0;
        int64_t n = m_length - m_pos;
        if (n < 0)
            n = 0;
        if (n > count)
            n = count;
        unsigned char *out = static_cast<unsigned char *>(buffer);
        for (int64_t i = 0; i < n; ++i)
            out[i] = byteAt(m_pos + i);
        m_pos += n;
        return static_cast<int32_t>(n);
    }

    static unsigned char byteAt(int64_t p) { return static_cast<unsigned char>(p * 7 + 3); }

    int reads = 0;
    int32_t lastCount = 0;
    bool failReads = false;

private:
    int64_t m_length;
    int64_t m_pos = 0;
    bool m_open = false;
};

// Position and size set directly, for the end-of-file rule.
class PosSizeFile : public AFileProto
{
public:
    PosSizeFile(int64_t p, int64_t s) : m_p(p), m_s(s) {}
    int64_t pos() override { return m_p; }
    int64_t size() override { return m_s; }

private:
    int64_t m_p, m_s;
};

std::vector<unsigned char> expected(int64_t from, int64_t n)
{
    std::vector<unsigned char> v;
    for (int64_t i = 0; i < n; ++i)
        v.push_back(FakeFile::byteAt(from + i));
    return v;
}

std::vector<unsigned char> bytes(const AData &a)
{
    return std::vector<unsigned char>(a.constData(), a.constData() + a.length());
}

} // namespace

TEST(AFileProto, BaseDefaults)
{
    AFileProto f;
    EXPECT_EQ(f.openMode(), 0);
    EXPECT_EQ(f.kind(), 0);
    for (int32_t mode : {1, 2, 1 | 2, 2 | 4, 2 | 8, 0, -1}) {
        EXPECT_TRUE(f.open(mode));
        EXPECT_EQ(f.openMode(), mode);
        f.close();
        EXPECT_EQ(f.openMode(), 0);
    }
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(f.pos(), 0);
    EXPECT_TRUE(f.atEnd());
    EXPECT_FALSE(f.seek(0));
    EXPECT_FALSE(f.seek(10));

    unsigned char buf[4] = {9, 9, 9, 9};
    EXPECT_EQ(f.read(buf, 4), 0);
    EXPECT_EQ(f.write(buf, 4), 0);
    EXPECT_EQ(buf[0], 9);

    for (int32_t count : {-1, 0, 5})
        EXPECT_TRUE(f.readData(count).isEmpty()) << count;

    // Through a base pointer the deleting destructor runs the subclass's.
    AFileProto *p = new FakeFile(3);
    delete p;
}

TEST(AFileProto, AtEnd)
{
    const struct {
        int64_t pos, size;
        bool atEnd;
    } rows[] = {
        {0, 0, true},
        {0, 10, false},
        {9, 10, false},
        {10, 10, true},
        // A position past the size is at the end as well, so a read loop
        // after a seek beyond the end stops.
        {11, 10, true},
        {int64_t(1) << 40, 10, true},
        // Failures: not open, or a broken position or size.
        {-1, -1, true},
        {-1, 10, true},
        {5, -1, true},
        {int64_t(5) << 30, int64_t(6) << 30, false},
    };
    for (const auto &r : rows) {
        PosSizeFile f(r.pos, r.size);
        EXPECT_EQ(f.atEnd(), r.atEnd) << r.pos << "/" << r.size;
    }

    FakeFile closed(10);
    EXPECT_TRUE(closed.atEnd());
    FakeFile f(10);
    f.open(AFileProto::Read);
    EXPECT_FALSE(f.atEnd());
    f.seek(20);
    EXPECT_TRUE(f.atEnd());
}

TEST(AFileProto, ReadData)
{
    const struct {
        int64_t length, pos;
        int32_t count;
        int64_t from, n;
    } rows[] = {
        {10, 0, -1, 0, 10},   // the whole file
        {10, 4, -1, 4, 6},    // the rest from the position
        {10, 0, 100, 0, 10},  // more than there is
        {10, 0, 4, 0, 4},
        {10, 8, 4, 8, 2},
        {10, 0, 0, 0, 0},
        {10, 10, -1, 10, 0},  // at the end
        {10, 25, -1, 25, 0},  // past the end
        {0, 0, -1, 0, 0},
        {100000, 0, -1, 0, 100000},
    };
    for (const auto &r : rows) {
        FakeFile f(r.length);
        ASSERT_TRUE(f.open(AFileProto::Read));
        ASSERT_TRUE(f.seek(r.pos));
        const AData d = f.readData(r.count);
        EXPECT_EQ(bytes(d), expected(r.from, r.n)) << r.length << " " << r.pos << " " << r.count;
        EXPECT_EQ(d.refCount(), d.isSharedEmpty() ? 0 : 1);
    }
}

TEST(AFileProto, ReadDataFailures)
{
    // A failed read gives an empty array.
    {
        FakeFile f(10);
        f.open(AFileProto::Read);
        f.failReads = true;
        EXPECT_TRUE(f.readData(5).isEmpty());
        EXPECT_TRUE(f.readData(-1).isEmpty());
    }
    // A file that is not open gives an empty array.
    {
        FakeFile f(10);
        EXPECT_TRUE(f.readData(-1).isEmpty());
        EXPECT_TRUE(f.readData(5).isEmpty());
    }
}

TEST(AFileProto, ReadDataCountsTheRestIn64Bits)
{
    // Near the end of a file larger than 4 GiB, the rest is read exactly.
    const int64_t big = (int64_t(5) << 30) + 123;
    {
        FakeFile f(big);
        f.open(AFileProto::Read);
        f.seek(big - 10);
        EXPECT_EQ(bytes(f.readData(-1)), expected(big - 10, 10));
    }
    // A size whose low 32 bits look small must not produce a short result.
    {
        const int64_t wraps = (int64_t(1) << 32) + 16;
        FakeFile f(wraps);
        f.open(AFileProto::Read);
        const AData d = f.readData(-1);
        EXPECT_TRUE(d.isEmpty());
        EXPECT_EQ(f.reads, 0);
    }
    // A rest that does not fit one byte array fails without reading.
    {
        FakeFile f(big);
        f.open(AFileProto::Read);
        EXPECT_TRUE(f.readData(-1).isEmpty());
        EXPECT_EQ(f.reads, 0);
        f.seek(big - 1431655765);
        EXPECT_TRUE(f.readData(-1).isEmpty());
        EXPECT_EQ(f.reads, 0);
    }
}
