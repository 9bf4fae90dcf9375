/*
 * Tests path lookup on AXObject trees. find follows slash-separated segments and returns the first
 * match, select returns every match at the end, node creates what is missing, and remove deletes
 * every match. A segment is a name, optionally followed by <n> for the n-th child of that name or
 * by <key=value,...> for an attribute selector. parseSegment, parseSelectorValue and the escape
 * writer are tested alone and then through round trips. The helpers childOrder,
 * treeInvariantError, describe and attributeNames check child order, tree consistency, and that
 * lookups leave the tree as it was.
 */
#include "axobject.h"
#include "axobject_testutil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// root { Settings { Video, Audio }, A(1), A(2), Item x3 with index attributes }
struct PathTree
{
    AXObject root;
    AXObject *settings, *video, *a1, *a2;
    // Settings is created once by path and then reused for Video and Audio. The two A children
    // come from addChild, so both exist despite the shared name, with a1 first.
    PathTree()
    {
        settings = root.node("Settings");
        video = root.node("Settings/Video");
        root.node("Settings/Audio");
        a1 = root.addChild("A");
        a2 = root.addChild("A");
        a1->setValue(AString("1"));
        a2->setValue(AString("2"));
    }
};

TEST(AXObjectPath, FindEmptyAndRootedPathsGiveTheNodeItself)
{
    PathTree t;
    // Each of these paths starts with an empty name, either directly or before '/' or '<'. find
    // stops there at the node itself, and select returns nothing.
    for (const char *p : {"", "/", "/Settings", "<3>", "<k=\"v\">/Settings"}) {
        EXPECT_EQ(t.root.find(p), &t.root) << p;
        EXPECT_TRUE(t.root.select(p).isEmpty()) << p;
    }
    // An empty segment in the middle stops the walk in the same way, so "Settings//Video" ends at
    // Settings and a trailing slash is harmless.
    EXPECT_EQ(t.root.find("Settings//Video"), t.settings);
    EXPECT_EQ(t.root.find("Settings/Video"), t.video);
    EXPECT_EQ(t.root.find("Settings/Video/"), t.video);
    EXPECT_EQ(t.root.find("Settings/Missing"), nullptr);
    EXPECT_EQ(t.root.find("Missing/Video"), nullptr);
    EXPECT_TRUE(t.root.select("Settings//Video").isEmpty());
}

TEST(AXObjectPath, PlainNameFindsFirstSelectsAllRemovesAll)
{
    PathTree t;
    EXPECT_EQ(t.root.find("A"), t.a1);
    const AXObject::ChildList all = t.root.select("A");
    ASSERT_EQ(all.length(), 2);
    EXPECT_EQ(all.at(0), t.a1);
    EXPECT_EQ(all.at(1), t.a2);
    // A plain name removes both A children; empty and "/" paths remove nothing.
    t.root.remove("A");
    EXPECT_EQ(t.root.find("A"), nullptr);
    EXPECT_EQ(childOrder(&t.root), "Settings");
    EXPECT_EQ(treeInvariantError(&t.root), "");
    t.root.remove("");
    t.root.remove("/");
    EXPECT_EQ(childOrder(&t.root), "Settings");
}

TEST(AXObjectPath, RemovingFirstOfThreeReorders)
{
    AXObject root;
    root.node("x");
    root.node("y");
    root.node("z");
    // Removing x moves the last child z into the freed first slot, giving z,y.
    root.remove("x");
    EXPECT_EQ(childOrder(&root), "z,y");
}

TEST(AXObjectPath, IndexCreatesOnlyThroughNode)
{
    AXObject root;
    // find and select with an index never create, and childrenByName does not even gain an empty
    // entry for the name.
    EXPECT_EQ(root.find("Item<3>"), nullptr);
    EXPECT_EQ(root.childrenByName.count(), 0);
    EXPECT_TRUE(root.select("Item<3>").isEmpty());
    EXPECT_EQ(root.childrenByName.count(), 0);

    // node fills the Item children up to index 3, so four exist and the last one is returned.
    AXObject *last = root.node("Item<3>");
    EXPECT_EQ(root.childrenNamed("Item").length(), 4);
    EXPECT_EQ(root.childrenNamed("Item").at(3), last);
    EXPECT_EQ(root.find("Item<3>"), last);
    // An index that already exists is reused, so no fifth child appears.
    EXPECT_EQ(root.node("Item<1>"), root.childrenNamed("Item").at(1));
    EXPECT_EQ(root.childrenNamed("Item").length(), 4);
    EXPECT_EQ(root.find("Item<4>"), nullptr);
    ASSERT_EQ(root.select("Item<2>").length(), 1);
    EXPECT_EQ(root.select("Item<2>").at(0), root.childrenNamed("Item").at(2));
    EXPECT_EQ(treeInvariantError(&root), "");

    // Deeper levels are created too.
    AXObject *deep = root.node("List<1>/Entry<2>");
    EXPECT_EQ(root.childrenNamed("List").length(), 2);
    EXPECT_EQ(root.childrenNamed("List").at(1)->childrenNamed("Entry").length(), 3);
    EXPECT_EQ(root.find("List<1>/Entry<2>"), deep);
    // List<0> was created only as filler and has no Entry children.
    EXPECT_EQ(root.find("List<0>/Entry<0>"), nullptr);
}

