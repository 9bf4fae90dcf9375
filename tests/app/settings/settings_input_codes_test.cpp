// Host input codes: the forms, the range tails and the catalogue.
#include "input_codes.h"

#include "atranslation.h"

#include <gtest/gtest.h>

using namespace InputCodes;

namespace {

// Checks InputCodes: the text forms of key, window-button, joystick and raw-mouse codes; splitting
// an alternative at its first '@' into code and tail; reading "@a@b" range tails against an axis
// value; and catalogue(kind, mice, joysticks), which returns a cursor group first and then one
// group per raw mouse and per joystick, their entries chosen by the element kind. Catalogue titles
// are translated before their markers are filled, so a device name is never translated.
TEST(InputCodes, FormedCodes)
{
    EXPECT_EQ(keyCode(65u), "vk65");
    EXPECT_EQ(keyCode(4294967295u), "vk4294967295");
    EXPECT_EQ(windowButtonCode(Qt::LeftButton), "c0b0");
    EXPECT_EQ(windowButtonCode(Qt::RightButton), "c0b1");
    EXPECT_EQ(windowButtonCode(Qt::MiddleButton), "c0b2");
    // Only the left, right and middle buttons get codes; the back button gives an empty string.
    EXPECT_EQ(windowButtonCode(Qt::BackButton), "");
    EXPECT_EQ(joyButtonCode(0, 3), "j0b3");
    EXPECT_EQ(joyAxisCode(2, 1), "j2a1");
    // Indices are written in full, up to the 32-bit maximum.
    EXPECT_EQ(joyButtonCode(4294967295u, 0), "j4294967295b0");
    EXPECT_EQ(mouseButtonCode(1, 4), "m1b4");
    EXPECT_EQ(mouseMotionCode(1, 0), "m1d0");
}

TEST(InputCodes, SplitAtFirstAt)
{
    // The split happens at the first '@': no '@' leaves the tail empty, and a leading '@' leaves
    // the code empty.
    const struct { const char *alt, *code, *tail; } cases[] = {
        {"j0a1@0@1", "j0a1", "@0@1"}, {"c0d0@+", "c0d0", "@+"}, {"vk38", "vk38", ""},
        {"", "", ""}, {"@x", "", "@x"},
    };
    for (const auto &c : cases) {
        QString code, tail;
        splitAlternative(QString::fromUtf8(c.alt), &code, &tail);
        EXPECT_EQ(code, QString::fromUtf8(c.code)) << c.alt;
        EXPECT_EQ(tail, QString::fromUtf8(c.tail)) << c.alt;
    }
}

TEST(InputCodes, RangeTails)
{
    // A tail "@a@b" presses once the value has gone at least half way from a toward b: @0@1
    // presses from 0.5 up, @1@0 from 0.5 down, and @-1@0 at -0.5 and above but not at -0.5001.
    const struct { const char *tail; double v; bool pressed; } cases[] = {
        {"@0@1", 0.5, true},    {"@0@1", 1.0, true},    {"@0@1", 0.4999, false}, {"@0@1", -1.0, false},
        {"@1@0", 0.5, true},    {"@1@0", -1.0, true},   {"@1@0", 0.5001, false}, {"@1@0", 1.0, false},
        {"@0@-1", -0.5, true},  {"@0@-1", -1.0, true},  {"@0@-1", 0.0, false},   {"@0@-1", -0.4999, false},
        {"@-1@0", -0.5, true},  {"@-1@0", 1.0, true},   {"@-1@0", -0.5001, false}, {"@-1@0", -1.0, false},
        {"@0@1@2", 0.5, true},  {"@0@1@2", 0.4999, false}, // further fields are not read
    };
    for (const auto &c : cases) {
        // Starting from the opposite of the expected state shows that the call writes pressed.
        bool pressed = !c.pressed;
        ASSERT_TRUE(rangeTailPressed(QString::fromLatin1(c.tail), c.v, &pressed)) << c.tail;
        EXPECT_EQ(pressed, c.pressed) << c.tail << " at " << c.v;
    }
    bool pressed = false;
    // Tails that are not two numbers return false and do not set pressed to true.
    EXPECT_FALSE(rangeTailPressed(QStringLiteral("@x@y"), -1.0, &pressed));
    EXPECT_FALSE(rangeTailPressed(QStringLiteral("@+"), 1.0, &pressed));
    EXPECT_FALSE(pressed);
}

// Collects the alternative code of each entry of a group in order.
QStringList alternatives(const CatalogueGroup &g)
{
    QStringList out;
    for (const auto &e : g.entries)
        out << e.alternative;
    return out;
}

// Collects the title of each entry of a group in order.
QStringList titles(const CatalogueGroup &g)
{
    QStringList out;
    for (const auto &e : g.entries)
        out << e.title;
    return out;
}

TEST(InputCatalogue, CursorGroupPerKind)
{
    const QStringList buttonCodes = {"c0b0", "c0b1", "c0b2", "c0d0@+", "c0d0@-",
                                     "c0d1@+", "c0d1@-", "c0w0@+", "c0w0@-"};
    const QStringList buttonTitles = {
        "Левая кнопка", "Правая кнопка", "Средняя кнопка", "X Отклонение (+)", "X Отклонение (-)",
        "Y Отклонение (+)", "Y Отклонение (-)", "Прокрутка (+)", "Прокрутка (-)"};
    const QStringList tails = {"c0b0@+", "c0b1@-", "c0b2@+", "c0b0@-", "c0b1@+", "c0b2@-"};
    const QStringList tailTitles = {"Левая кнопка (+)", "Правая кнопка (-)", "Средняя кнопка (+)",
                                    "Левая кнопка (-)", "Правая кнопка (+)", "Средняя кнопка (-)"};

    // Kind 0 with no devices: one cursor group of three buttons and each deflection axis and the
    // wheel split into + and - halves.
    auto cursor = catalogue(0, {}, {});
    ASSERT_EQ(cursor.size(), 1);
    EXPECT_EQ(cursor[0].title, "Курсор");
    EXPECT_EQ(alternatives(cursor[0]), buttonCodes);
    EXPECT_EQ(titles(cursor[0]), buttonTitles);

    // Kind 2: each button with a + or - tail, then the two positions c0p0 and c0p1 and the wheel.
    cursor = catalogue(2, {}, {});
    EXPECT_EQ(alternatives(cursor[0]), tails + QStringList({"c0p0", "c0p1", "c0w0"}));
    EXPECT_EQ(titles(cursor[0]), tailTitles + QStringList({"X Координата", "Y Координата", "Колесо"}));

    // Kinds 1, 3 and 4 match kind 2 except that the deflections c0d0 and c0d1 replace the
    // positions.
    for (int kind : {1, 3, 4}) {
        cursor = catalogue(kind, {}, {});
        EXPECT_EQ(alternatives(cursor[0]), tails + QStringList({"c0d0", "c0d1", "c0w0"})) << kind;
        EXPECT_EQ(titles(cursor[0]), tailTitles + QStringList({"X Отклонение", "Y Отклонение", "Колесо"}))
            << kind;
    }
}

TEST(InputCatalogue, RawMiceNineEntriesPerKind)
{
    const QStringList mice = {"Logitech USB", "Мышь %1"};
    // One group per raw mouse follows the cursor group, titled "Мышь <index>: <name>" with the
    // index counted from 0.
    auto groups = catalogue(0, mice, {});
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1].title, "Мышь 0: Logitech USB");
    // A name holding a marker stays as it is.
    EXPECT_EQ(groups[2].title, "Мышь 1: Мышь %1");
    EXPECT_EQ(alternatives(groups[2]),
              (QStringList{"m1b0", "m1b1", "m1b2", "m1d0@+", "m1d0@-", "m1d1@+", "m1d1@-", "m1w0@+",
                           "m1w0@-"}));
    // A coordinate element gets motion entries under a raw mouse.
    for (int kind : {1, 2, 3, 4}) {
        groups = catalogue(kind, mice, {});
        EXPECT_EQ(alternatives(groups[1]),
                  (QStringList{"m0b0@+", "m0b1@-", "m0b2@+", "m0b0@-", "m0b1@+", "m0b2@-", "m0d0",
                               "m0d1", "m0w0"}))
            << kind;
        // mid(6) skips the six button-tail entries and leaves the motion and wheel titles.
        EXPECT_EQ(titles(groups[1]).mid(6), (QStringList{"X Отклонение", "Y Отклонение", "Колесо"}));
    }
}

