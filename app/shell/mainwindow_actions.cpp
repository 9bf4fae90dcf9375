/*
 * Builds the window's actions and tool bars once in createToolBars, then lays those same actions
 * out in the menu bar and the main tool bar in createMenus. updateDataMenu replaces the per-slot
 * data and eject actions from a platform's media table and then calls createMenus again, so the
 * menus always reflect the latest slot list. createToolBars must run before either of the others:
 * they use mainBar, platformBar and the act* pointers it sets. libraryDock and taskDock must also
 * exist before createMenus, which adds their view toggles.
 */
#include "mainwindow.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "atranslation.h"
#include "skin.h"

namespace {

// Sends the Russian source text through translate as an AString and turns the result back into a
// QString over UTF-8.
QString tr8(const char *text)
{
    return QString::fromUtf8(translate(AString(text)).constData());
}

using Slot = void (MainWindow::*)();

// One action of the window: translated text and tip, icon, key, checkability.
template <typename Handler>
QAction *makeAction(MainWindow *window, const QIcon &icon, const char *text, const char *tip,
                    Handler slot, bool checkable = false, const QKeySequence &key = QKeySequence(),
                    bool translated = true)
{
    // Handler is a template parameter rather than Slot, so a member with another signature also
    // fits; actExit passes &MainWindow::close, which returns bool. With translated false, text and
    // tip are shown exactly as written. The window becomes the action's parent and so owns it.
    QAction *action = new QAction(icon, translated ? tr8(text) : QString::fromUtf8(text), window);
    action->setStatusTip(translated ? tr8(tip) : QString::fromUtf8(tip));
    action->setCheckable(checkable);
    // A default QKeySequence is empty, and then no shortcut is set at all.
    if (!key.isEmpty())
        action->setShortcut(key);
    // triggered carries a bool, but Qt lets it connect to a slot taking no arguments; the extra
    // argument is dropped.
    QObject::connect(action, &QAction::triggered, window, slot);
    return action;
}

// Loads an icon from a resource path such as ":/res/logos/SMS_logo.png".
QIcon picture(const char *path)
{
    return QIcon(QString::fromUtf8(path));
}

}  // namespace

