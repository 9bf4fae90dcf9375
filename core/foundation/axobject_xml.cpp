#include "afile.h"
#include "axobject.h"

#include <QtGlobal>

#include <tinyxml.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

bool AXObject::writeXml(TiXmlElement *element)
{
    // A node or an attribute whose name cannot stand in XML (a selector key
    // of blanks gives an attribute with an empty name) is left out: written,
    // it would make the whole file unreadable.
    const ATArray<AString> order(attributeOrder);
    for (int32_t i = 0; i < order.length(); ++i) {
        const AString text = attribute(order.at(i), AVariant()).toString();
        if (!isXmlName(order.at(i))) {
            qWarning("AXObject: attribute \"%s\" of %s not written", order.at(i).constData(),
                     name.constData());
            continue;
        }
        element->SetAttribute(order.at(i).constData(), text.constData());
    }
    if (childrenByName.count() > 0 || value.isNone()) {
        const ChildList list(children);
        for (int32_t i = 0; i < list.length(); ++i) {
            AXObject *c = list.at(i);
            if (!isXmlName(c->name)) {
                qWarning("AXObject: node \"%s\" in %s not written", c->name.constData(),
                         name.constData());
                continue;
            }
            TiXmlElement *e = new TiXmlElement(c->name.constData());
            c->writeXml(e);
            element->LinkEndChild(e);
        }
    } else {
        element->LinkEndChild(new TiXmlText(value.toString().constData()));
    }
    return true;
}

namespace {

bool writeAll(int fd, const char *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (w == 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Replaces the file at path by text as a whole: a new file beside it,
// synced, renamed over the old one.  The old file stays as it was when
// anything fails.
bool replaceFile(const AString &path, const std::string &text)
{
    // A symbolic link stays a link: the file it names is replaced.
    std::string target(path.constData());
    if (char *real = realpath(target.c_str(), nullptr)) {
        target = real;
        free(real);
    }

    struct stat old;
    const bool hadOld = stat(target.c_str(), &old) == 0;
    if (hadOld && !S_ISREG(old.st_mode))
        return false;
    // A file that may not be written stays as it is: the rename would
    // replace it regardless of its own permissions.
    if (hadOld && access(target.c_str(), W_OK) != 0)
        return false;

    std::string tmp;
    int fd = -1;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        do {
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = writeAll(fd, text.data(), text.size());
    // The old file's permissions, where the file system keeps them.
    if (ok && hadOld)
        fchmod(fd, old.st_mode & 07777);
    if (ok)
        ok = fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }

    // The rename itself reaches the disk with the folder.
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0                ? std::string("/")
                                                        : target.substr(0, slash);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace

bool AXObject::writeFile(const AString &path, bool standalone)
{
    if (path.isEmpty() || !isXmlName(name))
        return false;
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
    if (text.empty())
        return false;
    if (!replaceFile(path, text)) {
        qWarning("AXObject: cannot write %s", path.constData());
        return false;
    }
    return true;
}

bool AXObject::save(const AString &path, bool standalone)
{
    return writeFile(path, standalone);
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
        setAttribute(AString(a->Name()), AVariant(AString(a->Value())));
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
        setValue(AVariant(AString(text ? text->Value() : "")));
    }
    return true;
}

bool AXObject::parseXml(const AString &text)
{
    TiXmlDocument doc;
    doc.Parse(text.constData(), nullptr, TIXML_DEFAULT_ENCODING);
    if (doc.Error())
        return false;
    TagScan scan(text);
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
    TiXmlDocument doc;
    doc.Parse(text.constData(), nullptr, TIXML_DEFAULT_ENCODING);
    if (!readOk || doc.Error()) {
        keepUnreadable(path, readOk ? doc.ErrorDesc() : "read error");
        return false;
    }
    TagScan scan(text);
    return readXml(doc.FirstChildElement(), &scan);
}
