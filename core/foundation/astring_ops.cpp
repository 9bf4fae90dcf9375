// AString: searching, concatenation, in-place edits, substrings, format.

#include "astring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- searching ---------------------------------------------------------------

int32_t AString::indexOf(char ch, int32_t from) const
{
    // Negative starts count from 0, and a start at or past the end finds nothing; the search
    // itself is one memchr over bytes from..len-1.
    const int32_t len = d->len;
    if (from < 0)
        from = 0;
    if (from >= len)
        return -1;
    const char *t = textOf(d);
    const void *p = std::memchr(t + from, ch, static_cast<size_t>(len - from));
    return p ? static_cast<int32_t>(static_cast<const char *>(p) - t) : -1;
}

int32_t AString::indexOf(int32_t from, const char *text) const
{
    const int32_t len = d->len;
    if (from < 0)
        from = 0;
    const size_t tl = text ? std::strlen(text) : 0;
    // The sum is taken in 64 bits so that a start near INT32_MAX cannot wrap; a needle that cannot
    // fit after from fails at once, and an empty needle matches at from.
    if (static_cast<int64_t>(from) + static_cast<int64_t>(tl) > len)
        return -1;
    if (tl == 0)
        return from;
    const char *t = textOf(d);
    const char first = text[0];
    const int32_t last = len - static_cast<int32_t>(tl);
    // memchr jumps p to the next byte equal to the needle's first one, searching only up to last,
    // so memcmp runs only at candidates. For example, "xxabc" with needle "ab" jumps from 0 to 2
    // and matches there.
    for (int32_t p = from; p <= last; ++p) {
        const void *q = std::memchr(t + p, first, static_cast<size_t>(last - p + 1));
        if (!q)
            return -1;
        p = static_cast<int32_t>(static_cast<const char *>(q) - t);
        if (std::memcmp(t + p, text, tl) == 0)
            return p;
    }
    return -1;
}

int32_t AString::indexOf(const AString &needle) const
{
    const int32_t n = needle.d->len;
    const int32_t len = d->len;
    // An empty needle gives -1 here, while the char* overload returns from for an empty text.
    if (n == 0 || len < n)
        return -1;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(textOf(d));
    const unsigned char *nd = reinterpret_cast<const unsigned char *>(textOf(needle.d));
    // A rolling XOR of the window selects the places worth comparing.
    unsigned char h = 0, w = 0;
    for (int32_t i = 0; i < n; ++i) {
        h ^= nd[i];
        w ^= t[i];
    }
    // w always holds the XOR of t[p..p+n-1], and h the XOR of the needle. Unequal XORs rule a
    // position out, and equal ones still need memcmp, since different windows can share an XOR.
    for (int32_t p = 0; p <= len - n; ++p) {
        if (w == h && std::memcmp(t + p, nd, static_cast<size_t>(n)) == 0)
            return p;
        w ^= t[p] ^ t[p + n]; // at the last step this reads the terminating zero
    }
    return -1;
}

int32_t AString::indexOfAny(int32_t from, const char *set) const
{
    const int32_t len = d->len;
    if (from < 0)
        from = 0;
    if (from >= len || !set || !*set)
        return -1;
    // Each byte of set marks its entry, so each text byte is tested with one table lookup rather
    // than a scan of set.
    bool in[256] = {};
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(set); *s; ++s)
        in[*s] = true;
    const unsigned char *t = reinterpret_cast<const unsigned char *>(textOf(d));
    for (int32_t i = from; i < len; ++i)
        if (in[t[i]])
            return i;
    return -1;
}

int32_t AString::lastIndexOf(int32_t from, char ch) const
{
    const int32_t len = d->len;
    // A start past the end is pulled back to the last byte, and a negative start skips the loop
    // and gives -1.
    if (from >= len)
        from = len - 1;
    const char *t = textOf(d);
    for (int32_t i = from; i >= 0; --i)
        if (t[i] == ch)
            return i;
    return -1;
}

int32_t AString::count(char ch) const
{
    const char *t = textOf(d);
    int32_t n = 0;
    for (int32_t i = 0, len = d->len; i < len; ++i)
        n += t[i] == ch;
    return n;
}

// ---- appending -----------------------------------------------------------------

AString &AString::operator+=(const AString &other)
{
    if (other.d->len != 0)
        append(textOf(other.d), other.d->len);
    return *this;
}

AString &AString::operator+=(const char *text)
{
    if (text && *text) {
        const size_t n = std::strlen(text);
        if (n > INT32_MAX)
            throw std::bad_alloc();
        append(text, static_cast<int32_t>(n));
    }
    return *this;
}

static size_t textLength(const char *s)
{
    const size_t n = s ? std::strlen(s) : 0;
    if (n > INT32_MAX)
        throw std::bad_alloc();
    return n;
}

