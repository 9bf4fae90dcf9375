// What a save or a delete may never lose: the quick state of another run,
// the states of a stack when the process dies or the disk fills at any byte
// of a save or a delete, the new state when the disk has no room for a
// second copy of the stack, the states another copy of the program wrote
// meanwhile, and the states of a stack that can be read but not written.
// Nothing is ever written through a symbolic link. A failed write names
// the system's reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "file_faults.h"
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

// Stops (the process killed) or fails (a write error) a run after k written
// bytes, for k = 0, 1, 2, ... until a run goes through whole: run(k, what,
// cut) does one and sets cut when it was cut short. The cut points tried.
int64_t everyCutPoint(const char *plan, bool stop,
                      const std::function<void(int64_t, const std::string &, bool &)> &run)
{
    int64_t k = 0;
    bool whole = false;
    for (; k < 100000 && !whole && !::testing::Test::HasFailure(); ++k) {
        const std::string what = std::string(plan) + (stop ? ", stopped after " : ", failed after ") +
                                 std::to_string(k) + " bytes";
        bool cut = true;
        run(k, what, cut);
        whole = !cut;
    }
    EXPECT_TRUE(whole) << plan;
    return k;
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
// state it held, and with the new one only when that one is whole.  A kill
// leaves no damage: the next save cuts the unfinished state off and copies
// nothing aside (only a head torn in its last write, which a kill cannot
// do to a 16-byte write, reads as damage).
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
    QuietLog quiet;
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
            std::vector<int64_t> damagedAt;
            const int64_t points = everyCutPoint(p.what, stop, [&](int64_t k, const std::string &what,
                                                                   bool &cut) {
                MemStation s(before);
                s->ownQuick = own;
                s.mem->cutAfter(k, stop);
                box.video->bytes("vram")[size_t(k) % 48] += 1;
                const Snapshot fresh = box.snapshot();
                const bool saved = s->Save(&box, media(1), nullptr, p.flags);
                cut = stop ? s.mem->stopped() : !saved;
                if (!cut) {
                    ASSERT_TRUE(saved) << what;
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
                if (stop && cut && reopened->damage) {
                    damagedAt.push_back(k);
                } else if (stop && cut) {
                    // The next save after the crash: no copy, no message.
                    MemStation next(disk);
                    box.step(int(k), 3);
                    ASSERT_TRUE(next->Save(&box, media(1), nullptr, 0)) << what;
                    ASSERT_TRUE(next.mem->copies.empty()) << what;
                    ASSERT_TRUE(next->takeKeptCopy().isEmpty()) << what;
                    ASSERT_EQ(MemStation(next.mem->data)->count(), reopened->count() + 1) << what;
                }
                for (int i = 0; i < kept; ++i)
                    ASSERT_TRUE(sameState(disk, reopened->states.at(i))) << what << " state " << i;
                // Loading them all back at a sample of the cut points.
                if (gotIn || k % 61 == 0) {
                    std::vector<Snapshot> want(shots.begin(), shots.begin() + kept);
                    if (gotIn)
                        want.push_back(fresh);
                    expectStates(*reopened.station, box, want, what);
                }
            });
            EXPECT_GT(points, 300) << p.what;
            for (int64_t k : damagedAt)
                EXPECT_GE(k, points - 1 - 20) << p.what << ": damage after a kill at byte " << k;
        }
    }
}

// ------------------------------------------------------------ no room for a copy

