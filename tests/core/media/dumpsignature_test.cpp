/*
 * Tests dumpSignature as a value (equality, hash, and a packed form of an 8-byte little-endian
 * size, a 4-byte flag word and the digests) and then how dumpAdapter computes, keeps and reuses
 * signatures. Plain files in a temporary folder are checked against md5sum and sha1sum. In-memory
 * files from media_testutil.h count reads and inject a short read, and adapter subclasses that
 * override one method count how often the adapter computes. A binArFile subclass shows that an
 * archive's stored signature is answered without reading unless a raw computation is asked for.
 */
#include "afile.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "dumpsignature.h"
#include "media_testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Builds n consecutive byte values from first, wrapping past 255; n of 0 gives empty data, which
// the packing tests use for an absent digest.
AData bytesOf(int n, unsigned char first)
{
    AData d;
    for (int i = 0; i < n; ++i)
        d.append(static_cast<unsigned char>(first + i));
    return d;
}

// Hexadecimal text; spaces only separate fields for the reader.
AData hex(const char *text)
{
    std::string t;
    for (const char *p = text; *p; ++p)
        if (*p != ' ')
            t += *p;
    return AData::fromHex(t.c_str());
}

// Digests of exactly 16, 16 and 20 bytes, so all three are packed; the size uses all eight bytes
// with distinct values, so a byte-order error would show.
dumpSignature fullSignature()
{
    dumpSignature s;
    s.size = 0x0102030405060708LL;
    s.fastMd5 = bytesOf(16, 0x10);
    s.md5 = bytesOf(16, 0x40);
    s.sha1 = bytesOf(20, 0x80);
    return s;
}

TEST(DumpSignatureValue, EqualityComparesSizeAndEveryDigest)
{
    EXPECT_EQ(dumpSignature(), dumpSignature());
    const dumpSignature a = fullSignature();
    dumpSignature b = a;
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a != b);

    b.size += 1;
    EXPECT_NE(a, b);
    b = a;
    b.fastMd5 = bytesOf(16, 0x11);
    EXPECT_NE(a, b);
    b = a;
    // A digest of a different length counts as different even when its bytes are a prefix of the
    // original.
    b.md5 = bytesOf(15, 0x40);
    EXPECT_NE(a, b);
    b = a;
    b.sha1 = AData();
    EXPECT_NE(a, b);
    // Copies share the digests; changing the copy's leaves the original.
    b = a;
    // The test requires the copy's buffer to be separate once written through data(): the original
    // must still hold the values from fullSignature.
    b.sha1.data()[0] ^= 1;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.sha1, bytesOf(20, 0x80));
}

TEST(DumpSignaturePacked, LengthAndFlagsFollowTheDigests)
{
    struct Case
    {
        int fastLen, md5Len, shaLen;
        int packedLen;
        uint32_t flags;
    };
    // Each row gives digest lengths, the expected packed length and the flag word. A digest is
    // packed only at its exact length, so 16/16/19 packs 12 + 16 + 16 = 44 bytes with flags 1|2 =
    // 3, and 15/17/21 packs the 12-byte head alone.
    const Case cases[] = {
        {16, 16, 20, 64, 7}, {0, 0, 0, 12, 0},  {16, 16, 19, 44, 3}, {16, 0, 0, 28, 1},
        {0, 16, 0, 28, 2},   {0, 0, 20, 32, 4}, {15, 17, 21, 12, 0}, {0, 16, 20, 48, 6},
    };
    for (const Case &c : cases) {
        dumpSignature s;
        s.size = 5;
        s.fastMd5 = bytesOf(c.fastLen, 0x10);
        s.md5 = bytesOf(c.md5Len, 0x40);
        s.sha1 = bytesOf(c.shaLen, 0x80);
        const AData p = s.pack();
        ASSERT_EQ(p.length(), c.packedLen) << c.fastLen << "/" << c.md5Len << "/" << c.shaLen;
        EXPECT_EQ(p.at(0), 5);
        // The flags sit little-endian in bytes 8..11 after the 8-byte size; the top byte is
        // widened to uint32_t before the shift by 24.
        const uint32_t flags = p.at(8) | p.at(9) << 8 | p.at(10) << 16 | uint32_t(p.at(11)) << 24;
        EXPECT_EQ(flags, c.flags);
        // Packed order: fastMd5, md5, sha1.
        int at = 12;
        if (c.flags & 1) {
            EXPECT_EQ(p.at(at), 0x10);
            at += 16;
        }
        if (c.flags & 2) {
            EXPECT_EQ(p.at(at), 0x40);
            at += 16;
        }
        if (c.flags & 4) {
            EXPECT_EQ(p.at(at), 0x80);
        }
        // Unpacking gives back exactly the packed digests; one dropped for its length comes back
        // empty.
        dumpSignature back;
        back.unpack(p);
        EXPECT_EQ(back.size, 5);
        EXPECT_EQ(back.fastMd5.length(), (c.flags & 1) ? 16 : 0);
        EXPECT_EQ(back.md5.length(), (c.flags & 2) ? 16 : 0);
        EXPECT_EQ(back.sha1.length(), (c.flags & 4) ? 20 : 0);
    }
}

