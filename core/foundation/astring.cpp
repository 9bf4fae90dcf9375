// AString core: blocks, copy and assignment, appends, code points.

#include "astring.h"

#include "acharcode.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <new>

// The shared empty block has header length 0, capacity 0 and count 0, followed by four zero bytes,
// so textOf gives an empty text. Its capacity of 0 keeps appendChar's fast path away from it.
const AString::EmptyBlock AString::s_empty = {{0, 0, 0}, {0, 0, 0, 0}};

int32_t AString::grownCapacity(int64_t n)
{
    if (n < 0)
        n = 0;
    // For example, n = 40 gives 40 + 20 + 1 = 61, and n = 10 gives 16, which is raised to 32
    // below. Any n from about 1.43 billion upward gives a value past INT32_MAX and throws.
    const int64_t c = n + n / 2 + 1;
    if (c > INT32_MAX)
        throw std::bad_alloc();
    return c < 32 ? 32 : static_cast<int32_t>(c);
}

AString::Block *AString::allocBlock(int64_t n)
{
    const int32_t cap = grownCapacity(n);
    // The extra byte beyond the capacity holds the terminating zero when the length reaches the
    // capacity.
    void *p = std::malloc(sizeof(Block) + static_cast<size_t>(cap) + 1);
    if (!p)
        throw std::bad_alloc();
    Block *b = static_cast<Block *>(p);
    b->len = 0;
    b->capacity = cap;
    b->refcount = 1;
    textOf(b)[0] = 0;
    return b;
}

AString::AString(const char *text)
{
    const size_t n = text ? std::strlen(text) : 0;
    if (n > INT32_MAX)
        throw std::bad_alloc();
    d = allocBlock(static_cast<int64_t>(n));
    std::memcpy(textOf(d), text ? text : "", n + 1);
    d->len = static_cast<int32_t>(n);
}

AString::AString(const char *data, int32_t n)
{
    if (n < 0 || !data)
        n = 0;
    d = allocBlock(n);
    char *t = textOf(d);
    if (n > 0)
        std::memcpy(t, data, static_cast<size_t>(n));
    t[n] = 0;
    // The text ends at the first zero byte of the range.
    const void *z = n > 0 ? std::memchr(t, 0, static_cast<size_t>(n)) : nullptr;
    d->len = z ? static_cast<int32_t>(static_cast<const char *>(z) - t) : n;
    t[d->len] = 0;
}

AString::AString(const QString &text) : AString(text.toUtf8().constData()) {}

void AString::release() noexcept
{
    Block *x = d;
    // The handle moves to the empty block before the old block is freed, so it never points at
    // freed memory. The empty block's count is never changed.
    d = emptyBlock();
    if (x != emptyBlock() && --x->refcount <= 0)
        std::free(x);
}

void AString::clear() noexcept
{
    if (d == emptyBlock())
        return;
    // A shared block is left to its other handles. A private one keeps its capacity for later
    // writes.
    if (d->refcount > 1) {
        release();
        return;
    }
    d->len = 0;
    textOf(d)[0] = 0;
}

QString AString::toQString() const
{
    return QString::fromUtf8(textOf(d), d->len);
}

void AString::detach()
{
    // The empty block counts as shared here, so detaching a default string allocates a private
    // block of capacity 32.
    if (d == emptyBlock() || d->refcount > 1)
        ensurePrivate(d->len);
}

void AString::ensurePrivate(int64_t m)
{
    Block *x = d;
    // m must be at least the current length, because the whole text and its terminator are copied
    // into the new block.
    if (x != emptyBlock() && x->refcount <= 1 && m <= x->capacity)
        return;
    Block *nb = allocBlock(m);
    const int32_t len = x->len;
    std::memcpy(textOf(nb), textOf(x), static_cast<size_t>(len) + 1);
    nb->len = len;
    // The copy is made before release, since this handle may hold the old block's last reference.
    release();
    d = nb;
}

AString &AString::operator=(const AString &other)
{
    if (d == other.d)
        return *this;
    // Reusing a private block copies the bytes instead of sharing them. A private 32-byte block
    // assigned a 10-byte string keeps its block and stays unshared.
    if (d != emptyBlock() && d->refcount <= 1 && d->capacity >= other.d->len) {
        std::memmove(textOf(d), textOf(other.d), static_cast<size_t>(other.d->len) + 1);
        d->len = other.d->len;
        return *this;
    }
    Block *o = other.d;
    // The empty block is never counted, so sharing it needs no increment.
    if (o != emptyBlock())
        ++o->refcount;
    release();
    d = o;
    return *this;
}

