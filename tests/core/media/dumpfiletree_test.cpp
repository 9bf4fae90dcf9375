#include "axobject.h"
#include "dumpfiletree.h"
#include "file_faults.h"
#include "media_testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

AString bytes(const char *p, int n)
{
    return AString(p, n);
}

// ------------------------------------------------------------ safe names

TEST(SafeNames, SafeFileNameTable)
{
    struct Case
    {
        AString name;
        const char *safe;
    };
    const Case cases[] = {
        {"Game 1.iso", "Game 1.iso"},
        {"a/b", "a!002Fb"},
        {"a!b", "a!0021b"},
        {"CON", "!0043ON"},
        {"con.txt", "con.txt"},
        {"nul", "!006Eul"},
        {bytes("\xD0\xB0", 2), "!-030!-050"},
        {"", ""},
        {"\x80\xFF", "!-080!-001"},
        {"_-. x", "_-. x"},
        // Names that would leave the folder.
        {".", "!002E"},
        {"..", "!002E."},
        {"...", "!002E.."},
        {"a..b", "a..b"},
        {".bashrc", ".bashrc"},
        {"../x", "..!002Fx"},
        {"\\", "!005C"},
        // AString ends at a zero byte: control bytes stand for it.
        {"\x01\x7F", "!0001!007F"},
        {"COM1", "!0043OM1"},
        {"com10", "com10"},
        {"lpt9.txt", "lpt9.txt"},
        {"lpt9", "!006Cpt9"},
        {"Aux", "!0041ux"},
        {"prn ", "prn "},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(safeFileName(c.name).constData(), c.safe);
}

TEST(SafeNames, PathsSplitBack)
{
    ATArray<AString> parts;
    parts.append("a");
    parts.append("");
    parts.append("CON");
    const AString joined = safeFilePath(parts);
    EXPECT_EQ(joined, AString("a/!0000/!0043ON"));
    const ATArray<AString> back = splitSafeFilePath(joined);
    ASSERT_EQ(back.length(), 3);
    EXPECT_EQ(back.at(0), AString("a"));
    EXPECT_TRUE(back.at(1).isEmpty());
    EXPECT_EQ(back.at(2), AString("CON"));

    const ATArray<AString> one = splitSafeFilePath("x!0021y");
    ASSERT_EQ(one.length(), 1);
    EXPECT_EQ(one.at(0), AString("x!y"));
    // Several escapes, the same one repeated, and dots.
    for (const char *name : {"a!b!c", "!!!!", "..", ".", "a/b/c", "x!0021y"}) {
        ATArray<AString> p;
        p.append(name);
        const ATArray<AString> r = splitSafeFilePath(safeFilePath(p));
        ASSERT_EQ(r.length(), 1) << name;
        EXPECT_EQ(r.at(0), AString(name));
    }
    // Bytes of 0x80 or more come back as U+FFFD each; empty segments drop.
    const ATArray<AString> u = splitSafeFilePath(AString("/") + safeFileName(bytes("\xD0\xB0z", 3)) + "//");
    ASSERT_EQ(u.length(), 1);
    EXPECT_EQ(u.at(0), AString("\xEF\xBF\xBD\xEF\xBF\xBDz"));
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char c = char(b);
        const ATArray<AString> r = splitSafeFilePath(safeFileName(AString(&c, 1)) + "a");
        ASSERT_EQ(r.length(), 1);
        EXPECT_EQ(r.at(0), AString("\xEF\xBF\xBD" "a")) << b;
    }
}

TEST(SafeNames, RandomPrintablePartsRoundTrip)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        ATArray<AString> parts;
        const int n = 1 + int(rng() % 4);
        for (int i = 0; i < n; ++i) {
            std::string s(rng() % 12, ' ');
            for (char &c : s)
                c = char(0x20 + rng() % 95);
            parts.append(AString(s.c_str()));
        }
        const AString safe = safeFilePath(parts);
        // Only the safe alphabet, "!" escapes and the separators.
        for (int32_t i = 0; i < safe.length(); ++i) {
            const char c = safe.at(i);
            ASSERT_TRUE(isalnum(static_cast<unsigned char>(c)) || strchr(" _-.!/+", c)) << safe.constData();
        }
        const ATArray<AString> back = splitSafeFilePath(safe);
        ASSERT_EQ(back.length(), parts.length()) << safe.constData();
        for (int32_t i = 0; i < parts.length(); ++i)
            ASSERT_EQ(back.at(i), parts.at(i)) << safe.constData();
    }
}

// -------------------------------------------------------------- the tree

