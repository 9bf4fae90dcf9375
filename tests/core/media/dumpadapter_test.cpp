#include "afile.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "media_testutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string tmpFile(const QTemporaryDir &dir, const char *name, const std::string &bytes)
{
    const std::string path = dir.filePath(name).toStdString();
    writeWholeFile(path, bytes);
    return path;
}

AFile *openedFile(const std::string &path, int32_t mode)
{
    AFile *f = new AFile(AString(path.c_str()));
    f->open(mode);
    return f;
}

// The base adapter over a plain image: data view straight to the file, the
// other views empty, whatever path or handle is asked for.
TEST(DumpAdapterBase, PlainImageAnswersTheBaseForms)
{
    QTemporaryDir dir;
    const std::string path = tmpFile(dir, "img.bin", "0123456789");
    dumpAdapter a(openedFile(path, AFileProto::Read));

    EXPECT_TRUE(a.isOpen());
    EXPECT_FALSE(a.isBinar());
    EXPECT_TRUE(a.CheckPlatformSign());
    EXPECT_TRUE(a.banner().isEmpty());
    EXPECT_EQ(a.size(), 10);
    ASSERT_TRUE(a.seek(3));
    char buf[8] = {};
    EXPECT_EQ(a.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_EQ(a.pos(), 7);

    EXPECT_EQ(a.sectorSize(), 0);
    EXPECT_EQ(a.sectorCount(), 0);
    EXPECT_EQ(a.sectorPos(), 0);
    EXPECT_FALSE(a.seekSector(0));
    EXPECT_FALSE(a.readSector(buf));
    EXPECT_FALSE(a.writeSector(buf));
    EXPECT_EQ(a.unsupportedFileOp(), -1);
    EXPECT_EQ(a.freeHandle(), 0);

    const dumpPath paths[] = {dumpPath(), pathOf({"a"}), pathOf({"BannerScreen"}), pathOf({"a", "b"})};
    for (const dumpPath &p : paths) {
        EXPECT_TRUE(a.listDir(p).isEmpty());
        EXPECT_TRUE(a.fileInfo(p).isNone());
        EXPECT_EQ(a.openFile(p), -1);
    }
    for (int h : {-1, 0, 1, 1000}) {
        EXPECT_EQ(a.readFile(h, buf, 4), -1);
        EXPECT_EQ(a.writeFile(h, buf, 4), -1);
        EXPECT_FALSE(a.seekFile(h, 0));
        EXPECT_EQ(a.filePos(h), -1);
        EXPECT_EQ(a.fileSize(h), -1);
    }
    EXPECT_EQ(a.openEntry(AVariant(AVariant::HashType())), -1);
    // The empty path resolves at once; nothing else exists here.
    dumpPath root;
    EXPECT_TRUE(a.findPath(root));
    dumpPath missing = pathOf({"x"});
    EXPECT_FALSE(a.findPath(missing));
}

TEST(DumpAdapterBase, IsOpenFollowsTheFilesOpenMode)
{
    dumpAdapter a(new MemFile("x", 0));
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(a.fastMd5().isEmpty());
    EXPECT_EQ(a.computeSignature(true), dumpSignature());
    a.imageFile()->open(AFileProto::Read);
    EXPECT_TRUE(a.isOpen());
}

TEST(DumpAdapterBase, WriteNeedsTheFilesWriteBit)
{
    QTemporaryDir dir;
    const std::string path = tmpFile(dir, "nvram.ram", "abcdef");
    {
        dumpAdapter ro(openedFile(path, AFileProto::Read));
        ASSERT_TRUE(ro.seek(2));
        EXPECT_EQ(ro.write("XY", 2), -1);
    }
    EXPECT_EQ(readWholeFile(path), "abcdef");
    {
        // How NVRAM images are opened: read and write.
        dumpAdapter rw(openedFile(path, AFileProto::Read | AFileProto::Write));
        ASSERT_TRUE(rw.seek(2));
        EXPECT_EQ(rw.write("XY", 2), 2);
        EXPECT_EQ(rw.pos(), 4);
    }
    EXPECT_EQ(readWholeFile(path), "abXYef");
}

TEST(DumpAdapterBase, ResizeOnlyOnPlainFiles)
{
    QTemporaryDir dir;
    const std::string path = tmpFile(dir, "r.ram", std::string(100, 'a'));
    {
        dumpAdapter a(openedFile(path, AFileProto::Read | AFileProto::Write));
        EXPECT_TRUE(a.resize(40));
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 40);
        EXPECT_TRUE(a.resize(4096));
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 4096);
        EXPECT_FALSE(a.resize(-1));
    }
    dumpAdapter mem(new MemFile("abc"));
    EXPECT_FALSE(mem.resize(1));
}

