/*
 * Resolves '/' paths over the node tree and builds paths back from nodes. splitFirst cuts a path
 * at its first slash and parseSegment turns each segment into a name and a code (plain name, index
 * or selector list). walkPath drives find and node one segment at a time, while select recurses
 * through every chosen child and remove deletes what select gives. find never creates nodes,
 * though matches may add absent attributes; node creates what is missing, and addChild and addCopy
 * attach under it. relativePath, fullPath and attributePath walk the parent links upward.
 */
#include "axobject.h"

#include "acharcode.h"

#include <climits>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An optional sign then decimal digits only (a lone sign counts).
bool isSignedNumber(const AString &t)
{
    const int32_t n = t.length();
    if (n == 0)
        return false;
    int32_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    for (; i < n; ++i)
        if (!isDigit(t[i]))
            return false;
    return true;
}

// The digits accumulated as a 32-bit signed number (wrapping), sign applied.
int32_t readSigned32(const AString &t)
{
    const int32_t n = t.length();
    const bool neg = n > 0 && t[0] == '-';
    // A lone "+" or "-" skips the loop and reads as 0.
    int32_t i = (n > 0 && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    uint32_t v = 0;
    for (; i < n; ++i)
        v = v * 10u + static_cast<uint32_t>(t[i] - '0');
    if (neg)
        v = 0u - v;
    return static_cast<int32_t>(v);
}

// Resolves the '#' escapes of a quoted selector value.
AString unescape(const AString &text)
{
    // Chunks between '#', a trailing empty chunk included.
    ATArray<AString> chunks;
    {
        int32_t start = 0;
        for (;;) {
            // Example: "a#002Fb" splits into "a" and "002Fb"; code 0x2F becomes '/', then "b"
            // follows, giving "a/b".
            const int32_t h = text.indexOf('#', start);
            if (h < 0) {
                chunks.append(text.mid(start));
                break;
            }
            chunks.append(text.mid(start, h - start));
            start = h + 1;
        }
    }
    AString out = chunks.at(0);
    const int32_t n = chunks.length();
    for (int32_t k = 1; k < n; ++k) {
        const AString &p = chunks.at(k);
        if (p.isEmpty()) {
            // "##": one '#', the next chunk copied as it is.  A '#' that
            // ends the text is dropped.
            if (k == n - 1)
                break;
            out += '#';
            out += chunks.at(k + 1);
            ++k;
            continue;
        }
        // Only up to four characters after a '#' form the code; whatever follows in the chunk is
        // copied as plain text.
        const int32_t digits = p.length() < 4 ? p.length() : 4;
        int32_t code = 0;
        for (int32_t i = 0; i < digits; ++i)
            code = code * 16 + hexDigitValue(p[i]);
        // A zero code adds nothing, just as escape drops zero bytes.
        if (code != 0)
            out.appendCodePoint(code);
        out += p.mid(digits);
    }
    return out;
}

// The first node of list whose attributes match the selectors, or null.
AXObject *firstMatch(const AXObject::ChildList &list, const AXObject::AttributeHash &sel)
{
    for (int32_t i = 0; i < list.length(); ++i)
        if (list.at(i)->matches(sel))
            return list.at(i);
    return nullptr;
}

// Follows path from start one segment at a time: step(node, segName, code,
// selectors) gives the node a segment leads to from node, null ending the
// walk with null.  An empty segment or name ends it at the node reached.
template <typename Step>
AXObject *walkPath(AXObject *start, const AString &path, Step step)
{
    AXObject *cur = start;
    AString rest(path), first, segName;
    AXObject::AttributeHash sel;
    for (;;) {
        // rest is both input and output here; splitFirst copies the path before writing either.
        AXObject::splitFirst(rest, first, rest);
        if (first.isEmpty())
            return cur;
        const int32_t code = AXObject::parseSegment(first, segName, sel);
        // A segment such as "<3>" has an empty name. Like an empty segment, it ends the walk at
        // the current node, so "a//b" finds a and ignores "b".
        if (segName.isEmpty())
            return cur;
        cur = step(cur, segName, code, sel);
        if (!cur)
            return nullptr;
    }
}

} // namespace

void AXObject::splitFirst(const AString &path, AString &first, AString &rest)
{
    const int32_t slash = path.indexOf('/');
    if (slash < 0) {
        first = path;
        rest = AString();
    } else {
        const AString p(path); // path may be first or rest
        first = p.mid(0, slash);
        rest = p.mid(slash + 1);
    }
}

