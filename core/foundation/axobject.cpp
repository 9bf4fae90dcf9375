/*
 * Keeps a tree of named nodes, each holding a value, attributes and the children it deletes, with
 * children kept in two views: an ordered list and a per-name hash of lists. attachChild sets the
 * parent and appends to both views. The destructor unlinks a node from its parent's views before
 * clearing it. deleteChildren empties both tables before deleting, so each child's unlinking finds
 * nothing to search. Attribute insertion order lives in a separate list, kept next to the
 * attribute hash. Assignment deep-copies the subtree, going through a temporary when the source
 * and the target are ancestors of one another.
 */
#include "axobject.h"

// ---- construction ------------------------------------------------------------

AXObject::AXObject() : parent(nullptr), name("root") {}

AXObject::AXObject(const AString &nodeName) : parent(nullptr), name(nodeName) {}

AXObject::AXObject(const AXObject &other) : parent(nullptr)
{
    *this = other;
}

AXObject::~AXObject()
{
    if (parent) {
        AXObject *p = parent;
        parent = nullptr;
        // The last child takes the place of this one, in both lists.
        const int32_t n = p->children.length();
        for (int32_t i = 0; i < n; ++i) {
            if (p->children.at(i) == this) {
                // Removal swaps in the last entry, so sibling order changes: removing a from a, b,
                // c leaves c, b.
                if (i != n - 1)
                    p->children[i] = p->children.at(n - 1);
                p->children.resize(n - 1);
                break;
            }
        }
        const ATHash<AString, ChildList> &byName = p->childrenByName;
        if (byName.indexOf(name) >= 0) {
            ChildList &list = p->childrenByName[name];
            const int32_t m = list.length();
            for (int32_t i = 0; i < m; ++i) {
                if (list.at(i) == this) {
                    if (i != m - 1)
                        list[i] = list.at(m - 1);
                    list.resize(m - 1);
                    break;
                }
            }
            // A name whose list becomes empty is dropped, so the per-name table holds only names
            // that still have children.
            if (list.isEmpty())
                p->childrenByName.remove(name);
        }
    }
    clear(true);
}

// ---- content -------------------------------------------------------------------

void AXObject::deleteChildren()
{
    // The tables are emptied before the children go, so their unlinking
    // finds nothing to search (linear time for any number of children).
    const ATHash<AString, ChildList> snapshot(childrenByName);
    childrenByName.clear();
    children.clear();
    const int32_t names = snapshot.count();
    for (int32_t i = 0; i < names; ++i) {
        const ChildList list(snapshot.valueAt(i));
        const int32_t n = list.length();
        for (int32_t j = 0; j < n; ++j)
            delete list.at(j);
    }
}

void AXObject::clear(bool withName)
{
    attributeOrder.clear();
    // Children are deleted from a snapshot of the per-name table, so emptying the ordered list
    // first loses no child.
    children.clear();
    if (withName)
        name = AString();
    value = AVariant();
    attributes.clear();
    // Both tables are emptied again after the deletions, leaving the node with no children.
    deleteChildren();
    childrenByName.clear();
    children.clear();
}

void AXObject::setValue(const AVariant &v)
{
    const AVariant keep(v); // v may live in a child about to go
    // A node holding a value keeps no children; they are deleted before the value is stored.
    deleteChildren();
    children.clear();
    childrenByName.clear();
    value = keep;
}

AXObject &AXObject::setAttribute(const AString &attrName, const AVariant &v)
{
    const AString key(attrName);
    const AVariant val(v);
    const AttributeHash &attrs = attributes;
    // A key is appended to the order list only when first set, so setting it again keeps its
    // position.
    if (attrs.indexOf(key) < 0)
        attributeOrder.append(key);
    attributes.insert(key, val);
    return *this;
}

void AXObject::setAttributes(const AttributeHash &attrs)
{
    // Copied because attrs may be this node's own attribute hash, which each setAttribute call
    // changes.
    const AttributeHash copy(attrs);
    const int32_t n = copy.count();
    for (int32_t i = 0; i < n; ++i)
        setAttribute(copy.keyAt(i), copy.valueAt(i));
}

