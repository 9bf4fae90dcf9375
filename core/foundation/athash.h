#ifndef ATHASH_H
#define ATHASH_H

// Insertion-ordered copy-on-write hash.  Entries live in two parallel
// arrays (keys, values) in order of addition; a table of 2^bits buckets
// lists entry indices.  Copy-on-write has two levels: detach gives a handle
// its own block that still shares the key, value and bucket arrays, and
// each array is copied by its own copy-on-write when first written.
// Member functions reach the arrays through their write access, so even a
// look-up gives a shared array a private copy; the const overloads read
// without copying.  Removal moves the last entry into the hole.

#include <cstdint>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "atarray.h"
#include "atbuckets.h"

class AString;

// Key hash and equality by key type.  32-bit integers and enums hash to
// their own bits, 64-bit integers to low XOR high.
template <typename K, typename Enable = void>
struct ATHashKey; // unsupported key type

template <typename K>
struct ATHashKey<K, typename std::enable_if<(std::is_integral<K>::value || std::is_enum<K>::value)
                                            && sizeof(K) <= 4>::type>
{
    static constexpr bool hashIsKey = true; // equal hashes mean equal keys
    static uint32_t hash(K k) noexcept { return static_cast<uint32_t>(k); }
    static bool equal(K a, K b) noexcept { return a == b; }
};

template <typename K>
struct ATHashKey<K, typename std::enable_if<(std::is_integral<K>::value || std::is_enum<K>::value)
                                            && sizeof(K) == 8>::type>
{
    static constexpr bool hashIsKey = false;
    static uint32_t hash(K k) noexcept
    {
        const uint64_t v = static_cast<uint64_t>(k);
        return static_cast<uint32_t>(v) ^ static_cast<uint32_t>(v >> 32);
    }
    static bool equal(K a, K b) noexcept { return a == b; }
};

// Strings: rotate right by one, XOR each byte at an even position taken as
// a signed 8-bit number.  The members are templates so that the string type
// is only needed where a string-keyed hash is used.
template <>
struct ATHashKey<AString, void>
{
    static constexpr bool hashIsKey = false;
    template <typename S>
    static uint32_t hash(const S &s) noexcept
    {
        const int32_t n = s.length();
        const char *p = s.constData();
        uint32_t h = 0;
        for (int32_t i = 0; i < n; i += 2) {
            h = (h >> 1) | (h << 31);
            h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[i])));
        }
        return h;
    }
    template <typename S>
    static bool equal(const S &a, const S &b) noexcept(noexcept(a == b))
    {
        return a == b;
    }
};

// First listing, in bucket order, whose key equals key; -1 when none.
// Hashes are tested four at a time, keys only where a hash agrees.
template <typename Traits, typename K>
inline int32_t atHashScan(const ATHashSlot *slot, int32_t n, uint32_t h, const K *keys, const K &key)
{
    static_assert(sizeof(ATHashSlot) == 8, "slots are two 32-bit words");
    int32_t j = 0;
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi32(static_cast<int>(h));
    for (; j + 4 <= n; j += 4) {
        const __m128 lo = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(slot + j)));
        const __m128 hi =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(slot + j + 2)));
        // The hash words of the four slots, in slot order.
        const __m128i hashes = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
        unsigned mask = unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(hashes, want))));
        while (mask) {
            const int32_t e = slot[j + __builtin_ctz(mask)].index;
            if (Traits::hashIsKey || Traits::equal(keys[e], key))
                return e;
            mask &= mask - 1;
        }
    }
#else
    for (; j + 4 <= n; j += 4) {
        if ((slot[j].hash == h) | (slot[j + 1].hash == h) | (slot[j + 2].hash == h)
            | (slot[j + 3].hash == h)) {
            for (int32_t k = j; k < j + 4; ++k) {
                if (slot[k].hash == h && (Traits::hashIsKey || Traits::equal(keys[slot[k].index], key)))
                    return slot[k].index;
            }
        }
    }
#endif
    for (; j < n; ++j) {
        if (slot[j].hash == h && (Traits::hashIsKey || Traits::equal(keys[slot[j].index], key)))
            return slot[j].index;
    }
    return -1;
}

template <typename K, typename V>
class ATHash
{
public:
    using Bucket = ATArray<ATHashSlot>;
    struct Block
    {
        ATArray<V> values; // freed after keys (reverse member order)
        ATArray<K> keys;
        Bucket *buckets; // 2^bits handles, null handle = empty bucket
        int32_t bits;
        int32_t refCount;
    };
    using KeyTraits = ATHashKey<K>;

    ATHash() : d(atbuckets::newBlock<Block, Bucket>(3)) {}
    ATHash(const ATHash &other) noexcept : d(other.d) { ++d->refCount; }
    ~ATHash() { dropBlock(); }