AString operator+(const AString &a, const AString &b)
{
    // An empty operand makes the result the other operand, so no new block is made.
    if (b.isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    AString r;
    // The combined length is added in 64 bits so that two long texts cannot wrap into a small
    // block; the two appends then fill the new block.
    r.d = AString::allocBlock(static_cast<int64_t>(a.length()) + b.length());
    r.append(a.constData(), a.length());
    r.append(b.constData(), b.length());
    return r;
}

AString operator+(const char *a, const AString &b)
{
    // A null text counts as empty, and a text longer than INT32_MAX throws bad_alloc through
    // textLength.
    const size_t na = textLength(a);
    if (na == 0)
        return b;
    if (b.isEmpty())
        return AString(a);
    AString r;
    r.d = AString::allocBlock(static_cast<int64_t>(na) + b.length());
    r.append(a, static_cast<int32_t>(na));
    r.append(b.constData(), b.length());
    return r;
}

AString operator+(const AString &a, const char *b)
{
    const size_t nb = textLength(b);
    if (nb == 0)
        return a;
    if (a.isEmpty())
        return AString(b);
    AString r;
    r.d = AString::allocBlock(static_cast<int64_t>(nb) + a.length());
    r.append(a.constData(), a.length());
    r.append(b, static_cast<int32_t>(nb));
    return r;
}

// ---- in-place edits --------------------------------------------------------------

AString &AString::reverse(int32_t from, int32_t to)
{
    detach();
    // The bounds may come in either order. The half-open range [from,to) is clamped to the text,
    // so reverse(4,1) on "abcdef" reverses "bcd" and gives "adcbef".
    if (to < from) {
        const int32_t t = to;
        to = from;
        from = t;
    }
    if (from < 0)
        from = 0;
    if (to > d->len)
        to = d->len;
    if (from >= to)
        return *this;
    char *t = textOf(d);
    for (int32_t i = from, j = to - 1; i < j; ++i, --j) {
        const char c = t[i];
        t[i] = t[j];
        t[j] = c;
    }
    return *this;
}

AString &AString::replace(char from, char to)
{
    detach();
    char *t = textOf(d);
    for (int32_t i = 0, len = d->len; i < len; ++i)
        if (t[i] == from)
            t[i] = to;
    return *this;
}

AString &AString::remove(char ch)
{
    detach();
    char *t = textOf(d);
    int32_t o = 0;
    // The kept bytes are compacted toward the front with o <= i, so the loop can write in place;
    // the terminator and length follow the kept count.
    for (int32_t i = 0, len = d->len; i < len; ++i)
        if (t[i] != ch)
            t[o++] = t[i];
    t[o] = 0;
    d->len = o;
    return *this;
}

AString &AString::removeLeading(char ch)
{
    detach();
    char *t = textOf(d);
    const int32_t len = d->len;
    int32_t n = 0;
    while (n < len && t[n] == ch)
        ++n;
    if (n > 0) {
        // The +1 moves the terminating zero along with the remaining bytes.
        std::memmove(t, t + n, static_cast<size_t>(len - n) + 1);
        d->len = len - n;
    }
    return *this;
}

AString &AString::mapRange(unsigned char first, unsigned char to, int32_t count)
{
    detach();
    // Both values wrap in unsigned char. mapRange('a','A',26) gives end '{' and a delta of 224,
    // and 'a'+224 wraps to 65, which is 'A'. Bytes from first up to end are shifted by delta.
    const unsigned char end = static_cast<unsigned char>(first + count);
    const unsigned char delta = static_cast<unsigned char>(to - first);
    unsigned char *t = reinterpret_cast<unsigned char *>(textOf(d));
    for (int32_t i = 0, len = d->len; i < len; ++i)
        if (t[i] >= first && t[i] < end)
            t[i] = static_cast<unsigned char>(t[i] + delta);
    return *this;
}

AString &AString::placeRight(const AString &src, int32_t end)
{
    const AString keep(src); // src may be this string
    detach();
    const int32_t n = keep.length();
    const int32_t len = d->len;
    char *t = textOf(d);
    const char *s = keep.constData();
    for (int32_t i = 0; i < n; ++i) {
        // The last byte of src lands at end-1, and bytes falling outside [0,len) are dropped. For
        // example, placeRight("ab",3) on "......" gives ".ab...".
        const int64_t pos = static_cast<int64_t>(end) - n + i;
        if (pos >= 0 && pos < len)
            t[pos] = s[i];
    }
    return *this;
}

AString &AString::fill(char ch, int32_t pos, int32_t count)
{
    detach();
    if (pos < 0)
        pos = 0;
    if (count < 0)
        count = 0;
    const int64_t end = static_cast<int64_t>(pos) + count;
    const int32_t len = d->len;
    if (end > len) {
        // Filling past the end grows the text to end. The start is clamped to len, so
        // "ab".fill('x',5,2) becomes "abxxxxx".
        ensurePrivate(end);
        char *t = textOf(d);
        // A start past the end fills the gap as well.
        if (pos > len)
            pos = len;
        t[end] = 0;
        d->len = static_cast<int32_t>(end);
    }
    char *t = textOf(d);
    if (end > pos)
        std::memset(t + pos, ch, static_cast<size_t>(end - pos));
    // Filling with a zero byte, or a zero already present, cuts the length back to the first zero
    // so that len and the terminator agree.
    const void *z = std::memchr(t, 0, static_cast<size_t>(d->len));
    if (z) {
        d->len = static_cast<int32_t>(static_cast<const char *>(z) - t);
        t[d->len] = 0;
    }
    return *this;
}

AString &AString::replace(const AString &from, const AString &to)
{
    // The result is built in a fresh string res and assigned at the end, so the text never changes
    // while it is being scanned.
    const AString f(from), r(to); // either may be this string
    detach();
    const int32_t len = d->len;
    const int32_t fl = f.length();
    const char *t = textOf(d);
    const char *fp = f.constData();
    AString res;
    res.d = allocBlock(len);
    for (int32_t p = 0; p < len;) {
        // Matches are taken left to right without overlap, so "abcab" with "ab" replaced by "X"
        // gives "XcX". An empty from matches nothing, which leaves the text copied.
        if (fl > 0 && fl <= len - p && std::memcmp(t + p, fp, static_cast<size_t>(fl)) == 0) {
            res += r;
            p += fl;
        } else {
            // Zero bytes inside the text are dropped from the result.
            if (t[p] != 0)
                res.appendChar(t[p]);
            ++p;
        }
    }
    *this = res;
    return *this;
}

// ---- copies -------------------------------------------------------------------------

AString AString::mid(int32_t pos, int32_t count) const
{
    // The sums are done in 64 bits. A negative pos shortens count by the same amount, so mid(-2,5)
    // on "hello" gives "hel".
    int64_t p = pos, c = count;
    if (p < 0) {
        c += p;
        p = 0;
    }
    const int32_t len = d->len;
    if (p >= len || c <= 0)
        return AString();
    if (c > len - p)
        c = len - p;
    AString r;
    r.d = allocBlock(c);
    std::memcpy(textOf(r.d), textOf(d) + p, static_cast<size_t>(c));
    textOf(r.d)[c] = 0;
    r.d->len = static_cast<int32_t>(c);
    return r;
}

namespace {

// The first and last non-blank positions of a text; false when it is all blank.
bool nonBlankSpan(const char *t, int32_t len, int32_t &first, int32_t &last)
{
    first = 0;
    last = len - 1;
    while (first <= last && AString::isBlank(t[first]))
        ++first;
    if (first > last)
        return false;
    // No lower bound is needed here, because t[first] is known to be non-blank and the loop stops
    // there at the latest.
    while (AString::isBlank(t[last]))
        --last;
    return true;
}

} // namespace

AString AString::trimmed() const
{
    int32_t first, last;
    if (!nonBlankSpan(textOf(d), d->len, first, last))
        return AString();
    return mid(first, last - first + 1);
}

AString AString::simplified() const
{
    const char *t = textOf(d);
    int32_t first, last;
    if (!nonBlankSpan(t, d->len, first, last))
        return AString();
    AString r;
    r.d = allocBlock(last - first + 1);
    bool inBlank = false;
    // Each run of blanks between first and last becomes one space, and zero bytes are dropped.
    // Since the ends are non-blank, "  a \t b " gives "a b".
    for (int32_t i = first; i <= last; ++i) {
        const char c = t[i];
        if (isBlank(c)) {
            if (!inBlank)
                r.appendChar(' ');
            inBlank = true;
        } else {
            if (c != 0)
                r.appendChar(c);
            inBlank = false;
        }
    }
    return r;
}

AString AString::controlsToSpaces() const
{
    AString r(*this);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(textOf(d));
    const int32_t len = d->len;
    int32_t i = 0;
    // Bytes below 32 are searched for in the original first, so write access through r.data() is
    // requested only when one exists.
    while (i < len && t[i] >= 32)
        ++i;
    if (i == len)
        return r;
    char *w = r.data();
    for (; i < len; ++i)
        if (static_cast<unsigned char>(w[i]) < 32)
            w[i] = ' ';
    return r;
}

AString AString::takeHead(char sep)
{
    // With no separator the whole text is the head. mid(len+1,-1) then gives an empty remainder,
    // so "a,b,c" yields "a" and leaves "b,c".
    int32_t i = indexOf(sep, 0);
    if (i < 0)
        i = d->len;
    AString head = mid(0, i);
    *this = mid(i + 1, d->len - i - 1);
    return head;
}

AString AString::takeHeadAny(const char *set)
{
    int32_t i = indexOfAny(0, set);
    if (i < 0)
        i = d->len;
    AString head = mid(0, i);
    *this = mid(i + 1, d->len - i - 1);
    return head;
}

AString AString::format(const char *fmt, ...)
{
    AString r;
    if (!fmt)
        return r;
    va_list ap, ap2;
    va_start(ap, fmt);
    // The first vsnprintf consumes ap to measure the output, so the second one, which writes,
    // needs its own copy.
    va_copy(ap2, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n >= 0) {
        r.d = allocBlock(n);
        const int w = std::vsnprintf(textOf(r.d), static_cast<size_t>(r.d->capacity), fmt, ap2);
        // A formatting error leaves an empty text.
        r.d->len = w < 0 ? 0 : (w > r.d->capacity - 1 ? r.d->capacity - 1 : w);
        textOf(r.d)[r.d->len] = 0;
    }
    va_end(ap2);
    return r;
}
