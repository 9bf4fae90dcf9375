// The translation table is process-wide: each test uses texts of its own.

#include <gtest/gtest.h>

#include "astring_testutil.h"
#include "atranslation.h"

namespace {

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

TEST(ATranslation, TableCopyIsASnapshot)
{
    ATHash<AString, AString> before = translationTable();
    const int32_t count = before.count();
    translate(AString("Новый текст для снимка"));
    EXPECT_EQ(before.count(), count);
    EXPECT_EQ(translationTable().count(), count + 1);
}

} // namespace
