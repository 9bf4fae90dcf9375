/*
 * Runs a file thread that moves bytes between one file and two single-producer single-consumer
 * rings, steered by a state handshake. Client calls go through setState, which passes through Idle
 * and naps until run() copies requestedState into currentState. Each pass of run() drains the
 * write ring while in Write, performs a pending Seek, Size or Truncate before acknowledging it, or
 * fills the read ring while in ReadAhead. Seek positions travel in through the write ring and
 * sizes come back through the read ring, each as 8 little-endian bytes. A failure is kept once as
 * an errno and turned into text only by failure() on the caller's thread.
 */
#include "streamer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "afile.h"

namespace {

// The single 1 ms sleep behind every wait loop on both threads; nothing blocks on a condition
// variable.
void nap() { QThread::msleep(1); }

} // namespace

Streamer::Ring::Ring(int capacity)
    : buffer(nullptr), size(std::min(std::max(capacity, 65536), 0x7FFFFFFE) + 1)
{
    buffer = new uint8_t[size_t(size)];
}

Streamer::Ring::~Ring() { delete[] buffer; }

int Streamer::Ring::used() const
{
    const int h = head.load(std::memory_order_acquire);
    const int t = tail.load(std::memory_order_acquire);
    // Head is the producer's next slot and tail the consumer's; when head has wrapped below tail,
    // adding size corrects the difference: size 10, head 2, tail 8 gives 2 - 8 + 10 = 4 used
    // bytes.
    return h >= t ? h - t : h - t + size;
}

Streamer::Streamer(const QString &name, int writeCapacity, int readCapacity, Opening how)
    : wr(writeCapacity), rd(readCapacity), fileName(name), opening(how)
{
}

Streamer::~Streamer()
{
    // This only raises the flag; wait() then joins once run() has flushed a pending write ring and
    // closed the file.
    stop();
    if (isRunning())
        wait();
}

QString Streamer::failure() const
{
    // The errno is made into text here, on the calling thread; the acquire in failed() makes the
    // errno stored before the flag visible.
    return failed() ? fileErrorText(failureError(), AString(fileName)).toQString() : QString();
}

namespace {

int64_t changeNs(const struct stat &st)
{
    // Status-change time in nanoseconds; a file whose metadata or contents changed after the
    // thread ended no longer matches the recorded value.
    return int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

} // namespace

bool Streamer::removeCreated()
{
    // The identity fields are written by run() on its way out and are published only through the
    // acquire load of created.
    if (isRunning() || !created.load(std::memory_order_acquire))
        return false;
    const AString name(fileName);
    struct stat st;
    // lstat does not follow a link, so a link or a different file at the name (other device, inode
    // or change time) is left alone.
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        uint64_t(st.st_dev) != createdDevice || uint64_t(st.st_ino) != createdInode ||
        changeNs(st) != createdChangeNs)
        return false;
    // Cleared before the unlink, so a second call returns false even when this unlink fails.
    created.store(false, std::memory_order_relaxed);
    return ::unlink(name.constData()) == 0;
}

void Streamer::waitFor(int state)
{
    // Callers wait only while the thread runs, since nothing else ever changes currentState.
    while (currentState.load(std::memory_order_acquire) != state)
        nap();
}

void Streamer::setState(int state)
{
    const int requested = requestedState.load(std::memory_order_relaxed);
    // This compares against the requested state, not the acknowledged one, so a repeated request
    // returns at once.
    if (requested == state)
        return;
    // Nothing written may be lost: drain before leaving the write state.
    if (requested == Write)
        while (wr.used() != 0 && isRunning())
            nap();
    requestedState.store(Idle, std::memory_order_release);
    if (isRunning())
        waitFor(Idle);
    // The thread is idle: drop the read-ahead bytes.
    rd.tail.store(rd.head.load(std::memory_order_acquire), std::memory_order_release);
    requestedState.store(state, std::memory_order_release);
    // Seek, Size and Truncate are not waited for here: seek first has to supply its position
    // bytes, and size and truncate wait on their own.
    if ((state == ReadAhead || state == Write) && isRunning())
        waitFor(state);
}

void Streamer::seek(int64_t position)
{
    setState(Seek);
    uint8_t bytes[8];
    // Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(uint64_t(position) >> (8 * i));
    if (wr.freeBytes() > 7) {
        int h = wr.head.load(std::memory_order_relaxed);
        for (int i = 0; i < 8; ++i) {
            wr.buffer[h] = bytes[i];
            h = (h + 1) % wr.size;
        }
        // The release store publishes all 8 bytes together, and the thread seeks only once
        // wr.used() is exactly 8.
        wr.head.store(h, std::memory_order_release);
    }
    // When the thread acknowledges, it has seeked and has already emptied these bytes from the
    // write ring.
    if (isRunning())
        waitFor(Seek);
    setState(Idle);
}

