// The 3DO disc adapter over images we build: the layouts it must find, the
// data and sector views, the Opera file system, the signature check, the
// banner, the repair into an ISO and hostile volumes.

#include "dumpadapter_3do_cd.h"

#include "adigest.h"
#include "afile.h"
#include "file_faults.h"
#include "golden.h"
#include "media_testutil.h"
#include "opera_image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>

#include <unistd.h>

using namespace operatest;

namespace {

// A small tree: two levels, a directory over two blocks, a file with three
// avatars, a name of all 32 bytes, a multi-block file and signatures.
struct Tree
{
    // The image is set up before build() runs. Tree's constructor then records node indices, and
    // the tests later pass those indices to fileBlock and entryAt to find where build() placed
    // each node.
    OperaImage img;
    // Node indices returned by addDir and addFile; zero is the root, which the add calls take as
    // the parent.
    int sub, deep, big, three, longName, small;
    // The built cooked volume at 2048 bytes per block; rawImage wraps this same string into each
    // raw layout.
    std::string volume;

    Tree()
    {
        // At most three entries per directory block, so any directory with more entries spans
        // several blocks and a listing must follow the block chain.
        img.maxEntriesPerBlock = 3;
        img.signatures = true;
        sub = img.addDir(0, "System");
        deep = img.addDir(sub, "Audio");
        big = img.addFile(deep, "music.aiff", pseudoRandomBytes(5000, 3));
        // The seven bytes "avatars" stored with three avatars; a lookup must step over the extra
        // avatar words to reach the entry after it.
        three = img.addFile(0, "three", "avatars", 3);
        // Thirty-two 'N' bytes fill the whole name field, so no terminating zero follows the name.
        longName = img.addFile(0, std::string(32, 'N'), "x");
        // 4113 bytes: two full blocks and 17 bytes in a third, so a read must stop inside the last
        // block.
        small = img.addFile(0, "LaunchMe", pseudoRandomBytes(2048 * 2 + 17, 4));
        img.addFile(0, "empty", "");
        volume = img.build();
    }
};

// Wraps an in-memory image; mode 0 is the mode the repair tests show never asks for a target.
dumpAdapter3DOcd *open(const std::string &bytes, int mode = 0)
{
    return new dumpAdapter3DOcd(new MemFile(bytes), mode);
}

std::string readAll(dumpAdapter &a, const dumpPath &path)
{
    const int h = a.openFile(path);
    if (h < 0)
        return "<none>";
    std::string out;
    // 3000 is not a multiple of 2048, so successive reads begin and end inside blocks.
    char buf[3000];
    int r;
    // Reads until readFile returns 0 at the end, or a negative value on a failure.
    while ((r = a.readFile(h, buf, sizeof buf)) > 0)
        out.append(buf, size_t(r));
    a.closeFile(h);
    return out;
}

std::vector<std::string> names(const dumpListing &l)
{
    std::vector<std::string> out;
    // Keys are collected in listing order, so the comparisons check order as well as names.
    for (int32_t i = 0; i < l.count(); ++i)
        out.push_back(l.keyAt(i).constData());
    return out;
}

std::vector<std::string> keys(const AVariant &v)
{
    std::vector<std::string> out;
    const AVariant::HashType h = v.toHash();
    // Keys come in the hash's stored order, which the descriptor test compares against a fixed
    // sequence.
    for (int32_t i = 0; i < h.count(); ++i)
        out.push_back(h.keyAt(i).constData());
    return out;
}

std::string hex(const AData &d)
{
    return d.toHex().constData();
}

std::string tmpPath(const QTemporaryDir &dir, const char *name)
{
    return (dir.path() + "/" + name).toStdString();
}

} // namespace

// ---- Layouts -------------------------------------------------------------

TEST(Disc3DO, FindsTheSameTreeInEveryLayout)
{
    Tree t;
    // Each layout gives where the label must be found and the distance between blocks. For raw
    // sectors the 16 is the 12-byte sync plus 4 header bytes before user data, so 1000 junk bytes
    // give 1016.
    struct Layout
    {
        const char *what;
        std::string image;
        int label, stride;
    } layouts[] = {
        {"cooked at 0", t.volume, 0, 2048},
        {"cooked at 8", std::string(8, 'j') + t.volume, 8, 2048},
        {"cooked at 12", std::string(12, '\0') + t.volume, 12, 2048},
        {"raw 2352", rawImage(t.volume), 16, 2352},
        {"raw 2064", rawImage(t.volume, 2064), 16, 2064},
        {"raw 2448", rawImage(t.volume, 2448), 16, 2448},
        {"raw 2563", rawImage(t.volume, 2563), 16, 2563},
        {"raw behind 1000 junk bytes", rawImage(t.volume, 2352, std::string(1000, '\x11')), 1016, 2352},
        {"cooked at 999,992", std::string(999992, '\0') + t.volume, 999992, 2048},
    };
    // The plain cooked image is the reference. Every other layout must yield the same listings,
    // contents, quick digest and signature.
    std::unique_ptr<dumpAdapter3DOcd> ref(open(t.volume));
    ASSERT_TRUE(ref->isOpen());
    const dumpSignature refSig = ref->computeSignature(true);
    for (auto &l : layouts) {
        SCOPED_TRACE(l.what);
        std::unique_ptr<dumpAdapter3DOcd> a(open(l.image));
        ASSERT_TRUE(a->isOpen());
        EXPECT_EQ(a->volumeLabelOffset(), l.label);
        EXPECT_EQ(a->volumeBlockStride(), l.stride);
        EXPECT_EQ(a->volumeBlockCount(), int32_t(t.img.blockCount));
        // size() is the data view, blockCount times 2048, the same in every layout whatever the
        // stride or lead-in.
        EXPECT_EQ(a->size(), int64_t(t.volume.size()));
        EXPECT_EQ(names(a->listDir(dumpPath())), names(ref->listDir(dumpPath())));
        EXPECT_EQ(names(a->listDir(pathOf({"System", "Audio"}))), std::vector<std::string>{"music.aiff"});
        EXPECT_EQ(readAll(*a, pathOf({"System", "Audio", "music.aiff"})), pseudoRandomBytes(5000, 3));
        EXPECT_EQ(readAll(*a, pathOf({"LaunchMe"})), pseudoRandomBytes(2048 * 2 + 17, 4));
        EXPECT_EQ(hex(a->fastMd5()), hex(ref->fastMd5()));
        EXPECT_TRUE(a->computeSignature(true) == refSig);
        EXPECT_TRUE(a->CheckPlatformSign());
    }
}

TEST(Disc3DO, CookedSignatureIsTheImagesMd5)
{
    Tree t;
    QTemporaryDir dir;
    const std::string path = tmpPath(dir, "disc.iso");
    writeWholeFile(path, t.volume);
    // A real file on disk, so the digest can be checked against the system md5sum tool.
    AFile *f = new AFile(AString(path.c_str()));
    ASSERT_TRUE(f->open(AFileProto::Read));
    dumpAdapter3DOcd a(f, 0);
    ASSERT_TRUE(a.isOpen());
    // For a cooked image starting at byte 0, the full signature's MD5 is the MD5 of the whole
    // file.
    EXPECT_EQ(hex(a.computeSignature(true).md5), firstWord(commandOutput("md5sum " + shellQuote(path))));
}

