#include "taskpool.h"

#include <QHeaderView>
#include <QProgressBar>
#include <QTreeWidgetItem>

#include "atranslation.h"

namespace {

QString tr8(const char *russian)
{
    return translate(AString(russian)).toQString();
}

} // namespace

TaskBase::TaskBase(QObject *parent) : QThread(parent)
{
    connect(this, &QThread::finished, this, [this] { ended.store(true, std::memory_order_release); },
            Qt::DirectConnection);
}

void TaskBase::waitEnded()
{
    wait();
    (void)ended.load(std::memory_order_acquire);
}

QString TaskBase::name() const
{
    return QStringLiteral("Unknown");
}

TaskPoolControl::TaskPoolControl(QWidget *parent, int idealThreads)
    : QTreeWidget(parent), limit(idealThreads < 1 ? 1 : idealThreads)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setColumnCount(2);
    setHeaderLabels(QStringList() << tr8("Операция") << tr8("Статус"));
    timer.setInterval(1000);
    connect(&timer, &QTimer::timeout, this, &TaskPoolControl::slot_status_up);
}

TaskPoolControl::~TaskPoolControl()
{
    closing = true;
    stopAll();
    // Tasks still listed belong to their parents; stop hearing of them.
    for (TaskBase *task : order)
        disconnect(task, nullptr, this, nullptr);
    tasks.clear();
    order.clear();
}

bool TaskPoolControl::isStarted(TaskBase *task) const
{
    const auto it = tasks.constFind(task);
    return it != tasks.constEnd() && it->started;
}

QTreeWidgetItem *TaskPoolControl::rowOf(TaskBase *task) const
{
    return tasks.value(task).row;
}

QProgressBar *TaskPoolControl::barOf(TaskBase *task) const
{
    return tasks.value(task).bar;
}

void TaskPoolControl::addTask(TaskBase *task)
{
    if (!task || tasks.contains(task))
        return;
    Entry entry;
    entry.row = new QTreeWidgetItem(invisibleRootItem());
    entry.bar = new QProgressBar(this);
    entry.bar->setAutoFillBackground(true);
    entry.bar->setRange(0, 100);
    entry.bar->setValue(0);
    setItemWidget(entry.row, 1, entry.bar);
    entry.row->setText(0, task->name());
    // A task deleted elsewhere (its parent, the library, may go first at
    // exit) must not stay in the map.
    connect(task, &QObject::destroyed, this, [this, task] { forget(task); });
    if (running < limit)
        startTask(task, entry);
    tasks.insert(task, entry);
    order.append(task);
}

bool TaskPoolControl::startTask(TaskBase *task, Entry &entry)
{
    // A stopped task is never started: the pool is closing, and whatever it
    // would do (a rip ignores the flag) would outlive the window.
    if (entry.started || task->abort.load(std::memory_order_relaxed))
        return false;
    connect(task, &QThread::finished, this, &TaskPoolControl::slot_finished);
    task->start(QThread::InheritPriority);
    entry.started = true;
    if (running == 0)
        timer.start();
    ++running;
    return true;
}

void TaskPoolControl::slot_status_up()
{
    for (auto it = tasks.begin(); it != tasks.end(); ++it)
        it->bar->setValue(it.key()->progress.load(std::memory_order_relaxed));
}

void TaskPoolControl::slot_finished()
{
    if (closing)
        return;
    TaskBase *task = qobject_cast<TaskBase *>(sender());
    if (!task)
        return;
    const auto it = tasks.find(task);
    if (it == tasks.end() || !it->started)
        return;
    const Entry entry = *it;
    tasks.erase(it);
    order.removeOne(task);
    delete entry.bar;
    delete entry.row;
    --running;
    disconnect(task, nullptr, this, nullptr);
    task->waitEnded();
    delete task;

    for (int i = 0; i < order.size() && running < limit; ++i)
        startTask(order[i], tasks[order[i]]);
    if (running == 0) {
        timer.stop();
        emit signal_empty();
    }
}

void TaskPoolControl::stopAll()
{
    for (TaskBase *task : order)
        task->abort.store(true, std::memory_order_relaxed);
    for (TaskBase *task : order)
        if (tasks.value(task).started)
            task->waitEnded();
}

void TaskPoolControl::forget(TaskBase *task)
{
    const auto it = tasks.find(task);
    if (it == tasks.end())
        return;
    // Deleted by its parent: it never ran, or its end was not handled yet
    // (a running QThread cannot be deleted); it no longer counts.
    const Entry entry = *it;
    tasks.erase(it);
    order.removeOne(task);
    delete entry.bar;
    delete entry.row;
    if (entry.started)
        --running;
    if (running == 0)
        timer.stop();
}
