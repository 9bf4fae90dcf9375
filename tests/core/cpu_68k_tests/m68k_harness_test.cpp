// The 68000 test harness and its ".tm68k" reader and writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "m68k_cpu_test.h"
#include "m68k_test_reader.h"

namespace {

// A file held in memory; writes past a limit come up short.
class MemFile : public AFileProto
{
public:
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    // A negative limit means writes are never cut short.
    int64_t writeLimit = -1;

    // Opening with Truncate empties the file. Every open rewinds to the start.
    bool open(int32_t mode) override
    {
        m_mode = mode;
        position = 0;
        if (mode & Truncate)
            bytes.clear();
        return true;
    }
    int64_t size() override { return int64_t(bytes.size()); }
    int64_t pos() override { return position; }
    bool seek(int64_t p) override { position = p; return p >= 0; }
    int32_t read(void *buffer, int32_t count) override
    {
        // Reads and writes before any open fail with -1.
        if (!m_mode) return -1;
        const int64_t n = std::min<int64_t>(count, int64_t(bytes.size()) - position);
        // A position at or past the end reads 0 bytes.
        if (n <= 0) return 0;
        std::memcpy(buffer, bytes.data() + position, size_t(n));
        position += n;
        return int32_t(n);
    }
    int32_t write(const void *buffer, int32_t count) override
    {
        if (!m_mode) return -1;
        // Writes always append, and the limit counts the total file size. With a limit of 4 on an
        // empty file, an 8-byte write stores 4 bytes and returns 4.
        int64_t n = count;
        if (writeLimit >= 0)
            n = std::max<int64_t>(0, std::min<int64_t>(n, writeLimit - int64_t(bytes.size())));
        const uint8_t *p = static_cast<const uint8_t *>(buffer);
        bytes.insert(bytes.end(), p, p + n);
        position += n;
        return int32_t(n);
    }
};

// One record built by hand (independent of the writing side).
struct Record
{
    // The 20 state words are D0..D7, A0..A7, PC, iFlags, SR and the inactive SP, as the tests' own
    // labels name them.
    uint64_t initial[20] = {};
    uint64_t expected[20] = {};
    std::vector<uint64_t> accesses;

    // A processor in supervisor mode at 0x400.
    Record()
    {
        for (uint64_t *s : {initial, expected}) {
            for (int i = 0; i < 8; ++i) {
                // Dn = 0x100 + n and An = 0x2000 + 0x10 * n. For example, A4 is 0x2040, the 8256
                // in the mismatch text.
                s[i] = 0x100 + uint64_t(i);
                s[8 + i] = 0x2000 + 0x10 * uint64_t(i);
            }
            s[16] = 0x400;
            s[18] = 0x2700;
            s[19] = 0x9000;
        }
    }
    // Appends one kind, address, data triple. It returns the record so several calls can be
    // chained.
    Record &access(uint64_t kind, uint64_t address, uint64_t data)
    {
        accesses.insert(accesses.end(), {kind, address, data});
        return *this;
    }
    // A record's words are 20 initial words, 20 expected words and then three per access. With one
    // access that is 43 words.
    std::vector<uint64_t> words() const
    {
        std::vector<uint64_t> w(initial, initial + 20);
        w.insert(w.end(), expected, expected + 20);
        w.insert(w.end(), accesses.begin(), accesses.end());
        return w;
    }
};

void putWord(std::vector<uint8_t> &out, uint64_t v)
{
    // Writes the low byte first, so the word 43 is stored as 43, 0, 0, 0, 0, 0, 0, 0.
    for (int i = 0; i < 8; ++i, v >>= 8)
        out.push_back(uint8_t(v));
}

void putRecord(std::vector<uint8_t> &out, const Record &r)
{
    const std::vector<uint64_t> w = r.words();
    // Each record starts with its own word count, followed by the words themselves.
    putWord(out, w.size());
    for (uint64_t v : w)
        putWord(out, v);
}

// NOP at 0x400.
Record nopRecord()
{
    Record r;
    r.expected[16] = 0x402;
    // Kind 0x010 is a 16-bit read, shown as R16 in error texts. 0x110 is W16 and 0x108 is W8.
    r.access(0x010, 0x400, 0x4E71);
    return r;
}

// MOVE.B D0,(A0) at 0x400 with A0 = 0x2000 and D0 = 0x100 (a zero byte).
Record moveByteRecord()
{
    Record r;
    r.expected[16] = 0x402;
    // Storing the zero low byte of D0 sets Z (0x04) in SR. Only the fetch is listed, so the byte
    // write is an unlisted access.
    r.expected[18] = 0x2704;
    r.access(0x010, 0x400, 0x1080);
    return r;
}

class Harness : public ::testing::Test
{
protected:
    std::vector<std::string> log;
    MemFile file;

