#ifndef ATRING_H
#define ATRING_H

// Fixed ring of slots with a write and a read index.  One slot always stays
// free, so a ring of size slots holds at most size - 1 entries.  The indices
// are atomics so that each use reads them anew; nothing here is a
// read-modify-write, and one reader at a time takes entries.

#include <atomic>
#include <cstdint>
#include <limits>
#include <new>

template <typename T>
class ATRing
{
public:
    explicit ATRing(int32_t n)
        : storage(new T[slotCount(n)]()), size(int32_t(slotCount(n))), writeIndex(0), readIndex(0)
    {
    }
    ~ATRing() { delete[] storage; } // slots go from the highest down
    ATRing(const ATRing &) = delete;
    ATRing &operator=(const ATRing &) = delete;

    int32_t slots() const noexcept { return size; }
    int32_t writePos() const noexcept { return writeIndex.load(); }
    int32_t readPos() const noexcept { return readIndex.load(); }

    int32_t count() const noexcept
    {
        const int32_t w = writeIndex.load();
        const int32_t r = readIndex.load();
        return w >= r ? w - r : size - r + w;
    }
    bool isEmpty() const noexcept { return writeIndex.load() == readIndex.load(); }

    // Entry at a position counted from the oldest (0 <= position < count).
    // Positions outside that range wrap around the ring like the indices.
    T &at(int32_t position) noexcept
    {
        int64_t slot = (int64_t(readIndex.load()) + position) % size;
        if (slot < 0)
            slot += size;
        return storage[slot];
    }

    // Takes the oldest entry; on an empty ring returns the slot at the read
    // index and changes nothing.
    T pop()
    {
        const int32_t r = readIndex.load();
        T v(storage[r]);
        if (count() != 0)
            readIndex.store((r + 1) % size);
        return v;
    }

    // Stores an entry after the newest; a full ring refuses it.
    bool push(const T &v)
    {
        const int32_t w = writeIndex.load();
        const int32_t next = (w + 1) % size;
        if (next == readIndex.load())
            return false;
        storage[w] = v;
        writeIndex.store(next);
        return true;
    }

private:
    // n entries need n + 1 slots; a count past the signed 32-bit range is refused.
    static size_t slotCount(int32_t n)
    {
        if (n == std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        return size_t(n < 0 ? 0 : n) + 1;
    }

    T *storage;
    int32_t size;
    std::atomic<int32_t> writeIndex;
    std::atomic<int32_t> readIndex;
};

#endif // ATRING_H
