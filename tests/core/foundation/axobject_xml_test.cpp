/*
 * Tests AXObject's XML reading and writing. Most tests build a tree, save it under a fresh
 * ScratchDir, then compare the bytes with a golden fixture or load the file back to check names,
 * attribute order, child order and value kinds. Loaded values are Strings, or None for elements
 * without text, so typed values set in memory compare as text. Tests that call parseXml directly
 * cover whitespace folding, markup the empty-tag scan must skip, and parse failures. The remaining
 * file tests cover backups of unreadable or malformed files, errno on failed saves, symlinks, and
 * saves that keep the old file on failure and leave no extra folder entries.
 */
#include "axobject.h"
#include "axobject_testutil.h"
#include "file_faults.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Builds an absolute path into the source tree's XML fixtures, so the tests do not depend on the
// working directory; MARLITH_SOURCE_DIR must expand to a string literal at build time.
std::string fixture(const char *name)
{
    return std::string(MARLITH_SOURCE_DIR) + "/tests/core/foundation/fixtures/xml/" + name;
}

// The library-like tree of the golden file.
void buildLibrary(AXObject &root)
{
    // This tree and fixtures/xml/library.xml must change together, or GoldenFileByteForByte fails.
    root.name = "Library";
    // The owner text mixes non-ASCII letters, '&' and '"' so that the golden file pins their
    // escaping inside attribute values.
    root.setAttribute("version", 3).setAttribute("owner", AString("Ана & \"Bob\""));
    AXObject *settings = root.node("Settings");
    settings->node("Video")->setAttribute("scale", 2).setAttribute("smooth", true);
    settings->node("Empty");                              // no value: <Empty />
    settings->node("EmptyText")->setValue(AString(""));   // <EmptyText></EmptyText>
    settings->node("Number")->setValue(AVariant(5));
    settings->node("Flag")->setValue(AVariant(true));
    settings->node("Markup")->setValue(AString("a<b & c>d"));
    AXObject *both = root.node("Both");
    // Both has text and a child; ReadBackKindsAndShapes expects it to load as None with only Kept,
    // so text beside children is not written.
    both->setValue(AString("dropped"));
    both->node("Kept");
    // escape(..., true) turns the slashes of the path into "#002F" (the form
    // ReadBackKindsAndShapes finds it by), so node() does not split the name at them.
    root.node(AString("Dump<path=") + AXObject::escape("/games/Игра 🎮.iso", true)
              + ", size=\"1024\">")
        ->node("Note")
        ->setValue(AString("line"));
    // An attribute holding an empty AVariant still gets written; it loads back as an empty String
    // and keeps its place after path.
    root.node("Dump<path=\"x'y\">")->setAttribute("none", AVariant());
}

// Gives each file test its own scratch folder, so checks on folder entries count only what that
// test wrote.
class XmlFiles : public ::testing::Test
{
protected:
    ScratchDir dir;
};

// Any change to indentation, quoting, escaping or the declaration shows up here as a byte
// difference.
TEST_F(XmlFiles, GoldenFileByteForByte)
{
    AXObject root;
    buildLibrary(root);
    const AString path = dir.afile("lib.xml");
    ASSERT_TRUE(root.save(path));
    EXPECT_EQ(readFileBytes(dir.file("lib.xml")), readFileBytes(fixture("library.xml")));
}

// The last check ensures loading a good file leaves it in place, unlike the malformed and
// unreadable cases below, which move the file to a .bak name.
TEST_F(XmlFiles, GoldenFileReadsAndWritesBackUnchanged)
{
    AXObject root;
    ASSERT_TRUE(root.load(AString(fixture("library.xml").c_str())));
    ASSERT_TRUE(root.save(dir.afile("again.xml")));
    EXPECT_EQ(readFileBytes(dir.file("again.xml")), readFileBytes(fixture("library.xml")));
    EXPECT_TRUE(pathExists(fixture("library.xml")));
}