TEST(DumpSignaturePacked, UnpackTakesFieldsByOffset)
{
    // The size 0x0102030405060708 is written low byte first, then flags 7. Each digest byte equals
    // its own offset, so a field taken from the wrong offset would fail.
    AData p = hex("0807060504030201 07000000");
    p += bytesOf(16, 12); // offsets 12..27
    p += bytesOf(16, 28); // 28..43
    p += bytesOf(20, 44); // 44..63
    dumpSignature s;
    s.unpack(p);
    EXPECT_EQ(s.size, 0x0102030405060708LL);
    EXPECT_EQ(s.fastMd5, bytesOf(16, 12));
    EXPECT_EQ(s.md5, bytesOf(16, 28));
    EXPECT_EQ(s.sha1, bytesOf(20, 44));
    EXPECT_EQ(s.pack(), p);
}

TEST(DumpSignaturePacked, WrongLengthsChangeNothing)
{
    const dumpSignature before = fullSignature();
    const AData good = before.pack();
    struct Case
    {
        const char *what;
        AData bytes;
    };
    // Flags 7 need 12 + 16 + 16 + 20 = 64 bytes but get 44; flags 1 need 28 but get 29. Only the
    // exact length the flags imply is accepted.
    AData flags7short = hex("0100000000000000 07000000");
    flags7short += bytesOf(32, 0);
    AData flags1long = hex("0100000000000000 01000000");
    flags1long += bytesOf(17, 0);
    const Case cases[] = {
        {"empty", AData()},
        {"11 bytes", hex("0100000000000000 000000")},
        {"44 bytes with flags 7", flags7short},
        {"29 bytes with flags 1", flags1long},
        {"good form plus one", good + hex("00")},
        {"good form minus one", AData(good.constData(), good.length() - 1)},
    };
    for (const Case &c : cases) {
        // A rejected input leaves every field of the target as it was, size included.
        dumpSignature s = before;
        s.unpack(c.bytes);
        EXPECT_EQ(s, before) << c.what;
    }
    // A default signature stays default.
    dumpSignature d;
    // Eleven bytes is one short of the 12-byte head, so the size 1 it starts with is not taken.
    d.unpack(hex("0100000000000000 000000"));
    EXPECT_EQ(d, dumpSignature());
}

TEST(DumpSignaturePacked, UnknownFlagBitsAreIgnoredAndAbsentDigestsEmptied)
{
    dumpSignature s = fullSignature();
    // Size 42 with only flag bit 3 set: no known digest is flagged, so 12 bytes is the exact
    // length, and all three digests are cleared rather than kept.
    s.unpack(hex("2a00000000000000 08000000"));
    EXPECT_EQ(s.size, 42);
    EXPECT_TRUE(s.fastMd5.isEmpty());
    EXPECT_TRUE(s.md5.isEmpty());
    EXPECT_TRUE(s.sha1.isEmpty());
}