void Streamer::truncate()
{
    setState(Truncate);
    if (isRunning())
        waitFor(Truncate);
    setState(Idle);
}

int64_t Streamer::size()
{
    setState(Size);
    // This waits for all 8 size bytes, or for the thread to end; whatever arrived is decoded, and
    // no bytes give 0.
    while (rd.used() <= 7) {
        if (!isRunning())
            break;
        nap();
    }
    uint64_t value = 0;
    int t = rd.tail.load(std::memory_order_relaxed);
    const int n = std::min(rd.used(), 8);
    for (int i = 0; i < n; ++i) {
        value |= uint64_t(rd.buffer[t]) << (8 * i);
        t = (t + 1) % rd.size;
    }
    rd.tail.store(t, std::memory_order_release);
    setState(Idle);
    return int64_t(value);
}

int Streamer::read(void *buffer, int n)
{
    // Entering ReadAhead from another state resets the read ring, so reading continues from the
    // file's current position.
    setState(ReadAhead);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    int copied = 0;
    while (copied < n) {
        const int h = rd.head.load(std::memory_order_acquire);
        const int t = rd.tail.load(std::memory_order_relaxed);
        if (h == t) {
            // The flag is published after the last head: re-check the ring
            // after seeing it.
            if (endOfFile.load(std::memory_order_acquire) || !isRunning()) {
                if (rd.head.load(std::memory_order_acquire) == t)
                    break;
                continue;
            }
            nap();
            continue;
        }
        // One contiguous piece, up to head or up to the ring's end when head has wrapped: with
        // size 100, tail 90 and head 10, at most 10 bytes are copied, and the next pass starts at
        // 0.
        const int piece = std::min(n - copied, (h > t ? h : rd.size) - t);
        std::memcpy(out + copied, rd.buffer + t, size_t(piece));
        copied += piece;
        rd.tail.store((t + piece) % rd.size, std::memory_order_release);
    }
    return copied;
}

bool Streamer::atEnd() const
{
    // True only when the thread has reached the end and every read-ahead byte has been taken.
    return endOfFile.load(std::memory_order_acquire) && rd.used() == 0;
}

int Streamer::write(const void *data, int n)
{
    setState(Write);
    const uint8_t *in = static_cast<const uint8_t *>(data);
    int done = 0;
    while (done < n) {
        const int t = wr.tail.load(std::memory_order_acquire);
        const int h = wr.head.load(std::memory_order_relaxed);
        const int freeBytes = wr.freeBytes();
        if (freeBytes == 0) {
            if (!isRunning())
                break; // nobody empties the ring; the bytes are lost
            nap();
            continue;
        }
        // One contiguous free piece: up to the ring's end, or up to tail - 1.
        int piece = h >= t ? wr.size - h - (t == 0 ? 1 : 0) : t - 1 - h;
        piece = std::min(piece, n - done);
        std::memcpy(wr.buffer + h, in + done, size_t(piece));
        done += piece;
        wr.head.store((h + piece) % wr.size, std::memory_order_release);
    }
    return n;
}