int32_t AXObject::parseSegment(const AString &segment, AString &segName,
                               AttributeHash &selectors)
{
    // A copy, because the caller may pass the same string as segment and as segName.
    const AString seg(segment);
    selectors.clear();
    const int32_t lt = seg.indexOf('<');
    if (lt < 0) {
        segName = seg;
        return 0;
    }
    segName = seg.mid(0, lt);
    if (lt == 0)
        return 0;
    const int32_t gt = seg.indexOf('>', lt + 1);
    // "Item<" and "Item<>" act as the plain name; any text after '>' is ignored.
    if (gt < 0 || gt == lt + 1)
        return 0;
    const AString inner = seg.mid(lt + 1, gt - lt - 1);

    if (isSignedNumber(inner)) {
        const int32_t idx = readSigned32(inner);
        // A negative index acts like the plain name; the largest one is
        // kept within the code's range.
        if (idx < 0)
            return 0;
        // Indices start at 0: "Item<0>" gives code 1, the first child, and "Item<3>" gives 4.
        return idx == INT32_MAX ? INT32_MAX : idx + 1;
    }

    // A part is skipped unless it has exactly one '=' and a key before it. When no pair is left,
    // the segment counts as a plain name.
    const ATArray<AString> parts = inner.split(',', true);
    const int32_t n = parts.length();
    for (int32_t i = 0; i < n; ++i) {
        const AString &part = parts.at(i);
        if (part.count('=') != 1)
            continue;
        const int32_t eq = part.indexOf('=');
        if (eq == 0)
            continue;
        // The key is simplified, so a key made only of blanks becomes an empty name.
        selectors.insert(part.mid(0, eq).simplified(),
                         parseSelectorValue(part.mid(eq + 1).trimmed()));
    }
    return selectors.isEmpty() ? 0 : -1;
}

AVariant AXObject::parseSelectorValue(const AString &text)
{
    const int32_t n = text.length();
    // Everything between the first and last characters is unescaped; a lone '"' gives empty text.
    if (n > 0 && text[0] == '"')
        return AVariant(unescape(n >= 2 ? text.mid(1, n - 2) : AString()));
    if (n == 0)
        return AVariant();
    // Unquoted text that is not a decimal number gives none, the same as an empty value.
    if (isSignedNumber(text))
        return AVariant(static_cast<long long>(readSigned32(text)));
    return AVariant();
}

AString AXObject::escapeChar(char c)
{
    const unsigned v = static_cast<unsigned char>(c);
    AString s("#");
    // Example: '/' becomes "#002F", which unescape turns back into '/'.
    s += AString::numberPadded<unsigned>(v, 4, 16, '0', true);
    return s;
}

AString AXObject::escape(const AString &text, bool quote)
{
    AString out;
    if (quote)
        out += '"';
    const int32_t n = text.length();
    const char *t = text.constData();
    for (int32_t i = 0; i < n; ++i) {
        const char c = t[i];
        switch (c) {
        case ',':
        case '=':
        case '>':
        case '"':
        case '/':
        case '#':
            out += escapeChar(c);
            break;
        case 0:
            break;
        default:
            out += c;
            break;
        }
    }
    if (quote)
        out += '"';
    return out;
}

bool AXObject::matches(const AttributeHash &selectors)
{
    const AttributeHash sel(selectors); // may be this node's own table
    const int32_t n = sel.count();
    for (int32_t i = 0; i < n; ++i) {
        const AVariant &want = sel.valueAt(i);
        // attribute() adds each absent key as none. The loop stops at the first mismatch, so keys
        // after it are not added.
        if (!(attribute(sel.keyAt(i), AVariant()) == want))
            return false;
    }
    return true;
}

AXObject *AXObject::find(const AString &path)
{
    return walkPath(this, path, [](AXObject *cur, const AString &segName, int32_t code,
                                   AttributeHash &sel) -> AXObject * {
        const ATHash<AString, ChildList> &byName = cur->childrenByName;
        const int32_t at = byName.indexOf(segName);
        if (at < 0)
            return nullptr;
        const ChildList list(byName.valueAt(at));
        // A name stays in childrenByName only while it has children, so the list is never empty
        // here.
        if (code == 0)
            return list.at(0);
        if (code > 0)
            return list.length() < code ? nullptr : list.at(code - 1);
        return firstMatch(list, sel);
    });
}

AXObject::ChildList AXObject::select(const AString &path)
{
    ChildList result;
    AString first, rest, segName;
    AttributeHash sel;
    splitFirst(path, first, rest);
    const int32_t code = parseSegment(first, segName, sel);
    // Unlike find, an empty segment here selects nothing: "a//b" yields an empty list.
    if (segName.isEmpty())
        return result;
    const ATHash<AString, ChildList> &byName = childrenByName;
    const int32_t at = byName.indexOf(segName);
    if (at < 0)
        return result;
    const ChildList list(byName.valueAt(at));

    ChildList chosen;
    if (code == 0) {
        chosen = list;
    } else if (code > 0) {
        if (list.length() >= code)
            chosen.append(list.at(code - 1));
    } else {
        for (int32_t i = 0; i < list.length(); ++i)
            if (list.at(i)->matches(sel))
                chosen.append(list.at(i));
    }

    // The results follow the order of the children within their name, each one's deeper matches
    // kept together.
    for (int32_t i = 0; i < chosen.length(); ++i) {
        if (rest.isEmpty())
            result.append(chosen.at(i));
        else
            result.append(chosen.at(i)->select(rest));
    }
    return result;
}