TEST(DumpSignaturePacked, LargeSizesRoundTripAndHash)
{
    dumpSignature s;
    s.size = (int64_t(1) << 32) + 5;
    const AData p = s.pack();
    // With no digests the packed form is the eight size bytes (05, then 01 in the fifth byte)
    // followed by zero flags.
    EXPECT_EQ(p.toHex(), AString("050000000100000000000000"));
    dumpSignature back;
    back.unpack(p);
    EXPECT_EQ(back, s);
    // With no digests, the expected hashes fit the low 32 bits of size XOR (size shifted right by
    // 31 as unsigned). For 2^32 + 5 the shift gives 2 and the XOR leaves 7; for 2^31 the shift
    // gives 1, so the result is 0x80000001.
    EXPECT_EQ(s.qHash(), 7u);
    s.size = int64_t(1) << 31;
    EXPECT_EQ(s.qHash(), 0x80000001u);
    s.size = -1; // unsigned shift: all ones ^ 0x1FFFFFFFF
    EXPECT_EQ(s.qHash(), 0xFFFFFFFFu ^ 0xFFFFFFFFu);
    EXPECT_EQ(qHash(s), s.qHash());
}

// The digests of an adapter over a plain file, against the system's tools.
class SignatureFiles : public ::testing::Test
{
protected:
    // Writes the bytes to a named file in the per-test temporary folder and returns the path for
    // both the adapter and the shell tools.
    std::string make(const char *name, const std::string &bytes)
    {
        const std::string path = dir.filePath(name).toStdString();
        writeWholeFile(path, bytes);
        return path;
    }
    static AFile *open(const std::string &path)
    {
        AFile *f = new AFile(AString(path.c_str()));
        f->open(AFileProto::Read);
        return f;
    }
    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(SignatureFiles, GoldenVectors)
{
    {
        dumpAdapter a(open(make("empty", "")));
        // On a plain file fastMd5 equals md5, so both digest fields of the golden forms carry the
        // same hex.
        const dumpSignature s = a.computeSignature(true);
        EXPECT_EQ(s.pack().toHex(),
                  AString("000000000000000007000000"
                          "d41d8cd98f00b204e9800998ecf8427e"
                          "d41d8cd98f00b204e9800998ecf8427e"
                          "da39a3ee5e6b4b0d3255bfef95601890afd80709"));
        EXPECT_EQ(s.qHash(), 0x1E00004Fu);
    }
    {
        dumpAdapter a(open(make("abc", "abc")));
        const dumpSignature s = a.computeSignature(true);
        EXPECT_EQ(s.pack().toHex(),
                  AString("030000000000000007000000"
                          "900150983cd24fb0d6963f7d28e17f72"
                          "900150983cd24fb0d6963f7d28e17f72"
                          "a9993e364706816aba3e25717850c26c9cd0d89d"));
        EXPECT_EQ(s.qHash(), 0xE08000AFu);
    }
}

TEST_F(SignatureFiles, DigestsOverBlockBoundariesMatchTheTools)
{
    // The sizes sit around multiples of 65536, so digests that cross a read boundary are checked;
    // seeding with the size makes each file distinct and repeatable.
    for (int64_t n : {0, 1, 65535, 65536, 65537, 3 * 65536 + 7}) {
        const std::string path = make(("f" + std::to_string(n)).c_str(), pseudoRandomBytes(size_t(n), uint32_t(n)));
        dumpAdapter a(open(path));
        const dumpSignature s = a.computeSignature(false);
        const std::string md5 = firstWord(commandOutput("md5sum " + shellQuote(path)));
        const std::string sha1 = firstWord(commandOutput("sha1sum " + shellQuote(path)));
        ASSERT_EQ(md5.size(), 32u);
        EXPECT_EQ(std::string(s.md5.toHex().constData()), md5) << n;
        EXPECT_EQ(std::string(s.sha1.toHex().constData()), sha1) << n;
        // On a plain adapter the quick digest covers the whole data and so equals md5, whether it
        // comes from the signature or is asked for directly.
        EXPECT_EQ(s.fastMd5, s.md5) << n;
        EXPECT_EQ(a.fastMd5(), s.md5) << n;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(s.size, st.st_size);
    }
}

// A cartridge image with a 512-byte copier header that the adapter hides.
class PrefixAdapter : public dumpAdapter
{
public:
    using dumpAdapter::dumpAdapter;
    // size, seek and pos shift by 512 so the view starts after the header; read needs no shift
    // because it continues from the position seek set.
    int64_t size() override { return dumpAdapter::size() - 512; }
    bool seek(int64_t p) override { return p >= 0 && dumpAdapter::seek(p + 512); }
    int read(void *buf, int len) override { return dumpAdapter::read(buf, len); }
    int64_t pos() override { return dumpAdapter::pos() - 512; }
};

TEST_F(SignatureFiles, DerivedDataViewIsWhatIsHashed)
{
    const std::string path = make("cart.bin", pseudoRandomBytes(512 + 70000, 7));
    PrefixAdapter a(open(path));
    const std::string tail = shellQuote(path);
    // tail -c +513 starts at the 513th byte, skipping the 512-byte header, so the shell digests
    // cover the same view.
    const std::string md5 = firstWord(commandOutput("tail -c +513 " + tail + " | md5sum"));
    const std::string sha1 = firstWord(commandOutput("tail -c +513 " + tail + " | sha1sum"));
    EXPECT_EQ(std::string(a.fastMd5().toHex().constData()), md5);
    const dumpSignature s = a.computeSignature(false);
    EXPECT_EQ(std::string(s.md5.toHex().constData()), md5);
    EXPECT_EQ(std::string(s.sha1.toHex().constData()), sha1);
    EXPECT_EQ(s.size, 70000);
    // computeSignature(false) keeps its result, so signature() answers the same value.
    EXPECT_EQ(a.signature(), s);
}

// Counts the computations (each one asks for the quick digest once).
class CountingAdapter : public dumpAdapter
{
public:
    using dumpAdapter::dumpAdapter;
    AData fastMd5() override
    {
        ++fastCalls;
        return dumpAdapter::fastMd5();
    }
    int fastCalls = 0;
};

TEST(SignaturePosition, FilePositionKeptOnSuccessAndFailure)
{
    MemFile *f = new MemFile(pseudoRandomBytes(3 * 65536 + 7, 3));
    CountingAdapter a(f);
    // A non-zero start shows whether each computation restores the position afterwards.
    ASSERT_TRUE(f->seek(1234));
    EXPECT_EQ(a.fastMd5().length(), 16);
    EXPECT_EQ(f->position, 1234);
    const dumpSignature good = a.computeSignature(true);
    EXPECT_EQ(good.size, 3 * 65536 + 7);
    EXPECT_EQ(f->position, 1234);

    // A short read in the second block.
    f->failRead = f->reads + 1;
    // With failRead one past the current count, the computation's second read returns half its
    // request. The quick digest is then empty and the position is still restored.
    EXPECT_TRUE(a.fastMd5().isEmpty());
    EXPECT_EQ(f->position, 1234);
    f->failRead = f->reads + 1;
    // A failed full computation answers a default signature and keeps nothing.
    EXPECT_EQ(a.computeSignature(false), dumpSignature());
    EXPECT_EQ(f->position, 1234);

    // The member stayed unsigned: the next signature computes again.
    const int before = f->reads;
    // failRead now names a read that is already past, so this computation succeeds and matches the
    // earlier one.
    const dumpSignature s = a.signature();
    EXPECT_GT(f->reads, before);
    EXPECT_EQ(s, good);
    EXPECT_EQ(f->position, 1234);
    // Now known: no more reading.
    const int after = f->reads;
    EXPECT_EQ(a.signature(), good);
    EXPECT_EQ(f->reads, after);
}

TEST(SignatureMember, SetSignatureTakesAKnownOneAndComputesOtherwise)
{
    MemFile *f = new MemFile("abc");
    CountingAdapter a(f);
    dumpSignature known;
    known.size = 99;
    known.md5 = bytesOf(16, 1);
    // A known signature is taken as is: no read follows, and signature() answers it unchanged.
    a.setSignature(known);
    EXPECT_EQ(f->reads, 0);
    EXPECT_EQ(a.signature(), known);
    EXPECT_EQ(f->reads, 0);

    CountingAdapter b(new MemFile("abc"));
    // A default signature counts as unknown, so setSignature computes once; the result is kept,
    // and the later signature() does not compute again.
    b.setSignature(dumpSignature());
    EXPECT_EQ(b.fastCalls, 1);
    EXPECT_EQ(b.signature().size, 3);
    EXPECT_EQ(b.fastCalls, 1);
    // raw true computes without keeping it.
    CountingAdapter c(new MemFile("abcd"));
    // With raw true the result is not kept, so signature() then computes a second time.
    EXPECT_EQ(c.computeSignature(true).size, 4);
    EXPECT_EQ(c.fastCalls, 1);
    EXPECT_EQ(c.signature().size, 4);
    EXPECT_EQ(c.fastCalls, 2);
}

TEST(SignatureMember, EmptyDumpIsComputedOnEveryCall)
{
    // The fastCalls counter rises with i, so a size-0 signature is never kept and is recomputed on
    // each call.
    CountingAdapter a(new MemFile(""));
    for (int i = 1; i <= 3; ++i) {
        const dumpSignature s = a.signature();
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.md5.toHex(), AString("d41d8cd98f00b204e9800998ecf8427e"));
        EXPECT_EQ(a.fastCalls, i);
    }
}