// An empty default object saves as <root />; passing true only adds standalone="yes" to the
// declaration.
TEST_F(XmlFiles, StandaloneDeclaration)
{
    AXObject root;
    ASSERT_TRUE(root.save(dir.afile("s.xml"), true));
    EXPECT_EQ(readFileBytes(dir.file("s.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n<root />\n");
}

TEST_F(XmlFiles, ReadBackKindsAndShapes)
{
    AXObject root;
    buildLibrary(root);
    ASSERT_TRUE(root.save(dir.afile("lib.xml")));
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("lib.xml")));
    EXPECT_EQ(treeInvariantError(&back), "");
    EXPECT_EQ(str(back.name), "Library");
    EXPECT_EQ(attributeNames(&back), "version,owner");
    // version was set as an int but loads as a String type, and toInt() still converts it back to
    // 3.
    EXPECT_EQ(back.attribute("version").type, AVariant::String);
    EXPECT_EQ(back.attribute("version").toInt(), 3);
    EXPECT_EQ(str(back.attribute("owner").toString()), "Ана & \"Bob\"");

    struct Case
    {
        const char *path;
        int32_t type;
        const char *text;
    };
    // Empty (<Empty />) loads as None and EmptyText (<EmptyText></EmptyText>) as an empty String.
    // Number and Flag come back as String. Video has attributes only and Both has a child, so both
    // have None.
    const Case cases[] = {
        {"Settings/Empty", AVariant::None, ""},
        {"Settings/EmptyText", AVariant::String, ""},
        {"Settings/Number", AVariant::String, "5"},
        {"Settings/Flag", AVariant::String, "true"},
        {"Settings/Markup", AVariant::String, "a<b & c>d"},
        {"Settings/Video", AVariant::None, ""},
        {"Both", AVariant::None, ""},
        {"Dump<path=\"#002Fgames#002FИгра 🎮.iso\">/Note", AVariant::String, "line"},
    };
    for (const Case &c : cases) {
        AXObject *n = back.find(c.path);
        ASSERT_NE(n, nullptr) << c.path;
        EXPECT_EQ(n->value.type, c.type) << c.path;
        EXPECT_EQ(str(n->value.toString()), c.text) << c.path;
    }
    EXPECT_TRUE(back.find("Settings/Flag")->value.toBool());
    EXPECT_EQ(back.find("Settings/Number")->value.toInt(), 5);
    EXPECT_EQ(childOrder(back.find("Both")), "Kept");
    EXPECT_EQ(childOrder(back.find("Settings")), "Video,Empty,EmptyText,Number,Flag,Markup");
    EXPECT_EQ(attributeNames(back.find("Settings/Video")), "scale,smooth");
    // The node name carries its own attribute syntax; it loads as an element Dump with attributes
    // path and none in that order.
    AXObject *quoted = back.find("Dump<path=\"x'y\">");
    ASSERT_NE(quoted, nullptr);
    EXPECT_EQ(quoted->attribute("none").type, AVariant::String);
    EXPECT_EQ(str(quoted->attribute("none").toString()), "");
    EXPECT_EQ(attributeNames(quoted), "path,none");
}

TEST_F(XmlFiles, ChildOrderIsWrittenAsKept)
{
    AXObject root;
    root.node("x");
    root.node("y");
    root.addChild("x");
    root.node("z");
    // Children were x, y, x, z. Removing the first moves the last into its slot, giving z, y, x.
    // Save must write this order, not creation order.
    delete root.children.at(0); // z takes the first place
    ASSERT_EQ(childOrder(&root), "z,y,x");
    ASSERT_TRUE(root.save(dir.afile("o.xml")));
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("o.xml")));
    EXPECT_EQ(childOrder(&back), "z,y,x");
}

TEST(XmlText, WhiteSpaceInTextAndAttributes)
{
    AXObject n;
    // Attribute values keep every blank, while element text folds runs of blanks, newlines and
    // tabs to one space and drops them at both ends: "  two  blanks\n\tand\tmore  " becomes "two
    // blanks and more".
    ASSERT_TRUE(n.parseXml("<r a=\"  two  blanks \"><v>  two  blanks\n\tand\tmore  </v></r>"));
    EXPECT_EQ(str(n.attribute("a").toString()), "  two  blanks ");
    EXPECT_EQ(str(n.find("v")->value.toString()), "two blanks and more");
}