AString &AString::operator=(AString &&other) noexcept
{
    if (d == other.d)
        return *this;
    // The same rule as the copy: a private block that is large enough keeps
    // the text; otherwise this handle takes over the other's share.
    if (d != emptyBlock() && d->refcount <= 1 && d->capacity >= other.d->len) {
        std::memmove(textOf(d), textOf(other.d), static_cast<size_t>(other.d->len) + 1);
        d->len = other.d->len;
        // Releasing the other handle leaves it on the empty block. No allocation happens on this
        // path, which keeps the operator noexcept.
        other.release();
        return *this;
    }
    release();
    d = other.d;
    // The moved-from string is left empty on the shared block, without touching any count.
    other.d = emptyBlock();
    return *this;
}

AString &AString::operator=(const char *text)
{
    if (!text)
        text = "";
    const size_t n = std::strlen(text);
    if (n > INT32_MAX)
        throw std::bad_alloc();
    if (d == emptyBlock() || d->refcount > 1 || static_cast<size_t>(d->capacity) < n) {
        // The text may lie in the old block: copy before releasing it.
        Block *nb = allocBlock(static_cast<int64_t>(n));
        std::memcpy(textOf(nb), text, n + 1);
        nb->len = static_cast<int32_t>(n);
        release();
        d = nb;
    } else {
        // memmove is used because text may lie inside this very block, for example s = s.c_str() +
        // 2.
        std::memmove(textOf(d), text, n + 1);
        d->len = static_cast<int32_t>(n);
    }
    return *this;
}

AString &AString::operator=(const QString &text)
{
    // Going through a temporary applies the copy-assignment rule, so the bytes may be copied into
    // this handle's private block rather than taken over.
    AString tmp(text);
    *this = tmp;
    return *this;
}

void AString::appendCharSlow(char c)
{
    const int64_t m = static_cast<int64_t>(d->len) + 1;
    if (d != emptyBlock() && d->refcount <= 1) {
        // Private block that is full: grow it where it stands.
        const int32_t cap = grownCapacity(m);
        // Moving the block with realloc is allowed because only this handle points at it. For
        // example, length 32 at capacity 32 grows to grownCapacity(33) = 50.
        void *p = std::realloc(d, sizeof(Block) + static_cast<size_t>(cap) + 1);
        if (!p)
            throw std::bad_alloc();
        d = static_cast<Block *>(p);
        d->capacity = cap;
    } else {
        Block *nb = allocBlock(m);
        // Only the length is copied here, because the terminator is written after the new byte.
        std::memcpy(textOf(nb), textOf(d), static_cast<size_t>(d->len));
        nb->len = d->len;
        release();
        d = nb;
    }
    char *t = textOf(d);
    t[d->len] = c;
    t[++d->len] = 0;
}

void AString::append(const char *p, int32_t n)
{
    if (n <= 0)
        return;
    const int32_t len = d->len;
    const int64_t m = static_cast<int64_t>(len) + n;
    if (d != emptyBlock() && d->refcount <= 1 && m <= d->capacity) {
        char *t = textOf(d);
        // memmove is used because p may point into this same block, as when a string is appended
        // to itself.
        std::memmove(t + len, p, static_cast<size_t>(n));
        t[m] = 0;
        d->len = static_cast<int32_t>(m);
        return;
    }
    // p may point into the old block: fill the new one before releasing.
    Block *nb = allocBlock(m);
    char *t = textOf(nb);
    std::memcpy(t, textOf(d), static_cast<size_t>(len));
    std::memcpy(t + len, p, static_cast<size_t>(n));
    t[m] = 0;
    nb->len = static_cast<int32_t>(m);
    release();
    d = nb;
}

