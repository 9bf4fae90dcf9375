// The user's translation table: which pairs of "translation.xml" count.
#include <QAction>
#include <QDir>

#include "atranslation.h"
#include "shell_fixture.h"
#include "shell_main.h"

namespace {

// Passes UTF-8 text through the translation table and returns the result as a QString for
// comparison.
QString shown(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

// Uses the shell fixture for its fresh working folder, where loadTranslation looks for
// translation.xml.
class TranslationTest : public ShellTest
{
};

TEST_F(TranslationTest, FileRules)
{
    // One file body, the text to look up and what that text must come out as.
    struct Case
    {
        const char *what;
        const char *xml;
        const char *origin;
        const char *expected;
    };
    // Each case uses an origin of its own, because pairs loaded by earlier cases stay in the table
    // and would otherwise decide the result.
    const Case cases[] = {
        {"child elements are read", "<r><text><origin>Альфа</origin><translation>Alpha</translation></text></r>",
         "Альфа", "Alpha"},
        {"attributes are not read", "<r><text origin=\"Бета\" translation=\"Beta\"/></r>", "Бета", "Бета"},
        {"an empty translation is skipped",
         "<r><text><origin>Гамма</origin><translation></translation></text></r>", "Гамма", "Гамма"},
        {"a missing translation is skipped", "<r><text><origin>Дельта</origin></text></r>", "Дельта", "Дельта"},
        {"the later pair wins",
         "<r><text><origin>Эпсилон</origin><translation>first</translation></text>"
         "<text><origin>Эпсилон</origin><translation>second</translation></text></r>",
         "Эпсилон", "second"},
        {"an origin with children is empty",
         "<r><text><origin>Дзета<b/></origin><translation>Zeta</translation></text></r>", "Дзета", "Дзета"},
        {"a translation with children is empty",
         "<r><text><origin>Эта</origin><translation>Eta<i>x</i></translation></text></r>", "Эта", "Эта"},
        {"other children of the root are ignored",
         "<r><pair><origin>Тета</origin><translation>Theta</translation></pair></r>", "Тета", "Тета"},
        {"grandchildren named text are ignored",
         "<r><group><text><origin>Йота</origin><translation>Iota</translation></text></group></r>", "Йота",
         "Йота"},
        {"text is taken as written",
         "<r><text><origin>Каппа</origin><translation>Kappa: «к» &amp; 1</translation></text></r>", "Каппа",
         "Kappa: «к» & 1"},
        {"line feeds are kept",
         "<r>\n  <text>\n    <origin>SG-1000\nSega Master System\nSega Game Gear</origin>\n"
         "    <translation>SG-1000\nMaster System\nGame Gear</translation>\n  </text>\n</r>\n",
         "SG-1000\nSega Master System\nSega Game Gear", "SG-1000\nMaster System\nGame Gear"},
        {"blanks are kept, none trimmed",
         "<r><text><origin> Мю  ню </origin><translation>  Mu\tnu </translation></text></r>", " Мю  ню ",
         "  Mu\tnu "},
    };
    // Each case rewrites the file and reloads it before looking up its origin.
    for (const Case &c : cases) {
        writeFile(QStringLiteral("translation.xml"), QByteArray(c.xml));
        loadTranslation();
        // Text without a usable pair comes back unchanged, which is how the skipped and ignored
        // cases show.
        EXPECT_EQ(shown(c.origin), QString::fromUtf8(c.expected)) << c.what;
    }
}

TEST_F(TranslationTest, MissingOrMalformedFileChangesNothing)
{
    writeFile(QStringLiteral("translation.xml"),
              "<r><text><origin>Лямбда</origin><translation>Lambda</translation></text></r>");
    loadTranslation();
    // A good file fills the table first, so the cases below can show it is kept.
    ASSERT_EQ(shown("Лямбда"), QStringLiteral("Lambda"));

    QFile::remove(path(QStringLiteral("translation.xml")));
    // With no file the table keeps its earlier pair.
    loadTranslation();
    EXPECT_EQ(shown("Лямбда"), QStringLiteral("Lambda"));

    // The root element is never closed, so the file is not well-formed and its "Other" is not
    // taken.
    const QByteArray broken("<r><text><origin>Лямбда</origin><translation>Other</translation></text>");
    writeFile(QStringLiteral("translation.xml"), broken);
    loadTranslation();
    EXPECT_EQ(shown("Лямбда"), QStringLiteral("Lambda"));
    // The file is only read: it stays where and as it was, nothing beside it.
    EXPECT_EQ(readFile(QStringLiteral("translation.xml")), broken);
    // The working folder holds only the translation file: no backup, copy or log was written.
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files), QStringList{QStringLiteral("translation.xml")});
}

TEST_F(TranslationTest, ExitActionShowsTheTranslation)
{
    writeFile(QStringLiteral("translation.xml"),
              "<r><text><origin>Выйти</origin><translation>Quit</translation></text></r>");
    // The table is loaded before the window is made, so its action texts are built already
    // translated.
    loadTranslation();
    MainWindow *w = makeWindow();
    EXPECT_EQ(w->actExit->text(), QStringLiteral("Quit"));
    // The window title is never translated.
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("Проект эмуляции - «Марлит» в.2.8.J"));
}

}  // namespace