// root: "Game Data"/ (empty.bin, one, big.dat, huge.dat, Sub/ (deep.txt)),
//       README.TXT (with platform keys), con
std::vector<TreeNode> fixture()
{
    return {
        {"", true, "", {1, 7, 8}, {{"flags", AVariant(int64_t(1))}}},
        {"Game Data", true, "", {2, 3, 4, 5, 6}, {}},
        {"empty.bin", false, "", {}, {}},
        {"one", false, "1", {}, {}},
        {"big.dat", false, pseudoRandomBytes(65536, 1), {}, {}},
        {"huge.dat", false, pseudoRandomBytes(200000, 2), {}, {}},
        {"Sub", true, "", {9}, {}},
        {"README.TXT", false, "read me", {}, {{"avatar", AVariant(int64_t(3))}, {"flags", AVariant("rw")}}},
        {"con", false, "device?", {}, {}},
        {"deep.txt", false, "deep", {}, {}},
    };
}

// A dump in which every directory lists the two directories "a" and "b",
// without end.  Answers from prepared values, so only the walk costs.
class Fractal : public dumpAdapter
{
public:
    Fractal() : dumpAdapter(new MemFile("x"))
    {
        AVariant::HashType d;
        d.insert("type", AVariant("dir"));
        dir = AVariant(d);
        listing.insert("a", dir);
        listing.insert("b", dir);
    }
    dumpListing listDir(const dumpPath &) override
    {
        ++calls;
        return listing;
    }
    AVariant fileInfo(const dumpPath &) override
    {
        ++calls;
        return dir;
    }
    AVariant dir;
    dumpListing listing;
    int calls = 0;
};

class TreeTest : public ::testing::Test
{
protected:
    std::string path(const std::string &name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(TreeTest, GoldenXmlOfTheFixture)
{
    TreeAdapter a(fixture());
    AXObject tree = dumpFileTree(&a, dumpPath());
    EXPECT_EQ(a.readFileCalls, 0);
    EXPECT_EQ(a.openEntryCalls, 0);
    const std::string file = path("t.fstree");
    ASSERT_TRUE(tree.save(AString(file.c_str())));
    EXPECT_EQ(readWholeFile(file), R"(<?xml version="1.0" encoding="utf-8" ?>
<root size="0" flags="1" node="0">
    <dir name="Game Data" size="0" node="1">
        <file name="empty.bin" size="0" node="2" />
        <file name="one" size="1" node="3" />
        <file name="big.dat" size="65536" node="4" />
        <file name="huge.dat" size="200000" node="5" />
        <dir name="Sub" size="0" node="6">
            <file name="deep.txt" size="4" node="9" />
        </dir>
    </dir>
    <file name="README.TXT" size="7" avatar="3" flags="rw" node="7" />
    <file name="con" size="7" node="8" />
</root>
)");
    AXObject back;
    ASSERT_TRUE(back.load(AString(file.c_str())));
    EXPECT_EQ(back.name, AString("root"));
    EXPECT_EQ(back.children.length(), 3);
}

TEST_F(TreeTest, SubtreesBareRootAndSelfListing)
{
    TreeAdapter a(fixture());
    const AXObject sub = dumpFileTree(&a, pathOf({"Game Data", "Sub"}));
    EXPECT_EQ(sub.name, AString("dir"));
    ASSERT_EQ(sub.children.length(), 1);
    EXPECT_EQ(sub.children.at(0)->name, AString("file"));
    const AXObject file = dumpFileTree(&a, pathOf({"README.TXT"}));
    EXPECT_EQ(file.name, AString("file"));
    // name, size, avatar, flags, node: the descriptor's order, "type" left out.
    ASSERT_EQ(file.attributeOrder.length(), 5);
    EXPECT_EQ(file.attributeOrder.at(0), AString("name"));
    EXPECT_EQ(file.attributeOrder.at(2), AString("avatar"));

    // Nothing there, and an adapter without a file view.
    for (const AXObject &t : {dumpFileTree(&a, pathOf({"missing"})), dumpFileTree(nullptr, dumpPath())}) {
        EXPECT_EQ(t.name, AString("root"));
        EXPECT_TRUE(t.attributeOrder.isEmpty());
        EXPECT_TRUE(t.children.isEmpty());
    }
    dumpAdapter base(new MemFile("x"));
    const AXObject bare = dumpFileTree(&base, dumpPath());
    EXPECT_EQ(bare.name, AString("root"));
    EXPECT_TRUE(bare.attributeOrder.isEmpty());
    EXPECT_TRUE(bare.children.isEmpty());

    // A directory that lists itself: 64 levels, then the branch ends.
    TreeAdapter loop({{"", true, "", {1}, {}}, {"loop", true, "", {1}, {}}});
    const AXObject t = dumpFileTree(&loop, dumpPath());
    int depth = 0;
    for (const AXObject *n = &t; !n->children.isEmpty(); n = n->children.at(0))
        ++depth;
    EXPECT_EQ(depth, dumpTreeMaxDepth);

    // Every directory lists two directories: the entry limit ends the walk.
    Fractal wide;
    const AXObject w = dumpFileTree(&wide, dumpPath());
    EXPECT_LE(wide.calls, 2 * (dumpTreeMaxEntries + 1));
    EXPECT_GE(wide.calls, dumpTreeMaxEntries);
}

// --------------------------------------------------------------- export

// Every regular file and folder below root, relative, with file contents.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    std::map<std::string, std::string> out;
    QDirIterator it(QString::fromStdString(root), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string p = it.next().toStdString();
        const std::string rel = p.substr(root.size());
        struct stat st;
        ::lstat(p.c_str(), &st);
        out[rel] = S_ISREG(st.st_mode) ? readWholeFile(p) : S_ISDIR(st.st_mode) ? "<dir>" : "<other>";
    }
    return out;
}

// A bound local socket at path (left open: the socket file stays either way).
void bindSocket(const std::string &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0) << path;
    ::close(fd);
}