TEST(Disc3DO, SearchFindsOnlyAlignedHeadersWithinTheFirstMegabyte)
{
    Tree t;
    struct Case
    {
        const char *what;
        std::string image;
        bool valid;
    } cases[] = {
        {"header at 999,996", std::string(999996, '\0') + t.volume, false},
        {"header at 10 (unaligned)", std::string(10, '\0') + t.volume, false},
        {"header at 6 (unaligned)", std::string(6, '\0') + t.volume, false},
        // 01 5A 5A 5A and a wrong second word drop both: the header that
        // begins at that second word is missed.
        {"first word then junk, header 4 bytes on", std::string("\x01\x5A\x5A\x5A", 4) + t.volume, false},
        {"header at 4", std::string(4, '\0') + t.volume, true},
        {"empty file", std::string(), false},
        {"three bytes", std::string("\x01\x5A\x5A"), false},
    };
    // The layouts test accepts 4, 8, 12 and 999,992 and this one refuses 6 and 10. Headers must
    // sit at multiples of 4, and the window ends between 999,992 and 999,996, both of which are
    // multiples of 4.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<dumpAdapter3DOcd> a(open(c.image));
        EXPECT_EQ(a->isOpen(), c.valid);
        // A refused image answers every view call with zero, false, -1 or an empty listing.
        if (!c.valid) {
            EXPECT_EQ(a->volumeBlockCount(), 0);
            EXPECT_EQ(a->size(), 0);
            EXPECT_EQ(a->pos(), 0);
            EXPECT_FALSE(a->seek(0));
            char b[4];
            EXPECT_EQ(a->read(b, 4), -1);
            EXPECT_TRUE(a->listDir(dumpPath()).isEmpty());
        }
    }
}

TEST(Disc3DO, LargestSyncInTheWindowDecidesTheStride)
{
    Tree t;
    // The 12-byte sync pattern: a zero byte, ten 0xFF bytes, then a zero byte.
    static const char sync[12] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                  char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    // Block 0's user data end at 16 + 2048; the real sync is 288 further.
    std::string early = rawImage(t.volume);
    // The fake sync starts at byte 2164, before block 1's real sync at 2352. The stride stays
    // 2352, so an earlier sync does not decide it.
    early.replace(16 + 2048 + 100, 12, sync, 12);
    std::unique_ptr<dumpAdapter3DOcd> a(open(early));
    ASSERT_TRUE(a->isOpen());
    EXPECT_EQ(a->volumeBlockStride(), 2352);

    // The fake sync at 2464 lies past the real one at 2352, so it becomes the stride. The zero
    // padding keeps the file long enough for every declared block at 2464 bytes, so the image is
    // not refused as cut short.
    std::string late = rawImage(t.volume) + std::string(200000, '\0');
    late.replace(16 + 2048 + 400, 12, sync, 12);
    std::unique_ptr<dumpAdapter3DOcd> b(open(late));
    ASSERT_TRUE(b->isOpen());
    EXPECT_EQ(b->volumeBlockStride(), 2064 + 400);
}

TEST(Disc3DO, InvalidVolumes)
{
    Tree t;
    std::string bs4096 = t.volume;
    // Offset 76 of the volume header holds the block size and offset 80 the block count.
    putBE32(bs4096, 76, 4096);
    std::string count0 = t.volume;
    putBE32(count0, 80, 0);
    std::string negative = t.volume;
    // 0x80000000 read as a signed 32-bit count is negative, so it takes the same refusal as 0.
    putBE32(negative, 80, 0x80000000u);
    const std::string raw = rawImage(t.volume);
    std::string noSecondSync = raw;
    // Clears the sync at byte 2352, where block 1's sector begins, leaving only block 0's sync.
    noSecondSync.replace(2352, 12, std::string(12, '\0'));
    // Each refusal carries its reason for the one who shows it.
    struct Case
    {
        const char *what;
        std::string image;
        // A fragment that the refusal text must contain; the match is by substring, so the text
        // may carry more detail such as counts.
        const char *why;
    } cases[] = {
        {"block size 4096", bs4096, "размер блока не 2048"},
        {"block count 0", count0, "число блоков не больше 0"},
        {"block count negative", negative, "число блоков не больше 0"},
        {"header cut by the end", std::string(64, '\0') + t.volume.substr(0, 100), "обрезан внутри заголовка"},
        {"cooked one byte short", t.volume.substr(0, t.volume.size() - 1), "обрезан: заголовок тома объявляет"},
        {"raw one byte short", raw.substr(0, raw.size() - 1), "обрезан: заголовок тома объявляет"},
        {"raw without a second sync", noSecondSync, "второго поля синхронизации"},
        {"empty file", std::string(), "файл пуст"},
        {"no volume header", pseudoRandomBytes(70000, 9), "нет заголовка тома"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<dumpAdapter3DOcd> a(open(c.image));
        EXPECT_FALSE(a->isOpen());
        EXPECT_EQ(a->volumeBlockCount(), 0);
        EXPECT_EQ(a->sectorCount(), 0);
        EXPECT_TRUE(a->fastMd5().isEmpty());
        EXPECT_FALSE(a->CheckPlatformSign());
        // The refusal is printed on failure so a changed wording shows at once.
        EXPECT_NE(std::string(a->refusal().constData()).find(c.why), std::string::npos)
            << a->refusal().constData();
    }
    std::unique_ptr<dumpAdapter3DOcd> good(open(t.volume));
    EXPECT_TRUE(good->isOpen());
    // A valid image leaves the refusal empty.
    EXPECT_TRUE(good->refusal().isEmpty());
}

TEST(Disc3DO, SectorsOf2336BytesAreSafe)
{
    Tree t;
    // No sync field: taken as cooked, only block 0 reads right.
    std::string s;
    // Each sector is 8 zero bytes, the 2048 data bytes and 280 zero bytes, 2336 in all.
    for (size_t b = 0; b < t.volume.size() / 2048; ++b)
        s += std::string(8, '\0') + t.volume.substr(b * 2048, 2048) + std::string(280, '\0');
    std::unique_ptr<dumpAdapter3DOcd> a(open(s));
    // The label at 8 leaves no room for a sync field in front: cooked, and
    // the file is long enough for every block at that stride.
    ASSERT_TRUE(a->isOpen());
    EXPECT_EQ(a->volumeLabelOffset(), 8);
    EXPECT_EQ(a->volumeBlockStride(), 2048);
    const int64_t blocks = int64_t(t.volume.size() / 2048);
    // The file holds blocks times 2336 bytes, more than 8 plus blocks times 2048, so every
    // declared block fits at stride 2048.
    EXPECT_EQ(a->volumeBlockCount(), blocks);
    EXPECT_EQ(a->size(), blocks * 2048);
    std::string block(2048, '\0');
    ASSERT_TRUE(a->seek(0));
    ASSERT_EQ(a->read(&block[0], 2048), 2048);
    EXPECT_EQ(block, t.volume.substr(0, 2048));
    // Block 1 starts 8 bytes into the first sector's tail: not the volume's.
    ASSERT_EQ(a->read(&block[0], 2048), 2048);
    // At stride 2048, block 1 starts at byte 2056: the 280 tail zeros of sector 0, the 8 lead
    // bytes of sector 1, then its first 1760 data bytes.
    EXPECT_EQ(block, s.substr(8 + 2048, 2048));
    EXPECT_NE(block, t.volume.substr(2048, 2048));
    // Whatever the file system finds there, walking it ends.
    EXPECT_LE(exercise(*a), 20000);
}

// ---- Data and sector views -------------------------------------------------

TEST(Disc3DO, RawReadSkipsTheRestOfEachSector)
{
    Tree t;
    // rawImage with its default stride of 2352.
    std::unique_ptr<dumpAdapter3DOcd> a(open(rawImage(t.volume)));
    ASSERT_TRUE(a->isOpen());
    ASSERT_TRUE(a->seek(1000));
    EXPECT_EQ(a->pos(), 1000);
    std::string buf(4096, '\0');
    // 4096 bytes from byte 1000 run through blocks 0, 1 and 2, so the read skips two sector tails
    // and two sector heads.
    EXPECT_EQ(a->read(&buf[0], 4096), 4096);
    EXPECT_EQ(buf, t.volume.substr(1000, 4096));
    EXPECT_EQ(a->pos(), 5096);
    // Long reads, ending inside, at and across blocks.
    for (int start : {0, 1, 2047, 2048, 3000}) {
        for (int len : {1, 1048, 2048, 2049, 4096, 70000}) {
            SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(len));
            ASSERT_TRUE(a->seek(start));
            std::string got(size_t(len), '\0');
            const int64_t want = std::min<int64_t>(len, int64_t(t.volume.size()) - start);
            ASSERT_EQ(a->read(&got[0], len), want);
            EXPECT_EQ(got.substr(0, size_t(want)), t.volume.substr(size_t(start), size_t(want)));
            EXPECT_EQ(a->pos(), start + want);
        }
    }
}

