#ifndef ATSET_H
#define ATSET_H

// Copy-on-write hash set: distinct values in order of addition, found
// through a table of 2^bits buckets of indices.  Same hashing, bucket rule
// and two-level sharing as ATHash; removal moves the last value into the
// hole, so each value keeps a small, stable index otherwise.

#include <cstdint>

#include "atarray.h"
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

    ATSet() : d(newBlock(3)) {}
    ATSet(const ATSet &other) noexcept : d(other.d) { ++d->refCount; }
    ~ATSet() { release(); }

    ATSet &operator=(const ATSet &other) noexcept
    {
        if (d == other.d)
            return *this;
        Block *nd = other.d;
        ++nd->refCount; // before ours goes: other may live inside our block
        release();
        d = nd;
        return *this;
    }

    int32_t count() const noexcept { return d->values.length(); }
    bool isEmpty() const noexcept { return count() == 0; }
    // The values in index order (read-only view, no copy).
    const ATArray<T> &values() const noexcept { return d->values; }
    const T &valueAt(int32_t i) const { return d->values.at(i); }
    const Block *block() const noexcept { return d; }

    void detach()
    {
        if (d->refCount <= 1)
            return;
        Block *nb = newBlock(d->bits);
        nb->values = d->values;
        const int32_t n = int32_t(1) << d->bits;
        for (int32_t b = 0; b < n; ++b)
            nb->buckets[b] = d->buckets[b];
        release();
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

    // Removes the value at index i of a set the caller has detached; the
    // last value takes index i.
    void removeAt(int32_t i)
    {
        const int32_t last = d->values.length() - 1;
        T *vals = d->values.data();
        unhook(bucketOf(vals[i]), i);
        if (i != last) {
            Bucket &bucket = d->buckets[bucketOf(vals[last])];
            const int32_t n = bucket.length();
            if (n) {
                ATHashSlot *slot = bucket.data();
                for (int32_t j = 0; j < n; ++j) {
                    if (slot[j].index == last) {
                        slot[j].index = i;
                        break;
                    }
                }
            }
            d->values[i] = d->values[last];
        }
        d->values.resize(last);
    }

    void rehash()
    {
        const int32_t cnt = d->values.length();
        int nb = bitLength(static_cast<uint32_t>(cnt) >> 5);
        if (nb < 3)
            nb = 3;
        if (nb == d->bits)
            return;
        if (nb < d->bits && cnt >= (int32_t(1) << nb) + (int32_t(1) << nb) / 2)
            return;
        const uint32_t m = (uint32_t(1) << nb) - 1;
        Bucket *table = new Bucket[size_t(1) << nb];
        try {
            const T *vals = cnt ? d->values.data() : nullptr;
            for (int32_t i = 0; i < cnt; ++i) {
                const uint32_t h = KeyTraits::hash(vals[i]);
                table[h & m].append(ATHashSlot{i, h});
            }
        } catch (...) {
            delete[] table;
            throw;
        }
        delete[] d->buckets;
        d->buckets = table;
        d->bits = nb;
    }

private:
    static Block *newBlock(int32_t bits)
    {
        Bucket *table = new Bucket[size_t(1) << bits];
        try {
            return new Block{ATArray<T>(), table, bits, 1};
        } catch (...) {
            delete[] table;
            throw;
        }
    }

    void release() noexcept
    {
        if (--d->refCount > 0)
            return;
        delete[] d->buckets; // buckets go from the last down to the first
        d->buckets = nullptr;
        d->values.release();
        delete d;
    }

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

    void unhook(uint32_t b, int32_t i)
    {
        Bucket &bucket = d->buckets[b];
        const int32_t n = bucket.length();
        if (n == 0)
            return;
        ATHashSlot *slot = bucket.data();
        for (int32_t j = 0; j < n; ++j) {
            if (slot[j].index == i) {
                if (j != n - 1)
                    slot[j] = slot[n - 1];
                bucket.resize(n - 1);
                return;
            }
        }
    }

    Block *d;
};

#endif // ATSET_H