TEST(AXObjectPath, MalformedSegmentsActLikeThePlainName)
{
    // None of these parse as an index or selector, so each segment acts as plain "Item". node
    // creates one child and reuses it, find returns the first, select returns both, and no
    // attribute is added.
    for (const char *seg : {"Item<-1>", "Item<-5>", "Item<5", "Item<>", "Item<a>", "Item<=\"x\">",
                            "Item<,>", "Item<a=b=c>"}) {
        AXObject root;
        AXObject *first = root.node(seg);
        EXPECT_EQ(root.childrenNamed("Item").length(), 1) << seg;
        EXPECT_EQ(root.node(seg), first) << seg;
        root.addChild("Item");
        EXPECT_EQ(root.find(seg), first) << seg;
        EXPECT_EQ(root.select(seg).length(), 2) << seg;
        EXPECT_EQ(first->attributes.count(), 0) << seg;
    }
    // Text after the closing bracket is ignored.
    AXObject root;
    AXObject *i1 = root.node("Item<1>tail");
    EXPECT_EQ(root.find("Item<1>"), i1);
    // A lone sign is index 0.
    EXPECT_EQ(root.find("Item<+>"), root.childrenNamed("Item").at(0));
    EXPECT_EQ(root.find("Item<->"), root.childrenNamed("Item").at(0));
    // "+1" reads as index 1.
    EXPECT_EQ(root.find("Item<+1>"), i1);
}

TEST(AXObjectPath, ParseSegmentCodes)
{
    struct Case
    {
        const char *seg;
        int32_t code;
        const char *name;
    };
    // parseSegment returns 0 for a plain name, the index plus one for <n>, and -1 for a selector,
    // filling sel only in that case. "Item<0>" gives 1, "Item<+7>" gives 8, and "Item<2147483646>"
    // gives INT32_MAX. "<path>" without '=' counts as a plain name.
    const Case cases[] = {
        {"Name", 0, "Name"},
        {"Item<0>", 1, "Item"},
        {"Item<+7>", 8, "Item"},
        {"Item<-1>", 0, "Item"},
        {"Item<>", 0, "Item"},
        {"<2>", 0, ""},
        {"Item<5", 0, "Item"},
        {"Dump<path=\"a\">", -1, "Dump"},
        {"Dump<path>", 0, "Dump"},
        {"Dump< =\"a\">", -1, "Dump"},
        {"Item<2147483646>", INT32_MAX, "Item"},
    };
    for (const Case &c : cases) {
        AString n;
        AXObject::AttributeHash sel;
        EXPECT_EQ(AXObject::parseSegment(c.seg, n, sel), c.code) << c.seg;
        EXPECT_EQ(str(n), c.name) << c.seg;
        EXPECT_EQ(sel.isEmpty(), c.code != -1) << c.seg;
    }
}