void AXObject::removeAttribute(const AString &attrName)
{
    const AString key(attrName);
    const AttributeHash &attrs = attributes;
    if (attrs.indexOf(key) < 0)
        return;
    const int32_t n = attributeOrder.length();
    for (int32_t i = 0; i < n; ++i) {
        if (attributeOrder.at(i) == key) {
            // Same swap-with-last removal as for children: removing x from x, y, z gives the order
            // z, y.
            if (i != n - 1)
                attributeOrder[i] = attributeOrder.at(n - 1);
            attributeOrder.resize(n - 1);
            break;
        }
    }
    attributes.remove(key);
}

AXObject &AXObject::operator=(const AXObject &other)
{
    if (&other == this)
        return *this;
    // A source inside this subtree would be deleted by the clear below, and
    // a source above this node would be read while this node is rebuilt:
    // both are copied out first.
    bool related = false;
    // Walks up from each node to see whether either node is an ancestor of the other.
    for (const AXObject *p = other.parent; p && !related; p = p->parent)
        related = p == this;
    for (const AXObject *p = parent; p && !related; p = p->parent)
        related = p == &other;
    if (related) {
        const AXObject tmp(other);
        return *this = tmp;
    }

    clear(false);
    // A node with a parent keeps its own name, because the parent files it in its per-name table
    // under that name.
    if (!parent)
        name = other.name;
    value = other.value;

    const ATHash<AString, ChildList> &srcByName = other.childrenByName;
    const int32_t names = srcByName.count();
    // Copies come out grouped by name: source children x1, y, x2, with x listed first in the
    // table, become x1, x2, y.
    for (int32_t i = 0; i < names; ++i) {
        const AString &childName = srcByName.keyAt(i);
        childrenByName[childName] = ChildList();
        const ChildList &list = srcByName.valueAt(i);
        const int32_t n = list.length();
        for (int32_t j = 0; j < n; ++j) {
            AXObject *c = new AXObject(*list.at(j));
            c->parent = this;
            childrenByName[childName].append(c);
            children.append(c);
        }
    }

    const AttributeHash &srcAttrs = other.attributes;
    const int32_t na = srcAttrs.count();
    for (int32_t i = 0; i < na; ++i)
        attributes[srcAttrs.keyAt(i)] = srcAttrs.valueAt(i);
    // clear(false) emptied the order list, so appending the source's order reproduces it exactly.
    attributeOrder.append(other.attributeOrder);
    return *this;
}

void AXObject::moveBefore(AXObject *child, AXObject *ref)
{
    int32_t a = -1, b = -1;
    const int32_t n = children.length();
    for (int32_t i = 0; i < n; ++i) {
        if (children.at(i) == child && a < 0)
            a = i;
        if (children.at(i) == ref && b < 0)
            b = i;
    }
    // Nothing moves when either node is not a child, or when both are the same node.
    if (a < 0 || b < 0 || a == b)
        return;
    AXObject **c = children.data();
    AXObject *moved = c[a];
    // Example with a b c d: moveBefore(a, d) shifts b and c down to give b c a d, and
    // moveBefore(d, b) shifts b and c up to give a d b c.
    if (a < b) {
        for (int32_t i = a; i < b - 1; ++i)
            c[i] = c[i + 1];
        c[b - 1] = moved;
    } else {
        for (int32_t i = a; i > b; --i)
            c[i] = c[i - 1];
        c[b] = moved;
    }
}

AVariant &AXObject::attribute(const AString &attrName, const AVariant &def)
{
    const AString key(attrName);
    const AttributeHash &attrs = attributes;
    // A missing attribute is created with the default and recorded in the order, so this lookup
    // can add entries.
    if (attrs.indexOf(key) < 0) {
        const AVariant val(def); // def may be another attribute of this node
        attributes[key] = val;
        attributeOrder.append(key);
    }
    return attributes[key];
}

AXObject::ChildList AXObject::childrenNamed(const AString &childName)
{
    const ATHash<AString, ChildList> &byName = childrenByName;
    if (byName.indexOf(childName) < 0)
        return ChildList();
    // Returns a copy of the list, so later changes to this node's children do not show in it.
    return childrenByName[childName];
}

// ---- building -------------------------------------------------------------------

void AXObject::attachChild(AXObject *child)
{
    child->parent = this;
    childrenByName[child->name].append(child);
    children.append(child);
}

AXObject *AXObject::createChild(const AString &childName)
{
    AXObject *c = new AXObject(childName);
    attachChild(c);
    return c;
}