// The run's own quick state is replaced by writing the stack beside it; a
// disk without room for that copy still takes the new state: the copy is
// removed, the state appended, and the quick state stays as an ordinary one.
// Only a state that does not fit at all fails, with the disk's reason.
TEST(StationFull, ADiskWithoutRoomForACopyStillTakesTheNewState)
{
    FakeBox box(2048);
    MemStation run;
    std::vector<Snapshot> shots;
    for (int k = 0; k < 6; ++k) {
        box.step(k, 300);
        ASSERT_TRUE(run->Save(&box, media(1 + k % 2), nullptr, k == 5 ? 2 : 0));
        shots.push_back(box.snapshot());
    }
    const std::vector<uint8_t> before = run.mem->data;
    const stateMark own = run->ownQuick;
    LogCatcher quiet;

    struct Case
    {
        const char *what;
        int flags;
        int writeError;
    };
    const Case cases[] = {
        {"F4", 2, ENOSPC},
        {"F5", 0, ENOSPC},
        {"power-off save over a quota", 2, EDQUOT},
        {"F4 over the process's file-size limit", 2, EFBIG},
    };
    for (const Case &c : cases) {
        box.step(50 + c.flags, 300);
        const Snapshot fresh = box.snapshot();
        // What appending takes: measured where no copy can be made.
        MemStation probe(before);
        probe->ownQuick = own;
        probe.mem->failReplacement = true;
        ASSERT_TRUE(probe->Save(&box, media(2), nullptr, c.flags)) << c.what;
        const int64_t appended = int64_t(probe.mem->data.size() - before.size());
        ASSERT_LT(appended + 64, int64_t(before.size())) << c.what;

        MemStation s(before);
        s->ownQuick = own;
        s.mem->writeError = c.writeError;
        s.mem->setFreeSpace(appended + 64);
        ASSERT_TRUE(s->Save(&box, media(2), nullptr, c.flags)) << c.what;
        EXPECT_EQ(s->error, 0) << c.what;
        EXPECT_EQ(s.mem->replacements, 1) << c.what;
        // The copy's room is free again: nothing is left beside the stack.
        EXPECT_EQ(s.mem->freeSpace(), 64) << c.what;
        std::vector<Snapshot> want = shots;
        want.push_back(fresh);
        MemStation after(s.mem->data);
        expectStates(*after.station, box, want, c.what);
        const int quick = c.flags ? 1 : 0;
        EXPECT_EQ(kinds(*after.station), std::make_pair(int(want.size()) - quick, quick)) << c.what;
        // The new quick state is the run's: the next F4 replaces it, with
        // room for the copy again.
        if (c.flags) {
            s.mem->setFreeSpace(-1);
            box.step(60, 300);
            ASSERT_TRUE(s->Save(&box, media(2), nullptr, 2)) << c.what;
            want.back() = box.snapshot();
            MemStation again(s.mem->data);
            expectStates(*again.station, box, want, c.what);
        }

        // Not even the state fits: the stack stays as it was, and says why.
        MemStation tight(before);
        tight->ownQuick = own;
        tight.mem->writeError = c.writeError;
        tight.mem->setFreeSpace(appended - 1);
        EXPECT_FALSE(tight->Save(&box, media(2), nullptr, c.flags)) << c.what;
        EXPECT_EQ(tight->error, c.writeError) << c.what;
        EXPECT_EQ(tight.mem->data, before) << c.what;
        EXPECT_EQ(tight.mem->freeSpace(), appended - 1) << c.what;
        MemStation kept(tight.mem->data);
        expectStates(*kept.station, box, shots, c.what);
    }

    // A copy written whole but not renamed into place: appended as well.
    MemStation s(before);
    s->ownQuick = own;
    s.mem->failCommit = true;
    box.step(70, 300);
    ASSERT_TRUE(s->Save(&box, media(2), nullptr, 2));
    std::vector<Snapshot> want = shots;
    want.push_back(box.snapshot());
    MemStation after(s.mem->data);
    expectStates(*after.station, box, want, "rename refused");
}

// ------------------------------------------------------------ deleting, cut short

