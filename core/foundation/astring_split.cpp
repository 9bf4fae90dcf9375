// AString::split: the parts of a text between separator bytes.

#include "astring.h"

#include "atarray.h"

ATArray<AString> AString::split(char sep, bool skipEmpty) const
{
    ATArray<AString> parts;
    const int32_t len = d->len;
    // An empty text gives one empty part, or none when skipEmpty is set.
    if (len == 0) {
        if (!skipEmpty)
            parts.append(AString());
        return parts;
    }
    const char *t = textOf(d);
    int32_t s = 0;
    for (int32_t i = 0; i < len; ++i) {
        if (t[i] != sep)
            continue;
        // Each separator closes the part before it, so "a,,b" gives "a", "", "b", or "a", "b" with
        // skipEmpty. A trailing separator adds a final empty part unless skipEmpty is set.
        if (i > s || !skipEmpty) {
            AString part;
            part.d = allocBlock(i - s);
            part.append(t + s, i - s);
            parts.append(part);
        }
        s = i + 1;
    }
    if (s < len || !skipEmpty)
        parts.append(mid(s, len - s));
    return parts;
}
