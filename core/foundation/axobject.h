#ifndef AXOBJECT_H
#define AXOBJECT_H

// AXObject: a node of the named object tree (configuration, game library,
// annotations, translation table).
//
// A node has a name, a value, attributes that keep the order in which they
// were first set, and owned children, found by name and also kept in one
// ordered list.  Invariants kept by every member below:
//  - each child has this node as parent and is held exactly once in
//    `children` and once in `childrenByName` under its own name;
//  - a name is a key of `childrenByName` only while it has children;
//  - `attributeOrder` holds exactly the keys of `attributes`, each once;
//  - an attached node keeps its name (its parent's table is keyed by it).
// The fields are public for reading; change the tree through the members.
//
// Nodes are addressed by '/' paths.  A segment is a child name, optionally
// followed by an index "Item<3>" or a selector list "Dump<path=\"a#002Fb\">"
// whose quoted values escape , = > " / # as '#' and four hex digits.
//
// Trees are stored as XML (UTF-8, four-space indent); every value and
// attribute reads back as text, byte for byte: bytes the file's UTF-8 text
// cannot carry are written as U+E000 and two hex digits (axobject_xml.cpp).
// Texts nested more than 1,000 elements deep are refused before parsing.

#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "avariant.h"

#include <cstdint>

class TiXmlElement;

class AXObject
{
public:
    using AttributeHash = ATHash<AString, AVariant>;
    using ChildList = ATArray<AXObject *>;

    AXObject();
    explicit AXObject(const AString &name);
    AXObject(const AXObject &other);
    // Unlinks the node from its parent (the parent's last child of the
    // list takes its place), then deletes its children.
    ~AXObject();

    // Deep copy.  A free target takes the source's name, an attached one
    // keeps its own.  The source must not be the target or lie inside it.
    AXObject &operator=(const AXObject &other);

    // ---- content ----------------------------------------------------------
    // Drops value, attributes and children (and the name when withName).
    void clear(bool withName = false);
    // Deletes every child, then takes the value.
    void setValue(const AVariant &v);
    // A new name goes last in the attribute order; an existing one keeps
    // its place.
    AXObject &setAttribute(const AString &attrName, const AVariant &v);
    void setAttributes(const AttributeHash &attrs);
    // The last name of the order takes the removed one's place.
    void removeAttribute(const AString &attrName);
    // Moves child before ref in `children`; nothing when either is not a
    // child of this node or both are the same.
    void moveBefore(AXObject *child, AXObject *ref);

    // The attribute's value; an absent attribute is first added with the
    // default (so a setting read once is written with the tree).
    AVariant &attribute(const AString &attrName, const AVariant &def = AVariant());
    // The children of that name, in their order within the name (shared
    // list); empty when none.  Never adds a name.
    ChildList childrenNamed(const AString &childName);

    // ---- paths --------------------------------------------------------------
    // The node the path leads to, or null.  Never creates nodes (selectors
    // may add absent attributes with the value none to the nodes compared).
    AXObject *find(const AString &path);
    // Every node the path matches (a plain name matches all of that name).
    ChildList select(const AString &path);
    // Deletes every node that select gives.
    void remove(const AString &path);
    // The node the path leads to, created with everything missing on the way.
    AXObject *node(const AString &path);
    // A new empty child named childName under node(path).
    AXObject *addChild(const AString &childName, const AString &path = AString());
    // A deep copy of source under node(path); source may lie in this tree.
    AXObject *addCopy(const AXObject &source, const AString &path = AString());
    // Whether every selector pair equals the node's attribute (absent
    // attributes are added as none while comparing).
    bool matches(const AttributeHash &selectors);

    // Escapes , = > " / # as '#' and four upper-case hex digits, drops zero
    // bytes; quote encloses the result in double quotes.
    static AString escape(const AString &text, bool quote = false);
    static AString escapeChar(char c);
    // first: text before the first '/', rest: text after it (empty when none).
    static void splitFirst(const AString &path, AString &first, AString &rest);
    // 0: plain name; N + 1: index N; -1: selector list in selectors.
    static int32_t parseSegment(const AString &segment, AString &segName,
                                AttributeHash &selectors);
    // A selector value from its trimmed text: quoted text (escapes resolved),
    // a decimal integer, or none.
    static AVariant parseSelectorValue(const AString &text);

    static AString relativePath(const AXObject *n, const AXObject *ancestor, bool index = false);
    static AString fullPath(const AXObject *n, bool index = false);
    static AString attributePath(const AXObject *n, const AString &attrName);

    // ---- XML storage ----------------------------------------------------------
    // What a save does with a symbolic link at the file's name.
    enum SaveLink {
        // The link is replaced by the file: a cache or any other file the
        // program names beside a user's files (a link planted there from an
        // unpacked archive must never lead the write elsewhere).
        ReplaceLink,
        // The link stays and the file it leads to is replaced: a file the
        // user keeps linked on purpose (the configuration).
        KeepLink,
    };
    // Writes the tree below and including this node.  The file is replaced
    // as a whole (ASaveFile: a new temporary file beside it, synced, then
    // renamed over it): false, with the old file untouched and errno the
    // system's error number of the failure (0 when the tree holds nothing
    // to store), when anything fails.
    bool save(const AString &path, bool standalone = false, SaveLink link = ReplaceLink);
    bool writeFile(const AString &path, bool standalone = false, SaveLink link = ReplaceLink);
    bool writeXml(TiXmlElement *element);
    // Replaces the node's contents by the file's tree.  False when the file
    // cannot be opened (nothing changes) or is not well-formed XML (the node
    // is left empty but named).  A file that exists but cannot be read or
    // parsed is renamed to "<path>.bak" ("<path>.bak.N" when that exists)
    // so that a later save cannot destroy it; the failure is logged.
    bool load(const AString &path);
    // Replaces the node's contents from an XML text; false on a parse error.
    // verbatimText keeps the blanks of element text as written (the parser
    // otherwise folds them).
    bool parseXml(const AString &text, bool verbatimText = false);
    // Fills the node from an element and its descendants.  Without the raw
    // text an element with no child nodes is taken as an empty-element tag.
    bool readXml(const TiXmlElement *element);

    // ---- fields -----------------------------------------------------------------
    AXObject *parent;
    AString name;
    AVariant value;
    AttributeHash attributes;
    ATHash<AString, ChildList> childrenByName;
    ATArray<AString> attributeOrder;
    ChildList children;

private:
    struct TagScan;
    AXObject *createChild(const AString &childName);
    void attachChild(AXObject *child);
    void deleteChildren();
    bool readXml(const TiXmlElement *element, TagScan *scan);
};

#endif // AXOBJECT_H