// A delete that stops (the process killed) or fails (a write error) after
// every possible number of written bytes leaves the stack as it was or as
// it is after the delete, never anything between: every kept state listed
// and loading, the quick state where it was.
TEST(StationCut, EveryCutPointOfADeleteLeavesTheStackBeforeOrAfter)
{
    struct Plan
    {
        const char *what;
        std::vector<int> drop;
    };
    // F D F D(quick): the first and the third have a delta that depends on
    // them; deleting the second moves the third and its delta.
    const Plan plans[] = {
        {"the first state", {0}},
        {"a state in the middle", {1}},
        {"the full state under the quick state", {2}},
        {"the quick state on top", {3}},
    };
    FakeBox box(64);
    MemStation made;
    std::vector<Snapshot> shots;
    for (int k = 0; k < 4; ++k) {
        box.step(k, 8);
        ASSERT_TRUE(made->Save(&box, media(k < 2 ? 1 : 2), nullptr, k == 3 ? 2 : 0));
        shots.push_back(box.snapshot());
    }
    ASSERT_EQ(flagsOnDisk(made.mem->data),
              (std::vector<uint8_t>{0, kRootDelta, 0, uint8_t(kRootDelta | kRootQuick)}));
    const std::vector<uint8_t> before = made.mem->data;
    QuietLog quiet;
    for (const Plan &p : plans) {
        ATArray<int> drop;
        std::vector<Snapshot> keptShots;
        for (int i = 0; i < 4; ++i)
            if (std::find(p.drop.begin(), p.drop.end(), i) == p.drop.end())
                keptShots.push_back(shots[size_t(i)]);
        for (int i : p.drop)
            drop.append(i);
        MemStation whole(before);
        whole->deleteStates(drop);
        ASSERT_EQ(whole->error, 0) << p.what;
        const std::vector<uint8_t> after = whole.mem->data;
        MemStation done(after);
        expectStates(*done.station, box, keptShots, p.what);
        // The quick state stays on top unless it goes (a delta on top
        // whose predecessor goes is rewritten as an ordinary full state).
        const bool quickKept = p.drop.back() < 2;
        EXPECT_EQ(done->lastIsQuick(), quickKept) << p.what;

        for (bool stop : {true, false}) {
            const int64_t points = everyCutPoint(p.what, stop, [&](int64_t k, const std::string &what,
                                                                   bool &cut) {
                MemStation s(before);
                s.mem->cutAfter(k, stop);
                s->deleteStates(drop);
                cut = stop ? s.mem->stopped() : s->error != 0;
                const std::vector<uint8_t> disk = stop && cut ? s.mem->crashed : s.mem->data;
                if (disk != before || !cut) {
                    ASSERT_EQ(disk, after) << what;
                }
                if (!stop && cut) {
                    ASSERT_EQ(s->error, ENOSPC) << what;
                }
                if (k % 97 == 0 || !cut) {
                    MemStation reopened(disk);
                    expectStates(*reopened.station, box, disk == before ? shots : keptShots, what);
                }
            });
            // A write error may leave the delete to the in-place moves,
            // which need no new bytes when nothing is rewritten.
            if (stop) {
                EXPECT_GT(points, 100) << p.what;
            }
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

// The permission bits of a file, -1 when there is none.
int modeOf(const AString &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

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

// Links planted in the folder of the stacks (an unpacked archive of
// someone's saves, say): nothing is ever written through one. A link at
// "<stack>.new" is removed, not followed; a link at the stack's own name is
// read through, and the first write puts a regular stack in its place.
TEST(StationDisk, PlantedLinksAreNeverWrittenThrough)
{
    DiskStack d;
    FakeBox box(256);
    const QString outside = d.dir.filePath(QStringLiteral("victim.txt"));
    const QByteArray victimBytes("the user's own file\n");
    auto plantVictim = [&] {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(victimBytes);
    };
    auto victimIntact = [&](const char *what) {
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << what;
        EXPECT_EQ(f.readAll(), victimBytes) << what;
    };
    auto isRegular = [](const AString &path) {
        struct stat info;
        return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
    };
    ASSERT_TRUE(QDir(d.dir.path()).mkpath(QStringLiteral("states")));
    const AString stack = d.path(QStringLiteral("states/game.states"));
    const QByteArray newName = QByteArray(stack.constData()) + ".new";

    // A link at "<stack>.new", planted before the stack is opened and again
    // while it is open, before the replacing save.
    for (bool whileOpen : {false, true}) {
        const char *what = whileOpen ? "planted while open" : "planted before";
        plantVictim();
        QFile::remove(stack.toQString());
        std::vector<Snapshot> want;
        {
            saveStation st(stack, "FakeBox");
            box.step(1);
            ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0)) << what;
            want.push_back(box.snapshot());
            box.step(2);
            ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2)) << what;
        }
        ASSERT_EQ(::symlink("../victim.txt", newName.constData()), 0) << what;
        saveStation st(stack, "FakeBox");
        ASSERT_TRUE(st.Load(&box, -1)) << what;   // the quick state is the run's own
        if (whileOpen) {
            ::unlink(newName.constData());
            ASSERT_EQ(::symlink("../victim.txt", newName.constData()), 0) << what;
        } else {
            // Opening the stack for writing removed it.
            EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(newName)) ||
                         QFileInfo(QString::fromUtf8(newName)).isSymLink())
                << what;
        }
        box.step(3);
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2)) << what;
        want.push_back(box.snapshot());
        victimIntact(what);
        EXPECT_TRUE(isRegular(stack)) << what;
        EXPECT_FALSE(QFileInfo(QString::fromUtf8(newName)).isSymLink()) << what;
        EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(newName))) << what;
        saveStation fresh(stack, "FakeBox");
        expectStates(fresh, box, want, what);
    }

    // The stack's own name a link: to another stack, to a file that is no
    // stack, and to nowhere.
    const QString elsewhere = d.dir.filePath(QStringLiteral("elsewhere.states"));
    std::vector<Snapshot> theirs;
    {
        saveStation other(AString(elsewhere.toUtf8().constData()), "FakeBox");
        for (int k = 0; k < 2; ++k) {
            box.step(10 + k);
            ASSERT_TRUE(other.Save(&box, media(1), nullptr, 0));
            theirs.push_back(box.snapshot());
        }
    }
    const QByteArray theirBytes = [&] {
        QFile f(elsewhere);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    struct Case
    {
        const char *what;
        const char *target;
        int listed;           // states read through the link
        bool keptAside;       // the unreadable file copied aside first
    };
    const Case cases[] = {
        {"a link to another stack", "../elsewhere.states", 2, false},
        {"a link to a file that is no stack", "../victim.txt", 0, true},
        {"a link to nowhere", "../nothing-here.states", 0, false},
        {"a link to an empty file", "../empty.states", 0, false},
    };
    const QString empty = d.dir.filePath(QStringLiteral("empty.states"));
    for (const Case &c : cases) {
        plantVictim();
        {
            QFile f(empty);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        for (const QString &n : QDir(d.dir.filePath(QStringLiteral("states"))).entryList(QDir::Files | QDir::System))
            QFile::remove(d.dir.filePath(QStringLiteral("states/") + n));
        ASSERT_EQ(::symlink(c.target, stack.constData()), 0) << c.what;
        saveStation st(stack, "FakeBox");
        EXPECT_EQ(st.count(), c.listed) << c.what;
        std::vector<Snapshot> want(theirs.begin(), theirs.begin() + c.listed);
        box.step(20);
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0)) << c.what;
        want.push_back(box.snapshot());
        box.step(21);
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0)) << c.what;
        want.push_back(box.snapshot());
        ATArray<int> first;
        first.append(0);
        st.deleteStates(first);
        EXPECT_EQ(st.error, 0) << c.what;
        want.erase(want.begin());
        EXPECT_TRUE(isRegular(stack)) << c.what;
        victimIntact(c.what);
        QFile f(elsewhere);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), theirBytes) << c.what;
        EXPECT_FALSE(QFileInfo::exists(d.dir.filePath(QStringLiteral("nothing-here.states")))) << c.what;
        EXPECT_EQ(QFileInfo(empty).size(), 0) << c.what;
        const AString copy = st.takeKeptCopy();
        EXPECT_EQ(!copy.isEmpty(), c.keptAside) << c.what;
        if (c.keptAside) {
            EXPECT_TRUE(isRegular(copy)) << c.what;
        }
        saveStation fresh(stack, "FakeBox");
        expectStates(fresh, box, want, c.what);
    }

    // A link to nowhere at the name a damaged stack's copy would take: the
    // copy takes the next name, and nothing is made where the link points.
    for (const QString &n : QDir(d.dir.filePath(QStringLiteral("states"))).entryList(QDir::Files | QDir::System))
        QFile::remove(d.dir.filePath(QStringLiteral("states/") + n));
    {
        QFile f(stack.toQString());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a stack at all");
    }
    const QByteArray bak = QByteArray(stack.constData()) + ".bak";
    ASSERT_EQ(::symlink("../planted.bak", bak.constData()), 0);
    {
        saveStation st(stack, "FakeBox");
        box.step(30);
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(std::string(st.takeKeptCopy().constData()), std::string(bak.constData()) + ".1");
    }
    EXPECT_FALSE(QFileInfo::exists(d.dir.filePath(QStringLiteral("planted.bak"))));
    EXPECT_TRUE(QFileInfo(QString::fromUtf8(bak)).isSymLink());
}

