// The background tasks of the library and their list widget.
//
// TaskBase is one job on a thread of its own: the owner sets its name, the
// job polls `aborted` and ends early when it is set. TaskPoolControl lists
// the tasks handed to it, takes ownership, starts each at once and reports
// signal_empty when the last one has ended.
//
// This is the part the main window uses (addTask, stopAll, signal_empty);
// the task rows with their progress bars and the limit of running tasks come
// with the library's tasks. GUI thread only; the tasks report back through
// queued signals.
#pragma once

#include <QList>
#include <QString>
#include <QThread>
#include <QWidget>

#include <atomic>

class TaskBase : public QThread
{
    Q_OBJECT

public:
    explicit TaskBase(QObject *parent = nullptr) : QThread(parent) {}

    QString taskName;
    std::atomic<bool> aborted{false};
};

class TaskPoolControl : public QWidget
{
    Q_OBJECT

public:
    explicit TaskPoolControl(QWidget *parent = nullptr);
    ~TaskPoolControl() override;

    // Takes ownership and starts the task.
    void addTask(TaskBase *task);
    // Tells every task to abort and waits until each has ended.
    void stopAll();
    // Tasks not yet finished.
    int pending() const { return tasks.size(); }

signals:
    void signal_empty();

private slots:
    void taskFinished();

private:
    QList<TaskBase *> tasks;
};