    ATHash &operator=(const ATHash &other) noexcept
    {
        atbuckets::assignBlock(d, other.d);
        return *this;
    }

    // Back to a fresh empty table (8 buckets, no entries).
    void clear()
    {
        Block *nb = atbuckets::newBlock<Block, Bucket>(3);
        dropBlock();
        d = nb;
    }
    // Drops this handle's share of the block; the handle is left on a fresh
    // empty table and stays usable.
    void release() { clear(); }

    int32_t count() const noexcept { return d->keys.length(); }
    bool isEmpty() const noexcept { return count() == 0; }
    const Block *block() const noexcept { return d; }

    static uint32_t keyHash(const K &k) noexcept(noexcept(KeyTraits::hash(k)))
    {
        return KeyTraits::hash(k);
    }

    void detach() { atbuckets::detachBlock<Bucket>(d); }

    // Resizes the bucket table for the current count: max(3, bitLength(count >> 5))
    // bits, shrinking only below 1.5 x 2^bits entries.
    void rehash()
    {
        const int32_t nb = atbuckets::wantedBits(d->keys.length(), d->bits);
        if (nb != d->bits)
            atbuckets::rebuildSlots<KeyTraits>(d, nb, d->keys);
    }

    // Appends (key, default value) without searching.  Returns the new index.
    // Callers detach first; a block still shared is detached here rather
    // than changed under its other handles.
    int32_t addKey(const K &key)
    {
        if (d->refCount > 1) {
            const K k(key); // the key may live in the shared arrays
            detach();
            return addKey(k);
        }
        rehash();
        const int32_t n = d->keys.length();
        const uint32_t h = KeyTraits::hash(key);
        Bucket &bucket = d->buckets[h & mask()];
        bucket.append(ATHashSlot{n, h});
        try {
            d->keys.append(key);
            try {
                d->values.append(V());
            } catch (...) {
                d->keys.resize(n);
                throw;
            }
        } catch (...) {
            bucket.resize(bucket.length() - 1);
            throw;
        }
        return n;
    }

    // Sets the value of the first entry with the key, adding it when absent.
    int32_t insert(const K &key, const V &value)
    {
        detach();
        int32_t i = indexOf(key);
        if (i >= 0) {
            d->values[i] = value;
            return i;
        }
        const K k(key);   // the arguments may live in this hash,
        const V v(value); // whose arrays the addition may replace
        i = addKey(k);
        d->values[i] = v;
        return i;
    }

    // multi true: always adds the pair; false: adds it unless an entry
    // already holds an equal key with an equal value.
    int32_t insertMulty(const K &key, const V &value, bool multi = true)
    {
        detach();
        if (!multi) {
            const uint32_t h = KeyTraits::hash(key);
            Bucket &bucket = d->buckets[h & mask()];
            const int32_t n = bucket.length();
            if (n) {
                const ATHashSlot *slot = bucket.data();
                const K *keys = d->keys.data();
                for (int32_t j = 0; j < n; ++j) {
                    const int32_t e = slot[j].index;
                    if (slot[j].hash == h && KeyTraits::equal(keys[e], key) && d->values[e] == value)
                        return e;
                }
            }
        }
        const K k(key);
        const V v(value);
        const int32_t i = addKey(k);
        d->values[i] = v;
        return i;
    }

    ATHash &set(const K &key, const V &value)
    {
        insert(key, value);
        return *this;
    }

    // Gives this hash every key of other with other's value.
    ATHash &set(const ATHash &other)
    {
        const ATHash o(other); // keeps other's arrays alive and unchanged
        detach();
        const int32_t n = o.count();
        for (int32_t i = 0; i < n; ++i)
            set(o.d->keys.at(i), o.d->values.at(i));
        return *this;
    }

    // Find-or-insert: the value of the key, added with a default value when absent.
    V &operator[](const K &key)
    {
        detach();
        int32_t i = indexOf(key);
        if (i < 0)
            i = addKey(key);
        return d->values[i];
    }

    // Index of the first entry (in bucket order) with the key, or -1.
    // Reaches the bucket and the keys through write access.
    int32_t indexOf(const K &key)
    {
        const uint32_t h = KeyTraits::hash(key);
        Bucket &bucket = d->buckets[h & mask()];
        const int32_t n = bucket.length();
        if (n == 0)
            return -1;
        return scan(bucket.data(), n, h, d->keys.data(), key);
    }
    int32_t indexOf(const K &key) const
    {
        const uint32_t h = KeyTraits::hash(key);
        const Bucket &bucket = d->buckets[h & mask()];
        const int32_t n = bucket.length();
        if (n == 0)
            return -1;
        return scan(bucket.constData(), n, h, d->keys.constData(), key);
    }
    bool contains(const K &key) const { return indexOf(key) >= 0; }

