#include "avariant.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A held payload, or an empty one where none is held yet.
template <typename T>
const T &orEmpty(const T *p)
{
    static const T e;
    return p ? *p : e;
}

// Copies src into a payload slot: in place when the slot already holds
// one of the same kind (same), else into a new one.
template <typename T>
void assignPayload(T *&slot, bool same, const T &src)
{
    if (same && slot)
        *slot = src;
    else
        slot = new T(src);
}

// Copies a container payload that may be absent: an absent source leaves
// the slot absent (freeing the one held when of the same kind).
template <typename T>
void assignContainer(T *&slot, bool same, const T *src)
{
    if (!src) {
        if (same)
            delete slot;
        slot = nullptr;
    } else {
        assignPayload(slot, same, *src);
    }
}

// A container payload by value: a copy when the kind matches, else empty;
// *ok tells whether it matched.
template <typename T>
T containerCopy(const T *p, bool match, bool *ok)
{
    if (ok)
        *ok = match;
    if (match && p)
        return *p;
    return T();
}

// floor(x + 0.5): halves go up.
long double roundHalfUp(long double x)
{
    return std::floor(x + 0.5L);
}

long long clampToInt64(long double r)
{
    if (std::isnan(r))
        return 0;
    if (r >= 9223372036854775808.0L)
        return LLONG_MAX;
    if (r < -9223372036854775808.0L)
        return LLONG_MIN;
    return static_cast<long long>(r);
}

} // namespace

AVariant::AVariant(const AString &s) : type(String)
{
    u.i = 0;
    u.s = new AString(s);
}

AVariant::AVariant(const char *text) : type(String)
{
    u.i = 0;
    u.s = new AString(text);
}

AVariant::AVariant(const AData &data) : type(Bytes)
{
    u.i = 0;
    u.data = new AData(data);
}

AVariant::AVariant(const HashType &hash) : type(Hash)
{
    u.i = 0;
    u.hash = new HashType(hash);
}

AVariant::AVariant(const ListType &list) : type(List)
{
    u.i = 0;
    u.list = new ListType(list);
}

AVariant::AVariant(const AVariant &other) : type(None)
{
    u.i = 0;
    *this = other;
}

AVariant::AVariant(AVariant &&other) noexcept : type(other.type), u(other.u)
{
    other.type = None;
}

AVariant::~AVariant()
{
    clear();
}

void AVariant::clear() noexcept
{
    switch (type) {
    case String:
        delete u.s;
        break;
    case Bytes:
        delete u.data;
        break;
    case Hash:
        delete u.hash;
        break;
    case List:
        delete u.list;
        break;
    default:
        break;
    }
    type = None;
    u.i = 0;
}

AVariant &AVariant::operator=(const AVariant &other)
{
    if (this == &other)
        return *this;
    // other may sit inside a hash or list that this assignment releases:
    // its tag is read once, here.
    const int32_t t = other.type;
    if (type != t) {
        if (type == Hash || type == List) {
            // other may live inside the hash or list about to be released.
            AVariant tmp(other);
            return *this = std::move(tmp);
        }
        clear();
    }
    switch (t) {
    case String:
        assignPayload(u.s, type == String, orEmpty(other.u.s));
        break;
    case Bytes:
        assignPayload(u.data, type == Bytes, orEmpty(other.u.data));
        break;
    case Hash:
        assignContainer(u.hash, type == Hash, other.u.hash);
        break;
    case List:
        assignContainer(u.list, type == List, other.u.list);
        break;
    default:
        u = other.u;
        break;
    }
    type = t;
    return *this;
}

AVariant &AVariant::operator=(AVariant &&other) noexcept
{
    if (this == &other)
        return *this;
    // Take other's payload first: it may live inside our own.
    const int32_t t = other.type;
    const Payload p = other.u;
    other.type = None;
    clear();
    type = t;
    u = p;
    return *this;
}

bool AVariant::operator==(const AVariant &other) const
{
    if (type == other.type) {
        switch (type) {
        case None:
            return true;
        case Bool:
            return u.b == other.u.b;
        case Int:
            return u.i == other.u.i;
        case Real:
            return u.r == other.u.r;
        case String:
            return orEmpty(u.s) == orEmpty(other.u.s);
        case Bytes:
            return orEmpty(u.data) == orEmpty(other.u.data);
        case Hash: {
            if (u.hash && other.u.hash) {
                const HashType &a = *u.hash;
                return a == *other.u.hash;
            }
            const HashType *h = u.hash ? u.hash : other.u.hash;
            return !h || h->isEmpty();
        }
        case List: {
            const int32_t n = u.list ? u.list->length() : 0;
            if (n != (other.u.list ? other.u.list->length() : 0))
                return false;
            // No shortcut for a shared block: a NaN element equals nothing,
            // not even itself.
            if (n == 0)
                return true;
            const ListType &a = *u.list;
            const ListType &b = *other.u.list;
            for (int32_t i = 0; i < n; ++i) {
                if (!(a.at(i) == b.at(i)))
                    return false;
            }
            return true;
        }
        case Pointer:
            return u.ptr == other.u.ptr;
        default:
            return false;
        }
    }
    // Different kinds: only the five scalar and text kinds meet, by text.
    const auto textual = [](int32_t t) { return t >= Bool && t <= Bytes; };
    if (!textual(type) || !textual(other.type))
        return false;
    return toString() == other.toString();
}

