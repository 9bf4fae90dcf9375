#ifndef ATSET_H
#define ATSET_H

// Copy-on-write hash set: distinct values in order of addition, found
// through a table of 2^bits buckets of indices.  Same hashing, bucket rule
// and two-level sharing as ATHash; removal moves the last value into the
// hole, so each value keeps a small, stable index otherwise.

#include <cstdint>

#include "atarray.h"
#include "atbuckets.h"
#include "athash.h"

template <typename T>
class ATSet
{
public:
    using Bucket = ATArray<ATHashSlot>;
    struct Block
    {
        ATArray<T> values;
        Bucket *buckets; // 2^bits handles, null handle = empty bucket
        int32_t bits;
        int32_t refCount;
    };
    using KeyTraits = ATHashKey<T>;

    ATSet() : d(atbuckets::newBlock<Block, Bucket>(3)) {}
    ATSet(const ATSet &other) noexcept : d(other.d) { ++d->refCount; }
    ~ATSet() { dropBlock(); }

    ATSet &operator=(const ATSet &other) noexcept
    {
        atbuckets::assignBlock(d, other.d);
        return *this;
    }

    int32_t count() const noexcept { return d->values.length(); }
    bool isEmpty() const noexcept { return count() == 0; }
    // The values in index order (read-only view, no copy).
    const ATArray<T> &values() const noexcept { return d->values; }
    const T &valueAt(int32_t i) const { return d->values.at(i); }
    const Block *block() const noexcept { return d; }

    void detach() { atbuckets::detachBlock<Bucket>(d); }

    // Drops this handle's share of the block; the handle is left on a fresh
    // empty set and stays usable.
    void release()
    {
        Block *nb = atbuckets::newBlock<Block, Bucket>(3);
        dropBlock();
        d = nb;
    }

    int32_t indexOf(const T &v)
    {
        const uint32_t h = KeyTraits::hash(v);
        Bucket &bucket = d->buckets[h & mask()];
        const int32_t n = bucket.length();
        if (n == 0)
            return -1;
        return scan(bucket.data(), n, h, d->values.data(), v);
    }
    int32_t indexOf(const T &v) const
    {
        const uint32_t h = KeyTraits::hash(v);
        const Bucket &bucket = d->buckets[h & mask()];
        const int32_t n = bucket.length();
        if (n == 0)
            return -1;
        return scan(bucket.constData(), n, h, d->values.constData(), v);
    }
    bool contains(const T &v) const { return indexOf(v) >= 0; }

    // Adds the value when absent; its index, old or new.
    int32_t insert(const T &v)
    {
        detach();
        const int32_t i = indexOf(v);
        if (i >= 0)
            return i;
        return add(T(v));
    }

    // Adds every value of other that this set lacks, in other's order.
    void unite(const ATSet &other)
    {
        const ATSet o(other); // keeps other's values alive and unchanged
        detach();
        const int32_t n = o.count();
        for (int32_t i = 0; i < n; ++i) {
            const T &v = o.d->values.at(i);
            if (indexOf(v) < 0)
                add(v);
        }
    }

    ATSet &remove(const T &value)
    {
        const T v(value); // the value may live in this set
        detach();
        const int32_t i = indexOf(v);
        if (i >= 0) {
            removeAt(i);
            rehash();
        }
        return *this;
    }

    // Keeps the values that other holds, in this set's order: the kept values
    // go into a new set, whose block this set then shares.
    ATSet &intersect(const ATSet &other)
    {
        ATSet kept;
        const int32_t n = count();
        for (int32_t i = 0; i < n; ++i) {
            const T &v = d->values.at(i);
            if (other.indexOf(v) >= 0)
                kept.insert(v);
        }
        *this = kept;
        return *this;
    }

    // A new set of this set's values that other does not hold, in this order.
    ATSet difference(const ATSet &other) const
    {
        ATSet rest;
        const int32_t n = count();
        for (int32_t i = 0; i < n; ++i) {
            const T &v = d->values.at(i);
            if (other.indexOf(v) < 0)
                rest.insert(v);
        }
        return rest;
    }

    // Removes the value at index i; the last value takes index i.  Callers
    // detach first; a block still shared is detached here.
    void removeAt(int32_t i)
    {
        detach();
        const int32_t last = d->values.length() - 1;
        T *vals = d->values.data();
        atbuckets::relist(d->buckets[bucketOf(vals[i])], i, -1);
        if (i != last) {
            atbuckets::relist(d->buckets[bucketOf(vals[last])], last, i);
            d->values[i] = d->values[last];
        }
        d->values.resize(last);
    }

    void rehash()
    {
        const int32_t nb = atbuckets::wantedBits(d->values.length(), d->bits);
        if (nb != d->bits)
            atbuckets::rebuildSlots<KeyTraits>(d, nb, d->values);
    }

private:
    void dropBlock() noexcept { atbuckets::releaseBlock(d); }

    uint32_t mask() const noexcept { return (uint32_t(1) << d->bits) - 1; }
    uint32_t bucketOf(const T &v) const noexcept(noexcept(KeyTraits::hash(v)))
    {
        return KeyTraits::hash(v) & mask();
    }

    static int32_t scan(const ATHashSlot *slot, int32_t n, uint32_t h, const T *vals, const T &v)
    {
        return atHashScan<KeyTraits>(slot, n, h, vals, v);
    }

    // Appends a value known to be absent; returns its index.
    int32_t add(const T &v)
    {
        rehash();
        const int32_t n = d->values.length();
        const uint32_t h = KeyTraits::hash(v);
        // Written out rather than shared with ATHash::addKey: the inline
        // form keeps insertion fast.
        Bucket &bucket = d->buckets[h & mask()];
        bucket.append(ATHashSlot{n, h});
        try {
            d->values.append(v);
        } catch (...) {
            bucket.resize(bucket.length() - 1);
            throw;
        }
        return n;
    }

    Block *d;
};

#endif // ATSET_H
