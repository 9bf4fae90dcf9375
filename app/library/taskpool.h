// The library's background tasks and the list that runs them.
//
// TaskBase is one long job (signing, packing or copying a dump) on a thread
// of its own.  Its `progress` (0-100) is written by the job's thread and read
// by the pool's timer; `abort` is only ever set, by the pool, and polled by
// the job.  Both cross threads without a lock, hence the relaxed atomics.
// Results go back to the library through each job's completion signal,
// queued by the automatic connection; a job that fails or stops sends none,
// except signal_writeFailed for an output file that could not be written.
//
// TaskPoolControl is the task dock's two-column list: one row per task with
// its title and a progress bar refreshed every second while tasks run.  The
// main window hands it each task the library announces (addTask); at most
// `limit` tasks (the host's core count, at least 1) run at once, the others
// wait and are started in the order they were added as running ones end.
// A task is deleted by the pool once it has finished; one that never ran
// stays with its Qt parent (the library).  signal_empty says the last
// running task has ended with nothing left to start.  stopAll (window
// close) sets every abort flag and waits for the running tasks; after it no
// task is started any more.  GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <cstdint>

class QProgressBar;
class QTreeWidgetItem;

class TaskBase : public QThread
{
    Q_OBJECT

public:
    explicit TaskBase(QObject *parent = nullptr);

    // The title the pool shows.
    virtual QString name() const;
    // QThread::wait, then takes over what the thread did through `ended`:
    // Qt hands a finished thread over on futexes that race checkers do not
    // see.  Returns at once for a task never started.
    void waitEnded();

    std::atomic<int32_t> progress{0};
    std::atomic<bool> abort{false};

signals:
    // The job's output file could not be written: its name and the
    // system's error number (the receiver words it, fileErrorText); nothing
    // was left at that name.
    void signal_writeFailed(QString target, int error);

private:
    std::atomic<bool> ended{false}; // set by the thread as it emits finished

protected:
    void setProgress(int32_t percent) { progress.store(percent, std::memory_order_relaxed); }
    bool aborted() const { return abort.load(std::memory_order_relaxed); }
};

class TaskPoolControl : public QTreeWidget
{
    Q_OBJECT

public:
    // idealThreads: the host's core count; below 1 counts as 1.
    explicit TaskPoolControl(QWidget *parent = nullptr,
                             int idealThreads = QThread::idealThreadCount());
    ~TaskPoolControl() override;

    // Adds the task's row and starts it when fewer than `limit` run.  The
    // task stays its parent's; the pool deletes it once it has finished.
    void addTask(TaskBase *task);
    // Sets every task's abort flag and waits for the running ones; waiting
    // tasks keep their rows and are never started afterwards.
    void stopAll();

    int32_t taskLimit() const { return limit; }
    int32_t runningCount() const { return running; }
    bool isClosing() const { return closing; }
    // Tasks added and not yet finished, running or waiting.
    int taskCount() const { return tasks.size(); }
    bool contains(TaskBase *task) const { return tasks.contains(task); }
    bool isStarted(TaskBase *task) const;
    QTreeWidgetItem *rowOf(TaskBase *task) const;
    QProgressBar *barOf(TaskBase *task) const;
    const QTimer &statusTimer() const { return timer; }

signals:
    void signal_empty();

public slots:
    // Copies each task's progress into its row's bar.
    void slot_status_up();
    // A started task's thread has ended: drop its row, delete it, start
    // waiting tasks.
    void slot_finished();

private:
    struct Entry
    {
        QTreeWidgetItem *row = nullptr;
        QProgressBar *bar = nullptr;
        bool started = false;
    };

    bool startTask(TaskBase *task, Entry &entry);
    void forget(TaskBase *task);

    QTimer timer;
    bool closing = false;
    int32_t running = 0;
    int32_t limit = 1;
    QHash<TaskBase *, Entry> tasks;
    QList<TaskBase *> order; // the tasks of the map, as added
};
