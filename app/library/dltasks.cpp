/*
 * Runs the library's background jobs on their own thread: signing a dump with SHA-1 and MD5,
 * packing it into an archive, copying it into a plain file and writing a repaired ISO. Each job
 * reads through the adapter it owns and reports progress, either through setProgress or through
 * the progress and abort members it hands down. The sign, pack and ISO jobs delete the adapter
 * once their work is done and clear the pointer before signalling, so the destructor, which
 * deletes whatever is left, never deletes it twice. A stop, read from aborted(), ends a job
 * without a failure signal.
 */
#include "dltasks.h"

#include <QFileInfo>

#include <string>
#include <vector>

#include "adigest.h"
#include "asavefile.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "dumpadapter_3do_cd.h"
#include "dumpsignature.h"

namespace {

// Computed in double so that done * 100 cannot overflow; 4194304 of 10485760 bytes gives 40. Both
// callers only reach it with a positive total.
int32_t percentOf(int64_t done, int64_t total)
{
    return int32_t(double(done) * 100.0 / double(total));
}

// Copies the UTF-16 code units with an explicit length, so no terminator is needed.
std::u16string units(const QString &text)
{
    return std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

} // namespace

// dlTaskAddFile

dlTaskAddFile::dlTaskAddFile(QObject *parent, dumpAdapter *adapter, QString path, int mediaSlot)
    : TaskBase(parent), adapter(adapter), path(std::move(path)), mediaSlot(mediaSlot)
{
}

dlTaskAddFile::~dlTaskAddFile()
{
    delete adapter;
}

QString dlTaskAddFile::name() const
{
    return QStringLiteral("CRC - ") + QFileInfo(path).baseName();
}

void dlTaskAddFile::run()
{
    if (aborted() || !adapter)
        return;
    // The position before the pass; every failure seeks back to it, and the fast MD5 is taken only
    // after returning there.
    const int64_t saved = adapter->pos();
    ADigest sha1(ADigest::SHA1);
    ADigest md5(ADigest::MD5);
    std::vector<unsigned char> buffer(Chunk);
    // A stop is the user's or the window's: only a failed read is reported.
    auto fail = [&](const AString &why) {
        adapter->seek(saved);
        if (!aborted())
            emit signal_fileFailed(path, mediaSlot, why.toQString());
    };

    // A data view that cannot be rewound or sized would be signed wrongly.
    const int64_t total = adapter->size();
    // A negative size or a failed rewind is refused before anything is read.
    if (total < 0 || !adapter->seek(0)) {
        fail(AString(dumpRefusal::Unreadable));
        return;
    }
    auto shortRead = [&](int64_t done) {
        fail(AString("файл не читается до конца: прочитано ") + AString::number(done) +
             AString(" байт из ") + AString::number(total));
    };
    int64_t remaining = total;
    int64_t done = 0;
    // Full chunks come first, then one shorter read for the tail: 10 MiB gives two 4 MiB chunks
    // and a 2 MiB tail. Progress is updated only after full chunks.
    while (remaining >= Chunk) {
        const int got = adapter->read(buffer.data(), Chunk);
        // A short read and a stop both end through shortRead, which rewinds; fail then signals
        // only when no stop was requested, so a stop ends silently.
        if (got != Chunk || aborted()) {
            // A negative read count adds nothing to the byte count reported.
            shortRead(done + (got > 0 ? got : 0));
            return;
        }
        sha1.update(buffer.data(), Chunk);
        md5.update(buffer.data(), Chunk);
        done += Chunk;
        remaining -= Chunk;
        setProgress(percentOf(done, total));
    }
    if (remaining > 0) {
        const int last = int(remaining);
        const int got = adapter->read(buffer.data(), last);
        if (got != last) {
            shortRead(done + (got > 0 ? got : 0));
            return;
        }
        sha1.update(buffer.data(), last);
        md5.update(buffer.data(), last);
    }

    dumpSignature signature;
    signature.sha1 = sha1.result();
    signature.md5 = md5.result();
    signature.size = adapter->size();
    adapter->seek(saved);
    signature.fastMd5 = adapter->fastMd5();

    // The adapter and the 4 MiB buffer are released before the signal; the swap frees the buffer's
    // storage, which clear() would keep.
    delete adapter;
    adapter = nullptr;
    std::vector<unsigned char>().swap(buffer);
    const AString hex = signature.pack().toHex();
    emit signal_fileComplete(path, mediaSlot, QString::fromLatin1(hex.constData(), hex.length()));
}

// dlTaskMkBinar

dlTaskMkBinar::dlTaskMkBinar(QObject *parent, dumpAdapter *adapter, QString target, QString platform,
                             QString slotName, int mediaSlot)
    : TaskBase(parent), adapter(adapter), target(std::move(target)), platform(std::move(platform)),
      slotName(std::move(slotName)), mediaSlot(mediaSlot)
{
}

dlTaskMkBinar::~dlTaskMkBinar()
{
    delete adapter;
}

QString dlTaskMkBinar::name() const
{
    return QStringLiteral("PACK - ") + QFileInfo(target).baseName();
}

void dlTaskMkBinar::run()
{
    if (!adapter)
        return;
    int error = 0;
    // binArWrite polls abort and writes into progress. A failure is signalled only when it set a
    // nonzero error and no stop was requested; on failure the adapter is left to the destructor.
    if (!binArWrite(adapter, AString(target), units(platform), units(slotName), &abort, &progress,
                    &error)) {
        if (error && !aborted())
            emit signal_writeFailed(target, error);
        return;
    }
    delete adapter;
    adapter = nullptr;
    emit signal_binarComplete(target, mediaSlot);
}

// dlTaskRip

dlTaskRip::dlTaskRip(QObject *parent, dumpAdapter *adapter, QString target)
    : TaskBase(parent), adapter(adapter), target(std::move(target))
{
}

dlTaskRip::~dlTaskRip()
{
    delete adapter;
}

QString dlTaskRip::name() const
{
    return QStringLiteral("RIP - ") + QFileInfo(target).baseName();
}

void dlTaskRip::run()
{
    if (!adapter)
        return;
    ASaveFile out{AString(target)};
    const int64_t total = adapter->size();
    std::vector<unsigned char> buffer(Piece);
    int64_t done = 0;
    // The output is opened once, and written carries the first failure: it stops the loop and
    // leads to signal_writeFailed with the output's error. A size of 0 or less skips the loop and
    // goes straight to commit.
    bool written = out.open();
    while (written && total > 0 && done < total) {
        // Set before each read, so it shows the share already copied and never reaches 100 inside
        // the loop.
        setProgress(percentOf(done, total));
        const int got = adapter->read(buffer.data(), Piece);
        // A source that ends early keeps what was copied.
        if (got < 1)
            break;
        written = out.write(buffer.data(), got);
        done += got;
    }
    if (!written || !out.commit())
        emit signal_writeFailed(target, out.error());
}

// dlTaskIso

dlTaskIso::dlTaskIso(QObject *parent, dumpAdapter3DOcd *adapter)
    : TaskBase(parent), adapter(adapter),
      target(adapter ? adapter->isoTargetPath().toQString() : QString())
{
}

dlTaskIso::~dlTaskIso()
{
    delete adapter;
}

QString dlTaskIso::name() const
{
    return QStringLiteral("ISO - ") + QFileInfo(target).baseName();
}

void dlTaskIso::run()
{
    if (!adapter)
        return;
    int error = 0;
    // A stop before the start skips writeIso entirely. The flag is read again afterwards, so a
    // stop during the write reports not written, with error 0.
    const bool written = !aborted() && adapter->writeIso(&abort, &progress, &error);
    delete adapter;
    adapter = nullptr;
    const bool stopped = aborted();
    emit signal_isoComplete(target, written && !stopped, stopped ? 0 : error);
}
