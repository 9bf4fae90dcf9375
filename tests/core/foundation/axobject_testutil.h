/*
 * Helpers for the tree, file and path tests. str copies an AString by length, so zero bytes and
 * invalid UTF-8 survive. treeInvariantError checks that `children`, `childrenByName`, parent
 * pointers, `attributes` and `attributeOrder` agree. childOrder, attributeNames and describe turn
 * trees into strings for exact comparisons. ScratchDir gives each test a temporary folder that it
 * deletes with its contents, and the small file functions read, write and list raw bytes and
 * entries.
 */
#ifndef AXOBJECT_TESTUTIL_H
#define AXOBJECT_TESTUTIL_H

// Helpers of the object-tree, file and path tests: invariant checks, tree
// descriptions and scratch folders.

#include "astring.h"
#include "axobject.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

inline std::string str(const AString &s)
{
    // Built from the length, not a terminating zero, so embedded zero bytes are kept.
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}

// The structural invariants of a node and its subtree: "" when they hold,
// else a description of the first violation.
inline std::string treeInvariantError(const AXObject *n, const std::string &where = "")
{
    // A slash path of names from the root, e.g. "/root/a", used only in messages.
    const std::string here = where + "/" + str(n->name);
    const AXObject::ChildList &kids = n->children;
    const ATHash<AString, AXObject::ChildList> &byName = n->childrenByName;

    // Every name list must be non-empty, file only nodes of its key's name and hold each node
    // once. Equal totals plus the per-child check below then make the lists and `children` the
    // same set, since a node can sit under only its own name.
    int32_t listed = 0;
    for (int32_t k = 0; k < byName.count(); ++k) {
        const AXObject::ChildList &list = byName.valueAt(k);
        if (list.isEmpty())
            return here + ": empty list under " + str(byName.keyAt(k));
        for (int32_t j = 0; j < list.length(); ++j) {
            const AXObject *c = list.at(j);
            if (!(c->name == byName.keyAt(k)))
                return here + ": child " + str(c->name) + " filed under " + str(byName.keyAt(k));
            for (int32_t j2 = j + 1; j2 < list.length(); ++j2)
                if (list.at(j2) == c)
                    return here + ": child twice in its name list";
        }
        listed += list.length();
    }
    if (listed != kids.length())
        return here + ": " + std::to_string(kids.length()) + " children but "
               + std::to_string(listed) + " listed by name";
    for (int32_t i = 0; i < kids.length(); ++i) {
        const AXObject *c = kids.at(i);
        if (c->parent != n)
            return here + ": wrong parent of " + str(c->name);
        for (int32_t i2 = i + 1; i2 < kids.length(); ++i2)
            if (kids.at(i2) == c)
                return here + ": child twice in children";
        const int32_t at = byName.indexOf(c->name);
        if (at < 0)
            return here + ": no name entry for " + str(c->name);
        bool found = false;
        const AXObject::ChildList &list = byName.valueAt(at);
        for (int32_t j = 0; j < list.length(); ++j)
            found = found || list.at(j) == c;
        if (!found)
            return here + ": " + str(c->name) + " missing from its name list";
    }

    const AXObject::AttributeHash &attrs = n->attributes;
    // Equal sizes, every ordered name present and no repeats together mean the order lists exactly
    // the attribute names.
    if (attrs.count() != n->attributeOrder.length())
        return here + ": attribute order and attributes differ in size";
    for (int32_t i = 0; i < n->attributeOrder.length(); ++i) {
        if (attrs.indexOf(n->attributeOrder.at(i)) < 0)
            return here + ": ordered attribute " + str(n->attributeOrder.at(i)) + " absent";
        for (int32_t i2 = i + 1; i2 < n->attributeOrder.length(); ++i2)
            if (n->attributeOrder.at(i2) == n->attributeOrder.at(i))
                return here + ": attribute twice in the order";
    }

    // The node's own checks run before its children's, so the first error found is the shallowest
    // one on a depth-first walk; recursion goes as deep as the tree.
    for (int32_t i = 0; i < kids.length(); ++i) {
        const std::string e = treeInvariantError(kids.at(i), here);
        if (!e.empty())
            return e;
    }
    return std::string();
}