TEST(AXObjectPath, SelectorCreatesOnceWithUnescapedValue)
{
    AXObject root;
    // #002F in the quoted value reads back as '/', and the same path then finds this node instead
    // of creating a second one.
    AXObject *d = root.node("Dump<path=\"a#002Fb\">");
    EXPECT_EQ(str(d->attribute("path").toString()), "a/b");
    EXPECT_EQ(d->attribute("path").type, AVariant::String);
    EXPECT_EQ(root.node("Dump<path=\"a#002Fb\">"), d);
    EXPECT_EQ(root.childrenNamed("Dump").length(), 1);

    // The library's template form: the escape without quotes inside a
    // quoted template.
    // A path that begins with '/' stops at the node itself, so the template
    // is appended to a prefix.
    EXPECT_EQ(root.node("/Dump<path=\"x\">"), &root);
    const AString p = AString("Lib/Dump<path=\"") + AXObject::escape("c:\\x/y,z=\"q\">#1") + "\">";
    // escape turns the characters that would end a segment, a pair or a value into # escapes, so
    // the raw path text survives intact.
    AXObject *e = root.node(p);
    EXPECT_EQ(e->parent, root.find("Lib"));
    EXPECT_EQ(str(e->attribute("path").toString()), "c:\\x/y,z=\"q\">#1");
    EXPECT_EQ(root.node(p), e);
    EXPECT_EQ(root.find(p), e);

    // Several pairs, in the selector's order.
    AXObject *f = root.node("Dump<size=\"10\", sh1=\"ab\", md5=\"cd\">");
    EXPECT_EQ(attributeNames(f), "size,sh1,md5");
    // Pair order does not matter, and the unquoted Int 10 matches the stored text "10".
    EXPECT_EQ(root.find("Dump<md5=\"cd\",size=10>"), f);
    EXPECT_EQ(root.find("Dump<md5=\"cd\",size=11>"), nullptr);
    EXPECT_EQ(treeInvariantError(&root), "");
}

TEST(AXObjectPath, UnquotedWordSelectorMatchesOnlyAbsentAttributes)
{
    AXObject root;
    AXObject *c0 = root.addChild("C");
    AXObject *c1 = root.addChild("C");
    AXObject *c2 = root.addChild("C");
    c0->setAttribute("k", AString("v"));
    // find stops at the first match (c1); c2 is never examined.
    EXPECT_EQ(root.find("C<k=word>"), c1);
    EXPECT_EQ(attributeNames(c0), "k");
    EXPECT_EQ(attributeNames(c1), "k");
    // Testing the missing k on c1 added it with a None value, which equals the None read from the
    // word, so c1 matched.
    EXPECT_TRUE(c1->attribute("k").isNone());
    EXPECT_EQ(c2->attributes.count(), 0);

    // select examines every child of the name.
    AXObject r2;
    AXObject *d0 = r2.addChild("C");
    AXObject *d1 = r2.addChild("C");
    d0->setAttribute("k", AString("v"));
    const AXObject::ChildList s = r2.select("C<k=word,j=\"x\">");
    EXPECT_TRUE(s.isEmpty());
    // d0 fails on k and is left without j; d1 passes k and fails on j.
    EXPECT_EQ(attributeNames(d0), "k");
    EXPECT_EQ(attributeNames(d1), "k,j");
    EXPECT_EQ(treeInvariantError(&r2), "");
}

TEST(AXObjectPath, SelectorComparisonAcrossKinds)
{
    AXObject root;
    AXObject *text3 = root.addChild("N");
    text3->setAttribute("v", AString("3"));
    AXObject *int3 = root.addChild("N");
    int3->setAttribute("v", 3);
    AXObject *other = root.addChild("N");
    other->setAttribute("v", AString("4"));
    // The unquoted 3 is an Int and the quoted "3" a String, but both select the text and the Int
    // attribute, in child order.
    const AXObject::ChildList s = root.select("N<v=3>");
    ASSERT_EQ(s.length(), 2);
    EXPECT_EQ(s.at(0), text3);
    EXPECT_EQ(s.at(1), int3);
    EXPECT_EQ(root.select("N<v=\"3\">").length(), 2);
    AXObject::AttributeHash none;
    // An empty selector matches any node.
    EXPECT_TRUE(other->matches(none));
}

TEST(AXObjectPath, SelectorBlanksAndEmptyParts)
{
    AXObject root;
    AXObject *x = root.addChild("D");
    x->setAttribute("path", AString("x"));
    AXObject *y = root.addChild("D");
    y->setAttribute("path", AString("y"));
    // Blanks and tabs around keys, '=' and values are skipped, as are empty pairs after a comma.
    EXPECT_EQ(root.find("D< path = \"y\">"), y);
    EXPECT_EQ(root.find("D<path=\"y\",>"), y);
    EXPECT_EQ(root.find("D<\tpath\t=\t\"x\"\t,\t>"), x);
    // A key with inner blanks is simplified, not removed.
    AXObject *z = root.node("D<my  key=\"1\">");
    EXPECT_EQ(attributeNames(z), "my key");
    // A later pair with the same key replaces the earlier value.
    EXPECT_EQ(root.find("D<path=\"x\",path=\"y\">"), y);
}