long long AVariant::toInt(bool *ok) const
{
    bool good = true;
    long long v = 0;
    switch (type) {
    case Bool:
        v = u.b ? 1 : 0;
        break;
    case Int:
        v = u.i;
        break;
    case Real:
        v = clampToInt64(roundHalfUp(u.r));
        break;
    case String: {
        const AString &s = orEmpty(u.s);
        const int32_t n = s.length();
        const char *p = s.constData();
        // Unsigned arithmetic: long digit runs wrap instead of overflowing.
        uint64_t acc = 0;
        bool negative = false;
        good = n > 0;
        for (int32_t i = 0; i < n; ++i) {
            const char c = p[i];
            if (c >= '0' && c <= '9') {
                acc = acc * 10 + static_cast<uint64_t>(c - '0');
            } else if ((c == '+' || c == '-') && i == 0) {
                negative = c == '-';
            } else {
                // A sign elsewhere, a letter or any other character ends the
                // number; what was read so far is the value.
                good = false;
                break;
            }
        }
        v = static_cast<long long>(negative ? 0 - acc : acc);
        break;
    }
    default:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return v;
}

long double AVariant::toReal(bool *ok) const
{
    bool good = true;
    long double v = 0;
    switch (type) {
    case Bool:
        v = u.b ? 1.0L : 0.0L;
        break;
    case Int:
        v = static_cast<long double>(u.i);
        break;
    case Real:
        v = u.r;
        break;
    case String: {
        const AString &s = orEmpty(u.s);
        const int32_t n = s.length();
        const char *p = s.constData();
        long double a = 0, scale = 1;
        bool negative = false, afterPoint = false;
        for (int32_t i = 0; i < n; ++i) {
            const char c = p[i];
            if (c == '-') {
                negative = true;
            } else if (c >= '0' && c <= '9') {
                a = 10 * a + (c - '0');
                if (afterPoint)
                    scale *= 10;
            } else if (c == '.') {
                afterPoint = true;
            }
        }
        v = a / scale;
        if (negative)
            v = -v;
        break;
    }
    default:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return v;
}

bool AVariant::toBool(bool *ok) const
{
    bool good = true;
    bool v = false;
    switch (type) {
    case Bool:
        v = u.b;
        break;
    case Int:
        v = u.i != 0;
        break;
    case Real: {
        const long double r = roundHalfUp(u.r);
        v = !std::isnan(r) && r != 0;
        break;
    }
    case String: {
        const AString &s = orEmpty(u.s);
        v = s.length() == 4 && std::memcmp(s.constData(), "true", 4) == 0;
        break;
    }
    default:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return v;
}

AString AVariant::toString(bool *ok) const
{
    bool good = true;
    AString v;
    switch (type) {
    case Bool:
        v = AString(u.b ? "true" : "false");
        break;
    case Int:
        v = AString::number<long long>(u.i, 10);
        break;
    case Real:
        // 20 significant digits of the double: 0.1 gives 0.10000000000000000555.
        v = AString::format("%.20g", static_cast<double>(u.r));
        break;
    case String:
        if (u.s)
            v = *u.s;
        break;
    case Bytes:
        if (u.data)
            v = u.data->toHex(false, false);
        break;
    default:
        good = false;
        break;
    }
    if (ok)
        *ok = good;
    return v;
}

AData AVariant::toData(bool *ok) const
{
    if (ok)
        *ok = type == String || type == Bytes;
    if (type == String && u.s)
        return AData::fromHex(u.s->constData(), -1);
    if (type == Bytes && u.data)
        return *u.data;
    return AData();
}

AVariant::HashType AVariant::toHash(bool *ok) const
{
    return containerCopy(u.hash, type == Hash, ok);
}

AVariant::ListType AVariant::toList(bool *ok) const
{
    return containerCopy(u.list, type == List, ok);
}

AVariant::ListType *AVariant::listPointer()
{
    if (type != List)
        return nullptr;
    if (!u.list)
        u.list = new ListType();
    return u.list;
}

void *AVariant::dataPointer(bool *ok)
{
    if (ok)
        *ok = type == Pointer || type == Bytes || type == String;
    switch (type) {
    case Pointer:
        return u.ptr;
    case Bytes:
        if (!u.data)
            u.data = new AData();
        return u.data->data();
    case String:
        if (!u.s)
            u.s = new AString();
        return u.s->data();
    default:
        return nullptr;
    }
}