// Names of the children in `children` order, joined by ','.
inline std::string childOrder(const AXObject *n)
{
    std::string s;
    for (int32_t i = 0; i < n->children.length(); ++i) {
        if (i)
            s += ',';
        s += str(n->children.at(i)->name);
    }
    return s;
}

// Attribute names in their order, joined by ','.
inline std::string attributeNames(const AXObject *n)
{
    std::string s;
    for (int32_t i = 0; i < n->attributeOrder.length(); ++i) {
        if (i)
            s += ',';
        s += str(n->attributeOrder.at(i));
    }
    return s;
}

// A one-line description of a subtree: name, attributes as text, the value
// (as kind and text) when there are no children, and the children.
inline std::string describe(const AXObject *n)
{
    std::string s = str(n->name);
    for (int32_t i = 0; i < n->attributeOrder.length(); ++i) {
        const AString &k = n->attributeOrder.at(i);
        const AXObject::AttributeHash &attrs = n->attributes;
        // Values appear as toString text in attributeOrder order.
        s += " " + str(k) + "='" + str(attrs.valueAt(attrs.indexOf(k)).toString()) + "'";
    }
    // The value is printed only for a childless node, so a node that has both a value and children
    // shows just its children.
    if (n->children.isEmpty()) {
        if (!n->value.isNone())
            s += " =" + std::to_string(n->value.type) + ":'" + str(n->value.toString()) + "'";
    } else {
        s += " {";
        for (int32_t i = 0; i < n->children.length(); ++i) {
            if (i)
                s += "; ";
            s += describe(n->children.at(i));
        }
        s += "}";
    }
    return s;
}

// A fresh folder removed with its contents when the object goes.
class ScratchDir
{
public:
    ScratchDir()
    {
        // TMPDIR is used when set and non-empty, otherwise /tmp; mkdtemp replaces the XXXXXX in
        // place.
        const char *base = std::getenv("TMPDIR");
        std::string t = std::string(base && *base ? base : "/tmp") + "/marlith-xml-XXXXXX";
        std::vector<char> buf(t.begin(), t.end());
        buf.push_back(0);
        // If mkdtemp fails, m_path stays empty and removeTree later does nothing.
        if (mkdtemp(buf.data()))
            m_path = buf.data();
    }
    ~ScratchDir() { removeTree(m_path); }
    // Copying is disabled because two objects would both remove the same folder.
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return m_path; }
    std::string file(const std::string &name) const { return m_path + "/" + name; }
    AString afile(const std::string &name) const { return AString(file(name).c_str()); }

    static void removeTree(const std::string &p)
    {
        if (p.empty())
            return;
        struct stat st;
        // lstat, so a symbolic link is unlinked itself and not followed into its target.
        if (lstat(p.c_str(), &st) != 0)
            return;
        if (S_ISDIR(st.st_mode)) {
            // Made accessible first, so a folder a test left without permissions can still be
            // listed and emptied.
            chmod(p.c_str(), 0700);
            if (DIR *d = opendir(p.c_str())) {
                std::vector<std::string> names;
                while (dirent *e = readdir(d)) {
                    const std::string n = e->d_name;
                    if (n != "." && n != "..")
                        names.push_back(n);
                }
                // Names are gathered and the handle is closed before anything is removed, so the
                // directory isn't changed while it is being read.
                closedir(d);
                for (const std::string &n : names)
                    removeTree(p + "/" + n);
            }
            rmdir(p.c_str());
        } else {
            unlink(p.c_str());
        }
    }

private:
    std::string m_path;
};

inline std::string readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool pathExists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

inline std::vector<std::string> folderEntries(const std::string &dir)
{
    // Entries come in readdir order, unsorted; a folder that can't be opened gives an empty list.
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        closedir(d);
    }
    return names;
}

#endif // AXOBJECT_TESTUTIL_H
