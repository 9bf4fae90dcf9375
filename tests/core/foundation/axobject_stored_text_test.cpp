// Whatever bytes a tree holds come back from its file unchanged, and texts
// nested deeper than the parser can follow are refused before it sees them.
#include "axobject.h"
#include "axobject_testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string fixture(const char *name)
{
    return std::string(MARLITH_SOURCE_DIR) + "/tests/core/foundation/fixtures/xml/" + name;
}

AString bytes(const std::string &s)
{
    AString a;
    for (char c : s)
        a.appendChar(c);
    return a;
}

std::string raw(const AString &a) { return std::string(a.constData(), static_cast<size_t>(a.length())); }

std::string hexOf(const std::string &s)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += hex[c >> 4];
        out += hex[c & 15];
        out += ' ';
    }
    return out;
}

// Saves a tree holding text as a value, as an attribute value and, where a
// name may carry it, as a child name; loads it again.
struct RoundTrip
{
    std::string value, attribute;
    bool loaded = false;
};

RoundTrip roundTrip(ScratchDir &dir, const std::string &text)
{
    AXObject root(AString("Root"));
    root.addChild("V")->setValue(bytes(text));
    root.addChild("A")->setAttribute("k", bytes(text));
    RoundTrip r;
    if (!root.save(dir.afile("t.xml")))
        return r;
    AXObject back;
    r.loaded = back.load(dir.afile("t.xml"));
    if (AXObject *v = back.find("V"))
        r.value = raw(v->value.toString());
    if (AXObject *a = back.find("A"))
        r.attribute = raw(a->attribute("k").toString());
    return r;
}

TEST(XmlStoredText, ByteStringsComeBackUnchanged)
{
    ScratchDir dir;
    const std::vector<std::string> cases = {
        "",
        "plain",
        "\xe9t\xe9.iso",                  // a Latin-1 file name
        "/games/\xe9t\xe9 (1995)/disc.iso",
        "\x80",                            // lone continuation byte
        "a\x80\xbf z",
        "\xe2\x82",                        // truncated three-byte sequence
        "x\xe2\x82",
        "\xf0\x9f\x98",                    // truncated four-byte sequence
        "\xf0\x9f\x98\x80",                // a four-byte sequence
        "\xc0\xaf",                        // overlong '/'
        "\xe0\x80\xaf",                    // overlong, three bytes
        "\xed\xa0\x80",                    // surrogate half
        "\xf4\x90\x80\x80",                // past U+10FFFF
        "\xff\xfe",
        std::string("a\0b", 3),            // zero byte
        "\x01\x02\x1f",
        "]]>",
        "a&b<c>\"'",
        "&#x41;",
        "  lead",
        "trail  ",
        "a  b",
        " ",
        "\t",
        "\n\n",
        " \t\r\n ",
        "a\r\nb",
        "\xef\xbb\xbfx",                   // byte-order mark first
        "x\xef\xbb\xbf",
        "\xef\xbf\xbe\xef\xbf\xbf",        // U+FFFE, U+FFFF
        "\xee\x80\x80",                    // the escape character itself
        "\xee\x80\x80" "41",              // ... followed by what looks like an escape
        "\xee\x80\x80" "4",
        "Игра 🎮",
    };
    for (const std::string &text : cases) {
        const RoundTrip r = roundTrip(dir, text);
        EXPECT_TRUE(r.loaded) << hexOf(text);
        EXPECT_EQ(hexOf(r.value), hexOf(text)) << "as a value";
        EXPECT_EQ(hexOf(r.attribute), hexOf(text)) << "as an attribute";
    }
}

TEST(XmlStoredText, EverySingleByteInsideAValue)
{
    ScratchDir dir;
    for (int b = 0; b < 256; ++b) {
        for (const std::string &shape : {std::string("a%z"), std::string("%"), std::string("%%")}) {
            std::string text;
            for (char c : shape)
                text += c == '%' ? static_cast<char>(b) : c;
            const RoundTrip r = roundTrip(dir, text);
            ASSERT_TRUE(r.loaded) << "byte " << b;
            EXPECT_EQ(hexOf(r.value), hexOf(text)) << "byte " << b;
            EXPECT_EQ(hexOf(r.attribute), hexOf(text)) << "byte " << b;
        }
    }
}

TEST(XmlStoredText, RandomByteStringsComeBackUnchanged)
{
    ScratchDir dir;
    std::mt19937 rng(2026);
    // Bytes drawn to hit UTF-8 lead and continuation bytes, blanks and the
    // escape character often.
    const std::string pool = std::string("  \t\n\r\x01\0aZ<&>\"'", 15) + "\xe2\x82\xac\xee\x80\x80\xef\xbb\xbf\xc3\xa9\xf0\x9f\x8e\xae\xff\xc0";
    for (int round = 0; round < 400; ++round) {
        AXObject root(AString("Root"));
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i) {
            std::string t;
            const int len = static_cast<int>(rng() % 12);
            for (int k = 0; k < len; ++k)
                t += rng() % 4 == 0 ? static_cast<char>(rng() & 0xff) : pool[rng() % pool.size()];
            texts.push_back(t);
            AXObject *n = root.addChild("N");
            n->setAttribute("a", bytes(t));
            n->addChild("v")->setValue(bytes(t));
        }
        ASSERT_TRUE(root.save(dir.afile("r.xml")));
        AXObject back;
        ASSERT_TRUE(back.load(dir.afile("r.xml"))) << "round " << round;
        const AXObject::ChildList kids = back.childrenNamed("N");
        ASSERT_EQ(kids.length(), 8);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(hexOf(raw(kids.at(i)->attribute("a").toString())), hexOf(texts[i]));
            EXPECT_EQ(hexOf(raw(kids.at(i)->find("v")->value.toString())), hexOf(texts[i]));
        }
    }
}

