#include "asavefile.h"
#include "axobject_testutil.h"
#include "file_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class SaveFileTest : public ::testing::Test
{
protected:
    ScratchDir dir;

    bool isRegularFile(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
};

TEST_F(SaveFileTest, WritesTheWholeFileAndKeepsThePermissions)
{
    const std::string target = dir.file("shot.png");
    EXPECT_EQ(saveWholeFile(AString(target.c_str()), "new", 3), 0);
    EXPECT_EQ(readFileBytes(target), "new");

    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    // Streamed in pieces, the head rewritten at the end.
    ASaveFile f(AString(target.c_str()));
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("....", 4));
    ASSERT_TRUE(f.write(" body", 5));
    EXPECT_EQ(readFileBytes(target), "new") << "the target changes only at the commit";
    ASSERT_TRUE(f.seek(0));
    ASSERT_TRUE(f.write("HEAD", 4));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(f.error(), 0);
    EXPECT_EQ(readFileBytes(target), "HEAD body");
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);

    // A name at the file system's limit: the temporary beside it fits too.
    const std::string longest = dir.file(std::string(250, 'g') + ".png");
    EXPECT_EQ(saveWholeFile(AString(longest.c_str()), "x", 1), 0);
    EXPECT_EQ(readFileBytes(longest), "x");
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);
}

// The temporary has its final permission bits before a byte is in it: the
// kept bits of the file it replaces, or the ones set for a new file.  No
// one reads through it what the old file kept from them.
TEST_F(SaveFileTest, TheTemporaryHasTheFinalBitsFromTheStart)
{
    static int seen;
    ASaveFile::fault = [](ASaveFile::Step step, const AString &path) {
        struct stat st;
        if (step == ASaveFile::Write && seen < 0 && stat(path.constData(), &st) == 0)
            seen = int(st.st_mode & 07777);
        return 0;
    };
    const std::string secret = dir.file("secret.states");
    ASSERT_EQ(saveWholeFile(AString(secret.c_str()), "old", 3), 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const struct
    {
        std::string target;
        int set; // setMode (-1: none)
        int bits;
    } cases[] = {
        {secret, -1, 0600},
        {secret, 0644, 0600}, // the kept bits win over the new file's
        {dir.file("copy.bak"), 0600, 0600},
        {dir.file("group.bak"), 0640, 0640},
    };
    for (const auto &c : cases) {
        seen = -1;
        ASaveFile f(AString(c.target.c_str()));
        if (c.set >= 0)
            f.setMode(c.set);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("new", 3));
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(seen, c.bits) << c.target;
        struct stat st;
        ASSERT_EQ(stat(c.target.c_str(), &st), 0);
        EXPECT_EQ(int(st.st_mode & 07777), c.bits) << c.target;
    }
    ASaveFile::fault = nullptr;
}

// commit(false) gives the name only where nothing stands: one taken
// meanwhile fails with EEXIST and stays as it was.
TEST_F(SaveFileTest, ACommitThatMayNotReplaceLeavesATakenName)
{
    const std::string target = dir.file("game.states.bak");
    ASaveFile f(AString(target.c_str()));
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.write("copy", 4));
    ASSERT_EQ(saveWholeFile(AString(target.c_str()), "taken", 5), 0);
    EXPECT_FALSE(f.commit(false));
    EXPECT_EQ(f.error(), EEXIST);
    EXPECT_EQ(readFileBytes(target), "taken");
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);

    const std::string free = dir.file("game.states.bak.1");
    ASaveFile g(AString(free.c_str()));
    ASSERT_TRUE(g.open());
    ASSERT_TRUE(g.write("copy", 4));
    EXPECT_TRUE(g.commit(false));
    EXPECT_EQ(readFileBytes(free), "copy");
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);
}

TEST_F(SaveFileTest, DroppedOrCancelledLeavesTheTargetAndNoTemporary)
{
    const std::string target = dir.file("c.xml");
    writeFileBytes(target, "old");
    {
        ASaveFile f(AString(target.c_str()));
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write("new", 3));
    }
    ASaveFile g(AString(target.c_str()));
    ASSERT_TRUE(g.open());
    ASSERT_TRUE(g.write("new", 3));
    g.cancel();
    EXPECT_FALSE(g.commit());
    EXPECT_EQ(readFileBytes(target), "old");
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

