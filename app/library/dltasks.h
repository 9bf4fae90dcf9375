// The library's three background jobs, each a TaskBase that owns the
// adapter (dumpAdapter) the library hands it and uses it from its own
// thread only:
//  - dlTaskAddFile signs a dump being added: one pass over the data view in
//    4 MiB chunks feeds SHA-1 and MD5, the adapter adds its own fast MD5,
//    and signal_fileComplete carries the packed signature as lower-case hex.
//    A short read or an abort puts the adapter back where it was; a read
//    that fails (not an abort) sends signal_fileFailed with the reason, so
//    that no signature of part of the data is ever filed.
//  - dlTaskMkBinar packs the data view into a BINAR-Z archive (binArWrite)
//    and sends signal_binarComplete on success only; a failed or stopped
//    run leaves no archive.
//  - dlTaskRip copies the data view, from the adapter's position, into a
//    plain file in 64 KiB pieces, written beside it and renamed into place
//    (ASaveFile: a link at the name is replaced, never written through).
//    It ignores the abort flag: a copy always runs to its end; a source
//    that ends early leaves what was copied, a failed write leaves the
//    target as it was.
//  - dlTaskIso writes the complete ISO of a short 3DO disc image that the
//    repair command was told to fix (dumpAdapter3DOcd::writeIso), through
//    a temporary file renamed when whole, polling the abort flag; it sends
//    signal_isoComplete with the result, false also when stopped, and the
//    reason when the ISO could not be written.
// A pack or copy whose target cannot be written sends signal_writeFailed
// (TaskBase) with its name and the system's error number; a stop sends
// nothing.  No job makes a text: the translation table is the GUI thread's.  A job that completes
// deletes its adapter before it signals; otherwise the adapter goes with the
// task.  The jobs show no messages and log nothing.
#pragma once

#include <QString>

#include "taskpool.h"

class dumpAdapter;
class dumpAdapter3DOcd;

class dlTaskAddFile : public TaskBase
{
    Q_OBJECT

public:
    static constexpr int Chunk = 4 * 1024 * 1024;

    dlTaskAddFile(QObject *parent, dumpAdapter *adapter, QString path, int mediaSlot);
    ~dlTaskAddFile() override;

    // "CRC - " and the base name of the path.
    QString name() const override;

    dumpAdapter *adapter;
    QString path;
    int32_t mediaSlot;

signals:
    void signal_fileComplete(QString path, int mediaSlot, QString packedSignature);
    // The image could not be read to its end: why, untranslated.
    void signal_fileFailed(QString path, int mediaSlot, QString reason);

protected:
    void run() override;
};

class dlTaskMkBinar : public TaskBase
{
    Q_OBJECT

public:
    dlTaskMkBinar(QObject *parent, dumpAdapter *adapter, QString target, QString platform,
                  QString slotName, int mediaSlot);
    ~dlTaskMkBinar() override;

    // "PACK - " and the base name of the target.
    QString name() const override;

    dumpAdapter *adapter;
    QString target;
    QString platform;
    QString slotName;
    int32_t mediaSlot;

signals:
    void signal_binarComplete(QString path, int mediaSlot);

protected:
    void run() override;
};

class dlTaskRip : public TaskBase
{
    Q_OBJECT

public:
    static constexpr int Piece = 65536;

    dlTaskRip(QObject *parent, dumpAdapter *adapter, QString target);
    ~dlTaskRip() override;

    // "RIP - " and the base name of the target.
    QString name() const override;

    dumpAdapter *adapter;
    QString target;

protected:
    void run() override;
};

class dlTaskIso : public TaskBase
{
    Q_OBJECT

public:
    // adapter: made in mode 1 with an ISO target chosen (owned).
    dlTaskIso(QObject *parent, dumpAdapter3DOcd *adapter);
    ~dlTaskIso() override;

    // "ISO - " and the base name of the target.
    QString name() const override;

    dumpAdapter3DOcd *adapter;
    QString target;

signals:
    // error: the system's error number when the file could not be
    // written; 0 when it was, or the source or a stop ended the run.
    void signal_isoComplete(QString target, bool written, int error);

protected:
    void run() override;
};
