// The translation table is process-wide: each test uses texts of its own.

#include <gtest/gtest.h>

#include "astring_testutil.h"
#include "atranslation.h"

#include <thread>

namespace {

// Looked up while the program's static objects are still being made (this
// unit's may be made before the library's).
const AString s_shownAtStartUp = translate(AString("Текст при запуске"));

TEST(ATranslation, WorksDuringStaticInitialisation)
{
    EXPECT_EQ(bytesOf(s_shownAtStartUp), "Текст при запуске");
    const ATHash<AString, AString> table = translationTable();
    const int32_t i = table.indexOf(AString("Текст при запуске"));
    ASSERT_GE(i, 0);
    EXPECT_TRUE(table.valueAt(i).isEmpty());
}

TEST(ATranslation, MissAddsTheTextUntranslated)
{
    const AString text("Открыть образ диска");
    EXPECT_LT(translationTable().indexOf(text), 0);
    const AString shown = translate(text);
    EXPECT_EQ(shown, text);
    EXPECT_EQ(shown.blockId(), text.blockId());
    ATHash<AString, AString> table = translationTable();
    const int32_t i = table.indexOf(text);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(table.valueAt(i).isEmpty());
    // A second lookup adds nothing more.
    const int32_t count = translationTable().count();
    translate(text);
    EXPECT_EQ(translationTable().count(), count);
}

TEST(ATranslation, PairsAndEmptyTranslations)
{
    addTranslation(AString("Сохранить"), AString("Save"));
    EXPECT_EQ(bytesOf(translate(AString("Сохранить"))), "Save");

    addTranslation(AString("Выход"), AString());
    EXPECT_EQ(bytesOf(translate(AString("Выход"))), "Выход");

    addTranslation(AString("Пауза"), AString("Pause"));
    addTranslation(AString("Пауза"), AString("Hold"));
    EXPECT_EQ(bytesOf(translate(AString("Пауза"))), "Hold");

    // Case and surrounding blanks make different keys.
    addTranslation(AString("Сброс"), AString("Reset"));
    EXPECT_EQ(bytesOf(translate(AString("сброс"))), "сброс");
    EXPECT_EQ(bytesOf(translate(AString(" Сброс"))), " Сброс");

    EXPECT_TRUE(translate(AString()).isEmpty());
    EXPECT_TRUE(translate(AString("")).isEmpty());
}

TEST(ATranslation, PairsFromATable)
{
    ATHash<AString, AString> pairs;
    pairs.set(AString("Загрузить"), AString("Load"));
    pairs.set(AString("Настройки"), AString("Settings"));
    pairs.set(AString("Звук"), AString());
    addTranslation(AString("Настройки"), AString("Options"));
    addTranslation(pairs);
    EXPECT_EQ(bytesOf(translate(AString("Загрузить"))), "Load");
    // A present key takes the table's text.
    EXPECT_EQ(bytesOf(translate(AString("Настройки"))), "Settings");
    EXPECT_EQ(bytesOf(translate(AString("Звук"))), "Звук");
    // The given table is not changed by the adds or the lookups.
    EXPECT_EQ(pairs.count(), 3);
    EXPECT_EQ(bytesOf(pairs.valueAt(pairs.indexOf(AString("Загрузить")))), "Load");

    // The global table fed to itself changes nothing.
    const int32_t count = translationTable().count();
    addTranslation(translationTable());
    EXPECT_EQ(translationTable().count(), count);
    EXPECT_EQ(bytesOf(translate(AString("Загрузить"))), "Load");
}

TEST(ATranslation, TableCopyIsASnapshot)
{
    ATHash<AString, AString> before = translationTable();
    const int32_t count = before.count();
    translate(AString("Новый текст для снимка"));
    EXPECT_EQ(before.count(), count);
    EXPECT_EQ(translationTable().count(), count + 1);
}

} // namespace

#ifndef NDEBUG
// The table has no lock: a checked build stops a lookup from a thread other
// than the one that made it, before it can race with the GUI thread.
TEST(TranslationDeathTest, ALookupOffTheGuiThreadStops)
{
    EXPECT_DEATH(std::thread([] { translate(AString("из другого потока")); }).join(),
                 "off the GUI thread");
}
#endif
