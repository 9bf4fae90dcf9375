// A background task that runs until it is released or stopped, for the
// tests of the task pool and of what owns one (the main window's quit):
// `ran` says whether it was ever started, `abort` whether it was told to
// stop, and `deleted` (when given) counts its deletion.
#pragma once

#include <QString>
#include <QThread>

#include <atomic>
#include <utility>

#include "taskpool.h"

class BlockingTask : public TaskBase
{
public:
    explicit BlockingTask(QObject *parent = nullptr, std::atomic<int> *deleted = nullptr,
                          QString title = QStringLiteral("Blocking"))
        : TaskBase(parent), deleted(deleted), title(std::move(title))
    {
    }
    ~BlockingTask() override
    {
        if (deleted)
            ++*deleted;
    }
    QString name() const override { return title; }
    void release() { released.store(true); }

    std::atomic<bool> released{false};
    std::atomic<bool> ran{false};
    std::atomic<int> *deleted;
    QString title;

protected:
    void run() override
    {
        ran.store(true);
        while (!released.load() && !abort.load())
            QThread::msleep(1);
    }
};
