#ifndef ATARRAY_H
#define ATARRAY_H

// Copy-on-write array.  A handle is one pointer to a reference-counted
// block; null means an empty array.  Copies share the block, the first
// write through a shared handle gives that handle a private copy, and the
// last release frees the block with all of its slots.
//
// Every slot of a block is default-constructed when the block is made and
// stays constructed until the block is freed; shortening leaves old values
// in the slots past the length, appends assign over them.
//
// Reference counts are plain ints: a block and every handle sharing it are
// used by one thread at a time.

#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "amove.h"

// Number of significant bits of a 32-bit value (0 for 0).
inline int bitLength(uint32_t v) noexcept
{
    return v ? 32 - __builtin_clz(v) : 0;
}

template <typename T>
class ATArray
{
public:
    struct Block
    {
        int32_t length;
        int32_t capacity;
        int32_t refCount;
        T *storage;
    };

    ATArray() noexcept : d(nullptr) {}
    // An array of n default elements, sized by the growth rule.
    explicit ATArray(int32_t n) : d(allocData(n)) {}
    ATArray(const ATArray &other) noexcept : d(other.d)
    {
        if (d)
            ++d->refCount;
    }
    ATArray(ATArray &&other) noexcept : d(other.d) { other.d = nullptr; }
    ~ATArray() { release(); }

    ATArray &operator=(const ATArray &other) noexcept
    {
        if (d == other.d)
            return *this;
        // Take the new reference first: other may live inside our block.
        Block *nd = other.d;
        if (nd)
            ++nd->refCount;
        release();
        d = nd;
        return *this;
    }
    ATArray &operator=(ATArray &&other) noexcept
    {
        if (this != &other) {
            Block *nd = other.d;
            other.d = nullptr;
            release();
            d = nd;
        }
        return *this;
    }