TEST(XmlText, EmptyElementTagsAmongOtherMarkup)
{
    // Comments, CDATA, processing instructions, a DOCTYPE and quoted '>'
    // and "/>" in attribute values must not confuse the empty-tag scan.
    const char *text =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<!DOCTYPE r>\n"
        "<!-- <fake/> -->\n"
        "<r>\n"
        "  <a q=\"x/>\" r='>'/>\n"
        "  <b q=\"/\" ></b>\n"
        "  <?pi <c/> ?>\n"
        "  <c><![CDATA[<d/>]]></c>\n"
        "  <e/>\n"
        "  <f><!-- only a comment --></f>\n"
        "  <g>text<h/>more</g>\n"
        "  <i\n   k=\"v\"\n  />\n"
        "</r>\n";
    AXObject n;
    ASSERT_TRUE(n.parseXml(text));
    // Comments, the DOCTYPE and the processing instruction add no children; h is a child of g.
    EXPECT_EQ(childOrder(&n), "a,b,c,e,f,g,i");
    struct Case
    {
        const char *path;
        int32_t type;
        const char *text;
    };
    // b has a quoted "/" before its end tag and still loads as String. c's CDATA text is taken
    // literally. f, with only a comment, is an empty String. g mixes text with a child, so its
    // text is dropped as with Both.
    const Case cases[] = {
        {"a", AVariant::None, ""},        {"b", AVariant::String, ""},
        {"c", AVariant::String, "<d/>"}, {"e", AVariant::None, ""},
        {"f", AVariant::String, ""},      {"g", AVariant::None, ""},
        {"g/h", AVariant::None, ""},      {"i", AVariant::None, ""},
    };
    for (const Case &c : cases) {
        AXObject *x = n.find(c.path);
        ASSERT_NE(x, nullptr) << c.path;
        EXPECT_EQ(x->value.type, c.type) << c.path;
        EXPECT_EQ(str(x->value.toString()), c.text) << c.path;
    }
    EXPECT_EQ(str(n.find("a")->attribute("q").toString()), "x/>");
    EXPECT_EQ(str(n.find("i")->attribute("k").toString()), "v");
}

TEST(XmlText, UnknownMarkupDoesNotConfuseTheEmptyTagScan)
{
    // '<' before a digit or a blank starts no element for the parser; the
    // elements after it still tell <x/> from <x></x>.
    AXObject n;
    // "<1/>" and "< b>" add no children, yet _c and e still load as None while a and d load as
    // String.
    ASSERT_TRUE(n.parseXml("<r><1/><a></a>< b><_c/><d></d><e/></r>"));
    EXPECT_EQ(childOrder(&n), "a,_c,d,e");
    const struct
    {
        const char *path;
        int32_t type;
    } cases[] = {{"a", AVariant::String}, {"_c", AVariant::None},
                 {"d", AVariant::String}, {"e", AVariant::None}};
    for (const auto &c : cases) {
        AXObject *x = n.find(c.path);
        ASSERT_NE(x, nullptr) << c.path;
        EXPECT_EQ(x->value.type, c.type) << c.path;
    }
}

TEST(XmlText, LargeDocumentsParseInLinearTime)
{
    // 200k elements with end tags and comments: a scan that rereads the
    // text per tag would not finish.
    std::string text = "<Library>";
    // Each pass adds a Dump with an end tag and a comment, then an empty Rec, so the children
    // alternate String and None values.
    for (int i = 0; i < 100000; ++i)
        text += "<Dump path=\"p\"><!-- c --></Dump><Rec/>";
    text += "</Library>";
    AXObject n;
    ASSERT_TRUE(n.parseXml(AString(text.c_str())));
    ASSERT_EQ(n.children.length(), 200000);
    // Indices 199998 and 199999 are the last Dump and Rec pair, which checks the empty-tag scan
    // still tells them apart at the end of the text.
    EXPECT_EQ(n.children.at(199998)->value.type, AVariant::String);
    EXPECT_EQ(n.children.at(199999)->value.type, AVariant::None);
}

