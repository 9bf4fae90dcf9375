#ifndef ATMULTIHASH_H
#define ATMULTIHASH_H

// Copy-on-write hash keyed by short lists of 64-bit words.  An entry is
// found by its whole key and is listed in the bucket of every one of its
// words (once per bucket), so it can be listed or removed by any word.
// Block shape, sharing and bucket rule follow ATHash; the handle carries a
// scratch key in which find-or-insert builds its key, and which becomes the
// stored key when the entry is added.

#include <cstdint>

#include "atarray.h"
#include "atbuckets.h"
#include "athash.h"

template <typename V>
class ATMultiHash
{
public:
    using Word = unsigned long long;
    using Key = ATArray<Word>;
    using Bucket = ATArray<int>;
    struct Block
    {
        ATArray<V> values; // freed after keys (reverse member order)
        ATArray<Key> keys;
        Bucket *buckets; // 2^bits handles, null handle = empty bucket
        int32_t bits;
        int32_t refCount;
    };

    ATMultiHash() : d(atbuckets::newBlock<Block, Bucket>(3)) {}
    ATMultiHash(const ATMultiHash &other) noexcept : d(other.d) { ++d->refCount; }
    ~ATMultiHash()
    {
        dropBlock();
        scratch.release();
    }
    ATMultiHash &operator=(const ATMultiHash &other) noexcept
    {
        atbuckets::assignBlock(d, other.d);
        return *this;
    }

    int32_t count() const noexcept { return d->keys.length(); }
    const Block *block() const noexcept { return d; }
    // Drops this handle's share of the block; the handle is left on a fresh
    // empty table and stays usable.
    void release()
    {
        Block *nb = atbuckets::newBlock<Block, Bucket>(3);
        dropBlock();
        d = nb;
    }
    const Key &keyAt(int32_t i) const { return d->keys.at(i); }

    static uint32_t wordHash(Word w) noexcept
    {
        return static_cast<uint32_t>(w) ^ static_cast<uint32_t>(w >> 32);
    }

    void detach() { atbuckets::detachBlock<Bucket>(d); }

    // Find-or-insert of the key [a, b].  The index is found first: the
    // detach inside may give this handle a new block.
    V &operator()(const Word a, const Word b)
    {
        const int32_t e = find(a, b);
        return d->values[e];
    }

    int32_t insert(const Word a, const Word b, const V &value)
    {
        const V v(value); // the value may live in this hash
        const int32_t e = find(a, b);
        d->values[e] = v;
        return e;
    }

    // Adds an entry for the scratch key; returns its index.
    int32_t addKey()
    {
        detach();
        rehash();
        const int32_t n = d->keys.length();
        list(d->buckets, mask(), scratch, n);
        d->keys.append(scratch);
        d->values.append(V());
        return n;
    }

    // Removes every entry whose key holds the word.  Callers detach first; a
    // block still shared is detached here.
    ATMultiHash &remove(const Word w)
    {
        detach();
        const uint32_t b = bucketOf(w);
        int32_t p = 0;
        while (p < d->buckets[b].length()) {
            const int e = d->buckets[b][p];
            if (holds(d->keys[e], w))
                removeEntry(e);
            else
                ++p;
        }
        rehash();
        return *this;
    }

    void rehash()
    {
        const int32_t cnt = d->keys.length();
        const int32_t nb = atbuckets::wantedBits(cnt, d->bits);
        if (nb == d->bits)
            return;
        atbuckets::rebuild<Bucket>(d, nb, [&](Bucket *table, uint32_t m) {
            for (int32_t e = 0; e < cnt; ++e)
                list(table, m, d->keys[e], e);
        });
    }

    V &valueAt(int32_t i)
    {
        detach();
        return d->values[i];
    }

    ATArray<V> values(const Word w)
    {
        ATArray<V> result;
        forEachHolding(w, [&](int e) { result.append(d->values[e]); });
        return result;
    }

    ATArray<int> indicesOf(const Word w)
    {
        ATArray<int> result;
        forEachHolding(w, [&](int e) { result.append(e); });
        return result;
    }

private:
    void dropBlock() noexcept { atbuckets::releaseBlock(d); }

    uint32_t mask() const noexcept { return (uint32_t(1) << d->bits) - 1; }
    uint32_t bucketOf(Word w) const noexcept { return wordHash(w) & mask(); }

    static bool holds(const Key &key, Word w) noexcept
    {
        const Word *p = key.constData();
        const int32_t n = key.length();
        for (int32_t i = 0; i < n; ++i) {
            if (p[i] == w)
                return true;
        }
        return false;
    }

    static bool sameKey(const Key &x, const Key &y) noexcept
    {
        const int32_t n = x.length();
        if (n != y.length())
            return false;
        const Word *p = x.constData();
        const Word *q = y.constData();
        for (int32_t i = 0; i < n; ++i) {
            if (p[i] != q[i])
                return false;
        }
        return true;
    }

    // Calls f(entry) for each entry whose key holds w, in bucket order.
    template <typename F>
    void forEachHolding(const Word w, F f)
    {
        ATArray<int> &bucket = d->buckets[bucketOf(w)];
        for (int32_t j = 0; j < bucket.length(); ++j) {
            const int e = bucket[j];
            if (holds(d->keys[e], w))
                f(e);
        }
    }

    // Lists entry e in table (bucket mask m) under each word of key, once per bucket.
    static void list(Bucket *table, uint32_t m, const Key &key, int32_t e)
    {
        const Word *w = key.constData();
        const int32_t n = key.length();
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t b = wordHash(w[i]) & m;
            bool seen = false;
            for (int32_t k = 0; k < i && !seen; ++k)
                seen = (wordHash(w[k]) & m) == b;
            if (!seen)
                table[b].append(e);
        }
    }

    // Finds or adds the entry of [a, b]; returns its index.
    int32_t find(const Word a, const Word b)
    {
        detach();
        if (scratch.length() && scratch.block()->refCount <= 1)
            scratch.resize(0);
        else
            scratch.release();
        scratch.append(a);
        scratch.append(b);
        ATArray<int> &bucket = d->buckets[bucketOf(a)];
        const int32_t n = bucket.length();
        if (n) {
            const int *idx = bucket.data();
            Key *keys = d->keys.data();
            for (int32_t j = 0; j < n; ++j) {
                if (sameKey(keys[idx[j]], scratch))
                    return idx[j];
            }
        }
        return addKey();
    }

    // Takes out entry e; the last entry takes index e.
    void removeEntry(int32_t e)
    {
        const int32_t last = d->keys.length() - 1;
        {
            const Key key = d->keys[e];
            const Word *w = key.constData();
            for (int32_t i = 0; i < key.length(); ++i)
                atbuckets::relist(d->buckets[bucketOf(w[i])], e, -1);
        }
        if (e != last) {
            const Key key = d->keys[last];
            const Word *w = key.constData();
            for (int32_t i = 0; i < key.length(); ++i)
                atbuckets::relist(d->buckets[bucketOf(w[i])], last, e);
        }
        if (e != last) {
            d->keys[e] = d->keys[last];
            d->values[e] = d->values[last];
        }
        d->keys.resize(last);
        d->values.resize(last);
    }

    Block *d;
    Key scratch;
};

#endif // ATMULTIHASH_H