TEST(AXObjectPath, SelectorValues)
{
    struct Case
    {
        const char *text;
        int32_t type;
        const char *value;
    };
    // Quoted values read as String with # escapes: # and hex digits give that character in UTF-8,
    // so #00E9 gives the bytes C3 A9, and ## gives one #. Unquoted text is an Int when it is just
    // a signed number; otherwise it is None, as for "word", "1.5" and "1 2".
    const Case cases[] = {
        {"\"abc\"", AVariant::String, "abc"},
        {"\"abc", AVariant::String, "ab"},
        {"\"\"", AVariant::String, ""},
        {"\"", AVariant::String, ""},
        {"\"#0041\"", AVariant::String, "A"},
        {"\"x#00E9y\"", AVariant::String, "x\xC3\xA9y"},
        {"\"#00e9\"", AVariant::String, "\xC3\xA9"},
        {"\"a##b\"", AVariant::String, "a#b"},
        {"\"a##0041\"", AVariant::String, "a#0041"},
        {"\"a#\"", AVariant::String, "a"},
        {"\"#41\"", AVariant::String, "A"},
        {"\"#0000z\"", AVariant::String, "z"},
        {"\"#002F#002C#003D#003E#0022#0023\"", AVariant::String, "/,=>\"#"},
        {"\"#20AC\"", AVariant::String, "\xE2\x82\xAC"},
        {"\"#00G1\"", AVariant::String, "\x01"},
        {"12", AVariant::Int, "12"},
        {"-5", AVariant::Int, "-5"},
        {"+", AVariant::Int, "0"},
        {"4294967297", AVariant::Int, "1"},
        {"", AVariant::None, ""},
        {"word", AVariant::None, ""},
        {"1.5", AVariant::None, ""},
        {"1-", AVariant::None, ""},
        {"1 2", AVariant::None, ""},
    };
    for (const Case &c : cases) {
        const AVariant v = AXObject::parseSelectorValue(c.text);
        EXPECT_EQ(v.type, c.type) << c.text;
        EXPECT_EQ(str(v.toString()), c.value) << c.text;
    }
}

TEST(AXObjectPath, EscapeWriter)
{
    EXPECT_EQ(str(AXObject::escape("a/b,c")), "a#002Fb#002Cc");
    EXPECT_EQ(str(AXObject::escape("a/b,c", true)), "\"a#002Fb#002Cc\"");
    EXPECT_EQ(str(AXObject::escape("=>\"#")), "#003D#003E#0022#0023");
    // Characters outside the special set, including multi-byte UTF-8, pass through unchanged.
    EXPECT_EQ(str(AXObject::escape("\xD0\x9C\xC3\xA9 x")), "\xD0\x9C\xC3\xA9 x");
    EXPECT_EQ(str(AXObject::escape("", true)), "\"\"");
    AString withZero("a");
    withZero.appendChar(0);
    withZero += "b";
    // A zero byte is dropped.
    EXPECT_EQ(str(AXObject::escape(withZero)), "ab");
    EXPECT_EQ(str(AXObject::escapeChar('/')), "#002F");
    // escapeChar writes four uppercase hex digits, so '\xFF' becomes #00FF.
    EXPECT_EQ(str(AXObject::escapeChar('\xFF')), "#00FF");
}

TEST(AXObjectPath, EscapedValuesReadBackAsWritten)
{
    // A fixed seed makes the 300 random strings the same on every run.
    std::mt19937 rng(7);
    // The alphabet mixes the special characters with a backslash, a space and a two-byte UTF-8
    // letter; sizeof - 1 leaves out the terminating zero.
    const char alphabet[] = "ab,=>\"/#< \\0F\xD0\x96";
    for (int round = 0; round < 300; ++round) {
        std::string s;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % (sizeof(alphabet) - 1)];
        const AString text(s.c_str());
        const AVariant v = AXObject::parseSelectorValue(AXObject::escape(text, true));
        EXPECT_EQ(str(v.toString()), s);

        AXObject root;
        // Each text must survive both as a quoted escaped value stored by node and as an unquoted
        // escape wrapped in quotes that find matches.
        AXObject *n = root.node(AString("E<key=") + AXObject::escape(text, true) + ">");
        EXPECT_EQ(str(n->attribute("key").toString()), s);
        EXPECT_EQ(root.find(AString("E<key=\"") + AXObject::escape(text) + "\">"), n);
    }
}