    // Every line must come from m68k_cpu_test::execute under the cpu_68k_tests context; the line
    // is kept in the log vector.
    static void sink(void *user, const char *context, const char *function, const AString &line)
    {
        EXPECT_STREQ(context, "core/cpu_68k_tests");
        EXPECT_STREQ(function, "bool m68k_cpu_test::execute(AString)");
        static_cast<std::vector<std::string> *>(user)->push_back(line.c_str());
    }
    void SetUp() override { setM68kTestLogSink(&sink, &log); }
    void TearDown() override { setM68kTestLogSink(nullptr, nullptr); }

    // Records are appended to whatever file.bytes already holds, so tests clear it before a second
    // run.
    bool runRecords(std::initializer_list<Record> records)
    {
        for (const Record &r : records)
            putRecord(file.bytes, r);
        m68k_cpu_test test;
        return test.execute(&file);
    }
};

TEST_F(Harness, NopRecordPasses)
{
    EXPECT_TRUE(runRecords({nopRecord()}));
    EXPECT_EQ(log, (std::vector<std::string>{"Total tests = 1, errors = 0"}));
}

TEST_F(Harness, RegisterMismatchTexts)
{
    Record r = nopRecord();
    r.initial[3] = 6;
    r.expected[3] = 5;
    r.expected[12] = 7;        // A4
    r.expected[17] = 1;        // iFlags
    r.expected[18] = 0x2704;   // SR
    r.expected[19] = 0x9002;   // inactive SP
    r.expected[16] = 0x404;
    EXPECT_FALSE(runRecords({r}));
    // Each mismatch reads "expected but actual" in decimal. For example, SR 9988 is 0x2704 against
    // 0x2700. The CMD line gives the first access's data in hex.
    EXPECT_EQ(log, (std::vector<std::string>{
        "Error: test number 0, D[3] 5 but 6, A[4] 7 but 8256, PC 1028 but 1026, IFlag 1 but 0, "
        "SR 9988 but 9984, SPX 36866 but 36864",
        "\tCMD: 4e71",
        "Total tests = 1, errors = 1"}));
}

TEST_F(Harness, UpperBitsOfAnExpectedWordNeverMatch)
{
    Record r = nopRecord();
    // Words are compared at full 64-bit width, so bit 32 of an expected D0 (4294967552 =
    // 0x100000100) can never match the 32-bit register value 256.
    r.expected[0] |= uint64_t(1) << 32;
    EXPECT_FALSE(runRecords({r}));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Error: test number 0, D[0] 4294967552 but 256");
}

TEST_F(Harness, AccessKindAddressAndDataMismatch)
{
    // The record lists a word read where the processor writes a byte.
    Record r = moveByteRecord();
    // Kind, address and data are each reported. The listed R16 at 0x2001 with data 5 meets the
    // processor's W8 at 0x2000 with data 0.
    r.access(0x010, 0x2001, 5);
    EXPECT_FALSE(runRecords({r}));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Error: test number 0, Access[1] wrong must R16 but W8, W8[1] Addr 8193 but 8192, "
                      "W8[1] Data 5 but 0");
}

TEST_F(Harness, WrittenDataCompared)
{
    Record r = moveByteRecord();
    // Kind and address match here, and only the write's data differs: 0x1FF against the zero byte
    // written.
    r.access(0x108, 0x2000, 0x1FF);   // upper bits make it differ
    EXPECT_FALSE(runRecords({r}));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Error: test number 0, W8[1] Data 511 but 0");
    EXPECT_EQ(log[1], "\tCMD: 1080");
}

TEST_F(Harness, ExtraAccessesReportedMissingOnesNot)
{
    // The byte write that the record leaves unlisted is reported as Extra[1].
    EXPECT_FALSE(runRecords({moveByteRecord()}));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "Error: test number 0, Extra[1]");

    log.clear();
    file.bytes.clear();
    Record more = nopRecord();
    // Listed accesses that the processor never makes cause no error.
    more.access(0x010, 0x402, 0x4E71).access(0x110, 0x500, 1);
    EXPECT_TRUE(runRecords({more}));
    EXPECT_EQ(log, (std::vector<std::string>{"Total tests = 1, errors = 0"}));
}

// A stopped processor makes no access: such a record lists none, and its
// error report shows 0 for the missing opcode.
TEST_F(Harness, StoppedRecordWithoutAccesses)
{
    Record r;
    // With iFlags 1 in both states, no fetch happens and the unchanged state passes.
    r.initial[17] = r.expected[17] = 1;
    EXPECT_TRUE(runRecords({r}));
    EXPECT_EQ(log, (std::vector<std::string>{"Total tests = 1, errors = 0"}));

    log.clear();
    file.bytes.clear();
    r.expected[16] = 0x402;
    EXPECT_FALSE(runRecords({r}));
    EXPECT_EQ(log, (std::vector<std::string>{"Error: test number 0, PC 1026 but 1024", "\tCMD: 0",
                                             "Total tests = 1, errors = 1"}));
}

