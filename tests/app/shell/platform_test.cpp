// Platform switching, the data actions of each platform's media slots and
// the places of the actions in the menus and tool bars.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolBar>

#include <typeinfo>

#include "axobject.h"
#include "dumplibrary.h"
#include "platform_3do.h"
#include "platform_cv.h"
#include "platform_jaguar.h"
#include "platform_sms.h"
#include "qfsettings.h"
#include "shell_fixture.h"
#include "skin.h"

namespace {

// Adds nothing to ShellTest; it gives these tests their own suite name.
class PlatformTest : public ShellTest
{
};

// Shorthand for the UTF-8 literals that hold the Cyrillic texts.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// A separator becomes "|", so a whole menu or tool bar compares as one list of strings.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// Searches only the menu bar's top level by exact title; null when none matches.
QMenu *menuNamed(QMainWindow *w, const QString &title)
{
    for (QAction *a : w->menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

// Names match exactly: a different case, a trailing space, the empty string and a name outside the
// four all fail.
TEST_F(PlatformTest, KnownNamesAreExact)
{
    const struct
    {
        const char *name;
        bool known;
    } rows[] = {{"3DO", true}, {"ColecoVision", true}, {"SMS", true}, {"Jaguar", true},
                {"3do", false}, {"sms", false}, {"JAGUAR", false}, {"", false}, {"3DO ", false},
                {"GB", false}};
    for (const auto &r : rows)
        EXPECT_EQ(MainWindow::isKnownPlatform(QString::fromUtf8(r.name)), r.known) << r.name;
}

// Switches through the four platforms in turn, checking each one's data and eject actions, the
// name in every part, the checked platform action and where eject appears, and that the previous
// platform's actions are gone.
TEST_F(PlatformTest, SwitchBuildsTheDataActionsOfEachPlatform)
{
    struct Expected
    {
        QString text;
        const QIcon *icon;
        int slot;
    };
    struct Row
    {
        const char *name;
        QList<Expected> data;
        QList<Expected> eject;
    };
    const QString addDisc = u("Добавить %1 образ в коллекцию"), addDump = u("Добавить %1 дамп в коллекцию");
    const Row rows[] = {
        {"3DO",
         {{addDisc.arg("CD-ROM"), &iconDisc, 0},
          {addDump.arg("BIOS"), &iconRom, 1},
          {addDump.arg("FONT-ROM"), &iconRom, 2},
          {addDump.arg("FMV-ROM"), &iconRom, 3},
          {u("Новое NVRAM хранилище"), &iconNvram, 4}},
         {{u("Изъять CD-ROM"), &iconEject, 0}}},
        {"ColecoVision", {{addDump.arg("BIOS"), &iconRom, 0}, {addDump.arg("CARTRIDGE"), &iconCartridge, 1}}, {}},
        {"SMS", {{addDump.arg("CARTRIDGE"), &iconCartridge, 0}}, {}},
        {"Jaguar", {{addDump.arg("CARTRIDGE"), &iconCartridge, 0}, {addDump.arg("BIOS"), &iconRom, 1}}, {}},
    };

    MainWindow *w = makeWindow();
    // Actions of the previous platform, held by QPointer so that their deletion on the next switch
    // shows as null.
    QList<QPointer<QAction>> previous;
    for (const Row &r : rows) {
        const QString name = QString::fromUtf8(r.name);
        // Enabled before each switch, so the checks below see the switch disable them.
        w->actPause->setEnabled(true);
        w->actReset->setEnabled(true);
        w->switchPlatform(name);

        for (const QPointer<QAction> &old : previous)
            EXPECT_TRUE(old.isNull()) << r.name << ": an old data action survived";
        previous.clear();

        // Compares an action list entry by entry: text, an equal status tip, the slot number in
        // data() and the icon; an ASSERT here leaves only the lambda.
        auto check = [&](const QList<QAction *> &actual, const QList<Expected> &expected, const char *list) {
            ASSERT_EQ(actual.size(), expected.size()) << r.name << " " << list;
            for (int i = 0; i < actual.size(); ++i) {
                EXPECT_EQ(actual[i]->text(), expected[i].text) << r.name << " " << list << " " << i;
                EXPECT_EQ(actual[i]->statusTip(), expected[i].text);
                EXPECT_EQ(actual[i]->data(), QVariant(expected[i].slot));
                // Icons match by cacheKey, so the action must carry the same icon or a copy of it,
                // not an equal-looking one.
                EXPECT_EQ(actual[i]->icon().cacheKey(), expected[i].icon->cacheKey()) << r.name << " " << i;
                // Kept for the next round's deletion check.
                previous << actual[i];
            }
        };
        check(w->fileDataActions, r.data, "data");
        check(w->ejectActions, r.eject, "eject");
        // 3DO is the only platform with an eject action, and it starts checkable but disabled.
        for (QAction *eject : w->ejectActions) {
            EXPECT_TRUE(eject->isCheckable());
            EXPECT_FALSE(eject->isEnabled());
        }

        EXPECT_FALSE(w->actPause->isEnabled()) << r.name;
        EXPECT_FALSE(w->actReset->isEnabled()) << r.name;
        // The new name reaches the window, frontend, library and settings alike.
        EXPECT_EQ(w->platformName, name);
        EXPECT_EQ(w->frontend->platformName, name);
        EXPECT_EQ(w->library->platformName, name);
        EXPECT_EQ(w->settings->platformName, name);
        // One media slot per data action: 3DO has 5, SMS 1.
        EXPECT_EQ(w->library->mediaSlots.length(), r.data.size());
        QAction *checked = w->platformGroup->checkedAction();
        ASSERT_NE(checked, nullptr);
        // Any name not matched earlier, here only Jaguar, takes the last branch.
        const QAction *expectedAction = name == "3DO" ? w->actPl3DO
            : name == "ColecoVision"                  ? w->actPlCV
            : name == "SMS"                           ? w->actPlSMS
                                                      : w->actPlJaguar;
        EXPECT_EQ(checked, expectedAction);

        // The eject entries sit in "Команды" and on the main tool bar.
        const QStringList commands = texts(menuNamed(w, u("Команды"))->actions());
        const QStringList bar = texts(w->mainBar->actions());
        // Both lists hold the eject entry for 3DO only.
        EXPECT_EQ(commands.contains(u("Изъять CD-ROM")), !r.eject.isEmpty()) << r.name;
        EXPECT_EQ(bar.contains(u("Изъять CD-ROM")), !r.eject.isEmpty()) << r.name;
    }
    // switchPlatform itself stores nothing; the platform commands do.
    EXPECT_FALSE(w->config->attributes.contains("Platform"));
}

// Goes through the platform action rather than switchPlatform: the choice is stored and the stale
// binding and input are cleared.
TEST_F(PlatformTest, PlatformCommandStoresTheChoiceAndBindingsAreCollected)
{
    MainWindow *w = makeWindow();
    w->switchPlatform(QStringLiteral("3DO"));
    // A stale binding and one default input, so that their clearing is visible.
    w->frontend->bindings.insert(QStringLiteral("K:1"), QStringLiteral("stale"));
    w->frontend->inputs.append(feInputData());

    w->actPlSMS->trigger();
    EXPECT_EQ(w->platformName, QStringLiteral("SMS"));
    // The config holds the choice as its "Platform" attribute.
    EXPECT_EQ(w->config->attribute("Platform").toString(), AString("SMS"));
    EXPECT_TRUE(w->frontend->bindings.isEmpty());
    EXPECT_EQ(w->frontend->inputs.length(), 0);

    // Triggering the checked one keeps it checked and switches again.
    w->actPlSMS->trigger();
    // Triggering the checked platform action again leaves it checked; choosing Jaguar then
    // unchecks SMS.
    EXPECT_TRUE(w->actPlSMS->isChecked());
    EXPECT_EQ(w->config->attribute("Platform").toString(), AString("SMS"));
    w->actPlJaguar->trigger();
    EXPECT_FALSE(w->actPlSMS->isChecked());
    EXPECT_EQ(w->config->attribute("Platform").toString(), AString("Jaguar"));
}

// createPlatform makes a machine from platformName with the same exact matching: "sms" and the
// empty name give none.
TEST_F(PlatformTest, CreatePlatformMakesTheMachinesThatExist)
{
    MainWindow *w = makeWindow();
    const struct
    {
        const char *name;
        // Null means createPlatform must leave machine null.
        const std::type_info *made; // null: no machine
    } rows[] = {{"ColecoVision", &typeid(platformCV)}, {"SMS", &typeid(platformSMS)},
                {"3DO", &typeid(platform3DO)},        {"Jaguar", &typeid(platformJaguar)},
                {"sms", nullptr},                     {"", nullptr}};
    for (const auto &r : rows) {
        w->platformName = QString::fromUtf8(r.name);
        w->createPlatform();
        if (r.made) {
            ASSERT_NE(w->machine, nullptr) << r.name;
            // typeid on *w->machine names the dynamic type when the machine's class is
            // polymorphic, its static type otherwise.
            EXPECT_TRUE(typeid(*w->machine) == *r.made) << r.name << ": " << typeid(*w->machine).name();
        } else {
            EXPECT_EQ(w->machine, nullptr) << r.name;
        }
        // The test deletes each machine and clears the pointer before the next row.
        delete w->machine;
        w->machine = nullptr;
    }
}

TEST_F(PlatformTest, MenusAndToolBars)
{
    // Before the first switch only the tool bars exist: the platform bar on the left with four
    // entries, and the promo bar and an empty main bar at the top.
    MainWindow *w = makeWindow();
    // Before the first switch: tool bars, no menus, an empty main tool bar.
    EXPECT_TRUE(w->menuBar()->actions().isEmpty());
    EXPECT_TRUE(w->mainBar->actions().isEmpty());
    EXPECT_EQ(texts(w->platformBar->actions()),
              QStringList({u("3DO Interactive Multiplayer"), u("ColecoVision"),
                           u("SG-1000\nSega Master System\nSega Game Gear"), u("Jaguar")}));
    // The three promo entries are repeated at the end of the help menu.
    EXPECT_EQ(texts(w->promoBar->actions()), QStringList({"Velkorin", "Dusvandel", "Ombrathis"}));
    EXPECT_EQ(w->platformBar->objectName(), QStringLiteral("platform-bar"));
    EXPECT_EQ(w->mainBar->objectName(), QStringLiteral("main-bar"));
    EXPECT_EQ(w->promoBar->objectName(), QStringLiteral("promo-bar"));
    EXPECT_EQ(w->toolBarArea(w->platformBar), Qt::LeftToolBarArea);
    EXPECT_EQ(w->toolBarArea(w->mainBar), Qt::TopToolBarArea);
    EXPECT_EQ(w->toolBarArea(w->promoBar), Qt::TopToolBarArea);

    // The switch builds the five menus; the file menu opens with the platform's data actions, here
    // the two of ColecoVision.
    w->switchPlatform(QStringLiteral("ColecoVision"));
    EXPECT_EQ(texts(w->menuBar()->actions()),
              QStringList({u("Файл"), u("Команды"), u("Инструменты"), u("Вид"), u("Помощь")}));
    const QString cv1 = u("Добавить BIOS дамп в коллекцию"), cv2 = u("Добавить CARTRIDGE дамп в коллекцию");
    // The conversion submenu sits between separators, its title written with a Latin a.
    EXPECT_EQ(texts(menuNamed(w, u("Файл"))->actions()),
              QStringList({cv1, cv2, "|", u("Конвертaция"), "|", u("Снимок экрана"), u("Быстрый снимок экрана"),
                           u("Открыть запись"), "|", u("Выйти")}));
    EXPECT_EQ(texts(w->conversionMenu->actions()),
              QStringList({u("Исправить образ 3DO диска"), u("Добавить заголовок в дамп картриджа Atari Jaguar")}));
    EXPECT_EQ(texts(menuNamed(w, u("Команды"))->actions()),
              QStringList({u("Питание"), u("Пауза"), u("Сброс"), "|", u("Сохранить"), u("Пересохранить"),
                           u("Загрузить"), "|", u("Запись")}));
    EXPECT_EQ(texts(menuNamed(w, u("Инструменты"))->actions()),
              QStringList({u("Тишина"), "|", u("Настройки"), "|", u("Профилирование"),
                           u("Расширенное профилирование"), "|", u("Редактировать аннотацию"), "|",
                           u("Режим ускоренной эмуляции")}));
    EXPECT_EQ(texts(menuNamed(w, u("Вид"))->actions()),
              QStringList({u("Панель инструментов"), u("Выбор платформы"), u("Коллекция"), u("Фоновые задачи"),
                           u("Дочерние проекты"), "|", u("Увеличить"), u("Уменьшить"), u("Полный экран")}));
    EXPECT_EQ(texts(menuNamed(w, u("Помощь"))->actions()),
              QStringList({u("Справка"), "|", u("Требуется помощь разработчика?"), "|",
                           u("Хочу поддержать проект!"), "|", "Velkorin", "Dusvandel", "Ombrathis"}));
    // The main tool bar repeats a choice of the menu actions in its own order.
    EXPECT_EQ(texts(w->mainBar->actions()),
              QStringList({u("Питание"), u("Пауза"), u("Сброс"), "|", u("Настройки"), u("Тишина"), "|",
                           u("Профилирование"), u("Сохранить"), "|", u("Увеличить"), u("Уменьшить"),
                           u("Полный экран"), "|", u("Запись")}));

    // Keys that work with the menus hidden are the window's own; the
    // hidden developer actions are nowhere.
    const QList<QAction *> own = w->actions();
    // Each appears exactly once among the window's actions.
    for (QAction *a : {w->actQuickScreen, w->actExit, w->actSave, w->actQuickSave, w->actLoad, w->actPause,
                       w->actZoomIn, w->actZoomOut, w->actFullscreen})
        EXPECT_EQ(own.count(a), 1) << a->text().toStdString();
    // No associated widget means these actions sit in no menu and on no tool bar.
    for (QAction *a : {w->actHighpol, w->actGenBanner, w->actDebugShow, w->actGenCPPArray, w->actTestM68K})
        EXPECT_TRUE(a->associatedWidgets().isEmpty()) << a->text().toStdString();

    // A second switch does not add the window's actions twice.
    w->switchPlatform(QStringLiteral("SMS"));
    EXPECT_EQ(w->actions().count(w->actSave), 1);
}

TEST_F(PlatformTest, ActionProperties)
{
    MainWindow *w = makeWindow();
    // Expected text, shortcut and checkability per action; an empty key string gives an empty
    // QKeySequence, which is no shortcut.
    struct Row
    {
        QAction *action;
        const char *text;
        const char *key;
        bool checkable;
    };
    const Row rows[] = {
        {w->actExit, "Выйти", "Ctrl+Q", false},
        {w->actPause, "Пауза", "Pause", true},
        {w->actQuickScreen, "Быстрый снимок экрана", "Ctrl+P", false},
        {w->actSave, "Сохранить", "F5", false},
        {w->actQuickSave, "Пересохранить", "F4", false},
        {w->actLoad, "Загрузить", "F8", false},
        {w->actFullscreen, "Полный экран", "F11", true},
        {w->actDebugShow, "Отладчик", "Ctrl+D", false},
        {w->actAnnotation, "Редактировать аннотацию", "Ctrl+A", false},
        {w->actPower, "Питание", "", true},
        {w->actMute, "Тишина", "", true},
        {w->actProf, "Профилирование", "", true},
        {w->actProfExtra, "Расширенное профилирование", "", true},
        {w->actHighpol, "Подсветить полигоны", "", true},
        {w->actRecord, "Запись", "", true},
        {w->actOpenRecord, "Открыть запись", "", true},
        {w->actTurbo, "Режим ускоренной эмуляции", "", true},
        {w->actReset, "Сброс", "", false},
        {w->actSettings, "Настройки", "", false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(r.action->text(), u(r.text));
        EXPECT_EQ(r.action->shortcut(), QKeySequence(QString::fromUtf8(r.key))) << r.text;
        EXPECT_EQ(r.action->isCheckable(), r.checkable) << r.text;
    }
    // Zoom keys follow the platform's standard sequences, so no fixed text is compared.
    EXPECT_EQ(w->actZoomIn->shortcut(), QKeySequence(QKeySequence::ZoomIn));
    EXPECT_EQ(w->actZoomOut->shortcut(), QKeySequence(QKeySequence::ZoomOut));
    // Icons are again compared by cacheKey; actTurbo has no icon but a status tip.
    EXPECT_EQ(w->actExit->icon().cacheKey(), iconExit.cacheKey());
    EXPECT_EQ(w->actSupport->icon().cacheKey(), iconProblemWarning.cacheKey());
    EXPECT_TRUE(w->actTurbo->icon().isNull());
    EXPECT_EQ(w->actTurbo->statusTip(),
              u("Данный режим позволяет оценить производительность или быстро пройти тесты эмулируемых подсистем"));

    // Mixed alphabets, byte for byte.
    w->switchPlatform(QStringLiteral("3DO"));
    const QString conversion = w->conversionMenu->title();
    // The title has eleven characters and the fourth from the end, index 7, is the Latin a
    // (U+0061) among Cyrillic letters, as in the file menu's literal.
    ASSERT_EQ(conversion.size(), 11);
    EXPECT_EQ(conversion.at(conversion.size() - 4), QChar(0x0061));
    const QString cpp = w->actGenCPPArray->text();
    const int plus = cpp.indexOf(QStringLiteral("++"));
    ASSERT_GT(plus, 0);
    // The character just before "++" must be the Cyrillic U+0421, not its Latin twin.
    EXPECT_EQ(cpp.at(plus - 1), QChar(0x0421));
}

}  // namespace
