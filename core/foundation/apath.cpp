/*
 * Path text helpers that find separators by scanning bytes from the end, treating '/' and '\'
 * alike. fileName, baseName, dirName and fileExtension all cut around that position. cleanPath
 * splits a path with splitPath, drops '.' and empty components after the first, and folds each
 * name with a following "..". It then rejoins the parts with the first separator the input uses.
 */
#include "apath.h"

namespace {

bool isSep(char c)
{
    return c == '/' || c == '\\';
}

// Position of the last separator, -1 when none.
int32_t lastSep(const AString &path)
{
    const char *t = path.constData();
    for (int32_t i = path.length() - 1; i >= 0; --i)
        if (isSep(t[i]))
            return i;
    return -1;
}

} // namespace

AString fileName(const AString &path)
{
    const int32_t s = lastSep(path);
    return s < 0 ? path : path.mid(s + 1);
}

// The first dot here against the last dot in baseName: for "a.tar.gz", shortBaseName gives "a" and
// baseName gives "a.tar".
AString shortBaseName(const AString &path)
{
    const AString name = fileName(path);
    const int32_t dot = name.indexOf('.');
    return dot < 0 ? name : name.mid(0, dot);
}

AString baseName(const AString &path)
{
    const AString name = fileName(path);
    const int32_t dot = name.lastIndexOf(name.length() - 1, '.');
    return dot < 0 ? name : name.mid(0, dot);
}

AString dirName(const AString &path)
{
    const int32_t s = lastSep(path);
    return s < 0 ? AString() : path.mid(0, s);
}

AString fileExtension(const AString &path)
{
    const AString name = fileName(path);
    const int32_t dot = name.lastIndexOf(name.length() - 1, '.');
    return dot < 0 ? AString() : name.mid(dot + 1);
}

// Every separator ends a component, even an empty one, so "/a//b/" gives "", "a", "", "b".
ATArray<AString> splitPath(const AString &path)
{
    ATArray<AString> parts;
    AString cur;
    const char *t = path.constData();
    const int32_t n = path.length();
    for (int32_t i = 0; i < n; ++i) {
        const char c = t[i];
        if (isSep(c)) {
            parts.append(cur);
            cur = AString();
        } else if (c != 0) {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        parts.append(cur);
    return parts;
}

void APath::cleanPath(const AString &p)
{
    char sep = separator;
    const char *t = p.constData();
    for (int32_t i = 0; i < p.length(); ++i) {
        if (isSep(t[i])) {
            sep = t[i];
            break;
        }
    }

    const ATArray<AString> parts = splitPath(p);
    ATArray<AString> kept;
    const int32_t n = parts.length();
    if (n > 0)
        kept.append(parts.at(0));
    // ".." removes the last kept part only when that part is not itself "..". For example,
    // "a/../../b" first drops "a", then keeps "..", and gives "../b".
    for (int32_t i = 1; i < n; ++i) {
        const AString &c = parts.at(i);
        if (c == AString("..")) {
            if (!kept.isEmpty() && kept.at(kept.length() - 1) != AString(".."))
                kept.resize(kept.length() - 1);
            else
                kept.append(c);
        } else if (c == AString(".")) {
            if (kept.isEmpty())
                kept.append(c);
        } else if (!c.isEmpty()) {
            kept.append(c);
        }
    }

    AString out;
    for (int32_t i = 0; i < kept.length(); ++i) {
        if (i)
            out += sep;
        out += kept.at(i);
    }
    path = out;
}

AString cleanPath(const AString &path)
{
    APath p;
    p.cleanPath(path);
    return p.path;
}
