#include "afile.h"
#include "asavefile.h"
#include "axobject.h"

#include <QtGlobal>

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <sys/stat.h>

// ---- start tags of the raw text ------------------------------------------------------

// TinyXML does not tell <a/> from <a></a>.  The start tags of the raw text,
// in document order, say which elements were empty-element tags; the reader
// walks the elements in the same order and checks each name.
struct AXObject::TagScan
{
    struct Tag
    {
        std::string name;
        bool empty;
    };
    std::vector<Tag> tags;
    size_t next = 0;
    bool valid = true;
    // The deepest element nesting of the text, counted without recursion.
    int32_t maxDepth = 0;

    explicit TagScan(const AString &text) { scan(text.constData(), text.length()); }

    // Whether the element about to be read was an empty-element tag; false
    // when the scan has lost step with the parser.
    bool take(const char *elementName, bool &empty)
    {
        if (!valid || next >= tags.size() || tags[next].name != elementName) {
            valid = false;
            return false;
        }
        empty = tags[next++].empty;
        return true;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Position after the first occurrence of end at or after i, or n.
    static size_t skipPast(const char *t, size_t n, size_t i, const char *end)
    {
        const size_t m = std::char_traits<char>::length(end);
        for (; i + m <= n; ++i)
            if (t[i] == end[0] && std::char_traits<char>::compare(t + i, end, m) == 0)
                return i + m;
        return n;
    }

    static bool startsWith(const char *t, size_t n, size_t i, const char *what)
    {
        const size_t m = std::char_traits<char>::length(what);
        return i + m <= n && std::char_traits<char>::compare(t + i, what, m) == 0;
    }

    // The parser starts an element at '<' followed by a letter, '_' or a
    // byte of a multi-byte character.
    static bool startsElement(const char *t, size_t n, size_t i)
    {
        if (i + 1 >= n)
            return false;
        const unsigned char c = static_cast<unsigned char>(t[i + 1]);
        return c >= 127 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    int32_t depth = 0;

    void scan(const char *t, size_t n)
    {
        size_t i = 0;
        while (i < n) {
            if (t[i] != '<') {
                ++i;
                continue;
            }
            if (startsWith(t, n, i, "<!--")) {
                i = skipPast(t, n, i + 4, "-->");
            } else if (startsWith(t, n, i, "<![CDATA[")) {
                i = skipPast(t, n, i + 9, "]]>");
            } else if (!startsElement(t, n, i)) {
                // Declarations, DOCTYPE, processing instructions, end tags
                // and whatever else the parser takes for an unknown node
                // ("<1>", "< a>") run to the first '>', as the parser reads
                // them.
                if (i + 1 < n && t[i + 1] == '/' && depth > 0)
                    --depth;
                i = skipPast(t, n, i + 1, ">");
            } else {
                size_t j = i + 1;
                while (j < n && !isBlank(t[j]) && t[j] != '/' && t[j] != '>')
                    ++j;
                Tag tag{std::string(t + i + 1, j - i - 1), false};
                char quote = 0;
                char lastSeen = 0;
                for (; j < n; ++j) {
                    const char c = t[j];
                    if (quote) {
                        if (c == quote)
                            quote = 0;
                        continue;
                    }
                    if (c == '"' || c == '\'') {
                        quote = c;
                        lastSeen = c;
                        continue;
                    }
                    if (c == '>')
                        break;
                    if (!isBlank(c))
                        lastSeen = c;
                }
                tag.empty = lastSeen == '/';
                if (!tag.empty && ++depth > maxDepth)
                    maxDepth = depth;
                tags.push_back(tag);
                i = j < n ? j + 1 : n;
            }
        }
    }
};

// ---- writing ----------------------------------------------------------------------------

namespace {

// Whether the parser reads text as one name: a letter, '_' or a byte of a
// multi-byte character first, then also digits, '-', '.' and ':'.
bool isXmlName(const AString &text)
{
    const int32_t n = text.length();
    if (n == 0)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = c >= 127 || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
        if (!letter && !(i > 0 && more))
            return false;
    }
    return true;
}

// ---- stored text ---------------------------------------------------------------------
//
// Values and attribute values are byte strings; the file is UTF-8 read by a
// parser that folds blanks in element text and drops byte-order marks.  The
// bytes that would not come back as they were are written as the escape
// character U+E000 followed by two upper-case hex digits of the byte, and the
// reader turns every such triple back into its byte:
//  - bytes that are not part of a well-formed UTF-8 sequence (stray
//    continuation bytes, truncated and overlong forms, surrogates, code
//    points past U+10FFFF), zero bytes and the control bytes XML 1.0 cannot
//    carry (all below 0x20 but tab, line feed and carriage return);
//  - the byte-order mark U+FEFF and U+FFFE, U+FFFF, and U+E000 itself;
//  - in element text, a space that the parser would fold away (first, last,
//    or after another space), and the first character of a text made only
//    of blanks.
// U+E000 not followed by two hex digits reads as itself, so a file written
// by another program in plain UTF-8 loads as before.

const char kEscape[] = "\xEE\x80\x80"; // U+E000, a private-use character

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0.
int utf8Length(const unsigned char *p, size_t left)
{
    const unsigned c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](size_t k, unsigned lo, unsigned hi) {
        return k < left && p[k] >= lo && p[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1, 0x80, 0xBF) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned hi = c == 0xED ? 0x9F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
        return cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Characters the parser drops or that stand for the escape itself.
bool isSpecialChar(const unsigned char *p, int len)
{
    if (len != 3)
        return false;
    return (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) ||        // U+FEFF
           (p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) || // U+FFFE, U+FFFF
           (p[0] == 0xEE && p[1] == 0x80 && p[2] == 0x80);          // U+E000
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void appendEscaped(std::string &out, unsigned char byte)
{
    static const char hex[] = "0123456789ABCDEF";
    out += kEscape;
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

// The text as it is written into the file; elementText: the text of an
// element (blanks fold), otherwise an attribute value.
std::string encodeStored(const AString &value, bool elementText)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(value.constData());
    const size_t n = static_cast<size_t>(value.length());
    bool allBlank = n > 0;
    for (size_t i = 0; i < n && allBlank; ++i)
        allBlank = isBlank(p[i]);

    std::string out;
    out.reserve(n + 8);
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        if (elementText &&
            ((allBlank && i == 0) ||
             (c == ' ' && (i == 0 || i + 1 == n || p[i - 1] == ' ')))) {
            appendEscaped(out, c);
            ++i;
            continue;
        }
        const int len = utf8Length(p + i, n - i);
        if (len == 0 || isSpecialChar(p + i, len)) {
            const int k = len == 0 ? 1 : len;
            for (int j = 0; j < k; ++j)
                appendEscaped(out, p[i + j]);
            i += static_cast<size_t>(k);
            continue;
        }
        out.append(reinterpret_cast<const char *>(p + i), static_cast<size_t>(len));
        i += static_cast<size_t>(len);
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The stored bytes of a text read from the file.
AString decodeStored(const char *text)
{
    const size_t n = std::char_traits<char>::length(text);
    if (!std::strstr(text, kEscape))
        return AString(text);
    AString out;
    for (size_t i = 0; i < n;) {
        if (i + 5 <= n && std::memcmp(text + i, kEscape, 3) == 0) {
            const int hi = hexDigit(text[i + 3]);
            const int lo = hexDigit(text[i + 4]);
            if (hi >= 0 && lo >= 0) {
                out.appendChar(static_cast<char>(hi * 16 + lo));
                i += 5;
                continue;
            }
        }
        out.appendChar(text[i++]);
    }
    return out;
}

// Whether name is a name the parser reads back as it was: well-formed UTF-8
// without the characters it drops, and the form of isXmlName.
bool isStorableName(const AString &name)
{
    if (!isXmlName(name))
        return false;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name.constData());
    const size_t n = static_cast<size_t>(name.length());
    for (size_t i = 0; i < n;) {
        const int len = utf8Length(p + i, n - i);
        if (len == 0 || isSpecialChar(p + i, len))
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

} // namespace

bool AXObject::writeXml(TiXmlElement *element)
{
    // A node or an attribute whose name cannot stand in XML (a selector key
    // of blanks gives an attribute with an empty name) is left out: written,
    // it would make the whole file unreadable.
    const ATArray<AString> order(attributeOrder);
    for (int32_t i = 0; i < order.length(); ++i) {
        const AString text = attribute(order.at(i), AVariant()).toString();
        if (!isStorableName(order.at(i))) {
            qWarning("AXObject: attribute \"%s\" of %s not written", order.at(i).constData(),
                     name.constData());
            continue;
        }
        element->SetAttribute(order.at(i).constData(), encodeStored(text, false).c_str());
    }
    if (childrenByName.count() > 0 || value.isNone()) {
        const ChildList list(children);
        for (int32_t i = 0; i < list.length(); ++i) {
            AXObject *c = list.at(i);
            if (!isStorableName(c->name)) {
                qWarning("AXObject: node \"%s\" in %s not written", c->name.constData(),
                         name.constData());
                continue;
            }
            TiXmlElement *e = new TiXmlElement(c->name.constData());
            c->writeXml(e);
            element->LinkEndChild(e);
        }
    } else {
        element->LinkEndChild(new TiXmlText(encodeStored(value.toString(), true).c_str()));
    }
    return true;
}

namespace {

// The name the file is written under: with KeepLink, a symbolic link at the
// path stays and the file it leads to is replaced; a link that leads
// nowhere is replaced like any other.
AString savedName(const AString &path, AXObject::SaveLink link)
{
    struct stat st;
    if (link != AXObject::KeepLink || lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char *real = realpath(path.constData(), nullptr);
    if (!real)
        return path;
    const AString resolved(real);
    free(real);
    return resolved;
}

} // namespace

bool AXObject::writeFile(const AString &path, bool standalone, SaveLink link)
{
    if (path.isEmpty() || !isStorableName(name)) {
        errno = path.isEmpty() ? ENOENT : 0;
        return false;
    }
    TiXmlDocument doc;
    TiXmlDeclaration *decl = new TiXmlDeclaration("1.0", "utf-8", standalone ? "yes" : "");
    TiXmlElement *root = new TiXmlElement(name.constData());
    writeXml(root);
    doc.LinkEndChild(decl);
    doc.LinkEndChild(root);

    TiXmlPrinter printer;
    printer.SetIndent("    ");
    printer.SetLineBreak("\n");
    doc.Accept(&printer);
    const std::string &text = printer.Str();
    if (text.empty()) {
        errno = 0;
        return false;
    }
    const int error = saveWholeFile(savedName(path, link), text.data(), int64_t(text.size()));
    if (error) {
        qWarning("AXObject: cannot write %s: %s", path.constData(), std::strerror(error));
        errno = error;
        return false;
    }
    return true;
}

bool AXObject::save(const AString &path, bool standalone, SaveLink link)
{
    return writeFile(path, standalone, link);
}

// ---- reading ----------------------------------------------------------------------------

bool AXObject::readXml(const TiXmlElement *element)
{
    return readXml(element, nullptr);
}

bool AXObject::readXml(const TiXmlElement *element, TagScan *scan)
{
    if (!element || element->ValueStr().empty())
        return true;
    const char *tag = element->Value();

    // An attached node keeps its name: its parent files it under that name.
    if (!parent)
        name = AString(tag);

    bool emptyTag = false;
    if (!scan || !scan->take(tag, emptyTag))
        emptyTag = element->NoChildren();

    for (const TiXmlAttribute *a = element->FirstAttribute(); a; a = a->Next()) {
        if (a->NameTStr().empty())
            break;
        setAttribute(AString(a->Name()), AVariant(decodeStored(a->Value())));
    }

    const TiXmlElement *ce = element->FirstChildElement();
    if (ce) {
        for (; ce; ce = ce->NextSiblingElement()) {
            AXObject *c = addChild(AString(ce->Value()), AString());
            if (!c->readXml(ce, scan))
                break;
        }
    } else if (!emptyTag) {
        const TiXmlNode *first = element->FirstChild();
        const TiXmlText *text = first ? first->ToText() : nullptr;
        setValue(AVariant(decodeStored(text ? text->Value() : "")));
    }
    return true;
}

namespace {

// The parser descends once per nesting level; deeper texts are refused
// before it sees them. Files the system writes stay far below this.
constexpr int32_t kMaxXmlDepth = 1000;

// The parser's blank folding is one process-wide switch: parses share it,
// a verbatim parse holds it alone while it is turned off.
std::shared_mutex &foldingLock()
{
    static std::shared_mutex lock;
    return lock;
}

} // namespace

bool AXObject::parseXml(const AString &text, bool verbatimText)
{
    TagScan scan(text);
    if (scan.maxDepth > kMaxXmlDepth) {
        qWarning("AXObject: XML text nested %d levels deep (at most %d)", scan.maxDepth, kMaxXmlDepth);
        return false;
    }
    TiXmlDocument doc;
    if (verbatimText) {
        std::unique_lock<std::shared_mutex> hold(foldingLock());
        TiXmlBase::SetCondenseWhiteSpace(false);
        doc.Parse(text.constData(), nullptr, TIXML_DEFAULT_ENCODING);
        TiXmlBase::SetCondenseWhiteSpace(true);
    } else {
        std::shared_lock<std::shared_mutex> hold(foldingLock());
        doc.Parse(text.constData(), nullptr, TIXML_DEFAULT_ENCODING);
    }
    if (doc.Error())
        return false;
    return readXml(doc.FirstChildElement(), &scan);
}

namespace {

// Moves an unreadable file out of the way of the next save: "<path>.bak",
// or "<path>.bak.N" when earlier backups exist.
void keepUnreadable(const AString &path, const char *why)
{
    AString bak = path + ".bak";
    for (int32_t i = 1; AFile::exists(bak) && i < 1000; ++i)
        bak = path + ".bak." + AString::number<int32_t>(i);
    if (!AFile::exists(bak) && rename(path.constData(), bak.constData()) == 0)
        qWarning("AXObject: %s is not readable (%s); kept as %s", path.constData(), why,
                 bak.constData());
    else
        qWarning("AXObject: %s is not readable (%s); it could not be kept aside",
                 path.constData(), why);
}

} // namespace

bool AXObject::load(const AString &path)
{
    AFile f(path);
    if (!f.open(AFileProto::Read)) {
        // A file that is there but cannot be read would be replaced by the
        // next save just like a broken one.
        struct stat st;
        if (!path.isEmpty() && stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            keepUnreadable(path, "cannot be opened");
        return false;
    }

    // The whole file in one text; a failed read leaves it empty.
    std::string buf;
    bool readOk = true;
    const int64_t size = f.size();
    // The largest length an AString block can take.
    if (size < 0 || size > 1431655764) {
        readOk = false;
    } else {
        buf.resize(static_cast<size_t>(size));
        size_t got = 0;
        while (got < buf.size()) {
            const int32_t r = f.read(&buf[got], static_cast<int32_t>(buf.size() - got));
            if (r < 0) {
                readOk = false;
                break;
            }
            if (r == 0)
                break;
            got += static_cast<size_t>(r);
        }
        buf.resize(readOk ? got : 0);
    }
    f.close();

    clear(false);
    const AString text(buf.data(), static_cast<int32_t>(buf.size()));
    TagScan scan(text);
    if (readOk && scan.maxDepth > kMaxXmlDepth) {
        const std::string why = "nested " + std::to_string(scan.maxDepth) + " levels deep";
        keepUnreadable(path, why.c_str());
        return false;
    }
    TiXmlDocument doc;
    {
        std::shared_lock<std::shared_mutex> hold(foldingLock());
        doc.Parse(text.constData(), nullptr, TIXML_DEFAULT_ENCODING);
    }
    if (!readOk || doc.Error()) {
        keepUnreadable(path, readOk ? doc.ErrorDesc() : "read error");
        return false;
    }
    return readXml(doc.FirstChildElement(), &scan);
}