// Stand-in for an opened archive: data from memory, a stored signature in
// the reader's fields, reads counted.
class FakeArchive : public binArFile
{
public:
    // The path does not exist, so the fields an archive head would fill (mode, stored signature,
    // platform and slot) are set directly.
    FakeArchive(std::string data, const dumpSignature &stored)
        : binArFile(AString("/nonexistent-folder/none.binar")), data(std::move(data))
    {
        m_mode = Read;
        m_stored = stored;
        m_platform = "3DO";
        m_slot = "CD-ROM";
    }
    // When the mode is 0, size is 0 and read is -1, as with the closed reader below.
    int64_t size() override { return m_mode ? int64_t(data.size()) : 0; }
    bool seek(int64_t p) override
    {
        if (!m_mode || p < 0 || p > int64_t(data.size()))
            return false;
        position = p;
        return true;
    }
    int64_t pos() override { return position; }
    int32_t read(void *buf, int32_t n) override
    {
        ++reads;
        if (!m_mode)
            return -1;
        // Clamped to the remaining bytes; seek refuses positions past data.size(), so k is never
        // negative.
        const int64_t k = std::min<int64_t>(n, int64_t(data.size()) - position);
        std::memcpy(buf, data.data() + position, size_t(k));
        position += k;
        return int32_t(k);
    }
    std::string data;
    int64_t position = 0;
    int reads = 0;
};