// Every failure gives the system's error number of the failing call and
// leaves the old file as it was, with no temporary beside it; also without
// the file's own syncs (setSynced(false)), which then asks no sync step.
TEST_F(SaveFileTest, EachFailureGivesItsReasonAndKeepsTheOldFile)
{
    const std::string big(20000, 'b');
    struct Case
    {
        const char *what;
        std::string target;
        std::function<void()> arrange;
        int error;
        // Set for the cases a fault of the file system makes.
        ASaveFile::Step step;
        int injected;
    };
    const std::string old = dir.file("old.bin");
    const Case cases[] = {
        {"name too long", dir.file(std::string(300, 'n')), [] {}, ENAMETOOLONG, ASaveFile::Create, 0},
        {"missing folder", dir.file("none/x.bin"), [] {}, ENOENT, ASaveFile::Create, 0},
        {"folder at the name", dir.file("sub"), [this] { mkdir(dir.file("sub").c_str(), 0700); }, EISDIR,
         ASaveFile::Create, 0},
        {"file in the path", dir.file("plain/x.bin"), [this] { writeFileBytes(dir.file("plain"), "p"); },
         ENOTDIR, ASaveFile::Create, 0},
        {"link loop in the path", dir.file("loop/x.bin"),
         [this] { symlink(dir.file("loop").c_str(), dir.file("loop").c_str()); }, ELOOP, ASaveFile::Create, 0},
        {"read-only disk", old, [] {}, EROFS, ASaveFile::Create, EROFS},
        {"no space", old, [] {}, ENOSPC, ASaveFile::Write, ENOSPC},
        {"quota", old, [] {}, EDQUOT, ASaveFile::Write, EDQUOT},
        {"sync fails", old, [] {}, EIO, ASaveFile::Sync, EIO},
        {"rename fails", old, [] {}, EXDEV, ASaveFile::Rename, EXDEV},
    };
    for (const bool synced : {true, false}) {
        auto save = [&](const std::string &target) {
            ASaveFile f(AString(target.c_str()));
            f.setSynced(synced);
            return f.open() && f.write(big.data(), int64_t(big.size())) && f.commit() ? 0 : f.error();
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (synced ? "" : ", not synced"));
            writeFileBytes(old, "old");
            c.arrange();
            const size_t entries = folderEntries(dir.path()).size();
            const bool syncStep = c.injected && c.step == ASaveFile::Sync;
            int error;
            if (c.injected) {
                SaveFileFault fault(c.step, c.injected);
                error = save(c.target);
            } else {
                error = save(c.target);
            }
            if (!synced && syncStep) {
                EXPECT_EQ(error, 0) << strerror(error);
                EXPECT_EQ(readFileBytes(old), big);
            } else {
                EXPECT_EQ(error, c.error) << strerror(error);
                EXPECT_EQ(readFileBytes(old), "old");
            }
            EXPECT_EQ(folderEntries(dir.path()).size(), entries);
        }
    }
}

// The process's file-size limit (ulimit -f) is told as such, not as a full
// disk: a short write is followed by another, which gives the reason.
TEST_F(SaveFileTest, TheFileSizeLimitIsToldAsEfbig)
{
    const std::string target = dir.file("old.bin");
    writeFileBytes(target, "old");
    const std::string big(20000, 'b');
    int error;
    {
        FileSizeLimit limit(4096);
        error = saveWholeFile(AString(target.c_str()), big.data(), int64_t(big.size()));
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(readFileBytes(target), "old");
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

// Without the right to write: a read-only folder, and a read-only file in a
// writable folder, which the rename alone would replace.
TEST_F(SaveFileTest, NoPermissionIsTold)
{
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string file = dir.file("kept.xml");
    writeFileBytes(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const std::string &target : {locked + "/x.png", file}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(asOrdinaryUser([&] { return saveWholeFile(AString(target.c_str()), "new", 3); }), EACCES);
    }
    EXPECT_EQ(readFileBytes(file), "old");
    EXPECT_TRUE(folderEntries(locked).empty());
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);
}

// A symbolic link planted at the target's name, or at the names the
// temporaries take, never redirects the write: the victim it points at
// stays as it was and the target becomes a regular file.
TEST_F(SaveFileTest, APlantedLinkIsNeverFollowed)
{
    ScratchDir outside;
    const std::string victim = outside.file("victim.txt");
    writeFileBytes(victim, "keep");
    const std::string target = dir.file("smspte.fstree");

    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
    EXPECT_EQ(saveWholeFile(AString(target.c_str()), "new", 3), 0);
    EXPECT_TRUE(isRegularFile(target));
    EXPECT_EQ(readFileBytes(target), "new");
    EXPECT_EQ(readFileBytes(victim), "keep");

    // A link to a file that is not there yet: nothing is made there.
    const std::string absent = outside.file("made.txt");
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_EQ(symlink(absent.c_str(), target.c_str()), 0);
    EXPECT_EQ(saveWholeFile(AString(target.c_str()), "new", 3), 0);
    EXPECT_TRUE(isRegularFile(target));
    EXPECT_EQ(folderEntries(outside.path()).size(), 1u);

    // The temporaries' names: the next ones after the name a save used,
    // each a link to the victim.
    static std::string seen;
    ASaveFile::fault = [](ASaveFile::Step step, const AString &path) {
        if (step == ASaveFile::Write)
            seen = std::string(path.constData());
        return 0;
    };
    EXPECT_EQ(saveWholeFile(AString(target.c_str()), "1", 1), 0);
    ASaveFile::fault = nullptr;
    const size_t dash = seen.rfind('-');
    ASSERT_NE(dash, std::string::npos) << seen;
    const int used = std::stoi(seen.substr(dash + 1));
    for (int n = used + 1; n <= used + 5; ++n)
        ASSERT_EQ(symlink(victim.c_str(), (seen.substr(0, dash + 1) + std::to_string(n)).c_str()), 0);
    EXPECT_EQ(saveWholeFile(AString(target.c_str()), "new bytes", 9), 0);
    EXPECT_EQ(readFileBytes(target), "new bytes");
    EXPECT_TRUE(isRegularFile(target));
    EXPECT_EQ(readFileBytes(victim), "keep");
}

} // namespace