void Streamer::run()
{
    AFile file{AString(fileName)};
    // The first failure is kept with its number; the flag publishes it.
    // No text is made here: the translation table is the GUI thread's.
    auto failWith = [&](int error) {
        if (ioFailed.load(std::memory_order_relaxed))
            return;
        ioErrno.store(error, std::memory_order_relaxed);
        ioFailed.store(true, std::memory_order_release);
    };
    // Why the file cannot be written (0: it can).
    int readOnlyError = 0;
    bool madeHere = false;
    if (opening == CreateNew) {
        // A failed exclusive create is recorded with its errno, and the thread then runs with no
        // open file: reads reach the end at once and writes are dropped.
        if (!file.open(AFileProto::Read | AFileProto::Write | AFileProto::Append | AFileProto::Exclusive)) {
            failWith(errno);
        } else {
            // What was made here, so that a refused start removes only it.
            struct stat st;
            if (::lstat(AString(fileName).constData(), &st) == 0) {
                createdDevice = uint64_t(st.st_dev);
                createdInode = uint64_t(st.st_ino);
                madeHere = true;
            }
        }
    } else {
        // A played file that is gone is never made anew (nor where a link at
        // its name leads).  One that cannot be written may still be read (a
        // replay from a read-only file or folder); writing it fails with the
        // open's reason.
        const bool present = AFile::exists(AString(fileName));
        if (!present || !file.open(AFileProto::Read | AFileProto::Write | AFileProto::Append)) {
            // Kept for later: a read-only open still succeeds, and this errno is reported only
            // when a write or truncate is attempted.
            readOnlyError = present ? errno : ENOENT;
            if (!file.open(AFileProto::Read))
                failWith(readOnlyError);
        }
    }
    // Decided once, from the mode the file actually got.
    const bool writable = file.openMode() & AFileProto::Write;

    // Writes one contiguous used piece of the write ring.
    auto writePiece = [&]() {
        const int h = wr.head.load(std::memory_order_acquire);
        const int t = wr.tail.load(std::memory_order_relaxed);
        const int piece = (h >= t ? h : wr.size) - t;
        const uint8_t *bytes = wr.buffer + t;
        // With a read-only file the first write becomes a failure; with no open file at all,
        // nothing is recorded.
        if (file.openMode() && !writable)
            failWith(readOnlyError);
        // Nothing after a failure: the file keeps what it held whole.
        for (int left = piece; writable && !ioFailed.load(std::memory_order_relaxed) && left > 0;) {
            // A short write is followed by another, which gives the reason.
            const int32_t n = file.write(bytes, left);
            if (n <= 0) {
                failWith(n < 0 ? errno : EIO);
                break;
            }
            bytes += n;
            left -= n;
        }
        // Tail moves over the whole piece even when nothing was written, so the client never stays
        // blocked on a full ring after a failure.
        wr.tail.store((t + piece) % wr.size, std::memory_order_release);
    };

    for (;;) {
        const int current = currentState.load(std::memory_order_relaxed);
        if (stopRequested.load(std::memory_order_acquire)) {
            // A stop in Write flushes everything still in the ring before the file is closed.
            while (current == Write && wr.used() != 0)
                writePiece();
            file.close();
            // The made file as it is now, while still the one at the name.
            struct stat st;
            if (madeHere && ::lstat(AString(fileName).constData(), &st) == 0 &&
                uint64_t(st.st_dev) == createdDevice && uint64_t(st.st_ino) == createdInode) {
                createdChangeNs = changeNs(st);
                created.store(true, std::memory_order_release);
            }
            return;
        }
        // Draining comes before any state change, and setState also waits for it, so a switch
        // never drops written bytes.
        if (current == Write && wr.used() != 0) {
            writePiece();
            continue;
        }
        const int requested = requestedState.load(std::memory_order_acquire);
        if (current != requested) {
            bool ready = true;
            switch (requested) {
            case Seek:
                // Not ready until the client has pushed all 8 position bytes; a later pass tries
                // again.
                if (wr.used() != 8) {
                    ready = false;
                    break;
                }
                {
                    uint64_t position = 0;
                    int t = wr.tail.load(std::memory_order_relaxed);
                    for (int i = 0; i < 8; ++i) {
                        position |= uint64_t(wr.buffer[t]) << (8 * i);
                        t = (t + 1) % wr.size;
                    }
                    file.seek(int64_t(position));
                }
                break;
            case Size:
                if (rd.freeBytes() > 7) {
                    // A negative size is sent as 0.
                    const uint64_t value = uint64_t(std::max<int64_t>(file.size(), 0));
                    int h = rd.head.load(std::memory_order_relaxed);
                    for (int i = 0; i < 8; ++i) {
                        rd.buffer[h] = uint8_t(value >> (8 * i));
                        h = (h + 1) % rd.size;
                    }
                    rd.head.store(h, std::memory_order_release);
                }
                break;
            case Truncate:
                if (writable) {
                    errno = 0;
                    // The cut is made at the current position, and then the position moves to the
                    // new end so later writes land there.
                    if (!file.truncate(file.pos()))
                        failWith(errno);
                    file.seek(file.size());
                } else if (file.openMode()) {
                    failWith(readOnlyError);
                }
                break;
            default:
                break;
            }
            if (ready) {
                // Acknowledging clears the end flag and empties the write ring, which consumes the
                // seek bytes; currentState is published last, with release.
                endOfFile.store(false, std::memory_order_release);
                wr.tail.store(wr.head.load(std::memory_order_acquire), std::memory_order_release);
                currentState.store(requested, std::memory_order_release);
                continue;
            }
        } else if (current == ReadAhead && rd.freeBytes() > 0
                   && !endOfFile.load(std::memory_order_relaxed)) {
            const int h = rd.head.load(std::memory_order_relaxed);
            const int t = rd.tail.load(std::memory_order_acquire);
            // One contiguous free piece, keeping the slot before tail empty: with size 100, head
            // 90 and tail 0, at most 9 bytes are read.
            const int piece = h < t ? t - 1 - h : rd.size - h - (t == 0 ? 1 : 0);
            const int32_t n = file.openMode() ? file.read(rd.buffer + h, piece) : -1;
            if (n > 0) {
                // The head first: a reader that sees the flag sees the bytes.
                rd.head.store(int((h + n) % rd.size), std::memory_order_release);
                if (file.pos() >= file.size())
                    endOfFile.store(true, std::memory_order_release);
            } else {
                // A zero read, an error or no open file also ends the read-ahead, so read() stops
                // instead of waiting forever.
                endOfFile.store(true, std::memory_order_release);
            }
            continue;
        }
        // Nothing to do on this pass: idle, a state that is not ready yet, a full read ring, or
        // the end already reached.
        nap();
    }
}