TEST_F(TreeTest, ExportOfTheRootEqualsTheFixture)
{
    TreeAdapter a(fixture());
    const std::string out = path("out"), want = path("want");
    QDir().mkpath(QString::fromStdString(out));
    // The folder the export should make, written from the same description.
    const auto nodes = fixture();
    QDir().mkpath(QString::fromStdString(want + "/Game Data/Sub"));
    writeWholeFile(want + "/Game Data/empty.bin", "");
    writeWholeFile(want + "/Game Data/one", "1");
    writeWholeFile(want + "/Game Data/big.dat", nodes[4].data);
    writeWholeFile(want + "/Game Data/huge.dat", nodes[5].data);
    writeWholeFile(want + "/Game Data/Sub/deep.txt", "deep");
    writeWholeFile(want + "/README.TXT", "read me");
    writeWholeFile(want + "/!0063on", "device?");
    // An older file of the same name is replaced.
    writeWholeFile(out + "/README.TXT", std::string(100000, 'o'));

    EXPECT_TRUE(exportDumpTree(&a, AString(out.c_str()), dumpPath()));
    EXPECT_EQ(commandOutput("diff -r " + shellQuote(want) + " " + shellQuote(out) + " && echo same"), "same\n");
    EXPECT_TRUE(a.openFileTable().isEmpty());
    EXPECT_EQ(a.closeFileCalls, a.openEntryCalls);
}

TEST_F(TreeTest, ExportOfOneDirectoryOrOneFile)
{
    TreeAdapter a(fixture());
    const std::string d = path("d"), f = path("f");
    QDir().mkpath(QString::fromStdString(d));
    QDir().mkpath(QString::fromStdString(f));
    EXPECT_TRUE(exportDumpTree(&a, AString((d + "/").c_str()), pathOf({"Game Data", "Sub"})));
    EXPECT_EQ(snapshot(d), (std::map<std::string, std::string>{{"/deep.txt", "deep"}}));
    EXPECT_TRUE(exportDumpTree(&a, AString(f.c_str()), pathOf({"Game Data", "empty.bin"})));
    EXPECT_EQ(snapshot(f), (std::map<std::string, std::string>{{"/empty.bin", ""}}));

    // A missing folder, a missing entry, a closed adapter.
    EXPECT_FALSE(exportDumpTree(&a, AString(path("nowhere").c_str()), dumpPath()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("nowhere"))));
    EXPECT_FALSE(exportDumpTree(&a, AString(f.c_str()), pathOf({"missing"})));
    a.imageFile()->close();
    EXPECT_FALSE(exportDumpTree(&a, AString(f.c_str()), dumpPath()));
    EXPECT_EQ(snapshot(f).size(), 1u);
}

