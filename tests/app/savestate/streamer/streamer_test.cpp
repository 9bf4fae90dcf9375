// The recording file thread: ring sizes, the state handshake and the file
// operations, checked against the bytes on disk and an in-memory model.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

#include <unistd.h>

#include "afile.h"
#include "atranslation.h"
#include "file_faults.h"
#include "streamer.h"

namespace {

std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> fileBytes(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return std::vector<uint8_t>(all.begin(), all.end());
}

struct StreamerTest : ::testing::Test
{
    QTemporaryDir dir;
    QString path() const { return dir.filePath("take.recplay"); }
    std::unique_ptr<Streamer> open(int writeCapacity = 65536, int readCapacity = 65536)
    {
        // A new file as a recording makes it; an existing one as a replay
        // (or its continuation) opens it.
        const auto how = QFile::exists(path()) ? Streamer::OpenExisting : Streamer::CreateNew;
        auto s = std::make_unique<Streamer>(path(), writeCapacity, readCapacity, how);
        s->start();
        return s;
    }
};

TEST(StreamerRings, CapacityHasAFloorAndOneSpareByte)
{
    struct Case { int asked; int size; } cases[] = {
        {0, 65537}, {65535, 65537}, {65536, 65537}, {4194304, 4194305}, {100000, 100001},
    };
    for (const Case &c : cases) {
        Streamer s("unused", c.asked, c.asked);
        EXPECT_EQ(s.writeRingSize(), c.size) << c.asked;
        EXPECT_EQ(s.readRingSize(), c.size) << c.asked;
    }
}

TEST_F(StreamerTest, WriteLargerThanTheRingReachesTheFileWhole)
{
    const auto data = pattern(300000, 1); // more than four 64 KiB rings
    {
        auto s = open();
        EXPECT_EQ(s->write(data.data(), int(data.size())), int(data.size()));
        // Leaving the write state returns only after every byte is on disk.
        EXPECT_EQ(s->size(), int64_t(data.size()));
        EXPECT_EQ(fileBytes(path()), data);
        s->seek(123456);
        std::vector<uint8_t> back(1000);
        ASSERT_EQ(s->read(back.data(), 1000), 1000);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 123456));
    }
    EXPECT_EQ(fileBytes(path()), data);
}

TEST_F(StreamerTest, StopDrainsPendingWrites)
{
    const auto data = pattern(200000, 2);
    {
        auto s = open();
        s->write(data.data(), int(data.size()));
        s->stop();
        s->wait();
        EXPECT_FALSE(s->failed());
    }
    EXPECT_EQ(fileBytes(path()), data);
}

TEST_F(StreamerTest, AppendsToAnExistingFile)
{
    const auto first = pattern(100, 3), second = pattern(50, 4);
    {
        auto s = open();
        s->write(first.data(), 100);
    }
    {
        auto s = open();
        s->write(second.data(), 50);
    }
    auto all = first;
    all.insert(all.end(), second.begin(), second.end());
    EXPECT_EQ(fileBytes(path()), all);
}

TEST_F(StreamerTest, ReadAheadSurvivesRepeatedReadsOnly)
{
    const auto data = pattern(10000, 5);
    auto s = open();
    s->write(data.data(), 10000);
    s->seek(0);
    uint8_t a[10], b[10];
    ASSERT_EQ(s->read(a, 10), 10);
    ASSERT_EQ(s->read(b, 10), 10);
    EXPECT_TRUE(std::equal(a, a + 10, data.begin()));
    EXPECT_TRUE(std::equal(b, b + 10, data.begin() + 10));
    // The thread read the whole small file ahead; another state drops it.
    EXPECT_EQ(s->size(), 10000);
    EXPECT_EQ(s->read(a, 10), 0);
    EXPECT_TRUE(s->atEnd());
}

TEST_F(StreamerTest, ReadAtTheEndReturnsWhatIsLeft)
{
    const auto data = pattern(70000, 6); // longer than the read ring
    auto s = open();
    s->write(data.data(), 70000);
    s->seek(69990);
    std::vector<uint8_t> back(100);
    EXPECT_EQ(s->read(back.data(), 100), 10);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 10, data.begin() + 69990));
    EXPECT_TRUE(s->atEnd());
    EXPECT_EQ(s->read(back.data(), 100), 0);

    s->seek(0);
    std::vector<uint8_t> whole(70000);
    EXPECT_EQ(s->read(whole.data(), 70000), 70000);
    EXPECT_EQ(whole, data);
}