// A damaged stack whose copy aside cannot be written (a full disk, the
// file-size limit) is left as it is, and every save and delete says the
// copy's own reason.  A copy that is made lands whole under its name, with
// the stack's permission bits.
TEST(StationDisk, ACopyAsideThatFailsGivesItsReason)
{
    DiskStack d;
    FakeBox box(4096);
    const AString stack = d.path(QStringLiteral("game.states"));
    {
        saveStation st(stack, "FakeBox");
        for (int k = 0; k < 6; ++k) {
            box.step(k, 200);
            ASSERT_TRUE(st.Save(&box, media(k + 1), nullptr, 0));
        }
    }
    QByteArray damaged;
    {
        QFile f(stack.toQString());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        damaged = f.readAll();
        ASSERT_GT(damaged.size(), 20000);
        // Garbage over the head of the second state.
        f.seek(damaged.size() / 3);
        f.write(QByteArray(64, char(0xEE)));
        f.seek(0);
        damaged = f.readAll();
    }
    ASSERT_TRUE(QFile::setPermissions(stack.toQString(), QFile::ReadOwner | QFile::WriteOwner));
    const QStringList before = QDir(d.dir.path()).entryList(QDir::Files);
    auto unchanged = [&](const char *what) {
        QFile f(stack.toQString());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << what;
        EXPECT_EQ(f.readAll(), damaged) << what;
        EXPECT_EQ(QDir(d.dir.path()).entryList(QDir::Files), before) << what;
    };
    {
        FileSizeLimit limit(8192);
        saveStation st(stack, "FakeBox");
        ASSERT_EQ(st.damage, int(saveStation::DamagedChunks));
        for (int k = 0; k < 2; ++k) {
            EXPECT_FALSE(st.Save(&box, media(1), nullptr, 0));
            EXPECT_EQ(st.error, EFBIG);
            EXPECT_TRUE(st.takeKeptCopy().isEmpty());
            ATArray<int> first;
            first.append(0);
            st.deleteStates(first);
            EXPECT_EQ(st.error, EFBIG);
        }
    }
    unchanged("the file-size limit");
    {
        SaveFileFault full(ASaveFile::Write, ENOSPC);
        saveStation st(stack, "FakeBox");
        EXPECT_FALSE(st.Save(&box, media(1), nullptr, 0));
        EXPECT_EQ(st.error, ENOSPC);
    }
    unchanged("a full disk");

    saveStation st(stack, "FakeBox");
    box.step(9, 9);
    ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0));
    const AString copy = st.takeKeptCopy();
    ASSERT_EQ(std::string(copy.constData()), std::string(stack.constData()) + ".bak");
    QFile kept(copy.toQString());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(modeOf(copy), 0600);
    EXPECT_EQ(modeOf(stack), 0600);
}

