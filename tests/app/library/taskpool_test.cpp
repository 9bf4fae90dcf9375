// The task pool with blocking tasks it cannot predict, and end to end with
// real signing tasks.
#include <QPointer>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "afile.h"
#include "dltasks.h"
#include "tasks_rig.h"

using namespace taskrig;

namespace {

// Waits until the pool has handled the end of every listed task.
bool waitGone(const std::vector<QPointer<BlockingTask>> &tasks)
{
    return QTest::qWaitFor(
        [&] {
            for (const auto &t : tasks)
                if (t)
                    return false;
            return true;
        },
        10000);
}

} // namespace

TEST(TaskPool, BuildsItsListIdle)
{
    TaskPoolControl pool(nullptr, 4);
    EXPECT_EQ(pool.columnCount(), 2);
    EXPECT_EQ(pool.headerItem()->text(0), QString::fromUtf8("Операция"));
    EXPECT_EQ(pool.headerItem()->text(1), QString::fromUtf8("Статус"));
    EXPECT_EQ(pool.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(pool.statusTimer().interval(), 1000);
    EXPECT_FALSE(pool.statusTimer().isActive());
    EXPECT_EQ(pool.runningCount(), 0);
    EXPECT_FALSE(pool.isClosing());
}

TEST(TaskPool, LimitIsTheCoreCountAndAtLeastOne)
{
    const std::pair<int, int> cases[] = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {16, 16}};
    for (const auto &c : cases)
        EXPECT_EQ(TaskPoolControl(nullptr, c.first).taskLimit(), c.second) << c.first;
    const int ideal = QThread::idealThreadCount();
    EXPECT_EQ(TaskPoolControl().taskLimit(), ideal < 1 ? 1 : ideal);
}

// Limit 2, three tasks: the third waits at 0 until one ends; bars follow
// progress on each refresh; one signal_empty after the last, timer stopped.
TEST(TaskPool, RunsUpToTheLimitAndStartsWaitingTasksAsOthersEnd)
{
    QObject library;
    std::atomic<int> deleted{0};
    TaskPoolControl pool(nullptr, 2);
    QSignalSpy empty(&pool, &TaskPoolControl::signal_empty);
    QPointer<BlockingTask> t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = new BlockingTask(&library, &deleted, QString("job %1").arg(i));
        pool.addTask(t[i]);
    }
    EXPECT_TRUE(pool.isStarted(t[0]));
    EXPECT_TRUE(pool.isStarted(t[1]));
    EXPECT_FALSE(pool.isStarted(t[2]));
    EXPECT_EQ(pool.runningCount(), 2);
    EXPECT_TRUE(pool.statusTimer().isActive());
    ASSERT_EQ(pool.topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pool.topLevelItem(i), pool.rowOf(t[i]));
        EXPECT_EQ(pool.topLevelItem(i)->text(0), QString("job %1").arg(i));
        EXPECT_EQ(pool.itemWidget(pool.topLevelItem(i), 1), pool.barOf(t[i]));
        EXPECT_TRUE(pool.barOf(t[i])->autoFillBackground());
    }

    t[0]->progress = 40;
    t[1]->progress = 75;
    t[2]->progress = 30; // not started: the bar shows what the task says
    EXPECT_EQ(pool.barOf(t[0])->value(), 0);
    pool.slot_status_up();
    EXPECT_EQ(pool.barOf(t[0])->value(), 40);
    EXPECT_EQ(pool.barOf(t[1])->value(), 75);
    EXPECT_EQ(pool.barOf(t[2])->value(), 30);
    t[2]->progress = 0;

    QPointer<QProgressBar> bar0 = pool.barOf(t[0]);
    t[0]->release();
    ASSERT_TRUE(waitGone({t[0]}));
    EXPECT_TRUE(bar0.isNull());
    EXPECT_TRUE(pool.isStarted(t[2]));
    EXPECT_EQ(pool.runningCount(), 2);
    EXPECT_EQ(pool.topLevelItemCount(), 2);
    EXPECT_EQ(empty.count(), 0);

    t[1]->release();
    t[2]->release();
    ASSERT_TRUE(waitGone({t[1], t[2]}));
    QTest::qWait(20);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_FALSE(pool.statusTimer().isActive());
    EXPECT_EQ(pool.topLevelItemCount(), 0);
    EXPECT_EQ(pool.taskCount(), 0);
    EXPECT_EQ(deleted.load(), 3);
}

TEST(TaskPool, WaitingTasksStartInTheOrderAdded)
{
    QObject library;
    TaskPoolControl pool(nullptr, 1);
    std::vector<QPointer<BlockingTask>> t;
    for (int i = 0; i < 6; ++i) {
        t.push_back(new BlockingTask(&library));
        pool.addTask(t.back());
    }
    for (int i = 0; i < 6; ++i) {
        for (int j = i + 1; j < 6; ++j)
            EXPECT_FALSE(pool.isStarted(t[size_t(j)])) << i << " " << j;
        ASSERT_TRUE(pool.isStarted(t[size_t(i)])) << i;
        EXPECT_EQ(pool.runningCount(), 1);
        t[size_t(i)]->release();
        ASSERT_TRUE(waitGone({t[size_t(i)]}));
    }
}