// Deleting the adapter closes and deletes its file once, also with entries
// still open.
TEST(DumpAdapterBase, DestructorClosesAndDeletesTheFileOnce)
{
    int deleted = 0;
    int closesSeen = -1;
    struct Spy : MemFile
    {
        using MemFile::MemFile;
        int *closesOut = nullptr;
        ~Spy() override
        {
            if (closesOut)
                *closesOut = closes;
        }
    };
    Spy *spy = new Spy("data", AFileProto::Read, &deleted);
    spy->closesOut = &closesSeen;
    {
        TreeAdapter a({{"", true, "", {1, 2}, {}}, {"A", false, "aaa", {}, {}}, {"B", false, "bb", {}, {}}},
                      spy);
        EXPECT_GE(a.openFile(pathOf({"A"})), 0);
        EXPECT_GE(a.openFile(pathOf({"B"})), 0);
        EXPECT_EQ(a.openFileTable().count(), 2);
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(closesSeen, 1);
}

std::vector<TreeNode> smallTree()
{
    // root: BannerScreen, Data/ (Sub/ (leaf)), one, Two, TWO
    return {
        {"", true, "", {1, 2, 5, 6, 7}, {}},
        {"BannerScreen", false, "banner!", {}, {}},
        {"Data", true, "", {3}, {}},
        {"Sub", true, "", {4}, {}},
        {"leaf", false, "0123456789", {}, {}},
        {"one", false, "1", {}, {}},
        {"Two", false, "first", {}, {}},
        {"TWO", false, "second", {}, {}},
    };
}

TEST(DumpAdapterHandles, LowestFreeHandleWhateverTheKeyOrder)
{
    TreeAdapter a(smallTree());
    const dumpPath p = pathOf({"one"});
    EXPECT_EQ(a.openFile(p), 0);
    EXPECT_EQ(a.openFile(p), 1);
    EXPECT_EQ(a.openFile(p), 2);
    a.closeFile(0); // key 2 moves into the hole: keys are now 2, 1
    EXPECT_EQ(a.openFile(p), 0);
    EXPECT_EQ(a.openFile(p), 3);
    EXPECT_EQ(a.openFileTable().count(), 4);

    // Unknown handles change nothing.
    for (int h : {-1, 4, 99}) {
        a.closeFile(h);
        EXPECT_EQ(a.openFileTable().count(), 4);
    }
    // Close in a scrambled order and reopen: always the lowest free number.
    a.closeFile(1);
    a.closeFile(3);
    EXPECT_EQ(a.freeHandle(), 1);
    a.closeFile(0);
    EXPECT_EQ(a.freeHandle(), 0);
    EXPECT_EQ(a.openFile(p), 0);
    EXPECT_EQ(a.openFile(p), 1);
    EXPECT_EQ(a.openFile(p), 3);
}

TEST(DumpAdapterFindPath, CaseInsensitiveResolution)
{
    TreeAdapter a(smallTree());
    struct Case
    {
        std::vector<const char *> in;
        bool found;
        std::vector<const char *> out;
    };
    const Case cases[] = {
        {{}, true, {}},
        {{"bannerscreen"}, true, {"BannerScreen"}},
        {{"BANNERSCREEN"}, true, {"BannerScreen"}},
        {{"data", "SUB", "LeAf"}, true, {"Data", "Sub", "leaf"}},
        // The second part is unknown: the first stays rewritten.
        {{"data", "nothing"}, false, {"Data", "nothing"}},
        {{"nothing", "sub"}, false, {"nothing", "sub"}},
        // Two names differing only in case: the first listed wins.
        {{"two"}, true, {"Two"}},
        {{"TWO"}, true, {"Two"}},
        // A file is not a directory: its listing is empty.
        {{"one", "x"}, false, {"one", "x"}},
    };
    for (const Case &c : cases) {
        dumpPath p;
        for (const char *s : c.in)
            p.append(AString(s));
        EXPECT_EQ(a.findPath(p), c.found) << (c.in.empty() ? "" : c.in[0]);
        ASSERT_EQ(p.length(), int32_t(c.out.size()));
        for (size_t i = 0; i < c.out.size(); ++i)
            EXPECT_STREQ(p.at(int32_t(i)).constData(), c.out[i]);
    }
}

TEST(DumpFileTest, ForwardsToTheAdapterWithItsHandle)
{
    TreeAdapter a(smallTree());
    a.openFile(pathOf({"one"})); // handle 0 taken
    {
        dumpFile f(&a, pathOf({"Data", "Sub", "leaf"}));
        EXPECT_EQ(f.handle(), 1);
        EXPECT_EQ(f.openMode(), AFileProto::Read);
        EXPECT_EQ(f.kind(), 0);
        EXPECT_EQ(f.size(), 10);
        EXPECT_EQ(a.lastHandle, 1);
        EXPECT_TRUE(f.seek(4));
        EXPECT_EQ(f.pos(), 4);
        char buf[16] = {};
        EXPECT_EQ(f.read(buf, 16), 6);
        EXPECT_EQ(std::string(buf, 6), "456789");
        EXPECT_EQ(a.lastHandle, 1);
        EXPECT_TRUE(f.atEnd());
        EXPECT_EQ(f.write("x", 1), -1);
        EXPECT_EQ(f.readData(-1).length(), 0);
        ASSERT_TRUE(f.seek(0));
        EXPECT_EQ(f.readData(-1), AData("0123456789", 10));
        a.closeFileCalls = 0;
    }
    EXPECT_EQ(a.closeFileCalls, 1);
    EXPECT_EQ(a.lastHandle, 1);
    EXPECT_EQ(a.openFileTable().count(), 1);
}

TEST(DumpFileTest, FailedOpenKeepsModeOneAndClosesNothing)
{
    TreeAdapter a(smallTree());
    {
        dumpFile f(&a, pathOf({"missing"}));
        EXPECT_EQ(f.handle(), -1);
        EXPECT_EQ(f.openMode(), AFileProto::Read);
        char buf[4];
        EXPECT_EQ(f.read(buf, 4), -1);
        EXPECT_EQ(f.size(), -1);
        EXPECT_EQ(f.pos(), -1);
        EXPECT_FALSE(f.seek(0));
        EXPECT_TRUE(f.atEnd());
        EXPECT_EQ(a.lastHandle, -1);
    }
    EXPECT_EQ(a.closeFileCalls, 0);

    // On the base adapter every file operation fails.
    dumpAdapter base(new MemFile("x"));
    dumpFile g(&base, pathOf({"a"}));
    EXPECT_EQ(g.handle(), -1);
    EXPECT_EQ(g.openMode(), 1);
    char c;
    EXPECT_EQ(g.read(&c, 1), -1);
}

} // namespace