// Power cuts: a stack made by a save is found after a cut with its folder
// synced; a stack rewritten beside itself (a quick state replaced, states
// deleted) keeps its permission bits, from the moment the new file exists.
TEST(StationDisk, NewAndRewrittenStacksSurviveAPowerCut)
{
    DiskStack d;
    FakeBox box(256);
    struct Counting : stateDiskFile
    {
        using stateDiskFile::stateDiskFile;
        void syncFolder() override
        {
            ++folderSyncs;
            stateDiskFile::syncFolder();
        }
        stateDiskFile *makeSibling(const AString &path) override
        {
            auto *next = new Counting(path);
            next->owner = this;
            return next;
        }
        // A replacement's permission bits when its first byte goes in.
        int32_t write(const void *buffer, int32_t count) override
        {
            struct stat info;
            if (owner && owner->bitsAtFirstWrite < 0 && ::stat(path().constData(), &info) == 0)
                owner->bitsAtFirstWrite = int(info.st_mode & 0777);
            return stateDiskFile::write(buffer, count);
        }
        int folderSyncs = 0;
        int bitsAtFirstWrite = -1;
        Counting *owner = nullptr;
    };
    Counting *made = nullptr;
    saveStation::diskFileMaker = [&](const AString &path) {
        made = new Counting(path);
        return made;
    };
    const AString stack = d.path(QStringLiteral("game.states"));
    {
        saveStation st(stack, "FakeBox");
        ASSERT_FALSE(st.isOpen());
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2));
        EXPECT_GE(made->folderSyncs, 1) << "the new stack's name reaches the disk";
    }
    ASSERT_TRUE(QFile::setPermissions(stack.toQString(), QFile::ReadOwner | QFile::WriteOwner));
    {
        saveStation st(stack, "FakeBox");
        ASSERT_TRUE(st.Load(&box, -1));
        box.step(1);
        // The run's quick state replaced: the stack is written beside.
        made->bitsAtFirstWrite = -1;
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2));
        EXPECT_EQ(made->bitsAtFirstWrite, 0600);
        EXPECT_EQ(modeOf(stack), 0600);
        for (int k = 2; k < 4; ++k) {
            box.step(k);
            ASSERT_TRUE(st.Save(&box, media(1), nullptr, 0));
        }
        ASSERT_EQ(st.count(), 2);
        made->bitsAtFirstWrite = -1;
        ATArray<int> first;
        first.append(0);
        st.deleteStates(first);
        EXPECT_EQ(st.error, 0);
        EXPECT_EQ(st.count(), 1);
        EXPECT_EQ(made->bitsAtFirstWrite, 0600);
        EXPECT_EQ(modeOf(stack), 0600);
    }
    saveStation::diskFileMaker = nullptr;
}

// A "<stack>.new" that a process killed while writing it left behind goes
// when the stack is next opened for writing; a folder of that name stays,
// and saves still go in (appended: no file can be made beside the stack).
TEST(StationDisk, LeftoversOfAKilledWriteAreRemoved)
{
    DiskStack d;
    FakeBox box(256);
    const AString stack = d.path(QStringLiteral("game.states"));
    const QString leftover = stack.toQString() + QStringLiteral(".new");
    {
        saveStation st(stack, "FakeBox");
        ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2));
    }
    {
        QFile f(leftover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2 << 20, 'x'));
    }
    {
        saveStation st(stack, "FakeBox");
        EXPECT_EQ(st.count(), 1);
        EXPECT_FALSE(QFileInfo::exists(leftover));
    }
    ASSERT_TRUE(QDir().mkpath(leftover));
    saveStation st(stack, "FakeBox");
    ASSERT_TRUE(st.Load(&box, -1));
    box.step(5);
    ASSERT_TRUE(st.Save(&box, media(1), nullptr, 2));
    EXPECT_TRUE(QFileInfo(leftover).isDir());
    saveStation fresh(stack, "FakeBox");
    EXPECT_EQ(kinds(fresh), std::make_pair(1, 1));
}

} // namespace