// Closing: waiting tasks get the flag and stay; the late finished of a
// running task starts none of them; the pool then reports empty.
TEST(TaskPool, StopAllStopsRunningTasksAndNeverStartsWaitingOnes)
{
    QObject library;
    TaskPoolControl pool(nullptr, 1);
    QSignalSpy empty(&pool, &TaskPoolControl::signal_empty);
    QPointer<BlockingTask> running = new BlockingTask(&library);
    QPointer<BlockingTask> waiting = new BlockingTask(&library);
    pool.addTask(running);
    pool.addTask(waiting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->ran.load(); }, 10000));

    pool.stopAll();
    EXPECT_TRUE(running->isFinished()); // waited for, not yet handled
    EXPECT_TRUE(waiting->abort.load());
    EXPECT_FALSE(pool.isStarted(waiting));
    EXPECT_EQ(pool.topLevelItemCount(), 2);

    ASSERT_TRUE(waitGone({running}));
    QTest::qWait(20);
    ASSERT_FALSE(waiting.isNull());
    EXPECT_FALSE(waiting->ran.load());
    EXPECT_FALSE(waiting->isRunning());
    EXPECT_TRUE(pool.contains(waiting));
    EXPECT_EQ(pool.topLevelItemCount(), 1);
    EXPECT_EQ(pool.runningCount(), 0);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_FALSE(pool.statusTimer().isActive());

    // A task already stopped when it comes is not started either.
    BlockingTask *late = new BlockingTask(&library);
    late->abort = true;
    pool.addTask(late);
    EXPECT_FALSE(pool.isStarted(late));
}

TEST(TaskPool, IgnoresFinishedOfTasksItDoesNotHold)
{
    QObject library;
    TaskPoolControl pool(nullptr, 2);
    QSignalSpy empty(&pool, &TaskPoolControl::signal_empty);
    QPointer<BlockingTask> held = new BlockingTask(&library);
    pool.addTask(held);
    QPointer<BlockingTask> stranger = new BlockingTask(&library);
    QObject::connect(stranger, &QThread::finished, &pool, &TaskPoolControl::slot_finished);
    stranger->start();
    stranger->release();
    ASSERT_TRUE(stranger->wait(10000));
    stranger->waitEnded();
    QTest::qWait(50);
    EXPECT_FALSE(stranger.isNull());
    EXPECT_FALSE(held.isNull());
    EXPECT_EQ(pool.runningCount(), 1);
    EXPECT_EQ(pool.topLevelItemCount(), 1);
    EXPECT_EQ(empty.count(), 0);
    pool.slot_finished(); // no sender at all
    EXPECT_EQ(pool.runningCount(), 1);
    held->release();
    ASSERT_TRUE(waitGone({held}));
}

// The pool going away stops and waits for its tasks but deletes none: the
// late finished is no longer handled, and the parent deletes them.
TEST(TaskPool, DestructorWaitsAndLeavesTasksToTheirParent)
{
    QObject library;
    QPointer<BlockingTask> running = new BlockingTask(&library);
    QPointer<BlockingTask> waiting = new BlockingTask(&library);
    {
        TaskPoolControl pool(nullptr, 1);
        pool.addTask(running);
        pool.addTask(waiting);
    }
    EXPECT_TRUE(running->isFinished());
    QTest::qWait(20);
    EXPECT_FALSE(running.isNull());
    EXPECT_FALSE(waiting.isNull());
    EXPECT_TRUE(waiting->abort.load());
}

// At exit the library (the tasks' parent) may be deleted before the pool:
// the pool forgets those tasks instead of touching them afterwards.
TEST(TaskPool, TasksDeletedByTheirParentLeaveThePool)
{
    TaskPoolControl pool(nullptr, 1);
    auto library = std::make_unique<QObject>();
    QPointer<BlockingTask> running = new BlockingTask(library.get());
    pool.addTask(running);
    pool.addTask(new BlockingTask(library.get()));
    pool.addTask(new BlockingTask(library.get()));
    pool.stopAll();
    library.reset();
    EXPECT_EQ(pool.taskCount(), 0);
    EXPECT_EQ(pool.topLevelItemCount(), 0);
    EXPECT_EQ(pool.runningCount(), 0);
    pool.stopAll();
    QTest::qWait(20); // the dead task's queued finished goes nowhere
}

// Five real signing tasks, two at a time, as the library hands them over.
TEST(TaskPool, SignsFiveFilesEndToEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QObject library;
    TaskPoolControl pool(nullptr, 2);
    QSignalSpy empty(&pool, &TaskPoolControl::signal_empty);
    std::map<QString, QString> expected, got;
    int completions = 0;
    const int sizes[] = {0, 1, 70000, 4 * 1024 * 1024 + 3, 300};
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QString("game%1.bin").arg(i));
        writeWholeFile(path.toStdString(), pseudoRandomBytes(size_t(sizes[i]), uint32_t(i)));
        AFile *f = new AFile(AString(path));
        f->open(AFileProto::Read);
        dumpAdapter *adapter = new dumpAdapter(f);
        {
            AFile *g = new AFile(AString(path));
            g->open(AFileProto::Read);
            dumpAdapter fresh(g);
            expected[path] = QString::fromStdString(hexOf(fresh.computeSignature(false).pack()));
        }
        auto *task = new dlTaskAddFile(&library, adapter, path, i);
        QObject::connect(task, &dlTaskAddFile::signal_fileComplete, &library,
                         [&](QString p, int, QString hex) {
                             got[p] = hex;
                             ++completions;
                         });
        pool.addTask(task);
    }
    EXPECT_EQ(pool.runningCount(), 2);
    ASSERT_TRUE(empty.wait(20000));
    QTest::qWait(20);
    EXPECT_EQ(completions, 5);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_EQ(pool.topLevelItemCount(), 0);
    EXPECT_EQ(library.children().size(), 0);
}