TEST_F(TreeTest, AShortReadPutsNoPartOfTheFileInPlace)
{
    TreeAdapter a(fixture());
    a.shortReadAt = 70000;
    const std::string d = path("d");
    QDir().mkpath(QString::fromStdString(d));
    EXPECT_FALSE(exportDumpTree(&a, AString(d.c_str()), pathOf({"Game Data"})));
    const auto left = snapshot(d);
    EXPECT_EQ(left.count("/huge.dat"), 0u);
    EXPECT_EQ(left.at("/big.dat").size(), 65536u); // written before it
    EXPECT_EQ(left.size(), 3u) << "empty.bin, one, big.dat; no temporary";
    EXPECT_TRUE(a.openFileTable().isEmpty());

    // A file that cannot be opened makes no host file.
    TreeAdapter b(fixture());
    AVariant::HashType bad;
    bad.insert("type", AVariant("file"));
    EXPECT_FALSE(exportDumpFile(&b, AString((d + "/x").c_str()), AVariant(bad)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(d + "/x")));
}

// A crafted dump whose names try to leave the chosen folder.
std::vector<TreeNode> hostile()
{
    return {
        {"", true, "", {1, 2, 3, 4, 5, 6, 7, 10}, {}},
        {"..", false, "dotdot", {}, {}},
        {"../x", false, "x", {}, {}},
        {"/etc/passwd", false, "root::0:0", {}, {}},
        {".bashrc", false, "rc", {}, {}},
        {"con", false, "device", {}, {}},
        {".", false, "dot", {}, {}},
        {"dots", true, "", {8}, {}},
        {"..", true, "", {9}, {}},
        {"escaped", false, "out", {}, {}},
        {"up", true, "", {11}, {}},
        {"..", true, "", {12}, {}},
        {"..", true, "", {13}, {}},
        {"..", true, "", {14}, {}},
        {"", false, "no name", {}, {}},
    };
}

TEST_F(TreeTest, HostileNamesStayInsideTheChosenFolder)
{
    const std::string top = dir.path().toStdString();
    const std::string chosen = top + "/a/b/c";
    QDir().mkpath(QString::fromStdString(chosen));
    const auto before = snapshot(top);
    TreeAdapter a(hostile());
    EXPECT_TRUE(exportDumpTree(&a, AString(chosen.c_str()), dumpPath()));
    auto after = snapshot(top);
    for (const auto &e : after) {
        if (e.first.rfind("/a/b/c/", 0) != 0) {
            EXPECT_EQ(before.count(e.first), 1u) << "new outside: " << e.first;
        }
    }
    const auto inside = snapshot(chosen);
    EXPECT_EQ(inside.at("/!002E."), "dotdot");
    EXPECT_EQ(inside.at("/..!002Fx"), "x");
    EXPECT_EQ(inside.at("/!002Fetc!002Fpasswd"), "root::0:0");
    EXPECT_EQ(inside.at("/.bashrc"), "rc");
    EXPECT_EQ(inside.at("/!0063on"), "device");
    EXPECT_EQ(inside.at("/!002E"), "dot");
    EXPECT_EQ(inside.at("/up/!002E./!002E./!002E./!0000"), "no name");
    EXPECT_EQ(inside.at("/dots/!002E./escaped"), "out");
}

TEST_F(TreeTest, SymbolicLinksAreNeverWrittenThrough)
{
    const std::string top = dir.path().toStdString();
    const std::string outside = top + "/outside";
    QDir().mkpath(QString::fromStdString(outside));
    writeWholeFile(outside + "/victim", "keep me");

    // A link named like a file entry is replaced by the file, whatever it
    // names (a file, nothing, a named pipe that would block a writer).
    const std::string fifo = outside + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TreeAdapter a(fixture());
    for (const std::string &target : {outside + "/victim", outside + "/nowhere", fifo}) {
        SCOPED_TRACE(target);
        const std::string c1 = top + "/c1";
        QDir(QString::fromStdString(c1)).removeRecursively();
        QDir().mkpath(QString::fromStdString(c1));
        ASSERT_EQ(::symlink(target.c_str(), (c1 + "/README.TXT").c_str()), 0);
        EXPECT_TRUE(exportDumpTree(&a, AString(c1.c_str()), pathOf({"README.TXT"})));
        EXPECT_EQ(snapshot(c1), (std::map<std::string, std::string>{{"/README.TXT", "read me"}}));
        EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"/pipe", "<other>"}, {"/victim", "keep me"}}));
        EXPECT_TRUE(a.openFileTable().isEmpty());
    }

    // A link to a directory where a subfolder goes.
    const std::string c2 = top + "/c2";
    QDir().mkpath(QString::fromStdString(c2));
    ASSERT_EQ(::symlink(outside.c_str(), (c2 + "/Game Data").c_str()), 0);
    EXPECT_FALSE(exportDumpTree(&a, AString(c2.c_str()), dumpPath()));
    EXPECT_EQ(snapshot(outside), (std::map<std::string, std::string>{{"/pipe", "<other>"}, {"/victim", "keep me"}}));

    // The chosen folder itself may be a link.
    const std::string real = top + "/real", link = top + "/link";
    QDir().mkpath(QString::fromStdString(real));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    EXPECT_TRUE(exportDumpTree(&a, AString(link.c_str()), pathOf({"Game Data", "Sub"})));
    EXPECT_EQ(readWholeFile(real + "/deep.txt"), "deep");
}