TEST(Disc3DO, SeekEndAndSectorEnd)
{
    Tree t;
    // Bytes behind the last block are not part of the view.
    const std::string junk(5000, 'j');
    // The trailing junk must not change size(), which counts only declared blocks.
    for (const std::string &image : {t.volume, rawImage(t.volume), t.volume + junk, rawImage(t.volume) + junk}) {
        std::unique_ptr<dumpAdapter3DOcd> a(open(image));
        ASSERT_TRUE(a->isOpen());
        ASSERT_TRUE(a->seek(100));
        // Seeking exactly to size() is allowed; one byte further fails and leaves the position
        // where it was.
        EXPECT_TRUE(a->seek(a->size()));
        EXPECT_EQ(a->pos(), a->size());
        EXPECT_FALSE(a->seek(a->size() + 1));
        EXPECT_EQ(a->pos(), a->size());
        const int64_t last = a->sectorCount() - 1;
        ASSERT_TRUE(a->seekSector(last));
        EXPECT_EQ(a->sectorPos(), last);
        std::string buf(2048, '\0');
        EXPECT_TRUE(a->readSector(&buf[0]));
        EXPECT_EQ(buf, t.volume.substr(size_t(last) * 2048, 2048));
        // After the last sector, readSector fails while read() returns 0 rather than -1.
        EXPECT_FALSE(a->readSector(&buf[0]));
        EXPECT_EQ(a->read(&buf[0], 10), 0);
        ASSERT_TRUE(a->seek(a->size() - 5));
        EXPECT_EQ(a->read(&buf[0], 100), 5);
        // The sector view has 2048-byte sectors for raw images too.
        EXPECT_EQ(a->sectorSize(), 2048);
    }
}

TEST(Disc3DO, FileReadsBetweenSectorReadsKeepTheDrivesPlace)
{
    Tree t;
    for (const std::string &image : {t.volume, rawImage(t.volume)}) {
        std::unique_ptr<dumpAdapter3DOcd> a(open(image));
        ASSERT_TRUE(a->seekSector(3));
        std::string s(2048, '\0');
        // Reading sector 3 leaves the sector position at 4, which the calls below must not move.
        ASSERT_TRUE(a->readSector(&s[0]));
        EXPECT_EQ(s, t.volume.substr(3 * 2048, 2048));
        // The file read, the listing, the descriptor and the quick digest all read the same image;
        // afterwards the next sector read must still be sector 4.
        EXPECT_EQ(readAll(*a, pathOf({"LaunchMe"})).size(), size_t(2048 * 2 + 17));
        (void)a->listDir(pathOf({"System"}));
        (void)a->fileInfo(pathOf({"System", "Audio"}));
        (void)a->fastMd5();
        EXPECT_EQ(a->sectorPos(), 4);
        ASSERT_TRUE(a->readSector(&s[0]));
        EXPECT_EQ(s, t.volume.substr(4 * 2048, 2048));
    }
}

// ---- File system -----------------------------------------------------------

TEST(Disc3DO, DescriptorsCarryTheirKeysInOrder)
{
    Tree t;
    std::unique_ptr<dumpAdapter3DOcd> a(open(t.volume));
    const AVariant root = a->fileInfo(dumpPath());
    // The root descriptor has no size, flags or name. openEntry refuses it, as it does every
    // directory descriptor.
    EXPECT_EQ(keys(root), (std::vector<std::string>{"type", "avatar-count", "avatar", "subcount", "subsize"}));
    EXPECT_EQ(a->openEntry(root), -1);
    const AVariant f = a->fileInfo(pathOf({"three"}));
    EXPECT_EQ(keys(f), (std::vector<std::string>{"type", "avatar-count", "avatar", "subsize", "subcount", "size",
                                                 "flags", "name"}));
    const AVariant::HashType h = f.toHash();
    // valueAt follows the key order above: index 1 is the avatar count, 2 the first avatar block,
    // 5 the size (seven bytes of "avatars") and 7 the name.
    EXPECT_EQ(h.valueAt(1).toInt(), 3);
    EXPECT_EQ(h.valueAt(2).toInt(), int64_t(t.img.fileBlock(t.three)));
    EXPECT_EQ(h.valueAt(5).toInt(), 7);
    EXPECT_EQ(std::string(h.valueAt(7).toString().constData()), "three");
    EXPECT_EQ(keys(a->fileInfo(pathOf({"System"})))[0], "type");
    EXPECT_EQ(std::string(a->fileInfo(pathOf({"System"})).toHash().valueAt(0).toString().constData()), "dir");
    const int fh = a->openEntry(f);
    ASSERT_GE(fh, 0);
    // Each open handle's table entry is its descriptor with the read position appended as the last
    // key.
    EXPECT_EQ(keys(a->openFileTable().valueAt(a->openFileTable().indexOf(fh))).back(), "pos");
    EXPECT_EQ(a->openEntry(a->fileInfo(pathOf({"System"}))), -1);
    // An empty variant is refused as well.
    EXPECT_EQ(a->openEntry(AVariant()), -1);
}

TEST(Disc3DO, ListingsAndLookups)
{
    Tree t;
    std::unique_ptr<dumpAdapter3DOcd> a(open(t.volume));
    // The root spans three blocks of three entries.
    EXPECT_EQ(names(a->listDir(dumpPath())),
              (std::vector<std::string>{"System", "three", std::string(32, 'N'), "LaunchMe", "empty", "signatures"}));
    EXPECT_TRUE(a->listDir(pathOf({"LaunchMe"})).isEmpty());
    // listDir compares names exactly, while findPath below ignores case.
    EXPECT_TRUE(a->listDir(pathOf({"system"})).isEmpty()); // exact names
    EXPECT_TRUE(a->listDir(pathOf({"LaunchMe", "x"})).isEmpty());
    EXPECT_TRUE(a->fileInfo(pathOf({"nothing"})).toHash().isEmpty());
    EXPECT_TRUE(a->fileInfo(pathOf({"LaunchMe", "x"})).toHash().isEmpty());
    EXPECT_EQ(readAll(*a, pathOf({"three"})), "avatars"); // three avatars: the next entry at +80
    EXPECT_EQ(readAll(*a, pathOf({std::string(32, 'N').c_str()})), "x");
    EXPECT_EQ(readAll(*a, pathOf({"empty"})), "");
    // findPath matches each component without regard to case and rewrites it to the spelling
    // stored on the disc.
    dumpPath p = pathOf({"system", "AUDIO", "Music.AIFF"});
    EXPECT_TRUE(a->findPath(p));
    EXPECT_EQ(std::string(p.at(2).constData()), "music.aiff");
}