    // Capacity for a block of length n: n + n/2 + 1, at least 32.
    // Lengths whose capacity would not fit a signed 32-bit count are refused.
    static int32_t growCapacity(int64_t n)
    {
        if (n < 0)
            n = 0;
        int64_t c = n + n / 2 + 1;
        if (c < 32)
            c = 32;
        if (c > std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        return static_cast<int32_t>(c);
    }

    // A new block for length n (every slot default-constructed, reference
    // count 1).  The array itself is not touched.
    static Block *allocData(int32_t n)
    {
        if (n < 0)
            n = 0;
        const int32_t c = growCapacity(n);
        T *s = new T[static_cast<size_t>(c)]();
        try {
            return new Block{n, c, 1, s};
        } catch (...) {
            delete[] s;
            throw;
        }
    }

    // Frees a block that no handle holds: every slot, from the highest
    // position down, then the record.
    static void freeData(Block *b) noexcept
    {
        delete[] b->storage;
        delete b;
    }

    void detach()
    {
        if (!d || d->refCount <= 1)
            return;
        const int32_t n = d->length;
        BlockGuard nb(allocData(n));
        moveElements(nb.b->storage, static_cast<const T *>(d->storage), n);
        --d->refCount;
        d = nb.take();
    }

    // Once two handles of one block are inlined together, GCC cannot see
    // that the first release left the block alive for the second.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
    void release() noexcept
    {
        if (!d)
            return;
        Block *b = d;
        d = nullptr;
        if (--b->refCount <= 0)
            freeBlock(b);
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

    ATArray &clear(bool freeStorage = true)
    {
        if (!d || d->length == 0)
            return *this;
        if (d->refCount > 1) {
            --d->refCount;
            d = nullptr;
        } else if (freeStorage) {
            release();
        } else {
            d->length = 0;
        }
        return *this;
    }

    // Write access: detaches first, even when the caller only reads.
    T *data()
    {
        if (!d)
            return nullptr;
        detach();
        return d->length ? d->storage : nullptr;
    }
    T &operator[](int32_t i)
    {
        detach();
        return d->storage[i];
    }

    // Read access through a const handle: no detach.
    const T *data() const noexcept { return (d && d->length) ? d->storage : nullptr; }
    const T *constData() const noexcept { return data(); }
    const T &operator[](int32_t i) const noexcept { return d->storage[i]; }
    const T &at(int32_t i) const noexcept { return d->storage[i]; }

    int32_t length() const noexcept { return d ? d->length : 0; }
    bool isEmpty() const noexcept { return length() == 0; }
    // The block, for inspection (capacity, reference count); null when empty.
    const Block *block() const noexcept { return d; }

    const T *begin() const noexcept { return d ? d->storage : nullptr; }
    const T *end() const noexcept { return d ? d->storage + d->length : nullptr; }
    T *begin() { T *p = data(); return p; }
    T *end() { T *p = data(); return p ? p + d->length : nullptr; }

    ATArray &append(const T &value)
    {
        Block *b = d;
        if (b && b->refCount <= 1) {
            const int32_t len = b->length;
            if (len < b->capacity) {
                b->storage[len] = value;
                b->length = len + 1;
                return *this;
            }
        }
        if constexpr (std::is_trivially_copyable<T>::value && sizeof(T) <= 2 * sizeof(void *)) {
            // A copy keeps the caller's variable from escaping into the
            // slow path, so the fast path stays in registers.
            const T copy = value;
            appendSlow(copy);
        } else {
            appendSlow(value);
        }
        return *this;
    }

    ATArray &append(const ATArray &other)
    {
        if (!other.d || other.d->length == 0)
            return *this;
        if (!d) {
            d = allocData(other.d->length);
            d->length = 0;
        }
        if (d->refCount <= 1 && int64_t(d->length) + other.d->length <= d->capacity) {
            moveElements(d->storage + d->length, static_cast<const T *>(other.d->storage),
                         other.d->length);
            d->length += other.d->length;
            return *this;
        }
        const int32_t old = d->length;
        BlockGuard nb(allocBlock(int64_t(old) + other.d->length));
        moveElements(nb.b->storage, static_cast<const T *>(d->storage), old);
        // other may be this array, or share its block: read it after the first copy.
        moveElements(nb.b->storage + old, static_cast<const T *>(other.d->storage),
                     other.d->length);
        replaceBlock(nb.take());
        return *this;
    }

    ATArray &reserve(int32_t n)
    {
        if (d && d->length >= n)
            return *this;
        const int32_t old = d ? d->length : 0;
        BlockGuard nb(allocData(n));
        if (old)
            moveElements(nb.b->storage, static_cast<const T *>(d->storage), old);
        nb.b->length = old;
        replaceBlock(nb.take());
        return *this;
    }

    void resize(int32_t n)
    {
        if (n < 0)
            n = 0;
        if (!d || d->length < n)
            reserve(n);
        else if (d->refCount > 1)
            detach();
        d->length = n;
    }

    ATArray &remove(int32_t at, int32_t count = 1)
    {
        if (!d || count <= 0 || at < 0 || at >= d->length)
            return *this;
        detach();
        if (int64_t(at) + count > d->length)
            count = d->length - at;
        d->length -= count;
        moveElements(d->storage + at, static_cast<const T *>(d->storage + at + count),
                     d->length - at);
        return *this;
    }

    T takeLast()
    {
        if (!d || d->length == 0)
            return T();
        detach();
        --d->length;
        return d->storage[d->length];
    }

    ATArray &fill(const T &value)
    {
        if (!d)
            return *this;
        detach();
        for (int32_t i = 0; i < d->length; ++i)
            d->storage[i] = value;
        return *this;
    }

    // Permutation listing the elements in ascending (or descending) order;
    // greater(x, y) is true when x orders after y (it may take the two
    // elements by reference or by address).  Stable when ascending;
    // the descending permutation is the ascending one reversed.
    template <typename Greater>
    ATArray<int> sortedIndex(Greater greater, bool ascending = true) const;
    ATArray<int> sortedIndex(bool ascending = true) const
    {
        return sortedIndex([](const T &x, const T &y) { return y < x; }, ascending);
    }

private:
    // Append to a null, shared or full block.
    __attribute__((noinline)) void appendSlow(const T &value)
    {
        if (!d)
            d = allocData(0);
        if (d->refCount <= 1 && d->length < d->capacity) {
            d->storage[d->length] = value;
            ++d->length;
            return;
        }
        const int32_t old = d->length;
        BlockGuard nb(allocBlock(int64_t(old) + 1));
        moveElements(nb.b->storage, static_cast<const T *>(d->storage), old);
        // value may live in the old block: it is still alive here.
        nb.b->storage[old] = value;
        replaceBlock(nb.take());
    }

    struct BlockGuard
    {
        Block *b;
        explicit BlockGuard(Block *blk) noexcept : b(blk) {}
        ~BlockGuard()
        {
            if (b)
                freeBlock(b);
        }
        Block *take() noexcept
        {
            Block *r = b;
            b = nullptr;
            return r;
        }
        BlockGuard(const BlockGuard &) = delete;
        BlockGuard &operator=(const BlockGuard &) = delete;
    };

    static void freeBlock(Block *b) noexcept { freeData(b); }

    // Block for a length computed in 64 bits (refused when too large).
    static Block *allocBlock(int64_t n)
    {
        if (n > std::numeric_limits<int32_t>::max())
            throw std::bad_alloc();
        growCapacity(n);
        return allocData(static_cast<int32_t>(n));
    }

    // Points the handle at a complete new block and drops the old one.
    void replaceBlock(Block *nb) noexcept
    {
        Block *old = d;
        d = nb;
        if (old && --old->refCount <= 0)
            freeBlock(old);
    }

    Block *d;
};

namespace atarray_detail {

// Calls a caller's order test with two elements, or with their addresses
// when the test takes pointers.
template <typename T, typename Greater>
inline bool orders(Greater &greater, const T &x, const T &y)
{
    if constexpr (!std::is_invocable<Greater &, const T &, const T &>::value
                  && std::is_invocable<Greater &, const T *, const T *>::value)
        return bool(greater(&x, &y));
    else
        return bool(greater(x, y));
}

} // namespace atarray_detail

template <typename T>
template <typename Greater>
ATArray<int> ATArray<T>::sortedIndex(Greater greater, bool ascending) const
{
    using atarray_detail::orders;
    ATArray<int> r;
    const int32_t n = length();
    if (n == 0)
        return r;
    if (n == 1) {
        r.append(0);
        return r;
    }
    if (int64_t(n) * 2 > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    r.resize(2 * n); // the one block of the sort: both halves of the work area
    int *const A = r.data();
    int *const B = A + n;
    const T *const a = d->storage;
    const int P = bitLength(static_cast<uint32_t>(n - 1));

    // Pairing pass: the halves alternate so that the last pass ends in A.
    int *dst = (P & 1) ? A : B;
    for (int32_t k = 0; k < n; k += 2) {
        if (k + 1 == n) {
            dst[k] = k;
        } else if (orders<T>(greater, a[k], a[k + 1]) == ascending) {
            dst[k] = k + 1;
            dst[k + 1] = k;
        } else {
            dst[k] = k;
            dst[k + 1] = k + 1;
        }
    }

    for (int p = 1; p < P; ++p) {
        const int64_t w = int64_t(1) << p;
        const int *src = dst;
        dst = (src == A) ? B : A;
        for (int64_t s = 0; s < n; s += 2 * w) {
            if (s + w < n) {
                int64_t l = s, le = s + w;
                int64_t rr = s + w, re = s + 2 * w < n ? s + 2 * w : n;
                int64_t o = s;
                while (l < le && rr < re) {
                    if (orders<T>(greater, a[src[l]], a[src[rr]]) == ascending)
                        dst[o++] = src[rr++];
                    else
                        dst[o++] = src[l++];
                }
                while (l < le)
                    dst[o++] = src[l++];
                while (rr < re)
                    dst[o++] = src[rr++];
            } else {
                for (int64_t i = s; i < n; ++i)
                    dst[i] = src[i];
            }
        }
    }
    r.resize(n);
    return r;
}

#endif // ATARRAY_H
