#ifndef ATBUCKETS_H
#define ATBUCKETS_H

// Bucket-table machinery shared by ATHash, ATSet and ATMultiHash.  Each of
// them keeps a copy-on-write block holding its entry arrays followed by
//     Bucket *buckets;  // 2^bits handles, null handle = empty bucket
//     int32_t bits;
//     int32_t refCount;
// and lists entry indices in the buckets.  The helpers below allocate,
// share, free and rebuild such blocks and edit one bucket's listings.

#include <cstddef>
#include <cstdint>

#include "atarray.h"

// One bucket listing: an entry index, with its key's hash kept beside it
// so that a scan compares keys only where the hashes agree.
struct ATHashSlot
{
    int32_t index;
    uint32_t hash;
};

namespace atbuckets {

// The entry index of a listing: a slot or a bare index.
inline int32_t &listedIndex(ATHashSlot &s) noexcept { return s.index; }
inline int &listedIndex(int &s) noexcept { return s; }

// Table size for cnt entries: max(3, bitLength(cnt >> 5)) bits, shrinking
// only below 1.5 x 2^bits entries.  Returns bits when the table stays.
inline int32_t wantedBits(int32_t cnt, int32_t bits) noexcept
{
    int32_t nb = bitLength(static_cast<uint32_t>(cnt) >> 5);
    if (nb < 3)
        nb = 3;
    if (nb < bits && cnt >= (int32_t(1) << nb) + (int32_t(1) << nb) / 2)
        return bits;
    return nb;
}

// A private block with empty entry arrays and 2^bits empty buckets.
template <typename Block, typename Bucket>
Block *newBlock(int32_t bits)
{
    Bucket *table = new Bucket[size_t(1) << bits];
    try {
        Block *b = new Block();
        b->buckets = table;
        b->bits = bits;
        b->refCount = 1;
        return b;
    } catch (...) {
        delete[] table;
        throw;
    }
}

// A private block sharing every entry array and bucket of d (each copied
// by its own copy-on-write when first written).
template <typename Block, typename Bucket>
Block *copyBlock(const Block *d)
{
    const int32_t n = int32_t(1) << d->bits;
    Bucket *table = new Bucket[size_t(n)];
    Block *b;
    try {
        b = new Block(*d);
    } catch (...) {
        delete[] table;
        throw;
    }
    for (int32_t i = 0; i < n; ++i)
        table[i] = d->buckets[i];
    b->buckets = table;
    b->refCount = 1;
    return b;
}

// Drops one reference; the last one frees the buckets (from the last down
// to the first), then the entry arrays in reverse member order.
template <typename Block>
void releaseBlock(Block *d) noexcept
{
    if (--d->refCount > 0)
        return;
    delete[] d->buckets;
    d->buckets = nullptr;
    delete d;
}

// d takes other's block; the new reference is taken first, since other may
// live inside d's block.
template <typename Block>
void assignBlock(Block *&d, Block *other) noexcept
{
    if (d == other)
        return;
    ++other->refCount;
    releaseBlock(d);
    d = other;
}

// Gives d a private block when it shares one.
template <typename Bucket, typename Block>
void detachBlock(Block *&d)
{
    if (d->refCount <= 1)
        return;
    Block *nb = copyBlock<Block, Bucket>(d);
    releaseBlock(d);
    d = nb;
}

// Gives d a table of 2^nb buckets filled by fill(table, mask); when fill
// throws, d keeps its old table.
template <typename Bucket, typename Block, typename Fill>
void rebuild(Block *d, int32_t nb, Fill fill)
{
    const uint32_t m = (uint32_t(1) << nb) - 1;
    Bucket *table = new Bucket[size_t(1) << nb];
    try {
        fill(table, m);
    } catch (...) {
        delete[] table;
        throw;
    }
    delete[] d->buckets;
    d->buckets = table;
    d->bits = nb;
}

// A table of single-key listings: entry i under hash(keys[i]).
template <typename Traits, typename Block, typename K>
void rebuildSlots(Block *d, int32_t nb, ATArray<K> &keyArray)
{
    const int32_t cnt = keyArray.length();
    rebuild<ATArray<ATHashSlot>>(d, nb, [&](ATArray<ATHashSlot> *table, uint32_t m) {
        const K *keys = cnt ? keyArray.data() : nullptr;
        for (int32_t i = 0; i < cnt; ++i) {
            const uint32_t h = Traits::hash(keys[i]);
            table[h & m].append(ATHashSlot{i, h});
        }
    });
}

// In a bucket, the first listing of entry from: to >= 0 renumbers it, to < 0
// takes it out (the bucket's last listing fills the hole).
template <typename Slot>
void relist(ATArray<Slot> &bucket, int32_t from, int32_t to)
{
    const int32_t n = bucket.length();
    if (n == 0)
        return;
    Slot *slot = bucket.data();
    for (int32_t j = 0; j < n; ++j) {
        if (listedIndex(slot[j]) == from) {
            if (to >= 0) {
                listedIndex(slot[j]) = to;
            } else {
                if (j != n - 1)
                    slot[j] = slot[n - 1];
                bucket.resize(n - 1);
            }
            return;
        }
    }
}

} // namespace atbuckets

#endif // ATBUCKETS_H