TEST(AXObjectPath, FindNeverCreates)
{
    PathTree t;
    // describe snapshots the whole tree, and it must be unchanged after every find and select.
    const std::string before = describe(&t.root);
    for (const char *p : {"Nope", "Settings/Nope", "Settings/Video/Deeper", "A<5>", "A<1>/X",
                          "Settings<1>", "Nope<0>", "Nope<k=\"v\">", "Settings/Video<3>"}) {
        t.root.find(p);
        t.root.select(p);
    }
    EXPECT_EQ(describe(&t.root), before);
    EXPECT_EQ(treeInvariantError(&t.root), "");
}

TEST(AXObjectPath, FindContinuesOnlyInTheFirstMatch)
{
    AXObject root;
    AXObject *m0 = root.addChild("M");
    AXObject *m1 = root.addChild("M");
    m0->setAttribute("k", 1);
    m1->setAttribute("k", 1);
    m1->node("Leaf");
    // find picks m0, the first child matching M<k=1>, and fails because m0 has no Leaf, without
    // trying m1; select tries both.
    EXPECT_EQ(root.find("M<k=1>/Leaf"), nullptr);
    ASSERT_EQ(root.select("M<k=1>/Leaf").length(), 1);
    EXPECT_EQ(root.select("M/Leaf").at(0), m1->find("Leaf"));
}

TEST(AXObjectPath, AddChildAndCopy)
{
    AXObject root;
    // The second argument names a parent path, which is created once and reused for the second
    // Rec.
    AXObject *r1 = root.addChild("Rec", "Records");
    AXObject *r2 = root.addChild("Rec", "Records");
    EXPECT_NE(r1, r2);
    EXPECT_EQ(root.find("Records")->childrenNamed("Rec").length(), 2);
    r1->setAttribute("path", AString("p"));
    r1->node("Info")->setValue(AString("i"));

    // The source may lie in the same tree, even below the destination.
    AXObject *copy = root.addCopy(*r1, "Records");
    EXPECT_EQ(str(copy->name), "Rec");
    EXPECT_EQ(copy->parent, root.find("Records"));
    EXPECT_EQ(describe(copy), describe(r1));
    // The copy under r1's own Sub child holds only Info, not Sub itself.
    AXObject *inner = r1->addCopy(*r1, "Sub");
    EXPECT_EQ(str(inner->name), "Rec");
    EXPECT_EQ(inner->children.length(), 1);
    EXPECT_EQ(treeInvariantError(&root), "");
}

TEST(AXObjectPath, PathsOfANode)
{
    AXObject root;
    AXObject *g = root.node("Global/Item<1>/Leaf");
    AXObject *item = root.find("Global/Item<1>");
    // The top node appears as "root". With true, each level after it gets its index among
    // same-named siblings.
    EXPECT_EQ(str(AXObject::fullPath(g)), "root/Global/Item/Leaf");
    EXPECT_EQ(str(AXObject::fullPath(g, true)), "root/Global<0>/Item<1>/Leaf<0>");
    EXPECT_EQ(str(AXObject::fullPath(&root, true)), "root");
    // The ancestor itself is left out of the relative path.
    EXPECT_EQ(str(AXObject::relativePath(g, &root)), "Global/Item/Leaf");
    EXPECT_EQ(str(AXObject::relativePath(g, item, true)), "Leaf<0>");
    EXPECT_EQ(str(AXObject::relativePath(g, g)), "");
    // A node outside the ancestor's subtree gets the path from its top.
    AXObject other;
    EXPECT_EQ(str(AXObject::relativePath(g, &other)), "root/Global/Item/Leaf");

    item->setAttribute("id", AString("I"));
    g->setAttribute("id", 5);
    // attributePath joins the attribute from each level that has it, each behind a '/'. It skips
    // Global, which lacks it, and the top node, so it is empty when only the top has one.
    EXPECT_EQ(str(AXObject::attributePath(g, "id")), "/I/5");
    EXPECT_EQ(str(AXObject::attributePath(item, "id")), "/I");
    EXPECT_EQ(str(AXObject::attributePath(item, "none")), "");
    root.setAttribute("id", AString("top"));
    EXPECT_EQ(str(AXObject::attributePath(&root, "id")), "");
    EXPECT_EQ(str(AXObject::attributePath(g, "id")), "/I/5");
    EXPECT_EQ(root.find("Global")->attributes.count(), 0);
}

} // namespace
