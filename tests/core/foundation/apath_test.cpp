/*
 * Tests the path helpers against tables of cases: the name parts of a path, splitting it into
 * pieces, and cleanPath in both its member and free forms. Forward and back slashes both act as
 * separators, and non-ASCII names pass through unchanged.
 */
#include "apath.h"
#include "axobject_testutil.h"

#include <gtest/gtest.h>

namespace {

TEST(APathHelpers, NameParts)
{
    struct Case
    {
        const char *path, *file, *base, *shortBase, *dir, *ext;
    };
    // baseName drops the last extension and shortBaseName drops everything from the first dot, so
    // x/.a.b gives .a and an empty short base. A leading dot counts as an extension dot, as in
    // .hidden.
    const Case cases[] = {
        {"a/b/c.txt", "c.txt", "c", "c", "a/b", "txt"},
        {"a/b\\c.txt", "c.txt", "c", "c", "a/b", "txt"},
        {"c.txt", "c.txt", "c", "c", "", "txt"},
        {"dir/", "", "", "", "dir", ""},
        {"x/archive.tar.gz", "archive.tar.gz", "archive.tar", "archive", "x", "gz"},
        {"my.dir/file", "file", "file", "file", "my.dir", ""},
        {"file", "file", "file", "file", "", ""},
        {"/file", "file", "file", "file", "", ""},
        {"a/b/c", "c", "c", "c", "a/b", ""},
        {".hidden", ".hidden", "", "", "", "hidden"},
        {"x/.a.b", ".a.b", ".a", "", "x", "b"},
        {"name.", "name.", "name", "name", "", ""},
        {"C:\\Games\\Игра.iso", "Игра.iso", "Игра", "Игра", "C:\\Games", "iso"},
        {"", "", "", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(str(fileName(c.path)), c.file) << c.path;
        EXPECT_EQ(str(baseName(c.path)), c.base) << c.path;
        EXPECT_EQ(str(shortBaseName(c.path)), c.shortBase) << c.path;
        EXPECT_EQ(str(dirName(c.path)), c.dir) << c.path;
        EXPECT_EQ(str(fileExtension(c.path)), c.ext) << c.path;
    }
}

TEST(APathHelpers, SplitPath)
{
    struct Case
    {
        const char *path;
        const char *parts; // joined by '|'
        int count;
    };
    // Empty pieces between separators are kept, and a leading separator gives an empty first
    // piece, but a trailing one adds none. So /a//b/ gives 4 pieces and // gives 2.
    const Case cases[] = {
        {"/a//b/", "|a||b", 4}, {"a", "a", 1}, {"", "", 0},
        {"\\", "", 1},          {"a\\b/c", "a|b|c", 3}, {"//", "|", 2},
    };
    for (const Case &c : cases) {
        const ATArray<AString> parts = splitPath(c.path);
        EXPECT_EQ(parts.length(), c.count) << c.path;
        std::string joined;
        for (int32_t i = 0; i < parts.length(); ++i)
            joined += (i ? "|" : "") + str(parts.at(i));
        EXPECT_EQ(joined, c.parts) << c.path;
    }
    // The zero character is dropped, so the first piece reads ab.
    AString withZero("a");
    withZero.appendChar(0);
    withZero += "b/c";
    const ATArray<AString> z = splitPath(withZero);
    ASSERT_EQ(z.length(), 2);
    EXPECT_EQ(str(z.at(0)), "ab");
}

TEST(APathHelpers, CleanPath)
{
    struct Case
    {
        const char *path, *clean;
    };
    // The output uses the first separator found in the path, as with \a/b/../c. A .. beyond the
    // start of a relative path is kept, but one at the root is dropped, so /../a gives a.
    const Case cases[] = {
        {"a/b/", "a/b"},
        {"a//b", "a/b"},
        {"a/b/../c", "a/c"},
        {"a/../../b", "../b"},
        {"/a/./b/", "/a/b"},
        {"C:/x/../y", "C:/y"},
        {"/../a", "a"},
        {"/", ""},
        {"./a", "./a"},
        {"../../a", "../../a"},
        {"a/..", ""},
        {"a/../..", ".."},
        {"\\a/b/../c", "\\a\\c"},
        {"C:\\Games/3DO\\.\\disc.iso", "C:\\Games\\3DO\\disc.iso"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case &c : cases) {
        APath p;
        p.cleanPath(c.path);
        EXPECT_EQ(str(p.path), c.clean) << c.path;
        // The member form leaves the object's own separator at its default '/', even for backslash
        // paths.
        EXPECT_EQ(p.separator, '/');
        EXPECT_EQ(str(cleanPath(c.path)), c.clean) << c.path; // the free form
    }
    // Without any separator in the path, the object's own is used.
    APath p;
    p.separator = '\\';
    p.cleanPath("single");
    EXPECT_EQ(str(p.path), "single");
}

} // namespace