// Creates all actions, so it must run before createMenus, updateDataMenu or anything that reads
// the act* members.
void MainWindow::createToolBars()
{
    platformBar = new QToolBar(tr8("Выбор платформы"), this);
    const QSize size = platformBar->iconSize();
    // Doubles the style's icon size for the platform logos; for example a 24×24 default becomes
    // 48×48.
    platformBar->setIconSize(QSize(qRound(size.width() * 2.0), qRound(size.height() * 2.0)));
    // Qt's saveState and restoreState match tool bars by object name, so each bar needs a stable
    // one for the saved layout to come back.
    platformBar->setObjectName(QStringLiteral("platform-bar"));
    addToolBar(Qt::LeftToolBarArea, platformBar);
    platformGroup = new QActionGroup(this);
    // Exclusive: checking one platform action unchecks the one checked before, so at most one
    // platform shows as selected.
    platformGroup->setExclusive(true);

    struct PlatformEntry
    {
        // Points at the MainWindow field that receives the action made for this entry.
        QAction **member;
        const char *icon;
        const char *text;
        const char *tip;
        Slot slot;
    };
    const PlatformEntry platforms[] = {
        {&actPl3DO, ":/res/logos/3DO_Logo.png", "3DO Interactive Multiplayer", "3DO Interactive Multiplayer",
         &MainWindow::slot_pl3DO},
        {&actPlCV, ":/res/logos/colecovision_logo.png", "ColecoVision", "ColecoVision", &MainWindow::slot_plCV},
        {&actPlSMS, ":/res/logos/SMS_logo.png", "SG-1000\nSega Master System\nSega Game Gear",
         "SG-1000, Sega Master System и Sega Game Gear", &MainWindow::slot_plSMS},
        {&actPlJaguar, ":/res/logos/jaguar_logo.png", "Jaguar", "Atari Jaguar", &MainWindow::slot_plJaguar},
    };
    // Each platform action is checkable, joins the group and the left-hand bar, and is stored in
    // its act* field.
    for (const PlatformEntry &p : platforms) {
        QAction *action = makeAction(this, picture(p.icon), p.text, p.tip, p.slot, true);
        platformGroup->addAction(action);
        platformBar->addAction(action);
        *p.member = action;
    }

    // mainBar is left empty here; createMenus fills it on every rebuild.
    mainBar = new QToolBar(tr8("Панель инструментов"), this);
    mainBar->setObjectName(QStringLiteral("main-bar"));
    addToolBar(Qt::TopToolBarArea, mainBar);
    promoBar = new QToolBar(tr8("Дочерние проекты"), this);
    promoBar->setObjectName(QStringLiteral("promo-bar"));
    addToolBar(Qt::TopToolBarArea, promoBar);

    // actSupport goes on no bar; createMenus puts it only in the help menu.
    actSupport = makeAction(this, iconProblemWarning, "Хочу поддержать проект!", "Хочу поддержать проект!",
                            &MainWindow::slot_support);
    actVelkorin = makeAction(this, picture(":/res/promo/velkorin.png"), "Velkorin",
                             "Velkorin - эмулятор 3DO под Android", &MainWindow::slot_velkorin);
    promoBar->addAction(actVelkorin);
    actDusvandel = makeAction(this, picture(":/res/promo/dusvandel.png"), "Dusvandel",
                              "Dusvandel - эмулятор ColecoVision под Android", &MainWindow::slot_dusvandel);
    promoBar->addAction(actDusvandel);
    actOmbrathis = makeAction(this, picture(":/res/promo/ombrathis.png"), "Ombrathis",
                              "Ombrathis - эмулятор SG-1000, Sega Master System и Game Gear под Android",
                              &MainWindow::slot_ombrathis);
    promoBar->addAction(actOmbrathis);

    // Connected to QWidget::close, so Ctrl+Q takes the same path through closeEvent as closing the
    // window.
    actExit = makeAction(this, iconExit, "Выйти", "Закрыть приложение", &MainWindow::close, false,
                         QKeySequence(QStringLiteral("Ctrl+Q")));
    actAbout = makeAction(this, iconHelpHighlight, "Справка", "Информация о проекте", &MainWindow::slot_About);
    actService = makeAction(this, iconHelp, "Требуется помощь разработчика?",
                            "Требуется помощь разработчика программного обеспечения?", &MainWindow::slot_Service);
    actPower = makeAction(this, iconPower, "Питание", "Управление питанием", &MainWindow::slot_Power, true);
    actPause = makeAction(this, iconPause, "Пауза", "Приостановка эмуляции", &MainWindow::slot_Pause, true,
                          QKeySequence(QStringLiteral("Pause")));
    actReset = makeAction(this, iconReset, "Сброс", "Сброс системы", &MainWindow::slot_Reset);
    actSettings = makeAction(this, iconConfig, "Настройки", "Настройки", &MainWindow::slot_Settings);
    actMute = makeAction(this, iconMute, "Тишина", "Отключение звука", &MainWindow::slot_Mute, true);
    actScreen = makeAction(this, iconScreenshot, "Снимок экрана", "Сохранить снимок экрана",
                           &MainWindow::slot_Screen);
    // Shares slot_Screen with actScreen; only the text, tip and Ctrl+P shortcut differ.
    actQuickScreen = makeAction(this, iconQuickScreen, "Быстрый снимок экрана",
                                "Сохранить снимок экрана без указания файла и формата", &MainWindow::slot_Screen,
                                false, QKeySequence(QStringLiteral("Ctrl+P")));
    actSave = makeAction(this, iconSave, "Сохранить", "Сохранить состояние эмуляции", &MainWindow::slot_Save,
                         false, QKeySequence(QStringLiteral("F5")));
    actQuickSave = makeAction(this, iconSaveHighlight, "Пересохранить",
                              "Сохранить состояние эмуляции в верхний слот", &MainWindow::slot_QuickSave, false,
                              QKeySequence(QStringLiteral("F4")));
    actLoad = makeAction(this, iconLoad, "Загрузить", "Загрузить состояние эмуляции", &MainWindow::slot_Load,
                         false, QKeySequence(QStringLiteral("F8")));
    actFullscreen = makeAction(this, iconFullscreen, "Полный экран", "Переход в полноэкранный режим",
                               &MainWindow::slot_Fullscreen, true, QKeySequence(QStringLiteral("F11")));
    // actZoomIn and actZoomOut both call slot_Zoom.
    actZoomIn = makeAction(this, iconZoomIn, "Увеличить", "Увеличить экран", &MainWindow::slot_Zoom, false,
                           QKeySequence(QKeySequence::ZoomIn));
    actZoomOut = makeAction(this, iconZoomOut, "Уменьшить", "Уменьшить экран", &MainWindow::slot_Zoom, false,
                            QKeySequence(QKeySequence::ZoomOut));
    actProf = makeAction(this, iconProf, "Профилирование", "Профилирование цикла эмуляции",
                         &MainWindow::slot_Prof, true);
    actHighpol = makeAction(this, QIcon(), "Подсветить полигоны",
                            "Подсветить полигоны (только аппаратный рендер)", &MainWindow::slot_Highpol, true);
    // translated is false, so this text skips translate and is shown exactly as written.
    actGenBanner = makeAction(this, QIcon(), "Сгенерировать баннер для платформы",
                              "Сгенерировать баннер для платформы", &MainWindow::slot_GenBanner, false,
                              QKeySequence(), false);
    actProfExtra = makeAction(this, iconExtraProf, "Расширенное профилирование",
                              "Платформозависимые данные профилирования", &MainWindow::slot_ProfExtra, true);
    actDebugShow = makeAction(this, iconDebug, "Отладчик", "Открыть пожиратель глюков",
                              &MainWindow::slot_DebugShow, false, QKeySequence(QStringLiteral("Ctrl+D")));
    actRecord = makeAction(this, iconRecord, "Запись", "Запись игрового процесса", &MainWindow::slot_Record, true);
    actOpenRecord = makeAction(this, iconRecordPlay, "Открыть запись", "Открыть запись игрового процесса",
                               &MainWindow::slot_openRecord, true);
    actAnnotation = makeAction(this, QIcon(), "Редактировать аннотацию", "Редактировать аннотацию текущей игры",
                               &MainWindow::slot_Annotation, false, QKeySequence(QStringLiteral("Ctrl+A")));
    actTurbo = makeAction(this, QIcon(), "Режим ускоренной эмуляции",
                          "Данный режим позволяет оценить производительность или быстро пройти тесты "
                          "эмулируемых подсистем",
                          &MainWindow::slot_TestMode, true);
    // The "С" before "++" is Cyrillic (U+0421).
    actGenCPPArray = makeAction(this, QIcon(), "Создать С++ массив", "Создать С++ массив из бинарного файла",
                                &MainWindow::slot_genCPPArray);
    actTestM68K = makeAction(this, QIcon(), "Протестировать M68K", "Протестировать M68K",
                             &MainWindow::slot_testM68K);
    // actJaguarHeader and actFix3DOImage both call slot_convertation.
    actJaguarHeader = makeAction(this, QIcon(), "Добавить заголовок в дамп картриджа Atari Jaguar",
                                 "Добавить универсальный заголовок в дамп картриджа Atari Jaguar",
                                 &MainWindow::slot_convertation);
    actFix3DOImage = makeAction(this, QIcon(), "Исправить образ 3DO диска",
                                "Исправить образ 3DO диска с некорректным числом секторов",
                                &MainWindow::slot_convertation);
}