// An export that stops on the host says where and why (the system's error
// number; ELOOP for a link in the way); one the dump stops names nothing.
TEST_F(TreeTest, AnExportThatStopsSaysWhereAndWhy)
{
    const std::string top = dir.path().toStdString();
    writeWholeFile(top + "/victim", "keep me");
    struct Case
    {
        const char *what;
        std::function<void(const std::string &)> arrange;
        std::string file; // below the chosen folder; "." for the folder itself
        int error;
    };
    const Case cases[] = {
        // Put there on purpose: refused, not replaced, and never opened
        // (a pipe without a reader would block a writer).
        {"a named pipe at a file's name", [](const std::string &c) { mkfifo((c + "/README.TXT").c_str(), 0600); },
         "README.TXT", ENXIO},
        {"a socket at a file's name", [](const std::string &c) { bindSocket(c + "/README.TXT"); }, "README.TXT",
         ENXIO},
        {"a link at a folder's name",
         [&](const std::string &c) { symlink(top.c_str(), (c + "/Game Data").c_str()); }, "Game Data", ELOOP},
        {"a folder at a file's name", [](const std::string &c) { mkdir((c + "/README.TXT").c_str(), 0700); },
         "README.TXT", EISDIR},
        {"a file at a folder's name", [](const std::string &c) { writeWholeFile(c + "/Game Data", "f"); },
         "Game Data", EEXIST},
        {"the chosen folder is missing", [](const std::string &c) { rmdir(c.c_str()); }, ".", ENOENT},
        {"the chosen folder is a file",
         [](const std::string &c) {
             rmdir(c.c_str());
             writeWholeFile(c, "f");
         },
         ".", ENOTDIR},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string chosen = top + "/c" + std::to_string(n++);
        QDir().mkpath(QString::fromStdString(chosen));
        c.arrange(chosen);
        const auto before = snapshot(chosen);
        TreeAdapter a(fixture());
        dumpExportFault fault;
        EXPECT_FALSE(exportDumpTree(&a, AString(chosen.c_str()), dumpPath(), &fault));
        EXPECT_EQ(std::string(fault.file.constData()), c.file == "." ? chosen : chosen + "/" + c.file);
        EXPECT_EQ(fault.error, c.error) << strerror(fault.error);
        if (c.file == ".")
            continue;
        // What stood in the way stays; no temporary is left beside it.
        const auto after = snapshot(chosen);
        EXPECT_EQ(after.at("/" + c.file), before.at("/" + c.file));
        for (const auto &e : after)
            EXPECT_EQ(e.first.find(".tmp"), std::string::npos) << e.first;
    }
    EXPECT_EQ(readWholeFile(top + "/victim"), "keep me");

    // The process's file-size limit: the big file stops the export.
    const std::string limited = path("limited");
    QDir().mkpath(QString::fromStdString(limited));
    TreeAdapter a(fixture());
    dumpExportFault fault;
    {
        FileSizeLimit limit(1000);
        EXPECT_FALSE(exportDumpTree(&a, AString(limited.c_str()), pathOf({"Game Data"}), &fault));
    }
    EXPECT_EQ(std::string(fault.file.constData()), limited + "/big.dat");
    EXPECT_EQ(fault.error, EFBIG);

    // The dump read short: nothing on the host to name.
    TreeAdapter b(fixture());
    b.shortReadAt = 70000;
    EXPECT_FALSE(exportDumpTree(&b, AString(limited.c_str()), pathOf({"Game Data"}), &fault));
    EXPECT_TRUE(fault.file.isEmpty());
    EXPECT_EQ(fault.error, 0);
}

