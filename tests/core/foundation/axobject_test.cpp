/*
 * Tests of AXObject's in-memory tree: building, copying, assigning, deleting children, attribute
 * order, per-name child lists, moveBefore, clear and a random-operation stress run. Each node
 * keeps its children twice, in the ordered `children` list and in `childrenByName`, and its
 * attributes in `attributes` plus `attributeOrder`. The tests change trees only through the public
 * members, then compare childOrder, attributeNames or describe strings with expected text. Many
 * also call treeInvariantError to check that the two views of children and of attributes still
 * agree.
 */
#include "axobject.h"
#include "axobject_testutil.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A node with children named by the letters of `names`, in that order.
AXObject *addChildren(AXObject &n, const char *names)
{
    // Stays nullptr when `names` is empty; otherwise it is the child made from the last letter,
    // e.g. "abd" yields children a, b, d and returns d.
    AXObject *last = nullptr;
    for (const char *p = names; *p; ++p)
        last = n.addChild(AString(std::string(1, *p).c_str()));
    return last;
}

// Indexes the ordered `children` list, not a per-name list.
AXObject *childAt(AXObject &n, int i)
{
    return n.children.at(i);
}

TEST(AXObjectTree, ConstructionNames)
{
    AXObject a;
    EXPECT_EQ(str(a.name), "root");
    EXPECT_EQ(a.parent, nullptr);
    EXPECT_TRUE(a.value.isNone());

    AXObject b(AString("Library"));
    b.setAttribute("k", AString("v"));
    b.addChild("x")->setValue(AString("1"));
    AXObject c(b);
    EXPECT_EQ(str(c.name), "Library");
    EXPECT_EQ(describe(&c), describe(&b));
    EXPECT_EQ(treeInvariantError(&c), "");
}

TEST(AXObjectTree, DeletingAChildMovesTheLastIntoItsPlace)
{
    AXObject root;
    addChildren(root, "xyz");
    // Deleting x at index 0 moves z, the last child, into slot 0, so x,y,z becomes z,y and not
    // y,z.
    delete childAt(root, 0);
    EXPECT_EQ(childOrder(&root), "z,y");
    EXPECT_EQ(treeInvariantError(&root), "");

    // The per-name list is reordered the same way.
    AXObject r2;
    AXObject *a0 = r2.addChild("a");
    AXObject *a1 = r2.addChild("a");
    AXObject *a2 = r2.addChild("a");
    // The same swap happens in the per-name list: a0,a1,a2 minus a0 leaves a2,a1.
    delete a0;
    ASSERT_EQ(r2.childrenNamed("a").length(), 2);
    EXPECT_EQ(r2.childrenNamed("a").at(0), a2);
    EXPECT_EQ(r2.childrenNamed("a").at(1), a1);
}

TEST(AXObjectTree, DeletingTheOnlyChildOfANameDropsTheName)
{
    AXObject root;
    AXObject *only = root.addChild("only");
    root.addChild("other");
    // A reference, so it shows the map as it is after the delete below.
    const ATHash<AString, AXObject::ChildList> &byName = root.childrenByName;
    ASSERT_GE(byName.indexOf("only"), 0);
    delete only;
    // The key itself goes away, not just its entries; treeInvariantError would also reject a key
    // left with an empty list.
    EXPECT_LT(byName.indexOf("only"), 0);
    EXPECT_EQ(byName.count(), 1);
    EXPECT_EQ(treeInvariantError(&root), "");
}

TEST(AXObjectTree, SetValueDeletesChildren)
{
    AXObject root;
    AXObject *a = root.addChild("a");
    a->addChild("deep")->addChild("deeper");
    // The whole subtree goes, the grandchildren "deep" and "deeper" included, and the name index
    // is emptied with it.
    root.setValue(AVariant(42));
    EXPECT_EQ(root.children.length(), 0);
    EXPECT_EQ(root.childrenByName.count(), 0);
    EXPECT_EQ(root.value.toInt(), 42);

    // A value taken from a child that goes with it survives.
    AXObject r2;
    r2.addChild("c")->setValue(AString("kept"));
    // The argument is a child's value, and setValue deletes that child; expecting "kept" means the
    // value is read before the child is destroyed.
    r2.setValue(r2.children.at(0)->value);
    EXPECT_EQ(str(r2.value.toString()), "kept");
    EXPECT_EQ(treeInvariantError(&r2), "");
}