TEST(Disc3DO, DirectoryBlockWalk)
{
    // Root: one entry per block over three blocks.
    OperaImage img;
    // One entry per block places a, b and c in the root's first, second and third blocks.
    img.maxEntriesPerBlock = 1;
    img.addFile(0, "a", "1");
    img.addFile(0, "b", "2");
    const int c = img.addFile(0, "c", "3");
    std::string v = img.build();
    // dirBlock gives the root's first block; the case offsets below are relative to it, times
    // 2048.
    const uint32_t root = img.dirBlock(0);
    // A fresh adapter opens each image and lists its root.
    auto list = [](const std::string &image) { return names(std::unique_ptr<dumpAdapter3DOcd>(open(image))->listDir(dumpPath())); };
    EXPECT_EQ(list(v), (std::vector<std::string>{"a", "b", "c"}));
    // Within a directory block the cases use +0 for the next field, +12 for the first free offset,
    // +16 for the first entry's offset and +20 for that entry's flags; header offset 88 is the
    // root's block count.
    struct Case
    {
        const char *what;
        std::function<void(std::string &)> change;
        std::vector<std::string> want;
    } cases[] = {
        {"root block count 1: first block only", [](std::string &s) { putBE32(s, 88, 1); }, {"a"}},
        {"root block count 0: first block still read", [](std::string &s) { putBE32(s, 88, 0); }, {"a"}},
        {"first entry past first free", [&](std::string &s) { putBE32(s, size_t(root) * 2048 + 16, 5000); }, {}},
        {"empty middle block: the walk goes on",
         [&](std::string &s) { putBE32(s, size_t(root + 1) * 2048 + 16, 0x7FFFFFFF); },
         {"a", "c"}},
        {"next field loops to block 0", [&](std::string &s) { putBE32(s, size_t(root + 1) * 2048, 0); }, {"a", "b"}},
        {"next field -1 after the first", [&](std::string &s) { putBE32(s, size_t(root) * 2048, 0xFFFFFFFF); }, {"a"}},
        {"bit 31 on the first entry", [&](std::string &s) { putBE32(s, size_t(root) * 2048 + 20, 0x80000002); }, {"a"}},
        {"duplicate names kept",
         [&](std::string &s) { s.replace(img.entryAt(c) + 32, 1, "a"); },
         {"a", "b", "a"}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        // Each case changes its own copy of the good volume, so the cases do not interfere.
        std::string s = v;
        k.change(s);
        EXPECT_EQ(list(s), k.want);
    }
    // A duplicate: the look-up finds the first.
    std::string dup = v;
    // The entry name starts at +32, so overwriting its first byte renames "c" to "a".
    dup.replace(img.entryAt(c) + 32, 1, "a");
    std::unique_ptr<dumpAdapter3DOcd> a(open(dup));
    // With two entries named "a", the lookup returns the first, whose content is "1".
    EXPECT_EQ(readAll(*a, pathOf({"a"})), "1");
}

TEST(Disc3DO, FileHandles)
{
    Tree t;
    std::unique_ptr<dumpAdapter3DOcd> a(open(t.volume));
    const int h = a->openFile(pathOf({"LaunchMe"}));
    ASSERT_GE(h, 0);
    const int64_t size = 2048 * 2 + 17;
    // fileSize reports the entry's size, 4113 bytes, not a whole number of blocks.
    EXPECT_EQ(a->fileSize(h), size);
    std::string buf(10000, '\0');
    EXPECT_EQ(a->readFile(h, &buf[0], 10000), size); // only the rest
    EXPECT_EQ(a->filePos(h), size);
    EXPECT_EQ(a->readFile(h, &buf[0], 10), 0);
    EXPECT_EQ(a->filePos(h), size);
    EXPECT_TRUE(a->seekFile(h, size));
    // A position equal to the size is allowed; anything past it, or negative, is refused.
    EXPECT_FALSE(a->seekFile(h, size + 1));
    EXPECT_FALSE(a->seekFile(h, -1));
    EXPECT_TRUE(a->seekFile(h, 2047));
    EXPECT_EQ(a->readFile(h, &buf[0], 3), 3);
    // Reading from 2047 crosses the edge between the file's first two blocks.
    EXPECT_EQ(buf.substr(0, 3), pseudoRandomBytes(size_t(size), 4).substr(2047, 3));
    // An unknown handle gives 0 for position and size, -1 for a read and false for a seek.
    EXPECT_EQ(a->filePos(99), 0);
    EXPECT_EQ(a->fileSize(99), 0);
    EXPECT_EQ(a->readFile(99, &buf[0], 1), -1);
    EXPECT_FALSE(a->seekFile(99, 0));
    a->closeFile(h);
    // Once closed, the handle is unknown, so its size reads as 0.
    EXPECT_EQ(a->fileSize(h), 0);
}

// ---- Signatures ----------------------------------------------------------

namespace {

// A disc of `blocks` blocks whose "signatures" file holds `sigBytes` bytes;
// `pad` blocks of a file in front of it move it.  Records are the real
// digests (zero tail for the last group), except for groups that hold the
// signatures file itself, which get zero records.
struct SignedDisc
{
    OperaImage img;
    int sig;
    std::string volume;

    // Builds twice. The first build learns how many blocks the tree alone needs; extraBlocks then
    // brings the total to `blocks`, or adds none when the tree is already larger.
    SignedDisc(uint32_t blocks, size_t sigBytes, uint32_t pad = 0, const char *name = "signatures")
    {
        if (pad)
            img.addFile(0, "pad", pseudoRandomBytes(size_t(pad) * 2048, 9));
        // The file starts as zeros; sign() writes the records into the built volume.
        sig = img.addFile(0, name, std::string(sigBytes, '\0'));
        img.build();
        img.extraBlocks = blocks > img.blockCount ? blocks - img.blockCount : 0;
        volume = img.build();
        // The blocks after the tree hold noise, so a tail of zeros and a
        // tail of left-over bytes give different digests.
        for (uint32_t k = img.blockCount - img.extraBlocks; k < img.blockCount; ++k)
            volume.replace(size_t(k) * 2048, 2048, pseudoRandomBytes(2048, k));
        // Each extra block gets noise seeded by its own number, so no two extra blocks are alike.
        sign();
    }
    // One 16-byte MD5 record covers each group of 16 blocks (32768 bytes), and record g sits at
    // byte g*16 of the file. The loop stops at the first group past the disc or the first record
    // the file cannot hold; for example, 20 blocks and 32 bytes sign groups 0 and 1.
    void sign()
    {
        const size_t at = size_t(img.fileBlock(sig)) * 2048;
        const uint32_t sb = img.fileBlock(sig);
        for (uint32_t g = 0; g * 16 < img.blockCount && (g + 1) * 16 <= sigBytes(); ++g) {
            std::string group(32768, '\0');
            const size_t from = size_t(g) * 16 * 2048;
            // A group running past the last block is zero-filled to 32768 bytes; for 20 blocks,
            // group 1 hashes blocks 16 to 19 and then twelve zero blocks.
            group.replace(0, std::min<size_t>(32768, volume.size() - from), volume.substr(from, 32768));
            // The group holding the file's first block gets a zero record, since writing the
            // records changes bytes inside that group.
            const bool self = sb >= g * 16 && sb < g * 16 + 16;
            volume.replace(at + g * 16, 16, self ? std::string(16, '\0') : md5Of(group.data(), group.size()));
        }
    }
    size_t sigBytes() const { return img.nodes[size_t(sig)].data.size(); }
    // Flips one bit of byte 5 of a block, enough to change that group's digest.
    void corrupt(uint32_t block) { volume[size_t(block) * 2048 + 5] ^= 0x40; }
};

struct LogCapture3DO
{
    // qInstallMessageHandler takes a plain function with no context, so the capture target lives
    // in a static pointer that each instance sets.
    static std::vector<std::string> *&sink()
    {
        static std::vector<std::string> *s = nullptr;
        return s;
    }
    static void capture(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (sink())
            sink()->push_back(text.toStdString());
    }
    LogCapture3DO()
    {
        sink() = &lines;
        // The earlier handler is kept and put back by the destructor, which also clears the sink
        // so later messages go nowhere.
        previous = qInstallMessageHandler(capture);
    }
    ~LogCapture3DO()
    {
        qInstallMessageHandler(previous);
        sink() = nullptr;
    }
    std::vector<std::string> lines;
    QtMessageHandler previous;
};

// Opens the volume, runs the signature check under a log capture and optionally hands back the
// captured lines.
bool check(const std::string &volume, std::vector<std::string> *log = nullptr)
{
    LogCapture3DO capture;
    std::unique_ptr<dumpAdapter3DOcd> a(open(volume));
    EXPECT_TRUE(a->isOpen());
    const bool ok = a->CheckPlatformSign();
    if (log)
        *log = capture.lines;
    return ok;
}

} // namespace

TEST(Disc3DOSignatures, GroupsCheckedAndLogged)
{
    {
        // 20 blocks, 32 bytes: the group at 16 holds blocks 16..19 and a
        // zero-filled tail; the group at 0 holds the file (zero record).
        SignedDisc d(20, 32);
        ASSERT_EQ(d.img.blockCount, 20u);
        EXPECT_TRUE(check(d.volume));
        EXPECT_TRUE(check(d.volume + std::string(40000, 'j'))); // nothing behind the last block counts
        std::vector<std::string> log;
        d.corrupt(19);
        EXPECT_FALSE(check(d.volume, &log));
        // Block 19 lies in the group starting at block 16, written in hex as #10.
        EXPECT_EQ(log, std::vector<std::string>{"\"16 sectors from #10 is corrupted\""});
    }
    {
        // 100 blocks, 16 bytes: only the group at 0 is checked.
        SignedDisc d(100, 16, 20);
        // Twenty pad blocks push the file past block 15, so group 0 gets a real digest rather than
        // a zero record.
        EXPECT_TRUE(check(d.volume));
        std::string late = d.volume;
        // Block 50 lies in a group without a record, so the flipped byte goes unseen.
        late[50 * 2048] ^= 1;
        EXPECT_TRUE(check(late));
        d.corrupt(3);
        std::vector<std::string> log;
        EXPECT_FALSE(check(d.volume, &log));
        EXPECT_EQ(log, std::vector<std::string>{"\"16 sectors from #0 is corrupted\""});
    }
    {
        // Every mismatch is logged; a zero record passes whatever the blocks hold.
        SignedDisc d(70, 80);
        // 80 bytes give five records, for groups 0 to 4 over 70 blocks. Block 20 falls in the
        // group at 16 (#10) and block 50 in the group at 48 (#30).
        d.corrupt(20);
        d.corrupt(50);
        std::vector<std::string> log;
        EXPECT_FALSE(check(d.volume, &log));
        EXPECT_EQ(log, (std::vector<std::string>{"\"16 sectors from #10 is corrupted\"",
                                                 "\"16 sectors from #30 is corrupted\""}));
        std::string zeroed = d.volume;
        // Records 1 and 3, at bytes 16 and 48 of the file, become zero records, and zero records
        // pass.
        zeroed.replace(size_t(d.img.fileBlock(d.sig)) * 2048 + 16, 16, std::string(16, '\0'));
        zeroed.replace(size_t(d.img.fileBlock(d.sig)) * 2048 + 48, 16, std::string(16, '\0'));
        EXPECT_TRUE(check(zeroed));
    }
}

TEST(Disc3DOSignatures, TheFileItself)
{
    {
        // Fifteen bytes hold no whole record, so no group is checked and the check passes. The
        // quick digest is the MD5 of the file's bytes.
        SignedDisc d(40, 15);
        std::unique_ptr<dumpAdapter3DOcd> a(open(d.volume));
        EXPECT_TRUE(a->CheckPlatformSign());
        EXPECT_EQ(hex(a->fastMd5()), hex(AData(md5Of(std::string(15, '\0').data(), 15).data(), 16)));
    }
    {
        // The upper-case name is still found as the signatures file.
        SignedDisc d(40, 48, 0, "SIGNATURES");
        std::unique_ptr<dumpAdapter3DOcd> a(open(d.volume));
        EXPECT_TRUE(a->CheckPlatformSign());
        const std::string file = d.volume.substr(size_t(d.img.fileBlock(d.sig)) * 2048, 48);
        EXPECT_EQ(hex(a->fastMd5()), hex(AData(md5Of(file.data(), 48).data(), 16)));
        // Two discs that differ outside the file share the quick digest.
        std::string other = d.volume;
        // Flips a byte in block 30, outside the file, which the quick digest does not cover.
        other[30 * 2048] ^= 1;
        std::unique_ptr<dumpAdapter3DOcd> b(open(other));
        EXPECT_EQ(hex(b->fastMd5()), hex(a->fastMd5()));
    }
    {
        OperaImage img;
        img.addFile(0, "data", "x");
        std::unique_ptr<dumpAdapter3DOcd> a(open(img.build()));
        // Without a signatures file the check fails and the quick digest is empty.
        EXPECT_FALSE(a->CheckPlatformSign());
        EXPECT_TRUE(a->fastMd5().isEmpty());
    }
    {
        OperaImage img;
        img.addDir(0, "signatures");
        std::unique_ptr<dumpAdapter3DOcd> a(open(img.build()));
        // A directory with that name is accepted: the check passes and the quick digest is a fixed
        // value.
        EXPECT_TRUE(a->CheckPlatformSign());
        EXPECT_EQ(hex(a->fastMd5()), "d41d8cd98f00b204e9800998ecf8427e");
    }
}

// ---- Banner ----------------------------------------------------------------

TEST(Disc3DOBanner, PixelsAndWords)
{
    // bannerBytes takes width, height and pixels in row order, and writes a 24-byte header
    // followed by the pixel words.
    const std::string b = bannerBytes(2, 2, {0x7FFF, 0x8000, 0x001F, 0x7C00});
    // Pixel (0,0) in the first half of the word at 24, (0,1) in its second
    // half, (1,0) at 28.
    EXPECT_EQ(getBE32(b, 24), 0x7FFF001Fu);
    EXPECT_EQ(getBE32(b, 28), 0x80007C00u);
    MemFile f(b);
    const AImage img = decodeBanner(&f, 0);
    ASSERT_EQ(img.width(), 2);
    ASSERT_EQ(img.height(), 2);
    // The pixel bits are 10 to 14 red, 5 to 9 green and 0 to 4 blue. 0x7FFF gives white, 0x8000
    // gives black (the top bit is ignored), 0x001F gives blue and 0x7C00 gives red.
    EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(img.pixel(1, 0), 0xFF000000u);
    EXPECT_EQ(img.pixel(0, 1), 0xFF0000FFu);
    EXPECT_EQ(img.pixel(1, 1), 0xFFFF0000u);
    // A valid banner reports format 0.
    EXPECT_EQ(bannerFormatOf(&f, 0), 0);
    // 5-bit widening: 1 -> 8 | 0 = 8, 16 -> 128 | 4 = 132.
    MemFile g(bannerBytes(1, 2, {uint16_t(1 << 10 | 16 << 5 | 1), 0}));
    // Red 8, green 132, blue 8 give 0xFF088408.
    EXPECT_EQ(decodeBanner(&g, 0).pixel(0, 0), 0xFF088408u);
}

TEST(Disc3DOBanner, RefusedHeaders)
{
    // A 4 by 4 banner needs 32 data bytes at offset 8; 33 must be refused.
    std::string offByOne = bannerBytes(4, 4, std::vector<uint16_t>(16, 0x1234));
    putBE32(offByOne, 8, 33);
    std::string wrapping = bannerBytes(1, 1, {0});
    putBE16(wrapping, 12, 32769);
    putBE16(wrapping, 14, 65535);
    // 65535 times 32769 is 2147516415; doubled it is 4295032830, which less 2^32 leaves 65534, so
    // a size computed in 32 bits would match the stored field.
    putBE32(wrapping, 8, 65534); // 65535 * 32769 * 2 in 32 bits
    std::string badMark = bannerBytes(2, 2, std::vector<uint16_t>(4, 0));
    // Byte 3 is part of the header's mark.
    badMark[3] = 'Q';
    struct Case
    {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"size one off", offByOne},
        {"size wraps in 32 bits", wrapping},
        {"wrong mark", badMark},
        {"data cut short", bannerBytes(4, 4, std::vector<uint16_t>(16, 0)).substr(0, 24 + 31)},
        {"header cut short", std::string("\x01" "APPSCRN", 8)},
    };
    // The data-cut case has 24 plus 31 bytes where 24 plus 32 are needed; the header-cut case
    // stops after 8 bytes.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemFile f(c.bytes);
        EXPECT_FALSE(isBannerHeader(&f, 0));
        EXPECT_TRUE(decodeBanner(&f, 0).isEmpty());
        EXPECT_TRUE(loadBanner(&f, 0, -1).isEmpty());
        EXPECT_EQ(bannerFormatOf(&f, 0), -1);
    }
    MemFile ok(bannerBytes(2, 2, std::vector<uint16_t>(4, 0)));
    // A wanted format of 1 yields an empty image without a single read, while 0 decodes.
    EXPECT_TRUE(loadBanner(&ok, 0, 1).isEmpty());
    EXPECT_EQ(ok.reads, 0);
    EXPECT_FALSE(loadBanner(&ok, 0, 0).isEmpty());
    // At an offset inside a bigger file.
    MemFile shifted(std::string(100, 'z') + bannerBytes(2, 2, std::vector<uint16_t>(4, 0x7FFF)));
    // The offset argument lets the banner begin 100 bytes into the file.
    EXPECT_EQ(loadBanner(&shifted, 100, -1).pixel(1, 1), 0xFFFFFFFFu);
}