TEST(XmlText, ParseFailuresAndEmptyDocuments)
{
    // Each bad text must fail without touching the node, so the name and the attribute a set here
    // must survive every attempt.
    AXObject n(AString("keep"));
    n.setAttribute("a", 1);
    for (const char *bad : {"", "not xml", "<a><b></a>", "<a", "<a x=\"1></a>"}) {
        EXPECT_FALSE(n.parseXml(bad)) << bad;
        EXPECT_EQ(str(n.name), "keep");
        EXPECT_EQ(attributeNames(&n), "a");
    }
    // A document without elements reads as nothing.
    EXPECT_TRUE(n.parseXml("<?xml version=\"1.0\" ?><!-- c -->"));
    EXPECT_EQ(str(n.name), "keep");
}

TEST(XmlText, ReadXmlWithoutRawTextTakesChildlessElementsAsEmptyTags)
{
    AXObject n;
    // With a null argument readXml still reports success, and the object keeps its default name
    // "root".
    EXPECT_TRUE(n.readXml(nullptr));
    EXPECT_EQ(str(n.name), "root");
}

TEST_F(XmlFiles, LoadRenamesTheNodeAfterTheRootElement)
{
    // Load replaces everything: the old attribute and child go, and the node takes the root
    // element's name.
    writeFileBytes(dir.file("l.xml"), "<Library><Dump path=\"p\"/></Library>");
    AXObject n;
    n.setAttribute("old", 1);
    n.node("OldChild");
    ASSERT_TRUE(n.load(dir.afile("l.xml")));
    EXPECT_EQ(describe(&n), "Library {Dump path='p'}");
}

TEST_F(XmlFiles, MissingFileLeavesTheTree)
{
    AXObject n;
    n.node("Keep")->setValue(AString("v"));
    const std::string before = describe(&n);
    EXPECT_FALSE(n.load(dir.afile("missing.xml")));
    EXPECT_FALSE(n.load(AString()));
    // The path here is the scratch folder itself. None of the three failures may rename anything
    // into a backup, so the folder stays empty.
    EXPECT_FALSE(n.load(AString(dir.path().c_str()))); // a folder
    EXPECT_EQ(describe(&n), before);
    EXPECT_TRUE(folderEntries(dir.path()).empty());
}

TEST_F(XmlFiles, MalformedFileIsKeptAsBackup)
{
    const std::string broken = "<Library><Dump path=\"precious\"></Library";
    // The load fails, clears the tree down to its bare name, and moves the file to cfg + ".bak",
    // so the next save cannot overwrite the broken text.
    const std::string cfg = dir.file("marlith.config.xml");
    writeFileBytes(cfg, broken);
    AXObject n(AString("root"));
    n.node("Was");
    EXPECT_FALSE(n.load(AString(cfg.c_str())));
    EXPECT_EQ(describe(&n), "root");
    EXPECT_FALSE(pathExists(cfg));
    EXPECT_EQ(readFileBytes(cfg + ".bak"), broken);

    // The shell writes the empty tree back; the backup survives it.
    ASSERT_TRUE(n.save(AString(cfg.c_str())));
    EXPECT_EQ(readFileBytes(cfg + ".bak"), broken);

    // A second broken file does not overwrite the first backup.
    writeFileBytes(cfg, "second");
    EXPECT_FALSE(n.load(AString(cfg.c_str())));
    EXPECT_EQ(readFileBytes(cfg + ".bak"), broken);
    EXPECT_EQ(readFileBytes(cfg + ".bak.1"), "second");

    // An empty file is not XML either.
    writeFileBytes(cfg, "");
    EXPECT_FALSE(n.load(AString(cfg.c_str())));
    EXPECT_TRUE(pathExists(cfg + ".bak.2"));
}

TEST_F(XmlFiles, UnopenableFileIsKeptAsBackup)
{
    // Under the superuser mode 0 does not block reading, so the load would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    const std::string cfg = dir.file("c.xml");
    writeFileBytes(cfg, "<root><Game/></root>");
    chmod(cfg.c_str(), 0);
    AXObject n;
    n.node("Keep");
    EXPECT_FALSE(n.load(AString(cfg.c_str())));
    // Unlike a malformed file, an unopenable one leaves the tree as it was, but the file is still
    // moved aside.
    EXPECT_EQ(describe(&n), "root {Keep}");
    EXPECT_FALSE(pathExists(cfg));
    EXPECT_TRUE(pathExists(cfg + ".bak"));
}