TEST(AXObjectTree, AttributeOrder)
{
    AXObject n;
    // setAttribute returns the node, so calls chain; setting p again keeps its first place in the
    // order.
    n.setAttribute("p", 1).setAttribute("q", 2).setAttribute("r", 3);
    n.setAttribute("p", 10);
    EXPECT_EQ(attributeNames(&n), "p,q,r");
    EXPECT_EQ(n.attribute("p").toInt(), 10);

    // Removing p from p,q,r gives r,q: the last name fills the freed slot, as with children.
    n.removeAttribute("p");
    EXPECT_EQ(attributeNames(&n), "r,q");
    n.removeAttribute("absent");
    EXPECT_EQ(attributeNames(&n), "r,q");
    n.removeAttribute("q");
    EXPECT_EQ(attributeNames(&n), "r");
    EXPECT_EQ(treeInvariantError(&n), "");

    ATHash<AString, AVariant> h;
    h.insert("b", 1);
    h.insert("a", 2);
    h.insert("r", 3);
    // The expected r,b,a is not h's insertion order b,a,r.
    n.setAttributes(h);
    EXPECT_EQ(attributeNames(&n), "r,b,a");
}

TEST(AXObjectTree, AttributeLookupWithDefault)
{
    AXObject n;
    n.setAttribute("first", 1);
    // With a default, a missing name is inserted with that value and appended to the order, so the
    // lookup changes the node.
    EXPECT_EQ(n.attribute("absent", AVariant(7)).toInt(), 7);
    EXPECT_EQ(attributeNames(&n), "first,absent");
    // The first default stays.
    EXPECT_EQ(n.attribute("absent", AVariant(9)).toInt(), 7);
    EXPECT_EQ(n.attribute("first", AVariant(5)).toInt(), 1);
    EXPECT_EQ(attributeNames(&n), "first,absent");

    // attribute(name) yields a reference that can be assigned through.
    n.attribute("first") = AVariant(AString("changed"));
    EXPECT_EQ(str(n.attribute("first").toString()), "changed");

    // The default may be another attribute of the same node.
    n.attribute("copy", n.attribute("first"));
    EXPECT_EQ(str(n.attribute("copy").toString()), "changed");
    EXPECT_EQ(treeInvariantError(&n), "");
}

TEST(AXObjectTree, ChildrenNamed)
{
    AXObject n;
    // Asking for an absent name returns an empty list without adding a key, so the count stays 0.
    EXPECT_TRUE(n.childrenNamed("none").isEmpty());
    EXPECT_EQ(n.childrenByName.count(), 0);

    AXObject *i0 = n.addChild("Item");
    n.addChild("Other");
    AXObject *i1 = n.addChild("Item");
    AXObject *i2 = n.addChild("Item");
    // Items come back in the order they were added, whatever lies between them; two distinct names
    // give two keys.
    const AXObject::ChildList items = n.childrenNamed("Item");
    ASSERT_EQ(items.length(), 3);
    EXPECT_EQ(items.at(0), i0);
    EXPECT_EQ(items.at(1), i1);
    EXPECT_EQ(items.at(2), i2);
    EXPECT_EQ(n.childrenByName.count(), 2);
}

TEST(AXObjectTree, DeepCopyGroupsChildrenByName)
{
    AXObject src;
    src.addChild("x")->setValue(AString("x1"));
    src.addChild("y")->setValue(AString("y1"));
    src.addChild("x")->setValue(AString("x2"));
    src.setAttribute("b", 1).setAttribute("a", 2);

    // The copy groups children by name in first-seen order: x1,y1,x2 becomes x1,x2,y1. Attribute
    // order b,a is kept.
    AXObject copy(src);
    ASSERT_EQ(copy.children.length(), 3);
    EXPECT_EQ(str(copy.children.at(0)->value.toString()), "x1");
    EXPECT_EQ(str(copy.children.at(1)->value.toString()), "x2");
    EXPECT_EQ(str(copy.children.at(2)->value.toString()), "y1");
    EXPECT_EQ(attributeNames(&copy), "b,a");
    EXPECT_EQ(treeInvariantError(&copy), "");

    // The copy is independent.
    copy.children.at(0)->setValue(AString("changed"));
    copy.setAttribute("b", 5);
    EXPECT_EQ(str(src.children.at(0)->value.toString()), "x1");
    EXPECT_EQ(src.attribute("b").toInt(), 1);
}

