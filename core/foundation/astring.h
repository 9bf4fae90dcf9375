#ifndef ASTRING_H
#define ASTRING_H

// AString: the 8-bit string of the whole system; its bytes are UTF-8 by
// convention (nothing checks it).
//
// A handle is one pointer to a reference-counted block {length, capacity,
// reference count, text}; the text is always followed by a zero byte, and
// may hold zero bytes of its own before it (the length counts them).  A
// default string points at one process-wide empty block of capacity 0 that
// is never written, never counted and never freed.  Copies share blocks;
// every write gives the handle a private block first (detach) unless it
// builds a new block anyway.  A new block for n bytes gets the capacity
// n + n/2 + 1, at least 32; a length whose capacity does not fit 32 bits
// throws std::bad_alloc.
//
// Reference counts are plain integers: a string and every handle sharing its
// block are used by one thread at a time.

#include <climits>
#include <cstdint>
#include <type_traits>

class QString;
template <typename T> class ATArray;

class AString
{
public:
    // Block header; capacity + 1 bytes of text follow it in one allocation.
    struct Block
    {
        int32_t len;
        int32_t capacity;
        int32_t refcount;
    };

    // ---- construction, copy, release -------------------------------------
    AString() noexcept : d(emptyBlock()) {}
    AString(const AString &other) noexcept : d(other.d)
    {
        if (d != emptyBlock())
            ++d->refcount;
    }
    AString(AString &&other) noexcept : d(other.d) { other.d = emptyBlock(); }
    // The bytes before the first zero; null or "" gives a private empty
    // block of capacity 32.
    AString(const char *text);
    // n >= 0 bytes copied, then the length is cut at the first zero byte.
    AString(const char *data, int32_t n);
    // The UTF-8 form of the QString, cut at its first zero byte.
    AString(const QString &text);
    // The text decoded from UTF-8 (every byte of the length, bad bytes as
    // U+FFFD); an empty string gives an empty QString.
    QString toQString() const;
    ~AString() { release(); }

    AString &operator=(const AString &other);
    AString &operator=(AString &&other) noexcept;
    AString &operator=(const char *text);
    AString &operator=(const QString &text);

    // Drops this handle's reference (the last one frees the block); the
    // handle is left on the shared empty block.
    void release() noexcept;
    // Empties the string: a private block keeps its capacity (length 0 in
    // place); a shared one is dropped for the shared empty block.
    void clear() noexcept;
    // Makes the block private before an in-place write.
    void detach();

    // ---- read access (never detaches) -------------------------------------
    int32_t length() const { return d->len; }
    int32_t size() const { return d->len; }
    bool isEmpty() const { return d->len == 0; }
    int32_t capacity() const { return d->capacity; }
    const char *constData() const { return textOf(d); }
    const char *c_str() const { return textOf(d); }
    char at(int32_t i) const { return textOf(d)[i]; }
    char operator[](int32_t i) const { return textOf(d)[i]; }

    // Write access: detaches first.  The pointer is valid until the next
    // change of the string.
    char *data()
    {
        detach();
        return textOf(d);
    }

    // Block state, for callers that reason about sharing (and for tests).
    bool isSharedEmpty() const { return d == emptyBlock(); }
    bool isShared() const { return d == emptyBlock() || d->refcount > 1; }
    int32_t refCount() const { return d == emptyBlock() ? 0 : d->refcount; }
    const void *blockId() const { return d; }

    // Capacity of a new block that must hold n bytes: max(n + n/2 + 1, 32).
    // Throws std::bad_alloc when that does not fit a signed 32-bit value.
    static int32_t grownCapacity(int64_t n);

    // ---- characters and code points ----------------------------------------
    // Appends one byte (a zero byte included).
    void appendChar(char c)
    {
        Block *x = d;
        const int32_t len = x->len;
        // The shared empty block has capacity 0, so it never takes this path.
        if (len < x->capacity && x->refcount <= 1) {
            char *t = textOf(x);
            t[len] = c;
            t[len + 1] = 0;
            x->len = len + 1;
            return;
        }
        appendCharSlow(c);
    }
    // Appends the code point as UTF-8, one to six bytes; a negative value
    // appends U+FFFD, 0 appends nothing.
    AString &appendCodePoint(int32_t cp);
    // Decodes the character at byte position pos (>= 0): returns the number
    // of bytes it takes (0 at or past the end, out untouched); bad bytes give
    // U+FFFD and 1.
    int32_t decodeUtf8At(int32_t pos, uint32_t *out) const;

    // UTF-16 to UTF-8.  count < 0: up to the first 0 unit; count 0: empty.
    // A valid surrogate pair gives one four-byte sequence, a lone surrogate
    // its own three bytes.
    static AString fromUtf16(const char16_t *units, int32_t count);
    static AString fromUtf16(const unsigned short *units, int32_t count);
    // The host's 16-bit wide text, same rules as fromUtf16.
    static AString fromWide(const char16_t *text, int32_t count = -1);
    // A zero-terminated 8-bit text through the fixed 256-entry code page.
    static AString fromCodePage(const unsigned char *text);
    // The lower-case copy (simple BMP mapping); malformed bytes become U+FFFD.
    AString toLower() const;

    // The parts between separator bytes, in order.
    ATArray<AString> split(char sep, bool skipEmpty = false) const;

    bool operator==(const AString &other) const;
    bool operator!=(const AString &other) const { return !(*this == other); }

    // ---- number text -------------------------------------------------------
    // Digits of value in base 2..36 (clamped), '-' first for negative values.
    template <typename T>
    static AString number(T value, int32_t base = 10, bool upper = true);
    // As number, with '0' between the sign and the digits up to width
    // characters (the sign counts); never cut.  fill is not used.
    template <typename T>
    static AString numberPadded(T value, int32_t width, int32_t base = 10,
                                char fill = '0', bool upper = true);

