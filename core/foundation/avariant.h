#ifndef AVARIANT_H
#define AVARIANT_H

// AVariant: the tagged value of the object tree, the configuration and the
// property lists of device blocks.
//
// A tag and a 16-byte payload (it must hold an 80-bit long double).  Texts,
// byte arrays, hashes and lists live in small heap handle objects owned by
// the value; their blocks are shared by reference count, so copies are cheap
// and a changed copy detaches by the rules of its payload type.  Raw
// pointers are not owned.

#include "adata.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"

#include <cstdint>
#include <type_traits>

class AVariant
{
public:
    enum Type : int32_t {
        None = 0,
        Bool = 1,
        Int = 2,
        Real = 3,
        String = 4,
        Bytes = 5,
        Hash = 6,
        List = 7,
        Pointer = 8,
    };

    using HashType = ATHash<AString, AVariant>;
    using ListType = ATArray<AVariant>;

    AVariant() noexcept : type(None) { u.i = 0; }
    AVariant(bool b) noexcept : type(Bool) { u.i = 0; u.b = b; }
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                      int>::type = 0>
    AVariant(T v) noexcept : type(Int)
    {
        u.i = static_cast<long long>(v);
    }
    template <typename T,
              typename std::enable_if<std::is_floating_point<T>::value, int>::type = 0>
    AVariant(T v) noexcept : type(Real)
    {
        u.r = static_cast<long double>(v);
    }
    AVariant(const AString &s);
    AVariant(const char *text);
    AVariant(const AData &data);
    AVariant(const HashType &hash);
    AVariant(const ListType &list);
    AVariant(void *p) noexcept : type(Pointer) { u.i = 0; u.ptr = p; }
    AVariant(const void *p) noexcept : type(Pointer)
    {
        u.i = 0;
        u.ptr = const_cast<void *>(p);
    }

    AVariant(const AVariant &other);
    AVariant(AVariant &&other) noexcept;
    // Frees an owned payload (nested lists and hashes to any depth) and
    // leaves the tag 0.
    ~AVariant();

    AVariant &operator=(const AVariant &other);
    AVariant &operator=(AVariant &&other) noexcept;

    // Deep equality; values of different kinds among bool, integer, number,
    // text and bytes compare by their texts.
    bool operator==(const AVariant &other) const;
    bool operator!=(const AVariant &other) const { return !(*this == other); }

    // Conversions.  ok, when given, tells whether the value had a kind that
    // converts (and for a text read as an integer, whether all of it was
    // read); the value itself is never changed.
    long long toInt(bool *ok = nullptr) const;
    long double toReal(bool *ok = nullptr) const;
    bool toBool(bool *ok = nullptr) const;
    AString toString(bool *ok = nullptr) const;
    AData toData(bool *ok = nullptr) const;
    HashType toHash(bool *ok = nullptr) const;
    ListType toList(bool *ok = nullptr) const;

    // The value's own list, to change it in place; null unless a list.
    ListType *listPointer();
    // Writable bytes: the raw pointer, or the bytes of a byte array or text
    // after giving it a block of its own; null for other kinds.
    void *dataPointer(bool *ok = nullptr);

    bool isNone() const { return type == None; }

    // The tag, one of Type.
    int32_t type;

private:
    union Payload {
        bool b;
        long long i;
        long double r;
        AString *s;
        AData *data;
        HashType *hash;
        ListType *list;
        void *ptr;
    };

    void clear() noexcept;

    Payload u;
};

static_assert(sizeof(long double) <= 16, "the payload holds a long double");

#endif // AVARIANT_H