AString &AString::appendCodePoint(int32_t cp)
{
    if (cp < 0)
        cp = 0xFFFD;
    // Dropping 0 means this path never puts a zero byte inside the text.
    if (cp == 0)
        return *this;
    const uint32_t u = static_cast<uint32_t>(cp);
    int extra;
    uint32_t lead;
    if (u < 0x80) {
        appendChar(static_cast<char>(u));
        return *this;
    } else if (u < 0x800) {
        extra = 1;
        lead = 0xC0;
    } else if (u < 0x10000) {
        extra = 2;
        lead = 0xE0;
    } else if (u < 0x200000) {
        extra = 3;
        lead = 0xF0;
    } else if (u < 0x4000000) {
        extra = 4;
        lead = 0xF8;
    } else {
        extra = 5;
        lead = 0xFC;
    }
    // For U+20AC, extra is 2 and the lead byte is 0xE0, giving E2 82 AC. Values above U+10FFFF
    // take four to six bytes with the longer lead bytes.
    appendChar(static_cast<char>(lead | (u >> (6 * extra))));
    for (int i = extra - 1; i >= 0; --i)
        appendChar(static_cast<char>(0x80 | ((u >> (6 * i)) & 0x3F)));
    return *this;
}

int32_t AString::decodeUtf8At(int32_t pos, uint32_t *out) const
{
    const int32_t len = d->len;
    if (pos < 0 || pos >= len)
        return 0;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(textOf(d));
    const unsigned char b = t[pos];
    if (b < 0x80) {
        *out = b;
        return 1;
    }
    *out = 0xFFFD;
    // A stray continuation byte becomes U+FFFD and consumes one byte.
    if ((b & 0xC0) == 0x80)
        return 1;
    int32_t l;
    uint32_t v;
    if ((b & 0xE0) == 0xC0) {
        l = 2;
        v = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        l = 3;
        v = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        l = 4;
        v = b & 0x07;
    } else if ((b & 0xFC) == 0xF8) {
        l = 5;
        v = b & 0x03;
    } else if ((b & 0xFE) == 0xFC) {
        l = 6;
        v = b & 0x01;
    } else {
        return 1;
    }
    // A sequence cut short by the end of the text also consumes one byte, so decoding resumes at
    // the next byte.
    if (static_cast<int64_t>(pos) + l - 1 >= len)
        return 1;
    for (int32_t i = 1; i < l; ++i) {
        const unsigned char c = t[pos + i];
        if ((c & 0xC0) != 0x80)
            return 1;
        // Overlong forms are not rejected here: C0 80 decodes to 0 and returns 2.
        v = (v << 6) | (c & 0x3F);
    }
    *out = v;
    return l;
}

namespace {

// UTF-16 to UTF-8, unit by unit except that a high surrogate followed by a
// low one makes one code point.
template <typename Unit>
AString utf16ToUtf8(const Unit *units, int32_t count)
{
    AString s;
    // Both a null pointer and count 0 give the empty string.
    if (count == 0 || !units)
        return s;
    for (;;) {
        const uint32_t u = static_cast<uint16_t>(units[0]);
        // A zero unit stops the conversion even when count is positive.
        if (u == 0)
            break;
        int32_t used = 1;
        // When count is 1, the current unit is the last one, so there is no next unit to read.
        if (u >= 0xD800 && u <= 0xDBFF && count != 1) {
            // With count < 0 the next unit exists (at worst it is the 0).
            const uint32_t lo = static_cast<uint16_t>(units[1]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is
                // four bytes.
                s.appendCodePoint(static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
                used = 2;
            }
        }
        if (used == 1)
            appendUtf8Unit(s, u);
        units += used;
        // With a negative count, the loop ends only at the zero unit.
        if (count > 0) {
            count -= used;
            if (count <= 0)
                break;
        }
    }
    return s;
}

} // namespace

AString AString::fromUtf16(const char16_t *units, int32_t count)
{
    return utf16ToUtf8(units, count);
}

AString AString::fromUtf16(const unsigned short *units, int32_t count)
{
    return utf16ToUtf8(units, count);
}

AString AString::fromWide(const char16_t *text, int32_t count)
{
    // This uses the same conversion as fromUtf16, with count defaulting to -1 in the header.
    return utf16ToUtf8(text, count);
}

bool AString::operator==(const AString &other) const
{
    if (d == other.d)
        return true;
    const int32_t n = d->len;
    if (n != other.d->len)
        return false;
    // memcmp over the length also compares zero bytes that lie inside the text. An empty pair
    // returns true without calling memcmp.
    return n == 0 || std::memcmp(textOf(d), textOf(other.d), static_cast<size_t>(n)) == 0;
}
