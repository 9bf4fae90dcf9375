#include "afile.h"
#include "axobject_testutil.h"
#include "open_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class AFileTest : public ::testing::Test
{
protected:
    ScratchDir dir;
};

// Opens an existing file "abc" or a missing one with each mode, writes "XY"
// and reads what the file then holds.
TEST_F(AFileTest, ModeTable)
{
    struct Case
    {
        int32_t mode;
        bool existing;
        bool opens;
        bool writes;      // the write of "XY" succeeds
        const char *after; // file contents afterwards; null: no file
    };
    const Case cases[] = {
        {0, true, false, false, "abc"},
        {1, true, true, false, "abc"},
        {1, false, false, false, nullptr},
        {2, true, true, true, "XYc"},
        {2, false, true, true, "XY"},
        {3, true, true, true, "XYc"},
        {2 | 4, true, true, true, "abcXY"},
        {1 | 2 | 4, true, true, true, "abcXY"},
        {2 | 8, true, true, true, "XY"},
        {2 | 8, false, true, true, "XY"},
        {1 | 2 | 8, true, true, true, "XY"},
        {8, true, false, false, "abc"},     // truncation needs the write bit
        {1 | 8, true, false, false, "abc"},
        {4 | 8, true, false, false, "abc"},
        {4, true, true, false, "abc"},      // append alone opens for reading
        {4, false, false, false, nullptr},
    };
    int k = 0;
    for (const Case &c : cases) {
        const std::string name = dir.file("m" + std::to_string(k++));
        if (c.existing)
            writeFileBytes(name, "abc");
        AFile f(AString(name.c_str()));
        EXPECT_EQ(f.open(c.mode), c.opens) << "mode " << c.mode;
        EXPECT_EQ(f.openMode(), c.opens ? c.mode : 0) << "mode " << c.mode;
        EXPECT_EQ(f.write("XY", 2) == 2, c.writes) << "mode " << c.mode;
        f.close();
        EXPECT_EQ(f.openMode(), 0);
        if (c.after)
            EXPECT_EQ(readFileBytes(name), c.after) << "mode " << c.mode;
        else
            EXPECT_FALSE(pathExists(name)) << "mode " << c.mode;
    }
}

TEST_F(AFileTest, OpenFailuresLeaveTheObjectAsItWas)
{
    AFile none;
    EXPECT_FALSE(none.open(1));
    EXPECT_FALSE(none.open(2));

    AFile f(dir.afile("missing"));
    EXPECT_FALSE(f.open(1));
    EXPECT_EQ(f.openMode(), 0);
    EXPECT_EQ(f.size(), -1);
    // It can be retried once the file exists.
    writeFileBytes(dir.file("missing"), "now");
    EXPECT_TRUE(f.open(1));
    EXPECT_EQ(f.size(), 3);

    // Folders and pipes are not files; a pipe must not block the open.
    AFile folder(AString(dir.path().c_str()));
    EXPECT_FALSE(folder.open(1));
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    AFile fifo(dir.afile("fifo"));
    EXPECT_FALSE(fifo.open(1));
    EXPECT_FALSE(fifo.open(2));

    // A folder on the way that does not exist.
    AFile deep(dir.afile("no/such/file"));
    EXPECT_FALSE(deep.open(2));
}

TEST_F(AFileTest, ReopeningDoesNotLeakTheDescriptor)
{
    auto openDescriptors = [] { return folderEntries("/proc/self/fd").size(); };
    writeFileBytes(dir.file("r"), "abc");
    AFile f(dir.afile("r"));
    ASSERT_TRUE(f.open(1));
    const size_t once = openDescriptors();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(f.open(1));
    EXPECT_EQ(openDescriptors(), once);
    f.close();
    EXPECT_EQ(openDescriptors(), once - 1);
}