// A child name must read back as itself; names the file cannot carry are left
// out (and logged) instead of making the file unreadable.
TEST(XmlStoredText, ChildNamesOnlyWhereTheFileCanCarryThem)
{
    ScratchDir dir;
    AXObject root(AString("Root"));
    root.addChild("Игра")->setValue(AString("kept"));
    root.addChild("x\xf0\x9f\x8e\xae")->setValue(AString("kept too"));
    root.addChild(bytes("\xe9t\xe9"))->setValue(AString("dropped"));
    root.addChild(bytes("n\xe2\x82"))->setValue(AString("dropped"));
    root.addChild(bytes("n\xef\xbb\xbf"))->setValue(AString("dropped"));
    ASSERT_TRUE(root.save(dir.afile("n.xml")));
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("n.xml")));
    EXPECT_EQ(childOrder(&back), "Игра,x\xf0\x9f\x8e\xae");
}

// A file written before escapes existed reads as it did then, and a plain
// UTF-8 tree is written exactly as before.
TEST(XmlStoredText, FilesOfTheEarlierFormLoadAsBefore)
{
    AXObject old;
    ASSERT_TRUE(old.load(AString(fixture("landed_tree.xml").c_str())));
    AXObject *dump = old.find("Dump");
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(raw(dump->attribute("path").toString()), "/home/игрок/games/Игра (1995).iso");
    EXPECT_EQ(raw(dump->attribute("note").toString()), "tab\there\nnewline & <tag> \"q\" 'a'");
    EXPECT_EQ(raw(dump->attribute("ctl").toString()), "bell\x07" "esc\x1b");
    EXPECT_EQ(raw(old.find("Dump/Text")->value.toString()),
              "Первая строка\nвторая\tстрока ]]> &amp; x\x01y");
    EXPECT_TRUE(old.find("Empty")->value.isNone());
    EXPECT_EQ(raw(old.find("Value")->value.toString()), "");
    EXPECT_EQ(raw(old.find("Unicode")->value.toString()), "\xf0\x9f\x8e\xae \xe2\x82\xac");

    // Saved again, only the control bytes change their written form.
    ScratchDir dir;
    ASSERT_TRUE(old.save(dir.afile("again.xml")));
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("again.xml")));
    EXPECT_EQ(describe(&back), describe(&old));
    std::string expected = readFileBytes(fixture("landed_tree.xml"));
    for (const char *from : {"&#x07;", "&#x1B;", "&#x01;"}) {
        const std::string to = std::string("\xee\x80\x80") + (from + 3)[0] + (from + 3)[1];
        expected.replace(expected.find(from), 6, to);
    }
    EXPECT_EQ(readFileBytes(dir.file("again.xml")), expected);
}

std::string nested(int depth)
{
    std::string text;
    text.reserve(static_cast<size_t>(depth) * 8);
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(XmlNesting, DeepTextsAreRefusedBeforeParsing)
{
    AXObject n;
    EXPECT_TRUE(n.parseXml(AString(nested(1000).c_str())));
    EXPECT_FALSE(n.parseXml(AString(nested(1001).c_str())));
    // 100,000 levels crashed the recursive parser.
    EXPECT_FALSE(n.parseXml(AString(nested(100000).c_str())));
    // Unclosed start tags count as well.
    std::string open;
    for (int i = 0; i < 50000; ++i)
        open += "<a x='>'>";
    EXPECT_FALSE(n.parseXml(AString(open.c_str())));
    // Siblings and empty-element tags do not nest.
    std::string flat = "<r>";
    for (int i = 0; i < 5000; ++i)
        flat += "<a></a><b/>";
    flat += "</r>";
    AXObject wide;
    EXPECT_TRUE(wide.parseXml(AString(flat.c_str())));
    EXPECT_EQ(wide.children.length(), 10000);
}

TEST(XmlNesting, DeepFileIsKeptAsBackup)
{
    ScratchDir dir;
    writeFileBytes(dir.file("deep.xml"), "<?xml version=\"1.0\"?>" + nested(100000));
    AXObject n;
    EXPECT_FALSE(n.load(dir.afile("deep.xml")));
    EXPECT_FALSE(pathExists(dir.file("deep.xml")));
    EXPECT_TRUE(pathExists(dir.file("deep.xml.bak")));
}

// The deepest accepted tree, built through the members, survives save, load,
// copy and destruction.
TEST(XmlNesting, DeepestAcceptedTreeThroughEveryWalk)
{
    ScratchDir dir;
    AXObject root(AString("a"));
    AXObject *n = &root;
    for (int i = 1; i < 1000; ++i)
        n = n->addChild("a");
    n->setValue(AString("bottom"));
    ASSERT_TRUE(root.save(dir.afile("deep.xml")));
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("deep.xml")));
    AXObject copy(back);
    int depth = 1;
    const AXObject *p = &copy;
    while (!p->children.isEmpty()) {
        p = p->children.at(0);
        ++depth;
    }
    EXPECT_EQ(depth, 1000);
    EXPECT_EQ(raw(p->value.toString()), "bottom");
    std::string path = "a";
    for (int i = 2; i < 1000; ++i)
        path += "/a";
    EXPECT_EQ(copy.find(AString(path.c_str())), p);
}

} // namespace