    K keyAt(int32_t i) { return d->keys[i]; }
    const K &keyAt(int32_t i) const { return d->keys.at(i); }
    V valueAt(int32_t i) { return d->values[i]; }
    const V &valueAt(int32_t i) const { return d->values.at(i); }

    // The value slot of a key that is present (the block is not detached).
    V &valueRef(const K &key)
    {
        const int32_t i = indexOf(key);
        return d->values[i];
    }

    // Every value stored under the key, in bucket order.
    ATArray<V> values(const K &key)
    {
        ATArray<V> result;
        const ATArray<int> at = indicesOf(key);
        for (int32_t j = 0; j < at.length(); ++j)
            result.append(d->values[at.at(j)]);
        return result;
    }

    // The indices of every entry with the key, in bucket order.
    ATArray<int> indicesOf(const K &key)
    {
        ATArray<int> result;
        const uint32_t h = KeyTraits::hash(key);
        Bucket &bucket = d->buckets[h & mask()];
        const int32_t n = bucket.length();
        if (n == 0)
            return result;
        const ATHashSlot *slot = bucket.data();
        const K *keys = d->keys.data();
        for (int32_t j = 0; j < n; ++j) {
            if (slot[j].hash == h && KeyTraits::equal(keys[slot[j].index], key))
                result.append(slot[j].index);
        }
        return result;
    }

    // Removes entry i (0 <= i < count); the last entry takes index i.  No
    // rehash.  Callers detach first; a block still shared is detached here.
    void removeAt(int32_t i)
    {
        detach();
        const int32_t last = d->keys.length() - 1;
        K *keys = d->keys.data();
        atbuckets::relist(d->buckets[bucketOf(keys[i])], i, -1);
        if (i != last)
            atbuckets::relist(d->buckets[bucketOf(keys[last])], last, i);
        dropSlot(d->keys, i);
        dropSlot(d->values, i);
    }

    // Removes every entry with the key, then rehashes.
    ATHash &remove(const K &key)
    {
        const K k(key); // the key may live in this hash
        detach();
        const uint32_t h = KeyTraits::hash(k);
        const uint32_t b = h & mask();
        int32_t n = d->buckets[b].length();
        int32_t j = 0;
        while (j < n) {
            const ATHashSlot slot = d->buckets[b][j];
            if (slot.hash == h && KeyTraits::equal(d->keys[slot.index], k)) {
                removeAt(slot.index);
                --n;
            } else {
                ++j;
            }
        }
        rehash();
        return *this;
    }

    // Same entries, in any order (values by their own equality).
    bool operator==(const ATHash &other) const
    {
        if (d == other.d)
            return true;
        const int32_t n = count();
        if (n != other.count())
            return false;
        const K *keys = d->keys.constData();
        const V *vals = d->values.constData();
        const K *okeys = other.d->keys.constData();
        const V *ovals = other.d->values.constData();
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t h = KeyTraits::hash(keys[i]);
            const Bucket &bucket = other.d->buckets[h & other.mask()];
            const int32_t m = bucket.length();
            const ATHashSlot *slot = bucket.constData();
            bool found = false;
            for (int32_t j = 0; j < m && !found; ++j) {
                const int32_t e = slot[j].index;
                found = slot[j].hash == h && KeyTraits::equal(okeys[e], keys[i])
                        && ovals[e] == vals[i];
            }
            if (!found)
                return false;
        }
        return true;
    }
    bool operator!=(const ATHash &other) const { return !(*this == other); }

private:
    void dropBlock() noexcept { atbuckets::releaseBlock(d); }

    uint32_t mask() const noexcept { return (uint32_t(1) << d->bits) - 1; }
    uint32_t bucketOf(const K &key) const noexcept(noexcept(KeyTraits::hash(key)))
    {
        return KeyTraits::hash(key) & mask();
    }

    // First listing in bucket order whose key equals key, or -1.
    static int32_t scan(const ATHashSlot *slot, int32_t n, uint32_t h, const K *keys, const K &key)
    {
        return atHashScan<KeyTraits>(slot, n, h, keys, key);
    }

    // Entry i of an array leaves; the array's last element takes its place.
    template <typename T>
    static void dropSlot(ATArray<T> &a, int32_t i)
    {
        const int32_t len = a.length();
        if (i >= len)
            return;
        if (len != i + 1)
            a[i] = a[len - 1];
        a.resize(len - 1);
    }

    Block *d;
};

#endif // ATHASH_H