TEST_F(AFileTest, TransfersOnClosedAndOpenFiles)
{
    writeFileBytes(dir.file("t"), "0123456789");
    AFile f(dir.afile("t"));
    char buf[16] = {};
    EXPECT_EQ(f.read(buf, 4), -1);
    EXPECT_EQ(f.read(buf, 0), -1);
    EXPECT_EQ(f.write(buf, 4), -1);
    EXPECT_EQ(f.write(buf, -1), -1);
    EXPECT_EQ(f.pos(), -1);
    EXPECT_EQ(f.size(), -1);
    EXPECT_FALSE(f.seek(0));
    EXPECT_TRUE(f.atEnd());

    ASSERT_TRUE(f.open(1 | 2));
    EXPECT_EQ(f.read(buf, 0), 0);
    EXPECT_EQ(f.read(buf, -3), 0);
    EXPECT_EQ(f.write(buf, 0), 0);
    EXPECT_EQ(f.write(buf, -3), 0);

    ASSERT_TRUE(f.seek(3));
    EXPECT_EQ(f.size(), 10);
    EXPECT_EQ(f.pos(), 3); // size keeps the position
    EXPECT_EQ(f.read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "3456");
    EXPECT_FALSE(f.atEnd());
    EXPECT_EQ(f.read(buf, 16), 3);
    EXPECT_TRUE(f.atEnd());
    EXPECT_EQ(f.read(buf, 16), 0);

    EXPECT_TRUE(f.seek(20)); // beyond the end
    EXPECT_EQ(f.pos(), 20);
    EXPECT_FALSE(f.seek(-1));
    EXPECT_EQ(f.pos(), 20);

    ASSERT_TRUE(f.seek(2));
    const AData rest = f.readData(-1);
    EXPECT_EQ(rest.length(), 8);
    EXPECT_EQ(rest.at(0), '2');
}

TEST_F(AFileTest, EmptyFileIsAtEnd)
{
    writeFileBytes(dir.file("e"), "");
    AFile f(dir.afile("e"));
    ASSERT_TRUE(f.open(1));
    EXPECT_EQ(f.pos(), 0);
    EXPECT_EQ(f.size(), 0);
    EXPECT_TRUE(f.atEnd());
}

TEST_F(AFileTest, SetFileName)
{
    writeFileBytes(dir.file("a"), "a");
    writeFileBytes(dir.file("b"), "bb");
    AFile f(dir.afile("a"));
    ASSERT_TRUE(f.open(1));
    EXPECT_FALSE(f.setFileName(dir.afile("b")));
    EXPECT_EQ(str(f.path()), dir.file("a"));
    f.close();
    EXPECT_TRUE(f.setFileName(dir.afile("b")));
    ASSERT_TRUE(f.open(1));
    EXPECT_EQ(f.size(), 2);
}

TEST_F(AFileTest, NonAsciiNames)
{
    for (const char *name : {"Игра — сохранение.xml", "🎮 save.bin", "e\xCC\x81 NFD.txt"}) {
        const AString path = dir.afile(name);
        {
            AFile f(path);
            ASSERT_TRUE(f.open(2)) << name;
            EXPECT_EQ(f.write(name, static_cast<int32_t>(std::strlen(name))),
                      static_cast<int32_t>(std::strlen(name)));
        }
        // The operating system shows exactly these bytes as the name.
        const std::vector<std::string> entries = folderEntries(dir.path());
        EXPECT_NE(std::find(entries.begin(), entries.end(), std::string(name)), entries.end())
            << name;
        EXPECT_EQ(readFileBytes(dir.file(name)), name);
        EXPECT_TRUE(AFile::exists(path));
        EXPECT_TRUE(AFile::remove(path));
        EXPECT_FALSE(AFile::exists(path));
    }
    // Names differing only in case are different files.
    writeFileBytes(dir.file("Case"), "1");
    EXPECT_FALSE(AFile::exists(dir.afile("case")));
}