// Rebuilds the menu bar and the main bar from scratch and can run more than once (updateDataMenu
// calls it).
void MainWindow::createMenus()
{
    menuBar()->clear();
    mainBar->clear();
    // menuBar()->clear() only removes the actions; the menus from the last rebuild are still
    // children of the menu bar. Deleting them here keeps repeated rebuilds from piling them up.
    qDeleteAll(menus);
    menus.clear();

    QMenu *file = menuBar()->addMenu(tr8("Файл"));
    QMenu *commands = menuBar()->addMenu(tr8("Команды"));
    QMenu *tools = menuBar()->addMenu(tr8("Инструменты"));
    QMenu *view = menuBar()->addMenu(tr8("Вид"));
    QMenu *help = menuBar()->addMenu(tr8("Помощь"));
    menus << file << commands << tools << view << help;

    // Each toggle view action shows or hides its bar or dock, so a hidden bar can still be brought
    // back.
    view->addAction(mainBar->toggleViewAction());
    view->addAction(platformBar->toggleViewAction());
    view->addAction(libraryDock->toggleViewAction());
    view->addAction(taskDock->toggleViewAction());
    view->addAction(promoBar->toggleViewAction());
    view->addSeparator();
    view->addActions({actZoomIn, actZoomOut, actFullscreen});

    // fileDataActions stays empty until updateDataMenu has run for a platform.
    file->addActions(fileDataActions);
    file->addSeparator();
    // The "a" in the middle of the title is Latin (U+0061).
    conversionMenu = file->addMenu(tr8("Конвертaция"));
    conversionMenu->addActions({actFix3DOImage, actJaguarHeader});
    file->addSeparator();
    file->addActions({actScreen, actQuickScreen, actOpenRecord});
    file->addSeparator();
    file->addAction(actExit);

    help->addAction(actAbout);
    help->addSeparator();
    help->addAction(actService);
    help->addSeparator();
    help->addAction(actSupport);
    help->addSeparator();
    help->addActions({actVelkorin, actDusvandel, actOmbrathis});

    commands->addActions({actPower, actPause, actReset});
    commands->addActions(ejectActions);
    commands->addSeparator();
    commands->addActions({actSave, actQuickSave, actLoad});
    commands->addSeparator();
    commands->addAction(actRecord);

    tools->addAction(actMute);
    tools->addSeparator();
    tools->addAction(actSettings);
    tools->addSeparator();
    tools->addActions({actProf, actProfExtra});
    tools->addSeparator();
    tools->addAction(actAnnotation);
    tools->addSeparator();
    tools->addAction(actTurbo);

    mainBar->addActions({actPower, actPause, actReset});
    mainBar->addActions(ejectActions);
    mainBar->addSeparator();
    mainBar->addActions({actSettings, actMute});
    mainBar->addSeparator();
    mainBar->addActions({actProf, actSave});
    mainBar->addSeparator();
    mainBar->addActions({actZoomIn, actZoomOut, actFullscreen});
    mainBar->addSeparator();
    mainBar->addAction(actRecord);

    // Adding these actions to the window itself keeps their shortcuts working even while the menu
    // bar or tool bars are hidden, for example in full screen.
    addActions({actQuickScreen, actExit, actSave, actQuickSave, actLoad, actPause, actZoomIn, actZoomOut,
                actFullscreen});
}