void AXObject::remove(const AString &path)
{
    // Each node selected lies as many levels down as the path has segments, so none is an ancestor
    // of another. The destructor then unlinks each node from its parent's lists, which this copy
    // is not.
    const ChildList doomed = select(path);
    for (int32_t i = 0; i < doomed.length(); ++i)
        delete doomed.at(i);
}

AXObject *AXObject::node(const AString &path)
{
    return walkPath(this, path, [](AXObject *cur, const AString &segName, int32_t code,
                                   AttributeHash &sel) {
        const ATHash<AString, ChildList> &byName = cur->childrenByName;
        const int32_t at = byName.indexOf(segName);
        AXObject *next = nullptr;
        if (code == 0) {
            // A plain name gives the first child of that name, or a new child when there is none.
            next = at >= 0 ? byName.valueAt(at).at(0) : cur->createChild(segName);
        } else if (code < 0) {
            if (at >= 0)
                next = firstMatch(ChildList(byName.valueAt(at)), sel);
            if (!next) {
                next = cur->createChild(segName);
                // A new child takes the selectors as its attributes, so the same path finds it
                // next time.
                next->setAttributes(sel);
            }
        } else {
            for (;;) {
                // The index is looked up again on every pass because createChild may change the
                // table. Example: "Item<2>" under a single Item creates two more and returns the
                // third.
                const int32_t i = byName.indexOf(segName);
                if (i >= 0 && byName.valueAt(i).length() >= code) {
                    next = byName.valueAt(i).at(code - 1);
                    break;
                }
                cur->createChild(segName);
            }
        }
        return next;
    });
}

AXObject *AXObject::addChild(const AString &childName, const AString &path)
{
    AXObject *c = new AXObject(childName);
    // node(path) may create the nodes on the way before the child is attached.
    node(path)->attachChild(c);
    return c;
}

AXObject *AXObject::addCopy(const AXObject &source, const AString &path)
{
    // The copy is taken before node(path) adds anything, so a source inside this tree is copied as
    // it stood.
    AXObject *c = new AXObject(source);
    node(path)->attachChild(c);
    return c;
}

// ---- paths of a node ----------------------------------------------------------------

namespace {

AString positionText(const AXObject *n)
{
    int32_t pos = -1;
    // n must have a parent; both callers check this before calling.
    const ATHash<AString, AXObject::ChildList> &byName = n->parent->childrenByName;
    const int32_t at = byName.indexOf(n->name);
    if (at >= 0) {
        const AXObject::ChildList &list = byName.valueAt(at);
        for (int32_t i = 0; i < list.length(); ++i)
            if (list.at(i) == n) {
                pos = i;
                break;
            }
    }
    AString s("<");
    // The position counts from 0 within the children of that name, as parseSegment reads an index;
    // -1 means n is not in the list.
    s += AString::number<int32_t>(pos);
    s += '>';
    return s;
}

} // namespace

AString AXObject::relativePath(const AXObject *n, const AXObject *ancestor, bool index)
{
    if (!n || n == ancestor)
        return AString();
    // The root is reached without meeting ancestor, so the path starts with the root's name, and
    // the root never carries an index.
    if (!n->parent)
        return n->name;
    AString p = relativePath(n->parent, ancestor, index);
    // When the parent is the ancestor, p is empty and the path starts without a slash, e.g.
    // "a<0>".
    if (!p.isEmpty())
        p += '/';
    p += n->name;
    if (index)
        p += positionText(n);
    return p;
}

AString AXObject::fullPath(const AXObject *n, bool index)
{
    if (!n)
        return AString();
    if (!n->parent)
        return n->name;
    AString p = fullPath(n->parent, index);
    p += '/';
    p += n->name;
    if (index)
        p += positionText(n);
    return p;
}

AString AXObject::attributePath(const AXObject *n, const AString &attrName)
{
    // The recursion stops at the root or at the first node lacking the attribute. For root R, A
    // with x=1 and B with x=2, B gives "/1/2"; if A lacked x, B would give "/2".
    if (!n || !n->parent)
        return AString();
    const AttributeHash &attrs = n->attributes;
    const int32_t at = attrs.indexOf(attrName);
    if (at < 0)
        return AString();
    AString p = attributePath(n->parent, attrName);
    p += '/';
    p += attrs.valueAt(at).toString();
    return p;
}