TEST_F(AFileTest, ExistsAndRemove)
{
    EXPECT_FALSE(AFile::exists(AString()));
    EXPECT_FALSE(AFile::remove(AString()));
    EXPECT_FALSE(AFile::remove(dir.afile("missing")));
    EXPECT_TRUE(AFile::exists(AString(dir.path().c_str())));
    writeFileBytes(dir.file("x"), "x");
    EXPECT_TRUE(AFile::remove(dir.afile("x")));
    EXPECT_FALSE(pathExists(dir.file("x")));
}

TEST_F(AFileTest, Truncate)
{
    writeFileBytes(dir.file("t"), "0123456789");
    AFile f(dir.afile("t"));
    EXPECT_FALSE(f.truncate(4)); // closed

    ASSERT_TRUE(f.open(1));
    EXPECT_FALSE(f.truncate(4)); // not open for writing
    f.close();

    ASSERT_TRUE(f.open(1 | 2));
    ASSERT_TRUE(f.seek(7));
    EXPECT_TRUE(f.truncate(4));
    EXPECT_EQ(f.pos(), 7); // the position is kept
    EXPECT_EQ(f.size(), 4);
    EXPECT_TRUE(f.truncate(100));
    EXPECT_EQ(f.size(), 100);
    EXPECT_FALSE(f.truncate(-1));
    EXPECT_EQ(f.size(), 100);

    // Growth beyond the free space is refused and changes nothing.
    struct statvfs vs;
    ASSERT_EQ(statvfs(dir.path().c_str(), &vs), 0);
    const int64_t free = static_cast<int64_t>(vs.f_bavail) * static_cast<int64_t>(vs.f_frsize);
    EXPECT_FALSE(f.truncate(100 + free + (int64_t(1) << 30)));
    EXPECT_EQ(f.size(), 100);
    f.close();
    EXPECT_EQ(readFileBytes(dir.file("t")).substr(0, 4), "0123");
}

TEST_F(AFileTest, ListDirectory)
{
    writeFileBytes(dir.file("a.ISO"), "");
    writeFileBytes(dir.file("b.iso"), "");
    writeFileBytes(dir.file("c.bin"), "");
    writeFileBytes(dir.file("noext"), "");
    ASSERT_EQ(mkdir(dir.file("sub.iso").c_str(), 0700), 0);
    ASSERT_EQ(symlink("a.ISO", dir.file("link.iso").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir.file("dangling.iso").c_str()), 0);

    auto names = [](const ATArray<AString> &a) {
        std::vector<std::string> v;
        for (int32_t i = 0; i < a.length(); ++i)
            v.push_back(str(a.at(i)));
        std::sort(v.begin(), v.end());
        std::string s;
        for (const std::string &n : v)
            s += (s.empty() ? "" : ",") + n;
        return s;
    };
    ATSet<AString> none;
    ATSet<AString> iso;
    iso.insert("iso");
    const AString folder(dir.path().c_str());
    EXPECT_EQ(names(listDirectory(folder, none, 0)),
              "a.ISO,b.iso,c.bin,dangling.iso,link.iso,noext,sub.iso");
    EXPECT_EQ(names(listDirectory(folder, none, 1)), "a.ISO,b.iso,c.bin,link.iso,noext");
    EXPECT_EQ(names(listDirectory(folder, none, -1)), "sub.iso");
    EXPECT_EQ(names(listDirectory(folder, iso, 0)), "a.ISO,b.iso,dangling.iso,link.iso,sub.iso");
    EXPECT_EQ(names(listDirectory(folder, iso, 1)), "a.ISO,b.iso,link.iso");
    EXPECT_EQ(listDirectory(dir.afile("missing"), none, 0).length(), 0);
    EXPECT_EQ(listDirectory(AString(), none, 0).length(), 0);
}

