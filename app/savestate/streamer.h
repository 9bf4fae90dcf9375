// Streamer: the file thread of a recording.  It owns one file and moves bytes
// between it and two byte rings: a write ring that the emulation fills and
// the thread empties into the file, and a read-ahead ring that the thread
// fills from the file and the emulation drains.  The recorder and the player
// run on the GUI thread once a frame and touch only the rings, so a key frame
// or an input chunk costs a memory copy and the disk work stays here.
//
// The client (one thread) asks for a state and waits, in 1 ms sleeps, until
// the thread has taken it over: 0 idle, 1 seek (the position comes through
// the write ring as 8 bytes, little-endian), 2 read ahead, 3 write, 4 size
// (the size comes back through the read ring), 5 truncate at the current
// position.  Every switch passes through idle; leaving the write state first
// drains the write ring, entering any state but read-ahead drops read-ahead
// bytes.  Each ring is a single-producer single-consumer queue of c + 1 bytes
// (c at least 65,536) synchronised by acquire/release indices, without a lock.
//
// A new recording's file is made new (CreateNew: never opened through a
// link or over anything standing at its name); a played file is opened as
// it is, for reading and appending, or read-only when it cannot be written,
// and never made anew when it is gone.
// Writes land at the end (a client that writes after a seek cuts first).  A
// failed open reads as an empty file and loses what is written; the thread
// remembers the first failed open, write or cut with the system's error
// number (`failed`, `failureError`) so that the owner can tell it, and
// writes nothing after it.  A short write is followed by another, so the
// number is the system's (no space, the file-size limit).  The thread makes
// no text: `failure` puts the number in the user's words on the client's
// (GUI) thread.  `removeCreated` takes back a new file the thread made, for
// a recording refused at its start.  The destructor stops and joins the
// thread.
#pragma once

#include <atomic>
#include <cstdint>

#include <QString>
#include <QThread>

class Streamer : public QThread
{
    Q_OBJECT

public:
    enum State { Idle = 0, Seek = 1, ReadAhead = 2, Write = 3, Size = 4, Truncate = 5 };
    enum Opening { OpenExisting, CreateNew };

    Streamer(const QString &fileName, int writeCapacity, int readCapacity,
             Opening opening = OpenExisting);
    // Stops and joins the thread (a running QThread must not be destroyed).
    ~Streamer() override;

    Streamer(const Streamer &) = delete;
    Streamer &operator=(const Streamer &) = delete;

    void setState(int state);
    void pause() { setState(Idle); }
    // Asks the thread to end; returns at once.
    void stop() { stopRequested.store(true, std::memory_order_release); }
    void seek(int64_t position);
    void truncate();
    int64_t size();
    // n bytes, fewer only at the end of the file.
    int read(void *buffer, int n);
    bool atEnd() const;
    // Always the whole count (waits while the ring is full).
    int write(const void *data, int n);

    // The open or a write of the file failed (set by the thread).
    bool failed() const { return ioFailed.load(std::memory_order_acquire); }
    // The system's error number of the first failure; 0 while none.
    int failureError() const { return failed() ? ioErrno.load(std::memory_order_relaxed) : 0; }
    // Its reason in the user's words, empty while none.  GUI thread only.
    QString failure() const;
    // After the thread has ended: removes the file it made new (CreateNew),
    // when that very file still stands at the name.  False when it made
    // none or another file took the name.
    bool removeCreated();
    const QString &name() const { return fileName; }
    // Ring buffer sizes (capacity + 1).
    int writeRingSize() const { return wr.size; }
    int readRingSize() const { return rd.size; }

protected:
    void run() override;

private:
    struct Ring
    {
        explicit Ring(int capacity);
        ~Ring();
        uint8_t *buffer;
        int size;
        std::atomic<int> head{0};
        std::atomic<int> tail{0};
        int used() const;
        int freeBytes() const { return size - 1 - used(); }
    };

    std::atomic<bool> endOfFile{false};
    std::atomic<int> requestedState{0};
    std::atomic<int> currentState{0};
    std::atomic<bool> stopRequested{false};
    Ring wr;
    Ring rd;
    QString fileName;
    Opening opening;
    std::atomic<bool> ioFailed{false};
    std::atomic<int> ioErrno{0};      // written by the thread once, before ioFailed
    // The file the thread made new as it was when the thread ended: device,
    // inode and change time, published by the flag.
    std::atomic<bool> created{false};
    uint64_t createdDevice = 0;
    uint64_t createdInode = 0;
    int64_t createdChangeNs = 0;

    void waitFor(int state);
};