TEST(AXObjectTree, AssignmentIntoAttachedNodeKeepsName)
{
    AXObject root;
    AXObject *target = root.addChild("Slot");
    target->addChild("old");
    AXObject src(AString("Other"));
    src.setValue(AString("v"));
    src.setAttribute("k", 1);
    *target = src;
    EXPECT_EQ(str(target->name), "Slot");
    EXPECT_EQ(str(target->value.toString()), "v");
    EXPECT_EQ(target->children.length(), 0);
    EXPECT_EQ(root.find("Slot"), target);
    EXPECT_EQ(treeInvariantError(&root), "");

    AXObject free;
    // A node without a parent takes the source's name.
    free = src;
    EXPECT_EQ(str(free.name), "Other");
}

TEST(AXObjectTree, AssignmentFromInsideOwnSubtree)
{
    AXObject root;
    AXObject *a = root.node("a");
    a->node("b/c")->setValue(AString("leaf"));
    AXObject *b = a->find("b");
    *a = *b;
    EXPECT_EQ(str(a->name), "a");
    EXPECT_EQ(describe(a), "a {c =4:'leaf'}");
    EXPECT_EQ(treeInvariantError(&root), "");
    *a = *a;
    EXPECT_EQ(describe(a), "a {c =4:'leaf'}");

    // A source above the target.
    AXObject *c = a->find("c");
    *c = root;
    EXPECT_EQ(describe(&root), "root {a {c {a {c =4:'leaf'}}}}");
    EXPECT_EQ(treeInvariantError(&root), "");
}

TEST(AXObjectTree, MoveBefore)
{
    struct Case
    {
        char move, ref;
        const char *order;
    };
    // With children a,b,d: moving d before a gives d,a,b; a before d gives b,a,d; a before itself,
    // or a before b where it already stands, changes nothing. A node that is not a child, in
    // either role, leaves the order as it is.
    const Case cases[] = {
        {'d', 'a', "d,a,b"}, {'a', 'd', "b,a,d"}, {'a', 'a', "a,b,d"},
        {'b', 'a', "b,a,d"}, {'a', 'b', "a,b,d"}, {'x', 'a', "a,b,d"},
        {'a', 'x', "a,b,d"},
    };
    for (const Case &c : cases) {
        AXObject root;
        addChildren(root, "abd");
        AXObject stranger(AString("x"));
        // 'x' maps to `stranger`, a free node outside root; other letters are looked up by name.
        auto pick = [&](char ch) { return ch == 'x' ? &stranger : root.find(std::string(1, ch).c_str()); };
        root.moveBefore(pick(c.move), pick(c.ref));
        EXPECT_EQ(childOrder(&root), c.order) << c.move << " before " << c.ref;
        EXPECT_EQ(treeInvariantError(&root), "");
    }
}

TEST(AXObjectTree, Clear)
{
    AXObject n(AString("Name"));
    n.setAttribute("a", 1);
    n.addChild("c")->addChild("d");
    // setValue drops c and d; e is then added to a node that holds a value, so clear has to remove
    // both.
    n.setValue(AVariant(3));
    n.addChild("e");
    n.clear();
    EXPECT_EQ(str(n.name), "Name");
    EXPECT_TRUE(n.value.isNone());
    EXPECT_EQ(n.children.length(), 0);
    EXPECT_EQ(n.childrenByName.count(), 0);
    EXPECT_EQ(n.attributeOrder.length(), 0);
    EXPECT_EQ(n.attributes.count(), 0);
    // clear(true) also empties the name, which plain clear() keeps.
    n.clear(true);
    EXPECT_TRUE(n.name.isEmpty());
}

TEST(AXObjectTree, LargeLibrariesAreDroppedInLinearTime)
{
    // A quadratic unlinking would take minutes here.
    AXObject root;
    // Alternating names keeps two long per-name lists, so each drop path has to unlink 30,000
    // entries from each.
    for (int i = 0; i < 60000; ++i)
        root.addChild(i % 2 ? "Dump" : "Rec");
    root.setValue(AVariant(1));
    EXPECT_EQ(root.children.length(), 0);
    for (int i = 0; i < 60000; ++i)
        root.addChild("Dump");
    root.clear();
    EXPECT_EQ(root.childrenByName.count(), 0);
    AXObject *lib = new AXObject;
    for (int i = 0; i < 60000; ++i)
        lib->addChild("Dump");
    delete lib;
}