TEST_F(AFileTest, ProbeDirectory)
{
    AString folder(dir.path().c_str());
    EXPECT_TRUE(AFile::probeDirectory(folder));
    EXPECT_EQ(str(folder), dir.path() + "/");
    EXPECT_TRUE(folderEntries(dir.path()).empty());

    // An existing test file is left alone.
    writeFileBytes(dir.file("test.txt"), "mine");
    writeFileBytes(dir.file("test0.txt"), "mine too");
    EXPECT_TRUE(AFile::probeDirectory(folder));
    EXPECT_EQ(folder.length(), static_cast<int32_t>(dir.path().size() + 1));
    EXPECT_EQ(readFileBytes(dir.file("test.txt")), "mine");
    EXPECT_EQ(readFileBytes(dir.file("test0.txt")), "mine too");
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);

    AString missing(dir.file("missing").c_str());
    EXPECT_FALSE(AFile::probeDirectory(missing));

    // An empty folder is the working directory.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string sub = dir.file("cwd");
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(chdir(sub.c_str()), 0);
    AString empty;
    const bool ok = AFile::probeDirectory(empty);
    const std::vector<std::string> left = folderEntries(".");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(str(empty), "./");
    EXPECT_TRUE(left.empty());
}

// An exclusive open makes a new file and never goes through what already
// stands at the name: a file, a folder or a link (to a file or nowhere).
TEST_F(AFileTest, ExclusiveOpenMakesOnlyNewFiles)
{
    const int32_t mode = AFileProto::Read | AFileProto::Write | AFileProto::Exclusive;
    {
        AFile f(dir.afile("fresh"));
        ASSERT_TRUE(f.open(mode));
        EXPECT_EQ(f.write("XY", 2), 2);
    }
    EXPECT_EQ(readFileBytes(dir.file("fresh")), "XY");

    writeFileBytes(dir.file("victim"), "keep");
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink("victim", dir.file("link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", dir.file("dangling").c_str()), 0);
    for (const char *name : {"victim", "folder", "link", "dangling"}) {
        AFile f(dir.afile(name));
        errno = 0;
        EXPECT_FALSE(f.open(mode)) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        EXPECT_EQ(f.openMode(), 0) << name;
    }
    EXPECT_EQ(readFileBytes(dir.file("victim")), "keep");
    struct stat st;
    EXPECT_NE(stat(dir.file("nowhere").c_str(), &st), 0);
}

// A failed open says why in errno, also when the name is a folder.
TEST_F(AFileTest, FailedOpenLeavesTheReason)
{
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    AFile folder(dir.afile("folder"));
    errno = 0;
    EXPECT_FALSE(folder.open(AFileProto::Read));
    EXPECT_EQ(errno, EISDIR);
    AFile missing(dir.afile("no/such/file"));
    errno = 0;
    EXPECT_FALSE(missing.open(AFileProto::Write));
    EXPECT_EQ(errno, ENOENT);
}

