// The bug-report dialog: its categories, how each way out of a run sets the
// result, and that the stored category is the shown (translated) text.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "annotator_rig.h"
#include "atranslation.h"
#include "bugreport.h"

using namespace annorig;

namespace {

// Looks up the dialog's button box at run time and returns null when there is none, so a missing
// box crashes at the click rather than matching nothing.
QPushButton *button(QDialog *d, QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox *box = d->findChild<QDialogButtonBox *>();
    return box ? box->button(which) : nullptr;
}

// The categories are the untranslated built-in texts, shown in a fixed order in a combo box that
// only lets the user pick one of them; the first is preselected and the description starts empty.
TEST(BugReport, NewDialogOffersTheSevenCategoriesInOrder)
{
    bugReport dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Рапорт об ошибке"));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.typeBox->isEditable());
    const char *expected[] = {"Звук",      "Графика",        "Хронометраж", "Управление",
                              "Зависание", "Игровая логика", "Другое"};
    ASSERT_EQ(dialog.typeBox->count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(dialog.typeBox->itemText(i), QString::fromUtf8(expected[i])) << i;
    EXPECT_EQ(dialog.typeBox->currentIndex(), 0);
    EXPECT_TRUE(dialog.descriptionEdit->text().isEmpty());
}

enum class Way { Ok, Cancel, Escape, Frame };

struct ExitCase
{
    const char *name;
    const char *description;
    Way way;
    int result;
};

TEST(BugReport, EveryWayOutOfARunGivesItsResult)
{
    // An empty description makes OK give 0, while a single blank gives 1: the check looks at the
    // text as typed, without trimming it. Every other way out gives 0 whatever was typed.
    const ExitCase cases[] = {
        {"OK with nothing", "", Way::Ok, 0},
        {"OK with one blank, not trimmed", " ", Way::Ok, 1},
        {"OK with a text", "звук пропадает", Way::Ok, 1},
        {"Cancel", "text", Way::Cancel, 0},
        {"Escape", "text", Way::Escape, 0},
        {"frame close", "text", Way::Frame, 0},
    };
    for (const ExitCase &c : cases) {
        SCOPED_TRACE(c.name);
        bugReport dialog(nullptr);
        // Every case expects either 1 or 0, so presetting 1 shows that the 0 comes from the run
        // itself and not from what the dialog held before.
        dialog.setResult(1); // a show starts from 0 whatever came before
        // The text is set and the way out taken from inside the modal loop, so exec() returns
        // exactly what that one action produced.
        const int r = runModal(dialog, [&] {
            dialog.descriptionEdit->setText(QString::fromUtf8(c.description));
            switch (c.way) {
            case Way::Ok: button(&dialog, QDialogButtonBox::Ok)->click(); break;
            case Way::Cancel: button(&dialog, QDialogButtonBox::Cancel)->click(); break;
            case Way::Escape: pressEscape(&dialog); break;
            case Way::Frame: frameClose(&dialog); break;
            }
        });
        EXPECT_EQ(r, c.result);
        EXPECT_FALSE(dialog.isVisible());
        // Leaving by any way, accepted or not, keeps the typed description in the field.
        EXPECT_EQ(dialog.descriptionEdit->text(), QString::fromUtf8(c.description));
    }
}

TEST(BugReport, ACloseAfterOkKeepsTheAcceptance)
{
    // The base dialog's close handling would turn the close into a rejection.
    bugReport dialog(nullptr);
    // slotAccept is called directly instead of clicking OK; both the value exec() returns and
    // result() afterwards must stay 1.
    const int r = runModal(dialog, [&] {
        dialog.descriptionEdit->setText(QStringLiteral("x"));
        dialog.slotAccept();
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(dialog.result(), 1);
}

TEST(BugReport, TheShownCategoryIsTheTranslatedText)
{
    // Registering the translation before the dialog is built is what makes the first item show
    // "Sound"; the stored category checked after accepting is that shown text.
    addTranslation(AString("Звук"), AString("Sound"));
    {
        bugReport dialog(nullptr);
        EXPECT_EQ(dialog.typeBox->itemText(0), QStringLiteral("Sound"));
        const int r = runModal(dialog, [&] {
            dialog.descriptionEdit->setText(QStringLiteral("crackle"));
            dialog.slotAccept();
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(dialog.typeBox->currentText(), QStringLiteral("Sound"));
    }
    // Overwrites the entry added above before the test ends, so this translation does not reach
    // the dialogs that later tests build.
    addTranslation(AString("Звук"), AString(""));
}

} // namespace