TEST(Disc3DOBanner, OddLineCountEndsInBlack)
{
    std::vector<uint16_t> px(3 * 3, 0x7FFF);
    // The 0xFF tail after the pixel data ensures a black last line does not come from bytes read
    // past the data.
    MemFile f(bannerBytes(3, 3, px) + std::string(64, '\xFF'));
    const AImage img = decodeBanner(&f, 0);
    ASSERT_EQ(img.height(), 3);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(img.pixel(x, 1), 0xFFFFFFFFu);
        EXPECT_EQ(img.pixel(x, 2), 0xFF000000u);
    }
}

// Red rises to the right, green downwards, blue in a 32-pixel checker: a
// banner read with its line pairs swapped or its words split wrong shows.
TEST(Disc3DOBanner, FromTheDisc)
{
    std::vector<uint16_t> px(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            px[size_t(y) * 320 + x] = uint16_t((x * 31 / 319) << 10 | (y * 31 / 239) << 5 | ((x ^ y) & 31));
    const std::string file = bannerBytes(320, 240, px);
    // 320 times 240 times 2 is 153600 data bytes; with the 24-byte header the file is 153624
    // bytes.
    EXPECT_EQ(file.size(), 153624u);
    EXPECT_EQ(getBE32(file, 8), 153600u);
    OperaImage img;
    img.addFile(0, "bannerscreen", file);
    const std::string v = img.build();
    for (const std::string &image : {v, rawImage(v)}) {
        std::unique_ptr<dumpAdapter3DOcd> a(open(image));
        const AImage b = a->banner();
        ASSERT_EQ(b.width(), 320);
        ASSERT_EQ(b.height(), 240);
        bool same = true;
        for (int y = 0; y < 240 && same; ++y)
            for (int x = 0; x < 320 && same; ++x) {
                const uint32_t p = px[size_t(y) * 320 + x];
                // The same 5-bit widening as the pixel test: c shifted left 3, ORed with c shifted
                // right 2, so 31 becomes 255.
                auto w = [](uint32_t c) { return (c << 3) | (c >> 2); };
                same = b.pixel(x, y) == (0xFF000000u | w(p >> 10 & 31) << 16 | w(p >> 5 & 31) << 8 | w(p & 31));
            }
        EXPECT_TRUE(same);
        EXPECT_TRUE(golden::matches(golden::imageFromArgb(b.constPixels(), 320, 240, 320), "disc_banner_320x240",
                                    0x1178ae911fa92922ull));
        EXPECT_TRUE(a->openFileTable().isEmpty()); // the banner's file is closed again
    }
    // A banner whose entry claims more than the disc holds is not decoded.
    std::string lying = v;
    // Node 1 is the bannerscreen file, the first added after the root; its entry's size field is
    // at +16.
    const size_t e = img.entryAt(1);
    putBE32(lying, e + 16, 0xFFFFFFF0u);
    std::unique_ptr<dumpAdapter3DOcd> a(open(lying));
    EXPECT_TRUE(a->banner().isEmpty());
    OperaImage none;
    none.addFile(0, "Other", "x");
    // A disc without a banner file gives an empty image.
    EXPECT_TRUE(std::unique_ptr<dumpAdapter3DOcd>(open(none.build()))->banner().isEmpty());
}

// ---- Toolkit -------------------------------------------------------------

TEST(Disc3DOToolkit, AifProbeAndStubs)
{
    unsigned char h[64] = {};
    // A 64-byte header: bytes 4, 8 and 12 are 0xEB, the word at 16 is EF 00 00 11, and every other
    // byte is zero.
    h[4] = h[8] = h[12] = 0xEB;
    h[16] = 0xEF, h[17] = 0, h[18] = 0, h[19] = 0x11;
    std::string s(reinterpret_cast<char *>(h), 64);
    MemFile other(s);
    // With a zero first word the probe returns 0.
    EXPECT_EQ(probeAifHeader(&other, 0), 0);
    std::string nop = s;
    nop.replace(0, 4, "\xE1\xA0\x00\x00", 4);
    MemFile withNop(std::string(8, 'x') + nop);
    // With these four bytes as the first word, found 8 bytes into the file, the probe returns 1.
    EXPECT_EQ(probeAifHeader(&withNop, 8), 1);
    std::string noSwi = s;
    noSwi[19] = 0x12;
    MemFile bad(noSwi);
    // Changing byte 19, or cutting the file to 10 bytes, makes the probe return -1.
    EXPECT_EQ(probeAifHeader(&bad, 0), -1);
    MemFile shortFile(s.substr(0, 10));
    EXPECT_EQ(probeAifHeader(&shortFile, 0), -1);
    // The executable loader returns an empty image even for a header the probe accepts; the other
    // stubs give format 0 and no icon.
    EXPECT_TRUE(load3doExecutable(&withNop, 8, -1).isEmpty());
    EXPECT_EQ(no3doExecutableFormat(), 0);
    EXPECT_TRUE(no3doExecutableIcon().isEmpty());
    const unsigned char be[4] = {0x12, 0x34, 0x56, 0x78};
    // Both readers take the bytes as big-endian.
    EXPECT_EQ(read3doBE16(be), 0x1234);
    EXPECT_EQ(read3doBE32(be), 0x12345678u);
}

// ---- Repair into an ISO --------------------------------------------------

namespace {
// The hook is a plain function, so its answer and the arguments it was asked with live in globals
// the tests read back.
AString g_answer;
int g_asked = 0;
std::string g_caption, g_suggested, g_filter;
// Records each call's caption, suggested name and filter, counts the calls and returns the
// prepared answer; an empty answer is how the tests cancel.
AString answer(const AString &caption, const AString &suggested, const AString &filter)
{
    ++g_asked;
    g_caption = caption.constData();
    g_suggested = suggested.constData();
    g_filter = filter.constData();
    return g_answer;
}

struct HookScope
{
    // Sets the answer, resets the call count and installs the hook; the destructor removes it so
    // later code finds no hook.
    explicit HookScope(const std::string &target)
    {
        g_answer = AString(target.c_str());
        g_asked = 0;
        gDumpSaveNameHook = answer;
    }
    ~HookScope() { gDumpSaveNameHook = nullptr; }
};

// Mode 1 asks for a target while the adapter is being built; writeIso runs only if a path came
// back.
void convert(const std::string &path)
{
    AFile *f = new AFile(AString(path.c_str()));
    ASSERT_TRUE(f->open(AFileProto::Read));
    dumpAdapter3DOcd a(f, 1);
    if (!a.isoTargetPath().isEmpty())
        a.writeIso(nullptr, nullptr);
}
} // namespace

TEST(Disc3DORepair, ShortImagesBecomeCompleteIsos)
{
    Tree t;
    QTemporaryDir dir;
    const std::string out = tmpPath(dir, "out.iso");
    const size_t full = t.volume.size();
    const std::string raw = rawImage(t.volume);
    struct Case
    {
        const char *what;
        std::string image;
    } cases[] = {
        {"cooked one block short", t.volume.substr(0, full - 2048)},
        {"cooked one byte short", t.volume.substr(0, full - 1)},
        {"raw one block short", raw.substr(0, raw.size() - 2352)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = tmpPath(dir, "short.img");
        writeWholeFile(src, c.image);
        // Removes the previous case's output so each case checks a fresh file.
        AFile::remove(AString(out.c_str()));
        HookScope hook(out);
        convert(src);
        EXPECT_EQ(g_asked, 1);
        EXPECT_EQ(g_caption, dumpAdapter3DOcd::ConvertCaption);
        EXPECT_EQ(g_filter, "Образ диска (*.iso)");
        // The suggestion is the source's path with ".iso" appended.
        EXPECT_EQ(g_suggested, src + ".iso");
        const std::string got = readWholeFile(out);
        // The output has every declared block, the full volume's size, whatever the source lacks.
        ASSERT_EQ(got.size(), full);
        EXPECT_EQ(got.substr(0, full - 2048), t.volume.substr(0, full - 2048));
        // In every case the expected last block is all zeros.
        EXPECT_EQ(got.substr(full - 2048), std::string(2048, '\0'));
        // The source file is left as it was.
        EXPECT_EQ(readWholeFile(src), c.image);
    }
}

TEST(Disc3DORepair, AFailedReadWritesZerosNotTheBlockBefore)
{
    Tree t;
    const std::string shortImage = t.volume.substr(0, t.volume.size() - 2048);
    // The examination's reads, counted on an adapter that does not convert.
    MemFile *probe = new MemFile(shortImage);
    int examination = 0;
    {
        dumpAdapter3DOcd a(probe, 0);
        examination = probe->reads;
    }
    MemFile *f = new MemFile(shortImage);
    f->failRead = examination + 3; // block 3 of the conversion comes half
    QTemporaryDir dir;
    const std::string out = tmpPath(dir, "out.iso");
    {
        HookScope hook(out);
        dumpAdapter3DOcd a(f, 1);
        EXPECT_EQ(g_suggested, ".iso"); // not a file with a path
        EXPECT_TRUE(a.writeIso(nullptr, nullptr));
    }
    const std::string got = readWholeFile(out);
    ASSERT_EQ(got.size(), t.volume.size());
    // Blocks 0 to 2 are copied, block 3 keeps the half that arrived and then has zeros, and the
    // rest follows from the source.
    EXPECT_TRUE(got.substr(0, 3 * 2048) == t.volume.substr(0, 3 * 2048));
    EXPECT_TRUE(got.substr(3 * 2048, 1024) == t.volume.substr(3 * 2048, 1024));
    EXPECT_TRUE(got.substr(3 * 2048 + 1024, 1024) == std::string(1024, '\0'));
    EXPECT_TRUE(got.substr(4 * 2048, shortImage.size() - 4 * 2048) == shortImage.substr(4 * 2048));
}

TEST(Disc3DORepair, NothingWrittenWhenNotWanted)
{
    Tree t;
    QTemporaryDir dir;
    const std::string out = tmpPath(dir, "out.iso");
    const std::string src = tmpPath(dir, "short.img");
    const std::string shortImage = t.volume.substr(0, t.volume.size() - 4096);
    writeWholeFile(src, shortImage);
    {
        // An empty answer cancels: the hook was asked but nothing is written.
        HookScope hook(""); // cancelled
        convert(src);
        EXPECT_EQ(g_asked, 1);
    }
    {
        // A target equal to the source is not written, so the short image stays as it was.
        HookScope hook(src); // the source as the target
        convert(src);
        EXPECT_EQ(readWholeFile(src), shortImage);
    }
    {
        const std::string full = tmpPath(dir, "full.iso");
        writeWholeFile(full, t.volume);
        HookScope hook(out);
        AFile *f = new AFile(AString(full.c_str()));
        ASSERT_TRUE(f->open(AFileProto::Read));
        dumpAdapter3DOcd a(f, 1);
        EXPECT_TRUE(a.isOpen());
        // A complete image is never offered for conversion, so the hook is not called.
        EXPECT_EQ(g_asked, 0);
    }
    {
        HookScope hook(out);
        std::unique_ptr<dumpAdapter3DOcd> a(open(shortImage, 0)); // mode 0 never asks
        EXPECT_EQ(g_asked, 0);
    }
    // None of the cases above created the target.
    EXPECT_FALSE(AFile::exists(AString(out.c_str())));
    // No hook: nothing converts.
    convert(src);
    EXPECT_FALSE(AFile::exists(AString(out.c_str())));
}

// A write that fails leaves no file and gives the system's reason (the
// process's file-size limit is EFBIG, never taken for a full disk); a link
// at the target's name is replaced by the ISO, never written through.
TEST(Disc3DORepair, AFailingWriteSaysWhyAndALinkIsNeverFollowed)
{
    OperaImage img;
    // The 300000-byte file makes the ISO larger than the 100000-byte limit set below.
    img.addFile(0, "big", pseudoRandomBytes(300000, 5));
    const std::string v = img.build();
    QTemporaryDir dir, outside;
    const std::string src = tmpPath(dir, "short.img");
    const std::string out = tmpPath(dir, "out.iso");
    writeWholeFile(src, v.substr(0, v.size() - 2048));
    HookScope hook(out);
    AFile *f = new AFile(AString(src.c_str()));
    ASSERT_TRUE(f->open(AFileProto::Read));
    dumpAdapter3DOcd a(f, 1);
    ASSERT_EQ(g_asked, 1);
    int error = 0;
    {
        FileSizeLimit limit(100000);
        // The error argument receives the system error; FileSizeLimit applies only inside this
        // scope.
        EXPECT_FALSE(a.writeIso(nullptr, nullptr, &error));
    }
    EXPECT_EQ(error, EFBIG);
    // The failed write left no file, temporary or final, beside the source.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"short.img"});

    const std::string victim = tmpPath(outside, "victim.iso");
    writeWholeFile(victim, "keep");
    // The target name is now a link to a file in another directory.
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
    EXPECT_TRUE(a.writeIso(nullptr, nullptr, &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(QFileInfo(QString::fromStdString(out)).isSymLink());
    EXPECT_EQ(QFileInfo(QString::fromStdString(out)).size(), int64_t(v.size()));
    // The link was replaced by a new file of the ISO's size, and the linked file kept its four
    // bytes.
    EXPECT_EQ(QFileInfo(QString::fromStdString(victim)).size(), 4);
}

TEST(Disc3DORepair, DeclaredCountsBeyondTheImageAreRefusedBeforeAsking)
{
    Tree t;
    QTemporaryDir dir;
    const std::string out = tmpPath(dir, "out.iso");
    const std::string src = tmpPath(dir, "short.img");
    // 4 KB holding the volume header, and counts a CD cannot hold or that
    // would be mostly padding.
    struct Case
    {
        const char *what;
        uint32_t declared;
        size_t bytes;
        const char *why;
    } cases[] = {
        {"131072 blocks in 4 KB", 131072, 4096, "в файле их 2"},
        {"2^31-1 blocks in 4 KB", 0x7FFFFFFFu, 4096, "больше, чем вмещает CD"},
        {"360001 blocks", 360001, 4096, "больше, чем вмещает CD"},
        {"21 blocks in 10", 21, 10 * 2048, "в файле их 10"},
    };
    // 131072 blocks in 4096 bytes is refused against the file's 2 blocks, while 360001 and 2^31-1
    // exceed what a CD holds. 21 blocks in 10 is refused, while 20 in 10 below is repaired, so
    // padding may at most equal the data.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string image = t.volume.substr(0, c.bytes);
        // Offset 80 is the volume header's block count.
        putBE32(image, 80, c.declared);
        writeWholeFile(src, image);
        HookScope hook(out);
        AFile *f = new AFile(AString(src.c_str()));
        ASSERT_TRUE(f->open(AFileProto::Read));
        dumpAdapter3DOcd a(f, 1);
        // Refused while examining the image, before the hook could be asked.
        EXPECT_EQ(g_asked, 0);
        EXPECT_TRUE(a.isoTargetPath().isEmpty());
        EXPECT_FALSE(a.writeIso(nullptr, nullptr));
        EXPECT_NE(std::string(a.refusal().constData()).find(c.why), std::string::npos)
            << a.refusal().constData();
        EXPECT_FALSE(AFile::exists(AString(out.c_str())));
        // The source file is not touched.
        EXPECT_EQ(readWholeFile(src), image);
    }
    // As much padding as data is still repaired.
    std::string half = t.volume.substr(0, 10 * 2048);
    putBE32(half, 80, 20);
    writeWholeFile(src, half);
    HookScope hook(out);
    convert(src);
    EXPECT_EQ(g_asked, 1);
    const std::string got = readWholeFile(out);
    ASSERT_EQ(got.size(), 20u * 2048);
    EXPECT_TRUE(got.substr(0, half.size()) == half);
    EXPECT_TRUE(got.substr(half.size()) == std::string(10 * 2048, '\0'));
}

TEST(Disc3DORepair, WrittenThroughATemporaryNameWithProgressAndCancel)
{
    Tree t;
    QTemporaryDir dir;
    const std::string out = tmpPath(dir, "out.iso");
    const std::string src = tmpPath(dir, "short.img");
    writeWholeFile(src, t.volume.substr(0, t.volume.size() - 2048));
    // A file already sits at the target, to show a cancelled write leaves it alone.
    writeWholeFile(out, "earlier file");
    HookScope hook(out);
    {
        // Cancelled: the earlier target stays as it was, nothing else is left.
        AFile *f = new AFile(AString(src.c_str()));
        ASSERT_TRUE(f->open(AFileProto::Read));
        dumpAdapter3DOcd a(f, 1);
        ASSERT_EQ(a.isoTargetPath(), AString(out.c_str()));
        // stop is set before the call, so the write cancels at once.
        std::atomic<bool> stop{true};
        std::atomic<int> progress{0};
        EXPECT_FALSE(a.writeIso(&stop, &progress));
        EXPECT_EQ(readWholeFile(out), "earlier file");
        // Only the source and the untouched target remain; no temporary file is left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        // Run to the end: replaced whole, progress at 100.
        stop = false;
        EXPECT_TRUE(a.writeIso(&stop, &progress));
        // A completed write leaves progress at 100.
        EXPECT_EQ(progress.load(), 100);
    }
    EXPECT_EQ(readWholeFile(out).size(), t.volume.size());
    // Still two files: the temporary name was renamed onto the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// ---- Hostile volumes -----------------------------------------------------

TEST(Disc3DOHostile, EveryCallGivesAnEmptyAnswer)
{
    OperaImage img;
    const int dir = img.addDir(0, "dir");
    const int file = img.addFile(dir, "file", "data");
    img.addFile(0, "BannerScreen", bannerBytes(2, 2, std::vector<uint16_t>(4, 1)));
    img.signatures = true;
    const std::string v = img.build();
    // Byte offsets of the dir and file entries and of the root's first block, used by the changes
    // below.
    const size_t de = img.entryAt(dir), fe = img.entryAt(file);
    const size_t rootBlock = size_t(img.dirBlock(0)) * 2048;
    struct Case
    {
        const char *what;
        std::function<void(std::string &)> change;
    } cases[] = {
        {"avatar index 0x3FFFFFEE", [&](std::string &s) { putBE32(s, de + 64, 0x3FFFFFEE); }},
        {"avatar index wraps the offset", [&](std::string &s) { putBE32(s, de + 64, 0xFFFFFFEE); }},
        {"next 0 with subcount 0xFFFFFFFF",
         [&](std::string &s) {
             putBE32(s, rootBlock, 0);
             putBE32(s, 88, 0xFFFFFFFF);
             putBE32(s, rootBlock + 20 + 0, 2); // no last-entry flags
         }},
        {"directory is its own avatar", [&](std::string &s) { putBE32(s, de + 68, img.dirBlock(dir)); putBE32(s, de + 68, img.dirBlock(0)); }},
        {"root lists itself", [&](std::string &s) { putBE32(s, de + 68, img.dirBlock(0)); }},
        {"subsize 0", [&](std::string &s) { putBE32(s, de + 12, 0); }},
        {"subsize 2^31", [&](std::string &s) { putBE32(s, de + 12, 0x80000000u); }},
        {"root subsize 2^31", [&](std::string &s) { putBE32(s, 92, 0x80000000u); }},
        {"root subsize 19", [&](std::string &s) { putBE32(s, 92, 19); }},
        {"first entry past first free", [&](std::string &s) { putBE32(s, rootBlock + 16, 0xFFFFFFF0u); }},
        {"first free past the block", [&](std::string &s) { putBE32(s, rootBlock + 12, 0xFFFFFFF0u); putBE32(s, de, 1); }},
        {"avatars past the end", [&](std::string &s) { putBE32(s, de + 68, 0xFFFFFFFFu); putBE32(s, fe + 68, 0x7FFFFFFF); }},
        {"file size 4 GiB", [&](std::string &s) { putBE32(s, fe + 16, 0xFFFFFFFFu); }},
        {"root avatar past the end", [&](std::string &s) { putBE32(s, 100, 0x7FFFFFF0u); }},
        {"names /, .. and a/b",
         [&](std::string &s) {
             s.replace(de + 32, 3, "..\0", 3);
             s.replace(fe + 32, 4, "a/b\0", 4);
         }},
        {"name /", [&](std::string &s) { s.replace(de + 32, 4, "/\0\0\0", 4); }},
        {"root block count huge", [&](std::string &s) { putBE32(s, 88, 0x7FFFFFFF); }},
    };
    // Entry fields touched are +12 subsize, +16 size, +32 name, +64 avatar index and +68 avatar
    // block; header offsets 88, 92 and 100 are the root's block count, subsize and avatar.
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = v;
        c.change(s);
        for (const std::string &image : {s, rawImage(s)}) {
            std::unique_ptr<dumpAdapter3DOcd> a(open(image));
            // Each change leaves the volume header valid, so the image opens and every damaged
            // field is met only while walking the tree.
            ASSERT_TRUE(a->isOpen());
            // exercise drives the adapter's calls over the damaged tree; each must return with an
            // empty answer.
            exercise(*a);
        }
    }
    // Names are listed as stored.
    std::string named = v;
    named.replace(fe + 32, 4, "a/b\0", 4);
    std::unique_ptr<dumpAdapter3DOcd> a(open(named));
    // Names are not split at '/': "a/b" is one component for listing and lookup alike.
    EXPECT_EQ(names(a->listDir(pathOf({"dir"}))), std::vector<std::string>{"a/b"});
    EXPECT_EQ(readAll(*a, pathOf({"dir", "a/b"})), "data");
}

TEST(Disc3DOHostile, ImageCutAtEvery4KiB)
{
    Tree t;
    for (const std::string &image : {t.volume, rawImage(t.volume)}) {
        // Cuts fall at 0, 4096 and so on, each shorter than the image, so every cut image is
        // refused.
        for (size_t cut = 0; cut < image.size(); cut += 4096) {
            SCOPED_TRACE(cut);
            std::unique_ptr<dumpAdapter3DOcd> a(open(image.substr(0, cut)));
            EXPECT_FALSE(a->isOpen());
            exercise(*a);
            // The header's block count shrunk to what is left: a valid but
            // cut tree.
            std::string shrunk = image.substr(0, cut);
            // The count field is bytes 80 to 83, so at least 84 bytes must remain; 200 covers
            // that. For example, a cut at 8192 declares 4 blocks.
            if (cut >= 200 && image == t.volume) {
                putBE32(shrunk, 80, uint32_t(cut / 2048));
                std::unique_ptr<dumpAdapter3DOcd> b(open(shrunk));
                // The header is valid again, but its entries point past the end; exercise must
                // still finish.
                exercise(*b);
            }
        }
    }
}
