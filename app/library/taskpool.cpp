#include "taskpool.h"

TaskPoolControl::TaskPoolControl(QWidget *parent) : QWidget(parent) {}

TaskPoolControl::~TaskPoolControl()
{
    stopAll();
}

void TaskPoolControl::addTask(TaskBase *task)
{
    if (!task)
        return;
    task->setParent(this);
    tasks.append(task);
    connect(task, &QThread::finished, this, &TaskPoolControl::taskFinished, Qt::QueuedConnection);
    task->start();
}

void TaskPoolControl::stopAll()
{
    for (TaskBase *task : tasks)
        task->aborted = true;
    for (TaskBase *task : tasks)
        task->wait();
}

void TaskPoolControl::taskFinished()
{
    TaskBase *task = qobject_cast<TaskBase *>(sender());
    if (!task || !tasks.removeOne(task))
        return;
    task->deleteLater();
    if (tasks.isEmpty())
        emit signal_empty();
}