TEST(SignatureArchive, StoredSignatureUnlessRaw)
{
    dumpSignature stored = fullSignature();
    stored.size = 5;
    FakeArchive *f = new FakeArchive("hello", stored);
    CountingAdapter a(f);
    EXPECT_TRUE(a.isBinar());
    EXPECT_FALSE(a.resize(1));
    EXPECT_EQ(f->platformName(), AString("3DO"));
    EXPECT_EQ(f->slotName(), AString("CD-ROM"));

    // raw true hashes the data and keeps nothing.
    const dumpSignature raw = a.computeSignature(true);
    EXPECT_GT(f->reads, 0);
    EXPECT_EQ(raw.size, 5);
    // The raw md5 is taken over the five data bytes, so the result differs from the stored
    // digests.
    EXPECT_EQ(raw.md5.toHex(), AString("5d41402abc4b2a76b9719d911017c592"));
    EXPECT_NE(raw, stored);

    const int reads = f->reads;
    // Without raw the stored signature is answered with no read, and signature() does the same.
    EXPECT_EQ(a.computeSignature(false), stored);
    EXPECT_EQ(f->reads, reads);
    EXPECT_EQ(a.signature(), stored);
    EXPECT_EQ(f->reads, reads);

    // signature() on a fresh adapter takes the head's without reading.
    FakeArchive *g = new FakeArchive("hello", stored);
    dumpAdapter b(g);
    // On a fresh adapter, signature() takes the stored signature from the archive head.
    EXPECT_EQ(b.signature(), stored);
    EXPECT_EQ(g->reads, 0);
}

TEST(SignatureArchive, ClosedReaderAnswersNothing)
{
    // Opening a missing path leaves the reader closed: mode 0, size 0, a default stored signature,
    // empty names and reads of -1.
    binArFile none(AString("/nonexistent-folder/none.binar"));
    EXPECT_EQ(none.openMode(), 0);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.storedSignature(), dumpSignature());
    EXPECT_TRUE(none.platformName().isEmpty());
    char c;
    EXPECT_EQ(none.read(&c, 1), -1);
}

} // namespace
