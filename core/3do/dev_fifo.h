// Byte ring buffer of the XBUS devices, a device so that its bytes and
// indices are part of the machine state.
//
// The owner pushes and takes; push refuses a full FIFO (the byte is lost),
// take from an empty one gives 0. A size-n FIFO keeps n + 1 slots ("Buffer")
// and holds n bytes. A restored state whose "Up" or "Down" index lies outside
// the buffer is refused.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "device.h"

template <typename T>
class devFIFO : public Device
{
public:
    devFIFO(const AString &name, Device *parent, int size)
        : Device(name, parent),
          capacity(uint32_t(size < 0 ? 0 : size) + 1),
          buffer(new T[capacity]()),
          up(0),
          down(0)
    {
        deviceBlock b;
        b.size = int32_t(capacity * sizeof(T));
        b.data = reinterpret_cast<uint8_t *>(buffer.get());
        blockMap.insert("Buffer", b);
        addBlock("Up", &up, sizeof up, "32");
        addBlock("Down", &down, sizeof down, "32");
    }

    void reset() override { clear(); }

    bool blockRestored(const AString &name) override
    {
        // A refused index is emptied too, so the FIFO stays usable if the
        // owner goes on after the failed restore.
        if (name == AString("Up") && up >= capacity) {
            clear();
            return false;
        }
        if (name == AString("Down") && down >= capacity) {
            clear();
            return false;
        }
        return true;
    }

    // Zeroes the bytes and empties the FIFO.
    void clear()
    {
        std::memset(static_cast<void *>(buffer.get()), 0, capacity * sizeof(T));
        up = 0;
        down = 0;
    }
    uint32_t count() const { return up >= down ? up - down : capacity - down + up; }
    bool isEmpty() const { return up == down; }
    bool isFull() const { return (up + 1) % capacity == down; }
    bool push(T v)
    {
        if (isFull())
            return false;
        buffer[up] = v;
        up = (up + 1) % capacity;
        return true;
    }
    // The oldest byte, 0 when empty.
    T take()
    {
        if (isEmpty())
            return T(0);
        const T v = buffer[down];
        down = (down + 1) % capacity;
        return v;
    }

    const uint32_t capacity;
    std::unique_ptr<T[]> buffer;   // "Buffer"
    uint32_t up;                   // "Up": write index
    uint32_t down;                 // "Down": read index
};