TEST(AXObjectTree, NodeWithValueAcquiresChildrenThroughPaths)
{
    AXObject root;
    AXObject *n = root.node("Settings");
    n->setValue(AString("text"));
    // Unlike setValue, which drops children, adding a child through a path keeps the node's value.
    n->node("Video");
    EXPECT_EQ(str(n->value.toString()), "text");
    EXPECT_EQ(n->children.length(), 1);
}

// Random sequences of every changing operation; the invariants must hold
// after each step.
TEST(AXObjectTree, RandomOperationsKeepInvariants)
{
    const char *names[] = {"a", "b", "c", "Item"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // Uniform enough for picking: a value in [0, n).
        auto pickInt = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        AXObject root;
        std::vector<std::string> log;

        auto allNodes = [&]() {
            // Breadth-first: the loop reads all.size() as it grows, so children appended in a pass
            // are visited too.
            std::vector<AXObject *> all{&root};
            for (size_t i = 0; i < all.size(); ++i)
                for (int32_t j = 0; j < all[i]->children.length(); ++j)
                    all.push_back(all[i]->children.at(j));
            return all;
        };
        // One to three segments, each one of the four names, sometimes followed by a <digit> or
        // <k="digit"> suffix.
        auto randomPath = [&]() {
            std::string p;
            const int depth = 1 + pickInt(3);
            for (int d = 0; d < depth; ++d) {
                if (d)
                    p += '/';
                p += names[pickInt(4)];
                switch (pickInt(4)) {
                case 0:
                    p += "<" + std::to_string(pickInt(3)) + ">";
                    break;
                case 1:
                    p += "<k=\"" + std::to_string(pickInt(2)) + "\">";
                    break;
                default:
                    break;
                }
            }
            return p;
        };

        for (int step = 0; step < 150; ++step) {
            // Rebuilt every step because the last step may have deleted nodes, leaving older
            // pointers dangling.
            std::vector<AXObject *> all = allNodes();
            AXObject *n = all[static_cast<size_t>(pickInt(static_cast<int>(all.size())))];
            const int op = pickInt(13);
            log.push_back(std::to_string(op));
            switch (op) {
            case 0:
                n->node(randomPath().c_str());
                break;
            case 1:
                n->addChild(names[pickInt(4)], randomPath().c_str());
                break;
            case 2:
                n->remove(randomPath().c_str());
                break;
            case 3:
                // root lives on the stack and must not be deleted.
                if (n != &root)
                    delete n;
                break;
            case 4:
                n->setValue(AVariant(pickInt(100)));
                break;
            case 5:
                n->setAttribute(names[pickInt(4)], pickInt(3));
                break;
            case 6:
                n->removeAttribute(names[pickInt(4)]);
                break;
            case 7:
                n->attribute(names[pickInt(4)], AVariant(1));
                break;
            case 8: {
                // src may be n itself, one of its ancestors or one of its descendants, the cases
                // of AssignmentFromInsideOwnSubtree.
                AXObject *src = all[static_cast<size_t>(pickInt(static_cast<int>(all.size())))];
                *n = *src;
                break;
            }
            case 9: {
                AXObject *src = all[static_cast<size_t>(pickInt(static_cast<int>(all.size())))];
                // Caps growth, since repeated copies of large subtrees would otherwise make the
                // tree balloon.
                if (root.children.length() < 40)
                    n->addCopy(*src, randomPath().c_str());
                break;
            }
            case 10:
                // Both picks may be the same child, which moveBefore must treat as a no-op.
                if (n->children.length() >= 2)
                    n->moveBefore(n->children.at(pickInt(n->children.length())),
                                  n->children.at(pickInt(n->children.length())));
                break;
            case 11:
                n->clear();
                break;
            case 12:
                // Lookups are included so that the invariants are also checked after path parsing
                // that may not change anything.
                n->find(randomPath().c_str());
                n->select(randomPath().c_str());
                break;
            }
            // Checked after every step, so a failure names the seed, step and operation that broke
            // it.
            const std::string err = treeInvariantError(&root);
            ASSERT_EQ(err, "") << "seed " << seed << " step " << step << " op " << op;
        }
    }
}

} // namespace