TEST(InputCatalogue, JoystickAxes)
{
    // Pad has two axes, Wheel none; Wheel still gets its own group, left empty.
    const QVector<CatalogueJoystick> joys = {{"Pad", 2}, {"Wheel", 0}};
    auto groups = catalogue(0, {}, joys);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1].title, "Джойстик 0: Pad");
    // Under kind 0 each axis gives four range alternatives, 0..1, 1..0, 0..-1 and -1..0, with the
    // axis index in the code and title as is.
    EXPECT_EQ(alternatives(groups[1]),
              (QStringList{"j0a0@0@1", "j0a0@1@0", "j0a0@0@-1", "j0a0@-1@0", "j0a1@0@1", "j0a1@1@0",
                           "j0a1@0@-1", "j0a1@-1@0"}));
    EXPECT_EQ(titles(groups[1]).mid(4),
              (QStringList{"Ось 1 0..V", "Ось 1 V..0", "Ось 1 0..-V", "Ось 1 -V..0"}));
    EXPECT_EQ(groups[2].title, "Джойстик 1: Wheel");
    EXPECT_TRUE(groups[2].entries.isEmpty());

    groups = catalogue(1, {}, joys);
    // Under kind 1 each axis is one plain code with no range tail.
    EXPECT_EQ(alternatives(groups[1]), (QStringList{"j0a0", "j0a1"}));
    EXPECT_EQ(titles(groups[1]), (QStringList{"Ось 0", "Ось 1"}));
}

TEST(InputCatalogue, TitlesTranslatedBeforeFilling)
{
    // Translations are registered before catalogue() and reset with empty ones afterwards; the
    // titles already built keep the English text.
    addTranslation(AString("Джойстик %1: %2"), AString("Joystick %1: %2"));
    addTranslation(AString("Ось %1 0..V"), AString("Axis %1 0..V"));
    addTranslation(AString("Курсор"), AString("Cursor"));
    const auto groups = catalogue(0, {}, {{"Pad", 1}});
    addTranslation(AString("Джойстик %1: %2"), AString());
    addTranslation(AString("Ось %1 0..V"), AString());
    addTranslation(AString("Курсор"), AString());
    EXPECT_EQ(groups[0].title, "Cursor");
    // The pattern is translated first and then filled, so "Pad" is inserted into the translated
    // title.
    EXPECT_EQ(groups[1].title, "Joystick 0: Pad");
    EXPECT_EQ(groups[1].entries[0].title, "Axis 0 0..V");
}

} // namespace
