// What a save may never lose: the quick state of another run, the states of
// a stack when the process dies or the disk fills at any byte of a save,
// the states another copy of the program wrote meanwhile, and the states of
// a stack that can be read but not written. A failed write names the
// system's reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "savestate_rig.h"

namespace {

using Snapshot = std::vector<std::vector<uint8_t>>;
using Sigs = ATHash<AString, dumpSignature>;

Sigs media(int64_t size)
{
    Sigs s;
    dumpSignature d;
    d.size = size;
    d.md5 = AData("0123456789abcdef", 16);
    s.insert("CART", d);
    return s;
}

// (ordinary, quick) states of a stack as a fresh station reads it.
std::pair<int, int> kinds(saveStation &st)
{
    int normal = 0, quick = 0;
    for (int i = 0; i < st.count(); ++i)
        ((st.states.at(i).head.flags & kRootQuick) ? quick : normal)++;
    return {normal, quick};
}

// Every state of the stack loads back to the expected snapshot, in order.
void expectStates(saveStation &st, FakeBox &box, const std::vector<Snapshot> &want,
                  const std::string &what)
{
    ASSERT_EQ(st.count(), int(want.size())) << what;
    for (int i = 0; i < st.count(); ++i) {
        box.step(700 + i, 20);
        ASSERT_TRUE(st.Load(&box, i)) << what << " state " << i;
        EXPECT_EQ(box.snapshot(), want[size_t(i)]) << what << " state " << i;
    }
}

std::vector<uint8_t> flagsOnDisk(const std::vector<uint8_t> &bytes)
{
    std::vector<RawChunk> top;
    const size_t first = size_t(stateFileHead("FakeBox").length());
    EXPECT_TRUE(walkRaw(bytes, first, bytes.size(), top));
    std::vector<uint8_t> flags;
    for (const RawChunk &c : top)
        flags.push_back(uint8_t(c.flags));
    return flags;
}

// ------------------------------------------------------------ whose quick state

TEST(StationQuick, OnlyTheRunsOwnQuickStateIsReplaced)
{
    FakeBox box(256);
    std::vector<Snapshot> shots;
    MemStation run1;
    ASSERT_TRUE(run1->Save(&box, media(1), nullptr, 0));
    shots.push_back(box.snapshot());
    box.step(1);
    ASSERT_TRUE(run1->Save(&box, media(1), nullptr, 2));
    box.step(2);
    // The same run: F4 and then F5 replace its quick state.
    ASSERT_TRUE(run1->Save(&box, media(1), nullptr, 2));
    EXPECT_EQ(kinds(*run1.station), std::make_pair(1, 1));
    box.step(3);
    ASSERT_TRUE(run1->Save(&box, media(1), nullptr, 2));
    shots.push_back(box.snapshot());
    EXPECT_EQ(kinds(*run1.station), std::make_pair(1, 1));

    struct Case
    {
        const char *what;
        int own;        // 0: a new run, 1: the quick state was loaded, 2: the run wrote it
        int64_t sigs;   // the media of the save
        int flags;
        bool replaced;
        bool noFileBeside = false;   // the folder takes no new file
    };
    const Case cases[] = {
        {"F5 in a new power-on", 0, 1, 0, false},
        {"F4 in a new power-on", 0, 1, 2, false},
        {"power-off save of another dump on the same stack", 0, 7, 2, false},
        {"F4 after loading the quick state", 1, 1, 2, true},
        {"F5 after loading the quick state", 1, 1, 0, true},
        {"F4 of the run that wrote it", 2, 1, 2, true},
        {"the run's quick state, other media", 2, 7, 2, false},
        {"the run's quick state, no file beside the stack", 2, 1, 2, false, true},
    };
    for (const Case &c : cases) {
        MemStation s(run1.mem->data);
        s.mem->failReplacement = c.noFileBeside;
        if (c.own == 1) {
            ASSERT_TRUE(s->Load(&box, -1)) << c.what;
        } else if (c.own == 2) {
            s->ownQuick = run1->ownQuick;
        }
        box.step(10);
        ASSERT_TRUE(s->Save(&box, media(c.sigs), nullptr, c.flags)) << c.what;
        std::vector<Snapshot> want = shots;
        if (c.replaced)
            want.pop_back();
        want.push_back(box.snapshot());
        MemStation after(s.mem->data);
        expectStates(*after.station, box, want, c.what);
        // At most one quick state, the newest, on the disk as well.
        const int quick = c.flags ? 1 : 0;
        EXPECT_EQ(kinds(*after.station), std::make_pair(int(want.size()) - quick, quick)) << c.what;
        std::vector<uint8_t> disk = flagsOnDisk(s.mem->data);
        for (size_t i = 0; i + 1 < disk.size(); ++i)
            EXPECT_FALSE(disk[i] & kRootQuick) << c.what << " state " << i;
    }
}

// ------------------------------------------------------------ cut short

// A save that stops (the process killed) or fails (the disk full) after
// every possible number of written bytes: the stack still opens with every
// state it held, and with the new one only when that one is whole.
TEST(StationCut, EveryCutPointKeepsEveryState)
{
    struct Plan
    {
        const char *what;
        int quick;   // the state on top: 0 ordinary, 1 the run's quick state, 2 another run's
        int flags;   // of the save
    };
    const Plan plans[] = {
        {"F5 on an ordinary top", 0, 0},
        {"F4 replacing the run's quick state", 1, 2},
        {"F4 over another run's quick state", 2, 2},
    };
    LogCatcher quiet;
    for (const Plan &p : plans) {
        FakeBox box(48);
        MemStation first;
        std::vector<Snapshot> shots;
        for (int k = 0; k < 3; ++k) {
            box.step(k);
            ASSERT_TRUE(first->Save(&box, media(1), nullptr, k == 2 && p.quick ? 2 : 0));
            shots.push_back(box.snapshot());
        }
        const std::vector<uint8_t> before = first.mem->data;
        const stateMark own = p.quick == 1 ? first->ownQuick : stateMark();
        // The bytes of each state held before, its quick bit aside.
        auto sameState = [&](const std::vector<uint8_t> &disk, const saveChunkEntry &e) {
            if (e.end() > int64_t(disk.size()))
                return false;
            std::vector<uint8_t> a(disk.begin() + e.position, disk.begin() + e.end());
            std::vector<uint8_t> b(before.begin() + e.position, before.begin() + e.end());
            a[4] &= ~kRootQuick;
            b[4] &= ~kRootQuick;
            return a == b;
        };

        for (bool stop : {true, false}) {
            int finished = 0;
            int64_t k = 0;
            for (; k < 100000 && !finished; ++k) {
                const std::string what = std::string(p.what) +
                                         (stop ? ", stopped after " : ", failed after ") +
                                         std::to_string(k) + " bytes";
                MemStation s(before);
                s->ownQuick = own;
                s.mem->cutAfter(k, stop);
                box.video->bytes("vram")[size_t(k) % 48] += 1;
                const Snapshot fresh = box.snapshot();
                const bool saved = s->Save(&box, media(1), nullptr, p.flags);
                const bool cut = stop ? s.mem->stopped() : !saved;
                if (!cut) {
                    ASSERT_TRUE(saved) << what;
                    ++finished;
                }
                const std::vector<uint8_t> disk = stop && cut ? s.mem->crashed : s.mem->data;
                MemStation reopened(disk);
                // The new state is there only once whole; the quick state it
                // replaces goes only with the rename that puts it there.
                const bool gotIn = p.quick == 1 ? disk != before
                                                : reopened->count() == int(shots.size()) + 1;
                if (cut && p.quick == 1) {
                    ASSERT_EQ(disk, before) << what;
                }
                if (!stop && !saved) {
                    ASSERT_EQ(s.mem->data, before) << what;
                    ASSERT_EQ(s->error, ENOSPC) << what;
                }
                const int kept = int(shots.size()) - (gotIn && p.quick == 1 ? 1 : 0);
                ASSERT_EQ(reopened->count(), kept + (gotIn ? 1 : 0)) << what;
                for (int i = 0; i < kept; ++i)
                    ASSERT_TRUE(sameState(disk, reopened->states.at(i))) << what << " state " << i;
                // Loading them all back at a sample of the cut points.
                if (gotIn || k % 61 == 0) {
                    std::vector<Snapshot> want(shots.begin(), shots.begin() + kept);
                    if (gotIn)
                        want.push_back(fresh);
                    expectStates(*reopened.station, box, want, what);
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
            EXPECT_EQ(finished, 1) << p.what;
            EXPECT_GT(k, 300) << p.what;
        }
    }
}

// ------------------------------------------------------------ read but not written

TEST(StationReadOnly, AStackThatCannotBeWrittenIsListedLoadedAndRefusesWithTheReason)
{
    FakeBox box(256);
    MemStation made;
    std::vector<Snapshot> shots;
    for (int k = 0; k < 3; ++k) {
        box.step(k);
        ASSERT_TRUE(made->Save(&box, media(1), nullptr, k == 2 ? 2 : 0));
        shots.push_back(box.snapshot());
    }
    for (int refusal : {EACCES, EROFS}) {
        auto *mem = new stateMemoryFile(made.mem->data);
        mem->refuseWrite = refusal;
        saveStation st(mem, "FakeBox");
        ASSERT_TRUE(st.isOpen());
        EXPECT_TRUE(st.readOnly);
        EXPECT_TRUE(st.lastIsQuick());
        expectStates(st, box, shots, "read-only");
        box.step(40);
        EXPECT_FALSE(st.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(st.error, refusal);
        ATArray<int> all;
        all.append(0);
        st.deleteStates(all);
        EXPECT_EQ(st.error, refusal);
        EXPECT_EQ(mem->data, made.mem->data);
        // Writable again (permissions mended): the next save goes in, in the
        // place of the quick state loaded above.
        mem->refuseWrite = 0;
        EXPECT_TRUE(st.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(st.count(), 3);
        EXPECT_FALSE(st.lastIsQuick());
        EXPECT_EQ(st.error, 0);
    }
    // An empty file that cannot be written: open, no states, no head written.
    auto *empty = new stateMemoryFile(std::vector<uint8_t>());
    empty->refuseWrite = EACCES;
    saveStation none(empty, "FakeBox");
    EXPECT_TRUE(none.isOpen());
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(empty->data.empty());
}

// ------------------------------------------------------------ on the disk

struct DiskStack
{
    QTemporaryDir dir;
    AString path(const QString &name) const
    {
        return AString(dir.filePath(name).toUtf8().constData());
    }
};

TEST(StationDisk, FailedOpensAndWritesGiveTheSystemsReason)
{
    DiskStack d;
    FakeBox box(256);
    struct Case
    {
        const char *what;
        QString name;
        int error;
    };
    ASSERT_TRUE(QDir(d.dir.path()).mkpath(QStringLiteral("folder.states")));
    const Case cases[] = {
        {"a name of 250 characters", QString(250, QLatin1Char('n')) + QStringLiteral(".states"),
         ENAMETOOLONG},
        {"a folder where the stack should be", QStringLiteral("folder.states"), EISDIR},
        {"a folder that is not there", QStringLiteral("gone/x.states"), ENOENT},
    };
    for (const Case &c : cases) {
        saveStation st(d.path(c.name), "FakeBox");
        EXPECT_FALSE(st.Save(&box, media(1), nullptr, 0)) << c.what;
        EXPECT_EQ(st.error, c.error) << c.what;
    }
    // A read-only stack and a read-only folder (permissions bind only users
    // other than root).
    if (::geteuid() != 0) {
        const AString file = d.path(QStringLiteral("ro.states"));
        {
            saveStation st(file, "FakeBox");
            ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2));
        }
        ASSERT_TRUE(QFile::setPermissions(file.toQString(), QFile::ReadOwner));
        saveStation st(file, "FakeBox");
        EXPECT_TRUE(st.readOnly);
        EXPECT_EQ(st.count(), 1);
        EXPECT_TRUE(st.Load(&box, 0));
        EXPECT_FALSE(st.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(st.error, EACCES);
        QFile::setPermissions(file.toQString(), QFile::ReadOwner | QFile::WriteOwner);

        ASSERT_TRUE(QDir(d.dir.path()).mkpath(QStringLiteral("ro")));
        const QString folder = d.dir.filePath(QStringLiteral("ro"));
        ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        saveStation inRo(d.path(QStringLiteral("ro/x.states")), "FakeBox");
        EXPECT_FALSE(inRo.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(inRo.error, EACCES);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Two copies of the program on one stack: each reads the stack again before
// it appends, so neither overwrites the other's states, and a quick state
// written by one is not the other's to replace.
TEST(StationDisk, TwoCopiesOnOneStackKeepEachOthersStates)
{
    DiskStack d;
    const AString file = d.path(QStringLiteral("game.states"));
    FakeBox box(512);
    std::vector<Snapshot> want;
    saveStation a(file, "FakeBox");
    saveStation b(file, "FakeBox");
    auto save = [&](saveStation &st, int flags, bool replaces) {
        box.step(int(want.size()) * 3 + flags, 8);
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, flags));
        if (replaces)
            want.pop_back();
        want.push_back(box.snapshot());
    };
    save(a, 0, false);    // F5 in the first
    save(b, 0, false);    // F5 in the second: appended after the first's
    save(a, 2, false);    // F4 in the first
    save(a, 2, true);     // F4 again: its own quick state, replaced (a new file renamed over)
    save(b, 2, false);    // F4 in the second: the first's quick state stays
    save(b, 0, true);     // F5 in the second replaces its own quick state
    save(a, 0, false);
    saveStation fresh(file, "FakeBox");
    expectStates(fresh, box, want, "two copies");
    EXPECT_EQ(kinds(fresh), std::make_pair(int(want.size()), 0));
    // The last quick state stays loadable: F4 in the second, read by the first.
    save(b, 2, false);
    ASSERT_TRUE(a.Load(&box, -1));
    EXPECT_EQ(box.snapshot(), want.back());
    EXPECT_FALSE(QFile::exists(file.toQString() + QStringLiteral(".new")));
    // A delete chosen from the first's old list after the second saved:
    // nothing goes, and the first says why.
    save(b, 0, true);
    ATArray<int> first;
    first.append(0);
    a.deleteStates(first);
    EXPECT_EQ(a.error, saveStation::kStackChanged);
    saveStation after(file, "FakeBox");
    expectStates(after, box, want, "stale delete");
}

} // namespace