// Each error has its own Russian text; one without a text of its own is
// named by its number, never in the system's English.
TEST(FileErrorText, OneTextPerError)
{
    const struct
    {
        int error;
        FileUse use;
        const char *text;
    } cases[] = {
        {EACCES, FileUse::Write, "нет прав на запись"},
        {EPERM, FileUse::Write, "нет прав на запись"},
        {EACCES, FileUse::Read, "нет прав на чтение"},
        {EROFS, FileUse::Write, "диск доступен только для чтения"},
        {ENOSPC, FileUse::Write, "нет места на диске"},
        {EDQUOT, FileUse::Write, "исчерпана дисковая квота"},
        {ENAMETOOLONG, FileUse::Write, "слишком длинное имя файла"},
        {ENOENT, FileUse::Write, "нет такого файла или папки"},
        {ENOTDIR, FileUse::Write, "в его пути вместо папки файл"},
        {EISDIR, FileUse::Write, "на его месте папка"},
        {ENXIO, FileUse::Write, "на его месте не обычный файл"},
        {ELOOP, FileUse::Read, "в его пути слишком много символических ссылок"},
        {EFBIG, FileUse::Write, "файл больше, чем этому процессу разрешено записывать"},
        {EEXIST, FileUse::Write, "на его месте уже есть файл или ссылка"},
        {EXDEV, FileUse::Write, "его место на другой файловой системе: замена туда невозможна"},
        {EMFILE, FileUse::Read, "программа открыла слишком много файлов"},
        {ENFILE, FileUse::Read, "в системе открыто слишком много файлов"},
        {EIO, FileUse::Write, "ошибка ввода-вывода"},
        {0, FileUse::Write, "ошибка записи"},
        {-1, FileUse::Write, "ошибка записи"},
        {0, FileUse::Read, "ошибка чтения"},
        {EHWPOISON, FileUse::Write, "системная ошибка 133"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(fileErrorText(c.error, AString(), c.use)), c.text) << c.error;
}

// A name that is not there reads by what was done with it: a file read is
// missing, a file or folder that cannot be made in a folder that stands
// (a file system that makes nothing there) is not said to be missing, and
// a folder is worded as a folder.
TEST_F(AFileTest, AMissingNameReadsByWhatWasDoneWithIt)
{
    const std::string gone = dir.file("gone.png");
    const std::string folderless = dir.file("none/x.png");
    const struct
    {
        std::string path;
        FileUse use;
        const char *text;
    } cases[] = {
        {gone, FileUse::Read, "файла нет"},
        {gone, FileUse::Write, "в этой папке нельзя создать файл"},
        {"/proc/x.png", FileUse::Write, "в этой папке нельзя создать файл"},
        {"bare-name-here", FileUse::Write, "в этой папке нельзя создать файл"},
        {"bare-name-here", FileUse::Read, "файла нет"},
        {"/proc/Root of x", FileUse::MakeFolder, "в этой папке нельзя создать папку"},
        {gone, FileUse::Folder, "папки нет"},
        {folderless, FileUse::Read, "нет папки, в которой он должен лежать"},
        {folderless, FileUse::Write, "нет папки, в которой он должен лежать"},
        {folderless, FileUse::MakeFolder, "нет папки, в которой её нужно создать"},
        {folderless, FileUse::Folder, "нет папки, в которой она должна лежать"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(fileErrorText(ENOENT, AString(c.path.c_str()), c.use)), c.text)
            << c.path << " " << int(c.use);
    // The real refusals of the system behind the texts above.
    errno = 0;
    EXPECT_NE(::open("/proc/x.png", O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(::mkdir("/proc/Root of x", 0700), 0);
    EXPECT_EQ(errno, ENOENT);
}

// What stands at a path in a regular file's place has one wording; a link
// is looked through or named as itself, with where it leads.  Nothing is
// opened to tell it.
TEST_F(AFileTest, WhatStandsAtAPathIsNamedWithoutOpeningIt)
{
    const std::string regular = dir.file("file");
    writeFileBytes(regular, "x");
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    auto link = [&](const std::string &target, const std::string &name) {
        const std::string at = dir.file(name);
        EXPECT_EQ(::symlink(target.c_str(), at.c_str()), 0);
        return at;
    };
    const std::string dangling = link(dir.file("nowhere"), "dangling");
    const std::string toFolder = link(folder, "to-folder");
    const std::string toFile = link(regular, "to-file");
    const std::string toPipe = link(fifo, "to-pipe");
    const std::string loop = link(dir.file("loop"), "loop");
    // A relative link is named by where it leads from its folder.
    const std::string relative = link("folder/../file", "relative");
    const std::string nowhere = "на его месте символическая ссылка на несуществующий путь ";
    const struct
    {
        std::string path;
        std::string followed; // looked through
        std::string itself;   // a link named as one
    } cases[] = {
        {regular, "", ""},
        {dir.file("gone"), "", ""},
        {folder, "на его месте папка", "на его месте папка"},
        {fifo, "на его месте именованный канал", "на его месте именованный канал"},
        {"/dev/null", "на его месте устройство", "на его месте устройство"},
        {dangling, nowhere + dir.file("nowhere"), nowhere + dir.file("nowhere")},
        {toFolder, "на его месте символическая ссылка на папку " + folder,
         "на его месте символическая ссылка на папку " + folder},
        {toFile, "", "на его месте символическая ссылка на " + regular},
        {toPipe, "на его месте именованный канал", "на его месте символическая ссылка на " + fifo},
        // Round in a loop: no answer looked through (the caller words
        // ELOOP); as a link, it leads nowhere.
        {loop, "", nowhere + loop},
        {relative, "", "на его месте символическая ссылка на " + regular},
        {"", "", ""},
    };
    OpenWatch watch(dir.path());
    ASSERT_TRUE(watch.ready());
    for (const auto &c : cases) {
        EXPECT_EQ(str(standingAt(AString(c.path.c_str()))), c.followed) << c.path;
        EXPECT_EQ(str(standingAt(AString(c.path.c_str()), false)), c.itself) << c.path;
    }
    EXPECT_TRUE(watch.opened().empty());
}

// The folder a writer makes its temporary in and syncs: only '/' separates.
TEST(AFilePaths, FolderOf)
{
    const struct
    {
        const char *path, *folder;
    } cases[] = {
        {"name", "."},    {"", "."},       {"/name", "/"}, {"/", "/"},
        {"a/b/c", "a/b"}, {"a/b/", "a/b"}, {"a\\b", "."},  {"./x", "."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(folderOf(AString(c.path))), c.folder) << c.path;
}

// The permission bits a replacement keeps, and the folder sync after a
// rename, are the ones every writer uses.
TEST_F(AFileTest, PermissionBitsAndFolderSync)
{
    const std::string regular = dir.file("file");
    writeFileBytes(regular, "x");
    ASSERT_EQ(::chmod(regular.c_str(), 0640), 0);
    const std::string linked = dir.file("link");
    ASSERT_EQ(::symlink(regular.c_str(), linked.c_str()), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const struct
    {
        std::string path;
        bool follow;
        int bits;
    } cases[] = {
        {regular, true, 0640},  {regular, false, 0640}, {linked, true, 0640},
        {linked, false, -1},    {folder, true, -1},      {dir.file("gone"), true, -1},
        {"/dev/null", true, -1}, {"", true, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(filePermissionBits(AString(c.path.c_str()), c.follow), c.bits) << c.path << c.follow;

    EXPECT_TRUE(syncFolderOf(AString(regular.c_str())));
    EXPECT_TRUE(syncFolderOf(AString("bare-name-here")));
    EXPECT_FALSE(syncFolderOf(AString(dir.file("none/file").c_str())));
}

// With the file's path the text says what stands at its place, and tells a
// missing file from a missing folder.
TEST_F(AFileTest, TheTextNamesWhatStandsThere)
{
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    const std::string toPipe = dir.file("to-pipe");
    ASSERT_EQ(::symlink(fifo.c_str(), toPipe.c_str()), 0);
    const std::string toFolder = dir.file("to-folder");
    ASSERT_EQ(::symlink(folder.c_str(), toFolder.c_str()), 0);
    const struct
    {
        int error;
        std::string path;
        std::string text;
    } cases[] = {
        {ENXIO, fifo, "на его месте именованный канал"},
        {ENXIO, toPipe, "на его месте именованный канал"},
        {ENXIO, "/dev/null", "на его месте устройство"},
        {EISDIR, folder, "на его месте папка"},
        {EISDIR, toFolder, "на его месте символическая ссылка на папку " + folder},
        {ENOENT, dir.file("none/x.png"), "нет папки, в которой он должен лежать"},
        {ENOENT, dangling, "на его месте символическая ссылка на несуществующий путь " + dir.file("nowhere")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(str(fileErrorText(c.error, AString(c.path.c_str()))), c.text) << c.path;
    // A socket, made by binding one at the name.
    const std::string socketPath = dir.file("sock");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (socketPath.size() < sizeof address.sun_path &&
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        EXPECT_EQ(str(fileErrorText(ENXIO, AString(socketPath.c_str()))), "на его месте сокет");
    }
    ::close(fd);
}

} // namespace
