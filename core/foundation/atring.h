#ifndef ATRING_H
#define ATRING_H

// Fixed ring of slots with a write and a read index.  One slot always stays
// free, so a ring of size slots holds at most size - 1 entries.  The indices
// are atomics so that each use reads them anew; nothing here is a
// read-modify-write, and one reader at a time takes entries.

#include <atomic>
#include <cstdint>

template <typename T>
class ATRing
{
public:
    explicit ATRing(int32_t n)
        : storage(new T[size_t(n < 0 ? 0 : n) + 1]()), size(n < 0 ? 1 : n + 1), writeIndex(0),
          readIndex(0)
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
    T &at(int32_t position) noexcept
    {
        return storage[(int64_t(readIndex.load()) + position) % size];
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
    T *storage;
    int32_t size;
    std::atomic<int32_t> writeIndex;
    std::atomic<int32_t> readIndex;
};

#endif // ATRING_H