// Called with a platform's media slot table; it replaces the slot-bound actions and rebuilds every
// menu.
void MainWindow::updateDataMenu(const ATArray<MediaSlotInfo> &media)
{
    // The menu bar and main bar are cleared before the old actions are deleted, so no widget is
    // left listing a deleted action.
    menuBar()->clear();
    mainBar->clear();
    qDeleteAll(fileDataActions);
    fileDataActions.clear();
    qDeleteAll(ejectActions);
    ejectActions.clear();

    for (int32_t i = 0; i < media.length(); ++i) {
        const MediaSlotInfo &slot = media.at(i);
        const QString name = QString::fromUtf8(slot.name.constData());
        // The %1 in the text becomes the slot's name. The slot's index goes into the action's
        // data; for example, the third slot gets data 2, so a shared handler can tell which slot
        // was chosen.
        auto add = [&](QList<QAction *> &list, const QIcon &icon, const char *text, Slot handler) {
            const QString label = tr8(text).arg(name);
            QAction *action = new QAction(icon, label, this);
            action->setStatusTip(label);
            action->setData(int(i));
            connect(action, &QAction::triggered, this, handler);
            list.append(action);
            return action;
        };
        // A Disc slot gets an add action plus an eject action. A Rom slot gets only an add action,
        // with the cartridge icon when GameMedium is set and the ROM icon otherwise. An Nvram slot
        // gets a new-storage action. Any other kind adds nothing.
        switch (slot.kind) {
        case MediaSlotInfo::Disc: {
            add(fileDataActions, iconDisc, "Добавить %1 образ в коллекцию", &MainWindow::slot_DataLoad);
            QAction *eject = add(ejectActions, iconEject, "Изъять %1", &MainWindow::slot_Eject);
            // Eject actions are checkable and start disabled; nothing here enables them.
            eject->setCheckable(true);
            eject->setEnabled(false);
            break;
        }
        case MediaSlotInfo::Rom:
            add(fileDataActions, (slot.flags & MediaSlotInfo::GameMedium) ? iconCartridge : iconRom,
                "Добавить %1 дамп в коллекцию", &MainWindow::slot_DataLoad);
            break;
        case MediaSlotInfo::Nvram:
            add(fileDataActions, iconNvram, "Новое %1 хранилище", &MainWindow::slot_DataChangeStorage);
            break;
        default:
            break;
        }
    }

    // The menus are rebuilt so the new data and eject lists take the place of the deleted ones.
    createMenus();
    // After a rebuild, pause and reset start disabled.
    actPause->setEnabled(false);
    actReset->setEnabled(false);
}
