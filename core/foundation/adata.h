#ifndef ADATA_H
#define ADATA_H

// AData: the copy-on-write byte array.
//
// A handle is one pointer to a reference-counted block {length, capacity,
// reference count, bytes}; it is never null.  A default byte array points at
// one process-wide empty block of capacity 0 that is never written, never
// counted and never freed, so an empty array costs no allocation.  Every
// write gives the handle a private block first (detach) unless it builds a
// new block anyway.  New blocks for n bytes get capacity n + n/2 + 1, at
// least 32.  Unlike AString there is no terminating zero.
//
// Reference counts are plain integers: an array and every handle sharing its
// block are used by one thread at a time.

#include <cstdint>

class AString;

class AData
{
public:
    // Block header; the bytes follow it in the same allocation.
    struct Block
    {
        int32_t len;
        int32_t capacity;
        int32_t refcount;
    };

    AData() noexcept : d(emptyBlock()) {}
    AData(const AData &other) noexcept : d(other.d)
    {
        if (d != &s_empty)
            ++d->refcount;
    }
    AData(AData &&other) noexcept : d(other.d) { other.d = emptyBlock(); }
    // A byte array holding a copy of n bytes (n <= 0 or null p: empty).
    AData(const void *p, int32_t n);
    ~AData() { release(); }

    AData &operator=(const AData &other);
    AData &operator=(AData &&other) noexcept;

    // Block operations.
    void detach();
    void release() noexcept;
    AData &resize(int32_t n);

    bool operator==(const AData &other) const;
    bool operator!=(const AData &other) const { return !(*this == other); }

    // Appending, prepending, removal.
    AData &operator+=(const AData &other);
    AData &append(unsigned char b)
    {
        Block *x = d;
        // The shared empty block has capacity 0, so it never takes this path.
        if (x->refcount <= 1 && x->len < x->capacity) {
            bytesOf(x)[x->len++] = b;
            return *this;
        }
        return appendSlow(b);
    }
    AData &append(const void *p, int32_t n);
    AData &prepend(unsigned char b);
    AData &prepend(const void *p, int32_t n);
    AData &remove(int32_t pos, int32_t count);

    // Texts.
    AString toHex(bool upper = false, bool spaced = false) const;
    static AData fromHex(const char *text, int32_t n = -1);
    AString toCppArray(const AString &name, bool upper = false) const;
    static AString toCppArray(const AData &bytes, const AString &name, bool upper = false);

    // Read access (never detaches).
    int32_t length() const { return d->len; }
    int32_t size() const { return d->len; }
    int32_t capacity() const { return d->capacity; }
    bool isEmpty() const { return d->len == 0; }
    const unsigned char *constData() const { return bytesOf(d); }
    unsigned char at(int32_t i) const { return bytesOf(d)[i]; }

    // Write access: detaches first.
    unsigned char *data()
    {
        detach();
        return bytesOf(d);
    }

    // Block state, for callers that reason about sharing (and for tests).
    bool isSharedEmpty() const { return d == &s_empty; }
    bool isShared() const { return d == &s_empty || d->refcount > 1; }
    int32_t refCount() const { return d == &s_empty ? 0 : d->refcount; }
    const void *blockId() const { return d; }

    // Capacity of a new block that must hold n bytes: max(n + n/2 + 1, 32).
    // A length whose capacity would not fit 32 bits throws std::bad_alloc.
    static int32_t grownCapacity(int64_t n);

private:
    static unsigned char *bytesOf(Block *b)
    {
        return reinterpret_cast<unsigned char *>(b) + sizeof(Block);
    }
    static const unsigned char *bytesOf(const Block *b)
    {
        return reinterpret_cast<const unsigned char *>(b) + sizeof(Block);
    }
    // Never written: every write path checks the capacity (0) or the
    // block's identity first.  Kept read-only, so a stray write would fault
    // instead of racing between threads.
    static Block *emptyBlock() noexcept { return const_cast<Block *>(&s_empty); }
    static Block *allocBlock(int64_t n);
    AData &appendSlow(unsigned char b);

    static const Block s_empty;
    Block *d;

    friend AData operator+(const AData &a, const AData &b);
};

AData operator+(const AData &a, const AData &b);

#endif // ADATA_H