// A listed write met by a read: the kind text names the listed write, then
// the address is compared; a read never compares data.
TEST_F(Harness, ListedWriteMetByARead)
{
    Record r;
    // The record's only access is a listed W16 at 0x402, but the processor's fetch is an R16 at
    // 0x400.
    r.access(0x110, 0x402, 0x4E71);
    r.expected[16] = 0x402;
    EXPECT_FALSE(runRecords({r}));
    EXPECT_EQ(log, (std::vector<std::string>{
        "Error: test number 0, Access[0] wrong must W16 but R16, R16[0] Addr 1026 but 1024",
        "\tCMD: 4e71", "Total tests = 1, errors = 1"}));
}

TEST_F(Harness, ReadsReturnTheListedData)
{
    // MOVE.W (A0),D0 takes its operand from the record: low 16 bits only.
    Record r;
    // The operand read is listed as 0xFFFF8001. D0 receives 0x8001, and its sign bit sets N (0x08)
    // in SR.
    r.access(0x010, 0x400, 0x3010).access(0x010, 0x2000, 0xFFFF8001);
    r.expected[0] = 0x8001;
    r.expected[16] = 0x402;
    r.expected[18] = 0x2708;   // N
    EXPECT_TRUE(runRecords({r}));
}

TEST_F(Harness, CountsEveryRecord)
{
    Record bad = nopRecord();
    bad.expected[1] = 0;
    // The bad record is the second one, so it is reported as test number 1. Its D[1] is 257 =
    // 0x101.
    EXPECT_FALSE(runRecords({nopRecord(), bad, nopRecord()}));
    EXPECT_EQ(log, (std::vector<std::string>{"Error: test number 1, D[1] 0 but 257", "\tCMD: 4e71",
                                             "Total tests = 3, errors = 1"}));
}

TEST_F(Harness, EmptyOrMissingFileFailsQuietly)
{
    // An empty file and a path that cannot be opened both return false and log nothing, not even a
    // total.
    EXPECT_FALSE(runRecords({}));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(runM68kCpuTest("/nonexistent/dir/none.tm68k"));
    EXPECT_TRUE(log.empty());
}

// Byte-level files: a cut record ends the run as the end of the file does,
// and odd record lengths still run.
TEST_F(Harness, FilesEndAtTheFirstCutRecord)
{
    std::vector<uint8_t> good, bad, trailing, count3;
    putRecord(good, nopRecord());
    Record failing = nopRecord();
    failing.expected[3] = 5;
    putRecord(bad, failing);
    auto bytes = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t> &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto cut = [](std::vector<uint8_t> v, size_t keep) {
        v.resize(keep);
        return v;
    };
    // A NOP record with one word after its access triple.
    {
        // The record is 44 words: the word after the access triple has no partner and is ignored.
        std::vector<uint64_t> w = nopRecord().words();
        w.push_back(0x1234);
        putWord(trailing, w.size());
        for (uint64_t v : w)
            putWord(trailing, v);
    }
    // Three words: the rest of both states reads as 0, and the processor's
    // fetch is an extra access.
    putWord(count3, 3);
    for (int i = 0; i < 3; ++i)
        putWord(count3, 0);

    struct Case
    {
        const char *name;
        std::vector<uint8_t> file;
        bool result;
        std::vector<std::string> log;
    } cases[] = {
        {"empty", {}, false, {}},
        {"7-byte head", {43, 0, 0, 0, 0, 0, 0}, false, {}},
        {"first record cut", cut(good, good.size() - 1), false, {}},
        {"good + 7-byte head", bytes({good, {43, 0, 0, 0, 0, 0, 0}}), true, {"Total tests = 1, errors = 0"}},
        {"good + cut record", bytes({good, cut(good, good.size() - 8)}), true, {"Total tests = 1, errors = 0"}},
        {"good + count beyond the file", bytes({good, cut(good, 16)}), true, {"Total tests = 1, errors = 0"}},
        {"good + good + bad", bytes({good, good, bad}), false,
         {"Error: test number 2, D[3] 5 but 259", "\tCMD: 4e71", "Total tests = 3, errors = 1"}},
        {"words after the last triple", trailing, true, {"Total tests = 1, errors = 0"}},
    };
    for (const Case &c : cases) {
        log.clear();
        file.bytes = c.file;
        m68k_cpu_test test;
        // A new m68k_cpu_test runs each case on the same MemFile, whose bytes are swapped in.
        EXPECT_EQ(test.execute(&file), c.result) << c.name;
        EXPECT_EQ(log, c.log) << c.name;
    }

    log.clear();
    file.bytes = count3;
    m68k_cpu_test test;
    EXPECT_FALSE(test.execute(&file));
    ASSERT_EQ(log.size(), 3u);
    // With only three of the 40 state words present, PC starts at 0, and the fetch counts as the
    // record's first extra access.
    EXPECT_EQ(log[0].rfind("Error: test number 0, Extra[0]", 0), 0u) << log[0];
    EXPECT_EQ(log[2], "Total tests = 1, errors = 1");
}