// A file that fails on the way leaves the file of its name as it was and
// nothing beside it: no part of the new one, no temporary.
TEST_F(TreeTest, AFailedFileLeavesTheOldOneAsItWas)
{
    enum Fault { SizeLimit, Step, ShortRead };
    struct Case
    {
        const char *what;
        Fault fault;
        ASaveFile::Step step;
        int error; // the step's, and the one told
    };
    const Case cases[] = {
        {"the process's file-size limit", SizeLimit, ASaveFile::Create, EFBIG},
        {"a file that cannot be made", Step, ASaveFile::Create, EACCES},
        {"a full disk", Step, ASaveFile::Write, ENOSPC},
        {"a failed sync", Step, ASaveFile::Sync, EIO},
        {"a failed rename", Step, ASaveFile::Rename, EROFS},
        {"the dump read short", ShortRead, ASaveFile::Create, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string chosen = path("f" + std::to_string(n++));
        QDir().mkpath(QString::fromStdString(chosen));
        const std::string old = chosen + "/huge.dat";
        writeWholeFile(old, "the old file");
        ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
        TreeAdapter a(fixture());
        if (c.fault == ShortRead)
            a.shortReadAt = 70000;
        dumpExportFault fault;
        bool done;
        {
            std::unique_ptr<FileSizeLimit> limit;
            std::unique_ptr<SaveFileFault> step;
            if (c.fault == SizeLimit)
                limit = std::make_unique<FileSizeLimit>(100000);
            if (c.fault == Step)
                step = std::make_unique<SaveFileFault>(c.step, c.error);
            done = exportDumpTree(&a, AString(chosen.c_str()), pathOf({"Game Data", "huge.dat"}), &fault);
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(snapshot(chosen), (std::map<std::string, std::string>{{"/huge.dat", "the old file"}}));
        struct stat st;
        ASSERT_EQ(::stat(old.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // A sync is one of the file system, through the chosen folder.
        const std::string where = c.fault == Step && c.step == ASaveFile::Sync ? chosen : old;
        EXPECT_EQ(std::string(fault.file.constData()), c.error ? where : std::string());
        EXPECT_EQ(fault.error, c.error) << strerror(fault.error);
        EXPECT_TRUE(a.openFileTable().isEmpty());
    }

    // Nothing failing: the old file is replaced, its permissions kept.
    const std::string chosen = path("f-good");
    QDir().mkpath(QString::fromStdString(chosen));
    writeWholeFile(chosen + "/huge.dat", "the old file");
    ASSERT_EQ(::chmod((chosen + "/huge.dat").c_str(), 0640), 0);
    TreeAdapter a(fixture());
    EXPECT_TRUE(exportDumpTree(&a, AString(chosen.c_str()), pathOf({"Game Data", "huge.dat"})));
    EXPECT_EQ(snapshot(chosen), (std::map<std::string, std::string>{{"/huge.dat", fixture()[5].data}}));
    struct stat st;
    ASSERT_EQ(::stat((chosen + "/huge.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A step of one file that fails (Create: no descriptor; Write: no room):
// with error, in the file's next times tries (-1: all).
struct FileFailure
{
    std::string file;
    ASaveFile::Step step = ASaveFile::Write;
    int error = 0;
    int times = 0;
};

// What an export asks of ASaveFile's steps, below the chosen folder ("."
// for the folder itself, "/x~" for a temporary of x): every sync asked, in
// order, and the most temporaries standing in the folder itself at a write.  The
// sync of the folder fails with syncError, the renames of one file with
// EROFS, and one step of one file as failed says.
struct SyncWatch
{
    static inline std::string chosen;
    static inline std::vector<std::string> syncs;
    static inline int syncError = 0;
    static inline std::string failedRename;
    static inline FileFailure failed;
    static inline size_t mostTemporaries = 0;

    static void reset(const std::string &folder)
    {
        chosen = folder;
        syncs.clear();
        syncError = 0;
        failedRename.clear();
        failed = FileFailure();
        mostTemporaries = 0;
    }

    // The step fails when it is the failing file's and failures are left.
    static int failure(ASaveFile::Step step, const std::string &rel)
    {
        const std::string at = step == ASaveFile::Create ? failed.file : failed.file + "~";
        if (step != failed.step || rel != at || failed.times == 0)
            return 0;
        if (failed.times > 0)
            --failed.times;
        return failed.error;
    }

    static int hook(ASaveFile::Step step, const AString &path)
    {
        std::string rel(path.constData());
        if (rel.rfind(chosen, 0) != 0)
            return 0;
        rel = rel.size() == chosen.size() ? "." : rel.substr(chosen.size());
        const size_t tmp = rel.find(".tmp");
        if (tmp != std::string::npos)
            rel = rel.substr(0, tmp) + "~";
        switch (step) {
        case ASaveFile::Sync:
            syncs.push_back(rel);
            return rel == "." ? syncError : 0;
        case ASaveFile::Rename:
            return rel == failedRename + "~" ? EROFS : 0;
        case ASaveFile::Write: {
            size_t temporaries = 0;
            for (const QString &name : QDir(QString::fromStdString(chosen)).entryList(QDir::Files))
                temporaries += name.contains(QLatin1String(".tmp"));
            mostTemporaries = std::max(mostTemporaries, temporaries);
            return failure(step, rel);
        }
        case ASaveFile::Create:
            return failure(step, rel);
        }
        return 0;
    }
};

// An export syncs its files in few syncs of their file system, asked with
// the chosen folder, never one by one.  A file at a free name takes it at
// once and is synced at the end; one that replaces a file takes the name
// only after a sync, so that a crash leaves the old file or the whole new
// one: a failed sync leaves the old file.  A failed sync fails an export
// that went well and names the chosen folder; an export stopped by a file
// still syncs what it wrote, and tells that file.  A file that finds no
// room or no descriptor while others wait gets what the waiting files hold
// (the room of the files they replace, their descriptors) once they are in
// place, and is tried once more.
TEST_F(TreeTest, TheExportSyncsItsFilesInFewSyncs)
{
    const auto nodes = fixture();
    const std::map<std::string, std::string> whole = {
        {"/Game Data", "<dir>"},
        {"/Game Data/empty.bin", ""},
        {"/Game Data/one", "1"},
        {"/Game Data/big.dat", nodes[4].data},
        {"/Game Data/huge.dat", nodes[5].data},
        {"/Game Data/Sub", "<dir>"},
        {"/Game Data/Sub/deep.txt", "deep"},
        {"/README.TXT", "read me"},
        {"/!0063on", "device?"},
    };
    auto with = [&whole](const std::string &file, const std::string &bytes) {
        auto m = whole;
        m[file] = bytes;
        return m;
    };
    const std::map<std::string, std::string> beforeBig = {
        {"/Game Data", "<dir>"}, {"/Game Data/empty.bin", ""}, {"/Game Data/one", "1"}};
    const std::string old = "the old file";
    struct Case
    {
        const char *what;
        std::string standing; // holds the old file before the export
        FileFailure failed;
        std::string failedRename;
        int syncError; // of every sync
        bool done;
        std::vector<std::string> syncs;
        std::string faultFile; // "." for the chosen folder
        int faultError;
        std::map<std::string, std::string> after;
    };
    const std::string big = "/Game Data/big.dat";
    const FileFailure none;
    const FileFailure bigFull{big, ASaveFile::Write, ENOSPC, -1};
    const Case cases[] = {
        {"new files", "", none, "", 0, true, {"."}, "", 0, whole},
        {"one file replaced", "/README.TXT", none, "", 0, true, {".", "."}, "", 0, whole},
        {"the sync at the end fails", "", none, "", EIO, false, {"."}, ".", EIO, whole},
        {"a file fails, then the sync", "", bigFull, "", EIO, false, {"."}, big, ENOSPC, beforeBig},
        {"the sync before a replacing file fails", "/README.TXT", none, "", EIO, false, {".", "."}, ".", EIO,
         with("/README.TXT", old)},
        {"a replacing file cannot take its name", "/README.TXT", none, "/README.TXT", 0, false, {".", "."},
         "/README.TXT", EROFS, with("/README.TXT", old)},
        // Tried once more after the waiting file took its name.
        {"no room while a file waits", "/Game Data/one", {big, ASaveFile::Write, ENOSPC, 1}, "", 0, true,
         {".", "."}, "", 0, whole},
        {"no room in the quota while a file waits", "/Game Data/one", {big, ASaveFile::Write, EDQUOT, 1}, "", 0,
         true, {".", "."}, "", 0, whole},
        {"no descriptor left while a file waits", "/Game Data/one", {big, ASaveFile::Create, EMFILE, 1}, "", 0,
         true, {".", "."}, "", 0, whole},
        {"no descriptor left in the system while a file waits", "/Game Data/one",
         {big, ASaveFile::Create, ENFILE, 1}, "", 0, true, {".", "."}, "", 0, whole},
        {"no room even then", "/Game Data/one", bigFull, "", 0, false, {".", "."}, big, ENOSPC, beforeBig},
        {"no descriptor even then", "/Game Data/one", {big, ASaveFile::Create, EMFILE, -1}, "", 0, false,
         {".", "."}, big, EMFILE, beforeBig},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string chosen = path("s" + std::to_string(n++));
        QDir().mkpath(QString::fromStdString(chosen + "/Game Data"));
        if (!c.standing.empty())
            writeWholeFile(chosen + c.standing, old);
        SyncWatch::reset(chosen);
        SyncWatch::syncError = c.syncError;
        SyncWatch::failed = c.failed;
        SyncWatch::failedRename = c.failedRename;
        ASaveFile::fault = SyncWatch::hook;
        TreeAdapter a(fixture());
        dumpExportFault fault;
        const bool done = exportDumpTree(&a, AString(chosen.c_str()), dumpPath(), &fault);
        ASaveFile::fault = nullptr;
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(SyncWatch::syncs, c.syncs);
        const std::string faultFile = c.faultFile.empty() ? "" : c.faultFile == "." ? chosen : chosen + c.faultFile;
        EXPECT_EQ(std::string(fault.file.constData()), faultFile);
        EXPECT_EQ(fault.error, c.faultError) << strerror(fault.error);
        // No temporary, no part of a failed file.
        EXPECT_EQ(snapshot(chosen), c.after);
        EXPECT_TRUE(a.openFileTable().isEmpty());
    }

    // Many files replaced: a few syncs, and a bounded number of files
    // waiting (each holds a descriptor and the room of the file it replaces).
    {
        std::vector<TreeNode> many = {{"", true, "", {}, {}}};
        std::map<std::string, std::string> want;
        const std::string chosen = path("many");
        QDir().mkpath(QString::fromStdString(chosen));
        for (int i = 0; i < 150; ++i) {
            const std::string name = "f" + std::to_string(i);
            many[0].children.push_back(int(many.size()));
            many.push_back({name, false, "new " + name, {}, {}});
            want["/" + name] = "new " + name;
            writeWholeFile(chosen + "/" + name, old);
        }
        SyncWatch::reset(chosen);
        ASaveFile::fault = SyncWatch::hook;
        TreeAdapter a(many);
        const bool done = exportDumpTree(&a, AString(chosen.c_str()), dumpPath());
        ASaveFile::fault = nullptr;
        EXPECT_TRUE(done);
        EXPECT_EQ(snapshot(chosen), want);
        EXPECT_GE(SyncWatch::syncs.size(), 3u);
        EXPECT_LE(SyncWatch::syncs.size(), 6u);
        EXPECT_EQ(std::set<std::string>(SyncWatch::syncs.begin(), SyncWatch::syncs.end()),
                  std::set<std::string>{"."});
        EXPECT_LE(SyncWatch::mostTemporaries, 65u);
        EXPECT_TRUE(a.openFileTable().isEmpty());
    }

    // A folder the export cannot open (no right to read it) cannot be
    // synced as a whole: its files sync themselves.
    const std::string top = dir.path().toStdString();
    const std::string dropBox = path("drop");
    ASSERT_EQ(::chmod(top.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(dropBox.c_str(), 0333), 0);
    ASSERT_EQ(::chmod(dropBox.c_str(), 0333), 0);
    writeWholeFile(dropBox + "/!0063on", old);
    ASSERT_EQ(::chmod((dropBox + "/!0063on").c_str(), 0666), 0);
    const int answer = asOrdinaryUser([&] {
        SyncWatch::reset(dropBox);
        ASaveFile::fault = SyncWatch::hook;
        TreeAdapter a(fixture());
        const bool done = exportDumpTree(&a, AString(dropBox.c_str()), pathOf({"README.TXT"}))
            && exportDumpTree(&a, AString(dropBox.c_str()), pathOf({"con"}));
        ASaveFile::fault = nullptr;
        if (!done)
            return 1;
        return SyncWatch::syncs == std::vector<std::string>{"/README.TXT~", "/!0063on~"} ? 0 : 2;
    });
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(::chmod(dropBox.c_str(), 0700), 0);
    EXPECT_EQ(readWholeFile(dropBox + "/README.TXT"), "read me");
    EXPECT_EQ(readWholeFile(dropBox + "/!0063on"), "device?");
}

TEST_F(TreeTest, EndlessDirectoriesEndTheExport)
{
    {
        const std::string w = path("wide");
        QDir().mkpath(QString::fromStdString(w));
        Fractal wide;
        EXPECT_FALSE(exportDumpTree(&wide, AString(w.c_str()), dumpPath()));
        EXPECT_LE(wide.calls, 2 * (dumpTreeMaxEntries + 1));
    }
    const std::string d = path("loop");
    QDir().mkpath(QString::fromStdString(d));
    TreeAdapter loop({{"", true, "", {1}, {}}, {"loop", true, "", {1, 2}, {}}, {"f", false, "x", {}, {}}});
    EXPECT_FALSE(exportDumpTree(&loop, AString(d.c_str()), dumpPath()));
    int depth = 0;
    std::string p = d;
    while (QFileInfo(QString::fromStdString(p + "/loop")).isDir()) {
        p += "/loop";
        ++depth;
    }
    EXPECT_LE(depth, dumpTreeMaxDepth);
}

} // namespace