TEST_F(StreamerTest, TruncateCutsAtThePositionAndWritesGoOnThere)
{
    const auto data = pattern(1000, 7), tail = pattern(10, 8);
    auto s = open();
    s->write(data.data(), 1000);
    s->seek(400);
    s->truncate();
    EXPECT_EQ(s->size(), 400);
    s->write(tail.data(), 10);
    EXPECT_EQ(s->size(), 410);
    auto expected = std::vector<uint8_t>(data.begin(), data.begin() + 400);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(fileBytes(path()), expected);
}

TEST_F(StreamerTest, AFileThatCannotOpenReadsEmptyAndIsRemembered)
{
    Streamer s(dir.filePath("missing/folder/take.recplay"), 0, 0);
    s.start();
    uint8_t buf[16];
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.read(buf, 16), 0);
    EXPECT_TRUE(s.atEnd());
    EXPECT_EQ(s.write(data, 4), 4);
    EXPECT_EQ(s.size(), 0);
    s.truncate();
    s.stop();
    s.wait();
    EXPECT_TRUE(s.failed());
}

// Every failure is remembered with its error number; a new
// recording's file is made new, so a link planted at its name is refused
// and the file it points at is left alone.
TEST_F(StreamerTest, EachFailureIsRememberedWithItsReason)
{
    const QString victim = plantLinks(dir.path(), QStringLiteral("planted.recplay"));
    ASSERT_FALSE(victim.isEmpty());
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.recplay"), dir.filePath("gone.recplay")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString played = dir.filePath("played.recplay");
    {
        QFile f(played);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("played");
    }
    ASSERT_TRUE(QFile::setPermissions(played, QFileDevice::ReadOwner));
    struct Case
    {
        const char *what;
        QString file;
        Streamer::Opening opening;
        int error;
    };
    std::vector<Case> cases = {
        {"missing folder", dir.filePath("none/take.recplay"), Streamer::CreateNew, ENOENT},
        {"name too long", dir.filePath(QString(300, QLatin1Char('n'))), Streamer::CreateNew, ENAMETOOLONG},
        {"link loop in the path", dir.filePath("loop/take.recplay"), Streamer::CreateNew, ELOOP},
        {"a file in the path", victim + "/take.recplay", Streamer::CreateNew, ENOTDIR},
        {"a folder at the name", dir.filePath("folder"), Streamer::OpenExisting, EISDIR},
        {"a link at the new name", dir.filePath("planted.recplay"), Streamer::CreateNew, EEXIST},
        {"a full disk", QStringLiteral("/dev/full"), Streamer::OpenExisting, ENOSPC},
        {"a played file that is gone", dir.filePath("gone.recplay"), Streamer::OpenExisting, ENOENT},
        {"the file-size limit", dir.filePath("big.recplay"), Streamer::CreateNew, EFBIG},
    };
    // The superuser writes any file.
    if (geteuid() != 0)
        cases.push_back({"a read-only played file", played, Streamer::OpenExisting, EACCES});
    const auto data = pattern(100000, 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Streamer s(c.file, 0, 0, c.opening);
        {
            FileSizeLimit limit(50000);
            s.start();
            s.write(data.data(), int(data.size()));
            s.pause();
            s.stop();
            s.wait();
        }
        ASSERT_TRUE(s.failed());
        EXPECT_EQ(s.failureError(), c.error);
        EXPECT_EQ(s.failure(), fileErrorText(c.error, AString(c.file)).toQString());
    }
    EXPECT_EQ(fileBytes(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(QFileInfo(dir.filePath("planted.recplay")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.recplay")));
    // What met the limit is kept whole up to it.
    const auto big = fileBytes(dir.filePath("big.recplay"));
    EXPECT_EQ(big, std::vector<uint8_t>(data.begin(), data.begin() + 50000));
}

// The thread hands over the number only: it never uses the translation
// table, which the GUI thread changes meanwhile.  The client looks texts up
// (adding each to the table) while the thread writes past the limit and
// fails: the bytes fit in the ring, so handing them over waits for nothing
// the thread does afterwards, and every lookup before the client sees the
// failure is unordered with the thread's failure path.  A thread that used
// the table there races with these lookups (ThreadSanitizer) besides
// stopping a checked build.
TEST_F(StreamerTest, AFailureIsWordedOnTheClientThread)
{
    constexpr int kLimit = 50000;
    const auto data = pattern(60000, 6); // past the limit, within one 64 KiB ring
    std::vector<std::unique_ptr<Streamer>> streams;
    {
        FileSizeLimit limit(kLimit);
        for (int i = 0; i < 4; ++i) {
            streams.emplace_back(new Streamer(dir.filePath(QStringLiteral("take%1.recplay").arg(i)),
                                              0, 0, Streamer::CreateNew));
            ASSERT_GT(streams.back()->writeRingSize(), int(data.size()));
            streams.back()->start();
        }
        int text = 0;
        for (auto &s : streams) {
            s->write(data.data(), int(data.size()));
            // At least one lookup after the hand-over and before the
            // failure is seen.
            do
                translate(AString("текст ") + AString::number(text++));
            while (!s->failed());
            s->stop();
            s->wait();
        }
    }
    for (auto &s : streams) {
        EXPECT_EQ(s->failureError(), EFBIG);
        EXPECT_EQ(s->failure(), QString::fromUtf8("файл больше, чем этому процессу разрешено записывать"));
    }
}

// A recording refused at its start takes back the file it made, and only
// that file: one put at the name meanwhile, or one the stream opened as it
// was, stays.
TEST_F(StreamerTest, RemoveCreatedTakesBackOnlyTheFileItMade)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    auto run = [](Streamer &s, const uint8_t *bytes, int n) {
        s.start();
        s.write(bytes, n);
        s.pause();
        s.stop();
        s.wait();
    };
    {
        Streamer s(path(), 0, 0, Streamer::CreateNew);
        run(s, data, 4);
        ASSERT_TRUE(QFile::exists(path()));
        EXPECT_TRUE(s.removeCreated());
        EXPECT_FALSE(QFile::exists(path()));
    }
    {
        Streamer s(path(), 0, 0, Streamer::CreateNew);
        run(s, data, 4);
        // Another file took the name after the thread ended.
        QFile other(dir.filePath("other"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("other");
        other.close();
        ASSERT_EQ(::rename(QFile::encodeName(other.fileName()).constData(),
                           QFile::encodeName(path()).constData()), 0);
        EXPECT_FALSE(s.removeCreated());
        EXPECT_EQ(fileBytes(path()), std::vector<uint8_t>({'o', 't', 'h', 'e', 'r'}));
    }
    {
        // Opened as it was: never removed; nor a name the open refused.
        Streamer played(path(), 0, 0, Streamer::OpenExisting);
        run(played, data, 4);
        EXPECT_FALSE(played.removeCreated());
        Streamer refused(path(), 0, 0, Streamer::CreateNew);
        run(refused, data, 4);
        EXPECT_TRUE(refused.failed());
        EXPECT_FALSE(refused.removeCreated());
        EXPECT_TRUE(QFile::exists(path()));
    }
}

TEST_F(StreamerTest, UnstartedThreadNeverHangsItsClient)
{
    // Nobody serves the rings: every call returns, the destructor too.
    Streamer s(path(), 0, 0);
    uint8_t buf[8];
    EXPECT_EQ(s.read(buf, 8), 0);
    EXPECT_EQ(s.write(buf, 8), 8);
    s.seek(0);
    EXPECT_EQ(s.size(), 0);
}

// Random writes, seeks, reads, sizes and truncates against a model of the
// file.  Writes append (the file is opened in append mode); reads follow a
// seek, since read-ahead moves the file position freely.
TEST_F(StreamerTest, RandomOperationsMatchAModel)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        QFile::remove(path());
        std::mt19937 rng(seed);
        std::vector<uint8_t> model;
        auto s = open(0, seed & 1 ? 0 : 200000);
        for (int step = 0; step < 120; ++step) {
            switch (rng() % 4) {
            case 0: {
                const auto bytes = pattern(rng() % (seed == 2 ? 150000 : 5000), rng());
                ASSERT_EQ(s->write(bytes.data(), int(bytes.size())), int(bytes.size()));
                model.insert(model.end(), bytes.begin(), bytes.end());
                break;
            }
            case 1: {
                const size_t p = model.empty() ? 0 : rng() % (model.size() + 1);
                s->seek(int64_t(p));
                std::vector<uint8_t> back(rng() % 90000);
                int got = 0;
                // Two reads in a row share the read-ahead.
                const int first = int(back.size() / 2);
                got += s->read(back.data(), first);
                got += s->read(back.data() + first, int(back.size()) - first);
                const size_t expect = std::min(back.size(), model.size() - p);
                ASSERT_EQ(size_t(got), expect) << "seed " << seed << " step " << step;
                ASSERT_TRUE(std::equal(back.begin(), back.begin() + got, model.begin() + p));
                break;
            }
            case 2:
                ASSERT_EQ(s->size(), int64_t(model.size()));
                break;
            case 3: {
                const size_t p = model.empty() ? 0 : rng() % (model.size() + 1);
                s->seek(int64_t(p));
                s->truncate();
                model.resize(p);
                break;
            }
            }
        }
        s.reset();
        ASSERT_EQ(fileBytes(path()), model) << "seed " << seed;
    }
}

} // namespace