    // ---- character tests -----------------------------------------------------
    static bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
    static char hexDigit(int value, bool upper)
    {
        if ((value & 0xFF) < 10)
            return static_cast<char>(value + '0');
        return static_cast<char>(value + (upper ? 'A' : 'a') - 10);
    }

    // ---- searching -----------------------------------------------------------
    int32_t indexOf(char ch, int32_t from = 0) const;
    int32_t indexOf(int32_t from, const char *text) const;
    int32_t indexOf(const AString &needle) const;
    int32_t indexOfAny(int32_t from, const char *set) const;
    int32_t lastIndexOf(int32_t from, char ch) const;
    int32_t count(char ch) const;

    // ---- appending -----------------------------------------------------------
    AString &operator+=(const AString &other);
    AString &operator+=(const char *text);
    AString &operator+=(char c)
    {
        appendChar(c);
        return *this;
    }

    // ---- in-place edits --------------------------------------------------------
    AString &reverse(int32_t from, int32_t to);
    AString &replace(char from, char to);
    AString &remove(char ch);
    AString &removeLeading(char ch);
    AString &mapRange(unsigned char first, unsigned char to, int32_t count);
    AString &placeRight(const AString &src, int32_t end);
    AString &fill(char ch, int32_t pos, int32_t count);
    AString &replace(const AString &from, const AString &to);

    // ---- copies ----------------------------------------------------------------
    AString mid(int32_t pos, int32_t count = INT32_MAX) const;
    AString trimmed() const;
    AString simplified() const;
    AString controlsToSpaces() const;
    AString takeHead(char sep);
    AString takeHeadAny(const char *set);

    // Formatted text by the runtime library's vsnprintf.
    static AString format(const char *fmt, ...)
        __attribute__((format(printf, 1, 2)));

private:
    struct EmptyBlock
    {
        Block head;
        char text[4];
    };

    static Block *emptyBlock() noexcept
    {
        // Never written: every write path checks the capacity (0) or the
        // block's identity first.
        return const_cast<Block *>(&s_empty.head);
    }
    static char *textOf(Block *b) { return reinterpret_cast<char *>(b) + sizeof(Block); }
    static const char *textOf(const Block *b)
    {
        return reinterpret_cast<const char *>(b) + sizeof(Block);
    }
    // A new block with the capacity for n bytes (growth rule), length 0,
    // reference count 1, empty text.
    static Block *allocBlock(int64_t n);
    // Makes the block private and able to hold m bytes (growth rule when it
    // must be replaced); the length is not changed.
    void ensurePrivate(int64_t m);
    void appendCharSlow(char c);
    void append(const char *p, int32_t n);
    template <typename U>
    static void appendDigits(AString &s, U v, int32_t base, const char *alphabet);
    static const char *digitAlphabet(bool upper)
    {
        return upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                     : "0123456789abcdefghijklmnopqrstuvwxyz";
    }

    static const EmptyBlock s_empty;
    Block *d;

    friend AString operator+(const AString &a, const AString &b);
    friend AString operator+(const char *a, const AString &b);
    friend AString operator+(const AString &a, const char *b);
};

AString operator+(const AString &a, const AString &b);
AString operator+(const char *a, const AString &b);
AString operator+(const AString &a, const char *b);

// ---- number text templates ----------------------------------------------------

template <typename U>
void AString::appendDigits(AString &s, U v, int32_t base, const char *alphabet)
{
    const U b = static_cast<U>(base);
    while (v != 0) {
        s.appendChar(alphabet[v % b]);
        v /= b;
    }
}

template <typename T>
AString AString::number(T value, int32_t base, bool upper)
{
    static_assert(std::is_integral<T>::value, "AString::number takes integers");
    if (value == 0)
        return AString("0");
    if (base <= 1)
        base = 2;
    else if (base > 36)
        base = 36;
    const char *alphabet = digitAlphabet(upper);
    AString s;
    // A plain char is a signed 8-bit value here, whatever the host's char is.
    using V = typename std::conditional<std::is_same<T, char>::value, int8_t, T>::type;
    using U = typename std::make_unsigned<V>::type;
    const V v = static_cast<V>(value);
    if (std::is_signed<V>::value && v < 0) {
        // The remainder of a negative value is 0 or negative and the negated
        // quotient is never negative, so the most negative value needs no
        // negation of its own.
        s.appendChar('-');
        const V q = static_cast<V>(v / static_cast<V>(base));
        const V r = static_cast<V>(v % static_cast<V>(base));
        s.appendChar(alphabet[-static_cast<int32_t>(r)]);
        appendDigits<U>(s, static_cast<U>(-q), base, alphabet);
        s.reverse(1, s.length());
    } else {
        appendDigits<U>(s, static_cast<U>(v), base, alphabet);
        s.reverse(0, s.length());
    }
    return s;
}

template <typename T>
AString AString::numberPadded(T value, int32_t width, int32_t base, char fill,
                              bool upper)
{
    (void)fill; // the padding is always '0'
    const int32_t w = width < 1 ? 1 : width;
    AString t = number<T>(value, base, upper);
    const int32_t n = t.length();
    if (n >= w)
        return t;
    AString pad;
    pad.fill('0', 0, w);
    char *p = pad.data();
    const char *src = t.constData();
    const int32_t first = src[0] == '-' ? 1 : 0;
    for (int32_t i = n - 1; i >= first; --i)
        p[w - n + i] = src[i];
    if (first)
        p[0] = '-';
    return pad;
}

#endif // ASTRING_H