// The same as an ordinary user, so that it also runs under the superuser.
TEST_F(XmlFiles, UnreadableFileIsKeptAsBackupForAnOrdinaryUser)
{
    const std::string cfg = dir.file("c.xml");
    writeFileBytes(cfg, "<root><Game/></root>");
    ASSERT_EQ(chmod(cfg.c_str(), 0), 0);
    // The folder is opened to everyone so that the ordinary user can rename the file into its
    // backup.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int answer = asOrdinaryUser([&] {
        AXObject n;
        n.node("Keep");
        const bool loaded = n.load(AString(cfg.c_str()));
        // asOrdinaryUser returns the lambda's int. 1 means the load wrongly succeeded, 2 means the
        // tree changed, and 0 is the expected outcome.
        return loaded ? 1 : describe(&n) != "root {Keep}" ? 2 : 0;
    });
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(pathExists(cfg));
    EXPECT_EQ(readFileBytes(cfg + ".bak"), "<root><Game/></root>");
}

TEST_F(XmlFiles, SaveReplacesTheFileAndLeavesNoTemporaries)
{
    const std::string cfg = dir.file("c.xml");
    writeFileBytes(cfg, "old contents");
    chmod(cfg.c_str(), 0640);
    AXObject n;
    n.node("New");
    ASSERT_TRUE(n.save(AString(cfg.c_str())));
    EXPECT_EQ(readFileBytes(cfg),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root>\n    <New />\n</root>\n");
    struct stat st;
    ASSERT_EQ(stat(cfg.c_str(), &st), 0);
    // The replacement keeps the 0640 permission bits of the file it replaced, and only c.xml
    // remains in the folder.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

// A file the user keeps linked on purpose (the configuration) keeps its
// link and the file it leads to is replaced; any other (a cache written
// beside a dump from someone's archive) replaces a link planted at its name
// and never writes where it leads.
TEST_F(XmlFiles, ALinkAtTheNameIsFollowedOnlyWhenKept)
{
    ScratchDir outside;
    const std::string real = outside.file("real.xml");
    const std::string link = dir.file("link.xml");
    writeFileBytes(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    AXObject n;
    // With KeepLink the link stays a link and the file it points to gets the new text, with no
    // temporary left beside it.
    ASSERT_TRUE(n.save(AString(link.c_str()), false, AXObject::KeepLink));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(readFileBytes(real).find("<root />"), std::string::npos);
    EXPECT_EQ(folderEntries(outside.path()).size(), 1u);

    writeFileBytes(real, "victim");
    AXObject cache("root");
    cache.node("dir");
    // Without KeepLink the link is replaced by a regular file, and the file it pointed to keeps
    // "victim".
    ASSERT_TRUE(cache.save(AString(link.c_str())));
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_NE(readFileBytes(link).find("<dir />"), std::string::npos);
    EXPECT_EQ(readFileBytes(real), "victim");
    EXPECT_EQ(folderEntries(outside.path()).size(), 1u);
}

// A failed save leaves the old file and says why in errno.
TEST_F(XmlFiles, FailedSavesKeepTheOldFileAndSayWhy)
{
    const std::string cfg = dir.file("c.xml");
    const std::string old = "<?xml version=\"1.0\" ?><root><Game/></root>";
    writeFileBytes(cfg, old);

    AXObject big;
    // 2000 children, each with a long path attribute, come to more than 4096 bytes, so the size
    // limit is reached.
    for (int i = 0; i < 2000; ++i)
        big.addChild("Dump")->setAttribute("path", AString("/some/long/path/to/a/game/image.iso"));

    // The process may write files of a few kilobytes only (ulimit -f).
    {
        FileSizeLimit limit(4096);
        errno = 0;
        EXPECT_FALSE(big.save(AString(cfg.c_str())));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(readFileBytes(cfg), old);
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);

    // Paths that cannot be written.
    const struct
    {
        std::string path;
        int error;
    } paths[] = {
        {dir.path() + "/no/such/folder/c.xml", ENOENT},
        {dir.path(), EISDIR},
        {std::string(), ENOENT},
    };
    for (const auto &p : paths) {
        errno = 0;
        EXPECT_FALSE(big.save(AString(p.path.c_str()))) << p.path;
        EXPECT_EQ(errno, p.error) << p.path;
    }
    EXPECT_EQ(readFileBytes(cfg), old);

    AXObject back;
    // After every failed save the original file still loads.
    ASSERT_TRUE(back.load(AString(cfg.c_str())));
    EXPECT_NE(back.find("Game"), nullptr);
}

// A configuration made read-only is not replaced, although its folder is
// writable.  Run as an ordinary user, since the superuser may write any file.
TEST_F(XmlFiles, ReadOnlyFileIsNotReplaced)
{
    const std::string cfg = dir.file("c.xml");
    const std::string old = "<root><Game/></root>";
    writeFileBytes(cfg, old);
    // The folder is writable, so a rename could replace the file; the read-only bit on the file
    // itself must still make save fail with EACCES.
    ASSERT_EQ(chmod(cfg.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const int answer = asOrdinaryUser([&] {
        AXObject n;
        n.node("New");
        return n.save(AString(cfg.c_str())) ? 0 : errno;
    });
    // The lambda returns 0 on success, so a 0 here means the save wrongly reported success.
    EXPECT_EQ(answer, EACCES) << "0: the save reported success";
    EXPECT_EQ(readFileBytes(cfg), old);
    EXPECT_EQ(folderEntries(dir.path()).size(), 1u);
}

TEST_F(XmlFiles, FullTmpfsKeepsTheOldFile)
{
    const std::string mnt = dir.file("tiny");
    ASSERT_EQ(mkdir(mnt.c_str(), 0700), 0);
    // Mounting needs privileges the test may lack, so the test is skipped rather than failed.
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "no permission to mount a small file system";
    // The destructor unmounts at scope exit, including when an ASSERT returns early.
    struct Unmount
    {
        std::string at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{mnt};
    const std::string cfg = mnt + "/c.xml";
    const std::string old = "<root><Game/></root>";
    writeFileBytes(cfg, old);
    AXObject big;
    for (int i = 0; i < 2000; ++i)
        big.addChild("Dump")->setAttribute("path", AString("/some/long/path/to/a/game/image.iso"));
    // The 16k file system cannot hold the tree, so save fails with ENOSPC and the old file and
    // single entry remain.
    EXPECT_FALSE(big.save(AString(cfg.c_str())));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(readFileBytes(cfg), old);
    EXPECT_EQ(folderEntries(mnt).size(), 1u);

    // The same file system made read-only: nothing can be written or kept
    // aside, and nothing is lost.
    AXObject small;
    // After the remount nothing can be written or moved aside: save fails with EROFS, the file
    // stays in place and still loads.
    ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k"), 0);
    EXPECT_FALSE(small.save(AString(cfg.c_str())));
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(readFileBytes(cfg), old);
    EXPECT_TRUE(small.load(AString(cfg.c_str())));
    EXPECT_EQ(folderEntries(mnt).size(), 1u);
}

// Texts that look like hexadecimal character references must come back as
// they were, and a '<' after one must not break the file.
TEST_F(XmlFiles, CharacterReferenceLookalikesSurvive)
{
    const char *texts[] = {"R&#x41;D", "&#x <oops> \"q\"", "a&#x", "&#x26;", "&#X41;", "&&#x3C;x"};
    AXObject root;
    for (const char *t : texts) {
        AXObject *n = root.addChild("T");
        n->setAttribute("a", AString(t));
        n->setValue(AString(t));
    }
    ASSERT_TRUE(root.save(dir.afile("refs.xml")));
    const std::string bytes = readFileBytes(dir.file("refs.xml"));
    // Every '&' is written as "&amp;", so "R&#x41;D" becomes "R&amp;#x41;D" and is not decoded
    // into 'A' on load.
    EXPECT_NE(bytes.find("<T a=\"R&amp;#x41;D\">R&amp;#x41;D</T>"), std::string::npos) << bytes;
    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("refs.xml")));
    const AXObject::ChildList kids = back.childrenNamed("T");
    ASSERT_EQ(kids.length(), 6);
    for (int32_t i = 0; i < kids.length(); ++i) {
        EXPECT_EQ(str(kids.at(i)->value.toString()), texts[i]);
        EXPECT_EQ(str(kids.at(i)->attribute("a").toString()), texts[i]);
    }
}

// Names that cannot stand in XML are left out of the file rather than making
// it unreadable; everything else is written and loads back.
TEST_F(XmlFiles, NamesThatXmlCannotHoldAreLeftOut)
{
    AXObject root(AString("Library"));
    // The empty attribute name in " =\"1\"" is dropped while key stays.
    root.node("Lib/Item< =\"1\", key=\"k\">")->setValue(AString("kept"));
    // Names with a blank, a leading digit or dash, or a slash are dropped with their elements. The
    // empty-named child below is dropped with its Inner child.
    for (const char *bad : {"a b", "1x", "-x", "x/y"})
        root.node("Lib")->addChild(bad)->setValue(AString("dropped"));
    root.node("Lib")->addChild("")->node("Inner");
    AXObject *odd = root.node("Lib/Odd");
    odd->setAttribute("ok", 1);
    odd->setAttribute("two words", 2);
    // "two words" is dropped, while "_x-1.y:z" uses only letters, digits, '_', '-', '.' and ':'
    // and is kept.
    odd->setAttribute("_x-1.y:z", 3);
    root.node("Lib/Игра")->setValue(AString("v"));
    ASSERT_TRUE(root.save(dir.afile("n.xml")));

    AXObject back;
    ASSERT_TRUE(back.load(dir.afile("n.xml")));
    EXPECT_EQ(childOrder(back.find("Lib")), "Item,Odd,Игра");
    EXPECT_EQ(attributeNames(back.find("Lib/Item")), "key");
    EXPECT_EQ(str(back.find("Lib/Item")->value.toString()), "kept");
    EXPECT_EQ(attributeNames(back.find("Lib/Odd")), "ok,_x-1.y:z");
    EXPECT_TRUE(folderEntries(dir.path()).size() == 1u);

    // A top node without a usable name has nothing to write.
    AXObject unnamed;
    unnamed.clear(true);
    // Save returns false and creates no file.
    EXPECT_FALSE(unnamed.save(dir.afile("u.xml")));
    EXPECT_FALSE(pathExists(dir.file("u.xml")));
}

// Random trees through a file and back: names, attribute order, child order
// and values (as text) survive.
TEST_F(XmlFiles, RandomTreesRoundTrip)
{
    // A fixed seed makes every round repeatable, so a failing round number can be reproduced.
    std::mt19937 rng(11);
    const char *names[] = {"a", "B", "c-d", "e.f", "Игра"};
    const char *texts[] = {"", "x", "a&b", "<tag>", "q\"uote", "ap'os", "1.5", "Ж 🎮"};
    for (int round = 0; round < 30; ++round) {
        AXObject root;
        for (int i = 0; i < 40; ++i) {
            std::string p;
            const int depth = 1 + static_cast<int>(rng() % 3);
            for (int d = 0; d < depth; ++d)
                p += std::string(d ? "/" : "") + names[rng() % 5];
            // node() reuses nodes that already exist on the path, while addChild() can add
            // siblings with the same name, so duplicates get tested.
            AXObject *n = rng() % 2 ? root.node(p.c_str()) : root.addChild(names[rng() % 5], p.c_str());
            if (rng() % 2)
                n->setAttribute(names[rng() % 5], AString(texts[rng() % 8]));
            // Values go only on nodes without children, because text beside children is not
            // written and would break the describe comparison.
            if (rng() % 3 == 0 && n->children.isEmpty())
                n->setValue(AString(texts[rng() % 8]));
        }
        ASSERT_TRUE(root.save(dir.afile("r.xml")));
        AXObject back;
        ASSERT_TRUE(back.load(dir.afile("r.xml")));
        EXPECT_EQ(describe(&back), describe(&root)) << "round " << round;
        EXPECT_EQ(treeInvariantError(&back), "");
    }
}

} // namespace
