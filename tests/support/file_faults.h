// File-system conditions for the tests of writers, made without privileges:
//  - FileSizeLimit: the process may write files up to a number of bytes
//    (RLIMIT_FSIZE) and SIGXFSZ is ignored, so a write beyond it fails with
//    EFBIG instead of killing the test; both come back at the end of scope.
//  - asOrdinaryUser: runs a job in a child process that has given up the
//    superuser's rights (as "nobody"), so that a folder or file without
//    write permission refuses it (EACCES) whoever runs the tests; the
//    child's exit code is the job's answer.
//  - SaveFileFault: makes a step of every ASaveFile fail with an error
//    number (a full disk, a quota, a read-only disk) while in scope.
//  - plantLinks: the links a hostile folder holds.
#pragma once

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "asavefile.h"

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit before{};
    void (*oldHandler)(int) = SIG_DFL;
};

// The job's answer (0-125) as the child's exit code; 126 when the child
// could not give up its rights, 127 when it did not exit normally.
inline int asOrdinaryUser(const std::function<int()> &job)
{
    const pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        _exit(job());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 127;
    return WEXITSTATUS(status);
}

class SaveFileFault
{
public:
    SaveFileFault(ASaveFile::Step step, int error)
    {
        s_step = step;
        s_error = error;
        ASaveFile::fault = [](ASaveFile::Step at, const AString &) { return at == s_step ? s_error : 0; };
    }
    ~SaveFileFault() { ASaveFile::fault = nullptr; }
    SaveFileFault(const SaveFileFault &) = delete;
    SaveFileFault &operator=(const SaveFileFault &) = delete;

private:
    static inline ASaveFile::Step s_step = ASaveFile::Create;
    static inline int s_error = 0;
};

// In `dir`: "victim.txt" holding `keep` ("keep" unless given), a link to it
// named `bait`, and "loop", a link to itself. Returns the victim's path,
// empty when the folder refused any of them.
inline QString plantLinks(const QString &dir, const QString &bait, const QByteArray &keep = "keep")
{
    const QDir d(dir);
    const QString victim = d.filePath(QStringLiteral("victim.txt"));
    QFile f(victim);
    if (!f.open(QIODevice::WriteOnly) || f.write(keep) != keep.size())
        return QString();
    f.close();
    if (!QFile::link(victim, d.filePath(bait)) ||
        !QFile::link(d.filePath(QStringLiteral("loop")), d.filePath(QStringLiteral("loop"))))
        return QString();
    return victim;
}