TEST(M68kTestWriter, RoundTrip)
{
    MemFile file;
    {
        // The reader doubles as the writer: create() is used for writing, and open() later for
        // reading back.
        m68kTestReader w(20);
        w.create(&file);
        const Record r = nopRecord();
        for (int i = 0; i < 20; ++i) {
            w.setInitialWord(i, r.initial[i]);
            w.setExpectedWord(i, r.expected[i]);
        }
        w.appendAccess(0x010, 0x400, 0x4E71);
        w.writeRecord();
        // After a write the record is cleared: a second record from scratch.
        EXPECT_EQ(w.words.length(), 40);
        for (int i = 0; i < 20; ++i) {
            w.setInitialWord(i, r.initial[i]);
            w.setExpectedWord(i, r.expected[i]);
        }
        w.setExpectedWord(0, 0x1234);
        w.appendAccess(0x010, 0x400, 0x4E71);
        w.writeRecord();
    }
    // Each record is 44 words: the count word, 40 state words and one access triple.
    ASSERT_EQ(file.bytes.size(), 2u * 8 * 44);
    std::vector<uint8_t> head(file.bytes.begin(), file.bytes.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{43, 0, 0, 0, 0, 0, 0, 0}));

    m68kTestReader r(20);
    // open() already loads the first record. nextAccess yields its one triple and then reports
    // none left.
    ASSERT_TRUE(r.open(&file));
    EXPECT_EQ(r.initialWord(16), 0x400u);
    EXPECT_EQ(r.expectedWord(16), 0x402u);
    uint64_t k, a, d;
    ASSERT_TRUE(r.nextAccess(k, a, d));
    EXPECT_EQ(k, 0x010u);
    EXPECT_EQ(a, 0x400u);
    EXPECT_EQ(d, 0x4E71u);
    EXPECT_FALSE(r.nextAccess(k, a, d));
    ASSERT_TRUE(r.readRecord());
    EXPECT_EQ(r.expectedWord(0), 0x1234u);
    // The file holds two records, so a third readRecord fails.
    EXPECT_FALSE(r.readRecord());
}

TEST(M68kTestWriter, DiskFileThroughTheHarness)
{
    char path[] = "/tmp/m68k_harness_XXXXXX";
    // mkstemp only creates a unique name. The descriptor is closed at once, and the writer reopens
    // the file by path.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        m68kTestReader w(20);
        w.create(AString(path));
        const Record r = nopRecord();
        for (int i = 0; i < 20; ++i) {
            w.setInitialWord(i, r.initial[i]);
            w.setExpectedWord(i, r.expected[i]);
        }
        w.appendAccess(0x010, 0x400, 0x4E71);
        w.writeRecord();
    }
    std::vector<std::string> log;
    // A captureless lambda converts to the sink's plain function pointer.
    setM68kTestLogSink([](void *u, const char *, const char *, const AString &line) {
        static_cast<std::vector<std::string> *>(u)->push_back(line.c_str());
    }, &log);
    EXPECT_TRUE(runM68kCpuTest(AString(path)));
    setM68kTestLogSink(nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"Total tests = 1, errors = 0"}));
    std::remove(path);
}

TEST(M68kTestWriterDeathTest, BadIndexOrShortWriteEndsTheProcess)
{
    // The threadsafe style runs each death statement in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Index 20 and index -1 are both outside the 20 state words. The process exits with -5, which
    // the exit status shows as 251.
    EXPECT_EXIT({ m68kTestReader w(20); w.setInitialWord(20, 1); }, ::testing::ExitedWithCode(256 - 5), "");
    EXPECT_EXIT({ m68kTestReader w(20); w.setExpectedWord(-1, 1); }, ::testing::ExitedWithCode(256 - 5), "");
    EXPECT_EXIT({
        MemFile f;
        f.writeLimit = 4;
        m68kTestReader w(20);
        w.create(&f);
        w.writeRecord();
    }, ::testing::ExitedWithCode(256 - 5), "");
    EXPECT_EXIT({
        MemFile f;
        f.writeLimit = 8 + 8 * 39;
        m68kTestReader w(20);
        w.create(&f);
        w.writeRecord();
    }, ::testing::ExitedWithCode(256 - 5), "");
}

}  // namespace
